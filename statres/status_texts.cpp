// Status rows and status texts: the language choice, the two ways texts are loaded (the chosen
// language for the extended family, the thread's language for the classic one), and the short,
// detail, recovery and help exports.
#include "module_state.h"
#include "node_lists.h"
#include "statres.h"
#include "status_choice.h"
#include "status_tables.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/resources.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>
#include <strings.h>

namespace statres {

namespace {

struct LanguageCode {
  const char* code;
  LANGID language;
};

// Matched without regard to case by VigSetLocale, which stores the primary and sub language of the
// entry found.
constexpr LanguageCode language_codes[] = {
    {"EN", 0x0809}, {"DE", 0x0807}, {"FR", 0x080C}, {"IT", 0x0810}, {"ES", 0x080A}, {"NL", 0x0813}, {"SV", 0x081D},
    {"DA", 0x0806}, {"NO", 0x0814}, {"CS", 0x0805}, {"HU", 0x080E}, {"PT", 0x0816}, {"PL", 0x0815}, {"FI", 0x080B},
};

// The ANSI code page of a language as the system gives it; 0 (CP_ACP) when it gives none.
UINT code_page_of(LANGID language) {
  char digits[8] = {};
  // The locale's default ANSI code page comes back as decimal digits; a failed call leaves the
  // conversion to CP_ACP.
  if (GetLocaleInfoA(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, digits, sizeof digits) <= 0) {
    return CP_ACP;
  }
  return static_cast<UINT>(std::strtoul(digits, nullptr, 10));
}

// A text of the string resources in the chosen language, converted to its code page: at most
// size - 1 bytes and a terminator. False when the block or the text is missing.
bool load_chosen_text(DWORD id, char* out, int size) {
  if (out == nullptr || size <= 0) return false;
  // Cleared first so that every failure below leaves an empty string.
  out[0] = 0;
  const LANGID language = chosen_language();
  const HMODULE module = module_state().module;
  // String resources sit in blocks of 16: block id / 16 + 1, at index id & 15 within it, so id 652
  // is entry 12 of block 41. The block is looked up in the chosen language.
  const HRSRC found = FindResourceExA(module, reinterpret_cast<LPCSTR>(RT_STRING),
                                      MAKEINTRESOURCEA((id >> 4) + 1), language);
  if (found == nullptr) return false;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const DWORD total = SizeofResource(module, found);
  std::size_t at = 0;
  // Each entry is a 16-bit little-endian count of UTF-16 units followed by those units; entries
  // before the wanted one are stepped over by their counts.
  for (DWORD index = 0; index < 16; ++index) {
    // These bounds checks keep the walk inside the resource's size; a block cut short counts as
    // missing.
    if (at + 2 > total) return false;
    const std::size_t length = bytes[at] | (bytes[at + 1] << 8);
    at += 2;
    if (at + 2 * length > total) return false;
    if (index == (id & 15)) {
      // An empty entry counts as a missing text.
      if (length == 0) return false;
      std::u16string text(length, u'\0');
      std::memcpy(text.data(), bytes + at, 2 * length);
      // At most size - 1 units go into at most size - 1 bytes, leaving room for the terminator; a
      // multi-byte result that does not fit makes the conversion return 0, which leaves the output
      // empty and fails.
      const std::size_t taken = std::min<std::size_t>(length, static_cast<std::size_t>(size - 1));
      const int written = WideCharToMultiByte(code_page_of(language), 0, text.data(), static_cast<int>(taken), out,
                                              size - 1, nullptr, nullptr);
      out[std::max(written, 0)] = 0;
      return written > 0;
    }
    at += 2 * length;
  }
  return false;
}

// A text in the thread's language, as LoadStringA gives it.
bool load_thread_text(DWORD id, char* out, int size) {
  if (out == nullptr || size <= 0) return false;
  out[0] = 0;
  // LoadStringA picks the text by the thread's language, so VigSetLocale does not affect the
  // classic exports.
  return LoadStringA(module_state().module, id, out, size) > 0;
}

// Appends a text within the output's size, keeping the terminator.
void append_bounded(char* out, int size, const char* text) {
  const std::size_t used = std::strlen(out);
  // A full output, or one with room only for its terminator, is left as it is.
  if (static_cast<std::size_t>(size) <= used + 1) return;
  const std::size_t room = static_cast<std::size_t>(size) - 1 - used;
  // Example: size 10 with 6 bytes used leaves room 3, so only the first 3 bytes of the text are
  // copied.
  const std::size_t length = strnlen(text, room);
  std::memcpy(out + used, text, length);
  out[used + length] = 0;
}

bool text_result(bool loaded) {
  if (!loaded) set_error(error_text_missing);
  return loaded;
}

DWORD classic_short_id(const PRNINFO& record) {
  const DWORD code = classic_status_code(record);
  // Only an offline flag of exactly 1 with a code up to 23 takes the offline text; 97 and 99 from
  // busy or silent records keep their own.
  if (record.offline == 1 && code <= 23) return offline_rows().front().short_text_id;
  return status_row_or_end(code).short_text_id;
}

DWORD classic_detail_id(const PRNINFO& record) {
  const DWORD stored = record.status_code;
  const DWORD trays = std::min<DWORD>(record.tray_count, 64);
  const DWORD levels = std::min<DWORD>(record.tray_level_count, 16);
  // Gives the value of the first level entry with the tray's id, or nothing when none is listed,
  // and then the level test below cannot fire.
  auto level_of = [&](DWORD id) -> std::optional<DWORD> {
    for (DWORD i = 0; i < levels; ++i) {
      if (record.tray_levels[i].id == id) return record.tray_levels[i].value;
    }
    return std::nullopt;
  };
  // These tray checks read the stored code, before busy and no answer are applied, so they win
  // over 97 and 99. A tray with paper value 1, then any tray other than id 2 with a level below 2
  // and no paper value 41, gives the placement text.
  if (stored == 0 || stored == 1) {
    for (DWORD i = 0; i < trays; ++i) {
      if (record.tray_papers[i].value == 1) return text_tray_placement;
    }
    for (DWORD i = 0; i < trays; ++i) {
      const auto& tray = record.tray_papers[i];
      const auto level = level_of(tray.id);
      if (tray.id != 2 && tray.value != 41 && level && *level < 2) return text_tray_placement;
    }
  }
  // With stored code 0 alone, paper value 41 in a tray other than id 2 also gives it.
  if (stored == 0) {
    for (DWORD i = 0; i < trays; ++i) {
      if (record.tray_papers[i].id != 2 && record.tray_papers[i].value == 41) return text_tray_placement;
    }
  }
  const DWORD code = classic_status_code(record);
  if (record.offline == 1 && code <= 23) return offline_rows().front().detail_text_id;
  return status_row_or_end(code).detail_text_id;
}

struct TrayState {
  WORD id;
  WORD paper;
  WORD level;
};

// Walks the tray chain as status_codes_of walks the status chain, needing a whole tray node before
// its three fields are read.
std::vector<TrayState> input_trays_of(const PRNINFO_EX& record) {
  std::vector<TrayState> trays;
  DWORD key = record.input_tray_first;
  for (DWORD i = 0; i < record.input_tray_count && key != 0 && i < max_list_length; ++i) {
    if (node_bytes(key, node_size_input_tray) == nullptr) break;
    trays.push_back({read_node_u16(key, node_field_first), read_node_u16(key, node_field_second),
                     read_node_u16(key, node_field_third)});
    key = next_of(key);
  }
  return trays;
}

DWORD colour_text_of(DWORD code) {
  // Codes 65 to 68 and 69 to 72 name the same four colours; every other code gives 0, no colour.
  switch (code) {
    case 65:
    case 69: return text_cyan;
    case 66:
    case 70: return text_magenta;
    case 67:
    case 71: return text_yellow;
    case 68:
    case 72: return text_black;
    default: return 0;
  }
}

}  // namespace

}  // namespace statres

// ---- Exports ---------------------------------------------------------------------------------

using namespace statres;

// No export here clears the error, so it may belong to an earlier failed call.
extern "C" DWORD WINAPI VigGetError() { return module_state().last_error; }

extern "C" BOOL WINAPI VigSetLocale(const char* code) {
  if (code == nullptr) return FALSE;
  auto& state = module_state();
  // The language is reset to English (UK) first, so an unknown code still sets it and returns
  // TRUE; only a null code fails, without recording an error.
  state.primary_language = LANG_ENGLISH;
  state.sublanguage = SUBLANG_ENGLISH_UK;
  for (const auto& row : language_codes) {
    if (strcasecmp(code, row.code) == 0) {
      state.primary_language = PRIMARYLANGID(row.language);
      state.sublanguage = SUBLANGID(row.language);
      break;
    }
  }
  return TRUE;
}

extern "C" BOOL WINAPI VigGetPrinterStatus(const PRNINFO* record, STATUS_ROW* out) {
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  // The stored code is looked up as it is, without the busy and no-answer states, so a code
  // without a row before the end row fails.
  const STATUS_ROW* row = find_status_row(record->status_code);
  if (row == nullptr) {
    set_error(error_status_unknown);
    return FALSE;
  }
  if (out != nullptr) *out = *row;
  return TRUE;
}

extern "C" BOOL WINAPI VigGetPrinterStatus_Ex(const PRNINFO_EX* record, STATUS_ROW* out) {
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  const auto codes = status_codes_of(*record);
  // Takes the first code in list order, not the most urgent one, and an empty list fails.
  const STATUS_ROW* row = codes.empty() ? nullptr : find_status_row(codes.front());
  if (row == nullptr) {
    set_error(error_status_unknown);
    return FALSE;
  }
  if (out != nullptr) *out = *row;
  return TRUE;
}

extern "C" BOOL WINAPI VigGetSimpleString(const PRNINFO* record, char* out, int size) {
  // Cleared before the null check, so the caller sees an empty string on every failure.
  if (out != nullptr && size > 0) out[0] = 0;
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  return text_result(load_thread_text(classic_short_id(*record), out, size));
}

extern "C" BOOL WINAPI VigGetSimpleString_Ex(const PRNINFO_EX* record, char* out, int size) {
  if (out != nullptr && size > 0) out[0] = 0;
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  const DWORD code = one_status_code(*record);
  // Online or error records show the row of their one code, an unknown code the end row; all
  // others show the offline text.
  const DWORD id = record->online != 0 || record->error != 0 ? status_row_or_end(code).short_text_id
                                                             : offline_rows().front().short_text_id;
  return text_result(load_chosen_text(id, out, size));
}

extern "C" BOOL WINAPI VigGetDetailString(const PRNINFO* record, char* out, int size) {
  if (out != nullptr && size > 0) out[0] = 0;
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  return text_result(load_thread_text(classic_detail_id(*record), out, size));
}

extern "C" BOOL WINAPI VigGetDetailString_Ex(const PRNINFO_EX* record, char* out, int size) {
  if (out != nullptr && size > 0) out[0] = 0;
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  const auto list = status_list(*record);
  // The first of the most urgent statuses leads; 0 stands both for an empty list and for the ready
  // code 0.
  const DWORD first = list.empty() ? 0 : list.front();
  if (record->online == 0 && record->error == 0) {
    const auto& offline = offline_rows();
    // The back row is chosen only when the leading code is 88.
    const DWORD id = first == offline.back().status_code ? offline.back().detail_text_id : offline.front().detail_text_id;
    return text_result(load_chosen_text(id, out, size));
  }
  // With nothing urgent, the trays other than id 2 are checked: a misplaced one (paper 41 or a
  // level below 2) wins over an empty one (paper 1).
  if (first == 0) {
    const auto trays = input_trays_of(*record);
    const bool misplaced = std::any_of(trays.begin(), trays.end(), [](const TrayState& tray) {
      return tray.id != 2 && (tray.paper == 41 || tray.level < 2);
    });
    const bool empty = std::any_of(trays.begin(), trays.end(),
                                   [](const TrayState& tray) { return tray.id != 2 && tray.paper == 1; });
    if (misplaced) return text_result(load_chosen_text(text_tray_placement, out, size));
    if (empty) return text_result(load_chosen_text(text_no_paper, out, size));
  }
  const STATUS_ROW* row = find_status_row(first);
  if (row == nullptr) return TRUE;  // a status without a row shows no detail
  if (!load_chosen_text(row->detail_text_id, out, size)) return text_result(false);
  bool named = false;
  // Each colour code in the list appends its name, with the joiner text before every name but the
  // first; a name that fails to load is left out. Example: list 65, 66 gives the detail text,
  // cyan, the joiner, then magenta.
  for (const DWORD code : list) {
    const DWORD colour = colour_text_of(code);
    if (colour == 0) continue;
    // Names and the joiner are cut at 16 bytes by these buffers.
    char name[17] = {};
    if (!load_chosen_text(colour, name, sizeof name)) continue;
    if (named) {
      char joiner[17] = {};
      if (load_chosen_text(text_colour_joiner, joiner, sizeof joiner)) append_bounded(out, size, joiner);
    }
    append_bounded(out, size, name);
    named = true;
  }
  return TRUE;
}

extern "C" BOOL WINAPI VigGetRecoveryString(const PRNINFO* record, char* out, int size) {
  if (out != nullptr && size > 0) out[0] = 0;
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  // The recovery table holds only its default row, whose text the resources leave empty.
  return text_result(load_thread_text(text_recovery_default, out, size));
}

// Always FALSE, and records no error.
extern "C" BOOL WINAPI VigGetRecoveryString_Ex(const void*, const void*, const void*) { return FALSE; }

extern "C" BOOL WINAPI VigGetHelpContext(const void*, const void*, char* out) {
  if (out != nullptr) out[0] = 0;
  // Every call fails, clearing the output and recording error_status_unknown.
  set_error(error_status_unknown);
  return FALSE;
}

extern "C" BOOL WINAPI VigGetHelpContext_Ex(const void* a, const void* b, char* out) {
  return VigGetHelpContext(a, b, out);
}

extern "C" BOOL WINAPI VigGetDeviceName(int id, char* out, DWORD* size) {
  // Fails without recording an error, as do the other failures of this export.
  if (out == nullptr || size == nullptr) return FALSE;
  for (const auto& row : device_names()) {
    // The id is compared as a DWORD, so a negative id matches no row.
    if (static_cast<DWORD>(id) != row.device_id) continue;
    // The text is measured whole first, so that a short buffer learns the size it needs.
    char text[256] = {};
    // A text beyond 255 bytes is cut to fit the local buffer.
    if (!load_chosen_text(row.text_id, text, sizeof text)) return FALSE;
    const auto needed = static_cast<DWORD>(std::strlen(text) + 1);
    // Example: a text of 11 bytes needs 12; with *size 8 the call sets 12 and fails, and a second
    // call with 12 succeeds.
    if (*size < needed) {
      *size = needed;
      return FALSE;
    }
    std::memcpy(out, text, needed);
    *size = needed;
    return TRUE;
  }
  // An unknown id fails and leaves *size as it was.
  return FALSE;
}
