// qvsu70ExtBmp: the page preview. It draws the sheet as it will print from two sources: the
// six-character code in its window text (layout picture, N-up lines and order, colour set,
// binding edge) and the sheet context bound to it (the DEVMODE's paper, staples and overlay
// recording, the current watermark and the renderer's table). It writes what it drew into the
// context's preview geometry, which the watermark dialog reads; an interactive preview also
// lets the user drag a single watermark.
//
// The renderer keeps one current description per process, at one resolution: every paint makes
// the context's description current again, and the tiling moves that description's offsets
// from tile to tile and puts them back at the end.
#include "library_state.h"
#include "string_routines.h"

#include "ui/context/sheet_context.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/loader.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace dlgctl {

namespace {

// Window extra bytes (30): the style, the window to repaint and the bound context (both at
// pointer width), the number of windows to repaint.
constexpr int kStyleWord = 0;
// The window text is not stored here. The style takes the first 32 bits; the two pointer-width
// slots follow it, then the count. With 8-byte pointers the offsets are 4, 12 and 20.
constexpr int kRepaintWindowWord = 4;
constexpr int kContextWord = kRepaintWindowWord + static_cast<int>(sizeof(LONG_PTR));
constexpr int kRepaintCountWord = kContextWord + static_cast<int>(sizeof(LONG_PTR));
// Keeps the four fields inside the 30 extra bytes that the class registers.
static_assert(kRepaintCountWord + 4 <= 30);

// The same bit as MXB_NOTIFY. With it, the preview draws the sunken background and the anchor
// markers and lets the watermark be dragged. Without it, WM_CREATE disables the window, so it gets
// no mouse input.
constexpr DWORD kInteractive = 0x20;

// Words of scPreviewGeom.
enum GeometryWord { kPage = 0, kBox = 4, kBase = 8, kMoved = 12, kFrame = 16, kAnchorLine = 20 };

// One instance per process, shared by every preview. Each paint sets the resolution from the
// renderer. dragging and last follow the mouse between press, move and release. The cursors are
// loaded on first use and reused.
struct PreviewState {
  WORD resolution = 0;
  bool dragging = false;
  POINT last{};
  HCURSOR drag_cursor = nullptr;
  HCURSOR drop_cursor = nullptr;
};
PreviewState& preview_state() {
  static PreviewState state;
  return state;
}

// Holds the pointer stored by MXBM_SETCONTEXT. It is null from creation until then, and paint then
// draws nothing.
SheetContext* bound_context(HWND hwnd) {
  return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(hwnd, kContextWord));
}

WMKINFO* description_of(const SheetContext* context) { return reinterpret_cast<WMKINFO*>(context->scWmkInfo); }

// Calls the init entry of the bound module's watermark table. The result is 0 when the module, the
// table or the entry is missing, which leaves the resolution at 0 and so blocks dragging.
DWORD renderer_init(const SheetContext* context, const WMKINFO* info, WORD resolution) {
  const FARPROC* table = context->scModule != nullptr ? context->scModule->watermark_table : nullptr;
  if (table == nullptr || table[WMK_SLOT_INIT] == nullptr) return 0;
  return winplat::proc_cast<PFN_WMK_Init>(table[WMK_SLOT_INIT])(info, resolution);
}
// Returns 0 when the renderer is missing. Callers split the result into the drawn width (low word)
// and height (high word), so a missing renderer gives an empty box.
DWORD renderer_draw(const SheetContext* context, HDC hdc, const RECT* target, WMKBOX* box) {
  const FARPROC* table = context->scModule != nullptr ? context->scModule->watermark_table : nullptr;
  if (table == nullptr || table[WMK_SLOT_DRAW] == nullptr) return 0;
  return winplat::proc_cast<PFN_WMK_Draw>(table[WMK_SLOT_DRAW])(hdc, target, box);
}

// Each GeometryWord indexes a group of four consecutive LONGs in scPreviewGeom, read as left, top,
// right, bottom.
RECT geometry_rect(const SheetContext* context, int word) {
  const LONG* g = context->scPreviewGeom + word;
  return RECT{g[0], g[1], g[2], g[3]};
}
void store_rect(SheetContext* context, int word, LONG left, LONG top, LONG right, LONG bottom) {
  LONG* g = context->scPreviewGeom + word;
  g[0] = left;
  g[1] = top;
  g[2] = right;
  g[3] = bottom;
}

// The layout picture of the code's first letter, mono or colour.
const WCHAR* layout_picture(WCHAR letter, bool mono) {
  // Each code letter names a mono picture and a colour picture. The caller picks mono when the
  // code's fourth character is 'M'.
  static constexpr struct {
    WCHAR letter;
    const WCHAR* mono;
    const WCHAR* colour;
  } kPictures[] = {
      {u'B', u"NormalML", u"NormalCL"},          {u'C', u"TwoupMP", u"TwoupCP"},
      {u'D', u"TwoupML", u"TwoupCL"},            {u'E', u"FourupMP", u"FourupCP"},
      {u'F', u"FourupML", u"FourupCL"},          {u'G', u"OverlayMPB", u"OverlayCPB"},
      {u'H', u"OverlayMLB", u"OverlayCLB"},      {u'I', u"OverlayMPF", u"OverlayCPF"},
      {u'J', u"OverlayMLF", u"OverlayCLF"},      {u'K', u"OverFormMP", u"OverFormCP"},
      {u'L', u"OverFormML", u"OverFormCL"},      {u'M', u"DuplexMP", u"DuplexCP"},
      {u'N', u"DuplexML", u"DuplexCL"},          {u'O', u"DuplexTwoMP", u"DuplexTwoCP"},
      {u'P', u"DuplexTwoML", u"DuplexTwoCL"},    {u'Q', u"DuplexFourMP", u"DuplexFourCP"},
      {u'R', u"DuplexFourML", u"DuplexFourCL"},  {u'S', u"DuplexOverMPB", u"DuplexOverCPB"},
      {u'T', u"DuplexOverMLB", u"DuplexOverCLB"}, {u'U', u"DuplexOverMPF", u"DuplexOverCPF"},
      {u'V', u"DuplexOverMLF", u"DuplexOverCLF"},
  };
  for (const auto& p : kPictures) {
    if (p.letter == letter) return mono ? p.mono : p.colour;
  }
  // A letter not in the table, including the '0' that pads a short code, falls back to the plain
  // normal picture.
  return mono ? u"NormalMP" : u"NormalCP";
}

// The sheet a layout picture draws, in the picture's own dots. The pictures show the page as a
// black-framed sheet on the key colour, narrower than the picture and with room around it (a
// duplex picture adds the back of the sheet below and to the right of it), so the sheet's frame
// starts at the first dot from the top and from the left that is not the key colour.
struct PictureSheet {
  LONG width = 0, height = 0;  // the whole picture
  RECT sheet{};                // the sheet with its frame, right and bottom exclusive
};

// Reads the packed bitmap resource directly, without creating a GDI bitmap. It accepts only 8 bits
// per dot, sizes from 1 to 4096, at most 256 table entries, and rows that fit inside the resource
// size. Any failure returns false, and the caller then draws the picture onto the page rectangle
// as it is.
bool find_picture_sheet(const WCHAR* name, PictureSheet& out) {
  const HINSTANCE module = library_state().module_instance;
  const HRSRC found = FindResourceW(module, name, RT_BITMAP);
  if (found == nullptr) return false;
  const DWORD size = SizeofResource(module, found);
  const HGLOBAL loaded = LoadResource(module, found);
  const auto* packed = static_cast<const BYTE*>(LockResource(loaded));
  if (packed == nullptr || size < sizeof(BITMAPINFOHEADER)) return false;
  const auto& header = *reinterpret_cast<const BITMAPINFOHEADER*>(packed);
  const LONG width = header.biWidth, height = header.biHeight;
  const DWORD entries = header.biClrUsed != 0 ? header.biClrUsed : 256;
  if (header.biBitCount != 8 || width <= 0 || height <= 0 || width > 4096 || height > 4096 || entries > 256) return false;
  // Rows are padded to a multiple of four bytes; a width of 101 gives a stride of 104.
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
  // The colour table follows the header's biSize bytes, and the dot data is taken to start right
  // after the table.
  const std::size_t table = header.biSize + 4 * static_cast<std::size_t>(entries);
  if (table + stride * static_cast<std::size_t>(height) > size) return false;
  const auto* colours = reinterpret_cast<const RGBQUAD*>(packed + header.biSize);
  const BYTE* bits = packed + table;
  // Bottom-up rows; entry 0 is the key colour.
  const auto index = [&](LONG x, LONG y) { return bits[static_cast<std::size_t>(height - 1 - y) * stride + static_cast<std::size_t>(x)]; };
  const auto black = [&](LONG x, LONG y) {
    const BYTE i = index(x, y);
    return i < entries && colours[i].rgbRed == 0 && colours[i].rgbGreen == 0 && colours[i].rgbBlue == 0;
  };
  // The smallest x and the smallest y of any dot that is not entry 0 are found separately, so the
  // two can come from different dots. The corner they form must itself be black.
  LONG left = width, top = height;
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      if (index(x, y) == 0) continue;
      left = std::min(left, x);
      top = std::min(top, y);
    }
  }
  // Fails when every dot is the key colour, or when the corner dot is not black.
  if (left >= width || top >= height || !black(left, top)) return false;
  LONG right = left, bottom = top;
  while (right < width && black(right, top)) ++right;
  while (bottom < height && black(left, bottom)) ++bottom;
  // The frame's right and bottom end just past the black runs along the top row and the left
  // column. For example, a corner at (10, 5) with black along row 5 up to x = 89 gives a right
  // edge of 90. A frame under 3 dots either way is rejected.
  if (right - left < 3 || bottom - top < 3) return false;
  out = PictureSheet{width, height, RECT{left, top, right, bottom}};
  return true;
}

// The rectangle to draw a layout picture into so that its sheet covers the page rectangle:
// DrawBitmap stretches a picture onto one dot less than its rectangle each way.
RECT picture_rect_for(const RECT& page, const PictureSheet& p) {
  // Worked example: a sheet from x = 10 to 90 in a 100-dot-wide picture, fitted to a page at x =
  // 50 that is 200 wide. kx is 2.5, left is 50 - 25 = 25, and right is 25 + 250 + 1 = 276; the
  // extra dot undoes DrawBitmap's one-dot shrink.
  const double kx = static_cast<double>(page.right - page.left) / (p.sheet.right - p.sheet.left);
  const double ky = static_cast<double>(page.bottom - page.top) / (p.sheet.bottom - p.sheet.top);
  RECT r;
  r.left = page.left - std::lround(p.sheet.left * kx);
  r.top = page.top - std::lround(p.sheet.top * ky);
  r.right = r.left + std::lround(p.width * kx) + 1;
  r.bottom = r.top + std::lround(p.height * ky) + 1;
  return r;
}

// A pen (and optionally a brush) selected for the life of a scope.
class DrawingTools {
 public:
  // Takes ownership of the pen and of any brush passed. With no brush, the stock null brush is
  // selected, so shapes drawn are hollow. The destructor puts the old objects back before deleting
  // its own, because GDI will not delete an object still selected into a DC.
  DrawingTools(HDC hdc, HPEN pen, HBRUSH brush) : hdc_(hdc), pen_(pen), brush_(brush) {
    old_pen_ = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(pen));
    old_brush_ = SelectObject(hdc, brush != nullptr ? reinterpret_cast<HGDIOBJ>(brush) : GetStockObject(NULL_BRUSH));
  }
  ~DrawingTools() {
    SelectObject(hdc_, old_pen_);
    SelectObject(hdc_, old_brush_);
    DeleteObject(reinterpret_cast<HGDIOBJ>(pen_));
    if (brush_ != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(brush_));
  }
  // Copying is barred because two copies would delete the same pen and brush twice.
  DrawingTools(const DrawingTools&) = delete;
  DrawingTools& operator=(const DrawingTools&) = delete;

 private:
  HDC hdc_;
  HPEN pen_;
  HBRUSH brush_;
  HGDIOBJ old_pen_ = nullptr;
  HGDIOBJ old_brush_ = nullptr;
};

void stroke(HDC hdc, int x0, int y0, int x1, int y1) {
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
}

// ---- Order diagram ----------------------------------------------------------------------------

struct Cell {
  int left, top, right, bottom;
  int cx() const { return (left + right) / 2; }
  int cy() const { return (top + bottom) / 2; }
};

enum class Travel { Left, Right, Down };

// Draws every cell but the last as a disc, joins each cell's centre to the next with a band, and
// fills the last cell with an arrow head that points along travel. Every shape is moved by dx, dy
// and filled in one colour; DrawNupOrder calls it twice, once for the shadow and once for the
// mark.
void draw_order_cells(HDC hdc, const Cell* cells, int count, Travel travel, bool to_top_of_last_row, int dx, int dy,
                      COLORREF colour) {
  DrawingTools tools(hdc, CreatePen(PS_SOLID, 1, colour), CreateSolidBrush(colour));
  const auto moved = [dx, dy](Cell c) { return Cell{c.left + dx, c.top + dy, c.right + dx, c.bottom + dy}; };
  for (int i = 0; i + 1 < count; ++i) {
    const Cell c = moved(cells[i]);
    Ellipse(hdc, c.left, c.top, c.right, c.bottom);
  }
  // Bands one seventh of a cell wide, from centre to centre; the last ends at the last cell.
  for (int i = 0; i + 1 < count; ++i) {
    const Cell a = moved(cells[i]), b = moved(cells[i + 1]);
    const bool last = i + 2 == count;
    // The band is a seventh of the cell's width or height, but never under 1 dot; a 42-dot cell
    // gives 6.
    const int wide = std::max(1, (a.right - a.left) / 7), high = std::max(1, (a.bottom - a.top) / 7);
    int ex = b.cx(), ey = b.cy();
    // The last band stops at the edge of the last cell facing the previous one: the left or right
    // edge in a row, or the top edge when the cell lies lower or when to_top asks for it. This
    // keeps the band from running under the arrow head.
    if (last) {
      if (to_top_of_last_row) ey = b.top;
      else if (b.cx() > a.cx() && a.cy() == b.cy()) ex = b.left;
      else if (b.cx() < a.cx() && a.cy() == b.cy()) ex = b.right;
      else if (b.cy() > a.cy()) ey = b.top;
    }
    const POINT band[4] = {{a.cx() - wide / 2, a.cy() - high / 2},
                           {a.cx() + wide / 2, a.cy() + high / 2},
                           {ex + wide / 2, ey + high / 2},
                           {ex - wide / 2, ey - high / 2}};
    // A level band is drawn as an upright rectangle, and a plumb one likewise. The extra dot on
    // the far side gives the band its full thickness, since Polygon fills up to but not including
    // the right and bottom edges. Any other band is a slanted quadrilateral.
    if (a.cy() == ey) {
      const POINT flat[4] = {{a.cx(), a.cy() - high / 2}, {ex, ey - high / 2}, {ex, ey + high / 2 + 1}, {a.cx(), a.cy() + high / 2 + 1}};
      Polygon(hdc, flat, 4);
    } else if (a.cx() == ex) {
      const POINT tall[4] = {{a.cx() - wide / 2, a.cy()}, {ex + wide / 2 + 1, a.cy()}, {ex + wide / 2 + 1, ey}, {ex - wide / 2, ey}};
      Polygon(hdc, tall, 4);
    } else {
      Polygon(hdc, band, 4);
    }
  }
  const Cell l = moved(cells[count - 1]);
  POINT head[3];
  // Right and Left draw a triangle with its point at the middle of the far side. Down draws one
  // with its point at the middle of the bottom edge.
  switch (travel) {
    case Travel::Right:
      head[0] = {l.left, l.top};
      head[1] = {l.right, l.cy()};
      head[2] = {l.left, l.bottom};
      break;
    case Travel::Left:
      head[0] = {l.right, l.top};
      head[1] = {l.left, l.cy()};
      head[2] = {l.right, l.bottom};
      break;
    case Travel::Down:
      head[0] = {l.left, l.top};
      head[1] = {l.right, l.top};
      head[2] = {l.cx(), l.bottom};
      break;
  }
  Polygon(hdc, head, 3);
}

// Draws the reading order of the pages on a sheet for codes '1' to '7' inside area. Two-up orders
// use a square as tall as the area at each end, or as wide as it at top and bottom. Four-up orders
// use cells a sixth of the area at its four corners. For example, a 60 by 30 area gives two-up
// cells at x 0 to 30 and 30 to 60.
void DrawNupOrder(HDC hdc, WCHAR code, const RECT& area) {
  const int L = area.left, T = area.top, R = area.right, B = area.bottom;
  const int ow = R - L, oh = B - T;
  Cell cells[4];
  int count = 0;
  Travel travel = Travel::Right;
  bool to_top = false;
  int shadow_dx = 2, shadow_dy = 2;
  const Cell left{L, T, L + oh, B}, right{R - oh, T, R, B};
  const Cell top{L, T, R, T + ow}, bottom{L, B - ow, R, B};
  const int cw = ow / 6, ch = oh / 6;
  const Cell tl{L, T, L + cw, T + ch}, tr{R - cw, T, R, T + ch}, bl{L, B - ch, L + cw, B}, br{R - cw, B - ch, R, B};
  switch (code) {
    case u'1':
      cells[0] = left, cells[1] = right, count = 2;
      break;
    case u'2':
      cells[0] = right, cells[1] = left, count = 2, travel = Travel::Left;
      break;
    case u'3':
      // The shadow is offset 2 dots right and down by default. The across orders zero the sideways
      // offset and the downward orders zero the vertical one, so the shadow falls only at right
      // angles to the bands.
      cells[0] = tl, cells[1] = tr, cells[2] = bl, cells[3] = br, count = 4, shadow_dx = 0;
      break;
    case u'4':
      cells[0] = tr, cells[1] = tl, cells[2] = br, cells[3] = bl, count = 4, travel = Travel::Left, shadow_dx = 0;
      break;
    case u'5':
      cells[0] = tl, cells[1] = bl, cells[2] = tr, cells[3] = br, count = 4, travel = Travel::Down, to_top = true,
      shadow_dy = 0;
      break;
    case u'6':
      cells[0] = tr, cells[1] = br, cells[2] = tl, cells[3] = bl, count = 4, travel = Travel::Down, to_top = true,
      shadow_dy = 0;
      break;
    case u'7':
      cells[0] = top, cells[1] = bottom, count = 2, travel = Travel::Down;
      break;
    default:
      return;  // other codes draw no diagram
  }
  // The grey shadow is drawn first, so the coloured mark ends up on top.
  draw_order_cells(hdc, cells, count, travel, to_top, shadow_dx, shadow_dy, PALETTERGB(128, 128, 128));
  draw_order_cells(hdc, cells, count, travel, to_top, 0, 0, PALETTERGB(255, 0, 102));
}

// For 'C' and 'O' the result is a thin level strip from 6/13 to 7/13 of the page height, spanning
// the middle half of W. For example, a page 130 high gives top + 60 to top + 70. For 'D' and 'P'
// it is the matching upright strip. Any other layout gets the page's central half, grown by 1 dot
// each way.
RECT order_rect(WCHAR layout, const RECT& p, int W, int H) {
  const int L = p.left, T = p.top, R = p.right, B = p.bottom;
  if (layout == u'C' || layout == u'O') return RECT{L + W / 4, T + (B - T) * 6 / 13, L + W * 3 / 4, T + (B - T) * 7 / 13};
  if (layout == u'D' || layout == u'P') return RECT{L + (R - L) * 6 / 13, T + H / 4, L + (R - L) * 7 / 13, T + H * 3 / 4};
  return RECT{L + (R - L) / 4 - 1, T + (B - T) / 4 - 1, L + (R - L) * 3 / 4 + 1, T + (B - T) * 3 / 4 + 1};
}

// ---- Staple and binding marks ---------------------------------------------------------------------

void DrawFinishingMarks(HDC hdc, const DRIVER_DEVMODE& d, const RECT& p) {
  // Staple kinds 1 to 5 on edge 1 or 2 draw a short mark at a top corner. Kind 6 on edge 3, 4 or 5
  // draws two binding strokes along one side. Any other pair of values draws nothing.
  const int L = p.left, T = p.top, R = p.right, B = p.bottom, cx = (L + R) / 2, cy = (T + B) / 2;
  const BYTE kind = d.dmpStapleKind, edge = d.dmpStapleEdge;
  const COLORREF teal = RGB(0, 128, 128);
  if (kind >= 1 && kind <= 5 && (edge == 1 || edge == 2)) {
    // Kinds 1 to 3 draw with a 3-dot pen; kinds 4 and 5 draw with a 2-dot pen.
    DrawingTools tools(hdc, CreatePen(PS_SOLID, kind <= 3 ? 3 : 2, teal), nullptr);
    // Edge 2 puts the mark at the top left corner, and edge 1 at the top right.
    const bool left = edge == 2;
    switch (kind) {
      case 1:
        left ? stroke(hdc, L + 3, T + 3, L + 3, T + 10) : stroke(hdc, R - 4, T + 3, R - 4, T + 10);
        break;
      case 2:
        left ? stroke(hdc, L + 3, T + 3, L + 10, T + 3) : stroke(hdc, R - 11, T + 3, R - 4, T + 3);
        break;
      case 3:
        left ? stroke(hdc, L + 8, T + 3, L + 3, T + 8) : stroke(hdc, R - 9, T + 3, R - 4, T + 8);
        break;
      // Kinds 4 and 5 both draw a small cross with an upright stroke through its middle.
      default:
        if (left) {
          stroke(hdc, L + 8, T + 4, L + 4, T + 8);
          stroke(hdc, L + 4, T + 4, L + 8, T + 8);
          stroke(hdc, L + 6, T + 3, L + 6, T + 10);
        } else {
          stroke(hdc, R - 8, T + 4, R - 4, T + 8);
          stroke(hdc, R - 4, T + 4, R - 8, T + 8);
          stroke(hdc, R - 6, T + 3, R - 6, T + 10);
        }
        break;
    }
    return;
  }
  if (kind != 6 || (edge != 3 && edge != 4 && edge != 5)) return;
  DrawingTools tools(hdc, CreatePen(PS_SOLID, 3, teal), nullptr);
  // dmOrientation 1 takes the portrait positions, measured from the corners. Any other value
  // places the two strokes around the middle of the side. Edge 5 marks the left side, edge 3 the
  // top and edge 4 the right.
  const bool portrait = d.dmOrientation == 1;
  if (edge == 5) {
    if (portrait) stroke(hdc, L + 3, T + 21, L + 3, T + 28), stroke(hdc, L + 3, B - 28, L + 3, B - 21);
    else stroke(hdc, L + 4, cy - 17, L + 4, cy - 10), stroke(hdc, L + 4, cy + 10, L + 4, cy + 17);
  } else if (edge == 3) {
    if (portrait) stroke(hdc, L + 11, T + 3, L + 18, T + 3), stroke(hdc, R - 19, T + 3, R - 12, T + 3);
    else stroke(hdc, cx - 28, T + 3, cx - 21, T + 3), stroke(hdc, cx + 21, T + 3, cx + 28, T + 3);
  } else {
    if (portrait) stroke(hdc, R - 4, T + 21, R - 4, T + 28), stroke(hdc, R - 4, B - 28, R - 4, B - 21);
    else stroke(hdc, R - 6, cy - 17, R - 6, cy - 10), stroke(hdc, R - 6, cy + 10, R - 6, cy + 17);
  }
}

// Six characters, drawn either as one centred row or one per cell down a column.
constexpr WCHAR kBindingLabel[] = u"\u4E21\u9762\u3068\u3058\u4F4D\u7F6E";

// Fills a triangle that points at the page from 2 dots outside it. 'A' puts it on the left, 'C' on
// the right, and any other edge above the page. Its depth is size and its base is 2 * size.
void DrawBindingArrow(HDC hdc, WCHAR edge, const RECT& p, int size) {
  const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
  POINT head[3];
  if (edge == u'A') {
    head[0] = {p.left - 2, cy}, head[1] = {p.left - 2 - size, cy + size}, head[2] = {p.left - 2 - size, cy - size};
  } else if (edge == u'C') {
    head[0] = {p.right + 2, cy}, head[1] = {p.right + 2 + size, cy + size}, head[2] = {p.right + 2 + size, cy - size};
  } else {
    head[0] = {cx, p.top - 2}, head[1] = {cx - size, p.top - 2 - size}, head[2] = {cx + size, p.top - 2 - size};
  }
  Polygon(hdc, head, 3);
}

// Draws a size-6 arrow, then the label in an 11-dot font. For 'E' the label is one centred row
// above the page. Otherwise it is a column of six single-character cells, centred on the page's
// middle height, to the left of the page for 'A' or to the right for 'C'. Each cell is one line
// high and one widest character across, never under 1 dot.
void DrawBindingLabel(HDC hdc, WCHAR edge, const RECT& p) {
  DrawBindingArrow(hdc, edge, p, 6);
  LOGFONTW face{};
  face.lfHeight = -11;
  face.lfWeight = FW_NORMAL;
  face.lfCharSet = SHIFTJIS_CHARSET;
  face.lfOutPrecision = OUT_STRING_PRECIS;
  face.lfClipPrecision = CLIP_STROKE_PRECIS;
  face.lfQuality = DEFAULT_QUALITY;
  const WCHAR face_name[] = u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF";
  // Copies the face name with its terminator into lfFaceName.
  std::copy(face_name, face_name + sizeof face_name / sizeof face_name[0], face.lfFaceName);
  const HFONT font = CreateFontIndirectW(&face);
  const HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(font));
  TEXTMETRICW metrics{};
  GetTextMetricsW(hdc, &metrics);
  const int line = std::max<LONG>(1, metrics.tmHeight), column = std::max<LONG>(1, metrics.tmMaxCharWidth);
  const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
  if (edge == u'E') {
    RECT row{cx - 3 * column - 4, p.top - 9 - line, cx + 3 * column + 4, p.top - 9};
    DrawTextW(hdc, kBindingLabel, 6, &row, DT_CENTER | DT_SINGLELINE | DT_BOTTOM);
  } else {
    const int right = edge == u'A' ? p.left - 9 : p.right + 10 + column;
    for (int i = 0; i < 6; ++i) {
      RECT cell{right - column, cy - 3 * line + i * line, right, cy - 2 * line + i * line};
      DrawTextW(hdc, kBindingLabel + i, 1, &cell, DT_CENTER | DT_SINGLELINE);
    }
  }
  // The old font goes back first, so the new one is no longer selected when it is deleted.
  SelectObject(hdc, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}

// Codes 'A' to 'F' draw the arrow with its label; 'G' to 'L' draw only a size-7 arrow, mapped back
// six letters; any other code draws nothing. Letters pair up into edges: A and B left, C and D
// right, E and F top. For example, 'H' becomes 'B', then 'A': a left arrow with no label.
void draw_binding_mark(HDC hdc, WCHAR code, const RECT& p) {
  WCHAR edge = 0;
  bool label = true;
  if (code >= u'A' && code <= u'F') edge = code;
  else if (code >= u'G' && code <= u'L') edge = static_cast<WCHAR>(code - 6), label = false;
  if (edge == 0) return;
  edge = edge <= u'B' ? u'A' : edge <= u'D' ? u'C' : u'E';
  const COLORREF blue = PALETTERGB(0, 0, 204);
  DrawingTools tools(hdc, CreatePen(PS_SOLID, 1, blue), CreateSolidBrush(blue));
  // The mapping mode, background mode and text colour are set for the label and restored in
  // reverse order, so the caller's DC comes back unchanged.
  const int old_mode = SetMapMode(hdc, MM_TEXT);
  const int old_background = SetBkMode(hdc, TRANSPARENT);
  const COLORREF old_text = SetTextColor(hdc, blue);
  if (label) DrawBindingLabel(hdc, edge, p);
  else DrawBindingArrow(hdc, edge, p, 7);
  SetTextColor(hdc, old_text);
  SetBkMode(hdc, old_background);
  SetMapMode(hdc, old_mode);
}

// ---- Watermark -------------------------------------------------------------------------------

POINT page_anchor(BYTE anchor, const RECT& p) {
  // Anchors 1 to 3 are the top left, middle and right of the page, and 4 to 6 the bottom ones. Any
  // other value, including 0, is the centre.
  const LONG cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
  switch (anchor) {
    case 1: return {p.left, p.top};
    case 2: return {cx, p.top};
    case 3: return {p.right, p.top};
    case 4: return {p.left, p.bottom};
    case 5: return {cx, p.bottom};
    case 6: return {p.right, p.bottom};
    default: return {cx, cy};
  }
}

bool has_text(const WatermarkEntry* entry) { return entry != nullptr && entry->weText[0] != 0; }

// Draws a red dot at the page anchor. When the watermark has text and a box was stored, it also
// dots the box's anchor point (the first point of kAnchorLine), draws the box dotted in blue and
// joins the two points with a line.
void DrawAnchorMarker(HDC hdc, const SheetContext* context) {
  const RECT page = geometry_rect(context, kPage);
  const POINT anchor = page_anchor(context->scCurWatermark != nullptr ? context->scCurWatermark->weAnchor : 0, page);
  const auto dot = [hdc](POINT at) {
    DrawingTools tools(hdc, CreatePen(PS_SOLID, 1, RGB(255, 0, 0)), CreateSolidBrush(PALETTERGB(255, 0, 0)));
    Ellipse(hdc, at.x - 3, at.y - 3, at.x + 3, at.y + 3);
  };
  dot(anchor);
  const RECT box = geometry_rect(context, kBox);
  if (!has_text(context->scCurWatermark) || IsRectEmpty(&box)) return;
  const POINT box_anchor{context->scPreviewGeom[kAnchorLine], context->scPreviewGeom[kAnchorLine + 1]};
  dot(box_anchor);
  DrawingTools tools(hdc, CreatePen(PS_DOT, 1, RGB(0, 0, 255)), nullptr);
  Rectangle(hdc, box.left, box.top, box.right, box.bottom);
  stroke(hdc, box_anchor.x, box_anchor.y, anchor.x, anchor.y);
}

// What one WMK_Draw reported, as the geometry words.
void store_drawn_geometry(SheetContext* context, const RECT& page, DWORD result, const WMKBOX& box) {
  // The result packs the drawn width in its low word and the height in its high word. kBox is
  // placed at the renderer's reported corner, and kMoved at the reported origin taken from the
  // page's top left. kFrame takes the text rectangle, and kAnchorLine the two reported points.
  const LONG w = LOWORD(result), h = HIWORD(result);
  store_rect(context, kBox, box.wbLeft, box.wbTop, box.wbLeft + w, box.wbTop + h);
  store_rect(context, kMoved, page.left + box.wbOriginX, page.top + box.wbOriginY, page.left + box.wbOriginX + w,
             page.top + box.wbOriginY + h);
  store_rect(context, kFrame, box.wbTextLeft, box.wbTextTop, box.wbTextRight, box.wbTextBottom);
  store_rect(context, kAnchorLine, box.wbAnchorX, box.wbAnchorY, box.wbOppositeX, box.wbOppositeY);
}

// Integer steps, from millimetres to tenths of an inch to dots: 10 mm at 300 gives 1000 / 254 = 3,
// then 3 * 300 / 10 = 90.
LONG pixels_of_gap(LONG mm, WORD resolution) { return (mm * 100 / 254) * resolution / 10; }

// Draws the repeated watermark straight into the preview; the memory DC only measures one
// tile. False when there is no memory DC, which ends the paint.
bool draw_tiles(HDC hdc, SheetContext* context, const RECT& page, int W, int H, int mx, int my) {
  WMKINFO* info = description_of(context);
  const WORD resolution = preview_state().resolution;
  // The offsets are saved because the loop rewrites them for each cell; the end of the function
  // puts them back and makes the description current again.
  const LONG ox = info->wiOffsetX, oy = info->wiOffsetY;
  const HDC measure = CreateCompatibleDC(nullptr);
  if (measure == nullptr) return false;
  WMKBOX box{};
  RECT target = page;
  // The first draw goes into a memory DC that has no visible surface, so it only reports the
  // tile's size and geometry.
  const DWORD result = renderer_draw(context, measure, &target, &box);
  store_drawn_geometry(context, page, result, box);
  const LONG w = LOWORD(result), h = HIWORD(result);
  const WatermarkEntry* entry = context->scCurWatermark;
  const LONG gx = entry != nullptr ? pixels_of_gap(entry->weTileGapX, resolution) : 0;
  const LONG gy = entry != nullptr ? pixels_of_gap(entry->weTileGapY, resolution) : 0;
  // A step of no width would tile forever; such gaps only come from a damaged list or file.
  if (w > 1 && h > 1 && w + gx > 0 && h + gy > 0) {
    const LONG x0 = context->scPreviewGeom[kBox], y0 = context->scPreviewGeom[kBox + 1];
    const LONG dx0 = x0 - context->scPreviewGeom[kMoved], dy0 = y0 - context->scPreviewGeom[kMoved + 1];
    // Worked example: W = 200, no offsets, mx = 8, w = 40 and gx = 10. span_x is 200 - 8 + 39 =
    // 231, which gives 231 / 50 = 4 columns.
    const LONG span_x = W - ox - dx0 - mx + w - 1, span_y = H - oy - dy0 - my + h - 1;
    const LONG columns = span_x > 0 ? span_x / (w + gx) : 0, rows = span_y > 0 ? span_y / (h + gy) : 0;
    for (LONG r = 0; r < rows; ++r) {
      for (LONG c = 0; c < columns; ++c) {
        RECT cell{x0 + c * (w + gx), y0 + r * (h + gy), 0, 0};
        // The last column and the last row reach to the page's margin instead of one tile's size,
        // so the renderer fills the rest of the page there.
        cell.right = c + 1 == columns ? page.right - mx : cell.left + w;
        cell.bottom = r + 1 == rows ? page.bottom - my : cell.top + h;
        LONG offset_x = -dx0, offset_y = -dy0;
        // A cell that starts before the page is cut to the page's edge and drawn with the
        // description's own offset. Any other cell is drawn with the offset that undoes the gap
        // between the box and its moved origin.
        if (cell.left < page.left) cell.left = page.left, offset_x = ox;
        if (cell.top < page.top) cell.top = page.top, offset_y = oy;
        // The renderer is initialised again only when the offsets differ from the current
        // description, since each init call fixes one description.
        if (offset_x != info->wiOffsetX || offset_y != info->wiOffsetY) {
          info->wiOffsetX = offset_x;
          info->wiOffsetY = offset_y;
          renderer_init(context, info, resolution);
        }
        renderer_draw(context, hdc, &cell, nullptr);
      }
    }
  }
  info->wiOffsetX = ox;
  info->wiOffsetY = oy;
  renderer_init(context, info, resolution);
  DeleteDC(measure);
  return true;
}

// The poster's sheets over the page (the code's fifth letter, the sheet count), as the printer
// cuts it: two one after the other along the page's long side, four in two rows of two, eight in
// four rows of two (two rows of four across a landscape page), nine in three rows of three.
void draw_poster_sheets(HDC hdc, WCHAR sheets, const RECT& page) {
  const int w = page.right - page.left, h = page.bottom - page.top;
  const bool portrait = h >= w;
  int columns = 0, rows = 0;
  switch (sheets) {
    case u'2': columns = portrait ? 1 : 2, rows = portrait ? 2 : 1; break;
    case u'4': columns = 2, rows = 2; break;
    case u'8': columns = portrait ? 2 : 4, rows = portrait ? 4 : 2; break;
    case u'9': columns = 3, rows = 3; break;
    default: return;
  }
  DrawingTools tools(hdc, CreatePen(PS_DASH, 1, RGB(255, 102, 0)), nullptr);
  for (int i = 1; i < columns; ++i) {
    const int x = page.left + w * i / columns;
    stroke(hdc, x, page.top + 1, x, page.bottom - 1);
  }
  for (int i = 1; i < rows; ++i) {
    const int y = page.top + h * i / rows;
    stroke(hdc, page.left + 1, y, page.right - 1, y);
  }
}

void MxbPreviewPaint(HWND hwnd, HDC hdc) {
  SheetContext* context = bound_context(hwnd);
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, kStyleWord));
  WCHAR text[65];
  read_window_text(hwnd, text);
  WCHAR code[6];
  bool ended = false;
  for (int i = 0; i < 6; ++i) {
    ended = ended || text[i] == 0;
    code[i] = ended ? u'0' : text[i];
  }
  // For the form-recording layouts 'K' and 'L', no binding mark is drawn.
  const bool form_recording = code[0] == u'K' || code[0] == u'L';

  RECT client{};
  GetClientRect(hwnd, &client);
  const LONG client_width = client.right - client.left, client_height = client.bottom - client.top;
  // The page is the paper fitted into the preview, the form recording's picture too: the
  // watermark is scaled to the fitted paper, so the sheet drawn must be that rectangle.
  RECT page = client;
  UINT H = static_cast<UINT>(client_height), W = static_cast<UINT>(client_width);
  FitPreviewRect(d.dmpOutputPaperHeight, d.dmpOutputPaperWidth, d.dmPrintQuality, &H, &W);
  // The fitted size is centred in the client area; integer halving leaves any odd extra dot on the
  // right or at the bottom.
  page.left = client.left + (client_width - static_cast<LONG>(W)) / 2;
  page.top = client.top + (client_height - static_cast<LONG>(H)) / 2;
  page.right = page.left + static_cast<LONG>(W);
  page.bottom = page.top + static_cast<LONG>(H);
  store_rect(context, kPage, page.left, page.top, page.right, page.bottom);

  const HPALETTE shared = library_state().shared_palette;
  // The shared palette is selected as a background palette and realised, so the PALETTERGB colours
  // drawn below map onto it. The old palette goes back at the end.
  const HPALETTE old_palette = shared != nullptr ? SelectPalette(hdc, shared, TRUE) : nullptr;
  if (shared != nullptr) RealizePalette(hdc);

  // Only an interactive preview gets the sunken background over the whole client area, with the
  // layout picture drawn on top of it.
  if ((style & kInteractive) != 0) DrawBitmap(hdc, style | MXB_SUNKEN, u"BasicBack", &client);
  const WCHAR* picture_name = layout_picture(code[0], code[3] == u'M');
  PictureSheet drawn;
  // When the picture's sheet cannot be found, the picture is stretched onto the page rectangle
  // itself.
  RECT picture = find_picture_sheet(picture_name, drawn) ? picture_rect_for(page, drawn) : page;
  DrawBitmap(hdc, style, picture_name, &picture);
  // Both margins are 4 percent: mx is taken from H and my from W. For example, H = 250 gives mx =
  // 10.
  const int mx = static_cast<int>(H) * 4 / 100, my = static_cast<int>(W) * 4 / 100;

  bool go_on = true;
  WMKINFO* info = description_of(context);
  if (info != nullptr) {
    // A first init call, with no description and resolution 0, is used only for the high word of
    // its result. That word becomes the resolution, which tiling and dragging both use.
    preview_state().resolution = HIWORD(renderer_init(context, nullptr, 0));
    renderer_init(context, info, preview_state().resolution);
    // A single watermark shrinks the page by the margins and stores the shrunk page back into
    // kPage, so the marks drawn after it use the smaller rectangle.
    if (info->wiRepeat == 0) {
      page.right -= mx;
      page.bottom -= my;
      store_rect(context, kPage, page.left, page.top, page.right, page.bottom);
      WMKBOX box{};
      RECT target = page;
      const DWORD result = renderer_draw(context, hdc, &target, &box);
      store_drawn_geometry(context, page, result, box);
      if ((style & kInteractive) != 0) DrawAnchorMarker(hdc, context);
    } else {
      // draw_tiles returns false only when no memory DC can be made, and then the remaining marks
      // are skipped.
      go_on = draw_tiles(hdc, context, page, static_cast<int>(W), static_cast<int>(H), mx, my);
    }
  }

  if (go_on) {
    // A second code letter of 'B' draws dotted divider lines. Every layout but 'C' and 'O' gets
    // the level line, and every layout but 'D' and 'P' gets the upright one.
    if (code[1] == u'B') {
      DrawingTools tools(hdc, CreatePen(PS_DOT, 1, RGB(0, 153, 255)), nullptr);
      const int L = page.left, T = page.top, w = static_cast<int>(W), h = static_cast<int>(H);
      if (code[0] != u'C' && code[0] != u'O') stroke(hdc, L + 1, T + h / 2, L + w - 4, T + h / 2);
      if (code[0] != u'D' && code[0] != u'P') stroke(hdc, L + w / 2, T + 1, L + w / 2, T + h - 4);
    }
    const RECT stored = geometry_rect(context, kPage);
    if (code[4] != u'0') draw_poster_sheets(hdc, code[4], stored);
    if (code[2] != u'0') DrawNupOrder(hdc, code[2], order_rect(code[0], stored, static_cast<int>(W), static_cast<int>(H)));
    // Staple marks are skipped only when dmpOverlay is 1 and dmpOverlayMode is 2.
    if (d.dmpStaple != 0 && !(d.dmpOverlay == 1 && d.dmpOverlayMode == 2)) DrawFinishingMarks(hdc, d, stored);
    if (!form_recording) draw_binding_mark(hdc, code[5], stored);
  }
  if (old_palette != nullptr) SelectPalette(hdc, old_palette, TRUE);
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  MxbPreviewPaint(hwnd, hdc);
  // After each paint, the single window from the repaint list is invalidated without erasing, so
  // it redraws from the geometry just stored.
  if (GetWindowLongW(hwnd, kRepaintCountWord) != 0) {
    const HWND repaint = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, kRepaintWindowWord));
    if (repaint != nullptr) InvalidateRect(repaint, nullptr, FALSE);
  }
  EndPaint(hwnd, &ps);
  // The drag base is taken once, after the first paint that follows a change by other means.
  SheetContext* context = bound_context(hwnd);
  if (context == nullptr || description_of(context) == nullptr) return;
  LONG* base = context->scPreviewGeom + kBase;
  // The base is the moved box minus the current offsets, so a drag can later take the offset as
  // moved minus base. For example, moved left 120 with offset 20 gives base 100, and a drag to 130
  // then gives offset 30.
  if (base[0] != 0 || base[1] != 0 || base[2] != 0 || base[3] != 0) return;
  const WMKINFO* info = description_of(context);
  const LONG* moved = context->scPreviewGeom + kMoved;
  store_rect(context, kBase, moved[0] - info->wiOffsetX, moved[1] - info->wiOffsetY, moved[2] - info->wiOffsetX,
             moved[3] - info->wiOffsetY);
}

// ---- Dragging ----------------------------------------------------------------------------------

bool can_drag(const SheetContext* context) {
  // Dragging needs a single, non-repeated watermark whose entry has text.
  return context != nullptr && description_of(context) != nullptr && description_of(context)->wiRepeat == 0 &&
         has_text(context->scCurWatermark);
}

// The cursor is loaded once into the slot and reused on every later call.
HCURSOR cursor(HCURSOR& slot, const WCHAR* name) {
  if (slot == nullptr) slot = LoadCursorW(library_state().module_instance, name);
  return slot;
}

POINT point_of(LPARAM lParam) {
  // The words are read as signed, so a point left of or above the client area comes out negative.
  return POINT{static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))), static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam)))};
}

void notify_parent(HWND hwnd) {
  PostMessageW(GetParent(hwnd), MXBM_PREVIEWCHANGED, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), 0);
}

// The point is recorded even when no drag starts, so the next move measures from it. A drag starts
// only inside the stored box, and the cursor is then confined to the page rectangle in screen
// coordinates.
void press(HWND hwnd, LPARAM lParam) {
  PreviewState& state = preview_state();
  state.last = point_of(lParam);
  SheetContext* context = bound_context(hwnd);
  if (!can_drag(context)) return;
  const RECT box = geometry_rect(context, kBox);
  if (!PtInRect(&box, state.last)) return;
  state.dragging = true;
  SetCursor(cursor(state.drag_cursor, u"WM_DRAG"));
  RECT page = geometry_rect(context, kPage);
  POINT corners[2] = {{page.left, page.top}, {page.right, page.bottom}};
  ClientToScreen(hwnd, &corners[0]);
  ClientToScreen(hwnd, &corners[1]);
  const RECT confine{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  ClipCursor(&confine);
}

void move(HWND hwnd, LPARAM lParam) {
  PreviewState& state = preview_state();
  SheetContext* context = bound_context(hwnd);
  const POINT at = point_of(lParam);
  // With no drag in progress, the drop cursor shows while the pointer is over a draggable box.
  if (!state.dragging) {
    if (can_drag(context)) {
      const RECT box = geometry_rect(context, kBox);
      if (PtInRect(&box, at)) SetCursor(cursor(state.drop_cursor, u"WM_DROP"));
    }
    return;
  }
  if (!can_drag(context) || state.resolution == 0) return;  // no scale to turn pixels into mm
  const LONG dx = at.x - state.last.x, dy = at.y - state.last.y;
  state.last = at;
  // A move of zero still notifies the parent.
  if (dx == 0 && dy == 0) {
    notify_parent(hwnd);
    return;
  }
  LONG* moved = context->scPreviewGeom + kMoved;
  const RECT before{moved[0], moved[1], moved[2], moved[3]};
  store_rect(context, kMoved, moved[0] + dx, moved[1] + dy, moved[2] + dx, moved[3] + dy);
  WMKINFO* info = description_of(context);
  const LONG* base = context->scPreviewGeom + kBase;
  // Offsets are measured from the base taken at paint, then turned from dots into millimetres,
  // rounding the division up. For example, 30 dots at 300 gives (7620 + 299) / 300 = 26, then 26 /
  // 10 = 2 mm.
  info->wiOffsetX = moved[0] - base[0];
  info->wiOffsetY = moved[1] - base[1];
  const LONG r = state.resolution;
  context->scCurWatermark->weOffsetX = ((info->wiOffsetX * 254 + r - 1) / r) / 10;
  context->scCurWatermark->weOffsetY = ((info->wiOffsetY * 254 + r - 1) / r) / 10;

  // AddAnchorToRect: the area of both boxes and the anchor point, with room for the markers.
  RECT area{};
  const RECT after{moved[0], moved[1], moved[2], moved[3]};
  // The area covers the old box, the new box and the anchor; the inflation by 3 dots matches the
  // radius of the anchor dots.
  UnionRect(&area, &before, &after);
  const POINT anchor = page_anchor(context->scCurWatermark->weAnchor, geometry_rect(context, kPage));
  area.left = std::min(area.left, anchor.x);
  area.top = std::min(area.top, anchor.y);
  area.right = std::max(area.right, anchor.x);
  area.bottom = std::max(area.bottom, anchor.y);
  InflateRect(&area, 3, 3);
  InvalidateRect(hwnd, &area, FALSE);
  // The repaint runs before the notification is posted, so the geometry words already hold the new
  // box when the parent reads them.
  UpdateWindow(hwnd);
  notify_parent(hwnd);
}

// Only a drag in progress is ended: the cursor is freed from its confinement, and shows the drop
// shape if released over the box.
void release(HWND hwnd, LPARAM lParam) {
  PreviewState& state = preview_state();
  if (!state.dragging) return;
  state.dragging = false;
  ClipCursor(nullptr);
  SheetContext* context = bound_context(hwnd);
  if (context == nullptr) return;
  const RECT box = geometry_rect(context, kBox);
  if (PtInRect(&box, point_of(lParam))) SetCursor(cursor(state.drop_cursor, u"WM_DROP"));
}

}  // namespace

}  // namespace dlgctl

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbExtBmpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    // Every extra-byte word is cleared, so until MXBM_SETCONTEXT there is no context and paint
    // draws nothing.
    case WM_CREATE: {
      const DWORD style = reinterpret_cast<const CREATESTRUCTW*>(lParam)->style;
      SetWindowLongW(hwnd, kStyleWord, static_cast<LONG>(style));
      SetWindowLongW(hwnd, kRepaintCountWord, 0);
      SetWindowLongPtrW(hwnd, kRepaintWindowWord, 0);
      SetWindowLongPtrW(hwnd, kContextWord, 0);
      if ((style & kInteractive) == 0) EnableWindow(hwnd, FALSE);
      return 0;
    }
    // Returns 0 without erasing; paint draws over whatever is there.
    case WM_ERASEBKGND:
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case MXBM_SETCONTEXT:
      // lParam is kept as the bound context pointer and invalidated so the next paint uses it.
      // This procedure never frees it.
      SetWindowLongPtrW(hwnd, kContextWord, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case MXBM_SETREPAINTLIST: {
      const auto* windows = reinterpret_cast<const HWND*>(lParam);
      // wParam is read as the window count, but only the first window is kept; a nonzero count
      // with a non-null list keeps one.
      const bool one = wParam != 0 && windows != nullptr;
      SetWindowLongW(hwnd, kRepaintCountWord, one ? 1 : 0);
      SetWindowLongPtrW(hwnd, kRepaintWindowWord, one ? reinterpret_cast<LONG_PTR>(windows[0]) : 0);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (msg == WM_LBUTTONDOWN) press(hwnd, lParam);
      else preview_state().last = point_of(lParam);
      return 0;
    case WM_MOUSEMOVE:
      move(hwnd, lParam);
      // The move is handled first and then also passed to DefWindowProcW.
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      release(hwnd, lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}
