// The code pages the platform converts, built on the C library's iconv.
//
// Conversion goes one character at a time so that the calls above can stop at a whole
// character when an output buffer runs out, count what a text needs without writing it, and
// put the default character in place of whatever a code page cannot express.
#include "code_pages.h"

#include <iconv.h>

#include <array>
#include <cstring>
#include <map>
#include <utility>

namespace winplat::nls {

namespace {

constexpr LeadByteRange lead_bytes_932[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
constexpr LeadByteRange lead_bytes_wide[] = {{0x81, 0xFE}};
constexpr LeadByteRange lead_bytes_1361[] = {{0x84, 0xD3}, {0xD8, 0xDE}, {0xE0, 0xF9}};

constexpr char16_t question_mark = u'?';
constexpr char16_t katakana_middle_dot = 0x30FB;
constexpr char16_t replacement_character = 0xFFFD;

// The ANSI code pages of the languages the system meets, and UTF-8.
constexpr CodePageInfo code_pages[] = {
    {874, "CP874", Encoding::SingleByte, {}, question_mark},
    {932, "CP932", Encoding::DoubleByte, lead_bytes_932, katakana_middle_dot},
    {936, "CP936", Encoding::DoubleByte, lead_bytes_wide, question_mark},
    {949, "CP949", Encoding::DoubleByte, lead_bytes_wide, question_mark},
    {950, "CP950", Encoding::DoubleByte, lead_bytes_wide, question_mark},
    {1250, "CP1250", Encoding::SingleByte, {}, question_mark},
    {1251, "CP1251", Encoding::SingleByte, {}, question_mark},
    {1252, "CP1252", Encoding::SingleByte, {}, question_mark},
    {1253, "CP1253", Encoding::SingleByte, {}, question_mark},
    {1254, "CP1254", Encoding::SingleByte, {}, question_mark},
    {1255, "CP1255", Encoding::SingleByte, {}, question_mark},
    {1256, "CP1256", Encoding::SingleByte, {}, question_mark},
    {1257, "CP1257", Encoding::SingleByte, {}, question_mark},
    {1361, "CP1361", Encoding::DoubleByte, lead_bytes_1361, question_mark},
    {CP_UTF8, "UTF-8", Encoding::Utf8, {}, replacement_character},
};

// Code page 1252 gives the five bytes it leaves unassigned the C1 control of the same value,
// so that any byte string survives a round trip; iconv refuses them.
bool is_c1_passthrough(UINT code_page, unsigned value) {
  return code_page == 1252 && (value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D);
}

enum class Direction { ToCodePage, FromCodePage };

// One converter per code page and direction, opened on first use and kept for the process.
class Converters {
 public:
  ~Converters() {
    for (const auto& [key, converter] : converters_) {
      if (converter != invalid_converter()) iconv_close(converter);
    }
  }

  iconv_t converter_for(const CodePageInfo& code_page, Direction direction) {
    const auto key = std::make_pair(code_page.number, direction);
    if (const auto found = converters_.find(key); found != converters_.end()) return found->second;
    const iconv_t converter = direction == Direction::ToCodePage ? iconv_open(code_page.iconv_name, "UTF-16LE")
                                                                 : iconv_open("UTF-16LE", code_page.iconv_name);
    converters_.emplace(key, converter);
    return converter;
  }

  static iconv_t invalid_converter() { return reinterpret_cast<iconv_t>(-1); }

 private:
  std::map<std::pair<UINT, Direction>, iconv_t> converters_;
};

iconv_t converter_for(const CodePageInfo& code_page, Direction direction) {
  static Converters converters;
  return converters.converter_for(code_page, direction);
}

// Runs one whole conversion; returns the bytes written, or -1 when iconv refused any part.
long convert(iconv_t converter, const void* input, std::size_t input_size, void* output, std::size_t output_size) {
  if (converter == Converters::invalid_converter()) return -1;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = static_cast<char*>(const_cast<void*>(input));
  char* out = static_cast<char*>(output);
  std::size_t in_left = input_size;
  std::size_t out_left = output_size;
  if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) || in_left != 0) return -1;
  if (iconv(converter, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) return -1;
  return static_cast<long>(output_size - out_left);
}

// The number of bytes a UTF-8 sequence starting with lead claims, 0 for a byte that cannot
// start one.
std::size_t utf8_sequence_length(BYTE lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

const CodePageInfo* find_code_page(UINT number, UINT ansi_code_page) {
  if (number == CP_ACP || number == CP_THREAD_ACP) number = ansi_code_page;
  for (const auto& code_page : code_pages) {
    if (code_page.number == number) return &code_page;
  }
  return nullptr;
}

bool is_lead_byte(const CodePageInfo& code_page, BYTE byte) {
  for (const auto& range : code_page.lead_bytes) {
    if (byte >= range.first && byte <= range.last) return true;
  }
  return false;
}

std::size_t encode_character(const CodePageInfo& code_page, std::span<const char16_t> units,
                             BYTE (&out)[max_character_bytes]) {
  if (units.size() == 1 && is_c1_passthrough(code_page.number, units[0])) {
    out[0] = static_cast<BYTE>(units[0]);
    return 1;
  }
  std::array<char, 8> buffer{};
  const long written = convert(converter_for(code_page, Direction::ToCodePage), units.data(),
                               units.size() * sizeof(char16_t), buffer.data(), buffer.size());
  if (written <= 0 || static_cast<std::size_t>(written) > max_character_bytes) return 0;
  std::memcpy(out, buffer.data(), static_cast<std::size_t>(written));
  return static_cast<std::size_t>(written);
}

DecodedCharacter decode_character(const CodePageInfo& code_page, std::span<const BYTE> bytes) {
  DecodedCharacter result;
  std::size_t length = 1;
  if (code_page.encoding == Encoding::DoubleByte && is_lead_byte(code_page, bytes[0]) && bytes.size() >= 2) {
    length = 2;
  } else if (code_page.encoding == Encoding::Utf8) {
    length = utf8_sequence_length(bytes[0]);
    if (length == 0 || length > bytes.size()) length = 0;
  }

  if (length == 1 && is_c1_passthrough(code_page.number, bytes[0])) {
    result.units[0] = bytes[0];
    result.unit_count = 1;
    result.bytes = 1;
    result.valid = true;
    return result;
  }
  if (length != 0) {
    std::array<char16_t, 4> buffer{};
    const long written = convert(converter_for(code_page, Direction::FromCodePage), bytes.data(), length,
                                 buffer.data(), sizeof(buffer));
    if (written == 2 || written == 4) {
      result.unit_count = static_cast<int>(written / 2);
      result.units[0] = buffer[0];
      result.units[1] = buffer[1];
      result.bytes = length;
      result.valid = true;
      return result;
    }
  }
  // An undecodable sequence gives one default character for its first byte only, so that a
  // lead byte never swallows a terminator or a plain character after it.
  result.units[0] = code_page.default_wide;
  result.unit_count = 1;
  result.bytes = 1;
  return result;
}

}  // namespace winplat::nls
