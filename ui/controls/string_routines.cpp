// The small string, memory and geometry routines the library carries.
#include "string_routines.h"

#include <algorithm>
#include <cstring>

namespace dlgctl {

int WStrLen(const WCHAR* s) {
  int n = 0;
  while (s[n] != 0) ++n;
  return n;
}

WCHAR* WStrNCpy(WCHAR* dst, const WCHAR* src, UINT count) {
  UINT k = 0;
  for (; k < count && src[k] != 0; ++k) dst[k] = src[k];
  for (; k < count; ++k) dst[k] = 0;
  return dst;
}

void* MemSet(void* dst, BYTE value, UINT count) {
  auto* bytes = static_cast<BYTE*>(dst);
  const DWORD word = value * 0x01010101u;
  UINT k = 0;
  for (; k + 4 <= count; k += 4) std::memcpy(bytes + k, &word, 4);
  for (; k < count; ++k) bytes[k] = value;
  return dst;
}

void FitPreviewRect(INT vertical, INT horizontal, INT, UINT* height, UINT* width) {
  // A page without extents has no ratio to fit: the area stays as it is.
  if (vertical <= 0 || horizontal <= 0) return;
  const UINT e = std::min(*height, *width) * 5 / 7;
  if (vertical < horizontal) {
    *height = static_cast<UINT>(static_cast<unsigned long long>(e) * static_cast<unsigned>(vertical) / static_cast<unsigned>(horizontal));
    *width = e;
  } else {
    *height = e;
    *width = static_cast<UINT>(static_cast<unsigned long long>(e) * static_cast<unsigned>(horizontal) / static_cast<unsigned>(vertical));
  }
}

}  // namespace dlgctl
