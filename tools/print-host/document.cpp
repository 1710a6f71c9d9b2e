#include "document.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <string>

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
             line.escapement == 0 ? box_of(x, y, x + reach, y + 2 * height) : box_of(x, y - reach, x + 2 * height, y + height));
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

  HRGN oval = CreateEllipticRgn(at.x(200), at.y(560), at.x(800), at.y(780));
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

// Page 3: the frames of four images. The images themselves (a 24-bit gradient through
// StretchDIBits, an 8-bit palette logo, a 1-bit tile, a two-colour image) need the DIB blit
// calls, which this platform does not offer yet: each is reported as not drawn. Replace the
// notes with the calls when they land.
void draw_images(HDC dc, const Grid& at, CallLog& log) {
  HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  struct Frame {
    const char* image;
    int left, top, right, bottom;
  };
  const Frame frames[] = {{"24-bit gradient", 60, 40, 460, 300},
                          {"8-bit palette logo", 540, 40, 940, 300},
                          {"1-bit tile", 60, 380, 460, 640},
                          {"two-colour image", 540, 380, 940, 640}};
  for (const Frame& f : frames) {
    const RECT r = box_of(at.x(f.left), at.y(f.top), at.x(f.right), at.y(f.bottom));
    log.note(3, (std::string(f.image) + " frame").c_str(), Rectangle(dc, r.left, r.top, r.right, r.bottom), r);
    SetLastError(ERROR_NOT_SUPPORTED);
    log.note(3, f.image, FALSE, widened(r, -1));
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
}

}  // namespace

void CallLog::note(int page, const char* figure, BOOL done, const RECT& box) {
  const DWORD error = done != FALSE ? DWORD{0} : GetLastError();
  calls_.push_back(CallResult{page, figure, done != FALSE, error, box, winplat::testing::take_rung_log()});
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
