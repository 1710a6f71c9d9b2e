// Several processes printing through one machine root at the same moment, on one printer and on
// two: collated copies (the driver's copies file) in every process, reverse order (its page
// spool) in every other one. Each job must come out whole and its own, under an id of its own.
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr const char16_t* kPrinters[] = {u"QUMO-C Left", u"QUMO-C Right"};
constexpr int kProcesses = 3;
constexpr int kRounds = 6;
constexpr int kPages = 2;
constexpr short kCopies = 2;

// The document of process p, round r: "p<p>r<r>", and r + 1 squares on each page, so that a
// job that took another's pages shows it.
std::u16string document_name(int p, int r) {
  const std::string text = "p" + std::to_string(p) + "r" + std::to_string(r);
  return std::u16string(text.begin(), text.end());
}

// One process's jobs, on one DC of printer `printer`: collated copies, and reverse order in the
// odd processes. 0 when every call succeeded.
int print_rounds(const std::vector<BYTE>& record, int p, const char16_t* printer) {
  std::vector<BYTE> settings = record;
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(settings.data());
  dm.dmFields |= DM_COPIES | DM_COLLATE;
  dm.dmCopies = kCopies;
  dm.dmCollate = 1;
  dm.dmpSortMode = 0;
  dm.dmpOutputFlagR = p % 2;
  HDC dc = CreateDCW(nullptr, printer, nullptr, reinterpret_cast<const DEVMODEW*>(settings.data()));
  if (dc == nullptr) return 1;
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  int failures = 0;
  for (int r = 0; r < kRounds; ++r) {
    const std::u16string name = document_name(p, r);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = name.c_str();
    bool ok = StartDocW(dc, &doc) > 0;
    for (int page = 0; ok && page < kPages; ++page) {
      ok = StartPage(dc) > 0;
      for (int i = 0; ok && i <= r; ++i) ok = Rectangle(dc, 200 + 300 * i, 200, 301 + 300 * i, 301) != FALSE;
      ok = EndPage(dc) > 0 && ok;
    }
    ok = EndDoc(dc) > 0 && ok;
    failures += ok ? 0 : 1;
  }
  return DeleteDC(dc) ? failures : failures + 1;
}

std::size_t squares_in(const qumoc::Copy& copy) {
  std::size_t n = 0;
  for (const qumoc::Command& c : copy.commands) n += c.name == "rectangle" && c.value("paint") == 1 ? 1 : 0;
  return n;
}

class ConcurrentJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto package = winplat::testing::driver_package(DriverModel::A);
    for (const char16_t* printer : kPrinters) root_.install_driver(package, printer);
    record_ = e2e::default_record(root_, kPrinters[0], package.constraint_engine_name);
    ASSERT_FALSE(record_.empty());
  }

  // Runs print_rounds in kProcesses processes at once, process p on printer printer_of(p); true
  // when every process printed every job.
  template <typename PrinterOf>
  bool print_at_once(PrinterOf printer_of) {
    int gate[2];
    if (::pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = ::fork();
      if (child < 0) return false;
      if (child == 0) {
        // Each process waits at the gate until all are made, so that they print together.
        ::close(gate[1]);
        char go = 0;
        if (::read(gate[0], &go, 1) != 0) ::_exit(3);
        ::_exit(print_rounds(record_, p, printer_of(p)) == 0 ? 0 : 1);
      }
      children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    bool all = true;
    for (const pid_t child : children) {
      int status = 0;
      all = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
    }
    return all;
  }

  // Every job of every printer: complete, clean, its copies all of the one document with its
  // own squares, and each document printed once.
  void expect_every_job_its_own() {
    std::set<DWORD> ids;
    std::map<std::string, int> documents;
    for (const char16_t* printer : kPrinters) {
      for (const DWORD id : root_.job_ids(printer)) {
        SCOPED_TRACE(testing::Message() << "job " << id);
        EXPECT_TRUE(ids.insert(id).second) << "a job id given twice";
        EXPECT_TRUE(root_.job_complete(printer, id));
        const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(printer, id));
        EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
        ASSERT_EQ(stream.copies.size(), std::size_t(kCopies)) << qumoc::render_listing(stream);
        std::string name;
        for (const qumoc::Copy& copy : stream.copies) {
          EXPECT_TRUE(copy.closed);
          ASSERT_FALSE(copy.commands.empty());
          ASSERT_NE(copy.commands[0].field("document_name"), nullptr);
          const std::string copy_name = copy.commands[0].field("document_name")->text;
          if (name.empty()) name = copy_name;
          EXPECT_EQ(copy_name, name) << "the copies of one job carry two documents";
          ASSERT_EQ(name.size(), 4u);
          const int round = name[3] - '0';
          EXPECT_EQ(e2e::count_of(copy, "page start"), kPages);
          EXPECT_EQ(squares_in(copy), std::size_t(kPages * (round + 1))) << qumoc::render_listing(stream);
        }
        ++documents[name];
      }
    }
    EXPECT_EQ(ids.size(), std::size_t(kProcesses * kRounds));
    for (int p = 0; p < kProcesses; ++p) {
      for (int r = 0; r < kRounds; ++r) {
        const std::u16string wide = document_name(p, r);
        EXPECT_EQ(documents[std::string(wide.begin(), wide.end())], 1) << "p" << p << "r" << r;
      }
    }
  }

  MachineRoot root_;
  std::vector<BYTE> record_;
};

TEST_F(ConcurrentJobsTest, ProcessesOnTwoPrintersEachPrintTheirOwnJobs) {
  EXPECT_TRUE(print_at_once([](int p) { return kPrinters[p % 2]; }));
  expect_every_job_its_own();
}

TEST_F(ConcurrentJobsTest, ProcessesOnOnePrinterEachPrintTheirOwnJobs) {
  EXPECT_TRUE(print_at_once([](int) { return kPrinters[0]; }));
  expect_every_job_its_own();
}

}  // namespace
