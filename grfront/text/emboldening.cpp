// Glyph emboldening: the width rule and the widening of a glyph bitmap.
#include "grfront/text/emboldening.h"

#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <winplat/kernel.h>

#include <cstring>

namespace {

// Glyphs are stored up to this many bytes; a larger request is a corrupt size, not a glyph.
constexpr unsigned long long kLargestBitmap = 0x1000000;

// The widening for a size in dots; 0 when the mode or the PDEV turns it off.
ULONG width_for(const PDEV* pdev, ULONG height) {
  if (pdev == nullptr) return 0;
  const DWORD mode = pdev->embolden[embolden_value::kMode];
  if (mode == 0) return 0;
  if (mode == 1 && (pdev->substitution_count == 0 || pdev->substitution_rows == nullptr)) return 0;
  // A PDEV without a resolution has no text size; without this guard the rule divides by 0.
  if (pdev->devmode.dmPrintQuality <= 0) return 0;
  const ULONG dpi = static_cast<ULONG>(pdev->devmode.dmPrintQuality);
  const ULONG size = height * 72 / dpi;
  DWORD width = pdev->embolden[embolden_value::kWidth3];
  if (size < pdev->embolden[embolden_value::kThreshold1]) {
    width = pdev->embolden[embolden_value::kWidth1];
  } else if (size < pdev->embolden[embolden_value::kThreshold2]) {
    width = pdev->embolden[embolden_value::kWidth2];
  }
  return dpi * width / 600;
}

// Version 5.1 and later widen glyphs themselves when they render bold text, so the driver
// leaves the bitmaps alone there.
bool system_widens_glyphs() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return false;
  return version.dwMajorVersion > 4 && version.dwMinorVersion >= 1;
}

bool bit_at(const BYTE* row, ULONG x) { return (row[x / 8] & (0x80u >> (x % 8))) != 0; }
void set_bit(BYTE* row, ULONG x) { row[x / 8] = static_cast<BYTE>(row[x / 8] | (0x80u >> (x % 8))); }

}  // namespace

ULONG EmboldenWidth(const PDEV* pdev, ULONG height) { return width_for(pdev, height); }

BYTE* GlyphEmbolden(PDEV* pdev, LONG angle, const BYTE* bits, ULONG* width, ULONG* height, LONG* shift) {
  if (bits == nullptr || width == nullptr || height == nullptr || shift == nullptr) return nullptr;
  const bool turned = angle == 90 || angle == 270;
  // The bitmap as it lies in memory: its rows and its bit width.
  const ULONG rows = turned ? *width : *height;
  const ULONG bit_width = turned ? *height : *width;
  if (rows == 0 || bit_width == 0) return nullptr;
  const ULONG w = width_for(pdev, rows);
  if (w == 0 || system_widens_glyphs()) return nullptr;

  const ULONG row_bytes = (bit_width + 7) / 8;
  if (turned) {
    // Along the text, which runs up or down the page: every row spreads over the w rows below.
    const unsigned long long out_rows = static_cast<unsigned long long>(rows) + w;
    const unsigned long long size = out_rows * row_bytes;
    if (size > kLargestBitmap) return nullptr;
    auto* out = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(size)));
    if (out == nullptr) return nullptr;
    std::memset(out, 0, static_cast<std::size_t>(size));
    // Column by column, so that a wide widening costs no more than the bitmap's size: each set
    // dot covers the rows from its own to w below, past what earlier dots covered.
    for (ULONG x = 0; x < row_bytes * 8; ++x) {
      unsigned long long next = 0;  // the first output row not yet covered in this column
      for (ULONG r = 0; r < rows; ++r) {
        if (!bit_at(bits + static_cast<std::size_t>(r) * row_bytes, x)) continue;
        for (unsigned long long i = next > r ? next : r; i <= r + static_cast<unsigned long long>(w); ++i) {
          set_bit(out + i * row_bytes, x);
        }
        next = static_cast<unsigned long long>(r) + w + 1;
      }
    }
    *width = static_cast<ULONG>(out_rows);
    *height = bit_width;
    *shift = angle == 90 ? -static_cast<LONG>(w) : 0;
    return out;
  }

  // Along rows: every dot spreads over the w dots to its right, as far as the new row reaches.
  const unsigned long long out_bits = (static_cast<unsigned long long>(bit_width) + w + 7) / 8 * 8;
  const unsigned long long out_row_bytes = out_bits / 8;
  const unsigned long long size = out_row_bytes * rows;
  if (size > kLargestBitmap) return nullptr;
  auto* out = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(size)));
  if (out == nullptr) return nullptr;
  std::memset(out, 0, static_cast<std::size_t>(size));
  for (ULONG r = 0; r < rows; ++r) {
    const BYTE* source = bits + static_cast<std::size_t>(r) * row_bytes;
    BYTE* target = out + r * out_row_bytes;
    // Every bit of the source bytes moves, padding bits included, as a byte shift would move them;
    // each set dot covers the dots from its own to w to the right, past what earlier dots covered.
    unsigned long long next = 0;
    for (ULONG x = 0; x < row_bytes * 8; ++x) {
      if (!bit_at(source, x)) continue;
      const unsigned long long last = static_cast<unsigned long long>(x) + w;
      for (unsigned long long k = next > x ? next : x; k <= last && k < out_bits; ++k) {
        set_bit(target, static_cast<ULONG>(k));
      }
      next = last + 1;
    }
  }
  // At 180 degrees the text runs left while the spread runs right in the bitmap: the image moves
  // left by w, so that the glyph grows towards the text, as its bounds do, and keeps its place.
  *shift = angle == 180 ? static_cast<LONG>(bit_width + w) - static_cast<LONG>(out_bits) : 0;
  *width = static_cast<ULONG>(out_bits);
  return out;
}

void GlyphEmboldenFree(PDEV* /*pdev*/, BYTE* bitmap) {
  if (bitmap != nullptr) GfMemFree(bitmap);
}
