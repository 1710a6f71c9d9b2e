// The name tables that turn the printer's words, and the monitor's, into codes: a row is a text
// and its code, and the end row (a null text) gives the code of any other text.
#pragma once

#include <winplat/types.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace statres {

struct NameCode {
  const char* name;  // null: the end row, giving the default code
  int code;
};

// The code of the first row whose text equals `name` exactly; the end row's code otherwise;
// -1 for a table without rows.
int code_of_name(std::span<const NameCode> table, std::string_view name);

// The same lookup for the parsers of the printer's words, which look up a name for nearly every
// field: a hash of each table, built at compile time from its rows (the first row of a text
// wins, as above), so that a lookup costs one probe or two instead of a walk of the rows.
struct NameSlot {
  const char* name = nullptr;  // null: an empty slot
  std::uint64_t head = 0;      // the first eight bytes, packed
  std::uint32_t length = 0;
  int code = 0;
};

struct NameIndexView {
  std::span<const NameSlot> slots;  // a power of two
  int default_code;
};

// The first eight bytes of a text, the first in the lowest byte; zero bytes beyond its end.
// At run time on a little-endian host the bytes are read with two loads that may overlap, so
// that a short name costs no loop; both ways give the same number.
constexpr std::uint64_t pack_name_head(const char* text, std::size_t length) {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
    std::uint64_t head = 0;
    if (length >= 8) {
      std::memcpy(&head, text, 8);
    } else if (length >= 4) {
      std::uint32_t low, high;
      std::memcpy(&low, text, 4);
      std::memcpy(&high, text + length - 4, 4);
      head = low | std::uint64_t{high} << (8 * (length - 4));
    } else if (length >= 2) {
      std::uint16_t low, high;
      std::memcpy(&low, text, 2);
      std::memcpy(&high, text + length - 2, 2);
      head = low | std::uint64_t{high} << (8 * (length - 2));
    } else if (length == 1) {
      head = static_cast<unsigned char>(text[0]);
    }
    return head;
  }
  std::uint64_t head = 0;
  for (std::size_t i = 0; i < length && i < 8; ++i) head |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  return head;
}

constexpr std::size_t first_name_slot(std::uint64_t head, std::size_t length, std::size_t mask) {
  return static_cast<std::size_t>(((head ^ length) * 0x9E3779B97F4A7C15ull) >> 40) & mask;
}

inline int code_of_indexed_name(const NameIndexView& index, std::string_view name) {
  const std::uint64_t head = pack_name_head(name.data(), name.size());
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t at = first_name_slot(head, name.size(), mask);; at = (at + 1) & mask) {
    const NameSlot& slot = index.slots[at];
    if (slot.name == nullptr) return index.default_code;
    if (slot.head == head && slot.length == name.size() &&
        (name.size() <= 8 || std::memcmp(slot.name + 8, name.data() + 8, name.size() - 8) == 0)) {
      return slot.code;
    }
  }
}

NameIndexView reply_input_tray_index();
NameIndexView reply_output_tray_index();
NameIndexView reply_paper_index();
NameIndexView emulation_index();
NameIndexView font_index();
NameIndexView model_index();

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
