// The work folder and the port name.
#include "grfront/entry/work_folder.h"

#include "grfront/entry/heap.h"

#include <winplat/spooler.h>

#include <cstring>

namespace {

constexpr WCHAR kWorkFolderName[] = u"_qumoc\\";
// Drive letter, colon and backslash, kept from the driver directory.
constexpr DWORD kDrivePartLength = 3;
constexpr DWORD kWorkFolderNameLength =
    sizeof(kWorkFolderName) / sizeof(WCHAR) - 1;

// Length of text that ends within limit characters, or limit when it does not.
DWORD bounded_length(LPCWSTR text, DWORD limit) {
  DWORD length = 0;
  while (length < limit && text[length] != 0)
    ++length;
  return length;
}

} // namespace

// ---- Exports
// ------------------------------------------------------------------------------

LPWSTR TempDirPath(LPCWSTR driver_directory, LPWSTR out, DWORD buffer_bytes) {
  if (driver_directory == nullptr || out == nullptr)
    return nullptr;
  const DWORD capacity = buffer_bytes / sizeof(WCHAR);
  // The directory is measured only as far as the buffer reaches, so a text that
  // does not end there is refused without being read beyond.
  const DWORD length = bounded_length(driver_directory, capacity);
  if (length == capacity)
    return nullptr;
  // A directory without its drive part would leave the folder name after
  // unwritten characters, and the folder name itself needs room of its own.
  if (length < kDrivePartLength ||
      capacity < kDrivePartLength + kWorkFolderNameLength + 1)
    return nullptr;
  std::memcpy(out, driver_directory, kDrivePartLength * sizeof(WCHAR));
  std::memcpy(out + kDrivePartLength, kWorkFolderName, sizeof(kWorkFolderName));
  return out;
}

INT PortNameGet(HANDLE printer, LPWSTR out) {
  if (out == nullptr)
    return 0;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) {
    out[0] = 0;
    return 0;
  }
  auto *record = static_cast<BYTE *>(GfMemAlloc(needed));
  if (record == nullptr)
    return 0;
  DWORD written = 0;
  if (!GetPrinterW(printer, 2, record, needed, &written)) {
    out[0] = 0;
  } else {
    const auto *info = reinterpret_cast<const PRINTER_INFO_2W *>(record);
    const LPCWSTR port = info->pPortName;
    const DWORD length =
        port == nullptr ? 0 : bounded_length(port, kPortNameLongest);
    if (length != 0)
      std::memcpy(out, port, length * sizeof(WCHAR));
    out[length] = 0;
  }
  GfMemFree(record);
  return 0;
}
