// The attributes of a DC (ROP2, background, text colour, brush origin, arc direction, miter
// limit), its coordinates (graphics mode, world transform, MM_TEXT origins) and SaveDC/RestoreDC.
// They work alike on memory and printer DCs.
#include "gdi/call_journal.h"
#include "gdi/gdi_objects.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace winplat::gdi {

namespace {

// a then b.
XFORM combine(const XFORM& a, const XFORM& b) {
  // Row-vector product: a point goes through a, then through b. If a translates by (5, 0) and b
  // scales by 2, eDx is 5 * 2 + 0 * 0 + 0 = 10, so the origin lands at (10, 0).
  return {a.eM11 * b.eM11 + a.eM12 * b.eM21, a.eM11 * b.eM12 + a.eM12 * b.eM22,
          a.eM21 * b.eM11 + a.eM22 * b.eM21, a.eM21 * b.eM12 + a.eM22 * b.eM22,
          a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx, a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
}

// All six members, the translations included, must be finite. A NaN or an infinity in any of them
// fails.
bool finite(const XFORM& xf) {
  for (const FLOAT v : {xf.eM11, xf.eM12, xf.eM21, xf.eM22, xf.eDx, xf.eDy}) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

bool invertible(const XFORM& xf) {
  // The determinant is computed in double so that the FLOAT products keep their range. Besides
  // being nonzero, its reciprocal must be finite.
  const double det = static_cast<double>(xf.eM11) * xf.eM22 - static_cast<double>(xf.eM12) * xf.eM21;
  return finite(xf) && det != 0 && std::isfinite(1.0 / det);
}

// Gives an empty pointer when find_dc_state knows no state for hdc. The callers then answer their
// none value without setting an error.
std::shared_ptr<DcState> state_or_fail(HDC hdc) { return find_dc_state(hdc); }

// Returns FALSE. The int setters cast this to their type, so on a bad value they answer 0.
BOOL fail_parameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// The attributes the calls below read and set: members of the DC's attributes or of its
// coordinates.
template <typename T>
T& field(DcState& state, T DcAttributes::*member) {
  // DcState converts to DcAttributes (RestoreDC assigns through that base), so these members are
  // reached on the state itself.
  return state.*member;
}
template <typename T>
T& field(DcState& state, T Coordinates::*member) {
  // Members of Coordinates live in state.coords.
  return state.coords.*member;
}

// An attribute's value, `none` without a DC.
template <typename T, typename Owner>
T get_attribute(HDC hdc, T Owner::*member, std::type_identity_t<T> none) {
  // none is a type_identity_t, so T is deduced from the member pointer alone. A literal such as 0
  // then converts to COLORREF or int without a deduction clash.
  const auto state = state_or_fail(hdc);
  return state == nullptr ? none : field(*state, member);
}

// An attribute's value into the caller's variable: FALSE without a DC or a variable.
template <typename T, typename Owner>
BOOL get_attribute_into(HDC hdc, T Owner::*member, T* out) {
  const auto state = state_or_fail(hdc);
  // A null output pointer fails without setting an error and writes nothing.
  if (state == nullptr || out == nullptr) return FALSE;
  *out = field(*state, member);
  return TRUE;
}

// Sets an attribute and answers its old value: `none` without a DC, 0 with
// ERROR_INVALID_PARAMETER for a value that is not `valid`.
template <typename T, typename Owner>
T set_attribute(HDC hdc, T Owner::*member, std::type_identity_t<T> value, std::type_identity_t<T> none,
                bool valid = true) {
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return none;
  // The DC is looked up before the value is checked. So a bad DC answers none with no error, even
  // when the value is also bad.
  if (!valid) return static_cast<T>(fail_parameter());
  T& at = field(*state, member);
  // The old value is copied before the store so it can be returned. SetROP2, for example, answers
  // the mode the DC had before.
  const T old = at;
  at = value;
  return old;
}

// Sets an attribute, its old value into `old` when given: FALSE without a DC, and with
// ERROR_INVALID_PARAMETER for a value that is not `valid`.
template <typename T, typename Owner>
BOOL replace_attribute(HDC hdc, T Owner::*member, std::type_identity_t<T> value, T* old, bool valid = true) {
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return FALSE;
  // As in set_attribute, a missing DC is reported before a bad value. On either failure, old is
  // left untouched.
  if (!valid) return fail_parameter();
  T& at = field(*state, member);
  if (old != nullptr) *old = at;
  at = value;
  return TRUE;
}

}  // namespace

XFORM device_transform(const Coordinates& coords) {
  // The page transform is a pure translation by viewport origin minus window origin, subtracted in
  // double so the difference of two large ints keeps its value. For example, viewport (100, 50)
  // and window (20, 10) give (80, 40).
  const XFORM page{1, 0, 0, 1, static_cast<FLOAT>(coords.viewport_org.x - static_cast<double>(coords.window_org.x)),
                   static_cast<FLOAT>(coords.viewport_org.y - static_cast<double>(coords.window_org.y))};
  // In GM_ADVANCED the world transform applies first and the page translation second. In
  // GM_COMPATIBLE the world transform is ignored.
  return coords.graphics_mode == GM_ADVANCED ? combine(coords.world, page) : page;
}

bool invert(const XFORM& xf, XFORM& inverse) {
  const double det = static_cast<double>(xf.eM11) * xf.eM22 - static_cast<double>(xf.eM12) * xf.eM21;
  // For a zero or non-finite determinant, inverse is left untouched and the answer is false. For
  // example, scaling by 2 with eDx 10 inverts to scaling by 0.5 with eDx -5.
  if (det == 0 || !std::isfinite(det)) return false;
  const double m11 = xf.eM22 / det;
  const double m12 = -xf.eM12 / det;
  const double m21 = -xf.eM21 / det;
  const double m22 = xf.eM11 / det;
  inverse = {static_cast<FLOAT>(m11), static_cast<FLOAT>(m12), static_cast<FLOAT>(m21), static_cast<FLOAT>(m22),
             static_cast<FLOAT>(-(xf.eDx * m11 + xf.eDy * m21)), static_cast<FLOAT>(-(xf.eDx * m12 + xf.eDy * m22))};
  return true;
}

// Uses the same row-vector convention as combine and invert: x feeds eM11 and eM12, y feeds eM21
// and eM22.
void apply(const XFORM& xf, double x, double y, double& ox, double& oy) {
  ox = x * xf.eM11 + y * xf.eM21 + xf.eDx;
  oy = x * xf.eM12 + y * xf.eM22 + xf.eDy;
}

Region logical_rect_region(const DcState& state, LONG left, LONG top, LONG right, LONG bottom) {
  const XFORM xf = device_transform(state.coords);
  // Converts to fixed point with four fraction bits (16 units a dot). Values are clamped to
  // ±67108864 so that the product stays within ±1073741824 before rounding.
  const auto fix = [](double v) {
    return static_cast<FIX>(std::lround(std::clamp(v, -67108864.0, 67108864.0) * 16.0));
  };
  POINTFIX corners[4];
  // The corners run top-left, top-right, bottom-right, bottom-left, so corners 0 and 2 are
  // opposite each other.
  const LONG xs[4] = {left, right, right, left};
  const LONG ys[4] = {top, top, bottom, bottom};
  for (int k = 0; k < 4; ++k) {
    double x = 0;
    double y = 0;
    apply(xf, xs[k], ys[k], x, y);
    corners[k] = {fix(x), fix(y)};
  }
  // With no shear or rotation the result is a rectangle. Taking min and max of the opposite
  // corners keeps it ordered when the transform mirrors or the caller passed the edges reversed.
  if (xf.eM12 == 0 && xf.eM21 == 0) {
    // Axis-parallel: the dots whose centres lie inside, straight from the corners (a centre on
    // the left or top edge in, on the right or bottom edge out).
    const auto first = [](FIX v) { return static_cast<LONG>(-((-(std::int64_t{v} - 8)) >> 4)); };  // ceil((v - 8) / 16)
    // For example, an edge at device x 10.5 is FIX 168, and first gives (168 - 8) / 16 = 10, so
    // the dot whose centre is at 10.5 is the first one in. A right edge at 20.5 also gives 20,
    // which leaves dot 20 out.
    return Region::from_rect(first(std::min(corners[0].x, corners[2].x)), first(std::min(corners[0].y, corners[2].y)),
                             first(std::max(corners[0].x, corners[2].x)), first(std::max(corners[0].y, corners[2].y)));
  }
  // Otherwise the four corners form one polygon, filled with the winding rule and limited to rows
  // within ±region_row_limit.
  const std::size_t count[1] = {4};
  const RECTL rows{0, -region_row_limit, 0, region_row_limit};
  return Region::from_polygons(corners, count, FillRule::Winding, &rows);
}

}  // namespace winplat::gdi

using namespace winplat::gdi;

extern "C" WINPLAT_EXPORT int WINAPI SetROP2(HDC hdc, int rop2) {
  // The call is journaled before any check, so calls that fail still appear in the journal.
  journal_call(hdc, "SetROP2", {rop2});
  // Only R2_BLACK through R2_WHITE are accepted. Any other value answers 0 with
  // ERROR_INVALID_PARAMETER and leaves the ROP2 unchanged.
  return set_attribute(hdc, &DcAttributes::rop2, rop2, 0,
                       rop2 >= static_cast<int>(R2_BLACK) && rop2 <= static_cast<int>(R2_WHITE));
}

extern "C" WINPLAT_EXPORT int WINAPI GetROP2(HDC hdc) { return get_attribute(hdc, &DcAttributes::rop2, 0); }

extern "C" WINPLAT_EXPORT int WINAPI SetBkMode(HDC hdc, int mode) {
  journal_call(hdc, "SetBkMode", {mode});
  return set_attribute(hdc, &DcAttributes::bk_mode, mode, 0, mode == TRANSPARENT || mode == OPAQUE);
}

extern "C" WINPLAT_EXPORT int WINAPI GetBkMode(HDC hdc) { return get_attribute(hdc, &DcAttributes::bk_mode, 0); }

extern "C" WINPLAT_EXPORT COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  journal_call(hdc, "SetBkColor", {color});
  // Only the low 24 bits are stored, so 0x01FF0000 stores 0xFF0000. The answer is the colour that
  // was stored before.
  return set_attribute(hdc, &DcAttributes::bk_color, color & 0xFFFFFF, CLR_INVALID);
}

extern "C" WINPLAT_EXPORT COLORREF WINAPI GetBkColor(HDC hdc) {
  return get_attribute(hdc, &DcAttributes::bk_color, CLR_INVALID);
}

extern "C" WINPLAT_EXPORT COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  journal_call(hdc, "SetTextColor", {color});
  return set_attribute(hdc, &DcAttributes::text_color, color & 0xFFFFFF, CLR_INVALID);
}

extern "C" WINPLAT_EXPORT COLORREF WINAPI GetTextColor(HDC hdc) {
  return get_attribute(hdc, &DcAttributes::text_color, CLR_INVALID);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  // The origin is not range-checked. The old origin is written to lppt only when lppt is not null.
  return replace_attribute(hdc, &DcAttributes::brush_org, {x, y}, lppt);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetBrushOrgEx(HDC hdc, LPPOINT lppt) {
  return get_attribute_into(hdc, &DcAttributes::brush_org, lppt);
}

extern "C" WINPLAT_EXPORT int WINAPI SetArcDirection(HDC hdc, int dir) {
  return set_attribute(hdc, &DcAttributes::arc_direction, dir, 0, dir == AD_COUNTERCLOCKWISE || dir == AD_CLOCKWISE);
}

extern "C" WINPLAT_EXPORT int WINAPI GetArcDirection(HDC hdc) {
  return get_attribute(hdc, &DcAttributes::arc_direction, 0);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetMiterLimit(HDC hdc, FLOAT limit, FLOAT* old) {
  // A limit below 1 or one that is not finite is refused. NaN fails both tests.
  return replace_attribute(hdc, &DcAttributes::miter_limit, limit, old, limit >= 1.0f && std::isfinite(limit));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetMiterLimit(HDC hdc, FLOAT* plimit) {
  return get_attribute_into(hdc, &DcAttributes::miter_limit, plimit);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt) {
  return get_attribute_into(hdc, &DcAttributes::position, lppt);
}

extern "C" WINPLAT_EXPORT int WINAPI SaveDC(HDC hdc) {
  journal_call(hdc, "SaveDC");
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return 0;
  // Pushes a copy of the state's DcAttributes part. The answer is the new depth, which is 1 for
  // the first save.
  state->saved.push_back(static_cast<const DcAttributes&>(*state));
  return static_cast<int>(state->saved.size());
}

extern "C" WINPLAT_EXPORT BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
  journal_call(hdc, "RestoreDC", {nSavedDC});
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return FALSE;
  const auto depth = static_cast<int>(state->saved.size());
  // Negative levels count back from the top. With depth 3, -1 gives 3 and -3 gives 1, while -4
  // gives 0 and fails.
  const int level = nSavedDC < 0 ? depth + 1 + nSavedDC : nSavedDC;
  if (nSavedDC == 0 || level < 1 || level > depth) return fail_parameter();
  DcAttributes restored = std::move(state->saved[static_cast<std::size_t>(level - 1)]);
  // The chosen save and every later one are dropped. Restoring level 2 of 3 leaves one save.
  state->saved.resize(static_cast<std::size_t>(level - 1));
  // The pen, brush and font go through select_into, which moves the selection counts, so that
  // what the restore lets go of can be deleted.
  std::shared_ptr<GdiObject> pen = std::move(restored.pen);
  std::shared_ptr<GdiObject> brush = std::move(restored.brush);
  std::shared_ptr<GdiObject> font = std::move(restored.font);
  // The current selections are copied into restored before the assignment, so the state still
  // holds them. select_into then replaces each one with the saved object.
  restored.pen = state->pen;
  restored.brush = state->brush;
  restored.font = state->font;
  static_cast<DcAttributes&>(*state) = std::move(restored);
  select_into(state->pen, std::move(pen));
  select_into(state->brush, std::move(brush));
  select_into(state->font, std::move(font));
  // A fresh clip_uniq marks the restored clip as a new one.
  state->clip_uniq = next_clip_uniq();
  return TRUE;
}

extern "C" WINPLAT_EXPORT int WINAPI SetGraphicsMode(HDC hdc, int iMode) {
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return 0;
  if (iMode != GM_COMPATIBLE && iMode != GM_ADVANCED) return fail_parameter();
  const Coordinates& c = state->coords;
  // Back to GM_COMPATIBLE only with the identity as the world transform.
  if (iMode == GM_COMPATIBLE && (c.world.eM11 != 1 || c.world.eM12 != 0 || c.world.eM21 != 0 || c.world.eM22 != 1 ||
                                 c.world.eDx != 0 || c.world.eDy != 0)) {
    // Refused without setting an error, and the mode stays as it was.
    return 0;
  }
  const int old = state->coords.graphics_mode;
  state->coords.graphics_mode = iMode;
  return old;
}

extern "C" WINPLAT_EXPORT int WINAPI GetGraphicsMode(HDC hdc) {
  return get_attribute(hdc, &Coordinates::graphics_mode, 0);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetWorldTransform(HDC hdc, const XFORM* lpxf) {
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return FALSE;
  // Needs GM_ADVANCED and an invertible, finite transform. Otherwise the world transform is
  // unchanged.
  if (lpxf == nullptr || state->coords.graphics_mode != GM_ADVANCED || !invertible(*lpxf)) return fail_parameter();
  state->coords.world = *lpxf;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ModifyWorldTransform(HDC hdc, const XFORM* lpxf, DWORD mode) {
  const auto state = state_or_fail(hdc);
  if (state == nullptr) return FALSE;
  if (state->coords.graphics_mode != GM_ADVANCED) return fail_parameter();
  XFORM next{1, 0, 0, 1, 0, 0};
  switch (mode) {
    case MWT_IDENTITY:
      break;
    case MWT_LEFTMULTIPLY:
    case MWT_RIGHTMULTIPLY:
      if (lpxf == nullptr) return fail_parameter();
      // MWT_LEFTMULTIPLY applies lpxf first and the old world transform second; MWT_RIGHTMULTIPLY
      // applies the old world transform first. lpxf is read only in these two modes.
      next = mode == MWT_LEFTMULTIPLY ? combine(*lpxf, state->coords.world) : combine(state->coords.world, *lpxf);
      break;
    default:
      return fail_parameter();
  }
  // A product that is singular or not finite is refused, and the world transform stays as it was.
  // The identity from MWT_IDENTITY always passes.
  if (!invertible(next)) return fail_parameter();
  state->coords.world = next;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetWorldTransform(HDC hdc, XFORM* lpxf) {
  return get_attribute_into(hdc, &Coordinates::world, lpxf);
}

extern "C" WINPLAT_EXPORT int WINAPI SetMapMode(HDC hdc, int iMode) {
  // Only MM_TEXT is accepted, so device_transform never needs to scale between window and
  // viewport.
  return set_attribute(hdc, &Coordinates::map_mode, iMode, 0, iMode == MM_TEXT);
}

extern "C" WINPLAT_EXPORT int WINAPI GetMapMode(HDC hdc) { return get_attribute(hdc, &Coordinates::map_mode, 0); }

extern "C" WINPLAT_EXPORT BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  // Both origins feed device_transform: viewport minus window is the translation that every
  // logical coordinate receives.
  return replace_attribute(hdc, &Coordinates::viewport_org, {x, y}, lppt);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppt) {
  return get_attribute_into(hdc, &Coordinates::viewport_org, lppt);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  return replace_attribute(hdc, &Coordinates::window_org, {x, y}, lppt);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppt) {
  return get_attribute_into(hdc, &Coordinates::window_org, lppt);
}
