// The readable resource sources: lines of tokens, quoted texts, numbers and resource names,
// and the resources they compile into.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rescomp {

// A mistake in a source, reported as "FILE:LINE: message".
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A resource type or name: an integer id, or a name (kept in upper case, as names are
// matched without regard to case).
struct Key {
  bool is_id = true;
  std::uint16_t id = 0;
  std::u16string name;

  static Key of_id(std::uint16_t id) { return Key{true, id, {}}; }
  static Key of_name(std::u16string_view name);
  friend bool operator==(const Key&, const Key&) = default;
  // Ids before names; ids by value, names by their UTF-16 units.
  friend bool operator<(const Key& a, const Key& b);
};

struct Resource {
  Key type;
  Key name;
  std::uint16_t language = 0x0409;
  std::vector<std::uint8_t> bytes;
};

inline constexpr std::uint16_t default_language = 0x0409;

// The well-known types the sources name.
inline constexpr std::uint16_t rt_cursor = 1, rt_bitmap = 2, rt_icon = 3, rt_dialog = 5, rt_string = 6, rt_rcdata = 10,
                               rt_group_cursor = 12, rt_group_icon = 14;

struct Token {
  std::string text;      // a bare word as written (UTF-8)
  std::u16string value;  // a quoted text, its escapes resolved
  bool quoted = false;
};

// The tokens of one line: quoted texts ("..." with \\ \" \n \r \t \uXXXX), '|' on its own,
// and bare words. Throws SourceError (without the place) for an unterminated text or a bad
// escape.
std::vector<Token> tokenize(std::string_view line);

// A line as the sources write it: nothing but blanks, or a comment ('#' first).
bool is_blank_or_comment(std::string_view line);

// Numbers: decimal with an optional '-', or 0x hexadecimal.
std::optional<std::int64_t> parse_number(std::string_view text);

// A name token: bare digits are an id (1 to 65535), "#N" too; anything else a name.
Key parse_key(const Token& token);
// How a key is written back: digits for an id, a bare word when the name allows it, else
// a quoted text.
std::string format_key(const Key& key);

// A UTF-16 text as a quoted source text, with escapes for the characters that need them.
std::string quote(std::u16string_view text);

std::u16string utf16_of(std::string_view utf8);
std::string utf8_of(std::u16string_view text);

// "[lang 0x0809]": the language of the lines below it; nothing when the line is no header.
std::optional<std::uint16_t> parse_language_header(std::string_view line);
std::string format_language(std::uint16_t language);  // "0x0809"

// Splits a text into lines (LF or CRLF).
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace rescomp
