// MulDiv and lstrlenW: the small arithmetic and string helpers of the kernel's export list.
#include <winplat/kernel.h>

#include <cstdint>
#include <limits>

extern "C" WINPLAT_EXPORT int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
  if (nDenominator == 0) return -1;
  // The product of two 32-bit values always fits 64 bits; the rounding adds half the divisor
  // away from zero, as the OS does, before the truncating division.
  std::int64_t product = static_cast<std::int64_t>(nNumber) * nNumerator;
  std::int64_t divisor = nDenominator;
  if (divisor < 0) {
    divisor = -divisor;
    product = -product;
  }
  const std::int64_t half = divisor / 2;
  const std::int64_t result = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(result);
}

extern "C" WINPLAT_EXPORT int WINAPI lstrlenW(LPCWSTR lpString) {
  if (lpString == nullptr) return 0;
  int length = 0;
  while (lpString[length] != u'\0') ++length;
  return length;
}
