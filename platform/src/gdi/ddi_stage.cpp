// The output stage of printer DCs: each figure goes to the driver's drawing hooks with the engine
// objects built from it (PATHOBJ in 28.4 device space, CLIPOBJ from the DC's clip at the time of
// the call, BRUSHOBJ, LINEATTRS from the pen, XFORMOBJ from logical to device units). A figure the
// driver gives back (FALSE) climbs the fallback ladders:
//   stroke: flattened curves to DrvStrokePath again; a geometric pen's outline to DrvFillPath
//           (winding) in the pen's brush; the stroke's dots as a region through DrvBitBlt.
//   fill:   flattened curves to DrvFillPath again; the fill's dots as a region through DrvBitBlt.
//   stroke and fill: the fill's ladder, then the stroke's.
// DDI_ERROR is never retried: the call fails with the error the driver set. A hook the surface does
// not claim is skipped as if it had answered FALSE.
#include "gdi/ddi_session.h"
#include "gdi/ddi_text.h"
#include "gdi/figure.h"
#include "gdi/geometry.h"
#include "gdi/printer_dc.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/printer_drawing.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <new>

namespace winplat::gdi {

namespace {

using testing::DrawCall;
using testing::Rung;
using testing::RungRecord;

// Kept only while a test or tool has it on: a program that prints and never reads it must not
// pay for it, page after page.
struct RungLog {
  std::atomic<bool> on{false};
  std::mutex mutex;
  std::vector<RungRecord> records;
};

RungLog& rung_log() {
  static RungLog log;
  return log;
}

void note(HDC hdc, DrawCall call, Rung rung, ULONG hook, ULONG answer) {
  RungLog& log = rung_log();
  if (!log.on.load(std::memory_order_relaxed)) return;
  const std::lock_guard lock(log.mutex);
  if (log.on.load(std::memory_order_relaxed)) log.records.push_back({hdc, call, rung, hook, answer});
}

// The rop3 that does to the destination what a binary raster operation does with the pen: bit k
// of (rop2 - 1) is the result for pen bit p and destination bit d with k = 2p + d; in a rop3 the
// pattern is 0xF0 and the destination 0xAA.
ULONG rop3_of(int rop2) {
  const unsigned table = static_cast<unsigned>(rop2 - 1) & 15;
  ULONG rop3 = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    const unsigned p = (0xF0u >> bit) & 1;
    const unsigned d = (0xAAu >> bit) & 1;
    if ((table >> (2 * p + d)) & 1) rop3 |= 1u << bit;
  }
  return rop3;
}

bool has_beziers(const DevicePath& path) {
  for (const Subpath& sub : path) {
    for (const bool b : sub.bezier) {
      if (b) return true;
    }
  }
  return false;
}

// The dots a path's points reach, grown by `grow` dots on every side.
RECTL dot_bounds(const DevicePath& path, double grow) {
  bool any = false;
  FIX lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
  for (const Subpath& sub : path) {
    for (const POINTFIX& p : sub.points) {
      lo_x = any ? std::min(lo_x, p.x) : p.x;
      lo_y = any ? std::min(lo_y, p.y) : p.y;
      hi_x = any ? std::max(hi_x, p.x) : p.x;
      hi_y = any ? std::max(hi_y, p.y) : p.y;
      any = true;
    }
  }
  if (!any) return {0, 0, 0, 0};
  const auto clamp = [](double v) {
    return static_cast<LONG>(std::clamp(v, -coordinate_limit, coordinate_limit));
  };
  return {clamp(std::floor(lo_x / 16.0 - grow)), clamp(std::floor(lo_y / 16.0 - grow)),
          clamp(std::ceil(hi_x / 16.0 + grow) + 1), clamp(std::ceil(hi_y / 16.0 + grow) + 1)};
}

// How far a stroke reaches beyond its centre line, in dots.
double stroke_reach(const DrawState& s) {
  if (!s.pen.geometric) return 0.0;  // a cosmetic line's dots are its points rounded
  const double miter = s.pen.join == PS_JOIN_MITER ? std::max(1.0, static_cast<double>(s.miter_limit)) : 1.5;
  return s.pen_width * miter / 2.0 + 1.0;
}

testing::BrushSpec brush_spec(const Brush& brush, const DrawState& s) {
  testing::BrushSpec spec;
  switch (brush.style) {
    case BS_HATCHED:
      spec.hatch = static_cast<ULONG>(brush.hatch);
      spec.hatch_fore = brush.color & 0xFFFFFF;
      spec.hatch_back = s.bk_color & 0xFFFFFF;
      break;
    case BS_PATTERN: {
      const LONG w = brush.pattern_width;
      const LONG h = brush.pattern_height;
      spec.pattern_size = {w, h};
      spec.top_down = true;
      const auto& dots = *brush.pattern;
      if (brush.monochrome) {
        // A set dot takes the background colour, a clear one the text colour.
        spec.pattern_format = BMF_1BPP;
        spec.pattern_stride = ((w + 31) / 32) * 4;
        spec.pattern_bits.assign(static_cast<std::size_t>(spec.pattern_stride) * h, 0);
        for (LONG y = 0; y < h; ++y) {
          for (LONG x = 0; x < w; ++x) {
            if (dots[static_cast<std::size_t>(y) * w + x] != 0) {
              spec.pattern_bits[static_cast<std::size_t>(y) * spec.pattern_stride + x / 8] |=
                  static_cast<BYTE>(0x80 >> (x % 8));
            }
          }
        }
        spec.palette = {s.text_color & 0xFFFFFF, s.bk_color & 0xFFFFFF};
        break;
      }
      std::map<std::uint32_t, BYTE> index;
      for (const std::uint32_t dot : dots) {
        if (index.size() > 256) break;
        index.emplace(dot & 0xFFFFFF, 0);
      }
      if (index.size() <= 256) {
        spec.pattern_format = BMF_8BPP;
        spec.pattern_stride = ((w + 3) / 4) * 4;
        for (auto& [dot, entry] : index) {
          entry = static_cast<BYTE>(spec.palette.size());
          spec.palette.push_back(colorref_of(dot));
        }
        spec.pattern_bits.assign(static_cast<std::size_t>(spec.pattern_stride) * h, 0);
        for (LONG y = 0; y < h; ++y) {
          for (LONG x = 0; x < w; ++x) {
            spec.pattern_bits[static_cast<std::size_t>(y) * spec.pattern_stride + x] =
                index[dots[static_cast<std::size_t>(y) * w + x] & 0xFFFFFF];
          }
        }
      } else {
        // Bytes in the device's order (red first), so no translation is needed.
        spec.pattern_format = BMF_24BPP;
        spec.pattern_stride = ((w * 3 + 3) / 4) * 4;
        spec.pattern_bits.assign(static_cast<std::size_t>(spec.pattern_stride) * h, 0);
        for (LONG y = 0; y < h; ++y) {
          for (LONG x = 0; x < w; ++x) {
            const std::uint32_t dot = dots[static_cast<std::size_t>(y) * w + x];
            BYTE* out = &spec.pattern_bits[static_cast<std::size_t>(y) * spec.pattern_stride + 3 * x];
            out[0] = static_cast<BYTE>(dot >> 16);
            out[1] = static_cast<BYTE>(dot >> 8);
            out[2] = static_cast<BYTE>(dot);
          }
        }
      }
      break;
    }
    default:
      spec.solid_color = brush.color & 0xFFFFFF;
      break;
  }
  return spec;
}

Brush pen_brush(const DrawState& s) {
  if (s.pen.geometric) return s.pen.brush;
  Brush solid;
  solid.color = s.pen.color;
  return solid;
}

ULONG join_of(int join) {
  switch (join) {
    case PS_JOIN_BEVEL:
      return JOIN_BEVEL;
    case PS_JOIN_MITER:
      return JOIN_MITER;
    default:
      return JOIN_ROUND;
  }
}

ULONG cap_of(int cap) {
  switch (cap) {
    case PS_ENDCAP_SQUARE:
      return ENDCAP_SQUARE;
    case PS_ENDCAP_FLAT:
      return ENDCAP_BUTT;
    default:
      return ENDCAP_ROUND;
  }
}

// The pen as line attributes. A geometric pen's width and dashes are in logical units (the
// transform object takes them to the device); a cosmetic pen is one dot wide and styles in dots.
struct LineAttrs {
  LINEATTRS attrs{};
  std::vector<FLOAT_LONG> style;
};

void fill_line_attrs(const DrawState& s, LineAttrs& out) {
  LINEATTRS& la = out.attrs;
  const XFORM& m = s.to_device;
  const double scale = std::sqrt(std::abs(static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21));
  la.eMiterLimit = static_cast<FLOAT>(s.miter_limit);
  if (s.pen.geometric) {
    la.fl = LA_GEOMETRIC;
    la.iJoin = join_of(s.pen.join);
    la.iEndCap = cap_of(s.pen.end_cap);
    la.elWidth.e = static_cast<FLOAT>(s.pen.width);
    for (const double d : s.pen_dashes) {
      FLOAT_LONG v{};
      v.e = static_cast<FLOAT>(scale > 0 ? d / scale : d);
      out.style.push_back(v);
    }
  } else {
    la.iJoin = JOIN_ROUND;
    la.iEndCap = ENDCAP_ROUND;
    la.elWidth.l = 1;
    if (s.pen.style == PS_ALTERNATE) {
      la.fl = LA_ALTERNATE;
    } else {
      for (const double d : s.pen_dashes) {
        FLOAT_LONG v{};
        v.l = static_cast<LONG>(std::llround(d));
        out.style.push_back(v);
      }
    }
  }
  if (!out.style.empty()) {
    la.fl |= LA_STYLED;
    la.cstyle = static_cast<ULONG>(out.style.size());
    la.pstyle = out.style.data();
  }
}

MIX mix_of(const DrawState& s) {
  const ULONG fore = static_cast<ULONG>(s.rop2);
  const ULONG back = s.bk_mode == TRANSPARENT ? R2_NOP : fore;
  return fore | (back << 8);
}

FLONG fill_options(const DrawState& s) { return s.fill_mode == WINDING ? FP_WINDINGMODE : FP_ALTERNATEMODE; }

ULONG answer_of(BOOL result) { return static_cast<ULONG>(result); }

bool out_of_memory() {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

// The outcome of one rung.
enum class Outcome { Done, GivenBack, Error };

Outcome outcome_of(ULONG answer) {
  if (answer == DDI_ERROR) return Outcome::Error;
  return answer != 0 ? Outcome::Done : Outcome::GivenBack;
}

class DdiStage final : public OutputStage {
 public:
  explicit DdiStage(HDC hdc) : hdc_(hdc) {}

  bool stroke(const Figure& figure) override {
    Session session;
    if (!session.open(hdc_)) return false;
    SetLastError(ERROR_SUCCESS);
    return finish(session, DrawCall::Stroke, stroke_ladder(session, figure, DrawCall::Stroke));
  }

  bool fill(const Figure& figure) override {
    Session session;
    if (!session.open(hdc_)) return false;
    SetLastError(ERROR_SUCCESS);
    return finish(session, DrawCall::Fill, fill_ladder(session, figure, DrawCall::Fill));
  }

  bool stroke_and_fill(const Figure& figure) override {
    Session session;
    if (!session.open(hdc_)) return false;
    SetLastError(ERROR_SUCCESS);
    const auto hook =
        session.hook<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath, HOOK_STROKEANDFILLPATH);
    if (hook != nullptr) {
      PathPtr path(eng::make_path(figure.path, figure.ellipse.has_value()));
      const RECTL bounds = dot_bounds(figure.path, stroke_reach(figure.state));
      ClipPtr clip = session.clip(figure.state, bounds);
      EngineXformHolder xform(figure.state);
      auto stroke_brush = session.brush(pen_brush(figure.state), figure.state);
      auto fill_brush = session.brush(figure.state.brush, figure.state);
      if (path == nullptr || clip == nullptr || xform.get() == nullptr || stroke_brush == nullptr ||
          fill_brush == nullptr) {
        return out_of_memory();
      }
      LineAttrs la;
      fill_line_attrs(figure.state, la);
      POINTL org{figure.state.brush_org.x, figure.state.brush_org.y};
      const ULONG answer = answer_of(hook(session.surface, path.get(), clip.get(), xform.get(), stroke_brush.get(),
                                          &la.attrs, fill_brush.get(), &org, mix_of(figure.state),
                                          fill_options(figure.state)));
      note(hdc_, DrawCall::StrokeAndFill, Rung::Hook, INDEX_DrvStrokeAndFillPath, answer);
      const Outcome outcome = outcome_of(answer);
      if (outcome == Outcome::Done) return session.caller_error.kept_if(true);
      if (outcome == Outcome::Error) return false;
    }
    Outcome outcome = fill_ladder(session, figure, DrawCall::StrokeAndFill);
    if (outcome == Outcome::Done) outcome = stroke_ladder(session, figure, DrawCall::StrokeAndFill);
    return finish(session, DrawCall::StrokeAndFill, outcome);
  }

  bool fill_region(const Region& region, const Brush& brush, int rop2, const DrawState& state) override {
    Session session;
    if (!session.open(hdc_)) return false;
    SetLastError(ERROR_SUCCESS);
    DrawState s = state;
    s.rop2 = rop2;
    const Region area = session.area(s);
    const Region dots = Region::combine(region, area, RegionOp::And);
    if (dots.empty()) return session.caller_error.kept_if(true);
    return finish(session, DrawCall::FillRegion,
                  blit_region(session, dots, brush, s, DrawCall::FillRegion, dots.is_rectangle()));
  }

 private:
  // Holds the logical-to-device transform object of a figure.
  class EngineXformHolder {
   public:
    explicit EngineXformHolder(const DrawState& s) {
      const XFORM& m = s.to_device;
      xform_.reset(testing::create_xform(XFORML{m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy}));
    }
    XFORMOBJ* get() const { return xform_.get(); }

   private:
    testing::EngineXform xform_;
  };

  bool finish(Session& session, DrawCall call, Outcome outcome) {
    if (outcome == Outcome::Done) return session.caller_error.kept_if(true);
    if (outcome == Outcome::GivenBack) {
      note(hdc_, call, Rung::Failed, 0, 0);
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_SUPPORTED);
    }
    return false;
  }

  ULONG call_stroke_path(Session& session, PFN_DrvStrokePath hook, const DevicePath& path_in, const Figure& figure) {
    PathPtr path(eng::make_path(path_in, figure.ellipse.has_value()));
    const RECTL bounds = dot_bounds(path_in, stroke_reach(figure.state));
    ClipPtr clip = session.clip(figure.state, bounds);
    EngineXformHolder xform(figure.state);
    auto brush = session.brush(pen_brush(figure.state), figure.state);
    if (path == nullptr || clip == nullptr || xform.get() == nullptr || brush == nullptr) {
      out_of_memory();
      return DDI_ERROR;
    }
    LineAttrs la;
    fill_line_attrs(figure.state, la);
    POINTL org{figure.state.brush_org.x, figure.state.brush_org.y};
    return answer_of(hook(session.surface, path.get(), clip.get(), xform.get(), brush.get(), &org, &la.attrs,
                          mix_of(figure.state)));
  }

  ULONG call_fill_path(Session& session, PFN_DrvFillPath hook, const DevicePath& path_in, bool ellipse,
                       const Brush& brush_in, const DrawState& s, FLONG options) {
    PathPtr path(eng::make_path(path_in, ellipse));
    const RECTL bounds = dot_bounds(path_in, 0.0);
    ClipPtr clip = session.clip(s, bounds);
    auto brush = session.brush(brush_in, s);
    if (path == nullptr || clip == nullptr || brush == nullptr) {
      out_of_memory();
      return DDI_ERROR;
    }
    POINTL org{s.brush_org.x, s.brush_org.y};
    return answer_of(hook(session.surface, path.get(), clip.get(), brush.get(), &org, mix_of(s), options));
  }

  // The figure's dots through DrvBitBlt without a source. A single rectangle goes as the target
  // under the DC's own clip; anything else as a clip of its own (DC_COMPLEX, iUniq 0).
  Outcome blit_region(Session& session, const Region& dots, const Brush& brush_in, const DrawState& s,
                      DrawCall call, bool as_rectangle) {
    if (dots.empty()) {
      note(hdc_, call, Rung::Region, 0, TRUE);
      return Outcome::Done;
    }
    const auto hook = session.hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt, HOOK_BITBLT);
    if (hook == nullptr) return Outcome::GivenBack;
    RECTL target = dots.bounds();
    ClipPtr clip;
    if (as_rectangle) {
      clip = session.clip(s, target);
    } else {
      clip.reset(eng::make_clip(dots, nullptr, 0, false));
      if (clip != nullptr) clip->iDComplexity = DC_COMPLEX;
    }
    auto brush = session.brush(brush_in, s);
    if (clip == nullptr || brush == nullptr) {
      out_of_memory();
      return Outcome::Error;
    }
    POINTL org{s.brush_org.x, s.brush_org.y};
    const ULONG rop3 = rop3_of(s.rop2);
    const ULONG answer = answer_of(hook(session.surface, nullptr, nullptr, clip.get(), nullptr, &target, nullptr,
                                        nullptr, brush.get(), &org, rop3 * 0x101));
    note(hdc_, call, Rung::Region, INDEX_DrvBitBlt, answer);
    return outcome_of(answer);
  }

  Outcome stroke_ladder(Session& session, const Figure& figure, DrawCall call) {
    const DrawState& s = figure.state;
    const auto stroke_hook = session.hook<PFN_DrvStrokePath>(INDEX_DrvStrokePath, HOOK_STROKEPATH);
    const bool curves = has_beziers(figure.path);
    if (stroke_hook != nullptr) {
      const ULONG answer = call_stroke_path(session, stroke_hook, figure.path, figure);
      note(hdc_, call, Rung::Hook, INDEX_DrvStrokePath, answer);
      if (const Outcome o = outcome_of(answer); o != Outcome::GivenBack) return o;
      if (curves) {
        const ULONG again = call_stroke_path(session, stroke_hook, flatten(figure.path), figure);
        note(hdc_, call, Rung::Flattened, INDEX_DrvStrokePath, again);
        if (const Outcome o = outcome_of(again); o != Outcome::GivenBack) return o;
      }
    }
    const Region area = session.area(s);
    if (s.pen.geometric) {
      const DevicePath outline = widened(figure);
      const auto fill_hook = session.hook<PFN_DrvFillPath>(INDEX_DrvFillPath, HOOK_FILLPATH);
      if (fill_hook != nullptr) {
        const ULONG answer = call_fill_path(session, fill_hook, outline, false, s.pen.brush, s, FP_WINDINGMODE);
        note(hdc_, call, Rung::Widened, INDEX_DrvFillPath, answer);
        if (const Outcome o = outcome_of(answer); o != Outcome::GivenBack) return o;
      }
      const RECTL& rows = area.bounds();
      const Region dots =
          Region::combine(region_of_path(outline, FillRule::Winding, &rows), area, RegionOp::And);
      return blit_region(session, dots, s.pen.brush, s, call, false);
    }
    return blit_region(session, cosmetic_dots(figure, area), pen_brush(s), s, call, false);
  }

  Outcome fill_ladder(Session& session, const Figure& figure, DrawCall call) {
    const DrawState& s = figure.state;
    const auto fill_hook = session.hook<PFN_DrvFillPath>(INDEX_DrvFillPath, HOOK_FILLPATH);
    if (fill_hook != nullptr) {
      const ULONG answer =
          call_fill_path(session, fill_hook, figure.path, figure.ellipse.has_value(), s.brush, s, fill_options(s));
      note(hdc_, call, Rung::Hook, INDEX_DrvFillPath, answer);
      if (const Outcome o = outcome_of(answer); o != Outcome::GivenBack) return o;
      if (has_beziers(figure.path)) {
        const ULONG again = call_fill_path(session, fill_hook, flatten(figure.path), false, s.brush, s, fill_options(s));
        note(hdc_, call, Rung::Flattened, INDEX_DrvFillPath, again);
        if (const Outcome o = outcome_of(again); o != Outcome::GivenBack) return o;
      }
    }
    const Region area = session.area(s);
    const RECTL& rows = area.bounds();
    const Region shape =
        figure.ellipse ? Region::from_ellipse(figure.ellipse->left, figure.ellipse->top, figure.ellipse->right,
                                              figure.ellipse->bottom)
                       : region_of_path(figure.path, s.fill_mode == WINDING ? FillRule::Winding : FillRule::Alternate,
                                        &rows);
    return blit_region(session, Region::combine(shape, area, RegionOp::And), s.brush, s, call, false);
  }

  // A geometric pen's outline, centred on the dots' centres as the raster stage strokes it.
  static DevicePath widened(const Figure& figure) {
    const DrawState& s = figure.state;
    DevicePath centred = flatten(figure.path);
    for (Subpath& sub : centred) {
      for (POINTFIX& p : sub.points) p = {p.x + 8, p.y + 8};
    }
    StrokeStyle style;
    style.width = s.pen_width * 16.0;
    style.end_cap = s.pen.end_cap;
    style.join = s.pen.join;
    style.miter_limit = s.miter_limit;
    for (const double d : s.pen_dashes) style.dashes.push_back(d * 16.0);
    return path_of_polygons(widen(centred, style));
  }

  // The dots a cosmetic pen sets along the figure (its dashes; gaps are left alone), found by
  // drawing it with the raster stage band by band into a scratch bitmap.
  static Region cosmetic_dots(const Figure& figure, const Region& area) {
    const RECTL reach = dot_bounds(figure.path, 1.0);
    const RECTL& a = area.bounds();
    const RECTL box{std::max(reach.left, a.left), std::max(reach.top, a.top), std::min(reach.right, a.right),
                    std::min(reach.bottom, a.bottom)};
    if (box.left >= box.right || box.top >= box.bottom) return {};
    constexpr LONG kBand = 256;
    std::vector<RECTL> rects;
    Figure white = figure;
    white.state.pen.color = 0xFFFFFF;
    white.state.rop2 = R2_COPYPEN;
    white.state.bk_mode = TRANSPARENT;
    white.state.clip = area;
    for (LONG top = box.top; top < box.bottom; top += kBand) {
      const LONG bottom = std::min(box.bottom, top + kBand);
      DcState scratch;
      scratch.memory = true;
      scratch.bitmap = std::make_shared<GdiObject>(ObjectKind::Bitmap);
      Bitmap& bitmap = scratch.bitmap->bitmap;
      bitmap.width = box.right - box.left;
      bitmap.height = bottom - top;
      bitmap.bits = winplat::recycled::make<std::uint32_t>(static_cast<std::size_t>(bitmap.width) * bitmap.height, true);
      if (bitmap.bits == nullptr) throw std::bad_alloc();
      scratch.origin = {-box.left, -top};
      make_raster_stage(scratch)->stroke(white);
      for (LONG y = 0; y < bitmap.height; ++y) {
        const std::uint32_t* row = bitmap.row(y);
        for (LONG x = 0; x < bitmap.width;) {
          if (row[x] == 0) {
            ++x;
            continue;
          }
          LONG end = x;
          while (end < bitmap.width && row[end] != 0) ++end;
          rects.push_back({box.left + x, top + y, box.left + end, top + y + 1});
          x = end;
        }
      }
    }
    return Region::from_rects(rects);
  }

  HDC hdc_;
};

}  // namespace

// For the printer DCs' blits (ddi_blit.cpp): the same rung log, and brushes made the same way.
void note_rung(HDC hdc, testing::DrawCall call, testing::Rung rung, ULONG hook, ULONG answer) {
  note(hdc, call, rung, hook, answer);
}
testing::BrushSpec brush_spec_for(const Brush& brush, const DrawState& state) { return brush_spec(brush, state); }

std::shared_ptr<OutputStage> make_ddi_stage(HDC hdc) { return std::make_shared<DdiStage>(hdc); }


std::shared_ptr<OutputStage> stage_of_dc(DcState& state) {
  if (state.stage == nullptr) {
    if (state.memory) {
      state.stage = make_raster_stage(state);
    } else if (state.printer_dc != nullptr) {
      state.stage = make_printer_stage(state.printer_dc);
    }
  }
  return state.stage;
}

}  // namespace winplat::gdi

namespace winplat::testing {

WINPLAT_EXPORT void set_rung_log(bool on) {
  gdi::RungLog& log = gdi::rung_log();
  const std::lock_guard lock(log.mutex);
  log.on.store(on, std::memory_order_relaxed);
  if (!on) log.records = {};
}

WINPLAT_EXPORT std::vector<RungRecord> take_rung_log() {
  gdi::RungLog& log = gdi::rung_log();
  const std::lock_guard lock(log.mutex);
  return std::exchange(log.records, {});
}

}  // namespace winplat::testing
