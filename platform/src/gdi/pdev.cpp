// Enabling and disabling a PDEV on a printer DC, as the engine does it: DrvEnablePDEV with
// engine-owned GDIINFO and DEVINFO records and an array for the driver's hatch patterns,
// DrvCompletePDEV with the engine's device, then DrvEnableSurface; undone in the reverse order.
#include "gdi/printer_dc.h"

#include "eng/engine_objects.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstring>
#include <new>

namespace winplat::gdi {

namespace {

constexpr std::size_t devmode_size_offset = 68;
constexpr std::size_t devmode_driver_extra_offset = 70;
// The public members up to and including dmFields: less than this is no DEVMODE.
constexpr std::size_t smallest_devmode = 76;

// The standard hatches as 8 x 8 monochrome bitmaps, a set bit where the hatch line runs:
// horizontal, vertical, forward diagonal, backward diagonal, cross, diagonal cross.
constexpr BYTE hatch_rows[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

WORD read_le16(const BYTE* bytes, std::size_t offset) {
  return static_cast<WORD>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The engine's own copy of the DEVMODE for the driver: the application's as its dmSize and
// dmDriverExtra give it, else the printer's stored default, else none (the driver's choice). False,
// with the error set, for an application DEVMODE too short to be one or a copy that cannot be
// allocated.
bool copy_devmode(const PrinterDc& dc, const DEVMODEW* devmode, std::unique_ptr<BYTE[]>& copy) {
  if (devmode != nullptr) {
    const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
    const std::size_t size = read_le16(bytes, devmode_size_offset);
    const std::size_t total = size + read_le16(bytes, devmode_driver_extra_offset);
    if (size < smallest_devmode) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    copy.reset(new (std::nothrow) BYTE[total]);
    if (copy == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    std::memcpy(copy.get(), bytes, total);
    return true;
  }
  const LONG size = DocumentPropertiesW(nullptr, dc.printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return true;
  copy.reset(new (std::nothrow) BYTE[static_cast<std::size_t>(size)]);
  if (copy == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (DocumentPropertiesW(nullptr, dc.printer, nullptr, reinterpret_cast<DEVMODEW*>(copy.get()), nullptr,
                          DM_OUT_BUFFER) != IDOK) {
    copy.reset();
  }
  return true;
}

// Only the engine's own hatches: whatever the driver put into its array is the driver's.
void delete_hatches(Pdev& pdev) {
  for (HSURF& hatch : pdev.hatches) {
    if (hatch != nullptr) EngDeleteSurface(hatch);
    hatch = nullptr;
  }
}

// False, with the error set and none kept, when a hatch bitmap cannot be made or written.
bool create_hatches(Pdev& pdev) {
  for (std::size_t i = 0; i < HS_DDI_MAX; ++i) {
    HBITMAP bitmap = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (bitmap == nullptr) break;
    pdev.hatches[i] = reinterpret_cast<HSURF>(bitmap);
    SURFOBJ* object = EngLockSurface(pdev.hatches[i]);
    if (object == nullptr) break;
    for (int row = 0; row < 8; ++row) static_cast<BYTE*>(object->pvScan0)[row * object->lDelta] = hatch_rows[i][row];
    EngUnlockSurface(object);
    if (i + 1 == HS_DDI_MAX) return true;
  }
  delete_hatches(pdev);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

// The driver's failure, or ERROR_INVALID_PARAMETER when it failed without saying why.
void keep_driver_error(DWORD before) {
  if (GetLastError() == before || GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PARAMETER);
}

}  // namespace

std::unique_ptr<Pdev> enable_pdev(const PrinterDc& dc, const DEVMODEW* devmode) {
  const auto enable = driver_hook<PFN_DrvEnablePDEV>(dc, INDEX_DrvEnablePDEV);
  const auto complete = driver_hook<PFN_DrvCompletePDEV>(dc, INDEX_DrvCompletePDEV);
  const auto disable = driver_hook<PFN_DrvDisablePDEV>(dc, INDEX_DrvDisablePDEV);
  const auto enable_surface = driver_hook<PFN_DrvEnableSurface>(dc, INDEX_DrvEnableSurface);
  const auto disable_surface = driver_hook<PFN_DrvDisableSurface>(dc, INDEX_DrvDisableSurface);
  const bool needs_surface = dc.kind == DcKind::Device;
  if (enable == nullptr || complete == nullptr || disable == nullptr ||
      (needs_surface && (enable_surface == nullptr || disable_surface == nullptr))) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  std::unique_ptr<Pdev> pdev(new (std::nothrow) Pdev);
  if (pdev == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!copy_devmode(dc, devmode, pdev->devmode)) return nullptr;
  std::u16string device_name = dc.device_name;
  if (!create_hatches(*pdev)) return nullptr;
  pdev->hdev = eng::create_device();
  SetLastError(ERROR_SUCCESS);
  pdev->dhpdev =
      enable(reinterpret_cast<DEVMODEW*>(pdev->devmode.get()), nullptr, HS_DDI_MAX, pdev->driver_patterns.data(),
             sizeof(GDIINFO), &pdev->gdi, sizeof(DEVINFO), &pdev->devinfo, pdev->hdev, device_name.data(), dc.printer);
  if (pdev->dhpdev == nullptr) {
    keep_driver_error(ERROR_SUCCESS);
    delete_hatches(*pdev);
    eng::delete_device(pdev->hdev);
    return nullptr;
  }
  eng::set_device_pdev(pdev->hdev, pdev->dhpdev);
  complete(pdev->dhpdev, pdev->hdev);
  if (!needs_surface) return pdev;

  // The surface must be one the engine made and tied to this PDEV's device: the engine hands it
  // back to the driver with every job and page call.
  SetLastError(ERROR_SUCCESS);
  pdev->surface = enable_surface(pdev->dhpdev);
  eng::SurfaceFacts facts;
  if (pdev->surface == nullptr || !eng::query_surface(pdev->surface, facts) || facts.hdev != pdev->hdev) {
    if (pdev->surface == nullptr) {
      keep_driver_error(ERROR_SUCCESS);
    } else {
      disable_surface(pdev->dhpdev);
      SetLastError(ERROR_INVALID_HANDLE);
    }
    const DWORD error = GetLastError();
    pdev->surface = nullptr;
    disable(pdev->dhpdev);
    delete_hatches(*pdev);
    eng::delete_device(pdev->hdev);
    SetLastError(error);
    return nullptr;
  }
  pdev->banding = facts.banding;
  pdev->surface_object = EngLockSurface(pdev->surface);
  if (pdev->surface_object == nullptr) {
    disable_surface(pdev->dhpdev);
    pdev->surface = nullptr;
    disable(pdev->dhpdev);
    delete_hatches(*pdev);
    eng::delete_device(pdev->hdev);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return pdev;
}

void disable_pdev(const PrinterDc& dc, std::unique_ptr<Pdev> pdev) {
  if (pdev == nullptr) return;
  if (pdev->surface != nullptr) {
    EngUnlockSurface(pdev->surface_object);
    driver_hook<PFN_DrvDisableSurface>(dc, INDEX_DrvDisableSurface)(pdev->dhpdev);
  }
  driver_hook<PFN_DrvDisablePDEV>(dc, INDEX_DrvDisablePDEV)(pdev->dhpdev);
  delete_hatches(*pdev);
  eng::delete_device(pdev->hdev);
}

}  // namespace winplat::gdi
