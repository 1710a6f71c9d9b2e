// The job-tracking library's one export, as the graphics driver calls it.
#pragma once

#include <winplat/types.h>

// Writes a tracking ID as 8-bit text into pszId and its length in bytes into *pcbId, which holds
// the buffer's capacity on entry. Returns 0, or -1 when an argument is missing.
typedef int(WINAPI* PFN_TIMakeTallyID)(DWORD dwFlags, LPSTR pszId, LPDWORD pcbId);
