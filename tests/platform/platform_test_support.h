// Shared pieces of the platform tests: a fixture with a fresh machine root, and small
// helpers for files through the OS calls and on the host.
#pragma once

#include <winplat/windows.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform_test {

// A value no call sets, to tell "left alone" from "set to success".
inline constexpr DWORD sentinel_error = 0xDEADBEEF;

// Keeps ASCII and turns every other UTF-16 unit into '?', one character per unit, for readable
// test traces.
inline std::string narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Reads the host file's raw bytes; a file that cannot be opened gives an empty vector.
inline std::vector<BYTE> read_host_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, so a test can plant files where the platform has made
// none.
inline void write_host_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::vector<BYTE> bytes_of(std::string_view text) { return std::vector<BYTE>(text.begin(), text.end()); }

class PlatformTest : public ::testing::Test {
 protected:
  // The defaults open an existing file or create one, for reading and writing, shared both ways.
  // FILE_ATTRIBUTE_NORMAL is always added to the given flags.
  HANDLE open(const std::u16string& path, DWORD access = GENERIC_READ | GENERIC_WRITE,
              DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE, DWORD disposition = OPEN_ALWAYS, DWORD flags = 0) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  ::testing::AssertionResult write_all(HANDLE file, std::string_view text) {
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return ::testing::AssertionFailure() << "WriteFile failed with error " << GetLastError();
    }
    // A short write fails too, so a passing check means every byte went out.
    if (written != text.size()) return ::testing::AssertionFailure() << "wrote " << written << " bytes";
    return ::testing::AssertionSuccess();
  }

  // Reads from the current position in 64-byte pieces until ReadFile fails or returns no bytes; a
  // failing read ends the loop and keeps what came before.
  std::string read_rest(HANDLE file) {
    std::string text;
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
  }

  // Held as a member, so gtest's new fixture for each test gives every test its own root.
  winplat::testing::MachineRoot root_;
};

}  // namespace platform_test
