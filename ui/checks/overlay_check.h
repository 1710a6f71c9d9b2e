// The form overlay file a job prints with or records: whether it can be used, and whether the
// recorded overlay fits the job's paper, orientation, resolution and colour, and the paper's feed.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

inline constexpr DWORD kOverlayHeaderBytes = 512;
inline constexpr DWORD kOverlayTrailerBytes = 40;

// record: nonzero when this job records the overlay file, zero when it prints with it. Shows its
// own warnings; 1 accept, 0 refuse.
BOOL CheckOverlayFile(HWND window, SheetContext* context, BOOL record);
// 1 when the sheet's copy of the header and trailer is a complete overlay that can be played (the
// sheet's rotation flag then says whether it fits the feed as recorded), else 0. The flag argument
// has no effect.
BOOL MatchOverlayFileHeader(SheetContext* context, INT flag);
// Reads an open overlay file's header and its trailer into copy (512 + 40 bytes). False, with the
// copy's contents undefined, when the file is not an overlay file or the trailer does not lie
// whole inside the file after the header: nothing is read past the file's end.
bool read_overlay_header(HANDLE file, BYTE (&copy)[kOverlayHeaderBytes + kOverlayTrailerBytes]);
