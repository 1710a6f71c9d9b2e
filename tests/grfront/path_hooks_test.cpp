// The path and brush hooks over the recording back end: which figure goes to which drawing call
// or back to the engine, long strokes drawn in pieces, the brush record with its origin and
// colours, and brushes realised through the engine's brush objects for every pattern format,
// row order and size, and for hatches.
#include "render_fixture.h"

#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data_format.h"
#include "grfront/drawing/path_brush.h"
#include "grfront/entry/hooks.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using dl_recorder::Call;
using winplat::testing::BrushSpec;
using winplat::testing::EngineBrush;
using winplat::testing::Fault;
using Bytes = std::vector<BYTE>;

// DDI_ERROR as a BOOL, to compare with what the hooks return.
constexpr BOOL kDdiError = static_cast<BOOL>(DDI_ERROR);
constexpr MIX kCopyMix = 0x0D0D;

// Joins the points as "(x,y)" with no separators, and gives an empty string for no points, so
// recorded point lists can be compared as text.
std::string points_text(const std::vector<DLPOINT>& points) {
  std::string s;
  for (const DLPOINT& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}
// Gives the rectangle as "left,top,right,bottom".
std::string rect_text(const DLRECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A path built the way the engine builds one, in dots.
class Path {
 public:
  // The path is created here and deleted by the destructor; copying is forbidden so a path is
  // never deleted twice.
  Path() : ppo_(EngCreatePath()) {}
  ~Path() { EngDeletePath(ppo_); }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  PATHOBJ* get() const { return ppo_; }

  // Starts a new figure at a point in whole dots, multiplied by 16 to get fixed point.
  Path& move(LONG x, LONG y) {
    PATHOBJ_bMoveTo(ppo_, POINTFIX{x * 16, y * 16});
    return *this;
  }
  Path& lines(std::initializer_list<DLPOINT> points) { return lines(std::vector<DLPOINT>(points)); }
  // All the points go to the engine in a single PolyLineTo call, one line segment ending at each
  // point.
  Path& lines(const std::vector<DLPOINT>& points) {
    std::vector<POINTFIX> fx = fix(points);
    PATHOBJ_bPolyLineTo(ppo_, fx.data(), static_cast<ULONG>(fx.size()));
    return *this;
  }
  // The points are given to PolyBezierTo in threes: two control points, then the end of each
  // cubic.
  Path& bezier(std::initializer_list<DLPOINT> points) {
    std::vector<POINTFIX> fx = fix(points);
    PATHOBJ_bPolyBezierTo(ppo_, fx.data(), static_cast<ULONG>(fx.size()));
    return *this;
  }
  Path& close() {
    PATHOBJ_bCloseFigure(ppo_);
    return *this;
  }

 private:
  static std::vector<POINTFIX> fix(const std::vector<DLPOINT>& points) {
    std::vector<POINTFIX> fx;
    for (const DLPOINT& p : points) fx.push_back(POINTFIX{p.x * 16, p.y * 16});
    return fx;
  }
  PATHOBJ* ppo_;
};

// The engine's realisation calls reach the hook worker with the fixture's context.
DRIVER_CONTEXT* g_context = nullptr;
// Counts how often the engine called realise; SetUp sets it back to 0 for each test.
int g_realise_calls = 0;
// The engine's realisation callback has no driver context parameter, so this function adds the
// fixture's context from g_context and forwards to DrvRealizeBrush.
BOOL APIENTRY realise(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ* mask, XLATEOBJ* xlo, ULONG hatch) {
  ++g_realise_calls;
  return DrvRealizeBrush(g_context, pbo, target, pattern, mask, xlo, hatch);
}

class PathHookTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    // The hooks find the PDEV through the surface's dhpdev.
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    g_context = &ctx_;
    g_realise_calls = 0;
  }
  void TearDown() override {
    // Span output left open by a test is closed before the base fixture is torn down.
    SpanCloseOpen(&ctx_);
    RenderFixture::TearDown();
  }

  BOOL stroke(const Path& path, BRUSHOBJ* pen_brush, LINEATTRS* la = nullptr, MIX mix = kCopyMix,
              CLIPOBJ* clip = nullptr) {
    // No transform and no brush origin are passed; the pen is a BRUSHOBJ, and the line attributes
    // are optional.
    return DrvStrokePath(&ctx_, &surface_, path.get(), clip, nullptr, pen_brush, nullptr, la, mix);
  }
  BOOL fill(const Path& path, BRUSHOBJ* brush, MIX mix = kCopyMix, FLONG options = FP_ALTERNATEMODE,
            CLIPOBJ* clip = nullptr, POINTL* origin = nullptr) {
    // The origin is passed on for aligning a pattern brush.
    return DrvFillPath(&ctx_, &surface_, path.get(), clip, brush, origin, mix, options);
  }
  BOOL stroke_fill(const Path& path, BRUSHOBJ* pen_brush, BRUSHOBJ* brush, FLONG options = FP_ALTERNATEMODE,
                   MIX mix = kCopyMix) {
    // The same path is given for both the outline and the interior, and the fill options apply to
    // the interior.
    return DrvStrokeAndFillPath(&ctx_, &surface_, path.get(), nullptr, nullptr, pen_brush, nullptr, brush, nullptr,
                                mix, options);
  }
  // Brushes made this way are realised through realise, so g_realise_calls counts each
  // realisation.
  EngineBrush engine_brush(const BrushSpec& spec) {
    return EngineBrush(winplat::testing::create_brush(spec, realise, &surface_));
  }
  // Colour processing of a monochrome job at brightness 100: a grey of 100 becomes 158.
  void brighten() {
    ASSERT_EQ(ColorStateInit(&ctx_, pdev_.get()), 1);
    pdev_->color.processing = 1;
    pdev_->job.color = 1;
    pdev_->job.brightness = 100;
    pdev_->job.contrast = 50;
  }

  // Only dhpdev is set, in SetUp.
  SURFOBJ surface_{};
  // In a COLORREF, 0x0000FF is pure red.
  BRUSHOBJ red_{0x0000FF, nullptr, 0};
};

// ---- Stroking -----------------------------------------------------------------------------------

TEST_F(PathHookTest, StrokedFiguresTakeTheirShapesCall) {
  struct Case {
    const char* name;
    void (*build)(Path&);
    const char* sequence;
    const char* points;  // of the drawing call ("" for a rectangle)
  };
  // The rows cover a closed rectangle, a closed triangle, a triangle that returns to its start
  // without being closed (its repeated point is kept), an open figure, and two open figures. The
  // last gives two line calls, and the points shown are those of the second figure.
  const Case cases[] = {
      {"closed rectangle", [](Path& p) { p.move(10, 10).lines({{50, 10}, {50, 30}, {10, 30}}).close(); }, "rect", ""},
      {"closed triangle", [](Path& p) { p.move(0, 0).lines({{40, 0}, {20, 30}}).close(); }, "poly",
       "(0,0)(40,0)(20,30)"},
      {"back at its start", [](Path& p) { p.move(0, 0).lines({{40, 0}, {20, 30}, {0, 0}}); }, "poly",
       "(0,0)(40,0)(20,30)(0,0)"},
      {"open", [](Path& p) { p.move(0, 0).lines({{40, 0}, {20, 30}}); }, "line", "(0,0)(40,0)(20,30)"},
      {"two open figures", [](Path& p) { p.move(0, 0).lines({{9, 9}}).move(20, 0).lines({{29, 9}}); }, "line line",
       "(20,0)(29,9)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dl_recorder::reset();
    Path path;
    c.build(path);
    // The two halves of the mix differ (0x0D and 0x07), so the test shows which half reaches
    // sRop2.
    EXPECT_EQ(stroke(path, &red_, nullptr, 0x0D07), TRUE);
    ASSERT_EQ(dl_recorder::sequence(), c.sequence);
    // The last call is the one checked, which for two open figures is the second figure.
    const Call& drawn = dl_recorder::calls().back();
    EXPECT_TRUE(drawn.has_pen);
    EXPECT_FALSE(drawn.has_brush);
    EXPECT_EQ(drawn.pen.dwColor, 0x0000FFu);
    EXPECT_EQ(drawn.pen.wWidth, 1);
    EXPECT_EQ(drawn.attrib.sRop2, 13);  // the background half of the mix
    EXPECT_EQ(drawn.attrib.bDrawMode, 1);
    if (drawn.slot == DL_SLOT_POLYGON) {
      EXPECT_EQ(drawn.mode, 0);
    }
    if (drawn.slot == DL_SLOT_RECTANGLE) {
      EXPECT_EQ(rect_text(drawn.rect), "10,10,50,30");
    } else {
      EXPECT_EQ(points_text(drawn.points), c.points);
    }
  }
}

TEST_F(PathHookTest, CurvesCarryTheirTypeBytesForTheRestOfThePath) {
  Path path;
  // The first figure has a line and then a curve and is closed; the second figure is straight and
  // open.
  path.move(0, 0).lines({{10, 0}}).bezier({{20, 0}, {30, 10}, {30, 20}}).close();
  path.move(100, 100).lines({{140, 100}, {140, 140}});
  ASSERT_EQ(stroke(path, &red_), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "bez bez");
  const Call& curve = dl_recorder::calls()[0];
  EXPECT_EQ(points_text(curve.points), "(0,0)(10,0)(20,0)(30,10)(30,20)");
  // The move and line points carry type 0 and each Bézier point carries type 1: two 0s, then three
  // 1s.
  EXPECT_EQ(curve.types, (Bytes{0, 0, 1, 1, 1}));
  EXPECT_EQ(curve.mode, 0x100);  // closed
  // The straight figure after a curve still goes through the curve call, open.
  EXPECT_EQ(dl_recorder::calls()[1].types, (Bytes{0, 0, 0}));
  EXPECT_EQ(dl_recorder::calls()[1].mode, 0);
}

// maxPathPoints 20: pieces of 16 points, each starting where the last one ended.
TEST_F(PathHookTest, ALongStrokeIsDrawnInPiecesThatShareTheirJoints) {
  // The zigzag has 40 points with its start. They are drawn as 16 points (0 to 15), 16 points (15
  // to 30) and then 10 points (30 to 39), which is 42 in all because each of the two joints
  // appears twice. Point 15 is (150, 10) and point 30 is (300, 0).
  pdev_->path_point_limit = 20;
  std::vector<DLPOINT> zigzag;
  for (LONG i = 1; i < 40; ++i) zigzag.push_back({i * 10, (i % 2) * 10});
  Path open;
  open.move(0, 0).lines(zigzag);
  ASSERT_EQ(stroke(open, &red_), TRUE);
  const std::vector<Call> lines = dl_recorder::of(DL_SLOT_POLYLINE);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].points.size(), 16u);
  EXPECT_EQ(lines[1].points.size(), 16u);
  EXPECT_EQ(lines[2].points.size(), 10u);
  EXPECT_EQ(points_text({lines[0].points.back()}), "(150,10)");
  EXPECT_EQ(points_text({lines[1].points.front()}), "(150,10)");
  EXPECT_EQ(points_text({lines[1].points.back()}), "(300,0)");
  EXPECT_EQ(points_text({lines[2].points.front()}), "(300,0)");
  EXPECT_EQ(points_text({lines[2].points.back()}), "(390,10)");

  // Closed, with a thin pen: the last piece runs back to the start.
  dl_recorder::reset();
  Path closed;
  closed.move(0, 0).lines(zigzag).close();
  ASSERT_EQ(stroke(closed, &red_), TRUE);
  const std::vector<Call> pieces = dl_recorder::of(DL_SLOT_POLYLINE);
  ASSERT_EQ(pieces.size(), 3u);
  // The last piece ends back at (0, 0), the start of the figure.
  EXPECT_EQ(points_text({pieces[2].points.back()}), "(0,0)");

  // Closed, with a wide pen: a closed figure cannot be pieced together; the engine draws it.
  dl_recorder::reset();
  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  // The geometric width is a float; a width of 3.0 makes it a wide pen.
  wide.elWidth.e = 3.0f;
  EXPECT_EQ(stroke(closed, &red_, &wide), FALSE);
  EXPECT_TRUE(dl_recorder::calls().empty());
}

TEST_F(PathHookTest, StrokesGivenBackOrRefused) {
  Path line;
  line.move(0, 0).lines({{100, 50}});
  // An iSolidColor of 0xFFFFFFFF, which the DDI uses for a brush that is not a solid colour,
  // cannot serve as a pen.
  BRUSHOBJ pattern_pen{0xFFFFFFFF, nullptr, 0};
  EXPECT_EQ(stroke(line, &pattern_pen), FALSE);
  Path far;
  far.move(0, 0).lines({{40000, 10}});
  // A point at x = 40000 does not fit the back end, so the stroke goes back to the engine; the
  // edge line at -32768 and 32767 is still drawn.
  EXPECT_EQ(stroke(far, &red_), FALSE);
  Path edge;
  edge.move(-32768, 0).lines({{32767, 10}});
  EXPECT_EQ(stroke(edge, &red_), TRUE);
  // The recorder is cleared after the edge stroke so that the sequence check below sees only the
  // styled line.
  dl_recorder::reset();

  // A dash style the printer cannot take: a wide pen goes back, a thin one draws solid.
  FLOAT_LONG style[2];
  style[0].l = 30;
  style[1].l = 10;
  LINEATTRS styled{};
  styled.fl = LA_STYLED;
  styled.elWidth.l = 3;
  styled.cstyle = 2;
  styled.pstyle = style;
  EXPECT_EQ(stroke(line, &red_, &styled), FALSE);
  styled.elWidth.l = 1;
  ASSERT_EQ(stroke(line, &red_, &styled), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "line");
  // A dash mask with every bit set is a solid line.
  EXPECT_EQ(dl_recorder::calls()[0].pen.dwDashMask, 0xFFFFFFFFu);

  SURFOBJ no_device{};
  // The error code is cleared first so that the check below sees only what this call set.
  SetLastError(0);
  // A surface with no dhpdev is refused with DDI_ERROR, not handed back.
  EXPECT_EQ(DrvStrokePath(&ctx_, &no_device, line.get(), nullptr, nullptr, &red_, nullptr, nullptr, kCopyMix),
            kDdiError);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A clip the back end cannot make.
  const RECTL rects[2] = {{0, 0, 50, 20}, {0, 30, 20, 50}};
  CLIPOBJ* complex = winplat::testing::clip_for_rects(rects, 2, nullptr, 0);
  ASSERT_NE(complex, nullptr);
  // The recorder fails the first clip the driver tries to make. A stroke reports this as DDI_ERROR
  // with ERROR_NOT_ENOUGH_MEMORY, while a fill in FillClipsThatGoBack just returns FALSE.
  dl_recorder::fail_clip_at(1);
  SetLastError(0);
  EXPECT_EQ(stroke(line, &red_, nullptr, kCopyMix, complex), kDdiError);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EngDeleteClip(complex);
}

TEST_F(PathHookTest, PenColourIsAdjustedUnlessTheDeviceMatchedIt) {
  brighten();
  BRUSHOBJ grey{0x646464, nullptr, 0};
  // The same grey, flagged as already colour-matched by the device.
  BRUSHOBJ matched{0x646464, nullptr, BR_DEVICE_ICMED};
  Path line;
  line.move(0, 0).lines({{100, 50}});
  ASSERT_EQ(stroke(line, &grey), TRUE);
  ASSERT_EQ(stroke(line, &matched), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "line line");
  // The plain grey is adjusted: 0x64 becomes 0x9E in each channel, that is 100 to 158. The matched
  // grey keeps 0x646464.
  EXPECT_EQ(dl_recorder::calls()[0].pen.dwColor, 0x9E9E9Eu);
  EXPECT_EQ(dl_recorder::calls()[1].pen.dwColor, 0x646464u);
  ColorStateFree(&ctx_, pdev_.get());
}

// ---- Filling ------------------------------------------------------------------------------------

TEST_F(PathHookTest, FilledFiguresTakeTheirShapesCall) {
  Path rect;
  rect.move(10, 10).lines({{50, 10}, {50, 30}, {10, 30}}).close();
  ASSERT_EQ(fill(rect, &red_), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "rect");
  const Call& r = dl_recorder::calls()[0];
  EXPECT_FALSE(r.has_pen);
  ASSERT_TRUE(r.has_brush);
  // A solid brush has kind 0, its own colour as the fore colour and white as the back colour.
  EXPECT_EQ(r.brush.wKind, 0);
  EXPECT_EQ(r.brush.dwForeColor, 0x0000FFu);
  EXPECT_EQ(r.brush.dwBackColor, 0xFFFFFFu);
  EXPECT_EQ(rect_text(r.rect), "10,10,50,30");

  Path triangle;
  triangle.move(0, 0).lines({{40, 0}, {20, 30}}).close();
  for (const FLONG options : {FLONG{FP_ALTERNATEMODE}, FLONG{FP_WINDINGMODE}}) {
    dl_recorder::reset();
    ASSERT_EQ(fill(triangle, &red_, kCopyMix, options), TRUE);
    ASSERT_EQ(dl_recorder::sequence(), "poly");
    // The winding rule gives polygon mode 1 and the alternate rule gives mode 0.
    EXPECT_EQ(dl_recorder::calls()[0].mode, options == FP_WINDINGMODE ? 1 : 0);
    EXPECT_FALSE(dl_recorder::calls()[0].has_pen);
  }

  dl_recorder::reset();
  Path curve;
  curve.move(0, 0).bezier({{20, 0}, {30, 10}, {30, 20}}).close();
  ASSERT_EQ(fill(curve, &red_, kCopyMix, FP_WINDINGMODE), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "bez");
  // A move and then one Bézier segment: a 0 and then three 1s.
  EXPECT_EQ(dl_recorder::calls()[0].types, (Bytes{0, 1, 1, 1}));
  // Mode 0x101 is the closed flag 0x100 together with 1 for the winding rule.
  EXPECT_EQ(dl_recorder::calls()[0].mode, 0x101);
}

TEST_F(PathHookTest, AFlatRectangleIsWidenedOnlyForCopy) {
  Path flat;
  flat.move(10, 5).lines({{50, 5}, {50, 5}, {10, 5}}).close();
  // The rectangle has no height, because the line y = 5 goes out and comes back on itself.
  ASSERT_EQ(fill(flat, &red_, 0x0D0D), TRUE);
  // Span output is buffered until closed, so it is closed here before the calls are read.
  SpanCloseOpen(&ctx_);
  // One dot high: a span row from 10 up to 50.
  ASSERT_EQ(dl_recorder::sequence(), "begin scan end");
  EXPECT_EQ(dl_recorder::calls()[1].entries, (std::vector<LONG>{0, 5, 10, 50}));
  dl_recorder::reset();
  // With mix 0x0A0A the flat rectangle draws nothing, yet the fill still reports success.
  ASSERT_EQ(fill(flat, &red_, 0x0A0A), TRUE);
  SpanCloseOpen(&ctx_);
  EXPECT_TRUE(dl_recorder::calls().empty());
}

TEST_F(PathHookTest, FillsGivenBackToTheEngine) {
  struct Case {
    const char* name;
    void (*build)(Path&);
    void (*set)(DeviceData&, PDEV&);
    MIX mix;
  };
  // Leaves the settings as they are, for the cases that need no switch.
  const auto none = [](DeviceData&, PDEV&) {};
  const Case cases[] = {
      {"two subpaths",
       [](Path& p) {
         p.move(0, 0).lines({{40, 0}, {20, 30}}).close();
         p.move(100, 0).lines({{140, 0}, {120, 30}}).close();
       },
       none, kCopyMix},
      {"passes its middle twice",
       [](Path& p) { p.move(0, 0).lines({{20, 20}, {40, 0}, {40, 40}, {20, 20}, {0, 40}}).close(); }, none, kCopyMix},
      {"small with the small-polygon switch",
       [](Path& p) { p.move(0, 0).lines({{3, 0}, {4, 2}, {3, 4}, {1, 4}, {0, 2}}).close(); },
       [](DeviceData& data, PDEV&) { data.rendering_switches = rendering_switch::kSmallPolygonTest; }, kCopyMix},
      {"rectilinear XOR with edge adjustment",
       [](Path& p) { p.move(0, 0).lines({{10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}}).close(); },
       [](DeviceData&, PDEV& pdev) { pdev.edge_adjust = 1; }, 0x0707},
      {"five points without the self-touch test",
       [](Path& p) { p.move(0, 0).lines({{30, 0}, {40, 20}, {20, 40}, {0, 20}}).close(); },
       [](DeviceData&, PDEV& pdev) { pdev.no_self_touch_test = 1; }, kCopyMix},
      {"more curves than the point limit",
       [](Path& p) {
         p.move(0, 0);
         for (LONG i = 1; i < 20; ++i) p.lines({{i * 10, (i % 2) * 10}});
         p.close();
       },
       [](DeviceData&, PDEV& pdev) { pdev.path_point_limit = 20; }, kCopyMix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dl_recorder::reset();
    // The settings are put back before each case, because the set function changes the shared PDEV
    // and device data and the change would otherwise carry into the cases after it.
    data_.rendering_switches = 0;
    pdev_->edge_adjust = 0;
    pdev_->no_self_touch_test = 0;
    pdev_->path_point_limit = 1800;
    Path path;
    c.build(path);
    c.set(data_, *pdev_);
    // Each case is handed back with FALSE, and nothing is recorded even after the spans are
    // closed.
    EXPECT_EQ(fill(path, &red_, c.mix), FALSE);
    SpanCloseOpen(&ctx_);
    EXPECT_TRUE(dl_recorder::calls().empty());
    // Outlined as well, only the test of five- and six-point polygons is not made.
    const bool five = std::string(c.name).rfind("five", 0) == 0;
    EXPECT_EQ(stroke_fill(path, &red_, &red_, FP_ALTERNATEMODE, c.mix), five ? TRUE : FALSE);
    EXPECT_EQ(dl_recorder::sequence(), five ? "poly" : "");
  }
  // The same small polygon without the switch, and the pentagon with the self-touch test, draw.
  dl_recorder::reset();
  Path pentagon;
  pentagon.move(0, 0).lines({{30, 0}, {40, 20}, {20, 40}, {0, 20}}).close();
  // Under the default settings the same pentagon is filled as a polygon.
  EXPECT_EQ(fill(pentagon, &red_), TRUE);
  EXPECT_EQ(dl_recorder::sequence(), "poly");
}

TEST_F(PathHookTest, FillClipsThatGoBack) {
  Path rect;
  rect.move(0, 0).lines({{60, 0}, {60, 60}, {0, 60}}).close();
  // Two pieces of clip: the engine fills through them itself.
  const RECTL pieces[2] = {{0, 0, 20, 20}, {40, 40, 60, 60}};
  CLIPOBJ* two = winplat::testing::clip_for_rects(pieces, 2, nullptr, 0);
  ASSERT_NE(two, nullptr);
  // With clip_as_polygons off, a clip of two separate rectangles goes back to the engine.
  pdev_->clip_as_polygons = 0;
  const BOOL multi = fill(rect, &red_, kCopyMix, FP_ALTERNATEMODE, two);
  EngDeleteClip(two);
  // A clip the back end cannot make gives the fill back too.
  const RECTL l_shape[2] = {{0, 0, 50, 20}, {0, 20, 20, 50}};
  CLIPOBJ* complex = winplat::testing::clip_for_rects(l_shape, 2, nullptr, 0);
  ASSERT_NE(complex, nullptr);
  dl_recorder::reset();
  dl_recorder::fail_clip_at(1);
  // Here the recorder fails the first clip the driver makes, and the fill answers FALSE rather
  // than DDI_ERROR.
  EXPECT_EQ(fill(rect, &red_, kCopyMix, FP_ALTERNATEMODE, complex), FALSE);
  EngDeleteClip(complex);
  // The two-piece result is checked only after both clips have been built and deleted.
  EXPECT_EQ(multi, FALSE);
}

TEST_F(PathHookTest, StrokeAndFillDrawsOutlineAndInteriorTogether) {
  Path rect;
  rect.move(10, 10).lines({{50, 10}, {50, 30}, {10, 30}}).close();
  BRUSHOBJ blue{0xFF0000, nullptr, 0};
  ASSERT_EQ(stroke_fill(rect, &red_, &blue), TRUE);
  Path flat;
  flat.move(10, 5).lines({{50, 5}, {50, 5}, {10, 5}}).close();
  ASSERT_EQ(stroke_fill(flat, &red_, &blue), TRUE);
  Path triangle;
  // This triangle returns to its start but is not closed, and it is still drawn with both a pen
  // and a brush.
  triangle.move(0, 0).lines({{40, 0}, {20, 30}, {0, 0}});
  ASSERT_EQ(stroke_fill(triangle, &red_, &blue, FP_WINDINGMODE), TRUE);
  // The closed rectangle and the flat rectangle both come out as rectangle calls, and the triangle
  // as a polygon call.
  ASSERT_EQ(dl_recorder::sequence(), "rect rect poly");
  const std::vector<Call>& calls = dl_recorder::calls();
  EXPECT_TRUE(calls[0].has_pen && calls[0].has_brush);
  EXPECT_EQ(calls[0].pen.dwColor, 0x0000FFu);
  EXPECT_EQ(calls[0].brush.dwForeColor, 0xFF0000u);
  EXPECT_TRUE(calls[1].has_pen && !calls[1].has_brush);  // nothing inside a flat rectangle
  EXPECT_TRUE(calls[2].has_pen && calls[2].has_brush);
  EXPECT_EQ(calls[2].mode, 1);

  BRUSHOBJ pattern_pen{0xFFFFFFFF, nullptr, 0};
  // A pen that is not a solid colour gives the whole call back to the engine.
  EXPECT_EQ(stroke_fill(rect, &pattern_pen, &blue), FALSE);
  LINEATTRS bad{};
  bad.fl = LA_STYLED;
  bad.elWidth.l = 1;
  FLOAT_LONG one{};
  one.l = 4;
  bad.cstyle = 1;  // one entry is no style
  bad.pstyle = &one;
  EXPECT_EQ(DrvStrokeAndFillPath(&ctx_, &surface_, rect.get(), nullptr, nullptr, &red_, &bad, &blue, nullptr,
                                 kCopyMix, FP_ALTERNATEMODE),
            FALSE);
  // Still three calls, so neither refused call drew anything.
  EXPECT_EQ(dl_recorder::calls().size(), 3u);
}

// ---- Brushes --------------------------------------------------------------------------------------

TEST_F(PathHookTest, BrushRecordTakesTheOriginModuloThePatternSize) {
  BrushSpec spec;
  spec.hatch = HS_CROSS;
  spec.hatch_fore = 0x00FF00;
  spec.hatch_back = 0x0000FF;
  EngineBrush hatch = engine_brush(spec);
  struct Case {
    POINTL origin;
    WORD x, y;
  };
  // Origins are taken modulo the pattern size of 32, with negative values wrapped up: (37, 70)
  // gives (5, 6), (-1, -32) gives (31, 0), and 0x10021 = 65569 gives 1.
  const Case cases[] = {{{5, 7}, 5, 7}, {{37, 70}, 5, 6}, {{-1, -32}, 31, 0}, {{0x10021, 0}, 1, 0}};
  for (const Case& c : cases) {
    POINTL origin = c.origin;
    // The origin is passed by pointer; a null origin gives (0, 0), as checked below.
    const DLBRUSH* b = BrushToDevice(pdev_.get(), hatch.get(), &origin);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->wOriginX, c.x);
    EXPECT_EQ(b->wOriginY, c.y);
    // Hatch brushes have kind 2, and the fore and back colours are the hatch's own.
    EXPECT_EQ(b->wKind, 2);
    EXPECT_EQ(b->dwForeColor, 0x00FF00u);
    EXPECT_EQ(b->dwBackColor, 0x0000FFu);
  }
  const DLBRUSH* b = BrushToDevice(pdev_.get(), hatch.get(), nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->wOriginX, 0);
  EXPECT_EQ(b->wOriginY, 0);
  // The record is realised on first use and the same record is reused after that.
  EXPECT_EQ(g_realise_calls, 1);  // realised once, however often used

  // The same brush filled: the record reaches the back end with its pattern.
  Path rect;
  rect.move(0, 0).lines({{64, 0}, {64, 64}, {0, 64}}).close();
  POINTL origin{3, 4};
  ASSERT_EQ(fill(rect, hatch.get(), kCopyMix, FP_ALTERNATEMODE, nullptr, &origin), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "rect");
  const Call& drawn = dl_recorder::calls()[0];
  EXPECT_EQ(drawn.brush.wKind, 2);
  EXPECT_EQ(drawn.brush.wOriginX, 3);
  EXPECT_EQ(drawn.brush.wOriginY, 4);
  // The drawn brush points at the same pattern bits as the realised record, with the fill's origin
  // of (3, 4).
  EXPECT_EQ(drawn.brush.pBits, static_cast<const DLBRUSH*>(hatch->pvRbrush)->pBits);
}

TEST_F(PathHookTest, ABrushTheEngineCannotRealiseFillsNothing) {
  BrushSpec spec;
  spec.hatch = HS_CROSS;
  spec.refuse_realisation = true;
  EngineBrush refused = engine_brush(spec);
  Path rect;
  rect.move(0, 0).lines({{64, 0}, {64, 64}, {0, 64}}).close();
  // The fill reports success although nothing is drawn.
  EXPECT_EQ(fill(rect, refused.get()), TRUE);
  EXPECT_TRUE(dl_recorder::calls().empty());
  // With a pen, the outline is still drawn.
  EXPECT_EQ(stroke_fill(rect, &red_, refused.get()), TRUE);
  ASSERT_EQ(dl_recorder::sequence(), "rect");
  EXPECT_FALSE(dl_recorder::calls()[0].has_brush);
  // The engine refused before calling realise, so the driver was never asked.
  EXPECT_EQ(g_realise_calls, 0);
}

std::vector<BYTE> pattern_row(const DLBRUSH* b, int r) {
  // A pattern row is 32 dots wide: 4 bytes at 1 bit per dot for kind 2, and 96 bytes at 24 bits
  // per dot otherwise.
  const int n = b->wKind == 2 ? 4 : 96;
  return std::vector<BYTE>(b->pBits + r * n, b->pBits + (r + 1) * n);
}

// Every pattern format through the engine's brush and the hook, in the engine's memory order:
// rows bottom-up unless top-down.
TEST_F(PathHookTest, PatternBrushesThroughTheHookForEveryFormatRowOrderAndSize) {
  struct Case {
    const char* name;
    ULONG format;
    LONG side;
    bool top_down;
    Bytes bits;
    std::vector<ULONG> palette;
    WORD kind;
    DWORD fore, back;
    int row;         // a pattern row to look at
    Bytes expected;  // its first bytes
  };
  Bytes one_bit_4(4 * 4, 0);
  // Fore is palette[0], and the dots of index 0 are the ones set in the record, so the source bits
  // come out inverted. The 4 x 4 tile repeats across the 32 dots: 0x7 repeated becomes 0x77, which
  // inverts to 0x88. Being bottom-up, memory row 0 is row 3 from the top.
  one_bit_4[0] = 0x70;  // the bottom row in memory: dot 0 clear, dots 1-3 set
  Bytes one_bit_16(16 * 4, 0xFF);
  one_bit_16[2 * 4] = 0x00;  // memory row 2 = source row 13 from the top: all clear
  one_bit_16[2 * 4 + 1] = 0x00;
  Bytes eight_bit_8(8 * 8, 1);
  eight_bit_8[7 * 8] = 2;  // top row (last in memory), first dot
  Bytes four_bit_4(4 * 4, 0x11);
  // Each byte holds two 4-bit dots, the high nibble first. Because the tile is four dots wide, dot
  // 4 repeats dot 0, so the expected row runs 445566, 112233, 112233, 112233 and then 445566.
  four_bit_4[0] = 0x21;  // top row in memory (top-down), dots 2 and 1
  Bytes sixteen(16 * 8, 0);
  // Each 16-bit dot is two little-endian bytes, with blue in the low five bits.
  sixteen[0] = 0x1F;  // top-down first dot: blue full
  sixteen[2] = 0xE0;  // second dot: green full (0x03E0)
  sixteen[3] = 0x03;
  sixteen[4] = 0x00;  // third dot: red full (0x7C00)
  sixteen[5] = 0x7C;
  Bytes three_colour(8 * 8 * 3, 0);
  // Bottom-up with eight rows, so memory row 0 is row 7 from the top, and its bytes appear as they
  // are stored.
  three_colour[0] = 0x11, three_colour[1] = 0x22, three_colour[2] = 0x33;  // bottom row, dot 0
  three_colour[3] = 0x44;                                                  // dot 1: 44 00 00
  Bytes thirty_two(8 * 8 * 4, 0x80);
  // Memory row 7 starts at byte 7 * 32 (8 dots of 4 bytes each); bottom-up, it is row 0 from the
  // top. Only the first three bytes of each dot are kept.
  thirty_two[7 * 32 + 0] = 0x01, thirty_two[7 * 32 + 1] = 0x02, thirty_two[7 * 32 + 2] = 0x03;
  const Case cases[] = {
      {"1 bit, 4 x 4, bottom-up", BMF_1BPP, 4, false, one_bit_4, {0x0000FF, 0x00FF00}, 2, 0x0000FF, 0x00FF00, 3,
       Bytes{0x88, 0x88, 0x88, 0x88}},
      {"1 bit, 16 x 16, bottom-up", BMF_1BPP, 16, false, one_bit_16, {0, 0xFFFFFF}, 2, 0, 0xFFFFFF, 13,
       Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"4 bits, 4 x 4, top-down", BMF_4BPP, 4, true, four_bit_4, {0x000000, 0x112233, 0x445566}, 3, 0, 0xFFFFFF, 0,
       Bytes{0x44, 0x55, 0x66, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"8 bits, 8 x 8, bottom-up", BMF_8BPP, 8, false, eight_bit_8, {0, 0x010203, 0x0A0B0C}, 3, 0, 0xFFFFFF, 0,
       Bytes{0x0A, 0x0B, 0x0C, 0x01, 0x02, 0x03}},
      {"16 bits, 8 x 8, top-down", BMF_16BPP, 8, true, sixteen, {}, 3, 0, 0xFFFFFF, 0,
       Bytes{0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
      {"24 bits, three colours, bottom-up", BMF_24BPP, 8, false, three_colour, {}, 3, 0, 0xFFFFFF, 7,
       Bytes{0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"32 bits, 8 x 8, bottom-up", BMF_32BPP, 8, false, thirty_two, {}, 3, 0, 0xFFFFFF, 0,
       Bytes{0x01, 0x02, 0x03, 0x80, 0x80, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BrushSpec spec;
    spec.pattern_format = c.format;
    spec.pattern_size = SIZEL{c.side, c.side};
    spec.top_down = c.top_down;
    spec.pattern_bits = c.bits;
    spec.palette = c.palette;
    EngineBrush brush = engine_brush(spec);
    const auto* b = static_cast<const DLBRUSH*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(b, nullptr);
    // The realised record is also kept in the brush's pvRbrush.
    EXPECT_EQ(brush->pvRbrush, b);
    EXPECT_EQ(b->wKind, c.kind);
    EXPECT_EQ(b->wBitsPerDot, c.kind == 2 ? 1 : 24);
    // Every pattern is expanded to 32 x 32 dots, whatever its own size.
    EXPECT_EQ(b->wPatternSize, 32);
    EXPECT_EQ(b->dwForeColor, c.fore);
    EXPECT_EQ(b->dwBackColor, c.back);
    // The pattern bits sit right after the record, in the same allocation.
    EXPECT_EQ(b->pBits, reinterpret_cast<const BYTE*>(b + 1));
    const Bytes row = pattern_row(b, c.row);
    EXPECT_EQ(Bytes(row.begin(), row.begin() + static_cast<long>(c.expected.size())), c.expected);
  }
}

TEST_F(PathHookTest, PatternDotsTakeTheAdjustmentOfPatternPixels) {
  brighten();
  BrushSpec spec;
  spec.pattern_format = BMF_24BPP;
  spec.pattern_size = SIZEL{8, 8};
  spec.top_down = true;
  spec.pattern_bits.assign(8 * 8 * 3, 0x64);
  // The top row runs grey, black, white, and then grey again, because every byte not set here
  // stays at 0x64.
  spec.pattern_bits[3] = 0x00, spec.pattern_bits[4] = 0x00, spec.pattern_bits[5] = 0x00;
  spec.pattern_bits[6] = 0xFF, spec.pattern_bits[7] = 0xFF, spec.pattern_bits[8] = 0xFF;
  EngineBrush brush = engine_brush(spec);
  const auto* b = static_cast<const DLBRUSH*>(BRUSHOBJ_pvGetRbrush(brush.get()));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->wKind, 3);
  // Grey 100 becomes 158; black and white stay.
  const Bytes row = pattern_row(b, 0);
  EXPECT_EQ(Bytes(row.begin(), row.begin() + 12),
            (Bytes{0x9E, 0x9E, 0x9E, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x9E, 0x9E, 0x9E}));
  // Frees the colour state that brighten set up.
  ColorStateFree(&ctx_, pdev_.get());
}

TEST_F(PathHookTest, HatchesThroughTheHookAtEachResolution) {
  struct Case {
    DWORD service;
    SHORT dpi;
    Bytes row0, row1;  // of HS_FDIAGONAL
  };
  // The hatch rows differ only with service switch 0x20 at 300 dpi, and in every case rows 0 and 1
  // are equal.
  const Case cases[] = {
      {0x00, 600, {0xF0, 0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00}},
      {0x20, 600, {0xF0, 0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00}},
      {0x00, 300, {0xF0, 0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00}},
      {0x20, 300, {0xC0, 0x00, 0xC0, 0x00}, {0xC0, 0x00, 0xC0, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.service) + " " + std::to_string(c.dpi));
    // The switches and the resolution are set before the brush is made, because the hatch bits are
    // fixed when the brush is realised.
    pdev_->devmode.dmpServiceSwitches = c.service;
    pdev_->devmode.dmYResolution = c.dpi;
    BrushSpec spec;
    spec.hatch = HS_FDIAGONAL;
    spec.hatch_fore = 0x123456;
    spec.hatch_back = 0xABCDEF;
    EngineBrush brush = engine_brush(spec);
    const auto* b = static_cast<const DLBRUSH*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->wKind, 2);
    EXPECT_EQ(b->dwForeColor, 0x123456u);
    EXPECT_EQ(b->dwBackColor, 0xABCDEFu);
    EXPECT_EQ(pattern_row(b, 0), c.row0);
    EXPECT_EQ(pattern_row(b, 1), c.row1);
  }
}

TEST_F(PathHookTest, BrushesTheHookRefuses) {
  // No memory for the realisation: no error code of the driver's own.
  BrushSpec hatch;
  hatch.hatch = HS_CROSS;
  EngineBrush brush = engine_brush(hatch);
  // The first allocation of a realised brush fails, after the driver's realise has been called.
  winplat::testing::fail_nth_call(Fault::BrushAllocRbrush, 1);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush.get()), nullptr);
  EXPECT_EQ(g_realise_calls, 1);
  EXPECT_EQ(brush->pvRbrush, nullptr);

  // Indexed dots without a translation object.
  BrushSpec indexed;
  indexed.pattern_format = BMF_4BPP;
  indexed.pattern_size = SIZEL{8, 8};
  indexed.pattern_bits.assign(8 * 4, 0x12);
  // The 4-bit dots come with no translation object to map their indices to colours, so no record
  // is made.
  indexed.no_xlate = true;
  EngineBrush untranslated = engine_brush(indexed);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(untranslated.get()), nullptr);

  // No pattern for a pattern brush; no device.
  BRUSHOBJ plain{0xFFFFFFFF, nullptr, 0};
  // HS_DDI_MAX as the hatch means a pattern brush, but no pattern surface is given.
  EXPECT_EQ(DrvRealizeBrush(&ctx_, &plain, &surface_, nullptr, nullptr, nullptr, HS_DDI_MAX), FALSE);
  SURFOBJ no_device{};
  // The error code is cleared first so that ERROR_INVALID_PARAMETER is shown to come from this
  // call.
  SetLastError(0);
  EXPECT_EQ(DrvRealizeBrush(&ctx_, &plain, &no_device, nullptr, nullptr, nullptr, HS_CROSS), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PolyIsSmallTest, CountAgainstBoxAndBandWidth) {
  PDEV pdev{};
  pdev.band_width = 10;
  struct Case {
    std::vector<DLPOINT> points;
    INT expected;
  };
  // Each case fits one rule: both sides of the bounding box must be under the point count and
  // under the band width of 10. The 4-point box that is 4 wide fails, and the 12-point figure
  // whose height is 11 fails only on the band width.
  const Case cases[] = {
      {{}, 1},
      {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1},      // 4 points in a 2 x 2 box
      {{{0, 0}, {4, 0}, {4, 2}, {0, 2}}, 0},      // as wide as the count
      {{{0, 0}, {3, 0}, {3, 3}, {0, 3}}, 1},
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 11}}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolyIsSmall(&pdev, static_cast<INT>(c.points.size()), c.points.data()), c.expected);
  }
  // Both sides below the band width, however many points.
  const std::vector<DLPOINT> wide_box(20, DLPOINT{0, 0});
  std::vector<DLPOINT> box = wide_box;
  box[1] = {10, 0};
  // Twenty points at width 10 fail, because the side is not below the band width; at width 9 the
  // figure counts as small.
  EXPECT_EQ(PolyIsSmall(&pdev, 20, box.data()), 0);
  box[1] = {9, 0};
  EXPECT_EQ(PolyIsSmall(&pdev, 20, box.data()), 1);
}

}  // namespace
