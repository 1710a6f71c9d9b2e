// The engine's composition with what a driver or an application may hand it: sources of every
// format over exactly their bytes (run-length data included, hostile or cut short), inverted and
// huge rectangles, masks, clips of every kind, any four-operand raster operation, any stretch
// mode. Nothing may read or write outside the bitmaps (the sanitizers watch), the row-wise paths
// must leave the same bytes as the per-dot loop, and every engine object made for the call must be
// gone afterwards.
#include <winplat/ddi.h>
#include <winplat/testing/engine.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t u32() { return (std::uint32_t{byte()} << 24) | (byte() << 16) | (byte() << 8) | byte(); }
  // Mostly a small coordinate, sometimes anything a 32-bit value holds.
  LONG coordinate() {
    const std::uint8_t kind = byte();
    if (kind < 200) return static_cast<LONG>(byte() % 80) - 8;
    if (kind < 230) return kind & 1 ? INT_MAX : INT_MIN;
    return static_cast<LONG>(u32());
  }
  RECTL rect() { return {coordinate(), coordinate(), coordinate(), coordinate()}; }
  std::vector<BYTE> bytes(std::size_t count) {
    std::vector<BYTE> out(count);
    for (auto& b : out) b = byte();
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

ULONG bits_of(ULONG format) {
  static constexpr ULONG bits[] = {0, 1, 4, 8, 16, 24, 32, 4, 8};
  return format <= 8 ? bits[format] : 0;
}

// A bitmap over exactly its own bytes.
struct Source {
  std::vector<BYTE> bits;
  SURFOBJ so{};
};

void make_source(Input& in, Source& s, bool mask) {
  const ULONG format = mask ? BMF_1BPP : 1 + in.byte() % 8;
  const LONG cx = 1 + in.byte() % 40, cy = 1 + in.byte() % 40;
  s.so.iType = STYPE_BITMAP;
  s.so.iBitmapFormat = format;
  s.so.sizlBitmap = {cx, cy};
  if (format == BMF_4RLE || format == BMF_8RLE) {
    s.bits = in.bytes(in.byte());
    s.so.pvBits = s.bits.empty() ? nullptr : s.bits.data();
    s.so.cjBits = static_cast<ULONG>(s.bits.size());
    return;
  }
  const LONG stride = static_cast<LONG>((cx * bits_of(format) + 31) / 32 * 4);
  s.bits = in.bytes(static_cast<std::size_t>(stride) * cy);
  const bool top_down = (in.byte() & 1) != 0;
  s.so.pvBits = s.bits.data();
  s.so.cjBits = static_cast<ULONG>(s.bits.size());
  s.so.fjBitmap = top_down ? BMF_TOPDOWN : 0;
  s.so.lDelta = top_down ? stride : -stride;
  s.so.pvScan0 = top_down ? s.bits.data() : s.bits.data() + static_cast<std::ptrdiff_t>(stride) * (cy - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto before = winplat::testing::engine_object_counts();
  const ULONG target_format = 1 + in.byte() % 6;
  const LONG tw = 1 + in.byte() % 48, th = 1 + in.byte() % 48;
  const HSURF handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{tw, th}, 0, target_format, 0, nullptr));
  check(handle != nullptr);
  SURFOBJ* target = EngLockSurface(handle);
  check(target != nullptr);

  Source source, mask;
  make_source(in, source, false);
  const bool with_mask = (in.byte() & 3) == 0;
  if (with_mask) make_source(in, mask, true);

  winplat::testing::EngineXlate xlate;
  switch (in.byte() % 4) {
    case 0: break;
    case 1: {
      winplat::testing::XlateSpec spec;
      spec.source_mode = PAL_INDEXED;
      for (unsigned n = in.byte(); n > 0; --n) spec.source_colors.push_back(in.u32() & 0xFFFFFF);
      if (!spec.source_colors.empty()) xlate.reset(winplat::testing::create_xlate(spec));
      break;
    }
    case 2: {
      winplat::testing::XlateSpec spec;
      spec.source_mode = PAL_BITFIELDS;
      for (auto& m : spec.source_masks) m = in.u32();
      spec.dest_mode = (in.byte() & 1) != 0 ? PAL_BGR : PAL_RGB;
      xlate.reset(winplat::testing::create_xlate(spec));
      break;
    }
    default: {
      winplat::testing::XlateSpec spec;
      spec.source_mode = PAL_BGR;
      xlate.reset(winplat::testing::create_xlate(spec));
    }
  }

  CLIPOBJ* clip = nullptr;
  const std::uint8_t clip_kind = in.byte() % 4;
  if (clip_kind == 1) {
    clip = EngCreateClip();
    if (clip != nullptr) clip->rclBounds = in.rect();
  } else if (clip_kind >= 2) {
    RECTL rects[4];
    for (auto& r : rects) r = in.rect();
    const RECTL bounds = in.rect();
    clip = winplat::testing::clip_for_rects(rects, 4, clip_kind == 3 ? &bounds : nullptr, 0);
  }

  winplat::testing::BrushSpec brush_spec;
  if ((in.byte() & 1) != 0) {
    brush_spec.solid_color = in.u32() & 0xFFFFFF;
  } else {
    brush_spec.hatch = in.byte() % HS_DDI_MAX;
  }
  winplat::testing::EngineBrush brush(winplat::testing::create_brush(brush_spec, nullptr, nullptr));

  RECTL dest = in.rect(), src = in.rect();
  POINTL from{in.coordinate(), in.coordinate()}, at{in.coordinate(), in.coordinate()},
      org{in.coordinate(), in.coordinate()};
  SURFOBJ* mask_so = with_mask ? &mask.so : nullptr;
  const std::uint8_t operation = in.byte() % 4;
  const ULONG mode = BLACKONWHITE + in.byte() % 4;
  const ROP4 rop4 = static_cast<ROP4>((in.byte() << 8) | in.byte());
  const ULONG colour = in.u32();
  const auto compose = [&] {
    // The calls may normalise what they are given: each run starts from the same rectangles.
    RECTL d = dest, s = src;
    POINTL f = from, a = at, o = org;
    switch (operation) {
      case 0: return EngCopyBits(target, &source.so, clip, xlate.get(), &d, &f);
      case 1: return EngStretchBlt(target, &source.so, mask_so, clip, xlate.get(), nullptr, &o, &d, &s, &a, mode);
      case 2: return EngBitBlt(target, &source.so, mask_so, clip, xlate.get(), &d, &f, &a, brush.get(), &o, rop4);
      default: return EngEraseSurface(target, &d, colour);
    }
  };
  // Row-wise and dot by dot, from the same zeroed bitmap: the same answer and the same bytes.
  auto* bits = static_cast<BYTE*>(target->pvBits);
  const BOOL by_rows = compose();
  const std::vector<BYTE> rows(bits, bits + target->cjBits);
  std::memset(bits, 0, target->cjBits);
  winplat::testing::set_composition_row_copy(false);
  const BOOL by_dots = compose();
  winplat::testing::set_composition_row_copy(true);
  check(by_rows == by_dots);
  check(std::memcmp(rows.data(), bits, rows.size()) == 0);

  if (clip != nullptr) EngDeleteClip(clip);
  brush.reset();
  xlate.reset();
  EngUnlockSurface(target);
  EngDeleteSurface(handle);
  const auto after = winplat::testing::engine_object_counts();
  check(after.surfaces == before.surfaces && after.clips == before.clips && after.locked_surfaces == before.locked_surfaces);
  check(winplat::testing::brush_object_counts().xlates == 0);
  return 0;
}
