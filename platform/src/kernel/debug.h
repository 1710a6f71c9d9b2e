// Debug output's captured lines, as the platform's reset sees them.
#pragma once

#include <cstdarg>
#include <string>

namespace winplat::debug {

// Formats as the OS's debug print does: printf conversions, where the l size means the
// OS's 32-bit LONG/DWORD, %ls %ws %S take UTF-16 strings and %lc %wc %C UTF-16 characters.
std::string format_message(const char* format, va_list arguments);

void clear_captured_output();

}  // namespace winplat::debug
