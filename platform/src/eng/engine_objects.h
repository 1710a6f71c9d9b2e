// The graphics engine's object tables: engine devices (what HDEV names), surfaces and bitmaps
// (HSURF, HBITMAP) and palettes (HPALETTE). Handles are small numbers that are never reused, so a
// stale handle from a driver finds nothing instead of a newer object.
#pragma once

#include <winplat/ddi.h>

namespace winplat::eng {

// An engine device for one PDEV; the driver learns it through DrvCompletePDEV and names it in
// EngAssociateSurface.
HDEV create_device();
void set_device_pdev(HDEV hdev, DHPDEV dhpdev);
void delete_device(HDEV hdev);

// What the printer DC needs to know of the surface the driver enabled.
struct SurfaceFacts {
  HDEV hdev = nullptr;  // null until associated
  FLONG hooks = 0;
  bool banding = false;
  USHORT type = STYPE_BITMAP;
  SIZEL size{};
};
// False for a handle that names no surface.
bool query_surface(HSURF hsurf, SurfaceFacts& facts);

}  // namespace winplat::eng
