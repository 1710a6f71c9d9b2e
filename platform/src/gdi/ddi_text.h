// Text on printer DCs: the driver's text hook with the engine's font and string objects, and
// ladder T when the driver gives the text back (ddi_text.cpp).
#pragma once

#include "gdi/font.h"

#include <winplat/testing/printer_drawing.h>

#include <string_view>
#include <vector>

namespace winplat::gdi {

// One text call as the application made it, once TA_UPDATECP has chosen the reference point.
struct TextRun {
  int x = 0, y = 0;  // logical units
  UINT align = TA_LEFT | TA_TOP;
  UINT options = 0;            // ETO_*
  const RECT* rect = nullptr;  // ETO_OPAQUE / ETO_CLIPPED rectangle, logical units
  std::u16string_view text;
  const INT* dx = nullptr;                         // one advance per UTF-16 unit, logical units
  const std::vector<bool>* underlined = nullptr;  // prefix underlines, per UTF-16 unit
};

// Draws the run on the printer DC `hdc` in the DC's font (realised by GDI as `font`).
BOOL ddi_text_out(HDC hdc, const DcState& state, const RealFont& font, const TextRun& run);

}  // namespace winplat::gdi
