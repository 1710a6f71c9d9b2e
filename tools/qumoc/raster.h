// The printer's page as dots: a colour raster of the page, one-bit masks of the dots a shape
// covers, and the raster operations that combine a colour with what the page already holds.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qumoc {

struct Colour {
  std::uint8_t red = 255;
  std::uint8_t green = 255;
  std::uint8_t blue = 255;

  bool operator==(const Colour&) const = default;
};

inline constexpr Colour kPaper{255, 255, 255};

// A colour of the stream: 0x00BBGGRR, red in the low byte.
constexpr Colour colour_of_value(std::uint32_t value) {
  return Colour{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value >> 16)};
}

// Three-operand raster operation on colours, bit by bit: bit (p << 2 | s << 1 | d) of the
// code is the result for pattern bit p, source bit s and destination bit d, so 0xCC copies
// the source, 0xAA keeps the destination and 0xF0 copies the pattern. The code of a shape
// repeats one nibble (n x 0x11), so the pattern does not matter for it.
constexpr std::uint8_t apply_rop(std::uint8_t rop, std::uint8_t p, std::uint8_t s, std::uint8_t d) {
  std::uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if ((rop >> i & 1) == 0) continue;
    const std::uint8_t pm = (i & 4) ? p : static_cast<std::uint8_t>(~p);
    const std::uint8_t sm = (i & 2) ? s : static_cast<std::uint8_t>(~s);
    const std::uint8_t dm = (i & 1) ? d : static_cast<std::uint8_t>(~d);
    out = static_cast<std::uint8_t>(out | (pm & sm & dm));
  }
  return out;
}

constexpr Colour apply_rop(std::uint8_t rop, Colour p, Colour s, Colour d) {
  return Colour{apply_rop(rop, p.red, s.red, d.red), apply_rop(rop, p.green, s.green, d.green),
                apply_rop(rop, p.blue, s.blue, d.blue)};
}

// A rectangle of dots, corners inclusive; empty when right < left or bottom < top.
struct DotBox {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;

  bool empty() const { return right < left || bottom < top; }
  bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  DotBox intersect(const DotBox& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  std::int64_t area() const {
    return empty() ? 0 : (std::int64_t{right} - left + 1) * (std::int64_t{bottom} - top + 1);
  }
  bool operator==(const DotBox&) const = default;
};

// One colour per dot, red, green and blue bytes, rows from the top; white where nothing was
// drawn.
class PageRaster {
 public:
  // Makes the raster width x height dots of white paper, keeping the memory it had.
  void reset(int width, int height, int dpi) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    dpi_ = dpi;
    rgb_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0xFF);
  }
  // Gives the memory back.
  void release() {
    rgb_ = {};
    width_ = height_ = 0;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  int dpi() const { return dpi_; }
  DotBox box() const { return {0, 0, width_ - 1, height_ - 1}; }

  // Paper outside the raster.
  Colour dot(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return kPaper;
    const std::uint8_t* p = at(x, y);
    return Colour{p[0], p[1], p[2]};
  }
  bool inked(int x, int y) const { return dot(x, y) != kPaper; }
  void set(int x, int y, Colour c) {
    std::uint8_t* p = at(x, y);
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
  }
  const std::uint8_t* row(int y) const { return at(0, y); }
  std::uint8_t* mutable_row(int y) { return at(0, y); }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width_) * 3; }

 private:
  std::uint8_t* at(int x, int y) {
    return rgb_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
  }
  const std::uint8_t* at(int x, int y) const {
    return rgb_.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)) * 3;
  }

  int width_ = 0;
  int height_ = 0;
  int dpi_ = 0;
  std::vector<std::uint8_t> rgb_;
};

// The dots of a box that a shape covers, one bit each. Setting outside the box does
// nothing, so a shape is cut to the box as it is drawn.
class DotMask {
 public:
  // Empties the mask and gives it box, keeping the memory it had.
  void reset(const DotBox& box) {
    box_ = box;
    if (box.empty()) {
      words_ = 0;
      bits_.clear();
      return;
    }
    words_ = (static_cast<std::size_t>(box.right - box.left) + 64) / 64;
    bits_.assign(words_ * (static_cast<std::size_t>(box.bottom - box.top) + 1), 0);
  }

  const DotBox& box() const { return box_; }

  // Dots x0..x1 of row y, inclusive.
  void set_span(int y, int x0, int x1) {
    if (y < box_.top || y > box_.bottom) return;
    x0 = std::max(x0, box_.left);
    x1 = std::min(x1, box_.right);
    if (x1 < x0) return;
    std::uint64_t* row = row_words(y);
    const auto a = static_cast<std::size_t>(x0 - box_.left);
    const auto b = static_cast<std::size_t>(x1 - box_.left);
    const std::size_t wa = a / 64;
    const std::size_t wb = b / 64;
    const std::uint64_t first = ~std::uint64_t{0} << (a % 64);
    const std::uint64_t last = ~std::uint64_t{0} >> (63 - b % 64);
    if (wa == wb) {
      row[wa] |= first & last;
      return;
    }
    row[wa] |= first;
    for (std::size_t w = wa + 1; w < wb; ++w) row[w] = ~std::uint64_t{0};
    row[wb] |= last;
  }
  void set(int x, int y) { set_span(y, x, x); }

  bool test(int x, int y) const {
    if (!box_.contains(x, y)) return false;
    const auto a = static_cast<std::size_t>(x - box_.left);
    return (row_words(y)[a / 64] >> (a % 64) & 1) != 0;
  }

  // Calls visit(x0, x1) for each run of set dots of row y, from the left.
  template <typename Visit>
  void for_each_span(int y, Visit&& visit) const {
    if (y < box_.top || y > box_.bottom) return;
    const std::uint64_t* row = row_words(y);
    int start = 0;
    bool in_run = false;
    for (std::size_t w = 0; w < words_; ++w) {
      const std::uint64_t word = row[w];
      const int base = box_.left + static_cast<int>(w * 64);
      int pos = 0;
      while (pos < 64) {
        const std::uint64_t rest = (in_run ? ~word : word) >> pos;
        if (rest == 0) break;
        pos += std::countr_zero(rest);
        if (in_run) {
          visit(start, base + pos - 1);
        } else {
          start = base + pos;
        }
        in_run = !in_run;
      }
    }
    if (in_run) visit(start, box_.right);
  }

 private:
  std::uint64_t* row_words(int y) { return bits_.data() + static_cast<std::size_t>(y - box_.top) * words_; }
  const std::uint64_t* row_words(int y) const {
    return bits_.data() + static_cast<std::size_t>(y - box_.top) * words_;
  }

  DotBox box_;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> bits_;
};

}  // namespace qumoc
