// Escapes on a printer DC: passed to the driver's DrvEscape, except the page-geometry escapes,
// which the engine answers from the driver's GDIINFO itself.
#include "gdi/printer_dc.h"

#include <winplat/kernel.h>

#include <cstring>

namespace winplat::gdi {

namespace {

bool engine_answers(int escape) {
  return escape == GETPHYSPAGESIZE || escape == GETPRINTINGOFFSET || escape == GETSCALINGFACTOR;
}

int answer_page_escape(const Pdev& pdev, int escape, int output_size, LPSTR output) {
  if (output == nullptr || output_size < static_cast<int>(sizeof(POINT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  POINT point{0, 0};  // GETSCALINGFACTOR: the device does not scale
  if (escape == GETPHYSPAGESIZE) point = POINT{pdev.gdi.szlPhysSize.cx, pdev.gdi.szlPhysSize.cy};
  if (escape == GETPRINTINGOFFSET) point = POINT{pdev.gdi.ptlPhysOffset.x, pdev.gdi.ptlPhysOffset.y};
  std::memcpy(output, &point, sizeof point);
  return 1;
}

// The old form names no output size: the application's buffer is taken to hold what the escape
// returns. A technology name is a short word; this is the room the engine grants it.
constexpr int technology_name_room = 64;

// The output size Escape supplies for the escapes the engine knows.
int known_output_size(int escape) {
  switch (escape) {
    case SETCOPYCOUNT:
      return static_cast<int>(sizeof(DWORD));
    case GETTECHNOLOGY:
      return technology_name_room;
    case GETDEVICEUNITS:
      return 4 * static_cast<int>(sizeof(FLOAT));
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET:
    case GETSCALINGFACTOR:
      return static_cast<int>(sizeof(POINT));
    default:
      return 0;
  }
}

}  // namespace

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput,
                                               LPSTR lpOutData) {
  const auto dc = winplat::gdi::find_dc(hdc);
  if (dc == nullptr) return -1;
  if (cjInput < 0 || cjOutput < 0 || (cjInput > 0 && lpInData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const winplat::gdi::DriverLock lock(dc->module->lock);
  if (!winplat::gdi::dc_is_alive(*dc)) return -1;
  if (winplat::gdi::engine_answers(iEscape)) {
    return winplat::gdi::answer_page_escape(*dc->pdev, iEscape, cjOutput, lpOutData);
  }
  if (iEscape == QUERYESCSUPPORT && cjInput >= 2) {
    WORD asked = 0;
    std::memcpy(&asked, lpInData, sizeof asked);
    if (winplat::gdi::engine_answers(asked)) return 1;
  }
  const auto escape = winplat::gdi::driver_hook<PFN_DrvEscape>(*dc, INDEX_DrvEscape);
  if (escape == nullptr) return 0;
  // An information context has no surface; the driver still finds its PDEV in the SURFOBJ.
  SURFOBJ scratch{};
  SURFOBJ* surface = dc->pdev->surface_object;
  if (surface == nullptr) {
    scratch.dhpdev = dc->pdev->dhpdev;
    scratch.hdev = dc->pdev->hdev;
    scratch.iType = STYPE_DEVICE;
    surface = &scratch;
  }
  const ULONG answer = escape(surface, static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                              const_cast<LPSTR>(lpInData), static_cast<ULONG>(cjOutput), lpOutData);
  return static_cast<int>(answer);
}

extern "C" WINPLAT_EXPORT int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
  const int output_size = pvOut == nullptr ? 0 : winplat::gdi::known_output_size(iEscape);
  return ExtEscape(hdc, iEscape, cjIn, pvIn, output_size, static_cast<LPSTR>(pvOut));
}
