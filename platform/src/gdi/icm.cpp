// Image colour management on printer DCs: the profiles associated with the DC's printer, and
// the device's own colour matching through the driver's ICM hooks.
//
// A device that matches colours itself (GCAPS_ICM) is asked for a transform from sRGB to the
// printer's default profile, given as bytes; the engine keeps the handle the driver answers
// and gives it back when ICM goes off or the DC is deleted.
#include "gdi/printer_dc.h"

#include "files/path.h"
#include "icm/icm_state.h"

#include <winplat/icm.h>
#include <winplat/kernel.h>

#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace winplat::gdi {

namespace {

typedef HANDLE(APIENTRY* PFN_DrvIcmCreateColorTransform)(DHPDEV, LOGCOLORSPACEW*, PVOID, ULONG, PVOID, ULONG,
                                                         PVOID, ULONG, DWORD);
typedef BOOL(APIENTRY* PFN_DrvIcmDeleteColorTransform)(DHPDEV, HANDLE);

std::u16string default_profile_path(const PrinterDc& dc) {
  const auto names = icm::associated_profiles(dc.device_name);
  if (names.empty()) return {};
  return icm::color_directory() + u"\\" + names.front();
}

bool read_profile_bytes(const std::u16string& path, std::vector<BYTE>& out) {
  const auto mapped = files::map_path(path.c_str());
  if (!mapped) return false;
  std::ifstream in(mapped->host, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The bytes of an sRGB profile, the DC's colour space.
std::vector<BYTE> srgb_profile_bytes() {
  std::vector<BYTE> bytes;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  if (srgb != nullptr && cmsSaveProfileToMem(srgb, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(srgb, bytes.data(), &size)) bytes.clear();
  }
  if (srgb != nullptr) cmsCloseProfile(srgb);
  return bytes;
}

bool start_device_icm(PrinterDc& dc) {
  const auto create = driver_hook<PFN_DrvIcmCreateColorTransform>(dc, INDEX_DrvIcmCreateColorTransform);
  if (create == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const std::u16string path = default_profile_path(dc);
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  std::vector<BYTE> destination;
  if (!read_profile_bytes(path, destination)) return false;
  std::vector<BYTE> source = srgb_profile_bytes();
  LOGCOLORSPACEW space{};
  space.lcsSignature = LCS_SIGNATURE;
  space.lcsVersion = 0x400;
  space.lcsSize = sizeof space;
  space.lcsCSType = LCS_sRGB;
  space.lcsIntent = LCS_GM_IMAGES;
  HANDLE transform = create(dc.pdev->dhpdev, &space, source.data(), static_cast<ULONG>(source.size()),
                            destination.data(), static_cast<ULONG>(destination.size()), nullptr, 0, 0);
  if (transform == nullptr) return false;
  dc.icm_transform = transform;
  dc.icm_on = true;
  return true;
}

}  // namespace

void end_device_icm(PrinterDc& dc) {
  if (!dc.icm_on) return;
  dc.icm_on = false;
  const HANDLE transform = dc.icm_transform;
  dc.icm_transform = nullptr;
  if (transform == nullptr || dc.pdev == nullptr) return;
  const auto remove = driver_hook<PFN_DrvIcmDeleteColorTransform>(dc, INDEX_DrvIcmDeleteColorTransform);
  if (remove != nullptr) remove(dc.pdev->dhpdev, transform);
}

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

using winplat::gdi::DriverLock;

extern "C" WINPLAT_EXPORT int WINAPI EnumICMProfilesW(HDC hdc, ICMENUMPROCW proc, LPARAM param) {
  const auto dc = winplat::gdi::find_dc(hdc);
  if (dc == nullptr) return -1;
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  int answer = -1;
  const std::u16string folder = winplat::icm::color_directory();
  for (const auto& name : winplat::icm::associated_profiles(dc->device_name)) {
    std::u16string path = folder + u"\\" + name;
    answer = proc(path.data(), param);
    if (answer == 0) break;
  }
  return answer;
}

extern "C" WINPLAT_EXPORT int WINAPI SetICMMode(HDC hdc, int mode) {
  const auto dc = winplat::gdi::find_dc(hdc);
  if (dc == nullptr) return 0;
  const DriverLock lock(dc->module->lock);
  if (!winplat::gdi::dc_is_alive(*dc)) return 0;
  const int previous = dc->icm_on ? ICM_ON : ICM_OFF;
  switch (mode) {
    case ICM_QUERY:
      return previous;
    case ICM_OFF:
      winplat::gdi::end_device_icm(*dc);
      return previous;
    case ICM_ON:
      if ((dc->pdev->devinfo.flGraphicsCaps & GCAPS_ICM) == 0) {
        // The engine would match colours itself; there is no drawing to match yet.
        dc->icm_on = true;
        return previous;
      }
      // Asked anew each time; the driver decides what becomes of a transform it already holds.
      {
        const HANDLE held = dc->icm_transform;
        if (!winplat::gdi::start_device_icm(*dc)) {
          dc->icm_transform = held;
          return 0;
        }
      }
      return previous;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}
