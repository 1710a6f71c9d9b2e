// The Spin's numbers as text: the buddy's text read in a number format's units, and a value written
// with the format's decimal point and unit.
#pragma once

#include <winplat/types.h>

namespace dlgctl {

// The decimals a number format shows (1 for 2 and 32, 2 for 4 and 64, else 0).
int SpinDecimals(UINT format);

// The text as an integer in the format's units; -1 when it holds no number. A decimal format takes
// a point or a comma as its decimal sign. Full-width digits, signs, points and spaces read as
// their plain forms. The number, after any spaces and a sign ('-' or '+'), must be the whole
// text, but for spaces and the format's unit after it, and have no more decimals than the format:
// a number is refused rather than cut, so that the range check names it. Digits are summed in 64
// bits and the result held at the ends of the 32-bit range, so a long run of digits can never
// wrap round into a plausible value.
INT ParseSpinText(const WCHAR* text, UINT format);

// The value in decimal, with its point and unit, into out (at least 18 units with the zero).
void FormatSpinValue(INT value, UINT format, WCHAR* out);

}  // namespace dlgctl
