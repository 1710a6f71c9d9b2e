// MSCMS.DLL: the image colour-management library as the system loads it by name. Its
// exports are libwinplat's colour management, so a transform made through one is the same
// handle in the other.
#include "icm/icm_state.h"

namespace icm = winplat::icm;

extern "C" {

// Forwards its arguments unchanged to the colour-management state that libwinplat's own export
// also uses, so a profile handle opened here is the same kind of handle libwinplat accepts, and
// the reverse.
WINPLAT_EXPORT HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess, DWORD dwShareMode,
                                                 DWORD dwCreationMode) {
  return icm::open_color_profile(pProfile, dwDesiredAccess, dwShareMode, dwCreationMode);
}

// Closes a profile handle from either module, since both reach the same icm state.
WINPLAT_EXPORT BOOL WINAPI CloseColorProfile(HPROFILE hProfile) { return icm::close_color_profile(hProfile); }

// The validity answer and its pbValid output come straight from the shared icm routine.
WINPLAT_EXPORT BOOL WINAPI IsColorProfileValid(HPROFILE hProfile, PBOOL pbValid) {
  return icm::is_color_profile_valid(hProfile, pbValid);
}

// The machine name, the buffer and its in/out size pass through as given; icm fills them.
WINPLAT_EXPORT BOOL WINAPI GetColorDirectoryW(LPCWSTR pMachineName, LPWSTR pBuffer, PDWORD pdwSize) {
  return icm::get_color_directory(pMachineName, pBuffer, pdwSize);
}

// Installing, associating and disassociating profiles all act on the one icm state, so a profile
// installed through this module is visible through libwinplat.
WINPLAT_EXPORT BOOL WINAPI InstallColorProfileW(LPCWSTR pMachineName, LPCWSTR pProfileName) {
  return icm::install_color_profile(pMachineName, pProfileName);
}

WINPLAT_EXPORT BOOL WINAPI AssociateColorProfileWithDeviceW(LPCWSTR pMachineName, LPCWSTR pProfileName,
                                                            LPCWSTR pDeviceName) {
  return icm::associate_color_profile(pMachineName, pProfileName, pDeviceName);
}

WINPLAT_EXPORT BOOL WINAPI DisassociateColorProfileFromDeviceW(LPCWSTR pMachineName, LPCWSTR pProfileName,
                                                               LPCWSTR pDeviceName) {
  return icm::disassociate_color_profile(pMachineName, pProfileName, pDeviceName);
}

// Transform handles made here are the ones DeleteColorTransform and TranslateBitmapBits below
// accept, and libwinplat's exports accept them too.
WINPLAT_EXPORT HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace, HPROFILE hDestProfile,
                                                       HPROFILE hTargetProfile, DWORD dwFlags) {
  return icm::create_color_transform(pLogColorSpace, hDestProfile, hTargetProfile, dwFlags);
}

// The profile array, the intents and the preferred CMM index reach icm unchanged; any checking of
// the counts happens there.
WINPLAT_EXPORT HTRANSFORM WINAPI CreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles,
                                                             PDWORD padwIntent, DWORD nIntents, DWORD dwFlags,
                                                             DWORD indexPreferredCMM) {
  return icm::create_multi_profile_transform(pahProfiles, nProfiles, padwIntent, nIntents, dwFlags,
                                             indexPreferredCMM);
}

WINPLAT_EXPORT BOOL WINAPI DeleteColorTransform(HTRANSFORM hxform) { return icm::delete_color_transform(hxform); }

// Every bitmap argument, including the progress callback and its data, is passed on in the same
// order.
WINPLAT_EXPORT BOOL WINAPI TranslateBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits, BMFORMAT bmInput,
                                               DWORD dwWidth, DWORD dwHeight, DWORD dwInputStride, PVOID pDestBits,
                                               BMFORMAT bmOutput, DWORD dwOutputStride, PBMCALLBACKFN pfnCallback,
                                               LPARAM ulCallbackData) {
  return icm::translate_bitmap_bits(hColorTransform, pSrcBits, bmInput, dwWidth, dwHeight, dwInputStride, pDestBits,
                                    bmOutput, dwOutputStride, pfnCallback, ulCallbackData);
}

}  // extern "C"
