// Orientation transforms for points and rectangles, and the widening adjustment.
//
// Everything is computed in 64 bits and cut to the result's width at the end, so that a
// coordinate far off the page gives a wrapped value rather than an overflow.
#include "grback/drawing/orientation.h"

#include <cstdint>

namespace pdl {

namespace {

using Wide = std::int64_t;

// Holds a rectangle in 64 bits so that sums such as w - 1 - right are computed without overflow
// before the result is cut to its width.
struct WideRect {
  Wide left;
  Wide top;
  Wide right;
  Wide bottom;
};

// Any index outside 1..3 becomes 0, so an unknown orientation passes coordinates through unturned.
int normalize_index(int index) { return index >= 1 && index <= 3 ? index : 0; }

// Keeps the low 16 bits as a signed value: 70000 has low bits 4464, and 40000 wraps to -25536.
SHORT cut_to_16(Wide value) { return static_cast<SHORT>(static_cast<std::uint16_t>(value & 0xFFFF)); }

LONG cut_to_32(Wide value) { return static_cast<LONG>(static_cast<std::uint32_t>(value & 0xFFFFFFFF)); }

// Index 1 with width 100 turns (10, 20) into (20, 89). Only index 2 and 3 read the height.
void turn_wide_point(const Orientation& o, Wide x, Wide y, Wide& out_x, Wide& out_y) {
  Wide w = o.width;
  Wide h = o.height;
  switch (normalize_index(o.index)) {
    case 1:
      out_x = y;
      out_y = w - 1 - x;
      break;
    case 2:
      out_x = w - 1 - x;
      out_y = h - 1 - y;
      break;
    case 3:
      out_x = h - 1 - y;
      out_y = x;
      break;
    default:
      out_x = x;
      out_y = y;
      break;
  }
}

// Each side is taken from the opposite side where an axis is mirrored, so an ordered rectangle
// stays ordered: index 1 with width 100 turns (10, 20, 30, 40) into (20, 69, 40, 89).
WideRect turn_wide_rect(const Orientation& o, const WideRect& r) {
  Wide w = o.width;
  Wide h = o.height;
  switch (normalize_index(o.index)) {
    case 1:
      return {r.top, w - 1 - r.right, r.bottom, w - 1 - r.left};
    case 2:
      return {w - 1 - r.right, h - 1 - r.bottom, w - 1 - r.left, h - 1 - r.top};
    case 3:
      return {h - 1 - r.bottom, r.left, h - 1 - r.top, r.right};
    default:
      return r;
  }
}

Rect16 cut_rect_to_16(const WideRect& r) {
  return {cut_to_16(r.left), cut_to_16(r.top), cut_to_16(r.right), cut_to_16(r.bottom)};
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

Orientation invert_orientation(const Orientation& orientation) {
  // Index 1 maps (x, y) to (y, W - 1 - x). Index 3 on a page of height W maps that back to (W - 1
  // - (W - 1 - x), y) = (x, y), which is why the two swap along with the dimensions.
  switch (normalize_index(orientation.index)) {
    case 1:
      return {3, orientation.height, orientation.width};
    case 3:
      return {1, orientation.height, orientation.width};
    case 2:
      return {2, orientation.width, orientation.height};
    default:
      return {0, orientation.width, orientation.height};
  }
}

Point16 turn_point(const Orientation& orientation, LONG x, LONG y) {
  Wide out_x;
  Wide out_y;
  turn_wide_point(orientation, x, y, out_x, out_y);
  return {cut_to_16(out_x), cut_to_16(out_y)};
}

bool turn_points(const Orientation& orientation, std::span<const DLPOINT> in, std::span<Point16> out) {
  // The size is checked before the loop, so a short out is never partly written.
  if (out.size() < in.size()) {
    return false;
  }
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i] = turn_point(orientation, in[i].x, in[i].y);
  }
  return true;
}

Rect16 turn_rect_to_16(const Orientation& orientation, const Rect32& rect) {
  // Cutting to 16 bits before or after the turn gives the same low 16 bits.
  return turn_rect(orientation, Rect16{cut_to_16(rect.left), cut_to_16(rect.top), cut_to_16(rect.right),
                                       cut_to_16(rect.bottom)});
}

Rect16 turn_rect(const Orientation& orientation, const Rect16& rect) {
  return cut_rect_to_16(turn_wide_rect(orientation, {rect.left, rect.top, rect.right, rect.bottom}));
}

// The 64-bit turn lets a side near the LONG limits wrap on the final cut instead of overflowing in
// the subtraction.
Rect32 turn_rect(const Orientation& orientation, const Rect32& rect) {
  WideRect r = turn_wide_rect(orientation, {rect.left, rect.top, rect.right, rect.bottom});
  return {cut_to_32(r.left), cut_to_32(r.top), cut_to_32(r.right), cut_to_32(r.bottom)};
}

// The two corners are turned as one rectangle, not as two points, so the results are again
// top-left and bottom-right.
Corners turn_corners(const Orientation& orientation, const DLPOINT& top_left, const DLPOINT& bottom_right) {
  Rect32 r = turn_rect(orientation, Rect32{top_left.x, top_left.y, bottom_right.x, bottom_right.y});
  return {{r.left, r.top}, {r.right, r.bottom}};
}

void widen_turned_points(const Orientation& orientation, std::span<Point16> points) {
  int index = normalize_index(orientation.index);
  int dx = index == 2 || index == 3 ? 1 : 0;
  int dy = index == 1 || index == 2 ? 1 : 0;
  for (Point16& p : points) {
    // A coordinate of 32767 wraps to -32768 here rather than overflowing.
    p.x = cut_to_16(Wide{p.x} + dx);
    p.y = cut_to_16(Wide{p.y} + dy);
  }
}

}  // namespace pdl
