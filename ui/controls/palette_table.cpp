// The 256 rows of the library's palette, four bytes each as the palette builder reads them:
// blue, green, red, unused. The 20 static colours stand at both ends, the colour cube of six
// levels without its corners in between, then black rows with one blue-red row at 240.
#include "palette_table.h"

namespace dlgctl {

namespace {

constexpr std::array<PaletteRow, 256> build_rows() {
  std::array<PaletteRow, 256> rows{};
  constexpr PaletteRow low[10] = {{0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
                                  {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
                                  {192, 220, 192, 0}, {166, 202, 240, 0}};
  constexpr PaletteRow high[10] = {{255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},
                                   {0, 255, 0, 0},     {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},
                                   {0, 255, 255, 0},   {255, 255, 255, 0}};
  for (int i = 0; i < 10; ++i) {
    rows[i] = low[i];
    rows[246 + i] = high[i];
  }
  int next = 10;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        const bool corner = (r == 0 || r == 5) && (g == 0 || g == 5) && (b == 0 || b == 5);
        if (corner) continue;
        rows[next++] = {static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0};
      }
    }
  }
  rows[240] = {204, 0, 51, 0};
  return rows;
}

}  // namespace

const std::array<PaletteRow, 256> kPaletteRows = build_rows();

}  // namespace dlgctl
