// The machine root and its configuration file.
//
// Tests make a fresh root per case in one process, so the root is looked up at every call
// (a getenv and a compare) instead of once at load time.
#include "root/machine.h"

#include "common/text.h"
#include "kernel/handles.h"

#include <cstdlib>
#include <fstream>
#include <optional>

namespace winplat::root {

namespace {

// Holds the value of WINPLAT_ROOT that the cached machine was read for, together with that
// machine. An empty `machine` makes the next current_machine() read the configuration file again,
// even when the variable has not changed.
struct RootCache {
  std::string root_variable;
  std::optional<Machine> machine;
};

RootCache& cache() {
  static RootCache instance;
  return instance;
}

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line endings still
// parses. For example " 5\r" gives "5", and a line part that is all blanks gives an empty string.
std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// Accepts only 1 to 9 decimal digits. The largest such value, 999,999,999, fits in a DWORD, so
// stoul never throws or overflows here. Values such as "", "-1", "5.1" or "10000000000" give the
// fallback.
DWORD parse_number(const std::string& text, DWORD fallback) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  return static_cast<DWORD>(std::stoul(text));
}

}  // namespace

Machine read_machine_config(const std::filesystem::path& host_root) {
  Machine machine;
  machine.host_root = host_root;
  std::ifstream file(host_root / config_file_name);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Both key and value are trimmed, and the value is everything after the first '=': "a = b=c"
    // stores a → "b=c". A later line with the same key overwrites the earlier one.
    machine.values[trim(std::string_view(line).substr(0, equals))] = trim(std::string_view(line).substr(equals + 1));
  }
  const auto value_of = [&](const char* key, const char* fallback) {
    const auto found = machine.values.find(key);
    return found == machine.values.end() ? std::string(fallback) : found->second;
  };
  machine.system_directory = text::to_utf16(value_of("system_directory", "C:\\WINDOWS\\system32"));
  machine.windows_directory = text::to_utf16(value_of("windows_directory", "C:\\WINDOWS"));
  machine.major_version = parse_number(value_of("major_version", ""), 5);
  machine.minor_version = parse_number(value_of("minor_version", ""), 1);
  machine.user_name = text::to_utf16(value_of("user_name", "Administrator"));
  return machine;
}

const Machine* current_machine() {
  const char* variable = std::getenv("WINPLAT_ROOT");
  const std::string root_variable = variable == nullptr ? std::string() : std::string(variable);
  auto& c = cache();
  if (c.machine && root_variable == c.root_variable) return &*c.machine;
  // A change of root closes every kernel object, open registry keys included, before the new root
  // is adopted. forget_machine() leaves root_variable as it is, so re-reading the same root keeps
  // the handles.
  if (root_variable != c.root_variable) {
    kernel::close_all_objects();
    c.root_variable = root_variable;
  }
  // The old machine is dropped before reading, so that an unset or empty variable leaves no
  // machine and returns null.
  c.machine.reset();
  if (root_variable.empty()) return nullptr;
  c.machine = read_machine_config(root_variable);
  return &*c.machine;
}

void forget_machine() {
  cache().machine.reset();
}

}  // namespace winplat::root
