// The tetrahedral interpolation of the own ICC engine, inline: IccInterpolate uses it one
// colour at a time, and the image path uses it for every colour its cache has not seen, so
// the cell walk is worked out once per colour and all three outputs read the same nodes.
#pragma once

#include "grfront/colour/icc_profile.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace icc_detail {

// Cell, fraction and step to the next node of each input byte: cells of 16 levels, except
// that 240..254 share cell 15 and 255 is node 16 itself (no next node).
struct AxisStep {
  BYTE cell;
  BYTE fraction;
  BYTE step;
};

constexpr std::array<AxisStep, 256> make_axis() {
  std::array<AxisStep, 256> axis{};
  for (int v = 0; v < 256; ++v) {
    if (v == 255) {
      axis[v] = {16, 0, 0};
    } else if (v >= 240) {
      axis[v] = {15, static_cast<BYTE>(v - 240), 1};
    } else {
      axis[v] = {static_cast<BYTE>(v >> 4), static_cast<BYTE>(v & 15), 1};
    }
  }
  return axis;
}
inline constexpr std::array<AxisStep, 256> kAxis = make_axis();

// The axes (0 red, 1 green, 2 blue) in the order a colour's path walks them, by the outcome
// of (fg <= fr, fb <= fg, fb <= fr) as bits 4, 2, 1:
//   fr < fg < fb  blue, green, red      fg <= fr < fb  blue, red, green
//   fg < fb <= fr red, blue, green      fb <= fg <= fr red, green, blue
//   fb <= fr < fg green, red, blue      fr < fb <= fg  green, blue, red
inline constexpr BYTE kPaths[8][3] = {
    {2, 1, 0},  // 0: fr < fg < fb
    {0, 1, 2},  // 1: cannot happen
    {1, 2, 0},  // 2: fr < fb <= fg
    {1, 0, 2},  // 3: fb <= fr < fg
    {2, 0, 1},  // 4: fg <= fr < fb
    {0, 2, 1},  // 5: fg < fb <= fr
    {0, 1, 2},  // 6: cannot happen
    {0, 1, 2},  // 7: fb <= fg <= fr
};

// The walk through one colour's cell: the cell's first node, the offsets of the three nodes
// after it on the path, and the fractions of the three edges in path order.
struct CellWalk {
  int base;
  int first;
  int second;
  int last;
  int f1;
  int f2;
  int f3;
};

inline CellWalk cell_walk(BYTE red, BYTE green, BYTE blue) {
  const AxisStep& r = kAxis[red];
  const AxisStep& g = kAxis[green];
  const AxisStep& b = kAxis[blue];
  const int fractions[3] = {r.fraction, g.fraction, b.fraction};
  // Steps to the next node along each axis (0 in the last cell, where the next node is the
  // node itself).
  const int steps[3] = {r.step * kIccGridPoints * kIccGridPoints, g.step * kIccGridPoints, b.step};
  const int order = (g.fraction <= r.fraction ? 4 : 0) | (b.fraction <= g.fraction ? 2 : 0) |
                    (b.fraction <= r.fraction ? 1 : 0);
  const BYTE* axes = kPaths[order];
  CellWalk walk;
  walk.base = r.cell * kIccGridPoints * kIccGridPoints + g.cell * kIccGridPoints + b.cell;
  walk.first = steps[axes[0]];
  walk.second = walk.first + steps[axes[1]];
  walk.last = steps[0] + steps[1] + steps[2];
  walk.f1 = fractions[axes[0]];
  walk.f2 = fractions[axes[1]];
  walk.f3 = fractions[axes[2]];
  return walk;
}

// (d × f + 8) / 16, truncating towards zero as the division does.
inline int edge_step(int f, int d) { return (d * f + 8) / 16; }

inline BYTE channel_value(const CellWalk& w, int v0, int v1, int v2, int v3) {
  const int value = v0 + edge_step(w.f1, v1 - v0) + edge_step(w.f2, v2 - v1) + edge_step(w.f3, v3 - v2);
  return static_cast<BYTE>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace icc_detail

// in and out are red, green, blue; the three tables of the LUT.
inline void IccInterpolateInline(const ICC_LUT* lut, const BYTE in[3], BYTE out[3]) {
  const icc_detail::CellWalk w = icc_detail::cell_walk(in[0], in[1], in[2]);
  BYTE result[3];
  for (int channel = 0; channel < 3; ++channel) {
    const BYTE* t = lut->tables[channel] + w.base;
    result[channel] = icc_detail::channel_value(w, t[0], t[w.first], t[w.second], t[w.last]);
  }
  out[0] = result[0];
  out[1] = result[1];
  out[2] = result[2];
}

// The same through a transform's packed nodes: colour and result are 0x00BBGGRR. Equal to
// IccTransformColor of the transform.
inline DWORD IccTranslateInline(const ICC_TRANSFORM* transform, DWORD colour) {
  const icc_detail::CellWalk w = icc_detail::cell_walk(static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
                                                       static_cast<BYTE>(colour >> 16));
  const DWORD* nodes = transform->nodes + w.base;
#if defined(__SSE2__)
  // The three channels side by side in 16-bit lanes: every value and step fits (|d × f + 8|
  // stays below 4,096), and the final pack clamps to 0..255 as the scalar form does.
  const __m128i zero = _mm_setzero_si128();
  const auto node = [&](int at) { return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(nodes[at])), zero); };
  const __m128i v0 = node(0);
  const __m128i v1 = node(w.first);
  const __m128i v2 = node(w.second);
  const __m128i v3 = node(w.last);
  const auto step = [](__m128i d, int f) {
    __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(static_cast<short>(f))), _mm_set1_epi16(8));
    // Towards zero: negative values get 15 added before the arithmetic shift.
    x = _mm_add_epi16(x, _mm_and_si128(_mm_srai_epi16(x, 15), _mm_set1_epi16(15)));
    return _mm_srai_epi16(x, 4);
  };
  __m128i v = _mm_add_epi16(v0, step(_mm_sub_epi16(v1, v0), w.f1));
  v = _mm_add_epi16(v, step(_mm_sub_epi16(v2, v1), w.f2));
  v = _mm_add_epi16(v, step(_mm_sub_epi16(v3, v2), w.f3));
  return static_cast<DWORD>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))) & 0x00FFFFFF;
#else
  DWORD result = 0;
  for (int channel = 0; channel < 3; ++channel) {
    const int shift = 8 * channel;
    const auto at = [&](int offset) { return static_cast<int>((nodes[offset] >> shift) & 0xFF); };
    result |= DWORD{icc_detail::channel_value(w, at(0), at(w.first), at(w.second), at(w.last))} << shift;
  }
  return result;
#endif
}
