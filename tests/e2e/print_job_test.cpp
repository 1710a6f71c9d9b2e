// An application prints through a printer DC: CreateDCW to DeleteDC on an installed model,
// the job's bytes taken from the spooler and decoded.
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr const char16_t* kPrinter = u"Quelm Office";

class PrintJobTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    auto package = winplat::testing::driver_package(GetParam());
    root_.install_driver(package, kPrinter);
  }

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

bool has_job(const MachineRoot& root, DWORD job) {
  const std::vector<DWORD> jobs = root.job_ids(kPrinter);
  return std::find(jobs.begin(), jobs.end(), job) != jobs.end();
}

TEST_P(PrintJobTest, AFailedWriteAtJobEndMakesEndDocFail) {
  bool end_doc_ok = true;
  const DWORD job = print(1, &end_doc_ok, true);
  EXPECT_FALSE(end_doc_ok);
  EXPECT_NE(end_doc_error_, 0u);
  // What was written of it leaves the queue with it.
  ASSERT_NE(job, 0u);
  EXPECT_FALSE(has_job(root_, job));
}

std::vector<BYTE> model_default_record(const MachineRoot& root, DriverModel model) {
  return e2e::default_record(root, kPrinter, winplat::testing::driver_package(model).constraint_engine_name);
}

// A document that fails at its end leaves no job in the queue, as a cancelled one leaves none,
// however it came to fail: a one-page document asking for the even pages only (nothing to print),
// or a form recording whose form cannot be written.
TEST_P(PrintJobTest, ADocumentThatFailsAtItsEndLeavesNoJob) {
  struct Road {
    const char* name;
    void (*change)(DRIVER_DEVMODE&);
    std::optional<winplat::testing::Fault> fails_at_end;  // from the first such call on
    DWORD error;                                          // of EndDoc; 0 for any
  };
  const Road roads[] = {
      {"even pages only, one page",
       [](DRIVER_DEVMODE& d) {
         d.dmDuplex = 0;
         d.dmpDuplex = 0x10;  // the odd pages are dropped
       },
       std::nullopt, ERROR_INVALID_PARAMETER},
      {"a recording whose form cannot be written",
       [](DRIVER_DEVMODE& d) {
         d.dmpOverlay = 1;
         d.dmpOverlayMode = 2;
         d.dmpOverlayOnce = 0;
         const std::u16string_view form = u"C:\\forms\\letterhead.ovl";
         std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
         form.copy(d.dmpOverlayFile, form.size());
       },
       winplat::testing::Fault::WriteFile, 0},
  };
  std::filesystem::create_directories(root_.host_path_of(u"C:\\forms"));
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    std::vector<BYTE> record = model_default_record(root_, GetParam());
    ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
    road.change(*reinterpret_cast<DRIVER_DEVMODE*>(record.data()));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Failing";
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0) << GetLastError();
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_TRUE(Rectangle(dc, 200, 200, 401, 401));
    EXPECT_GT(EndPage(dc), 0);
    if (road.fails_at_end) winplat::testing::fail_from_call(*road.fails_at_end, 1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_LE(EndDoc(dc), 0);
    const DWORD error = GetLastError();
    winplat::testing::clear_faults();
    if (road.error != 0) {
      EXPECT_EQ(error, road.error);
    } else {
      EXPECT_NE(error, DWORD{ERROR_SUCCESS});
    }
    EXPECT_FALSE(has_job(root_, static_cast<DWORD>(job)));
    EXPECT_TRUE(DeleteDC(dc));
  }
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
  // The printer's settings again, as the application's print dialog handed them over: nothing
  // that the job carries changes.
  const std::vector<BYTE> record = e2e::printer_devmode(kPrinter);
  ASSERT_FALSE(record.empty());
  EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())), nullptr) << GetLastError();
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

// Prints `pages` empty pages with an application DEVMODE: the model's default record, changed
// by `change`. The spooler job's id, or 0 when a call failed.
template <typename Change>
DWORD print_with_devmode(const MachineRoot& root, DriverModel model, int pages, Change change) {
  std::vector<BYTE> record = model_default_record(root, model);
  if (record.empty()) return 0;
  change(*reinterpret_cast<DRIVER_DEVMODE*>(record.data()));
  return e2e::print_pages(kPrinter, record, pages, u"Settings");
}

using e2e::count_of;

// Collated copies without the printer's sorter: the whole job is sent once per copy, each copy
// closed on its own and its header asking for one.
TEST_P(PrintJobTest, CollatedCopiesFromTheDevmodeRepeatTheJob) {
  const DWORD job = print_with_devmode(root_, GetParam(), 2, [](DRIVER_DEVMODE& dm) {
    dm.dmFields |= DM_COPIES | DM_COLLATE;
    dm.dmCopies = 3;
    dm.dmCollate = 1;
    dm.dmpSortMode = 0;
  });
  ASSERT_NE(job, 0u) << GetLastError();
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 3u) << qumoc::render_listing(stream);
  for (const qumoc::Copy& copy : stream.copies) {
    EXPECT_TRUE(copy.closed);
    ASSERT_FALSE(copy.commands.empty());
    ASSERT_EQ(copy.commands[0].name, "job header");
    EXPECT_EQ(copy.commands[0].value("copies"), 1);
    EXPECT_EQ(count_of(copy, "page start"), 2);
    EXPECT_EQ(count_of(copy, "page end"), 2);
  }
}

// Uncollated copies, and collated ones the printer's sorter makes (sort mode 0x81), are the
// printer's to make: the job goes once with the count in its header.
TEST_P(PrintJobTest, CopiesThePrinterMakesGoInTheHeader) {
  struct Case {
    short collate;
    BYTE sort_mode;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0x81}}) {
    SCOPED_TRACE(testing::Message() << "collate " << c.collate << ", sort mode " << int{c.sort_mode});
    const DWORD job = print_with_devmode(root_, GetParam(), 2, [&c](DRIVER_DEVMODE& dm) {
      dm.dmFields |= DM_COPIES | DM_COLLATE;
      dm.dmCopies = 3;
      dm.dmCollate = c.collate;
      dm.dmpSortMode = c.sort_mode;
    });
    ASSERT_NE(job, 0u) << GetLastError();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u) << qumoc::render_listing(stream);
    const qumoc::Copy& copy = stream.copies[0];
    EXPECT_TRUE(copy.closed);
    ASSERT_FALSE(copy.commands.empty());
    EXPECT_EQ(copy.commands[0].value("copies"), 3);
    EXPECT_EQ(count_of(copy, "page start"), 2);
  }
}

// Odd or even pages only: the other pages never reach the printer. The selection lives in the
// private duplex member, which a simplex or two-sided dmDuplex in the record overrides, so
// the record asks for neither.
TEST_P(PrintJobTest, OddOrEvenPagesOnly) {
  struct Case {
    BYTE selection;
    std::ptrdiff_t printed;
  };
  // With blank-back-side tracking (0x2, and side counting 0x1) the pages printed are the
  // same: the first page kept is the first one printed, whichever page was dropped before it.
  for (const Case& c : {Case{0x8, 3}, Case{0x10, 2}, Case{0xA, 3}, Case{0xB, 3}, Case{0x12, 2}, Case{0x13, 2}}) {
    SCOPED_TRACE(testing::Message() << "selection " << int{c.selection});
    const DWORD job = print_with_devmode(root_, GetParam(), 5, [&c](DRIVER_DEVMODE& dm) {
      dm.dmDuplex = 0;
      dm.dmpDuplex = c.selection;
    });
    ASSERT_NE(job, 0u) << GetLastError();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u);
    EXPECT_EQ(count_of(stream.copies[0], "page start"), c.printed) << qumoc::render_listing(stream);
    EXPECT_EQ(count_of(stream.copies[0], "page end"), c.printed);
  }
}

// With banding on, each page goes out through the band loop; empty pages carry no bands, so
// the job holds the same page commands as without banding.
TEST_P(PrintJobTest, BandedJobHasTheSamePageCommands) {
  std::vector<qumoc::Stream> streams;
  for (const BYTE banding : {BYTE{0}, BYTE{1}}) {
    SCOPED_TRACE(testing::Message() << "banding " << int{banding});
    const DWORD job =
        print_with_devmode(root_, GetParam(), 2, [banding](DRIVER_DEVMODE& dm) { dm.dmpEtc758 = banding; });
    ASSERT_NE(job, 0u) << GetLastError();
    streams.push_back(qumoc::decode_stream(root_.job_bytes(kPrinter, job)));
    ASSERT_TRUE(streams.back().clean()) << qumoc::render_listing(streams.back());
    ASSERT_EQ(streams.back().copies.size(), 1u);
    EXPECT_TRUE(streams.back().copies[0].closed);
  }
  const qumoc::Copy& plain = streams[0].copies[0];
  const qumoc::Copy& banded = streams[1].copies[0];
  EXPECT_EQ(count_of(banded, "page start"), 2) << qumoc::render_listing(streams[1]);
  EXPECT_EQ(count_of(banded, "page end"), 2);
  ASSERT_EQ(names(banded), names(plain)) << qumoc::render_listing(streams[1]);
  for (std::size_t i = 0; i < plain.commands.size(); ++i) {
    const qumoc::Command& a = plain.commands[i];
    const qumoc::Command& b = banded.commands[i];
    if (a.name != "page start" && a.name != "page end") continue;
    ASSERT_EQ(a.fields.size(), b.fields.size()) << a.name;
    for (std::size_t f = 0; f < a.fields.size(); ++f) {
      EXPECT_EQ(a.fields[f].value, b.fields[f].value) << a.name << " " << a.fields[f].name;
    }
    EXPECT_EQ(a.data, b.data) << a.name;
  }
}

// An application's record with the public members only (the common case for applications that
// never saw this driver) prints, and its colour setting reaches the page starts.
TEST_P(PrintJobTest, PublicOnlyMonochromeRecordPrints) {
  std::vector<BYTE> full = model_default_record(root_, GetParam());
  ASSERT_FALSE(full.empty());

  DRIVER_DEVMODE& defaults = *reinterpret_cast<DRIVER_DEVMODE*>(full.data());
  defaults.dmDriverVersion = 0x400;
  defaults.dmDriverExtra = 0;
  defaults.dmFields = DM_COLOR;
  defaults.dmColor = 1;  // monochrome
  std::vector<BYTE> record(full.begin(), full.begin() + 220);  // the public part alone

  const DWORD job = e2e::print_pages(kPrinter, record, 1, u"Public");
  ASSERT_NE(job, 0u) << GetLastError();
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  bool saw_page = false;
  for (const qumoc::Command& command : stream.copies[0].commands) {
    if (command.name != "page start") continue;
    saw_page = true;
    EXPECT_EQ(command.value("colour").value_or(0x80) & 0x80, 0) << "a monochrome page";
  }
  EXPECT_TRUE(saw_page);
}

// A reset between pages that changes what the printer takes per job (the user ID goes into
// the job's attribute bytes) ends the running job and starts a new one in the same spooler
// job; the pages after the reset belong to the new job.
TEST_P(PrintJobTest, ResetDcThatChangesJobSettingsRestartsTheJob) {
  std::vector<BYTE> record = model_default_record(root_, GetParam());
  ASSERT_FALSE(record.empty());
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  const std::u16string_view first_user = u"alice";
  std::copy(first_user.begin(), first_user.end(), dm.dmpUserId);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Restart";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  dm.dmpUserId[0] = u'b';
  EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())), nullptr) << GetLastError();
  for (int page = 0; page < 2; ++page) {
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
  }
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 2u) << qumoc::render_listing(stream);
  const std::ptrdiff_t pages[2] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    const qumoc::Copy& copy = stream.copies[static_cast<std::size_t>(i)];
    EXPECT_TRUE(copy.closed);
    ASSERT_FALSE(copy.commands.empty());
    EXPECT_EQ(copy.commands[0].name, "job header");
    ASSERT_NE(copy.commands[0].field("document_name"), nullptr);
    EXPECT_EQ(copy.commands[0].field("document_name")->text, "Restart");
    EXPECT_EQ(count_of(copy, "page start"), pages[i]);
    EXPECT_EQ(count_of(copy, "page end"), pages[i]);
  }
}

// A job the back end cannot make (an overlay recording with no file to record into) fails to
// start, and the application learns why rather than the last error of whatever file was read
// before.
TEST_P(PrintJobTest, RefusedJobKindSaysWhyStartDocFailed) {
  std::vector<BYTE> record = model_default_record(root_, GetParam());
  ASSERT_FALSE(record.empty());
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmpOverlay = 1;
  dm.dmpOverlayMode = 2;
  dm.dmpOverlayFile[0] = 0;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Recorded";
  EXPECT_LE(StartDocW(dc, &doc), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
  EXPECT_TRUE(DeleteDC(dc));
}

// A reset with the very record the job started with changes nothing the printer takes per job,
// also when the record asks for two-sided printing only through the public dmDuplex (model A
// derives its private two-sided members from it): one job header, every page in it.
TEST_P(PrintJobTest, ResetWithTheSameTwoSidedRecordKeepsTheJob) {
  std::vector<BYTE> record = model_default_record(root_, GetParam());
  ASSERT_FALSE(record.empty());
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  for (const short duplex : {short{2}, short{3}}) {
    SCOPED_TRACE(testing::Message() << "dmDuplex " << duplex);
    dm.dmFields |= DM_DUPLEX;
    dm.dmDuplex = duplex;
    dm.dmpDuplex = 0;
    const auto* devmode = reinterpret_cast<const DEVMODEW*>(record.data());
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, devmode);
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Two-sided";
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    for (int page = 0; page < 3; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_GT(EndPage(dc), 0);
      EXPECT_NE(ResetDCW(dc, devmode), nullptr) << GetLastError();
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u) << qumoc::render_listing(stream);
    EXPECT_EQ(count_of(stream.copies[0], "job header"), 1);
    EXPECT_EQ(count_of(stream.copies[0], "page start"), 3);
  }
}

// SETCOPYCOUNT before anything of the job has been sent: the copies come from the escape and the
// collation from the record, and both hold. Once the first page has gone out the job keeps
// the copies it started with.
TEST_P(PrintJobTest, SetCopyCountKeepsTheRecordsCollation) {
  struct Case {
    bool before_first_page;
    std::size_t copies;  // copies of the job in the stream
  };
  for (const Case& c : {Case{true, 3}, Case{false, 1}}) {
    SCOPED_TRACE(c.before_first_page ? "before the first page" : "after the first page");
    std::vector<BYTE> record = model_default_record(root_, GetParam());
    ASSERT_FALSE(record.empty());
    auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
    dm.dmFields |= DM_COPIES | DM_COLLATE;
    dm.dmCopies = 1;
    dm.dmCollate = 1;
    dm.dmpSortMode = 0;
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Collated";
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    const int requested = 3;
    for (int page = 0; page < 2; ++page) {
      if (page == (c.before_first_page ? 0 : 1)) {
        EXPECT_EQ(ExtEscape(dc, SETCOPYCOUNT, sizeof requested, reinterpret_cast<LPCSTR>(&requested), 0, nullptr), 1);
      }
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), c.copies) << qumoc::render_listing(stream);
    for (const qumoc::Copy& copy : stream.copies) {
      EXPECT_TRUE(copy.closed);
      ASSERT_FALSE(copy.commands.empty());
      ASSERT_EQ(copy.commands[0].name, "job header");
      EXPECT_EQ(copy.commands[0].value("copies"), 1);
      EXPECT_EQ(count_of(copy, "page start"), 2);
    }
  }
}

// A reset that must restart the job but fails after the running job was ended (the end could
// not be written, or the new job cannot be made) leaves the document without a job: the pages
// after it fail, and so does EndDoc.
TEST_P(PrintJobTest, ResetThatLosesTheJobMakesEndDocFail) {
  enum class Loss { EndNotWritten, NewJobRefused };
  for (const Loss loss : {Loss::EndNotWritten, Loss::NewJobRefused}) {
    SCOPED_TRACE(loss == Loss::EndNotWritten ? "the end is not written" : "the new job is refused");
    std::vector<BYTE> record = model_default_record(root_, GetParam());
    ASSERT_FALSE(record.empty());
    auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Lost";
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_GT(EndPage(dc), 0);
    // Either change restarts the job: the user ID goes into the job's attribute bytes, an
    // overlay recording needs another kind of job (which, with no file to record into, the
    // back end refuses).
    if (loss == Loss::EndNotWritten) {
      dm.dmpUserId[0] = u'z';
      winplat::testing::fail_from_call(winplat::testing::Fault::WritePrinter, 1);
    } else {
      dm.dmpOverlay = 1;
      dm.dmpOverlayMode = 2;
      dm.dmpOverlayOnce = 0;  // a run-once overlay goes once the first job has run
      dm.dmpOverlayFile[0] = 0;
    }
    EXPECT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())), nullptr);
    winplat::testing::clear_faults();
    EXPECT_LE(StartPage(dc), 0);
    SetLastError(0);
    EXPECT_LE(EndDoc(dc), 0);
    EXPECT_NE(GetLastError(), DWORD{ERROR_SUCCESS});
    // The part of the document before the reset leaves the queue with the rest.
    EXPECT_FALSE(has_job(root_, static_cast<DWORD>(job)));
    EXPECT_TRUE(DeleteDC(dc));
  }
}

INSTANTIATE_TEST_SUITE_P(Models, PrintJobTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "A" : "B"; });

// ---- A reset that does not restart, with settings that decide how the sheets are made ------

constexpr SHORT kA4 = 9;
constexpr SHORT kA3 = 8;

// A setting that decides how sheets are made, from its first state to its second. A job-wide
// one decides what the job's pages are made for (a page spool for reverse order, a poster or a
// booklet, and the tiles or halves the pages are scaled for and cut by); an N-up layout is the
// sheet's own, and a new one begins with the next sheet.
struct SheetSetting {
  const char* name;
  std::function<void(DRIVER_DEVMODE&)> first;
  std::function<void(DRIVER_DEVMODE&)> second;
  bool job_wide;
};

void PrintTo(const SheetSetting& s, std::ostream* os) { *os << s.name; }

void no_change(DRIVER_DEVMODE&) {}
void booklet_on(DRIVER_DEVMODE& d) {
  d.dmpBooklet = 1;
  d.dmpBookletBundle = 0;
  d.dmpBookletEdge = 1;
}
void landscape_booklet(DRIVER_DEVMODE& d) {
  booklet_on(d);
  d.dmFields |= DM_ORIENTATION;
  d.dmOrientation = 2;
}
// The N-up page's portrait layouts: two pages side by side, and four.
void two_up(DRIVER_DEVMODE& d) {
  d.dmpNup = 1;
  d.dmpNupDown = 1;
  d.dmpNupAcross = 2;
  d.dmpNupOrder = 4;
}
void four_up(DRIVER_DEVMODE& d) {
  d.dmpNup = 1;
  d.dmpNupDown = 2;
  d.dmpNupAcross = 2;
  d.dmpNupOrder = 4;
  d.dmpNup299 = 1;
}

void poster_without_overlap(DRIVER_DEVMODE& d) {
  d.dmpPoster = 4;
  d.dmpPosterOverlap800 = 0;
  d.dmpPosterOverlap = 0;
}

const SheetSetting kSheetSettings[] = {
    {"Booklet", no_change, booklet_on, true},
    {"BookletPageTurned", booklet_on, landscape_booklet, true},
    {"BookletPaper", booklet_on,
     [](DRIVER_DEVMODE& d) {
       booklet_on(d);
       d.dmpBookletPaper = kA3;
     },
     true},
    {"BookletEdge", booklet_on,
     [](DRIVER_DEVMODE& d) {
       booklet_on(d);
       d.dmpBookletEdge = 3;
     },
     true},
    {"BookletGutter", booklet_on,
     [](DRIVER_DEVMODE& d) {
       booklet_on(d);
       d.dmpBookletGutterOn = 1;
       d.dmpBookletGutter = 10;
     },
     true},
    {"ReverseOrder", no_change, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 1; }, true},
    {"Poster", no_change, [](DRIVER_DEVMODE& d) { d.dmpPoster = 4; }, true},
    {"PosterOverlap", poster_without_overlap,
     [](DRIVER_DEVMODE& d) {
       poster_without_overlap(d);
       d.dmpPosterOverlap800 = 30;
       d.dmpPosterOverlap = 30;
     },
     true},
    {"TwoUp", no_change, two_up, false},
    {"TwoUpToFourUp", two_up, four_up, false},
};

// What a four-page document left in the spooler.
struct Printed {
  bool complete = false;
  std::size_t jobs = 0;     // the printer's jobs in the spooler's one: a restart makes a second
  std::size_t sides = 0;    // page starts over every copy
  std::size_t squares = 0;  // whole squares over every copy: four per page printed whole
  std::size_t cut = 0;      // squares printed cut
};

// The box of a figure's corners, its two corners inclusive.
struct Box {
  std::int64_t left, top, right, bottom;
  bool empty() const { return right < left || bottom < top; }
};
Box box_of(const qumoc::Command& figure) {
  Box box{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const qumoc::Point& p : figure.points) {
    box = {std::min<std::int64_t>(box.left, p.x), std::min<std::int64_t>(box.top, p.y),
           std::max<std::int64_t>(box.right, p.x), std::max<std::int64_t>(box.bottom, p.y)};
  }
  return box;
}
Box meet(const Box& a, const Box& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
Box join(const Box& a, const Box& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// What of each figure of a copy the printer draws: its box within the clip it is executed under,
// over every band. A define keeps the figure that follows it for its executes; executing a clip
// figure (paint 3) makes it the clip until the next one or the band's end.
std::vector<Box> figures_drawn(const qumoc::Copy& copy) {
  struct Figure {
    Box box;
    bool clip;
    std::size_t drawn;  // index in `out`
  };
  std::vector<Box> out;
  std::map<std::int64_t, Figure> objects;
  std::optional<std::int64_t> defining;
  std::optional<Box> clip;
  const auto draw = [&](const Figure& figure) {
    if (figure.clip) {
      clip = figure.box;
    } else {
      out[figure.drawn] = join(out[figure.drawn], clip ? meet(figure.box, *clip) : figure.box);
    }
  };
  for (const qumoc::Command& command : copy.commands) {
    if (command.name == "page start" || command.name == "band end") clip.reset();
    if (command.name == "define object") {
      defining = command.value("id");
      continue;
    }
    const std::optional<std::int64_t> defined = std::exchange(defining, std::nullopt);
    if (command.name == "rectangle" || command.name == "polygon") {
      const Figure figure{box_of(command), command.value("paint") == 3, out.size()};
      out.push_back(Box{0, 0, -1, -1});
      if (defined) {
        objects[*defined] = figure;
      } else {
        draw(figure);
      }
    } else if (command.name == "execute object") {
      const auto found = objects.find(command.value("id").value_or(-1));
      if (found != objects.end()) draw(found->second);
    }
  }
  return out;
}

// A printer whose jobs may restart (as each model's data file has it), or may not: the service
// switch word turns the data file's rule around.
void install_printer(MachineRoot& root, DriverModel model, bool restart_allowed) {
  root.install_driver(winplat::testing::driver_package(model), kPrinter);
  if (!restart_allowed) {
    const char16_t* switch_file = model == DriverModel::A ? u"C:\\WINDOWS\\system32\\qvsc717f.env"
                                                          : u"C:\\WINDOWS\\system32\\qvsc717e.env";
    std::ofstream(root.host_path_of(switch_file), std::ios::binary) << std::string("\x00\x20\x00\x00", 4);
  }
}

class ResetSheetSettingsTest : public ::testing::TestWithParam<std::tuple<DriverModel, SheetSetting>> {
 protected:
  void install(MachineRoot& root, bool restart_allowed) {
    install_printer(root, std::get<0>(GetParam()), restart_allowed);
  }

  std::vector<BYTE> record(const MachineRoot& root, const std::function<void(DRIVER_DEVMODE&)>& change) {
    std::vector<BYTE> bytes = model_default_record(root, std::get<0>(GetParam()));
    EXPECT_EQ(bytes.size(), sizeof(DRIVER_DEVMODE));
    if (bytes.size() != sizeof(DRIVER_DEVMODE)) return {};
    auto& d = *reinterpret_cast<DRIVER_DEVMODE*>(bytes.data());
    d.dmFields |= DM_PAPERSIZE;
    d.dmPaperSize = kA4;
    d.dmpPosterPaper = kA4;
    d.dmpBookletPaper = kA4;
    change(d);
    return bytes;
  }

  // Four pages, each with a black square in each corner of its printable area, with `first`;
  // with reset_before_page at 1 to 4, ResetDCW with `second` before that page. Every call must
  // succeed but the reset, which either succeeds or, with refused set, fails with
  // ERROR_INVALID_PARAMETER. A page laid out for other sheets than it is cut by loses a corner's
  // square, or prints it as a strip: a page whole in its half or tiles prints four squares.
  Printed print(const MachineRoot& root, const std::vector<BYTE>& first, const std::vector<BYTE>& second,
                int reset_before_page, bool refused) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(first.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return {};
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Sheets";
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0) << GetLastError();
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int page = 1; page <= 4; ++page) {
      if (page == reset_before_page) {
        SetLastError(ERROR_SUCCESS);
        const HDC reset = ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(second.data()));
        if (refused) {
          EXPECT_EQ(reset, nullptr);
          EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        } else {
          EXPECT_EQ(reset, dc) << GetLastError();
        }
      }
      EXPECT_GT(StartPage(dc), 0) << "page " << page << ": " << GetLastError();
      const int width = GetDeviceCaps(dc, HORZRES);
      const int height = GetDeviceCaps(dc, VERTRES);
      const int side = std::min(width, height) / 8;
      for (const int x : {0, width - side}) {
        for (const int y : {0, height - side}) EXPECT_TRUE(Rectangle(dc, x, y, x + side, y + side));
      }
      EXPECT_GT(EndPage(dc), 0) << "page " << page << ": " << GetLastError();
    }
    EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
    if (job <= 0) return {};

    Printed printed;
    printed.complete = root.job_complete(kPrinter, static_cast<DWORD>(job));
    const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
    const qumoc::Stream stream = qumoc::decode_stream(bytes);
    // A restart puts a second job beside the first, not a copy of it: each is read on its own.
    for (const qumoc::Copy& copy : stream.copies) {
      const qumoc::Stream one = qumoc::decode_stream(std::span<const BYTE>(bytes).subspan(
          copy.raw_offset, std::min(copy.raw_end, bytes.size()) - copy.raw_offset));
      EXPECT_TRUE(one.clean() && copy.closed) << qumoc::render_listing(one);
    }
    printed.jobs = stream.copies.size();
    for (const qumoc::Copy& copy : stream.copies) {
      printed.sides += static_cast<std::size_t>(count_of(copy, "page start"));
      for (const Box& box : figures_drawn(copy)) {
        if (box.empty()) continue;
        // Scaled, a square's sides may round a dot apart each.
        const std::int64_t across = box.right - box.left;
        const std::int64_t down = box.bottom - box.top;
        if (across - down <= 2 && down - across <= 2) {
          ++printed.squares;
        } else {
          ++printed.cut;
        }
      }
    }
    return printed;
  }
};

// Switched on and off, before the first page and between pages, where the job may restart and
// where it may not: every page drawn prints once, under the old settings or the new; a reset the
// job cannot take fails with ERROR_INVALID_PARAMETER and the job prints as it would have without
// it. Never a complete job with no sheet, never a failure that blames memory.
TEST_P(ResetSheetSettingsTest, EveryPageDrawnPrintsOrTheResetIsRefused) {
  const SheetSetting& setting = std::get<1>(GetParam());
  for (const bool restart_allowed : {true, false}) {
    MachineRoot root;
    install(root, restart_allowed);
    const std::vector<BYTE> first = record(root, setting.first);
    const std::vector<BYTE> second = record(root, setting.second);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    for (const bool switched_back : {false, true}) {
      const std::vector<BYTE>& from = switched_back ? second : first;
      const std::vector<BYTE>& to = switched_back ? first : second;
      const Printed unchanged = print(root, from, from, 0, false);
      for (const int reset_before_page : {1, 2}) {
        SCOPED_TRACE(testing::Message() << (restart_allowed ? "restart allowed, " : "no restart, ")
                                        << (switched_back ? "switched back" : "switched") << ", reset before page "
                                        << reset_before_page);
        const bool refused = setting.job_wide && !restart_allowed;
        const Printed printed = print(root, from, to, reset_before_page, refused);
        EXPECT_TRUE(printed.complete);
        EXPECT_EQ(printed.squares, 16u);
        EXPECT_EQ(printed.cut, 0u);
        if (refused) {
          EXPECT_EQ(printed.sides, unchanged.sides);
        }
        // The page before the reset prints with the job it was drawn for, the rest with a new one.
        if (setting.job_wide && restart_allowed && reset_before_page == 2) {
          EXPECT_EQ(printed.jobs, 2u);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ResetSheetSettingsTest,
                         ::testing::Combine(::testing::Values(DriverModel::A, DriverModel::B),
                                            ::testing::ValuesIn(kSheetSettings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == DriverModel::A ? "A_" : "B_") +
                                  std::get<1>(info.param).name;
                         });

// ---- A reset refused to a form recording -------------------------------------------------

constexpr char16_t kFormFolder[] = u"C:\\forms";
constexpr char16_t kForm[] = u"C:\\forms\\letterhead.ovl";
constexpr char16_t kOtherForm[] = u"C:\\forms\\invoice.ovl";

void record_into(DRIVER_DEVMODE& d, std::u16string_view form) {
  d.dmpOverlay = 1;
  d.dmpOverlayMode = 2;
  d.dmpOverlayOnce = 0;  // a run-once overlay would not be recorded again
  std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
  form.copy(d.dmpOverlayFile, form.size());
}

class RefusedRecordingResetTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  std::string file_bytes(const MachineRoot& root, std::u16string_view path) const {
    std::ifstream in(root.host_path_of(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A form of two pages, each a frame and a filled box, recorded with `record`; with
  // reset_before_page at 1 or 2, ResetDCW with `reset` before that page, which must fail with
  // ERROR_INVALID_PARAMETER. Every other call must succeed.
  void record_form(const std::vector<BYTE>& record, const std::vector<BYTE>& reset, int reset_before_page) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Letterhead";
    EXPECT_GT(StartDocW(dc, &doc), 0) << GetLastError();
    for (int page = 1; page <= 2; ++page) {
      if (page == reset_before_page) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(reset.data())), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      }
      EXPECT_GT(StartPage(dc), 0) << "page " << page << ": " << GetLastError();
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      EXPECT_TRUE(Rectangle(dc, 100, 100, 1901, 2601));
      const RECT box{300, 300 * page, 900, 300 * page + 600};
      EXPECT_NE(FillRect(dc, &box, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
      EXPECT_GT(EndPage(dc), 0) << "page " << page << ": " << GetLastError();
    }
    SetLastError(ERROR_SUCCESS);
    EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
  }
};

// A recording never restarts, so a reset that would turn it into a printed job or a recording of
// another file is refused, before the first page or between pages, whether the printer's service
// settings allow restarting or not: the recording goes on as if the reset had not been asked,
// and makes the same form.
TEST_P(RefusedRecordingResetTest, TheRecordingGoesOnAsItWas) {
  for (const bool restart_allowed : {true, false}) {
    MachineRoot root;
    install_printer(root, GetParam(), restart_allowed);
    std::filesystem::create_directories(root.host_path_of(kFormFolder));
    std::vector<BYTE> record = model_default_record(root, GetParam());
    ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
    record_into(*reinterpret_cast<DRIVER_DEVMODE*>(record.data()), kForm);
    record_form(record, record, 0);
    const std::string form = file_bytes(root, kForm);
    ASSERT_FALSE(form.empty());

    std::vector<BYTE> printed = record;
    reinterpret_cast<DRIVER_DEVMODE*>(printed.data())->dmpOverlay = 0;
    std::vector<BYTE> other_file = record;
    record_into(*reinterpret_cast<DRIVER_DEVMODE*>(other_file.data()), kOtherForm);
    for (const auto& [name, reset] : {std::pair{"recording off", &printed}, std::pair{"another form", &other_file}}) {
      for (const int reset_before_page : {1, 2}) {
        SCOPED_TRACE(testing::Message() << (restart_allowed ? "restart allowed, " : "no restart, ") << name
                                        << ", reset before page " << reset_before_page);
        std::filesystem::remove(root.host_path_of(kForm));
        record_form(record, *reset, reset_before_page);
        EXPECT_TRUE(file_bytes(root, kForm) == form) << file_bytes(root, kForm).size() << " bytes";
        EXPECT_FALSE(std::filesystem::exists(root.host_path_of(kOtherForm)));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RefusedRecordingResetTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "A" : "B"; });

}  // namespace
