// The driver's own ICC engine: version-2 profiles read from the driver folder, the
// destination profile's B2A0 lut8 table kept as three 17 × 17 × 17 tables, and single colours
// translated by tetrahedral interpolation.
#pragma once

#include <winplat/types.h>

inline constexpr int kIccGridPoints = 17;
inline constexpr int kIccTableBytes = kIccGridPoints * kIccGridPoints * kIccGridPoints;  // 4,913

// Which form of profile an ICC_LUT came from.
enum class IccForm : BYTE {
  Table,   // a B2A0 lut8 table, resampled onto 17 points per axis when it has fewer
  Matrix,  // matrix and curve tags only: the tables stay 0, so it serves only as a source
};

struct ICC_LUT {
  DWORD grid_points;  // as the profile has them
  BYTE* tables[3];    // red, green, blue output; node (i, j, k) at i × 289 + j × 17 + k
  IccForm form;
};

struct ICC_TRANSFORM {
  ICC_LUT* source;
  ICC_LUT* destination;
  ICC_LUT* link;  // the destination's tables
  // The link's three tables node by node (red | green << 8 | blue << 16), filled when the
  // transform is made: an image's colours read a node's three outputs in one load
  // (IccTranslateInline, icc_interpolate.h).
  DWORD nodes[kIccTableBytes];
};

// Reads a profile file whole (the path in the ANSI code page, at most 255 characters); NULL
// when it cannot be read or is not accepted.
ICC_LUT* IccProfileOpen(LPCWSTR path);
// The same for a profile already in memory.
ICC_LUT* IccProfileParse(const BYTE* bytes, SIZE_T size);
void IccProfileFree(ICC_LUT* lut);

// NULL when either profile is refused, the destination has no table, or memory runs out.
ICC_TRANSFORM* IccTransformCreate(LPCWSTR source_path, LPCWSTR destination_path);
INT IccTransformDelete(ICC_TRANSFORM* transform);
// colour is 0x00BBGGRR; the red, green and blue results go into out[0..2]. Returns 1.
INT IccTransformColor(const ICC_TRANSFORM* transform, DWORD colour, BYTE* out);

// in and out are red, green, blue.
void IccInterpolate(const ICC_LUT* lut, const BYTE in[3], BYTE out[3]);
