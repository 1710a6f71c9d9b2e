// Colour matching through the system's colour management: the per-PDEV ICM_RECORD, its start
// and end around a document, the translation of one colour, and the ICM hooks' work.
#pragma once

#include <winplat/icm.h>
#include <winplat/types.h>

struct PDEV;
struct DRIVER_CONTEXT;

typedef HPROFILE(WINAPI* PFN_OpenColorProfileW)(PPROFILE, DWORD, DWORD, DWORD);
typedef BOOL(WINAPI* PFN_CloseColorProfile)(HPROFILE);
typedef BOOL(WINAPI* PFN_IsColorProfileValid)(HPROFILE, PBOOL);
typedef BOOL(WINAPI* PFN_GetColorDirectoryW)(LPCWSTR, LPWSTR, PDWORD);
typedef HTRANSFORM(WINAPI* PFN_CreateColorTransformW)(LPLOGCOLORSPACEW, HPROFILE, HPROFILE, DWORD);
typedef BOOL(WINAPI* PFN_DeleteColorTransform)(HTRANSFORM);
typedef BOOL(WINAPI* PFN_TranslateBitmapBits)(HTRANSFORM, PVOID, BMFORMAT, DWORD, DWORD, DWORD, PVOID, BMFORMAT, DWORD,
                                              PBMCALLBACKFN, LPARAM);

// The printer's name in full: names of shared queues run past the DEVMODE's 32 characters.
inline constexpr int kIcmPrinterNameChars = MAX_PATH;

struct ICM_RECORD {
  BYTE intent;  // the low byte of dmpIcmIntent
  HPROFILE profile;
  HTRANSFORM transform;
  HMODULE module;
  PFN_OpenColorProfileW open_color_profile;
  PFN_CloseColorProfile close_color_profile;
  PFN_IsColorProfileValid is_color_profile_valid;
  PFN_GetColorDirectoryW get_color_directory;
  PFN_CreateColorTransformW create_color_transform;
  PFN_DeleteColorTransform delete_color_transform;
  PFN_TranslateBitmapBits translate_bitmap_bits;
  WCHAR printer_name[kIcmPrinterNameChars];
};

// A zero-filled record from the driver heap with the printer's name (the device name the
// engine enabled the PDEV with); NULL without memory.
ICM_RECORD* IcmRecordCreate(LPCWSTR device_name);
void IcmRecordFree(ICM_RECORD* record);

// 1 when the library, its seven entry points and the printer's default profile are there
// (the transform may still be NULL); else 0 with everything taken released again.
INT IcmSystemStart(PDEV* pdev);
// Releases the transform, the profile and the library, each when held. Returns 1; a second
// call releases nothing.
INT IcmSystemEnd(PDEV* pdev);
// Translates one pixel (blue, green, red; with four_byte set, blue, green, red and an unused
// byte) from input into output. 1 when translated; 0 without a transform, without
// TranslateBitmapBits or with a NULL buffer.
INT IcmTranslateColor(const ICM_RECORD* record, const BYTE* input, BYTE* output, INT four_byte);

// The colour space's intent for a DEVMODE intent (1 saturation, 2 contrast, 3 colorimetric,
// 4 absolute colorimetric); other values pass unchanged.
LONG IcmGamutMatch(BYTE devmode_intent);
