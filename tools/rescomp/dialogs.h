// Dialog templates: the .dlg source of one template, and the OS's two byte forms
// (DLGTEMPLATEEX and the classic DLGTEMPLATE) it compiles into.
//
// A .dlg file, one line each, in this order (lines in brackets only when they apply):
//   dialog NAME
//   language 0x0409
//   form ex | classic
//   position X Y CX CY
//   style DS_SETFONT | WS_CHILD ...
//   [exstyle ...]   [helpid N]   [menu NAME]   [class NAME | "name"]
//   caption "text"
//   [font POINTS "Face" [WEIGHT ITALIC CHARSET]]     (with DS_SETFONT; the last three: ex only)
//   control ID CLASS TEXT X Y CX CY STYLE [exstyle ...] [helpid N] [data HEXBYTES]
//   end
// CLASS is BUTTON, EDIT, STATIC, LISTBOX, SCROLLBAR or COMBOBOX (the predefined classes, by
// ordinal), #N for another ordinal, or "name"; TEXT is "text" or #N (an ordinal, such as an
// icon's id). '#' starts a comment line. The position, style and caption lines are required,
// and each line but a control's stands once. The end line closes the template (a file cut at
// a line end among the controls would otherwise read as fewer controls); only blank lines and
// comments follow it.
#pragma once

#include "syntax.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rescomp {

// A name-or-ordinal field of a template: none, an ordinal, or a text.
struct NameOrOrdinal {
  enum class Kind { None, Ordinal, Text } kind = Kind::None;
  std::uint16_t ordinal = 0;
  std::u16string text;
  friend bool operator==(const NameOrOrdinal&, const NameOrOrdinal&) = default;
};

struct DialogControl {
  std::uint32_t help_id = 0;
  std::uint32_t ex_style = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint32_t id = 0;  // 16 bits in the classic form
  NameOrOrdinal window_class;
  NameOrOrdinal title;
  std::vector<std::uint8_t> data;  // creation data
  friend bool operator==(const DialogControl&, const DialogControl&) = default;
};

struct Dialog {
  Key name = Key::of_id(1);
  std::uint16_t language = default_language;
  bool extended = true;
  std::uint32_t help_id = 0;
  std::uint32_t ex_style = 0;
  std::uint32_t style = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal window_class;
  std::u16string caption;
  std::uint16_t point_size = 0;  // with DS_SETFONT
  std::uint16_t weight = 0;      // ex only
  std::uint8_t italic = 0;       // ex only
  std::uint8_t charset = 0;      // ex only
  std::u16string face;
  std::vector<DialogControl> controls;
  friend bool operator==(const Dialog&, const Dialog&) = default;
};

inline constexpr std::uint32_t ds_setfont = 0x40;

// Throws SourceError with the line.
Dialog parse_dialog(std::string_view text, const std::string& file);
std::string format_dialog(const Dialog& dialog);

std::vector<std::uint8_t> encode_dialog(const Dialog& dialog);
// Nothing for bytes that are not a template (every read is bounds-checked).
std::optional<Dialog> decode_dialog(std::span<const std::uint8_t> bytes);

}  // namespace rescomp
