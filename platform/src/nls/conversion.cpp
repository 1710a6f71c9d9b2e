// Conversion between UTF-16 and the code pages, with the OS's call semantics: the size query,
// the length -1 that takes the terminator along, and an output buffer too small for the
// whole text, which receives the whole characters that fit while the call fails.
#include "code_pages.h"
#include "locale_state.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <climits>
#include <cstring>
#include <span>

namespace winplat::nls {

namespace {

// A high surrogate directly followed by a low surrogate makes one character of two units.
bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Where converted characters go: counted only for a size query, else copied while they fit.
class Output {
 public:
  // A capacity of 0 means a size query, in which put only counts. unit_size is 1 for bytes and
  // sizeof(WCHAR) for wide output, and length_ counts units, not bytes.
  Output(void* buffer, std::size_t capacity, std::size_t unit_size)
      : buffer_(static_cast<BYTE*>(buffer)), capacity_(capacity), unit_size_(unit_size) {}

  // False once the buffer cannot take the whole character; nothing of it is written then.
  bool put(const void* units, std::size_t count) {
    if (capacity_ == 0) {
      length_ += count;
      return true;
    }
    // Capacity 5 with 4 units written refuses a 2-byte character, leaving the last unit unwritten.
    // length_ never passes capacity_ here, so the subtraction cannot wrap.
    if (count > capacity_ - length_) return false;
    std::memcpy(buffer_ + length_ * unit_size_, units, count * unit_size_);
    length_ += count;
    return true;
  }

  std::size_t length() const { return length_; }

 private:
  BYTE* buffer_;
  std::size_t capacity_;
  std::size_t unit_size_;
  std::size_t length_ = 0;
};

// Sets the last error and gives 0, which these calls return on failure.
int fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The result of a whole conversion; a text too long for an int fails as the OS's calls do.
int finish(const Output& output) {
  // A size query can count past INT_MAX.
  if (output.length() > static_cast<std::size_t>(INT_MAX)) return fail(ERROR_INVALID_PARAMETER);
  return static_cast<int>(output.length());
}

}  // namespace

}  // namespace winplat::nls

// ---- Exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar) {
  using namespace winplat::nls;
  const CodePageInfo* code_page = find_code_page(CodePage, ansi_code_page());
  if (code_page == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return is_lead_byte(*code_page, TestChar) ? TRUE : FALSE;
}

extern "C" int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                          LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                          LPBOOL lpUsedDefaultChar) {
  using namespace winplat::nls;
  // A length of 0 or below -1, a missing output buffer of nonzero size, and input and output at
  // the same address are all rejected.
  if (lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const CodePageInfo* code_page = find_code_page(CodePage, ansi_code_page());
  if (code_page == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // UTF-8 takes no flags and no default character. Other code pages accept only
  // WC_NO_BEST_FIT_CHARS.
  if (code_page->encoding == Encoding::Utf8) {
    if (dwFlags != 0) return fail(ERROR_INVALID_FLAGS);
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr) return fail(ERROR_INVALID_PARAMETER);
  } else if ((dwFlags & ~static_cast<DWORD>(WC_NO_BEST_FIT_CHARS)) != 0) {
    return fail(ERROR_INVALID_FLAGS);
  }

  // With -1 the terminator is converted too, so "ab" counts 3.
  std::size_t length = static_cast<std::size_t>(cchWideChar);
  if (cchWideChar == -1) {
    length = 0;
    while (lpWideCharStr[length] != 0) ++length;
    ++length;
  }

  // The stand-in for a character the code page lacks: the caller's (one character of the
  // code page), else the code page's own.
  BYTE default_bytes[max_character_bytes] = {'?'};
  std::size_t default_size = 1;
  // UTF-8 uses the encoded U+FFFD. Otherwise only the first character of lpDefaultChar counts: one
  // byte, or two when it starts with a lead byte followed by a nonzero byte.
  if (code_page->encoding == Encoding::Utf8) {
    const char16_t replacement[] = {0xFFFD};
    default_size = encode_character(*code_page, replacement, default_bytes);
  } else if (lpDefaultChar != nullptr) {
    default_bytes[0] = static_cast<BYTE>(lpDefaultChar[0]);
    if (is_lead_byte(*code_page, default_bytes[0]) && lpDefaultChar[1] != 0) {
      default_bytes[1] = static_cast<BYTE>(lpDefaultChar[1]);
      default_size = 2;
    }
  }

  Output output(lpMultiByteStr, static_cast<std::size_t>(cbMultiByte), 1);
  BOOL used_default = FALSE;
  const std::span<const char16_t> text(lpWideCharStr, length);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 1;
    // A lone surrogate, or a high surrogate at the end, is encoded on its own.
    if (is_high_surrogate(text[i]) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) units = 2;
    BYTE bytes[max_character_bytes];
    std::size_t size = encode_character(*code_page, text.subspan(i, units), bytes);
    const BYTE* character = bytes;
    if (size == 0) {
      character = default_bytes;
      size = default_size;
      used_default = TRUE;
    }
    // Whole characters that fit stay written, and lpUsedDefaultChar reports only what was
    // converted before the buffer ran out.
    if (!output.put(character, size)) {
      if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = used_default;
      return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    i += units;
  }
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = used_default;
  return finish(output);
}

extern "C" int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                          LPWSTR lpWideCharStr, int cchWideChar) {
  using namespace winplat::nls;
  if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && lpWideCharStr == nullptr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const CodePageInfo* code_page = find_code_page(CodePage, ansi_code_page());
  if (code_page == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // MB_PRECOMPOSED is accepted only for code pages other than UTF-8.
  const DWORD allowed = code_page->encoding == Encoding::Utf8 ? MB_ERR_INVALID_CHARS
                                                              : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if ((dwFlags & ~allowed) != 0) return fail(ERROR_INVALID_FLAGS);

  // With -1 the terminator is taken along, so "ab" gives 3 units.
  const std::size_t length =
      cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
  const std::span<const BYTE> text(reinterpret_cast<const BYTE*>(lpMultiByteStr), length);

  Output output(lpWideCharStr, static_cast<std::size_t>(cchWideChar), sizeof(WCHAR));
  for (std::size_t i = 0; i < text.size();) {
    // decode_character sees the rest of the input and reports how many bytes it took; an
    // undecodable sequence takes one byte.
    const DecodedCharacter character = decode_character(*code_page, text.subspan(i));
    // This fails the whole call, a size query included, at the first undecodable sequence.
    if (!character.valid && (dwFlags & MB_ERR_INVALID_CHARS) != 0) return fail(ERROR_NO_UNICODE_TRANSLATION);
    // A surrogate pair goes in whole or not at all.
    if (!output.put(character.units, static_cast<std::size_t>(character.unit_count))) {
      return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    i += character.bytes;
  }
  return finish(output);
}
