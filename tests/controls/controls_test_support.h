// Shared pieces of the dialog control library's tests: a fresh machine root with the library
// installed and loaded as the user interface loads it, and its exports by name.
#pragma once

#include <dlgctl/dlgctl.h>

#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace controls_test {

// Which build of the library a test loads: the shipped one, or the test build with the extra
// pictures of the key-colour cases.
enum class Build { Shipped, WithTestPictures };

class LibraryTest : public ::testing::Test {
 protected:
  explicit LibraryTest(Build build = Build::Shipped, winplat::testing::MachineOptions options = {})
      : build_(build), options_(std::move(options)) {}

  void SetUp() override {
    root_ = std::make_unique<winplat::testing::MachineRoot>(options_);
    winplat::testing::reset_user_state();
    const char* file = build_ == Build::Shipped ? "libdlgctl.so" : "libdlgctl_test_module.so";
    root_->install_driver_file(u"dlgctl.dll", winplat::testing::built_library_directory() / file);
    module_ = LoadLibraryW((root_->driver_directory() + u"dlgctl.dll").c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // The windows go first: their procedures live in the module.
    winplat::testing::reset_user_state();
    if (module_ != nullptr) FreeLibrary(module_);
    root_.reset();
  }

  template <typename Function>
  Function proc(const char* name) const {
    return winplat::proc_cast<Function>(GetProcAddress(module_, name));
  }
  HINSTANCE instance() const { return reinterpret_cast<HINSTANCE>(module_); }

  std::unique_ptr<winplat::testing::MachineRoot> root_;
  HMODULE module_ = nullptr;

 private:
  Build build_;
  winplat::testing::MachineOptions options_;
};

// A 32-bit memory DC of the given size, filled with one colour; the dots read back as 0x00RRGGBB.
class Surface {
 public:
  Surface(int width, int height, COLORREF fill = RGB(255, 255, 255)) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
    bits_ = static_cast<std::uint32_t*>(bits);
    const RECT all{0, 0, width, height};
    const HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc_, &all, brush);
    DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  }
  ~Surface() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  HDC dc() const { return dc_; }
  std::uint32_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ ? bits_[y * width_ + x] & 0xFFFFFF : 0xFFFFFFFF;
  }

 private:
  int width_;
  int height_;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

inline std::uint32_t dot(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace controls_test
