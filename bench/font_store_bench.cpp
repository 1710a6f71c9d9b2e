// Speed of the font store: coding glyph bitmaps into run lists for each page
// turn, and looking glyphs up as the graphics driver does before every
// character it prints.
#include "grback/memory/channel.h"
#include "grback/drawing/font_store.h"
#include "grback/coders/glyph_coder.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A glyph-like bitmap: a frame of stems and bars with some noise, rows of width
// / 8 bytes.
std::vector<BYTE> glyph_bits(int width, int height, unsigned seed) {
  const int row_bytes = width / 8;
  std::vector<BYTE> bits(static_cast<std::size_t>(row_bytes) * height, 0);
  std::mt19937 random(seed);
  auto set = [&](int x, int y) {
    bits[static_cast<std::size_t>(y) * row_bytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  };
  for (int y = height / 8; y < height - height / 8; ++y) {
    for (int x = width / 6; x < width / 6 + width / 8; ++x) {
      set(x, y);  // a stem: repeated rows
    }
    if (y % 9 == 0 || y == height / 2) {
      for (int x = width / 6; x < width - width / 6; ++x) {
        set(x, y);  // a bar
      }
    }
    if (random() % 3 == 0) {
      set(static_cast<int>(random() % static_cast<unsigned>(width)), y);
    }
  }
  return bits;
}

struct Owner {
  SHORT status = DL_OK;
  pdl::Channel channel{};
  pdl::FontStore store{};

  Owner() {
    pdl::pool_reset_for_tests();
    pdl::channel_setup(channel, &status, reinterpret_cast<pdl::PoolKey>(&channel), 0x1234, u"C:\\bench\\", nullptr);
    pdl::font_store_open(store, channel, 0xFFFFFFFF);
  }
  ~Owner() {
    pdl::font_store_close(store);
    pdl::channel_teardown(channel);
  }
};

void BM_CodeGlyph(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const auto rotation = static_cast<WORD>(state.range(1));
  Owner owner;
  const std::vector<BYTE> bits = glyph_bits(size, size, 7);
  const pdl::GlyphBitmap bitmap{bits.data(), static_cast<WORD>(size), static_cast<WORD>(size)};
  for (auto _ : state) {
    pdl::DataBlock* list = nullptr;
    DWORD length = 0;
    if (pdl::code_glyph(owner.store.glyph_data, bitmap, rotation, list, length) != pdl::GlyphCoding::Coded) {
      state.SkipWithError("the glyph could not be coded");
      break;
    }
    benchmark::DoNotOptimize(length);
    pdl::discard_glyph_data(list);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(bits.size()));
}
BENCHMARK(BM_CodeGlyph)->ArgsProduct({{32, 96, 256}, {0, 900, 1800, 2700}});

// The graphics driver asks for every character of every string; most answers
// are "held".
void BM_QueryHeldGlyphs(benchmark::State& state) {
  Owner owner;
  const int fonts = static_cast<int>(state.range(0));
  std::vector<DLFONTGLYPH> glyphs;
  for (int f = 0; f < fonts; ++f) {
    for (WORD code = 0x20; code < 0x7F; ++code) {
      DLFONTGLYPH g{};
      g.wFontKind = DL_FONT_RESIDENT;
      g.wFontNumber = static_cast<WORD>(f);
      g.wHeight = 24;
      g.wCode = code;
      g.wCellWidth = 12;
      pdl::font_cache(owner.store, g, 0);
      glyphs.push_back(g);
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pdl::font_query(owner.store, glyphs[i], 0));
    i = i + 1 == glyphs.size() ? 0 : i + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryHeldGlyphs)->Arg(1)->Arg(64);

}  // namespace
