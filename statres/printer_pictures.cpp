// The printer picture: which parts a record's state shows, drawing them with the tray captions
// into the monitor's dialog control, and the small name lookups (papers, trays, icons, error
// pictures, tray rectangles).
#include "module_state.h"
#include "node_lists.h"
#include "part_table.h"
#include "statres.h"
#include "status_choice.h"
#include "status_tables.h"

#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/user.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

using namespace statres;

namespace {

// A part list has room for at most 64 entries; callers must offer at least 16, the length the
// fixed picture record and the drawing code use.
constexpr int max_part_places = 64;
constexpr int min_part_places = 16;

// level stays empty for a flat record whose level array has no entry for the tray; extended nodes
// always carry one.
struct Tray {
  DWORD id;
  DWORD paper;
  std::optional<DWORD> level;
};

// What the part rules read of a record, taken from either record form.
struct PictureFacts {
  // first_status is the first entry of statuses, or 0 when there is none, and is the status the
  // part rules branch on; only the cover and toner rule reads every status.
  bool duplex = false;
  bool online = false;
  DWORD first_status = 0;
  std::vector<DWORD> statuses;
  DWORD status_input_tray = 0;
  std::vector<Tray> trays;

  bool has_tray(DWORD id) const {
    return std::any_of(trays.begin(), trays.end(), [id](const Tray& tray) { return tray.id == id; });
  }
};

// Trays come from the input tray list, at most input_tray_count nodes. A node too small for
// node_size_input_tray ends the list, and each node gives the id, paper and level from its first
// three u16 fields.
PictureFacts facts_of(const PRNINFO_EX& record) {
  PictureFacts facts;
  // The duplex unit counts as fitted when the option list holds a node whose first field is 1.
  facts.duplex = find_node(record.option_first, 1) != 0;
  facts.online = record.online != 0;
  facts.statuses = status_list(record);
  facts.first_status = facts.statuses.empty() ? 0 : facts.statuses.front();
  facts.status_input_tray = record.status_input_tray;
  DWORD key = record.input_tray_first;
  for (DWORD i = 0; i < record.input_tray_count && key != 0 && i < max_list_length; ++i) {
    if (node_bytes(key, node_size_input_tray) == nullptr) break;
    facts.trays.push_back({read_node_u16(key, node_field_first), read_node_u16(key, node_field_second),
                           read_node_u16(key, node_field_third)});
    key = next_of(key);
  }
  return facts;
}

// The flat record carries the same facts in its arrays: its statuses, trays with their levels
// (matched by tray id), and the duplex unit word.
PictureFacts facts_of(const PRNINFO& record) {
  PictureFacts facts;
  facts.duplex = record.duplex_installed != 0;
  facts.online = record.online != 0;
  // At most 32 statuses are read. With one or none listed, the status comes from
  // classic_status_code instead, so the list is never empty and front() is valid.
  const DWORD listed = std::min<DWORD>(record.status_count, 32);
  if (listed > 1) {
    facts.statuses.assign(record.status_codes, record.status_codes + listed);
  } else {
    facts.statuses.push_back(classic_status_code(record));
  }
  facts.first_status = facts.statuses.front();
  facts.status_input_tray = record.status_input_tray;
  // Up to 64 trays and 16 levels are read; a tray with several matching level entries keeps the
  // last one.
  const DWORD levels = std::min<DWORD>(record.tray_level_count, 16);
  for (DWORD i = 0; i < std::min<DWORD>(record.tray_count, 64); ++i) {
    Tray tray{record.tray_papers[i].id, record.tray_papers[i].value, std::nullopt};
    for (DWORD j = 0; j < levels; ++j) {
      if (record.tray_levels[j].id == tray.id) tray.level = record.tray_levels[j].value;
    }
    facts.trays.push_back(tray);
  }
  return facts;
}

// A working list of part places: indexes go into the first free places, the rest are dropped.
class PartList {
 public:
  // places caps both lists built in select_parts, so an index added after the list is full is
  // dropped silently and earlier additions win.
  explicit PartList(int places) : places_(static_cast<std::size_t>(places)) {}
  void add(std::initializer_list<BYTE> indexes) {
    for (const BYTE index : indexes) {
      if (parts_.size() < places_) parts_.push_back(index);
    }
  }
  // Adds either the duplex pair or the plain pair, each a mask index followed by its colour index.
  void add_pair(bool duplex, std::array<BYTE, 2> with, std::array<BYTE, 2> without) {
    const auto& pair = duplex ? with : without;
    add({pair[0], pair[1]});
  }
  const std::vector<BYTE>& parts() const { return parts_; }

 private:
  std::size_t places_;
  std::vector<BYTE> parts_;
};

// The highlight pair of a tray; false for trays without one.
bool highlight_tray(PartList& list, bool duplex, DWORD tray, bool multipurpose_allowed) {
  // Trays 3 to 5 map to the P_TRAY1 to P_TRAY3 rows and tray 2 to the M_TRAY rows; tray 2 is
  // highlighted only when the caller allows it. Example: tray 4 without duplex adds 36 and 13.
  switch (tray) {
    case 2:
      if (!multipurpose_allowed) return false;
      list.add_pair(duplex, {80, 55}, {32, 9});
      return true;
    case 3: list.add_pair(duplex, {83, 58}, {35, 12}); return true;
    case 4: list.add_pair(duplex, {84, 59}, {36, 13}); return true;
    case 5: list.add_pair(duplex, {85, 60}, {37, 14}); return true;
    default: return false;
  }
}

// A level below 2 is low: level 1 highlights the tray and level 2 does not, while a tray with no
// level is never low.
bool low_level(const Tray& tray) { return tray.level && *tray.level < 2; }

// Returns whether it added anything, which decides in select_parts whether no_paper_rule runs as
// well.
bool empty_tray_rule(PartList& list, const PictureFacts& facts) {
  const DWORD s = facts.first_status;
  // Status 33 naming a tray highlights that tray alone; tray 2 is not allowed here, so status 33
  // on tray 2 adds nothing and returns false.
  if (s == 33 && facts.status_input_tray != 0) {
    return highlight_tray(list, facts.duplex, facts.status_input_tray, false);
  }
  bool added = false;
  for (const auto& tray : facts.trays) {
    if (tray.id == 2) continue;
    // Every tray but tray 2 whose paper code is 41 or whose level is low gets highlighted.
    if (tray.paper == 41 || low_level(tray)) added |= highlight_tray(list, facts.duplex, tray.id, false);
  }
  // Status 33 with nothing highlighted falls back to the duplex TRAY pair 95 and 71, with or
  // without a duplex unit.
  if (s == 33 && !added) {
    list.add({95, 71});
    added = true;
  }
  return added;
}

// Status 32 or 43 with a named tray highlights that tray, tray 2 included. Otherwise the trays are
// scanned, and tray 2 is highlighted only under those two statuses.
void no_paper_rule(PartList& list, const PictureFacts& facts) {
  const DWORD s = facts.first_status;
  const bool paper_status = s == 32 || s == 43;
  if (paper_status && facts.status_input_tray != 0) {
    highlight_tray(list, facts.duplex, facts.status_input_tray, true);
    return;
  }
  // Trays with paper code 1 come first, then trays whose level is low unless their paper is 41; a
  // tray that matches both loops has its pair added twice.
  for (const auto& tray : facts.trays) {
    if (tray.paper == 1) highlight_tray(list, facts.duplex, tray.id, paper_status);
  }
  for (const auto& tray : facts.trays) {
    if (tray.paper != 41 && low_level(tray)) highlight_tray(list, facts.duplex, tray.id, paper_status);
  }
}

// For status 30 or 44 it adds tray 3's pair always, the optional trays that exist, and the
// multipurpose pair only under 44.
void tray_placement_rule(PartList& list, const PictureFacts& facts) {
  const bool misfeed = facts.first_status == 44;
  // With duplex, status 30 adds the duplex TRAY pair 95 and 71 where 44 adds the multipurpose
  // pair.
  if (facts.duplex) {
    list.add({83, 58});
    if (misfeed) {
      list.add({80, 55});
    } else {
      list.add({95, 71});
    }
    if (facts.has_tray(4)) list.add({84, 59});
    if (facts.has_tray(5)) list.add({85, 60});
  } else {
    list.add({35, 12});
    if (misfeed) list.add({32, 9});
    if (facts.has_tray(4)) list.add({36, 13});
    if (facts.has_tray(5)) list.add({37, 14});
  }
}

// Walks every status, not only the first, so several covers or toners can be shown at once; codes
// 93 and 94 add the duplex TRAY pair only when duplex is fitted.
void cover_and_toner_rule(PartList& list, const PictureFacts& facts) {
  const bool d = facts.duplex;
  for (const DWORD code : facts.statuses) {
    switch (code) {
      case 69: list.add_pair(d, {94, 70}, {45, 22}); break;
      case 70: list.add_pair(d, {93, 69}, {44, 21}); break;
      case 71: list.add_pair(d, {92, 68}, {43, 20}); break;
      case 72: list.add_pair(d, {91, 67}, {42, 19}); break;
      case 93:
      case 94:
        if (d) list.add({95, 71});
        break;
      case 36:
      case 46: list.add_pair(d, {89, 65}, {40, 17}); break;
      case 37:
      case 90: list.add_pair(d, {78, 53}, {30, 7}); break;
      case 73: list.add_pair(d, {79, 54}, {31, 8}); break;
      default: break;
    }
  }
}

// The base list a status puts around the working list: codes outside the status table show the
// plain printer.
std::vector<BYTE> base_list_of(DWORD code) {
  // Example: status 7 gives the SERVICE pair 39 and 16, which select_parts appends after the
  // working list. A code without a status-table row gives {1}, the plain printer, which goes in
  // front.
  switch (code) {
    case 7:
    case 40:
    case 48: return {39, 16};
    case 27: return {27, 4};
    case 93:
    case 94: return {48, 95, 71};
    default: return find_status_row(code) != nullptr ? std::vector<BYTE>{} : std::vector<BYTE>{1};
  }
}

// Builds a working list of the printer, the unit of the first status and the tray or cover parts,
// then merges it with the status's base list into a result capped at places.
std::vector<BYTE> select_parts(const PictureFacts& facts, int places) {
  PartList list(places);
  const DWORD s = facts.first_status;
  const bool t4 = facts.has_tray(4);
  const bool t5 = facts.has_tray(5);
  // The printer itself, with the optional trays it has.
  if (facts.duplex) {
    // Statuses 91, 92 and 74 draw the duplex printer from its other base, 62, with the R_2 and R_3
    // pairs for trays 4 and 5.
    if (s == 91 || s == 92 || s == 74) {
      list.add({62});
      if (t4) list.add({87, 63});
      if (t5) list.add({88, 64});
    } else {
      list.add({48});
      if (t4) list.add({74, 49});
      if (t5) list.add({75, 50});
    }
  } else {
    list.add({1});
    if (t4) list.add({25, 2});
    if (t5) list.add({26, 3});
  }
  // The unit the status concerns.
  switch (s) {
    case 99: list.add_pair(facts.duplex, {86, 61}, {38, 15}); break;
    case 69:
    case 70:
    case 71:
    // Statuses 69 to 72 add the TONER_2 pair; cover_and_toner_rule later adds each status's own
    // toner pair.
    case 72: list.add_pair(facts.duplex, {101, 99}, {100, 98}); break;
    case 25: facts.duplex ? list.add({77, 52, 97, 73}) : list.add({29, 6, 47, 24}); break;
    case 26: list.add_pair(facts.duplex, {81, 56}, {33, 10}); break;
    case 39: facts.duplex ? list.add({77, 52, 96, 72}) : list.add({29, 6, 46, 23}); break;
    case 85: list.add_pair(facts.duplex, {90, 66}, {41, 18}); break;
    case 88: facts.duplex ? list.add({77, 52, 82, 57}) : list.add({29, 6, 34, 11}); break;
    case 89: facts.duplex ? list.add({77, 52, 76, 51}) : list.add({29, 6, 28, 5}); break;
    default: break;
  }
  // Trays and covers.
  if (s != 0 || !facts.online) {
    if (s == 33) {
      empty_tray_rule(list, facts);
    } else if (s == 32 || s == 43) {
      no_paper_rule(list, facts);
    } else if (s == 30 || s == 44) {
      tray_placement_rule(list, facts);
    } else {
      cover_and_toner_rule(list, facts);
    }
  } else if (!empty_tray_rule(list, facts)) {
    no_paper_rule(list, facts);
  }
  // The status's base list frames the working list.
  const auto base = base_list_of(s);
  PartList result(places);
  std::size_t base_from = 0;
  // A base starting with 1 or 48 is a printer base and goes before the working list; the rest of
  // it, or a base not starting that way, goes after. Example: status 93 with duplex gives 48, then
  // the working list (itself starting with 48), then 95 and 71.
  if (!base.empty() && (base.front() == 1 || base.front() == 48)) {
    result.add({base.front()});
    base_from = 1;
  }
  for (const BYTE index : list.parts()) result.add({index});
  for (std::size_t i = base_from; i < base.size(); ++i) result.add({base[i]});
  return result.parts();
}

// Zeroes the first places bytes of both lists and fills parts from the selected indexes; extra is
// only cleared. Lengths below 16 fail with error_list_too_short, and success returns 64 whatever
// length was passed.
int fill_part_lists(const PictureFacts* facts, BYTE* parts, BYTE* extra, int length) {
  if (length < min_part_places) {
    set_error(error_list_too_short);
    return 0;
  }
  const int places = std::min(length, max_part_places);
  if (parts != nullptr) std::memset(parts, 0, static_cast<std::size_t>(places));
  if (extra != nullptr) std::memset(extra, 0, static_cast<std::size_t>(places));
  if (facts != nullptr && parts != nullptr) {
    const auto selected = select_parts(*facts, places);
    std::copy(selected.begin(), selected.end(), parts);
  }
  return max_part_places;
}

// ---- Names ---------------------------------------------------------------------------------

struct PaperName {
  const char* name;
  int orientation;  // 2 the normal picture, 1 the rotated one, 0 none
};

// Indexed by paper code, 0 to 41. Codes 1 and 41 have empty names and no picture, the same codes
// draw_captions skips. Example: 8 is A4 with the normal picture and 9 is A4 rotated.
constexpr std::array<PaperName, 42> paper_names = {{
    {"***", 0}, {"", 0},    {"FreeSize", 0}, {"***", 0}, {"A3", 2},  {"A3", 1},  {"B4", 2},  {"B4", 1},  {"A4", 2},
    {"A4", 1},  {"B5", 2},  {"B5", 1},       {"A5", 2},  {"A5", 1},  {"B6", 2},  {"B6", 1},  {"A6", 2},  {"A6", 1},
    {"DLT", 2}, {"DLT", 1}, {"LG", 2},       {"LG", 1},  {"LT", 2},  {"LT", 1},  {"***", 2}, {"***", 1}, {"HLT", 2},
    {"HLT", 1}, {"***", 1}, {"***", 0},      {"***", 0}, {"***", 0}, {"***", 0}, {"***", 0}, {"PC", 1},  {"***", 0},
    {"***", 0}, {"***", 0}, {"***", 0},      {"***", 0}, {"***", 0}, {"", 0},
}};

// Codes outside 0 to 41 give null, which the name exports report as not found.
const PaperName* paper_of(int code) {
  if (code < 0 || code >= static_cast<int>(paper_names.size())) return nullptr;
  return &paper_names[static_cast<std::size_t>(code)];
}

const char* tray_name_of(int tray) {
  switch (tray) {
    case 3: return "Tray1";
    case 4: return "Tray2";
    case 5: return "Tray3";
    case 2: return "MultiTray";
    default: return nullptr;
  }
}

// A null text empties the buffer and sets error_name_not_found; a null buffer fails without
// setting any error.
BOOL name_result(char* name, const char* text) {
  if (name == nullptr) return FALSE;
  if (text == nullptr) {
    name[0] = 0;
    set_error(error_name_not_found);
    return FALSE;
  }
  std::strcpy(name, text);
  return TRUE;
}

// An index above 101 fails without touching out or the error. For a valid index the row is copied
// even when valid is 0, and only then is the error set and FALSE returned.
BOOL parts_row(int valid, BYTE index, PARTS_ROW* out) {
  if (index > last_part_index) return FALSE;
  if (out != nullptr) *out = part_rows()[index];
  if (valid == 0) {
    set_error(error_null_record);
    return FALSE;
  }
  return TRUE;
}

BOOL tray_rect(int tray, DWORD status_input_tray, DWORD status_code, bool extended, RECT* out) {
  if (out == nullptr) return FALSE;
  // A tray that is the status's input tray under code 150 or 151 has no rectangle, the same case
  // in which draw_captions leaves out its caption.
  if (static_cast<DWORD>(tray) == status_input_tray && (status_code == 150 || status_code == 151)) return FALSE;
  switch (tray) {
    case 3: *out = {5, 84, 55, 99}; return TRUE;
    case 4: *out = {5, 103, 55, 118}; return TRUE;
    // Tray 5 has a rectangle only for the extended record, whose picture also has a third caption.
    case 5:
      if (!extended) return FALSE;
      *out = {5, 122, 55, 137};
      return TRUE;
    default: return FALSE;
  }
}

// ---- Drawing -------------------------------------------------------------------------------

// The size of a part's bitmap, read from its packed DIB.
std::optional<SIZE> part_size(const char* name) {
  // FindResource and SizeofResource show whether the bitmap exists before its header is read; 12
  // bytes cover the header-size, width and height fields read below.
  const HMODULE module = module_state().module;
  const HRSRC found = FindResourceA(module, name, reinterpret_cast<LPCSTR>(RT_BITMAP));
  if (found == nullptr || SizeofResource(module, found) < 12) return std::nullopt;
  const auto* header = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  LONG width = 0;
  LONG height = 0;
  // A packed DIB begins with its BITMAPINFOHEADER, with the width at offset 4 and the height at 8.
  // A negative height marks a top-down bitmap, so its magnitude is taken.
  std::memcpy(&width, header + 4, 4);
  std::memcpy(&height, header + 8, 4);
  return SIZE{width, height < 0 ? -height : height};
}

// Each part is blitted at the control's origin at its full size, so all parts are laid over one
// frame.
void draw_part(HDC target, BYTE index, DWORD rop) {
  if (index == 0 || index > last_part_index) return;
  const char* name = part_rows()[index].bitmap_name;
  const auto size = part_size(name);
  const HBITMAP bitmap = LoadBitmapA(module_state().module, name);
  if (!size || bitmap == nullptr) return;  // a missing part is skipped
  const HDC source = CreateCompatibleDC(target);
  const HGDIOBJ previous = SelectObject(source, reinterpret_cast<HGDIOBJ>(bitmap));
  BitBlt(target, 0, 0, size->cx, size->cy, source, 0, 0, rop);
  // The memory DC gets its old object back before it is deleted, and the bitmap is deleted only
  // once it is no longer selected.
  SelectObject(source, previous);
  DeleteDC(source);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}

struct Caption {
  int tray;
  RECT rect;
};

// The face the captions ask for, in Shift-JIS: full-width "MS P" and "Gothic" in katakana.
constexpr char caption_face[] = "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";

template <typename PaperOfTray>
void draw_captions(HDC dc, std::span<const Caption> captions, DWORD status_input_tray, DWORD status_code,
                   bool stop_after_tray4_skip, PaperOfTray paper_of_tray) {
  const HFONT font = CreateFontA(15, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, caption_face);
  // When font creation fails, the captions use the DC's current font and nothing is restored
  // afterwards.
  const HGDIOBJ previous = font != nullptr ? SelectObject(dc, reinterpret_cast<HGDIOBJ>(font)) : nullptr;
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  for (const auto& caption : captions) {
    // The status's input tray gets no caption under code 150 or 151; the flat picture stops there
    // when that tray is tray 4.
    if (static_cast<DWORD>(caption.tray) == status_input_tray && (status_code == 150 || status_code == 151)) {
      if (stop_after_tray4_skip && caption.tray == 4) break;
      continue;
    }
    const auto paper = paper_of_tray(static_cast<DWORD>(caption.tray));
    // A tray with no matching entry, or with paper code 1 or 41, gets no caption.
    if (!paper || *paper == 1 || *paper == 41) continue;
    const PaperName* name = paper_of(static_cast<int>(*paper));
    if (name == nullptr) continue;
    RECT rect = caption.rect;
    DrawTextA(dc, name->name, -1, &rect, DT_WORDBREAK);
  }
  if (font != nullptr) {
    SelectObject(dc, previous);
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  }
}

// parts and extra are each read for 16 entries; the captions callable is given the control's DC
// and runs after every part is drawn.
template <typename Captions>
BOOL draw_picture(HWND dialog, int control_id, DWORD flags, const BYTE* parts, const BYTE* extra, bool draw_captions_now,
                  Captions captions) {
  const HWND control = GetDlgItem(dialog, control_id);
  const HDC dc = GetDC(control);
  if (dc == nullptr) return TRUE;
  // Flag 0x100 redraws only the extra parts and leaves out the captions; flag 1 draws the extra
  // parts with their normal operation instead of the highlighted one.
  const bool only_extra = (flags & 0x100) != 0;
  if (!only_extra) {
    bool first = true;
    for (int i = 0; i < 16; ++i) {
      if (parts[i] == 0) continue;
      // The first nonzero part is copied over the control with 0xCC0020 so that it replaces what
      // was there, and each later part is combined with its normal operation. Zero entries are
      // gaps and are skipped anywhere in the list.
      draw_part(dc, parts[i], first ? 0xCC0020 : part_rows()[parts[i]].normal_rop);
      first = false;
    }
  }
  for (int i = 0; i < 16; ++i) {
    if (extra[i] == 0 || extra[i] > last_part_index) continue;
    const auto& row = part_rows()[extra[i]];
    draw_part(dc, extra[i], (flags & 1) != 0 ? row.normal_rop : row.highlighted_rop);
  }
  if (!only_extra && draw_captions_now) captions(dc);
  ReleaseDC(control, dc);
  return TRUE;
}

// The first tray entry with the id wins, and at most 64 entries are searched.
std::optional<DWORD> paper_of_flat_tray(const PRNINFO& record, DWORD tray) {
  for (DWORD i = 0; i < std::min<DWORD>(record.tray_count, 64); ++i) {
    if (record.tray_papers[i].id == tray) return record.tray_papers[i].value;
  }
  return std::nullopt;
}

std::optional<DWORD> paper_of_extended_tray(const PRNINFO_EX& record, DWORD tray) {
  const DWORD node = find_node(record.input_tray_first, static_cast<WORD>(tray));
  // The WORD cast would cut a tray above 0xFFFF to 16 bits, so such a tray reports no paper even
  // when a node matched the cut value.
  if (node == 0 || tray > 0xFFFF) return std::nullopt;
  return read_node_u16(node, node_field_second);
}

DWORD first_status_node(const PRNINFO_EX& record) {
  const auto codes = status_codes_of(record);
  return codes.empty() ? 0 : codes.front();
}

}  // namespace

// ---- Exports ---------------------------------------------------------------------------------

extern "C" int WINAPI VigGetPrnBitmapEx_Ex(const PRNINFO_EX* record, BYTE* parts, BYTE* extra, int length) {
  // A null record sets error_status_unknown and returns 0, leaving the lists untouched.
  if (record == nullptr) {
    set_error(error_status_unknown);
    return 0;
  }
  const auto facts = facts_of(*record);
  return fill_part_lists(&facts, parts, extra, length);
}

extern "C" int WINAPI VigGetPrnBitmapEx(const PRNINFO* record, BYTE* parts, BYTE* extra, int length) {
  if (record == nullptr) {
    set_error(error_status_unknown);
    return 0;
  }
  const auto facts = facts_of(*record);
  return fill_part_lists(&facts, parts, extra, length);
}

extern "C" BOOL WINAPI VigGetPrnBitmap(const PRNINFO* record, BYTE* picture) {
  if (picture == nullptr) return FALSE;
  // The picture buffer is filled as a PRNBITMAP_RECORD with length 16, the minimum fill_part_lists
  // accepts.
  auto* lists = reinterpret_cast<PRNBITMAP_RECORD*>(picture);
  return VigGetPrnBitmapEx(record, lists->parts, lists->extra, 16) != 0;
}

extern "C" BOOL WINAPI VigGetPrnBitmap_Ex(const PRNINFO_EX* record, BYTE* picture) {
  if (picture == nullptr) return FALSE;
  auto* lists = reinterpret_cast<PRNBITMAP_RECORD*>(picture);
  return VigGetPrnBitmapEx_Ex(record, lists->parts, lists->extra, 16) != 0;
}

extern "C" BOOL WINAPI VigGetPrnParts(int valid, BYTE index, PARTS_ROW* out) { return parts_row(valid, index, out); }
extern "C" BOOL WINAPI VigGetPrnParts_Ex(int valid, BYTE index, PARTS_ROW* out) { return parts_row(valid, index, out); }

extern "C" BOOL WINAPI VigDrawPrinterBitmap(HWND dialog, LPARAM, int control_id, DWORD flags, const PRNINFO* record,
                                            LPARAM) {
  // A null record counts as success, with nothing drawn.
  if (record == nullptr) return TRUE;
  PRNBITMAP_RECORD lists{};
  VigGetPrnBitmap(record, reinterpret_cast<BYTE*>(&lists));
  // Captions are drawn only when the classic status is not status_no_response; the flat picture
  // has captions for trays 3 and 4.
  const DWORD code = classic_status_code(*record);
  static constexpr Caption captions[] = {{3, {160, 100, 202, 114}}, {4, {160, 128, 202, 143}}};
  return draw_picture(dialog, control_id, flags, lists.parts, lists.extra, code != status_no_response, [&](HDC dc) {
    draw_captions(dc, captions, record->status_input_tray, record->status_code, true,
                  [&](DWORD tray) { return paper_of_flat_tray(*record, tray); });
  });
}

extern "C" BOOL WINAPI VigDrawPrinterBitmap_Ex(HWND dialog, LPARAM, int control_id, DWORD flags,
                                               const PRNINFO_EX* record, LPARAM) {
  if (record == nullptr) return TRUE;
  PRNBITMAP_RECORD lists{};
  VigGetPrnBitmap_Ex(record, reinterpret_cast<BYTE*>(&lists));
  // The extended picture adds a third caption for tray 5 and draws captions unless no_response is
  // set; its status is the first one in its status list.
  static constexpr Caption captions[] = {
      {3, {160, 100, 202, 114}}, {4, {160, 128, 202, 143}}, {5, {100, 117, 140, 132}}};
  return draw_picture(dialog, control_id, flags, lists.parts, lists.extra, record->no_response == 0, [&](HDC dc) {
    draw_captions(dc, captions, record->status_input_tray, first_status_node(*record), false,
                  [&](DWORD tray) { return paper_of_extended_tray(*record, tray); });
  });
}

extern "C" BOOL WINAPI VigGetErrParts(const PRNINFO* record, char* name) {
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  if (name == nullptr) return FALSE;
  // ICO_OFFLINE is chosen only for an offline record whose status code is at most 23; every other
  // record gets BMP_ERR_CAUTION.
  std::strcpy(name, record->offline == 1 && record->status_code <= 23 ? "ICO_OFFLINE" : "BMP_ERR_CAUTION");
  return TRUE;
}

extern "C" BOOL WINAPI VigGetErrParts_Ex(const PRNINFO_EX* record, char* name) {
  if (record == nullptr) {
    set_error(error_null_record);
    return FALSE;
  }
  if (name == nullptr) return FALSE;
  // The extended record makes the same choice, testing online == 0 and one_status_code instead.
  std::strcpy(name, record->online == 0 && one_status_code(*record) <= 23 ? "ICO_OFFLINE" : "BMP_ERR_CAUTION");
  return TRUE;
}

extern "C" BOOL WINAPI VigGetTrayRect(const PRNINFO* record, int tray, RECT* out) {
  if (record == nullptr) return FALSE;
  return tray_rect(tray, record->status_input_tray, record->status_code, false, out);
}

extern "C" BOOL WINAPI VigGetTrayRect_Ex(const PRNINFO_EX* record, int tray, RECT* out) {
  if (record == nullptr) return FALSE;
  return tray_rect(tray, record->status_input_tray, first_status_node(*record), true, out);
}

extern "C" BOOL WINAPI VigGetIconName(int kind, UINT percent, char* name, LPARAM) {
  if (name == nullptr) return FALSE;
  name[0] = 0;
  if (kind != 1) return FALSE;
  // Only kind 1 has icons. Example: 24 gives ICO_PAP_25, 60 gives ICO_PAP_75, and any value above
  // 100 also gives ICO_PAP_75.
  const char* icon = percent == 0      ? "ICO_PAP_0"
                     : percent <= 24   ? "ICO_PAP_25"
                     : percent <= 50   ? "ICO_PAP_50"
                     : percent <= 75   ? "ICO_PAP_75"
                     : percent <= 100  ? "ICO_PAP_100"
                                       : "ICO_PAP_75";
  std::strcpy(name, icon);
  set_error(error_name_not_found);
  return TRUE;
}

extern "C" BOOL WINAPI VigGetPaperName(LPARAM, int code, char* name) {
  const PaperName* paper = paper_of(code);
  return name_result(name, paper != nullptr ? paper->name : nullptr);
}

extern "C" BOOL WINAPI VigGetPaperName_Ex(LPARAM ignored, int code, char* name) {
  return VigGetPaperName(ignored, code, name);
}

extern "C" BOOL WINAPI VigGetPaperBitmap_Ex(LPARAM, int code, char* name) {
  const PaperName* paper = paper_of(code);
  // Orientation 2 names the normal paper picture and 1 the rotated one; orientation 0 or an
  // unknown code is reported as not found.
  const char* picture = paper == nullptr        ? nullptr
                        : paper->orientation == 2 ? "BMP_PAPER_NORMAL"
                        : paper->orientation == 1 ? "BMP_PAPER_R"
                                                  : nullptr;
  return name_result(name, picture);
}

extern "C" BOOL WINAPI VigGetTrayName(LPARAM, int tray, char* name) { return name_result(name, tray_name_of(tray)); }

extern "C" BOOL WINAPI VigGetTrayName_Ex(LPARAM ignored, int tray, char* name) {
  return VigGetTrayName(ignored, tray, name);
}
