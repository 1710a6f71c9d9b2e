// The page spool (DL_KIND_SPOOL): every page of the job is recorded into the cnv file of
// the work directory and replayed after the job's end into the inner printer-stream
// context, all pages newest first or sheet by sheet with pages placed by offset and clip.
//
// The spool file is held open, and shared with nobody, from the job's start until the
// handle is terminated or aborted, when it is deleted: replay reads through the same
// handle, so no job ever reads a file that another job is writing. A page that cannot be
// kept in the page list fails the job rather than vanish from the print.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include "grback/recording/recording.h"

namespace pdl {

struct SpoolPage {
  DWORD page_number;  // 1 for the first page; 0 until the page has ended
  DWORD clip_count;   // the page's clip records plus 1
  DWORD offset;       // of the page's first record
  DWORD end;          // of the byte after the page's end record (0 until it ended)
  DLPAGEINFO page;    // with pAttr pointing at the entry's own copy
  SpoolPage* next;    // the page before it
};

struct SpoolContext {
  RecordingHandle base;
  WORD writing_closed;  // DlJobEnd came: nothing more is recorded
  WORD job_saved;
  WORD replay_closed;  // a failed inner page ended the replay
  DLJOBINFO job;       // with its name and attribute bytes in the spool's pool
  SpoolPage* pages;    // newest first
  DWORD pages_ended;
  DWORD next_page_offset;
  LONG offset[2];  // of the last page played
  WCHAR path[MAX_PATH];
};

inline SpoolContext& spool_context(DLINSTANCE* instance) { return *reinterpret_cast<SpoolContext*>(instance); }

// The spool file's name for a job number: "cnv", five upper-case hexadecimal digits of the
// number's low 20 bits, ".cnv".
void spool_file_name(DWORD job_number, WCHAR (&name)[13]);

SpoolContext* spool_create(DLINITINFO& init);
SHORT spool_terminate(SpoolContext* spool);
SHORT spool_job_start(SpoolContext& spool, const DLJOBINFO* job);
SHORT spool_job_end(SpoolContext& spool);
SHORT spool_page_start(SpoolContext& spool, const DLPAGEINFO* page);
SHORT spool_page_end(SpoolContext& spool);
SHORT spool_abort(SpoolContext& spool);
LONG spool_control(SpoolContext& spool, WORD code, const void* data);
SHORT spool_font_cache(SpoolContext& spool, DLFONTGLYPH& glyph);
// DlPlayOverlay on a spool: a path plays the overlay into the spool's current page (it is
// recorded); no path plays spooled page page_number into the inner context's page.
LONG spool_play(SpoolContext& spool, const DLPAGEINFO* page, LPCWSTR path, WORD page_number, const LONG* offset,
                const LONG* clip, WORD match);

}  // namespace pdl
