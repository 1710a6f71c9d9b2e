// The module table and the dispatch: the fixed slot order, the answers for a missing
// handle, the choice of the kind by DlInitialize, the sticky status, and every failure
// status reached through the platform's fault injection. (The library loaded through the
// platform loader is tested with the whole jobs in tests/e2e.)
#include "grback/entry/context.h"
#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"
#include "grback/recording/recording.h"

#include <pdlgen/dlapi.h>
#include <winplat/files.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::proc_cast;
using winplat::testing::call_count;
using winplat::testing::fail_nth_call;
using winplat::testing::Fault;
using winplat::testing::global_memory_counts;

// The printer that SetUp adds to the fake machine and opens; job_bytes reads the job's output back
// under this same name.
constexpr char16_t kPrinterName[] = u"QUMO-C Module Test";

template <typename Function>
FARPROC entry_of(Function function) {
  // The double cast first turns the typed entry point into a plain void(*)() and then into
  // FARPROC, so that every operation can be compared with the table's stored pointer whatever its
  // signature.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// Calls a slot of the table with its own type.
template <typename Function, typename... Arguments>
auto call_slot(int slot, Arguments... arguments) {
  // proc_cast turns the stored FARPROC back into the given function type, so a test calls through
  // the slot itself rather than the named function and checks that the slot's entry behaves as
  // that operation.
  return proc_cast<Function>(module_table()[slot])(arguments...);
}

// The page the failure tests start: 2400 by 3300 dots at a resolution of 300, and a band height of
// 1100 that splits the 3300 rows into three equal bands.
DLPAGEINFO small_page() {
  DLPAGEINFO page{};
  page.sPageWidth = 2400;
  page.sPageHeight = 3300;
  page.sPaperWidth = 2480;
  page.sPaperHeight = 3508;
  page.sBandHeight = 1100;
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.sMediaId = 1;
  page.wResolution = 300;
  page.sFeedDirection = 1;
  page.sBitsPerPixel = 8;
  page.sSourceId = 7;
  return page;
}

class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    // Resets the pool before anything else, so that descriptors registered by an earlier test,
    // such as the full table one case builds, do not carry over.
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"module";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    // The baseline is taken after the printer is opened and the job started, so a later comparison
    // counts only the global blocks that the DL calls made and did not release.
    baseline_ = global_memory_counts().live_blocks;
  }

  void TearDown() override {
    // Faults are cleared first, so that a fault that was armed but never used does not make the
    // final DlTerminate or the printer calls fail.
    winplat::testing::clear_faults();
    // Tests that terminate the handle themselves set instance_ to null, so it is never terminated
    // twice.
    if (instance_ != nullptr) DlTerminate(instance_);
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
  }

  DLINITINFO init_record(HANDLE printer) {
    // Passes a count of 5 to match the five entries of budgets_, the printer kind, and no work
    // directory, so DlInitialize picks its default and writes it back into the record.
    return DLINITINFO{DL_KIND_PRINTER, 5, budgets_, printer, job_, nullptr, nullptr};
  }

  std::vector<BYTE> job_bytes() const { return root_.job_bytes(kPrinterName, job_); }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  // Four budgets of 0x100000 each, followed by a zero entry.
  DWORD budgets_[5] = {0x100000, 0x100000, 0x100000, 0x100000, 0};
  DLINSTANCE* instance_ = nullptr;
  long long baseline_ = 0;
};

// ---- The table ------------------------------------------------------------------------------

TEST_F(ModuleTest, TableHoldsTheOperationsInTheirFixedSlots) {
  // One entry per slot, in the order the table must keep; slot k of module_table() must equal
  // entry k.
  const FARPROC expected[DL_SLOT_COUNT] = {
      entry_of(&DlInitialize),  entry_of(&DlTerminate),   entry_of(&DlJobStart),    entry_of(&DlJobEnd),
      entry_of(&DlPageStart),   entry_of(&DlPageEnd),     entry_of(&DlAbort),       entry_of(&DlGetInfo),
      entry_of(&DlControl),     entry_of(&DlFontFlush),   entry_of(&DlFontQuery),   entry_of(&DlFontCache),
      entry_of(&DlPlayOverlay), entry_of(&DlClipPath),    entry_of(&DlRectangle),   entry_of(&DlFillRect),
      entry_of(&DlPolyline),    entry_of(&DlPolygon),     entry_of(&DlPolyBezier),  entry_of(&DlBeginNscan),
      entry_of(&DlScanline),    entry_of(&DlEndNscan),    entry_of(&DlPixel),       entry_of(&DlCharOut),
      entry_of(&DlStringOut),   entry_of(&DlStretchBlt),  entry_of(&DlBitBltEx),    entry_of(&DlStartBitBlt),
      entry_of(&DlBitBlt),      entry_of(&DlEndBitBlt),
  };
  for (int slot = 0; slot < DL_SLOT_COUNT; ++slot) {
    EXPECT_EQ(module_table()[slot], expected[slot]) << "slot " << slot;
  }
}

// A null handle must get an immediate answer from every slot. Most status operations give 1,
// DlGetInfo and DlControl give -1, and the overlay and bit-block slots give 0.
TEST_F(ModuleTest, WithoutAHandleEveryOperationAnswersAtOnce) {
  DLINSTANCE* const none = nullptr;
  DLRECT rect{0, 0, 10, 10};
  DLATTRIB attrib{13, 0, 0, 0, 0, 0, 0};
  DLFONTGLYPH glyph{};
  struct Case {
    int slot;
    std::function<LONG()> call;
    LONG expected;
  };
  // Each case keeps its slot number only for the failure message; the call itself goes through
  // call_slot with the operation's own function type.
  const Case cases[] = {
      {DL_SLOT_TERMINATE, [&] { return call_slot<PFN_DlTerminate>(DL_SLOT_TERMINATE, none); }, 1},
      {DL_SLOT_JOBSTART, [&] { return call_slot<PFN_DlJobStart>(DL_SLOT_JOBSTART, none, nullptr); }, 1},
      {DL_SLOT_JOBEND, [&] { return call_slot<PFN_DlJobEnd>(DL_SLOT_JOBEND, none, nullptr); }, 1},
      {DL_SLOT_PAGESTART, [&] { return call_slot<PFN_DlPageStart>(DL_SLOT_PAGESTART, none, nullptr); }, 1},
      {DL_SLOT_PAGEEND, [&] { return call_slot<PFN_DlPageEnd>(DL_SLOT_PAGEEND, none, nullptr); }, 1},
      {DL_SLOT_ABORT, [&] { return call_slot<PFN_DlAbort>(DL_SLOT_ABORT, none); }, 1},
      {DL_SLOT_GETINFO, [&] { return call_slot<PFN_DlGetInfo>(DL_SLOT_GETINFO, none, WORD{2}, DWORD{0}); }, -1},
      {DL_SLOT_CONTROL,
       [&] {
         // The rectangle serves only as some non-null data; with a null handle nothing reads it.
         return call_slot<PFN_DlControl>(DL_SLOT_CONTROL, none, WORD{2}, static_cast<const void*>(&rect), DWORD{0});
       },
       -1},
      {DL_SLOT_FONTFLUSH, [&] { return call_slot<PFN_DlFontFlush>(DL_SLOT_FONTFLUSH, none); }, 1},
      {DL_SLOT_FONTQUERY, [&] { return call_slot<PFN_DlFontQuery>(DL_SLOT_FONTQUERY, none, &glyph); }, 1},
      {DL_SLOT_FONTCACHE, [&] { return call_slot<PFN_DlFontCache>(DL_SLOT_FONTCACHE, none, &glyph); }, 1},
      {DL_SLOT_PLAYOVERLAY,
       [&] {
         return call_slot<PFN_DlPlayOverlay>(DL_SLOT_PLAYOVERLAY, none, static_cast<const DLPAGEINFO*>(nullptr),
                                             static_cast<LPCWSTR>(u"C:\\overlay.ovl"), WORD{1},
                                             static_cast<const LONG*>(nullptr), static_cast<const LONG*>(nullptr),
                                             WORD{0});
       },
       0},
      {DL_SLOT_CLIPPATH,
       [&] {
         // DlClipPath returns a clip handle rather than a LONG, so the lambda maps a null handle
         // to 0 and anything else to 99 to fit the table's expected column.
         return call_slot<PFN_DlClipPath>(DL_SLOT_CLIPPATH, none, WORD{1}, WORD{2},
                                          reinterpret_cast<const DLPOINT*>(&rect), static_cast<const BYTE*>(nullptr)) ==
                        nullptr
                    ? 0
                    : 99;
       },
       0},
      {DL_SLOT_RECTANGLE,
       [&] {
         return call_slot<PFN_DlRectangle>(DL_SLOT_RECTANGLE, none, &rect, static_cast<const DLPEN*>(nullptr),
                                           static_cast<const DLBRUSH*>(nullptr), &attrib, HDLCLIP{});
       },
       1},
      {DL_SLOT_FILLRECT,
       [&] {
         return call_slot<PFN_DlFillRect>(DL_SLOT_FILLRECT, none, &rect, static_cast<const DLBRUSH*>(nullptr), &attrib,
                                          HDLCLIP{});
       },
       1},
      {DL_SLOT_ENDNSCAN, [&] { return call_slot<PFN_DlEndNscan>(DL_SLOT_ENDNSCAN, none); }, 1},
      {DL_SLOT_PIXEL, [&] { return call_slot<PFN_DlPixel>(DL_SLOT_PIXEL, none, LONG{1}, LONG{1}, &attrib); }, 1},
      {DL_SLOT_STRETCHBLT,
       [&] {
         return call_slot<PFN_DlStretchBlt>(DL_SLOT_STRETCHBLT, none, static_cast<const DLBITMAPINFO*>(nullptr),
                                            static_cast<const BITMAPINFO*>(nullptr), static_cast<const BYTE*>(nullptr),
                                            static_cast<const DLBRUSH*>(nullptr), &attrib, HDLCLIP{});
       },
       1},
      {DL_SLOT_STARTBITBLT,
       [&] {
         return call_slot<PFN_DlStartBitBlt>(DL_SLOT_STARTBITBLT, none, DWORD_PTR{1}, DWORD_PTR{2}, DWORD_PTR{3},
                                             DWORD_PTR{4}, DWORD_PTR{5}, DWORD_PTR{6}, DWORD_PTR{7}, DWORD_PTR{8},
                                             DWORD_PTR{9}, DWORD_PTR{10});
       },
       0},
      {DL_SLOT_BITBLT, [&] { return call_slot<PFN_DlBitBlt>(DL_SLOT_BITBLT, none, DWORD_PTR{7}); }, 0},
      {DL_SLOT_ENDBITBLT, [&] { return call_slot<PFN_DlEndBitBlt>(DL_SLOT_ENDBITBLT, none); }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.expected) << "slot " << c.slot;
  }
  // DlInitialize returns a pointer rather than a status, so it is checked outside the table: a
  // null record creates no handle.
  EXPECT_EQ(call_slot<PFN_DlInitialize>(DL_SLOT_INITIALIZE, static_cast<DLINITINFO*>(nullptr)), nullptr);
}

// The three bit-block slots return 0 on a valid handle as well, so their 0 in the null-handle test
// is not a refusal.
TEST_F(ModuleTest, EmptySlotsReturnZeroOnARealHandleToo) {
  DLINITINFO init = init_record(printer_);
  instance_ = DlInitialize(&init);
  ASSERT_NE(instance_, nullptr);
  EXPECT_EQ(DlStartBitBlt(instance_, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0);
  EXPECT_EQ(DlBitBlt(instance_, 0), 0);
  EXPECT_EQ(DlEndBitBlt(instance_), 0);
}

// ---- DlInitialize ---------------------------------------------------------------------------

TEST_F(ModuleTest, KindWordChoosesTheHandle) {
  // Each case gives a kind word and whether a handle is expected. The table expects 0x00, 0x10,
  // 0xF4 and 0x03 to give a printer-stream handle, 0x01 and 0x31 to give none, and 0x02 to give a
  // spool. 0x0100 sets widening.
  struct Case {
    WORD kind_word;
    bool created;  // a recorder needs the overlay path, which this record does not carry
    WORD kind;     // as the handle stores it
    WORD widen;    // of the printer-stream context (a spool's inner one)
  };
  const Case cases[] = {
      {0x0000, true, DL_KIND_PRINTER, 0}, {0x0103, true, DL_KIND_PRINTER, 1}, {0x0100, true, DL_KIND_PRINTER, 1},
      {0x0010, true, DL_KIND_PRINTER, 0}, {0x00F4, true, DL_KIND_PRINTER, 0}, {0x0001, false, 0, 0},
      {0x0031, false, 0, 0},              {0x0002, true, DL_KIND_SPOOL, 0},   {0x0102, true, DL_KIND_SPOOL, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind word 0x" << std::hex << c.kind_word);
    DLINITINFO init = init_record(printer_);
    init.wKind = c.kind_word;
    // The record is rebuilt for each case, so the write-back of the default work directory by one
    // call does not carry over into the next.
    DLINSTANCE* instance = DlInitialize(&init);
    EXPECT_EQ(instance != nullptr, c.created);
    if (instance == nullptr) continue;
    EXPECT_EQ(instance->wKind, c.kind) << "a printer-stream context always stores kind 0";
    EXPECT_EQ(instance->sStatus, DL_OK);
    // A spool handle keeps its printer-stream context as recording_handle(...).inner; widening is
    // read there, not from the handle itself.
    const PrinterContext& context =
        c.kind == DL_KIND_SPOOL ? *recording_handle(instance).inner : printer_context(instance);
    EXPECT_EQ(context.widen_rectangles, c.widen);
    EXPECT_EQ(DlTerminate(instance), DL_OK);
  }
  // All nine handles created by the loop were terminated inside it, so the count must be back at
  // the baseline.
  EXPECT_EQ(global_memory_counts().live_blocks, baseline_);
}

// Each failure arranged here must make DlInitialize return null and leave the global block count
// where it was before the call.
TEST_F(ModuleTest, InitializeKeepsNothingWhenItFails) {
  struct Case {
    const char* name;
    std::function<void(DLINITINFO&)> arrange;
  };
  static const WCHAR long_dir[] =
      u"C:\\a-work-directory-whose-name-leaves-no-room-for-the-names-of-the-temporary-files-"
      u"of-the-job-----------------------------------------------------------------------------"
      u"-------------------------------------------------------------------------------------\\";
  // sizeof counts the terminator as well; this guarantees that fewer than 12 characters of
  // MAX_PATH remain for the temporary file names after the folder.
  static_assert(sizeof long_dir / sizeof(WCHAR) > MAX_PATH - 12);
  const Case cases[] = {
      {"no budgets", [](DLINITINFO& init) { init.pdwMemory = nullptr; }},
      {"no global memory for the context", [](DLINITINFO&) { fail_nth_call(Fault::GlobalAlloc, 1); }},
      {"work directory too long", [](DLINITINFO& init) { init.pwszWorkDir = long_dir; }},
      {"every pool descriptor taken",
       [](DLINITINFO&) {
         pool_clear_table_once();
         // Registers keys 1, 2, 3 and so on until pool_register refuses one; the table is then
         // full when DlInitialize tries to take a descriptor. The loop body is empty on purpose.
         for (PoolKey key = 1; pool_register(key, 0, 0); ++key) {
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DLINITINFO init = init_record(printer_);
    c.arrange(init);
    EXPECT_EQ(DlInitialize(&init), nullptr);
    EXPECT_EQ(global_memory_counts().live_blocks, baseline_);
    // Clears the fault and resets the pool after each case, so the next case starts with no armed
    // fault and an empty descriptor table.
    winplat::testing::clear_faults();
    pool_reset_for_tests();
  }
}

TEST_F(ModuleTest, DefaultWorkDirectoryIsWrittenBackIntoTheRecord) {
  DLINITINFO init = init_record(printer_);
  instance_ = DlInitialize(&init);
  ASSERT_NE(instance_, nullptr);
  ASSERT_NE(init.pwszWorkDir, nullptr);
  // init_record passed a null folder, so DlInitialize stored its default in the caller's record.
  EXPECT_EQ(std::u16string(init.pwszWorkDir), u"C:\\_qumoc\\");

  static const WCHAR own_dir[] = u"C:\\spool\\";
  DLINITINFO given = init_record(printer_);
  given.pwszWorkDir = own_dir;
  DLINSTANCE* second = DlInitialize(&given);
  ASSERT_NE(second, nullptr);
  // The pointer itself is kept, not a copy, while the context's channel holds its own copy of the
  // text, as the next check reads it.
  EXPECT_EQ(given.pwszWorkDir, own_dir) << "a folder given stays as given";
  EXPECT_EQ(std::u16string(printer_context(second).channel.work_dir), u"C:\\spool\\");
  // The second handle is terminated here; the first is left to TearDown through instance_.
  EXPECT_EQ(DlTerminate(second), DL_OK);
}

// ---- Failure statuses -------------------------------------------------------------------------

// Where a job fails, and how: each case arranges its fault right before the operation
// named, which must return the status; every later operation returns it too.
enum class Step { JobStart, PageStart, PageEnd, JobEnd };

// One failure scenario. collated sets the job record's fourth field, printer_handle false gives
// DlInitialize a null printer, and step names the operation at which the failure must first
// appear.
struct FailureCase {
  const char* name;
  bool collated;
  bool printer_handle;
  Step step;
  Fault fault;
  // Only no_printer_handle uses 0: its failure comes from the missing printer, not from an armed
  // fault.
  unsigned nth;  // 0: no injected fault
  SHORT status;
};

class ModuleFailureTest : public ModuleTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ModuleFailureTest, FailureStatusIsKeptAndReturnedByEveryLaterCall) {
  const FailureCase& c = GetParam();
  DLINITINFO init = init_record(c.printer_handle ? printer_ : nullptr);
  instance_ = DlInitialize(&init);
  ASSERT_NE(instance_, nullptr);
  // Arms the fault just before the chosen step, so the nth call of that kind is counted from that
  // step and not from the start of the job.
  const auto arrange = [&c](Step step) {
    if (step == c.step && c.nth != 0) fail_nth_call(c.fault, c.nth);
  };

  static const BYTE attributes[] = {'J', 0x01};
  const DLJOBINFO job{1, 0, 0, static_cast<SHORT>(c.collated ? 1 : 0), 0, 2, "failing", 0, 2, 0, attributes};
  const DLPAGEINFO page = small_page();
  std::vector<LONG> results;
  arrange(Step::JobStart);
  results.push_back(DlJobStart(instance_, &job));
  arrange(Step::PageStart);
  results.push_back(DlPageStart(instance_, &page));
  arrange(Step::PageEnd);
  results.push_back(DlPageEnd(instance_, nullptr));
  // Taken before DlJobEnd, so that a job which failed earlier can be shown to have written nothing
  // more at the end.
  const size_t bytes_before_end = job_bytes().size();

  // The enum's value is the index of the first failing call. With Step::PageStart (1), result 0 is
  // DL_OK and results 1 and 2 carry the status; with Step::JobEnd (3), all three are DL_OK.
  const LONG failed_at = static_cast<LONG>(c.step);
  for (LONG i = 0; i < static_cast<LONG>(results.size()); ++i) {
    EXPECT_EQ(results[i], i < failed_at ? DL_OK : c.status) << "operation " << i;
  }
  if (c.step != Step::JobEnd) {
    // Everything else is refused with the stored status, and nothing more is written.
    const DLRECT rect{0, 0, 10, 10};
    const DLATTRIB attrib{13, 0, 0, 0, 0, 0, 0};
    DLFONTGLYPH glyph{};
    const SHORT copies[] = {1};
    EXPECT_EQ(DlGetInfo(instance_, 2, 0), c.status);
    EXPECT_EQ(DlFillRect(instance_, &rect, nullptr, &attrib, nullptr), c.status);
    EXPECT_EQ(DlRectangle(instance_, &rect, nullptr, nullptr, &attrib, nullptr), c.status);
    EXPECT_EQ(DlEndNscan(instance_), c.status);
    // DlClipPath answers with a null clip and DlFontQuery with 0, not with the stored status; the
    // other calls here return the status.
    EXPECT_EQ(DlClipPath(instance_, 1, 2, reinterpret_cast<const DLPOINT*>(&rect), nullptr), nullptr);
    EXPECT_EQ(DlFontCache(instance_, &glyph), c.status);
    EXPECT_EQ(DlFontQuery(instance_, &glyph), 0);
    EXPECT_EQ(DlControl(instance_, DL_CTRL_COPIES, copies, 0), c.status);
    EXPECT_EQ(DlPageStart(instance_, &page), c.status);
    EXPECT_EQ(DlPageEnd(instance_, nullptr), c.status);
  }
  arrange(Step::JobEnd);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), c.status);
  const std::vector<BYTE> bytes = job_bytes();
  if (c.step != Step::JobEnd) {
    EXPECT_EQ(bytes.size(), bytes_before_end) << "a failed job writes no more";
  }
  // A stream may hold several copies, and none may carry the closing of a complete copy.
  for (const qumoc::Copy& copy : qumoc::decode_stream(bytes).copies) {
    EXPECT_FALSE(copy.closed) << "a failed job never ends as if it were complete";
  }

  // The path is built while the context is still alive, because the channel it reads is released
  // by DlTerminate.
  WCHAR copies_path[MAX_PATH];
  ASSERT_TRUE(channel_temp_path(printer_context(instance_).channel, printer_context(instance_).channel.copies_name,
                                kTempExtension, copies_path));
  // DlTerminate also reports the stored status, yet it must still remove the copies file and
  // release every block.
  EXPECT_EQ(DlTerminate(instance_), c.status);
  // Cleared so that TearDown does not terminate the handle a second time.
  instance_ = nullptr;
  EXPECT_EQ(GetFileAttributesW(copies_path), INVALID_FILE_ATTRIBUTES) << "the copies file is gone";
  EXPECT_EQ(global_memory_counts().live_blocks, baseline_) << "everything was released";
}

// The name lambda turns each case's name into the test's suffix; gtest accepts only letters,
// digits and underscores, so the names are written with underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, ModuleFailureTest,
    testing::Values(
        FailureCase{"job_attributes_without_memory", false, true, Step::JobStart, Fault::GlobalAlloc, 1, DL_ERR_NOMEM},
        FailureCase{"band_table_without_memory", false, true, Step::PageStart, Fault::GlobalAlloc, 1, DL_ERR_NOMEM},
        FailureCase{"stream_buffer_without_memory", false, true, Step::PageEnd, Fault::GlobalAlloc, 1, DL_ERR_NOMEM},
        FailureCase{"copies_file_not_created", true, true, Step::PageEnd, Fault::CreateFile, 1, DL_ERR_OUTPUT},
        FailureCase{"no_printer_handle", false, false, Step::PageEnd, Fault::CreateFile, 0, DL_ERR_OUTPUT},
        FailureCase{"mode_switch_not_written", false, true, Step::PageEnd, Fault::WritePrinter, 1, DL_ERR_WRITE},
        FailureCase{"copies_file_not_written", true, true, Step::PageEnd, Fault::WriteFile, 1, DL_ERR_WRITE},
        FailureCase{"last_flush_not_written", false, true, Step::JobEnd, Fault::WritePrinter, 1, DL_ERR_WRITE},
        FailureCase{"copies_file_not_read_back", true, true, Step::JobEnd, Fault::ReadFile, 1, DL_ERR_WRITE},
        FailureCase{"end_of_first_copy_not_sent", true, true, Step::JobEnd, Fault::WritePrinter, 2, DL_ERR_WRITE}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdl
