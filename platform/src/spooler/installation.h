// Print servers of the machine root, which connections reach (see installation.cpp).
#pragma once

#include "root/machine.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace winplat::spooler {

// Where the server's printers are kept on the host (its own spool layout).
std::filesystem::path server_root(const std::filesystem::path& host_root, std::u16string_view server);
// The server's printer-driver directory as an OS path, without a trailing backslash.
std::u16string server_driver_directory(const root::Machine& machine, std::u16string_view server);
// A shared printer of the server.
bool add_server_printer(const std::filesystem::path& host_root, std::u16string_view server, std::u16string_view printer,
                        std::u16string_view driver);

}  // namespace winplat::spooler
