// Drawing on printer DCs against the fake graphics driver: which hook each figure reaches with
// which objects, and the fallback ladders the engine climbs when the driver gives a figure back
// (answers scripted per hook), read from the engine's rung log and the driver's own log.
#include "platform/printer_dc_test_support.h"

#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/printer_drawing.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <functional>
#include <sstream>

// gcc 12 has no __has_feature, and its preprocessor cannot parse a call of it even where
// defined() rules it out, so the check is nested.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAWING_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define DRAWING_TEST_UNDER_ASAN 1
#endif

#if defined(DRAWING_TEST_UNDER_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace {

using winplat::testing::DrawCall;
using winplat::testing::Rung;

using printer_dc_support::obj;

// The rung log as short words: "<call>:<rung>:<hook>:<answer>".
std::vector<std::string> take_rungs(HDC dc) { return printer_dc_support::take_rungs(dc, std::nullopt, true); }

class PrinterDcDrawingTest : public printer_dc_support::FakePrinterTest {
 protected:
  HDC open_page() { return FakePrinterTest::open_page(u"Shapes"); }
};

// ---- What each hook receives ---------------------------------------------------------------

TEST_F(PrinterDcDrawingTest, ALineReachesStrokePathWithThePenTheClipAndTheMix) {
  HDC dc = open_page();
  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  SelectObject(dc, obj(red));
  MoveToEx(dc, 100, 100, nullptr);
  EXPECT_TRUE(LineTo(dc, 300, 200));
  // Integer points, one line of two points; trivial clip with the DC's identity; a cosmetic pen
  // one dot wide; the colour in the device palette's form (red in the low byte); R2_COPYPEN in
  // both halves of the mix under an opaque background.
  EXPECT_EQ(take_draw_log(), (std::vector<std::string>{"StrokePath path=4/1/2 clip=0/1 color=ff la=0/1 style=0 mix=d0d"}));
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"stroke:hook:StrokePath:T"}));

  // A transparent background leaves the gaps alone (R2_NOP behind), a dashed pen styles, and a
  // clip the line crosses makes the clip a rectangle.
  SetBkMode(dc, TRANSPARENT);
  SetROP2(dc, R2_XORPEN);
  HPEN dashed = CreatePen(PS_DASH, 0, RGB(0, 0, 255));
  SelectObject(dc, obj(dashed));
  HRGN box = CreateRectRgn(0, 0, 200, 200);
  SelectClipRgn(dc, box);
  MoveToEx(dc, 100, 100, nullptr);
  EXPECT_TRUE(LineTo(dc, 300, 100));
  EXPECT_EQ(take_draw_log(),
            (std::vector<std::string>{"StrokePath path=4/1/2 clip=1/1 color=ff0000 la=8/1 style=2 mix=b07"}));
  // A geometric pen carries its width in logical units.
  SelectClipRgn(dc, nullptr);
  SetROP2(dc, R2_COPYPEN);
  LOGBRUSH lb{BS_SOLID, RGB(0, 128, 0), 0};
  HPEN wide = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER, 12, &lb, 0, nullptr);
  SelectObject(dc, obj(wide));
  MoveToEx(dc, 100, 100, nullptr);
  EXPECT_TRUE(LineTo(dc, 300, 100));
  EXPECT_EQ(take_draw_log(),
            (std::vector<std::string>{"StrokePath path=4/1/2 clip=0/1 color=8000 la=1/12 style=0 mix=b0d"}));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(obj(red));
  DeleteObject(obj(dashed));
  DeleteObject(obj(wide));
  DeleteObject(obj(box));
}

TEST_F(PrinterDcDrawingTest, ClosedShapesReachFillOrStrokeAndFillByTheirPenAndBrush) {
  HDC dc = open_page();
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, obj(blue));
  // Pen and brush: one call for both, the fill mode's option.
  EXPECT_TRUE(Rectangle(dc, 10, 10, 110, 60));
  // No pen: the fill alone, in winding mode.
  SelectObject(dc, GetStockObject(NULL_PEN));
  SetPolyFillMode(dc, WINDING);
  const POINT star[] = {{100, 0}, {160, 180}, {10, 70}, {190, 70}, {40, 180}};
  EXPECT_TRUE(Polygon(dc, star, 5));
  // No brush: the outline alone.
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Ellipse(dc, 200, 200, 300, 260));
  // A closed rectangle is one figure of four lines and a closing one; the star five; the ellipse
  // four Beziers closed, marked as an ellipse.
  EXPECT_EQ(take_draw_log(),
            (std::vector<std::string>{
                "StrokeAndFillPath path=4/4/4 clip=0/1 color=0/ff0000 la=0/1 style=0 mix=d0d fill=1",
                "FillPath path=4/5/5 clip=0/1 color=ff0000 mix=d0d fill=2",
                "StrokePath path=3/5/13 clip=0/1 color=0 la=0/1 style=0 mix=d0d"}));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(obj(blue));
}

// ---- The ladders ---------------------------------------------------------------------------

struct LadderCase {
  const char* name;
  const char* answers;  // the fake's script
  const char* hooks;    // the surface's hook flags, or null for the usual ones
  std::function<BOOL(HDC)> draw;
  BOOL result;
  std::vector<std::string> rungs;
  std::vector<std::string> calls;
};

BOOL cosmetic_line(HDC dc) {
  MoveToEx(dc, 10, 10, nullptr);
  return LineTo(dc, 200, 120);
}

BOOL xor_line(HDC dc) {
  SetROP2(dc, R2_XORPEN);
  const BOOL done = cosmetic_line(dc);
  SetROP2(dc, R2_COPYPEN);
  return done;
}

BOOL curve(HDC dc) {
  const POINT points[] = {{10, 10}, {60, 200}, {140, -50}, {200, 100}};
  return PolyBezier(dc, points, 4);
}

BOOL wide_line(HDC dc) {
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE, 9, &lb, 0, nullptr);
  HGDIOBJ old = SelectObject(dc, obj(pen));
  const BOOL done = cosmetic_line(dc);
  SelectObject(dc, old);
  DeleteObject(obj(pen));
  return done;
}

BOOL filled_ellipse(HDC dc) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_PEN));
  const BOOL done = Ellipse(dc, 20, 20, 220, 120);
  SelectObject(dc, old);
  return done;
}

BOOL framed_box(HDC dc) { return Rectangle(dc, 20, 20, 220, 120); }

BOOL filled_rect(HDC dc) {
  const RECT r{5, 5, 50, 40};
  return FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
}

TEST_F(PrinterDcDrawingTest, FiguresGivenBackClimbTheLaddersRungByRung) {
  const std::vector<LadderCase> cases = {
      {"a line the driver draws", nullptr, nullptr, cosmetic_line, TRUE, {"stroke:hook:StrokePath:T"}, {"StrokePath"}},
      {"curves are flattened and tried again", "StrokePath=F,T", nullptr, curve, TRUE,
       {"stroke:hook:StrokePath:F", "stroke:flattened:StrokePath:T"}, {"StrokePath", "StrokePath"}},
      {"a line without curves is not tried twice", "StrokePath=F;BitBlt=T", nullptr, cosmetic_line, TRUE,
       {"stroke:hook:StrokePath:F", "stroke:region:BitBlt:T"}, {"StrokePath", "BitBlt"}},
      {"a geometric pen's outline is filled", "StrokePath=F;FillPath=T", nullptr, wide_line, TRUE,
       {"stroke:hook:StrokePath:F", "stroke:widened:FillPath:T"}, {"StrokePath", "FillPath"}},
      {"then its dots go as a region", "StrokePath=F;FillPath=F;BitBlt=T", nullptr, wide_line, TRUE,
       {"stroke:hook:StrokePath:F", "stroke:widened:FillPath:F", "stroke:region:BitBlt:T"},
       {"StrokePath", "FillPath", "BitBlt"}},
      {"a curve given back everywhere fails", "StrokePath=F;BitBlt=F", nullptr, curve, FALSE,
       {"stroke:hook:StrokePath:F", "stroke:flattened:StrokePath:F", "stroke:region:BitBlt:F", "stroke:failed"},
       {"StrokePath", "StrokePath", "BitBlt"}},
      {"DDI_ERROR is never retried", "StrokePath=E", nullptr, curve, FALSE, {"stroke:hook:StrokePath:E"},
       {"StrokePath"}},
      {"a fill's curves are flattened, then its region blitted", "FillPath=F;BitBlt=T", nullptr, filled_ellipse, TRUE,
       {"fill:hook:FillPath:F", "fill:flattened:FillPath:F", "fill:region:BitBlt:T"},
       {"FillPath", "FillPath", "BitBlt"}},
      {"a fill's DDI_ERROR ends it", "FillPath=E", nullptr, filled_ellipse, FALSE, {"fill:hook:FillPath:E"},
       {"FillPath"}},
      {"stroke and fill given back runs the fill, then the stroke", "StrokeAndFillPath=F", nullptr, framed_box, TRUE,
       {"stroke+fill:hook:StrokeAndFillPath:F", "stroke+fill:hook:FillPath:T", "stroke+fill:hook:StrokePath:T"},
       {"StrokeAndFillPath", "FillPath", "StrokePath"}},
      {"a failing fill stops the stroke", "StrokeAndFillPath=F;FillPath=F;BitBlt=F", nullptr, framed_box, FALSE,
       {"stroke+fill:hook:StrokeAndFillPath:F", "stroke+fill:hook:FillPath:F", "stroke+fill:region:BitBlt:F",
        "stroke+fill:failed"},
       {"StrokeAndFillPath", "FillPath", "BitBlt"}},
      {"unhooked paths go straight to the region", nullptr, "1", framed_box, TRUE,
       {"stroke+fill:region:BitBlt:T", "stroke+fill:region:BitBlt:T"}, {"BitBlt", "BitBlt"}},
      {"nothing hooked: the figure fails", nullptr, "0", cosmetic_line, FALSE, {"stroke:failed"}, {}},
      {"FillRect is a blit", nullptr, nullptr, filled_rect, TRUE, {"region:region:BitBlt:T"}, {"BitBlt"}},
      {"a refused FillRect fails", "BitBlt=F", nullptr, filled_rect, FALSE,
       {"region:region:BitBlt:F", "region:failed"}, {"BitBlt"}},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.answers != nullptr) {
      ::setenv(fake_driver::answers_variable, c.answers, 1);
    } else {
      ::unsetenv(fake_driver::answers_variable);
    }
    if (c.hooks != nullptr) {
      ::setenv(fake_driver::hooks_variable, c.hooks, 1);
    } else {
      ::unsetenv(fake_driver::hooks_variable);
    }
    HDC dc = open_page();
    SetLastError(0);
    EXPECT_EQ(c.draw(dc), c.result);
    if (!c.result) {
      EXPECT_NE(GetLastError(), 0u);
    }
    EXPECT_EQ(take_rungs(dc), c.rungs);
    EXPECT_EQ(take_hooks_called(), c.calls);
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
    dc_ = nullptr;
  }
}

TEST_F(PrinterDcDrawingTest, TheRegionRungCarriesTheDotsAsAComplexClipWithTheInverseRop) {
  ::setenv(fake_driver::answers_variable, "StrokePath=F;FillPath=F;BitBlt=T", 1);
  HDC dc = open_page();
  // The XOR pen's rop3 is 0x5A, repeated in both bytes; the clip is the line's own (iUniq 0).
  EXPECT_TRUE(xor_line(dc));
  const auto line = take_draw_log();
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(line[1].substr(0, 27), "BitBlt source=0 clip=3/0 re");
  EXPECT_NE(line[1].find(" target=10,10,200,120 color=0 rop4=5a5a"), std::string::npos) << line[1];
  // A Bresenham line of 190 steps across and 110 down sets one run of dots per row.
  EXPECT_NE(line[1].find(" rects=110 "), std::string::npos) << line[1];

  // A fill: R2_COPYPEN is 0xF0; the ellipse's dots go as a clip of their own.
  EXPECT_TRUE(filled_ellipse(dc));
  const auto fill = take_draw_log();
  ASSERT_EQ(fill.size(), 3u);
  EXPECT_EQ(fill[2].substr(0, 24), "BitBlt source=0 clip=3/0");
  EXPECT_NE(fill[2].find(" color=ffffff rop4=f0f0"), std::string::npos) << fill[2];

  // FillRect with a plain rectangle: the target under the DC's own clip.
  EXPECT_TRUE(filled_rect(dc));
  EXPECT_EQ(take_draw_log(),
            (std::vector<std::string>{"BitBlt source=0 clip=0/1 rects=1 target=5,5,50,40 color=808080 rop4=f0f0"}));
}

TEST_F(PrinterDcDrawingTest, EveryObjectBuiltForTheDriverIsReleased) {
  ::setenv(fake_driver::answers_variable, "StrokePath=F;FillPath=F;BitBlt=T", 1);
  HDC dc = open_page();
  const auto before = winplat::testing::engine_object_counts();
  const auto brushes = winplat::testing::brush_object_counts();
  EXPECT_TRUE(wide_line(dc));
  EXPECT_TRUE(curve(dc));
  EXPECT_TRUE(framed_box(dc));
  const auto after = winplat::testing::engine_object_counts();
  EXPECT_EQ(after.paths, before.paths);
  EXPECT_EQ(after.clips, before.clips);
  EXPECT_EQ(winplat::testing::brush_object_counts().brushes, brushes.brushes);
  EXPECT_EQ(winplat::testing::brush_object_counts().xforms, brushes.xforms);
}

// ---- The rung log ---------------------------------------------------------------------------

// The heap the process holds, as the allocator in use counts it.
std::size_t heap_in_use() {
#if defined(DRAWING_TEST_UNDER_ASAN)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A program that prints and never reads the rung log (the log is for tests) keeps nothing for
// it, however many pages it prints; a test that turns the log on sees every rung.
TEST_F(PrinterDcDrawingTest, ALongJobKeepsNoRungsUnlessTheLogIsOn) {
  winplat::testing::set_rung_log(false);
  HDC dc = open_page();
  constexpr int kPages = 400;
  constexpr int kFigures = 16;
  std::size_t settled = 0;
  for (int page = 1; page <= kPages; ++page) {
    for (int k = 0; k < kFigures; ++k) EXPECT_TRUE(framed_box(dc));
    // The fake driver's own records of its hooks: its log and its debug lines.
    take_draw_log();
    winplat::testing::clear_debug_output();
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(StartPage(dc), 0);
    if (page == 20) settled = heap_in_use();
  }
  const std::size_t grown = heap_in_use() - std::min(settled, heap_in_use());
  EXPECT_TRUE(winplat::testing::take_rung_log().empty());
  // A rung kept for each of these 6,080 figures would hold over 140 KB by now.
  EXPECT_LT(grown, std::size_t{16} << 10);

  winplat::testing::set_rung_log(true);
  EXPECT_TRUE(framed_box(dc));
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"stroke+fill:hook:StrokeAndFillPath:T"}));
  EXPECT_TRUE(framed_box(dc));
  winplat::testing::set_rung_log(false);
  EXPECT_TRUE(winplat::testing::take_rung_log().empty());
}

}  // namespace
