// The path hooks of the installed driver, called through its hook table on an enabled PDEV, on
// the real back end: the figures reach the printer stream as the commands of their shapes.
#include "qumoc/decoder.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using winplat::testing::BrushSpec;
using winplat::testing::DdiHost;

constexpr const char16_t* kPrinter = u"Quelm Office";
constexpr MIX kCopyMix = 0x0D0D;

class PathHooksOnPrinter : public ::testing::Test {
 protected:
  // The order of these steps matters: the driver is installed before the host loads it and enabled
  // before a PDEV is asked for. The printer handle opened here is the last argument of
  // DrvEnablePDEV. The spooler job must exist before DrvStartDoc, which is given its id, and a
  // page must be started before any figure is drawn.
  void SetUp() override {
    root_.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kPrinter);
    host_ = DdiHost::load_for_printer(root_, kPrinter);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(host_->enable_driver());
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
    GDIINFO gdi{};
    DEVINFO info{};
    HSURF patterns[HS_DDI_MAX] = {};
    // DrvEnablePDEV is called without a devmode, with HS_DDI_MAX empty pattern slots, and with gdi
    // and info for the driver to fill in.
    pdev_ = host_->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi,
                                                                    &gdi, sizeof info, &info, nullptr,
                                                                    const_cast<LPWSTR>(kPrinter), printer_);
    ASSERT_NE(pdev_, nullptr) << GetLastError();
    // The hooks find their device through the surface's dhpdev, so every drawing call in the tests
    // passes surface_.
    surface_.dhpdev = pdev_;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"paths"), nullptr, nullptr};
    // This is a level 1 document record with only a name, no output file and no data type; a job
    // id of 0 means the spooler refused the job, so the assertion stops the test before
    // DrvStartDoc.
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    ASSERT_TRUE(host_->hook_as<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&surface_, const_cast<LPWSTR>(u"paths"), job_));
    ASSERT_TRUE(host_->hook_as<PFN_DrvStartPage>(INDEX_DrvStartPage)(&surface_));
  }
  // Each step is guarded because SetUp can stop at an assertion before the PDEV or the printer
  // handle exists. The PDEV is disabled through host_'s hook table, so host_ is released last.
  void TearDown() override {
    if (pdev_ != nullptr) host_->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev_);
    if (printer_ != nullptr) ClosePrinter(printer_);
    host_.reset();
  }

  // Ends the page and the document; the drawing commands of the stream, in order.
  std::vector<qumoc::Command> finish() {
    // The page and the document are ended in the driver before EndDocPrinter closes the spooler
    // job, and only then are the job's bytes read back and decoded.
    EXPECT_TRUE(host_->hook_as<PFN_DrvSendPage>(INDEX_DrvSendPage)(&surface_));
    EXPECT_TRUE(host_->hook_as<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&surface_, 0));
    EndDocPrinter(printer_);
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job_));
    // If the decoder found problems, only the first message is printed with the failure.
    EXPECT_TRUE(stream.clean()) << (stream.problems.empty() ? "" : stream.problems[0].message);
    std::vector<qumoc::Command> drawn;
    // A stream with no copies gives an empty list, so the counts in the tests fail instead of
    // indexing past the end.
    if (stream.copies.empty()) return drawn;
    for (const qumoc::Command& c : stream.copies[0].commands) {
      // Only the commands of these four names count as drawing; every other command of the stream
      // is dropped, so the tests can compare exact counts.
      if (c.name == "rectangle" || c.name == "polygon" || c.name == "curved path" || c.name == "spans") {
        drawn.push_back(c);
      }
    }
    return drawn;
  }

  // Builds a path from whole device dots, multiplying each coordinate by 16 to make the POINTFIX
  // values: (100, 200) becomes (1600, 3200). The list must hold at least one point, because its
  // first point is read without a check. Each later point is added as its own line segment, and
  // the caller deletes the path with EngDeletePath.
  static PATHOBJ* path(std::initializer_list<POINTL> points, bool closed) {
    PATHOBJ* ppo = EngCreatePath();
    auto it = points.begin();
    PATHOBJ_bMoveTo(ppo, POINTFIX{it->x * 16, it->y * 16});
    for (++it; it != points.end(); ++it) {
      POINTFIX p{it->x * 16, it->y * 16};
      PATHOBJ_bPolyLineTo(ppo, &p, 1);
    }
    if (closed) PATHOBJ_bCloseFigure(ppo);
    return ppo;
  }

  winplat::testing::MachineRoot root_;
  std::unique_ptr<DdiHost> host_;
  HANDLE printer_ = nullptr;
  DHPDEV pdev_ = nullptr;
  SURFOBJ surface_{};
  DWORD job_ = 0;
};

TEST_F(PathHooksOnPrinter, FiguresReachTheStreamAsTheirShapes) {
  const auto stroke = host_->hook_as<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  const auto fill = host_->hook_as<PFN_DrvFillPath>(INDEX_DrvFillPath);
  // A solid black colour with no realised brush and no colour flags, so the hooks need no brush
  // realisation for it.
  BRUSHOBJ black{0x000000, nullptr, 0};

  PATHOBJ* rect = path({{100, 100}, {300, 100}, {300, 200}, {100, 200}}, true);
  EXPECT_TRUE(fill(&surface_, rect, nullptr, &black, nullptr, kCopyMix, FP_ALTERNATEMODE));
  PATHOBJ* triangle = path({{400, 100}, {600, 100}, {500, 250}}, true);
  EXPECT_TRUE(fill(&surface_, triangle, nullptr, &black, nullptr, kCopyMix, FP_WINDINGMODE));
  // The triangle that was just filled is stroked as well, so the stream must hold it twice, both
  // times as a polygon.
  EXPECT_TRUE(stroke(&surface_, triangle, nullptr, nullptr, &black, nullptr, nullptr, kCopyMix));
  PATHOBJ* curve = EngCreatePath();
  PATHOBJ_bMoveTo(curve, POINTFIX{700 * 16, 100 * 16});
  // One cubic segment: two control points and then its end point, all in fixed point.
  POINTFIX bezier[3] = {{800 * 16, 100 * 16}, {900 * 16, 200 * 16}, {900 * 16, 300 * 16}};
  PATHOBJ_bPolyBezierTo(curve, bezier, 3);
  EXPECT_TRUE(stroke(&surface_, curve, nullptr, nullptr, &black, nullptr, nullptr, kCopyMix));
  // A hatch brush realised through the engine fills with its pattern.
  BrushSpec spec;
  spec.hatch = HS_DIAGCROSS;
  // The brush is realised through the engine with the page's surface; the check after the fill
  // shows that the fill made the driver realise it.
  auto hatch = host_->Brush(spec, &surface_);
  EXPECT_TRUE(fill(&surface_, rect, nullptr, hatch.get(), nullptr, kCopyMix, FP_ALTERNATEMODE));
  ASSERT_NE(hatch->pvRbrush, nullptr);
  // Two figures in one fill go back to the engine.
  PATHOBJ* two = path({{100, 400}, {200, 400}, {150, 480}}, true);
  PATHOBJ_bMoveTo(two, POINTFIX{300 * 16, 400 * 16});
  POINTFIX more[2] = {{400 * 16, 400 * 16}, {350 * 16, 480 * 16}};
  PATHOBJ_bPolyLineTo(two, more, 2);
  PATHOBJ_bCloseFigure(two);
  // FALSE is the hook handing the fill back to the engine, not an error, and this fill must add
  // nothing to the stream.
  EXPECT_FALSE(fill(&surface_, two, nullptr, &black, nullptr, kCopyMix, FP_ALTERNATEMODE));

  // The figures were already drawn when their hooks returned, so the paths can be deleted before
  // the page ends.
  for (PATHOBJ* p : {rect, triangle, curve, two}) EngDeletePath(p);
  hatch.reset();
  // The page's bands decide the order in the stream; each figure is there once.
  const std::vector<qumoc::Command> drawn = finish();
  int rectangles = 0, polygons = 0, curves = 0;
  for (const qumoc::Command& c : drawn) {
    if (c.name == "rectangle") {
      ++rectangles;
    } else if (c.name == "polygon") {
      ++polygons;
      // Both polygons are the triangle, once filled and once outlined; each has its three corners,
      // without a repeated start point.
      EXPECT_EQ(c.value("closed"), 1);
      EXPECT_EQ(c.points.size(), 3u);
    } else if (c.name == "curved path") {
      ++curves;
      EXPECT_EQ(c.value("closed"), 0);
      // A single type byte of 1 for the one Bézier segment of the curve.
      EXPECT_EQ(c.segment_types, (std::vector<std::uint8_t>{1}));
    }
  }
  EXPECT_EQ(rectangles, 2);  // the black and the hatched fill
  EXPECT_EQ(polygons, 2);    // the triangle filled, then outlined
  EXPECT_EQ(curves, 1);
  // Five in all: two rectangles, two polygons and one curve, so the two-figure fill and the hatch
  // added no commands of their own, spans included.
  EXPECT_EQ(drawn.size(), 5u);
}

// A polyline longer than the driver's point limit arrives in pieces joined at shared points.
TEST_F(PathHooksOnPrinter, ALongPolylineArrivesInJoinedPieces) {
  PATHOBJ* ppo = EngCreatePath();
  PATHOBJ_bMoveTo(ppo, POINTFIX{0, 0});
  std::vector<POINTFIX> zigzag;
  // 2499 points after the starting point make 2500 in all. The x value in dots is i % 400 + i /
  // 400, so i = 401 gives x = 1 + 1 = 2, and y alternates between 0 and 10 dots (160 / 16).
  for (LONG i = 1; i < 2500; ++i) zigzag.push_back(POINTFIX{(i % 400) * 16 + 16 * (i / 400), (i % 2) * 160});
  PATHOBJ_bPolyLineTo(ppo, zigzag.data(), static_cast<ULONG>(zigzag.size()));
  BRUSHOBJ black{0x000000, nullptr, 0};
  EXPECT_TRUE(host_->hook_as<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(&surface_, ppo, nullptr, nullptr, &black, nullptr,
                                                                      nullptr, kCopyMix));
  EngDeletePath(ppo);
  const std::vector<qumoc::Command> drawn = finish();
  // At least two pieces show that the stroke went past the driver's point limit.
  ASSERT_GE(drawn.size(), 2u);
  size_t points = 0;
  for (size_t k = 0; k < drawn.size(); ++k) {
    ASSERT_EQ(drawn[k].name, "polygon");
    EXPECT_EQ(drawn[k].value("closed"), 0);
    points += drawn[k].points.size();
    // Each piece after the first must begin on the very point where the one before it ended.
    if (k > 0) {
      const qumoc::Point& end = drawn[k - 1].points.back();
      const qumoc::Point& begin = drawn[k].points.front();
      EXPECT_EQ(end.x, begin.x) << k;
      EXPECT_EQ(end.y, begin.y) << k;
    }
  }
  // Every point once, the joints twice.
  EXPECT_EQ(points, 2500u + drawn.size() - 1);
}

}  // namespace

namespace {

// Figures that shrink to nothing when cleaned up draw nothing and leave the job as it was.
TEST_F(PathHooksOnPrinter, DegenerateFiguresKeepTheJobGoing) {
  const auto stroke = host_->hook_as<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  const auto fill = host_->hook_as<PFN_DrvFillPath>(INDEX_DrvFillPath);
  BRUSHOBJ black{0x000000, nullptr, 0};
  // The dot is a figure of two identical points. The flat figure is three points on one line,
  // closed.
  PATHOBJ* dot = path({{50, 50}, {50, 50}}, false);
  PATHOBJ* flat = path({{10, 10}, {60, 10}, {110, 10}}, true);
  // Either TRUE or FALSE may come back; only DDI_ERROR would mean that the job failed.
  EXPECT_NE(stroke(&surface_, dot, nullptr, nullptr, &black, nullptr, nullptr, kCopyMix), static_cast<BOOL>(DDI_ERROR));
  EXPECT_NE(fill(&surface_, flat, nullptr, &black, nullptr, kCopyMix, FP_ALTERNATEMODE), static_cast<BOOL>(DDI_ERROR));
  EXPECT_NE(stroke(&surface_, flat, nullptr, nullptr, &black, nullptr, nullptr, kCopyMix), static_cast<BOOL>(DDI_ERROR));
  EngDeletePath(dot);
  EngDeletePath(flat);
  PATHOBJ* rect = path({{100, 100}, {300, 100}, {300, 200}, {100, 200}}, true);
  // An ordinary fill after the degenerate ones must still reach the stream.
  EXPECT_TRUE(fill(&surface_, rect, nullptr, &black, nullptr, kCopyMix, FP_ALTERNATEMODE));
  EngDeletePath(rect);
  const std::vector<qumoc::Command> drawn = finish();
  int rectangles = 0;
  for (const qumoc::Command& c : drawn) rectangles += c.name == "rectangle" ? 1 : 0;
  // Exactly one rectangle shows that the degenerate figures drew nothing and the later fill still
  // came through.
  EXPECT_EQ(rectangles, 1);
}

}  // namespace
