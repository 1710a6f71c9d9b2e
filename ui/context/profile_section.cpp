// Many keys of one ini section (see profile_section.h).
#include "ui/context/profile_section.h"

#include <winplat/ini.h>

namespace {

// A default no stored value can equal: a value never holds a line end, since the file's lines
// end there. A value read back as this text came from no key.
constexpr WCHAR kMissing[] = u"\n";

}  // namespace

ProfileSection::ProfileSection(const WCHAR* section, const WCHAR* path) : section_(section), path_(path) {}

bool ProfileSection::value(const WCHAR* key, WCHAR* out, std::size_t capacity) const {
  if (capacity == 0) return false;
  out[0] = 0;
  if (section_ == nullptr || path_ == nullptr || key == nullptr || key[0] == 0) return false;
  // The answer must have room for the mark of a missing key, even where the value has none.
  WCHAR small[2] = {};
  WCHAR* buffer = capacity < 2 ? small : out;
  const DWORD size = capacity < 2 ? 2 : capacity > 0xFFFF ? 0xFFFF : static_cast<DWORD>(capacity);
  const DWORD length = GetPrivateProfileStringW(section_, key, kMissing, buffer, size, path_);
  if (length == 1 && buffer[0] == u'\n') {
    out[0] = 0;
    return false;
  }
  return true;
}
