// GetDeviceCaps for the DCs that draw on the screen's kind of surface: the screen, windows and
// memory DCs. They answer as a 96-dpi true-colour display of the screen's size; a memory DC
// answers its colour format from the bitmap selected into it.
#include "gdi/gdi_objects.h"

#include <winplat/ddi.h>

namespace winplat::gdi {

namespace {

// The screen USER lays its windows on.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScreenDpi = 96;

// Millimetres of `dots` at the screen's resolution.
constexpr int millimetres(int dots) { return (dots * 254 + kScreenDpi * 5) / (kScreenDpi * 10); }

}  // namespace

int display_caps(HDC hdc, int index) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr || state->printer_dc != nullptr) return 0;
  if (int answer = 0; palette_device_caps(hdc, index, answer)) return answer;
  const bool monochrome = state->bitmap != nullptr && state->bitmap->bitmap.monochrome;
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZSIZE:
      return millimetres(kScreenWidth);
    case VERTSIZE:
      return millimetres(kScreenHeight);
    case HORZRES:
      return kScreenWidth;
    case VERTRES:
      return kScreenHeight;
    case BITSPIXEL:
      return monochrome ? 1 : 32;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
      return -1;  // any brush or pen is realised
    case NUMCOLORS:
      return monochrome ? 2 : -1;  // more than 8 bits a dot: no colour table
    // Figures, lines and polygons of every kind are drawn, wide and styled.
    case CURVECAPS:
      return 0x01FF;
    case LINECAPS:
      return 0x00FE;
    case POLYGONALCAPS:
      return 0x00FF;
    case TEXTCAPS:
      return TC_OP_CHARACTER | TC_OP_STROKE | TC_CP_STROKE | TC_UA_ABLE | TC_SO_ABLE | TC_RA_ABLE | TC_VA_ABLE;
    case CLIPCAPS:
      return CP_RECTANGLE;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_STRETCHDIB;
    // Square dots.
    case ASPECTX:
    case ASPECTY:
      return 36;
    case ASPECTXY:
      return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kScreenDpi;
    case VREFRESH:
      return 60;
    default:
      return 0;  // printer-only answers, and the palette's without RC_PALETTE
  }
}

}  // namespace winplat::gdi
