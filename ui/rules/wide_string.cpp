// The common set of wide-string, conversion and locale routines.
#include "rules/wide_string.h"

#include <winplat/nls.h>
#include <winplat/spooler.h>

#include <cstring>

namespace {

SIZE_T length_of(const WCHAR* text) {
  SIZE_T length = 0;
  while (text[length] != 0) ++length;
  return length;
}

// The language code of the user interface's language libraries for a locale's language.
DWORD language_code_of(LANGID language) {
  switch (PRIMARYLANGID(language)) {
    case LANG_CHINESE:
      if (SUBLANGID(language) == SUBLANG_CHINESE_TRADITIONAL) return 0xE100;
      if (SUBLANGID(language) == SUBLANG_CHINESE_SIMPLIFIED) return 0xE000;
      return 0;
    case LANG_CZECH: return 0xA000;
    case LANG_DANISH: return 0x8000;
    case LANG_GERMAN: return 0x1000;
    case LANG_SPANISH: return 0x5000;
    case LANG_FINNISH: return 0x9000;
    case LANG_FRENCH: return 0x2000;
    case LANG_HUNGARIAN: return 0xB000;
    case LANG_ITALIAN: return 0x3000;
    case LANG_JAPANESE: return 0xF000;
    case LANG_DUTCH: return 0x4000;
    case LANG_NORWEGIAN: return 0x7000;
    case LANG_POLISH: return 0xC000;
    case LANG_RUSSIAN: return 0xD000;
    case LANG_SWEDISH: return 0x6000;
    default: return 0;
  }
}

// Inch units and Letter paper go with the countries of North and Latin America: country
// codes that begin with 1 or 5, and 2 (Canada).
DWORD unit_bits_of(const WCHAR* country) {
  const bool letter_region = country[0] == u'1' || country[0] == u'5' || (country[0] == u'2' && country[1] == 0);
  return letter_region ? 3 : 0;
}

// When the terminator cut a two-byte character in half, its lead byte would make a reader
// take the terminator as the character's second byte; drop the lead byte as well.
void drop_cut_lead_byte(CHAR* text, UINT code_page) {
  for (SIZE_T i = 0; text[i] != 0; ++i) {
    if (!IsDBCSLeadByteEx(code_page, static_cast<BYTE>(text[i]))) continue;
    if (text[i + 1] == 0) {
      text[i] = 0;
      return;
    }
    ++i;
  }
}

}  // namespace

void* MemCopy(void* dst, const void* src, SIZE_T count) {
  if (count != 0) std::memmove(dst, src, count);
  return dst;
}

WCHAR* WStrCpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* out = dst;
  while ((*out++ = *src++) != 0) {
  }
  return dst;
}

WCHAR* WStrCat(WCHAR* dst, const WCHAR* src) {
  WStrCpy(dst + length_of(dst), src);
  return dst;
}

int WStrCmp(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

void WideToAnsi(CHAR* out, INT outBytes, INT* outLength, const WCHAR* wide, INT byteCount) {
  // Nothing to convert, or no room, writes nothing: a zero output size would otherwise turn
  // the conversion into a size query and report bytes that were never written.
  const INT units = byteCount / 2;
  INT written = 0;
  if (units > 0 && outBytes > 0 && out != nullptr && wide != nullptr) {
    written = WideCharToMultiByte(GetACP(), 0, wide, units, out, outBytes, nullptr, nullptr);
  }
  if (outLength != nullptr) *outLength = written;
}

CHAR* WStrToAStr(CHAR* out, const WCHAR* wide, INT size) {
  if (size <= 0) size = static_cast<INT>(length_of(wide) + 1);
  const UINT code_page = GetACP();
  WideCharToMultiByte(code_page, 0, wide, -1, out, size, nullptr, nullptr);
  out[size - 1] = 0;
  drop_cut_lead_byte(out, code_page);
  return out;
}

void GetLocaleDefaults(DWORD* languageCode, DWORD* defType, HANDLE printer) {
  const LCID locale = GetUserDefaultLCID();
  WCHAR country[16] = {};
  if (GetLocaleInfoW(locale, LOCALE_ICOUNTRY, country, 16) == 0) country[0] = 0;
  const DWORD unit_bits = unit_bits_of(country);

  if (languageCode != nullptr) *languageCode = language_code_of(LANGIDFROMLCID(locale));
  if (defType != nullptr) *defType = unit_bits;
  if (printer != nullptr) {
    WCHAR value_name[] = u"DefType";
    BYTE data[4] = {static_cast<BYTE>(unit_bits), 0, 0, 0};
    SetPrinterDataW(printer, value_name, REG_DWORD, data, sizeof(data));
  }
}
