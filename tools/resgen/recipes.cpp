// The picture recipes. Every picture is a plain drawing of what its setting does: pages,
// sheets, trays and arrows in flat colours, measured from the picture's own size so that a
// recipe serves every size it is asked for.
#include "recipes.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace resgen {

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kLight = 0xC0C0C0;
constexpr std::uint32_t kForm = 0x66CCFF;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x009900;
constexpr std::uint32_t kTeal = 0x008080;

// std::stoi reads a leading number and ignores the rest, so "12px" gives 12. A missing key, text
// with no leading number, or a value out of int range gives the fallback.
int number(const Parameters& p, const char* key, int fallback = 0) {
  const auto found = p.find(key);
  if (found == p.end()) return fallback;
  try {
    return std::stoi(found->second);
  } catch (...) {
    return fallback;
  }
}

std::string text(const Parameters& p, const char* key, const char* fallback = "") {
  const auto found = p.find(key);
  return found == p.end() ? std::string(fallback) : found->second;
}

// Colours are read as hexadecimal, such as face=C0C0C0. Anything above 24 bits is masked off, and
// unreadable text gives the fallback.
std::uint32_t colour(const Parameters& p, const char* key, std::uint32_t fallback) {
  const auto found = p.find(key);
  if (found == p.end()) return fallback;
  try {
    return static_cast<std::uint32_t>(std::stoul(found->second, nullptr, 16)) & 0xFFFFFF;
  } catch (...) {
    return fallback;
  }
}

// The disabled look: every colour but the background washed to a light grey.
void grey_out(Canvas& c, std::uint32_t background) {
  // Dots equal to the background are kept, so the key or transparent colour survives around the
  // picture.
  c.map([background](std::uint32_t dot) -> std::uint32_t {
    if (dot == background) return dot;
    // The channel average is mapped into 128..255: pure red 0xFF0000 averages 85 and becomes
    // 0xAAAAAA.
    const std::uint32_t level = (((dot >> 16) & 0xFF) + ((dot >> 8) & 0xFF) + (dot & 0xFF)) / 3;
    const std::uint32_t washed = 128 + level / 2;
    return washed << 16 | washed << 8 | washed;
  });
}

struct Box {
  int left, top, right, bottom;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// The largest page of the orientation that fits the box with a margin, centred.
Box page_in(const Box& area, bool landscape, int margin) {
  // A 32x32 area with margin 2 leaves 28x28, and a portrait page there is 19x28 at left 6, top 2.
  // The checks below keep the 10:7 shape when the area is too flat: a landscape page in 100x20
  // with no margin comes out 28x20.
  const int w = area.width() - 2 * margin;
  const int h = area.height() - 2 * margin;
  int pw = landscape ? w : std::min(w, h * 7 / 10);
  int ph = landscape ? std::min(h, w * 7 / 10) : h;
  if (landscape && pw * 7 / 10 > h) pw = h * 10 / 7;
  if (!landscape && ph * 7 / 10 > w) ph = w * 10 / 7;
  const int left = area.left + (area.width() - pw) / 2;
  const int top = area.top + (area.height() - ph) / 2;
  return {left, top, left + pw, top + ph};
}

// Grey lines of text inside a box, and colour blocks for a colour page.
void text_bars(Canvas& c, const Box& b, bool colour_page) {
  // Bars come every step dots, at least 3, starting one step below the top and stopping half a
  // step above the bottom. Each is a third of a step thick, at least 1.
  const int step = std::max(3, b.height() / 8);
  for (int y = b.top + step; y + 1 < b.bottom - step / 2; y += step) {
    // Every third bar, by its row index y / step, ends at two thirds of the width, so the bars
    // read like lines of a paragraph.
    const int right = (y / step) % 3 == 2 ? b.left + b.width() * 2 / 3 : b.right - b.width() / 8;
    c.fill(b.left + b.width() / 8, y, right, y + std::max(1, step / 3), kGrey);
  }
  // The colour blocks need more than 8 dots each way: a red square top right, then blue and green
  // side by side at the bottom left, each a quarter of the smaller side.
  if (colour_page && b.width() > 8 && b.height() > 8) {
    const int s = std::max(3, std::min(b.width(), b.height()) / 4);
    c.fill(b.right - s - 2, b.top + 2, b.right - 2, b.top + 2 + s, kRed);
    c.fill(b.left + 2, b.bottom - s - 2, b.left + 2 + s, b.bottom - 2, kBlue);
    c.fill(b.left + 2 + s, b.bottom - s - 2, b.left + 2 + 2 * s, b.bottom - 2, kGreen);
  }
}

void sheet(Canvas& c, const Box& b, std::uint32_t face = kWhite) {
  c.fill(b.left, b.top, b.right, b.bottom, face);
  c.frame(b.left, b.top, b.right, b.bottom, kBlack);
}

void form(Canvas& c, const Box& b) {
  // The margin is a twelfth of the width, at least 2. The filled band across the top is an eighth
  // of the height, at least 2.
  const int m = std::max(2, b.width() / 12);
  c.frame(b.left + m, b.top + m, b.right - m, b.bottom - m, kForm);
  c.fill(b.left + m, b.top + m, b.right - m, b.top + m + std::max(2, b.height() / 8), kForm);
}

// An arrow from (x0, y0) to (x1, y1) with a head.
void arrow(Canvas& c, int x0, int y0, int x1, int y1, std::uint32_t col) {
  // The shaft is two dots wide.
  c.line(x0, y0, x1, y1, col, 2);
  const double angle = std::atan2(y1 - y0, x1 - x0);
  const double head = 6;
  // The two back corners of the head lie 6 dots from the tip, 0.5 radians either side of the
  // reversed shaft direction. The triangle is filled in the arrow's colour.
  std::vector<POINT> tip = {{x1, y1},
                            {static_cast<LONG>(x1 - head * std::cos(angle - 0.5)), static_cast<LONG>(y1 - head * std::sin(angle - 0.5))},
                            {static_cast<LONG>(x1 - head * std::cos(angle + 0.5)), static_cast<LONG>(y1 - head * std::sin(angle + 0.5))}};
  c.polygon(tip, col, col);
}

// ---- Recipes --------------------------------------------------------------------------------

bool layout(const Parameters& p, Canvas& c) {
  // The key colour stays wherever the page does not cover.
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const bool landscape = text(p, "page") == "L";
  const bool colour_page = text(p, "colour") == "C";
  const int cells = number(p, "cells", 1);
  const std::string form_place = text(p, "form", "none");
  Box area{0, 0, c.width(), c.height()};
  Box page = page_in(area, landscape, std::max(4, c.width() / 12));
  if (number(p, "back") != 0) {
    // The back of the sheet, offset behind it.
    const int o = std::max(3, c.width() / 24);
    sheet(c, {page.left + o, page.top + o, page.right + o - 1, page.bottom + o - 1}, kLight);
    // After the back sheet is drawn, the front page is shifted one dot up and left.
    page = {page.left - 1, page.top - 1, page.right - 1, page.bottom - 1};
  }
  sheet(c, page);
  const Box inner{page.left + 2, page.top + 2, page.right - 2, page.bottom - 2};
  // behind draws the form before the text, so the bars lie over it; front draws it after; only
  // draws the form with no text. Any other value, none by default, shows text alone.
  if (form_place == "behind" || form_place == "only") form(c, inner);
  if (form_place != "only") {
    std::vector<Box> boxes;
    // Only 1, 2 and 4 cells are drawn; any other count leaves the page empty. Two cells split a
    // landscape page left and right and a portrait page top and bottom.
    if (cells == 1) boxes.push_back(inner);
    if (cells == 2) {
      if (landscape) {
        boxes.push_back({inner.left, inner.top, inner.left + inner.width() / 2, inner.bottom});
        boxes.push_back({inner.left + inner.width() / 2, inner.top, inner.right, inner.bottom});
      } else {
        boxes.push_back({inner.left, inner.top, inner.right, inner.top + inner.height() / 2});
        boxes.push_back({inner.left, inner.top + inner.height() / 2, inner.right, inner.bottom});
      }
    }
    if (cells == 4) {
      const int mx = inner.left + inner.width() / 2;
      const int my = inner.top + inner.height() / 2;
      boxes = {{inner.left, inner.top, mx, my}, {mx, inner.top, inner.right, my}, {inner.left, my, mx, inner.bottom}, {mx, my, inner.right, inner.bottom}};
    }
    for (const Box& b : boxes) {
      // Cells are outlined only when there is more than one.
      if (cells > 1) c.frame(b.left, b.top, b.right, b.bottom, kLight);
      text_bars(c, b, colour_page);
    }
  }
  if (form_place == "front") form(c, inner);
  return true;
}

bool panel(const Parameters& p, Canvas& c) {
  const std::uint32_t face = colour(p, "face", kLight);
  const std::uint32_t well = colour(p, "well", kGrey);
  c.fill(0, 0, c.width(), c.height(), face);
  // White on the top and left with grey on the bottom and right gives the raised edge. The well is
  // drawn only on panels more than 24 dots tall, inset by a tenth on each side.
  c.line(0, 0, c.width() - 1, 0, kWhite);
  c.line(0, 0, 0, c.height() - 1, kWhite);
  c.line(0, c.height() - 1, c.width() - 1, c.height() - 1, kGrey);
  c.line(c.width() - 1, 0, c.width() - 1, c.height() - 1, kGrey);
  if (c.height() > 24) c.fill(c.width() / 10, c.height() / 10, c.width() * 9 / 10, c.height() * 9 / 10, well);
  return true;
}

bool gradient(const Parameters& p, Canvas& c) {
  const std::uint32_t a = colour(p, "start", kBlack);
  const std::uint32_t z = colour(p, "end", kWhite);
  for (int x = 0; x < c.width(); ++x) {
    const auto mix = [&](int shift) {
      const int from = static_cast<int>((a >> shift) & 0xFF);
      const int to = static_cast<int>((z >> shift) & 0xFF);
      // Each channel runs linearly from start to end across the columns. With width 101, going
      // from 0 to 255, column 50 gets 0 + 255 * 50 / 100 = 127; max(1, ...) keeps a one-dot-wide
      // canvas from dividing by zero.
      return static_cast<std::uint32_t>(from + (to - from) * x / std::max(1, c.width() - 1)) << shift;
    };
    c.fill(x, 0, x + 1, c.height(), mix(16) | mix(8) | mix(0));
  }
  c.frame(0, 0, c.width(), c.height(), kGrey);
  return true;
}

// A page with a large letter-like shape whose foot shows which way the page is read.
bool sheet_recipe(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const bool landscape = text(p, "page") == "L";
  const Box page = page_in({0, 0, c.width(), c.height()}, landscape, 2);
  sheet(c, page);
  const int turn = number(p, "turn");
  const int cx = (page.left + page.right) / 2;
  const int cy = (page.top + page.bottom) / 2;
  // The shape's size is a third of the page's smaller side, centred on the page.
  const int s = std::min(page.width(), page.height()) / 3;
  // An upright "A": apex up, bar across; turned by 90 or 270 degrees about the centre.
  std::vector<POINT> shape = {{0, -s}, {s * 3 / 4, s}, {s / 3, s}, {0, 0}, {-s / 3, s}, {-s * 3 / 4, s}};
  for (POINT& q : shape) {
    const LONG x = q.x;
    const LONG y = q.y;
    // With y pointing down, turn 90 sends the apex (0, -s) to (s, 0) on the right and turn 270
    // sends it to the left. Any other turn leaves the shape upright.
    if (turn == 90) q = {-y, x};
    if (turn == 270) q = {y, -x};
    q.x += cx;
    q.y += cy;
  }
  c.polygon(shape, kBlue, kBlue);
  // The key colour is kept, so the disabled picture still shows the button face around it.
  if (number(p, "disabled") != 0) grey_out(c, kKeyColour);
  return true;
}

bool stack(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const bool landscape = text(p, "page") == "L";
  const bool sorted = number(p, "sort") != 0;
  const std::string finisher = text(p, "finisher", "none");
  // All four sheets share one page size, fitted inside the top-left three quarters of the canvas.
  const Box base = page_in({0, 0, c.width() * 3 / 4, c.height() * 3 / 4}, landscape, 2);
  // k runs from 3 down to 0, so the farthest sheet, offset k twelfths of the width, is drawn first
  // and the front sheet at k = 0 last.
  for (int k = 3; k >= 0; --k) {
    const int o = k * c.width() / 12;
    // Sorted sets lie offset and alternate their edge colour; a stack lies square.
    const int shift = sorted && k % 2 == 1 ? c.width() / 16 : 0;
    sheet(c, {base.left + o + shift, base.top + o, base.right + o + shift, base.bottom + o}, sorted && k % 2 == 1 ? 0xFFFFCC : kWhite);
  }
  if (finisher != "none") {
    // The six-dot strip at the right is teal for finisher d and the second colour for any other
    // value except none.
    const std::uint32_t mark = finisher == "d" ? kTeal : 0x993399;
    c.fill(c.width() - 6, 0, c.width(), c.height(), mark);
  }
  return true;
}

bool binding(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const bool landscape = text(p, "page") == "L";
  const std::string edge = text(p, "edge", "left");
  const bool flip = number(p, "flip") != 0;
  const Box page = page_in({4, 4, c.width() - 4, c.height() - 4}, landscape, 2);
  // The back sheet, then the front with its bound edge drawn thick.
  sheet(c, {page.left + 4, page.top + 4, page.right + 2, page.bottom + 2}, kLight);
  sheet(c, page);
  text_bars(c, {page.left + 2, page.top + 2, page.right - 2, page.bottom - 2}, false);
  const std::uint32_t bound = flip ? kGreen : kRed;
  // Only left, right, up or top, and bottom mark an edge; any other value leaves the front page
  // without one. The edge is three dots thick, red, or green with flip.
  if (edge == "left") c.fill(page.left, page.top, page.left + 3, page.bottom, bound);
  if (edge == "right") c.fill(page.right - 3, page.top, page.right, page.bottom, bound);
  if (edge == "up" || edge == "top") c.fill(page.left, page.top, page.right, page.top + 3, bound);
  if (edge == "bottom") c.fill(page.left, page.bottom - 3, page.right, page.bottom, bound);
  if (number(p, "disabled") != 0) grey_out(c, kKeyColour);
  return true;
}

bool bind(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const int count = number(p, "count", 1);
  // At most five sheets are drawn, back to front, each three dots down and right of the one
  // before. A count of zero or less draws no sheet, only the fold.
  const int sheets = std::min(count, 5);
  for (int k = sheets - 1; k >= 0; --k) {
    const int o = k * 3;
    sheet(c, {8 + o, 6 + o, c.width() - 16 + o, c.height() - 10 + o});
  }
  // The booklet's fold.
  c.line(c.width() / 2, 4, c.width() / 2, c.height() - 4, kRed, 2);
  if (number(p, "disabled") != 0) grey_out(c, kKeyColour);
  return true;
}

bool poster(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const int cols = std::max(1, number(p, "cols", 1));
  const int rows = std::max(1, number(p, "rows", 1));
  // The sheet is landscape when there are more columns than rows; cols and rows below 1 count as
  // 1.
  const Box area = page_in({0, 0, c.width(), c.height()}, cols > rows, 3);
  sheet(c, area);
  for (int k = 1; k < cols; ++k) {
    const int x = area.left + area.width() * k / cols;
    // Lines sit at k / cols of the width. area.bottom - 1 keeps them on the page, because line
    // also sets its last dot.
    c.line(x, area.top, x, area.bottom - 1, kBlue);
  }
  for (int k = 1; k < rows; ++k) {
    const int y = area.top + area.height() * k / rows;
    c.line(area.left, y, area.right - 1, y, kBlue);
  }
  // The ellipse spans the middle half of the sheet each way, over the grid lines.
  c.ellipse(area.left + area.width() / 4, area.top + area.height() / 4, area.right - area.width() / 4,
            area.bottom - area.height() / 4, 0xFFCC00, kBlack);
  return true;
}

// Dots that get finer and denser with the mode.
bool quality(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  // level is clamped to 1..4. step = 8 - level * 3 / 2 gives 7, 5, 4 and 2, and each dot is 5 -
  // level square: 4, 3, 2, 1.
  const int level = std::clamp(number(p, "level", 1), 1, 4);
  const bool colour_page = number(p, "colour") != 0;
  const Box page{4, 4, c.width() - 4, c.height() - 4};
  sheet(c, page);
  const int step = 8 - level * 3 / 2;
  const std::uint32_t ink[] = {kBlack, kRed, kBlue, kGreen};
  for (int y = page.top + 3; y < page.bottom - 3; y += step) {
    for (int x = page.left + 3; x < page.right - 3; x += step) {
      // A colour page cycles four inks along the diagonals, by (x + y) / step.
      const std::uint32_t dot = colour_page ? ink[((x + y) / step) % 4] : kBlack;
      c.fill(x, y, x + std::max(1, 5 - level), y + std::max(1, 5 - level), dot);
    }
  }
  if (number(p, "disabled") != 0) grey_out(c, kKeyColour);
  return true;
}

bool image(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kWhite);
  // A dpi below 300 counts as 300. step = 1200 / dpi * 2 in integers gives 8 at 300, 6 at 400, 4
  // at 600, 2 at 1200, and 1 above 1200, where the quotient is 0.
  const int dpi = std::max(300, number(p, "dpi", 300));
  const int step = std::max(1, 1200 / dpi * 2);
  // A circle drawn in dots of the resolution: coarser resolutions show larger steps.
  const int cx = c.width() / 2;
  const int cy = c.height() / 2;
  const int r = std::min(cx, cy) - 4;
  for (int y = 0; y < c.height(); y += step) {
    for (int x = 0; x < c.width(); x += step) {
      const int dx = x - cx;
      const int dy = y - cy;
      // A square of step dots is filled wherever its grid point lies inside the circle, whose
      // radius is 4 less than half the smaller side.
      if (dx * dx + dy * dy <= r * r) c.fill(x, y, x + step, y + step, 0x336699);
    }
  }
  c.frame(0, 0, c.width(), c.height(), kBlack);
  return true;
}

// A scene for judging colour settings: a hue wheel, skin tones, a grey ramp and fine lines.
bool scene(const Parameters& p, Canvas& c) {
  // The regions sit at fixed dot positions: a wheel centred at (56, 56) with radius 48, skin bands
  // at x >= 112 above y = 56, a grey ramp from y = 112 down, and a checkerboard at x >= 112
  // elsewhere. Everything else is white.
  const bool grey = number(p, "grey") != 0;
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      std::uint32_t dot = kWhite;
      const double dx = x - 56.0;
      const double dy = y - 56.0;
      const double radius = std::sqrt(dx * dx + dy * dy);
      if (radius < 48) {
        // Hue round the wheel, saturation out from its centre.
        const double hue = (std::atan2(dy, dx) + M_PI) / (2 * M_PI) * 6;
        const double s = radius / 48;
        // atan2 + pi spans 0 to 2 pi, which is scaled to 0..6. sector picks one of six edges of
        // the colour hexagon and f the position along it; the modulo folds a hue of exactly 6 back
        // to sector 0.
        const int sector = static_cast<int>(hue) % 6;
        const double f = hue - std::floor(hue);
        const double rgb[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
        // Mixes the hue with white by s: s = 0 at the centre gives white and the rim gives full
        // colour. s = 0.5 in sector 0 with f = 0 gives 0xFF7F7F.
        const auto channel = [&](int k) { return static_cast<std::uint32_t>(255 * (1 - s + s * rgb[sector][k])); };
        dot = channel(0) << 16 | channel(1) << 8 | channel(2);
      } else if (x >= 112 && y < 56) {
        const std::uint32_t skins[] = {0xF1C27D, 0xE0AC69, 0xC68642, 0x8D5524};
        // Bands are 22 dots wide; min keeps any dots past the fourth band in the last tone.
        dot = skins[std::min(3, (x - 112) / 22)];
      } else if (y >= 112) {
        // Runs across the full width, from black at x = 0 to white at x = width - 1.
        const auto level = static_cast<std::uint32_t>(x * 255 / (c.width() - 1));
        dot = level << 16 | level << 8 | level;
      } else if (x >= 112) {
        dot = (x + y) % 2 == 0 ? kBlack : kWhite;  // fine detail
      }
      if (grey) {
        // Weighted 30, 59 and 11 per cent, so 0xFF0000 becomes level 76.
        const std::uint32_t level = (((dot >> 16) & 0xFF) * 30 + ((dot >> 8) & 0xFF) * 59 + (dot & 0xFF) * 11) / 100;
        dot = level << 16 | level << 8 | level;
      }
      // set writes each dot straight into the bitmap memory.
      c.set(x, y, dot);
    }
  }
  return true;
}

bool glyph(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const std::string shape = text(p, "shape");
  const int w = c.width();
  const int h = c.height();
  // Shapes are laid out in eighths of the canvas so they scale with its size.
  if (shape == "computer") {
    c.fill(w / 8, h / 8, w * 7 / 8, h * 5 / 8, kLight);
    c.frame(w / 8, h / 8, w * 7 / 8, h * 5 / 8, kBlack);
    c.fill(w / 8 + 3, h / 8 + 3, w * 7 / 8 - 3, h * 5 / 8 - 3, 0x000080);
    c.fill(w / 4, h * 3 / 4, w * 3 / 4, h * 7 / 8, kLight);
    c.frame(w / 4, h * 3 / 4, w * 3 / 4, h * 7 / 8, kBlack);
  } else if (shape == "printer") {
    c.fill(w / 4, h / 8, w * 3 / 4, h / 2, kWhite);
    c.frame(w / 4, h / 8, w * 3 / 4, h / 2, kBlack);
    c.fill(w / 8, h * 3 / 8, w * 7 / 8, h * 3 / 4, kLight);
    c.frame(w / 8, h * 3 / 8, w * 7 / 8, h * 3 / 4, kBlack);
    c.fill(w * 5 / 8, h / 2, w * 3 / 4, h / 2 + 2, kGreen);
  } else if (shape == "pointer") {
    arrow(c, w / 8, h / 2, w * 7 / 8, h / 2, kBlack);
  } else if (shape == "help") {
    c.ellipse(2, 2, w - 2, h - 2, 0xFFFF00, kBlack);
    c.fill(w / 2 - 1, h / 4, w / 2 + 2, h * 5 / 8, kBlack);
    c.fill(w / 2 - 1, h * 11 / 16, w / 2 + 2, h * 3 / 4 + 1, kBlack);
  } else {
    // An unknown shape reports failure, so resgen counts the line as an error.
    return false;
  }
  if (number(p, "disabled") != 0) grey_out(c, kKeyColour);
  return true;
}

bool edge(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const std::string feed = text(p, "feed", "long");
  // Only feed=long gives a landscape page; short, unknown or any other value gives portrait.
  const bool long_edge = feed == "long";
  // The page sits below the top eight rows, leaving room for the finisher strip.
  const Box page = page_in({0, 8, c.width(), c.height()}, long_edge, 4);
  sheet(c, page);
  if (feed == "unknown") {
    // For unknown, a red bar with a dot below it forms an exclamation mark in place of the feed
    // arrow.
    c.fill(c.width() / 2 - 2, page.top + 4, c.width() / 2 + 2, page.bottom - 10, kRed);
    c.fill(c.width() / 2 - 2, page.bottom - 7, c.width() / 2 + 2, page.bottom - 3, kRed);
  } else {
    c.fill(page.left, page.top, page.right, page.top + 3, kRed);  // the edge that enters first
    arrow(c, c.width() / 2, page.bottom - 4, c.width() / 2, page.top + 6, kBlue);
  }
  const std::string finisher = text(p, "finisher", "none");
  if (finisher != "none") c.fill(0, 0, c.width(), 4, finisher == "d" ? kTeal : 0x993399);
  return true;
}

// An option unit: a box whose drawers, doors and trays follow its kind.
bool unit(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const int kind = number(p, "kind");
  // kind % 3 gives 1 to 3 drawers: kind 0 has one, 4 has two, 8 has three.
  const int drawers = 1 + kind % 3;
  const Box body{6, 6, c.width() - 6, c.height() - 6};
  c.fill(body.left, body.top, body.right, body.bottom, kLight);
  c.frame(body.left, body.top, body.right, body.bottom, kBlack);
  for (int k = 1; k <= drawers; ++k) {
    const int y = body.top + body.height() * k / (drawers + 1);
    c.line(body.left + 2, y, body.right - 3, y, kGrey);
    // Each drawer has a dividing line with a small black handle just above it.
    c.fill(body.left + body.width() / 2 - 4, y - 4, body.left + body.width() / 2 + 4, y - 2, kBlack);
  }
  // Kinds 7 and up gain a side strip, teal for even kinds. Kinds 10 and up also gain a band above
  // the body in the form colour.
  if (kind >= 7) c.fill(body.right - 8, body.top, body.right, body.bottom, kind % 2 == 0 ? kTeal : 0x993399);
  if (kind >= 10) c.fill(body.left, body.top - 4, body.right, body.top, kForm);
  if (number(p, "disabled") != 0) grey_out(c, kKeyColour);
  return true;
}

bool printer(const Parameters& p, Canvas& c) {
  c.fill(0, 0, c.width(), c.height(), kKeyColour);
  const std::string family = text(p, "family", "A");
  // drawers is clamped to 1..3. Each drawer is an eighth of the height below the body, so three
  // reach down to seven eighths.
  const int drawers = std::clamp(number(p, "drawers", 1), 1, 3);
  const int w = c.width();
  const int h = c.height();
  // The body gets taller with every drawer under it; families differ in the panel's colour.
  const std::uint32_t panel_colour = family == "A" ? kBlue : family == "B" ? kGreen : family == "C" ? kRed : family == "D" ? kTeal : 0x993399;
  const int body_bottom = h / 2;
  c.fill(w / 8, h / 8, w * 7 / 8, body_bottom, kLight);
  c.frame(w / 8, h / 8, w * 7 / 8, body_bottom, kBlack);
  c.fill(w * 5 / 8, h / 8 + 4, w * 3 / 4, h / 8 + 10, panel_colour);
  for (int k = 0; k < drawers; ++k) {
    const int top = body_bottom + k * h / 8;
    c.fill(w / 8, top, w * 7 / 8, top + h / 8, 0xE0E0E0);
    c.frame(w / 8, top, w * 7 / 8, top + h / 8, kBlack);
    c.fill(w / 2 - 5, top + h / 16 - 1, w / 2 + 5, top + h / 16 + 1, kBlack);
  }
  // The duplex unit is a grey strip just right of the body.
  if (number(p, "duplex") != 0) c.fill(w * 7 / 8, h / 4, w * 7 / 8 + 6, body_bottom, kGrey);
  const int finisher = number(p, "finisher");
  // finisher 1 is teal, and any other non-zero value the second colour.
  if (finisher != 0) c.fill(w * 7 / 8, h / 8, w - 2, h * 7 / 8, finisher == 1 ? kTeal : 0x993399);
  return true;
}

// ---- Icons and cursors (a white background stands for the transparent parts) ---------------

// An N-up layout: the sheet with its cells, a line through them in reading order from the
// first (marked) to the last. Two pages lie side by side across the sheet of a portrait document
// and one above the other on that of a landscape one; rows are read left to right (lr) or right
// to left (rl), columns down from the left (ld) or from the right (rd).
bool nup(const Parameters& p, Canvas& c) {
  const bool landscape = text(p, "page") == "L";
  const int cells = number(p, "cells", 1);
  const std::string order = text(p, "order", "lr");
  // The two-page sheet lies across the document's pages.
  const bool sheet_landscape = cells == 2 ? !landscape : landscape;
  // A margin of 1 lets the page fill nearly the whole canvas.
  const Box page = page_in({0, 0, c.width(), c.height()}, sheet_landscape, 1);
  // The sheet is 0xFFFFFE rather than white, so dib keeps it opaque; only the exact white around
  // the page becomes transparent.
  sheet(c, page, 0xFFFFFE);
  std::vector<Box> boxes;
  const int mx = (page.left + page.right) / 2;
  const int my = (page.top + page.bottom) / 2;
  if (cells == 1) boxes.push_back(page);
  if (cells == 2) {
    if (sheet_landscape) boxes = {{page.left, page.top, mx, page.bottom}, {mx, page.top, page.right, page.bottom}};
    else boxes = {{page.left, page.top, page.right, my}, {page.left, my, page.right, page.bottom}};
    // rl swaps the two cells, so the line starts from the right or bottom cell.
    if (order == "rl") std::swap(boxes[0], boxes[1]);
  }
  if (cells == 4) {
    const Box tl{page.left, page.top, mx, my}, tr{mx, page.top, page.right, my}, bl{page.left, my, mx, page.bottom},
        br{mx, my, page.right, page.bottom};
    // Each order lists the quarters in reading order: lr is tl, tr, bl, br; rl is tr, tl, br, bl;
    // ld goes down the left column first; rd goes down the right column first. An unknown order
    // reads as lr.
    if (order == "rl") boxes = {tr, tl, br, bl};
    else if (order == "ld") boxes = {tl, bl, tr, br};
    else if (order == "rd") boxes = {tr, br, tl, bl};
    else boxes = {tl, tr, bl, br};
  }
  for (const Box& b : boxes) c.frame(b.left, b.top, b.right, b.bottom, kBlack);
  for (std::size_t k = 1; k < boxes.size(); ++k) {
    const Box& a = boxes[k - 1];
    const Box& b = boxes[k];
    // The red line joins cell centres in reading order, and a 4x4 blue square then marks the
    // centre of the first cell.
    c.line((a.left + a.right) / 2, (a.top + a.bottom) / 2, (b.left + b.right) / 2, (b.top + b.bottom) / 2, kRed);
  }
  if (!boxes.empty()) c.fill((boxes[0].left + boxes[0].right) / 2 - 2, (boxes[0].top + boxes[0].bottom) / 2 - 2,
                             (boxes[0].left + boxes[0].right) / 2 + 2, (boxes[0].top + boxes[0].bottom) / 2 + 2, kBlue);
  // The disabled look keeps the sheet opaque: only the lines and marks wash out.
  if (number(p, "disabled") != 0) {
    c.map([](std::uint32_t dot) -> std::uint32_t {
      if (dot == kWhite || dot == 0xFFFFFE) return dot;
      const std::uint32_t level = (((dot >> 16) & 0xFF) + ((dot >> 8) & 0xFF) + (dot & 0xFF)) / 3;
      // Without the cap, a near-white dot such as 0xFEFEFE (level 254) would wash to 255, pure
      // white, and vanish as transparent.
      const std::uint32_t washed = std::min<std::uint32_t>(0xFD, 128 + level / 2);
      return washed << 16 | washed << 8 | washed;
    });
  }
  return true;
}

bool staple(const Parameters& p, Canvas& c) {
  const bool landscape = text(p, "page") == "L";
  const std::string position = text(p, "position", "n");
  const Box page = page_in({0, 0, c.width(), c.height()}, landscape, 1);
  sheet(c, page, 0xFFFFFE);
  // Finisher d makes the staples teal; any other value gives the second colour.
  const std::uint32_t mark = text(p, "finisher") == "d" ? kTeal : 0x993399;
  // A staple is a 2x8 bar, either upright or lying.
  const auto staple_at = [&](int x, int y, bool upright) {
    if (upright) c.fill(x - 1, y - 4, x + 1, y + 4, mark);
    else c.fill(x - 4, y - 1, x + 4, y + 1, mark);
  };
  // Insets are 4 from the left and top but 5 from the right and bottom, which are exclusive edges,
  // so staples sit evenly.
  const int l = page.left + 4, r = page.right - 5, t = page.top + 4, b = page.bottom - 5;
  const int my = (page.top + page.bottom) / 2;
  const int mx = (page.left + page.right) / 2;
  // ld, rd and td put one staple at a top corner or the top middle. lh and rh put two lying
  // staples at the top and bottom of a side, lv and rv two upright near the middle of a side, and
  // lm3 and rm3 three upright down a side. nwb puts two upright at the ends of the centre line,
  // and n crosses the page with a red diagonal. Unknown codes draw only the sheet.
  if (position == "ld") staple_at(l, t, false);
  if (position == "rd") staple_at(r, t, false);
  if (position == "td") staple_at(mx, t, false);
  if (position == "lh") staple_at(l, t, false), staple_at(l, b, false);
  if (position == "rh") staple_at(r, t, false), staple_at(r, b, false);
  if (position == "lv") staple_at(l, my - 5, true), staple_at(l, my + 5, true);
  if (position == "rv") staple_at(r, my - 5, true), staple_at(r, my + 5, true);
  if (position == "lm3") staple_at(l, t + 2, true), staple_at(l, my, true), staple_at(l, b - 2, true);
  if (position == "rm3") staple_at(r, t + 2, true), staple_at(r, my, true), staple_at(r, b - 2, true);
  if (position == "nwb") staple_at(mx, t, true), staple_at(mx, b, true);
  if (position == "n") c.line(page.left + 2, page.top + 2, page.right - 3, page.bottom - 3, kRed);
  return true;
}

bool mark(const Parameters& p, Canvas& c) {
  const std::string shape = text(p, "shape");
  if (shape == "tray") {
    // Coordinates are fixed for the 32x32 canvas that main gives icons.
    c.fill(4, 12, 28, 24, kLight);
    c.frame(4, 12, 28, 24, kBlack);
    c.fill(8, 8, 24, 14, kWhite);
    c.frame(8, 8, 24, 14, kBlack);
  } else if (shape == "stop") {
    c.ellipse(2, 2, 30, 30, kRed, kBlack);
    // The bar is 0xFFFFFE, so it stays opaque in the icon instead of showing through.
    c.fill(8, 14, 24, 18, 0xFFFFFE);
  } else {
    return false;
  }
  return true;
}

bool cursor(const Parameters& p, Canvas& c) {
  const std::string shape = text(p, "shape");
  if (shape == "move") {
    c.line(15, 2, 15, 28, kBlack);
    c.line(2, 15, 28, 15, kBlack);
    // Four filled triangles cap the arms of the cross at the canvas edges.
    c.polygon({{15, 0}, {11, 5}, {19, 5}}, kBlack, kBlack);
    c.polygon({{15, 30}, {11, 25}, {19, 25}}, kBlack, kBlack);
    c.polygon({{0, 15}, {5, 11}, {5, 19}}, kBlack, kBlack);
    c.polygon({{30, 15}, {25, 11}, {25, 19}}, kBlack, kBlack);
  } else if (shape == "target") {
    // The inside of the outer ring is 0xFFFFFE so it stays opaque, while the white outside it
    // becomes transparent.
    c.ellipse(5, 5, 26, 26, 0xFFFFFE, kBlack);
    c.ellipse(11, 11, 20, 20, kBlack, kBlack);
    c.line(15, 0, 15, 30, kBlack);
    c.line(0, 15, 30, 15, kBlack);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool draw_recipe(const std::string& recipe, const Parameters& parameters, Canvas& canvas) {
  // Built once, on first use. Each name maps to its recipe; "sheet" maps to sheet_recipe.
  static const std::map<std::string, std::function<bool(const Parameters&, Canvas&)>> recipes = {
      {"layout", layout}, {"panel", panel},   {"gradient", gradient}, {"sheet", sheet_recipe}, {"stack", stack},
      {"binding", binding}, {"bind", bind},   {"poster", poster},     {"quality", quality},    {"image", image},
      {"scene", scene},   {"glyph", glyph},   {"edge", edge},         {"unit", unit},          {"printer", printer},
      {"nup", nup},       {"staple", staple}, {"mark", mark},         {"cursor", cursor}};
  const auto found = recipes.find(recipe);
  // An unknown name gives false without touching the canvas; otherwise the recipe's own result is
  // returned.
  return found != recipes.end() && found->second(parameters, canvas);
}

}  // namespace resgen
