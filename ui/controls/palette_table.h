// The constant rows of the library's 256-colour palette.
#pragma once

#include <winplat/types.h>

#include <array>

namespace dlgctl {

struct PaletteRow {
  BYTE blue;
  BYTE green;
  BYTE red;
  BYTE unused;
};

extern const std::array<PaletteRow, 256> kPaletteRows;

}  // namespace dlgctl
