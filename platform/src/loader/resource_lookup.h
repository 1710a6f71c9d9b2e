// Finding resources in a module's directory, shared by the resource calls of this folder.
#pragma once

#include <winplat/resources.h>

#include <optional>
#include <span>
#include <string>

namespace winplat::resources {

// The language the resource calls ask for when the caller names none.
LANGID thread_language();

// The resource of that type and name, with the language fallback (the thread's language
// when none is given); null with the last error set.
const WINPLAT_RESOURCE_ENTRY* find(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<LANGID> language);

inline std::span<const BYTE> bytes_of(const WINPLAT_RESOURCE_ENTRY& entry) { return {entry.data, entry.size}; }

// An 8-bit resource name or type in the UTF-16 form the W calls take: an id passes as it is,
// a name is converted from the ANSI code page.
class WideName {
 public:
  explicit WideName(LPCSTR name);
  LPCWSTR get() const { return id_ != nullptr ? id_ : text_.c_str(); }

 private:
  LPCWSTR id_ = nullptr;
  std::u16string text_;
};

}  // namespace winplat::resources
