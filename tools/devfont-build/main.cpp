// devfont-build: builds the graphics driver's device-font resources from their description.
//
//     devfont-build -o DIR DESCRIPTION
//
// Writes DIR/devfont_<id>.bin for each font and DIR/data.txt, the rescomp manifest that puts
// them into the driver as resources of type 258. A blob holds its total size (u32 at 0), the
// offset of its IFIMETRICS (u32 at 4; 576), the offset of its symbol-set name (u32 at 572),
// the IFIMETRICS with the face names after it, then the symbol-set name (8-bit, terminated).
// The IFIMETRICS is in this build's layout: the driver hands the engine a pointer into it.
//
// The whole description is checked before anything is written: a file cut short, a font id
// or face given twice, a metric its field cannot hold are refused with their line (exit 1).
#include <winplat/ddi.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool_io.h"

namespace {

constexpr const char* kProgram = "devfont-build";
constexpr const char* kUsage =
    "usage: devfont-build -o DIR DESCRIPTION\n"
    "  writes DIR/devfont_<id>.bin for each font of DESCRIPTION and DIR/data.txt, the rescomp\n"
    "  manifest that names them.\n"
    "Exit status: 0 done, 1 the description is refused, 2 usage errors and files that\n"
    "cannot be read or written.\n";
constexpr std::uint32_t kMetricsOffset = 576;
constexpr std::uint32_t kSymbolSetNameSlot = 572;
constexpr int kResourceType = 258;

struct FontLine {
  int id = 0;
  std::u16string face;
  std::string symbol_set;
  std::map<std::string, long> metrics;  // the metrics lines in force at the font
};

void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// UTF-8 to UTF-16; nullopt for malformed text.
std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0) return std::nullopt;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) return std::nullopt;
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// Splits a line into words; quoted words keep their spaces.
std::optional<std::vector<std::string>> words_of(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      words.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
      words.emplace_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

// A number as the description writes it (decimal, or 0x hexadecimal); nothing for anything
// else, a value beyond 64 bits included.
std::optional<long long> number_of(const std::string& word) {
  if (word.empty() || !(word[0] == '-' || (word[0] >= '0' && word[0] <= '9'))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(word.c_str(), &end, 0);
  if (*end != 0 || errno == ERANGE) return std::nullopt;
  return value;
}

// Each metric with the values its field in the metrics record can hold and the font can use:
// design units are 16-bit, sizes and the em never negative, the em and the widths never 0.
struct MetricRange {
  const char* name;
  long long low;
  long long high;
};
constexpr MetricRange kMetrics[] = {
    {"charset", 0, 255},
    {"weight", 1, 1000},
    {"pitch", 0, 255},
    {"em", 1, 32767},
    {"ascender", 0, 32767},
    {"descender", 0, 32767},
    {"average", 1, 32767},
    {"maxinc", 1, 32767},
    {"underline-size", 0, 32767},
    {"underline-position", -32768, 32767},
    {"strikeout-size", 0, 32767},
    {"strikeout-position", -32768, 32767},
    {"info", 0, 0xFFFFFFFF},
};

// A face is found by applications through a 32-character name field, its terminator included.
constexpr std::size_t kLongestFace = 31;

bool has_control_character(std::u16string_view text) {
  for (const char16_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Reads the description; reports the first mistake as "PROGRAM: PATH: line N: reason".
std::optional<std::vector<FontLine>> parse(std::string_view text, const char* path) {
  std::vector<FontLine> fonts;
  std::vector<int> font_lines;
  std::map<std::string, long> metrics;
  int line_number = 0;
  const auto refuse = [&](const std::string& reason) -> std::optional<std::vector<FontLine>> {
    std::fprintf(stderr, "%s: %s: line %d: %s\n", kProgram, path, line_number, reason.c_str());
    return std::nullopt;
  };
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return refuse("the last line has no line end (is the file cut short?)");
    const std::string_view line = text.substr(0, end);
    text = text.substr(end + 1);
    const auto words = words_of(line);
    if (!words) return refuse("a text has no closing quote");
    if (words->empty() || (*words)[0][0] == '#') continue;
    const std::string& keyword = (*words)[0];
    if (keyword == "metrics") {
      if (words->size() == 1) return refuse("a metrics line gives at least one NAME=VALUE");
      std::map<std::string, long> given;
      for (std::size_t i = 1; i < words->size(); ++i) {
        const std::string& pair = (*words)[i];
        const std::size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        const MetricRange* range = nullptr;
        for (const MetricRange& metric : kMetrics) range = name == metric.name ? &metric : range;
        if (range == nullptr) return refuse("unknown metric '" + name + "'");
        if (eq == std::string::npos) return refuse("metric '" + name + "' needs a value (" + name + "=N)");
        const auto value = number_of(pair.substr(eq + 1));
        const std::string limits = std::to_string(range->low) + " to " + std::to_string(range->high);
        if (!value) return refuse("metric '" + name + "' needs a number from " + limits);
        if (*value < range->low || *value > range->high) {
          return refuse("metric '" + name + "' is " + std::to_string(*value) + ", outside " + limits);
        }
        if (!given.emplace(name, static_cast<long>(*value)).second) {
          return refuse("metric '" + name + "' given twice on one line");
        }
      }
      for (const auto& [name, value] : given) metrics[name] = value;
    } else if (keyword == "font") {
      if (words->size() != 4) return refuse("a font line reads: font ID \"FACE\" \"SYMBOL SET\"");
      const auto id = number_of((*words)[1]);
      if (!id || *id <= 0 || *id > 0xFFFF) return refuse("a font id is 1 to 65535, not '" + (*words)[1] + "'");
      const auto face = utf16_from_utf8((*words)[2]);
      if (!face) return refuse("the face name is not UTF-8");
      if (face->empty() || face->size() > kLongestFace || has_control_character(*face)) {
        return refuse("a face name has 1 to " + std::to_string(kLongestFace) + " characters, none of them a control");
      }
      const std::string& symbol_set = (*words)[3];
      const bool control = std::any_of(symbol_set.begin(), symbol_set.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
      if (symbol_set.empty() || control) {
        return refuse("a symbol-set name is a text of one or more characters, none of them a control");
      }
      for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].id == *id) {
          return refuse("font " + std::to_string(*id) + " given twice (first on line " + std::to_string(font_lines[i]) +
                        ")");
        }
        if (fonts[i].face == *face) {
          return refuse("face \"" + (*words)[2] + "\" given twice (font " + std::to_string(fonts[i].id) + " on line " +
                        std::to_string(font_lines[i]) + ")");
        }
      }
      for (const MetricRange& metric : kMetrics) {
        if (!metrics.contains(metric.name)) {
          return refuse("metric '" + std::string(metric.name) + "' not given before the font");
        }
      }
      fonts.push_back({static_cast<int>(*id), *face, symbol_set, metrics});
      font_lines.push_back(line_number);
    } else {
      return refuse("unknown line '" + keyword + "' (metrics, font or a # comment)");
    }
  }
  if (fonts.empty()) {
    std::fprintf(stderr, "%s: %s: the description names no font\n", kProgram, path);
    return std::nullopt;
  }
  return fonts;
}

std::vector<std::uint8_t> build_blob(const FontLine& font) {
  const auto& m = font.metrics;
  const auto fword = [&](const char* name) { return static_cast<FWORD>(m.at(name)); };
  const std::u16string style = u"Regular";
  // Names in the record's tail: family (the face), style, face, unique name (the face again).
  std::vector<std::u16string> names = {font.face, style, font.face, font.face};
  std::size_t names_bytes = 0;
  for (const auto& name : names) names_bytes += (name.size() + 1) * sizeof(WCHAR);

  IFIMETRICS ifi{};
  const std::size_t record = sizeof(IFIMETRICS);
  ifi.cjThis = static_cast<ULONG>(record + names_bytes);
  std::size_t at = record;
  PTRDIFF* offsets[] = {&ifi.dpwszFamilyName, &ifi.dpwszStyleName, &ifi.dpwszFaceName, &ifi.dpwszUniqueName};
  for (std::size_t i = 0; i < names.size(); ++i) {
    *offsets[i] = static_cast<PTRDIFF>(at);
    at += (names[i].size() + 1) * sizeof(WCHAR);
  }
  ifi.jWinCharSet = static_cast<BYTE>(m.at("charset"));
  ifi.jWinPitchAndFamily = static_cast<BYTE>(m.at("pitch"));
  ifi.usWinWeight = static_cast<USHORT>(m.at("weight"));
  ifi.flInfo = static_cast<ULONG>(m.at("info"));
  ifi.fsSelection = FM_SEL_REGULAR;
  ifi.fwdUnitsPerEm = fword("em");
  ifi.fwdWinAscender = ifi.fwdMacAscender = ifi.fwdTypoAscender = fword("ascender");
  ifi.fwdWinDescender = fword("descender");
  ifi.fwdMacDescender = ifi.fwdTypoDescender = static_cast<FWORD>(-fword("descender"));
  ifi.fwdAveCharWidth = fword("average");
  ifi.fwdMaxCharInc = fword("maxinc");
  ifi.fwdCapHeight = ifi.fwdXHeight = fword("ascender");
  ifi.fwdUnderscoreSize = fword("underline-size");
  ifi.fwdUnderscorePosition = fword("underline-position");
  ifi.fwdStrikeoutSize = fword("strikeout-size");
  ifi.fwdStrikeoutPosition = fword("strikeout-position");
  ifi.chFirstChar = 0x20;
  ifi.chLastChar = 0xFF;
  ifi.chDefaultChar = 0x20;
  ifi.chBreakChar = 0x20;
  ifi.wcFirstChar = 0x20;
  ifi.wcLastChar = 0xFFE5;
  ifi.wcDefaultChar = 0x20;
  ifi.wcBreakChar = 0x20;
  ifi.ptlBaseline = {1, 0};
  ifi.ptlAspect = {1, 1};
  ifi.ptlCaret = {0, 1};
  ifi.rclFontBox = {0, fword("ascender"), fword("maxinc"), static_cast<LONG>(-fword("descender"))};

  const std::size_t symbol_at = kMetricsOffset + ifi.cjThis;
  const std::size_t total = symbol_at + font.symbol_set.size() + 1;
  std::vector<std::uint8_t> blob(total, 0);
  put_u32(blob, 0, static_cast<std::uint32_t>(total));
  put_u32(blob, 4, kMetricsOffset);
  put_u32(blob, kSymbolSetNameSlot, static_cast<std::uint32_t>(symbol_at));
  std::memcpy(blob.data() + kMetricsOffset, &ifi, sizeof ifi);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memcpy(blob.data() + kMetricsOffset + static_cast<std::size_t>(*offsets[i]), names[i].data(),
                names[i].size() * sizeof(WCHAR));
  }
  std::memcpy(blob.data() + symbol_at, font.symbol_set.data(), font.symbol_set.size());
  return blob;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && tool_io::is_help(argv[1])) {
    tool_io::Output out(kProgram);
    out.write(kUsage);
    return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
  }
  if (argc != 4 || std::string_view(argv[1]) != "-o") {
    std::fprintf(stderr, "%s", kUsage);
    return tool_io::kExitUsage;
  }
  const std::string folder = argv[2];
  const auto text = tool_io::read_file(kProgram, argv[3]);
  if (!text) return tool_io::kExitUsage;
  // The whole description is read and checked before anything is written, so a refused one
  // leaves no files.
  const auto fonts = parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), argv[3]);
  if (!fonts) return tool_io::kExitFailed;

  std::string manifest = "# Written by devfont-build; the driver's device-font resources.\n";
  for (const FontLine& font : *fonts) {
    const std::string name = "devfont_" + std::to_string(font.id) + ".bin";
    const std::vector<std::uint8_t> blob = build_blob(font);
    if (!tool_io::write_file(kProgram, (folder + "/" + name).c_str(), blob)) return tool_io::kExitUsage;
    manifest += std::to_string(kResourceType) + " " + std::to_string(font.id) + " " + name + "\n";
  }
  if (!tool_io::write_file(kProgram, (folder + "/data.txt").c_str(), manifest)) return tool_io::kExitUsage;
  return tool_io::kExitDone;
}
