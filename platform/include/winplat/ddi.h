// The device driver interface between the graphics engine and a graphics driver: the records
// and constants a printer graphics driver and the engine exchange, and the types of the entry
// points and hooks.
//
// These records never leave the process, so handles and pointers in them are native; the
// pointer-free ones keep the layout of the platform the drivers were written for, asserted
// below. GDIINFO and DEVINFO hold a pointer or a handle, so their sizes here are this
// build's, not the 304 and 300 bytes of a 32-bit engine; their pointer-free leading members
// are asserted instead.
#pragma once

#include <winplat/types.h>

#include <cstddef>

// ---- Basic types and handles ---------------------------------------------------------------

typedef ULONG FLONG;  // a word of flags
typedef LONG LDECI4;  // a fixed-point value with four decimal places (20000 = 2.0)

// A hook as the hook table carries it; the engine casts it to the hook's real type.
typedef LONG_PTR(APIENTRY* PFN)();

struct DHPDEV__;
typedef DHPDEV__* DHPDEV;  // the driver's own device record, opaque to the engine
struct DHSURF__;
typedef DHSURF__* DHSURF;  // the driver's own surface record
struct HDEV__;
typedef HDEV__* HDEV;  // the engine's device
struct HSURF__;
typedef HSURF__* HSURF;  // an engine surface (bitmap or device surface)
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;

// The DEVMODE passes through the interface; its members are declared by those who read it.
struct DEVMODEW;

// ---- Geometry and fonts the device description carries -------------------------------------

struct POINTL {
  LONG x;
  LONG y;
};
typedef POINTL* PPOINTL;

struct SIZEL {
  LONG cx;
  LONG cy;
};
typedef SIZEL* PSIZEL;

struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECTL* PRECTL;

#define LF_FACESIZE 32

struct LOGFONTW {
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
  WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW* PLOGFONTW;

// ---- Driver entry: DrvEnableDriver, DrvQueryDriverInfo -------------------------------------

// Engine versions passed to DrvEnableDriver, and the driver versions a driver may answer.
#define DDI_DRIVER_VERSION_NT4 0x00020000
#define DDI_DRIVER_VERSION_SP3 0x00020003
#define DDI_DRIVER_VERSION_NT5 0x00030000
#define DDI_DRIVER_VERSION_NT5_01 0x00030100
#define DDI_DRIVER_VERSION_NT5_01_SP1 0x00030101

// One entry of the hook table: which DDI function (INDEX_Drv*) and the driver's function.
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
typedef DRVFN* PDRVFN;

// What DrvEnableDriver fills: the interface version the driver was written for and its hooks.
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;  // entries in pdrvfn
  DRVFN* pdrvfn;
};
typedef DRVENABLEDATA* PDRVENABLEDATA;

// DrvQueryDriverInfo modes. DRVQUERY_USERMODE answers one DWORD: TRUE for a user-mode driver.
#define DRVQUERY_USERMODE 1

// The failure value of the hooks that return a count or a ULONG, set only after SetLastError.
#define DDI_ERROR 0xFFFFFFFF

// DDI function indices, as DRVFN.iFunc names them.
#define INDEX_DrvEnablePDEV 0L
#define INDEX_DrvCompletePDEV 1L
#define INDEX_DrvDisablePDEV 2L
#define INDEX_DrvEnableSurface 3L
#define INDEX_DrvDisableSurface 4L
#define INDEX_DrvResetPDEV 7L
#define INDEX_DrvDisableDriver 8L
#define INDEX_DrvRealizeBrush 12L
#define INDEX_DrvStrokePath 14L
#define INDEX_DrvFillPath 15L
#define INDEX_DrvStrokeAndFillPath 16L
#define INDEX_DrvBitBlt 18L
#define INDEX_DrvCopyBits 19L
#define INDEX_DrvStretchBlt 20L
#define INDEX_DrvTextOut 23L
#define INDEX_DrvEscape 24L
#define INDEX_DrvQueryFont 26L
#define INDEX_DrvQueryFontTree 27L
#define INDEX_DrvQueryFontData 28L
#define INDEX_DrvSendPage 32L
#define INDEX_DrvStartPage 33L
#define INDEX_DrvEndDoc 34L
#define INDEX_DrvStartDoc 35L
#define INDEX_DrvGetGlyphMode 37L
#define INDEX_DrvStartBanding 57L
#define INDEX_DrvNextBand 58L
#define INDEX_DrvIcmCreateColorTransform 64L
#define INDEX_DrvIcmDeleteColorTransform 65L
#define INDEX_DrvIcmCheckBitmapBits 66L
// One past the highest index the engine knows; a table naming an index at or above it is
// refused.
#define INDEX_LAST 89L

// ---- Device description: GDIINFO -----------------------------------------------------------

struct CIECHROMA {
  LDECI4 x;
  LDECI4 y;
  LDECI4 Y;
};

// The device's primaries and dyes, in CIE chromaticity, for the engine's halftoning.
struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LDECI4 RedGamma;
  LDECI4 GreenGamma;
  LDECI4 BlueGamma;
  LDECI4 MagentaInCyanDye;
  LDECI4 YellowInCyanDye;
  LDECI4 CyanInMagentaDye;
  LDECI4 YellowInMagentaDye;
  LDECI4 CyanInYellowDye;
  LDECI4 MagentaInYellowDye;
};

// What the device is, as DrvEnablePDEV tells the engine. The engine passes its own size; the
// driver writes at most that many bytes.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;  // millimetres
  ULONG ulVertSize;
  ULONG ulHorzRes;  // dots
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
  ULONG xPanningAlignment;
  ULONG yPanningAlignment;
  ULONG cxHTPat;
  ULONG cyHTPat;
  LPBYTE pHTPatA;
  LPBYTE pHTPatB;
  LPBYTE pHTPatC;
  ULONG flShadeBlend;
  ULONG ulPhysicalPixelCharacteristics;
  ULONG ulPhysicalPixelGamma;
};
typedef GDIINFO* PGDIINFO;

// ulTechnology
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

// flTextCaps: what the device does with text itself.
#define TC_OP_CHARACTER 0x00000001
#define TC_OP_STROKE 0x00000002
#define TC_CP_STROKE 0x00000004
#define TC_CR_90 0x00000008
#define TC_CR_ANY 0x00000010
#define TC_SF_X_YINDEP 0x00000020
#define TC_SA_DOUBLE 0x00000040
#define TC_SA_INTEGER 0x00000080
#define TC_SA_CONTIN 0x00000100
#define TC_EA_DOUBLE 0x00000200
#define TC_IA_ABLE 0x00000400
#define TC_UA_ABLE 0x00000800
#define TC_SO_ABLE 0x00001000
#define TC_RA_ABLE 0x00002000
#define TC_VA_ABLE 0x00004000

// ulPrimaryOrder
#define PRIMARY_ORDER_ABC 0

// ulHTOutputFormat: the surface format the engine halftones into.
#define HT_FORMAT_1BPP 0
#define HT_FORMAT_4BPP 2
#define HT_FORMAT_4BPP_IRGB 3
#define HT_FORMAT_8BPP 4
#define HT_FORMAT_16BPP 5
#define HT_FORMAT_24BPP 6
#define HT_FORMAT_32BPP 7

// flHTFlags
#define HT_FLAG_SQUARE_DEVICE_PEL 0x00000001
#define HT_FLAG_HAS_BLACK_DYE 0x00000002

// ---- Device description: DEVINFO -----------------------------------------------------------

// What the driver can do, and its default fonts and palette.
struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;  // a BMF_* format
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
  FLONG flGraphicsCaps2;
};
typedef DEVINFO* PDEVINFO;

// flGraphicsCaps
#define GCAPS_BEZIERS 0x00000001
#define GCAPS_GEOMETRICWIDE 0x00000002
#define GCAPS_ALTERNATEFILL 0x00000004
#define GCAPS_WINDINGFILL 0x00000008
#define GCAPS_HALFTONE 0x00000010
#define GCAPS_OPAQUERECT 0x00000100
#define GCAPS_DONTJOURNAL 0x00002000
#define GCAPS_ICM 0x02000000

// Bitmap formats (iBitmapFormat, iDitherFormat).
#define BMF_1BPP 1L
#define BMF_4BPP 2L
#define BMF_8BPP 3L
#define BMF_16BPP 4L
#define BMF_24BPP 5L
#define BMF_32BPP 6L
#define BMF_4RLE 7L
#define BMF_8RLE 8L

// EngCreateBitmap flags.
#define BMF_TOPDOWN 0x0001
#define BMF_NOZEROINIT 0x0002
#define BMF_DONTCACHE 0x0004
#define BMF_USERMEM 0x0008

// EngAssociateSurface: the drawing calls the driver takes on a surface.
#define HOOK_BITBLT 0x00000001
#define HOOK_STRETCHBLT 0x00000002
#define HOOK_PLGBLT 0x00000004
#define HOOK_TEXTOUT 0x00000008
#define HOOK_PAINT 0x00000010
#define HOOK_STROKEPATH 0x00000020
#define HOOK_FILLPATH 0x00000040
#define HOOK_STROKEANDFILLPATH 0x00000080
#define HOOK_LINETO 0x00000100
#define HOOK_COPYBITS 0x00000400

// EngCreatePalette modes.
#define PAL_INDEXED 0x00000001
#define PAL_BITFIELDS 0x00000002
#define PAL_RGB 0x00000004
#define PAL_BGR 0x00000008

// The number of standard hatch patterns DrvEnablePDEV is given surfaces for.
#define HS_DDI_MAX 6

// ---- Entry points and the device hooks -----------------------------------------------------

typedef BOOL(APIENTRY* PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
typedef BOOL(APIENTRY* PFN_DrvQueryDriverInfo)(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);
typedef VOID(APIENTRY* PFN_DrvDisableDriver)();

// The engine passes the sizes of its GDIINFO (cjCaps) and DEVINFO (cjDevInfo) records.
typedef DHPDEV(APIENTRY* PFN_DrvEnablePDEV)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                            ULONG cjCaps, GDIINFO* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi,
                                            HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
typedef VOID(APIENTRY* PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef BOOL(APIENTRY* PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
typedef VOID(APIENTRY* PFN_DrvDisablePDEV)(DHPDEV dhpdev);
typedef HSURF(APIENTRY* PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef VOID(APIENTRY* PFN_DrvDisableSurface)(DHPDEV dhpdev);

// ---- Layout ------------------------------------------------------------------------------

static_assert(sizeof(POINTL) == 8 && sizeof(SIZEL) == 8 && sizeof(RECTL) == 16);
static_assert(sizeof(LOGFONTW) == 92 && offsetof(LOGFONTW, lfCharSet) == 23 && offsetof(LOGFONTW, lfFaceName) == 28);
static_assert(sizeof(CIECHROMA) == 12 && sizeof(COLORINFO) == 120);
static_assert(offsetof(COLORINFO, RedGamma) == 84);
static_assert(offsetof(GDIINFO, flTextCaps) == 48 && offsetof(GDIINFO, xStyleStep) == 76);
static_assert(offsetof(GDIINFO, ptlPhysOffset) == 88 && offsetof(GDIINFO, szlPhysSize) == 96);
static_assert(offsetof(GDIINFO, ciDevice) == 108 && offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, flHTFlags) == 244 && offsetof(GDIINFO, pHTPatA) == 280);
static_assert(offsetof(DEVINFO, lfDefaultFont) == 4 && offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, cxDither) == 288 && offsetof(DEVINFO, hpalDefault) % alignof(HPALETTE) == 0);

// ---- Surfaces as the engine hands them to the driver ---------------------------------------

// The engine's view of a surface. The engine owns it; the driver reads it and, for bitmaps,
// writes the bits it points to.
struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;  // the device the surface is associated with
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;   // the start of the bit block
  PVOID pvScan0;  // the top row
  LONG lDelta;    // bytes from one row to the next, negative for a bottom-up bitmap
  ULONG iUniq;
  ULONG iBitmapFormat;  // a BMF_* format
  USHORT iType;         // STYPE_*
  USHORT fjBitmap;      // BMF_TOPDOWN ...
};
typedef SURFOBJ* PSURFOBJ;

// SURFOBJ.iType
#define STYPE_BITMAP 0
#define STYPE_DEVICE 1
#define STYPE_DEVBITMAP 3

// DrvEndDoc flags.
#define ED_ABORTDOC 0x00000001

// ---- Job and page hooks --------------------------------------------------------------------

typedef BOOL(APIENTRY* PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL(APIENTRY* PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL(APIENTRY* PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL(APIENTRY* PFN_DrvSendPage)(SURFOBJ* pso);
// Returns the escape's own answer; 0 for an escape the driver does not do.
typedef ULONG(APIENTRY* PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);

// ---- Engine services (Eng*) ----------------------------------------------------------------

// What EngQueryLocalTime fills: the local time, every member 16 bits.
struct ENG_TIME_FIELDS {
  USHORT usYear;
  USHORT usMonth;  // 1..12
  USHORT usDay;
  USHORT usHour;
  USHORT usMinute;
  USHORT usSecond;
  USHORT usMilliseconds;
  USHORT usWeekday;  // 0 = Sunday
};
typedef ENG_TIME_FIELDS* PENG_TIME_FIELDS;
static_assert(sizeof(ENG_TIME_FIELDS) == 16 && offsetof(ENG_TIME_FIELDS, usSecond) == 10);

typedef USHORT* PUSHORT;
typedef ULONG* PULONG;
typedef CHAR* PCHAR;

extern "C" {
// Palettes. PAL_INDEXED copies cColors entries from pulColors (0x00BBGGRR each);
// PAL_BITFIELDS takes the three masks; PAL_RGB and PAL_BGR need nothing else. NULL with
// ERROR_INVALID_PARAMETER for another mode or an indexed palette without its colours.
WINPLAT_EXPORT HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                                  FLONG flGreen, FLONG flBlue);
WINPLAT_EXPORT BOOL APIENTRY EngDeletePalette(HPALETTE hpal);

// A surface the driver draws itself: the engine keeps only its size and format.
WINPLAT_EXPORT HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// A bitmap of sizl in iFormat, lWidth bytes a row (0: the format's width rounded up to 4
// bytes). Without pvBits the engine allocates the bits (zeroed unless BMF_NOZEROINIT).
// NULL with ERROR_INVALID_PARAMETER for a bad size, format or row width, and with
// ERROR_NOT_ENOUGH_MEMORY when the bits cannot be had.
WINPLAT_EXPORT HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
// Ties a surface to the device the engine gave DrvCompletePDEV, with the drawing calls the
// driver takes on it (HOOK_*).
WINPLAT_EXPORT BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// Marks the surface as the band bitmap of a banding device.
WINPLAT_EXPORT BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf);
WINPLAT_EXPORT SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf);
WINPLAT_EXPORT VOID APIENTRY EngUnlockSurface(SURFOBJ* pso);
// A locked surface is deleted all the same; its SURFOBJ is then no longer valid.
WINPLAT_EXPORT BOOL APIENTRY EngDeleteSurface(HSURF hsurf);

// The system's OEM and ANSI code pages.
WINPLAT_EXPORT VOID APIENTRY EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage);
// Converts BytesInUnicodeString bytes of UTF-16 text to the ANSI code page, at most
// MaxBytesInMultiByteString bytes, without a terminator. A character whose bytes do not fit
// whole is left out with everything after it, so a two-byte code is never split.
WINPLAT_EXPORT VOID APIENTRY EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                                                    PULONG BytesInMultiByteString, PWSTR UnicodeString,
                                                    ULONG BytesInUnicodeString);
// The local time of the platform's clock (which tests may set).
WINPLAT_EXPORT VOID APIENTRY EngQueryLocalTime(PENG_TIME_FIELDS ptf);
}

// ---- Clipping and paths ----------------------------------------------------------------------

// A coordinate in 28.4 fixed point: 16 units a dot.
typedef LONG FIX;

struct POINTFIX {
  FIX x;
  FIX y;
};
typedef POINTFIX* PPOINTFIX;

struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};
typedef RECTFX* PRECTFX;

// The clip region of one drawing call, as the engine hands it to a hook. rclBounds is the
// region's bounds cut to the primitive's; iUniq identifies the region (nonzero, changed whenever
// the DC's clip changes; 0 for a clip made for one call only).
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;  // DC_*
  BYTE iFComplexity;  // FC_*
  BYTE iMode;         // TC_*
  BYTE fjOptions;     // OC_*
};
typedef CLIPOBJ* PCLIPOBJ;

// CLIPOBJ.iDComplexity: no clipping needed, one rectangle, a region of several.
#define DC_TRIVIAL 0
#define DC_RECT 1
#define DC_COMPLEX 3
// CLIPOBJ.iFComplexity: one rectangle, at most four, more.
#define FC_RECT 1
#define FC_RECT4 2
#define FC_COMPLEX 3
// CLIPOBJ.iMode
#define TC_RECTANGLES 0
#define TC_PATHOBJ 2
// CLIPOBJ.fjOptions
#define OC_BANK_CLIP 1

// CLIPOBJ_cEnumStart: what to enumerate and in which order. RIGHT/LEFT is the order inside a
// band, DOWN/UP the order of the bands.
#define CT_RECTANGLES 0L
#define CD_RIGHTDOWN 0x00000000
#define CD_LEFTDOWN 0x00000001
#define CD_RIGHTUP 0x00000002
#define CD_LEFTUP 0x00000003
#define CD_ANY 0x00000004

// A batch of clip rectangles: c of them follow (the caller's buffer gives the room).
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

// A path in device space. cCurves counts its lines and Bezier curves (the closing line of a
// closed figure included).
struct PATHOBJ {
  FLONG fl;  // PO_*
  ULONG cCurves;
};
typedef PATHOBJ* PPATHOBJ;

#define PO_BEZIERS 0x00000001
#define PO_ELLIPSE 0x00000002
#define PO_ALL_INTEGERS 0x00000004
#define PO_ENUM_AS_INTEGERS 0x00000008

// One run of a path's points. The first record of a figure begins it (PD_BEGINSUBPATH) and its
// first point is the figure's start; the last one ends it (PD_ENDSUBPATH, with PD_CLOSEFIGURE
// when closed). The points of a PD_BEZIERS record after that start come in threes (two control
// points and an end point).
struct PATHDATA {
  FLONG flags;  // PD_*
  ULONG count;
  POINTFIX* pptfx;
};
typedef PATHDATA* PPATHDATA;

#define PD_BEGINSUBPATH 0x00000001
#define PD_ENDSUBPATH 0x00000002
#define PD_RESETSTYLE 0x00000004
#define PD_CLOSEFIGURE 0x00000008
#define PD_BEZIERS 0x00000010
#define PD_ALL (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_RESETSTYLE | PD_CLOSEFIGURE | PD_BEZIERS)

static_assert(sizeof(POINTFIX) == 8 && sizeof(RECTFX) == 16);
static_assert(sizeof(CLIPOBJ) == 24 && offsetof(CLIPOBJ, iDComplexity) == 20);
static_assert(sizeof(ENUMRECTS) == 20 && offsetof(ENUMRECTS, arcl) == 4);
static_assert(sizeof(PATHOBJ) == 8);

extern "C" {
// Starts (or restarts) an enumeration of the clip's rectangles. bAll FALSE enumerates only the
// rectangles that meet rclBounds, cut to it; TRUE the whole region. iType must be CT_RECTANGLES;
// iDirection one of CD_*, where CD_ANY is CD_RIGHTDOWN. Returns the number of rectangles the
// enumeration gives, or 0xFFFFFFFF when that is more than a nonzero cLimit.
WINPLAT_EXPORT ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection,
                                                 ULONG cLimit);
// Fills the ENUMRECTS of cj bytes at pv with as many of the next rectangles as fit; TRUE while more
// remain after them. Without a CLIPOBJ_cEnumStart the relevant rectangles come in CD_RIGHTDOWN
// order. A buffer without room for one rectangle gets c = 0 and FALSE.
WINPLAT_EXPORT BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pv);
// The clip region's outline as a new path (closed figures of lines in 28.4, outer boundaries
// clockwise on the page, holes the other way), which the caller frees with EngDeletePath. NULL
// when it cannot be made.
WINPLAT_EXPORT PATHOBJ* APIENTRY CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
// A clip object of the driver's own, DC_RECT over an empty rclBounds until the driver sets it;
// enumeration gives rclBounds. Freed with EngDeleteClip.
WINPLAT_EXPORT CLIPOBJ* APIENTRY EngCreateClip();
WINPLAT_EXPORT VOID APIENTRY EngDeleteClip(CLIPOBJ* pco);

// An empty path for the driver to build (PATHOBJ_bMoveTo ...), freed with EngDeletePath.
WINPLAT_EXPORT PATHOBJ* APIENTRY EngCreatePath();
// Frees a path from EngCreatePath or CLIPOBJ_ppoGetPath.
WINPLAT_EXPORT VOID APIENTRY EngDeletePath(PATHOBJ* ppo);
// Restarts the enumeration at the first figure.
WINPLAT_EXPORT VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo);
// The next record (pointing into the path, valid until the path changes); TRUE while more records
// follow. An empty path gives count 0 and FALSE.
WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
// The bounds of every point of the path, control points included; all 0 for an empty path.
WINPLAT_EXPORT VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx);
// Builds the path: a new figure at the point (a figure of a start point alone is replaced), lines
// or Beziers from the current point (Beziers need a multiple of three points), and the closing
// of the current figure. FALSE for a bad argument, or for lines before any MoveTo or after the
// figure was closed.
WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bMoveTo(PATHOBJ* ppo, POINTFIX ptfx);
WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bPolyLineTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bPolyBezierTo(PATHOBJ* ppo, POINTFIX* pptfx, ULONG cptfx);
WINPLAT_EXPORT BOOL APIENTRY PATHOBJ_bCloseFigure(PATHOBJ* ppo);
}

// ---- Line attributes and mixes ----------------------------------------------------------------

// A value that is a float for geometric pens and an integer for cosmetic ones.
union FLOAT_LONG {
  FLOAT e;
  LONG l;
};
typedef FLOAT_LONG* PFLOAT_LONG;

// LINEATTRS fl
constexpr FLONG LA_GEOMETRIC = 0x00000001;
constexpr FLONG LA_ALTERNATE = 0x00000002;
constexpr FLONG LA_STARTGAP = 0x00000004;
constexpr FLONG LA_STYLED = 0x00000008;

// LINEATTRS iJoin and iEndCap
constexpr ULONG JOIN_ROUND = 0;
constexpr ULONG JOIN_BEVEL = 1;
constexpr ULONG JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0;
constexpr ULONG ENDCAP_SQUARE = 1;
constexpr ULONG ENDCAP_BUTT = 2;

struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOAT eMiterLimit;
  ULONG cstyle;
  PFLOAT_LONG pstyle;
  FLOAT_LONG elStyleState;
};
typedef LINEATTRS* PLINEATTRS;

// A mix: foreground binary raster operation in bits 0-7, background in bits 8-15.
typedef ULONG MIX;

// Binary raster operations (1..16).
constexpr ULONG R2_BLACK = 1;
constexpr ULONG R2_NOTMERGEPEN = 2;
constexpr ULONG R2_MASKNOTPEN = 3;
constexpr ULONG R2_NOTCOPYPEN = 4;
constexpr ULONG R2_MASKPENNOT = 5;
constexpr ULONG R2_NOT = 6;
constexpr ULONG R2_XORPEN = 7;
constexpr ULONG R2_NOTMASKPEN = 8;
constexpr ULONG R2_MASKPEN = 9;
constexpr ULONG R2_NOTXORPEN = 10;
constexpr ULONG R2_NOP = 11;
constexpr ULONG R2_MERGENOTPEN = 12;
constexpr ULONG R2_COPYPEN = 13;
constexpr ULONG R2_MERGEPENNOT = 14;
constexpr ULONG R2_MERGEPEN = 15;
constexpr ULONG R2_WHITE = 16;


// ---- Brushes and colour translation -----------------------------------------------------------

// Hatch styles of DrvRealizeBrush's iHatch (6 and above: a pattern brush).
constexpr ULONG HS_HORIZONTAL = 0;
constexpr ULONG HS_VERTICAL = 1;
constexpr ULONG HS_FDIAGONAL = 2;
constexpr ULONG HS_BDIAGONAL = 3;
constexpr ULONG HS_CROSS = 4;
constexpr ULONG HS_DIAGCROSS = 5;

// Translation of source colour indices into device colours.
struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};
typedef XLATEOBJ* PXLATEOBJ;

// ---- Brushes, colour translation and transforms of the engine ---------------------------------

// XLATEOBJ flXlate
#define XO_TRIVIAL 0x00000001  // colours pass unchanged
#define XO_TABLE 0x00000002    // pulXlate translates every source index

// BRUSHOBJ flColorType
#define BR_DEVICE_ICMED 0x00000001  // the colours were matched by the device's colour management
#define BR_HOST_ICM 0x00000002      // the colours were matched by the host's colour management

// A brush as a drawing hook receives it. iSolidColor is the colour of a solid brush in the device
// palette's form, or 0xFFFFFFFF for a hatch or pattern brush, whose realisation the driver asks
// for with BRUSHOBJ_pvGetRbrush.
struct BRUSHOBJ {
  ULONG iSolidColor;
  PVOID pvRbrush;  // the driver's realisation once made
  FLONG flColorType;
};
typedef BRUSHOBJ* PBRUSHOBJ;

// Floats of the engine are plain floats here (a user-mode driver).
typedef FLOAT FLOATL;

// A transform's matrix: x' = x eM11 + y eM21 + eDx, y' = x eM12 + y eM22 + eDy.
struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};
typedef XFORML* PXFORML;

// A transform (world to device for pens), opaque to the driver.
struct XFORMOBJ {
  ULONG ulReserved;
};
typedef XFORMOBJ* PXFORMOBJ;

// XFORMOBJ_iGetXform complexities.
#define GX_IDENTITY 0L
#define GX_OFFSET 1L
#define GX_SCALE 2L
#define GX_GENERAL 3L

// XFORMOBJ_bApplyXform modes: POINTL to POINTL, its inverse, POINTL to POINTFIX, and POINTFIX
// back to POINTL through the inverse.
#define XF_LTOL 0L
#define XF_INV_LTOL 1L
#define XF_LTOFX 2L
#define XF_INV_FXTOL 3L

// FillPath options.
#define FP_ALTERNATEMODE 1L
#define FP_WINDINGMODE 2L

static_assert(sizeof(XFORML) == 24 && sizeof(XFORMOBJ) == 4);

extern "C" {
// Storage of cj bytes for the realisation of the brush, owned by the engine and freed with the
// brush. NULL for a brush the engine does not know or when memory cannot be had.
WINPLAT_EXPORT PVOID APIENTRY BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
// The driver's realisation of the brush. The first call for a brush asks the driver
// (DrvRealizeBrush) once; NULL when the driver or the engine could not realise it.
WINPLAT_EXPORT PVOID APIENTRY BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// The device colour of a source colour or index: the table's entry (0xFFFFFFFF for an index
// beyond it), the colour itself for a trivial or absent translation.
WINPLAT_EXPORT ULONG APIENTRY XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
// The transform's complexity (GX_*), with its matrix in *pxform when given; DDI_ERROR for a
// transform the engine does not know.
WINPLAT_EXPORT ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
// Transforms cPoints points (XF_*); results are rounded to the nearest dot or sixteenth. FALSE
// for a bad argument, an unknown transform or the inverse of a singular one.
WINPLAT_EXPORT BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);
}

// The path and brush hooks.
typedef BOOL(APIENTRY* PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                            SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch);
typedef BOOL(APIENTRY* PFN_DrvStrokePath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                          POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
typedef BOOL(APIENTRY* PFN_DrvFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                        MIX mix, FLONG flOptions);
typedef BOOL(APIENTRY* PFN_DrvStrokeAndFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                                 BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                                 POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
// A block transfer onto the target; without a source, the brush and the destination meet through
// the rop4's rop3 (its low byte), which a driver without masks sees repeated in the high byte.
typedef BOOL(APIENTRY* PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                      RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                                      POINTL* pptlBrush, ULONG rop4);

// ---- Fonts, strings and glyphs -------------------------------------------------------------------

typedef ULONG_PTR HGLYPH;  // a glyph handle: the glyph's index in its face
typedef SHORT FWORD;       // a length in a font's design units
typedef std::ptrdiff_t PTRDIFF;

#define HGLYPH_INVALID (static_cast<HGLYPH>(-1))

// A realised font as a text hook receives it. iFace names a device font of the driver (1..n);
// for other fonts it is the engine's own.
struct FONTOBJ {
  ULONG iUniq;  // nonzero; the same for every use of one realisation
  ULONG iFace;
  ULONG cxMax;  // the widest glyph's width in dots
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;  // the device resolution the font was realised for
  ULONG ulStyleSize;
  PVOID pvConsumer;  // the driver's own
  PVOID pvProducer;  // the font's producer's own
};
typedef FONTOBJ* PFONTOBJ;

// FONTOBJ.flFontType: the kind of font and what the engine simulates.
#define FO_TYPE_RASTER 0x00000001
#define FO_TYPE_DEVICE 0x00000002
#define FO_TYPE_TRUETYPE 0x00000004
#define FO_TYPE_OPENTYPE 0x00000008
#define FO_SIM_BOLD 0x00002000
#define FO_SIM_ITALIC 0x00004000
#define FO_EM_HEIGHT 0x00008000  // the font was scaled by its em height (not its cell height)
#define FO_GRAY16 0x00010000
#define FO_NOGRAY16 0x00020000
#define FO_NOHINTS 0x00040000
#define FO_NO_CHOICE 0x00080000

// FONTOBJ_cGetGlyphs modes.
#define FO_HGLYPHS 0L
#define FO_GLYPHBITS 1L
#define FO_PATHOBJ 2L

// A glyph's image, 1 bit a dot: sizlBitmap.cy rows from the top, each (cx + 7) / 8 bytes, most
// significant bit first. ptlOrigin goes from the glyph's position (the pen on the baseline) to
// the top-left dot.
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];
};

// A glyph as bits or as an outline (a path in 28.4 relative to the glyph's position).
union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};

// A glyph of a string and where it goes: its handle, its image and its position in dots.
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
};
typedef GLYPHPOS* PGLYPHPOS;

// A 64-bit value in two halves (28.36 fixed point in POINTQF).
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// An advance vector in 28.36 fixed point: HighPart holds the 28.4 value.
struct POINTQF {
  LARGE_INTEGER x;
  LARGE_INTEGER y;
};

// What the engine knows of one glyph, in the device's 28.4 along the baseline: the advance
// (fxD), the ink's start (fxA) and end (fxAB), the ink's extent above and below the baseline,
// the ink box relative to the glyph's position, and the advance as a vector.
struct GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;
  FIX fxA;
  FIX fxAB;
  FIX fxInkTop;
  FIX fxInkBottom;
  RECTL rclInk;
  POINTQF ptqD;
};

// A run of text as a text hook receives it: the glyphs (in pgp, or through STROBJ_bEnum when
// pgp is NULL), the characters they came from (pwszOrg, one unit per glyph), the box the text
// fills and, for fixed-pitch text, the advance of every glyph.
struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;  // SO_*
  ULONG ulCharInc;
  RECTL rclBkGround;
  GLYPHPOS* pgp;
  LPWSTR pwszOrg;
};
typedef STROBJ* PSTROBJ;

// STROBJ.flAccel
#define SO_FLAG_DEFAULT_PLACEMENT 0x00000001  // positions come from the glyphs' own advances
#define SO_HORIZONTAL 0x00000002
#define SO_VERTICAL 0x00000004
#define SO_REVERSED 0x00000008
#define SO_ZERO_BEARINGS 0x00000010
#define SO_CHAR_INC_EQUAL_BM_BASE 0x00000020
#define SO_MAXEXT_EQUAL_BM_SIDE 0x00000040
#define SO_DO_NOT_SUBSTITUTE_DEVICE_FONT 0x00000080
#define SO_GLYPHINDEX_TEXTOUT 0x00000100  // pwszOrg holds glyph indexes, not characters
#define SO_ESC_NOT_ORIENT 0x00000200
#define SO_DXDY 0x00000400

// A font's classification numbers.
struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};

// A face's metrics, in its design (notional) units with y up; the names follow the record at
// the dpwsz* byte offsets, counted from the record's start.
struct IFIMETRICS {
  ULONG cjThis;  // the record and its names
  ULONG cjIfiExtra;
  PTRDIFF dpwszFamilyName;
  PTRDIFF dpwszStyleName;
  PTRDIFF dpwszFaceName;
  PTRDIFF dpwszUniqueName;
  PTRDIFF dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  ULONG flInfo;  // FM_INFO_*
  USHORT fsSelection;  // FM_SEL_*
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;  // the union of the glyphs' boxes: top the highest, bottom the lowest
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
  PVOID Align;  // keeps the record's size a multiple of a pointer
};
typedef IFIMETRICS* PIFIMETRICS;

// IFIMETRICS.flInfo
#define FM_INFO_TECH_TRUETYPE 0x00000001
#define FM_INFO_TECH_BITMAP 0x00000002
#define FM_INFO_TECH_STROKE 0x00000004
#define FM_INFO_TECH_OUTLINE_NOT_TRUETYPE 0x00000008
#define FM_INFO_ARB_XFORMS 0x00000010
#define FM_INFO_1BPP 0x00000020
#define FM_INFO_4BPP 0x00000040
#define FM_INFO_8BPP 0x00000080
#define FM_INFO_INTEGER_WIDTH 0x00000800
#define FM_INFO_CONSTANT_WIDTH 0x00001000
#define FM_INFO_NOT_CONTIGUOUS 0x00002000
#define FM_INFO_RETURNS_OUTLINES 0x00008000
#define FM_INFO_RETURNS_STROKES 0x00010000
#define FM_INFO_RETURNS_BITMAPS 0x00020000
#define FM_INFO_RIGHT_HANDED 0x00080000
#define FM_INFO_INTEGRAL_SCALING 0x00100000
#define FM_INFO_90DEGREE_ROTATIONS 0x00200000
#define FM_INFO_OPTICALLY_FIXED_PITCH 0x00400000
#define FM_INFO_DO_NOT_ENUMERATE 0x00800000
#define FM_INFO_ISOTROPIC_SCALING_ONLY 0x01000000
#define FM_INFO_ANISOTROPIC_SCALING_ONLY 0x02000000
#define FM_INFO_FAMILY_EQUIV 0x08000000
#define FM_INFO_DBCS_FIXED_PITCH 0x10000000
#define FM_INFO_NONNEGATIVE_AC 0x20000000
#define FM_INFO_IGNORE_TC_RA_ABLE 0x40000000

// IFIMETRICS.fsSelection
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0002
#define FM_SEL_NEGATIVE 0x0004
#define FM_SEL_OUTLINED 0x0008
#define FM_SEL_STRIKEOUT 0x0010
#define FM_SEL_BOLD 0x0020
#define FM_SEL_REGULAR 0x0040

// Pitch and family (jWinPitchAndFamily): the low two bits the pitch, the high four the family.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// Character sets (jWinCharSet).
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define OEM_CHARSET 255

// Device-font queries: DrvQueryFontTree modes and DrvQueryFontData modes.
#define QFT_LIGATURES 100L
#define QFT_KERNPAIRS 101L
#define QFT_GLYPHSET 102L
#define QFD_GLYPHANDBITMAP 1L
#define QFD_GLYPHANDOUTLINE 2L
#define QFD_MAXEXTENTS 3L

// A run of consecutive characters of a glyph set and the glyph handles they map to.
struct WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
};

// The characters of a device font and their glyph handles.
struct FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];
};

// A vector of floats (the engine's POINTE).
struct POINTE {
  FLOATL x;
  FLOATL y;
};

// A transform's 2 x 2 part (the engine's FD_XFORM).
struct FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
};

// The extents of a realised device font, for DrvQueryFontData(QFD_MAXEXTENTS).
struct FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;
  POINTE pteSide;
  LONG lD;
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
};

static_assert(sizeof(PANOSE) == 10 && sizeof(POINTQF) == 16 && sizeof(FD_XFORM) == 16);
static_assert(sizeof(FD_DEVICEMETRICS) == 124 && offsetof(FD_DEVICEMETRICS, cxMax) == 64);
static_assert(offsetof(GLYPHBITS, aj) == 16);

extern "C" {
// The face's metrics (NULL for a font the engine does not know, or a device font whose driver
// gives none).
WINPLAT_EXPORT IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo);
// The font's transform from its notional space (design units, y down as on the page) to the
// device; NULL for a font the engine does not know.
WINPLAT_EXPORT XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// The glyph *phg as bits (FO_GLYPHBITS) or as an outline (FO_PATHOBJ) in the GLYPHDATA that
// *ppvGlyph receives; the engine keeps it while the font lives. One glyph a call: 1 when given,
// 0 when not (an unknown font or mode, a glyph the face cannot make, a device font whose driver
// gives no bits, no memory). FO_HGLYPHS is not served.
WINPLAT_EXPORT ULONG APIENTRY FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg,
                                                 PVOID* ppvGlyph);
// Restarts the enumeration of the string's glyphs.
WINPLAT_EXPORT VOID APIENTRY STROBJ_vEnumStart(STROBJ* pstro);
// The next batch of glyph positions (with their glyph bits) in *ppgpos, *pc of them; TRUE while
// more batches follow. A string with pgp gives all its glyphs in one batch; after the last batch
// *pc is 0 and the answer FALSE.
WINPLAT_EXPORT BOOL APIENTRY STROBJ_bEnum(STROBJ* pstro, ULONG* pc, PGLYPHPOS* ppgpos);
}

// The device-font hooks (grfront answers them for its own fonts).
typedef IFIMETRICS*(APIENTRY* PFN_DrvQueryFont)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
typedef LONG(APIENTRY* PFN_DrvQueryFontData)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd,
                                             PVOID pv, ULONG cjSize);

// ---- Resources of a driver module ------------------------------------------------------------

extern "C" {
// The bytes of the resource iName of type iType (both integer ids) in the module h, read-only
// and alive while the module is loaded, with their size at pulSize; NULL when there is none.
WINPLAT_EXPORT PVOID APIENTRY EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize);
}

// ---- Bitmap composition by the engine ------------------------------------------------------

// A four-operand raster operation: the rop3 used where the mask is 1 in the low byte, the
// rop3 used where it is 0 in the next byte.
typedef ULONG ROP4;

// A DC's colour adjustment, handed to DrvStretchBlt and EngStretchBlt as it stands.
struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};
typedef COLORADJUSTMENT* PCOLORADJUSTMENT;

// EngStretchBlt / DrvStretchBlt iMode.
constexpr ULONG BLACKONWHITE = 1;
constexpr ULONG WHITEONBLACK = 2;
constexpr ULONG COLORONCOLOR = 3;
constexpr ULONG HALFTONE = 4;

extern "C" {
// The engine's own composition into engine bitmaps, the fallbacks that drivers call for what
// they cannot do themselves. Each answers FALSE with the last error set when it cannot.
WINPLAT_EXPORT BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                         RECTL* prclDest, POINTL* pptlSrc);
WINPLAT_EXPORT BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                           XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                           RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
WINPLAT_EXPORT BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                       XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                                       BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
// Fills prcl of the surface with iColor (a value in the surface's own format).
WINPLAT_EXPORT BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);
}
