// UTF-16 text helpers of the platform: lengths, conversion to and from UTF-8, and the
// case folding used wherever the OS compares names without regard to case.
#pragma once

#include <winplat/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace winplat::text {

// The characters of a zero-terminated WCHAR string (an empty view for NULL).
std::u16string_view view_of(const WCHAR* text);

// UTF-16 to UTF-8. The lenient form writes U+FFFD for an unpaired surrogate; the strict
// form refuses it, for names that must map to one file and one file only.
std::string to_utf8(std::u16string_view text);
std::optional<std::string> to_utf8_strict(std::u16string_view text);

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string to_utf16(std::string_view text);

// Simple case folding to lower case for Latin, Greek and Cyrillic letters, which covers
// every name the system and its tests use.
WCHAR to_lower(WCHAR c);
std::u16string to_lower(std::u16string_view text);
bool equal_ignoring_case(std::u16string_view a, std::u16string_view b);

// Whether a file name matches a file-name pattern as the OS's file searches and file dialogs
// read it, without regard to case: "*" stands for any run of characters and "?" for one
// character other than a dot, or for none before a dot or at the end; a "." before a wildcard
// may also stand for the end of the name, so "*.*" matches every name and "x.*" matches "x";
// a "*" before a dot stops at the name's last dot, and a pattern ending in "*." matches the
// names without one.
bool matches_file_pattern(std::u16string_view pattern, std::u16string_view name);

// Copies text and a terminating zero into a caller's buffer the way the OS's
// directory queries do: the length without the zero when it fits, otherwise the size
// the buffer needs (zero included) and nothing written.
UINT copy_to_buffer(std::u16string_view text, LPWSTR buffer, UINT buffer_size);

}  // namespace winplat::text
