// The text form of a description: reading it line by line and writing it back.
//
// The form is "key = value" lines under "[section]" headers, "#" starting a comment line.
// Text values are quoted, with \\, \", \xHH and (wide text only) \uHHHH escapes; numbers are
// decimal or 0x-prefixed hexadecimal. The writer escapes everything outside printable
// ASCII, so its output reads back to the same values on any machine.
#include "description.h"

#include "switch_names.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace devdata {

namespace {

constexpr const char* kHexDigits = "0123456789abcdef";

// Strips spaces, tabs and carriage returns from both ends, so a description saved with CRLF line
// ends reads the same as one with LF; text that is all blanks gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Splits on runs of spaces and tabs only, and never returns an empty word, so leading, trailing or
// doubled blanks make no difference.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts plain decimal digits or 0x/0X followed by hex digits, with no sign and no blanks. "0x"
// alone has only two characters, so it takes the decimal branch and fails on the 'x'.
bool parse_number(std::string_view text, DWORD& value) {
  if (text.empty()) return false;
  unsigned long long result = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (const char c : text.substr(2)) {
      const int digit = hex_value(c);
      if (digit < 0) return false;
      result = result * 16 + static_cast<unsigned>(digit);
      // Checked after every digit, so a value over 32 bits is refused as soon as it passes
      // 0xFFFFFFFF and the 64-bit result cannot wrap: "4294967296" fails at its last digit.
      if (result > 0xFFFFFFFFull) return false;
    }
  } else {
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      result = result * 10 + static_cast<unsigned>(c - '0');
      if (result > 0xFFFFFFFFull) return false;
    }
  }
  value = static_cast<DWORD>(result);
  return true;
}

// Hex digits, whitespace between them ignored.
bool parse_hex_bytes(std::string_view text, std::vector<BYTE>& bytes) {
  bytes.clear();
  // high holds the first digit of a pair until its second arrives; a blank may fall between them,
  // so "0 a1b" gives 0x0a 0x1b.
  int high = -1;
  for (const char c : text) {
    if (c == ' ' || c == '\t') continue;
    const int digit = hex_value(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<BYTE>(high << 4 | digit));
      high = -1;
    }
  }
  // A digit left without its pair, as in "0a1", makes the whole text fail; an empty or all-blank
  // text gives zero bytes and succeeds.
  return high < 0;
}

// Two lower-case digits per byte with no separators, the form parse_hex_bytes reads back.
std::string hex_bytes(const BYTE* bytes, size_t count) {
  std::string text;
  text.reserve(2 * count);
  for (size_t i = 0; i < count; ++i) {
    text += kHexDigits[bytes[i] >> 4];
    text += kHexDigits[bytes[i] & 0xF];
  }
  return text;
}

// Appends the UTF-16 form of the UTF-8 sequence at text[i], moving i past it.
bool decode_utf8(std::string_view text, size_t& i, std::u16string& out) {
  // The caller guarantees i < text.size(). The lead byte gives the sequence length and its payload
  // bits; a stray continuation byte (10xxxxxx) or a lead byte above 0xF7 is refused.
  const auto lead = static_cast<unsigned char>(text[i]);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    length = 1;
    code = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is refused before any continuation byte is read.
  if (i + static_cast<size_t>(length) > text.size()) return false;
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
    if ((next & 0xC0) != 0x80) return false;
    code = code << 6 | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // kSmallest is indexed by length and refuses overlong forms; for example C0 80 decodes to 0,
  // which is below 0x80. Code points above 0x10FFFF and UTF-16 surrogate values are refused too.
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  // Code points beyond the BMP become a surrogate pair. For U+1F600: 0xF600 remains, 0xF600 >> 10
  // = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
  if (code >= 0x10000) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
  i += static_cast<size_t>(length);
  return true;
}

// A quoted text value into UTF-16 units (wide) or bytes (narrow: printable ASCII and \xHH).
bool parse_quoted(std::string_view value, std::u16string& units, bool wide, std::string& error) {
  units.clear();
  // The outer quotes must be the first and last characters of the trimmed value, so a lone quote,
  // which is shorter than two characters, is refused.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    error = "text is written in double quotes";
    return false;
  }
  const std::string_view text = value.substr(1, value.size() - 2);
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Any bare quote inside the outer pair is an error, so a value cannot hold a second quoted
    // piece.
    if (c == '"') {
      error = "a quote inside text is written \\\"";
      return false;
    }
    if (c != '\\') {
      // Narrow text takes raw bytes below 0x80 only; each of them passes through decode_utf8 as a
      // one-byte sequence, so every narrow unit fits in a byte.
      if (static_cast<unsigned char>(c) >= 0x80 && !wide) {
        error = "8-bit text beyond ASCII is written as \\xHH";
        return false;
      }
      if (!decode_utf8(text, i, units)) {
        error = "text is not valid UTF-8";
        return false;
      }
      continue;
    }
    if (i + 1 >= text.size()) {
      error = "text ends inside an escape";
      return false;
    }
    const char kind = text[i + 1];
    if (kind == '\\' || kind == '"') {
      units += static_cast<char16_t>(kind);
      i += 2;
      continue;
    }
    const size_t digits = kind == 'x' ? 2 : kind == 'u' && wide ? 4 : 0;
    if (digits == 0 || i + 2 + digits > text.size()) {
      error = wide ? "unknown escape (\\\\, \\\", \\xHH, \\uHHHH)" : "unknown escape (\\\\, \\\", \\xHH)";
      return false;
    }
    unsigned code = 0;
    for (size_t k = 0; k < digits; ++k) {
      const int digit = hex_value(text[i + 2 + k]);
      if (digit < 0) {
        error = "an escape needs hexadecimal digits";
        return false;
      }
      code = code * 16 + static_cast<unsigned>(digit);
    }
    units += static_cast<char16_t>(code);
    i += 2 + digits;
  }
  return true;
}

std::string quote(const std::u16string& units, bool wide) {
  std::string text = "\"";
  char escape[8];
  for (const char16_t unit : units) {
    if (unit == u'"' || unit == u'\\') {
      text += '\\';
      text += static_cast<char>(unit);
    } else if (unit >= 0x20 && unit < 0x7F) {
      text += static_cast<char>(unit);
    } else if (!wide || unit < 0x100) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(unit));
      text += escape;
    } else {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
      text += escape;
    }
  }
  return text + "\"";
}

// Each blank-separated word is either a number, decimal or 0x, whose bits are OR-ed in, or a name
// from the table. A value with no words gives 0.
bool parse_bits(std::string_view value, std::span<const BitName> names, DWORD& bits, std::string& error) {
  bits = 0;
  for (const std::string_view word : split_words(value)) {
    DWORD number = 0;
    if (parse_number(word, number)) {
      bits |= number;
      continue;
    }
    bool known = false;
    // The loop does not stop at the first match, so every table entry with that name adds its bit.
    for (const BitName& name : names) {
      if (word == name.name) {
        bits |= name.bit;
        known = true;
      }
    }
    if (!known) {
      error = "unknown bit name \"" + std::string(word) + "\"";
      return false;
    }
  }
  return true;
}

// Names are written in table order, and the bits each name covers are removed. Whatever is left is
// written as one hex number, so no set bit is lost: with A = 0x1 and B = 0x2, the value 0x13 gives
// "A B 0x10". The value 0 gives an empty text, which parse_bits reads back as 0.
std::string format_bits(DWORD bits, std::span<const BitName> names) {
  std::string text;
  for (const BitName& name : names) {
    if ((bits & name.bit) == 0) continue;
    if (!text.empty()) text += ' ';
    text += name.name;
    bits &= ~name.bit;
  }
  if (bits != 0) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%x", bits);
    if (!text.empty()) text += ' ';
    text += number;
  }
  return text;
}

// Splits at the first 'x', so both sizes must be decimal: "16x16" works, but "0x10x8" splits into
// "0" and "10x8" and fails.
bool parse_size(std::string_view word, DWORD& width, DWORD& height) {
  const size_t x = word.find('x');
  return x != std::string_view::npos && parse_number(word.substr(0, x), width) &&
         parse_number(word.substr(x + 1), height);
}

// Checks that tone[v] == v for all kToneTableSize entries.
bool is_identity(const ToneTable& tone) {
  for (int v = 0; v < kToneTableSize; ++v) {
    if (tone[static_cast<size_t>(v)] != v) return false;
  }
  return true;
}

// The parser's state: the section being read and what was given in it.
class Parser {
 public:
  // Holds a reference to the caller's description and fills it in place; the sets below catch
  // repeats within one parse.
  explicit Parser(Description& description) : d_(description) {}

  bool parse(std::string_view text, std::string& error) {
    // Starts from an empty description, so fields the text does not give keep their defaults. A
    // failed parse leaves the description partly filled.
    d_ = Description{};
    int line_number = 0;
    size_t position = 0;
    // The <= also visits the piece after the last newline, so a final line with no line end is
    // still parsed; a text that ends in a newline adds one empty line, which is skipped. Line
    // numbers start at 1.
    while (position <= text.size()) {
      const size_t end = std::min(text.find('\n', position), text.size());
      const std::string_view line = trim(text.substr(position, end - position));
      position = end + 1;
      ++line_number;
      if (line.empty() || line.front() == '#') continue;
      std::string message;
      if (!parse_line(line, message)) {
        error = "line " + std::to_string(line_number) + ": " + message;
        return false;
      }
    }
    std::string message;
    // Closes the last section, so a block header at the end of the text with no lines under it is
    // refused.
    if (!end_section(message)) {
      error = "at the end: " + message;
      return false;
    }
    // Pads the profile names with empty ones up to kProfileNameCount; parse_value has already
    // refused more than that.
    d_.profiles.resize(kProfileNameCount);
    return true;
  }

 private:
  bool parse_line(std::string_view line, std::string& error) {
    if (line.front() == '[') {
      if (line.back() != ']') {
        error = "a section header ends with ]";
        return false;
      }
      // The section being left is checked before the new one begins, so an empty [block N] is
      // reported before the next header is read.
      return end_section(error) && begin_section(trim(line.substr(1, line.size() - 2)), error);
    }
    // Splits at the first '=', so a quoted value may itself contain '='.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = "expected key = value";
      return false;
    }
    if (section_.empty()) {
      error = "a value before the first section";
      return false;
    }
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    // Keys are recorded per section as "section/key", so the same key may appear in two sections.
    // Memory rows, raw patches and profile names may repeat; other keys, including the per-level
    // lines of a block, are checked by their own sets.
    if (!repeatable(key) && !seen_.insert(section_ + "/" + std::string(key)).second) {
      error = "\"" + std::string(key) + "\" given twice";
      return false;
    }
    return parse_value(key, value, error);
  }

  bool repeatable(std::string_view key) const {
    return section_ == "memory" || section_ == "raw" || (section_ == "profiles" && key == "profile");
  }

  bool begin_section(std::string_view name, std::string& error) {
    static const std::set<std::string_view> kSections = {"memory", "switches", "limits", "job_header", "profiles",
                                                         "log",    "embolden", "halftone", "raw"};
    if (name.starts_with("block ")) {
      DWORD number = 0;
      // A block header must carry the next number in order. blocks only grows once a line under
      // the header is read, and end_section refuses an empty block, so [block 1] given twice
      // fails.
      if (!parse_number(trim(name.substr(6)), number) || number != d_.blocks.size() + 1) {
        error = "blocks are numbered from 1 in order; expected [block " + std::to_string(d_.blocks.size() + 1) + "]";
        return false;
      }
      // Block sections are not entered in sections_seen_; their numbering alone keeps them unique,
      // and this check limits them to kPatternBlockSlots.
      if (d_.blocks.size() == kPatternBlockSlots) {
        error = "at most 12 blocks";
        return false;
      }
      section_ = "block " + std::to_string(number);
      block_open_ = true;
      block_lines_ = 0;
      return true;
    }
    if (kSections.count(name) == 0) {
      error = "unknown section [" + std::string(name) + "]";
      return false;
    }
    if (!sections_seen_.insert(std::string(name)).second) {
      error = "section [" + std::string(name) + "] given twice";
      return false;
    }
    section_ = std::string(name);
    return true;
  }

  bool end_section(std::string& error) {
    if (block_open_ && block_lines_ == 0) {
      error = "[" + section_ + "] gives neither a threshold nor patterns";
      return false;
    }
    block_open_ = false;
    return true;
  }

  bool number_value(std::string_view value, DWORD& out, std::string& error) {
    if (!parse_number(value, out)) {
      error = "expected a 32-bit number, decimal or 0x hexadecimal";
      return false;
    }
    return true;
  }

  // Dispatches on the current section; a key that no branch knows falls through to the common
  // error at the end. Any "block N" section reaches parse_block_line through block_open_.
  bool parse_value(std::string_view key, std::string_view value, std::string& error) {
    if (section_ == "memory") return parse_memory_row(key, value, error);
    if (section_ == "switches") {
      if (key == "rendering") return parse_bits(value, rendering_switch_names(), d_.rendering_switches, error);
      if (key == "flags") return parse_bits(value, rendering_flag_names(), d_.rendering_flags, error);
      if (key == "image") return parse_bits(value, image_switch_names(), d_.image_switches, error);
    } else if (section_ == "limits") {
      if (key == "path_points") return number_value(value, d_.path_points, error);
      if (key == "band") return number_value(value, d_.band, error);
      if (key == "device_fonts") return number_value(value, d_.device_fonts, error);
    } else if (section_ == "job_header") {
      if (key == "value") return number_value(value, d_.job_header_value, error);
      if (key == "word") return number_value(value, d_.job_header_word, error);
    } else if (section_ == "profiles") {
      if (key == "source") return parse_quoted(value, d_.source_profile, true, error);
      if (key == "profile") {
        // Refuses a profile name beyond kProfileNameCount before adding a new empty entry, which
        // parse_quoted then fills.
        if (d_.profiles.size() == kProfileNameCount) {
          error = "at most 36 profile names";
          return false;
        }
        d_.profiles.emplace_back();
        return parse_quoted(value, d_.profiles.back(), true, error);
      }
    } else if (section_ == "log") {
      if (key == "name") {
        std::u16string units;
        if (!parse_quoted(value, units, false, error)) return false;
        // Narrow parsing yields only units up to 0xFF, so each unit turns into one byte of the log
        // name.
        d_.log_name.assign(units.begin(), units.end());
        return true;
      }
      if (key == "version") return number_value(value, d_.log_version, error);
    } else if (section_ == "embolden") {
      if (key == "mode") return number_value(value, d_.embolden_mode, error);
      if (key == "t1") return number_value(value, d_.embolden_t1, error);
      if (key == "t2") return number_value(value, d_.embolden_t2, error);
      if (key == "w1") return number_value(value, d_.embolden_w1, error);
      if (key == "w2") return number_value(value, d_.embolden_w2, error);
      if (key == "w3") return number_value(value, d_.embolden_w3, error);
    } else if (section_ == "halftone") {
      return parse_halftone_entry(key, value, error);
    } else if (section_ == "raw") {
      return parse_raw_patch(key, value, error);
    } else if (block_open_) {
      return parse_block_line(key, value, error);
    }
    error = "unknown key \"" + std::string(key) + "\" in [" + section_ + "]";
    return false;
  }

  // The key is the installed memory in KB. The value holds name-number pairs in any order, where
  // font, object, pattern and strip are required and extra is optional (0 when absent), for
  // example "4096 = font 65536 object 1048576 pattern 32768 strip 262144".
  bool parse_memory_row(std::string_view key, std::string_view value, std::string& error) {
    MemoryRow row;
    if (!parse_number(key, row.kilobytes)) {
      error = "a memory row starts with the installed memory in KB";
      return false;
    }
    if (d_.memory.size() == kMemoryRowsMax) {
      error = "at most 32 memory rows";
      return false;
    }
    const std::vector<std::string_view> words = split_words(value);
    std::set<std::string_view> given;
    for (size_t i = 0; i < words.size(); i += 2) {
      DWORD* target = words[i] == "font"      ? &row.font
                      : words[i] == "object"  ? &row.object
                      : words[i] == "pattern" ? &row.pattern
                      : words[i] == "strip"   ? &row.strip
                      : words[i] == "extra"   ? &row.extra
                                              : nullptr;
      // The same check refuses an unknown name, a name with no number after it, a bad number and a
      // repeated name.
      if (target == nullptr || i + 1 >= words.size() || !parse_number(words[i + 1], *target) ||
          !given.insert(words[i]).second) {
        error = "a memory row is font N object N pattern N strip N [extra N]";
        return false;
      }
    }
    if (!given.count("font") || !given.count("object") || !given.count("pattern") || !given.count("strip")) {
      error = "a memory row gives font, object, pattern and strip";
      return false;
    }
    d_.memory.push_back(row);
    return true;
  }

  // The key names the slot as "class C plane P". The value is "WxH block N" with an optional "tone
  // identity" or "tone" followed by 256 hex bytes; a table with no blanks is needed because the
  // whole table must be a single word.
  bool parse_halftone_entry(std::string_view key, std::string_view value, std::string& error) {
    const std::vector<std::string_view> where = split_words(key);
    DWORD c = 0;
    DWORD p = 0;
    if (where.size() != 4 || where[0] != "class" || where[2] != "plane" || !parse_number(where[1], c) ||
        !parse_number(where[3], p) || c >= kResolutionClasses || p >= kPatternPlanes) {
      error = "a halftone entry is \"class 0..2 plane 0..3 = WxH block N [tone identity | tone HEX]\"";
      return false;
    }
    HalftoneEntry entry;
    const std::vector<std::string_view> words = split_words(value);
    if (words.size() < 3 || !parse_size(words[0], entry.width, entry.height) || words[1] != "block" ||
        !parse_number(words[2], entry.block) || (words.size() != 3 && words.size() != 5) ||
        (words.size() == 5 && words[3] != "tone")) {
      error = "a halftone entry is \"class 0..2 plane 0..3 = WxH block N [tone identity | tone HEX]\"";
      return false;
    }
    if (words.size() == 5 && words[4] != "identity") {
      std::vector<BYTE> bytes;
      if (!parse_hex_bytes(words[4], bytes) || bytes.size() != kToneTableSize) {
        error = "a tone table is \"identity\" or 256 bytes in hexadecimal";
        return false;
      }
      ToneTable tone;
      std::copy(bytes.begin(), bytes.end(), tone.begin());
      // A table given byte by byte that equals the identity is stored as empty, like "tone
      // identity", so both forms give equal descriptions and format back as "identity".
      if (!is_identity(tone)) entry.tone = tone;
    }
    // Slots are numbered class * kPatternPlanes + plane to catch a repeat; slots never given keep
    // a 0x0 size, block 0 and the identity tone.
    if (!halftone_seen_.insert(c * kPatternPlanes + p).second) {
      error = "class " + std::to_string(c) + " plane " + std::to_string(p) + " given twice";
      return false;
    }
    d_.halftone[c][p] = entry;
    return true;
  }

  // block_lines_ counts every line of the block, including the current one, so the line's position
  // tells the two block kinds apart.
  bool parse_block_line(std::string_view key, std::string_view value, std::string& error) {
    ++block_lines_;
    if (key == "threshold") {
      const std::vector<std::string_view> words = split_words(value);
      GeneratedBlock block;
      const bool kind_known = !words.empty() && (words[0] == "bayer" || words[0] == "cluster");
      if (kind_known) block.kind = words[0] == "bayer" ? ThresholdKind::Bayer : ThresholdKind::Cluster;
      if (!kind_known || (words.size() != 2 && words.size() != 5) || !parse_size(words[1], block.width, block.height) ||
          (words.size() == 5 && (words[2] != "shift" || !parse_number(words[3], block.shift_x) ||
                                 !parse_number(words[4], block.shift_y)))) {
        error = "a threshold is \"bayer|cluster WxH [shift X Y]\"";
        return false;
      }
      // A threshold must be the only line of its block: the check fails when it follows patterns,
      // and a pattern line that follows it finds no RawBlock below.
      if (block_lines_ != 1) {
        error = "a block is either a threshold or patterns";
        return false;
      }
      d_.blocks.emplace_back(block);
      return true;
    }
    const std::vector<std::string_view> words = split_words(key);
    DWORD level = 0;
    if (words.size() != 2 || words[0] != "pattern" || !parse_number(words[1], level) || level >= kPatternsPerBlock) {
      error = "a block line is \"threshold = ...\" or \"pattern 0..255 = HEX\"";
      return false;
    }
    // The first pattern line creates the whole block filled with zeros, so any level that is not
    // given stays all zero.
    if (block_lines_ == 1) d_.blocks.emplace_back(RawBlock{std::vector<BYTE>(kPatternBlockSize, 0)});
    auto* raw = std::get_if<RawBlock>(&d_.blocks.back());
    if (raw == nullptr) {
      error = "a block is either a threshold or patterns";
      return false;
    }
    // Levels are recorded per block as "block N/level", so each block may give each of its 256
    // levels once.
    if (!patterns_seen_.insert(section_ + "/" + std::to_string(level)).second) {
      error = "pattern " + std::to_string(level) + " given twice";
      return false;
    }
    std::vector<BYTE> bytes;
    if (!parse_hex_bytes(value, bytes) || bytes.size() != kPatternBytes) {
      error = "a pattern is 128 bytes in hexadecimal";
      return false;
    }
    // Pattern L fills bytes kPatternBytes * L onward; with 128-byte patterns, level 3 fills bytes
    // 384 to 511.
    std::copy(bytes.begin(), bytes.end(), raw->bytes.begin() + static_cast<std::ptrdiff_t>(kPatternBytes * level));
    return true;
  }

  bool parse_raw_patch(std::string_view key, std::string_view value, std::string& error) {
    RawPatch patch;
    if (!parse_number(key, patch.offset) || !parse_hex_bytes(value, patch.bytes) || patch.bytes.empty()) {
      error = "a raw line is \"OFFSET = HEX\"";
      return false;
    }
    // Written as size > header - offset rather than offset + size > header, so a huge offset
    // cannot wrap: a patch at header size - 8 may hold 8 bytes but not 9. An empty patch has
    // already been refused.
    if (patch.offset >= kDeviceDataHeaderSize || patch.bytes.size() > kDeviceDataHeaderSize - patch.offset) {
      error = "raw bytes lie inside the 12,048-byte header";
      return false;
    }
    d_.raw.push_back(std::move(patch));
    return true;
  }

  Description& d_;
  // The current section's name, "block N" for a block, and empty before the first header.
  std::string section_;
  std::set<std::string> sections_seen_;
  std::set<std::string> seen_;
  std::set<std::string> patterns_seen_;
  std::set<DWORD> halftone_seen_;
  // True only while a block section is being read; it makes end_section check the block and routes
  // its lines to parse_block_line.
  bool block_open_ = false;
  int block_lines_ = 0;
};

// hex selects 0x form, used for the job-header values; both forms read back through parse_number.
std::string number_text(DWORD value, bool hex) {
  char text[16];
  std::snprintf(text, sizeof text, hex ? "0x%x" : "%u", value);
  return text;
}

}  // namespace

bool parse_description(std::string_view text, Description& description, std::string& error) {
  Parser parser(description);
  return parser.parse(text, error);
}

// Writes every section in a fixed order with each value that parse_description reads, so parsing
// the output gives back an equal description; [raw] is left out when it holds no patches.
std::string format_description(const Description& d) {
  std::ostringstream out;
  out << "# Device data file description (qumoc-devdata).\n";
  out << "\n[memory]\n# installed KB = budgets in bytes handed to the back end\n";
  for (const MemoryRow& row : d.memory) {
    out << row.kilobytes << " = font " << row.font << " object " << row.object << " pattern " << row.pattern
        << " strip " << row.strip;
    // extra is written only when nonzero; the parser's default of 0 keeps the round trip equal.
    if (row.extra != 0) out << " extra " << row.extra;
    out << "\n";
  }
  out << "\n[switches]\n";
  out << "rendering = " << format_bits(d.rendering_switches, rendering_switch_names()) << "\n";
  out << "flags = " << format_bits(d.rendering_flags, rendering_flag_names()) << "\n";
  out << "image = " << format_bits(d.image_switches, image_switch_names()) << "\n";
  out << "\n[limits]\n";
  out << "path_points = " << d.path_points << "\nband = " << d.band << "\ndevice_fonts = " << d.device_fonts << "\n";
  out << "\n[job_header]\n";
  out << "value = " << number_text(d.job_header_value, true) << "\nword = " << number_text(d.job_header_word, true)
      << "\n";
  out << "\n[profiles]\n";
  out << "source = " << quote(d.source_profile, true) << "\n";
  // Every stored name is written, empty ones included, so the positions of the names survive the
  // round trip.
  for (const std::u16string& name : d.profiles) out << "profile = " << quote(name, true) << "\n";
  out << "\n[log]\n";
  std::u16string log_name;
  // Each byte is widened through unsigned char, so bytes of 0x80 and above become \xHH escapes
  // rather than negative units.
  for (const char c : d.log_name) log_name += static_cast<char16_t>(static_cast<unsigned char>(c));
  out << "name = " << quote(log_name, false) << "\n";
  out << "version = " << d.log_version << "\n";
  out << "\n[embolden]\n";
  out << "mode = " << d.embolden_mode << "\nt1 = " << d.embolden_t1 << "\nt2 = " << d.embolden_t2
      << "\nw1 = " << d.embolden_w1 << "\nw2 = " << d.embolden_w2 << "\nw3 = " << d.embolden_w3 << "\n";
  out << "\n[halftone]\n";
  // All slots are written, including unused ones and identity tones, so the text always shows
  // every class and plane.
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      const HalftoneEntry& entry = d.halftone[static_cast<size_t>(c)][static_cast<size_t>(p)];
      out << "class " << c << " plane " << p << " = " << entry.width << "x" << entry.height << " block " << entry.block
          << " tone " << (entry.tone ? hex_bytes(entry.tone->data(), entry.tone->size()) : std::string("identity"))
          << "\n";
    }
  }
  for (size_t i = 0; i < d.blocks.size(); ++i) {
    out << "\n[block " << i + 1 << "]\n";
    if (const auto* generated = std::get_if<GeneratedBlock>(&d.blocks[i])) {
      out << "threshold = " << (generated->kind == ThresholdKind::Bayer ? "bayer " : "cluster ") << generated->width
          << "x" << generated->height;
      // The shift is left out when both values are 0, which matches the parser's defaults.
      if (generated->shift_x != 0 || generated->shift_y != 0) {
        out << " shift " << generated->shift_x << " " << generated->shift_y;
      }
      out << "\n";
    } else {
      const auto& raw = std::get<RawBlock>(d.blocks[i]);
      // A pattern block writes every one of its 256 levels, including all-zero ones.
      for (int level = 0; level < kPatternsPerBlock; ++level) {
        const size_t start = kPatternBytes * static_cast<size_t>(level);
        out << "pattern " << level << " = "
            << (raw.bytes.size() >= start + kPatternBytes ? hex_bytes(raw.bytes.data() + start, kPatternBytes) : "")
            << "\n";
      }
    }
  }
  if (!d.raw.empty()) {
    out << "\n[raw]\n# header bytes that no field above accounts for\n";
    for (const RawPatch& patch : d.raw) {
      out << patch.offset << " = " << hex_bytes(patch.bytes.data(), patch.bytes.size()) << "\n";
    }
  }
  return out.str();
}

}  // namespace devdata
