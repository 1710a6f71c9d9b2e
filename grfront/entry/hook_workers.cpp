// The worker of the one hook whose code has no file of its own: DrvGetGlyphMode.
#include "grfront/entry/hooks.h"

ULONG DrvGetGlyphMode(DRIVER_CONTEXT* /*context*/, DHPDEV /*dhpdev*/, FONTOBJ* /*pfo*/) {
  // Every font reaches the driver as glyph bitmaps.
  return kGlyphModeBitmaps;
}
