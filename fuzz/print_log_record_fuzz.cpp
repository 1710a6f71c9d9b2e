// Fuzzes the reader of print-log lines: any bytes either parse or are refused, and what parses
// writes back through the field writer into a line that parses to the same fields.
#include "record_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto fields = zdrvlog::parse_record(line);
  if (!fields) return 0;
  std::string written;
  for (const zdrvlog::Field& field : *fields) {
    if (field.value) {
      zdrvlog::append_field(written, field.key, std::string_view(*field.value));
    } else {
      zdrvlog::append_field(written, field.key, std::nullopt);
    }
  }
  const auto again = zdrvlog::parse_record(written);
  if (!again || again->size() != fields->size()) std::abort();
  for (std::size_t i = 0; i < fields->size(); ++i) {
    if ((*again)[i].key != (*fields)[i].key || (*again)[i].value != (*fields)[i].value) std::abort();
  }
  return 0;
}
