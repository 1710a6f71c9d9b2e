// Bezier flattening, stroke widening and the dots of a path.
#include "gdi/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace winplat::gdi {

namespace {

struct PointD {
  double x;
  double y;
};

PointD operator+(PointD a, PointD b) { return {a.x + b.x, a.y + b.y}; }
PointD operator-(PointD a, PointD b) { return {a.x - b.x, a.y - b.y}; }
PointD operator*(PointD a, double k) { return {a.x * k, a.y * k}; }
double length(PointD a) { return std::hypot(a.x, a.y); }

constexpr double fix_limit = coordinate_limit * 16.0;

// What one figure may widen into at most: beyond this (only ever asked for by absurd figures far
// larger than any surface) the rest of the figure is left out.
constexpr std::size_t widen_point_budget = std::size_t{1} << 16;
constexpr std::size_t dash_budget = std::size_t{1} << 16;
constexpr std::size_t dash_points_budget = std::size_t{1} << 20;  // dashes that run on through empty gaps

FIX round_fix(double units) { return static_cast<FIX>(std::lround(std::clamp(units, -fix_limit, fix_limit))); }
POINTFIX round_point(PointD p) { return {round_fix(p.x), round_fix(p.y)}; }
PointD point_of(POINTFIX p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// The polygons a widening makes, with their corners counted against the budget.
struct Pieces {
  std::vector<std::vector<POINTFIX>> polygons;
  std::size_t points = 0;
  bool full() const { return points >= widen_point_budget; }
};

void add_polygon(std::vector<PointD> polygon, Pieces& out) {
  if (polygon.size() < 3 || out.full()) return;
  double area = 0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    const PointD& p = polygon[k];
    const PointD& q = polygon[(k + 1) % polygon.size()];
    area += p.x * q.y - q.x * p.y;
  }
  if (area == 0) return;
  if (area < 0) std::reverse(polygon.begin(), polygon.end());
  std::vector<POINTFIX> fixed;
  fixed.reserve(polygon.size());
  for (const PointD& p : polygon) fixed.push_back(round_point(p));
  out.points += fixed.size();
  out.polygons.push_back(std::move(fixed));
}

// Corners for a whole circle: enough that the sides stay within a sixteenth of a dot (one unit).
int circle_corners(double radius) {
  const double step = radius > 1.0 ? 2.0 * std::acos(std::max(0.0, 1.0 - 1.0 / radius)) : std::numbers::pi / 4;
  return std::clamp(static_cast<int>(std::ceil(2 * std::numbers::pi / step)), 8, 1024);
}

// The part of a disc between two radii (unit vectors, the shorter way round), for a round join.
void add_wedge(PointD centre, double radius, PointD from, PointD to, Pieces& out) {
  if (out.full()) return;
  const double a0 = std::atan2(from.y, from.x);
  double turn = std::atan2(to.y, to.x) - a0;
  if (turn > std::numbers::pi) turn -= 2 * std::numbers::pi;
  if (turn < -std::numbers::pi) turn += 2 * std::numbers::pi;
  const int corners = std::max(2, static_cast<int>(std::ceil(circle_corners(radius) * std::abs(turn) / (2 * std::numbers::pi))));
  std::vector<PointD> wedge{centre};
  for (int k = 0; k <= corners; ++k) {
    const double a = a0 + turn * k / corners;
    wedge.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
  }
  add_polygon(std::move(wedge), out);
}

void add_disc(PointD centre, double radius, Pieces& out) {
  if (out.full()) return;
  const int corners = circle_corners(radius);
  std::vector<PointD> disc;
  for (int k = 0; k < corners; ++k) {
    const double angle = 2 * std::numbers::pi * k / corners;
    disc.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
  add_polygon(std::move(disc), out);
}

// A polyline's pieces: one band per segment, joins between them, caps at open ends.
void widen_polyline(const std::vector<PointD>& points, bool closed, const StrokeStyle& style, Pieces& out) {
  const double half = style.width / 2.0;
  if (points.empty() || half <= 0) return;
  std::vector<PointD> pts;
  for (const PointD& p : points) {
    if (pts.empty() || length(p - pts.back()) > 1e-9) pts.push_back(p);
  }
  if (closed && pts.size() > 1 && length(pts.front() - pts.back()) <= 1e-9) pts.pop_back();
  if (pts.size() == 1) {
    // A figure of no length shows its caps only.
    if (style.end_cap == PS_ENDCAP_ROUND) add_disc(pts[0], half, out);
    if (style.end_cap == PS_ENDCAP_SQUARE) {
      const PointD c = pts[0];
      add_polygon({{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half}, {c.x - half, c.y + half}},
                  out);
    }
    return;
  }
  if (pts.size() == 2) closed = false;
  const std::size_t n = pts.size();
  const std::size_t segments = closed ? n : n - 1;
  const auto direction = [&](std::size_t k) {
    const PointD d = pts[(k + 1) % n] - pts[k];
    return d * (1.0 / length(d));
  };
  const auto normal = [](PointD d) { return PointD{-d.y, d.x}; };
  for (std::size_t k = 0; k < segments; ++k) {
    const PointD p = pts[k];
    const PointD q = pts[(k + 1) % n];
    const PointD m = normal(direction(k)) * half;
    add_polygon({p + m, q + m, q - m, p - m}, out);
  }
  // Joins at the inner vertices, and at every vertex of a closed figure.
  for (std::size_t k = closed ? 0 : 1; k < (closed ? n : n - 1); ++k) {
    const PointD v = pts[k];
    const PointD d0 = direction((k + n - 1) % n);
    const PointD d1 = direction(k);
    const double cross = d0.x * d1.y - d0.y * d1.x;
    const double dot = d0.x * d1.x + d0.y * d1.y;
    if (std::abs(cross) < 1e-12 && dot > 0) continue;  // straight on
    const double side = cross > 0 ? -1.0 : 1.0;  // the outer side of the turn
    const PointD m0 = normal(d0) * side;
    const PointD m1 = normal(d1) * side;
    if (style.join == PS_JOIN_ROUND) {
      if (dot < -1 + 1e-12) {
        add_disc(v, half, out);  // turning straight back
      } else {
        add_wedge(v, half, m0, m1, out);
      }
      continue;
    }
    const PointD sum = m0 + m1;
    const double sum2 = sum.x * sum.x + sum.y * sum.y;
    // The miter's length over the width is 1 / cos(turn / 2) = 2 / |m0 + m1|.
    if (style.join == PS_JOIN_MITER && sum2 > 1e-12 && 2.0 / std::sqrt(sum2) <= style.miter_limit) {
      add_polygon({v, v + m0 * half, v + sum * (2.0 * half / sum2), v + m1 * half}, out);
    } else {
      add_polygon({v, v + m0 * half, v + m1 * half}, out);
    }
  }
  if (closed) return;
  for (const bool start : {true, false}) {
    const PointD end = start ? pts.front() : pts.back();
    const PointD outward = start ? direction(0) * -1.0 : direction(n - 2);
    if (style.end_cap == PS_ENDCAP_ROUND) {
      add_disc(end, half, out);
    } else if (style.end_cap == PS_ENDCAP_SQUARE) {
      const PointD m = normal(outward) * half;
      const PointD far = end + outward * half;
      add_polygon({end + m, far + m, far - m, end - m}, out);
    }
  }
}

// Whether the segment, widened by `margin`, may meet the rectangle; with [t0, t1] its part that does.
bool clip_segment(PointD p, PointD q, const RECTFX& r, double margin, double& t0, double& t1) {
  t0 = 0;
  t1 = 1;
  const double d[2] = {q.x - p.x, q.y - p.y};
  const double lo[2] = {r.xLeft - margin - p.x, r.yTop - margin - p.y};
  const double hi[2] = {r.xRight + margin - p.x, r.yBottom + margin - p.y};
  for (int axis = 0; axis < 2; ++axis) {
    if (d[axis] == 0) {
      if (lo[axis] > 0 || hi[axis] < 0) return false;
      continue;
    }
    double a = lo[axis] / d[axis];
    double b = hi[axis] / d[axis];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  return t0 <= t1;
}

// Cuts a polyline into its dashes (open polylines), the style carried on from `phase`. The place
// in the style is kept as an entry and a distance into it, never found again from a running
// total, so that a long line cannot stall on steps too small to move it.
void dash_polyline(const std::vector<PointD>& pts, const std::vector<double>& dashes, double period, double& phase,
                   const RECTFX* interest, double margin, std::vector<std::vector<PointD>>& out) {
  std::size_t entry = 0;
  double into = std::fmod(phase, period);
  while (entry + 1 < dashes.size() && into >= dashes[entry]) into -= dashes[entry++];
  into = std::clamp(into, 0.0, dashes[entry]);
  std::size_t points = 0;  // every point cut so far, bounded as the dashes are
  const auto advance = [&](double by) {
    // Moves the place in the style on by `by`, a whole period at a time first.
    by = std::fmod(by, period);
    while (by > 0) {
      const double left = dashes[entry] - into;
      if (by < left) {
        into += by;
        return;
      }
      by -= left;
      entry = (entry + 1) % dashes.size();
      into = 0;
    }
  };
  std::vector<PointD> current;
  bool open = false;
  const auto close = [&] {
    if (open && current.size() > 1) out.push_back(current);
    open = false;
    current.clear();
  };
  for (std::size_t k = 0; k + 1 < pts.size(); ++k) {
    const PointD p = pts[k];
    const PointD q = pts[k + 1];
    const double seg = length(q - p);
    if (seg <= 0) continue;
    double t0 = 0;
    double t1 = 1;
    if (interest != nullptr && !clip_segment(p, q, *interest, margin, t0, t1)) {
      close();
      advance(seg);
      continue;
    }
    if (out.size() >= dash_budget || points >= dash_points_budget) break;
    if (t0 > 0) close();
    double at = t0 * seg;
    const double stop = t1 * seg;
    advance(at);
    while (at < stop && out.size() < dash_budget && points < dash_points_budget) {
      const double left = dashes[entry] - into;
      const bool rest = stop - at <= left;  // the segment ends inside this entry
      const double step = rest ? stop - at : left;
      if (step > 0) {
        const PointD a = p + (q - p) * (at / seg);
        const PointD b = p + (q - p) * ((rest ? stop : at + step) / seg);
        if (entry % 2 == 0) {
          if (!open) {
            current = {a};
            open = true;
          }
          current.push_back(b);
          ++points;
        } else {
          close();
        }
      }
      if (rest) {
        into += step;
        break;
      }
      at += step;
      entry = (entry + 1) % dashes.size();
      into = 0;
    }
    if (t1 < 1) {
      close();
      advance((1 - t1) * seg);
    }
  }
  close();
  phase = into;
  for (std::size_t i = 0; i < entry; ++i) phase += dashes[i];
}

}  // namespace

FIX to_fix(double dots) { return round_fix(dots * 16.0); }

void flatten_cubic(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>& out) {
  const PointD a = point_of(p0);
  const PointD b = point_of(p1);
  const PointD c = point_of(p2);
  const PointD d = point_of(p3);
  // A chord of a cubic cut into n equal steps strays at most 3/4 max|P(i) - 2 P(i+1) + P(i+2)| / n^2.
  const double bend = std::max(length(a - b * 2 + c), length(b - c * 2 + d));
  const double tolerance = 1.0;  // a sixteenth of a dot
  const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * bend / tolerance))), 1, 1024);
  for (int k = 1; k <= steps; ++k) {
    if (k == steps) {
      out.push_back(p3);
      break;
    }
    const double t = static_cast<double>(k) / steps;
    const double u = 1.0 - t;
    const double wa = u * u * u;
    const double wb = 3 * u * u * t;
    const double wc = 3 * u * t * t;
    const double wd = t * t * t;
    out.push_back(round_point(a * wa + b * wb + c * wc + d * wd));
  }
}

DevicePath flatten(const DevicePath& path) {
  DevicePath flat;
  flat.reserve(path.size());
  for (const Subpath& sub : path) {
    Subpath out;
    out.closed = sub.closed;
    if (!sub.points.empty()) out.points.push_back(sub.points.front());
    for (std::size_t k = 1; k < sub.points.size(); ++k) {
      if (sub.bezier[k] && k + 2 < sub.points.size()) {
        flatten_cubic(sub.points[k - 1], sub.points[k], sub.points[k + 1], sub.points[k + 2], out.points);
        k += 2;
      } else {
        out.points.push_back(sub.points[k]);
      }
    }
    out.bezier.assign(out.points.size(), false);
    flat.push_back(std::move(out));
  }
  return flat;
}

Region region_of_path(const DevicePath& path, FillRule rule, const RECTL* rows) {
  std::vector<POINTFIX> points;
  std::vector<std::size_t> counts;
  for (const Subpath& sub : flatten(path)) {
    if (sub.points.size() < 2) continue;
    points.insert(points.end(), sub.points.begin(), sub.points.end());
    counts.push_back(sub.points.size());
  }
  return Region::from_polygons(points, counts, rule, rows);
}

std::vector<std::vector<POINTFIX>> widen(const DevicePath& path, const StrokeStyle& style, const RECTFX* interest) {
  Pieces out;
  // An odd number of entries swaps dashes and gaps on every other round.
  std::vector<double> dashes;
  for (const double d : style.dashes) dashes.push_back(std::max(d, 0.0));
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
  double period = 0;
  for (const double d : dashes) period += d;
  // Dashes shorter than a sixteenth of a dot in all would not show: the line is drawn solid.
  const bool dashed = !dashes.empty() && period >= 1.0;
  double phase = 0;
  for (const Subpath& sub : flatten(path)) {
    if (out.full()) break;
    std::vector<PointD> pts;
    for (const POINTFIX& p : sub.points) pts.push_back(point_of(p));
    if (pts.empty()) continue;
    if (!dashed) {
      widen_polyline(pts, sub.closed, style, out);
      continue;
    }
    if (sub.closed && pts.size() > 1) pts.push_back(pts.front());
    std::vector<std::vector<PointD>> pieces;
    dash_polyline(pts, dashes, period, phase, interest, style.width, pieces);
    for (const auto& piece : pieces) widen_polyline(piece, false, style, out);
  }
  return std::move(out.polygons);
}

DevicePath path_of_polygons(const std::vector<std::vector<POINTFIX>>& polygons) {
  DevicePath path;
  for (const auto& polygon : polygons) {
    path.push_back({polygon, std::vector<bool>(polygon.size(), false), true});
  }
  return path;
}

}  // namespace winplat::gdi
