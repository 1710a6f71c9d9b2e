// The records at the edges of what the graphics driver refuses (the table its refusal tests and the
// hold's tests read, tests/fixtures/printable_rows.h), sent by every road that holds them: the
// application's record to CreateDCW, the same record to DocumentPropertiesW, the record stored as
// the printer's (SetPrinterW) with a job that passes its public part only, and with one that passes
// none. By each road the held record says the same, and a job of two pages prints: nothing the hold keeps is refused at the document's
// start, and a user size prints on the paper the held record names.
#include "fixtures/printable_rows.h"
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Every Road";
constexpr SHORT kA4 = 9;

class HeldByEveryRoad : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(GetParam());
    root_.install_driver(package_, kPrinter);
    defaults_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_EQ(defaults_.size(), sizeof(DRIVER_DEVMODE));
    DRIVER_DEVMODE& d = *reinterpret_cast<DRIVER_DEVMODE*>(defaults_.data());
    d.dmFields |= DM_PAPERSIZE;
    d.dmPaperSize = kA4;
  }

  // Two pages from CreateDCW to DeleteDC with the record (empty: none), then what they printed:
  // every side of the stream, none cut; empty when a call failed.
  std::vector<qumoc::RenderedPage> print(const std::vector<BYTE>& application) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr,
                       application.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(application.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return {};
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Every road";
    SetLastError(ERROR_SUCCESS);
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0) << "refused at the start: " << GetLastError();
    bool ended = false;
    if (job > 0) {
      for (int page = 0; page < 2; ++page) {
        EXPECT_GT(StartPage(dc), 0) << GetLastError();
        EXPECT_GT(EndPage(dc), 0) << GetLastError();
      }
      ended = EndDoc(dc) > 0;
      EXPECT_TRUE(ended) << GetLastError();
    }
    EXPECT_TRUE(DeleteDC(dc));
    if (!ended) return {};
    const std::vector<BYTE> bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
    EXPECT_TRUE(qumoc::decode_stream(bytes).clean());
    std::vector<qumoc::RenderedPage> sides;
    qumoc::PageRenderer renderer(qumoc::RenderOptions{},
                                 [&](const qumoc::RenderedPage& page, qumoc::PageWindows&) { sides.push_back(page); });
    qumoc::StreamDecoder decoder(renderer);
    decoder.feed(bytes);
    decoder.finish();
    for (const qumoc::RenderedPage& side : sides) EXPECT_FALSE(side.cut) << "side " << side.number;
    return sides;
  }

  // The job printed what the held record says: some side, and a user size on its own paper.
  void expect_printed(const std::vector<qumoc::RenderedPage>& sides, const DRIVER_DEVMODE& held) {
    EXPECT_FALSE(sides.empty()) << "the job prints";
    if (held.dmPaperSize != 256) return;
    for (const qumoc::RenderedPage& side : sides) {
      EXPECT_EQ(side.paper, "custom");
      EXPECT_NEAR(side.width, held.dmPaperWidth * 600 / 254, 2);
      EXPECT_NEAR(side.height, held.dmPaperLength * 600 / 254, 2);
    }
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> defaults_;
};

// The page-set rows are not sent here: the printer's dialog writes the two-sided members anew
// from the public one, as the Duplex page writes one-sided or two-sided, so the private flags an
// application sets beside a public member left unset do not come back from it. Their jobs by the
// other roads are in held_devmode_job_test.cpp.
TEST_P(HeldByEveryRoad, TheSameHeldRecordPrints) {
  for (const printable_rows::Row& row : printable_rows::rows()) {
    if (row.question == printable_rows::Question::PageSet) continue;
    SCOPED_TRACE(row.name);
    std::vector<BYTE> application = defaults_;
    printable_rows::apply(row, *reinterpret_cast<DRIVER_DEVMODE*>(application.data()));
    {
      SCOPED_TRACE("CreateDCW");
      const std::vector<BYTE> held = e2e::held_record(root_, kPrinter, package_.constraint_engine_name, application);
      ASSERT_EQ(held.size(), sizeof(DRIVER_DEVMODE));
      printable_rows::expect_held(row, *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
      expect_printed(print(application), *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
    }
    {
      SCOPED_TRACE("DocumentPropertiesW");
      const std::vector<BYTE> held = e2e::document_properties_record(kPrinter, application);
      ASSERT_EQ(held.size(), sizeof(DRIVER_DEVMODE));
      printable_rows::expect_held(row, *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
      // What an application prints with after the printer's dialog.
      expect_printed(print(held), *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
    }
    {
      SCOPED_TRACE("the stored record and a public-only record");
      ASSERT_TRUE(e2e::store_printer_record(kPrinter, application));
      // The public part an application keeps of the printer's record.
      std::vector<BYTE> public_only = application;
      reinterpret_cast<DRIVER_DEVMODE*>(public_only.data())->dmDriverExtra = 0;
      public_only.resize(kDevmodePublicSize);
      const std::vector<BYTE> held = e2e::held_record(root_, kPrinter, package_.constraint_engine_name, public_only);
      ASSERT_EQ(held.size(), sizeof(DRIVER_DEVMODE));
      printable_rows::expect_held(row, *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
      expect_printed(print(public_only), *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
      ASSERT_TRUE(e2e::store_printer_record(kPrinter, defaults_));
    }
    {
      SCOPED_TRACE("the stored record");
      ASSERT_TRUE(e2e::store_printer_record(kPrinter, application));
      const std::vector<BYTE> shown = e2e::document_properties_record(kPrinter, {});
      ASSERT_EQ(shown.size(), sizeof(DRIVER_DEVMODE));
      printable_rows::expect_held(row, *reinterpret_cast<const DRIVER_DEVMODE*>(shown.data()));
      const std::vector<BYTE> held = e2e::held_record(root_, kPrinter, package_.constraint_engine_name, {});
      ASSERT_EQ(held.size(), sizeof(DRIVER_DEVMODE));
      printable_rows::expect_held(row, *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
      expect_printed(print({}), *reinterpret_cast<const DRIVER_DEVMODE*>(held.data()));
      ASSERT_TRUE(e2e::store_printer_record(kPrinter, defaults_));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, HeldByEveryRoad, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return std::string(info.param == DriverModel::A ? "ModelA" : "ModelB"); });

}  // namespace
