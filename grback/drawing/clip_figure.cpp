// A clip figure cut to a box: the cut by each side in turn, the side edges replaced by what the
// figure holds along the sides, the outlines it then falls into, and the joining of outlines
// that meet.
//
// Pieces may lie close in any way the figure allows: one hooked under another, so that their
// boxes overlap, or touching or across each other where the figure touches or crosses itself.
// What matters is whether they share a dot: two pieces that do would each ink it, and where
// they overlap the figure's fill rule would not be asked of both together. So pieces whose
// outlines meet are joined into one polygon through a point where they meet (no walk is
// needed: both outlines pass there), and only pieces that share no point are given apart.
#include "grback/drawing/clip_figure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();

LONG round_long(double v) {
  return static_cast<LONG>(std::clamp(std::nearbyint(v), static_cast<double>(kLongMin), static_cast<double>(kLongMax)));
}

bool same(const DLPOINT& a, const DLPOINT& b) { return a.x == b.x && a.y == b.y; }

bool less_point(const DLPOINT& a, const DLPOINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

// Straight steps that keep a curve (start, two control points, end) within a quarter dot of
// its walk: n steps stray at most 3/4 M / n^2, M the larger second difference of its points.
DWORD curve_steps(const DLPOINT* p, DWORD most) {
  const auto bend = [](const DLPOINT& a, const DLPOINT& b, const DLPOINT& c) {
    return std::hypot(static_cast<double>(a.x) - 2.0 * b.x + c.x, static_cast<double>(a.y) - 2.0 * b.y + c.y);
  };
  const double m = std::max(bend(p[0], p[1], p[2]), bend(p[1], p[2], p[3]));
  const double steps = std::ceil(std::sqrt(3 * m));
  return steps >= most ? most : std::max<DWORD>(static_cast<DWORD>(steps), 1);
}

// Whether some three of the points do not lie on one line.
bool encloses(const DLPOINT* p, DWORD n) {
  for (DWORD i = 2; i < n; ++i) {
    const LONGLONG cross = (LONGLONG{p[1].x} - p[0].x) * (LONGLONG{p[i].y} - p[0].y) -
                           (LONGLONG{p[1].y} - p[0].y) * (LONGLONG{p[i].x} - p[0].x);
    if (cross != 0) return true;
  }
  return false;
}

// ---- The box's border ----

enum class BorderSide { Left, Right, Top, Bottom };

// A side's places: along the top from its left end, down the right side, back along the
// bottom and up the left side, so that each side's places run from one corner to the next.
LONGLONG side_place(const DLPOINT& p, BorderSide side, const DLRECT& box) {
  const LONGLONG w = LONGLONG{box.right} - box.left;
  const LONGLONG h = LONGLONG{box.bottom} - box.top;
  switch (side) {
    case BorderSide::Top: return LONGLONG{p.x} - box.left;
    case BorderSide::Right: return w + p.y - box.top;
    case BorderSide::Bottom: return w + h + box.right - p.x;
    case BorderSide::Left: return 2 * w + h + box.bottom - p.y;
  }
  return 0;
}

// The side an edge lies along, if any.
bool along_side(const DLPOINT& a, const DLPOINT& b, const DLRECT& box, BorderSide& side) {
  if (a.y == box.top && b.y == box.top) {
    side = BorderSide::Top;
  } else if (a.x == box.right && b.x == box.right) {
    side = BorderSide::Right;
  } else if (a.y == box.bottom && b.y == box.bottom) {
    side = BorderSide::Bottom;
  } else if (a.x == box.left && b.x == box.left) {
    side = BorderSide::Left;
  } else {
    return false;
  }
  return true;
}

DLPOINT place_point(LONGLONG place, const DLRECT& box) {
  const LONGLONG w = LONGLONG{box.right} - box.left;
  const LONGLONG h = LONGLONG{box.bottom} - box.top;
  if (place <= w) return DLPOINT{static_cast<LONG>(box.left + place), box.top};
  if (place <= w + h) return DLPOINT{box.right, static_cast<LONG>(box.top + (place - w))};
  if (place <= 2 * w + h) return DLPOINT{static_cast<LONG>(box.right - (place - w - h)), box.bottom};
  if (place < 2 * (w + h)) return DLPOINT{box.left, static_cast<LONG>(box.bottom - (place - 2 * w - h))};
  return DLPOINT{box.left, box.top};
}

// The places on the box's sides of a point on its border (two at a corner).
template <typename Add>
void border_places(const DLPOINT& p, const DLRECT& box, Add add) {
  if (p.y == box.top) add(side_place(p, BorderSide::Top, box));
  if (p.x == box.right) add(side_place(p, BorderSide::Right, box));
  if (p.y == box.bottom) add(side_place(p, BorderSide::Bottom, box));
  if (p.x == box.left) add(side_place(p, BorderSide::Left, box));
}

// ---- Where pieces meet ----

bool boxes_apart(const DLRECT& a, const DLRECT& b) {
  return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
}

// Which side of the line through p and q the point r lies on: 1 left, -1 right, 0 on it
// (exact for coordinates of a box no longer than kMaxSeparatedSide).
int turn(const DLPOINT& p, const DLPOINT& q, const DLPOINT& r) {
  const LONGLONG v = (LONGLONG{q.x} - p.x) * (LONGLONG{r.y} - p.y) - (LONGLONG{q.y} - p.y) * (LONGLONG{r.x} - p.x);
  return (v > 0) - (v < 0);
}

// Whether r, on the line through p and q, lies between them.
bool between(const DLPOINT& p, const DLPOINT& q, const DLPOINT& r) {
  return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
         r.y <= std::max(p.y, q.y);
}

// Whether the edges p1-p2 and q1-q2 share a point, ends included, and one such point: an end
// lying on the other edge, or where they cross (to the nearest dot).
bool edges_meet(const DLPOINT& p1, const DLPOINT& p2, const DLPOINT& q1, const DLPOINT& q2, DLPOINT& at) {
  const int d1 = turn(q1, q2, p1);
  const int d2 = turn(q1, q2, p2);
  const int d3 = turn(p1, p2, q1);
  const int d4 = turn(p1, p2, q2);
  if (d1 * d2 < 0 && d3 * d4 < 0) {
    const LONGLONG ax = LONGLONG{p2.x} - p1.x, ay = LONGLONG{p2.y} - p1.y;
    const LONGLONG bx = LONGLONG{q2.x} - q1.x, by = LONGLONG{q2.y} - q1.y;
    const LONGLONG across = ax * by - ay * bx;
    const LONGLONG along = (LONGLONG{q1.x} - p1.x) * by - (LONGLONG{q1.y} - p1.y) * bx;
    const long double t = static_cast<long double>(along) / static_cast<long double>(across);
    at = DLPOINT{round_long(static_cast<double>(p1.x + t * ax)), round_long(static_cast<double>(p1.y + t * ay))};
    return true;
  }
  const DLPOINT* ends[4] = {&p1, &p2, &q1, &q2};
  const int turns[4] = {d1, d2, d3, d4};
  for (int k = 0; k < 4; ++k) {
    const DLPOINT& a = k < 2 ? q1 : p1;
    const DLPOINT& b = k < 2 ? q2 : p2;
    if (turns[k] == 0 && between(a, b, *ends[k])) {
      at = *ends[k];
      return true;
    }
  }
  return false;
}

// How often a polygon winds round a point that lies on none of its edges.
LONG winding_round(const DLPOINT& r, const DLPOINT* p, DWORD n) {
  LONG w = 0;
  for (DWORD i = 0; i < n; ++i) {
    const DLPOINT& u = p[i];
    const DLPOINT& v = p[i + 1 == n ? 0 : i + 1];
    if (u.y <= r.y) {
      if (v.y > r.y && turn(u, v, r) > 0) ++w;
    } else if (v.y <= r.y && turn(u, v, r) < 0) {
      --w;
    }
  }
  return w;
}

}  // namespace

// ---- The figure's memory ----

bool ClipFigure::Buffer::allocate(ULONGLONG bytes) {
  reset();
  if (bytes == 0) return true;
  if (bytes > std::numeric_limits<SIZE_T>::max()) return false;
  p_ = static_cast<BYTE*>(memory_.allocate(static_cast<SIZE_T>(bytes)));
  if (p_ == nullptr) return false;
  std::memset(p_, 0, static_cast<std::size_t>(bytes));
  return true;
}

void ClipFigure::Buffer::reset() {
  if (p_ != nullptr) memory_.release(p_);
  p_ = nullptr;
}

// ---- Taking and cutting the figure ----

bool ClipFigure::assign(const DLPOINT* points, DWORD count) {
  if (!points_.allocate(ULONGLONG{count} * sizeof(DLPOINT))) return false;
  if (count != 0) std::memcpy(points_.as<DLPOINT>(), points, count * sizeof(DLPOINT));
  count_ = count;
  piece_count_ = 1;
  return true;
}

bool ClipFigure::take(WORD shape, const DLPOINT* points, DWORD count, const BYTE* types) {
  if (shape != 3) return assign(points, count);
  if (count == 0 || types == nullptr) return false;
  // The segments first, so that the walk fits its buffer.
  DWORD curves = 0;
  for (DWORD i = 1; i < count;) {
    if (types[i] != 0) {
      if (count - i < 3) return false;
      ++curves;
      i += 3;
    } else {
      ++i;
    }
  }
  const DWORD lines = count - 1 - 3 * curves;
  // Each curve's share of the corners a clip can carry.
  const DWORD most_steps = curves == 0 ? 1 : std::max<DWORD>((kMaxPoints - 1 - lines) / curves, 1);
  ULONGLONG total = 1 + lines;
  for (DWORD i = 1; i < count;) {
    if (types[i] == 0) {
      ++i;
      continue;
    }
    total += curve_steps(&points[i - 1], most_steps);
    i += 3;
  }
  if (!points_.allocate(total * sizeof(DLPOINT))) return false;
  DLPOINT* out = points_.as<DLPOINT>();
  DWORD n = 0;
  out[n++] = points[0];
  for (DWORD i = 1; i < count;) {
    if (types[i] == 0) {
      out[n++] = points[i++];
      continue;
    }
    const DLPOINT* p = &points[i - 1];
    const DWORD steps = curve_steps(p, most_steps);
    for (DWORD k = 1; k <= steps; ++k) {
      const double t = static_cast<double>(k) / steps;
      const double u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
      out[n++] = DLPOINT{round_long(a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x),
                         round_long(a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y)};
    }
    i += 3;
  }
  count_ = n;
  piece_count_ = 1;
  return true;
}

// One side's cut: each edge keeps its end inside and adds its crossing of the side; what lies
// beyond is walked along the side.
bool ClipFigure::cut_side(LONG edge, Side side) {
  if (count_ == 0) return true;
  const auto inside = [&](const DLPOINT& p) {
    switch (side) {
      case Side::Left: return p.x >= edge;
      case Side::Right: return p.x <= edge;
      case Side::Top: return p.y >= edge;
      case Side::Bottom: return p.y <= edge;
    }
    return false;
  };
  // Where the edge from a to b crosses the side's line.
  const auto crossing = [&](const DLPOINT& a, const DLPOINT& b) {
    if (side == Side::Left || side == Side::Right) {
      const double t = (static_cast<double>(edge) - a.x) / (static_cast<double>(b.x) - a.x);
      return DLPOINT{edge, round_long(a.y + t * (static_cast<double>(b.y) - a.y))};
    }
    const double t = (static_cast<double>(edge) - a.y) / (static_cast<double>(b.y) - a.y);
    return DLPOINT{round_long(a.x + t * (static_cast<double>(b.x) - a.x)), edge};
  };
  Buffer next(memory_);
  if (!next.allocate(2 * ULONGLONG{count_} * sizeof(DLPOINT))) return false;
  DLPOINT* out = next.as<DLPOINT>();
  const DLPOINT* in = data();
  DWORD n = 0;
  const auto add = [&](const DLPOINT& p) {
    if (n == 0 || !same(out[n - 1], p)) out[n++] = p;
  };
  for (DWORD i = 0; i < count_; ++i) {
    const DLPOINT& a = in[i == 0 ? count_ - 1 : i - 1];
    const DLPOINT& b = in[i];
    const bool a_in = inside(a);
    const bool b_in = inside(b);
    if (a_in != b_in) add(crossing(a, b));
    if (b_in) add(b);
  }
  while (n > 1 && same(out[n - 1], out[0])) --n;
  points_.swap(next);
  count_ = n;
  return true;
}

bool ClipFigure::cut(const DLRECT& box) {
  piece_count_ = 1;
  return cut_side(box.left, Side::Left) && cut_side(box.right, Side::Right) && cut_side(box.top, Side::Top) &&
         cut_side(box.bottom, Side::Bottom);
}

bool ClipFigure::has_area() const { return encloses(data(), count_); }

// ---- The pieces ----

bool ClipFigure::separate(const DLRECT& box, FillRule rule) {
  piece_count_ = 1;
  return find_pieces(box, rule);
}

const DLPOINT* ClipFigure::piece(DWORD index, DWORD& points) const {
  if (piece_count_ <= 1) {
    points = count_;
    return data();
  }
  const auto* starts = piece_starts_.as<DWORD>();
  points = starts[index + 1] - starts[index];
  return data() + starts[index];
}

// The cut figure is right everywhere inside the box (each side's cut keeps how often the
// figure winds round every point on its inner side), but its edges along the box's sides may
// walk there and back where the figure has nothing. What the figure holds along the sides is
// known exactly: just inside a side, the cut figure winds as often as its side edges, added
// up, go round the box there. So the side edges are replaced by that sum, once for each time
// round (by winding), or once where it is odd (by the other fill rule), and nothing where the
// figure has nothing there: every corner then still has as many edges leaving as arriving (by
// the other rule, an even number), the figure winds round every point inside as before, and no
// edge lies where it holds nothing. Its edges are walked into closed outlines, one for each set
// of edges that meet; outlines that cross are joined where they meet (so that no dot is
// enclosed by two of them), and each becomes a piece. An outline that encloses nothing (its
// points on one line) adds nothing to what the figure holds and is left out.
//
// Every piece of one figure reaches the box's border (the figure's edges are one closed walk,
// so a set of them that met nothing on the border would be all of them), and a piece that
// winds round another's point on the border passes through that point; so a piece wholly
// inside another that it does not touch does not come of one figure. Should it come, no walk
// could join the two without inking something, and the pieces are not told.
bool ClipFigure::find_pieces(const DLRECT& box, FillRule rule) {
  const bool winding = rule == FillRule::Winding;
  const DWORD n = count_;
  const LONGLONG w = LONGLONG{box.right} - box.left;
  const LONGLONG h = LONGLONG{box.bottom} - box.top;
  if (n < 3 || w <= 0 || h <= 0 || w > kMaxSeparatedSide || h > kMaxSeparatedSide) return false;
  const DLPOINT* p = data();
  const LONGLONG perimeter = 2 * (w + h);

  // The places where something meets the border: the corners, every point of the figure on
  // it, and the end of the round (the top left corner again).
  Buffer place_buffer(memory_);
  if (!place_buffer.allocate((2 * ULONGLONG{n} + 5) * sizeof(LONGLONG))) return false;
  auto* places = place_buffer.as<LONGLONG>();
  DWORD place_count = 0;
  for (const LONGLONG corner : {LONGLONG{0}, w, w + h, 2 * w + h, perimeter}) places[place_count++] = corner;
  bool any_side_edge = false;
  for (DWORD i = 0; i < n; ++i) {
    BorderSide side{};
    any_side_edge = any_side_edge || along_side(p[i], p[(i + 1) % n], box, side);
    border_places(p[i], box, [&](LONGLONG place) { places[place_count++] = place; });
  }
  // Nothing runs along the sides: the cut figure is its one piece.
  if (!any_side_edge) return true;
  std::sort(places, places + place_count);
  place_count = static_cast<DWORD>(std::unique(places, places + place_count) - places);
  const DWORD spans = place_count - 1;  // [places[k], places[k + 1])
  const auto index_of = [&](LONGLONG place) {
    return static_cast<DWORD>(std::lower_bound(places, places + place_count, place) - places);
  };

  // How far the side edges go round the box over each span between those places.
  Buffer round_buffer(memory_);
  if (!round_buffer.allocate((ULONGLONG{spans} + 1) * sizeof(LONGLONG))) return false;
  auto* rounds = round_buffer.as<LONGLONG>();
  DWORD inner_edges = 0;
  for (DWORD i = 0; i < n; ++i) {
    const DLPOINT& a = p[i];
    const DLPOINT& b = p[(i + 1) % n];
    BorderSide side{};
    if (!along_side(a, b, box, side)) {
      if (!same(a, b)) ++inner_edges;
      continue;
    }
    const LONGLONG from = side_place(a, side, box);
    const LONGLONG to = side_place(b, side, box);
    if (from < to) {
      rounds[index_of(from)] += 1;
      rounds[index_of(to)] -= 1;
    } else if (to < from) {
      rounds[index_of(to)] -= 1;
      rounds[index_of(from)] += 1;
    }
  }
  // The edges of the outline: the figure's own inside the box, then the side edges as often
  // as the figure goes round there.
  ULONGLONG side_edges = 0;
  LONGLONG running = 0;
  for (DWORD k = 0; k < spans; ++k) {
    running += rounds[k];
    rounds[k] = running;
    side_edges += winding ? static_cast<ULONGLONG>(running < 0 ? -running : running) : (running & 1);
  }
  const ULONGLONG edge_total = inner_edges + side_edges;
  // Fewer than three edges enclose nothing: the figure holds nothing in the box.
  if (edge_total < 3) {
    count_ = 0;
    piece_count_ = 0;
    return true;
  }
  if (edge_total > kMaxPoints) return false;
  const auto edge_count = static_cast<DWORD>(edge_total);
  struct Edge {
    DLPOINT from;
    DLPOINT to;
  };
  Buffer edge_buffer(memory_);
  if (!edge_buffer.allocate(ULONGLONG{edge_count} * sizeof(Edge))) return false;
  auto* edges = edge_buffer.as<Edge>();
  DWORD e = 0;
  for (DWORD i = 0; i < n; ++i) {
    const DLPOINT& a = p[i];
    const DLPOINT& b = p[(i + 1) % n];
    BorderSide side{};
    if (!along_side(a, b, box, side) && !same(a, b)) edges[e++] = Edge{a, b};
  }
  for (DWORD k = 0; k < spans; ++k) {
    const DLPOINT a = place_point(places[k], box);
    const DLPOINT b = place_point(places[k + 1], box);
    const LONGLONG times = winding ? (rounds[k] < 0 ? -rounds[k] : rounds[k]) : (rounds[k] & 1);
    for (LONGLONG t = 0; t < times; ++t) edges[e++] = rounds[k] > 0 || !winding ? Edge{a, b} : Edge{b, a};
  }

  // The edges at each point: leaving it (by winding, where the sense of each edge counts), or
  // at either end (by the other rule, where it does not).
  const DWORD ends = winding ? edge_count : 2 * edge_count;
  struct End {
    DLPOINT at;
    DWORD edge;
  };
  Buffer end_buffer(memory_);
  Buffer used_buffer(memory_);
  Buffer walk_buffer(memory_);
  Buffer out_buffer(memory_);
  Buffer start_buffer(memory_);
  if (!end_buffer.allocate(ULONGLONG{ends} * sizeof(End)) || !used_buffer.allocate(edge_count) ||
      !walk_buffer.allocate((ULONGLONG{edge_count} + 1) * 2 * sizeof(DWORD)) ||
      !out_buffer.allocate((ULONGLONG{edge_count} + kMaxPieces + 1) * sizeof(DLPOINT)) ||
      !start_buffer.allocate((ULONGLONG{kMaxPieces} + 1) * sizeof(DWORD))) {
    return false;
  }
  auto* at_points = end_buffer.as<End>();
  for (DWORD k = 0; k < edge_count; ++k) {
    at_points[winding ? k : 2 * k] = End{edges[k].from, k};
    if (!winding) at_points[2 * k + 1] = End{edges[k].to, k};
  }
  std::sort(at_points, at_points + ends, [](const End& x, const End& y) {
    return less_point(x.at, y.at) || (!less_point(y.at, x.at) && x.edge < y.edge);
  });
  BYTE* used = used_buffer.as<BYTE>();
  // The walk: a stack of (point's first end, edge it was reached by); a point that has no
  // edge left goes to the outline, which so comes out closed and backwards.
  auto* stack = walk_buffer.as<DWORD>();
  auto* out = out_buffer.as<DLPOINT>();
  auto* starts = start_buffer.as<DWORD>();
  const auto first_end = [&](const DLPOINT& q) {
    return static_cast<DWORD>(std::lower_bound(at_points, at_points + ends, q,
                                               [](const End& x, const DLPOINT& y) { return less_point(x.at, y); }) -
                              at_points);
  };
  const auto next_edge = [&](DWORD& end, const DLPOINT& q) -> bool {
    while (end < ends && same(at_points[end].at, q)) {
      if (used[at_points[end].edge] == 0) return true;
      ++end;
    }
    return false;
  };
  DLRECT bounds[kMaxPieces];
  DWORD out_count = 0;
  DWORD pieces = 0;
  for (DWORD k = 0; k < edge_count; ++k) {
    if (used[k] != 0) continue;
    if (pieces == kMaxPieces) return false;
    const DWORD piece_start = out_count;
    stack[0] = first_end(edges[k].from);
    stack[1] = 0;
    DWORD depth = 1;
    DLPOINT last{};
    bool have_last = false;
    while (depth > 0) {
      DWORD& end = stack[2 * (depth - 1)];
      const DLPOINT here = at_points[end].at;
      if (next_edge(end, here)) {
        const DWORD taken = at_points[end].edge;
        used[taken] = 1;
        const DLPOINT there = same(edges[taken].from, here) ? edges[taken].to : edges[taken].from;
        stack[2 * depth] = first_end(there);
        stack[2 * depth + 1] = taken;
        ++depth;
        continue;
      }
      if (!have_last || !same(last, here)) out[out_count++] = here;
      last = here;
      have_last = true;
      --depth;
    }
    // Backwards, closed: turned round, with the repeated first point left out.
    std::reverse(out + piece_start, out + out_count);
    while (out_count - piece_start > 1 && same(out[out_count - 1], out[piece_start])) --out_count;
    if (!encloses(out + piece_start, out_count - piece_start)) {
      out_count = piece_start;
      continue;
    }
    DLRECT& piece_box = bounds[pieces];
    piece_box = DLRECT{kLongMax, kLongMax, kLongMin, kLongMin};
    for (DWORD i = piece_start; i < out_count; ++i) {
      piece_box = DLRECT{std::min(piece_box.left, out[i].x), std::min(piece_box.top, out[i].y),
                         std::max(piece_box.right, out[i].x), std::max(piece_box.bottom, out[i].y)};
    }
    starts[pieces++] = piece_start;
  }
  starts[pieces] = out_count;
  if (!join_meeting_pieces(out_buffer, out_count, starts, bounds, pieces)) return false;
  if (out_count > kMaxPoints) return false;
  points_.swap(out_buffer);
  piece_starts_.swap(start_buffer);
  count_ = out_count;
  piece_count_ = pieces;
  return true;
}

// Where two pieces' outlines meet: edge edge_a of a (from a[edge_a] to the next point) and
// edge_b of b share the point at. Only edges that reach into both pieces' boxes can meet;
// those are swept down by their tops, each compared with the other piece's edges that reach
// as far down. Without a meeting, one piece may still lie inside the other (Inside). Unknown
// when memory or the budget of comparisons runs out.
ClipFigure::Contact ClipFigure::find_contact(const DLPOINT* a, DWORD na, const DLRECT& box_a, const DLPOINT* b,
                                             DWORD nb, const DLRECT& box_b, ULONGLONG& budget, DWORD& edge_a,
                                             DWORD& edge_b, DLPOINT& at) const {
  const DLRECT common{std::max(box_a.left, box_b.left), std::max(box_a.top, box_b.top),
                      std::min(box_a.right, box_b.right), std::min(box_a.bottom, box_b.bottom)};
  struct Edge {
    LONG top, bottom, left, right;
    DWORD index;
    DWORD piece;
  };
  Buffer edge_buffer(memory_);
  Buffer active_buffer(memory_);
  const DWORD total = na + nb;
  if (!edge_buffer.allocate(ULONGLONG{total} * sizeof(Edge)) ||
      !active_buffer.allocate(ULONGLONG{total} * sizeof(DWORD))) {
    return Contact::Unknown;
  }
  auto* edges = edge_buffer.as<Edge>();
  const DLPOINT* polygons[2] = {a, b};
  const DWORD sizes[2] = {na, nb};
  DWORD count = 0;
  for (DWORD piece = 0; piece < 2; ++piece) {
    const DLPOINT* p = polygons[piece];
    for (DWORD i = 0; i < sizes[piece]; ++i) {
      const DLPOINT& u = p[i];
      const DLPOINT& v = p[i + 1 == sizes[piece] ? 0 : i + 1];
      const Edge e{std::min(u.y, v.y), std::max(u.y, v.y), std::min(u.x, v.x), std::max(u.x, v.x), i, piece};
      if (e.bottom < common.top || e.top > common.bottom || e.right < common.left || e.left > common.right) continue;
      edges[count++] = e;
    }
  }
  std::sort(edges, edges + count, [](const Edge& x, const Edge& y) { return x.top < y.top; });
  // Each piece's edges seen so far that may still reach the next edge's top.
  auto* active = active_buffer.as<DWORD>();
  DWORD* lists[2] = {active, active + na};
  DWORD listed[2] = {0, 0};
  for (DWORD k = 0; k < count; ++k) {
    const Edge& e = edges[k];
    DWORD* others = lists[1 - e.piece];
    DWORD& other_count = listed[1 - e.piece];
    DWORD kept = 0;
    for (DWORD m = 0; m < other_count; ++m) {
      const Edge& o = edges[others[m]];
      if (o.bottom < e.top) continue;
      others[kept++] = others[m];
      if (o.right < e.left || o.left > e.right) continue;
      if (budget == 0) return Contact::Unknown;
      --budget;
      const Edge& from_a = e.piece == 0 ? e : o;
      const Edge& from_b = e.piece == 0 ? o : e;
      const DLPOINT& a1 = a[from_a.index];
      const DLPOINT& a2 = a[from_a.index + 1 == na ? 0 : from_a.index + 1];
      const DLPOINT& b1 = b[from_b.index];
      const DLPOINT& b2 = b[from_b.index + 1 == nb ? 0 : from_b.index + 1];
      if (edges_meet(a1, a2, b1, b2, at)) {
        edge_a = from_a.index;
        edge_b = from_b.index;
        return Contact::Edges;
      }
    }
    other_count = kept;
    lists[e.piece][listed[e.piece]++] = k;
  }
  const auto holds = [](const DLRECT& box, const DLPOINT& r) {
    return box.left <= r.x && r.x <= box.right && box.top <= r.y && r.y <= box.bottom;
  };
  if ((holds(box_b, a[0]) && winding_round(a[0], b, nb) != 0) ||
      (holds(box_a, b[0]) && winding_round(b[0], a, na) != 0)) {
    return Contact::Inside;
  }
  return Contact::None;
}

// Joins pieces that share a point until no two do; the pieces lie one after another in points,
// piece k from starts[k] to starts[k + 1]. Two pieces are joined through the point at which
// they meet: the first up to its edge there, the point, the whole second from the point round
// to it again, the point, and the rest of the first. False when a piece lies inside another
// without touching it, or when memory or the search's budget runs out.
bool ClipFigure::join_meeting_pieces(Buffer& points, DWORD& count, DWORD* starts, DLRECT* bounds,
                                     DWORD& pieces) const {
  ULONGLONG budget = kMaxEdgeTests;
  for (bool joined = true; joined;) {
    joined = false;
    for (DWORD a = 0; a < pieces && !joined; ++a) {
      for (DWORD b = a + 1; b < pieces && !joined; ++b) {
        if (boxes_apart(bounds[a], bounds[b])) continue;
        const DLPOINT* p = points.as<DLPOINT>();
        const DWORD na = starts[a + 1] - starts[a];
        const DWORD nb = starts[b + 1] - starts[b];
        DWORD edge_a = 0;
        DWORD edge_b = 0;
        DLPOINT at{};
        const Contact contact = find_contact(p + starts[a], na, bounds[a], p + starts[b], nb, bounds[b],
                                             budget, edge_a, edge_b, at);
        if (contact == Contact::None) continue;
        if (contact != Contact::Edges) return false;

        Buffer out_buffer(memory_);
        if (!out_buffer.allocate((ULONGLONG{count} + 2) * sizeof(DLPOINT))) return false;
        auto* out = out_buffer.as<DLPOINT>();
        DWORD new_starts[kMaxPieces + 1];
        DLRECT new_bounds[kMaxPieces];
        DWORD n = 0;
        DWORD kept = 0;
        for (DWORD k = 0; k < pieces; ++k) {
          if (k == a || k == b) continue;
          new_starts[kept] = n;
          new_bounds[kept++] = bounds[k];
          for (DWORD i = starts[k]; i < starts[k + 1]; ++i) out[n++] = p[i];
        }
        const DWORD first = n;
        const auto add = [&](const DLPOINT& q) {
          if (n == first || !same(out[n - 1], q)) out[n++] = q;
        };
        const DLPOINT* pa = p + starts[a];
        const DLPOINT* pb = p + starts[b];
        for (DWORD i = 0; i <= edge_a; ++i) add(pa[i]);
        add(at);
        for (DWORD k = 1; k <= nb; ++k) add(pb[(edge_b + k) % nb]);
        add(at);
        for (DWORD i = edge_a + 1; i < na; ++i) add(pa[i]);
        while (n - first > 1 && same(out[n - 1], out[first])) --n;
        if (n - first < 3) return false;
        new_starts[kept] = first;
        new_bounds[kept++] = DLRECT{std::min(bounds[a].left, bounds[b].left), std::min(bounds[a].top, bounds[b].top),
                                    std::max(bounds[a].right, bounds[b].right),
                                    std::max(bounds[a].bottom, bounds[b].bottom)};
        new_starts[kept] = n;
        for (DWORD k = 0; k <= kept; ++k) starts[k] = new_starts[k];
        for (DWORD k = 0; k < kept; ++k) bounds[k] = new_bounds[k];
        pieces = kept;
        count = n;
        points.swap(out_buffer);
        joined = true;
      }
    }
  }
  return true;
}
