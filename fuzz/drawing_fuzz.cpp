// Fuzzes vector drawing, span objects and images on a printer-stream context with the
// arguments a recorded page can carry (the overlay player replays them from files that users
// choose): any points, counts, type bytes, spans, bounds, pens, brushes and clip handles of
// the current or an earlier page, and small bitmaps of every depth drawn with DlStretchBlt and
// DlBitBltEx with any image mode word, rectangles and scale. Whatever they hold, every call
// stores what it can code or refuses it, and the pages reach the printer as a stream the
// decoder follows, with spans whose run lists decode and images whose data decodes to the
// size they declare. The only stored failures allowed are a refused clip path's and a refused
// image's (a source, rectangle or clip it cannot use, status 1; no memory for it, status 3),
// after which the stream just stops (pending commands are dropped, so a command whose large
// data had already gone out in whole areas may end early).
#include "grback/entry/context.h"
#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"
#include "qumoc/block_decoder.h"
#include "qumoc/decoder.h"
#include "qumoc/jpeg_decoder.h"
#include "qumoc/objects.h"
#include "qumoc/row_decoder.h"
#include "qumoc/run_decoder.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

namespace {

using fuzz_support::check;

constexpr std::size_t kLongestInput = 4096;
constexpr WORD kMaxPoints = 64;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  BYTE byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  LONG coordinate() {
    // Mostly on and around the page, now and then anywhere in 16 bits.
    const BYTE kind = byte();
    const auto value = static_cast<std::int16_t>(byte() << 8 | byte());
    return (kind & 0x07) == 0 ? value : value % 700 - 50;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

const BYTE kMonoBits[32] = {0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x80, 0xFF, 0x00, 0x3C, 0xC3, 0x12,
                            0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44,
                            0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
const std::vector<BYTE> kColourBits = [] {
  std::vector<BYTE> bits(3 * 16 * 16);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 13);
  return bits;
}();

const DLBRUSH* brush_of(BYTE choice) {
  static const DLBRUSH kBrushes[] = {
      {0, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0, nullptr},
      {1, 0, 0, 0, 0, 0, 0, 0, nullptr},
      {2, 3, 5, 0, 0x0000FF00, 0x00FFFFFF, 1, 16, kMonoBits},
      {3, 0, 0, 0, 0, 0, 24, 16, kColourBits.data()},
      {2, 0, 0, 0, 0, 0, 1, 8, kMonoBits},  // a size the printer has no pattern for
      {7, 0, 0, 0, 0x00123456, 0, 0, 0, nullptr},
  };
  const BYTE index = choice % 7;
  return index == 6 ? nullptr : &kBrushes[index];
}

DLPEN pen_of(BYTE choice, BYTE width) {
  return DLPEN{static_cast<WORD>(choice % 3), static_cast<WORD>(choice % 3), static_cast<WORD>(width % 3), width,
               0, 0, static_cast<DWORD>(width) << 6, 0xF0F0F0F0u | choice, 0x00112233u * (choice & 1)};
}

struct Run {
  DLINSTANCE* instance = nullptr;
  std::vector<HDLCLIP> clips;  // of this page and of earlier ones
  bool clip_refused = false;
  bool image_refused = false;
};

HDLCLIP clip_of(Run& run, BYTE choice) {
  if (choice == 0 || run.clips.empty()) return nullptr;
  return run.clips[choice % run.clips.size()];
}

std::vector<DLPOINT> points_of(Input& in, WORD count) {
  std::vector<DLPOINT> points(count);
  for (DLPOINT& p : points) p = {in.coordinate(), in.coordinate()};
  return points;
}

DLPAGEINFO page_of(BYTE choice) {
  static const SHORT kSizes[3][3] = {{480, 640, 64}, {200, 17000, 1024}, {17000, 200, 100}};
  const SHORT* size = kSizes[(choice >> 2) % 3];
  DLPAGEINFO page{};
  page.sPageWidth = size[0];
  page.sPageHeight = size[1];
  page.sPaperWidth = size[0];
  page.sPaperHeight = size[1];
  page.sBandHeight = size[2];
  page.sRotation = static_cast<SHORT>(90 * (choice & 3));
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sSourceId = 7;
  return page;
}

// ---- Images ------------------------------------------------------------------------------------

constexpr int kMaxSide = 24;  // pixels of a source bitmap, each way
ULONG_PTR g_table_entries = 0;  // the most the table form may be asked for: the source depth's colours

LONG WINAPI row_callback(ULONG_PTR user, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR) {
  (void)user;
  if (a3 == 24) {
    // Row form: a row of a2 pixels of 3 bytes at a1, turned into its negative.
    auto* row = reinterpret_cast<BYTE*>(a1);
    for (ULONG_PTR i = 0; i < 3 * a2; ++i) row[i] = static_cast<BYTE>(~row[i]);
  } else {
    // Table form: a1 entries from 4-byte to 3-byte ones, never more than the depth has.
    check(a1 <= g_table_entries);
    const auto* in = reinterpret_cast<const BYTE*>(a2);
    auto* out = reinterpret_cast<BYTE*>(a3);
    for (ULONG_PTR n = 0; n < a1; ++n) {
      for (int k = 0; k < 3; ++k) out[3 * n + k] = in[4 * n + k];
    }
  }
  return 0;
}

// The image descriptor: any source rectangle around the bitmap, any destination on and around
// the page; now and then one of any 16-bit size, but then without a scale, so that no call
// resamples to more than a few hundred pixels each way.
DLBITMAPINFO bitmap_info_of(Input& in, BYTE style) {
  DLBITMAPINFO info{};
  if ((style & 0x01) != 0) {
    info.ulUserData = 7;
    info.pfnRowCallback = row_callback;
  }
  info.dwRop = (style & 0x02) != 0 ? static_cast<DWORD>(in.byte()) << 16 | 0x20 : 0x00CC0020;
  info.lSrcX = static_cast<LONG>(in.byte() % 32) - 4;
  info.lSrcY = static_cast<LONG>(in.byte() % 32) - 4;
  info.dwSrcWidth = in.byte() % 32;
  info.dwSrcHeight = in.byte() % 32;
  info.lDstX = in.coordinate();
  info.lDstY = in.coordinate();
  if ((style & 0x04) != 0) {
    info.dwDstWidth = static_cast<DWORD>(in.coordinate());
    info.dwDstHeight = static_cast<DWORD>(in.coordinate());
  } else {
    info.dwDstWidth = in.byte() % 128;
    info.dwDstHeight = in.byte() % 128;
    info.wScaleNumerator = in.byte() % 4;
    info.wScaleDenominator = in.byte() % 4;
  }
  info.wSmoothTolerance = (style & 0x08) != 0 ? in.byte() : 0;
  return info;
}

void stretch_blt(Input& in, DLINSTANCE* instance, BYTE style, const DLBRUSH* brush, DLATTRIB& attrib, HDLCLIP clip) {
  static const WORD kDepths[] = {1, 4, 8, 16, 24, 32, 0, 2};
  const BYTE shape = in.byte();
  const WORD depth = kDepths[shape % 8];
  const bool bit_fields = (shape & 0x08) != 0;
  const LONG width = 1 + in.byte() % kMaxSide;
  const LONG height = 1 + in.byte() % kMaxSide;
  const BYTE used = in.byte();
  // The header with room for a full colour table or the three masks; the bits exactly as
  // many rows as the header says, so that a read beyond them is caught.
  std::vector<BYTE> header(40 + 4 * 256);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = depth;
  h.biCompression = bit_fields ? 3 : 0;
  h.biClrUsed = (used & 0x80) != 0 ? used * 3u : 0;
  std::memcpy(header.data(), &h, sizeof h);
  for (std::size_t i = 40; i < 40 + 16; ++i) header[i] = in.byte();
  for (std::size_t i = 40 + 16; i < header.size(); ++i) header[i] = static_cast<BYTE>(i * 7 + used);
  const std::size_t stride = (static_cast<std::size_t>(depth) * static_cast<std::size_t>(width) + 31) / 32 * 4;
  std::vector<BYTE> bits(std::max<std::size_t>(stride * static_cast<std::size_t>(height), 1));
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(in.byte() ^ (i * 29));
  const DLBITMAPINFO info = bitmap_info_of(in, style);
  g_table_entries = depth <= 8 ? ULONG_PTR{1} << depth : 0;
  DlStretchBlt(instance, &info, reinterpret_cast<const BITMAPINFO*>(header.data()), bits.data(), brush, &attrib, clip);
}

void bit_blt_ex(Input& in, DLINSTANCE* instance, BYTE style, const DLBRUSH* brush, DLATTRIB& attrib, HDLCLIP clip) {
  static const WORD kDepths[] = {1, 8, 24, 24, 1, 4, 16, 0};
  const BYTE shape = in.byte();
  const WORD depth = kDepths[shape % 8];
  const DWORD width = 1 + in.byte() % kMaxSide;
  const DWORD height = 1 + in.byte() % kMaxSide;
  const DWORD needed = depth == 1 ? (width + 7) / 8 : depth == 24 ? 3 * width : width;
  const DWORD row_size = needed + in.byte() % 4;
  const std::size_t planes = depth == 8 ? 3 : 1;
  std::vector<BYTE> bits(static_cast<std::size_t>(row_size) * planes * height);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(in.byte() ^ (i * 29));
  const DLSRCBITMAP source{0, width, height, row_size, static_cast<WORD>(shape >> 4 & 3), depth, bits.data()};
  const DLBITMAPINFO info = bitmap_info_of(in, style);
  g_table_entries = 0;  // DlBitBltEx converts no colour table through the callback
  // Without a source it fills the destination with the brush.
  DlBitBltEx(instance, &info, (shape & 0x40) != 0 ? nullptr : &source, brush, &attrib, clip);
}

// An image command's data decodes to the size the command declares.
bool image_decodes(const qumoc::Command& command) {
  const auto width = static_cast<int>(command.value("source_width").value_or(0));
  const auto height = static_cast<int>(command.value("source_height").value_or(0));
  const auto format = static_cast<std::uint8_t>(command.value("format").value_or(0));
  if (width <= 0 || height <= 0) return false;
  const std::vector<std::uint8_t>& data = command.data;
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  if ((format & qumoc::kFormatBlockOrJpeg) != 0) {
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
      const qumoc::JpegDecoding d = qumoc::decode_jpeg_image(data, w, h, [](std::span<const std::uint8_t>) {});
      return d.ok() && d.rows_decoded == h;
    }
    const qumoc::BlockImageDecoding d = qumoc::decode_block_image(data, w, h, [](std::span<const std::uint8_t>) {});
    return d.ok() && d.rows_decoded == h;
  }
  const qumoc::ImageCoding coding =
      (format & qumoc::kFormatPlanar) != 0 ? qumoc::ImageCoding::PlanarRows : qumoc::ImageCoding::Rows;
  const qumoc::RowRecordsDecoding d = qumoc::decode_row_records(
      data, qumoc::image_row_shape(coding, format, width, height), [](std::span<const std::uint8_t>) {});
  return d.ok() && d.row_count == h;
}

// ---- Drawing -------------------------------------------------------------------------------------

void draw(Run& run, Input& in) {
  DLINSTANCE* const instance = run.instance;
  const BYTE op = in.byte() % 13;
  const BYTE style = in.byte();
  const DLPEN pen = pen_of(style, in.byte());
  const DLPEN* pen_or_none = (style & 0x80) != 0 ? nullptr : &pen;
  const DLBRUSH* brush = brush_of(in.byte());
  const DLATTRIB attrib{static_cast<SHORT>(in.byte() % 18), static_cast<BYTE>(style & 3), 0, 0x00445566, 0x00FFFFFF,
                        0, 0};
  const HDLCLIP clip = clip_of(run, in.byte());
  switch (op) {
    case 0:
    case 1: {
      const DLRECT rect{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
      if (op == 0) {
        DlRectangle(instance, &rect, pen_or_none, brush, &attrib, clip);
      } else {
        DlFillRect(instance, &rect, brush, &attrib, clip);
      }
      break;
    }
    case 2:
    case 3:
    case 4: {
      const WORD count = in.byte() % kMaxPoints;
      const std::vector<DLPOINT> points = points_of(in, count);
      std::vector<BYTE> types(count);
      for (BYTE& t : types) t = in.byte() % 3 == 0 ? 1 : 0;
      const DLPOINT* p = points.empty() ? nullptr : points.data();
      if (op == 2) {
        DlPolyline(instance, count, p, pen_or_none, &attrib, clip);
      } else if (op == 3) {
        DlPolygon(instance, count, p, pen_or_none, brush, &attrib, clip, style & 1);
      } else {
        const BYTE* type_bytes = (style & 0x40) != 0 ? nullptr : types.data();
        DlPolyBezier(instance, count, p, pen_or_none, brush, &attrib, clip, type_bytes,
                     static_cast<WORD>((style & 0x30) << 4 | (style & 1)));
      }
      break;
    }
    case 5: {
      const WORD mode = static_cast<WORD>(style % 5 | (style & 0x20) << 3);
      const WORD count = in.byte() % kMaxPoints;
      std::vector<DLPOINT> points = points_of(in, std::max<WORD>(count, 2));
      std::vector<BYTE> types(points.size());
      for (BYTE& t : types) t = in.byte() % 3 == 0 ? 1 : 0;
      const BYTE* type_bytes = (style & 0x40) != 0 ? nullptr : types.data();
      const HDLCLIP made = DlClipPath(instance, mode, count, points.data(), type_bytes);
      if (made != nullptr) {
        run.clips.push_back(made);
      } else if (DlGetInfo(instance, 2, 0) != DL_OK) {
        run.clip_refused = true;
      }
      break;
    }
    case 6: {
      DLRECT bounds{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};
      DlBeginNscan(instance, pen_or_none, brush, &attrib, (style & 0x40) != 0 ? nullptr : &bounds);
      break;
    }
    case 7: {
      const WORD count = in.byte() % 40;
      std::vector<LONG> entries(2 * static_cast<std::size_t>(count) + 2);
      entries[1] = in.coordinate();
      for (std::size_t i = 2; i < entries.size(); ++i) entries[i] = in.coordinate();
      DlScanline(instance, count, entries.data(), 0);
      break;
    }
    case 8:
      DlEndNscan(instance);
      break;
    case 9:
      DlPixel(instance, in.coordinate(), in.coordinate(), &attrib);
      break;
    case 11:
    case 12: {
      DLATTRIB image_attrib = attrib;
      image_attrib.wImageMode = static_cast<WORD>(in.byte() << 8 | in.byte());
      const bool sound = DlGetInfo(instance, 2, 0) == DL_OK;
      if (op == 11) {
        stretch_blt(in, instance, style, brush, image_attrib, clip);
      } else {
        bit_blt_ex(in, instance, style, brush, image_attrib, clip);
      }
      if (sound && DlGetInfo(instance, 2, 0) != DL_OK) run.image_refused = true;
      break;
    }
    default: {
      // The next page; the clip handles of this one stay in the list.
      DlPageEnd(instance, nullptr);
      const DLPAGEINFO page = page_of(in.byte());
      DlPageStart(instance, &page);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  winplat::testing::MachineRoot& root = fuzz_support::printer_machine();
  Input in(data, size);
  const BYTE header = in.byte();

  const fuzz_support::PrinterJob job = fuzz_support::start_printer_job();

  DWORD budgets[5] = {0x8000, 0x4000, 0x2000, 0x100000, 0};
  DLINITINFO init{static_cast<WORD>((header & 0x10) != 0 ? DL_INIT_WIDEN_RECTS : 0), 5, budgets, job.printer,
                  job.job, nullptr, nullptr};
  Run run;
  run.instance = DlInitialize(&init);
  check(run.instance != nullptr);
  // Small data blocks reach the spill file.
  pdl::printer_context(run.instance).data_block_size = (header & 0x20) != 0 ? 256 : pdl::kPoolBlockSize;
  const DLJOBINFO job_info{1, 0, 0, 0, 0, 1, "fuzz", 0, 0, 0, nullptr};
  check(DlJobStart(run.instance, &job_info) == DL_OK);
  const DLPAGEINFO page = page_of(header);
  check(DlPageStart(run.instance, &page) == DL_OK);

  while (!in.empty()) draw(run, in);
  DlPageEnd(run.instance, nullptr);
  const LONG status = DlJobEnd(run.instance, nullptr);
  DlTerminate(run.instance);
  const qumoc::Stream stream = qumoc::decode_stream(fuzz_support::finish_printer_job(root, job));
  check(status == DL_OK || (status == DL_ERR_PARAM && run.clip_refused) ||
        ((status == DL_ERR_PARAM || status == DL_ERR_NOMEM) && run.image_refused));

  // A job that failed stops where it failed, without its closing byte, and may stop before
  // its first page is whole; everything it did write is well formed, but for its last command
  // when the failure dropped the rest of that command's data (the channel sends a long data
  // list in whole areas as it goes and keeps the rest pending with the commands after it).
  for (const qumoc::Problem& problem : stream.problems) {
    check(status != DL_OK &&
          (problem.kind == qumoc::ProblemKind::BadFraming || problem.kind == qumoc::ProblemKind::BadStructure ||
           problem.kind == qumoc::ProblemKind::TruncatedCommand));
  }
  for (const qumoc::Copy& copy : stream.copies) {
    for (const qumoc::Command& command : copy.commands) {
      if (command.opcode == 0x27) check(qumoc::decode_runs(command.data).ok());
      if (command.opcode == 0x29) check(image_decodes(command));
    }
  }
  return 0;
}
