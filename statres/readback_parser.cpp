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
#include <bit>
#include <cstring>
#include <optional>

namespace statres {

namespace {

constexpr BYTE esc = 0x1B;
constexpr BYTE lf = 0x0A;
constexpr std::size_t max_block = 256;
constexpr std::size_t max_pair_field = 7;

// What one block can hold bounds every list it makes: a field holds at least its CR, a bit item
// of "D" (letter, skipped byte, value byte, CR) gives at most eight options, a code of "S" at
// least its separator. So the parsers keep their fields and nodes on the stack.
constexpr std::size_t max_fields = max_block;
constexpr std::size_t max_options = (max_block / 4) * 8;

std::string_view text_view(std::span<const BYTE> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view first_chars(std::string_view text, std::size_t count) { return text.substr(0, count); }

// The fields of a block's payload that end with CR; what follows the last CR is `rest`.
struct Fields {
  struct Field {
    std::uint16_t start;
    std::uint16_t length;
  };
  std::string_view payload;
  std::string_view rest;
  std::size_t count;
  Field items[max_fields];  // left unset until the scan fills them

  std::string_view operator[](std::size_t i) const { return payload.substr(items[i].start, items[i].length); }
};

// Eight bytes at a time: the bytes of a word that equal `value` get their high bit set, exactly
// (no carry runs from one byte into the next).
std::uint64_t bytes_equal(std::uint64_t word, BYTE value) {
  constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t x = word ^ (0x0101010101010101ull * value);
  return ~(((x & low7) + low7) | x | low7);
}

std::uint64_t load_word(const BYTE* at) {
  std::uint64_t word;
  std::memcpy(&word, at, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;  // the first byte lowest
}

// One pass over a block that runs to its LF: finds the LF within the block's bound and the
// reply, and on the way the CRs of the payload, which starts at the block's fourth byte. Returns
// the block's length with the LF, or 0 when no LF comes; whole words are read only where the
// bound leaves eight bytes.
std::size_t scan_block(std::span<const BYTE> rest, Fields& fields) {
  constexpr std::size_t payload_start = 3;
  const BYTE* const data = rest.data();
  const std::size_t bound = std::min(rest.size(), max_block);
  std::size_t count = 0;
  std::size_t start = payload_start;
  const auto take_cr = [&](std::size_t at) {
    if (at < payload_start) return;
    fields.items[count++] = {static_cast<std::uint16_t>(start - payload_start), static_cast<std::uint16_t>(at - start)};
    start = at + 1;
  };
  const auto finish = [&](std::size_t lf_at) {
    const char* text = reinterpret_cast<const char*>(data);
    // Empty views still point into the reply, as they are copied from.
    const std::size_t payload_at = std::min(lf_at, payload_start);
    const std::size_t rest_at = std::min(lf_at, start);
    fields.payload = std::string_view(text + payload_at, lf_at - payload_at);
    fields.rest = std::string_view(text + rest_at, lf_at - rest_at);
    fields.count = count;
    return lf_at + 1;
  };
  std::size_t i = 0;
  for (; i + 8 <= bound; i += 8) {
    const std::uint64_t word = load_word(data + i);
    const std::uint64_t lfs = bytes_equal(word, lf);
    std::uint64_t crs = bytes_equal(word, '\r');
    if (lfs != 0) crs &= (lfs & (0 - lfs)) - 1;  // only the CRs before the LF
    for (; crs != 0; crs &= crs - 1) take_cr(i + static_cast<std::size_t>(std::countr_zero(crs)) / 8);
    if (lfs != 0) return finish(i + static_cast<std::size_t>(std::countr_zero(lfs)) / 8);
  }
  for (; i < bound; ++i) {
    if (data[i] == lf) return finish(i);
    if (data[i] == '\r') take_cr(i);
  }
  return 0;
}

void add_option_once(PRNINFO_EX& record, WORD code) {
  // One walk finds the code or the end of the list; a list cut by a node too small to hold a
  // code takes the general path.
  DWORD last = 0;
  NodeView last_view{};
  DWORD key = record.option_first;
  DWORD walked = 0;
  for (; key != 0 && walked < max_list_length; ++walked) {
    const NodeView node = view_node(key);
    if (node.size < node_field_first + 2) break;
    if (node_u16(node, node_field_first) == code) return;
    last = key;
    last_view = node;
    key = next_in(node);
  }
  if (key != 0) {
    if (find_node(record.option_first, code) != 0) return;
    if (const DWORD node = append_node(record.option_first, node_size_option)) {
      write_node_u16(node, node_field_first, code);
      ++record.option_count;
    }
    return;
  }
  NodeView fresh{};
  const DWORD node = new_node_view(node_size_option, fresh);
  if (node == 0) return;
  if (last == 0) {
    record.option_first = node;
  } else {
    set_next_in(last_view, node);
  }
  put_node_u16(fresh, node_field_first, code);
  ++record.option_count;
}

struct OptionItem {
  WORD code;
  WORD value;
};

// "D": option items, each a letter, one skipped byte and value bytes up to CR. The options are
// written into the record's list, reusing its nodes: a monitor polls the same printer again and
// again, and its lists seldom change length.
void parse_option_items(PRNINFO_EX& record, const Fields& items) {
  static constexpr WORD option_bits_o[8] = {5, 6, 9, 10, 14, 0, 0, 0};
  static constexpr WORD option_bits_b[8] = {7, 15, 13, 0, 0, 0, 0, 0};
  static constexpr WORD option_bits_f[8] = {11, 12, 0, 0, 0, 0, 0, 0};
  static constexpr WORD option_bits_t[8] = {16, 17, 104, 103, 101, 102, 105, 106};
  OptionItem options[max_options];
  std::size_t count = 0;
  for (std::size_t i = 0; i < items.count; ++i) {
    const std::string_view item = items[i];
    // An item must hold its letter, the skipped byte and its CR; a short one ends the block.
    if (item.size() < 2 || count + 8 > max_options) break;
    const std::string_view value = item.substr(2);
    const WORD* bits = nullptr;
    bool short_value = false;
    switch (item[0]) {
      case 'D':
        short_value = value.size() < 2;
        if (!short_value) {
          options[count++] = {1, static_cast<WORD>(static_cast<BYTE>(value[0]) | (static_cast<BYTE>(value[1]) << 8))};
        }
        break;
      case 'H':
      case 'M': options[count++] = {3, 0}; break;
      case 'A': options[count++] = {4, 0}; break;
      case 'O': bits = option_bits_o; break;
      case 'B': bits = option_bits_b; break;
      case 'F': bits = option_bits_f; break;
      case 'T': bits = option_bits_t; break;
      default: break;  // letters this library does not know are passed over
    }
    if (bits != nullptr) {
      short_value = value.empty();
      const auto set = short_value ? 0u : static_cast<BYTE>(value[0]);
      for (unsigned bit = 0; bit < 8; ++bit) {
        if ((set & (1u << bit)) != 0 && bits[bit] != 0) options[count++] = {bits[bit], 0};
      }
    }
    if (short_value) break;
  }
  NodeView nodes[max_options];
  record.option_count = resize_list_views(record.option_first, static_cast<DWORD>(count), node_size_option, nodes);
  for (DWORD i = 0; i < record.option_count; ++i) {
    put_node_u16(nodes[i], node_field_first, options[i].code);
    put_node_u16(nodes[i], node_field_second, options[i].value);
  }
}

void parse_fonts(PRNINFO_EX& record, const Fields& fields) {
  // Names the table does not know leave no node.
  WORD ids[max_fields];
  std::size_t count = 0;
  for (std::size_t i = 0; i < fields.count; ++i) {
    const auto id = static_cast<WORD>(code_of_indexed_name(font_index(), first_chars(fields[i], 127)));
    if (id != 0) ids[count++] = id;
  }
  NodeView nodes[max_fields];
  record.font_count = resize_list_views(record.font_first, static_cast<DWORD>(count), node_size_font, nodes);
  for (DWORD i = 0; i < record.font_count; ++i) put_node_u16(nodes[i], node_field_first, ids[i]);
}

enum class PairList { InputPapers, InputLevels, OutputStates };

// "T", "Z" and "L": pairs of a name and a value, each ending with CR. An odd number of CRs ends
// the block without a change.
void parse_pairs(PRNINFO_EX& record, const Fields& fields, PairList kind) {
  if (fields.count % 2 != 0) return;
  const auto pairs = static_cast<DWORD>(fields.count / 2);
  const bool output = kind == PairList::OutputStates;
  DWORD& count = output ? record.output_tray_count : record.input_tray_count;
  DWORD& first = output ? record.output_tray_first : record.input_tray_first;
  const bool kept = pairs == count;
  NodeView nodes[max_fields / 2];
  DWORD known = 0;
  if (kept) {
    for (DWORD key = first; key != 0 && known < count;) {
      const NodeView node = view_node(key);
      if (node.bytes == nullptr) break;
      nodes[known++] = node;
      key = next_in(node);
    }
  } else {
    free_list(first);
    first = new_list_views(pairs, output ? node_size_output_tray : node_size_input_tray, nodes);
    count = first == 0 ? 0 : pairs;
    known = count;
  }
  const NameIndexView names = output ? reply_output_tray_index() : reply_input_tray_index();
  DWORD taken = 0;  // nodes handed out in order to ids not found
  for (DWORD i = 0; i < pairs; ++i) {
    const std::string_view name = first_chars(fields[2 * i], max_pair_field);
    const std::string_view value = first_chars(fields[2 * i + 1], max_pair_field);
    const auto id = static_cast<WORD>(code_of_indexed_name(names, name));
    // In a fresh list only the nodes already handed out carry ids.
    const NodeView* node = nullptr;
    const DWORD searched = std::min(kept ? known : taken, known);
    for (DWORD at = 0; at < searched; ++at) {
      if (node_u16(nodes[at], node_field_first) == id) {
        node = &nodes[at];
        break;
      }
    }
    if (node == nullptr) {
      if (taken >= known) continue;
      node = &nodes[taken++];
      put_node_u16(*node, node_field_first, id);
    }
    switch (kind) {
      case PairList::InputPapers:
        put_node_u16(*node, node_field_second, static_cast<WORD>(code_of_indexed_name(reply_paper_index(), value)));
        break;
      case PairList::InputLevels:
        put_node_u16(*node, node_field_third, static_cast<WORD>(read_decimal(value, 0xFFFF)));
        break;
      case PairList::OutputStates:
        put_node_u16(*node, node_field_second, static_cast<WORD>(read_decimal(value, 0xFFFF)));
        break;
    }
  }
}

void parse_versions(PRNINFO_EX& record, const Fields& fields) {
  DWORD* texts[] = {&record.version_text1, &record.version_text2, &record.version_text3};
  for (std::size_t i = 0; i < 3; ++i) {
    // The sixth field ends with the block's LF: it is what follows the last CR.
    const std::size_t field = 2 * i + 1;
    if (field > fields.count) break;
    const std::string_view text = field == fields.count ? fields.rest : fields[field];
    replace_short_text(*texts[i], first_chars(text, 6), 7);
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
  std::size_t input_end = 0;
  while (input_end < body.size() && body[input_end] != '\r' && body[input_end] != '\x1B') ++input_end;
  const std::string_view input_name = body.substr(0, input_end);
  std::optional<std::string_view> output_name;
  if (input_end < body.size() && body[input_end] == '\r') {
    const std::string_view after = body.substr(input_end + 1);
    output_name = after.substr(0, after.find('\x1B'));
  }

  // The list is kept when it holds exactly as many nodes as there are codes.
  const auto count = static_cast<DWORD>(std::count(codes.begin(), codes.end(), ',') + 1);
  NodeView nodes[max_block];
  bool kept = count == record.status_count;
  if (kept) {
    DWORD have = 0;
    DWORD key = record.status_first;
    for (; key != 0 && have < count; ++have) {
      nodes[have] = view_node(key);
      if (nodes[have].bytes == nullptr) break;
      key = next_in(nodes[have]);
    }
    kept = have == count && (key == 0 || view_node(key).bytes == nullptr);
  }
  if (!kept) {
    free_list(record.status_first);
    record.status_first = new_list_views(count, node_size_status, nodes);
  }
  record.status_count = record.status_first == 0 ? 0 : count;
  record.error = 0;
  const char* at = codes.data();
  const char* const end = at + codes.size();
  for (DWORD i = 0; i < record.status_count; ++i) {
    const char* code_end = at;
    while (code_end != end && *code_end != ',') ++code_end;
    const DWORD code = read_decimal(std::string_view(at, static_cast<std::size_t>(code_end - at)), 0xFFFF);
    put_node_u16(nodes[i], node_field_first, static_cast<WORD>(code));
    if (class_of_status(code) == 2) record.error = 1;
    at = code_end == end ? end : code_end + 1;
  }
  record.online = digit == '0' ? 1 : 0;
  const int input = code_of_indexed_name(reply_input_tray_index(), first_chars(input_name, max_pair_field));
  record.status_input_tray = static_cast<DWORD>(std::max(input, 0));
  record.status_output_tray =
      output_name ? static_cast<DWORD>(code_of_indexed_name(reply_output_tray_index(),
                                                            first_chars(*output_name, max_pair_field)))
                  : 0;
  return true;
}

// The "S" block ends at an ESC followed by " ", or at an LF; the parse resumes just after the
// terminator's first byte, as the printer's replies are framed. Eight bytes at a time, as
// scan_block; an ESC may look one byte past the block's bound, never past the reply.
std::optional<std::size_t> status_block_end(std::span<const BYTE> rest) {
  const std::size_t bound = std::min(rest.size(), max_block);
  const auto ends_here = [&](std::size_t i) {
    return rest[i] == lf || (rest[i] == esc && i + 1 < rest.size() && rest[i + 1] == ' ');
  };
  std::size_t i = 2;
  for (; i + 8 <= bound; i += 8) {
    const std::uint64_t word = load_word(rest.data() + i);
    for (std::uint64_t found = bytes_equal(word, lf) | bytes_equal(word, esc); found != 0; found &= found - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      if (ends_here(at)) return at;
    }
  }
  for (; i < bound; ++i) {
    if (ends_here(i)) return i;
  }
  return std::nullopt;
}

// The device ID's keys, as the four bytes of a field's start read as one number.
constexpr std::uint32_t key_of(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<BYTE>(text[0])) | static_cast<std::uint32_t>(static_cast<BYTE>(text[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<BYTE>(text[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<BYTE>(text[3])) << 24;
}

std::uint32_t key_at(const BYTE* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// "CMD:": the command-set list rebuilt from the value's items, separated by ",". Its nodes are
// reused, cleared as fresh ones would be.
void parse_command_sets(PRNINFO_EX& record, std::string_view items) {
  constexpr std::size_t max_items = max_block;  // a field holds at most 255 characters
  const auto count = static_cast<DWORD>(std::count(items.begin(), items.end(), ',') + 1);
  NodeView nodes[max_items];
  record.command_set_count = resize_list_views(record.command_set_first, count, node_size_command_set, nodes);
  const char* at = items.data();
  const char* const end = at + items.size();
  for (DWORD i = 0; i < record.command_set_count; ++i) {
    const char* item_end = at;
    while (item_end != end && *item_end != ',') ++item_end;
    const std::string_view item = first_chars(std::string_view(at, static_cast<std::size_t>(item_end - at)), max_pair_field);
    std::memset(nodes[i].bytes + node_field_first, 0, nodes[i].size - node_field_first);
    put_node_u16(nodes[i], node_field_first, static_cast<WORD>(std::max(code_of_indexed_name(emulation_index(), item), 0)));
    at = item_end == end ? end : item_end + 1;
  }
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
  Fields fields;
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
    const std::size_t length = scan_block(rest, fields);
    if (length == 0) break;
    const std::string_view payload = fields.payload;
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
        parse_option_items(record, fields);
        mask |= part_options;
        break;
      case 'E':
        record.emulation =
            static_cast<DWORD>(std::max(code_of_indexed_name(emulation_index(), first_chars(payload, 4)), 0));
        mask |= part_emulation;
        break;
      case 'F':
        parse_fonts(record, fields);
        mask |= part_fonts;
        break;
      case 'L':
        parse_pairs(record, fields, PairList::OutputStates);
        mask |= part_output_trays;
        break;
      case 'M':
        record.memory = read_decimal(first_chars(payload, 15), 0xFFFFFFFF);
        mask |= part_memory;
        break;
      case 'T':
        parse_pairs(record, fields, PairList::InputPapers);
        mask |= part_input_trays;
        break;
      case 'V':
        parse_versions(record, fields);
        mask |= part_memory;
        break;
      case 'Z':
        parse_pairs(record, fields, PairList::InputLevels);
        mask |= part_input_trays;
        break;
      default: return mask;  // a letter outside the grammar ends the parse
    }
    at += length;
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
    if (length < 5) continue;
    const std::uint32_t key = key_at(rest.data());
    if (key != key_of("MFG:") && key != key_of("CMD:") && key != key_of("MDL:") && key != key_of("DES:")) continue;
    // The value without its closing ";"; a text stops at a zero byte, as the record's texts do.
    std::string_view value = text_view(rest.subspan(4, length - 5));
    if (const void* zero = std::memchr(value.data(), 0, value.size())) {
      value = value.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - value.data()));
    }
    if (key == key_of("MFG:")) {
      store_text(record.maker_name, value);
    } else if (key == key_of("CMD:")) {
      parse_command_sets(record, value);
    } else {
      DWORD& text = key == key_of("MDL:") ? record.model_name : record.description;
      store_text(text, value);
      record.model_code = text == 0 ? 255 : static_cast<BYTE>(code_of_indexed_name(model_index(), value));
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
