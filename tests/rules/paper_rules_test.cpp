// Paper metrics, the job's and the fed paper's sizes, the secondary papers, feed direction and
// page rotation. The paper tables are the same for both models; the tables of cases run on
// both builds' descriptors.
#include "rules/paper_rules.h"

#include "rules/module_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

// Each table runs once with each build's descriptor, and the expected values are the same for
// both.
constexpr Model both_models[] = {Model::A, Model::B};

// Returning an AssertionResult lets a failure print the extent that was found next to the one
// expected.
testing::AssertionResult extent_is(const PaperExtent& extent, LONG cx, LONG cy) {
  if (extent.cx == cx && extent.cy == cy) return testing::AssertionSuccess();
  return testing::AssertionFailure() << extent.cx << " x " << extent.cy << ", expected " << cx << " x " << cy;
}

// ---- Paper metrics ------------------------------------------------------------------------

TEST(PaperRulesTest, PaperMetrics) {
  // Kind picks the extent, going by the case names: 1 is the paper in tenths of a millimetre, 2
  // the sheet in dots, 3 the imageable area, and 4 the margins. For example, A4 at 210 mm is 210 /
  // 25.4 × 600 = 4960.6 dots, kept as 4960.
  struct Case {
    const char* name;
    int paper;
    int kind;
    int page_flags;
    int orientation;
    int resolution;
    LONG cx;
    LONG cy;
  };
  // Only the low two bits of page_flags choose the mode: 0xA2 & 3 is 2, while 3 and 0 count as
  // mode 1. Mode 2 landscape swaps the portrait extent, but mode 1 landscape (6768 × 4752) does
  // not. At 0 dpi the 300-dpi table gives 210 mm as 2480 and 297 mm as 3507.9, kept as 3507.
  const Case cases[] = {
      {"A4 imageable, mode 1, portrait", 9, 3, 1, 1, 600, 4672, 6752},
      {"A4 imageable, mode 1, landscape", 9, 3, 1, 2, 600, 6768, 4752},
      {"A4 imageable, mode 2, portrait", 9, 3, 2, 1, 600, 4760, 6814},
      {"A4 imageable, mode 2, landscape", 9, 3, 2, 2, 600, 6814, 4760},
      {"mode from the low two bits only", 9, 3, 0xA2, 1, 600, 4760, 6814},
      {"low bits 3 are mode 1", 9, 3, 3, 1, 600, 4672, 6752},
      {"low bits 0 are mode 1", 9, 3, 0, 1, 600, 4672, 6752},
      {"A4 paper, portrait", 9, 1, 1, 1, 600, 2100, 2970},
      {"A4 paper, landscape", 9, 1, 1, 2, 600, 2970, 2100},
      {"paper size at any resolution", 9, 1, 1, 1, 1200, 2100, 2970},
      {"A4 sheet, portrait", 9, 2, 1, 1, 600, 4960, 7014},
      {"A4 sheet, landscape", 9, 2, 2, 2, 600, 7014, 4960},
      {"A4 margins, mode 1, portrait", 9, 4, 1, 1, 600, 144, 131},
      {"A4 margins, mode 1, landscape", 9, 4, 1, 2, 600, 123, 104},
      {"A4 margins, mode 2, portrait", 9, 4, 2, 1, 600, 100, 100},
      {"257 margins, mode 2, landscape", 257, 4, 2, 2, 600, 240, 92},
      {"A4 at 300 dpi", 9, 3, 1, 1, 300, 2336, 3376},
      {"A4 at 1200 dpi uses the 300-dpi table", 9, 3, 1, 1, 1200, 2336, 3376},
      {"A4 sheet at 0 dpi uses the 300-dpi table", 9, 2, 1, 1, 0, 2480, 3507},
      {"A3 imageable at 300 dpi, landscape", 8, 3, 1, 2, 300, 4840, 3400},
      {"670 imageable is its sheet", 670, 3, 1, 1, 600, 7200, 10800},
      {"670 margins are zero", 670, 4, 1, 1, 600, 0, 0},
      {"518 has a row though not listed", 518, 1, 1, 1, 600, 1480, 2100},
      {"user size has no sizes", 256, 1, 1, 1, 600, 0, 0},
      {"row of zeros", 694, 3, 1, 1, 600, 0, 0},
      {"unknown id", 2, 1, 1, 1, 600, 0, 0},
      {"id 0", 0, 1, 1, 1, 600, 0, 0},
      {"negative id", -9, 1, 1, 1, 600, 0, 0},
      {"kind 0", 9, 0, 1, 1, 600, 0, 0},
      {"kind 5", 9, 5, 1, 1, 600, 0, 0},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ": " + c.name);
      EXPECT_TRUE(extent_is(GetPaperMetokas(module.get(), c.paper, c.kind, c.page_flags, c.orientation, c.resolution),
                            c.cx, c.cy));
    }
  }
  // With no module the lookup returns 0 × 0 rather than reading a table.
  EXPECT_TRUE(extent_is(GetPaperMetokas(nullptr, 9, 1, 1, 1, 600), 0, 0));
}

// These queries take the mode from dmpPageFlags and the resolution from dmPrintQuality, and the
// last argument is the orientation. At 1200 dpi, mode 2 A4 gives 2380 × 3407, exactly half the
// 600-dpi 4760 × 6814, which matches the 300-dpi table.
TEST(PaperRulesTest, SizeQueriesReadModeAndResolutionFromTheRecord) {
  const TestModule module(Model::A);
  auto devmode = make_defaults(module);
  devmode->dmpPageFlags = 2;
  devmode->dmPrintQuality = 600;
  EXPECT_TRUE(extent_is(GetImageableSize(module.get(), devmode.get(), 9, 1), 4760, 6814));
  EXPECT_TRUE(extent_is(GetPaperMargins(module.get(), devmode.get(), 9, 2), 100, 100));
  // The printable size in landscape equals the A4 sheet turned, 7014 × 4960.
  EXPECT_TRUE(extent_is(GetPrintableSize(module.get(), devmode.get(), 9, 2), 7014, 4960));
  devmode->dmPrintQuality = 1200;
  EXPECT_TRUE(extent_is(GetImageableSize(module.get(), devmode.get(), 9, 1), 2380, 3407));
  // The physical size needs no record.
  EXPECT_TRUE(extent_is(GetPaperSize(module.get(), nullptr, 8, 2), 4200, 2970));
  // Unlike the physical size, the imageable size gives 0 × 0 without a record.
  EXPECT_TRUE(extent_is(GetImageableSize(module.get(), nullptr, 9, 1), 0, 0));
}

// ---- The job's paper ----------------------------------------------------------------------

struct PageSizes {
  // The members ApplyPaperSize writes, in the order describe prints them. The record's names sit
  // beside each pair.
  SHORT paper;
  SHORT length;  // dmPaperLength, dmPaperWidth
  SHORT width;
  SHORT paper_height;  // dmpPaperHeight, dmpPaperWidth
  SHORT paper_width;
  SHORT image_height;  // dmpSourceImageHeight, dmpSourceImageWidth
  SHORT image_width;
  bool user_size_fields;  // DM_PAPERLENGTH and DM_PAPERWIDTH
};

// Puts every member into one string, so a failing EXPECT_EQ shows all of them in a single message.
std::string describe(const PageSizes& s) {
  return "paper " + std::to_string(s.paper) + ", user " + std::to_string(s.length) + " x " +
         std::to_string(s.width) + ", page " + std::to_string(s.paper_height) + " x " +
         std::to_string(s.paper_width) + ", image " + std::to_string(s.image_height) + " x " +
         std::to_string(s.image_width) + (s.user_size_fields ? ", user-size fields" : ", no user-size fields");
}

// Flags a record that has only one of the two user-size bits. user_size_fields is true only when
// both are set.
PageSizes page_sizes_of(const DRIVER_DEVMODE& d) {
  const DWORD both = DM_PAPERLENGTH | DM_PAPERWIDTH;
  EXPECT_TRUE((d.dmFields & both) == 0 || (d.dmFields & both) == both) << "one user-size field without the other";
  return {d.dmPaperSize,           d.dmPaperLength,       d.dmPaperWidth,
          d.dmpPaperHeight,        d.dmpPaperWidth,       d.dmpSourceImageHeight,
          d.dmpSourceImageWidth,   (d.dmFields & both) == both};
}

// The user size is clamped to length 1480..4572 and width 900..3048. For example, 5000 × 800
// becomes 4572 × 900, which at 600 dpi is 10800 and 90 / 25.4 × 600 = 2125.98, kept as 2125 dots.
TEST(PaperRulesTest, ApplyPaperSize) {
  struct Case {
    const char* name;
    int paper;
    SHORT orientation;
    SHORT x_resolution;  // dmPrintQuality
    SHORT y_resolution;
    SHORT length;  // the record's user size before
    SHORT width;
    bool fields_before;
    PageSizes expected;
  };
  // In portrait, 2970 at 600 dpi vertically gives 7015 and 2100 at 300 dpi gives 2480. Landscape
  // swaps both the page and the resolution each side uses. At 32767 dpi the dot counts are held at
  // 32767 so they fit in a SHORT. Ids that are not listed become A4 and clear the user-size bits,
  // while 668 and 670 set them.
  const Case cases[] = {
      {"user size clamped to the maximum length and minimum width", 256, 1, 600, 600, 5000, 800, false,
       {256, 4572, 900, 4572, 900, 10800, 2125, true}},
      {"user size clamped to the minimum length and maximum width", 256, 1, 600, 600, 1000, 3100, false,
       {256, 1480, 3048, 1480, 3048, 3496, 7200, true}},
      {"user size at its limits stays", 256, 1, 600, 600, 1480, 900, false, {256, 1480, 900, 1480, 900, 3496, 2125, true}},
      {"user size, portrait: height from the vertical resolution", 256, 1, 300, 600, 2970, 2100, false,
       {256, 2970, 2100, 2970, 2100, 7015, 2480, true}},
      {"user size, landscape: turned, height from the horizontal resolution", 256, 2, 300, 600, 2970, 2100, false,
       {256, 2970, 2100, 2100, 2970, 2480, 7015, true}},
      {"user size dots held within the member at an outside resolution", 256, 1, 32767, 32767, 4572, 3048, false,
       {256, 4572, 3048, 4572, 3048, 32767, 32767, true}},
      {"A4 portrait clears the user size", 9, 1, 600, 600, 2000, 1500, true, {9, 0, 0, 2970, 2100, 6752, 4672, false}},
      {"A4 landscape", 9, 2, 600, 600, 0, 0, false, {9, 0, 0, 2100, 2970, 4752, 6768, false}},
      {"A4 at 300 dpi", 9, 1, 300, 300, 0, 0, false, {9, 0, 0, 2970, 2100, 3376, 2336, false}},
      {"Letter", 1, 1, 600, 600, 0, 0, false, {1, 0, 0, 2794, 2159, 6336, 4800, false}},
      {"680 has standard sizes", 680, 1, 600, 600, 0, 0, true, {680, 0, 0, 3302, 2096, 7488, 4640, false}},
      {"681 has standard sizes", 681, 2, 600, 600, 0, 0, true, {681, 0, 0, 2032, 3302, 4592, 7552, false}},
      {"668 tells its size through the user size", 668, 1, 600, 600, 0, 0, false,
       {668, 2413, 1048, 2413, 1048, 5700, 2474, true}},
      {"670 in landscape", 670, 2, 600, 600, 0, 0, false, {670, 3048, 4572, 3048, 4572, 7200, 10800, true}},
      {"unlisted 518 becomes A4 with A4's sizes", 518, 1, 600, 600, 0, 0, true, {9, 0, 0, 2970, 2100, 6752, 4672, false}},
      {"unlisted 257 becomes A4 with A4's sizes", 257, 1, 600, 600, 0, 0, false, {9, 0, 0, 2970, 2100, 6752, 4672, false}},
      {"unknown id becomes A4", 2, 1, 600, 600, 0, 0, false, {9, 0, 0, 2970, 2100, 6752, 4672, false}},
      {"id 0 becomes A4", 0, 1, 600, 600, 0, 0, false, {9, 0, 0, 2970, 2100, 6752, 4672, false}},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ": " + c.name);
      auto devmode = make_defaults(module);
      devmode->dmOrientation = c.orientation;
      devmode->dmPrintQuality = c.x_resolution;
      devmode->dmYResolution = c.y_resolution;
      devmode->dmPaperLength = c.length;
      devmode->dmPaperWidth = c.width;
      if (c.fields_before) devmode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
      // Records every field bit except the two user-size bits, so the check afterwards shows that
      // ApplyPaperSize touches only those two.
      const DWORD other_fields = devmode->dmFields & ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);

      ApplyPaperSize(module.get(), devmode.get(), c.paper);
      EXPECT_EQ(describe(page_sizes_of(*devmode)), describe(c.expected));
      EXPECT_EQ(devmode->dmFields & ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH), other_fields);
    }
  }
}

// ---- The fed paper ------------------------------------------------------------------------

TEST(PaperRulesTest, ApplyOutputPaperSize) {
  // Each row gives the paper, orientation and N-up grid, and the four dmpOutput sizes expected
  // afterwards.
  struct Case {
    const char* name;
    int paper;
    SHORT orientation;
    BYTE nup;
    BYTE nup_down;
    BYTE nup_across;
    SHORT paper_height, paper_width, image_height, image_width;  // dmpOutput*, as expected
  };
  // With N-up on, a 1 × 2 or 2 × 1 grid turns the sheet across. The image then becomes the
  // portrait image swapped (6720 × 9664), not the landscape one (6800 × 9680). A 2 × 2 grid, or a
  // grid with N-up off, keeps the sheet as it is.
  const Case cases[] = {
      {"A3 portrait", 8, 1, 0, 1, 1, 4200, 2970, 9664, 6720},
      {"A3 landscape", 8, 2, 0, 1, 1, 2970, 4200, 6800, 9680},
      {"two pages side by side: the sheet lies across", 8, 1, 1, 1, 2, 2970, 4200, 6720, 9664},
      {"two pages stacked: the sheet lies across", 8, 1, 1, 2, 1, 2970, 4200, 6720, 9664},
      {"four pages: the sheet as it is", 8, 1, 1, 2, 2, 4200, 2970, 9664, 6720},
      {"grid of two without N-up on", 8, 1, 0, 1, 2, 4200, 2970, 9664, 6720},
      {"user size: the job's page", 256, 1, 0, 1, 1, 3000, 2000, 7000, 4500},
      {"user size with two pages side by side", 256, 1, 1, 1, 2, 2000, 3000, 4500, 7000},
      {"an id without sizes", 694, 1, 0, 1, 1, 0, 0, 0, 0},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ": " + c.name);
      auto devmode = make_defaults(module);
      devmode->dmOrientation = c.orientation;
      devmode->dmpNup = c.nup;
      devmode->dmpNupDown = c.nup_down;
      devmode->dmpNupAcross = c.nup_across;
      // The job's page sizes are preset, so the user-size rows have something to copy. The row for
      // paper 694 still ends at zeros despite them.
      devmode->dmpPaperHeight = 3000;
      devmode->dmpPaperWidth = 2000;
      devmode->dmpSourceImageHeight = 7000;
      devmode->dmpSourceImageWidth = 4500;

      ApplyOutputPaperSize(module.get(), devmode.get(), c.paper);
      EXPECT_EQ(devmode->dmpOutputPaper, c.paper);
      EXPECT_EQ(devmode->dmpOutputPaperHeight, c.paper_height);
      EXPECT_EQ(devmode->dmpOutputPaperWidth, c.paper_width);
      EXPECT_EQ(devmode->dmpOutputImageHeight, c.image_height);
      EXPECT_EQ(devmode->dmpOutputImageWidth, c.image_width);
    }
  }
}

// Only dmpFitToPaper 1 turns fit-to-paper on, and when it and N-up are both on, the fit-to-paper
// target is fed.
TEST(PaperRulesTest, PaperThatIsFed) {
  struct Case {
    const char* name;
    BYTE fit_to_paper;
    BYTE nup;
    int fed;
  };
  // Job paper A4, fit-to-paper target A3, N-up sheet A5.
  const Case cases[] = {
      {"neither: the job's paper", 0, 0, 9},
      {"fit-to-paper", 1, 0, 8},
      {"N-up", 0, 1, 11},
      {"fit-to-paper before N-up", 1, 1, 8},
      {"only 1 switches fit-to-paper on", 2, 0, 9},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    devmode->dmpFitToPaper = c.fit_to_paper;
    devmode->dmpFitPaper = 8;
    devmode->dmpNup = c.nup;
    devmode->dmpNupPaper = 11;
    // effective_output_paper picks the fed paper from the record alone, with no module.
    EXPECT_EQ(effective_output_paper(devmode.get()), c.fed);

    // The job paper stays the defaults' A4, while the output members take the fed paper's id and
    // its portrait size.
    apply_job_paper_sizes(module.get(), devmode.get());
    EXPECT_EQ(devmode->dmPaperSize, 9);
    EXPECT_EQ(devmode->dmpPaperHeight, 2970);
    EXPECT_EQ(devmode->dmpOutputPaper, c.fed);
    // cy is compared with the height and cx with the width.
    const PaperExtent fed = GetPaperSize(module.get(), nullptr, c.fed, 1);
    EXPECT_EQ(devmode->dmpOutputPaperHeight, fed.cy);
    EXPECT_EQ(devmode->dmpOutputPaperWidth, fed.cx);
  }
}

// A fresh set of defaults gets the sizes of its paper from apply_job_paper_sizes.
TEST(PaperRulesTest, DefaultsGetTheirPageSizes) {
  // Fresh defaults are A4 portrait. The 6752 × 4672 they get is the mode-1, 600-dpi imageable
  // extent from the metrics table, given as height by width.
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    auto devmode = make_defaults(module);
    apply_job_paper_sizes(module.get(), devmode.get());
    EXPECT_EQ(describe(page_sizes_of(*devmode)), describe({9, 0, 0, 2970, 2100, 6752, 4672, false}));
    EXPECT_EQ(devmode->dmpOutputPaper, 9);
    EXPECT_EQ(devmode->dmpOutputImageHeight, 6752);
    EXPECT_EQ(devmode->dmpOutputImageWidth, 4672);
  }
}

// The papers of both models, in the order of their list; the first sixteen are the papers
// that can be fed for N-up, fit-to-paper and booklets.
constexpr int listed_papers[] = {8, 9, 11, 70, 12, 13, 88, 43, 14, 680, 681, 3, 5, 1, 6, 7, 668, 669, 670, 256};
// The number of leading entries of listed_papers that can be fed. The other four, up to the user
// size, are only on the whole list.
constexpr std::size_t output_paper_count = 16;

bool holds(const int* first, const int* last, int id) { return std::find(first, last, id) != last; }

// Each secondary paper keeps every id of its list, the user size included where the list holds
// it, and any other id falls back.
TEST(PaperRulesTest, SecondaryPapersAreKeptExactlyWhenOnTheirList) {
  // A pointer to member lets one loop test all five secondary papers on the same record.
  struct Member {
    const char* name;
    SHORT DRIVER_DEVMODE::*member;
    bool whole_list;  // the paper list, else the papers that can be fed
    bool user_size;   // the user size kept
  };
  const Member members[] = {
      {"N-up sheet", &DRIVER_DEVMODE::dmpNupPaper, false, false},
      {"fit-to-paper target", &DRIVER_DEVMODE::dmpFitPaper, false, false},
      {"booklet sheet", &DRIVER_DEVMODE::dmpBookletPaper, false, false},
      // A poster sheet of the user size would have no size.
      {"poster sheet", &DRIVER_DEVMODE::dmpPosterPaper, true, false},
      {"poster source", &DRIVER_DEVMODE::dmpPosterSourcePaper, true, true},
  };
  // Every id from 0 to 1000, plus both SHORT extremes, a few negatives and 9999.
  std::vector<int> ids = {SHRT_MIN, -9, -1, 9999, SHRT_MAX};
  for (int id = 0; id <= 1000; ++id) ids.push_back(id);
  constexpr SHORT fallback = 1;
  for (const Model model : both_models) {
    const TestModule module(model);
    const DRIVER_DEVMODE defaults = *make_defaults(module);
    for (const Member& m : members) {
      // For the fed lists the search stops 20 − 16 = 4 entries before the end, so it covers only
      // the first sixteen ids.
      const int* last = std::end(listed_papers) - (m.whole_list ? 0 : std::size(listed_papers) - output_paper_count);
      for (const int id : ids) {
        DRIVER_DEVMODE asked = defaults;
        asked.*m.member = static_cast<SHORT>(id);
        DRIVER_DEVMODE devmode = asked;
        repair_secondary_papers(module.get(), &devmode, fallback);
        // Id 256 counts as kept only where user_size is set, which means the poster source alone.
        const bool listed = holds(std::begin(listed_papers), last, id) && (m.user_size || id != 256);
        ASSERT_EQ(devmode.*m.member, listed ? id : fallback) << rules_test::model_name(model) << ", " << m.name;
        // Nothing else changes: the other papers are A4, valid everywhere.
        devmode.*m.member = static_cast<SHORT>(id);
        ASSERT_EQ(std::memcmp(&asked, &devmode, sizeof(DRIVER_DEVMODE)), 0) << m.name << " " << id;
      }
    }
  }
}

// ---- Feed direction and rotation ----------------------------------------------------------

TEST(PaperRulesTest, FeedDirection) {
  // Feed 1 belongs to papers 9, 11, 13, 1, 6 and 7. The user size, the unlisted ids, and a null
  // module all give 0.
  struct Case {
    int paper;
    int feed;
  };
  const Case cases[] = {
      {8, 0},   {9, 1},   {11, 1},  {70, 0},  {12, 0},  {13, 1},  {88, 0},  {43, 0},   {14, 0},  {680, 0},
      {681, 0}, {3, 0},   {5, 0},   {1, 1},   {6, 1},   {7, 1},   {668, 0}, {669, 0},  {670, 0}, {256, 0},
      {518, 0}, {257, 0}, {2, 0},   {0, 0},   {-1, 0},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      EXPECT_EQ(GetFeedDirection(module.get(), nullptr, c.paper), c.feed)
          << rules_test::model_name(model) << ", paper " << c.paper;
    }
  }
  EXPECT_EQ(GetFeedDirection(nullptr, nullptr, 9), 0);
}

// Landscape, a two-page layout and feed 1 each turn the page 90 degrees, and two of them cancel
// out. Where a turn is left in the feed-1 cases, models 4 and 5 give 270 instead of 90.
TEST(PaperRulesTest, PageRotation) {
  struct Case {
    const char* name;
    int orientation;
    int feed;
    bool two_page_layout;
    int rotation;
    int rotation_turned_models;  // engine models 4 and 5
  };
  // An orientation other than 2 counts as portrait, and any feed other than 0 counts as 1. For
  // example, feed 255 portrait gives 90, or 270 on models 4 and 5.
  const Case cases[] = {
      {"portrait, feed 0", 1, 0, false, 0, 0},
      {"landscape, feed 0", 2, 0, false, 90, 90},
      {"portrait, feed 1", 1, 1, false, 90, 270},
      {"landscape, feed 1", 2, 1, false, 0, 0},
      {"two pages, portrait, feed 0", 1, 0, true, 90, 90},
      {"two pages, landscape, feed 0", 2, 0, true, 0, 0},
      {"two pages, portrait, feed 1", 1, 1, true, 0, 0},
      {"two pages, landscape, feed 1", 2, 1, true, 90, 270},
      {"orientation 0 counts as portrait", 0, 0, false, 0, 0},
      {"orientation 7 counts as portrait", 7, 1, true, 0, 0},
      {"any other feed counts as 1", 1, 255, false, 90, 270},
  };
  // Both turned models are chosen by name on the Model::A build. The record always comes from
  // model A's defaults.
  const TestModule model_a(Model::A);
  const TestModule model_b(Model::B);
  const TestModule model_4(Model::A, u"OKAVA Quelm Color C610");
  const TestModule model_5(Model::A, u"OKAVA Quelm Color C620");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(model_a);
    // N-up on with a 1-down, 2-across grid is the two-page layout. With dmpNup 0 the same grid
    // does not count.
    devmode->dmpNup = c.two_page_layout ? 1 : 0;
    devmode->dmpNupDown = 1;
    devmode->dmpNupAcross = 2;
    EXPECT_EQ(GetPageRotation(model_a.get(), devmode.get(), c.feed, c.orientation), c.rotation);
    EXPECT_EQ(GetPageRotation(model_b.get(), devmode.get(), c.feed, c.orientation), c.rotation);
    EXPECT_EQ(GetPageRotation(model_4.get(), devmode.get(), c.feed, c.orientation), c.rotation_turned_models);
    EXPECT_EQ(GetPageRotation(model_5.get(), devmode.get(), c.feed, c.orientation), c.rotation_turned_models);
  }
  // With no record there is no two-page layout, so feed 1 portrait gives 90, as in the plain case.
  EXPECT_EQ(GetPageRotation(model_a.get(), nullptr, 1, 1), 90);
}

}  // namespace

namespace {

// Records from outside carry any bytes: every rule reads them without stepping outside its
// tables or overflowing (the sanitizers watch), and the sizes it writes come from the tables or
// the clamped user size.
TEST(PaperRulesTest, EveryRuleTakesAnyRecord) {
  // A fixed seed makes every run produce the same patterns. The step is a linear congruential
  // update that wraps modulo 2^32 through unsigned arithmetic, and the top byte is the one taken.
  std::uint32_t seed = 12345;
  const auto next_byte = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<BYTE>(seed >> 24);
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (int pattern = 0; pattern < 40; ++pattern) {
      DRIVER_DEVMODE devmode;
      BYTE* bytes = reinterpret_cast<BYTE*>(&devmode);
      for (std::size_t i = 0; i < sizeof(devmode); ++i) {
        // Patterns 0 to 3 fill the record with one byte each (0x00, 0xFF, 0x80, 0x7F). The other
        // 36 use the generated bytes.
        bytes[i] = pattern == 0 ? 0x00 : pattern == 1 ? 0xFF : pattern == 2 ? 0x80 : pattern == 3 ? 0x7F : next_byte();
      }
      // Keeps the raw bytes before any rule rewrites the record, for the calls below that read
      // both records.
      const DRIVER_DEVMODE source = devmode;
      SCOPED_TRACE("pattern " + std::to_string(pattern));

      apply_job_paper_sizes(module.get(), &devmode);
      // Whatever the bytes, the job paper ends listed, and a user size ends within the same limits
      // ApplyPaperSize clamps to.
      EXPECT_TRUE(is_listed_paper(module.get(), devmode.dmPaperSize));
      if (devmode.dmPaperSize == 256) {
        EXPECT_GE(devmode.dmPaperLength, 1480);
        EXPECT_LE(devmode.dmPaperLength, 4572);
        EXPECT_GE(devmode.dmPaperWidth, 900);
        EXPECT_LE(devmode.dmPaperWidth, 3048);
      }
      repair_secondary_papers(module.get(), &devmode, 9);
      const int rotation = GetPageRotation(module.get(), &devmode, devmode.dmpFeedDirection, devmode.dmOrientation);
      // The rotation must be one of the three values PageRotation produces.
      EXPECT_TRUE(rotation == 0 || rotation == 90 || rotation == 270);
      // These results are not checked: the calls only have to read the raw record without going
      // outside their tables.
      GetFeedDirection(module.get(), &devmode, devmode.dmpOutputPaper);
      IsDuplexPossible(module.get(), &devmode);
      SyncDuplexFromPublic(&devmode, &source);
      IsPaperLoadedInSource(&devmode, devmode.dmpOutputPaper, 1);
      const int code = CheckStapleRule(module.get(), &devmode, devmode.dmpStapleKind, devmode.dmpStapleEdge);
      apply_staple_code(&devmode, code);
      // Fields of the raw source go in as the kind, page flags, orientation and resolution, so the
      // lookup sees arbitrary values for every argument.
      GetPaperMetokas(module.get(), devmode.dmpOutputPaper, source.dmOrientation, source.dmpPageFlags,
                      source.dmOrientation, source.dmPrintQuality);
    }
  }
}

}  // namespace
