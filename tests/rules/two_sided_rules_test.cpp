// Two-sided printing: the papers and settings that allow it on each model, the private members
// derived from the public dmDuplex, and the two-page layout.
#include "rules/paper_rules.h"

#include "rules/module_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

// Each case is checked against both models using one record built from model A's defaults, so the
// two expectations differ only in the module passed. Model A refuses the small papers (postcard,
// A6, B6, user size, 668 to 670) that model B accepts. Both models refuse every media other than 1
// and the bypass tray source 289.
TEST(TwoSidedRulesTest, DuplexPossibleOnModelsAAndB) {
  struct Case {
    const char* name;
    SHORT paper;
    DWORD media;
    SHORT source;
    BYTE fit_to_paper;  // target paper 43 (postcard)
    BYTE nup;           // sheet paper 70 (A6)
    BOOL model_a;
    BOOL model_b;
  };
  // Only a value of 1 turns fit_to_paper on: the last row, with 2, keeps A4 two-sided on model A.
  // Rows with fit-to-paper or N-up on give the same results as the postcard and A6 rows, whatever
  // dmPaperSize holds. That is why A4 with either one turns two-sided printing off on model A but
  // not on model B.
  const Case cases[] = {
      {"A4, plain, automatic", 9, 1, 7, 0, 0, TRUE, TRUE},
      {"A5, plain, base tray", 11, 1, 257, 0, 0, TRUE, TRUE},
      {"Letter from option tray 4", 1, 1, 276, 0, 0, TRUE, TRUE},
      {"A4, media 2", 9, 2, 7, 0, 0, FALSE, FALSE},
      {"A4, media 257", 9, 257, 7, 0, 0, FALSE, FALSE},
      {"A4 from the bypass tray", 9, 1, 289, 0, 0, FALSE, FALSE},
      {"postcard", 43, 1, 7, 0, 0, FALSE, TRUE},
      {"postcard, media 2", 43, 2, 7, 0, 0, FALSE, FALSE},
      {"A6", 70, 1, 7, 0, 0, FALSE, TRUE},
      {"B6", 88, 1, 7, 0, 0, FALSE, TRUE},
      {"user size", 256, 1, 7, 0, 0, FALSE, TRUE},
      {"668", 668, 1, 7, 0, 0, FALSE, TRUE},
      {"669", 669, 1, 7, 0, 0, FALSE, TRUE},
      {"670", 670, 1, 7, 0, 0, FALSE, TRUE},
      {"680", 680, 1, 7, 0, 0, TRUE, TRUE},
      {"fit-to-paper onto a postcard", 9, 1, 7, 1, 0, FALSE, TRUE},
      {"N-up onto A6", 9, 1, 7, 0, 1, FALSE, TRUE},
      {"N-up of postcard pages onto A6", 43, 1, 7, 0, 1, FALSE, TRUE},
      {"fit-to-paper before N-up", 9, 1, 7, 1, 1, FALSE, TRUE},
      {"fit-to-paper 2 is not on", 9, 1, 7, 2, 0, TRUE, TRUE},
  };
  const TestModule model_a(Model::A);
  const TestModule model_b(Model::B);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record comes from model A's defaults even for the model B call, so no default of model
    // B's own takes part.
    auto devmode = make_defaults(model_a);
    devmode->dmPaperSize = c.paper;
    devmode->dmpMediaType = c.media;
    devmode->dmDefaultSource = c.source;
    devmode->dmpFitToPaper = c.fit_to_paper;
    // The fit target and the N-up sheet stay at postcard (43) and A6 (70) in every case; the
    // per-case bytes only decide whether they count.
    devmode->dmpFitPaper = 43;
    devmode->dmpNup = c.nup;
    devmode->dmpNupPaper = 70;
    EXPECT_EQ(IsDuplexPossible(model_a.get(), devmode.get()), c.model_a) << "model A";
    EXPECT_EQ(IsDuplexPossible(model_b.get(), devmode.get()), c.model_b) << "model B";
  }
  // A null record gives FALSE.
  EXPECT_EQ(IsDuplexPossible(model_a.get(), nullptr), FALSE);
}

// The family's other models, through descriptors carrying their names.
TEST(TwoSidedRulesTest, DuplexPossibleOnTheFamilysOtherModels) {
  // Each case builds the module on model A's base under another model name, so the name alone
  // picks the family member's paper rules.
  struct Case {
    const char* name;
    const char16_t* model;
    bool locale_may_choose;
    SHORT paper;
    BYTE output_flag_u;
    BOOL possible;
  };
  // Model 9 needs dmpOutputFlagU at 1 before A4 becomes two-sided. Model 10 refuses 680 even with
  // that flag, while model 12 accepts 680 with it at 0. Model 1 admits the postcard that model A
  // refuses, since only media and source are checked for it.
  const Case cases[] = {
      {"model 8, A4", u"OKAVA Quelm Color C320", true, 9, 0, TRUE},
      {"model 8, Tabloid", u"OKAVA Quelm Color C320", true, 3, 0, FALSE},
      {"model 8, A5", u"OKAVA Quelm Color C320", true, 11, 0, FALSE},
      {"model 8, postcard", u"OKAVA Quelm Color C320", true, 43, 0, FALSE},
      {"model 8, Legal where the locale chooses", u"OKAVA Quelm Color C320", true, 5, 0, TRUE},
      {"model 8, Legal elsewhere", u"OKAVA Quelm Color C320", false, 5, 0, FALSE},
      {"model 8, Executive elsewhere", u"OKAVA Quelm Color C320", false, 7, 0, FALSE},
      {"model 8, A6 (not excluded)", u"OKAVA Quelm Color C320", true, 70, 0, TRUE},
      {"model 9, A4 with the output option", u"OKAVA vantra Color M22", true, 9, 1, TRUE},
      {"model 9, A4 without it", u"OKAVA vantra Color M22", true, 9, 0, FALSE},
      {"model 9, A5 is one-sided", u"OKAVA vantra Color M22", true, 11, 1, FALSE},
      {"model 10, 680 is one-sided", u"OKAVA vantra Color M33", true, 680, 1, FALSE},
      {"model 12, 680 without the output option", u"OKAVA vantra Color M44", true, 680, 0, TRUE},
      {"model 12, postcard", u"OKAVA vantra Color M44", true, 43, 0, FALSE},
      {"model 1, postcard (media and source only)", u"OKAVA Quelm Color C700", true, 43, 0, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule module(Model::A, c.model);
    // Clearing mdFlags takes the choice away from the locale. Legal (5) is two-sided only while
    // the flags are kept, and Executive (7) is refused once they are cleared.
    if (!c.locale_may_choose) module.descriptor().mdFlags = 0;
    auto devmode = make_defaults(module);
    devmode->dmPaperSize = c.paper;
    devmode->dmpOutputFlagU = c.output_flag_u;
    EXPECT_EQ(IsDuplexPossible(module.get(), devmode.get()), c.possible);
  }
}

// IsDuplexCapablePaper takes a paper number without any record. The first list is capable on all
// three modules, 680 and 681 only on model 12, and the last list on neither of the two modules
// checked.
TEST(TwoSidedRulesTest, DuplexCapablePapers) {
  const TestModule model_a(Model::A);
  const TestModule model_b(Model::B);
  const TestModule model_12(Model::A, u"OKAVA vantra Color M44");
  for (const int paper : {8, 12, 9, 13, 14, 3, 5, 1}) {
    EXPECT_EQ(IsDuplexCapablePaper(model_a.get(), paper), TRUE) << paper;
    EXPECT_EQ(IsDuplexCapablePaper(model_b.get(), paper), TRUE) << paper;
    EXPECT_EQ(IsDuplexCapablePaper(model_12.get(), paper), TRUE) << paper;
  }
  // Model B is left out here; only model A and model 12 are compared on these two papers.
  for (const int paper : {680, 681}) {
    EXPECT_EQ(IsDuplexCapablePaper(model_a.get(), paper), FALSE) << paper;
    EXPECT_EQ(IsDuplexCapablePaper(model_12.get(), paper), TRUE) << paper;
  }
  // Paper 0, an unset size, is refused like the small and user-defined sizes.
  for (const int paper : {11, 70, 88, 43, 6, 7, 256, 668, 0}) {
    EXPECT_EQ(IsDuplexCapablePaper(model_a.get(), paper), FALSE) << paper;
    EXPECT_EQ(IsDuplexCapablePaper(model_12.get(), paper), FALSE) << paper;
  }
}

// SyncDuplexFromPublic derives the private dmpDuplex and dmpBinding from the source's dmDuplex,
// orientation, layout and binding. It copies the binding margin in every case.
TEST(TwoSidedRulesTest, SyncDuplexFromPublic) {
  struct Case {
    const char* name;
    SHORT duplex;
    SHORT orientation;
    bool two_page_layout;
    BYTE binding;
    // The target's members after the call; the target starts at 0x1E, 9 and 7.
    BYTE private_duplex;
    SHORT public_duplex;
    BYTE target_binding;
  };
  // Long edge in portrait turns binding 1 into 3 and keeps 2, while landscape gives 1. Short edge
  // mirrors this. The two-page layout swaps the orientation's effect: long edge with two pages in
  // portrait gives 1, as landscape does. Simplex sets 0 and 1 but leaves the binding at 7. The
  // values 0 and 4 leave all three members untouched.
  const Case cases[] = {
      {"simplex", 1, 1, false, 2, 0, 1, 7},
      {"long edge, portrait: binding 1 becomes 3", 2, 1, false, 1, 1, 2, 3},
      {"long edge, portrait keeps binding 2", 2, 1, false, 2, 1, 2, 2},
      {"long edge, landscape: binding 1", 2, 2, false, 2, 1, 2, 1},
      {"long edge, two pages in portrait: turned", 2, 1, true, 3, 1, 2, 1},
      {"long edge, two pages in landscape: not turned", 2, 2, true, 1, 1, 2, 3},
      {"short edge, portrait: binding 1", 3, 1, false, 2, 1, 3, 1},
      {"short edge, landscape: binding 1 becomes 3", 3, 2, false, 1, 1, 3, 3},
      {"short edge, landscape keeps binding 2", 3, 2, false, 2, 1, 3, 2},
      {"short edge, two pages in portrait", 3, 1, true, 2, 1, 3, 2},
      {"0 changes neither", 0, 1, false, 1, 0x1E, 9, 7},
      {"4 changes neither", 4, 2, false, 1, 0x1E, 9, 7},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = make_defaults(module);
    source->dmDuplex = c.duplex;
    source->dmOrientation = c.orientation;
    // With dmpNup at 1, the 2 x 1 grid set below is a two-page layout, as the TwoPageLayout cases
    // show.
    source->dmpNup = c.two_page_layout ? 1 : 0;
    source->dmpNupDown = 2;
    source->dmpNupAcross = 1;
    source->dmpBinding = c.binding;
    source->dmpDuplexMarginOn = 1;
    source->dmpDuplexMargin1 = 12;
    source->dmpDuplexMargin2 = 34;
    auto target = make_defaults(module);
    // These starting values match no derived result, so a row that expects 0x1E, 9 and 7 proves
    // that the call left those members alone.
    target->dmpDuplex = 0x1E;
    target->dmDuplex = 9;
    target->dmpBinding = 7;

    SyncDuplexFromPublic(target.get(), source.get());
    EXPECT_EQ(target->dmpDuplex, c.private_duplex);
    EXPECT_EQ(target->dmDuplex, c.public_duplex);
    EXPECT_EQ(target->dmpBinding, c.target_binding);
    // The binding margin is taken whatever dmDuplex holds.
    EXPECT_EQ(target->dmpDuplexMarginOn, 1);
    EXPECT_EQ(target->dmpDuplexMargin1, 12);
    EXPECT_EQ(target->dmpDuplexMargin2, 34);
  }
}

// The source and the target may be the same record. Binding 1 becomes 3, the same result as the
// long-edge, portrait, single-page row, and the margin survives.
TEST(TwoSidedRulesTest, SyncDuplexFromTheRecordItself) {
  const TestModule module(Model::A);
  auto devmode = make_defaults(module);
  devmode->dmDuplex = 2;
  devmode->dmpBinding = 1;
  devmode->dmpDuplexMargin1 = 5;
  SyncDuplexFromPublic(devmode.get(), devmode.get());
  EXPECT_EQ(devmode->dmpDuplex, 1);
  EXPECT_EQ(devmode->dmDuplex, 2);
  EXPECT_EQ(devmode->dmpBinding, 3);
  EXPECT_EQ(devmode->dmpDuplexMargin1, 5);
  // A null target or a null source must simply return.
  SyncDuplexFromPublic(nullptr, devmode.get());
  SyncDuplexFromPublic(devmode.get(), nullptr);
}

// Only dmpNup of exactly 1 with a 1 x 2 or 2 x 1 grid counts as the two-page layout. A 2 x 2 or 1
// x 1 grid, a zero dimension, or N-up 0 or 2 do not.
TEST(TwoSidedRulesTest, TwoPageLayout) {
  struct Case {
    BYTE nup;
    BYTE down;
    BYTE across;
    BOOL two_pages;
  };
  const Case cases[] = {
      {1, 1, 2, TRUE}, {1, 2, 1, TRUE}, {1, 2, 2, FALSE}, {1, 1, 1, FALSE},
      {0, 1, 2, FALSE}, {2, 1, 2, FALSE}, {1, 0, 2, FALSE},
  };
  // IsBookletLayout reads only the record; the module only supplies the defaults.
  const TestModule module(Model::B);
  for (const Case& c : cases) {
    auto devmode = make_defaults(module);
    devmode->dmpNup = c.nup;
    devmode->dmpNupDown = c.down;
    devmode->dmpNupAcross = c.across;
    EXPECT_EQ(IsBookletLayout(devmode.get()), c.two_pages)
        << "N-up " << int{c.nup} << ", " << int{c.down} << " x " << int{c.across};
  }
  // A null record gives FALSE.
  EXPECT_EQ(IsBookletLayout(nullptr), FALSE);
}

}  // namespace
