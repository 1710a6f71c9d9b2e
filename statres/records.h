// The records the status-monitor resources exchange with the outside monitor: the flat and the
// extended printer-information records, the list nodes of the extended one, the rows the exports
// hand out, and the monitor's own record as far as it is read.
//
// Every layout here is a binary interface laid out for a 32-bit platform. Slots that held
// addresses there hold pointer keys here (winplat/pointer_keys.h): the u32 "first node", text and
// `next` members of this library's records, and every address inside the monitor's record.
#pragma once

#include <winplat/types.h>

#include <cstddef>

// ---- List nodes -----------------------------------------------------------------------------------
// A node: u32 next (key, 0 at the end), u32 size (its allocation size), then the payload, whose
// u16 fields stand at the byte offsets below.
constexpr DWORD node_size_status = 272;
constexpr DWORD node_size_input_tray = 20;
constexpr DWORD node_size_output_tray = 12;
constexpr DWORD node_size_option = 12;
constexpr DWORD node_size_font = 12;
constexpr DWORD node_size_command_set = 28;
constexpr std::size_t node_field_first = 8;   // status code, tray id, output tray id, option code, font id, command set id
constexpr std::size_t node_field_second = 10;  // paper code, output tray state, option value
constexpr std::size_t node_field_third = 12;   // paper level

// ---- PRNINFO_EX ------------------------------------------------------------------------------------
constexpr DWORD prninfo_ex_kind = 402;
constexpr DWORD prninfo_ex_size = 112;

struct PRNINFO_EX {
  DWORD kind;  // 402
  DWORD size;  // 112
  DWORD status_count;
  DWORD status_first;
  DWORD model_name;   // text keys
  DWORD maker_name;
  DWORD description;
  DWORD version_text1;
  DWORD version_text2;
  DWORD version_text3;
  DWORD memory;
  BYTE offline;
  BYTE model_code;  // 111 for the model this library describes, 255 unknown
  BYTE online;
  BYTE error;
  BYTE busy;
  BYTE no_response;
  BYTE unused50[2];
  DWORD emulation;
  DWORD command_set_count;
  DWORD command_set_first;
  DWORD font_count;
  DWORD font_first;
  DWORD status_input_tray;
  DWORD input_tray_count;
  DWORD input_tray_first;
  DWORD status_output_tray;
  DWORD output_tray_count;
  DWORD output_tray_first;
  DWORD option_count;
  DWORD option_first;
  BYTE unused104[8];
};
static_assert(sizeof(PRNINFO_EX) == 112);
static_assert(offsetof(PRNINFO_EX, memory) == 40 && offsetof(PRNINFO_EX, offline) == 44);
static_assert(offsetof(PRNINFO_EX, no_response) == 49 && offsetof(PRNINFO_EX, emulation) == 52);
static_assert(offsetof(PRNINFO_EX, status_input_tray) == 72 && offsetof(PRNINFO_EX, status_output_tray) == 84);
static_assert(offsetof(PRNINFO_EX, option_first) == 100);

// ---- PRNINFO ------------------------------------------------------------------------------------------
constexpr DWORD prninfo_size = 2400;

struct PRNINFO_PAIR {
  DWORD id;
  DWORD value;
};

struct PRNINFO {
  DWORD status_code;  // several statuses: (sum of codes << 16) + 107; 99: no answer
  DWORD offline;
  DWORD status_input_tray;
  DWORD duplex_installed;
  DWORD memory;
  char version_text1[16];
  char version_text2[16];
  char version_text3[16];
  DWORD emulation;
  DWORD command_sets[32];
  DWORD command_set_count;
  DWORD fonts[32];
  DWORD font_count;
  PRNINFO_PAIR tray_papers[64];  // {tray id, paper code}
  DWORD tray_count;
  char model_name[256];
  char maker_name[16];
  char description[256];
  BYTE model_code;
  BYTE online;
  BYTE error;
  BYTE busy;
  DWORD record_size;  // 2400
  BYTE reserved1388[36];
  PRNINFO_PAIR tray_levels[16];  // {tray id, level}
  DWORD tray_level_count;
  PRNINFO_PAIR output_trays[16];  // {output tray id, state}
  DWORD output_tray_count;
  DWORD duplex_word;
  BYTE cleared1692[16];
  DWORD cleared1708;
  DWORD option_bits;  // bit 0: option 5, bit 1: option 6
  DWORD status_output_tray;
  DWORD status_codes[32];
  DWORD status_count;
  DWORD reserved1852;
  DWORD no_response;
  BYTE reserved1860[540];
};
static_assert(sizeof(PRNINFO) == 2400);
static_assert(offsetof(PRNINFO, version_text1) == 20 && offsetof(PRNINFO, emulation) == 68);
static_assert(offsetof(PRNINFO, command_set_count) == 200 && offsetof(PRNINFO, font_count) == 332);
static_assert(offsetof(PRNINFO, tray_papers) == 336 && offsetof(PRNINFO, tray_count) == 848);
static_assert(offsetof(PRNINFO, model_name) == 852 && offsetof(PRNINFO, maker_name) == 1108);
static_assert(offsetof(PRNINFO, description) == 1124 && offsetof(PRNINFO, model_code) == 1380);
static_assert(offsetof(PRNINFO, busy) == 1383 && offsetof(PRNINFO, record_size) == 1384);
static_assert(offsetof(PRNINFO, tray_levels) == 1424 && offsetof(PRNINFO, tray_level_count) == 1552);
static_assert(offsetof(PRNINFO, output_trays) == 1556 && offsetof(PRNINFO, output_tray_count) == 1684);
static_assert(offsetof(PRNINFO, duplex_word) == 1688 && offsetof(PRNINFO, cleared1708) == 1708);
static_assert(offsetof(PRNINFO, option_bits) == 1712 && offsetof(PRNINFO, status_output_tray) == 1716);
static_assert(offsetof(PRNINFO, status_codes) == 1720 && offsetof(PRNINFO, status_count) == 1848);
static_assert(offsetof(PRNINFO, no_response) == 1856);

// ---- Rows handed out ---------------------------------------------------------------------------------
struct STATUS_ROW {
  DWORD status_code;
  DWORD short_text_id;
  DWORD severity;  // 1 ready or offline, 2 attention, 3 error, 0 end row
  DWORD detail_text_id;
};
static_assert(sizeof(STATUS_ROW) == 16);

// A part picture: its bitmap name and the raster operations it is drawn with.
struct PARTS_ROW {
  const char* bitmap_name;
  DWORD normal_rop;
  DWORD highlighted_rop;
};

struct VERSION_INFO {
  DWORD words[7];  // word 0 is the caller's
};
static_assert(sizeof(VERSION_INFO) == 28);

// The picture record of VigGetPrnBitmap: 4 bytes left alone, then two lists of part indexes.
struct PRNBITMAP_RECORD {
  BYTE untouched[4];
  BYTE parts[16];
  BYTE extra[16];
};
static_assert(sizeof(PRNBITMAP_RECORD) == 36);

// ---- The monitor's record (PM_PRNINFO), as far as it is read ---------------------------------------
// All members are u32; address members are keys, and 0 or 0xFFFFFFFF (as are counts of -1) mean
// "absent". Offsets in bytes.
namespace pm_layout {
constexpr std::size_t status_words = 4;   // -> {u32 flag bits, u32 explicit status or -1}
constexpr std::size_t model_info = 8;     // -> {model name, version text, memory}
constexpr std::size_t input_trays = 12;   // -> {count, entry array, current entry (1-based) or -1}
constexpr std::size_t output_trays = 16;  // -> {count, entry array, current entry or -1}
constexpr std::size_t fonts = 32;         // -> {count, array of keys of name keys}
constexpr std::size_t command_sets = 36;  // -> {count, entry array, current entry (0-based) or -1}
constexpr std::size_t options = 56;       // -> {count, array of keys of a u32 device id}
constexpr std::size_t statuses = 64;      // -> {count, entry array}
constexpr std::size_t record_read = 68;   // the bytes of the record this library reads

// Entries, offsets of their u32 members.
constexpr std::size_t input_tray_name = 0, input_tray_level_flags = 4, input_tray_paper_name = 12,
                      input_tray_alternative_name = 16, input_tray_width = 20, input_tray_length = 24,
                      input_tray_entry_size = 28;
constexpr std::size_t output_tray_name = 0, output_tray_flags = 4, output_tray_alternative_name = 8,
                      output_tray_entry_size = 12;
constexpr std::size_t command_set_name = 0, command_set_version = 4, command_set_alternative_name = 8,
                      command_set_entry_size = 12;
constexpr std::size_t status_entry_code = 4, status_entry_size = 8;
}  // namespace pm_layout
