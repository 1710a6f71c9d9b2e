// OS paths (C:\dir\name) and where they live in the machine root.
//
// Drive X: is the folder <root>/x/. Names compare without regard to case, so every name is
// stored in lower case on disk and each path component is folded before it is used.
// Relative paths resolve against C:\, the process's current directory, and a drive-relative
// path (X:name) against that drive's root, which is every drive's current directory here.
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace winplat::files {

struct MappedPath {
  std::filesystem::path host;  // where the file or folder lives
  std::u16string full;         // the normalised OS path, X:\dir\name
  bool is_drive_root = false;
};

// Maps an OS path into the given root; on failure returns nothing and sets *error to the
// OS's error for that path (ERROR_INVALID_NAME, ERROR_FILENAME_EXCED_RANGE ...).
std::optional<MappedPath> map_path(const std::filesystem::path& host_root, std::u16string_view os_path, DWORD* error);

// Maps an OS path into the current machine root, setting the last error on failure
// (ERROR_PATH_NOT_FOUND when there is no machine root at all).
std::optional<MappedPath> map_path(LPCWSTR os_path);

// The error for a path that does not exist: whether its folder exists tells a missing file
// from a missing path.
DWORD missing_path_error(const MappedPath& path);

// The OS error for a failed host call's errno.
DWORD error_from_errno(int error_number);

}  // namespace winplat::files
