// Property sheets: the order of page events (references, lazy creation, leave and apply in index
// order, closing before releasing), refusals, Apply driven by PSM_CHANGED, Help, WinHelp's
// journal, and the scripted user's sheet actions.
#include "platform/user_test_support.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>

#include <string>
#include <vector>

namespace {

using namespace user_test;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

constexpr WORD kPageButton = 100;
constexpr WORD kPageField = 101;

// A page template in memory: a field and a button.
std::vector<BYTE> page_template() {
  std::vector<BYTE> out;
  const auto word = [&out](WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
  };
  const auto dword = [&](DWORD v) {
    word(static_cast<WORD>(v));
    word(static_cast<WORD>(v >> 16));
  };
  const auto text = [&](std::u16string_view s) {
    for (const char16_t c : s) word(c);
    word(0);
  };
  dword(WS_CHILD | DS_SETFONT | DS_CONTROL);
  dword(0);
  word(2);
  for (const WORD v : {0, 0, 200, 120}) word(v);
  word(0);
  word(0);
  text(u"");
  word(8);
  text(u"MS Shell Dlg");
  const struct {
    WORD atom;
    WORD id;
    short x, y, cx, cy;
  } items[] = {{0x81, kPageField, 10, 10, 80, 12}, {0x80, kPageButton, 10, 30, 60, 14}};
  for (const auto& item : items) {
    while (out.size() % 4 != 0) out.push_back(0);
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    dword(0);
    for (const short v : {item.x, item.y, item.cx, item.cy}) word(static_cast<WORD>(v));
    word(item.id);
    word(0xFFFF);
    word(item.atom);
    text(u"x");
    word(0);
  }
  return out;
}

// What every fake page records, and how it answers.
struct FakePages {
  std::vector<std::string> log;
  int refuse_leave = -1;  // the page that keeps the user (PSN_KILLACTIVE TRUE)
  int refuse_apply = -1;  // the page that answers PSN_APPLY with apply_answer
  LRESULT apply_answer = PSNRET_INVALID;
  UINT refuse_create = 0xFFFF;  // the page whose callback refuses PSPCB_CREATE
};
FakePages* fakes = nullptr;

INT_PTR CALLBACK fake_page_proc(HWND page, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(lparam);
    SetWindowLongPtrW(page, DWLP_USER, record->lParam);
    fakes->log.push_back("init " + std::to_string(record->lParam));
    return TRUE;
  }
  const std::string index = std::to_string(GetWindowLongPtrW(page, DWLP_USER));
  if (message == WM_DESTROY) fakes->log.push_back("destroy " + index);
  if (message == WM_COMMAND && LOWORD(wparam) == kPageButton) {
    SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    return TRUE;
  }
  if (message != WM_NOTIFY) return FALSE;
  const auto* note = reinterpret_cast<const PSHNOTIFY*>(lparam);
  const int me = static_cast<int>(GetWindowLongPtrW(page, DWLP_USER));
  switch (note->hdr.code) {
    case PSN_SETACTIVE:
      fakes->log.push_back("setactive " + index);
      return TRUE;
    case PSN_KILLACTIVE:
      fakes->log.push_back("kill " + index);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, me == fakes->refuse_leave ? TRUE : FALSE);
      return TRUE;
    case PSN_APPLY:
      fakes->log.push_back((note->lParam ? "ok " : "apply ") + index);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, me == fakes->refuse_apply ? fakes->apply_answer : PSNRET_NOERROR);
      return TRUE;
    case PSN_RESET:
      fakes->log.push_back("reset " + index);
      return TRUE;
    case PSN_HELP:
      fakes->log.push_back("help " + index);
      WinHelpW(page, u"C:\\help\\fake.hlp", HELP_CONTEXT, 500 + static_cast<ULONG_PTR>(me));
      return TRUE;
    default:
      return FALSE;
  }
}

UINT CALLBACK fake_page_callback(HWND, UINT message, LPPROPSHEETPAGEW record) {
  static const char* const names[] = {"addref ", "release ", "create "};
  fakes->log.push_back(names[message] + std::to_string(record->lParam));
  return message == PSPCB_CREATE && record->lParam == static_cast<LPARAM>(fakes->refuse_create) ? 0 : 1;
}

class PropertySheets : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    fakes = &pages_;
    template_ = page_template();
  }
  void TearDown() override {
    UserTest::TearDown();
    fakes = nullptr;
  }
  INT_PTR run(DWORD flags = PSH_HASHELP, UINT start = 1) {
    std::vector<PROPSHEETPAGEW> records(3);
    for (std::size_t index = 0; index < records.size(); ++index) {
      PROPSHEETPAGEW& r = records[index];
      r.dwSize = 48;
      r.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE | PSP_HASHELP | PSP_USECALLBACK;
      r.pResource = template_.data();
      r.pszTitle = titles_[index];
      r.pfnDlgProc = fake_page_proc;
      r.lParam = static_cast<LPARAM>(index);
      r.pfnCallback = fake_page_callback;
    }
    PROPSHEETHEADERW header{};
    header.dwSize = 52;
    header.dwFlags = PSH_PROPSHEETPAGE | flags;
    header.pszCaption = u"Fake";
    header.nPages = 3;
    header.nStartPage = start;
    header.ppsp = records.data();
    return PropertySheetW(&header);
  }
  FakePages pages_;
  std::vector<BYTE> template_;
  const WCHAR* titles_[3] = {u"First", u"Second", u"Third"};
};

TEST_F(PropertySheets, PagesAreMadeLazilyAppliedInIndexOrderAndReleasedAfterTheirWindowsAreGone) {
  ScriptedUser user;
  std::vector<std::u16string> tabs;
  user.then(Expect::dialog(u"Fake"), [&](Scene& s) {
        tabs = s.tabs();
        s.tab(u"First");
      })
      .then(Expect::dialog(u"Fake"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(tabs, (std::vector<std::u16string>{u"First", u"Second", u"Third"}));
  EXPECT_EQ(pages_.log, (std::vector<std::string>{"addref 0", "addref 1", "addref 2",  // handles made
                                                  "create 1", "init 1", "setactive 1",  // the start page only
                                                  "kill 1", "create 0", "init 0", "setactive 0",  // the tab
                                                  "kill 0", "ok 0", "ok 1",  // OK: index order, created pages
                                                  "destroy 0", "destroy 1",  // windows first
                                                  "release 0", "release 1", "release 2"}));  // then every handle
}

TEST_F(PropertySheets, TheCurrentPagesTabIsDrawnPressedInWhereverTheFocusIs) {
  // The top-left dot of each tab: the shadow of a pressed-in face, the highlight of a raised one.
  const auto corners = [](Scene& s) {
    std::vector<std::uint32_t> dots;
    RECT frame{};
    GetWindowRect(s.window(), &frame);
    for (int index = 0; index < 3; ++index) {
      RECT tab{};
      GetWindowRect(GetDlgItem(s.window(), IDC_PSTAB_FIRST + index), &tab);
      winplat::testing::repaint_all(s.window());
      dots.push_back(pixel(s.window(), tab.left - frame.left, tab.top - frame.top));
    }
    return dots;
  };
  const auto rgb = [](int colour) {
    const COLORREF c = GetSysColor(colour);
    return static_cast<std::uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  };
  std::vector<std::uint32_t> at_start, after_click;
  ScriptedUser user;
  user.then(Expect::dialog(u"Fake"), [&](Scene& s) {
        SetFocus(GetDlgItem(s.window(), IDOK));
        at_start = corners(s);
        s.tab(u"Third");
      })
      .then(Expect::dialog(u"Fake"), [&](Scene& s) {
        SetFocus(GetDlgItem(s.window(), IDOK));
        after_click = corners(s);
        s.cancel();
      });
  EXPECT_EQ(run(), 0);
  const std::uint32_t in = rgb(COLOR_BTNSHADOW);
  const std::uint32_t out = rgb(COLOR_BTNHIGHLIGHT);
  EXPECT_EQ(at_start, (std::vector<std::uint32_t>{out, in, out}));
  EXPECT_EQ(after_click, (std::vector<std::uint32_t>{out, out, in}));
}

TEST_F(PropertySheets, RefusalsKeepTheUserWhereThePageSays) {
  pages_.refuse_leave = 1;
  ScriptedUser user;
  user.then(Expect::dialog(u"Fake"), [](Scene& s) { s.tab(u"Third"); })
      .then(Expect::dialog(u"Fake"), [&](Scene& s) {
        // The page kept the user: still on the second page.
        EXPECT_EQ(GetWindowLongPtrW(s.page().window(), DWLP_USER), 1);
        pages_.refuse_leave = -1;
        pages_.refuse_apply = 1;
        s.tab(u"Third");
      })
      .then(Expect::dialog(u"Fake"), [](Scene& s) { s.ok(); })
      .then(Expect::dialog(u"Fake"), [&](Scene& s) {
        // PSNRET_INVALID on the second page brings it back to the front; the sheet stays open.
        EXPECT_EQ(GetWindowLongPtrW(s.page().window(), DWLP_USER), 1);
        s.cancel();
      });
  EXPECT_EQ(run(), 0);
  const std::vector<std::string> tail(pages_.log.end() - 7, pages_.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"reset 1", "reset 2", "destroy 1", "destroy 2", "release 0", "release 1",
                                            "release 2"}));
}

TEST_F(PropertySheets, ApplyIsEnabledByPsmChangedAndAppliesWithoutClosing) {
  std::vector<bool> apply_enabled;
  ScriptedUser user;
  user.then(Expect::dialog(u"Fake"), [&](Scene& s) {
        apply_enabled.push_back(s.enabled(IDC_PSAPPLYNOW));
        s.page().click(kPageButton);
      })
      .then(Expect::dialog(u"Fake"), [&](Scene& s) {
        apply_enabled.push_back(s.enabled(IDC_PSAPPLYNOW));
        pages_.log.clear();
        s.apply();
      })
      .then(Expect::dialog(u"Fake"), [&](Scene& s) {
        apply_enabled.push_back(s.enabled(IDC_PSAPPLYNOW));
        EXPECT_EQ(pages_.log, (std::vector<std::string>{"kill 1", "apply 1"}));
        s.cancel();
      });
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(apply_enabled, (std::vector<bool>{false, true, false}));
}

TEST_F(PropertySheets, HelpGoesToTheCurrentPageAndIntoWinHelpsJournal) {
  winplat::testing::clear_winhelp_journal();
  ScriptedUser user;
  user.then(Expect::sheet(u"Fake"), [](Scene& s) { s.help(); })
      .then(Expect::sheet(u"Fake"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(run(), 0);
  const auto journal = winplat::testing::winhelp_journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].file, u"C:\\help\\fake.hlp");
  EXPECT_EQ(journal[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(journal[0].data, 501u);
}

TEST_F(PropertySheets, AHiddenApplyCannotBePressedAndARefusedStartPageOpensTheNext) {
  pages_.refuse_create = 1;
  bool failed = false;
  ScriptedUser user([&](const std::string&) { failed = true; });
  HWND shown = nullptr;
  user.then(Expect::dialog(u"Fake Properties"), [&](Scene& s) {
    shown = s.page().window();
    EXPECT_FALSE(s.visible(IDC_PSAPPLYNOW));
    s.apply();
  });
  run(PSH_NOAPPLYNOW | PSH_PROPTITLE);
  EXPECT_TRUE(failed);
  EXPECT_NE(shown, nullptr);
  EXPECT_EQ(pages_.log[3], "create 1");
  EXPECT_EQ(pages_.log[4], "create 0");
}

TEST(WinHelp, KeepsTheIdTableOfContextHelp) {
  winplat::testing::clear_winhelp_journal();
  static const DWORD ids[] = {101, 1062, 102, 1010, 0, 0};
  EXPECT_TRUE(WinHelpW(nullptr, u"a.hlp", HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(ids)));
  SetLastError(0);
  EXPECT_FALSE(WinHelpW(nullptr, nullptr, HELP_CONTEXT, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const auto journal = winplat::testing::winhelp_journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].ids, (std::vector<std::pair<DWORD, DWORD>>{{101, 1062}, {102, 1010}}));
}

}  // namespace
