// The monitor's own printer record (gathered over the network) converted, part by part, into the
// extended or the flat record, and the comparison of two extended records.
//
// Every address inside the monitor's record is a pointer key; a key the table does not know, or
// whose block is smaller than what would be read, makes that item absent. So does a current
// index outside its list.
#include "module_state.h"
#include "name_tables.h"
#include "node_lists.h"
#include "record_copy.h"
#include "statres.h"
#include "status_choice.h"
#include "status_tables.h"

#include <winplat/kernel.h>
#include <winplat/pointer_keys.h>

#include <algorithm>
#include <array>
#include <string>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

using namespace statres;

namespace {

// Both a missing key and a missing number in the monitor's record read as all ones. Every helper
// below treats this value as "not given". The -1 entries of the device and status lists hold this
// same value.
constexpr DWORD absent = 0xFFFFFFFF;
constexpr DWORD max_entries = 4096;  // far above what a printer reports; bounds a lying count

// Copies four bytes at any offset, so alignment does not matter, in native byte order. The caller
// must already know the block covers offset + 4; block_of's size argument is what checks that.
DWORD read_u32(const BYTE* block, std::size_t offset) {
  DWORD value;
  std::memcpy(&value, block + offset, 4);
  return value;
}

// Key 0 and the absent value give nullptr without asking the table. Any other key yields its block
// only when the table says it holds at least `needed` bytes.
const BYTE* block_of(DWORD key, std::size_t needed) {
  if (key == 0 || key == absent) return nullptr;
  return static_cast<const BYTE*>(winplat::pointer_of_key(key, needed));
}

// The same two keys count as missing text. The view borrows the table's string, so it stays valid
// only while that text is kept by the table.
std::optional<std::string_view> text_at(DWORD key) {
  if (key == 0 || key == absent) return std::nullopt;
  const char* text = text_of(key);
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

// A list of the monitor's: its count, its entries (each a key) and its current index.
struct MonitorList {
  // Read from the monitor and kept at or below max_entries; when list_at returns a list, entries
  // holds exactly this many keys.
  DWORD count = 0;
  std::vector<DWORD> entries;
  // Stays absent for lists read without a current index, which here are the fonts, the statuses
  // and the options.
  DWORD current = absent;
};

// The list behind a member of the record; nothing when the member, its count or its array is
// absent.
std::optional<MonitorList> list_at(const BYTE* record, std::size_t member, bool has_current) {
  // The header holds the count at offset 0, the array key at 4 and, for lists with a current
  // index, that index at 8. That is why 12 bytes are needed instead of 8.
  const BYTE* header = block_of(read_u32(record, member), has_current ? 12 : 8);
  if (header == nullptr) return std::nullopt;
  MonitorList list;
  list.count = read_u32(header, 0);
  // An absent count, or one above max_entries, drops the whole list instead of reading a huge
  // array; a count of 5000, for example, yields nothing.
  if (list.count == absent || list.count > max_entries) return std::nullopt;
  // With a count of 0 the array key is never read, so an empty list whose array is missing is
  // still a valid empty list.
  if (list.count > 0) {
    // The whole array must be readable before any entry is read. A block shorter than 4 * count
    // makes the list absent rather than half read.
    const BYTE* array = block_of(read_u32(header, 4), 4 * static_cast<std::size_t>(list.count));
    if (array == nullptr) return std::nullopt;
    for (DWORD i = 0; i < list.count; ++i) list.entries.push_back(read_u32(array, 4 * static_cast<std::size_t>(i)));
  }
  if (has_current) list.current = read_u32(header, 8);
  return list;
}

// Both words default to absent, so a record without its status block still gives a usable value
// through value_or in the status-list branches.
struct StatusWords {
  DWORD flags = absent;
  DWORD explicit_code = absent;
};

// The status block is two words: the flags at offset 0 and an explicit status code at offset 4.
std::optional<StatusWords> status_words_of(const BYTE* record) {
  const BYTE* words = block_of(read_u32(record, pm_layout::status_words), 8);
  if (words == nullptr) return std::nullopt;
  return StatusWords{read_u32(words, 0), read_u32(words, 4)};
}

// A name, or its alternative where the name is absent.
std::string_view name_or_alternative(const BYTE* entry, std::size_t name, std::size_t alternative) {
  // When neither key gives text, an empty view is returned. code_of_name then runs to the sentinel
  // row and returns the table's default code.
  if (auto text = text_at(read_u32(entry, name))) return *text;
  if (auto text = text_at(read_u32(entry, alternative))) return *text;
  return {};
}

struct InputTray {
  DWORD id;
  DWORD paper;
  DWORD level;
};

// Absent flags mean full (100). Bits 1 and 4 mean empty (0) and are tested before the others.
// Among bits 8 to 11 the lowest set bit wins because it is tested first; for example, flags 0x300
// (bits 8 and 9) give 10.
DWORD level_of_flags(DWORD flags) {
  if (flags == absent) return 100;
  if (flags & ((1u << 1) | (1u << 4))) return 0;
  if (flags & (1u << 8)) return 10;
  if (flags & (1u << 9)) return 25;
  if (flags & (1u << 10)) return 50;
  if (flags & (1u << 11)) return 75;
  return 100;
}

DWORD paper_of_entry(const BYTE* entry) {
  const DWORD width = read_u32(entry, pm_layout::input_tray_width);
  const DWORD length = read_u32(entry, pm_layout::input_tray_length);
  // The paper is found by its name only when width or length is absent; with both present, only
  // the size table is searched.
  if (width == absent || length == absent) {
    const auto name = text_at(read_u32(entry, pm_layout::input_tray_paper_name));
    // A tray with no paper name at all gets 41.
    if (!name) return 41;
    // The monitor paper table's sentinel code is 0, so 0 here means the name matched no row.
    const int code = code_of_name(monitor_paper_names(), *name);
    if (code != 0) return static_cast<DWORD>(code);
    // The Shift-JIS word the monitor uses for an unknown paper.
    return *name == "\x95\x73\x96\xBE" ? 41 : 2;
  }
  // A width/length pair that appears in no row leaves the code at 0.
  DWORD code = 0;
  for (const auto& size : monitor_paper_sizes()) {
    if (static_cast<DWORD>(size.width_mm) == width && static_cast<DWORD>(size.length_mm) == length) {
      code = static_cast<DWORD>(size.paper_code);  // the last matching row wins
    }
  }
  return code;
}

// One tray is produced per entry, in list order, so position i matches the monitor's index i. An
// unreadable entry becomes a placeholder (id 0, paper 41, level 100) so that later positions do
// not shift.
std::vector<InputTray> input_trays_of(const MonitorList& list) {
  std::vector<InputTray> trays;
  for (const DWORD key : list.entries) {
    const BYTE* entry = block_of(key, pm_layout::input_tray_entry_size);
    if (entry == nullptr) {
      trays.push_back({0, 41, 100});
      continue;
    }
    const auto name = name_or_alternative(entry, pm_layout::input_tray_name, pm_layout::input_tray_alternative_name);
    trays.push_back({static_cast<DWORD>(code_of_name(monitor_input_tray_names(), name)), paper_of_entry(entry),
                     level_of_flags(read_u32(entry, pm_layout::input_tray_level_flags))});
  }
  return trays;
}

struct OutputTray {
  DWORD id;
  DWORD state;
};

// An unreadable entry becomes a placeholder (id 255, state 1). For a readable entry, bit 0 of its
// flags selects state 2 and otherwise the state is 1.
std::vector<OutputTray> output_trays_of(const MonitorList& list) {
  std::vector<OutputTray> trays;
  for (const DWORD key : list.entries) {
    const BYTE* entry = block_of(key, pm_layout::output_tray_entry_size);
    if (entry == nullptr) {
      trays.push_back({255, 1});
      continue;
    }
    const auto name = name_or_alternative(entry, pm_layout::output_tray_name, pm_layout::output_tray_alternative_name);
    trays.push_back({static_cast<DWORD>(code_of_name(monitor_output_tray_names(), name)),
                     (read_u32(entry, pm_layout::output_tray_flags) & 1) != 0 ? 2u : 1u});
  }
  return trays;
}

struct CommandSet {
  DWORD id;
  std::optional<std::string_view> version;
};

// The version stays nullopt when its text is missing, so callers can tell "no version" apart from
// an empty one.
std::vector<CommandSet> command_sets_of(const MonitorList& list) {
  std::vector<CommandSet> sets;
  for (const DWORD key : list.entries) {
    const BYTE* entry = block_of(key, pm_layout::command_set_entry_size);
    if (entry == nullptr) {
      sets.push_back({0, std::nullopt});
      continue;
    }
    const auto name =
        name_or_alternative(entry, pm_layout::command_set_name, pm_layout::command_set_alternative_name);
    sets.push_back({static_cast<DWORD>(code_of_name(monitor_command_set_names(), name)),
                    text_at(read_u32(entry, pm_layout::command_set_version))});
  }
  return sets;
}

// Each entry is a holder whose first word is the key of the font name. A missing holder or name
// gives 0, and so does an unknown name, because the fonts table's sentinel code is 0.
std::vector<DWORD> font_ids_of(const MonitorList& list) {
  std::vector<DWORD> ids;
  for (const DWORD key : list.entries) {
    const BYTE* holder = block_of(key, 4);
    const auto name = holder != nullptr ? text_at(read_u32(holder, 0)) : std::nullopt;
    ids.push_back(name ? static_cast<DWORD>(code_of_name(font_names(), *name)) : 0);
  }
  return ids;
}

// Device ids of the options; -1 for an entry that has none.
std::vector<DWORD> device_ids_of(const MonitorList& list) {
  // Each entry is a holder whose first word is the device id itself, not a key to it.
  std::vector<DWORD> ids;
  for (const DWORD key : list.entries) {
    const BYTE* holder = block_of(key, 4);
    ids.push_back(holder != nullptr ? read_u32(holder, 0) : absent);
  }
  return ids;
}

// Status codes of the entries; -1 for an entry whose code is absent.
std::vector<DWORD> status_entries_of(const MonitorList& list) {
  // The code is read straight from the entry; it may itself be the absent value. That case is told
  // apart only by the flat conversion.
  std::vector<DWORD> codes;
  for (const DWORD key : list.entries) {
    const BYTE* entry = block_of(key, pm_layout::status_entry_size);
    codes.push_back(entry != nullptr ? read_u32(entry, pm_layout::status_entry_code) : absent);
  }
  return codes;
}

// The current index of a 1-based list as a 0-based one, when it lies inside the list.
std::optional<DWORD> current_one_based(const MonitorList& list) {
  // Converts the monitor's 1-based index: current 1 with count 3 gives 0, while current 0 or
  // current 4 gives nothing.
  if (list.current == absent || list.current < 1 || list.current > list.count) return std::nullopt;
  return list.current - 1;
}

std::optional<DWORD> current_zero_based(const MonitorList& list) {
  // With a count of 3, a current value of 0 to 2 is returned unchanged and 3 or more gives
  // nothing.
  if (list.current == absent || list.current >= list.count) return std::nullopt;
  return list.current;
}

// A request for the model part is served by the memory part's branch. So part_model is cleared and
// part_memory is set; each export passes its parts through here.
DWORD rewrite_parts(DWORD parts) {
  if (parts & part_model) parts = (parts & ~static_cast<DWORD>(part_model)) | part_memory;
  return parts;
}

struct ModelInfo {
  std::optional<std::string_view> model_name;
  std::optional<std::string_view> version;
  DWORD memory;
};

// The model block is three words: the key of the model name, the key of the version, and the
// memory amount.
std::optional<ModelInfo> model_info_of(const BYTE* record) {
  const BYTE* info = block_of(read_u32(record, pm_layout::model_info), 12);
  if (info == nullptr) return std::nullopt;
  return ModelInfo{text_at(read_u32(info, 0)), text_at(read_u32(info, 4)), read_u32(info, 8)};
}

// Written as the maker name into every record whose model block is present.
constexpr std::string_view maker = "OKAVA";

// ---- Into the extended record -----------------------------------------------------------------

void replace_text(DWORD& key, std::optional<std::string_view> text, std::size_t allocation = 0) {
  // The old text is always freed. A new text is made, and its key stored, only when text is given.
  free_text(key);
  if (text) key = new_text(*text, allocation);
}

// Fills only the requested parts. A part whose source is missing leaves that part's output fields
// as they were and is not reported, unlike the flat conversion.
void convert_to_extended(PRNINFO_EX& out, const BYTE* in, DWORD parts) {
  const auto words = status_words_of(in);
  // For example, flags 0x00020003 give offline 1, online 0, error 1 (bit 1 lies inside 0x7E), busy
  // 1 (bit 17) and no_response 0.
  if ((parts & part_status_flags) && words && words->flags != absent) {
    const DWORD flags = words->flags;
    out.offline = flags & 1;
    out.no_response = (flags >> 24) & 1;
    out.error = (flags & 0x7E) != 0 ? 1 : 0;
    out.online = (flags & 1) == 0 ? 1 : 0;
    out.busy = (flags >> 17) & 1;
  }
  if (parts & part_memory) {
    if (const auto info = model_info_of(in)) {
      replace_text(out.model_name, info->model_name);
      // A missing name gives 255, the same code the models table gives an unknown name.
      out.model_code =
          info->model_name ? static_cast<BYTE>(code_of_name(model_names(), *info->model_name)) : static_cast<BYTE>(255);
      replace_text(out.version_text1, info->version, 7);
      if (info->memory != absent) out.memory = info->memory;
      replace_text(out.maker_name, maker);
      free_text(out.description);
    }
  }
  if (parts & part_input_trays) {
    if (const auto list = list_at(in, pm_layout::input_trays, true)) {
      const auto trays = input_trays_of(*list);
      // resize_list may give fewer nodes than list->count, so the loop is bounded by what it
      // returns. Because trays has list->count entries, trays[i] is always in range.
      out.input_tray_count = resize_list(out.input_tray_first, list->count, node_size_input_tray);
      for (DWORD i = 0; i < out.input_tray_count; ++i) {
        const DWORD node = node_at(out.input_tray_first, i);
        write_node_u16(node, node_field_first, static_cast<WORD>(trays[i].id));
        write_node_u16(node, node_field_second, static_cast<WORD>(trays[i].paper));
        write_node_u16(node, node_field_third, static_cast<WORD>(trays[i].level));
      }
      const auto current = current_one_based(*list);
      // Holds the id of the tray at the monitor's current position, or 0 when that position is
      // missing or outside the list.
      out.status_input_tray = current ? trays[*current].id : 0;
    }
  }
  if (parts & part_emulation) {
    if (const auto list = list_at(in, pm_layout::command_sets, true)) {
      const auto sets = command_sets_of(*list);
      out.command_set_count = resize_list(out.command_set_first, list->count, node_size_command_set);
      for (DWORD i = 0; i < out.command_set_count; ++i) {
        write_node_u16(node_at(out.command_set_first, i), node_field_first, static_cast<WORD>(sets[i].id));
      }
      for (const auto& set : sets) {
        // 14 and 2 are the codes the monitor command-set table gives "QUMO-C" and "OkavaScript2".
        // If two sets share an id, the later one's version overwrites the earlier.
        if (set.id == 14) replace_text(out.version_text2, set.version, 7);
        if (set.id == 2) replace_text(out.version_text3, set.version, 7);
      }
      const auto current = current_zero_based(*list);
      // Holds the id of the set at the 0-based current index, or 0 when there is none.
      out.emulation = current ? sets[*current].id : 0;
    }
  }
  if (parts & part_fonts) {
    if (const auto list = list_at(in, pm_layout::fonts, false)) {
      const auto ids = font_ids_of(*list);
      out.font_count = resize_list(out.font_first, list->count, node_size_font);
      for (DWORD i = 0; i < out.font_count; ++i) {
        write_node_u16(node_at(out.font_first, i), node_field_first, static_cast<WORD>(ids[i]));
      }
    }
  }
  if (parts & part_output_trays) {
    if (const auto list = list_at(in, pm_layout::output_trays, true)) {
      const auto trays = output_trays_of(*list);
      out.output_tray_count = resize_list(out.output_tray_first, list->count, node_size_output_tray);
      for (DWORD i = 0; i < out.output_tray_count; ++i) {
        const DWORD node = node_at(out.output_tray_first, i);
        write_node_u16(node, node_field_first, static_cast<WORD>(trays[i].id));
        write_node_u16(node, node_field_second, static_cast<WORD>(trays[i].state));
      }
      const auto current = current_one_based(*list);
      // Holds the 0-based position of the current output tray, not its id, or 255 when there is
      // none.
      out.status_output_tray = current ? *current : 255;
    }
  }
  if (parts & part_status_list) {
    const auto list = list_at(in, pm_layout::statuses, false);
    // The status list is rebuilt when either the status entries or the status words exist; with
    // neither, it is left as it was.
    if (list || words) {
      std::vector<DWORD> codes;
      if (list) {
        for (const DWORD code : status_entries_of(*list)) codes.push_back(code);
      }
      const auto has = [&](DWORD code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
      const StatusWords w = words.value_or(StatusWords{});
      // At most one code is derived from the words. The explicit code wins; otherwise it is 18 for
      // bit 18, else 17 for bit 7, else 0 for all-zero flags, each only if not already listed. For
      // example, with bits 18 and 7 set and 18 already present, 17 is added.
      if (w.explicit_code != absent) {
        codes.push_back(w.explicit_code);
      } else if (w.flags != absent) {
        if ((w.flags & (1u << 18)) && !has(18)) {
          codes.push_back(18);
        } else if ((w.flags & (1u << 7)) && !has(17)) {
          codes.push_back(17);
        } else if (w.flags == 0 && !has(0)) {
          codes.push_back(0);
        }
      }
      // An empty result becomes the single code 0, so the rebuilt list is never empty.
      if (codes.empty()) codes.push_back(0);
      // The list is freed and made anew rather than resized. If new_list gives key 0, the count
      // becomes 0 and no node is written.
      free_list(out.status_first);
      out.status_first = new_list(static_cast<DWORD>(codes.size()), node_size_status);
      out.status_count = out.status_first == 0 ? 0 : static_cast<DWORD>(codes.size());
      for (DWORD i = 0; i < out.status_count; ++i) {
        write_node_u16(node_at(out.status_first, i), node_field_first, static_cast<WORD>(codes[i]));
      }
    }
  }
  if (parts & part_options) {
    if (const auto list = list_at(in, pm_layout::options, false)) {
      const auto ids = device_ids_of(*list);
      out.option_count = resize_list(out.option_first, list->count, node_size_option);
      for (DWORD i = 0; i < out.option_count; ++i) {
        const DWORD node = node_at(out.option_first, i);
        if (ids[i] == absent) {
          write_node_u16(node, node_field_first, 0);
          continue;
        }
        // Every device row with this id writes the node, so the last match wins. An id that
        // appears in no row writes nothing to that node.
        for (const auto& device : device_names()) {
          if (device.device_id == ids[i]) write_node_u16(node, node_field_first, static_cast<WORD>(device.option_code));
        }
      }
    }
  }
}

// ---- Into the flat record ----------------------------------------------------------------------

bool convert_to_flat(PRNINFO& out, const BYTE* in, DWORD parts) {
  // Turns false when a requested part's source is missing, or when a status entry is unreadable.
  // The fields of such a part are left as they were, but the parts that can be read are still
  // filled.
  bool complete = true;
  const auto words = status_words_of(in);
  if (parts & part_status_flags) {
    if (!words) {
      complete = false;
    } else if (words->flags != absent) {
      const DWORD flags = words->flags;
      out.offline = flags & 1;
      out.no_response = (flags >> 24) & 1;
      // A non-responding printer also overrides status_code, here and only here.
      if (out.no_response != 0) out.status_code = status_no_response;
      out.error = (flags & 0x7E) != 0 ? 1 : 0;
      out.online = (flags & 1) == 0 ? 1 : 0;
      out.busy = (flags >> 17) & 1;
    }
  }
  if (parts & part_memory) {
    if (const auto info = model_info_of(in)) {
      if (info->model_name) copy_text_field(out.model_name, sizeof out.model_name, std::string(*info->model_name).c_str());
      out.model_code =
          info->model_name ? static_cast<BYTE>(code_of_name(model_names(), *info->model_name)) : static_cast<BYTE>(255);
      if (info->version) copy_text_field(out.version_text1, sizeof out.version_text1, std::string(*info->version).c_str());
      if (info->memory != absent) out.memory = info->memory;
      copy_text_field(out.maker_name, sizeof out.maker_name, std::string(maker).c_str());
      out.description[0] = 0;
    } else {
      complete = false;
    }
  }
  if (parts & part_input_trays) {
    if (const auto list = list_at(in, pm_layout::input_trays, true)) {
      const auto trays = input_trays_of(*list);
      // Tray papers are capped at 64 and levels at 16. The loop runs over the full count but
      // writes each array only inside its own cap.
      out.tray_count = std::min<DWORD>(list->count, 64);
      out.tray_level_count = std::min<DWORD>(list->count, 16);
      const auto current = current_one_based(*list);
      // Back to 1-based for the flat record: monitor index 2 becomes position 1 and then 2 again.
      // A missing index gives 0.
      out.status_input_tray = current ? *current + 1 : 0;
      for (DWORD i = 0; i < list->count; ++i) {
        if (i < 64) out.tray_papers[i] = {trays[i].id, trays[i].paper};
        if (i < 16) out.tray_levels[i] = {trays[i].id, trays[i].level};
      }
    } else {
      complete = false;
    }
  }
  if (parts & part_output_trays) {
    if (const auto list = list_at(in, pm_layout::output_trays, true)) {
      const auto trays = output_trays_of(*list);
      out.output_tray_count = std::min<DWORD>(list->count, 16);
      const auto current = current_one_based(*list);
      // Holds the 1-based position of the current output tray, or 255 when there is none.
      out.status_output_tray = current ? *current + 1 : 255;
      for (DWORD i = 0; i < out.output_tray_count; ++i) out.output_trays[i] = {trays[i].id, trays[i].state};
    } else {
      complete = false;
    }
  }
  if (parts & part_emulation) {
    if (const auto list = list_at(in, pm_layout::command_sets, true)) {
      const auto sets = command_sets_of(*list);
      out.command_set_count = std::min<DWORD>(list->count, 32);
      const auto current = current_zero_based(*list);
      // Unlike the extended record, this holds the 0-based index of the set, not its id.
      out.emulation = current ? *current : 0;
      for (DWORD i = 0; i < out.command_set_count; ++i) out.command_sets[i] = sets[i].id;
      for (const auto& set : sets) {
        // A set without a version leaves the field untouched, where the extended conversion would
        // free it.
        if (!set.version) continue;
        if (set.id == 14) copy_text_field(out.version_text2, sizeof out.version_text2, std::string(*set.version).c_str());
        if (set.id == 2) copy_text_field(out.version_text3, sizeof out.version_text3, std::string(*set.version).c_str());
      }
    } else {
      complete = false;
    }
  }
  if (parts & part_fonts) {
    if (const auto list = list_at(in, pm_layout::fonts, false)) {
      const auto ids = font_ids_of(*list);
      out.font_count = std::min<DWORD>(list->count, 32);
      for (DWORD i = 0; i < out.font_count; ++i) out.fonts[i] = ids[i];
    } else {
      complete = false;
    }
  }
  if (parts & part_options) {
    if (const auto list = list_at(in, pm_layout::options, false)) {
      // Only the duplex fields and the two cleared fields are reset. Duplex is then marked when
      // any option has device id 61; other options are not recorded.
      out.duplex_installed = 0;
      std::memset(out.cleared1692, 0, sizeof out.cleared1692);
      out.cleared1708 = 0;
      for (const DWORD id : device_ids_of(*list)) {
        if (id == 61) {
          out.duplex_installed = 1;
          out.duplex_word = 0;
        }
      }
    } else {
      complete = false;
    }
  }
  if (parts & part_status_list) {
    const auto list = list_at(in, pm_layout::statuses, false);
    if (!list && !words) {
      complete = false;
    } else {
      std::vector<DWORD> codes;
      if (list) {
        for (const DWORD code : status_entries_of(*list)) {
          // Unreadable entries are dropped and mark the record incomplete, but the remaining codes
          // are still written.
          if (code == absent) {
            complete = false;
            continue;
          }
          codes.push_back(code);
        }
      }
      const auto has = [&](DWORD code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
      const StatusWords w = words.value_or(StatusWords{});
      if (w.explicit_code != absent) {
        codes.push_back(w.explicit_code);
      } else if (w.flags != absent) {
        // Unlike the extended conversion, both derived codes can be added here, and all-zero flags
        // add nothing. For example, bits 18 and 7 set with neither code listed append 18 and then
        // 17.
        if ((w.flags & (1u << 18)) && !has(18)) codes.push_back(18);
        if ((w.flags & (1u << 7)) && !has(17)) codes.push_back(17);
      }
      if (codes.empty()) codes.push_back(0);
      // At most 32 codes are kept, in the order they were collected.
      out.status_count = std::min<DWORD>(static_cast<DWORD>(codes.size()), 32);
      for (DWORD i = 0; i < out.status_count; ++i) out.status_codes[i] = codes[i];
    }
  }
  return complete;
}

// ---- Comparison ----------------------------------------------------------------------------------

std::vector<std::array<WORD, 3>> nodes_of(DWORD first, DWORD count) {
  std::vector<std::array<WORD, 3>> nodes;
  DWORD key = first;
  // The walk follows next_of links and stops at count, at key 0, at max_list_length, or at a node
  // whose bytes cannot be read.
  for (DWORD i = 0; i < count && key != 0 && i < max_list_length; ++i) {
    if (node_bytes(key, node_field_first) == nullptr) break;
    nodes.push_back({read_node_u16(key, node_field_first), read_node_u16(key, node_field_second),
                     read_node_u16(key, node_field_third)});
    key = next_of(key);
  }
  return nodes;
}

// Compares the first `fields` payload fields of two lists, with their counts.
bool lists_equal(DWORD count_a, DWORD first_a, DWORD count_b, DWORD first_b, std::size_t fields) {
  // Counts are compared first, then the walked lengths, so a chain that breaks early on only one
  // side makes the lists unequal.
  if (count_a != count_b) return false;
  const auto a = nodes_of(first_a, count_a);
  const auto b = nodes_of(first_b, count_b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only the first `fields` of each node's three are compared; output trays pass 2, for example,
    // which compares id and state.
    if (!std::equal(a[i].begin(), a[i].begin() + static_cast<std::ptrdiff_t>(fields), b[i].begin())) return false;
  }
  return true;
}

bool texts_equal(DWORD a, DWORD b) {
  const char* x = text_of(a);
  const char* y = text_of(b);
  // Two missing texts are equal; one missing and one present are not.
  if (x == nullptr || y == nullptr) return x == y;
  return std::strcmp(x, y) == 0;
}

// Texts that only matter where both records have them.
bool texts_equal_where_both(DWORD a, DWORD b) {
  const char* x = text_of(a);
  const char* y = text_of(b);
  return x == nullptr || y == nullptr || std::strcmp(x, y) == 0;
}

// An absent value on either side matches anything.
bool unless_unknown(DWORD a, DWORD b) { return a == absent || b == absent || a == b; }

bool records_equal(const PRNINFO_EX& a, const PRNINFO_EX& b, DWORD parts) {
  // Two non-responding printers count as equal whatever their other parts hold. If only one is
  // non-responding, the records differ.
  if (a.no_response != 0 && b.no_response != 0) return true;
  if ((a.no_response != 0) != (b.no_response != 0)) return false;
  if ((parts & part_status_list) && status_list(a) != status_list(b)) return false;
  if ((parts & part_status_flags) && (a.offline != b.offline || a.model_code != b.model_code ||
                                      a.online != b.online || a.error != b.error || a.busy != b.busy)) {
    return false;
  }
  if ((parts & part_input_trays) &&
      (!unless_unknown(a.status_input_tray, b.status_input_tray) ||
       !lists_equal(a.input_tray_count, a.input_tray_first, b.input_tray_count, b.input_tray_first, 3))) {
    return false;
  }
  if ((parts & part_output_trays) &&
      (!unless_unknown(a.status_output_tray, b.status_output_tray) ||
       !lists_equal(a.output_tray_count, a.output_tray_first, b.output_tray_count, b.output_tray_first, 2))) {
    return false;
  }
  if ((parts & part_emulation) &&
      (!unless_unknown(a.emulation, b.emulation) ||
       !lists_equal(a.command_set_count, a.command_set_first, b.command_set_count, b.command_set_first, 1) ||
       !texts_equal_where_both(a.version_text2, b.version_text2) ||
       !texts_equal_where_both(a.version_text3, b.version_text3))) {
    return false;
  }
  if ((parts & part_options) && !lists_equal(a.option_count, a.option_first, b.option_count, b.option_first, 2)) {
    return false;
  }
  if ((parts & part_fonts) && !lists_equal(a.font_count, a.font_first, b.font_count, b.font_first, 1)) return false;
  // The memory part also compares the kind and size stamped by the extended export.
  if ((parts & part_memory) &&
      (a.kind != b.kind || a.size != b.size || !texts_equal(a.model_name, b.model_name) ||
       !texts_equal(a.maker_name, b.maker_name) || !texts_equal_where_both(a.description, b.description) ||
       !texts_equal_where_both(a.version_text1, b.version_text1) || a.memory != b.memory)) {
    return false;
  }
  return true;
}

}  // namespace

// ---- Exports ---------------------------------------------------------------------------------

extern "C" BOOL WINAPI VigSetPMPrnInfoToPrnInfo(PRNINFO_EX* out, const void* in, DWORD parts) {
  if (out == nullptr || in == nullptr) {
    // Reports through the platform's own last error, not the module's last_error value.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Kind and size are stamped before the conversion, so the record carries them even when no part
  // is filled.
  out->kind = prninfo_ex_kind;
  out->size = prninfo_ex_size;
  // Returns TRUE whatever the conversion could read.
  convert_to_extended(*out, static_cast<const BYTE*>(in), rewrite_parts(parts));
  return TRUE;
}

extern "C" BOOL WINAPI VigSetPMPrnInfoToPrnInfo_0(PRNINFO* out, const void* in, DWORD parts) {
  if (out == nullptr || in == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  out->record_size = prninfo_size;
  // The result is the conversion's completeness, so FALSE here may come with a partly filled
  // record.
  return convert_to_flat(*out, static_cast<const BYTE*>(in), rewrite_parts(parts)) ? TRUE : FALSE;
}

extern "C" BOOL WINAPI VigCmpPrnInfoEX(const PRNINFO_EX* a, const PRNINFO_EX* b, DWORD parts, int* equal) {
  if (a == nullptr || b == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const bool same = records_equal(*a, *b, rewrite_parts(parts));
  // The out-pointer for the result may be null; the call still returns TRUE whenever both records
  // are given.
  if (equal != nullptr) *equal = same ? 1 : 0;
  return TRUE;
}
