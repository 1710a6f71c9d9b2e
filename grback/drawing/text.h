// Text drawing of a printer-stream context: DlCharOut and DlStringOut.
//
// A text is looked up in the font store by a key built from its DLTEXTINFO. Normally it
// becomes one text object holding its character codes, which the printer draws from the
// fonts downloaded to it at page end. A font the store has marked as too large for the
// printer's font cache is drawn glyph by glyph instead, as run-coded spans objects made
// from the glyph data the store holds (glyph_runs.cpp).
#pragma once

#include "grback/drawing/font_store.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

namespace pdl {

struct PrinterContext;

// Most characters a string command can carry: its count's top bit is never set.
constexpr DWORD kMaxTextObjectCodes = 0x7FFF;

// The characters of one call, as the caller gave them.
struct TextCodes {
  const BYTE* bytes;
  DWORD length;     // bytes
  bool wide;        // 16-bit codes, low byte first (fonts given by number and face)
  bool shift_jis;   // a lead byte of code page 932 and the byte after it form one code
};

// Walks a text's character codes in order.
class CodeWalker {
 public:
  explicit CodeWalker(const TextCodes& text) : text_(text) {}
  // The next code; false at the end of the text. A lead byte that ends the text is a code
  // of its own: the byte after the text is never read.
  bool next(WORD& code);

 private:
  TextCodes text_;
  DWORD at_ = 0;
};

// The key the text's font is stored under: the eleven words of the font store's key, with
// the orientation index of the context, and the face name of a font given by face.
FontKey text_font_key(const DLTEXTINFO& info, WORD orientation);

// DlStringOut: count bytes (fonts by face, resident fonts) or count 16-bit codes (fonts by
// number) at the reference point (x, y) of the page. DlCharOut: one code, above 0xFF a
// two-byte code with its lead byte high. Both return the status: the stored status
// (nothing done), DL_ERR_PARAM (not stored, nothing drawn) for a missing record or a text
// longer than a string command can carry, DL_OK when the font is not in the store (nothing
// drawn), DL_ERR_NOMEM (stored) when memory runs out, whatever part of the text was drawn.
SHORT text_string_out(PrinterContext& context, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const BYTE* text,
                      WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib);
SHORT text_char_out(PrinterContext& context, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, WORD code,
                    const DLTEXTINFO* info, const DLATTRIB* attrib);

}  // namespace pdl
