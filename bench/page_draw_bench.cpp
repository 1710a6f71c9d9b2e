// Speed and memory of the page renderer (qumoc-dump --render): A4 pages at 600 dpi, each
// with filled rectangles, wide lines with round joins, a clipped polygon, a curved path and
// spans, drawn one page at a time; and a page reduced to 150 dpi for its PNG file. The peak
// resident size is reported as a counter: the renderer holds one page's raster (three bytes
// a dot, about 104 MB at A4 600 dpi), so it stays flat as the pages add up.
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "qumoc/stream_decoder.h"

#include "support/capture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void point(Bytes& out, int x, int y) {
  put16(out, x);
  put16(out, y);
}

// One band's worth of drawing at rows top .. top + 1023.
void draw_band(Bytes& out, int top, int& next_id) {
  out.insert(out.end(), {0x46, 0x00, 0x00, 0x80, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00});  // colours
  for (int i = 0; i < 8; ++i) {
    out.push_back(0x24);
    out.push_back(0x01);
    point(out, 200 + 500 * i, top + 100);
    point(out, 600 + 500 * i, top + 400);
  }
  // A wide polyline with round joins.
  out.insert(out.end(), {0x41, 0x00, 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x47, 0x00, 0x48, 0x00, 0x00, 0x0A, 0x00});
  out.insert(out.end(), {0x25, 0x00, 0x00});
  put16(out, 19);
  for (int i = 0; i < 20; ++i) point(out, 200 + 220 * i, top + 500 + (i % 2) * 200);
  // A clip, and a polygon cut by it.
  out.push_back(0x68);
  put16(out, next_id);
  out.insert(out.end(), {0x24, 0x03});
  point(out, 1000, top + 750);
  point(out, 4000, top + 1000);
  out.push_back(0x6A);
  put16(out, next_id++);
  out.insert(out.end(), {0x25, 0x02, 0x01});
  put16(out, 4);
  point(out, 500, top + 720);
  point(out, 4500, top + 760);
  point(out, 2500, top + 1020);
  point(out, 900, top + 700);
  point(out, 4200, top + 1000);
  out.push_back(0x44);
  // A curved outline.
  out.insert(out.end(), {0x26, 0x00, 0x00});
  put16(out, 1);
  const auto path_point = [&out](int x, int y) {
    put16(out, x);
    out.push_back(0);
    put16(out, y);
    out.push_back(0);
  };
  path_point(300, top + 900);
  out.push_back(1);
  path_point(1500, top + 600);
  path_point(3000, top + 1200);
  path_point(4600, top + 800);
  // Spans: 40 rows of one run of 3,000 dots.
  Bytes runs = {0x80 | ((100 >> 8) & 0x7F), 100 & 0xFF};
  runs.push_back(static_cast<std::uint8_t>(0x80 | ((top + 50) >> 8)));
  runs.push_back(static_cast<std::uint8_t>(top + 50));
  runs.insert(runs.end(), {0x80 | 0x40 | (3000 >> 8), 3000 & 0xFF});
  runs.push_back(0x00);
  runs.insert(runs.end(), {0x80 | 0x40 | (3000 >> 8), 3000 & 0xFF});
  for (int r = 2; r < 40; ++r) runs.push_back(0x40);
  out.push_back(0x27);
  put16(out, static_cast<int>(runs.size()));
  out.push_back(0x01);
  out.insert(out.end(), runs.begin(), runs.end());
}

// The bands are kBandRows apart; the renderer is told so, as it cannot tell it from a stream
// that leaves the band height open.
constexpr int kBandRows = 1000;

Bytes make_capture(int pages) {
  Bytes plain = {0xD0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  plain.insert(plain.end(), 32, 0);
  put16(plain, 0);
  for (int p = 0; p < pages; ++p) {
    // A4 at 600 dpi, fed short edge first (page flag bit 0): the sheet stands upright, its
    // 7,016 rows holding the seven bands.
    plain.insert(plain.end(), {0xD2, 0x05, 0x00, 0x3C, 0x03, 0x83, 0x00, 0x00, 0x00, 0x00});
    int next_id = 1;
    for (int band = 0; band < 7; ++band) {
      draw_band(plain, band * kBandRows, next_id);
      plain.push_back(0xD5);
      put16(plain, band);
    }
    plain.insert(plain.end(), {0x67, 0x00, 0x01, 0xD4});
  }
  return bench::frame_copy(plain);
}

void BM_DrawPages(benchmark::State& state) {
  const Bytes capture = make_capture(static_cast<int>(state.range(0)));
  qumoc::RenderOptions options;
  options.band_height = kBandRows;
  options.sheet = qumoc::SheetLayout::ByFeed;
  std::size_t inked = 0;
  std::size_t pages = 0;
  for (auto _ : state) {
    qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& page, const qumoc::PageRaster& raster) {
      pages += page.drawn ? 1 : 0;
      // A dot inside the first rectangle of the first band and of the last: the page was drawn
      // whole, upright.
      const bool upright = raster.width() < raster.height();
      inked += upright && raster.inked(400, 250) && raster.inked(400, 6 * kBandRows + 250) ? 1 : 0;
    });
    qumoc::StreamDecoder decoder(renderer);
    decoder.feed(capture);
    decoder.finish();
  }
  if (inked != pages || pages != state.iterations() * static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the pages were not drawn");
  }
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
  state.counters["peak_rss_kb"] = bench::peak_resident_kb();
}

void BM_ReducePage(benchmark::State& state) {
  qumoc::PageRaster raster;
  raster.reset(4961, 7016, 600);
  for (int y = 0; y < 7016; y += 7) raster.set(y % 4961, y, qumoc::Colour{0, 0, 0});
  std::size_t sum = 0;
  for (auto _ : state) {
    qumoc::RasterReducer reducer(raster, static_cast<int>(state.range(0)));
    for (int y = 0; y < reducer.height(); ++y) sum += reducer.row(y)[0];
  }
  benchmark::DoNotOptimize(sum);
}

// One page and four: the peak resident size stays that of one page's raster.
BENCHMARK(BM_DrawPages)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReducePage)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
