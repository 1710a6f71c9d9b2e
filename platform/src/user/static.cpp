// STATIC: text, icons and bitmaps (from the module's resources or given by a message), filled and framed rectangles, etched lines and frames, and
// owner-drawn statics. Without SS_NOTIFY a static is transparent to the pointer, so that a click
// reaches what lies beneath it.
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <winplat/kernel.h>
#include <winplat/resources.h>

namespace winplat::user {

namespace {

using namespace controls;

constexpr WCHAR class_name[] = u"Static";

struct StaticState {
  HFONT font = nullptr;
  HANDLE image = nullptr;  // SS_ICON, SS_BITMAP
  HBITMAP loaded = nullptr;  // the bitmap the template named: the static's own, deleted with it
};

DWORD kind(HWND hwnd) { return style_of(hwnd) & SS_TYPEMASK; }

bool is_image(DWORD k) { return k == SS_ICON || k == SS_BITMAP || k == SS_ENHMETAFILE; }

void paint(HWND hwnd, HDC hdc) {
  RECT r;
  GetClientRect(hwnd, &r);
  const DWORD k = kind(hwnd);
  switch (k) {
    case SS_OWNERDRAW:
      ask_owner_to_draw(hdc, {ODT_STATIC, hwnd, 0, ODA_DRAWENTIRE, IsWindowEnabled(hwnd) ? 0u : ODS_DISABLED, r, 0});
      return;
    case SS_BLACKRECT:
      fill(hdc, r, COLOR_3DDKSHADOW);
      return;
    case SS_GRAYRECT:
      fill(hdc, r, COLOR_BTNSHADOW);
      return;
    case SS_WHITERECT:
      fill(hdc, r, COLOR_BTNHIGHLIGHT);
      return;
    case SS_BLACKFRAME:
      frame_rect(hdc, r, COLOR_3DDKSHADOW);
      return;
    case SS_GRAYFRAME:
      frame_rect(hdc, r, COLOR_BTNSHADOW);
      return;
    case SS_WHITEFRAME:
      frame_rect(hdc, r, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ETCHEDHORZ:
      fill(hdc, {r.left, r.top, r.right, r.top + 1}, COLOR_BTNSHADOW);
      fill(hdc, {r.left, r.top + 1, r.right, r.top + 2}, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ETCHEDVERT:
      fill(hdc, {r.left, r.top, r.left + 1, r.bottom}, COLOR_BTNSHADOW);
      fill(hdc, {r.left + 1, r.top, r.left + 2, r.bottom}, COLOR_BTNHIGHLIGHT);
      return;
    case SS_ETCHEDFRAME:
      etched_rect(hdc, r);
      return;
    default: {
      // Text and pictures sit on the parent's static colour.
      fill_background(hwnd, hdc, r, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
      const DWORD style = style_of(hwnd);
      if (is_image(k)) {
        const StaticState* s = state_of<StaticState>(hwnd);
        const bool icon = k == SS_ICON;
        POINT at{0, 0};
        if (style & SS_CENTERIMAGE) {
          const SIZE size = picture_size(s->image, icon);
          at = {(r.right - size.cx) / 2, (r.bottom - size.cy) / 2};
        }
        if (k != SS_ENHMETAFILE) draw_picture(hdc, s->image, icon, at);
        return;
      }
      UINT format = k == SS_CENTER ? DT_CENTER : k == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      format |= k == SS_LEFTNOWORDWRAP || k == SS_SIMPLE ? DT_SINGLELINE : DT_WORDBREAK;
      if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
      if (style & SS_CENTERIMAGE) format |= DT_VCENTER | DT_SINGLELINE;
      draw_label(hwnd, hdc, window_text(hwnd), r, format, COLOR_WINDOWTEXT);
      return;
    }
  }
}

void load_picture(HWND hwnd, StaticState* s, const CREATESTRUCTW* cs) {
  if (cs == nullptr || cs->lpszName == nullptr) return;
  LPCWSTR name = nullptr;
  if (IS_INTRESOURCE(cs->lpszName)) {
    name = cs->lpszName;
  } else if (cs->lpszName[0] == 0xFFFF) {
    name = MAKEINTRESOURCEW(cs->lpszName[1]);
  } else if (cs->lpszName[0] != 0) {
    name = cs->lpszName;
  }
  if (name == nullptr) return;
  const DWORD saved = GetLastError();
  switch (kind(hwnd)) {
    case SS_ICON:
      s->image = LoadIconW(cs->hInstance, name);
      break;
    case SS_BITMAP:
      s->loaded = LoadBitmapW(cs->hInstance, name);
      s->image = s->loaded;
      break;
    default:
      break;
  }
  // A picture the module lacks leaves the static empty, as the OS does, and fails nothing.
  SetLastError(saved);
}

LRESULT set_image(HWND hwnd, HANDLE image) {
  StaticState* s = state_of<StaticState>(hwnd);
  const HANDLE old = s->image;
  s->image = image;
  // The picture handed back is the caller's now, even the one the static loaded.
  if (old == s->loaded) s->loaded = nullptr;
  InvalidateRect(hwnd, nullptr, TRUE);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* record = new StaticState;
    attach_state(hwnd, record);
    // The text of an icon or bitmap static names its picture in the module's resources, by name
    // or by number, not words to show.
    if (is_image(style_of(hwnd) & SS_TYPEMASK)) {
      load_picture(hwnd, record, reinterpret_cast<const CREATESTRUCTW*>(lparam));
      return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  StaticState* s = state_of<StaticState>(hwnd);
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_NCDESTROY:
      if (s->loaded != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(s->loaded));
      free_state<StaticState>(hwnd);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_NCHITTEST:
      if (!(style_of(hwnd) & SS_NOTIFY)) return HTTRANSPARENT;
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_SETFONT:
    case WM_GETFONT:
      return font_message(hwnd, msg, wparam, lparam, s->font);
    case WM_SETTEXT: {
      if (is_image(kind(hwnd))) return TRUE;
      const LRESULT result = DefWindowProcW(hwnd, msg, wparam, lparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
    case WM_ENABLE:
      if (style_of(hwnd) & SS_NOTIFY) notify(hwnd, wparam ? STN_ENABLE : STN_DISABLE);
      [[fallthrough]];
    case WM_ERASEBKGND:
    case WM_PAINT:
      return paint_message(hwnd, msg, paint);
    case WM_LBUTTONDOWN:
      if (style_of(hwnd) & SS_NOTIFY) notify(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style_of(hwnd) & SS_NOTIFY) notify(hwnd, STN_DBLCLK);
      return 0;
    case STM_SETICON:
      return kind(hwnd) == SS_ICON ? set_image(hwnd, reinterpret_cast<HANDLE>(wparam)) : 0;
    case STM_GETICON:
      return kind(hwnd) == SS_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_SETIMAGE:
      if ((wparam == IMAGE_ICON && kind(hwnd) == SS_ICON) || (wparam == IMAGE_BITMAP && kind(hwnd) == SS_BITMAP)) {
        return set_image(hwnd, reinterpret_cast<HANDLE>(lparam));
      }
      return 0;
    case STM_GETIMAGE:
      if ((wparam == IMAGE_ICON && kind(hwnd) == SS_ICON) || (wparam == IMAGE_BITMAP && kind(hwnd) == SS_BITMAP)) {
        return reinterpret_cast<LRESULT>(s->image);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

void register_static_class() { controls::register_control(class_name, static_proc, CS_DBLCLKS | CS_PARENTDC); }

}  // namespace winplat::user
