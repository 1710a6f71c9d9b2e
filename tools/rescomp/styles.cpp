/*
 * Turns window and control style values into text such as WS_CHILD | BS_AUTOCHECKBOX, and text
 * back into values. Each owner's styles are a list of Fields, each a mask with the names its value
 * may take. format_style walks the general window fields and then the owner's own, writing at most
 * one name per field. parse_style reads any name from one table merged from every owner. Bits that
 * no name covers are written as one hex number at the end, which parse_style reads back as a
 * number.
 */
#include "styles.h"

#include <cstdio>
#include <map>

namespace rescomp {

namespace {

// A symbol and the bits it stands for.
struct Name {
  std::uint32_t value;
  const char* name;
};

// A field of style bits: the mask, and the names of its values (0 is never written).
struct Field {
  std::uint32_t mask;
  std::vector<Name> names;
};

// A single-bit field whose mask is its only named value.
Field bit(std::uint32_t value, const char* name) { return Field{value, {{value, name}}}; }

// Bits 0x20000 and 0x10000 are named as minimize and maximize boxes for a dialog, and as group and
// tab stop for everything else.
std::vector<Field> window_fields(bool dialog) {
  return {bit(0x80000000, "WS_POPUP"),
          bit(0x40000000, "WS_CHILD"),
          bit(0x20000000, "WS_MINIMIZE"),
          bit(0x10000000, "WS_VISIBLE"),
          bit(0x08000000, "WS_DISABLED"),
          bit(0x04000000, "WS_CLIPSIBLINGS"),
          bit(0x02000000, "WS_CLIPCHILDREN"),
          bit(0x01000000, "WS_MAXIMIZE"),
          Field{0x00C00000, {{0x00C00000, "WS_CAPTION"}, {0x00800000, "WS_BORDER"}, {0x00400000, "WS_DLGFRAME"}}},
          bit(0x00200000, "WS_VSCROLL"),
          bit(0x00100000, "WS_HSCROLL"),
          bit(0x00080000, "WS_SYSMENU"),
          bit(0x00040000, "WS_THICKFRAME"),
          bit(0x00020000, dialog ? "WS_MINIMIZEBOX" : "WS_GROUP"),
          bit(0x00010000, dialog ? "WS_MAXIMIZEBOX" : "WS_TABSTOP")};
}

std::vector<Field> owner_fields(StyleOwner owner) {
  switch (owner) {
    case StyleOwner::Dialog:
      return {bit(0x0001, "DS_ABSALIGN"),     bit(0x0002, "DS_SYSMODAL"),   bit(0x0004, "DS_3DLOOK"),
              bit(0x0008, "DS_FIXEDSYS"),     bit(0x0010, "DS_NOFAILCREATE"), bit(0x0020, "DS_LOCALEDIT"),
              bit(0x0040, "DS_SETFONT"),      bit(0x0080, "DS_MODALFRAME"), bit(0x0100, "DS_NOIDLEMSG"),
              bit(0x0200, "DS_SETFOREGROUND"), bit(0x0400, "DS_CONTROL"),   bit(0x0800, "DS_CENTER"),
              bit(0x1000, "DS_CENTERMOUSE"),  bit(0x2000, "DS_CONTEXTHELP")};
    case StyleOwner::Button:
      // The low four bits form one field of exclusive values, and 0xA has no name, so it falls
      // through to the hex remainder.
      return {Field{0x000F,
                    {{0x1, "BS_DEFPUSHBUTTON"}, {0x2, "BS_CHECKBOX"}, {0x3, "BS_AUTOCHECKBOX"}, {0x4, "BS_RADIOBUTTON"},
                     {0x5, "BS_3STATE"}, {0x6, "BS_AUTO3STATE"}, {0x7, "BS_GROUPBOX"}, {0x8, "BS_USERBUTTON"},
                     {0x9, "BS_AUTORADIOBUTTON"}, {0xB, "BS_OWNERDRAW"}}},
              bit(0x0020, "BS_LEFTTEXT"),
              bit(0x0040, "BS_ICON"),
              bit(0x0080, "BS_BITMAP"),
              Field{0x0300, {{0x0100, "BS_LEFT"}, {0x0200, "BS_RIGHT"}, {0x0300, "BS_CENTER"}}},
              Field{0x0C00, {{0x0400, "BS_TOP"}, {0x0800, "BS_BOTTOM"}, {0x0C00, "BS_VCENTER"}}},
              bit(0x1000, "BS_PUSHLIKE"),
              bit(0x2000, "BS_MULTILINE"),
              bit(0x4000, "BS_NOTIFY"),
              bit(0x8000, "BS_FLAT")};
    case StyleOwner::Edit:
      return {Field{0x0003, {{0x1, "ES_CENTER"}, {0x2, "ES_RIGHT"}}},
              bit(0x0004, "ES_MULTILINE"),
              bit(0x0008, "ES_UPPERCASE"),
              bit(0x0010, "ES_LOWERCASE"),
              bit(0x0020, "ES_PASSWORD"),
              bit(0x0040, "ES_AUTOVSCROLL"),
              bit(0x0080, "ES_AUTOHSCROLL"),
              bit(0x0100, "ES_NOHIDESEL"),
              bit(0x0400, "ES_OEMCONVERT"),
              bit(0x0800, "ES_READONLY"),
              bit(0x1000, "ES_WANTRETURN"),
              bit(0x2000, "ES_NUMBER")};
    case StyleOwner::Static:
      return {Field{0x001F,
                    {{0x01, "SS_CENTER"}, {0x02, "SS_RIGHT"}, {0x03, "SS_ICON"}, {0x04, "SS_BLACKRECT"},
                     {0x05, "SS_GRAYRECT"}, {0x06, "SS_WHITERECT"}, {0x07, "SS_BLACKFRAME"}, {0x08, "SS_GRAYFRAME"},
                     {0x09, "SS_WHITEFRAME"}, {0x0A, "SS_USERITEM"}, {0x0B, "SS_SIMPLE"}, {0x0C, "SS_LEFTNOWORDWRAP"},
                     {0x0D, "SS_OWNERDRAW"}, {0x0E, "SS_BITMAP"}, {0x0F, "SS_ENHMETAFILE"}, {0x10, "SS_ETCHEDHORZ"},
                     {0x11, "SS_ETCHEDVERT"}, {0x12, "SS_ETCHEDFRAME"}}},
              bit(0x0040, "SS_REALSIZECONTROL"),
              bit(0x0080, "SS_NOPREFIX"),
              bit(0x0100, "SS_NOTIFY"),
              bit(0x0200, "SS_CENTERIMAGE"),
              bit(0x0400, "SS_RIGHTJUST"),
              bit(0x0800, "SS_REALSIZEIMAGE"),
              bit(0x1000, "SS_SUNKEN")};
    case StyleOwner::ListBox:
      return {bit(0x0001, "LBS_NOTIFY"),          bit(0x0002, "LBS_SORT"),
              bit(0x0004, "LBS_NOREDRAW"),        bit(0x0008, "LBS_MULTIPLESEL"),
              bit(0x0010, "LBS_OWNERDRAWFIXED"),  bit(0x0020, "LBS_OWNERDRAWVARIABLE"),
              bit(0x0040, "LBS_HASSTRINGS"),      bit(0x0080, "LBS_USETABSTOPS"),
              bit(0x0100, "LBS_NOINTEGRALHEIGHT"), bit(0x0200, "LBS_MULTICOLUMN"),
              bit(0x0400, "LBS_WANTKEYBOARDINPUT"), bit(0x0800, "LBS_EXTENDEDSEL"),
              bit(0x1000, "LBS_DISABLENOSCROLL"), bit(0x2000, "LBS_NODATA"),
              bit(0x4000, "LBS_NOSEL")};
    case StyleOwner::ScrollBar:
      return {bit(0x0001, "SBS_VERT"), bit(0x0002, "SBS_TOPALIGN"), bit(0x0004, "SBS_BOTTOMALIGN"),
              bit(0x0008, "SBS_SIZEBOX")};
    case StyleOwner::ComboBox:
      return {Field{0x0003, {{0x1, "CBS_SIMPLE"}, {0x2, "CBS_DROPDOWN"}, {0x3, "CBS_DROPDOWNLIST"}}},
              bit(0x0010, "CBS_OWNERDRAWFIXED"),
              bit(0x0020, "CBS_OWNERDRAWVARIABLE"),
              bit(0x0040, "CBS_AUTOHSCROLL"),
              bit(0x0080, "CBS_OEMCONVERT"),
              bit(0x0100, "CBS_SORT"),
              bit(0x0200, "CBS_HASSTRINGS"),
              bit(0x0400, "CBS_NOINTEGRALHEIGHT"),
              bit(0x0800, "CBS_DISABLENOSCROLL"),
              bit(0x2000, "CBS_UPPERCASE"),
              bit(0x4000, "CBS_LOWERCASE")};
    // format_style adds no window fields for extended styles, so these are the only names they
    // get.
    case StyleOwner::Extended:
      return {bit(0x00000001, "WS_EX_DLGMODALFRAME"), bit(0x00000004, "WS_EX_NOPARENTNOTIFY"),
              bit(0x00000008, "WS_EX_TOPMOST"),       bit(0x00000010, "WS_EX_ACCEPTFILES"),
              bit(0x00000020, "WS_EX_TRANSPARENT"),   bit(0x00000040, "WS_EX_MDICHILD"),
              bit(0x00000080, "WS_EX_TOOLWINDOW"),    bit(0x00000100, "WS_EX_WINDOWEDGE"),
              bit(0x00000200, "WS_EX_CLIENTEDGE"),    bit(0x00000400, "WS_EX_CONTEXTHELP"),
              bit(0x00001000, "WS_EX_RIGHT"),         bit(0x00002000, "WS_EX_RTLREADING"),
              bit(0x00004000, "WS_EX_LEFTSCROLLBAR"), bit(0x00010000, "WS_EX_CONTROLPARENT"),
              bit(0x00020000, "WS_EX_STATICEDGE"),    bit(0x00040000, "WS_EX_APPWINDOW")};
    // Other controls get only the window fields, so their low 16 bits come out as hex.
    case StyleOwner::OtherControl:
      break;
  }
  return {};
}

// Built once, on first use. It also holds names for 0 and DS_SHELLFONT as 0x48 (DS_SETFONT |
// DS_FIXEDSYS), which can be read but which format_style never writes. emplace keeps the first
// value of a name given twice.
const std::map<std::string, std::uint32_t>& names_by_text() {
  static const std::map<std::string, std::uint32_t> names = [] {
    std::map<std::string, std::uint32_t> table = {{"WS_OVERLAPPED", 0}, {"BS_PUSHBUTTON", 0}, {"ES_LEFT", 0},
                                                  {"SS_LEFT", 0},       {"SBS_HORZ", 0},      {"DS_SHELLFONT", 0x48}};
    auto add = [&](const std::vector<Field>& fields) {
      for (const auto& field : fields) {
        for (const auto& name : field.names) table.emplace(name.name, name.value);
      }
    };
    // Both window variants are added so that WS_GROUP, WS_TABSTOP, WS_MINIMIZEBOX and
    // WS_MAXIMIZEBOX are all known.
    add(window_fields(true));
    add(window_fields(false));
    for (const auto owner : {StyleOwner::Dialog, StyleOwner::Button, StyleOwner::Edit, StyleOwner::Static,
                             StyleOwner::ListBox, StyleOwner::ScrollBar, StyleOwner::ComboBox, StyleOwner::Extended}) {
      add(owner_fields(owner));
    }
    return table;
  }();
  return names;
}

std::string hex(std::uint32_t value) {
  char buffer[16];
  // Upper-case hex after 0x; the longest, 0xFFFFFFFF, fits the buffer with its terminator.
  std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
  return buffer;
}

}  // namespace

// ORs together words joined by | tokens, starting at at, and leaves at on the first token after
// the style. Names are not checked against the owner, so any known name is accepted anywhere. For
// example, WS_CHILD | 0x10 gives 0x40000010.
std::uint32_t parse_style(const std::vector<Token>& tokens, std::size_t& at) {
  std::uint32_t value = 0;
  for (;;) {
    // A quoted token, a leading, doubled or trailing |, or running out of tokens is an error.
    if (at >= tokens.size() || tokens[at].quoted || tokens[at].text == "|") throw SourceError("a style is missing");
    const std::string& word = tokens[at].text;
    if (const auto number = parse_number(word)) {
      // Numbers outside 0..0xFFFFFFFF are refused rather than cut to 32 bits.
      if (*number < 0 || *number > 0xFFFFFFFF) throw SourceError("a style does not fit 32 bits: " + word);
      value |= static_cast<std::uint32_t>(*number);
    } else if (const auto found = names_by_text().find(word); found != names_by_text().end()) {
      value |= found->second;
    } else {
      throw SourceError("unknown style " + word);
    }
    ++at;
    // A following token that is not | ends the style and is left for the caller.
    if (at >= tokens.size() || tokens[at].quoted || tokens[at].text != "|") return value;
    ++at;
  }
}

// For a button, 0x50010003 gives WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, and a value
// of 0 gives "0".
std::string format_style(std::uint32_t value, StyleOwner owner) {
  std::vector<Field> fields;
  if (owner != StyleOwner::Extended) fields = window_fields(owner == StyleOwner::Dialog);
  for (auto& field : owner_fields(owner)) fields.push_back(std::move(field));
  std::string out;
  std::uint32_t left = value;
  auto append = [&](const std::string& text) { out += out.empty() ? text : " | " + text; };
  for (const auto& field : fields) {
    const std::uint32_t bits = left & field.mask;
    // A field with no bits set writes nothing, so a name whose value is 0 is never written.
    if (bits == 0) continue;
    for (const auto& name : field.names) {
      // Only an exact match clears the field; otherwise its bits stay in left for the hex tail.
      // Thus 0xC00000 is written whole as WS_CAPTION, not as WS_BORDER plus WS_DLGFRAME.
      if (name.value == bits) {
        append(name.name);
        left &= ~field.mask;
        break;
      }
    }
  }
  if (left != 0) append(hex(left));
  return out.empty() ? "0" : out;
}

}  // namespace rescomp
