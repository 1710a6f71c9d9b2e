/*
 * Records each drawing call made through the back-end table into one global list, so tests can
 * check what was drawn rather than the page. Each stub notes the instance it was called with and
 * copies its arguments into a Call through add, then returns DL_OK. clip_path instead returns a
 * fresh handle token and can be set to return NULL once. reset() clears the list, the pending clip
 * failure and the handle counter, so it belongs between tests.
 */
#include "dl_recorder.h"

#include <winplat/loader.h>

namespace dl_recorder {
namespace {

std::vector<Call> g_calls;
// Countdown for the failing clip: 0 means off, and the clip_path call that brings it to zero
// returns NULL.
unsigned g_fail_clip = 0;
// Starts at 1 so that the first handle handed out is never NULL.
ULONG_PTR g_next_handle = 1;

DLINSTANCE* g_instance = nullptr;

// Pen and brush set has_pen and has_brush, so a test can tell a null pointer from a zeroed record;
// a null attrib leaves the default attrib. The returned reference points into g_calls and is valid
// only until the next push_back.
Call& add(int slot, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip) {
  Call c;
  c.slot = slot;
  c.instance = g_instance;
  if (pen != nullptr) c.has_pen = true, c.pen = *pen;
  if (brush != nullptr) c.has_brush = true, c.brush = *brush;
  if (attrib != nullptr) c.attrib = *attrib;
  c.clip = clip;
  g_calls.push_back(c);
  return g_calls.back();
}

HDLCLIP WINAPI clip_path(DLINSTANCE* instance, WORD mode, WORD count, const DLPOINT* points, const BYTE* types) {
  g_instance = instance;
  HDLCLIP handle = reinterpret_cast<HDLCLIP>(g_next_handle++);
  // The counter advances even on failure: after fail_clip_at(2), the calls return 1, then NULL,
  // then 3, and the failed call is recorded with a NULL clip.
  if (g_fail_clip != 0 && --g_fail_clip == 0) handle = nullptr;
  Call& c = add(DL_SLOT_CLIPPATH, nullptr, nullptr, nullptr, handle);
  c.mode = mode;
  c.points.assign(points, points + count);
  // A null types pointer leaves types empty while points still holds count entries.
  if (types != nullptr) c.types.assign(types, types + count);
  return handle;
}
LONG WINAPI rectangle(DLINSTANCE* instance, const DLRECT* r, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                      HDLCLIP clip) {
  g_instance = instance;
  add(DL_SLOT_RECTANGLE, pen, brush, attrib, clip).rect = *r;
  return DL_OK;
}
LONG WINAPI fill_rect(DLINSTANCE* instance, const DLRECT* r, const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip) {
  g_instance = instance;
  add(DL_SLOT_FILLRECT, nullptr, brush, attrib, clip).rect = *r;
  return DL_OK;
}
LONG WINAPI polyline(DLINSTANCE* instance, WORD count, const DLPOINT* points, const DLPEN* pen, const DLATTRIB* attrib,
                     HDLCLIP clip) {
  g_instance = instance;
  add(DL_SLOT_POLYLINE, pen, nullptr, attrib, clip).points.assign(points, points + count);
  return DL_OK;
}
LONG WINAPI polygon(DLINSTANCE* instance, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                    const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode) {
  g_instance = instance;
  Call& c = add(DL_SLOT_POLYGON, pen, brush, attrib, clip);
  c.points.assign(points, points + count);
  c.mode = fill_mode;
  return DL_OK;
}
LONG WINAPI poly_bezier(DLINSTANCE* instance, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                        const DLATTRIB* attrib, HDLCLIP clip, const BYTE* types, WORD flags) {
  g_instance = instance;
  Call& c = add(DL_SLOT_POLYBEZIER, pen, brush, attrib, clip);
  c.points.assign(points, points + count);
  if (types != nullptr) c.types.assign(types, types + count);
  c.mode = flags;
  return DL_OK;
}
LONG WINAPI begin_nscan(DLINSTANCE* instance, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib, DLRECT*) {
  g_instance = instance;
  add(DL_SLOT_BEGINNSCAN, pen, brush, attrib, nullptr);
  return DL_OK;
}
LONG WINAPI scanline(DLINSTANCE* instance, WORD count, const LONG* entries, DWORD) {
  g_instance = instance;
  // Each scanline entry is a pair of LONGs, so count entries copy 2 * count values.
  add(DL_SLOT_SCANLINE, nullptr, nullptr, nullptr, nullptr).entries.assign(entries, entries + 2 * count);
  return DL_OK;
}
LONG WINAPI end_nscan(DLINSTANCE* instance) {
  g_instance = instance;
  add(DL_SLOT_ENDNSCAN, nullptr, nullptr, nullptr, nullptr);
  return DL_OK;
}

template <typename F>
FARPROC proc(F f) {
  // Goes through a plain function pointer first so that any stub signature converts to FARPROC.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

}  // namespace

std::vector<Call>& calls() { return g_calls; }

void reset() {
  g_calls.clear();
  g_fail_clip = 0;
  g_next_handle = 1;
}

void fail_clip_at(unsigned n) { g_fail_clip = n; }

const FARPROC* table() {
  // The static array is refilled on every call; slots without a stub stay null.
  static FARPROC t[DL_SLOT_COUNT] = {};
  t[DL_SLOT_CLIPPATH] = proc(clip_path);
  t[DL_SLOT_RECTANGLE] = proc(rectangle);
  t[DL_SLOT_FILLRECT] = proc(fill_rect);
  t[DL_SLOT_POLYLINE] = proc(polyline);
  t[DL_SLOT_POLYGON] = proc(polygon);
  t[DL_SLOT_POLYBEZIER] = proc(poly_bezier);
  t[DL_SLOT_BEGINNSCAN] = proc(begin_nscan);
  t[DL_SLOT_SCANLINE] = proc(scanline);
  t[DL_SLOT_ENDNSCAN] = proc(end_nscan);
  return t;
}

// Returns copies in recorded order, so changing them leaves g_calls untouched.
std::vector<Call> of(int slot) {
  std::vector<Call> out;
  for (const Call& c : g_calls) {
    if (c.slot == slot) out.push_back(c);
  }
  return out;
}

std::string sequence() {
  std::string s;
  for (const Call& c : g_calls) {
    if (!s.empty()) s += ' ';
    switch (c.slot) {
      case DL_SLOT_CLIPPATH: s += "clip"; break;
      case DL_SLOT_RECTANGLE: s += "rect"; break;
      case DL_SLOT_FILLRECT: s += "fill"; break;
      case DL_SLOT_POLYLINE: s += "line"; break;
      case DL_SLOT_POLYGON: s += "poly"; break;
      case DL_SLOT_POLYBEZIER: s += "bez"; break;
      case DL_SLOT_BEGINNSCAN: s += "begin"; break;
      case DL_SLOT_SCANLINE: s += "scan"; break;
      case DL_SLOT_ENDNSCAN: s += "end"; break;
      // Any slot without a name shows as "?", which keeps the word count equal to the call count.
      default: s += "?"; break;
    }
  }
  return s;
}

}  // namespace dl_recorder
