// The preview code, the settings summary and the preview's watermark scale: the six letters the
// page preview draws from for a table of settings, the N-up normalisation they rest on, the
// summary's sections as strings of the language library, and the resolution the preview draws
// the watermark at.
#include "ui_fixture.h"

#include "ui/preview_code.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/loader.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using ui_test::Model;

constexpr int kSummary = 606;  // the Output page's summary; its preview is 604

std::u16string window_text(HWND hwnd) {
  WCHAR text[2048];
  text[0] = 0;
  GetWindowTextW(hwnd, text, 2048);
  return text;
}

class PreviewCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winplat::testing::reset_user_state();
    machine_ = std::make_unique<ui_test::UiMachine>(Model::A);
    machine_->root.install_driver_file(u"summary.dll", ui_test::built_library("ui_summary_strings"));
    module_ = ui_test::make_module(Model::A);
    printer_ = ui_test::open_printer(machine_->printer);
    devmode_ = ui_test::engine_defaults(Model::A, printer_.get());
    context_.scModule = module_.get();
    context_.scDevMode = &devmode_;
    context_.scLangLib = LoadLibraryW((machine_->driver_directory() + u"summary.dll").c_str());
    ASSERT_NE(context_.scLangLib, nullptr);
    page_ = CreateWindowExW(0, u"STATIC", u"Page", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    for (int id = kSummary - 3; id <= kSummary; ++id) {
      CreateWindowExW(0, id == kSummary ? u"EDIT" : u"STATIC", u"", WS_CHILD | WS_VISIBLE | (id == kSummary ? ES_MULTILINE : 0),
                      0, 0, 100, 100, page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
  }
  void TearDown() override {
    winplat::testing::reset_user_state();
    if (context_.scLangLib != nullptr) FreeLibrary(context_.scLangLib);
    FreeRecord(context_.scWmkInfo);
  }
  std::u16string code() {
    UpdatePreviewAndSummary(page_, &context_, kSummary, TRUE);
    return window_text(GetDlgItem(page_, kSummary - 2));
  }
  std::u16string summary() const { return context_.scMsgBuf; }

  std::unique_ptr<ui_test::UiMachine> machine_;
  ui_test::ModulePtr module_;
  ui_test::PrinterPtr printer_;
  DRIVER_DEVMODE devmode_{};
  SheetContext context_{};
  HWND page_ = nullptr;
};

TEST_F(PreviewCodeTest, TheCodeFollowsTheSettingsPageByPage) {
  const DRIVER_DEVMODE defaults = devmode_;
  struct Case {
    const char* label;
    std::function<void(DRIVER_DEVMODE&)> set;
    const char16_t* code;
    bool letter_region = true;
  };
  const auto two_up = [](DRIVER_DEVMODE& d, BYTE columns, BYTE rows, BYTE order) {
    d.dmpNup = 1, d.dmpNupDown = columns, d.dmpNupAcross = rows, d.dmpNupOrder = order;
  };
  const Case cases[] = {
      {"portrait, nothing on, mono", [](DRIVER_DEVMODE& d) { d.dmColor = 1; }, u"A00M00"},
      {"portrait, colour", [](DRIVER_DEVMODE&) {}, u"A00C00"},
      {"landscape", [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; }, u"B00C00"},
      {"two-up portrait", [&](DRIVER_DEVMODE& d) { two_up(d, 2, 1, 1); }, u"C01C00"},
      {"two-up landscape", [&](DRIVER_DEVMODE& d) { d.dmOrientation = 2, two_up(d, 1, 2, 4); }, u"D07C00"},
      {"two-up order 3 with a border", [&](DRIVER_DEVMODE& d) { two_up(d, 1, 2, 3), d.dmpNupBorder = 1; }, u"CB2C00"},
      {"four-up order 4, 1", [&](DRIVER_DEVMODE& d) { two_up(d, 2, 2, 4), d.dmpNup299 = 1; }, u"E03C00"},
      {"four-up order 1, 3, landscape, mono",
       [&](DRIVER_DEVMODE& d) { d.dmOrientation = 2, d.dmColor = 1, two_up(d, 2, 2, 1), d.dmpNup299 = 3; }, u"F06M00"},
      {"four-up with an unknown order turns N-up off", [&](DRIVER_DEVMODE& d) { two_up(d, 2, 2, 2); }, u"A00C00"},
      {"duplex, binding 3, portrait", [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1, d.dmpBinding = 3; }, u"M00C0G"},
      {"duplex, binding 2, landscape", [](DRIVER_DEVMODE& d) { d.dmOrientation = 2, d.dmpDuplex = 1, d.dmpBinding = 2; },
       u"N00C0J"},
      {"duplex, binding 2, landscape, no Letter region",
       [](DRIVER_DEVMODE& d) { d.dmOrientation = 2, d.dmpDuplex = 1, d.dmpBinding = 2; }, u"N00C0D", false},
      {"duplex, binding 1, two-up portrait: the edge turns with the sheet",
       [&](DRIVER_DEVMODE& d) { d.dmpDuplex = 1, d.dmpBinding = 1, two_up(d, 1, 2, 4); }, u"O01C0F", false},
      {"duplex four-up", [&](DRIVER_DEVMODE& d) { d.dmpDuplex = 1, d.dmpBinding = 1, two_up(d, 2, 2, 3), d.dmpNup299 = 1; }, u"Q04C0K"},
      {"overlay behind", [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1, d.dmpOverlayMode = 1, d.dmpOverlayLayer = 1; },
       u"G00C00"},
      {"overlay in front, landscape, duplex",
       [](DRIVER_DEVMODE& d) {
         d.dmOrientation = 2, d.dmpDuplex = 1, d.dmpBinding = 3, d.dmpOverlay = 1, d.dmpOverlayMode = 1,
         d.dmpOverlayLayer = 2;
       },
       u"V00C0H"},
      {"overlay recording wins over N-up",
       [&](DRIVER_DEVMODE& d) { two_up(d, 2, 2, 4), d.dmpNup299 = 1, d.dmpOverlay = 1, d.dmpOverlayMode = 2; },
       u"K03C00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    devmode_ = defaults;
    c.set(devmode_);
    module_->descriptor->mdFlags = c.letter_region ? 1 : 0;
    EXPECT_EQ(code(), c.code);
  }
}

TEST_F(PreviewCodeTest, TwoUpIsNormalisedIntoTheLayoutsThePagesKnow) {
  const DRIVER_DEVMODE defaults = devmode_;
  struct Case {
    const char* label;
    SHORT orientation;
    BYTE columns, rows, order, order4;
    BYTE nup, want_columns, want_rows, want_order;
    INT layout;
  };
  const Case cases[] = {
      {"portrait, two columns", 1, 2, 1, 1, 0, 1, 1, 2, 4, 2},
      {"landscape, one column", 2, 1, 2, 4, 0, 1, 2, 1, 1, 2},
      {"portrait, order 3", 1, 1, 2, 3, 0, 1, 1, 2, 3, 3},
      {"order 2 turns N-up off", 1, 1, 2, 2, 0, 0, 1, 2, 2, 1},
      {"four-up 4, 1", 1, 2, 2, 4, 1, 1, 2, 2, 4, 4},
      {"four-up 3, 1", 1, 2, 2, 3, 1, 1, 2, 2, 3, 5},
      {"four-up 1, 4", 1, 2, 2, 1, 4, 1, 2, 2, 1, 6},
      {"four-up 1, 3", 1, 2, 2, 1, 3, 1, 2, 2, 1, 7},
      {"three pages a sheet", 1, 3, 1, 1, 0, 0, 3, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    devmode_ = defaults;
    devmode_.dmOrientation = c.orientation;
    devmode_.dmpNup = 1;
    devmode_.dmpNupDown = c.columns;
    devmode_.dmpNupAcross = c.rows;
    devmode_.dmpNupOrder = c.order;
    devmode_.dmpNup299 = c.order4;
    code();
    EXPECT_EQ(devmode_.dmpNup, c.nup);
    EXPECT_EQ(devmode_.dmpNupDown, c.want_columns);
    EXPECT_EQ(devmode_.dmpNupAcross, c.want_rows);
    EXPECT_EQ(devmode_.dmpNupOrder, c.want_order);
    EXPECT_EQ(context_.scNupLayoutPrev, c.layout);
  }
}

TEST_F(PreviewCodeTest, TheSummaryIsMadeOfTheSectionsOfTheModelsPages) {
  devmode_.dmColor = 1;
  devmode_.dmpSortMode = 0;
  devmode_.dmpDuplex = 0;
  devmode_.dmpFitToPaper = 0;
  devmode_.dmpNup = 0;
  devmode_.dmpWatermark = 0;
  devmode_.dmpOverlay = 0;
  devmode_.dmpPageFlags = 0;
  devmode_.dmp761 = devmode_.dmp763 = devmode_.dmp764 = devmode_.dmp765 = devmode_.dmpEtc758 = 0;
  devmode_.dmpLayoutVersion = 0;
  devmode_.dmpEtcFlags = 0;
  code();
  // Model A's document pages: 1, 0, 2 (output), 4 (duplex), 5, 6, 7, 8, 13 (Etc).
  EXPECT_EQ(summary(),
            u"{1450}{1501}{1603}"
            u"{1453}{1600}{1603}"
            u"{1454}{1600}{1603}"
            u"{1455}{1600}{1603}"
            u"{1457}{1600}{1603}"
            u"{1458}{1600}{1603}"
            u"{1460}{1602}");
  EXPECT_EQ(window_text(GetDlgItem(page_, kSummary)), summary());

  // Sections with their items.
  WatermarkEntry list[1];
  std::memset(list, 0, sizeof list);
  const std::u16string name = u"Confidential";
  name.copy(list[0].weName, 63);
  list[0].weKind = 1;
  context_.scWatermarkList = list;
  context_.scWatermarkCount = 1;
  devmode_.dmpSortMode = 0x80;
  devmode_.dmpDuplex = 1;
  devmode_.dmpBinding = 2;
  devmode_.dmpDuplexMarginOn = 1;
  devmode_.dmpDuplexMargin1 = 10;
  devmode_.dmpDuplexMargin2 = 3;
  devmode_.dmpWatermark = 1;
  devmode_.dmpOverlay = 1;
  devmode_.dmpOverlayMode = 1;
  devmode_.dmpOverlayPages = 3;
  devmode_.dmpOverlayLayer = 2;
  devmode_.dmpOverlayOnce = 1;
  devmode_.dmColor = 2;
  devmode_.dmpColorPlanes = 0x5;
  module_->descriptor->mdFlags = 0;
  module_->descriptor->mdFeatureWords[0] = 0;  // no Etc item hidden
  const std::u16string all = (code(), summary());
  EXPECT_NE(all.find(u"{1450}{1500}{1603}"), std::u16string::npos) << std::string(all.begin(), all.end());
  EXPECT_NE(all.find(u"{1453}{1532}{1603}{1534 10 3}{1603}"), std::u16string::npos);
  EXPECT_NE(all.find(u"{1457}{1571}{1603}Confidential{1603}"), std::u16string::npos);
  EXPECT_NE(all.find(u"{1458}{1599}{1603}{1598}{1578}{1603}{1598}{1581}{1603}{1598}{1582}{1603}"), std::u16string::npos);
  // The Etc page shows the colour planes (mask bit 30 clear, no Letter region).
  EXPECT_NE(all.find(u"{1460}{1603}{1469}{1607}{1470}{1609}{1471}{1608}"), std::u16string::npos);

  // The margins in inches: tenths rounded up, as whole and tenth parts.
  devmode_.dmpDefType |= 0x40;
  const std::u16string inches = (code(), summary());
  EXPECT_NE(inches.find(u"{1535 0.4 0.2}"), std::u16string::npos);
}

TEST_F(PreviewCodeTest, TheWatermarkScaleMakesThePapersShortSide75Pixels) {
  // A renderer that keeps the resolution it is given.
  static WORD given = 0;
  DWORD(WINAPI * keep)(const WMKINFO*, WORD) = [](const WMKINFO*, WORD resolution) -> DWORD {
    given = resolution;
    return 0;
  };
  const FARPROC table[WMK_SLOT_COUNT] = {reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(keep)), nullptr,
                                         nullptr, nullptr};
  module_->watermark_table = table;
  WatermarkEntry entry;
  std::memset(&entry, 0, sizeof entry);
  entry.weTileGapX = 12;
  entry.weTileGapY = 3;

  devmode_.dmPrintQuality = 600;
  devmode_.dmPaperSize = 9;            // A4
  devmode_.dmpSourceImageWidth = 4660;  // 4960 dots less two margins of 150
  SetPreviewWatermarkScale(&context_, &entry, 1);
  // The sheet the preview draws is the whole paper: 75 pixels over its short side, 4960 dots
  // of A4 at 600 dpi (9.07), not over the imageable width inside the margins (9.66, so 10).
  EXPECT_EQ(std::min(devmode_.dmpOutputPaperWidth, devmode_.dmpOutputPaperHeight), 2100);  // 0.1 mm
  EXPECT_EQ(given, 9);
  EXPECT_EQ(devmode_.dmpWatermarkTileGapX, 120);
  EXPECT_EQ(devmode_.dmpWatermarkTileGapY, 30);
  ASSERT_NE(context_.scWmkInfo, nullptr);
  EXPECT_EQ(reinterpret_cast<const WMKINFO*>(context_.scWmkInfo)->wiOn, 1);

  // The rounding and the floor of the resolution itself, at 600 dpi: A4's short side 210 mm is
  // 4960 dots, 75 pixels over it 9.07; a picture of 76 pixels over 25.4 mm is 76 dpi, of 100
  // over 2 m 1.27, of 1 over 2 m 0.01, raised to 1.
  EXPECT_EQ(PreviewResolution(devmode_, 75, 2100), 9);
  EXPECT_EQ(PreviewResolution(devmode_, 76, 254), 76);
  EXPECT_EQ(PreviewResolution(devmode_, 100, 20000), 1);
  EXPECT_EQ(PreviewResolution(devmode_, 1, 20000), 1);
  EXPECT_EQ(PreviewResolution(devmode_, 75, 0), 1);

  // The imageable extent is the fed paper's with N-up on, the source's otherwise; axis 1 and any
  // other is the vertical one.
  EXPECT_EQ(GetImageableExtent(&context_, 0), devmode_.dmpSourceImageWidth);
  EXPECT_EQ(GetImageableExtent(&context_, 1), devmode_.dmpSourceImageHeight);
  EXPECT_EQ(GetImageableExtent(&context_, 7), devmode_.dmpSourceImageHeight);
  devmode_.dmpNup = 1;
  EXPECT_EQ(GetImageableExtent(&context_, 0), devmode_.dmpOutputImageWidth);
}

}  // namespace
