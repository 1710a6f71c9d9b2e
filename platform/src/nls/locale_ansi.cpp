// GetLocaleInfoA: the locale facts of GetLocaleInfoW in the ANSI code page.
#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <cstring>
#include <string>

extern "C" int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData) {
  if (cchData < 0 || (cchData > 0 && lpLCData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The wide size query; any error it set stays the last error.
  const int wide_length = GetLocaleInfoW(Locale, LCType, nullptr, 0);
  if (wide_length <= 0) return 0;
  std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
  if (GetLocaleInfoW(Locale, LCType, wide.data(), wide_length) <= 0) return 0;
  // The length in the ANSI code page, terminator included, since -1 takes it along.
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return 0;
  if (cchData == 0) return needed;
  if (cchData < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Returns the byte count, terminator included.
  return WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, lpLCData, cchData, nullptr, nullptr);
}
