// Trays and finishing: whether the chosen source holds a paper with a given feed edge, the staple
// rule's answer for each way the fed paper can be loaded, and how an answer is applied.
#include "rules/paper_rules.h"

#include "rules/module_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

// ---- Trays --------------------------------------------------------------------------------

// Base tray: A4, second edge. Option tray 1: Letter, first edge. Option tray 3: A3 but not
// installed. Option tray 4: B5, second edge. Bypass tray: Legal.
void load_trays(DRIVER_DEVMODE* devmode) {
  // Base tray installed.
  devmode->dmpTrayField[0] = 1;
  // Bitmask of installed option trays: bit 0 is tray 1 and bit 3 is tray 4, so tray 3 is not
  // installed.
  devmode->dmpTrayField[1] = 0x1 | 0x8;
  devmode->dmpTrayField[2] = 1;
  // A feed bit set means the second edge, so the base tray feeds its paper with the second edge.
  devmode->dmpTrayFeed[0] = 1;
  // Only tray 4's bit is set, so option tray 1 feeds with the first edge and tray 4 with the
  // second.
  devmode->dmpTrayFeed[1] = 0x8;
  devmode->dmpTrayFeed[2] = 0;
  devmode->dmpBaseTrayPaper[0] = 9;
  devmode->dmpOptionTrayPaper[0] = 1;
  // Index 2 is option tray 3. It holds A3 (8), but bit 2 of the installed mask is clear.
  devmode->dmpOptionTrayPaper[2] = 8;
  devmode->dmpOptionTrayPaper[3] = 13;
  // Bypass tray paper, Legal (5).
  devmode->dmpSpecialTrayPaper[0] = 5;
}

// Sources are numbered 257 for the base tray, 273–276 for option trays 1–4, 289 for the bypass
// tray and 7 for automatic. Automatic searches only the installed base and option trays, never the
// bypass tray. Sources 272 and 277 fall outside the known trays, and edges other than 1 and 2 are
// never loaded.
TEST(FinishingRulesTest, PaperLoadedInSource) {
  struct Case {
    const char* name;
    SHORT source;
    int paper;
    int edge;
    BOOL loaded;
  };
  const Case cases[] = {
      {"base tray, A4, second edge", 257, 9, 2, TRUE},
      {"base tray, A4, first edge", 257, 9, 1, FALSE},
      {"base tray, Letter", 257, 1, 1, FALSE},
      {"option tray 1, Letter, first edge", 273, 1, 1, TRUE},
      {"option tray 1, Letter, second edge", 273, 1, 2, FALSE},
      {"option tray 2 is not installed", 274, 0, 1, FALSE},
      {"option tray 3 holds A3 but is not installed", 275, 8, 1, FALSE},
      {"option tray 4, B5, second edge", 276, 13, 2, TRUE},
      {"option tray 4 with A4 from the base tray", 276, 9, 2, FALSE},
      {"automatic: base tray", 7, 9, 2, TRUE},
      {"automatic: option tray 1", 7, 1, 1, TRUE},
      {"automatic: option tray 4", 7, 13, 2, TRUE},
      {"automatic: no tray with the edge", 7, 13, 1, FALSE},
      {"automatic: not from a tray that is not installed", 7, 8, 1, FALSE},
      {"automatic: never the bypass tray", 7, 5, 1, FALSE},
      {"bypass tray", 289, 5, 1, FALSE},
      {"source 272", 272, 1, 1, FALSE},
      {"source 277", 277, 13, 2, FALSE},
      {"edge 0", 257, 9, 0, FALSE},
      {"edge 3", 257, 9, 3, FALSE},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh record per case, so tray settings from one case do not carry into the next.
    auto devmode = make_defaults(module);
    load_trays(devmode.get());
    devmode->dmDefaultSource = c.source;
    EXPECT_EQ(IsPaperLoadedInSource(devmode.get(), c.paper, c.edge), c.loaded);
  }
  auto devmode = make_defaults(module);
  load_trays(devmode.get());
  devmode->dmDefaultSource = 257;
  // Clearing the base tray's installed field makes even its matching A4 on the second edge count
  // as not loaded.
  devmode->dmpTrayField[0] = 0;
  EXPECT_EQ(IsPaperLoadedInSource(devmode.get(), 9, 2), FALSE) << "base tray not installed";
  // A null record gives FALSE.
  EXPECT_EQ(IsPaperLoadedInSource(nullptr, 9, 2), FALSE);
}

// ---- The staple rule ----------------------------------------------------------------------

// How the fed paper is loaded: the base tray feeds it with the first edge, option tray 1 with
// the second; the source chooses which of them count.
enum class Loaded { Neither, FirstEdge, SecondEdge, BothEdges };

// FirstEdge installs only the base tray and SecondEdge only option tray 1. Both trays hold the
// same paper, so only which trays are installed and the source decide.
void load_paper(DRIVER_DEVMODE* devmode, int paper, Loaded loaded) {
  devmode->dmpTrayField[0] = loaded == Loaded::FirstEdge || loaded == Loaded::BothEdges ? 1 : 0;
  devmode->dmpTrayField[1] = loaded == Loaded::SecondEdge || loaded == Loaded::BothEdges ? 1 : 0;
  // Base tray feed bit clear (first edge), option tray 1 feed bit set (second edge).
  devmode->dmpTrayFeed[0] = 0;
  devmode->dmpTrayFeed[1] = 1;
  devmode->dmpBaseTrayPaper[0] = static_cast<WORD>(paper);
  devmode->dmpOptionTrayPaper[0] = static_cast<WORD>(paper);
}

// CheckStapleRule answers with the codes that apply_staple_code acts on: 0 drop, 1 fits, 3 keep, 2
// switch the position, 17 switch the kind, 18 switch both, 4 not loaded in the chosen tray. Kind 0
// and edge 0 (no finishing asked) gives 1. Only dmpDuplex 1 uses the two-sided rows.
TEST(FinishingRulesTest, StapleRule) {
  struct Case {
    const char* name;
    SHORT paper;  // the fed paper, dmpOutputPaper
    SHORT orientation;
    BYTE duplex;
    SHORT source;
    Loaded loaded;
    int kind;
    int edge;
    int code;
  };
  // Rows used: A3 portrait 1, 1; A3 landscape 2, 2; A4 portrait 2, 2 (two-sided: position 1).
  const Case cases[] = {
      {"no finishing asked", 11, 1, 0, 7, Loaded::Neither, 0, 0, 1},
      {"no row for A5", 11, 1, 0, 7, Loaded::BothEdges, 1, 1, 0},
      {"no row for orientation 0", 8, 0, 0, 7, Loaded::BothEdges, 1, 1, 0},
      {"automatic, both edges: fits", 8, 1, 0, 7, Loaded::BothEdges, 1, 1, 1},
      {"automatic, both edges: kind", 8, 1, 0, 7, Loaded::BothEdges, 2, 1, 17},
      {"automatic, both edges: position", 8, 1, 0, 7, Loaded::BothEdges, 1, 2, 2},
      {"automatic, both edges: neither is kept", 8, 1, 0, 7, Loaded::BothEdges, 2, 2, 3},
      {"A3 first edge: fits", 8, 1, 0, 7, Loaded::FirstEdge, 1, 1, 1},
      {"A3 first edge: kind", 8, 1, 0, 7, Loaded::FirstEdge, 2, 1, 17},
      {"A3 first edge: position", 8, 1, 0, 257, Loaded::FirstEdge, 1, 2, 2},
      {"A3 first edge: both", 8, 1, 0, 257, Loaded::FirstEdge, 2, 2, 18},
      {"A3 both edges from the base tray alone", 8, 1, 0, 257, Loaded::BothEdges, 2, 2, 18},
      {"A4 first edge: the row's pair is switched", 9, 1, 0, 257, Loaded::FirstEdge, 2, 2, 18},
      {"A4 first edge: kind of the row", 9, 1, 0, 257, Loaded::FirstEdge, 2, 1, 17},
      {"A4 first edge: position of the row", 9, 1, 0, 257, Loaded::FirstEdge, 1, 2, 2},
      {"A4 first edge: the other pair fits", 9, 1, 0, 257, Loaded::FirstEdge, 1, 1, 1},
      {"Letter first edge: the other pair fits", 1, 1, 0, 7, Loaded::FirstEdge, 1, 1, 1},
      {"B5 first edge: the row's pair is switched", 13, 1, 0, 7, Loaded::FirstEdge, 2, 2, 18},
      {"A4 second edge: fits", 9, 1, 0, 273, Loaded::SecondEdge, 2, 2, 1},
      {"A4 second edge: both", 9, 1, 0, 273, Loaded::SecondEdge, 1, 1, 18},
      {"A4 second edge from automatic", 9, 1, 0, 7, Loaded::SecondEdge, 2, 1, 2},
      {"A3 second edge: dropped", 8, 1, 0, 7, Loaded::SecondEdge, 1, 1, 0},
      {"not loaded in the chosen tray", 8, 1, 0, 274, Loaded::BothEdges, 1, 1, 4},
      {"not loaded, from the bypass tray", 8, 1, 0, 289, Loaded::Neither, 1, 1, 4},
      {"not loaded, automatic: fits", 8, 1, 0, 7, Loaded::Neither, 1, 1, 1},
      {"not loaded, automatic: both", 8, 1, 0, 7, Loaded::Neither, 2, 2, 18},
      {"not loaded, automatic, A4: as laid out", 9, 1, 0, 7, Loaded::Neither, 2, 2, 1},
      {"landscape A3", 8, 2, 0, 7, Loaded::BothEdges, 2, 2, 1},
      {"two-sided: position exchanged, fits", 8, 1, 1, 7, Loaded::BothEdges, 1, 2, 1},
      {"two-sided: position exchanged", 8, 1, 1, 7, Loaded::BothEdges, 1, 1, 2},
      {"two-sided A4 second edge", 9, 1, 1, 273, Loaded::SecondEdge, 2, 1, 1},
      {"dmpDuplex other than 1 uses the one-sided rows", 8, 1, 3, 7, Loaded::BothEdges, 1, 1, 1},
  };
  // Both models must give the same code for every case.
  for (const Model model : {Model::A, Model::B}) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ": " + c.name);
      auto devmode = make_defaults(module);
      // dmpOutputPaper is the fed paper the rule reads, set directly here rather than derived.
      devmode->dmpOutputPaper = c.paper;
      devmode->dmOrientation = c.orientation;
      devmode->dmpDuplex = c.duplex;
      devmode->dmDefaultSource = c.source;
      load_paper(devmode.get(), c.paper, c.loaded);
      EXPECT_EQ(CheckStapleRule(module.get(), devmode.get(), c.kind, c.edge), c.code);
    }
  }
}

// The fed paper is derived from the record, not taken from dmpOutputPaper: the fit-to-paper target
// comes first, then the N-up sheet. Two-page N-up turns the sheet's orientation, which selects
// another row. The codes follow the same table as StapleRule.
TEST(FinishingRulesTest, StapleRuleExaminesThePaperThatIsFed) {
  struct Case {
    const char* name;
    BYTE fit_to_paper;
    BYTE nup;
    BYTE nup_down;
    BYTE nup_across;
    int code;
  };
  // Job paper and fed paper A5 (no row); fit-to-paper target A4 and N-up sheet A3, both loaded
  // in the base tray with either edge; A3 portrait 1, 1 and landscape 2, 2, A4 portrait 2, 2.
  // Finishing asked: kind 2, position 2.
  const Case cases[] = {
      {"the fed paper A5 has no row", 0, 0, 1, 1, 0},
      {"fit-to-paper: A4", 1, 0, 1, 1, 1},
      {"N-up of four: A3 portrait", 0, 1, 2, 2, 3},
      {"two pages: A3 turned to landscape", 0, 1, 1, 2, 1},
      {"fit-to-paper before N-up", 1, 1, 2, 2, 1},
      {"fit-to-paper with two pages: A4 turned to landscape", 1, 1, 1, 2, 3},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    devmode->dmPaperSize = 11;
    devmode->dmpOutputPaper = 11;
    devmode->dmpFitToPaper = c.fit_to_paper;
    devmode->dmpFitPaper = 9;
    devmode->dmpNup = c.nup;
    devmode->dmpNupPaper = 8;
    devmode->dmpNupDown = c.nup_down;
    devmode->dmpNupAcross = c.nup_across;
    // Automatic source, so both loaded trays count.
    devmode->dmDefaultSource = 7;
    devmode->dmpTrayField[0] = 1;
    devmode->dmpTrayField[1] = 1;
    devmode->dmpTrayFeed[0] = 0;
    devmode->dmpTrayFeed[1] = 1;
    // The trays hold the paper each case should end up feeding: A4 when fit-to-paper is on,
    // otherwise the N-up sheet A3.
    devmode->dmpBaseTrayPaper[0] = static_cast<WORD>(c.fit_to_paper == 1 ? 9 : 8);
    devmode->dmpOptionTrayPaper[0] = devmode->dmpBaseTrayPaper[0];
    EXPECT_EQ(CheckStapleRule(module.get(), devmode.get(), 2, 2), c.code);
  }
  // A null record gives 0.
  EXPECT_EQ(CheckStapleRule(module.get(), nullptr, 1, 1), 0);
}

// Two of the copier models keep the one-sided rows for two-sided output in reverse order.
TEST(FinishingRulesTest, StapleRuleOfCopierModelsInReverseOrder) {
  // Both modules are model A with different family names, so only the name decides whether the
  // reverse order applies.
  const TestModule model_9(Model::A, u"OKAVA vantra Color M22");
  const TestModule model_12(Model::A, u"OKAVA vantra Color M44");
  auto devmode = make_defaults(model_9);
  devmode->dmpOutputPaper = 8;
  devmode->dmpDuplex = 1;
  // With dmpOutputFlagR set, the first module answers 1 and the second answers 2. With the flag
  // cleared, the first module answers 2 as well.
  devmode->dmpOutputFlagR = 1;
  load_paper(devmode.get(), 8, Loaded::BothEdges);
  EXPECT_EQ(CheckStapleRule(model_9.get(), devmode.get(), 1, 1), 1);
  EXPECT_EQ(CheckStapleRule(model_12.get(), devmode.get(), 1, 1), 2);
  devmode->dmpOutputFlagR = 0;
  EXPECT_EQ(CheckStapleRule(model_9.get(), devmode.get(), 1, 1), 2);
}

// Codes 0 and 4 clear staple, kind, edge and group. Code 17 exchanges kind 1 and 2, code 2
// exchanges edge 1 and 2, and code 18 does both. Codes 1 and 3 leave everything as it is. Kind 5
// and edge 4 are outside the exchanged pairs and stay unchanged.
TEST(FinishingRulesTest, ApplyStapleCode) {
  struct Case {
    const char* name;
    int code;
    BYTE kind;
    BYTE edge;
    BYTE staple_after;
    BYTE kind_after;
    BYTE edge_after;
    BYTE group_after;
  };
  const Case cases[] = {
      {"fits", 1, 1, 2, 1, 1, 2, 1},
      {"keep", 3, 1, 2, 1, 1, 2, 1},
      {"switch the kind", 17, 1, 2, 1, 2, 2, 1},
      {"switch the position", 2, 1, 2, 1, 1, 1, 1},
      {"switch both", 18, 2, 1, 1, 1, 2, 1},
      {"drop", 0, 1, 2, 0, 0, 0, 0},
      {"drop, no tray", 4, 1, 2, 0, 0, 0, 0},
      {"kind 5 is not switched", 17, 5, 1, 1, 5, 1, 1},
      {"position 4 is not switched", 2, 1, 4, 1, 1, 4, 1},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    devmode->dmpStaple = 1;
    devmode->dmpStapleKind = c.kind;
    devmode->dmpStapleEdge = c.edge;
    devmode->dmpStapleEdgeGroup = 1;
    apply_staple_code(devmode.get(), c.code);
    EXPECT_EQ(devmode->dmpStaple, c.staple_after);
    EXPECT_EQ(devmode->dmpStapleKind, c.kind_after);
    EXPECT_EQ(devmode->dmpStapleEdge, c.edge_after);
    EXPECT_EQ(devmode->dmpStapleEdgeGroup, c.group_after);
  }
  // A null record is ignored; the test only checks that the call returns.
  apply_staple_code(nullptr, 0);
}

}  // namespace
