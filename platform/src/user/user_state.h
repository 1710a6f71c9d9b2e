// USER's records: classes, windows, the thread's queue, the clock, input state and the modal stack.
// One GUI thread uses them, as the platform's hosts call USER from one thread.
#pragma once

#include "gdi/region.h"

#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace winplat::user {

using gdi::Region;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::vector<BYTE> extra;
  unsigned windows = 0;
  bool system = false;  // USER's own classes, found from every instance and never unregistered
};

struct DialogState;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> cls;
  DWORD style = 0;
  DWORD exstyle = 0;
  HWND parent = nullptr;  // children
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;  // z-order, top first
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  RECT rect{};    // the window's rectangle in its parent's client coordinates (top-level: the screen)
  RECT insets{};  // the widths of the frame, caption and shown scroll bars around the client area
  UINT bars = 0;  // own scroll bars shown (ShowScrollBar): kHorizontalBar, kVerticalBar
  std::u16string text;
  WNDPROC proc = nullptr;
  std::vector<BYTE> extra;
  LONG_PTR user_data = 0;
  Region update;  // client coordinates
  bool erase = false;
  bool frame_dirty = false;  // the non-client area needs drawing
  bool destroying = false;
  bool redraw = true;
  HBITMAP surface = nullptr;  // top-level windows: what they and their children draw on
  std::unique_ptr<DialogState> dialog;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  std::uint64_t due = 0;
  bool pending = false;
  std::uint64_t order = 0;  // which became due first
};

struct InputEvent {
  UINT message = 0;  // WM_MOUSEMOVE, WM_xBUTTONDOWN/UP, WM_KEYDOWN/UP, WM_CHAR
  POINT pt{};        // screen, for mouse events
  WPARAM key = 0;    // virtual key or character
  bool allow_double = false;
};

struct UserState {
  std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::uintptr_t next_handle = 0x6000010;
  std::vector<std::shared_ptr<WindowClass>> classes;
  ATOM next_atom = 0xC000;
  std::vector<HWND> top_levels;  // z-order, top first
  std::deque<MSG> posted;
  std::deque<InputEvent> input;
  std::vector<Timer> timers;
  std::uint64_t timer_order = 0;
  UINT_PTR next_thread_timer = 0x7FF0;
  std::uint64_t now = 0;  // the virtual clock in milliseconds
  std::optional<MSG> peeked_input;  // input turned into a message by PM_NOREMOVE
  bool quit = false;
  int quit_code = 0;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  POINT cursor{};
  std::optional<RECT> cursor_clip;
  HCURSOR current_cursor = nullptr;
  std::array<BYTE, 256> keys{};
  DWORD message_time = 0;
  POINT message_pos{};
  int send_depth = 0;
  // The last button press, for double clicks.
  HWND last_click_window = nullptr;
  UINT last_click_message = 0;
  DWORD last_click_time = 0;
  POINT last_click_pt{};
  bool last_click_valid = false;
  std::function<bool()> idle_handler;
  std::function<void(HWND, UINT, WPARAM, LPARAM)> observer;
  std::vector<testing::ModalEntry> modal_stack;
  std::vector<testing::MessageBoxRecord> message_boxes;
  std::array<COLORREF, 31> sys_colors{};
  std::array<HBRUSH, 31> sys_brushes{};
  HBITMAP screen = nullptr;
};

UserState& state();

// The window a handle names, or null with ERROR_INVALID_WINDOW_HANDLE.
Window* find_window(HWND hwnd);
// The same without touching the last error.
Window* peek_window(HWND hwnd);

// Delivers a message to the window's current procedure (the observer sees it first).
LRESULT deliver(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Geometry.
POINT client_origin(const Window& w);  // screen coordinates of the client's (0, 0)
RECT window_rect_on_screen(const Window& w);
SIZE client_size(const Window& w);
Window* top_level_of(Window* w);
bool is_descendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or lies inside it
bool visible_with_ancestors(const Window& w);
RECT insets_for(DWORD style, DWORD exstyle);
RECT window_insets(const Window& w);  // insets_for and the scroll bars shown

// Windows' own scroll bars (scrollbar.cpp). A bar ShowScrollBar shows takes a strip of the
// non-client area, below or right of the client area, that the pointer can use.
inline constexpr UINT kHorizontalBar = 1;
inline constexpr UINT kVerticalBar = 2;
inline constexpr int kWindowBarBreadth = 16;
RECT window_bar_rect(const Window& w, int which);  // window coordinates; empty when not shown
void draw_window_bars(const Window& w, HDC hdc);   // hdc: a DC of the whole window
int window_bar_hit(const Window& w, POINT screen);  // HTHSCROLL, HTVSCROLL or HTNOWHERE
void press_window_bar(HWND hwnd, int hit, POINT screen);

// Painting (paint.cpp).
void invalidate(Window& w, const Region& client_area, bool erase, bool children);
void invalidate_parent_area(Window& w);  // what the window covered in its parent
void ensure_surface(Window& w);
void release_surface(Window& w);
HWND next_window_to_paint(HWND filter);
void init_system_colors();
void redraw_frame_now(HWND hwnd);

// Focus and activation (input.cpp).
void activate(HWND hwnd, WORD how);
// False while SetFocus activates a window on its way to focusing one inside it.
bool activation_sets_focus(HWND hwnd);
void forget_window(HWND hwnd);  // a window leaving: focus, capture, activation
bool take_input(MSG& msg, bool remove);

// Timers (message.cpp).
void drop_timers_of(HWND hwnd);

// Classes (window.cpp).
WindowClass* class_of(HWND hwnd);
ATOM register_system_class(const WNDCLASSEXW& wc);

// The queue (message.cpp).
bool take_message(MSG& msg, HWND filter, UINT first, UINT last, bool remove);

// Dialogs (dialog.cpp).
bool innermost_modal_ended();
void register_system_classes();
void forget_dialog(Window& w);

std::u16string lower(std::u16string_view text);

}  // namespace winplat::user
