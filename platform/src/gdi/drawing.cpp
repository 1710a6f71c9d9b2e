// Figure calls and paths. Every call becomes a device-space figure here: its path after the world
// transform and the page mapping, with the DC's drawing state. Inside a path bracket the figure
// joins the DC's path; otherwise it goes to the DC's output stage as a stroke, a fill or both.
// Curves (arcs, ellipses, rounded corners) are cubic Beziers, at most a quarter turn each.
#include "gdi/call_journal.h"
#include "gdi/figure.h"
#include "gdi/geometry.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace winplat::gdi {

namespace {

// A figure being built in logical units; points go through the transform as they come (an
// affine map keeps Beziers Beziers).
class Builder {
 public:
  explicit Builder(const XFORM& to_device) : xf_(to_device) {}
  // Starts a new subpath; its first point has a false bezier flag so that points and bezier stay
  // the same length.
  void move_to(double x, double y) {
    path_.push_back({{device(x, y)}, {false}, false});
    last_ = {x, y};
  }
  void line_to(double x, double y) {
    // A line with no figure yet starts one at the point instead.
    if (path_.empty()) return move_to(x, y);
    path_.back().points.push_back(device(x, y));
    path_.back().bezier.push_back(false);
    last_ = {x, y};
  }
  void bezier_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    // Curves with no figure yet start at last_, which is (0, 0) before any point.
    if (path_.empty()) move_to(last_.first, last_.second);
    for (const auto& [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}, std::pair{x3, y3}}) {
      path_.back().points.push_back(device(x, y));
      path_.back().bezier.push_back(true);
    }
    last_ = {x3, y3};
  }
  void close() {
    if (!path_.empty()) path_.back().closed = true;
  }
  bool empty() const { return path_.empty(); }
  // Hands over the subpaths; each caller takes them once, just before emitting.
  DevicePath take() { return std::move(path_); }

 private:
  POINTFIX device(double x, double y) const {
    double dx = 0;
    double dy = 0;
    apply(xf_, x, y, dx, dy);
    // A coordinate the transform makes infinite or NaN becomes 0, so to_fix only gets finite
    // values.
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    return {to_fix(dx), to_fix(dy)};
  }
  XFORM xf_;
  DevicePath path_;
  std::pair<double, double> last_{0, 0};
};

// The point of the ellipse at an angle, counterclockwise as seen on the page (y grows down).
struct Ellipse2 {
  double cx, cy, rx, ry;
  double x(double a) const { return cx + rx * std::cos(a); }
  // y is subtracted because y grows down the page, so angle pi/2 is the top point (cx, cy - ry).
  double y(double a) const { return cy - ry * std::sin(a); }
};

// Appends an elliptic arc from angle `start` over `sweep` (radians, counterclockwise positive):
// `connect` draws a line from the current point to its start, else it starts a figure.
void add_arc(Builder& b, const Ellipse2& e, double start, double sweep, bool connect) {
  if (connect) {
    b.line_to(e.x(start), e.y(start));
  } else {
    b.move_to(e.x(start), e.y(start));
  }
  // The 1e-9 keeps an exact quarter turn in one piece. A whole turn takes 4 pieces, pi takes 2 and
  // pi + 0.1 takes 3; a zero sweep still makes one.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
  const double step = sweep / pieces;
  // k = 4/3 tan(step/4) is the control-point distance for a circular arc of that angle, scaled per
  // axis by rx and ry; a quarter turn gives about 0.5523.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double a0 = start + step * i;
    const double a1 = a0 + step;
    // The tangent of (rx cos a, -ry sin a) is (-rx sin a, -ry cos a).
    const double x1 = e.x(a0) - k * e.rx * std::sin(a0);
    const double y1 = e.y(a0) - k * e.ry * std::cos(a0);
    // The second control point backs off from the end point along the tangent at a1.
    const double x2 = e.x(a1) + k * e.rx * std::sin(a1);
    const double y2 = e.y(a1) + k * e.ry * std::cos(a1);
    b.bezier_to(x1, y1, x2, y2, e.x(a1), e.y(a1));
  }
}

// A box with its corners in order; GM_COMPATIBLE leaves out the right and bottom edge.
struct Box {
  double left, top, right, bottom;
};

Box box_of(const DcState& state, int x1, int y1, int x2, int y2) {
  // Sorting the corners gives the same box whatever order the call gives them in.
  Box box{static_cast<double>(std::min(x1, x2)), static_cast<double>(std::min(y1, y2)),
          static_cast<double>(std::max(x1, x2)), static_cast<double>(std::max(y1, y2))};
  if (state.coords.graphics_mode == GM_COMPATIBLE) {
    // Example: (10,10)-(20,20) gives a right and bottom of 19; an empty box keeps zero width
    // rather than turning over.
    box.right = std::max(box.left, box.right - 1);
    box.bottom = std::max(box.top, box.bottom - 1);
  }
  // An inside-frame pen keeps its whole width within the box.
  const Pen& pen = state.pen->pen;
  if (pen.geometric && pen.style == PS_INSIDEFRAME) {
    // The half-width is capped at half the box so the box cannot invert: a 6-wide pen on 10..19
    // gives 13..16.
    const double half = std::min({pen.width / 2.0, (box.right - box.left) / 2, (box.bottom - box.top) / 2});
    box = {box.left + half, box.top + half, box.right - half, box.bottom - half};
  }
  return box;
}

Ellipse2 ellipse_in(const Box& box) {
  return {(box.left + box.right) / 2, (box.top + box.bottom) / 2, (box.right - box.left) / 2, (box.bottom - box.top) / 2};
}

// The angle of the ellipse point on the ray from the centre through (x, y).
double ray_angle(const Ellipse2& e, double x, double y) {
  const double dx = x - e.cx;
  const double dy = y - e.cy;
  // The centre itself has no ray, so it takes angle 0.
  if (dx == 0 && dy == 0) return 0;
  // The ellipse point (rx cos a, -ry sin a) on the ray satisfies tan a = (-dy/ry)/(dx/rx); both
  // terms are multiplied by rx*ry. The radii are floored so a flat ellipse keeps the ray's side.
  return std::atan2(-dy * std::max(e.rx, 1e-9), dx * std::max(e.ry, 1e-9));
}

// The sweep from a to b in the DC's arc direction; equal angles make a whole turn.
double sweep_of(int direction, double a, double b) {
  const double turn = 2 * std::numbers::pi;
  // fmod keeps the sign of b - a, so the result lies strictly between minus and plus a turn.
  double sweep = std::fmod(b - a, turn);
  if (direction == AD_COUNTERCLOCKWISE) {
    // Counterclockwise sweeps end in (0, 2pi]: a = pi and b = pi/2 give -pi/2 and then 3pi/2.
    // Clockwise sweeps mirror this in [-2pi, 0).
    if (sweep <= 1e-12) sweep += turn;
  } else {
    if (sweep >= -1e-12) sweep -= turn;
  }
  return sweep;
}

// Dash and gap lengths of a pen in dots: cosmetic pens take the display's long dashes, geometric
// ones dashes in proportion to their width, user styles are in logical units when geometric.
std::vector<double> dashes_of(const Pen& pen, double width, double scale) {
  if (pen.style == PS_USERSTYLE) {
    std::vector<double> out;
    for (const DWORD d : pen.user_style) out.push_back(pen.geometric ? d * scale : d);
    return out;
  }
  if (pen.style == PS_ALTERNATE) return {1, 1};
  // Solid, null, inside-frame and any other style get no dashes; an empty list means a solid line.
  if (pen.style < PS_DASH || pen.style > PS_DASHDOTDOT) return {};
  static const std::vector<double> cosmetic[] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
  static const std::vector<double> geometric[] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
  // Indexed from PS_DASH, in the order PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT.
  if (!pen.geometric) return cosmetic[pen.style - PS_DASH];
  std::vector<double> out = geometric[pen.style - PS_DASH];
  // Example: a geometric PS_DASH 4 dots wide gives 12 dots on and 4 off.
  for (double& d : out) d *= width;
  return out;
}

DrawState draw_state(const DcState& state) {
  DrawState ds;
  ds.to_device = device_transform(state.coords);
  // The scale is sqrt(|det|), the transform's average growth of lengths: a uniform scale of 2 has
  // det 4, so a 3-unit pen becomes 6 dots.
  const double scale = std::sqrt(std::abs(static_cast<double>(ds.to_device.eM11) * ds.to_device.eM22 -
                                          static_cast<double>(ds.to_device.eM12) * ds.to_device.eM21));
  ds.pen = state.pen->pen;
  // Geometric widths are capped at coordinate_limit; cosmetic pens are always 1 dot.
  ds.pen_width = ds.pen.geometric ? std::min(ds.pen.width * scale, coordinate_limit) : 1.0;
  ds.pen_dashes = dashes_of(ds.pen, ds.pen_width, scale);
  ds.brush = state.brush->brush;
  ds.rop2 = state.rop2;
  ds.bk_mode = state.bk_mode;
  ds.bk_color = state.bk_color;
  ds.text_color = state.text_color;
  ds.fill_mode = state.fill_mode;
  ds.brush_org = state.brush_org;
  ds.miter_limit = state.miter_limit;
  ds.clip = state.clip;
  ds.clip_uniq = state.clip_uniq;
  return ds;
}

std::shared_ptr<OutputStage> stage_of(DcState& state) { return stage_of_dc(state); }

bool pen_draws(const DcState& state) { return state.pen->pen.style != PS_NULL; }
bool brush_fills(const DcState& state) { return state.brush->brush.style != BS_NULL; }

BOOL send(DcState& state, Figure figure) {
  const auto stage = stage_of(state);
  // A DC with no output stage fails with ERROR_INVALID_HANDLE; otherwise the stage's result is
  // returned.
  if (stage == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool done = true;
  switch (figure.kind) {
    case FigureKind::Stroke:
      done = stage->stroke(figure);
      break;
    case FigureKind::Fill:
      done = stage->fill(figure);
      break;
    case FigureKind::StrokeAndFill:
      done = stage->stroke_and_fill(figure);
      break;
  }
  return done ? TRUE : FALSE;
}

// How a call's figure meets the DC: `continues` says its first figure starts at the current
// position (lines drawn "to" a point), which in a path extends the open figure.
BOOL emit(DcState& state, DevicePath path, bool closed_shape, bool continues, std::optional<RECTL> ellipse = {}) {
  // Inside a path bracket nothing is drawn; the figures only join state.path.
  if (state.path_state == PathState::Open) {
    auto next = path.begin();
    // The call continues the path's last figure only if that figure is still open and no move or
    // close came in between.
    if (continues && next != path.end() && !state.path_new_figure && !state.path.empty() && !state.path.back().closed) {
      Subpath& open = state.path.back();
      // The new figure's first point is the current position it started from, so only the points
      // after it are appended. The open figure takes on the new one's closed flag.
      open.points.insert(open.points.end(), next->points.begin() + 1, next->points.end());
      open.bezier.insert(open.bezier.end(), next->bezier.begin() + 1, next->bezier.end());
      open.closed = next->closed;
      ++next;
    }
    for (; next != path.end(); ++next) state.path.push_back(std::move(*next));
    // After a call that does not continue, the next "to" call starts a figure of its own.
    state.path_new_figure = !continues;
    return TRUE;
  }
  Figure figure;
  if (closed_shape) {
    const bool stroke = pen_draws(state);
    const bool fill = brush_fills(state);
    // A closed shape with neither pen nor brush draws nothing, yet succeeds if the DC has a stage.
    if (!stroke && !fill) {
      if (stage_of(state) != nullptr) return TRUE;
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    figure.kind = stroke && fill ? FigureKind::StrokeAndFill : stroke ? FigureKind::Stroke : FigureKind::Fill;
  } else {
    // Open figures are only stroked; the brush is not used.
    figure.kind = FigureKind::Stroke;
  }
  figure.path = std::move(path);
  figure.state = draw_state(state);
  figure.ellipse = ellipse;
  return send(state, std::move(figure));
}

BOOL bad_parameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The DC's state, with the stock pen and brush in any empty slot (a DC made elsewhere may not
// have selected them).
std::shared_ptr<DcState> dc(HDC hdc) {
  auto state = find_dc_state(hdc);
  if (state != nullptr && state->pen == nullptr) select_into(state->pen, find_object(GetStockObject(BLACK_PEN)));
  if (state != nullptr && state->brush == nullptr) select_into(state->brush, find_object(GetStockObject(WHITE_BRUSH)));
  return state;
}

Builder builder(const DcState& state) { return Builder(device_transform(state.coords)); }

// Arc, ArcTo, Chord and Pie.
enum class ArcKind { Arc, ArcTo, Chord, Pie };

// The ellipse is inscribed in the box; the start and end angles are where the rays through (x3,
// y3) and (x4, y4) meet it, and the sweep follows the DC's arc direction.
BOOL arc_figure(HDC hdc, ArcKind kind, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  const Box box = box_of(*state, x1, y1, x2, y2);
  const Ellipse2 e = ellipse_in(box);
  const double start = ray_angle(e, x3, y3);
  const double sweep = sweep_of(state->arc_direction, start, ray_angle(e, x4, y4));
  Builder b = builder(*state);
  // ArcTo joins the current position to the arc's start with a line, as part of the same figure.
  if (kind == ArcKind::ArcTo) b.move_to(state->position.x, state->position.y);
  add_arc(b, e, start, sweep, kind == ArcKind::ArcTo);
  // A pie runs back to the centre, and closing joins the centre to the arc's start; a chord closes
  // straight across.
  if (kind == ArcKind::Pie) b.line_to(e.cx, e.cy);
  if (kind == ArcKind::Chord || kind == ArcKind::Pie) b.close();
  const BOOL result = emit(*state, b.take(), kind == ArcKind::Chord || kind == ArcKind::Pie, kind == ArcKind::ArcTo);
  if (result && kind == ArcKind::ArcTo) {
    // Only ArcTo moves the position, to the arc's end rounded to whole logical units.
    state->position = {static_cast<LONG>(std::lround(e.x(start + sweep))),
                       static_cast<LONG>(std::lround(e.y(start + sweep)))};
  }
  return result;
}

bool valid_points(const POINT* points, std::int64_t count, std::int64_t minimum) {
  // Only null and the minimum count are checked. The count is widened to 64 bits, so a DWORD count
  // cannot wrap to pass.
  return points != nullptr && count >= minimum;
}

// The device path's points back in logical units.
POINT logical_point(const XFORM& inverse, POINTFIX p) {
  double x = 0;
  double y = 0;
  // Device points are fixed-point with 16 steps per dot; they are turned back into dots before the
  // inverse transform.
  apply(inverse, p.x / 16.0, p.y / 16.0, x, y);
  const auto round = [](double v) {
    // Clamping to LONG's range keeps lround's result representable.
    return static_cast<LONG>(std::lround(std::clamp(v, -2147483648.0, 2147483647.0)));
  };
  return {round(x), round(y)};
}

bool path_ready(const DcState& state) {
  // Path queries and drawing need a bracket that EndPath has closed.
  if (state.path_state != PathState::Closed) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return false;
  }
  return true;
}

// Regions made from paths cover at most this many rows either side of the origin.
constexpr RECTL path_region_rows{0, -region_row_limit, 0, region_row_limit};

}  // namespace

}  // namespace winplat::gdi

using namespace winplat::gdi;

// ---- Lines ----------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  journal_call(hdc, "MoveToEx", {x, y});
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // The old position is written out before it is replaced.
  if (lppt != nullptr) *lppt = state->position;
  state->position = {x, y};
  // Inside a path, the next "to" call starts a new figure at this point.
  state->path_new_figure = true;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI LineTo(HDC hdc, int x, int y) {
  journal_call(hdc, "LineTo", {x, y});
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  Builder b = builder(*state);
  // A two-point figure from the current position that continues an open path figure.
  b.move_to(state->position.x, state->position.y);
  b.line_to(x, y);
  const BOOL result = emit(*state, b.take(), false, true);
  // The position moves only if the line was accepted.
  if (result) state->position = {x, y};
  return result;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt) {
  journal_points(hdc, "Polyline", apt, cpt);
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // At least two points. The polyline is a figure of its own and leaves the position alone.
  if (!valid_points(apt, cpt, 2)) return bad_parameter();
  Builder b = builder(*state);
  b.move_to(apt[0].x, apt[0].y);
  for (int k = 1; k < cpt; ++k) b.line_to(apt[k].x, apt[k].y);
  return emit(*state, b.take(), false, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolylineTo(HDC hdc, const POINT* apt, DWORD cpt) {
  journal_points(hdc, "PolylineTo", apt, cpt);
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // At least one point; the first segment starts at the current position and the last point
  // becomes the new position.
  if (!valid_points(apt, cpt, 1)) return bad_parameter();
  Builder b = builder(*state);
  b.move_to(state->position.x, state->position.y);
  for (DWORD k = 0; k < cpt; ++k) b.line_to(apt[k].x, apt[k].y);
  const BOOL result = emit(*state, b.take(), false, true);
  if (result) state->position = apt[cpt - 1];
  return result;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyPolyline(HDC hdc, const POINT* apt, const DWORD* asz, DWORD csz) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // An empty list is refused, and every count is checked before anything is built; apt must hold
  // the sum of the counts.
  if (apt == nullptr || asz == nullptr || csz == 0) return bad_parameter();
  for (DWORD k = 0; k < csz; ++k) {
    if (asz[k] < 2) return bad_parameter();
  }
  Builder b = builder(*state);
  std::size_t at = 0;
  for (DWORD k = 0; k < csz; ++k) {
    b.move_to(apt[at].x, apt[at].y);
    for (DWORD i = 1; i < asz[k]; ++i) b.line_to(apt[at + i].x, apt[at + i].y);
    at += asz[k];
  }
  return emit(*state, b.take(), false, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // Needs 1 + 3n points with n at least 1: 7 points are a start and two curves, and 5 are refused.
  if (!valid_points(apt, cpt, 4) || (cpt - 1) % 3 != 0) return bad_parameter();
  Builder b = builder(*state);
  b.move_to(apt[0].x, apt[0].y);
  for (DWORD k = 1; k + 2 < cpt; k += 3) {
    b.bezier_to(apt[k].x, apt[k].y, apt[k + 1].x, apt[k + 1].y, apt[k + 2].x, apt[k + 2].y);
  }
  return emit(*state, b.take(), false, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt) {
  journal_points(hdc, "PolyBezierTo", apt, cpt);
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // Needs 3n points; each curve starts at the previous end, the first at the current position.
  if (!valid_points(apt, cpt, 3) || cpt % 3 != 0) return bad_parameter();
  Builder b = builder(*state);
  b.move_to(state->position.x, state->position.y);
  for (DWORD k = 0; k + 2 < cpt; k += 3) {
    b.bezier_to(apt[k].x, apt[k].y, apt[k + 1].x, apt[k + 1].y, apt[k + 2].x, apt[k + 2].y);
  }
  const BOOL result = emit(*state, b.take(), false, true);
  if (result) state->position = apt[cpt - 1];
  return result;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyDraw(HDC hdc, const POINT* apt, const BYTE* aj, int cpt) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  if (apt == nullptr || aj == nullptr || cpt < 0) return bad_parameter();
  // The whole list is checked before anything is drawn.
  for (int k = 0; k < cpt; ++k) {
    const BYTE type = aj[k] & ~PT_CLOSEFIGURE;
    // A move that carries the close flag is refused.
    if (type == PT_MOVETO && (aj[k] & PT_CLOSEFIGURE) == 0) continue;
    if (type == PT_LINETO) continue;
    // A curve needs this entry and the next two to be PT_BEZIERTO, any of them possibly with the
    // close flag; the loop then skips past the pair.
    if (type == PT_BEZIERTO && k + 2 < cpt && (aj[k + 1] & ~PT_CLOSEFIGURE) == PT_BEZIERTO &&
        (aj[k + 2] & ~PT_CLOSEFIGURE) == PT_BEZIERTO) {
      k += 2;
      continue;
    }
    return bad_parameter();
  }
  Builder b = builder(*state);
  // The first figure begins at the current position unless the list opens with a move.
  b.move_to(state->position.x, state->position.y);
  POINT position = state->position;
  bool need_start = false;  // after a closed figure, the next line starts where the pen is
  for (int k = 0; k < cpt; ++k) {
    const BYTE type = aj[k] & ~PT_CLOSEFIGURE;
    if (type == PT_MOVETO) {
      b.move_to(apt[k].x, apt[k].y);
      position = apt[k];
      need_start = false;
      continue;
    }
    // After a closed figure, a line or curve reopens a figure at the last point.
    if (need_start) b.move_to(position.x, position.y);
    need_start = false;
    if (type == PT_LINETO) {
      b.line_to(apt[k].x, apt[k].y);
      position = apt[k];
    } else {
      b.bezier_to(apt[k].x, apt[k].y, apt[k + 1].x, apt[k + 1].y, apt[k + 2].x, apt[k + 2].y);
      k += 2;
      position = apt[k];
    }
    // For a curve, k now names its third point, so that point's close flag is the one read.
    if (aj[k] & PT_CLOSEFIGURE) {
      b.close();
      need_start = true;
    }
  }
  DevicePath path = b.take();
  // A figure of one point draws nothing (a move the list began with, or moved on from).
  std::erase_if(path, [](const Subpath& s) { return s.points.size() < 2; });
  // The call continues an open path figure only when its list opens with a line or curve.
  const bool continues = cpt > 0 && (aj[0] & ~PT_CLOSEFIGURE) != PT_MOVETO;
  // With nothing left to draw outside a path bracket, the call succeeds without reaching the
  // stage, provided the DC has one.
  const BOOL result = path.empty() && state->path_state != PathState::Open && stage_of(*state) != nullptr
                          ? TRUE
                          : emit(*state, std::move(path), false, continues);
  if (result) {
    state->position = position;
    // Inside a path, ending on a closed figure makes the next "to" call start a new figure.
    if (state->path_state == PathState::Open && need_start) state->path_new_figure = true;
  }
  return result;
}

// ---- Arcs -----------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return arc_figure(hdc, ArcKind::Arc, x1, y1, x2, y2, x3, y3, x4, y4);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ArcTo(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1,
                                            int xr2, int yr2) {
  return arc_figure(hdc, ArcKind::ArcTo, left, top, right, bottom, xr1, yr1, xr2, yr2);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Chord(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  return arc_figure(hdc, ArcKind::Chord, x1, y1, x2, y2, x3, y3, x4, y4);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2,
                                          int yr2) {
  return arc_figure(hdc, ArcKind::Pie, left, top, right, bottom, xr1, yr1, xr2, yr2);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI AngleArc(HDC hdc, int x, int y, DWORD r, FLOAT StartAngle, FLOAT SweepAngle) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // The radius must fit a LONG and the angles must be finite.
  if (r > 0x7FFFFFFF || !std::isfinite(StartAngle) || !std::isfinite(SweepAngle)) return bad_parameter();
  const Ellipse2 e{static_cast<double>(x), static_cast<double>(y), static_cast<double>(r), static_cast<double>(r)};
  // Degrees become radians, counterclockwise and measured from +x: a start of 90 begins at (x, y -
  // r), above the centre on the page.
  const double start = StartAngle * std::numbers::pi / 180;
  // More than a turn draws the circle once more at most.
  const double sweep = std::clamp(static_cast<double>(SweepAngle), -720.0, 720.0) * std::numbers::pi / 180;
  Builder b = builder(*state);
  b.move_to(state->position.x, state->position.y);
  // The arc is joined to the current position by a line; a clamped 720-degree sweep becomes eight
  // quarter-turn Beziers.
  add_arc(b, e, start, sweep, true);
  const BOOL result = emit(*state, b.take(), false, true);
  if (result) {
    state->position = {static_cast<LONG>(std::lround(e.x(start + sweep))), static_cast<LONG>(std::lround(e.y(start + sweep)))};
  }
  return result;
}

// ---- Closed shapes --------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt) {
  journal_points(hdc, "Polygon", apt, cpt);
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // At least two points; closing adds the edge back to the first point.
  if (!valid_points(apt, cpt, 2)) return bad_parameter();
  Builder b = builder(*state);
  b.move_to(apt[0].x, apt[0].y);
  for (int k = 1; k < cpt; ++k) b.line_to(apt[k].x, apt[k].y);
  b.close();
  return emit(*state, b.take(), true, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // Each polygon is closed on its own, but all of them go out as one figure, so the fill rule
  // applies across them.
  if (apt == nullptr || asz == nullptr || csz <= 0) return bad_parameter();
  for (int k = 0; k < csz; ++k) {
    if (asz[k] < 2) return bad_parameter();
  }
  Builder b = builder(*state);
  std::size_t at = 0;
  for (int k = 0; k < csz; ++k) {
    b.move_to(apt[at].x, apt[at].y);
    for (INT i = 1; i < asz[k]; ++i) b.line_to(apt[at + static_cast<std::size_t>(i)].x, apt[at + static_cast<std::size_t>(i)].y);
    b.close();
    at += static_cast<std::size_t>(asz[k]);
  }
  return emit(*state, b.take(), true, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  journal_call(hdc, "Rectangle", {left, top, right, bottom});
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // The closed path through the corners: its fill takes the dots inside, a thin pen draws along
  // it, so in GM_COMPATIBLE the pen covers left .. right - 1 and the fill one dot less.
  const Box box = box_of(*state, left, top, right, bottom);
  Builder b = builder(*state);
  // The corners run clockwise on the page from the top left.
  b.move_to(box.left, box.top);
  b.line_to(box.right, box.top);
  b.line_to(box.right, box.bottom);
  b.line_to(box.left, box.bottom);
  b.close();
  return emit(*state, b.take(), true, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  journal_call(hdc, "Ellipse", {left, top, right, bottom});
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  const Box box = box_of(*state, left, top, right, bottom);
  Builder b = builder(*state);
  add_arc(b, ellipse_in(box), 0, 2 * std::numbers::pi, false);
  b.close();
  // Under a transform that keeps the axes, a raster stage may draw the exact ellipse of the box.
  std::optional<RECTL> exact;
  const XFORM xf = device_transform(state->coords);
  const Pen& pen = state->pen->pen;
  // Only transforms without rotation or shear qualify. An inside-frame pen is left out because
  // box_of shrank the box, while the exact box comes from the call's own corners.
  if (xf.eM12 == 0 && xf.eM21 == 0 && !(pen.geometric && pen.style == PS_INSIDEFRAME)) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    apply(xf, std::min(left, right), std::min(top, bottom), x1, y1);
    apply(xf, std::max(left, right), std::max(top, bottom), x2, y2);
    const double limit = 1 << 15;
    // Corners must lie within 32768 device dots; otherwise the stage gets only the Bezier path.
    if (std::abs(x1) < limit && std::abs(x2) < limit && std::abs(y1) < limit && std::abs(y2) < limit) {
      exact = RECTL{static_cast<LONG>(std::lround(std::min(x1, x2))), static_cast<LONG>(std::lround(std::min(y1, y2))),
                    static_cast<LONG>(std::lround(std::max(x1, x2))), static_cast<LONG>(std::lround(std::max(y1, y2)))};
    }
  }
  return emit(*state, b.take(), true, false, exact);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  const Box box = box_of(*state, left, top, right, bottom);
  // The corner radii are half the given width and height, at most half the box: a 200 by 20 corner
  // on a 100 by 50 GM_COMPATIBLE box gives rx 49.5 and ry 10.
  const double rx = std::min(std::abs(static_cast<double>(width)) / 2, (box.right - box.left) / 2);
  const double ry = std::min(std::abs(static_cast<double>(height)) / 2, (box.bottom - box.top) / 2);
  Builder b = builder(*state);
  const double quarter = std::numbers::pi / 2;
  // Clockwise on the page from the top edge, each corner a quarter of the corner ellipse.
  b.move_to(box.left + rx, box.top);
  b.line_to(box.right - rx, box.top);
  // Each corner arc sweeps a clockwise quarter on the page; the top-right one goes from its top
  // point at pi/2 to its right point at 0.
  add_arc(b, {box.right - rx, box.top + ry, rx, ry}, quarter, -quarter, true);
  b.line_to(box.right, box.bottom - ry);
  add_arc(b, {box.right - rx, box.bottom - ry, rx, ry}, 0, -quarter, true);
  b.line_to(box.left + rx, box.bottom);
  add_arc(b, {box.left + rx, box.bottom - ry, rx, ry}, -quarter, -quarter, true);
  b.line_to(box.left, box.top + ry);
  add_arc(b, {box.left + rx, box.top + ry, rx, ry}, 2 * quarter, -quarter, true);
  b.close();
  return emit(*state, b.take(), true, false);
}

// ---- Paths ----------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI BeginPath(HDC hdc) {
  journal_call(hdc, "BeginPath");
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // Any earlier path is dropped, whether open or closed.
  state->path.clear();
  state->path_state = PathState::Open;
  state->path_new_figure = true;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI EndPath(HDC hdc) {
  journal_call(hdc, "EndPath");
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // EndPath needs an open bracket; a second EndPath fails.
  if (state->path_state != PathState::Open) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  state->path_state = PathState::Closed;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI AbortPath(HDC hdc) {
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // Drops the path in any state; only a DC that cannot be found fails.
  state->path.clear();
  state->path_state = PathState::None;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI CloseFigure(HDC hdc) {
  journal_call(hdc, "CloseFigure");
  const auto state = dc(hdc);
  if (state == nullptr) return FALSE;
  // Needs an open bracket whose last figure exists and is not already closed.
  if (state->path_state != PathState::Open || state->path.empty() || state->path.back().closed) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  state->path.back().closed = true;
  state->path_new_figure = true;
  return TRUE;
}

namespace {

BOOL draw_path(HDC hdc, FigureKind kind) {
  const auto state = dc(hdc);
  if (state == nullptr || !path_ready(*state)) return FALSE;
  Figure figure;
  figure.kind = kind;
  // The figure works on a copy of the path, so the DC's path survives a failed send.
  figure.path = state->path;
  // Filling closes every open figure.
  if (kind != FigureKind::Stroke) {
    for (Subpath& s : figure.path) s.closed = true;
  }
  figure.state = draw_state(*state);
  // StrokeAndFill falls back to Fill without a pen, and to Stroke when there is a pen but no
  // brush.
  if (kind == FigureKind::StrokeAndFill && !pen_draws(*state)) figure.kind = FigureKind::Fill;
  if (kind == FigureKind::StrokeAndFill && !brush_fills(*state)) {
    figure.kind = pen_draws(*state) ? FigureKind::Stroke : figure.kind;
  }
  // Nothing to draw still counts as success, and clears the path, when the DC has a stage.
  const bool nothing = (figure.kind == FigureKind::Stroke && !pen_draws(*state)) ||
                       (figure.kind == FigureKind::Fill && !brush_fills(*state));
  const BOOL result = nothing && stage_of(*state) != nullptr ? TRUE : send(*state, std::move(figure));
  // On failure the closed path stays for another call.
  if (result) {
    state->path.clear();
    state->path_state = PathState::None;
  }
  return result;
}

}  // namespace

extern "C" WINPLAT_EXPORT BOOL WINAPI FillPath(HDC hdc) {
  journal_call(hdc, "FillPath");
  return draw_path(hdc, FigureKind::Fill);
}
extern "C" WINPLAT_EXPORT BOOL WINAPI StrokePath(HDC hdc) {
  journal_call(hdc, "StrokePath");
  return draw_path(hdc, FigureKind::Stroke);
}
extern "C" WINPLAT_EXPORT BOOL WINAPI StrokeAndFillPath(HDC hdc) { return draw_path(hdc, FigureKind::StrokeAndFill); }

extern "C" WINPLAT_EXPORT BOOL WINAPI FlattenPath(HDC hdc) {
  const auto state = dc(hdc);
  if (state == nullptr || !path_ready(*state)) return FALSE;
  // Curves become lines; the bracket stays closed, so the path can still be queried or drawn.
  state->path = flatten(state->path);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI WidenPath(HDC hdc) {
  const auto state = dc(hdc);
  if (state == nullptr || !path_ready(*state)) return FALSE;
  const Pen& pen = state->pen->pen;
  // An extended cosmetic pen cannot be widened.
  if (pen.extended && !pen.geometric) {
    SetLastError(ERROR_CAN_NOT_COMPLETE);
    return FALSE;
  }
  const DrawState ds = draw_state(*state);
  StrokeStyle style;
  // Widths are in the path's units of 1/16 dot: a cosmetic pen gives 16, and a 6-dot geometric pen
  // gives 96.
  style.width = (pen.geometric ? ds.pen_width : 1.0) * 16.0;
  // Cosmetic pens widen with round caps and joins and no dashes.
  style.end_cap = pen.geometric ? pen.end_cap : PS_ENDCAP_ROUND;
  style.join = pen.geometric ? pen.join : PS_JOIN_ROUND;
  style.miter_limit = state->miter_limit;
  for (const double d : pen.geometric ? ds.pen_dashes : std::vector<double>{}) style.dashes.push_back(d * 16.0);
  // Widening is clipped to region_row_limit dots either side of the origin.
  const RECTFX far{-region_row_limit * 16, -region_row_limit * 16, region_row_limit * 16, region_row_limit * 16};
  const auto polygons = widen(state->path, style, &far);
  // The outline of the covered dots fills the same under either rule. For very large or very
  // detailed outlines the overlapping pieces themselves are kept (they fill right under WINDING).
  RECTFX bounds{0, 0, 0, 0};
  bool first = true;
  for (const auto& polygon : polygons) {
    for (const POINTFIX& p : polygon) {
      // The first point seeds the bounds; later points only grow them.
      if (first) bounds = {p.x, p.y, p.x, p.y};
      first = false;
      bounds = {std::min(bounds.xLeft, p.x), std::min(bounds.yTop, p.y), std::max(bounds.xRight, p.x),
                std::max(bounds.yBottom, p.y)};
    }
  }
  std::size_t corners = 0;
  for (const auto& polygon : polygons) corners += polygon.size();
  // The piece outlines are kept when the result is over 4096 dots tall or has more than 8192
  // corners in all.
  if (static_cast<std::int64_t>(bounds.yBottom) - bounds.yTop > 4096 * 16 || corners > 8192) {
    state->path = path_of_polygons(polygons);
    return TRUE;
  }
  std::vector<POINTFIX> points;
  std::vector<std::size_t> counts;
  for (const auto& polygon : polygons) {
    points.insert(points.end(), polygon.begin(), polygon.end());
    counts.push_back(polygon.size());
  }
  // The pieces are unioned under WINDING, so overlaps count once.
  const Region covered = Region::from_polygons(points, counts, FillRule::Winding);
  DevicePath outline;
  for (const auto& ring : covered.outline()) {
    Subpath s;
    // The region's outline is in whole dots, so it is scaled back to fixed-point.
    for (const POINTL& p : ring) s.points.push_back({p.x * 16, p.y * 16});
    s.bezier.assign(s.points.size(), false);
    s.closed = true;
    outline.push_back(std::move(s));
  }
  state->path = std::move(outline);
  return TRUE;
}

extern "C" WINPLAT_EXPORT HRGN WINAPI PathToRegion(HDC hdc) {
  const auto state = dc(hdc);
  if (state == nullptr || !path_ready(*state)) return nullptr;
  const HRGN region = CreateRectRgn(0, 0, 0, 0);
  const auto object = find_region(region);
  if (object == nullptr) return nullptr;
  // The new empty region takes the path's area under the DC's fill mode, limited to
  // path_region_rows.
  object->region = region_of_path(state->path, state->fill_mode == WINDING ? FillRule::Winding : FillRule::Alternate,
                                  &path_region_rows);
  // The path is used up, as FillPath uses it.
  state->path.clear();
  state->path_state = PathState::None;
  return region;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SelectClipPath(HDC hdc, int iMode) {
  const auto state = dc(hdc);
  if (state == nullptr || !path_ready(*state)) return FALSE;
  // Only the modes RGN_AND through RGN_COPY are accepted.
  if (iMode < RGN_AND || iMode > RGN_COPY) return bad_parameter();
  const HRGN region = CreateRectRgn(0, 0, 0, 0);
  const auto object = find_region(region);
  if (object == nullptr) return FALSE;
  object->region = region_of_path(state->path, state->fill_mode == WINDING ? FillRule::Winding : FillRule::Alternate,
                                  &path_region_rows);
  const int result = ExtSelectClipRgn(hdc, region, iMode);
  // The temporary region is deleted whether or not the selection worked.
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
  // On failure the path is kept.
  if (result == ERROR) return FALSE;
  state->path.clear();
  state->path_state = PathState::None;
  return TRUE;
}

extern "C" WINPLAT_EXPORT int WINAPI GetPath(HDC hdc, LPPOINT apt, LPBYTE aj, int cpt) {
  journal_call(hdc, "GetPath", {cpt});
  const auto state = dc(hdc);
  if (state == nullptr) return -1;
  if (!path_ready(*state)) return -1;
  std::size_t total = 0;
  for (const Subpath& s : state->path) total += s.points.size();
  // A zero count or a missing buffer asks only for the number of points.
  if (cpt == 0 || apt == nullptr || aj == nullptr) return static_cast<int>(total);
  // A buffer smaller than the path fails with ERROR_INVALID_PARAMETER and writes nothing.
  if (cpt < 0 || static_cast<std::size_t>(cpt) < total) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // The inverse starts as the identity before invert is asked for the real one.
  XFORM inverse{1, 0, 0, 1, 0, 0};
  invert(device_transform(state->coords), inverse);
  std::size_t at = 0;
  for (const Subpath& s : state->path) {
    for (std::size_t k = 0; k < s.points.size(); ++k, ++at) {
      apt[at] = logical_point(inverse, s.points[k]);
      // Each figure's first point is a move; the others are lines or curve points, by their flag.
      aj[at] = k == 0 ? PT_MOVETO : s.bezier[k] ? PT_BEZIERTO : PT_LINETO;
      // A closed figure marks its last point with PT_CLOSEFIGURE.
      if (s.closed && k + 1 == s.points.size()) aj[at] |= PT_CLOSEFIGURE;
    }
  }
  return static_cast<int>(total);
}
