// Rasterising of filled figures and of lines. Every loop is bounded by the mask's box, not
// by the figure's size, so that coordinates anywhere in the 16-bit range cost no more than
// what the page shows.
#include "qumoc/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace qumoc {

namespace {

constexpr std::uint32_t kSolid = 0xFFFFFFFF;
// Curves: the longest straight piece, along the control polygon, and the most pieces.
constexpr double kCurvePiece = 2.0;
constexpr int kMaxCurvePieces = 1024;
// A path of many curves gets fewer pieces per curve, so that its points stay bounded.
constexpr std::size_t kMaxPathPieces = std::size_t{1} << 20;
// Round caps and joins: the most the polygon may fall inside the circle, in dots.
constexpr double kRoundTolerance = 0.25;
constexpr int kMaxRoundSides = 512;

bool dash_on(std::uint32_t dash, std::int64_t index) {
  const auto bit = static_cast<unsigned>(((index % 32) + 32) % 32);
  return (dash >> (31 - bit) & 1u) != 0;
}

// The dot whose centre a crossing at x lies left of: the first dot whose centre is at or
// right of x. Far values are held to a range that still lies outside every box.
int first_dot_at_or_right_of(double x) {
  const double v = std::ceil(x - 0.5);
  return static_cast<int>(std::clamp(v, -1e9, 1e9));
}

struct Edge {
  double y_top;
  double y_bottom;
  double x_top;
  double slope;  // dx / dy
  int dir;       // +1 going down, -1 going up
};

struct Crossing {
  double x;
  int dir;
};

// The wide pen's pieces: walks the rows of the box that the contours reach, handing the runs
// of dots whose centres (x + 0.5, y + 0.5 here) lie inside to emit(y, x0, x1), a centre on a
// left or top edge inside, on a right or bottom edge outside.
template <typename Emit>
void scan_contours(std::span<const std::vector<PointF>> contours, FillRule rule, const DotBox& box, Work& work,
                   Emit&& emit) {
  if (box.empty() || work.spent()) return;
  std::vector<Edge> edges;
  double y_min = std::numeric_limits<double>::infinity();
  double y_max = -y_min;
  for (const std::vector<PointF>& contour : contours) {
    const std::size_t n = contour.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const PointF& a = contour[i];
      const PointF& b = contour[(i + 1) % n];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
      if (a.y == b.y) continue;
      const bool down = b.y > a.y;
      const PointF& top = down ? a : b;
      const PointF& bottom = down ? b : a;
      edges.push_back({top.y, bottom.y, top.x, (bottom.x - top.x) / (bottom.y - top.y), down ? 1 : -1});
      y_min = std::min(y_min, top.y);
      y_max = std::max(y_max, bottom.y);
    }
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y_top < b.y_top; });
  // Rows whose centre line y + 0.5 lies in [y_min, y_max).
  const int first_row = std::max(box.top, first_dot_at_or_right_of(y_min));
  const int last_row = std::min(box.bottom, first_dot_at_or_right_of(y_max) - 1);
  std::vector<const Edge*> active;
  std::vector<Crossing> crossings;
  std::size_t next = 0;
  for (int y = first_row; y <= last_row; ++y) {
    work.done += 1 + active.size();
    if (work.spent()) return;
    const double yc = y + 0.5;
    while (next < edges.size() && edges[next].y_top <= yc) active.push_back(&edges[next++]);
    std::erase_if(active, [yc](const Edge* e) { return e->y_bottom <= yc; });
    crossings.clear();
    for (const Edge* e : active) crossings.push_back({e->x_top + (yc - e->y_top) * e->slope, e->dir});
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    const auto span = [&](double xa, double xb) {
      const int x0 = std::max(box.left, first_dot_at_or_right_of(xa));
      const int x1 = std::min(box.right, first_dot_at_or_right_of(xb) - 1);
      if (x0 > x1) return;
      work.done += static_cast<std::uint64_t>(x1 - x0) / 64;
      emit(y, x0, x1);
    };
    if (rule == FillRule::EvenOdd) {
      for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) span(crossings[i].x, crossings[i + 1].x);
    } else {
      int winding = 0;
      double start = 0;
      for (const Crossing& c : crossings) {
        const int before = winding;
        winding += c.dir;
        if (before == 0 && winding != 0) start = c.x;
        if (before != 0 && winding == 0) span(start, c.x);
      }
    }
  }
}

// ---- Filled figures: points are dot centres, edges included ---------------------------------

// Figures are filled in whole numbers of 1/256 dot, so that a figure of whole-dot points (as
// every polygon of a stream is) is decided exactly: a dot on its edge is never lost or gained
// by rounding. Points further out than any page reaches are held at kFarDots.
constexpr int kFixedShift = 8;
constexpr std::int64_t kFixedOne = std::int64_t{1} << kFixedShift;
constexpr double kFarDots = static_cast<double>(1 << 24);

// Products of two coordinates, and of two crossings to compare them, need more than 64 bits.
using Wide = __int128;

struct FixedPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

FixedPoint to_fixed(const PointF& p) {
  const auto fix = [](double v) { return std::llround(std::clamp(v, -kFarDots, kFarDots) * kFixedOne); };
  return {fix(p.x), fix(p.y)};
}

// Quotients rounded down and up; d > 0.
Wide floor_div(Wide n, Wide d) { return n / d - ((n % d != 0 && n < 0) ? 1 : 0); }
Wide ceil_div(Wide n, Wide d) { return n / d + ((n % d != 0 && n > 0) ? 1 : 0); }

int held_dot(Wide v) { return static_cast<int>(std::clamp<Wide>(v, -1'000'000'000, 1'000'000'000)); }

struct SlopedEdge {
  FixedPoint top;     // the end with the smaller y
  FixedPoint bottom;  // y larger than top's
  int dir;            // +1 going down, -1 going up
};

struct LevelEdge {
  std::int64_t y;
  std::int64_t x0;  // x0 <= x1
  std::int64_t x1;
};

// Where an edge crosses a row: x = num / den dots, den > 0.
struct ExactCrossing {
  Wide num;
  Wide den;
  int dir;
};

// Sets in mask the dots inside the contours by the fill rule, and every dot whose centre lies
// on an edge. Rows are walked with half-open edges (top end in, bottom end out), which gives
// each centre off the edges its winding; the centres on the edges are then added: the
// crossings themselves (spans are closed at both ends), the bottom ends of edges and the
// level edges of the row.
void fill_edges_included(std::span<const std::vector<PointF>> contours, FillRule rule, DotMask& mask, Work& work) {
  const DotBox& box = mask.box();
  if (box.empty() || work.spent()) return;
  std::vector<SlopedEdge> sloped;
  std::vector<LevelEdge> level;
  std::int64_t y_min = std::numeric_limits<std::int64_t>::max();
  std::int64_t y_max = std::numeric_limits<std::int64_t>::min();
  for (const std::vector<PointF>& contour : contours) {
    const std::size_t n = contour.size();
    for (const PointF& p : contour) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    }
    // A contour of one point is that point.
    for (std::size_t i = 0; i < n; ++i) {
      const FixedPoint a = to_fixed(contour[i]);
      const FixedPoint b = to_fixed(contour[(i + 1) % n]);
      y_min = std::min({y_min, a.y, b.y});
      y_max = std::max({y_max, a.y, b.y});
      if (a.y == b.y) {
        level.push_back({a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
      } else if (a.y < b.y) {
        sloped.push_back({a, b, 1});
      } else {
        sloped.push_back({b, a, -1});
      }
    }
  }
  if (sloped.empty() && level.empty()) return;
  std::sort(sloped.begin(), sloped.end(), [](const SlopedEdge& a, const SlopedEdge& b) { return a.top.y < b.top.y; });
  std::sort(level.begin(), level.end(), [](const LevelEdge& a, const LevelEdge& b) { return a.y < b.y; });
  // Rows whose centre line y lies in [y_min, y_max].
  const int first_row = std::max(box.top, held_dot(ceil_div(y_min, kFixedOne)));
  const int last_row = std::min(box.bottom, held_dot(floor_div(y_max, kFixedOne)));
  const auto span = [&](int y, Wide x0, Wide x1) {
    const int left = std::max(box.left, held_dot(x0));
    const int right = std::min(box.right, held_dot(x1));
    if (left > right) return;
    work.done += static_cast<std::uint64_t>(right - left) / 64;
    mask.set_span(y, left, right);
  };
  std::vector<const SlopedEdge*> active;
  std::vector<ExactCrossing> crossings;
  std::size_t next_sloped = 0;
  std::size_t next_level = 0;
  for (int y = first_row; y <= last_row; ++y) {
    work.done += 1 + active.size();
    if (work.spent()) return;
    const std::int64_t row = std::int64_t{y} * kFixedOne;
    while (next_sloped < sloped.size() && sloped[next_sloped].top.y <= row) active.push_back(&sloped[next_sloped++]);
    // Edges that end on or above the row leave; one ending on it leaves its end's dot.
    std::erase_if(active, [&](const SlopedEdge* e) {
      if (e->bottom.y > row) return false;
      if (e->bottom.y == row && e->bottom.x % kFixedOne == 0) {
        const Wide x = e->bottom.x / kFixedOne;
        span(y, x, x);
      }
      return true;
    });
    while (next_level < level.size() && level[next_level].y < row) ++next_level;
    for (std::size_t i = next_level; i < level.size() && level[i].y == row; ++i) {
      span(y, ceil_div(level[i].x0, kFixedOne), floor_div(level[i].x1, kFixedOne));
    }
    crossings.clear();
    for (const SlopedEdge* e : active) {
      const Wide dy = Wide{e->bottom.y} - e->top.y;
      crossings.push_back(
          {Wide{e->top.x} * dy + (Wide{row} - e->top.y) * (Wide{e->bottom.x} - e->top.x), dy * kFixedOne, e->dir});
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const ExactCrossing& a, const ExactCrossing& b) { return a.num * b.den < b.num * a.den; });
    // The dots from one crossing to another, both included.
    const auto between = [&](const ExactCrossing& a, const ExactCrossing& b) {
      span(y, ceil_div(a.num, a.den), floor_div(b.num, b.den));
    };
    if (rule == FillRule::EvenOdd) {
      for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) between(crossings[i], crossings[i + 1]);
    } else {
      int winding = 0;
      const ExactCrossing* start = nullptr;
      for (const ExactCrossing& c : crossings) {
        const int before = winding;
        winding += c.dir;
        if (before == 0 && winding != 0) start = &c;
        if (before != 0 && winding == 0 && start != nullptr) between(*start, c);
      }
    }
  }
}

void fill_one(const std::vector<PointF>& contour, DotMask& mask, Work& work) {
  scan_contours(std::span<const std::vector<PointF>>(&contour, 1), FillRule::NonZero, mask.box(), work,
                [&mask](int y, int x0, int x1) { mask.set_span(y, x0, x1); });
}

// ---- Thin lines -----------------------------------------------------------------------------

int nearest_dot(double v) { return static_cast<int>(std::clamp(std::floor(v + 0.5), -1e9, 1e9)); }

// The dots of a Bresenham walk from a to b, both ends included, those of steps from
// first_step on; the dash count of step i is counter + i. Only the steps whose dot can lie in
// the box are walked.
void thin_segment(DotPoint a, DotPoint b, std::int64_t counter, std::int64_t first_step, std::uint32_t dash,
                  DotMask& mask, Work& work) {
  const DotBox& box = mask.box();
  const std::int64_t dx = std::int64_t{b.x} - a.x;
  const std::int64_t dy = std::int64_t{b.y} - a.y;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t major = x_major ? std::llabs(dx) : std::llabs(dy);
  const std::int64_t minor = x_major ? std::llabs(dy) : std::llabs(dx);
  const int major_step = (x_major ? dx : dy) < 0 ? -1 : 1;
  const int minor_step = (x_major ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t major_start = x_major ? a.x : a.y;
  const std::int64_t minor_start = x_major ? a.y : a.x;
  const std::int64_t lo = x_major ? box.left : box.top;
  const std::int64_t hi = x_major ? box.right : box.bottom;
  // Steps whose major coordinate lies in [lo, hi].
  std::int64_t i0 = major_step > 0 ? lo - major_start : major_start - hi;
  std::int64_t i1 = major_step > 0 ? hi - major_start : major_start - lo;
  i0 = std::max({i0, first_step, std::int64_t{0}});
  i1 = std::min(i1, major);
  work.done += 1 + static_cast<std::uint64_t>(std::max<std::int64_t>(i1 - i0, 0)) / 64;
  for (std::int64_t i = i0; i <= i1; ++i) {
    if (!dash_on(dash, counter + i)) continue;
    // The minor coordinate nearest the true line, halves rounded away from the start.
    const std::int64_t offset = major == 0 ? 0 : (2 * i * minor + major) / (2 * major);
    const std::int64_t m = major_start + major_step * i;
    const std::int64_t n = minor_start + minor_step * offset;
    const std::int64_t x = x_major ? m : n;
    const std::int64_t y = x_major ? n : m;
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) {
      mask.set(static_cast<int>(x), static_cast<int>(y));
    }
  }
}

void stroke_thin(std::span<const PointF> points, bool closed, std::uint32_t dash, DotMask& mask, Work& work) {
  std::vector<DotPoint> dots;
  dots.reserve(points.size() + 1);
  for (const PointF& p : points) {
    const DotPoint d{nearest_dot(p.x), nearest_dot(p.y)};
    if (dots.empty() || !(dots.back() == d)) dots.push_back(d);
  }
  if (dots.empty()) return;
  if (closed && dots.size() > 1 && !(dots.back() == dots.front())) dots.push_back(dots.front());
  if (dots.size() == 1) {
    if (dash_on(dash, 0)) mask.set(dots[0].x, dots[0].y);
    return;
  }
  std::int64_t counter = 0;
  for (std::size_t i = 0; i + 1 < dots.size() && !work.spent(); ++i) {
    // A corner's dot belongs to the segment that ends there; the next one starts after it.
    const std::int64_t first = i == 0 ? 0 : 1;
    thin_segment(dots[i], dots[i + 1], counter - first, first, dash, mask, work);
    const std::int64_t steps =
        std::max(std::llabs(std::int64_t{dots[i + 1].x} - dots[i].x), std::llabs(std::int64_t{dots[i + 1].y} - dots[i].y));
    counter += steps + 1 - first;
  }
}

// ---- Wide lines ------------------------------------------------------------------------------

PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
PointF operator*(PointF a, double k) { return {a.x * k, a.y * k}; }
double dot(PointF a, PointF b) { return a.x * b.x + a.y * b.y; }
double cross(PointF a, PointF b) { return a.x * b.y - a.y * b.x; }
double length(PointF a) { return std::hypot(a.x, a.y); }
PointF normal(PointF d) { return {-d.y, d.x}; }

class WideStroker {
 public:
  WideStroker(const Pen& pen, DotMask& mask, Work& work)
      : pen_(pen), half_(pen.width / 2.0), mask_(mask), work_(work) {}

  void stroke(std::vector<PointF> path, bool closed) {
    if (pen_.dash == 0) return;
    std::erase_if(path, [](const PointF& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
    // Distinct points only: a segment of no length has no direction.
    std::vector<PointF> pts;
    for (const PointF& p : path) {
      if (pts.empty() || length(p - pts.back()) > 1e-9) pts.push_back(p);
    }
    if (closed && pts.size() > 1 && length(pts.back() - pts.front()) <= 1e-9) pts.pop_back();
    if (pts.empty()) return;
    if (pts.size() == 1) {
      if (!closed) end_cap(pts[0], {1, 0}, false, true);
      return;
    }
    if (closed) pts.push_back(pts.front());
    const std::size_t segments = pts.size() - 1;
    double along = 0;
    for (std::size_t i = 0; i < segments && !work_.spent(); ++i) {
      const PointF d = pts[i + 1] - pts[i];
      const double len = length(d);
      segment(pts[i], pts[i + 1], along);
      const bool last = i + 1 == segments;
      if (!last || closed) {
        const PointF next = last ? pts[1] - pts[0] : pts[i + 2] - pts[i + 1];
        if (on(along + len)) join(pts[i + 1], d * (1 / len), next * (1 / length(next)));
      }
      along += len;
    }
    if (!closed) {
      if (on(0)) end_cap(pts[0], (pts[1] - pts[0]) * (1 / length(pts[1] - pts[0])), true, false);
      const PointF last_d = pts[segments] - pts[segments - 1];
      if (on(along)) end_cap(pts[segments], last_d * (1 / length(last_d)), false, false);
    }
  }

 private:
  bool on(double along) const { return dash_on(pen_.dash, static_cast<std::int64_t>(std::floor(along))); }

  // The band of the line from a to b; with dashes, only the dots whose place along the line
  // falls on a set bit of the mask.
  void segment(PointF a, PointF b, double along) {
    const PointF d = b - a;
    const double len = length(d);
    const PointF u = d * (1 / len);
    const PointF n = normal(u) * half_;
    const std::vector<PointF> quad{a + n, b + n, b - n, a - n};
    if (pen_.dash == kSolid) {
      fill_one(quad);
      return;
    }
    scan_contours(std::span<const std::vector<PointF>>(&quad, 1), FillRule::NonZero, mask_.box(), work_,
                  [&](int y, int x0, int x1) {
                    work_.done += static_cast<std::uint64_t>(x1 - x0) + 1;
                    for (int x = x0; x <= x1; ++x) {
                      const double t = std::clamp(dot(PointF{x + 0.5, y + 0.5} - a, u), 0.0, len);
                      if (on(along + t)) mask_.set(x, y);
                    }
                  });
  }

  void disc(PointF c) {
    const int sides = round_sides();
    std::vector<PointF> poly;
    poly.reserve(static_cast<std::size_t>(sides));
    // Corners on the circle: the sides fall inside it by at most the tolerance.
    for (int k = 0; k < sides; ++k) {
      const double a = 2 * std::numbers::pi * k / sides;
      poly.push_back({c.x + half_ * std::cos(a), c.y + half_ * std::sin(a)});
    }
    fill_one(poly);
  }

  int round_sides() const {
    const double c = 1 - kRoundTolerance / std::max(half_, kRoundTolerance);
    const double step = std::acos(std::clamp(c, -1.0, 1.0));
    if (step <= 0) return kMaxRoundSides;
    return std::clamp(static_cast<int>(std::ceil(std::numbers::pi / step)), 8, kMaxRoundSides);
  }

  // The end of an open line at p, d the line's direction there (pointing into the line at
  // its start, out of it at its end).
  void end_cap(PointF p, PointF d, bool start, bool lone) {
    switch (pen_.cap) {
      case LineCap::Round:
        disc(p);
        break;
      case LineCap::Square: {
        const PointF u = start ? d * -1.0 : d;
        const PointF n = normal(u) * half_;
        const PointF out = u * half_;
        if (lone) {
          fill_one({p - out + n, p + out + n, p + out - n, p - out - n});
        } else {
          fill_one({p + n, p + out + n, p + out - n, p - n});
        }
        break;
      }
      case LineCap::Butt:
        break;
    }
  }

  void join(PointF p, PointF d1, PointF d2) {
    const double turn = cross(d1, d2);
    const double straight = dot(d1, d2);
    if (std::abs(turn) < 1e-12 && straight > 0) return;
    if (pen_.join == LineJoin::Round) {
      disc(p);
      return;
    }
    // The outer side of the corner is away from the turn.
    const double side = turn > 0 ? -1.0 : 1.0;
    const PointF n1 = normal(d1) * side;
    const PointF n2 = normal(d2) * side;
    const PointF e1 = p + n1 * half_;
    const PointF e2 = p + n2 * half_;
    if (pen_.join == LineJoin::Miter && 1 + dot(n1, n2) > 1e-12) {
      // The miter's length over half the width is 1 / cos(half the turn).
      const double ratio = std::sqrt(2 / (1 + dot(n1, n2)));
      if (ratio <= pen_.miter_limit) {
        const PointF tip = p + (n1 + n2) * (half_ / (1 + dot(n1, n2)));
        fill_one({p, e1, tip, e2});
        return;
      }
    }
    fill_one({p, e1, e2});
  }

  void fill_one(const std::vector<PointF>& contour) { qumoc::fill_one(contour, mask_, work_); }

  const Pen& pen_;
  double half_;
  DotMask& mask_;
  Work& work_;
};

}  // namespace

void fill_contours(std::span<const std::vector<PointF>> contours, FillRule rule, DotMask& mask, Work* work) {
  Work unlimited;
  fill_edges_included(contours, rule, mask, work ? *work : unlimited);
}

void stroke_path(std::span<const PointF> points, bool closed, const Pen& pen, DotMask& mask, Work* work) {
  if (mask.box().empty() || points.empty()) return;
  Work unlimited;
  Work& spend = work ? *work : unlimited;
  if (pen.width <= 1) {
    stroke_thin(points, closed, pen.dash, mask, spend);
    return;
  }
  std::vector<PointF> centred;
  centred.reserve(points.size());
  for (const PointF& p : points) centred.push_back({p.x + 0.5, p.y + 0.5});
  WideStroker(pen, mask, spend).stroke(std::move(centred), closed);
}

std::vector<PointF> flatten_path(std::span<const DotPoint> points, std::span<const std::uint8_t> segment_types) {
  std::vector<PointF> out;
  if (points.empty()) return out;
  const auto as_f = [](DotPoint p) { return PointF{static_cast<double>(p.x), static_cast<double>(p.y)}; };
  out.push_back(as_f(points[0]));
  const auto curves = static_cast<std::size_t>(std::count(segment_types.begin(), segment_types.end(), 1));
  const int most_pieces =
      curves == 0 ? kMaxCurvePieces
                  : static_cast<int>(std::clamp<std::size_t>(kMaxPathPieces / curves, 4, kMaxCurvePieces));
  std::size_t at = 1;
  for (std::uint8_t type : segment_types) {
    if (type == 0) {
      if (at >= points.size()) break;
      out.push_back(as_f(points[at++]));
      continue;
    }
    if (at + 3 > points.size()) break;
    const PointF p0 = out.back();
    const PointF p1 = as_f(points[at]);
    const PointF p2 = as_f(points[at + 1]);
    const PointF p3 = as_f(points[at + 2]);
    at += 3;
    const double polygon = length(p1 - p0) + length(p2 - p1) + length(p3 - p2);
    const int pieces =
        static_cast<int>(std::clamp(std::ceil(polygon / kCurvePiece), 1.0, static_cast<double>(most_pieces)));
    for (int k = 1; k <= pieces; ++k) {
      const double t = static_cast<double>(k) / pieces;
      const double s = 1 - t;
      const double a = s * s * s;
      const double b = 3 * s * s * t;
      const double c = 3 * s * t * t;
      const double d = t * t * t;
      out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
  }
  return out;
}

int stroke_reach(const Pen& pen) {
  const double half = pen.width / 2.0;
  double reach = half + 2;
  // A square cap's outer corners lie half the width along the line and half across it.
  if (pen.cap == LineCap::Square) reach = half * std::numbers::sqrt2 + 2;
  if (pen.join == LineJoin::Miter) reach = std::max(reach, half * std::min(pen.miter_limit, 65536.0) + 2);
  return static_cast<int>(std::min(reach, 1e6));
}

namespace {

template <typename P>
DotBox bounds_of_points(std::span<const P> points, int margin) {
  if (points.empty()) return {};
  double left = std::numeric_limits<double>::infinity();
  double top = left;
  double right = -left;
  double bottom = -left;
  for (const P& p : points) {
    left = std::min(left, static_cast<double>(p.x));
    right = std::max(right, static_cast<double>(p.x));
    top = std::min(top, static_cast<double>(p.y));
    bottom = std::max(bottom, static_cast<double>(p.y));
  }
  const auto held = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  return {held(std::floor(left) - margin), held(std::floor(top) - margin), held(std::ceil(right) + margin),
          held(std::ceil(bottom) + margin)};
}

}  // namespace

DotBox bounds_of(std::span<const DotPoint> points, int margin) { return bounds_of_points(points, margin); }
DotBox bounds_of(std::span<const PointF> points, int margin) { return bounds_of_points(points, margin); }

}  // namespace qumoc
