// MessageBoxW: a modal dialog built from the type (text, icon, buttons, default button), run by
// the dialog manager, and journaled for tests. Its text and buttons are USER's own small classes.
#include "user/dialog.h"
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <winplat/kernel.h>
#include <winplat/resources.h>

#include <algorithm>

namespace winplat::user {

namespace {

// Classes of the box's own controls, registered by register_message_box_classes.
constexpr WCHAR button_class[] = u"#MessageBoxButton";
constexpr WCHAR text_class[] = u"#MessageBoxText";
constexpr WCHAR icon_class[] = u"#MessageBoxIcon";
// Compared with the low four style bits of a button.
constexpr DWORD default_push = 0x0001;  // BS_DEFPUSHBUTTON
// Control ids of the text and the icon; the buttons use their answer ids as control ids.
constexpr int text_id = 0xFFFF;
constexpr int icon_id = 0x0014;

using controls::fill;

// Sends the parent WM_COMMAND with BN_CLICKED, the control id and the button's handle, which
// box_proc turns into the answer.
void click(HWND button) {
  const HWND parent = GetParent(button);
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The default button gets a one-pixel frame with the bevel drawn inside it; highlight goes top and
// left, dark shadow bottom and right, shadow one pixel further in.
void paint_button(HWND hwnd, HDC hdc) {
  RECT r;
  GetClientRect(hwnd, &r);
  fill(hdc, r, COLOR_BTNFACE);
  if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == default_push) {
    controls::frame_rect(hdc, r, COLOR_WINDOWFRAME);
    InflateRect(&r, -1, -1);
  }
  fill(hdc, {r.left, r.top, r.right - 1, r.top + 1}, COLOR_BTNHIGHLIGHT);
  fill(hdc, {r.left, r.top, r.left + 1, r.bottom - 1}, COLOR_BTNHIGHLIGHT);
  fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, COLOR_3DDKSHADOW);
  fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, COLOR_3DDKSHADOW);
  fill(hdc, {r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, COLOR_BTNSHADOW);
  fill(hdc, {r.right - 2, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_BTNSHADOW);
  controls::draw_label(hwnd, hdc, controls::window_text(hwnd), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, COLOR_BTNTEXT);
  if (GetFocus() == hwnd) {
    // The focus rectangle sits 3 pixels inside the bevel, 4 from the edge on the default button.
    InflateRect(&r, -3, -3);
    controls::focus_rect(hdc, r);
  }
}

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    // Tells the dialog manager whether this is the default button.
    case WM_GETDLGCODE:
      return DLGC_BUTTON | ((GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == default_push ? DLGC_DEFPUSHBUTTON
                                                                                       : DLGC_UNDEFPUSHBUTTON);
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      SetCapture(hwnd);
      // GWLP_USERDATA holds the pressed flag; capture makes the release arrive here even when the
      // pointer has left the button.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 1);
      return 0;
    case WM_LBUTTONUP: {
      // The click counts only when the press began on this button and the release falls inside its
      // client area; the flag is cleared either way.
      const bool pressed = GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (GetCapture() == hwnd) ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      if (pressed && PtInRect(&r, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)})) click(hwnd);
      return 0;
    }
    case WM_CHAR:
      // Space arrives as WM_CHAR after TranslateMessage and clicks the button.
      if (wparam == u' ') click(hwnd);
      return 0;
    case BM_CLICK:
      click(hwnd);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Repaints to draw or remove the focus rectangle.
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      controls::paint_client(hwnd, paint_button);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The text, wrapped at words; an ampersand is shown as it is.
LRESULT CALLBACK text_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Transparent to hit testing, so mouse messages go to the window beneath.
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  if (msg == WM_PAINT) {
    controls::paint_client(hwnd, [](HWND h, HDC hdc) {
      RECT r;
      GetClientRect(h, &r);
      controls::draw_label(h, hdc, controls::window_text(h), r, DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX,
                           COLOR_WINDOWTEXT);
    });
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The icon: the system's picture of its kind.
LRESULT CALLBACK icon_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Transparent to hit testing, so mouse messages go to the window beneath.
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  if (msg == WM_PAINT) {
    controls::paint_client(hwnd, [](HWND h, HDC hdc) {
      // The kind is stored by MessageBoxW after creation; 0 and any value that is not hand,
      // question or exclamation show the asterisk.
      const UINT kind = static_cast<UINT>(GetWindowLongPtrW(h, GWLP_USERDATA));
      const LPCWSTR name = kind == MB_ICONHAND          ? IDI_HAND
                           : kind == MB_ICONQUESTION    ? IDI_QUESTION
                           : kind == MB_ICONEXCLAMATION ? IDI_EXCLAMATION
                                                        : IDI_ASTERISK;
      controls::draw_picture(hdc, LoadIconW(nullptr, name), true, {0, 0});
    });
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Lives on MessageBoxW's stack for the whole modal run; box_proc reaches it through DWLP_USER.
// buttons holds the answer ids in left-to-right order.
struct BoxData {
  UINT type = 0;
  HWND owner = nullptr;
  std::vector<int> buttons;
};

INT_PTR CALLBACK box_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG stores the pointer.
  auto* data = reinterpret_cast<BoxData*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
      data = reinterpret_cast<BoxData*>(lparam);
      // The default button number sits in the MB_DEFMASK bits above bit 8 and is clamped to the
      // last button: MB_DEFBUTTON3 on MB_YESNO gives 2, clamped to 1, which is No. buttons_for
      // never returns an empty list, so the subtraction cannot wrap.
      const std::size_t def = std::min<std::size_t>((data->type & MB_DEFMASK) >> 8, data->buttons.size() - 1);
      const int def_id = data->buttons[def];
      SendMessageW(hwnd, DM_SETDEFID, static_cast<WPARAM>(def_id), 0);
      // The added style makes paint_button and WM_GETDLGCODE treat this button as the default.
      SetWindowLongPtrW(GetDlgItem(hwnd, def_id), GWL_STYLE,
                        GetWindowLongPtrW(GetDlgItem(hwnd, def_id), GWL_STYLE) | static_cast<LONG_PTR>(default_push));
      // Records the default button as the dialog's saved focus.
      if (Window* w = peek_window(hwnd); w != nullptr && w->dialog != nullptr) w->dialog->saved_focus = GetDlgItem(hwnd, def_id);
      return FALSE;
    }
    case WM_COMMAND: {
      // Only clicks are answers; other commands are left unhandled.
      if (data == nullptr || HIWORD(wparam) != BN_CLICKED) return FALSE;
      int id = LOWORD(wparam);
      const bool has = std::find(data->buttons.begin(), data->buttons.end(), id) != data->buttons.end();
      if (id == IDCANCEL && !has) {
        // Esc answers a box with only an OK button; boxes asking Yes/No or Abort/Retry must be answered.
        if ((data->type & MB_TYPEMASK) != MB_OK) return TRUE;
        id = IDOK;
      } else if (!has) {
        return FALSE;
      }
      // Help sends WM_HELP to the owner, if any, and keeps the box open.
      if (id == IDHELP) {
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, 0, hwnd, 0, {0, 0}};
        if (data->owner != nullptr) SendMessageW(data->owner, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        return TRUE;
      }
      EndDialog(hwnd, id);
      return TRUE;
    }
    case WM_ERASEBKGND: {
      // The owner may colour the box.
      HBRUSH brush = nullptr;
      if (data != nullptr && data->owner != nullptr) {
        // A null brush from the owner falls back to the button face colour.
        brush = reinterpret_cast<HBRUSH>(SendMessageW(data->owner, WM_CTLCOLORMSGBOX, wparam, reinterpret_cast<LPARAM>(hwnd)));
      }
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wparam), &r, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
      // Reports to the dialog manager that the background was erased.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 1);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// An ampersand marks the mnemonic letter. Any type not listed gets a lone OK button.
std::vector<std::pair<int, std::u16string>> buttons_for(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE:
      return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL:
      return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO:
      return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL:
      return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    default:
      return {{IDOK, u"OK"}};
  }
}

}  // namespace

void register_message_box_classes() {
  // One class structure is reused; only the procedure and name change between registrations.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = button_proc;
  wc.lpszClassName = button_class;
  register_system_class(wc);
  wc.lpfnWndProc = text_proc;
  wc.lpszClassName = text_class;
  register_system_class(wc);
  wc.lpfnWndProc = icon_proc;
  wc.lpszClassName = icon_class;
  register_system_class(wc);
}

}  // namespace winplat::user

using namespace winplat::user;

extern "C" WINPLAT_EXPORT int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  // An unknown owner returns 0 before anything is journaled.
  if (hWnd != nullptr && find_window(hWnd) == nullptr) return 0;
  const std::u16string text = lpText != nullptr ? lpText : u"";
  const std::u16string caption = lpCaption != nullptr ? lpCaption : u"Error";
  auto buttons = buttons_for(uType);
  if (uType & MB_HELP) buttons.push_back({IDHELP, u"Help"});

  // Layout in dialog units of the 8-point dialog font: a character is about 4 units wide and a
  // line 8 high; the text wraps at 200 units.
  std::size_t longest = 0;
  std::size_t lines = 0;
  std::size_t run = 0;
  // The added newline closes the last line; carriage returns are not counted.
  for (const char16_t c : text + u"\n") {
    if (c == u'\n') {
      longest = std::max(longest, run);
      // Each line's width in units, rounded up to 200-unit rows: 120 characters are 480 units,
      // giving (480 + 199) / 200 = 3 rows; an empty line still takes 1.
      lines += std::max<std::size_t>(1, (run * 4 + 199) / 200);
      run = 0;
    } else if (c != u'\r') {
      ++run;
    }
  }
  const bool has_icon = (uType & MB_ICONMASK) != 0;
  const short icon_width = has_icon ? 28 : 0;
  // 3 characters give 12 units, raised to 40; 120 characters give 480, cut to 200.
  const short text_width = static_cast<short>(std::clamp<std::size_t>(longest * 4, 40, 200));
  const short text_height = static_cast<short>(std::max<std::size_t>(lines, 1) * 8);
  // Buttons are 50 wide with 4 between: three buttons take 150 + 8 = 158.
  const short buttons_width = static_cast<short>(buttons.size() * 50 + (buttons.size() - 1) * 4);
  // 7-unit margins around the wider of icon plus text and the button row.
  const short width = static_cast<short>(std::max<int>(7 + icon_width + text_width + 7, 7 + buttons_width + 7));
  const short body = std::max<short>(text_height, has_icon ? 20 : 0);
  // Margin, body, gap, the 14-unit button row, margin: one line of text beside an icon gives body
  // 20 and height 55.
  const short height = static_cast<short>(7 + body + 7 + 14 + 7);

  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.cx = width;
  t.cy = height;
  t.title = caption;
  t.point_size = 8;
  t.face = u"MS Shell Dlg";
  if (has_icon) {
    DialogItem icon;
    icon.style = WS_VISIBLE;
    icon.x = 7;
    icon.y = 7;
    icon.cx = 20;
    icon.cy = 20;
    icon.id = icon_id;
    icon.cls.name = icon_class;
    t.items.push_back(icon);
  }
  DialogItem label;
  label.style = WS_VISIBLE | WS_GROUP;
  label.x = static_cast<short>(7 + icon_width);
  label.y = 7;
  label.cx = text_width;
  label.cy = text_height;
  label.id = text_id;
  label.cls.name = text_class;
  label.title.name = text;
  t.items.push_back(label);
  // Centres the row; each button starts 54 units after the last, its width plus the gap.
  short x = static_cast<short>((width - buttons_width) / 2);
  for (const auto& [id, title] : buttons) {
    DialogItem button;
    // Only the first button starts a group.
    button.style = WS_VISIBLE | WS_TABSTOP | (id == buttons.front().first ? WS_GROUP : 0);
    button.x = x;
    button.y = static_cast<short>(7 + body + 7);
    button.cx = 50;
    button.cy = 14;
    button.id = static_cast<DWORD>(id);
    button.cls.name = button_class;
    button.title.name = title;
    t.items.push_back(button);
    x = static_cast<short>(x + 54);
  }

  Window* owner = peek_window(hWnd);
  BoxData data;
  data.type = uType;
  // A child handle makes its top-level window the owner.
  data.owner = owner != nullptr ? top_level_of(owner)->handle : nullptr;
  for (const auto& b : buttons) data.buttons.push_back(b.first);

  UserState& s = state();
  // The journal entry is made before the box runs, with answer 0, and its index kept; the answer
  // is written afterwards only if the journal still reaches that index. If creation fails the
  // entry keeps answer 0.
  const std::size_t record = s.message_boxes.size();
  s.message_boxes.push_back({data.owner, text, caption, uType, 0});
  const HWND box = create_dialog(nullptr, t, data.owner, box_proc, reinterpret_cast<LPARAM>(&data), nullptr, true);
  if (box == nullptr) return 0;
  // Stores the icon kind that icon_proc reads when it paints.
  if (has_icon) SetWindowLongPtrW(GetDlgItem(box, icon_id), GWLP_USERDATA, static_cast<LONG_PTR>(uType & MB_ICONMASK));
  const INT_PTR answer = run_modal(box, data.owner, true);
  // A run_modal result of zero or below becomes 0.
  const int result = answer > 0 ? static_cast<int>(answer) : 0;
  if (record < state().message_boxes.size()) state().message_boxes[record].answer = result;
  return result;
}

namespace winplat::testing {

// Returns a copy of the journal.
WINPLAT_EXPORT std::vector<MessageBoxRecord> message_box_journal() { return state().message_boxes; }

}  // namespace winplat::testing
