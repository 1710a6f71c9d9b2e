// An application prints through a printer DC: CreateDCW to DeleteDC on an installed model,
// the job's bytes taken from the spooler and decoded.
#include "qumoc/decoder.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr const char16_t* kPrinter = u"Quelm Office";

class PrintJobTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override { root_.install_driver(winplat::testing::driver_package(GetParam()), kPrinter); }

  // Prints `pages` empty pages; the spooler job's id, or 0 when a call failed.
  DWORD print(int pages, bool* end_doc_ok = nullptr, bool fail_writes_at_end = false) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    if (dc == nullptr) return 0;
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Quarterly report";
    const int job = StartDocW(dc, &doc);
    bool ok = job > 0;
    for (int page = 0; ok && page < pages; ++page) ok = StartPage(dc) > 0 && EndPage(dc) > 0;
    if (fail_writes_at_end) winplat::testing::fail_from_call(winplat::testing::Fault::WritePrinter, 1);
    SetLastError(0);
    const bool ended = EndDoc(dc) > 0;
    if (!ended) end_doc_error_ = GetLastError();
    winplat::testing::clear_faults();
    if (end_doc_ok != nullptr) *end_doc_ok = ended;
    EXPECT_TRUE(DeleteDC(dc));
    return ok && job > 0 ? static_cast<DWORD>(job) : 0;
  }

  // The job-header word and value of the model's device data file.
  DWORD data_file_word(std::size_t offset) const {
    std::ifstream file(winplat::testing::driver_package(GetParam()).device_data, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(offset));
    unsigned char bytes[4] = {};
    file.read(reinterpret_cast<char*>(bytes), 4);
    return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
  }

  MachineRoot root_;
  DWORD end_doc_error_ = 0;
};

std::vector<std::string> names(const qumoc::Copy& copy) {
  std::vector<std::string> out;
  for (const qumoc::Command& command : copy.commands) out.emplace_back(command.name);
  return out;
}

TEST_P(PrintJobTest, ThreePageSimplexJobFromCreateDcToDeleteDc) {
  bool end_doc_ok = false;
  const DWORD job = print(3, &end_doc_ok);
  ASSERT_NE(job, 0u) << GetLastError();
  EXPECT_TRUE(end_doc_ok);
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Copy& copy = stream.copies[0];
  EXPECT_TRUE(copy.closed);

  // The job header carries the data file's header words and the document name.
  const DWORD header_value = data_file_word(792);
  const DWORD header_word = data_file_word(796);
  ASSERT_FALSE(copy.commands.empty());
  const qumoc::Command& header = copy.commands[0];
  ASSERT_EQ(header.name, "job header");
  EXPECT_EQ(header.value("header_word1"), std::int64_t((header_word >> 8) & 0xFF));
  EXPECT_EQ(header.value("header_word2"), std::int64_t(header_word & 0xFF));
  EXPECT_EQ(header.value("header_byte"), std::int64_t(header_value & 0xFF));
  EXPECT_EQ(header.value("copies"), 1);
  ASSERT_NE(header.field("document_name"), nullptr);
  EXPECT_EQ(header.field("document_name")->text, "Quarterly report");
  EXPECT_GT(header.value("attribute_count").value_or(0), 0);

  // Three pages, each started with the job's paper, resolution, orientation and colour, and
  // ended.
  std::vector<const qumoc::Command*> starts;
  int ends = 0;
  for (const qumoc::Command& command : copy.commands) {
    if (command.name == "page start") starts.push_back(&command);
    if (command.name == "page end") ++ends;
  }
  ASSERT_EQ(starts.size(), 3u) << qumoc::render_listing(stream);
  EXPECT_EQ(ends, 3);
  EXPECT_EQ(names(copy).back(), "page end");
  for (const qumoc::Command* start : starts) {
    EXPECT_EQ(start->value("dpi_by_10"), 60);
    EXPECT_EQ(start->value("paper"), starts[0]->value("paper"));
    EXPECT_EQ(start->value("page_flags"), starts[0]->value("page_flags"));
    EXPECT_EQ(start->value("colour"), 0x81);
    EXPECT_GT(start->value("attribute_count").value_or(0), 0);
  }
}

TEST_P(PrintJobTest, AFailedWriteAtJobEndMakesEndDocFail) {
  bool end_doc_ok = true;
  print(1, &end_doc_ok, true);
  EXPECT_FALSE(end_doc_ok);
  EXPECT_NE(end_doc_error_, 0u);
}

// ResetDCW between pages moves the running job to the new device: one job, every page in it.
TEST_P(PrintJobTest, ResetDcBetweenPagesKeepsTheJob) {
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Reset";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  BYTE devmode[220] = {};
  DEVMODEW* record = reinterpret_cast<DEVMODEW*>(devmode);
  devmode[68] = 220;  // dmSize; no private part, no fields: the settings stay as they are
  EXPECT_NE(ResetDCW(dc, record), nullptr) << GetLastError();
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const auto listed = names(stream.copies[0]);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "job header"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "page start"), 3) << qumoc::render_listing(stream);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "page end"), 3);
}

// SETCOPYCOUNT sent by the application after StartDoc reaches the job header before the
// first page goes out.
TEST_P(PrintJobTest, SetCopyCountEscapeReachesTheJobHeader) {
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Copies";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  const int requested = 3;
  int granted = 0;
  EXPECT_EQ(ExtEscape(dc, SETCOPYCOUNT, sizeof requested, reinterpret_cast<LPCSTR>(&requested), sizeof granted,
                      reinterpret_cast<LPSTR>(&granted)),
            1);
  EXPECT_EQ(granted, 3);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Command& header = stream.copies[0].commands.at(0);
  ASSERT_EQ(header.name, "job header");
  EXPECT_EQ(header.value("copies"), 3);
}

INSTANTIATE_TEST_SUITE_P(Models, PrintJobTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "A" : "B"; });

}  // namespace
