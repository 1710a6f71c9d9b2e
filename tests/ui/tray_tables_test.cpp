// The copier models' tray paper tables and option rows: the column of each tray by model, the
// tray combos' rows and selections, the small finisher's effect on the long sheet, each sheet's
// own copy of the table, the option lists, and the tray combos and option picture drawn on the
// option configuration page of the shipped dialog control library (saved as PNG).
#include "copier_fixture.h"

#include "ui/copier/bidi_query.h"
#include "ui/copier/tray_tables.h"
#include "ui/pages/tray_controls.h"

#include "rules/paper_rules.h"

#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using copier_test::CopierMachine;

std::vector<int> accepted_codes(SheetContext* sheet, int tray) {
  const TrayPaperRow* rows = nullptr;
  const BYTE* allowed = nullptr;
  const int count = GetTrayPaperTable(sheet, tray, &rows, &allowed);
  std::vector<int> codes;
  for (int row = 0; row < count; ++row) {
    if (allowed[row]) codes.push_back(rows[row].tpCode);
  }
  return codes;
}

TEST(TrayTablesTest, EachTrayTakesTheColumnOfItsModel) {
  const std::vector<int> t1 = {2, 8, 3, 4, 9, 10, 5, 13, 16, 14, 15};
  const std::vector<int> t2 = {1, 2, 8, 3, 4, 9, 10, 5, 6, 11, 7, 17, 13, 16, 14, 15};
  const std::vector<int> t3 = {2, 8, 3, 4, 9, 10, 5, 19, 13, 16, 14, 15, 22};
  const std::vector<int> t4 = {1, 2, 8, 3, 4, 9, 10, 5, 6, 11, 7, 17, 19, 20, 21, 13, 16, 14, 15, 22, 23, 18};
  // The finishing copier's base tray: A4 and B5 both ways, A5, Letter both ways, Statement.
  const std::vector<int> t5 = {3, 4, 9, 10, 6, 14, 15, 23};
  const std::vector<int> t6 = {2, 8, 3, 4, 9, 10, 6, 19, 20, 21, 13, 16, 14, 15, 23};
  const std::vector<int> t7 = {4, 15};
  const std::vector<int> t8 = {24, 1, 2, 8, 3, 4, 9, 10, 5, 6, 11, 7, 17, 19, 20, 21, 13, 16, 14, 15, 22, 23, 25, 18};
  struct Case {
    const char* name;
    const char16_t* model;
    WORD flag;  // descriptor flag bit 0
    std::vector<std::pair<int, const std::vector<int>*>> trays;
  };
  const Case cases[] = {
      {"M22 without the flag", copier_test::kSmallCopier, 0, {{257, &t1}, {276, &t1}, {289, &t2}}},
      {"M22 with the flag", copier_test::kSmallCopier, 1, {{257, &t3}, {275, &t3}, {289, &t4}}},
      {"M33", copier_test::kMiddleCopier, 0, {{257, &t3}, {273, &t3}, {289, &t4}}},
      {"M44", copier_test::kFinishingCopier, 1, {{257, &t5}, {273, &t6}, {275, &t6}, {276, &t7}, {289, &t8}}},
      {"model A", nullptr, 1, {{257, &t1}, {289, &t2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopierMachine copier(c.model, c.flag, static_cast<WORD>(c.flag ? 0 : 1));
    SheetContext* sheet = copier.open_sheet(u"Copier");
    ASSERT_NE(sheet, nullptr);
    for (const auto& [tray, codes] : c.trays) {
      SCOPED_TRACE(tray);
      EXPECT_EQ(accepted_codes(sheet, tray), *codes);
    }
  }
}

TEST(TrayTablesTest, APaperIsAllowedWhenARowOfItIsAccepted) {
  CopierMachine copier(copier_test::kFinishingCopier);
  SheetContext* sheet = copier.open_sheet(u"Copier");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(IsPaperAllowedInTray(sheet, 257, 11), 1);  // A5 long edge first only
  EXPECT_EQ(IsPaperAllowedInTray(sheet, 257, 8), 0);   // no A3 in the base tray
  EXPECT_EQ(IsPaperAllowedInTray(sheet, 276, 1), 1);
  EXPECT_EQ(IsPaperAllowedInTray(sheet, 276, 13), 0);
  EXPECT_EQ(IsPaperAllowedInTray(sheet, 289, 256), 1);
  DRIVER_DEVMODE* d = sheet->scDevMode;
  d->dmpBaseTrayPaper[0] = 9;
  for (WORD tray = 0; tray < 4; ++tray) d->dmpOptionTrayPaper[tray] = static_cast<WORD>(11 + tray);
  d->dmpSpecialTrayPaper[0] = 1;
  const WORD expected[8] = {0, 9, 11, 12, 13, 14, 1, 0};
  for (int tray = 0; tray < 8; ++tray) EXPECT_EQ(GetTrayPaperWord(sheet, tray), expected[tray]) << tray;
}

// ---- Tray combos --------------------------------------------------------------------------------

// A top-level window holding the six tray paper combos.
class ComboWindow {
 public:
  ComboWindow() {
    winplat::testing::reset_user_state();
    window_ = ui_test::plain_window(u"TrayCombosTest", u"Trays", WS_OVERLAPPED | WS_VISIBLE, 400, 300);
    for (int index = 0; index < kTrayComboCount; ++index) {
      CreateWindowExW(0, u"COMBOBOX", u"",
                      WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL, 10,
                      10 + 30 * index, 200, 200, window_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTrayComboFirst + index)), nullptr, nullptr);
    }
  }
  ~ComboWindow() { winplat::testing::reset_user_state(); }
  HWND window() const { return window_; }

  std::vector<int> item_codes(int combo) const {
    std::vector<int> codes;
    const LRESULT count = SendDlgItemMessageW(window_, combo, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
      codes.push_back(static_cast<int>(SendDlgItemMessageW(window_, combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
    }
    return codes;
  }
  int selected_code(int combo) const {
    const LRESULT index = SendDlgItemMessageW(window_, combo, CB_GETCURSEL, 0, 0);
    if (index < 0) return -1;
    return static_cast<int>(SendDlgItemMessageW(window_, combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }

 private:
  HWND window_ = nullptr;
};

TEST(TrayTablesTest, TheCombosSelectTheRowOfEachTraysPaperAndFeed) {
  CopierMachine copier(copier_test::kFinishingCopier);
  SheetContext* sheet = copier.open_sheet(u"Copier");
  ASSERT_NE(sheet, nullptr);
  DRIVER_DEVMODE* d = sheet->scDevMode;
  d->dmpOutputOption = 0x80000080;
  d->dmpBaseTrayPaper[0] = 9;  // A4 long edge first
  d->dmpTrayFeed[0] = 1;
  d->dmpOptionTrayPaper[0] = 13;  // B5 short edge first
  d->dmpOptionTrayPaper[1] = 0;   // empty
  d->dmpOptionTrayPaper[2] = 8;   // A3 short edge first
  d->dmpOptionTrayPaper[3] = 9;   // A4 short edge first: tray 4 holds A4 only long edge first
  d->dmpTrayFeed[1] = 0;
  d->dmpFitToPaper = 0;
  d->dmpNup = 0;
  d->dmpPoster = 0;
  uirules::ApplyPaperSize(copier.module(), d, 1);  // the bypass tray follows the job's Letter

  ComboWindow window;
  RECT field{};
  GetClientRect(GetDlgItem(window.window(), kTrayComboFirst), &field);
  ASSERT_EQ(FillAllTrayPaperCombos(window.window(), sheet, TRUE), 1);
  // Item and field rows: seven tenths of the field the combo had.
  const LRESULT rows = (field.bottom - field.top) / 10 * 7;
  EXPECT_EQ(SendDlgItemMessageW(window.window(), kTrayComboFirst, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0), rows);
  EXPECT_EQ(SendDlgItemMessageW(window.window(), kTrayComboFirst, CB_GETITEMHEIGHT, 0, 0), rows);
  const int expected[kTrayComboCount] = {4, 9, 0, 2, 0, 14};
  for (int index = 0; index < kTrayComboCount; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(window.selected_code(kTrayComboFirst + index), expected[index]);
    EXPECT_EQ(sheet->scTrayCodes[index], index == 4 ? 3 : expected[index]);  // kept even when not offered
  }
  // An empty first item, then the column's rows.
  EXPECT_EQ(window.item_codes(kTrayComboFirst), (std::vector<int>{0, 3, 4, 9, 10, 6, 14, 15, 23}));
  EXPECT_EQ(window.item_codes(kTrayComboFirst + 4), (std::vector<int>{0, 4, 15}));
  // Without the small finisher the bypass offers the wide sheet.
  EXPECT_EQ(window.item_codes(kTrayComboSpecial).size(), 25u);
}

TEST(TrayTablesTest, TheSmallCopiersSpecialTrayLeavesOutTheWideSheet) {
  CopierMachine copier(copier_test::kSmallCopier, 0, 1);
  SheetContext* sheet = copier.open_sheet(u"Copier");
  ASSERT_NE(sheet, nullptr);
  DRIVER_DEVMODE* d = sheet->scDevMode;
  d->dmpOutputOption = 0;
  d->dmpSpecialTrayPaper[0] = 1;  // Letter long edge first, looked up among tray 4's rows
  d->dmpTrayFeed[2] = 1;
  ComboWindow window;
  FillAllTrayPaperCombos(window.window(), sheet, FALSE);
  const auto codes = window.item_codes(kTrayComboSpecial);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 24), 0);
  EXPECT_EQ(codes.size(), 17u);  // the empty item and T2's sixteen rows
  EXPECT_EQ(window.selected_code(kTrayComboSpecial), 15);
}

TEST(TrayTablesTest, TheSmallFinisherTurnsTheLongSheetIntoA3OrTabloid) {
  struct Case {
    const char* name;
    bool letter_region;
    SHORT paper;
  };
  const Case cases[] = {{"A4 region", false, 8}, {"Letter region", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopierMachine copier(copier_test::kMiddleCopier, 1);
    SheetContext* sheet = copier.open_sheet(u"Copier");
    ASSERT_NE(sheet, nullptr);
    sheet->scUnitFlags = c.letter_region ? 0x2 : 0x0;
    DRIVER_DEVMODE* d = sheet->scDevMode;
    d->dmpOutputOption = 0x80000020;
    d->dmPaperSize = 257;
    d->dmpFitPaper = 257;
    d->dmpNupPaper = 257;
    d->dmpFitToPaper = 0;
    d->dmpNup = 0;
    d->dmpPoster = 0;
    d->dmpSpecialTrayPaper[0] = 257;
    d->dmpTrayFeed[2] = 1;
    ComboWindow window;
    FillAllTrayPaperCombos(window.window(), sheet, FALSE);
    EXPECT_EQ(d->dmPaperSize, c.paper);
    EXPECT_EQ(d->dmpFitPaper, c.paper);
    EXPECT_EQ(d->dmpNupPaper, c.paper);
    EXPECT_EQ(d->dmpOutputPaper, c.paper);
    // The bypass tray held the long sheet: A3 short edge first now.
    EXPECT_EQ(sheet->scTrayCodes[5], 2);
    EXPECT_EQ(d->dmpSpecialTrayPaper[0], 8);
    EXPECT_EQ(d->dmpTrayFeed[2], 0);
    EXPECT_EQ(IsPaperAllowedInTray(sheet, 289, 667), 0);
    EXPECT_EQ(window.selected_code(kTrayComboSpecial), 2);
  }
}

// Two printers' sheets open at once: the small finisher of one printer must not take the wide
// sheet from the other printer's bypass tray.
TEST(TrayTablesTest, TwoSheetsOfTwoCopierPrintersKeepTheirOwnTrayTables) {
  CopierMachine copier(copier_test::kMiddleCopier);
  SheetContext* with_finisher = copier.open_sheet(u"Copier 1");
  SheetContext* without = copier.open_sheet(u"Copier 2");
  ASSERT_NE(with_finisher, nullptr);
  ASSERT_NE(without, nullptr);
  with_finisher->scDevMode->dmpOutputOption = 0x80000020;
  without->scDevMode->dmpOutputOption = 0;
  ComboWindow first;
  FillAllTrayPaperCombos(first.window(), without, FALSE);
  FillAllTrayPaperCombos(first.window(), with_finisher, FALSE);
  EXPECT_EQ(IsPaperAllowedInTray(with_finisher, 289, 667), 0);
  EXPECT_EQ(IsPaperAllowedInTray(without, 289, 667), 1);
  FillAllTrayPaperCombos(first.window(), without, FALSE);
  EXPECT_EQ(IsPaperAllowedInTray(with_finisher, 289, 667), 0);
  EXPECT_EQ(IsPaperAllowedInTray(without, 289, 667), 1);
  // A new sheet starts from the table as shipped.
  SheetContext* fresh = copier.open_sheet(u"Copier 3");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(IsPaperAllowedInTray(fresh, 289, 667), 0);
}

// ---- Option rows ---------------------------------------------------------------------------------

TEST(TrayTablesTest, OptionsAreAvailableOrInstalledByTheirBits) {
  struct Case {
    const char* name;
    const char16_t* model;
    DWORD source;
    DWORD output;
    std::vector<int> available;  // string ids
    std::vector<int> installed;
  };
  const Case cases[] = {
      {"M33", copier_test::kMiddleCopier, 0x46, 0x80000020, {1201, 1204, 1206, 1207}, {1203, 1205}},
      {"M33, bit 31 alone installs nothing", copier_test::kMiddleCopier, 0x40, 0x80000000,
       {1201, 1203, 1204, 1205, 1206, 1207}, {}},
      {"M44", copier_test::kFinishingCopier, 0x59, 0, {1208}, {1201, 1209}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopierMachine copier(c.model);
    SheetContext* sheet = copier.open_sheet(u"Copier");
    ASSERT_NE(sheet, nullptr);
    sheet->scDevMode->dmpSourceOption = c.source;
    sheet->scDevMode->dmpOutputOption = c.output;
    int count = 0;
    const OptionRow* table = GetOptionTable(sheet, &count);
    OptionRow rows[kMaxOptionRows] = {};
    const auto ids = [&](int listed) {
      std::vector<int> out;
      for (int i = 0; i < listed; ++i) out.push_back(rows[i].orString);
      return out;
    };
    EXPECT_EQ(ids(BuildAvailableOptions(sheet, rows, table)), c.available);
    EXPECT_EQ(ids(BuildInstalledOptions(sheet, rows, table)), c.installed);
  }
}

// A staple position item reports its code only when it is chosen and enabled.
TEST(TrayTablesTest, AStaplePositionItemReportsItsCodeWhenChosen) {
  struct Case {
    const char* name;
    const char16_t* model;
    ULONG_PTR item;
    UINT state;
    WORD code;
  };
  const Case cases[] = {
      {"M33, second row chosen", copier_test::kMiddleCopier, 1, ODS_SELECTED, 0x0102},
      {"M33, last row chosen", copier_test::kMiddleCopier, 4, ODS_SELECTED, 0x0201},
      {"M44, fourth row chosen", copier_test::kFinishingCopier, 3, ODS_SELECTED, 0x0605},
      {"M44, row chosen but disabled", copier_test::kFinishingCopier, 3, ODS_SELECTED | ODS_DISABLED, 0xFFFF},
      {"M33, row not chosen", copier_test::kMiddleCopier, 2, 0, 0xFFFF},
      {"M33, a row past the list", copier_test::kMiddleCopier, 5, ODS_SELECTED, 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopierMachine copier(c.model);
    SheetContext* sheet = copier.open_sheet(u"Copier");
    ASSERT_NE(sheet, nullptr);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, 120, 60);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemID = static_cast<UINT>(c.item);
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = c.state;
    item.hDC = dc;
    item.rcItem = {0, 0, 120, 60};
    item.itemData = c.item;
    WORD code = 0xFFFF;
    DrawStaplePositionItem(&item, sheet, &code);
    EXPECT_EQ(code, c.code);
    SelectObject(dc, old);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
    DeleteDC(dc);
  }
}

TEST(TrayTablesTest, ABitmapIsCentredWhenItFitsTheRectangle) {
  const RECT area{10, 20, 110, 80};
  POINT offset{-1, -1};
  const SIZE small{64, 48};
  EXPECT_EQ(CentreBitmapOffset(&area, &small, &offset), 1);
  EXPECT_EQ(offset.x, 18);
  EXPECT_EQ(offset.y, 6);
  for (const SIZE size : {SIZE{100, 10}, SIZE{10, 60}, SIZE{200, 200}}) {
    offset = {-1, -1};
    EXPECT_EQ(CentreBitmapOffset(&area, &size, &offset), 0);
    EXPECT_EQ(offset.x, 0);
    EXPECT_EQ(offset.y, 0);
  }
}

// ---- The page of the shipped dialog control library -------------------------------------------

SheetContext* g_page_sheet = nullptr;

// The test page gives its tray combos rows tall enough for the page's font; the fill then sets
// them to seven tenths of the field.
INT_PTR CALLBACK option_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (measure->CtlID < kTrayComboFirst || measure->CtlID > kTrayComboSpecial) return FALSE;
      measure->itemHeight = 24;
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      const int id = static_cast<int>(wParam);
      if (id < kTrayComboFirst || id > kTrayComboSpecial || g_page_sheet == nullptr) return FALSE;
      if (item->itemAction == ODA_FOCUS) {
        DrawFocusRect(item->hDC, &item->rcItem);
      } else {
        DrawTrayPaperItem(item, g_page_sheet, id);
      }
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      BeginPaint(page, &paint);
      EndPaint(page, &paint);
      UpdateWindow(GetDlgItem(page, 1251));
      if (g_page_sheet != nullptr) DrawOptionPicture(page, g_page_sheet, 1251);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

class OptionPageTest : public testing::Test {
 protected:
  void SetUp() override {
    copier_ = std::make_unique<CopierMachine>(copier_test::kFinishingCopier);
    sheet_ = copier_->open_sheet(u"Copier 44");
    ASSERT_NE(sheet_, nullptr);
    // The shipped library in place of the test stand-in: its templates, pictures and DrawBitmap.
    DRVMODULE* module = copier_->module();
    const HMODULE library = ui_test::install_and_load(copier_->machine().root, u"dlgctl_shipped.dll", "dlgctl");
    ASSERT_NE(library, nullptr);
    const FARPROC* table = ui_test::dialog_table_of(library);
    ASSERT_NE(table, nullptr);
    module->dialog_library = library;
    module->dialog_table = table;
    g_page_sheet = sheet_;

    parent_ = ui_test::plain_window(u"OptionPageParent", u"Options", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 560, 480,
                                    true);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    g_page_sheet = nullptr;
    winplat::testing::reset_user_state();
    DRVMODULE* module = copier_->module();
    if (module->dialog_library != nullptr) FreeLibrary(module->dialog_library);
    module->dialog_library = nullptr;
    module->dialog_table = nullptr;
    copier_.reset();
  }

  HWND open_page() {
    const HWND page = CreateDialogParamW(reinterpret_cast<HINSTANCE>(copier_->module()->dialog_library),
                                         MAKEINTRESOURCEW(61), parent_, option_page_proc, 0);
    if (page == nullptr) return nullptr;
    EnableWindow(page, TRUE);
    FillAllTrayPaperCombos(page, sheet_, TRUE);
    int count = 0;
    const OptionRow* table = GetOptionTable(sheet_, &count);
    sheet_->scAvailableCount = BuildAvailableOptions(sheet_, sheet_->scAvailableOptions, table);
    sheet_->scInstalledCount = BuildInstalledOptions(sheet_, sheet_->scInstalledOptions, table);
    FillOptionList(page, sheet_, 1253, sheet_->scAvailableOptions, sheet_->scAvailableCount);
    FillOptionList(page, sheet_, 1257, sheet_->scInstalledOptions, sheet_->scInstalledCount);
    ShowWindow(page, SW_SHOW);
    winplat::testing::pump_messages();
    return page;
  }

  // The page's dots inside a control, after painting everything.
  std::vector<std::uint32_t> dots_of(HWND control) const {
    std::vector<std::uint32_t> pixels;
    LONG width = 0;
    LONG height = 0;
    winplat::testing::window_pixels(parent_, pixels, width, height);
    // The picture is of the whole window, frame and caption included.
    RECT frame{};
    GetWindowRect(parent_, &frame);
    RECT r{};
    GetClientRect(control, &r);
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&r), 2);
    OffsetRect(&r, -frame.left, -frame.top);
    std::vector<std::uint32_t> dots;
    for (LONG y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, height); ++y) {
      for (LONG x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, width); ++x) {
        dots.push_back(pixels[static_cast<std::size_t>(y * width + x)]);
      }
    }
    return dots;
  }

  // Pictures for people go to $TEST_OUTPUT/option-page; without it they are still written, into
  // the machine root, which goes with the test.
  std::filesystem::path output_folder() const {
    const char* folder = std::getenv("TEST_OUTPUT");
    return folder != nullptr ? std::filesystem::path(folder) / "option-page"
                             : copier_->machine().root.host_path() / "pictures";
  }

  std::unique_ptr<CopierMachine> copier_;
  SheetContext* sheet_ = nullptr;
  HWND parent_ = nullptr;
};

TEST_F(OptionPageTest, TheTrayCombosAndTheOptionPictureAreDrawnOnThePage) {
  DRIVER_DEVMODE* d = sheet_->scDevMode;
  d->dmpSourceOption = 0x48 | 0x10;  // the large-capacity tray, no duplex unit
  d->dmpOutputOption = 0x80000080;   // the finisher
  d->dmpBaseTrayPaper[0] = 9;
  d->dmpTrayFeed[0] = 1;
  d->dmpOptionTrayPaper[0] = 13;
  d->dmpOptionTrayPaper[1] = 11;
  d->dmpOptionTrayPaper[2] = 8;
  d->dmpOptionTrayPaper[3] = 1;
  d->dmpTrayFeed[1] = 0x2 | 0x8;
  const HWND page = open_page();
  ASSERT_NE(page, nullptr);
  EnableWindow(GetDlgItem(page, kTrayComboSpecial), FALSE);

  const std::filesystem::path folder = output_folder();
  ASSERT_TRUE(winplat::testing::save_png(parent_, folder / "option-page-m44.png"));
  // One tray's list dropped open: every row with its feed-edge picture.
  const HWND combo = GetDlgItem(page, kTrayComboFirst + 1);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  winplat::testing::pump_messages();
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  ASSERT_NE(info.hwndList, nullptr);
  EXPECT_TRUE(winplat::testing::save_png(info.hwndList, folder / "option-page-m44-tray-list.png"));
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);

  // The selection fields carry the paper's text: dark dots on the field.
  for (int index = 0; index < 5; ++index) {
    const auto dots = dots_of(GetDlgItem(page, kTrayComboFirst + index));
    ASSERT_FALSE(dots.empty());
    EXPECT_GT(std::count_if(dots.begin(), dots.end(), [](std::uint32_t d) { return (d & 0xFF) < 0x40; }), 20) << index;
  }
  // The picture: white where no unit is drawn, and the units' dots elsewhere.
  const auto picture = dots_of(GetDlgItem(page, 1251));
  ASSERT_FALSE(picture.empty());
  const auto white = std::count(picture.begin(), picture.end(), 0x00FFFFFFu);
  EXPECT_GT(white, 0);
  EXPECT_LT(static_cast<std::size_t>(white), picture.size());
}

TEST_F(OptionPageTest, AnotherSetOfUnitsDrawsAnotherPicture) {
  DRIVER_DEVMODE* d = sheet_->scDevMode;
  d->dmpSourceOption = 0x48;
  d->dmpOutputOption = 0x80000080;
  const HWND page = open_page();
  ASSERT_NE(page, nullptr);
  const auto with_finisher = dots_of(GetDlgItem(page, 1251));
  d->dmpSourceOption = 0x48 | 0x01 | 0x10;
  d->dmpOutputOption = 0;
  InvalidateRect(page, nullptr, TRUE);
  winplat::testing::pump_messages();
  const auto other = dots_of(GetDlgItem(page, 1251));
  ASSERT_EQ(with_finisher.size(), other.size());
  EXPECT_NE(with_finisher, other);
  EXPECT_TRUE(winplat::testing::save_png(parent_, output_folder() / "option-page-m44-duplex-unit.png"));
}

// A unit picture larger than the picture area is stretched over the area less one dot.
TEST_F(OptionPageTest, APictureLargerThanTheAreaIsStretchedOverIt) {
  sheet_->scDevMode->dmpSourceOption = 0x48;
  sheet_->scDevMode->dmpOutputOption = 0;
  const HWND page = open_page();
  ASSERT_NE(page, nullptr);
  const HWND area = GetDlgItem(page, 1251);
  RECT corner{182, 140, 262, 220};
  MapDialogRect(page, &corner);
  MoveWindow(area, corner.left, corner.top, 40, 30, TRUE);  // the units are 64 x 48
  InvalidateRect(page, nullptr, TRUE);
  winplat::testing::pump_messages();
  const auto dots = dots_of(area);
  ASSERT_EQ(dots.size(), 40u * 30u);
  const auto white = [](std::uint32_t d) { return d == 0x00FFFFFFu; };
  EXPECT_FALSE(std::all_of(dots.begin(), dots.end(), white));
  for (int y = 0; y < 30; ++y) EXPECT_TRUE(white(dots[static_cast<std::size_t>(y * 40 + 39)])) << y;
  for (int x = 0; x < 40; ++x) EXPECT_TRUE(white(dots[static_cast<std::size_t>(29 * 40 + x)])) << x;
}

// The trays present with each set of input options: label and combo enabled together, the tray
// bits of dmpTrayField set or cleared (other bits kept), the special tray off on this model.
TEST_F(OptionPageTest, TheTrayControlsFollowTheInputOptions) {
  struct Case {
    const char* name;
    DWORD source;
    bool present[5];  // base tray, option trays 1 to 4
    WORD field_0;
    WORD field_1;
  };
  const Case cases[] = {
      {"two feed units", 0x48, {true, true, true, true, false}, 1, 0x37},
      {"duplex unit over two feed units", 0x49, {true, true, true, false, false}, 1, 0x33},
      {"duplex unit over one feed unit", 0x45, {true, true, false, false, false}, 1, 0x31},
      {"duplex unit alone", 0x41, {false, false, false, false, false}, 0, 0x30},
      {"large-capacity tray alone", 0x50, {true, false, false, false, true}, 1, 0x38},
  };
  ASSERT_NE(sheet_->scMayWritePrinter, 0);
  const HWND page = open_page();
  ASSERT_NE(page, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE* d = sheet_->scDevMode;
    d->dmpSourceOption = c.source;
    d->dmpTrayField[0] = 0;
    d->dmpTrayField[1] = 0x3F;
    d->dmpTrayField[2] = 0;
    UpdateTrayControls(page, sheet_);
    for (int row = 0; row < 5; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, kTrayComboFirst + row)) != FALSE, c.present[row]);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, 1259 + row)) != FALSE, c.present[row]);
      EXPECT_EQ(UpdateTrayControl(page, 1259 + row, sheet_) != FALSE, c.present[row]);
    }
    EXPECT_EQ(d->dmpTrayField[0], c.field_0);
    EXPECT_EQ(d->dmpTrayField[1], c.field_1);
    EXPECT_EQ(d->dmpTrayField[2], 0);  // the special tray's row is not run
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kTrayComboSpecial)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1253)));
  }
  // The special tray's own row: never present, recorded as installed.
  EXPECT_FALSE(UpdateTrayControl(page, 1264, sheet_));
  EXPECT_EQ(sheet_->scDevMode->dmpTrayField[2], 1);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1264)));
  // An empty list is disabled.
  SendDlgItemMessageW(page, 1257, LB_RESETCONTENT, 0, 0);
  EXPECT_FALSE(UpdateTrayControl(page, 1257, sheet_));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1257)));
}

// While the printer is asked, the sheet's window is disabled and the wait box of template 20
// shows the wait text; both are undone when the query ends.
TEST_F(OptionPageTest, TheQueryShowsTheWaitBoxAndDisablesTheSheetMeanwhile) {
  copier_->install_bidi(u"Copier 44", u"M44");
  copier_->set_printer_answer(u"Copier 44", {u"Name=M44", u"Options=23", u"Trays=3", u"Papers=8", u"Media=1"});
  std::vector<std::u16string> texts;
  HWND box = nullptr;
  bool parent_enabled_meanwhile = true;
  const auto previous = winplat::testing::set_message_observer([&](HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) box = hwnd;
    if (message != WM_SETTEXT || GetDlgCtrlID(hwnd) != 391 || lParam == 0) return;
    texts.push_back(reinterpret_cast<const WCHAR*>(lParam));
    parent_enabled_meanwhile = IsWindowEnabled(parent_) != FALSE;
  });
  EXPECT_TRUE(GetOptionsFromPrinter(parent_, sheet_));
  winplat::testing::set_message_observer(previous);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Reading the installed options from the printer. Please wait."}));
  EXPECT_FALSE(parent_enabled_meanwhile);
  EXPECT_TRUE(IsWindowEnabled(parent_));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(sheet_->scDevMode->dmpBaseTrayPaper[0], 9);
}

}  // namespace
