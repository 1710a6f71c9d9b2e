// The graphics driver of each model as the engine meets it: installed with its whole driver
// set into a machine root, loaded through the printer's driver record, enabled, its context
// built from the production back end, constraint engine and device data file, and taken
// down again until nothing of the set is left in the process.
#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using winplat::testing::DdiHost;
using winplat::testing::DriverModel;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;
using Lines = std::vector<std::string>;

constexpr char16_t kPrinterName[] = u"QUMO-C End To End";

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
  return out;
}

// The file names of the modules loaded now, sorted.
Lines loaded_module_names() {
  Lines names;
  for (const auto& module : winplat::testing::loaded_modules()) {
    names.push_back(narrow(module.path.substr(module.path.find_last_of(u'\\') + 1)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

class GraphicsDriverTest : public testing::TestWithParam<DriverModel> {};

TEST_P(GraphicsDriverTest, BuildsItsContextFromTheDriverSetAndLeavesNothingBehind) {
  MachineRoot root;
  const auto package = winplat::testing::driver_package(GetParam());
  root.install_driver(package, kPrinterName);
  const std::string driver = narrow(package.graphics_driver_name);
  const std::string engine = narrow(package.constraint_engine_name);
  const long long blocks_at_start = winplat::testing::global_memory_counts().live_blocks;
  const unsigned opens_at_start = winplat::testing::call_count(Fault::CreateFile);

  auto host = DdiHost::load_for_printer(root, kPrinterName);
  ASSERT_NE(host, nullptr) << GetLastError();
  ASSERT_TRUE(host->enable_driver());
  ASSERT_TRUE(host->enable_driver());
  EXPECT_EQ(host->hook_indices().size(), 28u);

  winplat::testing::ScopedLoaderTrace trace;
  GDIINFO gdi{};
  DEVINFO device{};
  HSURF patterns[HS_DDI_MAX] = {};
  const auto enable_pdev = host->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  ASSERT_NE(enable_pdev, nullptr);
  enable_pdev(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi, &gdi, sizeof device, &device, nullptr,
              const_cast<LPWSTR>(kPrinterName), nullptr);

  // The production libraries accepted the driver's version word, and the model's data file
  // was read: the context holds them all.
  Lines with_context = {driver, "pdlgen.dll", engine};
  std::sort(with_context.begin(), with_context.end());
  EXPECT_EQ(loaded_module_names(), with_context);
  EXPECT_EQ(winplat::testing::call_count(Fault::CreateFile), opens_at_start + 1);
  EXPECT_EQ(trace.lines(), (Lines{"LoadLibraryW pdlgen.dll", "GetProcAddress pdlgen.dll EnableModule",
                                  "LoadLibraryW " + engine, "GetProcAddress " + engine + " EnableModule"}));

  host->disable_driver();
  EXPECT_EQ(loaded_module_names(), with_context);
  host->disable_driver();
  EXPECT_EQ(loaded_module_names(), Lines{driver});
  ASSERT_TRUE(host->free_library());
  EXPECT_EQ(loaded_module_names(), Lines{});
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks_at_start);
}

INSTANTIATE_TEST_SUITE_P(BothModels, GraphicsDriverTest, testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "ModelA" : "ModelB"; });

}  // namespace
