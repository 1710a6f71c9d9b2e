// Fuzz target of the image row pipeline: converters set up from arbitrary bitmap headers,
// colour tables, masks, source bitmaps, rectangles and resampled sizes, then every device
// row fetched (or every strip turned into a 24-bit image), plus a few fetches at arbitrary
// positions. The header, the table and the bits each lie in a buffer of exactly their size,
// so a read beyond what the converter was told it may read is caught.
#include "grback/images/pixel_fetch.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Control block at the start of the input.
struct Control {
  std::uint8_t flags;       // 0-1 orientation, 2 DlBitBltEx, 3-4 sink, 5 reduce, 6 mode bit 4, 7 mode bit 7
  std::uint8_t options;     // 0 callback, 1 smoothing, 2 bits size unknown, 3 header size unknown
  std::uint8_t src_x, src_y, src_w, src_h;
  std::uint8_t resampled_w, resampled_h;
  std::uint8_t planes_width, planes_height, planes_row_size, planes_depth;
  std::uint8_t probe_row, probe_column, probe_count, info_length;  // 40 + 5 x info_length bytes of header and table
};
constexpr std::size_t kControlSize = 16;
static_assert(sizeof(Control) == kControlSize);

// Rows of at most this many device rows are fetched; the resampled sides are small anyway.
constexpr DWORD kMaxRows = 4096;

ULONG_PTR g_limit = 0;  // entries the table form may write

LONG WINAPI callback(ULONG_PTR user, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) {
  (void)a4;
  if (user == 1) {
    // Table form: never more entries than the depth's full table.
    if (a1 > g_limit) std::abort();
    auto* out = reinterpret_cast<BYTE*>(a3);
    const auto* in = reinterpret_cast<const BYTE*>(a2);
    for (ULONG_PTR n = 0; n < a1; ++n) {
      out[3 * n] = static_cast<BYTE>(in[4 * n] ^ 0xFF);
      out[3 * n + 1] = in[4 * n + 1];
      out[3 * n + 2] = in[4 * n + 2];
    }
  } else {
    // Row form: 24-bit rows only.
    if (a3 != 24) std::abort();
    auto* row = reinterpret_cast<BYTE*>(a1);
    for (ULONG_PTR i = 0; i < 3 * a2; ++i) row[i] = static_cast<BYTE>(row[i] + 1);
  }
  return 0;
}

std::size_t touch(const BYTE* p, std::size_t n) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlSize || size > (1 << 16)) return 0;
  Control c;
  std::memcpy(&c, data, kControlSize);
  data += kControlSize;
  size -= kControlSize;

  const std::size_t info_length = std::size_t{c.info_length} * 5 + 40;
  if (size < info_length) return 0;
  std::vector<BYTE> info(data, data + info_length);
  std::vector<BYTE> bits(data + info_length, data + size);

  static bool cleared = false;
  if (!cleared) {
    pdl::pool_reset_for_tests();
    cleared = true;
  }
  static int key_owner = 0;
  const auto key = reinterpret_cast<pdl::PoolKey>(&key_owner);
  // Blocks smaller than the default keep each run quick; they still hold the longest row
  // buffers an input of this size can ask for.
  if (!pdl::pool_register(key, 1 << 17, 0)) return 0;

  const bool bitblt = (c.flags & 4) != 0;
  DLBITMAPINFO call{};
  call.ulUserData = 2;
  call.pfnRowCallback = (c.options & 1) != 0 ? callback : nullptr;
  call.lSrcX = c.src_x % 16;
  call.lSrcY = c.src_y % 16;
  call.dwSrcWidth = c.src_w;
  call.dwSrcHeight = c.src_h;
  call.wSmoothTolerance = (c.options & 2) != 0 ? 8 : 0;
  DLSRCBITMAP planes{0, c.planes_width, c.planes_height, c.planes_row_size, 1, c.planes_depth, bits.data()};
  if (bits.empty()) planes.pBits = nullptr;

  pdl::ConverterRequest rq;
  rq.operation = bitblt ? pdl::ImageOperation::BitBltEx : pdl::ImageOperation::StretchBlt;
  rq.info = reinterpret_cast<const BITMAPINFO*>(info.data());
  // Told nothing, the converter may read the largest header and table there are.
  rq.info_size = (c.options & 8) != 0 && info.size() >= 124 + 1024 ? pdl::kLengthUnknown : info.size();
  rq.bits = bits.empty() ? nullptr : bits.data();
  rq.bits_size = bits.size();
  rq.planes = &planes;
  rq.call = &call;
  rq.image_mode = static_cast<WORD>(((c.flags & 0x40) != 0 ? pdl::kImageModeTurnWalk : 0) |
                                    ((c.flags & 0x80) != 0 ? pdl::kImageModeDeviceValues : 0));
  rq.colour1 = 0x00123456;
  rq.colour2 = 0x00ABCDEF;
  rq.orientation = c.flags & 3;
  rq.sink = static_cast<pdl::RowSink>(((c.flags >> 3) & 3) % 3);
  rq.reduce = (c.flags & 0x20) != 0;
  rq.resampled = {c.resampled_w, c.resampled_h};
  rq.pool = key;

  // The table form may write as many entries as the depth has colours (256 at most), and
  // a header read blind must still hold its largest table.
  g_limit = 256;
  if (!bitblt && info.size() >= 40) {
    const WORD depth = static_cast<WORD>(info[14] | info[15] << 8);
    if (depth == 1 || depth == 4 || depth == 8) g_limit = ULONG_PTR{1} << depth;
  }

  pdl::Converter cv;
  call.ulUserData = 1;  // table form during the set-up
  if (pdl::converter_setup(cv, rq) == pdl::ConvertResult::Ok) {
    call.ulUserData = 2;
    cv.user_data = 2;
    volatile std::size_t sink = touch(cv.colour_table, sizeof cv.colour_table);
    const pdl::ImageRect d = cv.device_source;
    const DWORD rows = d.height < kMaxRows ? d.height : kMaxRows;
    if (cv.sink == pdl::RowSink::Jpeg) {
      for (DWORD first = 0; first < rows; first += 7) {
        const DWORD n = rows - first < 7 ? rows - first : 7;
        DWORD w = 0;
        DWORD h = 0;
        BYTE* image = pdl::make_jpeg_strip(cv, {d.x, d.y + static_cast<LONG>(first), d.width, n}, &w, &h);
        if (image == nullptr) std::abort();  // every strip of the source lies in the image
        sink = sink + touch(image, std::size_t{pdl::jpeg_strip_row_size(w)} * h);
        pdl::pool_free(image);
      }
      pdl::ImageRect probe{c.probe_column, c.probe_row, c.probe_count, 2};
      BYTE* image = pdl::make_jpeg_strip(cv, probe, nullptr, nullptr);
      if (image != nullptr) pdl::pool_free(image);
    } else {
      for (DWORD k = 0; k < rows; ++k) {
        const BYTE* row = pdl::converter_fetch_row(cv, d.y + static_cast<LONG>(k), d.x, d.width, static_cast<int>(k & 1));
        if (row == nullptr) std::abort();  // every row of the source lies in the image
        sink = sink + touch(row, cv.row_bytes);
      }
      const BYTE* row = pdl::converter_fetch_row(cv, static_cast<LONG>(c.probe_row) - 8,
                                                 static_cast<LONG>(c.probe_column) - 8, c.probe_count, 0);
      if (row != nullptr) sink = sink + touch(row, cv.row_bytes);
    }
    (void)sink;
    pdl::converter_release(cv);
  }
  if (pdl::pool_stats(key).live_allocations != 0) std::abort();
  pdl::pool_release(key);
  return 0;
}
