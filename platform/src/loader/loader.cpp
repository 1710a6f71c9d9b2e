// The library loader: .dll names in the machine root map to the built shared objects
// installed there, loaded with dlopen and reference-counted as the OS counts modules.
//
// A bare name is looked for in the system directory, then in the Windows directory (the
// process has no application directory in the root); a name without an extension gets
// ".dll". GetProcAddress finds only a library's own exports, never those of the libraries it
// depends on, as the OS's export tables hold only the module's own.
#include "loader/module_table.h"

#include "common/text.h"
#include "files/path.h"
#include "loader/icons.h"
#include "loader/trace.h"
#include "root/machine.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/nls.h>
#include <winplat/testing/loader_trace.h>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace winplat::loader {

namespace {

// The main program's handle, when its load address is zero (not position-independent).
constexpr std::uintptr_t default_program_handle = 0x400000;

std::map<HMODULE, Module>& modules() {
  static std::map<HMODULE, Module> table;
  return table;
}

bool is_bare_name(std::u16string_view name) { return name.find_first_of(u"\\/:") == std::u16string_view::npos; }

std::u16string with_default_extension(std::u16string_view name) {
  std::u16string result(name);
  if (result.find(u'.') == std::u16string::npos) result += u".dll";
  return result;
}

std::u16string folder_with_backslash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

bool is_library_file(const std::filesystem::path& host) {
  struct stat status {};
  return ::stat(host.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Resolves a library name to its file; sets the last error and returns nothing when none.
std::optional<files::MappedPath> find_library_file(LPCWSTR name) {
  const auto* machine = root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::nullopt;
  }
  std::size_t length = 0;
  while (length < MAX_PATH && name[length] != 0) ++length;
  const std::u16string_view text(name, length);
  if (is_bare_name(text)) {
    const std::u16string file_name = with_default_extension(text);
    for (const auto* folder : {&machine->system_directory, &machine->windows_directory}) {
      DWORD error = ERROR_SUCCESS;
      auto path = files::map_path(machine->host_root, folder_with_backslash(*folder) + file_name, &error);
      if (path && is_library_file(path->host)) return path;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::nullopt;
  }
  auto path = files::map_path(name);
  if (!path) return std::nullopt;
  if (!is_library_file(path->host)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return std::nullopt;
  }
  return path;
}

Module* find_loaded(const std::filesystem::path& host) {
  for (auto& [handle, module] : modules()) {
    if (module.host == host) return &module;
  }
  return nullptr;
}

// Whether a symbol dlsym found belongs to the module itself rather than a dependency.
bool is_own_symbol(const Module& module, void* symbol) {
  Dl_info info{};
  void* owner = nullptr;
  if (::dladdr1(symbol, &info, &owner, RTLD_DL_LINKMAP) == 0) return false;
  return owner == module.link_map;
}

DLLMAIN_PROC entry_of(const Module& module) {
  void* symbol = ::dlsym(module.library, "DllMain");
  if (symbol == nullptr || !is_own_symbol(module, symbol)) return nullptr;
  return reinterpret_cast<DLLMAIN_PROC>(symbol);
}

}  // namespace

HMODULE program_handle() {
  std::uintptr_t base = 0;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        return 1;  // the first object is the program
      },
      &base);
  return reinterpret_cast<HMODULE>(base != 0 ? base : default_program_handle);
}

namespace {

// The module's own resource directory, when it exports one of a version this loader reads.
const WINPLAT_RESOURCE_DIRECTORY* resources_of(const Module& module) {
  void* symbol = ::dlsym(module.library, WINPLAT_RESOURCE_DIRECTORY_SYMBOL);
  if (symbol == nullptr || !is_own_symbol(module, symbol)) return nullptr;
  const auto* directory = static_cast<const WINPLAT_RESOURCE_DIRECTORY*>(symbol);
  if (directory->version != WINPLAT_RESOURCE_DIRECTORY_VERSION || (directory->count > 0 && directory->entries == nullptr)) {
    std::fprintf(stderr, "winplat: %s: unreadable resource directory\n", module.host.c_str());
    return nullptr;
  }
  return directory;
}

// Maps a freshly loaded library into the table and runs its attach; null on failure.
HMODULE attach_library(const files::MappedPath& path) {
  void* library = ::dlopen(path.host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // The reason matters to whoever builds the libraries; the system sees only the error.
    const char* reason = ::dlerror();
    std::fprintf(stderr, "winplat: cannot load %s: %s\n", path.host.c_str(), reason != nullptr ? reason : "?");
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  link_map* map = nullptr;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    ::dlclose(library);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  const auto handle = reinterpret_cast<HMODULE>(map->l_addr);
  auto& table = modules();
  if (const auto found = table.find(handle); found != table.end()) {
    // The same file under another name: one module, one more reference.
    ::dlclose(library);
    ++found->second.references;
    return handle;
  }
  Module& module = table[handle];
  module = Module{handle, library, map, path.host, path.full, 1, nullptr, stamp_of(path.host)};
  module.resources = resources_of(module);
  // The module is in the table while its attach runs, as the OS lists it during DllMain.
  if (DLLMAIN_PROC entry = entry_of(module); entry != nullptr && !entry(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
    entry(reinterpret_cast<HINSTANCE>(handle), DLL_PROCESS_DETACH, nullptr);
    table.erase(handle);
    ::dlclose(library);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return handle;
}

}  // namespace

const Module* find_module(HMODULE handle) {
  const auto found = modules().find(handle);
  return found == modules().end() ? nullptr : &found->second;
}

bool module_file_replaced(HMODULE handle) {
  const Module* module = find_module(handle);
  if (module == nullptr || !module->stamp) return true;
  return stamp_of(module->host) != module->stamp;
}

}  // namespace winplat::loader

// ---- Exports -----------------------------------------------------------------------------

namespace loader = winplat::loader;

namespace {

// The calls themselves; the exports below wrap each in the loader's call trace.
HMODULE load_library(LPCWSTR lpLibFileName) {
  if (winplat::faults::call_fails(winplat::testing::Fault::LoadLibrary)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (lpLibFileName == nullptr || lpLibFileName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto path = loader::find_library_file(lpLibFileName);
  if (!path) return nullptr;
  if (auto* module = loader::find_loaded(path->host); module != nullptr) {
    ++module->references;
    return module->handle;
  }
  return loader::attach_library(*path);
}

FARPROC get_proc_address(HMODULE hModule, LPCSTR lpProcName) {
  if (winplat::faults::call_fails(winplat::testing::Fault::GetProcAddress)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  const auto* module = loader::find_module(hModule);
  if (module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // An ordinal (a value below 0x10000 in place of a name) goes through the module's table.
  if (reinterpret_cast<std::uintptr_t>(lpProcName) < 0x10000) {
    lpProcName = loader::name_of_ordinal(*module, static_cast<WORD>(reinterpret_cast<std::uintptr_t>(lpProcName)));
    if (lpProcName == nullptr) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  void* symbol = ::dlsym(module->library, lpProcName);
  if (symbol == nullptr || !loader::is_own_symbol(*module, symbol)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL free_library(HMODULE hLibModule) {
  if (winplat::faults::call_fails(winplat::testing::Fault::FreeLibrary)) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  auto& table = loader::modules();
  const auto found = table.find(hLibModule);
  if (found == table.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--found->second.references > 0) return TRUE;
  const loader::Module module = found->second;
  if (DLLMAIN_PROC entry = loader::entry_of(module); entry != nullptr) {
    entry(reinterpret_cast<HINSTANCE>(module.handle), DLL_PROCESS_DETACH, nullptr);
  }
  table.erase(module.handle);
  winplat::icons::forget_module(module.handle);
  ::dlclose(module.library);
  return TRUE;
}

}  // namespace

extern "C" HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  const std::size_t entry = loader::trace_load_library(lpLibFileName);
  HMODULE module = load_library(lpLibFileName);
  loader::trace_result(entry, module != nullptr, module);
  return module;
}

// The ANSI form: the name in the thread's code page, converted, then LoadLibraryW.
extern "C" HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (lpLibFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WCHAR name[MAX_PATH + 1] = {};
  if (MultiByteToWideChar(CP_ACP, 0, lpLibFileName, -1, name, MAX_PATH + 1) == 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return LoadLibraryW(name);
}

extern "C" FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  const std::size_t entry = loader::trace_get_proc_address(hModule, lpProcName);
  FARPROC proc = get_proc_address(hModule, lpProcName);
  loader::trace_result(entry, proc != nullptr, nullptr);
  return proc;
}

extern "C" BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  const std::size_t entry = loader::trace_free_library(hLibModule);
  const BOOL freed = free_library(hLibModule);
  loader::trace_result(entry, freed != FALSE, nullptr);
  return freed;
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return loader::program_handle();
  std::size_t length = 0;
  while (length < MAX_PATH && lpModuleName[length] != 0) ++length;
  const std::u16string_view name(lpModuleName, length);
  // A bare name matches the file name of any loaded module; a path matches the file.
  if (loader::is_bare_name(name)) {
    const std::u16string wanted = loader::with_default_extension(name);
    for (const auto& [handle, module] : loader::modules()) {
      const auto slash = module.os_path.rfind(u'\\');
      if (winplat::text::equal_ignoring_case(std::u16string_view(module.os_path).substr(slash + 1), wanted)) {
        return handle;
      }
    }
  } else if (const auto path = winplat::files::map_path(lpModuleName); path) {
    if (const auto* module = loader::find_loaded(path->host); module != nullptr) return module->handle;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

extern "C" BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  // The platform makes no thread notifications, so there is nothing to turn off.
  (void)hLibModule;
  return TRUE;
}

namespace winplat::testing {

WINPLAT_EXPORT std::vector<LoadedModule> loaded_modules() {
  std::vector<LoadedModule> list;
  for (const auto& [handle, module] : loader::modules()) list.push_back({handle, module.os_path, module.references});
  std::sort(list.begin(), list.end(), [](const LoadedModule& a, const LoadedModule& b) { return a.path < b.path; });
  return list;
}

}  // namespace winplat::testing
