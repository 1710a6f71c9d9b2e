// The record player: draws recorded operations again on a target handle (a printer-stream
// context, or a page spool that records them anew), every position moved by an offset and
// everything cut to a clip box.
//
// Overlay files come from folders that users choose and spool files from a shared folder,
// so the player trusts nothing it reads: a file is played only when it is a complete
// overlay whose trailer lies inside it, every record must fit what is left of the file,
// and every variable part must agree with the counts of its fixed part. A record that does
// not stops the replay with 1; nothing is ever read outside the file or a buffer.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include "grback/entry/context.h"

namespace pdl {

// Where a replay puts the records: the offset and the clip box (right and bottom included).
struct PlayArea {
  LONG dx;
  LONG dy;
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// The clip box of a page: (0, 0, paper width - 1, paper height - 1).
PlayArea page_play_area(const DLPAGEINFO& page, const LONG* offset, const LONG* clip);

// What an image record whose data cannot be loaded does: an overlay leaves the image out and
// plays on; a spooled page, which is the document itself, stops with 1.
enum class RecordLoss { Skips, Fails };

// Plays the records of file from start up to end (exclusive) onto target. Glyph records go
// into the font store of fonts. clips holds clip_count entries, filled as clip records come
// (all NULL on entry). Returns 0, or 1 when a record stopped the replay, the file could not
// be read or an image was left out for want of memory (a record cut short by end is the end of
// what was recorded, not a failure); the last error then says why.
SHORT replay_records(HANDLE file, DWORD start, DWORD end, DLINSTANCE* target, PrinterContext& fonts,
                     const PlayArea& area, HDLCLIP* clips, DWORD clip_count, RecordLoss loss);

// DlPlayOverlay with a path: plays the overlay file onto target. Returns 0 when it was
// played, did not match, is missing or is not a complete overlay file; 1, with the last error
// set, when a record stopped the replay or was left out, or the file is there but could not be
// opened or read, or memory ran out.
LONG play_overlay_file(DLINSTANCE* target, PrinterContext& fonts, const DLPAGEINFO* page, LPCWSTR path,
                       const LONG* offset, const LONG* clip, WORD match);

}  // namespace pdl
