// Start-up and module binding of the user-interface library: what loading it into a fresh
// machine root binds, what a refusing language library leaves behind, the library's own module
// table and exports, the language libraries by code and a sheet's reference on one, the language
// and unit word of the descriptor, and the setup programs run at start-up.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

using EnableModuleProc = BOOL(WINAPI*)(DWORD, DWORD*, const FARPROC**);
using LoadLangResProc = HMODULE(WINAPI*)(WORD, LPVOID);

// The user-interface library's path in the machine's driver directory, under the name
// install_user_interface gave it for the model.
std::u16string library_path(const UiMachine& machine, Model model) {
  return machine.driver_directory() + (model == Model::A ? u"uidrv_a.dll" : u"uidrv_b.dll");
}

// The references the loader counts on the library of this file name, in any machine root.
unsigned references_of(const std::u16string& file_name) {
  unsigned count = 0;
  for (const auto& module : winplat::testing::loaded_modules()) {
    std::u16string path = module.path;
    // Only ASCII letters are lowered, so callers pass file names already in lower case; a loaded
    // path in any case then matches.
    std::transform(path.begin(), path.end(), path.begin(), [](char16_t c) { return c < 128 ? char16_t(std::tolower(c)) : c; });
    // A path counts when it ends with the file name. References of every such module are summed,
    // so a library loaded in two roots counts twice.
    if (path.size() >= file_name.size() && path.compare(path.size() - file_name.size(), file_name.size(), file_name) == 0) {
      count += module.references;
    }
  }
  return count;
}

bool is_loaded(const std::u16string& file_name) { return references_of(file_name) > 0; }

bool debug_has(const std::string& line) {
  for (const auto& captured : winplat::testing::debug_output()) {
    if (captured.find(line) != std::string::npos) return true;
  }
  return false;
}

// The index of the first captured line containing the text, or -1 when none does. Comparing two
// indexes orders events by their first occurrence.
std::ptrdiff_t debug_position(const std::string& line) {
  const auto output = winplat::testing::debug_output();
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i].find(line) != std::string::npos) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// ---- Loading the library ------------------------------------------------------------------------

TEST(UiModuleTest, LoadingIntoAFreshRootFillsTheNineSlotsAndUnloadingGivesEverythingBack) {
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    UiMachine machine(model);
    // Memory counts are taken after the machine is built, so only what the load and unload do is
    // compared at the end.
    const auto before = winplat::testing::global_memory_counts();
    HMODULE library = LoadLibraryW(library_path(machine, model).c_str());
    ASSERT_NE(library, nullptr);
    // The dialog control library sees every slot filled when start-up initialises it, after the
    // palette was made.
    EXPECT_TRUE(debug_has("MXBCntrlInit 111111111"));
    EXPECT_TRUE(debug_has("wmdraw EnableModule 03000101"));
    EXPECT_TRUE(debug_has("dlgctl EnableModule 03000101"));
    EXPECT_LT(debug_position("CreateMXBPalette"), debug_position("MXBCntrlInit"));
    EXPECT_TRUE(is_loaded(u"wmdraw.dll"));
    EXPECT_TRUE(is_loaded(u"dlgctl.dll"));
    EXPECT_TRUE(is_loaded(u"uilang0.dll"));

    // Freeing the user-interface library, its only reference here, also unloads both companions
    // and the default language library.
    ASSERT_TRUE(FreeLibrary(library));
    EXPECT_FALSE(is_loaded(u"wmdraw.dll"));
    EXPECT_FALSE(is_loaded(u"dlgctl.dll"));
    EXPECT_FALSE(is_loaded(u"uilang0.dll"));
    // Their DisableModule is not called: the user interface frees its libraries without it.
    EXPECT_FALSE(debug_has("DisableModule"));
    const auto after = winplat::testing::global_memory_counts();
    EXPECT_EQ(after.live_blocks, before.live_blocks);
    EXPECT_EQ(after.live_bytes, before.live_bytes);
  }
}

TEST(UiModuleTest, ARefusingLanguageLibraryFailsTheLoadWithNothingLeftLoadedOrAllocated) {
  // install_user_interface installs uilang_refuse under all ten language names, so whichever
  // language start-up picks refuses. The failed load must leave neither the library, its
  // companions nor any allocation behind.
  UiMachine machine(Model::A, {}, "uilang_refuse");
  const auto before = winplat::testing::global_memory_counts();
  EXPECT_EQ(LoadLibraryW(library_path(machine, Model::A).c_str()), nullptr);
  for (const auto* name : {u"uidrv_a.dll", u"wmdraw.dll", u"dlgctl.dll", u"uilang0.dll"}) {
    EXPECT_FALSE(is_loaded(name)) << "still loaded";
  }
  const auto after = winplat::testing::global_memory_counts();
  EXPECT_EQ(after.live_blocks, before.live_blocks);
  EXPECT_EQ(after.live_bytes, before.live_bytes);
}

TEST(UiModuleTest, AMissingCompanionLibraryFailsTheLoad) {
  UiMachine machine(Model::A);
  // Only dlgctl.dll is removed, through its host path; wmdraw.dll is present and must not stay
  // loaded after the load fails.
  std::filesystem::remove(machine.host(machine.driver_directory() + u"dlgctl.dll"));
  EXPECT_EQ(LoadLibraryW(library_path(machine, Model::A).c_str()), nullptr);
  EXPECT_FALSE(is_loaded(u"wmdraw.dll"));
}

TEST(UiModuleTest, TheModuleTableAcceptsAnyHighWordAndHandsOutFourSlots) {
  UiMachine machine(Model::A);
  HMODULE library = LoadLibraryW(library_path(machine, Model::A).c_str());
  ASSERT_NE(library, nullptr);
  const auto enable = winplat::proc_cast<EnableModuleProc>(GetProcAddress(library, "EnableModule"));
  ASSERT_NE(enable, nullptr);
  struct Case {
    DWORD version;
    BOOL accepted;
  };
  // Per the cases, versions ending in 0101 pass whatever the high word (0x0300, 0xFFFF, 0x0000),
  // while 0x03000102 and 0x01010000 are refused.
  for (const Case c : {Case{0x03000101, TRUE}, Case{0xFFFF0101, TRUE}, Case{0x00000101, TRUE},
                       Case{0x03000102, FALSE}, Case{0x01010000, FALSE}}) {
    SCOPED_TRACE(c.version);
    // count starts at 77 and table points at count, so a refused call is seen to leave both
    // out-parameters untouched.
    DWORD count = 77;
    const FARPROC* table = reinterpret_cast<const FARPROC*>(&count);
    EXPECT_EQ(enable(c.version, &count, &table), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(count, 4u);
      EXPECT_EQ(reinterpret_cast<FARPROC>(table[0]), GetProcAddress(library, "DisplayDocumentPropSheets"));
      EXPECT_EQ(reinterpret_cast<FARPROC>(table[1]), GetProcAddress(library, "DisplayDevicePropSheets"));
      EXPECT_EQ(reinterpret_cast<FARPROC>(table[2]), GetProcAddress(library, "LoadLangRes"));
      EXPECT_EQ(reinterpret_cast<FARPROC>(table[3]), GetProcAddress(library, "FreeLangRes"));
    } else {
      EXPECT_EQ(count, 77u);
      EXPECT_EQ(table, reinterpret_cast<const FARPROC*>(&count));
    }
  }
  FreeLibrary(library);
}

// The pages and the dialogs other libraries may open are reachable by name; the sheet's own
// helpers and the dialogs only the pages open are not.
TEST(UiModuleTest, ExportsTheSheetBuildersAndTheDialogProceduresOthersOpen) {
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    UiMachine machine(model);
    HMODULE library = LoadLibraryW(library_path(machine, model).c_str());
    ASSERT_NE(library, nullptr);
    for (const char* name : {"DisplayDocumentPropSheets", "DisplayDevicePropSheets", "BasicDlgProc", "QualityDlgProc",
                             "OutputDlgProc", "DuplexDlgProc", "ScalingDlgProc", "NupDlgProc", "WaterDlgProc",
                             "OverlayDlgProc", "EtcDlgProc", "ImageDlgProc", "ColorDlgProc", "MonoDlgProc",
                             "OptionDlgProc", "UsercodeDlgProc", "FontsDlgProc", "OptPage64DlgProc", "OptPage65DlgProc",
                             "OptPage66DlgProc", "OptPage67DlgProc", "AboutDlgProc", "UsersizeDlgProc",
                             "ExOverlayDlgProc"}) {
      EXPECT_NE(GetProcAddress(library, name), nullptr) << name << " is not exported";
    }
    for (const char* name : {"FontDlgProc", "PaperSizeDlgProc", "WMSetDlgProc", "EtcExtDlgProc", "PaperOrientDlgProc",
                             "ColorMatchingDlgProc", "ColorExtDlgProc", "ServiceSwitchesDlgProc", "DocPageCallback",
                             "DevPageCallback", "DocumentSheetProcedure"}) {
      EXPECT_EQ(GetProcAddress(library, name), nullptr) << name << " is exported";
    }
    FreeLibrary(library);
  }
}

TEST(UiModuleTest, LanguageLibrariesByCode) {
  UiMachine machine(Model::A);
  struct Case {
    WORD code;
    const char16_t* library;  // null: none
  };
  // Per the table, 0x0000, 0xA000 and 0xD000 share uilang0.dll, and 0xE000, 0xE100 and 0xF000
  // share uilangf.dll. 0x0123, 0x1100 and 0xE200 get no library and a null answer.
  const Case cases[] = {
      {0x0000, u"uilang0.dll"}, {0xA000, u"uilang0.dll"}, {0xD000, u"uilang0.dll"}, {0x1000, u"uilang1.dll"},
      {0x5000, u"uilang5.dll"}, {0x8000, u"uilang8.dll"}, {0xE000, u"uilangf.dll"}, {0xE100, u"uilangf.dll"},
      {0xF000, u"uilangf.dll"}, {0x0123, nullptr},        {0x1100, nullptr},        {0xE200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HMODULE library = LoadLangRes(c.code, nullptr);
    if (c.library == nullptr) {
      EXPECT_EQ(library, nullptr);
      continue;
    }
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(is_loaded(c.library));
    // FreeLangRes drops the reference LoadLangRes took, so each case starts with the library
    // unloaded again.
    EXPECT_TRUE(FreeLangRes(nullptr, library));
    EXPECT_FALSE(is_loaded(c.library));
  }
  // Codes without a library of their own have none as the descriptor's default language.
  EXPECT_EQ(default_language_library_index(0x9000), -1);
  EXPECT_EQ(language_library_index(0x9000), 0);
}

// A sheet whose language is that of the library the module holds already (a German module on a
// German printer) loads it once more; opening and closing sheets leaves its count as it was.
TEST(UiModuleTest, ASheetGivesBackTheLanguageLibraryItLoadedEvenWhenItIsTheModules) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  ASSERT_TRUE(ui_test::use_german(module.get(), machine.root, machine.printer));
  auto printer = ui_test::open_printer(machine.printer);
  // Before any sheet opens, the module's own load is the only reference on uilang1.dll.
  const unsigned before = references_of(u"uilang1.dll");
  ASSERT_EQ(before, 1u);
  // Both ways a sheet ends are tried: CloseSheetContext with the valid flag cleared, and
  // FreeSheetContext. Each must give back the extra reference.
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "freed");
    SheetContext* context = CreateSheetContext(module.get(), printer.get(), machine.printer.c_str(), nullptr, 0);
    ASSERT_NE(context, nullptr);
    // 0x1000 is German, the code LoadLangRes maps to uilang1.dll, so the context holds the same
    // handle as the module.
    EXPECT_EQ(context->scLangCode, 0x1000u);
    EXPECT_EQ(context->scLangLib, module->language_library);
    if (close) {
      context->scFlags &= ~kSheetValid;
      CloseSheetContext(context);
    } else {
      FreeSheetContext(context);
    }
    EXPECT_EQ(references_of(u"uilang1.dll"), before);
  }
}

// The spooler runs the user interface for DocumentPropertiesW; the library's own successful calls
// (its start-up among them) leave the application's last error as it was.
TEST(UiModuleTest, DocumentPropertiesLeavesTheCallersLastErrorAsItWas) {
  ui_test::SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  std::vector<BYTE> out(ui_test::kDevmodeBytes);
  // A sentinel last error is set before the call, so any overwrite by the library's successful
  // calls shows.
  SetLastError(0xDEADBEEF);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(GetLastError(), 0xDEADBEEFu);
}

// Plain ids and language texts share ids only in the English library (code 0): there the default
// faces keep theirs, and the printer fonts' names give theirs to the summary's texts.
TEST(UiModuleTest, TheEnglishLibraryKeepsTheFacesAndGivesTheSummaryItsTexts) {
  UiMachine machine(Model::A);
  struct Case {
    WORD code;
    UINT id;
    const char16_t* text;
  };
  // In English (code 0), id 1600 is Off and 1590 a Poster text. In German (0x1000), plain id 1600
  // holds Pictographs, its language text moves to 0x1000 | 1600, and 1590 reads No substitution.
  const Case cases[] = {
      {0x0000, 1579, u"Pictographs"},      {0x0000, 1600, u"Off"},        {0x0000, 1590, u"Poster 8 sheets"},
      {0x0000, 1592, u"Sans Serif Narrow"}, {0x1000, 1579, u"Pictographs"}, {0x1000, 1600, u"Pictographs"},
      {0x1000, 0x1000 | 1600, u"Off"},      {0x1000, 1590, u"No substitution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.id));
    HMODULE library = LoadLangRes(c.code, nullptr);
    ASSERT_NE(library, nullptr);
    // The buffer starts zeroed, so an id with no string compares as empty rather than as stale
    // text.
    WCHAR text[64] = {};
    LoadStringW(reinterpret_cast<HINSTANCE>(library), c.id, text, 64);
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_TRUE(FreeLangRes(nullptr, library));
  }
}

// ---- The descriptor's language and unit word ------------------------------------------------------

TEST(UiModuleTest, LanguageAndUnitWordFromTheModelSectionAndTheLocale) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::u16string, std::u16string>> keys;
    bool letter_country;
    WORD expected;
  };
  // Per the rows, the language sits in the high nibble (German 0x1000, Danish 0x8000, unknown tags
  // 0) and the units in the low byte. The empty section gives 0x00C3 in a Letter country; Paper=A4
  // there gives 0x00C1. Inches everywhere in an A4 country give 0x00C1, and millimetres in a
  // Letter country give 0x0002.
  const Case cases[] = {
      {"empty section: English, the locale's inch units for all three", {}, true, 0x00C3},
      {"empty section in an A4 country", {}, false, 0x0000},
      {"German", {{u"Language", u"LAN_DE"}}, false, 0x1000},
      {"Danish", {{u"Language", u"LAN_DAN"}}, false, 0x8000},
      {"Japanese tag falls back to English", {{u"Language", u"LAN_JPN"}}, false, 0x0000},
      {"A4 in a Letter country clears bit 1", {{u"Paper", u"A4"}}, true, 0x00C1},
      {"every unit in inches", {{u"Unit", u"inch"}, {u"DuplexUnit", u"inch"}, {u"UserSzUnit", u"inch"}}, false, 0x00C1},
      {"mm units in an inch country", {{u"Unit", u"mm"}, {u"DuplexUnit", u"mm"}, {u"UserSzUnit", u"mm"}}, true, 0x0002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiMachine machine(Model::A);
    // The user locale is chosen by letter_country before the descriptor is made, so the unit bits
    // can follow it.
    winplat::testing::set_user_locale(c.letter_country ? 0x0409 : 0x0407);
    for (const auto& [key, value] : c.keys) {
      // The keys go under model A's driver name, the name UiMachine gives its printer's driver; a
      // fresh machine per case keeps earlier keys out.
      WritePrivateProfileStringW(u"OKAVA Quelm Color C710D", key.c_str(), value.c_str(), u"C:\\_qumoc\\qumolang.ini");
    }
    // As in make_module, the initialiser is set before CreateModelDescriptor; the record is freed
    // directly since no module owns it.
    SetDescriptorInitialiser(ui_test::initialiser_of(Model::A));
    MODEL_DESCRIPTOR* descriptor = CreateModelDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->mdLangUnit, c.expected);
    FreeRecord(descriptor);
  }
}

TEST(UiModuleTest, TheDefaultLanguageLibraryFollowsTheDescriptor) {
  UiMachine machine(Model::A);
  // Language LAN_NL makes start-up load uilang4.dll in place of the English uilang0.dll.
  WritePrivateProfileStringW(u"OKAVA Quelm Color C710D", u"Language", u"LAN_NL", u"C:\\_qumoc\\qumolang.ini");
  HMODULE library = LoadLibraryW(library_path(machine, Model::A).c_str());
  ASSERT_NE(library, nullptr);
  EXPECT_TRUE(is_loaded(u"uilang4.dll"));
  EXPECT_FALSE(is_loaded(u"uilang0.dll"));
  FreeLibrary(library);
}

// ---- Setup programs at start-up -------------------------------------------------------------------

void install_program(UiMachine& machine, const std::u16string& name, int exit_code) {
  // A shell script is written under the program's name and given owner permissions so the machine
  // can run it; it exits with the code passed in.
  const auto path = machine.host(machine.driver_directory() + name);
  std::ofstream(path) << "#!/bin/sh\nexit " << exit_code << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

void set_versions(const std::u16string& setup, const std::u16string& installed, const std::u16string& system_list,
                  const std::u16string& driver_list) {
  // The folder is the driver directory as the platform names it. The setup ini gets the new
  // version and both program lists; qvsu717e.ini gets the installed version.
  const std::u16string dir = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\";
  WritePrivateProfileStringW(u"Display Version", u"DisplayVersion32", setup.c_str(), (dir + u"qvsg717f.ini").c_str());
  WritePrivateProfileStringW(u"Display Version", u"DisplayVersion32", installed.c_str(),
                             (dir + u"qvsu717e.ini").c_str());
  WritePrivateProfileStringW(u"Expand File", u"SystemDir", system_list.c_str(), (dir + u"qvsg717f.ini").c_str());
  WritePrivateProfileStringW(u"Expand File", u"DriverDir", driver_list.c_str(), (dir + u"qvsg717f.ini").c_str());
}

TEST(UiModuleTest, ANewerSetupVersionRunsTheListedProgramsInTurnEachInItsFolder) {
  UiMachine machine(Model::A);
  install_program(machine, u"second.exe", 0);
  install_program(machine, u"third.exe", 3);
  install_program(machine, u"escape.exe", 0);
  // A missing program is skipped; a path out of the driver folder is never started.
  set_versions(u"2.00", u"1.00", u"missing.exe,second.exe,..\\3\\escape.exe", u"third.exe");
  HMODULE library = LoadLibraryW(library_path(machine, Model::A).c_str());
  ASSERT_NE(library, nullptr);
  FreeLibrary(library);
  const auto runs = winplat::testing::process_journal_in_root(machine.root.host_path());
  // Exactly four entries, a start and an end for each of second.exe and third.exe, show that the
  // missing program and the one outside the folder never started.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].event, "start");
  EXPECT_EQ(runs[0].program, "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\second.exe");
  // A start's detail is its working folder: SystemDir programs run in system32 and DriverDir
  // programs in the driver folder. An end's detail is the exit code, 3 for third.exe.
  EXPECT_EQ(runs[0].detail, "C:\\WINDOWS\\system32");
  EXPECT_EQ(runs[1].event, "end");
  EXPECT_EQ(runs[2].program, "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\third.exe");
  EXPECT_EQ(runs[2].detail, "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3");
  EXPECT_EQ(runs[3].event, "end");
  EXPECT_EQ(runs[3].detail, "3");
}

TEST(UiModuleTest, VersionsCompareAsTextAndAnEmptyOneRunsNothing) {
  struct Case {
    std::u16string setup;
    std::u16string installed;
  };
  // Compared as text, "1.10" ranks below "1.9" because '1' sorts before '9', so that setup is not
  // newer. Equal versions, an empty setup version and an empty installed version all run nothing
  // as well.
  for (const Case& c : {Case{u"1.10", u"1.9"}, Case{u"1.00", u"1.00"}, Case{u"", u"1.00"}, Case{u"2.00", u""}}) {
    UiMachine machine(Model::A);
    install_program(machine, u"second.exe", 0);
    set_versions(c.setup, c.installed, u"second.exe", u"");
    HMODULE library = LoadLibraryW(library_path(machine, Model::A).c_str());
    ASSERT_NE(library, nullptr);
    FreeLibrary(library);
    EXPECT_TRUE(winplat::testing::process_journal_in_root(machine.root.host_path()).empty());
  }
}

}  // namespace
