// The paper, source, media and two-sided checks of the earlier models of the model table (C300,
// C310, C320, C610, C620) on sheets whose descriptor names them: one table per model, each row a
// change asked of the central check (the Basic page's paper, source and media, the Duplex page's
// two-sided printing) in an A4-region or a Letter-region build, with the DEVMODE it starts from
// and the answers the user gives, against the check's answer, the messages shown (ids, buttons and
// the tray names formatted into them) and exactly the DEVMODE members the check changed.
#include "check_fixture.h"

#include "ui/checks/settings_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ui_test::CheckSheet;
using ui_test::DevmodeEdit;
using ui_test::Model;

enum Build { kA4Region, kLetterRegion };  // bit 0 of the descriptor's flags

struct Row {
  const char* what;
  Build build;
  DevmodeEdit given;
  int page;
  int control;
  INT_PTR value;
  const char* answers;
  BOOL result;
  std::vector<std::string> messages;
  DevmodeEdit changes;
};

// The calls of the pages: the Basic page's paper (111), source (123) and media (125) combo boxes
// and the Duplex page's "on" button (660).
constexpr int kBasic = 16;
constexpr int kDuplexPage = 28;
constexpr int kPaper = 111;
constexpr int kSource = 123;
constexpr int kMedia = 125;
constexpr int kDuplexOn = 660;

// The base tray's name (string 1067) formatted twice into the question.
const std::string kToBaseTray = "3007 1067 1067 ?";

void run_rows(const char16_t* model_name, const std::vector<Row>& rows) {
  CheckSheet sheet(Model::A, model_name);
  WORD& flags = sheet.module->descriptor->mdFlags;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    flags = static_cast<WORD>(row.build == kLetterRegion ? flags | 1 : flags & ~1);
    ui_test::expect_check(
        sheet, row.given, row.answers,
        [&] { return CheckSettingCombination(nullptr, sheet.context, row.page, row.control, row.value, 0); },
        row.result, row.messages, row.changes);
  }
}

// clang-format off

// C300 and C310: one option tray (273) that feeds no postcard and none of the special papers;
// special media from every tray.
const std::vector<Row> kC300Rows = {
    // Paper against source.
    {"postcard from the option tray: OK moves to the base tray", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; }, kBasic, kPaper, 43, "O", 1, {kToBaseTray},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"postcard from the option tray two-sided: 3119 follows", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpDuplex = 1; }, kBasic, kPaper, 43, "OO", 1,
     {kToBaseTray, "3119 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 0; }},
    {"user size from the option tray with the overlay, two-sided: three questions", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpOverlay = 1; d.dmpDuplex = 1; }, kBasic, kPaper, 256, "OOO", 1,
     {kToBaseTray, "3021 ?", "3119 ?"},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpOverlay = 0; d.dmpDuplex = 0; }},
    {"Cancel to 3007 ends the call", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpOverlay = 1; },
     kBasic, kPaper, 518, "C", 0, {kToBaseTray}, nullptr},
    {"Letter-region build: paper 670 from the option tray only warns", kLetterRegion,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpOverlay = 1; }, kBasic, kPaper, 670, "O", 0, {"3008 !"},
     nullptr},
    {"Legal from the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kPaper, 5, "", 1, {}, nullptr},
    {"user size from the base tray with the overlay: Cancel refuses", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpOverlay = 1; }, kBasic, kPaper, 256, "C", 0, {"3021 ?"},
     nullptr},
    {"A3 two-sided from automatic selection", kLetterRegion, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; },
     kBasic, kPaper, 8, "O", 1, {"3119 ?"}, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
    {"A4 two-sided with the overlay", kA4Region, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; d.dmpOverlay = 1; },
     kBasic, kPaper, 9, "", 1, {}, nullptr},
    // Source.
    {"option tray with postcard", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     kBasic, kSource, 273, "O", 0, {"3001 !"}, nullptr},
    {"option tray with N-up sheet 692 and special media", kLetterRegion,
     [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpNupPaper = 692; d.dmpMediaType = 3; },
     kBasic, kSource, 273, "O", 0, {"3001 !"}, nullptr},
    {"option tray with A4 and special media", kA4Region, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 3; },
     kBasic, kSource, 273, "", 1, {}, nullptr},
    {"base tray with postcard", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     kBasic, kSource, 257, "", 1, {}, nullptr},
    // Media.
    {"special media from the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kMedia, 3, "", 1, {}, nullptr},
    // Two-sided printing: only the media and bypass questions.
    {"two-sided on A3", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 8; },
     kDuplexPage, kDuplexOn, 0, "", 1, {}, nullptr},
    {"two-sided with special media", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpMediaType = 3; },
     kDuplexPage, kDuplexOn, 0, "O", 1, {"3134 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; d.dmDefaultSource = 7; }},
};

// C320: the option tray (273) feeds no Legal, Executive, postcard or special paper; special media
// come from the base tray; its duplex unit does not turn the larger and smaller sizes.
const std::vector<Row> kC320Rows = {
    // Paper against source.
    {"Legal from the option tray: OK moves to the base tray", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; }, kBasic, kPaper, 5, "O", 1, {kToBaseTray},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"Letter-region build: Executive from the option tray only warns", kLetterRegion,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; }, kBasic, kPaper, 7, "O", 0, {"3008 !"}, nullptr},
    {"postcard two-sided: Cancel to 3119 keeps the new source", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpDuplex = 1; }, kBasic, kPaper, 43, "OC", 0,
     {kToBaseTray, "3119 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"Legal two-sided from automatic selection, Letter-region build", kLetterRegion,
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 1; }, kBasic, kPaper, 5, "O", 1, {"3119 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
    {"B4 two-sided from the base tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; },
     kBasic, kPaper, 12, "O", 1, {"3119 ?"}, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
    {"A4 from the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kPaper, 9, "", 1, {}, nullptr},
    // Source.
    {"option tray with Legal", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 5; },
     kBasic, kSource, 273, "O", 0, {"3001 !"}, nullptr},
    {"option tray with postcard", kLetterRegion, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     kBasic, kSource, 273, "O", 0, {"3001 !"}, nullptr},
    {"option tray with the user size fitted to and special media", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; d.dmpFitPaper = 256; d.dmpMediaType = 3; },
     kBasic, kSource, 273, "O", 0, {"3003 !"}, nullptr},
    {"base tray with postcard", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     kBasic, kSource, 257, "", 1, {}, nullptr},
    // Media.
    {"special media from the option tray: OK moves to the base tray", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; }, kBasic, kMedia, 3, "O", 1, {"3005 1067 1067 ?"},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"Letter-region build asks 3176", kLetterRegion, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kMedia, 3, "O", 1, {"3176 1067 1067 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"special media from the option tray two-sided: both questions", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpDuplex = 1; }, kBasic, kMedia, 3, "OO", 1,
     {"3005 1067 1067 ?", "3114 ?"}, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 0; }},
    {"Cancel to 3005 changes nothing", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpDuplex = 1; },
     kBasic, kMedia, 3, "C", 0, {"3005 1067 1067 ?"}, nullptr},
    {"special media from the base tray two-sided", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; }, kBasic, kMedia, 3, "O", 1, {"3114 ?"},
     [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; }},
    {"special media from automatic selection", kA4Region, nullptr, kBasic, kMedia, 3, "", 1, {}, nullptr},
    {"plain paper from the option tray two-sided", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpDuplex = 1; }, kBasic, kMedia, 1, "", 1, {}, nullptr},
    // Two-sided printing.
    {"two-sided on A3", kLetterRegion, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 8; },
     kDuplexPage, kDuplexOn, 0, "O", 0, {"3135 !"}, nullptr},
    {"two-sided on N-up sheet 518", kA4Region, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; d.dmpNupPaper = 518; },
     kDuplexPage, kDuplexOn, 0, "O", 0, {"3135 !"}, nullptr},
    {"two-sided on Legal, A4-region build", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 5; },
     kDuplexPage, kDuplexOn, 0, "O", 0, {"3135 !"}, nullptr},
    {"two-sided on Legal, Letter-region build", kLetterRegion, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 5; },
     kDuplexPage, kDuplexOn, 0, "", 1, {}, nullptr},
    {"two-sided on A6", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 70; },
     kDuplexPage, kDuplexOn, 0, "", 1, {}, nullptr},
    {"two-sided on A4 with special media", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpMediaType = 3; }, kDuplexPage, kDuplexOn, 0, "O", 1,
     {"3134 ?"}, [](DRIVER_DEVMODE& d) { d.dmpMediaType = 1; d.dmDefaultSource = 7; }},
};

// C610 and C620: two option trays (273, 274) that feed no postcard and no user size; special media
// come from the base tray; no overlay or two-sided questions.
const std::vector<Row> kC600Rows = {
    // Paper against source.
    {"postcard from option tray 2: OK moves to the base tray", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 274; }, kBasic, kPaper, 43, "O", 1, {kToBaseTray},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"Cancel keeps the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kPaper, 256, "C", 0, {kToBaseTray}, nullptr},
    {"Letter-region build: the user size from option tray 1 only warns", kLetterRegion,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; }, kBasic, kPaper, 256, "O", 0, {"3008 !"}, nullptr},
    {"paper 518 from the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kPaper, 518, "", 1, {}, nullptr},
    {"the user size from the base tray with the overlay, two-sided", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpOverlay = 1; d.dmpDuplex = 1; },
     kBasic, kPaper, 256, "", 1, {}, nullptr},
    // Source.
    {"option tray 2 with the user size", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 256; },
     kBasic, kSource, 274, "O", 0, {"3001 !"}, nullptr},
    {"option tray 1 with postcard and special media", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; d.dmpMediaType = 3; }, kBasic, kSource, 273, "O", 0, {"3003 !"},
     nullptr},
    {"option tray 1 with A6", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 70; },
     kBasic, kSource, 273, "", 1, {}, nullptr},
    {"base tray with postcard and special media", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; d.dmpMediaType = 3; }, kBasic, kSource, 257, "", 1, {}, nullptr},
    // Media.
    {"special media from option tray 2, Letter-region build", kLetterRegion,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 274; }, kBasic, kMedia, 3, "O", 1, {"3005 1067 1067 ?"},
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; }},
    {"Cancel keeps the source", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kMedia, 3, "C", 0, {"3005 1067 1067 ?"}, nullptr},
    {"special media from the base tray two-sided", kA4Region,
     [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 257; d.dmpDuplex = 1; }, kBasic, kMedia, 3, "", 1, {}, nullptr},
    {"special media from automatic selection", kA4Region, nullptr, kBasic, kMedia, 3, "", 1, {}, nullptr},
};

// Any other name (C900 and names not in the model table): paper, source and media are accepted.
const std::vector<Row> kOtherRows = {
    {"postcard from the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; d.dmpDuplex = 1; },
     kBasic, kPaper, 43, "", 1, {}, nullptr},
    {"option tray with postcard", kA4Region, [](DRIVER_DEVMODE& d) { d.dmPaperSize = 43; },
     kBasic, kSource, 273, "", 1, {}, nullptr},
    {"special media from the option tray", kA4Region, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 273; },
     kBasic, kMedia, 3, "", 1, {}, nullptr},
};

// clang-format on

TEST(ModelPaperRulesTest, C300AndC310) {
  for (const char16_t* name : {u"OKAVA Quelm Color C300", u"OKAVA Quelm Color C310"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    run_rows(name, kC300Rows);
  }
}

TEST(ModelPaperRulesTest, C320) { run_rows(u"OKAVA Quelm Color C320", kC320Rows); }

TEST(ModelPaperRulesTest, C610AndC620) {
  for (const char16_t* name : {u"OKAVA Quelm Color C610", u"OKAVA Quelm Color C620"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    run_rows(name, kC600Rows);
  }
}

TEST(ModelPaperRulesTest, OtherModelsAccept) {
  for (const char16_t* name : {u"OKAVA Quelm Color C900", u"OKAVA Quelm Color C330"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    run_rows(name, kOtherRows);
  }
}

}  // namespace
