// A drawing surface for the picture recipes: a 32-bit memory DC of the platform, with the few
// figure calls the recipes use, in colours given as 0xRRGGBB.
#pragma once

#include <winplat/gdi.h>
#include <winplat/windows.h>

#include <cstdint>
#include <vector>

namespace resgen {

class Canvas {
 public:
  Canvas(int width, int height, std::uint32_t background);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  bool ready() const { return dc_ != nullptr && bits_ != nullptr; }

  void fill(int left, int top, int right, int bottom, std::uint32_t colour);
  void frame(int left, int top, int right, int bottom, std::uint32_t colour);
  void line(int x0, int y0, int x1, int y1, std::uint32_t colour, int width = 1);
  void polygon(const std::vector<POINT>& points, std::uint32_t fill, std::uint32_t outline);
  void ellipse(int left, int top, int right, int bottom, std::uint32_t fill, std::uint32_t outline);
  // Every dot through f(dot) -> dot: greying a disabled picture, for one.
  template <typename F>
  void map(F f) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); ++i) {
      bits_[i] = f(bits_[i] & 0xFFFFFF);
    }
  }
  std::uint32_t at(int x, int y) const { return bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] & 0xFFFFFF; }
  void set(int x, int y, std::uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] = colour;
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  std::uint32_t* bits_ = nullptr;  // rows from the top, 0x00RRGGBB
};

// 0xRRGGBB as a COLORREF.
inline COLORREF colorref(std::uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace resgen
