// BUTTON: push and default push buttons, check boxes (two and three states, automatic or not),
// radio buttons (an automatic one checks itself and clears the rest of its group), group boxes and
// owner-drawn buttons. A click is a press and a release inside the button, or Space; it gives one
// BN_CLICKED after the check state has changed.
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <algorithm>

namespace winplat::user {

namespace {

using namespace controls;

constexpr WCHAR class_name[] = u"Button";

struct ButtonState {
  UINT check = BST_UNCHECKED;
  bool pushed = false;    // drawn pressed
  bool tracking = false;  // the left button went down on it and is held
  bool space = false;     // Space is held on it
  bool focus = false;
  HFONT font = nullptr;
  HANDLE image = nullptr;
};

DWORD kind(HWND hwnd) { return style_of(hwnd) & BS_TYPEMASK; }

bool is_radio(DWORD k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool is_check(DWORD k) { return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE; }
bool is_push(DWORD k) { return k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || k == BS_PUSHBOX || k == BS_USERBUTTON; }

void draw_owner(HWND hwnd, HDC hdc, UINT action) {
  const ButtonState* b = state_of<ButtonState>(hwnd);
  OwnerDrawnItem item{ODT_BUTTON, hwnd, 0, action, 0, {}, 0};
  if (b->pushed) item.state |= ODS_SELECTED;
  if (b->focus) item.state |= ODS_FOCUS;
  if (!IsWindowEnabled(hwnd)) item.state |= ODS_DISABLED;
  GetClientRect(hwnd, &item.rect);
  ask_owner_to_draw(hdc, item);
}

// The box of a check box or the disc of a radio button: 13 dots, centred vertically, on the left
// (or the right with BS_LEFTTEXT).
RECT mark_rect(HWND hwnd, const RECT& client) {
  const LONG size = 13;
  const LONG top = client.top + (client.bottom - client.top - size) / 2;
  if (style_of(hwnd) & BS_LEFTTEXT) return {client.right - size, top, client.right, top + size};
  return {client.left, top, client.left + size, top + size};
}

void draw_check_mark(HDC hdc, const RECT& box, int color) {
  // The classic tick: a short stroke down to the right, then a long one up, three dots thick.
  const LONG x = box.left + 3;
  const LONG y = box.top + 5;
  for (LONG k = 0; k < 7; ++k) {
    const LONG dy = k < 3 ? k : 4 - k;
    fill(hdc, {x + k, y + dy, x + k + 1, y + dy + 3}, color);
  }
}

void paint(HWND hwnd, HDC hdc) {
  const ButtonState* b = state_of<ButtonState>(hwnd);
  const DWORD k = kind(hwnd);
  const DWORD style = style_of(hwnd);
  const bool enabled = IsWindowEnabled(hwnd) != FALSE;
  RECT r;
  GetClientRect(hwnd, &r);
  if (k == BS_OWNERDRAW) {
    draw_owner(hwnd, hdc, ODA_DRAWENTIRE);
    return;
  }
  if (is_push(k) || (style & BS_PUSHLIKE)) {
    parent_brush(hwnd, WM_CTLCOLORBTN, hdc, COLOR_BTNFACE);
    fill(hdc, r, COLOR_BTNFACE);
    RECT face = r;
    const bool is_default = k == BS_DEFPUSHBUTTON;
    if (is_default) {
      // The default button's black outline.
      frame_rect(hdc, face, COLOR_WINDOWFRAME);
      InflateRect(&face, -1, -1);
    }
    const bool down = b->pushed || ((style & BS_PUSHLIKE) && b->check != BST_UNCHECKED);
    if (down) {
      frame_rect(hdc, face, COLOR_BTNSHADOW);
    } else {
      raised_edge(hdc, face);
    }
    RECT label = face;
    if (down) OffsetRect(&label, 1, 1);
    draw_label(hwnd, hdc, window_text(hwnd), label, DT_CENTER | DT_VCENTER | DT_SINGLELINE, COLOR_BTNTEXT);
    if (b->focus) {
      RECT f = face;
      InflateRect(&f, -3, -3);
      focus_rect(hdc, f);
    }
    return;
  }
  const HBRUSH background = fill_background(hwnd, hdc, r, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
  if (k == BS_GROUPBOX) {
    // The frame starts half a line down, where the caption sits on it.
    RECT frame = r;
    frame.top += line_height(hwnd) / 2;
    etched_rect(hdc, frame);
    const std::u16string caption = window_text(hwnd);
    if (!caption.empty()) {
      // The caption interrupts the frame's top line.
      RECT text{r.left + 8, r.top, r.right - 8, r.top + line_height(hwnd)};
      RECT measured = text;
      draw_label(hwnd, hdc, caption, measured, DT_SINGLELINE | DT_CALCRECT, COLOR_BTNTEXT);
      fill_brush(hdc, {text.left - 2, text.top, std::min(text.right, measured.right + 2), text.bottom}, background);
      draw_label(hwnd, hdc, caption, text, DT_SINGLELINE | DT_LEFT, COLOR_BTNTEXT);
    }
    return;
  }
  const RECT box = mark_rect(hwnd, r);
  if (is_radio(k)) {
    const HBRUSH face = GetSysColorBrush(b->pushed || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    const HGDIOBJ old_pen = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(pen));
    const HGDIOBJ old_brush = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(face));
    Ellipse(hdc, box.left, box.top, box.right - 1, box.bottom - 1);
    if (b->check == BST_CHECKED) {
      const HBRUSH dot = GetSysColorBrush(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
      SelectObject(hdc, reinterpret_cast<HGDIOBJ>(dot));
      SelectObject(hdc, GetStockObject(NULL_PEN));
      Ellipse(hdc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
    }
    SelectObject(hdc, old_brush);
    SelectObject(hdc, old_pen);
    DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
  } else {
    sunken_edge(hdc, box);
    const RECT inside{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
    const bool grey_face = b->pushed || !enabled || b->check == BST_INDETERMINATE;
    fill(hdc, inside, grey_face ? COLOR_BTNFACE : COLOR_WINDOW);
    if (b->check == BST_CHECKED) draw_check_mark(hdc, box, enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    if (b->check == BST_INDETERMINATE) draw_check_mark(hdc, box, COLOR_BTNSHADOW);
  }
  {
    RECT label = r;
    if (style & BS_LEFTTEXT) {
      label.right = box.left - 4;
    } else {
      label.left = box.right + 4;
    }
    draw_label(hwnd, hdc, window_text(hwnd), label, DT_VCENTER | DT_SINGLELINE, COLOR_BTNTEXT);
  }
  if (b->focus) {
    // Around where the text goes.
    RECT f = r;
    if (style & BS_LEFTTEXT) {
      f.right = box.left - 2;
    } else {
      f.left = box.right + 2;
    }
    if (f.right > f.left) focus_rect(hdc, f);
  }
}

void redraw(HWND hwnd, UINT owner_action) {
  if (kind(hwnd) == BS_OWNERDRAW) {
    // Owner-drawn buttons show a press or the focus at once, as the OS draws them.
    draw_at_once(hwnd, [&](HDC hdc) { draw_owner(hwnd, hdc, owner_action); });
    return;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void set_pushed(HWND hwnd, bool pushed) {
  ButtonState* b = state_of<ButtonState>(hwnd);
  if (b->pushed == pushed) return;
  b->pushed = pushed;
  if (style_of(hwnd) & BS_NOTIFY) notify(hwnd, pushed ? BN_HILITE : BN_UNHILITE);
  redraw(hwnd, ODA_SELECT);
}

void set_check(HWND hwnd, UINT check) {
  ButtonState* b = state_of<ButtonState>(hwnd);
  const DWORD k = kind(hwnd);
  if (!is_radio(k) && !is_check(k)) return;
  if (k != BS_3STATE && k != BS_AUTO3STATE && check == BST_INDETERMINATE) check = BST_CHECKED;
  check &= 3;
  if (is_radio(k)) {
    // A checked radio button is where Tab enters its group.
    const DWORD style = style_of(hwnd);
    const DWORD wanted = check == BST_CHECKED ? (style | WS_TABSTOP) : (style & ~static_cast<DWORD>(WS_TABSTOP));
    if (wanted != style) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(wanted));
  }
  if (b->check == check) return;
  b->check = check;
  InvalidateRect(hwnd, nullptr, TRUE);
}

// The group of a radio button: from the nearest WS_GROUP sibling at or before it to the next one.
void clear_rest_of_group(HWND hwnd) {
  const HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  HWND first = hwnd;
  for (HWND h = hwnd; h != nullptr; h = GetWindow(h, GW_HWNDPREV)) {
    first = h;
    if (style_of(h) & WS_GROUP) break;
  }
  for (HWND h = first; h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (style_of(h) & WS_GROUP)) break;
    if (h == hwnd) continue;
    if (is_button_window(h) && kind(h) == BS_AUTORADIOBUTTON) SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// A click: automatic buttons change their state first, then the parent hears BN_CLICKED once.
void click(HWND hwnd) {
  ButtonState* b = state_of<ButtonState>(hwnd);
  switch (kind(hwnd)) {
    case BS_AUTOCHECKBOX:
      SendMessageW(hwnd, BM_SETCHECK, b->check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case BS_AUTO3STATE:
      SendMessageW(hwnd, BM_SETCHECK, (b->check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      clear_rest_of_group(hwnd);
      break;
    default:
      break;
  }
  notify(hwnd, BN_CLICKED);
}

bool inside(HWND hwnd, LPARAM lparam) {
  RECT r;
  GetClientRect(hwnd, &r);
  return PtInRect(&r, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != FALSE;
}

LRESULT CALLBACK button_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    attach_state(hwnd, new ButtonState);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  ButtonState* b = state_of<ButtonState>(hwnd);
  if (b == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  const DWORD k = kind(hwnd);
  switch (msg) {
    case WM_NCDESTROY:
      free_state<ButtonState>(hwnd);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_NCHITTEST:
      // A group box lets the controls inside it have the pointer.
      if (k == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE:
      if (k == BS_GROUPBOX) return DLGC_STATIC;
      if (is_radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (is_push(k)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      return DLGC_BUTTON;
    case WM_SETFONT:
    case WM_GETFONT:
      return font_message(hwnd, msg, wparam, lparam, b->font);
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(hwnd, msg, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT:
      return paint_message(hwnd, msg, paint);
    case WM_SETFOCUS:
      b->focus = true;
      redraw(hwnd, ODA_FOCUS);
      if (style_of(hwnd) & BS_NOTIFY) notify(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      b->focus = false;
      if (b->space) {
        b->space = false;
        set_pushed(hwnd, false);
      }
      if (b->tracking && GetCapture() == hwnd) ReleaseCapture();
      redraw(hwnd, ODA_FOCUS);
      if (style_of(hwnd) & BS_NOTIFY) notify(hwnd, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDBLCLK:
      // Radio and owner-drawn buttons (any button with BS_NOTIFY) report a double click; the
      // others take it as a second press.
      if (is_radio(k) || k == BS_OWNERDRAW || (style_of(hwnd) & BS_NOTIFY)) {
        notify(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (k == BS_GROUPBOX) return 0;
      SetFocus(hwnd);
      b = state_of<ButtonState>(hwnd);
      if (b == nullptr) return 0;
      SetCapture(hwnd);
      b->tracking = true;
      set_pushed(hwnd, true);
      return 0;
    case WM_MOUSEMOVE:
      if (b->tracking) set_pushed(hwnd, inside(hwnd, lparam));
      return 0;
    case WM_LBUTTONUP: {
      if (!b->tracking) return 0;
      const bool clicked = b->pushed && inside(hwnd, lparam);
      b->tracking = false;
      if (GetCapture() == hwnd) ReleaseCapture();
      set_pushed(hwnd, false);
      if (clicked) click(hwnd);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (b->tracking) {
        b->tracking = false;
        set_pushed(hwnd, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_SPACE && k != BS_GROUPBOX) {
        if (!b->space) {
          b->space = true;
          set_pushed(hwnd, true);
        }
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_KEYUP:
      if (wparam == VK_SPACE && b->space) {
        b->space = false;
        set_pushed(hwnd, false);
        click(hwnd);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_CHAR:
      return 0;  // Space works through its key, as the keyboard gives it
    case BM_CLICK:
      if (k != BS_GROUPBOX && IsWindowEnabled(hwnd)) click(hwnd);
      return 0;
    case BM_GETCHECK:
      return b->check;
    case BM_SETCHECK:
      set_check(hwnd, static_cast<UINT>(wparam));
      return 0;
    case BM_GETSTATE:
      return b->check | (b->pushed ? BST_PUSHED : 0) | (b->focus ? BST_FOCUS : 0);
    case BM_SETSTATE:
      set_pushed(hwnd, wparam != 0);
      return 0;
    case BM_SETSTYLE: {
      const DWORD style = (style_of(hwnd) & ~static_cast<DWORD>(BS_TYPEMASK)) | (static_cast<DWORD>(wparam) & BS_TYPEMASK);
      SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
      if (LOWORD(lparam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case BM_SETIMAGE: {
      const HANDLE old = b->image;
      b->image = reinterpret_cast<HANDLE>(lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(b->image);
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

bool is_button_window(HWND hwnd) {
  const WindowClass* c = class_of(hwnd);
  return c != nullptr && c->proc == button_proc;
}

void register_button_class() { controls::register_control(class_name, button_proc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW); }

}  // namespace winplat::user
