// The private-profile calls: GetPrivateProfileStringW, GetPrivateProfileIntW and
// WritePrivateProfileStringW on ini files kept as lines.
//
// A file is never rebuilt from a parsed form: lookups read the lines as they stand, and a
// write changes, inserts or removes whole lines, so comments, blank lines, unknown lines and
// the spelling of names the call did not touch survive every write.
#include "ini/profile_file.h"
#include "ini/profile_lines.h"

#include "common/text.h"
#include "security/file_access.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace winplat::ini {

namespace {

// Text handed out stops at a zero unit, as the caller will read it.
std::u16string_view up_to_zero(std::u16string_view text) {
  const auto zero = text.find(u'\0');
  return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

bool same_name(std::u16string_view a, std::u16string_view b) { return text::equal_ignoring_case(a, b); }

std::size_t section_end(const std::vector<std::u16string>& lines, std::size_t header) {
  std::size_t end = header + 1;
  while (end < lines.size() && parse_line(lines[end]).kind != LineKind::Section) ++end;
  return end;
}

std::optional<SectionSpan> find_section(const std::vector<std::u16string>& lines, std::u16string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = parse_line(lines[i]);
    if (line.kind == LineKind::Section && same_name(line.name, name)) return SectionSpan{i, section_end(lines, i)};
  }
  return std::nullopt;
}

std::optional<std::size_t> find_key(const std::vector<std::u16string>& lines, const SectionSpan& section,
                                    std::u16string_view name) {
  for (std::size_t i = section.first + 1; i < section.end; ++i) {
    const Line line = parse_line(lines[i]);
    if (line.kind == LineKind::Key && same_name(line.name, name)) return i;
  }
  return std::nullopt;
}

// Copies one text and its terminator: the characters copied, nSize - 1 when it was cut.
DWORD copy_text(std::u16string_view text, LPWSTR buffer, DWORD size) {
  const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = 0;
  return static_cast<DWORD>(count);
}

// Copies names, each followed by a zero, and a second zero after the last. A list that does
// not fit is cut inside a name and still ends in two zeros, and the result is nSize - 2.
DWORD copy_list(const std::vector<std::u16string_view>& names, LPWSTR buffer, DWORD size) {
  std::size_t needed = 1;
  for (const auto name : names) needed += name.size() + 1;
  if (needed <= size) {
    std::size_t at = 0;
    for (const auto name : names) {
      std::copy(name.begin(), name.end(), buffer + at);
      at += name.size();
      buffer[at++] = 0;
    }
    buffer[at] = 0;
    if (names.empty() && size > 1) buffer[1] = 0;  // an empty list still ends in two zeros
    return static_cast<DWORD>(at);
  }
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  const std::size_t room = size - 2;
  std::size_t at = 0;
  for (const auto name : names) {
    if (at >= room) break;
    const std::size_t count = std::min(name.size(), room - at);
    std::copy_n(name.data(), count, buffer + at);
    at += count;
    if (at < room) buffer[at++] = 0;
  }
  buffer[room] = 0;
  buffer[room + 1] = 0;
  return static_cast<DWORD>(room);
}

std::vector<std::u16string_view> section_names(const ProfileIndex& index) {
  std::vector<std::u16string_view> names;
  for (const Line& line : index.lines()) {
    if (line.kind == LineKind::Section) names.push_back(up_to_zero(line.name));
  }
  return names;
}

std::vector<std::u16string_view> key_names(const ProfileIndex& index, std::u16string_view section) {
  std::vector<std::u16string_view> names;
  const auto span = index.find_section(section);
  if (!span) return names;
  for (std::size_t i = span->first + 1; i < span->end; ++i) {
    const Line& line = index.lines()[i];
    if (line.kind == LineKind::Key) names.push_back(up_to_zero(line.name));
  }
  return names;
}

// The value of a key with '=' in the first section of the name.
std::optional<std::u16string_view> find_value(const ProfileIndex& index, std::u16string_view section,
                                              std::u16string_view key) {
  const auto line = index.find_key(section, key);
  if (!line || !index.lines()[*line].has_value) return std::nullopt;
  return up_to_zero(index.lines()[*line].value);
}

bool has_line_break(std::u16string_view text) {
  return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

// Applies one write to the lines; false when nothing changed.
bool apply_write(std::vector<std::u16string>& lines, std::u16string_view section, const WCHAR* key,
                 const WCHAR* value) {
  if (key == nullptr) {
    bool changed = false;
    while (const auto span = find_section(lines, section)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(span->first),
                  lines.begin() + static_cast<std::ptrdiff_t>(span->end));
      changed = true;
    }
    return changed;
  }
  const auto key_name = trimmed(text::view_of(key));
  const auto span = find_section(lines, section);
  const auto index = span ? find_key(lines, *span, key_name) : std::nullopt;
  if (value == nullptr) {
    if (!index) return false;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*index));
    return true;
  }

  const auto value_text = text::view_of(value);
  if (index) {
    // The key keeps the spelling the file gave it.
    std::u16string line(parse_line(lines[*index]).name);
    line += u'=';
    line += value_text;
    if (lines[*index] == line) return false;
    lines[*index] = std::move(line);
    return true;
  }
  std::u16string line(key_name);
  line += u'=';
  line += value_text;
  if (span) {
    // After the section's last line that is not blank, so the gap before the next section stays.
    std::size_t at = span->end;
    while (at > span->first + 1 && trimmed(lines[at - 1]).empty()) --at;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    return true;
  }
  if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
  lines.push_back(u"[" + std::u16string(section) + u"]");
  lines.push_back(std::move(line));
  return true;
}

}  // namespace

}  // namespace winplat::ini

// ---- Exports -----------------------------------------------------------------------------

using winplat::ini::read_profile;
using winplat::ini::trimmed;

extern "C" DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                                 LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  const auto file = read_profile(lpFileName);
  static const winplat::ini::ProfileIndex no_lines{std::vector<std::u16string>()};
  const auto& index = file ? file->parsed->index : no_lines;
  if (file && !file->exists) SetLastError(ERROR_FILE_NOT_FOUND);

  if (lpAppName == nullptr) return winplat::ini::copy_list(winplat::ini::section_names(index), lpReturnedString, nSize);
  const auto section = trimmed(winplat::text::view_of(lpAppName));
  if (lpKeyName == nullptr) {
    return winplat::ini::copy_list(winplat::ini::key_names(index, section), lpReturnedString, nSize);
  }
  const auto value = winplat::ini::find_value(index, section, trimmed(winplat::text::view_of(lpKeyName)));
  if (value) return winplat::ini::copy_text(*value, lpReturnedString, nSize);

  // A default's trailing blanks never reach the caller.
  auto fallback = winplat::text::view_of(lpDefault);
  while (!fallback.empty() && winplat::ini::is_blank(fallback.back())) fallback.remove_suffix(1);
  return winplat::ini::copy_text(fallback, lpReturnedString, nSize);
}

extern "C" UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  if (lpAppName == nullptr || lpKeyName == nullptr) return static_cast<UINT>(nDefault);
  const auto file = read_profile(lpFileName);
  if (!file) return static_cast<UINT>(nDefault);
  if (!file->exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return static_cast<UINT>(nDefault);
  }
  const auto value = winplat::ini::find_value(file->parsed->index, trimmed(winplat::text::view_of(lpAppName)),
                                              trimmed(winplat::text::view_of(lpKeyName)));
  if (!value || value->empty()) return static_cast<UINT>(nDefault);

  // Leading blanks and a sign, then the leading decimal digits; arithmetic wraps at 32 bits.
  auto digits = *value;
  while (!digits.empty() && winplat::ini::is_blank(digits.front())) digits.remove_prefix(1);
  bool negative = false;
  if (!digits.empty() && (digits.front() == u'-' || digits.front() == u'+')) {
    negative = digits.front() == u'-';
    digits.remove_prefix(1);
  }
  UINT number = 0;
  for (const char16_t c : digits) {
    if (c < u'0' || c > u'9') break;
    number = number * 10u + static_cast<UINT>(c - u'0');
  }
  return negative ? 0u - number : number;
}

extern "C" BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                  LPCWSTR lpFileName) {
  using winplat::ini::has_line_break;
  // A name or value across lines would turn into other lines when the file is read again.
  if (lpAppName == nullptr || has_line_break(winplat::text::view_of(lpAppName)) ||
      has_line_break(winplat::text::view_of(lpKeyName)) || has_line_break(winplat::text::view_of(lpString))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The rewrite replaces the file it read: one renamed, removed or rewritten meanwhile is read
  // again, and does not come back under its old name.
  const auto section = trimmed(winplat::text::view_of(lpAppName));
  return winplat::ini::rewrite_profile(lpFileName,
                                       [&](std::vector<std::u16string>& lines) {
                                         return winplat::ini::apply_write(lines, section, lpKeyName, lpString);
                                       })
             ? TRUE
             : FALSE;
}
