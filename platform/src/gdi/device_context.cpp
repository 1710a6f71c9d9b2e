// Printer DCs: creating one on a printer's graphics driver, its device capabilities, moving it to a
// new DEVMODE (ResetDCW) and deleting it.
#include "gdi/call_journal.h"
#include "gdi/band_journal.h"
#include "gdi/gdi_objects.h"
#include "gdi/printer_dc.h"
#include "kernel/caller_error.h"
#include "user/screen_dc.h"

#include "spooler/driver_record.h"
#include "spooler/printer_object.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>

namespace winplat::gdi {

namespace {

struct DcTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<PrinterDc>> dcs;
  std::uintptr_t next_handle = 0x40000;
};

DcTable& dc_table() {
  static DcTable table;
  return table;
}

HDC insert_dc(std::shared_ptr<PrinterDc> dc) {
  DcTable& table = dc_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = table.next_handle;
  table.next_handle += 4;
  table.dcs.emplace(handle, std::move(dc));
  return reinterpret_cast<HDC>(handle);
}

std::shared_ptr<PrinterDc> remove_dc(HDC hdc) {
  DcTable& table = dc_table();
  const std::lock_guard lock(table.mutex);
  const auto found = table.dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
  if (found == table.dcs.end()) return nullptr;
  auto dc = std::move(found->second);
  table.dcs.erase(found);
  return dc;
}

// GDI ignores the driver name of a printer DC: any name but the display's reaches the spooler
// (callers pass NULL, "WINSPOOL", or the printer's own name).
bool names_spooler(LPCWSTR driver) {
  if (driver == nullptr) return true;
  const std::u16string_view display = u"display";
  std::size_t i = 0;
  for (; i < display.size(); ++i) {
    if (driver[i] == 0) return true;
    WCHAR unit = driver[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<WCHAR>(unit - u'A' + u'a');
    if (unit != display[i]) return true;
  }
  return driver[i] != 0;
}

// A DC's set-up that did not finish is undone, whatever stage it reached (and however it left:
// memory may run out in any step), keeping the error that ended it.
struct DcSetup {
  std::shared_ptr<PrinterDc> dc;
  bool done = false;

  DcSetup() = default;
  DcSetup(const DcSetup&) = delete;
  DcSetup& operator=(const DcSetup&) = delete;
  ~DcSetup() {
    if (done || dc == nullptr) return;
    const DWORD error = GetLastError();
    if (dc->pdev != nullptr) {
      const DriverLock lock(dc->module->lock);
      disable_pdev(*dc, std::move(dc->pdev));
    }
    if (dc->module != nullptr) release_driver(dc->module);
    if (dc->printer != nullptr) ClosePrinter(dc->printer);
    SetLastError(error);
  }
};

// The printer's graphics driver, loaded and enabled, with the printer opened for the DC.
HDC create_printer_dc(DcKind kind, LPCWSTR driver, LPCWSTR device, const DEVMODEW* devmode) {
  if (!names_spooler(driver) || device == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  DcSetup setup;
  setup.dc = std::make_shared<PrinterDc>();
  PrinterDc& dc = *setup.dc;
  dc.kind = kind;
  std::size_t length = 0;
  while (length <= MAX_PATH && device[length] != 0) ++length;
  dc.device_name.assign(device, length);
  if (!OpenPrinterW(dc.device_name.data(), &dc.printer, nullptr)) return nullptr;

  const auto* printer = kernel::find<spooler::PrinterObject>(dc.printer);
  const auto record = spooler::read_driver_record(printer->folder);
  if (!record) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  dc.module = acquire_driver(*record);
  if (dc.module == nullptr) return nullptr;
  {
    const DriverLock lock(dc.module->lock);
    dc.pdev = enable_pdev(dc, devmode);
  }
  if (dc.pdev == nullptr) return nullptr;
  const HDC handle = insert_dc(setup.dc);
  setup.done = true;
  return handle;
}

HDC create_printer_dc_or_fail(DcKind kind, LPCWSTR driver, LPCWSTR device, const DEVMODEW* devmode) {
  // The driver's successful steps leave the caller's last error as it was.
  const kernel::CallerError caller;
  try {
    const HDC dc = create_printer_dc(kind, driver, device, devmode);
    caller.kept_if(dc != nullptr);
    return dc;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<PrinterDc> peek_dc(HDC hdc) {
  DcTable& table = dc_table();
  const std::lock_guard lock(table.mutex);
  const auto found = table.dcs.find(reinterpret_cast<std::uintptr_t>(hdc));
  return found == table.dcs.end() ? nullptr : found->second;
}

std::shared_ptr<PrinterDc> find_dc(HDC hdc) {
  auto dc = peek_dc(hdc);
  if (dc == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

bool dc_is_alive(const PrinterDc& dc) {
  if (dc.pdev != nullptr) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

void end_document_for_delete(PrinterDc& dc);

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

using winplat::gdi::DcKind;
using winplat::gdi::DriverLock;

// The display's DC is the screen, the same as GetDC(NULL) answers, but ended with DeleteDC; an
// information context on it is the same DC, since the screen's answers are all it is asked for.
extern "C" WINPLAT_EXPORT HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort,
                                               const DEVMODEW* pdm) {
  (void)pszPort;
  if (!winplat::gdi::names_spooler(pwszDriver)) return winplat::user::create_screen_dc();
  return winplat::gdi::create_printer_dc_or_fail(DcKind::Device, pwszDriver, pwszDevice, pdm);
}

extern "C" WINPLAT_EXPORT HDC WINAPI CreateICW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort,
                                               const DEVMODEW* pdm) {
  (void)pszPort;
  if (!winplat::gdi::names_spooler(pwszDriver)) return winplat::user::create_screen_dc();
  return winplat::gdi::create_printer_dc_or_fail(DcKind::Information, pwszDriver, pwszDevice, pdm);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DeleteDC(HDC hdc) {
  if (winplat::gdi::delete_dc_state(hdc)) return TRUE;  // a memory DC
  auto dc = winplat::gdi::remove_dc(hdc);
  if (dc == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  {
    const DriverLock lock(dc->module->lock);
    winplat::gdi::end_document_for_delete(*dc);
    winplat::gdi::end_device_icm(*dc);
    winplat::gdi::disable_pdev(*dc, std::move(dc->pdev));
  }
  ClosePrinter(dc->printer);
  winplat::gdi::release_driver(dc->module);
  return TRUE;
}

extern "C" WINPLAT_EXPORT int WINAPI GetDeviceCaps(HDC hdc, int index) {
  if (const auto page = winplat::gdi::overridden_caps(hdc, index)) return *page;
  const auto dc = winplat::gdi::peek_dc(hdc);
  if (dc == nullptr) return winplat::gdi::display_caps(hdc, index);
  const DriverLock lock(dc->module->lock);
  if (!winplat::gdi::dc_is_alive(*dc)) return 0;
  const GDIINFO& gdi = dc->pdev->gdi;
  const auto value = [](ULONG field) { return static_cast<int>(field); };
  switch (index) {
    case DRIVERVERSION:
      return value(gdi.ulVersion);
    case TECHNOLOGY:
      return value(gdi.ulTechnology);
    case HORZSIZE:
      return value(gdi.ulHorzSize);
    case VERTSIZE:
      return value(gdi.ulVertSize);
    case HORZRES:
      return value(gdi.ulHorzRes);
    case VERTRES:
      return value(gdi.ulVertRes);
    case BITSPIXEL:
      return value(gdi.cBitsPixel);
    case PLANES:
      return value(gdi.cPlanes);
    case NUMBRUSHES:
      return -1;  // the engine realises any brush
    case NUMPENS:
      return -1;
    case NUMFONTS:
      return value(dc->pdev->devinfo.cFonts);
    case NUMCOLORS:
      return value(gdi.ulNumColors);
    // Curves, lines and polygons are the engine's: it reduces them to paths for the driver.
    case CURVECAPS:
      return 0x01FF;
    case LINECAPS:
      return 0x00FE;
    case POLYGONALCAPS:
      return 0x00FF;
    case TEXTCAPS:
      return value(gdi.flTextCaps);
    case CLIPCAPS:
      return CP_RECTANGLE;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
             RC_STRETCHDIB | (dc->pdev->banding ? RC_BANDING : 0);
    case ASPECTX:
      return value(gdi.ulAspectX);
    case ASPECTY:
      return value(gdi.ulAspectY);
    case ASPECTXY:
      return value(gdi.ulAspectXY);
    case LOGPIXELSX:
      return value(gdi.ulLogPixelsX);
    case LOGPIXELSY:
      return value(gdi.ulLogPixelsY);
    case SIZEPALETTE:
      return value(gdi.ulNumPalReg);
    case PHYSICALWIDTH:
      return gdi.szlPhysSize.cx;
    case PHYSICALHEIGHT:
      return gdi.szlPhysSize.cy;
    case PHYSICALOFFSETX:
      return gdi.ptlPhysOffset.x;
    case PHYSICALOFFSETY:
      return gdi.ptlPhysOffset.y;
    case VREFRESH:
      return value(gdi.ulVRefresh);
    case BLTALIGNMENT:
      return value(gdi.ulBltAlignment);
    case SHADEBLENDCAPS:
      return value(gdi.flShadeBlend);
    case COLORMGMTCAPS:
      return (dc->pdev->devinfo.flGraphicsCaps & GCAPS_ICM) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

extern "C" WINPLAT_EXPORT HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
  const auto dc = winplat::gdi::find_dc(hdc);
  if (dc == nullptr) return nullptr;
  const DriverLock lock(dc->module->lock);
  if (!winplat::gdi::dc_is_alive(*dc)) return nullptr;
  // A page in progress cannot change its device.
  if (dc->state == winplat::gdi::DocumentState::InPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto fresh = winplat::gdi::enable_pdev(*dc, lpdm);
  if (fresh == nullptr) return nullptr;
  const auto reset = winplat::gdi::driver_hook<PFN_DrvResetPDEV>(*dc, INDEX_DrvResetPDEV);
  if (reset != nullptr && !reset(dc->pdev->dhpdev, fresh->dhpdev)) {
    const DWORD error = GetLastError();
    winplat::gdi::disable_pdev(*dc, std::move(fresh));
    SetLastError(error);
    return nullptr;
  }
  winplat::gdi::disable_pdev(*dc, std::move(dc->pdev));
  dc->pdev = std::move(fresh);
  // Nothing journaled for the old surface may reach the new one.
  if (dc->journal != nullptr) dc->journal->clear();
  // A running document goes on on the new PDEV. The driver carries its job over in DrvResetPDEV and
  // may answer FALSE here by design, so the answer is not a failure.
  if (dc->state != winplat::gdi::DocumentState::None) {
    const auto start_doc = winplat::gdi::driver_hook<PFN_DrvStartDoc>(*dc, INDEX_DrvStartDoc);
    if (start_doc != nullptr && dc->pdev->surface_object != nullptr) {
      start_doc(dc->pdev->surface_object, dc->document_name.empty() ? nullptr : dc->document_name.data(), dc->job_id);
    }
  }
  return hdc;
}
