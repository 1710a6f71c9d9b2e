// The raster stage: figures drawn into a DC's 32-bit bitmap, deterministic and without
// antialiasing. It is also the reference a printed page is compared with, so it keeps the
// platform's pixel rules exactly: fills take the dots whose centres are inside (left and top
// edges in, right and bottom edges out); a cosmetic pen draws Bresenham lines without their last
// dot, styled dot by dot; a geometric pen fills the outline its widened path covers, centred on
// the dots' centres. Curves arrive as Beziers and are flattened; only Ellipse, whose figure
// carries its box, is drawn from the exact ellipse (the dots whose centres lie inside it).
// Every dot goes through the figure's binary raster operation once.
#include "gdi/call_journal.h"
#include "gdi/figure.h"
#include "gdi/geometry.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace winplat::gdi {

const BYTE hatch_rows[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

std::uint32_t apply_rop2(int rop2, std::uint32_t pen, std::uint32_t destination) {
  // Bit k of (rop2 - 1) is the result for pen bit p and destination bit d with k = 2p + d.
  const unsigned table = static_cast<unsigned>(rop2 - 1) & 15;
  std::uint32_t result = 0;
  if (table & 1) result |= ~pen & ~destination;
  if (table & 2) result |= ~pen & destination;
  if (table & 4) result |= pen & ~destination;
  if (table & 8) result |= pen & destination;
  return result & 0xFFFFFF;
}

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }
LONG round_dot(FIX v) { return static_cast<LONG>(floor_div(std::int64_t{v} + 8, 16)); }

class RasterStage final : public OutputStage {
 public:
  explicit RasterStage(DcState& dc) : dc_(dc) {}

  bool stroke(const Figure& figure) override {
    if (dc_.bitmap == nullptr) return false;
    Canvas canvas(dc_, figure.state);
    stroke_on(canvas, figure);
    return true;
  }

  bool fill(const Figure& figure) override {
    if (dc_.bitmap == nullptr) return false;
    Canvas canvas(dc_, figure.state);
    fill_on(canvas, figure);
    return true;
  }

  bool stroke_and_fill(const Figure& figure) override {
    if (dc_.bitmap == nullptr) return false;
    Canvas canvas(dc_, figure.state);
    fill_on(canvas, figure);
    stroke_on(canvas, figure);
    return true;
  }

  bool fill_region(const Region& region, const Brush& brush, int rop2, const DrawState& state) override {
    if (dc_.bitmap == nullptr) return false;
    Canvas canvas(dc_, state);
    canvas.paint(region, brush, rop2);
    return true;
  }

 private:
  // The bitmap, the dots the clip leaves and the state the dots are painted with.
  struct Canvas {
    // A window DC's (0, 0) lies at its origin on the window's surface, and it reaches only the
    // dots that show of its window.
    Canvas(DcState& dc, const DrawState& s) : bitmap(dc.bitmap->bitmap), state(s), origin(dc.origin) {
      area = dc.visible ? *dc.visible
                        : Region::from_rect(-origin.x, -origin.y, bitmap.width - origin.x, bitmap.height - origin.y);
      if (s.clip) area = Region::combine(area, *s.clip, RegionOp::And);
    }

    std::uint32_t* row(LONG y) { return bitmap.row(y + origin.y) + origin.x; }

    void dot(LONG x, LONG y, std::uint32_t pen, int rop2) {
      std::uint32_t& d = row(y)[x];
      d = apply_rop2(rop2, pen, d & 0xFFFFFF);
    }

    // The brush's dot at (x, y); false where a hatch's background is transparent.
    bool brush_dot(const Brush& brush, LONG x, LONG y, std::uint32_t& out) const {
      switch (brush.style) {
        case BS_HATCHED: {
          const auto col = static_cast<unsigned>(floor_div(std::int64_t{x} - state.brush_org.x, 8) * -8 + x - state.brush_org.x);
          const auto row = static_cast<unsigned>(floor_div(std::int64_t{y} - state.brush_org.y, 8) * -8 + y - state.brush_org.y);
          if ((hatch_rows[brush.hatch][row] >> (7 - col)) & 1) {
            out = dot_of(brush.color);
            return true;
          }
          if (state.bk_mode == TRANSPARENT) return false;
          out = dot_of(state.bk_color);
          return true;
        }
        case BS_PATTERN: {
          const std::int64_t w = brush.pattern_width;
          const std::int64_t h = brush.pattern_height;
          const std::int64_t px = (std::int64_t{x} - state.brush_org.x) - floor_div(std::int64_t{x} - state.brush_org.x, w) * w;
          const std::int64_t py = (std::int64_t{y} - state.brush_org.y) - floor_div(std::int64_t{y} - state.brush_org.y, h) * h;
          const std::uint32_t value = (*brush.pattern)[static_cast<std::size_t>(py * w + px)];
          out = brush.monochrome ? dot_of(value != 0 ? state.bk_color : state.text_color) : value;
          return true;
        }
        default:
          out = dot_of(brush.color);
          return true;
      }
    }

    void paint(const Region& region, const Brush& brush, int rop2) {
      if (brush.style == BS_NULL) return;
      if (brush.style == BS_PATTERN && (brush.pattern == nullptr || brush.pattern_width <= 0 || brush.pattern_height <= 0)) return;
      const Region clipped = Region::combine(region, area, RegionOp::And);
      for (const RECTL& r : clipped.rects()) {
        for (LONG y = r.top; y < r.bottom; ++y) {
          if (brush.style == BS_SOLID && rop2 == static_cast<int>(R2_COPYPEN)) {
            std::fill(row(y) + r.left, row(y) + r.right, dot_of(brush.color));
            continue;
          }
          for (LONG x = r.left; x < r.right; ++x) {
            std::uint32_t pen = 0;
            if (brush_dot(brush, x, y, pen)) dot(x, y, pen, rop2);
          }
        }
      }
    }

    Bitmap& bitmap;
    const DrawState& state;
    POINT origin;
    Region area;
  };

  // The dots of a thin line from a to b without the last one, as the midpoint rule steps them
  // (half-way cases round toward the end point's side), only those inside `bounds`; `styled`
  // receives each with its index along the line.
  template <typename Visit>
  static void line_dots(POINTL a, POINTL b, const RECTL& bounds, Visit&& visit) {
    const std::int64_t dx = std::int64_t{b.x} - a.x;
    const std::int64_t dy = std::int64_t{b.y} - a.y;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const std::int64_t major = x_major ? std::llabs(dx) : std::llabs(dy);
    const std::int64_t minor = x_major ? std::llabs(dy) : std::llabs(dx);
    if (major == 0) return;
    const int s_major = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int s_minor = (x_major ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t origin_major = x_major ? a.x : a.y;
    const std::int64_t origin_minor = x_major ? a.y : a.x;
    const std::int64_t lo = x_major ? bounds.left : bounds.top;
    const std::int64_t hi = x_major ? bounds.right : bounds.bottom;
    // The steps whose major coordinate falls inside the bounds.
    std::int64_t first = 0;
    std::int64_t end = major;
    if (s_major > 0) {
      first = std::max(first, lo - origin_major);
      end = std::min(end, hi - origin_major);
    } else {
      first = std::max(first, origin_major - hi + 1);
      end = std::min(end, origin_major - lo + 1);
    }
    for (std::int64_t k = first; k < end; ++k) {
      // Minor steps taken before dot k: the midpoint rule in closed form.
      const std::int64_t steps = s_minor > 0 ? floor_div(2 * minor * k + major, 2 * major)
                                             : ceil_div(2 * minor * k - major, 2 * major);
      const std::int64_t u = origin_major + s_major * k;
      const std::int64_t v = origin_minor + s_minor * steps;
      const std::int64_t x = x_major ? u : v;
      const std::int64_t y = x_major ? v : u;
      if (x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom) {
        visit(k, static_cast<LONG>(x), static_cast<LONG>(y));
      }
    }
  }

  static void stroke_on(Canvas& canvas, const Figure& figure) {
    const DrawState& s = figure.state;
    const Pen& pen = s.pen;
    if (pen.style == PS_NULL) return;
    if (pen.geometric) {
      stroke_wide(canvas, figure);
      return;
    }
    const std::uint32_t colour = dot_of(pen.color);
    if (figure.ellipse && s.pen_dashes.empty()) {
      // The exact ellipse's boundary: its dots with a neighbour (left, right, above, below) outside.
      const Region inside = exact_ellipse(*figure.ellipse);
      Region shrunk = inside;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        Region moved = inside;
        moved.offset(dx, dy);
        shrunk = Region::combine(shrunk, moved, RegionOp::And);
      }
      Brush solid;
      solid.color = pen.color;
      canvas.paint(Region::combine(inside, shrunk, RegionOp::Diff), solid, s.rop2);
      return;
    }
    // The style runs on along the whole figure, one entry a dot; the gaps take the background
    // colour when the background is opaque.
    std::vector<double> dashes = s.pen_dashes;
    if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), s.pen_dashes.begin(), s.pen_dashes.end());
    std::vector<std::int64_t> style;
    std::int64_t period = 0;
    for (const double d : dashes) {
      style.push_back(std::max<std::int64_t>(0, std::llround(d)));
      period += style.back();
    }
    const std::uint32_t background = dot_of(s.bk_color);
    const bool gaps_painted = s.bk_mode == OPAQUE;
    const RECTL bounds = canvas.area.bounds();
    std::int64_t position = 0;
    const auto visit = [&](std::int64_t k, LONG x, LONG y) {
      if (!canvas.area.contains(x, y)) return;
      if (period == 0) {
        canvas.dot(x, y, colour, s.rop2);
        return;
      }
      std::int64_t at = (position + k) % period;
      std::size_t entry = 0;
      while (at >= style[entry]) at -= style[entry++];
      if (entry % 2 == 0) {
        canvas.dot(x, y, colour, s.rop2);
      } else if (gaps_painted) {
        canvas.dot(x, y, background, s.rop2);
      }
    };
    for (const Subpath& sub : flatten(figure.path)) {
      std::vector<POINTL> points;
      for (const POINTFIX& p : sub.points) points.push_back({round_dot(p.x), round_dot(p.y)});
      if (sub.closed && points.size() > 1) points.push_back(points.front());
      for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        line_dots(points[k], points[k + 1], bounds, visit);
        position += std::max(std::llabs(std::int64_t{points[k + 1].x} - points[k].x),
                             std::llabs(std::int64_t{points[k + 1].y} - points[k].y));
      }
    }
  }

  // A geometric pen: the outline of its widened path (centred on the dots' centres), filled in
  // the pen's brush.
  static void stroke_wide(Canvas& canvas, const Figure& figure) {
    const DrawState& s = figure.state;
    DevicePath centred = figure.path;
    for (Subpath& sub : centred) {
      for (POINTFIX& p : sub.points) p = {p.x + 8, p.y + 8};
    }
    StrokeStyle style;
    style.width = s.pen_width * 16.0;
    style.end_cap = s.pen.end_cap;
    style.join = s.pen.join;
    style.miter_limit = s.miter_limit;
    for (const double d : s.pen_dashes) style.dashes.push_back(d * 16.0);
    const RECTL& b = canvas.area.bounds();
    const RECTFX interest{b.left * 16, b.top * 16, b.right * 16, b.bottom * 16};
    const auto polygons = widen(centred, style, &interest);
    std::vector<POINTFIX> points;
    std::vector<std::size_t> counts;
    for (const auto& polygon : polygons) {
      points.insert(points.end(), polygon.begin(), polygon.end());
      counts.push_back(polygon.size());
    }
    canvas.paint(Region::from_polygons(points, counts, FillRule::Winding, &b), s.pen.brush, s.rop2);
  }

  static Region exact_ellipse(const RECTL& box) { return Region::from_ellipse(box.left, box.top, box.right, box.bottom); }

  static void fill_on(Canvas& canvas, const Figure& figure) {
    const DrawState& s = figure.state;
    if (s.brush.style == BS_NULL) return;
    const RECTL& rows = canvas.area.bounds();
    const Region region = figure.ellipse ? exact_ellipse(*figure.ellipse)
                                         : region_of_path(figure.path, s.fill_mode == WINDING ? FillRule::Winding
                                                                                               : FillRule::Alternate,
                                                          &rows);
    canvas.paint(region, s.brush, s.rop2);
  }

  DcState& dc_;
};

}  // namespace

std::shared_ptr<OutputStage> make_raster_stage(DcState& state) { return std::make_shared<RasterStage>(state); }

}  // namespace winplat::gdi

using namespace winplat::gdi;

extern "C" WINPLAT_EXPORT int WINAPI SetPolyFillMode(HDC hdc, int mode) {
  journal_call(hdc, "SetPolyFillMode", {mode});
  const auto state = find_dc_state(hdc);
  if (state == nullptr || (mode != ALTERNATE && mode != WINDING)) return 0;
  const int previous = state->fill_mode;
  state->fill_mode = mode;
  return previous;
}

extern "C" WINPLAT_EXPORT int WINAPI GetPolyFillMode(HDC hdc) {
  const auto state = find_dc_state(hdc);
  return state == nullptr ? 0 : state->fill_mode;
}

namespace {

// The dot at logical (x, y) of a memory DC when it lies on the surface and inside the clip, else
// null. Single dots skip building the clipped area, which reading a whole page dot by dot would feel.
std::uint32_t* dot_at(HDC hdc, int x, int y) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return nullptr;
  if (!state->memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  double dx = 0;
  double dy = 0;
  apply(device_transform(state->coords), x, y, dx, dy);
  dx = std::floor(dx + 0.5);
  dy = std::floor(dy + 0.5);
  Bitmap& bitmap = state->bitmap->bitmap;
  const POINT o = state->origin;
  if (!(dx + o.x >= 0 && dy + o.y >= 0 && dx + o.x < bitmap.width && dy + o.y < bitmap.height)) return nullptr;
  const auto px = static_cast<LONG>(dx);
  const auto py = static_cast<LONG>(dy);
  if (state->visible && !state->visible->contains(px, py)) return nullptr;
  if (state->clip && !state->clip->contains(px, py)) return nullptr;
  return bitmap.row(py + o.y) + px + o.x;
}

std::shared_ptr<OutputStage> stage_for(DcState& state) {
  const auto stage = stage_of_dc(state);
  if (stage == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return stage;
}

DrawState region_state(const DcState& state) {
  DrawState ds;
  ds.rop2 = state.rop2;
  ds.bk_mode = state.bk_mode;
  ds.bk_color = state.bk_color;
  ds.text_color = state.text_color;
  ds.brush_org = state.brush_org;
  ds.clip = state.clip;
  ds.clip_uniq = state.clip_uniq;
  ds.to_device = device_transform(state.coords);
  return ds;
}

// A region given in logical units, moved to device units (regions follow only the translation
// part of the transform).
Region device_region(const DcState& state, Region region) {
  const XFORM xf = device_transform(state.coords);
  region.offset(static_cast<LONG>(std::lround(xf.eDx)), static_cast<LONG>(std::lround(xf.eDy)));
  return region;
}

}  // namespace

extern "C" WINPLAT_EXPORT COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::uint32_t* dot = dot_at(hdc, x, y);
  if (dot == nullptr) return CLR_INVALID;
  *dot = dot_of(color & 0xFFFFFF);
  return color & 0xFFFFFF;
}

extern "C" WINPLAT_EXPORT COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
  const std::uint32_t* dot = dot_at(hdc, x, y);
  return dot == nullptr ? CLR_INVALID : colorref_of(*dot);
}

extern "C" WINPLAT_EXPORT int WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  const auto brush = find_object(reinterpret_cast<HGDIOBJ>(hbr), ObjectKind::Brush);
  const auto state = find_dc_state(hdc);
  if (lprc == nullptr || brush == nullptr || state == nullptr) return FALSE;
  const auto stage = stage_for(*state);
  if (stage == nullptr) return FALSE;
  if (lprc->left >= lprc->right || lprc->top >= lprc->bottom) return TRUE;
  // FillRect copies the brush whatever the DC's ROP2.
  const Region region = logical_rect_region(*state, lprc->left, lprc->top, lprc->right, lprc->bottom);
  return stage->fill_region(region, brush->brush, R2_COPYPEN, region_state(*state)) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  const auto region = find_region(hrgn);
  const auto brush = find_object(reinterpret_cast<HGDIOBJ>(hbr), ObjectKind::Brush);
  const auto state = find_dc_state(hdc);
  if (region == nullptr || brush == nullptr || state == nullptr) return FALSE;
  const auto stage = stage_for(*state);
  if (stage == nullptr) return FALSE;
  return stage->fill_region(device_region(*state, region->region), brush->brush, R2_COPYPEN, region_state(*state))
             ? TRUE
             : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn) {
  const auto region = find_region(hrgn);
  const auto state = find_dc_state(hdc);
  if (region == nullptr || state == nullptr) return FALSE;
  const auto stage = stage_for(*state);
  if (stage == nullptr) return FALSE;
  // PaintRgn paints with the DC's brush under its ROP2.
  return stage->fill_region(device_region(*state, region->region), state->brush->brush, state->rop2,
                            region_state(*state))
             ? TRUE
             : FALSE;
}
