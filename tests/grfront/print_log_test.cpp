// The print log: its code tables, the sheets counted per job, the record the print-log library
// writes into the log file (read back from the file), the settings written back with their
// defaults, and a job that logs nothing touching nothing.
#include "grfront/job/print_log.h"

#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "record_text.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using winplat::testing::MachineRoot;

// The one printer SetUp adds and opens; its name appears in the record's printer field and in the
// spooler mirror key checked at the end.
constexpr const char16_t* kPrinter = u"Log Printer";
// Where records land when no settings exist: the default LogFileDirectory joined with the log name
// from SetUp plus ".log".
constexpr const char16_t* kDefaultLog = u"C:\\WINDOWS\\temp\\Printlog\\Quelm C710D.log";

using Record = std::map<std::string, std::optional<std::string>>;

// ---- Tables --------------------------------------------------------------------------------

TEST(PrintLogTables, SourceCodes) {
  // A paper source and its source option map to one log code, so both members take part in the
  // lookup.
  struct Case {
    SHORT source;
    DWORD option;
    DWORD code;
  };
  // The option bits matter: 275 gives 100 only with 0x11 and 4 with 0x10 or 0x1, while 276 gives
  // 100 with 0x10 and 5 with 0x11. Sources not in the table (1, 15) give 0 whatever the option.
  const Case cases[] = {
      {7, 0, 0},        {257, 0, 1},      {273, 0, 2},    {274, 0, 3},     {275, 0x11, 100}, {275, 0x10, 4},
      {275, 0x1, 4},    {276, 0x10, 100}, {276, 0x11, 5}, {276, 0, 5},     {289, 0xC0, 254}, {289, 0x80, 255},
      {289, 0x3F, 0},   {1, 0xFF, 0},     {15, 0, 0},
  };
  for (const Case& c : cases) {
    // Source and option go into the failure message so a failing row can be told apart.
    EXPECT_EQ(PrintLogSourceCode(c.source, c.option), c.code) << c.source << " option " << c.option;
  }
}

TEST(PrintLogTables, MediaCodes) {
  // Media 3, 0 and 999 fall back to code 1, the same as media 1.
  const std::pair<DWORD, DWORD> cases[] = {{1, 1},     {260, 2},   {258, 4},   {259, 4},   {2, 16},
                                           {257, 32},  {263, 32},  {272, 257}, {273, 272}, {274, 288},
                                           {276, 288}, {275, 260}, {3, 1},     {0, 1},     {999, 1}};
  for (const auto& [media, code] : cases) EXPECT_EQ(PrintLogMediaCode(media), code) << media;
}

TEST(PrintLogTables, PaperIndexesAndNames) {
  // wide picks the wider paper table, which the record tests select through log_version.
  struct Case {
    SHORT paper;
    bool wide;
    DWORD index;
    const char* name;
  };
  // Papers 257 and 667 reach indexes 23 and 24 only when wide, and fall to 22 "[Unknown]"
  // otherwise. A4 (9) gives index 4 either way.
  const Case cases[] = {
      {1, false, 15, "[8.5x11inch]"},    {3, false, 14, "[11x17inch]"},   {5, false, 16, "[8.5x14inch]"},
      {6, false, 17, "[5.5x8.5inch]"},   {7, false, 18, "[7.25x10.5inch]"}, {8, false, 3, "[A3]"},
      {9, false, 4, "[A4]"},             {11, false, 5, "[A5]"},          {12, false, 10, "[B4JIS]"},
      {13, false, 11, "[B5JIS]"},        {14, false, 21, "[8.5x13inch]"}, {43, false, 13, "[JapanesePostCard]"},
      {66, false, 2, "[A2]"},            {70, false, 6, "[A6]"},          {88, false, 12, "[B6JIS]"},
      {680, false, 20, "[8.25x13inch]"}, {681, false, 19, "[8x13inch]"},  {257, true, 23, "[12x18inch]"},
      {667, true, 24, "[13x19inch]"},    {257, false, 22, "[Unknown]"},   {667, false, 22, "[Unknown]"},
      {9, true, 4, "[A4]"},              {256, false, 22, "[Unknown]"},   {0, true, 22, "[Unknown]"},
  };
  for (const Case& c : cases) {
    // The name is looked up through the index just found, so each row checks both tables in
    // sequence.
    const DWORD index = PrintLogPaperIndex(c.paper, c.wide);
    EXPECT_EQ(index, c.index) << c.paper << (c.wide ? " wide" : "");
    EXPECT_STREQ(PrintLogPaperName(index), c.name) << c.paper;
  }
  // Indexes no paper reaches, and one beyond the table.
  EXPECT_STREQ(PrintLogPaperName(0), "[A0]");
  // Indexes 0, 1, 7 and 9 still carry names even though no paper maps to them.
  EXPECT_STREQ(PrintLogPaperName(1), "[A1]");
  EXPECT_STREQ(PrintLogPaperName(7), "[B1JIS]");
  EXPECT_STREQ(PrintLogPaperName(9), "[B3JIS]");
  EXPECT_STREQ(PrintLogPaperName(25), "[Unknown]");
  // 31 is the last of the 32 slots that the record's sheets_by_paper field lists.
  EXPECT_STREQ(PrintLogPaperName(31), "[Unknown]");
}

// ---- A machine with a logging printer ------------------------------------------------------

std::vector<BYTE> wide_bytes(std::u16string_view text) {
  // Builds the little-endian UTF-16 bytes of a REG_SZ value. For example, u"ab" gives 61 00 62 00
  // 00 00, six bytes.
  std::vector<BYTE> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  // The two terminator bytes are counted in the size handed to RegSetValueExW and SetPrinterDataW.
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// Each test gets an empty heap, a machine with one printer on LPT2: whose driver library is
// installed, Logging set to 1, device data carrying the print-log switch and log name, and a PDEV
// for the open printer.
class PrintLogJob : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    // The heap is reset first so that GfHeapStart starts from nothing and answers 1.
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    root_ = std::make_unique<MachineRoot>();
    root_->add_printer(kPrinter, u"QUMO-C Test Driver", u"LPT2:");
    // The driver's zdrvlog.dll is backed by the built library; NoRecordWithoutTheLibrary deletes
    // it to make loading fail.
    root_->install_driver_file(u"zdrvlog.dll", winplat::testing::built_library_directory() / "libzdrvlog.so");
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
    // Writing printer data needs printer_, so this comes after OpenPrinterW.
    set_logging(1);
    data_ = std::make_unique<DeviceData>();
    // Logging needs both this switch and a Logging value of 1; LoggingOffTouchesNothing clears
    // each one in turn.
    data_->rendering_switches = rendering_switch::kPrintLog;
    std::strcpy(data_->log_name, "Quelm C710D");
    // context_ keeps a raw pointer into data_, which stays alive until the fixture is destroyed.
    context_.device_data = data_.get();
    pdev_ = new_pdev(printer_);
  }
  void TearDown() override {
    // Covers jobs that a test leaves open, such as both jobs in
    // InterleavedTwoSidedJobsCountTheirOwnSides.
    for (PDEV* pdev : {pdev_.get(), other_.get()}) {
      if (pdev != nullptr) PrintLogClose(&context_, pdev);
    }
    // The printer handle is closed before the machine root goes away, and the heap is reset last.
    if (printer_ != nullptr) ClosePrinter(printer_);
    root_.reset();
    heap_reset_for_tests();
  }

  // Defaults are A4 (9) as both paper and output paper, which is index 4 "[A4]"; one copy; source
  // 7, which is code 0; and media 1, which is code 1.
  static std::unique_ptr<PDEV> new_pdev(HANDLE printer) {
    auto pdev = std::make_unique<PDEV>();
    pdev->printer = printer;
    DRIVER_DEVMODE& dm = pdev->devmode;
    dm.dmPaperSize = 9;
    dm.dmpOutputPaper = 9;
    dm.dmCopies = 1;
    dm.dmColor = 1;
    dm.dmDefaultSource = 7;
    dm.dmpMediaType = 1;
    return pdev;
  }

  // The value is read when each job opens; AJobWithoutLoggingLeavesAnotherLogging changes it
  // between two opens.
  void set_logging(DWORD value) {
    ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"Logging"), REG_DWORD, reinterpret_cast<BYTE*>(&value),
                              sizeof value),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  // Open and job start, as job start runs them.
  INT open(PDEV* pdev, LPCWSTR document = u"Report") {
    // Only the result of the open is returned: 0 when logging is on, -1 when it is off.
    const INT result = PrintLogOpen(&context_, pdev, pdev->printer, u"LPT2:");
    PrintLogJobStart(&context_, pdev, document);
    return result;
  }
  // One page as the page hooks run it: started, handed over, sent.
  void page(PDEV* pdev) {
    // Only the end marked kPrintLogPageCounted adds to pages_counted. NoRecordWithoutACountedPage
    // leaves it out and gets no record.
    PrintLogPageStart(&context_, pdev, 0);
    PrintLogPageEnd(&context_, pdev, 0);
    PrintLogPageEnd(&context_, pdev, kPrintLogPageCounted);
  }
  INT finish(PDEV* pdev) {
    // The JobEnd result is kept (0, or -1 when the library is missing), and the state is then
    // closed.
    const INT result = PrintLogJobEnd(&context_, pdev);
    PrintLogClose(&context_, pdev);
    return result;
  }

  // A missing file leaves the stream failed, so the result is empty; tests use that to check that
  // no record was written.
  std::vector<std::string> log_lines(std::u16string_view path = kDefaultLog) const {
    std::ifstream in(root_->host_path_of(path), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      // Strips a trailing carriage return so that lines ending in CRLF compare as plain text.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  std::vector<Record> records(std::u16string_view path = kDefaultLog) const {
    std::vector<Record> out;
    for (const std::string& line : log_lines(path)) {
      // A line that does not parse fails the test and is skipped, so the count of records still
      // reflects the good lines.
      const auto fields = zdrvlog::parse_record(line);
      EXPECT_TRUE(fields.has_value()) << line;
      if (!fields) continue;
      Record record;
      // A repeated key keeps its last value. An absent value stays nullopt, distinct from "".
      for (const auto& field : *fields) record[field.key] = field.value;
      out.push_back(record);
    }
    return out;
  }

  bool registry_key_exists(const WCHAR* path) const {
    HKEY key = nullptr;
    // A key that cannot be opened counts as missing.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  std::optional<std::u16string> registry_text(const WCHAR* path, const WCHAR* name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    WCHAR text[300] = {};
    // One WCHAR of the zeroed buffer is kept back, so the text stays terminated even when the
    // stored value lacks a terminator.
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // A value of another type reads as nullopt, so a DWORD under the same name does not pass for
    // text.
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(text);
  }
  std::optional<DWORD> registry_number(const WCHAR* path, const WCHAR* name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Both a type mismatch and a missing value give nullopt.
    if (status != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
  }
  void set_registry_text(const WCHAR* path, const WCHAR* name, std::u16string_view text) {
    HKEY key = nullptr;
    // Creates the key if it is missing, so settings can be planted before any job has run.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::vector<BYTE> bytes = wide_bytes(text);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  std::optional<std::u16string> printer_text(const WCHAR* name) const {
    WCHAR text[300] = {};
    DWORD needed = 0;
    DWORD type = 0;
    // Reads through the spooler's printer data, not the registry, again holding back one WCHAR for
    // the terminator.
    if (GetPrinterDataW(printer_, const_cast<LPWSTR>(name), &type, reinterpret_cast<BYTE*>(text),
                        sizeof text - sizeof(WCHAR), &needed) != ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    return std::u16string(text);
  }

  std::unique_ptr<MachineRoot> root_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<DeviceData> data_;
  DRIVER_CONTEXT context_{};
  std::unique_ptr<PDEV> pdev_;
  // Set only by tests that run a second job alongside pdev_.
  std::unique_ptr<PDEV> other_;
};

// The key under HKEY_LOCAL_MACHINE that holds LogFileDirectory and MaxLogFileSize; LogFileName
// lives in the printer data instead.
constexpr const WCHAR* kSettingsKey = u"SOFTWARE\\OKAVA\\PrintLog";

// ---- Counting ------------------------------------------------------------------------------

struct CountCase {
  const char* name;
  BYTE duplex;
  SHORT copies;
  BYTE poster;
  int pages;
  // A slot of sheets_by_paper, from the paper table: 4 is A4 and 3 is A3.
  DWORD index;  // where the sheets go
  DWORD sheets;
};

TEST_F(PrintLogJob, SheetsAreCountedByPaper) {
  // Worked numbers: two-sided 4 pages starts sheets at sides 1 and 3, giving 2 sheets. A poster of
  // 9 with 2 pages and 3 copies gives 9 x 2 x 3 = 54.
  const CountCase cases[] = {
      {"simplex 3 pages x 2 copies", 0, 2, 0, 3, 4, 6},
      // Sides 1, 3 and 5 each start a sheet.
      {"two-sided 5 pages x 2 copies", 1, 2, 0, 5, 4, 6},
      {"two-sided 4 pages x 1 copy", 1, 1, 0, 4, 4, 2},
      // The poster's sheets go to the poster paper (A3 here).
      {"poster of 4, 1 page", 0, 1, 4, 1, 3, 4},
      {"poster of 9, 2 pages x 3 copies", 0, 3, 9, 2, 3, 54},
      // A poster value that makes no poster counts one sheet a page.
      {"poster of 3, 1 page", 0, 1, 3, 1, 4, 1},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = new_pdev(printer_);
    pdev->devmode.dmpDuplex = c.duplex;
    pdev->devmode.dmCopies = c.copies;
    pdev->devmode.dmpPoster = c.poster;
    // Poster paper 8 is A3, index 3, where the poster cases expect their sheets.
    pdev->devmode.dmpPosterPaper = 8;
    ASSERT_EQ(open(pdev.get()), 0);
    for (int i = 0; i < c.pages; ++i) page(pdev.get());
    const PRINT_LOG_STATE* state = pdev->print_log;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->sheets_by_paper[c.index], c.sheets);
    // All of a case's sheets go to one paper, so the total equals that one slot.
    EXPECT_EQ(state->sheets, c.sheets);
    EXPECT_EQ(state->pages_counted, static_cast<DWORD>(c.pages));
    EXPECT_EQ(state->pages_started, static_cast<DWORD>(c.pages));
    // Closed per case so that each case's state is gone before the next case opens.
    PrintLogClose(&context_, pdev.get());
  }
}

// A two-sided job whose paper does not match counts every page as a sheet of its own.
TEST_F(PrintLogJob, TwoSidedJobWithPaperMismatchCountsEveryPage) {
  pdev_->devmode.dmpDuplex = 1;
  // With duplex alone, 3 pages would count 2 sheets. With the mismatch each page counts, giving 3.
  pdev_->paper_mismatch = 1;
  ASSERT_EQ(open(pdev_.get()), 0);
  for (int i = 0; i < 3; ++i) page(pdev_.get());
  EXPECT_EQ(pdev_->print_log->sheets, 3u);
}

// The paper reported for the job is the sheet's paper of the first counted page: N-up, booklet, poster
// and fit-to-paper in that order, else the output paper; copies come from that page too.
TEST_F(PrintLogJob, ReportedPaperFollowsTheImposition) {
  struct Case {
    const char* name;
    BYTE nup, booklet, poster, fit;
    const char* paper;
  };
  // Traces: n-up uses paper 8, A3; booklet uses 12, B4JIS; poster 2 uses 11, A5; fit uses 1,
  // 8.5x11inch; plain uses the output paper 9, A4.
  const Case cases[] = {
      {"plain", 0, 0, 0, 0, "[A4]"},      {"n-up", 1, 1, 1, 1, "[A3]"},     {"booklet", 0, 1, 1, 1, "[B4JIS]"},
      {"poster", 0, 0, 2, 1, "[A5]"},     {"fit", 0, 0, 0, 1, "[8.5x11inch]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdev = new_pdev(printer_);
    DRIVER_DEVMODE& dm = pdev->devmode;
    dm.dmpNup = c.nup;
    dm.dmpNupPaper = 8;
    dm.dmpBooklet = c.booklet;
    dm.dmpBookletPaper = 12;
    dm.dmpPoster = c.poster;
    dm.dmpPosterPaper = 11;
    dm.dmpFitToPaper = c.fit;
    dm.dmpFitPaper = 1;
    // The copies in force at the first counted page; the record must keep 3, not the 5 set later.
    dm.dmCopies = 3;
    ASSERT_EQ(open(pdev.get()), 0);
    page(pdev.get());
    dm.dmCopies = 5;  // later pages do not change what the first counted one fixed
    // Every paper moves to 13 (B5JIS), so reporting anything read from a later page would show
    // "[B5JIS]".
    dm.dmpNupPaper = dm.dmpBookletPaper = dm.dmpPosterPaper = dm.dmpFitPaper = dm.dmpOutputPaper = 13;
    page(pdev.get());
    EXPECT_STREQ(pdev->print_log->paper_size_name, c.paper);
    EXPECT_EQ(pdev->print_log->copies, 3u);
    PrintLogClose(&context_, pdev.get());
  }
}

// ---- Records -------------------------------------------------------------------------------

void expect_field(const Record& record, const std::string& key, const std::optional<std::string>& value) {
  const auto found = record.find(key);
  // An ASSERT inside a void helper leaves only the helper, so a missing key fails without the
  // value being compared.
  ASSERT_NE(found, record.end()) << key;
  EXPECT_EQ(found->second, value) << key;
}

// Runs one fully set job to its end and checks every field of the one line it writes.
class PrintLogRecord : public PrintLogJob {
 protected:
  // A colour two-sided 2-up stapled job on A4 from tray 275 of 3 pages, 2 copies.
  Record write_job() {
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpDuplex = 1;
    dm.dmCopies = 2;
    dm.dmpNup = 1;
    dm.dmpNupPaper = 9;
    dm.dmpNupDown = 1;
    dm.dmpNupAcross = 2;
    dm.dmpStaple = 1;
    dm.dmpStapleEdgeGroup = 3;
    // 7 here is logged as option766 "1".
    dm.dmp766 = 7;
    dm.dmpSaveToner = 1;
    dm.dmColor = 2;
    dm.dmpColorPlanes = 0x9;  // bits 0 and 3 -> 0b0011
    // Source 275 with option 0x11 maps to source code 100, and media 272 maps to 257, as the
    // tables show.
    dm.dmDefaultSource = 275;
    dm.dmpSourceOption = 0x11;
    dm.dmpMediaType = 272;
    dm.dmpPoster = 0;
    std::u16string_view id = u"ABCDEFGHIJKLMNOP";  // all 16 units, no terminator
    // All 16 units are copied with no terminator; the record keeps only the first eight,
    // "ABCDEFGH".
    id.copy(dm.dmpUserId, 16);
    std::u16string_view code = u"4711";
    code.copy(dm.dmpUserCodeString, code.size());
    std::strcpy(pdev_->tracking_id, "TI202612142130000001");
    // A tab in the document name must come through in the record as it is.
    EXPECT_EQ(open(pdev_.get(), u"Quarterly\tReport"), 0);
    for (int i = 0; i < 3; ++i) page(pdev_.get());
    EXPECT_EQ(finish(pdev_.get()), 0);
    const auto written = records();
    EXPECT_EQ(written.size(), 1u);
    // An empty Record when nothing was written lets expect_field report the missing keys instead
    // of reading out of range.
    return written.empty() ? Record{} : written[0];
  }

  void expect_common_fields(const Record& r) {
    // The computer and user names come from the test machine.
    expect_field(r, "computer", "QUMOHOST");
    expect_field(r, "user", "Administrator");
    expect_field(r, "log_name", "Quelm C710D");
    expect_field(r, "printer", "Log Printer");
    expect_field(r, "driver", "QUMO-C Test Driver");
    expect_field(r, "port", "LPT2:");
    expect_field(r, "document", "Quarterly\tReport");
    expect_field(r, "paper", "[A4]");
    expect_field(r, "pages", "3");
    expect_field(r, "copies", "2");
    // Sides 1 and 3 start sheets: 2 sheets x 2 copies, on A4 (index 4).
    expect_field(r, "sheets", "4");
    // 32 slots, with all 4 sheets in slot 4 (A4).
    expect_field(r, "sheets_by_paper", "0,0,0,0,4,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    expect_field(r, "duplex", "1");
    expect_field(r, "nup", "1");
    expect_field(r, "staple", "3");
    expect_field(r, "option766", "1");
    expect_field(r, "toner_saving", "1");
    expect_field(r, "color_planes", "3");
    expect_field(r, "user_id", "ABCDEFGH");
    // The user code is a job-accounting label and is logged as it is.
    expect_field(r, "user_code", "4711");
    expect_field(r, "source", "100");
    expect_field(r, "media", "257");
    expect_field(r, "tracking_id", "TI202612142130000001");
    // Five reserved words, all zero.
    expect_field(r, "reserved", "0,0,0,0,0");
  }
};

TEST_F(PrintLogRecord, VersionOneWithoutALogVersionWord) {
  // Version 1 carries a two-word header and no poster_sheets field.
  data_->log_version = 0;
  const Record r = write_job();
  expect_field(r, "version", "1");
  expect_field(r, "header", "3fffffff,007fffff");
  expect_common_fields(r);
  EXPECT_EQ(r.count("poster_sheets"), 0u);
}

TEST_F(PrintLogRecord, VersionTwoWithALogVersionWord) {
  data_->log_version = 1;
  const Record r = write_job();
  // Version 2 has a three-word header and adds extra (empty), poster_sheets and last, which is
  // present but has no value.
  expect_field(r, "version", "2");
  expect_field(r, "header", "ffffffff,00000001,03ffffff");
  expect_common_fields(r);
  expect_field(r, "extra", "");
  expect_field(r, "poster_sheets", "1");
  expect_field(r, "last", std::nullopt);
}

// 12x18 inch paper has an index of its own in the wide record only.
TEST_F(PrintLogRecord, WideLogNamesTheLargePapers) {
  // Paper 257 is named only by the wide table that log_version 1 selects; with version 0 it lands
  // in slot 22, "[Unknown]".
  for (const DWORD version : {0u, 1u}) {
    data_->log_version = version;
    auto pdev = new_pdev(printer_);
    pdev->devmode.dmpOutputPaper = 257;
    ASSERT_EQ(open(pdev.get()), 0);
    page(pdev.get());
    EXPECT_STREQ(pdev->print_log->paper_size_name, version != 0 ? "[12x18inch]" : "[Unknown]");
    EXPECT_EQ(pdev->print_log->sheets_by_paper[version != 0 ? 23 : 22], 1u);
    PrintLogClose(&context_, pdev.get());
  }
}

TEST_F(PrintLogRecord, ComputerNameThatCannotBeReadIsEmpty) {
  // With the computer-name key gone, the job still writes its record, with an empty computer
  // field.
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName"),
            ERROR_SUCCESS);
  ASSERT_EQ(open(pdev_.get()), 0);
  page(pdev_.get());
  ASSERT_EQ(finish(pdev_.get()), 0);
  const auto written = records();
  ASSERT_EQ(written.size(), 1u);
  expect_field(written[0], "computer", "");
}

// Every job appends its own line.
TEST_F(PrintLogRecord, JobsAppendToTheLog) {
  // Each job has its own PDEV and is opened and finished before the next; the records are read in
  // file order.
  for (const char16_t* name : {u"first", u"second"}) {
    auto pdev = new_pdev(printer_);
    ASSERT_EQ(open(pdev.get(), name), 0);
    page(pdev.get());
    ASSERT_EQ(finish(pdev.get()), 0);
  }
  const auto written = records();
  ASSERT_EQ(written.size(), 2u);
  expect_field(written[0], "document", "first");
  expect_field(written[1], "document", "second");
}

// ---- Jobs without a record -----------------------------------------------------------------

TEST_F(PrintLogJob, NoRecordWithoutACountedPage) {
  ASSERT_EQ(open(pdev_.get()), 0);
  // The page is started and handed over but never counted, so JobEnd writes nothing and still
  // answers 0.
  PrintLogPageStart(&context_, pdev_.get(), 0);
  PrintLogPageEnd(&context_, pdev_.get(), 0);
  EXPECT_EQ(finish(pdev_.get()), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(PrintLogJob, NoRecordForAnOverlayRecording) {
  // An overlay of mode 2 writes no record, though the job ends with 0.
  pdev_->devmode.dmpOverlay = 1;
  pdev_->devmode.dmpOverlayMode = 2;
  ASSERT_EQ(open(pdev_.get()), 0);
  page(pdev_.get());
  EXPECT_EQ(finish(pdev_.get()), 0);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(PrintLogJob, NoRecordWithoutTheLibrary) {
  // Without the library, open still succeeds, but JobEnd answers -1 and frees the state.
  std::filesystem::remove(root_->host_path_of(root_->driver_directory() + u"zdrvlog.dll"));
  ASSERT_EQ(open(pdev_.get()), 0);
  page(pdev_.get());
  EXPECT_EQ(finish(pdev_.get()), -1);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(pdev_->print_log, nullptr);
}

// Logging off: no state, nothing loaded, no setting read or written, whatever the hooks see.
TEST_F(PrintLogJob, LoggingOffTouchesNothing) {
  struct Case {
    const char* name;
    std::optional<DWORD> logging;  // nothing: no value
    DWORD switches;
  };
  const Case cases[] = {
      {"Logging 0", 0, rendering_switch::kPrintLog},
      {"no Logging value", std::nullopt, rendering_switch::kPrintLog},
      {"switch clear", 1, ~rendering_switch::kPrintLog},
  };
  // Only the "no Logging value" case uses this printer, which never gets a Logging value.
  root_->add_printer(u"Quiet Printer");
  HANDLE quiet = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Quiet Printer"), &quiet, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases run in order on printer_: the first sets Logging to 0, and the third sets it back to 1
    // but clears the switch.
    if (c.logging) set_logging(*c.logging);
    // ~kPrintLog sets every switch bit except the print-log one.
    data_->rendering_switches = c.switches;
    auto pdev = new_pdev(c.logging ? printer_ : quiet);
    EXPECT_EQ(open(pdev.get()), -1);
    EXPECT_EQ(pdev->print_log, nullptr);
    // The hooks still run on a job that never got state; nothing may be created as a result.
    page(pdev.get());
    EXPECT_EQ(finish(pdev.get()), 0);
    EXPECT_FALSE(registry_key_exists(kSettingsKey));
    EXPECT_FALSE(printer_text(u"LogFileName").has_value());
    // Not even the default log directory's parent is made.
    EXPECT_FALSE(std::filesystem::exists(root_->host_path_of(u"C:\\WINDOWS\\temp")));
  }
  ClosePrinter(quiet);
}

// ---- Settings ------------------------------------------------------------------------------

TEST_F(PrintLogJob, MissingSettingsAreWrittenWithTheirDefaults) {
  // With no settings present, the job writes the default directory, 64 for MaxLogFileSize, and the
  // log name plus ".log", then logs to kDefaultLog.
  ASSERT_EQ(open(pdev_.get()), 0);
  page(pdev_.get());
  ASSERT_EQ(finish(pdev_.get()), 0);
  EXPECT_EQ(registry_text(kSettingsKey, u"LogFileDirectory"), u"C:\\WINDOWS\\temp\\Printlog");
  EXPECT_EQ(registry_number(kSettingsKey, u"MaxLogFileSize"), 64u);
  EXPECT_EQ(printer_text(u"LogFileName"), u"Quelm C710D.log");
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(PrintLogJob, SettingsThatArePresentAreUsedAndKept) {
  // Directory and file name are planted first; MaxLogFileSize is still missing and so gets its
  // default.
  set_registry_text(kSettingsKey, u"LogFileDirectory", u"C:\\Accounting\\Logs");
  const std::vector<BYTE> name = wide_bytes(u"office.log");
  ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"LogFileName"), REG_SZ, const_cast<BYTE*>(name.data()),
                            static_cast<DWORD>(name.size())),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(open(pdev_.get()), 0);
  page(pdev_.get());
  ASSERT_EQ(finish(pdev_.get()), 0);
  EXPECT_EQ(records(u"C:\\Accounting\\Logs\\office.log").size(), 1u);
  // Nothing lands at the default path once the planted settings are used.
  EXPECT_TRUE(log_lines().empty());
  EXPECT_EQ(registry_text(kSettingsKey, u"LogFileDirectory"), u"C:\\Accounting\\Logs");
  EXPECT_EQ(registry_number(kSettingsKey, u"MaxLogFileSize"), 64u);
  EXPECT_EQ(printer_text(u"LogFileName"), u"office.log");
}

// The log file's name is the printer's data, where the user interface keeps it, and never a
// key built from the printer's name.
TEST_F(PrintLogJob, LogFileNameLivesInThePrintersData) {
  ASSERT_EQ(open(pdev_.get()), 0);
  page(pdev_.get());
  ASSERT_EQ(finish(pdev_.get()), 0);
  EXPECT_EQ(printer_text(u"LogFileName"), u"Quelm C710D.log");
  // The spooler's own mirror of the printer is there, but the driver put nothing into it.
  const std::u16string mirror = u"System\\CurrentControlSet\\control\\Print\\printers\\" + std::u16string(kPrinter);
  EXPECT_FALSE(registry_text(mirror.c_str(), u"LogFileName").has_value());
  EXPECT_FALSE(registry_key_exists((mirror + u"\\PrinterDriverData").c_str()));
}

// ---- Two jobs in one process ---------------------------------------------------------------

// A job that does not log leaves another job's logging on.
TEST_F(PrintLogJob, AJobWithoutLoggingLeavesAnotherLogging) {
  ASSERT_EQ(open(pdev_.get(), u"logged"), 0);
  page(pdev_.get());
  // Logging is switched off after the first job opened; that job's state is already made and stays
  // on.
  set_logging(0);
  other_ = new_pdev(printer_);
  // The second job opens with Logging at 0, gets -1, and its pages count nowhere.
  EXPECT_EQ(open(other_.get(), u"not logged"), -1);
  page(other_.get());
  page(pdev_.get());
  EXPECT_EQ(finish(other_.get()), 0);
  EXPECT_EQ(finish(pdev_.get()), 0);
  const auto written = records();
  ASSERT_EQ(written.size(), 1u);
  expect_field(written[0], "document", "logged");
  // pdev_ ran two simplex pages with one copy, so 2 sheets.
  expect_field(written[0], "sheets", "2");
}

// Two two-sided jobs whose pages interleave count their own sides.
TEST_F(PrintLogJob, InterleavedTwoSidedJobsCountTheirOwnSides) {
  other_ = new_pdev(printer_);
  for (PDEV* pdev : {pdev_.get(), other_.get()}) {
    pdev->devmode.dmpDuplex = 1;
    ASSERT_EQ(open(pdev), 0);
  }
  // Pages alternate: pdev_, other_, pdev_, other_. Each job sees its own sides 1 and 2, so only
  // side 1 starts a sheet.
  for (int i = 0; i < 2; ++i) {
    page(pdev_.get());
    page(other_.get());
  }
  // A side count shared by both jobs would give pdev_ sides 1 and 3, two sheets, and other_ none.
  EXPECT_EQ(pdev_->print_log->sheets, 1u);
  EXPECT_EQ(other_->print_log->sheets, 1u);
}

}  // namespace
