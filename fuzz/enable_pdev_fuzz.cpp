// Fuzzes an application's DEVMODE on its way into the graphics driver: arbitrary bytes, in a heap
// block of exactly the input's length, given to CreateDCW on an installed model A printer, which
// enables the driver with them; a two-page job with a box on each page is then printed through
// the real back end to DrvEndDoc and the DC deleted. Nothing may crash, hang or leak, whatever the
// record's dmSize and dmDriverExtra say. The seeds turn on reverse order, posters (free tiling with
// an overlap beyond the sheet among them), booklets, watermarks (tiled, of no extent among them,
// played from a render file the set-up records through the driver) and header stamps, so that
// their replays and placements run on mutated values.
//
// A record whose dmSize and dmDriverExtra claim more bytes than the block holds is not passed on:
// the caller of CreateDCW promises that many bytes, and the engine copies them as given.
//
// Tiling that steps by a dot or a few covers a page with millions of sheets or watermarks; that
// is what such a record asks for, not a fault, and it would only spend the run's time. So the
// harness keeps the poster's overlaps and the watermark's extent of a full record coarse: a step
// of at least an eighth of the page, or none at all (the case the driver must end by itself).
//
// A longer run than the one CTest makes, from the build tree of the test preset:
//   build/test/bin/enable_pdev_fuzz -max_total_time=600 build/test/fuzz/corpus/enable_pdev_fuzz \
//     fuzz/corpus/enable_pdev_fuzz
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <algorithm>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.h"

namespace {

using fuzz_support::kPrinterName;

constexpr std::size_t kSizeOffset = 68;         // dmSize
constexpr std::size_t kDriverExtraOffset = 70;  // dmDriverExtra
constexpr std::size_t kLongestInput = 4 * 4096;

// Offsets in the driver's DEVMODE of the values the harness keeps coarse.
constexpr std::size_t kFullRecord = 220 + 2596;
constexpr std::size_t kPosterOffset = 768;
constexpr std::size_t kPosterOverlapOffsets[2] = {800, 802};
constexpr std::size_t kWatermarkExtentOffsets[2] = {372, 374};  // dmpWatermarkCx, dmpWatermarkCy
constexpr std::size_t kWatermarkGapOffsets[2] = {368, 370};

// The render file the seeds' watermarks name (C:\fuzzwm.ovl): a box recorded through the driver
// in overlay mode.
void record_watermark(winplat::testing::MachineRoot& root, const winplat::testing::DriverPackage& package) {
  HMODULE engine = LoadLibraryW((root.driver_directory() + package.constraint_engine_name).c_str());
  const auto setdefault =
      engine != nullptr ? winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault")) : nullptr;
  std::u16string printer(kPrinterName);
  HANDLE handle = nullptr;
  if (setdefault == nullptr || !OpenPrinterW(printer.data(), &handle, nullptr)) return;
  auto record = std::make_unique<DRIVER_DEVMODE>();
  const bool made = setdefault(record.get(), printer.c_str(), handle) != 0;
  ClosePrinter(handle);
  if (!made) return;
  record->dmpOverlay = 1;
  record->dmpOverlayMode = 2;
  const std::u16string_view file = u"C:\\fuzzwm.ovl";
  std::fill(std::begin(record->dmpOverlayFile), std::end(record->dmpOverlayFile), 0);
  file.copy(record->dmpOverlayFile, file.size());
  HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(record.get()));
  if (dc == nullptr) return;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Watermark";
  if (StartDocW(dc, &doc) > 0) {
    if (StartPage(dc) > 0) {
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      Rectangle(dc, 10, 10, 211, 111);
      EndPage(dc);
    }
    EndDoc(dc);
  }
  DeleteDC(dc);
}

std::int16_t read_i16(const BYTE* bytes, std::size_t offset) {
  return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
void write_i16(BYTE* bytes, std::size_t offset, std::int16_t value) {
  bytes[offset] = static_cast<BYTE>(value & 0xFF);
  bytes[offset + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
}

// Poster overlaps: the free tiling's seed value (15 tenths, a step of most of the sheet) or one
// beyond any sheet. Watermark extent and gaps: none, or at least 600 dots (a tenth of a mm each).
void keep_tiling_coarse(BYTE* record, std::size_t size) {
  if (size < kFullRecord) return;
  if (record[kPosterOffset] != 0) {
    for (const std::size_t offset : kPosterOverlapOffsets) {
      write_i16(record, offset, read_i16(record, offset) >= 1000 ? 3000 : 15);
    }
  }
  for (const std::size_t offset : kWatermarkExtentOffsets) {
    const std::int16_t value = read_i16(record, offset);
    if (value > 0 && value < 600) write_i16(record, offset, 600);
  }
  for (const std::size_t offset : kWatermarkGapOffsets) {
    if (read_i16(record, offset) < 0) write_i16(record, offset, 0);
  }
}

winplat::testing::MachineRoot& machine() {
  static auto* root = [] {
    winplat::testing::MachineRoot* made = &fuzz_support::driver_machine();
    record_watermark(*made, winplat::testing::driver_package(winplat::testing::DriverModel::A));
    return made;
  }();
  return *root;
}

std::size_t read_u16(const std::uint8_t* bytes, std::size_t offset) {
  return static_cast<std::size_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kDriverExtraOffset + 2 || size > kLongestInput) return 0;
  if (read_u16(data, kSizeOffset) + read_u16(data, kDriverExtraOffset) > size) return 0;
  winplat::testing::MachineRoot& root = machine();

  const auto record = std::make_unique<BYTE[]>(size);
  std::memcpy(record.get(), data, size);
  keep_tiling_coarse(record.get(), size);
  HDC dc = CreateDCW(nullptr, kPrinterName, nullptr, reinterpret_cast<const DEVMODEW*>(record.get()));
  if (dc == nullptr) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Fuzz";
  const int job = StartDocW(dc, &doc);
  if (job > 0) {
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int page = 0; page < 2; ++page) {
      if (StartPage(dc) > 0) {
        Rectangle(dc, 100, 100, 401, 301);
        EndPage(dc);
      }
    }
    EndDoc(dc);
  }
  DeleteDC(dc);
  // The spooled bytes are not looked at; dropping them keeps a long run's disk use flat.
  if (job > 0) {
    std::error_code ignored;
    std::filesystem::remove(root.job_file(kPrinterName, static_cast<DWORD>(job)), ignored);
  }
  return 0;
}
