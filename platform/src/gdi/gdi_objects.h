// GDI objects (regions, pens, brushes, bitmaps) and the drawing state of DCs: memory DCs with
// their surfaces, and the clip of any DC, printer DCs included.
#pragma once

#include "gdi/region.h"

#include <winplat/gdi.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace winplat::gdi {

struct Pen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Brush {
  int style = BS_SOLID;
  COLORREF color = 0;
};

// A 32-bit surface: each dot 0x00RRGGBB (blue first in memory).
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  bool bottom_up = false;
  std::unique_ptr<std::uint32_t[]> bits;
  std::uint32_t* row(LONG y) { return bits.get() + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * width; }
};

enum class ObjectKind { Region, Pen, Brush, Bitmap };

struct GdiObject {
  explicit GdiObject(ObjectKind k) : kind(k) {}
  ObjectKind kind;
  HGDIOBJ handle = nullptr;  // null for a DC's own first surface
  bool stock = false;
  unsigned selections = 0;  // DCs that hold it selected
  Region region;
  Pen pen;
  Brush brush;
  Bitmap bitmap;
};

// The object a handle names, when it is of that kind (else null, with ERROR_INVALID_HANDLE).
std::shared_ptr<GdiObject> find_object(HGDIOBJ handle, std::optional<ObjectKind> kind = std::nullopt);
HGDIOBJ insert_object(std::shared_ptr<GdiObject> object);

// The region a handle names (null when it names none).
inline std::shared_ptr<GdiObject> find_region(HRGN hrgn) {
  return find_object(reinterpret_cast<HGDIOBJ>(hrgn), ObjectKind::Region);
}

int complexity_of(const Region& region);

// COLORREF (0x00BBGGRR) to a surface dot (0x00RRGGBB) and back.
inline std::uint32_t dot_of(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF colorref_of(std::uint32_t dot) { return ((dot & 0xFF) << 16) | (dot & 0xFF00) | ((dot >> 16) & 0xFF); }

// What a DC draws with and where. Memory DCs have all of it; printer DCs use the clip only.
struct DcState {
  bool memory = false;
  std::shared_ptr<GdiObject> bitmap;
  std::shared_ptr<GdiObject> pen;
  std::shared_ptr<GdiObject> brush;
  std::optional<Region> clip;
  ULONG clip_uniq = 0;  // changes with every change of the clip
  POINT position{0, 0};
  int fill_mode = ALTERNATE;
  // Window DCs (window_dc.h) draw on their top-level window's surface: their own (0, 0) lies at
  // `origin` on it, and they reach only the dots of `visible`, given in their own coordinates.
  POINT origin{0, 0};
  std::optional<Region> visible;
};

// The state of a memory DC, or of a printer DC (made on first use); null (with
// ERROR_INVALID_HANDLE) for an unknown handle. A DC is used from one thread at a time.
std::shared_ptr<DcState> find_dc_state(HDC hdc);
// The area a DC draws into: its surface, cut by its clip.
std::optional<Region> effective_region(HDC hdc, ULONG* uniq);
// Called by DeleteDC: true when the handle was a memory DC (now deleted); forgets a printer DC's
// state otherwise.
bool delete_dc_state(HDC hdc);

}  // namespace winplat::gdi
