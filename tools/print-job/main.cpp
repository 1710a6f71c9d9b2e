// qumoc-print-job OUTPUT_FILE: prints as an application does. Model A's driver is installed
// into a fresh machine root, a three-page job goes from CreateDCW to DeleteDC through the
// graphics driver, the constraint engine and the back end, and the bytes the spooler received
// are copied to OUTPUT_FILE.
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr char16_t kPrinterName[] = u"Quelm Office";
constexpr int kPages = 3;

struct JobFailure {
  std::string message;
};

void check(bool ok, const char* call) {
  if (!ok) throw JobFailure{std::string(call) + " failed with error " + std::to_string(GetLastError())};
}

std::vector<BYTE> print_job(winplat::testing::MachineRoot& root) {
  root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kPrinterName);
  HDC dc = CreateDCW(nullptr, kPrinterName, nullptr, nullptr);
  check(dc != nullptr, "CreateDCW");
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Quarterly report";
  const int job = StartDocW(dc, &doc);
  check(job > 0, "StartDocW");
  for (int page = 0; page < kPages; ++page) {
    check(StartPage(dc) > 0, "StartPage");
    check(EndPage(dc) > 0, "EndPage");
  }
  check(EndDoc(dc) > 0, "EndDoc");
  check(DeleteDC(dc) != FALSE, "DeleteDC");
  return root.job_bytes(kPrinterName, static_cast<DWORD>(job));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qumoc-print-job OUTPUT_FILE\n");
    return 2;
  }
  try {
    winplat::testing::MachineRoot root;
    const std::vector<BYTE> bytes = print_job(root);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw JobFailure{std::string("cannot write ") + argv[1]};
  } catch (const JobFailure& failure) {
    std::fprintf(stderr, "qumoc-print-job: %s\n", failure.message.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qumoc-print-job: %s\n", error.what());
    return 1;
  }
  return 0;
}
