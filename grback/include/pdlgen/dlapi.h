// The back end's interface records, status values, kinds and table slots, shared with
// the graphics driver, which loads pdlgen and calls it through its module table.
//
// These records live in memory only (they never leave the process), so pointer members
// are native size; the order of the members is the interface.
#pragma once

#include <winplat/types.h>

#include <cstddef>

// ---- Status values: the back end's only error channel -----------------------------------
#define DL_OK 0
#define DL_ERR_PARAM 1    // no handle, or an argument that cannot be used
#define DL_ERR_ABORTED 2  // the job was aborted (result of DlAbort)
#define DL_ERR_NOMEM 3    // a pool, a block or a temporary-file area cannot be obtained
#define DL_ERR_OUTPUT 4   // the output cannot be opened
#define DL_ERR_WRITE 5    // a write to the printer or a temporary file, or a read-back, failed

// ---- Handle kinds --------------------------------------------------------------------
#define DL_KIND_PRINTER 0
#define DL_KIND_OVERLAY 1
#define DL_KIND_SPOOL 2

#define DL_KIND_MASK 0x000F
#define DL_INIT_WIDEN_RECTS 0x0100  // rectangles are widened by one dot right and bottom

// ---- DlControl codes --------------------------------------------------------------------
#define DL_CTRL_PAGESETUP 1
#define DL_CTRL_COPIES 2
#define DL_CTRL_COLLATE 3
#define DL_CTRL_ORIENTATION 4
#define DL_CTRL_PAGEBYTES 99
#define DL_CTRL_REPLAY 100
#define DL_CTRL_JOBSTART 101
#define DL_CTRL_JOBEND 102
#define DL_CTRL_PAGESTART 103
#define DL_CTRL_PAGEEND 104

// ---- Module table slots: the position is the interface --------------------------------
enum DL_SLOT {
  DL_SLOT_INITIALIZE = 0,
  DL_SLOT_TERMINATE = 1,
  DL_SLOT_JOBSTART = 2,
  DL_SLOT_JOBEND = 3,
  DL_SLOT_PAGESTART = 4,
  DL_SLOT_PAGEEND = 5,
  DL_SLOT_ABORT = 6,
  DL_SLOT_GETINFO = 7,
  DL_SLOT_CONTROL = 8,
  DL_SLOT_FONTFLUSH = 9,
  DL_SLOT_FONTQUERY = 10,
  DL_SLOT_FONTCACHE = 11,
  DL_SLOT_PLAYOVERLAY = 12,
  DL_SLOT_CLIPPATH = 13,
  DL_SLOT_RECTANGLE = 14,
  DL_SLOT_FILLRECT = 15,
  DL_SLOT_POLYLINE = 16,
  DL_SLOT_POLYGON = 17,
  DL_SLOT_POLYBEZIER = 18,
  DL_SLOT_BEGINNSCAN = 19,
  DL_SLOT_SCANLINE = 20,
  DL_SLOT_ENDNSCAN = 21,
  DL_SLOT_PIXEL = 22,
  DL_SLOT_CHAROUT = 23,
  DL_SLOT_STRINGOUT = 24,
  DL_SLOT_STRETCHBLT = 25,
  DL_SLOT_BITBLTEX = 26,
  DL_SLOT_STARTBITBLT = 27,
  DL_SLOT_BITBLT = 28,
  DL_SLOT_ENDBITBLT = 29,
  DL_SLOT_COUNT = 30
};

// ---- Records --------------------------------------------------------------------------

// Argument of DlInitialize.
struct DLINITINFO {
  WORD wKind;              // low four bits: the kind; bit 8: widen rectangles
  WORD wMemoryCount;       // number of memory values (not read)
  const DWORD* pdwMemory;  // [0] font cache, [1] object cache, [2] pattern cache, [3] largest image strip
  HANDLE hPrinter;         // spooler handle for WritePrinter
  DWORD dwJobId;           // names the temporary files (low 20 bits)
  LPCWSTR pwszWorkDir;     // folder for temporary files, ending in a backslash, or NULL;
                           // the back end writes the folder it chose back here
  LPCWSTR pwszOverlayPath; // read only by the overlay recorder
};

// Argument of DlJobStart.
struct DLJOBINFO {
  SHORT sHeaderWord1;
  SHORT sHeaderWord2;
  WORD wHeaderByte;  // low byte used
  SHORT sCollate;
  SHORT sSortMode;   // nonzero: the printer sorts the copies
  SHORT sCopies;
  const CHAR* pszDocName;
  ULONG_PTR ulDevice;  // the graphics driver's own device pointer; not read
  SHORT sAttrCount;
  WORD wReserved;
  const BYTE* pAttr;
};

// Argument of DlPageStart, DlControl codes 1 and 103, and DlPlayOverlay.
struct DLPAGEINFO {
  SHORT sPageWidth;
  SHORT sPageHeight;
  SHORT sPaperWidth;
  SHORT sPaperHeight;
  SHORT sBandHeight;
  SHORT sRotation;      // 90, 180 or 270; anything else means none
  WORD wLayoutFlags;
  WORD wPaperId;
  SHORT sMediaId;
  WORD wResolution;
  SHORT sFeedDirection;
  SHORT sColor;
  SHORT sBitsPerPixel;
  SHORT sSourceId;
  SHORT sSourceOption;
  WORD wReserved1;
  DWORD dwPageOptions;  // low byte sent as the page option byte
  SHORT sCollate;
  SHORT sSortMode;
  SHORT sAttrCount;
  WORD wReserved2;
  const BYTE* pAttr;
};

// Argument of DlPageEnd, DlJobEnd and DlControl codes 102 and 104.
struct DLATTRBYTES {
  SHORT sCount;
  WORD wReserved;
  const BYTE* pBytes;
};

// Passed with every drawing call.
struct DLATTRIB {
  SHORT sRop2;          // two-operand raster operation 1..16
  BYTE bDrawMode;
  BYTE bReserved;
  DWORD dwColor1;       // 0x00BBGGRR; top byte ignored
  DWORD dwColor2;
  WORD wImageMode;      // high four bits: image compression
  WORD wReserved;
};

struct DLPOINT {
  LONG x;
  LONG y;
};

struct DLRECT {
  LONG left;
  LONG top;
  LONG right;   // one past the last dot
  LONG bottom;  // one past the last dot
};

// Line attributes of a drawing call, passed by pointer (NULL: no outline).
struct DLPEN {
  WORD wKind;          // 0 outline, 1 no outline, 2 outline that does not widen the band extent
  WORD wJoin;          // 0 round, 1 bevel, 2 miter
  WORD wCap;           // 0 round, 1 butt, 2 square
  WORD wWidth;         // dots, at least 1
  WORD wReserved;      // low byte: the pen reserved byte of the object
  WORD wAlign;
  DWORD dwMiterLimit;  // miter limit x 256
  DWORD dwDashMask;    // 32-dot dash pattern, bit 31 first; 0xFFFFFFFF solid
  DWORD dwColor;       // 0x00BBGGRR
};

// Fill attributes of a drawing call, passed by pointer (NULL: no fill).
struct DLBRUSH {
  WORD wKind;          // 0 solid, 1 hollow, 2 monochrome pattern, 3 colour pattern
  WORD wOriginX;       // brush origin modulo the pattern size, dots
  WORD wOriginY;
  WORD wAlign;
  DWORD dwForeColor;   // 0x00BBGGRR
  DWORD dwBackColor;   // 0x00BBGGRR
  WORD wBitsPerDot;    // 1 or 24
  WORD wPatternSize;   // 16, 32 or 64
  const BYTE* pBits;   // kinds 2 and 3: the pattern rows from the top
};

// The per-document handle: every handle begins with its kind and its sticky status.
struct DLINSTANCE {
  WORD wKind;
  SHORT sStatus;
};

// Argument of DlFontQuery and DlFontCache: one glyph of a font, with the font's key. The
// back end writes back the orientation word, clears the font number (kinds 0 and 2) or the
// face name (kind 1), writes the cell width (DlFontQuery) and exchanges the bitmap sizes
// for angles 90 and 270 (DlFontCache).
#define DL_FONT_BY_FACE 0      // downloaded bitmap font named by its face
#define DL_FONT_RESIDENT 1     // printer-resident font given by number
#define DL_FONT_BY_NUMBER 2    // downloaded bitmap font by number and face, 16-bit codes

#define DL_FACE_NAME_SIZE 32

struct DLFONTGLYPH {
  WORD wFontKind;
  WORD wFontNumber;        // key word 1
  WORD wBoldSimulation;    // key words 2 to 9, as in the text record's font key
  WORD wWeight;
  WORD wCharSet;
  SHORT sAngle;            // degrees, the text's escapement
  SHORT sWeightValue;      // the value after the weight
  WORD wHeight;            // dots
  WORD wWidth;             // dots
  WORD wBoldWidening;      // dots
  WORD wOrientation;       // key word 10: set by the back end to the page's orientation index
  CHAR szFaceName[DL_FACE_NAME_SIZE];  // kinds 0 and 2; terminated within or right after
  WORD wReserved;
  WORD wCode;              // character code
  SHORT sAscent;           // top of the cell to the baseline
  SHORT sOffsetX;          // bitmap (kinds 0, 2) or cell (kind 1) relative to the origin
  SHORT sOffsetY;          // top of the bitmap relative to the baseline, or of the cell
  WORD wCellWidth;         // the advance; written back by DlFontQuery
  WORD wCellHeight;
  WORD wBitmapWidth;       // a multiple of 8; exchanged with the height for angles 90, 270
  WORD wBitmapHeight;
  const BYTE* pBitmap;     // one-bit rows from the top, width / 8 bytes each, most significant
                           // bit first (for angles 90 and 270 the sizes above come exchanged)
};

// Text record of DlCharOut and DlStringOut: the font to look up in the font store and the
// text's extent. The back end reads it and never writes it; members it does not read travel
// unchanged into recordings.
#define DL_CHARSET_SHIFTJIS 0x80  // code-page 932 text: lead bytes start two-byte codes

struct DLTEXTINFO {
  WORD wFontKind;           // DL_FONT_BY_FACE, DL_FONT_RESIDENT or DL_FONT_BY_NUMBER
  WORD wFontNumber;         // key word 1 of a resident font
  DWORD dwReserved;
  WORD wHeight;             // key word 7 (a resident font's less its internal leading)
  WORD wWidth;              // key word 8; 0: the same as the height
  SHORT sAngle;             // key word 5; 0, 90, 180 or 270 turn the bold widening
  WORD wBoldWidening;       // key word 9: dots the extent of bold text grows by
  WORD wMaxIncrement;
  WORD wInternalLeading;
  WORD wReserved2;
  WORD wAscender;
  BYTE bBoldSimulation;     // with the next byte key word 2 (low byte first); either nonzero is bold
  BYTE bBoldSimulationHigh;
  WORD wWeight;             // key word 3; above 400 is bold
  SHORT sWeightValue;       // key word 6
  SHORT sFixedPitchWidth;
  SHORT sRotation;
  BYTE bUnderline;
  BYTE bStrikeOut;
  BYTE bCharSet;            // key word 4
  BYTE bPitchFamily;
  CHAR szFaceName[DL_FACE_NAME_SIZE];  // fonts by face; terminated within or right after
};
static_assert(offsetof(DLTEXTINFO, wHeight) == 8 && offsetof(DLTEXTINFO, bBoldSimulation) == 24);
static_assert(offsetof(DLTEXTINFO, wWeight) == 26 && offsetof(DLTEXTINFO, bCharSet) == 36);
static_assert(offsetof(DLTEXTINFO, szFaceName) == 38);

// ---- Image records ---------------------------------------------------------------------------
struct BITMAPINFO;  // the source of DlStretchBlt, in the platform's bitmap form (winplat/gdi.h)

// The colour-conversion callback of the image operations, in one of two forms:
//   colour table: (user data, entry count, source table of 4-byte entries blue, green, red,
//                  unused; destination table of 3-byte entries; image mode word)
//   row:          (user data, row of 3-byte pixels blue, green, red, converted in place;
//                  pixel count; bit count, always 24; image mode word, 0 on the JPEG paths)
// Every argument sits in a pointer-wide slot, so that pointers and counts share it. The
// result is not read.
typedef LONG(WINAPI* DLROWCALLBACK)(ULONG_PTR ulUserData, ULONG_PTR ulArg1, ULONG_PTR ulArg2, ULONG_PTR ulArg3,
                                    ULONG_PTR ulArg4);

// The image descriptor of DlStretchBlt and DlBitBltEx.
struct DLBITMAPINFO {
  ULONG_PTR ulUserData;           // first argument of every callback call
  DLROWCALLBACK pfnRowCallback;   // or NULL: tables copied, rows left as fetched
  DWORD dwRop;                    // ternary raster operation; bits 16-23 are kept
  LONG lSrcX;                     // source rectangle, rows counted from the top of the bitmap
  LONG lSrcY;
  DWORD dwSrcWidth;
  DWORD dwSrcHeight;
  LONG lDstX;                     // destination, dots in the graphics driver's orientation
  LONG lDstY;
  DWORD dwDstWidth;               // not read by DlBitBltEx
  DWORD dwDstHeight;
  WORD wScaleNumerator;           // both nonzero and different: resample to this fraction
  WORD wScaleDenominator;
  WORD wSmoothTolerance;          // 0: no smoothing of 16-, 24- and 32-bit rows
  WORD wReserved;
};

// The source bitmap of DlBitBltEx, rows from the top.
struct DLSRCBITMAP {
  DWORD dwReserved;
  DWORD dwWidth;
  DWORD dwHeight;
  DWORD dwRowSize;      // bytes of one row of one plane
  WORD wPlanes;
  WORD wBitsPerPixel;   // 1; 8 (three planes, one 24-bit pixel); 24
  const BYTE* pBits;    // row r at r x dwRowSize (r x 3 x dwRowSize for 8 bits, planes in turn)
};

// A clip object of the current page, as DlClipPath hands it out; NULL means no clip.
typedef void* HDLCLIP;

// ---- The operations behind the table slots -----------------------------------------------
// Every status result is a 16-bit signed value widened to 32 bits. Arguments that the
// operations do not read keep their place, so that every caller passes the same arguments.
typedef DLINSTANCE*(WINAPI* PFN_DlInitialize)(DLINITINFO* pInit);
typedef LONG(WINAPI* PFN_DlTerminate)(DLINSTANCE* pInstance);
typedef LONG(WINAPI* PFN_DlJobStart)(DLINSTANCE* pInstance, const DLJOBINFO* pJob);
typedef LONG(WINAPI* PFN_DlJobEnd)(DLINSTANCE* pInstance, const DLATTRBYTES* pAttr);
typedef LONG(WINAPI* PFN_DlPageStart)(DLINSTANCE* pInstance, const DLPAGEINFO* pPage);
typedef LONG(WINAPI* PFN_DlPageEnd)(DLINSTANCE* pInstance, const DLATTRBYTES* pAttr);
typedef LONG(WINAPI* PFN_DlAbort)(DLINSTANCE* pInstance);
typedef LONG(WINAPI* PFN_DlGetInfo)(DLINSTANCE* pInstance, WORD wType, DWORD dwUnused);
typedef LONG(WINAPI* PFN_DlControl)(DLINSTANCE* pInstance, WORD wCode, const void* pData, DWORD dwUnused);
typedef LONG(WINAPI* PFN_DlFontFlush)(DLINSTANCE* pInstance);
typedef LONG(WINAPI* PFN_DlFontQuery)(DLINSTANCE* pInstance, DLFONTGLYPH* pGlyph);
typedef LONG(WINAPI* PFN_DlFontCache)(DLINSTANCE* pInstance, DLFONTGLYPH* pGlyph);
// pOffset: dx, dy or NULL; pClip: left, top, right, bottom (inclusive) or NULL.
typedef LONG(WINAPI* PFN_DlPlayOverlay)(DLINSTANCE* pInstance, const DLPAGEINFO* pPage, LPCWSTR pwszPath,
                                        WORD wPageNumber, const LONG* pOffset, const LONG* pClip, WORD wMatch);
// wMode: low byte 1 rectangle (pPoints then holds a DLRECT), 2 polygon, 3 curved path;
// 0x100 the second fill rule. pTypes: one byte per point for curved paths.
typedef HDLCLIP(WINAPI* PFN_DlClipPath)(DLINSTANCE* pInstance, WORD wMode, WORD wCount, const DLPOINT* pPoints,
                                        const BYTE* pTypes);
typedef LONG(WINAPI* PFN_DlRectangle)(DLINSTANCE* pInstance, const DLRECT* pRect, const DLPEN* pPen,
                                      const DLBRUSH* pBrush, const DLATTRIB* pAttrib, HDLCLIP hClip);
typedef LONG(WINAPI* PFN_DlFillRect)(DLINSTANCE* pInstance, const DLRECT* pRect, const DLBRUSH* pBrush,
                                     const DLATTRIB* pAttrib, HDLCLIP hClip);
typedef LONG(WINAPI* PFN_DlPolyline)(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints, const DLPEN* pPen,
                                     const DLATTRIB* pAttrib, HDLCLIP hClip);
typedef LONG(WINAPI* PFN_DlPolygon)(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints, const DLPEN* pPen,
                                    const DLBRUSH* pBrush, const DLATTRIB* pAttrib, HDLCLIP hClip, WORD wFillMode);
typedef LONG(WINAPI* PFN_DlPolyBezier)(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints, const DLPEN* pPen,
                                       const DLBRUSH* pBrush, const DLATTRIB* pAttrib, HDLCLIP hClip,
                                       const BYTE* pTypes, WORD wFlags);
// The bounds exclude their right and bottom edges; the back end may clamp them in place.
typedef LONG(WINAPI* PFN_DlBeginNscan)(DLINSTANCE* pInstance, const DLPEN* pPen, const DLBRUSH* pBrush,
                                       const DLATTRIB* pAttrib, DLRECT* pBounds);
// pEntries: wCount pairs of 32-bit values, the row header (unused, row y) first, then the
// spans (first dot, end).
typedef LONG(WINAPI* PFN_DlScanline)(DLINSTANCE* pInstance, WORD wCount, const LONG* pEntries, DWORD dwUnused);
typedef LONG(WINAPI* PFN_DlEndNscan)(DLINSTANCE* pInstance);
typedef LONG(WINAPI* PFN_DlPixel)(DLINSTANCE* pInstance, LONG x, LONG y, const DLATTRIB* pAttrib);
typedef LONG(WINAPI* PFN_DlCharOut)(DLINSTANCE* pInstance, LONG x, LONG y, const DLRECT* pBounds, HDLCLIP hClip,
                                    WORD wCode, const DLTEXTINFO* pText, const DLATTRIB* pAttrib);
typedef LONG(WINAPI* PFN_DlStringOut)(DLINSTANCE* pInstance, LONG x, LONG y, const DLRECT* pBounds, HDLCLIP hClip,
                                      const BYTE* pText, WORD wCount, const DLTEXTINFO* pTextInfo,
                                      const DLATTRIB* pAttrib);
typedef LONG(WINAPI* PFN_DlStretchBlt)(DLINSTANCE* pInstance, const DLBITMAPINFO* pInfo, const BITMAPINFO* pSource,
                                      const BYTE* pBits, const DLBRUSH* pBrush, DLATTRIB* pAttrib, HDLCLIP hClip);
typedef LONG(WINAPI* PFN_DlBitBltEx)(DLINSTANCE* pInstance, const DLBITMAPINFO* pInfo, const DLSRCBITMAP* pSource,
                                     const DLBRUSH* pBrush, DLATTRIB* pAttrib, HDLCLIP hClip);
// The three empty slots read none of their arguments.
typedef LONG(WINAPI* PFN_DlStartBitBlt)(DLINSTANCE* pInstance, DWORD_PTR a1, DWORD_PTR a2, DWORD_PTR a3,
                                        DWORD_PTR a4, DWORD_PTR a5, DWORD_PTR a6, DWORD_PTR a7, DWORD_PTR a8,
                                        DWORD_PTR a9, DWORD_PTR a10);
typedef LONG(WINAPI* PFN_DlBitBlt)(DLINSTANCE* pInstance, DWORD_PTR a1);
typedef LONG(WINAPI* PFN_DlEndBitBlt)(DLINSTANCE* pInstance);

// ---- Module entry points, exported by name ------------------------------------------------
// The version word accepted by EnableModule: its low 16 bits; the high word is not examined.
#define DL_MODULE_VERSION 0x0101

// EnableModule(version, &count, &table): on a version whose low word is DL_MODULE_VERSION,
// stores DL_SLOT_COUNT and the address of the table (indexed by DL_SLOT_*) and returns
// TRUE; any other version returns FALSE and stores nothing.
typedef BOOL(WINAPI* PFN_EnableModule)(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable);
typedef void(WINAPI* PFN_DisableModule)();
