// Shared pieces of the window tests: a fixture with fresh USER state, a test window class whose
// windows can be given a handler each, and a spy that records what named windows receive.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <winplat/kernel.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace user_test {

inline constexpr WCHAR test_class[] = u"UserTestWindow";

// A handler answers a message itself, or leaves it to DefWindowProcW with nothing.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline std::map<HWND, Handler>& handlers() {
  static std::map<HWND, Handler> map;
  return map;
}

// The handler of the next window the test class creates (it is bound at WM_NCCREATE).
inline Handler& next_handler() {
  static Handler handler;
  return handler;
}

inline LRESULT CALLBACK test_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE && next_handler()) handlers()[hwnd] = std::exchange(next_handler(), nullptr);
  const auto found = handlers().find(hwnd);
  if (found != handlers().end()) {
    const Handler handler = found->second;
    if (const auto result = handler(hwnd, msg, wparam, lparam)) return *result;
  }
  if (msg == WM_NCDESTROY) handlers().erase(hwnd);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

inline ATOM register_test_class(UINT style = CS_DBLCLKS, int window_extra = 0, int class_extra = 0) {
  WNDCLASSW wc{};
  wc.style = style;
  wc.lpfnWndProc = test_proc;
  wc.cbWndExtra = window_extra;
  wc.cbClsExtra = class_extra;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = test_class;
  return RegisterClassW(&wc);
}

inline HWND create(DWORD style, RECT r, HWND parent = nullptr, int id = 0, Handler handler = nullptr,
                   DWORD exstyle = 0, LPCWSTR text = u"") {
  next_handler() = std::move(handler);
  const HWND hwnd = CreateWindowExW(exstyle, test_class, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                                    parent, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
  next_handler() = nullptr;
  return hwnd;
}

using Spy = winplat::testing::MessageSpy;

class UserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winplat::testing::reset_user_state();
    handlers().clear();
    ASSERT_NE(register_test_class(), 0);
  }
  void TearDown() override {
    winplat::testing::reset_user_state();
    handlers().clear();
  }
  // A path in the temporary folder that no other test process uses at the same time.
  static std::filesystem::path scratch_path(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("winplat_" + std::to_string(::getpid()) + "_" + name);
  }
};

// The colour of a dot of a top-level window's surface, 0x00RRGGBB.
inline std::uint32_t pixel(HWND top, LONG x, LONG y) {
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
  if (!winplat::testing::window_pixels(top, pixels, width, height) || x < 0 || y < 0 || x >= width || y >= height) {
    return 0xFFFFFFFF;
  }
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

}  // namespace user_test
