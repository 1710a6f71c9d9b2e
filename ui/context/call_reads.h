// Values read once per call of an entry point. Applications call DocumentProperties for every
// job and every settings query, and within one call several steps read the same value that no
// step of the call changes: the default user name (for each quality preset's owner), the
// printer's level-2 record (its stored DEVMODE, name and server), its printer data, the first
// bytes of the state and switch files and the user code in qumoc.ini, which the merge reads again
// after the context's own reads. While a CallReads is open, the first read serves the rest of the
// call; a write of a value or a file through the call (the writers below, the state file's
// access) drops what was read of it, so a later read sees the write. Only the call without a
// sheet opens one, and it writes nothing else.
#pragma once

#include <winplat/types.h>

class CallReads {
 public:
  // Opens the call's reads, unless a call's reads are open already (then this one is a no-op);
  // the engine's outside reads go through them while they are open.
  CallReads();
  ~CallReads();
  CallReads(const CallReads&) = delete;
  CallReads& operator=(const CallReads&) = delete;

 private:
  bool owner_ = false;
};

// The default user name read earlier in the open call into a buffer of `size` characters:
// copied to out, true. False when no call is open or it was not read yet.
bool RecallDefaultUserName(WCHAR* out, DWORD size);
// Keeps the default user name just read (into a buffer of `size`) for the rest of the open call.
void RememberDefaultUserName(const WCHAR* name, DWORD size);

// Whether the open call has read or written the start of the file at path, and so knows it is
// there.
bool CallKnowsFileIsThere(const WCHAR* path);
// Drops what the open call knows of the file at path (the file was just created).
void ForgetFileStart(const WCHAR* path);

// SetPrinterDataW and WritePrivateProfileStringW, which also drop what the open call read of that
// value or file.
DWORD WritePrinterValue(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size);
BOOL WriteProfileValue(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path);
