// GetPrivateProfileSectionW and WritePrivateProfileSectionW: a whole section read with one read
// of the file, or written in one replacement of it, for callers that handle many keys at once.
#include "ini/profile_file.h"
#include "ini/profile_lines.h"

#include "common/text.h"
#include "security/file_access.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>

#include <string>
#include <vector>

namespace {

using winplat::ini::trimmed;

char16_t folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool same_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (folded(a[i]) != folded(b[i])) return false;
  }
  return true;
}

// The name of a section line "[name]", or nothing for other lines.
bool section_of(std::u16string_view line, std::u16string_view* name) {
  const auto text = trimmed(line);
  if (text.empty() || text.front() != u'[') return false;
  const auto close = text.find(u']');
  if (close == std::u16string_view::npos) return false;
  *name = trimmed(text.substr(1, close - 1));
  return true;
}

bool has_line_break(std::u16string_view text) {
  return text.find(u'\r') != std::u16string_view::npos || text.find(u'\n') != std::u16string_view::npos;
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  if (lpAppName == nullptr || has_line_break(winplat::text::view_of(lpAppName))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string> entries;
  for (const WCHAR* entry = lpString; entry != nullptr && *entry != 0;) {
    const std::u16string_view text = winplat::text::view_of(entry);
    if (has_line_break(text)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    entries.emplace_back(text);
    entry += text.size() + 1;
  }
  // The rewrite replaces the file it read: one renamed, removed or rewritten meanwhile is read
  // again.
  const auto section = trimmed(winplat::text::view_of(lpAppName));
  const bool written = winplat::ini::rewrite_profile(lpFileName, [&](std::vector<std::u16string>& lines) {
    // Every line of the section goes; the new ones take the place of the first header.
    std::vector<std::u16string> kept;
    std::size_t insert_at = std::u16string::npos;
    bool inside = false;
    for (const auto& line : lines) {
      std::u16string_view name;
      if (section_of(line, &name)) {
        inside = same_name(name, section);
        if (inside && insert_at == std::u16string::npos) {
          kept.push_back(line);
          insert_at = kept.size();
        }
        if (inside) continue;
      }
      if (!inside) kept.push_back(line);
    }
    if (lpString != nullptr) {
      if (insert_at == std::u16string::npos) {
        kept.push_back(u"[" + std::u16string(section) + u"]");
        insert_at = kept.size();
      }
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(insert_at), entries.begin(), entries.end());
    } else if (insert_at != std::u16string::npos) {
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(insert_at - 1));
    }
    lines = std::move(kept);
    return true;
  });
  return written ? TRUE : FALSE;
}

extern "C" DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                                 LPCWSTR lpFileName) {
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  lpReturnedString[0] = 0;
  if (nSize == 1 || lpAppName == nullptr) return 0;
  lpReturnedString[1] = 0;
  const auto file = winplat::ini::read_profile(lpFileName);
  if (!file) return 0;
  const auto section = trimmed(winplat::text::view_of(lpAppName));
  // The list is gathered only as far as the buffer reaches: a list that fills it is cut at
  // nSize - 2 however long it is, and a damaged file's megabyte of lines need not be copied.
  std::u16string list;
  bool inside = false;
  for (const auto& line : file->parsed->text.lines) {
    std::u16string_view name;
    if (section_of(line, &name)) {
      inside = same_name(name, section);
      continue;
    }
    const auto text = trimmed(line);
    if (!inside || text.empty() || text.front() == u';') continue;
    list += text.substr(0, nSize - list.size());
    if (list.size() >= nSize) break;
    list += u'\0';
    if (list.size() >= nSize) break;
  }
  // Room for the list and its closing zero; a list cut short still ends in two zeros.
  if (list.size() + 1 > nSize) {
    for (DWORD i = 0; i < nSize - 2; ++i) lpReturnedString[i] = list[i];
    lpReturnedString[nSize - 2] = 0;
    lpReturnedString[nSize - 1] = 0;
    return nSize - 2;
  }
  for (std::size_t i = 0; i < list.size(); ++i) lpReturnedString[i] = list[i];
  lpReturnedString[list.size()] = 0;
  return list.empty() ? 0 : static_cast<DWORD>(list.size());
}
