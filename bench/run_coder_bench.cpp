// Speed of the run coder on a glyph-sized image with tall stems and on a band of a page
// with many short runs, both through the 8,192-byte buffer the back end uses.
#include "run_coder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr DWORD kBufferSize = 8192;

struct Image {
  int width;
  int height;
  std::vector<std::uint8_t> dots;  // one byte per dot
};

// An outlined letter: two stems and two bars, the shape that makes repeated rows.
Image make_glyph(int size) {
  Image image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size)};
  int stem = size / 8;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      bool in_stem = (x >= stem && x < 2 * stem) || (x >= size - 2 * stem && x < size - stem);
      bool in_bar = (y >= stem && y < 2 * stem) || (y >= size / 2 && y < size / 2 + stem);
      image.dots[static_cast<std::size_t>(y) * size + x] = in_stem || in_bar;
    }
  }
  return image;
}

// Scattered short runs: the worst case, with no repeated rows and many gaps.
Image make_band(int width, int height) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  std::mt19937 rng(1);
  std::bernoulli_distribution set(0.3);
  for (std::uint8_t& dot : image.dots) {
    dot = set(rng);
  }
  return image;
}

// Codes the image as the glyph coder does; returns the coded length.
std::size_t encode(const Image& image, std::vector<BYTE>& buffer) {
  pdl::RunCoder coder;
  pdl::start_run_coder(coder, buffer.data(), kBufferSize);
  std::size_t stored = 0;
  int pending = 0;
  auto retry = [&](auto&& step) {
    if (step() == pdl::kRunBufferFull) {
      stored += pdl::count_run_bytes(coder);
      pdl::restart_run_buffer(coder);
      step();
    }
  };
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.dots.data() + static_cast<std::size_t>(y) * image.width;
    bool any = false;
    for (int x = 0; x < image.width;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      int start = x;
      while (x < image.width && row[x] != 0) {
        ++x;
      }
      if (!any && pending > 0) {
        retry([&] { return pdl::skip_run_rows(coder, y - 1, pending); });
        pending = 0;
      }
      any = true;
      retry([&] { return pdl::add_run(coder, y, start, x - start); });
    }
    if (any) {
      pdl::end_run_row(coder);
    } else {
      ++pending;
    }
  }
  if (pending > 0) {
    retry([&] { return pdl::skip_run_rows(coder, image.height - 1, pending); });
  }
  return stored + pdl::count_run_bytes(coder);
}

void run_encode(benchmark::State& state, const Image& image) {
  std::vector<BYTE> buffer(kBufferSize);
  std::size_t coded = 0;
  for (auto _ : state) {
    coded = encode(image, buffer);
    benchmark::DoNotOptimize(coded);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * image.width * image.height);
  state.counters["coded_bytes"] = static_cast<double>(coded);
}

void BM_EncodeGlyph(benchmark::State& state) {
  Image glyph = make_glyph(static_cast<int>(state.range(0)));
  run_encode(state, glyph);
}
BENCHMARK(BM_EncodeGlyph)->Arg(32)->Arg(128)->Arg(512);

void BM_EncodeScatteredBand(benchmark::State& state) {
  Image band = make_band(4800, static_cast<int>(state.range(0)));
  run_encode(state, band);
}
BENCHMARK(BM_EncodeScatteredBand)->Arg(16)->Arg(128);

}  // namespace
