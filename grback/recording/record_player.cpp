// The record player: a bounded reader over the file, one handler per record code, and the
// moving and cutting rules that place a recorded page on its target.
#include "grback/recording/record_player.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "grback/entry/dispatch.h"
#include "grback/drawing/font_store.h"
#include "grback/recording/record_file.h"

namespace pdl {

namespace {

constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr DWORD kErrorInvalidData = 13;  // ERROR_INVALID_DATA: a record that does not hold together

// Memory for a record's variable part, given back when the record is done.
class GlobalBuffer {
 public:
  GlobalBuffer() = default;
  ~GlobalBuffer() { reset(); }
  GlobalBuffer(const GlobalBuffer&) = delete;
  GlobalBuffer& operator=(const GlobalBuffer&) = delete;
  bool allocate(DWORD n) {
    reset();
    if (n == 0) return true;
    p_ = static_cast<BYTE*>(GlobalAlloc(GPTR, n));
    return p_ != nullptr;
  }
  void reset() {
    if (p_ != nullptr) GlobalFree(p_);
    p_ = nullptr;
  }
  BYTE* get() const { return p_; }
  void swap(GlobalBuffer& other) { std::swap(p_, other.p_); }

 private:
  BYTE* p_ = nullptr;
};

bool seek_to(HANDLE file, DWORD offset) {
  LONG high = 0;
  return SetFilePointer(file, static_cast<LONG>(offset), &high, FILE_BEGIN) == offset && high == 0;
}

// Reads only within [position, end): a request that does not fit fails before any byte
// is read, as the end of what was recorded. A request that fits but cannot be read (the read
// or the seek fails, or the file holds less than it should) is a failure of the file, which
// failed() then reports: what stood there is lost, not absent.
class Reader {
 public:
  Reader(HANDLE file, DWORD start, DWORD end) : file_(file), position_(start), end_(end) {}
  bool start() { return position_ <= end_ && seek(position_); }
  bool read(void* out, DWORD n) {
    if (n > end_ - position_) return false;
    auto* p = static_cast<BYTE*>(out);
    while (n > 0) {
      const DWORD piece = std::min(n, kFilePieceSize);
      DWORD got = 0;
      if (!ReadFile(file_, p, piece, &got, nullptr)) return fail(GetLastError());
      if (got != piece) return fail(ERROR_HANDLE_EOF);
      position_ += piece;
      p += piece;
      n -= piece;
    }
    return true;
  }
  bool skip(DWORD n) {
    if (n > end_ - position_) return false;
    position_ += n;
    return n == 0 || seek(position_);
  }
  bool fits(ULONGLONG n) const { return n <= end_ - position_; }
  DWORD position() const { return position_; }
  // Back to a place read before, to read a record again.
  bool rewind(DWORD position) {
    position_ = position;
    return seek(position_);
  }
  bool failed() const { return failed_; }
  // The error of the read or seek that failed.
  DWORD error() const { return error_; }

 private:
  bool seek(DWORD offset) {
    if (seek_to(file_, offset)) return true;
    return fail(GetLastError());
  }
  bool fail(DWORD error) {
    failed_ = true;
    error_ = error != ERROR_SUCCESS ? error : ERROR_READ_FAULT;
    return false;
  }

  HANDLE file_;
  DWORD position_;
  DWORD end_;
  bool failed_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

// The u32 fields of a fixed part, in order.
class Fields {
 public:
  explicit Fields(const BYTE* p) : p_(p) {}
  DWORD next() {
    const DWORD v = read_le32(p_ + at_);
    at_ += 4;
    return v;
  }
  LONG next_signed() { return static_cast<LONG>(next()); }
  void bytes(void* out, DWORD n) {
    std::memcpy(out, p_ + at_, n);
    at_ += n;
  }
  void skip(DWORD n) { at_ += n; }

 private:
  const BYTE* p_;
  DWORD at_ = 0;
};

DLATTRIB read_attributes(Fields& f) {
  DLATTRIB a{};
  a.sRop2 = static_cast<SHORT>(f.next());
  const DWORD mode = f.next();
  a.bDrawMode = static_cast<BYTE>(mode);
  a.bReserved = static_cast<BYTE>(mode >> 8);
  a.dwColor1 = f.next();
  a.dwColor2 = f.next();
  a.wImageMode = static_cast<WORD>(f.next());
  return a;
}

DLRECT read_rect(Fields& f) {
  DLRECT r{};
  r.left = f.next_signed();
  r.top = f.next_signed();
  r.right = f.next_signed();
  r.bottom = f.next_signed();
  return r;
}

bool all_zero(const DLRECT& r) { return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0; }

LONG clamp_long(LONGLONG v) { return static_cast<LONG>(std::clamp<LONGLONG>(v, kLongMin, kLongMax)); }

DLTEXTINFO read_text_part(Fields& f) {
  DLTEXTINFO t{};
  t.wFontKind = static_cast<WORD>(f.next());
  t.wFontNumber = static_cast<WORD>(f.next());
  t.dwReserved = f.next();
  t.wHeight = static_cast<WORD>(f.next());
  t.wWidth = static_cast<WORD>(f.next());
  t.sAngle = static_cast<SHORT>(f.next());
  t.wBoldWidening = static_cast<WORD>(f.next());
  t.wMaxIncrement = static_cast<WORD>(f.next());
  t.wInternalLeading = static_cast<WORD>(f.next());
  t.wReserved2 = static_cast<WORD>(f.next());
  t.wAscender = static_cast<WORD>(f.next());
  t.bBoldSimulation = static_cast<BYTE>(f.next());
  t.bBoldSimulationHigh = 0;
  t.wWeight = static_cast<WORD>(f.next());
  t.sWeightValue = static_cast<SHORT>(f.next());
  t.sFixedPitchWidth = static_cast<SHORT>(f.next());
  t.sRotation = static_cast<SHORT>(f.next());
  t.bUnderline = static_cast<BYTE>(f.next());
  t.bStrikeOut = static_cast<BYTE>(f.next());
  t.bCharSet = static_cast<BYTE>(f.next());
  t.bPitchFamily = static_cast<BYTE>(f.next());
  f.bytes(t.szFaceName, DL_FACE_NAME_SIZE);
  f.skip(4);
  return t;
}

// A clip figure cut to the clip box. The box is convex, so each of its four sides cuts the
// figure in turn (an edge that crosses a side ends at the crossing, and the part beyond is
// walked along the side): the figure keeps its shape inside the box and nothing of it lies
// outside. A figure that runs out of the box and back in more than once keeps, between its
// pieces, edges that lie on the box's side and are walked there and back. The printer inks
// every dot of a clip's outline, so such a walk would let a one-dot line through along the
// side; separate() therefore keeps edges along the sides only where the figure holds something
// there, and plays apart the outlines the figure then falls into, each a polygon of its own.
//
// Pieces may lie close in any way the figure allows: one hooked under another, so that their
// boxes overlap, or touching or across each other where the figure touches or crosses itself.
// What matters is whether they share a dot: two pieces that do would each draw it, and where
// they overlap the figure's fill rule would not be asked of both together. So pieces whose
// outlines meet are joined into one polygon through a point where they meet (no walk is
// needed: both outlines pass there), and only pieces that share no point are played apart.
class ClipFigure {
 public:
  // Polygons with more corners than a clip can carry are not made.
  static constexpr DWORD kMaxPoints = 0xFFFF;
  // Every record drawn through a clip is played once per piece: a figure that falls into more
  // pieces than this, or crosses the box's sides more often, is kept whole.
  static constexpr DWORD kMaxPieces = 64;
  // Edge pairs compared in the search for where pieces meet, before the figure is kept whole.
  static constexpr ULONGLONG kMaxEdgeTests = ULONGLONG{1} << 24;
  // A box whose sides are no longer than this keeps the products of two coordinate differences
  // within 64 bits, as the tests of where pieces meet compute them exactly.
  static constexpr LONGLONG kMaxSeparatedSide = LONGLONG{1} << 30;

  // The polygon of a recorded figure: its points (mode 2), or a curved path (mode 3) walked
  // as straight segments. False when the memory cannot be had or the path is not whole.
  bool take(WORD shape, const DLPOINT* points, DWORD count, const BYTE* types) {
    if (shape != 3) return assign(points, count);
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
    if (!points_.allocate(static_cast<DWORD>(total * sizeof(DLPOINT)))) return false;
    DLPOINT* out = data();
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
    return true;
  }

  // Cuts the polygon to the box (corners included). False when the memory cannot be had.
  bool cut(const PlayArea& box) {
    return cut_side(box.left, Side::Left) && cut_side(box.right, Side::Right) && cut_side(box.top, Side::Top) &&
           cut_side(box.bottom, Side::Bottom);
  }

  // Whether what is left encloses anything: three corners at least, not all on one line.
  bool has_area() const {
    const DLPOINT* p = data();
    for (DWORD i = 2; i < count_; ++i) {
      const LONGLONG cross = (LONGLONG{p[1].x} - p[0].x) * (LONGLONG{p[i].y} - p[0].y) -
                             (LONGLONG{p[1].y} - p[0].y) * (LONGLONG{p[i].x} - p[0].x);
      if (cross != 0) return true;
    }
    return false;
  }

  const DLPOINT* data() const { return reinterpret_cast<const DLPOINT*>(points_.get()); }
  DLPOINT* data() { return reinterpret_cast<DLPOINT*>(points_.get()); }
  DWORD count() const { return count_; }

  // After cut(): the figure's pieces in the box, one after another in data(). The cut figure
  // is right everywhere inside the box (each side's cut keeps how often the figure winds round
  // every point on its inner side), but its edges along the box's sides may walk there and
  // back where the figure has nothing, and the printer inks every dot of them. What the figure
  // holds along the sides is known exactly: just inside a side, the cut figure winds as often
  // as its side edges, added up, go round the box there. So the side edges are replaced by
  // that sum, once for each time round (by winding), or once where it is odd (by the other
  // fill rule), and nothing where the figure has nothing there: every corner then still has
  // as many edges leaving as arriving (by the other rule, an even number), the figure winds
  // round every point inside as before, and no edge lies where it holds nothing. Its edges are
  // walked into closed outlines, one for each set of edges that meet; outlines that cross are
  // joined where they meet (so that no dot is enclosed by two of them), and each becomes a
  // piece. The figure stays one piece when one piece lies inside another without touching it
  // (no walk can join them without inking something), and when the memory or a bound runs
  // out. The box must be the one the figure was cut to.
  void separate(const PlayArea& box, bool winding) {
    if (!find_pieces(box, winding)) piece_count_ = 1;
  }
  DWORD piece_count() const { return piece_count_; }
  // The first point and the number of points of a piece.
  const DLPOINT* piece(DWORD index, DWORD& points) const {
    if (piece_count_ <= 1) {
      points = count_;
      return data();
    }
    const auto* starts = reinterpret_cast<const DWORD*>(piece_starts_.get());
    points = starts[index + 1] - starts[index];
    return data() + starts[index];
  }

 private:
  enum class Side { Left, Right, Top, Bottom };

  static double twice_area(const DLPOINT* p, DWORD n) {
    double sum = 0;
    for (DWORD i = 0; i < n; ++i) {
      const DLPOINT& a = p[i];
      const DLPOINT& b = p[i + 1 == n ? 0 : i + 1];
      sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return sum;
  }

  // A side's places: along the top from its left end, down the right side, back along the
  // bottom and up the left side, so that each side's places run from one corner to the next.
  static LONGLONG side_place(const DLPOINT& p, Side side, const PlayArea& box) {
    const LONGLONG w = LONGLONG{box.right} - box.left;
    const LONGLONG h = LONGLONG{box.bottom} - box.top;
    switch (side) {
      case Side::Top: return LONGLONG{p.x} - box.left;
      case Side::Right: return w + p.y - box.top;
      case Side::Bottom: return w + h + box.right - p.x;
      case Side::Left: return 2 * w + h + box.bottom - p.y;
    }
    return 0;
  }

  // The side an edge lies along, if any.
  static bool along_side(const DLPOINT& a, const DLPOINT& b, const PlayArea& box, Side& side) {
    if (a.y == box.top && b.y == box.top) {
      side = Side::Top;
    } else if (a.x == box.right && b.x == box.right) {
      side = Side::Right;
    } else if (a.y == box.bottom && b.y == box.bottom) {
      side = Side::Bottom;
    } else if (a.x == box.left && b.x == box.left) {
      side = Side::Left;
    } else {
      return false;
    }
    return true;
  }

  static DLPOINT place_point(LONGLONG place, const PlayArea& box) {
    const LONGLONG w = LONGLONG{box.right} - box.left;
    const LONGLONG h = LONGLONG{box.bottom} - box.top;
    if (place <= w) return DLPOINT{static_cast<LONG>(box.left + place), box.top};
    if (place <= w + h) return DLPOINT{box.right, static_cast<LONG>(box.top + (place - w))};
    if (place <= 2 * w + h) return DLPOINT{static_cast<LONG>(box.right - (place - w - h)), box.bottom};
    if (place < 2 * (w + h)) return DLPOINT{box.left, static_cast<LONG>(box.bottom - (place - 2 * w - h))};
    return DLPOINT{box.left, box.top};
  }

  static bool on_border(const DLPOINT& p, const PlayArea& box) {
    return p.x == box.left || p.x == box.right || p.y == box.top || p.y == box.bottom;
  }

  // The places on the box's sides of a point on its border (two at a corner).
  template <typename Add>
  static void border_places(const DLPOINT& p, const PlayArea& box, Add add) {
    if (p.y == box.top) add(side_place(p, Side::Top, box));
    if (p.x == box.right) add(side_place(p, Side::Right, box));
    if (p.y == box.bottom) add(side_place(p, Side::Bottom, box));
    if (p.x == box.left) add(side_place(p, Side::Left, box));
  }

  static bool less_point(const DLPOINT& a, const DLPOINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }

  bool find_pieces(const PlayArea& box, bool winding) {
    piece_count_ = 1;
    const DWORD n = count_;
    const LONGLONG w = LONGLONG{box.right} - box.left;
    const LONGLONG h = LONGLONG{box.bottom} - box.top;
    if (n < 3 || w <= 0 || h <= 0 || w > kMaxSeparatedSide || h > kMaxSeparatedSide) return false;
    const DLPOINT* p = data();
    const LONGLONG perimeter = 2 * (w + h);

    // The places where something meets the border: the corners, every point of the figure on
    // it, and the end of the round (the top left corner again).
    GlobalBuffer place_buffer;
    if (!place_buffer.allocate((2 * n + 5) * static_cast<DWORD>(sizeof(LONGLONG)))) return false;
    auto* places = reinterpret_cast<LONGLONG*>(place_buffer.get());
    DWORD place_count = 0;
    for (const LONGLONG corner : {LONGLONG{0}, w, w + h, 2 * w + h, perimeter}) places[place_count++] = corner;
    bool any_side_edge = false;
    for (DWORD i = 0; i < n; ++i) {
      Side side{};
      any_side_edge = any_side_edge || along_side(p[i], p[(i + 1) % n], box, side);
      border_places(p[i], box, [&](LONGLONG place) { places[place_count++] = place; });
    }
    if (!any_side_edge) return false;
    std::sort(places, places + place_count);
    place_count = static_cast<DWORD>(std::unique(places, places + place_count) - places);
    const DWORD spans = place_count - 1;  // [places[k], places[k + 1])
    const auto index_of = [&](LONGLONG place) {
      return static_cast<DWORD>(std::lower_bound(places, places + place_count, place) - places);
    };

    // How far the side edges go round the box over each span between those places.
    GlobalBuffer round_buffer;
    if (!round_buffer.allocate((spans + 1) * static_cast<DWORD>(sizeof(LONGLONG)))) return false;
    auto* rounds = reinterpret_cast<LONGLONG*>(round_buffer.get());
    DWORD inner_edges = 0;
    for (DWORD i = 0; i < n; ++i) {
      const DLPOINT& a = p[i];
      const DLPOINT& b = p[(i + 1) % n];
      Side side{};
      if (!along_side(a, b, box, side)) {
        if (a.x != b.x || a.y != b.y) ++inner_edges;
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
    if (edge_total < 3 || edge_total > kMaxPoints) return false;
    const auto edge_count = static_cast<DWORD>(edge_total);
    struct Edge {
      DLPOINT from;
      DLPOINT to;
    };
    GlobalBuffer edge_buffer;
    if (!edge_buffer.allocate(edge_count * static_cast<DWORD>(sizeof(Edge)))) return false;
    auto* edges = reinterpret_cast<Edge*>(edge_buffer.get());
    DWORD e = 0;
    for (DWORD i = 0; i < n; ++i) {
      const DLPOINT& a = p[i];
      const DLPOINT& b = p[(i + 1) % n];
      Side side{};
      if (!along_side(a, b, box, side) && (a.x != b.x || a.y != b.y)) edges[e++] = Edge{a, b};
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
    GlobalBuffer end_buffer;
    GlobalBuffer used_buffer;
    GlobalBuffer walk_buffer;
    GlobalBuffer out_buffer;
    GlobalBuffer start_buffer;
    if (!end_buffer.allocate(ends * static_cast<DWORD>(sizeof(End))) || !used_buffer.allocate(edge_count) ||
        !walk_buffer.allocate((edge_count + 1) * static_cast<DWORD>(2 * sizeof(DWORD))) ||
        !out_buffer.allocate((edge_count + kMaxPieces + 1) * static_cast<DWORD>(sizeof(DLPOINT))) ||
        !start_buffer.allocate((kMaxPieces + 1) * static_cast<DWORD>(sizeof(DWORD)))) {
      return false;
    }
    auto* at_points = reinterpret_cast<End*>(end_buffer.get());
    for (DWORD k = 0; k < edge_count; ++k) {
      at_points[winding ? k : 2 * k] = End{edges[k].from, k};
      if (!winding) at_points[2 * k + 1] = End{edges[k].to, k};
    }
    std::sort(at_points, at_points + ends, [](const End& x, const End& y) {
      return less_point(x.at, y.at) || (!less_point(y.at, x.at) && x.edge < y.edge);
    });
    BYTE* used = used_buffer.get();
    // The walk: a stack of (point's first end, edge it was reached by); a point that has no
    // edge left goes to the outline, which so comes out closed and backwards.
    auto* stack = reinterpret_cast<DWORD*>(walk_buffer.get());
    auto* out = reinterpret_cast<DLPOINT*>(out_buffer.get());
    auto* starts = reinterpret_cast<DWORD*>(start_buffer.get());
    const auto first_end = [&](const DLPOINT& q) {
      return static_cast<DWORD>(std::lower_bound(at_points, at_points + ends, q,
                                                 [](const End& x, const DLPOINT& y) { return less_point(x.at, y); }) -
                                at_points);
    };
    const auto next_edge = [&](DWORD& end, const DLPOINT& q) -> bool {
      while (end < ends && at_points[end].at.x == q.x && at_points[end].at.y == q.y) {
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
      DWORD depth = 0;
      const DLPOINT start = edges[k].from;
      stack[0] = first_end(start);
      stack[1] = 0;
      depth = 1;
      DLPOINT last{};
      bool have_last = false;
      while (depth > 0) {
        DWORD& end = stack[2 * (depth - 1)];
        const DLPOINT here = at_points[end].at;
        if (next_edge(end, here)) {
          const DWORD taken = at_points[end].edge;
          used[taken] = 1;
          const DLPOINT there = edges[taken].from.x == here.x && edges[taken].from.y == here.y ? edges[taken].to
                                                                                                : edges[taken].from;
          stack[2 * depth] = first_end(there);
          stack[2 * depth + 1] = taken;
          ++depth;
          continue;
        }
        if (!have_last || last.x != here.x || last.y != here.y) out[out_count++] = here;
        last = here;
        have_last = true;
        --depth;
      }
      // Backwards, closed: turned round, with the repeated first point left out.
      std::reverse(out + piece_start, out + out_count);
      while (out_count - piece_start > 1 && out[out_count - 1].x == out[piece_start].x &&
             out[out_count - 1].y == out[piece_start].y) {
        --out_count;
      }
      if (out_count - piece_start < 3 || twice_area(out + piece_start, out_count - piece_start) == 0) return false;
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

  // ---- Where pieces meet ----

  static bool boxes_apart(const DLRECT& a, const DLRECT& b) {
    return a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
  }

  // Which side of the line through p and q the point r lies on: 1 left, -1 right, 0 on it
  // (exact for coordinates of a box no longer than kMaxSeparatedSide).
  static int turn(const DLPOINT& p, const DLPOINT& q, const DLPOINT& r) {
    const LONGLONG v = (LONGLONG{q.x} - p.x) * (LONGLONG{r.y} - p.y) - (LONGLONG{q.y} - p.y) * (LONGLONG{r.x} - p.x);
    return (v > 0) - (v < 0);
  }

  // Whether r, on the line through p and q, lies between them.
  static bool between(const DLPOINT& p, const DLPOINT& q, const DLPOINT& r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  }

  // Whether the edges p1-p2 and q1-q2 share a point, ends included, and one such point: an end
  // lying on the other edge, or where they cross (to the nearest dot).
  static bool edges_meet(const DLPOINT& p1, const DLPOINT& p2, const DLPOINT& q1, const DLPOINT& q2, DLPOINT& at) {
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
  static LONG winding(const DLPOINT& r, const DLPOINT* p, DWORD n) {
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

  enum class Contact { None, Edges, Inside, Unknown };

  // Where two pieces' outlines meet: edge edge_a of a (from a[edge_a] to the next point) and
  // edge_b of b share the point at. Only edges that reach into both pieces' boxes can meet;
  // those are swept down by their tops, each compared with the other piece's edges that reach
  // as far down. Without a meeting, one piece may still lie inside the other (Inside). Unknown
  // when memory or the budget of comparisons runs out.
  static Contact find_contact(const DLPOINT* a, DWORD na, const DLRECT& box_a, const DLPOINT* b, DWORD nb,
                              const DLRECT& box_b, ULONGLONG& budget, DWORD& edge_a, DWORD& edge_b, DLPOINT& at) {
    const DLRECT common{std::max(box_a.left, box_b.left), std::max(box_a.top, box_b.top),
                        std::min(box_a.right, box_b.right), std::min(box_a.bottom, box_b.bottom)};
    struct Edge {
      LONG top, bottom, left, right;
      DWORD index;
      DWORD piece;
    };
    GlobalBuffer edge_buffer;
    GlobalBuffer active_buffer;
    const DWORD total = na + nb;
    if (!edge_buffer.allocate(total * static_cast<DWORD>(sizeof(Edge))) ||
        !active_buffer.allocate(total * static_cast<DWORD>(sizeof(DWORD)))) {
      return Contact::Unknown;
    }
    auto* edges = reinterpret_cast<Edge*>(edge_buffer.get());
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
    auto* active = reinterpret_cast<DWORD*>(active_buffer.get());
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
    if ((holds(box_b, a[0]) && winding(a[0], b, nb) != 0) || (holds(box_a, b[0]) && winding(b[0], a, na) != 0)) {
      return Contact::Inside;
    }
    return Contact::None;
  }

  // Joins pieces that share a point until no two do; the pieces lie one after another in points,
  // piece k from starts[k] to starts[k + 1]. Two pieces are joined through the point at which
  // they meet: the first up to its edge there, the point, the whole second from the point round
  // to it again, the point, and the rest of the first. False when a piece lies inside another
  // without touching it, or when memory or the search's budget runs out.
  static bool join_meeting_pieces(GlobalBuffer& points, DWORD& count, DWORD* starts, DLRECT* bounds, DWORD& pieces) {
    ULONGLONG budget = kMaxEdgeTests;
    for (bool joined = true; joined;) {
      joined = false;
      for (DWORD a = 0; a < pieces && !joined; ++a) {
        for (DWORD b = a + 1; b < pieces && !joined; ++b) {
          if (boxes_apart(bounds[a], bounds[b])) continue;
          const auto* p = reinterpret_cast<const DLPOINT*>(points.get());
          const DWORD na = starts[a + 1] - starts[a];
          const DWORD nb = starts[b + 1] - starts[b];
          DWORD edge_a = 0;
          DWORD edge_b = 0;
          DLPOINT at{};
          const Contact contact =
              find_contact(p + starts[a], na, bounds[a], p + starts[b], nb, bounds[b], budget, edge_a, edge_b, at);
          if (contact == Contact::None) continue;
          if (contact != Contact::Edges) return false;

          GlobalBuffer out_buffer;
          if (!out_buffer.allocate((count + 2) * static_cast<DWORD>(sizeof(DLPOINT)))) return false;
          auto* out = reinterpret_cast<DLPOINT*>(out_buffer.get());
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
            if (n == first || out[n - 1].x != q.x || out[n - 1].y != q.y) out[n++] = q;
          };
          const DLPOINT* pa = p + starts[a];
          const DLPOINT* pb = p + starts[b];
          for (DWORD i = 0; i <= edge_a; ++i) add(pa[i]);
          add(at);
          for (DWORD k = 1; k <= nb; ++k) add(pb[(edge_b + k) % nb]);
          add(at);
          for (DWORD i = edge_a + 1; i < na; ++i) add(pa[i]);
          while (n - first > 1 && out[n - 1].x == out[first].x && out[n - 1].y == out[first].y) --n;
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

  // Straight steps that keep a curve (start, two control points, end) within a quarter dot of
  // its walk: n steps stray at most 3/4 M / n^2, M the larger second difference of its points.
  static DWORD curve_steps(const DLPOINT* p, DWORD most) {
    const auto bend = [](const DLPOINT& a, const DLPOINT& b, const DLPOINT& c) {
      return std::hypot(static_cast<double>(a.x) - 2.0 * b.x + c.x, static_cast<double>(a.y) - 2.0 * b.y + c.y);
    };
    const double m = std::max(bend(p[0], p[1], p[2]), bend(p[1], p[2], p[3]));
    const double steps = std::ceil(std::sqrt(3 * m));
    return steps >= most ? most : std::max<DWORD>(static_cast<DWORD>(steps), 1);
  }

  static LONG round_long(double v) {
    return static_cast<LONG>(std::clamp(std::nearbyint(v), static_cast<double>(kLongMin), static_cast<double>(kLongMax)));
  }

  bool assign(const DLPOINT* points, DWORD count) {
    if (!points_.allocate(count * static_cast<DWORD>(sizeof(DLPOINT)))) return false;
    std::memcpy(points_.get(), points, count * sizeof(DLPOINT));
    count_ = count;
    return true;
  }

  static bool inside(const DLPOINT& p, LONG edge, Side side) {
    switch (side) {
      case Side::Left: return p.x >= edge;
      case Side::Right: return p.x <= edge;
      case Side::Top: return p.y >= edge;
      case Side::Bottom: return p.y <= edge;
    }
    return false;
  }

  // Where the edge from a to b crosses the side's line.
  static DLPOINT crossing(const DLPOINT& a, const DLPOINT& b, LONG edge, Side side) {
    if (side == Side::Left || side == Side::Right) {
      const double t = (static_cast<double>(edge) - a.x) / (static_cast<double>(b.x) - a.x);
      return DLPOINT{edge, round_long(a.y + t * (static_cast<double>(b.y) - a.y))};
    }
    const double t = (static_cast<double>(edge) - a.y) / (static_cast<double>(b.y) - a.y);
    return DLPOINT{round_long(a.x + t * (static_cast<double>(b.x) - a.x)), edge};
  }

  // One side's cut: each edge keeps its end inside and adds its crossing of the side.
  bool cut_side(LONG edge, Side side) {
    if (count_ == 0) return true;
    GlobalBuffer next;
    if (!next.allocate(2 * count_ * static_cast<DWORD>(sizeof(DLPOINT)))) return false;
    auto* out = reinterpret_cast<DLPOINT*>(next.get());
    const DLPOINT* in = data();
    DWORD n = 0;
    const auto add = [&](const DLPOINT& p) {
      if (n == 0 || out[n - 1].x != p.x || out[n - 1].y != p.y) out[n++] = p;
    };
    for (DWORD i = 0; i < count_; ++i) {
      const DLPOINT& a = in[i == 0 ? count_ - 1 : i - 1];
      const DLPOINT& b = in[i];
      const bool a_in = inside(a, edge, side);
      const bool b_in = inside(b, edge, side);
      if (a_in != b_in) add(crossing(a, b, edge, side));
      if (b_in) add(b);
    }
    while (n > 1 && out[n - 1].x == out[0].x && out[n - 1].y == out[0].y) --n;
    points_.swap(next);
    count_ = n;
    return true;
  }

  GlobalBuffer points_;
  DWORD count_ = 0;
  GlobalBuffer piece_starts_;  // piece_count_ + 1 offsets into points_, when more than one
  DWORD piece_count_ = 1;
};

// The pieces of clips that fell apart in the clip box, beyond each one's first (which the
// clip table holds).
class ClipPieces {
 public:
  bool add(DWORD number, HDLCLIP clip) {
    if (count_ == capacity_) {
      const DWORD capacity = capacity_ == 0 ? 16 : 2 * capacity_;
      GlobalBuffer grown;
      if (!grown.allocate(capacity * static_cast<DWORD>(sizeof(Entry)))) return false;
      if (count_ != 0) std::memcpy(grown.get(), entries_.get(), count_ * sizeof(Entry));
      entries_.swap(grown);
      capacity_ = capacity;
    }
    entries()[count_++] = Entry{number, clip};
    return true;
  }
  // A clip record that makes the number anew drops its old pieces.
  void forget(DWORD number) {
    DWORD kept = 0;
    for (DWORD i = 0; i < count_; ++i) {
      if (entries()[i].number != number) entries()[kept++] = entries()[i];
    }
    count_ = kept;
  }
  // The number's further piece of that index (from 0), or null.
  HDLCLIP find(DWORD number, DWORD index) const {
    for (DWORD i = 0; i < count_; ++i) {
      if (entries()[i].number == number && index-- == 0) return entries()[i].clip;
    }
    return nullptr;
  }

 private:
  struct Entry {
    DWORD number;
    HDLCLIP clip;
  };
  Entry* entries() const { return reinterpret_cast<Entry*>(entries_.get()); }

  GlobalBuffer entries_;
  DWORD count_ = 0;
  DWORD capacity_ = 0;
};

// How a handler leaves the replay.
enum class Step {
  Next,       // go on with the next record
  Stop,       // stop with the result so far (end of the file, a record cut short)
  StopFailed  // stop with 1
};

// A pen and a brush with its pattern bytes, as read after a fixed part.
struct Style {
  DLPEN pen{};
  DLBRUSH brush{};
  bool has_pen = false;
  bool has_brush = false;
  GlobalBuffer pattern;
  const DLPEN* pen_or_null() const { return has_pen ? &pen : nullptr; }
  const DLBRUSH* brush_or_null() const { return has_brush ? &brush : nullptr; }
};

bool valid_style_sizes(DWORD pen_size, DWORD brush_size) {
  return (pen_size == 0 || pen_size == kPenPart) && (brush_size == 0 || brush_size >= kBrushPart);
}

class Replay {
 public:
  Replay(Reader& reader, DLINSTANCE* target, PrinterContext& fonts, const PlayArea& area, HDLCLIP* clips,
         DWORD clip_count, RecordLoss loss)
      : in_(reader),
        target_(target),
        fonts_(fonts),
        area_(area),
        clips_(clips),
        clip_count_(clip_count),
        loss_(loss) {}

  SHORT run() {
    SHORT result = 0;
    for (;;) {
      BYTE code_bytes[4];
      if (!in_.read(code_bytes, sizeof code_bytes)) return in_.failed() || lost_ ? 1 : result;
      const DWORD code = read_le32(code_bytes);
      const DWORD record = in_.position();
      piece_ = 0;
      Step step = play(code, result);
      // A record drawn through a clip in pieces is read again for each further piece.
      while (step == Step::Next && more_pieces_ && !in_.failed()) {
        ++piece_;
        if (!in_.rewind(record)) return 1;
        step = play(code, result);
      }
      if (step == Step::StopFailed || in_.failed()) return 1;
      if (step == Step::Stop) return lost_ ? 1 : result;
    }
  }

  // Why the replay ended with 1: the failed read's error, no memory, or a record that does not
  // hold together.
  DWORD error() const {
    if (in_.failed()) return in_.error();
    return short_of_memory_ ? ERROR_NOT_ENOUGH_MEMORY : kErrorInvalidData;
  }

 private:
  Step play(DWORD code, SHORT& result) {
    result = 0;
    switch (code) {
      case kRecordClipPath:
        return play_clip();
      case kRecordCharOut:
      case kRecordCharOutAlias:
        return play_text(false);
      case kRecordStringOut:
      case kRecordStringOutAlias:
        return play_text(true);
      case kRecordRectangle:
        return play_rectangle();
      case kRecordPolyline:
      case kRecordPolygon:
      case kRecordPolyBezier:
        return play_poly(code);
      case kRecordFillRect:
        return play_fill_rect();
      case kRecordBeginNscan:
        return play_begin_spans();
      case kRecordScanline:
        return play_scanline();
      case kRecordEndNscan:
        return play_end_spans();
      case kRecordStretchBlt:
      case kRecordStretchBltScaled:
        return play_stretch_blt(code == kRecordStretchBltScaled);
      case kRecordBitBltEx:
        return play_bit_blt_ex();
      case kRecordPixel:
        return play_pixel();
      case kRecordFontCache:
        return play_glyph(result);
      default:
        // The end record and any code this player does not know end the page.
        return Step::Stop;
    }
  }

  // ---- Helpers ----

  bool read_fixed(BYTE* out, DWORD n) { return in_.read(out, n); }

  bool allocate(GlobalBuffer& buffer, DWORD n) {
    if (buffer.allocate(n)) return true;
    short_of_memory_ = true;
    return false;
  }

  // Reads the pen and brush parts; Stop for a part cut short, StopFailed for sizes that do
  // not agree or memory that cannot be had.
  Step read_style(DWORD pen_size, DWORD brush_size, Style& style) {
    if (!valid_style_sizes(pen_size, brush_size)) return Step::StopFailed;
    BYTE part[kPenPart];
    if (pen_size != 0) {
      if (!in_.read(part, kPenPart)) return Step::Stop;
      Fields f(part);
      style.pen.wKind = static_cast<WORD>(f.next());
      style.pen.wJoin = static_cast<WORD>(f.next());
      style.pen.wCap = static_cast<WORD>(f.next());
      style.pen.wWidth = static_cast<WORD>(f.next());
      style.pen.wReserved = static_cast<WORD>(f.next());
      style.pen.dwMiterLimit = f.next();
      style.pen.dwDashMask = f.next();
      style.pen.dwColor = f.next();
      // Kinds, joins and caps beyond these have no printer command: no caller makes them.
      if (style.pen.wKind > 2 || style.pen.wJoin > 2 || style.pen.wCap > 2) return Step::StopFailed;
      style.has_pen = true;
    }
    if (brush_size != 0) {
      if (!in_.read(part, kBrushPart)) return Step::Stop;
      Fields f(part);
      style.brush.wKind = static_cast<WORD>(f.next());
      style.brush.wOriginX = static_cast<WORD>(f.next());
      style.brush.wOriginY = static_cast<WORD>(f.next());
      style.brush.dwForeColor = f.next();
      style.brush.dwBackColor = f.next();
      style.brush.wBitsPerDot = static_cast<WORD>(f.next());
      style.brush.wPatternSize = static_cast<WORD>(f.next());
      const DWORD pattern = f.next();
      if (pattern != brush_size - kBrushPart ||
          (pattern != 0 &&
           pattern != brush_pattern_bytes(f_kind(style), style.brush.wBitsPerDot, style.brush.wPatternSize))) {
        return Step::StopFailed;
      }
      if (!in_.fits(pattern)) return Step::Stop;
      if (!allocate(style.pattern, pattern)) return Step::StopFailed;
      if (!in_.read(style.pattern.get(), pattern)) return Step::Stop;
      style.brush.pBits = style.pattern.get();
      style.has_brush = true;
    }
    return Step::Next;
  }
  static DWORD f_kind(const Style& s) { return s.brush.wKind; }

  // Skips what follows a fixed part when the record is not drawn.
  Step skip_style(DWORD pen_size, DWORD brush_size) {
    Style unused;
    return read_style(pen_size, brush_size, unused);
  }

  // False when the record must be skipped: its clip was cut away, could not be made, or
  // has a number beyond the table.
  // A clip in pieces gives the piece of this reading of the record.
  bool recorded_clip(DWORD number, HDLCLIP& clip) {
    clip = nullptr;
    more_pieces_ = false;
    if (number == 0) return true;
    if (number > clip_count_) return false;
    clip = piece_ == 0 ? clips_[number - 1] : pieces_.find(number, piece_ - 1);
    more_pieces_ = clip != nullptr && pieces_.find(number, piece_) != nullptr;
    return clip != nullptr;
  }

  HDLCLIP box_clip(LONG left, LONG top, LONG right, LONG bottom) const {
    const DLRECT rect{left, top, right, bottom};
    return DlClipPath(target_, 1, 2, reinterpret_cast<const DLPOINT*>(&rect), nullptr);
  }
  HDLCLIP whole_box_clip() const {
    return box_clip(area_.left, area_.top, clamp_long(LONGLONG{area_.right} + 1),
                    clamp_long(LONGLONG{area_.bottom} + 1));
  }

  LONG move_x(LONG x) const { return clamp_long(LONGLONG{x} + area_.dx); }
  LONG move_y(LONG y) const { return clamp_long(LONGLONG{y} + area_.dy); }

  DLRECT move(const DLRECT& r) const {
    return DLRECT{move_x(r.left), move_y(r.top), move_x(r.right), move_y(r.bottom)};
  }

  // Cuts a moved rectangle (right and bottom excluded) to the clip box; false when empty.
  bool cut(DLRECT& r) const {
    r.left = std::max(r.left, area_.left);
    r.top = std::max(r.top, area_.top);
    r.right = clamp_long(std::min<LONGLONG>(r.right, LONGLONG{area_.right} + 1));
    r.bottom = clamp_long(std::min<LONGLONG>(r.bottom, LONGLONG{area_.bottom} + 1));
    return r.left < r.right && r.top < r.bottom;
  }

  bool read_points(DWORD count, GlobalBuffer& buffer, DLPOINT*& points) {
    if (!allocate(buffer, count * static_cast<DWORD>(sizeof(DLPOINT)))) return false;
    points = reinterpret_cast<DLPOINT*>(buffer.get());
    BYTE raw[8];
    for (DWORD i = 0; i < count; ++i) {
      if (!in_.read(raw, sizeof raw)) return false;
      points[i].x = move_x(static_cast<LONG>(read_le32(raw)));
      points[i].y = move_y(static_cast<LONG>(read_le32(raw + 4)));
    }
    return true;
  }

  // ---- Handlers ----

  Step play_clip() {
    BYTE fixed[kClipPathFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DWORD number = f.next();
    const WORD mode = static_cast<WORD>(f.next());
    const DWORD count = f.next();
    const DWORD point_bytes = f.next();
    const DWORD type_bytes = f.next();
    if (count > 0xFFFF || point_bytes != 8 * count || (type_bytes != 0 && type_bytes != count)) {
      return Step::StopFailed;
    }
    if (!in_.fits(ULONGLONG{point_bytes} + type_bytes)) return Step::Stop;
    // The clip's place in the table is filled only when the clip is made.
    HDLCLIP made = nullptr;
    pieces_.forget(number);
    const WORD shape = mode & 0xFF;
    const bool usable = count != 0 && (shape == 2 || (shape == 1 && count >= 2) || (shape == 3 && type_bytes != 0));
    if (!usable) {
      if (!in_.skip(point_bytes + type_bytes)) return Step::Stop;
    } else {
      GlobalBuffer point_buffer;
      GlobalBuffer type_buffer;
      DLPOINT* points = nullptr;
      if (!in_.fits(point_bytes)) return Step::Stop;
      if (!read_points(count, point_buffer, points))
        return point_buffer.get() == nullptr ? Step::StopFailed : Step::Stop;
      if (!allocate(type_buffer, type_bytes)) return Step::StopFailed;
      if (!in_.read(type_buffer.get(), type_bytes)) return Step::Stop;
      if (shape == 1) {
        // Both corners were moved with the points; the rectangle is cut to the box.
        DLRECT rect{points[0].x, points[0].y, points[1].x, points[1].y};
        if (cut(rect)) made = box_clip(rect.left, rect.top, rect.right, rect.bottom);
      } else {
        const Step step =
            figure_clip(number, mode, count, points, type_bytes != 0 ? type_buffer.get() : nullptr, made);
        if (step != Step::Next) return step;
      }
    }
    if (number >= 1 && number <= clip_count_) clips_[number - 1] = made;
    return Step::Next;
  }

  // A polygon or curved clip, moved: as it is when it lies in the box; else cut to the box
  // (a curve walked as a polygon), so that nothing drawn through it reaches past the box, and
  // made in its separate pieces when it falls apart; none when nothing of it is left.
  Step figure_clip(DWORD number, WORD mode, DWORD count, const DLPOINT* points, const BYTE* types, HDLCLIP& made) {
    made = nullptr;
    // A curve lies within its control points, so their box holds it.
    LONG min_x = kLongMax, min_y = kLongMax, max_x = kLongMin, max_y = kLongMin;
    for (DWORD i = 0; i < count; ++i) {
      min_x = std::min(min_x, points[i].x);
      max_x = std::max(max_x, points[i].x);
      min_y = std::min(min_y, points[i].y);
      max_y = std::max(max_y, points[i].y);
    }
    if (max_x < area_.left || min_x > area_.right || max_y < area_.top || min_y > area_.bottom) return Step::Next;
    if (min_x >= area_.left && max_x <= area_.right && min_y >= area_.top && max_y <= area_.bottom) {
      made = DlClipPath(target_, mode, static_cast<WORD>(count), points, types);
      return Step::Next;
    }
    ClipFigure figure;
    if (!figure.take(mode & 0xFF, points, count, types)) return Step::StopFailed;
    if (!figure.cut(area_)) return Step::StopFailed;
    if (!figure.has_area() || figure.count() > ClipFigure::kMaxPoints) return Step::Next;
    if (number >= 1 && number <= clip_count_) figure.separate(area_, (mode & 0x100) != 0);
    const auto polygon = static_cast<WORD>(2 | (mode & 0xFF00));
    for (DWORD i = 0; i < figure.piece_count(); ++i) {
      DWORD piece_points = 0;
      const DLPOINT* first = figure.piece(i, piece_points);
      const HDLCLIP piece = DlClipPath(target_, polygon, static_cast<WORD>(piece_points), first, nullptr);
      if (piece == nullptr) {
        // A clip short of a piece is not made at all, as a whole one that cannot be.
        made = nullptr;
        pieces_.forget(number);
        return Step::Next;
      }
      if (i == 0) {
        made = piece;
      } else if (!pieces_.add(number, piece)) {
        short_of_memory_ = true;
        return Step::StopFailed;
      }
    }
    return Step::Next;
  }

  Step play_text(bool string) {
    BYTE fixed[kTextFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    LONG x = f.next_signed();
    LONG y = f.next_signed();
    if (string) {
      // The string records keep the low 16 bits of the position.
      x = static_cast<SHORT>(x);
      y = static_cast<SHORT>(y);
    }
    const DLRECT bounds = read_rect(f);
    const DWORD clip_number = f.next();
    const DWORD code_or_bytes = f.next();
    const DWORD count = f.next();
    DLTEXTINFO text = read_text_part(f);
    DLATTRIB attrib = read_attributes(f);
    DWORD text_bytes = 0;
    if (string) {
      text_bytes = code_or_bytes;
      const ULONGLONG expected = text.wFontKind == DL_FONT_BY_NUMBER ? 2ull * count : count;
      if (count > 0xFFFF || text_bytes != expected) return Step::StopFailed;
      if (!in_.fits(text_bytes)) return Step::Stop;
    }
    DLRECT cut_bounds = move(bounds);
    HDLCLIP clip = nullptr;
    bool draw = !all_zero(bounds) && cut(cut_bounds) && recorded_clip(clip_number, clip);
    if (draw && clip_number == 0) {
      clip = box_clip(cut_bounds.left, cut_bounds.top, cut_bounds.right, cut_bounds.bottom);
      draw = clip != nullptr;
    }
    if (!draw) return in_.skip(text_bytes) ? Step::Next : Step::Stop;
    if (!string) {
      DlCharOut(target_, move_x(x), move_y(y), &cut_bounds, clip, static_cast<WORD>(code_or_bytes), &text, &attrib);
      return Step::Next;
    }
    GlobalBuffer bytes;
    if (!allocate(bytes, text_bytes)) return Step::StopFailed;
    if (!in_.read(bytes.get(), text_bytes)) return Step::Stop;
    DlStringOut(target_, move_x(x), move_y(y), &cut_bounds, clip, bytes.get(), static_cast<WORD>(count), &text,
                &attrib);
    return Step::Next;
  }

  Step play_rectangle() {
    BYTE fixed[kRectangleFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DLRECT rect = read_rect(f);
    const DWORD pen_size = f.next();
    const DWORD brush_size = f.next();
    const DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    Style style;
    const Step read = read_style(pen_size, brush_size, style);
    if (read != Step::Next) return read;
    HDLCLIP clip = nullptr;
    DLRECT moved = move(rect);
    if (!recorded_clip(clip_number, clip)) return Step::Next;
    if (style.has_pen) {
      // An outline is only moved: cutting it would draw edges that are not there.
      if (all_zero(rect)) return Step::Next;
      if (clip_number == 0 && (clip = whole_box_clip()) == nullptr) return Step::Next;
    } else if (!cut(moved)) {
      return Step::Next;
    }
    DlRectangle(target_, &moved, style.pen_or_null(), style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_poly(DWORD code) {
    BYTE fixed[kPolyBezierFixed];
    const DWORD size = code == kRecordPolyline  ? kPolylineFixed
                       : code == kRecordPolygon ? kPolygonFixed
                                                : kPolyBezierFixed;
    if (!read_fixed(fixed, size)) return Step::Stop;
    Fields f(fixed);
    const DWORD count = f.next();
    const DWORD point_bytes = f.next();
    const DWORD pen_size = f.next();
    const DWORD brush_size = code == kRecordPolyline ? 0 : f.next();
    const DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    const DWORD fill_mode = code == kRecordPolygon ? f.next() : 0;
    const DWORD type_bytes = code == kRecordPolyBezier ? f.next() : 0;
    const DWORD flags = code == kRecordPolyBezier ? f.next() : 0;
    // A figure without points cannot be drawn; the file is not what it claims to be.
    if (count == 0 || count > 0xFFFF || point_bytes != 8 * count || (type_bytes != 0 && type_bytes != count)) {
      return Step::StopFailed;
    }
    if (!in_.fits(point_bytes)) return Step::Stop;
    GlobalBuffer point_buffer;
    DLPOINT* points = nullptr;
    if (!read_points(count, point_buffer, points)) return point_buffer.get() == nullptr ? Step::StopFailed : Step::Stop;
    Style style;
    const Step read = read_style(pen_size, brush_size, style);
    if (read != Step::Next) return read;
    GlobalBuffer types;
    if (!in_.fits(type_bytes)) return Step::Stop;
    if (!allocate(types, type_bytes)) return Step::StopFailed;
    if (!in_.read(types.get(), type_bytes)) return Step::Stop;

    LONG min_x = kLongMax, min_y = kLongMax, max_x = kLongMin, max_y = kLongMin;
    for (DWORD i = 0; i < count; ++i) {
      min_x = std::min(min_x, points[i].x);
      max_x = std::max(max_x, points[i].x);
      min_y = std::min(min_y, points[i].y);
      max_y = std::max(max_y, points[i].y);
    }
    // An outline reaches past its points (half its width, further at a miter): the figure is
    // inside the box, or outside it, only with that reach, so that no outline is drawn past it.
    LONG reach = 0;
    if (style.has_pen && style.pen.wKind != 1) {
      reach = style.pen.wWidth;
      if (style.pen.wJoin == 2) {
        // Half the width times the miter limit (kept times 256).
        const LONGLONG miter = LONGLONG{style.pen.wWidth} * std::min<DWORD>(style.pen.dwMiterLimit, 32767u * 256) / 512;
        reach = clamp_long(std::max<LONGLONG>(reach, miter));
      }
    }
    const auto widened = [](LONG value, LONG by) { return clamp_long(LONGLONG{value} + by); };
    min_x = widened(min_x, -reach);
    min_y = widened(min_y, -reach);
    max_x = widened(max_x, reach);
    max_y = widened(max_y, reach);
    if (max_x < area_.left || min_x > area_.right || max_y < area_.top || min_y > area_.bottom) return Step::Next;
    const bool inside = min_x >= area_.left && max_x <= area_.right && min_y >= area_.top && max_y <= area_.bottom;
    HDLCLIP clip = nullptr;
    if (!recorded_clip(clip_number, clip)) return Step::Next;
    if (!inside && clip_number == 0 && (clip = whole_box_clip()) == nullptr) return Step::Next;
    const auto n = static_cast<WORD>(count);
    switch (code) {
      case kRecordPolyline:
        DlPolyline(target_, n, points, style.pen_or_null(), &attrib, clip);
        break;
      case kRecordPolygon:
        DlPolygon(target_, n, points, style.pen_or_null(), style.brush_or_null(), &attrib, clip,
                  static_cast<WORD>(fill_mode));
        break;
      default:
        DlPolyBezier(target_, n, points, style.pen_or_null(), style.brush_or_null(), &attrib, clip,
                     type_bytes != 0 ? types.get() : nullptr, static_cast<WORD>(flags));
        break;
    }
    return Step::Next;
  }

  Step play_fill_rect() {
    BYTE fixed[kFillRectFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DLRECT rect = read_rect(f);
    const DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    const DWORD brush_size = f.next();
    Style style;
    const Step read = read_style(0, brush_size, style);
    if (read != Step::Next) return read;
    DLRECT moved = move(rect);
    HDLCLIP clip = nullptr;
    if (!cut(moved) || !recorded_clip(clip_number, clip)) return Step::Next;
    DlFillRect(target_, &moved, style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_begin_spans() {
    BYTE fixed[kBeginNscanFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const DWORD pen_size = f.next();
    const DWORD brush_size = f.next();
    const DLATTRIB attrib = read_attributes(f);
    const DLRECT bounds = read_rect(f);
    Style style;
    const Step read = read_style(pen_size, brush_size, style);
    if (read != Step::Next) return read;
    DLRECT cut_bounds = move(bounds);
    const bool given = !all_zero(bounds);
    if (given && !cut(cut_bounds)) {
      skipping_spans_ = true;
      return Step::Next;
    }
    skipping_spans_ = false;
    DlBeginNscan(target_, style.pen_or_null(), style.brush_or_null(), &attrib, given ? &cut_bounds : nullptr);
    return Step::Next;
  }

  Step play_scanline() {
    BYTE fixed[kScanlineFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    const DWORD count = read_le32(fixed);
    if (count == 0 || count > 0xFFFF) return Step::StopFailed;
    const DWORD bytes = 8 * count;
    if (!in_.fits(bytes)) return Step::Stop;
    if (skipping_spans_) return in_.skip(bytes) ? Step::Next : Step::Stop;
    GlobalBuffer raw;
    GlobalBuffer out;
    if (!allocate(raw, bytes) || !allocate(out, bytes)) return Step::StopFailed;
    if (!in_.read(raw.get(), bytes)) return Step::Stop;
    auto* entries = reinterpret_cast<LONG*>(out.get());
    const LONG y = move_y(static_cast<LONG>(read_le32(raw.get() + 4)));
    if (y < area_.top || y > area_.bottom) return Step::Next;
    entries[0] = static_cast<LONG>(read_le32(raw.get()));
    entries[1] = y;
    DWORD kept = 1;
    for (DWORD i = 1; i < count; ++i) {
      LONG x0 = move_x(static_cast<LONG>(read_le32(raw.get() + 8 * i)));
      LONG x1 = move_x(static_cast<LONG>(read_le32(raw.get() + 8 * i + 4)));
      if (x0 > area_.right) break;
      if (x1 <= area_.left) continue;
      x0 = std::max(x0, area_.left);
      x1 = clamp_long(std::min<LONGLONG>(x1, LONGLONG{area_.right} + 1));
      entries[2 * kept] = x0;
      entries[2 * kept + 1] = x1;
      ++kept;
    }
    if (kept > 1) DlScanline(target_, static_cast<WORD>(kept), entries, 0);
    return Step::Next;
  }

  Step play_end_spans() {
    if (skipping_spans_) {
      skipping_spans_ = false;
    } else {
      DlEndNscan(target_);
    }
    return Step::Next;
  }

  // The destination of an image, moved, with a negative left or top counted as 0, and cut.
  bool image_box(LONG x, LONG y, DWORD width, DWORD height, DLRECT& box) const {
    box.left = std::max(x, 0);
    box.top = std::max(y, 0);
    box.right = clamp_long(LONGLONG{x} + width);
    box.bottom = clamp_long(LONGLONG{y} + height);
    return cut(box);
  }

  // Skips what is left of an image record whose data could not be loaded: the image is left
  // out and the rest of the page still plays, unless the page must play whole. Either way the
  // replay ends with 1, as what it drew lacks the image.
  Step skip_image(DWORD data_bytes, DWORD brush_size) {
    if (loss_ == RecordLoss::Fails) return Step::StopFailed;
    lost_ = true;
    if (!in_.skip(data_bytes)) return Step::Stop;
    return skip_style(0, brush_size) == Step::StopFailed ? Step::StopFailed : Step::Next;
  }

  // Where an image lands: its moved corner and size in `info`, and its clip, the recorded one
  // or else its own box. False when the image is left out: it falls outside the area or its
  // clip cannot be had.
  bool place_image(LONG dst_x, LONG dst_y, DWORD width, DWORD height, DWORD clip_number, DLBITMAPINFO& info,
                   HDLCLIP& clip) {
    const LONG x = move_x(dst_x);
    const LONG y = move_y(dst_y);
    DLRECT box{};
    if (!image_box(x, y, width, height, box) || !recorded_clip(clip_number, clip)) return false;
    if (clip_number == 0 && (clip = box_clip(box.left, box.top, box.right, box.bottom)) == nullptr) return false;
    info.lDstX = x;
    info.lDstY = y;
    info.dwDstWidth = width;
    info.dwDstHeight = height;
    return true;
  }

  Step play_stretch_blt(bool scaled) {
    BYTE fixed[kStretchBltScaledFixed];
    if (!read_fixed(fixed, scaled ? kStretchBltScaledFixed : kStretchBltFixed)) return Step::Stop;
    Fields f(fixed);
    const LONG dst_x = f.next_signed();
    const LONG dst_y = f.next_signed();
    const DWORD dst_width = f.next();
    const DWORD dst_height = f.next();
    f.skip(8);
    const DWORD width = f.next();
    const DWORD height = f.next();
    DWORD header[11];
    for (DWORD& field : header) field = f.next();
    const DWORD palette_bytes = f.next();
    const DWORD image_bytes = f.next();
    const DWORD rop = f.next();
    const DWORD brush_size = f.next();
    DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    const DWORD numerator = scaled ? f.next() : 0;
    const DWORD denominator = scaled ? f.next() : 0;

    const DWORD bits = header[4];
    const DWORD compression = header[5];
    const bool depth_known = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    const bool masks = compression == BI_BITFIELDS && (bits == 16 || bits == 32);
    if (!depth_known || (compression != BI_RGB && !masks) || width == 0 || height == 0 ||
        width > static_cast<DWORD>(kLongMax) || height > static_cast<DWORD>(kLongMax) || header[1] != width ||
        header[2] != height || palette_bytes != (masks ? 12 : 4 * stored_palette_entries(bits, header[9])) ||
        ULONGLONG{stored_row_bytes(width, bits)} * height != image_bytes || stored_row_bytes(width, bits) == 0) {
      return Step::StopFailed;
    }
    if (!in_.fits(ULONGLONG{palette_bytes} + image_bytes)) return Step::Stop;

    // An image that cannot be loaded is left out; the rest of the page still plays.
    GlobalBuffer info_buffer;
    GlobalBuffer rows;
    if (!allocate(info_buffer, sizeof(BITMAPINFOHEADER) + palette_bytes) || !allocate(rows, image_bytes)) {
      return skip_image(palette_bytes + image_bytes, brush_size);
    }
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = static_cast<LONG>(width);
    h.biHeight = static_cast<LONG>(height);
    h.biPlanes = static_cast<WORD>(header[3]);
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    h.biSizeImage = header[6];
    h.biXPelsPerMeter = static_cast<LONG>(header[7]);
    h.biYPelsPerMeter = static_cast<LONG>(header[8]);
    h.biClrUsed = header[9];
    h.biClrImportant = header[10];
    std::memcpy(info_buffer.get(), &h, sizeof h);
    if (!in_.read(info_buffer.get() + sizeof h, palette_bytes) || !in_.read(rows.get(), image_bytes)) {
      return Step::Stop;
    }
    Style style;
    const Step read = read_style(0, brush_size, style);
    if (read != Step::Next) return read;

    DLBITMAPINFO info{};
    HDLCLIP clip = nullptr;
    if (!place_image(dst_x, dst_y, dst_width, dst_height, clip_number, info, clip)) return Step::Next;
    info.dwRop = rop;
    info.dwSrcWidth = width;
    info.dwSrcHeight = height;
    info.wScaleNumerator = static_cast<WORD>(numerator);
    info.wScaleDenominator = static_cast<WORD>(denominator);
    DlStretchBlt(target_, &info, reinterpret_cast<const BITMAPINFO*>(info_buffer.get()), rows.get(),
                 style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_bit_blt_ex() {
    BYTE fixed[kBitBltExFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const LONG dst_x = f.next_signed();
    const LONG dst_y = f.next_signed();
    const LONG src_x = f.next_signed();
    const LONG src_y = f.next_signed();
    const DWORD width = f.next();
    const DWORD height = f.next();
    DLSRCBITMAP source{};
    source.dwReserved = f.next();
    source.dwWidth = f.next();
    source.dwHeight = f.next();
    source.dwRowSize = f.next();
    source.wPlanes = static_cast<WORD>(f.next());
    source.wBitsPerPixel = static_cast<WORD>(f.next());
    const DWORD data_bytes = f.next();
    const DWORD rop = f.next();
    const DWORD brush_size = f.next();
    DLATTRIB attrib = read_attributes(f);
    const DWORD clip_number = f.next();
    if (data_bytes != 0) {
      const ULONGLONG row = source.wBitsPerPixel == 1    ? (ULONGLONG{source.dwWidth} + 7) / 8
                            : source.wBitsPerPixel == 24 ? 3ull * source.dwWidth
                                                         : source.dwWidth;
      if (source.dwWidth == 0 || source.dwHeight == 0 || source.dwRowSize < row ||
          data_bytes != source_bitmap_bytes(source.dwHeight, source.dwRowSize, source.wBitsPerPixel)) {
        return Step::StopFailed;
      }
    }
    if (!in_.fits(data_bytes)) return Step::Stop;
    GlobalBuffer data;
    if (!allocate(data, data_bytes)) return skip_image(data_bytes, brush_size);
    if (!in_.read(data.get(), data_bytes)) return Step::Stop;
    source.pBits = data.get();
    Style style;
    const Step read = read_style(0, brush_size, style);
    if (read != Step::Next) return read;

    DLBITMAPINFO info{};
    HDLCLIP clip = nullptr;
    if (!place_image(dst_x, dst_y, width, height, clip_number, info, clip)) return Step::Next;
    info.dwRop = rop;
    info.lSrcX = src_x;
    info.lSrcY = src_y;
    info.dwSrcWidth = width;
    info.dwSrcHeight = height;
    DlBitBltEx(target_, &info, data_bytes != 0 ? &source : nullptr, style.brush_or_null(), &attrib, clip);
    return Step::Next;
  }

  Step play_pixel() {
    BYTE fixed[kPixelFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    const LONG x = move_x(f.next_signed());
    const LONG y = move_y(f.next_signed());
    const DLATTRIB attrib = read_attributes(f);
    if (x < area_.left || x > area_.right || y < area_.top || y > area_.bottom) return Step::Next;
    DlPixel(target_, x, y, &attrib);
    return Step::Next;
  }

  Step play_glyph(SHORT& result) {
    BYTE fixed[kFontCacheFixed];
    if (!read_fixed(fixed, sizeof fixed)) return Step::Stop;
    Fields f(fixed);
    DLFONTGLYPH glyph{};
    glyph.wFontKind = static_cast<WORD>(f.next());
    glyph.wFontNumber = static_cast<WORD>(f.next());
    glyph.wBoldSimulation = static_cast<WORD>(f.next());
    glyph.wWeight = static_cast<WORD>(f.next());
    glyph.wCharSet = static_cast<WORD>(f.next());
    glyph.sAngle = static_cast<SHORT>(f.next());
    glyph.sWeightValue = static_cast<SHORT>(f.next());
    glyph.wHeight = static_cast<WORD>(f.next());
    glyph.wWidth = static_cast<WORD>(f.next());
    glyph.wBoldWidening = static_cast<WORD>(f.next());
    glyph.wOrientation = orientation_index(static_cast<LONG>(f.next()));
    f.bytes(glyph.szFaceName, DL_FACE_NAME_SIZE);
    f.skip(4);
    glyph.wReserved = 0;
    glyph.wCode = static_cast<WORD>(f.next());
    glyph.sAscent = static_cast<SHORT>(f.next());
    glyph.sOffsetX = static_cast<SHORT>(f.next());
    glyph.sOffsetY = static_cast<SHORT>(f.next());
    glyph.wCellWidth = static_cast<WORD>(f.next());
    glyph.wCellHeight = static_cast<WORD>(f.next());
    glyph.wBitmapWidth = static_cast<WORD>(f.next());
    glyph.wBitmapHeight = static_cast<WORD>(f.next());
    const DWORD bitmap_bytes = f.next();
    if (bitmap_bytes != 0 && bitmap_bytes != (DWORD{glyph.wBitmapWidth} * glyph.wBitmapHeight + 7) / 8) {
      return Step::StopFailed;
    }
    if (!in_.fits(bitmap_bytes)) return Step::Stop;
    DLFONTGLYPH probe = glyph;
    if (font_query(fonts_.fonts, probe, fonts_.orientation)) return in_.skip(bitmap_bytes) ? Step::Next : Step::Stop;
    GlobalBuffer bitmap;
    if (!allocate(bitmap, bitmap_bytes)) return Step::StopFailed;
    if (!in_.read(bitmap.get(), bitmap_bytes)) return Step::Stop;
    glyph.pBitmap = bitmap.get();
    DlFontCache(&fonts_.instance, &glyph);
    result = 0;
    return Step::Next;
  }


  Reader& in_;
  DLINSTANCE* target_;
  PrinterContext& fonts_;
  PlayArea area_;
  HDLCLIP* clips_;
  DWORD clip_count_;
  RecordLoss loss_;
  ClipPieces pieces_;
  DWORD piece_ = 0;           // which piece of a clip in pieces this reading of a record draws through
  bool more_pieces_ = false;  // and that its clip has another
  bool skipping_spans_ = false;
  bool short_of_memory_ = false;
  bool lost_ = false;  // an image was left out
};

// Plays the records read by reader; on 1, the last error says why.
SHORT replay(Reader& reader, DLINSTANCE* target, PrinterContext& fonts, const PlayArea& area, HDLCLIP* clips,
             DWORD clip_count, RecordLoss loss) {
  Replay replay(reader, target, fonts, area, clips, clip_count, loss);
  const SHORT result = replay.run();
  if (result != 0) SetLastError(replay.error());
  return result;
}

}  // namespace

PlayArea page_play_area(const DLPAGEINFO& page, const LONG* offset, const LONG* clip) {
  PlayArea area{};
  if (offset != nullptr) {
    area.dx = offset[0];
    area.dy = offset[1];
  }
  if (clip != nullptr) {
    area.left = clip[0];
    area.top = clip[1];
    area.right = clip[2];
    area.bottom = clip[3];
  } else {
    area.right = LONG{page.sPaperWidth} - 1;
    area.bottom = LONG{page.sPaperHeight} - 1;
  }
  return area;
}

SHORT replay_records(HANDLE file, DWORD start, DWORD end, DLINSTANCE* target, PrinterContext& fonts,
                     const PlayArea& area, HDLCLIP* clips, DWORD clip_count, RecordLoss loss) {
  Reader reader(file, start, end);
  if (!reader.start()) {
    if (!reader.failed()) return 0;
    SetLastError(reader.error());
    return 1;
  }
  return replay(reader, target, fonts, area, clips, clip_count, loss);
}

LONG play_overlay_file(DLINSTANCE* target, PrinterContext& fonts, const DLPAGEINFO* page, LPCWSTR path,
                       const LONG* offset, const LONG* clip, WORD match) {
  // Without the page there is neither a default clip box nor anything to match.
  if (page == nullptr && (clip == nullptr || match != 0)) return 0;
  const DLPAGEINFO no_page{};
  const PlayArea area = page_play_area(page != nullptr ? *page : no_page, offset, clip);

  // Only an existing file is played: a missing one is not created. A file that is there but
  // cannot be opened or read, or memory that cannot be had, is a failure the caller hears of.
  const auto failed = [](DWORD error) -> LONG {
    SetLastError(error);
    return 1;
  };
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return failed(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
  }
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};

  DWORD size_high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetFileSize(file, &size_high);
  if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return failed(GetLastError());
  if (size_high != 0 || size < kOverlayHeaderSize + 4 + kOverlayTrailerSize) return 0;
  BYTE header[kOverlayHeaderSize];
  Reader header_reader(file, 0, size);
  if (!header_reader.start() || !header_reader.read(header, sizeof header)) {
    return header_reader.failed() ? failed(header_reader.error()) : 0;
  }
  // A file that is not a complete overlay is not played: its records may stop anywhere.
  if (std::memcmp(header, kOverlayMagic, kOverlayMagicSize) != 0 ||
      read_le32(header + kHeaderStateOffset) != kOverlayStateComplete) {
    return 0;
  }
  const DWORD trailer_offset = read_le32(header + kHeaderTrailerOffset);
  if (trailer_offset < kOverlayHeaderSize + 4 || trailer_offset > size - kOverlayTrailerSize) return 0;
  BYTE trailer[kOverlayTrailerSize];
  Reader trailer_reader(file, trailer_offset, size);
  if (!trailer_reader.start() || !trailer_reader.read(trailer, sizeof trailer)) {
    return trailer_reader.failed() ? failed(trailer_reader.error()) : 0;
  }

  if (match != 0) {
    const DWORD resolution = page->wResolution;
    if (read_le32(trailer + 8) != page->wPaperId || read_le32(trailer + 16) != page->wLayoutFlags ||
        read_le32(trailer + 20) != resolution || read_le32(trailer + 24) != resolution ||
        read_le32(trailer + 28) != static_cast<DWORD>(LONG{page->sColor}) ||
        read_le32(trailer + 32) != static_cast<DWORD>(LONG{page->sBitsPerPixel})) {
      return 0;
    }
  }

  // Each clip record takes at least 32 bytes: a count beyond what the records could hold
  // belongs to a damaged file.
  const DWORD clip_count = read_le32(header + kHeaderClipCountOffset);
  if (clip_count > (trailer_offset - kOverlayHeaderSize) / (4 + kClipPathFixed + 8)) return 0;
  GlobalBuffer table;
  if (!table.allocate(clip_count * static_cast<DWORD>(sizeof(HDLCLIP)))) return failed(ERROR_NOT_ENOUGH_MEMORY);
  return replay_records(file, kOverlayHeaderSize, trailer_offset, target, fonts, area,
                        reinterpret_cast<HDLCLIP*>(table.get()), clip_count, RecordLoss::Skips);
}

}  // namespace pdl
