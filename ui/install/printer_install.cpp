// The printer events and the driver upgrade: installing a printer (the initialise event),
// connecting to a shared one (the add-connection event) and replacing the driver. Nothing is shown
// and no failure stops an event: a step that cannot do its work is passed over.
#include "ui/install/printer_install.h"

#include "ui/context/device_settings.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/files/settings_files.h"
#include "ui/files/watermark_list.h"

#include "rules/wide_string.h"

#include <winplat/driver_ui.h>
#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/process.h>
#include <winplat/registry.h>
#include <winplat/security.h>
#include <winplat/installation.h>
#include <winplat/spooler.h>

#include <cstdio>
#include <cstring>

namespace {

// Names loaded from the language library without the language code.
enum InstallName : UINT {
  kNameDefaultSubFonts = 3616,
  kNameDefaultSubFontsTable = 3617,
  kUserModeDriver = 3619,
  kNameDriverPathValue = 3620,
  kDriverPathTail = 3621,
};

constexpr WCHAR kNoEntry[] = u"NoEntry";
constexpr WCHAR kUserNotFound[] = u"user not found";
constexpr DWORD kPresetBlockBytes = 6592;
static_assert(sizeof(QualityPreset) * 8 == kPresetBlockBytes);

// The installation's folders and files, as OS paths.
struct InstallPaths {
  WCHAR system[MAX_PATH];
  WCHAR driver_directory[MAX_PATH];  // ends with a backslash
  WCHAR setup_ini[MAX_PATH];
  WCHAR version_ini[MAX_PATH];
  WCHAR settings_folder[MAX_PATH];
  WCHAR watermark_list_ini[MAX_PATH];
};

bool install_paths(const DRVMODULE* module, InstallPaths& paths) {
  if (module == nullptr || module->descriptor == nullptr) return false;
  const UINT length = GetSystemDirectoryW(paths.system, MAX_PATH);
  if (length < 2 || length >= MAX_PATH) return false;
  const MODEL_DESCRIPTOR& d = *module->descriptor;
  copy_text(paths.driver_directory, MAX_PATH, paths.system);
  append_text(paths.driver_directory, MAX_PATH, u"\\spool\\drivers\\w32x86\\3\\");
  copy_text(paths.setup_ini, MAX_PATH, paths.system);
  append_text(paths.setup_ini, MAX_PATH, d.mdFileNames[kFileSetupIni]);
  copy_text(paths.version_ini, MAX_PATH, paths.system);
  append_text(paths.version_ini, MAX_PATH, d.mdFileNames[kFileVersionIni]);
  // The settings folder lies on the system drive.
  paths.settings_folder[0] = paths.system[0];
  paths.settings_folder[1] = paths.system[1];
  paths.settings_folder[2] = 0;
  append_text(paths.settings_folder, MAX_PATH, u"\\_qumoc");
  copy_text(paths.watermark_list_ini, MAX_PATH, paths.settings_folder);
  append_text(paths.watermark_list_ini, MAX_PATH, d.mdFileNames[kFileWatermarkListIni]);
  return true;
}

void load_name(const DRVMODULE* module, UINT id, WCHAR (&name)[64]) { load_setting_name(module, id, name); }

void decimal(int value, WCHAR (&out)[16]) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  int i = 0;
  for (; digits[i] != 0; ++i) out[i] = static_cast<WCHAR>(digits[i]);
  out[i] = 0;
}

DWORD set_data(HANDLE printer, const WCHAR* name, DWORD type, const void* bytes, DWORD size) {
  return SetPrinterDataW(printer, const_cast<LPWSTR>(name), type, static_cast<LPBYTE>(const_cast<void*>(bytes)), size);
}

DWORD set_dword(HANDLE printer, const WCHAR* name, DWORD value) {
  BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                   static_cast<BYTE>(value >> 24)};
  return set_data(printer, name, REG_DWORD, bytes, 4);
}

// REG_SZ bytes of a text, two a character, with or without the terminating zero.
DWORD set_text(HANDLE printer, const WCHAR* name, const WCHAR* text, bool terminated) {
  const std::size_t length = static_cast<std::size_t>(lstrlenW(text)) + (terminated ? 1 : 0);
  BYTE bytes[2 * (MAX_PATH + 1)];
  std::size_t units = length < MAX_PATH + 1 ? length : MAX_PATH + 1;
  for (std::size_t i = 0; i < units; ++i) {
    bytes[2 * i] = static_cast<BYTE>(text[i]);
    bytes[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return set_data(printer, name, REG_SZ, bytes, static_cast<DWORD>(2 * units));
}

// GetPrinterW level 2 into a record of ours (FreeRecord), or null with the failed call's error.
PRINTER_INFO_2W* printer_info(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  auto* info = static_cast<PRINTER_INFO_2W*>(AllocRecord(needed));
  if (info != nullptr && !GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), needed, &needed)) {
    const DWORD error = GetLastError();
    FreeRecord(info);
    SetLastError(error);
    return nullptr;
  }
  return info;
}

// The setup ini's comma list (260 characters at most); an empty value holds no items.
void read_list(const InstallPaths& paths, const WCHAR* section, const WCHAR* key, WCHAR (&list)[MAX_PATH]) {
  GetPrivateProfileStringW(section, key, u"", list, MAX_PATH, paths.setup_ini);
}

// Copies each plain-named item of the list from the driver directory into folder.
void copy_listed_files(const WCHAR* list, const InstallPaths& paths, const WCHAR* folder) {
  const INT count = CountListItems(list);
  for (INT i = 0; i < count; ++i) {
    WCHAR item[MAX_PATH];
    GetListItem(list, i, item, MAX_PATH);
    if (!IsPlainDriverFileName(item)) continue;
    WCHAR source[MAX_PATH];
    copy_text(source, MAX_PATH, paths.driver_directory);
    append_text(source, MAX_PATH, item);
    WCHAR target[MAX_PATH];
    copy_text(target, MAX_PATH, folder);
    append_text(target, MAX_PATH, u"\\");
    append_text(target, MAX_PATH, item);
    CopyFileW(source, target, FALSE);
  }
}

// What an installation could not do: a file it could not write, a step it could not run for want
// of memory. The steps go on after a failure; the event reports the first one.
struct Undone {
  DWORD error = ERROR_SUCCESS;

  void note(bool written) {
    if (written || error != ERROR_SUCCESS) return;
    error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
  }
  // The event's result: FALSE, with the error of what was not done, when something was not.
  BOOL result() const {
    if (error == ERROR_SUCCESS) return TRUE;
    SetLastError(error);
    return FALSE;
  }
};

// The version ini's default watermarks merged into the watermark list, written whole or not at
// all: a person's list never stays half merged.
bool merge_default_watermarks(DRVMODULE* module) {
  InstallPaths paths{};
  if (!install_paths(module, paths)) return true;
  return RewriteFileWhole(paths.watermark_list_ini, [&paths](const WCHAR* copy) {
    return MergeWatermarkLists(copy, paths.version_ini) != FALSE;
  });
}

void set_registry_text(HKEY key, const WCHAR* name, const WCHAR* text) {
  const DWORD bytes = static_cast<DWORD>((static_cast<std::size_t>(lstrlenW(text)) + 1) * sizeof(WCHAR));
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

// The status modules registered under the printer's driver; false when the printer's record
// could not be read.
bool register_status_modules(DRVMODULE* module, HANDLE printer) {
  PRINTER_INFO_2W* info = printer_info(printer);
  if (info == nullptr) return false;
  RegisterStatusModules(module, info->pDriverName);
  FreeRecord(info);
  return true;
}

// The quality presets of a connection's server, copied only when the server has this model's
// presets, and written whole or not at all. False when they could not be had (the printer's
// record or memory ran short, or the server's file is there and does not read) or not written:
// a connection then never passes for one whose server has no presets.
bool copy_server_presets(DRVMODULE* module, HANDLE printer) {
  PRINTER_INFO_2W* info = printer_info(printer);
  if (info == nullptr) return false;
  WCHAR source[520];
  DWORD needed = 0;
  const BOOL found = GetPrinterDriverDirectoryW(info->pServerName, nullptr, 1, reinterpret_cast<LPBYTE>(source),
                                                sizeof source, &needed);
  FreeRecord(info);
  if (!found) return true;
  WCHAR target[MAX_PATH];
  if (GetSystemDirectoryW(target, MAX_PATH) == 0) return true;
  append_text(target, MAX_PATH, module->descriptor->mdFileNames[kFileQualityPresetIni]);
  const WCHAR* file_name = target;
  for (const WCHAR* p = target; *p != 0; ++p) {
    if (*p == u'\\') file_name = p;
  }
  append_text(source, 520, u"\\2");
  append_text(source, 520, file_name);
  auto* block = static_cast<QualityPreset*>(AllocRecord(kPresetBlockBytes));
  if (block == nullptr) return false;
  bool written = true;
  const PresetFileRead read = read_preset_file(block, source, module->descriptor->mdModelName, FALSE);
  if (read == PresetFileRead::Read) {
    written = RewriteFileWhole(target, [block](const WCHAR* copy) { return WritePresetFile(block, copy, FALSE) != FALSE; });
  } else if (read == PresetFileRead::Unreadable) {
    written = false;
  }
  const DWORD error = GetLastError();
  FreeRecord(block);
  SetLastError(error);
  return written;
}

BOOL initialise(DRVMODULE* module, LPWSTR printerName, HANDLE printer) {
  CopyDriverFiles(module, printer);
  // The event's language step writes the printer's language section before this, but on a new
  // machine the settings folder did not exist yet, and nobody looks at that step's result. The
  // section is written once more (a section that holds these values is left alone), and this
  // time a failure counts.
  Undone undone;
  const WORD lang_unit = module->descriptor->mdLangUnit;
  undone.note(WriteLangIni(printer, module, static_cast<WORD>(lang_unit & 0xF000), static_cast<BYTE>(lang_unit & 0xFF)) !=
              0);
  SetSpoolerDriverData(module, printer);
  WriteDefaultFontSubstTable(module, printer);
  WriteCustomPaperDefaults(module, printer);
  undone.note(merge_default_watermarks(module));
  SetupPrintLog(module, printer);
  undone.note(register_status_modules(module, printer));
  undone.note(ApplyInstallDefaults(module, printerName, printer) != FALSE);
  return undone.result();
}

BOOL add_connection(DRVMODULE* module, LPWSTR printerName, HANDLE printer) {
  CopyDriverFiles(module, printer);
  Undone undone;
  undone.note(merge_default_watermarks(module));
  undone.note(register_status_modules(module, printer));
  undone.note(copy_server_presets(module, printer));
  PrepareUserCodeIni(module, printerName, printer);
  return undone.result();
}

}  // namespace

// ---- Steps --------------------------------------------------------------------------------------

void RunExpandPrograms(DRVMODULE* module, HANDLE /*printer*/) {
  InstallPaths paths{};
  if (!install_paths(module, paths)) return;
  RunExpandFilePrograms(paths.setup_ini, paths.driver_directory, paths.system);
}

void CopyDriverFiles(DRVMODULE* module, HANDLE /*printer*/) {
  InstallPaths paths{};
  if (!install_paths(module, paths)) return;
  WCHAR list[MAX_PATH];
  read_list(paths, u"Module List", u"CopySystemList", list);
  copy_listed_files(list, paths, paths.system);
  if (GetFileAttributesW(paths.settings_folder) == INVALID_FILE_ATTRIBUTES) {
    CreateDirectoryW(paths.settings_folder, nullptr);
  }
  SetFileAttributesW(paths.settings_folder, FILE_ATTRIBUTE_HIDDEN);
  GrantSharedAccess(paths.settings_folder, kSharedAccessRights);
  read_list(paths, u"Module List", u"OpeFileList", list);
  copy_listed_files(list, paths, paths.settings_folder);
}

void SetSpoolerDriverData(DRVMODULE* module, HANDLE printer) {
  WCHAR driver[64];
  load_name(module, kUserModeDriver, driver);
  driver[32] = 0;
  set_text(printer, u"SPLUserModePrinterDriver", driver, false);
  WCHAR name[64];
  load_name(module, kNameDriverPathValue, name);
  WCHAR tail[64];
  load_name(module, kDriverPathTail, tail);
  WCHAR path[MAX_PATH];
  if (name[0] == 0 || GetSystemDirectoryW(path, MAX_PATH) == 0) return;
  append_text(path, MAX_PATH, tail);
  set_text(printer, name, path, false);
}

void WriteDefaultFontSubstTable(DRVMODULE* module, HANDLE printer) {
  FontSubstRow rows[kDefaultFontSubstRows];
  const int count = FillDefaultFontSubst(module, rows);
  BYTE table[kDefaultFontSubstRows * kFontSubstRowBytes] = {};
  for (int row = 0; row < count; ++row) {
    BYTE* at = table + row * kFontSubstRowBytes;
    for (int c = 0; c < 32; ++c) {
      at[2 * c] = static_cast<BYTE>(rows[row].face[c]);
      at[2 * c + 1] = static_cast<BYTE>(rows[row].face[c] >> 8);
    }
    at[64] = static_cast<BYTE>(rows[row].code);
    at[65] = static_cast<BYTE>(rows[row].code >> 8);
  }
  WCHAR name[64];
  load_name(module, kNameDefaultSubFonts, name);
  set_dword(printer, name, static_cast<DWORD>(count));
  load_name(module, kNameDefaultSubFontsTable, name);
  set_data(printer, name, REG_BINARY, table, static_cast<DWORD>(count) * kFontSubstRowBytes);
}

void WriteCustomPaperDefaults(DRVMODULE* module, HANDLE printer) {
  DWORD code = 0;
  DWORD def_type = 0;
  GetLocaleDefaults(&code, &def_type, nullptr);
  const bool letter = (def_type & 2) != 0;
  WCHAR name[64];
  load_name(module, kNameCustomLength, name);
  set_dword(printer, name, letter ? 2794 : 2970);
  load_name(module, kNameCustomWidth, name);
  set_dword(printer, name, letter ? 2159 : 2100);
}

void SetupPrintLog(DRVMODULE* module, HANDLE printer) {
  set_text(printer, u"LogFileName", module->descriptor->mdFileNames[kFileLogFile], true);
  set_dword(printer, u"Logging", 1);
  HKEY key = nullptr;
  constexpr WCHAR kPrintLogKey[] = u"SOFTWARE\\OKAVA\\PrintLog";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintLogKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPrintLogKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  WCHAR directory[MAX_PATH];
  if (GetWindowsDirectoryW(directory, MAX_PATH) != 0) {
    append_text(directory, MAX_PATH, u"\\temp\\Printlog");
    set_registry_text(key, u"LogFileDirectory", directory);
  }
  const DWORD size = 64;
  RegSetValueExW(key, u"MaxLogFileSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), 4);
  RegCloseKey(key);
}

void RegisterStatusModules(DRVMODULE* module, const WCHAR* driverName) {
  InstallPaths paths{};
  if (driverName == nullptr || !install_paths(module, paths)) return;
  WCHAR source[MAX_PATH];
  copy_text(source, MAX_PATH, paths.system);
  append_text(source, MAX_PATH, module->descriptor->mdFileNames[kFileRegistrationSource]);
  WCHAR section[32];
  GetPrivateProfileStringW(driverName, u"NEW1", kNoEntry, section, 32, source);
  WCHAR target_section[32];
  GetPrivateProfileStringW(section, u"Section32", kNoEntry, target_section, 32, source);
  WCHAR second_target[MAX_PATH];
  copy_text(second_target, MAX_PATH, paths.driver_directory);
  append_text(second_target, MAX_PATH, u"qvsokadb.ini");
  struct Mapping {
    const WCHAR* from;
    const WCHAR* to;
  };
  static constexpr Mapping kKeys[] = {{u"LoadDll32", u"LoadDLL"}, {u"ResDll32", u"ResDLL"}, {u"Version32", u"Version"}};
  for (const Mapping& mapping : kKeys) {
    WCHAR value[MAX_PATH];
    GetPrivateProfileStringW(section, mapping.from, kNoEntry, value, MAX_PATH, source);
    if (WStrCmp(value, kNoEntry) == 0) continue;
    // A bare name: the profile functions place it in the Windows directory.
    WritePrivateProfileStringW(target_section, mapping.to, value, u"okadb.ini");
    WritePrivateProfileStringW(target_section, mapping.to, value, second_target);
  }
}

BOOL ApplyInstallDefaults(DRVMODULE* module, const WCHAR* printerName, HANDLE printer) {
  // The context starts from the record the driver gives a printer without a default of its own,
  // as a capability query or a job would see it, so the stored default is that record.
  auto* factory = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  if (factory == nullptr) return FALSE;
  BuildPrinterDevmode(module, factory, printerName, printer);
  SheetContext* context = CreateSheetContext(module, printer, printerName, reinterpret_cast<DEVMODEW*>(factory), 0);
  const DWORD context_error = GetLastError();
  // The colour-matching flags of dmFields stay those of the driver's own record: every sheet
  // derives them again from the colour settings, and the capability queries report the record's.
  constexpr DWORD kIcmFields = DM_ICMMETHOD | DM_ICMINTENT;
  const DWORD factory_icm = factory->dmFields & kIcmFields;
  FreeRecord(factory);
  if (context == nullptr) {
    SetLastError(context_error);
    return FALSE;
  }
  // The short name: what follows the last backslash (a connection's server goes), up to a comma
  // or an exclamation mark.
  const WCHAR* short_name = printerName != nullptr ? printerName : u"";
  for (const WCHAR* p = short_name; *p != 0; ++p) {
    if (*p == u'\\') short_name = p + 1;
  }
  DRIVER_DEVMODE& d = *context->scDevMode;
  std::memset(d.dmDeviceName, 0, sizeof d.dmDeviceName);
  for (int i = 0; i < 32 && short_name[i] != 0; ++i) {
    if (short_name[i] == u',' || short_name[i] == u'!') break;
    d.dmDeviceName[i] = short_name[i];
  }
  d.dmDeviceName[31] = 0;
  std::memcpy(context->scPrinterName, d.dmDeviceName, sizeof context->scPrinterName);

  ImportSettingsFile(nullptr, context, nullptr);
  Undone undone;
  undone.note(ImportInstallUserCode(printer, context) != FALSE);
  d.dmFields = (d.dmFields & ~kIcmFields) | factory_icm;
  undone.note(StoreDefaultDevMode(printer, context) != FALSE);
  // Nothing of the sheet is committed: the context only carried the default DEVMODE.
  context->scFlags &= ~kSheetValid;
  FreeSheetContext(context);
  return undone.result();
}

BOOL ImportInstallUserCode(HANDLE printer, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  DRIVER_DEVMODE& d = *context->scDevMode;
  WCHAR ini[MAX_PATH];
  if (!user_code_ini_path(context->scModule, ini)) return FALSE;
  const WCHAR* section = d.dmDeviceName;
  GetPrivateProfileStringW(section, u"SetUserCode", kUserNotFound, d.dmpUserCodeString, 16, ini);
  int install_flag = 1;
  if (d.dmpUserCodeString[0] == 0) {
    install_flag = 0;
  } else if (WStrCmp(d.dmpUserCodeString, kUserNotFound) == 0) {
    install_flag = 0;
    std::memset(d.dmpUserCodeString, 0, sizeof d.dmpUserCodeString);
  }
  d.dmpUserCode = static_cast<BYTE>(install_flag);
  WritePrivateProfileStringW(section, u"SetUserCode", nullptr, ini);
  if (d.dmpUserCode == 1) {
    d.dmpUserCodeString[8] = 0;
    bool digits = d.dmpUserCodeString[0] != 0;
    for (const WCHAR* p = d.dmpUserCodeString; *p != 0; ++p) digits = digits && *p >= u'0' && *p <= u'9';
    if (!digits) {
      install_flag = 0;
      d.dmpUserCode = 0;
      std::memset(d.dmpUserCodeString, 0, sizeof d.dmpUserCodeString);
    }
  }
  // Without the printer's record its section cannot be named: the user code stays unrecorded.
  PRINTER_INFO_2W* info = printer_info(printer);
  const DWORD record_error = GetLastError();
  const bool recorded = info != nullptr;
  if (recorded) {
    WCHAR key[64];
    WCHAR number[16];
    load_name(context->scModule, kNameUserCodeEnable, key);
    decimal(install_flag, number);
    WritePrivateProfileStringW(info->pPrinterName, key, number, ini);
    load_name(context->scModule, kNameUserCode, key);
    decimal(d.dmpUserCode, number);
    WritePrivateProfileStringW(info->pPrinterName, key, number, ini);
    load_name(context->scModule, kNameUserCodeText, key);
    WritePrivateProfileStringW(info->pPrinterName, key, d.dmpUserCodeString, ini);
    FreeRecord(info);
  }
  if (WStrCmp(d.dmpUserCodeString, context->scUserCodeSaved) != 0) {
    WCHAR history[64];
    WCHAR key[64];
    load_name(context->scModule, kNameUserCodeHistorySection, history);
    load_name(context->scModule, kNameLastUserCode, key);
    WritePrivateProfileStringW(history, key, d.dmpUserCodeString, ini);
  }
  GrantSharedAccess(ini, kSharedAccessRights);
  if (!recorded) {
    SetLastError(record_error);
    return FALSE;
  }
  return TRUE;
}

BOOL PrepareUserCodeIni(DRVMODULE* module, const WCHAR* printerName, HANDLE /*printer*/) {
  WCHAR ini[MAX_PATH];
  if (printerName == nullptr || !user_code_ini_path(module, ini)) return FALSE;
  WCHAR key[64];
  load_name(module, kNameUserCode, key);
  if (GetPrivateProfileIntW(printerName, key, 255, ini) != 255) {
    GrantSharedAccess(ini, kSharedAccessRights);
    return FALSE;
  }
  // An existing file is left as it is.
  const HANDLE file = CreateFileW(ini, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  GrantSharedAccess(ini, kSharedAccessRights);
  return TRUE;
}

BOOL StoreDefaultDevMode(HANDLE printer, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  auto* devmode = reinterpret_cast<DEVMODEW*>(context->scDevMode);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExW(&version);
  if (version.dwMajorVersion >= 5) {
    PRINTER_INFO_8W info{devmode};
    return SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&info), 0);
  }
  PRINTER_INFO_2W* info = printer_info(printer);
  if (info == nullptr) return FALSE;
  info->pDevMode = devmode;
  const BOOL stored = SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(info), 0);
  FreeRecord(info);
  return stored;
}

DWORD GrantSharedAccess(const WCHAR* path, DWORD rights) {
  PACL old_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_list,
                                       nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return status;
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                &users)) {
    LocalFree(descriptor);
    return GetLastError();
  }
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = rights;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = static_cast<LPWSTR>(users);
  PACL new_list = nullptr;
  status = SetEntriesInAclW(1, &entry, old_list, &new_list);
  if (status == ERROR_SUCCESS) {
    status = SetNamedSecurityInfoW(const_cast<LPWSTR>(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, new_list, nullptr);
  }
  FreeSid(users);
  if (new_list != nullptr) LocalFree(new_list);
  LocalFree(descriptor);
  return status;
}

// ---- Events -------------------------------------------------------------------------------------

BOOL DoPrinterEvent(DRVMODULE* module, LPWSTR printerName, INT event, DWORD /*flags*/, LPARAM /*lParam*/) {
  if (event != PRINTER_EVENT_ADD_CONNECTION && event != PRINTER_EVENT_INITIALIZE) return TRUE;
  if (module == nullptr || module->descriptor == nullptr) return TRUE;
  // Each event asks for its own right, whatever an earlier event of the process asked for.
  const ACCESS_MASK right = static_cast<ACCESS_MASK>(event == PRINTER_EVENT_INITIALIZE ? PRINTER_ALL_ACCESS : PRINTER_READ);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, right};
  HANDLE printer = nullptr;
  if (OpenPrinterW(printerName, &printer, &defaults)) {
    RunExpandPrograms(module, printer);
    ClosePrinter(printer);
  }
  printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, &defaults)) return TRUE;
  // The printer is usable whatever could not be written; the result says what was not.
  const BOOL result = event == PRINTER_EVENT_INITIALIZE ? initialise(module, printerName, printer)
                                                        : add_connection(module, printerName, printer);
  const DWORD error = GetLastError();
  ClosePrinter(printer);
  SetLastError(error);
  return result;
}

BOOL DoUpgradeSetup(DRVMODULE* module, DWORD /*level*/, LPBYTE info) {
  if (module == nullptr || module->descriptor == nullptr || info == nullptr) return TRUE;
  // Both levels of the upgrade info start with the printer's name.
  LPWSTR printerName = *reinterpret_cast<LPWSTR*>(info);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, &defaults)) return TRUE;
  CopyDriverFiles(module, printer);
  SetSpoolerDriverData(module, printer);
  WriteDefaultFontSubstTable(module, printer);
  Undone undone;
  undone.note(merge_default_watermarks(module));
  undone.note(register_status_modules(module, printer));
  ClosePrinter(printer);
  return undone.result();
}
