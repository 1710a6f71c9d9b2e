// A printer DC: the driver it runs on, the printer handle the engine opened for it, the PDEV with
// the device description the driver gave, and the document and page it is in.
#pragma once

#include "gdi/driver_modules.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <array>
#include <memory>
#include <string>

namespace winplat::gdi {

class BandJournal;

// One enabled PDEV and what the engine keeps for it.
struct Pdev {
  HDEV hdev = nullptr;
  DHPDEV dhpdev = nullptr;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  std::unique_ptr<BYTE[]> devmode;  // the engine's copy, alive as long as the PDEV
  // The engine's own hatch bitmaps, which it deletes with the PDEV. They are kept apart from
  // the array handed to DrvEnablePDEV: that array is the driver's to fill with hatches of its
  // own (which it deletes itself), or to leave empty when it supplies none.
  std::array<HSURF, HS_DDI_MAX> hatches{};
  std::array<HSURF, HS_DDI_MAX> driver_patterns{};
  HSURF surface = nullptr;
  SURFOBJ* surface_object = nullptr;  // locked while the surface is enabled
  bool banding = false;
};

enum class DcKind { Device, Information };
enum class DocumentState { None, Started, InPage };

struct PrinterDc {
  DcKind kind = DcKind::Device;
  std::shared_ptr<DriverModule> module;
  HANDLE printer = nullptr;
  std::u16string device_name;
  std::unique_ptr<Pdev> pdev;
  DocumentState state = DocumentState::None;
  DWORD job_id = 0;
  std::u16string document_name;
  // The error of the first page of the document that could not be sent (ERROR_SUCCESS while
  // none): the spooler's job cannot end complete.
  DWORD lost_page_error = ERROR_SUCCESS;
  // Image colour management on the device: on once SetICMMode(ICM_ON) got the driver's
  // transform, which is released at ICM_OFF or DeleteDC.
  bool icm_on = false;
  HANDLE icm_transform = nullptr;
  // On a banding surface: the drawing calls of the page in progress (band_journal.h), made on
  // the first call and emptied when the page ends or is abandoned.
  std::shared_ptr<BandJournal> journal;
};

// Releases the driver's colour transform of a DC whose ICM is on (the caller holds the lock).
void end_device_icm(PrinterDc& dc);

// The DC a handle names, or null (with ERROR_INVALID_HANDLE set).
std::shared_ptr<PrinterDc> find_dc(HDC hdc);
// The same without touching the last error, for calls that answer for other DCs too.
std::shared_ptr<PrinterDc> peek_dc(HDC hdc);
// Whether the DC is still usable once its driver's lock is held: a DeleteDC on another thread may
// have taken its PDEV in the meantime. Sets ERROR_INVALID_HANDLE when not.
bool dc_is_alive(const PrinterDc& dc);

// The driver's hook as its own type, or null when the driver does not hook it.
template <typename Function>
Function driver_hook(const PrinterDc& dc, ULONG index) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(dc.module->binding->hook(index)));
}

// Enables a PDEV on the DC's driver and printer (the caller holds the module's lock), with its
// surface unless the DC is an information context. Null on failure, everything undone.
std::unique_ptr<Pdev> enable_pdev(const PrinterDc& dc, const DEVMODEW* devmode);
// Disables the surface and the PDEV, and frees what the engine made for it.
void disable_pdev(const PrinterDc& dc, std::unique_ptr<Pdev> pdev);

}  // namespace winplat::gdi
