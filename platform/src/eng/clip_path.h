// The engine's clip and path objects as the rest of the platform makes them.
#pragma once

#include "gdi/gdi_objects.h"
#include "gdi/region.h"

#include <winplat/ddi.h>

namespace winplat::eng {

// A clip object over the area (already cut to the surface) for a primitive of the given bounds
// (or none): complexity, bounds and iUniq as the drawing hooks receive them. `unclipped` says
// the area is the whole surface (the DC has no clip), which makes it trivial without bounds.
// Null when the allocation fails.
CLIPOBJ* make_clip(const gdi::Region& area, const RECTL* primitive, ULONG uniq, bool unclipped);

// A path object holding a device path (PO_ELLIPSE when it outlines an ellipse), freed with
// EngDeletePath. Null when the allocation fails.
PATHOBJ* make_path(const gdi::DevicePath& path, bool ellipse);

// Clears the path tally and the record size (a new machine root).
void reset_path_state();
unsigned live_path_count();
unsigned live_clip_count();

}  // namespace winplat::eng
