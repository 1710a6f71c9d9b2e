// Line attributes, mixes and brushes of the engine turned into the back end's pen, attribute
// and brush records.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

struct PDEV;

// dmpServiceSwitches bit that makes a zero entry in a dash style fail the pen.
constexpr DWORD kServiceStrictDashes = 0x08;

// The pen width scaled by the transform, in 28.4; -1 for an identity transform or one that
// cannot be read.
LONG PenWidthXform(XFORMOBJ* xform, LONG width);

// Fills pen from the line attributes (NULL: a solid cosmetic pen of one dot) and colour; sets
// *wide (when given) for pens wider than one dot. 0 when the dash style cannot be used: the
// dash mask is then left as it was and everything else is filled.
INT PenFromLineAttrs(const PDEV* pdev, const LINEATTRS* la, DWORD colour, XFORMOBJ* xform, DLPEN* pen,
                     BOOL* wide);

// Fills the raster operation, drawing mode and colour 2 of attrib from a mix.
void MixToAttrib(const PDEV* pdev, MIX mix, DLATTRIB* attrib);

// dmpServiceSwitches bit that lets hatches below 600 dpi keep finer lines.
constexpr DWORD kServiceFineHatch = 0x20;

// Pattern bytes that follow the DLBRUSH head of a realised brush.
constexpr ULONG kMonoPatternBytes = 32 * 4;
constexpr ULONG kHatchPatternBytes = 1024;
constexpr ULONG kColourPatternBytes = 32 * 96;

// Storage for a realised brush of the given size; NULL when none can be had.
typedef void* (*BRUSH_ALLOC)(void* ctx, ULONG size);

// Builds the realised brush for a hatch (iHatch below HS_DDI_MAX) or a pattern surface: a
// DLBRUSH head whose pBits points just behind it, then 32 rows of a 32-dot pattern from the
// top. Pattern dot (r, c) is dot (r mod height, c mod width) of the surface. NULL when the
// brush cannot be realised or its storage cannot be had.
DLBRUSH* BrushRealize(const PDEV* pdev, const SURFOBJ* pattern, const XLATEOBJ* xlo, ULONG iHatch, BRUSH_ALLOC alloc,
                      void* ctx);

// The PDEV's brush record filled from the engine's brush: a solid colour, or the head of the
// realised brush with the pattern origin from origin (NULL: 0, 0). NULL when there is no brush
// or the engine has no realisation of it. Colours are as the engine gave them.
DLBRUSH* BrushToDevice(PDEV* pdev, BRUSHOBJ* pbo, const POINTL* origin);

// 1 when the path's bounds, in dots, lie within the back end's 16-bit range.
INT PathBoundsFit16(PATHOBJ* ppo);

// 1 for a polygon of no points, or of more points than its bounding box is wide and high while
// both are below the band width; such polygons are better drawn by the engine.
INT PolyIsSmall(const PDEV* pdev, INT count, const DLPOINT* points);
