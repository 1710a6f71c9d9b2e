// The Dl* operations behind the module table: each checks its handle and serves the call
// by the handle's kind. Their types are the table's slot types of <pdlgen/dlapi.h>.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

extern "C" {
// Returns the instance pointer that every other operation of this table takes as its first
// argument.
DLINSTANCE* WINAPI DlInitialize(DLINITINFO* pInit);
LONG WINAPI DlTerminate(DLINSTANCE* pInstance);
// DlJobStart and DlPageStart take a read-only job or page description; DlJobEnd and DlPageEnd take
// a read-only DLATTRBYTES record instead.
LONG WINAPI DlJobStart(DLINSTANCE* pInstance, const DLJOBINFO* pJob);
LONG WINAPI DlJobEnd(DLINSTANCE* pInstance, const DLATTRBYTES* pAttr);
LONG WINAPI DlPageStart(DLINSTANCE* pInstance, const DLPAGEINFO* pPage);
LONG WINAPI DlPageEnd(DLINSTANCE* pInstance, const DLATTRBYTES* pAttr);
LONG WINAPI DlAbort(DLINSTANCE* pInstance);
LONG WINAPI DlGetInfo(DLINSTANCE* pInstance, WORD wType, DWORD dwUnused);
LONG WINAPI DlControl(DLINSTANCE* pInstance, WORD wCode, const void* pData, DWORD dwUnused);
LONG WINAPI DlFontFlush(DLINSTANCE* pInstance);
// DlFontQuery and DlFontCache both take the glyph record writable, while DlFontFlush takes nothing
// but the instance.
LONG WINAPI DlFontQuery(DLINSTANCE* pInstance, DLFONTGLYPH* pGlyph);
LONG WINAPI DlFontCache(DLINSTANCE* pInstance, DLFONTGLYPH* pGlyph);
LONG WINAPI DlPlayOverlay(DLINSTANCE* pInstance, const DLPAGEINFO* pPage, LPCWSTR pwszPath, WORD wPageNumber,
                          const LONG* pOffset, const LONG* pClip, WORD wMatch);
// Returns the clip handle that DlRectangle, DlFillRect, DlPolyline, DlPolygon, DlPolyBezier,
// DlCharOut, DlStringOut, DlStretchBlt and DlBitBltEx take as their hClip argument.
HDLCLIP WINAPI DlClipPath(DLINSTANCE* pInstance, WORD wMode, WORD wCount, const DLPOINT* pPoints, const BYTE* pTypes);
LONG WINAPI DlRectangle(DLINSTANCE* pInstance, const DLRECT* pRect, const DLPEN* pPen, const DLBRUSH* pBrush,
                        const DLATTRIB* pAttrib, HDLCLIP hClip);
LONG WINAPI DlFillRect(DLINSTANCE* pInstance, const DLRECT* pRect, const DLBRUSH* pBrush, const DLATTRIB* pAttrib,
                       HDLCLIP hClip);
LONG WINAPI DlPolyline(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints, const DLPEN* pPen,
                       const DLATTRIB* pAttrib, HDLCLIP hClip);
LONG WINAPI DlPolygon(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints, const DLPEN* pPen,
                      const DLBRUSH* pBrush, const DLATTRIB* pAttrib, HDLCLIP hClip, WORD wFillMode);
LONG WINAPI DlPolyBezier(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints, const DLPEN* pPen,
                         const DLBRUSH* pBrush, const DLATTRIB* pAttrib, HDLCLIP hClip, const BYTE* pTypes,
                         WORD wFlags);
// Of the three nscan operations, only DlBeginNscan takes pen, brush and attributes, and it takes
// its bounds writable; DlScanline passes wCount LONG entries, and DlEndNscan takes only the
// instance.
LONG WINAPI DlBeginNscan(DLINSTANCE* pInstance, const DLPEN* pPen, const DLBRUSH* pBrush, const DLATTRIB* pAttrib,
                         DLRECT* pBounds);
LONG WINAPI DlScanline(DLINSTANCE* pInstance, WORD wCount, const LONG* pEntries, DWORD dwUnused);
LONG WINAPI DlEndNscan(DLINSTANCE* pInstance);
LONG WINAPI DlPixel(DLINSTANCE* pInstance, LONG x, LONG y, const DLATTRIB* pAttrib);
LONG WINAPI DlCharOut(DLINSTANCE* pInstance, LONG x, LONG y, const DLRECT* pBounds, HDLCLIP hClip, WORD wCode,
                      const DLTEXTINFO* pText, const DLATTRIB* pAttrib);
LONG WINAPI DlStringOut(DLINSTANCE* pInstance, LONG x, LONG y, const DLRECT* pBounds, HDLCLIP hClip,
                        const BYTE* pText, WORD wCount, const DLTEXTINFO* pTextInfo, const DLATTRIB* pAttrib);
// DlStretchBlt and DlBitBltEx take the attribute record writable. So do the images code's
// stretch_blt, which can clear its compression nibble, and bit_blt_ex, which changes sRop2 and
// bDrawMode during a fill without a source and then restores them.
LONG WINAPI DlStretchBlt(DLINSTANCE* pInstance, const DLBITMAPINFO* pInfo, const BITMAPINFO* pSource,
                         const BYTE* pBits, const DLBRUSH* pBrush, DLATTRIB* pAttrib, HDLCLIP hClip);
LONG WINAPI DlBitBltEx(DLINSTANCE* pInstance, const DLBITMAPINFO* pInfo, const DLSRCBITMAP* pSource,
                       const DLBRUSH* pBrush, DLATTRIB* pAttrib, HDLCLIP hClip);
// DlStartBitBlt takes ten untyped pointer-sized arguments and DlBitBlt takes one; these types
// alone do not fix what they carry.
LONG WINAPI DlStartBitBlt(DLINSTANCE* pInstance, DWORD_PTR a1, DWORD_PTR a2, DWORD_PTR a3, DWORD_PTR a4,
                          DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8, DWORD_PTR a9, DWORD_PTR a10);
LONG WINAPI DlBitBlt(DLINSTANCE* pInstance, DWORD_PTR a1);
LONG WINAPI DlEndBitBlt(DLINSTANCE* pInstance);
}

namespace pdl {

// The module table, indexed by DL_SLOT_*: the order is the interface.
const FARPROC* module_table();

}  // namespace pdl
