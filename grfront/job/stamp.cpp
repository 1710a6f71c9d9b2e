// The header stamp: its text built at document start, and the text drawn with a
// printer-resident font through the back end's font store and string output.
#include "grfront/job/stamp.h"

#include "grfront/imposition/impose.h"
#include "grfront/imposition/nup_layout.h"

#include <winplat/ddi.h>

#include <cstdio>
#include <string_view>

namespace {

// Each devmode field is copied up to 32 characters, so every source buffer built from it holds 33
// to leave room for the terminator.
constexpr int kStampSourceChars = 32;
constexpr std::u16string_view kNoName = u"NoName";

// Whether text continues with code (text stops at its terminator, which never matches).
bool follows(LPCWSTR text, std::u16string_view code) {
  for (size_t i = 0; i < code.size(); ++i) {
    if (text[i] != code[i]) return false;
  }
  return true;
}

// Writes a number of at least `digits` digits while room is left; the new count.
INT put_number(LPWSTR out, INT n, INT limit, unsigned value, int digits) {
  char text[16];
  // The zero padding only widens a value; it never cuts one. For example, month 3 with two digits
  // gives "03". The copy below stops at limit, so a number can still be cut partway.
  std::snprintf(text, sizeof text, "%0*u", digits, value);
  for (const char* c = text; *c != 0 && n < limit; ++c) out[n++] = static_cast<WCHAR>(*c);
  return n;
}

// Up to count characters of a fixed-size field, terminated.
void take(WCHAR* out, const WCHAR* field, int count) {
  // out needs count + 1 slots. field need not be terminated within count, since the loop also
  // stops at count.
  int i = 0;
  for (; i < count && field[i] != 0; ++i) out[i] = field[i];
  out[i] = 0;
}

// A byte in these ranges opens a two-byte code; StampDraw pairs it with the byte after it.
bool is_lead_byte(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The stamp's scale in percent.
LONG stamp_scale(DRIVER_CONTEXT* context, PDEV* pdev) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  // No sheet layout means no poster or N-up shrinking, so the stamp is drawn at full size.
  if (pdev->sheet_layout == nullptr) return 100;
  if (dm.dmpPoster != 0) {
    const BYTE fit = dm.dmpFitToPaper;
    const BYTE mode = dm.dmpScaleMode;
    // The engine reads the poster magnification from the devmode itself. The two fields are forced
    // only for that call and put back at once, so the job's own settings do not change.
    dm.dmpFitToPaper = 1;
    dm.dmpScaleMode = 2;
    const LONG s = ModuleEntry<PFN_UI_getpostermag>(context, kModuleSlotEngine, UI_SLOT_GETPOSTERMAG)(&dm);
    dm.dmpFitToPaper = fit;
    dm.dmpScaleMode = mode;
    return s;
  }
  // Booklet and two-cell N-up shrink to 68 percent, with integer truncation: a scale of 75 gives
  // 51.
  if (BookletOn(dm)) return dm.dmpScalePercent * 68 / 100;
  if (dm.dmpNup == 0) return dm.dmpScalePercent;
  if (dm.dmpNupDown * dm.dmpNupAcross == 2) return dm.dmpScalePercent * 68 / 100;
  // Every other N-up count halves the scale, so 4-up at 100 percent gives 50.
  return dm.dmpScalePercent / 2;
}

}  // namespace

INT StampExpandDate(LPWSTR out, INT limit, LPCWSTR text) {
  ENG_TIME_FIELDS now{};
  // The time is read once, so every code in one text uses the same moment.
  EngQueryLocalTime(&now);
  INT n = 0;
  for (LPCWSTR p = text; *p != 0 && n < limit;) {
    if (*p != u'%') {
      out[n++] = *p++;
      continue;
    }
    // "yyyy" is tested before "yy" so that "%yyyy" is not read as "%yy" followed by "yy". The step
    // of 5 skips the '%' and four letters. For example, "%yyyy/%mm" on 5 March gives "2024/03" for
    // that year.
    if (follows(p + 1, u"yyyy")) {
      n = put_number(out, n, limit, now.usYear, 4);
      p += 5;
    } else if (follows(p + 1, u"yy")) {
      n = put_number(out, n, limit, now.usYear % 100u, 2);
      p += 3;
    } else if (follows(p + 1, u"mm")) {
      n = put_number(out, n, limit, now.usMonth, 2);
      p += 3;
    } else if (follows(p + 1, u"dd")) {
      n = put_number(out, n, limit, now.usDay, 2);
      p += 3;
    } else {
      // A '%' that opens no known code is copied as it stands.
      out[n++] = *p++;
    }
  }
  // n can equal limit here, so out needs limit + 1 slots.
  out[n] = 0;
  return n;
}

INT StampExpandUser(LPWSTR out, INT limit, LPCWSTR text, LPCWSTR user_name) {
  INT n = 0;
  INT name_length = 0;
  while (user_name[name_length] != 0) ++name_length;
  for (LPCWSTR p = text; *p != 0 && n < limit;) {
    if (*p != u'%' || !follows(p + 1, u"user")) {
      out[n++] = *p++;
      continue;
    }
    // The name goes in only whole. With limit 10, n 5 and a five-character name, 10 >= 10 stops
    // the expansion, and the text before it is kept.
    if (n + name_length >= limit) break;
    for (INT i = 0; i < name_length; ++i) out[n++] = user_name[i];
    p += 5;
  }
  out[n] = 0;
  return n;
}

INT StampTextBuild(DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  WCHAR* out = pdev->stamp_text;
  out[0] = 0;
  // With neither stamp on, the text stays empty and 0 comes back; otherwise 1 comes back even if
  // the text comes out empty.
  if (dm.dmpStampDate == 0 && dm.dmpStampUser == 0) return 0;
  WCHAR source[kStampSourceChars + 1];
  INT used = 0;
  if (dm.dmpStampDate == 1) {
    take(source, dm.dmpStampDateText, kStampSourceChars);
    used = StampExpandDate(out, kStampTextChars, source);
    // The date part ends with a separating space when there is room. If no user part follows, the
    // space is removed below.
    if (used < kStampTextChars) out[used++] = u' ';
    out[used] = 0;
  }
  if (dm.dmpStampUser == 1) {
    take(source, dm.dmpStampUserText, kStampSourceChars);
    WCHAR name[kStampSourceChars + 1];
    take(name, dm.dmpUserName, kStampSourceChars);
    // An empty user name is stamped as "NoName".
    if (name[0] == 0) {
      kNoName.copy(name, kNoName.size());
      name[kNoName.size()] = 0;
    }
    // The user part starts right after the date part and gets only the room that is left. The
    // terminator can land at stamp_text[kStampTextChars], so the buffer needs one slot more than
    // that count.
    StampExpandUser(out + used, kStampTextChars - used, source, name);
  } else if (used > 0 && out[used - 1] == u' ') {
    out[used - 1] = 0;
  }
  return 1;
}

INT StampDraw(DRIVER_CONTEXT* context, PDEV* pdev) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  if (pdev->back_end == nullptr || (dm.dmpStampDate == 0 && dm.dmpStampUser == 0) || dm.dmpOverlayMode == 2) return 0;
  // Only an open page that reaches the printer takes the stamp: a page dropped by the odd/even
  // selection, or the time between sheets, has nothing to draw on.
  if (pdev->page_skip != 0 || (pdev->state & pdev_state::kPageStarted) == 0) return 0;

  CHAR bytes[kStampBytes + 1] = {};
  ULONG length = 0;
  while (length < kStampTextChars && pdev->stamp_text[length] != 0) ++length;
  if (length == 0) return 0;
  ULONG count = 0;
  // count is the number of bytes produced, not characters; it is clamped to the buffer before
  // anything uses it.
  EngUnicodeToMultiByteN(bytes, kStampBytes, &count, pdev->stamp_text, length * static_cast<ULONG>(sizeof(WCHAR)));
  if (count > kStampBytes) count = kStampBytes;
  if (count == 0) return 0;

  const LONG s = stamp_scale(context, pdev);
  LONG left = 0;
  LONG top = 0;
  LONG width = dm.dmpOutputImageWidth;
  LONG height = dm.dmpOutputImageHeight;
  if (pdev->sheet_layout != nullptr) {
    RECTL cell{};
    NupCellRects(pdev->sheet_layout, NupCurrentCell(pdev), nullptr, &cell);
    left = cell.left;
    top = cell.top;
    width = cell.right - cell.left;
    height = cell.bottom - cell.top;
  }
  // Glyph sizes follow the scale. At 100 percent they are 88 high, 44 for half-width and 76
  // ascent; at 50 percent they are 44, 22 and 38.
  const WORD h = static_cast<WORD>(88 * s / 100);
  const WORD half = static_cast<WORD>(44 * s / 100);
  const SHORT ascent = static_cast<SHORT>(76 * s / 100);
  const SHORT rotation = pdev->job.rotation;

  DLFONTGLYPH glyph{};
  glyph.wFontKind = DL_FONT_RESIDENT;
  glyph.wCharSet = kStampCharSet;
  glyph.wHeight = h;
  glyph.wWidth = h;
  glyph.wBoldWidening = half;
  glyph.sAscent = ascent;
  const auto query = ModuleEntry<PFN_DlFontQuery>(context, kModuleSlotBackEnd, DL_SLOT_FONTQUERY);
  const auto cache = ModuleEntry<PFN_DlFontCache>(context, kModuleSlotBackEnd, DL_SLOT_FONTCACHE);
  LONG total = 0;
  // The whole width is measured before drawing, because the position depends on it.
  for (ULONG i = 0; i < count; ++i) {
    const BYTE b = static_cast<BYTE>(bytes[i]);
    // A lead byte in the last place has no trail byte: it goes as a one-byte code.
    const bool two_bytes = is_lead_byte(b) && i + 1 < count;
    const WORD code = two_bytes ? static_cast<WORD>(b * 256 + static_cast<BYTE>(bytes[i + 1])) : b;
    if (two_bytes) ++i;
    // The back end writes the font key back into the record: each glyph starts from it afresh.
    glyph.wFontNumber = kStampFontNumber;
    glyph.wOrientation = static_cast<WORD>(rotation);
    glyph.szFaceName[0] = 0;
    glyph.wCode = code;
    glyph.wCellWidth = 0;
    // When the query does not return 1, the glyph is put into the font store with a full-width
    // cell for a two-byte code and a half-width cell otherwise. The width is set again after the
    // cache call so that the total counts the width handed to the cache.
    if (query(pdev->back_end, &glyph) != 1) {
      glyph.wFontNumber = kStampFontNumber;
      glyph.wOrientation = static_cast<WORD>(rotation);
      glyph.wCellWidth = two_bytes ? h : half;
      glyph.wCellHeight = h;
      cache(pdev->back_end, &glyph);
      glyph.wCellWidth = two_bytes ? h : half;
    }
    total += glyph.wCellWidth;
  }

  LONG x = left;
  LONG y = top;
  const BYTE position = dm.dmpStampPosition;
  // Positions 2 and 5 centre the text and 3 and 6 right-align it; 4 to 6 put it at the bottom. Any
  // other value leaves it at the top left. For example, with width 1000 and total 88, centring
  // gives x = left + 456.
  if (position == 2 || position == 5) x += (width - total) / 2;
  if (position == 3 || position == 6) x += width - total;
  if (position == 4 || position == 5 || position == 6) y += height - h;

  DLTEXTINFO text{};
  text.wFontKind = DL_FONT_RESIDENT;
  text.wFontNumber = kStampFontNumber;
  text.wHeight = h;
  text.wWidth = h;
  text.wBoldWidening = half;
  text.wMaxIncrement = h;
  text.wAscender = static_cast<WORD>(ascent);
  text.sRotation = rotation;
  text.bCharSet = static_cast<BYTE>(kStampCharSet);
  DLATTRIB attrib{};
  attrib.sRop2 = 13;  // R2_COPYPEN
  attrib.bDrawMode = 1;
  attrib.dwColor1 = 0;
  attrib.dwColor2 = 0xFFFFFFFF;
  attrib.wImageMode = 0;
  // The bounds cover the measured width and one glyph height.
  const DLRECT bounds{x, y, x + total, y + h};
  // The string goes out as the converted bytes, and its length is the byte count, not the
  // character count.
  ModuleEntry<PFN_DlStringOut>(context, kModuleSlotBackEnd, DL_SLOT_STRINGOUT)(
      pdev->back_end, x, y, &bounds, nullptr, reinterpret_cast<const BYTE*>(bytes), static_cast<WORD>(count), &text,
      &attrib);
  return 0;
}
