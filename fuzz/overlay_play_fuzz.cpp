// Plays arbitrary bytes as an overlay file onto a page of a printer-stream context. Overlay
// files come from folders that users choose, so whatever the file holds, the player must
// neither crash nor read outside the file or its buffers, and a page whose drawing calls all
// succeeded must still reach the printer as a well-formed stream.
//
// The first input byte chooses the form: with bit 0 clear the rest is the record stream of a
// complete overlay (header and trailer put around it, so the records themselves are
// reached), with bit 0 set the rest is the whole file as it lies on disk. Bits 1 to 3 pick an
// offset and a clip box, bits 4 to 7 the header's clip count.
#include <pdlgen/dlapi.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <vector>

#include "grback/entry/context.h"
#include "grback/entry/dispatch.h"
#include "fuzz_support.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"
#include "grback/recording/record_file.h"

namespace {

using fuzz_support::check;

constexpr std::size_t kLongestInput = 16384;
constexpr const char16_t* kOverlayPath = u"C:\\forms\\fuzz.ovl";

std::vector<BYTE> overlay_around(const std::uint8_t* records, std::size_t size, DWORD clip_count) {
  std::vector<BYTE> file(pdl::kOverlayHeaderSize, 0);
  std::copy(pdl::kOverlayMagic, pdl::kOverlayMagic + pdl::kOverlayMagicSize, file.begin());
  pdl::store_le32(&file[pdl::kHeaderStateOffset], pdl::kOverlayStateComplete);
  pdl::store_le32(&file[pdl::kHeaderVersionOffset], pdl::kOverlayVersion);
  file.insert(file.end(), records, records + size);
  const BYTE end[4] = {1, 0, 0, 0};
  file.insert(file.end(), end, end + 4);
  pdl::store_le32(&file[pdl::kHeaderTrailerOffset], static_cast<DWORD>(file.size()));
  pdl::store_le32(&file[pdl::kHeaderClipCountOffset], clip_count);
  file.resize(file.size() + pdl::kOverlayTrailerSize, 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLongestInput) return 0;
  winplat::testing::MachineRoot& root = fuzz_support::printer_machine(u"C:\\forms");
  const BYTE form = data[0];
  const std::vector<BYTE> file =
      (form & 1) != 0 ? std::vector<BYTE>(data + 1, data + size) : overlay_around(data + 1, size - 1, form >> 4);
  {
    std::ofstream out(root.host_path_of(kOverlayPath), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }

  const fuzz_support::PrinterJob job = fuzz_support::start_printer_job();
  DWORD budgets[5] = {0x8000, 0x4000, 0x2000, 0x100000, 0};
  DLINITINFO init{0, 5, budgets, job.printer, job.job, nullptr, nullptr};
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
  page.sRotation = static_cast<SHORT>((form & 0x08) != 0 ? 90 : 0);
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  check(DlPageStart(instance, &page) == DL_OK);

  const LONG offset[2] = {(form & 0x02) != 0 ? -37 : 60, (form & 0x02) != 0 ? 200 : -15};
  const LONG clip[4] = {25, 40, 300, 500};
  const LONG played = DlPlayOverlay(instance, &page, kOverlayPath, 1, (form & 0x06) != 0 ? offset : nullptr,
                                    (form & 0x04) != 0 ? clip : nullptr, 0);
  check(played == 0 || played == 1);
  DlPageEnd(instance, nullptr);
  const LONG status = DlJobEnd(instance, nullptr);
  DlTerminate(instance);

  const qumoc::Stream stream = qumoc::decode_stream(fuzz_support::finish_printer_job(root, job));
  if (status == DL_OK) check(stream.problems.empty());
  return 0;
}
