// Image colour management of the stand-in OS, on Little CMS: colour profiles, transforms
// and bitmap translation (the library the system loads as MSCMS.DLL, also linkable), the
// colour directory and the profiles associated with each printer, and the ICM calls of GDI
// on printer DCs.
#pragma once

#include <winplat/gdi.h>
#include <winplat/types.h>

typedef HANDLE HPROFILE;
typedef HPROFILE* PHPROFILE;
typedef HANDLE HTRANSFORM;

// ---- Profiles ------------------------------------------------------------------------------
#define PROFILE_FILENAME 1
#define PROFILE_MEMBUFFER 2

#define PROFILE_READ 1
#define PROFILE_READWRITE 2

struct PROFILE {
  DWORD dwType;        // PROFILE_FILENAME or PROFILE_MEMBUFFER
  PVOID pProfileData;  // a wide file name (bare names are looked for in the colour directory) or the bytes
  DWORD cbDataSize;    // bytes of pProfileData (for a file name, its terminator included)
};
typedef PROFILE* PPROFILE;

// ---- Logical colour spaces -----------------------------------------------------------------
typedef LONG FXPT2DOT30;
struct CIEXYZ {
  FXPT2DOT30 ciexyzX;
  FXPT2DOT30 ciexyzY;
  FXPT2DOT30 ciexyzZ;
};
struct CIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
};

#define LCS_SIGNATURE 0x50534F43L            // 'PSOC'
#define LCS_CALIBRATED_RGB 0x00000000L
#define LCS_sRGB 0x73524742L                 // 'sRGB'
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20L  // 'Win '

#define LCS_GM_BUSINESS 0x00000001L
#define LCS_GM_GRAPHICS 0x00000002L
#define LCS_GM_IMAGES 0x00000004L
#define LCS_GM_ABS_COLORIMETRIC 0x00000008L

struct LOGCOLORSPACEW {
  DWORD lcsSignature;
  DWORD lcsVersion;
  DWORD lcsSize;
  LONG lcsCSType;
  LONG lcsIntent;
  CIEXYZTRIPLE lcsEndpoints;
  DWORD lcsGammaRed;
  DWORD lcsGammaGreen;
  DWORD lcsGammaBlue;
  WCHAR lcsFilename[MAX_PATH];
};
static_assert(sizeof(LOGCOLORSPACEW) == 588);
typedef LOGCOLORSPACEW* LPLOGCOLORSPACEW;

// CreateColorTransformW flags: the quality asked for, as the size of Little CMS's precalculated
// table (BEST_MODE the largest).
#define PROOF_MODE 0x00000001
#define NORMAL_MODE 0x00000002
#define BEST_MODE 0x00000003

// ---- Bitmap formats ------------------------------------------------------------------------
// Byte order in memory as the OS's RGBTRIPLE and RGBQUAD have it: BM_RGBTRIPLETS pixels are
// blue, green, red; BM_xRGBQUADS blue, green, red and an unused byte. The BGR forms are the
// other way round (red first).
enum BMFORMAT : DWORD {
  BM_RGBTRIPLETS = 0x0002,
  BM_BGRTRIPLETS = 0x0004,
  BM_xRGBQUADS = 0x0008,
  BM_xBGRQUADS = 0x0010,
};

// Called between rows; FALSE stops the translation.
typedef BOOL(CALLBACK* PBMCALLBACKFN)(ULONG ulMax, ULONG ulCurrent, LPARAM lParam);

// ---- GDI -----------------------------------------------------------------------------------
typedef int(CALLBACK* ICMENUMPROCW)(LPWSTR pszProfileName, LPARAM lParam);

#define ICM_OFF 1
#define ICM_ON 2
#define ICM_QUERY 3

extern "C" {

// ---- Profiles (MSCMS.DLL) ------------------------------------------------------------------
// Opens a profile for reading. dwShareMode and dwCreationMode are those of CreateFileW; a file
// must exist (OPEN_EXISTING). NULL with ERROR_INVALID_PARAMETER for a bad PROFILE or access,
// ERROR_FILE_NOT_FOUND for a missing file, ERROR_INVALID_PROFILE for bytes that are not a
// profile.
WINPLAT_EXPORT HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                                 DWORD dwCreationMode);
WINPLAT_EXPORT BOOL WINAPI CloseColorProfile(HPROFILE hProfile);
// *pbValid: whether the profile's header and required tags are sound for its class.
WINPLAT_EXPORT BOOL WINAPI IsColorProfileValid(HPROFILE hProfile, PBOOL pbValid);
// The colour directory (<system directory>\spool\drivers\color). Two-call form: *pdwSize is
// the buffer's size in bytes; too small (or no buffer) gives ERROR_INSUFFICIENT_BUFFER with
// the size needed, terminator included.
WINPLAT_EXPORT BOOL WINAPI GetColorDirectoryW(LPCWSTR pMachineName, LPWSTR pBuffer, PDWORD pdwSize);
// Copies a profile file into the colour directory (a file already there is replaced), with the
// caller's rights: ERROR_ACCESS_DENIED when they may not read the file or write the directory.
WINPLAT_EXPORT BOOL WINAPI InstallColorProfileW(LPCWSTR pMachineName, LPCWSTR pProfileName);
// Adds a profile (a file name in the colour directory) to the printer's associated profiles,
// or removes it; the first associated profile is the printer's default.
WINPLAT_EXPORT BOOL WINAPI AssociateColorProfileWithDeviceW(LPCWSTR pMachineName, LPCWSTR pProfileName,
                                                            LPCWSTR pDeviceName);
WINPLAT_EXPORT BOOL WINAPI DisassociateColorProfileFromDeviceW(LPCWSTR pMachineName, LPCWSTR pProfileName,
                                                               LPCWSTR pDeviceName);

// ---- Transforms ----------------------------------------------------------------------------
// From the logical colour space to the destination profile, through the target profile when
// one is given (proofing). The colour space must carry LCS_SIGNATURE, version 0x400 and a size
// of at least 588; LCS_sRGB and LCS_WINDOWS_COLOR_SPACE are sRGB, LCS_CALIBRATED_RGB is not
// offered (ERROR_NOT_SUPPORTED). The intent is the colour space's: an lcsIntent other than the
// four LCS_GM_* values is refused with ERROR_INVALID_PARAMETER (business is the ICC's
// saturation intent, graphics relative colorimetric, images perceptual).
WINPLAT_EXPORT HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile,
                                                       HPROFILE hTargetProfile, DWORD dwFlags);
// Between profiles: the first is the source, the last the destination; padwIntent holds one
// ICC intent (0..3) per profile or a single one for all.
WINPLAT_EXPORT HTRANSFORM WINAPI CreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles,
                                                             PDWORD padwIntent, DWORD nIntents, DWORD dwFlags,
                                                             DWORD indexPreferredCMM);
WINPLAT_EXPORT BOOL WINAPI DeleteColorTransform(HTRANSFORM hxform);
// Translates dwWidth × dwHeight pixels. A stride of 0 means rows padded to 4 bytes. The
// callback, when given, is called before each row after the first; FALSE stops with
// ERROR_CANCELLED.
WINPLAT_EXPORT BOOL WINAPI TranslateBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits, BMFORMAT bmInput,
                                               DWORD dwWidth, DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits,
                                               BMFORMAT bmOutput, DWORD dwOutputStride, PBMCALLBACKFN pfnCallback,
                                               LPARAM ulCallbackData);

// ---- GDI on printer DCs (libwinplat) -------------------------------------------------------
// The profiles associated with the DC's printer, default first, as full OS paths; the
// callback returns 0 to stop. Returns the callback's last answer, or -1 when none was offered
// (or for a handle that is not a DC).
WINPLAT_EXPORT int WINAPI EnumICMProfilesW(HDC hdc, ICMENUMPROCW proc, LPARAM param);
// ICM_ON on a device that matches colours itself (GCAPS_ICM) asks the driver for a transform
// from sRGB (the DC's colour space) to the printer's default profile (DrvIcmCreateColorTransform,
// with the profile's bytes); every ICM_ON asks anew, as after a change of the DC's colour space. ICM_OFF, and DeleteDC while on, release it (DrvIcmDeleteColorTransform). ICM_QUERY
// answers ICM_ON or ICM_OFF. Returns the previous mode, 0 on failure.
WINPLAT_EXPORT int WINAPI SetICMMode(HDC hdc, int mode);

}  // extern "C"
