// Exports by ordinal: the table of {ordinal, name} a library exports beside its named exports.
#include "loader/module_table.h"

#include <winplat/loader.h>

#include <dlfcn.h>
#include <link.h>

namespace winplat::loader {

const char* name_of_ordinal(const Module& module, WORD ordinal) {
  void* symbol = ::dlsym(module.library, WINPLAT_EXPORT_ORDINALS_SYMBOL);
  if (symbol == nullptr) return nullptr;
  // Only the module's own table counts, never one of a library it depends on.
  Dl_info info{};
  void* owner = nullptr;
  if (::dladdr1(symbol, &info, &owner, RTLD_DL_LINKMAP) == 0 || owner != module.link_map) return nullptr;
  const auto* table = static_cast<const WINPLAT_EXPORT_ORDINALS*>(symbol);
  if (table->version != WINPLAT_EXPORT_ORDINALS_VERSION || table->entries == nullptr) return nullptr;
  for (DWORD i = 0; i < table->count; ++i) {
    if (table->entries[i].ordinal == ordinal) return table->entries[i].name;
  }
  return nullptr;
}

}  // namespace winplat::loader
