// The loader's call trace: what LoadLibraryW, GetProcAddress and FreeLibrary were asked and
// how each call ended, in the order the calls began.
#include "loader/trace.h"

#include "common/text.h"
#include "loader/module_table.h"

#include <winplat/kernel.h>
#include <winplat/testing/loader_trace.h>

#include <cstdint>
#include <vector>

namespace winplat::loader {

namespace {

// One record for the whole process: recording gates every trace_* entry call, and an event's index
// in events is the entry number handed back to the caller, so events only grow until
// start_loader_trace clears them.
struct TraceState {
  bool recording = false;
  std::vector<testing::LoaderEvent> events;
};

TraceState& trace() {
  static TraceState state;
  return state;
}

// The OS path the module table holds for the handle, or an empty string for a handle it does not
// know; describe prints such an empty module as "?".
std::u16string path_of(HMODULE module) {
  const Module* found = find_module(module);
  return found != nullptr ? found->os_path : std::u16string();
}

// Appends the event with succeeded false and error 0 until trace_result fills them in, and returns
// its index: the third event recorded gets entry 2.
std::size_t enter(testing::LoaderCall call, std::u16string module, std::string procedure, HMODULE handle) {
  auto& state = trace();
  if (!state.recording) return no_trace_entry;
  state.events.push_back(testing::LoaderEvent{call, std::move(module), std::move(procedure), handle, false, 0});
  return state.events.size() - 1;
}

}  // namespace

// The module field holds the name as the caller gave it, and the handle stays null until
// trace_result sees a successful load.
std::size_t trace_load_library(LPCWSTR name) {
  if (!trace().recording) return no_trace_entry;
  // Names are read no further than the loader itself reads them.
  std::u16string asked;
  for (std::size_t i = 0; name != nullptr && i < MAX_PATH && name[i] != 0; ++i) asked += name[i];
  return enter(testing::LoaderCall::LoadLibrary, std::move(asked), {}, nullptr);
}

std::size_t trace_get_proc_address(HMODULE module, LPCSTR name) {
  if (!trace().recording) return no_trace_entry;
  std::string procedure;
  // Values below 0x10000 are ordinals, not string pointers, and must not be read; ordinal 5 is
  // recorded as "#5".
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    procedure = "#" + std::to_string(reinterpret_cast<std::uintptr_t>(name));
  } else {
    for (std::size_t i = 0; i < 256 && name[i] != 0; ++i) procedure += name[i];
  }
  return enter(testing::LoaderCall::GetProcAddress, path_of(module), std::move(procedure), module);
}

std::size_t trace_free_library(HMODULE module) {
  if (!trace().recording) return no_trace_entry;
  // The module's path is looked up when the call is entered.
  return enter(testing::LoaderCall::FreeLibrary, path_of(module), {}, module);
}

// Reads GetLastError itself, so it must run before anything else can change the last error. A
// successful load replaces the asked name with the path and handle it actually returned.
void trace_result(std::size_t entry, bool succeeded, HMODULE returned) {
  auto& events = trace().events;
  // no_trace_entry is the largest size_t, so calls entered while the trace was off fall out here;
  // recording is not checked, so a call entered before stop_loader_trace still gets its result.
  if (entry >= events.size()) return;
  auto& event = events[entry];
  event.succeeded = succeeded;
  event.error = succeeded ? 0 : GetLastError();
  if (event.call == testing::LoaderCall::LoadLibrary && succeeded) {
    event.handle = returned;
    event.module = path_of(returned);
  }
}

}  // namespace winplat::loader

// ---- Exports -----------------------------------------------------------------------------

namespace winplat::testing {

WINPLAT_EXPORT void start_loader_trace() {
  auto& state = loader::trace();
  state.events.clear();
  state.recording = true;
}

WINPLAT_EXPORT void stop_loader_trace() { loader::trace().recording = false; }

// Returns a copy.
WINPLAT_EXPORT std::vector<LoaderEvent> loader_trace() { return loader::trace().events; }

// Builds one line such as "GetProcAddress kernel32.dll GetTickCount failed": the call, the
// lower-cased file name, the procedure if any, and "failed" only for a failed call.
WINPLAT_EXPORT std::string describe(const LoaderEvent& event) {
  // Indexed by the LoaderCall's integer value, so the names must follow that enumeration's order.
  static constexpr const char* call_names[] = {"LoadLibraryW", "GetProcAddress", "FreeLibrary"};
  const std::u16string_view module(event.module);
  // Either separator ends the folder part.
  const auto slash = module.find_last_of(u"\\/");
  const std::u16string_view file = slash == std::u16string_view::npos ? module : module.substr(slash + 1);
  std::string line = call_names[static_cast<int>(event.call)];
  line += ' ';
  line += file.empty() ? std::string("?") : text::to_utf8(text::to_lower(file));
  if (!event.procedure.empty()) line += ' ' + event.procedure;
  if (!event.succeeded) line += " failed";
  return line;
}

WINPLAT_EXPORT std::vector<std::string> loader_trace_lines() {
  std::vector<std::string> lines;
  for (const auto& event : loader::trace().events) lines.push_back(describe(event));
  return lines;
}

}  // namespace winplat::testing
