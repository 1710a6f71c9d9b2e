// The preview code, the settings summary and the preview's watermark scale: the six letters the
// page preview draws from for a table of settings, the N-up normalisation they rest on, the
// summary's sections as strings of the language library, and the resolution the preview draws
// the watermark at.
#include "ui_fixture.h"

#include "ui/preview/preview_code.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/loader.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>

namespace {

using ui_test::Model;

constexpr int kSummary = 606;  // the Output page's summary; its preview is 604

// The buffer is cleared first so that a read which fails yields an empty string. Texts over 2047
// characters are cut.
std::u16string window_text(HWND hwnd) {
  WCHAR text[2048];
  text[0] = 0;
  GetWindowTextW(hwnd, text, 2048);
  return text;
}

class PreviewCodeTest : public ::testing::Test {
 protected:
  // Builds the sheet context by hand from model A's module and the engine's default DEVMODE for
  // the printer. The summary strings library is installed as summary.dll and loaded as the
  // language library, and it shows each text as "{id}". The page is a top-level static holding 603
  // to 605 as statics and 606 as a multi-line edit.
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
    // Without the language library neither the code nor the summary can be built, so the test
    // stops here.
    ASSERT_NE(context_.scLangLib, nullptr);
    page_ = CreateWindowExW(0, u"STATIC", u"Page", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    // Ids 603 to 606. Only 604, which holds the code, and 606, which holds the summary, are read
    // back.
    for (int id = kSummary - 3; id <= kSummary; ++id) {
      CreateWindowExW(0, id == kSummary ? u"EDIT" : u"STATIC", u"", WS_CHILD | WS_VISIBLE | (id == kSummary ? ES_MULTILINE : 0),
                      0, 0, 100, 100, page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
  }
  void TearDown() override {
    winplat::testing::reset_user_state();
    // FreeLibrary runs only when the library was loaded. FreeRecord releases the watermark record
    // that SetPreviewWatermarkScale stores in scWmkInfo.
    if (context_.scLangLib != nullptr) FreeLibrary(context_.scLangLib);
    FreeRecord(context_.scWmkInfo);
  }
  // UpdatePreviewAndSummary rebuilds both the code in 604 and the summary, and the code is read
  // back from 604. The same call can rewrite the N-up fields of devmode_, as the normalisation
  // tests show.
  std::u16string code() {
    UpdatePreviewAndSummary(page_, &context_, kSummary, TRUE);
    return window_text(GetDlgItem(page_, kSummary - 2));
  }
  // The whole summary is kept in scMsgBuf, the same text the summary edit receives.
  std::u16string summary() const { return context_.scMsgBuf; }

  std::unique_ptr<ui_test::UiMachine> machine_;
  ui_test::ModulePtr module_;
  ui_test::PrinterPtr printer_;
  DRIVER_DEVMODE devmode_{};
  SheetContext context_{};
  HWND page_ = nullptr;
};

TEST_F(PreviewCodeTest, TheCodeFollowsTheSettingsPageByPage) {
  // Each case starts from this copy, because code() can change devmode_ and a case's settings must
  // not carry into the next.
  const DRIVER_DEVMODE defaults = devmode_;
  struct Case {
    const char* label;
    std::function<void(DRIVER_DEVMODE&)> set;
    const char16_t* code;
    // Sets the model's mdFlags to 1 or 0. It changes the last letter of some duplex codes: binding
    // 2 on landscape gives "N00C0J" with the region and "N00C0D" without.
    bool letter_region = true;
  };
  // Turns N-up on with dmpNupDown taken from columns and dmpNupAcross from rows. The four-up cases
  // also set dmpNup299.
  const auto two_up = [](DRIVER_DEVMODE& d, BYTE columns, BYTE rows, BYTE order) {
    d.dmpNup = 1, d.dmpNupDown = columns, d.dmpNupAcross = rows, d.dmpNupOrder = order;
  };
  // Reading the table: "A00C00" is the default colour portrait page. dmColor 1 turns the fourth
  // letter to M, and orientation 2 turns the first letter to B. Four-up with order 2 falls back to
  // "A00C00", and an overlay being recorded over four-up gives "K03C00". A poster of 4 or 9 sheets
  // puts 4 or 9 in the fifth letter, while 16 leaves a 0.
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
         // With duplex binding 3 on landscape and the overlay in front, the code is "V00C0H".
         d.dmOrientation = 2, d.dmpDuplex = 1, d.dmpBinding = 3, d.dmpOverlay = 1, d.dmpOverlayMode = 1,
         d.dmpOverlayLayer = 2;
       },
       u"V00C0H"},
      {"overlay recording wins over N-up",
       [&](DRIVER_DEVMODE& d) { two_up(d, 2, 2, 4), d.dmpNup299 = 1, d.dmpOverlay = 1, d.dmpOverlayMode = 2; },
       u"K03C00"},
      // The fifth letter: the poster's sheets, which the preview draws over the page.
      {"a poster of four sheets", [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; }, u"A00C40"},
      {"a poster of nine sheets, landscape", [](DRIVER_DEVMODE& d) { d.dmOrientation = 2, d.dmpPoster = 9; }, u"B00C90"},
      {"a poster of a count the pages do not offer", [](DRIVER_DEVMODE& d) { d.dmpPoster = 16; }, u"A00C00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    devmode_ = defaults;
    c.set(devmode_);
    // Set for every case, so a case without the region does not leave its flag for the next.
    module_->descriptor->mdFlags = c.letter_region ? 1 : 0;
    EXPECT_EQ(code(), c.code);
  }
}

// Each case turns N-up on with a layout and calls code() only for its side effects. It then checks
// the N-up fields left in devmode_ and the layout number kept in scNupLayoutPrev.
TEST_F(PreviewCodeTest, TwoUpIsNormalisedIntoTheLayoutsThePagesKnow) {
  const DRIVER_DEVMODE defaults = devmode_;
  struct Case {
    const char* label;
    SHORT orientation;
    BYTE columns, rows, order, order4;
    BYTE nup, want_columns, want_rows, want_order;
    INT layout;
  };
  // Portrait with columns 2, rows 1 and order 1 comes out as columns 1, rows 2, order 4 and layout
  // 2. Landscape 1, 2, 4 goes the other way to 2, 1, 1, also layout 2. Order 2, and three pages a
  // sheet, set dmpNup to 0 with layout 1 and leave the other fields as given. The four four-up
  // pairs of order and dmpNup299 give layouts 4 to 7.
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

// The sheet's pages turn the page (the Basic page's orientation buttons and picture) and show
// the preview again: two pages right first lie one above the other under a landscape page, as
// its list shows them, and turned back go right first again. Each four-page layout stays.
TEST_F(PreviewCodeTest, TwoUpTurnedAndTurnedBackKeepsItsOrder) {
  const DRIVER_DEVMODE defaults = devmode_;
  struct Case {
    const char* label;
    BYTE columns, rows, order, order4;
    BYTE turned_columns, turned_rows, turned_order;
    INT turned_layout, layout;
  };
  const Case cases[] = {
      {"two, right first", 1, 2, 3, 4, 2, 1, 1, 2, 3},
      {"two, right first, after four by rows", 1, 2, 3, 1, 2, 1, 1, 2, 3},
      {"two, left first", 1, 2, 4, 4, 2, 1, 1, 2, 2},
      {"four, rows from the right", 2, 2, 3, 1, 2, 2, 3, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    devmode_ = defaults;
    devmode_.dmOrientation = 1;
    devmode_.dmpNup = 1;
    devmode_.dmpNupDown = c.columns;
    devmode_.dmpNupAcross = c.rows;
    devmode_.dmpNupOrder = c.order;
    devmode_.dmpNup299 = c.order4;
    // The orientation turns to landscape only after the portrait fields are set, so the first
    // code() sees a portrait layout on a landscape page.
    devmode_.dmOrientation = 2;
    code();
    EXPECT_EQ(devmode_.dmpNup, 1);
    EXPECT_EQ(devmode_.dmpNupDown, c.turned_columns);
    EXPECT_EQ(devmode_.dmpNupAcross, c.turned_rows);
    EXPECT_EQ(devmode_.dmpNupOrder, c.turned_order);
    EXPECT_EQ(context_.scNupLayoutPrev, c.turned_layout);
    // Turning back restores the fields first set. "two, right first" turns to 2, 1, 1 with layout
    // 2, and comes back as order 3 with layout 3 even though the turned fields held order 1. Left
    // first (order 4) comes back with layout 2, whichever dmpNup299 was set.
    devmode_.dmOrientation = 1;
    code();
    EXPECT_EQ(devmode_.dmpNup, 1);
    EXPECT_EQ(devmode_.dmpNupDown, c.columns);
    EXPECT_EQ(devmode_.dmpNupAcross, c.rows);
    EXPECT_EQ(devmode_.dmpNupOrder, c.order);
    EXPECT_EQ(context_.scNupLayoutPrev, c.layout);
  }
}

// With every setting off, the summary holds one short section for each of model A's document
// pages.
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
  // The summary edit 606 receives the same text that scMsgBuf holds.
  EXPECT_EQ(window_text(GetDlgItem(page_, kSummary)), summary());

  // Sections with their items.
  WatermarkEntry list[1];
  // A single zeroed entry named Confidential with weKind 1, which the summary shows under the
  // bitmap kind's text.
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
  // Without the Letter region the colour planes become an Etc item, which the check at the end of
  // this block relies on.
  module_->descriptor->mdFlags = 0;
  module_->descriptor->mdFeatureWords[0] = 0;  // no Etc item hidden
  // The comma operator runs code() first and then reads the summary it built.
  const std::u16string all = (code(), summary());
  EXPECT_NE(all.find(u"{1450}{1500}{1603}"), std::u16string::npos) << std::string(all.begin(), all.end());
  // The duplex section carries its margin item as "{1534 10 3}", with the two margins in
  // millimetres as set.
  EXPECT_NE(all.find(u"{1453}{1532}{1603}{1598}{1534 10 3}{1603}"), std::u16string::npos);
  // Under language code 0 the watermark kind and the overlay's pages take the ids that do not
  // clash with the font faces (4081 for 1571, 4083 for 1578).
  EXPECT_NE(all.find(u"{1457}{4081}{1603}{1598}Confidential{1603}"), std::u16string::npos);
  EXPECT_NE(all.find(u"{1458}{1599}{1603}{1598}{4083}{1603}{1598}{1581}{1603}{1598}{1582}{1603}"), std::u16string::npos);
  // The Etc page shows the colour planes (mask bit 30 clear, no Letter region).
  EXPECT_NE(all.find(u"{1460}{1469}{1607}{1470}{1609}{1471}{1608}"), std::u16string::npos);

  // Model A has no poster page: a poster that a file or an application asks for is told beside
  // the N-up, with the job's paper and the poster's.
  devmode_.dmpPoster = 2;
  // Job paper 9 and poster paper 8 appear as {904} and {903} after the poster item {1588}, inside
  // the N-up section {1455}.
  devmode_.dmPaperSize = 9;
  devmode_.dmpPosterPaper = 8;
  const std::u16string poster = (code(), summary());
  EXPECT_NE(poster.find(u"{1455}{1600}{1603}{1456}{1588}{1603}{1598}{904}{1597}{903}{1603}"), std::u16string::npos)
      << std::string(poster.begin(), poster.end());
  // Clearing the poster keeps it out of the inches check below.
  devmode_.dmpPoster = 0;

  // The margins in inches: tenths rounded up, as whole and tenth parts.
  devmode_.dmpDefType |= 0x40;
  const std::u16string inches = (code(), summary());
  EXPECT_NE(inches.find(u"{1535 0.4 0.2}"), std::u16string::npos);
}

// ---- The summary's texts ------------------------------------------------------------------------

// The summary in English (language code 0) and through the probe library (every text "[code:id]",
// here under German's code, so that the code is seen to be ORed in), with every page kind that
// has a section in the page list, on a DEVMODE with everything off: Letter, monochrome, no Etc
// item.
class SummaryTextTest : public PreviewCodeTest {
 protected:
  // Adds the probe library and loads the English library uilang0.dll from the driver directory.
  // The model gets nine document page kinds and no basic pages. quiet_ keeps the all-off DEVMODE
  // that every case starts from.
  void SetUp() override {
    PreviewCodeTest::SetUp();
    machine_->root.install_driver_file(u"probe.dll", ui_test::built_library("uilang_probe"));
    english_ = LoadLibraryW((machine_->driver_directory() + u"uilang0.dll").c_str());
    probe_ = LoadLibraryW((machine_->driver_directory() + u"probe.dll").c_str());
    ASSERT_NE(english_, nullptr);
    ASSERT_NE(probe_, nullptr);
    MODEL_DESCRIPTOR& m = *module_->descriptor;
    const WORD kinds[] = {2, 3, 4, 5, 6, 7, 8, 9, 13};
    // Copies the nine kinds into the model's document page list and sets the page count to match.
    for (std::size_t i = 0; i < std::size(kinds); ++i) m.mdDocPages[i] = kinds[i];
    m.mdDocPageCount = static_cast<WORD>(std::size(kinds));
    m.mdBasicPageCount = 0;
    m.mdFlags = 0;              // no Letter region: the colour planes are an item
    m.mdFeatureWords[0] = 0;    // no Etc item hidden
    DRIVER_DEVMODE& d = devmode_;
    d.dmPaperSize = 1;  // Letter
    d.dmColor = 1;
    d.dmpSortMode = 0, d.dmpStaple = 0, d.dmpStapleKind = 0, d.dmpStapleEdge = 0;
    d.dmpOutputFlagU = 1, d.dmpOutputFlagR = 0;
    d.dmpDuplex = 0, d.dmpDuplexMarginOn = 0, d.dmpBinding = 3;
    d.dmpFitToPaper = 0, d.dmpNup = 0, d.dmpWatermark = 0, d.dmpOverlay = 0, d.dmpPoster = 0;
    // The fit, N-up and poster papers are all 11, so every "Letter -> A5" line names A5 as the
    // target.
    d.dmpFitPaper = d.dmpNupPaper = d.dmpPosterPaper = 11;  // A5
    d.dmpOutputPaper = 11;
    d.dmpPageFlags = 1;
    d.dmp761 = d.dmp763 = d.dmp764 = d.dmp765 = d.dmpEtc758 = 0;
    // With dmpPageFlags 1, dmpLayoutVersion 776 and dmpEtcFlags 1, the Etc section reads "Other:
    // None", as the no Etc item case checks. Setting 257 instead brings up item 1468.
    d.dmpLayoutVersion = 776;
    d.dmpEtcFlags = 1;
    quiet_ = d;
    // A text entry and a bitmap entry.
    std::memset(watermarks_, 0, sizeof watermarks_);
    // Entry 0 is a text watermark (weKind 0 from the memset), and entry 1 is a bitmap named Logo.
    std::u16string(u"Confidential").copy(watermarks_[0].weName, 63);
    std::u16string(u"Logo").copy(watermarks_[1].weName, 63);
    watermarks_[1].weKind = 1;
    context_.scWatermarkList = watermarks_;
    context_.scWatermarkCount = 2;
  }
  void TearDown() override {
    // After a case, scLangLib points at english_ or probe_. Nulling it stops the base TearDown
    // from freeing that library a second time.
    context_.scLangLib = nullptr;
    if (english_ != nullptr) FreeLibrary(english_);
    if (probe_ != nullptr) FreeLibrary(probe_);
    PreviewCodeTest::TearDown();
  }
  // No page is given, so only the summary is built into scMsgBuf, using the library and language
  // code swapped in just before.
  std::u16string summary_in(HMODULE library, DWORD code) {
    context_.scLangLib = library;
    context_.scLangCode = code;
    UpdatePreviewAndSummary(nullptr, &context_, kSummary, TRUE);
    return context_.scMsgBuf;
  }

  HMODULE english_ = nullptr;
  HMODULE probe_ = nullptr;
  DRIVER_DEVMODE quiet_{};
  WatermarkEntry watermarks_[2];
};

// Used for failure messages: CR and LF are shown as \r and \n, and every other character is cut to
// one byte.
std::string narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out += c == u'\r' ? std::string("\\r") : c == u'\n' ? std::string("\\n") : std::string(1, static_cast<char>(c));
  return out;
}

TEST_F(SummaryTextTest, EachTextNamesTheSettingItStandsFor) {
  struct Case {
    const char* label;
    std::function<void(DRIVER_DEVMODE&)> set;
    UINT id;                 // the text that names the setting
    const char16_t* english; // where it stands in the English summary
  };
  // staple(kind, edge) turns stapling on with the two values. For example, staple(6, 5) gives two
  // staples on the left edge, text 1526.
  const auto staple = [](BYTE kind, BYTE edge) {
    return [=](DRIVER_DEVMODE& d) { d.dmpStaple = 1, d.dmpStapleKind = kind, d.dmpStapleEdge = edge; };
  };
  const auto duplex = [](BYTE binding) { return [=](DRIVER_DEVMODE& d) { d.dmpDuplex = 1, d.dmpBinding = binding; }; };
  const auto overlay = [](BYTE mode, BYTE pages, BYTE layer, BYTE once) {
    return [=](DRIVER_DEVMODE& d) {
      d.dmpOverlay = 1, d.dmpOverlayMode = mode, d.dmpOverlayPages = pages, d.dmpOverlayLayer = layer, d.dmpOverlayOnce = once;
    };
  };
  const auto nup = [](BYTE columns, BYTE rows, BYTE order, BYTE order4, BYTE border) {
    return [=](DRIVER_DEVMODE& d) {
      d.dmpNup = 1, d.dmpNupDown = columns, d.dmpNupAcross = rows, d.dmpNupOrder = order, d.dmpNup299 = order4;
      d.dmpNupBorder = border;
    };
  };
  const auto poster = [](BYTE sheets) { return [=](DRIVER_DEVMODE& d) { d.dmpPoster = sheets; }; };
  // Only passes the setter through, marking the cases that land in the Etc section.
  const auto etc = [](std::function<void(DRIVER_DEVMODE&)> set) { return set; };
  const Case cases[] = {
      {"collated by the application", [](DRIVER_DEVMODE&) {}, 1501, u"Output: Collated by the application\r\n"},
      {"collated by the printer", [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x80; }, 1500, u"Output: Collated by the printer\r\n"},
      {"finisher sorts", [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; }, 1502, u"Output: Sorted by the finisher\r\n"},
      {"finisher groups", [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x80; }, 1503, u"Output: Grouped by the finisher\r\n"},
      {"finishing off", [](DRIVER_DEVMODE&) {}, 1600, u"Output: Collated by the application\r\nOutput: Off\r\n"},
      {"kind 5 left corner", staple(5, 2), 1518, u"Output: Staple: top left, flat\r\n"},
      {"kind 5 right corner", staple(5, 1), 1519, u"Output: Staple: top right, flat\r\n"},
      {"kind 2 left corner", staple(2, 2), 1520, u"Output: Staple: top left, across\r\n"},
      {"kind 2 right corner", staple(2, 1), 1521, u"Output: Staple: top right, across\r\n"},
      {"kind 1 left corner", staple(1, 2), 1522, u"Output: Staple: top left, upright\r\n"},
      {"kind 1 right corner", staple(1, 1), 1523, u"Output: Staple: top right, upright\r\n"},
      {"kind 3 left corner", staple(3, 2), 1524, u"Output: Staple: top left, slanted\r\n"},
      {"kind 3 right corner", staple(3, 1), 1525, u"Output: Staple: top right, slanted\r\n"},
      {"two staples on the left", staple(6, 5), 1526, u"Output: Two staples: left edge\r\n"},
      {"two staples on the top", staple(6, 3), 1527, u"Output: Two staples: top edge\r\n"},
      {"two staples on the right", staple(6, 4), 1528, u"Output: Two staples: right edge\r\n"},
      {"output flag U clear", [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 0; }, 1529, u"Output: Output option U off\r\n"},
      {"reverse order after a staple",
       [](DRIVER_DEVMODE& d) { d.dmpStaple = 1, d.dmpStapleKind = 6, d.dmpStapleEdge = 5, d.dmpOutputFlagR = 1; }, 1530,
       u"Output: Two staples: left edge\r\n      Pages in reverse order\r\n"},
      {"one-sided", [](DRIVER_DEVMODE&) {}, 1453, u"Two-sided: Off\r\n"},
      {"bound on the left", duplex(3), 1531, u"Two-sided: Binding: left edge\r\n"},
      {"bound on the right", duplex(2), 1532, u"Two-sided: Binding: right edge\r\n"},
      {"bound at the top", duplex(1), 1533, u"Two-sided: Binding: top edge\r\n"},
      {"margins in millimetres",
       [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1, d.dmpDuplexMarginOn = 1, d.dmpDuplexMargin1 = 10, d.dmpDuplexMargin2 = 3; },
       1534, u"Two-sided: Binding: left edge\r\n  Margins 10 mm, 3 mm\r\n"},
      {"margins in inches",
       [](DRIVER_DEVMODE& d) {
         d.dmpDuplex = 1, d.dmpDuplexMarginOn = 1, d.dmpDuplexMargin1 = 10, d.dmpDuplexMargin2 = 3, d.dmpDefType |= 0x40;
       },
       1535, u"\r\n  Margins 0.4 in, 0.2 in\r\n"},
      {"no scaling", [](DRIVER_DEVMODE&) {}, 1454, u"Scaling: Off\r\n"},
      {"fit to paper", [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1, d.dmpScaleMode = 1; }, 1536,
       u"Scaling: Fit to paper\r\n  Letter -> A5 (67 %)\r\n"},
      {"zoom", [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1, d.dmpScaleMode = 2, d.dmpScalePercent = 50; }, 1537,
       u"Scaling: Zoom 50 %\r\n  Letter -> A5\r\n"},
      {"no N-up", [](DRIVER_DEVMODE&) {}, 1455, u"N-up: Off\r\n"},
      {"four pages a sheet", nup(2, 2, 4, 1, 0), 1583, u"N-up: 4 pages\r\n  Letter -> A5\r\n"},
      {"two pages a sheet with frames", nup(1, 2, 4, 0, 1), 1584, u"N-up: 2 pages\r\n  Letter -> A5\r\n  Frame around each page\r\n"},
      {"no watermark", [](DRIVER_DEVMODE&) {}, 1457, u"Watermark: Off\r\n"},
      {"a text watermark", [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1, d.dmpWatermarkIndex = 0; }, 1570,
       u"Watermark: Text\r\n  Confidential\r\n"},
      {"a bitmap watermark", [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1, d.dmpWatermarkIndex = 1; }, 1571,
       u"Watermark: Bitmap\r\n  Logo\r\n"},
      {"no overlay", [](DRIVER_DEVMODE&) {}, 1458, u"Overlay: Off\r\n"},
      {"overlay recorded", overlay(2, 0, 0, 0), 1577, u"Overlay: Recording\r\n"},
      {"overlay printed", overlay(1, 0, 0, 0), 1599, u"Overlay: Printing with overlay\r\n"},
      {"overlay on every page", overlay(1, 1, 0, 0), 1579, u"Overlay: Printing with overlay\r\n  All pages\r\n"},
      {"overlay on the first page", overlay(1, 3, 0, 0), 1578, u"Overlay: Printing with overlay\r\n  First page only\r\n"},
      {"overlay under the text", overlay(1, 0, 1, 0), 1580, u"Overlay: Printing with overlay\r\n  Under the text\r\n"},
      {"overlay over the text", overlay(1, 0, 2, 0), 1581, u"Overlay: Printing with overlay\r\n  Over the text\r\n"},
      {"overlay used once", overlay(1, 0, 0, 1), 1582, u"Overlay: Printing with overlay\r\n  Used once\r\n"},
      {"no poster", [](DRIVER_DEVMODE&) {}, 1456, u"Poster: Off\r\n"},
      {"poster of 2", poster(2), 1588, u"Poster: Poster 2 sheets\r\n  Letter -> A5\r\n"},
      {"poster of 4", poster(4), 1589, u"Poster: Poster 4 sheets\r\n"},
      {"poster of 8", poster(8), 1590, u"Poster: Poster 8 sheets\r\n"},
      {"poster of 9", poster(9), 1591, u"Poster: Poster 9 sheets\r\n"},
      {"no Etc item", [](DRIVER_DEVMODE&) {}, 1602, u"Other: None"},
      {"wider printable area", etc([](DRIVER_DEVMODE& d) { d.dmpPageFlags = 2; }), 1461, u"Other: Extended printable area"},
      {"alternative feed", etc([](DRIVER_DEVMODE& d) { d.dmp761 = 1; }), 1462, u"Other: Alternative feed"},
      {"job option for the printer", etc([](DRIVER_DEVMODE& d) { d.dmp764 = 1; }), 1465,
       u"Other: Job option sent to the printer"},
      {"pages turned", etc([](DRIVER_DEVMODE& d) { d.dmp765 = 3; }), 1466, u"Other: Pages turned 180 degrees"},
      {"bands", etc([](DRIVER_DEVMODE& d) { d.dmpEtc758 = 1; }), 1467, u"Other: Drawing in bands"},
      {"one bit", etc([](DRIVER_DEVMODE& d) { d.dmpLayoutVersion = 257; }), 1468, u"Other: One-bit drawing surface"},
      {"area per page", etc([](DRIVER_DEVMODE& d) { d.dmpPageFlags = 0x21; }), 1476, u"Other: Printable area sent per page"},
      {"job flag R", etc([](DRIVER_DEVMODE& d) { d.dmpDuplex = 1, d.dmpEtcFlags = 2; }), 1477,
       u"Other: Two-sided job option sent to the printer"},
      {"colour planes", etc([](DRIVER_DEVMODE& d) { d.dmColor = 2, d.dmpColorPlanes = 0xF; }), 1469,
       u"Other: Colour planes (cyan, magenta, yellow, black)"},
      {"two planes", etc([](DRIVER_DEVMODE& d) { d.dmColor = 2, d.dmpColorPlanes = 0x5; }), 1471,
       u"Other: Colour planes (cyan, yellow)"},
      {"simplified rendering", etc([](DRIVER_DEVMODE& d) { d.dmp763 = 1; }), 1474, u"Other: Simplified rendering"},
      {"two items: the second on its own line, indented", etc([](DRIVER_DEVMODE& d) { d.dmpPageFlags = 2, d.dmp761 = 1; }),
       1462, u"Other: Extended printable area\r\n  Alternative feed"},
  };
  // Each case runs twice from quiet_. In English the expected passage must appear, and through the
  // probe with code 0x1000 the text "[1000:id]" must appear. devmode_ is reset between the two
  // runs because the summary call can change it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    devmode_ = quiet_;
    c.set(devmode_);
    const std::u16string english = summary_in(english_, 0);
    EXPECT_NE(english.find(c.english), std::u16string::npos) << narrow(english);
    devmode_ = quiet_;
    c.set(devmode_);
    // Language code 0x1000 shows as "1000" in the probe's texts.
    const std::u16string probed = summary_in(probe_, 0x1000);
    const std::string id = "[1000:" + std::to_string(c.id) + "]";
    EXPECT_NE(probed.find(std::u16string(id.begin(), id.end())), std::u16string::npos)
        << narrow(probed);
  }
}

// These models name the postcard by its size where the Letter region is set: the N-up target
// among the output papers, in English and through the probe library.
TEST_F(SummaryTextTest, ThePostcardIsNamedWithItsSizeInTheLetterRegion) {
  const MODEL_DESCRIPTOR& m = *module_->descriptor;
  int postcard = -1;
  // The postcard's paper value is taken from the model's output paper row with string 914, and the
  // test stops when no such row exists.
  for (WORD i = 0; i < m.mdOutputPaperCount; ++i) {
    if (m.mdOutputPaperList[i].string_id == 914) postcard = m.mdOutputPaperList[i].value;
  }
  ASSERT_GE(postcard, 0);
  module_->descriptor->mdFlags = 1;
  devmode_ = quiet_;
  // Sets four-up to the postcard with the Letter region on.
  devmode_.dmpNup = 1, devmode_.dmpNupDown = 2, devmode_.dmpNupAcross = 2, devmode_.dmpNupOrder = 4, devmode_.dmpNup299 = 1;
  devmode_.dmpNupPaper = static_cast<SHORT>(postcard);
  const std::u16string english = summary_in(english_, 0);
  EXPECT_NE(english.find(u"N-up: 4 pages\r\n  Letter -> Postcard (100 x 148 mm)\r\n"), std::u16string::npos) << narrow(english);
  const std::u16string probed = summary_in(probe_, 0x1000);
  // Through the probe, the N-up target line appears as 1598, 920, 1597 and 4008 in turn.
  EXPECT_NE(probed.find(u"[1000:1598][1000:920][1000:1597][1000:4008]"), std::u16string::npos) << narrow(probed);
  // Without the Letter region the row's own name.
  module_->descriptor->mdFlags = 0;
  // With mdFlags 0 the postcard keeps its row's own name, with no size.
  EXPECT_NE(summary_in(english_, 0).find(u"Letter -> Postcard\r\n"), std::u16string::npos);
}

TEST_F(PreviewCodeTest, TheWatermarkScaleMakesThePapersShortSide75Pixels) {
  // A renderer that keeps the resolution it is given.
  static WORD given = 0;
  DWORD(WINAPI * keep)(const WMKINFO*, WORD) = [](const WMKINFO*, WORD resolution) -> DWORD {
    given = resolution;
    return 0;
  };
  // The preview calls the first of the WMK_SLOT_COUNT slots with the resolution, and the remaining
  // slots stay null here.
  const FARPROC table[WMK_SLOT_COUNT] = {reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(keep)), nullptr,
                                         nullptr, nullptr};
  module_->watermark_table = table;
  WatermarkEntry entry;
  std::memset(&entry, 0, sizeof entry);
  // The gaps come out ten times larger in the DEVMODE, 12 and 3 becoming 120 and 30.
  entry.weTileGapX = 12;
  entry.weTileGapY = 3;

  devmode_.dmPrintQuality = 600;
  devmode_.dmPaperSize = 9;            // A4
  devmode_.dmpSourceImageWidth = 4660;  // 4960 dots less two margins of 150
  // A4's short side is 2100 tenths of a millimetre, or 8.27 in, and 75 pixels over 8.27 in is
  // 9.07, which gives 9.
  SetPreviewWatermarkScale(&context_, &entry, 1);
  // The sheet the preview draws is the whole paper: 75 pixels over its short side, 4960 dots
  // of A4 at 600 dpi (9.07), not over the imageable width inside the margins (9.66, so 10).
  EXPECT_EQ(std::min(devmode_.dmpOutputPaperWidth, devmode_.dmpOutputPaperHeight), 2100);  // 0.1 mm
  EXPECT_EQ(given, 9);
  EXPECT_EQ(devmode_.dmpWatermarkTileGapX, 120);
  EXPECT_EQ(devmode_.dmpWatermarkTileGapY, 30);
  ASSERT_NE(context_.scWmkInfo, nullptr);
  // The call also stores a watermark record, switched on, in scWmkInfo, which TearDown frees.
  EXPECT_EQ(reinterpret_cast<const WMKINFO*>(context_.scWmkInfo)->wiOn, 1);

  // The rounding and the floor of the resolution itself, at 600 dpi: A4's short side 210 mm is
  // 4960 dots, 75 pixels over it 9.07; a picture of 76 pixels over 25.4 mm is 76 dpi, of 100
  // over 2 m 1.27, of 1 over 2 m 0.01, raised to 1.
  EXPECT_EQ(PreviewResolution(devmode_, 75, 2100), 9);
  EXPECT_EQ(PreviewResolution(devmode_, 76, 254), 76);
  EXPECT_EQ(PreviewResolution(devmode_, 100, 20000), 1);
  EXPECT_EQ(PreviewResolution(devmode_, 1, 20000), 1);
  // An extent of 0 also gives 1 rather than any other value.
  EXPECT_EQ(PreviewResolution(devmode_, 75, 0), 1);

  // The imageable extent is the fed paper's with N-up on, the source's otherwise; axis 1 and any
  // other is the vertical one.
  EXPECT_EQ(GetImageableExtent(&context_, 0), devmode_.dmpSourceImageWidth);
  EXPECT_EQ(GetImageableExtent(&context_, 1), devmode_.dmpSourceImageHeight);
  EXPECT_EQ(GetImageableExtent(&context_, 7), devmode_.dmpSourceImageHeight);
  // With N-up on, axis 0 reads dmpOutputImageWidth in place of the source width.
  devmode_.dmpNup = 1;
  EXPECT_EQ(GetImageableExtent(&context_, 0), devmode_.dmpOutputImageWidth);
}

}  // namespace
