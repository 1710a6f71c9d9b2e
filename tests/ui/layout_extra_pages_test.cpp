// The booklet, page-rotation and header-stamp pages on a test build of the control library that
// carries their templates, listed by a descriptor made for the test: what each choice stores in
// the DEVMODE, and a job printed with that DEVMODE laid out by the graphics driver accordingly.
#include "ui_fixture.h"

#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"
#include "ui/dialogs/extension_dialogs.h"
#include "ui/dialogs/user_size_dialog.h"
#include "ui/entry/page_shells.h"
#include "ui/entry/property_sheets.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/pages/layout_extra_pages.h"
#include "ui/rules/driver_devmode.h"

#include <winplat/comctl.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

constexpr char16_t kPrinter[] = u"Quelm Layout";

SheetContext* g_stamp_sheet = nullptr;

// The stamp dialog as the Etc page opens it: its context is the init parameter.
INT_PTR CALLBACK stamp_dialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) g_stamp_sheet = reinterpret_cast<SheetContext*>(lParam);
  if (g_stamp_sheet == nullptr) return FALSE;
  return OptPage66Handler(g_stamp_sheet, dialog, message, wParam, lParam);
}

// The control library's routine table draws the lists' pictures.
class LayoutExtraPages : public ui_test::TemplateSheetTest {
 protected:
  LayoutExtraPages()
      : TemplateSheetTest({.printer = kPrinter, .module_dialogs = true, .dialog_table = true, .process_module = true}) {}

  // A document sheet of the one page kind the test descriptor lists, run by the script and ended
  // with OK; the page's template is the kind's.
  // A message box holding boxText, answered with OK, follows the step numbered boxAfter.
  void run_page(WORD kind, int expected_template, const std::vector<std::function<void(Scene&)>>& steps,
                const std::string& picture, std::size_t boxAfter = SIZE_MAX, std::u16string boxText = {}) {
    MODEL_DESCRIPTOR* descriptor = module_->descriptor;
    descriptor->mdDocPages[0] = kind;
    descriptor->mdDocPageCount = 1;
    descriptor->mdStartPage[kDocumentList] = 0;
    PAGE_TABLE* table = BuildPageTable(descriptor);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->counts[kDocumentList], 1);
    EXPECT_EQ(table->lists[kDocumentList].templates[0], expected_template);
    ScriptedUser user;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      user.then(Expect::sheet(u"Document"), [act = steps[i]](Scene& s) {
        Scene p = s.page();
        act(p);
      });
      if (i == boxAfter) user.then(Expect::message_box(boxText), [](Scene& s) { s.answer(IDOK); });
    }
    user.then(Expect::sheet(u"Document"), [picture](Scene& s) {
      EXPECT_TRUE(ui_test::save_picture(s.window(), picture));
      s.ok();
    });
    ui_test::show_one_page_sheet(module_.get(), templates_, table->lists[kDocumentList].templates[0], u"Layout",
                                 table->lists[kDocumentList].procedures[0], sheet_.get(), u"Document");
    FreePageTable(table);
    EXPECT_FALSE(user.failed());
    EXPECT_EQ(user.steps_left(), 0u);
  }

  std::vector<BYTE> record() const {
    const auto* bytes = reinterpret_cast<const BYTE*>(&sheet_->scBaseDevMode);
    return std::vector<BYTE>(bytes, bytes + sizeof(DRIVER_DEVMODE));
  }

  qumoc::Stream print(int pages) {
    const DWORD job = e2e::print_pages(kPrinter, record(), pages, u"Layout");
    EXPECT_NE(job, 0u);
    qumoc::Stream stream = qumoc::decode_stream(machine_.root.job_bytes(kPrinter, job));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    return stream;
  }

  static int sides(const qumoc::Stream& stream) {
    int count = 0;
    for (const qumoc::Copy& copy : stream.copies) {
      for (const qumoc::Command& c : copy.commands) count += c.name == "page start" ? 1 : 0;
    }
    return count;
  }
};

bool ticked(const Scene& p, int id) { return IsDlgButtonChecked(p.window(), id) == BST_CHECKED; }
int items(const Scene& p, int id) { return static_cast<int>(SendMessageW(p.item(id), CB_GETCOUNT, 0, 0)); }

// A poster of four sheets overlapping by 10 and 12 mm: the DEVMODE's poster bytes, and one page
// printed on four sheets; the extended sheet count is offered only with the extension box.
TEST_F(LayoutExtraPages, PosterChoicesReachTheDevmodeAndThePageIsPrintedOnFourSheets) {
  EXPECT_EQ(sides(print(1)), 1);
  run_page(9, 64,
           {[](Scene& p) {
              EXPECT_TRUE(ticked(p, kPosterOff));
              EXPECT_EQ(items(p, kPosterCounts), 5);
              p.click(kExtensionBox);
            },
            [](Scene& p) {
              EXPECT_EQ(items(p, kPosterCounts), 6) << "the extension adds the enlarged count";
              p.click(kExtensionBox);
            },
            [](Scene& p) {
              EXPECT_EQ(items(p, kPosterCounts), 5);
              p.click(kPosterSixteen);
            },
            [](Scene& p) {
              EXPECT_TRUE(ticked(p, kPosterOn));
              EXPECT_EQ(p.text(kPosterCounts), u"16 sheets");
              EXPECT_TRUE(p.choose(kPosterCounts, u"4 sheets"));
            },
            [](Scene& p) {
              EXPECT_EQ(p.text(kPosterMagnification).rfind(u"Magnification: ", 0), 0u) << "the poster's scale shown";
              p.type(kPosterOverlapEdit, u"many");
            },
            // OK with an overlap that is no number: the range message, and the sheet stays open.
            [](Scene& p) { Scene(GetParent(p.window())).ok(); },
            [](Scene& p) { p.type(kPosterOverlapEdit, u"10"); },
            [](Scene& p) { p.type(kPosterSecondOverlapEdit, u"12"); }},
           "layout_extra_poster.png", 5, u"Please enter an overlap from");
  const DRIVER_DEVMODE& d = sheet_->scBaseDevMode;
  EXPECT_EQ(d.dmpPoster, 4);
  EXPECT_EQ(d.dmpPosterOverlap800, 10);
  EXPECT_EQ(d.dmpPosterOverlap, 12);
  EXPECT_EQ(d.dmpExtFlags & (1u << 8), 0u);
  EXPECT_EQ(sides(print(1)), 4) << "one page enlarged over four sheets";
}

// A sheet count chosen by its button while N-up is on asks to turn N-up off; OK prints the page
// over two sheets, not two pages on one.
TEST_F(LayoutExtraPages, APosterCountWithNupOnTurnsNupOff) {
  DRIVER_DEVMODE& working = *sheet_->scDevMode;
  working.dmpNup = 1;
  working.dmpNupDown = 1;
  working.dmpNupAcross = 2;
  run_page(9, 64, {[](Scene& p) { p.click(kPosterTwo); }}, "layout_extra_poster_over_nup.png", 0,
           u"The poster cannot be used together with N-up");
  const DRIVER_DEVMODE& d = sheet_->scBaseDevMode;
  EXPECT_EQ(d.dmpPoster, 2);
  EXPECT_EQ(d.dmpNup, 0);
  EXPECT_EQ(sides(print(2)), 4) << "two pages, each over two sheets";
}

// The index of the list entry whose item data is value; -1 when none has it.
int entry_with(const Scene& p, int id, LPARAM value, bool listBox) {
  const int count = static_cast<int>(SendMessageW(p.item(id), listBox ? LB_GETCOUNT : CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (SendMessageW(p.item(id), listBox ? LB_GETITEMDATA : CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value) return i;
  }
  return -1;
}

std::vector<LPARAM> list_data(const Scene& p, int id) {
  std::vector<LPARAM> data;
  const int count = static_cast<int>(SendMessageW(p.item(id), LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) data.push_back(SendMessageW(p.item(id), LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
  return data;
}

// The layout list chooses the sheet count; in the enlarged-page mode the source paper and the
// source size are the user's: typed in millimetres, shown and typed again in inches after the unit
// change, which a bad overlap refuses without losing what was typed. A size the user did not
// retype keeps its millimetres.
TEST_F(LayoutExtraPages, PosterLayoutListSourcePaperAndSourceSizeInBothUnits) {
  run_page(9, 64,
           {[](Scene& p) {
              EXPECT_EQ(list_data(p, kPosterLayouts), (std::vector<LPARAM>{0, 2, 4, 8, 9}));
              EXPECT_EQ(p.selection(kPosterLayouts), 0) << "the poster is off";
              EXPECT_TRUE(p.choose(kPosterLayouts, 2));
            },
            [](Scene& p) {
              EXPECT_TRUE(ticked(p, kPosterOn));
              EXPECT_EQ(p.text(kPosterCounts), u"4 sheets");
              EXPECT_EQ(p.selection(kPosterLayouts), 2);
              EXPECT_EQ(p.text(kPosterScaleText).rfind(u"Enlarged to ", 0), 0u);
              p.click(kPosterMode64);
            },
            [](Scene& p) {
              EXPECT_EQ(p.selection(kPosterLayouts), -1) << "the enlarged page is no layout of the list";
              // Legal, next to the job's Letter in the list.
              const int legal = entry_with(p, kPosterSourcePaper, 5, false);
              ASSERT_GE(legal, 0);
              EXPECT_TRUE(p.choose(kPosterSourcePaper, legal));
            },
            [this](Scene& p) {
              EXPECT_EQ(sheet_->scDevMode->dmpPosterSourcePaper, 5);
              EXPECT_TRUE(ticked(p, kPosterMillimetres));
              p.type(kPosterSourceLengthEdit, u"420.5");
            },
            [](Scene& p) { p.type(kPosterSourceWidthEdit, u"300"); },
            [](Scene& p) { p.type(kPosterOverlapEdit, u"150"); },
            // Inches, with an overlap past the millimetre range: refused, the unit stays.
            [](Scene& p) { p.click(kPosterInches); },
            [](Scene& p) {
              EXPECT_TRUE(ticked(p, kPosterMillimetres));
              EXPECT_FALSE(ticked(p, kPosterInches));
              EXPECT_EQ(p.text(kPosterSourceLengthEdit), u"420.5") << "the sizes typed stay";
              p.type(kPosterOverlapEdit, u"12");
            },
            [](Scene& p) { p.click(kPosterInches); },
            [](Scene& p) {
              EXPECT_TRUE(ticked(p, kPosterInches));
              EXPECT_EQ(p.text(kPosterSourceLengthEdit), u"16.56");
              EXPECT_EQ(p.text(kPosterSourceWidthEdit), u"11.82");
              EXPECT_EQ(p.text(kPosterOverlapEdit), u"0.5");
              p.type(kPosterSourceLengthEdit, u"10.00");
            }},
           "layout_extra_poster_source.png", 6, u"Please enter an overlap from");
  const DRIVER_DEVMODE& d = sheet_->scBaseDevMode;
  EXPECT_EQ(d.dmpPoster, 64);
  EXPECT_EQ(d.dmpPosterSourcePaper, 5);
  EXPECT_EQ(d.dmpPosterSourceSize[0], 2540) << "10 inches";
  EXPECT_EQ(d.dmpPosterSourceSize[1], 3000) << "300 mm, shown as 11.82 inches and not retyped";
  EXPECT_EQ(d.dmpPosterOverlap800, 12) << "12 mm, shown as 0.5 inch and not retyped";
  EXPECT_EQ(d.dmpDefType & 0x08, 0x08) << "the page shows inches";
}

// The nine-sheet layout is not offered on the largest sheet paper, and a nine-sheet poster there
// becomes one of eight sheets.
TEST_F(LayoutExtraPages, PosterLeavesOutNineSheetsOnTheLargestPaper) {
  sheet_->scDevMode->dmpPosterPaper = 667;
  sheet_->scDevMode->dmpPoster = 9;
  run_page(9, 64,
           {[this](Scene& p) {
              EXPECT_EQ(list_data(p, kPosterLayouts), (std::vector<LPARAM>{0, 2, 4, 8}));
              EXPECT_EQ(p.selection(kPosterLayouts), 3);
              EXPECT_EQ(p.text(kPosterCounts), u"8 sheets");
              EXPECT_EQ(sheet_->scDevMode->dmpPoster, 8);
              // Off again: this test's sheet paper is no paper of the model, so no poster fits it.
              EXPECT_TRUE(p.choose(kPosterLayouts, 0));
            },
            [](Scene& p) {
              EXPECT_TRUE(ticked(p, kPosterOff));
              EXPECT_EQ(p.selection(kPosterLayouts), 0);
            }},
           "layout_extra_poster_large.png");
  EXPECT_EQ(sheet_->scBaseDevMode.dmpPoster, 0);
}

// The picture of a layout item: string 1850 + the item's index, + 5 when the page's orientation is
// the turned one (landscape, or portrait while two pages share a sheet), + 1 when disabled; each
// compared with the control library's bitmap of that name drawn alone.
TEST_F(LayoutExtraPages, PosterLayoutItemsDrawThePictureTheirIndexAndStateName) {
  struct Case {
    const char* name;
    SHORT orientation;
    bool twoUp;
    UINT index;
    UINT state;
    const char16_t* picture;
    const char16_t* other;  // a picture the item must not show
  };
  const Case cases[] = {
      {"portrait, two sheets", 1, false, 1, 0, u"POSTER1X2", u"POSTER1X2_L"},
      {"landscape, two sheets", 2, false, 1, ODS_SELECTED, u"POSTER1X2_L", u"POSTER1X2"},
      {"portrait two-up, eight sheets", 1, true, 3, 0, u"POSTER2X4_L", u"POSTER2X4"},
      {"landscape two-up, eight sheets", 2, true, 3, 0, u"POSTER2X4", u"POSTER2X4_L"},
      {"portrait, off, disabled", 1, false, 0, ODS_DISABLED, u"POSTER1X2", u"POSTERNO"},
  };
  constexpr LPARAM kLayouts[] = {0, 2, 4, 8, 9};
  const auto draw_bitmap = winplat::proc_cast<int(WINAPI*)(HDC, UINT, const WCHAR*, RECT*)>(module_->dialog_table[2]);
  // The 48-point picture fills the top of a 48 x 96 item; the caption lies below it.
  const auto pixels = [](HDC dc) {
    std::vector<COLORREF> out;
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 48; ++x) out.push_back(GetPixel(dc, x, y));
    }
    return out;
  };
  const auto alone = [&](const char16_t* name, HDC dc) {
    RECT r{0, 0, 48, 48};
    draw_bitmap(dc, 0x40, name, &r);
    return pixels(dc);
  };
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, 48, 96);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE& d = *sheet_->scDevMode;
    d.dmOrientation = c.orientation;
    d.dmpNup = c.twoUp ? 1 : 0;
    d.dmpNupDown = 1;
    d.dmpNupAcross = c.twoUp ? 2 : 1;
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.CtlID = kPosterLayouts;
    item.itemID = c.index;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = c.state;
    item.hDC = dc;
    item.rcItem = {0, 0, 48, 96};
    item.itemData = static_cast<ULONG_PTR>(kLayouts[c.index]);
    DrawPosterLayoutItem(&item, sheet_.get());
    const std::vector<COLORREF> drawn = pixels(dc);
    EXPECT_EQ(drawn, alone(c.picture, dc));
    EXPECT_NE(drawn, alone(c.other, dc));
  }
  SelectObject(dc, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  DeleteDC(dc);
}

// Booklet on, bound at the right, all sheets in one bundle, the gutter ticked: the DEVMODE's booklet
// bytes, and five pages printed on the four sides of one folded booklet.
TEST_F(LayoutExtraPages, BookletChoicesReachTheDevmodeAndTheJobIsImposed) {
  EXPECT_EQ(sides(print(5)), 5) << "without the booklet every page is a side of its own";
  run_page(10, 65,
           {[](Scene& p) {
              EXPECT_EQ(p.text(kBookletEdgePicture), u"BookLeftD") << "the pictures are grey while the booklet is off";
              p.click(kBookletOn);
            },
            [](Scene& p) {
              EXPECT_EQ(p.text(kBookletEdgePicture), u"BookLeft");
              EXPECT_EQ(p.text(kBookletAllPicture), u"BindAll");
              EXPECT_TRUE(p.enabled(kBooklet967)) << "bundles of four are the factory setting";
              p.click(kBookletEdgeLeft + 1);
            },
            [](Scene& p) {
              EXPECT_EQ(p.text(kBookletEdgePicture), u"BookRight");
              p.click(kBookletBundleAll);
            },
            [](Scene& p) {
              EXPECT_FALSE(p.enabled(kBooklet967)) << "the bundle option needs bundles of four";
              p.click(kBookletGutterOn);
            },
            [](Scene& p) { p.click(kBookletInches); },
            [](Scene& p) { p.type(kBookletGutterEdit, u"0.4"); }},
           "layout_extra_booklet.png");
  const DRIVER_DEVMODE& d = sheet_->scBaseDevMode;
  EXPECT_EQ(d.dmpBooklet, 1);
  EXPECT_EQ(d.dmpBookletEdge, 2);
  EXPECT_EQ(d.dmpBookletBundle, 0);
  EXPECT_EQ(d.dmpBookletGutterOn, 1);
  EXPECT_EQ(d.dmpDefType & 0x04, 0x04) << "the gutter is shown in inches";
  EXPECT_EQ(d.dmpBookletGutter, 10) << "0.4 inch is kept as 10 mm";
  // Two portrait pages side by side: the booklet sheet is landscape, wider than it is high.
  EXPECT_EQ(d.dmpBookletOrientation, 2);
  EXPECT_GT(d.dmpBookletSize[1], d.dmpBookletSize[0]);
  EXPECT_EQ(sides(print(5)), 4) << "five pages fill the four sides of two folded sheets";
}

// A gutter typed in millimetres and then only shown in inches (12 mm shows as 0.5 inch, which is
// 12.7 mm) keeps the millimetres the user typed.
TEST_F(LayoutExtraPages, BookletGutterShownInInchesButNotRetypedKeepsItsMillimetres) {
  run_page(10, 65,
           {[](Scene& p) { p.click(kBookletOn); }, [](Scene& p) { p.click(kBookletGutterOn); },
            [](Scene& p) { p.type(kBookletGutterEdit, u"12"); }, [](Scene& p) { p.click(kBookletInches); },
            [](Scene& p) { EXPECT_EQ(p.text(kBookletGutterEdit), u"0.5"); }},
           "layout_extra_booklet_inches.png");
  const DRIVER_DEVMODE& d = sheet_->scBaseDevMode;
  EXPECT_EQ(d.dmpDefType & 0x04, 0x04) << "the gutter is shown in inches";
  EXPECT_EQ(d.dmpBookletGutter, 12);
}

// The rotation page's bits of byte 766 and the binding table; its Defaults put them back.
TEST_F(LayoutExtraPages, RotationChoicesSetTheirBitsAndDefaultsClearThem) {
  run_page(12, 67,
           {[](Scene& p) {
              EXPECT_FALSE(p.enabled(kRotationBit2Set)) << "the direction waits for the rotation";
              p.click(kRotationOn);
            },
            [](Scene& p) {
              EXPECT_TRUE(p.enabled(kRotationBit2Set));
              p.click(kRotationBit2Set);
            },
            [](Scene& p) { p.click(kRotationBit1); }, [](Scene& p) { p.click(kBindTableFirst); }},
           "layout_extra_rotation.png");
  const DRIVER_DEVMODE& d = sheet_->scBaseDevMode;
  EXPECT_EQ(d.dmp766 & 0x07, 0x07);
  EXPECT_EQ(d.dmpBindTable, 1) << "without the extension box the first table radio stands for 1";
  // Printing with the rotation set still gives one side per page.
  EXPECT_EQ(sides(print(2)), 2);

  run_page(12, 67, {[](Scene& p) { p.click(kRotationDefaults); }}, "layout_extra_rotation_defaults.png");
  EXPECT_EQ(sheet_->scBaseDevMode.dmp766 & 0x07, 0);
}

// The codes of the strings each printed page carries, a page at a time.
std::vector<std::vector<std::vector<std::uint16_t>>> page_strings(const qumoc::Stream& stream) {
  std::vector<std::vector<std::vector<std::uint16_t>>> pages;
  for (const qumoc::Copy& copy : stream.copies) {
    for (const qumoc::Command& c : copy.commands) {
      if (c.name == "page start") pages.emplace_back();
      if (c.name == "string, resident font" && !pages.empty()) pages.back().push_back(c.codes);
    }
  }
  return pages;
}

std::vector<std::uint16_t> codes_of(std::u16string_view text) { return {text.begin(), text.end()}; }

// The stamp as a page of a document sheet: both stamps ticked with their texts at the bottom
// left, kept by Apply while the sheet stays open; an empty text is refused on leaving; the pages
// printed then carry the date text and the user text together.
TEST_F(LayoutExtraPages, StampPageInASheetStoresBothStampsOnApplyAndThePagesCarryThem) {
  run_page(11, 66,
           {[](Scene& p) {
              EXPECT_FALSE(p.visible(IDOK)) << "the sheet has its own OK";
              EXPECT_FALSE(p.enabled(kStampPosition));
              p.click(kStampDate);
            },
            [](Scene& p) {
              EXPECT_TRUE(p.enabled(kStampDateText));
              EXPECT_FALSE(p.enabled(kStampUserText));
              p.click(kStampUser);
            },
            [](Scene& p) {
              p.type(kStampDateText, u"");
              p.key(VK_DELETE);
            },
            // Apply with the date text emptied: the check's message, nothing is applied, and the
            // edit stays empty, with the focus, for the person to fill.
            [](Scene& p) {
              EXPECT_EQ(p.text(kStampDateText), u"");
              Scene(GetParent(p.window())).apply();
            },
            [this](Scene& p) {
              EXPECT_EQ(sheet_->scBaseDevMode.dmpStampDate, 0);
              EXPECT_EQ(p.text(kStampDateText), u"");
              EXPECT_EQ(GetFocus(), p.item(kStampDateText));
              p.type(kStampDateText, u"PRINTED");
            },
            [](Scene& p) { p.type(kStampUserText, u"QA"); },
            [](Scene& p) { EXPECT_TRUE(p.choose(kStampPosition, u"Bottom left")); },
            [](Scene& p) {
              EXPECT_TRUE(ui_test::save_picture(GetParent(p.window()), "layout_extra_stamp_page.png"));
              Scene(GetParent(p.window())).apply();
            },
            [this](Scene& p) {
              const auto* bytes = reinterpret_cast<const BYTE*>(&sheet_->scBaseDevMode);
              EXPECT_EQ(bytes[816], 1) << "user stamp";
              EXPECT_EQ(bytes[817], 1) << "date stamp";
              EXPECT_EQ(bytes[818], 4) << "bottom left";
              EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + 820)), u"QA");
              EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + 884)), u"PRINTED");
              EXPECT_EQ(sheet_->scLevel, 0);
              EXPECT_TRUE(IsWindow(p.window())) << "the sheet stays open after Apply";
            }},
           "layout_extra_stamp_page_applied.png", 3, u"items of the header stamp");
  const qumoc::Stream stream = print(2);
  const auto stamp = codes_of(u"PRINTED QA");
  const auto pages = page_strings(stream);
  ASSERT_EQ(pages.size(), 2u) << qumoc::render_listing(stream);
  for (const auto& strings : pages) {
    ASSERT_FALSE(strings.empty()) << qumoc::render_listing(stream);
    for (const auto& codes : strings) EXPECT_EQ(codes, stamp);
  }
}

// The stamp dialog: the user stamp with its text at position 3 reaches the DEVMODE on OK, and
// every printed page carries the text; Cancel leaves the DEVMODE as it was.
TEST_F(LayoutExtraPages, StampDialogStoresTheUserStampAndEveryPageCarriesIt) {
  ScriptedUser cancelled;
  cancelled.then(Expect::dialog(u"Options"), [](Scene& s) {
    s.click(kStampUser);
  });
  cancelled.then(Expect::dialog(u"Options"), [](Scene& s) {
    s.type(kStampUserText, u"LOST");
    s.cancel();
  });
  EXPECT_EQ(DialogBoxParamW(templates_, MAKEINTRESOURCEW(66), nullptr, stamp_dialog,
                            reinterpret_cast<LPARAM>(sheet_.get())),
            IDCANCEL);
  EXPECT_FALSE(cancelled.failed());
  EXPECT_EQ(sheet_->scDevMode->dmpStampUser, 0);
  EXPECT_EQ(sheet_->scLevel, 0);

  ScriptedUser user;
  user.then(Expect::dialog(u"Options"), [](Scene& s) {
    EXPECT_FALSE(s.enabled(kStampUserText));
    EXPECT_FALSE(s.enabled(kStampPosition));
    s.click(kStampUser);
  });
  user.then(Expect::dialog(u"Options"), [](Scene& s) {
    EXPECT_TRUE(s.enabled(kStampUserText));
    EXPECT_TRUE(s.enabled(kStampPosition));
    s.type(kStampUserText, u"STAMP");
  });
  user.then(Expect::dialog(u"Options"), [](Scene& s) {
    EXPECT_TRUE(s.choose(kStampPosition, 2));
  });
  user.then(Expect::dialog(u"Options"), [](Scene& s) {
    EXPECT_TRUE(ui_test::save_picture(s.window(), "layout_extra_stamp.png"));
    s.ok();
  });
  EXPECT_EQ(DialogBoxParamW(templates_, MAKEINTRESOURCEW(66), nullptr, stamp_dialog,
                            reinterpret_cast<LPARAM>(sheet_.get())),
            IDOK);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(sheet_->scLevel, 0);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  EXPECT_EQ(d.dmpStampUser, 1);
  EXPECT_EQ(d.dmpStampPosition, 3);
  EXPECT_EQ(std::u16string(d.dmpStampUserText), u"STAMP");

  sheet_->scBaseDevMode = d;
  const qumoc::Stream stream = print(2);
  ASSERT_EQ(stream.copies.size(), 1u);
  std::vector<int> strings_per_page;
  for (const qumoc::Command& c : stream.copies[0].commands) {
    if (c.name == "page start") strings_per_page.push_back(0);
    if (c.name == "string, resident font" && !strings_per_page.empty()) {
      ++strings_per_page.back();
      EXPECT_EQ(c.codes, (std::vector<std::uint16_t>{'S', 'T', 'A', 'M', 'P'}));
    }
  }
  EXPECT_EQ(strings_per_page, (std::vector<int>{2, 2})) << qumoc::render_listing(stream);
}

}  // namespace
