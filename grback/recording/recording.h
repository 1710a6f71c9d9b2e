// The handles that record instead of drawing: the overlay recorder (DL_KIND_OVERLAY) and
// the page spool (DL_KIND_SPOOL). Both begin with the same part, so one routine per drawing
// operation serves the two kinds.
//
// A recording handle keeps a sticky status like a printer-stream context: a failed write
// stores DL_ERR_WRITE, and from then on nothing more is recorded and the file is never
// completed. Clip handles of a recording handle are clip numbers (1, 2, ...) in pointer
// form, since the clips exist only in the file.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <cstddef>

#include "grback/entry/context.h"
#include "grback/recording/record_file.h"

namespace pdl {

struct RecordingHandle {
  DLINSTANCE instance;    // kind (DL_KIND_OVERLAY or DL_KIND_SPOOL) and the sticky status
  PrinterContext* inner;  // its font store serves the handle's glyphs
  WORD recording;         // drawing calls are written while this is 1
  WORD orientation;       // 0 none, 1 90, 2 180, 3 270 degrees
  DWORD clip_counter;     // the next clip number
  RecordFile file;
};
static_assert(offsetof(RecordingHandle, instance) == 0, "every handle begins with its kind and status");

inline RecordingHandle& recording_handle(DLINSTANCE* instance) { return *reinterpret_cast<RecordingHandle*>(instance); }

// Sets the handle's orientation index from a rotation and passes it to the inner context.
SHORT set_recording_orientation(RecordingHandle& handle, LONG rotation);
// Keeps the first failure; DL_ERR_PARAM refuses a call and is not kept.
SHORT settle_recording(RecordingHandle& handle, SHORT result);
// The clip number of a clip handle that this kind of handle gave out.
inline DWORD clip_number_of(HDLCLIP clip) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(clip)); }

// The drawing operations of both kinds: while recording each writes its record; otherwise
// they do nothing and return DL_OK (DlClipPath NULL).
HDLCLIP recording_clip_path(RecordingHandle& h, WORD mode, WORD count, const DLPOINT* points, const BYTE* types);
SHORT recording_rectangle(RecordingHandle& h, const DLRECT* rect, const DLPEN* pen, const DLBRUSH* brush,
                          const DLATTRIB* attrib, HDLCLIP clip);
SHORT recording_fill_rect(RecordingHandle& h, const DLRECT* rect, const DLBRUSH* brush, const DLATTRIB* attrib,
                          HDLCLIP clip);
SHORT recording_polyline(RecordingHandle& h, WORD count, const DLPOINT* points, const DLPEN* pen,
                         const DLATTRIB* attrib, HDLCLIP clip);
SHORT recording_polygon(RecordingHandle& h, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                        const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode);
SHORT recording_poly_bezier(RecordingHandle& h, WORD count, const DLPOINT* points, const DLPEN* pen,
                            const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, const BYTE* types, WORD flags);
SHORT recording_begin_nscan(RecordingHandle& h, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                            const DLRECT* bounds);
SHORT recording_scanline(RecordingHandle& h, WORD count, const LONG* entries);
SHORT recording_end_nscan(RecordingHandle& h);
SHORT recording_pixel(RecordingHandle& h, LONG x, LONG y, const DLATTRIB* attrib);
SHORT recording_char_out(RecordingHandle& h, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, WORD code,
                         const DLTEXTINFO* text, const DLATTRIB* attrib);
SHORT recording_string_out(RecordingHandle& h, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const BYTE* text,
                           WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib);
SHORT recording_stretch_blt(RecordingHandle& h, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                            const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip);
SHORT recording_bit_blt_ex(RecordingHandle& h, const DLBITMAPINFO* info, const DLSRCBITMAP* source,
                           const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip);
// DlFontQuery of both kinds: answered by the inner font store.
bool recording_font_query(RecordingHandle& h, DLFONTGLYPH& glyph);
// DlGetInfo of both kinds: type 1 the orientation index, type 2 the status, others -1.
LONG recording_get_info(const RecordingHandle& h, WORD type);

}  // namespace pdl
