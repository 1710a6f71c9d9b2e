// The page spool: the saved job and page records, the page list, and the replay controls
// that print the spooled pages through the inner printer-stream context.
#include "grback/recording/page_spool.h"

#include <winplat/files.h>
#include <winplat/kernel.h>

#include <cstring>
#include <new>

#include "grback/entry/dispatch.h"
#include "grback/drawing/font_store.h"
#include "grback/recording/record_player.h"

namespace pdl {

namespace {

// The spool's pool is keyed by the address of its own record file. Every allocation made through
// this key belongs to this one spool, and pool_release gives all of it back at once.
PoolKey pool_of(SpoolContext& s) { return reinterpret_cast<PoolKey>(&s.base.file); }

// Reads the index-th 16-bit word of a control's data. memcpy lets the data be unaligned; index 1
// reads bytes 2 and 3.
SHORT read_word(const void* data, int index) {
  SHORT value = 0;
  std::memcpy(&value, static_cast<const BYTE*>(data) + index * sizeof(SHORT), sizeof value);
  return value;
}

// A copy of n bytes in the spool's pool (none for n <= 0); false when the pool is full.
bool copy_bytes(SpoolContext& s, const void* bytes, LONG n, BYTE*& copy) {
  copy = nullptr;
  // No bytes, or a length of zero or less, leaves copy null and still counts as success, so
  // callers store a null pointer and carry on.
  if (n <= 0 || bytes == nullptr) return true;
  copy = static_cast<BYTE*>(pool_allocate(pool_of(s), static_cast<DWORD>(n)));
  if (copy == nullptr) return false;
  std::memcpy(copy, bytes, static_cast<size_t>(n));
  return true;
}

// Closes and deletes only while the handle is open. Resetting it to INVALID_HANDLE_VALUE makes a
// second call, such as terminate after abort, do nothing.
void close_and_delete(SpoolContext& s) {
  RecordFile& file = s.base.file;
  if (file.handle != INVALID_HANDLE_VALUE) {
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    DeleteFileW(s.path);
  }
}

// The inner context failed a page: it is aborted and no further page is replayed.
LONG give_up_replay(SpoolContext& s) {
  // Setting replay_closed makes replayable false, so neither replay_all nor spool_play plays
  // anything more; the 1 is the failure that callers pass on.
  DlAbort(&s.base.inner->instance);
  s.replay_closed = 1;
  return 1;
}

// The first byte after a page's records: its own end, or where the next page began.
DWORD page_end_of(const SpoolContext& s, const SpoolPage& entry) {
  // An ended page knows its own end. Otherwise the list is walked for the entry whose next is this
  // one. The list runs newest first, so that entry is the page started right after this one, and
  // its offset is where this page's records stop.
  if (entry.end != 0) return entry.end;
  for (const SpoolPage* p = s.pages; p != nullptr; p = p->next) {
    if (p->next == &entry) return p->offset;
  }
  // The newest page, not yet ended, runs up to the file's current write position.
  return s.base.file.position;
}

// Plays one spooled page into the inner context's current page.
LONG play_page(SpoolContext& s, const SpoolPage& entry, const PlayArea& area) {
  // clip_count holds the page's clip records plus one. A page with clip_count 1 gets no table, and
  // clip_count 4 gives a table of 3 handles.
  const DWORD clip_count = entry.clip_count > 0 ? entry.clip_count - 1 : 0;
  HDLCLIP* table = nullptr;
  if (clip_count != 0) {
    // GPTR zero-fills the table. A failed allocation ends the replay as a failed inner page would.
    table = static_cast<HDLCLIP*>(GlobalAlloc(GPTR, clip_count * sizeof(HDLCLIP)));
    if (table == nullptr) return give_up_replay(s);
  }
  // Records are read from the page's first record up to its end through the spool's own handle,
  // which the job holds unshared.
  const SHORT result = replay_records(s.base.file.handle, entry.offset, page_end_of(s, entry), &s.base.inner->instance,
                                      *s.base.inner, area, table, clip_count, RecordLoss::Fails);
  // The table is freed whether or not the page played.
  if (table != nullptr) GlobalFree(table);
  return result;
}

// Whether the spool may be replayed at all: its job was saved, its file is whole and no
// page went missing.
bool replayable(const SpoolContext& s) {
  return s.base.instance.sStatus == DL_OK && s.job_saved != 0 && s.base.file.handle != INVALID_HANDLE_VALUE &&
         s.replay_closed == 0;
}

LONG replay_all(SpoolContext& s) {
  // A job with no pages and a good status counts as replayed without starting any inner job.
  if (s.pages == nullptr && s.base.instance.sStatus == DL_OK) return 0;
  if (!replayable(s)) return 1;
  DLINSTANCE* inner = &s.base.inner->instance;
  // The inner job gets the spool's copy of the job info, whose name and attributes live in the
  // pool.
  if (DlJobStart(inner, &s.job) != DL_OK) return 1;
  // Pages play in list order, newest first.
  for (const SpoolPage* entry = s.pages; entry != nullptr; entry = entry->next) {
    if (DlPageStart(inner, &entry->page) != DL_OK) return give_up_replay(s);
    // The clip covers the whole paper: a page 2100 wide and 2970 high clips from 0,0 to 2099,2969.
    const LONG clip[4] = {0, 0, LONG{entry->page.sPaperWidth} - 1, LONG{entry->page.sPaperHeight} - 1};
    const PlayArea area = page_play_area(entry->page, s.offset, clip);
    // A page that did not play whole fails the job, as a page that did not render does.
    if (play_page(s, *entry, area) != 0) return s.replay_closed != 0 ? 1 : give_up_replay(s);
    if (DlPageEnd(inner, nullptr) != DL_OK) return give_up_replay(s);
  }
  // The replay succeeds only if the inner job also ends with DL_OK.
  return DlJobEnd(inner, nullptr) != DL_OK ? 1 : 0;
}

}  // namespace

void spool_file_name(DWORD job_number, WCHAR (&name)[13]) {
  static const char kDigits[] = "0123456789ABCDEF";
  name[0] = u'c';
  name[1] = u'n';
  name[2] = u'v';
  // Five hexadecimal digits from bits 19 down to 0, most significant first: job 0x1234 gives
  // "01234", so the name is "cnv01234.cnv".
  for (int i = 0; i < 5; ++i) name[3 + i] = static_cast<WCHAR>(kDigits[(job_number >> (4 * (4 - i))) & 0xF]);
  const WCHAR extension[] = u".cnv";
  // Copies five WCHARs, the extension's terminating null included, filling name[8] through
  // name[12].
  for (int i = 0; i < 5; ++i) name[8 + i] = extension[i];
}

SpoolContext* spool_create(DLINITINFO& init) {
  // The inner context is created first, and each later failure terminates it again.
  PrinterContext* inner = context_create(init);
  if (inner == nullptr) return nullptr;
  void* memory = GlobalAlloc(GPTR, sizeof(SpoolContext));
  if (memory == nullptr) {
    context_terminate(inner);
    return nullptr;
  }
  // Placement new over the zero-filled GlobalAlloc block. Teardown runs the destructor and then
  // GlobalFree, in that order.
  auto* s = new (memory) SpoolContext{};
  s->base.instance.wKind = DL_KIND_SPOOL;
  s->base.inner = inner;
  s->base.recording = 1;
  // Clip numbering starts at 1, which is why a page's clip_count is its clip records plus one.
  s->base.clip_counter = 1;
  // The handle stays invalid until spool_job_start. This is how a second job start is refused and
  // how replay sees that no spool file exists.
  s->base.file.handle = INVALID_HANDLE_VALUE;
  s->base.file.pool = pool_of(*s);
  WCHAR name[13];
  spool_file_name(init.dwJobId, name);
  WCHAR stem[9];
  // The stem is the first eight characters, "cnv" and the five digits, null-terminated; the
  // extension is passed separately.
  std::memcpy(stem, name, 8 * sizeof(WCHAR));
  stem[8] = 0;
  const bool named = channel_temp_path(inner->channel, stem, u".cnv", s->path);
  // A failure in the path, the pool registration or the font store undoes everything done so far,
  // and the call returns null.
  if (!named || !pool_register(pool_of(*s), 0, 0) ||
      font_store_open(inner->fonts, inner->channel, inner->budgets[kFontBudget], inner->data_block_size) != DL_OK) {
    pool_release(pool_of(*s));
    context_terminate(inner);
    s->~SpoolContext();
    GlobalFree(memory);
    return nullptr;
  }
  return s;
}

SHORT spool_terminate(SpoolContext* s) {
  // The status is read before teardown, because the context's memory is freed below.
  const SHORT status = s->base.instance.sStatus;
  close_and_delete(*s);
  font_store_close(s->base.inner->fonts);
  pool_release(pool_of(*s));
  context_terminate(s->base.inner);
  s->~SpoolContext();
  GlobalFree(s);
  return status;
}

SHORT spool_job_start(SpoolContext& s, const DLJOBINFO* job) {
  // A failed status sticks: every later job start returns it unchanged.
  if (s.base.instance.sStatus != DL_OK) return s.base.instance.sStatus;
  // A spool takes only one job start, since an open handle means a job has already started.
  if (job == nullptr || s.base.file.handle != INVALID_HANDLE_VALUE) return DL_ERR_PARAM;
  // The job info is copied first. Its name and attribute pointers are then swapped for pool
  // copies, so the caller's buffers need not outlive the call.
  s.job = *job;
  BYTE* name = nullptr;
  BYTE* attributes = nullptr;
  LONG name_length = 0;
  // The name is copied with its terminating null, so "Doc" takes 4 bytes.
  if (job->pszDocName != nullptr) name_length = static_cast<LONG>(std::strlen(job->pszDocName)) + 1;
  if (!copy_bytes(s, job->pszDocName, name_length, name) || !copy_bytes(s, job->pAttr, job->sAttrCount, attributes)) {
    return settle_recording(s.base, DL_ERR_NOMEM);
  }
  s.job.pszDocName = reinterpret_cast<const CHAR*>(name);
  s.job.pAttr = attributes;
  s.job_saved = 1;
  // Held by this job alone until it is deleted; a name that another job holds fails here
  // rather than have two jobs write one file.
  s.base.file.handle =
      CreateFileW(s.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // job_saved is already 1 here, but replayable also needs the open handle, so a spool whose file
  // was not created never replays.
  if (s.base.file.handle == INVALID_HANDLE_VALUE) return DL_ERR_OUTPUT;
  // The new file starts empty: the write position, the failed flag and the next page's first
  // offset all restart at zero.
  s.base.file.position = 0;
  s.base.file.failed = false;
  s.next_page_offset = 0;
  return DL_OK;
}

SHORT spool_page_start(SpoolContext& s, const DLPAGEINFO* page) {
  if (s.base.instance.sStatus != DL_OK) return s.base.instance.sStatus;
  // No page can start once spool_job_end or spool_abort has closed writing.
  if (page == nullptr || s.writing_closed != 0) return DL_ERR_PARAM;
  auto* entry = static_cast<SpoolPage*>(pool_allocate(pool_of(s), sizeof(SpoolPage)));
  BYTE* attributes = nullptr;
  if (entry == nullptr || !copy_bytes(s, page->pAttr, page->sAttrCount, attributes)) {
    // The entry is freed when the attribute copy fails, so a failed start leaves the page list as
    // it was.
    if (entry != nullptr) pool_free(entry);
    return settle_recording(s.base, DL_ERR_NOMEM);
  }
  *entry = SpoolPage{};
  // The page's records begin where the last ended page stopped, or at 0 for the first page.
  entry->offset = s.next_page_offset;
  entry->page = *page;
  entry->page.pAttr = attributes;
  // With no copy made, the count is set to 0, so later copies into pAttr (page setup, page bytes)
  // are skipped.
  if (attributes == nullptr) entry->page.sAttrCount = 0;
  // The entry is pushed at the head, so s.pages is always the newest page, the one that page end
  // and the page controls act on.
  entry->next = s.pages;
  s.pages = entry;
  set_recording_orientation(s.base, page->sRotation);
  // Clip numbering restarts for each page.
  s.base.clip_counter = 1;
  return DL_OK;
}

SHORT spool_page_end(SpoolContext& s) {
  if (s.base.instance.sStatus != DL_OK) return s.base.instance.sStatus;
  if (s.writing_closed != 0) return DL_ERR_PARAM;
  // The end-of-page record is written first; the page counts as ended only if that write
  // succeeded.
  const SHORT written = settle_recording(s.base, record_end_of_page(s.base.file));
  if (written != DL_OK) return written;
  ++s.pages_ended;
  // Only the newest entry is stamped, and only once. A second page end without a new page start is
  // counted but changes no entry. After three ended pages, the newest gets page_number 3 and the
  // file position as its end.
  if (s.pages != nullptr && s.pages->page_number == 0) {
    s.pages->page_number = s.pages_ended;
    s.pages->clip_count = s.base.clip_counter;
    s.pages->end = s.base.file.position;
  }
  s.base.clip_counter = 1;
  // The next page's records start right after this end record.
  s.next_page_offset = s.base.file.position;
  return DL_OK;
}

SHORT spool_job_end(SpoolContext& s) {
  // Writing closes here, but the file stays open, because replay reads through the same handle.
  s.writing_closed = 1;
  s.base.recording = 0;
  return s.base.instance.sStatus;
}

SHORT spool_abort(SpoolContext& s) {
  s.base.recording = 0;
  s.writing_closed = 1;
  close_and_delete(s);
  // The inner job is aborted only if it was opened, for instance by a replay.
  if (s.base.inner->job_open != 0) context_abort(*s.base.inner);
  font_store_close(s.base.inner->fonts);
  return DL_ERR_ABORTED;
}

LONG spool_control(SpoolContext& s, WORD code, const void* data) {
  DLINSTANCE* inner = &s.base.inner->instance;
  // Copies and collation take effect only before any page has ended; after that the control is
  // accepted and ignored.
  const bool before_first_end = s.pages_ended == 0;
  switch (code) {
    case DL_CTRL_PAGESETUP: {
      const auto* page = static_cast<const DLPAGEINFO*>(data);
      if (page == nullptr) return DL_ERR_PARAM;
      // Page setup rewrites the newest entry's page info but keeps the entry's own attribute
      // buffer and count. With no page yet, only the orientation changes.
      if (s.pages != nullptr) {
        SpoolPage& entry = *s.pages;
        const BYTE* kept = entry.page.pAttr;
        const SHORT kept_count = entry.page.sAttrCount;
        entry.page = *page;
        entry.page.pAttr = kept;
        entry.page.sAttrCount = kept_count;
        // The entry's copy holds as many bytes as the page started with, no more.
        const SHORT n = page->sAttrCount < kept_count ? page->sAttrCount : kept_count;
        // A page started with 8 attribute bytes and set up with 12 gets only 8 copied, and its
        // count stays 8.
        if (n > 0 && page->pAttr != nullptr) std::memcpy(const_cast<BYTE*>(kept), page->pAttr, static_cast<size_t>(n));
      }
      return set_recording_orientation(s.base, page->sRotation);
    }
    case DL_CTRL_COPIES:
      if (data != nullptr && before_first_end) {
        // The copies go both into the saved job info that replay_all starts the inner job with and
        // straight to the inner context.
        s.job.sCopies = read_word(data, 0);
        DlControl(inner, DL_CTRL_COPIES, data, 0);
      }
      return 0;
    case DL_CTRL_COLLATE:
      if (data != nullptr && before_first_end) {
        s.job.sCollate = read_word(data, 0);
        // Word 0 is the collate setting and word 1 the sort mode.
        s.job.sSortMode = read_word(data, 1);
        DlControl(inner, DL_CTRL_COLLATE, data, 0);
      }
      return 0;
    case DL_CTRL_ORIENTATION:
      if (data == nullptr) return DL_ERR_PARAM;
      return set_recording_orientation(s.base, read_word(data, 0));
    case DL_CTRL_PAGEBYTES:
      // Overwrites the newest page's attribute copy with exactly sAttrCount bytes from data.
      // Without a page or a copy, nothing is written and the call still returns 0.
      if (data != nullptr && s.pages != nullptr && s.pages->page.pAttr != nullptr && s.pages->page.sAttrCount > 0) {
        std::memcpy(const_cast<BYTE*>(s.pages->page.pAttr), data, static_cast<size_t>(s.pages->page.sAttrCount));
      }
      return 0;
    case DL_CTRL_REPLAY:
      return replay_all(s);
    case DL_CTRL_JOBSTART:
      // Without a spool file this returns 1 before the status is looked at.
      if (s.base.file.handle == INVALID_HANDLE_VALUE) return 1;
      if (s.base.instance.sStatus != DL_OK) return s.base.instance.sStatus;
      return DlJobStart(inner, static_cast<const DLJOBINFO*>(data));
    case DL_CTRL_JOBEND:
      // Ending the inner job closes replay whether or not DlJobEnd succeeds, so replay_all and
      // spool_play refuse afterwards.
      s.replay_closed = 1;
      return DlJobEnd(inner, nullptr);
    case DL_CTRL_PAGESTART: {
      const LONG result = DlPageStart(inner, static_cast<const DLPAGEINFO*>(data));
      // A failed inner page start aborts the replay; the failing result is still returned.
      if (result != DL_OK) give_up_replay(s);
      return result;
    }
    case DL_CTRL_PAGEEND: {
      const LONG result = DlPageEnd(inner, nullptr);
      if (result != DL_OK) give_up_replay(s);
      return result;
    }
    default:
      // Unknown codes are accepted and return 0.
      return 0;
  }
}

SHORT spool_font_cache(SpoolContext& s, DLFONTGLYPH& glyph) {
  if (s.base.instance.sStatus != DL_OK) return s.base.instance.sStatus;
  // The glyph is cached in the inner context's font store under the inner context's orientation.
  return font_cache(s.base.inner->fonts, glyph, s.base.inner->orientation);
}

LONG spool_play(SpoolContext& s, const DLPAGEINFO* page, LPCWSTR path, WORD page_number, const LONG* offset,
                const LONG* clip, WORD match) {
  if (path != nullptr) {
    // Into the page being spooled: the overlay's operations are recorded like any drawing.
    return play_overlay_file(&s.base.instance, *s.base.inner, page, path, offset, clip, match);
  }
  const SpoolPage* entry = s.pages;
  while (entry != nullptr && (entry->page_number == 0 || entry->page_number != page_number)) entry = entry->next;
  // A page number that matches no ended page plays nothing and returns 0, not a failure.
  if (entry == nullptr) return 0;
  if (!replayable(s)) return 1;
  // A missing offset means 0,0. It is kept in s.offset as the offset of the last page played.
  s.offset[0] = offset != nullptr ? offset[0] : 0;
  s.offset[1] = offset != nullptr ? offset[1] : 0;
  return play_page(s, *entry, page_play_area(entry->page, s.offset, clip));
}

}  // namespace pdl
