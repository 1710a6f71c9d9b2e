// The bitmap hooks and image preparation over the recording back end: which route each
// operation takes (image, fill, or the engine's composition into a temporary) with every
// temporary released, the attributes of fills, colour tables and pixels in the order the stream
// wants, the grey and two-colour reductions, the resolution choice, batching of strips through
// the hooks and the flushes that keep drawing order, and the failure routes.
#include "blt_recorder.h"
#include "render_fixture.h"

#include "grfront/bitmaps/bitmap_hooks.h"
#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/bitmaps/image_prepare.h"
#include "grfront/data/device_data_format.h"
#include "grfront/drawing/vector_emit.h"
#include "grfront/entry/hooks.h"
#include "grfront/job/job_control.h"
#include "rules/engine_interface.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The engine's devices are made by its printer DCs; a direct-call test makes one the same way,
// so that the hooks' temporaries can be associated with it as on a printer.
namespace winplat::eng {
HDEV create_device();
void delete_device(HDEV hdev);
}  // namespace winplat::eng

namespace {

using winplat::testing::engine_object_counts;
using winplat::testing::Fault;

// Source copy (three-operand code 0xCC) in both the foreground and the background half of a
// four-operand code, so a mask changes nothing for this value.
constexpr ROP4 kSrcCopy4 = 0xCCCC;

// ---- What reached the back end ------------------------------------------------------------

using blt_recorder::Blt;
using blt_recorder::sequence;
// The recording back end's list of image calls, in arrival order; SetUp clears it, and several
// tests clear it again between steps so each check sees only the output of one call.
std::vector<Blt>& g_blts = blt_recorder::blts();

// The filter slot hands back the devmode it was given, so JobSendPage in
// ThePageEndSendsTheBatchedStripFirst goes on with the settings unchanged.
DRIVER_DEVMODE* WINAPI no_filter(DRIVER_DEVMODE* devmode, INT) { return devmode; }

const FARPROC* engine_table() {
  // Static so the pointer returned stays valid after the call; only the filter slot is filled and
  // every other slot stays null.
  static FARPROC t[UI_SLOT_COUNT] = {};
  t[UI_SLOT_FILTER] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(no_filter));
  return t;
}

// ---- Engine objects a test hands the hooks --------------------------------------------------

// An engine bitmap; rows are addressed from the top whatever their order in memory.
class Bitmap {
 public:
  // RLE formats get a hand-built SURFOBJ over a zeroed buffer of width times height bytes; every
  // other format is an engine bitmap, locked at once so tests can write its rows through the
  // SURFOBJ.
  Bitmap(ULONG format, LONG width, LONG height, bool top_down = false) {
    if (format == BMF_4RLE || format == BMF_8RLE) {
      // Compressed bits are the application's: the engine makes no such bitmap itself.
      rle_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
      rle_surface_.sizlBitmap = SIZEL{width, height};
      rle_surface_.cjBits = static_cast<ULONG>(rle_.size());
      rle_surface_.pvBits = rle_surface_.pvScan0 = rle_.data();
      rle_surface_.iBitmapFormat = format;
      rle_surface_.iType = STYPE_BITMAP;
      surface_ = &rle_surface_;
      return;
    }
    handle_ = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{width, height}, 0, format, top_down ? BMF_TOPDOWN : 0, nullptr));
    // A failed creation leaves surface_ null, which the tests check with ASSERT_NE on get() before
    // they touch any row.
    surface_ = handle_ != nullptr ? EngLockSurface(handle_) : nullptr;
  }
  ~Bitmap() {
    // The hand-built RLE surface was never locked, so only an engine surface is unlocked, and that
    // happens before the handle is deleted.
    if (surface_ != nullptr && surface_ != &rle_surface_) EngUnlockSurface(surface_);
    if (handle_ != nullptr) EngDeleteSurface(handle_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  SURFOBJ* get() const { return surface_; }
  // The row index is widened before it is multiplied by the signed stride; lDelta's sign is what
  // lets row 0 mean the top row for bottom-up and top-down bitmaps alike.
  BYTE* row(LONG y) const { return static_cast<BYTE*>(surface_->pvScan0) + static_cast<long long>(y) * surface_->lDelta; }
  void rgb(LONG x, LONG y, BYTE blue, BYTE green, BYTE red) {
    // Three bytes per dot in blue, green, red order, the order the back end later receives for
    // 24-bit images.
    BYTE* p = row(y) + 3 * x;
    p[0] = blue, p[1] = green, p[2] = red;
  }
  // Pixel (x, y) of a 24-bit bitmap gets a colour of its own.
  void photo() {
    for (LONG y = 0; y < surface_->sizlBitmap.cy; ++y) {
      for (LONG x = 0; x < surface_->sizlBitmap.cx; ++x) {
        // Each channel is truncated to a byte; along a row, neighbouring dots differ in blue and
        // red, so a photo never shows the two-colour pattern that the reduction test builds.
        rgb(x, y, static_cast<BYTE>(x), static_cast<BYTE>(y), static_cast<BYTE>(x + 2 * y + 1));
      }
    }
  }

 private:
  HSURF handle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  std::vector<BYTE> rle_;
  SURFOBJ rle_surface_{};
};

// A translation to the device palette (0x00BBGGRR entries).
struct Xlate {
  // pulXlate points into this vector's storage, so the vector must stay alive and unresized for as
  // long as any hook holds get().
  std::vector<ULONG> entries;
  XLATEOBJ object{};
  explicit Xlate(std::vector<ULONG> e) : entries(std::move(e)) {
    // A plain table lookup from palette indices to RGB values; ColourTablesArriveBlueGreenRed
    // shows these entries reaching the back end as colour-table quads.
    object.flXlate = XO_TABLE;
    object.iSrcType = PAL_INDEXED;
    object.iDstType = PAL_RGB;
    object.cEntries = static_cast<ULONG>(entries.size());
    object.pulXlate = entries.data();
  }
  XLATEOBJ* get() { return &object; }
};

// A clip object of the given rectangles, made for one call.
class Clip {
 public:
  // bounds, when given, goes to clip_for_rects with the rectangles; clips are made before mark(),
  // so they count in start_, and expect_released still matches while they are alive.
  explicit Clip(std::vector<RECTL> rects, const RECTL* bounds = nullptr)
      : clip_(winplat::testing::clip_for_rects(rects.data(), static_cast<ULONG>(rects.size()), bounds, 0)) {}
  ~Clip() {
    if (clip_ != nullptr) EngDeleteClip(clip_);
  }
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
  CLIPOBJ* get() const { return clip_; }

 private:
  CLIPOBJ* clip_;
};

class BitmapHookTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    g_blts.clear();
    // The back-end slot points at the recorder, so every back-end call lands in g_blts and in
    // sequence(); the device is created before prepare_pdev because prepare_pdev copies device_
    // into the PDEV.
    ctx_.modules[kModuleSlotBackEnd].table = blt_recorder::table();
    device_ = winplat::eng::create_device();
    prepare_pdev(pdev_.get());
    device_surface_.iType = STYPE_DEVICE;
    device_surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    // The baseline is taken after the fixture's own objects exist; tests that make bitmaps or
    // clips call mark() again once those exist.
    start_ = engine_object_counts();
  }
  void TearDown() override {
    // The pending strip is dropped unsent and the reduction state freed while the engine device
    // still exists; only then is the device deleted.
    ImageDiscardPending(&ctx_, pdev_.get());
    ReduceStateFree(&ctx_, pdev_.get());
    winplat::eng::delete_device(device_);
    RenderFixture::TearDown();
  }
  void prepare_pdev(PDEV* pdev) {
    pdev->engine_device = device_;
    // -1 in every slot means there was no earlier copy, so no stretch is taken as continuing a
    // band.
    std::fill(std::begin(pdev->last_copy), std::end(pdev->last_copy), -1);
    // The 0x80 bit marks a colour job with 8 bits per colour; mono() keeps the 8 and clears that
    // bit.
    pdev->job.bits_per_color = 0x80 | 8;  // a colour job
    pdev->devmode.dmPrintQuality = 600;
  }
  void mono() { pdev_->job.bits_per_color = 8; }

  // The engine objects alive now, those the test holds among them.
  void mark() { start_ = engine_object_counts(); }
  // Every surface, lock and clip a route made since mark() is gone again.
  void expect_released() {
    const auto now = engine_object_counts();
    EXPECT_EQ(now.surfaces, start_.surfaces);
    EXPECT_EQ(now.locked_surfaces, start_.locked_surfaces);
    EXPECT_EQ(now.clips, start_.clips);
  }

  BOOL copy(SURFOBJ* source, RECTL dest, POINTL from = {0, 0}, CLIPOBJ* clip = nullptr, XLATEOBJ* xlate = nullptr) {
    return DrvCopyBits(&ctx_, &device_surface_, source, clip, xlate, &dest, &from);
  }
  BOOL stretch(SURFOBJ* source, RECTL dest, RECTL from, CLIPOBJ* clip = nullptr, XLATEOBJ* xlate = nullptr,
               SURFOBJ* mask = nullptr) {
    // One zero origin serves as the brush origin and, only when a mask is given, as the mask
    // origin; the colour adjustment is null and the stretch mode is COLORONCOLOR.
    POINTL origin{0, 0};
    return DrvStretchBlt(&ctx_, &device_surface_, source, mask, clip, xlate, nullptr, &origin, &dest, &from,
                         mask != nullptr ? &origin : nullptr, COLORONCOLOR);
  }
  BOOL blt(SURFOBJ* source, RECTL dest, ROP4 rop4, CLIPOBJ* clip = nullptr, XLATEOBJ* xlate = nullptr,
           BRUSHOBJ* brush = nullptr, SURFOBJ* mask = nullptr) {
    POINTL origin{0, 0};
    // Source and mask origins are passed only when a source or a mask is given, so a source-free
    // fill receives null pointers for both.
    return DrvBitBlt(&ctx_, &device_surface_, source, mask, clip, xlate, &dest, source != nullptr ? &origin : nullptr,
                     mask != nullptr ? &origin : nullptr, brush, &origin, rop4);
  }

  HDEV device_ = nullptr;
  SURFOBJ device_surface_{};
  winplat::testing::EngineObjectCounts start_{};
};

// ---- Routes --------------------------------------------------------------------------------

enum class Hook { Copy, Stretch, Blt };
enum class ClipKind { None, Trivial, Rect, Complex };

struct Route {
  const char* name;
  Hook hook;
  // A format of 0 is used by the source-free fill routes, where the blt gets a null source.
  ULONG format;  // 0: no source
  ClipKind clip;
  bool mask;
  // When set, the test presets last_copy so this stretch lines up under an earlier copy.
  bool continuation;
  ROP4 rop4;
  BOOL result;
  // The names sequence() returns, one per back-end call and separated by spaces, e.g. "clip blt"
  // for a clip followed by an image.
  const char* calls;  // what reached the back end
};

// Every route: those that go to the back end directly, and those that the engine composes into a
// temporary first (sent as one image).
const Route kRoutes[] = {
    {"copy 8-bit unclipped", Hook::Copy, BMF_8BPP, ClipKind::None, false, false, 0, TRUE, "blt"},
    {"copy 1-bit trivial clip", Hook::Copy, BMF_1BPP, ClipKind::Trivial, false, false, 0, TRUE, "blt"},
    {"copy 4-bit through a rectangle", Hook::Copy, BMF_4BPP, ClipKind::Rect, false, false, 0, TRUE, "blt"},
    {"copy 8-bit through two pieces", Hook::Copy, BMF_8BPP, ClipKind::Complex, false, false, 0, TRUE, "blt blt"},
    {"copy 16-bit composes", Hook::Copy, BMF_16BPP, ClipKind::None, false, false, 0, TRUE, "blt"},
    {"copy 24-bit composes", Hook::Copy, BMF_24BPP, ClipKind::None, false, false, 0, TRUE, "blt"},
    {"copy 32-bit composes", Hook::Copy, BMF_32BPP, ClipKind::Rect, false, false, 0, TRUE, "clip blt"},
    {"copy RLE8 composes", Hook::Copy, BMF_8RLE, ClipKind::None, false, false, 0, TRUE, "blt"},
    {"stretch 24-bit direct", Hook::Stretch, BMF_24BPP, ClipKind::None, false, false, 0, TRUE, "blt"},
    {"stretch 8-bit through a rectangle", Hook::Stretch, BMF_8BPP, ClipKind::Rect, false, false, 0, TRUE, "clip blt"},
    {"stretch 16-bit composes", Hook::Stretch, BMF_16BPP, ClipKind::None, false, false, 0, TRUE, "blt"},
    {"stretch with a mask composes", Hook::Stretch, BMF_8BPP, ClipKind::None, true, false, 0, TRUE, "blt"},
    {"stretch continuing a copy composes", Hook::Stretch, BMF_8BPP, ClipKind::None, false, true, 0, TRUE, "blt"},
    {"blt 8-bit source direct", Hook::Blt, BMF_8BPP, ClipKind::None, false, false, 0x6666, TRUE, "blt"},
    {"blt 24-bit source composes", Hook::Blt, BMF_24BPP, ClipKind::None, false, false, kSrcCopy4, TRUE, "blt"},
    {"blt 1-bit source with a mask composes", Hook::Blt, BMF_1BPP, ClipKind::None, true, false, 0xAACC, TRUE, "blt"},
    {"blt pattern fill", Hook::Blt, 0, ClipKind::None, false, false, 0xF0F0, TRUE, "fill"},
    {"blt blackness ignores its source", Hook::Blt, BMF_8BPP, ClipKind::Rect, false, false, 0x0000, TRUE, "clip fill"},
    {"blt fill through two pieces", Hook::Blt, 0, ClipKind::Complex, false, false, 0xFFFF, TRUE, "rect rect"},
};

class RouteTest : public BitmapHookTest, public ::testing::WithParamInterface<Route> {};

TEST_P(RouteTest, ReachesTheBackEndAsExpectedAndReleasesWhatItMade) {
  const Route& r = GetParam();
  // The 64 by 32 target matches the 64 by 32 source, so copy and stretch see the same geometry and
  // the stretch does no scaling.
  const RECTL dest{100, 100, 164, 132};
  std::unique_ptr<Bitmap> source;
  if (r.format != 0) {
    source = std::make_unique<Bitmap>(r.format, 64, 32);
    ASSERT_NE(source->get(), nullptr);
    // Four distinct values in the first row, so no route reduces the image to a fill.
    for (int i = 0; i < 4; ++i) source->row(0)[i] = static_cast<BYTE>(0x11 * (i + 1));
  }
  Bitmap mask(BMF_1BPP, 64, 32);
  Xlate xlate(std::vector<ULONG>(256, 0x00808080));
  // This overwrites every entry of the initial fill with a grey ramp: i * 0x010101 gives equal
  // red, green and blue, e.g. 0x404040 at index 64.
  for (ULONG i = 0; i < 256; ++i) xlate.entries[i] = i * 0x010101;
  std::unique_ptr<Clip> clip;
  // Trivial is one rectangle covering the whole page. Rect overlaps the target only from (100,
  // 100) to (150, 120). Complex is two disjoint pieces inside the target, which is why its copy
  // expects two blts.
  if (r.clip == ClipKind::Trivial) clip = std::make_unique<Clip>(std::vector<RECTL>{{0, 0, 4800, 6600}}, &dest);
  if (r.clip == ClipKind::Rect) clip = std::make_unique<Clip>(std::vector<RECTL>{{90, 90, 150, 120}}, &dest);
  if (r.clip == ClipKind::Complex) {
    clip = std::make_unique<Clip>(std::vector<RECTL>{{100, 100, 120, 110}, {140, 120, 164, 132}}, &dest);
  }
  if (clip != nullptr) {
    ASSERT_NE(clip->get(), nullptr);
  }
  // Left, right and top of the target stand in for the earlier copy's left, right and bottom, so
  // this stretch continues that band.
  if (r.continuation) {
    pdev_->last_copy[0] = dest.left;
    pdev_->last_copy[1] = dest.right;
    pdev_->last_copy[2] = dest.top;
  }
  // The baseline is taken after the source, mask and clip exist, so expect_released counts only
  // the objects the route made itself.
  mark();
  SURFOBJ* src = source != nullptr ? source->get() : nullptr;
  CLIPOBJ* pco = clip != nullptr ? clip->get() : nullptr;
  SURFOBJ* msk = r.mask ? mask.get() : nullptr;
  BOOL result = FALSE;
  switch (r.hook) {
    case Hook::Copy: result = copy(src, dest, {0, 0}, pco, xlate.get()); break;
    case Hook::Stretch: result = stretch(src, dest, {0, 0, 64, 32}, pco, xlate.get(), msk); break;
    case Hook::Blt: result = blt(src, dest, r.rop4, pco, xlate.get(), nullptr, msk); break;
  }
  // Flushed first, so a strip that batching holds back is counted in sequence() as well.
  ImageFlushPending(&ctx_, pdev_.get());
  EXPECT_EQ(result, r.result);
  EXPECT_EQ(sequence(), r.calls);
  expect_released();
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_',
// e.g. "copy 8-bit unclipped" becomes copy_8_bit_unclipped.
INSTANTIATE_TEST_SUITE_P(Hooks, RouteTest, ::testing::ValuesIn(kRoutes), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

TEST_F(BitmapHookTest, ACopyThroughTwoPiecesSendsEachPieceItsOwnPixels) {
  Bitmap source(BMF_8BPP, 8, 2);
  for (LONG y = 0; y < 2; ++y) {
    // Row 0 holds 0..7 and row 1 holds 10..17, so each byte shows its source row and column.
    for (LONG x = 0; x < 8; ++x) source.row(y)[x] = static_cast<BYTE>(10 * y + x);
  }
  Xlate xlate({0x000000, 0xFFFFFF});
  const RECTL dest{100, 100, 108, 102};
  // Dots 103 and 104 lie in neither piece, so source columns 3 and 4 never reach the back end.
  Clip clip({{100, 100, 103, 102}, {105, 100, 108, 102}}, &dest);
  mark();
  ASSERT_EQ(copy(source.get(), dest, {0, 0}, clip.get(), xlate.get()), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 2u);
  // Each piece is a bitmap of its own: columns 0-2, then 5-7.
  EXPECT_EQ(g_blts[0].info.lDstX, 100);
  EXPECT_EQ(g_blts[0].info.dwDstWidth, 3u);
  EXPECT_EQ(g_blts[0].header.biWidth, 3);
  EXPECT_EQ(g_blts[0].bits[0], 10);  // bottom row first
  EXPECT_EQ(g_blts[0].bits[2], 12);
  EXPECT_EQ(g_blts[1].info.lDstX, 105);
  EXPECT_EQ(g_blts[1].bits[0], 15);
  EXPECT_EQ(g_blts[1].bits[2], 17);
  expect_released();
}

TEST_F(BitmapHookTest, OneBitPiecesStartOnAByte) {
  Bitmap source(BMF_1BPP, 16, 1);
  // Pixels run from the most significant bit, so 0x0F sets pixels 4-7 and 0xF0 in the next byte
  // sets pixels 8-11.
  source.row(0)[0] = 0x0F;  // pixels 4-7 set
  source.row(0)[1] = 0xF0;  // pixels 8-11 set
  Xlate xlate({0x000000, 0xFFFFFF});
  const RECTL dest{0, 0, 16, 1};
  // The pieces cover dots 6-9 and 12-15, and the first piece starts in the middle of byte 0.
  Clip clip({{6, 0, 10, 1}, {12, 0, 16, 1}}, &dest);
  ASSERT_EQ(copy(source.get(), dest, {0, 0}, clip.get(), xlate.get()), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_GE(g_blts.size(), 1u);
  // Dots 6..9 come from a bitmap that starts at pixel 0 of its byte: source x 6 is bit 6.
  EXPECT_EQ(g_blts[0].info.lSrcX, 6);
  EXPECT_EQ(g_blts[0].info.dwSrcWidth, 4u);
  // A biWidth of 10 runs from pixel 0 to the piece's right edge, so the first byte goes unchanged
  // as 0x0F and lSrcX 6 selects the dots within it.
  EXPECT_EQ(g_blts[0].header.biWidth, 10);
  EXPECT_EQ(g_blts[0].bits[0], 0x0F);
  EXPECT_EQ(g_blts[0].info.lDstX, 6);
}

TEST_F(BitmapHookTest, ACopyRecordsItsDestinationForTheNextBand) {
  Bitmap source(BMF_8BPP, 4, 4);
  ASSERT_EQ(copy(source.get(), {10, 20, 14, 24}), TRUE);
  // last_copy holds left 10, right 14 and bottom 24; a later stretch starting at these values
  // continues the band.
  EXPECT_EQ(pdev_->last_copy[0], 10);
  EXPECT_EQ(pdev_->last_copy[1], 14);
  EXPECT_EQ(pdev_->last_copy[2], 24);
}

// ---- Fills ---------------------------------------------------------------------------------

struct FillCase {
  ROP4 rop4;
  bool brush;
  SHORT rop2;
  BYTE mode;
  DWORD colour1;
  DWORD colour2;
};

TEST_F(BitmapHookTest, SourceFreeBlitsFillWithTheTwoOperandOperation) {
  winplat::testing::BrushSpec spec;
  spec.solid_color = 0x00123456;
  // The solid colour 0x00123456 reappears as colour1 0x123456 in every case that passes the brush.
  const auto brush = winplat::testing::create_brush(spec, nullptr, &device_surface_);
  // Fields: rop4, brush passed, expected rop2, draw mode, colour1, colour2. Only the masked
  // pattern 0xAAF0 expects draw mode 1; the others expect 2.
  const FillCase cases[] = {
      {0x0000, false, 1, 2, 0x000000, 0xFFFFFF},    // blackness
      {0xFFFF, false, 16, 2, 0xFFFFFF, 0xFFFFFF},   // whiteness
      {0xF0F0, true, 13, 2, 0x123456, 0xFFFFFF},    // pattern copy
      {0xAAF0, true, 13, 1, 0x123456, 0xFFFFFF},    // where the mask is 0 the page stays
      {0x5A5A, true, 7, 2, 0x123456, 0xFFFFFF},     // pattern xor
      {0xCCCC, false, 11, 2, 0x000000, 0xFFFFFF},   // reads a source it was not given: nothing changes
  };
  for (const FillCase& c : cases) {
    // The recorder is reset on each pass, so fills[0] belongs to the current case.
    dl_recorder::reset();
    ASSERT_EQ(blt(nullptr, {10, 10, 50, 50}, c.rop4, nullptr, nullptr, c.brush ? brush : nullptr), TRUE) << c.rop4;
    const auto fills = dl_recorder::of(DL_SLOT_FILLRECT);
    ASSERT_EQ(fills.size(), 1u) << c.rop4;
    EXPECT_EQ(fills[0].attrib.sRop2, c.rop2) << c.rop4;
    EXPECT_EQ(fills[0].attrib.bDrawMode, c.mode) << c.rop4;
    EXPECT_EQ(fills[0].attrib.dwColor1, c.colour1) << c.rop4;
    EXPECT_EQ(fills[0].attrib.dwColor2, c.colour2) << c.rop4;
    EXPECT_EQ(fills[0].rect.left, 10);
    EXPECT_EQ(fills[0].rect.bottom, 50);
  }
  winplat::testing::delete_brush(brush);
}

TEST_F(BitmapHookTest, TheRasterOperationTableHoldsOnlyTheSourceFreeOperations) {
  const BYTE with_entry[] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                             0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  int entries = 0;
  // All 256 three-operand codes are counted; BltRop2Of returns 0 where a code has no entry.
  for (int rop3 = 0; rop3 < 256; ++rop3) entries += BltRop2Of(static_cast<BYTE>(rop3)) != 0 ? 1 : 0;
  EXPECT_EQ(entries, 16);
  // Entries are numbered 1..16 in array order, e.g. 0x00 gives 1, 0x5A gives 7, 0xF0 gives 13 and
  // 0xFF gives 16, the rop2 values the fill cases expect.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(BltRop2Of(with_entry[i]), i + 1);
  // 0xCC reads the source, so it has no entry.
  EXPECT_EQ(BltRop2Of(0xCC), 0);
}

TEST_F(BitmapHookTest, AComplexClipMissingTheTargetSendsNothing) {
  const RECTL dest{10, 10, 20, 20};
  // Neither rectangle meets 10..20: the blt still succeeds but sends no clip, fill or image.
  Clip clip({{100, 100, 110, 110}, {200, 200, 210, 210}});
  ASSERT_EQ(blt(nullptr, dest, 0x0000, clip.get()), TRUE);
  EXPECT_EQ(sequence(), "");
}

TEST_F(BitmapHookTest, ARefusedClipFailsTheFill) {
  Clip clip({{0, 0, 30, 30}}, nullptr);
  // The recorder refuses the first clip it receives; the blt then returns FALSE and sends no fill.
  dl_recorder::fail_clip_at(1);
  EXPECT_EQ(blt(nullptr, {10, 10, 50, 50}, 0x0000, clip.get()), FALSE);
  EXPECT_TRUE(dl_recorder::of(DL_SLOT_FILLRECT).empty());
}

// ---- Pixels and colour tables ----------------------------------------------------------------

TEST_F(BitmapHookTest, ColourTablesArriveBlueGreenRed) {
  Bitmap source(BMF_8BPP, 4, 1);
  for (int i = 0; i < 4; ++i) source.row(0)[i] = static_cast<BYTE>(i);
  // Entry 0x00332211 is expected to arrive as blue 0x33, green 0x22, red 0x11, and entry 3 with
  // red 0xAA.
  Xlate xlate({0x00332211, 0x00665544, 0x00998877, 0x00CCBBAA});
  ASSERT_EQ(copy(source.get(), {0, 0, 4, 1}, {0, 0}, nullptr, xlate.get()), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  ASSERT_EQ(g_blts[0].table.size(), 4u);
  EXPECT_EQ(g_blts[0].table[0].rgbBlue, 0x33);
  EXPECT_EQ(g_blts[0].table[0].rgbGreen, 0x22);
  EXPECT_EQ(g_blts[0].table[0].rgbRed, 0x11);
  EXPECT_EQ(g_blts[0].table[3].rgbRed, 0xAA);
  EXPECT_EQ(g_blts[0].header.biBitCount, 8);
}

TEST_F(BitmapHookTest, TwentyFourBitImagesGoUnconvertedBlueFirst) {
  Bitmap source(BMF_24BPP, 3, 1);
  source.rgb(0, 0, 0x01, 0x02, 0x03);
  source.rgb(1, 0, 0x04, 0x05, 0x06);
  source.rgb(2, 0, 0x07, 0x08, 0x09);
  // A 3 by 1 source stretched to a 30 by 10 target.
  ASSERT_EQ(stretch(source.get(), {0, 0, 30, 10}, {0, 0, 3, 1}), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].header.biBitCount, 24);
  // Nine bytes of dots in source order, then three zero bytes that pad the row to 12, a multiple
  // of four.
  EXPECT_EQ(g_blts[0].bits, (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
  // Scaled by the back end, not the driver.
  EXPECT_EQ(g_blts[0].info.dwSrcWidth, 3u);
  EXPECT_EQ(g_blts[0].info.dwDstWidth, 30u);
}

TEST_F(BitmapHookTest, AMaskKeepsThePageWhereItIsZero) {
  // MaskBlt's usual four-part operation: the source where the mask is 1, the page elsewhere. (Red
  // equals blue: without a translation the byte order is not what this test is about.)
  Bitmap source(BMF_24BPP, 8, 1);
  for (LONG x = 0; x < 8; ++x) source.rgb(x, 0, 0x50, 0x30, 0x50);
  Bitmap mask(BMF_1BPP, 8, 1);
  mask.row(0)[0] = 0xF0;  // dots 0-3
  ASSERT_EQ(blt(source.get(), {0, 0, 8, 1}, 0xAACC, nullptr, nullptr, nullptr, mask.get()), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 1u);
  const Blt& b = g_blts[0];
  // Draw mode 1, the same as the 0xAAF0 fill, where the page stays wherever the mask is 0.
  EXPECT_EQ(b.attrib.bDrawMode, 1);
  // Blue, green, red of dot x, whether the image went as it is or as one bit with a table.
  const auto dot_of = [&](int x) {
    if (b.header.biBitCount == 1 && !b.bits.empty()) {
      // The index of dot x, taking the most significant bit first within each byte.
      const size_t index = (b.bits[static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
      if (index >= b.table.size()) return std::vector<BYTE>{};
      const RGBQUAD q = b.table[index];
      return std::vector<BYTE>{q.rgbBlue, q.rgbGreen, q.rgbRed};
    }
    // Anything other than a full row of eight 24-bit dots gives an empty vector, which then fails
    // the comparison.
    if (b.header.biBitCount != 24 || b.bits.size() < 24) return std::vector<BYTE>{};
    return std::vector<BYTE>(b.bits.begin() + 3 * x, b.bits.begin() + 3 * x + 3);
  };
  for (int x = 0; x < 8; ++x) {
    const std::vector<BYTE> dot = dot_of(x);
    // Dots 0-3 lie under the mask's set bits and keep the source colour; dots 4-7 are expected to
    // be white, 0xFF in each channel.
    EXPECT_EQ(dot, x < 4 ? (std::vector<BYTE>{0x50, 0x30, 0x50}) : (std::vector<BYTE>{0xFF, 0xFF, 0xFF})) << x;
  }
}

TEST_F(BitmapHookTest, SwappingRedAndBlueTouchesNoPadding) {
  // One dot per row: three pixel bytes plus one padding byte, which row(0)[3] then marks with
  // 0xEE.
  Bitmap surface(BMF_24BPP, 1, 2);
  surface.rgb(0, 0, 1, 2, 3);
  surface.rgb(0, 1, 4, 5, 6);
  surface.row(0)[3] = 0xEE;
  BltSwapRedBlue(surface.get());
  EXPECT_EQ(surface.row(0)[0], 3);
  EXPECT_EQ(surface.row(0)[2], 1);
  EXPECT_EQ(surface.row(0)[3], 0xEE);
  EXPECT_EQ(surface.row(1)[0], 6);
  EXPECT_EQ(surface.row(1)[2], 4);

  // Rows of every length around the four pixels taken at once: each pixel's first and third
  // byte change places, its middle byte and the rows' padding stay.
  for (const LONG width : {5, 6, 7, 8, 13, 21}) {
    SCOPED_TRACE(width);
    Bitmap wide(BMF_24BPP, width, 2);
    // Rows pad to a multiple of four bytes: width 5 takes 15 bytes padded to 16, width 7 takes 21
    // padded to 24, width 8 takes exactly 24.
    const auto stride = static_cast<std::size_t>((3 * width + 3) / 4 * 4);
    std::vector<BYTE> before;
    for (LONG y = 0; y < 2; ++y) {
      // 7 is odd, so 7 * i is distinct modulo 256 within a row, and every byte, padding included,
      // starts with its own value; any stray move shows.
      for (std::size_t i = 0; i < stride; ++i) wide.row(y)[i] = static_cast<BYTE>(7 * i + 100 * y + 1);
      before.insert(before.end(), wide.row(y), wide.row(y) + stride);
    }
    BltSwapRedBlue(wide.get());
    for (LONG y = 0; y < 2; ++y) {
      const BYTE* was = before.data() + stride * static_cast<std::size_t>(y);
      for (std::size_t i = 0; i < stride; ++i) {
        const bool pixel = i < static_cast<std::size_t>(3 * width);
        // Pixel bytes at i % 3 == 0 take the old value from i + 2, and bytes at i % 3 == 2 take it
        // from i - 2; middle bytes and padding keep their own value. For example, with width 5,
        // byte 12 takes byte 14's old value and byte 15 stays.
        const std::size_t from = !pixel || i % 3 == 1 ? i : i % 3 == 0 ? i + 2 : i - 2;
        ASSERT_EQ(wide.row(y)[i], was[from]) << "row " << y << ", byte " << i;
      }
    }
  }
}

TEST_F(BitmapHookTest, ATwoColourPhotoBecomesOneBitWithItsRedAndBlue) {
  // Rows from the top: blue, red. The bottom row comes first in the stream, so red is entry 0.
  Bitmap source(BMF_24BPP, 4, 2);
  for (LONG x = 0; x < 4; ++x) {
    source.rgb(x, 0, 0xFF, 0x00, 0x00);
    source.rgb(x, 1, 0x00, 0x00, 0xFF);
  }
  // Blue 0xFF at dot 3 of the bottom row, the only blue dot among the red ones.
  source.rgb(3, 1, 0xFF, 0x00, 0x00);  // one blue dot in the red row
  ASSERT_EQ(stretch(source.get(), {0, 0, 4, 2}, {0, 0, 4, 2}), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  const Blt& b = g_blts[0];
  EXPECT_EQ(b.header.biBitCount, 1);
  ASSERT_EQ(b.table.size(), 2u);
  EXPECT_EQ(b.table[0].rgbRed, 0xFF);
  EXPECT_EQ(b.table[0].rgbBlue, 0x00);
  EXPECT_EQ(b.table[1].rgbBlue, 0xFF);
  EXPECT_EQ(b.table[1].rgbRed, 0x00);
  // Red row: bit 0 but the blue dot; blue row: all 1.
  EXPECT_EQ(b.bits[0], 0x10);
  // Four 1-bit dots fill one byte padded to four, so the blue row starts at byte 4; 0xF0 sets its
  // four dots, and 0x10 in the red row is dot 3.
  EXPECT_EQ(b.bits[4], 0xF0);
}

TEST_F(BitmapHookTest, InvertedDestinationsMirrorAndReverse) {
  Bitmap source(BMF_8BPP, 4, 2);
  const BYTE rows[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  for (LONG y = 0; y < 2; ++y) std::memcpy(source.row(y), rows[y], 4);
  Xlate xlate({0, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888});

  // left 14 > right 10 asks for a horizontal mirror; the back end is expected to get the
  // normalised left of 10.
  ASSERT_EQ(stretch(source.get(), {14, 10, 10, 12}, {0, 0, 4, 2}, nullptr, xlate.get()), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].info.lDstX, 10);
  // Bottom row first, each row mirrored.
  EXPECT_EQ(std::vector<BYTE>(g_blts[0].bits.begin(), g_blts[0].bits.begin() + 4), (std::vector<BYTE>{8, 7, 6, 5}));

  g_blts.clear();
  // top 12 > bottom 10 flips the image vertically; the back end is expected to get the normalised
  // top of 10.
  ASSERT_EQ(stretch(source.get(), {10, 12, 14, 10}, {0, 0, 4, 2}, nullptr, xlate.get()), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].info.lDstY, 10);
  // Upside down: the top row now comes first in bottom-up order.
  EXPECT_EQ(std::vector<BYTE>(g_blts[0].bits.begin(), g_blts[0].bits.begin() + 4), (std::vector<BYTE>{1, 2, 3, 4}));
}

TEST_F(BitmapHookTest, TopDownSourcesArriveBottomUp) {
  // The true argument makes this a top-down engine bitmap, so row 0 comes first in memory.
  Bitmap source(BMF_8BPP, 4, 2, true);
  std::memset(source.row(0), 1, 4);
  std::memset(source.row(1), 2, 4);
  Xlate xlate({0, 0x111111, 0x222222});
  ASSERT_EQ(copy(source.get(), {0, 0, 4, 2}, {0, 0}, nullptr, xlate.get()), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  // Row 1 is sent first, and with a 4-byte stride row 0's value 1 is at byte 4.
  EXPECT_EQ(g_blts[0].bits[0], 2);
  EXPECT_EQ(g_blts[0].bits[4], 1);
}

// ---- Grey ------------------------------------------------------------------------------------

TEST_F(BitmapHookTest, MonochromeJobsTurnPhotosAbove342PixelsIntoGrey) {
  mono();
  // Grey analysis is on for a monochrome job.
  data_.image_switches = image_switch::kGreyAnalysis;
  pdev_->devmode.dmpTrueGray = 64;

  Bitmap small(BMF_24BPP, 18, 19);  // 342 pixels
  small.photo();
  mark();
  ASSERT_EQ(stretch(small.get(), {0, 0, 18, 19}, {0, 0, 18, 19}), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  // At 342 pixels the photo is expected to stay 24-bit and only be flagged grey.
  EXPECT_EQ(g_blts[0].header.biBitCount, 24);
  EXPECT_NE(g_blts[0].attrib.wImageMode & image_mode::kGrey, 0);

  g_blts.clear();
  Bitmap large(BMF_24BPP, 49, 7);  // 343 pixels
  large.photo();
  large.rgb(0, 6, 30, 20, 10);     // the bottom row's first pixel
  mark();
  ASSERT_EQ(stretch(large.get(), {0, 0, 49, 7}, {0, 0, 49, 7}), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  // At 343 pixels it is expected to become 8-bit, with a 256-entry grey ramp whose entry 200 has
  // green 200.
  EXPECT_EQ(g_blts[0].header.biBitCount, 8);
  ASSERT_EQ(g_blts[0].table.size(), 256u);
  EXPECT_EQ(g_blts[0].table[200].rgbGreen, 200);
  // bits[0] is the bottom row's first dot (blue 30, green 20, red 10), weighted red 5, green 9,
  // blue 2 over 16: (50 + 180 + 60) / 16 = 290 / 16, which is 18 in integer division.
  EXPECT_EQ(g_blts[0].bits[0], (5 * 10 + 9 * 20 + 2 * 30) / 16);
  EXPECT_NE(g_blts[0].attrib.wImageMode & image_mode::kGrey, 0);
  expect_released();
}

TEST_F(BitmapHookTest, GreyPalettesAreMarkedOnColourJobs) {
  data_.image_switches = image_switch::kGreyAnalysis;
  // The job stays a colour job, as prepare_pdev set it; this switch asks for the grey-level mark
  // as well.
  data_.rendering_switches = rendering_switch::kGreyLevelMark;
  pdev_->devmode.dmpTrueGray = 64;
  Bitmap source(BMF_8BPP, 4, 1);
  Xlate grey({0x000000, 0x404040, 0x808080, 0xFFFFFF});
  ASSERT_EQ(copy(source.get(), {0, 0, 4, 1}, {0, 0}, nullptr, grey.get()), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].attrib.wImageMode & (image_mode::kGrey | image_mode::kGreyLevels),
            image_mode::kGrey | image_mode::kGreyLevels);

  g_blts.clear();
  Xlate colour({0x000000, 0x0000FF, 0x808080, 0xFFFFFF});
  // Pixel 2 now uses entry 1, 0x0000FF, red in 0x00BBGGRR, so the table is no longer all grey.
  source.row(0)[2] = 1;  // one red pixel
  ASSERT_EQ(copy(source.get(), {0, 0, 4, 1}, {0, 0}, nullptr, colour.get()), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].attrib.wImageMode & image_mode::kGrey, 0);
}

// ---- Resolution choice -----------------------------------------------------------------------

struct Resolution {
  BYTE quality;
  BYTE image_correct;
  LONG source_width;
  LONG source_height;
  LONG dest_width;
  LONG dest_height;
  // The pair expected in wScaleNumerator and wScaleDenominator.
  WORD numerator;  // 0: full resolution
  WORD denominator;
};

TEST_F(BitmapHookTest, ImageQualityChoosesTheScalePair) {
  mono();
  // Quality 1 keeps full resolution while the source has at most a quarter of the target's dots
  // (10,000 against 40,000 / 4). Quality 3 keeps it only up to an equal count (160,000 stays,
  // 160,400 drops to 600/600). Quality 0 keeps it even for the dense 2000 by 2000 case.
  const Resolution cases[] = {
      {2, 0, 2000, 2000, 400, 400, 150, 600},  // dense: to 150 dpi
      {1, 0, 2000, 2000, 400, 400, 300, 600},
      {1, 0, 100, 100, 200, 200, 0, 0},        // 10,000 <= 40,000 / 4
      {1, 0, 101, 100, 200, 200, 300, 600},    // 10,100 > 10,000
      {3, 0, 401, 400, 400, 400, 600, 600},
      {3, 0, 400, 400, 400, 400, 0, 0},
      {2, 4, 100, 50, 400, 400, 35, 400},      // height grows more: 50 x 7 / 10 over 400
      {2, 4, 100, 100, 600, 300, 70, 600},     // width grows more
      {0, 0, 2000, 2000, 400, 400, 0, 0},
  };
  for (const Resolution& c : cases) {
    g_blts.clear();
    pdev_->devmode.dmpImageQuality = c.quality;
    pdev_->devmode.dmpImageCorrect = c.image_correct;
    Bitmap source(BMF_1BPP, c.source_width, c.source_height);
    // Not a repeating tile: row 0 differs from every other row.
    std::memset(source.row(0), 0xA5, 8);
    // A two-entry black and white table for the 1-bit source, the same in every case.
    Xlate xlate({0x000000, 0xFFFFFF});
    ASSERT_EQ(stretch(source.get(), {0, 0, c.dest_width, c.dest_height}, {0, 0, c.source_width, c.source_height},
                      nullptr, xlate.get()),
              TRUE);
    ASSERT_EQ(g_blts.size(), 1u);
    EXPECT_EQ(g_blts[0].info.wScaleNumerator, c.numerator) << int(c.quality) << " " << c.source_width;
    EXPECT_EQ(g_blts[0].info.wScaleDenominator, c.denominator) << int(c.quality) << " " << c.source_width;
  }
}

TEST_F(BitmapHookTest, BlitsWithRasterOperationsAreNeverReduced) {
  mono();
  pdev_->devmode.dmpImageQuality = 2;
  Bitmap source(BMF_8BPP, 200, 200);
  source.row(0)[0] = 1;
  // A source-reading operation other than a copy, on a monochrome job at quality 2, which in the
  // scale table sends dense images at 150/600.
  ASSERT_EQ(blt(source.get(), {0, 0, 200, 200}, 0x6666), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].info.wScaleNumerator, 0);
  // No scale pair; dwRop carries the three-operand code shifted into bits 16-23, so 0x66 becomes
  // 0x660000.
  EXPECT_EQ(g_blts[0].info.dwRop, 0x660000u);
}

TEST_F(BitmapHookTest, PhotoQualityOnColourJobsChoosesTheBlockCodec) {
  data_.image_switches = image_switch::kBlockCodec | image_switch::kGreyAnalysis;
  // With service switch 0x80 and quality 1, the high byte of the image mode is expected to read
  // 0x32.
  pdev_->devmode.dmpServiceSwitches = 0x80;
  pdev_->devmode.dmpImageQuality = 1;
  Bitmap source(BMF_24BPP, 16, 16);
  source.photo();
  ASSERT_EQ(stretch(source.get(), {0, 0, 32, 32}, {0, 0, 16, 16}), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].attrib.wImageMode & 0xFF00, 0x3200);
  EXPECT_EQ(g_blts[0].info.wScaleNumerator, 0);  // sent now, at full resolution

  // With switch 0x80 clear, quality 2 chooses no block coding.
  g_blts.clear();
  pdev_->devmode.dmpServiceSwitches = 0;
  pdev_->devmode.dmpImageQuality = 2;
  ASSERT_EQ(stretch(source.get(), {0, 0, 32, 32}, {0, 0, 16, 16}), TRUE);
  ASSERT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(g_blts[0].attrib.wImageMode & 0xFF00, 0);
}

// ---- Batching through the hooks ----------------------------------------------------------------

class BatchTest : public BitmapHookTest {
 protected:
  void SetUp() override {
    BitmapHookTest::SetUp();
    // Every BatchTest has image batching on, so short strips may be held pending instead of sent
    // at once.
    data_.rendering_switches = rendering_switch::kImageBatching;
  }
  // A 24-bit strip of a photo, 4 dots wide, drawn at (50, top).
  BOOL strip(PDEV* pdev, LONG top, LONG height) {
    Bitmap source(BMF_24BPP, 4, height);
    source.photo();
    // Each call builds its own device surface, so a strip can target either PDEV.
    SURFOBJ device{};
    device.iType = STYPE_DEVICE;
    device.dhpdev = reinterpret_cast<DHPDEV>(pdev);
    RECTL dest{50, top, 54, top + height};
    RECTL from{0, 0, 4, height};
    // No mask, clip, translation or colour adjustment, and no source or mask origin.
    return DrvStretchBlt(&ctx_, &device, source.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &from,
                         nullptr, COLORONCOLOR);
  }
};

TEST_F(BatchTest, TwelveStripsReachTheBackEndAsElevenMergedAndOne) {
  // Twelve strips, each 100 high, stacked at y 0, 100, and so on up to 1100.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(strip(pdev_.get(), 100 * i, 100), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  // The first eleven strips are expected to merge into one image 1100 high at y 0, and the twelfth
  // to follow alone at y 1100.
  ASSERT_EQ(g_blts.size(), 2u);
  EXPECT_EQ(g_blts[0].info.lDstY, 0);
  EXPECT_EQ(g_blts[0].info.dwDstHeight, 1100u);
  EXPECT_EQ(g_blts[1].info.lDstY, 1100);
  EXPECT_EQ(g_blts[1].info.dwDstHeight, 100u);
}

TEST_F(BatchTest, AStripTallerThan128IsSentAlone) {
  // 129 rows is one over 128: the strip is sent at once and nothing stays pending.
  ASSERT_EQ(strip(pdev_.get(), 0, 129), TRUE);
  EXPECT_EQ(g_blts.size(), 1u);
  EXPECT_EQ(ctx_.pending_image, nullptr);
}

TEST_F(BatchTest, AVectorCallBetweenStripsSendsTheFirstStripBeforeIt) {
  ASSERT_EQ(strip(pdev_.get(), 0, 100), TRUE);
  const RECTL r{0, 0, 10, 10};
  // rop2 13 with draw mode 2, the attributes the pattern-copy fill carried.
  DLATTRIB attrib{13, 2, 0, 0, 0xFFFFFF, 0, 0};
  DLBRUSH brush{};
  ASSERT_GE(EmitFillRectLoop(&ctx_, pdev_.get(), &r, &brush, &attrib, nullptr), 0);
  ASSERT_EQ(strip(pdev_.get(), 100, 100), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  // The fill flushes the pending strip first, so drawing order is kept and the two strips are not
  // merged across it.
  EXPECT_EQ(sequence(), "blt fill blt");
}

TEST_F(BatchTest, AFillBlitBetweenStripsSendsTheFirstStripBeforeIt) {
  ASSERT_EQ(strip(pdev_.get(), 0, 100), TRUE);
  // A blackness fill with no source goes the fill route and flushes the held strip before itself.
  ASSERT_EQ(blt(nullptr, {0, 0, 10, 10}, 0x0000), TRUE);
  ASSERT_EQ(strip(pdev_.get(), 100, 100), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  EXPECT_EQ(sequence(), "blt fill blt");
}

TEST_F(BatchTest, ThePageEndSendsTheBatchedStripFirst) {
  // The engine table is installed so the page end can reach the filter slot.
  ctx_.modules[kModuleSlotEngine].table = engine_table();
  ASSERT_EQ(strip(pdev_.get(), 0, 100), TRUE);
  ASSERT_EQ(JobSendPage(&ctx_, pdev_.get()), 1);
  // The held strip reaches the back end before the page end, and ctx_ has nothing pending
  // afterwards.
  EXPECT_EQ(sequence(), "blt page-end");
  EXPECT_EQ(ctx_.pending_image, nullptr);
}

TEST_F(BatchTest, TheSheetChangeSendsTheBatchedStripIntoItsCell) {
  // impose() sets up the sheet with cells; the strip below is drawn into the first cell.
  impose();
  ASSERT_EQ(strip(pdev_.get(), 0, 100), TRUE);
  EXPECT_EQ(NupPageDone(&ctx_, pdev_.get(), 1, 0, 1), 1);
  EXPECT_EQ(ctx_.pending_image, nullptr);
  ASSERT_EQ(g_blts.size(), 1u);
  // The first cell starts at (783, 9) and scales by 0.36.
  EXPECT_EQ(g_blts[0].info.lDstX, 783 + 50 * 36 / 100);
  EXPECT_EQ(g_blts[0].info.lDstY, 9);
}

TEST_F(BatchTest, TwoPrinterDevicesAlternatingKeepTheirOwnStrips) {
  DLINSTANCE other_instance{};
  // A second PDEV with its own instance shares ctx_ and its single pending slot; prepare_pdev
  // gives it the same engine device and settings.
  auto other = make_pdev(&other_instance);
  ASSERT_EQ(RenderInit(&ctx_, other.get()), 0);
  prepare_pdev(other.get());
  ASSERT_EQ(strip(pdev_.get(), 0, 100), TRUE);
  ASSERT_EQ(strip(other.get(), 100, 100), TRUE);
  ASSERT_EQ(strip(pdev_.get(), 100, 100), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 3u);
  // Each strip carries its own PDEV's instance; pdev_'s strips at y 0 and 100 go as two images
  // because the other device's strip came between them.
  EXPECT_EQ(g_blts[0].instance, &instance_);
  EXPECT_EQ(g_blts[0].info.lDstY, 0);
  EXPECT_EQ(g_blts[1].instance, &other_instance);
  EXPECT_EQ(g_blts[2].instance, &instance_);
  EXPECT_EQ(g_blts[2].info.lDstY, 100);
  // A document that ends leaves no strip behind for the other to send.
  ASSERT_EQ(strip(other.get(), 200, 100), TRUE);
  // Dropped instead of sent, and ctx_ is left with nothing pending before the second PDEV is
  // ended.
  ImageDiscardPending(&ctx_, other.get());
  EXPECT_EQ(ctx_.pending_image, nullptr);
  RenderTerm(&ctx_, other.get());
}

// ---- Failure routes ----------------------------------------------------------------------------

TEST_F(BitmapHookTest, ARefusedCompositionSendsNothingAndFails) {
  Bitmap source(BMF_16BPP, 8, 8);
  mark();
  SetLastError(ERROR_SUCCESS);
  // The first EngCopyBits fails: that is the composition of the 16-bit source into a temporary.
  winplat::testing::fail_nth_call(Fault::EngCopyBits, 1);
  EXPECT_EQ(copy(source.get(), {0, 0, 8, 8}), FALSE);
  winplat::testing::clear_faults();
  // The hook reports ERROR_NOT_ENOUGH_MEMORY for the refused composition.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_TRUE(g_blts.empty());
  // A band that failed is no copy for the next to continue.
  EXPECT_EQ(pdev_->last_copy[0], -1);
  expect_released();
}

TEST_F(BitmapHookTest, TemporariesThatCannotBeMadeFailTheHookAndLeaveNothing) {
  Bitmap source(BMF_16BPP, 8, 8);
  mark();
  // Making the first clip fails while the temporary is being prepared.
  winplat::testing::fail_nth_call(Fault::EngCreateClip, 1);
  EXPECT_EQ(copy(source.get(), {0, 0, 8, 8}), FALSE);
  winplat::testing::clear_faults();
  expect_released();

  // Without an engine device the temporary cannot carry the device's palette.
  pdev_->engine_device = nullptr;
  // Both stretch and blt fail, like the copy, and nothing they made may stay behind.
  EXPECT_EQ(stretch(source.get(), {0, 0, 8, 8}, {0, 0, 8, 8}), FALSE);
  EXPECT_EQ(blt(source.get(), {0, 0, 8, 8}, kSrcCopy4), FALSE);
  EXPECT_TRUE(g_blts.empty());
  expect_released();
}

TEST_F(BitmapHookTest, HugeTargetsFailWithoutDrawing) {
  Bitmap source(BMF_32BPP, 8, 8);
  mark();
  // A target of 0x7FFFFFFF by 0x7FFFFFFF dots.
  EXPECT_EQ(copy(source.get(), {0, 0, 0x7FFFFFFF, 0x7FFFFFFF}), FALSE);
  // From -0x7FFFFFFF to 0x7FFFFFFF the width is 0xFFFFFFFE, beyond what a LONG can hold.
  EXPECT_EQ(blt(source.get(), {-0x7FFFFFFF, 0, 0x7FFFFFFF, 10}, kSrcCopy4), FALSE);
  EXPECT_TRUE(g_blts.empty());
  expect_released();
}

TEST_F(BitmapHookTest, HooksWithoutADeviceFailAsInvalidParameters) {
  Bitmap source(BMF_8BPP, 8, 8);
  // A device surface whose dhpdev is null, so no PDEV can be found from it.
  SURFOBJ orphan{};
  orphan.iType = STYPE_DEVICE;
  RECTL r{0, 0, 8, 8};
  POINTL p{0, 0};
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(DrvCopyBits(&ctx_, &orphan, source.get(), nullptr, nullptr, &r, &p), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(DrvStretchBlt(&ctx_, &orphan, source.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &r, &r, nullptr,
                          COLORONCOLOR),
            FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(DrvBitBlt(&ctx_, &orphan, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr, 0),
            FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A copy into a bitmap is not the driver's either.
  EXPECT_EQ(DrvCopyBits(&ctx_, source.get(), source.get(), nullptr, nullptr, &r, &p), FALSE);
  // None of the failed calls reached the back end.
  EXPECT_TRUE(g_blts.empty());
}

// ---- With the engine's composition ------------------------------------------------------------

TEST_F(BitmapHookTest, SixteenBitCopiesArriveAsTwentyFourBitBlueFirst) {
  Bitmap source(BMF_16BPP, 3, 2);
  // 5-5-5, the form a translation without masks of its own gives 16-bit dots: pure red, green,
  // blue in the top row.
  const WORD pixels[3] = {0x7C00, 0x03E0, 0x001F};
  std::memcpy(source.row(0), pixels, sizeof pixels);
  // A translation from bitfields to RGB with no table of its own.
  XLATEOBJ xlate{};
  xlate.iSrcType = PAL_BITFIELDS;
  xlate.iDstType = PAL_RGB;
  mark();
  ASSERT_EQ(copy(source.get(), {10, 10, 13, 12}, {0, 0}, nullptr, &xlate), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 1u);
  const Blt& b = g_blts[0];
  EXPECT_EQ(b.header.biBitCount, 24);
  EXPECT_EQ(b.info.dwDstWidth, 3u);
  EXPECT_EQ(b.info.dwDstHeight, 2u);
  // The top row is the second in the stream: red, green, blue as blue-green-red bytes.
  const BYTE* top = b.bits.data() + 12;
  // Three 24-bit dots pad to 12 bytes, so the top row starts at byte 12. Byte 2 is dot 0's red,
  // byte 4 is dot 1's green and byte 6 is dot 2's blue, all 0xFF.
  EXPECT_EQ(top[2], 0xFF);
  EXPECT_EQ(top[0], 0x00);
  EXPECT_EQ(top[4], 0xFF);
  EXPECT_EQ(top[6], 0xFF);
  EXPECT_EQ(top[8], 0x00);
  expect_released();
}

TEST_F(BitmapHookTest, AContinuingBandIsComposedAtItsOwnSizeAndSentUnscaled) {
  Bitmap first(BMF_8BPP, 40, 4);
  Xlate xlate({0x000000, 0xFFFFFF, 0x0000FF});
  // This copy records left 0, right 40 and bottom 4 in last_copy.
  ASSERT_EQ(copy(first.get(), {0, 0, 40, 4}, {0, 0}, nullptr, xlate.get()), TRUE);
  Bitmap band(BMF_8BPP, 4, 2);
  band.row(0)[1] = 2;
  mark();
  // The target starts at (0, 4) with the earlier copy's left and right, so the band continues it:
  // composed at 40 by 20 and sent unscaled.
  ASSERT_EQ(stretch(band.get(), {0, 4, 40, 24}, {0, 0, 4, 2}, nullptr, xlate.get()), TRUE);
  ImageFlushPending(&ctx_, pdev_.get());
  ASSERT_EQ(g_blts.size(), 2u);
  EXPECT_EQ(g_blts[1].info.dwSrcWidth, 40u);
  EXPECT_EQ(g_blts[1].info.dwSrcHeight, 20u);
  EXPECT_EQ(g_blts[1].info.dwDstWidth, 40u);
  // The recorded bottom moves to 24, where a further band would have to start.
  EXPECT_EQ(pdev_->last_copy[2], 24);
  expect_released();
}

}  // namespace
