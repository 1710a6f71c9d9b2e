// The 28 hooks the graphics driver hands to the graphics engine, and the workers behind them.
//
// Each hook is a thin entry that passes the process's driver context, then the engine's own
// arguments unchanged, to its worker; the workers are declared here under the hooks' names
// with the context as an extra first argument, and each lives with the code it belongs to.
#pragma once

#include "grfront/entry/driver_context.h"

#include <winplat/ddi.h>

// The engine objects the hooks receive. The workers that read them include their layouts.
struct SURFOBJ;
struct CLIPOBJ;
struct XLATEOBJ;
struct BRUSHOBJ;
struct PATHOBJ;
struct XFORMOBJ;
struct LINEATTRS;
struct STROBJ;
struct FONTOBJ;
struct GLYPHDATA;
struct IFIMETRICS;
struct COLORADJUSTMENT;
struct LOGCOLORSPACEW;
typedef ULONG MIX;         // a foreground and background raster operation pair
typedef ULONG ROP4;        // a four-operand raster operation
typedef ULONG_PTR HGLYPH;  // a glyph handle
typedef IFIMETRICS* PIFIMETRICS;

constexpr ULONG kHookCount = 28;
// The driver version DrvEnableDriver answers.
constexpr ULONG kDriverDdiVersion = 0x00020000;
// DrvGetGlyphMode's answer: the engine hands the driver glyph bitmaps.
constexpr ULONG kGlyphModeBitmaps = 1;

#ifdef QUMOC_MODEL_NAMESPACE
inline namespace QUMOC_MODEL_NAMESPACE {
// The hook table in the order the engine is handed it.
extern const DRVFN kHookTable[kHookCount];
}  // namespace QUMOC_MODEL_NAMESPACE
#endif

// ---- Workers: device lifecycle ------------------------------------------------------------

// The entry builds the driver context first and passes the driver's module handle last.
DHPDEV DrvEnablePDEV(DRIVER_CONTEXT* context, DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver, HMODULE module);
BOOL DrvResetPDEV(DRIVER_CONTEXT* context, DHPDEV dhpdevOld, DHPDEV dhpdevNew);
VOID DrvCompletePDEV(DRIVER_CONTEXT* context, DHPDEV dhpdev, HDEV hdev);
VOID DrvDisablePDEV(DRIVER_CONTEXT* context, DHPDEV dhpdev);
HSURF DrvEnableSurface(DRIVER_CONTEXT* context, DHPDEV dhpdev);
VOID DrvDisableSurface(DRIVER_CONTEXT* context, DHPDEV dhpdev);

// ---- Workers: bitmaps and text --------------------------------------------------------------

BOOL DrvBitBlt(DRIVER_CONTEXT* context, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
               XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
BOOL DrvStretchBlt(DRIVER_CONTEXT* context, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                   POINTL* pptlMask, ULONG iMode);
BOOL DrvCopyBits(DRIVER_CONTEXT* context, SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclDest, POINTL* pptlSrc);
BOOL DrvTextOut(DRIVER_CONTEXT* context, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);

// ---- Workers: paths and brushes -------------------------------------------------------------

BOOL DrvStrokePath(DRIVER_CONTEXT* context, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(DRIVER_CONTEXT* context, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 MIX mix, FLONG flOptions);
BOOL DrvStrokeAndFillPath(DRIVER_CONTEXT* context, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg,
                          MIX mixFill, FLONG flOptions);
BOOL DrvRealizeBrush(DRIVER_CONTEXT* context, BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                     XLATEOBJ* pxlo, ULONG iHatch);

// ---- Workers: jobs, pages and bands ---------------------------------------------------------

BOOL DrvStartDoc(DRIVER_CONTEXT* context, SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvEndDoc(DRIVER_CONTEXT* context, SURFOBJ* pso, FLONG fl);
BOOL DrvStartPage(DRIVER_CONTEXT* context, SURFOBJ* pso);
BOOL DrvSendPage(DRIVER_CONTEXT* context, SURFOBJ* pso);
BOOL DrvStartBanding(DRIVER_CONTEXT* context, SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(DRIVER_CONTEXT* context, SURFOBJ* pso, POINTL* pptl);
ULONG DrvEscape(DRIVER_CONTEXT* context, SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// ---- Workers: fonts -------------------------------------------------------------------------

ULONG DrvGetGlyphMode(DRIVER_CONTEXT* context, DHPDEV dhpdev, FONTOBJ* pfo);
PIFIMETRICS DrvQueryFont(DRIVER_CONTEXT* context, DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
LONG DrvQueryFontData(DRIVER_CONTEXT* context, DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd,
                      PVOID pv, ULONG cjSize);
PVOID DrvQueryFontTree(DRIVER_CONTEXT* context, DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode,
                       ULONG_PTR* pid);

// ---- Workers: colour management -------------------------------------------------------------

HANDLE DrvIcmCreateColorTransform(DRIVER_CONTEXT* context, DHPDEV dhpdev, LOGCOLORSPACEW* pLogColorSpace,
                                  PVOID pvSourceProfile, ULONG cjSourceProfile, PVOID pvDestProfile,
                                  ULONG cjDestProfile, PVOID pvTargetProfile, ULONG cjTargetProfile, DWORD dwReserved);
BOOL DrvIcmDeleteColorTransform(DRIVER_CONTEXT* context, DHPDEV dhpdev, HANDLE hcmXform);
BOOL DrvIcmCheckBitmapBits(DRIVER_CONTEXT* context, DHPDEV dhpdev, HANDLE hColorTransform, SURFOBJ* pso,
                           PBYTE paResults);
