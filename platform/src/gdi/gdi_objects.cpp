// GDI objects and the region calls; the drawing state of DCs with the clip calls; memory DCs,
// their bitmaps and SelectObject.
#include "gdi/gdi_objects.h"

#include "gdi/call_journal.h"

#include "gdi/dib.h"
#include "gdi/figure.h"
#include "gdi/printer_dc.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace winplat::gdi {

namespace {

// Object handles live in a range of their own, apart from DCs, engine surfaces and kernel
// handles, and are never reused.
struct ObjectTable {
  // Guards both objects and next_handle; every function in this file that reads or changes the
  // object table takes this lock first.
  std::mutex mutex;
  // Keyed by handle value; because the map holds shared pointers, an object that find_object has
  // handed out stays alive after DeleteObject erases its entry, for as long as the caller keeps
  // the pointer.
  std::map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
  // Grows by 4 for each object and never moves back, so a deleted handle never names a later
  // object.
  std::uintptr_t next_handle = 0x9000000;
};

// A function-local static, so the table is built on first use whatever the order of static
// initialisation.
ObjectTable& object_table() {
  static ObjectTable table;
  return table;
}

// Drawing states keyed by DC handle: memory DCs are added under handles from next_memory_dc, and
// printer DCs under their own handle the first time find_dc_state meets them.
struct DcStateTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<DcState>> states;
  // CreateCompatibleDC takes memory DC handles from here, 4 apart.
  std::uintptr_t next_memory_dc = 0x7000000;
};

DcStateTable& dc_state_table() {
  static DcStateTable table;
  return table;
}

// Builds the stock brushes and pens once, each in the slot of its stock index, and gives null for
// any index outside the array so GetStockObject can go on to palettes and fonts.
HGDIOBJ stock_object(int index) {
  static std::once_flag once;
  static HGDIOBJ handles[NULL_PEN + 1];
  std::call_once(once, [] {
    // Stock brush colours in index order from WHITE_BRUSH, which is 0, so brushes[i] lines up with
    // the loop index: white, light grey, grey, dark grey, black.
    const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                                RGB(0, 0, 0)};
    for (int i = WHITE_BRUSH; i <= BLACK_BRUSH; ++i) {
      auto object = std::make_shared<GdiObject>(ObjectKind::Brush);
      // Marked stock so DeleteObject leaves the object in place and count_live_objects does not
      // count it.
      object->stock = true;
      object->brush.color = brushes[i];
      handles[i] = insert_object(object);
    }
    auto null_brush = std::make_shared<GdiObject>(ObjectKind::Brush);
    null_brush->stock = true;
    null_brush->brush.style = BS_NULL;
    handles[NULL_BRUSH] = insert_object(null_brush);
    // Styles and colours for WHITE_PEN, BLACK_PEN and NULL_PEN, indexed from WHITE_PEN rather than
    // from 0.
    const int styles[] = {PS_SOLID, PS_SOLID, PS_NULL};
    const COLORREF colours[] = {RGB(255, 255, 255), RGB(0, 0, 0), 0};
    for (int i = WHITE_PEN; i <= NULL_PEN; ++i) {
      auto object = std::make_shared<GdiObject>(ObjectKind::Pen);
      object->stock = true;
      object->pen.style = styles[i - WHITE_PEN];
      object->pen.color = colours[i - WHITE_PEN];
      // The pen's brush carries the same colour as the pen, as CreatePen sets it too.
      object->pen.brush.color = colours[i - WHITE_PEN];
      handles[i] = insert_object(object);
    }
  });
  return index >= 0 && index <= NULL_PEN ? handles[index] : nullptr;
}

// Wraps a region in a new object and registers it; the returned handle belongs to the caller, who
// must delete it.
HRGN new_region(Region region) {
  auto object = std::make_shared<GdiObject>(ObjectKind::Region);
  object->region = std::move(region);
  return reinterpret_cast<HRGN>(insert_object(std::move(object)));
}

// The size of what the DC draws into: for a memory DC its selected bitmap, for any other DC the
// device resolution from its pdev, and 0 by 0 when that DC or its device is unknown.
SIZEL surface_size(HDC hdc, const DcState& state) {
  if (state.memory) {
    // A memory DC with no bitmap counts as one dot, the same size as the stock bitmap.
    if (state.bitmap == nullptr) return {1, 1};
    return {state.bitmap->bitmap.width, state.bitmap->bitmap.height};
  }
  const auto dc = find_dc(hdc);
  if (dc == nullptr || dc->pdev == nullptr) return {0, 0};
  return {static_cast<LONG>(dc->pdev->gdi.ulHorzRes), static_cast<LONG>(dc->pdev->gdi.ulVertRes)};
}

// Every change of clip, including clearing it, takes a fresh identity, so anything built from the
// old clip can see that it no longer matches.
void set_clip(DcState& state, std::optional<Region> clip) {
  state.clip = std::move(clip);
  state.clip_uniq = next_clip_uniq();
}

// The complexity SelectClipRgn and its kin report: of the clip, or of the surface without one.
int clip_result(HDC hdc, const DcState& state) {
  if (state.clip) return complexity_of(*state.clip);
  const SIZEL size = surface_size(hdc, state);
  // With no clip the surface decides: for example a DC whose device is unknown measures 0 by 0 and
  // reports NULLREGION.
  return size.cx > 0 && size.cy > 0 ? SIMPLEREGION : NULLREGION;
}

// The area the DC may draw on before its clip: a window DC's visible region when it has one,
// otherwise the whole surface from (0,0).
Region surface_region(HDC hdc, const DcState& state) {
  if (state.visible) return *state.visible;
  const SIZEL size = surface_size(hdc, state);
  return Region::from_rect(0, 0, size.cx, size.cy);
}

}  // namespace

// Clip identities are unique across DCs, so a clip object's iUniq never repeats another DC's.
ULONG next_clip_uniq() {
  static std::mutex mutex;
  static ULONG next = 1;
  // One lock for every DC, so two threads never get the same identity.
  const std::lock_guard lock(mutex);
  const ULONG value = next++;
  // Skips 0 when the counter wraps, so an identity is never 0: after the largest ULONG is handed
  // out, the next one is 1.
  if (next == 0) next = 1;
  return value;
}

// Moves a DC slot to another object while keeping each object's selections count, which
// DeleteObject checks: the old object loses one and the new one gains one. Reselecting the object
// already in the slot leaves its count unchanged, since the decrement and the increment cancel.
void select_into(std::shared_ptr<GdiObject>& slot, std::shared_ptr<GdiObject> object) {
  if (slot != nullptr) --slot->selections;
  slot = std::move(object);
  if (slot != nullptr) ++slot->selections;
}

// A handle that is not in the table, or whose object is not of the required kind, sets
// ERROR_INVALID_HANDLE and gives null; with no kind given, any kind matches.
std::shared_ptr<GdiObject> find_object(HGDIOBJ handle, std::optional<ObjectKind> kind) {
  ObjectTable& table = object_table();
  const std::lock_guard lock(table.mutex);
  const auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == table.objects.end() || (kind && found->second->kind != *kind)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second;
}

std::size_t count_live_objects() {
  ObjectTable& table = object_table();
  const std::lock_guard lock(table.mutex);
  std::size_t count = 0;
  // Stock objects are skipped, so the count is only of objects the exports created and
  // DeleteObject has not yet removed.
  for (const auto& [handle, object] : table.objects) count += object->stock ? 0 : 1;
  return count;
}

HGDIOBJ insert_object(std::shared_ptr<GdiObject> object) {
  ObjectTable& table = object_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = table.next_handle;
  table.next_handle += 4;
  // The object records its own handle so that handle_of can give it back from a DC slot.
  object->handle = reinterpret_cast<HGDIOBJ>(handle);
  table.objects.emplace(handle, std::move(object));
  return reinterpret_cast<HGDIOBJ>(handle);
}

// An empty region is NULLREGION, a region of one rectangle SIMPLEREGION, and anything else
// COMPLEXREGION.
int complexity_of(const Region& region) {
  if (region.empty()) return NULLREGION;
  return region.is_rectangle() ? SIMPLEREGION : COMPLEXREGION;
}

std::shared_ptr<DcState> find_dc_state(HDC hdc) {
  DcStateTable& table = dc_state_table();
  {
    // The lock is released before find_dc is called, so it is not held across that call.
    const std::lock_guard lock(table.mutex);
    const auto found = table.states.find(reinterpret_cast<std::uintptr_t>(hdc));
    if (found != table.states.end()) return found->second;
  }
  // A printer DC gets its drawing state on first use.
  if (find_dc(hdc) == nullptr) return nullptr;
  // Relocked after the printer DC check; another thread may have added the state in between, so
  // operator[] plus the null test make sure only one state is created for the DC.
  const std::lock_guard lock(table.mutex);
  auto& state = table.states[reinterpret_cast<std::uintptr_t>(hdc)];
  if (state == nullptr) {
    // A new printer DC state starts like a memory DC, with the black pen and the white brush
    // selected and a fresh clip identity.
    state = std::make_shared<DcState>();
    state->clip_uniq = next_clip_uniq();
    state->printer_dc = hdc;
    select_into(state->pen, find_object(GetStockObject(BLACK_PEN)));
    select_into(state->brush, find_object(GetStockObject(WHITE_BRUSH)));
  }
  return state;
}

// Where the DC may draw: its surface region ANDed with its clip when it has one, in device units;
// the clip identity is written through uniq when asked for, and an unknown DC gives no region.
std::optional<Region> effective_region(HDC hdc, ULONG* uniq) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return std::nullopt;
  if (uniq != nullptr) *uniq = state->clip_uniq;
  Region area = surface_region(hdc, *state);
  if (state->clip) area = Region::combine(area, *state->clip, RegionOp::And);
  return area;
}

bool delete_dc_state(HDC hdc) {
  std::shared_ptr<DcState> state;
  {
    DcStateTable& table = dc_state_table();
    const std::lock_guard lock(table.mutex);
    const auto found = table.states.find(reinterpret_cast<std::uintptr_t>(hdc));
    // False both for an unknown DC and, below, for a DC that is not a memory DC; only a removed
    // memory DC gives true.
    if (found == table.states.end()) return false;
    // The state is taken out under the lock, and everything after this block runs without it.
    state = std::move(found->second);
    table.states.erase(found);
  }
  // A DC with a visible region is a window DC and is passed to snap_released_window_dc before its
  // selections are released.
  if (state->visible) snap_released_window_dc(*state);
  // Releases the DC's hold on each selected object so DeleteObject can remove them later; the
  // slots themselves are left alone, since the state is no longer in the table.
  for (const auto& held : {state->bitmap, state->pen, state->brush, state->font, state->palette}) {
    if (held != nullptr) --held->selections;
  }
  const bool memory = state->memory;
  state->stage.reset();  // the stage may refer back to the state
  return memory;
}

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

using namespace winplat::gdi;

namespace {

// Maps the combining RGN_ modes to region operations; RGN_COPY and unknown modes give no
// operation, and callers deal with RGN_COPY before asking.
std::optional<RegionOp> op_of(int mode) {
  switch (mode) {
    case RGN_AND:
      return RegionOp::And;
    case RGN_OR:
      return RegionOp::Or;
    case RGN_XOR:
      return RegionOp::Xor;
    case RGN_DIFF:
      return RegionOp::Diff;
    default:
      return std::nullopt;
  }
}

std::optional<FillRule> rule_of(int mode) {
  if (mode == ALTERNATE) return FillRule::Alternate;
  if (mode == WINDING) return FillRule::Winding;
  return std::nullopt;
}

// Builds one region from polygons whose points lie back to back in points, counts[p] points for
// polygon p. Null arrays, no polygons, an unknown fill mode or any polygon with fewer than 2
// points fail with ERROR_INVALID_PARAMETER, and then no region is created.
HRGN polygon_region(const POINT* points, const INT* counts, int polygons, int mode) {
  const auto rule = rule_of(mode);
  if (points == nullptr || counts == nullptr || polygons <= 0 || !rule) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<POINTFIX> fixed;
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (int p = 0; p < polygons; ++p) {
    if (counts[p] < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    for (int k = 0; k < counts[p]; ++k) {
      // total counts the points of the earlier polygons, so it is the index of polygon p's first
      // point.
      const POINT& pt = points[total + static_cast<std::size_t>(k)];
      // Coordinates beyond 27 bits do not fit 28.4; the engine keeps to that range.
      const LONG limit = 1 << 27;
      // Clamped, then scaled by 16 into 28.4 fixed point: x = 3 becomes 48, and x = 200000000
      // clamps to 134217727, which scales to 2147483632 and still fits a LONG.
      fixed.push_back({std::clamp(pt.x, -limit, limit - 1) * 16, std::clamp(pt.y, -limit, limit - 1) * 16});
    }
    total += static_cast<std::size_t>(counts[p]);
    // sizes runs parallel to the polygons, giving from_polygons the length of each one within
    // fixed.
    sizes.push_back(static_cast<std::size_t>(counts[p]));
  }
  return new_region(Region::from_polygons(fixed, sizes, *rule));
}

}  // namespace

extern "C" WINPLAT_EXPORT HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  return new_region(Region::from_rect(x1, y1, x2, y2));
}

extern "C" WINPLAT_EXPORT HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect) {
  if (lprect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

extern "C" WINPLAT_EXPORT HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode) {
  // A single polygon: the address of cPoint serves as a counts array of one element.
  return polygon_region(pptl, &cPoint, 1, iMode);
}

extern "C" WINPLAT_EXPORT HRGN WINAPI CreatePolyPolygonRgn(const POINT* pptl, const INT* pc, int cPoly, int iMode) {
  return polygon_region(pptl, pc, cPoly, iMode);
}

extern "C" WINPLAT_EXPORT HRGN WINAPI CreateEllipticRgn(int x1, int y1, int x2, int y2) {
  return new_region(Region::from_ellipse(x1, y1, x2, y2));
}

extern "C" WINPLAT_EXPORT HRGN WINAPI CreateEllipticRgnIndirect(const RECT* lprect) {
  if (lprect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEllipticRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

extern "C" WINPLAT_EXPORT HRGN WINAPI ExtCreateRegion(const void* lpx, DWORD nCount, const RGNDATA* lpData) {
  // Accepts only plain rectangle data with no transform: the header must fit in nCount, dwSize
  // must lie within nCount, and the rectangles must fit in the bytes after the header. Dividing
  // instead of multiplying avoids overflow; for example nCount 64 with dwSize 32 allows at most
  // (64 - 32) / 16 = 2 rectangles.
  if (lpx != nullptr || lpData == nullptr || nCount < sizeof(RGNDATAHEADER) ||
      lpData->rdh.dwSize < sizeof(RGNDATAHEADER) || lpData->rdh.dwSize > nCount || lpData->rdh.iType != RDH_RECTANGLES ||
      lpData->rdh.nCount > (nCount - lpData->rdh.dwSize) / sizeof(RECT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<RECTL> rects(lpData->rdh.nCount);
  if (!rects.empty()) {
    // The rectangles start at dwSize bytes, not at sizeof(RGNDATAHEADER), so a longer header is
    // skipped over; RECT and RECTL are both four LONGs, so they copy byte for byte.
    std::memcpy(rects.data(), reinterpret_cast<const BYTE*>(lpData) + lpData->rdh.dwSize, rects.size() * sizeof(RECT));
  }
  return new_region(Region::from_rects(rects));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  const auto object = find_region(hrgn);
  if (object == nullptr) return FALSE;
  // The region's content is replaced in place; the handle and any holder of the object keep the
  // same object.
  object->region = Region::from_rect(left, top, right, bottom);
  return TRUE;
}

// The destination may also be a source, because the result is computed in full before it is
// assigned. With RGN_COPY the second source is never looked up, so it may be null.
extern "C" WINPLAT_EXPORT int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  const auto dst = find_region(hrgnDst);
  const auto src1 = find_region(hrgnSrc1);
  if (dst == nullptr || src1 == nullptr) return ERROR;
  if (iMode == RGN_COPY) {
    dst->region = src1->region;
    return complexity_of(dst->region);
  }
  const auto op = op_of(iMode);
  const auto src2 = find_region(hrgnSrc2);
  if (!op || src2 == nullptr) {
    // Only an unknown mode sets ERROR_INVALID_PARAMETER here; a bad second handle is left to what
    // find_region reports.
    if (!op) SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  dst->region = Region::combine(src1->region, src2->region, *op);
  return complexity_of(dst->region);
}

extern "C" WINPLAT_EXPORT int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  const auto object = find_region(hrgn);
  if (object == nullptr) return ERROR;
  if (!object->region.offset(x, y)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  return complexity_of(object->region);
}

extern "C" WINPLAT_EXPORT int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  const auto object = find_region(hrgn);
  if (object == nullptr || lprc == nullptr) return ERROR;
  // The box is the region's bounds, copied edge for edge from RECTL into the caller's RECT.
  const RECTL& b = object->region.bounds();
  *lprc = {b.left, b.top, b.right, b.bottom};
  return complexity_of(object->region);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  const auto object = find_region(hrgn);
  // An unknown handle counts as a point outside the region.
  return object != nullptr && object->region.contains(x, y) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect) {
  const auto object = find_region(hrgn);
  if (object == nullptr || lprect == nullptr) return FALSE;
  // Puts the corners in order, so {10, 10, 0, 0} tests the same area as {0, 0, 10, 10}.
  RECTL r{std::min(lprect->left, lprect->right), std::min(lprect->top, lprect->bottom),
          std::max(lprect->left, lprect->right), std::max(lprect->top, lprect->bottom)};
  return object->region.meets(r) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  const auto a = find_region(hrgn1);
  const auto b = find_region(hrgn2);
  // Either handle unknown gives ERROR rather than a comparison.
  if (a == nullptr || b == nullptr) return ERROR;
  return a->region == b->region ? TRUE : FALSE;
}

// Follows the two-call pattern: a null buffer asks for the size, and a buffer smaller than that
// fails. For example 3 rectangles need 32 + 3 * 16 = 80 bytes.
extern "C" WINPLAT_EXPORT DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, LPRGNDATA lpRgnData) {
  const auto object = find_region(hrgn);
  if (object == nullptr) return 0;
  const auto& rects = object->region.rects();
  const DWORD needed = static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  if (lpRgnData == nullptr) return needed;
  if (nCount < needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const RECTL& b = object->region.bounds();
  // The header gives the rectangle count, the byte size of the rectangle data and the region's
  // bounding box; the rectangles follow straight after it in Buffer.
  lpRgnData->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
                    static_cast<DWORD>(rects.size() * sizeof(RECT)), {b.left, b.top, b.right, b.bottom}};
  if (!rects.empty()) std::memcpy(lpRgnData->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return needed;
}

namespace {

HPEN new_pen(Pen pen) {
  auto object = std::make_shared<GdiObject>(ObjectKind::Pen);
  object->pen = std::move(pen);
  return reinterpret_cast<HPEN>(insert_object(std::move(object)));
}

HBRUSH new_brush(Brush brush) {
  auto object = std::make_shared<GdiObject>(ObjectKind::Brush);
  object->brush = std::move(brush);
  return reinterpret_cast<HBRUSH>(insert_object(std::move(object)));
}

// Turns a LOGBRUSH into a Brush. An unknown style, a hatch above HS_DIAGCROSS, or a DIB pattern
// that does not use DIB_RGB_COLORS or fails to decode sets ERROR_INVALID_PARAMETER; a BS_PATTERN
// with a bad bitmap returns without setting it here.
std::optional<Brush> brush_of(const LOGBRUSH& lb) {
  Brush brush;
  switch (lb.lbStyle) {
    case BS_SOLID:
      // Keeps only the low 24 bits of the COLORREF, so a top byte is dropped.
      brush.color = lb.lbColor & 0xFFFFFF;
      return brush;
    case BS_NULL:
      brush.style = BS_NULL;
      return brush;
    case BS_HATCHED:
      // lbHatch is unsigned, so a negative index from CreateHatchBrush arrives as a large value
      // and is rejected here too.
      if (lb.lbHatch > HS_DIAGCROSS) break;
      brush.style = BS_HATCHED;
      brush.color = lb.lbColor & 0xFFFFFF;
      brush.hatch = static_cast<int>(lb.lbHatch);
      return brush;
    case BS_PATTERN: {
      // For BS_PATTERN, lbHatch carries the bitmap handle.
      const auto bitmap = find_object(reinterpret_cast<HGDIOBJ>(lb.lbHatch), ObjectKind::Bitmap);
      if (bitmap == nullptr) return std::nullopt;
      Bitmap& source = bitmap->bitmap;
      // A bitmap still kept packed is expanded into dots first; this can only fail for lack of
      // memory.
      if (!source.make_dots()) return std::nullopt;
      // The brush takes its own copy of the dots, so later drawing into the bitmap does not change
      // the brush.
      auto dots = std::make_shared<std::vector<std::uint32_t>>();
      dots->reserve(static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height));
      for (LONG y = 0; y < source.height; ++y) {
        for (LONG x = 0; x < source.width; ++x) {
          const std::uint32_t dot = source.row(y)[x];
          // Monochrome dots are stored as 1 for white and 0 for black, since the expanded form is
          // 0xFFFFFF or 0; colour dots are kept as they are.
          dots->push_back(source.monochrome ? (dot != 0 ? 1u : 0u) : dot);
        }
      }
      brush.style = BS_PATTERN;
      brush.monochrome = source.monochrome;
      brush.pattern_width = source.width;
      brush.pattern_height = source.height;
      // Held through a shared pointer, so copies of the brush, such as the one a geometric pen
      // keeps, share one pattern.
      brush.pattern = std::move(dots);
      return brush;
    }
    case BS_DIBPATTERNPT: {
      // For BS_DIBPATTERNPT, lbColor carries the usage, and only RGB colour tables are taken.
      if (lb.lbColor != DIB_RGB_COLORS) break;
      auto dib = decode_packed_dib(reinterpret_cast<const void*>(lb.lbHatch));
      if (!dib) break;
      brush.style = BS_PATTERN;
      brush.pattern_width = dib->width;
      brush.pattern_height = dib->height;
      brush.pattern = std::make_shared<const std::vector<std::uint32_t>>(std::move(dib->dots));
      return brush;
    }
    default:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return std::nullopt;
}

}  // namespace

extern "C" WINPLAT_EXPORT HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color) {
  // Accepts PS_SOLID through PS_INSIDEFRAME; anything else creates nothing.
  if (iStyle < PS_SOLID || iStyle > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Pen pen;
  pen.style = iStyle;
  // A width of 0 or below becomes 1, so the pen is thin.
  pen.width = std::max(cWidth, 1);
  pen.color = color & 0xFFFFFF;
  pen.brush.color = pen.color;
  if (pen.width > 1) {
    // Wide pens are geometric with round ends and joins; they draw their dash styles solid.
    pen.geometric = true;
    if (pen.style != PS_NULL && pen.style != PS_INSIDEFRAME) pen.style = PS_SOLID;
  } else if (pen.style == PS_INSIDEFRAME) {
    pen.style = PS_SOLID;
  }
  return new_pen(std::move(pen));
}

extern "C" WINPLAT_EXPORT HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen) {
  if (plpen == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only lopnWidth.x is used as the width; its y is ignored.
  return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

extern "C" WINPLAT_EXPORT HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                                                   const DWORD* pstyle) {
  const DWORD style = iPenStyle & PS_STYLE_MASK;
  const DWORD cap = iPenStyle & PS_ENDCAP_MASK;
  const DWORD join = iPenStyle & PS_JOIN_MASK;
  const DWORD type = iPenStyle & PS_TYPE_MASK;
  // Known means no bits outside the style, end cap, join and type fields, and each field one of
  // its defined values.
  const bool known = (iPenStyle & ~(PS_STYLE_MASK | PS_ENDCAP_MASK | PS_JOIN_MASK | PS_TYPE_MASK)) == 0 &&
                     style <= PS_ALTERNATE && cap <= PS_ENDCAP_FLAT && join <= PS_JOIN_MITER &&
                     (type == PS_COSMETIC || type == PS_GEOMETRIC);
  const auto fail = [] {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<HPEN>(nullptr);
  };
  if (!known || plbrush == nullptr) return fail();
  // A user style needs 1 to 16 entries, each at most 0xFFFF and not all zero; 16 entries of 0xFFFF
  // add up to well within a DWORD, so total cannot overflow.
  if (style == PS_USERSTYLE) {
    if (cStyle == 0 || cStyle > 16 || pstyle == nullptr) return fail();
    DWORD total = 0;
    for (DWORD k = 0; k < cStyle; ++k) {
      if (pstyle[k] > 0xFFFF) return fail();
      total += pstyle[k];
    }
    if (total == 0) return fail();
  } else if (cStyle != 0 || pstyle != nullptr) {
    return fail();
  }
  Pen pen;
  pen.style = static_cast<int>(style);
  pen.extended = true;
  pen.end_cap = static_cast<int>(cap);
  pen.join = static_cast<int>(join);
  if (style == PS_USERSTYLE) pen.user_style.assign(pstyle, pstyle + cStyle);
  if (type == PS_COSMETIC) {
    // A cosmetic pen must be one unit wide, drawn with a solid brush, and not inside-frame; it
    // keeps only the brush's colour.
    if (cWidth != 1 || plbrush->lbStyle != BS_SOLID || style == PS_INSIDEFRAME) return fail();
    pen.color = plbrush->lbColor & 0xFFFFFF;
    pen.brush.color = pen.color;
    return new_pen(std::move(pen));
  }
  // Geometric pens may not alternate, and widths above 0x7FFFFFF are refused.
  if (style == PS_ALTERNATE || cWidth > 0x7FFFFFF) return fail();
  const auto brush = brush_of(*plbrush);
  // brush_of, or the lookup it made, has already set the error.
  if (!brush) return nullptr;
  pen.geometric = true;
  pen.width = static_cast<int>(std::max<DWORD>(cWidth, 1));
  pen.color = brush->color;
  pen.brush = *brush;
  // A pen made with a null brush draws nothing, so its style becomes PS_NULL.
  if (pen.brush.style == BS_NULL) pen.style = PS_NULL;
  return new_pen(std::move(pen));
}

extern "C" WINPLAT_EXPORT HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  Brush brush;
  brush.color = color & 0xFFFFFF;
  return new_brush(std::move(brush));
}

extern "C" WINPLAT_EXPORT HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color) {
  // The hatch index goes into lbHatch through unsigned, so negative values fail brush_of's range
  // test.
  const LOGBRUSH lb{BS_HATCHED, color, static_cast<ULONG_PTR>(static_cast<unsigned>(iHatch))};
  return CreateBrushIndirect(&lb);
}

extern "C" WINPLAT_EXPORT HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm) {
  const LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(hbm)};
  return CreateBrushIndirect(&lb);
}

extern "C" WINPLAT_EXPORT HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage) {
  const LOGBRUSH lb{BS_DIBPATTERNPT, iUsage, reinterpret_cast<ULONG_PTR>(lpPackedDIB)};
  return CreateBrushIndirect(&lb);
}

extern "C" WINPLAT_EXPORT HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush) {
  if (plbrush == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto brush = brush_of(*plbrush);
  return brush ? new_brush(std::move(*brush)) : nullptr;
}

extern "C" WINPLAT_EXPORT HGDIOBJ WINAPI GetStockObject(int i) {
  // Called before the palette test so the stock brushes and pens exist by the first call of any
  // kind.
  const HGDIOBJ object = stock_object(i);
  if (i == DEFAULT_PALETTE) return default_palette();
  // Indices that are not brushes, pens or the palette fall through to the stock fonts.
  return object != nullptr ? object : stock_font(i);
}

// Under the table lock: an unknown handle fails with ERROR_INVALID_HANDLE, a stock object reports
// success and stays, and an object still selected into some DC fails. Otherwise the entry is
// erased, and holders of the shared pointer keep the object until they drop it.
extern "C" WINPLAT_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  ObjectTable& table = object_table();
  const std::lock_guard lock(table.mutex);
  const auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(ho));
  if (found == table.objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (found->second->stock) return TRUE;  // deleting a stock object is harmless and does nothing
  if (found->second->selections > 0) return FALSE;
  table.objects.erase(found);
  return TRUE;
}

// ---- Memory DCs ----------------------------------------------------------------------------

namespace {

// A bitmap of width x height dots, each `fill`, or as they come when the caller writes every dot.
std::shared_ptr<GdiObject> new_bitmap(LONG width, LONG height, bool bottom_up, std::optional<std::uint32_t> fill) {
  // Rejects empty sizes and anything over 2^28 dots, which is 1 GiB of 32-bit dots; the product is
  // taken in 64 bits so large widths times heights cannot overflow.
  if (width <= 0 || height <= 0 || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > (1u << 28)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<GdiObject>(ObjectKind::Bitmap);
  const std::size_t dots = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  object->bitmap.bits = winplat::recycled::make<std::uint32_t>(dots, false);
  if (object->bitmap.bits == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // With no fill, the dots are left as allocated, for the caller to write every one.
  if (fill.has_value()) std::fill_n(object->bitmap.bits.get(), dots, *fill);
  object->bitmap.width = width;
  object->bitmap.height = height;
  object->bitmap.bottom_up = bottom_up;
  return object;
}

// One row of one-bit dots (the first in the top bit, 1 white) as dots.
void expand_monochrome(const BYTE* row, LONG width, std::uint32_t* out) {
  // Whole bytes are taken eight dots at a time, then the trailing bits: for width 10, dots 0 to 7
  // come from row[0] and dots 8 and 9 from the top two bits of row[1].
  LONG x = 0;
  for (; x + 8 <= width; x += 8) {
    const unsigned byte = row[x / 8];
    for (int bit = 0; bit < 8; ++bit) out[x + bit] = (byte >> (7 - bit)) & 1 ? 0xFFFFFFu : 0u;
  }
  for (; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFu : 0u;
}

HGDIOBJ handle_of(const std::shared_ptr<GdiObject>& object) {
  // A surface a DC made for itself has no handle to give back.
  return object == nullptr || object->handle == nullptr ? nullptr : object->handle;
}

// What a memory DC holds before the application selects a bitmap, and what selecting that handle
// back gives the application's bitmap up to: one white monochrome dot, shared by every DC and
// never deleted.
std::shared_ptr<GdiObject> stock_bitmap() {
  static std::once_flag once;
  static std::shared_ptr<GdiObject> bitmap;
  std::call_once(once, [] {
    auto object = new_bitmap(1, 1, false, 0xFFFFFF);
    if (object == nullptr) return;
    object->bitmap.monochrome = true;
    object->stock = true;
    // Registered so it has a handle to give back from SelectObject, and stock so DeleteObject
    // leaves it.
    insert_object(object);
    bitmap = std::move(object);
  });
  if (bitmap == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return bitmap;
}

}  // namespace

// Turns packed monochrome rows into dots the first time they are needed. There is nothing to do
// when dots already exist or nothing is packed; if allocation fails the packed rows are kept and
// false is returned.
bool Bitmap::make_dots() {
  if (bits != nullptr || packed == nullptr) return true;
  auto dots = winplat::recycled::make<std::uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
  if (dots == nullptr) return false;
  bits = std::move(dots);
  for (LONG y = 0; y < height; ++y) {
    expand_monochrome(packed.get() + static_cast<std::size_t>(packed_stride()) * static_cast<std::size_t>(y), width, row(y));
  }
  // Once expanded, the packed rows are dropped, so the dots are the only copy from here on.
  packed.reset();
  return true;
}

// The given DC is not used. The new memory DC starts with the stock bitmap, the black pen, the
// white brush and no font, which SelectObject reports as the system font.
extern "C" WINPLAT_EXPORT HDC WINAPI CreateCompatibleDC(HDC) {
  auto first = stock_bitmap();
  if (first == nullptr) return nullptr;
  auto state = std::make_shared<DcState>();
  state->memory = true;
  state->clip_uniq = next_clip_uniq();
  select_into(state->bitmap, std::move(first));
  select_into(state->pen, find_object(GetStockObject(BLACK_PEN)));
  select_into(state->brush, find_object(GetStockObject(WHITE_BRUSH)));
  DcStateTable& table = dc_state_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = table.next_memory_dc;
  table.next_memory_dc += 4;
  table.states.emplace(handle, std::move(state));
  return reinterpret_cast<HDC>(handle);
}

extern "C" WINPLAT_EXPORT HBITMAP WINAPI CreateCompatibleBitmap(HDC, int cx, int cy) {
  // The DC argument is ignored: the bitmap is always 32-bit, top-down and filled white.
  auto object = new_bitmap(cx, cy, false, 0xFFFFFF);
  return object == nullptr ? nullptr : reinterpret_cast<HBITMAP>(insert_object(std::move(object)));
}

extern "C" WINPLAT_EXPORT HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                                      const void* lpBits) {
  // Only one plane, at 1 or 32 bits per dot.
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (nBitCount == 1 && lpBits != nullptr) {
    // Kept as given, rows of 16-bit words, until the dots are needed (Bitmap::make_dots).
    if (nWidth <= 0 || nHeight <= 0 || static_cast<std::uint64_t>(nWidth) * static_cast<std::uint64_t>(nHeight) > (1u << 28)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto object = std::make_shared<GdiObject>(ObjectKind::Bitmap);
    Bitmap& bitmap = object->bitmap;
    bitmap.width = nWidth;
    bitmap.height = nHeight;
    bitmap.monochrome = true;
    const auto stride = static_cast<std::size_t>(bitmap.packed_stride());
    bitmap.packed = winplat::recycled::make<BYTE>(stride * static_cast<std::size_t>(nHeight), false);
    if (bitmap.packed == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Input rows are padded to 16-bit words: for width 10, given is (10 + 15) / 16 * 2 = 2 bytes,
    // whole is 1 and rest is 2.
    const std::size_t given = (static_cast<std::size_t>(nWidth) + 15) / 16 * 2;
    const std::size_t whole = static_cast<std::size_t>(nWidth) / 8;
    const unsigned rest = static_cast<unsigned>(nWidth) % 8;
    for (LONG y = 0; y < nHeight; ++y) {
      const BYTE* in = static_cast<const BYTE*>(lpBits) + given * static_cast<std::size_t>(y);
      BYTE* out = bitmap.packed.get() + stride * static_cast<std::size_t>(y);
      std::memcpy(out, in, whole);
      std::size_t n = whole;
      // Keeps the top rest bits of the last partial byte: with rest 2, 0xFF00 >> 2 is 0x3FC0,
      // whose low byte 0xC0 keeps the top two bits.
      if (rest != 0) out[n++] = static_cast<BYTE>(in[whole] & (0xFF00u >> rest));
      // Zeroes the row up to the packed stride, so bits past the width are always clear.
      std::memset(out + n, 0, stride - n);
    }
    return reinterpret_cast<HBITMAP>(insert_object(std::move(object)));
  }
  // For 32-bit dots, and for 1-bit without data: the dots are left unfilled when every dot will be
  // copied in, and zero-filled (black) otherwise.
  auto object = new_bitmap(nWidth, nHeight, false, lpBits != nullptr ? std::nullopt : std::optional<std::uint32_t>(0));
  if (object == nullptr) return nullptr;
  Bitmap& bitmap = object->bitmap;
  bitmap.monochrome = nBitCount == 1;
  if (lpBits != nullptr) {
    const auto* bytes = static_cast<const BYTE*>(lpBits);
    // Input rows are 4 bytes per dot with no padding, in blue, green, red order, and the fourth
    // byte is dropped: bytes 0x10, 0x20, 0x30, 0xFF become 0x302010.
    const std::size_t stride = static_cast<std::size_t>(nWidth) * 4;
    for (LONG y = 0; y < nHeight; ++y) {
      const BYTE* row = bytes + stride * static_cast<std::size_t>(y);
      std::uint32_t* out = bitmap.row(y);
      for (LONG x = 0; x < nWidth; ++x) {
        out[x] = row[4 * x] | (row[4 * x + 1] << 8) | (static_cast<std::uint32_t>(row[4 * x + 2]) << 16);
      }
    }
  }
  return reinterpret_cast<HBITMAP>(insert_object(std::move(object)));
}

extern "C" WINPLAT_EXPORT HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                                          HANDLE hSection, DWORD) {
  // Only 32-bit BI_RGB with RGB colours and no section handle; the smallest LONG height is refused
  // because it cannot be negated.
  if (pbmi == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr || pbmi->bmiHeader.biBitCount != 32 ||
      pbmi->bmiHeader.biCompression != BI_RGB || pbmi->bmiHeader.biHeight == std::numeric_limits<LONG>::min()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const LONG height = pbmi->bmiHeader.biHeight;
  // A positive height gives a bottom-up bitmap and a negative one a top-down bitmap with that many
  // rows; the dots start zeroed.
  auto object = new_bitmap(pbmi->bmiHeader.biWidth, height < 0 ? -height : height, height > 0, 0);
  if (object == nullptr) return nullptr;
  // The caller writes straight into the bitmap's own dots through this pointer.
  if (ppvBits != nullptr) *ppvBits = object->bitmap.bits.get();
  return reinterpret_cast<HBITMAP>(insert_object(std::move(object)));
}

extern "C" WINPLAT_EXPORT HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  // Journalled before any checks, so calls that fail are recorded too.
  journal_select(hdc, h);
  const auto state = find_dc_state(hdc);
  const auto object = find_object(h);
  if (state == nullptr || object == nullptr) return nullptr;
  if (object->kind == ObjectKind::Region) {
    // A region is not held in a slot: it becomes the clip, and the complexity comes back in place
    // of a handle.
    return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(SelectClipRgn(hdc, reinterpret_cast<HRGN>(h))));
  }
  if (!state->memory && object->kind == ObjectKind::Bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Picks the DC slot for the object's kind; every kind other than pen, brush and font goes to the
  // bitmap slot.
  std::shared_ptr<GdiObject>* slot = object->kind == ObjectKind::Pen     ? &state->pen
                                     : object->kind == ObjectKind::Brush ? &state->brush
                                     : object->kind == ObjectKind::Font  ? &state->font
                                                                         : &state->bitmap;
  // A bitmap is in one DC at a time; the stock one is in every DC that has no other.
  if (object->kind == ObjectKind::Bitmap && object->selections > 0 && *slot != object && !object->stock) return nullptr;
  // Bitmap selection into a DC with a visible region gives null without setting an error.
  if (object->kind == ObjectKind::Bitmap && state->visible) return nullptr;  // a window DC keeps its window's surface
  // A packed bitmap is expanded before it is selected, so drawing into it always finds dots.
  if (object->kind == ObjectKind::Bitmap && !object->bitmap.make_dots()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A DC that never had a font selected holds the system font.
  const HGDIOBJ previous =
      object->kind == ObjectKind::Font && *slot == nullptr ? stock_font(SYSTEM_FONT) : handle_of(*slot);
  select_into(*slot, object);
  // A new surface changes what the DC draws into, so clip objects made before no longer match.
  if (object->kind == ObjectKind::Bitmap) state->clip_uniq = next_clip_uniq();
  return previous;
}

// ---- Clipping ------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) {
  // Journals the call, then replaces the clip as RGN_COPY does.
  journal_clip(hdc, hrgn);
  return ExtSelectClipRgn(hdc, hrgn, RGN_COPY);
}

// A null region with RGN_COPY clears the clip, and a null region with any other mode fails.
// RGN_COPY takes a copy of the region, so later changes to hrgn do not reach the clip; the other
// modes combine the region with the current clip.
extern "C" WINPLAT_EXPORT int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return ERROR;
  if (hrgn == nullptr) {
    if (mode != RGN_COPY) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
    }
    set_clip(*state, std::nullopt);
    return clip_result(hdc, *state);
  }
  const auto object = find_region(hrgn);
  if (object == nullptr) return ERROR;
  if (mode == RGN_COPY) {
    set_clip(*state, object->region);
    return clip_result(hdc, *state);
  }
  const auto op = op_of(mode);
  if (!op) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  // Without a clip the DC draws on its whole surface, which is what the mode combines with.
  const Region current = state->clip ? *state->clip : surface_region(hdc, *state);
  // For example RGN_DIFF on a 100 by 100 memory DC with no clip, taking away (0,0)-(50,100),
  // leaves the clip (50,0)-(100,100).
  set_clip(*state, Region::combine(current, object->region, *op));
  return clip_result(hdc, *state);
}

namespace {

// A logical rectangle as a region object in device units (null for an unknown DC).
HRGN device_rect_region(HDC hdc, int left, int top, int right, int bottom) {
  // An unknown DC gives null before any region object is created.
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return nullptr;
  return new_region(logical_rect_region(*state, left, top, right, bottom));
}

}  // namespace

// The rectangle goes through a temporary region object that is deleted once combined; the clip
// keeps its own copy.
extern "C" WINPLAT_EXPORT int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  const HRGN rect = device_rect_region(hdc, left, top, right, bottom);
  if (rect == nullptr) return ERROR;
  const int result = ExtSelectClipRgn(hdc, rect, RGN_AND);
  DeleteObject(reinterpret_cast<HGDIOBJ>(rect));
  return result;
}

// Works like IntersectClipRect, but takes the rectangle away from the clip instead of keeping only
// it.
extern "C" WINPLAT_EXPORT int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  const HRGN rect = device_rect_region(hdc, left, top, right, bottom);
  if (rect == nullptr) return ERROR;
  const int result = ExtSelectClipRgn(hdc, rect, RGN_DIFF);
  DeleteObject(reinterpret_cast<HGDIOBJ>(rect));
  return result;
}

extern "C" WINPLAT_EXPORT int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  // The device box comes first; it is the answer whenever the conversion below is skipped.
  const auto area = effective_region(hdc, nullptr);
  if (!area || lprect == nullptr) return ERROR;
  const RECTL& b = area->bounds();
  *lprect = {b.left, b.top, b.right, b.bottom};
  // In logical units: the box of the device bounds taken back through the DC's coordinates.
  const auto state = find_dc_state(hdc);
  XFORM inverse{};
  // Skipped for an empty area or a transform that cannot be inverted, so the device box is left in
  // the rectangle.
  if (!area->empty() && invert(device_transform(state->coords), inverse)) {
    double lo_x = 0, lo_y = 0, hi_x = 0, hi_y = 0;
    // All four corners are taken back, because under rotation or shear any corner can end up as
    // the logical minimum or maximum.
    const LONG xs[4] = {b.left, b.right, b.right, b.left};
    const LONG ys[4] = {b.top, b.top, b.bottom, b.bottom};
    for (int k = 0; k < 4; ++k) {
      double x = 0;
      double y = 0;
      apply(inverse, xs[k], ys[k], x, y);
      lo_x = k == 0 ? x : std::min(lo_x, x);
      lo_y = k == 0 ? y : std::min(lo_y, y);
      hi_x = k == 0 ? x : std::max(hi_x, x);
      hi_y = k == 0 ? y : std::max(hi_y, y);
    }
    // The 1e-9 margins stop values a hair off an integer from widening the box by a unit:
    // 10.0000000001 rounds up to 10, not 11. Results are clamped to the LONG range.
    const auto to_long = [](double v) { return static_cast<LONG>(std::clamp(v, -2147483648.0, 2147483647.0)); };
    *lprect = {to_long(std::floor(lo_x + 1e-9)), to_long(std::floor(lo_y + 1e-9)), to_long(std::ceil(hi_x - 1e-9)),
               to_long(std::ceil(hi_y - 1e-9))};
  }
  return complexity_of(*area);
}

// Gives -1 for an unknown DC or region, 0 when the DC has no clip (leaving the region as it was),
// and 1 after copying the clip, in device units, into the region.
extern "C" WINPLAT_EXPORT int WINAPI GetClipRgn(HDC hdc, HRGN hrgn) {
  const auto state = find_dc_state(hdc);
  const auto object = find_region(hrgn);
  if (state == nullptr || object == nullptr) return -1;
  if (!state->clip) return 0;
  object->region = *state->clip;
  return 1;
}
