// devfont-build: builds the graphics driver's device-font resources from their description.
//
//     devfont-build -o DIR DESCRIPTION
//
// Writes DIR/devfont_<id>.bin for each font and DIR/data.txt, the rescomp manifest that puts
// them into the driver as resources of type 258. A blob holds its total size (u32 at 0), the
// offset of its IFIMETRICS (u32 at 4; 576), the offset of its symbol-set name (u32 at 572),
// the IFIMETRICS with the face names after it, then the symbol-set name (8-bit, terminated).
// The IFIMETRICS is in this build's layout: the driver hands the engine a pointer into it.
#include <winplat/ddi.h>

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

std::optional<long> number_of(const std::string& word) {
  if (word.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(word.c_str(), &end, 0);
  if (*end != 0) return std::nullopt;
  return value;
}

constexpr const char* kMetricNames[] = {"charset", "weight", "pitch", "em", "ascender", "descender", "average",
                                        "maxinc", "underline-size", "underline-position", "strikeout-size",
                                        "strikeout-position", "info"};

std::optional<std::vector<FontLine>> parse(std::string_view text) {
  std::vector<FontLine> fonts;
  std::map<std::string, long> metrics;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto words = words_of(line);
    if (!words) {
      std::fprintf(stderr, "%s: line %d: unterminated text\n", kProgram, line_number);
      return std::nullopt;
    }
    if (words->empty() || (*words)[0][0] == '#') continue;
    const std::string& keyword = (*words)[0];
    if (keyword == "metrics") {
      for (std::size_t i = 1; i < words->size(); ++i) {
        const std::string& pair = (*words)[i];
        const std::size_t eq = pair.find('=');
        const std::string name = pair.substr(0, eq);
        bool known = false;
        for (const char* metric : kMetricNames) known = known || name == metric;
        const auto value = eq == std::string::npos ? std::nullopt : number_of(pair.substr(eq + 1));
        if (!known || !value) {
          std::fprintf(stderr, "%s: line %d: bad metric '%s'\n", kProgram, line_number, pair.c_str());
          return std::nullopt;
        }
        metrics[name] = *value;
      }
    } else if (keyword == "font" && words->size() == 4) {
      const auto id = number_of((*words)[1]);
      const auto face = utf16_from_utf8((*words)[2]);
      if (!id || *id <= 0 || *id > 0xFFFF || !face || face->empty() || (*words)[3].empty()) {
        std::fprintf(stderr, "%s: line %d: bad font line\n", kProgram, line_number);
        return std::nullopt;
      }
      for (const char* metric : kMetricNames) {
        if (!metrics.contains(metric)) {
          std::fprintf(stderr, "%s: line %d: metric '%s' not given\n", kProgram, line_number, metric);
          return std::nullopt;
        }
      }
      fonts.push_back({static_cast<int>(*id), *face, (*words)[3], metrics});
    } else {
      std::fprintf(stderr, "%s: line %d: unknown line\n", kProgram, line_number);
      return std::nullopt;
    }
  }
  if (fonts.empty()) {
    std::fprintf(stderr, "%s: no fonts\n", kProgram);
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
    std::printf("usage: %s -o DIR DESCRIPTION\n", kProgram);
    return tool_io::kExitDone;
  }
  if (argc != 4 || std::string_view(argv[1]) != "-o") {
    std::fprintf(stderr, "usage: %s -o DIR DESCRIPTION\n", kProgram);
    return tool_io::kExitUsage;
  }
  const std::string folder = argv[2];
  const auto text = tool_io::read_file(kProgram, argv[3]);
  if (!text) return tool_io::kExitUsage;
  const auto fonts = parse(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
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
