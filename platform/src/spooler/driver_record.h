// The driver record a printer keeps (<printer folder>/driver.conf): the driver's name and
// the full OS paths of the graphics driver, its data file, its user-interface library and
// the libraries it depends on. UTF-8 lines of key=value; dependent_file= repeats.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winplat::spooler {

struct DriverRecord {
  std::u16string name;
  std::u16string driver_path;
  std::u16string data_file;
  std::u16string config_file;
  std::vector<std::u16string> dependent_files;
};

// The printer's record, or nothing when it has none (or one without a driver path).
std::optional<DriverRecord> read_driver_record(const std::filesystem::path& folder);
// False for a record without a name or driver path, text a line cannot hold (control
// characters, unpaired surrogates), or a file that cannot be written.
bool store_driver_record(const std::filesystem::path& folder, const DriverRecord& record);

}  // namespace winplat::spooler
