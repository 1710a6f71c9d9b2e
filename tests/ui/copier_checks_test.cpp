// The copier models' checks on sheets whose descriptor names M22, M33 or M44: each routine with a
// table of settings it starts from and the answers the user gives, against its answer, the
// messages shown (ids, buttons and formatted numbers) and exactly the DEVMODE members it changed;
// then the central check's copier rows through CheckSettingCombination.
#include "check_fixture.h"

#include "ui/checks/copier_checks.h"
#include "ui/checks/settings_check.h"
#include "ui/files/settings_files.h"

#include "rules/paper_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using ui_test::CheckSheet;
using ui_test::Model;

// The descriptor each sheet is built from. The tables compare these through std::u16string keys,
// so rows that name the same model share one cached sheet. A sheet with no descriptor, as in the
// plain sheets further down, gets the answers that differ from all three.
constexpr char16_t kM22[] = u"OKAVA vantra Color M22";
constexpr char16_t kM33[] = u"OKAVA vantra Color M33";
constexpr char16_t kM44[] = u"OKAVA vantra Color M44";

using Edit = void (*)(DRIVER_DEVMODE&);
using Call = int (*)(SheetContext*);

// One table row. The call runs on a sheet that holds copier_baseline plus the given edit. It must
// return result and show exactly messages, fed answers along the way. Afterwards the devmode must
// equal the pre-call devmode with changes applied. A null given starts from the baseline alone. A
// null changes demands a byte-identical devmode.
struct Case {
  // Passed to SCOPED_TRACE, so every failed expectation in run_cases names the row.
  const char* what;
  // Picks the cached sheet; it is also the map key that keeps rows of one model on one sheet.
  const char16_t* model;
  // Applied after the baseline and before the pre-call snapshot, so anything it sets counts as
  // input, not as a change.
  Edit given;
  // Takes only the context. Rows that need page, value or other arguments close over constants in
  // a captureless lambda or use central<>.
  Call call;
  // One letter per expected message in the rows here: "O" or "C", "OO" where two messages appear,
  // and empty where none do.
  const char* answers;
  // Compared with the call's int; no row expects -1, which run_cases uses as its not-called
  // marker.
  int result;
  // Matched as a whole list in order. The same id can come with either answer, as the OK and
  // Cancel rows of one case show.
  std::vector<std::string> messages;
  // Edits a copy of the pre-call devmode. The result is what the call must leave, so only members
  // the check is meant to touch appear here.
  Edit changes;
};

// Control argument for the central rows that name no control of their own. Being negative, it
// cannot coincide with any control id used by the other rows.
constexpr int kLeave = -201;

// The trays every case starts from: the base tray holds A4 short edge first, option tray 1 A5,
// option tray 2 A4 long edge first, option tray 3 A3, option tray 4 Letter; all installed. No
// installed options, sort, output unit flags or recording; a four-page N-up grid; the fed paper
// is A4.
void copier_baseline(CheckSheet& sheet) {
  // The sheet's live devmode. Every write below lands in the settings the checks read.
  DRIVER_DEVMODE& d = sheet.devmode();
  // Zero sort mode. Rows that set 0x81 or 0x82 and get OK expect the high bit gone, for example
  // 0x81 to 0x01.
  d.dmpSortMode = 0;
  // Starts with the output unit flag on. The "output unit off" rows clear it, and an OK answer to
  // their message sets it back to 1.
  d.dmpOutputFlagU = 1;
  d.dmpOutputFlagR = 0;
  d.dmpOutputOption = 0;
  // No source options means no duplex unit. The option-unit import test and the "with a duplex
  // unit" source row add bits here themselves.
  d.dmpSourceOption = 0;
  // Zero here. The output destination row sets it to 3, expects message 3168, and expects it back
  // at 0 after OK.
  d.dmp765 = 0;
  // One copy. The finisher-page rows raise this themselves and expect it lowered to the limit.
  d.dmCopies = 1;
  // A two-by-two grid. It stays in place whether or not dmpNup is on, so rows toggling N-up never
  // need to set it.
  d.dmpNupDown = 2;
  d.dmpNupAcross = 2;
  // Together with the feed words below, these give the installed trays and their feed directions
  // from the comment above. The stapling and feed tests rely on the base tray and option tray 2
  // holding A4 with different feed directions.
  d.dmpTrayField[0] = 1;
  d.dmpTrayField[1] = 0xF;
  d.dmpTrayFeed[0] = 0;
  d.dmpTrayFeed[1] = 0x2;
  d.dmpTrayFeed[2] = 0;
  // A4 in the base tray. GetSourceTrayPaper reports 9 for source 257, which the rows treat as the
  // base tray.
  d.dmpBaseTrayPaper[0] = 9;
  // Option trays 1 to 4 in order. Source 273 reads 11 (A5), 274 reads 9 (A4), and 276 reads 1
  // (Letter). This is why postcard (43) and A3 rows find no tray, or find the wrong one.
  const WORD option_papers[4] = {11, 9, 8, 1};
  for (int i = 0; i < 4; ++i) d.dmpOptionTrayPaper[i] = option_papers[i];
  // Left at zero, so source 289 has no paper: GetSourceTrayPaper returns -1 for it, and the M22
  // feed row calls it an empty special tray.
  d.dmpSpecialTrayPaper[0] = 0;
  // Written last, through the rules call, so the baseline holds whatever that call writes for
  // paper 9. run_cases snapshots only after this, so none of it can show up as a change.
  uirules::ApplyOutputPaperSize(sheet.context->scModule, &d, 9);
}

// Runs each row on a per-model sheet. It resets the devmode, lays down the baseline and the row's
// edit, snapshots an expected copy with the row's changes applied, and then calls the check under
// scripted answers. It then compares the result, the shown messages and every byte of the devmode
// against the expectations.
void run_cases(const std::vector<Case>& cases) {
  // Keyed by the descriptor's contents, so the three model pointers give at most three sheets for
  // a whole table.
  std::map<std::u16string, std::unique_ptr<CheckSheet>> sheets;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // operator[] inserts an empty pointer on the first use of a model; the next line fills it.
    auto& sheet = sheets[row.model];
    // Every copier sheet is built as Model::A with the row's descriptor.
    if (!sheet) sheet = std::make_unique<CheckSheet>(Model::A, row.model);
    // Needed because the sheet is reused: without it a member changed by the previous row of the
    // same model would leak into this one.
    sheet->reset_devmode();
    copier_baseline(*sheet);
    if (row.given != nullptr) row.given(sheet->devmode());
    // Snapshot after the given edit, so changes lists only what the call itself should alter.
    DRIVER_DEVMODE expected = sheet->devmode();
    if (row.changes != nullptr) row.changes(expected);
    // A sentinel no row expects, so a call that never ran inside answering fails the result check.
    int result = -1;
    // The lambda runs while the scripted answers are handed out. shown collects the messages in
    // order and how many went unanswered.
    const auto shown = ui_test::answering(row.answers, [&] { result = row.call(sheet->context); });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(shown.messages, row.messages);
    EXPECT_EQ(shown.unanswered, 0u);
    // Compares the whole struct. On a mismatch, differences names the members that differ, which a
    // raw memcmp result cannot.
    EXPECT_EQ(std::memcmp(&expected, &sheet->devmode(), sizeof expected), 0)
        << ui_test::differences(expected, sheet->devmode());
  }
}

// The stapling most rows use. On M22 it is an allowed position for portrait A4 from the base tray,
// so rows that drop it do so for another reason.
void staple_kind1_edge1(DRIVER_DEVMODE& d) {
  d.dmpStaple = 1;
  d.dmpStapleKind = 1;
  d.dmpStapleEdge = 1;
}
// The chained assignment zeroes all three members. This is the expected state whenever a check
// drops the stapling, since a partial clear would fail the byte comparison.
void finishing_cleared(DRIVER_DEVMODE& d) { d.dmpStaple = d.dmpStapleKind = d.dmpStapleEdge = 0; }

// ---- Option bits, finisher papers, tray papers ------------------------------------------------------

TEST(CopierChecksTest, OptionBitsFinisherPapersAndTrayPapers) {
  // One TestOptionBit probe: output and source go into the two option words, and selector picks
  // what is tested.
  struct Bit {
    const char16_t* model;
    DWORD output;
    DWORD source;
    int selector;
    int expected;
  };
  // The same selector reads different bits per model. Selector 2 gives 1 for 0x80 on M44 but for
  // 0x200 on M22, and the reverse gives 0. Selectors -1 and 5 give 0 even with every bit set in
  // both words.
  const Bit bits[] = {
      {kM44, 0x80, 0, 2, 1},   {kM44, 0x200, 0, 2, 0},  {kM22, 0x80, 0, 2, 0},   {kM22, 0x200, 0, 2, 1},
      {kM33, 0x200, 0, 2, 1},  {kM33, 0x20, 0, 0, 1},   {kM33, 0x80, 0, 1, 1},   {kM33, 0x200, 0, 0, 0},
      {kM22, 0, 0x01, 3, 1},   {kM22, 0, 0x10, 3, 0},   {kM22, 0, 0x10, 4, 1},   {kM44, 0, 0x01, 4, 0},
      {kM44, ~0u, ~0u, -1, 0}, {kM44, ~0u, ~0u, 5, 0},
  };
  // One sheet per model for the whole test. Each probe overwrites both option words, so no reset
  // is needed between rows.
  std::map<std::u16string, std::unique_ptr<CheckSheet>> sheets;
  for (const char16_t* model : {kM22, kM33, kM44}) sheets[model] = std::make_unique<CheckSheet>(Model::A, model);
  for (const Bit& bit : bits) {
    CheckSheet& sheet = *sheets[bit.model];
    sheet.devmode().dmpOutputOption = bit.output;
    sheet.devmode().dmpSourceOption = bit.source;
    EXPECT_EQ(TestOptionBit(sheet.context, bit.selector), bit.expected)
        << "selector " << bit.selector << " output " << bit.output << " source " << bit.source;
  }

  // One IsFinisherPaper probe: the paper code and whether the model's finisher list holds it.
  struct Paper {
    const char16_t* model;
    int paper;
    int expected;
  };
  // The lists differ per model. 680 is a finisher paper on M44 but not on M22. A5 (11) is refused
  // on M44. On M33, 14 and 5 are accepted but 6 is not.
  const Paper papers[] = {{kM44, 680, 1}, {kM44, 681, 1}, {kM44, 1, 1}, {kM44, 11, 0}, {kM22, 680, 0},
                          {kM22, 9, 1},   {kM33, 14, 1},  {kM33, 6, 0}, {kM33, 5, 1}};
  for (const Paper& p : papers) {
    EXPECT_EQ(IsFinisherPaper(sheets[p.model]->context, p.paper), p.expected) << "paper " << p.paper;
  }
  // A sheet with no descriptor: even A4, which M22 accepts, reports 0.
  CheckSheet plain(Model::A);
  EXPECT_EQ(IsFinisherPaper(plain.context, 9), 0);

  CheckSheet& sheet = *sheets[kM22];
  // Only the M22 sheet gets the tray table, since GetSourceTrayPaper reads the tray papers from
  // the devmode alone.
  copier_baseline(sheet);
  // Sources 257, 273, 274 and 276 map to the base tray and option trays 1, 2 and 4, giving 9, 11,
  // 9 and 1. Source 289 gets -1 because its paper is zero. Sources 7 and 277 also get -1.
  const std::pair<SHORT, int> sources[] = {{257, 9}, {273, 11}, {274, 9}, {276, 1}, {7, -1}, {289, -1}, {277, -1}};
  for (const auto& [source, paper] : sources) {
    sheet.devmode().dmDefaultSource = source;
    EXPECT_EQ(GetSourceTrayPaper(&sheet.devmode()), paper) << "source " << source;
  }
}

// ---- The paper check ---------------------------------------------------------------------------------

TEST(CopierChecksTest, CheckCopierPaperKeepsThePaperConsistentWithTrayFinishingAndDuplex) {
  // clang-format off
  const std::vector<Case> cases = {
      {"M22: sort and two-sided with A5 from the base tray, OK", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; d.dmpDuplex = 1; d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 11, 16); }, "O", 1, {"3126 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x01; d.dmpDuplex = 0; }},
      {"M22: the same, Cancel", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; d.dmpDuplex = 1; d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 11, 16); }, "C", 0, {"3126 ?"}, nullptr},
      {"M22: postcard, which no tray takes, with nothing else set", kM22,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3118 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; }},
      {"M22: a paper the bypass tray does not take, already from it, page 16", kM22,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 666, 16); }, "", 1, {}, nullptr},
      {"M22: the same from the paper combo asks all the same", kM22,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 666, 17); }, "C", 0, {"3118 ?"}, nullptr},
      {"M22: postcard with two-sided only", kM22, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3124 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpDuplex = 0; }},
      {"M22: postcard with stapling only", kM22, staple_kind1_edge1,
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3122 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; finishing_cleared(d); }},
      {"M22: postcard with sort and two-sided", kM22, [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3120 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpSortMode = 0x01; d.dmpDuplex = 0; }},
      {"M33: stapled paper 6 from a tray that takes it, outside the finisher list", kM33,
       [](DRIVER_DEVMODE& d) { staple_kind1_edge1(d); d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 6, 16); }, "O", 1, {"3127 ?"}, finishing_cleared},
      {"M22: two-sided A5 from its tray", kM22, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 11, 16); }, "O", 1, {"3119 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
      {"M22: the user size with the overlay on", kM22, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 256, 16); }, "OO", 1, {"3021 ?", "3118 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; d.dmDefaultSource = 289; }},
      {"M22: the paper combo while fit-to-paper is on", kM22, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 17); }, "", 1, {}, nullptr},
      {"M44: postcard with the output unit off", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpOutputFlagU = 0; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3224 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpOutputFlagU = 1; }},
      {"M44: A3 from the base tray, which option tray 1 would take", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 8, 16); }, "O", 0, {"3008 !"}, nullptr},
      {"M44: postcard from the bypass tray with the output unit off", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpOutputFlagU = 0; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3201 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 1; }},
      {"M44: stapled two-sided postcard from the bypass tray", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; staple_kind1_edge1(d); d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3126 ?"},
       [](DRIVER_DEVMODE& d) { finishing_cleared(d); d.dmpDuplex = 0; }},
      {"M44: stapled postcard from the bypass tray", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; staple_kind1_edge1(d); },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3127 ?"}, finishing_cleared},
      {"M44: two-sided postcard from the base tray with the output unit off", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; d.dmpOutputFlagU = 0; d.dmpSortMode = 0x81; },
       [](SheetContext* c) { return CheckCopierPaper(nullptr, c, 43, 16); }, "O", 1, {"3225 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpDuplex = 0; d.dmpOutputFlagU = 1; d.dmpSortMode = 0x01; }},
  };
  // clang-format on
  run_cases(cases);
}

// ---- Layout features ---------------------------------------------------------------------------------

TEST(CopierChecksTest, LayoutFeaturesExcludeEachOther) {
  // clang-format off
  const std::vector<Case> cases = {
      {"fit-to-paper on while N-up is on", kM22, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 1); }, "O", 1, {"3016 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
      {"M44: fit-to-paper on over N-up with a finishing the tray cannot take", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; d.dmpStaple = 1; d.dmpStapleKind = 5; d.dmpStapleEdge = 1; d.dmDefaultSource = 276; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 1); }, "O", 1, {"3138 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpNup = 0; finishing_cleared(d); }},
      {"M44: the same where the finishing stands", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; d.dmpStaple = 1; d.dmpStapleKind = 5; d.dmpStapleEdge = 1; d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 1); }, "O", 1, {"3016 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
      {"fit-to-paper on while the overlay is on", kM33, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 1); }, "O", 1, {"3018 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; }},
      {"fit-to-paper on while the poster is on, Cancel", kM44, [](DRIVER_DEVMODE& d) { d.dmpPoster = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 1); }, "C", 0, {"3209 ?"}, nullptr},
      {"fit-to-paper on alone", kM22, nullptr,
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 1); }, "", 1, {},
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; }},
      {"N-up on while fit-to-paper is on, Cancel restores both", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "C", 0, {"3019 ?"}, nullptr},
      {"N-up on while fit-to-paper is on, OK", kM33, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "O", 1, {"3019 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; }},
      {"M22: N-up on over fit-to-paper with one-sided stapling", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; staple_kind1_edge1(d); },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "O", 1, {"3143 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; }},
      {"M22: the same two-sided needs no question", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; staple_kind1_edge1(d); d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "", 1, {},
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; }},
      {"N-up on while the overlay is on, Cancel", kM22, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpOverlay = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "C", 0, {"3020 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
      {"N-up on while the poster is on", kM44, [](DRIVER_DEVMODE& d) { d.dmpPoster = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "O", 1, {"3210 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
      {"M44: N-up on with a finishing the tray cannot take, Cancel", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpStaple = 1; d.dmpStapleKind = 5; d.dmpStapleEdge = 1; d.dmDefaultSource = 276; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 1); }, "C", 0, {"3104 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
      {"M44: fit-to-paper off with a finishing the tray cannot take, Cancel", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpStaple = 1; d.dmpStapleKind = 5; d.dmpStapleEdge = 1; d.dmDefaultSource = 276; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 0); }, "C", 0, {"3104 ?"}, nullptr},
      {"M44: the same, OK drops the finishing", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpStaple = 1; d.dmpStapleKind = 5; d.dmpStapleEdge = 1; d.dmDefaultSource = 276; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 29, 0); }, "O", 1, {"3104 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; finishing_cleared(d); }},
      {"N-up off without finishing", kM33, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 30, 0); }, "", 1, {},
       [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
      {"overlay off", kM22, [](DRIVER_DEVMODE& d) { d.dmpOverlay = 1; },
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 31, 0); }, "", 1, {},
       [](DRIVER_DEVMODE& d) { d.dmpOverlay = 0; }},
      {"another page refuses", kM22, nullptr,
       [](SheetContext* c) { return CheckLayoutExclusivity(nullptr, c, 32, 1); }, "", 0, {}, nullptr},
      {"turning fit-to-paper off asks about the job's paper; Cancel turns it back on", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmPaperSize = 43; d.dmDefaultSource = 257; },
       [](SheetContext* c) { return TurnOffFitToPaper(nullptr, c, 31); }, "C", 0, {"3118 ?"}, nullptr},
      {"turning N-up off when it is off", kM22, nullptr,
       [](SheetContext* c) { return TurnOffNup(nullptr, c, 31); }, "", 1, {}, nullptr},
  };
  // clang-format on
  run_cases(cases);
}

// ---- Output, source and media ------------------------------------------------------------------------

TEST(CopierChecksTest, OutputSourceAndMediaFollowTheTraysAndTheFinisher) {
  // clang-format off
  const std::vector<Case> cases = {
      {"output: A5 is not a finisher paper", kM22, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; },
       [](SheetContext* c) { return CheckOutputDestination(nullptr, c, 0); }, "O", 0, {"3090 !"}, nullptr},
      {"output: finishing with the poster", kM33, [](DRIVER_DEVMODE& d) { staple_kind1_edge1(d); d.dmpPoster = 1; },
       [](SheetContext* c) { return CheckOutputDestination(nullptr, c, 0); }, "O", 1, {"3222 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
      {"output: member 765 at 3", kM22, [](DRIVER_DEVMODE& d) { d.dmp765 = 3; },
       [](SheetContext* c) { return CheckOutputDestination(nullptr, c, 0); }, "O", 1, {"3168 ?"},
       [](DRIVER_DEVMODE& d) { d.dmp765 = 0; }},
      {"output: special media on M22", kM22, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 257; d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckOutputDestination(nullptr, c, 0); }, "O", 1, {"3092 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; d.dmDefaultSource = 7; }},
      {"output: media 257 on M44 is fine", kM44, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 257; },
       [](SheetContext* c) { return CheckOutputDestination(nullptr, c, 0); }, "", 1, {}, nullptr},
      {"output: the bypass tray", kM44, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; },
       [](SheetContext* c) { return CheckOutputDestination(nullptr, c, 0); }, "O", 1, {"3091 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 7; }},
      {"source: a tray that does not take postcards", kM22, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 273); }, "O", 0, {"3001 !"}, nullptr},
      {"source: a tray with special media, no duplex unit", kM22, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 263; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 257); }, "O", 1, {"3002 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; }},
      {"source: the same medium with a duplex unit", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpMediaType = 263; d.dmpSourceOption = 1; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 257); }, "", 1, {}, nullptr},
      {"source: M44 media 257 from a tray", kM44, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 257; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 257); }, "C", 0, {"3002 ?"}, nullptr},
      {"source: bypass with stapling and two-sided", kM22, [](DRIVER_DEVMODE& d) { staple_kind1_edge1(d); d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 289); }, "O", 1, {"3101 ?"},
       [](DRIVER_DEVMODE& d) { finishing_cleared(d); d.dmpDuplex = 0; }},
      {"source: bypass with sort", kM33, [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 289); }, "O", 1, {"3102 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x01; }},
      {"source: bypass with two-sided, Cancel", kM22, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 289); }, "C", 0, {"3103 ?"}, nullptr},
      {"source: M44 option tray 4 is fed as by hand", kM44, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 276); }, "O", 1, {"3103 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
      {"source: another source", kM22, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckSourceForCopier(nullptr, c, 260); }, "", 1, {}, nullptr},
      {"source with finishing: a tray without the paper drops the stapling", kM22, staple_kind1_edge1,
       [](SheetContext* c) { return CheckSourceWithFinishing(nullptr, c, 276); }, "O", 1, {"3104 ?"}, finishing_cleared},
      {"source with finishing: Cancel keeps source and stapling", kM22, staple_kind1_edge1,
       [](SheetContext* c) { return CheckSourceWithFinishing(nullptr, c, 276); }, "C", 0, {"3104 ?"}, nullptr},
      {"media: plain", kM22, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 1); }, "", 1, {}, nullptr},
      {"media: special with nothing set", kM22, nullptr,
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3107 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; }},
      {"media: special with the output unit off", kM22, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 0; d.dmpSortMode = 0x01; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3081 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 1; d.dmDefaultSource = 289; }},
      {"media: 272 with the output unit off", kM33, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 0; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 272); }, "O", 1, {"3107 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; }},
      {"media: special with stapling", kM22, staple_kind1_edge1,
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3111 ?"},
       [](DRIVER_DEVMODE& d) { finishing_cleared(d); d.dmDefaultSource = 289; }},
      {"media: special with two-sided", kM22, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3113 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; d.dmDefaultSource = 289; }},
      {"media: special with stapling and two-sided", kM22, [](DRIVER_DEVMODE& d) { staple_kind1_edge1(d); d.dmpDuplex = 1; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3109 ?"},
       [](DRIVER_DEVMODE& d) { finishing_cleared(d); d.dmpDuplex = 0; d.dmDefaultSource = 289; }},
      {"media: special from the bypass tray with the output unit off", kM22,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpOutputFlagU = 0; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3116 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 1; }},
      {"media: M44 media 257 from the base tray", kM44, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 257); }, "O", 0, {"3106 !"}, nullptr},
      {"media: M44 media 263 from option tray 1 without a duplex unit", kM44, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 263); }, "O", 0, {"3106 !"}, nullptr},
      {"media: M44 media 263 from option tray 2, two-sided, unit off", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 274; d.dmpDuplex = 1; d.dmpOutputFlagU = 0; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 263); }, "O", 1, {"3240 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; d.dmpOutputFlagU = 1; }},
      {"media: M44 special with the unit off", kM44, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 0; },
       [](SheetContext* c) { return CheckMediaForCopier(nullptr, c, 2); }, "O", 1, {"3228 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 1; d.dmDefaultSource = 289; }},
  };
  // clang-format on
  run_cases(cases);
}

// ---- Finishing ---------------------------------------------------------------------------------------------

TEST(CopierChecksTest, FinishingStandsOnlyWhereTheTrayFeedsThePaperForIt) {
  // clang-format off
  const std::vector<Case> cases = {
      {"M44: no finishing", kM44, nullptr,
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c->scDevMode, 0, 0, FALSE, nullptr); }, "", 1, {}, nullptr},
      {"M44: a corner from the base tray", kM44, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c->scDevMode, 5, 1, FALSE, nullptr); }, "", 1, {}, nullptr},
      {"M44: a tray without the paper", kM44, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 276; },
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c->scDevMode, 6, 3, FALSE, nullptr); }, "", 4, {}, nullptr},
      {"M44: edge 4 of a portrait sheet fed short edge first warns and clears", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpStaple = 1; d.dmpStapleKind = 6; d.dmpStapleEdge = 4; },
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c, 6, 4, TRUE, nullptr); }, "O", 1, {"3241 !"},
       finishing_cleared},
      {"M44: the same landscape stands", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmOrientation = 2; d.dmpStaple = 1; d.dmpStapleKind = 6; d.dmpStapleEdge = 4; },
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c, 6, 4, TRUE, nullptr); }, "", 1, {}, nullptr},
      {"M44: edge 3 fed long edge first in portrait is cleared quietly", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 274; d.dmpStaple = 1; d.dmpStapleKind = 6; d.dmpStapleEdge = 3; },
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c->scDevMode, 6, 3, FALSE, nullptr); }, "", 1, {},
       finishing_cleared},
      {"M44: the same landscape stands", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 274; d.dmOrientation = 2; d.dmpStaple = 1; d.dmpStapleKind = 6; d.dmpStapleEdge = 3; },
       [](SheetContext* c) { return CheckFinishingM44(c->scModule, c->scDevMode, 6, 3, FALSE, nullptr); }, "", 1, {}, nullptr},
      {"revalidate: finishing on without kind or edge", kM22, [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; },
       [](SheetContext* c) { return RevalidateFinishing(c); }, "", 1, {}, finishing_cleared},
      {"revalidate: from the bypass tray", kM33, [](DRIVER_DEVMODE& d) { staple_kind1_edge1(d); d.dmDefaultSource = 289; },
       [](SheetContext* c) { return RevalidateFinishing(c); }, "", 1, {}, finishing_cleared},
      {"revalidate: M44 from a tray without the paper", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; d.dmpStapleKind = 6; d.dmpStapleEdge = 3; d.dmDefaultSource = 276; },
       [](SheetContext* c) { return RevalidateFinishing(c); }, "", 1, {}, finishing_cleared},
      {"feed: N-up off needs no feed", kM22, [](DRIVER_DEVMODE& d) { staple_kind1_edge1(d); d.dmDefaultSource = 274; },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 1, {}, nullptr},
      {"feed: N-up, kind 1 edge 1 portrait from the short-edge tray", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); d.dmDefaultSource = 257; },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 1, {}, nullptr},
      {"feed: the same from the long-edge tray", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); d.dmDefaultSource = 274; },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 0, {}, nullptr},
      {"feed: landscape from the long-edge tray", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); d.dmDefaultSource = 274; d.dmOrientation = 2; },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 1, {}, nullptr},
      {"feed: automatic selection finds the short-edge tray", kM33,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 1, {}, nullptr},
      {"feed: M33 from the bypass tray", kM33,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); d.dmDefaultSource = 289; },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 1, {}, nullptr},
      {"feed: M22 from an empty special tray", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); d.dmDefaultSource = 289; },
       [](SheetContext* c) { return CheckFeedForBinding(c->scModule, c); }, "", 0, {}, nullptr},
      {"combination: M44 without finisher, R, U and two-sided", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 1; d.dmpDuplex = 1; },
       [](SheetContext* c) { return static_cast<int>(CheckFinisherCombination(c->scModule, nullptr, c)); }, "O", 1, {"3234 ?"}, nullptr},
      {"combination: finisher, U, one-sided stapling, Cancel", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x80; staple_kind1_edge1(d); },
       [](SheetContext* c) { return static_cast<int>(CheckFinisherCombination(c->scModule, nullptr, c)); }, "C", 0, {"3231 ?"}, nullptr},
      {"combination: finisher, R without U, one-sided", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x80; d.dmpOutputFlagU = 0; d.dmpOutputFlagR = 1; },
       [](SheetContext* c) { return static_cast<int>(CheckFinisherCombination(c->scModule, nullptr, c)); }, "O", 1, {"3237 ?"}, nullptr},
      {"combination: media 257 sorted to U", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x80; d.dmpMediaType = 257; d.dmpSortMode = 0x81; },
       [](SheetContext* c) { return static_cast<int>(CheckFinisherCombination(c->scModule, nullptr, c)); }, "O", 1, {"3233 ?"}, nullptr},
      {"combination: plain to U, nothing else", kM44, [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x80; },
       [](SheetContext* c) { return static_cast<int>(CheckFinisherCombination(c->scModule, nullptr, c)); }, "", 1, {}, nullptr},
      {"combination: other copiers accept", kM22, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 1; d.dmpDuplex = 1; },
       [](SheetContext* c) { return static_cast<int>(CheckFinisherCombination(c->scModule, nullptr, c)); }, "", 1, {}, nullptr},
  };
  // clang-format on
  run_cases(cases);
}

// IsStaplePositionAvailable depends on the feed direction of the tray holding the fed paper, the
// orientation and two-sided printing. On M22 in portrait, kind 1 edge 1 works from the short-edge
// base tray (257) but not from the long-edge option tray 2 (274); kind 2 edge 2 is the reverse.
// Landscape on M33 lets kind 1 edge 1 work from 274. M44 takes kinds 5 and 6 but not kind 1, and
// nothing from 289.
TEST(CopierChecksTest, StaplePositionsFollowTheFeedAndTheOrientation) {
  // One probe: the four devmode members the loop writes, then the kind and edge passed to the
  // check.
  struct Position {
    const char16_t* model;
    SHORT source;
    SHORT orientation;
    BYTE duplex;
    SHORT paper;
    int kind;
    int edge;
    int expected;
  };
  const Position positions[] = {
      // The base tray feeds A4 short edge first, option tray 2 long edge first.
      {kM22, 257, 1, 0, 9, 1, 1, 1}, {kM22, 257, 1, 0, 9, 2, 2, 0}, {kM22, 257, 1, 0, 9, 1, 2, 0},
      {kM22, 274, 1, 0, 9, 2, 2, 1}, {kM22, 274, 1, 0, 9, 1, 1, 0}, {kM33, 274, 2, 0, 9, 1, 1, 1},
      {kM33, 257, 1, 1, 9, 1, 2, 1}, {kM33, 257, 1, 1, 9, 2, 1, 0}, {kM33, 274, 1, 1, 9, 2, 1, 1},
      {kM44, 257, 1, 0, 9, 5, 1, 1}, {kM44, 257, 1, 0, 9, 6, 3, 1}, {kM44, 257, 1, 0, 9, 6, 4, 0},
      {kM44, 274, 1, 0, 9, 6, 4, 1}, {kM44, 274, 1, 0, 9, 6, 5, 1}, {kM44, 274, 1, 0, 9, 6, 3, 0},
      {kM44, 257, 1, 0, 9, 1, 1, 0}, {kM44, 289, 1, 0, 9, 5, 1, 0}, {kM22, 257, 1, 0, 11, 1, 1, 0},
      // No tray holds A3 short edge first on M33: direction 0 is assumed.
      {kM33, 257, 1, 0, 8, 1, 1, 1},
  };
  // Sheets are not reset here; copier_baseline rewrites the trays and the loop sets every member
  // that varies between rows, so rows stay independent.
  std::map<std::u16string, std::unique_ptr<CheckSheet>> sheets;
  for (const Position& p : positions) {
    auto& sheet = sheets[p.model];
    if (!sheet) sheet = std::make_unique<CheckSheet>(Model::A, p.model);
    // The baseline also resets dmpNup and the other edits the cases never make here, and restores
    // the A4 trays the direction rows depend on.
    copier_baseline(*sheet);
    DRIVER_DEVMODE& d = sheet->devmode();
    d.dmDefaultSource = p.source;
    d.dmOrientation = p.orientation;
    d.dmpDuplex = p.duplex;
    // Set after the baseline, so a row can ask about a paper other than the fed A4. Paper 8 has no
    // short-edge-first tray on M33, and paper 11 (A5) is refused on M22.
    d.dmPaperSize = p.paper;
    EXPECT_EQ(IsStaplePositionAvailable(sheet->context, p.kind, p.edge), p.expected)
        << "source " << p.source << " orientation " << p.orientation << " duplex " << int{p.duplex} << " paper "
        << p.paper << " kind " << p.kind << " edge " << p.edge;
  }
}

// ---- The central check's copier rows -------------------------------------------------------------

template <int Page, int Control, INT_PTR Value, INT_PTR Extra = 0>
int central(SheetContext* c) {
  // Each instantiation is an ordinary function with the Call signature, so a table row can name
  // central<...> directly. The first argument is null here, as in the direct calls above.
  return CheckSettingCombination(nullptr, c, Page, Control, Value, Extra);
}

// CheckSettingCombination dispatches each copier row by page, control, value and extra argument.
// The copy limits show in the numbers. With the small finisher (0x20) and sort on, 10 copies pass
// while 11 ask 3083. On M44 with 0x80, 50 stapled copies pass and 51 ask. On page 27, copies are
// lowered to the limit: 15 to 10 on M22, 30 to 25 on M33.
TEST(CopierChecksTest, TheCentralCheckHandsTheCopierRowsToTheirRules) {
  // clang-format off
  const std::vector<Case> cases = {
      {"Basic paper combo: postcard from the base tray, Cancel", kM22, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; },
       central<16, 111, 43>, "C", 0, {"3118 ?"}, nullptr},
      {"copies with sort over the small finisher's 10", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; d.dmpOutputOption = 0x20; staple_kind1_edge1(d); },
       central<16, kLeave, 11, 117>, "O", 1, {"3083 ?"},
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x01; finishing_cleared(d); }},
      {"copies 10 with sort on the small finisher", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; d.dmpOutputOption = 0x20; },
       central<16, kLeave, 10, 117>, "", 1, {}, nullptr},
      {"M44: 51 stapled copies", kM44, [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x82; d.dmpOutputOption = 0x80; },
       central<16, kLeave, 51, 117>, "C", 0, {"3084 ?"}, nullptr},
      {"M44: 50 stapled copies", kM44, [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x82; d.dmpOutputOption = 0x80; },
       central<16, kLeave, 50, 117>, "", 1, {}, nullptr},
      {"apply: the tray feeds the N-up sheet the wrong way, Cancel", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpNup = 1; staple_kind1_edge1(d); d.dmDefaultSource = 274; },
       central<16, kLeave, 0, 123>, "C", 0, {"3105 ?"}, nullptr},
      {"apply: M44's finisher combination comes first", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 1; d.dmpDuplex = 1; },
       central<16, kLeave, 0, 123>, "C", 0, {"3234 ?"}, nullptr},
      {"finisher page: 15 sorted copies on the small finisher", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x81; d.dmpOutputOption = 0x20; d.dmCopies = 15; },
       central<27, kLeave, 0>, "O", 1, {"3085 ?"}, [](DRIVER_DEVMODE& d) { d.dmCopies = 10; }},
      {"finisher page: 30 stapled copies on M33", kM33,
       [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x82; d.dmpOutputOption = 0x80; d.dmCopies = 30; },
       central<27, kLeave, 0>, "O", 1, {"3130 ?"}, [](DRIVER_DEVMODE& d) { d.dmCopies = 25; }},
      {"option configuration: add the small finisher", kM22, nullptr,
       central<121, 1254, 0x80000020>, "O", 1, {"3088 ?"}, nullptr},
      {"option configuration: add the output unit, Cancel", kM22, nullptr,
       central<121, 1254, 0x80000200>, "C", 0, {"3178 ?"}, nullptr},
      {"option configuration: remove the output unit", kM22, nullptr, central<121, 1255, 0x80000200>, "", 1, {}, nullptr},
      {"option configuration: a feed unit clears the tray papers and, on M44, the tray media", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOptionTrayMediaType[1] = 257; d.dmpSpecialTrayPaper[0] = 43; },
       central<121, 1254, 1>, "O", 1, {"3170 ?"},
       [](DRIVER_DEVMODE& d) {
         // The expected devmode after OK on the feed-unit row. On M44 the option tray medium is
         // reset to 1, and the special tray paper, the base tray paper and all four option tray
         // papers return to zero.
         d.dmpOptionTrayMediaType[1] = 1; d.dmpSpecialTrayPaper[0] = 0; d.dmpBaseTrayPaper[0] = 0;
         // Loops by reference so each element of the expected copy's array is cleared, not a
         // temporary.
         for (WORD& paper : d.dmpOptionTrayPaper) paper = 0;
       }},
      {"fit to paper on while N-up is on", kM22, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; },
       central<29, 730, 0>, "O", 1, {"3016 ?"}, [](DRIVER_DEVMODE& d) { d.dmpNup = 0; }},
      {"fit to paper on while N-up is on, Cancel", kM22, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpNup = 1; },
       central<29, 730, 0>, "C", 0, {"3016 ?"}, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; }},
      {"finisher output: A5", kM22, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; },
       central<27, 608, 1>, "O", 0, {"3090 !"}, nullptr},
      {"staple position: the finisher refuses A5 before the position is stored", kM33,
       [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; }, central<27, 614, 0x0101>, "O", 0, {"3090 !"},
       [](DRIVER_DEVMODE& d) { d.dmpStaple = 1; }},
      {"media type: special on M22", kM22, nullptr, central<16, 125, 2>, "O", 1, {"3107 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; }},
      {"source: special media into a tray", kM22, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 263; },
       central<16, 123, 257>, "O", 1, {"3002 ?"}, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; }},
      {"two-sided: A5", kM22, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 11; }, central<28, 660, 0>, "O", 0, {"3135 !"}, nullptr},
      {"two-sided: M33 with the output unit off", kM33, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 0; },
       central<28, 660, 0>, "O", 1, {"3095 ?"}, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 1; }},
      {"overlay: fit-to-paper on, Cancel", kM22, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; },
       central<31, 810, 0>, "C", 0, {"3023 ?"}, nullptr},
      {"overlay: stapled fit-to-paper from a tray holding another paper", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; staple_kind1_edge1(d); d.dmDefaultSource = 273; },
       central<31, 810, 0>, "C", 0, {"3159 ?"}, nullptr},
      {"overlay: M44 with the watermark and N-up", kM44, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1; d.dmpNup = 1; },
       central<31, 810, 0>, "C", 0, {"3175 ?"}, nullptr},
      {"overlay: recording with stapling", kM22,
       [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 1; staple_kind1_edge1(d); },
       central<31, 811, 0>, "C", 0, {"3181 ?"}, nullptr},
      {"output defaults with the output unit installed", kM44,
       [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x80; d.dmpMediaType = 2; },
       central<27, 617, 0>, "O", 1, {"3093 ?"}, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; }},
      {"output defaults without it", kM44, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 2; }, central<27, 617, 0>, "", 1, {}, nullptr},
      {"output unit box: M44 with postcard", kM44, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
       central<27, 615, 1>, "O", 0, {"3200 !"}, nullptr},
      {"Basic defaults: N-up postcard from the bypass tray", kM22,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpNup = 1; d.dmpNupPaper = 43; },
       central<16, 138, 0>, "O", 0, {"3001 !"}, nullptr},
      {"scaling off", kM22, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; }, central<29, 729, 0>, "", 1, {},
       [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 0; }},
      {"N-up paper: postcard from the base tray, Cancel keeps the old one", kM22,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }, central<30, 777, 43>, "C", 0, {"3118 ?"}, nullptr},
      {"poster sheet: postcard by hand", kM33, nullptr, central<64, 1967, 43>, "O", 1, {"3118 ?"},
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 289; d.dmpPosterPaper = 43; }},
      {"M44 Basic reset: A3 from the base tray", kM44, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 8; d.dmDefaultSource = 257; },
       central<16, 135, 0>, "O", 0, {"3008 !"}, nullptr},
      {"M44 poster defaults: the job's A3 from the base tray keeps the poster", kM44,
       [](DRIVER_DEVMODE& d) { d.dmPaperSize = 8; d.dmDefaultSource = 257; d.dmpPoster = 1; d.dmpPosterPaper = 9; },
       central<64, 1971, 0>, "O", 0, {"3008 !"}, nullptr},
      {"M44 poster on: its sheet A3 from the base tray", kM44,
       [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpPoster = 1; d.dmpPosterPaper = 8; },
       central<64, 1701, 1>, "O", 0, {"3008 !"}, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; }},
      {"user size on M22 with the small finisher", kM22, [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x20; },
       central<18, 1, 1000, 1500>, "O", 0, {"3038 139 7 431 8 5 50 17 00 100 0 297 0 3 94 11 69 !"}, nullptr},
      {"user size on M33 with the output unit", kM33, [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x200; },
       central<18, 1, 1000, 3100>, "O", 0, {"3038 143 0 457 2 5 63 18 00 100 0 304 8 3 94 12 00 !"}, nullptr},
      {"user size on M22 within the small finisher's limits", kM22, [](DRIVER_DEVMODE& d) { d.dmpOutputOption = 0x20; },
       central<18, 1, 4318, 2970>, "", 1, {}, nullptr},
      {"watermark unit inches: offset 20.0 inches", kM44, nullptr, central<0, 1052, 200, 0>, "O", 0,
       {"3198 -482 482 -19 0 19 0 -482 482 -19 0 19 0 !"}, nullptr},
      {"watermark unit mm: 200 mm", kM44, nullptr, central<0, 1053, 200, 0>, "", 1, {}, nullptr},
      {"watermark unit on M22", kM22, nullptr, central<0, 1052, 200, 0>, "", 1, {}, nullptr},
  };
  // clang-format on
  run_cases(cases);
}

// A settings file's two-sided printing needs the duplex unit, and on the copier models also one
// of the two option units that carry it (input options 4 and 8).
TEST(CopierChecksTest, ImportedTwoSidedPrintingNeedsTheCopiersOptionUnit) {
  // One import probe: the model (null for a sheet with no descriptor), the source options on the
  // sheet, and whether the two-sided settings survive.
  struct Import {
    const char16_t* model;
    DWORD sources;
    int expected;
  };
  // Without a descriptor, source option 0x01 alone is enough and 0x00 fails. The copier models
  // also need 0x04 or 0x08: M22 fails with 0x01 but passes with 0x05, M33 fails with 0x08 alone,
  // and M44 passes with 0x09.
  const Import imports[] = {{nullptr, 0x01, 1}, {nullptr, 0x00, 0}, {kM22, 0x01, 0},
                            {kM22, 0x05, 1},    {kM33, 0x08, 0},    {kM44, 0x09, 1}};
  // The record is indexed by each setting's id minus a common base: 3483 − 3413 = 70, 3484 − 3413
  // = 71 and 3459 − 3413 = 46.
  constexpr int kDuplexKey = 3483 - 3413;
  constexpr int kBindingKey = 3484 - 3413;
  constexpr int kStapleKey = 3459 - 3413;
  for (const Import& import : imports) {
    // A fresh sheet per probe, so each probe's source options are the only change from the model's
    // defaults.
    CheckSheet sheet(Model::A, import.model);
    sheet.devmode().dmpSourceOption = import.sources;
    // Zero-initialised, so only the three settings written below are non-zero when the conflict
    // check runs.
    SettingsRecord record{};
    record.srValues[kDuplexKey] = 1;
    record.srValues[kBindingKey] = 2;
    record.srValues[kStapleKey] = 1;
    // The return and the record agree. When two-sided printing is refused, duplex and staple drop
    // to 0 and the binding value changes from 2 to 3. When it is kept, all three stay as written.
    EXPECT_EQ(ResolveSettingsConflicts(&record, sheet.context), import.expected) << "sources " << import.sources;
    EXPECT_EQ(record.srValues[kDuplexKey], import.expected);
    EXPECT_EQ(record.srValues[kStapleKey], import.expected);
    EXPECT_EQ(record.srValues[kBindingKey], import.expected ? 2 : 3);
  }
}

}  // namespace
