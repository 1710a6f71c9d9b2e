// Speed of page rendering: the band walk over pages of shapes that span several bands,
// with shared clips, with an object budget small enough to force cache resets, and with
// text whose glyphs come from the font store.
#include <benchmark/benchmark.h>
#include <pdlgen/dlapi.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "grback/memory/channel.h"
#include "grback/drawing/font_store.h"
#include "grback/page/object_costs.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"
#include "grback/page/render.h"

namespace {

constexpr DWORD kLargeBudget = 0x400000;

// A page of 52 bands of 128 dots, rendered into a collated-copies file in a machine root of
// its own, so that the stream takes the real road through the escaping and the file writes.
class BenchPage {
 public:
  explicit BenchPage(DWORD object_budget) {
    static const std::filesystem::path root = make_root();
    (void)root;
    pdl::pool_reset_for_tests();
    pdl::channel_setup(channel_, &status_, reinterpret_cast<pdl::PoolKey>(&channel_), 0xBE7D, u"C:\\bench\\", nullptr);
    pdl::band_table_build(table_, channel_, pdl::PageGeometry{0, 4800, 6600, 128, 6600}, object_budget, kLargeBudget);
    pdl::font_store_open(fonts_, channel_, kLargeBudget);
  }
  ~BenchPage() {
    pdl::band_table_release(table_);
    pdl::font_store_close(fonts_);
    pdl::channel_teardown(channel_);
    pdl::pool_reset_for_tests();
  }
  BenchPage(const BenchPage&) = delete;
  BenchPage& operator=(const BenchPage&) = delete;

  pdl::BandTable& table() { return table_; }
  pdl::FontStore& fonts() { return fonts_; }

  void add_rectangle(LONG top, LONG bottom, pdl::ClipObject* clip) {
    pdl::ObjectNode* node = pdl::new_node(table_, pdl::ObjectKind::Shape);
    const DLPEN pen{0, 2, 1, 3, 0, 0, 0x400, 0xFFFFFFFF, static_cast<DWORD>(top) * 0x10203};
    const DLATTRIB attrib{13, 0, 0, 0, 0x00FFFFFF, 0, 0};
    pdl::build_shape_attributes(*pdl::shape_attributes(node), 1, 2, &pen, nullptr, attrib, pdl::PaintClass::Outline, 1);
    const BYTE corners[8] = {0, 10, static_cast<BYTE>(top >> 8),    static_cast<BYTE>(top),
                             0, 90, static_cast<BYTE>(bottom >> 8), static_cast<BYTE>(bottom)};
    pdl::append_block(table_.object_data, corners, sizeof corners, node->data);
    node->data_length = sizeof corners;
    node->cost = pdl::kRectangleCost;
    node->clip = clip;
    pdl::attach_object(table_, node, top, bottom);
  }

  pdl::ClipObject* add_clip(SHORT top, SHORT bottom) {
    const BYTE data[8] = {0,    0,    static_cast<BYTE>(top >> 8),    static_cast<BYTE>(top),
                          0x12, 0xC0, static_cast<BYTE>(bottom >> 8), static_cast<BYTE>(bottom)};
    return pdl::new_clip(table_, pdl::kClipRectangle, 2, data, sizeof data, pdl::ClipBox{0, top, 4800, bottom});
  }

  void add_text(pdl::FontRecord* font, const std::vector<BYTE>& codes, LONG y) {
    pdl::ObjectNode* node = pdl::new_node(table_, pdl::ObjectKind::DownloadedText);
    const DLATTRIB attrib{13, 0, 0, 0, 0x00FFFFFF, 0, 0};
    pdl::build_text_attributes(*pdl::text_attributes(node), table_, attrib, 100, y);
    pdl::append_block(table_.object_data, codes.data(), static_cast<DWORD>(codes.size()), node->data);
    node->data_length = static_cast<DWORD>(codes.size());
    node->cost = pdl::text_cost(node->data_length / 2);
    node->font = font;
    pdl::attach_object(table_, node, y - 40, y + 10);
  }

  // One rendering of the page, as if for the first time: the printer holds nothing.
  void render(benchmark::State& state) {
    state.PauseTiming();
    pdl::channel_open(channel_, pdl::ChannelMode::Collation, nullptr);
    ++table_.object_generation;
    table_.object_memory = 0;
    fonts_.generation = static_cast<WORD>(fonts_.generation == 0xFFFF ? 1 : fonts_.generation + 1);
    fonts_.memory_in_use = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(pdl::render_page(channel_, table_, &fonts_));
    pdl::channel_flush(channel_);
    state.PauseTiming();
    pdl::channel_close(channel_);
    state.ResumeTiming();
  }

 private:
  static std::filesystem::path make_root() {
    const auto root = std::filesystem::temp_directory_path() / ("render_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "bench");
    setenv("WINPLAT_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(std::getenv("WINPLAT_ROOT")), ignored);
    });
    return root;
  }

  SHORT status_ = DL_OK;
  pdl::Channel channel_{};
  pdl::BandTable table_{};
  pdl::FontStore fonts_{};
};

// Shapes of three bands each, every fourth one under a clip shared with its neighbours.
void fill_shapes(BenchPage& page, int count) {
  pdl::ClipObject* clip = nullptr;
  for (int i = 0; i < count; ++i) {
    const LONG top = (i * 37) % 6200;
    if (i % 4 == 0) clip = page.add_clip(static_cast<SHORT>(top), static_cast<SHORT>(top + 300));
    page.add_rectangle(top, top + 300, i % 8 < 4 ? clip : nullptr);
  }
}

void BM_RenderShapes(benchmark::State& state) {
  BenchPage page(kLargeBudget);
  fill_shapes(page, static_cast<int>(state.range(0)));
  for (auto _ : state) page.render(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderShapes)->Arg(1000)->Arg(10000);

// An object budget of about 30 shapes: the object cache is emptied many times per band.
void BM_RenderShapesWithResets(benchmark::State& state) {
  BenchPage page(30 * pdl::kRectangleCost);
  fill_shapes(page, static_cast<int>(state.range(0)));
  for (auto _ : state) page.render(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RenderShapesWithResets)->Arg(1000)->Arg(10000);

// Lines of 60 characters drawn from a font of 96 cached glyphs.
void BM_RenderText(benchmark::State& state) {
  BenchPage page(kLargeBudget);
  BYTE bitmap[24 * 3];
  for (size_t i = 0; i < sizeof bitmap; ++i) bitmap[i] = static_cast<BYTE>(i * 29 + 3);
  pdl::FontRecord* font = nullptr;
  for (WORD code = 32; code < 128; ++code) {
    DLFONTGLYPH glyph{};
    glyph.wHeight = 24;
    glyph.wWidth = 24;
    glyph.szFaceName[0] = 'B';
    glyph.wCode = code;
    glyph.sAscent = 20;
    glyph.wCellWidth = 24;
    glyph.wCellHeight = 24;
    glyph.wBitmapWidth = 24;
    glyph.wBitmapHeight = 24;
    glyph.pBitmap = bitmap;
    pdl::font_cache(page.fonts(), glyph, 0);
    font = pdl::find_font(page.fonts(), pdl::make_font_key(glyph));
  }
  const int lines = static_cast<int>(state.range(0));
  for (int line = 0; line < lines; ++line) {
    std::vector<BYTE> codes;
    for (int i = 0; i < 60; ++i) {
      codes.push_back(0);
      codes.push_back(static_cast<BYTE>(32 + (line * 7 + i * 13) % 96));
    }
    page.add_text(font, codes, 50 + (line * 50) % 6500);
  }
  for (auto _ : state) page.render(state);
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_RenderText)->Arg(100)->Arg(1000);

}  // namespace
