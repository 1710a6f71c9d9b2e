// Text drawing: the font key of a text record, the character codes, the choice between a
// text object and the glyph-run path, and the text object with its band extent.
#include "grback/drawing/text.h"

#include "grback/entry/context.h"
#include "grback/drawing/glyph_runs.h"
#include "grback/page/object_costs.h"
#include "grback/drawing/orientation.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"

#include <winplat/nls.h>

#include <algorithm>

namespace pdl {

namespace {

constexpr UINT kShiftJisCodePage = 932;
constexpr WORD kBoldWeight = 400;  // a weight above this is bold

SHORT store_failure(PrinterContext& context, SHORT status) {
  if (context.instance.sStatus == DL_OK) context.instance.sStatus = status;
  return context.instance.sStatus;
}

bool is_bold(const DLTEXTINFO& info) {
  return info.bBoldSimulation != 0 || info.bBoldSimulationHigh != 0 || info.wWeight > kBoldWeight;
}

// The text's extent in the page's orientation: its bounds, grown for bold text by the bold
// widening in the direction the text runs.
DLRECT text_extent(const DLRECT& bounds, const DLTEXTINFO& info) {
  DLRECT extent = bounds;
  if (!is_bold(info)) return extent;
  const LONG widening = info.wBoldWidening;
  switch (info.sAngle) {
    case 0:
      extent.right += widening;
      break;
    case 90:
      extent.top -= widening;
      break;
    case 180:
      extent.left -= widening;
      break;
    case 270:
      extent.bottom += widening;
      break;
    default:
      break;
  }
  return extent;
}

// One text object of kind 2 or 3: the codes big-endian, the reference point turned into the
// printer's orientation, linked into the bands of the extent.
SHORT store_text_object(PrinterContext& context, FontRecord& font, LONG x, LONG y, const DLRECT& bounds,
                        HDLCLIP clip, const TextCodes& text, const DLTEXTINFO& info, const DLATTRIB& attrib) {
  // Every code takes one or two bytes of the text, or two for 16-bit codes.
  const DWORD most_codes = text.wide ? text.length / 2 : text.length;
  if (most_codes == 0) return DL_OK;
  auto* codes = static_cast<BYTE*>(pool_allocate(context.channel.general_pool, 2 * most_codes));
  if (codes == nullptr) return store_failure(context, DL_ERR_NOMEM);
  DWORD count = 0;
  CodeWalker walker(text);
  for (WORD code = 0; walker.next(code); ++count) {
    codes[2 * count] = static_cast<BYTE>(code >> 8);
    codes[2 * count + 1] = static_cast<BYTE>(code);
  }
  // A string command announces its length in 15 bits: a longer text is refused whole
  // rather than sent with a count the printer would misread.
  if (count > kMaxTextObjectCodes) {
    pool_free(codes);
    return DL_ERR_PARAM;
  }

  BandTable& table = context.pages;
  const ObjectKind kind = info.wFontKind == DL_FONT_RESIDENT ? ObjectKind::ResidentText : ObjectKind::DownloadedText;
  ObjectNode* node = new_node(table, kind);
  if (node == nullptr) {
    pool_free(codes);
    return store_failure(context, DL_ERR_NOMEM);
  }
  const SHORT status_before = context.instance.sStatus;
  const DataBlock* stored = append_block(table.object_data, codes, 2 * count, node->data);
  pool_free(codes);
  if (stored == nullptr) {
    discard_node(node);
    // A spill file that failed has stored its own status.
    return context.instance.sStatus != status_before ? context.instance.sStatus
                                                     : store_failure(context, DL_ERR_NOMEM);
  }
  node->data_length = 2 * count;
  node->cost = text_cost(count);
  node->clip = static_cast<ClipObject*>(clip);
  node->font = &font;
  build_text_attributes(*text_attributes(node), table, attrib, x, y);

  const DLRECT extent = text_extent(bounds, info);
  const Orientation orientation{table.orientation, table.page_width, table.page_height};
  const Rect32 turned = turn_rect(orientation, Rect32{extent.left, extent.top, extent.right - 1, extent.bottom - 1});
  if (attach_object(table, node, std::min(turned.top, turned.bottom), std::max(turned.top, turned.bottom)) != DL_OK) {
    discard_node(node);
    return store_failure(context, DL_ERR_NOMEM);
  }
  return context.instance.sStatus;
}

SHORT draw_text(PrinterContext& context, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const TextCodes& text,
                const DLTEXTINFO& info, const DLATTRIB& attrib) {
  FontRecord* font = find_font(context.fonts, text_font_key(info, context.orientation));
  if (font == nullptr) return context.instance.sStatus;
  if (info.wFontKind == DL_FONT_BY_FACE && font->marked_for_images != 0) {
    return draw_glyph_runs(context, *font, x, y, static_cast<ClipObject*>(clip), text, attrib);
  }
  return store_text_object(context, *font, x, y, *bounds, clip, text, info, attrib);
}

// What every text call checks first: the stored status, then the records it needs.
SHORT check_call(const PrinterContext& context, const DLRECT* bounds, const DLTEXTINFO* info,
                 const DLATTRIB* attrib) {
  const SHORT status = context_drawing_status(context);
  if (status != DL_OK) return status;
  if (bounds == nullptr || info == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  return DL_OK;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

bool CodeWalker::next(WORD& code) {
  if (text_.wide) {
    if (at_ + 2 > text_.length) return false;
    code = static_cast<WORD>(text_.bytes[at_] | (text_.bytes[at_ + 1] << 8));
    at_ += 2;
    return true;
  }
  if (at_ >= text_.length) return false;
  const BYTE first = text_.bytes[at_];
  if (text_.shift_jis && at_ + 1 < text_.length && IsDBCSLeadByteEx(kShiftJisCodePage, first)) {
    code = static_cast<WORD>((first << 8) | text_.bytes[at_ + 1]);
    at_ += 2;
    return true;
  }
  code = first;
  ++at_;
  return true;
}

FontKey text_font_key(const DLTEXTINFO& info, WORD orientation) {
  FontKey key{};
  const bool resident = info.wFontKind == DL_FONT_RESIDENT;
  // The store keys fonts given by face or by number without their number, as DlFontCache
  // stored them.
  const WORD height = resident ? static_cast<WORD>(info.wHeight - info.wInternalLeading) : info.wHeight;
  const WORD words[kFontKeyWords] = {info.wFontKind,
                                     resident ? info.wFontNumber : WORD{0},
                                     static_cast<WORD>(info.bBoldSimulation | (info.bBoldSimulationHigh << 8)),
                                     info.wWeight,
                                     info.bCharSet,
                                     static_cast<WORD>(info.sAngle),
                                     static_cast<WORD>(info.sWeightValue),
                                     height,
                                     info.wWidth != 0 ? info.wWidth : height,
                                     info.wBoldWidening,
                                     orientation};
  std::copy(std::begin(words), std::end(words), key.words);
  if (!resident) {
    // The name may fill all 32 bytes with no terminator of its own.
    for (DWORD i = 0; i < kFaceNameSize && info.szFaceName[i] != 0; ++i) key.face_name[i] = info.szFaceName[i];
  }
  return key;
}

SHORT text_string_out(PrinterContext& context, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const BYTE* text,
                      WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  const SHORT checked = check_call(context, bounds, info, attrib);
  if (checked != DL_OK) return checked;
  if (count == 0) return DL_OK;
  if (text == nullptr) return DL_ERR_PARAM;
  const bool wide = info->wFontKind == DL_FONT_BY_NUMBER;
  const TextCodes codes{text, wide ? DWORD{count} * 2 : DWORD{count}, wide,
                        !wide && info->bCharSet == DL_CHARSET_SHIFTJIS};
  return draw_text(context, x, y, bounds, clip, codes, *info, *attrib);
}

SHORT text_char_out(PrinterContext& context, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, WORD code,
                    const DLTEXTINFO* info, const DLATTRIB* attrib) {
  const SHORT checked = check_call(context, bounds, info, attrib);
  if (checked != DL_OK) return checked;
  BYTE bytes[2];
  TextCodes codes{bytes, 0, false, info->bCharSet == DL_CHARSET_SHIFTJIS};
  if (info->wFontKind == DL_FONT_BY_NUMBER) {
    // The caller's 16-bit code, low byte first as in a string of such codes.
    bytes[0] = static_cast<BYTE>(code);
    bytes[1] = static_cast<BYTE>(code >> 8);
    codes = TextCodes{bytes, 2, true, false};
  } else if (code > 0xFF) {
    bytes[0] = static_cast<BYTE>(code >> 8);
    bytes[1] = static_cast<BYTE>(code);
    codes.length = 2;
  } else {
    bytes[0] = static_cast<BYTE>(code);
    codes.length = 1;
  }
  return draw_text(context, x, y, bounds, clip, codes, *info, *attrib);
}

}  // namespace pdl
