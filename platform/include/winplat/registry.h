// Registry area of the stand-in OS: the types of stored values, shared by the registry and
// by the spooler's printer data, which keeps its values with the same types.
#pragma once

#include <winplat/types.h>

// ---- Value types ----------------------------------------------------------------------------
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// A stored value that cannot be read back as a value.
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

// ---- Keys ------------------------------------------------------------------------------------
// The machine-wide root key is the only predefined key; keys and values live in the machine
// root, so every test root starts with an empty registry.
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

struct SECURITY_ATTRIBUTES;

extern "C" {
// Opens an existing key below hKey (ERROR_FILE_NOT_FOUND when it is missing). Backslashes
// separate the names; empty names between them are skipped, and names compare without case.
WINPLAT_EXPORT LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                            PHKEY phkResult);
// Opens the key, creating it and every missing key above it; lpdwDisposition (may be NULL)
// says which happened.
WINPLAT_EXPORT LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                                              DWORD dwOptions, REGSAM samDesired,
                                              const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                                              LPDWORD lpdwDisposition);
// Reads a value as it was stored: a string gets no terminator added. With lpData NULL only the
// type and size are reported; a buffer too small gives ERROR_MORE_DATA and the size needed.
WINPLAT_EXPORT LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                               LPBYTE lpData, LPDWORD lpcbData);
WINPLAT_EXPORT LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                                             const BYTE* lpData, DWORD cbData);
WINPLAT_EXPORT LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as the OS answers).
WINPLAT_EXPORT LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
WINPLAT_EXPORT LSTATUS WINAPI RegCloseKey(HKEY hKey);
}
