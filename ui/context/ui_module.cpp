// Start-up and module binding of the user-interface library: the module record with the model
// descriptor, the watermark renderer, the dialog control library and the default language
// library; the language-library choice by code; the setup programs run at start-up when a newer
// driver has been copied in; and the shutdown on the last detach.
#include "ui/context/ui_module.h"

#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"

#include "rules/wide_string.h"

#include <winplat/gdi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/process.h>

#include <cstddef>
#include <utility>

namespace {

// Builds and tears down the process's module record. InitUIModule creates a DRVMODULE whose
// descriptor comes from the model's initialiser and whose watermark and dialog libraries are
// loaded from the system directory and bound through EnableModule, then binds the language library
// chosen by the descriptor's language byte. After binding, it calls the dialog library's palette
// and control set-up and, when the setup ini reports a newer display version than the installed
// one, runs the driver's listed programs and waits for each. Records live in locked global blocks
// that carry their own handle, so FreeRecord needs only the record pointer. TermUIModule frees
// what start-up added, then DestroyDrvModule frees the rest.
DescriptorInitialiser descriptor_initialiser = nullptr;

// Blocks carry their global handle in front of the record, aligned for any member.
constexpr SIZE_T kRecordHeader = alignof(std::max_align_t) > sizeof(HGLOBAL) ? alignof(std::max_align_t)
                                                                             : sizeof(HGLOBAL);

using EnableModuleProc = BOOL(WINAPI*)(DWORD, DWORD*, const FARPROC**);

// The system directory followed by a name; false when the whole does not fit.
bool system_path(const WCHAR* name, WCHAR (&path)[MAX_PATH]) {
  // Only a failed directory query gives false; the name is appended straight after the directory,
  // which is why every table entry starts with a backslash.
  if (GetSystemDirectoryW(path, MAX_PATH) == 0) return false;
  append_text(path, MAX_PATH, name);
  return true;
}

// The dialog control library's entries that start-up calls, in that library's own types.
using CreatePaletteProc = HPALETTE(WINAPI*)();
using InitControlsProc = int(WINAPI*)(void* moduleRecord);

// Binds a loaded library: EnableModule with the user interface's version word. The libraries
// declare the table parameter each in their own words (a table of entries, or of pointers), all
// one pointer to a pointer table in the calling convention, so the call is exempt from the
// sanitizer's check of identical function types.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
bool enable_library(HMODULE library, const FARPROC** table) {
  // EnableModule is looked up by name; a library without it is refused, and each caller then
  // treats the load as failed and frees the library.
  const auto enable = winplat::proc_cast<EnableModuleProc>(GetProcAddress(library, "EnableModule"));
  if (enable == nullptr) return false;
  DWORD count = 0;
  // The entry fills table with the library's own entry table, which the caller keeps; count is
  // received but not used afterwards.
  return enable(kUiBindVersion, &count, table) != FALSE;
}

}  // namespace

// Example: "setup.exe" passes, while "", ".", "..", "..\x.exe", "sub/x.exe" and "C:x.exe" fail, so
// a name appended to the driver folder stays a file of that folder.
bool IsPlainDriverFileName(const WCHAR* item) {
  if (item == nullptr || item[0] == 0) return false;
  if (WStrCmp(item, u".") == 0 || WStrCmp(item, u"..") == 0) return false;
  for (const WCHAR* p = item; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
  }
  return true;
}

void RunExpandFilePrograms(const WCHAR* setup_ini, const WCHAR* driver_directory, const WCHAR* system_directory) {
  // SystemDir is handled before DriverDir; the pair only sets the current directory the programs
  // start in, while the program file is always taken from driver_directory.
  for (const auto& [key, folder] : {std::pair{u"SystemDir", system_directory}, std::pair{u"DriverDir", driver_directory}}) {
    WCHAR list[MAX_PATH];
    // A missing key or ini gives an empty list, so count is 0 and nothing runs for that key.
    GetPrivateProfileStringW(u"Expand File", key, u"", list, MAX_PATH, setup_ini);
    const INT count = CountListItems(list);
    for (INT i = 0; i < count; ++i) {
      WCHAR item[MAX_PATH];
      GetListItem(list, i, item, MAX_PATH);
      if (!IsPlainDriverFileName(item)) continue;
      WCHAR program[MAX_PATH];
      copy_text(program, MAX_PATH, driver_directory);
      append_text(program, MAX_PATH, item);
      // CreateProcessW may write into its command line, so a writable empty buffer is passed
      // instead of a literal; the program travels only in the first argument.
      WCHAR command_line[1] = {0};
      STARTUPINFOW startup{};
      startup.cb = 68;
      startup.dwFlags = STARTF_USESHOWWINDOW;
      startup.wShowWindow = SW_SHOWNORMAL;
      PROCESS_INFORMATION process{};
      // A program that cannot be started is skipped, and the remaining items of both lists still
      // run.
      if (!CreateProcessW(program, command_line, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process)) {
        continue;
      }
      // The driver's own programs, named as plain files of its folder: waited for without a limit.
      WaitForSingleObject(process.hProcess, INFINITE);
      // Both handles CreateProcessW returned are closed only after the program has ended.
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
}

// ---- Records ------------------------------------------------------------------------------------

void* AllocRecord(SIZE_T bytes) {
  // GHND makes the block movable and zero-filled; the extra kRecordHeader bytes hold the handle,
  // so FreeRecord can find it from the record pointer alone.
  HGLOBAL handle = GlobalAlloc(GHND, bytes + kRecordHeader);
  if (handle == nullptr) return nullptr;
  auto* block = static_cast<BYTE*>(GlobalLock(handle));
  if (block == nullptr) {
    GlobalFree(handle);
    return nullptr;
  }
  *reinterpret_cast<HGLOBAL*>(block) = handle;
  return block + kRecordHeader;
}

void FreeRecord(void* record) {
  if (record == nullptr) return;
  // Steps back over the header written by AllocRecord, so record must be a pointer AllocRecord
  // returned.
  HGLOBAL handle = *reinterpret_cast<HGLOBAL*>(static_cast<BYTE*>(record) - kRecordHeader);
  GlobalUnlock(handle);
  GlobalFree(handle);
}

// A function-local static: zero-initialised on first use and shared by every caller in the
// process.
UiProcessState& ui_process() {
  static UiProcessState state{};
  return state;
}

// ---- Tables -------------------------------------------------------------------------------------

const WCHAR* const kModulePaths[kModulePathCount] = {
    u"\\spool\\drivers\\w32x86\\3\\qvsc717f.dat",
    u"\\spool\\drivers\\w32x86\\3\\wmdraw.dll",
    u"\\spool\\drivers\\w32x86\\3\\dlgctl.dll",
};

// Indexed by language_library_index and default_language_library_index; an index of -1 from either
// never reaches this table.
const WCHAR* const kLanguageLibraries[kLanguageLibraryCount] = {
    u"\\spool\\drivers\\w32x86\\3\\uilang0.dll", u"\\spool\\drivers\\w32x86\\3\\uilang1.dll",
    u"\\spool\\drivers\\w32x86\\3\\uilang2.dll", u"\\spool\\drivers\\w32x86\\3\\uilang3.dll",
    u"\\spool\\drivers\\w32x86\\3\\uilang4.dll", u"\\spool\\drivers\\w32x86\\3\\uilang5.dll",
    u"\\spool\\drivers\\w32x86\\3\\uilang6.dll", u"\\spool\\drivers\\w32x86\\3\\uilang7.dll",
    u"\\spool\\drivers\\w32x86\\3\\uilang8.dll", u"\\spool\\drivers\\w32x86\\3\\uilangf.dll",
};

void SetDescriptorInitialiser(DescriptorInitialiser initialiser) { descriptor_initialiser = initialiser; }

// Examples: 0x3000 gives 3, 0xE100 gives 9, 0xB000 gives 0, and 0x3100 or 0x8100 give -1 because
// the low twelve bits must be zero.
int language_library_index(WORD code) {
  switch (code) {
    case 0x0000:
    case 0x9000:
    case 0xA000:
    case 0xB000:
    case 0xC000:
    case 0xD000: return 0;
    case 0xE000:
    case 0xE100:
    case 0xF000: return 9;
    default: break;
  }
  if ((code & 0x0FFF) == 0 && code >= 0x1000 && code <= 0x8000) return code >> 12;
  return -1;
}

// Narrower than language_library_index: only 0x0000 to 0x8000 in steps of 0x1000, plus 0xF000, are
// accepted, so 0x9000 to 0xE000 give -1 and LoadDefaultLangModule fails for them.
int default_language_library_index(WORD code) {
  if (code == 0xF000) return 9;
  if ((code & 0x0FFF) == 0 && code <= 0x8000) return code >> 12;
  return -1;
}

// ---- The model descriptor -------------------------------------------------------------------------

void SetDescriptorLangUnit(MODEL_DESCRIPTOR* descriptor) {
  DWORD locale_language = 0;
  DWORD def_type = 0;
  GetLocaleDefaults(&locale_language, &def_type, nullptr);
  WCHAR system[MAX_PATH];
  WCHAR ini[MAX_PATH] = {0};
  // Cutting the directory after two characters keeps its drive, e.g. "C:\Windows\system32" becomes
  // "C:", then "\_qumoc" and the model's language-ini name follow; if the query fails, ini stays
  // empty.
  if (GetSystemDirectoryW(system, MAX_PATH) >= 2) {
    system[2] = 0;
    copy_text(ini, MAX_PATH, system);
    append_text(ini, MAX_PATH, u"\\_qumoc");
    append_text(ini, MAX_PATH, descriptor->mdFileNames[kFileLanguageIni]);
  }
  WCHAR tag[33];
  GetPrivateProfileStringW(descriptor->mdModelName, u"Language", u"", tag, 33, ini);
  // Without bit 0 of mdFlags the language byte is 0xF0 whatever the ini says; with it, the high
  // byte of the tag's code is used.
  WORD high = 0xF0;
  if ((descriptor->mdFlags & 1) != 0) high = static_cast<WORD>(language_code_of_tag(tag, 0) >> 8);
  const DWORD units = apply_unit_values(ini, descriptor->mdModelName, 0, def_type);
  // Example: high 0xF0 and units 0x0102 give 0xF002; only the low byte of the unit value is kept,
  // and LoadDefaultLangModule masks 0xFF00 to 0xF000, library index 9.
  descriptor->mdLangUnit = static_cast<WORD>((high << 8) | (units & 0xFF));
}

MODEL_DESCRIPTOR* CreateModelDescriptor() {
  // Until SetDescriptorInitialiser has run there is no descriptor, so CreateDrvModule and
  // InitUIModule fail.
  if (descriptor_initialiser == nullptr) return nullptr;
  auto* descriptor = static_cast<MODEL_DESCRIPTOR*>(AllocRecord(sizeof(MODEL_DESCRIPTOR)));
  if (descriptor == nullptr) return nullptr;
  // The initialiser fills the zeroed block first, because SetDescriptorLangUnit reads mdFlags,
  // mdModelName and the language-ini name from it.
  descriptor_initialiser(descriptor);
  SetDescriptorLangUnit(descriptor);
  return descriptor;
}

bool ModelHasPage(const MODEL_DESCRIPTOR* descriptor, WORD kind) {
  if (descriptor == nullptr) return false;
  // Each list is scanned for at most 28 entries, whatever its count says.
  for (WORD i = 0; i < descriptor->mdDocPageCount && i < 28; ++i) {
    if (descriptor->mdDocPages[i] == kind) return true;
  }
  for (WORD i = 0; i < descriptor->mdBasicPageCount && i < 28; ++i) {
    if (descriptor->mdBasicPages[i] == kind) return true;
  }
  return false;
}

bool ModelShowsEtcItem(const MODEL_DESCRIPTOR* descriptor, int bit) {
  // A set bit in the first feature word hides the item; bit must lie in 0 to 31 for the shift.
  if (descriptor == nullptr || (descriptor->mdFeatureWords[0] & (1u << bit)) != 0) return false;
  constexpr WORD kLetterRegion = 0x1;
  // Bit 30 is also hidden when bit 0 of mdFlags is set.
  return bit != 30 || (descriptor->mdFlags & kLetterRegion) == 0;
}

// ---- The module record ------------------------------------------------------------------------

int LoadModuleLibrary(DRVMODULE* module, const WCHAR* name, int kind) {
  if (module == nullptr) return -1;
  // Kind 0 ignores name and builds the descriptor instead; kinds 1 and 2 bind the watermark and
  // dialog libraries, and any other kind fails.
  if (kind == 0) {
    module->descriptor = CreateModelDescriptor();
    return module->descriptor != nullptr ? 0 : -1;
  }
  if (kind != 1 && kind != 2) return -1;
  WCHAR path[MAX_PATH];
  if (!system_path(name, path)) return -1;
  HMODULE library = LoadLibraryW(path);
  if (library == nullptr) return -1;
  const FARPROC* table = nullptr;
  // A library that cannot be bound is released at once, so the record is given a library and table
  // only after binding succeeds.
  if (!enable_library(library, &table)) {
    FreeLibrary(library);
    return -1;
  }
  if (kind == 1) {
    module->watermark_library = library;
    module->watermark_table = table;
  } else {
    module->dialog_library = library;
    module->dialog_table = table;
  }
  return 0;
}

DRVMODULE* CreateDrvModule(const WCHAR* const* paths, int count) {
  // Each path's index is its kind, so paths must follow kModulePaths' order; a null or empty entry
  // leaves that part unloaded.
  if (paths == nullptr || count != kModulePathCount) return nullptr;
  auto* module = static_cast<DRVMODULE*>(AllocRecord(sizeof(DRVMODULE)));
  if (module == nullptr) return nullptr;
  for (int index = 0; index < count; ++index) {
    if (paths[index] == nullptr || paths[index][0] == 0) continue;
    if (LoadModuleLibrary(module, paths[index], index) != 0) {
      // What loaded before the failure is given back, so a failed start leaves nothing behind.
      DestroyDrvModule(module);
      return nullptr;
    }
  }
  return module;
}

DRVMODULE* LoadDefaultLangModule(DRVMODULE* module, const WCHAR* const* libraries, int count) {
  if (module == nullptr || module->descriptor == nullptr || libraries == nullptr || count != kLanguageLibraryCount) {
    return nullptr;
  }
  // Only the language byte selects the library; the low byte carries the units.
  const WORD code = static_cast<WORD>(module->descriptor->mdLangUnit & 0xFF00);
  const int index = default_language_library_index(code);
  if (index < 0) return nullptr;
  WCHAR path[MAX_PATH];
  if (!system_path(libraries[index], path)) return nullptr;
  HMODULE library = LoadLibraryW(path);
  if (library == nullptr) return nullptr;
  module->language_library = library;
  // The table is written straight into the record, so on failure both fields are cleared again and
  // the record never refers to a freed library.
  if (!enable_library(library, &module->language_table)) {
    FreeLibrary(library);
    module->language_library = nullptr;
    module->language_table = nullptr;
    return nullptr;
  }
  return module;
}

void DestroyDrvModule(DRVMODULE* module) {
  if (module == nullptr) return;
  // The language library, palette and work buffer are not released here; TermUIModule frees them
  // before calling this.
  FreeRecord(module->descriptor);
  if (module->watermark_library != nullptr) FreeLibrary(module->watermark_library);
  if (module->dialog_library != nullptr) FreeLibrary(module->dialog_library);
  FreeRecord(module);
}

void ExpandDriverFiles(DRVMODULE* module) {
  if (module == nullptr || module->descriptor == nullptr) return;
  struct Paths {
    WCHAR driver_directory[MAX_PATH];
    WCHAR setup_ini[MAX_PATH];
    WCHAR version_ini[MAX_PATH];
  };
  // The three paths share one record; the static_assert keeps the allocation at least as large as
  // they are.
  auto* paths = static_cast<Paths*>(AllocRecord(3120));
  static_assert(sizeof(Paths) <= 3120);
  if (paths == nullptr) return;
  WCHAR system[MAX_PATH];
  if (GetSystemDirectoryW(system, MAX_PATH) != 0) {
    copy_text(paths->driver_directory, MAX_PATH, system);
    // Ends with a backslash, so RunExpandFilePrograms can append a plain file name directly.
    append_text(paths->driver_directory, MAX_PATH, u"\\spool\\drivers\\w32x86\\3\\");
    copy_text(paths->setup_ini, MAX_PATH, system);
    append_text(paths->setup_ini, MAX_PATH, module->descriptor->mdFileNames[kFileSetupIni]);
    copy_text(paths->version_ini, MAX_PATH, system);
    append_text(paths->version_ini, MAX_PATH, module->descriptor->mdFileNames[kFileVersionIni]);

    // Versions compare as text: "1.10" does not sort after "1.9".
    WCHAR setup_version[33];
    WCHAR installed_version[33];
    GetPrivateProfileStringW(u"Display Version", u"DisplayVersion32", u"", setup_version, 33, paths->setup_ini);
    GetPrivateProfileStringW(u"Display Version", u"DisplayVersion32", u"", installed_version, 33,
                             paths->version_ini);
    // Programs run only when both versions are present and the setup's sorts after the installed
    // one; an empty version on either side runs nothing.
    if (setup_version[0] != 0 && installed_version[0] != 0 && WStrCmp(setup_version, installed_version) > 0) {
      RunExpandFilePrograms(paths->setup_ini, paths->driver_directory, system);
    }
  }
  // Freed on every path past the allocation, including a failed directory query.
  FreeRecord(paths);
}

BOOL InitUIModule() {
  UiProcessState& process = ui_process();
  DRVMODULE* module = CreateDrvModule(kModulePaths, kModulePathCount);
  if (module == nullptr) return FALSE;
  // A missing or unbindable default language library undoes the whole start, and the process keeps
  // no module.
  if (LoadDefaultLangModule(module, kLanguageLibraries, kLanguageLibraryCount) == nullptr) {
    DestroyDrvModule(module);
    return FALSE;
  }
  process.module = module;
  module->work_buffer = AllocRecord(kPresetBlockSize);
  if (module->dialog_table != nullptr) {
    // The palette is created before the control set-up, which receives the module record already
    // holding it; an entry missing from the table is skipped.
    const auto create_palette = winplat::proc_cast<CreatePaletteProc>(module->dialog_table[kSlotCreateMXBPalette]);
    if (create_palette != nullptr) module->palette = reinterpret_cast<HANDLE>(create_palette());
  }
  if (module->dialog_table != nullptr) {
    const auto init_controls = winplat::proc_cast<InitControlsProc>(module->dialog_table[kSlotMXBCntrlInit]);
    if (init_controls != nullptr) init_controls(module);
  }
  // Runs last and cannot change the result: start-up succeeds even when no program ran.
  ExpandDriverFiles(module);
  return TRUE;
}

void TermUIModule(DRVMODULE* module) {
  UiProcessState& process = ui_process();
  // Releases only what start-up added on top of CreateDrvModule; the process pointer is cleared
  // afterwards only when it names this module.
  if (module != nullptr) {
    if (module->palette != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(module->palette));
    FreeRecord(module->work_buffer);
    if (module->language_library != nullptr) FreeLibrary(module->language_library);
  }
  DestroyDrvModule(module);
  if (process.module == module) process.module = nullptr;
}

// ---- Language libraries -------------------------------------------------------------------------

extern "C" HMODULE WINAPI LoadLangRes(WORD languageCode, LPVOID /*ignored*/) {
  // Unlike start-up, the library is only checked for an EnableModule entry, never bound; the
  // caller releases it with FreeLangRes.
  const int index = language_library_index(languageCode);
  if (index < 0) return nullptr;
  WCHAR path[MAX_PATH];
  if (!system_path(kLanguageLibraries[index], path)) return nullptr;
  HMODULE library = LoadLibraryW(path);
  if (library == nullptr) return nullptr;
  if (GetProcAddress(library, "EnableModule") == nullptr) {
    FreeLibrary(library);
    return nullptr;
  }
  return library;
}

extern "C" BOOL WINAPI FreeLangRes(LPVOID /*ignored*/, HMODULE library) { return FreeLibrary(library); }
