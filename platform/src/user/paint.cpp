// Painting: each top-level window owns a 32-bit surface that it and its children draw on through
// window DCs (an origin and the visible part); update regions, WM_PAINT in z-order from the top
// with parents before their children, frames and captions (their bar and the window's text), and
// the system colours.
#include "gdi/gdi_objects.h"
#include "gdi/window_dc.h"
#include "user/dialog.h"
#include "user/screen_dc.h"
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

namespace winplat::user {

using gdi::Region;
using gdi::RegionOp;

namespace {

// The screen's fixed size: create_screen_dc makes a bitmap this large for GetDC(NULL) and clips
// its DCs to it.
constexpr LONG screen_width = 1024;
constexpr LONG screen_height = 768;
// No window needs more to be drawn; a larger one is drawn in its top-left part only.
constexpr LONG max_surface = 2048;

// Maps each DC handed out by window_dc or GetDC(NULL) to its window, with null for the screen.
// ReleaseDC deletes only DCs found here, and WindowFromDC reads the window back from it.
std::map<HDC, HWND>& window_dcs() {
  static std::map<HDC, HWND> dcs;
  return dcs;
}

// Converts a RECT into a Region with the same edges.
Region rect_region(const RECT& r) { return Region::from_rect(r.left, r.top, r.right, r.bottom); }

RECT offset(RECT r, LONG dx, LONG dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// The client area in screen coordinates, built from client_origin and client_size.
RECT client_on_screen(const Window& w) {
  const POINT o = client_origin(w);
  const SIZE size = client_size(w);
  return {o.x, o.y, o.x + size.cx, o.y + size.cy};
}

// What of the window (its client area, or all of it) shows on its top-level window's surface, in
// surface coordinates: cut by every ancestor's client area, without the siblings above it where
// WS_CLIPSIBLINGS asks so, and without its children under WS_CLIPCHILDREN.
Region visible_on_surface(const Window& w, bool client) {
  // dx and dy move screen coordinates onto the top-level window's surface. For example, a
  // top-level window at screen x 100 puts a child whose left edge is at 110 at surface x 10.
  Window* top = top_level_of(const_cast<Window*>(&w));
  const RECT top_rect = window_rect_on_screen(*top);
  const LONG dx = -top_rect.left;
  const LONG dy = -top_rect.top;
  // A hidden window, or one under a hidden ancestor, gets an empty region, so its DC draws
  // nothing.
  if (!visible_with_ancestors(w)) return Region();
  Region area = rect_region(offset(client ? client_on_screen(w) : window_rect_on_screen(w), dx, dy));
  // Children are cut out only for a client-area DC, so a whole-window DC still reaches over them.
  if (client && (w.style & WS_CLIPCHILDREN)) {
    for (const HWND child : w.children) {
      const Window* c = peek_window(child);
      if (c != nullptr && (c->style & WS_VISIBLE)) {
        area = Region::combine(area, rect_region(offset(window_rect_on_screen(*c), dx, dy)), RegionOp::Diff);
      }
    }
  }
  // Walks up to the top-level window, clipping at each step to the parent's client area. Under
  // WS_CLIPSIBLINGS it also removes the visible siblings listed before this window in the parent's
  // children; the inner loop stops at the window's own handle, so later siblings are never cut.
  for (const Window* v = &w; v->parent != nullptr; v = peek_window(v->parent)) {
    const Window* parent = peek_window(v->parent);
    area = Region::combine(area, rect_region(offset(client_on_screen(*parent), dx, dy)), RegionOp::And);
    if (v->style & WS_CLIPSIBLINGS) {
      for (const HWND sibling : parent->children) {
        if (sibling == v->handle) break;
        const Window* s = peek_window(sibling);
        if (s != nullptr && (s->style & WS_VISIBLE)) {
          area = Region::combine(area, rect_region(offset(window_rect_on_screen(*s), dx, dy)), RegionOp::Diff);
        }
      }
    }
  }
  // Clips last to the surface, which ensure_surface caps at max_surface. A window 3000 dots wide
  // keeps only x below 2048.
  return Region::combine(area,
                         Region::from_rect(0, 0, std::min(top_rect.right - top_rect.left, max_surface),
                                           std::min(top_rect.bottom - top_rect.top, max_surface)),
                         RegionOp::And);
}

// A DC on the window: its client area (or the whole window), cut to `limit` when given (in the
// DC's coordinates).
HDC window_dc(Window& w, bool client, const Region* limit) {
  // Makes sure the top-level window's bitmap exists and matches its current size before a DC is
  // built on it.
  Window* top = top_level_of(&w);
  ensure_surface(*top);
  const RECT top_rect = window_rect_on_screen(*top);
  const RECT area = client ? client_on_screen(w) : window_rect_on_screen(w);
  // The drawn area's top-left corner on the surface. A top-level window at (100,50) whose client
  // area starts at screen (104,70) gives origin (4,20).
  const POINT origin{area.left - top_rect.left, area.top - top_rect.top};
  Region visible = visible_on_surface(w, client);
  // Moves the visible part from surface coordinates into the DC's own coordinates, so that
  // `limit`, which uses those coordinates, can be intersected with it.
  visible.offset(-origin.x, -origin.y);
  if (limit != nullptr) visible = Region::combine(visible, *limit, RegionOp::And);
  const HDC hdc = gdi::create_window_dc(top->surface, origin, std::move(visible));
  // Registers the DC so that ReleaseDC can delete it and WindowFromDC can name its window.
  if (hdc != nullptr) window_dcs()[hdc] = w.handle;
  return hdc;
}

void fill(HDC hdc, RECT r, int color) { FillRect(hdc, &r, GetSysColorBrush(color)); }

// A raised or sunken edge one dot wide: top and left in one colour, bottom and right in the other.
void edge(HDC hdc, RECT r, int top_left, int bottom_right) {
  // The top and left strips go first, so the bottom and right strips overwrite the top-right and
  // bottom-left corner dots with `bottom_right`.
  fill(hdc, {r.left, r.top, r.right, r.top + 1}, top_left);
  fill(hdc, {r.left, r.top, r.left + 1, r.bottom}, top_left);
  fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

// A caption bar's height, and the room its text keeps from either end.
constexpr LONG caption_height = 17;
constexpr LONG caption_margin = 3;

// The window's text on its caption bar: the dialog font, in the caption's text colour, left
// aligned after a small margin, centred vertically, clipped a margin before the bar's end (no
// buttons are drawn on the bar).
void draw_caption_text(HDC hdc, std::u16string_view text, const RECT& bar, bool active) {
  // The bar shrunk by the margin at each end. A bar spanning 0..200 leaves room for text from 3 to
  // 197.
  RECT room{bar.left + caption_margin, bar.top, bar.right - caption_margin, bar.bottom};
  // Nothing is drawn for empty text or for a bar no wider than two margins (6 dots).
  if (text.empty() || room.right <= room.left) return;
  // The dialog font is selected only for this text. The previous font is put back afterwards, so
  // the DC's font is unchanged for the caller.
  const HGDIOBJ font = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(system_dialog_font()));
  // A transparent background lets the caption colour show between the glyphs.
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
  DrawTextW(hdc, text.data(), static_cast<int>(text.size()), &room, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (font != nullptr) SelectObject(hdc, font);
}

// The frame and caption, so that a picture of the window looks like one.
void draw_frame(Window& w) {
  // A window with no insets has no non-client area, so there is nothing to draw.
  if (w.insets.left == 0 && w.insets.top == 0 && w.insets.right == 0 && w.insets.bottom == 0) return;
  // The client area in window coordinates. Taking it out of the whole window leaves the frame,
  // which becomes the DC's limit, so frame drawing cannot touch client pixels.
  const Region client = Region::from_rect(w.insets.left, w.insets.top, w.rect.right - w.rect.left - w.insets.right,
                                          w.rect.bottom - w.rect.top - w.insets.bottom);
  Region frame = Region::from_rect(0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top);
  frame = Region::combine(frame, client, RegionOp::Diff);
  const HDC hdc = window_dc(w, false, &frame);
  if (hdc == nullptr) return;
  RECT r{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  const bool dialog_frame = (w.style & (WS_THICKFRAME | WS_DLGFRAME)) || (w.exstyle & WS_EX_DLGMODALFRAME);
  if (dialog_frame) {
    fill(hdc, r, COLOR_BTNFACE);
    edge(hdc, r, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    edge(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    // Thick frames are 4 dots wide and dialog frames 3. The two edges take 2 dots; the rest keeps
    // the BTNFACE fill. `r` then shrinks past the frame so that the caption starts inside it.
    const int frame_width = (w.style & WS_THICKFRAME) ? 4 : 3;
    r = {r.left + frame_width, r.top + frame_width, r.right - frame_width, r.bottom - frame_width};
  } else if (w.style & WS_BORDER) {
    edge(hdc, r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  // The whole WS_CAPTION mask is compared, so every one of its bits must be set for a caption to
  // be drawn.
  if ((w.style & WS_CAPTION) == WS_CAPTION) {
    const bool active = state().active == w.handle;
    const RECT bar{r.left, r.top, r.right, r.top + caption_height};
    fill(hdc, bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    fill(hdc, {r.left, bar.bottom, r.right, bar.bottom + 1}, COLOR_BTNFACE);
    draw_caption_text(hdc, w.text, bar, active);
    r.top = bar.bottom + 1;
  }
  // A client edge is two sunken dots deep; a static edge is one.
  if (w.exstyle & WS_EX_CLIENTEDGE) {
    edge(hdc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    edge(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  } else if (w.exstyle & WS_EX_STATICEDGE) {
    edge(hdc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  }
  // The window's own scroll bars are drawn on the same frame DC. ReleaseDC then both deletes the
  // DC and removes it from window_dcs.
  draw_window_bars(w, hdc);
  ReleaseDC(w.handle, hdc);
}

// Needs painting: a non-empty update region on a window that is shown along with all its
// ancestors.
bool needs_paint(const Window& w) { return !w.update.empty() && visible_with_ancestors(w); }

// Depth-first search, with a window before its children and children in list order. A hidden
// window skips its whole subtree. With a filter, only windows that is_descendant accepts for that
// filter are returned, but the walk still goes through the others.
HWND first_to_paint(HWND hwnd, HWND filter) {
  Window* w = peek_window(hwnd);
  if (w == nullptr || !(w->style & WS_VISIBLE)) return nullptr;
  if (needs_paint(*w) && (filter == nullptr || is_descendant(filter, hwnd))) return hwnd;
  for (const HWND child : w->children) {
    if (const HWND found = first_to_paint(child, filter)) return found;
  }
  return nullptr;
}

// The check is repeated here so that an already-painted window gets no message. WM_PAINT is
// dispatched at once, not queued, with the current time and cursor.
void paint_now(HWND hwnd) {
  Window* w = peek_window(hwnd);
  if (w == nullptr || !needs_paint(*w)) return;
  const MSG msg{hwnd, WM_PAINT, 0, 0, static_cast<DWORD>(state().now), state().cursor};
  DispatchMessageW(&msg);
}

// The default colour for each system colour index, in index order, copied by init_system_colors.
const COLORREF classic_colors[31] = {
    RGB(192, 192, 192), RGB(0, 128, 128),   RGB(0, 0, 128),     RGB(128, 128, 128), RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(223, 223, 223), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(180, 180, 180), RGB(0, 0, 255),     RGB(16, 132, 208),  RGB(181, 181, 181), RGB(49, 106, 197),
    RGB(236, 233, 216)};

}  // namespace

// Colours are reset every time, but each brush is created only once. Later calls recolour the
// existing brush in place, so handles already returned by GetSysColorBrush keep working.
void init_system_colors() {
  UserState& s = state();
  for (std::size_t k = 0; k < s.sys_colors.size(); ++k) {
    s.sys_colors[k] = classic_colors[k];
    if (s.sys_brushes[k] == nullptr) {
      s.sys_brushes[k] = CreateSolidBrush(classic_colors[k]);
      // The system's brushes outlive any DeleteObject, as the OS's do.
      if (const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(s.sys_brushes[k]))) object->stock = true;
    } else if (const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(s.sys_brushes[k]))) {
      object->brush.color = classic_colors[k];
    }
  }
}

// Only top-level windows own a surface. Each side is clamped to 1..max_surface: a window 0 dots
// wide gets 1, and one 3000 wide gets 2048. A bitmap of the right size is kept; any other is freed
// and replaced, which loses its contents.
void ensure_surface(Window& w) {
  if (w.parent != nullptr) return;
  const LONG width = std::clamp<LONG>(w.rect.right - w.rect.left, 1, max_surface);
  const LONG height = std::clamp<LONG>(w.rect.bottom - w.rect.top, 1, max_surface);
  if (w.surface != nullptr) {
    const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(w.surface), gdi::ObjectKind::Bitmap);
    if (object != nullptr && object->bitmap.width == width && object->bitmap.height == height) return;
    release_surface(w);
  }
  w.surface = CreateCompatibleBitmap(nullptr, width, height);
}

void release_surface(Window& w) {
  if (w.surface != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(w.surface));
  w.surface = nullptr;
}

// `client_area` is in this window's client coordinates and is clipped to the client area; an empty
// result changes nothing. The erase flag stays set until BeginPaint or ValidateRect clears it.
// Children are invalidated in turn unless `children` is false or the window has WS_CLIPCHILDREN.
void invalidate(Window& w, const Region& client_area, bool erase, bool children) {
  const SIZE size = client_size(w);
  const Region area = Region::combine(client_area, Region::from_rect(0, 0, size.cx, size.cy), RegionOp::And);
  if (area.empty()) return;
  w.update = Region::combine(w.update, area, RegionOp::Or);
  if (erase) w.erase = true;
  if (!children || (w.style & WS_CLIPCHILDREN)) return;
  for (const HWND child : w.children) {
    Window* c = peek_window(child);
    // A child's rect is in the parent's client coordinates, so the area is tested against it
    // directly.
    if (c == nullptr || !(c->style & WS_VISIBLE) || !area.meets({c->rect.left, c->rect.top, c->rect.right, c->rect.bottom})) {
      continue;
    }
    // The child's frame is marked too, so that BeginPaint redraws it.
    c->frame_dirty = true;
    Region inside = area;
    // Converts the area into the child's client coordinates. A child with rect.left 10 and
    // insets.left 2 sees parent x 15 as its own x 3.
    inside.offset(-(c->rect.left + c->insets.left), -(c->rect.top + c->insets.top));
    invalidate(*c, inside, erase, true);
  }
}

// The window's rect is in its parent's client coordinates, so this invalidates, with erasing,
// exactly the spot the window covers on its parent.
void invalidate_parent_area(Window& w) {
  Window* parent = peek_window(w.parent);
  if (parent == nullptr) return;
  invalidate(*parent, rect_region(w.rect), true, true);
}

// Searches top-level windows in the order state().top_levels lists them and returns the first
// window found that needs painting.
HWND next_window_to_paint(HWND filter) {
  for (const HWND top : state().top_levels) {
    if (const HWND found = first_to_paint(top, filter)) return found;
  }
  return nullptr;
}

// Redraws the frame at once, but only while the window and all its ancestors are shown.
void redraw_frame_now(HWND hwnd) {
  Window* w = peek_window(hwnd);
  if (w != nullptr && visible_with_ancestors(*w)) draw_frame(*w);
}

// The screen bitmap is made on the first call and kept in the user state. Every call returns a new
// DC covering the whole screen.
HDC create_screen_dc() {
  UserState& s = state();
  if (s.screen == nullptr) s.screen = CreateCompatibleBitmap(nullptr, screen_width, screen_height);
  return gdi::create_window_dc(s.screen, {0, 0}, Region::from_rect(0, 0, screen_width, screen_height));
}

}  // namespace winplat::user

using namespace winplat::user;

extern "C" WINPLAT_EXPORT BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase) {
  if (hWnd == nullptr) {
    // With no window, every top-level window is invalidated. The loop runs over a copy of the
    // list.
    for (const HWND top : std::vector<HWND>(state().top_levels)) InvalidateRect(top, lpRect, bErase);
    return TRUE;
  }
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  const SIZE size = client_size(*w);
  // A null rect means the whole client area; a given rect is in client coordinates.
  invalidate(*w, lpRect != nullptr ? rect_region(*lpRect) : Region::from_rect(0, 0, size.cx, size.cy), bErase != FALSE,
             true);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase) {
  // A null region invalidates the whole client area, as a null rect does.
  if (hRgn == nullptr) return InvalidateRect(hWnd, nullptr, bErase);
  Window* w = find_window(hWnd);
  const auto region = winplat::gdi::find_region(hRgn);
  if (w == nullptr || region == nullptr) return FALSE;
  invalidate(*w, region->region, bErase != FALSE, true);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  // A null rect validates everything; otherwise the rect is subtracted. The pending erase is
  // dropped only once nothing is left to paint.
  w->update = lpRect == nullptr ? Region() : Region::combine(w->update, rect_region(*lpRect), RegionOp::Diff);
  if (w->update.empty()) w->erase = false;
  return TRUE;
}

// The rect receives the bounds even when the region is empty. The return value says whether
// anything is waiting to be painted.
extern "C" WINPLAT_EXPORT BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  const RECTL& b = w->update.bounds();
  if (lpRect != nullptr) *lpRect = {b.left, b.top, b.right, b.bottom};
  return w->update.empty() ? FALSE : TRUE;
}

// Paints only this window, and only if it needs painting. Its children are not painted here.
extern "C" WINPLAT_EXPORT BOOL WINAPI UpdateWindow(HWND hWnd) {
  if (find_window(hWnd) == nullptr) return FALSE;
  paint_now(hWnd);
  return TRUE;
}

// The frame is redrawn first when marked dirty.
extern "C" WINPLAT_EXPORT HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  Window* w = find_window(hWnd);
  if (w == nullptr || lpPaint == nullptr) return nullptr;
  if (w->frame_dirty) {
    w->frame_dirty = false;
    draw_frame(*w);
  }
  // Takes the update region and erase flag and clears both before anything is drawn. This stops
  // needs_paint from finding the same window again, which the paint loops in repaint_all and
  // window_pixels rely on.
  const Region update = std::exchange(w->update, Region());
  const bool erase = std::exchange(w->erase, false);
  // The DC is clipped to the update region, so painting outside it has no effect.
  const HDC hdc = window_dc(*w, true, &update);
  if (hdc == nullptr) return nullptr;
  *lpPaint = {};
  lpPaint->hdc = hdc;
  const RECTL& b = update.bounds();
  lpPaint->rcPaint = {b.left, b.top, b.right, b.bottom};
  // fErase stays TRUE unless an erase was pending and WM_ERASEBKGND returned nonzero.
  lpPaint->fErase = TRUE;
  if (erase) lpPaint->fErase = deliver(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  return hdc;
}

// Ends painting by releasing the DC that BeginPaint stored in the structure.
extern "C" WINPLAT_EXPORT BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (lpPaint == nullptr) return FALSE;
  return ReleaseDC(hWnd, lpPaint->hdc) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT HDC WINAPI GetDC(HWND hWnd) {
  if (hWnd == nullptr) {
    // The screen DC is registered with a null window, so WindowFromDC returns null for it and
    // ReleaseDC still deletes it.
    const HDC hdc = create_screen_dc();
    if (hdc != nullptr) window_dcs()[hdc] = nullptr;
    return hdc;
  }
  Window* w = find_window(hWnd);
  return w == nullptr ? nullptr : window_dc(*w, true, nullptr);
}

extern "C" WINPLAT_EXPORT HDC WINAPI GetWindowDC(HWND hWnd) {
  Window* w = find_window(hWnd);
  return w == nullptr ? nullptr : window_dc(*w, false, nullptr);
}

// The window argument is ignored; the DC alone is looked up. An unknown DC returns 0 and is not
// deleted.
extern "C" WINPLAT_EXPORT int WINAPI ReleaseDC(HWND, HDC hDC) {
  auto& dcs = window_dcs();
  const auto found = dcs.find(hDC);
  if (found == dcs.end()) return 0;
  dcs.erase(found);
  DeleteDC(hDC);
  return 1;
}

extern "C" WINPLAT_EXPORT HWND WINAPI WindowFromDC(HDC hDC) {
  const auto& dcs = window_dcs();
  const auto found = dcs.find(hDC);
  return found == dcs.end() ? nullptr : found->second;
}

// An out-of-range index gives 0.
extern "C" WINPLAT_EXPORT DWORD WINAPI GetSysColor(int nIndex) {
  const UserState& s = state();
  return nIndex >= 0 && static_cast<std::size_t>(nIndex) < s.sys_colors.size() ? s.sys_colors[static_cast<std::size_t>(nIndex)] : 0;
}

// An out-of-range index gives null.
extern "C" WINPLAT_EXPORT HBRUSH WINAPI GetSysColorBrush(int nIndex) {
  const UserState& s = state();
  return nIndex >= 0 && static_cast<std::size_t>(nIndex) < s.sys_brushes.size() ? s.sys_brushes[static_cast<std::size_t>(nIndex)]
                                                                                 : nullptr;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetSysColors(int cElements, const INT* lpaElements, const COLORREF* lpaRgbValues) {
  // Fails on a negative count, or on null arrays when the count is positive. A count of zero
  // succeeds and still sends WM_SYSCOLORCHANGE.
  if (cElements < 0 || (cElements > 0 && (lpaElements == nullptr || lpaRgbValues == nullptr))) return FALSE;
  UserState& s = state();
  for (int k = 0; k < cElements; ++k) {
    const int index = lpaElements[k];
    if (index < 0 || static_cast<std::size_t>(index) >= s.sys_colors.size()) continue;
    // Only the low 24 bits of the colour are kept. The brush is recoloured in place, so its handle
    // stays the same.
    s.sys_colors[static_cast<std::size_t>(index)] = lpaRgbValues[k] & 0xFFFFFF;
    if (const auto object = winplat::gdi::find_object(reinterpret_cast<HGDIOBJ>(s.sys_brushes[static_cast<std::size_t>(index)]))) {
      object->brush.color = lpaRgbValues[k] & 0xFFFFFF;
    }
  }
  // Each top-level window that still exists hears of the change. The loop runs over a copy of the
  // list.
  for (const HWND top : std::vector<HWND>(s.top_levels)) {
    if (peek_window(top) != nullptr) deliver(top, WM_SYSCOLORCHANGE, 0, 0);
  }
  return TRUE;
}

namespace winplat::testing {

// Marks the top-level window's frame and whole client area as needing paint, with erasing, down
// through its children. It then paints one window at a time until none is left. The guard stops
// the loop after 100000 rounds if handlers keep invalidating.
WINPLAT_EXPORT void repaint_all(HWND hwnd) {
  Window* w = peek_window(hwnd);
  if (w == nullptr) return;
  Window* top = top_level_of(w);
  top->frame_dirty = true;
  invalidate(*top, Region::from_rect(0, 0, client_size(*top).cx, client_size(*top).cy), true, true);
  for (int guard = 0; guard < 100000; ++guard) {
    const HWND next = first_to_paint(top->handle, top->handle);
    if (next == nullptr) break;
    paint_now(next);
  }
}

WINPLAT_EXPORT bool window_pixels(HWND hwnd, std::vector<std::uint32_t>& pixels, LONG& width, LONG& height) {
  Window* w = peek_window(hwnd);
  // Only a top-level window that already has a surface can be read.
  if (w == nullptr || w->parent != nullptr || w->surface == nullptr) return false;
  // Pending paints are flushed first so that the pixels are up to date.
  for (int guard = 0; guard < 100000; ++guard) {
    const HWND next = first_to_paint(hwnd, hwnd);
    if (next == nullptr) break;
    paint_now(next);
  }
  // Painting runs window procedures, so the window is looked up again before its surface is read.
  w = peek_window(hwnd);
  if (w == nullptr) return false;
  const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(w->surface), gdi::ObjectKind::Bitmap);
  if (object == nullptr) return false;
  gdi::Bitmap& bitmap = object->bitmap;
  width = bitmap.width;
  height = bitmap.height;
  pixels.clear();
  // Copies the bitmap row by row into one array, top row first.
  for (LONG y = 0; y < height; ++y) pixels.insert(pixels.end(), bitmap.row(y), bitmap.row(y) + width);
  return true;
}

}  // namespace winplat::testing
