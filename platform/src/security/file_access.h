// The access lists of files and folders and the checks the file calls make against them (see
// winplat/security.h).
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <vector>

namespace winplat::security {

struct AccessEntry {
  BYTE type = 0;   // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
  BYTE flags = 0;  // inheritance
  DWORD mask = 0;
  std::vector<BYTE> sid;
};

// The list that governs the host path (its own, inherited or the default).
std::vector<AccessEntry> effective_list(const std::filesystem::path& host);
bool store_list(const std::filesystem::path& host, const std::vector<AccessEntry>& entries);

// Whether the current user may do this; false with ERROR_ACCESS_DENIED set when not. Without
// enforcement every check passes.
bool may_access(const std::filesystem::path& host, DWORD wanted);
// Writing a file: write access to it when it exists, else the right to add a file to its folder.
bool may_write_file(const std::filesystem::path& host);
bool may_read_file(const std::filesystem::path& host);
bool may_create_folder(const std::filesystem::path& host);
bool may_delete(const std::filesystem::path& host);

}  // namespace winplat::security

namespace winplat::security {

// The read-only, hidden and system marks SetFileAttributesW stores for a path:
// <root>/.security/marks, "<path><TAB><marks hex>" lines. Read-only is kept here rather than in
// the host file's write bit, which a process of the host's administrator would ignore.
DWORD stored_marks(const std::filesystem::path& host);
bool store_marks(const std::filesystem::path& host, DWORD marks);

// Whether a call may change, replace or remove the existing file: false with ERROR_ACCESS_DENIED
// set when it is marked read-only, whoever runs the process.
bool may_change_file(const std::filesystem::path& host);

// The marks follow a file that is renamed, and go with a file that is removed, so that a new file
// of the same name starts without them.
void move_marks(const std::filesystem::path& from, const std::filesystem::path& to);
void forget_marks(const std::filesystem::path& host);

}  // namespace winplat::security
