// Polygon clean-up, shape tests, the fill-rule adjustment and the cut of a clip to the sheet:
// worked cases, and properties checked against oracles written here from first principles: a
// dot-by-dot rasteriser that tests dot centres (the engine's fill, right and bottom edges
// excluded) and dot positions with edges included (the printer's fill), a self-touch test over
// every pair of vertices, and a point-in-figure test of the clip figures' table.
#include "grfront/drawing/polygon_geometry.h"

#include "grfront/entry/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/clip_figure_table.h"

namespace {

using Points = std::vector<DLPOINT>;

std::string text(const Points& points) {
  std::string out;
  for (const DLPOINT& p : points) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return out;
}

bool same_points(const Points& a, const Points& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const DLPOINT& p, const DLPOINT& q) {
           return p.x == q.x && p.y == q.y;
         });
}

#define EXPECT_POINTS(actual, ...) EXPECT_EQ(text(actual), text(Points __VA_ARGS__))

template <typename Operation>
Points applied(Points points, Operation operation) {
  const INT count = operation(static_cast<INT>(points.size()), points.data());
  points.resize(static_cast<size_t>(count));
  return points;
}

// ---- Clean-up ---------------------------------------------------------------------------------

TEST(PolygonCleanUpTest, RepeatsAndCollinearRuns) {
  EXPECT_POINTS(applied({{0, 0}, {0, 0}, {0, 0}}, PolyDropRepeats), ({{0, 0}}));
  EXPECT_POINTS(applied({{1, 1}, {2, 2}, {2, 2}, {1, 1}, {1, 1}}, PolyDropRepeats), ({{1, 1}, {2, 2}, {1, 1}}));

  struct Case {
    Points in;
    Points collinear;
    Points collinear_repeats;
  };
  const Case cases[] = {
      // A run in one direction loses its middle points; a reversal keeps all.
      {{{0, 0}, {1, 0}, {2, 0}, {2, 5}}, {{0, 0}, {2, 0}, {2, 5}}, {{0, 0}, {2, 0}, {2, 5}}},
      {{{0, 0}, {2, 0}, {1, 0}}, {{0, 0}, {2, 0}, {1, 0}}, {{0, 0}, {2, 0}, {1, 0}}},
      // Vertical runs, both ways, with a corner between.
      {{{0, 0}, {0, 2}, {0, 5}, {3, 5}, {3, 3}, {3, 1}, {3, 0}},
       {{0, 0}, {0, 5}, {3, 5}, {3, 0}},
       {{0, 0}, {0, 5}, {3, 5}, {3, 0}}},
      // The first two points always stay.
      {{{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 0}}},
      {{{5, 5}, {5, 5}, {6, 5}, {7, 5}}, {{5, 5}, {5, 5}, {7, 5}}, {{5, 5}, {7, 5}}},
      // A repeat breaks a run for the plain form (its zero step has no direction) but not once
      // repeats are dropped first.
      {{{0, 0}, {1, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {1, 0}, {2, 0}}, {{0, 0}, {2, 0}}},
      // Diagonal steps are never merged.
      {{{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {1, 1}, {2, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.in));
    EXPECT_EQ(text(applied(c.in, PolyDropCollinear)), text(c.collinear));
    EXPECT_EQ(text(applied(c.in, PolyDropCollinearRepeats)), text(c.collinear_repeats));
  }
}

TEST(PolygonCleanUpTest, EdgeAdjustPutsRegionOutlinesOnIncludedEdges) {
  EXPECT_POINTS(applied({{0, 10}, {0, 0}, {10, 0}, {10, 10}}, PolyEdgeAdjust), ({{0, 9}, {0, 0}, {9, 0}, {9, 9}}));
  // A staircase outline as the region converter builds it: up the left side from the bottom
  // rectangle, down the right side. Rectangles [0,10)x[0,4) over [2,6)x[4,8): the right side
  // moves one dot left and each bottom edge one dot up (dots 0..9 x 0..3 and 2..5 x 3..7).
  EXPECT_POINTS(applied({{2, 8}, {2, 4}, {0, 4}, {0, 0}, {10, 0}, {10, 4}, {6, 4}, {6, 8}}, PolyEdgeAdjust),
                ({{2, 7}, {2, 3}, {0, 3}, {0, 0}, {9, 0}, {9, 3}, {5, 3}, {5, 7}}));
  // A one-dot-high rectangle collapses onto its one row, repeats dropped.
  EXPECT_POINTS(applied({{0, 1}, {0, 0}, {4, 0}, {4, 1}}, PolyEdgeAdjust), ({{0, 0}, {3, 0}}));
}

TEST(PolygonCleanUpTest, PullInMaxAndNudgeApart) {
  EXPECT_POINTS(applied({{0, 0}, {8, 0}, {8, 6}, {3, 6}, {0, 2}}, PolyPullInMax),
                ({{0, 0}, {7, 0}, {7, 5}, {3, 5}, {0, 2}}));

  struct Case {
    Points unmapped;
    Points mapped;
    Points nudged;
  };
  const Case cases[] = {
      // Scaling made a rightward and a downward step vanish: the later vertex moves on.
      {{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {5, 5}, {5, 5}}, {{5, 5}, {6, 5}, {6, 6}}},
      // A leftward step: the earlier vertex moves right instead.
      {{{4, 0}, {3, 0}, {3, 8}}, {{2, 0}, {2, 0}, {2, 4}}, {{3, 0}, {2, 0}, {2, 4}}},
      // An upward step: the earlier vertex moves down.
      {{{0, 4}, {0, 3}, {9, 3}}, {{0, 2}, {0, 2}, {4, 2}}, {{0, 3}, {0, 2}, {4, 2}}},
      // Points that were equal before stay equal; distinct ones stay as they are.
      {{{1, 1}, {1, 1}, {7, 7}}, {{0, 0}, {0, 0}, {3, 3}}, {{0, 0}, {0, 0}, {3, 3}}},
      // A closed list: the closing point follows the (moved) first point.
      {{{1, 0}, {9, 0}, {9, 9}, {0, 0}, {1, 0}}, {{0, 0}, {4, 0}, {4, 4}, {0, 0}, {0, 0}},
       {{1, 0}, {4, 0}, {4, 4}, {0, 0}, {1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.unmapped));
    Points mapped = c.mapped;
    PolyNudgeApart(static_cast<INT>(mapped.size()), c.unmapped.data(), mapped.data());
    EXPECT_EQ(text(mapped), text(c.nudged));
  }
}

// ---- Shape tests ------------------------------------------------------------------------------

TEST(PolygonShapeTest, RectanglesAndRectilinearFigures) {
  struct Case {
    Points points;
    INT rectangle;
    RECTL bounds;
  };
  const Case cases[] = {
      {{{0, 0}, {0, 5}, {5, 5}, {5, 0}}, 1, {0, 0, 5, 5}},
      {{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}, 1, {0, 0, 5, 5}},
      {{{7, 9}, {2, 9}, {2, 3}, {7, 3}}, 1, {2, 3, 7, 9}},
      {{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}, {0, 0}}, 0, {}},
      {{{0, 0}, {5, 0}, {5, 5}, {0, 5}, {1, 0}}, 0, {}},
      {{{0, 0}, {5, 0}, {6, 5}, {0, 5}}, 0, {}},
      {{{0, 0}, {5, 0}, {5, 5}}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.points));
    RECTL out{-1, -1, -1, -1};
    EXPECT_EQ(PolyIsRectangle(c.points.data(), static_cast<INT>(c.points.size()), &out, 1), c.rectangle);
    if (c.rectangle == 1) {
      EXPECT_EQ((std::vector<LONG>{out.left, out.top, out.right, out.bottom}),
                (std::vector<LONG>{c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}));
    }
    EXPECT_EQ(PolyIsRectangle(c.points.data(), static_cast<INT>(c.points.size()), &out, 0), 0);
  }

  const Points l_shape = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
  EXPECT_EQ(PolyIsRectilinear(6, l_shape.data()), 1);
  const Points diagonal = {{0, 0}, {10, 0}, {5, 5}, {0, 5}};
  EXPECT_EQ(PolyIsRectilinear(4, diagonal.data()), 0);
  // The closing step must be straight as well.
  const Points open_end = {{0, 0}, {10, 0}, {10, 5}, {3, 5}, {3, 7}};
  EXPECT_EQ(PolyIsRectilinear(5, open_end.data()), 0);
}

// The self-touch rule stated over every pair of vertices, with no sorting: two vertices at one
// position make the polygon touch itself unless the later one is the last vertex and is either
// the direct successor of the earlier one or shares no neighbour position with it.
INT touches_self_oracle(const Points& list) {
  INT n = static_cast<INT>(list.size());
  if (n > 1 && list.front().x == list.back().x && list.front().y == list.back().y) --n;
  if (n > kPolyWorkVertices) return 1;
  const auto at = [&list](INT a, INT b) { return list[a].x == list[b].x && list[a].y == list[b].y; };
  for (INT i = 0; i < n; ++i) {
    for (INT j = i + 1; j < n; ++j) {
      if (!at(i, j)) continue;
      if (j != n - 1) return 1;
      if (i == j - 1) continue;
      const INT rp = j - 1;
      const INT rn = 0;
      const INT qn = i + 1;
      if (at(qn, rp) || at(qn, rn)) return 1;
      if (i > 0 && (at(i - 1, rp) || at(i - 1, rn))) return 1;
    }
  }
  return 0;
}

TEST(PolygonShapeTest, SelfTouchCases) {
  struct Case {
    const char* name;
    Points points;
    INT touches;
  };
  const Case cases[] = {
      {"figure eight through one position twice", {{0, 0}, {4, 4}, {8, 0}, {8, 8}, {4, 4}, {0, 8}}, 1},
      {"closed rectangle", {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 0}}, 0},
      {"open rectangle", {{0, 0}, {5, 0}, {5, 5}, {0, 5}}, 0},
      {"repeat in the middle", {{0, 0}, {5, 0}, {5, 0}, {5, 5}, {0, 5}}, 1},
      {"last vertex repeats the one before", {{0, 0}, {5, 0}, {5, 5}, {0, 5}, {0, 5}}, 0},
      // Crossing edges without a shared vertex are not a touch for this test.
      {"bow tie", {{0, 0}, {8, 8}, {8, 0}, {0, 8}}, 0},
      // The last vertex lies on an earlier one whose neighbour is its own neighbour.
      {"last vertex doubles back", {{0, 0}, {4, 0}, {4, 4}, {8, 4}, {4, 4}, {4, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PolyTouchesSelf(static_cast<INT>(c.points.size()), c.points.data()), c.touches);
    EXPECT_EQ(touches_self_oracle(c.points), c.touches);
  }
}

TEST(PolygonShapeTest, SelfTouchAgreesWithThePairwiseRule) {
  // Vertices on a 3 x 3 grid, so that shared positions, shared neighbours and closing points
  // are common.
  std::mt19937 random(0x5e1f);
  std::uniform_int_distribution<int> coordinate(0, 2);
  std::uniform_int_distribution<int> length(1, 12);
  int touching = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    Points points(static_cast<size_t>(length(random)));
    for (DLPOINT& p : points) p = {coordinate(random), coordinate(random)};
    if (trial % 3 == 0) points.push_back(points.front());
    const INT expected = touches_self_oracle(points);
    touching += expected;
    ASSERT_EQ(PolyTouchesSelf(static_cast<INT>(points.size()), points.data()), expected) << text(points);
  }
  // Both answers were well represented.
  EXPECT_GT(touching, 2000);
  EXPECT_LT(touching, 18000);
}

// ---- Fill-rule adjustment ---------------------------------------------------------------------

// Dot rasteriser oracle over doubled coordinates, so that dot centres are whole numbers.
bool on_segment(LONG px, LONG py, const DLPOINT& a, const DLPOINT& b) {
  const long long cross = static_cast<long long>(b.x - a.x) * (py - a.y) - static_cast<long long>(b.y - a.y) * (px - a.x);
  return cross == 0 && px >= std::min(a.x, b.x) && px <= std::max(a.x, b.x) && py >= std::min(a.y, b.y) &&
         py <= std::max(a.y, b.y);
}

// Even-odd inside test of (px, py) against the polygon with every coordinate doubled.
bool inside_doubled(LONG px, LONG py, const Points& polygon) {
  bool inside = false;
  const size_t n = polygon.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const LONG ax = 2 * polygon[j].x, ay = 2 * polygon[j].y, bx = 2 * polygon[i].x, by = 2 * polygon[i].y;
    if ((ay > py) == (by > py)) continue;
    // The crossing's x compared with px without division.
    const long long lhs = static_cast<long long>(px - ax) * (by - ay);
    const long long rhs = static_cast<long long>(bx - ax) * (py - ay);
    if ((by > ay) ? lhs < rhs : lhs > rhs) inside = !inside;
  }
  return inside;
}

// The engine's fill: a dot is covered when its centre lies inside.
std::set<std::pair<LONG, LONG>> engine_dots(const Points& polygon, const RECTL& area) {
  std::set<std::pair<LONG, LONG>> dots;
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      if (inside_doubled(2 * x + 1, 2 * y + 1, polygon)) dots.insert({x, y});
    }
  }
  return dots;
}

// The printer's fill: a dot is covered when its position lies inside or on an edge.
std::set<std::pair<LONG, LONG>> printer_dots(const Points& polygon, const RECTL& area) {
  std::set<std::pair<LONG, LONG>> dots;
  const size_t n = polygon.size();
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      bool covered = inside_doubled(2 * x, 2 * y, polygon);
      for (size_t i = 0; !covered && i < n; ++i) covered = on_segment(x, y, polygon[i], polygon[(i + 1) % n]);
      if (covered) dots.insert({x, y});
    }
  }
  return dots;
}

struct SinkLog {
  std::vector<Points> polygons;
};
LONG record_sink(void* data, INT count, const DLPOINT* points) {
  static_cast<SinkLog*>(data)->polygons.emplace_back(points, points + count);
  return 0;
}

TEST(FillRuleAdjustTest, WorkedCases) {
  // The L shape: right ends move left, the bottom row up.
  Points l_shape = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}, {0, 0}};
  SinkLog log;
  EXPECT_EQ(FillRuleAdjust(7, l_shape.data(), record_sink, &log, 1), 0);
  EXPECT_POINTS(l_shape, ({{0, 0}, {9, 0}, {9, 4}, {4, 4}, {4, 9}, {0, 9}, {0, 0}}));
  EXPECT_TRUE(log.polygons.empty());

  // A quadrilateral: one six-point polygon through the lower right vertex, and the vertices
  // stay. The closed rectangle takes this route as well.
  const Points quads[] = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  for (const Points& quad : quads) {
    Points points = quad;
    SinkLog six;
    EXPECT_EQ(FillRuleAdjust(static_cast<INT>(points.size()), points.data(), record_sink, &six, 1), 0);
    EXPECT_TRUE(same_points(points, quad));
    ASSERT_EQ(six.polygons.size(), 1u);
    EXPECT_POINTS(six.polygons[0], ({{10, 0}, {10, 10}, {0, 10}, {0, 10}, {10, 10}, {10, 0}}));
  }
  // Of a lozenge the rightmost later diagonal vertex is taken.
  Points lozenge = {{5, 0}, {10, 5}, {5, 10}, {0, 5}};
  SinkLog six;
  EXPECT_EQ(FillRuleAdjust(4, lozenge.data(), record_sink, &six, 1), 0);
  ASSERT_EQ(six.polygons.size(), 1u);
  EXPECT_POINTS(six.polygons[0], ({{5, 0}, {10, 5}, {5, 10}, {5, 10}, {10, 5}, {5, 0}}));

  // Off, too short, or touching itself: nothing moves and nothing is drawn.
  Points same = l_shape;
  EXPECT_EQ(FillRuleAdjust(7, same.data(), record_sink, &log, 0), 0);
  EXPECT_TRUE(same_points(same, l_shape));
  Points one = {{3, 3}, {3, 3}};
  EXPECT_EQ(FillRuleAdjust(2, one.data(), record_sink, &log, 1), 0);
  EXPECT_POINTS(one, ({{3, 3}, {3, 3}}));
  const Points eight = {{0, 0}, {4, 4}, {8, 0}, {8, 8}, {4, 4}, {0, 8}};
  Points touching = eight;
  EXPECT_EQ(FillRuleAdjust(6, touching.data(), record_sink, &log, 1), -1);
  EXPECT_TRUE(same_points(touching, eight));
  EXPECT_TRUE(log.polygons.empty());
}

// A random rectilinear polygon without holes or touching corners: the outline of a random set
// of connected cells on a small grid whose columns and rows have random widths in dots.
// Empty when the cells enclose a hole or touch only at a corner.
Points random_rectilinear(std::mt19937& random, int grid, int cells, int min_width) {
  std::set<std::pair<int, int>> set = {{grid / 2, grid / 2}};
  std::uniform_int_distribution<int> pick(0, 3);
  while (static_cast<int>(set.size()) < cells) {
    auto it = set.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, set.size() - 1)(random));
    const int d = pick(random);
    const std::pair<int, int> next = {it->first + (d == 0) - (d == 1), it->second + (d == 2) - (d == 3)};
    if (next.first < 0 || next.second < 0 || next.first >= grid || next.second >= grid) continue;
    set.insert(next);
  }
  std::uniform_int_distribution<int> width(min_width, 4);
  std::vector<LONG> xs(static_cast<size_t>(grid) + 1), ys(static_cast<size_t>(grid) + 1);
  for (int i = 1; i <= grid; ++i) {
    xs[static_cast<size_t>(i)] = xs[static_cast<size_t>(i) - 1] + width(random);
    ys[static_cast<size_t>(i)] = ys[static_cast<size_t>(i) - 1] + width(random);
  }
  // Boundary edges, clockwise on screen (y down): the cell lies to the right of each.
  std::multimap<std::pair<int, int>, std::pair<int, int>> edges;
  for (const auto& [c, r] : set) {
    if (!set.count({c, r - 1})) edges.insert({{c, r}, {c + 1, r}});
    if (!set.count({c + 1, r})) edges.insert({{c + 1, r}, {c + 1, r + 1}});
    if (!set.count({c, r + 1})) edges.insert({{c + 1, r + 1}, {c, r + 1}});
    if (!set.count({c - 1, r})) edges.insert({{c, r + 1}, {c, r}});
  }
  for (const auto& edge : edges) {
    if (edges.count(edge.first) != 1) return {};  // cells meeting at a corner only
  }
  std::vector<std::pair<int, int>> loop;
  std::pair<int, int> at = edges.begin()->first;
  do {
    loop.push_back(at);
    at = edges.find(at)->second;
  } while (at != loop.front() && loop.size() <= edges.size());
  if (loop.size() != edges.size()) return {};  // a hole
  Points polygon;
  const size_t n = loop.size();
  for (size_t i = 0; i < n; ++i) {
    const auto& prev = loop[(i + n - 1) % n];
    const auto& here = loop[i];
    const auto& next = loop[(i + 1) % n];
    const bool straight = (prev.first == here.first && here.first == next.first) ||
                          (prev.second == here.second && here.second == next.second);
    if (!straight) {
      polygon.push_back({xs[static_cast<size_t>(here.first)], ys[static_cast<size_t>(here.second)]});
    }
  }
  return polygon;
}

// Runs the adjustment over random rectilinear polygons in either orientation, from any first
// vertex, open or closed, and compares the printer's dots of the result with the engine's dots
// of the original. Returns how many polygons were compared.
template <typename Compare>
int compare_random_polygons(unsigned seed, int min_width, Compare compare) {
  std::mt19937 random(seed);
  int checked = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    Points polygon = random_rectilinear(random, 6, 2 + trial % 12, min_width);
    if (polygon.size() <= 4) continue;  // rectangles take the six-point route
    if (random() % 2 != 0) std::reverse(polygon.begin(), polygon.end());
    std::rotate(polygon.begin(), polygon.begin() + static_cast<long>(random() % polygon.size()), polygon.end());
    const bool close = random() % 2 != 0;
    Points list = polygon;
    if (close) list.push_back(list.front());

    SinkLog log;
    EXPECT_EQ(FillRuleAdjust(static_cast<INT>(list.size()), list.data(), record_sink, &log, 1), 0) << text(polygon);
    EXPECT_TRUE(log.polygons.empty());
    if (close) {
      EXPECT_EQ(list.back().x, list.front().x);
      EXPECT_EQ(list.back().y, list.front().y);
      list.pop_back();
    }
    RECTL area{0, 0, 0, 0};
    for (const DLPOINT& p : polygon) {
      area.right = std::max(area.right, p.x + 2);
      area.bottom = std::max(area.bottom, p.y + 2);
    }
    const auto engine = engine_dots(polygon, area);
    const auto printer = printer_dots(list, area);
    if (!compare(polygon, engine, printer)) {
      std::string lost, extra;
      for (const auto& [x, y] : engine) {
        if (!printer.count({x, y})) lost += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
      for (const auto& [x, y] : printer) {
        if (!engine.count({x, y})) extra += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
      }
      ADD_FAILURE() << text(polygon) << " became " << text(list) << "; lost " << lost << ", extra " << extra;
      return checked;
    }
    ++checked;
  }
  return checked;
}

// A corner whose two neighbours lie straight above and straight left of it: the lower right
// corner of a part of the figure. The adjustment moves such a corner in only when it lies on the
// figure's last row or last column (the two scan passes evaluate rows and columns where edges
// start, and both edges of this corner end there).
bool has_inner_lower_right_corner(const Points& polygon) {
  LONG max_x = polygon[0].x, max_y = polygon[0].y;
  for (const DLPOINT& p : polygon) {
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const DLPOINT& a = polygon[(i + n - 1) % n];
    const DLPOINT& v = polygon[i];
    const DLPOINT& b = polygon[(i + 1) % n];
    const auto above = [&v](const DLPOINT& p) { return p.x == v.x && p.y < v.y; };
    const auto left = [&v](const DLPOINT& p) { return p.y == v.y && p.x < v.x; };
    if (((above(a) && left(b)) || (left(a) && above(b))) && v.x != max_x && v.y != max_y) return true;
  }
  return false;
}

TEST(FillRuleAdjustTest, AdjustedPolygonsCoverWhatTheEngineCovers) {
  // Parts at least two dots thick and no lower right corner inside the figure's extent: the
  // printer covers exactly the engine's dots.
  int exact = 0;
  int wider = 0;
  EXPECT_GT(compare_random_polygons(0xF177, 2,
                                    [&](const Points& polygon, const auto& engine, const auto& printer) {
                                      if (!has_inner_lower_right_corner(polygon)) {
                                        ++exact;
                                        return engine == printer;
                                      }
                                      ++wider;
                                      return std::includes(printer.begin(), printer.end(), engine.begin(),
                                                           engine.end());
                                    }),
            750);
  EXPECT_GT(exact, 250);
  EXPECT_GT(wider, 100);
  // Any rectilinear figure, parts one dot thick included (those are not moved in, or they
  // would vanish): no dot the engine covers is lost.
  EXPECT_GT(compare_random_polygons(0x7A11, 1,
                                    [](const Points&, const auto& engine, const auto& printer) {
                                      return std::includes(printer.begin(), printer.end(), engine.begin(), engine.end());
                                    }),
            750);
  // The cases that show both: a one-dot-high strip over a wider one keeps its right end, and
  // the middle step of a three-step staircase keeps its lower right corner (10,10).
  Points strips = {{14, 5}, {6, 5}, {6, 6}, {3, 6}, {3, 7}, {12, 7}, {12, 6}, {14, 6}};
  EXPECT_EQ(FillRuleAdjust(8, strips.data(), nullptr, nullptr, 1), 0);
  EXPECT_POINTS(strips, ({{13, 5}, {6, 5}, {6, 6}, {3, 6}, {3, 6}, {11, 6}, {11, 6}, {14, 6}}));
  Points steps = {{0, 0}, {15, 0}, {15, 5}, {10, 5}, {10, 10}, {5, 10}, {5, 15}, {0, 15}};
  EXPECT_EQ(FillRuleAdjust(8, steps.data(), nullptr, nullptr, 1), 0);
  EXPECT_POINTS(steps, ({{0, 0}, {14, 0}, {14, 4}, {9, 4}, {10, 10}, {4, 9}, {4, 14}, {0, 14}}));
}

// The outline of a stack of rectangles, each directly below the one before and overlapping it
// across: up the left sides from the bottom rectangle, then down the right sides (the form the
// region converter builds). Returns the rectangles' engine dots through `dots`.
Points stack_outline(std::mt19937& random, int min_size, std::set<std::pair<LONG, LONG>>& dots) {
  std::uniform_int_distribution<int> count(2, 6), size(min_size, 4), edge(0, 16);
  std::vector<RECTL> stack;
  LONG top = 0;
  const int n = count(random);
  for (int tries = 0; static_cast<int>(stack.size()) < n; ++tries) {
    if (tries == 1000) break;  // no rectangle fits below the last one
    RECTL r{edge(random), top, 0, top + size(random)};
    r.right = r.left + size(random);
    if (!stack.empty()) {
      const RECTL& above = stack.back();
      // Overlapping the rectangle above, with sides of their own.
      if (std::max(r.left, above.left) >= std::min(r.right, above.right) || r.left == above.left ||
          r.right == above.right) {
        continue;
      }
    }
    stack.push_back(r);
    top = r.bottom;
  }
  Points outline;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    outline.push_back({it->left, it->bottom});
    outline.push_back({it->left, it->top});
  }
  for (const RECTL& r : stack) {
    outline.push_back({r.right, r.top});
    outline.push_back({r.right, r.bottom});
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) dots.insert({x, y});
    }
  }
  return outline;
}

TEST(PolygonCleanUpTest, EdgeAdjustedOutlinesCoverTheRectanglesDots) {
  std::mt19937 random(0xED6E);
  for (int trial = 0; trial < 400; ++trial) {
    std::set<std::pair<LONG, LONG>> expected;
    Points outline = stack_outline(random, 1, expected);
    const Points before = outline;
    outline.resize(static_cast<size_t>(PolyEdgeAdjust(static_cast<INT>(outline.size()), outline.data())));
    ASSERT_EQ(printer_dots(outline, RECTL{-1, -1, 24, 30}), expected) << text(before) << " became " << text(outline);
  }
}

// A staircase down to the right with the given number of steps, closed along the bottom and
// the left side: 2 steps + 2 vertices, none shared.
Points staircase(int steps) {
  Points points = {{0, 0}};
  for (int i = 1; i <= steps; ++i) {
    points.push_back({3 * i, 3 * (i - 1)});
    points.push_back({3 * i, 3 * i});
  }
  points.push_back({0, 3 * steps});
  return points;
}

TEST(FillRuleAdjustTest, WorkAreaLimit) {
  // 1,800 vertices fit the work areas: the adjustment runs to the end.
  Points full = staircase(899);
  ASSERT_EQ(full.size(), 1800u);
  full.push_back(full.front());
  EXPECT_EQ(PolyTouchesSelf(1801, full.data()), 0);
  const Points before = full;
  EXPECT_EQ(FillRuleAdjust(1801, full.data(), record_sink, nullptr, 1), 0);
  // Every inner corner of the steps moved one dot up, every step's outer corner left.
  EXPECT_EQ(full[1].x, 2);
  EXPECT_EQ(full[1].y, 0);
  EXPECT_EQ(full[1798].x, before[1798].x - 1);
  EXPECT_EQ(full[1798].y, before[1798].y - 1);
  EXPECT_EQ(full[1799].y, before[1799].y - 1);

  // 1,801 vertices: answered as touching; nothing is written beyond the work areas (the
  // sanitizer watches) and the vertices stay.
  Points over = staircase(899);
  over.push_back(DLPOINT{-5, 3 * 899 / 2});
  ASSERT_EQ(over.size(), 1801u);
  const Points kept = over;
  EXPECT_EQ(PolyTouchesSelf(1801, over.data()), 1);
  EXPECT_EQ(FillRuleAdjust(1801, over.data(), record_sink, nullptr, 1), -1);
  EXPECT_TRUE(same_points(over, kept));
  EXPECT_EQ(FillRuleScan(1801, over.data(), kNudgeLeft, kNudgeUp), 1);
  // Closed, it holds 1,801 vertices all the same.
  over.push_back(over.front());
  EXPECT_EQ(PolyTouchesSelf(1802, over.data()), 1);
}

TEST(FillRuleAdjustTest, ScanFlagsOfTheLShape) {
  Points l_shape = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
  Points points = l_shape;
  // Through FillRuleAdjust, so that the flags are cleared first; then read them back.
  EXPECT_EQ(FillRuleAdjust(6, points.data(), nullptr, nullptr, 1), 0);
  const BYTE* flags = FillRuleNudgeFlags();
  EXPECT_EQ((std::vector<int>(flags, flags + 6)),
            (std::vector<int>{0, kNudgeLeft, kNudgeLeft | kNudgeUp, kNudgeLeft | kNudgeUp, kNudgeLeft | kNudgeUp,
                              kNudgeUp}));
}

// ---- Cut to the sheet -------------------------------------------------------------------------

// The clip figures' table cut as the driver cuts a zoomed page's clip to the sheet's printable
// area (by the first fill rule, curves with their type bytes): the pieces ink exactly what the
// figure holds inside the rectangle and nothing outside it.
TEST(PolyCutToRectTest, CutFiguresInkExactlyWhatTheyHoldInTheRectangle) {
  heap_reset_for_tests();
  ASSERT_EQ(GfHeapStart(kHeapVersion), 1);
  for (const fixtures::Figure& f : fixtures::clip_figure_table()) {
    for (const DLRECT& box : fixtures::kClipFigureBoxes) {
      SCOPED_TRACE(testing::Message() << f.name << ", rectangle " << box.left << " " << box.top << " " << box.right
                                      << " " << box.bottom);
      const RECTL rect{box.left, box.top, box.right, box.bottom};
      DLPOINT* cut = nullptr;
      INT sizes[64];
      const INT pieces = PolyCutToRect(static_cast<INT>(f.points.size()), f.points.data(),
                                       f.curved ? f.types.data() : nullptr, &rect, &cut, sizes, 64, 0xFFFF);
      EXPECT_GE(pieces, 0);
      std::vector<std::vector<DLPOINT>> piece_points;
      for (INT i = 0, at = 0; i < pieces; at += sizes[i++]) piece_points.emplace_back(cut + at, cut + at + sizes[i]);
      GfMemFree(cut);
      EXPECT_TRUE(fixtures::pieces_ink_the_figure_in_the_box(f, box, qumoc::FillRule::EvenOdd, piece_points));
    }
  }
  GfHeapStop();
  heap_reset_for_tests();
}

}  // namespace
