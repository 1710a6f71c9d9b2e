// The watermark renderer's interface: the description a caller hands to WMK_Init, the box
// WMK_Draw reports, and the module table that EnableModule hands out. Callers load the library
// and index the table by the slot numbers below.
#pragma once

#include <winplat/gdi.h>
#include <winplat/types.h>

#include <cstddef>

// The version word's low half that EnableModule accepts; the high half is the caller's own.
#define WMK_MODULE_VERSION 0x0101

// Slots of the module table.
#define WMK_SLOT_INIT 0
#define WMK_SLOT_DRAW 1
#define WMK_SLOT_TERM 2
#define WMK_SLOT_TRACK_HANDLE 3
#define WMK_SLOT_COUNT 4

// wiFrame.
#define WMK_FRAME_NONE 0
#define WMK_FRAME_RECTANGLE 1
#define WMK_FRAME_CIRCLE 2
#define WMK_FRAME_OUTLINE 3

// The watermark's description: 648 bytes, little-endian, built by the user interface.
struct WMKINFO {
  BYTE wiOn;          // 0: off, nothing is drawn
  BYTE wiKind;        // bit 7: bitmap watermark; only that bit is read
  BYTE wiOpaque;      // 0: see-through, else opaque
  BYTE wiPages;       // not read here
  LONG wiOffsetX;     // device pixels at the resolution given to WMK_Init
  LONG wiOffsetY;
  BYTE wiReserved1[4];
  SHORT wiAngle;      // degrees counter-clockwise
  WORD wiReserved2;
  WORD wiStyle;       // bit 0 bold, bit 1 italic
  WORD wiSize;        // text: points; bitmap: percent
  COLORREF wiColor;
  BYTE wiColorIndex;  // not read here
  BYTE wiDensity;     // not read here
  BYTE wiRepeat;      // 1: tiled by the caller, placed at the top-left anchor
  BYTE wiFrame;       // WMK_FRAME_*
  BYTE wiAnchor;      // 0 centre, 1..3 top left/centre/right, 4..6 bottom left/centre/right
  BYTE wiReserved3[3];
  LOGFONTW wiFont;
  // Text: UTF-16, NUL-terminated. Bitmap: the file's full path in the ANSI code page.
  union {
    WCHAR wiText[260];
    char wiPath[520];
  };
};
static_assert(sizeof(WMKINFO) == 648);
static_assert(offsetof(WMKINFO, wiOffsetX) == 4 && offsetof(WMKINFO, wiAngle) == 16);
static_assert(offsetof(WMKINFO, wiStyle) == 20 && offsetof(WMKINFO, wiSize) == 22);
static_assert(offsetof(WMKINFO, wiColor) == 24 && offsetof(WMKINFO, wiRepeat) == 30);
static_assert(offsetof(WMKINFO, wiFrame) == 31 && offsetof(WMKINFO, wiAnchor) == 32);
static_assert(offsetof(WMKINFO, wiFont) == 36 && offsetof(WMKINFO, wiText) == 128);

// What WMK_Draw reports; a member that a drawing does not set keeps the caller's value.
struct WMKBOX {
  LONG wbOriginX;
  LONG wbOriginY;
  LONG wbLeft;
  LONG wbTop;
  LONG wbTextLeft;
  LONG wbTextRight;
  LONG wbTextTop;
  LONG wbTextBottom;
  LONG wbAnchorX;
  LONG wbAnchorY;
  LONG wbOppositeX;
  LONG wbOppositeY;
};
static_assert(sizeof(WMKBOX) == 48);

typedef BOOL(WINAPI* PFN_WMK_EnableModule)(DWORD version, DWORD* count, void*** table);
typedef void(WINAPI* PFN_WMK_DisableModule)();
// The previous resolution in the high word, the repeat flag now held in the low word.
typedef DWORD(WINAPI* PFN_WMK_Init)(const WMKINFO* info, WORD resolution);
// The drawn box's height in the high word and width in the low word; 1 when the watermark is
// off; 0 on failure.
typedef DWORD(WINAPI* PFN_WMK_Draw)(HDC hdc, const RECT* target, WMKBOX* box);
typedef DWORD(WINAPI* PFN_WMK_Term)();
typedef DWORD(WINAPI* PFN_WMK_TrackHandle)(const LONG line[4], const LONG handle[2], const LONG mouse[2],
                                           WORD anchor, WORD size, SHORT* newSize, SHORT* newAngle);

DLLEXPORT BOOL WINAPI EnableModule(DWORD version, DWORD* count, void*** table);
DLLEXPORT void WINAPI DisableModule();
DLLEXPORT DWORD WINAPI WMK_Init(const WMKINFO* info, WORD resolution);
DLLEXPORT DWORD WINAPI WMK_Draw(HDC hdc, const RECT* target, WMKBOX* box);
DLLEXPORT DWORD WINAPI WMK_Term();
