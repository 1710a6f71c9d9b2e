/*
 * Reads and writes the line-based resource source syntax. tokenize splits one line into bare
 * words, '|' and quoted texts. parse_number, parse_key and parse_language_header turn those tokens
 * into values. format_key, quote and format_language write the same forms back, so a written value
 * reads back to the same thing. Texts are held as UTF-16: utf16_of converts source bytes when a
 * quoted text is read or a bare word becomes a name, and utf8_of converts back whenever one is
 * written out.
 */
#include "syntax.h"

#include <cstdio>

namespace rescomp {

namespace {

// Folds only ASCII a-z and U+00E0..U+00FE, skipping U+00F7, which has no case. Every other unit
// comes back unchanged, so names that differ only in the case of other scripts stay distinct.
char16_t upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // Latin-1 letters, as the loader folds them.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

// Only upper-case letters are accepted because names reach format_key already folded by
// Key::of_name. A name holding any other unit has to be quoted to read back the same.
bool is_bare_name_char(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.' || c == u'-' || c == u'$' ||
         c == u'@';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each UTF-16 unit is folded on its own, so names match without regard to case only within the
// ranges upper knows.
Key Key::of_name(std::u16string_view name) {
  Key key{false, 0, {}};
  for (const char16_t c : name) key.name += upper(c);
  return key;
}

bool operator<(const Key& a, const Key& b) {
  // Any id sorts before any name. Within each kind, ids compare as numbers and names unit by unit.
  if (a.is_id != b.is_id) return a.is_id;
  return a.is_id ? a.id < b.id : a.name < b.name;
}

std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '|') {
      // '|' is always a token of its own, even with no blanks around it, so "WS_CHILD|WS_VISIBLE"
      // gives three tokens.
      tokens.push_back(Token{"|", {}, false});
      ++i;
      continue;
    }
    if (c == '"') {
      Token token;
      token.quoted = true;
      std::string raw;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        // Plain bytes, including multi-byte UTF-8 sequences, are gathered in raw and converted
        // together. An escape starts only at the ASCII backslash, so it never splits a sequence.
        if (d != '\\') {
          raw += d;
          ++i;
          continue;
        }
        // A backslash as the last byte of the line throws before anything past the end is read.
        if (i + 1 >= line.size()) throw SourceError("a text ends in a backslash");
        const char e = line[i + 1];
        i += 2;
        // The escapes are resolved after the plain bytes are turned into UTF-16.
        token.value += utf16_of(raw);
        raw.clear();
        switch (e) {
          case '\\': token.value += u'\\'; break;
          case '"': token.value += u'"'; break;
          case 'n': token.value += u'\n'; break;
          case 'r': token.value += u'\r'; break;
          case 't': token.value += u'\t'; break;
          case 'u': {
            if (i + 4 > line.size()) throw SourceError("\\u needs four hexadecimal digits");
            int value = 0;
            for (int k = 0; k < 4; ++k) {
              const int digit = hex_digit(line[i + k]);
              if (digit < 0) throw SourceError("\\u needs four hexadecimal digits");
              value = value * 16 + digit;
            }
            token.value += static_cast<char16_t>(value);
            i += 4;
            break;
          }
          default:
            throw SourceError(std::string("unknown escape \\") + e);
        }
      }
      // Reaching the end of the line without a closing quote throws, so a text can never continue
      // on the next line.
      if (!closed) throw SourceError("a text has no closing quote");
      token.value += utf16_of(raw);
      tokens.push_back(std::move(token));
      continue;
    }
    std::size_t end = i;
    // A bare word stops at a blank, '|' or '"', so abc"x" gives the word abc followed by the text
    // x.
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != '|' &&
           line[end] != '"') {
      ++end;
    }
    tokens.push_back(Token{std::string(line.substr(i, end - i)), {}, false});
    i = end;
  }
  return tokens;
}

bool is_blank_or_comment(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  // '#' starts a comment only as the first non-blank character. An empty line, or one of only
  // blanks, tabs and CRs, counts as blank.
  return first == std::string_view::npos || line[first] == '#';
}

std::optional<std::int64_t> parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // The 18-character limit (counted after any '-', including a "0x" prefix) keeps every decimal
  // value within int64_t, whose largest value has 19 digits. "", "-" and a bare "0x" all give
  // nothing.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  // Hex needs at least one digit after "0x": "0x1F" gives 31 and "-0x10" gives -16.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (const char c : text.substr(2)) {
      const int digit = hex_digit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
  } else {
    for (const char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
  }
  return negative ? -value : value;
}

Key parse_key(const Token& token) {
  // A quoted token is always a name, so a quoted "12" stays the name 12 and never becomes id 12.
  // Only an empty quoted text is refused.
  if (token.quoted) {
    if (token.value.empty()) throw SourceError("a resource name is empty");
    return Key::of_name(token.value);
  }
  std::string_view text = token.text;
  const bool hash = !text.empty() && text[0] == '#';
  if (hash) text.remove_prefix(1);
  // Only all-digit text, after an optional '#', is an id: "007" and "#7" both give id 7, while "0"
  // and "70000" throw. "-5" and "7a" fall through to names.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
    const auto value = parse_number(text);
    if (!value || *value < 1 || *value > 0xFFFF) throw SourceError("an id must be 1 to 65535: " + token.text);
    return Key::of_id(static_cast<std::uint16_t>(*value));
  }
  // A '#' followed by anything but digits, such as "#abc", throws instead of becoming a name.
  if (hash || token.text.empty()) throw SourceError("not a resource id: " + token.text);
  return Key::of_name(utf16_of(token.text));
}

std::string format_key(const Key& key) {
  if (key.is_id) return std::to_string(key.id);
  // An empty name is always quoted, as is an all-digit one (parse_key would read it as an id), one
  // starting with '#' or '-', or one holding any unit that is_bare_name_char refuses. The name 12
  // is written "12" in quotes.
  bool bare = !key.name.empty() && key.name.find_first_not_of(u"0123456789") != std::u16string::npos &&
              key.name[0] != u'#' && key.name[0] != u'-';
  for (const char16_t c : key.name) bare = bare && is_bare_name_char(c);
  return bare ? utf8_of(key.name) : quote(key.name);
}

std::string quote(std::u16string_view text) {
  std::string out = "\"";
  std::u16string plain;
  auto flush = [&] {
    out += utf8_of(plain);
    plain.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      plain += c;
      plain += text[++i];
      continue;
    }
    const char* escape = c == u'\\' ? "\\\\" : c == u'"' ? "\\\"" : c == u'\n' ? "\\n" : c == u'\r' ? "\\r" : c == u'\t' ? "\\t" : nullptr;
    if (escape != nullptr) {
      flush();
      out += escape;
    } else if (c < 0x20 || c == 0x7F || high || low || (c >= 0x80 && c < 0xA0) || c == 0xFEFF) {
      flush();
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    } else {
      plain += c;
    }
  }
  // A plain run left after the last escape still has to be converted before the closing quote.
  flush();
  return out + "\"";
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    char32_t code = 0xFFFD;
    std::size_t length = 1;
    if (byte < 0x80) {
      code = byte;
    } else {
      // The lead byte gives the number of continuation bytes: 110xxxxx one, 1110xxxx two, 11110xxx
      // three. A stray continuation byte or any other lead gets -1 and becomes U+FFFD.
      const int extra = (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : -1;
      if (extra > 0 && i + extra < utf8.size()) {
        // 0x3F >> extra keeps 5, 4 or 3 payload bits of the lead byte for 1, 2 or 3 continuation
        // bytes.
        char32_t value = byte & (0x3F >> extra);
        bool good = true;
        for (int k = 1; good && k <= extra; ++k) {
          const auto next = static_cast<unsigned char>(utf8[i + k]);
          good = (next & 0xC0) == 0x80;
          value = value << 6 | (next & 0x3F);
        }
        // The least-value check rejects overlong forms such as C0 80 for U+0000; surrogate code
        // points and values above U+10FFFF are rejected too. On any failure only the lead byte is
        // consumed, one U+FFFD is appended, and decoding resumes at the next byte.
        const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (good && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          code = value;
          length = static_cast<std::size_t>(extra) + 1;
        }
      }
    }
    // A code point above U+FFFF becomes a surrogate pair. U+1F600 minus 0x10000 is 0xF600: its top
    // ten bits, 0x3D, give 0xD83D and its low ten bits, 0x200, give 0xDE00.
    if (code >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

std::string utf8_of(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Recombines a pair: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::optional<std::uint16_t> parse_language_header(std::string_view line) {
  const auto tokens = tokenize(line);
  // Only a line whose first token is a bare word starting with '[' counts as a header. Any other
  // line gives nothing and is left for other readers.
  if (tokens.empty() || tokens[0].quoted || tokens[0].text.empty() || tokens[0].text[0] != '[') return std::nullopt;
  // Once a line starts with '[' it must be exactly "[lang" and one word ending in ']'. "[lang
  // 0x0809 ]" has three tokens and throws.
  if (tokens.size() != 2 || tokens[0].text != "[lang" || tokens[1].quoted || tokens[1].text.empty() ||
      tokens[1].text.back() != ']') {
    throw SourceError("a header reads [lang 0xNNNN]");
  }
  // The ']' is cut off before parsing, so the decimal form "[lang 2057]" is accepted as well as
  // hex.
  const auto value = parse_number(std::string_view(tokens[1].text).substr(0, tokens[1].text.size() - 1));
  if (!value || *value < 0 || *value > 0xFFFF) throw SourceError("a language is 0x0000 to 0xFFFF");
  return static_cast<std::uint16_t>(*value);
}

std::string format_language(std::uint16_t language) {
  char buffer[8];
  // Always four upper-case hex digits: 0x809 is written "0x0809", which parse_language_header
  // reads back.
  std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(language));
  return buffer;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Only a CR just before the LF, or at the very end, is removed; a CR anywhere else stays in
    // the line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // A last line without an LF is still returned. Text ending in an LF gives no empty last line,
    // while "a\n\nb" gives "a", "", "b".
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace rescomp
