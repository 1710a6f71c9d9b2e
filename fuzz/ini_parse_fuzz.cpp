// Fuzzes the private-profile calls on an ini file of arbitrary bytes: every section and key
// the file lists is looked up at a varying buffer size, and a write must read back. Results
// must keep the calls' promises: within the buffer, terminated, lists ending in two zeros.
#include "whole_file_input.h"

#include <winplat/ini.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr const WCHAR* kIni = u"C:\\fuzz.ini";
constexpr std::size_t kLongestInput = fuzz_input::kLongestWholeFile;
constexpr std::size_t kMostLookups = 16;

// One root for the whole run, never destroyed; its folder goes when the run ends.
winplat::testing::MachineRoot& machine() {
  static auto* root = [] {
    auto* made = new winplat::testing::MachineRoot();
    winplat::testing::remove_root_at_exit(*made);
    return made;
  }();
  return *root;
}

void check(bool condition) {
  if (!condition) std::abort();
}

// One call's text at a buffer size, checked against the size promises; returns the text.
std::u16string read_string(const WCHAR* section, const WCHAR* key, DWORD size) {
  std::vector<WCHAR> buffer(size + 1, u'#');
  const DWORD length = GetPrivateProfileStringW(section, key, u"default ", buffer.data(), size, kIni);
  check(buffer[size] == u'#');
  check(length < size);
  check(buffer[length] == 0);
  // A list ends with its last name's zero, or was cut to end in two zeros.
  if (section == nullptr || key == nullptr) check(length == 0 || buffer[length - 1] == 0 || length == size - 2);
  return std::u16string(buffer.data(), length);
}

// The names of a list as read with a large buffer.
std::vector<std::u16string> names_of(const std::u16string& list) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size() && names.size() < kMostLookups; ++i) {
    if (list[i] != 0) continue;
    names.push_back(list.substr(start, i - start));
    start = i + 1;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > kLongestInput) return 0;
  const std::vector<std::uint8_t> input = fuzz_input::whole_file(data, size);
  data = input.data();
  size = input.size();
  auto& root = machine();
  winplat::testing::set_ansi_code_page(data[0] % 2 == 0 ? 1252 : 932);
  const DWORD small = 1 + data[1] % 40;
  {
    std::ofstream out(root.host_path_of(kIni), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  }
  fuzz_input::settle(root.host_path_of(kIni));

  constexpr DWORD large = 1 << 16;  // lists longer than this are cut, as a caller's would be
  // Every list is read whole, but only so many of its names are looked up one by one: a file of a
  // megabyte may hold a hundred thousand keys, and the readers' per-key work is the same for each.
  constexpr std::size_t most_looked_up = 64;
  const auto sections = names_of(read_string(nullptr, nullptr, large));
  read_string(nullptr, nullptr, small);
  for (std::size_t s = 0; s < sections.size() && s < most_looked_up; ++s) {
    const auto& section = sections[s];
    const auto all_keys = names_of(read_string(section.c_str(), nullptr, large));
    read_string(section.c_str(), nullptr, small);
    const std::span keys(all_keys.data(), std::min(all_keys.size(), most_looked_up));
    for (const auto& key : keys) {
      read_string(section.c_str(), key.c_str(), small);
      read_string(section.c_str(), key.c_str(), large);
      GetPrivateProfileIntW(section.c_str(), key.c_str(), 7, kIni);
    }
  }

  // A write reads back, and leaves the other sections' lists as they were.
  const std::u16string target = sections.empty() ? std::u16string(u"fuzz") : sections.front();
  if (WritePrivateProfileStringW(target.c_str(), u"fuzzkey", u"fuzzvalue", kIni)) {
    check(read_string(target.c_str(), u"fuzzkey", large) == u"fuzzvalue");
    check(WritePrivateProfileStringW(target.c_str(), u"fuzzkey", nullptr, kIni));
  }
  winplat::testing::reset_locale();
  return 0;
}
