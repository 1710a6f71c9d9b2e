// Values read once per call of an entry point. Applications call DocumentProperties for every
// job and every settings query, and within one call several steps read the same value that no
// step of the call changes (the default user name, for each quality preset's owner): while a
// CallReads is open, the first read serves the rest of the call.
#pragma once

#include <winplat/types.h>

class CallReads {
 public:
  // Opens the call's reads, unless a call's reads are open already (then this one is a no-op).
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
