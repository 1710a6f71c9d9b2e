// Colour adjustment: every colour the driver hands to the back end passes through here —
// brightness, contrast, saturation and the red, green and blue balance of the job, grey kept
// grey where the job asks for it, then colour matching (the driver's own profiles or the
// system colour management). Results are remembered per PDEV in four direct-mapped caches.
//
// Colours are 0x00BBGGRR; pixels and colour-table entries are stored blue, green, red.
#pragma once

#include "grfront/colour/colour_state.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/types.h>

struct DRIVER_CONTEXT;
struct PDEV;

// Kinds of single colours.
constexpr INT kColorKindText = 1;
constexpr INT kColorKindGraphics = 2;   // pens and brushes
constexpr INT kColorKindAttribute = 3;  // pattern pixels, attributes, brushes and pens of raster operations

// dmpServiceSwitches bits read here.
constexpr DWORD kServiceNoNeutralShortcut = 0x400;
constexpr DWORD kServiceRegreyMatched = 0x4000;

// Image mode word bits read by the callbacks.
constexpr WORD kImageModeFoundGrey = 0x40;  // brightness and contrast only
constexpr WORD kImageModeKindMask = 0x3;

// Count bit of the table callback: 4-byte destination entries (blue, green, red, 0).
constexpr ULONG_PTR kColorTableFourBytes = 0x10000;

// 1, or 0 when the holder of the image caches cannot be had (then no cache exists). A cache
// that cannot be allocated stays absent: lookups miss and stores are skipped.
INT ColorStateInit(DRIVER_CONTEXT* context, PDEV* pdev);
void ColorStateFree(DRIVER_CONTEXT* context, PDEV* pdev);
// Empties the four caches: a new document may come with new settings.
void ColorStateReset(DRIVER_CONTEXT* context, PDEV* pdev);

DWORD AdjustColor(DRIVER_CONTEXT* context, PDEV* pdev, DWORD colour, INT kind);
// Each pointer may be NULL. Colour 2 and colour 1 of the attributes, both brush colours and
// the pen's colour go through AdjustColor of kind 3.
void AdjustAttribColors(DRIVER_CONTEXT* context, PDEV* pdev, DLATTRIB* attrib, DLBRUSH* brush, DLPEN* pen);
DWORD MatchSingleColor(DRIVER_CONTEXT* context, PDEV* pdev, DWORD colour, INT kind);

// Brightness, contrast, saturation and the three balances run 0..100 with 50 neutral.
DWORD AdjustRGB(INT brightness, INT contrast, INT saturation, INT red, INT green, INT blue, DWORD colour);
DWORD AdjustBC(INT brightness, INT contrast, DWORD colour);

// The two forms of the back end's DLROWCALLBACK; the user data is the PDEV, or 0 when colour
// processing is off (tables and rows then pass unchanged).
//   table: (PDEV, count, source table, destination table, image mode word). The count's low 16
//          bits number the entries; source entries are 4 bytes (blue, green, red, unused);
//          destination entries 3 bytes, or 4 with kColorTableFourBytes in the count.
//   row:   (PDEV, row of 3-byte pixels converted in place, pixel count, bit count, image mode
//          word); only 24-bit rows are converted.
LONG WINAPI ColorTableCallback(ULONG_PTR pdev, ULONG_PTR count, ULONG_PTR source, ULONG_PTR destination,
                               ULONG_PTR image_mode);
LONG WINAPI ColorRowCallback(ULONG_PTR pdev, ULONG_PTR row, ULONG_PTR pixels, ULONG_PTR bit_count,
                             ULONG_PTR image_mode);

// For tests and benchmarks: the widest vector form the row callback may use (0: every pixel
// one by one; 1: eight at a time; 2: sixteen worked out at once), as far as the processor
// can; at the start, the widest it can. Returns the level now in force.
int color_row_vectors_for_tests(int level);

// Converts a 24-bit source surface into the destination's bits as 8-bit grey and fills the
// header and the 256-entry grey table of info. 0, or -1 when the source is not 24-bit or a
// surface is missing.
INT GreyBitmapPrepare(DRIVER_CONTEXT* context, PDEV* pdev, SURFOBJ* destination, SURFOBJ* source, BITMAPINFO* info);
