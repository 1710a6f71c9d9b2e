// Text, number, list, path and message routines of the user interface.
#include "ui/context/text_routines.h"

#include "ui/context/ui_module.h"

#include "rules/wide_string.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/user_text.h>

#include <climits>
#include <cstring>

namespace {

// Indexed by code >> 12, in the same order as the tag table of sheet_context.cpp.
constexpr const WCHAR* kLanguageTags[] = {u"LAN_EN", u"LAN_DE", u"LAN_FR",  u"LAN_IT", u"LAN_NL",
                                          u"LAN_ES", u"LAN_SVE", u"LAN_NO", u"LAN_DAN"};

// Counts at most limit characters; a null text has length 0.
std::size_t text_length(const WCHAR* text, std::size_t limit) {
  std::size_t length = 0;
  while (text != nullptr && length < limit && text[length] != 0) ++length;
  return length;
}

// Decimal digits after an optional '-', accumulated in 64 bits and held at the int range, so
// that a long run of digits can never wrap into a value that looks valid. places digits after
// a '.' are taken as well (missing ones count as 0).
INT read_decimal(const WCHAR* text, int places) {
  // Examples: "12.3" with 2 places gives 1230, "7.891" with 2 places gives 789 (extra digits
  // dropped, not rounded), and "-5" with 1 place gives -50. A '+' sign is not read.
  if (text == nullptr) return 0;
  const bool negative = *text == u'-';
  if (negative) ++text;
  long long value = 0;
  const auto take = [&value](WCHAR digit) {
    // Digits past 2^40 are dropped, far beyond the int range, so the clamp below still sees an
    // out-of-range value.
    if (value < (1LL << 40)) value = value * 10 + (digit - u'0');
  };
  for (; *text >= u'0' && *text <= u'9'; ++text) take(*text);
  int taken = 0;
  if (places > 0 && *text == u'.') {
    ++text;
    for (; taken < places && *text >= u'0' && *text <= u'9'; ++text, ++taken) take(*text);
  }
  // Missing decimals are filled with zeros: "12" with 2 places gives 1200.
  for (; taken < places; ++taken) value *= 10;
  if (negative) value = -value;
  // "99999999999" gives INT_MAX rather than a wrapped value.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<INT>(value);
}

}  // namespace

// Copies at most capacity - 1 characters and always terminates; a null text gives an empty string.
void copy_text(WCHAR* out, std::size_t capacity, const WCHAR* text) {
  if (out == nullptr || capacity == 0) return;
  const std::size_t length = text_length(text, capacity - 1);
  for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
  out[length] = 0;
}

void append_text(WCHAR* out, std::size_t capacity, const WCHAR* text) {
  if (out == nullptr || capacity == 0) return;
  // When out has no terminator within capacity - 1, copy_text gets capacity 1 and only terminates
  // at the last slot.
  const std::size_t used = text_length(out, capacity - 1);
  copy_text(out + used, capacity - used, text);
}

WCHAR* GetLangTag(WCHAR* out, WORD code) {
  const WCHAR* tag = u"LAN_EN";
  if (code == 0xF000) tag = u"LAN_JPN";
  else if ((code & 0x0FFF) == 0 && code <= 0x8000) tag = kLanguageTags[code >> 12];
  copy_text(out, 8, tag);
  return out;
}

INT AnsiToWide(WCHAR* out, INT outBytes, INT* length, const CHAR* text, INT byteCount) {
  // outBytes is halved into characters, and the result is given back in bytes: 5 characters are 10
  // bytes. Nothing here terminates out, and a failed conversion gives 0.
  const int characters =
      MultiByteToWideChar(GetACP(), 0, text, byteCount, reinterpret_cast<LPWSTR>(out), outBytes / 2);
  const INT bytes = characters * 2;
  if (length != nullptr) *length = bytes;
  return bytes;
}

WCHAR* AStrToWStr(WCHAR* out, const CHAR* text, INT size) {
  if (out == nullptr || text == nullptr) return out;
  // With no size given, at most 511 bytes are measured, and the size includes the terminator.
  if (size <= 0) size = static_cast<INT>(strnlen(text, 511)) + 1;
  // At most size - 1 characters, so the terminator always fits.
  INT bytes = static_cast<INT>(strnlen(text, static_cast<std::size_t>(size)));
  if (bytes > size - 1) bytes = size - 1;
  int characters = bytes > 0 ? MultiByteToWideChar(GetACP(), 0, text, bytes, out, size - 1) : 0;
  if (characters < 0) characters = 0;
  out[characters] = 0;
  return out;
}

INT IntToWide(INT value, WCHAR* out) {
  WCHAR digits[16];
  int count = 0;
  // In 64 bits, so the most negative int has a magnitude too.
  long long magnitude = value;
  if (magnitude < 0) magnitude = -magnitude;
  // A do loop, so that 0 still writes "0".
  do {
    digits[count++] = static_cast<WCHAR>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  INT length = 0;
  // At most 11 characters plus the terminator; the returned length excludes the terminator.
  if (value < 0) out[length++] = u'-';
  while (count > 0) out[length++] = digits[--count];
  out[length] = 0;
  return length;
}

INT WideToInt(const WCHAR* text) { return read_decimal(text, 0); }
// "2.5" gives 25 tenths.
INT WideToTenths(const WCHAR* text) { return read_decimal(text, 1); }
INT WideToHundredths(const WCHAR* text) { return read_decimal(text, 2); }

void ReverseWideText(WCHAR* text) {
  if (text == nullptr) return;
  std::size_t length = text_length(text, SIZE_MAX);
  for (std::size_t i = 0; i < length / 2; ++i) {
    const WCHAR swap = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = swap;
  }
}

INT CountListItems(const WCHAR* list) {
  // "a,,b" has 3 items and "a," has 2, because empty items count.
  if (list == nullptr || *list == 0) return 0;
  INT count = 1;
  for (; *list != 0; ++list) {
    if (*list == u',') ++count;
  }
  return count;
}

void GetListItem(const WCHAR* list, INT index, WCHAR* out, INT outSize) {
  if (out == nullptr || outSize <= 0) return;
  out[0] = 0;
  if (list == nullptr || index < 0) return;
  // "A4,Letter,Legal" with index 1 gives "Letter". Too few commas leave out empty.
  for (INT commas = 0; commas < index; ++list) {
    if (*list == 0) return;
    if (*list == u',') ++commas;
  }
  INT length = 0;
  // Items longer than outSize - 1 are cut.
  while (list[length] != 0 && list[length] != u',' && length < outSize - 1) {
    out[length] = list[length];
    ++length;
  }
  out[length] = 0;
}

BOOL IsAlnumText(const WCHAR* text) {
  for (; text != nullptr && *text != 0; ++text) {
    // Characters at 256 and above are refused outright. An empty or null text gives TRUE.
    if (*text >= 256 || !IsCharAlphaNumericW(*text)) return FALSE;
  }
  return TRUE;
}

namespace {

struct NewerText {
  UINT id;  // plain, without the language code
  const WCHAR* english;
};

// Texts that language libraries made before them lack. Each row's words are the English
// library's text of that id.
constexpr NewerText kNewerTexts[] = {
    {3260, u"The quality presets could not be read. The factory presets are shown for now, and your saved presets "
           u"are left as they are."},
    {3261, u"Some of the settings could not be saved. The files that hold them were left as they were."},
    {3262, u"Some settings were missing from the file. They have been set to their defaults; check them before you "
           u"print."},
    {3263, u"The file could not be read: there is not enough memory. Close other programs and try again."},
    {3264, u"The file could not be deleted. It may be read-only or in use by another program."},
    {3265, u"The file is not a form overlay file and cannot be recorded over. Please choose another name."},
    {3266, u"The form overlay file is read-only and cannot be replaced. Please choose another name."},
    {4080, u"Text"},
    {4081, u"Bitmap"},
    {4082, u"Recording"},
    {4083, u"First page only"},
    {4084, u"All pages"},
};

// The language codes lie above the ids' twelve bits, but for 0xE100, which shares bit 0x100.
constexpr UINT kPlainIdBits = 0x0FFF;
// 3260 with 0xE100 is 0xEDBC, whose low twelve bits 0xDBC no longer equal 3260 (0xCBC). That is
// why newer_text_of matches the whole id as well.
constexpr UINT kCodeWithAnIdBit = 0xE100;

// The newer text that id (language code ORed in) asks for, or nullptr.
const WCHAR* newer_text_of(UINT id) {
  for (const NewerText& row : kNewerTexts) {
    // Any language code whose bits lie above twelve matches by its plain id: 0x2CBC gives row
    // 3260.
    if ((id & kPlainIdBits) == row.id || (kCodeWithAnIdBit | row.id) == id) return row.english;
  }
  return nullptr;
}

}  // namespace

// Takes plain ids only; no language bits are stripped.
const WCHAR* NewerTextInEnglish(UINT plainId) {
  for (const NewerText& row : kNewerTexts) {
    if (row.id == plainId) return row.english;
  }
  return nullptr;
}

int LoadLanguageText(HMODULE library, UINT id, WCHAR* out, int capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  out[0] = 0;
  int length = LoadStringW(reinterpret_cast<HINSTANCE>(library), id, reinterpret_cast<LPWSTR>(out), capacity);
  // Only ids in kNewerTexts get a fallback. Any other missing text leaves out empty with length 0.
  if (length <= 0) {
    out[0] = 0;
    length = 0;
    if (const WCHAR* english = newer_text_of(id)) {
      copy_text(out, static_cast<std::size_t>(capacity), english);
      length = static_cast<int>(text_length(out, static_cast<std::size_t>(capacity)));
    }
  }
  // Keeps out terminated even when a text filled it exactly.
  out[capacity - 1] = 0;
  return length;
}

const WCHAR* LoadUIString(HMODULE library, UINT id) {
  // One buffer for the process, so each call overwrites the text the previous call returned.
  WCHAR* buffer = ui_process().string_buffer;
  LoadLanguageText(library, id, buffer, kStringBufferSize);
  return buffer;
}

int ShowUIMessage(SheetContext* context, HWND owner, WORD id, UINT style) {
  if (context == nullptr) return 0;
  WCHAR* text = context->scMsgBuf;
  constexpr int capacity = sizeof(context->scMsgBuf) / sizeof(WCHAR);
  LoadLanguageText(context->scLangLib, id | context->scLangCode, text, capacity);
  const std::size_t length = text_length(text, capacity);
  // A text ending in "+++" continues with the text of id + 1, which replaces the marker, up to the
  // 1024 characters of scMsgBuf.
  if (length >= 3 && text[length - 3] == u'+' && text[length - 2] == u'+' && text[length - 1] == u'+') {
    text[length - 3] = 0;
    append_text(text, capacity, LoadUIString(context->scLangLib, static_cast<UINT>(id + 1) | context->scLangCode));
  }
  // The caption is the current DEVMODE's device name. A style of 0 shows a warning icon.
  const WCHAR* caption = context->scDevMode != nullptr ? context->scDevMode->dmDeviceName : u"";
  return MessageBoxW(owner, reinterpret_cast<LPCWSTR>(text), reinterpret_cast<LPCWSTR>(caption),
                     style != 0 ? style : MB_ICONWARNING);
}

void PushOverlayHistory(SheetContext* context, INT count, const WCHAR* path) {
  if (context == nullptr || context->scSettings == nullptr || path == nullptr) return;
  auto& history = context->scSettings->sbOverlayHistory;
  // Clamped to 4, so at most four entries shift. The entry at index count is overwritten: with
  // count 2, [A,B,C,D,E] and X become [X,A,B,D,E].
  if (count > kOverlayHistoryCount - 1) count = kOverlayHistoryCount - 1;
  // The path may be a copy of an entry being moved, so it is taken before the entries move.
  WCHAR taken[MAX_PATH];
  copy_text(taken, MAX_PATH, path);
  for (INT i = count; i > 0; --i) copy_text(history[i], MAX_PATH, history[i - 1]);
  copy_text(history[0], MAX_PATH, taken);
  // The DEVMODE's overlay file follows the new head only while dmpOverlay is 1.
  if (context->scDevMode != nullptr && context->scDevMode->dmpOverlay == 1) {
    copy_text(context->scDevMode->dmpOverlayFile, MAX_PATH, taken);
  }
}

void SelectOverlayHistory(SheetContext* context, INT index, const WCHAR* path) {
  if (context == nullptr || context->scSettings == nullptr) return;
  auto& history = context->scSettings->sbOverlayHistory;
  // Index 1 to 4 moves that entry to the front: index 2 turns [A,B,C,D,E] into [C,A,B,D,E]. An
  // index past 4, or below 0, does nothing.
  if (index > 0 && index < kOverlayHistoryCount) {
    WCHAR entry[MAX_PATH];
    copy_text(entry, MAX_PATH, history[index]);
    PushOverlayHistory(context, index, entry);
    return;
  }
  if (index != 0 || path == nullptr) return;
  // Index 0 with a path already in the list only records its position in scSelHistory. A new path
  // is pushed, and the oldest entry (index 4) is dropped.
  for (INT i = 0; i < kOverlayHistoryCount; ++i) {
    if (history[i][0] != 0 && WStrCmp(history[i], path) == 0) {
      context->scSelHistory = i;
      return;
    }
  }
  PushOverlayHistory(context, kOverlayHistoryCount - 1, path);
}

WCHAR* GetDriverDirectory(HANDLE printer, WCHAR* out, DWORD size) {
  if (out == nullptr || size == 0) return out;
  if (printer == nullptr) {
    WCHAR system[MAX_PATH];
    if (GetSystemDirectoryW(reinterpret_cast<LPWSTR>(system), MAX_PATH) == 0) system[0] = 0;
    copy_text(out, size, system);
    append_text(out, size, u"\\spool\\drivers\\w32x86");
    return out;
  }
  DWORD needed = 0;
  // The first call only sizes the buffer. If it yields nothing, out is left as it was.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  void* block = needed != 0 ? AllocRecord(needed) : nullptr;
  if (block == nullptr) return out;
  if (GetPrinterW(printer, 2, static_cast<LPBYTE>(block), needed, &needed)) {
    const auto* info = static_cast<const PRINTER_INFO_2W*>(block);
    DWORD bytes = 0;
    // The size is passed in bytes, while the caller counts characters.
    GetPrinterDriverDirectoryW(info->pServerName, nullptr, 1, reinterpret_cast<LPBYTE>(out), size * sizeof(WCHAR),
                               &bytes);
  }
  FreeRecord(block);
  return out;
}

WCHAR* GetSettingsFolder(LPVOID /*ignored*/, WCHAR* out, DWORD size) {
  if (out == nullptr || size == 0) return out;
  WCHAR system[MAX_PATH];
  // Only the first two characters are kept: "C:\Windows\system32" gives "C:\_qumoc". A failed
  // lookup gives just "\_qumoc".
  if (GetSystemDirectoryW(reinterpret_cast<LPWSTR>(system), MAX_PATH) < 2) system[0] = 0;
  system[system[0] == 0 ? 0 : 2] = 0;
  copy_text(out, size, system);
  append_text(out, size, u"\\_qumoc");
  return out;
}
