// The rules of the copier models of the family (engine models 9, 10 and 12), reached through
// descriptors renamed to those models: the papers they feed only by hand and those their
// output unit takes, the feed direction their trays give a paper, the staple rule's turned
// rows and the finishing unit's own staple rule.
#include "rules/paper_rules.h"

#include "rules/module_support.h"

#include <gtest/gtest.h>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

constexpr const char16_t* kSmallCopier = u"OKAVA vantra Color M22";     // engine model 9
constexpr const char16_t* kMiddleCopier = u"OKAVA vantra Color M33";    // engine model 10
constexpr const char16_t* kFinishingCopier = u"OKAVA vantra Color M44";  // engine model 12

// ---- Paper lists ----------------------------------------------------------------------------

TEST(CopierRulesTest, PapersFedOnlyByHandAndPapersOfTheOutputUnit) {
  struct Case {
    int paper;
    BOOL bypass_only;      // engine models 9 and 10
    BOOL bypass_only_alt;  // engine model 12
    BOOL output_unit;      // engine model 12
  };
  const Case cases[] = {
      {9, FALSE, FALSE, TRUE},    {8, FALSE, FALSE, TRUE},    {11, FALSE, FALSE, TRUE},
      {6, FALSE, FALSE, TRUE},    {7, TRUE, TRUE, FALSE},     {70, TRUE, TRUE, FALSE},
      {43, TRUE, TRUE, FALSE},    {88, TRUE, TRUE, FALSE},    {257, TRUE, TRUE, TRUE},
      {680, TRUE, FALSE, TRUE},   {681, TRUE, FALSE, TRUE},   {667, FALSE, TRUE, TRUE},
      {666, TRUE, TRUE, FALSE},   {256, TRUE, TRUE, FALSE},   {518, TRUE, TRUE, FALSE},
      {671, TRUE, TRUE, FALSE},   {693, TRUE, TRUE, FALSE},   {694, FALSE, FALSE, FALSE},
      {0, FALSE, FALSE, FALSE},
  };
  const TestModule finishing(Model::A, kFinishingCopier);
  const TestModule small(Model::A, kSmallCopier);
  const TestModule model_a(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper);
    EXPECT_EQ(IsBypassOnlyPaper(c.paper), c.bypass_only);
    EXPECT_EQ(IsBypassOnlyPaperAlt(c.paper), c.bypass_only_alt);
    EXPECT_EQ(IsOutputUnitPaper(finishing.get(), c.paper), c.output_unit);
    // Every other model's output takes every paper.
    EXPECT_EQ(IsOutputUnitPaper(small.get(), c.paper), TRUE);
    EXPECT_EQ(IsOutputUnitPaper(model_a.get(), c.paper), TRUE);
  }
  EXPECT_EQ(IsOutputUnitPaper(nullptr, 70), TRUE);
}

// ---- Feed direction from the trays ----------------------------------------------------------

// Base tray: A4 long edge first, plain. Option tray 1: A4 short edge first, thick (media 2).
// Option tray 2: B5 short edge first. Option tray 3: Letter long edge first, not installed.
// Bypass tray: A5 long edge first.
void load_copier_trays(DRIVER_DEVMODE* devmode) {
  devmode->dmpTrayField[0] = 1;
  devmode->dmpTrayField[1] = 0x3;
  devmode->dmpTrayField[2] = 1;
  devmode->dmpTrayFeed[0] = 1;
  devmode->dmpTrayFeed[1] = 0x4;
  devmode->dmpTrayFeed[2] = 1;
  devmode->dmpBaseTrayPaper[0] = 9;
  devmode->dmpOptionTrayPaper[0] = 9;
  devmode->dmpOptionTrayPaper[1] = 13;
  devmode->dmpOptionTrayPaper[2] = 1;
  devmode->dmpOptionTrayMediaType[0] = 2;
  devmode->dmpSpecialTrayPaper[0] = 11;
}

TEST(CopierRulesTest, FeedDirectionIsThatOfTheTrayHoldingThePaper) {
  struct Case {
    const char* name;
    SHORT source;
    int paper;
    DWORD media;
    int feed;
  };
  // The paper list's directions, when no tray decides: A4, B5, A5, Letter 1; A3, A6 0.
  const Case cases[] = {
      {"base tray, A4 long edge first", 257, 9, 1, 1},
      {"option tray 1 holds A4 on thick media only", 273, 9, 2, 0},
      {"option tray 1 with plain media: the list", 273, 9, 1, 1},
      {"option tray 2, B5 short edge first", 274, 13, 1, 0},
      {"option tray 3 is not installed: the list", 275, 1, 1, 1},
      {"bypass tray, A5 long edge first", 289, 11, 1, 1},
      {"automatic: the base tray comes first", 7, 9, 1, 1},
      {"automatic: the first tray with the media", 7, 9, 2, 0},
      {"automatic: B5 from option tray 2", 7, 13, 1, 0},
      {"automatic never takes the bypass tray", 7, 11, 1, 1},
      {"no tray holds A3: the list", 7, 8, 1, 0},
      {"a source without trays: the list", 260, 13, 1, 1},
  };
  for (const char16_t* name : {kSmallCopier, kMiddleCopier, kFinishingCopier}) {
    const TestModule module(Model::A, name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      auto devmode = make_defaults(module);
      load_copier_trays(devmode.get());
      devmode->dmDefaultSource = c.source;
      devmode->dmpMediaType = c.media;
      EXPECT_EQ(GetFeedDirection(module.get(), devmode.get(), c.paper), c.feed);
    }
  }
  // The printers of the line feed by their list alone.
  const TestModule model_a(Model::A);
  auto devmode = make_defaults(model_a);
  load_copier_trays(devmode.get());
  devmode->dmDefaultSource = 274;
  EXPECT_EQ(GetFeedDirection(model_a.get(), devmode.get(), 13), 1);
  const TestModule copier(Model::A, kSmallCopier);
  EXPECT_EQ(GetFeedDirection(copier.get(), nullptr, 13), 1) << "without a record, the list";
}

// ---- Staple rules ---------------------------------------------------------------------------

// How the fed paper is held: the base tray feeds it short edge first, option tray 1 long edge
// first; the source chooses which of them count.
enum class Held { Nowhere, ShortEdgeFirst, LongEdgeFirst, BothWays };

void hold_paper(DRIVER_DEVMODE* devmode, int paper, Held held) {
  devmode->dmpTrayField[0] = held == Held::ShortEdgeFirst || held == Held::BothWays ? 1 : 0;
  devmode->dmpTrayField[1] = held == Held::LongEdgeFirst || held == Held::BothWays ? 1 : 0;
  devmode->dmpTrayFeed[0] = 0;
  devmode->dmpTrayFeed[1] = 1;
  devmode->dmpBaseTrayPaper[0] = static_cast<WORD>(paper);
  devmode->dmpOptionTrayPaper[0] = static_cast<WORD>(paper);
}

// A copier choosing the tray itself for A4, B5 or Letter that no tray holds takes the row of
// the turned orientation (A4: portrait kind 2 position 2, landscape kind 1 position 1).
TEST(CopierRulesTest, StapleRuleTurnsTheRowOfAnUnheldLongEdgePaper) {
  struct Case {
    const char* name;
    const char16_t* model;
    SHORT paper;
    SHORT orientation;
    SHORT source;
    Held held;
    int kind, edge;
    int code;
  };
  const Case cases[] = {
      {"copier, A4 portrait: the landscape row fits", kSmallCopier, 9, 1, 7, Held::Nowhere, 1, 1, 1},
      {"copier, A4 portrait: the portrait row switches both", kSmallCopier, 9, 1, 7, Held::Nowhere, 2, 2, 18},
      {"copier, Letter landscape: the portrait row fits", kMiddleCopier, 1, 2, 7, Held::Nowhere, 2, 2, 1},
      {"copier, B5 portrait: kind switched", kFinishingCopier, 13, 1, 7, Held::Nowhere, 2, 1, 17},
      {"copier, A3 keeps its row", kSmallCopier, 8, 1, 7, Held::Nowhere, 1, 1, 1},
      {"copier, A4 held short edge first keeps the rule", kSmallCopier, 9, 1, 7, Held::ShortEdgeFirst, 2, 2, 18},
      {"copier, A4 from a tray that holds none", kSmallCopier, 9, 1, 257, Held::Nowhere, 1, 1, 4},
      {"model A, A4 portrait keeps its row", nullptr, 9, 1, 7, Held::Nowhere, 1, 1, 18},
      {"model A, A4 portrait fits its row", nullptr, 9, 1, 7, Held::Nowhere, 2, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestModule module(Model::A, c.model);
    auto devmode = make_defaults(module);
    hold_paper(devmode.get(), c.paper, c.held);
    devmode->dmpOutputPaper = c.paper;
    devmode->dmOrientation = c.orientation;
    devmode->dmDefaultSource = c.source;
    EXPECT_EQ(CheckStapleRule(module.get(), devmode.get(), c.kind, c.edge), c.code);
  }
}

// The finishing unit staples a corner (kind 5) however the sheet comes; its edge stapling
// (kind 6) needs the sheet fed straight for position 3 and crossed for positions 4 and 5.
// Straight: short edge first in portrait, long edge first in landscape.
TEST(CopierRulesTest, FinishingUnitDropsOnlyEdgeStaplingTheFeedDoesNotSuit) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT orientation;
    SHORT source;
    Held held;
    int kind, edge;
    int code;
  };
  const Case cases[] = {
      {"nothing asked", 9, 1, 257, Held::Nowhere, 0, 0, 1},
      {"corner, short edge first", 9, 1, 257, Held::ShortEdgeFirst, 5, 1, 1},
      {"corner, long edge first", 9, 2, 273, Held::LongEdgeFirst, 5, 2, 1},
      {"corner from a tray without the paper", 9, 1, 257, Held::Nowhere, 5, 1, 4},
      {"corner, automatic, no tray holds it", 9, 1, 7, Held::Nowhere, 5, 1, 1},
      {"corner on a paper the other rule has no row for", 680, 1, 257, Held::ShortEdgeFirst, 5, 2, 1},
      {"edge 3, portrait, short edge first: straight", 9, 1, 257, Held::ShortEdgeFirst, 6, 3, 1},
      {"edge 3, portrait, long edge first: crossed", 9, 1, 273, Held::LongEdgeFirst, 6, 3, 4},
      {"edge 3, landscape, long edge first: straight", 9, 2, 273, Held::LongEdgeFirst, 6, 3, 1},
      {"edge 3, landscape, short edge first: crossed", 9, 2, 257, Held::ShortEdgeFirst, 6, 3, 4},
      {"edge 4, portrait, long edge first: crossed", 9, 1, 273, Held::LongEdgeFirst, 6, 4, 1},
      {"edge 5, portrait, short edge first: straight", 9, 1, 257, Held::ShortEdgeFirst, 6, 5, 4},
      {"edge 5, landscape, short edge first: crossed", 9, 2, 257, Held::ShortEdgeFirst, 6, 5, 1},
      {"edge 4, landscape, long edge first: straight", 9, 2, 273, Held::LongEdgeFirst, 6, 4, 4},
      {"automatic with both feeds suits every edge", 9, 1, 7, Held::BothWays, 6, 4, 1},
      {"automatic, the one feed held decides", 9, 1, 7, Held::ShortEdgeFirst, 6, 4, 4},
      {"automatic, no tray: short edge first", 9, 1, 7, Held::Nowhere, 6, 3, 1},
      {"automatic, no tray: not crossed in portrait", 9, 1, 7, Held::Nowhere, 6, 5, 4},
      {"edge stapling at a corner position", 9, 1, 273, Held::LongEdgeFirst, 6, 1, 1},
  };
  const TestModule module(Model::A, kFinishingCopier);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_defaults(module);
    hold_paper(devmode.get(), c.paper, c.held);
    devmode->dmpOutputPaper = c.paper;
    devmode->dmOrientation = c.orientation;
    devmode->dmDefaultSource = c.source;
    EXPECT_EQ(CheckStapleRuleAlt(module.get(), devmode.get(), c.kind, c.edge), c.code);
  }
  // The two-page N-up layout turns the sheet: portrait pages lie on a landscape sheet.
  auto devmode = make_defaults(module);
  hold_paper(devmode.get(), 9, Held::ShortEdgeFirst);
  devmode->dmpNup = 1;
  devmode->dmpNupDown = 1;
  devmode->dmpNupAcross = 2;
  devmode->dmpNupPaper = 9;
  devmode->dmDefaultSource = 257;
  EXPECT_EQ(CheckStapleRuleAlt(module.get(), devmode.get(), 6, 3), 4);
  EXPECT_EQ(CheckStapleRuleAlt(module.get(), devmode.get(), 6, 4), 1);
  EXPECT_EQ(CheckStapleRuleAlt(module.get(), nullptr, 6, 4), 0);
}

}  // namespace
