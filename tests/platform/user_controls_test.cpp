// The standard controls: a test dialog holding every one of them (and a control of the test class),
// driven by the scripted user and compared with tables of what the dialog received; the messages
// of each control on windows made directly; the dialog's picture.
#include "platform/user_test_support.h"

#include <winplat/testing/scripted_user.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using namespace user_test;
using winplat::testing::Expect;
using winplat::testing::MessageSpy;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;
using winplat::testing::advance_clock;
using winplat::testing::pump_messages;
using winplat::testing::queue_key;
using winplat::testing::queue_mouse;

// ---- The test template ------------------------------------------------------------------------

struct Item {
  // With cls empty the template writes 0xFFFF followed by atom, the form for a predefined class;
  // otherwise cls is written as a terminated UTF-16 name and atom is not written.
  std::u16string cls;  // a name, or empty for the atom
  WORD atom = 0;
  std::u16string title;
  WORD id = 0;
  DWORD style = 0;
  // Position and size in dialog units, written as words in this order.
  short x = 0, y = 0, cx = 0, cy = 0;
};

// Low byte first, the order in which the template stores every field.
void put_word(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
// Low word first, then the high word.
void put_dword(std::vector<BYTE>& out, DWORD v) {
  put_word(out, static_cast<WORD>(v));
  put_word(out, static_cast<WORD>(v >> 16));
}
// Each UTF-16 unit as one word, then a zero word as terminator; an empty string writes the
// terminator alone.
void put_text(std::vector<BYTE>& out, std::u16string_view s) {
  for (const char16_t c : s) put_word(out, c);
  put_word(out, 0);
}

// An extended template with the 8-point dialog font.
std::vector<BYTE> make_template(std::u16string_view caption, short cx, short cy, const std::vector<Item>& items) {
  std::vector<BYTE> b;
  // Version 1 followed by the 0xFFFF signature marks an extended template; then help id and
  // extended style, both zero, then the dialog's style.
  put_word(b, 1);
  put_word(b, 0xFFFF);
  put_dword(b, 0);
  put_dword(b, 0);
  put_dword(b, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  // The item count must match the items written below, or the dialog reads too few or past the
  // end.
  put_word(b, static_cast<WORD>(items.size()));
  for (const short v : {short{10}, short{10}, cx, cy}) put_word(b, static_cast<WORD>(v));
  // A zero word each for no menu and the default dialog class.
  put_word(b, 0);
  put_word(b, 0);
  put_text(b, caption);
  // The font block DS_SETFONT calls for: point size 8, weight 400, an italic byte of 0 and a
  // charset byte of 1, then the face name.
  put_word(b, 8);
  put_word(b, 400);
  b.push_back(0);
  b.push_back(1);
  put_text(b, u"MS Shell Dlg");
  for (const Item& item : items) {
    while (b.size() % 4 != 0) b.push_back(0);
    // Every item starts on a four-byte boundary, hence the padding; then help id and extended
    // style, both zero.
    put_dword(b, 0);
    put_dword(b, 0);
    // WS_CHILD is added here, so each table entry carries only its own style bits.
    put_dword(b, item.style | WS_CHILD);
    for (const short v : {item.x, item.y, item.cx, item.cy}) put_word(b, static_cast<WORD>(v));
    // The extended item form stores the id as a full DWORD.
    put_dword(b, item.id);
    if (item.cls.empty()) {
      put_word(b, 0xFFFF);
      put_word(b, item.atom);
    } else {
      put_text(b, item.cls);
    }
    put_text(b, item.title);
    // A zero count of creation data closes the item.
    put_word(b, 0);
  }
  return b;
}

// The predefined class atoms, used where an item's cls is empty.
constexpr WORD BUTTON = 0x80, EDIT = 0x81, STATIC = 0x82, LISTBOX = 0x83, SCROLLBAR = 0x84, COMBOBOX = 0x85;

// Ids are grouped by kind: 1xx buttons, 2xx fields, 3xx statics, 4xx lists, 5xx combo boxes, 6xx
// and 7xx the scroll bar and the test control.
constexpr WORD ID_PUSH = 101, ID_CHECK = 102, ID_THREE = 103, ID_GROUP = 104, ID_RADIO_A = 105, ID_RADIO_B = 106,
               ID_RADIO_C = 107, ID_OWNER_BUTTON = 108;
constexpr WORD ID_EDIT = 201, ID_NUMBER = 202, ID_PASSWORD = 203, ID_MULTI = 204;
constexpr WORD ID_LABEL = 301, ID_NOTIFY_LABEL = 302, ID_ETCHED = 303, ID_OWNER_STATIC = 304;
constexpr WORD ID_OWNER_LIST = 401, ID_SORTED_LIST = 402;
constexpr WORD ID_COMBO = 501, ID_OWNER_COMBO = 502, ID_EDIT_COMBO = 503;
constexpr WORD ID_SCROLL = 601, ID_CUSTOM = 701;

std::vector<Item> every_control() {
  const DWORD v = WS_VISIBLE;
  // Order matters: A carries WS_GROUP while B and C do not, so the three radios form one group
  // that ends at the owner-drawn button's WS_GROUP; the custom item names the test class and
  // leaves atom at 0.
  return {
      {{}, BUTTON, u"Push", ID_PUSH, v | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 7, 7, 50, 14},
      {{}, BUTTON, u"Check", ID_CHECK, v | WS_TABSTOP | BS_AUTOCHECKBOX, 7, 25, 60, 10},
      {{}, BUTTON, u"Three", ID_THREE, v | WS_TABSTOP | BS_AUTO3STATE, 70, 25, 60, 10},
      {{}, BUTTON, u"Group", ID_GROUP, v | WS_GROUP | BS_GROUPBOX, 3, 36, 135, 22},
      {{}, BUTTON, u"A", ID_RADIO_A, v | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 7, 45, 40, 10},
      {{}, BUTTON, u"B", ID_RADIO_B, v | BS_AUTORADIOBUTTON, 50, 45, 40, 10},
      {{}, BUTTON, u"C", ID_RADIO_C, v | BS_AUTORADIOBUTTON, 93, 45, 40, 10},
      {{}, BUTTON, u"", ID_OWNER_BUTTON, v | WS_GROUP | WS_TABSTOP | BS_OWNERDRAW, 140, 7, 50, 14},
      {{}, EDIT, u"text", ID_EDIT, v | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 7, 62, 80, 12},
      {{}, EDIT, u"", ID_NUMBER, v | WS_TABSTOP | WS_BORDER | ES_NUMBER, 90, 62, 40, 12},
      {{}, EDIT, u"", ID_PASSWORD, v | WS_TABSTOP | WS_BORDER | ES_PASSWORD, 133, 62, 50, 12},
      {{}, EDIT, u"", ID_MULTI, v | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_WANTRETURN, 7, 78, 80, 28},
      {{}, STATIC, u"Label", ID_LABEL, v | SS_LEFT, 195, 25, 55, 8},
      {{}, STATIC, u"Notify", ID_NOTIFY_LABEL, v | SS_NOTIFY, 195, 35, 55, 8},
      {{}, STATIC, u"", ID_ETCHED, v | SS_ETCHEDHORZ, 7, 110, 245, 2},
      {{}, STATIC, u"", ID_OWNER_STATIC, v | SS_OWNERDRAW, 195, 45, 30, 12},
      {{}, LISTBOX, u"", ID_OWNER_LIST, v | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS,
       90, 78, 70, 30},
      {{}, LISTBOX, u"", ID_SORTED_LIST, v | WS_TABSTOP | WS_BORDER | LBS_NOTIFY | LBS_SORT, 165, 78, 40, 30},
      {{}, COMBOBOX, u"", ID_COMBO, v | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 7, 116, 80, 60},
      {{}, COMBOBOX, u"", ID_OWNER_COMBO, v | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 90, 116, 80,
       60},
      {{}, COMBOBOX, u"", ID_EDIT_COMBO, v | WS_TABSTOP | CBS_DROPDOWN, 175, 116, 75, 60},
      {{}, SCROLLBAR, u"", ID_SCROLL, v | SBS_VERT, 240, 60, 10, 40},
      {test_class, 0, u"", ID_CUSTOM, v, 212, 78, 20, 20},
      {{}, BUTTON, u"OK", IDOK, v | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 150, 160, 50, 14},
      {{}, BUTTON, u"Cancel", IDCANCEL, v | WS_TABSTOP, 203, 160, 50, 14},
  };
}

// What the dialog was told, beyond the spy's table: owner-draw requests in full.
struct DrawRecord {
  // The five fields are copied from the DRAWITEMSTRUCT the dialog receives; the defaulted
  // comparison lets tests compare whole vectors of records.
  UINT id;
  UINT type;
  UINT item;
  UINT action;
  UINT state;
  bool operator==(const DrawRecord&) const = default;
};

struct Journal {
  std::vector<std::string> order;  // "measure 401", "init" ...
  std::vector<DrawRecord> draws;
  // Called on each WM_COMMAND before the procedure's own handling, so a test can read a control's
  // state while the parent handles the notification.
  std::function<void(HWND, WPARAM)> on_command;
};

// One journal shared by the dialog procedure, which cannot capture, and the tests; the fixture
// resets it in SetUp and TearDown.
Journal& journal() {
  static Journal j;
  return j;
}

INT_PTR CALLBACK controls_dialog_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  Journal& j = journal();
  switch (msg) {
    case WM_INITDIALOG:
      j.order.push_back("init");
      // The same four strings in the same order go into four lists, so index 2 is "Two" in each.
      for (const LPCWSTR text : {u"Zero", u"One", u"Two", u"Three"}) {
        SendDlgItemMessageW(hwnd, ID_OWNER_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessageW(hwnd, ID_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessageW(hwnd, ID_OWNER_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendDlgItemMessageW(hwnd, ID_EDIT_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      // Given out of order, so the sorted list's own ordering can be checked.
      for (const LPCWSTR text : {u"pear", u"Apple", u"fig"}) {
        SendDlgItemMessageW(hwnd, ID_SORTED_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
      }
      // Radio A starts checked, so a click elsewhere in the group has something to clear.
      CheckRadioButton(hwnd, ID_RADIO_A, ID_RADIO_C, ID_RADIO_A);
      // TRUE lets the dialog put the focus on its first tab stop, the push button.
      return TRUE;
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      // itemID is -1 when the combo box measures its field, which gives entries such as "measure
      // 502 -1".
      j.order.push_back("measure " + std::to_string(mis->CtlID) + " " + std::to_string(static_cast<int>(mis->itemID)));
      // Each measured item is given 16, the height later tests read back.
      mis->itemHeight = 16;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      j.draws.push_back({dis->CtlID, dis->CtlType, dis->itemID, dis->itemAction, dis->itemState});
      return TRUE;
    }
    case WM_COMMAND:
      if (j.on_command) j.on_command(hwnd, wparam);
      // The hook runs first; OK or Cancel then end the dialog with their id, which run() returns.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(hwnd, LOWORD(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

// Spy entries as the dialog receives them: the window named "dialog", the message and its wParam;
// MAKEWPARAM puts the id low and the notification code high.
MessageSpy::Entry command(WORD id, int code) { return {"dialog", WM_COMMAND, MAKEWPARAM(id, static_cast<WORD>(code))}; }
// WM_DRAWITEM carries the control id in wParam.
MessageSpy::Entry draw_item(WORD id) { return {"dialog", WM_DRAWITEM, id}; }
MessageSpy::Entry scrolled(int code) { return {"dialog", WM_VSCROLL, static_cast<WPARAM>(code)}; }

POINT screen_centre(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  // The centre of the window's rectangle in screen coordinates, as GetWindowRect gives it.
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class Controls : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // A fresh journal drops the records and the hook of any earlier test.
    journal() = Journal{};
    tmpl_ = make_template(u"Every control", 260, 180, every_control());
    // The owner window must exist before run(), which gives it as the dialog's parent.
    owner_ = create(WS_POPUP | WS_VISIBLE | WS_CAPTION, {0, 0, 600, 500}, nullptr, 0, nullptr, 0, u"Owner");
    // Creation messages are handled before the test starts.
    pump_messages();
  }
  void TearDown() override {
    // Clearing the hook matters: it captures locals of the test that is ending.
    journal() = Journal{};
    UserTest::TearDown();
  }

  const void* tmpl() const { return tmpl_.data(); }
  // Matches the dialog built from this fixture's template; each scripted step waits for it.
  Expect the_dialog() const { return Expect::dialog_template(tmpl()); }

  INT_PTR run() {
    // Modal: returns only when EndDialog is called, with its value.
    return DialogBoxIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(tmpl_.data()), owner_, controls_dialog_proc, 0);
  }

  // Runs the dialog: `act` gives input with the spy cleared, `check` looks at the result once the
  // input has been taken; then the dialog is cancelled.
  void play(MessageSpy& spy, std::function<void(Scene&)> act, std::function<void(Scene&)> check) {
    ScriptedUser user;
    user.then(the_dialog(), [&](Scene& s) {
          // The entry builders expect the name "dialog", so the spy is told which window that is.
          spy.name(s.window(), "dialog");
          // Clearing here drops what creation and WM_INITDIALOG sent, so logs and draws start with
          // the act.
          spy.clear();
          journal().draws.clear();
          act(s);
        })
        .then(the_dialog(), [&](Scene& s) {
          // The second step runs once the input of the act has been taken.
          check(s);
          s.cancel();
        });
    // The second step cancels, so a run that ends any other way fails here.
    EXPECT_EQ(run(), IDCANCEL);
  }

  std::vector<BYTE> tmpl_;
  HWND owner_ = nullptr;
};

// ---- The dialog with every control ----------------------------------------------------------

TEST_F(Controls, EveryControlIsMadeAndOwnerDrawnListsAreMeasuredBeforeInitDialog) {
  ScriptedUser user;
  user.then(the_dialog(), [&](Scene& s) {
    // One control of each class, checked by the name its window was made with.
    const std::vector<std::pair<WORD, std::u16string>> classes{
        {ID_PUSH, u"Button"}, {ID_EDIT, u"Edit"},          {ID_LABEL, u"Static"},     {ID_OWNER_LIST, u"ListBox"},
        {ID_COMBO, u"ComboBox"}, {ID_SCROLL, u"ScrollBar"}, {ID_CUSTOM, test_class}};
    for (const auto& [id, name] : classes) {
      EXPECT_EQ(winplat::testing::class_name_of(s.item(id)), name) << id;
    }
    // The dialog's font reached the controls.
    EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_EDIT, WM_GETFONT, 0, 0), SendMessageW(s.window(), WM_GETFONT, 0, 0));
    EXPECT_EQ(s.text(ID_EDIT), u"text");
    // Set in WM_INITDIALOG.
    EXPECT_EQ(s.check(ID_RADIO_A), static_cast<UINT>(BST_CHECKED));
    // A drop-down list is as high as its field once made: the owner-drawn one's field is 16 + 6.
    EXPECT_EQ(s.rect(ID_OWNER_COMBO).bottom - s.rect(ID_OWNER_COMBO).top, 22);
    // -1 asks for the height of the selection field, 16 as WM_MEASUREITEM set it.
    EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_OWNER_COMBO, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), 16);
    EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_OWNER_LIST, LB_GETITEMHEIGHT, 0, 0), 16);
    s.cancel();
  });
  EXPECT_EQ(run(), IDCANCEL);
  // Measuring happens while the controls are made, before WM_INITDIALOG: the fixed list once with
  // item 0, the owner-drawn combo once for its field (-1) and once for its list items (0); no
  // other control is owner-drawn with items.
  EXPECT_EQ(journal().order, (std::vector<std::string>{"measure 401 0", "measure 502 -1", "measure 502 0", "init"}));
}

TEST_F(Controls, ARadioClickGivesOneClickedAndClearsTheRestOfItsGroup) {
  // The spy keeps only WM_COMMAND.
  MessageSpy spy({WM_COMMAND});
  play(
      spy, [](Scene& s) { s.click(ID_RADIO_C); },
      [&](Scene& s) {
        // Only the clicked button notifies; clearing A and B is silent.
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_RADIO_C, BN_CLICKED)}));
        EXPECT_EQ(s.check(ID_RADIO_A), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(s.check(ID_RADIO_B), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(s.check(ID_RADIO_C), static_cast<UINT>(BST_CHECKED));
        // The click moved the focus to C as well.
        EXPECT_EQ(GetFocus(), s.item(ID_RADIO_C));
        // Tab enters the group at its checked button.
        EXPECT_TRUE(GetWindowLongPtrW(s.item(ID_RADIO_C), GWL_STYLE) & WS_TABSTOP);
        EXPECT_FALSE(GetWindowLongPtrW(s.item(ID_RADIO_A), GWL_STYLE) & WS_TABSTOP);
      });
}

TEST_F(Controls, ArrowsInARadioGroupClickTheButtonTheyReach) {
  MessageSpy spy({WM_COMMAND});
  play(
      spy,
      [](Scene& s) {
        // A is already checked; focusing it adds no click, as the log holds only B's.
        SetFocus(s.item(ID_RADIO_A));
        // Right moves within the group from A to B, and the auto radio clicks the button it
        // reaches.
        s.key(VK_RIGHT);
      },
      [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_RADIO_B, BN_CLICKED)}));
        EXPECT_EQ(s.check(ID_RADIO_A), static_cast<UINT>(BST_UNCHECKED));
        EXPECT_EQ(s.check(ID_RADIO_B), static_cast<UINT>(BST_CHECKED));
      });
}

TEST_F(Controls, CheckBoxesTurnOnClickAndNotifyAfterTheChange) {
  MessageSpy spy({WM_COMMAND});
  std::vector<UINT> seen;
  journal().on_command = [&](HWND dialog, WPARAM wparam) {
    // The state is read inside each BN_CLICKED, so it shows whether the change came before the
    // notice.
    if (HIWORD(wparam) == BN_CLICKED) seen.push_back(IsDlgButtonChecked(dialog, LOWORD(wparam)));
  };
  play(
      spy,
      [](Scene& s) {
        s.click(ID_CHECK);
        // An auto three-state box cycles from unchecked through checked, indeterminate and
        // unchecked again.
        for (int k = 0; k < 3; ++k) s.click(ID_THREE);
        // A press that leaves the button before the release is no click.
        const RECT r = s.rect(ID_CHECK);
        queue_mouse(WM_MOUSEMOVE, screen_centre(s.item(ID_CHECK)));
        queue_mouse(WM_LBUTTONDOWN, screen_centre(s.item(ID_CHECK)));
        // Pressed at the centre, moved 40 right of and below the box, released there.
        queue_mouse(WM_MOUSEMOVE, {r.right + 40, r.bottom + 40});
        queue_mouse(WM_LBUTTONUP, {r.right + 40, r.bottom + 40});
        // The click also gives the push button the focus that the Space below needs.
        s.click(ID_PUSH);
        // Space on the focused push button.
        queue_key(WM_KEYDOWN, VK_SPACE);
        queue_key(WM_KEYUP, VK_SPACE);
      },
      [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_CHECK, BN_CLICKED), command(ID_THREE, BN_CLICKED),
                                                             command(ID_THREE, BN_CLICKED), command(ID_THREE, BN_CLICKED),
                                                             command(ID_PUSH, BN_CLICKED), command(ID_PUSH, BN_CLICKED)}));
        // The parent read each state while it handled the click.
        EXPECT_EQ(seen, (std::vector<UINT>{BST_CHECKED, BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED, 0, 0}));
        // The press that left the box did not change it.
        EXPECT_EQ(s.check(ID_CHECK), static_cast<UINT>(BST_CHECKED));
      });
}

TEST_F(Controls, AnOwnerDrawnButtonIsDrawnPressedBeforeItsClick) {
  // Draws and commands are logged together, so their order can be checked.
  MessageSpy spy({WM_COMMAND, WM_DRAWITEM});
  play(
      spy, [](Scene& s) { s.click(ID_OWNER_BUTTON); },
      [&](Scene&) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{draw_item(ID_OWNER_BUTTON), draw_item(ID_OWNER_BUTTON),
                                                             draw_item(ID_OWNER_BUTTON), command(ID_OWNER_BUTTON, BN_CLICKED)}));
        // The click's focus draw comes first, then the pressed draw with ODS_SELECTED on button
        // down, then the release draw without it, and only after that BN_CLICKED.
        EXPECT_EQ(journal().draws,
                  (std::vector<DrawRecord>{{ID_OWNER_BUTTON, ODT_BUTTON, 0, ODA_FOCUS, ODS_FOCUS},
                                           {ID_OWNER_BUTTON, ODT_BUTTON, 0, ODA_SELECT, ODS_SELECTED | ODS_FOCUS},
                                           {ID_OWNER_BUTTON, ODT_BUTTON, 0, ODA_SELECT, ODS_FOCUS}}));
      });
}

TEST_F(Controls, TypingGivesUpdateAndChangeForEachCharacterTaken) {
  MessageSpy spy({WM_COMMAND});
  ScriptedUser user;
  // Each step's input is taken before the next step runs, so the second type starts after the
  // first is done.
  user.then(the_dialog(), [&](Scene& s) {
        spy.name(s.window(), "dialog");
        spy.clear();
        s.type(ID_NUMBER, u"4x2");  // a numbers-only field refuses the x
      })
      .then(the_dialog(), [&](Scene& s) { s.type(ID_EDIT, u"ab"); })  // replaces the selected "text"
      .then(the_dialog(), [&](Scene& s) {
        // Number field: EN_SETFOCUS, an update and change pair for 4 and for 2 but none for the
        // refused x, then EN_KILLFOCUS as the focus moves on; text field: EN_SETFOCUS then one
        // pair per letter.
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{
                                 command(ID_NUMBER, EN_SETFOCUS), command(ID_NUMBER, EN_UPDATE), command(ID_NUMBER, EN_CHANGE),
                                 command(ID_NUMBER, EN_UPDATE), command(ID_NUMBER, EN_CHANGE), command(ID_NUMBER, EN_KILLFOCUS),
                                 command(ID_EDIT, EN_SETFOCUS), command(ID_EDIT, EN_UPDATE), command(ID_EDIT, EN_CHANGE),
                                 command(ID_EDIT, EN_UPDATE), command(ID_EDIT, EN_CHANGE)}));
        EXPECT_EQ(s.text(ID_NUMBER), u"42");
        EXPECT_EQ(s.text(ID_EDIT), u"ab");
        // Typing marks the field modified.
        EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_EDIT, EM_GETMODIFY, 0, 0), TRUE);
        s.cancel();
      });
  EXPECT_EQ(run(), IDCANCEL);
}

TEST_F(Controls, SetCurSelNotifiesNothingWhileAUsersChoiceNotifiesOnce) {
  MessageSpy spy({WM_COMMAND});
  // -2 shows that the handler never ran, since CB_GETCURSEL answers an index or CB_ERR.
  LRESULT selection_seen = -2;
  std::u16string text_seen;
  journal().on_command = [&](HWND dialog, WPARAM wparam) {
    // The whole wParam is compared, so only this combo box's CBN_SELCHANGE counts.
    if (wparam == MAKEWPARAM(ID_COMBO, CBN_SELCHANGE)) {
      selection_seen = SendDlgItemMessageW(dialog, ID_COMBO, CB_GETCURSEL, 0, 0);
      WCHAR buffer[32] = {};
      // The text read inside the handler shows whether the field changed before the notice.
      GetDlgItemTextW(dialog, ID_COMBO, buffer, 32);
      text_seen = buffer;
    }
  };
  HWND list = nullptr;
  ScriptedUser user;
  user.then(the_dialog(), [&](Scene& s) {
        spy.name(s.window(), "dialog");
        spy.clear();
        // CB_SETCURSEL answers the new index; -1 clears the selection and answers CB_ERR.
        EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_COMBO, CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_COMBO, CB_SETCURSEL, static_cast<WPARAM>(-1), 0), CB_ERR);
        EXPECT_EQ(s.selection(ID_COMBO), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageW(s.window(), ID_COMBO, CB_SETCURSEL, 3, 0), 3);
        // None of the three selections by message notified.
        EXPECT_TRUE(spy.log().empty());
        EXPECT_TRUE(s.choose(ID_COMBO, u"Two"));
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetComboBoxInfo(s.item(ID_COMBO), &info));
        list = info.hwndList;
        // The list is still dropped when this step ends; the next step sees the choice finished.
        EXPECT_TRUE(IsWindowVisible(list));
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_COMBO, CBN_SETFOCUS), command(ID_COMBO, CBN_DROPDOWN),
                                                             command(ID_COMBO, CBN_SELENDOK), command(ID_COMBO, CBN_CLOSEUP),
                                                             command(ID_COMBO, CBN_SELCHANGE)}));
        // Inside CBN_SELCHANGE both the selection and the field already show "Two".
        EXPECT_EQ(selection_seen, 2);
        EXPECT_EQ(text_seen, u"Two");
        EXPECT_FALSE(IsWindowVisible(list));
        // Closing the list gave back the mouse capture.
        EXPECT_EQ(GetCapture(), nullptr);
        spy.clear();
        // An arrow on the closed list is a choice too; Esc on a dropped list takes nothing.
        s.key(VK_DOWN);
        s.key(VK_F4);
        s.key(VK_DOWN);
        s.key(VK_ESCAPE);
      })
      .then(the_dialog(), [&](Scene& s) {
        // Down on the closed list moves from 2 to 3 and notifies at once; F4 drops the list, and
        // Esc closes it with CBN_SELENDCANCEL.
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_COMBO, CBN_SELCHANGE), command(ID_COMBO, CBN_DROPDOWN),
                                                             command(ID_COMBO, CBN_SELENDCANCEL), command(ID_COMBO, CBN_CLOSEUP)}));
        // 3 comes from the Down on the closed list; the Down inside the dropped list, already at
        // the last item, and the Esc leave it there.
        EXPECT_EQ(s.selection(ID_COMBO), 3);
        EXPECT_EQ(s.text(ID_COMBO), u"Three");
        s.cancel();
      });
  EXPECT_EQ(run(), IDCANCEL);
}

// Alt+Down drops the list as F4 does; the arrows in the dropped list notify nothing until Enter
// ends the choice on the item (CBN_SELENDOK before CBN_SELCHANGE). Alt+Up closes a dropped list
// again and takes nothing.
TEST_F(Controls, AltDownDropsTheListEnterEndsTheChoiceAndAltUpClosesIt) {
  // Alt goes down first and up last, so the key arrives while Alt is held.
  const auto alt = [](WPARAM key) {
    queue_key(WM_KEYDOWN, VK_MENU);
    queue_key(WM_KEYDOWN, key);
    queue_key(WM_KEYUP, key);
    queue_key(WM_KEYUP, VK_MENU);
  };
  MessageSpy spy({WM_COMMAND});
  ScriptedUser user;
  user.then(the_dialog(), [&](Scene& s) {
        spy.name(s.window(), "dialog");
        // Set by message, so the selection starts at 0 with no notice.
        SendDlgItemMessageW(s.window(), ID_COMBO, CB_SETCURSEL, 0, 0);
        // lParam TRUE means wParam is the handle of the control to focus.
        SendMessageW(s.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(s.item(ID_COMBO)), TRUE);
        // Drops the CBN_SETFOCUS of the focus change.
        spy.clear();
        alt(VK_DOWN);
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_TRUE(SendDlgItemMessageW(s.window(), ID_COMBO, CB_GETDROPPEDSTATE, 0, 0));
        s.key(VK_DOWN);
        // Within the dropped list two Downs move from 0 to 2 and notify nothing.
        s.key(VK_DOWN);
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_COMBO, CBN_DROPDOWN)}));
        s.key(VK_RETURN);
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_COMBO, CBN_DROPDOWN), command(ID_COMBO, CBN_SELENDOK),
                                                             command(ID_COMBO, CBN_CLOSEUP), command(ID_COMBO, CBN_SELCHANGE)}));
        // The two Downs from 0.
        EXPECT_EQ(s.selection(ID_COMBO), 2);
        spy.clear();
        alt(VK_DOWN);
      })
      .then(the_dialog(), [&](Scene& s) {
        // Up moves to 1 inside the dropped list; Alt+Up throws that away.
        s.key(VK_UP);
        alt(VK_UP);
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_COMBO, CBN_DROPDOWN), command(ID_COMBO, CBN_SELENDCANCEL),
                                                             command(ID_COMBO, CBN_CLOSEUP)}));
        EXPECT_FALSE(SendDlgItemMessageW(s.window(), ID_COMBO, CB_GETDROPPEDSTATE, 0, 0));
        EXPECT_EQ(s.selection(ID_COMBO), 2);
        s.cancel();
      });
  EXPECT_EQ(run(), IDCANCEL);
}

TEST_F(Controls, ChooseOpensEitherDropDownByItsButtonAndTakesTheItem) {
  for (const WORD id : {ID_COMBO, ID_EDIT_COMBO}) {
    SCOPED_TRACE(id);
    // play clears only the draws, so the journal is reset for each combo box.
    journal() = Journal{};
    MessageSpy spy({WM_COMMAND});
    play(
        spy,
        [&](Scene& s) {
          EXPECT_TRUE(s.choose(id, u"Two"));
          // By index this time; 3 is "Three".
          EXPECT_TRUE(s.choose(id, 3));  // again, with the focus already inside
        },
        [&](Scene& s) {
          const std::vector<MessageSpy::Entry> choice{command(id, CBN_DROPDOWN), command(id, CBN_SELENDOK),
                                                      command(id, CBN_CLOSEUP), command(id, CBN_SELCHANGE)};
          // CBN_SETFOCUS comes only once, as the focus stays in the combo box for the second
          // choice.
          std::vector<MessageSpy::Entry> expected{command(id, CBN_SETFOCUS)};
          for (int k = 0; k < 2; ++k) expected.insert(expected.end(), choice.begin(), choice.end());
          EXPECT_EQ(spy.log(), expected);
          EXPECT_EQ(s.selection(id), 3);
          EXPECT_EQ(s.text(id), u"Three");
          EXPECT_FALSE(SendDlgItemMessageW(s.window(), id, CB_GETDROPPEDSTATE, 0, 0));
          EXPECT_EQ(GetCapture(), nullptr);
        });
  }
}

TEST_F(Controls, EnterPressesTheFocusedPushButtonElseTheDefault) {
  MessageSpy spy({WM_COMMAND});
  // The button-type bits of the style, where BS_DEFPUSHBUTTON and BS_PUSHBUTTON differ.
  const auto look = [](Scene& s, int id) { return GetWindowLongPtrW(s.item(id), GWL_STYLE) & BS_TYPEMASK; };
  ScriptedUser user;
  user.then(the_dialog(), [&](Scene& s) {
        spy.name(s.window(), "dialog");
        SendMessageW(s.window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(s.item(ID_PUSH)), TRUE);
        // The focused push button takes the default look; the dialog's default stays what it was.
        EXPECT_EQ(look(s, ID_PUSH), BS_DEFPUSHBUTTON);
        EXPECT_EQ(look(s, IDOK), BS_PUSHBUTTON);
        // DM_GETDEFID answers the id in the low word and DC_HASDEFID in the high.
        EXPECT_EQ(SendMessageW(s.window(), DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
        spy.clear();
        // Enter presses the focused push button, not OK.
        s.key(VK_RETURN);
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_PUSH, BN_CLICKED)}));
        // Clicking the field takes the focus off the push button, and the default look goes back
        // to OK.
        s.click(ID_EDIT);
      })
      .then(the_dialog(), [&](Scene& s) {
        EXPECT_EQ(look(s, ID_PUSH), BS_PUSHBUTTON);
        EXPECT_EQ(look(s, IDOK), BS_DEFPUSHBUTTON);
        // A new default takes the look from the old one, and Enter in a field presses it.
        SendMessageW(s.window(), DM_SETDEFID, IDCANCEL, 0);
        EXPECT_EQ(look(s, IDOK), BS_PUSHBUTTON);
        EXPECT_EQ(look(s, IDCANCEL), BS_DEFPUSHBUTTON);
        EXPECT_EQ(SendMessageW(s.window(), DM_GETDEFID, 0, 0), MAKELRESULT(IDCANCEL, DC_HASDEFID));
        spy.clear();
        // This step does not cancel: Enter in the field presses Cancel, whose BN_CLICKED ends the
        // dialog through the procedure.
        s.key(VK_RETURN);
      });
  EXPECT_EQ(run(), IDCANCEL);
  // Read after run(), once the dialog has ended.
  ASSERT_FALSE(spy.log().empty());
  EXPECT_EQ(spy.log().front(), command(IDCANCEL, BN_CLICKED));
}

TEST_F(Controls, AnOwnerDrawnComboDrawsItsFieldBeforeSelChange) {
  MessageSpy spy({WM_COMMAND, WM_DRAWITEM});
  play(
      spy, [](Scene& s) { EXPECT_TRUE(s.choose(ID_OWNER_COMBO, 2)); },
      [&](Scene&) {
        const auto& log = spy.log();
        ASSERT_GE(log.size(), 2u);
        // The field is drawn just before the single CBN_SELCHANGE that ends the log.
        EXPECT_EQ(log[log.size() - 2], draw_item(ID_OWNER_COMBO));
        EXPECT_EQ(log.back(), command(ID_OWNER_COMBO, CBN_SELCHANGE));
        // Exactly one CBN_SELCHANGE for the whole choice.
        EXPECT_EQ(std::count(log.begin(), log.end(), command(ID_OWNER_COMBO, CBN_SELCHANGE)), 1);
        ASSERT_FALSE(journal().draws.empty());
        // The last draw is the field, drawn whole with item 2 and ODS_COMBOBOXEDIT.
        EXPECT_EQ(journal().draws.back(),
                  (DrawRecord{ID_OWNER_COMBO, ODT_COMBOBOX, 2, ODA_DRAWENTIRE, ODS_COMBOBOXEDIT | ODS_SELECTED | ODS_FOCUS}));
        // The dropped list drew its items for the combo box, under the combo box's id.
        const bool list_item_drawn = std::any_of(journal().draws.begin(), journal().draws.end(), [](const DrawRecord& d) {
          // List items are drawn without ODS_COMBOBOXEDIT; item 3 is one of them.
          return d.id == ID_OWNER_COMBO && d.type == ODT_COMBOBOX && d.item == 3 && !(d.state & ODS_COMBOBOXEDIT);
        });
        EXPECT_TRUE(list_item_drawn);
      });
}

TEST_F(Controls, AnOwnerDrawnListDrawsTheNewItemBeforeSelChange) {
  MessageSpy spy({WM_COMMAND, WM_DRAWITEM});
  LRESULT selection_seen = -2;
  journal().on_command = [&](HWND dialog, WPARAM wparam) {
    if (wparam == MAKEWPARAM(ID_OWNER_LIST, LBN_SELCHANGE)) {
      selection_seen = SendDlgItemMessageW(dialog, ID_OWNER_LIST, LB_GETCURSEL, 0, 0);
    }
  };
  play(
      spy,
      [](Scene& s) {
        // Set by a message: drawn, never notified.
        SendDlgItemMessageW(s.window(), ID_OWNER_LIST, LB_SETCURSEL, 0, 0);
        // choose gives the list the focus, then clicks item 1.
        EXPECT_TRUE(s.choose(ID_OWNER_LIST, 1));
      },
      [&](Scene&) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{draw_item(ID_OWNER_LIST), draw_item(ID_OWNER_LIST),
                                                             command(ID_OWNER_LIST, LBN_SETFOCUS), draw_item(ID_OWNER_LIST),
                                                             draw_item(ID_OWNER_LIST), command(ID_OWNER_LIST, LBN_SELCHANGE)}));
        // The LB_SETCURSEL select draw of item 0; its focus draw as the list takes the focus; item
        // 0 deselected; item 1 selected and focused.
        EXPECT_EQ(journal().draws, (std::vector<DrawRecord>{
                                       {ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_SELECT, ODS_SELECTED},
                                       {ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_FOCUS, ODS_SELECTED | ODS_FOCUS},
                                       {ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_SELECT, 0},
                                       {ID_OWNER_LIST, ODT_LISTBOX, 1, ODA_SELECT, ODS_SELECTED | ODS_FOCUS},
                                   }));
        // The new selection is already current inside LBN_SELCHANGE.
        EXPECT_EQ(selection_seen, 1);
      });
}

// Owners turn the focus mark over on ODA_FOCUS, so the list asks for it only where the mark
// changes: the first item shows the focus while none is chosen; choosing the item that has the
// focus, or moving the caret of a list without the focus, turns nothing. (Repaints, which draw
// items whole, are left out.)
TEST_F(Controls, AnOwnerDrawnListAsksForTheFocusMarkOnlyWhereItChanges) {
  struct Case {
    const char* name;
    // Each case acts on the owner-drawn list and lists the draws it expects, whole repaints
    // excluded.
    std::function<void(Scene&, HWND list)> act;
    std::vector<DrawRecord> draws;
  };
  const std::vector<Case> cases = {
      {"the focus comes and goes with nothing chosen",
       [](Scene&, HWND list) {
         SetFocus(list);
         SetFocus(GetDlgItem(GetParent(list), ID_PUSH));
       },
       {{ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_FOCUS, ODS_FOCUS}, {ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_FOCUS, 0}}},
      {"the arrow keys choose the first item, then the next",
       [](Scene& s, HWND list) {
         SetFocus(list);
         // The first Down chooses item 0, which already has the focus mark, so only select draws
         // follow; the second moves the selection and the mark together to item 1.
         s.key(VK_DOWN);
         s.key(VK_DOWN);
       },
       {{ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_FOCUS, ODS_FOCUS},
        {ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_SELECT, ODS_SELECTED | ODS_FOCUS},
        {ID_OWNER_LIST, ODT_LISTBOX, 0, ODA_SELECT, 0},
        {ID_OWNER_LIST, ODT_LISTBOX, 1, ODA_SELECT, ODS_SELECTED | ODS_FOCUS}}},
      {"the chosen item chosen again",
       [](Scene& s, HWND list) {
         // Chosen and focused before the draws are cleared below.
         SendMessageW(list, LB_SETCURSEL, 1, 0);
         SetFocus(list);
         // Leaves only the draws of choosing item 1 again.
         journal().draws.clear();
         EXPECT_TRUE(s.choose(ID_OWNER_LIST, 1));
       },
       {}},
      {"the caret moved without the focus", [](Scene&, HWND list) { SendMessageW(list, LB_SETCARETINDEX, 2, 0); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new spy for each case, since play runs a new dialog each time.
    MessageSpy spy({WM_DRAWITEM});
    play(
        spy, [&](Scene& s) { c.act(s, s.item(ID_OWNER_LIST)); },
        [&](Scene&) {
          std::vector<DrawRecord> turns;
          for (const DrawRecord& d : journal().draws) {
            // Keeps only ODA_SELECT and ODA_FOCUS draws.
            if (d.action != ODA_DRAWENTIRE) turns.push_back(d);
          }
          EXPECT_EQ(turns, c.draws);
        });
  }
}

TEST_F(Controls, ADoubleClickOnAListGivesSelChangeThenDblClk) {
  MessageSpy spy({WM_COMMAND});
  play(
      spy, [](Scene& s) { s.double_click(ID_SORTED_LIST); },
      [&](Scene& s) {
        // LBN_SETFOCUS first, then LBN_SELCHANGE for each of the two clicks, then LBN_DBLCLK.
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_SORTED_LIST, LBN_SETFOCUS),
                                                             command(ID_SORTED_LIST, LBN_SELCHANGE),
                                                             command(ID_SORTED_LIST, LBN_SELCHANGE),
                                                             command(ID_SORTED_LIST, LBN_DBLCLK)}));
        // Sorted without case: Apple, fig, pear; the centre of the list is on the second row.
        WCHAR text[16] = {};
        // Row 1 is the one the centre of the list lies on.
        SendDlgItemMessageW(s.window(), ID_SORTED_LIST, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::u16string(text), u"fig");
        EXPECT_EQ(s.selection(ID_SORTED_LIST), 1);
      });
}

TEST_F(Controls, TheScrollBarTellsItsParentAndRepeatsWhileHeld) {
  MessageSpy spy({WM_VSCROLL});
  play(
      spy,
      [](Scene& s) {
        const RECT r = s.rect(ID_SCROLL);
        // Three pixels above the bottom lies on the down arrow.
        const POINT down_arrow{(r.left + r.right) / 2, r.bottom - 3};
        queue_mouse(WM_MOUSEMOVE, down_arrow);
        queue_mouse(WM_LBUTTONDOWN, down_arrow);
        // The press is taken before the clock moves, so the repeats count from it.
        pump_messages();
        advance_clock(380);  // repeats at 300, 340 and 380
        queue_mouse(WM_LBUTTONUP, down_arrow);
      },
      [&](Scene& s) {
        // One SB_LINEDOWN for the press and one for each repeat at 300, 340 and 380, then
        // SB_ENDSCROLL on release.
        EXPECT_EQ(spy.log(),
                  (std::vector<MessageSpy::Entry>{scrolled(SB_LINEDOWN), scrolled(SB_LINEDOWN), scrolled(SB_LINEDOWN),
                                                  scrolled(SB_LINEDOWN), scrolled(SB_ENDSCROLL)}));
        // The parent moves the bar, not the bar itself.
        EXPECT_EQ(GetScrollPos(s.item(ID_SCROLL), SB_CTL), 0);
      });
}

TEST_F(Controls, StaticsLetThePointerThroughUnlessTheyNotify) {
  MessageSpy spy({WM_COMMAND, WM_DRAWITEM});
  play(
      spy,
      [](Scene& s) {
        // Without SS_NOTIFY the label lets the click through and nothing is logged.
        s.click(ID_LABEL);
        s.click(ID_NOTIFY_LABEL);
        // Invalidating the owner-drawn static asks it to draw whole.
        InvalidateRect(s.item(ID_OWNER_STATIC), nullptr, TRUE);
      },
      [&](Scene&) {
        EXPECT_EQ(spy.log(), (std::vector<MessageSpy::Entry>{command(ID_NOTIFY_LABEL, STN_CLICKED), draw_item(ID_OWNER_STATIC)}));
        // Item 0, drawn whole, with no state bits.
        EXPECT_EQ(journal().draws, (std::vector<DrawRecord>{{ID_OWNER_STATIC, ODT_STATIC, 0, ODA_DRAWENTIRE, 0}}));
      });
}

TEST_F(Controls, TheDialogsPicture) {
  const auto path = scratch_path("user_controls_test_picture.png");
  // Removed first, so a file left by an earlier run cannot pass the size check.
  std::filesystem::remove(path);
  ScriptedUser user;
  user.then(the_dialog(), [&](Scene& s) {
    SendDlgItemMessageW(s.window(), ID_SORTED_LIST, LB_SETCURSEL, 0, 0);
    CheckDlgButton(s.window(), ID_CHECK, BST_CHECKED);
    CheckDlgButton(s.window(), ID_THREE, BST_INDETERMINATE);
    // The picture is saved before the pixels are read.
    ASSERT_TRUE(winplat::testing::save_png(s.window(), path));
    RECT frame;
    GetWindowRect(s.window(), &frame);
    const auto at = [&](WORD id, LONG dx, LONG dy) {
      const RECT r = s.rect(id);
      // Turns a control's rectangle into a position relative to the dialog window's rectangle,
      // then offsets it.
      return pixel(s.window(), r.left - frame.left + dx, r.top - frame.top + dy);
    };
    const RECT check = s.rect(ID_CHECK);
    // Centres a 13-pixel box in the check box's height; a rectangle 16 high gives 1.
    const LONG box_top = (check.bottom - check.top - 13) / 2;
    EXPECT_EQ(at(ID_CHECK, 2, box_top + 2), 0xFFFFFFu);  // a check box's well
    EXPECT_EQ(at(ID_THREE, 2, box_top + 2), 0xC0C0C0u);  // the third state's grey well
    EXPECT_EQ(at(ID_PUSH, 10, 5), 0xC0C0C0u);            // a button's face
    EXPECT_EQ(at(ID_PUSH, 0, 0), 0x000000u);             // the focused push button shows as the default
    EXPECT_EQ(at(IDOK, 0, 0), 0xFFFFFFu);                // and the default button does not
    EXPECT_EQ(at(ID_EDIT, 2, 2), 0xFFFFFFu);             // a field
    const RECT sorted = s.rect(ID_SORTED_LIST);
    EXPECT_EQ(at(ID_SORTED_LIST, sorted.right - sorted.left - 5, 5), 0x000080u);  // a selected item, right of its words
    EXPECT_EQ(at(ID_ETCHED, 5, 0), 0x808080u);           // an etched line: shadow,
    EXPECT_EQ(at(ID_ETCHED, 5, 1), 0xFFFFFFu);           // then light
    const RECT radio = s.rect(ID_RADIO_A);
    EXPECT_EQ(at(ID_RADIO_A, 6, (radio.bottom - radio.top - 13) / 2 + 6), 0x000000u);  // the checked radio's dot
    s.cancel();
  });
  EXPECT_EQ(run(), IDCANCEL);
  EXPECT_GT(std::filesystem::file_size(path), 100u);
  // The file is removed again once the test is done.
  std::filesystem::remove(path);
}

// ---- Each control's messages, on windows made directly ---------------------------------------

class ControlMessages : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    // The parent logs each notification code, the high word of WM_COMMAND, in order; nullopt
    // leaves every message to default handling.
    parent_ = create(WS_POPUP | WS_VISIBLE, {0, 0, 400, 300}, nullptr, 0, [this](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
      if (msg == WM_COMMAND) commands_.push_back(HIWORD(wparam));
      return std::nullopt;
    });
  }
  // The rectangle becomes a width and a height; the default is 100 by 100 at (10, 10), and every
  // control gets id 50.
  HWND make(LPCWSTR cls, DWORD style, LPCWSTR text = u"", RECT r = {10, 10, 110, 110}) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(50)), nullptr, nullptr);
  }
  HWND parent_ = nullptr;
  std::vector<WORD> commands_;
};

TEST_F(ControlMessages, EditSelectionReplaceLimitAndUndo) {
  const HWND edit = make(u"Edit", ES_AUTOHSCROLL, u"hello world");
  // Drops any notice from creation.
  commands_.clear();
  // Selects "world", characters 6 to 11.
  SendMessageW(edit, EM_SETSEL, 6, 11);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 6u);
  EXPECT_EQ(end, 11u);
  // TRUE makes the replacement undoable, which EM_UNDO relies on below.
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"there"));
  WCHAR text[64] = {};
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::u16string(text), u"hello there");
  // A replacement by message notifies as typing does.
  EXPECT_EQ(commands_, (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
  EXPECT_TRUE(SendMessageW(edit, EM_UNDO, 0, 0));
  GetWindowTextW(edit, text, 64);
  EXPECT_EQ(std::u16string(text), u"hello world");

  // The limit holds for what is typed or replaced, not for WM_SETTEXT.
  SendMessageW(edit, EM_LIMITTEXT, 12, 0);
  // The caret at the end of the 11 characters.
  SendMessageW(edit, EM_SETSEL, 11, 11);
  commands_.clear();
  SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(u"!?"));
  GetWindowTextW(edit, text, 64);
  // Only "!" fits in 12; the "?" is refused.
  EXPECT_EQ(std::u16string(text), u"hello world!");
  // EN_MAXTEXT comes before the update and change of the part that fitted.
  EXPECT_EQ(commands_, (std::vector<WORD>{EN_MAXTEXT, EN_UPDATE, EN_CHANGE}));
  // 18 characters are kept although the limit is 12.
  SetWindowTextW(edit, u"longer than twelve");
  EXPECT_EQ(GetWindowTextLengthW(edit), 18);
  EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 12);

  // -1 as the start keeps the caret and drops the selection; an end beyond the text is its end.
  SendMessageW(edit, EM_SETSEL, 2, 100);
  // The end 100 becomes 18; with null pointers the answer holds the start low and the end high.
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(2, 18));
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETSEL, 0, 0), MAKELONG(18, 18));
}

TEST_F(ControlMessages, SetTextNotifiesOnlyASingleLineField) {
  const HWND single = make(u"Edit", 0);
  const HWND multi = make(u"Edit", ES_MULTILINE, u"", {10, 120, 110, 200});
  commands_.clear();
  // Set by message on a multi-line field: no notices.
  SetWindowTextW(multi, u"one\r\ntwo");
  EXPECT_TRUE(commands_.empty());
  EXPECT_EQ(SendMessageW(multi, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(multi, EM_LINEINDEX, 1, 0), 5);
  // EM_LINELENGTH takes a character index, 5, and answers the length of its line, 3.
  EXPECT_EQ(SendMessageW(multi, EM_LINELENGTH, 5, 0), 3);
  SetWindowTextW(single, u"one\r\ntwo");
  // The same message on a single-line field notifies.
  EXPECT_EQ(commands_, (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
  WCHAR text[32] = {};
  GetWindowTextW(single, text, 32);
  EXPECT_EQ(std::u16string(text), u"one");  // one line keeps its first line
}

TEST_F(ControlMessages, PasswordFieldsKeepTheirText) {
  const HWND edit = make(u"Edit", ES_PASSWORD);
  // The focus lets the field take the characters.
  SetFocus(edit);
  for (const char16_t c : std::u16string_view(u"s3cr")) SendMessageW(edit, WM_CHAR, c, 0);
  // Backspace removes the r.
  SendMessageW(edit, WM_CHAR, VK_BACK, 0);
  WCHAR text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"s3c");
  EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');
}

TEST_F(ControlMessages, MultiLineFieldsWrapAtSpacesUnlessTheyScrollSideways) {
  const std::u16string hint = u"Move the pointer over a setting to read about it here.";
  // 100 wide and 70 high, read-only.
  const HWND wrapping = make(u"Edit", ES_MULTILINE | ES_READONLY, hint.c_str(), {10, 10, 110, 80});
  const auto lines = static_cast<int>(SendMessageW(wrapping, EM_GETLINECOUNT, 0, 0));
  EXPECT_GE(lines, 3);
  // The lines, joined again at the spaces they broke at, are the text; each fits the field.
  std::u16string joined;
  const HDC dc = GetDC(wrapping);
  // The old object is kept so it can be put back before the DC is released.
  const HGDIOBJ font = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));  // a control's font when none is set
  for (int i = 0; i < lines; ++i) {
    // EM_GETLINE reads the buffer's size, 63, from its first word; the line comes back
    // unterminated, so its length is used.
    WCHAR line[64] = {63};
    const auto length = static_cast<int>(SendMessageW(wrapping, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line)));
    SIZE size{};
    GetTextExtentPoint32W(dc, line, length, &size);
    // Each line, in that font, is at most 98 pixels wide.
    EXPECT_LE(size.cx, 98) << i;
    // Each break took one space, so one is put back between lines.
    joined += (i > 0 ? u" " : u"") + std::u16string(line, static_cast<std::size_t>(length));
  }
  SelectObject(dc, font);
  ReleaseDC(wrapping, dc);
  EXPECT_EQ(joined, hint);
  // The last character lies on the last line.
  EXPECT_EQ(SendMessageW(wrapping, EM_LINEFROMCHAR, hint.size() - 1, 0), lines - 1);
  // A field that scrolls sideways keeps one line; a word wider than the field stays whole.
  const HWND scrolling = make(u"Edit", ES_MULTILINE | ES_AUTOHSCROLL, hint.c_str(), {120, 10, 220, 80});
  // One line however long the text.
  EXPECT_EQ(SendMessageW(scrolling, EM_GETLINECOUNT, 0, 0), 1);
  const HWND narrow = make(u"Edit", ES_MULTILINE, u"Supercalifragilistic", {230, 10, 250, 80});
  // 20 pixels is narrower than the word, which still stays on one line.
  EXPECT_EQ(SendMessageW(narrow, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(ControlMessages, ListsSortFindAndKeepPointerWideItemData) {
  const HWND list = make(u"ListBox", LBS_SORT | LBS_NOTIFY);
  // Added out of order; LBS_SORT places them.
  for (const LPCWSTR text : {u"delta", u"Alpha", u"charlie", u"bravo"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // -1 appends; the answer is the new index, 4.
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"echo")), 4);
  // 9 is past the five items.
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"bad")), LB_ERR);
  const std::vector<std::u16string> expected{u"Alpha", u"bravo", u"charlie", u"delta", u"echo"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    WCHAR text[16] = {};
    // LB_GETTEXT answers the length copied.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text)), static_cast<LRESULT>(expected[i].size()));
    EXPECT_EQ(std::u16string(text), expected[i]);
  }
  struct Find {
    UINT message;
    int start;
    std::u16string text;
    LRESULT index;
  };
  // FINDSTRING matches a prefix and ignores case; a start of 2 searches from 3, wraps, and finds
  // "Alpha" at 0; FINDSTRINGEXACT wants the whole text.
  for (const Find& f : std::vector<Find>{{LB_FINDSTRING, -1, u"CH", 2},
                                         {LB_FINDSTRING, 2, u"a", 0},  // starts after 2 and wraps
                                         {LB_FINDSTRINGEXACT, -1, u"ALPHA", 0},
                                         {LB_FINDSTRINGEXACT, -1, u"alp", LB_ERR},
                                         {LB_FINDSTRING, -1, u"zulu", LB_ERR}}) {
    EXPECT_EQ(SendMessageW(list, f.message, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(f.text.c_str())), f.index)
        << static_cast<int>(f.start);
  }
  // A value above 32 bits shows that the item keeps a pointer-wide value.
  const ULONG_PTR wide = 0x123456789ABCDEF0ull;
  EXPECT_EQ(SendMessageW(list, LB_SETITEMDATA, 3, static_cast<LPARAM>(wide)), TRUE);
  EXPECT_EQ(static_cast<ULONG_PTR>(SendMessageW(list, LB_GETITEMDATA, 3, 0)), wide);
  // Index 5 is past the five items.
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 5, 0), LB_ERR);
  // Removing items moves the selection with them.
  SendMessageW(list, LB_SETCURSEL, 3, 0);
  // The answer is the count left, 4; the selected item at 3 moves to 2.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 4);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 2, 0), 3);
  // Deleting the selected item leaves nothing selected.
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  // None of these messages notified, though the list has LBS_NOTIFY.
  EXPECT_TRUE(commands_.empty());
}

TEST_F(ControlMessages, ListItemRectanglesFollowTheTopIndexAndColumns) {
  const HWND list = make(u"ListBox", LBS_NOINTEGRALHEIGHT, u"", {10, 10, 110, 62});  // 52 high: 4 rows of 13
  for (int k = 0; k < 10; ++k) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
  RECT r{};
  // Item 2 spans rows 26 to 39, two rows of 13 down, across the full 100 width.
  EXPECT_EQ(SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)), 1);
  EXPECT_EQ(r.top, 26);
  EXPECT_EQ(r.bottom, 39);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 3, 0), LB_OKAY);
  // With item 3 at the top, item 2 is one row above: top -13, answered 0 as not shown.
  EXPECT_EQ(SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)), 0);  // above the top: not shown
  EXPECT_EQ(r.top, -13);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMRECT, 10, reinterpret_cast<LPARAM>(&r)), LB_ERR);
  // y 30 is row 2 from the top index 3, so item 5.
  EXPECT_EQ(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 30)), 5);

  const HWND columns = make(u"ListBox", LBS_MULTICOLUMN, u"", {150, 10, 250, 62});
  // Columns 30 wide; 52 pixels high hold 4 rows each.
  SendMessageW(columns, LB_SETCOLUMNWIDTH, 30, 0);
  for (int k = 0; k < 10; ++k) SendMessageW(columns, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
  // Item 5 is in column 1, row 1: left 30, top 13.
  SendMessageW(columns, LB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 13);
  EXPECT_EQ(r.right, 60);
}

TEST_F(ControlMessages, VariableItemsAreMeasuredOneByOneWithTheirData) {
  std::vector<std::pair<UINT, ULONG_PTR>> measured;
  const HWND host = create(WS_POPUP | WS_VISIBLE, {0, 0, 200, 200}, nullptr, 0,
                           [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
                             if (msg != WM_MEASUREITEM) return std::nullopt;
                             auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
                             measured.emplace_back(mis->itemID, mis->itemData);
                             mis->itemHeight = static_cast<UINT>(mis->itemData);  // each item says its height
                             return TRUE;
                           });
  const HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE, 0, 0, 100, 100, host,
                                    nullptr, nullptr, nullptr);
  // Without LBS_HASSTRINGS the lParam is kept as the item's data, here its height.
  for (const LPARAM height : {10, 20, 30}) SendMessageW(list, LB_ADDSTRING, 0, height);
  // Each item is measured as it is added, with its data.
  EXPECT_EQ(measured, (std::vector<std::pair<UINT, ULONG_PTR>>{{0, 10}, {1, 20}, {2, 30}}));
  RECT r{};
  SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
  // Item 2 starts below 10 and 20, at 30, and is 30 high.
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.bottom, 60);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 1, 0), 20);
  // Without strings an item's "text" is its data.
  ULONG_PTR data = 0;
  EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&data)), static_cast<LRESULT>(sizeof data));
  EXPECT_EQ(data, 20u);
}

TEST_F(ControlMessages, OwnerDrawnItemsAreToldDeletedOneByOne) {
  // from_control records whether hwndItem names one of the two owner-drawn controls.
  struct Deleted {
    UINT type;
    UINT id;
    UINT item;
    ULONG_PTR data;
    bool from_control;
    bool operator==(const Deleted&) const = default;
  };
  std::vector<Deleted> deleted;
  HWND list = nullptr;
  HWND combo = nullptr;
  const HWND host = create(WS_POPUP | WS_VISIBLE, {0, 0, 300, 200}, nullptr, 0,
                           [&](HWND, UINT msg, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
                             if (msg != WM_DELETEITEM) return std::nullopt;
                             const auto* dis = reinterpret_cast<const DELETEITEMSTRUCT*>(lparam);
                             // WM_DELETEITEM carries the control id in wParam as well.
                             EXPECT_EQ(wparam, dis->CtlID);
                             deleted.push_back({dis->CtlType, dis->CtlID, dis->itemID, dis->itemData,
                                                dis->hwndItem == list || dis->hwndItem == combo});
                             return TRUE;
                           });
  list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 0, 0, 100, 100, host,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
  combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 120, 0, 100,
                          100, host, reinterpret_cast<HMENU>(static_cast<INT_PTR>(8)), nullptr, nullptr);
  const HWND plain = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE, 0, 110, 100, 50, host, nullptr, nullptr, nullptr);
  // The list gets 11 to 13, the combo box 21 to 23.
  for (const LPARAM data : {11, 12, 13}) {
    SendMessageW(list, LB_ADDSTRING, 0, data);
    SendMessageW(combo, CB_ADDSTRING, 0, data + 10);
  }
  SendMessageW(plain, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"text"));

  // Answers the count left, 2; the list reports index 1 with data 12.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 1, 0), 2);
  // The combo box reports index 0 with data 21.
  EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{ODT_LISTBOX, 7, 1, 12, true}, {ODT_COMBOBOX, 8, 0, 21, true}}));
  deleted.clear();
  // Reset tells the remaining {11, 13} from the last index to the first.
  EXPECT_EQ(SendMessageW(list, LB_RESETCONTENT, 0, 0), LB_OKAY);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{ODT_LISTBOX, 7, 1, 13, true}, {ODT_LISTBOX, 7, 0, 11, true}}));
  deleted.clear();
  // Destroying the window deletes what is left; a list that is not owner-drawn tells nothing.
  SendMessageW(list, LB_ADDSTRING, 0, 14);
  // Left now: the combo box holds 22 and 23, the list 14.
  DestroyWindow(host);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{ODT_COMBOBOX, 8, 1, 23, true}, {ODT_COMBOBOX, 8, 0, 22, true},
                                           {ODT_LISTBOX, 7, 0, 14, true}}));
}

TEST_F(ControlMessages, MultipleAndExtendedSelection) {
  const HWND multiple = make(u"ListBox", LBS_MULTIPLESEL);
  const HWND extended = make(u"ListBox", LBS_EXTENDEDSEL, u"", {150, 10, 250, 110});
  for (const HWND list : {multiple, extended}) {
    for (int k = 0; k < 6; ++k) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), LB_ERR);  // not for lists of several
  }
  // Rows are 13 high; each click lands 5 pixels into its row.
  const auto click = [](HWND list, int row, WPARAM keys) {
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(5, row * 13 + 5));
    SendMessageW(list, WM_LBUTTONUP, keys, MAKELPARAM(5, row * 13 + 5));
  };
  const auto selected = [](HWND list) {
    INT items[8] = {};
    const LRESULT n = SendMessageW(list, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(items));
    // LB_GETSELITEMS answers a count or LB_ERR; the max keeps a negative answer from sizing the
    // vector.
    return std::vector<INT>(items, items + std::max<LRESULT>(0, n));
  };
  click(multiple, 1, 0);
  click(multiple, 3, 0);
  click(multiple, 1, 0);  // a second click clears it
  EXPECT_EQ(selected(multiple), (std::vector<INT>{3}));
  click(extended, 1, 0);
  // Shift extends from the anchor at 1 to 4.
  click(extended, 4, MK_SHIFT);
  EXPECT_EQ(selected(extended), (std::vector<INT>{1, 2, 3, 4}));
  // Control adds 0 and keeps the rest.
  click(extended, 0, MK_CONTROL);
  EXPECT_EQ(selected(extended), (std::vector<INT>{0, 1, 2, 3, 4}));
  // A plain click replaces the whole selection.
  click(extended, 5, 0);
  EXPECT_EQ(selected(extended), (std::vector<INT>{5}));
  EXPECT_EQ(SendMessageW(extended, LB_GETSELCOUNT, 0, 0), 1);
  // An index of -1 selects every item.
  SendMessageW(extended, LB_SETSEL, TRUE, -1);
  EXPECT_EQ(SendMessageW(extended, LB_GETSELCOUNT, 0, 0), 6);
}

TEST_F(ControlMessages, ComboEditFieldsFollowTheSelectionQuietly) {
  const HWND dropdown = make(u"ComboBox", CBS_DROPDOWN, u"", {10, 10, 110, 110});
  const HWND simple = make(u"ComboBox", CBS_SIMPLE, u"", {150, 10, 250, 110});
  for (const HWND combo : {dropdown, simple}) {
    for (const LPCWSTR text : {u"red", u"green", u"blue"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(dropdown, &info));
  // The edit field is a window of its own, not the combo box.
  ASSERT_NE(info.hwndItem, dropdown);  // the edit field
  commands_.clear();
  // The field takes "green" quietly.
  EXPECT_EQ(SendMessageW(dropdown, CB_SETCURSEL, 1, 0), 1);
  WCHAR text[16] = {};
  GetWindowTextW(dropdown, text, 16);
  EXPECT_EQ(std::u16string(text), u"green");
  EXPECT_TRUE(commands_.empty());
  // What the user types is an edit of the combo box, not a choice.
  SetFocus(info.hwndItem);
  SendMessageW(info.hwndItem, WM_CHAR, u'!', 0);
  // SetFocus gives CBN_SETFOCUS; the character gives an edit update and change, and the selection
  // stays 1.
  EXPECT_EQ(commands_, (std::vector<WORD>{CBN_SETFOCUS, CBN_EDITUPDATE, CBN_EDITCHANGE}));
  EXPECT_EQ(SendMessageW(dropdown, CB_GETCURSEL, 0, 0), 1);

  // The list of a simple combo box is clicked directly: one CBN_SELCHANGE, the field follows.
  ASSERT_TRUE(GetComboBoxInfo(simple, &info));
  EXPECT_TRUE(IsWindowVisible(info.hwndList));
  RECT item{};
  // Item 2's rectangle in the list's own coordinates.
  SendMessageW(info.hwndList, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item));
  commands_.clear();
  SendMessageW(info.hwndList, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(item.left + 3, item.top + 3));
  SendMessageW(info.hwndList, WM_LBUTTONUP, 0, MAKELPARAM(item.left + 3, item.top + 3));
  EXPECT_EQ(std::count(commands_.begin(), commands_.end(), CBN_SELCHANGE), 1);
  // The field follows the choice without CBN_EDITCHANGE.
  EXPECT_EQ(std::count(commands_.begin(), commands_.end(), CBN_EDITCHANGE), 0);
  GetWindowTextW(simple, text, 16);
  EXPECT_EQ(std::u16string(text), u"blue");
}

TEST_F(ControlMessages, ReadOnlyAndDisabledFieldsAskForTheStaticColour) {
  std::vector<std::pair<UINT, HWND>> asked;
  const HWND host = create(WS_POPUP | WS_VISIBLE, {0, 0, 300, 100}, nullptr, 0,
                           [&](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
                             // lParam is the control asking.
                             if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) asked.emplace_back(msg, reinterpret_cast<HWND>(lparam));
                             return std::nullopt;
                           });
  const auto field = [&](DWORD style, int x) {
    return CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | style, x, 10, 60, 20, host, nullptr, nullptr, nullptr);
  };
  const HWND normal = field(0, 10);
  const HWND read_only = field(ES_READONLY | ES_RIGHT, 80);
  const HWND disabled = field(WS_DISABLED, 150);
  // Pumping lets the fields paint, which is when they ask for colours.
  pump_messages();
  for (const auto& [hwnd, message] : std::vector<std::pair<HWND, UINT>>{
           {normal, WM_CTLCOLOREDIT}, {read_only, WM_CTLCOLORSTATIC}, {disabled, WM_CTLCOLORSTATIC}}) {
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::pair<UINT, HWND>{message, hwnd}), asked.end()) << message;
  }
  // Nothing typed reaches a read-only field.
  SendMessageW(read_only, WM_CHAR, u'x', 0);
  EXPECT_EQ(GetWindowTextLengthW(read_only), 0);
}

TEST_F(ControlMessages, ScrollRangesClampThePosition) {
  const HWND bar = make(u"ScrollBar", SBS_VERT, u"", {10, 10, 26, 110});
  EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(SetScrollRange(bar, SB_CTL, 10, 20, TRUE));
  // A new range clamps the position to its low end, 10.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
  // Answers the old position, 10; 50 is clamped to 20.
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 50, TRUE), 10);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 20);
  // Fields: size, mask, min, max, page, position, track position; only page and position apply, so
  // the range stays 10 to 20.
  SCROLLINFO info{sizeof info, SIF_PAGE | SIF_POS, 0, 0, 5, 20, 0};
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 16);  // the last page starts at 20 - 5 + 1
  int low = 0;
  int high = 0;
  SendMessageW(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 10);
  EXPECT_EQ(high, 20);
  // A window's own bar is state only; SB_CTL on something else fails.
  EXPECT_TRUE(SetScrollRange(parent_, SB_VERT, 0, 0, FALSE));
  // Range 0 to 0 clamps 7 to 0; the answer is the old position, 0.
  EXPECT_EQ(SetScrollPos(parent_, SB_VERT, 7, FALSE), 0);
  EXPECT_EQ(GetScrollPos(parent_, SB_VERT), 0);
  // parent_ is not a scroll-bar control, so SB_CTL fails and answers 0.
  EXPECT_EQ(SetScrollPos(parent_, SB_CTL, 7, FALSE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ControlMessages, ThumbDragTracksThenSetsThePosition) {
  std::vector<std::pair<WORD, WORD>> seen;
  const HWND host = create(WS_POPUP | WS_VISIBLE, {0, 0, 100, 200}, nullptr, 0,
                           [&](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                             if (msg == WM_VSCROLL) seen.emplace_back(LOWORD(wparam), HIWORD(wparam));
                             return std::nullopt;
                           });
  // 16 wide and 116 long: arrows of 16, a thumb of 16 on a track of 84.
  const HWND bar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 16, 116, host, nullptr,
                                   nullptr, nullptr);
  // Range 0 to 10.
  SetScrollRange(bar, SB_CTL, 0, 10, FALSE);
  // y 20 lies 4 pixels below the top arrow's 16, on the thumb.
  SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 20));     // on the thumb at the top
  // 68 is the track's 84 less the thumb's 16, the full travel, so the position is 10.
  SendMessageW(bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 20 + 68));  // to the end of the track
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 20 + 68));
  EXPECT_EQ(seen, (std::vector<std::pair<WORD, WORD>>{{SB_THUMBTRACK, 10}, {SB_THUMBPOSITION, 10}, {SB_ENDSCROLL, 0}}));
  // The parent never sets the position, so the bar stays at 0.
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
}

}  // namespace
