// The spooler: printer handles, jobs and the capture of WritePrinter's bytes, and job ids that
// stay unique when many processes start jobs at once.
#include "platform/platform_test_support.h"

#include <winplat/testing/processes.h>

#include <set>

namespace {

using platform_test::bytes_of;
using platform_test::sentinel_error;

// Fixture for the spooler tests: SetUp adds two printers to root_ before each test, and the
// helpers below wrap the printer calls so each test can check their results directly.
class SpoolerTest : public platform_test::PlatformTest {
 protected:
  // Every test relies on these two printer names, though the first test shows that lookups ignore
  // case.
  void SetUp() override {
    root_.add_printer(u"Office Printer");
    root_.add_printer(u"Second");
  }

  // Returns nullptr whenever OpenPrinterW fails, whatever it left in printer, so callers only need
  // to compare against nullptr.
  HANDLE open_printer(const std::u16string& name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, nullptr)) return nullptr;
    return printer;
  }

  // Always fills a DOC_INFO_1W (document Report, data type RAW) but passes level through
  // unchanged, so a test can ask for another level with a level-1 buffer; the result is the job
  // id, or 0 on failure.
  static DWORD start_document(HANDLE printer, DWORD level = 1) {
    DOC_INFO_1W info{const_cast<LPWSTR>(u"Report"), nullptr, const_cast<LPWSTR>(u"RAW")};
    return StartDocPrinterW(printer, level, reinterpret_cast<LPBYTE>(&info));
  }

  // written starts at sentinel_error, so a count that WritePrinter never set shows up as a
  // mismatch instead of passing.
  static ::testing::AssertionResult write(HANDLE printer, std::string_view text) {
    DWORD written = sentinel_error;
    if (!WritePrinter(printer, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &written)) {
      return ::testing::AssertionFailure() << "WritePrinter failed with error " << GetLastError();
    }
    if (written != text.size()) return ::testing::AssertionFailure() << "wrote " << written;
    return ::testing::AssertionSuccess();
  }
};

TEST_F(SpoolerTest, OpensKnownPrintersWhateverTheCase) {
  HANDLE printer = open_printer(u"office PRINTER");
  ASSERT_NE(printer, nullptr);
  EXPECT_TRUE(ClosePrinter(printer));

  // unknown starts non-null so each refused open can be seen to reset it to nullptr.
  HANDLE unknown = reinterpret_cast<HANDLE>(1);
  SetLastError(sentinel_error);
  // An empty name and a name with a backslash are refused exactly like a name that is not there.
  for (const std::u16string name : {u"No Such Printer", u"", u"Office\\Printer"}) {
    EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &unknown, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    EXPECT_EQ(unknown, nullptr);
  }
}

TEST_F(SpoolerTest, EachJobCapturesItsBytesUnderIdsOfTheMachineCountingFromOne) {
  HANDLE printer = open_printer(u"Office Printer");
  EXPECT_EQ(start_document(printer), 1u);
  ASSERT_TRUE(write(printer, "first "));
  // The explicit length keeps the control bytes; with the 6 bytes of "first " the job holds 11
  // bytes, as checked below.
  ASSERT_TRUE(write(printer, std::string_view("job\x01\x04", 5)));
  // A job stays incomplete until EndDocPrinter, even after its bytes are written.
  EXPECT_FALSE(root_.job_complete(u"Office Printer", 1));
  ASSERT_TRUE(EndDocPrinter(printer));
  EXPECT_TRUE(root_.job_complete(u"Office Printer", 1));

  EXPECT_EQ(start_document(printer), 2u);
  ASSERT_TRUE(write(printer, "second"));
  ASSERT_TRUE(EndDocPrinter(printer));
  ClosePrinter(printer);

  EXPECT_EQ(root_.job_ids(u"Office Printer"), (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(root_.job_bytes(u"Office Printer", 1), bytes_of(std::string_view("first job\x01\x04", 11)));
  // Called with no id and a name in another case, job_bytes gives the second job's bytes here.
  EXPECT_EQ(root_.job_bytes(u"OFFICE PRINTER"), bytes_of("second"));
  // The bytes can also be read straight from the job's file on the host.
  EXPECT_EQ(platform_test::read_host_file(root_.job_file(u"Office Printer", 2)), bytes_of("second"));
  // Ids are the machine's, whatever the printer.
  HANDLE second = open_printer(u"Second");
  // The other printer's first job gets id 3, following the 1 and 2 already issued.
  EXPECT_EQ(start_document(second), 3u);
  ClosePrinter(second);
}

TEST_F(SpoolerTest, WritesOutsideADocumentAreRefused) {
  HANDLE printer = open_printer(u"Office Printer");
  DWORD written = sentinel_error;
  SetLastError(sentinel_error);
  EXPECT_FALSE(WritePrinter(printer, const_cast<char*>("x"), 1, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  // On refusal the count is set to 0, not left at the sentinel.
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(EndDocPrinter(printer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_FALSE(AbortPrinter(printer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SPL_NO_STARTDOC));
  EXPECT_TRUE(root_.job_ids(u"Office Printer").empty());
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, StartDocumentNeedsLevelOneAndNoOpenDocument) {
  HANDLE printer = open_printer(u"Office Printer");
  SetLastError(sentinel_error);
  EXPECT_EQ(start_document(printer, 2), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  // A null info buffer is refused even at the right level.
  EXPECT_EQ(StartDocPrinterW(printer, 1, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The failed starts above used up no id, so the first real job is still 1.
  EXPECT_EQ(start_document(printer), 1u);
  // A second start while a document is open is refused with its own error.
  EXPECT_EQ(start_document(printer), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, AbortedJobLeavesTheQueueAndItsIdIsNotReused) {
  HANDLE printer = open_printer(u"Office Printer");
  ASSERT_EQ(start_document(printer), 1u);
  ASSERT_TRUE(write(printer, "doomed"));
  EXPECT_TRUE(AbortPrinter(printer));
  EXPECT_TRUE(root_.job_ids(u"Office Printer").empty());
  // The aborted job left no entry, yet its id 1 is not handed out again.
  EXPECT_EQ(start_document(printer), 2u);
  ClosePrinter(printer);
}

TEST_F(SpoolerTest, ClosingWithAnOpenDocumentEndsIt) {
  HANDLE printer = open_printer(u"Office Printer");
  ASSERT_EQ(start_document(printer), 1u);
  ASSERT_TRUE(write(printer, "kept"));
  // ClosePrinter ends the open document, so its bytes are kept as a complete job.
  EXPECT_TRUE(ClosePrinter(printer));
  EXPECT_TRUE(root_.job_complete(u"Office Printer", 1));
  EXPECT_EQ(root_.job_bytes(u"Office Printer", 1), bytes_of("kept"));
}

TEST_F(SpoolerTest, PrinterAndFileHandlesDoNotMix) {
  HANDLE printer = open_printer(u"Office Printer");
  HANDLE file = open(u"C:\\WINDOWS\\f.tmp");
  DWORD done = 0;
  SetLastError(sentinel_error);
  // A printer handle is not a kernel handle, and a file handle is not a printer handle: each
  // family's calls refuse the other's.
  EXPECT_FALSE(CloseHandle(printer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(WriteFile(printer, "x", 1, &done, nullptr));
  EXPECT_FALSE(ClosePrinter(file));
  EXPECT_FALSE(WritePrinter(file, const_cast<char*>("x"), 1, &done));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(ClosePrinter(printer));
  // After a successful close, the same handle is refused.
  EXPECT_FALSE(ClosePrinter(printer));
  EXPECT_TRUE(CloseHandle(file));
}

// Processes that start jobs at the same moment, on one printer and on two, each get ids of
// their own, and every job keeps its own bytes.
TEST_F(SpoolerTest, JobsStartedAtOnceByManyProcessesGetIdsOfTheirOwn) {
  // 4 processes times 8 rounds gives 32 jobs in all.
  constexpr int kProcesses = 4;
  constexpr int kRounds = 8;
  EXPECT_TRUE(winplat::testing::run_in_processes(kProcesses, [&](int p) {
    HANDLE printers[2] = {open_printer(u"Office Printer"), open_printer(u"Second")};
    int failures = 0;
    for (int r = 0; r < kRounds; ++r) {
      // (p + r) % 2 switches printer every round and starts neighbouring processes on different
      // ones: p=1, r=0 uses Second, while p=2, r=0 uses Office Printer.
      HANDLE printer = printers[(p + r) % 2];
      const std::string text = "process " + std::to_string(p) + " round " + std::to_string(r);
      // Each failing round adds 1; the short-circuit means a failed start skips the write and the
      // end.
      failures += start_document(printer) == 0 || !write(printer, text) || !EndDocPrinter(printer);
    }
    return failures == 0;
  }));
  std::set<DWORD> ids;
  std::set<std::string> texts;
  for (const std::u16string printer : {u"Office Printer", u"Second"}) {
    for (const DWORD id : root_.job_ids(printer)) {
      EXPECT_TRUE(ids.insert(id).second) << "job " << id << " twice";
      EXPECT_TRUE(root_.job_complete(printer, id));
      const std::vector<BYTE> bytes = root_.job_bytes(printer, id);
      texts.insert(std::string(bytes.begin(), bytes.end()));
    }
  }
  // 32 distinct ids and 32 distinct texts mean no two jobs shared an id or mixed their bytes.
  EXPECT_EQ(ids.size(), std::size_t{kProcesses * kRounds});
  EXPECT_EQ(texts.size(), std::size_t{kProcesses * kRounds});
  EXPECT_TRUE(texts.contains("process 3 round 7"));
  // The largest id equals the job count, so no id past 32 was handed out.
  EXPECT_EQ(*ids.rbegin(), DWORD{kProcesses * kRounds});
}

// Job files that hold ids already (left by an older root, whose ids were the printer's): the
// next job passes their ids by rather than take over another job's file.
TEST_F(SpoolerTest, AJobNeverTakesOverTheFileOfAnother) {
  // Files for ids 1 and 2 exist before any job starts in this test.
  platform_test::write_host_file(root_.job_file(u"Office Printer", 1), "older");
  platform_test::write_host_file(root_.job_file(u"Office Printer", 2), "older too");
  HANDLE printer = open_printer(u"Office Printer");
  // The first job skips both ids that already have files.
  EXPECT_EQ(start_document(printer), 3u);
  ASSERT_TRUE(write(printer, "new"));
  ASSERT_TRUE(EndDocPrinter(printer));
  ClosePrinter(printer);
  // The file left for id 1 still holds its own bytes.
  EXPECT_EQ(root_.job_bytes(u"Office Printer", 1), bytes_of("older"));
  EXPECT_EQ(root_.job_bytes(u"Office Printer", 3), bytes_of("new"));
}

}  // namespace
