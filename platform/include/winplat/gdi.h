// GDI of the stand-in OS: device contexts. A printer DC is the graphics engine's work: it loads the
// printer's graphics driver from the printer's driver record, enables a PDEV and its surface, and
// turns the document and page calls and escapes into the driver's hooks. Drawing on a printer DC
// keeps the whole drawing state (objects, attributes, transforms, paths, clip) above the driver
// and reaches it through the DDI hooks; what a hook gives back, the engine draws by its own
// rungs (widened outlines, region blits). Screen, window and memory DCs draw into raster surfaces.
#pragma once

#include <winplat/ddi.h>
#include <winplat/types.h>

struct HDC__;
typedef HDC__* HDC;

// What StartDocW is given.
struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;  // not honoured: the job always goes to the printer's spooler
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
typedef DOCINFOW* LPDOCINFOW;

// ---- GetDeviceCaps indices -----------------------------------------------------------------
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH 116
#define BLTALIGNMENT 119
#define SHADEBLENDCAPS 120
#define COLORMGMTCAPS 121

// TECHNOLOGY answers.
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6

// RASTERCAPS bits.
#define RC_BITBLT 0x0001
#define RC_BANDING 0x0002
#define RC_SCALING 0x0004
#define RC_BITMAP64 0x0008
#define RC_GDI20_OUTPUT 0x0010
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000

// CLIPCAPS
#define CP_NONE 0
#define CP_RECTANGLE 1
#define CP_REGION 2

// ---- Escapes -------------------------------------------------------------------------------
#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define QUERYESCSUPPORT 8
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
#define GETSCALINGFACTOR 14
#define SETCOPYCOUNT 17
#define PASSTHROUGH 19
#define GETTECHNOLOGY 20
#define GETDEVICEUNITS 42

// What the document and page calls return on failure.
#define SP_ERROR (-1)

// A point as the escapes answer it (32-bit members, as on the platform the drivers target).
struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;

// ---- Device-independent bitmaps ------------------------------------------------------------
// The header of a device-independent bitmap. Rows are bottom-up for a positive biHeight and
// top-down for a negative one, each padded to a multiple of 4 bytes. Headers longer than this
// one (biSize above 40) begin with it.
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The header followed by the colour table (1, 4 and 8 bits per pixel) or, with BI_BITFIELDS,
// by the red, green and blue masks as three DWORDs (16 and 32 bits per pixel).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

#define BI_RGB 0L
#define BI_BITFIELDS 3L

// The 14-byte header of a bitmap file, in front of its BITMAPINFOHEADER: the magic "BM"
// (0x4D42 little-endian), the file's size and the offset of the pixels. Its DWORDs sit on
// 2-byte boundaries in the file, so the record is packed to 2.
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

extern "C" {
// ---- Device contexts -----------------------------------------------------------------------
// pwszDriver NULL or "WINSPOOL", pwszDevice the printer's name, pszPort ignored. pdm is the
// application's DEVMODE (dmSize + dmDriverExtra bytes are copied); NULL takes the printer's default
// from DocumentPropertiesW, or lets the driver choose when the printer has none. NULL on failure:
// ERROR_INVALID_PRINTER_NAME for an unknown printer or one without a driver record, the loader's
// error for a driver that does not load, the driver's own error (or ERROR_INVALID_PARAMETER) for a
// PDEV or surface it refuses.
WINPLAT_EXPORT HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
// An information context: as CreateDCW, but the surface is never enabled, so it answers
// GetDeviceCaps and escapes and cannot print (StartDocW fails with ERROR_INVALID_HANDLE).
WINPLAT_EXPORT HDC WINAPI CreateICW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
// A document still open is aborted first.
WINPLAT_EXPORT BOOL WINAPI DeleteDC(HDC hdc);
// Printer DCs answer from the driver's GDIINFO; the screen, window and memory DCs as a 96-dpi,
// 32-bit display of the screen's size (a memory DC's colour format is its bitmap's). 0 for an
// unknown index or handle.
WINPLAT_EXPORT int WINAPI GetDeviceCaps(HDC hdc, int index);

// ---- Documents and pages -------------------------------------------------------------------
// StartDocW returns the spooler job's id; every call here returns SP_ERROR on failure.
WINPLAT_EXPORT int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
WINPLAT_EXPORT int WINAPI StartPage(HDC hdc);
WINPLAT_EXPORT int WINAPI EndPage(HDC hdc);
WINPLAT_EXPORT int WINAPI EndDoc(HDC hdc);
WINPLAT_EXPORT int WINAPI AbortDoc(HDC hdc);
// Moves the DC (and a running document) to a PDEV for the new DEVMODE. Returns hdc, or NULL with
// the DC left on its old PDEV.
WINPLAT_EXPORT HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm);

// ---- Escapes -------------------------------------------------------------------------------
// Passed to the driver's DrvEscape, except GETPHYSPAGESIZE, GETPRINTINGOFFSET and GETSCALINGFACTOR,
// which the engine answers from GDIINFO (and reports in QUERYESCSUPPORT). Negative sizes fail with
// -1 and ERROR_INVALID_PARAMETER.
WINPLAT_EXPORT int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
// The old form, without an output size: the engine supplies the size of the escapes it knows
// (SETCOPYCOUNT 4, GETDEVICEUNITS 16, the three page escapes a POINT, 0 for the others).
WINPLAT_EXPORT int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);
}

// ---- Regions, clipping and drawing ---------------------------------------------------------
// Regions are y-banded rectangle lists (the engine's own form); memory DCs draw into 32-bit
// surfaces at one dot per device unit, with the pixel rules of the platform: fills take the dots
// whose centres are inside, a centre on a left or top edge counting in and one on a right or bottom
// edge out; a cosmetic pen draws Bresenham lines without their last dot; a geometric pen fills the
// outline of its stroke centred on the dots' centres. Drawing calls take logical units (see
// Coordinates below); region and clip calls take device units.

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

typedef DWORD COLORREF;  // 0x00BBGGRR
#define RGB(r, g, b) \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#define CLR_INVALID 0xFFFFFFFF

struct HGDIOBJ__;
typedef HGDIOBJ__* HGDIOBJ;
struct HRGN__;
typedef HRGN__* HRGN;
struct HPEN__;
typedef HPEN__* HPEN;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;

// Region complexities (CombineRgn, SelectClipRgn ...).
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

// CombineRgn and ExtSelectClipRgn modes.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Polygon fill modes.
#define ALTERNATE 1
#define WINDING 2

// GetRegionData's record: the header, then nCount rectangles.
#define RDH_RECTANGLES 1
struct RGNDATAHEADER {
  DWORD dwSize;  // 32
  DWORD iType;   // RDH_RECTANGLES
  DWORD nCount;
  DWORD nRgnSize;  // bytes of the rectangles
  RECT rcBound;
};
struct RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
};
typedef RGNDATA* LPRGNDATA;
static_assert(sizeof(RGNDATAHEADER) == 32);

// Pens: style in the low bits, then end cap, join and type.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

// Brush styles.
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

// CreateDIBSection usage.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // x is the width; y is not used
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;  // BS_DIBPATTERNPT: the colour-table usage (DIB_RGB_COLORS)
  ULONG_PTR lbHatch;  // HS_* for BS_HATCHED, the HBITMAP for BS_PATTERN, the packed DIB for BS_DIBPATTERNPT
};

// A world transform: x' = x eM11 + y eM21 + eDx, y' = x eM12 + y eM22 + eDy.
struct XFORM {
  FLOAT eM11;
  FLOAT eM12;
  FLOAT eM21;
  FLOAT eM22;
  FLOAT eDx;
  FLOAT eDy;
};

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Graphics modes, mapping modes, world-transform changes, arc directions.
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MM_TEXT 1
#define MWT_IDENTITY 1
#define MWT_LEFTMULTIPLY 2
#define MWT_RIGHTMULTIPLY 3
#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

// Point types of GetPath and PolyDraw.
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
#define PT_MOVETO 0x06

#ifndef ERROR_CAN_NOT_COMPLETE
#define ERROR_CAN_NOT_COMPLETE 1003L
#endif

extern "C" {
// ---- Regions -------------------------------------------------------------------------------
WINPLAT_EXPORT HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
WINPLAT_EXPORT HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
// The dots whose centres are inside the polygon under ALTERNATE or WINDING; NULL with
// ERROR_INVALID_PARAMETER for fewer than 2 points or another mode.
WINPLAT_EXPORT HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
WINPLAT_EXPORT HRGN WINAPI CreatePolyPolygonRgn(const POINT* pptl, const INT* pc, int cPoly, int iMode);
// The dots whose centres lie inside the ellipse inscribed in the box.
WINPLAT_EXPORT HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2);
WINPLAT_EXPORT HRGN WINAPI CreateEllipticRgnIndirect(const RECT* lprect);
// The union of the rectangles of an RDH_RECTANGLES record (a transform is not supported).
WINPLAT_EXPORT HRGN WINAPI ExtCreateRegion(const void* lpx, DWORD nCount, const RGNDATA* lpData);
WINPLAT_EXPORT BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
// hrgnDst may be one of the sources. Returns the result's complexity, or ERROR.
WINPLAT_EXPORT int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
WINPLAT_EXPORT int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
WINPLAT_EXPORT int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
WINPLAT_EXPORT BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
WINPLAT_EXPORT BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect);
WINPLAT_EXPORT BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
// The region's rectangles in banded order. With lpRgnData NULL (or nCount too small) returns the
// bytes needed (the latter with 0 written); otherwise the bytes written.
WINPLAT_EXPORT DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData);

// ---- GDI objects ---------------------------------------------------------------------------
// A pen of width 0 or 1 is cosmetic (one dot wide, styles in dots); a wider one is geometric with
// round ends and joins and draws solid whatever dash style it was given. NULL with
// ERROR_INVALID_PARAMETER for a style above PS_INSIDEFRAME.
WINPLAT_EXPORT HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
WINPLAT_EXPORT HBRUSH WINAPI CreateSolidBrush(COLORREF color);
WINPLAT_EXPORT HGDIOBJ WINAPI GetStockObject(int i);
// Objects selected into a DC are not deleted (FALSE) until they are selected out; stock objects
// (the memory DCs' first bitmap too) are never deleted, harmlessly (TRUE).
WINPLAT_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ ho);

// ---- Memory DCs and their surfaces --------------------------------------------------------
// A memory DC (hdc is ignored: every memory DC draws at one dot per unit) holding the stock 1 x 1
// monochrome bitmap until a bitmap is selected.
WINPLAT_EXPORT HDC WINAPI CreateCompatibleDC(HDC hdc);
// A 32-bit surface of cx x cy dots, white.
WINPLAT_EXPORT HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// A 32-bit BI_RGB surface (bottom-up for a positive height, top-down for a negative one) whose
// bits the caller reads and writes at *ppvBits; NULL for any other format. Zeroed.
WINPLAT_EXPORT HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                               HANDLE hSection, DWORD offset);
// Bitmaps (memory DCs only), pens, brushes and fonts: the previous object of the kind (NULL on
// failure; a fresh memory DC gives its stock bitmap, a DC without a font the system font). A
// bitmap selected into another DC is refused.
// A region selects a copy of it as the clip (SelectClipRgn) and returns the clip's complexity.
WINPLAT_EXPORT HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);

// ---- Clipping (memory and printer DCs) ----------------------------------------------------
// The clip is a copy of the region, cut to the surface when drawing; NULL removes it. Returns the
// complexity of the new clip (the surface when there is none), or ERROR.
WINPLAT_EXPORT int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
WINPLAT_EXPORT int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
// The rectangle is in logical units, taken through the DC's coordinates.
WINPLAT_EXPORT int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
WINPLAT_EXPORT int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
// The bounds of the DC's drawable area (clip cut to the surface), in logical units.
WINPLAT_EXPORT int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
// 1 with a copy of the clip in hrgn, 0 when the DC has no clip, -1 on error.
WINPLAT_EXPORT int WINAPI GetClipRgn(HDC hdc, HRGN hrgn);

// ---- Drawing on memory DCs ----------------------------------------------------------------
WINPLAT_EXPORT int WINAPI SetPolyFillMode(HDC hdc, int mode);
WINPLAT_EXPORT int WINAPI GetPolyFillMode(HDC hdc);
WINPLAT_EXPORT COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
// CLR_INVALID outside the surface or the clip.
WINPLAT_EXPORT COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
WINPLAT_EXPORT BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
WINPLAT_EXPORT BOOL WINAPI LineTo(HDC hdc, int x, int y);
WINPLAT_EXPORT BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
// 1 + 3n points: a start and n cubic curves, flattened to thin lines.
WINPLAT_EXPORT BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt);
// Fills with the brush under the DC's fill mode, then outlines with the pen (closing line
// included).
WINPLAT_EXPORT BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
// With a pen: its outline covers left..right-1 and top..bottom-1 and the brush fills inside it.
// With the null pen the brush fills left..right-2 and top..bottom-2.
WINPLAT_EXPORT BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
// The elliptic region of the box filled with the brush, its boundary dots drawn with a cosmetic
// solid pen; styled and geometric pens follow the ellipse's Beziers.
WINPLAT_EXPORT BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
// [left, right) x [top, bottom) with the brush, copied whatever the DC's ROP2 (the pen is not used).
WINPLAT_EXPORT int WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
// FillRgn copies the brush; PaintRgn paints the DC's brush under its ROP2. The region is moved by
// the translation of the DC's coordinates.
WINPLAT_EXPORT BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
WINPLAT_EXPORT BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn);

// ---- Pens, brushes and bitmaps ------------------------------------------------------------
// As CreatePen with the record's style, width (x) and colour.
WINPLAT_EXPORT HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen);
// PS_COSMETIC pens: width 1 and a solid brush. PS_GEOMETRIC pens: any width, any brush, the end
// cap and join given. PS_USERSTYLE takes 1 to 16 dash and gap lengths (not all zero); every other
// style takes none.
WINPLAT_EXPORT HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                                        const DWORD* pstyle);
// The six hatches (HS_HORIZONTAL .. HS_DIAGCROSS): lines in the brush's colour on the DC's
// background (left alone when the background mode is TRANSPARENT).
WINPLAT_EXPORT HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
// A pattern brush from a bitmap: of a 1-bpp bitmap, a 0 bit takes the DC's text colour and a 1 bit
// its background colour; a colour bitmap's dots are used as they are.
WINPLAT_EXPORT HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
// A pattern brush from a packed DIB (header, colour table, bits) of 1, 4, 8, 16, 24 or 32 bits per
// pixel with its own colours (DIB_RGB_COLORS only), BI_RGB or BI_BITFIELDS. The header is trusted,
// as the OS does.
WINPLAT_EXPORT HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage);
WINPLAT_EXPORT HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
// A device-dependent bitmap of 1 bit (rows padded to 16 bits, 0 black, 1 white) or 32 bits (each
// dot 0x00RRGGBB) per pixel, from lpBits when not NULL; black otherwise.
WINPLAT_EXPORT HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);

// ---- DC attributes (memory and printer DCs) ---------------------------------------------
// Each setter returns the old value (0, or CLR_INVALID for colours, on failure).
WINPLAT_EXPORT int WINAPI SetROP2(HDC hdc, int rop2);
WINPLAT_EXPORT int WINAPI GetROP2(HDC hdc);
WINPLAT_EXPORT int WINAPI SetBkMode(HDC hdc, int mode);
WINPLAT_EXPORT int WINAPI GetBkMode(HDC hdc);
WINPLAT_EXPORT COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
WINPLAT_EXPORT COLORREF WINAPI GetBkColor(HDC hdc);
WINPLAT_EXPORT COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
WINPLAT_EXPORT COLORREF WINAPI GetTextColor(HDC hdc);
// The brush origin, in device units: the dot where a pattern's top-left dot falls.
WINPLAT_EXPORT BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINPLAT_EXPORT BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt);
WINPLAT_EXPORT int WINAPI SetArcDirection(HDC hdc, int dir);
WINPLAT_EXPORT int WINAPI GetArcDirection(HDC hdc);
// The limit of a miter's length over the pen's width (at least 1; 10 at first).
WINPLAT_EXPORT BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old);
WINPLAT_EXPORT BOOL WINAPI GetMiterLimit(HDC hdc, FLOAT* plimit);
WINPLAT_EXPORT BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
// The attributes, selected pens and brushes, clip, position, transforms and path on a stack; the new
// depth (0 on failure).
WINPLAT_EXPORT int WINAPI SaveDC(HDC hdc);
// A positive level restores that state (and drops the later ones); a negative one counts back
// from the last saved state.
WINPLAT_EXPORT BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);

// ---- Coordinates ----------------------------------------------------------------------------
// Logical to device: the world transform (GM_ADVANCED only), then MM_TEXT's page mapping: minus the
// window origin, plus the viewport origin.
WINPLAT_EXPORT int WINAPI SetGraphicsMode(HDC hdc, int iMode);
WINPLAT_EXPORT int WINAPI GetGraphicsMode(HDC hdc);
// FALSE unless the DC is in GM_ADVANCED, or for a matrix that cannot be inverted.
WINPLAT_EXPORT BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf);
// MWT_LEFTMULTIPLY applies lpxf before the current transform, MWT_RIGHTMULTIPLY after it.
WINPLAT_EXPORT BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode);
WINPLAT_EXPORT BOOL WINAPI GetWorldTransform(HDC hdc, XFORM* lpxf);
// MM_TEXT only: any other mode fails (0, ERROR_INVALID_PARAMETER).
WINPLAT_EXPORT int WINAPI SetMapMode(HDC hdc, int iMode);
WINPLAT_EXPORT int WINAPI GetMapMode(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINPLAT_EXPORT BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt);
WINPLAT_EXPORT BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINPLAT_EXPORT BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppt);

// ---- Figures ------------------------------------------------------------------------------
// Curves are cubic Beziers in device space (arcs in pieces of at most a quarter turn); inside a
// path bracket every figure call adds to the path and draws nothing. Boxes in GM_COMPATIBLE lose
// their right and bottom edge, as Rectangle's does.
WINPLAT_EXPORT BOOL WINAPI PolylineTo(HDC hdc, const POINT* apt, DWORD cpt);
WINPLAT_EXPORT BOOL WINAPI PolyBezierTo(HDC hdc, const POINT* apt, DWORD cpt);
WINPLAT_EXPORT BOOL WINAPI PolyPolyline(HDC hdc, const POINT* apt, const DWORD* asz, DWORD csz);
WINPLAT_EXPORT BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz);
// Points with PT_MOVETO, PT_LINETO or PT_BEZIERTO (in threes), the last two optionally with
// PT_CLOSEFIGURE. Nothing is drawn for a bad type list (FALSE).
WINPLAT_EXPORT BOOL WINAPI PolyDraw(HDC hdc, const POINT* apt, const BYTE* aj, int cpt);
// The arc of the box's ellipse from the ray through (x3, y3) to the ray through (x4, y4) in the
// DC's arc direction. ArcTo draws a line from the current position to the arc's start first and
// moves the position to its end; Chord closes the arc with a line, Pie through the centre.
WINPLAT_EXPORT BOOL WINAPI Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
WINPLAT_EXPORT BOOL WINAPI ArcTo(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
WINPLAT_EXPORT BOOL WINAPI Chord(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
WINPLAT_EXPORT BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
// A line from the current position to the circle's point at eStartAngle (degrees,
// counterclockwise from the x axis), then the arc over eSweepAngle; the position moves to its end.
WINPLAT_EXPORT BOOL WINAPI AngleArc(HDC hdc, int x, int y, DWORD r, FLOAT StartAngle, FLOAT SweepAngle);
WINPLAT_EXPORT BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);

// ---- Paths ----------------------------------------------------------------------------------
// BeginPath drops any earlier path and opens a bracket; EndPath closes it. The calls that use a
// path need a closed bracket (else FALSE, ERROR_CAN_NOT_COMPLETE) and, except GetPath and
// FlattenPath and WidenPath, drop it.
WINPLAT_EXPORT BOOL WINAPI BeginPath(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI EndPath(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI AbortPath(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI CloseFigure(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI FillPath(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI StrokePath(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI StrokeAndFillPath(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI FlattenPath(HDC hdc);
// The outline of the area the DC's pen would cover stroking the path (FALSE with
// ERROR_CAN_NOT_COMPLETE for a PS_COSMETIC pen made by ExtCreatePen).
WINPLAT_EXPORT BOOL WINAPI WidenPath(HDC hdc);
// The path's area under the DC's fill mode, in device units.
WINPLAT_EXPORT HRGN WINAPI PathToRegion(HDC hdc);
WINPLAT_EXPORT BOOL WINAPI SelectClipPath(HDC hdc, int iMode);
// The path's points in logical units and their PT_* types (PT_CLOSEFIGURE on the last point of a
// closed figure). With cpt 0 or NULL buffers, the number of points; -1 (ERROR_INVALID_PARAMETER)
// for a smaller buffer.
WINPLAT_EXPORT int WINAPI GetPath(HDC hdc, LPPOINT apt, LPBYTE aj, int cpt);
}

// ---- Fonts and text --------------------------------------------------------------------------
// Faces come from FreeType: the usual face names are served by the DejaVu faces, the two Japanese
// Gothic faces by the IPA faces; a face whose file is missing falls back to another, and with no
// file at all text still measures (from the requested height) but draws nothing.
struct HFONT__;
typedef HFONT__* HFONT;

struct SIZE {
  LONG cx;
  LONG cy;
};
typedef SIZE* LPSIZE;

struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTA* PLOGFONTA;
typedef LOGFONTA* LPLOGFONTA;
typedef LOGFONTW* LPLOGFONTW;

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
typedef TEXTMETRICW* LPTEXTMETRICW;

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3

// tmPitchAndFamily: set for a variable pitch (the name is the OS's, and means the opposite).
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM);

// SetTextAlign
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define GDI_ERROR 0xFFFFFFFFL

// ExtTextOutW
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// DrawTextW
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_HIDEPREFIX 0x00100000

// Stock fonts.
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

extern "C" {
// The font is realised when used: lfHeight < 0 is the em height and lfHeight > 0 the cell height,
// both in logical units (device units under MM_TEXT, so at the DC's LOGPIXELSY); 0 takes 12 points.
// The face matches exactly without regard to case (an "@" in front is the vertical form of the
// same face), else by character set, pitch and family; weights of FW_BOLD and up take the bold face.
WINPLAT_EXPORT HFONT WINAPI CreateFontIndirectW(const LOGFONTW* lplf);
WINPLAT_EXPORT HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
WINPLAT_EXPORT HFONT WINAPI CreateFontW(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                                        DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                                        DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                                        DWORD iPitchAndFamily, LPCWSTR pszFaceName);
// The face name in the ANSI code page, or in Shift-JIS for SHIFTJIS_CHARSET.
WINPLAT_EXPORT HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                                        DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                                        DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality,
                                        DWORD iPitchAndFamily, LPCSTR pszFaceName);
// Fonts only: the LOGFONTW a font was made with (with NULL, its size); 0 for other objects.
WINPLAT_EXPORT int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
// Every face of the catalogue as TRUETYPE_FONTTYPE, the Japanese faces also in their "@" forms;
// with a name, that face only. Stops at the first callback that returns 0 and returns its value.
WINPLAT_EXPORT int WINAPI EnumFontsW(HDC hdc, LPCWSTR lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam);
// As EnumFontsW, filtered by lfFaceName (empty: all) and lfCharSet (DEFAULT_CHARSET: any).
WINPLAT_EXPORT int WINAPI EnumFontFamiliesExW(HDC hdc, LPLOGFONTW lpLogfont, FONTENUMPROCW lpProc, LPARAM lParam,
                                              DWORD dwFlags);

WINPLAT_EXPORT BOOL WINAPI GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
WINPLAT_EXPORT BOOL WINAPI GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
WINPLAT_EXPORT BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
WINPLAT_EXPORT BOOL WINAPI GetCharWidth32W(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
// The realised face's name; with NULL, its length with the terminator.
WINPLAT_EXPORT int WINAPI GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
WINPLAT_EXPORT UINT WINAPI SetTextAlign(HDC hdc, UINT align);
WINPLAT_EXPORT UINT WINAPI GetTextAlign(HDC hdc);

// Monochrome glyphs in the text colour; in OPAQUE background mode the text's cell is filled with
// the background colour first. Inside a path bracket, the glyph outlines join the path.
WINPLAT_EXPORT BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
WINPLAT_EXPORT BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
// ETO_OPAQUE fills lprect with the background colour; ETO_CLIPPED keeps the text inside lprect.
// lpDx, when given, holds each character's advance.
WINPLAT_EXPORT BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString,
                                       UINT c, const INT* lpDx);
// One string of PolyTextOutW: ExtTextOutW's arguments.
struct POLYTEXTW {
  int x;
  int y;
  UINT n;
  LPCWSTR lpstr;
  UINT uiFlags;
  RECT rcl;
  int* pdx;
};
// Each string as ExtTextOutW draws it, in order; FALSE at the first that fails.
WINPLAT_EXPORT BOOL WINAPI PolyTextOutW(HDC hdc, const POLYTEXTW* ppt, int nstrings);
// Lines at '\n' (and with DT_WORDBREAK at spaces where a line would pass the rectangle's width);
// "&x" underlines x and "&&" is a plain '&' unless DT_NOPREFIX. The height of the text, 0 on
// failure; DT_CALCRECT draws nothing and moves the rectangle's right and bottom to the text's.
// DT_EXPANDTABS moves text after a tab to the next stop, every eight average character widths, or
// every n with DT_TABSTOP and n in the format's second byte (whose other flags then do not apply);
// without it a tab is a space.
WINPLAT_EXPORT int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
WINPLAT_EXPORT int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
}

// ---- Blits and device-independent bitmaps (memory, window and printer DCs) ------------------

// Raster operations of the blits: the rop3 in bits 16..23 (what the source, the DC's brush and
// the destination make, bit by bit), as GDI packs it.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// MaskBlt's four-part operation: the foreground rop (mask 1) and the background one (mask 0).
constexpr DWORD MAKEROP4(DWORD fore, DWORD back) { return ((back << 8) & 0xFF000000) | fore; }

// Stretch modes (the DDI's BLACKONWHITE .. HALFTONE under their GDI names).
constexpr int STRETCH_ANDSCANS = 1;
constexpr int STRETCH_ORSCANS = 2;
constexpr int STRETCH_DELETESCANS = 3;
constexpr int STRETCH_HALFTONE = 4;

#define BI_RLE8 1L
#define BI_RLE4 2L

extern "C" {
// The source DC's rectangle onto the destination's through the rop. Coordinates are logical; when
// the two rectangles differ in device size the source is stretched. The source must be a memory
// or window DC (a printer DC's page cannot be read). A monochrome source takes the destination's
// text colour for 0 and background colour for 1; a colour source onto a monochrome bitmap gives
// white where it has the source DC's background colour, black elsewhere.
WINPLAT_EXPORT BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// As BitBlt, the source rectangle stretched onto the destination's under the DC's stretch mode
// (HALFTONE averages, the others take the nearest dot). A negative width or height mirrors.
WINPLAT_EXPORT BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                                      int ySrc, int wSrc, int hSrc, DWORD rop);
// The DC's brush onto the rectangle (a negative width or height counts back from the corner).
WINPLAT_EXPORT BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// Inverts every dot of the rectangle.
WINPLAT_EXPORT BOOL WINAPI InvertRect(HDC hdc, const RECT* lprc);
// BitBlt through a monochrome mask bitmap: where the mask is 1 the foreground rop (bits 16..23),
// where 0 the background one (bits 24..31). Without a mask, BitBlt with the foreground rop.
WINPLAT_EXPORT BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc,
                                   int ySrc, HBITMAP hbmMask, int xMask, int yMask, DWORD rop);
// A DIB's rectangle stretched onto the DC (DIB_RGB_COLORS; 1, 4, 8, 16, 24 and 32 bits, BI_RGB,
// BI_BITFIELDS, BI_RLE8 and BI_RLE4, the run-length data biSizeImage bytes long). The source
// rectangle of a bottom-up DIB is measured from its lower-left corner. The header is trusted, as
// the OS trusts it. The number of scan lines, 0 on failure.
WINPLAT_EXPORT int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                                        int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                                        UINT iUsage, DWORD rop);
// cLines scan lines of a DIB, the first being line StartScan (from the bottom for a bottom-up
// DIB), copied unscaled; the source rectangle is measured as for StretchDIBits. The number of
// lines given, 0 on failure.
WINPLAT_EXPORT int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                            UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                                            UINT ColorUse);
// The stretch mode (BLACKONWHITE .. HALFTONE); 0 for another value or an unknown DC.
WINPLAT_EXPORT int WINAPI SetStretchBltMode(HDC hdc, int mode);
WINPLAT_EXPORT int WINAPI GetStretchBltMode(HDC hdc);
// The DC's colour adjustment, handed to a printer driver's stretches as it stands.
WINPLAT_EXPORT BOOL WINAPI SetColorAdjustment(HDC hdc, const COLORADJUSTMENT* lpca);
WINPLAT_EXPORT BOOL WINAPI GetColorAdjustment(HDC hdc, COLORADJUSTMENT* lpca);
}

// ---- Palettes, DIBs into bitmaps (memory, window and screen DCs) ------------------------------
// The screen is true colour unless the machine configuration sets screen_bits_per_pixel=8: then
// the screen and window DCs answer BITSPIXEL 8 with RC_PALETTE, and what a window DC drew is
// snapped to the system palette (the 20 static colours and the entries realised into it) when the
// DC is released. Memory DCs stay 32-bit in either mode.
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);
typedef PALETTEENTRY* LPPALETTEENTRY;

struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
typedef LOGPALETTE* LPLOGPALETTE;

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
#define DEFAULT_PALETTE 15
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000 | static_cast<WORD>(i)))

extern "C" {
// Version 0x300 and 1 to 1024 entries; NULL with ERROR_INVALID_PARAMETER otherwise. DeleteObject
// deletes it (FALSE while a DC holds it selected).
WINPLAT_EXPORT HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
// The DC's previous palette (the stock DEFAULT_PALETTE at first); NULL for an unknown DC or palette.
WINPLAT_EXPORT HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
// On the 8-bit screen: a foreground palette replaces the 236 free entries of the system palette
// with its colours, a background one adds its colours to the entries still free; either way the
// number of its colours newly entered. On a true-colour screen, or for a memory DC, 0.
WINPLAT_EXPORT UINT WINAPI RealizePalette(HDC hdc);
// Copies up to nEntries entries from iStart; with pPalEntries NULL, the palette's size. 0 on failure.
WINPLAT_EXPORT UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT nEntries, LPPALETTEENTRY pPalEntries);
// The system palette's entries (the 8-bit screen only; 0 on a true-colour screen).
WINPLAT_EXPORT UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
WINPLAT_EXPORT UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color);
// cLines scan lines of a DIB (DIB_RGB_COLORS; the formats of StretchDIBits but run-length ones)
// into a bitmap not selected into another DC than hdc, line StartScan first (counted as the DIB
// stores them). The number of lines set, 0 on failure. The header is trusted, as the OS trusts it.
WINPLAT_EXPORT int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                                    const BITMAPINFO* lpbmi, UINT ColorUse);
}
