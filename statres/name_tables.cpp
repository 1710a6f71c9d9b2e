// The name tables of the readback replies, the device ID and the monitor's record.
#include "name_tables.h"

#include <array>
#include <cstring>
#include <string>

namespace statres {

namespace {

// In each table a row with a null name ends it, and its code is the default for names not found.
constexpr NameCode input_trays[] = {{"T", 1}, {"M", 2}, {"1", 3}, {"2", 4}, {"3", 5}, {"4", 6}, {"5", 7}, {nullptr, 0}};

// Any output tray name not listed gets 255.
constexpr NameCode output_trays[] = {{"1", 1},   {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},   {"6", 6},
                                     {"7", 7},   {"8", 8},   {"9", 9},   {"10", 10}, {"11", 11}, {"12", 12},
                                     {"13", 13}, {"14", 14}, {"15", 15}, {nullptr, 255}};

// Several names share a code ("0", "1" and "80" all give 2). The hashed index keeps all of them,
// because their texts differ.
constexpr NameCode papers[] = {
    {"-1", 1},  {"0", 2},   {"1", 2},   {"2", 4},   {"3", 5},   {"4", 6},   {"5", 7},   {"6", 8},    {"7", 9},
    {"8", 10},  {"9", 11},  {"10", 12}, {"11", 13}, {"12", 14}, {"13", 15}, {"14", 16}, {"15", 17},  {"16", 18},
    {"17", 19}, {"18", 20}, {"19", 21}, {"22", 22}, {"23", 23}, {"26", 24}, {"27", 25}, {"28", 26},  {"29", 27},
    {"39", 28}, {"48", 29}, {"61", 30}, {"73", 31}, {"75", 32}, {"77", 33}, {"79", 34}, {"80", 2},   {"91", 35},
    {"93", 36}, {"120", 37}, {"121", 38}, {"122", 39}, {"123", 40}, {"128", 41}, {nullptr, 0}};

// "MXB" shares code 1 with "Z00".
constexpr NameCode emulations[] = {{"Z00", 1}, {"ZPS", 2},  {"Z98", 3},  {"Z16", 4},  {"Z52", 5}, {"Z01", 6},
                                   {"Z55", 7}, {"Z35", 8},  {"Z36", 9},  {"Z73", 10}, {"ZGL", 11}, {"GL2", 12},
                                   {"ZTF", 13}, {"MXB", 1}, {"ZWC", 14}, {nullptr, 0}};

constexpr NameCode fonts[] = {{"CHUMINCYO 24X24", 1},   {"CHUMINCYO 32X32", 2},   {"CHUMINCYO 40X40", 3},
                              {"CHUMINCYO 56X56", 4},   {"GOTHIC 24X24", 5},      {"GOTHIC 32X32", 6},
                              {"GOTHIC 40X40", 7},      {"GOTHIC 56X56", 8},      {"CHUMINCYO", 9},
                              {"MINCYO-BOLD", 10},      {"MINCYO-EXTRA BOLD", 11}, {"GOTHIC-MEDIUM", 12},
                              {"GOTHIC", 13},           {"GOTHIC-EXTRA BOLD", 14}, {"MARUGOTHIC-LIGHT", 15},
                              {"MARUGOTHIC-MEDIUM", 16}, {"MARUGOTHIC", 17},       {"GYOUSHO", 18},
                              {"KAISHO", 19},           {"KYOUKASHO", 20},        {nullptr, 0}};

// Any model other than the one listed gets 255.
constexpr NameCode models[] = {{"Quelm_C710", 111}, {nullptr, 255}};

// Several spellings of the same tray map to one code, so the monitor's naming variants all resolve
// alike.
constexpr NameCode monitor_input_trays[] = {
    {"HandTray", 2}, {"BypassTray", 2}, {"MultiTray", 2}, {"Multi", 2}, {"Hand Tray", 2}, {"Bypass Tray", 2},
    {"Tray1", 3},    {"Tray 1", 3},     {"Tray2", 4},     {"Tray 2", 4}, {"Tray3", 5},    {"Tray 3", 5},
    {"MultiA4", 10}, {"LCT", 7},        {nullptr, 0}};

constexpr NameCode monitor_output_trays[] = {{"Tray1", 1}, {"Tray 1", 1}, {"Standard Tray", 1}, {nullptr, 255}};

constexpr NameCode monitor_command_sets[] = {{"ZPDL", 1},    {"OkavaScript2", 2}, {"PC-PR201H", 3}, {"ESC/P", 4},
                                             {"IBM5577", 7}, {"ZP-GL/2", 12},     {"TIFF", 13},     {"QUMO-C", 14},
                                             {nullptr, 0}};

// Three-character codes (a blank or "R" for the rotated feed), then long forms; the first match
// wins, so the second "OT1" never does.
constexpr NameCode monitor_papers[] = {
    {"-1 ", 1},  {"FR1", 2},  {"OT1", 3},  {"A3 ", 4},  {"A3R", 5},  {"B4 ", 6},  {"B4R", 7},  {"A4 ", 8},
    {"A4R", 9},  {"B5 ", 10}, {"B5R", 11}, {"A5 ", 12}, {"A5R", 13}, {"B6 ", 14}, {"B6R", 15}, {"A6 ", 16},
    {"A6R", 17}, {"DL ", 18}, {"DLR", 19}, {"LG ", 20}, {"LGR", 21}, {"LT ", 22}, {"LTR", 23}, {"EX ", 24},
    {"EXR", 25}, {"HL ", 26}, {"HLR", 27}, {"FLR", 28}, {"OTS", 29}, {"OTR", 30}, {"C5R", 31}, {"DR ", 32},
    {"C6R", 33}, {"PCR", 34}, {"N10", 35}, {"N7R", 36}, {"OT1", 37}, {"OT4", 38}, {"OT6", 39}, {"OT8", 40},
    {"NCS", 41}, {"L3 ", 50}, {"L3R", 51}, {"MNR", 52}, {"CMR", 53}, {"???", 54}, {"???", 55}, {"-1", 1},
    {"A3", 4},   {"B4", 6},   {"A4", 8},   {"B5", 10},  {"A5", 12},  {"B6", 14},  {"A6", 16},  {"DL", 18},
    {"LG", 20},  {"LT", 22},  {"EX", 24},  {"HL", 26},  {"DR", 32},  {"L3", 50},
    {"11 x 17 in R", 19},        {"8 1/2 x 11 in R", 23},  {"8 1/2 x 14 in R", 21}, {"7 1/4 x 10 1/2 in R", 25},
    {"5 1/2 x 8 1/2 in R", 27},  {"8 1/4 x 13 in R", 28},  {"PostCard", 34},        {"11 x 17 in", 18},
    {"8 1/2 x 11 in", 22},       {"8 1/2 x 14 in", 20},    {"7 1/4 x 10 1/2 in", 24}, {"5 1/2 x 8 1/2 in", 26},
    {nullptr, 0}};

// Each row is a width and length in millimetres and a paper code, searched by paper_of_entry. A
// size with its sides swapped is a separate row with its own code.
constexpr PaperSize monitor_sizes[] = {
    {297, 420, 4},  {420, 297, 5},  {257, 364, 6},  {364, 257, 7},  {210, 297, 8},  {297, 210, 9},  {182, 257, 10},
    {257, 182, 11}, {148, 210, 12}, {210, 148, 13}, {128, 182, 14}, {182, 128, 15}, {105, 148, 16}, {148, 105, 17},
    {279, 431, 18}, {431, 279, 19}, {216, 355, 20}, {355, 216, 21}, {216, 279, 22}, {279, 216, 23}, {215, 355, 20},
    {355, 215, 21}, {215, 279, 22}, {279, 215, 23}, {139, 215, 26}, {215, 139, 27}, {100, 148, 34}};

// ---- Hashed lookups -------------------------------------------------------------------------------

template <std::size_t Slots>
struct NameIndex {
  // A slot is empty while its name is null; the probe loop stops on such a slot.
  std::array<NameSlot, Slots> slots{};
  int default_code = 0;
  NameIndexView view() const { return {slots, default_code}; }
};

// Open addressing, at most half full, so that a probe for a missing text soon meets an empty
// slot. A text already present keeps its first row's code.
template <std::size_t Slots, std::size_t Rows>
constexpr NameIndex<Slots> make_index(const NameCode (&rows)[Rows]) {
  // A power-of-two size lets the probe wrap with a mask. Having at least twice as many slots as
  // rows, sentinel included, leaves empty slots for every probe to end on; models, for example,
  // has 2 rows and 4 slots.
  static_assert((Slots & (Slots - 1)) == 0 && Slots >= 2 * Rows);
  NameIndex<Slots> index{};
  for (const auto& row : rows) {
    if (row.name == nullptr) {
      // The sentinel ends the build and supplies the default code; any row after it is ignored.
      index.default_code = row.code;
      break;
    }
    const std::size_t length = std::char_traits<char>::length(row.name);
    const std::uint64_t head = pack_name_head(row.name, length);
    std::size_t at = first_name_slot(head, length, Slots - 1);
    bool present = false;
    // Linear probing: each occupied slot is checked for the same text, then the next slot is
    // tried, wrapping at the end.
    for (; index.slots[at].name != nullptr; at = (at + 1) & (Slots - 1)) {
      if (std::string_view(index.slots[at].name) == std::string_view(row.name)) {
        present = true;
        break;
      }
    }
    // A name already present is not stored again, so its first row's code stands.
    if (!present) index.slots[at] = {row.name, head, static_cast<std::uint32_t>(length), row.code};
  }
  return index;
}

// Each index is built at compile time, so a table too big for its slot count fails the build
// through the static_assert.
constexpr auto input_tray_index = make_index<16>(input_trays);
constexpr auto output_tray_index = make_index<32>(output_trays);
constexpr auto paper_index = make_index<128>(papers);
constexpr auto emulation_name_index = make_index<32>(emulations);
constexpr auto font_name_index = make_index<64>(fonts);
constexpr auto model_name_index = make_index<4>(models);

}  // namespace

// Hashed views exist only for these six tables; the monitor's tables are reached only through the
// linear spans below.
NameIndexView reply_input_tray_index() { return input_tray_index.view(); }
NameIndexView reply_output_tray_index() { return output_tray_index.view(); }
NameIndexView reply_paper_index() { return paper_index.view(); }
NameIndexView emulation_index() { return emulation_name_index.view(); }
NameIndexView font_index() { return font_name_index.view(); }
NameIndexView model_index() { return model_name_index.view(); }

// A linear scan that returns the code of the first matching row, or the sentinel's code once the
// sentinel is reached. It returns -1 only for an empty table or one without a sentinel.
int code_of_name(std::span<const NameCode> table, std::string_view name) {
  if (table.empty()) return -1;
  for (const auto& row : table) {
    if (row.name == nullptr) return row.code;
    // The first character rules out most rows before the whole text is compared.
    const char first = name.empty() ? '\0' : name.front();
    if (row.name[0] == first && name == row.name) return row.code;
  }
  return -1;
}

std::span<const NameCode> reply_input_tray_names() { return input_trays; }
std::span<const NameCode> reply_output_tray_names() { return output_trays; }
std::span<const NameCode> reply_paper_names() { return papers; }
std::span<const NameCode> emulation_names() { return emulations; }
std::span<const NameCode> font_names() { return fonts; }
std::span<const NameCode> model_names() { return models; }
std::span<const NameCode> monitor_input_tray_names() { return monitor_input_trays; }
std::span<const NameCode> monitor_output_tray_names() { return monitor_output_trays; }
std::span<const NameCode> monitor_command_set_names() { return monitor_command_sets; }
std::span<const NameCode> monitor_paper_names() { return monitor_papers; }
std::span<const PaperSize> monitor_paper_sizes() { return monitor_sizes; }

}  // namespace statres
