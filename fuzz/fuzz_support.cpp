#include "fuzz_support.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The engine device a printer DC gives its driver; made here the same way.
namespace winplat::eng {
HDEV create_device();
}  // namespace winplat::eng

namespace fuzz_support {

namespace {

// Pools the driver heap may add over a run, beyond those it held when the driver was enabled.
constexpr long long kMostPoolsKept = 32;

// Whole pools the driver heap took from global memory between two counts, or -1 when the
// counts moved by anything else. A pool is a data block of 65,520 bytes and its free list of
// 32,760.
long long pools_added(const winplat::testing::GlobalMemoryCounts& before,
                      const winplat::testing::GlobalMemoryCounts& after) {
  constexpr long long kBlocksPerPool = 2;
  constexpr long long kBytesPerPool = 65520 + 32760;
  const long long blocks = after.live_blocks - before.live_blocks;
  const long long bytes = after.live_bytes - before.live_bytes;
  if (blocks < 0 || blocks % kBlocksPerPool != 0 || bytes != blocks / kBlocksPerPool * kBytesPerPool) return -1;
  return blocks / kBlocksPerPool;
}

}  // namespace

void check(bool condition) {
  if (!condition) std::abort();
}

winplat::testing::MachineRoot& printer_machine(const char16_t* folder) {
  static auto* root = [folder] {
    auto* made = new winplat::testing::MachineRoot();
    winplat::testing::remove_root_at_exit(*made);
    made->add_printer(kPrinterName);
    if (folder != nullptr) std::filesystem::create_directories(made->host_path_of(folder));
    return made;
  }();
  return *root;
}

winplat::testing::MachineRoot& driver_machine() {
  static auto* root = [] {
    auto* made = new winplat::testing::MachineRoot();
    winplat::testing::remove_root_at_exit(*made);
    // Installed without its user-interface library: the targets reach the graphics driver only,
    // and an instrumented library that the spooler loads and frees again would leave the
    // fuzzer's coverage counters pointing at unmapped memory.
    auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package.config_file.clear();
    made->install_driver(package, kPrinterName);
    // One reference each, never given back, keeps the libraries loaded across every DC and
    // driver the run enables (as the OS keeps a printer driver that is in use).
    for (const std::u16string& name :
         {package.graphics_driver_name, package.back_end_name, package.constraint_engine_name}) {
      LoadLibraryW((made->driver_directory() + name).c_str());
    }
    return made;
  }();
  return *root;
}

DriverSession::DriverSession() : root(driver_machine()) {
  host = winplat::testing::DdiHost::load_for_printer(root, kPrinterName);
  check(host != nullptr && host->enable_driver());
  check(OpenPrinterW(const_cast<LPWSTR>(kPrinterName), &printer, nullptr));
  pdev = host->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi,
                                                               &gdi, sizeof info, &info, nullptr,
                                                               const_cast<LPWSTR>(kPrinterName), printer);
  check(pdev != nullptr);
  surface.dhpdev = pdev;
}

void DriverSession::complete_with_engine_device() {
  host->hook_as<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev, winplat::eng::create_device());
  surface.iType = STYPE_DEVICE;
}

DWORD DriverSession::begin_document() {
  DOC_INFO_1W doc{};
  doc.pDocName = const_cast<LPWSTR>(u"Fuzz");
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  check(job != 0);
  check(host->hook_as<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&surface, const_cast<LPWSTR>(u"Fuzz"), job));
  check(host->hook_as<PFN_DrvStartPage>(INDEX_DrvStartPage)(&surface));
  return job;
}

void DriverSession::end_document(DWORD job) {
  host->hook_as<PFN_DrvSendPage>(INDEX_DrvSendPage)(&surface);
  host->hook_as<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&surface, 0);
  EndDocPrinter(printer);
  std::error_code ignored;
  std::filesystem::remove(root.job_file(kPrinterName, job), ignored);
}

DriverSession& driver_session() {
  // Never destroyed: the driver stays enabled for the run, as the engine keeps it while a DC
  // is open.
  static auto* session = new DriverSession();
  return *session;
}

void check_memory_back(const winplat::testing::GlobalMemoryCounts& before) {
  static long long pools_kept = 0;
  const long long added = pools_added(before, winplat::testing::global_memory_counts());
  check(added >= 0);
  pools_kept += added;
  check(pools_kept <= kMostPoolsKept);
}

PrinterJob start_printer_job() {
  PrinterJob out;
  std::u16string name(kPrinterName);
  check(OpenPrinterW(name.data(), &out.printer, nullptr) != FALSE);
  std::u16string document = u"fuzz";
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  out.job = StartDocPrinterW(out.printer, 1, reinterpret_cast<LPBYTE>(&doc));
  check(out.job != 0);
  return out;
}

std::vector<BYTE> finish_printer_job(const winplat::testing::MachineRoot& root, const PrinterJob& job) {
  EndDocPrinter(job.printer);
  ClosePrinter(job.printer);
  std::vector<BYTE> bytes = root.job_bytes(kPrinterName, job.job);
  std::filesystem::remove(root.job_file(kPrinterName, job.job));
  return bytes;
}

}  // namespace fuzz_support
