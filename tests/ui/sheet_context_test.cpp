// The sheet context: factory defaults of both models, a context merged from the printer's
// stored DEVMODE and an application's, the language ini, closing and the caller's output
// DEVMODE, the edit levels, and the commit's two-sided field.
#include "ui_fixture.h"

#include "ui/context/devmode_defaults.h"
#include "ui/context/sheet_context.h"

#include <winplat/ini.h>
#include <winplat/spooler.h>
#include <winplat/testing/file_opens.h>
#include <winplat/testing/locale.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

// Copies the whole DRIVER_DEVMODE byte for byte, the driver's private tail included, so the stored
// DEVMODE given to the machine is exactly sizeof(DRIVER_DEVMODE) bytes of the in-memory image.
std::vector<BYTE> bytes_of(const DRIVER_DEVMODE& devmode) {
  const auto* first = reinterpret_cast<const BYTE*>(&devmode);
  return std::vector<BYTE>(first, first + sizeof devmode);
}

// Wraps a zero-terminated WCHAR array so EXPECT_EQ compares text rather than pointers; it reads up
// to the first zero, so the array must hold one.
std::u16string text(const WCHAR* value) { return std::u16string(value); }

// Reads the file in binary mode so CR LF pairs reach the string unchanged and a file can be
// compared byte for byte before and after a close.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using SheetPtr = ui_test::SavingSheetContextPtr;

// ---- Factory defaults -------------------------------------------------------------------------------

TEST(SheetContextTest, FactoryDevmodeOfBothModelsOnLetterAndA4) {
  // Each row fixes a model and a user locale and holds only the values that differ between rows;
  // everything else is checked once for all rows.
  struct Case {
    Model model;
    LCID locale;  // 0x0409 a Letter country, 0x0407 an A4 country
    SHORT paper;
    DWORD fields;
    SHORT duplex;
    const char* tag;
    DWORD memory;
    DWORD source_option;
  };
  // Each model under both locales: the paper follows the locale alone, while fields, duplex, tag,
  // memory and source option follow the model alone.
  const Case cases[] = {
      {Model::A, 0x0409, 1, 0x0780BF03, 1, "mt03", 65536, 0x81},
      {Model::A, 0x0407, 9, 0x0780BF03, 1, "mt03", 65536, 0x81},
      {Model::B, 0x0409, 1, 0x0780AF03, 0, "mt02", 32768, 0x80},
      {Model::B, 0x0407, 9, 0x0780AF03, 0, "mt02", 32768, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + (c.paper == 1 ? " Letter" : " A4"));
    UiMachine machine(c.model);
    winplat::testing::set_user_locale(c.locale);
    auto module = ui_test::make_module(c.model);
    auto printer = ui_test::open_printer(machine.printer);
    DRIVER_DEVMODE d;
    // Filled with 0xCC so a member the build leaves unwritten shows as 0xCC rather than an
    // incidental zero; the zero expectations at the end of the row therefore prove real writes.
    std::memset(&d, 0xCC, sizeof d);
    // A return of 1 means the build succeeded; ASSERT ends the row because every later check would
    // only read the fill.
    ASSERT_EQ(BuildPrinterDevmode(module.get(), &d, machine.printer.c_str(), printer.get()), 1);
    EXPECT_EQ(text(d.dmDeviceName), machine.printer);
    EXPECT_EQ(d.dmSpecVersion, 0x401);
    EXPECT_EQ(d.dmDriverVersion, 0x400);
    EXPECT_EQ(d.dmSize, 220);
    EXPECT_EQ(d.dmDriverExtra, 2596);
    EXPECT_EQ(d.dmFields, c.fields);
    EXPECT_EQ(d.dmOrientation, 1);
    EXPECT_EQ(d.dmCopies, 1);
    EXPECT_EQ(d.dmDefaultSource, 7);
    EXPECT_EQ(d.dmPrintQuality, 600);
    EXPECT_EQ(d.dmColor, 2);
    EXPECT_EQ(d.dmDuplex, c.duplex);
    EXPECT_EQ(d.dmYResolution, 600);
    EXPECT_EQ(d.dmLogPixels, 600);
    EXPECT_EQ(d.dmICMMethod, 1u);
    EXPECT_EQ(d.dmDitherType, 1u);
    // The six paper members (page, N-up, fit, poster source, poster and booklet) all take the
    // locale's paper, so one loop checks them against the row's value.
    for (const SHORT paper : {d.dmPaperSize, d.dmpNupPaper, d.dmpFitPaper, d.dmpPosterSourcePaper, d.dmpPosterPaper,
                              d.dmpBookletPaper}) {
      EXPECT_EQ(paper, c.paper);
    }
    EXPECT_EQ(d.dmpSignature[0], 1);
    EXPECT_EQ(d.dmpSignature[1], 1);
    EXPECT_EQ(d.dmpLayoutVersion, 776);
    // The model tag is four bytes with no terminator, hence the fixed length in the string
    // constructor.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.dmpModelTag), 4), c.tag);
    EXPECT_EQ(d.dmpMediaType, 1u);
    EXPECT_EQ(d.dmpOutputBin, 0x00010001u);
    EXPECT_EQ(d.dmpNupOrder, 1);
    EXPECT_EQ(d.dmpNup299, 4);
    EXPECT_EQ(d.dmpPosterOverlap, 15);
    EXPECT_EQ(d.dmpBookletBundle, 4);
    EXPECT_EQ(d.dmpOverlayOnce, 1);
    EXPECT_EQ(d.dmpBinding, 3);
    EXPECT_EQ(d.dmpWatermarkToPage, 999);
    EXPECT_EQ(d.dmpWatermarkFont, 4);
    EXPECT_EQ(d.dmpWatermarkSize, 100);
    EXPECT_EQ(d.dmpWatermarkDensity, 255);
    EXPECT_EQ(d.dmpImageQuality, 1);
    EXPECT_EQ(d.dmpSmoothing, 2);
    EXPECT_EQ(d.dmpTrueType, 2);
    EXPECT_EQ(d.dmpColorMatchingModeImage, 2u);
    EXPECT_EQ(d.dmpColorDitherType, 259u);
    EXPECT_EQ(d.dmpTrueGray, 64);
    EXPECT_EQ(d.dmpBrightness, 50);
    EXPECT_EQ(d.dmpMonoContrast, 50);
    EXPECT_EQ(d.dmpColorPlanes, 15);
    EXPECT_EQ(d.dmpColorSnapshot[2], 1);
    EXPECT_EQ(d.dmpIcmMethod, 2u);
    EXPECT_EQ(d.dmpTrayField[0], 1);
    EXPECT_EQ(d.dmpTrayField[2], 1);
    EXPECT_EQ(d.dmpSpecialTrayMediaType[15], 1u);
    EXPECT_EQ(d.dmpSourceOption, c.source_option);
    EXPECT_EQ(d.dmpTotalMemory, c.memory);
    EXPECT_EQ(d.dmpStampPosition, 1);
    // The stamp texts of the English sections of the version ini.
    EXPECT_EQ(text(d.dmpStampDateText), u"%Y/%m/%d %H:%M");
    EXPECT_EQ(text(d.dmpStampUserText), u"User:");
    // Derived sizes are left to the merge.
    EXPECT_EQ(d.dmpOutputPaper, 0);
    EXPECT_EQ(d.dmpScalePercent, 0);
  }
}

// The Paper key in the printer's own section of the language ini decides the paper; here it gives
// 9 for the page and the booklet paper alike, with a null printer handle passed to the build.
TEST(SheetContextTest, APrinterSectionSayingA4OverridesALetterLocale) {
  UiMachine machine(Model::A);
  WritePrivateProfileStringW(machine.printer.c_str(), u"Paper", u"A4", u"C:\\_qumoc\\qumolang.ini");
  auto module = ui_test::make_module(Model::A);
  DRIVER_DEVMODE d{};
  BuildPrinterDevmode(module.get(), &d, machine.printer.c_str(), nullptr);
  EXPECT_EQ(d.dmPaperSize, 9);
  EXPECT_EQ(d.dmpBookletPaper, 9);
}

TEST(SheetContextTest, WithoutTheVersionIniTheStampsReadNotFound) {
  UiMachine machine(Model::A);
  // With the version ini removed from the driver directory, both stamp texts come back as "Not
  // Found" instead of the English texts of the factory test.
  std::filesystem::remove(machine.host(machine.driver_directory() + u"qvsu717e.ini"));
  auto module = ui_test::make_module(Model::A);
  DRIVER_DEVMODE d{};
  BuildPrinterDevmode(module.get(), &d, machine.printer.c_str(), nullptr);
  EXPECT_EQ(text(d.dmpStampDateText), u"Not Found");
  EXPECT_EQ(text(d.dmpStampUserText), u"Not Found");
}

// ---- Creation ----------------------------------------------------------------------------------------

TEST(SheetContextTest, AContextMergedFromTheStoredDevmodeAndAnApplications) {
  UiMachine machine(Model::A);
  winplat::testing::set_user_locale(0x0407);
  auto printer = ui_test::open_printer(machine.printer);
  // The stored DEVMODE starts from the engine defaults with three changes, so the expectations can
  // show orientation and watermark coming from it and not from the factory values.
  DRIVER_DEVMODE stored = ui_test::engine_defaults(Model::A, printer.get());
  std::memcpy(stored.dmDeviceName, machine.printer.c_str(), (machine.printer.size() + 1) * 2);
  stored.dmOrientation = 2;
  stored.dmCopies = 3;
  stored.dmpWatermark = 1;
  machine.root.set_printer_devmode(machine.printer, bytes_of(stored));
  // Little-endian bytes of 0x00020000, which is 131072; the expectations find this value in both
  // the DEVMODE and the settings block.
  const BYTE memory[4] = {0x00, 0x00, 0x02, 0x00};  // 131072 KB
  SetPrinterDataW(printer.get(), const_cast<LPWSTR>(u"TotalMemory"), REG_DWORD, const_cast<BYTE*>(memory), 4);
  // The printer's Language key chooses the French language; the expectations show it as code
  // 0x2000 in the DEVMODE and the context, as a language library of the context's own, and as the
  // French help file.
  WritePrivateProfileStringW(machine.printer.c_str(), u"Language", u"LAN_FR", u"C:\\_qumoc\\qumolang.ini");

  // An application's public DEVMODE asking for five copies in monochrome.
  DRIVER_DEVMODE application{};
  application.dmSpecVersion = 0x401;
  application.dmDriverVersion = 0x400;
  application.dmSize = 220;
  // Only copies and colour are flagged, so only those two come from the application; its zeroed
  // orientation is not taken, and the stored value 2 is kept.
  application.dmFields = DM_COPIES | DM_COLOR;
  application.dmCopies = 5;
  application.dmColor = 1;
  auto module = ui_test::make_module(Model::A);
  SheetPtr context(CreateSheetContext(module.get(), printer.get(), machine.printer.c_str(),
                                      reinterpret_cast<const DEVMODEW*>(&application), DM_IN_PROMPT));
  ASSERT_NE(context, nullptr);
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // Straight after creation the context is at level 0, its working DEVMODE is level 0's copy, and
  // that copy equals the base DEVMODE byte for byte.
  EXPECT_EQ(context->scLevel, 0);
  EXPECT_EQ(context->scDevMode, context->scLevelDevMode[0]);
  EXPECT_EQ(std::memcmp(context->scDevMode, &context->scBaseDevMode, sizeof(DRIVER_DEVMODE)), 0);
  // Each actual value is widened to long long so members of different types fit one table and one
  // loop, with the name in the failure message.
  struct Member {
    const char* name;
    long long actual;
    long long expected;
  };
  // The two signature bytes are summed, so a total of 2 means both are 1 as in the factory
  // DEVMODE.
  const Member members[] = {
      {"dmCopies (application)", d.dmCopies, 5},
      {"dmColor (application)", d.dmColor, 1},
      {"dmOrientation (stored)", d.dmOrientation, 2},
      {"dmPaperSize (stored)", d.dmPaperSize, 9},
      {"dmpWatermark (stored)", d.dmpWatermark, 1},
      {"dmpTotalMemory (printer data)", d.dmpTotalMemory, 131072},
      {"dmpLangCode (qumolang.ini)", d.dmpLangCode, 0x2000},
      {"dmpDefType (A4 locale, millimetres)", d.dmpDefType, 0},
      {"dmpSignature", d.dmpSignature[0] + d.dmpSignature[1], 2},
      {"scLangCode", static_cast<long long>(context->scLangCode), 0x2000},
      {"scMayWritePrinter", context->scMayWritePrinter, 1},
      {"scLocalPrinter", context->scLocalPrinter, 1},
      {"scFlags", static_cast<long long>(context->scFlags), 0x11},
      {"installed memory", context->scSettings->sbInstalledMemory, 131072},
  };
  for (const Member& member : members) EXPECT_EQ(member.actual, member.expected) << member.name;
  // A language other than the module's own loads a separate library into the context.
  EXPECT_NE(context->scLangLib, module->language_library);  // the French library of its own
  EXPECT_EQ(text(context->scHelpFile), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\drvhlpfr.hlp");
  EXPECT_EQ(text(context->scPrinterName), machine.printer);
}

// A 40-character printer name is cut to 31 characters, and the language ini section is looked up
// under that cut name; the Japanese tag found there gives code 0 and the module's own library.
TEST(SheetContextTest, NameCutToThirtyOneCharactersAndAJapaneseTagTakesTheDescriptorsLanguage) {
  UiMachine machine(Model::A);
  const std::u16string long_name = u"A printer name of forty characters long.";
  ASSERT_EQ(long_name.size(), 40u);
  const std::u16string section = long_name.substr(0, 31);
  WritePrivateProfileStringW(section.c_str(), u"Language", u"LAN_JPN", u"C:\\_qumoc\\qumolang.ini");
  auto module = ui_test::make_module(Model::A);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), long_name);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(text(context->scPrinterName), section);
  EXPECT_EQ(context->scLangCode, 0u);
  EXPECT_EQ(context->scLangLib, module->language_library);
}

// ---- Closing ----------------------------------------------------------------------------------------

TEST(SheetContextTest, ClosingAPromptedSheetWritesTheFiveKeysAndTheCallersDevmode) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  DRIVER_DEVMODE out{};
  SheetContext* context = CreateSheetContext(module.get(), printer.get(), machine.printer.c_str(), nullptr,
                                             DM_IN_PROMPT | DM_OUT_BUFFER);
  ASSERT_NE(context, nullptr);
  // The output buffer is attached after creation with its full size, so the close has room to copy
  // the DEVMODE into it, unlike the short buffer in the later test.
  context->scOutDevMode = &out;
  context->scOutDevModeSize = sizeof out;
  // The language dialog chose German and inches for everything, on a sheet with the watermark on.
  context->scBaseDevMode.dmpLangCode = 0x1000;
  context->scBaseDevMode.dmpDefType = 0xC3;
  context->scBaseDevMode.dmpWatermark = 1;
  context->scBaseDevMode.dmpWatermarkIndex = 2;
  // A prompted close returns 2 here, while the unprompted close in the later test returns 1.
  EXPECT_EQ(CloseSheetContext(context), 2);  // no page applied
  const std::u16string ini = u"C:\\_qumoc\\qumolang.ini";
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"Language"), u"LAN_DE");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"Paper"), u"Letter");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"Unit"), u"inch");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"DuplexUnit"), u"inch");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserSzUnit"), u"inch");
  // The watermark list is kept per language, so a new language switches the watermark off.
  EXPECT_EQ(out.dmSize, 220);
  EXPECT_EQ(out.dmpWatermark, 0);
  EXPECT_EQ(out.dmpWatermarkIndex, 0);
  EXPECT_EQ(out.dmpLangCode, 0x1000);
}

// The printer's section goes into the file in one rewrite, beside what else it holds, and a sheet
// closed with the same language and units leaves the file untouched: the file may be large.
TEST(SheetContextTest, ClosingAPromptedSheetRewritesTheLanguageIniOnceAndNotAtAllWhenNothingChanged) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  const std::filesystem::path file = machine.settings_file(u"qumolang.ini");
  // The settings directory is created so the hand-written file exists before any close touches it.
  std::filesystem::create_directories(file.parent_path());
  std::string section;
  for (const char16_t c : machine.printer) section += static_cast<char>(c);
  // Besides the comment line and another printer's section, the printer's own section holds a
  // lower-case language key and an extra Colour key; all of them must survive the rewrite, with
  // only the values changed.
  const std::string before = "; a person's note\r\n[Other Printer]\r\nLanguage=LAN_FR\r\n[" + section +
                             "]\r\nlanguage=LAN_EN\r\nColour=blue\r\nUnit=mm\r\n";
  std::ofstream(file, std::ios::binary) << before;
  // Used as a prefix matched against the watched write paths, so the copies made beside the file
  // are counted too.
  const std::string relative = "c/_qumoc/qumolang.ini";  // and the copies beside it

  // Each sheet closes after the language dialog chose German and inches everywhere.
  const auto close_sheet = [&] {
    DRIVER_DEVMODE out{};
    SheetContext* context = CreateSheetContext(module.get(), printer.get(), machine.printer.c_str(), nullptr,
                                               DM_IN_PROMPT | DM_OUT_BUFFER);
    if (context == nullptr) return ~0u;
    context->scOutDevMode = &out;
    context->scOutDevModeSize = sizeof out;
    context->scBaseDevMode.dmpLangCode = 0x1000;
    context->scBaseDevMode.dmpDefType = 0xC3;
    // The watch starts just before the close, so reads and writes made while the sheet was created
    // are not counted.
    winplat::testing::FileAccessWatch watch(machine.root.host_path());
    CloseSheetContext(context);
    unsigned writes = 0;
    // rfind with position 0 is a starts-with test on each written path.
    for (const auto& [path, count] : watch.take().writes) writes += path.rfind(relative, 0) == 0 ? count : 0;
    return writes;
  };
  // The copy made under a name held beside the file, the section written into it once (under a
  // name held beside the copy, and moved into the copy's name), and the copy moved into the
  // file's place; the locks that hold the names are the platform's own files, kept elsewhere.
  EXPECT_EQ(close_sheet(), 4u);
  const std::u16string ini = u"C:\\_qumoc\\qumolang.ini";
  const struct {
    std::u16string section, key, value;
  } kept[] = {
      {machine.printer, u"Language", u"LAN_DE"}, {machine.printer, u"Paper", u"Letter"},
      {machine.printer, u"Unit", u"inch"},       {machine.printer, u"DuplexUnit", u"inch"},
      {machine.printer, u"UserSzUnit", u"inch"}, {machine.printer, u"Colour", u"blue"},
      {u"Other Printer", u"Language", u"LAN_FR"},
  };
  // The five keys the close writes carry the new values, while the Colour key and the other
  // printer's section keep theirs.
  for (const auto& key : kept) EXPECT_EQ(ui_test::ini_value({}, ini, key.section, key.key), key.value);
  const std::string after = read_file(file);
  EXPECT_NE(after.find("; a person's note"), std::string::npos);
  EXPECT_NE(after.find("language=LAN_DE"), std::string::npos) << "the key as the file spells it";
  // The old value is gone, so the existing key was rewritten in place rather than a second
  // Language line added.
  EXPECT_EQ(after.find("LAN_EN"), std::string::npos);

  // The same choice again: nothing is written.
  EXPECT_EQ(close_sheet(), 0u);
  EXPECT_EQ(read_file(file), after);
}

TEST(SheetContextTest, ClosingWritesNothingWithoutAPromptAndNoDevmodeIntoAShortBuffer) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  // One byte short of a DRIVER_DEVMODE and filled with 0xEE, so any write into it shows.
  std::vector<BYTE> out(sizeof(DRIVER_DEVMODE) - 1, 0xEE);
  // Created with a null printer handle and without DM_IN_PROMPT; the close returns 1 and creates
  // no language ini.
  SheetContext* context = CreateSheetContext(module.get(), nullptr, machine.printer.c_str(), nullptr, DM_OUT_BUFFER);
  ASSERT_NE(context, nullptr);
  context->scOutDevMode = reinterpret_cast<DRIVER_DEVMODE*>(out.data());
  context->scOutDevModeSize = static_cast<DWORD>(out.size());
  EXPECT_EQ(CloseSheetContext(context), 1);
  EXPECT_FALSE(std::filesystem::exists(machine.settings_file(u"qumolang.ini")));
  // ASSERT stops at the first changed byte instead of reporting every one.
  for (const BYTE byte : out) ASSERT_EQ(byte, 0xEE);
}

// ---- Edit levels ----------------------------------------------------------------------------------

TEST(SheetContextTest, EditLevelsNestSevenDeepAndRefuseTheEighth) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer);
  ASSERT_NE(context, nullptr);
  // Each of the seven pushes raises the level by one and gives it its own DEVMODE, marked with
  // copies 11 to 17 so the levels can be told apart.
  for (int level = 1; level <= 7; ++level) {
    ASSERT_TRUE(PushEditLevel(context.get()));
    EXPECT_EQ(context->scLevel, level);
    context->scDevMode->dmCopies = static_cast<SHORT>(level + 10);
  }
  DRIVER_DEVMODE* at_seven = context->scDevMode;
  // The eighth push fails and leaves the level, the DEVMODE pointer and the level-7 value
  // untouched.
  EXPECT_FALSE(PushEditLevel(context.get()));
  EXPECT_EQ(context->scLevel, 7);
  EXPECT_EQ(context->scDevMode, at_seven);
  EXPECT_EQ(context->scDevMode->dmCopies, 17);
  // Seven pops return to level 0; none was committed, so copies shows level 0's own value of 1.
  for (int level = 7; level >= 1; --level) PopEditLevel(context.get());
  EXPECT_EQ(context->scLevel, 0);
  EXPECT_EQ(context->scDevMode, context->scLevelDevMode[0]);
  EXPECT_EQ(context->scDevMode->dmCopies, 1);
}

// A pop alone throws away the level's changes to the DEVMODE and the settings block; a commit
// before the pop carries both down to the level below.
TEST(SheetContextTest, ACancelledDialogLeavesTheLevelBelowAndAnAcceptedOneCopiesItsLevelDown) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer);
  ASSERT_NE(context, nullptr);
  ASSERT_TRUE(PushEditLevel(context.get()));
  context->scDevMode->dmCopies = 9;
  context->scSettings->sbCustomLength = 1234;
  PopEditLevel(context.get());
  EXPECT_EQ(context->scDevMode->dmCopies, 1);
  // The settings block is kept per level as well, so its change is also undone.
  EXPECT_NE(context->scSettings->sbCustomLength, 1234);

  ASSERT_TRUE(PushEditLevel(context.get()));
  context->scDevMode->dmCopies = 9;
  context->scSettings->sbCustomLength = 1234;
  CommitEditLevel(context.get());
  PopEditLevel(context.get());
  EXPECT_EQ(context->scDevMode->dmCopies, 9);
  EXPECT_EQ(context->scSettings->sbCustomLength, 1234);
}

// ---- Commit -----------------------------------------------------------------------------------------

TEST(SheetContextTest, TheCommitDerivesThePublicTwoSidedFieldFromTheBinding) {
  struct Case {
    const char* name;
    SHORT orientation;
    bool booklet;
    BYTE binding;
    BYTE duplex;
    SHORT expected;
  };
  // With duplex on, portrait gives 3 with binding 1 and 2 with binding 3; landscape turns binding
  // 1 into 2, a landscape booklet turns it back to 3, and duplex off gives 1 (the public one-sided
  // value).
  const Case cases[] = {
      {"portrait, binding 1", 1, false, 1, 1, 3},
      {"portrait, binding 3", 1, false, 3, 1, 2},
      {"landscape, binding 1", 2, false, 1, 1, 2},
      {"landscape booklet, binding 1", 2, true, 1, 1, 3},
      {"one-sided", 1, false, 1, 0, 1},
  };
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per row, so no earlier commit carries into the next one.
    SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer);
    ASSERT_NE(context, nullptr);
    DRIVER_DEVMODE& d = *context->scDevMode;
    d.dmOrientation = c.orientation;
    d.dmpDuplex = c.duplex;
    d.dmpBinding = c.binding;
    // A booklet is set as N-up 1 with one page down and two across; the other rows use one by one
    // with N-up 0.
    d.dmpNup = c.booklet ? 1 : 0;
    d.dmpNupDown = 1;
    d.dmpNupAcross = static_cast<BYTE>(c.booklet ? 2 : 1);
    CommitSheetSettings(context.get());
    EXPECT_EQ(d.dmDuplex, c.expected);
  }
}

TEST(SheetContextTest, HelpFilesByLanguage) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  struct Case {
    WORD code;
    const char16_t* file;
  };
  // 0x5000 gives the Spanish file, 0xF000 a file of its own, 0xB000 and 0x0000 both the English
  // file, and 0x0123 appends an empty name.
  for (const Case c : {Case{0x5000, u"drvhlpes.hlp"}, Case{0xF000, u"quelm71.hlp"}, Case{0xB000, u"drvhlpen.hlp"},
                       Case{0x0000, u"drvhlpen.hlp"}, Case{0x0123, u""}}) {
    // The buffer is preset with "X\\" to show that the call appends the file name to what the
    // buffer already holds.
    WCHAR path[MAX_PATH] = u"X\\";
    AppendHelpFileName(module.get(), c.code, path);
    EXPECT_EQ(text(path), u"X\\" + std::u16string(c.file)) << c.code;
  }
}

}  // namespace
