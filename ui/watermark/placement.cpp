// Placement of a watermark's box: anchor, rotation, text and frame corners, drawing position,
// drawn box, circle box, the print-mode placement corrections, and the handle drag.
#include "watermark/placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wmdraw {

namespace {

// Converts the integer degrees used throughout to radians just before each cos and sin call;
// angles stay integer degrees up to that multiplication.
constexpr double kRadiansPerDegree = 0.017453292519444445;
constexpr double kDegreesPerRadian = 57.295779512896175;
// Frame kind 2 gets a square box sized to the text's diagonal instead of the frame rectangle.
constexpr int kFrameCircle = 2;

// T[v]: toward zero. Values beyond a LONG (only absurd offsets reach them) stop at its ends.
LONG truncate(double v) {
  // NaN would pass through clamp and make the cast undefined, so it becomes 0 first.
  if (std::isnan(v)) return 0;
  constexpr double low = std::numeric_limits<LONG>::min();
  constexpr double high = std::numeric_limits<LONG>::max();
  // Truncation, not rounding: -2.7 gives -2 and 2.7 gives 2, while 3e10 stops at the LONG maximum.
  return static_cast<LONG>(std::clamp(std::trunc(v), low, high));
}

// An unrounded point, so that sums of turned vectors are truncated only once, at the end.
struct Real {
  double x = 0;
  double y = 0;
};

Real real(Point p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

// cos and sin of the angle, exact at the right angles.
Real turn_of(int angle) {
  // Right angles return exact values because cos(90°) computed in floating point is a tiny
  // nonzero; with it, 5 + w * (-1e-16) would truncate to 4 instead of 5.
  switch (angle) {
    case 0:
    case 360:
      return {1.0, 0.0};
    case 90:
      return {0.0, 1.0};
    case 180:
      return {-1.0, 0.0};
    case 270:
      return {0.0, -1.0};
    default:
      return {std::cos(angle * kRadiansPerDegree), std::sin(angle * kRadiansPerDegree)};
  }
}

// The anchor's point of the unplaced box at (0, 0) in preview mode, as an offset in the target.
Point preview_place(int anchor, LONG tw, LONG th, LONG w, LONG h) {
  // Anchors 1 to 3 run left, centre and right along the top, 4 to 6 along the bottom, anything
  // else is centred. Halves are integer: tw 101 and w 50 give 50 - 25 = 25.
  switch (anchor) {
    case 1:
      return {0, 0};
    case 2:
      return {tw / 2 - w / 2, 0};
    case 3:
      return {tw - w, 0};
    case 4:
      return {0, th - h};
    case 5:
      return {tw / 2 - w / 2, th - h};
    case 6:
      return {tw - w, th - h};
    default:
      return {tw / 2 - w / 2, th / 2 - h / 2};
  }
}

struct Bounds {
  LONG min_x, min_y, max_x, max_y;
};

Bounds bounds_of(const Corners& c) {
  const Point points[] = {c.top_left, c.top_right, c.bottom_right, c.bottom_left};
  // Seeded with the first corner, so no sentinel values are needed.
  Bounds b{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points) {
    b.min_x = std::min(b.min_x, p.x), b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x), b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

void shift(Corners& c, LONG dx, LONG dy) {
  // Subtracts (dx, dy) from every corner; given the frame's minimum, that minimum becomes (0, 0).
  for (Point* p : {&c.top_left, &c.top_right, &c.bottom_right, &c.bottom_left}) p->x -= dx, p->y -= dy;
}

// Half the difference truncates toward zero, so the result depends on the order: 1 and 4 give 2,
// but 4 and 1 give 3.
Point midpoint(Point a, Point b) { return {a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2}; }

// The text and frame corners about the anchor's pivot (the table of corner rules by anchor).
void compute_corners(const LayoutInput& in, Point placed, LONG m, Layout& out) {
  const Real t = turn_of(in.angle);
  // With y growing downward, u = (cos, -sin), so a positive angle turns the text line
  // counter-clockwise on the page; v is u turned a right angle, pointing down the text.
  const Real u{t.x, -t.y};  // along the text line
  const Real v{t.y, t.x};   // down the text
  const double root2 = std::sqrt(2.0);
  const double s45 = std::sin((in.angle + 45) * kRadiansPerDegree);
  const double c45 = std::cos((in.angle + 45) * kRadiansPerDegree);
  // sqrt(2) sin(a + 45) equals sin a + cos a, so these are the diagonal margin offsets; at angle 0
  // with m = 2, d1 is (2, 2) and d2 is (2, -2).
  const Real d1{m * root2 * s45, m * root2 * c45};   // m (u + v), toward the lower right
  const Real d2{m * root2 * c45, -m * root2 * s45};  // m (u - v), toward the upper right
  const Real none{};
  const Real minus_d1{-d1.x, -d1.y};
  const Real minus_d2{-d2.x, -d2.y};

  const LONG w = in.width, h = in.height;
  const LONG hw = w / 2, hh = h / 2;
  // The frame's extent, with a margin on each side of the text box.
  const LONG w2 = w + 2 * m, h2 = h + 2 * m;
  const double X = placed.x, Y = placed.y;

  // base + a u + b v + extra, as one real expression truncated once.
  const auto along = [&](Real base, double a, double b, Real extra) {
    return Point{truncate(base.x + a * u.x + b * v.x + extra.x), truncate(base.y + a * u.y + b * v.y + extra.y)};
  };
  Corners& T = out.text;
  Corners& F = out.frame;
  // Each case starts from its anchor's own point on the unturned box and turns the other corners
  // about it, so the pivot stays where preview_place or the origin put it.
  switch (in.anchor) {
    case 1: {
      const Real p{X, Y};
      // At angle 0, w 100, h 20, m 2 and placed (10, 10): TR is (110, 10), FTL (8, 8), FTR (10 +
      // 104 - 2, 8) = (112, 8).
      T.top_left = placed;
      T.top_right = along(p, w, 0, none);
      T.bottom_left = along(p, 0, h, none);
      T.bottom_right = along(real(T.top_right), 0, h, none);
      F.top_left = along(p, 0, 0, minus_d1);
      F.top_right = along(p, w2, 0, minus_d1);
      F.bottom_left = along(real(F.top_left), 0, h2, none);
      F.bottom_right = along(real(F.top_right), 0, h2, none);
      break;
    }
    case 2: {
      // The pivot is the top centre; an odd width loses a unit, since w 101 gives hw 50 and the
      // corners span 100.
      const Real p{X + hw, Y};
      T.top_left = along(p, -hw, 0, none);
      T.top_right = along(p, hw, 0, none);
      T.bottom_left = along(p, -hw, h, none);
      T.bottom_right = along(p, hw, h, none);
      F.top_left = along(p, -hw, 0, minus_d1);
      F.bottom_left = along(p, -hw, h2, minus_d1);
      F.top_right = along(p, hw, 0, d2);
      F.bottom_right = along(p, hw, h2, d2);
      break;
    }
    case 3: {
      const Real p{X + w, Y};
      // The pivot corner is placed exactly; TL is then measured back from it along -u.
      T.top_right = {placed.x + w, placed.y};
      T.top_left = along(p, -w, 0, none);
      T.bottom_left = along(real(T.top_left), 0, h, none);
      T.bottom_right = along(p, 0, h, none);
      F.top_right = along(p, 0, 0, d2);
      F.top_left = along(p, -w2, 0, d2);
      F.bottom_left = along(real(F.top_left), 0, h2, none);
      F.bottom_right = along(real(F.top_right), 0, h2, none);
      break;
    }
    case 4: {
      const Real p{X, Y + h};
      // The bottom-left corner is the pivot; the frame extends by -d2, down and to the left at
      // angle 0.
      T.bottom_left = {placed.x, placed.y + h};
      T.top_left = along(p, 0, -h, none);
      T.top_right = along(real(T.top_left), w, 0, none);
      T.bottom_right = along(p, w, 0, none);
      F.bottom_left = along(p, 0, 0, minus_d2);
      F.top_left = along(p, 0, -h2, minus_d2);
      F.top_right = along(real(F.top_left), w2, 0, none);
      F.bottom_right = along(real(F.bottom_left), w2, 0, none);
      break;
    }
    case 5: {
      // The bottom centre is the pivot; the left frame corners take -d2 and the right ones d1.
      const Real p{X + hw, Y + h};
      T.bottom_left = along(p, -hw, 0, none);
      T.top_left = along(p, -hw, -h, none);
      T.bottom_right = along(p, hw, 0, none);
      T.top_right = along(p, hw, -h, none);
      F.bottom_left = along(p, -hw, 0, minus_d2);
      F.top_left = along(p, -hw, -h2, minus_d2);
      F.bottom_right = along(p, hw, 0, d1);
      F.top_right = along(p, hw, -h2, d1);
      break;
    }
    case 6: {
      // The bottom-right corner is the pivot, and the remaining corners come back from it along -u
      // and -v.
      const Real p{X + w, Y + h};
      T.bottom_right = {placed.x + w, placed.y + h};
      T.top_right = along(p, 0, -h, none);
      T.top_left = along(real(T.top_right), -w, 0, none);
      T.bottom_left = along(p, -w, 0, none);
      F.bottom_right = along(p, 0, 0, d1);
      F.top_right = along(p, 0, -h2, d1);
      F.top_left = along(real(F.top_right), -w2, 0, none);
      F.bottom_left = along(real(F.bottom_right), -w2, 0, none);
      break;
    }
    default: {  // 0, and any anchor without a rule of its own
      const Real p{X + hw, Y + hh};
      T.top_left = along(p, -hw, -hh, none);
      T.top_right = along(p, hw, -hh, none);
      T.bottom_right = along(p, hw, hh, none);
      T.bottom_left = along(p, -hw, hh, none);
      // About the centre the margin is symmetric, so plain half-extents plus m replace the
      // diagonal offsets.
      const LONG fw = hw + m, fh = hh + m;
      F.top_left = along(p, -fw, -fh, none);
      F.top_right = along(p, fw, -fh, none);
      F.bottom_right = along(p, fw, fh, none);
      F.bottom_left = along(p, -fw, fh, none);
      break;
    }
  }
}

// The square of side D, the text box's diagonal, centred on the rotated text box.
void compute_circle(const LayoutInput& in, Layout& out) {
  const double w = in.width, h = in.height;
  // The side is the truncated diagonal: w 30 and h 40 give 50.
  const LONG d = truncate(std::sqrt(w * w + h * h));
  // An empty extent has no diagonal to take an angle from; its circle is a point.
  const double alpha = d == 0 ? 0.0 : std::asin(std::clamp(h / d, -1.0, 1.0));
  // alpha is the diagonal's own angle, so beta points from the position along the turned diagonal
  // toward the box's centre.
  const double beta = in.angle * kRadiansPerDegree - alpha;
  const LONG half = d / 2;
  out.circle_side = d;
  // With w 30, h 40 at angle 0: beta = -asin(0.8), so x = X + 15 - 25 and y = Y + 20 - 25, a
  // square centred on (X + 15, Y + 20), the text box's centre.
  out.circle_origin = {out.position.x + truncate(half * std::cos(beta)) - half,
                       out.position.y - truncate(half * std::sin(beta)) - d / 2};
}

}  // namespace

LONG frame_margin(Mode mode, int size, int resolution) {
  if (mode == Mode::Preview) return 2;
  // size / 10 truncates first, so size 19 counts as 1; size 100 at resolution 600 gives 30, and
  // size 5 gives 0, raised to 3.
  const long long m = (static_cast<long long>(size / 10) * resolution * 3) / 600;
  return static_cast<LONG>(std::clamp<long long>(m, 3, std::numeric_limits<LONG>::max()));
}

Layout compute_layout(const LayoutInput& in) {
  // The margin must come before the corners, which take it, and the corners before the position
  // and box, which are read from them.
  Layout out;
  out.margin = frame_margin(in.mode, in.size, in.resolution);
  const LONG m = out.margin;

  Point placed{0, 0};
  if (in.mode == Mode::Preview) {
    placed = preview_place(in.anchor, in.target_width, in.target_height, in.width, in.height);
    // The offsets and the target's corner are added after the anchor's placement, so they move the
    // box whatever the anchor.
    placed.x += in.offset_x + in.target_left;
    placed.y += in.offset_y + in.target_top;
  } else {
    // In print the box is laid out about (0, 0), and only the fill rectangle refers to the target.
    out.fill_right = in.target_width + 1;
    out.fill_bottom = in.target_height + 1;
  }
  compute_corners(in, placed, m, out);

  if (in.bitmap) {
    // The picture is not turned, so it starts at the unturned placed point.
    out.position = placed;
  } else if (in.mode == Mode::Preview) {
    out.position = out.text.top_left;
  } else if (in.frame != kFrameCircle) {
    // The frame box touches the device's top and left edges: the recorded box starts at 0, 0.
    const Bounds f = bounds_of(out.frame);
    // Text and frame move by the same amount, keeping the margin between them.
    shift(out.text, f.min_x, f.min_y);
    shift(out.frame, f.min_x, f.min_y);
    out.position = out.text.top_left;
  } else {
    const Bounds t = bounds_of(out.text);
    const double w = in.width, h = in.height;
    // Centres the text's bounds inside a square of side 2 * half: at angle 0 with w 30 and h 40,
    // half is 25 and the position is (10, 5), which puts the circle box's origin at (0, 0).
    const LONG half = truncate(std::sqrt(w * w + h * h)) / 2;
    out.position = {out.text.top_left.x - t.min_x + (half - (t.max_x - t.min_x) / 2),
                    out.text.top_left.y - t.min_y + (half - (t.max_y - t.min_y) / 2)};
  }

  if (in.bitmap) {
    out.box_width = in.width;
    out.box_height = in.height;
    // Preview reports the unturned placed point; print reports the origin.
    out.box_origin = in.mode == Mode::Preview ? placed : Point{0, 0};
    return out;
  }
  if (in.frame == kFrameCircle) {
    compute_circle(in, out);
    out.box_width = out.box_height = out.circle_side;
    out.box_origin = out.circle_origin;
    return out;
  }
  // The drawn box is the axis-aligned bounds of the turned frame.
  const Bounds f = bounds_of(out.frame);
  out.box_width = f.max_x - f.min_x;
  out.box_height = f.max_y - f.min_y;
  // In preview the box is centred on the position plus half the extent, which at angle 0 is the
  // text box's centre.
  out.box_origin = in.mode == Mode::Preview ? Point{out.position.x + in.width / 2 - out.box_width / 2,
                                                    out.position.y + in.height / 2 - out.box_height / 2}
                                            : Point{f.min_x, f.min_y};
  return out;
}

Point print_origin(const LayoutInput& in, const Layout& layout) {
  const Real t = turn_of(in.angle);
  // Truncated sin and cos are nonzero only at exact right angles: 45 degrees gives 0 for both,
  // dropping every term they multiply.
  const LONG si = truncate(t.y), co = truncate(t.x);
  const LONG m = layout.margin;
  const LONG w = in.width, h = in.height;
  const LONG hw = w / 2, hh = h / 2;
  const LONG w2 = w + 2 * m, h2 = h + 2 * m;
  const LONG cx = layout.box_width, cy = layout.box_height;

  if (in.frame == kFrameCircle) {
    const double root2 = std::sqrt(2.0);
    const double s45 = std::sin((in.angle + 45) * kRadiansPerDegree);
    const double c45 = std::cos((in.angle + 45) * kRadiansPerDegree);
    const LONG c45i = truncate(c45);
    const LONG x = layout.position.x, y = layout.position.y;
    switch (in.anchor) {
      case 1:
        return {truncate(m * root2 * s45) - x, truncate(m * root2 * c45) - y};
      case 2:
        return {si * (hh + m), (co - 1) * hh - (cy - h) / 2 + co * m};
      case 3:
        return {si * h2 + x - m, si * w2 - y + c45i * m};
      case 4:
        return {-si * h2 - x + m, -si * w2 + y - c45i * m};
      case 5:
        return {-si * (hh + m), (1 - co) * hh + (cy - h) / 2 - co * m};
      case 6:
        return {x - truncate(m * root2 * s45), y - truncate(m * root2 * c45)};
      default:
        return {0, 0};
    }
  }

  const int a = in.angle;
  // 0 to 90 is quadrant 1, 91 to 180 is 2 and 181 to 270 is 3; everything else, negative angles
  // and those above 270, falls in 4.
  const int quadrant = a >= 0 && a <= 90 ? 1 : a >= 91 && a <= 180 ? 2 : a >= 181 && a <= 270 ? 3 : 4;
  switch (in.anchor) {
    case 1:
      // The frame's top-left is negated, so the frame's top-left corner moves to (0, 0).
      return {-layout.frame.top_left.x, -layout.frame.top_left.y};
    case 2: {
      const LONG y_terms[] = {-hw * si, co * h - hw * si, co * h + hw * si, hw * si};
      return {si * (hh + m), y_terms[quadrant - 1] + (co - 1) * m};
    }
    case 3: {
      const Point by_quadrant[] = {{si * h2, 0}, {cx, co * h2}, {si * h2 + cx, -cy}, {0, co * h2 - cy}};
      return by_quadrant[quadrant - 1];
    }
    case 4: {
      const Point by_quadrant[] = {{-si * h2, 0}, {-cx, -co * h2}, {co * w2, cy}, {0, -si * w2}};
      return by_quadrant[quadrant - 1];
    }
    case 5: {
      const LONG y_terms[] = {hw * si, hw * si - co * h, -hw * si - co * h, -hw * si};
      return {-si * (hh + m), y_terms[quadrant - 1] + (1 - co) * m};
    }
    case 6: {
      const Point by_quadrant[] = {{0, si * w2}, {-co * w2, cy}, {cx, -co * h2}, {-si * h2, 0}};
      return by_quadrant[quadrant - 1];
    }
    default:
      return {0, 0};
  }
}

// Midpoints go through the truncating midpoint above, so they follow its order dependence.
std::array<Point, 2> anchor_and_opposite(int anchor, const Corners& t) {
  switch (anchor) {
    case 1:
      return {t.top_left, t.bottom_right};
    case 2:
      return {midpoint(t.top_left, t.top_right), t.bottom_right};
    case 3:
      return {t.top_right, t.bottom_left};
    case 4:
      return {t.bottom_left, t.top_right};
    case 5:
      return {midpoint(t.bottom_left, t.bottom_right), t.bottom_right};
    case 6:
      return {t.bottom_right, t.top_left};
    default:
      return {midpoint(t.top_left, t.bottom_right), t.bottom_right};
  }
}

bool track_handle(const LONG line[4], const LONG handle[2], const LONG mouse[2], int anchor, int size,
                  SHORT& new_size, SHORT& new_angle) {
  // Anchors outside 0 to 6 propose nothing, and both outputs keep their values.
  if (anchor < 0 || anchor > 6) return false;
  const double x0 = line[0], y0 = line[1], x1 = line[2], y1 = line[3];
  const double len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
  double ex = 0, ey = 0;
  // Anchors 3, 4 and 6 measure the drag between the handle and the mouse, with the axes flipped
  // per anchor; the others measure from the line's start to the mouse.
  switch (anchor) {
    case 3:
      ex = static_cast<double>(handle[0]) - mouse[0], ey = static_cast<double>(mouse[1]) - handle[1];
      break;
    case 4:
      ex = static_cast<double>(mouse[0]) - handle[0], ey = static_cast<double>(handle[1]) - mouse[1];
      break;
    case 6:
      ex = static_cast<double>(handle[0]) - mouse[0], ey = static_cast<double>(handle[1]) - mouse[1];
      break;
    default:
      ex = mouse[0] - x0, ey = mouse[1] - y0;
      break;
  }
  const double dist = std::sqrt(ex * ex + ey * ey);
  // A line or a drag of no length gives no direction: nothing is proposed.
  if (len == 0 || dist == 0) return false;
  // asin yields only -90 to 90 degrees, so the signs of ex and ey below select which formula lifts
  // the result into the full circle; the clamp absorbs rounding just past ±1.
  const double base = std::asin(std::clamp((y1 - y0) / len, -1.0, 1.0));
  const double beta = std::asin(std::clamp(ey / dist, -1.0, 1.0));
  const double D = kDegreesPerRadian;
  const auto to_short = [](double v) {
    // Saturates instead of wrapping when the value leaves the SHORT range.
    return static_cast<SHORT>(std::clamp<LONG>(truncate(v), std::numeric_limits<SHORT>::min(),
                                               std::numeric_limits<SHORT>::max()));
  };
  LONG angle = 0;
  if (anchor == 3) {
    angle = ex < 0 ? 180 - truncate((beta + base) * D)
            : ey < 0 ? 360 - truncate((base - beta) * D)
                     : truncate((beta - base) * D);
  } else if (anchor == 4) {
    angle = ex < 0 ? 180 - truncate((beta + base) * D)
            : ey < 0 ? 360 - truncate(-(beta - base) * D)
                     : truncate((beta - base) * D);
  } else {
    angle = ex < 0 ? 180 - truncate(-(beta + base) * D)
            : ey < 0 ? truncate((base - beta) * D)
                     : 360 - truncate((beta - base) * D);
  }
  // Size scales by drag distance over line length: size 100, length 200 and distance 300 give 150.
  new_size = to_short(size / len * dist);
  new_angle = to_short(angle);
  return true;
}

}  // namespace wmdraw
