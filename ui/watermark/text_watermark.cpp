// A text watermark: the font from the description, the text's extent, its outline as a path,
// the letters filled or outlined, the frame, and the reported box.
//
// Print mode draws for a recording that the driver later plays over other pages, where it must
// colour only the letters: an XOR rectangle over the whole page, the letters ANDed with the
// watermark's brush, and the same XOR rectangle again leave the page as it was outside the
// letters and the colour (or the colour on the pattern's 0 bits) inside them, on white paper.
#include "watermark/watermark_state.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <algorithm>
#include <array>

namespace wmdraw {

namespace {

// The see-through pattern: 8 x 8 dots, rows of 2 bytes (the second outside the dots). A 0 bit
// takes the text colour, a 1 bit the background colour.
constexpr BYTE kPatternRows[16] = {0x7F, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
                                   0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};

// How many of the pattern's 64 dots take the colour.
constexpr int inked_pattern_dots() {
  int inked = 0;
  for (int row = 0; row < 8; ++row) {
    for (int bit = 0; bit < 8; ++bit) inked += (kPatternRows[2 * row] >> bit & 1) == 0 ? 1 : 0;
  }
  return inked;
}

// The ellipse's Bezier constant for a quarter turn.
constexpr double kBezierQuarter = 0.5522847;

constexpr int kPreviewPenWidth = 1;
constexpr int kPrintOutlineWidth = 5;

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// An object selected into the DC for a scope: selected out again and, when made here, deleted.
class Selection {
 public:
  Selection(HDC hdc, HGDIOBJ object, bool owned) : hdc_(hdc), object_(object), owned_(owned) {
    if (object_ != nullptr) previous_ = SelectObject(hdc_, object_);
  }
  ~Selection() {
    if (previous_ != nullptr) SelectObject(hdc_, previous_);
    if (owned_ && object_ != nullptr) DeleteObject(object_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  bool ok() const { return object_ != nullptr && previous_ != nullptr; }

 private:
  HDC hdc_;
  HGDIOBJ object_;
  bool owned_;
  HGDIOBJ previous_ = nullptr;
};

// The path fetched with GetPath: points and their types, in two zero-filled blocks.
class FetchedPath {
 public:
  ~FetchedPath() {
    if (points_ != nullptr) GlobalFree(points_);
    if (types_ != nullptr) GlobalFree(types_);
  }
  bool fetch(HDC hdc) {
    count_ = GetPath(hdc, nullptr, nullptr, 0);
    if (count_ < 0) return false;
    if (count_ == 0) return true;
    points_ = GlobalAlloc(GPTR, static_cast<SIZE_T>(count_) * sizeof(POINT));
    types_ = GlobalAlloc(GPTR, static_cast<SIZE_T>(count_));
    if (points_ == nullptr || types_ == nullptr) return false;
    return GetPath(hdc, points(), types(), count_) != -1;
  }
  POINT* points() const { return static_cast<POINT*>(points_); }
  BYTE* types() const { return static_cast<BYTE*>(types_); }
  int count() const { return count_; }

 private:
  HGLOBAL points_ = nullptr;
  HGLOBAL types_ = nullptr;
  int count_ = 0;
};

enum class Replay { IntoPath, Outline };

// Walks the fetched path: a move starts a figure; each run of lines goes out as one PolylineTo,
// each run of Beziers as one PolyBezierTo. Outlines end every figure with a line back to its
// first point; a path closes its last figure. The close-figure marks are not looked at.
void replay(HDC hdc, const FetchedPath& path, Replay how) {
  const POINT* points = path.points();
  const BYTE* types = path.types();
  const int count = path.count();
  bool figure_open = false;
  POINT first{0, 0};
  int i = 0;
  while (i < count) {
    const BYTE type = types[i] & static_cast<BYTE>(~PT_CLOSEFIGURE);
    if (type == PT_MOVETO || !figure_open) {
      if (figure_open && how == Replay::Outline) LineTo(hdc, first.x, first.y);
      first = points[i];
      MoveToEx(hdc, first.x, first.y, nullptr);
      figure_open = true;
      if (type == PT_MOVETO) ++i;
      continue;
    }
    int run = i;
    while (run < count && (types[run] & static_cast<BYTE>(~PT_CLOSEFIGURE)) == type) ++run;
    const int length = run - i;
    if (type == PT_BEZIERTO) {
      const int whole = length - length % 3;
      if (whole > 0) PolyBezierTo(hdc, points + i, static_cast<DWORD>(whole));
    } else {
      PolylineTo(hdc, points + i, static_cast<DWORD>(length));
    }
    i = run;
  }
  if (figure_open && how == Replay::Outline) LineTo(hdc, first.x, first.y);
  if (figure_open && how == Replay::IntoPath) CloseFigure(hdc);
}

// The brush the letters and a printed frame are ANDed with: the colour itself when opaque, else
// the pattern.
HBRUSH make_mask_brush(const WatermarkState& s) {
  if (s.opaque()) return CreateSolidBrush(s.color);
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, kPatternRows);
  if (pattern == nullptr) return nullptr;
  HBRUSH brush = CreatePatternBrush(pattern);
  DeleteObject(obj(pattern));
  return brush;
}

// The XOR rectangle over the whole page that comes before and after every masked fill.
bool xor_page(HDC hdc, const WatermarkState& s) {
  const Selection brush(hdc, obj(CreateSolidBrush(s.color)), true);
  if (!brush.ok()) return false;
  SetROP2(hdc, R2_XORPEN);
  return Rectangle(hdc, 0, 0, s.layout.fill_right, s.layout.fill_bottom) != FALSE;
}

// XOR, the shape ANDed with the mask brush, XOR again. `shape` draws (or fills) the shape.
template <typename Shape>
bool masked_print(HDC hdc, const WatermarkState& s, int fill_mode, Shape shape) {
  const Selection pen(hdc, GetStockObject(NULL_PEN), false);
  if (!xor_page(hdc, s)) return false;
  {
    const Selection brush(hdc, obj(make_mask_brush(s)), true);
    if (!brush.ok()) return false;
    SetTextColor(hdc, 0x000000);
    SetBkColor(hdc, 0xFFFFFF);
    SetROP2(hdc, R2_MASKPEN);
    SetPolyFillMode(hdc, fill_mode);
    shape();
  }
  return xor_page(hdc, s);
}

int preview_rop(const WatermarkState& s) { return s.opaque() ? R2_COPYPEN : R2_MASKPEN; }

// The colour the preview fills with. A see-through fill prints only on the pattern's 0 bits,
// which at the printer's resolution reads as the colour thinned with white by the share of
// those dots; the preview is too coarse for the pattern itself, so it shows that tone.
COLORREF preview_fill_colour(const WatermarkState& s) {
  if (s.opaque()) return s.color;
  const auto thinned = [](COLORREF channel) { return 255 - (255 - channel) * inked_pattern_dots() / 64; };
  return RGB(thinned(GetRValue(s.color)), thinned(GetGValue(s.color)), thinned(GetBValue(s.color)));
}

bool draw_letters(HDC hdc, const WatermarkState& s) {
  FetchedPath path;
  if (!path.fetch(hdc)) return false;
  if (s.frame == WMK_FRAME_OUTLINE) {
    const int width = s.mode == Mode::Preview ? kPreviewPenWidth : kPrintOutlineWidth;
    const Selection pen(hdc, obj(CreatePen(PS_SOLID, width, s.color)), true);
    if (!pen.ok()) return false;
    SetROP2(hdc, preview_rop(s));
    replay(hdc, path, Replay::Outline);
    return true;
  }
  const auto rebuild = [&] {
    BeginPath(hdc);
    replay(hdc, path, Replay::IntoPath);
    EndPath(hdc);
  };
  if (s.mode == Mode::Preview) {
    rebuild();
    const Selection brush(hdc, obj(CreateSolidBrush(preview_fill_colour(s))), true);
    if (!brush.ok()) return false;
    const Selection pen(hdc, GetStockObject(NULL_PEN), false);
    SetBkMode(hdc, TRANSPARENT);
    SetROP2(hdc, preview_rop(s));
    SetPolyFillMode(hdc, WINDING);
    FillPath(hdc);
    return true;
  }
  return masked_print(hdc, s, WINDING, [&] {
    rebuild();
    FillPath(hdc);
  });
}

// The four Beziers of an ellipse drawn from its top point (x, y), counter-clockwise.
void ellipse_from_top(HDC hdc, LONG x, LONG y, LONG rx, LONG ry) {
  const auto t = [](double v) { return static_cast<LONG>(v); };
  const double k = kBezierQuarter;
  const std::array<POINT, 12> p{{
      {t(x - k * rx), y}, {x - rx, t(y + ry - k * ry)}, {x - rx, y + ry},
      {x - rx, t(y + ry + k * ry)}, {t(x - k * rx), y + 2 * ry}, {x, y + 2 * ry},
      {t(x + k * rx), y + 2 * ry}, {x + rx, t(y + ry + k * ry)}, {x + rx, y + ry},
      {x + rx, t(y + ry - k * ry)}, {t(x + k * rx), y}, {x, y},
  }};
  for (std::size_t i = 0; i < p.size(); i += 3) PolyBezierTo(hdc, p.data() + i, 3);
}

POINT pt(Point p) { return {p.x, p.y}; }

bool draw_frame(HDC hdc, const WatermarkState& s) {
  if (s.frame != WMK_FRAME_RECTANGLE && s.frame != WMK_FRAME_CIRCLE) return true;
  const Layout& l = s.layout;
  if (s.mode == Mode::Preview) {
    // The printed ring is filled through the pattern as the letters are.
    const int width = std::max(1, (s.size / 30) / 10);
    const Selection pen(hdc, obj(CreatePen(PS_SOLID, width, preview_fill_colour(s))), true);
    if (!pen.ok()) return false;
    const Selection brush(hdc, GetStockObject(NULL_BRUSH), false);
    SetROP2(hdc, preview_rop(s));
    if (s.frame == WMK_FRAME_CIRCLE) {
      Ellipse(hdc, l.circle_origin.x, l.circle_origin.y, l.circle_origin.x + l.circle_side,
              l.circle_origin.y + l.circle_side);
    } else if (s.angle == 0) {
      Rectangle(hdc, l.box_origin.x, l.box_origin.y, l.box_origin.x + l.box_width, l.box_origin.y + l.box_height);
    } else {
      const POINT ring[] = {pt(l.text.top_left), pt(l.text.top_right), pt(l.text.bottom_right),
                            pt(l.text.bottom_left), pt(l.text.top_left)};
      Polyline(hdc, ring, 5);
    }
    return true;
  }
  SetBkMode(hdc, TRANSPARENT);
  if (s.frame == WMK_FRAME_RECTANGLE) {
    // The ring between the two boxes: one polygon of both outlines, filled under ALTERNATE.
    const POINT ring[] = {pt(l.text.top_left),   pt(l.text.top_right),    pt(l.text.bottom_right),
                          pt(l.text.bottom_left), pt(l.text.top_left),     pt(l.frame.top_left),
                          pt(l.frame.top_right), pt(l.frame.bottom_right), pt(l.frame.bottom_left),
                          pt(l.frame.top_left)};
    return masked_print(hdc, s, ALTERNATE, [&] { Polygon(hdc, ring, 10); });
  }
  // A ring of width m: the outer ellipse and the inner one, joined at the top, under ALTERNATE.
  const LONG m = l.margin;
  const LONG x = l.box_origin.x + l.box_width / 2;
  const LONG y = l.box_origin.y;
  return masked_print(hdc, s, ALTERNATE, [&] {
    BeginPath(hdc);
    MoveToEx(hdc, x, y, nullptr);
    ellipse_from_top(hdc, x, y, l.box_width / 2, l.box_height / 2);
    LineTo(hdc, x, y + m);
    ellipse_from_top(hdc, x, y + m, l.box_width / 2 - m, l.box_height / 2 - m);
    LineTo(hdc, x, y);
    CloseFigure(hdc);
    EndPath(hdc);
    FillPath(hdc);
  });
}

LONG smallest_x(const Corners& c) {
  return std::min<LONG>({c.top_left.x, c.top_right.x, c.bottom_right.x, c.bottom_left.x});
}
LONG smallest_y(const Corners& c) {
  return std::min<LONG>({c.top_left.y, c.top_right.y, c.bottom_right.y, c.bottom_left.y});
}

void report_box(const WatermarkState& s, const LayoutInput& in, WMKBOX& box) {
  const Layout& l = s.layout;
  const bool circle = s.frame == WMK_FRAME_CIRCLE;
  if (s.mode == Mode::Print) {
    const Point origin = print_origin(in, l);
    box.wbOriginX = origin.x;
    box.wbOriginY = origin.y;
    box.wbLeft = circle ? l.circle_origin.x : smallest_x(l.text);
    box.wbTop = circle ? l.circle_origin.y : smallest_y(l.text);
    return;
  }
  box.wbOriginX = l.position.x - s.target_left;
  box.wbOriginY = l.position.y - s.target_top;
  box.wbLeft = circle ? l.circle_origin.x : smallest_x(l.frame);
  box.wbTop = circle ? l.circle_origin.y : smallest_y(l.frame);
  box.wbTextLeft = l.position.x;
  box.wbTextRight = l.position.x + in.width;
  box.wbTextTop = l.position.y;
  box.wbTextBottom = l.position.y + in.height;
  const auto [anchor, opposite] = anchor_and_opposite(s.anchor, l.text);
  box.wbAnchorX = anchor.x;
  box.wbAnchorY = anchor.y;
  box.wbOppositeX = opposite.x;
  box.wbOppositeY = opposite.y;
}

// Everything between SaveDC and RestoreDC; the font and clip are the caller's to delete.
DWORD draw_with_font(HDC hdc, WatermarkState& s, HFONT& font, WMKBOX* box) {
  auto* working = static_cast<LOGFONTW*>(GlobalAlloc(GPTR, sizeof(LOGFONTW)));
  if (working == nullptr) return 0;
  *working = s.font;
  const int height = MulDiv(s.size, s.resolution, 72);
  working->lfHeight = height == 0 ? -1 : -height;
  working->lfWidth = 0;
  working->lfEscapement = s.angle * 10;
  working->lfOrientation = 0;
  working->lfWeight = (s.style & 1) != 0 ? FW_BOLD : FW_NORMAL;
  working->lfItalic = (s.style & 2) != 0 ? 1 : 0;
  working->lfOutPrecision = s.mode == Mode::Preview ? OUT_TT_ONLY_PRECIS : OUT_OUTLINE_PRECIS;
  font = CreateFontIndirectW(working);
  GlobalFree(working);
  if (font == nullptr) return 0;
  SelectObject(hdc, obj(font));

  SIZE extent{0, 0};
  const int length = lstrlenW(s.text);
  if (!GetTextExtentPoint32W(hdc, s.text, length, &extent)) return 0;
  if ((s.style & 2) != 0) extent.cx += extent.cy / 4;

  const LayoutInput in = s.layout_input(extent.cx, extent.cy);
  s.layout = compute_layout(in);

  SetBkMode(hdc, TRANSPARENT);
  BeginPath(hdc);
  TextOutW(hdc, s.layout.position.x, s.layout.position.y, s.text, length);
  EndPath(hdc);

  if (!draw_letters(hdc, s)) return 0;
  if (!draw_frame(hdc, s)) return 0;
  if (box != nullptr) report_box(s, in, *box);
  return size_result(s.layout.box_width, s.layout.box_height);
}

}  // namespace

DWORD draw_text_watermark(HDC hdc, WatermarkState& s, WMKBOX* box) {
  const int saved = SaveDC(hdc);
  if (saved == 0) return 0;
  HRGN clip = nullptr;
  HFONT font = nullptr;
  DWORD result = 0;
  if (s.mode == Mode::Preview) {
    clip = CreateRectRgn(s.target_left, s.target_top, s.target_left + s.target_width,
                         s.target_top + s.target_height);
    if (clip != nullptr) SelectClipRgn(hdc, clip);
  }
  if (s.mode == Mode::Print || clip != nullptr) result = draw_with_font(hdc, s, font, box);
  // RestoreDC selects the DC's own font back, so ours can go.
  RestoreDC(hdc, saved);
  if (font != nullptr) DeleteObject(obj(font));
  if (clip != nullptr) DeleteObject(obj(clip));
  return result;
}

}  // namespace wmdraw
