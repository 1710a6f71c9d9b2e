// Y-banded regions: construction from rectangles, polygons and ellipses, the combine operations,
// and the outline as rings of corner points.
#include "gdi/region.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace winplat::gdi {

namespace {

// A band of a canonical list: [first, last) rectangles sharing top and bottom.
struct Band {
  LONG top;
  LONG bottom;
  std::size_t first;
  std::size_t last;
};

std::vector<Band> bands_of(const std::vector<RECTL>& rects) {
  std::vector<Band> bands;
  std::size_t i = 0;
  while (i < rects.size()) {
    std::size_t j = i + 1;
    while (j < rects.size() && rects[j].top == rects[i].top) ++j;
    bands.push_back({rects[i].top, rects[i].bottom, i, j});
    i = j;
  }
  return bands;
}

bool keeps(RegionOp op, bool in_a, bool in_b) {
  switch (op) {
    case RegionOp::And:
      return in_a && in_b;
    case RegionOp::Or:
      return in_a || in_b;
    case RegionOp::Xor:
      return in_a != in_b;
    case RegionOp::Diff:
      return in_a && !in_b;
  }
  return false;
}

// Combines two sorted span lists (rectangles of one band each, or none) into pairs of left and
// right, merging spans that touch.
void combine_spans(const RECTL* a, std::size_t na, const RECTL* b, std::size_t nb, RegionOp op,
                   std::vector<LONG>& out) {
  out.clear();
  std::size_t i = 0;
  std::size_t j = 0;
  if (na == 0 && nb == 0) return;
  LONG x = na == 0 ? b[0].left : nb == 0 ? a[0].left : std::min(a[0].left, b[0].left);
  for (;;) {
    while (i < na && a[i].right <= x) ++i;
    while (j < nb && b[j].right <= x) ++j;
    if (i == na && j == nb) break;
    const bool in_a = i < na && a[i].left <= x;
    const bool in_b = j < nb && b[j].left <= x;
    LONG next = std::numeric_limits<LONG>::max();
    if (i < na) next = std::min(next, in_a ? a[i].right : a[i].left);
    if (j < nb) next = std::min(next, in_b ? b[j].right : b[j].left);
    if (keeps(op, in_a, in_b)) {
      if (!out.empty() && out.back() == x) {
        out.back() = next;
      } else {
        out.push_back(x);
        out.push_back(next);
      }
    }
    x = next;
  }
}

LONG floor_div(std::int64_t n, std::int64_t d) {
  std::int64_t q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return static_cast<LONG>(q);
}

LONG ceil_div(std::int64_t n, std::int64_t d) { return static_cast<LONG>(-static_cast<std::int64_t>(floor_div(-n, d))); }

// ceil(n / d) for d > 0 in 128 bits, clamped into LONG.
LONG ceil_div_wide(__int128 n, __int128 d) {
  __int128 q = n / d;
  if (n % d != 0 && n > 0) ++q;
  const __int128 lo = std::numeric_limits<LONG>::min();
  const __int128 hi = std::numeric_limits<LONG>::max();
  return static_cast<LONG>(std::clamp(q, lo, hi));
}

}  // namespace

void append_band(std::vector<RECTL>& rects, LONG top, LONG bottom, std::span<const LONG> spans) {
  if (spans.empty() || top >= bottom) return;
  const std::size_t count = spans.size() / 2;
  // The band above: the last `count` rectangles when they share a top and touch this band.
  if (rects.size() >= count && rects.back().bottom == top) {
    const std::size_t start = rects.size() - count;
    const LONG above_top = rects[start].top;
    bool same = (start == 0 || rects[start - 1].top != above_top);
    for (std::size_t k = 0; same && k < count; ++k) {
      const RECTL& r = rects[start + k];
      same = r.top == above_top && r.left == spans[2 * k] && r.right == spans[2 * k + 1];
    }
    if (same) {
      for (std::size_t k = start; k < rects.size(); ++k) rects[k].bottom = bottom;
      return;
    }
  }
  for (std::size_t k = 0; k < count; ++k) rects.push_back({spans[2 * k], top, spans[2 * k + 1], bottom});
}

Region Region::adopt(std::vector<RECTL> rects) {
  Region region;
  region.rects_ = std::move(rects);
  region.compute_bounds();
  return region;
}

void Region::compute_bounds() {
  if (rects_.empty()) {
    bounds_ = {0, 0, 0, 0};
    return;
  }
  bounds_ = {rects_.front().left, rects_.front().top, rects_.front().right, rects_.back().bottom};
  for (const RECTL& r : rects_) {
    bounds_.left = std::min(bounds_.left, r.left);
    bounds_.right = std::max(bounds_.right, r.right);
  }
}

Region Region::from_rect(LONG left, LONG top, LONG right, LONG bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (left == right || top == bottom) return Region();
  return adopt({RECTL{left, top, right, bottom}});
}

Region Region::from_rects(std::span<const RECTL> rects) {
  // Pairwise unions keep the work near n log n for the long lists of text-shaped regions.
  std::vector<Region> level;
  level.reserve(rects.size());
  for (const RECTL& r : rects) {
    if (r.left < r.right && r.top < r.bottom) level.push_back(adopt({r}));
  }
  if (level.empty()) return Region();
  while (level.size() > 1) {
    std::vector<Region> next;
    next.reserve(level.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < level.size(); i += 2) next.push_back(combine(level[i], level[i + 1], RegionOp::Or));
    if (level.size() % 2 != 0) next.push_back(std::move(level.back()));
    level = std::move(next);
  }
  return std::move(level.front());
}

Region Region::combine(const Region& a, const Region& b, RegionOp op) {
  // Shortcuts that the sweep would reach too, but more slowly.
  if (a.empty() && b.empty()) return Region();
  if (op == RegionOp::And && (a.empty() || b.empty())) return Region();
  if (op == RegionOp::Diff && (a.empty() || b.empty())) return a;
  if ((op == RegionOp::Or || op == RegionOp::Xor) && a.empty()) return b;
  if ((op == RegionOp::Or || op == RegionOp::Xor) && b.empty()) return a;

  const std::vector<Band> ba = bands_of(a.rects_);
  const std::vector<Band> bb = bands_of(b.rects_);
  std::vector<RECTL> out;
  std::vector<LONG> spans;
  std::size_t i = 0;
  std::size_t j = 0;
  LONG y = std::min(ba.front().top, bb.front().top);
  while (i < ba.size() || j < bb.size()) {
    const bool a_here = i < ba.size() && ba[i].top <= y;
    const bool b_here = j < bb.size() && bb[j].top <= y;
    if (!a_here && !b_here) {
      y = std::min(i < ba.size() ? ba[i].top : std::numeric_limits<LONG>::max(),
                   j < bb.size() ? bb[j].top : std::numeric_limits<LONG>::max());
      continue;
    }
    LONG next = std::numeric_limits<LONG>::max();
    if (i < ba.size()) next = std::min(next, a_here ? ba[i].bottom : ba[i].top);
    if (j < bb.size()) next = std::min(next, b_here ? bb[j].bottom : bb[j].top);
    const RECTL* ra = a_here ? &a.rects_[ba[i].first] : nullptr;
    const RECTL* rb = b_here ? &b.rects_[bb[j].first] : nullptr;
    combine_spans(ra, a_here ? ba[i].last - ba[i].first : 0, rb, b_here ? bb[j].last - bb[j].first : 0, op, spans);
    append_band(out, y, next, spans);
    if (a_here && ba[i].bottom == next) ++i;
    if (b_here && bb[j].bottom == next) ++j;
    y = next;
  }
  return adopt(std::move(out));
}

bool Region::contains(LONG x, LONG y) const {
  if (empty() || x < bounds_.left || x >= bounds_.right || y < bounds_.top || y >= bounds_.bottom) return false;
  // First rectangle whose bottom lies below y: its band is the only one that can hold y.
  const auto band = std::upper_bound(rects_.begin(), rects_.end(), y,
                                     [](LONG value, const RECTL& r) { return value < r.bottom; });
  for (auto it = band; it != rects_.end() && it->top == band->top; ++it) {
    if (it->top > y) return false;
    if (x < it->left) return false;
    if (x < it->right) return true;
  }
  return false;
}

bool Region::meets(const RECTL& rect) const {
  for (const RECTL& r : rects_) {
    if (r.top >= rect.bottom) break;
    if (r.bottom > rect.top && r.left < rect.right && r.right > rect.left) return true;
  }
  return false;
}

bool Region::offset(LONG dx, LONG dy) {
  if (empty()) return true;
  const auto fits = [](std::int64_t v) {
    return v >= std::numeric_limits<LONG>::min() && v <= std::numeric_limits<LONG>::max();
  };
  if (!fits(std::int64_t{bounds_.left} + dx) || !fits(std::int64_t{bounds_.right} + dx) ||
      !fits(std::int64_t{bounds_.top} + dy) || !fits(std::int64_t{bounds_.bottom} + dy)) {
    return false;
  }
  for (RECTL& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  compute_bounds();
  return true;
}

bool Region::operator==(const Region& other) const {
  if (rects_.size() != other.rects_.size()) return false;
  for (std::size_t k = 0; k < rects_.size(); ++k) {
    const RECTL& p = rects_[k];
    const RECTL& q = other.rects_[k];
    if (p.left != q.left || p.top != q.top || p.right != q.right || p.bottom != q.bottom) return false;
  }
  return true;
}

Region Region::from_polygons(std::span<const POINTFIX> points, std::span<const std::size_t> counts, FillRule rule,
                             const RECTL* rows) {
  struct Edge {
    std::int64_t x0, y0, x1, y1;  // y0 < y1
    int winding;
  };
  std::vector<Edge> edges;
  std::size_t base = 0;
  for (const std::size_t count : counts) {
    if (base + count > points.size()) break;
    for (std::size_t k = 0; k < count; ++k) {
      const POINTFIX& p = points[base + k];
      const POINTFIX& q = points[base + (k + 1) % count];
      if (p.y == q.y) continue;
      if (p.y < q.y) {
        edges.push_back({p.x, p.y, q.x, q.y, 1});
      } else {
        edges.push_back({q.x, q.y, p.x, p.y, -1});
      }
    }
    base += count;
  }
  if (edges.empty()) return Region();
  std::sort(edges.begin(), edges.end(), [](const Edge& p, const Edge& q) { return p.y0 < q.y0; });
  std::int64_t lowest = edges.front().y0;
  std::int64_t highest = edges.front().y1;
  for (const Edge& e : edges) highest = std::max(highest, e.y1);
  // Row y has its centre at 16y + 8; an edge crosses it when y0 <= centre < y1.
  std::int64_t first_row = ceil_div(lowest - 8, 16);
  std::int64_t end_row = ceil_div(highest - 8, 16);
  if (rows != nullptr) {
    first_row = std::max<std::int64_t>(first_row, rows->top);
    end_row = std::min<std::int64_t>(end_row, rows->bottom);
  }

  std::vector<RECTL> rects;
  std::vector<std::pair<LONG, int>> crossings;
  std::vector<LONG> spans;
  std::vector<const Edge*> active;
  std::size_t next_edge = 0;
  for (std::int64_t row = first_row; row < end_row; ++row) {
    const std::int64_t centre = 16 * row + 8;
    while (next_edge < edges.size() && edges[next_edge].y0 <= centre) active.push_back(&edges[next_edge++]);
    std::erase_if(active, [centre](const Edge* e) { return e->y1 <= centre; });
    crossings.clear();
    for (const Edge* e : active) {
      if (e->y0 > centre) continue;
      // The first dot whose centre is at or right of the crossing: ceil((xc - 8) / 16) with
      // xc = x0 + (centre - y0) (x1 - x0) / (y1 - y0), exactly.
      const __int128 dy = e->y1 - e->y0;
      const __int128 numerator = static_cast<__int128>(e->x0 - 8) * dy + static_cast<__int128>(centre - e->y0) * (e->x1 - e->x0);
      crossings.emplace_back(ceil_div_wide(numerator, dy * 16), e->winding);
    }
    std::sort(crossings.begin(), crossings.end());
    spans.clear();
    int winding = 0;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
      const bool was_in = rule == FillRule::Winding ? winding != 0 : (winding & 1) != 0;
      winding += crossings[k].second;
      const bool is_in = rule == FillRule::Winding ? winding != 0 : (winding & 1) != 0;
      const LONG x = crossings[k].first;
      if (!was_in && is_in) {
        if (!spans.empty() && spans.back() == x) {
          spans.pop_back();  // touches the span before it
        } else {
          spans.push_back(x);
        }
      } else if (was_in && !is_in) {
        if (spans.back() == x) {
          spans.pop_back();  // an empty span
        } else {
          spans.push_back(x);
        }
      }
    }
    append_band(rects, static_cast<LONG>(row), static_cast<LONG>(row + 1), spans);
  }
  return adopt(std::move(rects));
}

Region Region::from_ellipse(LONG left, LONG top, LONG right, LONG bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const std::int64_t a = std::int64_t{right} - left;  // twice the radii, in dots
  const std::int64_t b = std::int64_t{bottom} - top;
  if (a == 0 || b == 0) return Region();
  // In doubled coordinates about the centre, dot (x, y) has its centre at X = 2x + 1 - (l + r),
  // Y = 2y + 1 - (t + b); it is inside when X^2 b^2 + Y^2 a^2 < a^2 b^2.
  const __int128 a2 = static_cast<__int128>(a) * a;
  const __int128 b2 = static_cast<__int128>(b) * b;
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    const __int128 X = 2 * static_cast<__int128>(x) + 1 - (static_cast<__int128>(left) + right);
    const __int128 Y = 2 * static_cast<__int128>(y) + 1 - (static_cast<__int128>(top) + bottom);
    return X * X * b2 + Y * Y * a2 < a2 * b2;
  };
  std::vector<RECTL> rects;
  const double centre_x = (static_cast<double>(left) + right) / 2.0;
  for (std::int64_t y = top; y < bottom; ++y) {
    const double Y = 2.0 * static_cast<double>(y) + 1.0 - (static_cast<double>(top) + bottom);
    const double half = static_cast<double>(a) / 2.0 * std::sqrt(std::max(0.0, 1.0 - (Y * Y) / static_cast<double>(b * b)));
    // Estimate the last dot inside, then settle it exactly.
    std::int64_t x = static_cast<std::int64_t>(std::floor(centre_x + half));
    x = std::clamp<std::int64_t>(x, left, std::int64_t{right} - 1);
    while (x + 1 < right && inside(x + 1, y)) ++x;
    while (x >= left && !inside(x, y)) --x;
    if (x < left) continue;
    // The row is symmetric about the centre.
    const std::int64_t first = std::int64_t{left} + right - 1 - x;
    const LONG spans[2] = {static_cast<LONG>(first), static_cast<LONG>(x + 1)};
    append_band(rects, static_cast<LONG>(y), static_cast<LONG>(y + 1), spans);
  }
  return adopt(std::move(rects));
}

std::vector<std::vector<POINTL>> Region::outline() const {
  struct Edge {
    POINTL from;
    POINTL to;
  };
  if (rects_.empty()) return {};
  std::vector<Edge> edges;
  const std::vector<Band> bands = bands_of(rects_);
  // Vertical sides: left sides run up, right sides down, so the inside is on the right.
  for (const RECTL& r : rects_) {
    edges.push_back({{r.left, r.bottom}, {r.left, r.top}});
    edges.push_back({{r.right, r.top}, {r.right, r.bottom}});
  }
  // Horizontal sides where the band above and the band below differ: dots covered only below
  // give a top side (left to right), dots covered only above a bottom side (right to left).
  std::vector<LONG> spans;
  for (std::size_t k = 0; k <= bands.size(); ++k) {
    const Band* above = k > 0 ? &bands[k - 1] : nullptr;
    const Band* below = k < bands.size() ? &bands[k] : nullptr;
    if (above != nullptr && below != nullptr && above->bottom != below->top) {
      // A gap: the bottom of the band above and the top of the band below are separate lines.
      combine_spans(&rects_[above->first], above->last - above->first, nullptr, 0, RegionOp::Or, spans);
      for (std::size_t s = 0; s < spans.size(); s += 2) edges.push_back({{spans[s + 1], above->bottom}, {spans[s], above->bottom}});
      above = nullptr;
    }
    const LONG y = below != nullptr ? below->top : above->bottom;
    const RECTL* ra = above != nullptr ? &rects_[above->first] : nullptr;
    const std::size_t na = above != nullptr ? above->last - above->first : 0;
    const RECTL* rb = below != nullptr ? &rects_[below->first] : nullptr;
    const std::size_t nb = below != nullptr ? below->last - below->first : 0;
    combine_spans(rb, nb, ra, na, RegionOp::Diff, spans);
    for (std::size_t s = 0; s < spans.size(); s += 2) edges.push_back({{spans[s], y}, {spans[s + 1], y}});
    combine_spans(ra, na, rb, nb, RegionOp::Diff, spans);
    for (std::size_t s = 0; s < spans.size(); s += 2) edges.push_back({{spans[s + 1], y}, {spans[s], y}});
  }

  // Every corner has as many sides leaving as arriving, so following unused sides from any
  // corner closes a ring.
  const auto before = [](const POINTL& p, const POINTL& q) { return p.y != q.y ? p.y < q.y : p.x < q.x; };
  std::vector<std::size_t> order(edges.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) { return before(edges[p].from, edges[q].from); });
  std::vector<bool> used(edges.size(), false);
  std::vector<std::vector<POINTL>> rings;
  for (const std::size_t start : order) {
    if (used[start]) continue;
    std::vector<POINTL> ring;
    std::size_t current = start;
    for (;;) {
      used[current] = true;
      ring.push_back(edges[current].from);
      const POINTL at = edges[current].to;
      if (at.x == edges[start].from.x && at.y == edges[start].from.y) break;
      auto it = std::lower_bound(order.begin(), order.end(), at,
                                 [&](std::size_t e, const POINTL& p) { return before(edges[e].from, p); });
      while (used[*it]) ++it;  // an unused side leaves every corner a ring reaches
      current = *it;
    }
    // Drop corners in the middle of a straight run.
    std::vector<POINTL> clean;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
      const POINTL& p = ring[(k + n - 1) % n];
      const POINTL& c = ring[k];
      const POINTL& q = ring[(k + 1) % n];
      const bool straight = (p.x == c.x && c.x == q.x && (c.y - p.y > 0) == (q.y - c.y > 0)) ||
                            (p.y == c.y && c.y == q.y && (c.x - p.x > 0) == (q.x - c.x > 0));
      if (!straight) clean.push_back(c);
    }
    rings.push_back(std::move(clean));
  }
  return rings;
}

}  // namespace winplat::gdi
