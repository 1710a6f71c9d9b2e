// The thread's queue: sending, posting, taking messages in the OS's order (posted, input, quit,
// WM_PAINT, WM_TIMER), dispatching and translating; the virtual clock and its timers.
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <utility>
#include <cstdio>
#include <cstdlib>

namespace winplat::user {

namespace {

// Both bounds zero means no filter, so every message matches; otherwise the range is inclusive at
// both ends, and a first above last matches nothing.
bool in_range(UINT message, UINT first, UINT last) {
  return (first == 0 && last == 0) || (message >= first && message <= last);
}

// A null filter accepts messages for any window and for the thread; -1 accepts only thread
// messages (null hwnd); any other handle accepts only messages whose window is_descendant places
// under the filter, never thread messages.
bool for_filter(HWND hwnd, HWND filter) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return hwnd == nullptr;
  return hwnd != nullptr && is_descendant(filter, hwnd);
}

// Stamps the message with the virtual clock cut to 32 bits and the cursor position at the moment
// the message is made.
MSG make(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const UserState& s = state();
  return {hwnd, message, wparam, lparam, static_cast<DWORD>(s.now), s.cursor};
}

}  // namespace

// Sources are tried in a fixed order and the first match wins: posted, pending input, quit, paint,
// then timers. With remove false nothing changes, so a later call returns the same message.
bool take_message(MSG& msg, HWND filter, UINT first, UINT last, bool remove) {
  UserState& s = state();
  for (auto at = s.posted.begin(); at != s.posted.end(); ++at) {
    if (for_filter(at->hwnd, filter) && in_range(at->message, first, last)) {
      msg = *at;
      // The erase invalidates the iterator, which is why the function returns at once.
      if (remove) s.posted.erase(at);
      return true;
    }
  }
  // Input is only looked at when neither a window filter nor a range is given.
  if (filter == nullptr && (first == 0 && last == 0)) {
    // Input already handed out by a peek that did not remove it is kept here so the next call
    // returns that same message.
    if (s.peeked_input) {
      msg = *s.peeked_input;
      if (remove) s.peeked_input.reset();
      return true;
    }
    // Keeps calling take_input while input remains and it yields no message.
    while (!s.input.empty()) {
      if (take_input(msg, remove)) return true;
    }
  }
  // Quit comes after posted and input messages, so whatever was queued before or after
  // PostQuitMessage is still taken first; the flag makes it one-shot.
  if (s.quit && in_range(WM_QUIT, first, last)) {
    msg = make(nullptr, WM_QUIT, static_cast<WPARAM>(s.quit_code), 0);
    if (remove) s.quit = false;
    return true;
  }
  // WM_PAINT is never removed here, even with remove set; it keeps coming until the window's
  // update state is cleared, which DispatchMessageW does.
  if (in_range(WM_PAINT, first, last)) {
    if (const HWND hwnd = next_window_to_paint(filter)) {
      msg = make(hwnd, WM_PAINT, 0, 0);
      return true;
    }
  }
  if (in_range(WM_TIMER, first, last)) {
    Timer* due = nullptr;
    for (Timer& t : s.timers) {
      // The lowest order is the timer that advance_clock marked first. The procedure travels in
      // lParam so DispatchMessageW can call it.
      if (t.pending && for_filter(t.hwnd, filter) && (due == nullptr || t.order < due->order)) due = &t;
    }
    if (due != nullptr) {
      msg = make(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
      // pending is a flag, not a count, so a timer that fired several times before being taken
      // yields one WM_TIMER.
      if (remove) due->pending = false;
      return true;
    }
  }
  return false;
}

// Also drops any pending WM_TIMER of those timers, since it lives in the timer itself.
void drop_timers_of(HWND hwnd) {
  std::erase_if(state().timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
}

}  // namespace winplat::user

using namespace winplat::user;

extern "C" WINPLAT_EXPORT LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A handle find_window does not know gets 0 without any call; a known one is delivered at once,
  // on this thread.
  if (find_window(hWnd) == nullptr) return 0;
  return deliver(hWnd, Msg, wParam, lParam);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A null hwnd posts a thread message; any other handle must name an existing window.
  if (hWnd != nullptr && find_window(hWnd) == nullptr) return FALSE;
  UserState& s = state();
  s.posted.push_back({hWnd, Msg, wParam, lParam, static_cast<DWORD>(s.now), s.cursor});
  return TRUE;
}

extern "C" WINPLAT_EXPORT void WINAPI PostQuitMessage(int nExitCode) {
  UserState& s = state();
  // Only sets a flag, so several calls leave one quit message carrying the last code.
  s.quit = true;
  s.quit_code = nExitCode;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                                   UINT wRemoveMsg) {
  if (lpMsg == nullptr) return FALSE;
  // Time and position are recorded for peeks that do not remove too.
  if (!take_message(*lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)) return FALSE;
  UserState& s = state();
  s.message_time = lpMsg->time;
  s.message_pos = lpMsg->pt;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 is the error result, kept apart from FALSE, which means WM_QUIT.
    return -1;
  }
  UserState& s = state();
  int idle_rounds = 0;
  for (;;) {
    if (PeekMessageW(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    // A modal loop whose dialog ended while something nested ran gets a message to look again.
    if (innermost_modal_ended()) {
      *lpMsg = {nullptr, WM_NULL, 0, 0, static_cast<DWORD>(s.now), s.cursor};
      return TRUE;
    }
    // Nothing can come on its own: input and time come from the test's idle handler.
    if (s.idle_handler && ++idle_rounds < 10000 && s.idle_handler()) continue;
    std::fprintf(stderr,
                 "GetMessageW: the queue is empty and nothing can arrive (no idle handler, or it gave up); "
                 "ending the process instead of waiting forever\n");
    std::abort();
  }
}

extern "C" WINPLAT_EXPORT LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  // A timer with a procedure calls it directly with the message time as its last argument,
  // bypassing the window procedure and the window check below.
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    const auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
    proc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, lpMsg->time);
    return 0;
  }
  // Thread messages and windows that no longer exist are dropped with result 0.
  if (lpMsg->hwnd == nullptr || find_window(lpMsg->hwnd) == nullptr) return 0;
  const LRESULT result = deliver(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
  if (lpMsg->message == WM_PAINT) {
    // A procedure that neither painted nor validated would be asked again at once, forever.
    if (Window* w = peek_window(lpMsg->hwnd)) {
      // Clears the update region and both flags whatever the procedure did.
      w->update = Region();
      w->erase = false;
      w->frame_dirty = false;
    }
  }
  return result;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
  // Only key-down messages translate; everything else returns FALSE and posts nothing.
  if (lpMsg == nullptr || (lpMsg->message != WM_KEYDOWN && lpMsg->message != WM_SYSKEYDOWN)) return FALSE;
  const bool system = lpMsg->message == WM_SYSKEYDOWN;
  const WPARAM vk = lpMsg->wParam;
  const UserState& s = state();
  // Only the high bit of the Shift key state is read.
  const bool shift = (s.keys[VK_SHIFT] & 0x80) != 0;
  WCHAR c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Without Shift 'A' becomes 'A' - 'A' + 'a', that is 'a'; with Shift the upper-case code is
    // used as it is. Digits ignore Shift.
    c = static_cast<WCHAR>(shift ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    c = static_cast<WCHAR>(vk);
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB) {
    c = static_cast<WCHAR>(vk == VK_SPACE ? u' ' : vk == VK_RETURN ? u'\r' : vk == VK_ESCAPE ? 0x1B : vk == VK_BACK ? 8 : u'\t');
  }
  if (c == 0) return FALSE;
  // The character comes next, ahead of anything posted before it.
  state().posted.push_front({lpMsg->hwnd, static_cast<UINT>(system ? WM_SYSCHAR : WM_CHAR), c, lpMsg->lParam, lpMsg->time, lpMsg->pt});
  return TRUE;
}

extern "C" WINPLAT_EXPORT LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                                                         LPARAM lParam) {
  // A null previous procedure yields 0 with no call.
  return lpPrevWndFunc == nullptr ? 0 : lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

// Time of the last message taken by PeekMessageW or GetMessageW.
extern "C" WINPLAT_EXPORT DWORD WINAPI GetMessageTime() { return state().message_time; }

extern "C" WINPLAT_EXPORT DWORD WINAPI GetMessagePos() {
  const POINT p = state().message_pos;
  // Each coordinate is cut to a signed 16 bits, x in the low word and y in the high; x = -1, y = 2
  // gives 0x0002FFFF.
  return static_cast<DWORD>(MAKELONG(static_cast<SHORT>(p.x), static_cast<SHORT>(p.y)));
}

extern "C" WINPLAT_EXPORT BOOL WINAPI InSendMessage() { return FALSE; }

// ---- Clock and timers ----------------------------------------------------------------------

extern "C" WINPLAT_EXPORT DWORD WINAPI GetTickCount() { return static_cast<DWORD>(state().now); }

extern "C" WINPLAT_EXPORT UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  // A thread timer (null hWnd) is always allowed; a window timer needs an existing window.
  if (hWnd != nullptr && find_window(hWnd) == nullptr) return 0;
  UserState& s = state();
  // The OS never runs a timer faster than every 10 ms.
  uElapse = std::max<UINT>(uElapse, 10);
  // Thread timers ignore nIDEvent and always get a new id from next_thread_timer.
  if (hWnd == nullptr) nIDEvent = s.next_thread_timer++;
  for (Timer& t : s.timers) {
    if (t.hwnd == hWnd && t.id == nIDEvent) {
      // Setting an existing timer again restarts its period from now and drops a WM_TIMER not yet
      // taken.
      t.elapse = uElapse;
      t.proc = lpTimerFunc;
      t.due = s.now + uElapse;
      t.pending = false;
      // A window timer returns its id, or 1 when the id is 0, so success is never 0.
      return hWnd == nullptr ? nIDEvent : (nIDEvent != 0 ? nIDEvent : 1);
    }
  }
  // A new timer is first due one period from now, not pending, with order 0.
  s.timers.push_back({hWnd, nIDEvent, uElapse, lpTimerFunc, s.now + uElapse, false, 0});
  return hWnd == nullptr ? nIDEvent : (nIDEvent != 0 ? nIDEvent : 1);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  UserState& s = state();
  // Both window and id must match exactly; erasing the timer also drops its pending WM_TIMER.
  const auto at = std::find_if(s.timers.begin(), s.timers.end(),
                               [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
  if (at == s.timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  s.timers.erase(at);
  return TRUE;
}

// ---- Control calls -------------------------------------------------------------------------

namespace winplat::testing {

// Returns true when the queue ran dry or WM_QUIT was seen, false when limit messages were handled
// and more may remain.
WINPLAT_EXPORT bool pump_messages(std::size_t limit) {
  UserState& s = state();
  for (std::size_t n = 0; n < limit; ++n) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
    if (msg.message == WM_QUIT) {
      // Left for the loop that waits for it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return true;
    }
    const HWND modal = s.modal_stack.empty() ? nullptr : s.modal_stack.back().hwnd;
    // The innermost modal dialog gets first look at each message, and a message it handles is not
    // translated or dispatched.
    if (modal != nullptr && IsWindow(modal) && IsDialogMessageW(modal, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return false;
}

// Fires every timer due up to now + ms in due order, ties going to the earlier timer in the list.
// From now 0 with a 10 ms timer due at 10, advancing 35 fires it at 10, 20 and 30, leaves due at
// 40 and ends with now at 35. Without deliver the three firings leave one pending WM_TIMER; with
// deliver the queue is pumped after each.
WINPLAT_EXPORT void advance_clock(DWORD ms, bool deliver) {
  UserState& s = state();
  const std::uint64_t target = s.now + ms;
  for (;;) {
    Timer* next = nullptr;
    // The list is scanned again each round, so timers added or killed while pumping are taken into
    // account.
    for (Timer& t : s.timers) {
      if (t.due <= target && (next == nullptr || t.due < next->due)) next = &t;
    }
    if (next == nullptr) break;
    // A timer due before now does not move the clock back.
    s.now = std::max(s.now, next->due);
    next->pending = true;
    next->order = ++s.timer_order;
    next->due += next->elapse;
    if (deliver) pump_messages();
  }
  s.now = target;
}

WINPLAT_EXPORT std::function<bool()> set_idle_handler(std::function<bool()> handler) {
  // Returns the handler it replaces so the caller can restore it.
  return std::exchange(state().idle_handler, std::move(handler));
}

WINPLAT_EXPORT std::function<void(HWND, UINT, WPARAM, LPARAM)> set_message_observer(
    std::function<void(HWND, UINT, WPARAM, LPARAM)> observer) {
  // Returns the observer it replaces so the caller can restore it.
  return std::exchange(state().observer, std::move(observer));
}

}  // namespace winplat::testing
