// The name tables that turn the printer's words, and the monitor's, into codes: a row is a text
// and its code, and the end row (a null text) gives the code of any other text.
#pragma once

#include <winplat/types.h>

#include <span>
#include <string_view>

namespace statres {

struct NameCode {
  const char* name;  // null: the end row, giving the default code
  int code;
};

// The code of the first row whose text equals `name` exactly; the end row's code otherwise;
// -1 for a table without rows.
int code_of_name(std::span<const NameCode> table, std::string_view name);

// The printer's readback words.
std::span<const NameCode> reply_input_tray_names();
std::span<const NameCode> reply_output_tray_names();
std::span<const NameCode> reply_paper_names();
std::span<const NameCode> emulation_names();  // also the command sets of the device ID
std::span<const NameCode> font_names();        // also the monitor's font names
// The device ID's model and description tables (one entry each).
std::span<const NameCode> model_names();

// The monitor's record.
std::span<const NameCode> monitor_input_tray_names();
std::span<const NameCode> monitor_output_tray_names();
std::span<const NameCode> monitor_command_set_names();
std::span<const NameCode> monitor_paper_names();

struct PaperSize {
  int width_mm;
  int length_mm;
  int paper_code;
};
std::span<const PaperSize> monitor_paper_sizes();

}  // namespace statres
