// Vector drawing: every shape in every page orientation lands in the bands it touches with
// the commands and coordinates the printer needs; pens, brushes and colours choose the
// paint codes; clip paths are shared and kept; and the arguments and shortages that could
// corrupt the stream or print what was not asked for are refused. Each page is sent to a
// spooler printer and read back with the stream decoder.
#include "grback/drawing/vectors.h"

#include "drawing_job.h"
#include "grback/drawing/patterns.h"

#include <algorithm>
#include <array>
#include <functional>

namespace pdl::drawing_test {
namespace {

using winplat::testing::Fault;
using Points = std::vector<std::pair<int, int>>;

// A visible pen (first field 0, the hidden pen below has 1) of width 1; its last field,
// 0x00112233, is the colour its outlines are painted in, as "46 0 112233 FFFFFF" shows in the
// tests.
constexpr DLPEN kPen{0, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0x00112233};
// A solid brush (first field 0, the hollow brush below has 1) whose colour 0x000000FF comes back
// in the stream as the paint code "46 0 FF FFFFFF".
constexpr DLBRUSH kSolid{0, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0, nullptr};

// The test polygon (100, 50), (300, 150), (200, 250) and curve (100, 50) -> curve through
// (150, 60), (250, 140) to (300, 150) -> line to (200, 250), turned into the printer's
// orientation on a page of W = 480, H = 640, with the bands (of 100 rows) they touch.
struct Turned {
  // Angle in degrees that start() is given for this case.
  SHORT rotation;
  // The polygon as stored without edge correction; the polyline uses the same points, since it is
  // drawn from kPolygon too.
  Points polygon;
  // The polygon as stored in a job started with DL_INIT_WIDEN_RECTS: each coordinate that rotation
  // mirrored is one larger, e.g. 380 where the plain form has 379.
  Points polygon_widened;
  // The five curve points in printer orientation; curves and lines never get the widened form.
  Points curve;
  // First and last band (inclusive) the shapes touch: printer rows divided by the band height of
  // 100.
  std::pair<int, int> bands;
  std::pair<int, int> pixel;  // the dot (100, 50)
  // Band of the pixel's printer row, e.g. row 379 at 90 degrees gives band 3.
  int pixel_band;
};

// Worked from the points: at 90 degrees (x, y) becomes (y, 479 - x), so (100, 50) is (50, 379); at
// 180 it becomes (479 - x, 639 - y), so (379, 589); at 270 it becomes (639 - y, x), so (589, 100).
// At 90 degrees the rows 179 .. 379 give bands 1 .. 3.
const std::array<Turned, 4> kTurned{{
    {0,
     {{100, 50}, {300, 150}, {200, 250}},
     {{100, 50}, {300, 150}, {200, 250}},
     {{100, 50}, {150, 60}, {250, 140}, {300, 150}, {200, 250}},
     {0, 2},
     {100, 50},
     0},
    {90,
     {{50, 379}, {150, 179}, {250, 279}},
     {{50, 380}, {150, 180}, {250, 280}},
     {{50, 379}, {60, 329}, {140, 229}, {150, 179}, {250, 279}},
     {1, 3},
     {50, 379},
     3},
    {180,
     {{379, 589}, {179, 489}, {279, 389}},
     {{380, 590}, {180, 490}, {280, 390}},
     {{379, 589}, {329, 579}, {229, 499}, {179, 489}, {279, 389}},
     {3, 5},
     {379, 589},
     5},
    {270,
     {{589, 100}, {489, 300}, {389, 200}},
     {{590, 100}, {490, 300}, {390, 200}},
     {{589, 100}, {579, 150}, {499, 250}, {489, 300}, {389, 200}},
     {1, 3},
     {589, 100},
     1},
}};

// The logical points passed to every polygon, polyline and polygon clip call; kTurned holds what
// they become.
constexpr DLPOINT kPolygon[] = {{100, 50}, {300, 150}, {200, 250}};
constexpr DLPOINT kCurve[] = {{100, 50}, {150, 60}, {250, 140}, {300, 150}, {200, 250}};
// One type byte per point: the three 1s mark points 1 .. 3 as one curve from point 0 to point 3,
// and the last 0 makes point 4 a straight line, which is why segment types {1, 0} are expected.
constexpr BYTE kCurveTypes[] = {0, 1, 1, 1, 0};

// Copies a decoded command's points into plain pairs so they compare directly with the Points
// tables.
Points points_of(const qumoc::Command& command) {
  Points points;
  for (const qumoc::Point& p : command.points) points.push_back({p.x, p.y});
  return points;
}

// The shape command of the one object of the page, checked to be defined in the first band
// it touches, executed in every further one, and absent from all others.
testing::AssertionResult one_object_in(const std::vector<Commands>& bands, std::pair<int, int> expected,
                                       const qumoc::Command*& shape) {
  // Cleared first, so a failed search never leaves the caller with a pointer from an earlier call;
  // on success it points into bands, which must outlive its use.
  shape = nullptr;
  for (int b = 0; b < static_cast<int>(bands.size()); ++b) {
    const Lines lines = drawing_lines(bands[b]);
    // A band outside the expected range must carry no drawing line at all; its first one is
    // reported.
    if (b < expected.first || b > expected.second) {
      if (!lines.empty()) return testing::AssertionFailure() << "band " << b << " draws " << lines.front();
      continue;
    }
    if (b == expected.first) {
      // The first band must hold exactly define object 1, the shape itself, and execute object 1,
      // in that order.
      if (lines.size() != 3 || lines[0] != "68 1" || lines[2] != "6A 1") {
        return testing::AssertionFailure() << "band " << b << " does not define and execute object 1";
      }
      for (const qumoc::Command& command : bands[b]) {
        // Opcodes 0x24 .. 0x26 are the shape commands these tests use (rectangle, polygon or
        // polyline, curve); the last one found is kept.
        if (command.opcode >= 0x24 && command.opcode <= 0x26) shape = &command;
      }
    } else if (lines != Lines{"6A 1"}) {
      return testing::AssertionFailure() << "band " << b << " does not execute object 1 alone";
    }
  }
  // Reached when no band in range held a shape, e.g. when the expected range lies past the last
  // band.
  if (shape == nullptr) return testing::AssertionFailure() << "no shape";
  return testing::AssertionSuccess();
}

// The fixture adds nothing of its own; start() opens a page in a given rotation and finish() ends
// it and returns the decoded commands of each band.
class VectorTest : public DrawingJob {};

// ---- Every shape in every orientation -------------------------------------------------------

TEST_F(VectorTest, RectanglesLandOnTheirBandsInEveryOrientation) {
  // The rectangle (10, 20, 110, 220); turned by 90 degrees on a page 480 dots wide it is
  // stored as (20, 370, 219, 469). Widened, the printer takes the far corner as outside.
  struct Case {
    // Rotation the page is started with.
    SHORT rotation;
    // Init flags, here 0 or DL_INIT_WIDEN_RECTS.
    WORD flags;
    // Expected left, top, right, bottom in printer orientation; without widening right and bottom
    // are inclusive, so 110 and 220 become 109 and 219.
    std::array<int, 4> corners;
    std::pair<int, int> bands;
  };
  // At 180 degrees x' = 479 - x gives 370 .. 469 and y' = 639 - y gives 420 .. 619, hence bands 4
  // .. 6; at 270 degrees x' = 639 - y gives 420 .. 619 and y' = x gives 10 .. 109, hence bands 0
  // .. 1.
  const Case cases[] = {
      {0, 0, {10, 20, 109, 219}, {0, 2}},
      {90, 0, {20, 370, 219, 469}, {3, 4}},
      {180, 0, {370, 420, 469, 619}, {4, 6}},
      {270, 0, {420, 10, 619, 109}, {0, 1}},
      {0, DL_INIT_WIDEN_RECTS, {10, 20, 110, 220}, {0, 2}},
      {90, DL_INIT_WIDEN_RECTS, {20, 370, 220, 470}, {3, 4}},
      {180, DL_INIT_WIDEN_RECTS, {370, 420, 470, 620}, {4, 6}},
      {270, DL_INIT_WIDEN_RECTS, {420, 10, 620, 110}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " flags " << c.flags);
    start(c.rotation, c.flags);
    const DLRECT rect{10, 20, 110, 220};
    // A fill with no clip handle; it must become a single stored object.
    ASSERT_EQ(DlFillRect(instance_, &rect, &kSolid, &kCopy, nullptr), DL_OK);
    const qumoc::Command* shape = nullptr;
    const std::vector<Commands> bands = finish();
    ASSERT_TRUE(one_object_in(bands, c.bands, shape));
    // "24 1" is the fill-only rectangle code, the same one the paint-code test expects from a
    // brush with no pen.
    EXPECT_EQ(line_of(*shape), "24 1");
    EXPECT_EQ(points_of(*shape), (Points{{c.corners[0], c.corners[1]}, {c.corners[2], c.corners[3]}}));
  }
}

TEST_F(VectorTest, PolygonsLinesAndCurvesLandOnTheirBandsInEveryOrientation) {
  for (const Turned& t : kTurned) {
    SCOPED_TRACE(testing::Message() << "rotation " << t.rotation);
    struct Draw {
      const char* name;
      // Each call draws from the same logical points, so only the command line differs between
      // draws.
      std::function<LONG()> call;
      // "25 1 1 2" is a filled closed polygon and "25 0 0 2" an open outline; the third token
      // tells closed from open, as the paint-code test also shows.
      const char* line;
      Points points;
    };
    const Draw draws[] = {
        {"polygon", [&] { return DlPolygon(instance_, 3, kPolygon, nullptr, &kSolid, &kCopy, nullptr, 0); },
         "25 1 1 2", t.polygon},
        {"polyline", [&] { return DlPolyline(instance_, 3, kPolygon, &kPen, &kCopy, nullptr); }, "25 0 0 2",
         t.polygon},
        {"curve",
         [&] { return DlPolyBezier(instance_, 5, kCurve, &kPen, nullptr, &kCopy, nullptr, kCurveTypes, 0); },
         "26 0 0", t.curve},
    };
    for (const Draw& d : draws) {
      SCOPED_TRACE(d.name);
      // A fresh page for every draw, so each one is object 1 alone.
      start(t.rotation);
      ASSERT_EQ(d.call(), DL_OK);
      const qumoc::Command* shape = nullptr;
      const std::vector<Commands> bands = finish();
      ASSERT_TRUE(one_object_in(bands, t.bands, shape));
      EXPECT_EQ(line_of(*shape), d.line);
      EXPECT_EQ(points_of(*shape), d.points);
      // Only the curve command carries segment types: one curve, then one line, matching
      // kCurveTypes.
      if (shape->opcode == 0x26) {
        EXPECT_EQ(shape->segment_types, (std::vector<std::uint8_t>{1, 0}));
      }
      }
  }
}

// The polygon is drawn with a pen and no brush, so all three are outlines and differ only in being
// closed or open.
TEST_F(VectorTest, ClosedFiguresGetTheEdgeCorrectionOfWidenedJobsAndLinesDoNot) {
  for (const Turned& t : kTurned) {
    SCOPED_TRACE(testing::Message() << "rotation " << t.rotation);
    start(t.rotation, DL_INIT_WIDEN_RECTS);
    ASSERT_EQ(DlPolygon(instance_, 3, kPolygon, &kPen, nullptr, &kCopy, nullptr, 0), DL_OK);
    ASSERT_EQ(DlPolyline(instance_, 3, kPolygon, &kPen, &kCopy, nullptr), DL_OK);
    ASSERT_EQ(DlPolyBezier(instance_, 5, kCurve, &kPen, nullptr, &kCopy, nullptr, kCurveTypes, 0), DL_OK);
    std::vector<Points> shapes;
    // Shape commands appear only where an object is defined, in its first band, so each of the
    // three is collected once, in drawing order.
    for (const Commands& band : finish()) {
      for (const qumoc::Command& command : band) {
        if (command.opcode == 0x25 || command.opcode == 0x26) shapes.push_back(points_of(command));
      }
    }
    ASSERT_EQ(shapes.size(), 3u);
    // Only the closed polygon gets the widened points; the open polyline and the curve keep the
    // plain ones.
    EXPECT_EQ(shapes[0], t.polygon_widened);
    EXPECT_EQ(shapes[1], t.polygon);
    EXPECT_EQ(shapes[2], t.curve);
  }
}

TEST_F(VectorTest, APixelIsOneDotInTheBandOfItsRow) {
  for (const Turned& t : kTurned) {
    SCOPED_TRACE(testing::Message() << "rotation " << t.rotation);
    start(t.rotation);
    // A raster operation of 13 with colour 0x000000FF, which must come back as "46 0 FF FFFFFF".
    const DLATTRIB red{13, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0};
    ASSERT_EQ(DlPixel(instance_, 100, 50, &red), DL_OK);
    const std::vector<Commands> bands = finish();
    for (int b = 0; b < static_cast<int>(bands.size()); ++b) {
      const Lines lines = drawing_lines(bands[b]);
      if (b != t.pixel_band) {
        EXPECT_TRUE(lines.empty()) << "band " << b;
        continue;
      }
      ASSERT_EQ(lines.size(), 1u);
      // Opcode 27 is a span command: a pixel is sent as a run of one dot rather than as a stored
      // shape.
      EXPECT_EQ(lines[0].substr(0, 2), "27");
      const Lines all = lines_of(bands[b]);
      EXPECT_NE(std::find(all.begin(), all.end(), "46 0 FF FFFFFF"), all.end());
    }
    std::vector<std::string> problems;
    // span_dots rebuilds every dot from the run lists of all bands; the single dot must be the
    // turned (100, 50) and nothing else.
    EXPECT_EQ(span_dots(bands, &problems), (std::set<Dot>{t.pixel}));
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

TEST_F(VectorTest, APixelBelowTheFirstRunsReachIsReachedBySkippingRows) {
  // The first run of a run list gives its row in at most 15 bits; a long page goes on.
  const DLPAGEINFO page = page_info(0, 480, 20000, 1000);
  // A page of 20000 rows in bands of 1000 rows, so 20 bands; row 19000 lies in the last one, band
  // 19.
  start(0, 0, kPoolBlockSize, &page);
  ASSERT_EQ(DlPixel(instance_, 7, 19000, &kCopy), DL_OK);
  const std::vector<Commands> bands = finish();
  ASSERT_EQ(bands.size(), 20u);
  EXPECT_EQ(drawing_lines(bands[19]).size(), 1u);
  std::vector<std::string> problems;
  // The dot must be decoded at its exact row, 19000, with no reported problem.
  EXPECT_EQ(span_dots(bands, &problems), (std::set<Dot>{{7, 19000}}));
  EXPECT_TRUE(problems.empty());
}

// ---- Pens, brushes and paint codes -------------------------------------------------------------

TEST_F(VectorTest, PenAndBrushChooseThePaintCodes) {
  // A hidden pen: same as kPen but for its first field, so it must draw no outline.
  const DLPEN hidden{1, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0x00112233};
  // A hollow brush: first field 1, so it must fill nothing.
  const DLBRUSH hollow{1, 0, 0, 0, 0, 0, 0, 0, nullptr};
  // A solid brush in the pen's own colour, 0x00112233, so fill and outline can be one object.
  const DLBRUSH same{0, 0, 0, 0, 0x00112233, 0x00FFFFFF, 0, 0, nullptr};
  const DLRECT rect{10, 10, 50, 50};
  struct Case {
    const char* name;
    std::function<LONG(DLINSTANCE*, const DLPEN*, const DLBRUSH*)> call;
    Lines outline;  // pen only
    Lines fill;     // brush only
    // Fill and outline share a code of their own: 2 for a rectangle, 3 or 4 for the two fill
    // rules.
    Lines one;      // both, one colour
    // Two colours need two objects: the fill first, then the outline.
    Lines two;      // both, two colours
  };
  const Case cases[] = {
      {"rectangle",
       [&](DLINSTANCE* i, const DLPEN* p, const DLBRUSH* b) { return DlRectangle(i, &rect, p, b, &kCopy, nullptr); },
       {"24 0"}, {"24 1"}, {"24 2"}, {"24 1", "24 0"}},
      {"polygon, first rule",
       [&](DLINSTANCE* i, const DLPEN* p, const DLBRUSH* b) {
         return DlPolygon(i, 3, kPolygon, p, b, &kCopy, nullptr, 0);
       },
       {"25 0 1 2"}, {"25 1 1 2"}, {"25 3 1 2"}, {"25 1 1 2", "25 0 1 2"}},
      {"polygon, second rule",
       [&](DLINSTANCE* i, const DLPEN* p, const DLBRUSH* b) {
         // The last argument 1 picks the second fill rule, which turns the fill code 1 into 2 and
         // the combined code 3 into 4; an outline stays 0.
         return DlPolygon(i, 3, kPolygon, p, b, &kCopy, nullptr, 1);
       },
       {"25 0 1 2"}, {"25 2 1 2"}, {"25 4 1 2"}, {"25 2 1 2", "25 0 1 2"}},
      {"closed curve, first rule",
       [&](DLINSTANCE* i, const DLPEN* p, const DLBRUSH* b) {
         // The 0x100 bit closes the curve, giving third token 1; the low bits still pick the fill
         // rule.
         return DlPolyBezier(i, 5, kCurve, p, b, &kCopy, nullptr, kCurveTypes, 0x100);
       },
       {"26 0 1"}, {"26 1 1"}, {"26 3 1"}, {"26 1 1", "26 0 1"}},
      {"open curve, second rule",
       [&](DLINSTANCE* i, const DLPEN* p, const DLBRUSH* b) {
         return DlPolyBezier(i, 5, kCurve, p, b, &kCopy, nullptr, kCurveTypes, 1);
       },
       {"26 0 0"}, {"26 2 0"}, {"26 4 0"}, {"26 2 0", "26 0 0"}},
  };
  // Only band 0 is searched: every shape here starts in band 0, and only its first band holds the
  // shape command.
  const auto shapes_of = [](const std::vector<Commands>& bands) {
    Lines shapes;
    for (const qumoc::Command& command : bands[0]) {
      if (command.opcode >= 0x24 && command.opcode <= 0x26) shapes.push_back(line_of(command));
    }
    return shapes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pen only, brush only, both in one colour, both in two colours, hidden and hollow, neither,
    // and hidden with a solid brush.
    const std::pair<const DLPEN*, const DLBRUSH*> inputs[] = {
        {&kPen, nullptr}, {nullptr, &kSolid}, {&kPen, &same}, {&kPen, &kSolid},
        {&hidden, &hollow}, {nullptr, nullptr}, {&hidden, &kSolid}};
    // Nothing drawable yields no object at all; a hidden pen with a solid brush falls back to the
    // fill alone.
    const Lines expected[] = {c.outline, c.fill, c.one, c.two, {}, {}, c.fill};
    for (size_t k = 0; k < std::size(inputs); ++k) {
      SCOPED_TRACE(testing::Message() << "input " << k);
      start();
      ASSERT_EQ(c.call(instance_, inputs[k].first, inputs[k].second), DL_OK);
      // The stored object count must equal the number of shape commands, so a draw that paints
      // nothing stores nothing.
      EXPECT_EQ(objects(), static_cast<LONG>(expected[k].size()));
      EXPECT_EQ(shapes_of(finish()), expected[k]);
      }
  }
}

TEST_F(VectorTest, AFillAndAnOutlineOfTwoColoursAreTwoObjectsOnTheSameBands) {
  // At 90 degrees the polygon touches bands 1 .. 3, so both objects are defined in band 1.
  start(90);
  // A width-3 pen with its own style and colour; its state must be sent before the outline object
  // only.
  const DLPEN pen{0, 2, 1, 3, 0, 0, 0x80, 0xF0F0F0F0, 0x00112233};
  ASSERT_EQ(DlPolygon(instance_, 3, kPolygon, &pen, &kSolid, &kCopy, nullptr, 0), DL_OK);
  const std::vector<Commands> bands = finish();
  // The fill in the brush's colour, then the outline with the pen in its own colour.
  EXPECT_EQ(lines_of(bands[1]),
            (Lines{"45 0", "40 CC", "46 0 FF FFFFFF", "67 0 0", "68 1", "25 1 1 2", "6A 1", "41 3 F0F0F0F0", "42 0",
                   "47 1", "48 2 100", "46 0 112233 FFFFFF", "68 2", "25 0 1 2", "6A 2"}));
  // Later bands execute both objects in the order they were stored, fill before outline.
  EXPECT_EQ(drawing_lines(bands[2]), (Lines{"6A 1", "6A 2"}));
  EXPECT_EQ(drawing_lines(bands[3]), (Lines{"6A 1", "6A 2"}));
  // Band 4 lies past the polygon's rows, 179 .. 379, so it holds nothing.
  EXPECT_TRUE(drawing_lines(bands[4]).empty());
}

TEST_F(VectorTest, ADrawnPenWidensTheBandsByHalfItsWidth) {
  // Rows 102 .. 197 lie in band 1; a pen of width 9 reaches 4 rows further each way, one
  // of width 5 only 2.
  const DLRECT rect{10, 102, 100, 198};
  struct Case {
    WORD pen_kind;
    WORD width;
    std::pair<int, int> bands;
  };
  // Pen kind 2 and width 0 must not widen the bands, so both stay in band 1.
  for (const Case& c : {Case{0, 9, {0, 2}}, Case{0, 5, {1, 1}}, Case{2, 9, {1, 1}}, Case{0, 0, {1, 1}}}) {
    SCOPED_TRACE(testing::Message() << "pen kind " << c.pen_kind << " width " << c.width);
    start();
    const DLPEN pen{c.pen_kind, 0, 0, c.width, 0, 0, 256, 0xFFFFFFFF, 0};
    ASSERT_EQ(DlRectangle(instance_, &rect, &pen, nullptr, &kCopy, nullptr), DL_OK);
    const qumoc::Command* shape = nullptr;
    EXPECT_TRUE(one_object_in(finish(), c.bands, shape));
  }
}

TEST_F(VectorTest, TheXorPenDrawsOutlinesInTurnedColours) {
  // Raster operation 7 with colour 0x00445566; the expected outline colour comes from the pen, not
  // from this attribute.
  const DLATTRIB xor_pen{7, 0, 0, 0x00445566, 0x00FFFFFF, 0, 0};
  const DLRECT rect{10, 10, 50, 50};
  struct Case {
    const char* name;
    std::function<LONG()> call;
    Lines state;
  };
  // EEDDCC is the pen's 112233 XORed with FFFFFF, paired with 0 and the code "40 99"; fills and
  // polylines keep "40 66" and their plain colours.
  const Case cases[] = {
      {"outline", [&] { return DlRectangle(instance_, &rect, &kPen, nullptr, &xor_pen, nullptr); },
       {"40 99", "46 0 EEDDCC 0"}},
      {"outline of a polygon",
       [&] { return DlPolygon(instance_, 3, kPolygon, &kPen, nullptr, &xor_pen, nullptr, 0); },
       {"40 99", "46 0 EEDDCC 0"}},
      {"fill alone keeps its colours", [&] { return DlFillRect(instance_, &rect, &kSolid, &xor_pen, nullptr); },
       {"40 66", "46 0 FF FFFFFF"}},
      {"a polyline keeps its colours", [&] { return DlPolyline(instance_, 3, kPolygon, &kPen, &xor_pen, nullptr); },
       {"40 66", "46 0 112233 FFFFFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    ASSERT_EQ(c.call(), DL_OK);
    Lines state;
    const std::vector<Commands> bands = finish();
    // Only the raster (0x40) and colour (0x46) commands are gathered; everything is in band 0
    // because the shapes start there.
    for (const qumoc::Command& command : bands[0]) {
      if (command.opcode == 0x40 || command.opcode == 0x46) state.push_back(line_of(command));
    }
    EXPECT_EQ(state, c.state);
  }
}

// ---- Rectangles drawn as spans ---------------------------------------------------------------

TEST_F(VectorTest, MaskAndMergeFillsOfRectanglesBecomeSpansRowByRow) {
  // Right and bottom are exclusive: 13 and 103 end at dot 12 and row 102, 24 dots in all.
  const DLRECT rect{10, 95, 13, 103};  // rows 95 .. 102, dots 10 .. 12: across bands 0 and 1
  std::set<Dot> logical;
  for (int y = 95; y <= 102; ++y) {
    for (int x = 10; x <= 12; ++x) logical.insert({x, y});
  }
  struct Case {
    SHORT rotation;
    SHORT rop;
    bool rectangle;  // DlRectangle with no pen, else DlFillRect
  };
  // Raster operations 9 and 15, each tried through both DlFillRect and DlRectangle and across
  // rotations, must turn into spans.
  for (const Case& c : {Case{0, 9, false}, Case{0, 15, true}, Case{90, 15, false}, Case{180, 9, true},
                        Case{270, 9, false}}) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation << " rop " << c.rop);
    start(c.rotation);
    const DLATTRIB attrib{c.rop, 0, 0, 0, 0x00FFFFFF, 0, 0};
    ASSERT_EQ(c.rectangle ? DlRectangle(instance_, &rect, nullptr, &kSolid, &attrib, nullptr)
                          : DlFillRect(instance_, &rect, &kSolid, &attrib, nullptr),
              DL_OK);
    const std::vector<Commands> bands = finish();
    std::set<Dot> expected;
    // to_printer turns each logical dot the same way the page is turned, so the expected set
    // depends on the rotation.
    for (const auto& [x, y] : logical) expected.insert(to_printer(c.rotation, x, y));
    EXPECT_EQ(span_dots(bands), expected);
    for (const Commands& band : bands) {
      // No object definition (0x68) may appear: the rectangle must reach the stream only as spans.
      for (const qumoc::Command& command : band) EXPECT_NE(command.opcode, 0x68) << "a shape was stored";
    }
  }
}

TEST_F(VectorTest, SpansOfAMaskFillKeepTheirClipAndItsBox) {
  start();
  const DLPOINT triangle[] = {{0, 0}, {200, 0}, {0, 200}};
  // Mode 2 makes a polygon clip from three points.
  const HDLCLIP clip = DlClipPath(instance_, 2, 3, triangle, nullptr);
  ASSERT_NE(clip, nullptr);
  const DLRECT rect{150, 10, 300, 12};  // rows 10 and 11, cut to the clip's box at x 200
  const DLATTRIB mask{9, 0, 0, 0, 0x00FFFFFF, 0, 0};
  ASSERT_EQ(DlFillRect(instance_, &rect, &kSolid, &mask, clip), DL_OK);
  const std::vector<Commands> bands = finish();
  EXPECT_EQ(drawing_lines(bands[0]).at(0), "68 1");
  // The spans are stored as object 1's neighbours after the clip object; the clip itself is the
  // triangle with clip code 5.
  EXPECT_EQ(drawing_lines(bands[0]).at(1), "25 5 1 2") << "the spans are clipped by the triangle itself";
  std::set<Dot> expected;
  // Row 10 of the triangle only reaches x 190, yet dots up to 200 are expected: spans are cut to
  // the clip's inclusive box, 0 .. 200, and the printer cuts the rest.
  for (int y = 10; y <= 11; ++y) {
    for (int x = 150; x <= 200; ++x) expected.insert({x, y});
  }
  EXPECT_EQ(span_dots(bands), expected);
}

TEST_F(VectorTest, SpansOfAMaskFillAreBoundedByTheClipInEveryOrientation) {
  // The clip's box, kept in the printer's orientation, is turned back to bound the rows
  // and spans of the page: dots 150 .. 199 of rows 11 and 12 are left.
  for (SHORT rotation : {SHORT{0}, SHORT{90}, SHORT{180}, SHORT{270}}) {
    SCOPED_TRACE(testing::Message() << "rotation " << rotation);
    start(rotation);
    // Mode 1 with two points reads this rectangle as its two corners; right and bottom are
    // exclusive, so the box ends at dot 199 and row 199.
    const DLRECT area{0, 11, 200, 200};
    const HDLCLIP clip = DlClipPath(instance_, 1, 2, reinterpret_cast<const DLPOINT*>(&area), nullptr);
    ASSERT_NE(clip, nullptr);
    // Rows 10 .. 12 and dots 150 .. 299; the clip removes row 10 and every dot past 199.
    const DLRECT rect{150, 10, 300, 13};
    const DLATTRIB merge{15, 0, 0, 0, 0x00FFFFFF, 0, 0};
    ASSERT_EQ(DlRectangle(instance_, &rect, nullptr, &kSolid, &merge, clip), DL_OK);
    std::set<Dot> expected;
    for (int y = 11; y <= 12; ++y) {
      for (int x = 150; x <= 199; ++x) expected.insert(to_printer(rotation, x, y));
    }
    EXPECT_EQ(span_dots(finish()), expected);
  }
}

TEST_F(VectorTest, AMaskRectangleKeepsASpanObjectThatIsOpenAroundIt) {
  start();
  // Opens a span object that stays open while the rectangle is drawn.
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kSolid, &kCopy, nullptr), DL_OK);
  const LONG before[] = {0, 10, 5, 7};
  // Adds dots 5 and 6 of row 10 to the open object, as the expected set shows.
  ASSERT_EQ(DlScanline(instance_, 2, before, 0), DL_OK);
  const DLRECT rect{40, 11, 42, 12};
  const DLATTRIB mask{9, 0, 0, 0, 0x00FFFFFF, 0, 0};
  // The mask fill lands between two scanline calls; its dots (40, 11) and (41, 11) must neither
  // end the open object nor be lost.
  ASSERT_EQ(DlFillRect(instance_, &rect, &kSolid, &mask, nullptr), DL_OK);
  const LONG after[] = {0, 12, 5, 6};
  ASSERT_EQ(DlScanline(instance_, 2, after, 0), DL_OK);
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  const std::vector<Commands> bands = finish();
  // Five dots in all: two from the first scanline, two from the rectangle, one from the second
  // scanline.
  EXPECT_EQ(span_dots(bands), (std::set<Dot>{{5, 10}, {6, 10}, {40, 11}, {41, 11}, {5, 12}}));
  int spans = 0;
  // Span commands are counted in band 0, where all these rows lie.
  for (const qumoc::Command& command : bands[0]) spans += command.opcode == 0x27 ? 1 : 0;
  EXPECT_EQ(spans, 3) << "the open object's rows, the rectangle, the rest of the open object";
}

// ---- Clip paths -----------------------------------------------------------------------------------

TEST_F(VectorTest, ClipPathsBecomeClipObjectsOfTheirKind) {
  const DLRECT area{10, 20, 110, 220};
  struct Case {
    // Mode 1 is a rectangle, 2 a polygon, 3 a curve; the 0x100 bit changes the clip code from 5 to
    // 6.
    WORD mode;
    const DLPOINT* points;
    WORD count;
    const BYTE* types;
    const char* line;
    // Identical to kTurned's 90-degree points, so clip paths are turned like shapes.
    Points points_turned;  // by 90 degrees
  };
  const Case cases[] = {
      {1, reinterpret_cast<const DLPOINT*>(&area), 2, nullptr, "24 3", {{20, 370}, {219, 469}}},
      {2, kPolygon, 3, nullptr, "25 5 1 2", {{50, 379}, {150, 179}, {250, 279}}},
      {0x102, kPolygon, 3, nullptr, "25 6 1 2", {{50, 379}, {150, 179}, {250, 279}}},
      {3, kCurve, 5, kCurveTypes, "26 5 1", {{50, 379}, {60, 329}, {140, 229}, {150, 179}, {250, 279}}},
      {0x103, kCurve, 5, kCurveTypes, "26 6 1", {{50, 379}, {60, 329}, {140, 229}, {150, 179}, {250, 279}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    start(90);
    const HDLCLIP clip = DlClipPath(instance_, c.mode, c.count, c.points, c.types);
    ASSERT_NE(clip, nullptr);
    // A fill of the whole page, so the clip and the fill reach every band.
    const DLRECT rect{0, 0, 480, 640};
    ASSERT_EQ(DlFillRect(instance_, &rect, &kSolid, &kCopy, clip), DL_OK);
    const std::vector<Commands> bands = finish();
    const Commands& band = bands[0];
    // Band 0 defines the clip as object 1, then the fill as object 2, each executed right after
    // its definition.
    ASSERT_EQ(drawing_lines(band), (Lines{"68 1", c.line, "6A 1", "68 2", "24 1", "6A 2"}));
    const auto shape = std::find_if(band.begin(), band.end(), [](const qumoc::Command& command) {
      return command.opcode >= 0x24 && command.opcode <= 0x26;
    });
    EXPECT_EQ(points_of(*shape), c.points_turned);
    // In every further band the clip is made current again before the fill.
    EXPECT_EQ(drawing_lines(bands[1]), (Lines{"6A 1", "6A 2"}));
  }
}

TEST_F(VectorTest, AClipLikeTheLastOneIsShared) {
  start();
  const DLRECT a{10, 10, 50, 50};
  const DLRECT b{20, 20, 60, 60};
  // Mode 1 with two points takes the rectangle's corners.
  const auto clip_of = [this](const DLRECT& r) {
    return DlClipPath(instance_, 1, 2, reinterpret_cast<const DLPOINT*>(&r), nullptr);
  };
  const HDLCLIP first = clip_of(a);
  // Asking again for the same rectangle returns the same handle rather than a new object.
  EXPECT_EQ(clip_of(a), first);
  // The same holds for a polygon clip made twice in a row.
  EXPECT_EQ(DlClipPath(instance_, 2, 3, kPolygon, nullptr), DlClipPath(instance_, 2, 3, kPolygon, nullptr));
  const HDLCLIP other = clip_of(b);
  EXPECT_NE(other, first);
  // Once b has been made, a is no longer the most recent clip, so a new handle is returned.
  EXPECT_NE(clip_of(a), first) << "only the most recent clip is compared";
}

TEST_F(VectorTest, AClipHandleOfAnEarlierPageIsRefused) {
  start();
  const DLRECT area{10, 10, 50, 50};
  const HDLCLIP clip = DlClipPath(instance_, 1, 2, reinterpret_cast<const DLPOINT*>(&area), nullptr);
  ASSERT_NE(clip, nullptr);
  // Ends the page; clips made before it must not be used on later drawing.
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  // The stale handle is refused as a bad argument and nothing is stored.
  EXPECT_EQ(DlFillRect(instance_, &area, &kSolid, &kCopy, clip), DL_ERR_PARAM);
  EXPECT_EQ(objects(), 0);
  // A refused argument leaves the document status untouched.
  EXPECT_EQ(status(), DL_OK);
}

// ---- Arguments that cannot be drawn --------------------------------------------------------------

TEST_F(VectorTest, ACoordinatePathCodesItsSegmentsFromTheTypeBytes) {
  const Point16 points[] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  const BYTE types[] = {0, 1, 1, 1, 0};
  // curved_path_capacity gives the largest size the coded path of five points can take.
  std::vector<BYTE> out(curved_path_capacity(5));
  // The return value is the number of bytes written, 34 for these points and types.
  ASSERT_EQ(code_curved_path(points, types, out), 34u);
  // Only the written part is compared; the rest of the capacity is unused.
  out.resize(34);
  EXPECT_EQ(out, (std::vector<BYTE>{0, 2, 0, 1, 0, 0, 2, 0, 1, 0, 3, 0, 0, 4, 0, 0, 5, 0, 0,
                                    6, 0, 0, 7, 0, 0, 8, 0, 0, 0, 9, 0, 0, 10, 0}));
}

TEST_F(VectorTest, CurveTypeBytesThatDoNotDescribeThePointsAreRefused) {
  // A curve needs its two control points and its end point after the point that flags it.
  struct Case {
    const char* name;
    std::vector<BYTE> types;  // empty: no type bytes at all
  };
  // Each case leaves a flagged point with fewer than three points of its own or none at all.
  const Case cases[] = {
      {"no type bytes", {}},
      {"a curve flagged on the last point", {0, 0, 0, 0, 1}},
      {"a curve with two points left", {0, 0, 0, 1, 1}},
      {"a curve after a curve with one point left", {0, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list stands for a null type pointer.
    const BYTE* types = c.types.empty() ? nullptr : c.types.data();
    start();
    // A refused curve stores nothing and returns DL_ERR_PARAM.
    EXPECT_EQ(DlPolyBezier(instance_, 5, kCurve, &kPen, nullptr, &kCopy, nullptr, types, 0), DL_ERR_PARAM);
    EXPECT_EQ(objects(), 0);
    EXPECT_EQ(status(), DL_OK) << "a refused figure leaves the document going";
    // A clip call returns a handle, and null already means no clip, so a refused clip has to be
    // marked by the status instead.
    EXPECT_EQ(DlClipPath(instance_, 3, 5, kCurve, types), nullptr);
    EXPECT_EQ(status(), DL_ERR_PARAM) << "a clip that is not made must not pass for no clip";

    // One byte short of the capacity, so whatever the types, nothing may be written.
    std::vector<BYTE> out(curved_path_capacity(5) - 1);
    const Point16 points[5] = {};
    EXPECT_EQ(code_curved_path(points, types, out), 0u) << "too small a block is not written";
  }
}

TEST_F(VectorTest, NoPointsAreRefusedRatherThanSentAsMany) {
  const DLRECT rect{10, 10, 50, 50};
  struct Case {
    const char* name;
    std::function<LONG(DLINSTANCE*)> call;
  };
  // Zero points, or no point array, must be refused in each kind of call instead of being sent.
  const Case cases[] = {
      {"polyline", [](DLINSTANCE* i) { return DlPolyline(i, 0, kPolygon, &kPen, &kCopy, nullptr); }},
      {"polygon", [](DLINSTANCE* i) { return DlPolygon(i, 0, kPolygon, &kPen, &kSolid, &kCopy, nullptr, 0); }},
      {"curve",
       [](DLINSTANCE* i) { return DlPolyBezier(i, 0, kCurve, &kPen, &kSolid, &kCopy, nullptr, kCurveTypes, 0); }},
      {"no point array", [](DLINSTANCE* i) { return DlPolygon(i, 3, nullptr, &kPen, &kSolid, &kCopy, nullptr, 0); }},
  };
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(instance_), DL_ERR_PARAM);
  }
  // After four refusals nothing is stored and the status is still DL_OK.
  EXPECT_EQ(objects(), 0);
  EXPECT_EQ(status(), DL_OK);
  ASSERT_EQ(DlFillRect(instance_, &rect, &kSolid, &kCopy, nullptr), DL_OK);
  const std::vector<Commands> bands = finish();
  // The next good draw is object 1, so refused calls used up no object numbers.
  EXPECT_EQ(drawing_lines(bands[0]), (Lines{"68 1", "24 1", "6A 1"}));

  // Clip paths with no points are refused through the status, since their return value cannot show
  // it.
  for (WORD mode : {WORD{2}, WORD{3}, WORD{0x102}}) {
    SCOPED_TRACE(testing::Message() << "clip mode " << mode);
    start();
    EXPECT_EQ(DlClipPath(instance_, mode, 0, kCurve, kCurveTypes), nullptr);
    EXPECT_EQ(status(), DL_ERR_PARAM);
  }
}

// ---- Shortages ---------------------------------------------------------------------------------------

TEST_F(VectorTest, AClipPathWithoutMemoryStopsTheDocument) {
  // With less and less memory left, a clip path is either made or fails with status 3;
  // it is never left out while the document goes on as if nothing had happened.
  const BYTE types[40] = {};
  // A zigzag of 40 points, all line segments since every type byte is 0.
  DLPOINT points[40];
  for (int i = 0; i < 40; ++i) points[i] = {i * 10, (i % 2) * 30};
  int failures = 0;
  // Each try leaves one more pool chunk header of memory free, until the clip path fits.
  for (DWORD room = 0;; room += kPoolChunkHeaderSize) {
    SCOPED_TRACE(testing::Message() << room << " bytes left");
    // The third argument, 64, is the size passed in place of the default kPoolBlockSize used
    // above.
    start(90, 0, 64);
    starve_node_pool(room);
    const HDLCLIP clip = DlClipPath(instance_, 3, 40, points, types);
    winplat::testing::clear_faults();
    if (clip != nullptr) {
      EXPECT_EQ(status(), DL_OK);
      break;
    }
    ++failures;
    // A clip that cannot be made must stop the document with DL_ERR_NOMEM.
    EXPECT_EQ(status(), DL_ERR_NOMEM);
    const DLRECT rect{10, 10, 50, 50};
    // Once stopped, even an unclipped fill is refused, so nothing is drawn without the clip that
    // was asked for.
    EXPECT_EQ(DlFillRect(instance_, &rect, &kSolid, &kCopy, nullptr), DL_ERR_NOMEM) << "nothing is drawn unclipped";
    // Bounds the loop: the clip must fit before 4096 bytes are left free.
    ASSERT_LT(room, 4096u);
  }
  EXPECT_GT(failures, 0);
}

TEST_F(VectorTest, AFillWhosePatternFindsNoMemoryIsNotDrawnPlain) {
  // A small pattern and a large one, whose turned copy alone needs more than the object.
  BYTE small_bits[32];
  for (int i = 0; i < 32; ++i) small_bits[i] = static_cast<BYTE>(0x55 ^ i);
  std::vector<BYTE> large_bits(3 * 64 * 64);
  // 3 * 64 * 64 = 12288 bytes of pattern bits, so the turned copy alone is larger than the object.
  for (size_t i = 0; i < large_bits.size(); ++i) large_bits[i] = static_cast<BYTE>(i * 7 + i / 192);
  const DLBRUSH small{2, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 1, 16, small_bits};
  const DLBRUSH large{3, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 24, 64, large_bits.data()};
  const DLRECT rect{10, 10, 50, 250};
  struct Case {
    const char* name;
    std::function<LONG(DLINSTANCE*)> call;
    DWORD step;
  };
  const Case cases[] = {
      {"fill", [&](DLINSTANCE* i) { return DlFillRect(i, &rect, &small, &kCopy, nullptr); }, kPoolChunkHeaderSize},
      {"fill and outline",
       [&](DLINSTANCE* i) { return DlPolygon(i, 3, kPolygon, &kPen, &small, &kCopy, nullptr, 0); },
       kPoolChunkHeaderSize},
      {"fill with a large pattern", [&](DLINSTANCE* i) { return DlFillRect(i, &rect, &large, &kCopy, nullptr); }, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int failures = 0;
    for (DWORD room = 0;; room += c.step) {
      SCOPED_TRACE(testing::Message() << room << " bytes left");
      start(90);
      starve_node_pool(room);
      const LONG result = c.call(instance_);
      winplat::testing::clear_faults();
      // Success is checked before anything else, since every try with less room must have failed.
      if (result == DL_OK) {
        // The fill is the object stored first, last on the list.
        ObjectNode* fill = context().pages.objects;
        ASSERT_NE(fill, nullptr);
        while (fill->next != nullptr) fill = fill->next;
        // A fill that succeeded must still carry its pattern rather than fall back to a plain
        // colour.
        EXPECT_NE(fill->pattern, nullptr) << "the fill lost its pattern";
        EXPECT_EQ(status(), DL_OK);
        break;
      }
      ++failures;
      EXPECT_EQ(result, DL_ERR_NOMEM);
      EXPECT_EQ(status(), DL_ERR_NOMEM);
      // A failed draw stores no object, and the loop below checks that no band links to one.
      EXPECT_EQ(objects(), 0);
      for (DWORD b = 0; b < context().pages.band_count; ++b) {
        const Band& band = context().pages.bands[b];
        EXPECT_TRUE(band.link_count == 0 && band.first == nullptr && band.last == nullptr) << "band " << b;
      }
      // Bounds the loop: the draw must fit before 65536 bytes are left free.
      ASSERT_LT(room, 65536u);
    }
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
}  // namespace pdl::drawing_test
