// Polygon clean-up, shape tests, the fill-rule adjustment and the cut of a clip to the sheet.
#include "grfront/drawing/polygon_geometry.h"

#include "grback/drawing/clip_figure.h"
#include "grfront/entry/heap.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct ActiveEdge {
  LONG crossing_x;  // valid after the crossing step
  DLPOINT upper;    // the endpoint with the smaller y; the edge's second vertex on equal y
  DLPOINT lower;
  LONG edge;  // edge i runs from vertex i to vertex i + 1, the last back to vertex 0
};

// The process-wide work areas: the tests and the adjustment allocate nothing.
struct WorkAreas {
  INT order[kPolyWorkVertices];
  ActiveEdge edges[kPolyWorkVertices];
  INT edge_count;
  BYTE nudge[kPolyWorkVertices];
  INT vertex_count;
  const DLPOINT* vertices;
  DLPOINT six[6];
};
WorkAreas g_work;

bool same(const DLPOINT& a, const DLPOINT& b) { return a.x == b.x && a.y == b.y; }

bool closed(INT count, const DLPOINT* points) { return count > 1 && same(points[0], points[count - 1]); }

// Vertices by y, then x. Vertices at one position keep the order of their indices, so a
// last vertex that shares its position with another always comes after it.
INT VertexCompare(INT a, INT b) {
  const DLPOINT& p = g_work.vertices[a];
  const DLPOINT& q = g_work.vertices[b];
  if (p.y != q.y) return p.y < q.y ? -1 : 1;
  if (p.x != q.x) return p.x < q.x ? -1 : 1;
  return 0;
}

// Active edges by crossing x; edges with one crossing keep the order of their indices.
INT EdgeXCompare(const ActiveEdge& a, const ActiveEdge& b) {
  if (a.crossing_x != b.crossing_x) return a.crossing_x < b.crossing_x ? -1 : 1;
  return 0;
}

// Fills the vertex order of count vertices (count is within the work areas).
void order_vertices(INT count, const DLPOINT* points) {
  g_work.vertex_count = count;
  g_work.vertices = points;
  for (INT i = 0; i < count; ++i) g_work.order[i] = i;
  std::sort(g_work.order, g_work.order + count, [](INT a, INT b) {
    const INT c = VertexCompare(a, b);
    return c != 0 ? c < 0 : a < b;
  });
}

// The self-touch test over exactly n vertices (no closing point removed).
INT touches_self(INT n, const DLPOINT* points) {
  if (n > kPolyWorkVertices) return 1;
  if (n < 2) return 0;
  order_vertices(n, points);
  const auto at = [points](INT a, INT b) { return same(points[a], points[b]); };
  INT q = g_work.order[0];
  for (INT k = 1; k < n; q = g_work.order[k], ++k) {
    const INT r = g_work.order[k];
    if (!at(q, r)) continue;
    if (r != n - 1) return 1;
    if (q == r - 1) continue;
    // r is the last vertex: the polygon only touches itself when a neighbour of q lies on a
    // neighbour of r as well.
    const INT rp = r - 1;
    const INT rn = 0;
    const INT qn = q + 1;  // q is never the last vertex here
    if (q > 0) {
      const INT qp = q - 1;
      if (at(qp, rp) || at(qp, rn)) return 1;
    }
    if (at(qn, rp) || at(qn, rn)) return 1;
  }
  return 0;
}

void EdgeTableAdd(const DLPOINT* points, INT n, INT edge) {
  const DLPOINT& a = points[edge];
  const DLPOINT& b = points[edge + 1 < n ? edge + 1 : 0];
  ActiveEdge& entry = g_work.edges[g_work.edge_count++];
  entry.crossing_x = 0;
  entry.upper = a.y < b.y ? a : b;
  entry.lower = a.y < b.y ? b : a;
  entry.edge = edge;
}

void EdgeTableRemove(INT edge) {
  for (INT i = 0; i < g_work.edge_count; ++i) {
    if (g_work.edges[i].edge != edge) continue;
    std::copy(g_work.edges + i + 1, g_work.edges + g_work.edge_count, g_work.edges + i);
    --g_work.edge_count;
    return;
  }
}

void swap_axes(INT count, DLPOINT* points) {
  for (INT i = 0; i < count; ++i) std::swap(points[i].x, points[i].y);
}

}  // namespace

INT PolyDropRepeats(INT count, DLPOINT* points) {
  if (count < 2) return count;
  INT kept = 1;
  for (INT i = 1; i < count; ++i) {
    if (same(points[i], points[kept - 1])) continue;
    points[kept++] = points[i];
  }
  return kept;
}

INT PolyDropCollinear(INT count, DLPOINT* points) {
  if (count < 3) return count;
  INT kept = 2;
  // The steps are those of the input, also after a point was replaced.
  DLPOINT before = points[0];
  DLPOINT p = points[1];
  for (INT i = 2; i < count; ++i) {
    const DLPOINT q = points[i];
    const long long dx = static_cast<long long>(q.x) - p.x;
    const long long dy = static_cast<long long>(q.y) - p.y;
    const long long px = static_cast<long long>(p.x) - before.x;
    const long long py = static_cast<long long>(p.y) - before.y;
    const bool horizontal_run = dy == 0 && py == 0 && ((dx > 0 && px > 0) || (dx < 0 && px < 0));
    const bool vertical_run = dx == 0 && px == 0 && ((dy > 0 && py > 0) || (dy < 0 && py < 0));
    if (horizontal_run || vertical_run) {
      points[kept - 1] = q;
    } else {
      points[kept++] = q;
    }
    before = p;
    p = q;
  }
  return kept;
}

INT PolyDropCollinearRepeats(INT count, DLPOINT* points) {
  return PolyDropCollinear(PolyDropRepeats(count, points), points);
}

INT PolyEdgeAdjust(INT count, DLPOINT* points) {
  if (count < 1) return count;
  bool x_flag = false;
  bool y_flag = false;
  for (INT i = 1; i < count; ++i) {
    DLPOINT& p = points[i - 1];
    const DLPOINT& q = points[i];
    // The edge's direction is that of the outline as given, before p moves.
    const bool runs_left = q.y == p.y && q.x < p.x;
    const bool runs_down = q.y > p.y;
    if (runs_left) {
      --p.y;
      y_flag = true;
    } else if (y_flag) {
      --p.y;
      y_flag = false;
    }
    if (x_flag || runs_down) {
      --p.x;
      x_flag = true;
    }
  }
  --points[0].y;
  --points[count - 1].x;
  --points[count - 1].y;
  return PolyDropRepeats(count, points);
}

INT PolyPullInMax(INT count, DLPOINT* points) {
  if (count < 1) return count;
  LONG max_x = points[0].x;
  LONG max_y = points[0].y;
  for (INT i = 1; i < count; ++i) {
    max_x = std::max(max_x, points[i].x);
    max_y = std::max(max_y, points[i].y);
  }
  for (INT i = 0; i < count; ++i) {
    if (points[i].x == max_x) --points[i].x;
    if (points[i].y == max_y) --points[i].y;
  }
  return count;
}

void PolyNudgeApart(INT count, const DLPOINT* unmapped, DLPOINT* mapped) {
  const bool is_closed = closed(count, unmapped);
  const INT n = is_closed ? count - 1 : count;
  for (INT i = 0; i < n; ++i) {
    const INT next = i + 1 < n ? i + 1 : 0;
    if (!same(mapped[i], mapped[next]) || same(unmapped[i], unmapped[next])) continue;
    if (unmapped[next].x > unmapped[i].x) {
      ++mapped[next].x;
    } else if (unmapped[next].x < unmapped[i].x) {
      ++mapped[i].x;
    }
    if (unmapped[next].y > unmapped[i].y) {
      ++mapped[next].y;
    } else if (unmapped[next].y < unmapped[i].y) {
      ++mapped[i].y;
    }
  }
  if (is_closed) mapped[count - 1] = mapped[0];
}

INT PolyIsRectangle(const DLPOINT* points, INT count, RECTL* rectangle, INT enable) {
  if (enable == 0 || points == nullptr) return 0;
  if (count != 4 && !(count == 5 && same(points[4], points[0]))) return 0;
  const DLPOINT& p0 = points[0];
  const DLPOINT& p1 = points[1];
  const DLPOINT& p2 = points[2];
  const DLPOINT& p3 = points[3];
  const bool upright_first = p0.x == p1.x && p2.x == p3.x && p0.y == p3.y && p1.y == p2.y;
  const bool level_first = p0.x == p3.x && p1.x == p2.x && p0.y == p1.y && p2.y == p3.y;
  if (!upright_first && !level_first) return 0;
  if (rectangle != nullptr) {
    rectangle->left = std::min(p0.x, p2.x);
    rectangle->top = std::min(p0.y, p2.y);
    rectangle->right = std::max(p0.x, p2.x);
    rectangle->bottom = std::max(p0.y, p2.y);
  }
  return 1;
}

INT PolyIsRectilinear(INT count, const DLPOINT* points) {
  if (count < 1) return 0;
  for (INT i = 1; i < count; ++i) {
    if (points[i].x != points[i - 1].x && points[i].y != points[i - 1].y) return 0;
  }
  return points[0].x == points[count - 1].x || points[0].y == points[count - 1].y ? 1 : 0;
}

INT PolyTouchesSelf(INT count, const DLPOINT* points) {
  return touches_self(closed(count, points) ? count - 1 : count, points);
}

INT FillRuleScan(INT count, DLPOINT* points, BYTE flag_a, BYTE flag_b) {
  if (touches_self(count, points) != 0) return 1;
  if (count < 2) return 0;
  // The vertex order is the one the self-touch test left.
  g_work.edge_count = 0;
  const INT n = count;
  const auto vertex_at = [points](INT vertex, LONG x, LONG y) {
    return points[vertex].x == x && points[vertex].y == y;
  };
  // The vertex of an edge lying at (x, y): its first, else its second; -1 for neither.
  const auto edge_vertex_at = [&](LONG edge, LONG x, LONG y) -> INT {
    const INT first = static_cast<INT>(edge);
    const INT second = first + 1 < n ? first + 1 : 0;
    if (vertex_at(first, x, y)) return first;
    if (vertex_at(second, x, y)) return second;
    return -1;
  };
  const LONG last_row = points[g_work.order[n - 1]].y;
  INT next = 0;  // the next unhandled vertex in the order
  LONG y = points[g_work.order[0]].y;
  for (;;) {
    const bool on_last_row = y == last_row;
    bool handled = false;
    if (!on_last_row) {
      while (next < n && points[g_work.order[next]].y <= y) {
        const INT v = g_work.order[next++];
        handled = true;
        const INT before = v > 0 ? v - 1 : n - 1;
        const INT after = v + 1 < n ? v + 1 : 0;
        // Incoming edge (before -> v) and outgoing edge (v -> after).
        const INT incoming_other = before;
        if (points[incoming_other].y < y) {
          EdgeTableRemove(before);
        } else if (points[incoming_other].y > y) {
          EdgeTableAdd(points, n, before);
        }
        if (points[after].y < y) {
          EdgeTableRemove(v);
        } else if (points[after].y > y) {
          EdgeTableAdd(points, n, v);
        }
      }
    }
    if (handled || on_last_row) {
      ActiveEdge* edges = g_work.edges;
      const INT active = g_work.edge_count;
      for (INT i = 0; i < active; ++i) {
        ActiveEdge& e = edges[i];
        e.crossing_x = e.lower.y == e.upper.y
                           ? e.upper.x
                           : e.upper.x + static_cast<LONG>(static_cast<long long>(y - e.upper.y) *
                                                           (e.lower.x - e.upper.x) / (e.lower.y - e.upper.y));
      }
      std::sort(edges, edges + active, [](const ActiveEdge& a, const ActiveEdge& b) {
        const INT c = EdgeXCompare(a, b);
        return c != 0 ? c < 0 : a.edge < b.edge;
      });
      for (INT i = 0; i + 1 < active; i += 2) {
        const ActiveEdge& left = edges[i];
        const ActiveEdge& right = edges[i + 1];
        if (right.crossing_x - left.crossing_x > 1) {
          const INT v = edge_vertex_at(right.edge, right.crossing_x, y);
          if (v >= 0) {
            g_work.nudge[v] |= flag_a;
            if (on_last_row) g_work.nudge[v] |= flag_b;
          }
        }
        if (on_last_row) {
          const INT v = edge_vertex_at(left.edge, left.crossing_x, y);
          if (v >= 0) g_work.nudge[v] |= flag_b;
        }
      }
    }
    if (on_last_row) return 0;
    y = points[g_work.order[next]].y;
  }
}

const BYTE* FillRuleNudgeFlags() { return g_work.nudge; }

INT FillRuleAdjust(INT count, DLPOINT* points, POLYGON_SINK sink, void* sink_data, INT enable) {
  if (points == nullptr) return 0;
  const bool is_closed = closed(count, points);
  const INT n = is_closed ? count - 1 : count;
  if (n < 2 || enable == 0) return 0;
  // More vertices than the work areas hold: answered as touching, and nothing is moved.
  if (n > kPolyWorkVertices) return -1;
  std::fill(g_work.nudge, g_work.nudge + n, BYTE{0});

  if (n == 4) {
    g_work.vertices = points;
    // Of each diagonal pair the vertex later in the vertex order (the second on one position),
    // then of those two the one further right (on equal x the one of p1 and p3).
    const INT first = VertexCompare(0, 2) > 0 ? 0 : 2;
    const INT second = VertexCompare(1, 3) > 0 ? 1 : 3;
    const INT a = points[first].x > points[second].x ? first : second;
    const DLPOINT before = points[(a + 3) % 4];
    const DLPOINT at = points[a];
    const DLPOINT after = points[(a + 1) % 4];
    DLPOINT* six = g_work.six;
    six[0] = before;
    six[1] = at;
    six[2] = after;
    six[3] = after;
    six[4] = at;
    six[5] = before;
    if (sink != nullptr) sink(sink_data, 6, six);
    return 0;
  }

  if (FillRuleScan(n, points, kNudgeLeft, kNudgeUp) != 0) return -1;
  swap_axes(n, points);
  const INT touching = FillRuleScan(n, points, kNudgeUp, kNudgeLeft);
  swap_axes(n, points);
  if (touching != 0) return -1;

  for (INT i = 0; i < n; ++i) {
    if ((g_work.nudge[i] & kNudgeLeft) != 0) --points[i].x;
    if ((g_work.nudge[i] & kNudgeUp) != 0) --points[i].y;
  }
  if (is_closed) points[n] = points[0];
  return 0;
}

namespace {

void free_heap_block(void* block) { GfMemFree(block); }
// The cut of a clip figure works in the driver's heap.
constexpr ClipFigureMemory kHeapMemory{GfMemAlloc, free_heap_block};

}  // namespace

INT PolyCutToRect(INT count, const DLPOINT* points, const BYTE* types, const RECTL* rect, DLPOINT** out, INT* sizes,
                  INT max_pieces, INT max_points) {
  *out = nullptr;
  if (count < 1 || rect->left >= rect->right || rect->top >= rect->bottom) return 0;
  ClipFigure figure(kHeapMemory);
  const DLRECT box{rect->left, rect->top, rect->right, rect->bottom};
  if (!figure.take(types != nullptr ? 3 : 2, points, static_cast<DWORD>(count), types) || !figure.cut(box)) return -1;
  if (!figure.has_area()) return 0;
  // The driver's clips are filled by the first fill rule. Pieces that cannot be told are
  // never given whole: the cut figure may walk along the rectangle's sides.
  if (!figure.separate(box, FillRule::Alternate)) return -1;
  const DWORD pieces = figure.piece_count();
  if (pieces == 0) return 0;
  if (pieces > static_cast<DWORD>(max_pieces) || figure.count() > static_cast<DWORD>(max_points)) return -1;
  auto* result = static_cast<DLPOINT*>(GfMemAlloc(sizeof(DLPOINT) * figure.count()));
  if (result == nullptr) return -1;
  DWORD at = 0;
  for (DWORD i = 0; i < pieces; ++i) {
    DWORD n = 0;
    const DLPOINT* piece = figure.piece(i, n);
    std::memcpy(result + at, piece, sizeof(DLPOINT) * n);
    sizes[i] = static_cast<INT>(n);
    at += n;
  }
  *out = result;
  return static_cast<INT>(pieces);
}
