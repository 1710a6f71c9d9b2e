// Brush objects with their realisation by the driver, colour translation objects and transform
// objects: what a path or bitmap hook receives as BRUSHOBJ, XLATEOBJ and XFORMOBJ.
//
// Brushes and transforms live in tables keyed by the object's address, so a pointer the engine
// did not make (or made and freed) is recognised and left alone.
#include "eng/blit.h"
#include "testing_control/fault_state.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/testing/engine.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace winplat::eng {

namespace {

// The standard hatches as 8 rows of 8 dots, most significant bit leftmost; set bits are lines.
constexpr BYTE kHatchRows[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

// Deleter for the realisation blocks: BRUSHOBJ_pvAllocRbrush takes them from std::malloc, so they
// go back through std::free when a brush record is erased.
struct FreeBlock {
  void operator()(void* p) const { std::free(p); }
};

// The engine's record behind each BRUSHOBJ it hands out; `object` is what the driver sees, and its
// address is the key in Tables::brushes. `realize` and `target` are kept for the one realisation
// call that BRUSHOBJ_pvGetRbrush may make.
struct BrushObject {
  BRUSHOBJ object{};
  PFN_DrvRealizeBrush realize = nullptr;
  SURFOBJ* target = nullptr;
  ULONG hatch = HS_DDI_MAX;  // below HS_DDI_MAX: a hatch
  bool has_pattern = false;
  SURFOBJ pattern{};
  // Exactly the pattern's bytes, so that a read beyond them is caught.
  std::unique_ptr<BYTE[]> bits;
  // `table` backs xlate.pulXlate, so it must live as long as the record; for a hatch it holds the
  // background colour at index 0 and the foreground at index 1.
  bool has_xlate = false;
  XLATEOBJ xlate{};
  std::vector<ULONG> table;
  // `refuse` makes BRUSHOBJ_pvGetRbrush answer null without calling the driver; `asked` is set on
  // the first BRUSHOBJ_pvGetRbrush so the driver is called at most once.
  bool refuse = false;
  bool asked = false;
  // Each block BRUSHOBJ_pvAllocRbrush handed out for this brush; they are freed with the record,
  // and their number is also held in Tables::blocks.
  std::vector<std::unique_ptr<void, FreeBlock>> blocks;
};

// The matrix that XFORMOBJ_iGetXform reports and XFORMOBJ_bApplyXform applies; `object` is only
// the handle whose address keys the table.
struct XformObject {
  XFORMOBJ object{};
  XFORML matrix{};
};

// A translation object the engine made, with the palettes it bridges.
struct XlateObject {
  // As in BrushObject, `table` backs object.pulXlate for an indexed source; `facts` is what
  // xlate_facts and XLATEOBJ_iXlate read back.
  XLATEOBJ object{};
  std::vector<ULONG> table;
  XlateFacts facts;
};

// A single instance shared by every brush, transform and translation call here; `blocks` counts
// the realisation blocks still owned by live brushes.
struct Tables {
  std::recursive_mutex mutex;  // the driver's realisation re-enters (BRUSHOBJ_pvAllocRbrush)
  std::map<const BRUSHOBJ*, std::unique_ptr<BrushObject>> brushes;
  std::map<const XFORMOBJ*, std::unique_ptr<XformObject>> xforms;
  std::map<const XLATEOBJ*, std::unique_ptr<XlateObject>> xlates;
  unsigned blocks = 0;
};

// A function-local static, so the tables are built on first use.
Tables& tables() {
  static Tables t;
  return t;
}

// No lock of its own: every caller here takes t.mutex first. Null for a pointer the engine did not
// make or has already deleted.
BrushObject* find_brush(const BRUSHOBJ* pbo) {
  auto& t = tables();
  const auto it = t.brushes.find(pbo);
  return it == t.brushes.end() ? nullptr : it->second.get();
}

// Like find_brush, called only with t.mutex held.
XformObject* find_xform(const XFORMOBJ* pxo) {
  auto& t = tables();
  const auto it = t.xforms.find(pxo);
  return it == t.xforms.end() ? nullptr : it->second.get();
}

// 0 for any format not listed, which makes create_brush's computed row size 0.
ULONG bits_of(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// NaN is the only value for which v == v is false, and it gives 0; out-of-range values clamp to
// the LONG limits (3e9 gives 0x7FFFFFFF). std::lround rounds halves away from zero, so 2.5 gives 3
// and -2.5 gives -3.
LONG round_to_long(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 0x7FFFFFFF;
  if (v <= -2147483648.0) return static_cast<LONG>(-2147483647 - 1);
  return static_cast<LONG>(std::lround(v));
}

}  // namespace

// Translation objects inside brushes are not in Tables::xlates, so for them, as for any foreign
// pointer, this gives nullopt.
std::optional<XlateFacts> xlate_facts(const XLATEOBJ* pxlo) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  const auto it = t.xlates.find(pxlo);
  if (it == t.xlates.end()) return std::nullopt;
  return it->second->facts;
}

// The record is built before the lock is taken; only the uniqueness counter and the table insert
// need it.
XLATEOBJ* make_xlate(const std::vector<ULONG>* indexed_colours, const PaletteForm& source, const PaletteForm& dest) {
  auto xlate = std::make_unique<XlateObject>();
  xlate->facts.source = source;
  xlate->facts.dest = dest;
  xlate->facts.indexed_source = indexed_colours != nullptr;
  XLATEOBJ& object = xlate->object;
  object.iDstType = static_cast<USHORT>(dest.mode);
  if (indexed_colours != nullptr) {
    // Every index's colour in the destination's form, so a driver need not translate.
    for (const ULONG rgb : *indexed_colours) xlate->table.push_back(value_of_rgb(dest, rgb));
    object.iSrcType = PAL_INDEXED;
    object.flXlate = XO_TABLE;
    object.cEntries = static_cast<ULONG>(xlate->table.size());
    // An empty palette gives cEntries 0 and a null pulXlate.
    object.pulXlate = xlate->table.empty() ? nullptr : xlate->table.data();
  } else {
    object.iSrcType = static_cast<USHORT>(source.mode);
    // Two colour forms are trivial to bridge when the modes match and, for PAL_BITFIELDS only, all
    // three masks match as well.
    const bool same = source.mode == dest.mode &&
                      (source.mode != PAL_BITFIELDS || std::equal(source.masks, source.masks + 3, dest.masks));
    object.flXlate = same ? XO_TRIVIAL : 0;
  }
  // The address is taken before the unique_ptr is moved into the map; the heap object itself does
  // not move, so the pointer stays valid.
  XLATEOBJ* handed = &xlate->object;
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  // Counted under the lock, so each translation object made gets its own iUniq.
  static ULONG next_uniq = 0;
  object.iUniq = ++next_uniq;
  t.xlates.emplace(handed, std::move(xlate));
  return handed;
}

// A null or unknown pointer erases nothing.
void delete_xlate(XLATEOBJ* pxlo) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  t.xlates.erase(pxlo);
}

unsigned live_xlate_count() {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  return static_cast<unsigned>(t.xlates.size());
}

// A pattern brush whose iSolidColor is not 0xFFFFFFFF is treated as solid. The pointers returned
// point into the brush record and stay valid until delete_brush.
bool brush_pattern(const BRUSHOBJ* pbo, const SURFOBJ*& pattern, XLATEOBJ*& xlate) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  BrushObject* brush = find_brush(pbo);
  if (brush == nullptr || !brush->has_pattern || pbo->iSolidColor != 0xFFFFFFFF) return false;
  pattern = &brush->pattern;
  xlate = brush->has_xlate ? &brush->xlate : nullptr;
  return true;
}

}  // namespace winplat::eng

namespace winplat::testing {

// The source colour list is passed only for a PAL_INDEXED source; otherwise the source is a colour
// form.
WINPLAT_EXPORT XLATEOBJ* create_xlate(const XlateSpec& spec) {
  eng::PaletteForm source{spec.source_mode, {spec.source_masks[0], spec.source_masks[1], spec.source_masks[2]}};
  const eng::PaletteForm dest{spec.dest_mode, {spec.dest_masks[0], spec.dest_masks[1], spec.dest_masks[2]}};
  return eng::make_xlate(spec.source_mode == PAL_INDEXED ? &spec.source_colors : nullptr, source, dest);
}

WINPLAT_EXPORT void delete_xlate(XLATEOBJ* pxlo) { eng::delete_xlate(pxlo); }


using eng::BrushObject;
using eng::tables;

// Only an iSolidColor of 0xFFFFFFFF gets a pattern, and a hatch index below HS_DDI_MAX wins over
// pattern_format; a solid brush gets neither a pattern nor a translation object.
WINPLAT_EXPORT BRUSHOBJ* create_brush(const BrushSpec& spec, PFN_DrvRealizeBrush realize, SURFOBJ* target) {
  auto brush = std::make_unique<BrushObject>();
  brush->object.iSolidColor = spec.solid_color;
  brush->object.flColorType = spec.color_type;
  brush->realize = realize;
  brush->target = target;
  brush->refuse = spec.refuse_realisation;
  if (spec.solid_color == 0xFFFFFFFF) {
    if (spec.hatch < HS_DDI_MAX) {
      // The engine's hatch surface: 8 x 8 dots, 1 bit a dot, lines as index 1.
      brush->hatch = spec.hatch;
      brush->has_pattern = true;
      // 8 rows of 4 bytes, since each row is padded to 32 bits; only the first byte of a row holds
      // its 8 dots.
      brush->bits = std::make_unique<BYTE[]>(32);
      for (int r = 0; r < 8; ++r) brush->bits[r * 4] = eng::kHatchRows[spec.hatch][r];
      brush->pattern.sizlBitmap = SIZEL{8, 8};
      brush->pattern.iBitmapFormat = BMF_1BPP;
      brush->pattern.cjBits = 32;
      brush->pattern.lDelta = 4;
      brush->pattern.pvBits = brush->bits.get();
      brush->pattern.pvScan0 = brush->bits.get();
      brush->pattern.fjBitmap = BMF_TOPDOWN;
      brush->table = {spec.hatch_back, spec.hatch_fore};
      brush->has_xlate = true;
    } else if (spec.pattern_format != 0) {
      const ULONG bpp = eng::bits_of(spec.pattern_format);
      // Rows rounded up to a multiple of 4 bytes: cx 10 at 8 bits gives (80 + 31) / 32 * 4 = 12.
      const LONG row_bytes = static_cast<LONG>((static_cast<long long>(spec.pattern_size.cx) * bpp + 31) / 32 * 4);
      const LONG stride = spec.pattern_stride != 0 ? spec.pattern_stride : row_bytes;
      const std::size_t size = spec.pattern_bits.size();
      brush->has_pattern = true;
      // At least one byte, so pvBits is never null even when the pattern carries no bytes.
      brush->bits = std::make_unique<BYTE[]>(size == 0 ? 1 : size);
      if (size != 0) std::memcpy(brush->bits.get(), spec.pattern_bits.data(), size);
      SURFOBJ& so = brush->pattern;
      so.sizlBitmap = spec.pattern_size;
      so.iBitmapFormat = spec.pattern_format;
      so.cjBits = static_cast<ULONG>(size);
      so.pvBits = brush->bits.get();
      so.fjBitmap = spec.top_down ? BMF_TOPDOWN : 0;
      // A bottom-up pattern steps upwards from its last row: stride 12 and cy 8 put pvScan0 at
      // byte 84 with lDelta -12.
      so.lDelta = spec.top_down ? stride : -stride;
      const long long top = spec.top_down ? 0 : static_cast<long long>(stride) * (spec.pattern_size.cy - 1);
      // When that offset falls outside the copied bytes (too few bytes, or cy 0 making it
      // negative), pvScan0 falls back to the first byte.
      so.pvScan0 = top >= 0 && static_cast<std::size_t>(top) < size ? brush->bits.get() + top : brush->bits.get();
      brush->table = spec.palette;
      brush->has_xlate = !spec.no_xlate;
    }
  }
  if (brush->has_xlate) {
    // An empty palette becomes a trivial RGB-to-RGB translation; otherwise the palette is an index
    // table already in the destination's colours.
    brush->xlate.flXlate = brush->table.empty() ? XO_TRIVIAL : XO_TABLE;
    brush->xlate.iSrcType = brush->table.empty() ? PAL_RGB : PAL_INDEXED;
    brush->xlate.iDstType = PAL_RGB;
    brush->xlate.cEntries = static_cast<ULONG>(brush->table.size());
    brush->xlate.pulXlate = brush->table.empty() ? nullptr : brush->table.data();
  }
  BRUSHOBJ* object = &brush->object;
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  t.brushes.emplace(object, std::move(brush));
  return object;
}

// The block count is taken off before erasing; the erase then frees the blocks through FreeBlock.
// An unknown pointer is ignored.
WINPLAT_EXPORT void delete_brush(BRUSHOBJ* pbo) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  const auto it = t.brushes.find(pbo);
  if (it == t.brushes.end()) return;
  t.blocks -= static_cast<unsigned>(it->second->blocks.size());
  t.brushes.erase(it);
}

WINPLAT_EXPORT XFORMOBJ* create_xform(const XFORML& matrix) {
  auto xform = std::make_unique<eng::XformObject>();
  xform->matrix = matrix;
  XFORMOBJ* object = &xform->object;
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  t.xforms.emplace(object, std::move(xform));
  return object;
}

WINPLAT_EXPORT void delete_xform(XFORMOBJ* pxo) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  t.xforms.erase(pxo);
}

// The translation objects inside brushes are not counted among the translation objects.
WINPLAT_EXPORT BrushObjectCounts brush_object_counts() {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  return BrushObjectCounts{static_cast<unsigned>(t.brushes.size()), t.blocks, static_cast<unsigned>(t.xforms.size()),
                           static_cast<unsigned>(t.xlates.size())};
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

using winplat::eng::tables;

// Usually called by the driver from inside the realisation that BRUSHOBJ_pvGetRbrush starts with
// the lock held, which is why Tables uses a recursive mutex.
extern "C" WINPLAT_EXPORT PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  winplat::eng::BrushObject* brush = winplat::eng::find_brush(pbo);
  if (brush == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (winplat::faults::call_fails(winplat::testing::Fault::BrushAllocRbrush)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // malloc's blocks are aligned for any type, as the driver's records need.
  void* block = std::malloc(cj == 0 ? 1 : cj);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The brush owns the block from here on; the driver must not free it.
  brush->blocks.emplace_back(block);
  ++t.blocks;
  return block;
}

// A brush the engine did not make is never realised; its pvRbrush is passed back as it is.
extern "C" WINPLAT_EXPORT PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  winplat::eng::BrushObject* brush = winplat::eng::find_brush(pbo);
  if (brush == nullptr) return pbo != nullptr ? pbo->pvRbrush : nullptr;
  if (pbo->pvRbrush != nullptr || brush->asked) return pbo->pvRbrush;
  // The driver is asked once per brush: a brush it could not realise stays unrealised.
  brush->asked = true;
  // `asked` is already set, so a refused brush, a brush with no realisation function or a solid
  // brush keeps answering null.
  if (brush->refuse || brush->realize == nullptr || !brush->has_pattern) return nullptr;
  // No mask surface is given; the hatch index is passed, or HS_DDI_MAX for a pattern brush.
  const BOOL done = brush->realize(pbo, brush->target, &brush->pattern, nullptr,
                                   brush->has_xlate ? &brush->xlate : nullptr, brush->hatch);
  if (!done) {
    // Drops any pointer the driver set before it failed.
    pbo->pvRbrush = nullptr;
    return nullptr;
  }
  // A driver that left pvRbrush unset realised into its last block.
  if (pbo->pvRbrush == nullptr && !brush->blocks.empty()) pbo->pvRbrush = brush->blocks.back().get();
  return pbo->pvRbrush;
}

// Translation objects the engine made for a colour source convert through the colour; every other
// object uses its table, and an index at or beyond cEntries gives 0xFFFFFFFF (cEntries 2, iColor
// 5). A null object, a trivial one or one without a table returns the value unchanged.
extern "C" WINPLAT_EXPORT ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (const auto facts = winplat::eng::xlate_facts(pxlo); facts && !facts->indexed_source) {
    // A colour source: its value through the colour of the source form into the destination's.
    return winplat::eng::value_of_rgb(facts->dest, winplat::eng::rgb_of_value(facts->source, iColor));
  }
  if (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) || pxlo->pulXlate == nullptr) return iColor;
  return iColor < pxlo->cEntries ? pxlo->pulXlate[iColor] : 0xFFFFFFFF;
}

// The matrix is copied out before it is classed. The tests run from the most general case down, so
// a scale with an offset (eM11 2, eDx 5) reports GX_SCALE.
extern "C" WINPLAT_EXPORT ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  const winplat::eng::XformObject* xform = winplat::eng::find_xform(pxo);
  if (xform == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return DDI_ERROR;
  }
  if (pxform != nullptr) *pxform = xform->matrix;
  const XFORML& m = xform->matrix;
  if (m.eM12 != 0.0f || m.eM21 != 0.0f) return GX_GENERAL;
  if (m.eM11 != 1.0f || m.eM22 != 1.0f) return GX_SCALE;
  return m.eDx != 0.0f || m.eDy != 0.0f ? GX_OFFSET : GX_IDENTITY;
}

// Any mode above XF_INV_FXTOL is refused; with no points the call succeeds without touching either
// buffer.
extern "C" WINPLAT_EXPORT BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                                           PVOID pvOut) {
  auto& t = tables();
  const std::lock_guard lock(t.mutex);
  const winplat::eng::XformObject* xform = winplat::eng::find_xform(pxo);
  if (xform == nullptr || iMode > XF_INV_FXTOL || (cPoints != 0 && (pvIn == nullptr || pvOut == nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const XFORML& m = xform->matrix;
  double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, dx = m.eDx, dy = m.eDy;
  const bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
  if (inverse) {
    // A singular or non-finite matrix has no inverse, so the inverse modes fail on it.
    const double det = a * d - b * c;
    if (det == 0.0 || !std::isfinite(det)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The inverse of [a b; c d] with the offset taken off first.
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    const double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
    a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
  }
  // Input in fixed point for XF_INV_FXTOL, output in fixed point for XF_LTOFX.
  const double in_scale = iMode == XF_INV_FXTOL ? 1.0 / 16.0 : 1.0;
  const double out_scale = iMode == XF_LTOFX ? 16.0 : 1.0;
  const auto* in = static_cast<const LONG*>(pvIn);
  auto* out = static_cast<LONG*>(pvOut);
  for (ULONG i = 0; i < cPoints; ++i) {
    const double x = in[2 * i] * in_scale, y = in[2 * i + 1] * in_scale;
    // round_to_long clamps a result beyond the LONG range instead of letting it wrap.
    const LONG ox = winplat::eng::round_to_long((x * a + y * c + dx) * out_scale);
    const LONG oy = winplat::eng::round_to_long((x * b + y * d + dy) * out_scale);
    out[2 * i] = ox;
    out[2 * i + 1] = oy;
  }
  return TRUE;
}
