// Plays arbitrary bytes as a page of a page spool. Spool files lie in a shared folder, so
// the replay must take whatever a page's records hold without crashing or reading outside
// the file or its buffers; a job whose replay and drawing calls all succeeded must reach the
// printer as a well-formed stream, and one whose replay failed must never reach it as a
// finished job.
//
// The bytes go into the spool file as the records of the first page, through the spool's
// own file; the page's end record follows them. The first input byte chooses the clip count
// the page claims (low three bits), whether the page is also played onto a sheet with an
// offset and a clip box (bit 3) or replayed with all pages (otherwise), and the turn of the
// page (bit 4).
#include <pdlgen/dlapi.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>

#include "grback/entry/context.h"
#include "grback/entry/dispatch.h"
#include "fuzz_support.h"
#include "grback/recording/page_spool.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"
#include "grback/recording/record_file.h"

namespace {

using fuzz_support::check;

constexpr std::size_t kLongestInput = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestInput) return 0;
  winplat::testing::MachineRoot& root = fuzz_support::printer_machine(u"C:\\work");
  const BYTE form = data[0];

  const fuzz_support::PrinterJob job = fuzz_support::start_printer_job();
  DWORD budgets[5] = {0x8000, 0x4000, 0x2000, 0x100000, 0};
  DLINITINFO init{DL_KIND_SPOOL, 5, budgets, job.printer, job.job, u"C:\\work\\", nullptr};
  DLINSTANCE* instance = DlInitialize(&init);
  check(instance != nullptr);
  const DLJOBINFO job_info{1, 0, 0, 0, 0, 1, "fuzz", 0, 0, 0, nullptr};
  check(DlJobStart(instance, &job_info) == DL_OK);
  DLPAGEINFO page{};
  page.sPageWidth = 480;
  page.sPageHeight = 640;
  page.sPaperWidth = 480;
  page.sPaperHeight = 640;
  page.sBandHeight = 100;
  page.sRotation = static_cast<SHORT>((form & 0x10) != 0 ? 270 : 0);
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  check(DlPageStart(instance, &page) == DL_OK);
  pdl::SpoolContext& spool = pdl::spool_context(instance);
  check(pdl::record_write(spool.base.file, data + 1, static_cast<DWORD>(size - 1)));
  spool.base.clip_counter = 1 + (form & 0x07);
  check(DlPageEnd(instance, nullptr) == DL_OK);
  check(DlJobEnd(instance, nullptr) == DL_OK);

  bool failed = false;
  if ((form & 0x08) != 0) {
    DLPAGEINFO sheet = page;
    sheet.sRotation = 0;
    const LONG offset[2] = {240, -20};
    const LONG clip[4] = {240, 0, 479, 639};
    if (DlControl(instance, DL_CTRL_JOBSTART, &job_info, 0) == DL_OK &&
        DlControl(instance, DL_CTRL_PAGESTART, &sheet, 0) == DL_OK) {
      const LONG played = DlPlayOverlay(instance, nullptr, nullptr, 1, offset, clip, 0);
      check(played == 0 || played == 1);
      // A page that did not play whole ends the replay, as the graphics driver ends it.
      failed = played != 0;
      if (failed) {
        DlAbort(instance);
      } else {
        DlControl(instance, DL_CTRL_PAGEEND, nullptr, 0);
      }
    }
    if (!failed) DlControl(instance, DL_CTRL_JOBEND, nullptr, 0);
  } else {
    const LONG replayed = DlControl(instance, DL_CTRL_REPLAY, nullptr, 0);
    check(replayed == 0 || replayed == 1);
    failed = replayed != 0;
  }
  const LONG inner_status = spool.base.inner->instance.sStatus;
  DlTerminate(instance);

  const qumoc::Stream stream = qumoc::decode_stream(fuzz_support::finish_printer_job(root, job));
  if (inner_status == DL_OK && !failed) check(stream.problems.empty());
  if (failed) {
    for (const qumoc::Copy& copy : stream.copies) {
      bool aborted = false;
      for (const qumoc::Command& command : copy.commands) aborted = aborted || command.opcode == 0xD6;
      check(!copy.closed || aborted);
    }
  }
  return 0;
}
