// The colour-management area's shared pieces: the tables of open profiles and transforms
// (Little CMS objects behind OS handles), the colour directory and the profiles associated
// with each printer.
#pragma once

#include <winplat/icm.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winplat::icm {

// The Little CMS profile behind an open handle, or null (with ERROR_INVALID_HANDLE set).
void* profile_of(HPROFILE profile);

// The colour directory as an OS path without a trailing backslash.
std::u16string color_directory();

// The printer's associated profiles, default first: file names in the colour directory.
std::vector<std::u16string> associated_profiles(std::u16string_view printer);

// The calls behind the exports, which libwinplat and the MSCMS.DLL module both export.
WINPLAT_EXPORT HPROFILE open_color_profile(PPROFILE profile, DWORD access, DWORD share, DWORD creation);
WINPLAT_EXPORT BOOL close_color_profile(HPROFILE profile);
WINPLAT_EXPORT BOOL is_color_profile_valid(HPROFILE profile, PBOOL valid);
WINPLAT_EXPORT BOOL get_color_directory(LPCWSTR machine, LPWSTR buffer, PDWORD size);
WINPLAT_EXPORT BOOL install_color_profile(LPCWSTR machine, LPCWSTR profile);
WINPLAT_EXPORT BOOL associate_color_profile(LPCWSTR machine, LPCWSTR profile, LPCWSTR device);
WINPLAT_EXPORT BOOL disassociate_color_profile(LPCWSTR machine, LPCWSTR profile, LPCWSTR device);
WINPLAT_EXPORT HTRANSFORM create_color_transform(LPLOGCOLORSPACEW color_space, HPROFILE destination,
                                                 HPROFILE target, DWORD flags);
WINPLAT_EXPORT HTRANSFORM create_multi_profile_transform(PHPROFILE profiles, DWORD count, PDWORD intents,
                                                         DWORD intent_count, DWORD flags, DWORD preferred_cmm);
WINPLAT_EXPORT BOOL delete_color_transform(HTRANSFORM transform);
WINPLAT_EXPORT BOOL translate_bitmap_bits(HTRANSFORM transform, PVOID source, BMFORMAT source_format, DWORD width,
                                          DWORD height, DWORD source_stride, PVOID destination,
                                          BMFORMAT destination_format, DWORD destination_stride,
                                          PBMCALLBACKFN callback, LPARAM callback_data);

// Closes every profile and transform still open (a new machine root starts with none).
void close_all();

}  // namespace winplat::icm
