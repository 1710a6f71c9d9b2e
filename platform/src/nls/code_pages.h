// The code pages the platform converts, and the conversion of one character at a time.
#pragma once

#include <winplat/nls.h>

#include <cstddef>
#include <span>

namespace winplat::nls {

enum class Encoding { SingleByte, DoubleByte, Utf8 };

struct LeadByteRange {
  BYTE first;
  BYTE last;
};

struct CodePageInfo {
  UINT number;
  const char* iconv_name;
  Encoding encoding;
  std::span<const LeadByteRange> lead_bytes;  // double-byte code pages only
  char16_t default_wide;                      // what an undecodable byte sequence becomes
};

// The code page of that number, or null when the platform does not convert it. CP_ACP and
// CP_THREAD_ACP stand for the ANSI code page given.
const CodePageInfo* find_code_page(UINT number, UINT ansi_code_page);

bool is_lead_byte(const CodePageInfo& code_page, BYTE byte);

// The longest encoding of one character in any code page the platform converts.
inline constexpr std::size_t max_character_bytes = 4;

// Encodes one character, given as one UTF-16 unit or a surrogate pair. Returns the number of
// bytes written to out, or 0 when the code page has no code for it.
std::size_t encode_character(const CodePageInfo& code_page, std::span<const char16_t> units,
                             BYTE (&out)[max_character_bytes]);

struct DecodedCharacter {
  char16_t units[2] = {0, 0};
  int unit_count = 0;      // 1, or 2 for a surrogate pair
  std::size_t bytes = 0;   // bytes of the input taken
  bool valid = false;      // false: units hold the code page's default character
};

// Decodes the character at the start of bytes (which is not empty).
DecodedCharacter decode_character(const CodePageInfo& code_page, std::span<const BYTE> bytes);

}  // namespace winplat::nls
