// The calling thread's last error.
#include <winplat/kernel.h>

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" DWORD WINAPI GetLastError() { return last_error; }

extern "C" void WINAPI SetLastError(DWORD dwErrCode) { last_error = dwErrCode; }
