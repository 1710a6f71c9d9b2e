// The 8-bit file calls (_lopen, _lread, _llseek, _lwrite, _lclose): thin forms of CreateFileW and the
// calls on its handles, with names in the ANSI code page and the handle passed as an int.
//
// Handle values of this platform are small and never reused, so every file handle fits an
// int; the calls turn it back into the handle the file calls know.
#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The longest ANSI name looked at: a name of MAX_PATH characters in a double-byte code page.
constexpr std::size_t longest_ansi_name = 2 * MAX_PATH;

HANDLE handle_of(HFILE file) {
  if (file < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(static_cast<unsigned>(file)));
}

HFILE fail_open(DWORD error) {
  SetLastError(error);
  return HFILE_ERROR;
}

// The share mode that each OF_SHARE_ value grants to other openers; compatibility mode is
// deny-none, as on the OS's 32-bit side.
bool share_mode_of(int mode, DWORD* share) {
  switch (mode & 0x70) {
    case OF_SHARE_COMPAT:
    case OF_SHARE_DENY_NONE:
      *share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      return true;
    case OF_SHARE_EXCLUSIVE:
      *share = 0;
      return true;
    case OF_SHARE_DENY_WRITE:
      *share = FILE_SHARE_READ;
      return true;
    case OF_SHARE_DENY_READ:
      *share = FILE_SHARE_WRITE;
      return true;
    default:
      return false;
  }
}

bool access_of(int mode, DWORD* access) {
  switch (mode & 0x03) {
    case OF_READ:
      *access = GENERIC_READ;
      return true;
    case OF_WRITE:
      *access = GENERIC_WRITE;
      return true;
    case OF_READWRITE:
      *access = GENERIC_READ | GENERIC_WRITE;
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite) {
  DWORD access = 0;
  DWORD share = 0;
  if (lpPathName == nullptr || !access_of(iReadWrite, &access) || !share_mode_of(iReadWrite, &share)) {
    return fail_open(ERROR_INVALID_PARAMETER);
  }
  const std::size_t length = ::strnlen(lpPathName, longest_ansi_name + 1);
  if (length == 0) return fail_open(ERROR_PATH_NOT_FOUND);
  if (length > longest_ansi_name) return fail_open(ERROR_FILENAME_EXCED_RANGE);

  WCHAR wide[MAX_PATH + 1];
  const int units = MultiByteToWideChar(CP_ACP, 0, lpPathName, static_cast<int>(length), wide, MAX_PATH);
  if (units <= 0) return fail_open(ERROR_FILENAME_EXCED_RANGE);
  wide[units] = 0;

  // OPEN_EXISTING whatever the access: an 8-bit open neither creates nor truncates.
  const HANDLE file = CreateFileW(wide, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HFILE_ERROR;
  const auto value = reinterpret_cast<std::uintptr_t>(file);
  if (value > static_cast<std::uintptr_t>(INT_MAX)) {
    CloseHandle(file);
    return fail_open(ERROR_TOO_MANY_OPEN_FILES);
  }
  return static_cast<HFILE>(value);
}

extern "C" UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes) {
  DWORD done = 0;
  if (!ReadFile(handle_of(hFile), lpBuffer, uBytes, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

extern "C" LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin) {
  const DWORD position = SetFilePointer(handle_of(hFile), lOffset, nullptr, static_cast<DWORD>(iOrigin));
  if (position == INVALID_SET_FILE_POINTER) return HFILE_ERROR;
  return static_cast<LONG>(position);
}

extern "C" UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes) {
  DWORD done = 0;
  if (!WriteFile(handle_of(hFile), lpBuffer, uBytes, &done, nullptr)) return static_cast<UINT>(HFILE_ERROR);
  return done;
}

extern "C" HFILE WINAPI _lclose(HFILE hFile) {
  if (!CloseHandle(handle_of(hFile))) return HFILE_ERROR;
  return 0;
}
