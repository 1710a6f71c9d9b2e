// The raster core of memory DCs: fills, thin and wide lines, polygons, rectangles, ellipses,
// Beziers and single dots on 32-bit surfaces, clipped to the DC's clip. It is also the reference
// that a printed page is compared with, so it keeps to the platform's pixel rules exactly: fills
// take the dots whose centres are inside (left and top edges in, right and bottom edges out), a
// pen of width 1 draws Bresenham lines without their last dot.
#include "gdi/gdi_objects.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace winplat::gdi {

namespace {

// A memory DC ready to draw: its surface and the dots the clip leaves.
struct Target {
  std::shared_ptr<DcState> state;
  Bitmap* bitmap = nullptr;
  Region area;
};

std::optional<Target> target_of(HDC hdc) {
  auto state = find_dc_state(hdc);
  if (state == nullptr) return std::nullopt;
  if (!state->memory) {
    // Drawing on printer DCs goes through the driver, not through this core.
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  Target target;
  target.bitmap = &state->bitmap->bitmap;
  target.area = state->visible ? *state->visible : Region::from_rect(0, 0, target.bitmap->width, target.bitmap->height);
  if (state->clip) target.area = Region::combine(target.area, *state->clip, RegionOp::And);
  target.state = std::move(state);
  return target;
}

void fill(Target& target, const Region& region, COLORREF color) {
  const Region clipped = Region::combine(region, target.area, RegionOp::And);
  const std::uint32_t dot = dot_of(color);
  const POINT o = target.state->origin;
  for (const RECTL& r : clipped.rects()) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      std::fill(target.bitmap->row(y + o.y) + r.left + o.x, target.bitmap->row(y + o.y) + r.right + o.x, dot);
    }
  }
}

// The dots of a thin line from a to b, the last one left out. Steps along the major axis; the
// minor coordinate rounds half-way cases toward the end point's side, as the usual
// integer midpoint rule does.
void thin_line_dots(POINT a, POINT b, std::vector<POINT>& dots) {
  const std::int64_t dx = std::int64_t{b.x} - a.x;
  const std::int64_t dy = std::int64_t{b.y} - a.y;
  const std::int64_t adx = std::llabs(dx);
  const std::int64_t ady = std::llabs(dy);
  const LONG sx = dx < 0 ? -1 : 1;
  const LONG sy = dy < 0 ? -1 : 1;
  LONG x = a.x;
  LONG y = a.y;
  if (adx >= ady) {
    std::int64_t error = 2 * ady - adx;
    for (std::int64_t k = 0; k < adx; ++k) {
      dots.push_back({x, y});
      if (error > 0 || (error == 0 && sy > 0)) {
        y += sy;
        error -= 2 * adx;
      }
      error += 2 * ady;
      x += sx;
    }
  } else {
    std::int64_t error = 2 * adx - ady;
    for (std::int64_t k = 0; k < ady; ++k) {
      dots.push_back({x, y});
      if (error > 0 || (error == 0 && sx > 0)) {
        x += sx;
        error -= 2 * ady;
      }
      error += 2 * adx;
      y += sy;
    }
  }
}

void plot_dots(Target& target, const std::vector<POINT>& dots, COLORREF color) {
  const std::uint32_t dot = dot_of(color);
  const POINT o = target.state->origin;
  for (const POINT& p : dots) {
    if (target.area.contains(p.x, p.y)) target.bitmap->row(p.y + o.y)[p.x + o.x] = dot;
  }
}

// The dots a wide pen covers along the points: each segment a band of the pen's width with
// square ends, and a disc of the pen's width at every point (round joins and ends), all
// centred on the dots' centres.
Region wide_stroke(const std::vector<POINT>& points, bool closed, int width) {
  std::vector<Region> parts;
  const double half = width / 2.0 * 16.0;
  const std::size_t segments = closed ? points.size() : points.size() - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const POINT& p = points[k];
    const POINT& q = points[(k + 1) % points.size()];
    const double dx = static_cast<double>(q.x) - p.x;
    const double dy = static_cast<double>(q.y) - p.y;
    const double length = std::hypot(dx, dy);
    if (length == 0) continue;
    const double nx = -dy / length * half;
    const double ny = dx / length * half;
    const auto fx = [](LONG v, double off) { return static_cast<FIX>(std::lround(v * 16.0 + 8.0 + off)); };
    const POINTFIX quad[4] = {{fx(p.x, nx), fx(p.y, ny)}, {fx(q.x, nx), fx(q.y, ny)}, {fx(q.x, -nx), fx(q.y, -ny)},
                              {fx(p.x, -nx), fx(p.y, -ny)}};
    const std::size_t count[1] = {4};
    parts.push_back(Region::from_polygons(quad, count, FillRule::Winding));
  }
  for (const POINT& p : points) {
    const LONG left = p.x - width / 2;
    const LONG top = p.y - width / 2;
    parts.push_back(Region::from_ellipse(left, top, left + width, top + width));
  }
  std::vector<RECTL> rects;
  for (const Region& part : parts) rects.insert(rects.end(), part.rects().begin(), part.rects().end());
  return Region::from_rects(rects);
}

// Strokes a polyline (closed: back to its first point) with the DC's pen.
void stroke(Target& target, const std::vector<POINT>& points, bool closed) {
  const Pen& pen = target.state->pen->pen;
  if (pen.style == PS_NULL || points.empty()) return;
  if (pen.width > 1) {
    fill(target, wide_stroke(points, closed, pen.width), pen.color);
    return;
  }
  std::vector<POINT> dots;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) thin_line_dots(points[k], points[k + 1], dots);
  if (closed && points.size() > 1) thin_line_dots(points.back(), points.front(), dots);
  plot_dots(target, dots, pen.color);
}

bool brush_fills(const Target& target) { return target.state->brush->brush.style != BS_NULL; }

Region polygon_region(const POINT* points, int count, int fill_mode) {
  std::vector<POINTFIX> fixed(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) fixed[static_cast<std::size_t>(k)] = {points[k].x * 16, points[k].y * 16};
  const std::size_t counts[1] = {fixed.size()};
  return Region::from_polygons(fixed, counts, fill_mode == WINDING ? FillRule::Winding : FillRule::Alternate);
}

// A cubic flattened into enough points that neighbours lie a few dots apart at most.
void flatten_bezier(POINT p0, POINT p1, POINT p2, POINT p3, std::vector<POINT>& out) {
  const double length = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                        std::hypot(p3.x - p2.x, p3.y - p2.y);
  const int steps = std::clamp(static_cast<int>(std::ceil(length / 4.0)), 1, 4096);
  for (int k = 1; k <= steps; ++k) {
    const double t = static_cast<double>(k) / steps;
    const double u = 1.0 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double c = 3 * u * t * t;
    const double d = t * t * t;
    out.push_back({static_cast<LONG>(std::lround(a * p0.x + b * p1.x + c * p2.x + d * p3.x)),
                   static_cast<LONG>(std::lround(a * p0.y + b * p1.y + c * p2.y + d * p3.y))});
  }
}

bool valid_points(const POINT* points, std::int64_t count, std::int64_t minimum) {
  if (points == nullptr || count < minimum) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace winplat::gdi

using namespace winplat::gdi;

extern "C" WINPLAT_EXPORT int WINAPI SetPolyFillMode(HDC hdc, int mode) {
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

// The dot at (x, y) of a memory DC when it lies on the surface and inside the clip, else null.
// Single dots skip building the clipped area, which reading a whole page dot by dot would feel.
std::uint32_t* dot_at(HDC hdc, int x, int y) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return nullptr;
  if (!state->memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Bitmap& bitmap = state->bitmap->bitmap;
  if (state->visible ? !state->visible->contains(x, y) : (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height)) {
    return nullptr;
  }
  if (state->clip && !state->clip->contains(x, y)) return nullptr;
  return bitmap.row(y + state->origin.y) + x + state->origin.x;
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

extern "C" WINPLAT_EXPORT BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  if (lppt != nullptr) *lppt = state->position;
  state->position = {x, y};
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  auto target = target_of(hdc);
  if (!target) return FALSE;
  stroke(*target, {target->state->position, POINT{x, y}}, false);
  target->state->position = {x, y};
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
  if (!valid_points(apt, cpt, 2)) return FALSE;
  auto target = target_of(hdc);
  if (!target) return FALSE;
  stroke(*target, std::vector<POINT>(apt, apt + cpt), false);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
  if (!valid_points(apt, cpt, 4) || (cpt - 1) % 3 != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto target = target_of(hdc);
  if (!target) return FALSE;
  std::vector<POINT> points{apt[0]};
  for (DWORD k = 1; k + 2 < cpt; k += 3) flatten_bezier(apt[k - 1], apt[k], apt[k + 1], apt[k + 2], points);
  stroke(*target, points, false);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
  if (!valid_points(apt, cpt, 2)) return FALSE;
  auto target = target_of(hdc);
  if (!target) return FALSE;
  if (brush_fills(*target)) fill(*target, polygon_region(apt, cpt, target->state->fill_mode), target->state->brush->brush.color);
  stroke(*target, std::vector<POINT>(apt, apt + cpt), true);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  auto target = target_of(hdc);
  if (!target) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  // The figure is the closed path through the corners (left, top) and (right - 1, bottom - 1):
  // its fill takes the dots inside, the pen draws along it.
  if (brush_fills(*target)) fill(*target, Region::from_rect(left, top, right - 1, bottom - 1), target->state->brush->brush.color);
  if (right - left >= 1 && bottom - top >= 1) {
    stroke(*target, {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}}, true);
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  auto target = target_of(hdc);
  if (!target) return FALSE;
  const Region inside = Region::from_ellipse(left, top, right, bottom);
  if (brush_fills(*target)) fill(*target, inside, target->state->brush->brush.color);
  const Pen& pen = target->state->pen->pen;
  if (pen.style != PS_NULL) {
    // The boundary: dots of the ellipse with a neighbour (left, right, above or below) outside.
    Region shrunk = inside;
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
      Region moved = inside;
      moved.offset(dx, dy);
      shrunk = Region::combine(shrunk, moved, RegionOp::And);
    }
    fill(*target, Region::combine(inside, shrunk, RegionOp::Diff), pen.color);
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT int WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr) {
  const auto brush = find_object(reinterpret_cast<HGDIOBJ>(hbr), ObjectKind::Brush);
  auto target = target_of(hdc);
  if (lprc == nullptr || brush == nullptr || !target) return FALSE;
  if (brush->brush.style == BS_NULL || lprc->left >= lprc->right || lprc->top >= lprc->bottom) return TRUE;
  fill(*target, Region::from_rect(lprc->left, lprc->top, lprc->right, lprc->bottom), brush->brush.color);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr) {
  const auto region = find_region(hrgn);
  const auto brush = find_object(reinterpret_cast<HGDIOBJ>(hbr), ObjectKind::Brush);
  auto target = target_of(hdc);
  if (region == nullptr || brush == nullptr || !target) return FALSE;
  if (brush->brush.style != BS_NULL) fill(*target, region->region, brush->brush.color);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn) {
  const auto region = find_region(hrgn);
  auto target = target_of(hdc);
  if (region == nullptr || !target) return FALSE;
  if (brush_fills(*target)) fill(*target, region->region, target->state->brush->brush.color);
  return TRUE;
}
