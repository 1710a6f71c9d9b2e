// A machine root with one spooler printer, made once for the benchmark process and removed
// when it exits.
#pragma once

#include <winplat/testing/control.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// Builds the machine root on the first call only, in a function-local static, so later calls
// return the same path and ignore their arguments. It names a temporary directory by tag and
// process id, points WINPLAT_ROOT at it before writing the machine config and the printer, and at
// exit removes whatever directory WINPLAT_ROOT then names.
inline const std::filesystem::path& spooler_machine_root(const char* tag, const char16_t* printer_name) {
  static const std::filesystem::path root = [&] {
    auto path = std::filesystem::temp_directory_path() / (std::string(tag) + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    setenv("WINPLAT_ROOT", path.c_str(), 1);
    winplat::testing::write_machine_config(path, winplat::testing::MachineOptions{});
    std::filesystem::create_directories(path / "c" / "_qumoc");
    std::filesystem::create_directories(path / "c" / "bench");
    winplat::testing::create_printer_in_root(path, printer_name, u"QUMO-C Test Driver", u"LPT1:");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(std::getenv("WINPLAT_ROOT")), ignored);
    });
    return path;
  }();
  return root;
}

}  // namespace bench
