// STAND-IN, to be replaced by the watermark list file's own routines when they are merged: the
// list reader, writer and merge that the settings files need, kept small. Rows are the
// 19 comma-separated fields of an entry; the fallback row stands for a missing key.
#include "ui/watermark_list.h"

#include "ui/text_routines.h"
#include "ui/ui_module.h"

#include "rules/wide_string.h"

#include <winplat/ini.h>
#include <winplat/user_text.h>

#include <cstring>
#include <string>

namespace {

constexpr WCHAR kFallbackRow[] = u"0,No Entry,No Entry,No Entry,0,0,0,255,100,999,0,0,0,0";
constexpr DWORD kRowCapacity = 600;  // the longest row the writer makes, with room to spare
constexpr WORD kMergeLanguages[] = {0x1000, 0, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0xF000};

struct Sections {
  WCHAR count[32];
  WCHAR rows[32];
};

Sections sections_of(WORD language) {
  WCHAR tag[8];
  GetLangTag(tag, language);
  Sections names{};
  copy_text(names.count, 32, u"Watermark Num ");
  append_text(names.count, 32, tag);
  copy_text(names.rows, 32, u"Watermark Type ");
  append_text(names.rows, 32, tag);
  return names;
}

void key_of(int index, WCHAR (&key)[12]) { IntToWide(index, key); }

// Takes the next field of a row, at most limit characters; the character after those taken is
// skipped as the separator.
const WCHAR* take_field(const WCHAR* row, std::size_t limit, WCHAR* out, std::size_t capacity) {
  std::size_t n = 0;
  while (row[n] != 0 && row[n] != u',' && n < limit) ++n;
  const std::size_t kept = n < capacity ? n : capacity - 1;
  std::memcpy(out, row, kept * sizeof(WCHAR));
  out[kept] = 0;
  return row[n] == 0 ? row + n : row + n + 1;
}

// Advances the caller's row pointer past the field, so successive calls walk the row left to
// right.
LONG take_number(const WCHAR*& row, std::size_t limit) {
  WCHAR text[16];
  row = take_field(row, limit, text, 16);
  return WideToInt(text);
}

// Reads the 19 fields in the order that row_of writes them.
void fill_entry(const WCHAR* row, WatermarkEntry& e) {
  e.weKind = static_cast<BYTE>(take_number(row, 3));
  row = take_field(row, 63, e.weName, 64);
  row = take_field(row, 259, e.weText, 260);
  row = take_field(row, 63, e.weFaceName, 64);
  e.weStyle = static_cast<BYTE>(take_number(row, 3));
  e.weFrame = static_cast<BYTE>(take_number(row, 3));
  e.weColorIndex = static_cast<BYTE>(take_number(row, 3));
  e.weDensity = static_cast<BYTE>(take_number(row, 3));
  e.weSize = static_cast<WORD>(take_number(row, 5));
  e.weSizeMax = static_cast<WORD>(take_number(row, 5));
  // A negative angle is stored as its 16-bit unsigned value, for example -45 as 65491. That is
  // five digits, which fits this limit, and the SHORT cast turns it back into -45.
  e.weAngle = static_cast<SHORT>(take_number(row, 5));
  e.weAnchor = static_cast<BYTE>(take_number(row, 3));
  e.weOffsetX = take_number(row, 11);
  e.weOffsetY = take_number(row, 11);
  e.weTileGapX = take_number(row, 11);
  e.weTileGapY = take_number(row, 11);
  e.weRepeat = static_cast<BYTE>(take_number(row, 3));
  e.weOpaque = static_cast<BYTE>(take_number(row, 3));
  e.wePages = static_cast<BYTE>(take_number(row, 3));
}

// Builds the row that fill_entry reads: the numbers in decimal and the texts up to their NUL or
// their field size, joined by commas with no comma after the last field.
std::u16string row_of(const WatermarkEntry& e) {
  std::u16string row;
  const auto add_number = [&row](long value, bool last = false) {
    WCHAR text[16];
    wsprintfW(text, u"%ld", value);
    row += text;
    if (!last) row += u',';
  };
  const auto add_text = [&row](const WCHAR* text, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity && text[i] != 0; ++i) row += text[i];
    row += u',';
  };
  add_number(e.weKind);
  add_text(e.weName, 64);
  add_text(e.weText, 260);
  add_text(e.weFaceName, 64);
  // weSizeMax and weAngle go through WORD, so they are written unsigned. Every other field widens
  // to long as it is.
  for (const long value : {long{e.weStyle}, long{e.weFrame}, long{e.weColorIndex}, long{e.weDensity}, long{e.weSize},
                           long{static_cast<WORD>(e.weSizeMax)}, long{static_cast<WORD>(e.weAngle)}, long{e.weAnchor},
                           long{e.weOffsetX}, long{e.weOffsetY}, long{e.weTileGapX}, long{e.weTileGapY},
                           long{e.weRepeat}, long{e.weOpaque}}) {
    add_number(value);
  }
  add_number(e.wePages, true);
  return row;
}

// The kind and name of a row, as its reader takes them.
std::u16string identity_of(const WCHAR* row) {
  WCHAR kind[4];
  WCHAR name[64];
  row = take_field(row, 3, kind, 4);
  take_field(row, 63, name, 64);
  return std::u16string(kind) + u',' + name;
}

}  // namespace

WatermarkEntry* ReadWatermarkList(SheetContext* context, const WCHAR* path, WORD* count, WORD max) {
  if (context == nullptr || path == nullptr || count == nullptr) return nullptr;
  const Sections names = sections_of(static_cast<WORD>(context->scLangCode));
  // A missing count key reads as 1, and any count is clamped to max. The block is still sized for
  // max entries, so the caller can add entries up to max.
  const UINT n = GetPrivateProfileIntW(names.count, u"Num", 1, path);
  *count = static_cast<WORD>(static_cast<WORD>(n) > max ? max : n);
  auto* list = static_cast<WatermarkEntry*>(AllocRecord(static_cast<SIZE_T>(max) * sizeof(WatermarkEntry)));
  if (list == nullptr) return nullptr;
  for (WORD i = 0; i < *count; ++i) {
    WCHAR key[12];
    key_of(i, key);
    WCHAR row[kRowCapacity];
    // A missing key gives the fallback row, so only an empty stored value stops the loop. *count
    // is not lowered then, and the remaining entries stay zero-filled.
    GetPrivateProfileStringW(names.rows, key, kFallbackRow, row, kRowCapacity, path);
    if (row[0] == 0) break;
    fill_entry(row, list[i]);
  }
  return list;
}

void WriteWatermarkList(SheetContext* context, const WatermarkEntry* list, const WORD* count, const WCHAR* path,
                        int /*flag*/) {
  if (context == nullptr || list == nullptr || count == nullptr || path == nullptr) return;
  const Sections names = sections_of(static_cast<WORD>(context->scLangCode));
  WCHAR number[12];
  IntToWide(*count, number);
  WritePrivateProfileStringW(names.count, u"Num", number, path);
  // A null key removes the whole rows section first, so keys left from a longer earlier list do
  // not survive beside the new rows.
  WritePrivateProfileStringW(names.rows, nullptr, nullptr, path);
  for (WORD i = 0; i < *count; ++i) {
    WCHAR key[12];
    key_of(i, key);
    WritePrivateProfileStringW(names.rows, key, row_of(list[i]).c_str(), path);
  }
}

void MergeWatermarkLists(const WCHAR* target, const WCHAR* source) {
  if (target == nullptr || source == nullptr) return;
  for (const WORD language : kMergeLanguages) {
    const Sections names = sections_of(language);
    // The default of -1 makes the loop run zero times when the source has no list for this
    // language.
    const INT n = static_cast<INT>(GetPrivateProfileIntW(names.count, u"Num", -1, source));
    for (INT i = 0; i < n; ++i) {
      WCHAR key[12];
      key_of(i, key);
      WCHAR row[kRowCapacity];
      GetPrivateProfileStringW(names.rows, key, kFallbackRow, row, kRowCapacity, source);
      // The fallback row coming back means the source key is missing, so the rest of this
      // language's list is skipped.
      if (row[0] == 0 || WStrCmp(row, kFallbackRow) == 0) break;
      const std::u16string identity = identity_of(row);
      // The target count is read again for each source row. Rows appended earlier in this pass are
      // therefore counted and compared, and a row repeated in the source is added only once.
      const INT m = static_cast<INT>(GetPrivateProfileIntW(names.count, u"Num", 0, target));
      bool found = false;
      for (INT j = 0; j < m && !found; ++j) {
        WCHAR target_key[12];
        key_of(j, target_key);
        WCHAR target_row[kRowCapacity];
        GetPrivateProfileStringW(names.rows, target_key, kFallbackRow, target_row, kRowCapacity, target);
        found = identity_of(target_row) == identity;
      }
      if (found) continue;
      // A full target stops this language only; the next language is still merged.
      if (m >= kMaxWatermarkEntries) break;
      WCHAR target_key[12];
      key_of(m, target_key);
      // The new row goes under key m, the next free index, before the count is raised to m + 1.
      WritePrivateProfileStringW(names.rows, target_key, row, target);
      WCHAR number[12];
      IntToWide(m + 1, number);
      WritePrivateProfileStringW(names.count, u"Num", number, target);
    }
  }
}
