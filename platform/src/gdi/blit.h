// Blits as a DC hands them to its output: rectangles in device units, the source (another DC's
// bitmap or an application's DIB), the mask and the four-part raster operation. Memory and window
// DCs compose into their bitmap (blit.cpp); printer DCs give them to the driver (ddi_blit.cpp).
#pragma once

#include "gdi/dib.h"
#include "gdi/figure.h"
#include "gdi/gdi_objects.h"

#include <winplat/testing/engine.h>
#include <winplat/testing/printer_drawing.h>

#include <optional>

namespace winplat::gdi {

struct BlitRequest {
  RECTL target{};  // device units of the destination; inverted edges mirror
  const DcState* source_dc = nullptr;  // a DC's bitmap as the source (its device units)...
  std::optional<DibView> dib;          // ...or a DIB (its rows counted from the image's top)
  RECTL source{};
  const Bitmap* mask = nullptr;  // monochrome: 1 takes the foreground operation
  POINT mask_org{0, 0};
  ULONG rop4 = 0xCCCC;  // the DDI's form: foreground rop3 | background rop3 << 8
  bool mask_blt = false;  // MaskBlt: the two operations travel with the mask
};

// A monochrome bitmap as 1 bit a dot (white is 1), rows top-down: its packed bits, or its dots
// packed into `bits`.
eng::Pixels pack_monochrome(const Bitmap& mask, std::vector<BYTE>& bits);

// Whether the blit stretches or mirrors its source.
bool stretches(const BlitRequest& r);

// The blit composed into the DC's bitmap by the engine's compositor, cut to `area` (the DC's own
// units: its surface and clip).
bool compose_blit(DcState& state, const Region& area, const BlitRequest& request);

// The blit on a printer DC, through the driver's hooks and the engine's fallbacks.
bool printer_blit(HDC hdc, DcState& state, const BlitRequest& request);
// The blit on a printer DC whose surface bands: copied, with all it reads, into the page's journal
// (band_journal.cpp).
bool journal_blit(HDC hdc, const DcState& state, const BlitRequest& request);

}  // namespace winplat::gdi
