// GDI objects (regions, pens, brushes, bitmaps) and the drawing state of DCs: memory DCs with
// their surfaces, and the clip of any DC, printer DCs included.
#pragma once

#include "common/recycled.h"
#include "gdi/region.h"

#include <winplat/gdi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace winplat::gdi {

// A brush as the drawing sees it. Patterns are shared between copies (figures carry their brush).
struct Brush {
  int style = BS_SOLID;  // BS_SOLID, BS_NULL, BS_HATCHED or BS_PATTERN (DIB patterns included)
  COLORREF color = 0;
  int hatch = 0;
  LONG pattern_width = 0;
  LONG pattern_height = 0;
  // Dots 0x00RRGGBB, rows top-down; for a monochrome pattern 0 or 1 (text or background colour).
  std::shared_ptr<const std::vector<std::uint32_t>> pattern;
  bool monochrome = false;
};

struct Pen {
  int style = PS_SOLID;  // PS_SOLID .. PS_ALTERNATE
  bool geometric = false;
  int width = 1;  // logical units for geometric pens
  COLORREF color = 0;
  int end_cap = PS_ENDCAP_ROUND;
  int join = PS_JOIN_ROUND;
  bool extended = false;  // made by ExtCreatePen
  std::vector<DWORD> user_style;  // PS_USERSTYLE: dash, gap, dash ...
  Brush brush;  // what a geometric pen's outline is filled with
};

// A bitmap: each dot 0x00RRGGBB (blue first in memory); a monochrome one holds only black and white.
// A monochrome bitmap made from an application's bits keeps them packed, a bit a dot, until it is
// selected into a DC or made a brush (make_dots): a mask that only MaskBlt reads never needs the
// dots, 32 times its size.
struct Bitmap {
  LONG width = 0;
  LONG height = 0;
  bool bottom_up = false;
  bool monochrome = false;
  winplat::recycled::Block<std::uint32_t> bits;
  // Without bits: rows top-down of packed_stride() bytes, the first dot in the top bit, 1 white,
  // 0 past the last dot.
  winplat::recycled::Block<BYTE> packed;
  LONG packed_stride() const { return (width + 31) / 32 * 4; }
  // Only with bits.
  std::uint32_t* row(LONG y) { return bits.get() + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * width; }
  // Gives a packed bitmap its dots; false, nothing changed, when memory is short.
  bool make_dots();
};

enum class ObjectKind { Region, Pen, Brush, Bitmap, Font, Palette };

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
  LOGFONTW font{};  // as made; realised when a DC uses it (font.cpp)
  std::vector<PALETTEENTRY> palette;  // a logical palette's entries (palette.cpp)
};

// The object a handle names, when it is of that kind (else null, with ERROR_INVALID_HANDLE).
std::shared_ptr<GdiObject> find_object(HGDIOBJ handle, std::optional<ObjectKind> kind = std::nullopt);
HGDIOBJ insert_object(std::shared_ptr<GdiObject> object);
// Objects made and not yet deleted, stock objects aside (for tests that look for leaks).
std::size_t count_live_objects();

// The region a handle names (null when it names none).
inline std::shared_ptr<GdiObject> find_region(HRGN hrgn) {
  return find_object(reinterpret_cast<HGDIOBJ>(hrgn), ObjectKind::Region);
}

int complexity_of(const Region& region);

// The stock fonts (SYSTEM_FONT, DEFAULT_GUI_FONT); null for any other index.
HGDIOBJ stock_font(int index);

// COLORREF (0x00BBGGRR) to a surface dot (0x00RRGGBB) and back.
inline std::uint32_t dot_of(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF colorref_of(std::uint32_t dot) { return ((dot & 0xFF) << 16) | (dot & 0xFF00) | ((dot >> 16) & 0xFF); }

class OutputStage;

// The DC's coordinates: logical units through the world transform (identity in GM_COMPATIBLE),
// then MM_TEXT's page mapping (minus the window origin, plus the viewport origin) to device units.
struct Coordinates {
  int graphics_mode = GM_COMPATIBLE;
  XFORM world{1, 0, 0, 1, 0, 0};
  int map_mode = MM_TEXT;
  POINT viewport_org{0, 0};
  POINT window_org{0, 0};
};

// A path in device units, 28.4 fixed point: figures of lines and cubic Beziers.
struct Subpath {
  std::vector<POINTFIX> points;
  std::vector<bool> bezier;  // per point: reached by a Bezier (the first point never is)
  bool closed = false;
};
using DevicePath = std::vector<Subpath>;

enum class PathState { None, Open, Closed };

// What SaveDC keeps.
struct DcAttributes {
  std::shared_ptr<GdiObject> pen;
  std::shared_ptr<GdiObject> brush;
  std::shared_ptr<GdiObject> font;  // null: the system font
  UINT text_align = TA_LEFT | TA_TOP;
  std::optional<Region> clip;
  POINT position{0, 0};
  int fill_mode = ALTERNATE;
  int rop2 = R2_COPYPEN;
  int bk_mode = OPAQUE;
  COLORREF bk_color = 0xFFFFFF;
  COLORREF text_color = 0;
  POINT brush_org{0, 0};
  int arc_direction = AD_COUNTERCLOCKWISE;
  FLOAT miter_limit = 10.0f;
  Coordinates coords;
  PathState path_state = PathState::None;
  DevicePath path;
  bool path_new_figure = true;  // the next line starts a figure at the current position
  int stretch_mode = BLACKONWHITE;
  COLORADJUSTMENT color_adjustment{sizeof(COLORADJUSTMENT), 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0};
};

// What a DC draws with and where. Memory DCs draw through a raster stage on their bitmap; printer
// DCs keep the same state and draw through their driver's hooks.
struct DcState : DcAttributes {
  bool memory = false;
  std::shared_ptr<GdiObject> bitmap;
  ULONG clip_uniq = 0;  // changes with every change of the clip
  std::vector<DcAttributes> saved;
  std::shared_ptr<OutputStage> stage;  // made on first use: raster for memory DCs, the driver's for printer DCs
  HDC printer_dc = nullptr;            // the printer DC this state belongs to
  // Window DCs (window_dc.h) draw on their top-level window's surface: their own (0, 0) lies at
  // `origin` on it, and they reach only the dots of `visible`, given in their own coordinates.
  POINT origin{0, 0};
  std::optional<Region> visible;
  std::shared_ptr<GdiObject> palette;  // SelectPalette's; null: the default palette
};

// The state of a memory DC, or of a printer DC (made on first use); null (with
// ERROR_INVALID_HANDLE) for an unknown handle. A DC is used from one thread at a time.
std::shared_ptr<DcState> find_dc_state(HDC hdc);
// The area a DC draws into: its surface, cut by its clip.
std::optional<Region> effective_region(HDC hdc, ULONG* uniq);
// Called by DeleteDC: true when the handle was a memory DC (now deleted); forgets a printer DC's
// state otherwise.
bool delete_dc_state(HDC hdc);
// The logical-to-device transform of a DC's coordinates, its inverse (false when it has none), and
// a point through a transform.
XFORM device_transform(const Coordinates& coords);
bool invert(const XFORM& xf, XFORM& inverse);
void apply(const XFORM& xf, double x, double y, double& ox, double& oy);
// Regions made from figures and paths keep to rows -region_row_limit .. region_row_limit - 1:
// far beyond any surface, and it bounds the work a hostile figure can ask for.
constexpr LONG region_row_limit = 1 << 15;
// The device region of a logical rectangle (its four corners through the DC's transform).
Region logical_rect_region(const DcState& state, LONG left, LONG top, LONG right, LONG bottom);
// A new clip identity (for every change of a DC's clip).
ULONG next_clip_uniq();
// GetDeviceCaps for the screen, window and memory DCs (0 for any other handle).
int display_caps(HDC hdc, int index);
// The stock default palette; the 8-bit screen's snapping of a window DC's dots as it is released
// (palette.cpp).
HGDIOBJ default_palette();
void snap_released_window_dc(const DcState& state);
// The 8-bit screen's answers for window and screen DCs; false where the true-colour ones stand.
bool palette_device_caps(HDC hdc, int index, int& answer);
void reset_system_palette();
// Takes an object into a DC's slot (null: none), counting the selection.
void select_into(std::shared_ptr<GdiObject>& slot, std::shared_ptr<GdiObject> object);

}  // namespace winplat::gdi
