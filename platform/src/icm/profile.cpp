// Colour profiles: OS handles on Little CMS profiles, opened from a file or from memory.
//
// The profile's bytes are kept with the handle: Little CMS reads tags lazily from the memory
// it was opened on, and a caller may free its buffer as soon as the open returns.
#include "icm/icm_state.h"

#include "files/path.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/testing/cms.h>

#include <lcms2.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

namespace winplat::icm {

namespace {

// Larger files are not profiles the system takes.
constexpr std::size_t kLargestProfile = 64u << 20;
// An ICC header is 128 bytes. Anything shorter is refused before Little CMS sees it, and
// is_color_profile_valid also uses it as the smallest header size field it allows.
constexpr std::size_t kHeaderBytes = 128;

// Owned through a unique_ptr in the table. Every close path calls cmsCloseProfile on profile
// before the record, and with it bytes, is destroyed.
struct ProfileRecord {
  std::vector<BYTE> bytes;
  cmsHPROFILE profile = nullptr;
};

struct ProfileTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::unique_ptr<ProfileRecord>> open;
  // Handles are plain numbers looked up in the map and never dereferenced. The first open gets
  // 0x50000 and the next 0x50004, and the counter only grows, so a closed number is not reissued.
  std::uintptr_t next_handle = 0x50000;
};

// Built on first use; a function-local static makes that first construction thread-safe.
ProfileTable& table() {
  static ProfileTable instance;
  return instance;
}

// ICC header fields are big-endian: bytes 00 00 02 0C starting at at read as 524. The caller keeps
// at + 3 inside bytes.
std::uint32_t be32(const std::vector<BYTE>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Reads a PROFILE_FILENAME profile whole into out, setting the last error on each failure.
// bytes_given is cbDataSize in bytes, so 10 bytes allow at most 5 units, the zero among them.
bool read_profile_file(LPCWSTR name, DWORD bytes_given, std::vector<BYTE>& out) {
  // The name must be terminated within the size given.
  const DWORD units = bytes_given / sizeof(WCHAR);
  DWORD length = 0;
  while (length < units && name[length] != 0) ++length;
  // length == units means no zero was found within the size given; length == 0 is an empty name.
  if (length == units || length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::u16string path(name, length);
  // A bare name with no backslash, slash or drive colon is taken from the colour directory:
  // "a.icm" becomes the directory followed by "\a.icm".
  if (path.find_first_of(u"\\/:") == std::u16string::npos) path = color_directory() + u"\\" + path;
  const auto mapped = files::map_path(path.c_str());
  // No error is set here when the mapping fails.
  if (!mapped) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(mapped->host, error)) {
    SetLastError(files::missing_path_error(*mapped));
    return false;
  }
  const auto size = std::filesystem::file_size(mapped->host, error);
  if (error || size > kLargestProfile) {
    SetLastError(ERROR_INVALID_PROFILE);
    return false;
  }
  std::ifstream in(mapped->host, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A complete read stops with only eofbit set; any other failed stream state counts as a read
  // fault.
  if (!in.good() && !in.eof()) {
    SetLastError(ERROR_READ_FAULT);
    return false;
  }
  return true;
}

}  // namespace

// Looks the handle up under the table lock; the pointer is handed back after the lock is released.
void* profile_of(HPROFILE profile) {
  ProfileTable& t = table();
  const std::lock_guard lock(t.mutex);
  const auto found = t.open.find(reinterpret_cast<std::uintptr_t>(profile));
  if (found == t.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return found->second->profile;
}

HPROFILE open_color_profile(PPROFILE profile, DWORD access, DWORD share, DWORD creation) {
  (void)share;  // profiles are read whole at the open, so no one else's access matters
  // PROFILE_READWRITE passes this check, so it is reported below as ERROR_NOT_SUPPORTED rather
  // than as a bad parameter.
  if (profile == nullptr || profile->pProfileData == nullptr || profile->cbDataSize == 0 ||
      (access != PROFILE_READ && access != PROFILE_READWRITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Profiles are read here, never made or written.
  if (access != PROFILE_READ || creation != OPEN_EXISTING) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto record = std::make_unique<ProfileRecord>();
  // Both sources fill record->bytes, so a memory buffer is copied and the caller's pointer is not
  // kept.
  if (profile->dwType == PROFILE_FILENAME) {
    if (!read_profile_file(static_cast<LPCWSTR>(profile->pProfileData), profile->cbDataSize, record->bytes)) {
      return nullptr;
    }
  } else if (profile->dwType == PROFILE_MEMBUFFER) {
    if (profile->cbDataSize > kLargestProfile) {
      SetLastError(ERROR_INVALID_PROFILE);
      return nullptr;
    }
    const auto* bytes = static_cast<const BYTE*>(profile->pProfileData);
    record->bytes.assign(bytes, bytes + profile->cbDataSize);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // On each early return the unique_ptr frees the record, so nothing reaches the table.
  if (record->bytes.size() < kHeaderBytes) {
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  }
  record->profile = cmsOpenProfileFromMem(record->bytes.data(), static_cast<cmsUInt32Number>(record->bytes.size()));
  if (record->profile == nullptr) {
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  }
  // The lock is taken only for the insert; reading and parsing run without it.
  ProfileTable& t = table();
  const std::lock_guard lock(t.mutex);
  const std::uintptr_t handle = t.next_handle;
  t.next_handle += 4;
  t.open.emplace(handle, std::move(record));
  return reinterpret_cast<HPROFILE>(handle);
}

BOOL close_color_profile(HPROFILE profile) {
  // The record is taken out under the lock and closed after the lock is released. Its bytes are
  // freed only when record leaves scope, after cmsCloseProfile.
  std::unique_ptr<ProfileRecord> record;
  {
    ProfileTable& t = table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.open.find(reinterpret_cast<std::uintptr_t>(profile));
    if (found == t.open.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    record = std::move(found->second);
    t.open.erase(found);
  }
  cmsCloseProfile(record->profile);
  return TRUE;
}

// Returns TRUE whenever the handle is open, with the verdict in *valid. It returns FALSE only for
// a null valid or an unknown handle.
BOOL is_color_profile_valid(HPROFILE profile, PBOOL valid) {
  if (valid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ProfileTable& t = table();
  const std::lock_guard lock(t.mutex);
  const auto found = t.open.find(reinterpret_cast<std::uintptr_t>(profile));
  if (found == t.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The lock stays held, so the profile cannot be closed during the checks. Because bytes holds at
  // least 128 entries, the reads at offsets 0 and 36 stay inside it.
  const ProfileRecord& record = *found->second;
  // A sound header (its signature, a size no larger than the bytes) and tables that let the
  // profile convert colours in at least one direction.
  const bool header_sound = be32(record.bytes, 36) == 0x61637370 /* 'acsp' */ &&
                            be32(record.bytes, 0) <= record.bytes.size() && be32(record.bytes, 0) >= kHeaderBytes;
  cmsHPROFILE p = record.profile;
  // A matrix-shaper, a perceptual lookup table in either direction, or a device link all count as
  // convertible.
  const bool convertible = cmsIsMatrixShaper(p) || cmsIsCLUT(p, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) ||
                           cmsIsCLUT(p, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT) ||
                           cmsGetDeviceClass(p) == cmsSigLinkClass;
  *valid = header_sound && convertible ? TRUE : FALSE;
  return TRUE;
}

// Swaps the whole table out under the lock, then closes each profile unlocked. The records and
// their bytes are freed when open leaves scope.
void close_all_profiles() {
  std::map<std::uintptr_t, std::unique_ptr<ProfileRecord>> open;
  {
    ProfileTable& t = table();
    const std::lock_guard lock(t.mutex);
    open.swap(t.open);
  }
  for (auto& [handle, record] : open) cmsCloseProfile(record->profile);
}

}  // namespace winplat::icm

namespace winplat::testing {

// For tests: the number of profile handles open now.
WINPLAT_EXPORT std::size_t open_color_profile_count() {
  auto& t = icm::table();
  const std::lock_guard lock(t.mutex);
  return t.open.size();
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT HPROFILE WINAPI OpenColorProfileW(PPROFILE pProfile, DWORD dwDesiredAccess,
                                                            DWORD dwShareMode, DWORD dwCreationMode) {
  // Each export forwards its arguments unchanged.
  return winplat::icm::open_color_profile(pProfile, dwDesiredAccess, dwShareMode, dwCreationMode);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI CloseColorProfile(HPROFILE hProfile) {
  return winplat::icm::close_color_profile(hProfile);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IsColorProfileValid(HPROFILE hProfile, PBOOL pbValid) {
  return winplat::icm::is_color_profile_valid(hProfile, pbValid);
}
