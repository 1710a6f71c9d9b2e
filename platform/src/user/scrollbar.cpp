// SCROLLBAR controls and the scroll state of windows' own bars. A scroll-bar control tells its
// parent what the user asks for (WM_VSCROLL or WM_HSCROLL with SB_*); the parent moves the
// position, as in the OS. Arrows and the page areas repeat while held: after 300 ms, then every 40.
// A window's own bars (WS_VSCROLL, WS_HSCROLL) are kept as state only.
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <map>

namespace winplat::user {

namespace {

using namespace controls;

constexpr WCHAR class_name[] = u"ScrollBar";
// The timer id used for repeats. WM_TIMER with any other id is ignored.
constexpr UINT_PTR repeat_timer = 0xFFF0;
constexpr UINT first_delay = 300;
constexpr UINT repeat_delay = 40;

// An inclusive range min..max, a page size, the position, and the position shown while the thumb
// is dragged.
struct Bar {
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  int track_pos = 0;
};

// What the pointer is doing on a scroll-bar control.
enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

// Each control's state, attached at WM_NCCREATE and freed at WM_NCDESTROY.
struct ScrollState {
  Bar bar;
  Part pressed = Part::None;
  int drag_offset = 0;  // from the thumb's start to the point where it was taken
  UINT arrows_disabled = 0;
  bool focus = false;
};

// Windows' own bars, by window (handles are never reused within a run).
std::map<std::pair<HWND, int>, Bar>& window_bars() {
  static std::map<std::pair<HWND, int>, Bar> bars;
  return bars;
}

// Returns null for a handle that is not a window. Otherwise it finds or creates the entry keyed by
// window and bar.
Bar* own_bar(HWND hwnd, int which) {
  if (!IsWindow(hwnd)) return nullptr;
  auto& bars = window_bars();
  // Forget bars of windows that are gone, so the table holds only live windows.
  std::erase_if(bars, [](const auto& entry) { return !IsWindow(entry.first.first); });
  auto [at, added] = bars.try_emplace({hwnd, which});
  // A window made with the bar starts at 0..100, as the OS gives it; without, the range is empty.
  if (added) at->second.max = (style_of(hwnd) & (which == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) ? 100 : 0;
  return &at->second;
}

int max_pos(const Bar& b) {
  // The highest position the thumb can reach. With min 0, max 100 and page 10 it is 91; with page
  // 0 it is 100. It is never below min.
  const int span = b.page > 0 ? static_cast<int>(b.page) - 1 : 0;
  return std::max(b.min, b.max - span);
}

int clamp_pos(const Bar& b, int pos) { return std::clamp(pos, b.min, max_pos(b)); }

// The control's SBS_VERT style bit chooses between vertical and horizontal.
bool vertical(HWND hwnd) { return (style_of(hwnd) & SBS_VERT) != 0; }

ScrollState* scroll(HWND hwnd) { return state_of<ScrollState>(hwnd); }

// Geometry along the bar: its length, the arrow size, and the thumb's start and size.
struct Layout {
  int length = 0;
  int arrow = 0;
  int thumb_start = 0;
  int thumb_size = 0;
  int breadth = 0;
};

// The same for a control and for a window's own bar: a bar `length` long and `breadth` thick
// showing `shown` (the position, or the track position while the thumb is dragged).
Layout layout_of(const Bar& b, int length, int breadth, int shown) {
  Layout l;
  l.length = length;
  l.breadth = breadth;
  // Arrows are as long as the bar is thick, but never longer than half the bar. A 200×16 bar gets
  // arrows of 16, leaving a track of 168.
  l.arrow = std::min(l.breadth, l.length / 2);
  const int track = l.length - 2 * l.arrow;
  const int range = b.max - b.min + 1;
  // There is no thumb when the track is shorter than 8 or the range is empty; the track is then
  // left blank.
  if (track < 8 || b.max <= b.min) {
    l.thumb_size = 0;
    l.thumb_start = l.arrow;
    return l;
  }
  // The thumb is sized in proportion to the page, with a minimum of 8. Page 10 over range 101
  // gives 168×10/101 = 16. Without a page, the thumb is as long as an arrow. The 64-bit product
  // keeps large ranges from overflowing.
  l.thumb_size = b.page > 0 ? std::max(8, static_cast<int>(static_cast<long long>(track) * b.page / range)) : std::min(l.arrow, track);
  l.thumb_size = std::min(l.thumb_size, track);
  const int moves = max_pos(b) - b.min;
  // The thumb's start is scaled from the position over the remaining track. Continuing the
  // example, shown 45 with 91 moves gives 16 + 152×45/91 = 91.
  l.thumb_start = l.arrow + (moves > 0 ? static_cast<int>(static_cast<long long>(track - l.thumb_size) * (shown - b.min) / moves) : 0);
  return l;
}

// Lays out the control from its client rect: length along the bar, breadth across it. While the
// thumb is dragged, it shows track_pos instead of pos.
Layout layout(HWND hwnd) {
  const ScrollState* s = scroll(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  const Bar& b = s->bar;
  return layout_of(b, vertical(hwnd) ? r.bottom : r.right, vertical(hwnd) ? r.right : r.bottom,
                   s->pressed == Part::Thumb ? b.track_pos : b.pos);
}

// A stretch of the bar lying in `area`, from..to along it.
RECT along_in(const RECT& area, bool is_vertical, int from, int to) {
  return is_vertical ? RECT{area.left, area.top + from, area.right, area.top + to}
                     : RECT{area.left + from, area.top, area.left + to, area.bottom};
}

void draw_bar(HDC hdc, const Layout& l, const RECT& area, bool is_vertical, Part pressed, bool enabled) {
  const RECT up = along_in(area, is_vertical, 0, l.arrow);
  const RECT down = along_in(area, is_vertical, l.length - l.arrow, l.length);
  // Each arrow is drawn pressed only while that arrow is held.
  for (const auto& [box, part] : {std::pair{up, Part::LineUp}, std::pair{down, Part::LineDown}}) {
    const bool first = part == Part::LineUp;
    const Arrow direction = is_vertical ? (first ? Arrow::Up : Arrow::Down) : (first ? Arrow::Left : Arrow::Right);
    arrow_button(hdc, box, direction, pressed == part, enabled);
  }
  // A held page area is darkened between the arrow and the thumb, on whichever side was pressed.
  if (pressed == Part::PageUp) fill(hdc, along_in(area, is_vertical, l.arrow, l.thumb_start), COLOR_3DDKSHADOW);
  if (pressed == Part::PageDown) {
    fill(hdc, along_in(area, is_vertical, l.thumb_start + l.thumb_size, l.length - l.arrow), COLOR_3DDKSHADOW);
  }
  if (l.thumb_size > 0) {
    const RECT thumb = along_in(area, is_vertical, l.thumb_start, l.thumb_start + l.thumb_size);
    fill(hdc, thumb, COLOR_BTNFACE);
    raised_edge(hdc, thumb);
  }
}

void paint(HWND hwnd, HDC hdc) {
  const ScrollState* s = scroll(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  // The background is filled through fill_background, using WM_CTLCOLORSCROLLBAR with
  // COLOR_SCROLLBAR.
  fill_background(hwnd, hdc, r, WM_CTLCOLORSCROLLBAR, COLOR_SCROLLBAR);
  draw_bar(hdc, layout(hwnd), r, vertical(hwnd), s->pressed, IsWindowEnabled(hwnd) != FALSE);
}

// Arrows are tested first, so they respond even when there is no thumb; without a thumb the track
// maps to None. With the layout above, 50 is PageUp, 100 is Thumb (91..107) and 190 is LineDown.
Part part_of(const Layout& l, int at) {
  if (at < l.arrow) return Part::LineUp;
  if (at >= l.length - l.arrow) return Part::LineDown;
  if (l.thumb_size == 0) return Part::None;
  if (at < l.thumb_start) return Part::PageUp;
  if (at >= l.thumb_start + l.thumb_size) return Part::PageDown;
  return Part::Thumb;
}

Part part_at(HWND hwnd, POINT p) { return part_of(layout(hwnd), vertical(hwnd) ? p.y : p.x); }

// A control without a parent tells no one. The position travels in the high word of wParam, so it
// is cut to 16 bits. lParam carries the control's handle.
void tell_parent(HWND hwnd, WORD code, int pos = 0) {
  const HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  SendMessageW(parent, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
               reinterpret_cast<LPARAM>(hwnd));
}

// Only arrows and page areas send a step; the thumb and None send nothing here.
void act(HWND hwnd, Part part) {
  switch (part) {
    case Part::LineUp:
      tell_parent(hwnd, SB_LINEUP);
      break;
    case Part::LineDown:
      tell_parent(hwnd, SB_LINEDOWN);
      break;
    case Part::PageUp:
      tell_parent(hwnd, SB_PAGEUP);
      break;
    case Part::PageDown:
      tell_parent(hwnd, SB_PAGEDOWN);
      break;
    default:
      break;
  }
}

// Turns a pointer position into a bar position: the pointer, less the grab offset and the arrow,
// clamped to the track and scaled with rounding. Track 152, 91 moves, pointer 100 and offset 5
// give at = 79 and (79×91 + 76)/152 = 47.
int track_position(HWND hwnd, POINT p) {
  const ScrollState* s = scroll(hwnd);
  const Layout l = layout(hwnd);
  const int track = l.length - 2 * l.arrow - l.thumb_size;
  const int at = (vertical(hwnd) ? p.y : p.x) - s->drag_offset - l.arrow;
  const int moves = max_pos(s->bar) - s->bar.min;
  if (track <= 0 || moves <= 0) return s->bar.min;
  const int pos = s->bar.min + static_cast<int>((static_cast<long long>(std::clamp(at, 0, track)) * moves + track / 2) / track);
  return clamp_pos(s->bar, pos);
}

// Clamps the new position and returns the old one. `hwnd` is null for a window's own bar, so that
// bar is not invalidated here.
int set_pos(HWND hwnd, Bar& b, int pos, bool redraw) {
  const int old = b.pos;
  b.pos = clamp_pos(b, pos);
  if (redraw && hwnd != nullptr) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

int apply_info(HWND hwnd, Bar& b, const SCROLLINFO& info, bool redraw) {
  if (info.fMask & SIF_RANGE) {
    b.min = info.nMin;
    b.max = info.nMax;
  }
  // The page is capped at the range's size, max − min + 1, or at 0 when max is below min.
  if (info.fMask & SIF_PAGE) b.page = std::min<UINT>(info.nPage, static_cast<UINT>(std::max(0, b.max - b.min + 1)));
  if (info.fMask & SIF_POS) b.pos = info.nPos;
  // The position is clamped after every call, even without SIF_POS, so a new range or page never
  // leaves it out of bounds. The new position is returned.
  b.pos = clamp_pos(b, b.pos);
  if (redraw && hwnd != nullptr) InvalidateRect(hwnd, nullptr, TRUE);
  return b.pos;
}

BOOL read_info(const Bar& b, SCROLLINFO* info) {
  // Fails unless cbSize matches and the mask has at least one known bit. Fields outside the mask
  // are left untouched.
  if (info == nullptr || info->cbSize != sizeof(SCROLLINFO) || !(info->fMask & SIF_ALL)) return FALSE;
  if (info->fMask & SIF_RANGE) {
    info->nMin = b.min;
    info->nMax = b.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = b.page;
  if (info->fMask & SIF_POS) info->nPos = b.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = b.track_pos;
  return TRUE;
}

LRESULT CALLBACK scrollbar_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // State is attached before anything else is handled. Messages arriving without state go to the
  // default procedure.
  if (msg == WM_NCCREATE) {
    attach_state(hwnd, new ScrollState);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  ScrollState* s = scroll(hwnd);
  if (s == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_NCDESTROY:
      free_state<ScrollState>(hwnd);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT:
      // Enabling or disabling the control also redraws it.
      return paint_message(hwnd, msg, paint);
    case WM_SETFOCUS:
      s->focus = true;
      return 0;
    case WM_KILLFOCUS:
      s->focus = false;
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
      if (style_of(hwnd) & WS_TABSTOP) SetFocus(hwnd);
      // SetFocus can run other window procedures, so the state is looked up again before it is
      // used.
      if ((s = scroll(hwnd)) == nullptr) return 0;
      const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const Part part = part_at(hwnd, p);
      if (part == Part::None) return 0;
      // Records the press and takes capture, so that moves and the button-up arrive even outside
      // the control.
      s->pressed = part;
      SetCapture(hwnd);
      if (part == Part::Thumb) {
        const Layout l = layout(hwnd);
        // Remembers where on the thumb it was grabbed; the dragged position starts at the current
        // one.
        s->drag_offset = (vertical(hwnd) ? p.y : p.x) - l.thumb_start;
        s->bar.track_pos = s->bar.pos;
      } else {
        // One step is sent at once. The parent's handler may destroy the control, so that is
        // checked before the timer is set.
        act(hwnd, part);
        if (!IsWindow(hwnd)) return 0;
        SetTimer(hwnd, repeat_timer, first_delay, nullptr);
      }
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_TIMER:
      if (wparam != repeat_timer) return 0;
      // A timer still running after release, or during a thumb drag, is stopped.
      if (s->pressed == Part::None || s->pressed == Part::Thumb) {
        KillTimer(hwnd, repeat_timer);
        return 0;
      }
      SetTimer(hwnd, repeat_timer, repeat_delay, nullptr);
      // Page areas repeat only while the pointer stays on them, as arrows do.
      if (part_at(hwnd, [&] {
            POINT p;
            GetCursorPos(&p);
            ScreenToClient(hwnd, &p);
            return p;
          }()) == s->pressed) {
        act(hwnd, s->pressed);
      }
      return 0;
    case WM_MOUSEMOVE:
      // While dragging, the parent hears SB_THUMBTRACK only when the position actually changes.
      if (s->pressed == Part::Thumb) {
        const int pos = track_position(hwnd, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (pos != s->bar.track_pos) {
          s->bar.track_pos = pos;
          InvalidateRect(hwnd, nullptr, TRUE);
          tell_parent(hwnd, SB_THUMBTRACK, pos);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      // Ends the press. A thumb drop sends SB_THUMBPOSITION with the dragged position, then
      // SB_ENDSCROLL follows. Each later step first checks that the parent's handler left the
      // control alive.
      const Part pressed = s->pressed;
      if (pressed == Part::None) return 0;
      s->pressed = Part::None;
      KillTimer(hwnd, repeat_timer);
      if (GetCapture() == hwnd) ReleaseCapture();
      if (pressed == Part::Thumb) tell_parent(hwnd, SB_THUMBPOSITION, s->bar.track_pos);
      if (IsWindow(hwnd)) tell_parent(hwnd, SB_ENDSCROLL);
      if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing capture cancels the press without telling the parent.
      if (s->pressed != Part::None) {
        s->pressed = Part::None;
        KillTimer(hwnd, repeat_timer);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_KEYDOWN: {
      WORD code = 0xFFFF;
      switch (wparam) {
        case VK_UP:
        case VK_LEFT:
          code = SB_LINEUP;
          break;
        case VK_DOWN:
        case VK_RIGHT:
          code = SB_LINEDOWN;
          break;
        case VK_PRIOR:
          code = SB_PAGEUP;
          break;
        case VK_NEXT:
          code = SB_PAGEDOWN;
          break;
        case VK_HOME:
          code = SB_TOP;
          break;
        case VK_END:
          code = SB_BOTTOM;
          break;
        default:
          return DefWindowProcW(hwnd, msg, wparam, lparam);
      }
      // Each key sends one step, followed by SB_ENDSCROLL.
      tell_parent(hwnd, code);
      if (IsWindow(hwnd)) tell_parent(hwnd, SB_ENDSCROLL);
      return 0;
    }
    case SBM_SETPOS:
      // The value passes through INT so that negative positions survive. A nonzero lParam asks for
      // a redraw. The old position is returned.
      return set_pos(hwnd, s->bar, static_cast<int>(static_cast<INT>(wparam)), lparam != 0);
    case SBM_GETPOS:
      return s->bar.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      // The page shrinks to fit the new range and the position is clamped. Only SBM_SETRANGEREDRAW
      // invalidates the control. The old position is returned.
      const int old = s->bar.pos;
      s->bar.min = static_cast<int>(static_cast<INT>(wparam));
      s->bar.max = static_cast<int>(static_cast<INT>(lparam));
      s->bar.page = std::min<UINT>(s->bar.page, static_cast<UINT>(std::max(0, s->bar.max - s->bar.min + 1)));
      s->bar.pos = clamp_pos(s->bar, s->bar.pos);
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(hwnd, nullptr, TRUE);
      return old;
    }
    case SBM_GETRANGE:
      // Null pointers are skipped.
      if (wparam != 0) *reinterpret_cast<LPINT>(wparam) = s->bar.min;
      if (lparam != 0) *reinterpret_cast<LPINT>(lparam) = s->bar.max;
      return 0;
    case SBM_SETSCROLLINFO:
      // With no SCROLLINFO, nothing changes and the current position is returned.
      if (lparam == 0) return s->bar.pos;
      return apply_info(hwnd, s->bar, *reinterpret_cast<const SCROLLINFO*>(lparam), wparam != 0);
    case SBM_GETSCROLLINFO:
      return read_info(s->bar, reinterpret_cast<SCROLLINFO*>(lparam));
    case SBM_ENABLE_ARROWS:
      // Stores the flags and repaints the control.
      s->arrows_disabled = static_cast<UINT>(wparam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// The bar a call names: a control's own state for SB_CTL, a window's bar otherwise.
Bar* bar_for(HWND hwnd, int which, HWND& redraw_target) {
  // SB_CTL requires a control of this class, and then names it as the window to redraw. A window's
  // own bar leaves the redraw target null, so callers redraw the frame instead.
  redraw_target = nullptr;
  if (which == SB_CTL) {
    const WindowClass* c = class_of(hwnd);
    if (c == nullptr || c->proc != scrollbar_proc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    redraw_target = hwnd;
    return &scroll(hwnd)->bar;
  }
  if (which != SB_HORZ && which != SB_VERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return own_bar(hwnd, which);
}

}  // namespace

// ---- Windows' own bars in the non-client area ----------------------------------------------

RECT window_bar_rect(const Window& w, int which) {
  // In window coordinates, just outside the client area, to its right or below it,
  // kWindowBarBreadth thick. With insets left 3 and top 22 and a 200×100 client area, the vertical
  // bar spans x from 203 and y 22..122. An empty rect means the bar is off.
  const UINT bit = which == SB_HORZ ? kHorizontalBar : kVerticalBar;
  if (!(w.bars & bit)) return {};
  const SIZE client = client_size(w);
  const RECT inside{w.insets.left, w.insets.top, w.insets.left + client.cx, w.insets.top + client.cy};
  return which == SB_HORZ ? RECT{inside.left, inside.bottom, inside.right, inside.bottom + kWindowBarBreadth}
                          : RECT{inside.right, inside.top, inside.right + kWindowBarBreadth, inside.bottom};
}

namespace {

// Window bars have no drag, so they always show pos.
Layout window_bar_layout(const Window& w, int which, const Bar& b) {
  const RECT r = window_bar_rect(w, which);
  const bool is_vertical = which == SB_VERT;
  return layout_of(b, is_vertical ? r.bottom - r.top : r.right - r.left, is_vertical ? r.right - r.left : r.bottom - r.top,
                   b.pos);
}

// Redraws a window's own bars after their state changed.
void redraw_window_bars(HWND hwnd) {
  const Window* w = peek_window(hwnd);
  // Window bars are part of the frame, so they are redrawn by redrawing the frame.
  if (w != nullptr && w->bars != 0) redraw_frame_now(hwnd);
}

}  // namespace

void draw_window_bars(const Window& w, HDC hdc) {
  if (w.bars == 0) return;
  const bool enabled = !(w.style & WS_DISABLED);
  for (const int which : {SB_HORZ, SB_VERT}) {
    const RECT r = window_bar_rect(w, which);
    if (IsRectEmpty(&r)) continue;
    Bar* b = own_bar(w.handle, which);
    if (b == nullptr) continue;
    fill(hdc, r, COLOR_SCROLLBAR);
    // Bars are drawn with nothing pressed. The arrows look disabled when the window is disabled or
    // the range is empty.
    draw_bar(hdc, window_bar_layout(w, which, *b), r, which == SB_VERT, Part::None, enabled && b->max > b->min);
  }
  // The corner between two bars.
  if ((w.bars & kHorizontalBar) && (w.bars & kVerticalBar)) {
    const RECT h = window_bar_rect(w, SB_HORZ);
    // The square to the right of the horizontal bar.
    fill(hdc, {h.right, h.top, h.right + kWindowBarBreadth, h.bottom}, COLOR_BTNFACE);
  }
}

int window_bar_hit(const Window& w, POINT screen) {
  const RECT outer = window_rect_on_screen(w);
  // Converts the screen point into window coordinates. The horizontal bar is tested first, and a
  // point on neither bar gives HTNOWHERE.
  const POINT p{screen.x - outer.left, screen.y - outer.top};
  for (const int which : {SB_HORZ, SB_VERT}) {
    const RECT r = window_bar_rect(w, which);
    if (PtInRect(&r, p)) return which == SB_HORZ ? HTHSCROLL : HTVSCROLL;
  }
  return HTNOWHERE;
}

// A press on a bar steps as the part under the pointer asks: a line for an arrow, a page for the
// track on either side of the thumb. The window moves its contents and the bar's position.
void press_window_bar(HWND hwnd, int hit, POINT screen) {
  const Window* w = peek_window(hwnd);
  // Ignored for disabled windows, hits outside the bars, or a bar with an empty range.
  if (w == nullptr || (hit != HTHSCROLL && hit != HTVSCROLL) || (w->style & WS_DISABLED)) return;
  const int which = hit == HTHSCROLL ? SB_HORZ : SB_VERT;
  const Bar* b = own_bar(hwnd, which);
  if (b == nullptr || b->max <= b->min) return;
  const RECT outer = window_rect_on_screen(*w);
  const RECT r = window_bar_rect(*w, which);
  // The press position measured along the bar from its start.
  const int at = which == SB_VERT ? screen.y - outer.top - r.top : screen.x - outer.left - r.left;
  WORD code = 0xFFFF;
  switch (part_of(window_bar_layout(*w, which, *b), at)) {
    case Part::LineUp:
      code = SB_LINEUP;
      break;
    case Part::LineDown:
      code = SB_LINEDOWN;
      break;
    case Part::PageUp:
      code = SB_PAGEUP;
      break;
    case Part::PageDown:
      code = SB_PAGEDOWN;
      break;
    default:
      // The thumb and None send nothing, since window bars have no drag.
      return;
  }
  const UINT message = which == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  // The window itself receives the step; lParam 0 marks its own bar rather than a control.
  SendMessageW(hwnd, message, MAKEWPARAM(code, 0), 0);
  if (IsWindow(hwnd)) SendMessageW(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
  if (IsWindow(hwnd)) redraw_window_bars(hwnd);
}

// With CS_DBLCLKS a double click arrives and is handled as another press.
void register_scrollbar_class() { controls::register_control(class_name, scrollbar_proc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW); }

}  // namespace winplat::user

using namespace winplat::user;

extern "C" WINPLAT_EXPORT int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  HWND target = nullptr;
  Bar* b = bar_for(hWnd, nBar, target);
  if (b == nullptr) return 0;
  // Returns the old position, or 0 for an invalid bar. For a window bar the redraw goes through
  // its frame.
  const int old = set_pos(target, *b, nPos, bRedraw != FALSE);
  if (target == nullptr && bRedraw) redraw_window_bars(hWnd);
  return old;
}

extern "C" WINPLAT_EXPORT int WINAPI GetScrollPos(HWND hWnd, int nBar) {
  HWND target = nullptr;
  const Bar* b = bar_for(hWnd, nBar, target);
  return b == nullptr ? 0 : b->pos;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  HWND target = nullptr;
  Bar* b = bar_for(hWnd, nBar, target);
  if (b == nullptr) return FALSE;
  // Only SIF_RANGE is applied, and apply_info then clamps the position into the new range.
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  apply_info(target, *b, info, bRedraw != FALSE);
  if (target == nullptr && bRedraw) redraw_window_bars(hWnd);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
  HWND target = nullptr;
  const Bar* b = bar_for(hWnd, nBar, target);
  if (b == nullptr || lpMinPos == nullptr || lpMaxPos == nullptr) return FALSE;
  *lpMinPos = b->min;
  *lpMaxPos = b->max;
  return TRUE;
}

// Returns the new position, or 0 for an invalid bar or null info.
extern "C" WINPLAT_EXPORT int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  HWND target = nullptr;
  Bar* b = bar_for(hwnd, nBar, target);
  if (b == nullptr || lpsi == nullptr) return 0;
  const int pos = apply_info(target, *b, *lpsi, redraw != FALSE);
  if (target == nullptr && redraw) redraw_window_bars(hwnd);
  return pos;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  Window* w = peek_window(hWnd);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  UINT bits = 0;
  // SB_BOTH sets both bits; any other value sets none and fails.
  if (wBar == SB_HORZ || wBar == SB_BOTH) bits |= kHorizontalBar;
  if (wBar == SB_VERT || wBar == SB_BOTH) bits |= kVerticalBar;
  if (bits == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const UINT bars = bShow ? (w->bars | bits) : (w->bars & ~bits);
  // A call that changes nothing succeeds without redrawing or sending any message.
  if (bars == w->bars) return TRUE;
  // The client area gives up or takes back the bar's strip, and hears of its new size.
  w->bars = bars;
  // The insets are recomputed, so the client area gives up or takes back the bar's strip.
  w->insets = window_insets(*w);
  if (w->style & WS_VISIBLE) {
    w->frame_dirty = true;
    invalidate(*w, Region::from_rect(0, 0, client_size(*w).cx, client_size(*w).cy), true, true);
  }
  // WM_SIZE is sent with the new client size even while the window is hidden.
  deliver(hWnd, WM_SIZE, 0, MAKELPARAM(client_size(*w).cx, client_size(*w).cy));
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi) {
  HWND target = nullptr;
  const Bar* b = bar_for(hwnd, nBar, target);
  // Fails for an invalid bar; otherwise it follows read_info's rules.
  return b == nullptr ? FALSE : read_info(*b, lpsi);
}
