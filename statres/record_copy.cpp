// Extended record to flat record, by part mask. Counts handed to the monitor never exceed the
// arrays they describe.
#include "record_copy.h"

#include "node_lists.h"

#include <algorithm>
#include <cstring>

namespace statres {

namespace {

// Calls `visit(key)` for each node of a list, at most `count` of them.
template <typename Visit>
void for_each_node(DWORD first, DWORD count, Visit visit) {
  // Walks a list from its first key, handing visit the 0-based position and the key of each node.
  // It stops after count nodes, at a 0 next key, at max_list_length, or at the first key whose
  // bytes node_bytes cannot give. Positions therefore run 0, 1, 2 without gaps, and i + 1 in the
  // callers is the number of nodes visited.
  DWORD key = first;
  for (DWORD i = 0; i < count && key != 0 && i < max_list_length; ++i) {
    if (node_bytes(key, node_field_first) == nullptr) return;
    visit(i, key);
    key = next_of(key);
  }
}

// The texts are always copied; the command sets and their count are written only when the list has
// both a first key and a count.
void copy_model(const PRNINFO_EX& from, PRNINFO& to) {
  copy_text_field(to.model_name, sizeof to.model_name, text_of(from.model_name));
  copy_text_field(to.maker_name, sizeof to.maker_name, text_of(from.maker_name));
  copy_text_field(to.description, sizeof to.description, text_of(from.description));
  to.model_code = from.model_code;
  if (from.command_set_first != 0 && from.command_set_count != 0) {
    DWORD copied = 0;
    // Capping at 32 keeps the writes inside command_sets[32]: a count of 40 stops after 32 nodes,
    // and a list that ends after 5 nodes gives a count of 5.
    for_each_node(from.command_set_first, std::min<DWORD>(from.command_set_count, 32), [&](DWORD i, DWORD key) {
      to.command_sets[i] = read_node_u16(key, node_field_first);
      copied = i + 1;
    });
    to.command_set_count = copied;
  }
}

void copy_status(const PRNINFO_EX& from, PRNINFO& to) {
  DWORD listed = 0;
  DWORD sum = 0;
  DWORD first_code = 0;
  // The walk is not capped at 32, so sum takes every listed code while status_codes keeps only the
  // first 32 and status_count is capped afterwards.
  for_each_node(from.status_first, from.status_count, [&](DWORD i, DWORD key) {
    const DWORD code = read_node_u16(key, node_field_first);
    if (i == 0) first_code = code;
    if (i < 32) to.status_codes[i] = code;
    sum += code;
    listed = i + 1;
  });
  // Like the other lists, an empty status list leaves the flat record's status alone.
  if (listed == 0) return;
  to.status_count = std::min<DWORD>(listed, 32);
  if (listed == 1) {
    to.status_code = first_code;
  } else if (listed > 1) {
    // Several statuses become one code: codes 3 and 5 sum to 8, giving (8 << 16) + 107 = 524395.
    // The shift drops any bits of the sum above the low 16.
    to.status_code = (sum << 16) + 107;
  }
  to.online = from.online;
  to.error = from.error;
  to.busy = from.busy;
  // offline is derived from online rather than copied from the extended record's own offline byte.
  to.offline = from.online == 0 ? 1 : 0;
  to.status_input_tray = from.status_input_tray;
  to.status_output_tray = from.status_output_tray;
}

void copy_memory(const PRNINFO_EX& from, PRNINFO& to) {
  to.memory = from.memory;
  copy_text_field(to.version_text1, sizeof to.version_text1, text_of(from.version_text1));
  copy_text_field(to.version_text2, sizeof to.version_text2, text_of(from.version_text2));
  copy_text_field(to.version_text3, sizeof to.version_text3, text_of(from.version_text3));
}

void copy_fonts(const PRNINFO_EX& from, PRNINFO& to) {
  if (from.font_first == 0 || from.font_count == 0) return;
  DWORD copied = 0;
  for_each_node(from.font_first, std::min<DWORD>(from.font_count, 32), [&](DWORD i, DWORD key) {
    to.fonts[i] = read_node_u16(key, node_field_first);
    copied = i + 1;
  });
  to.font_count = copied;
}

void copy_input_trays(const PRNINFO_EX& from, PRNINFO& to) {
  if (from.input_tray_first == 0 || from.input_tray_count == 0) return;
  DWORD listed = 0;
  for_each_node(from.input_tray_first, from.input_tray_count, [&](DWORD i, DWORD key) {
    const DWORD id = read_node_u16(key, node_field_first);
    // Each node fills both tables, but they hold 64 and 16 pairs: with 20 trays, tray_count
    // becomes 20 and tray_level_count 16.
    if (i < 64) to.tray_papers[i] = {id, read_node_u16(key, node_field_second)};
    if (i < 16) to.tray_levels[i] = {id, read_node_u16(key, node_field_third)};
    listed = i + 1;
  });
  to.tray_count = std::min<DWORD>(listed, 64);
  to.tray_level_count = std::min<DWORD>(listed, 16);
}

void copy_options(const PRNINFO_EX& from, PRNINFO& to) {
  if (from.option_first == 0 || from.option_count == 0) return;
  // These fields are cleared only when an option list is present. duplex_installed is never
  // cleared here, only set, so a 1 from an earlier copy stays.
  to.duplex_word = 0;
  std::memset(to.cleared1692, 0, sizeof to.cleared1692);
  to.cleared1708 = 0;
  to.option_bits = 0;
  for_each_node(from.option_first, from.option_count, [&](DWORD, DWORD key) {
    // Only the option code is read: code 1 marks duplex, codes 5 and 6 set option bits, and any
    // other code is skipped.
    switch (read_node_u16(key, node_field_first)) {
      case 1:
        to.duplex_word = 1;
        to.duplex_installed = 1;
        break;
      case 5: to.option_bits |= 1; break;
      case 6: to.option_bits |= 2; break;
      default: break;
    }
  });
}

void copy_output_trays(const PRNINFO_EX& from, PRNINFO& to) {
  if (from.output_tray_first == 0 || from.output_tray_count == 0) return;
  DWORD listed = 0;
  for_each_node(from.output_tray_first, std::min<DWORD>(from.output_tray_count, 16), [&](DWORD i, DWORD key) {
    to.output_trays[i] = {read_node_u16(key, node_field_first), read_node_u16(key, node_field_second)};
    listed = i + 1;
  });
  to.output_tray_count = listed;
}

}  // namespace

void copy_text_field(char* field, std::size_t size, const char* text) {
  if (text == nullptr || size == 0) return;
  // Bounding strnlen at size - 1 leaves room for the terminator: with a 16-byte field, a
  // 20-character text gives 15 bytes and a 0.
  const std::size_t length = strnlen(text, size - 1);
  std::memcpy(field, text, length);
  field[length] = 0;
}

void copy_extended_to_flat(const PRNINFO_EX& from, PRNINFO& to, DWORD mask) {
  // Only the full mask zeroes the record and stamps its 2400-byte size. Any other mask rewrites
  // just its parts and keeps the rest, so 0xA refreshes only the status and the input trays.
  if (mask == part_everything) {
    std::memset(&to, 0, sizeof to);
    to.record_size = prninfo_size;
  }
  if (mask & part_model) copy_model(from, to);
  // Either status bit copies the whole status block, list and flags together.
  if (mask & (part_status_flags | part_status_list)) copy_status(from, to);
  if (mask & part_memory) copy_memory(from, to);
  if (mask & part_emulation) to.emulation = from.emulation;
  if (mask & part_fonts) copy_fonts(from, to);
  if (mask & part_input_trays) copy_input_trays(from, to);
  if (mask & part_options) copy_options(from, to);
  if (mask & part_output_trays) copy_output_trays(from, to);
}

}  // namespace statres
