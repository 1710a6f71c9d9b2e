// GetPrinterDriverW (level 2) and GetPrinterDriverDirectoryW (level 1).
#include "spooler/driver_record.h"
#include "spooler/installation.h"
#include "spooler/printer_object.h"

#include "root/machine.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstring>
#include <string>

namespace {

// Every DRIVER_INFO_2W reports this environment, whatever the caller passed.
constexpr char16_t kEnvironment[] = u"Windows NT x86";

// Places strings one after another behind a record; with no buffer it only measures.
class StringPacker {
 public:
  // start is the byte offset where strings begin, just past the fixed record.
  StringPacker(BYTE* buffer, std::size_t start) : buffer_(buffer), used_(start) {}
  LPWSTR put(std::u16string_view text) {
    // Rounds the offset up to a WCHAR boundary, e.g. 13 becomes 14 when alignof(WCHAR) is 2.
    used_ = (used_ + alignof(WCHAR) - 1) / alignof(WCHAR) * alignof(WCHAR);
    // In measuring mode nothing is copied and the returned pointer is null.
    BYTE* place = buffer_ == nullptr ? nullptr : buffer_ + used_;
    if (place != nullptr) {
      std::memcpy(place, text.data(), text.size() * sizeof(WCHAR));
      std::memset(place + text.size() * sizeof(WCHAR), 0, sizeof(WCHAR));
    }
    // Each string takes its characters plus a terminating null, so "abc" adds 8 bytes with 2-byte
    // WCHARs.
    used_ += (text.size() + 1) * sizeof(WCHAR);
    return reinterpret_cast<LPWSTR>(place);
  }
  std::size_t used() const { return used_; }

 private:
  BYTE* buffer_;
  std::size_t used_;
};

// Strings go after the struct in the buffer, and *used receives the total byte count. Measuring
// and filling the same record give the same size.
DRIVER_INFO_2W pack_driver(const winplat::spooler::DriverRecord& record, BYTE* buffer, std::size_t* used) {
  StringPacker packer(buffer, sizeof(DRIVER_INFO_2W));
  DRIVER_INFO_2W info{};
  info.cVersion = 3;
  info.pName = packer.put(record.name);
  info.pEnvironment = packer.put(kEnvironment);
  info.pDriverPath = packer.put(record.driver_path);
  info.pDataFile = packer.put(record.data_file);
  info.pConfigFile = packer.put(record.config_file);
  *used = packer.used();
  return info;
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR /*pEnvironment*/, DWORD Level, LPBYTE pDriverInfo,
                                         DWORD cbBuf, LPDWORD pcbNeeded) {
  const auto* printer = winplat::kernel::find<winplat::spooler::PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pcbNeeded == nullptr || (pDriverInfo == nullptr && cbBuf > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const auto record = winplat::spooler::read_driver_record(printer->folder);
  if (!record) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  // A first pass with no buffer measures the size.
  std::size_t needed = 0;
  pack_driver(*record, nullptr, &needed);
  *pcbNeeded = static_cast<DWORD>(needed);
  // *pcbNeeded has already been set, so a caller whose buffer is too small learns the size to
  // retry with.
  if (pDriverInfo == nullptr || cbBuf < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The packer writes the strings behind the record, and the struct is then copied to the buffer's
  // start. Its pointers are addresses inside the caller's buffer.
  const DRIVER_INFO_2W info = pack_driver(*record, pDriverInfo, &needed);
  std::memcpy(pDriverInfo, &info, sizeof info);
  return TRUE;
}

extern "C" BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR /*pEnvironment*/, DWORD Level,
                                                  LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded == nullptr || (pDriverDirectory == nullptr && cbBuf > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // A print server of the root has its own directory; any other name shares this machine's.
  std::u16string directory = machine->system_directory + u"\\spool\\drivers\\w32x86";
  std::error_code error;
  // A name counts as a server only when its root exists as a directory on the host. An empty name,
  // a null name or any other name gets the machine's own directory.
  if (pName != nullptr && pName[0] != 0 &&
      std::filesystem::is_directory(winplat::spooler::server_root(machine->host_root, pName), error)) {
    directory = winplat::spooler::server_driver_directory(*machine, pName);
  }
  // The size in bytes includes the terminator, so a 30-character path needs 62 bytes.
  const std::size_t needed = (directory.size() + 1) * sizeof(WCHAR);
  *pcbNeeded = static_cast<DWORD>(needed);
  if (pDriverDirectory == nullptr || cbBuf < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // needed covers the terminator that c_str provides, so the copied path is null-terminated.
  std::memcpy(pDriverDirectory, directory.c_str(), needed);
  return TRUE;
}
