// The machine root: the folder that holds this machine's drives, its spooler and its
// configuration, chosen by WINPLAT_ROOT and read again whenever that variable changes.
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace winplat::root {

// The configuration file in the root: UTF-8 lines of key=value.
inline constexpr const char* config_file_name = "machine.conf";
inline constexpr const char* spool_folder_name = ".spool";

struct Machine {
  std::filesystem::path host_root;
  std::u16string system_directory;
  std::u16string windows_directory;
  DWORD major_version = 5;
  DWORD minor_version = 1;
  std::u16string user_name;
  std::map<std::string, std::string> values;  // every key of the file, for other areas
};

// The machine the calls act on, or null when WINPLAT_ROOT is unset or empty. A change of
// root closes the handles of the earlier one.
const Machine* current_machine();

// Forgets the cached configuration, so the next call reads it afresh.
void forget_machine();

// Reads a configuration file; missing keys keep the defaults of a fresh installation.
Machine read_machine_config(const std::filesystem::path& host_root);

}  // namespace winplat::root
