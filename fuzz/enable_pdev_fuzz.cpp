// Fuzzes an application's DEVMODE on its way into the graphics driver: arbitrary bytes, in a heap
// block of exactly the input's length, given to CreateDCW on an installed model A printer, which
// enables the driver with them; a one-page job is then printed through the real back end and the
// DC deleted. Nothing may crash, hang or leak, whatever the record's dmSize and dmDriverExtra say.
//
// A record whose dmSize and dmDriverExtra claim more bytes than the block holds is not passed on:
// the caller of CreateDCW promises that many bytes, and the engine copies them as given.
//
// A longer run than the one CTest makes, from the build tree of the test preset:
//   build/test/bin/enable_pdev_fuzz -max_total_time=600 build/test/fuzz/corpus/enable_pdev_fuzz \
//     fuzz/corpus/enable_pdev_fuzz
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

constexpr const char16_t* kPrinterName = u"Fuzz Printer";
constexpr std::size_t kSizeOffset = 68;         // dmSize
constexpr std::size_t kDriverExtraOffset = 70;  // dmDriverExtra
constexpr std::size_t kLongestInput = 4 * 4096;

winplat::testing::MachineRoot& machine() {
  static auto* root = [] {
    auto* made = new winplat::testing::MachineRoot();
    winplat::testing::remove_root_at_exit(*made);
    const auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    made->install_driver(package, kPrinterName);
    // The driver's libraries carry the fuzzer's coverage counters, which must stay mapped for
    // the whole run: one reference each, never given back, keeps them loaded across the DCs
    // (as the OS keeps a printer driver that is in use).
    for (const std::u16string& name :
         {package.graphics_driver_name, package.back_end_name, package.constraint_engine_name}) {
      LoadLibraryW((made->driver_directory() + name).c_str());
    }
    return made;
  }();
  return *root;
}

std::size_t read_u16(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::size_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kDriverExtraOffset + 2 || size > kLongestInput) return 0;
  if (read_u16(data, kSizeOffset) + read_u16(data, kDriverExtraOffset) > size) return 0;
  winplat::testing::MachineRoot& root = machine();

  const auto record = std::make_unique<BYTE[]>(size);
  std::memcpy(record.get(), data, size);
  HDC dc = CreateDCW(nullptr, kPrinterName, nullptr, reinterpret_cast<const DEVMODEW*>(record.get()));
  if (dc == nullptr) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Fuzz";
  const int job = StartDocW(dc, &doc);
  if (job > 0) {
    if (StartPage(dc) > 0) EndPage(dc);
    EndDoc(dc);
  }
  DeleteDC(dc);
  // The spooled bytes are not looked at; dropping them keeps a long run's disk use flat.
  if (job > 0) {
    std::error_code ignored;
    std::filesystem::remove(root.job_file(kPrinterName, static_cast<DWORD>(job)), ignored);
  }
  return 0;
}
