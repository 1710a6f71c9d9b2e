// The engine's transform objects: a matrix behind an opaque XFORMOBJ, as fonts (notional to
// device) hand them to drivers.
#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/testing/fonts.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// The XFORMOBJ handed to callers is the address of this record's first member, and that address is
// the record's key in xforms(). The record lives on the heap, so the address stays fixed while the
// table owns it.
struct XformObject {
  XFORMOBJ object{};
  XFORML matrix{};
};

// Each XFORMOBJ handed out by create_xform maps to its record until delete_xform erases it. The
// table is built on first use.
std::map<const XFORMOBJ*, std::unique_ptr<XformObject>>& xforms() {
  static std::map<const XFORMOBJ*, std::unique_ptr<XformObject>> table;
  return table;
}

// Returns null for a pointer that create_xform never made or that has already been deleted, so the
// exports can reject it.
const XformObject* find_xform(const XFORMOBJ* pxo) {
  const auto it = xforms().find(pxo);
  return it == xforms().end() ? nullptr : it->second.get();
}

// std::lround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG round_to_long(double value) { return static_cast<LONG>(std::lround(value)); }

}  // namespace

namespace winplat::testing {

// Copies the matrix into a new record. The returned pointer is valid until delete_xform is called
// on it.
WINPLAT_EXPORT XFORMOBJ* create_xform(const XFORML& matrix) {
  auto xform = std::make_unique<XformObject>();
  xform->matrix = matrix;
  XFORMOBJ* object = &xform->object;
  xforms().emplace(object, std::move(xform));
  return object;
}

// Erasing frees the record and invalidates the pointer; erasing an unknown pointer does nothing.
WINPLAT_EXPORT void delete_xform(XFORMOBJ* pxo) { xforms().erase(pxo); }

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT ULONG APIENTRY XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  const XformObject* xform = find_xform(pxo);
  if (xform == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return DDI_ERROR;
  }
  const XFORML& m = xform->matrix;
  if (pxform != nullptr) *pxform = m;
  // The tests run from the most general case down. A rotation or shear term gives GX_GENERAL, and
  // a non-unit diagonal gives GX_SCALE. An offset is reported only for a pure translation, so
  // {2,0,0,2,5,0} is GX_SCALE.
  if (m.eM12 != 0.0f || m.eM21 != 0.0f) return GX_GENERAL;
  if (m.eM11 != 1.0f || m.eM22 != 1.0f) return GX_SCALE;
  return (m.eDx != 0.0f || m.eDy != 0.0f) ? GX_OFFSET : GX_IDENTITY;
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn,
                                                             PVOID pvOut) {
  const XformObject* xform = find_xform(pxo);
  // Modes are accepted as a range ending at XF_INV_FXTOL. Zero points with null buffers passes and
  // returns TRUE.
  if (xform == nullptr || iMode > XF_INV_FXTOL || (cPoints != 0 && (pvIn == nullptr || pvOut == nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const XFORML& m = xform->matrix;
  double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, dx = m.eDx, dy = m.eDy;
  const bool inverse = iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL;
  // The inverse of [a b; c d] is [d -b; -c a]/det, and the offset is mapped back through it. For a
  // scale of 2 with offset (10,0): ia=0.5 and idx=-5, so 12 maps back to 1.
  if (inverse) {
    const double det = a * d - b * c;
    if (det == 0.0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    const double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
    a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
  }
  // Inputs are POINTL, except POINTFIX for XF_INV_FXTOL; outputs POINTL, except POINTFIX for
  // XF_LTOFX. Both are two LONGs.
  const double in_scale = iMode == XF_INV_FXTOL ? 1.0 / 16.0 : 1.0;
  // XF_INV_FXTOL reads 28.4 input, so 24 becomes 1.5 and rounds to 2. XF_LTOFX writes 28.4, so
  // (1,0) under identity gives (16,0).
  const double out_scale = iMode == XF_LTOFX ? 16.0 : 1.0;
  const auto* in = static_cast<const POINTL*>(pvIn);
  auto* out = static_cast<POINTL*>(pvOut);
  for (ULONG i = 0; i < cPoints; ++i) {
    const double x = in[i].x * in_scale, y = in[i].y * in_scale;
    // Row-vector form: x' = x*eM11 + y*eM21 + eDx and y' = x*eM12 + y*eM22 + eDy.
    const double tx = x * a + y * c + dx, ty = x * b + y * d + dy;
    out[i].x = round_to_long(tx * out_scale);
    out[i].y = round_to_long(ty * out_scale);
  }
  return TRUE;
}
