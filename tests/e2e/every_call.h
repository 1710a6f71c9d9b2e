// A compact page that makes every kind of drawing call an application has on a printer DC, each
// noted in a call log: lines (cosmetic, dashed, wide), fills (solid, hatched, pattern, winding),
// path brackets, curves, regions, inversions, every blit (BitBlt, StretchBlt, MaskBlt, PatBlt,
// StretchDIBits, SetDIBitsToDevice) and text (a printer font's face, downloaded glyphs, turned,
// opaque and underlined). Device dots from the printable area's corner, within 1,000 x 1,000.
#pragma once

#include "document.h"

#include <winplat/gdi.h>

#include <string>
#include <vector>

namespace e2e {

// Turns any GDI handle type into the HGDIOBJ that SelectObject and DeleteObject take, so every
// pen, brush, bitmap, font and region below goes through one cast.
template <typename Handle>
HGDIOBJ gdi_object(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// Draws on a page the caller has already started, noting each call's result under `page` with one
// box, the whole 1,000 x 1,000 area, for every figure. It puts back the pen and brush it found and
// deletes each object it makes; StartPage and EndPage stay with the caller.
inline void draw_every_call(HDC dc, int page, print_host::CallLog& log) {
  const RECT box{0, 0, 1000, 1000};
  const auto note = [&](const char* figure, BOOL done) { log.note(page, figure, done, box); };

  // Lines.
  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  HPEN dashed = CreatePen(PS_DASH, 0, RGB(0, 0, 255));
  LOGBRUSH lb{BS_SOLID, RGB(0, 128, 0), 0};
  // PS_GEOMETRIC with width 12 gives a wide pen whose dashes, square caps and miter joins must be
  // rendered as shapes, unlike the width-0 cosmetic pens above.
  HPEN wide = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_SQUARE | PS_JOIN_MITER, 12, &lb, 0, nullptr);
  HGDIOBJ old_pen = SelectObject(dc, gdi_object(red));
  MoveToEx(dc, 20, 20, nullptr);
  note("line", LineTo(dc, 300, 60));
  SelectObject(dc, gdi_object(dashed));
  const POINT zigzag[] = {{20, 80}, {60, 120}, {100, 80}, {140, 120}, {180, 80}};
  note("dashed polyline", Polyline(dc, zigzag, 5));
  SelectObject(dc, gdi_object(wide));
  MoveToEx(dc, 20, 150, nullptr);
  note("wide dashed line", LineTo(dc, 400, 150));
  // Only the XOR line uses R2_XORPEN and a transparent background; the mix mode then goes back to
  // R2_COPYPEN and the background to OPAQUE, so later figures copy normally.
  SetROP2(dc, R2_XORPEN);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, gdi_object(red));
  MoveToEx(dc, 20, 170, nullptr);
  note("XOR line", LineTo(dc, 400, 190));
  SetROP2(dc, R2_COPYPEN);
  SetBkMode(dc, OPAQUE);
  const POINT curve[] = {{450, 20}, {550, 20}, {650, 120}, {650, 200}};
  note("curve", PolyBezier(dc, curve, 4));

  // Fills.
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
  // One WORD per row, as CreateBitmap wants word-aligned rows for this 8x8 one-bit bitmap; rows 0
  // to 3 and 4 to 7 set opposite halves, giving 4-dot checks.
  const WORD checks[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
  HBITMAP check_bits = CreateBitmap(8, 8, 1, 1, checks);
  HBRUSH pattern = CreatePatternBrush(check_bits);
  HGDIOBJ old_brush = SelectObject(dc, gdi_object(blue));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  note("rectangle", Rectangle(dc, 20, 220, 200, 300));
  SelectObject(dc, gdi_object(hatch));
  // WINDING fills the star's centre, where the five crossing edges would leave a hole under
  // ALTERNATE.
  SetPolyFillMode(dc, WINDING);
  const POINT star[] = {{300, 220}, {360, 400}, {210, 290}, {390, 290}, {240, 400}};
  note("hatched star", Polygon(dc, star, 5));
  SelectObject(dc, gdi_object(pattern));
  note("pattern ellipse", Ellipse(dc, 420, 220, 600, 320));
  SelectObject(dc, gdi_object(blue));
  note("round rectangle", RoundRect(dc, 620, 220, 780, 320, 30, 30));
  note("pie", Pie(dc, 800, 220, 980, 400, 980, 310, 800, 310));
  note("chord", Chord(dc, 620, 330, 780, 430, 780, 380, 620, 380));
  const POINT two[] = {{20, 420}, {120, 420}, {70, 500}, {140, 420}, {240, 420}, {190, 500}};
  const INT counts[] = {3, 3};
  note("two polygons", PolyPolygon(dc, two, counts, 2));
  // Figures between BeginPath and EndPath are only recorded; StrokeAndFillPath and FillPath render
  // the path, so only those two calls are noted.
  BeginPath(dc);
  MoveToEx(dc, 260, 420, nullptr);
  LineTo(dc, 400, 440);
  LineTo(dc, 330, 520);
  CloseFigure(dc);
  EndPath(dc);
  note("StrokeAndFillPath", StrokeAndFillPath(dc));
  BeginPath(dc);
  Ellipse(dc, 420, 420, 560, 520);
  EndPath(dc);
  note("FillPath", FillPath(dc));

  // Regions and a clip.
  HRGN oval = CreateEllipticRgn(600, 440, 800, 560);
  // FillRgn uses the hatch brush it is given and PaintRgn the selected brush, still blue; the oval
  // then clips a rectangle that overruns it, and the null clip removes the clip before the next
  // figure.
  note("FillRgn", FillRgn(dc, oval, hatch));
  note("PaintRgn", PaintRgn(dc, oval));
  SelectClipRgn(dc, oval);
  note("clipped rectangle", Rectangle(dc, 580, 420, 720, 580));
  SelectClipRgn(dc, nullptr);
  const RECT strip{820, 440, 980, 560};
  note("FillRect", FillRect(dc, &strip, blue));
  note("InvertRect", InvertRect(dc, &strip));
  // DSTINVERT takes no source or pattern and inverts what is already there, here the start of the
  // first line.
  note("PatBlt DSTINVERT", PatBlt(dc, 20, 20, 120, 120, DSTINVERT));
  SelectObject(dc, gdi_object(pattern));
  note("PatBlt pattern", PatBlt(dc, 20, 540, 200, 60, PATCOPY));

  // Blits from a memory DC and from DIBs.
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, 32, 32);
  HGDIOBJ old_bitmap = SelectObject(memory, gdi_object(bitmap));
  PatBlt(memory, 0, 0, 32, 32, WHITENESS);
  const RECT inner{8, 8, 24, 24};
  FillRect(memory, &inner, blue);
  note("BitBlt", BitBlt(dc, 240, 540, 32, 32, memory, 0, 0, SRCCOPY));
  note("BitBlt SRCINVERT", BitBlt(dc, 250, 550, 32, 32, memory, 0, 0, SRCINVERT));
  note("StretchBlt", StretchBlt(dc, 300, 540, 128, 96, memory, 0, 0, 32, 32, SRCCOPY));
  // The mask is black at its border and white within a 24x24 square; MaskBlt uses SRCCOPY where
  // mask bits are 1 and the background operation where they are 0.
  HBITMAP mask = CreateBitmap(32, 32, 1, 1, nullptr);
  HDC mask_dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old_mask = SelectObject(mask_dc, gdi_object(mask));
  PatBlt(mask_dc, 0, 0, 32, 32, BLACKNESS);
  PatBlt(mask_dc, 4, 4, 24, 24, WHITENESS);
  SelectObject(mask_dc, old_mask);
  DeleteDC(mask_dc);
  note("MaskBlt", MaskBlt(dc, 450, 540, 32, 32, memory, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
  SelectObject(memory, old_bitmap);
  DeleteObject(gdi_object(mask));
  DeleteObject(gdi_object(bitmap));
  DeleteDC(memory);

  // The header is followed by 256 colour slots so one buffer serves as the BITMAPINFO for the
  // 24-bit DIB, which ignores them, and for the 8-bit one, which needs them.
  struct {
    BITMAPINFOHEADER header{};
    RGBQUAD colours[256]{};
  } info;
  info.header.biSize = sizeof info.header;
  info.header.biWidth = 16;
  info.header.biHeight = 12;
  info.header.biPlanes = 1;
  info.header.biBitCount = 24;
  info.header.biCompression = BI_RGB;
  // 16 dots of 3 bytes make 48-byte rows, already a multiple of 4, so 12 rows need 576 bytes and
  // no padding.
  std::vector<BYTE> rgb(48 * 12);
  for (std::size_t k = 0; k < rgb.size(); ++k) rgb[k] = static_cast<BYTE>(k * 7);
  const auto* as_info = reinterpret_cast<const BITMAPINFO*>(&info);
  note("StretchDIBits 24-bit",
       StretchDIBits(dc, 520, 540, 160, 120, 0, 0, 16, 12, rgb.data(), as_info, DIB_RGB_COLORS, SRCCOPY) != 0);
  info.header.biBitCount = 8;
  for (int k = 0; k < 256; ++k) info.colours[k] = RGBQUAD{static_cast<BYTE>(k), static_cast<BYTE>(255 - k), 128, 0};
  // At 8 bits the 16-dot rows are 16 bytes, also 4-aligned, so 192 bytes cover the 12 rows.
  std::vector<BYTE> indexed(16 * 12);
  for (std::size_t k = 0; k < indexed.size(); ++k) indexed[k] = static_cast<BYTE>(k * 13);
  note("StretchDIBits 8-bit",
       StretchDIBits(dc, 700, 540, 96, 72, 0, 0, 16, 12, indexed.data(), as_info, DIB_RGB_COLORS, SRCCOPY) != 0);
  // SetDIBitsToDevice returns the number of scan lines set, so only all 12 counts as done.
  note("SetDIBitsToDevice",
       SetDIBitsToDevice(dc, 820, 540, 16, 12, 0, 0, 0, 12, indexed.data(), as_info, DIB_RGB_COLORS) == 12);

  // Text.
  struct Line {
    const char* figure;
    const char16_t* face;
    int height;
    int escapement;
    BYTE underline;
    UINT options;
  };
  const Line lines[] = {
      {"resident face", u"Arial", 60, 0, 0, 0},
      {"downloaded glyphs", u"DejaVu Serif", 50, 0, 0, 0},
      {"turned text", u"DejaVu Sans", 40, 900, 0, 0},
      {"opaque underlined text", u"DejaVu Sans", 40, 0, TRUE, ETO_OPAQUE},
  };
  int y = 700;
  for (const Line& line : lines) {
    // A negative height asks for the character height; escapement and orientation of 900 give a
    // quarter turn, and the underline byte makes the last line underlined.
    HFONT font = CreateFontW(-line.height, 0, line.escapement, line.escapement, FW_NORMAL, 0, line.underline, 0,
                             DEFAULT_CHARSET, 0, 0, 0, 0, line.face);
    HGDIOBJ old_font = SelectObject(dc, gdi_object(font));
    const std::u16string text = u"Printed 12";
    const RECT opaque{20, y, 600, y + line.height};
    note(line.figure, ExtTextOutW(dc, line.escapement != 0 ? 900 : 20, y, line.options, &opaque, text.c_str(),
                                  static_cast<UINT>(text.size()), nullptr));
    SelectObject(dc, old_font);
    DeleteObject(gdi_object(font));
    y += 70;
  }

  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  // The old pen and brush go back first, so none of these objects is still selected in the DC when
  // it is deleted.
  for (HGDIOBJ o : {gdi_object(red), gdi_object(dashed), gdi_object(wide), gdi_object(blue), gdi_object(hatch),
                    gdi_object(pattern), gdi_object(check_bits), gdi_object(oval)}) {
    DeleteObject(o);
  }
}

}  // namespace e2e
