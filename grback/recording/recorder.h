// The overlay recorder (DL_KIND_OVERLAY): the drawing operations of a job's first page
// become the records of an overlay file; the printer receives only the closing end byte.
//
// The recording is written under a name beside the overlay file that this writer holds, as every
// writer beside a file holds its name (so a killed recording's file goes with a later one), and
// marked complete (state 0x101, trailer in place) only when every write succeeded; only then
// does it take the old file's place, in one rename, so that a player finds the old overlay or
// the new one, whole. A recording that fails or is aborted is removed and leaves the old overlay
// as it was. A job never replaces an existing file that is not an overlay: its start fails with
// ERROR_FILE_EXISTS and the file stays as it was.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/names_beside.h>
#include <winplat/types.h>

#include "grback/recording/recording.h"

namespace pdl {

struct RecorderContext {
  RecordingHandle base;
  DWORD page_counter;
  DWORD header_byte;  // high half of the header's kind word
  CHAR document_name[kOverlayNameSize];
  // Trailer fields of the recorded page.
  DWORD page_offset;
  DWORD paper_id;
  DWORD rotation;
  DWORD layout_orientation;
  DWORD resolution;
  DWORD colour;
  DWORD bits_per_pixel;
  WORD complete;  // the recording was finished; it takes the overlay file's place
  WCHAR path[MAX_PATH];
  winplat::NameBeside copy;  // the recording until it is whole
};

inline RecorderContext& recorder_context(DLINSTANCE* instance) { return *reinterpret_cast<RecorderContext*>(instance); }

// NULL when the overlay path is missing, empty or too long for a path, or when the inner
// context or memory cannot be had (nothing is kept then).
RecorderContext* recorder_create(DLINITINFO& init);
SHORT recorder_terminate(RecorderContext* recorder);
SHORT recorder_job_start(RecorderContext& recorder, const DLJOBINFO* job);
SHORT recorder_job_end(RecorderContext& recorder);
SHORT recorder_page_start(RecorderContext& recorder, const DLPAGEINFO* page);
SHORT recorder_page_end(RecorderContext& recorder);
SHORT recorder_abort(RecorderContext& recorder);
SHORT recorder_control(RecorderContext& recorder, WORD code, const void* data);
SHORT recorder_font_cache(RecorderContext& recorder, DLFONTGLYPH& glyph);

}  // namespace pdl
