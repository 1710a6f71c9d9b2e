// Device-independent bitmaps read into dots.
#pragma once

#include "eng/blit.h"

#include <winplat/gdi.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace winplat::gdi {

struct DecodedDib {
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint32_t> dots;  // 0x00RRGGBB, rows top-down
};

// A DIB of 1, 4, 8, 16, 24 or 32 bits per pixel (BI_RGB, or BI_BITFIELDS for 16 and 32) with its
// colour table (DIB_RGB_COLORS). The header is trusted for the sizes of the table and the bits, as
// the OS trusts it; nullopt for a header it cannot read or a bitmap over 2^26 dots.
std::optional<DecodedDib> decode_dib(const BITMAPINFO* info, const void* bits);
// The same for a packed DIB: the bits follow the colour table (or the masks).
std::optional<DecodedDib> decode_packed_dib(const void* packed);

// A DIB's bits as the engine's compositor reads them, in place: its format, its colour table
// (0x00BBGGRR) or its colour form. `lines` scan lines from `first_line` (counted as the DIB
// stores them: from the bottom for a bottom-up DIB) are present; `top` is the row, counted from
// the image's top, that the view's row 0 shows. nullopt for a header it cannot read
// (DIB_RGB_COLORS only; run-length data needs biSizeImage).
struct DibView {
  eng::Pixels pixels;
  bool indexed = false;
  std::vector<ULONG> colours;
  eng::PaletteForm form;  // colour formats: PAL_BGR, or PAL_BITFIELDS with the masks
  LONG height = 0;        // the whole image's
  bool bottom_up = true;
  LONG top = 0;
};
std::optional<DibView> dib_view(const BITMAPINFO* info, const void* bits, UINT first_line, UINT lines);
// The colours of a DIB onto a 32-bit surface whose dots are 0x00RRGGBB.
eng::Colours dib_colours_for_surface(const DibView& dib);

}  // namespace winplat::gdi
