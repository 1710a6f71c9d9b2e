// The derived members of a DEVMODE: the sizes of built and merged records, the sheet, margins,
// feed and rotation, the two-page N-up grid, booklet and poster sheets, the ICM bits, the
// fit-to-paper percentage, the driver directory and the poster magnification.
#include "rules/derived_layout.h"

#include "rules/module_support.h"
#include "rules/paper_rules.h"

#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

constexpr Model both_models[] = {Model::A, Model::B};

class DerivedLayoutTest : public rules_test::LocaleTest {
 protected:
  explicit DerivedLayoutTest(winplat::testing::MachineOptions options = {}) : root_(std::move(options)) {}

  void SetUp() override {
    rules_test::LocaleTest::SetUp();
    winplat::testing::set_user_country(u"49");  // an A4 country
  }

  winplat::testing::MachineRoot root_;
};

// The derived sizes of a record, heights first as the record keeps them.
struct DerivedSizes {
  int paper_height, paper_width;        // 0.1 mm
  int image_height, image_width;        // the application's page, dots
  int output_paper;
  int output_height, output_width;      // 0.1 mm
  int output_image_height, output_image_width;
  int assembled_height, assembled_width;
  int sheet_height, sheet_width;
  int margin_y, margin_x;
  int feed, rotation;
};

DerivedSizes derived_sizes_of(const DRIVER_DEVMODE& devmode) {
  return {devmode.dmpPaperHeight,        devmode.dmpPaperWidth,        devmode.dmpSourceImageHeight,
          devmode.dmpSourceImageWidth,   devmode.dmpOutputPaper,       devmode.dmpOutputPaperHeight,
          devmode.dmpOutputPaperWidth,   devmode.dmpOutputImageHeight, devmode.dmpOutputImageWidth,
          get_assembled_height(devmode), get_assembled_width(devmode), devmode.dmpSheetHeight,
          devmode.dmpSheetWidth,         devmode.dmpMarginY,           devmode.dmpMarginX,
          devmode.dmpFeedDirection,      devmode.dmpRotation};
}

std::string describe(const DerivedSizes& s) {
  char text[320];
  std::snprintf(text, sizeof(text),
                "page %d x %d (image %d x %d), fed %d: %d x %d (image %d x %d), assembled %d x %d, sheet %d x %d, "
                "margins %d, %d, feed %d, rotation %d",
                s.paper_height, s.paper_width, s.image_height, s.image_width, s.output_paper, s.output_height,
                s.output_width, s.output_image_height, s.output_image_width, s.assembled_height, s.assembled_width,
                s.sheet_height, s.sheet_width, s.margin_y, s.margin_x, s.feed, s.rotation);
  return text;
}

// ---- Derived sizes of built and merged records -------------------------------------------

// The defaults leave the builder with no sizes at all; the derived-size step gives them those
// of their paper, at 600 dpi in printable-area mode 1.
TEST_F(DerivedLayoutTest, DerivedSizesOfPapersAndOrientations) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT orientation;
    DerivedSizes expected;
  };
  const Case cases[] = {
      {"A4 portrait", 9, 1,
       {2970, 2100, 6752, 4672, 9, 2970, 2100, 6752, 4672, 6752, 4672, 7014, 4960, 131, 144, 1, 90}},
      {"A4 landscape", 9, 2,
       {2100, 2970, 4752, 6768, 9, 2100, 2970, 4752, 6768, 4752, 6768, 4960, 7014, 104, 123, 1, 0}},
      {"A3 portrait", 8, 1,
       {4200, 2970, 9664, 6720, 8, 4200, 2970, 9664, 6720, 9664, 6720, 9920, 7014, 128, 147, 0, 0}},
      {"A3 landscape", 8, 2,
       {2970, 4200, 6800, 9680, 8, 2970, 4200, 6800, 9680, 6800, 9680, 7014, 9920, 107, 120, 0, 90}},
      {"Letter portrait", 1, 1,
       {2794, 2159, 6336, 4800, 1, 2794, 2159, 6336, 4800, 6336, 4800, 6600, 5100, 132, 150, 1, 90}},
      {"postcard portrait", 43, 1,
       {1480, 1000, 3184, 2048, 43, 1480, 1000, 3184, 2048, 3184, 2048, 3496, 2362, 156, 157, 0, 0}},
      {"paper 670 portrait", 670, 1,
       {4572, 3048, 10800, 7200, 670, 4572, 3048, 10800, 7200, 10800, 7200, 10800, 7200, 0, 0, 0, 0}},
      {"paper 668 landscape", 668, 2,
       {1048, 2413, 2474, 5700, 668, 1048, 2413, 2474, 5700, 2474, 5700, 2474, 5700, 0, 0, 0, 90}},
      // User size 200 x 150 mm: 600 x 2000 / 254 = 4724 and 600 x 1500 / 254 = 3543 dots.
      {"user size portrait", 256, 1,
       {2000, 1500, 4724, 3543, 256, 2000, 1500, 4724, 3543, 4724, 3543, 4724, 3543, 0, 0, 0, 0}},
      {"user size landscape", 256, 2,
       {1500, 2000, 3543, 4724, 256, 1500, 2000, 3543, 4724, 3543, 4724, 3543, 4724, 0, 0, 0, 90}},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      auto devmode = make_defaults(module);
      devmode->dmPaperSize = c.paper;
      devmode->dmOrientation = c.orientation;
      devmode->dmPaperLength = 2000;
      devmode->dmPaperWidth = 1500;
      compute_derived_sizes(module.get(), devmode.get());
      EXPECT_EQ(describe(derived_sizes_of(*devmode)), describe(c.expected));
    }
  }
}

// Whatever paper and orientation a record is built or merged with, it leaves with the sizes
// of that paper and of the paper that is fed, never with another paper's or none.
TEST_F(DerivedLayoutTest, NoRecordLeavesWithoutTheSizesOfItsPapers) {
  for (const Model model : both_models) {
    TestModule module(model);
    const MODEL_DESCRIPTOR& descriptor = module.descriptor();
    for (int index = 0; index < descriptor.mdPaperCount; ++index) {
      const SHORT paper = static_cast<SHORT>(descriptor.mdPaperList[index].value);
      for (const SHORT orientation : {SHORT{1}, SHORT{2}}) {
        for (const BYTE nup : {BYTE{0}, BYTE{1}}) {
          SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", paper " + std::to_string(paper) +
                       ", orientation " + std::to_string(orientation) + ", N-up " + std::to_string(nup));
          // A record whose sizes are those of A3 (from an earlier merge) changes paper.
          auto devmode = make_defaults(module);
          devmode->dmPaperSize = 8;
          compute_derived_sizes(module.get(), devmode.get());
          devmode->dmPaperSize = paper;
          devmode->dmOrientation = orientation;
          devmode->dmpNup = nup;
          devmode->dmpNupPaper = 11;  // A5
          compute_derived_sizes(module.get(), devmode.get());

          const int fed = nup == 1 ? 11 : paper;
          EXPECT_EQ(devmode->dmpOutputPaper, fed);
          EXPECT_GT(devmode->dmpPaperHeight, 0);
          EXPECT_GT(devmode->dmpPaperWidth, 0);
          EXPECT_GT(devmode->dmpSourceImageHeight, 0);
          EXPECT_GT(devmode->dmpSourceImageWidth, 0);
          EXPECT_GT(devmode->dmpSheetHeight, 0);
          EXPECT_GT(devmode->dmpSheetWidth, 0);
          EXPECT_GT(devmode->dmpOutputImageHeight, 0);
          EXPECT_GT(devmode->dmpOutputImageWidth, 0);
          if (paper != 256) {
            const PaperExtent page = GetPaperSize(module.get(), nullptr, paper, orientation);
            EXPECT_EQ(devmode->dmpPaperHeight, page.cy);
            EXPECT_EQ(devmode->dmpPaperWidth, page.cx);
            const PaperExtent sheet = GetPrintableSize(module.get(), devmode.get(), paper, orientation);
            EXPECT_EQ(devmode->dmpSheetHeight, sheet.cy);
            EXPECT_EQ(devmode->dmpSheetWidth, sheet.cx);
          }
          if (fed != 256) {
            const PaperExtent image = GetImageableSize(module.get(), devmode.get(), fed, orientation);
            EXPECT_EQ(get_assembled_height(*devmode), image.cy);
            EXPECT_EQ(get_assembled_width(*devmode), image.cx);
          }
        }
      }
    }
  }
}

// Secondary papers from outside that the model does not offer fall back to the locale's paper,
// so the fed paper, the booklet and the poster sheets get sizes.
TEST_F(DerivedLayoutTest, SecondaryPapersFromOutsideStillGetSizes) {
  for (const auto& [country, fallback] : {std::pair{u"49", 9}, std::pair{u"1", 1}}) {
    winplat::testing::set_user_country(country);
    const TestModule module(Model::A);
    auto devmode = make_defaults(module);
    devmode->dmpNup = 1;
    devmode->dmpNupPaper = 2;          // unknown
    devmode->dmpBooklet = 1;
    devmode->dmpBookletPaper = 670;    // not an output paper
    devmode->dmpPoster = 4;
    devmode->dmpPosterPaper = 518;     // in the metrics, but not one of the model's papers
    compute_derived_sizes(module.get(), devmode.get());

    SCOPED_TRACE(fallback == 9 ? "A4 country" : "Letter country");
    EXPECT_EQ(devmode->dmpNupPaper, fallback);
    EXPECT_EQ(devmode->dmpOutputPaper, fallback);
    EXPECT_GT(devmode->dmpOutputImageHeight, 0);
    EXPECT_EQ(devmode->dmpBookletPaper, fallback);
    EXPECT_EQ(devmode->dmpPosterPaper, fallback);
    for (int i = 0; i < 4; ++i) {
      EXPECT_GT(devmode->dmpBookletSize[i], 0) << i;
      EXPECT_GT(devmode->dmpPosterSheetSize[i], 0) << i;
    }
  }
}

// The derived-size step changes sizes, not the flags or texts of the defaults.
TEST_F(DerivedLayoutTest, DerivedSizesKeepFlagsAndTexts) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    auto devmode = make_defaults(module);
    const DWORD fields = devmode->dmFields;
    compute_derived_sizes(module.get(), devmode.get());
    EXPECT_EQ(devmode->dmFields, fields);
    EXPECT_EQ(devmode->dmpDriverDir[0], 0);
    EXPECT_TRUE(IsValidDriverDevmode(devmode.get()));
  }
}

// ---- ComputeDerivedLayout ----------------------------------------------------------------------

TEST_F(DerivedLayoutTest, IcmBitsFollowColourAndMatchingSystem) {
  struct Case {
    SHORT color;
    DWORD matching_system;
    bool icm_bits;
  };
  const Case cases[] = {{2, 0, true}, {2, 1, false}, {1, 0, false}, {1, 1, false}, {2, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("colour " + std::to_string(c.color) + ", system " + std::to_string(c.matching_system));
    DRIVER_DEVMODE devmode{};
    devmode.dmColor = c.color;
    devmode.dmpColorMatchingSystem = c.matching_system;
    devmode.dmFields = c.icm_bits ? DM_COPIES : DM_COPIES | DM_ICMMETHOD | DM_ICMINTENT;
    devmode.dmDitherType = 7;
    UpdateIcmFieldBits(&devmode);
    EXPECT_EQ(devmode.dmFields, c.icm_bits ? DM_COPIES | DM_ICMMETHOD | DM_ICMINTENT : DM_COPIES);
    EXPECT_EQ(devmode.dmDitherType, 1u);
  }
}

TEST_F(DerivedLayoutTest, PostcardFlagAndMargins) {
  struct Case {
    const char* name;
    const char16_t* model_name;  // null: the model's own
    SHORT paper;
    BYTE page_flags;
    SHORT resolution;
    BYTE flags_after;
    SHORT margin_y, margin_x;
    SHORT postcard_y, postcard_x;
  };
  // Postcard margins in the table: 600 dpi mode 1 156 (vertical), 157; mode 2 100, 100;
  // 300 dpi mode 1 75, 75. The postcard X margin is written only for the postcard.
  const Case cases[] = {
      {"mode 1, 600 dpi", nullptr, 43, 0x01, 600, 0x81, 156, 157, 119, 119},
      {"mode 2, 600 dpi", nullptr, 43, 0x02, 600, 0x82, 100, 100, 120, 120},
      {"mode 1, 300 dpi", nullptr, 43, 0x01, 300, 0x81, 75, 75, 59, 59},
      {"mode 2, 300 dpi", nullptr, 43, 0x02, 300, 0x82, 50, 50, 60, 60},
      {"A4 clears the flag", nullptr, 9, 0x81, 600, 0x01, 131, 144, 131, -1},
      {"copier model M44 sets it too", u"OKAVA vantra Color M44", 43, 0x01, 600, 0x81, 156, 157, 119, 119},
      {"model C610 keeps the flag off", u"OKAVA Quelm Color C610", 43, 0x01, 600, 0x01, 156, 157, 156, -1},
      {"model C610 keeps it on", u"OKAVA Quelm Color C610", 9, 0x81, 600, 0x81, 131, 144, 119, 119},
  };
  for (const Model model : both_models) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      const TestModule module(model, c.model_name);
      auto devmode = make_defaults(module);
      devmode->dmPaperSize = c.paper;
      devmode->dmpPageFlags = c.page_flags;
      devmode->dmPrintQuality = c.resolution;
      devmode->dmYResolution = c.resolution;
      devmode->dmpPostcardMarginX = -1;
      ComputeDerivedLayout(module.get(), devmode.get());
      EXPECT_EQ(devmode->dmpPageFlags, c.flags_after);
      EXPECT_EQ(devmode->dmpMarginY, c.margin_y);
      EXPECT_EQ(devmode->dmpMarginX, c.margin_x);
      EXPECT_EQ(devmode->dmpPostcardMarginY, c.postcard_y);
      EXPECT_EQ(devmode->dmpPostcardMarginX, c.postcard_x);
    }
  }
}

TEST_F(DerivedLayoutTest, TwoPageGridTurnsWithThePage) {
  struct Case {
    const char* name;
    SHORT orientation;
    BYTE nup, down, across, order;
    BYTE down_after, across_after, order_after;
  };
  const Case cases[] = {
      {"portrait, stacked: side by side", 1, 1, 2, 1, 1, 1, 2, 4},
      {"portrait, side by side stays", 1, 1, 1, 2, 3, 1, 2, 3},
      {"landscape, side by side: stacked", 2, 1, 1, 2, 4, 2, 1, 1},
      {"landscape, stacked stays", 2, 1, 2, 1, 3, 2, 1, 3},
      {"four pages stay", 1, 1, 2, 2, 3, 2, 2, 3},
      {"N-up off", 1, 0, 2, 1, 3, 2, 1, 3},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    devmode->dmOrientation = c.orientation;
    devmode->dmpNup = c.nup;
    devmode->dmpNupDown = c.down;
    devmode->dmpNupAcross = c.across;
    devmode->dmpNupOrder = c.order;
    ComputeDerivedLayout(module.get(), devmode.get());
    EXPECT_EQ(devmode->dmpNupDown, c.down_after);
    EXPECT_EQ(devmode->dmpNupAcross, c.across_after);
    EXPECT_EQ(devmode->dmpNupOrder, c.order_after);
  }
}

// Every layout of the N-up page's list, its page turned and turned back: the two pages lie as the
// page shows them for each orientation, and back where they started come back in the order they
// were written in, right first too; four pages never turn. Byte 299 beside two pages holds what
// the page left there (the order of a four-page layout chosen before).
TEST_F(DerivedLayoutTest, EveryLayoutTurnedAndTurnedBackKeepsItsOrder) {
  struct Grid {
    BYTE down, across, order;
  };
  struct Case {
    const char* name;
    SHORT orientation;
    Grid written;
    BYTE extra;
    Grid turned;
  };
  const Case cases[] = {
      {"portrait, two, left first", 1, {1, 2, 4}, 4, {2, 1, 1}},
      {"portrait, two, left first, after four by rows", 1, {1, 2, 4}, 1, {2, 1, 1}},
      {"portrait, two, left first, byte 299 given as 2", 1, {1, 2, 4}, 2, {2, 1, 1}},
      {"portrait, two, right first", 1, {1, 2, 3}, 4, {2, 1, 1}},
      {"portrait, two, right first, after four by rows", 1, {1, 2, 3}, 1, {2, 1, 1}},
      {"portrait, two, right first, after four in columns from the right", 1, {1, 2, 3}, 3, {2, 1, 1}},
      {"portrait, four, rows from the left", 1, {2, 2, 4}, 1, {2, 2, 4}},
      {"portrait, four, rows from the right", 1, {2, 2, 3}, 1, {2, 2, 3}},
      {"portrait, four, columns from the left", 1, {2, 2, 1}, 4, {2, 2, 1}},
      {"portrait, four, columns from the right", 1, {2, 2, 1}, 3, {2, 2, 1}},
      {"landscape, two, top first", 2, {2, 1, 1}, 4, {1, 2, 4}},
      {"landscape, two, top first, after four in columns from the right", 2, {2, 1, 1}, 3, {1, 2, 4}},
      {"landscape, four, rows from the left", 2, {2, 2, 4}, 1, {2, 2, 4}},
      {"landscape, four, columns from the right", 2, {2, 2, 1}, 3, {2, 2, 1}},
  };
  const TestModule module(Model::A);
  const auto expect_grid = [](const DRIVER_DEVMODE& d, const Grid& g) {
    EXPECT_EQ(d.dmpNup, 1);
    EXPECT_EQ(d.dmpNupDown, g.down);
    EXPECT_EQ(d.dmpNupAcross, g.across);
    EXPECT_EQ(d.dmpNupOrder, g.order);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    devmode->dmOrientation = c.orientation;
    devmode->dmpNup = 1;
    devmode->dmpNupDown = c.written.down;
    devmode->dmpNupAcross = c.written.across;
    devmode->dmpNupOrder = c.written.order;
    devmode->dmpNup299 = c.extra;
    ComputeDerivedLayout(module.get(), devmode.get());
    expect_grid(*devmode, c.written);
    devmode->dmOrientation = c.orientation == 1 ? 2 : 1;
    ComputeDerivedLayout(module.get(), devmode.get());
    expect_grid(*devmode, c.turned);
    devmode->dmOrientation = c.orientation;
    ComputeDerivedLayout(module.get(), devmode.get());
    expect_grid(*devmode, c.written);
    if (c.written.down * c.written.across == 4) {
      EXPECT_EQ(devmode->dmpNup299, c.extra);
    }
    // Turned once more, the pages lie as after the first turn.
    devmode->dmOrientation = c.orientation == 1 ? 2 : 1;
    ComputeDerivedLayout(module.get(), devmode.get());
    expect_grid(*devmode, c.turned);
  }
}

TEST_F(DerivedLayoutTest, BookletSheetLiesAcrossThePage) {
  struct Case {
    const char* name;
    SHORT orientation;
    SHORT paper;
    SHORT sheet_orientation;
    SHORT size[4];
    BYTE feed;
    SHORT rotation;
  };
  const Case cases[] = {
      {"portrait pages on A3", 1, 8, 2, {2970, 4200, 6800, 9680}, 0, 90},
      {"landscape pages on A4", 2, 9, 1, {2970, 2100, 6752, 4672}, 1, 90},
      {"portrait pages on Letter", 1, 1, 2, {2159, 2794, 4896, 6352}, 1, 0},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      auto devmode = make_defaults(module);
      devmode->dmOrientation = c.orientation;
      devmode->dmpBooklet = 1;
      devmode->dmpBookletPaper = c.paper;
      ComputeDerivedLayout(module.get(), devmode.get());
      EXPECT_EQ(devmode->dmpBookletOrientation, c.sheet_orientation);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(devmode->dmpBookletSize[i], c.size[i]) << i;
      EXPECT_EQ(devmode->dmpBookletFeed, c.feed);
      EXPECT_EQ(devmode->dmpBookletRotation, c.rotation);
    }
  }

  // Booklet off: the booklet members stay as they are.
  const TestModule module(Model::A);
  auto devmode = make_defaults(module);
  devmode->dmpBookletOrientation = 7;
  ComputeDerivedLayout(module.get(), devmode.get());
  EXPECT_EQ(devmode->dmpBookletOrientation, 7);
  EXPECT_EQ(devmode->dmpBookletSize[0], 0);
}

TEST_F(DerivedLayoutTest, PosterSheetsAndSource) {
  struct Case {
    const char* name;
    BYTE poster;
    SHORT orientation;
    SHORT sheet_orientation;
    SHORT sheet[4];
    bool source_taken;
    bool source_given = true;  // the record holds a source size (Legal's)
  };
  // The job is on A4, the poster sheets A3.
  const Case cases[] = {
      {"2 sheets turn", 2, 1, 2, {2970, 4200, 6800, 9680}, true},
      {"4 sheets keep the page's orientation", 4, 1, 1, {4200, 2970, 9664, 6720}, true},
      {"8 sheets turn", 8, 2, 1, {4200, 2970, 9664, 6720}, true},
      {"9 sheets", 9, 2, 2, {2970, 4200, 6800, 9680}, true},
      {"16 sheets", 16, 1, 1, {4200, 2970, 9664, 6720}, true},
      {"free tiling keeps its source", 64, 2, 2, {2970, 4200, 6800, 9680}, false},
      // As the merge gives it: without a source size, free tiling tiles the job's own page.
      {"free tiling without a source tiles the page", 64, 2, 2, {2970, 4200, 6800, 9680}, true, false},
  };
  constexpr SHORT kLegal[4] = {3556, 2159, 8160, 4864};
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      auto devmode = make_defaults(module);
      devmode->dmOrientation = c.orientation;
      devmode->dmpPoster = c.poster;
      devmode->dmpPosterPaper = 8;
      devmode->dmpPosterSourcePaper = 5;
      if (c.source_given) std::copy(std::begin(kLegal), std::end(kLegal), devmode->dmpPosterSourceSize);
      compute_derived_sizes(module.get(), devmode.get());
      EXPECT_EQ(devmode->dmpPosterOrientation, c.sheet_orientation);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(devmode->dmpPosterSheetSize[i], c.sheet[i]) << i;
      EXPECT_EQ(devmode->dmpPosterFeed, 0);  // A3
      EXPECT_EQ(devmode->dmpPosterRotation, c.sheet_orientation == 2 ? 90 : 0);
      // On a poster the job's feed is that of the poster sheets.
      EXPECT_EQ(devmode->dmpFeedDirection, 0);
      EXPECT_EQ(devmode->dmpPosterSourcePaper, c.source_taken ? 9 : 5);
      if (c.source_taken) {
        const SHORT source[4] = {devmode->dmpPaperHeight, devmode->dmpPaperWidth, devmode->dmpSourceImageHeight,
                                 devmode->dmpSourceImageWidth};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(devmode->dmpPosterSourceSize[i], source[i]) << i;
      } else {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(devmode->dmpPosterSourceSize[i], kLegal[i]) << i;
      }
    }
  }
}

// The user size has no metrics of its own, so poster sheets of it would have no size: they
// become the locale's paper (A4 here, 297 x 210 mm, 6752 x 4672 dots imageable), and the
// magnification has sheets to work with.
TEST_F(DerivedLayoutTest, PosterSheetsOfTheUserSizeBecomeTheLocalePaper) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    auto devmode = make_defaults(module);
    devmode->dmpPoster = 4;
    devmode->dmpPosterPaper = 256;
    compute_derived_sizes(module.get(), devmode.get());
    EXPECT_EQ(devmode->dmpPosterPaper, 9);
    EXPECT_EQ(devmode->dmpPosterSourcePaper, 9);
    EXPECT_EQ(std::vector<SHORT>(devmode->dmpPosterSheetSize, devmode->dmpPosterSheetSize + 4),
              (std::vector<SHORT>{2970, 2100, 6752, 4672}));
    EXPECT_GT(compute_poster_magnification(devmode.get()), 100);
  }
}

TEST_F(DerivedLayoutTest, DriverDirectoryFollowsTheSystemDirectory) {
  const TestModule module(Model::B);
  auto devmode = make_defaults(module);
  ComputeDerivedLayout(module.get(), devmode.get());
  EXPECT_EQ(std::u16string(devmode->dmpDriverDir), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3");
}

class OtherSystemDirectoryTest : public DerivedLayoutTest {
 protected:
  OtherSystemDirectoryTest() : DerivedLayoutTest(options()) {}
  static winplat::testing::MachineOptions options() {
    winplat::testing::MachineOptions options;
    options.system_directory = u"D:\\WINNT\\system32";
    options.windows_directory = u"D:\\WINNT";
    return options;
  }
};

TEST_F(OtherSystemDirectoryTest, DriverDirectoryOnAnotherDrive) {
  const TestModule module(Model::A);
  auto devmode = make_defaults(module);
  // Whatever text was there goes, to the last unit.
  for (auto& unit : devmode->dmpDriverDir) unit = u'x';
  ComputeDerivedLayout(module.get(), devmode.get());
  const std::u16string expected = u"D:\\WINNT\\system32\\spool\\drivers\\w32x86\\3";
  EXPECT_EQ(std::u16string(devmode->dmpDriverDir), expected);
  for (std::size_t i = expected.size(); i < 260; ++i) ASSERT_EQ(devmode->dmpDriverDir[i], 0) << i;
}

// ---- Fit-to-paper percentage -------------------------------------------------------------------

TEST_F(DerivedLayoutTest, ScalePercent) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT orientation;
    int target;
    WORD lang_unit;
    SHORT stored;
    SHORT returned;
  };
  const Case cases[] = {
      // 6752 x 6720 / 4672 = 9711 > 9664: the height limits, 9664 / 6752; remainder 2912 < 3376.
      {"A4 to A3 portrait", 9, 1, 8, 0, 143, 143},
      // 4752 x 9680 / 6768 = 6796 <= 6800: the width limits, 9680 / 6768.
      {"A4 to A3 landscape", 9, 2, 8, 0, 143, 143},
      // The width limits, 3184 / 4672 = 68.15; remainder 3184 is at least half of 4672.
      {"A4 to A5", 9, 1, 11, 0, 68, 69},
      {"A4 to A4", 9, 1, 9, 0, 100, 100},
      {"A3 to A4", 8, 1, 9, 0, 69, 70},
      {"target not fed: A4", 9, 1, 668, 0, 100, 100},
      // Letter 4800 x 6336: the height limits, 6336 / 6752 = 93.8.
      {"target not fed in a Letter region: Letter", 9, 1, 670, 0x02, 93, 94},
      {"unknown target", 9, 1, -5, 0x02, 93, 94},
      // User size 200 x 150 mm is 4724 x 3543 dots: onto A4 the width limits, 4672 / 3543.
      {"user size to A4", 256, 1, 9, 0, 131, 131},
  };
  for (const Model model : both_models) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      TestModule module(model);
      module.descriptor().mdLangUnit = c.lang_unit;
      auto devmode = make_defaults(module);
      devmode->dmPaperSize = c.paper;
      devmode->dmOrientation = c.orientation;
      devmode->dmPaperLength = 2000;
      devmode->dmPaperWidth = 1500;
      apply_job_paper_sizes(module.get(), devmode.get());
      EXPECT_EQ(ComputeScalePercent(module.get(), devmode.get(), c.target), c.returned);
      EXPECT_EQ(devmode->dmpScalePercent, c.stored);
    }
  }
}

TEST_F(DerivedLayoutTest, ScalePercentWithoutAnAreaIsOneHundred) {
  const TestModule module(Model::A);
  auto devmode = make_defaults(module);
  devmode->dmPaperSize = 256;  // the user size with no imageable size yet
  EXPECT_EQ(ComputeScalePercent(module.get(), devmode.get(), 9), 100);
  EXPECT_EQ(devmode->dmpScalePercent, 100);
  EXPECT_EQ(ComputeScalePercent(nullptr, devmode.get(), 9), 100);  // no descriptor, no sizes
  EXPECT_EQ(ComputeScalePercent(module.get(), nullptr, 9), 0);
}

TEST_F(DerivedLayoutTest, ScalePercentTarget) {
  struct Case {
    const char* name;
    BYTE fit, scale_mode, nup;
    SHORT expected;
  };
  // Job on A4; fit-to-paper target A3 (143 %), N-up sheet A5 (68 %); the user's figure is 250.
  const Case cases[] = {
      {"fit by paper", 1, 1, 0, 143},
      {"fit by percentage keeps the figure", 1, 2, 1, 250},
      {"N-up sheet", 0, 1, 1, 68},
      {"neither: the job's paper", 0, 1, 0, 100},
      {"fit with another scale mode: the N-up sheet", 1, 3, 1, 68},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    devmode->dmpFitToPaper = c.fit;
    devmode->dmpScaleMode = c.scale_mode;
    devmode->dmpFitPaper = 8;
    devmode->dmpNup = c.nup;
    devmode->dmpNupPaper = 11;
    devmode->dmpScalePercent = 250;
    compute_derived_sizes(module.get(), devmode.get());
    EXPECT_EQ(devmode->dmpScalePercent, c.expected);
  }
}

// ---- Poster magnification ------------------------------------------------------------------

TEST_F(DerivedLayoutTest, PosterMagnification) {
  struct Case {
    const char* name;
    BYTE poster;
    SHORT sheet_orientation;
    SHORT sheet_height, sheet_width;  // imageable, dots
    int height, width;                // assembled
    SHORT percent;
  };
  // 600 dpi, overlap 15 mm: o = 354 dots. The application's page is A4, 6752 x 4672 dots.
  const Case cases[] = {
      {"4 A4 sheets", 4, 1, 6752, 4672, 13150, 8990, 192},
      {"2 portrait sheets side by side", 2, 1, 6752, 4672, 6752, 8990, 100},
      {"2 landscape sheets stacked", 2, 2, 6752, 4672, 13150, 4672, 100},
      {"8 portrait sheets", 8, 1, 6752, 4672, 13150, 17626, 194},
      {"8 landscape sheets", 8, 2, 6752, 4672, 25946, 8990, 192},
      {"9 sheets", 9, 1, 6752, 4672, 19548, 13308, 284},
      {"16 A4 sheets", 16, 1, 6752, 4672, 25946, 17626, 377},
      // Beyond 32,767 dots: the members hold them as unsigned values.
      {"16 A3 portrait sheets", 16, 1, 9664, 6720, 37594, 25818, 552},
      {"16 A3 landscape sheets", 16, 2, 6800, 9680, 26138, 37658, 387},
      {"16 Tabloid sheets", 16, 1, 10000, 6288, 38938, 24090, 515},
      {"16 sheets of paper 670", 16, 1, 10800, 7200, 42138, 27738, 593},
      // Any other count: the application's page as it is (source size 6752 x 4672).
      {"free tiling", 64, 1, 6752, 4672, 6752, 4672, 100},
      {"no poster", 0, 1, 6752, 4672, 6752, 4672, 100},
      {"three sheets", 3, 1, 6752, 4672, 6752, 4672, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE devmode{};
    devmode.dmPrintQuality = 600;
    devmode.dmpPosterOverlap = 15;
    devmode.dmpPoster = c.poster;
    devmode.dmpPosterOrientation = c.sheet_orientation;
    devmode.dmpPosterSheetSize[2] = c.sheet_height;
    devmode.dmpPosterSheetSize[3] = c.sheet_width;
    devmode.dmpPosterSourceSize[2] = 6752;
    devmode.dmpPosterSourceSize[3] = 4672;
    devmode.dmpSourceImageHeight = 6752;
    devmode.dmpSourceImageWidth = 4672;
    EXPECT_EQ(compute_poster_magnification(&devmode), c.percent);
    EXPECT_EQ(get_assembled_height(devmode), c.height);
    EXPECT_EQ(get_assembled_width(devmode), c.width);
    // The stored bytes are the unsigned 16-bit values, little-endian, at offsets 270 and 272.
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&devmode);
    EXPECT_EQ(bytes[270] | bytes[271] << 8, c.height);
    EXPECT_EQ(bytes[272] | bytes[273] << 8, c.width);
  }
}

// A poster of 16 sheets of paper 670 from a merged record: the derived sheet sizes feed the
// magnification, and the assembled size survives being read back.
TEST_F(DerivedLayoutTest, LargestPosterFromADerivedRecord) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    auto devmode = make_defaults(module);
    devmode->dmpPoster = 16;
    devmode->dmpPosterPaper = 670;
    compute_derived_sizes(module.get(), devmode.get());
    ASSERT_EQ(devmode->dmpPosterSheetSize[2], 10800);
    ASSERT_EQ(devmode->dmpPosterSheetSize[3], 7200);
    EXPECT_EQ(compute_poster_magnification(devmode.get()), 593);
    EXPECT_EQ(get_assembled_height(*devmode), 42138);
    EXPECT_EQ(get_assembled_width(*devmode), 27738);

    // Copied as the graphics driver copies it, the record still reads the same.
    DRIVER_DEVMODE copy;
    std::memcpy(&copy, devmode.get(), sizeof(copy));
    EXPECT_EQ(get_assembled_height(copy), 42138);
  }
}

TEST_F(DerivedLayoutTest, PosterMagnificationOfRecordsFromOutside) {
  struct Case {
    const char* name;
    SHORT resolution, overlap;
    SHORT sheet_height, sheet_width;
    SHORT source_height, source_width;
    int height, width;
    SHORT percent;
  };
  const Case cases[] = {
      {"a negative overlap enlarges up to the members' limit", 600, -32768, 6752, 4672, 6752, 4672, 65535, 65535,
       970},
      {"an overlap beyond the sheets leaves nothing", 600, 32767, 6752, 4672, 6752, 4672, 0, 0, 0},
      {"no application page: not scaled", 600, 15, 6752, 4672, 0, 4672, 13150, 8990, 100},
      {"a negative application page: not scaled", 600, 15, 6752, 4672, 6752, -1, 13150, 8990, 100},
      {"negative sheets", 600, 0, -6752, -4672, 6752, 4672, 0, 0, 0},
      {"a percentage beyond 16 bits is held", 600, 0, 30000, 30000, 1, 1, 60000, 60000, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE devmode{};
    devmode.dmPrintQuality = c.resolution;
    devmode.dmpPosterOverlap = c.overlap;
    devmode.dmpPoster = 4;
    devmode.dmpPosterOrientation = 1;
    devmode.dmpPosterSheetSize[2] = c.sheet_height;
    devmode.dmpPosterSheetSize[3] = c.sheet_width;
    devmode.dmpSourceImageHeight = c.source_height;
    devmode.dmpSourceImageWidth = c.source_width;
    EXPECT_EQ(compute_poster_magnification(&devmode), c.percent);
    EXPECT_EQ(get_assembled_height(devmode), c.height);
    EXPECT_EQ(get_assembled_width(devmode), c.width);
  }
  EXPECT_EQ(compute_poster_magnification(nullptr), 0);
}

TEST_F(DerivedLayoutTest, AssembledSizeIsHeldInItsRange) {
  DRIVER_DEVMODE devmode{};
  set_assembled_size(&devmode, 70000, -5);
  EXPECT_EQ(get_assembled_height(devmode), 65535);
  EXPECT_EQ(get_assembled_width(devmode), 0);
  set_assembled_size(&devmode, 32768, 65535);
  EXPECT_EQ(get_assembled_height(devmode), 32768);
  EXPECT_EQ(get_assembled_width(devmode), 65535);
  set_assembled_size(nullptr, 1, 1);
}

// Records from outside carry any bytes: every derived step reads them without stepping
// outside a table, dividing by zero or overflowing (the sanitizers watch), and the sizes it
// writes stay in their members' ranges.
TEST_F(DerivedLayoutTest, EveryStepTakesAnyRecord) {
  std::uint32_t seed = 4242;
  const auto next_byte = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<BYTE>(seed >> 24);
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (int pattern = 0; pattern < 60; ++pattern) {
      SCOPED_TRACE("pattern " + std::to_string(pattern));
      DRIVER_DEVMODE devmode;
      BYTE* bytes = reinterpret_cast<BYTE*>(&devmode);
      for (std::size_t i = 0; i < sizeof(devmode); ++i) {
        bytes[i] = pattern == 0 ? 0x00 : pattern == 1 ? 0xFF : pattern == 2 ? 0x80 : pattern == 3 ? 0x7F : next_byte();
      }
      DRIVER_DEVMODE layout = devmode;
      ComputeDerivedLayout(module.get(), &layout);
      ComputeScalePercent(module.get(), &layout, layout.dmpFitPaper);
      compute_poster_magnification(&layout);

      // The merge settles the resolution before the sizes; the papers may be anything.
      devmode.dmPrintQuality = 600;
      devmode.dmYResolution = 600;
      compute_derived_sizes(module.get(), &devmode);
      EXPECT_TRUE(is_listed_paper(module.get(), devmode.dmPaperSize));
      EXPECT_GT(devmode.dmpOutputImageHeight, 0);
      EXPECT_GT(devmode.dmpOutputImageWidth, 0);
      const SHORT percent = compute_poster_magnification(&devmode);
      EXPECT_GE(percent, 0);
    }
  }
}

}  // namespace
