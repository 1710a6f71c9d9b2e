// The pages the whole-job benchmark prints, as scenes (page_scene.h), so that the same content
// goes through the system on a printer DC and, as a PDF, through another renderer.
//
//   demo_page     the print host's demo document drawn item for item as its drawing code draws
//                 it (positions in thousandths of the printable page, sizes by resolution); the
//                 benchmark checks the two drawings against each other on memory DCs, so a
//                 change of the document that this copy misses shows in its output
//   mixed_page    a 20-page office document: pages of body text, of charts (bars, pies, lines,
//                 hatches, dashes, curves), of pictures (a 24-bit photograph, an 8-bit palette
//                 image, a one-bit tile, a two-colour image) and mixed pages of all three
//
// Content depends only on the page number and the sheet, with integer-seeded generators, so
// every run draws the same pages.
#pragma once

#include "page_generator.h"
#include "page_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace bench::scene {

namespace layout {

// Positions in thousandths of the printable page; lengths in tenths of an inch and points.
struct Grid {
  SheetGeometry g;
  int x(int permille) const { return static_cast<int>(static_cast<long long>(g.width) * permille / 1000); }
  int y(int permille) const { return static_cast<int>(static_cast<long long>(g.height) * permille / 1000); }
  int tenths(int t) const { return std::max(1, g.dpi * t / 10); }
  int points(int pt) const { return std::max(1, g.dpi * pt / 72); }
};

inline Figure rectangle(int l, int t, int r, int b, Pen pen, Brush brush) {
  return Figure{Shape::Rectangle, {{l, t}, {r, b}}, pen, brush, false, false};
}

inline Figure ellipse(int l, int t, int r, int b, Pen pen, Brush brush) {
  return Figure{Shape::Ellipse, {{l, t}, {r, b}}, pen, brush, false, false};
}

inline Figure line(std::vector<POINT> points, Pen pen) {
  return Figure{Shape::Polyline, std::move(points), pen, Brush{}, false, false};
}

inline constexpr Pen kBlackPen{PenKind::Cosmetic, RGB(0, 0, 0), 1, false};
inline constexpr Pen kNoPen{PenKind::None, 0, 0, false};

inline Brush solid(COLORREF c) { return Brush{BrushKind::Solid, c}; }

}  // namespace layout

// ---- The print host's demo document -----------------------------------------------------------

namespace demo {

// The images page: a grid of eight cells, two across and four down (thousandths of the page).
inline constexpr std::array<std::array<int, 4>, 8> kCells = {{{60, 30, 460, 230},
                                                              {540, 30, 940, 230},
                                                              {60, 265, 460, 465},
                                                              {540, 265, 940, 465},
                                                              {60, 500, 460, 700},
                                                              {540, 500, 940, 700},
                                                              {60, 735, 460, 935},
                                                              {540, 735, 940, 935}}};

inline RECT cell(const layout::Grid& at, int k) {
  const auto& c = kCells[static_cast<std::size_t>(k)];
  return RECT{at.x(c[0]), at.y(c[1]), at.x(c[2]), at.y(c[3])};
}

// An empty DIB of w x h dots at the depth, to be filled row by row.
inline Image dib(RECT dest, int w, int h, int bpp, std::vector<COLORREF> palette = {}) {
  Image im{dest, w, h, bpp, std::move(palette), {}};
  im.bits.resize(im.stride() * static_cast<std::size_t>(h));
  return im;
}

// Row y from the top of a bottom-up DIB.
inline std::uint8_t* row(Image& im, int y) {
  const int stored = im.top_down ? y : im.height - 1 - y;
  return im.bits.data() + im.stride() * static_cast<std::size_t>(stored);
}

inline void set_bit(std::uint8_t* row, int x) { row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }

// 64 x 40: red falls left to right, green rises top to bottom, blue stays.
inline Image gradient(RECT dest) {
  Image im = dib(dest, 64, 40, 24);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = row(im, y) + 3 * x;
      p[0] = 160;
      p[1] = static_cast<std::uint8_t>(6 * y);
      p[2] = static_cast<std::uint8_t>(255 - 4 * x);
    }
  }
  return im;
}

// 48 x 32 on a four-colour table: a navy field, an orange disc, a green bar along the bottom and
// a white square in the top-left corner.
inline Image logo(RECT dest) {
  Image im = dib(dest, 48, 32, 8, {RGB(0x20, 0x30, 0x80), RGB(0xF0, 0x90, 0x20), RGB(0x20, 0xA0, 0x40), RGB(0xFF, 0xFF, 0xFF)});
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) {
      const int dx = 2 * x + 1 - 48, dy = 2 * y + 1 - 26;
      std::uint8_t index = 0;
      if (dx * dx + dy * dy <= 20 * 20) index = 1;
      if (y >= 26) index = 2;
      if (x < 8 && y < 8) index = 3;
      row(im, y)[x] = index;
    }
  }
  return im;
}

// A checker of squares eight across, zeros in `zero` and ones in `one`, the ones where the
// square's column and row differ in parity.
inline Image checker_tile(RECT dest, int square, COLORREF zero, COLORREF one) {
  const int side = 8 * square;
  Image im = dib(dest, side, side, 1, {zero, one});
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      if ((x / square + y / square) % 2 != 0) set_bit(row(im, y), x);
    }
  }
  return im;
}

// 5-6-5 bars, 64 x 32, rows top first: eight bars above, the same reversed below.
inline Image bars(RECT dest) {
  constexpr unsigned kBars[] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F, 0xFFFF, 0x0000};
  Image im = dib(dest, 64, 32, 16);
  im.top_down = true;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      const unsigned v = kBars[y < 16 ? x / 8 : 7 - x / 8];
      row(im, y)[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
      row(im, y)[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
    }
  }
  return im;
}

// w x h dots run-length coded, bottom row first: a 4 x 4 grid of blocks of index (block row +
// block column) mod 4, the first block of each row in literal runs and the rest in repeats.
inline Image rle_blocks(RECT dest) {
  const int w = dest.right - dest.left, h = dest.bottom - dest.top;
  Image im{dest, w, h, 8, {RGB(0x10, 0x80, 0x80), RGB(0x80, 0x30, 0x70), RGB(0xE0, 0xC0, 0x80), RGB(0x40, 0x40, 0x40)}, {}};
  im.placing = Placing::DotForDot;
  im.rle = true;
  std::vector<std::uint8_t>& out = im.bits;
  for (int r = h - 1; r >= 0; --r) {
    const int band = r * 4 / h;
    for (int block = 0; block < 4; ++block) {
      const auto index = static_cast<std::uint8_t>((band + block) % 4);
      int left = w * (block + 1) / 4 - w * block / 4;
      while (left > 0) {
        const int n = std::min(left, 254);
        if (block == 0 && n >= 3) {
          out.push_back(0);
          out.push_back(static_cast<std::uint8_t>(n));
          out.insert(out.end(), static_cast<std::size_t>(n), index);
          if (n % 2 != 0) out.push_back(0);
        } else {
          out.push_back(static_cast<std::uint8_t>(n));
          out.push_back(index);
        }
        left -= n;
      }
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.back() = 1;  // the last line's end is the bitmap's
  return im;
}

// Three bands down the box through a diamond mask that touches its edges' middles.
inline Image masked_diamond(RECT dest) {
  const int w = dest.right - dest.left, h = dest.bottom - dest.top;
  Image im = dib(dest, w, h, 8, {RGB(0xC0, 0x20, 0x40), RGB(0xF0, 0xC0, 0x10), RGB(0x10, 0x90, 0x90)});
  im.placing = Placing::Masked;
  for (int k = 0; k < 3; ++k) {
    for (int y = h * k / 3; y < h * (k + 1) / 3; ++y) std::fill_n(row(im, y), w, static_cast<std::uint8_t>(k));
  }
  im.mask.resize(im.mask_stride() * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (std::abs(2LL * x + 1 - w) * h + std::abs(2LL * y + 1 - h) * w <= 1LL * w * h) {
        set_bit(im.mask.data() + im.mask_stride() * static_cast<std::size_t>(y), x);
      }
    }
  }
  return im;
}

// An 8 x 8 brush of 4 x 4 checks, green and a light cyan, rows as the DIB stores them (bottom up).
inline std::shared_ptr<const Image> checks_brush() {
  Image im = dib(RECT{}, 8, 8, 24);
  for (int stored = 0; stored < 8; ++stored) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = im.bits.data() + im.stride() * static_cast<std::size_t>(stored) + 3 * x;
      const bool first = (x / 4 + stored / 4) % 2 == 0;
      p[0] = first ? 0x30 : 0xE0;
      p[1] = first ? 0x90 : 0xE0;
      p[2] = first ? 0x30 : 0x40;
    }
  }
  return std::make_shared<const Image>(std::move(im));
}

}  // namespace demo

// Page 3 of the demo: eight images in a grid of cells, each framed last.
inline void demo_images(Page& p, const layout::Grid& at) {
  using namespace demo;
  auto stretched = [](Image im) {
    im.nearest = true;
    return im;
  };
  p.items.push_back(stretched(gradient(cell(at, 0))));
  p.items.push_back(stretched(logo(cell(at, 1))));
  Image tile = checker_tile(cell(at, 2), at.tenths(1), RGB(0x90, 0x10, 0x20), RGB(0xFF, 0xF0, 0xC0));
  tile.placing = Placing::Tiled;
  p.items.push_back(std::move(tile));
  Image two = dib(cell(at, 3), 32, 16, 1, {RGB(0xD0, 0x20, 0x20), RGB(0x20, 0x40, 0xD0)});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      if ((x / 8 + y / 8) % 2 != 0) set_bit(row(two, y), x);
    }
  }
  p.items.push_back(stretched(std::move(two)));
  p.items.push_back(stretched(bars(cell(at, 4))));
  p.items.push_back(rle_blocks(cell(at, 5)));
  p.items.push_back(masked_diamond(cell(at, 6)));
  const RECT last = cell(at, 7);
  const int strip = (last.right - last.left) / 4;
  p.items.push_back(Fill{RECT{last.left, last.top, last.left + strip, last.bottom}, Brush{BrushKind::DiagCross, RGB(0x20, 0x60, 0xC0)}});
  p.items.push_back(Fill{RECT{last.left + strip, last.top, last.right, last.bottom}, Brush{BrushKind::Pattern, 0, checks_brush()}});
  for (int k = 0; k < 8; ++k) {
    const RECT r = cell(at, k);
    p.items.push_back(layout::rectangle(r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, layout::kBlackPen, Brush{}));
  }
}

inline Page demo_page(const SheetGeometry& g, int page) {
  using namespace layout;
  const Grid at{g};
  Page p;
  if (page == 1) {
    struct Line {
      const char16_t* face;
      int points, escapement, weight, x, y;
      const char* text;
    };
    const Line lines[] = {
        {u"Arial", 24, 0, 400, 80, 40, "Quarterly report"},
        {u"DejaVu Serif", 11, 0, 400, 80, 140, "Sales rose in every region this quarter."},
        {u"DejaVu Serif", 11, 0, 400, 80, 175, "The new printers shipped on time."},
        {u"DejaVu Serif", 11, 0, 400, 80, 210, "Costs fell by a tenth against the plan."},
        {u"DejaVu Sans", 14, 900, 400, 900, 600, "Draft"},
        {u"DejaVu Sans", 12, 0, 700, 80, 300, "Figures are provisional."},
    };
    for (const Line& l : lines) {
      p.items.push_back(Text{l.face, at.points(l.points), l.escapement, l.weight, at.x(l.x), at.y(l.y), l.text, 0});
    }
  } else if (page == 2) {
    const int u = at.tenths(1);
    p.items.push_back(rectangle(at.x(60), at.y(40), at.x(300), at.y(140), kBlackPen, solid(RGB(0, 0, 255))));
    p.items.push_back(ellipse(at.x(360), at.y(40), at.x(620), at.y(160), kBlackPen, solid(RGB(0, 160, 0))));
    p.items.push_back(Figure{Shape::Polygon,
                             {{at.x(800), at.y(30)}, {at.x(870), at.y(200)}, {at.x(690), at.y(95)}, {at.x(910), at.y(95)},
                              {at.x(730), at.y(200)}},
                             kBlackPen,
                             Brush{BrushKind::DiagCross, RGB(255, 0, 0)},
                             true,
                             false});
    const Pen dashed{PenKind::DashedFlat, RGB(0, 0, 0), std::max(2, u / 5), false};
    for (int k = 0; k < 2; ++k) {
      const int y = at.y(260 + 40 * k);
      p.items.push_back(line({{at.x(60), y}, {at.x(940), y}}, dashed));
    }
    p.items.push_back(Figure{Shape::Bezier,
                             {{at.x(60), at.y(420)}, {at.x(300), at.y(340)}, {at.x(600), at.y(520)}, {at.x(940), at.y(400)}},
                             kBlackPen, Brush{}, false, false});
    p.items.push_back(Clip{RECT{at.x(200), at.y(560), at.x(800), at.y(780)}});
    p.items.push_back(rectangle(at.x(150), at.y(540), at.x(500), at.y(800), kNoPen, solid(RGB(128, 128, 128))));
    p.items.push_back(rectangle(at.x(500), at.y(540), at.x(850), at.y(800), kNoPen, solid(RGB(0, 0, 255))));
    p.items.push_back(Clip{});
    Figure x = line({{at.x(40), at.y(20)}, {at.x(320), at.y(160)}}, Pen{PenKind::Cosmetic, RGB(255, 0, 0), 1, false});
    x.xor_pen = true;
    p.items.push_back(x);
  } else if (page == 3) {
    demo_images(p, at);
  }
  return p;
}

// ---- The mixed document -------------------------------------------------------------------

inline constexpr int kMixedPages = 20;

enum class Content { Text, Vectors, Images, Mixed };

// Page n (from 1) of the document; pages after the 20th repeat it.
inline Content mixed_content(int page) {
  static constexpr Content kOrder[] = {Content::Text, Content::Mixed, Content::Vectors, Content::Text, Content::Images};
  return kOrder[(page - 1) % kMixedPages % 5];
}

inline const char* content_name(Content c) {
  switch (c) {
    case Content::Text: return "text";
    case Content::Vectors: return "vectors";
    case Content::Images: return "images";
    case Content::Mixed: return "mixed";
  }
  return "?";
}

namespace layout {

inline std::string sentence(bench::detail::Random& random, int words) {
  static constexpr const char* kWords[] = {
      "the",      "printer", "report",   "quarter", "sales",    "region",  "team",      "costs",   "plan",
      "delivery", "of",      "and",      "in",      "for",      "with",    "new",       "market",  "growth",
      "service",  "orders",  "customer", "review",  "budget",   "figures", "paper",     "colour",  "pages",
      "office",   "network", "year",     "results", "improved", "steady",  "expected",  "than",    "before",
      "across",   "most",    "while",    "support", "product",  "line",    "shipments", "demand",  "higher",
      "lower",    "during",  "against",  "over",    "under",    "each",    "month",     "returns", "stock"};
  std::string s;
  for (int i = 0; i < words; ++i) {
    std::string w = kWords[random.range(0, static_cast<int>(std::size(kWords)) - 1)];
    if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += (i == 0 ? "" : " ") + w;
  }
  return s + ".";
}

// Lines of body text from `top` to `bottom`, paragraphs apart by a blank line; the next free y.
inline int body_text(Page& p, const Grid& at, bench::detail::Random& random, int left, int right, int top, int bottom) {
  const int em = at.points(11);
  const int pitch = em * 145 / 100;
  // A serif face averages about half an em a character.
  const int columns = std::max(10, (right - left) * 2 / em);
  int y = top;
  int in_paragraph = 0;
  int paragraph_length = random.range(5, 9);
  std::string carry;
  while (y + pitch <= bottom) {
    std::string text = carry;
    while (static_cast<int>(text.size()) < columns) text += (text.empty() ? "" : " ") + sentence(random, random.range(6, 14));
    // Break at the last space that fits.
    std::size_t cut = text.rfind(' ', static_cast<std::size_t>(columns));
    if (cut == std::string::npos || cut == 0) cut = static_cast<std::size_t>(columns);
    carry = text.substr(cut + 1 <= text.size() ? cut + 1 : text.size());
    text.resize(cut);
    const bool last = ++in_paragraph == paragraph_length;
    // A paragraph's last line ends short, at a word.
    if (last) text.resize(std::min(text.size(), text.rfind(' ', text.size() * 2 / 3)));
    p.items.push_back(Text{u"DejaVu Serif", em, 0, 400, left, y, text, 0});
    y += pitch;
    if (last) {
      y += pitch;
      in_paragraph = 0;
      paragraph_length = random.range(5, 9);
      carry.clear();
    }
  }
  return y;
}

inline void heading(Page& p, const Grid& at, int x, int y, int points, std::string text) {
  p.items.push_back(Text{u"Arial", at.points(points), 0, 700, x, y, std::move(text), RGB(0, 0, 96)});
}

inline COLORREF chart_colour(int i) {
  static constexpr COLORREF kColours[] = {RGB(31, 119, 180), RGB(255, 127, 14), RGB(44, 160, 44),  RGB(214, 39, 40),
                                          RGB(148, 103, 189), RGB(140, 86, 75), RGB(227, 119, 194), RGB(127, 127, 127)};
  return kColours[i % 8];
}

// A bar chart in the box: axes, dashed grid lines, bars with outlines, labels.
inline void bar_chart(Page& p, const Grid& at, bench::detail::Random& random, RECT box, int bars) {
  const Pen axis{PenKind::Wide, RGB(0, 0, 0), std::max(2, at.g.dpi / 100), false};
  const Pen grid{PenKind::DashedFlat, RGB(160, 160, 160), std::max(2, at.g.dpi / 200), false};
  const int h = box.bottom - box.top;
  for (int k = 1; k <= 4; ++k) {
    const int y = box.bottom - h * k / 5;
    p.items.push_back(line({{box.left, y}, {box.right, y}}, grid));
  }
  const int step = (box.right - box.left) / (bars + 1);
  for (int i = 0; i < bars; ++i) {
    const int value = random.range(15, 95);
    const int l = box.left + step * i + step / 2;
    p.items.push_back(rectangle(l, box.bottom - h * value / 100, l + step * 2 / 3, box.bottom, kBlackPen,
                                solid(chart_colour(i % 3))));
    if (i % 4 == 0) {
      p.items.push_back(Text{u"DejaVu Sans", at.points(8), 0, 400, l, box.bottom + at.points(4), "Q" + std::to_string(i / 4 + 1), 0});
    }
  }
  p.items.push_back(line({{box.left, box.top}, {box.left, box.bottom}, {box.right, box.bottom}}, axis));
}

inline void pie_chart(Page& p, bench::detail::Random& random, int cx, int cy, int r, int wedges, int dpi) {
  double start = 0;
  std::vector<int> shares(static_cast<std::size_t>(wedges));
  int total = 0;
  for (int& s : shares) total += (s = random.range(5, 30));
  for (int i = 0; i < wedges; ++i) {
    const double sweep = 2 * 3.14159265358979 * shares[static_cast<std::size_t>(i)] / total;
    std::vector<POINT> pts = {{cx, cy}};
    const int steps = std::max(4, static_cast<int>(sweep * 24));
    for (int k = 0; k <= steps; ++k) {
      const double a = start + sweep * k / steps;
      pts.push_back({cx + static_cast<LONG>(std::lround(r * std::cos(a))), cy - static_cast<LONG>(std::lround(r * std::sin(a)))});
    }
    p.items.push_back(Figure{Shape::Polygon, std::move(pts), Pen{PenKind::Wide, RGB(255, 255, 255), std::max(2, dpi / 150), false},
                             solid(chart_colour(i)), false, false});
    start += sweep;
  }
}

inline void line_chart(Page& p, bench::detail::Random& random, RECT box, int series, int points, int dpi) {
  p.items.push_back(rectangle(box.left, box.top, box.right, box.bottom, kBlackPen, Brush{}));
  for (int s = 0; s < series; ++s) {
    std::vector<POINT> pts;
    int v = random.range(30, 70);
    for (int k = 0; k < points; ++k) {
      v = std::clamp(v + random.range(-6, 6), 5, 95);
      pts.push_back({box.left + (box.right - box.left) * k / (points - 1), box.bottom - (box.bottom - box.top) * v / 100});
    }
    p.items.push_back(line(std::move(pts), Pen{PenKind::Wide, chart_colour(s + 3), std::max(2, dpi / 75), false}));
  }
}

// A 24-bit photograph, as an application hands a decoded picture to StretchDIBits.
inline Image photo(int width, int height, std::uint64_t seed, RECT dest) {
  Image im{dest, width, height, 24, {}, {}};
  const PageGenerator generator(PageKind::Photo, seed, width, height);
  im.bits.resize(im.stride() * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) generator.fill_row(y, im.bits.data() + im.stride() * static_cast<std::size_t>(height - 1 - y));
  return im;
}

// An 8-bit palette image: flat rings of a colour wheel, as a logo or a chart's bitmap has.
inline Image palette_image(int width, int height, RECT dest) {
  Image im{dest, width, height, 8, {}, {}};
  for (int i = 0; i < 256; ++i) {
    const int phase = i * 6 % 256;
    const int sector = i * 6 / 256;
    const int up = phase, down = 255 - phase;
    const int rgb[6][3] = {{255, up, 0}, {down, 255, 0}, {0, 255, up}, {0, down, 255}, {up, 0, 255}, {255, 0, down}};
    im.palette.push_back(RGB(rgb[sector][0], rgb[sector][1], rgb[sector][2]));
  }
  im.bits.resize(im.stride() * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2, dy = y - height / 2;
      const int ring = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy))) / 12;
      im.bits[im.stride() * static_cast<std::size_t>(y) + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(ring * 23);
    }
  }
  return im;
}

// A one-bit image with the two colours given: a tile of checks and diagonals, or discs.
inline Image one_bit(int width, int height, COLORREF zero, COLORREF one, bool discs, RECT dest) {
  Image im{dest, width, height, 1, {zero, one}, {}};
  im.bits.resize(im.stride() * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool set;
      if (discs) {
        const int dx = x % 64 - 32, dy = y % 64 - 32;
        set = dx * dx + dy * dy < 22 * 22;
      } else {
        set = (((x / 16) + (y / 16)) % 2 == 0) != (((x + y) / 8) % 2 == 0);
      }
      if (set) im.bits[im.stride() * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  return im;
}

inline RECT box(int l, int t, int r, int b) { return RECT{l, t, r, b}; }

}  // namespace layout

inline Page mixed_page(const SheetGeometry& g, int page) {
  using namespace layout;
  const Grid at{g};
  const int number = (page - 1) % kMixedPages + 1;
  bench::detail::Random random(static_cast<std::uint64_t>(number) * 7919);
  Page p;
  const int left = at.x(80), right = at.x(920);
  const Content content = mixed_content(page);
  heading(p, at, left, at.y(40), content == Content::Text ? 18 : 16,
          std::to_string(number) + ". " + sentence(random, 4));
  const int top = at.y(90);
  switch (content) {
    case Content::Text:
      body_text(p, at, random, left, right, top, at.y(940));
      break;
    case Content::Vectors: {
      bar_chart(p, at, random, box(left, top + at.points(12), right, at.y(430)), 24);
      pie_chart(p, random, at.x(270), at.y(640), at.x(170), 7, g.dpi);
      line_chart(p, random, box(at.x(500), at.y(520), right, at.y(760)), 3, 150, g.dpi);
      // Hatched star (winding rule), curves, and outlined ellipses along the foot.
      const int cx = at.x(200), cy = at.y(870), r = at.x(90);
      std::vector<POINT> star;
      for (int k = 0; k < 5; ++k) {
        const double a = 3.14159265358979 / 2 + k * 4 * 3.14159265358979 / 5;
        star.push_back({cx + static_cast<LONG>(std::lround(r * std::cos(a))), cy - static_cast<LONG>(std::lround(r * std::sin(a)))});
      }
      p.items.push_back(Figure{Shape::Polygon, std::move(star), kBlackPen, Brush{BrushKind::DiagCross, chart_colour(3)}, true, false});
      for (int k = 0; k < 4; ++k) {
        const int y = at.y(800 + 30 * k);
        p.items.push_back(Figure{Shape::Bezier,
                                 {{at.x(350), y}, {at.x(450), y - at.y(60)}, {at.x(550), y + at.y(60)}, {at.x(650), y}},
                                 Pen{PenKind::Wide, chart_colour(k), std::max(2, g.dpi / 100), false}, Brush{}, false, false});
      }
      for (int k = 0; k < 3; ++k) {
        const int l = at.x(700 + 75 * k);
        p.items.push_back(ellipse(l, at.y(820), l + at.x(65), at.y(900), Pen{PenKind::Cosmetic, RGB(0, 0, 0), 1, true},
                                  solid(chart_colour(k + 4))));
      }
      break;
    }
    case Content::Images: {
      // A photograph across the page at about 240 pixels an inch, then three smaller pictures.
      const int width = right - left;
      const int photo_height = width * 1100 / 1600;
      p.items.push_back(photo(1600, 1100, static_cast<std::uint64_t>(number), box(left, top, right, top + photo_height)));
      const int row = top + photo_height + at.y(30);
      const int side = (width - 2 * at.x(30)) / 3;
      p.items.push_back(palette_image(480, 320, box(left, row, left + side, row + side * 320 / 480)));
      const int middle = left + side + at.x(30);
      p.items.push_back(one_bit(256, 256, RGB(255, 255, 255), RGB(0, 0, 0), false, box(middle, row, middle + side, row + side)));
      const int last = middle + side + at.x(30);
      p.items.push_back(one_bit(384, 256, RGB(0, 0, 128), RGB(255, 220, 0), true,
                                box(last, row, last + side, row + side * 256 / 384)));
      p.items.push_back(Text{u"DejaVu Sans", at.points(9), 0, 400, left, row + side + at.points(8),
                             "Figure " + std::to_string(number) + ": " + sentence(random, 8), RGB(64, 64, 64)});
      break;
    }
    case Content::Mixed: {
      int y = body_text(p, at, random, left, right, top, at.y(330));
      const int half = (left + right) / 2;
      p.items.push_back(photo(800, 550, static_cast<std::uint64_t>(number) + 100,
                              box(left, y, half - at.x(20), y + (half - at.x(20) - left) * 550 / 800)));
      bar_chart(p, at, random, box(half + at.x(20), y, right, y + (half - at.x(20) - left) * 550 / 800), 12);
      y += (half - at.x(20) - left) * 550 / 800 + at.y(40);
      body_text(p, at, random, left, right, y, at.y(940));
      break;
    }
  }
  p.items.push_back(Text{u"DejaVu Sans", at.points(9), 0, 400, at.x(470), at.y(965),
                         "Page " + std::to_string(number) + " of " + std::to_string(kMixedPages), RGB(64, 64, 64)});
  return p;
}

}  // namespace bench::scene
