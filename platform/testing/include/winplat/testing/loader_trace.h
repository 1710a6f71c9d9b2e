// A trace of the loader calls (LoadLibraryW, GetProcAddress, FreeLibrary) in the order they
// were made, by the test or by any library it loaded, and the modules the loader holds.
//
// The trace lives in libwinplat, so a driver's own loads of its back end appear between the
// calls the test makes into the driver. It records only while started; a new MachineRoot
// does not stop or clear it, so a test starts it (ScopedLoaderTrace) where it wants to look.
#pragma once

#include <winplat/types.h>

#include <string>
#include <vector>

namespace winplat::testing {

enum class LoaderCall { LoadLibrary, GetProcAddress, FreeLibrary };

struct LoaderEvent {
  LoaderCall call;
  // The full OS path of the module the call was about; for a LoadLibraryW that found no
  // module, the name it was asked for; empty for a handle the loader does not know.
  std::u16string module;
  std::string procedure;  // GetProcAddress: the name asked for, "#<n>" for an ordinal
  HMODULE handle;         // the handle passed, or the one LoadLibraryW returned
  bool succeeded;
  DWORD error;  // the last error after a failed call; 0 after a successful one
};

// Starts recording, dropping whatever was recorded before; stops recording.
void start_loader_trace();
void stop_loader_trace();
// The calls recorded since the start.
std::vector<LoaderEvent> loader_trace();

// One line per call: "LoadLibraryW pdlgen.dll", "GetProcAddress pdlgen.dll EnableModule",
// "FreeLibrary pdlgen.dll", with the module's file name in lower case and " failed" after a
// call that failed.
std::string describe(const LoaderEvent& event);
std::vector<std::string> loader_trace_lines();

// The modules loaded now, with their full OS paths and reference counts, sorted by path.
struct LoadedModule {
  HMODULE handle;
  std::u16string path;
  unsigned references;
};
std::vector<LoadedModule> loaded_modules();

// Records for as long as it lives.
class ScopedLoaderTrace {
 public:
  ScopedLoaderTrace() { start_loader_trace(); }
  ~ScopedLoaderTrace() { stop_loader_trace(); }
  ScopedLoaderTrace(const ScopedLoaderTrace&) = delete;
  ScopedLoaderTrace& operator=(const ScopedLoaderTrace&) = delete;

  std::vector<LoaderEvent> events() const { return loader_trace(); }
  std::vector<std::string> lines() const { return loader_trace_lines(); }
};

}  // namespace winplat::testing
