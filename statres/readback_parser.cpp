// The readback reply: a sequence of blocks, each ESC and a letter, most of them running to their
// LF. Each block parser gets exactly the bytes of its block, so no field can be read past the
// reply; a block that does not fit the grammar ends the parse (or, inside a block whose extent is
// known, is passed over), and the record keeps what it had for the parts that did not come.
#include "readback_parser.h"

#include "module_state.h"
#include "name_tables.h"
#include "node_lists.h"
#include "record_copy.h"
#include "statres.h"
#include "status_tables.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace statres {

namespace {

constexpr BYTE esc = 0x1B;
constexpr BYTE lf = 0x0A;
constexpr std::size_t max_block = 256;
constexpr std::size_t max_pair_field = 7;

std::string_view text_view(std::span<const BYTE> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view first_chars(std::string_view text, std::size_t count) { return text.substr(0, count); }

// Splits a payload into the fields that end with CR; a trailing part without CR is `rest`.
std::vector<std::string_view> fields_ending_with_cr(std::string_view payload, std::string_view* rest = nullptr) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t at = payload.find('\r'); at != std::string_view::npos; at = payload.find('\r', start)) {
    fields.push_back(payload.substr(start, at - start));
    start = at + 1;
  }
  if (rest != nullptr) *rest = payload.substr(start);
  return fields;
}

void add_option_once(PRNINFO_EX& record, WORD code) {
  if (find_node(record.option_first, code) != 0) return;
  if (const DWORD node = append_node(record.option_first, node_size_option)) {
    write_node_u16(node, node_field_first, code);
    ++record.option_count;
  }
}

using OptionItem = std::pair<WORD, WORD>;  // option code and value

// Writes options into the record's list, reusing its nodes: a monitor polls the same printer
// again and again, and its lists seldom change length.
void store_options(PRNINFO_EX& record, const std::vector<OptionItem>& options) {
  record.option_count = resize_list(record.option_first, static_cast<DWORD>(options.size()), node_size_option);
  DWORD key = record.option_first;
  for (DWORD i = 0; i < record.option_count && key != 0; ++i, key = next_of(key)) {
    write_node_u16(key, node_field_first, options[i].first);
    write_node_u16(key, node_field_second, options[i].second);
  }
}

// "D": option items, each a letter, one skipped byte and value bytes up to CR.
void parse_option_items(PRNINFO_EX& record, std::string_view payload) {
  struct BitOption {
    char letter;
    BYTE bit;
    WORD code;
  };
  static constexpr BitOption bit_options[] = {
      {'O', 0x01, 5},   {'O', 0x02, 6},   {'O', 0x04, 9},   {'O', 0x08, 10},  {'O', 0x10, 14},  {'B', 0x01, 7},
      {'B', 0x02, 15},  {'B', 0x04, 13},  {'F', 0x01, 11},  {'F', 0x02, 12},  {'T', 0x01, 16},  {'T', 0x02, 17},
      {'T', 0x04, 104}, {'T', 0x08, 103}, {'T', 0x10, 101}, {'T', 0x20, 102}, {'T', 0x40, 105}, {'T', 0x80, 106}};
  std::vector<OptionItem> options;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\r');
    // An item must hold its letter, the skipped byte and its CR; a short one ends the block.
    if (end == std::string_view::npos || end < 2) break;
    const char letter = payload[0];
    const std::string_view value = payload.substr(2, end - 2);
    payload.remove_prefix(end + 1);
    if (letter == 'D') {
      if (value.size() < 2) break;
      options.emplace_back(1, static_cast<WORD>(static_cast<BYTE>(value[0]) | (static_cast<BYTE>(value[1]) << 8)));
    } else if (letter == 'H' || letter == 'M') {
      options.emplace_back(3, 0);
    } else if (letter == 'A') {
      options.emplace_back(4, 0);
    } else if (letter == 'O' || letter == 'B' || letter == 'F' || letter == 'T') {
      if (value.empty()) break;
      const auto bits = static_cast<BYTE>(value[0]);
      for (const auto& option : bit_options) {
        if (option.letter == letter && (bits & option.bit) != 0) options.emplace_back(option.code, 0);
      }
    }
    // Letters this library does not know are passed over.
  }
  store_options(record, options);
}

void parse_fonts(PRNINFO_EX& record, std::string_view payload) {
  // Names the table does not know leave no node.
  std::vector<WORD> ids;
  for (const auto name : fields_ending_with_cr(payload)) {
    const auto id = static_cast<WORD>(code_of_name(font_names(), first_chars(name, 127)));
    if (id != 0) ids.push_back(id);
  }
  record.font_count = resize_list(record.font_first, static_cast<DWORD>(ids.size()), node_size_font);
  DWORD key = record.font_first;
  for (DWORD i = 0; i < record.font_count && key != 0; ++i, key = next_of(key)) {
    write_node_u16(key, node_field_first, ids[i]);
  }
}

enum class PairList { InputPapers, InputLevels, OutputStates };

// "T", "Z" and "L": pairs of a name and a value, each ending with CR. An odd number of CRs ends
// the block without a change.
void parse_pairs(PRNINFO_EX& record, std::string_view payload, PairList kind) {
  const auto fields = fields_ending_with_cr(payload);
  if (fields.size() % 2 != 0) return;
  const auto pairs = static_cast<DWORD>(fields.size() / 2);
  const bool output = kind == PairList::OutputStates;
  DWORD& count = output ? record.output_tray_count : record.input_tray_count;
  DWORD& first = output ? record.output_tray_first : record.input_tray_first;
  const bool kept = pairs == count;
  if (!kept) {
    free_list(first);
    first = new_list(pairs, output ? node_size_output_tray : node_size_input_tray);
    count = first == 0 ? 0 : pairs;
  }
  std::vector<DWORD> nodes;
  for (DWORD key = first; key != 0 && nodes.size() < count; key = next_of(key)) {
    if (node_bytes(key, node_field_first) == nullptr) break;
    nodes.push_back(key);
  }
  const auto known = static_cast<DWORD>(nodes.size());
  DWORD taken = 0;  // nodes handed out in order to ids not found
  for (DWORD i = 0; i < pairs; ++i) {
    const std::string_view name = first_chars(fields[2 * i], max_pair_field);
    const std::string_view value = first_chars(fields[2 * i + 1], max_pair_field);
    const auto id = static_cast<WORD>(
        code_of_name(output ? reply_output_tray_names() : reply_input_tray_names(), name));
    // In a fresh list only the nodes already handed out carry ids.
    DWORD node = 0;
    for (DWORD at = 0; at < std::min(kept ? known : taken, known); ++at) {
      if (read_node_u16(nodes[at], node_field_first) == id) {
        node = nodes[at];
        break;
      }
    }
    if (node == 0) {
      if (taken >= known) continue;
      node = nodes[taken++];
      write_node_u16(node, node_field_first, id);
    }
    switch (kind) {
      case PairList::InputPapers:
        write_node_u16(node, node_field_second, static_cast<WORD>(code_of_name(reply_paper_names(), value)));
        break;
      case PairList::InputLevels:
        write_node_u16(node, node_field_third, static_cast<WORD>(read_decimal(value, 0xFFFF)));
        break;
      case PairList::OutputStates:
        write_node_u16(node, node_field_second, static_cast<WORD>(read_decimal(value, 0xFFFF)));
        break;
    }
  }
}

void parse_versions(PRNINFO_EX& record, std::string_view payload) {
  std::string_view rest;
  auto fields = fields_ending_with_cr(payload, &rest);
  fields.push_back(rest);  // the sixth field ends with the block's LF
  DWORD* texts[] = {&record.version_text1, &record.version_text2, &record.version_text3};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t field = 2 * i + 1;
    if (field >= fields.size()) break;
    replace_short_text(*texts[i], first_chars(fields[field], 6), 7);
  }
}

// "S": codes separated by "," and ended by CR, the online digit, a skipped byte, the input tray
// name (ended by CR or ESC) and, after a CR, the output tray name. False when the block does not
// fit that form.
bool parse_status(PRNINFO_EX& record, std::string_view block) {
  if (block.size() < 3) return false;
  std::string_view body = block.substr(3);
  const std::size_t codes_end = body.find('\r');
  if (codes_end == std::string_view::npos) return false;
  const std::string_view codes = body.substr(0, codes_end);
  body.remove_prefix(codes_end + 1);
  if (body.size() < 2) return false;
  const char digit = body[0];
  body.remove_prefix(2);
  const std::size_t input_end = body.find_first_of("\r\x1B");
  const std::string_view input_name = body.substr(0, input_end);
  std::optional<std::string_view> output_name;
  if (input_end != std::string_view::npos && body[input_end] == '\r') {
    const std::string_view after = body.substr(input_end + 1);
    output_name = after.substr(0, after.find('\x1B'));
  }

  const auto count = static_cast<DWORD>(std::count(codes.begin(), codes.end(), ',') + 1);
  if (count != record.status_count || list_length(record.status_first) != count) {
    free_list(record.status_first);
    record.status_first = new_list(count, node_size_status);
  }
  record.status_count = record.status_first == 0 ? 0 : count;
  record.error = 0;
  std::string_view rest = codes;
  for (DWORD i = 0; i < record.status_count; ++i) {
    const std::size_t comma = rest.find(',');
    const DWORD code = read_decimal(rest.substr(0, comma), 0xFFFF);
    write_node_u16(node_at(record.status_first, i), node_field_first, static_cast<WORD>(code));
    if (class_of_status(code) == 2) record.error = 1;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  record.online = digit == '0' ? 1 : 0;
  const int input = code_of_name(reply_input_tray_names(), first_chars(input_name, max_pair_field));
  record.status_input_tray = static_cast<DWORD>(std::max(input, 0));
  record.status_output_tray =
      output_name ? static_cast<DWORD>(code_of_name(reply_output_tray_names(), first_chars(*output_name, max_pair_field)))
                  : 0;
  return true;
}

// The extent of a block that runs to its LF: its length with the LF, or nothing when no LF
// comes within the block's bound and the reply.
std::optional<std::size_t> block_to_lf(std::span<const BYTE> rest) {
  const std::size_t bound = std::min(rest.size(), max_block);
  const void* found = std::memchr(rest.data(), lf, bound);
  if (found == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const BYTE*>(found) - rest.data()) + 1;
}

// The "S" block ends at an ESC followed by " ", or at an LF; the parse resumes just after the
// terminator's first byte, as the printer's replies are framed.
std::optional<std::size_t> status_block_end(std::span<const BYTE> rest) {
  const std::size_t bound = std::min(rest.size(), max_block);
  for (std::size_t i = 2; i < bound; ++i) {
    if (rest[i] == lf || (rest[i] == esc && i + 1 < rest.size() && rest[i + 1] == ' ')) return i;
  }
  return std::nullopt;
}

}  // namespace

DWORD read_decimal(std::string_view text, DWORD limit) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), limit);
  }
  return static_cast<DWORD>(value);
}

DWORD parse_readback(PRNINFO_EX& record, std::span<const BYTE> reply) {
  DWORD mask = 0;
  std::size_t at = 0;
  while (at < reply.size() && reply[at] != 0) {
    const auto rest = reply.subspan(at);
    if (rest[0] != esc || rest.size() < 2) break;
    const char letter = static_cast<char>(rest[1]);
    if (letter == ' ') {
      at += 2;
      continue;
    }
    if (letter == 'S') {
      const auto end = status_block_end(rest);
      if (!end) break;
      if (parse_status(record, text_view(rest.first(*end)))) mask |= part_status_flags | part_status_list;
      at += *end + 1;
      continue;
    }
    const auto length = block_to_lf(rest);
    if (!length) break;
    // The payload starts at the block's fourth byte and ends before its LF.
    const std::string_view block = text_view(rest.first(*length - 1));
    const std::string_view payload = block.size() > 3 ? block.substr(3) : std::string_view{};
    switch (letter) {
      case 'A':
        if (payload.empty()) break;
        if (payload[0] != '0') add_option_once(record, 4);
        mask |= part_options;
        break;
      case 'C':
        if (payload.empty()) break;
        if (payload[0] != '0') add_option_once(record, 1);
        mask |= part_duplex_query;
        break;
      case 'D':
        parse_option_items(record, payload);
        mask |= part_options;
        break;
      case 'E':
        record.emulation = static_cast<DWORD>(std::max(code_of_name(emulation_names(), first_chars(payload, 4)), 0));
        mask |= part_emulation;
        break;
      case 'F':
        parse_fonts(record, payload);
        mask |= part_fonts;
        break;
      case 'L':
        parse_pairs(record, payload, PairList::OutputStates);
        mask |= part_output_trays;
        break;
      case 'M':
        record.memory = read_decimal(first_chars(payload, 15), 0xFFFFFFFF);
        mask |= part_memory;
        break;
      case 'T':
        parse_pairs(record, payload, PairList::InputPapers);
        mask |= part_input_trays;
        break;
      case 'V':
        parse_versions(record, payload);
        mask |= part_memory;
        break;
      case 'Z':
        parse_pairs(record, payload, PairList::InputLevels);
        mask |= part_input_trays;
        break;
      default: return mask;  // a letter outside the grammar ends the parse
    }
    at += *length;
  }
  return mask;
}

void parse_device_id(PRNINFO_EX& record, std::span<const BYTE> id) {
  record.kind = prninfo_ex_kind;
  record.size = prninfo_ex_size;
  constexpr std::size_t max_field = 255;
  std::size_t at = 0;
  while (at < id.size()) {
    const auto rest = id.subspan(at);
    const void* found = std::memchr(rest.data(), ';', std::min(rest.size(), max_field));
    if (found == nullptr) {
      // A field longer than the bound is passed over; one cut short by the end is not read.
      const void* later = std::memchr(rest.data(), ';', rest.size());
      if (later == nullptr) break;
      at += static_cast<std::size_t>(static_cast<const BYTE*>(later) - rest.data()) + 1;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const BYTE*>(found) - rest.data()) + 1;
    at += length;
    const std::string_view field = text_view(rest.first(length));
    if (field.size() < 5) continue;
    const std::string_view key = field.substr(0, 4);
    // The value without its closing ";"; a text stops at a zero byte, as the record's texts do.
    std::string_view value = field.substr(4, field.size() - 5);
    value = value.substr(0, value.find('\0'));
    if (key == "MFG:") {
      free_text(record.maker_name);
      record.maker_name = new_text(value);
    } else if (key == "CMD:") {
      free_list(record.command_set_first);
      record.command_set_count = 0;
      std::string_view items = value;
      for (;;) {
        const std::size_t comma = items.find(',');
        const std::string_view item = first_chars(items.substr(0, comma), max_pair_field);
        const DWORD node = append_node(record.command_set_first, node_size_command_set);
        if (node == 0) break;
        write_node_u16(node, node_field_first, static_cast<WORD>(std::max(code_of_name(emulation_names(), item), 0)));
        ++record.command_set_count;
        if (comma == std::string_view::npos) break;
        items.remove_prefix(comma + 1);
      }
    } else if (key == "MDL:" || key == "DES:") {
      DWORD& text = key == "MDL:" ? record.model_name : record.description;
      free_text(text);
      text = new_text(value);
      record.model_code = text == 0 ? 255 : static_cast<BYTE>(code_of_name(model_names(), value));
    }
  }
}

}  // namespace statres

// ---- Exports ---------------------------------------------------------------------------------

namespace {

std::span<const BYTE> input_bytes(const BYTE* data, int length) {
  if (data == nullptr || length <= 0) return {};
  return {data, static_cast<std::size_t>(length)};
}

// Runs a parse into a temporary extended record and copies the parts it filled.
template <typename Parse>
BOOL parse_into_flat(PRNINFO* record, Parse parse) {
  if (record == nullptr) return FALSE;
  auto* temporary = static_cast<PRNINFO_EX*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(PRNINFO_EX)));
  if (temporary == nullptr) return FALSE;
  const DWORD mask = parse(*temporary);
  statres::copy_extended_to_flat(*temporary, *record, mask);
  statres::free_record_parts(*temporary);
  GlobalFree(temporary);
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI SetPrnInfoExFromReadbackCmd(PRNINFO_EX* record, const BYTE* reply, int length) {
  if (record == nullptr) return FALSE;
  statres::module_state().parse_mask = statres::parse_readback(*record, input_bytes(reply, length));
  return TRUE;
}

extern "C" BOOL WINAPI SetPrnInfoFromReadbackCmd(PRNINFO* record, const BYTE* reply, int length) {
  return parse_into_flat(record, [&](PRNINFO_EX& temporary) {
    const DWORD mask = statres::parse_readback(temporary, input_bytes(reply, length));
    statres::module_state().parse_mask = mask;
    return mask;
  });
}

extern "C" BOOL WINAPI SetModelInfoExFromDeviceID(PRNINFO_EX* record, const BYTE* id, int length) {
  if (record == nullptr) return FALSE;
  statres::parse_device_id(*record, input_bytes(id, length));
  return TRUE;
}

extern "C" BOOL WINAPI SetModelInfoFromDeviceID(PRNINFO* record, const BYTE* id, int length) {
  return parse_into_flat(record, [&](PRNINFO_EX& temporary) {
    statres::parse_device_id(temporary, input_bytes(id, length));
    return static_cast<DWORD>(statres::part_model);
  });
}

void statres::free_extended_record_parts(PRNINFO_EX& record) { free_record_parts(record); }
