// Attribute records of page objects: what a shape, spans or text object keeps of the pen,
// the brush and the drawing attributes of its call, in the form the renderer sends.
#include "grback/page/page_store.h"

#include "grback/coders/command_tables.h"
#include "grback/drawing/orientation.h"

namespace pdl {

namespace {

// ByClass lets the paint class decide whether the pen and the brush are taken; Always takes
// whichever of them is non-null.
enum class Take : BYTE { ByClass, Always };

// Shape codes of closed figures map the outline-or-fill class onto their own paint codes.
BYTE paint_code_for(WORD shape_code, PaintClass paint_class) {
  // For closed-figure shape codes, the class index picks from these tables, so class index 2 gives
  // paint code 3 for shape 3 and 4 for shape 4. Any other shape or class keeps the index itself,
  // so shape 7 with index 2 gives 2.
  static constexpr BYTE kPolygonPaint[] = {0, 1, 3};
  static constexpr BYTE kAlternatePaint[] = {0, 2, 4};
  const auto index = static_cast<BYTE>(paint_class);
  // Indexes above 2 would run past the three-entry tables, so they skip the lookup.
  if (index <= 2) {
    switch (shape_code) {
      case 3:
      case 5:
      case 21:
        return kPolygonPaint[index];
      case 4:
      case 6:
      case 37:
      case 53:
      case 69:
        return kAlternatePaint[index];
      default:
        break;
    }
  }
  return index;
}

void fill_common(ShapeAttributes& record, const DLATTRIB& attrib) {
  // The record is reset first so that no field from an earlier use of the same record survives.
  record = ShapeAttributes{};
  record.colour1 = attrib.dwColor1;
  record.colour2 = attrib.dwColor2;
  record.drawing_mode = attrib.bDrawMode;
  record.raster_operation = raster_operation_code(attrib.sRop2);
}

void take_pen_and_brush(ShapeAttributes& record, const DLPEN* pen, const DLBRUSH* brush, PaintClass paint_class,
                        Take take) {
  // Under ByClass the pen is skipped for Fill and Nothing, and when taken its colour replaces the
  // attribute colour1.
  if (pen != nullptr &&
      (take == Take::Always || (paint_class != PaintClass::Fill && paint_class != PaintClass::Nothing))) {
    record.colour1 = pen->dwColor;
    record.line_width = pen->wWidth;
    record.miter_limit = pen->dwMiterLimit;
    record.dash_mask = pen->dwDashMask;
    record.cap = static_cast<BYTE>(pen->wCap);
    record.join = static_cast<BYTE>(pen->wJoin);
    record.pen_reserved = static_cast<BYTE>(pen->wReserved);
    // Flags are assigned, not or-ed, so this step must run before the brush step.
    record.flags = kAttributesPen;
  }
  if (brush != nullptr &&
      (take == Take::Always || (paint_class != PaintClass::Outline && paint_class != PaintClass::Nothing))) {
    // Kind 0 takes the fore colour, kind 2 takes both colours, kind 3 forces drawing mode 2, and
    // any other kind keeps the attribute values.
    switch (brush->wKind) {
      case 0:
        record.colour1 = brush->dwForeColor;
        break;
      case 2:
        record.colour1 = brush->dwForeColor;
        record.colour2 = brush->dwBackColor;
        break;
      case 3:
        record.drawing_mode = 2;
        break;
      default:
        break;
    }
    record.pattern_origin_x = static_cast<BYTE>(brush->wOriginX);
    record.pattern_origin_y = static_cast<BYTE>(brush->wOriginY);
    // Or-ing keeps the pen flag set just above.
    record.flags |= kAttributesBrush;
  }
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

void build_shape_attributes(ShapeAttributes& record, WORD shape_code, SHORT point_value, const DLPEN* pen,
                            const DLBRUSH* brush, const DLATTRIB& attrib, PaintClass paint_class, BYTE closed) {
  fill_common(record, attrib);
  record.point_value = point_value;
  record.shape_code = shape_code;
  record.closed = closed;
  record.paint_code = paint_code_for(shape_code, paint_class);
  // This runs after the paint code is set and changes only colours, pen fields, pattern origin and
  // flags.
  take_pen_and_brush(record, pen, brush, paint_class, Take::ByClass);
}

void build_spans_attributes(ShapeAttributes& record, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB& attrib) {
  fill_common(record, attrib);
  // With Always, the Outline class has no effect; shape code, point value and paint code stay at
  // their defaults.
  take_pen_and_brush(record, pen, brush, PaintClass::Outline, Take::Always);
}

void build_text_attributes(TextAttributes& record, const BandTable& table, const DLATTRIB& attrib, LONG x, LONG y) {
  record = TextAttributes{};
  record.colour1 = attrib.dwColor1;
  record.colour2 = attrib.dwColor2;
  record.drawing_mode = attrib.bDrawMode;
  record.raster_operation = raster_operation_code(attrib.sRop2);
  // The reference point is turned by the band table's orientation and page size into 16-bit
  // coordinates.
  const Point16 reference = turn_point(Orientation{table.orientation, table.page_width, table.page_height}, x, y);
  record.reference_x = reference.x;
  record.reference_y = reference.y;
}

}  // namespace pdl
