// One section of an ini file read at once (see profile_section.h).
#include "ui/profile_section.h"

#include "ui/ui_module.h"

#include <winplat/ini.h>

namespace {

// Room for the whole block that GetPrivateProfileSectionW returns: each key=value line ends with
// its own terminator, and one more terminator ends the list.
constexpr DWORD kSectionCharacters = 32768;

std::size_t line_length(const WCHAR* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

WCHAR folded(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }

bool is_blank(WCHAR c) { return c == u' ' || c == u'\t'; }

// Blanks before the '=' are ignored, blanks before the name are not, and only A to Z are folded,
// so "Name  =x" matches key "name" but " Name=x" does not.
bool same_key(const WCHAR* line, const WCHAR* equals, const WCHAR* key) {
  const WCHAR* end = equals;
  while (end > line && is_blank(end[-1])) --end;
  std::size_t i = 0;
  for (; line + i < end; ++i) {
    if (key[i] == 0 || folded(line[i]) != folded(key[i])) return false;
  }
  return key[i] == 0;
}

}  // namespace

ProfileSection::ProfileSection(const WCHAR* section, const WCHAR* path) {
  lines_ = static_cast<WCHAR*>(AllocRecord(kSectionCharacters * sizeof(WCHAR)));
  // When the allocation fails, lines_ stays null and value finds no key.
  if (lines_ != nullptr) GetPrivateProfileSectionW(section, lines_, kSectionCharacters, path);
}

ProfileSection::~ProfileSection() { FreeRecord(lines_); }

bool ProfileSection::value(const WCHAR* key, WCHAR* out, std::size_t capacity) const {
  if (capacity == 0) return false;
  out[0] = 0;
  // The loop steps past each line's terminator and stops at the empty line that ends the block.
  for (const WCHAR* line = lines_; line != nullptr && *line != 0; line += line_length(line) + 1) {
    const WCHAR* equals = line;
    while (*equals != 0 && *equals != u'=') ++equals;
    // Lines without an '=' are skipped, and the first line whose name matches wins.
    if (*equals == 0 || !same_key(line, equals, key)) continue;
    const WCHAR* first = equals + 1;
    while (is_blank(*first)) ++first;
    const WCHAR* last = first + line_length(first);
    while (last > first && is_blank(last[-1])) --last;
    // Quotes come off only when the same quote opens and closes a value of at least two
    // characters, so a lone '"' is kept.
    if (last - first >= 2 && ((*first == u'"' && last[-1] == u'"') || (*first == u'\'' && last[-1] == u'\''))) {
      ++first;
      --last;
    }
    std::size_t length = static_cast<std::size_t>(last - first);
    // A longer value is cut to capacity - 1 characters, and true is still returned.
    if (length > capacity - 1) length = capacity - 1;
    for (std::size_t i = 0; i < length; ++i) out[i] = first[i];
    out[length] = 0;
    return true;
  }
  return false;
}
