// The layout step that text and bitmap watermarks share: the box placed by its anchor in the
// target, turned about the anchor by the angle, the corners of the text box and of the frame box
// around it, the drawing position and the drawn box; the print-mode placement corrections
// reported with a recorded box; and the geometry of dragging a handle of the drawn box.
//
// Everything here is integer results of real arithmetic truncated at fixed points, and the
// points of truncation are part of the contract: a corner computed from another corner uses that
// corner's truncated coordinates.
#pragma once

#include <winplat/types.h>

#include <array>

namespace wmdraw {

enum class Mode { Print = 0, Preview = 1 };

struct Point {
  LONG x = 0;
  LONG y = 0;
  bool operator==(const Point&) const = default;
};

// Corners in the order TL, TR, BR, BL.
struct Corners {
  Point top_left, top_right, bottom_right, bottom_left;
  bool operator==(const Corners&) const = default;
};

struct LayoutInput {
  Mode mode = Mode::Preview;
  LONG target_left = 0, target_top = 0, target_width = 0, target_height = 0;
  int resolution = 0;
  int anchor = 0;  // 0..6; anything else is placed as the centre
  int angle = 0;   // degrees
  int size = 0;    // wiSize
  int frame = 0;   // wiFrame
  bool bitmap = false;
  LONG offset_x = 0, offset_y = 0;
  LONG width = 0, height = 0;  // W x H, the extent or the scaled picture
};

struct Layout {
  LONG margin = 0;  // m
  Point position;   // (X, Y): where the text starts or the picture is stretched to
  Corners text;     // TL, TR, BR, BL
  Corners frame;    // FTL, FTR, FBR, FBL
  Point box_origin;  // the drawn box's top-left
  LONG box_width = 0, box_height = 0;  // CX, CY
  Point circle_origin;  // the circle box's top-left (frame kind 2)
  LONG circle_side = 0;
  // The print-mode fill rectangle (0, 0, TW + 1, TH + 1).
  LONG fill_right = 0, fill_bottom = 0;
};

// The frame margin: 2 in preview; in print max(3, ((size / 10) * resolution * 3) / 600).
LONG frame_margin(Mode mode, int size, int resolution);

Layout compute_layout(const LayoutInput& in);

// Print mode: the placement correction of the recorded box for its anchor (WMKBOX elements 0
// and 1), from the extent, the layout and the angle.
Point print_origin(const LayoutInput& in, const Layout& layout);

// The anchor point of the drawn box and the corner diagonally opposite it, from the text box.
std::array<Point, 2> anchor_and_opposite(int anchor, const Corners& text);

// The size and angle proposed by dragging the handle of the box; false (nothing proposed) for an
// anchor outside 0..6 and for a degenerate line or drag of length 0.
bool track_handle(const LONG line[4], const LONG handle[2], const LONG mouse[2], int anchor, int size,
                  SHORT& new_size, SHORT& new_angle);

}  // namespace wmdraw
