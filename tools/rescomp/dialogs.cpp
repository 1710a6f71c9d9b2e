/*
 * Turns a line-based dialog template text into a Dialog, prints a Dialog back as that text, and
 * converts it to and from the binary template bytes in classic or extended form. parse_dialog
 * splits the text into lines, tokenizes each one and dispatches on its keyword to helpers that
 * check numbers, class names, texts, menus and styles; format_dialog writes the same keywords in a
 * fixed order that parse_dialog accepts. encode_dialog builds little-endian bytes with Writer, and
 * decode_dialog reads the same layout with Reader, which records an overrun in its ok flag instead
 * of throwing.
 */
#include "dialogs.h"

#include "styles.h"

#include <cstdio>
#include <set>

namespace rescomp {

namespace {

// The order is a contract: entry i stands for ordinal 0x80 + i here and for owners[i] in owner_of,
// so EDIT is 0x81 and STATIC is 0x82. The loops below hard-code the count of 6.
constexpr const char* predefined_classes[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
constexpr std::uint16_t first_predefined = 0x80;

// Reads the token at index at as a number within [low, high], both ends included. A quoted token
// counts as missing, and any value that does not parse or falls outside the range throws a
// SourceError naming what.
std::int64_t number_in(const std::vector<Token>& tokens, std::size_t at, std::int64_t low, std::int64_t high,
                       const char* what) {
  if (at >= tokens.size() || tokens[at].quoted) throw SourceError(std::string(what) + " is missing");
  const auto value = parse_number(tokens[at].text);
  if (!value || *value < low || *value > high) throw SourceError(std::string("bad ") + what + ": " + tokens[at].text);
  return *value;
}

// Coordinates take the full signed 16-bit range, the width they have in the binary form.
std::int16_t coordinate(const std::vector<Token>& tokens, std::size_t at) {
  return static_cast<std::int16_t>(number_in(tokens, at, -32768, 32767, "coordinate"));
}

// Drops the leading '#' and reads the rest, so "#5" gives ordinal 5; anything outside 0..0xFFFF is
// rejected.
NameOrOrdinal ordinal_of(std::string_view hash_number) {
  const auto value = parse_number(hash_number.substr(1));
  if (!value || *value < 0 || *value > 0xFFFF) throw SourceError("bad ordinal " + std::string(hash_number));
  return NameOrOrdinal{NameOrOrdinal::Kind::Ordinal, static_cast<std::uint16_t>(*value), {}};
}

// A quoted token is a class name of its own, "#N" is an ordinal, and a bare word must match one of
// the six predefined names exactly (STATIC becomes ordinal 0x82). Any other bare word throws.
NameOrOrdinal parse_class(const Token& token) {
  if (token.quoted) return NameOrOrdinal{NameOrOrdinal::Kind::Text, 0, token.value};
  if (!token.text.empty() && token.text[0] == '#') return ordinal_of(token.text);
  for (std::uint16_t i = 0; i < 6; ++i) {
    if (token.text == predefined_classes[i]) {
      return NameOrOrdinal{NameOrOrdinal::Kind::Ordinal, static_cast<std::uint16_t>(first_predefined + i), {}};
    }
  }
  throw SourceError("unknown class " + token.text + " (a class of its own is written in quotes)");
}

NameOrOrdinal parse_text(const Token& token) {
  if (token.quoted) return NameOrOrdinal{NameOrOrdinal::Kind::Text, 0, token.value};
  if (!token.text.empty() && token.text[0] == '#') return ordinal_of(token.text);
  throw SourceError("a text is written in quotes, or #N for an ordinal: " + token.text);
}

// Only an unquoted token made of digits alone becomes an ordinal, so 200 gives ordinal 200 while
// #5 is not all digits and becomes the text "#5". Any other bare word is kept as a text menu name
// through utf16_of.
NameOrOrdinal parse_menu(const Token& token) {
  if (!token.quoted && !token.text.empty() && token.text.find_first_not_of("0123456789") == std::string::npos) {
    const auto value = parse_number(token.text);
    if (!value || *value < 0 || *value > 0xFFFF) throw SourceError("bad menu id " + token.text);
    return NameOrOrdinal{NameOrOrdinal::Kind::Ordinal, static_cast<std::uint16_t>(*value), {}};
  }
  return NameOrOrdinal{NameOrOrdinal::Kind::Text, 0, token.quoted ? token.value : utf16_of(token.text)};
}

// Reverses parse_class: ordinals 0x80 to 0x85 print as their bare names, other ordinals as #N, and
// texts are quoted. A source "#128" therefore comes back as BUTTON, which parses to the same
// ordinal.
std::string format_class(const NameOrOrdinal& value) {
  if (value.kind == NameOrOrdinal::Kind::Ordinal) {
    if (value.ordinal >= first_predefined && value.ordinal < first_predefined + 6) {
      return predefined_classes[value.ordinal - first_predefined];
    }
    return "#" + std::to_string(value.ordinal);
  }
  return quote(value.text);
}

std::string format_text(const NameOrOrdinal& value) {
  return value.kind == NameOrOrdinal::Kind::Ordinal ? "#" + std::to_string(value.ordinal) : quote(value.text);
}

// Picks which style names format_style uses for a control. An ordinal maps by its offset from
// 0x80, and an ordinal below 0x80 gives a negative index; a text class picks a predefined owner
// when its Key::of_name form equals that class's UTF-16 name. Any index outside 0..5 gives
// OtherControl.
StyleOwner owner_of(const NameOrOrdinal& window_class) {
  int index = -1;
  if (window_class.kind == NameOrOrdinal::Kind::Ordinal) {
    index = window_class.ordinal - first_predefined;
  } else {
    for (int i = 0; i < 6; ++i) {
      const std::u16string name = utf16_of(predefined_classes[i]);
      if (Key::of_name(window_class.text).name == name) index = i;
    }
  }
  constexpr StyleOwner owners[] = {StyleOwner::Button,  StyleOwner::Edit,      StyleOwner::Static,
                                   StyleOwner::ListBox, StyleOwner::ScrollBar, StyleOwner::ComboBox};
  return index >= 0 && index < 6 ? owners[index] : StyleOwner::OtherControl;
}

// Each pair of digits is read as a 0x-prefixed number, so "0aff" gives {0x0A, 0xFF}. An odd length
// throws, and an empty text gives no bytes, which parse_control rejects.
std::vector<std::uint8_t> parse_hex_bytes(const std::string& text) {
  if (text.size() % 2 != 0) throw SourceError("data needs two hexadecimal digits a byte");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const auto value = parse_number("0x" + text.substr(i, 2));
    if (!value) throw SourceError("bad data " + text);
    bytes.push_back(static_cast<std::uint8_t>(*value));
  }
  return bytes;
}

// The expected tokens are: control ID CLASS TEXT X Y CX CY STYLE [exstyle STYLE] [helpid N] [data
// HEX]. A missing id throws inside number_in even before the token count is checked.
DialogControl parse_control(const std::vector<Token>& tokens, bool extended) {
  DialogControl control;
  const std::int64_t id = extended ? number_in(tokens, 1, -2147483648LL, 0xFFFFFFFFLL, "control id")
                                   : number_in(tokens, 1, -32768, 0xFFFF, "control id");
  // A classic id is stored in 16 bits, so a source -1 becomes 0xFFFF; an extended id keeps 32
  // bits, with negative values stored as their unsigned bit pattern.
  control.id = static_cast<std::uint32_t>(extended ? id : (id & 0xFFFF));
  if (tokens.size() < 9) throw SourceError("control ID CLASS TEXT X Y CX CY STYLE");
  control.window_class = parse_class(tokens[2]);
  control.title = parse_text(tokens[3]);
  control.x = coordinate(tokens, 4);
  control.y = coordinate(tokens, 5);
  control.cx = coordinate(tokens, 6);
  control.cy = coordinate(tokens, 7);
  std::size_t at = 8;
  // parse_style moves at past the style tokens it consumed, and the options loop below starts from
  // there.
  control.style = parse_style(tokens, at);
  while (at < tokens.size()) {
    const std::string& word = tokens[at].text;
    // Every option takes a value after it, which is why a last token standing alone is rejected
    // before the option's keyword is even looked at.
    if (tokens[at].quoted || at + 1 >= tokens.size()) throw SourceError("unexpected " + word);
    if (word == "exstyle") {
      ++at;
      control.ex_style = parse_style(tokens, at);
    } else if (word == "helpid" && extended) {
      control.help_id = static_cast<std::uint32_t>(number_in(tokens, at + 1, 0, 0xFFFFFFFFLL, "help id"));
      at += 2;
    } else if (word == "data" && !tokens[at + 1].quoted) {
      control.data = parse_hex_bytes(tokens[at + 1].text);
      // The size word counts itself in the classic form.
      const std::size_t most = extended ? 0xFFFF : 0xFFFD;
      // Classic data can reach at most 0xFFFD bytes because its size word must also hold the 2
      // bytes of the word itself: 0xFFFD + 2 = 0xFFFF.
      if (control.data.empty() || control.data.size() > most) {
        throw SourceError("data of 1 to " + std::to_string(most) + " bytes");
      }
      at += 2;
    } else {
      throw SourceError("unexpected " + word);
    }
  }
  return control;
}

// ---- Bytes ---------------------------------------------------------------------------------

struct Writer {
  // Every value is written low byte first.
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  // Writes a UTF-16 string followed by a zero word as its terminator.
  void text(std::u16string_view value) {
    for (const char16_t c : value) u16(c);
    u16(0);
  }
  // None is a single zero word, an ordinal is 0xFFFF followed by the number, and a text is a
  // terminated string, so the first word alone tells the three kinds apart.
  void name(const NameOrOrdinal& value) {
    switch (value.kind) {
      case NameOrOrdinal::Kind::None: u16(0); break;
      case NameOrOrdinal::Kind::Ordinal: u16(0xFFFF); u16(value.ordinal); break;
      case NameOrOrdinal::Kind::Text: text(value.text); break;
    }
  }
  // Pads with zero bytes up to the next multiple of 4, counted from the start of the buffer, which
  // means from the start of the template.
  void align4() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
};

// A read that runs past the end sets ok to false and returns 0 instead of reading out of bounds,
// so callers can run several reads and check ok only once afterwards.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool ok = true;
  std::uint16_t u16() {
    if (at + 2 > bytes.size()) {
      ok = false;
      return 0;
    }
    const auto v = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    at += 2;
    return v;
  }
  std::uint8_t u8() {
    if (at >= bytes.size()) {
      ok = false;
      return 0;
    }
    return bytes[at++];
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  // Reads up to the terminating zero word; if the bytes end first, it returns what it has read so
  // far and leaves ok false.
  std::u16string text() {
    std::u16string value;
    while (ok) {
      const char16_t c = u16();
      if (!ok || c == 0) break;
      value += c;
    }
    return value;
  }
  // A first word of 0 gives None, 0xFFFF gives an ordinal read from the next word, and any other
  // value is the first character of a text.
  NameOrOrdinal name() {
    const std::uint16_t first = u16();
    if (!ok || first == 0) return {};
    if (first == 0xFFFF) return NameOrOrdinal{NameOrOrdinal::Kind::Ordinal, u16(), {}};
    NameOrOrdinal value{NameOrOrdinal::Kind::Text, 0, std::u16string(1, first)};
    value.text += text();
    return value;
  }
  // Rounds at up to a multiple of 4, for example 13 becomes 16. The result may lie past the end,
  // in which case the next read fails.
  void align4() { at = (at + 3) & ~std::size_t{3}; }
};

}  // namespace

// Each keyword except control may stand only once, and the first meaningful line must be dialog.
// Order matters: form must come before any control, helpid and a full font line because they
// depend on extended. Every SourceError is thrown again with a 1-based file:line prefix.
Dialog parse_dialog(std::string_view text, const std::string& file) {
  Dialog dialog;
  bool named = false, has_font = false, ended = false;
  // Every line but a control's stands once; a later one would silently replace the first.
  std::set<std::string> given;
  const auto lines = split_lines(text);
  for (std::size_t number = 0; number < lines.size(); ++number) {
    try {
      if (is_blank_or_comment(lines[number])) continue;
      if (ended) throw SourceError("nothing but blank lines and comments follows end");
      const auto tokens = tokenize(lines[number]);
      const std::string& keyword = tokens[0].text;
      if (tokens[0].quoted) throw SourceError("a line starts with a keyword");
      if (!named && keyword != "dialog") throw SourceError("a template starts with: dialog NAME");
      if (keyword != "control" && !given.insert(keyword).second) {
        throw SourceError(keyword == "dialog" ? "one template a file" : keyword + " given twice");
      }
      // Accepts exactly one value after the keyword and returns it.
      auto single = [&]() -> const Token& {
        if (tokens.size() != 2) throw SourceError(keyword + " takes one value");
        return tokens[1];
      };
      if (keyword == "end") {
        if (tokens.size() != 1) throw SourceError("end stands alone on its line");
        ended = true;
      } else if (keyword == "dialog") {
        dialog.name = parse_key(single());
        named = true;
      } else if (keyword == "language") {
        dialog.language = static_cast<std::uint16_t>(number_in(tokens, 1, 0, 0xFFFF, "language"));
      } else if (keyword == "form") {
        const std::string& form = single().text;
        if (form != "ex" && form != "classic") throw SourceError("form is ex or classic");
        // Controls already parsed read their ids with the earlier form, so changing the form after
        // them would make those ids wrong.
        if (!dialog.controls.empty()) throw SourceError("form comes before the controls");
        dialog.extended = form == "ex";
      } else if (keyword == "position") {
        if (tokens.size() != 5) throw SourceError("position X Y CX CY");
        dialog.x = coordinate(tokens, 1);
        dialog.y = coordinate(tokens, 2);
        dialog.cx = coordinate(tokens, 3);
        dialog.cy = coordinate(tokens, 4);
      } else if (keyword == "style" || keyword == "exstyle") {
        std::size_t at = 1;
        const std::uint32_t value = parse_style(tokens, at);
        // The style must use up every token left on the line.
        if (at != tokens.size()) throw SourceError("unexpected " + tokens[at].text);
        (keyword == "style" ? dialog.style : dialog.ex_style) = value;
      } else if (keyword == "helpid") {
        if (!dialog.extended) throw SourceError("a classic template has no help id");
        dialog.help_id = static_cast<std::uint32_t>(number_in(tokens, 1, 0, 0xFFFFFFFFLL, "help id"));
      } else if (keyword == "menu") {
        dialog.menu = parse_menu(single());
      } else if (keyword == "class") {
        dialog.window_class = parse_class(single());
      } else if (keyword == "caption") {
        if (!single().quoted) throw SourceError("caption \"text\"");
        dialog.caption = tokens[1].value;
      } else if (keyword == "font") {
        // A font line has either 3 tokens (points and a face) or 6 (adding weight, italic and
        // charset), and the 6-token form is allowed only in an extended template.
        const bool full = tokens.size() == 6;
        if ((tokens.size() != 3 && !full) || !tokens[2].quoted) {
          throw SourceError("font POINTS \"Face\" [WEIGHT ITALIC CHARSET]");
        }
        if (full && !dialog.extended) throw SourceError("a classic template's font has a size and a face only");
        dialog.point_size = static_cast<std::uint16_t>(number_in(tokens, 1, 0, 0xFFFF, "point size"));
        dialog.face = tokens[2].value;
        if (full) {
          dialog.weight = static_cast<std::uint16_t>(number_in(tokens, 3, 0, 0xFFFF, "weight"));
          dialog.italic = static_cast<std::uint8_t>(number_in(tokens, 4, 0, 255, "italic"));
          dialog.charset = static_cast<std::uint8_t>(number_in(tokens, 5, 0, 255, "charset"));
        }
        has_font = true;
      } else if (keyword == "control") {
        // The control count is written as a 16-bit word, so 0xFFFF is the most a template can
        // hold.
        if (dialog.controls.size() == 0xFFFF) throw SourceError("too many controls");
        dialog.controls.push_back(parse_control(tokens, dialog.extended));
      } else {
        throw SourceError("unknown keyword " + keyword);
      }
    } catch (const SourceError& error) {
      throw SourceError(file + ":" + std::to_string(number + 1) + ": " + error.what());
    }
  }
  // The lines every template has: without them the file was most likely cut short. A cut
  // at a line end among the controls would read as a template with fewer controls, hence the
  // closing line.
  if (!named) throw SourceError(file + ": no template");
  // Problems about missing lines point at the file's last line, since no single line is at fault.
  const std::string where = file + ":" + std::to_string(lines.size()) + ": ";
  const char* const cut_short = ended ? "" : " (is the file cut short?)";
  for (const char* needed : {"position", "style", "caption"}) {
    if (given.count(needed) == 0) throw SourceError(where + "no " + needed + " line" + cut_short);
  }
  if (!ended) throw SourceError(where + "no end line after the controls (is the file cut short?)");
  // The binary form writes the font fields exactly when DS_SETFONT is set, so a font line and that
  // style must appear together or not at all.
  if (has_font != ((dialog.style & ds_setfont) != 0)) {
    throw SourceError(file + ": a font line goes with DS_SETFONT, and DS_SETFONT with a font line");
  }
  return dialog;
}

// Leaves out the exstyle, helpid, menu and class lines when they are zero or None, always writes
// language and form, and puts form before the controls so that parse_dialog reads the text back
// the same way.
std::string format_dialog(const Dialog& dialog) {
  std::string out = "dialog " + format_key(dialog.name) + "\n";
  out += "language " + format_language(dialog.language) + "\n";
  out += dialog.extended ? "form ex\n" : "form classic\n";
  out += "position " + std::to_string(dialog.x) + " " + std::to_string(dialog.y) + " " + std::to_string(dialog.cx) + " " +
         std::to_string(dialog.cy) + "\n";
  out += "style " + format_style(dialog.style, StyleOwner::Dialog) + "\n";
  if (dialog.ex_style != 0) out += "exstyle " + format_style(dialog.ex_style, StyleOwner::Extended) + "\n";
  if (dialog.help_id != 0) out += "helpid " + std::to_string(dialog.help_id) + "\n";
  if (dialog.menu.kind == NameOrOrdinal::Kind::Ordinal) out += "menu " + std::to_string(dialog.menu.ordinal) + "\n";
  if (dialog.menu.kind == NameOrOrdinal::Kind::Text) out += "menu " + quote(dialog.menu.text) + "\n";
  if (dialog.window_class.kind != NameOrOrdinal::Kind::None) out += "class " + format_class(dialog.window_class) + "\n";
  out += "caption " + quote(dialog.caption) + "\n";
  if ((dialog.style & ds_setfont) != 0) {
    out += "font " + std::to_string(dialog.point_size) + " " + quote(dialog.face);
    if (dialog.extended) {
      out += " " + std::to_string(dialog.weight) + " " + std::to_string(dialog.italic) + " " +
             std::to_string(dialog.charset);
    }
    out += "\n";
  }
  for (const auto& control : dialog.controls) {
    // Ids print as signed numbers in the width of the form, so a classic 0xFFFF prints as -1,
    // which parse_control reads back to the same value.
    const long long id = dialog.extended ? static_cast<std::int32_t>(control.id) : static_cast<std::int16_t>(control.id);
    out += "control " + std::to_string(id) + " " + format_class(control.window_class) + " " +
           format_text(control.title) + " " + std::to_string(control.x) + " " + std::to_string(control.y) + " " +
           std::to_string(control.cx) + " " + std::to_string(control.cy) + " " +
           format_style(control.style, owner_of(control.window_class));
    if (control.ex_style != 0) out += " exstyle " + format_style(control.ex_style, StyleOwner::Extended);
    if (control.help_id != 0) out += " helpid " + std::to_string(control.help_id);
    if (!control.data.empty()) {
      out += " data ";
      for (const auto byte : control.data) {
        char buffer[4];
        // Prints two lowercase hex digits per byte, the form that parse_hex_bytes reads.
        std::snprintf(buffer, sizeof buffer, "%02x", byte);
        out += buffer;
      }
    }
    out += "\n";
  }
  out += "end\n";
  return out;
}

// The extended form opens with the words 1 and 0xFFFF, then help id, ex_style and style. The
// classic form opens with style and ex_style only. Coordinates are written as their 16-bit
// two's-complement bit patterns.
std::vector<std::uint8_t> encode_dialog(const Dialog& dialog) {
  Writer w;
  const auto count = static_cast<std::uint16_t>(dialog.controls.size());
  if (dialog.extended) {
    w.u16(1);
    w.u16(0xFFFF);
    w.u32(dialog.help_id);
    w.u32(dialog.ex_style);
    w.u32(dialog.style);
  } else {
    w.u32(dialog.style);
    w.u32(dialog.ex_style);
  }
  w.u16(count);
  for (const auto v : {dialog.x, dialog.y, dialog.cx, dialog.cy}) w.u16(static_cast<std::uint16_t>(v));
  w.name(dialog.menu);
  w.name(dialog.window_class);
  w.text(dialog.caption);
  if ((dialog.style & ds_setfont) != 0) {
    w.u16(dialog.point_size);
    if (dialog.extended) {
      w.u16(dialog.weight);
      w.u8(dialog.italic);
      w.u8(dialog.charset);
    }
    w.text(dialog.face);
  }
  for (const auto& control : dialog.controls) {
    // Each control item begins on a 4-byte boundary counted from the start of the template.
    w.align4();
    if (dialog.extended) {
      w.u32(control.help_id);
      w.u32(control.ex_style);
      w.u32(control.style);
    } else {
      w.u32(control.style);
      w.u32(control.ex_style);
    }
    for (const auto v : {control.x, control.y, control.cx, control.cy}) w.u16(static_cast<std::uint16_t>(v));
    if (dialog.extended) {
      w.u32(control.id);
    } else {
      w.u16(static_cast<std::uint16_t>(control.id));
    }
    w.name(control.window_class);
    w.name(control.title);
    // The classic form counts its own size word in the creation data; the extended does not.
    const std::size_t size = control.data.size();
    // For example, 3 data bytes write a size of 5 in classic form and 3 in extended form; no data
    // writes 0 in either form.
    w.u16(static_cast<std::uint16_t>(size == 0 ? 0 : dialog.extended ? size : size + 2));
    w.bytes.insert(w.bytes.end(), control.data.begin(), control.data.end());
  }
  return w.bytes;
}

// The form is chosen from the first four bytes alone (01 00 FF FF means extended). The result is
// nullopt when any read runs past the end or when a control's data does not fit in the bytes left;
// bytes left over after the last control are not checked.
std::optional<Dialog> decode_dialog(std::span<const std::uint8_t> bytes) {
  Reader r{bytes, 0, true};
  Dialog dialog;
  dialog.extended = bytes.size() >= 4 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0xFF && bytes[3] == 0xFF;
  if (dialog.extended) {
    r.at = 4;
    dialog.help_id = r.u32();
    dialog.ex_style = r.u32();
    dialog.style = r.u32();
  } else {
    dialog.style = r.u32();
    dialog.ex_style = r.u32();
  }
  const std::uint16_t count = r.u16();
  for (auto* v : {&dialog.x, &dialog.y, &dialog.cx, &dialog.cy}) *v = static_cast<std::int16_t>(r.u16());
  dialog.menu = r.name();
  dialog.window_class = r.name();
  dialog.caption = r.text();
  if ((dialog.style & ds_setfont) != 0) {
    dialog.point_size = r.u16();
    if (dialog.extended) {
      dialog.weight = r.u16();
      dialog.italic = r.u8();
      dialog.charset = r.u8();
    }
    dialog.face = r.text();
  }
  // The loop stops at the first failed read, and the check on ok after the loop then returns
  // nullopt.
  for (std::uint16_t i = 0; i < count && r.ok; ++i) {
    DialogControl control;
    r.align4();
    if (dialog.extended) {
      control.help_id = r.u32();
      control.ex_style = r.u32();
      control.style = r.u32();
    } else {
      control.style = r.u32();
      control.ex_style = r.u32();
    }
    for (auto* v : {&control.x, &control.y, &control.cx, &control.cy}) *v = static_cast<std::int16_t>(r.u16());
    control.id = dialog.extended ? r.u32() : r.u16();
    control.window_class = r.name();
    control.title = r.name();
    std::size_t size = r.u16();
    // A classic size word counts itself, so 5 means 3 data bytes; a size of 1 cannot be valid and
    // is rejected.
    if (!dialog.extended && size != 0) {
      if (size < 2) return std::nullopt;
      size -= 2;
    }
    // ok is checked first because a failed read leaves at unreliable, and the bound check keeps
    // the data copy inside bytes.
    if (!r.ok || r.at + size > bytes.size()) return std::nullopt;
    control.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(r.at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(r.at + size));
    r.at += size;
    dialog.controls.push_back(std::move(control));
  }
  if (!r.ok) return std::nullopt;
  return dialog;
}

}  // namespace rescomp
