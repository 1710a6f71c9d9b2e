// DCs on windows: memory-DC drawing on the surface of a top-level window, seen through the
// client's origin and the part of the window that shows.
#pragma once

#include "gdi/region.h"

#include <winplat/gdi.h>

namespace winplat::gdi {

// A DC drawing on `surface` (a bitmap handle) with its (0, 0) at `origin` on it, reaching only
// `visible` (in the DC's own coordinates, inside the surface). DeleteDC ends it. NULL when the
// bitmap is unknown.
HDC create_window_dc(HBITMAP surface, POINT origin, Region visible);

}  // namespace winplat::gdi
