// The overlay recorder: file creation, the page fields of the trailer, and the completion of
// the file at the job's end.
#include "grback/recording/recorder.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstring>
#include <new>

#include "grback/drawing/font_store.h"

namespace pdl {

namespace {

PoolKey pool_of(RecorderContext& r) { return reinterpret_cast<PoolKey>(&r.base.file); }

void build_header(const RecorderContext& r, DWORD state, DWORD trailer_offset, DWORD clip_count,
                  BYTE (&header)[kOverlayHeaderSize]) {
  std::memset(header, 0, sizeof header);
  std::memcpy(header, kOverlayMagic, kOverlayMagicSize);
  store_le32(header + kHeaderStateOffset, state);
  store_le32(header + kHeaderVersionOffset, kOverlayVersion);
  store_le32(header + kHeaderKindOffset, kOverlayKind | r.header_byte << 16);
  store_le32(header + 44, kOverlayFormatWord);
  store_le32(header + 52, 1);
  store_le32(header + kHeaderTrailerOffset, trailer_offset);
  store_le32(header + kHeaderClipCountOffset, clip_count);
  std::memcpy(header + kHeaderNameOffset, r.document_name, kOverlayNameSize);
}

// The recording's own file beside the overlay file ("<path>.~<token>"): in the same folder, so that
// the rename that puts it in place is one step, under a name this writer holds and made anew, so
// that it is nobody else's. INVALID_HANDLE_VALUE with the last error when none can be made.
HANDLE create_beside(const WCHAR* path, winplat::NameBeside& copy) {
  if (!copy.claim(path)) return INVALID_HANDLE_VALUE;
  const HANDLE file =
      CreateFileW(copy.name(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) copy.release();
  return file;
}

// Closes the recording's file. A finished one takes the overlay file's place; any other is
// removed, since no reader may take it for an overlay and nothing is to be left beside the
// overlay. False when a finished recording could not take its place (the old file stays).
bool close_file(RecorderContext& r) {
  RecordFile& file = r.base.file;
  if (file.handle == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file.handle);
  file.handle = INVALID_HANDLE_VALUE;
  if (r.complete != 0 && MoveFileExW(r.copy.name(), r.path, MOVEFILE_REPLACE_EXISTING)) {
    r.copy.release();
    return true;
  }
  const DWORD error = GetLastError();
  DeleteFileW(r.copy.name());
  r.copy.release();
  SetLastError(error);
  return r.complete == 0;
}

bool finish_file(RecorderContext& r) {
  RecordFile& file = r.base.file;
  if (record_end_of_page(file) != DL_OK) return false;
  const DWORD trailer_offset = file.position;
  BYTE trailer[kOverlayTrailerSize] = {};
  const DWORD fields[] = {
      0,        r.page_offset,    r.paper_id, r.rotation, r.layout_orientation, r.resolution, r.resolution,
      r.colour, r.bits_per_pixel, 0};
  for (DWORD i = 0; i < 10; ++i) store_le32(trailer + 4 * i, fields[i]);
  if (!record_write(file, trailer, sizeof trailer)) return false;
  // The header goes in last: only a file whose every other byte is written says complete.
  BYTE header[kOverlayHeaderSize];
  build_header(r, kOverlayStateComplete, trailer_offset, r.base.clip_counter - 1, header);
  return record_seek(file, 0) && record_write(file, header, sizeof header);
}

// Whether the job may put an overlay where path names: where no file is, over an overlay file
// (its header's magic) or over an empty file that the user may change. A DEVMODE can name any
// file the user may write, and a settings file, an ini or a document there must not turn into an
// overlay. False with the last error set: ERROR_FILE_EXISTS for a file that is not an overlay,
// else the open's own error.
bool may_record_over(const WCHAR* path) {
  const HANDLE existing = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  BYTE magic[kOverlayMagicSize] = {};
  DWORD got = 0;
  const BOOL read = ReadFile(existing, magic, sizeof magic, &got, nullptr);
  const DWORD read_error = GetLastError();
  CloseHandle(existing);
  if (!read) {
    SetLastError(read_error);
    return false;
  }
  if (got != 0 && (got != sizeof magic || std::memcmp(magic, kOverlayMagic, sizeof magic) != 0)) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  // The recording replaces the file only at the job's end: one the user may not change is
  // refused now, before anything is recorded.
  const HANDLE writable = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writable == INVALID_HANDLE_VALUE) return false;
  CloseHandle(writable);
  return true;
}

}  // namespace

RecorderContext* recorder_create(DLINITINFO& init) {
  LPCWSTR path = init.pwszOverlayPath;
  if (path == nullptr || path[0] == 0) return nullptr;
  DWORD length = 0;
  while (path[length] != 0) {
    // A longer path would be cut to another file's name.
    if (++length >= MAX_PATH) return nullptr;
  }
  PrinterContext* inner = context_create(init);
  if (inner == nullptr) return nullptr;
  void* memory = GlobalAlloc(GPTR, sizeof(RecorderContext));
  if (memory == nullptr) {
    context_terminate(inner);
    return nullptr;
  }
  auto* r = new (memory) RecorderContext{};
  r->base.instance.wKind = DL_KIND_OVERLAY;
  r->base.inner = inner;
  r->base.recording = 1;
  r->base.clip_counter = 1;
  r->base.file.handle = INVALID_HANDLE_VALUE;
  r->base.file.pool = pool_of(*r);
  std::memcpy(r->path, path, (length + 1) * sizeof(WCHAR));
  if (!pool_register(pool_of(*r), 0, 0) ||
      font_store_open(inner->fonts, inner->channel, inner->budgets[kFontBudget], inner->data_block_size) != DL_OK) {
    pool_release(pool_of(*r));
    context_terminate(inner);
    r->~RecorderContext();
    GlobalFree(memory);
    return nullptr;
  }
  return r;
}

SHORT recorder_terminate(RecorderContext* r) {
  const SHORT status = r->base.instance.sStatus;
  close_file(*r);
  font_store_close(r->base.inner->fonts);
  pool_release(pool_of(*r));
  context_terminate(r->base.inner);
  r->~RecorderContext();
  GlobalFree(r);
  return status;
}

SHORT recorder_job_start(RecorderContext& r, const DLJOBINFO* job) {
  if (r.base.instance.sStatus != DL_OK) return r.base.instance.sStatus;
  if (job == nullptr || r.base.file.handle != INVALID_HANDLE_VALUE) return DL_ERR_PARAM;
  std::memset(r.document_name, 0, sizeof r.document_name);
  if (job->pszDocName != nullptr) {
    for (DWORD i = 0; i < kOverlayNameSize && job->pszDocName[i] != 0; ++i) r.document_name[i] = job->pszDocName[i];
  }
  r.header_byte = job->wHeaderByte;
  // A refusal leaves the file alone and the last error saying why.
  if (!may_record_over(r.path)) return DL_ERR_PARAM;
  r.base.file.handle = create_beside(r.path, r.copy);
  if (r.base.file.handle == INVALID_HANDLE_VALUE) return DL_ERR_PARAM;
  r.base.file.position = 0;
  r.base.file.failed = false;
  BYTE header[kOverlayHeaderSize];
  build_header(r, kOverlayStateRecording, 0, 0, header);
  if (!record_write(r.base.file, header, sizeof header)) return settle_recording(r.base, DL_ERR_WRITE);
  return DL_OK;
}

SHORT recorder_page_start(RecorderContext& r, const DLPAGEINFO* page) {
  if (r.base.instance.sStatus != DL_OK) return r.base.instance.sStatus;
  if (page == nullptr) return DL_ERR_PARAM;
  if (r.base.recording == 0) return DL_OK;
  r.page_offset = r.base.file.position;
  r.paper_id = page->wPaperId;
  r.rotation = static_cast<DWORD>(static_cast<LONG>(page->sRotation));
  r.layout_orientation = page->wLayoutFlags & 0x000F;
  r.resolution = page->wResolution;
  r.colour = static_cast<DWORD>(static_cast<LONG>(page->sColor));
  r.bits_per_pixel = static_cast<DWORD>(static_cast<LONG>(page->sBitsPerPixel));
  set_recording_orientation(r.base, page->sRotation);
  return DL_OK;
}

SHORT recorder_page_end(RecorderContext& r) {
  if (r.base.instance.sStatus != DL_OK) return r.base.instance.sStatus;
  ++r.page_counter;
  // Only the first page is an overlay.
  r.base.recording = 0;
  return DL_OK;
}

SHORT recorder_job_end(RecorderContext& r) {
  if (r.base.file.handle != INVALID_HANDLE_VALUE && r.base.instance.sStatus == DL_OK) {
    if (finish_file(r)) {
      r.complete = 1;
    } else {
      settle_recording(r.base, DL_ERR_WRITE);
    }
  }
  if (!close_file(r)) settle_recording(r.base, DL_ERR_WRITE);
  r.base.recording = 0;
  // The printer sees an empty job: only its end byte.
  if (r.base.inner->printer != nullptr) {
    static const BYTE kEnd = 0x04;
    DWORD written = 0;
    WritePrinter(r.base.inner->printer, const_cast<BYTE*>(&kEnd), 1, &written);
  }
  return r.base.instance.sStatus;
}

SHORT recorder_abort(RecorderContext& r) {
  r.base.recording = 0;
  close_file(r);
  font_store_close(r.base.inner->fonts);
  return DL_ERR_ABORTED;
}

SHORT recorder_control(RecorderContext& r, WORD code, const void* data) {
  if (r.base.instance.sStatus != DL_OK) return r.base.instance.sStatus;
  switch (code) {
    case DL_CTRL_PAGESETUP:
      return recorder_page_start(r, static_cast<const DLPAGEINFO*>(data));
    case DL_CTRL_ORIENTATION: {
      if (data == nullptr) return DL_ERR_PARAM;
      SHORT rotation = 0;
      std::memcpy(&rotation, data, sizeof rotation);
      set_recording_orientation(r.base, rotation);
      return DL_OK;
    }
    default:
      return DL_OK;
  }
}

SHORT recorder_font_cache(RecorderContext& r, DLFONTGLYPH& glyph) {
  if (r.base.instance.sStatus != DL_OK) return r.base.instance.sStatus;
  if (r.base.recording != 0) {
    const SHORT written = settle_recording(r.base, record_font_cache(r.base.file, glyph, r.base.orientation * 90));
    if (written != DL_OK) return written;
  }
  return font_cache(r.base.inner->fonts, glyph, r.base.inner->orientation);
}

}  // namespace pdl
