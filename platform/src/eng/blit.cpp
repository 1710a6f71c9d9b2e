// The engine's composition of bitmaps: copies, stretches and raster operations between engine
// bitmaps, and erasing. Not yet able to compose: each call refuses, so that a driver takes its
// failure route.
#include <winplat/ddi.h>
#include <winplat/kernel.h>

namespace {

BOOL refuse(const SURFOBJ* target) {
  SetLastError(target == nullptr ? ERROR_INVALID_PARAMETER : ERROR_NOT_SUPPORTED);
  return FALSE;
}

}  // namespace

extern "C" {

WINPLAT_EXPORT BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
  return refuse(psoDest);
}

WINPLAT_EXPORT BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                           COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG) {
  return refuse(psoDest);
}

WINPLAT_EXPORT BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                                       POINTL*, BRUSHOBJ*, POINTL*, ROP4) {
  return refuse(psoTrg);
}

WINPLAT_EXPORT BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL*, ULONG) { return refuse(pso); }

}  // extern "C"
