// EDIT: single-line and multi-line fields with a selection, a limit, numbers only, passwords,
// read-only fields and one level of undo. A change of the text, by the user or by a message,
// gives EN_UPDATE and then EN_CHANGE; WM_SETTEXT on a multi-line field gives neither, as in the OS.
// Positions on screen are measured in the field's font; a single-line field scrolls by whole
// characters, a multi-line one by lines.
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <algorithm>

namespace winplat::user {

namespace {

using namespace controls;

constexpr WCHAR class_name[] = u"Edit";
constexpr UINT default_limit = 32767;

// All of a field's state, kept per window through attach_state. The text lives here and is copied
// to the window text after each change. Positions are indexes into text; with anchor and caret
// equal, nothing is selected.
struct EditState {
  std::u16string text;
  std::size_t anchor = 0;  // where the selection started
  std::size_t caret = 0;   // where it ends, the caret
  std::size_t limit = default_limit;
  std::size_t first_visible = 0;  // single-line: the first character shown; multi-line: the first line
  bool modified = false;
  bool focus = false;
  bool tracking = false;
  WCHAR password = 0;
  HFONT font = nullptr;
  std::u16string undo_text;
  std::size_t undo_caret = 0;
  bool can_undo = false;
};

EditState* edit(HWND hwnd) { return state_of<EditState>(hwnd); }
bool multiline(HWND hwnd) { return (style_of(hwnd) & ES_MULTILINE) != 0; }

// The selection may run either way: an anchor of 7 with the caret at 3 selects 3 to 7.
std::size_t sel_start(const EditState* e) { return std::min(e->anchor, e->caret); }
std::size_t sel_end(const EditState* e) { return std::max(e->anchor, e->caret); }

// A multi-line field without ES_AUTOHSCROLL wraps its lines at spaces to its width.
bool wraps(HWND hwnd) { return multiline(hwnd) && !(style_of(hwnd) & (ES_AUTOHSCROLL | WS_HSCROLL)); }

// A line as the field shows it: where it starts and how many characters it shows.
struct Line {
  std::size_t start = 0;
  std::size_t length = 0;
};

// The lines of a multi-line field: its hard lines, ending at "\r\n", and in a field that wraps
// the pieces each hard line breaks into at its last space that fits. The spaces a line broke at
// belong to no line; a word wider than the field stays whole and is cut where the field ends.
std::vector<Line> lines_of(HWND hwnd) {
  // With 6-dot characters and room 30, the hard line "aaa bbb ccc" breaks at the space after "aaa"
  // (18 dots; "aaa bbb" would take 42). The next piece starts at 4 and breaks at 7, and the last
  // piece is {8, 3}. This gives the lines {0,3}, {4,3}, {8,3}.
  const std::u16string& text = edit(hwnd)->text;
  const std::u16string_view view(text);
  RECT r;
  GetClientRect(hwnd, &r);
  const LONG room = std::max<LONG>(1, r.right - 2);
  const bool wrap = wraps(hwnd);
  std::vector<Line> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = view.find(u"\r\n", start);
    const bool last = end == std::u16string_view::npos;
    if (last) end = text.size();
    std::size_t piece = start;
    // A piece that fits, or a field that doesn't wrap, ends the loop, and the remainder becomes
    // one line.
    while (wrap && piece < end && text_width(hwnd, view.substr(piece, end - piece)) > room) {
      std::size_t fit = std::u16string_view::npos;
      // The search starts past the piece's first character, so a line never breaks at zero length.
      for (std::size_t k = view.find(u' ', piece + 1); k < end; k = view.find(u' ', k + 1)) {
        if (text_width(hwnd, view.substr(piece, k - piece)) > room) break;
        fit = k;
      }
      // No space fits, so the remainder stays whole as one wide line.
      if (fit == std::u16string_view::npos) break;
      lines.push_back({piece, fit - piece});
      piece = fit;
      while (piece < end && text[piece] == u' ') ++piece;
    }
    lines.push_back({piece, end - piece});
    if (last) break;
    // The "\r\n" pair belongs to no line; the next line starts after it. A text ending in "\r\n"
    // gets an empty last line.
    start = end + 2;
  }
  return lines;
}

std::vector<std::size_t> line_starts(HWND hwnd) {
  std::vector<std::size_t> starts;
  for (const Line& line : lines_of(hwnd)) starts.push_back(line.start);
  return starts;
}

std::size_t line_of(HWND hwnd, std::size_t pos) {
  const auto starts = line_starts(hwnd);
  // The first line always starts at 0, so upper_bound finds at least one start and the -1 cannot
  // wrap. A position among the skipped spaces of a break counts with the line before it.
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
}

std::size_t line_length(HWND hwnd, std::size_t line) {
  const auto lines = lines_of(hwnd);
  // A line past the last one has length 0.
  return line < lines.size() ? lines[line].length : 0;
}

void sync_window_text(HWND hwnd) {
  const EditState* e = edit(hwnd);
  // Mirrors e->text into the window's own text, so reads that bypass this procedure see the same
  // string.
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(e->text.c_str()));
}

// What shows of a line: a password field shows its character in place of each one.
std::u16string shown_text(HWND hwnd, std::u16string_view line) {
  const EditState* e = edit(hwnd);
  // A multi-line field never masks its text.
  if (e->password != 0 && !multiline(hwnd)) return std::u16string(line.size(), e->password);
  return std::u16string(line);
}

// The text of a line (single-line: the whole text), as it shows.
std::u16string line_shown(HWND hwnd, std::size_t line) {
  const EditState* e = edit(hwnd);
  if (!multiline(hwnd)) return shown_text(hwnd, e->text);
  const auto starts = line_starts(hwnd);
  if (line >= starts.size()) return {};
  return shown_text(hwnd, std::u16string_view(e->text).substr(starts[line], line_length(hwnd, line)));
}

// The room for text: the client area less a dot each side.
LONG text_room(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max<LONG>(1, r.right - 2);
}

// Where a line's first character starts: aligned as the style says while the line fits, else
// at the left margin, moved left by what a single-line field scrolled away.
LONG line_origin(HWND hwnd, std::u16string_view shown) {
  const EditState* e = edit(hwnd);
  const DWORD style = style_of(hwnd);
  // In a scrolled single-line field, the characters before first_visible lie left of the clip:
  // with first_visible 3 and 6-dot characters, the origin is -17.
  if (!multiline(hwnd) && e->first_visible > 0) return 1 - text_width(hwnd, shown.substr(0, e->first_visible));
  const LONG width = text_width(hwnd, shown);
  const LONG room = text_room(hwnd);
  if (width >= room) return 1;
  if (style & ES_RIGHT) return 1 + room - width;
  if (style & ES_CENTER) return 1 + (room - width) / 2;
  return 1;
}

// The client position of the caret before character `pos`.
POINT position_of(HWND hwnd, std::size_t pos) {
  const EditState* e = edit(hwnd);
  pos = std::min(pos, e->text.size());
  const std::size_t line = multiline(hwnd) ? line_of(hwnd, pos) : 0;
  const std::size_t column = multiline(hwnd) ? pos - line_starts(hwnd)[line] : pos;
  const std::u16string shown = line_shown(hwnd, line);
  const LONG x = line_origin(hwnd, shown) + text_width(hwnd, std::u16string_view(shown).substr(0, column));
  // Lines above first_visible give a negative y; a single-line field draws at y 1.
  const LONG y = multiline(hwnd) ? (static_cast<LONG>(line) - static_cast<LONG>(e->first_visible)) * line_height(hwnd) : 1;
  return {x, y};
}

// Keeps the caret in view: whole lines of a multi-line field, whole characters of a single-line one.
void scroll_to_caret(HWND hwnd) {
  EditState* e = edit(hwnd);
  if (multiline(hwnd)) {
    RECT r;
    GetClientRect(hwnd, &r);
    const std::size_t rows = static_cast<std::size_t>(std::max<LONG>(1, r.bottom / std::max(1, line_height(hwnd))));
    const std::size_t line = line_of(hwnd, e->caret);
    if (line < e->first_visible) e->first_visible = line;
    if (line >= e->first_visible + rows) e->first_visible = line - rows + 1;
    return;
  }
  const std::u16string shown = shown_text(hwnd, e->text);
  const LONG room = text_room(hwnd);
  // When the whole text fits, scrolling is dropped altogether.
  if (text_width(hwnd, shown) < room) {
    e->first_visible = 0;
    return;
  }
  e->first_visible = std::min(e->first_visible, e->text.size());
  if (e->caret < e->first_visible) e->first_visible = e->caret;
  const std::u16string_view view(shown);
  // Drops characters from the left one at a time until the text before the caret is narrower than
  // the room.
  while (e->first_visible < e->caret && text_width(hwnd, view.substr(e->first_visible, e->caret - e->first_visible)) >= room) {
    ++e->first_visible;
  }
}

void changed(HWND hwnd) {
  notify(hwnd, EN_UPDATE);
  // The parent may destroy the field while handling EN_UPDATE; nothing is done to a window that is
  // gone.
  if (!IsWindow(hwnd)) return;
  InvalidateRect(hwnd, nullptr, TRUE);
  notify(hwnd, EN_CHANGE);
}

// What a user or EM_REPLACESEL puts in place of the selection, cut to the limit. False when the
// text stayed as it was.
bool replace_selection(HWND hwnd, std::u16string insert, bool user, bool keep_undo) {
  EditState* e = edit(hwnd);
  const DWORD style = style_of(hwnd);
  if (!multiline(hwnd)) {
    // One line: what follows a line break is dropped.
    const std::size_t br = insert.find_first_of(u"\r\n");
    if (br != std::u16string::npos) insert.resize(br);
  }
  for (char16_t& c : insert) {
    // The case styles change only ASCII letters.
    if ((style & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if ((style & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const std::size_t start = sel_start(e);
  const std::size_t end = sel_end(e);
  const std::size_t kept = e->text.size() - (end - start);
  // With a limit of 10, a text of 8 and 2 of them selected, kept is 6 and room is 4, so a
  // 6-character insert is cut to 4 and EN_MAXTEXT is sent.
  const std::size_t room = e->limit > kept ? e->limit - kept : 0;
  bool truncated = false;
  if (insert.size() > room) {
    insert.resize(room);
    truncated = true;
  }
  // An empty insert over an empty selection changes nothing: no undo is saved and no modify flag
  // is set.
  if (insert.empty() && start == end) {
    if (truncated) notify(hwnd, EN_MAXTEXT);
    return false;
  }
  if (keep_undo) {
    // The undo copy is the text before this change, so one undo reverts only the latest
    // replacement; each typed character is one.
    e->undo_text = e->text;
    e->undo_caret = e->caret;
    e->can_undo = true;
  }
  e->text.replace(start, end - start, insert);
  // The selection collapses to just after the inserted text.
  e->anchor = e->caret = start + insert.size();
  e->modified = true;
  sync_window_text(hwnd);
  scroll_to_caret(hwnd);
  if (truncated) notify(hwnd, EN_MAXTEXT);
  (void)user;
  return true;
}

void set_selection(HWND hwnd, LONG_PTR start, LONG_PTR end) {
  EditState* e = edit(hwnd);
  const auto size = static_cast<LONG_PTR>(e->text.size());
  if (start == -1) {
    // Nothing selected; the caret stays.
    e->anchor = e->caret;
  } else {
    // Positions outside the text go to its end. The caret takes end, so (5, 2) leaves the caret at
    // 2 with 2 to 5 selected.
    if (start < 0 || start > size) start = size;
    if (end < 0 || end > size) end = size;
    e->anchor = static_cast<std::size_t>(start);
    e->caret = static_cast<std::size_t>(end);
  }
  scroll_to_caret(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The character position nearest a client point.
std::size_t position_at(HWND hwnd, POINT p) {
  const EditState* e = edit(hwnd);
  std::size_t line = 0;
  std::size_t first = 0;
  std::size_t length = e->text.size();
  if (multiline(hwnd)) {
    const auto starts = line_starts(hwnd);
    // Lines below the last one map to the last line.
    line = std::min(starts.size() - 1,
                    e->first_visible + static_cast<std::size_t>(std::max<LONG>(0, p.y) / std::max(1, line_height(hwnd))));
    first = starts[line];
    length = line_length(hwnd, line);
  }
  const std::u16string shown = line_shown(hwnd, line);
  const LONG origin = line_origin(hwnd, shown);
  std::size_t best = 0;
  LONG best_distance = -1;
  for (std::size_t column = 0; column <= length; ++column) {
    const LONG x = origin + text_width(hwnd, std::u16string_view(shown).substr(0, column));
    const LONG distance = x > p.x ? x - p.x : p.x - x;
    // The strict < lets a tie go to the earlier column; the scan stops at the first column right
    // of the point, since later ones are only farther.
    if (best_distance < 0 || distance < best_distance) {
      best = column;
      best_distance = distance;
    }
    if (x > p.x) break;
  }
  return first + best;
}

void paint(HWND hwnd, HDC hdc) {
  const EditState* e = edit(hwnd);
  const DWORD style = style_of(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  // Read-only and disabled fields take the static colour, as the OS documents.
  const bool enabled = IsWindowEnabled(hwnd) != FALSE;
  const bool grey = (style & ES_READONLY) || !enabled;
  fill_background(hwnd, hdc, r, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, grey ? COLOR_BTNFACE : COLOR_WINDOW);
  const RECT clip{1, 0, r.right - 1, r.bottom};
  const LONG h = line_height(hwnd);
  // The selection shows while the field has the focus (always with ES_NOHIDESEL).
  const bool selection_shows = (e->focus || (style & ES_NOHIDESEL)) && sel_start(e) != sel_end(e);
  const std::size_t start = selection_shows ? sel_start(e) : 0;
  const std::size_t end = selection_shows ? sel_end(e) : 0;
  const COLORREF ink = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  const COLORREF highlighted_ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
  // A single-line field paints once as one line starting at 0.
  const auto starts = multiline(hwnd) ? line_starts(hwnd) : std::vector<std::size_t>{0};
  for (std::size_t line = multiline(hwnd) ? e->first_visible : 0; line < starts.size(); ++line) {
    const LONG y = multiline(hwnd) ? static_cast<LONG>(line - e->first_visible) * h : 1;
    if (y >= r.bottom) break;
    const std::u16string shown = line_shown(hwnd, line);
    const std::u16string_view view(shown);
    const LONG origin = line_origin(hwnd, shown);
    const std::size_t ls = starts[line];
    // The selection is clipped to this line and made relative to it; a line outside the selection
    // gets a equal to b and draws as one run.
    const std::size_t a = std::clamp(start, ls, ls + shown.size()) - ls;
    const std::size_t b = std::clamp(end, ls, ls + shown.size()) - ls;
    const LONG xa = origin + text_width(hwnd, view.substr(0, a));
    const LONG xb = origin + text_width(hwnd, view.substr(0, b));
    draw_text_at(hwnd, hdc, origin, y, view.substr(0, a), ink, clip);
    if (b > a) {
      RECT band{std::max(xa, clip.left), y, std::min(xb, clip.right), std::min<LONG>(r.bottom, y + h)};
      if (band.right > band.left) fill(hdc, band, COLOR_HIGHLIGHT);
      draw_text_at(hwnd, hdc, xa, y, view.substr(a, b - a), highlighted_ink, clip);
    }
    // The text after the selection, drawn from its right edge xb.
    draw_text_at(hwnd, hdc, xb, y, view.substr(b), ink, clip);
  }
  // The caret: a line one dot wide before the character it stands at, while the field has the focus.
  if (e->focus && !selection_shows) {
    // The caret is drawn only if it lies within the client area.
    const POINT at = position_of(hwnd, e->caret);
    if (at.x >= 0 && at.x < r.right && at.y < r.bottom) fill(hdc, {at.x, at.y, at.x + 1, std::min<LONG>(r.bottom, at.y + h)}, COLOR_WINDOWTEXT);
  }
}

void move_caret(HWND hwnd, std::size_t to, bool extend) {
  EditState* e = edit(hwnd);
  // extend keeps the anchor, so the selection grows from where it started.
  e->caret = std::min(to, e->text.size());
  if (!extend) e->anchor = e->caret;
  scroll_to_caret(hwnd);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void key_down(HWND hwnd, WPARAM key) {
  EditState* e = edit(hwnd);
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const auto starts = line_starts(hwnd);
  const std::size_t line = line_of(hwnd, e->caret);
  const std::size_t column = e->caret - starts[line];
  switch (key) {
    case VK_LEFT:
      if (!shift && sel_start(e) != sel_end(e)) {
        move_caret(hwnd, sel_start(e), false);
      } else if (e->caret > 0) {
        // Left steps back over "\r\n" as one unit, so the caret never stands between the two.
        const bool crlf = e->caret >= 2 && e->text[e->caret - 1] == u'\n' && e->text[e->caret - 2] == u'\r';
        move_caret(hwnd, e->caret - (crlf ? 2 : 1), shift);
      }
      return;
    case VK_RIGHT:
      if (!shift && sel_start(e) != sel_end(e)) {
        move_caret(hwnd, sel_end(e), false);
      } else if (e->caret < e->text.size()) {
        const bool crlf = e->caret + 1 < e->text.size() && e->text[e->caret] == u'\r' && e->text[e->caret + 1] == u'\n';
        move_caret(hwnd, e->caret + (crlf ? 2 : 1), shift);
      }
      return;
    case VK_HOME:
      move_caret(hwnd, multiline(hwnd) ? starts[line] : 0, shift);
      return;
    case VK_END:
      move_caret(hwnd, multiline(hwnd) ? starts[line] + line_length(hwnd, line) : e->text.size(), shift);
      return;
    case VK_UP:
      // Up and Down keep the column, cut to the length of the target line: column 9 onto a
      // 4-character line lands at its end.
      if (multiline(hwnd) && line > 0) move_caret(hwnd, starts[line - 1] + std::min(column, line_length(hwnd, line - 1)), shift);
      return;
    case VK_DOWN:
      if (multiline(hwnd) && line + 1 < starts.size()) {
        move_caret(hwnd, starts[line + 1] + std::min(column, line_length(hwnd, line + 1)), shift);
      }
      return;
    case VK_DELETE: {
      if (style_of(hwnd) & ES_READONLY) return;
      if (sel_start(e) == sel_end(e)) {
        if (e->caret >= e->text.size()) return;
        const bool crlf = e->caret + 1 < e->text.size() && e->text[e->caret] == u'\r' && e->text[e->caret + 1] == u'\n';
        // With nothing selected, Delete selects the next character, or a whole "\r\n", and removes
        // it through the common replace.
        e->anchor = e->caret + (crlf ? 2 : 1);
      }
      if (replace_selection(hwnd, u"", true, true)) changed(hwnd);
      return;
    }
    default:
      return;
  }
}

void type_char(HWND hwnd, WCHAR c) {
  EditState* e = edit(hwnd);
  const DWORD style = style_of(hwnd);
  // Ctrl+Z is handled before the read-only check.
  if (c == 0x1A) {  // Ctrl+Z
    SendMessageW(hwnd, EM_UNDO, 0, 0);
    return;
  }
  if (style & ES_READONLY) return;
  if (c == VK_BACK) {
    if (sel_start(e) == sel_end(e)) {
      if (e->caret == 0) return;
      const bool crlf = e->caret >= 2 && e->text[e->caret - 1] == u'\n' && e->text[e->caret - 2] == u'\r';
      e->anchor = e->caret - (crlf ? 2 : 1);
    }
    if (replace_selection(hwnd, u"", true, true)) changed(hwnd);
    return;
  }
  std::u16string insert;
  if (c == u'\r') {
    if (!multiline(hwnd)) return;
    // Enter adds a line break only in a multi-line field; a single-line field ignores it here.
    insert = u"\r\n";
  } else if (c < 0x20 && c != u'\t') {
    return;
  } else if (c == u'\t' && !multiline(hwnd)) {
    return;
  } else {
    // A numbers-only field refuses anything but digits.
    if ((style & ES_NUMBER) && (c < u'0' || c > u'9')) return;
    insert.assign(1, c);
  }
  if (replace_selection(hwnd, insert, true, true)) changed(hwnd);
}

LRESULT CALLBACK edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    // The state is attached before DefWindowProcW runs, so the messages that follow find it.
    // ES_PASSWORD starts with '*' as its mask.
    auto* e = new EditState;
    attach_state(hwnd, e);
    if (style_of(hwnd) & ES_PASSWORD) e->password = u'*';
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // An integer resource or a 0xFFFF-led ordinal name is not taken as the initial text.
    if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName) && cs->lpszName[0] != 0xFFFF) {
      e->text = cs->lpszName;
      if (!multiline(hwnd)) e->text = e->text.substr(0, e->text.find_first_of(u"\r\n"));
    }
    const LRESULT result = DefWindowProcW(hwnd, msg, wparam, lparam);
    // Overwrites the window text that DefWindowProcW stored with the text as it was cut to one
    // line.
    sync_window_text(hwnd);
    return result;
  }
  EditState* e = edit(hwnd);
  // Messages that come before WM_NCCREATE have no state yet and go to the default procedure.
  if (e == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_NCDESTROY:
      free_state<EditState>(hwnd);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // ES_WANTRETURN makes a multi-line field take Enter and the other dialog keys itself.
      if (multiline(hwnd) && (style_of(hwnd) & ES_WANTRETURN)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETFONT:
    case WM_GETFONT:
      return font_message(hwnd, msg, wparam, lparam, e->font);
    case WM_SETTEXT: {
      std::u16string text = lparam != 0 ? std::u16string(reinterpret_cast<LPCWSTR>(lparam)) : std::u16string();
      if (!multiline(hwnd)) text = text.substr(0, text.find_first_of(u"\r\n"));
      e->text = std::move(text);
      // New text resets the selection, scrolling, modify flag and undo.
      e->anchor = e->caret = 0;
      e->first_visible = 0;
      e->modified = false;
      e->can_undo = false;
      sync_window_text(hwnd);
      if (multiline(hwnd)) {
        InvalidateRect(hwnd, nullptr, TRUE);
      } else {
        changed(hwnd);
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      if (buffer == nullptr || wparam == 0) return 0;
      // The count includes the terminator: wparam 4 with "hello" copies "hel" and returns 3.
      const std::size_t n = std::min<std::size_t>(e->text.size(), wparam - 1);
      std::copy_n(e->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(e->text.size());
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT:
      return paint_message(hwnd, msg, paint);
    case WM_SETFOCUS:
      e->focus = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focus = false;
      if (e->tracking && GetCapture() == hwnd) ReleaseCapture();
      InvalidateRect(hwnd, nullptr, TRUE);
      notify(hwnd, EN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (GetFocus() != hwnd) {
        SetFocus(hwnd);
        // Taking the focus runs other windows' code, so the state is fetched again and the click
        // is dropped if the field is gone.
        if ((e = edit(hwnd)) == nullptr) return 0;
      }
      const std::size_t pos = position_at(hwnd, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      if (msg == WM_LBUTTONDBLCLK) {
        // A double click selects the word under the pointer.
        std::size_t a = pos;
        std::size_t b = pos;
        // A word is any run without spaces, tabs or line breaks, so punctuation belongs to it.
        const auto word = [](char16_t c) { return c != u' ' && c != u'\t' && c != u'\r' && c != u'\n'; };
        while (a > 0 && word(e->text[a - 1])) --a;
        while (b < e->text.size() && word(e->text[b])) ++b;
        e->anchor = a;
        e->caret = b;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
      }
      move_caret(hwnd, pos, (wparam & MK_SHIFT) != 0);
      e->tracking = true;
      // The capture keeps WM_MOUSEMOVE coming outside the field while a drag extends the
      // selection.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (e->tracking) move_caret(hwnd, position_at(hwnd, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}), true);
      return 0;
    case WM_LBUTTONUP:
      if (e->tracking) {
        e->tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      e->tracking = false;
      return 0;
    case WM_KEYDOWN:
      // F1 goes to the default procedure; all other keys are handled here.
      if (wparam == VK_F1) return DefWindowProcW(hwnd, msg, wparam, lparam);
      key_down(hwnd, wparam);
      return 0;
    case WM_CHAR:
      type_char(hwnd, static_cast<WCHAR>(wparam));
      return 0;

    case EM_GETSEL: {
      const auto start = static_cast<DWORD>(sel_start(e));
      const auto end = static_cast<DWORD>(sel_end(e));
      if (wparam != 0) *reinterpret_cast<DWORD*>(wparam) = start;
      if (lparam != 0) *reinterpret_cast<DWORD*>(lparam) = end;
      // The pointers get the full positions, while the return value holds each in 16 bits,
      // clamped: a selection from 70000 to 70010 returns 0xFFFF in both halves.
      return static_cast<LRESULT>(MAKELONG(std::min<DWORD>(start, 0xFFFF), std::min<DWORD>(end, 0xFFFF)));
    }
    case EM_SETSEL:
      // The cast to INT lets -1 arrive as -1 in a 64-bit WPARAM.
      set_selection(hwnd, static_cast<INT>(wparam), static_cast<INT>(lparam));
      return 0;
    case EM_REPLACESEL: {
      const std::u16string insert = lparam != 0 ? std::u16string(reinterpret_cast<LPCWSTR>(lparam)) : std::u16string();
      // wparam chooses whether this replacement can be undone.
      if (replace_selection(hwnd, insert, false, wparam != 0)) changed(hwnd);
      return 0;
    }
    case EM_LIMITTEXT:
      // 0 lifts the limit to the largest the field can hold.
      e->limit = wparam == 0 ? (multiline(hwnd) ? 0xFFFFFFFFu : 0x7FFFFFFEu) : static_cast<std::size_t>(wparam);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(e->limit);
    case EM_GETMODIFY:
      return e->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      e->modified = wparam != 0;
      return 0;
    case EM_SETREADONLY: {
      const DWORD style = style_of(hwnd);
      SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wparam ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY))));
      // The field is repainted because read-only fields use the static colours.
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR:
      // A multi-line field ignores the call. A 0 character clears ES_PASSWORD, and the text shows
      // plainly.
      if (multiline(hwnd)) return 0;
      e->password = static_cast<WCHAR>(wparam);
      {
        const DWORD style = style_of(hwnd);
        SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wparam ? (style | ES_PASSWORD) : (style & ~static_cast<DWORD>(ES_PASSWORD))));
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETPASSWORDCHAR:
      return e->password;
    case EM_CANUNDO:
      return e->can_undo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      e->can_undo = false;
      return 0;
    case EM_UNDO: {
      if (!e->can_undo) return FALSE;
      // Undo swaps the text with the one before the last change, so a second undo redoes it.
      std::swap(e->text, e->undo_text);
      const std::size_t caret = e->caret;
      // The caret goes back to where it was before the change, and the current caret is saved so a
      // second undo restores it.
      e->anchor = e->caret = std::min(e->undo_caret, e->text.size());
      e->undo_caret = caret;
      e->modified = true;
      sync_window_text(hwnd);
      changed(hwnd);
      return TRUE;
    }
    case EM_GETLINECOUNT:
      return multiline(hwnd) ? static_cast<LRESULT>(line_starts(hwnd).size()) : 1;
    case EM_LINEINDEX: {
      if (!multiline(hwnd)) return 0;
      const auto starts = line_starts(hwnd);
      const auto line = static_cast<INT>(wparam);
      // -1 asks for the caret's line. An index past the last line gives -1, and a single-line
      // field gives 0.
      if (line == -1) return static_cast<LRESULT>(starts[line_of(hwnd, e->caret)]);
      return line >= 0 && static_cast<std::size_t>(line) < starts.size() ? static_cast<LRESULT>(starts[static_cast<std::size_t>(line)]) : -1;
    }
    case EM_LINEFROMCHAR: {
      if (!multiline(hwnd)) return 0;
      const auto pos = static_cast<INT>(wparam);
      return static_cast<LRESULT>(line_of(hwnd, pos < 0 ? e->caret : std::min(static_cast<std::size_t>(pos), e->text.size())));
    }
    case EM_LINELENGTH: {
      const auto pos = static_cast<INT>(wparam);
      if (!multiline(hwnd)) return static_cast<LRESULT>(e->text.size());
      // -1 gives the caret's line length only when nothing is selected, otherwise 0. A single-line
      // field always gives the whole length.
      if (pos < 0) return static_cast<LRESULT>(sel_start(e) == sel_end(e) ? line_length(hwnd, line_of(hwnd, e->caret)) : 0);
      return static_cast<LRESULT>(line_length(hwnd, line_of(hwnd, std::min(static_cast<std::size_t>(pos), e->text.size()))));
    }
    case EM_GETLINE: {
      // The buffer's first WORD gives its size in characters; the line is not terminated.
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      if (buffer == nullptr) return 0;
      // The size is read before the copy overwrites the buffer's first character.
      const std::size_t room = static_cast<WORD>(buffer[0]);
      const auto starts = line_starts(hwnd);
      const std::size_t line = multiline(hwnd) ? static_cast<std::size_t>(wparam) : 0;
      if (line >= starts.size()) return 0;
      const std::size_t n = std::min(room, line_length(hwnd, line));
      std::copy_n(e->text.data() + starts[line], n, buffer);
      return static_cast<LRESULT>(n);
    }
    case EM_POSFROMCHAR: {
      if (wparam > e->text.size()) return -1;
      const POINT at = position_of(hwnd, static_cast<std::size_t>(wparam));
      // Each coordinate is packed as a signed 16-bit value, so a caret scrolled left of the field
      // comes back negative.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(static_cast<short>(at.x)), static_cast<WORD>(static_cast<short>(at.y))));
    }
    case EM_CHARFROMPOS: {
      const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const std::size_t pos = position_at(hwnd, p);
      const std::size_t line = multiline(hwnd) ? line_of(hwnd, pos) : 0;
      // The low word holds the position clamped to 0xFFFF; the high word holds its line.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(std::min<std::size_t>(pos, 0xFFFF)), static_cast<WORD>(line)));
    }
    case EM_GETFIRSTVISIBLELINE:
      return static_cast<LRESULT>(e->first_visible);
    case EM_SCROLLCARET:
      scroll_to_caret(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    case EM_GETRECT: {
      auto* out = reinterpret_cast<RECT*>(lparam);
      if (out == nullptr) return 0;
      GetClientRect(hwnd, out);
      // The same one-dot margins as the text room and the paint clip.
      InflateRect(out, -1, 0);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

// CS_DBLCLKS is what makes the window receive the WM_LBUTTONDBLCLK used for word selection.
void register_edit_class() { controls::register_control(class_name, edit_proc, CS_DBLCLKS | CS_PARENTDC); }

}  // namespace winplat::user
