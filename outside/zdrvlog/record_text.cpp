/*
 * Turns a record's fields into the log's tab-separated line and back. append_field escapes each
 * value as it appends it. parse_record splits a line at tabs, checks each key and hands the value
 * to parse_value, which undoes those escapes, so a value written by append_field reads back
 * unchanged.
 */
#include "record_text.h"

#include <set>

namespace zdrvlog {

void append_field(std::string& line, std::string_view key, std::optional<std::string_view> value) {
  if (!line.empty()) line += '\t';
  line += key;
  line += '=';
  if (!value) {
    line += "\\N";
    return;
  }
  for (const char c : *value) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

namespace {

// The outer optional is empty for a malformed value and the inner one for "\N". A "\N" inside a
// longer value reaches the default case through 'N' and is refused, as is a backslash at the very
// end.
std::optional<std::optional<std::string>> parse_value(std::string_view text) {
  if (text == "\\N") return std::optional<std::string>();
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        value += '\\';
        break;
      case 't':
        value += '\t';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return std::optional<std::string>(std::move(value));
}

}  // namespace

std::optional<std::vector<Field>> parse_record(std::string_view line) {
  if (line.empty()) return std::nullopt;
  std::vector<Field> fields;
  std::set<std::string, std::less<>> keys;
  std::size_t start = 0;
  // Using <= lets the text after the last tab form a field, so a line ending in a tab yields an
  // empty last field, which has no '=' and makes the whole line refused.
  while (start <= line.size()) {
    std::size_t end = line.find('\t', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view field = line.substr(start, end - start);
    const std::size_t equals = field.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string_view key = field.substr(0, equals);
    if (key.find('\\') != std::string_view::npos || keys.count(key) != 0) return std::nullopt;
    auto value = parse_value(field.substr(equals + 1));
    if (!value) return std::nullopt;
    keys.emplace(key);
    fields.push_back(Field{std::string(key), std::move(*value)});
    start = end + 1;
  }
  return fields;
}

}  // namespace zdrvlog
