// Decodes job and page attribute bytes. Each item is read from a bounds-checked cursor; an item
// that runs past the end, or a letter no item uses, ends the decode with a problem, since the
// items carry no length of their own to skip by.
#include "qumoc/attributes.h"

#include <cstdio>
#include <optional>
#include <string_view>

namespace qumoc {
namespace {

// Decodes the attribute bytes of a job header and of a page start into named items with
// descriptions, plus a list of problems. A Cursor hands out single bytes, big-endian pairs and
// counted texts from a span, returning nullopt instead of reading past the end. The job decoder
// reads a letter and then that letter's payload, repeatedly; the page decoder first reads a fixed
// block whose length depends on its area code, then letter items of its own. Both stop at the
// first problem and keep the items decoded before it, and render_attributes turns the result into
// indented lines with the problems after the items.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool at_end() const { return offset_ >= bytes_.size(); }
  std::size_t offset() const { return offset_; }
  std::optional<unsigned> take_u8() {
    if (at_end()) return std::nullopt;
    return bytes_[offset_++];
  }
  std::optional<unsigned> take_be16() {
    // offset_ never passes size() because every take advances only after its check, so this
    // subtraction cannot wrap. With one byte left the read fails and the offset stays put.
    if (bytes_.size() - offset_ < 2) return std::nullopt;
    // Big-endian: the bytes 0x01 0x2C give 300.
    const unsigned value = (unsigned{bytes_[offset_]} << 8) | bytes_[offset_ + 1];
    offset_ += 2;
    return value;
  }
  std::optional<std::string> take_text(std::size_t length) {
    if (bytes_.size() - offset_ < length) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint8_t byte = bytes_[offset_ + i];
      // Printable ASCII is kept as it is, except for the backslash. Everything else becomes \xHH,
      // including the backslash itself (0x5C gives "\x5C"), so an escape in the output cannot be
      // mistaken for text.
      if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
        text += static_cast<char>(byte);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        text += escaped;
      }
    }
    // The offset moves only once the whole text is known to be present; a short text leaves the
    // cursor unmoved.
    offset_ += length;
    return text;
  }
  // A length byte and that many bytes as text.
  std::optional<std::string> take_counted_text() {
    // A length byte of 0 gives an empty text, which the user and tracking items show as "none" or
    // "empty".
    const auto length = take_u8();
    if (!length) return std::nullopt;
    return take_text(*length);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

std::string format_number(unsigned value) { return std::to_string(value); }

// offset is the position of the item's letter, not of the byte that ran short.
void add_truncated(AttributeDecoding& decoding, std::string_view item, std::size_t offset) {
  decoding.problems.push_back("item \"" + std::string(item) + "\" at byte " + std::to_string(offset) +
                              " runs past the end of the attribute bytes");
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What the driver's finishing value stands for, in the DEVMODE's terms.
std::string finishing_words(unsigned value) {
  switch (value) {
    case 0: return "none";
    case 1: return "staple kind 1, 2 or 5";
    case 2: return "staple kind 1, 2 or 5 at edge 1";
    case 9: return "staple kind 6 at edge 5";
    case 10: return "staple kind 6 at edge 4";
    case 11: return "staple kind 6 at edge 3";
    default: return "unknown";
  }
}

// The planes in the printer's order: bit 0 black, bits 1..3 cyan, magenta, yellow.
std::string plane_words(unsigned value) {
  // Exactly 1 reads "black only". Any other value names its set bits from bit 0 upward, and bits
  // above 3 are ignored: 0x03 gives "black, cyan", 0x0E gives "cyan, magenta, yellow", and 0x10
  // gives "none".
  if (value == 1) return "black only";
  std::string words;
  static constexpr const char* kNames[] = {"black", "cyan", "magenta", "yellow"};
  for (int bit = 0; bit < 4; ++bit) {
    if (value & (1u << bit)) words += std::string(words.empty() ? "" : ", ") + kNames[bit];
  }
  return words.empty() ? "none" : words;
}

// The user item: user ID, user code and the 14-digit local time, each a counted text.
std::optional<std::string> read_user_item(Cursor& cursor) {
  // All three counted texts must be present; if any one runs short, the whole item is reported as
  // running past the end.
  const auto id = cursor.take_counted_text();
  if (!id) return std::nullopt;
  const auto code = cursor.take_counted_text();
  if (!code) return std::nullopt;
  const auto time = cursor.take_counted_text();
  if (!time) return std::nullopt;
  std::string words = "user " + quoted(*id) + ", code " + (code->empty() ? std::string("none") : quoted(*code));
  // Only the length is checked, not that the characters are digits. The 14 characters are split
  // 4-2-2 for the date and 2:2:2 for the time.
  if (time->size() == 14) {
    words += ", time " + time->substr(0, 4) + "-" + time->substr(4, 2) + "-" + time->substr(6, 2) + " " +
             time->substr(8, 2) + ":" + time->substr(10, 2) + ":" + time->substr(12, 2);
  } else {
    words += ", time " + quoted(*time) + " (not 14 digits)";
  }
  return words;
}

std::optional<std::string> read_tracking_item(Cursor& cursor) {
  const auto id = cursor.take_counted_text();
  if (!id) return std::nullopt;
  return id->empty() ? std::string("tracking ID empty") : "tracking ID " + quoted(*id);
}

std::string dither_words(unsigned code) {
  switch (code) {
    case 0: return "dither 0 (type 259)";
    case 1: return "dither 1 (type 261)";
    case 2: return "dither 2 (type 260)";
    case 4: return "dither 4 (other)";
    // A code outside the listed ones is still shown with its number and marked unknown.
    default: return "dither " + format_number(code) + " (unknown)";
  }
}

std::string binding_words(unsigned code) {
  switch (code) {
    case 1: return "binding 1 (binding 3)";
    case 2: return "binding 2 (binding 2)";
    case 3: return "binding 3 (other)";
    // A code outside the listed ones is still shown with its number and marked unknown.
    default: return "binding " + format_number(code) + " (unknown)";
  }
}

void decode_page_block(Cursor& cursor, AttributeDecoding& decoding) {
  const auto toner = cursor.take_u8();
  const auto zero = cursor.take_u8();
  const auto smoothing = cursor.take_u8();
  const auto true_grey = cursor.take_u8();
  const auto dither = cursor.take_u8();
  const auto area = cursor.take_u8();
  const auto first = cursor.take_be16();
  const auto second = cursor.take_be16();
  // Checking only the last read is enough: a failed take leaves the cursor where it was, and every
  // later take fails as well. A block shorter than 6 + 2 + 2 = 10 bytes therefore always fails
  // here.
  if (!second) {
    decoding.problems.push_back("the page block needs at least 10 bytes");
    return;
  }
  std::string words = "save toner " + format_number(*toner) + ", smoothing " + format_number(*smoothing) +
                      ", true grey " + format_number(*true_grey) + ", " + dither_words(*dither) + ", area " +
                      format_number(*area) + ", image " + format_number(*first) + " x " + format_number(*second);
  // A nonzero second byte is only noted in the words, not counted as a problem.
  if (*zero != 0) words += ", byte 1 is " + format_number(*zero) + " (not 0)";
  // Areas 3 and 4 carry two more 16-bit margins, and area 4 also carries a 16-bit page size, so
  // the block is 10, 14 or 18 bytes long.
  if (*area == 3 || *area == 4) {
    const auto margin_first = cursor.take_be16();
    const auto margin_second = cursor.take_be16();
    if (!margin_second) {
      decoding.problems.push_back("the page block of area " + format_number(*area) + " ends inside its margins");
      return;
    }
    words += ", margins " + format_number(*margin_first) + " x " + format_number(*margin_second);
  }
  if (*area == 4) {
    const auto size_first = cursor.take_be16();
    const auto size_second = cursor.take_be16();
    if (!size_second) {
      decoding.problems.push_back("the page block of area 4 ends inside its page size");
      return;
    }
    words += ", page " + format_number(*size_first) + " x " + format_number(*size_second) + " dots";
  }
  // An area above 4 is noted but reads no extra bytes, so the letter items are taken to start
  // right after the first 10 bytes.
  if (*area > 4) words += " (unknown area code)";
  decoding.items.push_back({"block", words});
}

}  // namespace

// ---- Exported functions -----------------------------------------------------------------

AttributeDecoding decode_job_attributes(std::span<const std::uint8_t> bytes) {
  AttributeDecoding decoding;
  Cursor cursor(bytes);
  while (!cursor.at_end()) {
    const std::size_t start = cursor.offset();
    // Dereferencing the result is guaranteed to succeed, because the loop runs only while a byte
    // remains.
    const char letter = static_cast<char>(*cursor.take_u8());
    std::string name(1, letter);
    std::optional<std::string> words;
    switch (letter) {
      case 'm':
        if (const auto memory = cursor.take_be16()) words = "memory " + format_number(*memory) + " MB";
        break;
      case 's':
        if (const auto value = cursor.take_u8()) {
          words = "finishing " + format_number(*value) + " (" + finishing_words(*value) + ")";
        }
        break;
      case 'p':
        if (const auto value = cursor.take_u8()) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "0x%02X", *value);
          words = std::string("planes ") + hex + " (" + plane_words(*value) + ")";
        }
        break;
      // These letters carry no payload and never run short.
      case 'w': words = "option w"; break;
      case 'u': words = read_user_item(cursor); break;
      case 'U': words = "output option U"; break;
      case 'S':
        // The name is lengthened before the second byte is read, so a lone trailing "S" is
        // reported as a truncated item "SW".
        name.push_back('W');  // "S" becomes "SW"
        if (const auto second = cursor.take_u8()) {
          if (*second != 'W') {
            decoding.problems.push_back("item \"S\" at byte " + std::to_string(start) + " is not followed by \"W\"");
            return decoding;
          }
          words = "service option SW";
        }
        break;
      case 'T': words = read_tracking_item(cursor); break;
      case 'R': words = "option R"; break;
      case 'r': words = "reverse order"; break;
      case 'd': words = "binding table 1"; break;
      // Letters carry no length, so the bytes after an unknown one cannot be skipped; decoding
      // stops, keeping the items already read.
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "unknown job item 0x%02X at byte %zu", static_cast<unsigned char>(letter),
                      start);
        decoding.problems.push_back(text);
        return decoding;
      }
    }
    // nullopt here means the letter's payload ran past the end.
    if (!words) {
      add_truncated(decoding, name, start);
      return decoding;
    }
    decoding.items.push_back({name, *words});
  }
  return decoding;
}

AttributeDecoding decode_page_attributes(std::span<const std::uint8_t> bytes) {
  AttributeDecoding decoding;
  Cursor cursor(bytes);
  decode_page_block(cursor, decoding);
  // A problem in the fixed block, whether truncation or short margins, stops the decode before any
  // letter items are read.
  if (!decoding.problems.empty()) return decoding;
  while (!cursor.at_end()) {
    const std::size_t start = cursor.offset();
    const char letter = static_cast<char>(*cursor.take_u8());
    std::optional<std::string> words;
    switch (letter) {
      case 'c': words = "dither 262 replaced"; break;
      case 'o': words = "option o"; break;
      case 'd': {
        // Five bytes: binding, a zero, a margin, a zero and a margin. As with the block, a short
        // read anywhere leaves margin2 empty.
        const auto binding = cursor.take_u8();
        const auto zero1 = cursor.take_u8();
        const auto margin1 = cursor.take_u8();
        const auto zero2 = cursor.take_u8();
        const auto margin2 = cursor.take_u8();
        if (margin2) {
          words = "two-sided, " + binding_words(*binding) + ", margins " + format_number(*margin1) + ", " +
                  format_number(*margin2);
          // The two zero bytes are treated as the high bytes of the margins; a nonzero one is only
          // noted, not counted as a problem.
          if (*zero1 != 0 || *zero2 != 0) words->append(" (a high margin byte is not 0)");
        }
        break;
      }
      case 'T': words = read_tracking_item(cursor); break;
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "unknown page item 0x%02X at byte %zu", static_cast<unsigned char>(letter),
                      start);
        decoding.problems.push_back(text);
        return decoding;
      }
    }
    if (!words) {
      add_truncated(decoding, std::string(1, letter), start);
      return decoding;
    }
    decoding.items.push_back({std::string(1, letter), *words});
  }
  return decoding;
}

std::string render_attributes(const AttributeDecoding& decoding, const std::string& indent) {
  std::string out;
  // All items come first and the problems after them, each problem prefixed with "! "; every line
  // starts with the given indent.
  for (const AttributeItem& item : decoding.items) out += indent + item.name + ": " + item.description + "\n";
  for (const std::string& problem : decoding.problems) out += indent + "! " + problem + "\n";
  return out;
}

}  // namespace qumoc
