// Property sheets: the order of page events (references, lazy creation, leave and apply in index
// order, closing before releasing), refusals, Apply driven by PSM_CHANGED, Help, WinHelp's
// journal, and the scripted user's sheet actions.
#include "platform/user_test_support.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace user_test;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

constexpr WORD kPageButton = 100;
constexpr WORD kPageField = 101;

struct PageItem {
  WORD atom;  // 0x80 Button, 0x81 Edit, 0x82 Static
  WORD id;
  DWORD style;  // besides WS_CHILD
  std::u16string_view text;
};

// A page template in memory; by default a field and a button.
std::vector<BYTE> page_template(const std::vector<PageItem>& items = {{0x81, kPageField, WS_VISIBLE | WS_TABSTOP, u"x"},
                                                                     {0x80, kPageButton, WS_VISIBLE | WS_TABSTOP, u"x"}}) {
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
  word(static_cast<WORD>(items.size()));
  for (const WORD v : {0, 0, 200, 120}) word(v);
  word(0);
  word(0);
  text(u"");
  word(8);
  text(u"MS Shell Dlg");
  short y = 4;
  for (const PageItem& item : items) {
    while (out.size() % 4 != 0) out.push_back(0);
    dword(WS_CHILD | item.style);
    dword(0);
    for (const short v : {short{10}, y, short{80}, short{12}}) word(static_cast<WORD>(v));
    y = static_cast<short>(y + 13);
    word(item.id);
    word(0xFFFF);
    word(item.atom);
    text(item.text);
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

// ---- The keyboard -----------------------------------------------------------------------------

constexpr WORD kLabel = 120;
constexpr WORD kHiddenField = 121;
constexpr WORD kOff = 122;
constexpr WORD kUp = 130, kMiddle = 131, kGone = 132, kDown = 133;
constexpr WORD kBoth = 140;
constexpr int kTab0 = IDC_PSTAB_FIRST;

// A page as a person meets it: a labelled field, a button, stops that are hidden or disabled, a
// group of radio buttons with a disabled one, and a check box.
std::vector<PageItem> keyboard_page() {
  return {{0x82, kLabel, WS_VISIBLE | WS_GROUP, u"&Name:"},
          {0x81, kPageField, WS_VISIBLE | WS_TABSTOP | WS_BORDER, u""},
          {0x80, kPageButton, WS_VISIBLE | WS_TABSTOP | WS_GROUP, u"&Press"},
          {0x81, kHiddenField, WS_TABSTOP, u""},
          {0x80, kOff, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, u"Off"},
          {0x80, kUp, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, u"&Up"},
          {0x80, kMiddle, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, u"Middle"},
          {0x80, kGone, WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_AUTORADIOBUTTON, u"Gone"},
          {0x80, kDown, WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, u"Down"},
          {0x80, kBoth, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, u"&Both"}};
}

struct Press {
  std::vector<WPARAM> held;  // VK_SHIFT, VK_CONTROL, VK_MENU, pressed before the key and let go after
  WPARAM key;
};

// Where the person is after each key: the focused control's id, the current page and the checked
// radio button of that page (0: none).
struct Seen {
  int focus;
  LONG_PTR page;
  int checked;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{focus " << seen.focus << ", page " << seen.page << ", checked " << seen.checked << "}";
}

class SheetKeys : public PropertySheets {
 protected:
  void SetUp() override {
    PropertySheets::SetUp();
    template_ = page_template(keyboard_page());
  }
  // Opens the sheet on its second page, lets `first` act, then gives one key a step; what is seen
  // before the first key and after each.
  std::vector<Seen> press_all(const std::vector<Press>& presses, const std::function<void(Scene&)>& first = nullptr) {
    std::vector<Seen> seen;
    const auto look = [this, &seen](Scene& s) {
      const HWND page = s.page().window();
      int checked = 0;
      for (const int id : {kUp, kMiddle, kGone, kDown}) {
        if (IsDlgButtonChecked(page, id) == BST_CHECKED) checked = id;
      }
      seen.push_back({GetDlgCtrlID(GetFocus()), GetWindowLongPtrW(page, DWLP_USER), checked});
      box_.push_back(IsDlgButtonChecked(page, kBoth) == BST_CHECKED);
    };
    const auto press = [](const Press& p) {
      for (const WPARAM held : p.held) winplat::testing::queue_key(WM_KEYDOWN, held);
      winplat::testing::queue_key(WM_KEYDOWN, p.key);
      winplat::testing::queue_key(WM_KEYUP, p.key);
      for (const WPARAM held : p.held) winplat::testing::queue_key(WM_KEYUP, held);
    };
    ScriptedUser user;
    user.then(Expect::sheet(u"Fake"), [&](Scene& s) {
      if (first) first(s);
      look(s);
      press(presses.front());
    });
    for (std::size_t k = 1; k < presses.size(); ++k) {
      user.then(Expect::sheet(u"Fake"), [&, k](Scene& s) {
        look(s);
        press(presses[k]);
      });
    }
    user.then(Expect::sheet(u"Fake"), [&](Scene& s) {
      look(s);
      s.cancel();
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(user.steps_left(), 0u);
    return seen;
  }
  std::vector<bool> box_;  // whether the check box was checked, as seen
};

const Press kTab{{}, VK_TAB};
const Press kBackTab{{VK_SHIFT}, VK_TAB};

TEST_F(SheetKeys, TabWalksTheShownPagesStopsBetweenTheTabsAndTheButtons) {
  // The sheet opens with the focus on the current page's tab. Tab enters the page and skips what is
  // hidden or disabled, enters the radio group at its checked button and leaves it at once, goes on
  // to the sheet's buttons (Apply is disabled) and back to the tab; Shift+Tab walks back.
  const auto seen = press_all({kTab, kTab, kTab, kTab, kTab, kTab, kTab, kTab, kTab, kBackTab, kBackTab, kBackTab},
                              [](Scene& s) { CheckDlgButton(s.page().window(), kMiddle, BST_CHECKED); });
  std::vector<int> focus;
  for (const Seen& one : seen) {
    EXPECT_EQ(one.page, 1);
    focus.push_back(one.focus);
  }
  EXPECT_EQ(focus, (std::vector<int>{kTab0 + 1, kPageField, kPageButton, kMiddle, kBoth, IDOK, IDCANCEL, IDHELP, kTab0 + 1,
                                     kPageField, kTab0 + 1, IDHELP, IDCANCEL}));
}

TEST_F(SheetKeys, ArrowsMoveWithinTheGroupAndChooseItsRadioButtons) {
  const Press down{{}, VK_DOWN};
  const Press up{{}, VK_UP};
  const auto seen = press_all({kTab, kTab, kTab, down, down, down, up, {{}, VK_RIGHT}, kTab},
                              [](Scene& s) { CheckDlgButton(s.page().window(), kUp, BST_CHECKED); });
  EXPECT_EQ(seen, (std::vector<Seen>{{kTab0 + 1, 1, kUp},
                                     {kPageField, 1, kUp},
                                     {kPageButton, 1, kUp},
                                     {kUp, 1, kUp},       // Tab enters the group at its checked button
                                     {kMiddle, 1, kMiddle},  // Down chooses the next
                                     {kDown, 1, kDown},   // over the disabled one
                                     {kUp, 1, kUp},       // and wraps within the group
                                     {kDown, 1, kDown},   // Up wraps back
                                     {kUp, 1, kUp},
                                     {kBoth, 1, kUp}}));  // Tab leaves the group
}

TEST_F(SheetKeys, ControlTabAndControlPageKeysChangeThePageAndTheFocusFollows) {
  const Press next{{VK_CONTROL}, VK_TAB};
  const Press previous{{VK_CONTROL, VK_SHIFT}, VK_TAB};
  const auto seen = press_all({next, kTab, next, previous, {{VK_CONTROL}, VK_PRIOR}, {{VK_CONTROL}, VK_NEXT}, kBackTab,
                               {{}, VK_LEFT}, {{}, VK_RIGHT}, {{}, VK_RIGHT}});
  EXPECT_EQ(seen, (std::vector<Seen>{{kTab0 + 1, 1, 0},
                                     {kTab0 + 2, 2, 0},  // on the tabs, the focus goes to the new page's tab
                                     {kPageField, 2, 0},
                                     {kPageField, 0, 0},  // on a page, to the new page's first stop (wrapping)
                                     {kPageField, 2, 0},
                                     {kPageField, 1, 0},
                                     {kPageField, 2, 0},
                                     {kTab0 + 2, 2, 0},
                                     {kTab0 + 1, 1, 0},  // the arrows on the tabs change the page too
                                     {kTab0 + 2, 2, 0},
                                     {kTab0 + 0, 0, 0}}));
}

TEST_F(SheetKeys, AltAndAMnemonicReachThePagesControlsAndTheSheetsButtons) {
  const auto seen = press_all({{{VK_MENU}, 'N'}, {{VK_MENU}, 'U'}, {{VK_MENU}, 'B'}, {{VK_MENU}, 'P'}, {{VK_MENU}, 'A'}},
                              [this](Scene&) { pages_.log.clear(); });
  std::vector<int> focus;
  for (const Seen& one : seen) focus.push_back(one.focus);
  // The label hands the focus to its field; the radio button and the check box take the focus and
  // are clicked; a push button is pressed where the focus is (here it tells the sheet of a change,
  // which enables Apply), and the sheet's Apply is pressed the same way.
  EXPECT_EQ(focus, (std::vector<int>{kTab0 + 1, kPageField, kUp, kBoth, kBoth, kBoth}));
  EXPECT_EQ(seen.back().checked, kUp);
  EXPECT_EQ(box_, (std::vector<bool>{false, false, false, true, true, true}));
  ASSERT_GE(pages_.log.size(), 2u);
  EXPECT_EQ(pages_.log[0], "kill 1");
  EXPECT_EQ(pages_.log[1], "apply 1");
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
