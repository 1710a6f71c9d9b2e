// The dots a shape covers, as the printer's rasteriser finds them: filled figures by their
// fill rule, lines by the pen's width, dashes, caps and joins, curves cut into straight
// pieces.
//
// The rules the command set leaves to the printer, as this renderer takes them:
// - Fills (polygons, curved paths, clips): a figure's points are the centres of the dots they
//   name, and a dot is covered when its centre lies inside the figure by its fill rule or on
//   any of its edges, edges included. A figure from (0, 0) to (4, 0) to (4, 3) to (0, 3) so
//   covers dots 0..4 x 0..3, as the rectangle of those corners does, and the dots on an edge
//   of a one-dot-wide or self-crossing figure are covered by both fill rules. The rule has no
//   side of its own, so a figure turned a quarter with the page covers the turned dots. A
//   curve is filled as the straight pieces it is cut into.
// - Lines: a line runs through the centres of the dots its points name. A pen of width 0 or
//   1 sets the dots a Bresenham walk visits, both ends included; a wider pen covers the dots
//   whose centres lie within half its width of the line, ends and corners shaped by its cap
//   and join (a round end is a polygon of at most one dot's deviation from the circle).
// - Dashes: bit 31 of the mask first, one bit per dot along the line, the count running on
//   over the corners of a figure. A wide line is cut square across where a dash ends (its
//   dashes have no caps of their own); its caps and joins are drawn where the dash is on.
// - Miter joins longer than the limit (the pen's value / 256, times half the width) are
//   bevelled.
// - Curves are cut into straight pieces no longer than two dots along their control polygon
//   (at most 1,024 per curve, and fewer in a path of more than 1,024 curves).
#pragma once

#include "qumoc/raster.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qumoc {

struct PointF {
  double x = 0;
  double y = 0;
};

struct DotPoint {
  int x = 0;
  int y = 0;
  bool operator==(const DotPoint&) const = default;
};

enum class FillRule : std::uint8_t {
  EvenOdd,  // the first fill rule: inside when an odd number of edges lie on either side
  NonZero,  // the second: inside when the edges wind around the dot
};

// Line cap and join codes as the stream gives them.
enum class LineCap : std::uint8_t { Round = 0, Butt = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Round = 0, Bevel = 1, Miter = 2 };

struct Pen {
  int width = 1;
  std::uint32_t dash = 0xFFFFFFFF;  // bit 31 first, a set bit draws
  LineCap cap = LineCap::Round;
  LineJoin join = LineJoin::Round;
  double miter_limit = 10.0;  // times half the width
};

// The work a shape takes, in rows walked, edges crossed and 64 dots set (or steps of a thin
// line): a shape stops once it has spent its budget, so that no figure of any size costs
// more than the caller allows.
struct Work {
  std::uint64_t done = 0;
  std::uint64_t budget = UINT64_MAX;
  bool spent() const { return done > budget; }
};

// Sets in mask the dots inside the contours (each one closed, its points dot centres) by the
// fill rule, and the dots on their edges. Points are taken to 1/256 dot, so that whole-dot
// points are exact.
void fill_contours(std::span<const std::vector<PointF>> contours, FillRule rule, DotMask& mask,
                   Work* work = nullptr);

// Sets in mask the dots of a line through the points, closed back to the first point when
// closed is set. A point (x, y) here is the centre of dot (x, y); a thin pen takes the
// nearest dot of each point.
void stroke_path(std::span<const PointF> points, bool closed, const Pen& pen, DotMask& mask, Work* work = nullptr);

// The points of a curved path, its segments straight (type 0, one point) or cubic (type 1,
// two control points and the end point), after the first point: the curves are cut into
// straight pieces. Control points that the segment types do not use are ignored.
std::vector<PointF> flatten_path(std::span<const DotPoint> points, std::span<const std::uint8_t> segment_types);

// How far a line of this pen reaches out from its points, in dots, so that its mask can be
// sized; a miter join may reach far, and is bounded by what the page shows anyway.
int stroke_reach(const Pen& pen);

// The smallest box holding the points, grown by margin on every side.
DotBox bounds_of(std::span<const DotPoint> points, int margin);
DotBox bounds_of(std::span<const PointF> points, int margin);

}  // namespace qumoc
