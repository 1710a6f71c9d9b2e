// The driver's resident printer fonts: the set a PDEV loads from the library's device-font
// resources, their glyph sets, and what the engine's font queries answer from them.
#pragma once

#include <winplat/ddi.h>
#include <winplat/types.h>

// One row of the symbol-set table: a symbol-set name, its character set and the glyph set
// loaded for it (NULL until asked for).
struct SYMBOL_SET_ROW {
  const char* name;
  BYTE charset;
  FD_GLYPHSET* glyph_set;
};

inline constexpr DWORD kDeviceFontCount = 4;
inline constexpr DWORD kSymbolSetRows = 6;  // five symbol sets and an empty row

// Resource types and layout of a device-font resource.
inline constexpr int kDeviceFontResourceType = 258;
inline constexpr int kGlyphSetResourceType = 260;
inline constexpr DWORD kDeviceFontMetricsSlot = 4;      // u32: offset of the IFIMETRICS
inline constexpr DWORD kDeviceFontSymbolSetSlot = 572;  // u32: offset of the symbol-set name

struct DEVICE_FONT {
  DWORD symbol_set;  // index into the set's symbol-set rows
  BYTE* resource;    // a copy of the font's resource, from global memory
  DWORD resource_size;
};

struct DEVICE_FONT_SET {
  DWORD count;
  HMODULE module;
  SYMBOL_SET_ROW symbol_sets[kSymbolSetRows];
  DEVICE_FONT fonts[kDeviceFontCount];
};

// A kerning pair as the engine reads it from QFT_KERNPAIRS.
struct FD_KERNINGPAIR {
  WCHAR wcFirst;
  WCHAR wcSecond;
  FWORD fwdKern;
};

// The fonts of the module's resources (ids 7, 8, 15, 16, in font order 1..4); *count gets 4.
// NULL when memory runs out or a resource is missing or malformed.
DEVICE_FONT_SET* FontSetLoad(HMODULE module, DWORD* count);
// Frees the cached glyph sets (each once), the resource copies and the set; NULL is ignored.
void FontSetFree(DEVICE_FONT_SET* set);
// The metrics of font iFace (1..4) inside its resource copy; NULL for another index.
IFIMETRICS* FontSetMetrics(const DEVICE_FONT_SET* set, ULONG iFace);
// The glyph set of font iFace's symbol set, loaded on first use and cached; NULL when the font
// index or its symbol set has none, or the glyph set cannot be found or allocated.
FD_GLYPHSET* GlyphSetGet(DEVICE_FONT_SET* set, ULONG iFace);

// The advance of a glyph handle in design units: the average width for single-byte handles,
// 0x8640 and the 0x85xx row, the maximum increment for the rest.
FWORD DeviceGlyphAdvance(const IFIMETRICS& ifi, HGLYPH hg);
// The length of (a, b) rounded up to a whole number (the absolute value of the other when one
// of them is 0), in 64 bits so that no 32-bit square overflows.
LONGLONG VectorLength(LONG a, LONG b);
