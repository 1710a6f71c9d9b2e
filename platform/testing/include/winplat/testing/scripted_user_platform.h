// USER's control calls behind the scripted user and the window tests: the virtual clock, input
// as a person gives it, the modal stack, window pictures, a message observer and the journal of
// message boxes. Exported by libwinplat.
#pragma once

#include <winplat/user.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace winplat::testing {

// A modal loop running now: a dialog box or a message box.
struct ModalEntry {
  HWND hwnd = nullptr;
  bool message_box = false;
  const void* dialog_template = nullptr;  // the template a dialog box was made from
};

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT style = 0;
  int answer = 0;  // 0 while the box is open
};

// Destroys every window, drops the classes registered since the start, the queue, the timers
// and the input state, empties the journal and sets the clock to 0.
void reset_user_state();

// Moves the virtual clock on by ms, stopping at each timer's due time in order to deliver what
// is due (pump_messages) before going on. Without `deliver`, due timers are only marked, their
// WM_TIMER waiting in the queue.
void advance_clock(DWORD ms, bool deliver = true);
// Takes and dispatches messages (through IsDialogMessageW for the top modal dialog) until no
// posted message, input, paint or due timer is left. False when it stopped after `limit`
// messages, which means a window keeps asking for more (a WM_PAINT never validated ...).
bool pump_messages(std::size_t limit = 100000);

// Input as a person gives it, queued for GetMessageW. Mouse positions are screen points; a
// press pairs with the previous one into a double click only when allow_double is set.
void queue_mouse(UINT message, POINT screen, bool allow_double = false);
void queue_key(UINT message, WPARAM virtual_key);
void queue_char(WCHAR character);

// Called by GetMessageW when the queue is empty; returns whether it did something (queued input,
// ended a loop ...). Returns the previous handler.
std::function<bool()> set_idle_handler(std::function<bool()> handler);

// Sees every message a window procedure gets from USER (sent, dispatched, or from the dialog
// manager), before the procedure. Returns the previous observer.
std::function<void(HWND, UINT, WPARAM, LPARAM)> set_message_observer(std::function<void(HWND, UINT, WPARAM, LPARAM)> observer);

// The modal loops running, the outermost first.
std::vector<ModalEntry> modal_stack();
// Top-level windows, the top of the z-order first.
std::vector<HWND> top_level_windows();
// Every window's class name as registered (lower case is not applied).
std::u16string class_name_of(HWND hwnd);

// The pixels (0x00RRGGBB, rows top-down) of a top-level window's surface after painting what is
// pending; false for a window without one.
bool window_pixels(HWND hwnd, std::vector<std::uint32_t>& pixels, LONG& width, LONG& height);
// Repaints the whole window tree (frame, background, every child) now.
void repaint_all(HWND hwnd);

std::vector<MessageBoxRecord> message_box_journal();

}  // namespace winplat::testing
