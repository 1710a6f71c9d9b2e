// A library for the loader tests: it reports its attach and detach through the platform's
// debug output, which outlives the library, and can refuse to attach when asked.
#include <winplat/windows.h>

#include <cstdlib>

namespace {

HINSTANCE attached_instance = nullptr;
int calls = 0;
// 24 bytes for each thread, in a block the C library allocates when a thread first touches it.
thread_local int per_thread[6];

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason,
                                                                      LPVOID lpvReserved) {
  (void)lpvReserved;
  if (fdwReason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(hinstDLL);
    attached_instance = hinstDLL;
    DbgPrint("attach\n");
    return std::getenv("WINPLAT_TEST_REFUSE_ATTACH") == nullptr ? TRUE : FALSE;
  }
  if (fdwReason == DLL_PROCESS_DETACH) DbgPrint("detach\n");
  return TRUE;
}

DLLEXPORT HINSTANCE attached_as() { return attached_instance; }

// Counts its calls, so a test can tell a fresh instance of the library from a reused one.
DLLEXPORT int next_call() { return ++calls; }

// This thread's data, allocated on the first call.
DLLEXPORT int* thread_data() { return per_thread; }
