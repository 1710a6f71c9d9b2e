// Text on DCs: TextOutW, ExtTextOutW and DrawTextW. Glyphs are FreeType's monochrome renderings,
// gathered into one region and painted through the DC's output stage like FillRect; inside a path
// bracket the glyph outlines join the path instead.
#include "gdi/call_journal.h"
#include "gdi/ddi_text.h"
#include "gdi/font.h"
#include "gdi/figure.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <limits>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace winplat::gdi {

namespace {

constexpr double kItalicSlant = 0.2126;  // x moves by this much per unit of height
// Text placed beyond this many dots from the origin is kept there: far outside any surface, and
// every sum of dots stays well inside 32 bits.
constexpr double kFarthest = 1 << 26;

double kept(double v) { return std::clamp(v, -kFarthest, kFarthest); }

std::shared_ptr<OutputStage> stage_for(DcState& state) {
  auto stage = stage_of_dc(state);
  if (stage == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return stage;
}

DrawState text_state(const DcState& state) {
  DrawState ds;
  ds.rop2 = state.rop2;
  ds.bk_mode = state.bk_mode;
  ds.bk_color = state.bk_color;
  ds.text_color = state.text_color;
  ds.brush_org = state.brush_org;
  ds.clip = state.clip;
  ds.clip_uniq = state.clip_uniq;
  ds.to_device = device_transform(state.coords);
  return ds;
}

Brush solid(COLORREF color) {
  Brush brush;
  brush.color = color & 0xFFFFFF;
  return brush;
}

// A linear map in FreeType's axes (y grows upward): x' = xx x + xy y, y' = yx x + yy y.
struct Linear {
  double xx = 1, xy = 0, yx = 0, yy = 1;
  bool identity() const { return xx == 1 && xy == 0 && yx == 0 && yy == 1; }
};

Linear operator*(const Linear& a, const Linear& b) {
  return {a.xx * b.xx + a.xy * b.yx, a.xx * b.xy + a.xy * b.yy, a.yx * b.xx + a.yy * b.yx, a.yx * b.xy + a.yy * b.yy};
}

// The linear part of the world transform, seen in FreeType's axes: glyphs scale, turn and shear
// with the page.
Linear page_linear(const XFORM& to_device) {
  return {to_device.eM11, -static_cast<double>(to_device.eM21), -static_cast<double>(to_device.eM12), to_device.eM22};
}

// The escapement's turn and the slant of an italic.
Linear style_linear(const RealFont& font) {
  const double c = std::cos(font.angle);
  const double s = std::sin(font.angle);
  const double slant = font.lf.lfItalic != 0 ? kItalicSlant : 0.0;
  return {c, c * slant - s, s, s * slant + c};  // rotate(angle) * shear(slant)
}

// Sets the glyph's transform for its drawing: the page's and the style's; a character standing
// upright in an "@" face also turns a quarter left, centred on the em along the line and on the
// cell across it.
void set_glyph_transform(const RealFont& font, const Linear& page, char32_t code) {
  Linear m = page * style_linear(font);
  FT_Vector delta{0, 0};
  if (font.vertical && upright_in_vertical(code)) {
    const double a = font.ascent, d = font.descent, em = font.em;
    const double sx = (em - (a + d)) / 2 + a;
    const double sy = (a - d) / 2 - em / 2;
    delta.x = static_cast<FT_Pos>(std::lround((m.xx * sx + m.xy * sy) * 64.0));
    delta.y = static_cast<FT_Pos>(std::lround((m.yx * sx + m.yy * sy) * 64.0));
    m = m * Linear{0, -1, 1, 0};
  }
  const auto fixed = [](double v) { return static_cast<FT_Fixed>(std::lround(std::clamp(v, -32767.0, 32767.0) * 65536.0)); };
  FT_Matrix matrix{fixed(m.xx), fixed(m.xy), fixed(m.yx), fixed(m.yy)};
  FT_Set_Transform(font.ft, &matrix, &delta);
}

struct OutlineSink {
  DevicePath* path;
  double x, y;  // the glyph's origin in device units
  FT_Vector last{0, 0};
  POINTFIX fix(const FT_Vector& v) const {
    return {static_cast<FIX>(std::lround(kept(x + v.x / 64.0) * 16.0)), static_cast<FIX>(std::lround(kept(y - v.y / 64.0) * 16.0))};
  }
  void add(const FT_Vector& v, bool bezier) {
    path->back().points.push_back(fix(v));
    path->back().bezier.push_back(bezier);
    last = v;
  }
};

int sink_move(const FT_Vector* to, void* user) {
  auto& sink = *static_cast<OutlineSink*>(user);
  sink.path->push_back(Subpath{});
  sink.path->back().closed = true;
  sink.add(*to, false);
  return 0;
}

int sink_line(const FT_Vector* to, void* user) {
  static_cast<OutlineSink*>(user)->add(*to, false);
  return 0;
}

int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& sink = *static_cast<OutlineSink*>(user);
  sink.add(*c1, true);
  sink.add(*c2, true);
  sink.add(*to, true);
  return 0;
}

// A quadratic piece raised to the cubic with the same curve.
int sink_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& sink = *static_cast<OutlineSink*>(user);
  const FT_Vector from = sink.last;
  const FT_Vector c1{from.x + (control->x - from.x) * 2 / 3, from.y + (control->y - from.y) * 2 / 3};
  const FT_Vector c2{to->x + (control->x - to->x) * 2 / 3, to->y + (control->y - to->y) * 2 / 3};
  return sink_cubic(&c1, &c2, to, user);
}

// The last point of a contour repeats its first when the contour closes with a line: the closed
// figure says that already.
void drop_closing_point(Subpath& sub) {
  if (sub.points.size() > 1 && !sub.bezier.back() && sub.points.back().x == sub.points.front().x &&
      sub.points.back().y == sub.points.front().y) {
    sub.points.pop_back();
    sub.bezier.pop_back();
  }
}

void add_glyph_outline(const RealFont& font, const Linear& page, char32_t code, double x, double y, DevicePath& path) {
  FT_Face ft = sized_face(font);
  if (ft == nullptr) return;
  set_glyph_transform(font, page, code);
  if (FT_Load_Char(ft, code, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) != 0) return;
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
  FT_Outline_Funcs funcs{};
  funcs.move_to = sink_move;
  funcs.line_to = sink_line;
  funcs.conic_to = sink_conic;
  funcs.cubic_to = sink_cubic;
  OutlineSink sink{&path, x, y};
  const std::size_t first = path.size();
  FT_Outline_Decompose(&ft->glyph->outline, &funcs, &sink);
  for (std::size_t i = first; i < path.size(); ++i) drop_closing_point(path[i]);
}

// The dots of a glyph's monochrome rendering with its origin at (x, y), as rectangles of runs.
void add_glyph_dots(const RealFont& font, const Linear& page, char32_t code, double x, double y, std::vector<RECTL>& rects) {
  FT_Face ft = sized_face(font);
  if (ft == nullptr || std::abs(x) >= kFarthest || std::abs(y) >= kFarthest) return;
  set_glyph_transform(font, page, code);
  if (FT_Load_Char(ft, code, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO | FT_LOAD_RENDER | FT_LOAD_MONOCHROME) != 0) {
    return;
  }
  const FT_GlyphSlot slot = ft->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO || bitmap.buffer == nullptr) return;
  const LONG left = static_cast<LONG>(std::lround(x)) + slot->bitmap_left;
  const LONG top = static_cast<LONG>(std::lround(y)) - slot->bitmap_top;
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
    unsigned col = 0;
    while (col < bitmap.width) {
      if (((bits[col / 8] >> (7 - col % 8)) & 1) == 0) {
        ++col;
        continue;
      }
      const unsigned start = col;
      while (col < bitmap.width && ((bits[col / 8] >> (7 - col % 8)) & 1) != 0) ++col;
      const LONG yy = top + static_cast<LONG>(row);
      rects.push_back({left + static_cast<LONG>(start), yy, left + static_cast<LONG>(col), yy + 1});
    }
  }
}

using Quad = std::array<std::pair<double, double>, 4>;

// The dots of quadrilaterals in device units (their union).
Region quads_region(const std::vector<Quad>& quads) {
  std::vector<POINTFIX> points;
  for (const Quad& corners : quads) {
    for (const auto& [x, y] : corners) {
      points.push_back({static_cast<FIX>(std::lround(kept(x) * 16.0)), static_cast<FIX>(std::lround(kept(y) * 16.0))});
    }
  }
  const std::vector<std::size_t> counts(quads.size(), 4);
  const RECTL rows{0, -region_row_limit, 0, region_row_limit};
  return Region::from_polygons(points, counts, FillRule::Winding, &rows);
}

}  // namespace

// Text at (x, y) in logical units under `align`; `underlined` marks characters (by UTF-16 unit)
// that carry a prefix underline.
BOOL draw_text(HDC hdc, DcState& state, int x, int y, UINT align, UINT options, const RECT* rect,
               std::u16string_view text, const INT* dx, const std::vector<bool>* underlined) {
  const RealFont font = realise_font(hdc, state);
  const std::vector<TextChar> chars = split_text(text);
  std::vector<LONG> advances(chars.size());
  double width = 0;
  std::size_t unit = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (dx != nullptr) {
      double sum = 0;
      for (int k = 0; k < chars[i].units; ++k) sum += dx[unit + static_cast<std::size_t>(k)];
      advances[i] = static_cast<LONG>(std::clamp(sum, -kFarthest, kFarthest));
    } else {
      advances[i] = char_advance(font, chars[i].code);
    }
    unit += static_cast<std::size_t>(chars[i].units);
    width += advances[i];
  }
  if (align & TA_UPDATECP) {
    x = state.position.x;
    y = state.position.y;
  }
  double rx = 0, ry = 0;
  const XFORM to_device = device_transform(state.coords);
  apply(to_device, x, y, rx, ry);
  // Along the baseline and up from it, in logical units, then on the device: the world
  // transform carries the text's lengths as it carries its origin.
  const double lbx = std::cos(font.angle), lby = -std::sin(font.angle);
  const double lux = lby, luy = -lbx;
  const Linear page = page_linear(to_device);
  const double bx = lbx * to_device.eM11 + lby * to_device.eM21, by = lbx * to_device.eM12 + lby * to_device.eM22;
  const double ux = lux * to_device.eM11 + luy * to_device.eM21, uy = lux * to_device.eM12 + luy * to_device.eM22;
  double ox = rx, oy = ry;
  switch (align & TA_BASELINE) {
    case TA_BASELINE:
      break;
    case TA_BOTTOM:
      ox += ux * font.descent;
      oy += uy * font.descent;
      break;
    default:  // TA_TOP
      ox -= ux * font.ascent;
      oy -= uy * font.ascent;
      break;
  }
  const UINT horizontal = align & TA_CENTER;
  const double shift = horizontal == TA_CENTER ? width / 2 : horizontal == TA_RIGHT ? width : 0.0;
  ox -= bx * shift;
  oy -= by * shift;
  if (align & TA_UPDATECP) {
    const LONG moved = static_cast<LONG>(std::lround(kept(width)));
    const double next = static_cast<double>(state.position.x) + (horizontal == TA_RIGHT ? -moved : horizontal == TA_CENTER ? 0 : moved);
    state.position.x = static_cast<LONG>(std::clamp(next, -2147483648.0, 2147483647.0));
  }

  if (state.path_state == PathState::Open) {
    double px = ox, py = oy;
    for (std::size_t i = 0; i < chars.size(); ++i) {
      add_glyph_outline(font, page, chars[i].code, px, py, state.path);
      px += bx * advances[i];
      py += by * advances[i];
    }
    state.path_new_figure = true;
    return TRUE;
  }

  // A banding surface keeps the text as the dots it paints, in the page's journal, so that every
  // band draws the same glyphs; otherwise the driver gets the text.
  if (!state.memory && state.printer_dc != nullptr && !printer_dc_journals(state.printer_dc)) {
    return ddi_text_out(hdc, state, font, TextRun{x, y, align, options, rect, text, dx, underlined});
  }
  const auto stage = stage_for(state);
  if (stage == nullptr) return FALSE;
  const DrawState ds = text_state(state);
  std::optional<Region> cut;
  if (rect != nullptr && (options & ETO_CLIPPED)) {
    cut = logical_rect_region(state, rect->left, rect->top, rect->right, rect->bottom);
  }
  bool done = true;
  if (rect != nullptr && (options & ETO_OPAQUE)) {
    done = stage->fill_region(logical_rect_region(state, rect->left, rect->top, rect->right, rect->bottom),
                              solid(state.bk_color), R2_COPYPEN, ds) && done;
  }
  if (state.bk_mode == OPAQUE && width > 0) {
    // The text's cell: from the ascent above the baseline to the descent below it.
    const Quad cell{{
        {ox + ux * font.ascent, oy + uy * font.ascent},
        {ox + ux * font.ascent + bx * width, oy + uy * font.ascent + by * width},
        {ox - ux * font.descent + bx * width, oy - uy * font.descent + by * width},
        {ox - ux * font.descent, oy - uy * font.descent},
    }};
    Region background = quads_region({cell});
    if (cut) background = Region::combine(background, *cut, RegionOp::And);
    done = stage->fill_region(background, solid(state.bk_color), R2_COPYPEN, ds) && done;
  }
  std::vector<RECTL> rects;
  std::vector<Quad> turned_lines;
  double px = ox, py = oy;
  unit = 0;
  const bool upright = font.angle == 0.0 && page.identity();
  const LONG line = std::max<LONG>(1, font.em / 14);
  // Underline and strike-out: a band along each character's advance, `below` the baseline (a
  // negative `below` is above it), `line` thick. Upright text gets whole dots; turned text a band
  // turned with it, down being the opposite of the text's up.
  const auto band = [&](double below, std::size_t i) {
    if (upright) {
      const LONG left = static_cast<LONG>(std::lround(px));
      const LONG top = static_cast<LONG>(std::lround(py)) + static_cast<LONG>(below);
      rects.push_back({left, top, left + advances[i], top + line});
      return;
    }
    const double x0 = std::round(px) - ux * below, y0 = std::round(py) - uy * below;
    const double x1 = x0 - ux * line, y1 = y0 - uy * line;
    const double sx = bx * advances[i], sy = by * advances[i];
    turned_lines.push_back({{{x0, y0}, {x0 + sx, y0 + sy}, {x1 + sx, y1 + sy}, {x1, y1}}});
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    add_glyph_dots(font, page, chars[i].code, px, py, rects);
    const bool marked = underlined != nullptr && unit < underlined->size() && (*underlined)[unit];
    const bool near = std::abs(px) < kFarthest && std::abs(py) < kFarthest;
    if (near && (marked || font.lf.lfUnderline != 0)) band(std::max<LONG>(1, font.descent / 2), i);
    if (near && font.lf.lfStrikeOut != 0) band(-(font.ascent / 3), i);
    unit += static_cast<std::size_t>(chars[i].units);
    px += bx * advances[i];
    py += by * advances[i];
  }
  if (!rects.empty() || !turned_lines.empty()) {
    Region glyphs = Region::from_rects(rects);
    if (!turned_lines.empty()) glyphs = Region::combine(glyphs, quads_region(turned_lines), RegionOp::Or);
    if (cut) glyphs = Region::combine(glyphs, *cut, RegionOp::And);
    done = stage->fill_region(glyphs, solid(state.text_color), R2_COPYPEN, ds) && done;
  }
  return done ? TRUE : FALSE;
}

namespace {

struct Line {
  std::u16string text;
  std::vector<bool> underlined;
};

// Box arithmetic in 64 bits, brought back into a LONG: rectangles may hold any coordinates and
// fonts any widths, and their sums, differences and products must not overflow.
LONG box_value(long long value) {
  return static_cast<LONG>(std::clamp<long long>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// "&x" underlines x and "&&" is one '&'.
void strip_prefixes(std::u16string_view in, UINT format, std::u16string& out, std::vector<bool>& underlined) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (!(format & DT_NOPREFIX) && in[i] == u'&') {
      if (i + 1 < in.size()) {
        ++i;
        out += in[i];
        underlined.push_back(in[i] != u'&' && !(format & DT_HIDEPREFIX));
      }
      continue;
    }
    // Tabs stay for DT_EXPANDTABS to place; otherwise each is a space.
    out += in[i] == u'\t' && !(format & DT_EXPANDTABS) ? u' ' : in[i];
    underlined.push_back(false);
  }
}

// The distance between tab stops: eight average characters, or DT_TABSTOP's count from the
// format's second byte.
LONG tab_spacing(const RealFont& font, UINT format) {
  const LONG characters = (format & DT_TABSTOP) ? static_cast<LONG>((format >> 8) & 0xFF) : 8;
  return box_value(std::max<long long>(1, static_cast<long long>(characters == 0 ? 8 : characters) *
                                                std::max<long long>(1, font.ave_width)));
}

// The runs of a line between its tabs, each with where it starts, and the line's width: a tab
// moves on to the next stop.
struct Run {
  std::size_t begin;
  std::size_t end;
  LONG x;
};
std::vector<Run> runs_of(const RealFont& font, std::u16string_view line, LONG spacing, LONG& width) {
  std::vector<Run> runs;
  LONG x = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != u'\t') continue;
    runs.push_back({begin, i, x});
    x = box_value(static_cast<long long>(x) + text_width(font, line.substr(begin, i - begin)));
    if (i < line.size()) x = box_value((static_cast<long long>(x) / spacing + 1) * spacing);
    begin = i + 1;
  }
  width = x;
  return runs;
}

LONG line_width(const RealFont& font, std::u16string_view line, UINT format, LONG spacing) {
  if (!(format & DT_EXPANDTABS)) return text_width(font, line);
  LONG width = 0;
  runs_of(font, line, spacing, width);
  return width;
}

std::vector<Line> lay_out(const RealFont& font, std::u16string_view text, UINT format, LONG width, LONG spacing) {
  std::u16string plain;
  std::vector<bool> marks;
  strip_prefixes(text, format, plain, marks);
  std::vector<Line> lines;
  auto paragraph = [&](std::size_t begin, std::size_t end) {
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
      lines.push_back({plain.substr(begin, end - begin), {marks.begin() + static_cast<std::ptrdiff_t>(begin), marks.begin() + static_cast<std::ptrdiff_t>(end)}});
      return;
    }
    // Greedy breaking at spaces; a word wider than the line keeps a line to itself.
    std::size_t start = begin;
    while (true) {
      std::size_t fit = std::u16string::npos;  // end of the last word that fits
      std::size_t pos = start;
      while (pos <= end) {
        std::size_t word_end = pos;
        while (word_end < end && plain[word_end] != u' ') ++word_end;
        if (fit != std::u16string::npos &&
            line_width(font, std::u16string_view(plain).substr(start, word_end - start), format, spacing) > width) {
          break;
        }
        fit = word_end;
        if (word_end >= end) break;
        pos = word_end + 1;
      }
      lines.push_back({plain.substr(start, fit - start), {marks.begin() + static_cast<std::ptrdiff_t>(start), marks.begin() + static_cast<std::ptrdiff_t>(fit)}});
      std::size_t next = fit;
      while (next < end && plain[next] == u' ') ++next;
      if (next >= end) break;
      start = next;
    }
  };
  if (format & DT_SINGLELINE) {
    std::u16string one;
    std::vector<bool> one_marks;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      if (plain[i] == u'\r' || plain[i] == u'\n') continue;
      one += plain[i];
      one_marks.push_back(marks[i]);
    }
    plain = std::move(one);
    marks = std::move(one_marks);
    paragraph(0, plain.size());
    return lines;
  }
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= plain.size(); ++i) {
    if (i == plain.size() || plain[i] == u'\n') {
      std::size_t end = i;
      if (end > begin && plain[end - 1] == u'\r') --end;
      paragraph(begin, end);
      begin = i + 1;
    }
  }
  return lines;
}

}  // namespace

int draw_text_box(HDC hdc, std::u16string_view text, RECT& box, UINT format) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return 0;
  const RealFont font = realise_font(hdc, *state);
  const LONG spacing = tab_spacing(font, format);
  // DT_TABSTOP's count takes the second byte, so the flags kept there mean nothing with it.
  if (format & DT_TABSTOP) format &= ~0xFF00u;
  const std::vector<Line> lines = lay_out(font, text, format, box_value(static_cast<long long>(box.right) - box.left), spacing);
  const LONG line_height = font.height();
  LONG widest = 0;
  std::vector<LONG> widths;
  for (const Line& line : lines) {
    widths.push_back(line_width(font, line.text, format, spacing));
    widest = std::max(widest, widths.back());
  }
  const LONG total = box_value(static_cast<long long>(line_height) * static_cast<long long>(lines.size()));
  if (format & DT_CALCRECT) {
    box.right = box_value(static_cast<long long>(box.left) + widest);
    box.bottom = box_value(static_cast<long long>(box.top) + total);
    return total;
  }
  LONG top = box.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = box_value(box.top + (static_cast<long long>(box.bottom) - box.top - total) / 2);
    else if (format & DT_BOTTOM) top = box_value(static_cast<long long>(box.bottom) - total);
  }
  const UINT options = (format & DT_NOCLIP) ? 0 : ETO_CLIPPED;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    LONG left = box.left;
    if (format & DT_CENTER) left = box_value(box.left + (static_cast<long long>(box.right) - box.left - widths[i]) / 2);
    else if (format & DT_RIGHT) left = box_value(static_cast<long long>(box.right) - widths[i]);
    const LONG y = box_value(top + static_cast<long long>(line_height) * static_cast<long long>(i));
    if (lines[i].text.empty()) continue;
    if (!(format & DT_EXPANDTABS)) {
      if (!draw_text(hdc, *state, left, y, TA_LEFT | TA_TOP, options, &box, lines[i].text, nullptr, &lines[i].underlined)) return 0;
      continue;
    }
    LONG ignored = 0;
    for (const Run& run : runs_of(font, lines[i].text, spacing, ignored)) {
      if (run.end == run.begin) continue;
      const std::vector<bool> marks(lines[i].underlined.begin() + static_cast<std::ptrdiff_t>(run.begin),
                                    lines[i].underlined.begin() + static_cast<std::ptrdiff_t>(run.end));
      if (!draw_text(hdc, *state, box_value(static_cast<long long>(left) + run.x), y, TA_LEFT | TA_TOP, options, &box,
                     std::u16string_view(lines[i].text).substr(run.begin, run.end - run.begin), nullptr, &marks)) {
        return 0;
      }
    }
  }
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))
             ? box_value(static_cast<long long>(top) - box.top + total)
             : total;
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

namespace {

std::u16string widen(LPCSTR text, int count) {
  if (text == nullptr) return {};
  if (count < 0) count = static_cast<int>(std::strlen(text));
  std::u16string wide(static_cast<std::size_t>(count), u'\0');
  const int n = count == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, text, count, wide.data(), count);
  wide.resize(static_cast<std::size_t>(std::max(n, 0)));
  return wide;
}

}  // namespace

extern "C" WINPLAT_EXPORT BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect,
                                                  LPCWSTR lpString, UINT c, const INT* lpDx) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  if (lpString == nullptr && c > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (c > (1u << 20)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string_view text = c == 0 ? std::u16string_view() : std::u16string_view(lpString, c);
  return draw_text(hdc, *state, x, y, state->text_align, options, lprect, text, lpDx, nullptr);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PolyTextOutW(HDC hdc, const POLYTEXTW* ppt, int nstrings) {
  if (nstrings < 0 || (ppt == nullptr && nstrings > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (int i = 0; i < nstrings; ++i) {
    const POLYTEXTW& t = ppt[i];
    if (!ExtTextOutW(hdc, t.x, t.y, t.uiFlags, &t.rcl, t.lpstr, t.n, t.pdx)) return FALSE;
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  journal_text(hdc, x, y, lpString, c);
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ExtTextOutW(hdc, x, y, 0, nullptr, lpString, static_cast<UINT>(c), nullptr);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  if (c < 0 || (lpString == nullptr && c > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string wide = widen(lpString, c);
  return ExtTextOutW(hdc, x, y, 0, nullptr, wide.data(), static_cast<UINT>(wide.size()), nullptr);
}

extern "C" WINPLAT_EXPORT int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (lprc == nullptr || (lpchText == nullptr && cchText != 0) || cchText < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view text;
  if (lpchText != nullptr) text = cchText == -1 ? std::u16string_view(lpchText) : std::u16string_view(lpchText, static_cast<std::size_t>(cchText));
  return draw_text_box(hdc, text, *lprc, format);
}

extern "C" WINPLAT_EXPORT int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  if (lprc == nullptr || (lpchText == nullptr && cchText != 0) || cchText < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string wide = widen(lpchText, cchText);
  return draw_text_box(hdc, wide, *lprc, format);
}
