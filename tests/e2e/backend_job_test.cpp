// Whole back-end jobs through libpdlgen.so, loaded as the graphics driver loads it: from
// the printer-driver directory of a machine root through the platform loader, with the
// table that EnableModule hands out, indexed by slot.
#include "qumoc/decoder.h"

#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using winplat::proc_cast;
using winplat::testing::built_library_directory;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinterName[] = u"QUMO-C End To End";
// EnableModule checks only the low word, 0x0101; see
// EnableModuleLooksAtTheLowWordOfTheVersionOnly.
constexpr DWORD kVersion = 0x05000101;  // as the graphics driver asks

// At 300 dpi a paper of 2550 × 3300 is 8.5 × 11 inches. A band height of 800 splits the 3200-dot
// page into 4 bands, which gives the four "band end" commands per page that
// TwoPageJobThroughTheTable expects. A resolution of 300 shows up in the page command as dpi_by_10
// = 30.
DLPAGEINFO letter_page() {
  DLPAGEINFO page{};
  page.sPageWidth = 2400;
  page.sPageHeight = 3200;
  page.sPaperWidth = 2550;
  page.sPaperHeight = 3300;
  page.sBandHeight = 800;
  page.wLayoutFlags = 1;
  page.wPaperId = 1;
  page.sMediaId = 1;
  page.wResolution = 300;
  page.sFeedDirection = 1;
  page.sColor = 1;
  page.sBitsPerPixel = 2;
  page.sSourceId = 4;
  return page;
}

// The back end installed into a fresh root and loaded; a printer with an open spooler job.
class BackEndJobTest : public testing::Test {
 protected:
  // The order matters: the module must be enabled to get the slot table, and the printer and its
  // spooler job must be open before initialize(), because DlInitialize takes both handles.
  void SetUp() override {
    const std::filesystem::path built = built_library_directory() / "libpdlgen.so";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    root_.install_driver_file(u"pdlgen.dll", built);
    module_ = LoadLibraryW((root_.driver_directory() + u"pdlgen.dll").c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    enable_ = proc_cast<PFN_EnableModule>(GetProcAddress(module_, "EnableModule"));
    disable_ = proc_cast<PFN_DisableModule>(GetProcAddress(module_, "DisableModule"));
    ASSERT_NE(enable_, nullptr);
    ASSERT_NE(disable_, nullptr);
    DWORD count = 0;
    ASSERT_TRUE(enable_(kVersion, &count, &table_));
    ASSERT_EQ(count, static_cast<DWORD>(DL_SLOT_COUNT));

    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"end to end";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
  }

  void TearDown() override {
    // Faults are cleared first so that a WritePrinter failure armed by a test does not reach the
    // closing calls below. printer_ is null if received() has already closed the job.
    winplat::testing::clear_faults();
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    // The graphics driver's order: the module is disabled before it is freed.
    if (disable_ != nullptr) disable_();
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  template <typename Function>
  Function slot(int index) const {
    return proc_cast<Function>(table_[index]);
  }

  DLINSTANCE* initialize() {
    // Five budgets are passed along with the printer and the job. A null result means
    // initialization failed, which each test asserts against.
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets_, printer_, job_, nullptr, nullptr};
    return slot<PFN_DlInitialize>(DL_SLOT_INITIALIZE)(&init);
  }

  LONG start_job(DLINSTANCE* instance, SHORT copies, SHORT collate) {
    // These four bytes come back as the job header's data, so the test can check that the job
    // attributes arrive untouched.
    static const BYTE attributes[] = {'U', 'S', 'E', 'R'};
    const DLJOBINFO job{0, 1, 2, collate, 0, copies, "end to end", 0, sizeof attributes, 0, attributes};
    return slot<PFN_DlJobStart>(DL_SLOT_JOBSTART)(instance, &job);
  }

  LONG print_page(DLINSTANCE* instance, const DLPAGEINFO& page) {
    // If the page start fails, its code is returned and the page end is skipped; otherwise the
    // page end's code is the result.
    const LONG started = slot<PFN_DlPageStart>(DL_SLOT_PAGESTART)(instance, &page);
    if (started != DL_OK) return started;
    const DLATTRBYTES none{0, 0, nullptr};
    return slot<PFN_DlPageEnd>(DL_SLOT_PAGEEND)(instance, &none);
  }

  LONG end_job(DLINSTANCE* instance) {
    const DLATTRBYTES none{0, 0, nullptr};
    return slot<PFN_DlJobEnd>(DL_SLOT_JOBEND)(instance, &none);
  }

  qumoc::Stream received() {
    // The job is ended and the printer closed before reading, so the spooler holds the complete
    // stream. Nulling printer_ stops TearDown from closing it a second time.
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
    qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinterName, job_));
    // An unclean stream fails the test, listing its commands, but is still returned to the caller.
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    return stream;
  }

  MachineRoot root_;
  HMODULE module_ = nullptr;
  PFN_EnableModule enable_ = nullptr;
  PFN_DisableModule disable_ = nullptr;
  // The table belongs to the module and is the same pointer on every accepted EnableModule call.
  const FARPROC* table_ = nullptr;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  // Five DWORD budgets, matching the count of 5 in DLINITINFO.
  DWORD budgets_[5] = {0x80000, 0x80000, 0x40000, 0x100000, 0};
};

TEST_F(BackEndJobTest, ExportsOnlyTheModuleEntryPoints) {
  for (const char* name : {"EnableModule", "DisableModule", "DllMain"}) {
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  }
  for (const char* name : {"DlInitialize", "DlJobStart", "DlTerminate"}) {
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name << " is reached through the table only";
  }
}

TEST_F(BackEndJobTest, EnableModuleLooksAtTheLowWordOfTheVersionOnly) {
  struct Case {
    DWORD version;
    bool accepted;
  };
  // Only the low word decides: 0xFFFF0101 is accepted because its low word is 0x0101, while
  // 0x01010000 is refused because its low word is 0. On refusal neither output is written, which
  // the 0xDEADBEEF count and the sentinel table prove.
  const Case cases[] = {{0x05000101, true}, {0x00000101, true}, {0x03000101, true}, {0xFFFF0101, true},
                        {0x00000102, false}, {0x00000100, false}, {0x01010000, false}, {0, false}};
  const FARPROC sentinel_entries[1] = {nullptr};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version 0x" << std::hex << c.version);
    DWORD count = 0xDEADBEEF;
    const FARPROC* table = sentinel_entries;
    EXPECT_EQ(enable_(c.version, &count, &table) != FALSE, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(count, 30u);
      EXPECT_EQ(table, table_) << "one fixed table";
    } else {
      EXPECT_EQ(count, 0xDEADBEEFu) << "a refused version stores nothing";
      EXPECT_EQ(table, sentinel_entries);
    }
  }
}

TEST_F(BackEndJobTest, TwoPageJobThroughTheTable) {
  DLINSTANCE* instance = initialize();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->wKind, DL_KIND_PRINTER);
  ASSERT_EQ(start_job(instance, 2, 0), DL_OK);
  ASSERT_EQ(print_page(instance, letter_page()), DL_OK);
  DLPAGEINFO turned = letter_page();
  turned.sRotation = 180;
  ASSERT_EQ(print_page(instance, turned), DL_OK);
  // DlGetInfo(1, 0) gives 2 here, after two pages.
  EXPECT_EQ(slot<PFN_DlGetInfo>(DL_SLOT_GETINFO)(instance, 1, 0), 2);
  ASSERT_EQ(end_job(instance), DL_OK);
  EXPECT_EQ(slot<PFN_DlTerminate>(DL_SLOT_TERMINATE)(instance), DL_OK);

  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 1u);
  EXPECT_TRUE(stream.copies[0].closed);
  std::vector<std::string> names;
  for (const qumoc::Command& command : stream.copies[0].commands) names.emplace_back(command.name);
  // Each page expands to a page start, four band ends (3200 / 800), one pattern select and a page
  // end; both pages follow the single job header.
  const std::vector<std::string> page = {"page start", "band end", "band end", "band end", "band end",
                                         "pattern select", "page end"};
  std::vector<std::string> expected = {"job header"};
  expected.insert(expected.end(), page.begin(), page.end());
  expected.insert(expected.end(), page.begin(), page.end());
  EXPECT_EQ(names, expected);
  const qumoc::Command& header = stream.copies[0].commands.at(0);
  EXPECT_EQ(header.value("copies"), 2) << "uncollated copies are the printer's";
  EXPECT_EQ(header.field("document_name")->text, "end to end");
  EXPECT_EQ(header.data, (std::vector<std::uint8_t>{'U', 'S', 'E', 'R'}));
  const qumoc::Command& first_page = stream.copies[0].commands.at(1);
  EXPECT_EQ(first_page.value("paper"), 0x26);
  // sSourceId 4 in the page info becomes source 0x01 in the stream, and paper id 1 becomes 0x26.
  EXPECT_EQ(first_page.value("source"), 0x01);
  EXPECT_EQ(first_page.value("colour"), 0x01);
  EXPECT_EQ(first_page.value("dpi_by_10"), 30);
}

TEST_F(BackEndJobTest, CollatedCopiesRepeatTheJobExactly) {
  DLINSTANCE* instance = initialize();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(start_job(instance, 3, 1), DL_OK);
  ASSERT_EQ(print_page(instance, letter_page()), DL_OK);
  ASSERT_EQ(print_page(instance, letter_page()), DL_OK);
  ASSERT_EQ(end_job(instance), DL_OK);
  EXPECT_EQ(slot<PFN_DlTerminate>(DL_SLOT_TERMINATE)(instance), DL_OK);

  const std::filesystem::path work_dir = root_.host_path_of(u"C:\\_qumoc\\");
  EXPECT_TRUE(std::filesystem::is_empty(work_dir)) << "the copies file is gone";
  // The bytes are read here while the job is still open; received() then closes it and decodes the
  // same data.
  const std::vector<BYTE> bytes = root_.job_bytes(kPrinterName, job_);
  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 3u);
  // The stream must split into three equal parts. raw_offset and the byte comparison show that
  // each copy starts at i × copy_size and repeats the first, whose header asks for just one copy.
  const size_t copy_size = bytes.size() / 3;
  ASSERT_EQ(bytes.size(), 3 * copy_size);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(stream.copies[i].closed);
    EXPECT_EQ(stream.copies[i].raw_offset, i * copy_size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + copy_size, bytes.begin() + i * copy_size))
        << "copy " << i << " is byte for byte the first";
  }
  EXPECT_EQ(stream.copies[0].commands.at(0).value("copies"), 1);
}

TEST_F(BackEndJobTest, FailureInThePlatformReachesTheCaller) {
  DLINSTANCE* instance = initialize();
  ASSERT_NE(instance, nullptr);
  ASSERT_EQ(start_job(instance, 1, 0), DL_OK);
  // Only the first WritePrinter call fails, yet every later call reports DL_ERR_WRITE too: the
  // error sticks to the instance, and the spooled job stays empty.
  winplat::testing::fail_nth_call(Fault::WritePrinter, 1);
  EXPECT_EQ(print_page(instance, letter_page()), DL_ERR_WRITE);
  const DLRECT rect{1, 1, 20, 20};
  const DLATTRIB attrib{13, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(slot<PFN_DlFillRect>(DL_SLOT_FILLRECT)(instance, &rect, nullptr, &attrib, nullptr), DL_ERR_WRITE);
  EXPECT_EQ(end_job(instance), DL_ERR_WRITE);
  EXPECT_EQ(slot<PFN_DlTerminate>(DL_SLOT_TERMINATE)(instance), DL_ERR_WRITE);
  EXPECT_TRUE(root_.job_bytes(kPrinterName, job_).empty());
}

}  // namespace
