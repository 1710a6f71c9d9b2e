// The driver record kept with each printer, and the control calls that set and read it.
#include "spooler/driver_record.h"

#include "common/text.h"
#include "spooler/spool_layout.h"

#include <winplat/testing/machine.h>

#include <algorithm>
#include <sstream>

namespace winplat::spooler {

namespace {

constexpr const char* record_file_name = "driver.conf";

// A value one line can carry, as UTF-8; nothing for text it cannot.
std::optional<std::string> line_value(std::u16string_view value) {
  // Any control character, newline and carriage return included, makes the value unstorable, so
  // one value can never break into a second line of the record.
  if (std::any_of(value.begin(), value.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; })) return std::nullopt;
  return text::to_utf8_strict(value);
}

}  // namespace

std::optional<DriverRecord> read_driver_record(const std::filesystem::path& folder) {
  // Each line splits at its first '=', so "driver_path=C:\a=b" reads back as key "driver_path" and
  // value "C:\a=b". Lines without '=' and unknown keys are skipped, a repeated single key keeps
  // its last value, and dependent_file lines gather in file order.
  std::istringstream lines(read_text_file(folder / record_file_name));
  DriverRecord record;
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    std::u16string value = text::to_utf16(std::string_view(line).substr(equals + 1));
    if (key == "name") {
      record.name = std::move(value);
    } else if (key == "driver_path") {
      record.driver_path = std::move(value);
    } else if (key == "data_file") {
      record.data_file = std::move(value);
    } else if (key == "config_file") {
      record.config_file = std::move(value);
    } else if (key == "dependent_file") {
      record.dependent_files.push_back(std::move(value));
    }
  }
  // A record without a driver path counts as none, even when other keys were read; an empty name
  // is accepted here although storing one fails.
  if (record.driver_path.empty()) return std::nullopt;
  return record;
}

bool store_driver_record(const std::filesystem::path& folder, const DriverRecord& record) {
  // Only name and driver_path are required; an empty data_file or config_file is still written, as
  // a bare "data_file=" line.
  if (record.name.empty() || record.driver_path.empty()) return false;
  std::string text;
  const auto add = [&text](const char* key, std::u16string_view value) {
    const auto encoded = line_value(value);
    if (!encoded) return false;
    text += std::string(key) + "=" + *encoded + "\n";
    return true;
  };
  // Values are checked in this order and the first that cannot be stored stops the call before
  // anything is written, so an existing driver.conf stays as it was.
  if (!add("name", record.name) || !add("driver_path", record.driver_path) || !add("data_file", record.data_file) ||
      !add("config_file", record.config_file)) {
    return false;
  }
  for (const auto& file : record.dependent_files) {
    if (!add("dependent_file", file)) return false;
  }
  // The whole record is written in one call, only after every value has passed.
  return write_text_file(folder / record_file_name, text);
}

}  // namespace winplat::spooler

// ---- Exports -----------------------------------------------------------------------------

namespace winplat::testing {

namespace {

// The folder of a printer that exists in the root.
std::optional<std::filesystem::path> existing_printer_folder(const std::filesystem::path& host_root,
                                                             std::u16string_view printer) {
  const auto folder = spooler::printer_folder(host_root, printer);
  std::error_code error;
  // A printer exists only when its printer.conf is a regular file; the error_code form turns a
  // failed check into "absent" instead of an exception.
  if (!folder || !std::filesystem::is_regular_file(*folder / "printer.conf", error)) return std::nullopt;
  return folder;
}

}  // namespace

WINPLAT_EXPORT bool set_printer_driver_record_in_root(const std::filesystem::path& host_root,
                                                      std::u16string_view printer, const DriverRecord& record) {
  const auto folder = existing_printer_folder(host_root, printer);
  if (!folder) return false;
  // The testing record's fields are passed in the order name, driver path, data file, config file,
  // dependent files.
  return spooler::store_driver_record(
      *folder, {record.name, record.driver_path, record.data_file, record.config_file, record.dependent_files});
}

WINPLAT_EXPORT std::optional<DriverRecord> printer_driver_record_in_root(const std::filesystem::path& host_root,
                                                                         std::u16string_view printer) {
  const auto folder = existing_printer_folder(host_root, printer);
  if (!folder) return std::nullopt;
  // Nothing when the printer has no driver record or its record lacks a driver path.
  auto stored = spooler::read_driver_record(*folder);
  if (!stored) return std::nullopt;
  return DriverRecord{std::move(stored->name), std::move(stored->driver_path), std::move(stored->data_file),
                      std::move(stored->config_file), std::move(stored->dependent_files)};
}

}  // namespace winplat::testing
