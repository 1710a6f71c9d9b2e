// The engine's code pages and its UTF-16 to ANSI conversion, on the platform's own tables.
#include <winplat/ddi.h>
#include <winplat/nls.h>

#include <cstddef>

namespace {

// The OEM code page that goes with each ANSI code page on a machine set up for its language.
USHORT oem_code_page_of(UINT ansi) {
  switch (ansi) {
    case 874:
      return 874;
    case 932:
      return 932;
    case 936:
      return 936;
    case 949:
      return 949;
    case 950:
      return 950;
    case 1250:
      return 852;
    case 1251:
      return 866;
    case 1253:
      return 737;
    case 1254:
      return 857;
    case 1255:
      return 862;
    case 1256:
      return 720;
    case 1257:
      return 775;
    default:
      return 437;
  }
}

bool is_high_surrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT VOID APIENTRY EngGetCurrentCodePage(PUSHORT OemCodePage, PUSHORT AnsiCodePage) {
  const UINT ansi = GetACP();
  if (AnsiCodePage != nullptr) *AnsiCodePage = static_cast<USHORT>(ansi);
  if (OemCodePage != nullptr) *OemCodePage = oem_code_page_of(ansi);
}

extern "C" WINPLAT_EXPORT VOID APIENTRY EngUnicodeToMultiByteN(PCHAR MultiByteString, ULONG MaxBytesInMultiByteString,
                                                               PULONG BytesInMultiByteString, PWSTR UnicodeString,
                                                               ULONG BytesInUnicodeString) {
  ULONG written = 0;
  if (MultiByteString != nullptr && UnicodeString != nullptr) {
    // One character at a time, so that the output ends on a whole character: a two-byte code that
    // does not fit is left out rather than cut after its lead byte. An odd last byte of the input
    // is no character and is ignored.
    const std::size_t units = BytesInUnicodeString / sizeof(WCHAR);
    std::size_t index = 0;
    while (index < units) {
      int length = 1;
      if (is_high_surrogate(UnicodeString[index]) && index + 1 < units && is_low_surrogate(UnicodeString[index + 1])) {
        length = 2;
      }
      char bytes[8] = {};
      const int needed =
          WideCharToMultiByte(CP_ACP, 0, UnicodeString + index, length, bytes, sizeof bytes, nullptr, nullptr);
      if (needed <= 0 || static_cast<ULONG>(needed) > MaxBytesInMultiByteString - written) break;
      for (int i = 0; i < needed; ++i) MultiByteString[written++] = bytes[i];
      index += static_cast<std::size_t>(length);
    }
  }
  if (BytesInMultiByteString != nullptr) *BytesInMultiByteString = written;
}
