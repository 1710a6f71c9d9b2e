// Drawing operations of the recording handles: the status check, then one record each.
#include "grback/recording/recording.h"

namespace pdl {

namespace {

// Whether a drawing call is to be written: the status is clear and recording is on.
bool writes(const RecordingHandle& h) { return h.instance.sStatus == DL_OK && h.recording != 0; }

// Returned by a drawing call that writes nothing: DL_OK while recording is merely off, the kept
// failure once one has been stored.
SHORT skipped(const RecordingHandle& h) { return h.instance.sStatus; }

}  // namespace

// The index is stored first, then handed to the inner context as a SHORT, so the handle's own
// records and the inner font store use the same orientation; the inner context's answer is
// returned.
SHORT set_recording_orientation(RecordingHandle& h, LONG rotation) {
  h.orientation = orientation_index(rotation);
  const SHORT index = static_cast<SHORT>(h.orientation);
  return context_control(*h.inner, DL_CTRL_ORIENTATION, &index);
}

// DL_OK and DL_ERR_PARAM pass through and leave the status alone. Any other result is kept only if
// no failure came before, and the kept status is returned: after an earlier DL_ERR_WRITE, a later
// different failure still returns DL_ERR_WRITE.
SHORT settle_recording(RecordingHandle& h, SHORT result) {
  if (result == DL_OK || result == DL_ERR_PARAM) return result;
  if (h.instance.sStatus == DL_OK) h.instance.sStatus = result;
  return h.instance.sStatus;
}

// While not writing there is no clip in the file, so NULL is returned rather than a number.
HDLCLIP recording_clip_path(RecordingHandle& h, WORD mode, WORD count, const DLPOINT* points, const BYTE* types) {
  if (!writes(h)) return nullptr;
  // The number is taken before the write but the counter moves on only after it succeeds, so a
  // failed record uses up no number. With the counter starting at 1, as the recorder sets it, a
  // clip that was recorded never comes back as NULL.
  const DWORD number = h.clip_counter;
  if (settle_recording(h, record_clip_path(h.file, number, mode, count, points, types)) != DL_OK) return nullptr;
  ++h.clip_counter;
  return reinterpret_cast<HDLCLIP>(static_cast<ULONG_PTR>(number));
}

// Each drawing operation below follows one pattern: refuse to write while the status is set or
// recording is off, else write one record with the clip handle turned back into its number and
// settle the result into the sticky status.
SHORT recording_rectangle(RecordingHandle& h, const DLRECT* rect, const DLPEN* pen, const DLBRUSH* brush,
                          const DLATTRIB* attrib, HDLCLIP clip) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_rectangle(h.file, rect, pen, brush, attrib, clip_number_of(clip)));
}

SHORT recording_fill_rect(RecordingHandle& h, const DLRECT* rect, const DLBRUSH* brush, const DLATTRIB* attrib,
                          HDLCLIP clip) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_fill_rect(h.file, rect, brush, attrib, clip_number_of(clip)));
}

SHORT recording_polyline(RecordingHandle& h, WORD count, const DLPOINT* points, const DLPEN* pen,
                         const DLATTRIB* attrib, HDLCLIP clip) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_polyline(h.file, count, points, pen, attrib, clip_number_of(clip)));
}

SHORT recording_polygon(RecordingHandle& h, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                        const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h,
                          record_polygon(h.file, count, points, pen, brush, attrib, clip_number_of(clip), fill_mode));
}

SHORT recording_poly_bezier(RecordingHandle& h, WORD count, const DLPOINT* points, const DLPEN* pen,
                            const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, const BYTE* types, WORD flags) {
  if (!writes(h)) return skipped(h);
  return settle_recording(
      h, record_poly_bezier(h.file, count, points, pen, brush, attrib, clip_number_of(clip), types, flags));
}

SHORT recording_begin_nscan(RecordingHandle& h, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                            const DLRECT* bounds) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_begin_nscan(h.file, pen, brush, attrib, bounds));
}

// The scanline records are written one by one between the begin and end records; this routine does
// not check that a band was begun.
SHORT recording_scanline(RecordingHandle& h, WORD count, const LONG* entries) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_scanline(h.file, count, entries));
}

SHORT recording_end_nscan(RecordingHandle& h) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_end_nscan(h.file));
}

SHORT recording_pixel(RecordingHandle& h, LONG x, LONG y, const DLATTRIB* attrib) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_pixel(h.file, x, y, attrib));
}

SHORT recording_char_out(RecordingHandle& h, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, WORD code,
                         const DLTEXTINFO* text, const DLATTRIB* attrib) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_char_out(h.file, x, y, bounds, clip_number_of(clip), code, text, attrib));
}

SHORT recording_string_out(RecordingHandle& h, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const BYTE* text,
                           WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_string_out(h.file, x, y, bounds, clip_number_of(clip), text, count, info, attrib));
}

SHORT recording_stretch_blt(RecordingHandle& h, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                            const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_stretch_blt(h.file, info, source, bits, brush, attrib, clip_number_of(clip)));
}

SHORT recording_bit_blt_ex(RecordingHandle& h, const DLBITMAPINFO* info, const DLSRCBITMAP* source,
                           const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip) {
  if (!writes(h)) return skipped(h);
  return settle_recording(h, record_bit_blt_ex(h.file, info, source, brush, attrib, clip_number_of(clip)));
}

// Neither the status nor the recording flag is checked: the inner font store answers even after a
// failure or once recording has stopped.
bool recording_font_query(RecordingHandle& h, DLFONTGLYPH& glyph) {
  return font_query(h.inner->fonts, glyph, h.inner->orientation);
}

LONG recording_get_info(const RecordingHandle& h, WORD type) {
  switch (type) {
    case 1:
      // The index passes through SHORT before it widens to LONG.
      return static_cast<SHORT>(h.orientation);
    case 2:
      return h.instance.sStatus;
    default:
      // Any other type, including 0, gets -1.
      return -1;
  }
}

}  // namespace pdl
