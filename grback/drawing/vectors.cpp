// Vector drawing: each call turns its coordinates into the printer's orientation, keeps
// them as 16-bit big-endian data, works out which bands the figure touches, and stores
// one shape object (two when a fill and its outline differ in colour) linked into those
// bands. Nothing is sent to the printer until the page ends.
#include "grback/drawing/vectors.h"

#include "grback/page/object_costs.h"
#include "grback/page/page_store.h"
#include "grback/drawing/patterns.h"
#include "grback/memory/pool.h"
#include "grback/coders/run_coder.h"
#include "grback/drawing/spans.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pdl {

namespace {

// Shape codes of the stored objects.
constexpr WORD kShapeRectangle = 1;
// Shape codes 1 to 6 and 17 are stored with the object; the second-rule variants 4 and 6 are
// chosen by a nonzero fill_mode (polygons) or a nonzero low byte of flags (paths).
constexpr WORD kShapePolyline = 2;
constexpr WORD kShapePolygon = 3;
constexpr WORD kShapePolygonSecondRule = 4;
constexpr WORD kShapePath = 5;
constexpr WORD kShapePathSecondRule = 6;
// Only fill_rectangle stores this code; draw_rectangle keeps code 1 even when its call only fills.
constexpr WORD kShapeFillRectangle = 17;

constexpr BYTE kOpenFigure = 0;
constexpr BYTE kClosedFigure = 1;
// A figure's point value is its point count less one, as for polylines: a rectangle's two corners
// give 1.
constexpr SHORT kRectanglePointValue = 1;  // two corners

// Raster operations with a meaning of their own here.
constexpr SHORT kRopXorPen = 7;    // outlines go with turned colours and the XNOR code
// A pure fill with one of these two operations skips the shape object and goes to
// fill_rectangle_as_spans instead.
constexpr SHORT kRopMaskPen = 9;   // rectangles filled by these two become spans
constexpr SHORT kRopMergePen = 15;
// Set by invert_colours in place of the caller's raster operation when raster operation 7 turns an
// outline's colours.
constexpr BYTE kInvertedRasterCode = 0x99;

// Chosen by the low byte of clip_path's mode; the higher bits are not part of this choice.
constexpr WORD kClipModeRectangle = 1;
constexpr WORD kClipModePolygon = 2;
constexpr WORD kClipModePath = 3;
// Each coded path point takes x as be16, a zero byte, y as be16 and a zero byte.
constexpr DWORD kPathPointSize = 6;

// Only the first failure is kept: a later, different failure returns the earlier status, so
// callers see one cause per context.
SHORT fail(PrinterContext& context, SHORT status) {
  if (context.instance.sStatus == DL_OK) context.instance.sStatus = status;
  return context.instance.sStatus;
}

Orientation orientation_of(const BandTable& table) {
  return Orientation{table.orientation, table.page_width, table.page_height};
}

// High byte first; a negative value goes as its two's complement, so -2 becomes FF FE.
void put_be16(BYTE* p, SHORT v) {
  p[0] = static_cast<BYTE>(static_cast<WORD>(v) >> 8);
  p[1] = static_cast<BYTE>(v);
}

// Clamps to the LONG range: a right edge at the LONG maximum plus the widening of 1 stays at the
// maximum rather than wrapping.
LONG saturate(std::int64_t v) {
  return static_cast<LONG>(
      std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// Scratch memory of one call from the page's node pool.
class Scratch {
 public:
  // pool_allocate may give null; every caller checks get() before writing, and the destructor
  // frees only a block it got.
  Scratch(PoolKey pool, DWORD size) : bytes_(static_cast<BYTE*>(pool_allocate(pool, size))) {}
  ~Scratch() {
    if (bytes_ != nullptr) pool_free(bytes_);
  }
  // Copying is deleted so each block goes back to the pool exactly once, when its one owner leaves
  // scope.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  BYTE* get() const { return bytes_; }

 private:
  BYTE* bytes_;
};

// A handle is a clip object of the current page, or NULL; anything else (a handle of an
// earlier page, whose clip is gone) is refused rather than followed.
bool resolve_clip(const BandTable& table, HDLCLIP handle, ClipObject*& clip) {
  clip = nullptr;
  if (handle == nullptr) return true;
  // The page's clips form a singly linked list; the handle is compared by address with each entry,
  // so the lookup grows with the page's clip count.
  for (ClipObject* c = table.clips; c != nullptr; c = c->next) {
    if (c == handle) {
      clip = c;
      return true;
    }
  }
  return false;
}

SHORT check_call(PrinterContext& context, HDLCLIP handle, ClipObject*& clip) {
  // The context's own state is checked before the handle, so a failed or closed context reports
  // that rather than a bad handle.
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  return resolve_clip(context.pages, handle, clip) ? DL_OK : DL_ERR_PARAM;
}

// ---- Geometry --------------------------------------------------------------------------------

struct Extent {
  // Rows in the printer's orientation; the bands an object is linked into are chosen from these
  // two alone.
  LONG top;
  LONG bottom;
};

struct Bounds {
  // The bounds start inverted so the first add sets all four edges; every caller adds at least one
  // point before reading them.
  SHORT left = std::numeric_limits<SHORT>::max();
  SHORT top = std::numeric_limits<SHORT>::max();
  SHORT right = std::numeric_limits<SHORT>::min();
  SHORT bottom = std::numeric_limits<SHORT>::min();

  void add(const Point16& p) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  Extent extent() const { return {top, bottom}; }
  ClipBox box() const { return {left, top, right, bottom}; }
};

// A rectangle as its two inclusive corners in the printer's orientation, ordered, with the
// widening and its edge correction when the job asks for them.
struct RectangleShape {
  BYTE data[8];
  Bounds bounds;
};

// Example without widening: left 10, top 20, right 30, bottom 40 gives the inclusive corners
// (10,20) and (29,39) before turning, since right and bottom are exclusive; with widening the far
// corner is (30,40).
RectangleShape rectangle_shape(const PrinterContext& context, const DLRECT& rect) {
  const Orientation o = orientation_of(context.pages);
  const bool widen = context.widen_rectangles != 0;
  // 64-bit sums keep the widening from overflowing at the LONG maximum.
  const std::int64_t right = std::int64_t{rect.right} + (widen ? 1 : 0);
  const std::int64_t bottom = std::int64_t{rect.bottom} + (widen ? 1 : 0);
  const Point16 a = turn_point(o, rect.left, rect.top);
  const Point16 b = turn_point(o, static_cast<LONG>(right - 1), static_cast<LONG>(bottom - 1));
  // Turning can swap which corner is smaller, so the corners are put in order again after turning.
  Point16 corners[2] = {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
  if (widen) widen_turned_points(o, corners);
  RectangleShape shape{};
  put_be16(shape.data + 0, corners[0].x);
  put_be16(shape.data + 2, corners[0].y);
  put_be16(shape.data + 4, corners[1].x);
  put_be16(shape.data + 6, corners[1].y);
  shape.bounds.add(corners[0]);
  shape.bounds.add(corners[1]);
  return shape;
}

// The points as 16-bit big-endian pairs (4 bytes each) in out, with the edge correction of
// closed figures when the job widens rectangles.
Bounds put_points(const PrinterContext& context, const DLPOINT* points, WORD count, bool correct, BYTE* out) {
  const Orientation o = orientation_of(context.pages);
  const bool widen = correct && context.widen_rectangles != 0;
  Bounds bounds;
  for (WORD i = 0; i < count; ++i) {
    Point16 p = turn_point(o, points[i].x, points[i].y);
    if (widen) widen_turned_points(o, std::span<Point16>(&p, 1));
    put_be16(out + 4 * i, p.x);
    put_be16(out + 4 * i + 2, p.y);
    bounds.add(p);
  }
  return bounds;
}

// A drawn outline widens the bands an object touches by half its width above and below.
Extent widen_for_pen(Extent extent, const DLPEN* pen) {
  // Pen kinds 1 and 2 and a zero width leave the extent as it is. Example: width 5 gives half 2,
  // so rows 10 to 50 become 8 to 52; the top is held at row 0, the bottom is not limited.
  if (pen != nullptr && pen->wKind != 1 && pen->wKind != 2 && pen->wWidth != 0) {
    const LONG half = pen->wWidth / 2;
    extent.top = std::max<LONG>(extent.top - half, 0);
    extent.bottom += half;
  }
  return extent;
}

// ---- Outline and fill ------------------------------------------------------------------------

bool draws_outline(const DLPEN* pen) { return pen != nullptr && pen->wKind != 1; }

// Brush kinds 0, 2 and 3 fill; any other kind, or no brush, draws no fill.
bool fills(const DLBRUSH* brush) {
  return brush != nullptr && (brush->wKind == 0 || brush->wKind == 2 || brush->wKind == 3);
}

// A fill and an outline of the same colour share one object; differing colours need two. Only the
// low 24 bits count: 0x00FF0000 against 0x01FF0000 compares equal. A kind-3 brush takes its colour
// from the attributes.
PaintClass classify(const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB& attrib) {
  const bool outline = draws_outline(pen);
  const bool fill = fills(brush);
  if (!outline && !fill) return PaintClass::Nothing;
  if (!fill) return PaintClass::Outline;
  if (!outline) return PaintClass::Fill;
  const DWORD fill_colour = brush->wKind == 3 ? attrib.dwColor1 : brush->dwForeColor;
  return ((fill_colour ^ pen->dwColor) & 0x00FFFFFF) == 0 ? PaintClass::FillAndOutline : PaintClass::FillThenOutline;
}

bool draws_as_spans(const DLATTRIB& attrib) { return attrib.sRop2 == kRopMaskPen || attrib.sRop2 == kRopMergePen; }

// Each colour is complemented within 24 bits, so 0x00FFFFFF becomes 0 and 0x000000FF becomes
// 0x00FFFF00.
void invert_colours(ShapeAttributes& attributes) {
  attributes.colour1 = ~attributes.colour1 & 0x00FFFFFF;
  attributes.colour2 = ~attributes.colour2 & 0x00FFFFFF;
  attributes.raster_operation = kInvertedRasterCode;
}

struct ShapeRequest {
  WORD shape_code;
  SHORT point_value;
  BYTE closed;
  DWORD cost;
  const BYTE* data;
  DWORD length;
  Extent extent;
  const DLPEN* pen;
  const DLBRUSH* brush;
  // A reference member: a request lives only for the call that builds it on the stack.
  const DLATTRIB& attrib;
  PaintClass paint_class;
  // fill_rectangle and draw_polyline pass false, so raster operation 7 leaves their colours as
  // given.
  bool xor_inverts;  // raster operation 7 turns the colours of this call's outlines
  ClipObject* clip;
};

// Stores the object (a fill and an outline for two colours), all or nothing.
SHORT store_shapes(PrinterContext& context, const ShapeRequest& r) {
  BandTable& table = context.pages;
  const bool with_fill = r.paint_class != PaintClass::Outline;
  PatternRecord* pattern = nullptr;
  if (with_fill) {
    // The outcome is read from the context's status rather than from the returned pointer.
    pattern = intern_pattern(table, r.brush);
    // A pattern that could not be kept would leave a plain fill where a pattern was asked for.
    if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  }
  const bool two_objects = r.paint_class == PaintClass::FillThenOutline;
  // A pure fill is never inverted; a fill drawn with its outline is, in both its objects when the
  // colours differ.
  const bool inverted = r.xor_inverts && r.attrib.sRop2 == kRopXorPen && r.paint_class != PaintClass::Fill;

  ObjectNode* first = new_node(table, ObjectKind::Shape);
  if (first == nullptr) return fail(context, DL_ERR_NOMEM);
  build_shape_attributes(*shape_attributes(first), r.shape_code, r.point_value, r.pen, r.brush, r.attrib,
                         two_objects ? PaintClass::Fill : r.paint_class, r.closed);
  if (inverted) invert_colours(*shape_attributes(first));
  // The point data is copied into the page's object data and first->data is set to the copy; on
  // failure the node goes back.
  if (append_block(table.object_data, r.data, r.length, first->data) == nullptr) {
    discard_node(first);
    return fail(context, DL_ERR_NOMEM);
  }
  first->data_length = r.length;
  first->cost = r.cost;
  first->clip = r.clip;
  // Only the fill's object carries the pattern; the outline of a two-object shape is built with no
  // brush.
  first->pattern = with_fill ? pattern : nullptr;

  ObjectNode* second = nullptr;
  if (two_objects) {
    second = new_node(table, ObjectKind::Shape);
    if (second == nullptr) {
      discard_node(first);
      return fail(context, DL_ERR_NOMEM);
    }
    build_shape_attributes(*shape_attributes(second), r.shape_code, r.point_value, r.pen, nullptr, r.attrib,
                           PaintClass::Outline, r.closed);
    if (inverted) invert_colours(*shape_attributes(second));
    // The outline draws the fill's data again.
    second->data = first->data;
    second->data_length = r.length;
    second->cost = r.cost;
    second->clip = r.clip;
  }

  // The object is linked into every band from extent.top to extent.bottom.
  if (attach_object(table, first, r.extent.top, r.extent.bottom) != DL_OK) {
    if (second != nullptr) {
      second->data = nullptr;
      discard_node(second);
    }
    discard_node(first);
    return fail(context, DL_ERR_NOMEM);
  }
  if (second != nullptr && attach_object(table, second, r.extent.top, r.extent.bottom) != DL_OK) {
    // The fill goes too: a fill without its outline is not what was drawn.
    second->data = nullptr;
    discard_node(second);
    // The fill was the last object attached, so it can be taken off again before it is discarded.
    detach_last_object(table, first);
    discard_node(first);
    return fail(context, DL_ERR_NOMEM);
  }
  return DL_OK;
}

// The rows and span of a rectangle drawn as spans, with the job's widening.
Rect32 span_rectangle(const PrinterContext& context, const DLRECT& rect) {
  const int widen = context.widen_rectangles != 0 ? 1 : 0;
  return Rect32{rect.left, rect.top, saturate(std::int64_t{rect.right} + widen),
                saturate(std::int64_t{rect.bottom} + widen)};
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

DWORD code_curved_path(std::span<const Point16> points, const BYTE* types, std::span<BYTE> out) {
  // Example: four points with types {0,1,0,0} give the first point, then one curve through points
  // 1 to 3: one segment, 2 + 6 + 1 + 18 = 27 bytes within the capacity of 30. All lines give 7n +
  // 1 bytes, the most a path can take; types[0] is never read.
  const std::size_t n = points.size();
  if (n == 0 || types == nullptr || out.size() < curved_path_capacity(static_cast<DWORD>(n))) return 0;
  // The first two bytes are left for the segment count, written once the loop knows it.
  BYTE* p = out.data() + 2;
  const auto put_point = [&p](const Point16& point) {
    put_be16(p, point.x);
    p[2] = 0;
    put_be16(p + 3, point.y);
    p[5] = 0;
    p += kPathPointSize;
  };
  put_point(points[0]);
  WORD segments = 0;
  // Each pass writes one segment, a curve or a line, and counts it.
  for (std::size_t i = 1; i < n; ++segments) {
    if (types[i] != 0) {
      // A curve takes its two control points and its end point.
      if (n - i < 3) return 0;
      *p++ = 1;
      put_point(points[i]);
      put_point(points[i + 1]);
      put_point(points[i + 2]);
      i += 3;
    } else {
      *p++ = 0;
      put_point(points[i]);
      i += 1;
    }
  }
  put_be16(out.data(), static_cast<SHORT>(segments));
  return static_cast<DWORD>(p - out.data());
}

HDLCLIP clip_path(PrinterContext& context, WORD mode, WORD count, const DLPOINT* points, const BYTE* types) {
  if (context_drawing_status(context) != DL_OK) return nullptr;
  BandTable& table = context.pages;
  // A clip that is not made is kept in the status: drawing on unclipped would print what
  // the clip was there to keep off the page.
  const auto refuse = [&context](SHORT status) -> HDLCLIP {
    fail(context, status);
    return nullptr;
  };
  if (points == nullptr) return refuse(DL_ERR_PARAM);

  ClipObject* clip = nullptr;
  // Only the low byte chooses the kind; the kClipSecondFillRule bit of mode goes into the polygon
  // and path clip kinds.
  switch (mode & 0xFF) {
    case kClipModeRectangle: {
      DLRECT rect;
      // memcpy reads the rectangle without relying on the points array's alignment; count is not
      // used for a rectangle, which stores two corners.
      std::memcpy(&rect, points, sizeof rect);  // the caller passes a DLRECT in the points' place
      const RectangleShape shape = rectangle_shape(context, rect);
      clip = new_clip(table, kClipRectangle, 2, shape.data, sizeof shape.data, shape.bounds.box());
      break;
    }
    case kClipModePolygon: {
      if (count == 0) return refuse(DL_ERR_PARAM);
      // Four bytes per point, the layout put_points writes.
      Scratch data(table.node_pool, 4u * count);
      if (data.get() == nullptr) return refuse(DL_ERR_NOMEM);
      const Bounds bounds = put_points(context, points, count, true, data.get());
      clip = new_clip(table, static_cast<WORD>(kClipPolygon | (mode & kClipSecondFillRule)), count, data.get(),
                      4u * count, bounds.box());
      break;
    }
    case kClipModePath: {
      if (count == 0 || types == nullptr) return refuse(DL_ERR_PARAM);
      // The turned points and the coded path are scratch blocks that go back to the pool when the
      // case ends.
      Scratch turned(table.node_pool, static_cast<DWORD>(sizeof(Point16)) * count);
      Scratch path(table.node_pool, curved_path_capacity(count));
      if (turned.get() == nullptr || path.get() == nullptr) return refuse(DL_ERR_NOMEM);
      const std::span<Point16> pts(reinterpret_cast<Point16*>(turned.get()), count);
      const Orientation o = orientation_of(table);
      Bounds bounds;
      // Bounds come from every point, control points included; a cubic curve stays within the hull
      // of its control points, so the box covers the whole curve.
      for (WORD i = 0; i < count; ++i) {
        pts[i] = turn_point(o, points[i].x, points[i].y);
        bounds.add(pts[i]);
      }
      const DWORD length = code_curved_path(pts, types, std::span<BYTE>(path.get(), curved_path_capacity(count)));
      if (length == 0) return refuse(DL_ERR_PARAM);
      clip = new_clip(table, static_cast<WORD>(kClipCurve | (mode & kClipSecondFillRule)), count, path.get(), length,
                      bounds.box());
      break;
    }
    default:
      return refuse(DL_ERR_PARAM);
  }
  // Every case reaches here only with its data built, so a null clip means new_clip had no memory.
  if (clip == nullptr) return refuse(DL_ERR_NOMEM);
  return clip;
}

// Unlike clip_path, a refused argument here returns DL_ERR_PARAM without storing it.
SHORT draw_rectangle(PrinterContext& context, const DLRECT* rect, const DLPEN* pen, const DLBRUSH* brush,
                     const DLATTRIB* attrib, HDLCLIP handle) {
  ClipObject* clip = nullptr;
  const SHORT status = check_call(context, handle, clip);
  if (status != DL_OK) return status;
  if (rect == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  const PaintClass paint_class = classify(pen, brush, *attrib);
  // A call with neither outline nor fill stores nothing and succeeds.
  if (paint_class == PaintClass::Nothing) return DL_OK;
  // Only a pure fill with raster operation 9 or 15 becomes spans; with an outline the shape object
  // is stored as usual.
  if (paint_class == PaintClass::Fill && draws_as_spans(*attrib)) {
    return fill_rectangle_as_spans(context, span_rectangle(context, *rect), brush, *attrib, clip);
  }
  const RectangleShape shape = rectangle_shape(context, *rect);
  const ShapeRequest request{kShapeRectangle, kRectanglePointValue, kClosedFigure, kRectangleCost,
                             shape.data,      sizeof shape.data,    widen_for_pen(shape.bounds.extent(), pen),
                             pen,             brush,                *attrib,
                             paint_class,     true,                 clip};
  return store_shapes(context, request);
}

// The spans path needs a brush; without one the call still stores a fill-rectangle object, with no
// pen widening of its bands.
SHORT fill_rectangle(PrinterContext& context, const DLRECT* rect, const DLBRUSH* brush, const DLATTRIB* attrib,
                     HDLCLIP handle) {
  ClipObject* clip = nullptr;
  const SHORT status = check_call(context, handle, clip);
  if (status != DL_OK) return status;
  if (rect == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  if (brush != nullptr && draws_as_spans(*attrib)) {
    return fill_rectangle_as_spans(context, span_rectangle(context, *rect), brush, *attrib, clip);
  }
  const RectangleShape shape = rectangle_shape(context, *rect);
  const ShapeRequest request{kShapeFillRectangle, kRectanglePointValue, kClosedFigure,    kRectangleCost,
                             shape.data,          sizeof shape.data,    shape.bounds.extent(), nullptr,
                             brush,               *attrib,              PaintClass::Fill, false,
                             clip};
  return store_shapes(context, request);
}

SHORT draw_polyline(PrinterContext& context, WORD count, const DLPOINT* points, const DLPEN* pen,
                    const DLATTRIB* attrib, HDLCLIP handle) {
  ClipObject* clip = nullptr;
  const SHORT status = check_call(context, handle, clip);
  if (status != DL_OK) return status;
  // No points would announce 65,536 of them to the printer.
  if (count == 0 || points == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  // The polyline is stored as an outline whatever the pen, since classify is not asked.
  Scratch data(context.pages.node_pool, 4u * count);
  if (data.get() == nullptr) return fail(context, DL_ERR_NOMEM);
  const Bounds bounds = put_points(context, points, count, false, data.get());
  const ShapeRequest request{kShapePolyline,
                             static_cast<SHORT>(count - 1),
                             kOpenFigure,
                             polygon_cost(count),
                             data.get(),
                             4u * count,
                             widen_for_pen(bounds.extent(), pen),
                             pen,
                             nullptr,
                             *attrib,
                             PaintClass::Outline,
                             false,
                             clip};
  return store_shapes(context, request);
}

SHORT draw_polygon(PrinterContext& context, WORD count, const DLPOINT* points, const DLPEN* pen,
                   const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP handle, WORD fill_mode) {
  ClipObject* clip = nullptr;
  const SHORT status = check_call(context, handle, clip);
  if (status != DL_OK) return status;
  if (count == 0 || points == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  const PaintClass paint_class = classify(pen, brush, *attrib);
  if (paint_class == PaintClass::Nothing) return DL_OK;
  Scratch data(context.pages.node_pool, 4u * count);
  if (data.get() == nullptr) return fail(context, DL_ERR_NOMEM);
  const Bounds bounds = put_points(context, points, count, true, data.get());
  // A nonzero fill_mode chooses the second fill rule.
  const ShapeRequest request{fill_mode != 0 ? kShapePolygonSecondRule : kShapePolygon,
                             static_cast<SHORT>(count - 1),
                             kClosedFigure,
                             polygon_cost(count),
                             data.get(),
                             4u * count,
                             widen_for_pen(bounds.extent(), pen),
                             pen,
                             brush,
                             *attrib,
                             paint_class,
                             true,
                             clip};
  return store_shapes(context, request);
}

SHORT draw_poly_bezier(PrinterContext& context, WORD count, const DLPOINT* points, const DLPEN* pen,
                       const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP handle, const BYTE* types, WORD flags) {
  ClipObject* clip = nullptr;
  const SHORT status = check_call(context, handle, clip);
  if (status != DL_OK) return status;
  if (count == 0 || points == nullptr || types == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  const PaintClass paint_class = classify(pen, brush, *attrib);
  if (paint_class == PaintClass::Nothing) return DL_OK;

  BandTable& table = context.pages;
  Scratch turned(table.node_pool, static_cast<DWORD>(sizeof(Point16)) * count);
  Scratch path(table.node_pool, curved_path_capacity(count));
  if (turned.get() == nullptr || path.get() == nullptr) return fail(context, DL_ERR_NOMEM);
  const std::span<Point16> pts(reinterpret_cast<Point16*>(turned.get()), count);
  const Orientation o = orientation_of(table);
  Bounds bounds;
  for (WORD i = 0; i < count; ++i) {
    pts[i] = turn_point(o, points[i].x, points[i].y);
    bounds.add(pts[i]);
  }
  const DWORD length = code_curved_path(pts, types, std::span<BYTE>(path.get(), curved_path_capacity(count)));
  if (length == 0) return DL_ERR_PARAM;
  // The low byte of flags chooses the fill rule and any value above 0xFF closes the figure: 0x0101
  // gives a closed path with the second rule, 0x0001 an open one.
  const ShapeRequest request{(flags & 0xFF) != 0 ? kShapePathSecondRule : kShapePath,
                             static_cast<SHORT>(count - 1),
                             flags > 0xFF ? kClosedFigure : kOpenFigure,
                             path_cost(count),
                             path.get(),
                             length,
                             widen_for_pen(bounds.extent(), pen),
                             pen,
                             brush,
                             *attrib,
                             paint_class,
                             true,
                             clip};
  return store_shapes(context, request);
}

// A dot takes no clip, pen or brush: it becomes a one-pixel spans object with the attributes'
// colour.
SHORT draw_pixel(PrinterContext& context, LONG x, LONG y, const DLATTRIB* attrib) {
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  if (attrib == nullptr) return DL_ERR_PARAM;
  BandTable& table = context.pages;
  const Point16 p = turn_point(orientation_of(table), x, y);

  // Room for the run, and for the skip that reaches a row beyond the first run's values.
  BYTE buffer[2 * kRunCoderReserve];
  RunCoder coder;
  start_run_coder(coder, buffer, sizeof buffer);
  // A row beyond what the first run's values can reach needs a skip first; a coder that cannot
  // write it refuses the dot.
  if (p.y > kRunSmallMax && skip_run_rows(coder, p.y - 1, p.y) <= 0) return DL_ERR_PARAM;
  // One run of length 1 at column p.x in row p.y.
  if (add_run(coder, p.y, p.x, 1) <= 0) return DL_ERR_PARAM;
  end_run_row(coder);
  const DWORD length = count_run_bytes(coder);

  ObjectNode* node = new_node(table, ObjectKind::Spans);
  if (node == nullptr) return fail(context, DL_ERR_NOMEM);
  build_spans_attributes(*shape_attributes(node), nullptr, nullptr, *attrib);
  if (append_block(table.object_data, buffer, length, node->data) == nullptr) {
    discard_node(node);
    return fail(context, DL_ERR_NOMEM);
  }
  node->data_length = length;
  // The dot's single row decides the only band it is linked into.
  if (attach_object(table, node, p.y, p.y) != DL_OK) {
    discard_node(node);
    return fail(context, DL_ERR_NOMEM);
  }
  return DL_OK;
}

}  // namespace pdl
