// The engine's compositor on image-sized bitmaps, as a printer driver's hooks use it: a 24-bit
// image through a diamond-shaped 1-bit mask (0xAACC), run-length data of four-colour bands
// (BI_RLE8, a palette translation), and erasing, each into a 24-bit temporary of 2000 x 1500
// dots (an image cell at 600 dpi). Argument 1 composes a row at a time, 0 takes every dot through
// the raster operation; the difference is what the row paths save. Creating and deleting such a
// temporary is measured beside them.
#include "document.h"

#include <benchmark/benchmark.h>
#include <winplat/ddi.h>
#include <winplat/testing/engine.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr LONG kWidth = 2000;
constexpr LONG kHeight = 1500;

class Bitmap {
 public:
  Bitmap(LONG cx, LONG cy, ULONG format) {
    handle_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_USERMEM, nullptr));
    so_ = EngLockSurface(handle_);
  }
  ~Bitmap() {
    EngUnlockSurface(so_);
    EngDeleteSurface(handle_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  SURFOBJ* so() const { return so_; }
  BYTE* row(LONG y) const { return static_cast<BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta; }

 private:
  HSURF handle_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

struct RowPath {
  explicit RowPath(bool on) { winplat::testing::set_composition_row_copy(on); }
  ~RowPath() { winplat::testing::set_composition_row_copy(true); }
};

void MaskedCopy(benchmark::State& state) {
  const RowPath rows(state.range(0) != 0);
  Bitmap source(kWidth, kHeight, BMF_24BPP), mask(kWidth, kHeight, BMF_1BPP), target(kWidth, kHeight, BMF_24BPP);
  const BYTE bands[3][3] = {{0x40, 0x20, 0xC0}, {0x10, 0xC0, 0xF0}, {0x90, 0x90, 0x10}};
  for (LONG y = 0; y < kHeight; ++y) {
    const BYTE* colour = bands[y * 3 / kHeight];
    for (LONG x = 0; x < kWidth; ++x) std::copy(colour, colour + 3, source.row(y) + 3 * x);
    for (LONG x = 0; x < kWidth; ++x) {
      const bool in = std::abs(2LL * x + 1 - kWidth) * kHeight + std::abs(2LL * y + 1 - kHeight) * kWidth <=
                      1LL * kWidth * kHeight;
      if (in) mask.row(y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  CLIPOBJ* clip = EngCreateClip();
  clip->iDComplexity = DC_RECT;
  clip->rclBounds = {0, 0, kWidth, kHeight};
  RECTL whole{0, 0, kWidth, kHeight};
  POINTL origin{0, 0};
  for (auto _ : state) {
    EngBitBlt(target.so(), source.so(), mask.so(), clip, nullptr, &whole, &origin, &origin, nullptr, nullptr, 0xAACC);
    benchmark::DoNotOptimize(target.row(kHeight / 2)[3 * kWidth / 2]);
  }
  EngDeleteClip(clip);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(MaskedCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void RunLengthCopy(benchmark::State& state) {
  const RowPath rows(state.range(0) != 0);
  std::vector<BYTE> data = print_host::rle8_bits(kWidth, kHeight);
  SURFOBJ source{};
  source.sizlBitmap = {kWidth, kHeight};
  source.iBitmapFormat = BMF_8RLE;
  source.iType = STYPE_BITMAP;
  source.pvBits = data.data();
  source.cjBits = static_cast<ULONG>(data.size());
  winplat::testing::XlateSpec spec;
  spec.source_mode = PAL_INDEXED;
  spec.source_colors = {0x808010, 0x703080, 0x80C0E0, 0x404040};
  const winplat::testing::EngineXlate xlate(winplat::testing::create_xlate(spec));
  Bitmap target(kWidth, kHeight, BMF_24BPP);
  RECTL whole{0, 0, kWidth, kHeight};
  POINTL origin{0, 0};
  for (auto _ : state) {
    EngCopyBits(target.so(), &source, nullptr, xlate.get(), &whole, &origin);
    benchmark::DoNotOptimize(target.row(kHeight / 2)[3 * kWidth / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(RunLengthCopy)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void Erase(benchmark::State& state) {
  const RowPath rows(state.range(0) != 0);
  Bitmap target(kWidth, kHeight, BMF_24BPP);
  RECTL whole{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    EngEraseSurface(target.so(), &whole, 0xFFFFFF);
    benchmark::DoNotOptimize(target.row(kHeight / 2)[3 * kWidth / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(Erase)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A zero-filled temporary made and dropped, touching one row, as a hook does with a band it
// fills itself.
void CreateTemporary(benchmark::State& state) {
  for (auto _ : state) {
    const Bitmap temporary(kWidth, kHeight, BMF_24BPP);
    benchmark::DoNotOptimize(temporary.row(0)[0]);
  }
}
BENCHMARK(CreateTemporary)->Unit(benchmark::kMillisecond);

}  // namespace
