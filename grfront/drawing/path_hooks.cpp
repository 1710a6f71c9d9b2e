// The path hooks (stroke, fill, stroke and fill) and the brush realisation hook. Each path hook
// turns the engine's path into figures of device dots and hands every figure to a vector
// emitter under the clip loop; what the printer cannot take (pattern pens, several subpaths in
// one fill, small or self-touching polygons) goes back to the engine with FALSE, which then
// draws it through the other hooks. On a page the job drops (odd or even pages only) every hook
// draws nothing and succeeds, so that the engine neither fails the call nor climbs its ladders.
#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data_format.h"
#include "grfront/drawing/path_brush.h"
#include "grfront/drawing/polygon_geometry.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/drawing/vector_emit.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"

#include <winplat/kernel.h>

#include <algorithm>

namespace {

constexpr BOOL kDdiError = static_cast<BOOL>(DDI_ERROR);

PDEV* PdevOf(SURFOBJ* pso) {
  if (pso == nullptr || !IsValidPdev(pso->dhpdev)) return nullptr;
  return reinterpret_cast<PDEV*>(pso->dhpdev);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return kDdiError;
}

bool Same(const DLPOINT& a, const DLPOINT& b) { return a.x == b.x && a.y == b.y; }

// Path coordinates in 28.4 become dots.
DLPOINT Dot(const POINTFIX& p) { return DLPOINT{p.x >> 4, p.y >> 4}; }

// The work buffers of one path hook, from the driver heap and freed on every return.
class PathBuffers {
 public:
  explicit PathBuffers(const PDEV* pdev)
      : limit_(pdev->path_point_limit),
        // Room for a few points whatever the limit, so that the smallest figures fit.
        capacity_(std::max<INT>(pdev->path_point_limit, 8)),
        points_(static_cast<DLPOINT*>(GfMemAlloc(sizeof(DLPOINT) * static_cast<SIZE_T>(capacity_)))),
        types_(static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(capacity_)))) {}
  ~PathBuffers() {
    GfMemFree(types_);
    GfMemFree(points_);
  }
  PathBuffers(const PathBuffers&) = delete;
  PathBuffers& operator=(const PathBuffers&) = delete;

  bool ok() const { return points_ != nullptr && types_ != nullptr; }
  INT limit() const { return limit_; }
  INT capacity() const { return capacity_; }
  DLPOINT* points() { return points_; }
  BYTE* types() { return types_; }

 private:
  INT limit_;
  INT capacity_;
  DLPOINT* points_;
  BYTE* types_;
};

DWORD PenColour(DRIVER_CONTEXT* ctx, PDEV* pdev, const BRUSHOBJ* pbo) {
  if (pbo->flColorType & BR_DEVICE_ICMED) return pbo->iSolidColor;
  return AdjustColor(ctx, pdev, pbo->iSolidColor, kColorKindGraphics);
}

// The fill brush in device form with its colours adjusted; NULL when there is none.
DLBRUSH* FillBrush(DRIVER_CONTEXT* ctx, PDEV* pdev, BRUSHOBJ* pbo, const POINTL* origin) {
  DLBRUSH* brush = BrushToDevice(pdev, pbo, origin);
  if (brush != nullptr && (pbo->flColorType & BR_DEVICE_ICMED) == 0) {
    brush->dwForeColor = AdjustColor(ctx, pdev, brush->dwForeColor, kColorKindGraphics);
    brush->dwBackColor = AdjustColor(ctx, pdev, brush->dwBackColor, kColorKindGraphics);
  }
  return brush;
}

// What a fill does with one figure.
enum class FillStep { kDraw, kGiveBack, kFailed };

// The shared part of DrvFillPath and DrvStrokeAndFillPath: the path's checks, the walk over its
// records and the route of its one figure. pen is NULL for a fill alone.
struct FillCall {
  DRIVER_CONTEXT* ctx;
  PDEV* pdev;
  PATHOBJ* ppo;
  CLIP_RECORD* clip;
  const DLPEN* pen;
  DLBRUSH* brush;
  DLATTRIB attrib;
  bool winding;
};

// The polygon tests that send a figure back to the engine; self_touch_size adds the test of
// polygons of 5 or 6 points made when the self-touch test is off.
bool PolygonGoesBack(const FillCall& c, INT n, const DLPOINT* points, bool self_touch_size) {
  const SHORT rop = c.attrib.sRop2;
  if (rop != 7 && (c.ctx->device_data->rendering_switches & rendering_switch::kSmallPolygonTest) &&
      PolyIsSmall(c.pdev, n, points)) {
    return true;
  }
  if (c.pdev->no_self_touch_test == 0 && PolyTouchesSelf(n, points)) return true;
  if (c.pdev->edge_adjust != 0 && rop == 7 && PolyIsRectilinear(n, points)) return true;
  if (self_touch_size && c.pdev->no_self_touch_test != 0 && (n == 5 || n == 6)) return true;
  return false;
}

// Draws the one figure of a fill: 0 drawn (or nothing to draw), 1 given back, -1 failed.
INT FillFigure(const FillCall& c, INT n, DLPOINT* points, BYTE* types, bool curve, bool closed) {
  const bool stroke = c.pen != nullptr;
  // Without a realised brush nothing is filled; a fill alone then has nothing to draw.
  if (!stroke && c.brush == nullptr) return 0;
  LONG result = 0;
  RECTL rect{};
  if (curve) {
    WORD flags = closed ? kBezierClosed : 0;
    if (c.winding) flags |= 1;
    result = EmitBezierLoop(c.ctx, c.pdev, n, points, c.pen, c.brush, &c.attrib, c.clip, types, flags);
  } else if ((!stroke || closed) && PolyIsRectangle(points, n, &rect, 1)) {
    const bool flat = rect.right == rect.left || rect.bottom == rect.top;
    const DLBRUSH* brush = c.brush;
    if (flat && !stroke) {
      // The engine would fill a line of dots; the printer's rectangle needs a width.
      if (c.attrib.sRop2 != 13) return 0;
      if (rect.right == rect.left) ++rect.right;
      if (rect.bottom == rect.top) ++rect.bottom;
    } else if (flat) {
      brush = nullptr;
    }
    result = EmitRectangleLoop(c.ctx, c.pdev, 2, &rect, c.pen, brush, &c.attrib, c.clip);
  } else {
    if (PolygonGoesBack(c, n, points, !stroke)) return 1;
    result = EmitPolygonLoop(c.ctx, c.pdev, n, points, c.pen, c.brush, &c.attrib, c.clip, c.winding ? 1 : 0);
  }
  return result != 0 ? -1 : 0;
}

BOOL FillWalk(FillCall& c) {
  PathBuffers buffers(c.pdev);
  if (!buffers.ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  DLPOINT* points = buffers.points();
  BYTE* types = buffers.types();
  long long expected = c.ppo->cCurves;
  INT n = 0;
  bool curve = false;
  PATHOBJ_vEnumStart(c.ppo);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(c.ppo, &pd);
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) n = 0;
    if (pd.flags & PD_BEZIERS) {
      const ULONG runs = n == 0 ? (pd.count > 0 ? pd.count - 1 : 0) : pd.count;
      if (runs % 3 != 0) return FALSE;
      expected += 2 * static_cast<long long>(runs / 3);
      curve = true;
    }
    for (; i < pd.count; ++i) {
      // The curve count promised fewer points than the path holds.
      if (n >= buffers.capacity()) return FALSE;
      points[n] = Dot(pd.pptfx[i]);
      types[n] = (pd.flags & PD_BEZIERS) && n > 0 ? 1 : 0;
      ++n;
    }
    if (pd.flags & PD_ENDSUBPATH) {
      // Fewer points than the whole path has: another figure follows.
      if (n < expected) return FALSE;
      const bool closed =
          (c.pen != nullptr && n > 0 && Same(points[n - 1], points[0])) || (pd.flags & PD_CLOSEFIGURE) != 0;
      const INT step = FillFigure(c, n, points, types, curve, closed);
      if (step == 1) return FALSE;
      if (step < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      n = 0;
    }
  } while (more);
  return TRUE;
}

// The checks both fills make before they look at the figure: FALSE when the path goes back.
bool FillPathFits(const PDEV* pdev, PATHOBJ* ppo) {
  if (!PathBoundsFit16(ppo)) return false;
  long long curves = ppo->cCurves;
  if (ppo->fl & (PO_BEZIERS | PO_ELLIPSE)) curves *= 3;
  return curves <= static_cast<long long>(pdev->path_point_limit) - 1;
}

// Brush storage for BrushRealize: the engine's, freed with the brush.
void* EngineBrushAlloc(void* ctx, ULONG size) { return BRUSHOBJ_pvAllocRbrush(static_cast<BRUSHOBJ*>(ctx), size); }

}  // namespace

BOOL DrvStrokePath(DRIVER_CONTEXT* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* /*pptlBrushOrg*/, LINEATTRS* plineattrs, MIX mix) {
  PDEV* pdev = PdevOf(pso);
  if (pdev == nullptr || ctx == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (pdev->page_skip != 0) return TRUE;
  if (ppo == nullptr || !PathBoundsFit16(ppo)) return FALSE;
  // A pattern pen is the engine's to draw.
  if (pbo == nullptr || pbo->iSolidColor == 0xFFFFFFFF) return FALSE;

  DLPEN pen{};
  BOOL wide = FALSE;
  // A thin pen whose dash style cannot be used is drawn with the mask as it stands.
  if (!PenFromLineAttrs(pdev, plineattrs, PenColour(ctx, pdev, pbo), pxo, &pen, &wide) && wide) return FALSE;
  DLATTRIB attrib{};
  MixToAttrib(pdev, mix, &attrib);

  CLIP_RECORD* clip = ClipObjToDevice(ctx, pdev, pco);
  if (clip == kClipPunt) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  PathBuffers buffers(pdev);
  if (!buffers.ok()) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  DLPOINT* points = buffers.points();
  BYTE* types = buffers.types();
  const INT split_at = buffers.limit() - 4;

  INT n = 0;
  DLPOINT start{};
  bool split = false;
  bool curve = false;
  const auto draw_open = [&]() -> LONG {
    return curve ? EmitBezierLoop(ctx, pdev, n, points, &pen, nullptr, &attrib, clip, types, 0)
                 : EmitPolylineLoop(ctx, pdev, n, points, &pen, &attrib, clip);
  };

  PATHOBJ_vEnumStart(ppo);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(ppo, &pd);
    bool closed = (pd.flags & PD_CLOSEFIGURE) != 0;
    ULONG i = 0;
    if (((pd.flags & PD_BEGINSUBPATH) || n == 0) && pd.count > 0) {
      start = Dot(pd.pptfx[0]);
      points[0] = start;
      types[0] = 0;
      n = 1;
      split = false;
      i = 1;
    }
    const bool bezier = (pd.flags & PD_BEZIERS) != 0;
    if (bezier) {
      if ((pd.count - i) % 3 != 0) return FALSE;
      curve = true;
    }
    for (const ULONG first = i; i < pd.count; ++i) {
      // A long figure is drawn in open pieces that share their joining point; never inside a
      // Bezier's three points.
      if ((!bezier || (i - first) % 3 == 0) && n >= split_at && n >= 2) {
        if (closed && wide) return FALSE;
        if (draw_open() != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
        points[0] = points[n - 1];
        types[0] = 0;
        n = 1;
        split = true;
      }
      points[n] = Dot(pd.pptfx[i]);
      types[n] = bezier ? 1 : 0;
      ++n;
    }
    if ((pd.flags & PD_ENDSUBPATH) && n > 0) {
      if (Same(points[n - 1], start)) closed = true;
      if (split && closed) {
        if (!Same(points[n - 1], start)) {
          points[n] = start;
          types[n] = 0;
          ++n;
        }
        closed = false;
      }
      RECTL rect{};
      LONG result;
      if (curve) {
        result = EmitBezierLoop(ctx, pdev, n, points, &pen, nullptr, &attrib, clip, types, closed ? kBezierClosed : 0);
      } else if (closed && PolyIsRectangle(points, n, &rect, 1)) {
        result = EmitRectangleLoop(ctx, pdev, 2, &rect, &pen, nullptr, &attrib, clip);
      } else if (closed && n > 2) {
        result = EmitPolygonLoop(ctx, pdev, n, points, &pen, nullptr, &attrib, clip, 0);
      } else {
        result = EmitPolylineLoop(ctx, pdev, n, points, &pen, &attrib, clip);
      }
      if (result != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
      n = 0;
    }
  } while (more);
  return TRUE;
}

BOOL DrvFillPath(DRIVER_CONTEXT* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions) {
  PDEV* pdev = PdevOf(pso);
  if (pdev == nullptr || ctx == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (pdev->page_skip != 0) return TRUE;
  if (ppo == nullptr || !FillPathFits(pdev, ppo)) return FALSE;
  FillCall c{ctx, pdev, ppo, nullptr, nullptr, FillBrush(ctx, pdev, pbo, pptlBrushOrg), {}, flOptions == FP_WINDINGMODE};
  MixToAttrib(pdev, mix, &c.attrib);
  c.clip = ClipObjToDevice(ctx, pdev, pco);
  if (c.clip == kClipPunt || (c.clip != nullptr && ClipIsMultiPiece(ctx, pdev, c.clip))) return FALSE;
  return FillWalk(c);
}

BOOL DrvStrokeAndFillPath(DRIVER_CONTEXT* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg,
                          MIX mixFill, FLONG flOptions) {
  PDEV* pdev = PdevOf(pso);
  if (pdev == nullptr || ctx == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (pdev->page_skip != 0) return TRUE;
  if (ppo == nullptr || !FillPathFits(pdev, ppo)) return FALSE;
  if (pboStroke == nullptr || pboStroke->iSolidColor == 0xFFFFFFFF) return FALSE;
  DLPEN pen{};
  if (!PenFromLineAttrs(pdev, plineattrs, PenColour(ctx, pdev, pboStroke), pxo, &pen, nullptr)) return FALSE;
  FillCall c{ctx,  pdev, ppo, nullptr, &pen, FillBrush(ctx, pdev, pboFill, pptlBrushOrg), {},
             flOptions == FP_WINDINGMODE};
  MixToAttrib(pdev, mixFill, &c.attrib);
  c.clip = ClipObjToDevice(ctx, pdev, pco);
  if (c.clip == kClipPunt || (c.clip != nullptr && ClipIsMultiPiece(ctx, pdev, c.clip))) return FALSE;
  return FillWalk(c);
}

BOOL DrvRealizeBrush(DRIVER_CONTEXT* ctx, BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                     SURFOBJ* /*psoMask*/, XLATEOBJ* pxlo, ULONG iHatch) {
  PDEV* pdev = PdevOf(psoTarget);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pbo == nullptr) return FALSE;
  const bool hatch = iHatch < HS_DDI_MAX;
  if (!hatch && psoPattern == nullptr) return FALSE;
  DLBRUSH* b = BrushRealize(pdev, hatch ? nullptr : psoPattern, pxlo, iHatch, EngineBrushAlloc, pbo);
  if (b == nullptr) return FALSE;
  if (b->wKind == 3) {
    // Pattern dots are colours of their own and get the adjustment of pattern pixels.
    BYTE* dot = reinterpret_cast<BYTE*>(b + 1);
    for (ULONG k = 0; k < kColourPatternBytes / 3; ++k, dot += 3) {
      const DWORD v = (DWORD{dot[0]} << 16) | (DWORD{dot[1]} << 8) | dot[2];
      const DWORD adjusted = AdjustColor(ctx, pdev, v, kColorKindAttribute);
      dot[0] = static_cast<BYTE>(adjusted >> 16);
      dot[1] = static_cast<BYTE>(adjusted >> 8);
      dot[2] = static_cast<BYTE>(adjusted);
    }
  }
  pbo->pvRbrush = b;
  return TRUE;
}
