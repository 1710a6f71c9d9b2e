// Speed of the driver's halftoning: error diffusion and pattern dither, monochrome and
// colour, over a band of a 600-dpi A4 photographic page (4,960 x 1,024 pixels, 24 bits)
// converted at its own size, in output megapixels per second. The anchor is a plain copy of
// the same source bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "grfront/colour/halftone.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "support/page_generator.h"

namespace {

constexpr int kBandRows = 1024;

// The band as a bottom-up 24-bit source with its header.
struct Band {
  Band() {
    const bench::Page page = bench::make_page(bench::PageKind::Photo, 1, bench::kA4Width600, kBandRows);
    stride = page.stride;
    bits.resize(page.bytes.size());
    for (int y = 0; y < kBandRows; ++y) std::memcpy(&bits[(kBandRows - 1 - y) * stride], page.row(y), stride);
    info = BITMAPINFO{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = bench::kA4Width600;
    info.bmiHeader.biHeight = kBandRows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
  }
  BITMAPINFO info;
  size_t stride;
  std::vector<BYTE> bits;
};

const Band& band() {
  static const Band b;
  return b;
}

// 16 x 16 patterns in every plane of resolution class 1: pattern L lights the cells whose
// (scrambled) index is below L.
struct Patterns {
  Patterns() {
    for (int p = 0; p < kPatternPlanes; ++p) {
      block[p].assign(kPatternBlockSize, 0);
      for (int level = 0; level < 256; ++level) {
        for (int cell = 0; cell < 256; ++cell) {
          const int order = (cell * 97 + p * 31) % 256;
          if (order < level) block[p][128 * level + 2 * (cell / 16) + (cell % 16) / 8] |= BYTE(0x80 >> (cell % 8));
        }
      }
      data.pattern_blocks[1][p] = block[p].data();
      data.pattern_sizes[1][p] = {16, 16};
      for (int v = 0; v < 256; ++v) data.tone_tables[p][1][v] = BYTE(v);
    }
  }
  std::vector<BYTE> block[kPatternPlanes];
  DeviceData data{};
};

void run(benchmark::State& state, bool colour, bool diffusion) {
  static const bool heap = GfHeapStart(0x05000101) == 1;
  (void)heap;
  const Band& b = band();
  static Patterns patterns;
  auto pdev = std::make_unique<PDEV>();
  pdev->job.color = colour ? 2 : 1;
  pdev->job.image_quality = 3;
  pdev->job.print_quality = 600;
  pdev->devmode.dmpImageCorrect = kImageCorrectDriver | (diffusion ? 0 : kImageCorrectDiffusion);
  const LONG w = bench::kA4Width600;
  long long pixels = 0;
  for (auto _ : state) {
    BYTE* bits = nullptr;
    LONG ow = 0;
    LONG oh = 0;
    BITMAPINFO* out =
        HalftoneConvert(&patterns.data, pdev.get(), &b.info, b.bits.data(), 0, 0, w, kBandRows, 0, 0, w, kBandRows,
                        &bits, &ow, &oh);
    if (out == nullptr) {
      state.SkipWithError("no conversion");
      return;
    }
    benchmark::DoNotOptimize(bits);
    HalftoneRelease();
    pixels += static_cast<long long>(w) * kBandRows;
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ErrorDiffusionMono(benchmark::State& state) { run(state, false, true); }
void BM_ErrorDiffusionColour(benchmark::State& state) { run(state, true, true); }
void BM_PatternDitherMono(benchmark::State& state) { run(state, false, false); }
void BM_PatternDitherColour(benchmark::State& state) { run(state, true, false); }

// The anchor: the band's source bytes copied once.
void BM_SourceCopy(benchmark::State& state) {
  const Band& b = band();
  std::vector<BYTE> copy(b.bits.size());
  long long pixels = 0;
  for (auto _ : state) {
    std::memcpy(copy.data(), b.bits.data(), b.bits.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    pixels += static_cast<long long>(bench::kA4Width600) * kBandRows;
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SourceCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorDiffusionMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErrorDiffusionColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternDitherMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatternDitherColour)->Unit(benchmark::kMillisecond);

}  // namespace
