// IsCharAlphaNumericW, wsprintfW/A, lstrcmpiA/W and lstrlenW.
//
// The formatter is the window library's own, smaller than printf: no precision, no floating
// point, and a fixed output limit of 1,024 characters, which its callers size their buffers by.
#include <winplat/user_text.h>

#include <cstdarg>
#include <string>
#include <type_traits>

namespace {

// Output is capped at 1,023 characters plus the terminator, so a caller's buffer of 1,024
// characters always suffices, and the count returned is taken after the cut.
constexpr int kFormatLimit = 1024;

// Anything below 0x80 other than A to Z and a to z is rejected; for example, '_' and '5' both give
// false here.
bool is_letter(WCHAR ch) {
  if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) return true;
  if (ch < 0x80) return false;
  // Latin-1: the letters, without the signs, the multiplication and the division sign.
  if (ch < 0x100) return ch == 0xAA || ch == 0xB5 || ch == 0xBA || (ch >= 0xC0 && ch != 0xD7 && ch != 0xF7);
  // The alphabets of the languages the system is translated into, and the Far East scripts.
  return (ch <= 0x24F) || (ch >= 0x370 && ch <= 0x3FF && ch != 0x37E && ch != 0x387) ||
         (ch >= 0x400 && ch <= 0x481) || (ch >= 0x48A && ch <= 0x52F) || (ch >= 0x3041 && ch <= 0x30FF) ||
         (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0xAC00 && ch <= 0xD7A3) || (ch >= 0xFF21 && ch <= 0xFF3A) ||
         (ch >= 0xFF41 && ch <= 0xFF5A) || (ch >= 0xFF66 && ch <= 0xFF9F);
}

// Only the ASCII digits and the full-width digits count; digits of other scripts are not
// recognised.
bool is_digit(WCHAR ch) { return (ch >= u'0' && ch <= u'9') || (ch >= 0xFF10 && ch <= 0xFF19); }

template <typename Char>
int fold(Char ch) {
  // Going through the unsigned type keeps a CHAR above 0x7F positive: byte 0xE9 becomes 233, not
  // -23. Only A to Z are folded, so accented capitals still differ from their small forms.
  const int value = static_cast<int>(static_cast<std::make_unsigned_t<Char>>(ch));
  return value >= 'A' && value <= 'Z' ? value - 'A' + 'a' : value;
}

template <typename Char>
int compare_folded(const Char* a, const Char* b) {
  // A null string sorts before any non-null one, and two nulls compare equal.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (;; ++a, ++b) {
    const int left = fold(*a);
    const int right = fold(*b);
    // Only -1, 0 or 1 comes back. "abc" against "ABD" folds to 'c' (99) against 'd' (100) and
    // gives -1.
    if (left != right) return left < right ? -1 : 1;
    // Both strings ended together; if only one had ended, its 0 would already have differed above.
    if (left == 0) return 0;
  }
}

// One conversion's digits, with sign, then padded to the width.
template <typename Char>
void put_field(std::basic_string<Char>& out, const std::basic_string<Char>& body, int width, bool left, bool zero) {
  // A width smaller than the body never cuts the body; it only leaves pad at 0.
  const int pad = width > static_cast<int>(body.size()) ? width - static_cast<int>(body.size()) : 0;
  if (left) {
    out += body;
    out.append(static_cast<std::size_t>(pad), Char(' '));
  } else if (zero && !body.empty() && body.front() == Char('-')) {
    out += Char('-');
    out.append(static_cast<std::size_t>(pad), Char('0'));
    out.append(body.begin() + 1, body.end());
  } else {
    out.append(static_cast<std::size_t>(pad), zero ? Char('0') : Char(' '));
    out += body;
  }
}

template <typename Char>
std::basic_string<Char> digits_of(unsigned long long value, unsigned base, bool upper) {
  std::basic_string<Char> text;
  // The do-while turns 0 into "0" rather than an empty string. Digits are prepended, so 255 in
  // base 16, upper case, builds "F" then "FF".
  do {
    const unsigned digit = static_cast<unsigned>(value % base);
    text.insert(text.begin(), static_cast<Char>(digit < 10 ? '0' + digit : (upper ? 'A' : 'a') + digit - 10));
    value /= base;
  } while (value != 0);
  return text;
}

template <typename Char>
int format(Char* out, const Char* format_text, va_list arguments) {
  std::basic_string<Char> result;
  // A null format gives an empty result of length 0.
  for (const Char* p = format_text; p != nullptr && *p != 0; ++p) {
    if (*p != Char('%')) {
      result += *p;
      continue;
    }
    ++p;
    if (*p == Char('%')) {
      result += *p;
      continue;
    }
    bool left = false;
    bool zero = false;
    // Flags may repeat in any order; '-' later cancels '0' (see put_field's call).
    for (; *p == Char('-') || *p == Char('0'); ++p) (*p == Char('-') ? left : zero) = true;
    int width = 0;
    // Only literal digits set the width; there is no '*' form.
    for (; *p >= Char('0') && *p <= Char('9'); ++p) width = width * 10 + static_cast<int>(*p - Char('0'));
    bool wide_size = false;  // 'l' or 'w' on %s and %c: the wide form; '#' and 'h' ignored
    bool other_form = false;
    // 'h' and 'I' are skipped, and 'l' does not widen the integer conversions, which still read an
    // int or unsigned.
    for (; *p == Char('l') || *p == Char('h') || *p == Char('w') || *p == Char('I'); ++p) {
      if (*p == Char('l') || *p == Char('w')) wide_size = true;
    }
    // A format ending inside a conversion, such as a trailing "%" or "%-5", stops there without
    // reading an argument.
    if (*p == 0) break;
    std::basic_string<Char> body;
    switch (static_cast<char>(*p)) {
      case 'd':
      case 'i': {
        // Widening to long long before negating keeps the most negative int representable: -7
        // gives "-" followed by "7".
        const long long value = va_arg(arguments, int);
        body = value < 0 ? Char('-') + digits_of<Char>(0ULL - static_cast<unsigned long long>(value), 10, false)
                         : digits_of<Char>(static_cast<unsigned long long>(value), 10, false);
        break;
      }
      case 'u': body = digits_of<Char>(va_arg(arguments, unsigned), 10, false); break;
      case 'x': body = digits_of<Char>(va_arg(arguments, unsigned), 16, false); break;
      case 'X': body = digits_of<Char>(va_arg(arguments, unsigned), 16, true); break;
      case 'c': body = Char(static_cast<Char>(va_arg(arguments, int))); break;
      case 'S': other_form = true; [[fallthrough]];
      case 's': {
        // The W form's %s is wide; l and w ask for wide in either form, %S for the other one.
        const bool take_wide = std::is_same_v<Char, WCHAR> ? !other_form : (other_form || wide_size);
        if (take_wide) {
          const WCHAR* text = va_arg(arguments, const WCHAR*);
          for (; text != nullptr && *text != 0; ++text) body += static_cast<Char>(*text);
        } else {
          const CHAR* text = va_arg(arguments, const CHAR*);
          // Going through BYTE maps narrow byte 0xE9 to character 233 instead of a negative value.
          for (; text != nullptr && *text != 0; ++text) body += static_cast<Char>(static_cast<BYTE>(*text));
        }
        break;
      }
      // An unknown conversion letter is copied as itself, so "%q" gives "q" and reads no argument.
      default: body = *p; break;
    }
    put_field(result, body, width, left, zero && !left);
  }
  if (result.size() > kFormatLimit - 1) result.resize(kFormatLimit - 1);
  if (out != nullptr) {
    for (std::size_t i = 0; i < result.size(); ++i) out[i] = result[i];
    out[result.size()] = 0;
  }
  // The count excludes the terminator; with a null out, nothing is written and only the length is
  // measured.
  return static_cast<int>(result.size());
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI IsCharAlphaNumericW(WCHAR ch) { return is_letter(ch) || is_digit(ch) ? TRUE : FALSE; }

extern "C" BOOL WINAPI IsCharAlphaW(WCHAR ch) { return is_letter(ch) ? TRUE : FALSE; }

extern "C" int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
  va_list arguments;
  va_start(arguments, lpFmt);
  const int written = format<WCHAR>(lpOut, lpFmt, arguments);
  va_end(arguments);
  return written;
}

extern "C" int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...) {
  va_list arguments;
  va_start(arguments, lpFmt);
  const int written = format<CHAR>(lpOut, lpFmt, arguments);
  va_end(arguments);
  return written;
}

// The comparison folds ASCII letters only and ignores the locale.
extern "C" int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2) { return compare_folded(lpString1, lpString2); }

extern "C" int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) { return compare_folded(lpString1, lpString2); }

