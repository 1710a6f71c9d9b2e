// Printer information: GetPrinterW (level 2), and the printer's configuration and stored
// DEVMODE that it reports.
//
// The record's strings and DEVMODE go into the caller's buffer behind the record. One packer
// lays them out twice, first only measuring and then writing, so the size a first call
// reports is exactly what the second call fills.
#include "spooler/printer_info.h"

#include "common/text.h"
#include "spooler/printer_object.h"
#include "spooler/spool_layout.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstring>
#include <limits>
#include <sstream>

namespace winplat::spooler {

namespace {

// The members of the DEVMODE's public header that give its length.
constexpr std::size_t devmode_size_offset = 68;          // WORD dmSize
constexpr std::size_t devmode_driver_extra_offset = 70;  // WORD dmDriverExtra
constexpr std::size_t devmode_header_size = 72;

std::filesystem::path devmode_file(const std::filesystem::path& folder) { return folder / "devmode"; }

WORD read_le16(std::span<const BYTE> bytes, std::size_t offset) {
  return static_cast<WORD>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Everything level 2 reports, before it is packed.
struct Level2Facts {
  std::u16string server_name;
  std::u16string printer_name;
  std::u16string share_name;
  std::u16string port_name;
  std::u16string driver_name;
  std::u16string comment;
  std::u16string location;
  std::optional<std::vector<BYTE>> devmode;
  std::u16string sep_file;
  std::u16string print_processor = u"WinPrint";
  std::u16string datatype = u"RAW";
  std::u16string parameters;
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL;
  DWORD priority = 1;
  DWORD default_priority = 0;
  DWORD status = 0;
  DWORD jobs = 0;
};

DWORD count_spooling_jobs(const std::filesystem::path& folder) {
  DWORD count = 0;
  for (const DWORD id : job_ids(folder)) {
    if (read_text_file(job_info_file(folder, id)).find("state=spooling") != std::string::npos) ++count;
  }
  return count;
}

Level2Facts gather_level_2(const PrinterObject& printer) {
  const PrinterConfig config = read_printer_config(printer.folder);
  Level2Facts facts;
  facts.printer_name = config.name.empty() ? printer.name : config.name;
  facts.port_name = config.port;
  facts.server_name = config.server;
  facts.driver_name = config.driver;
  facts.devmode = read_devmode(printer.folder);
  facts.jobs = count_spooling_jobs(printer.folder);
  facts.attributes = read_printer_attributes(printer.folder);
  return facts;
}

// Places pieces one after another from an offset; with no buffer it only measures.
class BufferPacker {
 public:
  BufferPacker(BYTE* buffer, std::uint64_t start) : buffer_(buffer), used_(start) {}

  BYTE* put_bytes(std::span<const BYTE> bytes, std::uint64_t alignment) {
    used_ = (used_ + alignment - 1) / alignment * alignment;
    BYTE* place = buffer_ == nullptr ? nullptr : buffer_ + used_;
    if (place != nullptr && !bytes.empty()) std::memcpy(place, bytes.data(), bytes.size());
    used_ += bytes.size();
    return place;
  }

  LPWSTR put_string(std::u16string_view text) {
    used_ = (used_ + alignof(WCHAR) - 1) / alignof(WCHAR) * alignof(WCHAR);
    BYTE* place = buffer_ == nullptr ? nullptr : buffer_ + used_;
    if (place != nullptr) {
      const WCHAR terminator = 0;
      std::memcpy(place, text.data(), text.size() * sizeof(WCHAR));
      std::memcpy(place + text.size() * sizeof(WCHAR), &terminator, sizeof terminator);
    }
    used_ += (text.size() + 1) * sizeof(WCHAR);
    return reinterpret_cast<LPWSTR>(place);
  }

  std::uint64_t used() const { return used_; }

 private:
  BYTE* buffer_;
  std::uint64_t used_;
};

// Packs the pieces behind the record and returns the record pointing at them (pointers are
// null when only measuring), with the bytes everything takes.
std::pair<PRINTER_INFO_2W, std::uint64_t> pack_level_2(const Level2Facts& facts, BYTE* buffer) {
  BufferPacker packer(buffer, sizeof(PRINTER_INFO_2W));
  PRINTER_INFO_2W record{};
  // The DEVMODE first, so that its DWORD members are aligned in any buffer the caller's
  // allocator hands out.
  if (facts.devmode) {
    record.pDevMode = reinterpret_cast<LPDEVMODEW>(packer.put_bytes(*facts.devmode, alignof(std::max_align_t)));
  }
  record.pServerName = facts.server_name.empty() ? nullptr : packer.put_string(facts.server_name);
  record.pPrinterName = packer.put_string(facts.printer_name);
  record.pShareName = packer.put_string(facts.share_name);
  record.pPortName = packer.put_string(facts.port_name);
  record.pDriverName = packer.put_string(facts.driver_name);
  record.pComment = packer.put_string(facts.comment);
  record.pLocation = packer.put_string(facts.location);
  record.pSepFile = packer.put_string(facts.sep_file);
  record.pPrintProcessor = packer.put_string(facts.print_processor);
  record.pDatatype = packer.put_string(facts.datatype);
  record.pParameters = packer.put_string(facts.parameters);
  record.pSecurityDescriptor = nullptr;
  record.Attributes = facts.attributes;
  record.Priority = facts.priority;
  record.DefaultPriority = facts.default_priority;
  record.StartTime = 0;
  record.UntilTime = 0;
  record.Status = facts.status;
  record.cJobs = facts.jobs;
  record.AveragePPM = 0;
  return {record, packer.used()};
}

}  // namespace

PrinterConfig read_printer_config(const std::filesystem::path& folder) {
  PrinterConfig config;
  std::istringstream lines(read_text_file(folder / "printer.conf"));
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::u16string value = text::to_utf16(std::string_view(line).substr(equals + 1));
    if (key == "name") {
      config.name = value;
    } else if (key == "driver") {
      config.driver = value;
    } else if (key == "port") {
      config.port = value;
    } else if (key == "server") {
      config.server = value;
    }
  }
  return config;
}

DWORD read_printer_attributes(const std::filesystem::path& folder) {
  const std::string text = read_text_file(folder / attributes_file_name);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && digits < 10 && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || value > 0xFFFFFFFFu) return PRINTER_ATTRIBUTE_LOCAL;
  return static_cast<DWORD>(value);
}

bool is_complete_devmode(std::span<const BYTE> bytes) {
  if (bytes.size() < devmode_header_size) return false;
  const std::size_t public_size = read_le16(bytes, devmode_size_offset);
  const std::size_t private_size = read_le16(bytes, devmode_driver_extra_offset);
  return public_size >= devmode_header_size && public_size + private_size == bytes.size();
}

std::optional<std::vector<BYTE>> read_devmode(const std::filesystem::path& folder) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(devmode_file(folder), error)) return std::nullopt;
  // Two 16-bit sizes bound a DEVMODE; a larger file is not one and is not read.
  const auto file_size = std::filesystem::file_size(devmode_file(folder), error);
  if (error || file_size > 2 * std::size_t{0xffff}) return std::nullopt;
  const std::string stored = read_text_file(devmode_file(folder));
  std::vector<BYTE> bytes(stored.begin(), stored.end());
  if (!is_complete_devmode(bytes)) return std::nullopt;
  return bytes;
}

bool store_devmode(const std::filesystem::path& folder, std::span<const BYTE> bytes) {
  std::error_code error;
  if (bytes.empty()) {
    std::filesystem::remove(devmode_file(folder), error);
    return !error;
  }
  if (!is_complete_devmode(bytes)) return false;
  return write_text_file(devmode_file(folder), std::string(bytes.begin(), bytes.end()));
}

}  // namespace winplat::spooler

// ---- Exports -----------------------------------------------------------------------------

using winplat::spooler::PrinterObject;

extern "C" BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  const auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (pcbNeeded == nullptr || (pPrinter == nullptr && cbBuf != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto facts = winplat::spooler::gather_level_2(*printer);
  const auto needed = winplat::spooler::pack_level_2(facts, nullptr).second;
  if (needed > std::numeric_limits<DWORD>::max()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *pcbNeeded = static_cast<DWORD>(needed);
  if (cbBuf < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Padding between the pieces reads as zero rather than as what the buffer held.
  std::memset(pPrinter, 0, static_cast<std::size_t>(needed));
  const auto record = winplat::spooler::pack_level_2(facts, pPrinter).first;
  std::memcpy(pPrinter, &record, sizeof record);
  return TRUE;
}
