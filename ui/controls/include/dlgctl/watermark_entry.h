// One entry of the user's watermark list. The page preview of the control library reads and
// writes it by position from the user-interface library's memory, so its layout is fixed byte by
// byte (812 bytes; entries lie back to back in the list block).
#pragma once

#include <winplat/types.h>

#include <cstddef>

struct WatermarkEntry {
  BYTE weKind;  // 0 text, nonzero bitmap
  BYTE weReserved1;
  WCHAR weName[64];
  WCHAR weText[260];  // the text, or the bitmap file's full path
  WCHAR weFaceName[64];
  BYTE weStyle;  // bit 0 bold, bit 1 italic
  BYTE weFrame;  // 0 plain, 1 rectangle, 2 circle, 3 outline letters
  BYTE weColorIndex;
  BYTE weDensity;
  WORD weSize;  // points, or percent for a bitmap
  WORD weSizeMax;
  WORD weSizeMin;
  SHORT weAngle;
  BYTE weReserved2[2];
  LONG weOffsetX;  // mm
  LONG weOffsetY;  // mm
  LONG weTileGapX;  // mm
  LONG weTileGapY;  // mm
  BYTE weAnchor;
  BYTE weRepeat;
  BYTE weOpaque;
  BYTE wePages;  // 1 every page, 3 the first page only
};

static_assert(sizeof(WatermarkEntry) == 812);
static_assert(offsetof(WatermarkEntry, weName) == 2);
static_assert(offsetof(WatermarkEntry, weText) == 130);
static_assert(offsetof(WatermarkEntry, weFaceName) == 650);
static_assert(offsetof(WatermarkEntry, weStyle) == 778);
static_assert(offsetof(WatermarkEntry, weSize) == 782);
static_assert(offsetof(WatermarkEntry, weAngle) == 788);
static_assert(offsetof(WatermarkEntry, weOffsetX) == 792);
static_assert(offsetof(WatermarkEntry, weTileGapY) == 804);
static_assert(offsetof(WatermarkEntry, weAnchor) == 808);
static_assert(offsetof(WatermarkEntry, wePages) == 811);
