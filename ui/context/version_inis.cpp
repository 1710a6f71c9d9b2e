// The setup, version and core-version ini files (see version_inis.h).
#include "ui/context/version_inis.h"

#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include "rules/wide_string.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/registry.h>

namespace {

// String id that ReadDisplayPrinterName loads from the language library; the loaded text is the
// start of a registry key path, and the device name is appended to it.
constexpr UINT kPrintersKeyString = 3652;
// Message id that CheckModuleVersions shows through ShowUIMessage when a module's version differs.
constexpr WORD kModuleMismatchMessage = 3073;

}  // namespace

// fileIndex must index the descriptor's mdFileNames. The name is appended directly after the
// system directory, and the result is false when the module or descriptor is null or the directory
// lookup fails.
bool driver_file_path(const DRVMODULE* module, std::size_t fileIndex, WCHAR (&path)[MAX_PATH]) {
  // Cleared first, so every failing path leaves an empty path behind.
  path[0] = 0;
  if (module == nullptr || module->descriptor == nullptr || GetSystemDirectoryW(path, MAX_PATH) == 0) return false;
  append_text(path, MAX_PATH, module->descriptor->mdFileNames[fileIndex]);
  return true;
}

// out gets the DisplayVersion32 value of the setup ini's Display Version section, or an empty
// string when the entry is missing.
WCHAR* ReadDisplayVersion(SheetContext* context, WCHAR* out) {
  WCHAR ini[MAX_PATH];
  driver_file_path(context->scModule, kFileSetupIni, ini);
  GetPrivateProfileStringW(u"Display Version", u"DisplayVersion32", u"", out, MAX_PATH, ini);
  return out;
}

// The result reads "Function Level " followed by SpecVersion; for example, SpecVersion 2 gives
// "Function Level 2". A missing entry leaves the text ending at the space.
WCHAR* ReadFunctionLevel(SheetContext* context, WCHAR* out) {
  WCHAR ini[MAX_PATH];
  driver_file_path(context->scModule, kFileSetupIni, ini);
  WCHAR level[MAX_PATH];
  GetPrivateProfileStringW(u"Driver Version", u"SpecVersion", u"", level, MAX_PATH, ini);
  copy_text(out, MAX_PATH, u"Function Level ");
  append_text(out, MAX_PATH, level);
  return out;
}

// The device name, cut to 64 characters, is both the fallback and the value returned on every
// early exit. It is replaced only by a non-empty Display Printer entry for the printer's driver
// name.
WCHAR* ReadDisplayPrinterName(SheetContext* context, WCHAR* out) {
  const WCHAR* device = context->scDevMode->dmDeviceName;
  copy_text(out, 64, device);
  WCHAR key_path[MAX_PATH];
  LoadLanguageText(context->scLangLib, kPrintersKeyString, key_path, MAX_PATH);
  append_text(key_path, MAX_PATH, device);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  WCHAR driver[33] = {0};
  DWORD type = 0;
  // Room for 32 characters only, so the 33rd element of driver stays free for the terminator
  // written below.
  DWORD bytes = 32 * sizeof(WCHAR);
  // Only a REG_SZ value counts; any other type, or a failed query, keeps the device name.
  const bool read = RegQueryValueExW(key, u"Printer Driver", nullptr, &type, reinterpret_cast<LPBYTE>(driver),
                                     &bytes) == ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  if (!read) return out;
  // The registry data need not end in a terminator, so one is written after the bytes actually
  // returned. For example, 20 bytes put it at index 10, and a full 64 bytes put it at index 32.
  driver[bytes / sizeof(WCHAR) < 32 ? bytes / sizeof(WCHAR) : 32] = 0;
  WCHAR ini[MAX_PATH];
  driver_file_path(context->scModule, kFileSetupIni, ini);
  WCHAR name[64];
  // The "NoEntry" default lets the next line tell a missing entry apart from a real name.
  GetPrivateProfileStringW(u"Display Printer", driver, u"NoEntry", name, 64, ini);
  if (name[0] != 0 && WStrCmp(name, u"NoEntry") != 0) copy_text(out, 64, name);
  return out;
}

// Each name in CoreList is looked up in the setup ini's Module Version section and the core ini's
// Core Version section. The first pair that differs shows one message and ends the loop. A name
// missing from both files reads "NoEntry" twice, so it counts as matching.
void CheckModuleVersions(HWND owner, SheetContext* context) {
  WCHAR setup_ini[MAX_PATH];
  WCHAR core_ini[MAX_PATH];
  driver_file_path(context->scModule, kFileSetupIni, setup_ini);
  driver_file_path(context->scModule, kFileCoreVersionIni, core_ini);
  struct Buffers {
    WCHAR list[MAX_PATH];
    WCHAR item[MAX_PATH];
    WCHAR installed[MAX_PATH];
    WCHAR core[MAX_PATH];
  };
  // If this allocation fails, the check is skipped without any message. Once it succeeds, the
  // loop's break still reaches FreeRecord.
  auto* buffers = static_cast<Buffers*>(AllocRecord(sizeof(Buffers)));
  if (buffers == nullptr) return;
  GetPrivateProfileStringW(u"Module List", u"CoreList", u"NoEntry", buffers->list, MAX_PATH, setup_ini);
  const INT count = CountListItems(buffers->list);
  for (INT i = 0; i < count; ++i) {
    GetListItem(buffers->list, i, buffers->item, MAX_PATH);
    GetPrivateProfileStringW(u"Module Version", buffers->item, u"NoEntry", buffers->installed, MAX_PATH, setup_ini);
    GetPrivateProfileStringW(u"Core Version", buffers->item, u"NoEntry", buffers->core, MAX_PATH, core_ini);
    if (WStrCmp(buffers->installed, buffers->core) != 0) {
      ShowUIMessage(context, owner, kModuleMismatchMessage, MB_OK);
      break;
    }
  }
  FreeRecord(buffers);
}

// Fills the devmode's stamp date (40 characters) and user name (32 characters) from key "0" of
// language-specific sections in the version ini. For a tag T, the sections are "Status Date T" and
// "Status UserName T". A missing entry stores the text "Not Found".
void ReadStampDefaults(SheetContext* context) {
  WCHAR ini[MAX_PATH];
  driver_file_path(context->scModule, kFileVersionIni, ini);
  WCHAR tag[8];
  GetLangTag(tag, static_cast<WORD>(context->scLangCode));
  WCHAR section[64];
  copy_text(section, 64, u"Status Date ");
  append_text(section, 64, tag);
  GetPrivateProfileStringW(section, u"0", u"Not Found", context->scDevMode->dmpStampDateText, 40, ini);
  copy_text(section, 64, u"Status UserName ");
  append_text(section, 64, tag);
  GetPrivateProfileStringW(section, u"0", u"Not Found", context->scDevMode->dmpStampUserText, 32, ini);
}
