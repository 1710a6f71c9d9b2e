#include "document.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace print_host {

namespace {

template <typename Handle>
HGDIOBJ gdi(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

// Positions in thousandths of the printable page; lengths in tenths of an inch.
struct Grid {
  PageGeometry g;
  int x(int permille) const { return static_cast<int>(static_cast<long long>(g.width) * permille / 1000); }
  int y(int permille) const { return static_cast<int>(static_cast<long long>(g.height) * permille / 1000); }
  int tenths(int t) const { return std::max(1, g.dpi * t / 10); }
  int points(int pt) const { return std::max(1, g.dpi * pt / 72); }
};

RECT box_of(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

RECT box_of(const POINT* points, int count) {
  RECT r{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int i = 1; i < count; ++i) {
    r.left = std::min(r.left, points[i].x);
    r.top = std::min(r.top, points[i].y);
    r.right = std::max(r.right, points[i].x);
    r.bottom = std::max(r.bottom, points[i].y);
  }
  return r;
}

RECT widened(RECT r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

HFONT make_font(int height, int escapement, int weight, const char16_t* face) {
  return CreateFontW(-height, 0, escapement, escapement, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

// Page 1: a title in a printer font's face, body text in a face the driver downloads, a
// label turned a quarter, a bold line.
void draw_text(HDC dc, const Grid& at, CallLog& log) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  struct Line {
    const char* figure;
    const char16_t* face;
    int points;
    int escapement;
    int weight;
    int x;
    int y;
    std::u16string text;
  };
  const Line lines[] = {
      {"title", u"Arial", 24, 0, 400, 80, 40, u"Quarterly report"},
      {"body line 1", u"DejaVu Serif", 11, 0, 400, 80, 140, u"Sales rose in every region this quarter."},
      {"body line 2", u"DejaVu Serif", 11, 0, 400, 80, 175, u"The new printers shipped on time."},
      {"body line 3", u"DejaVu Serif", 11, 0, 400, 80, 210, u"Costs fell by a tenth against the plan."},
      {"turned label", u"DejaVu Sans", 14, 900, 400, 900, 600, u"Draft"},
      {"bold line", u"DejaVu Sans", 12, 0, 700, 80, 300, u"Figures are provisional."},
  };
  for (const Line& line : lines) {
    const int height = at.points(line.points);
    HFONT font = make_font(height, line.escapement, line.weight, line.face);
    HGDIOBJ old = SelectObject(dc, gdi(font));
    const int x = at.x(line.x);
    const int y = at.y(line.y);
    const int length = static_cast<int>(line.text.size());
    const BOOL done = TextOutW(dc, x, y, line.text.c_str(), length);
    // A generous box: the text's cell, either way up.
    const int reach = height * length;
    log.note(1, line.figure, done,
             line.escapement == 0 ? box_of(x, y, x + reach, y + 2 * height) : box_of(x, y - reach, x + 2 * height, y + height),
             true);
    SelectObject(dc, old);
    DeleteObject(gdi(font));
  }
}

// Page 2: boxes, an ellipse, dashed wide lines, a hatched star filled by the winding rule,
// curves, an elliptic clip and an XOR line.
void draw_vectors(HDC dc, const Grid& at, CallLog& log) {
  const int u = at.tenths(1);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_brush = SelectObject(dc, gdi(blue));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  RECT r = box_of(at.x(60), at.y(40), at.x(300), at.y(140));
  log.note(2, "solid box", Rectangle(dc, r.left, r.top, r.right, r.bottom), r);

  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  SelectObject(dc, gdi(green));
  r = box_of(at.x(360), at.y(40), at.x(620), at.y(160));
  log.note(2, "ellipse", Ellipse(dc, r.left, r.top, r.right, r.bottom), r);

  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
  SelectObject(dc, gdi(hatch));
  SetPolyFillMode(dc, WINDING);
  const POINT star[] = {{at.x(800), at.y(30)},  {at.x(870), at.y(200)}, {at.x(690), at.y(95)},
                        {at.x(910), at.y(95)},  {at.x(730), at.y(200)}};
  log.note(2, "hatched star", Polygon(dc, star, 5), box_of(star, 5));

  LOGBRUSH black{BS_SOLID, RGB(0, 0, 0), 0};
  HPEN dashed = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, std::max(2, u / 5), &black, 0, nullptr);
  SelectObject(dc, gdi(dashed));
  for (int k = 0; k < 2; ++k) {
    const int y = at.y(260 + 40 * k);
    MoveToEx(dc, at.x(60), y, nullptr);
    log.note(2, k == 0 ? "dashed wide line 1" : "dashed wide line 2", LineTo(dc, at.x(940), y),
             widened(box_of(at.x(60), y, at.x(940), y), u));
  }
  SelectObject(dc, GetStockObject(BLACK_PEN));

  const POINT curve[] = {{at.x(60), at.y(420)}, {at.x(300), at.y(340)}, {at.x(600), at.y(520)}, {at.x(940), at.y(400)}};
  log.note(2, "curve", PolyBezier(dc, curve, 4), box_of(curve, 4));

  // A clip region is in device dots: moved with the DC's origin, so that a page drawn a band
  // at a time is clipped where the whole page is.
  HRGN oval = CreateEllipticRgn(at.x(200), at.y(560), at.x(800), at.y(780));
  POINT origin{};
  GetViewportOrgEx(dc, &origin);
  OffsetRgn(oval, origin.x, origin.y);
  SelectClipRgn(dc, oval);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(GRAY_BRUSH));
  r = box_of(at.x(150), at.y(540), at.x(500), at.y(800));
  log.note(2, "box in the elliptic clip", Rectangle(dc, r.left, r.top, r.right, r.bottom), r);
  SelectObject(dc, gdi(blue));
  r = box_of(at.x(500), at.y(540), at.x(850), at.y(800));
  log.note(2, "second box in the elliptic clip", Rectangle(dc, r.left, r.top, r.right, r.bottom), r);
  SelectClipRgn(dc, nullptr);

  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  SelectObject(dc, gdi(red));
  SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, at.x(40), at.y(20), nullptr);
  log.note(2, "XOR line", LineTo(dc, at.x(320), at.y(160)), box_of(at.x(40), at.y(20), at.x(320), at.y(160)));
  SetROP2(dc, R2_COPYPEN);

  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  for (HGDIOBJ o : {gdi(blue), gdi(green), gdi(hatch), gdi(dashed), gdi(red), gdi(oval)}) DeleteObject(o);
}

// Page 3: images as an application sends them, each made here so the page needs no files. The
// page is a grid of eight cells, two across and four down (thousandths of the page).
struct Cell {
  int left, top, right, bottom;
};
constexpr Cell kImageCells[] = {{60, 30, 460, 230},  {540, 30, 940, 230},  {60, 265, 460, 465},  {540, 265, 940, 465},
                                {60, 500, 460, 700}, {540, 500, 940, 700}, {60, 735, 460, 935}, {540, 735, 940, 935}};

// A device-independent bitmap's header with room for a full colour table (or the three masks of
// a bit-field image), laid out as BITMAPINFO.
struct DibInfo {
  BITMAPINFOHEADER header{};
  RGBQUAD colours[256]{};
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

DibInfo dib_info(int width, int height, int bits, DWORD compression = BI_RGB) {
  DibInfo d;
  d.header.biSize = sizeof d.header;
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biPlanes = 1;
  d.header.biBitCount = static_cast<WORD>(bits);
  d.header.biCompression = compression;
  return d;
}

RGBQUAD quad(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

std::size_t dib_stride(int width, int bits) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// 24-bit photographic gradient, 64 x 40, bottom-up: red falls left to right, green rises top to
// bottom, blue stays.
std::vector<BYTE> gradient_bits() {
  constexpr int w = 64, h = 40;
  std::vector<BYTE> bits(dib_stride(w, 24) * h);
  for (int y = 0; y < h; ++y) {  // y counts from the top
    BYTE* row = bits.data() + dib_stride(w, 24) * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = 160;                              // blue
      row[3 * x + 1] = static_cast<BYTE>(6 * y);     // green
      row[3 * x + 2] = static_cast<BYTE>(255 - 4 * x);  // red
    }
  }
  return bits;
}

// 8-bit palette logo, 48 x 32, four colours in use: a navy field, an orange disc, a green bar
// along the bottom and a white square in the top-left corner.
std::vector<BYTE> logo_bits() {
  constexpr int w = 48, h = 32;
  std::vector<BYTE> bits(dib_stride(w, 8) * h);
  for (int y = 0; y < h; ++y) {
    BYTE* row = bits.data() + dib_stride(w, 8) * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      const int dx = 2 * x + 1 - w, dy = 2 * y + 1 - 26;
      BYTE index = 0;
      if (dx * dx + dy * dy <= 20 * 20) index = 1;
      if (y >= 26) index = 2;
      if (x < 8 && y < 8) index = 3;
      row[x] = index;
    }
  }
  return bits;
}

// Two colours, 32 x 16 one bit a dot: eight-dot blocks in a checker, four across and two down,
// so a mirrored or upside-down image shows.
std::vector<BYTE> two_colour_bits() {
  constexpr int w = 32, h = 16;
  std::vector<BYTE> bits(dib_stride(w, 1) * h);
  for (int y = 0; y < h; ++y) {
    BYTE* row = bits.data() + dib_stride(w, 1) * static_cast<std::size_t>(h - 1 - y);
    for (int x = 0; x < w; ++x) {
      if ((x / 8 + y / 8) % 2 != 0) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return bits;
}

// 16-bit 5-6-5 colour bars, 64 x 32, top-down: eight bars in the top half, the same in reverse
// order below.
std::vector<BYTE> bar_bits() {
  constexpr int w = 64, h = 32;
  constexpr WORD bars[] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F, 0xFFFF, 0x0000};
  std::vector<BYTE> bits(dib_stride(w, 16) * h);
  for (int y = 0; y < h; ++y) {
    BYTE* row = bits.data() + dib_stride(w, 16) * static_cast<std::size_t>(y);
    for (int x = 0; x < w; ++x) {
      const WORD v = bars[y < h / 2 ? x / 8 : 7 - x / 8];
      row[2 * x] = static_cast<BYTE>(v & 0xFF);
      row[2 * x + 1] = static_cast<BYTE>(v >> 8);
    }
  }
  return bits;
}

// A one-bit bitmap of w x h dots (rows padded to 16 bits), 1 where `set` says.
template <typename Set>
HBITMAP mono_bitmap(int w, int h, Set set) {
  const std::size_t stride = (static_cast<std::size_t>(w) + 15) / 16 * 2;
  std::vector<BYTE> bits(stride * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (set(x, y)) bits[stride * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
    }
  }
  return CreateBitmap(w, h, 1, 1, bits.data());
}

RECT cell_box(const Grid& at, const Cell& c) { return box_of(at.x(c.left), at.y(c.top), at.x(c.right), at.y(c.bottom)); }

void draw_images(HDC dc, const Grid& at, CallLog& log) {
  SetStretchBltMode(dc, STRETCH_DELETESCANS);  // nearest dot, the same rule on every device
  SetBkMode(dc, OPAQUE);
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  const auto inside = [](const RECT& r) { return RECT{r.left, r.top, r.right - 1, r.bottom - 1}; };
  const auto width = [](const RECT& r) { return static_cast<int>(r.right - r.left); };
  const auto height = [](const RECT& r) { return static_cast<int>(r.bottom - r.top); };

  // A photographic gradient scaled up.
  RECT r = cell_box(at, kImageCells[0]);
  {
    DibInfo d = dib_info(64, 40, 24);
    const std::vector<BYTE> bits = gradient_bits();
    log.note(3, "24-bit gradient",
             StretchDIBits(dc, r.left, r.top, width(r), height(r), 0, 0, 64, 40, bits.data(), d.info(), DIB_RGB_COLORS, SRCCOPY) > 0,
             inside(r));
  }

  // A palette logo scaled up, its table shorter than the bit depth allows.
  r = cell_box(at, kImageCells[1]);
  {
    DibInfo d = dib_info(48, 32, 8);
    d.header.biClrUsed = 4;
    d.colours[0] = quad(0x20, 0x30, 0x80);
    d.colours[1] = quad(0xF0, 0x90, 0x20);
    d.colours[2] = quad(0x20, 0xA0, 0x40);
    d.colours[3] = quad(0xFF, 0xFF, 0xFF);
    const std::vector<BYTE> bits = logo_bits();
    log.note(3, "8-bit palette logo",
             StretchDIBits(dc, r.left, r.top, width(r), height(r), 0, 0, 48, 32, bits.data(), d.info(), DIB_RGB_COLORS, SRCCOPY) > 0,
             inside(r));
  }

  // A one-bit tile repeated from a memory DC: a checker of tenth-of-an-inch squares, its zeros
  // in the text colour and its ones in the background colour.
  r = cell_box(at, kImageCells[2]);
  {
    const int square = at.tenths(1);
    const int tile = 8 * square;
    HBITMAP bitmap = mono_bitmap(tile, tile, [&](int x, int y) { return (x / square + y / square) % 2 != 0; });
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old_bitmap = SelectObject(memory, gdi(bitmap));
    const COLORREF old_text = SetTextColor(dc, RGB(0x90, 0x10, 0x20));
    const COLORREF old_back = SetBkColor(dc, RGB(0xFF, 0xF0, 0xC0));
    int k = 0;
    for (LONG y = r.top; y < r.bottom; y += tile) {
      for (LONG x = r.left; x < r.right; x += tile) {
        const int w = std::min<int>(tile, r.right - x), h = std::min<int>(tile, r.bottom - y);
        const std::string figure = "1-bit tile " + std::to_string(++k);
        log.note(3, figure.c_str(), BitBlt(dc, x, y, w, h, memory, 0, 0, SRCCOPY), box_of(x, y, x + w - 1, y + h - 1));
      }
    }
    SetTextColor(dc, old_text);
    SetBkColor(dc, old_back);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
    DeleteObject(gdi(bitmap));
  }

  // A two-colour image: red and blue, neither black nor white.
  r = cell_box(at, kImageCells[3]);
  {
    DibInfo d = dib_info(32, 16, 1);
    d.colours[0] = quad(0xD0, 0x20, 0x20);
    d.colours[1] = quad(0x20, 0x40, 0xD0);
    const std::vector<BYTE> bits = two_colour_bits();
    log.note(3, "two-colour image",
             StretchDIBits(dc, r.left, r.top, width(r), height(r), 0, 0, 32, 16, bits.data(), d.info(), DIB_RGB_COLORS, SRCCOPY) > 0,
             inside(r));
  }

  // Bit fields: 5-6-5 colour bars, rows top-down.
  r = cell_box(at, kImageCells[4]);
  {
    DibInfo d = dib_info(64, -32, 16, BI_BITFIELDS);
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(d.colours, masks, sizeof masks);
    const std::vector<BYTE> bits = bar_bits();
    log.note(3, "5-6-5 bit-field bars",
             StretchDIBits(dc, r.left, r.top, width(r), height(r), 0, 0, 64, 32, bits.data(), d.info(), DIB_RGB_COLORS, SRCCOPY) > 0,
             inside(r));
  }

  // A run-length coded bitmap the size of its cell, copied dot for dot.
  r = cell_box(at, kImageCells[5]);
  {
    const int w = width(r), h = height(r);
    const std::vector<BYTE> bits = rle8_bits(w, h);
    DibInfo d = dib_info(w, h, 8, BI_RLE8);
    d.header.biSizeImage = static_cast<DWORD>(bits.size());
    d.header.biClrUsed = 4;
    d.colours[0] = quad(0x10, 0x80, 0x80);
    d.colours[1] = quad(0x80, 0x30, 0x70);
    d.colours[2] = quad(0xE0, 0xC0, 0x80);
    d.colours[3] = quad(0x40, 0x40, 0x40);
    log.note(3, "RLE8 bitmap",
             SetDIBitsToDevice(dc, r.left, r.top, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0, static_cast<UINT>(h),
                               bits.data(), d.info(), DIB_RGB_COLORS) > 0,
             inside(r));
  }

  // A masked blit: three colour bands through a diamond mask; outside it the page is kept.
  r = cell_box(at, kImageCells[6]);
  {
    const int w = width(r), h = height(r);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bands = CreateCompatibleBitmap(memory, w, h);
    HGDIOBJ old_bitmap = SelectObject(memory, gdi(bands));
    const COLORREF colours[] = {RGB(0xC0, 0x20, 0x40), RGB(0xF0, 0xC0, 0x10), RGB(0x10, 0x90, 0x90)};
    for (int k = 0; k < 3; ++k) {
      HBRUSH b = CreateSolidBrush(colours[k]);
      const RECT band{0, h * k / 3, w, h * (k + 1) / 3};
      FillRect(memory, &band, b);
      DeleteObject(gdi(b));
    }
    HBITMAP mask = mono_bitmap(w, h, [&](int x, int y) {
      return std::abs(2LL * x + 1 - w) * h + std::abs(2LL * y + 1 - h) * w <= 1LL * w * h;
    });
    constexpr DWORD kKeepPage = 0x00AA0029;
    log.note(3, "MaskBlt diamond",
             MaskBlt(dc, r.left, r.top, w, h, memory, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, kKeepPage)), inside(r));
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
    DeleteObject(gdi(bands));
    DeleteObject(gdi(mask));
  }

  // Brushes through PatBlt: a hatch in a strip on the left (the printer draws hatches in its
  // own patterns, so the strip is kept narrow), an 8 x 8 colour pattern on the rest.
  r = cell_box(at, kImageCells[7]);
  {
    const int strip = width(r) / 4;
    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(0x20, 0x60, 0xC0));
    const COLORREF old_back = SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    HGDIOBJ before = SelectObject(dc, gdi(hatch));
    log.note(3, "PatBlt hatch", PatBlt(dc, r.left, r.top, strip, height(r), PATCOPY),
             box_of(r.left, r.top, r.left + strip - 1, r.bottom - 1));
    struct {
      DibInfo d = dib_info(8, 8, 24);
      BYTE bits[8 * 24];
    } pattern;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        BYTE* p = pattern.bits + y * 24 + x * 3;
        const bool first = (x / 4 + y / 4) % 2 == 0;
        p[0] = first ? 0x30 : 0xE0;  // blue
        p[1] = first ? 0x90 : 0xE0;  // green
        p[2] = first ? 0x30 : 0x40;  // red
      }
    }
    // The packed DIB: header, then the bits at once (no colour table at 24 bits).
    std::vector<BYTE> packed(sizeof(BITMAPINFOHEADER) + sizeof pattern.bits);
    std::memcpy(packed.data(), &pattern.d.header, sizeof(BITMAPINFOHEADER));
    std::memcpy(packed.data() + sizeof(BITMAPINFOHEADER), pattern.bits, sizeof pattern.bits);
    HBRUSH tiles = CreateDIBPatternBrushPt(packed.data(), DIB_RGB_COLORS);
    SelectObject(dc, gdi(tiles));
    log.note(3, "PatBlt pattern brush", PatBlt(dc, r.left + strip, r.top, width(r) - strip, height(r), PATCOPY),
             box_of(r.left + strip, r.top, r.right - 1, r.bottom - 1));
    SelectObject(dc, before);
    SetBkColor(dc, old_back);
    DeleteObject(gdi(hatch));
    DeleteObject(gdi(tiles));
  }

  // The cells' frames last, over the images' edges.
  for (const Cell& c : kImageCells) {
    r = cell_box(at, c);
    const std::string figure = "frame " + std::to_string(&c - kImageCells + 1);
    log.note(3, figure.c_str(), Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1), widened(r, 1));
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
}

}  // namespace

// Run-length coded 8-bit rows of w x h dots (bottom row first): a 4 x 4 grid of blocks whose
// colour index is (block row + block column) mod 4. The first block of each row is written in
// absolute runs, the rest in repeated runs, so the decoder meets both.
std::vector<BYTE> rle8_bits(int w, int h) {
  std::vector<BYTE> out;
  for (int row = h - 1; row >= 0; --row) {
    const int band = row * 4 / h;
    for (int block = 0; block < 4; ++block) {
      const int from = w * block / 4, to = w * (block + 1) / 4;
      const BYTE index = static_cast<BYTE>((band + block) % 4);
      int left = to - from;
      while (left > 0) {
        const int n = std::min(left, 254);
        if (block == 0 && n >= 3) {
          out.push_back(0);
          out.push_back(static_cast<BYTE>(n));
          out.insert(out.end(), static_cast<std::size_t>(n), index);
          if (n % 2 != 0) out.push_back(0);
        } else {
          out.push_back(static_cast<BYTE>(n));
          out.push_back(index);
        }
        left -= n;
      }
    }
    out.push_back(0);
    out.push_back(0);  // end of line
  }
  out.back() = 1;      // the last end of line becomes the end of the bitmap
  return out;
}

void CallLog::note(int page, const char* figure, BOOL done, const RECT& box, bool text) {
  const DWORD error = done != FALSE ? DWORD{0} : GetLastError();
  calls_.push_back(CallResult{page, figure, done != FALSE, error, box, winplat::testing::take_rung_log(), text});
}

std::vector<CallResult> CallLog::failed() const {
  std::vector<CallResult> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out), [](const CallResult& c) { return !c.done; });
  return out;
}

PageGeometry printer_geometry(HDC printer) {
  return PageGeometry{GetDeviceCaps(printer, HORZRES), GetDeviceCaps(printer, VERTRES), GetDeviceCaps(printer, LOGPIXELSX)};
}

void draw_document_page(HDC dc, int page, const PageGeometry& geometry, CallLog& log) {
  const Grid at{geometry};
  // Each page starts from the DC's state as made, whatever the page before left selected.
  const int saved = SaveDC(dc);
  switch (page) {
    case 1:
      draw_text(dc, at, log);
      break;
    case 2:
      draw_vectors(dc, at, log);
      break;
    case 3:
      draw_images(dc, at, log);
      break;
    default:
      break;
  }
  RestoreDC(dc, saved);
}

}  // namespace print_host
