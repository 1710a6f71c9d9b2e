// Resource directories of loaded modules and the main program, FindResource and its
// relatives, string tables and the engine's EngFindResource.
//
// A module's resources are the constant table it exports; nothing is copied, so the bytes the
// calls hand out live exactly as long as the module stays loaded, as mapped resources do.
#include "loader/resource_lookup.h"

#include "common/text.h"
#include "loader/module_table.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/resources.h>

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace winplat::resources {

namespace {

// The main program's own directory, when it exports one (a dependency's does not count).
const WINPLAT_RESOURCE_DIRECTORY* program_directory() {
  // The lambda runs once, on the first call, and its result, null included, is kept for the rest
  // of the process; dlopen with a null name gives a handle for the main program itself.
  static const WINPLAT_RESOURCE_DIRECTORY* const directory = [] {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (self == nullptr) return static_cast<const WINPLAT_RESOURCE_DIRECTORY*>(nullptr);
    link_map* program = nullptr;
    // A lookup through the program's handle can also reach a symbol exported by one of its
    // dependencies, so the link map that owns the symbol must be the program's own before the
    // directory is taken.
    void* symbol = ::dlsym(self, WINPLAT_RESOURCE_DIRECTORY_SYMBOL);
    Dl_info info{};
    void* owner = nullptr;
    const bool own = symbol != nullptr && ::dlinfo(self, RTLD_DI_LINKMAP, &program) == 0 &&
                     ::dladdr1(symbol, &info, &owner, RTLD_DL_LINKMAP) != 0 && owner == program;
    ::dlclose(self);
    if (!own) return static_cast<const WINPLAT_RESOURCE_DIRECTORY*>(nullptr);
    const auto* found = static_cast<const WINPLAT_RESOURCE_DIRECTORY*>(symbol);
    // The same checks as the loader's resources_of: a count of zero may come with null entries,
    // and any other count needs entries. A failure here prints nothing.
    return found->version == WINPLAT_RESOURCE_DIRECTORY_VERSION && (found->count == 0 || found->entries != nullptr)
               ? found
               : nullptr;
  }();
  return directory;
}

// The directory of a module handle (NULL: the main program); null with the last error set.
const WINPLAT_RESOURCE_DIRECTORY* directory_of(HMODULE module) {
  const WINPLAT_RESOURCE_DIRECTORY* directory = nullptr;
  // NULL and the program's handle both mean the main program. Any other handle must be in the
  // loader's table; an unknown handle, or a module without a directory, leaves directory null.
  if (module == nullptr || module == loader::program_handle()) {
    directory = program_directory();
  } else if (const auto* loaded = loader::find_module(module); loaded != nullptr) {
    directory = loaded->resources;
  }
  if (directory == nullptr) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return directory;
}

// "#123" names the id 123, as the OS reads it.
std::optional<WORD> id_in_name(std::u16string_view name) {
  // The length bound allows '#' and one to five digits, so value stays below 100000 and cannot
  // overflow. For "#123" the loop gives 1, 12, then 123. "#0" and "#70000" are rejected by the
  // range check.
  if (name.size() < 2 || name.size() > 6 || name[0] != u'#') return std::nullopt;
  DWORD value = 0;
  for (const char16_t c : name.substr(1)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + static_cast<DWORD>(c - u'0');
  }
  if (value == 0 || value > 0xFFFF) return std::nullopt;
  return static_cast<WORD>(value);
}

// Entries named by id have a null name. An integer wanted value, or a "#n" string, matches only id
// entries with that id; any other string matches only named entries, ignoring case.
bool matches(const WCHAR* entry_name, WORD entry_id, LPCWSTR wanted) {
  if (IS_INTRESOURCE(wanted)) {
    return entry_name == nullptr && entry_id == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(wanted));
  }
  const std::u16string_view name = text::view_of(wanted);
  if (const auto id = id_in_name(name)) return entry_name == nullptr && entry_id == *id;
  return entry_name != nullptr && text::equal_ignoring_case(text::view_of(entry_name), name);
}

// An HRSRC is the address of an entry in this module's directory. It is accepted only inside the
// entries array and on an entry boundary. With count 3, the addresses first, first+size and
// first+2*size pass; first+3*size is past the end and fails.
const WINPLAT_RESOURCE_ENTRY* entry_of(HMODULE module, HRSRC resource) {
  const auto* directory = directory_of(module);
  if (directory == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(resource);
  const auto first = reinterpret_cast<std::uintptr_t>(directory->entries);
  const std::uintptr_t bytes = static_cast<std::uintptr_t>(directory->count) * sizeof(WINPLAT_RESOURCE_ENTRY);
  if (address < first || address - first >= bytes || (address - first) % sizeof(WINPLAT_RESOURCE_ENTRY) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return reinterpret_cast<const WINPLAT_RESOURCE_ENTRY*>(resource);
}

// The ANSI code page of a language, or the system's when the language has none.
UINT code_page_of(LANGID language) {
  WCHAR digits[8] = {};
  // The locale gives its code page as decimal digits, and parsing stops at the first non-digit. A
  // failed call or a value of zero falls back to CP_ACP.
  if (GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, digits, 8) <= 0) return CP_ACP;
  UINT value = 0;
  for (const WCHAR* c = digits; *c >= u'0' && *c <= u'9'; ++c) value = value * 10 + static_cast<UINT>(*c - u'0');
  return value != 0 ? value : CP_ACP;
}

// The string uID of the module's string blocks, or nothing with the last error set.
std::optional<std::u16string_view> find_string(HINSTANCE module, UINT uID) {
  // Strings are stored sixteen to a block: block (id >> 4) + 1 holds slot id & 15. For example,
  // uID 35 is slot 3 of block 3. Only the low 16 bits of uID are used.
  const WORD id = static_cast<WORD>(uID & 0xFFFF);
  const auto* entry = find(module, RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), std::nullopt);
  if (entry == nullptr) return std::nullopt;
  const auto bytes = bytes_of(*entry);
  // String blocks are read in place, so they must be 2-byte aligned as resource data is.
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(char16_t) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return std::nullopt;
  }
  // Each slot is a little-endian 16-bit count of UTF-16 units followed by that many units, with no
  // terminator. A block cut short ends the walk as if the string were absent.
  std::size_t at = 0;
  for (unsigned index = 0;; ++index) {
    if (at + 2 > bytes.size()) break;
    const std::size_t length = bytes[at] | (bytes[at + 1] << 8);
    at += 2;
    if (at + 2 * length > bytes.size()) break;
    if (index == (id & 15u)) {
      // An empty slot counts as no string, so it reports ERROR_RESOURCE_NAME_NOT_FOUND.
      if (length == 0) break;
      // The view points into the module's bytes, is not NUL-terminated, and lasts only while the
      // module stays loaded.
      return std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data() + at), length);
    }
    at += 2 * length;
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return std::nullopt;
}

}  // namespace

LANGID thread_language() { return LANGIDFROMLCID(GetUserDefaultLCID()); }

// The module is checked before the arguments, so an unknown module reports
// ERROR_RESOURCE_DATA_NOT_FOUND even when type or name is null.
const WINPLAT_RESOURCE_ENTRY* find(HMODULE module, LPCWSTR type, LPCWSTR name, std::optional<LANGID> language) {
  const auto* directory = directory_of(module);
  if (directory == nullptr) return nullptr;
  if (type == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // type_seen lets a miss say whether the type or only the name was absent.
  bool type_seen = false;
  std::vector<const WINPLAT_RESOURCE_ENTRY*> candidates;
  for (DWORD i = 0; i < directory->count; ++i) {
    const auto& entry = directory->entries[i];
    if (!matches(entry.type_name, entry.type_id, type)) continue;
    type_seen = true;
    if (matches(entry.name, entry.name_id, name)) candidates.push_back(&entry);
  }
  if (candidates.empty()) {
    SetLastError(type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  // The neutral language and the user and system defaults all mean "the loader's choice".
  LANGID wanted = language.value_or(0);
  if (PRIMARYLANGID(wanted) == LANG_NEUTRAL) wanted = thread_language();
  const std::array<LANGID, 4> order = {wanted, MAKELANGID(PRIMARYLANGID(wanted), SUBLANG_NEUTRAL),
                                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
  for (const LANGID candidate : order) {
    for (const auto* entry : candidates) {
      if (entry->language == candidate) return entry;
    }
  }
  return candidates.front();
}

// Null and integer ids pass through as they are. A string is converted in two calls: the first
// measures the length, terminator included. If that fails, id_ stays null and get() returns an
// empty text_.
WideName::WideName(LPCSTR name) {
  if (name == nullptr || IS_INTRESOURCE(name)) {
    id_ = reinterpret_cast<LPCWSTR>(name);
    return;
  }
  const int length = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (length <= 0) return;
  text_.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_ACP, 0, name, -1, text_.data(), length);
  // The terminator counted in length is dropped from text_; c_str() still provides one.
  text_.resize(static_cast<std::size_t>(length - 1));
}

}  // namespace winplat::resources

// ---- Exports -----------------------------------------------------------------------------

namespace resources = winplat::resources;

// FindResourceW takes the name before the type, while find takes the type first; the Ex forms
// already pass the type first.
extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
  return reinterpret_cast<HRSRC>(const_cast<WINPLAT_RESOURCE_ENTRY*>(resources::find(hModule, lpType, lpName, std::nullopt)));
}

extern "C" HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
  return reinterpret_cast<HRSRC>(const_cast<WINPLAT_RESOURCE_ENTRY*>(resources::find(hModule, lpType, lpName, wLanguage)));
}

// Both WideName objects live until the call returns, so the pointers from get() stay valid for the
// whole lookup.
extern "C" HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  const resources::WideName name(lpName);
  const resources::WideName type(lpType);
  return FindResourceW(hModule, name.get(), type.get());
}

extern "C" HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  const resources::WideName name(lpName);
  const resources::WideName type(lpType);
  return FindResourceExW(hModule, type.get(), name.get(), wLanguage);
}

// The HGLOBAL is the data pointer itself, so LockResource hands it back unchanged.
extern "C" HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  const auto* entry = resources::entry_of(hModule, hResInfo);
  // Resource bytes are read-only, as the OS maps them; HGLOBAL merely carries the pointer.
  return entry == nullptr ? nullptr : const_cast<BYTE*>(entry->data);
}

extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }

extern "C" DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  const auto* entry = resources::entry_of(hModule, hResInfo);
  return entry == nullptr ? 0 : entry->size;
}

// Nothing is released, since the bytes belong to the module; the call always returns FALSE.
extern "C" BOOL WINAPI FreeResource(HGLOBAL) { return FALSE; }

extern "C" int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto text = resources::find_string(hInstance, uID);
  // With a zero size, the buffer receives a pointer to the string where it is stored, with no
  // terminator, and the call returns its length. A missing string gives a null pointer and 0.
  if (cchBufferMax == 0) {
    *reinterpret_cast<LPCWSTR*>(lpBuffer) = text ? text->data() : nullptr;
    return text ? static_cast<int>(text->size()) : 0;
  }
  // At most cchBufferMax-1 characters are copied, and the result is always terminated. A string of
  // 10 characters in a buffer of 5 copies 4 and returns 4; a missing string leaves an empty
  // buffer.
  const std::size_t count = text ? std::min<std::size_t>(text->size(), static_cast<std::size_t>(cchBufferMax - 1)) : 0;
  if (count > 0) std::memcpy(lpBuffer, text->data(), count * sizeof(WCHAR));
  lpBuffer[count] = 0;
  return static_cast<int>(count);
}

extern "C" int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpBuffer[0] = 0;
  const auto text = resources::find_string(hInstance, uID);
  if (!text) return 0;
  // The conversion uses the code page of the thread's language, not the system's.
  const UINT code_page = resources::code_page_of(resources::thread_language());
  const int needed = WideCharToMultiByte(code_page, 0, text->data(), static_cast<int>(text->size()), nullptr, 0,
                                         nullptr, nullptr);
  if (needed <= 0) return 0;
  std::string converted(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(code_page, 0, text->data(), static_cast<int>(text->size()), converted.data(), needed, nullptr,
                      nullptr);
  // Whole characters only: a lead byte whose trail byte would not fit is left out.
  const std::size_t room = static_cast<std::size_t>(cchBufferMax - 1);
  std::size_t count = 0;
  // With room 3, "A" followed by a lead and trail byte copies all three bytes. With room 2 it
  // stops after "A". A lead byte that ends the text counts as one byte.
  while (count < converted.size()) {
    const std::size_t width =
        IsDBCSLeadByteEx(code_page, static_cast<BYTE>(converted[count])) && count + 1 < converted.size() ? 2 : 1;
    if (count + width > room) break;
    count += width;
  }
  std::memcpy(lpBuffer, converted.data(), count);
  lpBuffer[count] = 0;
  return static_cast<int>(count);
}

extern "C" PVOID APIENTRY EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize) {
  // Only integer ids fit; the caller's int values must lie in 1 to 0xFFFF.
  if (iName <= 0 || iName > 0xFFFF || iType <= 0 || iType > 0xFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto module = static_cast<HMODULE>(h);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(iName), MAKEINTRESOURCEW(iType));
  if (found == nullptr) return nullptr;
  // The size is written only when a size pointer is given. The result is the data pointer, or
  // null, with the last error set, when no resource matches.
  if (pulSize != nullptr) *pulSize = SizeofResource(module, found);
  return LockResource(LoadResource(module, found));
}
