// The user-interface libraries the spooler holds for printers with open handles: see ui_library.h.
//
// Freeing a library runs its detach, which may come back into the spooler (open or close a
// printer), so an entry is always taken out of the table, or its library out of the entry,
// before the library is freed.
#include "spooler/ui_library.h"

#include "loader/module_table.h"
#include "spooler/driver_record.h"

#include <cstdlib>
#include <map>
#include <string>

namespace winplat::spooler {

namespace {

struct Holder {
  unsigned handles = 0;  // open handles on the printer
  unsigned calls = 0;    // calls into the held library still running
  HMODULE library = nullptr;
  std::u16string config_file;  // the record's path the library was loaded under
};

// Never destroyed: the handles still open when the process exits are closed by the destructors
// of other statics, which must find the table.
std::map<std::filesystem::path, Holder>& holders() {
  static auto* table = new std::map<std::filesystem::path, Holder>;
  return *table;
}

// Set once the process exits: what the handles hold then goes with the process, since the loader
// that would free it may already be gone. Watched from the first library held, so that the watch
// runs before the destructors of the handle table and the loader, made before it.
bool g_exiting = false;

void watch_for_exit() {
  static const bool watching = std::atexit([] { g_exiting = true; }) == 0;
  (void)watching;
}

std::filesystem::path key_of(const std::filesystem::path& folder) { return folder.lexically_normal(); }

Holder* find_holder(const std::filesystem::path& key) {
  const auto found = holders().find(key);
  return found != holders().end() ? &found->second : nullptr;
}

void free_keeping_error(HMODULE library) {
  const DWORD saved = GetLastError();
  FreeLibrary(library);
  SetLastError(saved);
}

// The entry goes once neither a handle nor a call holds it, its library with it.
void drop_if_unheld(const std::filesystem::path& key) {
  if (g_exiting) return;
  const auto found = holders().find(key);
  if (found == holders().end() || found->second.handles > 0 || found->second.calls > 0) return;
  const HMODULE library = found->second.library;
  holders().erase(found);
  if (library != nullptr) free_keeping_error(library);
}

// A held library the printer's record no longer names, or whose file was replaced, is given
// back, unless a call into it is still running: a call made from inside that one, under the same
// record, keeps using it, and one under another record loads its own.
void drop_stale_library(const std::filesystem::path& key, const std::u16string& config_file) {
  Holder* holder = find_holder(key);
  if (holder == nullptr || holder->library == nullptr || holder->calls > 0) return;
  if (holder->config_file == config_file && !loader::module_file_replaced(holder->library)) return;
  const HMODULE stale = holder->library;
  holder->library = nullptr;
  holder->config_file.clear();
  free_keeping_error(stale);
}

}  // namespace

UiLibrary::UiLibrary(const std::filesystem::path& printer_folder) : folder_(key_of(printer_folder)) {
  const DWORD saved = GetLastError();
  const auto record = read_driver_record(folder_);
  const std::u16string config_file = record ? record->config_file : std::u16string();
  drop_stale_library(folder_, config_file);
  Holder* holder = find_holder(folder_);
  if (holder != nullptr && holder->library != nullptr && holder->config_file == config_file) {
    library_ = holder->library;
    held_ = true;
  } else if (!config_file.empty()) {
    library_ = LoadLibraryW(config_file.c_str());
    if (library_ == nullptr) load_error_ = GetLastError();
    // The load may have run code that opened or closed the printer: the entry is looked up again.
    holder = find_holder(folder_);
    if (library_ != nullptr && holder != nullptr && holder->handles > 0 && holder->library == nullptr) {
      holder->library = library_;
      holder->config_file = config_file;
      held_ = true;
      watch_for_exit();
    }
  }
  if (held_) ++holder->calls;
  SetLastError(saved);
}

UiLibrary::~UiLibrary() {
  if (library_ == nullptr) return;
  if (!held_) {
    free_keeping_error(library_);
    return;
  }
  if (Holder* holder = find_holder(folder_); holder != nullptr && holder->calls > 0) --holder->calls;
  drop_if_unheld(folder_);
}

void count_printer_handle_opened(const std::filesystem::path& folder) { ++holders()[key_of(folder)].handles; }

void count_printer_handle_closed(const std::filesystem::path& folder) {
  const std::filesystem::path key = key_of(folder);
  if (Holder* holder = find_holder(key); holder != nullptr && holder->handles > 0) --holder->handles;
  drop_if_unheld(key);
}

}  // namespace winplat::spooler
