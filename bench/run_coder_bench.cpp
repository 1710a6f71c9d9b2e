// Speed of the run coder on one-bit images: outlined letters of three sizes (glyphs, with
// their repeated rows), the text, rules and chart of a 600-dpi office page cut into bands of
// 128 rows as span objects carry it, and a band of scattered dots (no repeated rows, many
// gaps). The rows are turned into the coder's calls before the timed loop, so the loop
// times the coder: its calls, and the copy of each full 8,192-byte buffer into the stored
// data, as the glyph coder stores its blocks.
//
// Each run checks its result: the coded length of every pass, and the bytes of the last
// pass against a checksum, both taken before the timed loop.
#include "grback/coders/run_coder.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr DWORD kBufferSize = 8192;

struct Image {
  int width;
  int height;
  std::vector<std::uint8_t> dots;  // one byte per dot, row after row
};

// An outlined letter: two stems and two bars, the shape that makes repeated rows.
Image make_glyph(int size) {
  Image image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size)};
  const int stem = size / 8;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool in_stem = (x >= stem && x < 2 * stem) || (x >= size - 2 * stem && x < size - stem);
      const bool in_bar = (y >= stem && y < 2 * stem) || (y >= size / 2 && y < size / 2 + stem);
      image.dots[static_cast<std::size_t>(y) * size + x] = in_stem || in_bar;
    }
  }
  return image;
}

// The dark dots of rows [top, top + height) of the office page.
Image make_office_band(const bench::Page& page, int top, int height) {
  Image image{page.width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(page.width) * height)};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = page.row(top + y);
    for (int x = 0; x < page.width; ++x) {
      const std::uint8_t* pixel = row + 3 * x;
      const int luminance = (2 * pixel[0] + 9 * pixel[1] + 5 * pixel[2]) / 16;
      image.dots[static_cast<std::size_t>(y) * page.width + x] = luminance < 128;
    }
  }
  return image;
}

// Scattered dots: the worst case, with no repeated rows and many gaps.
Image make_scattered_band(int width, int height) {
  Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  std::mt19937 rng(1);
  std::bernoulli_distribution set(0.3);
  for (std::uint8_t& dot : image.dots) {
    dot = set(rng);
  }
  return image;
}

// One call to the coder.
struct Call {
  enum Kind : std::uint8_t { AddRun, EndRow, SkipRows } kind;
  int row;    // the run's row, or the last skipped row
  int x;      // the run's first x, or the number of skipped rows
  int length;
};

// The calls that code an image, in the order the glyph coder makes them: each row's runs
// from the left, empty rows gathered into skips.
std::vector<Call> make_calls(const Image& image) {
  std::vector<Call> calls;
  int pending = 0;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.dots.data() + static_cast<std::size_t>(y) * image.width;
    bool any = false;
    for (int x = 0; x < image.width;) {
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < image.width && row[x] != 0) {
        ++x;
      }
      if (!any && pending > 0) {
        calls.push_back({Call::SkipRows, y - 1, pending, 0});
        pending = 0;
      }
      any = true;
      calls.push_back({Call::AddRun, y, start, x - start});
    }
    if (any) {
      calls.push_back({Call::EndRow, 0, 0, 0});
    } else {
      ++pending;
    }
  }
  if (pending > 0) {
    calls.push_back({Call::SkipRows, image.height - 1, pending, 0});
  }
  return calls;
}

// Plays the calls into the coder; full buffers are copied into `stored` (as far as it has
// room). Returns the run list's length, or 0 when the coder refused a call.
std::size_t play(const std::vector<Call>& calls, std::vector<BYTE>& buffer, std::vector<BYTE>& stored) {
  pdl::RunCoder coder;
  pdl::start_run_coder(coder, buffer.data(), kBufferSize);
  std::size_t length = 0;
  auto store = [&] {
    const DWORD n = pdl::count_run_bytes(coder);
    if (n <= stored.size() - length) {
      std::memcpy(stored.data() + length, buffer.data(), n);
    }
    length += n;
    pdl::restart_run_buffer(coder);
  };
  for (const Call& call : calls) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      int result = 0;
      switch (call.kind) {
        case Call::AddRun:
          result = pdl::add_run(coder, call.row, call.x, call.length);
          break;
        case Call::EndRow:
          result = pdl::end_run_row(coder) < 0 ? pdl::kRunRefused : 1;
          break;
        case Call::SkipRows:
          result = pdl::skip_run_rows(coder, call.row, call.x);
          break;
      }
      if (result == pdl::kRunRefused) {
        return 0;
      }
      if (result != pdl::kRunBufferFull) {
        break;
      }
      store();
    }
  }
  store();
  return length;
}

std::uint64_t checksum(const std::vector<BYTE>& bytes, std::size_t n) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::size_t i = 0; i < n; ++i) {
    hash = (hash ^ bytes[i]) * 0x100000001B3ull;
  }
  return hash;
}

void run_images(benchmark::State& state, const std::vector<Image>& images) {
  std::vector<std::vector<Call>> scripts;
  std::size_t dots = 0;
  for (const Image& image : images) {
    scripts.push_back(make_calls(image));
    dots += static_cast<std::size_t>(image.width) * image.height;
  }
  std::vector<BYTE> buffer(kBufferSize);
  // A run list takes at most four bytes per dot (a row of one dot: header and length).
  std::vector<std::vector<BYTE>> stored;
  std::vector<std::size_t> lengths;
  std::vector<std::uint64_t> sums;
  std::size_t coded = 0;
  for (std::size_t i = 0; i < images.size(); ++i) {
    stored.emplace_back(4 * static_cast<std::size_t>(images[i].width) * images[i].height + kBufferSize);
    lengths.push_back(play(scripts[i], buffer, stored[i]));
    if (lengths.back() == 0 || lengths.back() > stored[i].size()) {
      state.SkipWithError("the coder refused a call");
      return;
    }
    sums.push_back(checksum(stored[i], lengths[i]));
    coded += lengths[i];
  }

  for (auto _ : state) {
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      if (play(scripts[i], buffer, stored[i]) != lengths[i]) {
        state.SkipWithError("the coded length changed between runs");
        return;
      }
    }
    benchmark::ClobberMemory();
  }
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (checksum(stored[i], lengths[i]) != sums[i]) {
      state.SkipWithError("the coded bytes changed between runs");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(dots));
  state.counters["coded_bytes"] = static_cast<double>(coded);
  state.counters["checksum"] = static_cast<double>(sums.front() & 0xFFFFFFFF);
}

void BM_EncodeGlyph(benchmark::State& state) {
  run_images(state, {make_glyph(static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_EncodeGlyph)->Arg(32)->Arg(128)->Arg(512);

// The whole office page, band after band.
void BM_EncodeOfficePageBands(benchmark::State& state) {
  static const std::vector<Image> bands = [] {
    const bench::Page page = bench::make_page(bench::PageKind::Office, 1);
    std::vector<Image> cut;
    for (int top = 0; top + 128 <= page.height; top += 128) {
      cut.push_back(make_office_band(page, top, 128));
    }
    return cut;
  }();
  run_images(state, bands);
}
BENCHMARK(BM_EncodeOfficePageBands)->Unit(benchmark::kMillisecond);

void BM_EncodeScatteredBand(benchmark::State& state) {
  run_images(state, {make_scattered_band(4800, static_cast<int>(state.range(0)))});
}
BENCHMARK(BM_EncodeScatteredBand)->Arg(16)->Arg(128);

}  // namespace
