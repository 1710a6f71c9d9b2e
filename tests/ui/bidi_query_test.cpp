// The installed-option query of the copier models through the bidirectional library stand-in:
// a finishing copier's answer written into the sheet, every way the library or the printer can
// refuse (nothing changes), the printer-data record of a configuration read, and the printers of
// this driver, which never ask.
#include "copier_fixture.h"

#include "ui/copier/bidi_query.h"

#include "outside/bidimgr/bidimgr.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using copier_test::CopierMachine;

constexpr char16_t kPrinter[] = u"Copier 44";
constexpr char16_t kReportedName[] = u"OKAVA vantra Color M44";

std::vector<BYTE> bytes_of(const DRIVER_DEVMODE& devmode) {
  const auto* first = reinterpret_cast<const BYTE*>(&devmode);
  return std::vector<BYTE>(first, first + sizeof devmode);
}

// Feed bits and option words before the query, so that what the answer sets and what it leaves
// can both be seen.
void prepare_trays(DRIVER_DEVMODE* devmode) {
  devmode->dmpTrayFeed[0] = 0;
  devmode->dmpTrayFeed[1] = 0x4;
  devmode->dmpTrayFeed[2] = 0;
  devmode->dmpOptionTrayMediaType[3] = 2;
  devmode->dmpOutputOption = 0x80000200;
  devmode->dmpSourceOption = 0x41;
  devmode->dmpDuplex = 1;
  devmode->dmpBinding = 1;
}

// The finishing copier: a large-capacity tray (104) and the finisher (23), no duplex unit.
// Trays 3..7 hold A4 long edge first, Letter, B5 long edge first, a paper the table lacks, Folio.
const std::vector<std::u16string> kFinishingAnswer = {
    u"Name=OKAVA vantra Color M44", u"Kind=1",       u"Options=104, 23, 999",
    u"Trays=3,4,5,6,7",             u"Papers=8,23,10,999,62", u"Media=1,6,17,6,1",
};

TEST(BidiQueryTest, AFinishingCopiersAnswerFillsItsOptionsTraysAndMedia) {
  CopierMachine copier(copier_test::kFinishingCopier);
  SheetContext* sheet = copier.open_sheet(kPrinter);
  ASSERT_NE(sheet, nullptr);
  copier.install_bidi(kPrinter, kReportedName);
  copier.set_printer_answer(kPrinter, kFinishingAnswer);
  prepare_trays(sheet->scDevMode);

  ASSERT_TRUE(GetOptionsFromPrinter(nullptr, sheet));
  const DRIVER_DEVMODE& d = *sheet->scDevMode;
  EXPECT_EQ(d.dmpSourceOption, 0x58u);  // 0x48, the large-capacity tray 0x10
  EXPECT_EQ(d.dmpOutputOption, 0x80000080u);
  EXPECT_EQ(d.dmpBaseTrayPaper[0], 9);
  const WORD option_papers[4] = {1, 13, 0, 14};
  for (int tray = 0; tray < 4; ++tray) EXPECT_EQ(d.dmpOptionTrayPaper[tray], option_papers[tray]) << tray;
  EXPECT_EQ(d.dmpTrayFeed[0], 1);
  // Option tray 2 long edge first; tray 3's unknown paper leaves its bit as it was.
  EXPECT_EQ(d.dmpTrayFeed[1], 0x6);
  EXPECT_EQ(d.dmpBaseTrayMediaType[0], 1u);
  const DWORD option_media[5] = {257, 263, 257, 1, 1};
  for (int tray = 0; tray < 5; ++tray) EXPECT_EQ(d.dmpOptionTrayMediaType[tray], option_media[tray]) << tray;
  // No duplex unit: all four option trays present, two-sided printing off.
  EXPECT_EQ(d.dmpTrayField[0], 1);
  EXPECT_EQ(d.dmpTrayField[1], 0xF);
  EXPECT_EQ(d.dmpTrayField[2], 1);
  EXPECT_EQ(d.dmpDuplex, 0);
  EXPECT_EQ(d.dmpBinding, 3);

  // The page records the configuration as read.
  ASSERT_TRUE(WriteBidiInfoExist(sheet, 1));
  EXPECT_TRUE(ReadBidiInfoExist(sheet));
  DWORD type = 0;
  DWORD value = 0;
  DWORD needed = 0;
  WCHAR name[] = u"BidiInfoExist";
  ASSERT_EQ(GetPrinterDataW(sheet->scPrinter, name, &type, reinterpret_cast<LPBYTE>(&value), sizeof value, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(value, 1u);

  // One channel, closed at the end, and the library let go.
  EXPECT_EQ(sheet->scBidiLibrary, nullptr);
  EXPECT_EQ(sheet->scBidiChannel, nullptr);
  const std::vector<std::string> expected = {
      "initialise",           "open Copier 44 -> 1 kind 1", "name -> OKAVA vantra Color M44",
      "request -> 1",         "request -> 1",               "data 2 size -> -1 needs 12",
      "data 2 read -> 3",     "data 1 size -> -1 needs 20", "data 1 read -> 5",
      "data 20 size -> -1 needs 20", "data 20 read -> 5",   "data 1 size -> -1 needs 20",
      "data 1 read -> 5",     "data 21 size -> -1 needs 20", "data 21 read -> 5",
      "close",
  };
  EXPECT_EQ(copier.bidi_log(), expected);
}

TEST(BidiQueryTest, TheDuplexUnitKeepsTwoSidedPrintingAndWithoutTheFinisherTheOutputUnitIsUsed) {
  CopierMachine copier(copier_test::kFinishingCopier);
  SheetContext* sheet = copier.open_sheet(kPrinter);
  ASSERT_NE(sheet, nullptr);
  copier.install_bidi(kPrinter, kReportedName);
  copier.set_printer_answer(kPrinter, {u"Name=OKAVA vantra Color M44", u"Options=1", u"Trays=3", u"Papers=9",
                                       u"Media=1"});
  prepare_trays(sheet->scDevMode);
  sheet->scDevMode->dmpOutputFlagU = 0;
  ASSERT_TRUE(GetOptionsFromPrinter(nullptr, sheet));
  const DRIVER_DEVMODE& d = *sheet->scDevMode;
  EXPECT_EQ(d.dmpSourceOption, 0x49u);
  EXPECT_EQ(d.dmpOutputOption, 0u);
  EXPECT_EQ(d.dmpTrayField[1], 0x7);  // trays 1 and 2 beside the unit; 7 from the reset
  EXPECT_EQ(d.dmpDuplex, 1);
  EXPECT_EQ(d.dmpBinding, 1);
  EXPECT_EQ(d.dmpOutputFlagU, 1);
  EXPECT_EQ(d.dmpBaseTrayPaper[0], 9);
  EXPECT_EQ(d.dmpTrayFeed[0], 0);
}

TEST(BidiQueryTest, APrinterThatDoesNotReportItsOptionsStillGivesItsTrays) {
  CopierMachine copier(copier_test::kFinishingCopier);
  SheetContext* sheet = copier.open_sheet(kPrinter);
  ASSERT_NE(sheet, nullptr);
  copier.install_bidi(kPrinter, kReportedName);
  copier.set_printer_answer(kPrinter, {u"Name=OKAVA vantra Color M44", u"Trays=3", u"Papers=23", u"Media=1"});
  prepare_trays(sheet->scDevMode);
  ASSERT_TRUE(GetOptionsFromPrinter(nullptr, sheet));
  EXPECT_EQ(sheet->scDevMode->dmpSourceOption, 0x48u);
  EXPECT_EQ(sheet->scDevMode->dmpBaseTrayPaper[0], 1);
  const auto log = copier.bidi_log();
  EXPECT_NE(std::find(log.begin(), log.end(), "data 2 size -> -1 denied"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "data 2 read -> 0"), log.end());
}

// Every refusal ends the query with FALSE; the sheet's DEVMODE stays as it was, the channel is
// closed when one was opened and the library is let go.
TEST(BidiQueryTest, EveryRefusalGivesFalseAndChangesNothing) {
  struct Case {
    const char* name;
    std::vector<std::u16string> answer;
    bool bidi_enabled;
    bool installed;
    BOOL result;
  };
  const std::u16string name_line = u"Name=OKAVA vantra Color M44";
  const std::vector<std::u16string> lists = {u"Options=1", u"Trays=3", u"Papers=9", u"Media=1"};
  const auto with = [&](std::vector<std::u16string> lines) {
    lines.insert(lines.end(), lists.begin(), lists.end());
    return lines;
  };
  const Case cases[] = {
      {"open fails", with({name_line, u"Fail=open"}), true, true, FALSE},
      {"get name fails", with({name_line, u"Fail=name"}), true, true, FALSE},
      {"the request fails", with({name_line, u"Fail=request"}), true, true, FALSE},
      {"get data fails", with({name_line, u"Fail=data"}), true, true, FALSE},
      {"a name differing by case", with({u"Name=OKAVA Vantra Color M44"}), true, true, FALSE},
      {"a channel of kind 2", with({name_line, u"Kind=2"}), true, true, FALSE},
      {"no printer section", {}, true, true, FALSE},
      {"no paper list", {name_line, u"Options=1", u"Trays=3", u"Media=1"}, true, true, FALSE},
      {"no media list", {name_line, u"Options=1", u"Trays=3", u"Papers=9"}, true, true, FALSE},
      {"an empty option list", {name_line, u"Options=", u"Trays=3", u"Papers=9", u"Media=1"}, true, true, FALSE},
      {"no bidirectional support", with({name_line}), false, true, FALSE},
      {"no library", with({name_line}), true, false, FALSE},
      // A semaphore already set counts as a request sent.
      {"the semaphore knob", with({name_line, u"Fail=sem"}), true, true, TRUE},
      {"kind 3", with({name_line, u"Kind=3"}), true, true, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopierMachine copier(copier_test::kFinishingCopier);
    SheetContext* sheet = copier.open_sheet(kPrinter);
    ASSERT_NE(sheet, nullptr);
    copier.install_bidi(kPrinter, kReportedName, c.bidi_enabled);
    if (!c.installed) std::filesystem::remove(copier.machine().host(copier_test::system_file(u"bidimgr.dll")));
    if (!c.answer.empty()) copier.set_printer_answer(kPrinter, c.answer);
    prepare_trays(sheet->scDevMode);
    const std::vector<BYTE> before = bytes_of(*sheet->scDevMode);

    EXPECT_EQ(GetOptionsFromPrinter(nullptr, sheet), c.result);
    if (!c.result) {
      EXPECT_EQ(bytes_of(*sheet->scDevMode), before);
    }
    EXPECT_EQ(sheet->scBidiLibrary, nullptr);
    EXPECT_EQ(sheet->scBidiChannel, nullptr);
    EXPECT_EQ(sheet->scBidiApi, nullptr);
    const auto log = copier.bidi_log();
    const auto opened = std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("-> 1 kind") != std::string::npos; });
    const auto closed = std::count(log.begin(), log.end(), std::string("close"));
    EXPECT_EQ(opened, closed);
    if (!c.bidi_enabled) {
      EXPECT_TRUE(log.empty());  // refused before the library is loaded
    }
  }
}

TEST(BidiQueryTest, TheRecordOfAConfigurationReadNeedsBidirectionalSupport) {
  CopierMachine copier(copier_test::kFinishingCopier);
  SheetContext* sheet = copier.open_sheet(kPrinter);
  ASSERT_NE(sheet, nullptr);
  EXPECT_FALSE(IsBidiEnabled(nullptr));
  EXPECT_FALSE(IsBidiEnabled(sheet->scPrinter));
  EXPECT_FALSE(ReadBidiInfoExist(sheet));  // no value, no support
  ASSERT_TRUE(WriteBidiInfoExist(sheet, 1));
  EXPECT_FALSE(ReadBidiInfoExist(sheet));  // a value, no support
  copier.install_bidi(kPrinter, kReportedName);
  EXPECT_TRUE(IsBidiEnabled(sheet->scPrinter));
  EXPECT_TRUE(ReadBidiInfoExist(sheet));
  ASSERT_TRUE(WriteBidiInfoExist(sheet, 0));
  EXPECT_FALSE(ReadBidiInfoExist(sheet));
}

TEST(BidiQueryTest, ThePrintersOfThisDriverNeverAsk) {
  for (const auto model : {ui_test::Model::A, ui_test::Model::B}) {
    SCOPED_TRACE(model == ui_test::Model::A ? "model A" : "model B");
    ui_test::UiMachine machine(model);
    auto module = ui_test::make_module(model);
    auto printer = ui_test::open_printer(machine.printer);
    copier_test::SheetPtr sheet = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
    ASSERT_NE(sheet, nullptr);
    const std::vector<BYTE> before = bytes_of(*sheet->scDevMode);
    EXPECT_TRUE(ReadInstalledOptions(sheet.get()));
    EXPECT_TRUE(CloseBidiChannel(sheet.get()));
    EXPECT_EQ(bytes_of(*sheet->scDevMode), before);
    EXPECT_TRUE(AcceptAlways(nullptr, nullptr));
  }
}

// The small copiers: the output unit decides where sheets go, and the small finisher cannot take
// the long sheet, which gives way to A3 (Tabloid in Letter regions).
TEST(BidiQueryTest, TheSmallCopiersOutputOptionsDecideTheOutputAndThePaper) {
  struct Case {
    const char* name;
    const char16_t* options;
    DWORD remembered_output;
    DWORD media;
    bool letter_region;
    DWORD source;
    DWORD output;
    WORD tray_field_0;
    WORD tray_field_1;
    BYTE output_u;
    BYTE output_r;
    SHORT paper;
  };
  const Case cases[] = {
      {"small finisher", u"Options=1,109,24", 0, 1, false, 0x49, 0x80000020, 1, 0x3, 1, 5, 8},
      {"small finisher, Letter region", u"Options=1,109,24", 0, 1, true, 0x49, 0x80000020, 1, 0x3, 1, 5, 3},
      {"large finisher", u"Options=1,102,136", 0, 1, false, 0x45, 0x80000080, 1, 0x1, 1, 5, 257},
      {"output unit, newly, plain media", u"Options=1,25", 0, 1, false, 0x41, 0x80000200, 0, 0x0, 0, 0, 257},
      {"output unit, newly, thick media", u"Options=1,25", 0, 2, false, 0x41, 0x80000200, 0, 0x0, 1, 0, 257},
      {"output unit as before", u"Options=1,25", 0x80000200, 1, false, 0x41, 0x80000200, 0, 0x0, 7, 0, 257},
      {"no duplex unit, two feed units", u"Options=109", 0, 1, false, 0x48, 0, 1, 0x7, 7, 5, 257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopierMachine copier(copier_test::kMiddleCopier);
    SheetContext* sheet = copier.open_sheet(u"Copier 33");
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(copier.module()->descriptor->mdFlags & 1, 0);
    copier.install_bidi(u"Copier 33", u"M33");
    copier.set_printer_answer(u"Copier 33", {u"Name=M33", c.options, u"Trays=3", u"Papers=9"});
    DRIVER_DEVMODE* d = sheet->scDevMode;
    sheet->scUnitFlags = c.letter_region ? 0x2 : 0x0;
    d->dmpTrayField[0] = 0;
    d->dmpTrayField[1] = 0;
    d->dmpOutputOption = c.remembered_output;
    d->dmpMediaType = c.media;
    d->dmpDuplex = 0;
    d->dmpOutputFlagU = 7;
    d->dmpOutputFlagR = 5;
    d->dmPaperSize = 257;  // the long sheet, which only these models list
    ASSERT_TRUE(GetOptionsFromPrinter(nullptr, sheet));
    EXPECT_EQ(d->dmpSourceOption, c.source);
    EXPECT_EQ(d->dmpOutputOption, c.output);
    EXPECT_EQ(d->dmpTrayField[0], c.tray_field_0);
    EXPECT_EQ(d->dmpTrayField[1], c.tray_field_1);
    EXPECT_EQ(d->dmpTrayField[2], 1);
    EXPECT_EQ(d->dmpOutputFlagU, c.output_u);
    EXPECT_EQ(d->dmpOutputFlagR, c.output_r);
    EXPECT_EQ(d->dmPaperSize, c.paper);
    // Code 9 is A4 short edge first.
    EXPECT_EQ(d->dmpBaseTrayPaper[0], 9);
  }
}

// The stand-in keeps the two-call size protocol: no buffer or a short one gives -1 and the size.
TEST(BidiQueryTest, TheLibraryAnswersEachListInTwoCalls) {
  CopierMachine copier(copier_test::kFinishingCopier);
  copier.open_sheet(kPrinter);
  copier.install_bidi(kPrinter, kReportedName);
  copier.set_printer_answer(kPrinter, {u"Name=Copier", u"Trays=3, 4 7"});
  const HMODULE library = LoadLibraryW(u"bidimgr.dll");
  ASSERT_NE(library, nullptr);
  const auto initialise =
      winplat::proc_cast<PFN_OkavaInitializeBidiApiW>(GetProcAddress(library, "OkavaInitializeBidiApiW"));
  ASSERT_NE(initialise, nullptr);
  BIDI_API api{};
  ASSERT_TRUE(initialise(&api));
  EXPECT_EQ(api.baSlots[3], nullptr);
  EXPECT_EQ(api.baSlots[5], nullptr);
  HANDLE channel = nullptr;
  DWORD kind = 0;
  ASSERT_NE(winplat::proc_cast<PFN_BidiOpenChannel>(api.baSlots[kBidiSlotOpen])(kPrinter, &channel, &kind), 0u);
  EXPECT_EQ(kind, 1u);
  HANDLE request = nullptr;
  ASSERT_NE(winplat::proc_cast<PFN_BidiSendRequest>(api.baSlots[kBidiSlotRequest])(channel, kBidiRequestConfiguration,
                                                                                   &request, nullptr),
            0u);
  const auto get_data = winplat::proc_cast<PFN_BidiGetData>(api.baSlots[kBidiSlotGetData]);
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_EQ(get_data(request, kBidiDataTrays, nullptr, 0, &needed), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(needed, 12u);
  DWORD trays[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  needed = 0;
  EXPECT_EQ(get_data(request, kBidiDataTrays, trays, 11, &needed), -1);
  EXPECT_EQ(needed, 12u);
  EXPECT_EQ(trays[0], 0xAAu);  // nothing written into a short buffer
  EXPECT_EQ(get_data(request, kBidiDataTrays, trays, 16, &needed), 3);
  EXPECT_EQ(trays[0], 3u);
  EXPECT_EQ(trays[1], 4u);
  EXPECT_EQ(trays[2], 7u);
  EXPECT_EQ(trays[3], 0xAAu);
  // A list the printer does not report.
  needed = 99;
  EXPECT_EQ(get_data(request, kBidiDataOptions, nullptr, 0, &needed), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(needed, 0u);
  EXPECT_NE(winplat::proc_cast<PFN_BidiCloseChannel>(api.baSlots[kBidiSlotClose])(channel), 0u);
  // A closed channel's request is gone with it.
  EXPECT_EQ(get_data(request, kBidiDataTrays, nullptr, 0, &needed), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  FreeLibrary(library);
}

TEST(BidiQueryTest, OptionCodesMapThroughTheirTable) {
  const BidiOptionCode table[] = {{1, 0x01}, {25, 0x80000200}};
  EXPECT_EQ(MapOptionCode(1, table, 2), 0x01);
  EXPECT_EQ(static_cast<DWORD>(MapOptionCode(25, table, 2)), 0x80000200u);
  EXPECT_EQ(MapOptionCode(2, table, 2), -1);
  EXPECT_EQ(MapOptionCode(25, table, 1), -1);
}

}  // namespace
