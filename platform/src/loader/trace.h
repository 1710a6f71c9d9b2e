// The loader's call trace as the loader's exports feed it: each call is entered when it
// starts, so calls made while it runs (a library's attach loading another) follow it, and
// its result is filled in when it returns.
#pragma once

#include <winplat/types.h>

#include <cstddef>

namespace winplat::loader {

// The entry a call took in the trace, or no_trace_entry while the trace is off.
inline constexpr std::size_t no_trace_entry = static_cast<std::size_t>(-1);

std::size_t trace_load_library(LPCWSTR name);
std::size_t trace_get_proc_address(HMODULE module, LPCSTR name);
std::size_t trace_free_library(HMODULE module);

// Fills in how the call ended; a failed call keeps the last error it set.
void trace_result(std::size_t entry, bool succeeded, HMODULE returned);

}  // namespace winplat::loader
