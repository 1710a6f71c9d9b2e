#include "spin_text.h"

#include <climits>
#include <cstdint>
#include <string>

namespace dlgctl {

namespace {

bool is_digit(WCHAR c) { return c >= u'0' && c <= u'9'; }

// A person typing with a full-width input method writes "２１０" or "＋１．５" for 210 and +1.5:
// full-width forms read as their plain twins, the ideographic space as a space.
WCHAR plain_form(WCHAR c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<WCHAR>(c - 0xFF01 + 0x21);
  if (c == 0x3000) return u' ';
  return c;
}

const WCHAR* unit_of(UINT format) {
  switch (format) {
    case 2:
    case 16:
      return u" mm";
    case 4:
      return u" inch";
    case 8:
      return u" %";
    default:
      return u"";
  }
}

// A decimal box reads either sign: the languages the driver ships texts for write both.
bool is_decimal_sign(WCHAR c) { return c == u'.' || c == u','; }

bool is_space(WCHAR c) { return c == u' '; }

// What may follow a number: spaces and the format's own unit (as the box shows it), nothing else.
bool only_unit_follows(const WCHAR* p, UINT format) {
  while (is_space(*p)) ++p;
  const WCHAR* unit = unit_of(format);
  while (is_space(*unit)) ++unit;
  if (*unit != 0 && *p == *unit) {
    for (; *unit != 0; ++unit, ++p) {
      if (*p != *unit) return false;
    }
  }
  while (is_space(*p)) ++p;
  return *p == 0;
}

// Beyond this magnitude every further digit only keeps the sum saturated (2^31 lets -2^31 through).
constexpr std::int64_t kCap = std::int64_t{1} << 31;

std::int64_t add_digit(std::int64_t sum, WCHAR c) {
  const std::int64_t next = sum * 10 + (c - u'0');
  return next > kCap ? kCap : next;
}

}  // namespace

int SpinDecimals(UINT format) {
  switch (format) {
    case 2:
    case 32:
      return 1;
    case 4:
    case 64:
      return 2;
    default:
      return 0;
  }
}

INT ParseSpinText(const WCHAR* text, UINT format) {
  if (text == nullptr) return -1;
  std::u16string plain;
  for (const WCHAR* c = text; *c != 0; ++c) plain += plain_form(*c);
  const WCHAR* p = plain.c_str();
  // Spaces before the number and a plus sign are as a person types them: " 1" and "+1" are 1.
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == u'-' || *p == u'+') {
    if (!is_digit(p[1])) return -1;
    negative = *p == u'-';
    ++p;
  }
  const int decimals = SpinDecimals(format);
  std::int64_t sum = 0;
  int digits = 0;
  for (; is_digit(*p); ++p, ++digits) sum = add_digit(sum, *p);
  int after = 0;
  if (decimals > 0 && is_decimal_sign(*p)) {
    for (++p; is_digit(*p); ++p, ++after) sum = add_digit(sum, *p);
    if (after > decimals) return -1;  // more than the box can hold: refused, never cut
  }
  if (digits == 0 && after == 0) return -1;
  if (!only_unit_follows(p, format)) return -1;
  for (int k = after; k < decimals; ++k) sum = sum * 10 > kCap ? kCap : sum * 10;
  if (negative) sum = -sum;
  if (sum > INT_MAX) return INT_MAX;
  return static_cast<INT>(sum);  // not below INT_MIN: the magnitude is capped at 2^31
}

void FormatSpinValue(INT value, UINT format, WCHAR* out) {
  const int decimals = SpinDecimals(format);
  // The magnitude in 64 bits, so INT_MIN is written exactly.
  std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)) : static_cast<std::uint64_t>(value);
  WCHAR digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n < decimals + 1) digits[n++] = u'0';  // a digit before the point, all decimals after it
  int k = 0;
  if (value < 0) out[k++] = u'-';
  for (int i = n - 1; i >= 0; --i) {
    out[k++] = digits[i];
    if (decimals > 0 && i == decimals) out[k++] = u'.';
  }
  for (const WCHAR* u = unit_of(format); *u != 0; ++u) out[k++] = *u;
  out[k] = 0;
}

}  // namespace dlgctl
