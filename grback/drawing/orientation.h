// Orientation transforms: coordinates of the page as the application drew it turned into
// the printer's orientation, in which bands and every command's coordinates are given.
//
//   index 0   (x, y)                  index 2   (W - 1 - x, H - 1 - y)
//   index 1   (y, W - 1 - x)          index 3   (H - 1 - y, x)
//
// Rectangles are inclusive on all four sides and come out ordered (left <= right, top <=
// bottom when they went in so). The 16-bit forms keep the low 16 bits of each result, as
// the page store does for every stored coordinate; the callers keep their coordinates on
// the page.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <cstddef>
#include <span>

namespace pdl {

// The page's turn: index 0 none, 1 = 90 degrees, 2 = 180, 3 = 270 (any other value is
// taken as 0), with the page width and height in the graphics driver's orientation.
struct Orientation {
  int index;
  LONG width;
  LONG height;
};

struct Point16 {
  SHORT x;
  SHORT y;
};

struct Rect16 {
  SHORT left;
  SHORT top;
  SHORT right;
  SHORT bottom;
};

struct Rect32 {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct Corners {
  DLPOINT top_left;
  DLPOINT bottom_right;
};

// The orientation that turns the printer's coordinates back into the driver's (index 1
// and 3 swap, with width and height exchanged).
Orientation invert_orientation(const Orientation& orientation);

Point16 turn_point(const Orientation& orientation, LONG x, LONG y);

// Turns every point of in into out; false, with nothing written, when out is shorter.
bool turn_points(const Orientation& orientation, std::span<const DLPOINT> in, std::span<Point16> out);

// The low 16 bits of each side are used.
Rect16 turn_rect_to_16(const Orientation& orientation, const Rect32& rect);
Rect16 turn_rect(const Orientation& orientation, const Rect16& rect);
Rect32 turn_rect(const Orientation& orientation, const Rect32& rect);

// A rectangle given by its top-left and bottom-right corners, by the rectangle rule.
Corners turn_corners(const Orientation& orientation, const DLPOINT& top_left, const DLPOINT& bottom_right);

// Widening adjustment after a turn: each point moves one dot along the mirrored axes,
// down for index 1, right and down for index 2, right for index 3.
void widen_turned_points(const Orientation& orientation, std::span<Point16> points);

}  // namespace pdl
