// The header stamp through a printer DC: every printed page carries the stamp's text in the
// printer's resident font 12, once per page start and once per page end.
#include "printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

// The printer installed in SetUp and named again when the job is printed and its spooled bytes are
// read back.
constexpr char16_t kPrinter[] = u"QUMO-C Stamp";

// Runs once per driver model, each time on a fresh MachineRoot with that model's package
// installed.
class StampJobTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(GetParam());
    root_.install_driver(package_, kPrinter);
    record_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_FALSE(record_.empty());
    // The default record is edited in place, so the job printed from record_ carries these stamp
    // settings.
    DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record_.data());
    dm.dmpStampUser = 1;
    dm.dmpStampPosition = 3;
    const std::u16string_view text = u"STAMP";
    // Clearing the whole text field first leaves zeros after the five copied characters, so no
    // default text survives behind them.
    std::fill(std::begin(dm.dmpStampUserText), std::end(dm.dmpStampUserText), 0);
    text.copy(dm.dmpStampUserText, text.size());
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> record_;
};

TEST_P(StampJobTest, EveryPageCarriesTheStamp) {
  // Two pages, so the expected per-page counts below are {2, 2}.
  const DWORD job = e2e::print_pages(kPrinter, record_, 2, u"Stamped");
  ASSERT_NE(job, 0u) << GetLastError();
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
  const std::string listing = qumoc::render_listing(stream);
  ASSERT_TRUE(stream.clean()) << listing;
  ASSERT_EQ(stream.copies.size(), 1u);
  std::vector<int> strings_per_page;
  std::vector<std::int64_t> fonts;
  // Each "page start" opens a new counter; resident-font strings before the first page start are
  // skipped rather than counted.
  for (const qumoc::Command& c : stream.copies[0].commands) {
    if (c.name == "page start") strings_per_page.push_back(0);
    if (c.name == "define resident font") fonts.push_back(c.value("number").value_or(-1));
    if (c.name == "string, resident font" && !strings_per_page.empty()) {
      ++strings_per_page.back();
      EXPECT_EQ(c.codes, (std::vector<std::uint16_t>{'S', 'T', 'A', 'M', 'P'})) << listing;
    }
  }
  // Drawn when the page starts and again when it ends (the same text at the same place).
  EXPECT_EQ(strings_per_page, (std::vector<int>{2, 2})) << listing;
  // Without this, the font loop below would pass even if no resident font were ever defined.
  ASSERT_FALSE(fonts.empty()) << listing;
  for (const std::int64_t font : fonts) EXPECT_EQ(font, 12) << listing;
}

// The name generator gives the instances readable ModelA and ModelB suffixes.
INSTANTIATE_TEST_SUITE_P(BothModels, StampJobTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "ModelA" : "ModelB"; });

}  // namespace
