// The print log's line format: one record a line, fields separated by tabs, each field
// "key=value". In values a backslash escapes itself, the tab, the line end and the carriage
// return (\\, \t, \n, \r), and "\N" alone stands for a text the record did not give (NULL).
// The library writes lines with these helpers; readers of a log file parse them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zdrvlog {

struct Field {
  std::string key;
  std::optional<std::string> value;  // nothing for "\N"
};

// Appends "key=value" with the escapes, after a tab unless the line is empty.
void append_field(std::string& line, std::string_view key, std::optional<std::string_view> value);

// One line, without its line end. Nothing for a line that is not a record: an empty line, a
// field without "=" or with an empty key, a key holding a backslash, an unknown or unfinished
// escape, "\N" inside a longer value, or a key given twice.
std::optional<std::vector<Field>> parse_record(std::string_view line);

}  // namespace zdrvlog
