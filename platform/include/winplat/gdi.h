// GDI of the stand-in OS: device contexts. A printer DC is the graphics engine's work: it loads the
// printer's graphics driver from the printer's driver record, enables a PDEV and its surface, and
// turns the document and page calls and escapes into the driver's hooks. Drawing calls come later.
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
// Answers from the driver's GDIINFO; 0 for an unknown index or handle.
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
