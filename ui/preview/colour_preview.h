// The colour-adjustment preview of the Colour and Mono pages: the adjustment formulas for one
// colour, the small cache of adjusted palette colours, and the drawing of the sample picture
// whose colour table alone is recomputed.
#pragma once

#include "ui/context/sheet_context.h"

#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kColourCacheEntries = 1999;

struct ColourCacheEntry {
  LONG used;
  DWORD source;
  DWORD result;
};

struct ColourCache {
  ColourCacheEntry entries[kColourCacheEntries];
};
static_assert(sizeof(ColourCache) == 23988);

// The colour and the grey pass keep their results apart: the grey pass's key carries this bit
// above the 24 colour bits, so one pass never serves the other a result for the same colour.
inline constexpr DWORD kGreyPassKey = 0x01000000;

// The preview pictures of the dialog control library and the frames they are drawn into.
inline constexpr int kColourPreviewBitmap = 95;
inline constexpr int kGreyPreviewBitmap = 96;
inline constexpr int kColourPreviewControl = 1102;
inline constexpr int kGreyPreviewControl = 1152;

ColourCache* CreateColourCache();
void FreeColourCache(ColourCache* cache);
// 1 and the result when the entry of key holds key; 0 otherwise and for a NULL cache.
int LookupColourCache(ColourCache* cache, DWORD key, DWORD* result);
// 1; 0 for a NULL cache.
int StoreColourCache(ColourCache* cache, DWORD key, DWORD result);
void ClearColourCache(ColourCache* cache);

// A COLORREF adjusted by brightness, contrast, saturation and the red, green and blue balance of
// the DEVMODE (each 0..100, 50 neutral).
COLORREF AdjustColour(const DRIVER_DEVMODE* devmode, COLORREF colour);
// The grey level 0..255 of a colour adjusted by the monochrome brightness and contrast.
BYTE AdjustGrey(const DRIVER_DEVMODE* devmode, COLORREF colour);

// Draws bitmap (95 or 96 of the dialog control library) into control of page, its colour table
// adjusted by the working DEVMODE: the colour pass for control 1102, the grey pass for any other.
void DrawColourPreview(HWND page, SheetContext* context, int control, int bitmap);
void BlitPreviewBitmap(HDC dc, const RECT* destination, HBITMAP bitmap, const RECT* source);
