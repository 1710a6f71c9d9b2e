// Colour matching through the system's colour management, and the ICM hooks.
//
// The system path loads the colour-management library by name at each document start and
// finds the printer's default profile the way an application would: a device context on the
// printer and the profiles GDI enumerates for it. That device context is on this same driver,
// so its creation re-enters DrvEnablePDEV from inside DrvStartDoc; the engine's lock on the
// driver is recursive for this reason.
#include "grfront/colour/icm_system.h"

#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <cstring>

namespace {

constexpr int kDefaultProfileChars = 260;
constexpr DWORD kColorSpaceVersion = 0x400;

// The printer's default profile, as the enumeration offers it. Process-wide: two documents
// must not look their profiles up at the same time (the engine serialises entries into the
// driver).
WCHAR g_default_profile[kDefaultProfileChars];

int CALLBACK take_first_profile(LPWSTR name, LPARAM /*param*/) {
  int i = 0;
  for (; name != nullptr && i < kDefaultProfileChars - 1 && name[i] != 0; ++i) g_default_profile[i] = name[i];
  g_default_profile[i] = 0;
  return 0;  // the first one is the default: stop
}

template <typename Function>
bool resolve(HMODULE module, const char* name, Function& out) {
  out = winplat::proc_cast<Function>(GetProcAddress(module, name));
  return out != nullptr;
}

void find_default_profile(PDEV* pdev, LPWSTR printer_name) {
  g_default_profile[0] = 0;
  DEVMODEW* devmode = nullptr;
  const LONG size = DocumentPropertiesW(nullptr, pdev->printer, printer_name, nullptr, nullptr, 0);
  if (size > 0) {
    devmode = static_cast<DEVMODEW*>(GfMemAlloc(static_cast<SIZE_T>(size)));
    if (devmode != nullptr &&
        DocumentPropertiesW(nullptr, pdev->printer, printer_name, devmode, nullptr, DM_OUT_BUFFER) != IDOK) {
      GfMemFree(devmode);
      devmode = nullptr;
    }
  }
  HDC dc = CreateDCW(u"WINSPOOL", printer_name, nullptr, devmode);
  if (devmode != nullptr) GfMemFree(devmode);
  if (dc == nullptr) return;
  EnumICMProfilesW(dc, take_first_profile, 0);
  DeleteDC(dc);
}

LOGCOLORSPACEW windows_color_space(BYTE intent) {
  LOGCOLORSPACEW space{};
  space.lcsSignature = LCS_SIGNATURE;
  space.lcsVersion = kColorSpaceVersion;
  space.lcsSize = sizeof space;
  space.lcsCSType = LCS_WINDOWS_COLOR_SPACE;
  space.lcsIntent = IcmGamutMatch(intent);
  return space;
}

void release_hook_transform(PDEV* pdev) {
  if (pdev->icm_hook_transform != nullptr) DeleteColorTransform(pdev->icm_hook_transform);
  if (pdev->icm_hook_profile != nullptr) CloseColorProfile(pdev->icm_hook_profile);
  pdev->icm_hook_transform = nullptr;
  pdev->icm_hook_profile = nullptr;
}

}  // namespace

LONG IcmGamutMatch(BYTE devmode_intent) {
  switch (devmode_intent) {
    case 1:
      return LCS_GM_BUSINESS;
    case 2:
      return LCS_GM_IMAGES;
    case 3:
      return LCS_GM_GRAPHICS;
    case 4:
      return LCS_GM_ABS_COLORIMETRIC;
    default:
      return devmode_intent;
  }
}

ICM_RECORD* IcmRecordCreate(LPCWSTR device_name) {
  auto* record = static_cast<ICM_RECORD*>(GfMemAlloc(sizeof(ICM_RECORD)));
  if (record == nullptr) return nullptr;
  std::memset(static_cast<void*>(record), 0, sizeof(ICM_RECORD));
  int i = 0;
  for (; device_name != nullptr && i < kIcmPrinterNameChars - 1 && device_name[i] != 0; ++i) {
    record->printer_name[i] = device_name[i];
  }
  record->printer_name[i] = 0;
  return record;
}

void IcmRecordFree(ICM_RECORD* record) {
  if (record != nullptr) GfMemFree(record);
}

INT IcmSystemStart(PDEV* pdev) {
  ICM_RECORD* record = pdev->color_management;
  if (record == nullptr) return 0;
  record->intent = static_cast<BYTE>(pdev->devmode.dmpIcmIntent & 0xFF);
  // Without the name the engine gave, the DEVMODE's (possibly cut) name is all there is.
  if (record->printer_name[0] == 0) {
    int i = 0;
    for (; i < CCHDEVICENAME - 1 && pdev->devmode.dmDeviceName[i] != 0; ++i) {
      record->printer_name[i] = pdev->devmode.dmDeviceName[i];
    }
    record->printer_name[i] = 0;
  }

  record->module = LoadLibraryW(u"MSCMS.DLL");
  if (record->module == nullptr || !resolve(record->module, "OpenColorProfileW", record->open_color_profile) ||
      !resolve(record->module, "IsColorProfileValid", record->is_color_profile_valid) ||
      !resolve(record->module, "CloseColorProfile", record->close_color_profile) ||
      !resolve(record->module, "GetColorDirectoryW", record->get_color_directory) ||
      !resolve(record->module, "CreateColorTransformW", record->create_color_transform) ||
      !resolve(record->module, "DeleteColorTransform", record->delete_color_transform) ||
      !resolve(record->module, "TranslateBitmapBits", record->translate_bitmap_bits)) {
    IcmSystemEnd(pdev);
    return 0;
  }

  find_default_profile(pdev, record->printer_name);
  int length = 0;
  while (length < kDefaultProfileChars && g_default_profile[length] != 0) ++length;
  if (length == 0) {
    IcmSystemEnd(pdev);
    return 0;
  }
  PROFILE profile{};
  profile.dwType = PROFILE_FILENAME;
  profile.pProfileData = g_default_profile;
  profile.cbDataSize = static_cast<DWORD>(2 * length + 2);
  record->profile = record->open_color_profile(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  BOOL valid = FALSE;
  if (record->profile != nullptr && (!record->is_color_profile_valid(record->profile, &valid) || !valid)) {
    record->close_color_profile(record->profile);
    record->profile = nullptr;
  }
  if (record->profile == nullptr) {
    IcmSystemEnd(pdev);
    return 0;
  }
  LOGCOLORSPACEW space = windows_color_space(record->intent);
  record->transform = record->create_color_transform(&space, record->profile, nullptr, BEST_MODE);
  return 1;
}

INT IcmSystemEnd(PDEV* pdev) {
  ICM_RECORD* record = pdev->color_management;
  if (record == nullptr) return 1;
  if (record->transform != nullptr && record->delete_color_transform != nullptr) {
    record->delete_color_transform(record->transform);
  }
  if (record->profile != nullptr && record->close_color_profile != nullptr) {
    record->close_color_profile(record->profile);
  }
  if (record->module != nullptr) FreeLibrary(record->module);
  record->transform = nullptr;
  record->profile = nullptr;
  record->module = nullptr;
  record->open_color_profile = nullptr;
  record->close_color_profile = nullptr;
  record->is_color_profile_valid = nullptr;
  record->get_color_directory = nullptr;
  record->create_color_transform = nullptr;
  record->delete_color_transform = nullptr;
  record->translate_bitmap_bits = nullptr;
  return 1;
}

INT IcmTranslateColor(const ICM_RECORD* record, const BYTE* input, BYTE* output, INT four_byte) {
  if (record == nullptr || record->transform == nullptr || record->translate_bitmap_bits == nullptr ||
      input == nullptr || output == nullptr) {
    return 0;
  }
  const BMFORMAT format = four_byte != 0 ? BM_xRGBQUADS : BM_RGBTRIPLETS;
  const auto progress = [](ULONG, ULONG, LPARAM) -> BOOL { return TRUE; };
  return record->translate_bitmap_bits(record->transform, const_cast<BYTE*>(input), format, 1, 1, 0, output, format,
                                       0, progress, 0)
             ? 1
             : 0;
}

// ---- Hooks ----------------------------------------------------------------------------------

HANDLE DrvIcmCreateColorTransform(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev, LOGCOLORSPACEW* pLogColorSpace,
                                  PVOID /*pvSourceProfile*/, ULONG /*cjSourceProfile*/, PVOID pvDestProfile,
                                  ULONG cjDestProfile, PVOID /*pvTargetProfile*/, ULONG /*cjTargetProfile*/,
                                  DWORD /*dwReserved*/) {
  if (!IsValidPdev(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  // One transform per PDEV: a new one replaces, and releases, the one held.
  release_hook_transform(pdev);
  PROFILE profile{};
  profile.dwType = PROFILE_MEMBUFFER;
  profile.pProfileData = pvDestProfile;
  profile.cbDataSize = cjDestProfile;
  pdev->icm_hook_profile = OpenColorProfileW(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (pdev->icm_hook_profile == nullptr) return nullptr;
  pdev->icm_hook_transform = CreateColorTransformW(pLogColorSpace, pdev->icm_hook_profile, nullptr, BEST_MODE);
  return pdev->icm_hook_transform;
}

BOOL DrvIcmDeleteColorTransform(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev, HANDLE /*hcmXform*/) {
  if (!IsValidPdev(dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  release_hook_transform(reinterpret_cast<PDEV*>(dhpdev));
  return TRUE;
}

BOOL DrvIcmCheckBitmapBits(DRIVER_CONTEXT* /*context*/, DHPDEV /*dhpdev*/, HANDLE /*hColorTransform*/,
                           SURFOBJ* /*pso*/, PBYTE /*paResults*/) {
  // The driver checks no gamut.
  return FALSE;
}
