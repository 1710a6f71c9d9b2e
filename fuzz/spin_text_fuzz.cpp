// Fuzzes the spin's reading of a buddy's text (any UTF-16 units, any format) and its writing of
// the value read; a written value must read back as itself.
#include "spin_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 256) return 0;
  static const UINT formats[] = {1, 2, 4, 8, 16, 32, 64, 0};
  const UINT format = formats[data[0] % 8];
  std::vector<WCHAR> text;
  for (std::size_t k = 1; k + 1 < size; k += 2) text.push_back(static_cast<WCHAR>(data[k] | data[k + 1] << 8));
  text.push_back(0);
  const INT value = dlgctl::ParseSpinText(text.data(), format);
  WCHAR out[18];
  dlgctl::FormatSpinValue(value, format, out);
  if (dlgctl::ParseSpinText(out, format) != value) std::abort();
  return 0;
}
