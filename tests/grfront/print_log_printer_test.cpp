// The print log of the installed driver: a job run through the driver's hooks on the real back
// end and engine leaves one record in the log file named by the printer's data, in the record
// version of the model's device data file.
#include "record_text.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using winplat::testing::DdiHost;
using winplat::testing::DriverModel;

// The same name is used to install the driver, open the printer and enable the PDEV, and the
// record's printer field must read back as this text.
constexpr const char16_t* kPrinter = u"Accounts Printer";

// One case per driver model: the log file the record is read from, and the version and log name
// the record must carry.
struct ModelCase {
  DriverModel model;
  const char16_t* log_file;
  const char* version;
  const char* log_name;
};

class PrintLogOnPrinter : public ::testing::TestWithParam<ModelCase> {};

// The hooks are called in the spooler's order (enable PDEV, start the document, start and send
// each page, end the document, disable the PDEV), and the log is read only after the printer is
// closed, so the record is whatever the whole job left.
TEST_P(PrintLogOnPrinter, AJobLeavesItsRecord) {
  const ModelCase& c = GetParam();
  winplat::testing::MachineRoot root;
  root.install_driver(winplat::testing::driver_package(c.model), kPrinter);
  auto host = DdiHost::load_for_printer(root, kPrinter);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
  GDIINFO gdi{};
  DEVINFO info{};
  HSURF patterns[HS_DDI_MAX] = {};
  // A null PDEV fails the test with the last error streamed beside it.
  DHPDEV pdev = host->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi, &gdi, sizeof info, &info, nullptr,
      const_cast<LPWSTR>(kPrinter), printer);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  SURFOBJ surface{};
  surface.dhpdev = pdev;
  DOC_INFO_1W doc{const_cast<LPWSTR>(u"ledger"), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  ASSERT_TRUE(host->hook_as<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&surface, const_cast<LPWSTR>(u"ledger"), job));
  // Three pages of one copy, each sent on its own: the record below must count 3 pages and 3
  // sheets.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(host->hook_as<PFN_DrvStartPage>(INDEX_DrvStartPage)(&surface));
    ASSERT_TRUE(host->hook_as<PFN_DrvSendPage>(INDEX_DrvSendPage)(&surface));
  }
  ASSERT_TRUE(host->hook_as<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&surface, 0));
  EndDocPrinter(printer);
  host->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
  ClosePrinter(printer);

  // The Windows path is mapped to a host file through the machine root; binary mode keeps CR LF
  // line ends, so the loop strips the '\r' itself.
  std::ifstream in(root.host_path_of(std::u16string(u"C:\\WINDOWS\\temp\\Printlog\\") + c.log_file), std::ios::binary);
  std::vector<std::map<std::string, std::optional<std::string>>> records;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto fields = zdrvlog::parse_record(line);
    // A line that does not parse as a record fails the test and is printed.
    ASSERT_TRUE(fields.has_value()) << line;
    auto& record = records.emplace_back();
    // A key repeated within one line keeps its last value.
    for (const auto& field : *fields) record[field.key] = field.value;
  }
  // Exactly one line in the file: a second record from the same job fails here.
  ASSERT_EQ(records.size(), 1u);
  auto& r = records[0];
  EXPECT_EQ(r["version"], c.version);
  EXPECT_EQ(r["log_name"], c.log_name);
  EXPECT_EQ(r["printer"], "Accounts Printer");
  EXPECT_EQ(r["port"], "LPT1:");
  EXPECT_EQ(r["document"], "ledger");
  EXPECT_EQ(r["pages"], "3");
  EXPECT_EQ(r["copies"], "1");
  EXPECT_EQ(r["sheets"], "3");
  EXPECT_EQ(r["computer"], "QUMOHOST");
  host.reset();
}

INSTANTIATE_TEST_SUITE_P(Models, PrintLogOnPrinter,
                         ::testing::Values(ModelCase{DriverModel::A, u"gfxdrv_a.log", "2", "Quelm C710D"},
                                           ModelCase{DriverModel::B, u"gfxdrv_b.log", "1", "Quelm C710"}));

}  // namespace
