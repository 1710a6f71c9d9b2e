// The hook table and the thin entries behind it: each passes the process's driver context
// first, then the engine's arguments unchanged, to the hook's worker.
#include "grfront/entry/hooks.h"

// The table and its entries sit in the model's inline namespace, which hooks.h opens around the
// table's declaration only when QUMOC_MODEL_NAMESPACE is defined; callers still write plain
// kHookTable.
inline namespace QUMOC_MODEL_NAMESPACE {

namespace {

// The entries carry the hooks' own names; the workers they call are the global overloads
// that take the context first.
namespace entry {

// This is the only entry that adds an argument of its own. After the context it appends
// GfDriverModule(), the module the worker loads the resident printer fonts from; with a null
// module the worker releases the half-built PDEV and fails with ERROR_INVALID_PARAMETER.
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName,
                     HANDLE hDriver) {
  // The first PDEV of the process builds the context; when that fails the worker is handed
  // none and refuses the PDEV, with the build's last error.
  GfInitDriverContext(hDriver);
  // The leading :: is needed. Unqualified lookup would find this entry::DrvEnablePDEV first and
  // stop there, and a call with the extra context and module arguments would then not compile. The
  // same holds for every entry below.
  return ::DrvEnablePDEV(GfDriverContext(), pdm, pwszLogAddress, cPat, phsurfPatterns, cjCaps, pdevcaps, cjDevInfo, pdi,
                         hdev, pwszDeviceName, hDriver, GfDriverModule());
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  // When the old PDEV has a document started, the worker moves the running job onto the new PDEV.
  // It returns FALSE when the new settings must be refused, so the engine keeps the old PDEV.
  return ::DrvResetPDEV(GfDriverContext(), dhpdevOld, dhpdevNew);
}

// The worker stores hdev in the PDEV. DrvEnableSurface later hands it to EngAssociateSurface, so
// this call must come before the surface is enabled.
VOID DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { ::DrvCompletePDEV(GfDriverContext(), dhpdev, hdev); }

// The worker frees whatever the PDEV holds, whatever stage its build reached. With a null context,
// the back end's termination and the engine's release of the revised DEVMODE are skipped.
VOID DrvDisablePDEV(DHPDEV dhpdev) { ::DrvDisablePDEV(GfDriverContext(), dhpdev); }

// The worker builds a 24bpp banding bitmap when dmpEtc758 is set, and otherwise a device surface.
// The bitmap's rows are padded to 4 bytes: a band 10 pixels wide takes 30 bytes, stored as
// (30+3)/4*4 = 32.
HSURF DrvEnableSurface(DHPDEV dhpdev) { return ::DrvEnableSurface(GfDriverContext(), dhpdev); }

// The worker deletes the surface and nulls it, so a repeated call finds nothing to delete.
VOID DrvDisableSurface(DHPDEV dhpdev) { ::DrvDisableSurface(GfDriverContext(), dhpdev); }

// The engine routes this call here only for the device surface. That surface is associated with
// the blit, copy and three path hooks, while the banding bitmap is associated with none.
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  return ::DrvBitBlt(GfDriverContext(), psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                     rop4);
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  return ::DrvStretchBlt(GfDriverContext(), psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc,
                         pptlMask, iMode);
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
  return ::DrvCopyBits(GfDriverContext(), psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc);
}

// HOOK_TEXTOUT is set on the device surface only when text_hooking is nonzero and true_type is not
// 4.
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  return ::DrvTextOut(GfDriverContext(), pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL DrvSendPage(SURFOBJ* pso) { return ::DrvSendPage(GfDriverContext(), pso); }

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  return ::DrvStrokePath(GfDriverContext(), pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  return ::DrvFillPath(GfDriverContext(), pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  return ::DrvStrokeAndFillPath(GfDriverContext(), pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg,
                                mixFill, flOptions);
}

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
  return ::DrvRealizeBrush(GfDriverContext(), pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch);
}

BOOL DrvStartPage(SURFOBJ* pso) { return ::DrvStartPage(GfDriverContext(), pso); }

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  return ::DrvStartDoc(GfDriverContext(), pso, pwszDocName, dwJobId);
}

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  return ::DrvEscape(GfDriverContext(), pso, iEsc, cjIn, pvIn, cjOut, pvOut);
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl) { return ::DrvEndDoc(GfDriverContext(), pso, fl); }

// The worker ignores its context and arguments and always answers kGlyphModeBitmaps.
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo) { return ::DrvGetGlyphMode(GfDriverContext(), dhpdev, pfo); }

// Banding calls belong to the bitmap surface, which the enabling worker marks with
// EngMarkBandingSurface.
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) { return ::DrvStartBanding(GfDriverContext(), pso, pptl); }

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) { return ::DrvNextBand(GfDriverContext(), pso, pptl); }

PIFIMETRICS DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid) {
  return ::DrvQueryFont(GfDriverContext(), dhpdev, iFile, iFace, pid);
}

LONG DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv, ULONG cjSize) {
  return ::DrvQueryFontData(GfDriverContext(), dhpdev, pfo, iMode, hg, pgd, pv, cjSize);
}

PVOID DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid) {
  return ::DrvQueryFontTree(GfDriverContext(), dhpdev, iFile, iFace, iMode, pid);
}

HANDLE DrvIcmCreateColorTransform(DHPDEV dhpdev, LOGCOLORSPACEW* pLogColorSpace, PVOID pvSourceProfile,
                                  ULONG cjSourceProfile, PVOID pvDestProfile, ULONG cjDestProfile,
                                  PVOID pvTargetProfile, ULONG cjTargetProfile, DWORD dwReserved) {
  return ::DrvIcmCreateColorTransform(GfDriverContext(), dhpdev, pLogColorSpace, pvSourceProfile, cjSourceProfile,
                                      pvDestProfile, cjDestProfile, pvTargetProfile, cjTargetProfile, dwReserved);
}

// destroy_pdev also calls this worker directly, with a null transform handle, as it releases a
// PDEV.
BOOL DrvIcmDeleteColorTransform(DHPDEV dhpdev, HANDLE hcmXform) {
  return ::DrvIcmDeleteColorTransform(GfDriverContext(), dhpdev, hcmXform);
}

BOOL DrvIcmCheckBitmapBits(DHPDEV dhpdev, HANDLE hColorTransform, SURFOBJ* pso, PBYTE paResults) {
  return ::DrvIcmCheckBitmapBits(GfDriverContext(), dhpdev, hColorTransform, pso, paResults);
}

}  // namespace entry

// Each entry, whatever its signature, becomes a DRVFN that pairs its index with one PFN. The
// engine calls the pointer back with the signature that belongs to the index, so an entry listed
// under the wrong index would receive the wrong arguments.
template <typename Function>
DRVFN hook(ULONG index, Function function) {
  // Function is deduced as the entry's function-pointer type. The cast through void (*)() converts
  // it to PFN without touching the entry.
  return DRVFN{index, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(function))};
}

}  // namespace

// The engine is handed the table in this order.
const DRVFN kHookTable[kHookCount] = {
    hook(INDEX_DrvEnablePDEV, entry::DrvEnablePDEV),
    hook(INDEX_DrvResetPDEV, entry::DrvResetPDEV),
    hook(INDEX_DrvCompletePDEV, entry::DrvCompletePDEV),
    hook(INDEX_DrvDisablePDEV, entry::DrvDisablePDEV),
    hook(INDEX_DrvEnableSurface, entry::DrvEnableSurface),
    hook(INDEX_DrvDisableSurface, entry::DrvDisableSurface),
    hook(INDEX_DrvBitBlt, entry::DrvBitBlt),
    hook(INDEX_DrvStretchBlt, entry::DrvStretchBlt),
    hook(INDEX_DrvCopyBits, entry::DrvCopyBits),
    hook(INDEX_DrvTextOut, entry::DrvTextOut),
    hook(INDEX_DrvSendPage, entry::DrvSendPage),
    hook(INDEX_DrvStrokePath, entry::DrvStrokePath),
    hook(INDEX_DrvFillPath, entry::DrvFillPath),
    hook(INDEX_DrvStrokeAndFillPath, entry::DrvStrokeAndFillPath),
    hook(INDEX_DrvRealizeBrush, entry::DrvRealizeBrush),
    hook(INDEX_DrvStartPage, entry::DrvStartPage),
    hook(INDEX_DrvStartDoc, entry::DrvStartDoc),
    hook(INDEX_DrvEscape, entry::DrvEscape),
    hook(INDEX_DrvEndDoc, entry::DrvEndDoc),
    hook(INDEX_DrvGetGlyphMode, entry::DrvGetGlyphMode),
    hook(INDEX_DrvStartBanding, entry::DrvStartBanding),
    hook(INDEX_DrvNextBand, entry::DrvNextBand),
    hook(INDEX_DrvQueryFont, entry::DrvQueryFont),
    hook(INDEX_DrvQueryFontData, entry::DrvQueryFontData),
    hook(INDEX_DrvQueryFontTree, entry::DrvQueryFontTree),
    hook(INDEX_DrvIcmCreateColorTransform, entry::DrvIcmCreateColorTransform),
    hook(INDEX_DrvIcmDeleteColorTransform, entry::DrvIcmDeleteColorTransform),
    hook(INDEX_DrvIcmCheckBitmapBits, entry::DrvIcmCheckBitmapBits),
};

}  // namespace QUMOC_MODEL_NAMESPACE
