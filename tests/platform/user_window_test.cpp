// The window core: classes, window records and extra bytes, message order, the queue's priorities,
// the virtual clock, focus, the pointer, DefWindowProcW and painting into surfaces.
#include "platform/user_test_support.h"

#include <winplat/testing/scripted_user_platform.h>

#include <algorithm>

namespace {

using namespace user_test;
using winplat::testing::advance_clock;
using winplat::testing::pump_messages;
using winplat::testing::queue_key;
using winplat::testing::queue_mouse;

using WindowClasses = UserTest;

// The class has 12 window bytes and 8 class bytes, and "extra" below finds "Extra" because class
// names are matched without regard to case.
TEST_F(WindowClasses, ExtraBytesAreBoundsChecked) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.cbWndExtra = 12;
  wc.cbClsExtra = 8;
  wc.lpszClassName = u"Extra";
  ASSERT_NE(RegisterClassW(&wc), 0);
  const HWND hwnd = CreateWindowExW(0, u"extra", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The call returns the slot's previous value, which is 0 in a fresh window; the 8-byte slot at
  // offset 4 covers bytes 4 to 11.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, 4, 0x1122334455667788), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 4), 0x1122334455667788);
  EXPECT_EQ(GetWindowWord(hwnd, 10), 0x1122);  // the top of the little-endian slot
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 5), 0);  // 5 + 8 runs past 12 bytes
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  SetLastError(0);
  // A two-byte word at offset 11 would need byte 12, one past the 12 window bytes.
  EXPECT_EQ(SetWindowWord(hwnd, 11, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(SetClassLongPtrW(hwnd, 0, 42), 0u);
  EXPECT_EQ(GetClassLongPtrW(hwnd, 0), 42u);
  SetLastError(0);
  // An 8-byte class slot at offset 1 would end at byte 9, past the 8 class bytes.
  EXPECT_EQ(GetClassLongPtrW(hwnd, 1), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_CBWNDEXTRA), 12u);
}

TEST_F(WindowClasses, RegistrationScopes) {
  // The fixture's SetUp has already registered the test class, so a second registration fails.
  EXPECT_EQ(register_test_class(), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  // A local class belongs to its instance; a global one is found from any.
  const auto other = reinterpret_cast<HINSTANCE>(0x1000);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = other;
  wc.lpszClassName = u"LocalOne";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // LocalOne was registered under `other`, and a create with a null instance does not see it.
  EXPECT_EQ(CreateWindowExW(0, u"LocalOne", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  wc.style = CS_GLOBALCLASS;
  wc.lpszClassName = u"GlobalOne";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // Upper case still finds the global class registered under another instance.
  const HWND hwnd = CreateWindowExW(0, u"GLOBALONE", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);

  // Unregistering fails while a window of the class exists; it succeeds once that window is
  // destroyed.
  EXPECT_FALSE(UnregisterClassW(u"GlobalOne", other));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClassW(u"GlobalOne", other));
}

using WindowMessages = UserTest;

// name_next names a window before its handle exists, so WM_NCCREATE and WM_CREATE, which arrive
// inside create, are recorded under that name.
TEST_F(WindowMessages, CreationAndDestructionOrder) {
  Spy spy({WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  spy.name_next("parent");
  const HWND parent = create(WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
  spy.name(parent, "parent");
  spy.name_next("one");
  const HWND one = create(WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, parent, 1);
  spy.name(one, "one");
  spy.name_next("two");
  const HWND two = create(WS_CHILD | WS_VISIBLE, {50, 0, 100, 50}, parent, 2);
  spy.name(two, "two");
  // Cleared so that the destruction below records nothing under a leftover name.
  spy.name_next(std::nullopt);
  ASSERT_TRUE(DestroyWindow(parent));
  // WM_DESTROY goes from the parent down through the children in creation order, while
  // WM_NCDESTROY reaches the children before the parent.
  const std::vector<std::pair<std::string, UINT>> expected = {
      {"parent", WM_NCCREATE}, {"parent", WM_CREATE},  {"one", WM_NCCREATE},   {"one", WM_CREATE},
      {"two", WM_NCCREATE},    {"two", WM_CREATE},     {"parent", WM_DESTROY}, {"one", WM_DESTROY},
      {"two", WM_DESTROY},     {"one", WM_NCDESTROY},  {"two", WM_NCDESTROY},  {"parent", WM_NCDESTROY}};
  EXPECT_EQ(spy.table(), expected);
  EXPECT_FALSE(IsWindow(one));
  EXPECT_FALSE(IsWindow(two));
}

// Returning -1 from WM_CREATE makes CreateWindowExW return null, yet the window still receives
// WM_DESTROY and WM_NCDESTROY.
TEST_F(WindowMessages, CreateRefusedByItsProcedureDestroysTheWindow) {
  Spy spy({WM_CREATE, WM_DESTROY, WM_NCDESTROY});
  spy.name_next("w");
  const HWND hwnd = create(WS_POPUP, {0, 0, 10, 10}, nullptr, 0, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_CREATE) return -1;
    return std::nullopt;
  });
  EXPECT_EQ(hwnd, nullptr);
  const std::vector<std::pair<std::string, UINT>> expected = {{"w", WM_CREATE}, {"w", WM_DESTROY}, {"w", WM_NCDESTROY}};
  EXPECT_EQ(spy.table(), expected);
}

// These are globals because subclass_proc is a plain function pointer and cannot capture the
// test's locals.
std::vector<std::string> subclass_trace;
WNDPROC subclass_previous = nullptr;
LRESULT CALLBACK subclass_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 7) subclass_trace.push_back("subclass");
  return CallWindowProcW(subclass_previous, hwnd, msg, wparam, lparam);
}

TEST_F(WindowMessages, SubclassingChainsThroughCallWindowProc) {
  const HWND hwnd = create(WS_POPUP, {0, 0, 10, 10}, nullptr, 0, [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_USER + 7) return std::nullopt;
    subclass_trace.push_back("original");
    return 99;
  });
  subclass_trace.clear();
  // Replacing GWLP_WNDPROC returns the procedure it replaces, test_proc, and subclass_proc
  // forwards every message to it through subclass_previous.
  subclass_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass_proc)));
  EXPECT_EQ(subclass_previous, test_proc);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(subclass_proc));
  // The 99 comes from the original handler and travels back out through the subclass, which logs
  // before it forwards.
  EXPECT_EQ(SendMessageW(hwnd, WM_USER + 7, 0, 0), 99);
  EXPECT_EQ(subclass_trace, (std::vector<std::string>{"subclass", "original"}));
}

TEST_F(WindowMessages, SendingToNoWindowFails) {
  SetLastError(0);
  EXPECT_EQ(SendMessageW(nullptr, WM_USER, 1, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The first pump clears the messages left by creation, and the focus lets the queued key reach
// this window.
TEST_F(WindowMessages, QueueOrderIsPostedInputPaintTimer) {
  const HWND hwnd = create(WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
  pump_messages();
  SetFocus(hwnd);
  // All four kinds wait at once, arriving in the reverse of the order they are taken in.
  SetTimer(hwnd, 5, 10, nullptr);
  // With false, the due tick is left waiting in the queue rather than dispatched, which is what
  // the loop below needs.
  advance_clock(10, false);
  InvalidateRect(hwnd, nullptr, TRUE);
  queue_key(WM_KEYDOWN, VK_DOWN);
  PostMessageW(hwnd, WM_USER + 1, 0, 0);
  std::vector<UINT> order;
  for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) {
    order.push_back(msg.message);
    DispatchMessageW(&msg);
  }
  // Taken in the order posted, input, paint, timer, whatever the order in which they arrived.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
}

// The quit is asked for first yet is delivered only after the posted message, and GetMessageW
// returns false on it, with the exit code in wParam.
TEST_F(WindowMessages, QuitComesAfterPostedMessages) {
  const HWND hwnd = create(WS_POPUP, {0, 0, 10, 10});
  PostQuitMessage(3);
  PostMessageW(hwnd, WM_USER + 2, 0, 0);
  MSG msg;
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

// The first tick comes at 300; the handler then resets the period to 40, giving 340 and 380, and
// kills the timer on the third, so by 499 no tick at 420 has come.
TEST_F(WindowMessages, TimerTicksOnTheVirtualClockAt300And340) {
  std::vector<DWORD> ticks;
  const HWND hwnd = create(WS_POPUP, {0, 0, 10, 10}, nullptr, 0, [&](HWND h, UINT msg, WPARAM id, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_TIMER || id != 7) return std::nullopt;
    ticks.push_back(GetTickCount());
    if (ticks.size() == 1) SetTimer(h, 7, 40, nullptr);  // the auto-repeat: a first delay, then faster
    if (ticks.size() == 3) KillTimer(h, 7);
    return 0;
  });
  EXPECT_EQ(GetTickCount(), 0u);
  ASSERT_NE(SetTimer(hwnd, 7, 300, nullptr), 0u);
  advance_clock(299);
  EXPECT_TRUE(ticks.empty());
  advance_clock(200);
  EXPECT_EQ(ticks, (std::vector<DWORD>{300, 340, 380}));
  EXPECT_EQ(GetTickCount(), 499u);
}

// Advancing with false leaves the tick pending, KillTimer removes it from the queue, and a second
// kill fails because the timer no longer exists.
TEST_F(WindowMessages, KillTimerDropsAPendingTick) {
  const HWND hwnd = create(WS_POPUP, {0, 0, 10, 10});
  SetTimer(hwnd, 1, 50, nullptr);
  advance_clock(50, false);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_TRUE(KillTimer(hwnd, 1));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_FALSE(KillTimer(hwnd, 1));
}

TEST_F(WindowMessages, TranslateMessageTypesCharacters) {
  const HWND hwnd = create(WS_POPUP | WS_VISIBLE, {0, 0, 10, 10});
  pump_messages();
  SetFocus(hwnd);
  std::vector<std::pair<UINT, WPARAM>> seen;
  // The handler is installed after creation by writing into the map that test_proc looks up on
  // each message.
  handlers()[hwnd] = [&](HWND, UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_KEYUP) seen.emplace_back(msg, w);
    return std::nullopt;
  };
  queue_key(WM_KEYDOWN, 'A');
  queue_key(WM_KEYUP, 'A');
  queue_key(WM_KEYDOWN, VK_SHIFT);
  queue_key(WM_KEYDOWN, 'B');
  pump_messages();
  // Shift itself types nothing; it is never released, so 'B' types an upper-case B while 'A' typed
  // 'a'.
  EXPECT_EQ(seen, (std::vector<std::pair<UINT, WPARAM>>{
                      {WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'B'}, {WM_CHAR, u'B'}}));
}

using Focus = UserTest;

// The losing window's WM_KILLFOCUS carries the window that gains focus, and the gaining window's
// WM_SETFOCUS carries the one that lost it; SetFocus returns the previous focus.
TEST_F(Focus, SetFocusSendsKillThenSet) {
  const HWND top = create(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  const HWND a = create(WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, top, 1);
  const HWND b = create(WS_CHILD | WS_VISIBLE, {20, 0, 30, 10}, top, 2);
  SetFocus(a);
  Spy spy({WM_SETFOCUS, WM_KILLFOCUS});
  spy.name(a, "a");
  spy.name(b, "b");
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(spy.log(), (std::vector<Spy::Entry>{{"a", WM_KILLFOCUS, reinterpret_cast<WPARAM>(b)},
                                                {"b", WM_SETFOCUS, reinterpret_cast<WPARAM>(a)}}));
  EXPECT_EQ(GetFocus(), b);
  // A disabled window loses the focus.
  EnableWindow(b, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
}

// The window that loses activation hears WA_INACTIVE before the new one hears WA_ACTIVE, both when
// the popup is shown and when it is destroyed.
TEST_F(Focus, ShowingActivatesAndDestroyingGivesActivationBack) {
  Spy spy({WM_ACTIVATE});
  const HWND owner = create(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  spy.name(owner, "owner");
  const HWND popup = create(WS_POPUP, {10, 10, 50, 50}, owner);
  spy.name(popup, "popup");
  ShowWindow(popup, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), popup);
  DestroyWindow(popup);
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(spy.log(), (std::vector<Spy::Entry>{{"owner", WM_ACTIVATE, WA_INACTIVE},
                                                {"popup", WM_ACTIVATE, WA_ACTIVE},
                                                {"popup", WM_ACTIVATE, WA_INACTIVE},
                                                {"owner", WM_ACTIVATE, WA_ACTIVE}}));
}

// After creation b, the last shown, is active; the click at 20, 20 lands on a's child, yet
// activation and focus go to a with WA_CLICKACTIVE.
TEST_F(Focus, AClickActivatesItsTopLevelWindow) {
  const HWND a = create(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  const HWND b = create(WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
  const HWND child = create(WS_CHILD | WS_VISIBLE, {10, 10, 50, 50}, a, 1);
  pump_messages();
  ASSERT_EQ(GetActiveWindow(), b);
  Spy spy({WM_ACTIVATE});
  spy.name(a, "a");
  spy.name(b, "b");
  queue_mouse(WM_LBUTTONDOWN, {20, 20});
  queue_mouse(WM_LBUTTONUP, {20, 20});
  pump_messages();
  EXPECT_EQ(spy.log(), (std::vector<Spy::Entry>{{"b", WM_ACTIVATE, WA_INACTIVE}, {"a", WM_ACTIVATE, WA_CLICKACTIVE}}));
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);
  (void)child;
}

using Geometry = UserTest;

// top has a 1-dot border, so its client origin is at 101, 51 and the child's window lies at 111,
// 71. A 1-dot border plus a 2-dot client edge take 3 from each side of the 50 by 30 child, leaving
// 44 by 24.
TEST_F(Geometry, RectanglesAndMappings) {
  const HWND top = create(WS_POPUP | WS_VISIBLE | WS_BORDER, {100, 50, 300, 250});
  const HWND child = create(WS_CHILD | WS_VISIBLE | WS_BORDER, {10, 20, 60, 50}, top, 3, nullptr, WS_EX_CLIENTEDGE);
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{111, 71, 161, 101}));
  ASSERT_TRUE(GetClientRect(child, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 44, 24}));
  POINT p{0, 0};
  // 111 + 3 = 114 and 71 + 3 = 74; in top's client coordinates that is 114 - 101 = 13 and 74 - 51
  // = 23.
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 114);
  EXPECT_EQ(p.y, 74);
  ScreenToClient(top, &p);
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 23);
  POINT q[2] = {{0, 0}, {5, 5}};
  // (5, 5) in the child becomes 13 + 5 = 18 and 23 + 5 = 28 in top.
  MapWindowPoints(child, top, q, 2);
  EXPECT_EQ(q[1].x, 18);
  EXPECT_EQ(q[1].y, 28);
  EXPECT_EQ(GetDlgItem(top, 3), child);
  EXPECT_EQ(GetDlgCtrlID(child), 3);
  EXPECT_EQ(GetParent(child), top);
}

using Pointer = UserTest;

// The test class has CS_DBLCLKS, so the third press, one dot away and with no time between,
// arrives as WM_LBUTTONDBLCLK.
TEST_F(Pointer, ClickGoesToTheDeepestEnabledWindowAfterSetCursor) {
  Spy spy({WM_SETCURSOR, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEMOVE});
  const HWND top = create(WS_POPUP | WS_VISIBLE, {0, 0, 200, 200});
  const HWND child = create(WS_CHILD | WS_VISIBLE, {50, 50, 100, 100}, top, 1);
  spy.name(top, "top");
  spy.name(child, "child");
  pump_messages();
  queue_mouse(WM_LBUTTONDOWN, {60, 70});
  queue_mouse(WM_LBUTTONUP, {60, 70});
  queue_mouse(WM_LBUTTONDOWN, {61, 70}, true);
  pump_messages();
  // The parent answers WM_SETCURSOR first through DefWindowProcW.
  const std::vector<std::pair<std::string, UINT>> expected = {
      {"child", WM_SETCURSOR}, {"top", WM_SETCURSOR}, {"child", WM_LBUTTONDOWN}, {"child", WM_SETCURSOR},
      {"top", WM_SETCURSOR},   {"child", WM_LBUTTONUP}, {"child", WM_SETCURSOR}, {"top", WM_SETCURSOR},
      {"child", WM_LBUTTONDBLCLK}};
  EXPECT_EQ(spy.table(), expected);
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 61);

  // A disabled child passes the click to its parent.
  EnableWindow(child, FALSE);
  spy.clear();
  queue_mouse(WM_LBUTTONDOWN, {60, 70});
  pump_messages();
  // Only the last entry is checked, since the WM_SETCURSOR entries that come before the press are
  // not the point here.
  EXPECT_EQ(spy.table().back(), (std::pair<std::string, UINT>{"top", WM_LBUTTONDOWN}));
}

// Children of one framed window, first created on top; positions in its client coordinates,
// whose (0, 0) is the screen's (101, 51).
class PointLookup : public UserTest {
 protected:
  // Creation order decides the stacking: transparent is created before beneath, so it lies over
  // beneath where they overlap at 100 to 120.
  void SetUp() override {
    UserTest::SetUp();
    top = create(WS_POPUP | WS_VISIBLE | WS_BORDER, {100, 50, 300, 250});
    shown = create(WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, top, 1);
    inner = create(WS_CHILD | WS_VISIBLE, {5, 5, 20, 20}, shown, 2);
    disabled = create(WS_CHILD | WS_VISIBLE | WS_DISABLED, {70, 10, 120, 60}, top, 3);
    hidden = create(WS_CHILD, {10, 70, 60, 120}, top, 4);
    transparent = create(WS_CHILD | WS_VISIBLE, {70, 70, 120, 120}, top, 5,
                         [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
                           if (msg == WM_NCHITTEST) return HTTRANSPARENT;
                           return std::nullopt;
                         });
    beneath = create(WS_CHILD | WS_VISIBLE, {100, 100, 150, 150}, top, 6);
  }

 public:  // the cases name them by member
  HWND top = nullptr, shown = nullptr, inner = nullptr, disabled = nullptr, hidden = nullptr, transparent = nullptr,
       beneath = nullptr;
};

TEST_F(PointLookup, WindowFromPointFindsWhatThePointerWouldReach) {
  struct Case {
    const char* where;
    POINT screen;
    HWND PointLookup::*expected;  // null member: no window
  };
  // Screen points are the client offsets plus top's client origin, 101, 51; 100, 50 is top's 1-dot
  // border.
  const Case cases[] = {
      {"the grandchild", {101 + 15, 51 + 15}, &PointLookup::inner},
      {"the child around it", {101 + 40, 51 + 40}, &PointLookup::shown},
      {"a disabled child: its parent", {101 + 80, 51 + 20}, &PointLookup::top},
      {"a hidden child: its parent", {101 + 20, 51 + 80}, &PointLookup::top},
      {"a transparent child: the parent under it", {101 + 80, 51 + 80}, &PointLookup::top},
      {"a transparent child: the sibling under it", {101 + 110, 51 + 110}, &PointLookup::beneath},
      {"the frame", {100, 50}, &PointLookup::top},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowFromPoint(c.screen), this->*c.expected) << c.where;
  // Left of top, and at its right and bottom edges, which lie outside it.
  EXPECT_EQ(WindowFromPoint(POINT{99, 50}), nullptr);
  EXPECT_EQ(WindowFromPoint(POINT{300, 250}), nullptr);
  // Once the top is hidden its children cannot be found either.
  ShowWindow(top, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{101 + 40, 51 + 40}), nullptr);
}

// Unlike WindowFromPoint, this returns only immediate children and does not skip disabled, hidden
// or transparent ones.
TEST_F(PointLookup, ChildWindowFromPointLooksAtImmediateChildrenOfEveryKind) {
  struct Case {
    const char* where;
    POINT client;
    HWND PointLookup::*expected;
  };
  const Case cases[] = {
      {"a grandchild's place: its parent, the child", {15, 15}, &PointLookup::shown},
      {"a disabled child", {80, 20}, &PointLookup::disabled},
      {"a hidden child", {20, 80}, &PointLookup::hidden},
      {"a transparent child, over a sibling", {110, 110}, &PointLookup::transparent},
      {"no child: the parent itself", {180, 20}, &PointLookup::top},
      {"the parent's frame", {-1, -1}, &PointLookup::top},
  };
  for (const Case& c : cases) EXPECT_EQ(ChildWindowFromPoint(top, c.client), this->*c.expected) << c.where;
  // Outside the parent's window.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{-2, 20}), nullptr);
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{20, 199}), nullptr);
  // In the child's own client coordinates.
  EXPECT_EQ(ChildWindowFromPoint(shown, POINT{6, 6}), inner);
  EXPECT_EQ(ChildWindowFromPoint(shown, POINT{30, 30}), shown);
  EXPECT_EQ(ChildWindowFromPoint(nullptr, POINT{0, 0}), nullptr);
}

// plain's class lacks CS_DBLCLKS. The cases show a double click needs the second press within 2
// dots on each axis and within 500 ticks: 3 dots off or 501 ticks late gives a plain press.
TEST_F(Pointer, DoubleClicksNeedTheClassStyleTimeAndPlace) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = test_proc;
  wc.lpszClassName = u"NoDouble";
  ASSERT_NE(RegisterClassW(&wc), 0);
  const HWND plain = CreateWindowExW(0, u"NoDouble", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  const HWND dbl = create(WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
  std::vector<UINT> seen;
  const Handler record = [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) seen.push_back(msg);
    return std::nullopt;
  };
  handlers()[plain] = record;
  handlers()[dbl] = record;
  struct Case {
    POINT second;
    DWORD delay;
    UINT expected;
  };
  const Case cases[] = {{{210, 10}, 0, WM_LBUTTONDBLCLK},
                        {{212, 12}, 500, WM_LBUTTONDBLCLK},
                        {{213, 10}, 0, WM_LBUTTONDOWN},
                        {{210, 10}, 501, WM_LBUTTONDOWN},
                        {{10, 10}, 0, WM_LBUTTONDOWN}};
  for (const Case& c : cases) {
    // The first press goes to the same window as the second: at 210 in dbl, or at 10 in plain.
    const POINT first{c.second.x >= 200 ? 210 : 10, 10};
    queue_mouse(WM_LBUTTONDOWN, first);
    queue_mouse(WM_LBUTTONUP, first);
    pump_messages();
    advance_clock(c.delay);
    seen.clear();
    queue_mouse(WM_LBUTTONDOWN, c.second, true);
    queue_mouse(WM_LBUTTONUP, c.second);
    pump_messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], c.expected) << c.second.x << "," << c.second.y << " after " << c.delay;
    // Waiting 1000 ticks keeps this case's press from pairing with the next case's first press.
    advance_clock(1000);
  }
}

// With capture set on a, a move over b at 120, 110 still goes to a; since a sits at top's origin,
// the coordinates are unchanged.
TEST_F(Pointer, CaptureTakesThePointerAndClipCursorClamps) {
  const HWND top = create(WS_POPUP | WS_VISIBLE, {0, 0, 200, 200});
  const HWND a = create(WS_CHILD | WS_VISIBLE, {0, 0, 50, 50}, top, 1);
  const HWND b = create(WS_CHILD | WS_VISIBLE, {100, 100, 150, 150}, top, 2);
  std::vector<std::pair<HWND, LPARAM>> moves;
  const Handler record = [&](HWND h, UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (msg == WM_MOUSEMOVE) moves.emplace_back(h, l);
    return std::nullopt;
  };
  handlers()[a] = record;
  handlers()[b] = record;
  Spy spy({WM_CAPTURECHANGED});
  spy.name(a, "a");
  SetCapture(a);
  queue_mouse(WM_MOUSEMOVE, {120, 110});
  pump_messages();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, a);
  EXPECT_EQ(moves[0].second, MAKELPARAM(120, 110));
  // Giving up the capture sends WM_CAPTURECHANGED to a.
  ReleaseCapture();
  EXPECT_EQ(spy.table(), (std::vector<std::pair<std::string, UINT>>{{"a", WM_CAPTURECHANGED}}));

  const RECT clip{0, 0, 40, 40};
  ClipCursor(&clip);
  queue_mouse(WM_MOUSEMOVE, {120, 110});
  pump_messages();
  POINT p;
  GetCursorPos(&p);
  // The clip's right and bottom edges lie outside it, so 120, 110 is held to 39, 39.
  EXPECT_EQ(p.x, 39);
  EXPECT_EQ(p.y, 39);
  RECT got;
  GetClipCursor(&got);
  EXPECT_TRUE(EqualRect(&got, &clip));
}

using DefaultProcedure = UserTest;

// The default procedure passes WM_HELP from the focused child up with the child's id 41, and turns
// the right click into a WM_CONTEXTMENU at the parent with the screen x, 20.
TEST_F(DefaultProcedure, HelpAndContextMenuPassUpToTheParent) {
  std::vector<std::pair<UINT, int>> at_parent;
  const HWND top = create(WS_POPUP | WS_VISIBLE, {0, 0, 200, 200}, nullptr, 0,
                          [&](HWND, UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
                            if (msg == WM_HELP) at_parent.emplace_back(msg, reinterpret_cast<HELPINFO*>(l)->iCtrlId);
                            if (msg == WM_CONTEXTMENU) at_parent.emplace_back(msg, GET_X_LPARAM(l));
                            return std::nullopt;
                          });
  const HWND child = create(WS_CHILD | WS_VISIBLE, {10, 10, 60, 60}, top, 41);
  pump_messages();
  SetFocus(child);
  queue_key(WM_KEYDOWN, VK_F1);
  queue_mouse(WM_RBUTTONDOWN, {20, 30});
  queue_mouse(WM_RBUTTONUP, {20, 30});
  pump_messages();
  EXPECT_EQ(at_parent, (std::vector<std::pair<UINT, int>>{{WM_HELP, 41}, {WM_CONTEXTMENU, 20}}));
}

TEST_F(DefaultProcedure, TextIsStoredAndReadBack) {
  const HWND hwnd = create(WS_POPUP, {0, 0, 10, 10}, nullptr, 0, nullptr, 0, u"First");
  WCHAR buffer[4];
  // Room for 4 holds 3 characters and the terminator, and the count is 3.
  EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"Fir");
  EXPECT_TRUE(SetWindowTextW(hwnd, u"Second"));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 6);
  // Setting a custom class's text does not repaint it.
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

using Painting = UserTest;

// Erasing happens inside BeginPaint, so each WM_ERASEBKGND appears after its WM_PAINT; the parent
// paints before its children.
TEST_F(Painting, ParentsPaintBeforeChildrenAndEraseComesInsideBeginPaint) {
  Spy spy({WM_PAINT, WM_ERASEBKGND});
  const HWND top = create(WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  const HWND one = create(WS_CHILD | WS_VISIBLE, {0, 0, 40, 40}, top, 1);
  const HWND two = create(WS_CHILD | WS_VISIBLE, {50, 0, 90, 40}, top, 2);
  spy.name(top, "top");
  spy.name(one, "one");
  spy.name(two, "two");
  pump_messages();
  const std::vector<std::pair<std::string, UINT>> expected = {{"top", WM_PAINT}, {"top", WM_ERASEBKGND}, {"one", WM_PAINT},
                                                              {"one", WM_ERASEBKGND}, {"two", WM_PAINT}, {"two", WM_ERASEBKGND}};
  EXPECT_EQ(spy.table(), expected);
  spy.clear();
  // Invalidating one child repaints only it.
  InvalidateRect(two, nullptr, FALSE);
  pump_messages();
  EXPECT_EQ(spy.table(), (std::vector<std::pair<std::string, UINT>>{{"two", WM_PAINT}}));
}

TEST_F(Painting, ChildrenDrawOnTheTopLevelSurfaceThroughOriginAndClip) {
  const auto red = CreateSolidBrush(RGB(255, 0, 0));
  const HWND top = create(WS_POPUP | WS_VISIBLE, {10, 10, 110, 110});
  const HWND child = create(WS_CHILD | WS_VISIBLE, {20, 30, 40, 50}, top, 1, nullptr, 0);
  handlers()[child] = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(h, &ps);
    const RECT everything{-100, -100, 500, 500};  // far beyond the child
    // The fill is clipped to the child's window, 20 to 40 across and 30 to 50 down in top; top has
    // no frame, so its client and surface coordinates are the same.
    FillRect(hdc, &everything, red);
    EndPaint(h, &ps);
    return 0;
  };
  pump_messages();
  EXPECT_EQ(pixel(top, 20, 30), 0xFF0000u);
  EXPECT_EQ(pixel(top, 39, 49), 0xFF0000u);
  EXPECT_EQ(pixel(top, 40, 49), 0xFFFFFFu);  // the class brush, COLOR_WINDOW
  EXPECT_EQ(pixel(top, 19, 30), 0xFFFFFFu);

  // GetDC draws at once; a later WM_PAINT of the parent covers it again.
  const HDC hdc = GetDC(top);
  const auto blue = CreateSolidBrush(RGB(0, 0, 255));
  const RECT square{0, 0, 5, 5};
  FillRect(hdc, &square, blue);
  ReleaseDC(top, hdc);
  EXPECT_EQ(pixel(top, 4, 4), 0x0000FFu);
  DeleteObject(reinterpret_cast<HGDIOBJ>(red));
  DeleteObject(reinterpret_cast<HGDIOBJ>(blue));
}

TEST_F(Painting, ClipSiblingsAndClipChildrenAreHonoured) {
  const auto green = CreateSolidBrush(RGB(0, 255, 0));
  const auto paint_green = [&](HWND h, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    const HDC hdc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillRect(hdc, &r, green);
    EndPaint(h, &ps);
    return 0;
  };
  // With WS_CLIPCHILDREN, top's green fill leaves its children alone, and `above`, having no
  // handler, is left to its class brush.
  const HWND top = create(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 100, 100}, nullptr, 0, paint_green);
  // `above` is first, so on top; `below` overlaps it and keeps off it with WS_CLIPSIBLINGS.
  const HWND above = create(WS_CHILD | WS_VISIBLE, {10, 10, 50, 50}, top, 1);
  const HWND below = create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, {30, 30, 70, 70}, top, 2, paint_green);
  (void)above;
  (void)below;
  pump_messages();
  EXPECT_EQ(pixel(top, 5, 5), 0x00FF00u);    // the parent
  EXPECT_EQ(pixel(top, 15, 15), 0xFFFFFFu);  // `above`, not painted over by its parent
  EXPECT_EQ(pixel(top, 40, 40), 0xFFFFFFu);  // `above` again: the sibling below keeps off
  EXPECT_EQ(pixel(top, 60, 60), 0x00FF00u);  // `below`
  DeleteObject(reinterpret_cast<HGDIOBJ>(green));
}

TEST_F(Painting, CaptionsShowTheirTextOnTheBar) {
  // A caption's window has a 3-dot dialog frame; its bar is the 17 rows below it.
  constexpr LONG frame = 3, bar_top = 3, bar_bottom = 20;
  // The caption bar's expected colours, in pixel()'s 0x00RRGGBB form.
  constexpr std::uint32_t active_bar = 0x000080, inactive_bar = 0x808080, active_text = 0xFFFFFF, inactive_text = 0xC0C0C0;
  // The first and last columns of the bar holding a dot of `ink`, and whether every other dot is `bar`.
  struct Bar {
    LONG first = -1;
    LONG last = -1;
    bool only_ink_and_bar = true;
  };
  // Scans inside the frame across and rows 3 to 19 down; any dot other than ink or bar makes
  // only_ink_and_bar false.
  const auto read_bar = [&](HWND top, std::uint32_t bar, std::uint32_t ink) {
    std::vector<std::uint32_t> dots;
    LONG width = 0, height = 0;
    Bar b;
    if (!winplat::testing::window_pixels(top, dots, width, height)) return b;
    for (LONG x = frame; x < width - frame; ++x) {
      for (LONG y = bar_top; y < bar_bottom; ++y) {
        const std::uint32_t dot = dots[static_cast<std::size_t>(y * width + x)];
        if (dot == ink) {
          if (b.first < 0) b.first = x;
          b.last = x;
        } else if (dot != bar) {
          b.only_ink_and_bar = false;
        }
      }
    }
    return b;
  };
  const HWND behind = create(WS_POPUP | WS_VISIBLE | WS_CAPTION, {0, 0, 200, 60}, nullptr, 0, nullptr, 0, u"Behind");
  const HWND front = create(WS_POPUP | WS_VISIBLE | WS_CAPTION, {0, 100, 200, 160}, nullptr, 0, nullptr, 0, u"Printer");
  const HWND narrow = create(WS_POPUP | WS_VISIBLE | WS_CAPTION, {0, 200, 60, 260}, nullptr, 0, nullptr, 0,
                             u"A caption far too long for its bar");
  // front is made active, so behind and narrow are drawn inactive.
  SetActiveWindow(front);
  pump_messages();
  ASSERT_EQ(GetActiveWindow(), front);

  // Light words on the active caption, left aligned a few dots in; the rest of the bar is bare.
  Bar b = read_bar(front, active_bar, active_text);
  EXPECT_GE(b.first, frame + 2);
  EXPECT_LE(b.first, frame + 6);
  EXPECT_GT(b.last, b.first + 20);  // "Printer" is wider than that
  EXPECT_LT(b.last, 100);
  EXPECT_TRUE(b.only_ink_and_bar);
  EXPECT_EQ(pixel(front, 150, 11), active_bar);
  // An inactive caption shows its words in its own colours.
  b = read_bar(behind, inactive_bar, inactive_text);
  EXPECT_GE(b.first, frame + 2);
  EXPECT_TRUE(b.only_ink_and_bar);
  // Words that do not fit stop a margin short of the bar's end.
  b = read_bar(narrow, inactive_bar, inactive_text);
  // The long text is cut so that its last ink falls between 12 and 2 dots short of the bar's inner
  // right edge.
  EXPECT_GE(b.last, 60 - frame - 12);
  EXPECT_LT(b.last, 60 - frame - 2);
  EXPECT_TRUE(b.only_ink_and_bar);

  // A new text replaces the old; an empty caption is a bare bar.
  SetWindowTextW(front, u"");
  // With empty text no dot is ink, so first stays -1.
  b = read_bar(front, active_bar, active_text);
  EXPECT_EQ(b.first, -1);
  EXPECT_TRUE(b.only_ink_and_bar);
  SetWindowTextW(front, u"I");
  b = read_bar(front, active_bar, active_text);
  EXPECT_GE(b.first, frame + 2);
  EXPECT_LT(b.last, frame + 10);
}

// SetSysColors changes the colour behind the existing brush handle, so the same brush now paints
// magenta.
TEST_F(Painting, SystemColoursCanBeChanged) {
  const HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  const INT index = COLOR_BTNFACE;
  const COLORREF key = RGB(255, 0, 255);
  SetSysColors(1, &index, &key);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), key);
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face);
  // DeleteObject reports success, yet the brush still fills below.
  EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(face)));  // a system brush survives
  const HWND top = create(WS_POPUP | WS_VISIBLE, {0, 0, 20, 20});
  pump_messages();
  const HDC hdc = GetDC(top);
  const RECT r{0, 0, 2, 2};
  EXPECT_TRUE(FillRect(hdc, &r, face));
  ReleaseDC(top, hdc);
  EXPECT_EQ(pixel(top, 1, 1), 0xFF00FFu);
}

}  // namespace
