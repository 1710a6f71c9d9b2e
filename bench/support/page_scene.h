// Pages of an application's document held as a list of drawing items, so that one page can be
// drawn through GDI on any DC (a printer DC prints it through the driver) and written as a PDF
// page with the same content for another renderer. The items are the kinds an office document
// carries: text runs, shapes with pens and brushes (solid, hatched, dashed, wide), curves, an
// elliptic clip, DIB images (24 bits, 5-6-5 bit fields, 8 bits plain or run-length coded, 1
// bit) stretched, copied dot for dot, tiled or through a mask, and rectangles filled by PatBlt
// with a solid, hatched or pattern brush.
//
// Coordinates are device dots of the printable page (GetDeviceCaps HORZRES x VERTRES), y down,
// as an application draws on a printer DC in MM_TEXT. In the PDF one user unit is one dot: the
// page's first operator maps dots onto the paper at its resolution, y up, shifted by the
// printable area's offset.
//
// What PDF cannot say the same way: an XOR pen is painted as a plain stroke, and text is set in
// the standard PDF faces (Helvetica for the sans faces, Times for the serif one), which the
// interpreter renders from its own fonts, as the driver renders the DejaVu faces it downloads.
#pragma once

#include "page_generator.h"
#include "pdf_writer.h"

#include <winplat/gdi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace bench::scene {

// The printable page and the paper it lies on, in dots.
struct SheetGeometry {
  int width = 0;  // printable
  int height = 0;
  int dpi = 0;
  int paper_width = 0;
  int paper_height = 0;
  int offset_x = 0;  // the printable area's corner on the paper
  int offset_y = 0;
};

inline SheetGeometry sheet_geometry(HDC dc) {
  SheetGeometry g;
  g.width = GetDeviceCaps(dc, HORZRES);
  g.height = GetDeviceCaps(dc, VERTRES);
  g.dpi = GetDeviceCaps(dc, LOGPIXELSX);
  g.paper_width = GetDeviceCaps(dc, PHYSICALWIDTH);
  g.paper_height = GetDeviceCaps(dc, PHYSICALHEIGHT);
  g.offset_x = GetDeviceCaps(dc, PHYSICALOFFSETX);
  g.offset_y = GetDeviceCaps(dc, PHYSICALOFFSETY);
  if (g.paper_width < g.width || g.paper_height < g.height) {
    g.paper_width = g.width;
    g.paper_height = g.height;
    g.offset_x = g.offset_y = 0;
  }
  return g;
}

enum class PenKind { None, Cosmetic, Wide, DashedFlat };

struct Pen {
  PenKind kind = PenKind::Cosmetic;
  COLORREF colour = RGB(0, 0, 0);
  int width = 1;  // dots; Wide and DashedFlat only
  bool dashed = false;  // Cosmetic only
};

enum class BrushKind { None, Solid, DiagCross, Pattern };

struct Image;

struct Brush {
  BrushKind kind = BrushKind::None;
  COLORREF colour = RGB(0, 0, 0);
  std::shared_ptr<const Image> pattern = nullptr;  // Pattern: the DIB repeated from the page's corner
};

enum class Shape { Rectangle, Ellipse, Polygon, Polyline, Bezier };

struct Figure {
  Shape shape = Shape::Rectangle;
  std::vector<POINT> points;  // Rectangle and Ellipse: the two corners
  Pen pen;
  Brush brush;
  bool winding = false;
  bool xor_pen = false;
};

struct Text {
  const char16_t* face = u"DejaVu Serif";
  int height = 0;      // the em, in dots
  int escapement = 0;  // tenths of a degree, anticlockwise
  int weight = 400;
  int x = 0;  // the cell's top left corner
  int y = 0;
  std::string text;  // ASCII
  COLORREF colour = RGB(0, 0, 0);
};

// How an image reaches the page.
enum class Placing {
  Stretch,    // StretchDIBits into `dest` (right and bottom exclusive)
  DotForDot,  // SetDIBitsToDevice at its own size, its top left at dest's
  Tiled,      // at its own size again and again from dest's top left, cut off at dest's edges
  Masked,     // MaskBlt at its own size at dest's top left: painted where `mask` is 1, the page
              // kept elsewhere
};

// A DIB and where it goes.
struct Image {
  RECT dest{};
  int width = 0;
  int height = 0;
  int bpp = 24;                       // 24, 16 (5-6-5 bit fields), 8 or 1
  std::vector<COLORREF> palette;      // 8 and 1 bits; the colour table, as long as it is
  std::vector<std::uint8_t> bits;     // as a DIB: rows bottom-up, each padded to 4 bytes
  Placing placing = Placing::Stretch;
  bool top_down = false;              // rows top first
  bool rle = false;                   // 8 bits only: `bits` are run-length codes (BI_RLE8)
  bool nearest = false;               // stretched dot by dot (STRETCH_DELETESCANS)
  std::vector<std::uint8_t> mask{};   // Masked: one bit a dot, rows top first, each padded to 2 bytes
  std::size_t stride() const { return ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4; }
  std::size_t mask_stride() const { return (static_cast<std::size_t>(width) + 15) / 16 * 2; }
};

// A rectangle painted with a brush through PatBlt (PATCOPY): exactly the box, no outline.
struct Fill {
  RECT box{};
  Brush brush;
};

// Clips what follows to an ellipse, or (an empty box) lifts the clip.
struct Clip {
  RECT ellipse{};
  bool on() const { return ellipse.right > ellipse.left; }
};

using Item = std::variant<Figure, Text, Image, Clip, Fill>;

struct Page {
  std::vector<Item> items;
};

// ---- Drawing through GDI --------------------------------------------------------------------

namespace detail {

// The header and colour table (or the three masks of a bit-field image) as BITMAPINFO. A
// palette shorter than the depth allows is given as it is, with biClrUsed saying how long.
inline std::vector<std::uint8_t> bitmap_info(const Image& image) {
  const std::size_t colours = image.bpp <= 8 ? std::min(image.palette.size(), std::size_t{1} << image.bpp) : 0;
  const std::size_t table = image.bpp == 16 ? 3 * sizeof(DWORD) : colours * sizeof(RGBQUAD);
  std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + table, 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = image.width;
  h.biHeight = image.top_down ? -image.height : image.height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(image.bpp);
  h.biCompression = image.bpp == 16 ? BI_BITFIELDS : image.rle ? BI_RLE8 : BI_RGB;
  h.biSizeImage = static_cast<DWORD>(image.bits.size());
  h.biClrUsed = static_cast<DWORD>(colours);
  std::memcpy(info.data(), &h, sizeof h);
  if (image.bpp == 16) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info.data() + sizeof h, masks, sizeof masks);
  }
  for (std::size_t i = 0; i < colours; ++i) {
    const COLORREF c = image.palette[i];
    const RGBQUAD q{GetBValue(c), GetGValue(c), GetRValue(c), 0};
    std::memcpy(info.data() + sizeof h + i * sizeof q, &q, sizeof q);
  }
  return info;
}

template <typename Handle>
HGDIOBJ gdi(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

inline HGDIOBJ make_pen(const Pen& p) {
  switch (p.kind) {
    case PenKind::None:
      return nullptr;
    case PenKind::Cosmetic:
      return gdi(CreatePen(p.dashed ? PS_DASH : PS_SOLID, 0, p.colour));
    case PenKind::Wide:
      return gdi(CreatePen(PS_SOLID, p.width, p.colour));
    case PenKind::DashedFlat: {
      LOGBRUSH brush{BS_SOLID, p.colour, 0};
      return gdi(ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, static_cast<DWORD>(p.width), &brush, 0, nullptr));
    }
  }
  return nullptr;
}

inline HGDIOBJ make_brush(const Brush& b) {
  switch (b.kind) {
    case BrushKind::None:
      return nullptr;
    case BrushKind::Solid:
      return gdi(CreateSolidBrush(b.colour));
    case BrushKind::DiagCross:
      return gdi(CreateHatchBrush(HS_DIAGCROSS, b.colour));
    case BrushKind::Pattern: {
      if (b.pattern == nullptr) return nullptr;
      // The packed DIB: header and colour table, then the bits.
      std::vector<std::uint8_t> packed = bitmap_info(*b.pattern);
      packed.insert(packed.end(), b.pattern->bits.begin(), b.pattern->bits.end());
      return gdi(CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS));
    }
  }
  return nullptr;
}

// Draws one image as its placing says; the number of calls that failed.
inline int draw_image(HDC dc, const Image& im) {
  const std::vector<std::uint8_t> info_bytes = bitmap_info(im);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(info_bytes.data());
  const RECT& d = im.dest;
  switch (im.placing) {
    case Placing::Stretch: {
      const int old_mode = im.nearest ? SetStretchBltMode(dc, STRETCH_DELETESCANS) : 0;
      const int lines = StretchDIBits(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, 0, 0, im.width, im.height,
                                      im.bits.data(), info, DIB_RGB_COLORS, SRCCOPY);
      if (old_mode != 0) SetStretchBltMode(dc, old_mode);
      return lines > 0 ? 0 : 1;
    }
    case Placing::DotForDot:
      return SetDIBitsToDevice(dc, d.left, d.top, static_cast<DWORD>(im.width), static_cast<DWORD>(im.height), 0, 0, 0,
                               static_cast<UINT>(im.height), im.bits.data(), info, DIB_RGB_COLORS) > 0
                 ? 0
                 : 1;
    case Placing::Tiled: {
      // Whole tiles under a clip to the box, which cuts the last row and column as copying
      // part of a tile would.
      int failed = 0;
      const int saved = SaveDC(dc);
      IntersectClipRect(dc, d.left, d.top, d.right, d.bottom);
      for (LONG y = d.top; y < d.bottom; y += im.height) {
        for (LONG x = d.left; x < d.right; x += im.width) {
          failed += StretchDIBits(dc, x, y, im.width, im.height, 0, 0, im.width, im.height, im.bits.data(), info,
                                  DIB_RGB_COLORS, SRCCOPY) > 0
                        ? 0
                        : 1;
        }
      }
      RestoreDC(dc, saved);
      return failed;
    }
    case Placing::Masked: {
      HDC memory = CreateCompatibleDC(dc);
      HBITMAP picture = CreateCompatibleBitmap(memory, im.width, im.height);
      HGDIOBJ old = SelectObject(memory, gdi(picture));
      SetDIBitsToDevice(memory, 0, 0, static_cast<DWORD>(im.width), static_cast<DWORD>(im.height), 0, 0, 0,
                        static_cast<UINT>(im.height), im.bits.data(), info, DIB_RGB_COLORS);
      HBITMAP mask = CreateBitmap(im.width, im.height, 1, 1, im.mask.data());
      constexpr DWORD kKeepPage = 0x00AA0029;
      const BOOL done = MaskBlt(dc, d.left, d.top, im.width, im.height, memory, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, kKeepPage));
      SelectObject(memory, old);
      DeleteDC(memory);
      DeleteObject(gdi(picture));
      DeleteObject(gdi(mask));
      return done ? 0 : 1;
    }
  }
  return 1;
}

}  // namespace detail

// Draws the page on dc; the number of drawing calls that failed.
inline int draw(HDC dc, const Page& page) {
  using detail::gdi;
  int failed = 0;
  const int saved = SaveDC(dc);
  SetBkMode(dc, TRANSPARENT);
  HRGN clip = nullptr;
  for (const Item& item : page.items) {
    if (const auto* f = std::get_if<Figure>(&item)) {
      HGDIOBJ pen = detail::make_pen(f->pen);
      HGDIOBJ brush = detail::make_brush(f->brush);
      SelectObject(dc, pen != nullptr ? pen : GetStockObject(NULL_PEN));
      SelectObject(dc, brush != nullptr ? brush : GetStockObject(NULL_BRUSH));
      SetPolyFillMode(dc, f->winding ? WINDING : ALTERNATE);
      SetROP2(dc, f->xor_pen ? R2_XORPEN : R2_COPYPEN);
      // A hatch paints its gaps with the background, as a document's hatched fill does.
      SetBkMode(dc, f->brush.kind == BrushKind::DiagCross ? OPAQUE : TRANSPARENT);
      const POINT* p = f->points.data();
      const int n = static_cast<int>(f->points.size());
      BOOL done = FALSE;
      switch (f->shape) {
        case Shape::Rectangle:
          done = Rectangle(dc, p[0].x, p[0].y, p[1].x, p[1].y);
          break;
        case Shape::Ellipse:
          done = Ellipse(dc, p[0].x, p[0].y, p[1].x, p[1].y);
          break;
        case Shape::Polygon:
          done = Polygon(dc, p, n);
          break;
        case Shape::Polyline:
          done = Polyline(dc, p, n);
          break;
        case Shape::Bezier:
          done = PolyBezier(dc, p, static_cast<DWORD>(n));
          break;
      }
      failed += done ? 0 : 1;
      SelectObject(dc, GetStockObject(NULL_PEN));
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      if (pen != nullptr) DeleteObject(pen);
      if (brush != nullptr) DeleteObject(brush);
      SetBkMode(dc, TRANSPARENT);
    } else if (const auto* t = std::get_if<Text>(&item)) {
      HFONT font = CreateFontW(-t->height, 0, t->escapement, t->escapement, t->weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                               0, 0, t->face);
      HGDIOBJ old = SelectObject(dc, gdi(font));
      SetTextColor(dc, t->colour);
      const std::u16string wide(t->text.begin(), t->text.end());
      failed += TextOutW(dc, t->x, t->y, wide.c_str(), static_cast<int>(wide.size())) ? 0 : 1;
      SelectObject(dc, old);
      DeleteObject(gdi(font));
    } else if (const auto* im = std::get_if<Image>(&item)) {
      failed += detail::draw_image(dc, *im);
    } else if (const auto* fill = std::get_if<Fill>(&item)) {
      HGDIOBJ brush = detail::make_brush(fill->brush);
      HGDIOBJ old = SelectObject(dc, brush != nullptr ? brush : GetStockObject(NULL_BRUSH));
      // A hatch paints its gaps with the background, as for figures.
      SetBkMode(dc, fill->brush.kind == BrushKind::DiagCross ? OPAQUE : TRANSPARENT);
      const RECT& b = fill->box;
      failed += PatBlt(dc, b.left, b.top, b.right - b.left, b.bottom - b.top, PATCOPY) ? 0 : 1;
      SetBkMode(dc, TRANSPARENT);
      SelectObject(dc, old);
      if (brush != nullptr) DeleteObject(brush);
    } else if (const auto* c = std::get_if<Clip>(&item)) {
      if (clip != nullptr) DeleteObject(gdi(clip));
      clip = c->on() ? CreateEllipticRgn(c->ellipse.left, c->ellipse.top, c->ellipse.right, c->ellipse.bottom) : nullptr;
      SelectClipRgn(dc, clip);
    }
  }
  SelectClipRgn(dc, nullptr);
  if (clip != nullptr) DeleteObject(gdi(clip));
  RestoreDC(dc, saved);
  return failed;
}

// ---- Writing as PDF -------------------------------------------------------------------------

namespace detail {

inline std::string num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.4f", v);
  std::string out = s;
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

inline std::string rgb(COLORREF c) {
  return num(GetRValue(c) / 255.0) + " " + num(GetGValue(c) / 255.0) + " " + num(GetBValue(c) / 255.0);
}

// An ellipse in the box as four cubic curves.
inline std::string ellipse_path(double left, double top, double right, double bottom) {
  const double k = 0.5522847498;
  const double cx = (left + right) / 2, cy = (top + bottom) / 2, rx = (right - left) / 2, ry = (bottom - top) / 2;
  std::string s = num(cx + rx) + " " + num(cy) + " m\n";
  auto curve = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    s += num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2) + " " + num(x3) + " " + num(y3) + " c\n";
  };
  curve(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  curve(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  curve(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  curve(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  return s + "h\n";
}

inline std::string figure_path(const Figure& f) {
  const std::vector<POINT>& p = f.points;
  std::string s;
  switch (f.shape) {
    case Shape::Rectangle:
      return std::to_string(p[0].x) + " " + std::to_string(p[0].y) + " " + std::to_string(p[1].x - p[0].x) + " " +
             std::to_string(p[1].y - p[0].y) + " re\n";
    case Shape::Ellipse:
      return ellipse_path(p[0].x, p[0].y, p[1].x, p[1].y);
    case Shape::Polygon:
    case Shape::Polyline:
      for (std::size_t i = 0; i < p.size(); ++i) {
        s += std::to_string(p[i].x) + " " + std::to_string(p[i].y) + (i == 0 ? " m\n" : " l\n");
      }
      return f.shape == Shape::Polygon ? s + "h\n" : s;
    case Shape::Bezier:
      s = std::to_string(p[0].x) + " " + std::to_string(p[0].y) + " m\n";
      for (std::size_t i = 1; i + 2 < p.size(); i += 3) {
        for (std::size_t j = i; j < i + 3; ++j) s += std::to_string(p[j].x) + " " + std::to_string(p[j].y) + " ";
        s += "c\n";
      }
      return s;
  }
  return s;
}

inline bool closed(Shape s) { return s == Shape::Rectangle || s == Shape::Ellipse || s == Shape::Polygon; }

inline const char* pdf_font(const Text& t) {
  const std::u16string face = t.face;
  const bool serif = face.find(u"Serif") != std::u16string::npos || face.find(u"Times") != std::u16string::npos;
  const bool bold = t.weight >= 600;
  if (serif) return bold ? "/TiB" : "/Ti";
  return bold ? "/HeB" : "/He";
}

// The path filled with the brush; `pattern` names the page's tiling pattern of a pattern brush.
inline std::string brush_fill(const Brush& b, const std::string& path, const char* fill_op, const std::string& pattern) {
  switch (b.kind) {
    case BrushKind::None:
      return "";
    case BrushKind::Solid:
      return rgb(b.colour) + " rg\n" + path + fill_op;
    case BrushKind::DiagCross:
      // The gaps in the background colour (white), then the lines.
      return "1 1 1 rg\n" + path + fill_op + "/HatchSpace cs " + rgb(b.colour) + " /Hatch scn\n" + path + fill_op;
    case BrushKind::Pattern:
      return pattern.empty() ? "" : "/Pattern cs " + pattern + " scn\n" + path + fill_op;
  }
  return "";
}

inline std::string figure_content(const Figure& f, const std::string& pattern = {}) {
  std::string s = "q\n";
  const std::string path = figure_path(f);
  if (closed(f.shape)) s += brush_fill(f.brush, path, f.winding ? "f\n" : "f*\n", pattern);
  if (f.pen.kind != PenKind::None) {
    s += rgb(f.pen.colour) + " RG\n";
    switch (f.pen.kind) {
      case PenKind::Cosmetic:
        s += f.pen.dashed ? "1 w [18 6] 0 d\n" : "1 w\n";
        break;
      case PenKind::Wide:
        s += std::to_string(f.pen.width) + " w 1 J 1 j\n";
        break;
      case PenKind::DashedFlat:
        s += std::to_string(f.pen.width) + " w 0 J 1 j [" + std::to_string(3 * f.pen.width) + " " +
             std::to_string(f.pen.width) + "] 0 d\n";
        break;
      case PenKind::None:
        break;
    }
    s += path + "S\n";
  }
  return s + "Q\n";
}

inline std::string text_content(const Text& t) {
  const double a = t.escapement * 3.14159265358979 / 1800.0;
  const double h = t.height;
  // In y-down space: the run's direction (cos, -sin), the glyphs' up (-sin, -cos); the origin
  // is the baseline, an ascent below the cell's top along the glyphs' down.
  const double ascent = 0.93 * h;
  const double ox = t.x + std::sin(a) * ascent, oy = t.y + std::cos(a) * ascent;
  return "BT " + std::string(pdf_font(t)) + " 1 Tf " + rgb(t.colour) + " rg " + num(h * std::cos(a)) + " " +
         num(-h * std::sin(a)) + " " + num(-h * std::sin(a)) + " " + num(-h * std::cos(a)) + " " + num(ox) + " " +
         num(oy) + " Tm " + PdfWriter::literal(t.text) + " Tj ET\n";
}

// Run-length coded 8-bit rows (BI_RLE8) unpacked into DIB rows, bottom row first: runs,
// literal runs, line ends, jumps and the end. Dots the codes skip stay index 0; codes that run
// past the image are cut off.
inline std::vector<std::uint8_t> unpack_rle8(const Image& im) {
  const std::size_t stride = im.stride();
  std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(im.height), 0);
  const std::vector<std::uint8_t>& in = im.bits;
  std::size_t i = 0;
  long x = 0, y = 0;
  auto put = [&](std::uint8_t index) {
    if (x < im.width && y < im.height) out[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)] = index;
    ++x;
  };
  while (i + 1 < in.size() && y < im.height) {
    const std::uint8_t count = in[i], code = in[i + 1];
    i += 2;
    if (count > 0) {
      for (int k = 0; k < count; ++k) put(code);
    } else if (code == 0) {
      x = 0;
      ++y;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      if (i + 1 >= in.size()) break;
      x += in[i];
      y += in[i + 1];
      i += 2;
    } else {
      for (int k = 0; k < code && i < in.size(); ++k) put(in[i++]);
      if (code % 2 != 0) ++i;
    }
  }
  return out;
}

// A 5-6-5 field scaled to 0..255.
inline char field(unsigned value, unsigned shift, unsigned top) {
  return static_cast<char>(((value >> shift) & top) * 255 / top);
}

// The image's samples as PDF has them: rows top first, byte-aligned, red-green-blue or indices.
inline std::string image_samples(const Image& im) {
  const std::vector<std::uint8_t> unpacked = im.rle ? unpack_rle8(im) : std::vector<std::uint8_t>{};
  const std::uint8_t* bits = im.rle ? unpacked.data() : im.bits.data();
  const std::size_t stride = im.stride();
  const std::size_t row = (static_cast<std::size_t>(im.width) * im.bpp + 7) / 8;
  std::string out;
  out.reserve(row * static_cast<std::size_t>(im.height));
  for (int k = 0; k < im.height; ++k) {
    const int y = im.top_down ? k : im.height - 1 - k;
    const std::uint8_t* src = bits + stride * static_cast<std::size_t>(y);
    if (im.bpp == 24) {
      for (int x = 0; x < im.width; ++x) {
        out += static_cast<char>(src[3 * x + 2]);
        out += static_cast<char>(src[3 * x + 1]);
        out += static_cast<char>(src[3 * x]);
      }
    } else if (im.bpp == 16) {
      for (int x = 0; x < im.width; ++x) {
        const unsigned v = src[2 * x] | (src[2 * x + 1] << 8);
        out += field(v, 11, 31);
        out += field(v, 5, 63);
        out += field(v, 0, 31);
      }
    } else {
      out.append(reinterpret_cast<const char*>(src), row);
    }
  }
  return out;
}

// A mask's bits as a PDF stencil has them: rows top first, byte-aligned.
inline std::string mask_samples(const Image& im) {
  const std::size_t row = (static_cast<std::size_t>(im.width) + 7) / 8;
  std::string out;
  for (int y = 0; y < im.height; ++y) {
    const std::size_t at = im.mask_stride() * static_cast<std::size_t>(y);
    if (at + row > im.mask.size()) break;
    out.append(reinterpret_cast<const char*>(im.mask.data() + at), row);
  }
  out.resize(row * static_cast<std::size_t>(im.height), '\0');
  return out;
}

inline std::string image_dict(const Image& im) {
  std::string d = "/Type /XObject /Subtype /Image /Width " + std::to_string(im.width) + " /Height " +
                  std::to_string(im.height) + " /BitsPerComponent " + std::to_string(im.bpp >= 16 ? 8 : im.bpp);
  if (im.bpp >= 16) return d + " /ColorSpace /DeviceRGB";
  std::vector<std::uint8_t> lookup;
  const std::size_t colours = std::size_t{1} << im.bpp;
  for (std::size_t i = 0; i < colours; ++i) {
    const COLORREF c = i < im.palette.size() ? im.palette[i] : 0;
    lookup.insert(lookup.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
  }
  return d + " /ColorSpace [/Indexed /DeviceRGB " + std::to_string(colours - 1) + " " + PdfWriter::hex(lookup) + "]";
}

// Where the image goes on the page, `name` being its XObject; dots y down, as the page's content.
inline std::string image_content(const Image& im, const std::string& name) {
  const RECT& d = im.dest;
  // The unit square's top (its first row) at the box's top.
  auto place = [&](long left, long top, long width, long height) {
    return "q " + std::to_string(width) + " 0 0 " + std::to_string(-height) + " " + std::to_string(left) + " " +
           std::to_string(top + height) + " cm " + name + " Do Q\n";
  };
  switch (im.placing) {
    case Placing::Stretch:
      return place(d.left, d.top, d.right - d.left, d.bottom - d.top);
    case Placing::DotForDot:
    case Placing::Masked:
      return place(d.left, d.top, im.width, im.height);
    case Placing::Tiled: {
      if (im.width <= 0 || im.height <= 0) return "";
      std::string s = "q " + std::to_string(d.left) + " " + std::to_string(d.top) + " " + std::to_string(d.right - d.left) +
                      " " + std::to_string(d.bottom - d.top) + " re W n\n";
      for (LONG y = d.top; y < d.bottom; y += im.height) {
        for (LONG x = d.left; x < d.right; x += im.width) s += place(x, y, im.width, im.height);
      }
      return s + "Q\n";
    }
  }
  return "";
}

}  // namespace detail

// A PDF document of scene pages on the sheet, written to `out` page by page. Each page has its
// own content and images; the fonts and the hatch pattern are shared.
class PdfDocument {
 public:
  PdfDocument(std::ostream& out, const SheetGeometry& sheet) : sheet_(sheet), pdf_(out) {
    pages_ = pdf_.reserve();
    const int he = pdf_.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int heb = pdf_.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    const int ti = pdf_.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>");
    const int tib = pdf_.add("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>");
    fonts_ = "<< /He " + PdfWriter::ref(he) + " /HeB " + PdfWriter::ref(heb) + " /Ti " + PdfWriter::ref(ti) +
             " /TiB " + PdfWriter::ref(tib) + " >>";
    // The diagonal cross hatch, an 8-dot cell at the sheet's resolution, coloured by the fill.
    const double cell = 72.0 / sheet_.dpi;
    hatch_ = pdf_.add_stream("/Type /Pattern /PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 8 8] /XStep 8 "
                             "/YStep 8 /Resources << >> /Matrix [" +
                                 detail::num(cell) + " 0 0 " + detail::num(cell) + " 0 0]",
                             "1 w 0 0 m 8 8 l S 0 8 m 8 0 l S");
  }

  void add(const Page& page) {
    const double s = 72.0 / sheet_.dpi;
    // One unit a dot, y down, the printable area's corner at the origin.
    std::string content = detail::num(s) + " 0 0 " + detail::num(-s) + " " + detail::num(sheet_.offset_x * s) + " " +
                          detail::num((sheet_.paper_height - sheet_.offset_y) * s) + " cm\n";
    std::string xobjects;
    std::string patterns;
    bool clipped = false;
    int image_count = 0;
    for (const Item& item : page.items) {
      if (const auto* f = std::get_if<Figure>(&item)) {
        content += detail::figure_content(*f, pattern_of(f->brush, patterns));
      } else if (const auto* fill = std::get_if<Fill>(&item)) {
        const RECT& b = fill->box;
        const std::string path = std::to_string(b.left) + " " + std::to_string(b.top) + " " +
                                 std::to_string(b.right - b.left) + " " + std::to_string(b.bottom - b.top) + " re\n";
        content += "q\n" + detail::brush_fill(fill->brush, path, "f\n", pattern_of(fill->brush, patterns)) + "Q\n";
      } else if (const auto* t = std::get_if<Text>(&item)) {
        content += detail::text_content(*t);
      } else if (const auto* im = std::get_if<Image>(&item)) {
        const std::string name = "/Im" + std::to_string(image_count++);
        xobjects += name + " " + PdfWriter::ref(add_image(*im)) + " ";
        content += detail::image_content(*im, name);
      } else if (const auto* c = std::get_if<Clip>(&item)) {
        if (clipped) content += "Q\n";
        clipped = c->on();
        if (clipped) {
          content += "q\n" + detail::ellipse_path(c->ellipse.left, c->ellipse.top, c->ellipse.right, c->ellipse.bottom) +
                     "W n\n";
        }
      }
    }
    if (clipped) content += "Q\n";
    const int contents = pdf_.add_stream("", content);
    const int resources = pdf_.add("<< /Font " + fonts_ + " /XObject << " + xobjects + ">> /Pattern << /Hatch " +
                                   PdfWriter::ref(hatch_) + " " + patterns + ">> /ColorSpace << /HatchSpace [/Pattern /DeviceRGB] >> >>");
    kids_.push_back(pdf_.add("<< /Type /Page /Parent " + PdfWriter::ref(pages_) + " /MediaBox [0 0 " +
                             detail::num(sheet_.paper_width * s) + " " + detail::num(sheet_.paper_height * s) +
                             "] /Contents " + PdfWriter::ref(contents) + " /Resources " + PdfWriter::ref(resources) +
                             " >>"));
  }

  std::size_t pages() const { return kids_.size(); }

 private:
  // Writes the image (and its mask) as XObjects; the image's number.
  int add_image(const Image& im) {
    std::string dict = detail::image_dict(im);
    if (im.placing == Placing::Masked) {
      // A stencil: 1 in the mask is where the image is painted.
      const int mask = add_samples("/Type /XObject /Subtype /Image /Width " + std::to_string(im.width) + " /Height " +
                                       std::to_string(im.height) + " /ImageMask true /BitsPerComponent 1 /Decode [1 0]",
                                   detail::mask_samples(im));
      dict += " /Mask " + PdfWriter::ref(mask);
    }
    return add_samples(dict, detail::image_samples(im));
  }

  // An image stream, run-length coded when that makes it much smaller (flat pictures).
  int add_samples(const std::string& dict, const std::string& samples) {
    std::string coded = PdfWriter::run_length(samples);
    if (coded.size() < samples.size() / 2) return pdf_.add_stream(dict + " /Filter /RunLengthDecode", coded);
    return pdf_.add_stream(dict, samples);
  }

  // The name of a pattern brush's tiling pattern, written now and listed in `resources`; empty
  // for other brushes. The pattern lies on the page from the printable area's corner, as GDI
  // lays a brush from the device's origin.
  std::string pattern_of(const Brush& b, std::string& resources) {
    if (b.kind != BrushKind::Pattern || b.pattern == nullptr) return {};
    const Image& cell = *b.pattern;
    const double s = 72.0 / sheet_.dpi;
    const int image = add_image(cell);
    const std::string w = std::to_string(cell.width), h = std::to_string(cell.height);
    const int pattern = pdf_.add_stream(
        "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + w + " " + h + "] /XStep " + w +
            " /YStep " + h + " /Resources << /XObject << /Cell " + PdfWriter::ref(image) + " >> >> /Matrix [" +
            detail::num(s) + " 0 0 " + detail::num(-s) + " " + detail::num(sheet_.offset_x * s) + " " +
            detail::num((sheet_.paper_height - sheet_.offset_y) * s) + "]",
        "q " + w + " 0 0 -" + h + " 0 " + h + " cm /Cell Do Q");
    const std::string name = "/Pat" + std::to_string(pattern);
    resources += name + " " + PdfWriter::ref(pattern) + " ";
    return name;
  }

 public:

  // False when the output failed.
  bool finish() {
    std::string kids;
    for (const int k : kids_) kids += PdfWriter::ref(k) + " ";
    pdf_.put(pages_, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kids_.size()) + " >>");
    const int catalog = pdf_.add("<< /Type /Catalog /Pages " + PdfWriter::ref(pages_) + " >>");
    return pdf_.finish(catalog);
  }

 private:
  SheetGeometry sheet_;
  PdfWriter pdf_;
  int pages_ = 0;
  int hatch_ = 0;
  std::string fonts_;
  std::vector<int> kids_;
};

}  // namespace bench::scene
