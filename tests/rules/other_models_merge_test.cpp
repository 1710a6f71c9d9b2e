// The merge and the print revision for the engine models other than models A and B, reached
// through descriptors renamed to those models: the rules each of them adds to the public
// members, media, colour depth and memory, two-sided printing, the copier models' options,
// trays, sorting and finishing, and the paper each model takes from which source.
#include "rules/merge.h"

#include "rules/module_support.h"
#include "rules/print_revision.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

// The printer SetUp adds to the per-test machine root and opens. set_value writes printer data to
// it, and run_own_sources passes its handle to the merge only when a test asks for that.
constexpr const char16_t* kPrinter = u"Family Printer";

// Each name, given to TestModule together with Model::A, selects the engine model noted beside it.
// The cases refer to the models through these constants.
constexpr const char16_t* kTrayPrinter = u"OKAVA Quelm Color C900";    // engine model 11
constexpr const char16_t* kLineModel4 = u"OKAVA Quelm Color C610";     // engine model 4
constexpr const char16_t* kLineModel6 = u"OKAVA Quelm Color C300";     // engine model 6
constexpr const char16_t* kLineModel7 = u"OKAVA Quelm Color C310";     // engine model 7
constexpr const char16_t* kLineModel8 = u"OKAVA Quelm Color C320";     // engine model 8
constexpr const char16_t* kSmallCopier = u"OKAVA vantra Color M22";     // engine model 9
constexpr const char16_t* kMiddleCopier = u"OKAVA vantra Color M33";    // engine model 10
constexpr const char16_t* kFinishingCopier = u"OKAVA vantra Color M44";  // engine model 12

using Change = std::function<void(DRIVER_DEVMODE&)>;
using Check = std::function<void(const DRIVER_DEVMODE&)>;

// One table row, shared by run_own_sources and run_repairs. The name labels the SCOPED_TRACE,
// model picks the descriptor, change edits a record before the merge, and check asserts on the
// merged target only.
struct Case {
  const char* name;
  const char16_t* model;
  Change change;  // of an own source, or of the target for a record checked against itself
  Check check;
};

// Every test runs under the locale that LocaleTest sets up, with user country 49, and with one
// printer opened on its own machine root.
class OtherModelsTest : public rules_test::LocaleTest {
 protected:
  // The base SetUp runs first, and the country is set before any test builds a module or its
  // defaults.
  void SetUp() override {
    rules_test::LocaleTest::SetUp();
    winplat::testing::set_user_country(u"49");  // an A4 country
    root_.add_printer(kPrinter);
    std::u16string name(kPrinter);
    // A failed ASSERT here ends the test and leaves printer_ null. TearDown checks for that before
    // closing.
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override {
    // The handle is closed before the base TearDown, so the printer goes away before the locale
    // and machine set-up are undone.
    if (printer_ != nullptr) ClosePrinter(printer_);
    rules_test::LocaleTest::TearDown();
  }

  // Writes one value into the open printer's data. ASSERT_EQ inside this void helper returns only
  // from the helper, so a failed write does not stop the calling test by itself.
  void set_value(const char16_t* name, DWORD type, std::vector<BYTE> bytes) {
    std::u16string value_name(name);
    ASSERT_EQ(SetPrinterDataW(printer_, value_name.data(), type, bytes.data(), static_cast<DWORD>(bytes.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  // The model's factory defaults, checked once against themselves.
  static DRIVER_DEVMODE settled(const TestModule& module) {
    // The settled record is the factory defaults after one merge with no source and no printer.
    // EXPECT_EQ lets a failed merge still return the record, so the cases run and report their own
    // failures.
    auto record = make_defaults(module);
    EXPECT_EQ(MergeDevmode(module.get(), record.get(), nullptr, nullptr), TRUE);
    return *record;
  }

  // Each case's change made to an own source merged into the model's settled defaults.
  static void run_own_sources(const std::vector<Case>& cases, HANDLE printer = nullptr) {
    // Each case gets a fresh module and a fresh settled target, so no case sees another case's
    // edits.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The model comes only from the name. Every case uses the Model::A build.
      const TestModule module(Model::A, c.model);
      DRIVER_DEVMODE target = settled(module);
      // The source starts as a copy of the settled target, so it differs only by the case's
      // change. Any other difference after the merge comes from the model's rules.
      DRIVER_DEVMODE source = target;
      c.change(source);
      // The source record is passed as a DEVMODEW. The printer handle is null unless the caller
      // passes one, as OptionTraysFromPrinterDataByModel does so that the merge can read printer
      // data.
      ASSERT_EQ(MergeDevmode(module.get(), &target, reinterpret_cast<const DEVMODEW*>(&source), printer), TRUE);
      c.check(target);
    }
  }

  // Each case's change made to the settled defaults, which are then checked against themselves.
  static void run_repairs(const std::vector<Case>& cases) {
    // Unlike run_own_sources, there is no source. The change goes into the target itself, and a
    // merge with a null source has to bring it back within the model's rules.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const TestModule module(Model::A, c.model);
      DRIVER_DEVMODE target = settled(module);
      c.change(target);
      ASSERT_EQ(MergeDevmode(module.get(), &target, nullptr, nullptr), TRUE);
      c.check(target);
    }
  }

  // Holds the printer that SetUp adds. Each fixture instance gets its own root, so printer data
  // written by one test does not carry over to the next.
  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

// ---- Public members, media, colour depth, memory --------------------------------------------

TEST_F(OtherModelsTest, ModelRulesOfThePublicAndQualityMembers) {
  // The tray printer forces orientation 1 and colour 2 even when the source asks for 2 and 1.
  run_own_sources({
      {"tray printer: portrait and colour always", kTrayPrinter,
       [](DRIVER_DEVMODE& d) {
         d.dmOrientation = 2;
         d.dmColor = 1;
       },
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmOrientation, 1);
         EXPECT_EQ(d.dmColor, 2);
       }},
      {"copier: 600 dpi only", kSmallCopier,
       [](DRIVER_DEVMODE& d) {
         // Both the horizontal resolution (dmPrintQuality) and the vertical one are set to 300.
         // The small copier's merge still ends at 600 vertically.
         d.dmPrintQuality = 300;
         d.dmYResolution = 300;
       },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmYResolution, 600); }},
      {"copier: 300 dpi with the service switch", kMiddleCopier,
       [](DRIVER_DEVMODE& d) {
         d.dmPrintQuality = 300;
         d.dmYResolution = 300;
         // The only difference from the previous case is bit 24 of the service switches, which is
         // what lets the middle copier keep 300 dpi in both members.
         d.dmpServiceSwitches = 1u << 24;
       },
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmPrintQuality, 300);
         EXPECT_EQ(d.dmYResolution, 300);
       }},
      {"model 7 at 300 dpi prints one bit per colour", kLineModel7,
       [](DRIVER_DEVMODE& d) {
         d.dmPrintQuality = 300;
         d.dmYResolution = 300;
         // Model 7 at 300 dpi drops a request for 2 bits per colour to 1 and sets the mono depth
         // to 1 as well. At the default 600 dpi, the next case keeps 2.
         d.dmpBitPerColor = 2;
       },
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmYResolution, 300);
         EXPECT_EQ(d.dmpBitPerColor, 1);
         EXPECT_EQ(d.dmpMonoBitPerColor, 1);
       }},
      {"model 7 at 600 dpi keeps two", kLineModel7, [](DRIVER_DEVMODE& d) { d.dmpBitPerColor = 2; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpBitPerColor, 2); }},
      {"model 6 always one bit", kLineModel6, [](DRIVER_DEVMODE& d) { d.dmpBitPerColor = 4; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpBitPerColor, 1); }},
      {"finishing copier takes its own media", kFinishingCopier, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 263; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpMediaType, 263u); }},
      {"model 4 refuses media 272", kLineModel4, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 272; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpMediaType, 1u); }},
      {"tray printer keeps its only media", kTrayPrinter, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpMediaType, 257u); }},
      {"tray printer: a memory size off its choices", kTrayPrinter,
       [](DRIVER_DEVMODE& d) { d.dmpTotalMemory = 0x14000; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpTotalMemory, 0x18000u); }},
      {"tray printer: one of its choices", kTrayPrinter, [](DRIVER_DEVMODE& d) { d.dmpTotalMemory = 0x20000; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpTotalMemory, 0x20000u); }},
      {"model 6: raised to its minimum", kLineModel6, [](DRIVER_DEVMODE& d) { d.dmpTotalMemory = 0x2000; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpTotalMemory, 0x4000u); }},
  });
  // These rows edit the settled target itself. The merge without a source repairs an out-of-range
  // source, media or memory value to a value the model accepts, rather than keeping the settled
  // one.
  run_repairs({
      {"tray printer repairs a source to its base tray", kTrayPrinter,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 300; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmDefaultSource, 257); }},
      {"tray printer repairs media to its own", kTrayPrinter, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 2; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpMediaType, 257u); }},
      {"finishing copier repairs media it lacks", kFinishingCopier, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 272; },
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpMediaType, 1u); }},
  });
}

// The copier models keep their trays in printer data, not TrayInfo.
TEST_F(OtherModelsTest, OptionTraysFromPrinterDataByModel) {
  // The two values give tray field 1 different results, 3 and 0x0F, so each check shows which
  // value its model read.
  set_value(u"TrayInfo", REG_BINARY, {0x03, 0x00});
  set_value(u"TrayField", REG_BINARY, {1, 0, 0x0F, 0, 1, 0});
  // Tray field 1 is zeroed in the source, so its expected value can only come from printer data.
  // printer_ is passed as the handle the merge reads that data through.
  run_own_sources({{"model 4 reads TrayInfo", kLineModel4, [](DRIVER_DEVMODE& d) { d.dmpTrayField[1] = 0; },
                    [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpTrayField[1], 3); }},
                   {"a copier reads TrayField", kMiddleCopier, [](DRIVER_DEVMODE& d) { d.dmpTrayField[1] = 0; },
                    [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpTrayField[1], 0x0F); }}},
                  printer_);
}

// ---- Two-sided printing and the output unit -------------------------------------------------

TEST_F(OtherModelsTest, TwoSidedPrintingNeedsTheModelsUnits) {
  // Two-sided on A4, plain paper, automatic source; the copier's input options as printer
  // data would give them.
  const auto two_sided = [](DWORD source_option) {
    // Builds a Change that asks for two-sided printing in the public members (the DM_DUPLEX field
    // bit and dmDuplex 2) and in the private ones (dmpDuplex and its margin). The copier's input
    // options vary with source_option.
    return [source_option](DRIVER_DEVMODE& d) {
      d.dmpSourceOption = source_option;
      d.dmFields |= DM_DUPLEX;
      d.dmDuplex = 2;
      d.dmpDuplex = 1;
      d.dmpDuplexMarginOn = 1;
    };
  };
  // When two-sided is refused, the field bit and both private members must read off. dmDuplex is
  // checked only when it is kept.
  const auto expect_two_sided = [](bool on) {
    return [on](const DRIVER_DEVMODE& d) {
      EXPECT_EQ((d.dmFields & DM_DUPLEX) != 0, on);
      EXPECT_EQ(d.dmpDuplex, on ? 1 : 0);
      EXPECT_EQ(d.dmpDuplexMarginOn, on ? 1 : 0);
      if (on) {
        EXPECT_EQ(d.dmDuplex, 2);
      }
    };
  };
  // The middle copier appears twice and differs only in its source option: 0x41 is refused and
  // 0x45 is kept.
  run_own_sources({
      {"model 8 with its duplex unit", kLineModel8, two_sided(0x01), expect_two_sided(true)},
      {"copier without a duplex unit", kSmallCopier, two_sided(0x44), expect_two_sided(false)},
      {"copier with a duplex unit but no feed unit under it", kMiddleCopier, two_sided(0x41),
       expect_two_sided(false)},
      {"copier with a duplex unit and a feed unit", kMiddleCopier, two_sided(0x45), expect_two_sided(true)},
      {"copier with the other feed unit", kSmallCopier, two_sided(0x49), expect_two_sided(true)},
      {"finishing copier with its duplex unit", kFinishingCopier, two_sided(0x49), expect_two_sided(true)},
      {"copier sending its sheets to the output unit", kSmallCopier,
       [&](DRIVER_DEVMODE& d) {
         // With the same options that keep two-sided on the middle copier, sending the sheets to
         // the output unit still turns it off. The lambda holds two_sided by reference, which
         // works because run_own_sources runs before two_sided goes out of scope.
         two_sided(0x45)(d);
         d.dmpOutputOption = 0x200;
         d.dmpOutputFlagU = 0;
       },
       [](const DRIVER_DEVMODE& d) {
         // In this case the public DM_DUPLEX bit survives while the private switch drops to 0, so
         // the two are not kept in step here.
         EXPECT_NE(d.dmFields & DM_DUPLEX, 0u);
         EXPECT_EQ(d.dmpOutputFlagU, 0);
         EXPECT_EQ(d.dmpDuplex, 0);
       }},
  });
}

// dmpOutputFlagU 0 sends the sheets to the output unit: only where one is installed.
TEST_F(OtherModelsTest, OutputUnitOnlyWhereInstalled) {
  // Builds a Change that asks for the output unit (flag 0) under the given output options.
  const auto to_unit = [](DWORD output_option) {
    return [output_option](DRIVER_DEVMODE& d) {
      d.dmpOutputOption = output_option;
      d.dmpOutputFlagU = 0;
    };
  };
  // A flag of 1 after the merge means the request for the unit was refused.
  const auto expect_flag = [](BYTE flag) { return [flag](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOutputFlagU, flag); }; };
  // The same option bit means different things by model: 0x80 gives the finishing copier its unit
  // but not the middle copier, and 0x200 gives the small copier its unit but not the finishing
  // copier.
  run_own_sources({
      {"copier without options", kSmallCopier, to_unit(0), expect_flag(1)},
      {"copier with a finisher only", kMiddleCopier, to_unit(0x80), expect_flag(1)},
      {"copier with the output unit", kSmallCopier, to_unit(0x200), expect_flag(0)},
      {"finishing copier with its unit", kFinishingCopier, to_unit(0x80), expect_flag(0)},
      {"finishing copier has no unit of the others", kFinishingCopier, to_unit(0x200), expect_flag(1)},
      {"the printers of the line keep the flag", kLineModel4, to_unit(0), expect_flag(0)},
  });
}

// ---- Finisher: sorting, copies, finishing ---------------------------------------------------

TEST_F(OtherModelsTest, FinisherCapsCopiesAndWithoutOneNothingSortsOrStaples) {
  // One row per sorting case: the paper, output options, sort mode and copies asked for, and the
  // copies, sort mode and staple flag the merge must leave.
  struct Sorting {
    const char* name;
    const char16_t* model;
    SHORT paper;
    DWORD output_option;
    BYTE sort_mode;
    SHORT copies;
    SHORT expected_copies;
    BYTE expected_sort;
    BYTE expected_staple;
  };
  // The cap depends on finisher and sort mode. For example, the small copier with finisher 0x20
  // caps 50 copies to 10 under sort mode 0x81 and 30 to 25 under 0x82. Sort mode 0x01 has no cap,
  // and without a finisher sorting and stapling both go to 0.
  const Sorting sortings[] = {
      {"small finisher stacks 10", kSmallCopier, 9, 0x20, 0x81, 50, 10, 0x81, 1},
      {"large finisher stacks 20", kMiddleCopier, 9, 0x80, 0x81, 50, 20, 0x81, 1},
      {"small finisher sorts 25", kSmallCopier, 9, 0x20, 0x82, 30, 25, 0x82, 1},
      {"large finisher sorts 25", kMiddleCopier, 9, 0x80, 0x82, 999, 25, 0x82, 1},
      {"finishing unit sorts 50", kFinishingCopier, 9, 0x80, 0x82, 60, 50, 0x82, 1},
      {"finishing unit sorts up to 50", kFinishingCopier, 9, 0x80, 0x82, 50, 50, 0x82, 1},
      {"finishing unit stacks 20", kFinishingCopier, 9, 0x80, 0x81, 30, 20, 0x81, 1},
      {"a job fed by hand sorts no more and keeps its copies", kSmallCopier, 70, 0x20, 0x81, 50, 50, 0, 0},
      {"fewer copies stay", kSmallCopier, 9, 0x20, 0x81, 5, 5, 0x81, 1},
      {"no limit without sorting by the finisher", kSmallCopier, 9, 0x20, 0x01, 50, 50, 0x01, 1},
      {"no finisher: no sorting, no finishing", kSmallCopier, 9, 0x200, 0x81, 50, 50, 0, 0},
      {"finishing copier without its finisher", kFinishingCopier, 9, 0, 0x82, 60, 60, 0, 0},
      {"the printers of the line keep both", kLineModel4, 9, 0, 0x81, 50, 50, 0x81, 1},
  };
  std::vector<Case> cases;
  for (const Sorting& s : sortings) {
    // Each lambda copies its row, so the table is not read again when the cases run later.
    cases.push_back({s.name, s.model,
                     [s](DRIVER_DEVMODE& d) {
                       d.dmPaperSize = s.paper;
                       d.dmpOutputOption = s.output_option;
                       d.dmpSortMode = s.sort_mode;
                       d.dmCopies = s.copies;
                       // Finishing that fits whatever tray: kind 5 at a corner on the
                       // finishing unit; on the others A4's own row from the automatic source.
                       d.dmpStaple = 1;
                       // This compares pointers, which works because every row names the model
                       // through the same constant.
                       d.dmpStapleKind = s.model == kFinishingCopier ? 5 : 2;
                       d.dmpStapleEdge = 2;
                     },
                     [s](const DRIVER_DEVMODE& d) {
                       EXPECT_EQ(d.dmCopies, s.expected_copies);
                       EXPECT_EQ(d.dmpSortMode, s.expected_sort);
                       EXPECT_EQ(d.dmpStaple, s.expected_staple);
                       // Whenever stapling is kept the kind must stay non-zero, and whenever it is
                       // cleared the kind must be cleared too.
                       EXPECT_EQ(d.dmpStapleKind != 0, s.expected_staple != 0);
                     }});
  }
  run_own_sources(cases);
}

// The finishing unit keeps edge stapling only where the feed suits it; A4 in the base tray,
// fed short edge first, portrait: position 3 straight, 4 crossed. The other staple rule would
// keep both.
TEST_F(OtherModelsTest, FinishingUnitKeepsEdgeStaplingTheFeedSuits) {
  // Every row asks for the finishing unit (0x80), A4 in the base tray with tray feed 0, and staple
  // kind 6 in group 2. Only the edge position varies.
  const auto edge_stapling = [](BYTE edge) {
    return [edge](DRIVER_DEVMODE& d) {
      d.dmpOutputOption = 0x80;
      d.dmDefaultSource = 257;
      d.dmpTrayFeed[0] = 0;
      d.dmpBaseTrayPaper[0] = 9;
      d.dmpStaple = 1;
      d.dmpStapleKind = 6;
      d.dmpStapleEdge = edge;
      d.dmpStapleEdgeGroup = 2;
    };
  };
  // Captures all four expected values by copy, since the returned check runs after this call has
  // returned.
  const auto expect_staple = [](BYTE staple, BYTE kind, BYTE edge, BYTE group) {
    return [=](const DRIVER_DEVMODE& d) {
      EXPECT_EQ(d.dmpStaple, staple);
      EXPECT_EQ(d.dmpStapleKind, kind);
      EXPECT_EQ(d.dmpStapleEdge, edge);
      EXPECT_EQ(d.dmpStapleEdgeGroup, group);
    };
  };
  // On the finishing copier a crossed edge clears all four staple members, the group included. The
  // middle copier keeps the same request unchanged.
  run_own_sources({
      {"straight edge", kFinishingCopier, edge_stapling(3), expect_staple(1, 6, 3, 2)},
      {"crossed edge", kFinishingCopier, edge_stapling(4), expect_staple(0, 0, 0, 0)},
      {"the other copiers' rule", kMiddleCopier, edge_stapling(4), expect_staple(1, 6, 4, 2)},
  });
}

// ---- Paper and source -----------------------------------------------------------------------

TEST_F(OtherModelsTest, SpecialPapersMoveToTheSourceThatFeedsThem) {
  // One row per feed case: the paper and source asked for, and the source and sort mode the merge
  // must leave.
  struct Feed {
    const char* name;
    const char16_t* model;
    SHORT paper;
    SHORT source;
    SHORT expected_source;
    BYTE expected_sort;
  };
  // On the printers of the line, a paper such as A6 moves from option tray 1 (273) to the
  // automatic source (7). On the copiers it moves to the bypass (289) and sorting is cleared, for
  // example the small copier with A6 from the base tray.
  const Feed feeds[] = {
      {"model 6: A6 off option tray 1", kLineModel6, 70, 273, 7, 0x81},
      {"model 7: postcard off option tray 1", kLineModel7, 43, 273, 7, 0x81},
      {"model 8: A5 off option tray 1", kLineModel8, 11, 273, 7, 0x81},
      {"model 8: user size off option tray 1", kLineModel8, 256, 273, 7, 0x81},
      {"model 8: A6 stays in option tray 2", kLineModel8, 70, 274, 274, 0x81},
      {"model 7: A6 stays in the base tray", kLineModel7, 70, 257, 257, 0x81},
      {"model 6: A4 stays in option tray 1", kLineModel6, 9, 273, 273, 0x81},
      {"model 4 moves nothing", kLineModel4, 70, 273, 273, 0x81},
      {"copier: A6 by hand, unsorted", kSmallCopier, 70, 257, 289, 0},
      {"copier: paper 680 by hand", kMiddleCopier, 680, 7, 289, 0},
      {"copier: A4 stays", kSmallCopier, 9, 273, 273, 0x81},
      {"finishing copier feeds 680 from its trays", kFinishingCopier, 680, 7, 7, 0x81},
      {"finishing copier: Executive by hand", kFinishingCopier, 7, 274, 289, 0},
  };
  std::vector<Case> cases;
  for (const Feed& f : feeds) {
    cases.push_back({f.name, f.model,
                     [f](DRIVER_DEVMODE& d) {
                       // Every row carries the same user size, so the user-size row (paper 256)
                       // has a length and width of its own.
                       d.dmPaperSize = f.paper;
                       d.dmPaperLength = 2000;
                       d.dmPaperWidth = 1500;
                       d.dmDefaultSource = f.source;
                       d.dmpOutputOption = 0x80;  // a finisher on the copiers
                       // Sort mode 0x81 is asked for in every row, so expected_sort shows whether
                       // moving to the bypass cleared it.
                       d.dmpSortMode = 0x81;
                     },
                     [f](const DRIVER_DEVMODE& d) {
                       EXPECT_EQ(d.dmDefaultSource, f.expected_source);
                       EXPECT_EQ(d.dmpSortMode, f.expected_sort);
                     }});
  }
  run_own_sources(cases);
}

// Every model's settled record is a fixed point of its merge, and its defaults keep the
// finishing group's settings while finishing is off.
TEST_F(OtherModelsTest, EveryModelsSettledRecordMergesIntoItselfUnchanged) {
  // Covers the named models plus two other model names and a printer name outside the family.
  for (const char16_t* name : {u"OKAVA Quelm Color C700", kLineModel4, u"OKAVA Quelm Color C620", kLineModel6,
                               kLineModel7, kLineModel8, kSmallCopier, kMiddleCopier, kTrayPrinter,
                               kFinishingCopier, u"Another Printer"}) {
    const TestModule module(Model::A, name);
    const DRIVER_DEVMODE settled_record = settled(module);
    // Labels failures with the first four bytes of the model tag. Building the string from a
    // pointer range needs no terminator.
    SCOPED_TRACE(std::string(settled_record.dmpModelTag, settled_record.dmpModelTag + 4));
    // The settled defaults hold staple edge group 1, even though finishing is off.
    EXPECT_EQ(settled_record.dmpStapleEdgeGroup, 1);
    DRIVER_DEVMODE target = settled_record;
    // A separate source copy keeps the merge from reading the record it is writing.
    const DRIVER_DEVMODE source = settled_record;
    ASSERT_EQ(MergeDevmode(module.get(), &target, reinterpret_cast<const DEVMODEW*>(&source), nullptr), TRUE);
    // A byte comparison over the whole record catches a change to any member, not only to those
    // the other tests check.
    EXPECT_EQ(std::memcmp(&target, &settled_record, sizeof target), 0);
  }
}

// ---- Print revision -------------------------------------------------------------------------

TEST_F(OtherModelsTest, CopierRevisionMarksAPaperNoTrayHoldsAndKeepsItsFinishersSortMode) {
  // One row per revision case: the change to the fresh defaults, and the mismatch mark, sort mode
  // and collation the printed copy must carry.
  struct Revision {
    const char* name;
    const char16_t* model;
    Change change;
    BYTE mismatch;
    BYTE sort_mode;
    SHORT collate;
  };
  // The base tray holds A4; option tray 2 holds A3; A5 is in no tray.
  const auto on = [](SHORT paper, SHORT source) {
    // Sets the job paper and the fed paper to the same id, picks the source, sets tray field 1 to
    // 0x2, and loads A4 into the base tray and A3 into option tray 2.
    return [=](DRIVER_DEVMODE& d) {
      d.dmPaperSize = paper;
      d.dmpOutputPaper = paper;
      d.dmDefaultSource = source;
      d.dmpTrayField[1] = 0x2;
      d.dmpBaseTrayPaper[0] = 9;
      d.dmpOptionTrayPaper[1] = 8;
    };
  };
  // A paper is marked as mismatched when the chosen tray or the automatic search holds none of it,
  // but never on the bypass (289) or on a printer of the line.
  const Revision revisions[] = {
      {"A4 in the base tray", kSmallCopier, on(9, 257), 0, 0, 0},
      {"A3 is not in the base tray", kSmallCopier, on(8, 257), 1, 0, 0},
      {"A3 in option tray 2", kMiddleCopier, on(8, 274), 0, 0, 0},
      {"automatic finds A3", kFinishingCopier, on(8, 7), 0, 0, 0},
      {"automatic finds no A5", kSmallCopier, on(11, 7), 1, 0, 0},
      {"the bypass tray is loaded by hand", kSmallCopier, on(11, 289), 0, 0, 0},
      {"the printers of the line never mark it", kLineModel4, on(11, 7), 0, 0, 0},
      {"a driver paper held under its own id", kSmallCopier,
       [&](DRIVER_DEVMODE& d) {
         // Paper 666 also loaded under its own id in the base tray counts as held, so it is not
         // marked.
         on(666, 257)(d);
         d.dmpBaseTrayPaper[0] = 666;
       },
       0, 0, 0},
      {"finisher keeps stacking", kSmallCopier,
       [&](DRIVER_DEVMODE& d) {
         // The finisher at 0x20 keeps stacking mode 0x01 in the printed copy.
         on(9, 257)(d);
         d.dmpOutputOption = 0x20;
         d.dmpSortMode = 0x01;
       },
       0, 0x01, 0},
      {"finisher sorting prints collated", kFinishingCopier,
       [&](DRIVER_DEVMODE& d) {
         on(9, 257)(d);
         d.dmpOutputOption = 0x80;
         // The finishing unit's sort mode 0x82 reaches the printed copy as 0x02 with dmCollate 1.
         d.dmpSortMode = 0x82;
       },
       0, 0x02, 1},
      {"no finisher, no sorting", kSmallCopier,
       [&](DRIVER_DEVMODE& d) {
         on(9, 257)(d);
         // Without a finisher (0x200), the printed copy's sort mode is 0.
         d.dmpOutputOption = 0x200;
         d.dmpSortMode = 0x01;
       },
       0, 0, 0},
      {"the printers of the line drop it", kLineModel4,
       [&](DRIVER_DEVMODE& d) {
         on(9, 257)(d);
         d.dmpOutputOption = 0x20;
         d.dmpSortMode = 0x01;
       },
       0, 0, 0},
  };
  for (const Revision& r : revisions) {
    SCOPED_TRACE(r.name);
    // The revision works on the unsettled defaults plus the change, so nothing earlier has
    // repaired the change.
    const TestModule module(Model::A, r.model);
    auto devmode = make_defaults(module);
    r.change(*devmode);
    // With FALSE the revision returns a record distinct from its input, which the next line
    // requires. The checks read that copy, not the original.
    DRIVER_DEVMODE* copy = ReviseDevmodeForPrint(module.get(), devmode.get(), FALSE);
    ASSERT_NE(copy, devmode.get());
    EXPECT_EQ(copy->dmpPaperMismatch, r.mismatch);
    EXPECT_EQ(copy->dmpSortMode, r.sort_mode);
    EXPECT_EQ(copy->dmCollate, r.collate);
    // Revising the copy again with TRUE must return null.
    EXPECT_EQ(ReviseDevmodeForPrint(module.get(), copy, TRUE), nullptr);
  }
}

}  // namespace
