// Text, number, list, path and message routines; the overlay history list and file; the
// version inis.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/overlay_history.h"
#include "ui/context/text_routines.h"
#include "ui/context/version_inis.h"

#include <winplat/ini.h>
#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

// Turns a routine's returned WCHAR pointer into a u16string, so that EXPECT_EQ compares the texts
// and not the pointers; the pointer must be non-null and zero-terminated.
std::u16string text(const WCHAR* value) { return value; }

// ---- Tags, numbers, lists -------------------------------------------------------------------------

TEST(TextRoutinesTest, LanguageTags) {
  struct Case {
    WORD code;
    const char16_t* tag;
  };
  // A language is named only by its exact code: 0x1234 has the same top digit as the LAN_DE code
  // 0x1000 and still reads LAN_EN, as do the unknown codes 0x9000 and 0xE100.
  for (const Case c : {Case{0x0000, u"LAN_EN"}, Case{0x1000, u"LAN_DE"}, Case{0x6000, u"LAN_SVE"}, Case{0x7000, u"LAN_NO"},
                       Case{0x8000, u"LAN_DAN"}, Case{0xF000, u"LAN_JPN"}, Case{0x9000, u"LAN_EN"}, Case{0xE100, u"LAN_EN"},
                       Case{0x1234, u"LAN_EN"}}) {
    // Eight WCHARs fit the longest tag, "LAN_SVE", which is seven characters plus the terminator.
    WCHAR out[8];
    EXPECT_EQ(text(GetLangTag(out, c.code)), c.tag) << c.code;
  }
}

TEST(TextRoutinesTest, NumbersToTextAndBack) {
  WCHAR out[16];
  // IntToWide returns the number of characters it wrote, sign included: -407 gives 4, and
  // INT_MIN's ten digits and its sign give 11.
  EXPECT_EQ(IntToWide(-407, out), 4);
  EXPECT_EQ(text(out), u"-407");
  EXPECT_EQ(IntToWide(0, out), 1);
  EXPECT_EQ(text(out), u"0");
  EXPECT_EQ(IntToWide(INT_MIN, out), 11);
  EXPECT_EQ(text(out), u"-2147483648");
  struct Case {
    const char16_t* text;
    INT whole;
    INT tenths;
    INT hundredths;
  };
  // Each reader stops at the first character that is not part of the number: "-12a3" reads as -12,
  // and as -120 and -1200 when scaled by ten and a hundred. Fraction digits beyond the scale are
  // dropped, not rounded: "1.256" gives 125 hundredths and 12 tenths. A text that starts with no
  // digit ("", "-", "a12") reads as 0.
  const Case cases[] = {
      {u"-12a3", -12, -120, -1200}, {u"a12", 0, 0, 0},          {u"12.3", 12, 123, 1230},
      {u"12", 12, 120, 1200},       {u"12.34", 12, 123, 1234}, {u"1.256", 1, 12, 125},
      {u"1.2", 1, 12, 120},         {u"", 0, 0, 0},            {u"-", 0, 0, 0},
      // Digits past the range are held at its end rather than wrapped into a valid-looking value.
      {u"99999999999", INT_MAX, INT_MAX, INT_MAX},
      {u"-99999999999", INT_MIN, INT_MIN, INT_MIN},
      {u"4294967296", INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE takes a narrow string, so the char16_t text is copied one unit at a time; this
    // reads correctly because every case here is ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::u16string(c.text).size()));
    EXPECT_EQ(WideToInt(c.text), c.whole);
    EXPECT_EQ(WideToTenths(c.text), c.tenths);
    EXPECT_EQ(WideToHundredths(c.text), c.hundredths);
  }
}

TEST(TextRoutinesTest, CommaSeparatedLists) {
  // Empty items count as items, so "a,,b" holds three. An empty list holds none, not one empty
  // item.
  EXPECT_EQ(CountListItems(u""), 0);
  EXPECT_EQ(CountListItems(u"a"), 1);
  EXPECT_EQ(CountListItems(u"a,,b"), 3);
  WCHAR item[8];
  // Items are indexed from 0. Item 1 of "a,,b" is the empty text between the commas and item 2 is
  // "b". Index 3 is past the end and yields an empty text, not an error.
  GetListItem(u"a,,b", 1, item, 8);
  EXPECT_EQ(text(item), u"");
  GetListItem(u"a,,b", 2, item, 8);
  EXPECT_EQ(text(item), u"b");
  GetListItem(u"a,,b", 3, item, 8);
  EXPECT_EQ(text(item), u"");
  // An item longer than the buffer is cut, never written past it.
  WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
  // A size of 4 leaves room for three characters and the terminator, so "abcdefgh" comes back as
  // "abc". small[4], outside the size given, keeps its 'x'.
  GetListItem(u"first,abcdefgh", 1, small, 4);
  EXPECT_EQ(text(small), u"abc");
  EXPECT_EQ(small[4], u'x');
}

TEST(TextRoutinesTest, ConversionsAndCharacterTests) {
  WCHAR out[8];
  // Filling the buffer with 0x55 bytes makes every WCHAR 0x5555, so any write past the terminator
  // shows up.
  std::memset(out, 0x55, sizeof out);
  // A count of 4 copies three characters and a terminator and leaves out[4] alone. A count of 0,
  // as used below, copies the whole text.
  AStrToWStr(out, "abcdef", 4);
  EXPECT_EQ(text(out), u"abc");
  EXPECT_EQ(out[4], 0x5555);
  AStrToWStr(out, "hi", 0);
  EXPECT_EQ(text(out), u"hi");
  WCHAR wide[8];
  INT bytes = 0;
  // AnsiToWide takes the buffer size in bytes (16 here). It returns the number of bytes written
  // and also stores it through the pointer: three characters give 6, so the terminator is not
  // counted.
  EXPECT_EQ(AnsiToWide(wide, sizeof wide, &bytes, "abc", 3), 6);
  EXPECT_EQ(bytes, 6);
  // An empty text passes. Letters and digits pass only below code 256, so é (0xE9) passes while
  // '-' and the Cyrillic а fail.
  EXPECT_TRUE(IsAlnumText(u""));
  EXPECT_TRUE(IsAlnumText(u"abc123\u00e9"));
  EXPECT_FALSE(IsAlnumText(u"ab-c"));
  EXPECT_FALSE(IsAlnumText(u"\u0430"));  // a letter, but not below 256
  WCHAR reversed[] = u"abcd";
  ReverseWideText(reversed);
  EXPECT_EQ(text(reversed), u"dcba");
}

TEST(TextRoutinesTest, DriverAndSettingsFolders) {
  winplat::testing::MachineOptions options;
  options.system_directory = u"D:\\WINNT\\system32";
  UiMachine machine(Model::A, options);
  WCHAR out[MAX_PATH];
  // The settings folder is _qumoc at the root of the system directory's drive, here D:. The driver
  // directory is spool\drivers\w32x86 under the system directory, whether or not a printer handle
  // is given.
  EXPECT_EQ(text(GetSettingsFolder(nullptr, out, MAX_PATH)), u"D:\\_qumoc");
  EXPECT_EQ(text(GetDriverDirectory(nullptr, out, MAX_PATH)), u"D:\\WINNT\\system32\\spool\\drivers\\w32x86");
  auto printer = ui_test::open_printer(machine.printer);
  out[0] = 0;
  EXPECT_EQ(text(GetDriverDirectory(printer.get(), out, MAX_PATH)), u"D:\\WINNT\\system32\\spool\\drivers\\w32x86");
  WCHAR small[4] = u"abc";
  // When the path does not fit the given size, the buffer is returned as it was.
  EXPECT_EQ(text(GetDriverDirectory(printer.get(), small, 4)), u"abc");  // too small: unchanged
}

// ---- Messages ------------------------------------------------------------------------------------

TEST(TextRoutinesTest, AMessageEndingInPlusesContinuesWithTheNextString) {
  UiMachine machine(Model::A);
  HMODULE library = ui_test::install_and_load(machine.root, u"messages.dll", "ui_message_strings");
  ASSERT_NE(library, nullptr);
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  // The sheet's own language library is saved here and restored at the end, so the sheet is
  // released with the library it opened.
  HMODULE own = context->scLangLib;
  context->scLangLib = library;
  winplat::testing::ScriptedUser user;
  // The scripted answers are matched in order, each by a part of its box's text. Each
  // ShowUIMessage call below returns the answer its box received.
  user.then(winplat::testing::Expect::message_box(u"second half"), [](winplat::testing::Scene& scene) { scene.answer(IDOK); })
      .then(winplat::testing::Expect::message_box(u"one string"), [](winplat::testing::Scene& scene) { scene.answer(IDCANCEL); })
      .then(winplat::testing::Expect::message_box(u"français"), [](winplat::testing::Scene& scene) { scene.answer(IDOK); });
  // The string for id 3100 ends in pluses, so the next string is appended to it. The journal
  // therefore shows one box whose text holds both halves, captioned with the printer's name.
  EXPECT_EQ(ShowUIMessage(context, nullptr, 3100, 0), IDOK);
  EXPECT_EQ(ShowUIMessage(context, nullptr, 3200, MB_OKCANCEL), IDCANCEL);
  // With scLangCode set to 0x2000, id 100 is read from that language's range of the library, which
  // holds the French message here.
  context->scLangCode = 0x2000;
  EXPECT_EQ(ShowUIMessage(context, nullptr, 100, MB_OK), IDOK);
  const auto journal = winplat::testing::message_box_journal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].text, u"The first half of a long message and its second half.");
  EXPECT_EQ(journal[0].caption, machine.printer);
  // The call passed style 0, and the message routine shows it with the warning icon.
  EXPECT_EQ(journal[0].style, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(journal[1].text, u"A message of one string.");
  EXPECT_EQ(journal[2].text, u"Le message en français.");
  context->scLangLib = own;
  FreeLibrary(library);
}

// ---- Texts newer than a language library ----------------------------------------------------------

// The texts added after the first language libraries: a library made before them lacks them, and
// wherever the user interface loads one it reads the English library's text instead of nothing,
// in every language that lacks it.
TEST(TextRoutinesTest, ANewerTextThatALibraryLacksReadsAsTheEnglishText) {
  UiMachine machine(Model::A);
  HMODULE older = ui_test::install_and_load(machine.root, u"older.dll", "uilang_older");
  HMODULE english = ui_test::install_and_load(machine.root, u"english.dll", "uilang0");
  HMODULE messages = ui_test::install_and_load(machine.root, u"messages.dll", "ui_message_strings");
  ASSERT_NE(older, nullptr);
  ASSERT_NE(english, nullptr);
  ASSERT_NE(messages, nullptr);
  // Each newer id is first loaded from the English library. That text is what every library
  // lacking the id must produce.
  for (const UINT id : {3260u, 3261u, 3264u, 3265u, 3266u, 4080u, 4081u, 4082u, 4083u, 4084u}) {
    SCOPED_TRACE(id);
    WCHAR expected[600] = {};
    ASSERT_GT(LoadStringW(english, id, expected, 600), 0);
    // The table's words are the English library's.
    ASSERT_NE(NewerTextInEnglish(id), nullptr);
    EXPECT_EQ(text(NewerTextInEnglish(id)), text(expected));
    struct Lacking {
      HMODULE library;
      UINT code;
    };
    // Each pair is a library and a language code for which id | code is absent, as the assertion
    // below checks. LoadLanguageText and LoadUIString must both fall back to the English text, and
    // LoadLanguageText returns that text's length.
    for (const Lacking lacking : {Lacking{older, 0x0000}, Lacking{older, 0x9000}, Lacking{messages, 0x2000},
                                  Lacking{messages, 0xF000}, Lacking{messages, 0xE100}}) {
      SCOPED_TRACE(lacking.code);
      WCHAR raw[600] = {};
      ASSERT_EQ(LoadStringW(lacking.library, id | lacking.code, raw, 600), 0) << "the library lacks the text";
      // The buffer starts with 'x' so that a call which writes nothing fails the comparison.
      WCHAR out[600] = {u'x'};
      EXPECT_EQ(LoadLanguageText(lacking.library, id | lacking.code, out, 600),
                static_cast<int>(std::char_traits<char16_t>::length(expected)));
      EXPECT_EQ(text(out), text(expected));
      EXPECT_EQ(text(LoadUIString(lacking.library, id | lacking.code)), text(expected));
    }
  }
  // The English form is cut to the room given, as a library's text is.
  WCHAR small[10] = {};
  // Ten WCHARs hold nine characters and a terminator, so the English text of 3260 is cut to "The
  // quali" and 9 is returned.
  EXPECT_EQ(LoadLanguageText(older, 3260, small, 10), 9);
  EXPECT_EQ(text(small), u"The quali");
  // A library's own text stands; an older text that a library lacks stays empty.
  WCHAR out[600] = {};
  EXPECT_GT(LoadLanguageText(messages, 3200, out, 600), 0);
  EXPECT_EQ(text(out), u"A message of one string.");
  // Id 1457 has no row in the newer-text table, so there is no fallback: the result is 0 and an
  // empty text.
  EXPECT_EQ(LoadLanguageText(messages, 1457, out, 600), 0);
  EXPECT_EQ(text(out), u"");
  // Every row of the table is the English library's text of its id.
  for (UINT id = 1; id < 0x1000; ++id) {
    const WCHAR* row = NewerTextInEnglish(id);
    if (row == nullptr) continue;
    WCHAR own[600] = {};
    LoadStringW(english, id, own, 600);
    EXPECT_EQ(text(row), text(own)) << id;
  }
  for (HMODULE library : {older, english, messages}) FreeLibrary(library);
}

// A person whose driver carries an older English library reads the newer texts in English: the
// message that the presets could not be read, and the watermark's kind in the summary.
TEST(TextRoutinesTest, TheSheetWithAnOlderLanguageLibraryShowsTheNewerTextsInEnglish) {
  using namespace ui_test::test_names;
  // The sheet machine is built with the uilang_older library as its language library, so the sheet
  // sees the older texts.
  SheetMachine machine(Model::A, "uilang_older");
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  // Something of the presets' name is there but cannot be opened as a file.
  const auto presets = machine.root.host_path_of(machine.root.driver_directory() + u"qumoqtys.ini");
  std::filesystem::remove(presets);
  std::filesystem::create_directories(presets / "kept");
  std::u16string summary;
  ScriptedUser user;
  // After item 1 of list 860 is chosen on the Watermark page, the summary read from control 856
  // must contain the English line "Watermark: Text", a text the older library lacks.
  user.then(Expect::message_box(u"The quality presets could not be read."), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(machine.caption()), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(machine.caption()), [](Scene& s) { EXPECT_TRUE(s.page().choose(860, 1)); })
      .then(Expect::sheet(machine.caption()), [&](Scene& s) {
        summary = s.page().text(856);
        ui_test::save_picture(s.window(), "a_older_language_watermark.png");
        s.cancel();
      });
  std::vector<BYTE> out(ui_test::kDevmodeBytes);
  // The scripted steps run while this prompting call holds the sheet open. Once it returns, every
  // step must have been used and none may have failed.
  ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(user.failed());
  EXPECT_NE(summary.find(u"Watermark: Text\r\n"), std::u16string::npos) << std::string(summary.begin(), summary.end());
  const auto journal = winplat::testing::message_box_journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal[0].text, NewerTextInEnglish(3260));
}

// ---- Overlay history --------------------------------------------------------------------------------

TEST(TextRoutinesTest, TheOverlayHistoryMovesEntriesToTheFront) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  auto& history = context->scSettings->sbOverlayHistory;
  // Each new path added at index 0 goes to the front. After all five, a.rof (added last) is first
  // and e.rof is fifth.
  for (const char16_t* path : {u"e.rof", u"d.rof", u"c.rof", u"b.rof", u"a.rof"}) SelectOverlayHistory(context, 0, path);
  EXPECT_EQ(text(history[0]), u"a.rof");
  EXPECT_EQ(text(history[4]), u"e.rof");
  // The order is a, b, c, d, e, so index 3 holds d.rof. With no path given, that entry moves to
  // the front and those before it shift down one place: d, a, b, c, e.
  SelectOverlayHistory(context, 3, nullptr);  // d.rof to the front
  EXPECT_EQ(text(history[0]), u"d.rof");
  EXPECT_EQ(text(history[1]), u"a.rof");
  EXPECT_EQ(text(history[3]), u"c.rof");
  EXPECT_EQ(text(history[4]), u"e.rof");
  // c.rof is already at index 3, so the order is unchanged and only scSelHistory is set to 3.
  SelectOverlayHistory(context, 0, u"c.rof");  // known: only chosen
  EXPECT_EQ(context->scSelHistory, 3);
  // With dmpOverlay set, a new path also becomes the devmode's overlay file. It goes to the front
  // and e.rof, the last entry, drops off: f, d, a, b, c.
  context->scDevMode->dmpOverlay = 1;
  SelectOverlayHistory(context, 0, u"f.rof");  // new: in front, the oldest dropped
  EXPECT_EQ(text(history[0]), u"f.rof");
  EXPECT_EQ(text(history[4]), u"c.rof");
  EXPECT_EQ(text(context->scDevMode->dmpOverlayFile), u"f.rof");
}

TEST(TextRoutinesTest, TwoPrintersKeepTheirOwnHistoriesInOneFile) {
  UiMachine machine(Model::A);
  machine.root.add_printer(u"Second", u"OKAVA Quelm Color C710D");
  auto module = ui_test::make_module(Model::A);
  for (const char16_t* printer : {ui_test::kPrinterA, u"Second"}) {
    const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), printer);
    ASSERT_NE(sheet, nullptr);
    SheetContext* context = sheet.get();
    std::u16string first = std::u16string(printer) + u".rof";
    // Copies the printer's name plus ".rof" into the first history slot. The byte count is two per
    // char16_t and includes the terminator.
    std::memcpy(context->scSettings->sbOverlayHistory[0], first.c_str(), (first.size() + 1) * 2);
    WriteOverlayHistory(context);
  }
  // Both printers write into this one ini, each under a section named after itself, so neither
  // overwrites the other's OverLayFile keys.
  const std::u16string ini = u"C:\\_qumoc\\qvso717d.ini";
  EXPECT_EQ(ui_test::ini_value({}, ini, u"OverLayFile1", ui_test::kPrinterA), u"Quelm A.rof");
  EXPECT_EQ(ui_test::ini_value({}, ini, u"OverLayFile1", u"Second"), u"Second.rof");
  // Empty positions are keys with empty values.
  EXPECT_EQ(ui_test::ini_value({}, ini, u"OverLayFile5", ui_test::kPrinterA), u"");
}

TEST(TextRoutinesTest, AHistoryWithoutItsFolderIsNotWrittenAndTheSheetKeepsIt) {
  winplat::testing::MachineOptions options;
  options.create_settings_folder = false;
  UiMachine machine(Model::A, options);
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  // 12 bytes cover "x.rof" and its terminator.
  std::memcpy(context->scSettings->sbOverlayHistory[0], u"x.rof", 12);
  // With no settings folder, writing the history creates neither the folder nor the file. The
  // history in memory is kept as it was.
  WriteOverlayHistory(context);
  EXPECT_EQ(text(context->scSettings->sbOverlayHistory[0]), u"x.rof");
  EXPECT_FALSE(std::filesystem::exists(machine.host(u"C:\\_qumoc")));
}

// ---- Version inis --------------------------------------------------------------------------------

TEST(TextRoutinesTest, VersionTextsDisplayNameAndStamps) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  WCHAR out[MAX_PATH];
  EXPECT_EQ(text(ReadDisplayVersion(context, out)), u"1.00");
  EXPECT_EQ(text(ReadFunctionLevel(context, out)), u"Function Level 4.00");
  // The printer's driver name, from the spooler's registry mirror, names its display name.
  const std::u16string setup = machine.driver_directory() + u"qvsg717f.ini";
  // ReadDisplayPrinterName looks up the printer's driver name in the Display Printer section of
  // qvsg717f.ini. Once that key is deleted (the null value below), it returns the printer's own
  // name.
  WritePrivateProfileStringW(u"Display Printer", u"OKAVA Quelm Color C710D", u"Quelm C710D (colour)", setup.c_str());
  EXPECT_EQ(text(ReadDisplayPrinterName(context, out)), u"Quelm C710D (colour)");
  WritePrivateProfileStringW(u"Display Printer", u"OKAVA Quelm Color C710D", nullptr, setup.c_str());
  EXPECT_EQ(text(ReadDisplayPrinterName(context, out)), machine.printer);

  const std::u16string version = machine.driver_directory() + u"qvsu717e.ini";
  // Stamp defaults come from sections named after the language tag: code 0x7000 reads the LAN_NO
  // sections, key "0".
  WritePrivateProfileStringW(u"Status Date LAN_NO", u"0", u"dd.mm.yyyy", version.c_str());
  WritePrivateProfileStringW(u"Status UserName LAN_NO", u"0", u"Bruker:", version.c_str());
  context->scLangCode = 0x7000;
  ReadStampDefaults(context);
  EXPECT_EQ(text(context->scDevMode->dmpStampDateText), u"dd.mm.yyyy");
  EXPECT_EQ(text(context->scDevMode->dmpStampUserText), u"Bruker:");
}

TEST(TextRoutinesTest, TheShippedIniFilesMatchAndTheirModulesCheckQuietly) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  // With the shipped ini files installed, the module check finds no difference and shows no box.
  CheckModuleVersions(nullptr, context);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
  WCHAR out[MAX_PATH];
  EXPECT_EQ(text(ReadDisplayPrinterName(context, out)), u"OKAVA Quelm Color C710D");
}

TEST(TextRoutinesTest, ThePrintersSheetTakesItsTextsFromTheLanguageOfItsSection) {
  // The probe library answers each load with its language code and id in brackets. LAN_DE in the
  // printer's section of qumolang.ini therefore shows up as the code 1000 in "[1000:3073]".
  UiMachine machine(Model::A, {}, "uilang_probe");
  WritePrivateProfileStringW(machine.printer.c_str(), u"Language", u"LAN_DE", u"C:\\_qumoc\\qumolang.ini");
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  EXPECT_EQ(text(LoadUIString(context->scLangLib, 3073 | context->scLangCode)), u"[1000:3073]");
  // Names are loaded by their plain id, the same in every library.
  EXPECT_EQ(text(LoadUIString(context->scLangLib, 3611)), u"TotalMemory");
}

TEST(TextRoutinesTest, EveryNameTheUserInterfaceLoadsIsInTheDefaultLibrary) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  // The names other readers know literally must read exactly so.
  struct Literal {
    UINT id;
    const char16_t* name;
  };
  for (const Literal l : {Literal{3610, u"TrayInfo"}, Literal{3611, u"TotalMemory"}, Literal{3614, u"SubFonts"},
                          Literal{3615, u"SubFontsTable"}, Literal{3616, u"DefaultSubFonts"},
                          Literal{3617, u"DefaultSubFontsTable"}, Literal{3645, u"UserCodeFlag"},
                          Literal{3646, u"UserCodeString"}, Literal{3649, u"UserCode"}, Literal{3650, u"UserCodeString"},
                          Literal{3652, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\"}}) {
    // Each of these names must load exactly as listed, since other readers rely on the literal
    // text.
    EXPECT_EQ(text(LoadUIString(module->language_library, l.id)), l.name) << l.id;
  }
  // These ids only need some non-empty text in the default library.
  for (const UINT id : {3627u, 3628u, 3631u, 3647u, 3648u, 3651u, 3653u, 3561u, 3562u, 3563u}) {
    EXPECT_NE(text(LoadUIString(module->language_library, id)), u"") << id;
  }
  for (UINT id = 1570; id <= 1579; ++id) EXPECT_NE(text(LoadUIString(module->language_library, id)), u"") << id;
  EXPECT_NE(text(LoadUIString(module->language_library, 3073)), u"");
}

TEST(TextRoutinesTest, TheModuleCheckWarnsOnceAtTheFirstDifference) {
  UiMachine machine(Model::A);
  const std::u16string setup = machine.driver_directory() + u"qvsg717f.ini";
  const std::u16string core = machine.driver_directory() + u"gcorever.ini";
  // CoreList names three modules. one.dll matches, two.dll differs (1.01 against 1.00), and
  // three.dll has only a core version. The check warns at two.dll and stops, so a single box
  // appears.
  WritePrivateProfileStringW(u"Module List", u"CoreList", u"one.dll,two.dll,three.dll", setup.c_str());
  WritePrivateProfileStringW(u"Module Version", u"one.dll", u"1.00", setup.c_str());
  WritePrivateProfileStringW(u"Core Version", u"one.dll", u"1.00", core.c_str());
  WritePrivateProfileStringW(u"Module Version", u"two.dll", u"1.01", setup.c_str());
  WritePrivateProfileStringW(u"Core Version", u"two.dll", u"1.00", core.c_str());
  WritePrivateProfileStringW(u"Core Version", u"three.dll", u"9.99", core.c_str());
  auto module = ui_test::make_module(Model::A);
  const ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  winplat::testing::ScriptedUser user;
  user.then(winplat::testing::Expect::message_box(u"install the driver again"),
            [](winplat::testing::Scene& scene) { scene.answer(IDOK); });
  CheckModuleVersions(nullptr, context);
  const auto journal = winplat::testing::message_box_journal();
  ASSERT_EQ(journal.size(), 1u);
  // MB_OK is style 0, which the message routine shows with the warning icon.
  EXPECT_EQ(journal[0].style, static_cast<UINT>(MB_ICONWARNING));
  // The installed files match: nothing to say.
  WritePrivateProfileStringW(u"Module List", u"CoreList", nullptr, setup.c_str());
  // The journal still holds only the earlier warning, so this second check added no box.
  CheckModuleVersions(nullptr, context);
  EXPECT_EQ(winplat::testing::message_box_journal().size(), 1u);
}

}  // namespace
