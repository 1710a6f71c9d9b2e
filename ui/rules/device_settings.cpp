// The printer's installed options and user code as the merge reads them: printer data, the
// switch file and qumoc.ini.
//
// The printer-data values are written by the user interface, sometimes with fewer bytes than
// the engine asks for (the user-code flag is one byte there, four here). Every value is read
// into a zeroed buffer and assembled little-endian, so a short value never leaves stale bytes
// of the member behind and a long one is refused rather than cut.
#include "rules/device_settings.h"

#include "rules/model_table.h"
#include "rules/outside_reads.h"
#include "rules/state_files.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>

#include <cstring>

namespace uirules {

namespace {

// Printer-data names travel as LPWSTR; the spooler only reads them.
constexpr std::size_t kLongestValueName = 32;

// The longest file name of the descriptor's table, and a terminated copy of one.
constexpr std::size_t kFileNameUnits = sizeof(MODEL_DESCRIPTOR::mdFileNames[0]) / sizeof(WCHAR);

void copy_file_name(const WCHAR (&field)[kFileNameUnits], WCHAR (&name)[kFileNameUnits + 1]) {
  std::size_t i = 0;
  for (; i < kFileNameUnits && field[i] != 0; ++i) name[i] = field[i];
  name[i] = 0;
}

WORD word_at(const BYTE* bytes, std::size_t index) {
  return static_cast<WORD>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

DWORD dword_at(const BYTE* bytes, std::size_t index) {
  const BYTE* at = bytes + 4 * index;
  return static_cast<DWORD>(at[0]) | (static_cast<DWORD>(at[1]) << 8) | (static_cast<DWORD>(at[2]) << 16) |
         (static_cast<DWORD>(at[3]) << 24);
}

void read_number(HANDLE printer, const WCHAR* name, DWORD* member) {
  BYTE bytes[4];
  if (read_printer_value(printer, name, bytes, sizeof bytes, ValueKind::Number) != 0) *member = dword_at(bytes, 0);
}

template <std::size_t Count>
void read_words(HANDLE printer, const WCHAR* name, WORD (&member)[Count]) {
  BYTE bytes[2 * Count];
  if (read_printer_value(printer, name, bytes, sizeof bytes, ValueKind::Bytes) == 0) return;
  for (std::size_t i = 0; i < Count; ++i) member[i] = word_at(bytes, i);
}

template <std::size_t Count>
void read_dwords(HANDLE printer, const WCHAR* name, DWORD (&member)[Count]) {
  BYTE bytes[4 * Count];
  if (read_printer_value(printer, name, bytes, sizeof bytes, ValueKind::Bytes) == 0) return;
  for (std::size_t i = 0; i < Count; ++i) member[i] = dword_at(bytes, i);
}

// The printer's level-2 information, for its name; freed with the object.
class PrinterInformation {
 public:
  explicit PrinterInformation(HANDLE printer) {
    DWORD needed = 0;
    if (printer == nullptr || read_printer_record(printer, 2, nullptr, 0, &needed) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(PRINTER_INFO_2W)) {
      return;
    }
    block_ = GlobalAlloc(GPTR, needed);
    if (block_ == nullptr) return;
    DWORD again = 0;
    if (read_printer_record(printer, 2, static_cast<LPBYTE>(block_), needed, &again)) {
      info_ = static_cast<const PRINTER_INFO_2W*>(block_);
    }
  }
  ~PrinterInformation() {
    if (block_ != nullptr) GlobalFree(block_);
  }
  PrinterInformation(const PrinterInformation&) = delete;
  PrinterInformation& operator=(const PrinterInformation&) = delete;

  // The printer's name, or an empty one when it could not be read.
  const WCHAR* name() const {
    return info_ != nullptr && info_->pPrinterName != nullptr ? info_->pPrinterName : u"";
  }

 private:
  HGLOBAL block_ = nullptr;
  const PRINTER_INFO_2W* info_ = nullptr;
};

void read_user_code_from_ini(HANDLE printer, DRIVER_DEVMODE* target) {
  WCHAR ini[MAX_PATH];
  const WCHAR* file = system_file_path(kUserCodeIniName, ini) ? ini : nullptr;
  const PrinterInformation information(printer);
  constexpr DWORD units = sizeof(target->dmpUserCodeString) / sizeof(WCHAR);
  std::memset(target->dmpUserCodeString, 0, sizeof(target->dmpUserCodeString));
  if (file == nullptr) {
    target->dmpUserCode = 0;
    return;
  }
  target->dmpUserCode = static_cast<BYTE>(read_profile_int(information.name(), u"UserCode", 0, file));
  read_profile_string(information.name(), u"UserCodeString", u"", target->dmpUserCodeString, units, file);
}

}  // namespace

DWORD read_printer_value(HANDLE printer, const WCHAR* name, BYTE* buffer, DWORD size, ValueKind kind) {
  if (buffer == nullptr || size == 0) return 0;
  std::memset(buffer, 0, size);
  if (printer == nullptr || name == nullptr) return 0;
  WCHAR value_name[kLongestValueName + 1];
  std::size_t length = 0;
  for (; name[length] != 0; ++length) {
    if (length == kLongestValueName) return 0;
    value_name[length] = name[length];
  }
  value_name[length] = 0;

  DWORD type = REG_NONE;
  DWORD needed = 0;
  if (read_printer_data(printer, value_name, &type, buffer, size, &needed) != ERROR_SUCCESS || needed == 0 ||
      needed > size) {
    std::memset(buffer, 0, size);
    return 0;
  }
  const bool text = type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
  if (kind == ValueKind::Number && text) {
    std::memset(buffer, 0, size);
    return 0;
  }
  return needed;
}

void read_installed_options(const DRVMODULE* module, HANDLE printer, DRIVER_DEVMODE* target) {
  if (target == nullptr) return;
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  const int engine_model = descriptor != nullptr ? engine_model_of(*descriptor) : 0;

  if (!engine_model_row(engine_model).copier) {
    BYTE trays[2];
    if (read_printer_value(printer, u"TrayInfo", trays, sizeof trays, ValueKind::Number) != 0) {
      target->dmpTrayField[1] = word_at(trays, 0);
    }
  }
  read_number(printer, u"TotalMemory", &target->dmpTotalMemory);

  if (descriptor != nullptr) {
    WCHAR switch_file[kFileNameUnits + 1];
    copy_file_name(descriptor->mdFileNames[kFileSwitchFile], switch_file);
    DWORD switches = 0;
    if (read_service_switches(switch_file, &switches)) target->dmpServiceSwitches = switches;
  }
}

void read_user_code(HANDLE printer, DRIVER_DEVMODE* target) {
  if (target == nullptr) return;
  BYTE flag[4];
  if (read_printer_value(printer, u"UserCodeFlag", flag, sizeof flag, ValueKind::Number) == 0 ||
      (flag[0] & 0x04) == 0) {
    read_user_code_from_ini(printer, target);
    return;
  }
  // Fixed by the administrator: the code lives in printer data, 16 units that need not end
  // in a zero there, so the last unit of the field is always the terminator.
  target->dmpUserCode = flag[0] & 0x01;
  BYTE text[sizeof(target->dmpUserCodeString)];
  read_printer_value(printer, u"UserCodeString", text, sizeof text, ValueKind::Bytes);
  constexpr std::size_t units = sizeof(target->dmpUserCodeString) / sizeof(WCHAR);
  for (std::size_t i = 0; i < units; ++i) target->dmpUserCodeString[i] = word_at(text, i);
  target->dmpUserCodeString[units - 1] = 0;
}

void read_copier_options(const DRVMODULE* module, HANDLE printer, DRIVER_DEVMODE* source) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (source == nullptr || descriptor == nullptr) return;
  constexpr int kModelWithSourceOption = 8;
  const int engine_model = engine_model_of(*descriptor);
  const bool copier = engine_model_row(engine_model).copier;
  if (copier || engine_model == kModelWithSourceOption) read_number(printer, u"SourceOption", &source->dmpSourceOption);
  if (!copier) return;
  read_words(printer, u"TrayField", source->dmpTrayField);
  read_words(printer, u"TrayFeed", source->dmpTrayFeed);
  read_words(printer, u"BaseTrayPaper", source->dmpBaseTrayPaper);
  read_words(printer, u"OptionTrayPaper", source->dmpOptionTrayPaper);
  read_words(printer, u"SpecialTrayPaper", source->dmpSpecialTrayPaper);
  read_dwords(printer, u"BaseTrayMediaType", source->dmpBaseTrayMediaType);
  read_dwords(printer, u"OptionTrayMediaType", source->dmpOptionTrayMediaType);
  read_dwords(printer, u"SpecialTrayMediaType", source->dmpSpecialTrayMediaType);
  read_number(printer, u"OutputOption", &source->dmpOutputOption);
}

}  // namespace uirules
