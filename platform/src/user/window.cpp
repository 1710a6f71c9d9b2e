// Window classes and window records: creation and destruction with their messages, relations,
// window longs and extra bytes, text, enabling, showing, moving and the rectangle calls.
#include "user/dialog.h"
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>

namespace winplat::user {

UserState& state() {
  static UserState instance;
  static bool ready = false;
  if (!ready) {
    ready = true;
    init_system_colors();
    register_system_classes();
  }
  return instance;
}

// Window records are keyed by the handle's integer value; an unknown or null handle gives nullptr
// without touching the last error, so this suits checks where a missing window is a normal
// outcome.
Window* peek_window(HWND hwnd) {
  auto& windows = state().windows;
  const auto found = windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return found == windows.end() ? nullptr : found->second.get();
}

// Same lookup as peek_window, but a miss also sets ERROR_INVALID_WINDOW_HANDLE; the exported calls
// use this form so callers can query the failure.
Window* find_window(HWND hwnd) {
  Window* w = peek_window(hwnd);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Folds only ASCII A to Z; other characters are kept as they are, so class-name matching is
// case-insensitive just for ASCII letters.
std::u16string lower(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

// Returns 0 without calling anything when the window is gone or has no procedure. The observer
// sees each message before the procedure does. The procedure pointer is copied first, and
// send_depth is counted up and down around the call, so nested sends raise it once per level.
LRESULT deliver(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* w = peek_window(hwnd);
  if (w == nullptr || w->proc == nullptr) return 0;
  UserState& s = state();
  if (s.observer) s.observer(hwnd, message, wparam, lparam);
  const WNDPROC proc = w->proc;
  ++s.send_depth;
  const LRESULT result = proc(hwnd, message, wparam, lparam);
  --s.send_depth;
  return result;
}

// Frame width comes from the heaviest frame style present: thick 4, dialog 3, plain border 1. Edge
// styles are then added. WS_CAPTION holds two bits, so both must be set to add the 18-pixel title.
// Example: thick frame with caption and client edge gives frame 4+2=6, so insets are 6 left, right
// and bottom and 24 top.
RECT insets_for(DWORD style, DWORD exstyle) {
  RECT r{0, 0, 0, 0};
  int frame = 0;
  if (style & WS_THICKFRAME) {
    frame = 4;
  } else if ((style & WS_DLGFRAME) || (exstyle & WS_EX_DLGMODALFRAME)) {
    frame = 3;
  } else if (style & WS_BORDER) {
    frame = 1;
  }
  if (exstyle & WS_EX_CLIENTEDGE) frame += 2;
  if (exstyle & WS_EX_STATICEDGE) frame += 1;
  r = {frame, frame, frame, frame};
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += 18;
  return r;
}

// Scroll bars take space from the client area on the bottom and right only, on top of the frame
// insets.
RECT window_insets(const Window& w) {
  RECT r = insets_for(w.style, w.exstyle);
  if (w.bars & kHorizontalBar) r.bottom += kWindowBarBreadth;
  if (w.bars & kVerticalBar) r.right += kWindowBarBreadth;
  return r;
}

// Recurses up through the parents, adding each window's rect origin and its insets, so the result
// is in screen coordinates. Example: parent at (100,50) with insets 4/22 has client origin
// (104,72); a child at (10,5) with insets 1 gives (115,78).
POINT client_origin(const Window& w) {
  POINT base{0, 0};
  if (const Window* parent = peek_window(w.parent)) base = client_origin(*parent);
  return {base.x + w.rect.left + w.insets.left, base.y + w.rect.top + w.insets.top};
}

// A window's rect is stored relative to its parent's client area; adding the parent's client
// origin converts it to screen coordinates. Top-level rects are used as they are.
RECT window_rect_on_screen(const Window& w) {
  POINT base{0, 0};
  if (const Window* parent = peek_window(w.parent)) base = client_origin(*parent);
  return {base.x + w.rect.left, base.y + w.rect.top, base.x + w.rect.right, base.y + w.rect.bottom};
}

// Clamped at 0, so a window smaller than its own frame reports an empty client area rather than a
// negative one.
SIZE client_size(const Window& w) {
  return {std::max<LONG>(0, w.rect.right - w.rect.left - w.insets.left - w.insets.right),
          std::max<LONG>(0, w.rect.bottom - w.rect.top - w.insets.top - w.insets.bottom)};
}

// Climbs parent links, not owner links, until it reaches a window with no parent.
Window* top_level_of(Window* w) {
  while (w != nullptr && w->parent != nullptr) w = peek_window(w->parent);
  return w;
}

// Counts hwnd itself as its own descendant, because the walk starts at hwnd.
bool is_descendant(HWND ancestor, HWND hwnd) {
  for (Window* w = peek_window(hwnd); w != nullptr; w = peek_window(w->parent)) {
    if (w->handle == ancestor) return true;
  }
  return false;
}

// A window is only visible when it and every parent up the chain carry WS_VISIBLE.
bool visible_with_ancestors(const Window& w) {
  for (const Window* v = &w; v != nullptr; v = peek_window(v->parent)) {
    if (!(v->style & WS_VISIBLE)) return false;
  }
  return true;
}

namespace {

// IS_INTRESOURCE is true when the pointer value fits in 16 bits, so such a name is an atom rather
// than a string.
bool is_atom(LPCWSTR name) { return IS_INTRESOURCE(name); }

// Returns the first match in the order below, so an application class can hide a system class of
// the same name.
std::shared_ptr<WindowClass> find_class(LPCWSTR name, HINSTANCE instance) {
  if (name == nullptr) return nullptr;
  UserState& s = state();
  const auto matches = [&](const WindowClass& c) {
    if (is_atom(name)) return c.atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    return lower(c.name) == lower(name);
  };
  // The instance's own classes first, then global ones, then the system's.
  for (const auto& c : s.classes) {
    if (!c->system && !(c->style & CS_GLOBALCLASS) && c->instance == instance && matches(*c)) return c;
  }
  for (const auto& c : s.classes) {
    if (!c->system && (c->style & CS_GLOBALCLASS) && matches(*c)) return c;
  }
  for (const auto& c : s.classes) {
    if (c->system && matches(*c)) return c;
  }
  return nullptr;
}

ATOM register_class(const WNDCLASSEXW& wc, bool system) {
  // Atom names and empty names are refused; extra byte counts must lie between 0 and 40000.
  if (wc.lpfnWndProc == nullptr || wc.lpszClassName == nullptr || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 ||
      wc.cbClsExtra > 40000 || wc.cbWndExtra > 40000 || is_atom(wc.lpszClassName) || wc.lpszClassName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UserState& s = state();
  for (const auto& c : s.classes) {
    // Two classes clash when either is global or system, or both belong to the same instance; the
    // system flags must also agree, so an application class may reuse a system class name.
    const bool same_scope = system || c->system || (c->style & CS_GLOBALCLASS) || (wc.style & CS_GLOBALCLASS) ||
                            c->instance == wc.hInstance;
    if (same_scope && c->system == system && lower(c->name) == lower(wc.lpszClassName)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc.lpszClassName;
  // Atoms are handed out in sequence from the shared counter and are not reused after a class is
  // unregistered.
  c->atom = s.next_atom++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->wnd_extra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->extra.assign(static_cast<std::size_t>(wc.cbClsExtra), 0);
  c->system = system;
  s.classes.push_back(c);
  return c->atom;
}

// Reads or writes a pointer-sized, 32-bit or 16-bit slot of extra bytes.
template <typename T>
bool extra_slot(std::vector<BYTE>& bytes, int index, T* read, const T* write) {
  // The whole slot must fit inside the buffer. Example: with 8 extra bytes, index 4 fails for an
  // 8-byte LONG_PTR (4+8 > 8) but works for a 4-byte LONG (4+4 = 8).
  if (index < 0 || static_cast<std::size_t>(index) + sizeof(T) > bytes.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  // The read happens before the write, so a call that passes both gets the previous value back.
  if (read != nullptr) std::memcpy(read, bytes.data() + index, sizeof(T));
  if (write != nullptr) std::memcpy(bytes.data() + index, write, sizeof(T));
  return true;
}

// Removes the handle from its sibling list: the parent's children for a child, the shared
// top-level list otherwise.
void unlink(Window& w) {
  UserState& s = state();
  auto& list = w.parent != nullptr ? find_window(w.parent)->children : s.top_levels;
  list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
}

// WM_DESTROY goes to the window before its children, top-down. Children are marked destroying
// first so a nested DestroyWindow on them returns early. The child list is copied because
// procedures may change it during the sends.
void send_destroy(HWND hwnd) {
  deliver(hwnd, WM_DESTROY, 0, 0);
  Window* w = peek_window(hwnd);
  if (w == nullptr) return;
  const std::vector<HWND> children = w->children;
  for (const HWND child : children) {
    if (Window* c = peek_window(child)) {
      c->destroying = true;
      send_destroy(child);
    }
  }
}

// WM_NCDESTROY runs bottom-up: children first, then the window itself. The record is looked up
// again afterwards because the procedure may already have removed it. Erasing from the map comes
// last, since that frees the Window that w points to; queued posted messages for the handle are
// dropped too.
void send_ncdestroy(HWND hwnd) {
  Window* w = peek_window(hwnd);
  if (w == nullptr) return;
  const std::vector<HWND> children = w->children;
  for (const HWND child : children) send_ncdestroy(child);
  drop_timers_of(hwnd);
  deliver(hwnd, WM_NCDESTROY, 0, 0);
  w = peek_window(hwnd);
  if (w == nullptr) return;
  forget_window(hwnd);
  forget_dialog(*w);
  unlink(*w);
  release_surface(*w);
  --w->cls->windows;
  UserState& s = state();
  std::erase_if(s.posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  s.windows.erase(reinterpret_cast<std::uintptr_t>(hwnd));
}

void show(Window& w, bool visible) {
  // Does nothing when the visibility already matches, so no repaint is queued twice.
  if (visible == static_cast<bool>(w.style & WS_VISIBLE)) return;
  if (visible) {
    w.style |= WS_VISIBLE;
    w.frame_dirty = true;
    // Showing marks the frame for repainting and invalidates the whole client area, computed from
    // the current insets.
    invalidate(w, Region::from_rect(0, 0, client_size(w).cx, client_size(w).cy), true, true);
  } else {
    // The parent's area under the window is invalidated while WS_VISIBLE is still set, and only
    // then is the bit cleared.
    invalidate_parent_area(w);
    w.style &= ~WS_VISIBLE;
  }
}

}  // namespace

// Returns the class record owned by the window's shared pointer, or nullptr for an unknown handle
// without setting an error.
WindowClass* class_of(HWND hwnd) {
  Window* w = peek_window(hwnd);
  return w == nullptr ? nullptr : w->cls.get();
}

ATOM register_system_class(const WNDCLASSEXW& wc) { return register_class(wc, true); }

}  // namespace winplat::user

using namespace winplat::user;

// ---- Classes -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  if (lpWndClass == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WNDCLASSW& c = *lpWndClass;
  // The plain structure is widened to the extended form with no small icon, so both entry points
  // share one registration path.
  const WNDCLASSEXW ex{sizeof(WNDCLASSEXW), c.style,         c.lpfnWndProc,  c.cbClsExtra,    c.cbWndExtra, c.hInstance,
                       c.hIcon,             c.hCursor,       c.hbrBackground, c.lpszMenuName, c.lpszClassName, nullptr};
  return register_class(ex, false);
}

extern "C" WINPLAT_EXPORT ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  // cbSize must equal the extended structure's size exactly; any other value is refused.
  if (lpwcx == nullptr || lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return register_class(*lpwcx, false);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  UserState& s = state();
  const auto c = find_class(lpClassName, hInstance);
  // System classes cannot be unregistered; a class with live windows stays registered until they
  // are all destroyed.
  if (c == nullptr || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  std::erase(s.classes, c);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
  const auto c = find_class(lpClassName, hInstance);
  if (c == nullptr || lpWndClass == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *lpWndClass = {c->style,    c->proc,   static_cast<int>(c->extra.size()), c->wnd_extra, c->instance, c->icon,
                 c->cursor,   c->background, nullptr,                         lpClassName};
  return TRUE;
}

extern "C" WINPLAT_EXPORT ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return 0;
  WindowClass& c = *w->cls;
  // Negative indices name class fields; any other index is a byte offset into the class extra
  // bytes, read as a pointer-sized value.
  switch (nIndex) {
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
      return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HMODULE:
      return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA:
      return static_cast<ULONG_PTR>(c.wnd_extra);
    case GCL_CBCLSEXTRA:
      return c.extra.size();
    case GCLP_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE:
      return c.style;
    case GCW_ATOM:
      return c.atom;
    default: {
      ULONG_PTR value = 0;
      return extra_slot<ULONG_PTR>(c.extra, nIndex, &value, nullptr) ? value : 0;
    }
  }
}

extern "C" WINPLAT_EXPORT ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return 0;
  WindowClass& c = *w->cls;
  // The previous value is read through the getter first, so it is taken before any field changes.
  const ULONG_PTR old = GetClassLongPtrW(hWnd, nIndex);
  switch (nIndex) {
    case GCLP_HBRBACKGROUND:
      c.background = reinterpret_cast<HBRUSH>(dwNewLong);
      break;
    case GCLP_HCURSOR:
      c.cursor = reinterpret_cast<HCURSOR>(dwNewLong);
      break;
    case GCLP_HICON:
      c.icon = reinterpret_cast<HICON>(dwNewLong);
      break;
    case GCLP_WNDPROC:
      c.proc = reinterpret_cast<WNDPROC>(dwNewLong);
      break;
    case GCL_STYLE:
      c.style = static_cast<UINT>(dwNewLong);
      break;
    default:
      // Negative indices not handled above, such as GCLP_HMODULE or GCW_ATOM, are not writable
      // here and fail with ERROR_INVALID_INDEX.
      if (nIndex < 0) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
      }
      if (!extra_slot<LONG_PTR>(c.extra, nIndex, nullptr, &dwNewLong)) return 0;
  }
  return old;
}

extern "C" WINPLAT_EXPORT int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  Window* w = find_window(hWnd);
  if (w == nullptr || lpClassName == nullptr || nMaxCount <= 0) return 0;
  // Truncates to fit the buffer with its terminator. Example: a 6-character name with nMaxCount 4
  // copies 3 characters, writes the 0 and returns 3.
  const int n = std::min<int>(static_cast<int>(w->cls->name.size()), nMaxCount - 1);
  std::copy_n(w->cls->name.data(), n, lpClassName);
  lpClassName[n] = 0;
  return n;
}

// ---- Windows -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                                      DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                                      HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                                      LPVOID lpParam) {
  UserState& s = state();
  const auto cls = find_class(lpClassName, hInstance);
  if (cls == nullptr) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Window* parent = nullptr;
  if (hWndParent != nullptr) {
    parent = find_window(hWndParent);
    if (parent == nullptr) return nullptr;
  }
  const bool child = (dwStyle & WS_CHILD) != 0;
  if (child && parent == nullptr) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto record = std::make_unique<Window>();
  Window& w = *record;
  // Handles are drawn from a counter that steps by 0x10, so each new window gets a value distinct
  // from every earlier one.
  w.handle = reinterpret_cast<HWND>(s.next_handle);
  s.next_handle += 0x10;
  w.cls = cls;
  // WS_VISIBLE is held back so the window stays hidden during WM_NCCREATE and WM_CREATE; it is
  // shown at the end if asked.
  w.style = dwStyle & ~WS_VISIBLE;
  if (!child) w.style |= WS_CLIPSIBLINGS;
  w.exstyle = dwExStyle;
  if (child) {
    w.parent = hWndParent;
    w.id = reinterpret_cast<LONG_PTR>(hMenu);
  } else if (parent != nullptr) {
    w.owner = top_level_of(parent)->handle;
  }
  w.instance = hInstance;
  // CW_USEDEFAULT in X places the window at (0,0), ignoring Y; in the width it gives a 320 by 240
  // size. Negative sizes clamp to 0.
  if (X == CW_USEDEFAULT) X = Y = 0;
  if (nWidth == CW_USEDEFAULT) {
    nWidth = 320;
    nHeight = 240;
  }
  w.rect = {X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
  w.insets = window_insets(w);
  w.proc = cls->proc;
  w.extra.assign(static_cast<std::size_t>(cls->wnd_extra), 0);
  const HWND hwnd = w.handle;
  ++cls->windows;
  // The record goes into the map before any message is sent, so the procedure can already find the
  // window during WM_NCCREATE.
  s.windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(record));
  // Children in creation order, the first on top; a new top-level window comes to the top.
  if (child) {
    parent->children.push_back(hwnd);
  } else {
    s.top_levels.insert(s.top_levels.begin(), hwnd);
    ensure_surface(w);
  }

  // The structure carries the size as given or defaulted, even when it was negative and clamped in
  // the rect.
  CREATESTRUCTW cs{lpParam, hInstance, hMenu,   hWndParent,    nHeight,    nWidth,
                   Y,       X,         static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
  // A zero from WM_NCCREATE or -1 from WM_CREATE cancels creation: the half-built window is
  // destroyed and nullptr returned.
  if (!deliver(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may destroy the window during a creation message, so it is looked up again after
  // each one.
  if (peek_window(hwnd) == nullptr) return nullptr;
  if (deliver(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (peek_window(hwnd) == nullptr) return nullptr;
  if (dwStyle & WS_VISIBLE) {
    // A child is just marked visible and repainted; a top-level window goes through ShowWindow,
    // which also raises and activates it.
    if (child) {
      show(*peek_window(hwnd), true);
    } else {
      ShowWindow(hwnd, SW_SHOW);
    }
  }
  return hwnd;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  // The destroying flag makes nested calls for the same window return at once, which stops
  // recursion through owners and procedures.
  if (w->destroying) return TRUE;
  w->destroying = true;
  UserState& s = state();
  // Owned windows go first.
  if (w->parent == nullptr) {
    // A copy of the top-level list is walked because each DestroyWindow removes entries from the
    // real one.
    const std::vector<HWND> tops = s.top_levels;
    for (const HWND other : tops) {
      if (Window* o = peek_window(other); o != nullptr && o->owner == hWnd) DestroyWindow(other);
    }
  }
  w = peek_window(hWnd);
  if (w == nullptr) return TRUE;
  if (w->style & WS_VISIBLE) {
    if (w->parent != nullptr) invalidate_parent_area(*w);
    w->style &= ~WS_VISIBLE;
  }
  // When the active top-level window goes, activation passes to its owner only if that owner is
  // visible and not itself being destroyed.
  if (w->parent == nullptr && s.active != nullptr && s.active == hWnd) {
    Window* owner = peek_window(w->owner);
    if (owner != nullptr && !owner->destroying && (owner->style & WS_VISIBLE)) {
      activate(w->owner, WA_ACTIVE);
    } else {
      activate(nullptr, WA_INACTIVE);
    }
  }
  // Focus is cleared directly rather than through SetFocus, so no focus messages go to windows
  // about to be destroyed.
  if (s.focus != nullptr && is_descendant(hWnd, s.focus)) s.focus = nullptr;
  if (s.capture != nullptr && is_descendant(hWnd, s.capture)) ReleaseCapture();
  // All destroy messages go out before any record is freed in the non-client pass, so procedures
  // can still query their children during WM_DESTROY.
  send_destroy(hWnd);
  send_ncdestroy(hWnd);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IsWindow(HWND hWnd) { return peek_window(hWnd) != nullptr ? TRUE : FALSE; }

extern "C" WINPLAT_EXPORT BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  Window* w = peek_window(hWnd);
  // The window must carry WS_CHILD and have hWndParent somewhere above it; a window is never its
  // own child.
  return w != nullptr && w->handle != hWndParent && (w->style & WS_CHILD) && is_descendant(hWndParent, hWnd) ? TRUE
                                                                                                              : FALSE;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetParent(HWND hWnd) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return nullptr;
  // Returns the parent for a child window and the owner for a top-level one, which is null when it
  // has none.
  return w->parent != nullptr ? w->parent : w->owner;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return nullptr;
  if (uCmd == GW_OWNER) return w->owner;
  if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  // Siblings are the parent's child list or the top-level list; index 0 is the top of the z-order.
  const auto& list = w->parent != nullptr ? peek_window(w->parent)->children : state().top_levels;
  const auto at = std::find(list.begin(), list.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      return at + 1 < list.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV:
      return at > list.begin() ? *(at - 1) : nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Window* w = find_window(hDlg);
  if (w == nullptr) return nullptr;
  // Only direct children are searched, in list order, and the first whose id matches after
  // truncation to int wins.
  for (const HWND child : w->children) {
    if (static_cast<int>(peek_window(child)->id) == nIDDlgItem) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

extern "C" WINPLAT_EXPORT int WINAPI GetDlgCtrlID(HWND hWnd) {
  Window* w = find_window(hWnd);
  // Top-level windows report 0 because their id field only holds a value when created as a child.
  return w == nullptr || w->parent == nullptr ? 0 : static_cast<int>(w->id);
}

extern "C" WINPLAT_EXPORT LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent != nullptr ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    // Style values go through LONG so high bits sign-extend. Example: WS_POPUP (0x80000000) comes
    // back as a negative number.
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exstyle);
    case GWLP_USERDATA:
      return w->user_data;
    default: {
      LONG_PTR value = 0;
      // Non-negative indices read pointer-sized values from the window extra bytes sized by the
      // class's cbWndExtra.
      return extra_slot<LONG_PTR>(w->extra, nIndex, &value, nullptr) ? value : 0;
    }
  }
}

extern "C" WINPLAT_EXPORT LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return 0;
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = dwNewLong;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // Only the stored bits change; insets and painting follow only after SetWindowPos with
      // SWP_FRAMECHANGED.
      w->style = static_cast<DWORD>(dwNewLong);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exstyle);
      w->exstyle = static_cast<DWORD>(dwNewLong);
      return old;
    case GWLP_USERDATA:
      old = w->user_data;
      w->user_data = dwNewLong;
      return old;
    default:
      // Negative indices not handled above, including GWLP_HWNDPARENT, fail with
      // ERROR_INVALID_INDEX.
      if (nIndex < 0) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
      }
      if (!extra_slot<LONG_PTR>(w->extra, nIndex, &old, &dwNewLong)) return 0;
      return old;
  }
}

extern "C" WINPLAT_EXPORT LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  // Negative indices reuse the pointer-sized path and truncate to 32 bits; others read 4 bytes of
  // extra data.
  if (nIndex < 0) return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
  Window* w = find_window(hWnd);
  LONG value = 0;
  return w != nullptr && extra_slot<LONG>(w->extra, nIndex, &value, nullptr) ? value : 0;
}

extern "C" WINPLAT_EXPORT LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (nIndex < 0) return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
  Window* w = find_window(hWnd);
  LONG old = 0;
  return w != nullptr && extra_slot<LONG>(w->extra, nIndex, &old, &dwNewLong) ? old : 0;
}

extern "C" WINPLAT_EXPORT WORD WINAPI GetWindowWord(HWND hWnd, int nIndex) {
  Window* w = find_window(hWnd);
  WORD value = 0;
  // Negative indices fail inside extra_slot with ERROR_INVALID_INDEX, since no named fields are
  // handled here.
  return w != nullptr && extra_slot<WORD>(w->extra, nIndex, &value, nullptr) ? value : 0;
}

extern "C" WINPLAT_EXPORT WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord) {
  Window* w = find_window(hWnd);
  WORD old = 0;
  return w != nullptr && extra_slot<WORD>(w->extra, nIndex, &old, &wNewWord) ? old : 0;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (find_window(hWnd) == nullptr) return FALSE;
  // The text is stored by the window procedure, so the result is whatever it returns for
  // WM_SETTEXT.
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  // The buffer is cleared before any check, so a caller sees an empty string when the call fails.
  if (lpString != nullptr && nMaxCount > 0) lpString[0] = 0;
  if (find_window(hWnd) == nullptr || lpString == nullptr || nMaxCount <= 0) return 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

extern "C" WINPLAT_EXPORT int WINAPI GetWindowTextLengthW(HWND hWnd) {
  if (find_window(hWnd) == nullptr) return 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  const BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  // Returns the previous disabled state; when nothing changes no message is sent.
  if (static_cast<bool>(bEnable) == !was_disabled) return was_disabled;
  UserState& s = state();
  if (bEnable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // Disabling drops focus and capture held anywhere in the window's subtree before WM_ENABLE is
    // sent.
    if (s.focus != nullptr && is_descendant(hWnd, s.focus)) SetFocus(nullptr);
    if (s.capture != nullptr && is_descendant(hWnd, s.capture)) ReleaseCapture();
  }
  deliver(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return was_disabled;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  Window* w = find_window(hWnd);
  return w != nullptr && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  const BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  // Every command except SW_HIDE counts as showing.
  const bool visible = nCmdShow != SW_HIDE;
  if (visible != static_cast<bool>(was_visible)) {
    // WM_SHOWWINDOW goes out before the style changes, and the record is looked up again in case
    // the procedure destroyed it.
    deliver(hWnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    w = peek_window(hWnd);
    if (w == nullptr) return was_visible;
    show(*w, visible);
  }
  UserState& s = state();
  if (w->parent == nullptr) {
    // Only these commands raise and activate; SW_SHOWNA and similar show without changing the
    // z-order. Raising happens even when the window was already visible.
    const bool activates = nCmdShow == SW_SHOW || nCmdShow == SW_SHOWNORMAL || nCmdShow == SW_SHOWDEFAULT ||
                           nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWMAXIMIZED;
    if (visible && activates && !(w->style & WS_DISABLED)) {
      // A shown window comes to the top of the z-order.
      std::erase(s.top_levels, hWnd);
      s.top_levels.insert(s.top_levels.begin(), hWnd);
      activate(hWnd, WA_ACTIVE);
    } else if (!visible && s.active == hWnd) {
      // Hiding the active window hands activation to its owner, or to no window when the owner is
      // gone.
      activate(peek_window(w->owner) != nullptr ? w->owner : nullptr, WA_ACTIVE);
    }
  } else if (!visible && s.focus != nullptr && is_descendant(hWnd, s.focus)) {
    SetFocus(w->parent);
  }
  return was_visible;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Window* w = peek_window(hWnd);
  return w != nullptr && visible_with_ancestors(*w) ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                                                   UINT uFlags) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return FALSE;
  const RECT old = w->rect;
  RECT r = w->rect;
  // SWP_NOMOVE keeps the position and SWP_NOSIZE keeps the size. Negative sizes clamp to 0.
  if (!(uFlags & SWP_NOMOVE)) {
    r = {X, Y, X + (r.right - r.left), Y + (r.bottom - r.top)};
  }
  if (!(uFlags & SWP_NOSIZE)) {
    r.right = r.left + std::max(cx, 0);
    r.bottom = r.top + std::max(cy, 0);
  }
  const bool redraw = !(uFlags & SWP_NOREDRAW);
  // The old area in the parent is invalidated before the rect changes, so the uncovered part gets
  // repainted.
  if (redraw && (w->style & WS_VISIBLE) && w->parent != nullptr) invalidate_parent_area(*w);
  w->rect = r;
  if (uFlags & SWP_FRAMECHANGED) w->insets = window_insets(*w);
  if (w->parent == nullptr) ensure_surface(*w);
  if (!(uFlags & SWP_NOZORDER)) {
    auto& list = w->parent != nullptr ? peek_window(w->parent)->children : state().top_levels;
    std::erase(list, hWnd);
    // TOPMOST and NOTOPMOST both just move the window to the top. Another handle puts it right
    // after that sibling; a handle not in the list puts it at the bottom.
    if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST || hWndInsertAfter == HWND_NOTOPMOST) {
      list.insert(list.begin(), hWnd);
    } else if (hWndInsertAfter == HWND_BOTTOM) {
      list.push_back(hWnd);
    } else {
      const auto at = std::find(list.begin(), list.end(), hWndInsertAfter);
      list.insert(at == list.end() ? list.end() : at + 1, hWnd);
    }
  }
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, (uFlags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  // ShowWindow may have destroyed the window, so it is looked up again before the redraw and
  // messages below.
  w = peek_window(hWnd);
  if (w == nullptr) return TRUE;
  if (redraw && (w->style & WS_VISIBLE) && (old.left != r.left || old.top != r.top || old.right != r.right ||
                                            old.bottom != r.bottom || (uFlags & SWP_FRAMECHANGED))) {
    w->frame_dirty = true;
    invalidate(*w, Region::from_rect(0, 0, client_size(*w).cx, client_size(*w).cy), true, true);
  }
  if (old.left != r.left || old.top != r.top) {
    // WM_MOVE carries the client origin in the parent's client coordinates. Example: rect left 10
    // with a 1-pixel inset sends x = 11. Each value is truncated to 16 bits by MAKELPARAM.
    deliver(hWnd, WM_MOVE, 0, MAKELPARAM(r.left + w->insets.left, r.top + w->insets.top));
  }
  w = peek_window(hWnd);
  if (w != nullptr && (old.right - old.left != r.right - r.left || old.bottom - old.top != r.bottom - r.top)) {
    // WM_SIZE carries the new client size, so a change in frame insets alone, with the same outer
    // size, sends no WM_SIZE.
    deliver(hWnd, WM_SIZE, 0, MAKELPARAM(client_size(*w).cx, client_size(*w).cy));
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // The null insert-after handle is never used, since SWP_NOZORDER skips the z-order step.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

// ---- Rectangles and points -----------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Window* w = find_window(hWnd);
  if (w == nullptr || lpRect == nullptr) return FALSE;
  *lpRect = window_rect_on_screen(*w);
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  Window* w = find_window(hWnd);
  if (w == nullptr || lpRect == nullptr) return FALSE;
  // The client rect always starts at (0,0); only its size comes from the window.
  const SIZE size = client_size(*w);
  *lpRect = {0, 0, size.cx, size.cy};
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Window* w = find_window(hWnd);
  if (w == nullptr || lpPoint == nullptr) return FALSE;
  const POINT o = client_origin(*w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Window* w = find_window(hWnd);
  if (w == nullptr || lpPoint == nullptr) return FALSE;
  const POINT o = client_origin(*w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

// A null handle stands for the screen, whose origin is (0,0). Example: from client origin (115,78)
// to (104,72) adds (11,6) to each point.
extern "C" WINPLAT_EXPORT int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  POINT from{0, 0};
  POINT to{0, 0};
  if (hWndFrom != nullptr) {
    Window* w = find_window(hWndFrom);
    if (w == nullptr) return 0;
    from = client_origin(*w);
  }
  if (hWndTo != nullptr) {
    Window* w = find_window(hWndTo);
    if (w == nullptr) return 0;
    to = client_origin(*w);
  }
  const LONG dx = from.x - to.x;
  const LONG dy = from.y - to.y;
  for (UINT k = 0; lpPoints != nullptr && k < cPoints; ++k) {
    lpPoints[k].x += dx;
    lpPoints[k].y += dy;
  }
  // The last error is cleared so a zero result caused by both offsets being 0 can be told apart
  // from a failed lookup.
  SetLastError(ERROR_SUCCESS);
  // The x offset is packed in the low word and the y offset in the high word, each truncated to 16
  // signed bits.
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (lprc == nullptr) return FALSE;
  *lprc = {xLeft, yTop, xRight, yBottom};
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetRectEmpty(LPRECT lprc) { return SetRect(lprc, 0, 0, 0, 0); }

extern "C" WINPLAT_EXPORT BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc) {
  if (lprcDst == nullptr || lprcSrc == nullptr) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  *lprc = {lprc->left - dx, lprc->top - dy, lprc->right + dx, lprc->bottom + dy};
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (lprc == nullptr) return FALSE;
  *lprc = {lprc->left + dx, lprc->top + dy, lprc->right + dx, lprc->bottom + dy};
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IsRectEmpty(const RECT* lprc) {
  // A null pointer counts as empty, as does a zero or negative width or height.
  return lprc == nullptr || lprc->right <= lprc->left || lprc->bottom <= lprc->top ? TRUE : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  // Left and top edges are inside the rect; right and bottom are not.
  return lprc != nullptr && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom
             ? TRUE
             : FALSE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (lprcDst == nullptr || a == nullptr || b == nullptr) return FALSE;
  const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
               std::min(a->bottom, b->bottom)};
  // Rects that do not overlap give a zeroed result and FALSE, rather than a rect with its edges
  // crossed.
  if (IsRectEmpty(&r)) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* a, const RECT* b) {
  if (lprcDst == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty input is ignored, so the result is the other rect; two empty inputs give a zeroed
  // rect and FALSE.
  if (IsRectEmpty(a) && IsRectEmpty(b)) {
    *lprcDst = {0, 0, 0, 0};
    return FALSE;
  }
  if (IsRectEmpty(a)) {
    *lprcDst = *b;
  } else if (IsRectEmpty(b)) {
    *lprcDst = *a;
  } else {
    *lprcDst = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                 a->bottom == b->bottom
             ? TRUE
             : FALSE;
}
