// Deterministic pages of real-looking content for the benchmarks: a 600-dpi A4 page
// (4,960 x 7,016 pixels, 24 bits) of photographic content or of office content, the two
// kinds of image a printer job carries.
//
//   photo   smooth colour gradients, textured and smooth surfaces, sensor noise, objects
//           with hard edges, blown-out highlights and crushed shadows (values at 255 and 0)
//   office  white paper with lines of text-like strokes (anti-aliased by one grey pixel),
//           headings, rules, shaded tables, flat colour blocks of a chart and a banner
//
// Pixels are blue, green, red as the image path carries them (white is FF FF FF), rows top
// first, each row zero padded to a multiple of 4 bytes. A row depends only on the kind, the
// seed and its index, so rows can be made in any order, one at a time or as a whole page.
// Only integer arithmetic is used, so every compiler and machine makes the same bytes. A
// generator keeps working rows of its own: use one per thread.
//
// Use:
//   const bench::PageGenerator photo(bench::PageKind::Photo, 1);
//   std::vector<std::uint8_t> row(photo.row_bytes());
//   photo.fill_row(y, row.data());
// or bench::make_page(kind, seed) for the whole page in one buffer (about 104 MB).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

enum class PageKind { Photo, Office };

constexpr int kA4Width600 = 4960;
constexpr int kA4Height600 = 7016;

namespace detail {

// A strong 64-bit mix (the finaliser of splitmix64): lattice values and seeds come from it.
constexpr std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

constexpr std::uint64_t hash(std::uint64_t seed, std::uint64_t a, std::uint64_t b) {
  return mix(seed ^ mix(a * 0x100000001B3ull ^ mix(b)));
}

// A fast sequence for per-pixel noise and for laying out a page.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(mix(seed) | 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // A value in [lo, hi].
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
  bool chance(int percent) { return range(0, 99) < percent; }

 private:
  std::uint64_t state_;
};

inline std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace detail

class PageGenerator {
 public:
  PageGenerator(PageKind kind, std::uint64_t seed, int width = kA4Width600, int height = kA4Height600)
      : kind_(kind), seed_(seed), width_(width), height_(height) {
    if (kind_ == PageKind::Photo) {
      lay_out_photo();
    } else {
      lay_out_office();
    }
  }

  PageKind kind() const { return kind_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::size_t row_bytes() const { return (3 * static_cast<std::size_t>(width_) + 3) & ~std::size_t{3}; }

  // Writes row y (0 is the top row): width() pixels, then zero padding up to row_bytes().
  void fill_row(int y, std::uint8_t* out) const {
    if (kind_ == PageKind::Photo) {
      fill_photo_row(y, out);
    } else {
      fill_office_row(y, out);
    }
    std::fill(out + 3 * static_cast<std::size_t>(width_), out + row_bytes(), std::uint8_t{0});
  }

 private:
  // ---- Photographic content -------------------------------------------------------------

  // The background's colour field is interpolated between lattice points this far apart.
  static constexpr int kField = 512;
  static constexpr int kFieldShift = 9;
  // Texture: value noise of two octaves.
  static constexpr int kCoarse = 16;
  static constexpr int kFine = 4;

  enum class Shape : std::uint8_t { Ellipse, Box };

  // An object of the scene: a region with its own colour, gradient and surface texture,
  // painted over the background and the objects before it.
  struct Object {
    Shape shape;
    int cx, cy, rx, ry;     // centre and half sizes
    int colour[3];          // in 1/256 levels at the centre
    int slope_x[3];         // change in 1/256 levels per 1,024 pixels
    int slope_y[3];
    int texture;            // texture amplitude
  };

  void lay_out_photo() {
    detail::Random random(detail::hash(seed_, 0x70686F746Full, 0));
    const int count = 72;
    for (int i = 0; i < count; ++i) {
      Object o{};
      o.shape = random.chance(55) ? Shape::Ellipse : Shape::Box;
      o.cx = random.range(0, width_ - 1);
      o.cy = random.range(0, height_ - 1);
      // Mostly mid-sized things, some large, some thin (branches, wires, frames).
      const int size = random.chance(20) ? random.range(700, 1800) : random.range(60, 600);
      o.rx = size;
      o.ry = size * random.range(40, 160) / 100;
      if (random.chance(12)) {
        (random.chance(50) ? o.rx : o.ry) = random.range(1, 4);
      }
      int level = random.range(25, 230);
      if (random.chance(8)) {
        level = random.range(258, 290);  // a blown-out highlight: clips at 255
      } else if (random.chance(8)) {
        level = random.range(-30, 4);  // a deep shadow: clips at 0
      }
      const int cb = random.range(-40, 40);
      const int cr = random.range(-40, 40);
      const int tone[3] = {level + cb, level - (cb + cr) / 2, level + cr};
      for (int k = 0; k < 3; ++k) {
        o.colour[k] = tone[k] * 256;
        o.slope_x[k] = random.range(-50, 50) * 256;
        o.slope_y[k] = random.range(-50, 50) * 256;
      }
      // Smooth surfaces (skin, sky, paint) and textured ones (foliage, fabric, stone).
      o.texture = random.chance(40) ? random.range(0, 4) : random.range(8, 44);
      objects_.push_back(o);
    }
    index_objects();
  }

  // Objects listed per band of rows, in painting order, so that a row looks at few of them.
  static constexpr int kBand = 64;
  void index_objects() {
    bands_.assign(static_cast<std::size_t>((height_ + kBand - 1) / kBand), {});
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      const Object& o = objects_[i];
      const int top = std::max(0, o.cy - o.ry) / kBand;
      const int bottom = std::min(height_ - 1, o.cy + o.ry) / kBand;
      for (int b = top; b <= bottom && b < static_cast<int>(bands_.size()); ++b) {
        if (o.cy + o.ry >= 0 && o.cy - o.ry < height_) {
          bands_[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
        }
      }
    }
  }

  // Background lattice value of component k in 1/256 levels: a sky-like brighter,
  // smoother top and a darker, busier ground.
  int field_value(int gx, int gy, int k) const {
    const std::uint64_t h = detail::hash(seed_, static_cast<std::uint64_t>(gx), static_cast<std::uint64_t>(gy));
    const int sky = gy < 5 ? 60 - 12 * gy : 0;
    const int level = 40 + static_cast<int>(h % 150) + sky;
    const int cb = static_cast<int>((h >> 16) % 61) - 30;
    const int cr = static_cast<int>((h >> 32) % 61) - 30;
    const int tone[3] = {level + cb, level - (cb + cr) / 2, level + cr};
    return tone[k] * 256;
  }

  // Texture lattice values in -128..127.
  int lattice(int octave, int i, int j) const {
    return static_cast<int>(detail::hash(seed_ + 0x7E77 + static_cast<std::uint64_t>(octave), static_cast<std::uint64_t>(i),
                                         static_cast<std::uint64_t>(j)) &
                            255) -
           128;
  }

  // One octave of value noise along row y, -128..127 per pixel shifted right by `shift`,
  // added to texture. The cell is a constant so that the divisions become shifts.
  template <int kCell>
  void texture_octave(int y, int octave, int shift, std::vector<int>& texture) const {
    const int j = y / kCell;
    const int fy = y % kCell;
    const int columns = width_ / kCell + 2;
    std::vector<int>& column = lattice_column_;
    column.resize(static_cast<std::size_t>(columns));
    for (int i = 0; i < columns; ++i) {
      column[static_cast<std::size_t>(i)] = lattice(octave, i, j) * (kCell - fy) + lattice(octave, i, j + 1) * fy;
    }
    for (int i = 0; i * kCell < width_; ++i) {
      const int from = column[static_cast<std::size_t>(i)];
      const int to = column[static_cast<std::size_t>(i) + 1];
      const int end = std::min(kCell, width_ - i * kCell);
      int* t = texture.data() + static_cast<std::size_t>(i) * kCell;
      for (int fx = 0; fx < end; ++fx) {
        t[fx] += ((from * (kCell - fx) + to * fx) / (kCell * kCell)) >> shift;
      }
    }
  }

  void fill_photo_row(int y, std::uint8_t* out) const {
    const auto w = static_cast<std::size_t>(width_);
    std::vector<int>& base = base_;  // 1/256 levels
    std::vector<int>& amplitude = amplitude_;
    base.resize(3 * w);
    amplitude.resize(w);

    // Background: bilinear colour field, smooth at the top and textured below.
    const int gy = y >> kFieldShift;
    const int fy = y & (kField - 1);
    const int columns = (width_ >> kFieldShift) + 2;
    std::vector<int>& column = column_;
    column.resize(3 * static_cast<std::size_t>(columns));
    for (int gx = 0; gx < columns; ++gx) {
      for (int k = 0; k < 3; ++k) {
        column[3 * static_cast<std::size_t>(gx) + static_cast<std::size_t>(k)] =
            (field_value(gx, gy, k) * (kField - fy) + field_value(gx, gy + 1, k) * fy) >> kFieldShift;
      }
    }
    const int background_texture = y < height_ / 3 ? 2 : 6 + 20 * (y - height_ / 3) / height_;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t gx = x >> kFieldShift;
      const int fx = static_cast<int>(x & (kField - 1));
      for (std::size_t k = 0; k < 3; ++k) {
        base[3 * x + k] = (column[3 * gx + k] * (kField - fx) + column[3 * gx + 3 + k] * fx) >> kFieldShift;
      }
      amplitude[x] = background_texture;
    }

    // Objects, in painting order.
    for (const std::uint32_t index : bands_[static_cast<std::size_t>(y / kBand)]) {
      const Object& o = objects_[index];
      const int dy = y - o.cy;
      if (dy < -o.ry || dy > o.ry) {
        continue;
      }
      int half = o.rx;
      if (o.shape == Shape::Ellipse) {
        // Largest h with (h / rx)^2 + (dy / ry)^2 <= 1, in integers.
        const std::int64_t rx2 = static_cast<std::int64_t>(o.rx) * o.rx;
        const std::int64_t ry2 = static_cast<std::int64_t>(o.ry) * o.ry;
        const std::int64_t limit = rx2 * (ry2 - static_cast<std::int64_t>(dy) * dy);
        std::int64_t h = 0;
        std::int64_t step = std::int64_t{1} << 12;
        for (; step > 0; step >>= 1) {
          if ((h + step) * (h + step) * ry2 <= limit) {
            h += step;
          }
        }
        half = static_cast<int>(h);
      }
      const int left = std::max(0, o.cx - half);
      const int right = std::min(width_ - 1, o.cx + half);
      // Levels in 1/1,024 of the base's unit, so that each pixel adds the slope.
      int level[3];
      for (int k = 0; k < 3; ++k) {
        level[k] = o.colour[k] * 1024 + o.slope_x[k] * (left - o.cx) + o.slope_y[k] * dy;
      }
      int* b = base.data() + 3 * static_cast<std::size_t>(left);
      for (int x = left; x <= right; ++x, b += 3) {
        b[0] = level[0] >> 10;
        b[1] = level[1] >> 10;
        b[2] = level[2] >> 10;
        level[0] += o.slope_x[0];
        level[1] += o.slope_x[1];
        level[2] += o.slope_x[2];
      }
      std::fill(amplitude.begin() + left, amplitude.begin() + right + 1, o.texture);
    }

    // Surface texture (the same for the three components, as light and shade are) and
    // sensor noise (each component on its own).
    std::vector<int>& texture = texture_;
    texture.assign(w, 0);
    texture_octave<kCoarse>(y, 0, 0, texture);
    texture_octave<kFine>(y, 1, 1, texture);
    detail::Random noise(detail::hash(seed_, 0x6E6F697365ull, static_cast<std::uint64_t>(y)));
    // Twelve bits of noise per pixel: five pixels to a 64-bit draw.
    for (std::size_t x0 = 0; x0 < w; x0 += 5) {
      std::uint64_t bits = noise.next();
      const std::size_t end = std::min(w, x0 + 5);
      for (std::size_t x = x0; x < end; ++x) {
        const int shade = texture[x] * amplitude[x];
        for (std::size_t k = 0; k < 3; ++k) {
          const int n = static_cast<int>(bits & 3) + static_cast<int>((bits >> 2) & 3) - 3;  // -3..3
          bits >>= 4;
          out[3 * x + k] = detail::clamp_byte(((base[3 * x + k] + shade + 128) >> 8) + n);
        }
      }
    }
  }

  // ---- Office content -------------------------------------------------------------------

  struct Box {
    int left, top, right, bottom;  // right and bottom exclusive
    std::uint8_t bgr[3];
  };

  static constexpr std::uint8_t kWhite = 255;

  void add_box(int left, int top, int right, int bottom, const std::uint8_t bgr[3]) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (left < right && top < bottom) {
      boxes_.push_back(Box{left, top, right, bottom, {bgr[0], bgr[1], bgr[2]}});
    }
  }

  struct Stroke {
    int left, top, right, bottom;
  };

  // The strokes of one glyph in ink on a known paper colour, each with a one-pixel edge half
  // way between the two, as a rasteriser's anti-aliasing leaves it. The edges go first, so
  // that where strokes join the ink stays whole.
  void add_glyph(const std::vector<Stroke>& strokes, const std::uint8_t ink[3], const std::uint8_t paper[3]) {
    const std::uint8_t edge[3] = {static_cast<std::uint8_t>((ink[0] + paper[0]) / 2),
                                  static_cast<std::uint8_t>((ink[1] + paper[1]) / 2),
                                  static_cast<std::uint8_t>((ink[2] + paper[2]) / 2)};
    for (const Stroke& s : strokes) {
      add_box(s.left - 1, s.top - 1, s.right + 1, s.bottom + 1, edge);
    }
    for (const Stroke& s : strokes) {
      add_box(s.left, s.top, s.right, s.bottom, ink);
    }
  }

  // One line of text-like glyphs from left to right on baseline `base`; x-height `size`.
  void add_text_line(detail::Random& random, int left, int right, int base, int size, int stroke,
                     const std::uint8_t ink[3], const std::uint8_t paper[3]) {
    int x = left;
    const int end = right - random.range(0, (right - left) / 4);  // ragged right edge
    while (x < end) {
      const int letters = random.range(1, 9);
      for (int l = 0; l < letters && x < end; ++l) {
        const int w = size * random.range(55, 110) / 100;
        const int top = random.chance(30) ? base - size * 7 / 4 : base - size;  // ascender
        const int bottom = random.chance(10) ? base + size / 2 : base;          // descender
        const int kind = random.range(0, 5);
        std::vector<Stroke>& g = glyph_;
        g.clear();
        switch (kind) {
          case 0:  // o: a bowl
            g.push_back({x, base - size, x + stroke, base});
            g.push_back({x + w - stroke, base - size, x + w, base});
            g.push_back({x + stroke, base - size, x + w - stroke, base - size + stroke});
            g.push_back({x + stroke, base - stroke, x + w - stroke, base});
            break;
          case 1:  // l, d, p: a tall stem and a bowl side
            g.push_back({x, top, x + stroke, bottom});
            g.push_back({x + stroke, base - stroke, x + w, base});
            break;
          case 2:  // n, h: two stems and an arch
            g.push_back({x, top, x + stroke, base});
            g.push_back({x + w - stroke, base - size, x + w, base});
            g.push_back({x + stroke, base - size, x + w - stroke, base - size + stroke});
            break;
          case 3:  // e, t: a stem and bars
            g.push_back({x, base - size, x + stroke, base});
            g.push_back({x, base - size / 2, x + w, base - size / 2 + stroke});
            g.push_back({x, base - stroke, x + w, base});
            break;
          case 4:  // i: a stem and a dot
            g.push_back({x, base - size, x + stroke, bottom});
            g.push_back({x, base - size * 3 / 2, x + stroke, base - size * 3 / 2 + stroke});
            break;
          default:  // v, x, z: a slanted stroke drawn as steps
            for (int s = 0; s < 6; ++s) {
              const int sx = x + (w - stroke) * s / 5;
              g.push_back({sx, base - size + size * s / 6, sx + stroke, base - size + size * (s + 1) / 6});
            }
            break;
        }
        add_glyph(g, ink, paper);
        x += (kind == 4 ? stroke : w) + size / 4;
      }
      x += size * 3 / 4;  // word space
    }
  }

  void lay_out_office() {
    detail::Random random(detail::hash(seed_, 0x6F6666696365ull, 0));
    const std::uint8_t white[3] = {kWhite, kWhite, kWhite};
    const std::uint8_t black[3] = {0x10, 0x10, 0x10};
    const std::uint8_t heading_ink[3] = {0x70, 0x38, 0x1F};  // a dark blue
    const std::uint8_t rule[3] = {0x80, 0x80, 0x80};
    const std::uint8_t shade[3] = {0xF2, 0xE6, 0xDD};        // table header shading
    const std::uint8_t palette[4][3] = {{0xC4, 0x72, 0x44}, {0x31, 0x7D, 0xED}, {0xA5, 0xA5, 0xA5}, {0x47, 0xAD, 0x70}};
    const int scale = std::max(1, width_ / 800);  // a few dots per point at 600 dpi
    const int margin = width_ / 8;
    const int left = margin;
    const int right = width_ - margin;
    int y = height_ / 12;

    // A coloured banner across the top with a white title in it.
    const int banner = 45 * scale;
    add_box(0, y - 30 * scale, width_, y + banner, palette[0]);
    add_text_line(random, left, right - (right - left) / 3, y + banner - 20 * scale, 28 * scale, 5 * scale, white,
                  palette[0]);
    y += banner + 40 * scale;

    int section = 0;
    while (y < height_ - height_ / 10) {
      // Heading and a rule under it.
      add_text_line(random, left, left + (right - left) / 2, y + 20 * scale, 16 * scale, 3 * scale, heading_ink, white);
      y += 30 * scale;
      add_box(left, y, right, y + scale / 2 + 1, rule);
      y += 15 * scale;
      // A paragraph of body text.
      const int lines = random.range(4, 12);
      for (int l = 0; l < lines && y < height_ - height_ / 10; ++l) {
        add_text_line(random, left, right, y + 12 * scale, 7 * scale, scale + 1, black, white);
        y += 17 * scale;
      }
      y += 12 * scale;
      if (y > height_ - height_ / 5) {
        break;
      }
      if (section % 2 == 0) {
        // A table: shaded header row, rules around and between the cells, text in cells.
        const int rows = random.range(4, 7);
        const int cols = random.range(3, 5);
        const int cell_h = 22 * scale;
        const int cell_w = (right - left) / cols;
        add_box(left, y, right, y + cell_h, shade);
        for (int r = 0; r < rows; ++r) {
          for (int c = 0; c < cols; ++c) {
            add_text_line(random, left + c * cell_w + 6 * scale, left + (c + 1) * cell_w - 10 * scale,
                          y + r * cell_h + 16 * scale, 7 * scale, scale + 1, black, r == 0 ? shade : white);
          }
        }
        for (int r = 0; r <= rows; ++r) {
          add_box(left, y + r * cell_h, right, y + r * cell_h + 2, black);
        }
        for (int c = 0; c <= cols; ++c) {
          const int x = c == cols ? right - 2 : left + c * cell_w;
          add_box(x, y, x + 2, y + rows * cell_h, black);
        }
        y += rows * cell_h + 25 * scale;
      } else {
        // A bar chart: axis rules and flat colour bars.
        const int chart_h = random.range(120, 200) * scale;
        const int bars = random.range(5, 12);
        const int slot = (right - left - 40 * scale) / bars;
        for (int b = 0; b < bars; ++b) {
          const int h = chart_h * random.range(15, 95) / 100;
          const int x = left + 40 * scale + b * slot;
          add_box(x + slot / 6, y + chart_h - h, x + slot * 5 / 6, y + chart_h, palette[b % 4]);
        }
        add_box(left + 40 * scale, y, left + 40 * scale + 2, y + chart_h, black);
        add_box(left + 40 * scale, y + chart_h, right, y + chart_h + 2, black);
        for (int g = 1; g < 5; ++g) {
          add_box(left + 40 * scale, y + chart_h * g / 5, right, y + chart_h * g / 5 + 1, rule);
        }
        y += chart_h + 30 * scale;
      }
      ++section;
    }
    // Footer rule and page number.
    add_box(left, height_ - height_ / 16, right, height_ - height_ / 16 + 2, rule);
    add_text_line(random, width_ / 2 - 10 * scale, width_ / 2 + 10 * scale, height_ - height_ / 24, 7 * scale,
                  scale + 1, black, white);

    box_bands_.assign(static_cast<std::size_t>((height_ + kBand - 1) / kBand), {});
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      for (int b = boxes_[i].top / kBand; b <= (boxes_[i].bottom - 1) / kBand; ++b) {
        box_bands_[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
      }
    }
  }

  void fill_office_row(int y, std::uint8_t* out) const {
    std::fill(out, out + 3 * static_cast<std::size_t>(width_), kWhite);
    for (const std::uint32_t index : box_bands_[static_cast<std::size_t>(y / kBand)]) {
      const Box& b = boxes_[index];
      if (y < b.top || y >= b.bottom) {
        continue;
      }
      for (int x = b.left; x < b.right; ++x) {
        std::uint8_t* p = out + 3 * static_cast<std::size_t>(x);
        p[0] = b.bgr[0];
        p[1] = b.bgr[1];
        p[2] = b.bgr[2];
      }
    }
  }

  PageKind kind_;
  std::uint64_t seed_;
  int width_;
  int height_;
  std::vector<Object> objects_;
  std::vector<std::vector<std::uint32_t>> bands_;
  std::vector<Box> boxes_;
  std::vector<std::vector<std::uint32_t>> box_bands_;
  std::vector<Stroke> glyph_;
  // Working rows of the photo content, kept so that making a row allocates nothing; one
  // generator therefore serves one thread at a time.
  mutable std::vector<int> base_;
  mutable std::vector<int> amplitude_;
  mutable std::vector<int> column_;
  mutable std::vector<int> texture_;
  mutable std::vector<int> lattice_column_;
};

// A whole page in one buffer, rows top first, row_bytes() apart.
struct Page {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bytes;

  const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * stride; }
  std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * stride; }
};

inline Page make_page(PageKind kind, std::uint64_t seed, int width = kA4Width600, int height = kA4Height600) {
  const PageGenerator generator(kind, seed, width, height);
  Page page;
  page.width = width;
  page.height = height;
  page.stride = generator.row_bytes();
  page.bytes.resize(page.stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    generator.fill_row(y, page.row(y));
  }
  return page;
}

}  // namespace bench
