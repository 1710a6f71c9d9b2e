// N-up sheets through a printer DC on each model: the application's pages are placed on one
// physical sheet with its dividing lines, and a page of another size closes the sheet early.
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr const char16_t* kPrinter = u"Quelm Imposition";

class NupSheetTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override { root_.install_driver(winplat::testing::driver_package(GetParam()), kPrinter); }

  // The model's default record with N-up set: across x down cells in the given order, borders
  // drawn.
  std::vector<BYTE> nup_record(BYTE across, BYTE down, BYTE order, BYTE extra) const {
    std::vector<BYTE> record =
        e2e::default_record(root_, kPrinter, winplat::testing::driver_package(GetParam()).constraint_engine_name);
    if (record.empty()) return record;
    auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
    dm.dmpNup = 1;
    dm.dmpNupAcross = across;
    dm.dmpNupDown = down;
    dm.dmpNupOrder = order;
    dm.dmpNup299 = extra;
    dm.dmpNupBorder = 1;
    return record;
  }

  qumoc::Copy decoded(DWORD job) const {
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    EXPECT_EQ(stream.copies.size(), 1u);
    listing_ = qumoc::render_listing(stream);
    return stream.copies.empty() ? qumoc::Copy{} : stream.copies[0];
  }

  MachineRoot root_;
  mutable std::string listing_;
};

// The open figures of a copy: the lines drawn, with the pen width and dash in force for each.
struct Line {
  std::vector<qumoc::Point> points;
  std::int64_t width;
  std::int64_t dash;
};
std::vector<Line> lines_of(const qumoc::Copy& copy) {
  std::vector<Line> lines;
  std::int64_t width = -1;
  std::int64_t dash = -1;
  for (const qumoc::Command& command : copy.commands) {
    if (command.name == "line width and dash") {
      width = command.value("width").value_or(-1);
      dash = command.value("dash").value_or(-1);
    }
    if (command.name == "polygon" && command.value("closed") == 0) lines.push_back({command.points, width, dash});
  }
  return lines;
}

TEST_P(NupSheetTest, FourPagesOnOneSheetWithItsDividers) {
  const std::vector<BYTE> record = nup_record(2, 2, 4, 1);
  ASSERT_FALSE(record.empty());
  const DWORD job = e2e::print_pages(kPrinter, record, 4, u"Four up");
  ASSERT_NE(job, 0u) << GetLastError();
  const qumoc::Copy copy = decoded(job);
  EXPECT_EQ(e2e::count_of(copy, "page start"), 1) << listing_;
  EXPECT_EQ(e2e::count_of(copy, "page end"), 1);

  // Two dashed lines three dots wide that cross the sheet, one each way, meeting in its middle
  // (the page store sends them band by band, in the printer's orientation).
  const std::vector<Line> lines = lines_of(copy);
  ASSERT_EQ(lines.size(), 2u) << listing_;
  for (const Line& line : lines) {
    EXPECT_EQ(line.width, 3);
    EXPECT_EQ(line.dash, 0xFFFF0000);
    ASSERT_EQ(line.points.size(), 2u);
  }
  const bool first_is_vertical = lines[0].points[0].x == lines[0].points[1].x;
  const auto& vertical = lines[first_is_vertical ? 0 : 1].points;
  const auto& horizontal = lines[first_is_vertical ? 1 : 0].points;
  ASSERT_EQ(vertical[0].x, vertical[1].x) << listing_;
  ASSERT_EQ(horizontal[0].y, horizontal[1].y) << listing_;
  EXPECT_EQ(std::min(vertical[0].y, vertical[1].y), 0);
  EXPECT_EQ(std::min(horizontal[0].x, horizontal[1].x), 0);
  EXPECT_NEAR(vertical[0].x, (horizontal[0].x + horizontal[1].x) / 2, 1);
  EXPECT_NEAR(horizontal[0].y, (vertical[0].y + vertical[1].y) / 2, 1);

  // Five pages make two sheets; only the first page of each sheet draws the lines.
  const DWORD five = e2e::print_pages(kPrinter, record, 5, u"Five up");
  ASSERT_NE(five, 0u) << GetLastError();
  const qumoc::Copy two_sheets = decoded(five);
  EXPECT_EQ(e2e::count_of(two_sheets, "page end"), 2) << listing_;
  EXPECT_EQ(lines_of(two_sheets).size(), 4u);
}

TEST_P(NupSheetTest, APageOfAnotherSizeClosesATwoUpSheetEarly) {
  std::vector<BYTE> record = nup_record(2, 1, 4, 0);
  ASSERT_FALSE(record.empty());
  // Two pages of one size share the sheet.
  const DWORD same = e2e::print_pages(kPrinter, record, 2, u"Two up");
  ASSERT_NE(same, 0u) << GetLastError();
  EXPECT_EQ(e2e::count_of(decoded(same), "page end"), 1) << listing_;

  // The second page on other paper: the first sheet goes out with one page.
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Two sizes";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  const SHORT first_paper = dm.dmPaperSize;
  // A4 (9) and A5 (11).
  dm.dmPaperSize = first_paper == 9 ? 11 : 9;
  dm.dmFields |= DM_PAPERSIZE;
  ASSERT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())), nullptr) << GetLastError();
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const qumoc::Copy copy = decoded(static_cast<DWORD>(job));
  EXPECT_EQ(e2e::count_of(copy, "page start"), 2) << listing_;
  EXPECT_EQ(e2e::count_of(copy, "page end"), 2);
  // Each sheet has its dividing line.
  EXPECT_EQ(lines_of(copy).size(), 2u);
}

TEST_P(NupSheetTest, AResetThatRestartsTheJobSendsTheWaitingSheetFirst) {
  std::vector<BYTE> record = nup_record(2, 1, 4, 0);
  ASSERT_FALSE(record.empty());
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  const std::u16string_view user = u"alice";
  std::copy(user.begin(), user.end(), dm.dmpUserId);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Restart";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  // Another user is a setting the printer takes per job: the job restarts, and the sheet with
  // the one page waiting goes out with the first job.
  dm.dmpUserId[0] = u'b';
  ASSERT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())), nullptr) << GetLastError();
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 2u) << qumoc::render_listing(stream);
  for (const qumoc::Copy& copy : stream.copies) {
    EXPECT_EQ(e2e::count_of(copy, "page end"), 1) << qumoc::render_listing(stream);
    EXPECT_EQ(lines_of(copy).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, NupSheetTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "ModelA" : "ModelB"; });

}  // namespace
