// The watermark list ini: rows of nineteen comma-separated fields under one section per
// language, the entry count beside them, and the routines that read, write, reorder, shorten
// and merge those lists.
//
// The file is the user's: any bytes may stand in it. The row reader therefore walks a bounded
// copy of the row, never past its terminator, and brings the values that others index with
// (colour, anchor, frame, tile gaps) into range before anyone draws with them.
#include "ui/files/watermark_list.h"

#include "ui/context/file_rewrite.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include <winplat/ini.h>

#include <cstring>
#include <optional>

namespace {

// The most characters each field of a row may take, in field order.
constexpr int kFieldLimits[19] = {3, 63, 259, 63, 3, 3, 3, 3, 5, 5, 5, 3, 11, 11, 11, 11, 3, 3, 3};
constexpr int kFieldCount = 19;
constexpr BYTE kHighestColourIndex = 6;
constexpr BYTE kHighestAnchor = 6;
constexpr BYTE kHighestFrame = 3;
constexpr LONG kLargestTileGap = 100;  // mm

// Language codes in the order the merge visits them.
constexpr WORD kMergeLanguages[] = {0x1000, 0x0000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0xF000};

std::size_t bounded_length(const WCHAR* text, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Splits a row into its fields. A field runs to the next comma or the row's end, at most its
// limit; the next one starts one character after what was taken, so an over-long field loses
// the character after its limit and the rest shifts into the next field.
struct RowFields {
  WCHAR text[kFieldCount][260];
};
void split_row(const WCHAR* row, RowFields& fields) {
  const std::size_t length = bounded_length(row, kWatermarkRowCapacity - 1);
  std::size_t at = 0;
  for (int field = 0; field < kFieldCount; ++field) {
    std::size_t taken = 0;
    while (at + taken < length && row[at + taken] != u',' && taken < static_cast<std::size_t>(kFieldLimits[field])) {
      fields.text[field][taken] = row[at + taken];
      ++taken;
    }
    fields.text[field][taken] = 0;
    at += taken + 1;
    if (at > length) at = length;
  }
}

void copy_field(WCHAR* out, std::size_t capacity, const WCHAR* field) { copy_text(out, capacity, field); }

void append_number(WCHAR* row, int capacity, long long value) {
  WCHAR digits[24];
  IntToWide(static_cast<INT>(value), digits);
  append_text(row, static_cast<std::size_t>(capacity), digits);
}

void append_field_text(WCHAR* row, int capacity, const WCHAR* text, std::size_t limit) {
  WCHAR bounded[260];
  const std::size_t n = bounded_length(text, limit);
  std::memcpy(bounded, text, n * sizeof(WCHAR));
  bounded[n] = 0;
  append_text(row, static_cast<std::size_t>(capacity), bounded);
}

void section_names(WORD language, WCHAR (&num)[40], WCHAR (&type)[40]) {
  WCHAR tag[8];
  GetLangTag(tag, language);
  copy_text(num, 40, u"Watermark Num ");
  append_text(num, 40, tag);
  copy_text(type, 40, u"Watermark Type ");
  append_text(type, 40, tag);
}

void key_of(int index, WCHAR (&key)[16]) { IntToWide(index, key); }

bool same_text(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return *a == *b;
}

// Fields 1 and 2 of a row: the kind as text and the name.
void kind_and_name(const WCHAR* row, WCHAR (&kind)[8], WCHAR (&name)[64]) {
  RowFields fields;
  split_row(row, fields);
  copy_text(kind, 8, fields.text[0]);
  copy_text(name, 64, fields.text[1]);
}

LONG clamp_gap(INT value) {
  if (value < 0) return 0;
  return value > kLargestTileGap ? kLargestTileGap : value;
}

// The kind and name of each row a target language holds, read once: the merge looks through
// them for every source row, and only the merge itself adds to them.
struct TargetEntries {
  INT count = 0;  // the target's "Num"; entries beyond the 32 a list holds are never read
  WCHAR kind[kMaxWatermarks][8];
  WCHAR name[kMaxWatermarks][64];
};

void read_target_entries(const WCHAR* target, const WCHAR* num, const WCHAR* type, TargetEntries& entries) {
  entries.count = static_cast<INT>(GetPrivateProfileIntW(num, u"Num", 0, target));
  for (INT j = 0; j < entries.count && j < kMaxWatermarks; ++j) {
    WCHAR key[16], row[kWatermarkRowCapacity];
    key_of(j, key);
    GetPrivateProfileStringW(type, key, kFallbackWatermarkRow, row, kWatermarkRowCapacity, target);
    kind_and_name(row, entries.kind[j], entries.name[j]);
  }
}

bool holds_entry(const TargetEntries& entries, const WCHAR* kind, const WCHAR* name) {
  for (INT j = 0; j < entries.count && j < kMaxWatermarks; ++j) {
    if (WideToInt(entries.kind[j]) == WideToInt(kind) && same_text(entries.name[j], name)) return true;
  }
  return false;
}

// False when a write into the target failed (the merge stops there).
bool merge_language(const WCHAR* target, const WCHAR* source, WORD language) {
  WCHAR num[40], type[40];
  section_names(language, num, type);
  const INT n = static_cast<INT>(GetPrivateProfileIntW(num, u"Num", -1, source));
  if (n <= 0) return true;
  TargetEntries entries;
  read_target_entries(target, num, type, entries);
  for (INT i = 0; i < n; ++i) {
    WCHAR key[16], row[kWatermarkRowCapacity];
    key_of(i, key);
    GetPrivateProfileStringW(type, key, kFallbackWatermarkRow, row, kWatermarkRowCapacity, source);
    if (row[0] == 0 || same_text(row, kFallbackWatermarkRow)) return true;
    WCHAR kind[8], name[64];
    kind_and_name(row, kind, name);

    // A full list takes nothing more whether or not it holds the entry, so it is not searched
    // (its count may claim any number of rows).
    const INT m = entries.count;
    if (m >= kMaxWatermarks) return true;
    if (holds_entry(entries, kind, name)) continue;
    const INT at = m < 0 ? 0 : m;
    WCHAR new_key[16], count[16];
    key_of(at, new_key);
    if (!WritePrivateProfileStringW(type, new_key, row, target)) return false;
    IntToWide(at + 1, count);
    if (!WritePrivateProfileStringW(num, u"Num", count, target)) return false;
    copy_text(entries.kind[at], 8, kind);
    copy_text(entries.name[at], 64, name);
    entries.count = at + 1;
  }
  return true;
}

}  // namespace

// ---- Rows -----------------------------------------------------------------------------------

void ParseWatermarkRow(const WCHAR* row, WatermarkEntry* entry) {
  if (row == nullptr || entry == nullptr) return;
  RowFields fields;
  split_row(row, fields);
  const auto number = [&fields](int field) { return WideToInt(fields.text[field - 1]); };
  entry->weKind = static_cast<BYTE>(number(1));
  copy_field(entry->weName, 64, fields.text[1]);
  copy_field(entry->weText, 260, fields.text[2]);
  copy_field(entry->weFaceName, 64, fields.text[3]);
  entry->weStyle = static_cast<BYTE>(number(5));
  entry->weFrame = static_cast<BYTE>(number(6));
  entry->weColorIndex = static_cast<BYTE>(number(7));
  entry->weDensity = static_cast<BYTE>(number(8));
  entry->weSize = static_cast<WORD>(number(9));
  entry->weSizeMax = static_cast<WORD>(number(10));
  entry->weAngle = static_cast<SHORT>(number(11));
  entry->weAnchor = static_cast<BYTE>(number(12));
  entry->weOffsetX = number(13);
  entry->weOffsetY = number(14);
  entry->weTileGapX = clamp_gap(number(15));
  entry->weTileGapY = clamp_gap(number(16));
  entry->weRepeat = static_cast<BYTE>(number(17));
  entry->weOpaque = static_cast<BYTE>(number(18));
  entry->wePages = static_cast<BYTE>(number(19));
  // The colour table has seven rows, the anchor seven points and the frame four kinds; a value
  // beyond them would index past what the renderer and the pages hold.
  if (entry->weColorIndex > kHighestColourIndex) entry->weColorIndex = 0;
  if (entry->weAnchor > kHighestAnchor) entry->weAnchor = 0;
  if (entry->weFrame > kHighestFrame) entry->weFrame = 0;
}

void FormatWatermarkRow(const WatermarkEntry* entry, WCHAR* row, int capacity) {
  if (row == nullptr || capacity <= 0) return;
  row[0] = 0;
  if (entry == nullptr) return;
  const auto comma = [&] { append_text(row, static_cast<std::size_t>(capacity), u","); };
  append_number(row, capacity, entry->weKind);
  comma();
  append_field_text(row, capacity, entry->weName, 63);
  comma();
  append_field_text(row, capacity, entry->weText, 259);
  comma();
  append_field_text(row, capacity, entry->weFaceName, 63);
  const long long numbers[] = {entry->weStyle,     entry->weFrame,          entry->weColorIndex,
                               entry->weDensity,   entry->weSize,           entry->weSizeMax,
                               static_cast<WORD>(entry->weAngle), entry->weAnchor, entry->weOffsetX,
                               entry->weOffsetY,   entry->weTileGapX,       entry->weTileGapY,
                               entry->weRepeat,    entry->weOpaque,         entry->wePages};
  for (const long long value : numbers) {
    comma();
    append_number(row, capacity, value);
  }
}

// ---- Lists ----------------------------------------------------------------------------------

WatermarkEntry* ReadWatermarkList(SheetContext* context, const WCHAR* path, WORD* count, WORD max) {
  WCHAR num[40], type[40];
  section_names(context != nullptr ? static_cast<WORD>(context->scLangCode) : 0, num, type);
  // Other processes may replace the file between the reads of its rows; a try that met two
  // versions starts again on a cleared list. A file that kept changing gives no list, as when
  // there is no memory for one.
  WatermarkEntry* list = nullptr;
  const std::optional<WORD> entries = ReadFileWhole(path, [&]() -> WORD {
    const WORD n = static_cast<WORD>(GetPrivateProfileIntW(num, u"Num", 1, path));
    const WORD taken = n > max ? max : n;
    if (list == nullptr) {
      list = static_cast<WatermarkEntry*>(AllocRecord(static_cast<SIZE_T>(max) * sizeof(WatermarkEntry)));
      if (list == nullptr) return taken;
    } else {
      std::memset(list, 0, static_cast<std::size_t>(max) * sizeof(WatermarkEntry));
    }
    for (WORD i = 0; i < taken; ++i) {
      WCHAR key[16], row[kWatermarkRowCapacity];
      key_of(i, key);
      GetPrivateProfileStringW(type, key, kFallbackWatermarkRow, row, kWatermarkRowCapacity, path);
      if (row[0] == 0) break;
      ParseWatermarkRow(row, &list[i]);
    }
    return taken;
  });
  if (!entries) {
    FreeRecord(list);
    list = nullptr;
  }
  if (count != nullptr) *count = entries.value_or(0);
  return list;
}

BOOL WriteWatermarkList(SheetContext* context, const WatermarkEntry* list, const WORD* count, const WCHAR* path,
                        int /*flag*/) {
  if (list == nullptr || count == nullptr) return FALSE;
  WCHAR num[40], type[40], number[16];
  section_names(context != nullptr ? static_cast<WORD>(context->scLangCode) : 0, num, type);
  IntToWide(*count, number);
  if (!WritePrivateProfileStringW(num, u"Num", number, path)) return FALSE;
  if (!WritePrivateProfileStringW(type, nullptr, nullptr, path)) return FALSE;
  for (WORD i = 0; i < *count; ++i) {
    WCHAR key[16], row[kWatermarkRowCapacity];
    key_of(i, key);
    FormatWatermarkRow(&list[i], row, kWatermarkRowCapacity);
    if (!WritePrivateProfileStringW(type, key, row, path)) return FALSE;
  }
  return TRUE;
}

BOOL StoreWatermarkList(SheetContext* context, const WatermarkEntry* list, const WORD* count, const WCHAR* path) {
  return RewriteFileWhole(path, [&](const WCHAR* copy) {
           return WriteWatermarkList(context, list, count, copy, 1) != FALSE;
         })
             ? TRUE
             : FALSE;
}

void MoveWatermarkToTop(WatermarkEntry* list, WORD count, BYTE* index) {
  if (list == nullptr || index == nullptr || *index == 0 || *index >= count) return;
  const WatermarkEntry chosen = list[*index];
  std::memmove(&list[1], &list[0], static_cast<std::size_t>(*index) * sizeof(WatermarkEntry));
  list[0] = chosen;
  *index = 0;
}

int DeleteWatermark(WORD index, WORD* count, WatermarkEntry* list, WORD max) {
  // Only entries that exist can go: an index inside the block but past the list would move
  // zero entries over live ones and wrap the count.
  if (count == nullptr || list == nullptr || index >= max || index >= *count) return 0;
  std::memmove(&list[index], &list[index + 1], static_cast<std::size_t>(*count - index - 1) * sizeof(WatermarkEntry));
  std::memset(&list[*count - 1], 0, sizeof(WatermarkEntry));
  --*count;
  return 1;
}

BOOL MergeWatermarkLists(const WCHAR* target, const WCHAR* source) {
  if (target == nullptr || source == nullptr) return FALSE;
  for (const WORD language : kMergeLanguages) {
    if (!merge_language(target, source, language)) return FALSE;
  }
  return TRUE;
}

bool watermark_list_path(const SheetContext* context, WCHAR (&path)[MAX_PATH]) {
  path[0] = 0;
  const MODEL_DESCRIPTOR* descriptor = context != nullptr ? uirules::descriptor_of(context->scModule) : nullptr;
  if (descriptor == nullptr) return false;
  GetSettingsFolder(nullptr, path, MAX_PATH);
  append_text(path, MAX_PATH, descriptor->mdFileNames[kFileWatermarkListIni]);
  return true;
}

bool LoadSheetWatermarkList(SheetContext* context) {
  if (context == nullptr) return false;
  if (context->scWatermarkBlock == nullptr) {
    WCHAR path[MAX_PATH];
    watermark_list_path(context, path);
    WORD count = 0;
    WatermarkEntry* list = ReadWatermarkList(context, path, &count, kMaxWatermarks);
    if (list == nullptr) return false;
    context->scWatermarkBlock = list;
    context->scWatermarkList = list;
    context->scWatermarkCount = static_cast<SHORT>(count);
    context->scWatermarkCountPtr = &context->scWatermarkCount;
  }
  // The index comes from a DEVMODE (an application's, a settings file's) and may name any of
  // 256 entries; only those of the list exist.
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (devmode != nullptr) {
    if (devmode->dmpWatermarkIndex >= context->scWatermarkCount) {
      devmode->dmpWatermark = 0;
      devmode->dmpWatermarkIndex = 0;
    }
    context->scCurWatermark = &context->scWatermarkList[devmode->dmpWatermarkIndex];
  }
  return true;
}
