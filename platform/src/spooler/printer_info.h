// What a printer keeps besides its jobs, behind GetPrinterW: its configuration
// (printer.conf) and its stored DEVMODE (<printer folder>/devmode, the bytes as stored).
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winplat::spooler {

struct PrinterConfig {
  std::u16string name;
  std::u16string driver;
  std::u16string port;
  std::u16string server;  // a connection's print server; empty for a printer of this machine
};

// The name=, driver= and port= lines of printer.conf; a missing key reads as empty.
PrinterConfig read_printer_config(const std::filesystem::path& folder);

// The printer's attributes (PRINTER_ATTRIBUTE_*), a decimal number in this file of its folder;
// PRINTER_ATTRIBUTE_LOCAL when the file is missing or holds no number.
inline constexpr const char* attributes_file_name = "attributes";
DWORD read_printer_attributes(const std::filesystem::path& folder);

// Whether the bytes are a DEVMODE the spooler may hand out: its public header is there and
// dmSize + dmDriverExtra account for every byte, so a reader that trusts those two members
// stays inside the record.
bool is_complete_devmode(std::span<const BYTE> bytes);

// The printer's DEVMODE, or nothing when none is stored (or what is stored is not a whole one).
std::optional<std::vector<BYTE>> read_devmode(const std::filesystem::path& folder);
// Stores the printer's DEVMODE; empty bytes remove it. False for bytes that are not a whole
// DEVMODE, or when the file cannot be written.
bool store_devmode(const std::filesystem::path& folder, std::span<const BYTE> bytes);

}  // namespace winplat::spooler
