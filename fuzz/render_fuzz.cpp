// Fuzz target of the page renderer: any capture is drawn page by page, with or without the
// band height, and each page is read back through the reducer that the PNG writer uses. For
// some inputs the capture is also drawn a window at a time beside it: the windows must hold
// the whole page's dots and the page must be told of alike.
// Pages, work and kept glyphs are capped low, as the decoder caps what it makes, so that a
// run covers many inputs; the raster of a drawn page must have the page's size and never
// more dots than the cap.
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "qumoc/stream_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxInput = 1 << 18;
  if (size > kMaxInput) return 0;
  const std::span<const std::uint8_t> bytes(data, size);
  // Framed streams all begin alike, so the options come from the middle of the input.
  const auto flags = static_cast<std::uint8_t>(size == 0 ? 0 : data[size / 2] ^ size);

  qumoc::RenderOptions options;
  options.max_page_dots = std::size_t{1} << 16;
  options.max_page_work = std::uint64_t{1} << 18;
  options.max_glyph_runs = std::size_t{1} << 20;
  if (flags & 1) options.band_height = 1 + (flags >> 1) % 64 * 8;
  // The printable area placed by the margins the page starts give, or at the sheet's corner.
  if (size > 2 && (data[size / 3] & 1) != 0) options.origin = qumoc::PageOrigin::Sheet;
  const int dpi = (flags & 0x80) ? 1 + (flags >> 3) % 16 * 20 : 0;

  volatile std::size_t sink = 0;
  // The last page drawn whole, for the windows drawn after it.
  qumoc::RenderedPage whole_page;
  qumoc::PageRaster whole_raster;
  qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& page, const qumoc::PageRaster& raster) {
    whole_page = page;
    whole_raster = raster;
    if (page.drawn && (raster.width() != page.width || raster.height() != page.height)) __builtin_trap();
    if (static_cast<std::size_t>(raster.width()) * static_cast<std::size_t>(raster.height()) > options.max_page_dots) {
      __builtin_trap();
    }
    if (page.notes.size() > qumoc::kMaxPageNotes) __builtin_trap();
    qumoc::RasterReducer reducer(raster, dpi, (flags & 0x40) ? qumoc::Reduction::Tone : qumoc::Reduction::Darkest);
    std::size_t sum = page.note_count + page.bands + page.missing_glyphs;
    for (int y = 0; y < reducer.height(); ++y) {
      const std::span<const std::uint8_t> row = reducer.row(y);
      sum += row.front() + row.back();
    }
    sink = sink + sum;
  });
  // Three windows across the page, the last reaching past its foot.
  qumoc::PageRaster window;
  qumoc::PageRenderer windowed(options, [&](const qumoc::RenderedPage& page, qumoc::PageWindows& windows) {
    if (page.number != whole_page.number || page.notes != whole_page.notes || page.drawn != whole_page.drawn ||
        page.width != whole_page.width || page.height != whole_page.height) {
      __builtin_trap();
    }
    // A page not drawn may be of any size; its windows would be paper.
    if (!page.drawn) return;
    const int rows = page.height / 3 + 1;
    for (int top = 0; top < page.height; top += rows) {
      windows.draw(qumoc::DotBox{0, top, page.width - 1, top + rows - 1}, window);
      for (int y = 0; y < rows; ++y) {
        const std::uint8_t* got = window.row(y);
        if (top + y >= page.height) {
          if (std::any_of(got, got + window.row_bytes(), [](std::uint8_t b) { return b != 0xFF; })) __builtin_trap();
        } else if (!std::equal(got, got + window.row_bytes(), whole_raster.row(top + y))) {
          __builtin_trap();
        }
      }
    }
  });
  qumoc::ConsumerFanOut both({&renderer, &windowed});
  qumoc::StreamDecoder decoder(flags & 0x20 ? static_cast<qumoc::StreamConsumer&>(both) : renderer);
  decoder.feed(bytes);
  decoder.finish();
  sink = sink + renderer.pages() + renderer.commands_outside_pages();
  return 0;
}
