// Device settings in printer data, qumoc.ini and the state and switch files.
#include "ui/context/device_settings.h"

#include "ui/context/call_reads.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/overlay_history.h"
#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include "rules/device_settings.h"
#include "rules/outside_reads.h"
#include "rules/paper_rules.h"
#include "rules/state_files.h"
#include "rules/wide_string.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/version.h>

#include <cstring>

namespace {

const WCHAR* state_file_name(const DRVMODULE* module) {
  return module->descriptor->mdFileNames[kFileStateFile];
}

// Assembles the value lowest byte first, whatever the host's byte order: the bytes 01 02 00 00
// give 0x0201 = 513.
DWORD dword_at(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) | (static_cast<DWORD>(bytes[2]) << 16) |
         (static_cast<DWORD>(bytes[3]) << 24);
}

// The inverse of dword_at: 513 is stored as 01 02 00 00, lowest byte first.
void put_dword(BYTE* bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

// Reads a printer-data value by the name of a string id; the bytes read (0: none).
DWORD read_value(const SheetContext* context, UINT id, BYTE* buffer, DWORD size, uirules::ValueKind kind) {
  WCHAR name[64];
  // Value names are localized strings loaded by id, so one id names the same printer-data value in
  // every call.
  load_setting_name(context->scModule, id, name);
  return uirules::read_printer_value(context->scPrinter, name, buffer, size, kind);
}

DWORD write_value(const SheetContext* context, UINT id, DWORD type, const BYTE* bytes, DWORD size) {
  WCHAR name[64];
  load_setting_name(context->scModule, id, name);
  // Goes through WritePrinterValue so the open call drops what it read of this value, and a later
  // read_value sees the new bytes.
  return WritePrinterValue(context->scPrinter, name, type, const_cast<BYTE*>(bytes), size);
}

// Returns the spooler's result code, which LoadDeviceSettings uses as a probe of write access.
DWORD write_dword(const SheetContext* context, UINT id, DWORD value) {
  BYTE bytes[4];
  put_dword(bytes, value);
  return write_value(context, id, REG_DWORD, bytes, 4);
}

// The state file's first count bytes over "000" (a missing or short file gives zeros).
void read_state(const DRVMODULE* module, CHAR (&bytes)[3], INT count) {
  // Prefilled with '0', so bytes the file lacks stay '0'; with count 2 the third byte keeps '0'
  // and is not read.
  bytes[0] = bytes[1] = bytes[2] = '0';
  AccessSyncFile(module, bytes, count, FALSE);
}

// The user code from printer data and qumoc.ini (step 9 of loading).
void load_user_code(SheetContext* context, const WCHAR* section) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const BYTE flag = context->scSettings->sbUserCodeFlag;
  // A remote printer whose flag has the value 4 set takes its user code from printer data. The
  // value 2 turns the code on and the value 1 sets dmpUserCode, so flag 6 gives fixed, on and
  // dmpUserCode 0.
  if (context->scLocalPrinter == 0 && (flag & 4) != 0) {
    context->scUserCodeFixed = 1;
    context->scUserCodeOn = (flag >> 1) & 1;
    d.dmpUserCode = flag & 1;
    BYTE code[32] = {0};
    read_value(context, kNameUserCodeString, code, sizeof code, uirules::ValueKind::Bytes);
    // The stored text is 32 bytes, two per unit with the low byte first; unit 15 is then forced to
    // 0, so the text ends within the array.
    for (int i = 0; i < 16; ++i) d.dmpUserCodeString[i] = static_cast<WCHAR>(code[2 * i] | (code[2 * i + 1] << 8));
    d.dmpUserCodeString[15] = 0;
    // This path reads nothing from qumoc.ini, so the last code used is left empty.
    context->scUserCodeSaved[0] = 0;
    return;
  }
  // Otherwise only the fixed bit comes from the flag. The rest comes from qumoc.ini under the
  // printer's name as section; without the ini path, the on flag, code and text keep their earlier
  // values.
  context->scUserCodeFixed = (flag >> 2) & 1;
  WCHAR ini[MAX_PATH];
  if (!user_code_ini_path(context->scModule, ini)) return;
  WCHAR key[64];
  load_setting_name(context->scModule, kNameUserCodeEnable, key);
  // Only the low byte of the stored number is kept: 257 gives 1.
  context->scUserCodeOn = static_cast<INT>(uirules::read_profile_int(section, key, 0, ini) & 0xFF);
  load_setting_name(context->scModule, kNameUserCode, key);
  d.dmpUserCode = static_cast<BYTE>(uirules::read_profile_int(section, key, 0, ini));
  load_setting_name(context->scModule, kNameUserCodeText, key);
  uirules::read_profile_string(section, key, u"", d.dmpUserCodeString, 16, ini);
  WCHAR history_section[64];
  load_setting_name(context->scModule, kNameUserCodeHistorySection, history_section);
  load_setting_name(context->scModule, kNameLastUserCode, key);
  uirules::read_profile_string(history_section, key, u"", context->scUserCodeSaved, 16, ini);
  // An empty text falls back to the last code used, so the user sees it again.
  if (d.dmpUserCodeString[0] == 0) copy_text(d.dmpUserCodeString, 16, context->scUserCodeSaved);
}

void save_user_code(SheetContext* context, const WCHAR* section) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  WCHAR ini[MAX_PATH];
  // The three values are written each time, but the history entry only when the text differs from
  // the one loaded, so an unchanged code leaves the history line as it was.
  if (user_code_ini_path(context->scModule, ini)) {
    WCHAR key[64];
    WCHAR number[16];
    load_setting_name(context->scModule, kNameUserCodeEnable, key);
    IntToWide(context->scUserCodeOn, number);
    WriteProfileValue(section, key, number, ini);
    load_setting_name(context->scModule, kNameUserCode, key);
    IntToWide(d.dmpUserCode, number);
    WriteProfileValue(section, key, number, ini);
    load_setting_name(context->scModule, kNameUserCodeText, key);
    WriteProfileValue(section, key, d.dmpUserCodeString, ini);
    if (WStrCmp(d.dmpUserCodeString, context->scUserCodeSaved) != 0) {
      WCHAR history_section[64];
      load_setting_name(context->scModule, kNameUserCodeHistorySection, history_section);
      load_setting_name(context->scModule, kNameLastUserCode, key);
      WriteProfileValue(history_section, key, d.dmpUserCodeString, ini);
    }
  }
  // Only a local printer also keeps the code in printer data, with the flag rebuilt from the three
  // switches: fixed off, on and code 1 give 0|2|1 = 3.
  if (context->scLocalPrinter == 0) return;
  BYTE code[32] = {0};
  for (int i = 0; i < 16; ++i) {
    code[2 * i] = static_cast<BYTE>(d.dmpUserCodeString[i]);
    code[2 * i + 1] = static_cast<BYTE>(d.dmpUserCodeString[i] >> 8);
  }
  write_value(context, kNameUserCodeString, REG_BINARY, code, sizeof code);
  const BYTE flag = static_cast<BYTE>((context->scUserCodeFixed != 0 ? 4 : 0) | (context->scUserCodeOn != 0 ? 2 : 0) |
                                      (d.dmpUserCode != 0 ? 1 : 0));
  write_value(context, kNameUserCodeFlag, REG_BINARY, &flag, 1);
}

// The printer's name in PRINTER_INFO_2 (the qumoc.ini section) and whether it is local; false,
// with the name empty, when the record cannot be read (for want of memory above all).
bool read_printer_identity(SheetContext* context, WCHAR (&name)[MAX_PATH]) {
  name[0] = 0;
  DWORD needed = 0;
  // The first call only asks for the size and the second fills the block. On failure
  // scLocalPrinter keeps its earlier value and the name stays empty.
  uirules::read_printer_record(context->scPrinter, 2, nullptr, 0, &needed);
  void* block = needed != 0 ? AllocRecord(needed) : nullptr;
  if (block != nullptr &&
      uirules::read_printer_record(context->scPrinter, 2, static_cast<LPBYTE>(block), needed, &needed)) {
    const auto* info = static_cast<const PRINTER_INFO_2W*>(block);
    copy_text(name, MAX_PATH, info->pPrinterName);
    // A null or empty server name makes the printer local.
    context->scLocalPrinter = info->pServerName == nullptr || info->pServerName[0] == 0 ? 1 : 0;
  }
  FreeRecord(block);
  return name[0] != 0;
}

}  // namespace

void load_setting_name(const DRVMODULE* module, UINT id, WCHAR (&name)[64]) {
  name[0] = 0;
  // Without a module the name stays empty; LoadLanguageText gets room for 64 units.
  if (module == nullptr) return;
  LoadLanguageText(module->language_library, id, name, 64);
}

bool user_code_ini_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]) {
  // The path is the system directory with the descriptor's ini file name appended; it is false
  // when the module or descriptor is absent or the directory can't be read.
  if (module == nullptr || module->descriptor == nullptr || GetSystemDirectoryW(path, MAX_PATH) == 0) return false;
  append_text(path, MAX_PATH, module->descriptor->mdFileNames[kFileUserCodeIni]);
  return true;
}

// ---- State and switch files ----------------------------------------------------------------------

BOOL AccessSyncFile(const DRVMODULE* module, void* buffer, INT bytes, BOOL write) {
  if (module == nullptr || module->descriptor == nullptr) return FALSE;
  WCHAR path[MAX_PATH];
  if (!uirules::state_file_path(state_file_name(module), path)) return FALSE;
  // A file this call has read or written already is there: only a file that may be missing is
  // created.
  if (!CallKnowsFileIsThere(path)) {
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    // CREATE_NEW makes the file only when it is missing and fails when it exists, leaving the file
    // as it is. The handle is closed at once, since only the file's existence is needed here.
    HANDLE created = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, &inheritable, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
      CloseHandle(created);
      // A file just made is empty, so anything the call knew of its start is dropped.
      ForgetFileStart(path);
    }
  }
  const auto access = write != FALSE ? uirules::FileAccess::Write : uirules::FileAccess::Read;
  // Any non-negative transfer result counts as success.
  return uirules::transfer_file_start(path, buffer, bytes, access) >= 0 ? TRUE : FALSE;
}

BOOL AccessEnvFile(const DRVMODULE* module, void* buffer, INT bytes, BOOL write) {
  if (module == nullptr || module->descriptor == nullptr) return FALSE;
  const auto access = write != FALSE ? uirules::FileAccess::Write : uirules::FileAccess::Read;
  // The switch file goes by its name only and is not created here; a failed read leaves the
  // caller's buffer to be ignored.
  return uirules::transfer_switch_file(module->descriptor->mdFileNames[kFileSwitchFile], buffer, bytes, access) >= 0
             ? TRUE
             : FALSE;
}

BOOL IsTerminalServices() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // With VER_AND on the suite name, the check passes only when the terminal suite bit is reported.
  version.wSuiteMask = VER_SUITE_TERMINAL;
  const DWORDLONG conditions = VerSetConditionMask(0, VER_SUITENAME, VER_AND);
  return VerifyVersionInfoW(&version, VER_SUITENAME, conditions);
}

void WriteTerminalServicesFlag(const DRVMODULE* module) {
  CHAR bytes[3];
  // The first two state bytes are kept as read and only the third is rewritten; padding turns a
  // missing file into "000" or "001".
  read_state(module, bytes, 3);
  bytes[2] = static_cast<CHAR>('0' + (IsTerminalServices() ? 1 : 0));
  AccessSyncFile(module, bytes, 3, TRUE);
}

// ---- Font substitution --------------------------------------------------------------------------

int FillDefaultFontSubst(const DRVMODULE* module, FontSubstRow* rows) {
  // Given no rows, only the count is returned, so a caller can size its buffer first.
  if (rows == nullptr) return kDefaultFontSubstRows;
  static constexpr WORD kCodes[kDefaultFontSubstRows] = {0, 4, 8, 12, 16, 20, 24, 32, 36, 40};
  for (int i = 0; i < kDefaultFontSubstRows; ++i) {
    WCHAR face[64];
    // Faces come from consecutive string ids from 1570, cut to 32 units and zero padded; codes are
    // taken from kCodes in the same order.
    load_setting_name(module, 1570 + static_cast<UINT>(i), face);
    std::memset(rows[i].face, 0, sizeof rows[i].face);
    for (int c = 0; c < 32 && face[c] != 0; ++c) rows[i].face[c] = face[c];
    rows[i].code = kCodes[i];
  }
  return kDefaultFontSubstRows;
}

int ReadFontSubstTable(const DRVMODULE* module, HANDLE printer, FontSubstRow* rows, int capacity) {
  WCHAR name[64];
  load_setting_name(module, kNameSubFonts, name);
  BYTE count_bytes[4] = {0};
  DWORD count = kDefaultFontSubstRows;
  // The default count holds unless a value of exactly four bytes is stored.
  if (uirules::read_printer_value(printer, name, count_bytes, 4, uirules::ValueKind::Number) == 4) {
    count = dword_at(count_bytes);
  }
  if (rows == nullptr) return static_cast<int>(count);
  // The count comes from printer data: never more rows than the caller has room for.
  if (capacity < 0) capacity = 0;
  if (count > static_cast<DWORD>(capacity)) count = static_cast<DWORD>(capacity);
  // Each stored row is kFontSubstRowBytes: 32 face units in 64 bytes, low byte first, then the
  // code in bytes 64 and 65.
  const DWORD bytes_wanted = count * kFontSubstRowBytes;
  BYTE* bytes = bytes_wanted != 0 ? static_cast<BYTE*>(AllocRecord(bytes_wanted)) : nullptr;
  load_setting_name(module, kNameSubFontsTable, name);
  DWORD type = 0;
  DWORD read = 0;
  const bool stored = bytes != nullptr &&
                      GetPrinterDataW(printer, name, &type, bytes, bytes_wanted, &read) == ERROR_SUCCESS &&
                      read >= bytes_wanted;
  if (stored) {
    for (DWORD r = 0; r < count; ++r) {
      const BYTE* row = bytes + r * kFontSubstRowBytes;
      for (int c = 0; c < 32; ++c) rows[r].face[c] = static_cast<WCHAR>(row[2 * c] | (row[2 * c + 1] << 8));
      rows[r].code = static_cast<WORD>(row[64] | (row[65] << 8));
    }
  }
  FreeRecord(bytes);
  // When no usable table is stored, the defaults fill the rows if the caller has room for all of
  // them. A stored count of 3 without a table and capacity 256 thus returns the default rows and
  // their count, not 3.
  if (stored || count == 0) return static_cast<int>(count);
  if (capacity < kDefaultFontSubstRows) return 0;
  return FillDefaultFontSubst(module, rows);
}

BOOL WriteFontSubstTable(SheetContext* context) {
  if (context == nullptr) return FALSE;
  DWORD count = 0;
  for (int i = 0; i < context->scFontCount; ++i) {
    if (context->scFontCodes[i] != kNoSubstitution) ++count;
  }
  // The count is written first; a count of 0 writes no table, and ReadFontSubstTable then returns
  // 0 without reading one.
  write_dword(context, kNameSubFonts, count);
  if (count == 0) return TRUE;
  auto* bytes = static_cast<BYTE*>(AllocRecord(count * kFontSubstRowBytes));
  if (bytes == nullptr) return FALSE;
  BYTE* row = bytes;
  for (int i = 0; i < context->scFontCount; ++i) {
    if (context->scFontCodes[i] == kNoSubstitution) continue;
    // Copying stops after the terminator, so only the face's own units and its end are set.
    for (int c = 0; c < 32; ++c) {
      const WCHAR unit = context->scFontFaces[i][c];
      row[2 * c] = static_cast<BYTE>(unit);
      row[2 * c + 1] = static_cast<BYTE>(unit >> 8);
      if (unit == 0) break;
    }
    row[64] = static_cast<BYTE>(context->scFontCodes[i]);
    row[65] = static_cast<BYTE>(context->scFontCodes[i] >> 8);
    row += kFontSubstRowBytes;
  }
  write_value(context, kNameSubFontsTable, REG_BINARY, bytes, count * kFontSubstRowBytes);
  FreeRecord(bytes);
  return TRUE;
}

int LoadFontSubstChoices(SheetContext* context, BOOL defaults) {
  if (context == nullptr || context->scFontCodes == nullptr) return 0;
  // Every listed font starts with no substitution, so fonts named by no row stay that way.
  for (int i = 0; i < context->scFontCount; ++i) context->scFontCodes[i] = kNoSubstitution;
  constexpr int kCapacity = 256;
  auto* rows = static_cast<FontSubstRow*>(AllocRecord(sizeof(FontSubstRow) * kCapacity));
  if (rows == nullptr) return 0;
  // Each row sets the code of the first listed font with the same face, and rows for fonts not
  // listed are dropped; the function returns 0 on every path.
  const int count = defaults != FALSE ? FillDefaultFontSubst(context->scModule, rows)
                                      : ReadFontSubstTable(context->scModule, context->scPrinter, rows, kCapacity);
  for (int r = 0; r < count; ++r) {
    WCHAR face[33];
    // Both faces are cut to 32 units and terminated, so longer faces compare by their first 32
    // units.
    for (int c = 0; c < 32; ++c) face[c] = rows[r].face[c];
    face[32] = 0;
    for (int i = 0; i < context->scFontCount; ++i) {
      WCHAR listed[33];
      for (int c = 0; c < 32; ++c) listed[c] = context->scFontFaces[i][c];
      listed[32] = 0;
      if (WStrCmp(listed, face) == 0) {
        context->scFontCodes[i] = rows[r].code;
        break;
      }
    }
  }
  FreeRecord(rows);
  return 0;
}

void ReadDefaultUserName(WCHAR* out, DWORD size) {
  if (out == nullptr || size == 0) return;
  // A name already read in the open call is reused, so several preset owners cost one registry
  // read per call.
  if (RecallDefaultUserName(out, size)) return;
  out[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD type = 0;
  // One unit is held back for the terminator written below.
  DWORD bytes = (size - 1) * sizeof(WCHAR);
  if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, reinterpret_cast<LPBYTE>(out), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    bytes = 0;
  }
  // The registry adds no terminator of its own.
  out[bytes / sizeof(WCHAR) < size ? bytes / sizeof(WCHAR) : size - 1] = 0;
  RegCloseKey(key);
  // Kept for the open call whether a name was found or the result is empty.
  RememberDefaultUserName(out, size);
}

void EmptyStub(SheetContext* /*context*/) {}

// ---- Loading and saving -------------------------------------------------------------------------

int LoadDeviceSettings(SheetContext* context) {
  // Returns 1 whether or not anything was loaded.
  if (context == nullptr || context->scDevMode == nullptr || context->scSettings == nullptr) return 1;
  DRVMODULE* module = context->scModule;
  DRIVER_DEVMODE& d = *context->scDevMode;
  SETTINGS_BLOCK& s = *context->scSettings;

  // Presets load only when the module has a work buffer to hold them.
  if (module->work_buffer != nullptr) LoadQualityPresets(context, static_cast<QualityPreset*>(module->work_buffer));
  WriteTerminalServicesFlag(module);

  CHAR state[3];
  // Only two bytes are read, since the third was just rewritten by WriteTerminalServicesFlag.
  read_state(module, state, 2);
  // A watermark setting of 1 clears the second byte in the file and in the local copy, so the
  // overlay check below sees '0'.
  if (d.dmpWatermark == 1) {
    state[1] = '0';
    AccessSyncFile(module, state, 2, TRUE);
  }
  // A once-only overlay is turned off when the second state byte is '1'.
  if (d.dmpOverlayOnce == 1 && state[1] == '1') d.dmpOverlay = 0;

  BYTE length[4];
  BYTE width[4];
  // Both custom sizes must be stored; otherwise both come from GetPaperSize, with 1 or 9 chosen by
  // dmpDefType's value 2.
  if (read_value(context, kNameCustomLength, length, 4, uirules::ValueKind::Number) != 0 &&
      read_value(context, kNameCustomWidth, width, 4, uirules::ValueKind::Number) != 0) {
    s.sbCustomLength = static_cast<WORD>(dword_at(length));
    s.sbCustomWidth = static_cast<WORD>(dword_at(width));
  } else {
    const PaperExtent size = uirules::GetPaperSize(module, &d, (d.dmpDefType & 2) != 0 ? 1 : 9, 1);
    s.sbCustomLength = size.cy;
    s.sbCustomWidth = size.cx;
  }

  ReadOverlayHistory(context);

  // Writing a probe value tests whether this user may change printer data; SaveDeviceSettings
  // saves the user code only when it succeeded.
  context->scMayWritePrinter = write_dword(context, kNameWriteProbe, 1) == ERROR_SUCCESS ? 1 : 0;

  WCHAR section[MAX_PATH];
  // This sets scLocalPrinter, which load_user_code reads, so it must come before the user code is
  // loaded.
  read_printer_identity(context, section);

  BYTE flag = 0;
  // A missing flag stays 0: not fixed, off, code 0.
  read_value(context, kNameUserCodeFlag, &flag, 1, uirules::ValueKind::Bytes);
  s.sbUserCodeFlag = flag;
  load_user_code(context, section);

  BYTE trays[2];
  if (read_value(context, kNameTrayInfo, trays, 2, uirules::ValueKind::Bytes) != 0) {
    // The two bytes are low byte first; dmpTrayField[1] keeps its value when nothing is stored.
    d.dmpTrayField[1] = static_cast<WORD>(trays[0] | (trays[1] << 8));
  }
  BYTE memory[4];
  if (read_value(context, kNameTotalMemory, memory, 4, uirules::ValueKind::Number) != 0) {
    s.sbInstalledMemory = static_cast<INT>(dword_at(memory));
  } else {
    // Without a stored memory size, one model name gets 65536 and every other model 32768.
    s.sbInstalledMemory = WStrCmp(module->descriptor->mdModelName, u"OKAVA Quelm Color C710D") == 0 ? 65536 : 32768;
  }
  d.dmpTotalMemory = static_cast<DWORD>(s.sbInstalledMemory);

  BYTE switches[4];
  // The switches keep their earlier value when the file can't be read.
  if (AccessEnvFile(module, switches, 4, FALSE)) d.dmpServiceSwitches = dword_at(switches);
  EmptyStub(context);
  return 1;
}

int SaveDeviceSettings(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr || context->scSettings == nullptr) return 1;
  DRVMODULE* module = context->scModule;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const SETTINGS_BLOCK& s = *context->scSettings;

  write_dword(context, kNameCustomLength, static_cast<DWORD>(s.sbCustomLength));
  write_dword(context, kNameCustomWidth, static_cast<DWORD>(s.sbCustomWidth));

  // As at load, the terminal flag is rewritten first; then the second state byte is cleared for
  // the next load.
  WriteTerminalServicesFlag(module);
  CHAR state[3];
  read_state(module, state, 2);
  state[1] = '0';
  AccessSyncFile(module, state, 2, TRUE);

  // kept falls to false when the overlay history, the printer's name or the presets fail; one
  // report covers them all.
  bool kept = WriteOverlayHistory(context);

  const BYTE trays[2] = {static_cast<BYTE>(d.dmpTrayField[1]), static_cast<BYTE>(d.dmpTrayField[1] >> 8)};
  write_value(context, kNameTrayInfo, REG_BINARY, trays, 2);
  write_dword(context, kNameTotalMemory, d.dmpTotalMemory);

  BYTE switches[4];
  put_dword(switches, d.dmpServiceSwitches);
  AccessEnvFile(module, switches, 4, TRUE);

  // The user code is not saved for a remote printer with a fixed code, a user who failed the write
  // probe or a sheet whose page was not applied.
  const bool fixed_remote = context->scLocalPrinter == 0 && (s.sbUserCodeFlag & 4) != 0;
  if (!fixed_remote && context->scMayWritePrinter != 0 && (context->scFlags & kSheetPageApplied) != 0) {
    // Without the printer's name there is no section to write to: the user code is not saved.
    WCHAR section[MAX_PATH];
    if (read_printer_identity(context, section)) {
      save_user_code(context, section);
    } else {
      kept = false;
    }
  }
  if (module->work_buffer != nullptr) {
    // SaveQualityPresets is called before "&& kept", so it runs even when kept is already false.
    kept = SaveQualityPresets(context, static_cast<QualityPreset*>(module->work_buffer)) != 0 && kept;
  }
  if (!kept) ReportUnsavedSettings(context, nullptr);
  return 1;
}
