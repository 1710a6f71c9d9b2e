// The Dl* operations and the module table: the handle check, the fixed answers for a
// missing handle, and the choice of the implementation by the handle's kind: printer-stream
// contexts draw, overlay recorders and page spools record (one routine per drawing
// operation serves both recording kinds).
#include "grback/entry/dispatch.h"

#include "grback/entry/context.h"
#include "grback/drawing/font_store.h"
#include "grback/images/images.h"
#include "grback/recording/page_spool.h"
#include "grback/recording/record_player.h"
#include "grback/recording/recorder.h"
#include "grback/recording/recording.h"
#include "grback/drawing/spans.h"
#include "grback/drawing/text.h"
#include "grback/drawing/vectors.h"

namespace {

using pdl::PrinterContext;

// The three implementations a handle can stand for; every operation below picks its routine by
// this value alone.
enum class HandleKind { Printer, Overlay, Spool };

// Every operation but DlInitialize compares the whole kind word; any value other than the
// recorder's and the spool's is a printer-stream context.
HandleKind kind_of(const DLINSTANCE* instance) {
  // The whole kind word is compared, so a kind carrying extra bits above DL_KIND_MASK is not taken
  // as a recorder or spool here, even though DlInitialize created one for it.
  switch (instance->wKind) {
    case DL_KIND_OVERLAY:
      return HandleKind::Overlay;
    case DL_KIND_SPOOL:
      return HandleKind::Spool;
    default:
      return HandleKind::Printer;
  }
}

// Overlay recorders and page spools both record rather than draw; operations that treat the two
// alike test this instead of naming each kind.
bool records(const DLINSTANCE* instance) { return kind_of(instance) != HandleKind::Printer; }

// Both recording kinds are reached through one RecordingHandle view of the same handle, which is
// what lets a single recording_* routine serve overlays and spools.
pdl::RecordingHandle& recorder_of(DLINSTANCE* instance) { return pdl::recording_handle(instance); }

// A table entry of the given slot type. Naming the type makes the compiler check that the
// operation has exactly the type its callers will cast the entry back to.
template <typename Function>
FARPROC entry(Function function) {
  // The function pointer is first turned into a plain void function pointer and only then into
  // FARPROC; the slot's real type is restored by the caller's cast when it calls through the
  // table.
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// ---- Handle and job ------------------------------------------------------------------------

extern "C" DLINSTANCE* WINAPI DlInitialize(DLINITINFO* pInit) {
  // A missing record gives no handle, and nothing is created.
  if (pInit == nullptr) return nullptr;
  // Unlike the other operations, creation looks only at the masked kind bits, so the flags outside
  // DL_KIND_MASK do not change which kind of handle is built.
  switch (pInit->wKind & DL_KIND_MASK) {
    case DL_KIND_OVERLAY: {
      pdl::RecorderContext* recorder = pdl::recorder_create(*pInit);
      // The handle given out is the address of the instance inside the recorder's base, and NULL
      // when creation failed.
      return recorder != nullptr ? &recorder->base.instance : nullptr;
    }
    case DL_KIND_SPOOL: {
      pdl::SpoolContext* spool = pdl::spool_create(*pInit);
      return spool != nullptr ? &spool->base.instance : nullptr;
    }
    default:
      break;
  }
  // Every masked kind other than overlay and spool, including unknown ones, is handed to the
  // printer-stream creation.
  PrinterContext* context = pdl::context_create(*pInit);
  // Since the instance is the first member of PrinterContext, the handle and the context share one
  // address, which is what printer_context relies on to cast it back.
  return context != nullptr ? &context->instance : nullptr;
}

extern "C" LONG WINAPI DlTerminate(DLINSTANCE* pInstance) {
  // After any terminate routine below returns, the handle must not be used again.
  if (pInstance == nullptr) return DL_ERR_PARAM;
  switch (kind_of(pInstance)) {
    case HandleKind::Overlay:
      return pdl::recorder_terminate(&pdl::recorder_context(pInstance));
    case HandleKind::Spool:
      return pdl::spool_terminate(&pdl::spool_context(pInstance));
    default:
      return pdl::context_terminate(&pdl::printer_context(pInstance));
  }
}

extern "C" LONG WINAPI DlJobStart(DLINSTANCE* pInstance, const DLJOBINFO* pJob) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // Recorders and spools have their own job start; only the printer path goes on to open a font
  // store.
  if (kind_of(pInstance) == HandleKind::Overlay) return pdl::recorder_job_start(pdl::recorder_context(pInstance), pJob);
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_job_start(pdl::spool_context(pInstance), pJob);
  PrinterContext& context = pdl::printer_context(pInstance);
  const SHORT status = pdl::context_job_start(context, pJob);
  // The font store is opened only once the job start proper has succeeded, so a refused job start
  // leaves the store untouched.
  if (status != DL_OK) return status;
  // The store gets the font budget from DLINITINFO and the context's data block size, and its
  // result becomes the call's result.
  return pdl::font_store_open(context.fonts, context.channel, context.budgets[pdl::kFontBudget],
                              context.data_block_size);
}

// The attribute bytes of the job end are not used by any kind.
extern "C" LONG WINAPI DlJobEnd(DLINSTANCE* pInstance, const DLATTRBYTES* /*pAttr*/) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (kind_of(pInstance) == HandleKind::Overlay) return pdl::recorder_job_end(pdl::recorder_context(pInstance));
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_job_end(pdl::spool_context(pInstance));
  PrinterContext& context = pdl::printer_context(pInstance);
  // The font store is closed before the job end proper, and only while a job is open, so ending a
  // closed or never-started job closes nothing and context_job_end alone answers it.
  if (context.job_open != 0) pdl::font_store_close(context.fonts);
  return pdl::context_job_end(context);
}

extern "C" LONG WINAPI DlPageStart(DLINSTANCE* pInstance, const DLPAGEINFO* pPage) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (kind_of(pInstance) == HandleKind::Overlay)
    return pdl::recorder_page_start(pdl::recorder_context(pInstance), pPage);
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_page_start(pdl::spool_context(pInstance), pPage);
  // Page lifecycle checks, such as a page start with no open job, are left to the kind's own
  // routine.
  return pdl::context_page_start(pdl::printer_context(pInstance), pPage);
}

extern "C" LONG WINAPI DlPageEnd(DLINSTANCE* pInstance, const DLATTRBYTES* /*pAttr*/) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (kind_of(pInstance) == HandleKind::Overlay) return pdl::recorder_page_end(pdl::recorder_context(pInstance));
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_page_end(pdl::spool_context(pInstance));
  // For a printer-stream context the job header goes out at the first page end, so this is where a
  // job's first output happens.
  return pdl::context_page_end(pdl::printer_context(pInstance));
}

extern "C" LONG WINAPI DlAbort(DLINSTANCE* pInstance) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (kind_of(pInstance) == HandleKind::Overlay) return pdl::recorder_abort(pdl::recorder_context(pInstance));
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_abort(pdl::spool_context(pInstance));
  // The printer path answers DL_ERR_ABORTED without storing it in the handle's status.
  return pdl::context_abort(pdl::printer_context(pInstance));
}

extern "C" LONG WINAPI DlGetInfo(DLINSTANCE* pInstance, WORD wType, DWORD /*dwUnused*/) {
  // Information queries on a missing handle answer -1 rather than DL_ERR_PARAM, so a caller cannot
  // mistake the answer for an error code.
  if (pInstance == nullptr) return -1;
  // Overlays and spools share one information routine through their recording view.
  if (records(pInstance)) return pdl::recording_get_info(recorder_of(pInstance), wType);
  return pdl::context_get_info(pdl::printer_context(pInstance), wType);
}

extern "C" LONG WINAPI DlControl(DLINSTANCE* pInstance, WORD wCode, const void* pData, DWORD /*dwUnused*/) {
  // As with DlGetInfo, a missing handle answers -1.
  if (pInstance == nullptr) return -1;
  if (kind_of(pInstance) == HandleKind::Overlay)
    return pdl::recorder_control(pdl::recorder_context(pInstance), wCode, pData);
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_control(pdl::spool_context(pInstance), wCode, pData);
  return pdl::context_control(pdl::printer_context(pInstance), wCode, pData);
}

// ---- Fonts --------------------------------------------------------------------------------

extern "C" LONG WINAPI DlFontFlush(DLINSTANCE* pInstance) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // Only a printer-stream context has a font store of its own to start again; a spool's
  // inner store holds the glyphs its replay still needs, so it is left as it is.
  if (kind_of(pInstance) != HandleKind::Printer) return DL_ERR_PARAM;
  // Returns DL_OK or DL_ERR_NOMEM; the flush may only be recorded as pending while the page still
  // has text objects.
  return pdl::context_font_flush(pdl::printer_context(pInstance));
}

extern "C" LONG WINAPI DlFontQuery(DLINSTANCE* pInstance, DLFONTGLYPH* pGlyph) {
  // A missing handle answers 1, and a missing glyph answers 0; these are the call's two possible
  // results, not status codes.
  if (pInstance == nullptr) return 1;
  if (pGlyph == nullptr) return 0;
  if (records(pInstance)) return pdl::recording_font_query(recorder_of(pInstance), *pGlyph) ? 1 : 0;
  PrinterContext& context = pdl::printer_context(pInstance);
  // The context's orientation index is passed along, the same value DlFontCache uses, so a glyph
  // is looked up under the orientation it is cached with.
  return pdl::font_query(context.fonts, *pGlyph, context.orientation) ? 1 : 0;
}

extern "C" LONG WINAPI DlFontCache(DLINSTANCE* pInstance, DLFONTGLYPH* pGlyph) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // For the recording kinds a missing glyph is refused here, before it would be dereferenced
  // below.
  if (pGlyph == nullptr && records(pInstance)) return DL_ERR_PARAM;
  if (kind_of(pInstance) == HandleKind::Overlay)
    return pdl::recorder_font_cache(pdl::recorder_context(pInstance), *pGlyph);
  if (kind_of(pInstance) == HandleKind::Spool) return pdl::spool_font_cache(pdl::spool_context(pInstance), *pGlyph);
  PrinterContext& context = pdl::printer_context(pInstance);
  // The printer path reports its sticky status first, so a context that has already failed answers
  // with that status even when the glyph is missing too.
  if (context.instance.sStatus != DL_OK) return context.instance.sStatus;
  // Only after the status check is a missing glyph refused for a printer-stream context.
  if (pGlyph == nullptr) return DL_ERR_PARAM;
  // The glyph is cached with the context's orientation, matching what DlFontQuery looks up.
  return pdl::font_cache(context.fonts, *pGlyph, context.orientation);
}

// ---- Overlays and drawing -------------------------------------------------------------------

extern "C" LONG WINAPI DlPlayOverlay(DLINSTANCE* pInstance, const DLPAGEINFO* pPage, LPCWSTR pwszPath,
                                     WORD wPageNumber, const LONG* pOffset, const LONG* pClip, WORD wMatch) {
  // A missing handle answers 0.
  if (pInstance == nullptr) return 0;
  switch (kind_of(pInstance)) {
    case HandleKind::Overlay:
      // A recorder never plays overlays into its recording.
      return 1;
    case HandleKind::Spool:
      // Only the spool path receives the page number; the printer path below does not use it.
      return pdl::spool_play(pdl::spool_context(pInstance), pPage, pwszPath, wPageNumber, pOffset, pClip, wMatch);
    default:
      // A missing overlay path answers 0 on the printer path, while a spool receives the path as
      // given.
      if (pwszPath == nullptr) return 0;
      // Both the raw handle and its context are passed, so the played file can be drawn through
      // the same handle.
      return pdl::play_overlay_file(pInstance, pdl::printer_context(pInstance), pPage, pwszPath, pOffset, pClip,
                                    wMatch);
  }
}

extern "C" HDLCLIP WINAPI DlClipPath(DLINSTANCE* pInstance, WORD wMode, WORD wCount, const DLPOINT* pPoints,
                                     const BYTE* pTypes) {
  // A missing handle gives no clip; the clip handle returned is what the drawing calls below take
  // as hClip.
  if (pInstance == nullptr) return nullptr;
  if (records(pInstance)) return pdl::recording_clip_path(recorder_of(pInstance), wMode, wCount, pPoints, pTypes);
  return pdl::clip_path(pdl::printer_context(pInstance), wMode, wCount, pPoints, pTypes);
}

extern "C" LONG WINAPI DlRectangle(DLINSTANCE* pInstance, const DLRECT* pRect, const DLPEN* pPen,
                                   const DLBRUSH* pBrush, const DLATTRIB* pAttrib, HDLCLIP hClip) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // Each drawing operation from here on follows one pattern: DL_ERR_PARAM for a missing handle,
  // the shared recording routine for overlays and spools, and the drawing routine for a
  // printer-stream context.
  if (records(pInstance)) return pdl::recording_rectangle(recorder_of(pInstance), pRect, pPen, pBrush, pAttrib, hClip);
  return pdl::draw_rectangle(pdl::printer_context(pInstance), pRect, pPen, pBrush, pAttrib, hClip);
}

extern "C" LONG WINAPI DlFillRect(DLINSTANCE* pInstance, const DLRECT* pRect, const DLBRUSH* pBrush,
                                  const DLATTRIB* pAttrib, HDLCLIP hClip) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance)) return pdl::recording_fill_rect(recorder_of(pInstance), pRect, pBrush, pAttrib, hClip);
  return pdl::fill_rectangle(pdl::printer_context(pInstance), pRect, pBrush, pAttrib, hClip);
}

extern "C" LONG WINAPI DlPolyline(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints,
                                  const DLPEN* pPen, const DLATTRIB* pAttrib, HDLCLIP hClip) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance)) return pdl::recording_polyline(recorder_of(pInstance), wCount, pPoints, pPen, pAttrib, hClip);
  return pdl::draw_polyline(pdl::printer_context(pInstance), wCount, pPoints, pPen, pAttrib, hClip);
}

extern "C" LONG WINAPI DlPolygon(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints,
                                 const DLPEN* pPen, const DLBRUSH* pBrush, const DLATTRIB* pAttrib,
                                 HDLCLIP hClip, WORD wFillMode) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // The fill mode travels unchanged to either path.
  if (records(pInstance))
    return pdl::recording_polygon(recorder_of(pInstance), wCount, pPoints, pPen, pBrush, pAttrib, hClip, wFillMode);
  return pdl::draw_polygon(pdl::printer_context(pInstance), wCount, pPoints, pPen, pBrush, pAttrib, hClip,
                           wFillMode);
}

extern "C" LONG WINAPI DlPolyBezier(DLINSTANCE* pInstance, WORD wCount, const DLPOINT* pPoints,
                                    const DLPEN* pPen, const DLBRUSH* pBrush, const DLATTRIB* pAttrib,
                                    HDLCLIP hClip, const BYTE* pTypes, WORD wFlags) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // The point types and flags are forwarded unchanged; how they are read is left to the recording
  // and drawing routines.
  if (records(pInstance))
    return pdl::recording_poly_bezier(recorder_of(pInstance), wCount, pPoints, pPen, pBrush, pAttrib, hClip, pTypes,
                                      wFlags);
  return pdl::draw_poly_bezier(pdl::printer_context(pInstance), wCount, pPoints, pPen, pBrush, pAttrib, hClip,
                               pTypes, wFlags);
}

extern "C" LONG WINAPI DlBeginNscan(DLINSTANCE* pInstance, const DLPEN* pPen, const DLBRUSH* pBrush,
                                    const DLATTRIB* pAttrib, DLRECT* pBounds) {
  // A scan-line object takes three calls in order: this one opens it with its pen, brush,
  // attributes and bounds, DlScanline adds lines, and DlEndNscan closes it.
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance)) return pdl::recording_begin_nscan(recorder_of(pInstance), pPen, pBrush, pAttrib, pBounds);
  return pdl::begin_span_object(pdl::printer_context(pInstance), pPen, pBrush, pAttrib, pBounds);
}

extern "C" LONG WINAPI DlScanline(DLINSTANCE* pInstance, WORD wCount, const LONG* pEntries,
                                  DWORD /*dwUnused*/) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  // Each call adds one line of wCount entries to the object opened by DlBeginNscan; the final
  // parameter is not used.
  if (records(pInstance)) return pdl::recording_scanline(recorder_of(pInstance), wCount, pEntries);
  return pdl::add_scan_line(pdl::printer_context(pInstance), wCount, pEntries);
}

extern "C" LONG WINAPI DlEndNscan(DLINSTANCE* pInstance) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance)) return pdl::recording_end_nscan(recorder_of(pInstance));
  // Closes the object that DlBeginNscan opened.
  return pdl::end_span_object(pdl::printer_context(pInstance));
}

extern "C" LONG WINAPI DlPixel(DLINSTANCE* pInstance, LONG x, LONG y, const DLATTRIB* pAttrib) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance)) return pdl::recording_pixel(recorder_of(pInstance), x, y, pAttrib);
  // A single dot at x, y takes only attributes, with no pen, brush or clip.
  return pdl::draw_pixel(pdl::printer_context(pInstance), x, y, pAttrib);
}

extern "C" LONG WINAPI DlCharOut(DLINSTANCE* pInstance, LONG x, LONG y, const DLRECT* pBounds, HDLCLIP hClip,
                                 WORD wCode, const DLTEXTINFO* pText, const DLATTRIB* pAttrib) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance))
    return pdl::recording_char_out(recorder_of(pInstance), x, y, pBounds, hClip, wCode, pText, pAttrib);
  // One character code is drawn with the text record and optional bounds and clip.
  return pdl::text_char_out(pdl::printer_context(pInstance), x, y, pBounds, hClip, wCode, pText, pAttrib);
}

extern "C" LONG WINAPI DlStringOut(DLINSTANCE* pInstance, LONG x, LONG y, const DLRECT* pBounds, HDLCLIP hClip,
                                   const BYTE* pText, WORD wCount, const DLTEXTINFO* pTextInfo,
                                   const DLATTRIB* pAttrib) {
  if (pInstance == nullptr) return DL_ERR_PARAM;
  if (records(pInstance))
    return pdl::recording_string_out(recorder_of(pInstance), x, y, pBounds, hClip, pText, wCount, pTextInfo, pAttrib);
  // A run of wCount character bytes is drawn in one call with one text record.
  return pdl::text_string_out(pdl::printer_context(pInstance), x, y, pBounds, hClip, pText, wCount, pTextInfo,
                              pAttrib);
}

extern "C" LONG WINAPI DlStretchBlt(DLINSTANCE* pInstance, const DLBITMAPINFO* pInfo, const BITMAPINFO* pSource,
                                    const BYTE* pBits, const DLBRUSH* pBrush, DLATTRIB* pAttrib, HDLCLIP hClip) {
  // A missing handle answers 1 here, not DL_ERR_PARAM.
  if (pInstance == nullptr) return 1;
  // Its result is 0 whatever happens; a failure stays in the handle's status.
  if (records(pInstance)) {
    // The recording routine's result is dropped on purpose, as the comment above says.
    pdl::recording_stretch_blt(recorder_of(pInstance), pInfo, pSource, pBits, pBrush, pAttrib, hClip);
    return 0;
  }
  // The printer path, unlike the recording path, returns what stretch_blt returns.
  return pdl::stretch_blt(pdl::printer_context(pInstance), pInfo, pSource, pBits, pBrush, pAttrib, hClip);
}

extern "C" LONG WINAPI DlBitBltEx(DLINSTANCE* pInstance, const DLBITMAPINFO* pInfo, const DLSRCBITMAP* pSource,
                                  const DLBRUSH* pBrush, DLATTRIB* pAttrib, HDLCLIP hClip) {
  // As with DlStretchBlt, a missing handle answers 1.
  if (pInstance == nullptr) return 1;
  // Unlike DlStretchBlt, the recording path's result is returned to the caller.
  if (records(pInstance))
    return pdl::recording_bit_blt_ex(recorder_of(pInstance), pInfo, pSource, pBrush, pAttrib, hClip);
  return pdl::bit_blt_ex(pdl::printer_context(pInstance), pInfo, pSource, pBrush, pAttrib, hClip);
}

// The three block-transfer slots are empty: the graphics driver's bitmaps go through
// DlStretchBlt and DlBitBltEx.
extern "C" LONG WINAPI DlStartBitBlt(DLINSTANCE* /*pInstance*/, DWORD_PTR /*a1*/, DWORD_PTR /*a2*/,
                                     DWORD_PTR /*a3*/, DWORD_PTR /*a4*/, DWORD_PTR /*a5*/, DWORD_PTR /*a6*/,
                                     DWORD_PTR /*a7*/, DWORD_PTR /*a8*/, DWORD_PTR /*a9*/, DWORD_PTR /*a10*/) {
  // Each of the three slots answers 0 without looking at its arguments.
  return 0;
}

extern "C" LONG WINAPI DlBitBlt(DLINSTANCE* /*pInstance*/, DWORD_PTR /*a1*/) { return 0; }

extern "C" LONG WINAPI DlEndBitBlt(DLINSTANCE* /*pInstance*/) { return 0; }

// ---- The table ----------------------------------------------------------------------------

namespace pdl {

// Returns the table a client calls through, one entry per slot; the client casts each entry back
// to its PFN_ type.
const FARPROC* module_table() {
  // The order of the initialisers fixes each operation's slot index, so it must follow the slot
  // numbering. Slots after the last initialiser are left null, and more initialisers than
  // DL_SLOT_COUNT would not compile.
  static const FARPROC table[DL_SLOT_COUNT] = {
      entry<PFN_DlInitialize>(&DlInitialize),   entry<PFN_DlTerminate>(&DlTerminate),
      entry<PFN_DlJobStart>(&DlJobStart),       entry<PFN_DlJobEnd>(&DlJobEnd),
      entry<PFN_DlPageStart>(&DlPageStart),     entry<PFN_DlPageEnd>(&DlPageEnd),
      entry<PFN_DlAbort>(&DlAbort),             entry<PFN_DlGetInfo>(&DlGetInfo),
      entry<PFN_DlControl>(&DlControl),         entry<PFN_DlFontFlush>(&DlFontFlush),
      entry<PFN_DlFontQuery>(&DlFontQuery),     entry<PFN_DlFontCache>(&DlFontCache),
      entry<PFN_DlPlayOverlay>(&DlPlayOverlay), entry<PFN_DlClipPath>(&DlClipPath),
      entry<PFN_DlRectangle>(&DlRectangle),     entry<PFN_DlFillRect>(&DlFillRect),
      entry<PFN_DlPolyline>(&DlPolyline),       entry<PFN_DlPolygon>(&DlPolygon),
      entry<PFN_DlPolyBezier>(&DlPolyBezier),   entry<PFN_DlBeginNscan>(&DlBeginNscan),
      entry<PFN_DlScanline>(&DlScanline),       entry<PFN_DlEndNscan>(&DlEndNscan),
      entry<PFN_DlPixel>(&DlPixel),             entry<PFN_DlCharOut>(&DlCharOut),
      entry<PFN_DlStringOut>(&DlStringOut),     entry<PFN_DlStretchBlt>(&DlStretchBlt),
      entry<PFN_DlBitBltEx>(&DlBitBltEx),       entry<PFN_DlStartBitBlt>(&DlStartBitBlt),
      entry<PFN_DlBitBlt>(&DlBitBlt),           entry<PFN_DlEndBitBlt>(&DlEndBitBlt),
  };
  // The table is a function-local static, built once, so the returned pointer stays valid for the
  // life of the module.
  return table;
}

}  // namespace pdl
