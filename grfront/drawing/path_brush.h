// Line attributes and mixes of the engine turned into the back end's pen and attribute records.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

struct PDEV;

// dmpServiceSwitches bit that makes a zero entry in a dash style fail the pen.
constexpr DWORD kServiceStrictDashes = 0x08;

// The pen width scaled by the transform, in 28.4; -1 for no transform (identity).
LONG PenWidthXform(const FLOATOBJ_XFORM* xform, LONG width);

// Fills pen from the line attributes (NULL: a solid cosmetic pen of one dot) and colour; sets
// *wide (when given) for pens wider than one dot. 0 when the dash style cannot be used: the
// dash mask is then left as it was and everything else is filled.
INT PenFromLineAttrs(const PDEV* pdev, const LINEATTRS* la, DWORD colour, const FLOATOBJ_XFORM* xform, DLPEN* pen,
                     BOOL* wide);

// Fills the raster operation, drawing mode and colour 2 of attrib from a mix.
void MixToAttrib(const PDEV* pdev, MIX mix, DLATTRIB* attrib);
