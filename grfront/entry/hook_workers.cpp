// The workers of the hooks whose code has no file of its own yet: DrvGetGlyphMode, and the
// hooks still to be built, which fail cleanly so that the engine never mistakes them for
// success.
//
// A hook that is not built yet fails as every hook fails: ERROR_INVALID_PARAMETER for a
// missing PDEV or surface, otherwise ERROR_NOT_SUPPORTED, then the hook's failure value
// (FALSE, NULL, FD_ERROR; 0 from DrvEscape, "escape not supported"). Each worker leaves this
// file when its code is written.
#include "grfront/entry/hooks.h"

#include <winplat/kernel.h>

namespace {

void fail_not_built(const void* device_or_surface) {
  SetLastError(device_or_surface == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
}

}  // namespace

ULONG DrvGetGlyphMode(DRIVER_CONTEXT* /*context*/, DHPDEV /*dhpdev*/, FONTOBJ* /*pfo*/) {
  // Every font reaches the driver as glyph bitmaps.
  return kGlyphModeBitmaps;
}

// ---- Not built yet --------------------------------------------------------------------------

BOOL DrvTextOut(DRIVER_CONTEXT*, SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                POINTL*, MIX) {
  fail_not_built(pso);
  return FALSE;
}
