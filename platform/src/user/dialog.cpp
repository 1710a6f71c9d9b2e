// The dialog manager: dialogs from templates, modal loops that nest, DefDlgProcW, the keyboard
// interface of dialogs (IsDialogMessageW) and the helpers on dialog items.
#include "user/dialog.h"

#include "user/controls.h"
#include "user/user_state.h"

#include <winplat/kernel.h>
#include <winplat/resources.h>
#include <winplat/testing/sheets.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>

namespace winplat::user {

namespace {

constexpr WCHAR dialog_class_name[] = u"#32770";

// The fonts dialogs name, made once per face, size and weight and kept for the process (controls
// hold the handle WM_SETFONT gave them, so it must outlive every dialog).
HFONT dialog_font(const std::u16string& face, WORD point_size, WORD weight) {
  struct Made {
    std::u16string face;
    WORD point_size;
    WORD weight;
    HFONT font;
  };
  static std::deque<Made> fonts;
  for (const Made& f : fonts) {
    if (f.face == face && f.point_size == point_size && f.weight == weight) return f.font;
  }
  // Sizes are points at the screen's 96 dpi.
  const int height = -static_cast<int>((std::int64_t{point_size} * 96 + 36) / 72);
  const HFONT font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  fonts.push_back({face, point_size, weight, font});
  return font;
}

// Base units of a font, by the OS's rule: the average width of the 52 Latin letters, rounded
// (half of twice it, plus one), and the font's cell height.
SIZE base_units_of(HFONT font) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
  SIZE letters{};
  TEXTMETRICW tm{};
  const bool measured = GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters) &&
                        GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (!measured) return {6, 13};
  return {std::max<LONG>(1, (letters.cx / 26 + 1) / 2), std::max<LONG>(1, tm.tmHeight)};
}

}  // namespace

HFONT system_dialog_font() { return dialog_font(u"MS Shell Dlg", 8, FW_NORMAL); }

// The dialog face measures every dialog without a font of its own.
SIZE system_base_units() {
  static const SIZE units = base_units_of(system_dialog_font());
  return units;
}

namespace {

DialogState* dialog_of(HWND hwnd) {
  Window* w = peek_window(hwnd);
  return w == nullptr ? nullptr : w->dialog.get();
}

bool can_take_focus(HWND hwnd) {
  Window* w = peek_window(hwnd);
  return w != nullptr && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// A child whose controls the keyboard walks as the dialog's own (a property page, DS_CONTROL), while
// it shows and is enabled; it is never a stop itself.
bool is_control_parent(HWND hwnd) {
  Window* w = peek_window(hwnd);
  return w != nullptr && (w->exstyle & WS_EX_CONTROLPARENT) && (w->style & WS_CHILD);
}

// The controls of a dialog in the order the keyboard walks them: its children in template order,
// each shown control parent replaced by its own controls.
void collect_controls(HWND parent, std::vector<HWND>& out) {
  Window* w = peek_window(parent);
  if (w == nullptr) return;
  for (const HWND child : w->children) {
    if (!is_control_parent(child)) {
      out.push_back(child);
    } else if (can_take_focus(child)) {
      collect_controls(child, out);
    }
  }
}

std::vector<HWND> keyboard_order(HWND dialog) {
  std::vector<HWND> order;
  collect_controls(dialog, order);
  return order;
}

// Where a window stands in that order: itself, or the control it belongs to (a combo box's field).
std::vector<HWND>::const_iterator position_in(const std::vector<HWND>& order, HWND hwnd) {
  for (HWND h = hwnd; h != nullptr; h = GetParent(h)) {
    const auto at = std::find(order.begin(), order.end(), h);
    if (at != order.end()) return at;
  }
  return order.end();
}

// Whether some of a control shows: its rectangle meets the client area of every window it lies in,
// up to the dialog. A template may park a control it must hold but does not want far outside its
// dialog; a person can neither see nor click it, so no key may reach it either.
bool in_sight(HWND dialog, HWND hwnd) {
  RECT showing{};
  if (!GetWindowRect(hwnd, &showing)) return false;
  for (HWND parent = GetParent(hwnd); parent != nullptr; parent = GetParent(parent)) {
    RECT client{};
    GetClientRect(parent, &client);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!IntersectRect(&showing, &showing, &client)) return false;
    if (parent == dialog) break;
  }
  return true;
}

// Shown and enabled with every window it lies in up to the dialog, and in sight.
bool reachable(HWND dialog, HWND hwnd) {
  for (HWND h = hwnd; h != nullptr && h != dialog; h = GetParent(h)) {
    if (!can_take_focus(h)) return false;
  }
  return in_sight(dialog, hwnd);
}

bool is_radio_button(HWND hwnd) {
  return peek_window(hwnd) != nullptr && (SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

// The group of a control among its siblings: from the nearest WS_GROUP control at or before it to
// the next one.
std::vector<HWND> group_of(HWND control) {
  Window* parent = peek_window(GetParent(control));
  if (parent == nullptr) return {control};
  const std::vector<HWND>& siblings = parent->children;
  const auto at = std::find(siblings.begin(), siblings.end(), control);
  if (at == siblings.end()) return {control};
  auto start = at;
  while (start != siblings.begin() && !(peek_window(*start)->style & WS_GROUP)) --start;
  auto end = at + 1;
  while (end != siblings.end() && !(peek_window(*end)->style & WS_GROUP)) ++end;
  return {start, end};
}

// The checked radio button of a control's group that can take the focus, if any.
HWND checked_radio_of(HWND control) {
  for (const HWND member : group_of(control)) {
    if (is_radio_button(member) && can_take_focus(member) && SendMessageW(member, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      return member;
    }
  }
  return nullptr;
}

// Where Tab goes from a control: the next tab stop, where a group of radio buttons is one stop that
// Tab enters at its checked button and leaves for the control after the group, as the OS's dialogs
// do.
HWND next_tab_target(HWND dialog, HWND from, bool previous) {
  HWND target = GetNextDlgTabItem(dialog, from, previous ? TRUE : FALSE);
  const std::vector<HWND> from_group = from != nullptr && is_radio_button(from) ? group_of(from) : std::vector<HWND>{};
  for (std::size_t guard = keyboard_order(dialog).size(); target != nullptr && target != from && guard > 0; --guard) {
    if (!is_radio_button(target)) break;
    if (std::find(from_group.begin(), from_group.end(), target) == from_group.end()) {
      const HWND checked = checked_radio_of(target);
      return checked != nullptr ? checked : target;
    }
    target = GetNextDlgTabItem(dialog, target, previous ? TRUE : FALSE);
  }
  return target;
}

// The mnemonic of a control's text: the character after a single '&'.
WCHAR mnemonic_of(HWND control) {
  Window* w = peek_window(control);
  if (w == nullptr) return 0;
  const std::u16string& text = w->text;
  for (std::size_t k = 0; k + 1 < text.size(); ++k) {
    if (text[k] != u'&') continue;
    if (text[k + 1] != u'&') return text[k + 1];
    ++k;  // "&&" shows one ampersand
  }
  return 0;
}

WCHAR fold_case(WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c; }

// Alt and a character: the first control after the focus whose text marks that character. A label
// (a static text, a group box) hands the focus to the control it labels, the one after it; a push
// button is pressed where it is; any other control takes the focus, and a check box or radio
// button is clicked as well. False when no control has the mnemonic.
bool press_mnemonic(HWND dialog, WCHAR c) {
  const std::vector<HWND> order = keyboard_order(dialog);
  if (order.empty() || c == 0) return false;
  const auto from = position_in(order, GetFocus());
  const std::size_t start = from == order.end() ? order.size() - 1 : static_cast<std::size_t>(from - order.begin());
  for (std::size_t k = 1; k <= order.size(); ++k) {
    const std::size_t index = (start + k) % order.size();
    HWND control = order[index];
    if (!reachable(dialog, control) || fold_case(mnemonic_of(control)) != fold_case(c)) continue;
    LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
    if (code & DLGC_STATIC) {
      if (index + 1 >= order.size()) return true;
      control = order[index + 1];
      if (!reachable(dialog, control)) return true;
      code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
    }
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
      SendMessageW(control, BM_CLICK, 0, 0);
      return true;
    }
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    if ((code & DLGC_BUTTON) && IsWindow(control)) SendMessageW(control, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

HWND first_tab_item(HWND dialog) { return GetNextDlgTabItem(dialog, nullptr, FALSE); }

// Where the focus goes when the dialog is activated: the control that had it, else the first
// tab stop, else the dialog.
void restore_focus(HWND dialog) {
  DialogState* d = dialog_of(dialog);
  HWND target = d != nullptr && d->saved_focus != nullptr && IsChild(dialog, d->saved_focus) && reachable(dialog, d->saved_focus)
                    ? d->saved_focus
                    : first_tab_item(dialog);
  if (target == nullptr) target = dialog;
  SetFocus(target);
}

void save_focus(HWND dialog) {
  DialogState* d = dialog_of(dialog);
  const HWND focus = GetFocus();
  if (d != nullptr && focus != nullptr && IsChild(dialog, focus)) d->saved_focus = focus;
}

LRESULT push_code(HWND hwnd) {
  return peek_window(hwnd) != nullptr ? SendMessageW(hwnd, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON) : 0;
}

// One push button of a dialog looks like the default, the one Enter presses: the focused push
// button, else the dialog's default button.
void show_default_button(HWND dialog) {
  Window* w = peek_window(dialog);
  DialogState* d = dialog_of(dialog);
  if (w == nullptr || d == nullptr) return;
  const HWND focus = GetFocus();
  HWND holder = focus != nullptr && GetParent(focus) == dialog && push_code(focus) != 0 ? focus : nullptr;
  if (holder == nullptr && d->default_id != 0) holder = GetDlgItem(dialog, d->default_id);
  const std::vector<HWND> children = w->children;
  for (const HWND child : children) {
    if (child != holder && (push_code(child) & DLGC_DEFPUSHBUTTON)) SendMessageW(child, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  if (holder != nullptr && (push_code(holder) & DLGC_UNDEFPUSHBUTTON)) SendMessageW(holder, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

LRESULT click_command(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  if (control != nullptr && !IsWindowEnabled(control)) return 0;
  return SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

void next_control(HWND dialog, WPARAM wparam, LPARAM lparam) {
  HWND target = nullptr;
  if (LOWORD(lparam)) {
    target = reinterpret_cast<HWND>(wparam);
  } else {
    target = next_tab_target(dialog, GetFocus(), wparam != 0);
  }
  if (target == nullptr || !IsChild(dialog, target)) return;
  SetFocus(target);
  // A field reached from the keyboard has its text selected, ready to be typed over.
  constexpr UINT em_setsel = 0x00B1;
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, em_setsel, 0, -1);
}

std::u16string class_text(const NameOrOrdinal& n) {
  if (n.ordinal) {
    if (const LPCWSTR name = predefined_class_name(*n.ordinal)) return name;
    return {};
  }
  return n.name;
}

}  // namespace

LPCWSTR predefined_class_name(WORD ordinal) {
  switch (ordinal) {
    case 0x80:
      return u"Button";
    case 0x81:
      return u"Edit";
    case 0x82:
      return u"Static";
    case 0x83:
      return u"ListBox";
    case 0x84:
      return u"ScrollBar";
    case 0x85:
      return u"ComboBox";
    default:
      return nullptr;
  }
}

void register_message_box_classes();

void register_system_classes() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpfnWndProc = DefDlgProcW;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.lpszClassName = dialog_class_name;
  register_system_class(wc);
  register_message_box_classes();
  register_control_classes();
}

void forget_dialog(Window& w) { w.dialog.reset(); }

bool innermost_modal_ended() {
  const auto& stack = state().modal_stack;
  if (stack.empty()) return false;
  const DialogState* d = dialog_of(stack.back().hwnd);
  return d == nullptr || d->ended;
}

HWND create_dialog(HINSTANCE instance, const DialogTemplate& t, HWND parent, DLGPROC proc, LPARAM param,
                   const void* source, bool modal) {
  const bool child = (t.style & WS_CHILD) != 0;
  Window* owner = nullptr;
  if (parent != nullptr) {
    owner = find_window(parent);
    if (owner == nullptr) return nullptr;
  }
  const bool has_font = (t.style & DS_SETFONT) != 0;
  const HFONT font = has_font ? dialog_font(t.face, t.point_size, t.weight) : nullptr;
  const SIZE units = has_font ? base_units_of(font) : system_base_units();
  // Any font size a template names is honoured, but positions stay within what the screen's
  // coordinates can add up without overflow.
  const auto scaled = [](int v, LONG unit, int per) {
    return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{v} * unit / per, -100000, 100000));
  };
  const auto px = [&](int v) { return scaled(v, units.cx, 4); };
  const auto py = [&](int v) { return scaled(v, units.cy, 8); };

  DWORD exstyle = t.exstyle;
  if (t.style & DS_MODALFRAME) exstyle |= WS_EX_DLGMODALFRAME;
  if (t.style & DS_CONTEXTHELP) exstyle |= WS_EX_CONTEXTHELP;
  if (t.style & DS_CONTROL) exstyle |= WS_EX_CONTROLPARENT;
  const DWORD style = t.style & ~WS_VISIBLE;
  const RECT insets = insets_for(style, exstyle);
  const int width = px(t.cx) + insets.left + insets.right;
  const int height = py(t.cy) + insets.top + insets.bottom;
  int x = px(t.x);
  int y = py(t.y);
  if (!child && owner != nullptr && !(t.style & DS_ABSALIGN)) {
    const POINT o = client_origin(*owner);
    x += o.x;
    y += o.y;
  }
  if (!child && (t.style & DS_CENTER)) {
    const RECT around = owner != nullptr ? window_rect_on_screen(*top_level_of(owner)) : RECT{0, 0, 1024, 768};
    x = around.left + (around.right - around.left - width) / 2;
    y = around.top + (around.bottom - around.top - height) / 2;
  }
  const std::u16string cls = t.cls.empty() ? std::u16string(dialog_class_name) : class_text(t.cls);
  const HWND dialog = CreateWindowExW(exstyle, cls.c_str(), t.title.c_str(), style, x, y, width, height, parent, nullptr,
                                      instance, nullptr);
  if (dialog == nullptr) return nullptr;
  Window* w = peek_window(dialog);
  w->dialog = std::make_unique<DialogState>();
  DialogState* d = w->dialog.get();
  d->base_units = units;
  d->modal = modal;
  d->source = source;
  d->font = font;
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (has_font) SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);

  for (const DialogItem& item : t.items) {
    const std::u16string item_class = class_text(item.cls);
    std::u16string title;
    if (item.title.ordinal) {
      title = {static_cast<char16_t>(0xFFFF), static_cast<char16_t>(*item.title.ordinal)};
    } else {
      title = item.title.name;
    }
    const HWND control = item_class.empty()
                             ? nullptr
                             : CreateWindowExW(item.exstyle, item_class.c_str(), title.c_str(), item.style | WS_CHILD,
                                               px(item.x), py(item.y), px(item.cx), py(item.cy), dialog,
                                               reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(item.id & 0xFFFF)), instance,
                                               item.data.empty() ? nullptr : const_cast<BYTE*>(item.data.data()));
    if (!IsWindow(dialog)) return nullptr;
    if (control == nullptr) {
      if (item_class.empty()) SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      if (t.style & DS_NOFAILCREATE) continue;
      const DWORD error = GetLastError();
      DestroyWindow(dialog);
      SetLastError(error);
      return nullptr;
    }
    if (has_font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(d->font), FALSE);
    if (!IsWindow(dialog)) return nullptr;
    d = dialog_of(dialog);
    if (d->default_id == 0 && (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
      d->default_id = static_cast<WORD>(item.id);
    }
  }

  const HWND first = first_tab_item(dialog);
  const LRESULT focus_first = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  d = dialog_of(dialog);
  if (d == nullptr) return nullptr;
  if (focus_first && first != nullptr && d->saved_focus == nullptr) d->saved_focus = first;
  if (d->ended) return dialog;
  if (child && focus_first && first != nullptr) {
    Window* top = top_level_of(peek_window(dialog));
    if (top != nullptr && top->handle == state().active) SetFocus(first);
  }
  if ((t.style & WS_VISIBLE) && !modal) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

INT_PTR run_modal(HWND dialog, HWND owner, bool message_box) {
  UserState& s = state();
  Window* o = peek_window(owner);
  const HWND owner_top = o != nullptr ? top_level_of(o)->handle : nullptr;
  const bool disable_owner = owner_top != nullptr && IsWindowEnabled(owner_top);
  // Disabling the owner takes the focus from its control; a dialog owner keeps that control first,
  // so that its activation gives the focus back to it once the dialog has gone, as the OS's does.
  if (disable_owner) {
    save_focus(owner_top);
    EnableWindow(owner_top, FALSE);
  }
  DialogState* d = dialog_of(dialog);
  s.modal_stack.push_back({dialog, message_box, d != nullptr ? d->source : nullptr});
  if (d != nullptr && !d->ended) ShowWindow(dialog, SW_SHOW);
  for (;;) {
    d = dialog_of(dialog);
    if (d == nullptr || d->ended) break;
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The quit is the application's: leave it for the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    if (msg.message == WM_NULL && msg.hwnd == nullptr) continue;
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  d = dialog_of(dialog);
  const INT_PTR result = d == nullptr ? -1 : (d->ended ? d->result : 0);
  auto& stack = s.modal_stack;
  const auto at = std::find_if(stack.rbegin(), stack.rend(), [dialog](const testing::ModalEntry& e) { return e.hwnd == dialog; });
  if (at != stack.rend()) stack.erase(std::next(at).base());
  if (disable_owner && IsWindow(owner_top)) EnableWindow(owner_top, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return result;
}

}  // namespace winplat::user

using namespace winplat::user;

namespace {

// Bytes of a template: a GlobalAlloc block tells its size; otherwise the caller vouches for it, as
// the OS trusts the pointer it is given, and the reader stops at the end of a well-formed template.
std::span<const BYTE> template_bytes(const void* tmpl) {
  const DWORD saved = GetLastError();
  SIZE_T size = GlobalSize(const_cast<void*>(tmpl));
  SetLastError(saved);
  if (size == 0) size = 0x10000;
  return {static_cast<const BYTE*>(tmpl), size};
}

std::optional<DialogTemplate> read_template(const void* tmpl) {
  if (tmpl == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  auto t = read_dialog_template(template_bytes(tmpl));
  if (!t) SetLastError(ERROR_INVALID_PARAMETER);
  return t;
}

bool is_dialog_result_message(UINT msg) {
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_INITDIALOG || msg == 0x0039 /* WM_COMPAREITEM */ ||
         msg == 0x002E /* WM_VKEYTOITEM */ || msg == 0x002F /* WM_CHARTOITEM */ || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

}  // namespace

namespace winplat::user {

void dialog_focus_moved(HWND from, HWND to) {
  // Both dialogs involved: the one the focus left and the one it reached.
  const HWND left = from != nullptr ? GetParent(from) : nullptr;
  const HWND reached = to != nullptr ? GetParent(to) : nullptr;
  if (left != nullptr && dialog_of(left) != nullptr) show_default_button(left);
  if (reached != nullptr && reached != left && dialog_of(reached) != nullptr) show_default_button(reached);
}

}  // namespace winplat::user

extern "C" WINPLAT_EXPORT HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate,
                                                                 HWND hWndParent, DLGPROC lpDialogFunc,
                                                                 LPARAM dwInitParam) {
  const auto t = read_template(lpTemplate);
  if (!t) return nullptr;
  return create_dialog(hInstance, *t, hWndParent, lpDialogFunc, dwInitParam, lpTemplate, false);
}

extern "C" WINPLAT_EXPORT INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                                                 HWND hWndParent, DLGPROC lpDialogFunc,
                                                                 LPARAM dwInitParam) {
  if (hWndParent != nullptr && !IsWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const auto t = read_template(hDialogTemplate);
  if (!t) return -1;
  const HWND dialog = create_dialog(hInstance, *t, hWndParent, lpDialogFunc, dwInitParam, hDialogTemplate, true);
  if (dialog == nullptr) return -1;
  return run_modal(dialog, hWndParent, false);
}

namespace {

// The RT_DIALOG resource of a module, read within the resource's own size; the last error says
// what was missing.
std::optional<DialogTemplate> template_resource(HINSTANCE instance, LPCWSTR name, const void** bytes) {
  const HRSRC found = FindResourceW(instance, name, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
  if (found == nullptr) return std::nullopt;
  const HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(instance, found);
  if (data == nullptr || size == 0) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return std::nullopt;
  }
  auto t = read_dialog_template({static_cast<const BYTE*>(data), size});
  if (!t) SetLastError(ERROR_INVALID_PARAMETER);
  *bytes = data;
  return t;
}

}  // namespace

extern "C" WINPLAT_EXPORT HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                                         DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  const void* bytes = nullptr;
  const auto t = template_resource(hInstance, lpTemplateName, &bytes);
  if (!t) return nullptr;
  return create_dialog(hInstance, *t, hWndParent, lpDialogFunc, dwInitParam, static_cast<LPCDLGTEMPLATEW>(bytes), false);
}

extern "C" WINPLAT_EXPORT INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                                         DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  if (hWndParent != nullptr && !IsWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const void* bytes = nullptr;
  const auto t = template_resource(hInstance, lpTemplateName, &bytes);
  if (!t) return -1;
  const HWND dialog =
      create_dialog(hInstance, *t, hWndParent, lpDialogFunc, dwInitParam, static_cast<LPCDLGTEMPLATEW>(bytes), true);
  if (dialog == nullptr) return -1;
  return run_modal(dialog, hWndParent, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
  Window* w = find_window(hDlg);
  if (w == nullptr || w->dialog == nullptr) return FALSE;
  w->dialog->ended = true;
  w->dialog->result = nResult;
  // Wakes a modal loop waiting in GetMessageW.
  PostMessageW(nullptr, WM_NULL, 0, 0);
  return TRUE;
}

extern "C" WINPLAT_EXPORT LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* w = find_window(hDlg);
  if (w == nullptr) return 0;
  const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
  if (proc != nullptr) {
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(hDlg, Msg, wParam, lParam);
    if (!IsWindow(hDlg)) return handled;
    if (handled) return is_dialog_result_message(Msg) ? handled : GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
    if (Msg == WM_INITDIALOG) return FALSE;
  }
  DialogState* d = dialog_of(hDlg);
  switch (Msg) {
    case WM_INITDIALOG:
      return FALSE;
    case WM_CLOSE:
      click_command(hDlg, IDCANCEL);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        save_focus(hDlg);
      } else if (activation_sets_focus(hDlg)) {
        restore_focus(hDlg);
      }
      return 0;
    case WM_SETFOCUS:
      if (first_tab_item(hDlg) != nullptr || (d != nullptr && d->saved_focus != nullptr)) restore_focus(hDlg);
      return 0;
    case WM_NEXTDLGCTL:
      next_control(hDlg, wParam, lParam);
      return 0;
    case DM_GETDEFID:
      return d != nullptr && d->default_id != 0 ? MAKELRESULT(d->default_id, DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (d != nullptr) d->default_id = static_cast<WORD>(wParam);
      show_default_button(hDlg);
      return TRUE;
    case WM_GETFONT:
      return d != nullptr ? reinterpret_cast<LRESULT>(d->font) : 0;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hDlg, &r);
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (lpMsg == nullptr || find_window(hDlg) == nullptr) return FALSE;
  if (lpMsg->hwnd == nullptr || !is_descendant(hDlg, lpMsg->hwnd)) return FALSE;
  const UINT m = lpMsg->message;
  DialogState* d = dialog_of(hDlg);
  if (m == WM_KEYDOWN && d != nullptr && d->key_filter != nullptr && d->key_filter(hDlg, *lpMsg)) return TRUE;
  if (m == WM_SYSCHAR && press_mnemonic(hDlg, static_cast<WCHAR>(lpMsg->wParam))) return TRUE;
  if (m == WM_KEYDOWN || m == WM_CHAR) {
    const LRESULT code = SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg));
    const bool wants_all = (code & DLGC_WANTALLKEYS) != 0;
    if (m == WM_KEYDOWN) {
      switch (lpMsg->wParam) {
        case VK_TAB:
          if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
          SendMessageW(hDlg, WM_NEXTDLGCTL, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
          const bool previous = lpMsg->wParam == VK_LEFT || lpMsg->wParam == VK_UP;
          const HWND next = GetNextDlgGroupItem(hDlg, lpMsg->hwnd, previous ? TRUE : FALSE);
          if (next != nullptr && next != lpMsg->hwnd) {
            SetFocus(next);
            // Moving onto a radio button selects it, as the OS does.
            if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          if (wants_all) break;
          int id = IDOK;
          // A focused push button is pressed, whichever look it has (in the page that holds it);
          // elsewhere the default is.
          HWND owner = hDlg;
          if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            id = GetDlgCtrlID(lpMsg->hwnd);
            owner = GetParent(lpMsg->hwnd);
          } else {
            const LRESULT def = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          }
          // Nor does Enter press a button that no one can see or use.
          const HWND button = GetDlgItem(owner, id);
          if (button != nullptr && !reachable(hDlg, button)) return TRUE;
          click_command(owner, id);
          return TRUE;
        }
        case VK_ESCAPE:
          if (wants_all) break;
          click_command(hDlg, IDCANCEL);
          return TRUE;
        default:
          break;
      }
    } else if (!wants_all && !(code & DLGC_WANTCHARS) &&
               (lpMsg->wParam == u'\t' || lpMsg->wParam == u'\r' || lpMsg->wParam == 0x1B)) {
      // The characters of keys the dialog took itself.
      if (!(lpMsg->wParam == u'\t' && (code & DLGC_WANTTAB))) return TRUE;
    }
  }
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (find_window(hDlg) == nullptr) return nullptr;
  std::vector<HWND> order = keyboard_order(hDlg);
  if (bPrevious) std::reverse(order.begin(), order.end());
  const auto tab_stop = [hDlg](HWND h) {
    Window* c = peek_window(h);
    return c != nullptr && (c->style & WS_TABSTOP) && can_take_focus(h) && in_sight(hDlg, h);
  };
  const auto at = position_in(order, hCtl);
  if (at == order.end()) {
    const auto first = std::find_if(order.begin(), order.end(), tab_stop);
    return first == order.end() ? nullptr : *first;
  }
  const std::size_t start = static_cast<std::size_t>(at - order.begin());
  for (std::size_t k = 1; k < order.size(); ++k) {
    const HWND candidate = order[(start + k) % order.size()];
    if (tab_stop(candidate)) return candidate;
  }
  return hCtl;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  if (find_window(hDlg) == nullptr) return nullptr;
  if (hCtl == nullptr || hCtl == hDlg || !is_descendant(hDlg, hCtl)) {
    const std::vector<HWND> order = keyboard_order(hDlg);
    return order.empty() ? nullptr : order.front();
  }
  // The group lies among the control's siblings, inside a property page as in a dialog. Labels,
  // pictures and group boxes (DLGC_STATIC) belong to a group without ever taking its focus.
  std::vector<HWND> group = group_of(hCtl);
  if (bPrevious) std::reverse(group.begin(), group.end());
  const std::size_t index = static_cast<std::size_t>(std::find(group.begin(), group.end(), hCtl) - group.begin());
  for (std::size_t k = 1; k < group.size(); ++k) {
    const HWND candidate = group[(index + k) % group.size()];
    const bool label = (SendMessageW(candidate, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) != 0;
    if (can_take_focus(candidate) && in_sight(hDlg, candidate) && !label) return candidate;
  }
  return hCtl;
}

extern "C" WINPLAT_EXPORT LONG WINAPI GetDialogBaseUnits() {
  const SIZE units = winplat::user::system_base_units();
  return MAKELONG(units.cx, units.cy);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
  DialogState* d = dialog_of(hDlg);
  if (d == nullptr || lpRect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const SIZE u = d->base_units;
  *lpRect = {lpRect->left * u.cx / 4, lpRect->top * u.cy / 8, lpRect->right * u.cx / 4, lpRect->bottom * u.cy / 8};
  return TRUE;
}

extern "C" WINPLAT_EXPORT LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam,
                                                            LPARAM lParam) {
  const HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control == nullptr ? 0 : SendMessageW(control, Msg, wParam, lParam);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  const HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control != nullptr && SetWindowTextW(control, lpString) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  if (lpString != nullptr && cchMax > 0) lpString[0] = 0;
  const HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control == nullptr ? 0 : static_cast<UINT>(GetWindowTextW(control, lpString, cchMax));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  std::string digits = bSigned ? std::to_string(static_cast<INT>(uValue)) : std::to_string(uValue);
  const std::u16string text(digits.begin(), digits.end());
  return SetDlgItemTextW(hDlg, nIDDlgItem, text.c_str());
}

extern "C" WINPLAT_EXPORT UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated != nullptr) *lpTranslated = FALSE;
  WCHAR buffer[64];
  if (GetDlgItemTextW(hDlg, nIDDlgItem, buffer, 64) == 0) return 0;
  const WCHAR* p = buffer;
  while (*p == u' ') ++p;
  bool negative = false;
  if (bSigned && *p == u'-') {
    negative = true;
    ++p;
  }
  if (*p < u'0' || *p > u'9') return 0;
  std::uint64_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    value = value * 10 + static_cast<std::uint64_t>(*p - u'0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  while (*p == u' ') ++p;
  if (*p != 0) return 0;
  const std::uint64_t limit = bSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull;
  if (value > limit) return 0;
  if (lpTranslated != nullptr) *lpTranslated = TRUE;
  return negative ? static_cast<UINT>(0u - static_cast<UINT>(value)) : static_cast<UINT>(value);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  const HWND control = GetDlgItem(hDlg, nIDButton);
  if (control == nullptr) return FALSE;
  SendMessageW(control, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

extern "C" WINPLAT_EXPORT UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return static_cast<UINT>(SendDlgItemMessageW(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton) {
  if (find_window(hDlg) == nullptr) return FALSE;
  for (int id = nIDFirstButton; id <= nIDLastButton; ++id) {
    if (GetDlgItem(hDlg, id) != nullptr) CheckDlgButton(hDlg, id, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED);
  }
  return TRUE;
}

// ---- Control calls -------------------------------------------------------------------------

namespace winplat::testing {

WINPLAT_EXPORT std::vector<ModalEntry> modal_stack() { return state().modal_stack; }

WINPLAT_EXPORT std::vector<HWND> top_level_windows() { return state().top_levels; }

WINPLAT_EXPORT std::u16string class_name_of(HWND hwnd) {
  Window* w = peek_window(hwnd);
  return w == nullptr ? std::u16string() : w->cls->name;
}

WINPLAT_EXPORT void reset_user_state() {
  UserState& s = state();
  s.idle_handler = nullptr;
  s.observer = nullptr;
  s.modal_stack.clear();
  for (int guard = 0; guard < 10000 && !s.top_levels.empty(); ++guard) DestroyWindow(s.top_levels.back());
  std::erase_if(s.classes, [](const auto& c) { return !c->system; });
  s.posted.clear();
  s.input.clear();
  s.peeked_input.reset();
  s.timers.clear();
  s.quit = false;
  s.now = 0;
  s.focus = s.active = s.capture = nullptr;
  s.cursor = {0, 0};
  s.cursor_clip.reset();
  s.current_cursor = nullptr;
  s.keys.fill(0);
  s.last_click_valid = false;
  s.message_boxes.clear();
  clear_winhelp_journal();
  init_system_colors();
}

}  // namespace winplat::testing
