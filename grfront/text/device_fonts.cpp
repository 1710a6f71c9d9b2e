// The device-font set: resource copies, the symbol-set table, and glyph sets loaded on demand.
#include "grfront/text/device_fonts.h"

#include <winplat/kernel.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdlib>

#include "grfront/entry/heap.h"

namespace {

constexpr int kFontResourceIds[kDeviceFontCount] = {7, 8, 15, 16};

// The symbol-set table. Row 1 (the vertical set) shares row 0's glyph set.
constexpr SYMBOL_SET_ROW kSymbolSets[kSymbolSetRows] = {
    {"ROMA;J83;KATA", 128, nullptr}, {"ROMA;J83V;KATA", 128, nullptr}, {"IBML;IBM850", 0, nullptr},
    {"SYML;SYMR", 2, nullptr},       {"DNGL;DNGR", 2, nullptr},        {"", 0, nullptr},
};
// The symbol-set index of a font whose name matches none of the first four rows.
constexpr DWORD kSymbolSetFallback = 2;
constexpr DWORD kSymbolSetsWithGlyphSets = 4;

// Glyph-set resource ids by symbol-set row.
constexpr int kGlyphSetIds[kSymbolSetsWithGlyphSets] = {2, 2, 3, 3};

DWORD read_u32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
         static_cast<DWORD>(bytes[3]) << 24;
}
WORD read_u16(const BYTE* bytes) { return static_cast<WORD>(bytes[0] | bytes[1] << 8); }

// The symbol-set name of a resource, or NULL when the resource is too short for its slots,
// its metrics or its name (the metrics must also be aligned for the engine to read them).
const char* checked_symbol_set_name(const BYTE* resource, DWORD size) {
  if (size < kDeviceFontSymbolSetSlot + 4) return nullptr;
  const DWORD metrics = read_u32(resource + kDeviceFontMetricsSlot);
  const DWORD name = read_u32(resource + kDeviceFontSymbolSetSlot);
  if (metrics % alignof(IFIMETRICS) != 0 || metrics > size || size - metrics < sizeof(IFIMETRICS)) return nullptr;
  if (name >= size || std::memchr(resource + name, 0, size - name) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(resource + name);
}

DWORD symbol_set_index(const char* name) {
  for (DWORD row = 0; row < kSymbolSetsWithGlyphSets; ++row) {
    if (std::strcmp(kSymbolSets[row].name, name) == 0) return row;
  }
  return kSymbolSetFallback;
}

// A glyph-set resource (the header's four u32 values, cRuns runs of {u16 first character,
// u16 count, u32 handle pointer}, then one u32 handle a glyph) rebuilt as an FD_GLYPHSET in
// the driver heap, each run pointing at its share of the handles. NULL for a resource whose
// runs or handles do not fit it, and when memory runs out.
FD_GLYPHSET* glyph_set_from_resource(const BYTE* bytes, DWORD size) {
  constexpr DWORD kHeader = 16;
  constexpr DWORD kRun = 8;
  if (bytes == nullptr || size < kHeader) return nullptr;
  const DWORD runs = read_u32(bytes + 12);
  if (runs == 0 || runs > (size - kHeader) / kRun) return nullptr;
  std::uint64_t handles = 0;
  for (DWORD r = 0; r < runs; ++r) handles += read_u16(bytes + kHeader + r * kRun + 2);
  const std::uint64_t handle_start = kHeader + std::uint64_t{runs} * kRun;
  if (handle_start + handles * 4 > size) return nullptr;

  const std::size_t bytes_needed =
      offsetof(FD_GLYPHSET, awcrun) + runs * sizeof(WCRUN) + static_cast<std::size_t>(handles) * sizeof(HGLYPH);
  auto* set = static_cast<FD_GLYPHSET*>(GfMemAlloc(bytes_needed));
  if (set == nullptr) return nullptr;
  set->cjThis = static_cast<ULONG>(bytes_needed);
  set->flAccel = read_u32(bytes + 4);
  set->cGlyphsSupported = read_u32(bytes + 8);
  set->cRuns = runs;
  auto* handle_array = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + offsetof(FD_GLYPHSET, awcrun) +
                                                 runs * sizeof(WCRUN));
  for (std::uint64_t h = 0; h < handles; ++h) handle_array[h] = read_u32(bytes + handle_start + h * 4);
  HGLYPH* next = handle_array;
  for (DWORD r = 0; r < runs; ++r) {
    WCRUN& run = set->awcrun[r];
    run.wcLow = static_cast<WCHAR>(read_u16(bytes + kHeader + r * kRun));
    run.cGlyphs = read_u16(bytes + kHeader + r * kRun + 2);
    run.phg = next;
    next += run.cGlyphs;
  }
  return set;
}

}  // namespace

DEVICE_FONT_SET* FontSetLoad(HMODULE module, DWORD* count) {
  if (count != nullptr) *count = kDeviceFontCount;
  auto* set = static_cast<DEVICE_FONT_SET*>(GfMemAlloc(sizeof(DEVICE_FONT_SET)));
  if (set == nullptr) return nullptr;
  set->count = kDeviceFontCount;
  set->module = module;
  for (DWORD row = 0; row < kSymbolSetRows; ++row) set->symbol_sets[row] = kSymbolSets[row];
  for (DEVICE_FONT& font : set->fonts) font = DEVICE_FONT{0, nullptr, 0};

  for (DWORD i = 0; i < kDeviceFontCount; ++i) {
    ULONG size = 0;
    const auto* found = static_cast<const BYTE*>(EngFindResource(module, kFontResourceIds[i], kDeviceFontResourceType,
                                                                 &size));
    const char* name = found != nullptr ? checked_symbol_set_name(found, size) : nullptr;
    auto* copy = name != nullptr ? static_cast<BYTE*>(GfGlobalAlloc(size)) : nullptr;
    if (copy == nullptr) {
      FontSetFree(set);
      return nullptr;
    }
    std::memcpy(copy, found, size);
    set->fonts[i] = DEVICE_FONT{symbol_set_index(name), copy, size};
  }
  return set;
}

void FontSetFree(DEVICE_FONT_SET* set) {
  if (set == nullptr) return;
  for (DWORD row = 0; row < kSymbolSetRows; ++row) {
    FD_GLYPHSET* glyph_set = set->symbol_sets[row].glyph_set;
    bool freed_before = false;
    for (DWORD earlier = 0; earlier < row; ++earlier) {
      freed_before = freed_before || set->symbol_sets[earlier].glyph_set == glyph_set;
    }
    if (glyph_set != nullptr && !freed_before) GfMemFree(glyph_set);
  }
  for (DEVICE_FONT& font : set->fonts) {
    if (font.resource != nullptr) GfGlobalFree(font.resource);
  }
  GfMemFree(set);
}

IFIMETRICS* FontSetMetrics(const DEVICE_FONT_SET* set, ULONG iFace) {
  if (set == nullptr || iFace < 1 || iFace > kDeviceFontCount) return nullptr;
  const DEVICE_FONT& font = set->fonts[iFace - 1];
  if (font.resource == nullptr) return nullptr;
  return reinterpret_cast<IFIMETRICS*>(font.resource + read_u32(font.resource + kDeviceFontMetricsSlot));
}

FD_GLYPHSET* GlyphSetGet(DEVICE_FONT_SET* set, ULONG iFace) {
  if (set == nullptr || iFace < 1 || iFace > kDeviceFontCount) return nullptr;
  const DWORD row = set->fonts[iFace - 1].symbol_set;
  if (row >= kSymbolSetsWithGlyphSets) return nullptr;
  if (set->symbol_sets[row].glyph_set != nullptr) return set->symbol_sets[row].glyph_set;

  // The vertical set's glyphs are the horizontal set's: load into row 0 and share it.
  const DWORD load_row = row == 1 ? 0 : row;
  FD_GLYPHSET* glyph_set = set->symbol_sets[load_row].glyph_set;
  if (glyph_set == nullptr) {
    ULONG size = 0;
    const auto* found =
        static_cast<const BYTE*>(EngFindResource(set->module, kGlyphSetIds[load_row], kGlyphSetResourceType, &size));
    glyph_set = glyph_set_from_resource(found, size);
    if (glyph_set == nullptr) return nullptr;
    set->symbol_sets[load_row].glyph_set = glyph_set;
  }
  if (load_row == 0) set->symbol_sets[1].glyph_set = glyph_set;
  return glyph_set;
}

FWORD DeviceGlyphAdvance(const IFIMETRICS& ifi, HGLYPH hg) {
  const bool narrow = hg < 0x100 || hg == 0x8640 || (hg & ~HGLYPH{0xFF}) == 0x8500;
  return narrow ? ifi.fwdAveCharWidth : ifi.fwdMaxCharInc;
}

LONGLONG VectorLength(LONG a, LONG b) {
  const std::uint64_t x = static_cast<std::uint64_t>(a < 0 ? -static_cast<LONGLONG>(a) : a);
  const std::uint64_t y = static_cast<std::uint64_t>(b < 0 ? -static_cast<LONGLONG>(b) : b);
  if (x == 0) return static_cast<LONGLONG>(y);
  if (y == 0) return static_cast<LONGLONG>(x);
  // The smallest r with r * r >= x * x + y * y; both squares are at most 2^62, so the sum fits
  // in 64 bits unsigned. The square root is a first guess corrected to the exact answer.
  const std::uint64_t target = x * x + y * y;
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(target)));
  while (r * r < target) ++r;
  while (r > 0 && (r - 1) * (r - 1) >= target) --r;
  return static_cast<LONGLONG>(r);
}
