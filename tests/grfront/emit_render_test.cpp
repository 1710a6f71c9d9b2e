// The differential check of clipped drawing: each primitive goes through the emitters, under a
// clip built by the render layer, into the real back end; the stream is decoded and the printer's
// page rendered. The reference is the platform's raster core drawing the same primitive under the
// same clip region into a memory DC at device resolution, and the two pages are compared dot by
// dot.
//
// Where the pixel rules differ the comparison allows it, and only there: the platform fills
// leave out right and bottom edges and the printer includes them, which the driver compensates
// exactly for rectangles, spans and region outlines (so those must match exactly), but only
// approximately for slanted or concave polygon edges, lines and curves (the printer's line and
// curve rasterisation is its own). For those a dot may differ only where the reference page
// itself has an edge: a dot whose 3 x 3 neighbourhood holds both inked and blank dots.
#include "dl_recorder.h"

#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/drawing/span_output.h"
#include "grfront/drawing/vector_emit.h"

#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"
#include "qumoc/render.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char16_t kPrinterName[] = u"QUMO-C Clip Render Test";
constexpr DWORD kBudget = 0x400000;
constexpr LONG kWidth = 320;  // the sheet the back end draws
constexpr LONG kHeight = 240;
constexpr SHORT kBandHeight = 100;

constexpr DLBRUSH kBlack{0, 0, 0, 0, 0x000000, 0xFFFFFF, 0, 0, nullptr};
constexpr DLATTRIB kCopy{13, 1, 0, 0, 0xFFFFFF, 0, 0};
constexpr DLPEN kPen{0, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0};

using Page = std::vector<std::uint8_t>;  // 1 inked, row by row

// The platform's drawing of the reference page.
class Reference {
 public:
  Reference() {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {40, kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint32_t*>(bits);
    SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
    const RECT all = {0, 0, kWidth, kHeight};
    FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc_, GetStockObject(BLACK_BRUSH));
    SelectObject(dc_, GetStockObject(BLACK_PEN));
  }
  ~Reference() {
    DeleteDC(dc_);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
  }
  HDC dc() const { return dc_; }
  Page page() const {
    Page p(static_cast<size_t>(kWidth * kHeight));
    for (size_t i = 0; i < p.size(); ++i) p[i] = (bits_[i] & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    return p;
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

struct Comparison {
  int differ = 0;      // dots that differ
  int off_edge = 0;    // of them, dots away from every edge of the reference
  int inked = 0;       // inked dots of the reference
  std::string sample;  // the first few off-edge differences
};

bool reference_edge(const Page& ref, int x, int y) {
  bool ink = false;
  bool blank = false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = x + dx;
      const int ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
      (ref[static_cast<size_t>(ny * kWidth + nx)] != 0 ? ink : blank) = true;
    }
  }
  return ink && blank;
}

Comparison compare(const Page& got, const Page& ref) {
  Comparison c;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y * kWidth + x);
      c.inked += ref[i];
      if (got[i] == ref[i]) continue;
      ++c.differ;
      if (reference_edge(ref, x, y)) continue;
      if (c.off_edge++ < 8) c.sample += (got[i] != 0 ? " +(" : " -(") + std::to_string(x) + "," + std::to_string(y) + ")";
    }
  }
  return c;
}

// One clip region as the application's DC would have it.
struct ClipCase {
  const char* name;
  std::function<HRGN()> make;  // NULL region: no clip
};

HRGN ellipse_with_hole() {
  HRGN e = CreateEllipticRgn(30, 20, 290, 220);
  HRGN hole = CreateRectRgn(120, 90, 200, 140);
  CombineRgn(e, e, hole, RGN_DIFF);
  DeleteObject(reinterpret_cast<HGDIOBJ>(hole));
  return e;
}

const std::vector<ClipCase>& clip_cases() {
  static const std::vector<ClipCase> cases = {
      {"no clip", [] { return static_cast<HRGN>(nullptr); }},
      {"rectangle", [] { return CreateRectRgn(50, 40, 230, 170); }},
      {"ellipse", [] { return CreateEllipticRgn(30, 20, 290, 220); }},
      {"ellipse with a hole", ellipse_with_hole},
  };
  return cases;
}

// Where a page dot lands on the sheet: itself on a plain page, in its cell on an imposed one.
using Map = std::function<POINT(LONG, LONG)>;
POINT same(LONG x, LONG y) { return POINT{x, y}; }

// One primitive, as the emitters draw it and as the platform draws it (mapped).
struct Primitive {
  const char* name;
  bool exact;  // rectilinear: the pixel rules are compensated exactly
  std::function<void(DRIVER_CONTEXT*, PDEV*, CLIP_RECORD*)> emit;
  std::function<void(HDC, const Map&)> reference;
};

std::vector<POINT> as_points(const std::vector<DLPOINT>& p, const Map& map) {
  std::vector<POINT> out;
  for (const DLPOINT& d : p) out.push_back(map(d.x, d.y));
  return out;
}

// A rectangle mapped corner by corner; one the mapping left without width or height keeps one
// dot, as the printer's rectangles do.
void fill_mapped(HDC dc, const Map& map, LONG left, LONG top, LONG right, LONG bottom) {
  const POINT a = map(left, top);
  const POINT b = map(right, bottom);
  const RECT r = {a.x, a.y, b.x == a.x ? b.x + 1 : b.x, b.y == a.y ? b.y + 1 : b.y};
  FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

const std::vector<DLPOINT> kTriangle = {{20, 200}, {160, 10}, {300, 230}};
const std::vector<DLPOINT> kStep = {{10, 30}, {250, 30}, {250, 120}, {140, 120}, {140, 210}, {10, 210}};
const std::vector<DLPOINT> kZigzag = {{5, 5}, {310, 60}, {20, 120}, {300, 230}};
const std::vector<DLPOINT> kCurve = {{10, 220}, {60, -80}, {260, 320}, {310, 20}};

const std::vector<Primitive>& primitives() {
  static const std::vector<Primitive> list = {
      {"fill rectangle", true,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         const RECTL r = {25, 35, 270, 190};
         EXPECT_GE(EmitFillRectLoop(ctx, pdev, &r, &kBlack, &kCopy, clip), 0);
       },
       [](HDC dc, const Map& map) { fill_mapped(dc, map, 25, 35, 270, 190); }},
      {"rectangle", true,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         const RECTL r = {40, 15, 300, 160};
         EXPECT_GE(EmitRectangleLoop(ctx, pdev, 2, &r, nullptr, &kBlack, &kCopy, clip), 0);
       },
       [](HDC dc, const Map& map) { fill_mapped(dc, map, 40, 15, 300, 160); }},
      // Thin fills of a diamond, one row each: spans.
      {"spans", true,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         for (LONG y = 10; y < 230; ++y) {
           const LONG half = 110 - std::abs(y - 120);
           const RECTL r = {160 - half, y, 160 + half + 1, y + 1};
           EXPECT_GE(EmitRectangleLoop(ctx, pdev, 2, &r, nullptr, &kBlack, &kCopy, clip), 0);
         }
         EXPECT_EQ(SpanCloseOpen(ctx), 0);
       },
       [](HDC dc, const Map& map) {
         for (LONG y = 10; y < 230; ++y) {
           const LONG half = 110 - std::abs(y - 120);
           fill_mapped(dc, map, 160 - half, y, 160 + half + 1, y + 1);
         }
       }},
      {"stepped polygon", false,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         EXPECT_GE(EmitPolygonLoop(ctx, pdev, static_cast<INT>(kStep.size()), kStep.data(), nullptr, &kBlack, &kCopy,
                                   clip, 0),
                   0);
       },
       [](HDC dc, const Map& map) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         const auto p = as_points(kStep, map);
         Polygon(dc, p.data(), static_cast<int>(p.size()));
       }},
      {"triangle", false,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         EXPECT_GE(EmitPolygonLoop(ctx, pdev, 3, kTriangle.data(), nullptr, &kBlack, &kCopy, clip, 0), 0);
       },
       [](HDC dc, const Map& map) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         const auto p = as_points(kTriangle, map);
         Polygon(dc, p.data(), 3);
       }},
      {"polyline", false,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         EXPECT_GE(EmitPolylineLoop(ctx, pdev, 4, kZigzag.data(), &kPen, &kCopy, clip), 0);
       },
       [](HDC dc, const Map& map) {
         const auto p = as_points(kZigzag, map);
         Polyline(dc, p.data(), 4);
       }},
      {"bezier", false,
       [](DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* clip) {
         const BYTE types[4] = {0, 1, 1, 1};
         EXPECT_GE(EmitBezierLoop(ctx, pdev, 4, kCurve.data(), &kPen, nullptr, &kCopy, clip, types, 0), 0);
       },
       [](HDC dc, const Map& map) {
         const auto p = as_points(kCurve, map);
         PolyBezier(dc, p.data(), 4);
       }},
  };
  return list;
}

class EmitRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    pdl::pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ctx_.modules[kModuleSlotBackEnd].table = pdl::module_table();
    ctx_.device_data = &data_;
  }
  void TearDown() override {
    ClosePrinter(printer_);
    heap_reset_for_tests();
  }

  // The printer's page of what draw sends through a PDEV with the given set-up.
  Page print(const std::function<void(PDEV*)>& setup, const std::function<void(PDEV*)>& draw) {
    std::u16string document = u"clips";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer_, job, nullptr, nullptr};
    DLINSTANCE* instance = DlInitialize(&init);
    EXPECT_NE(instance, nullptr);
    const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "clips", 0, 0, 0, nullptr};
    EXPECT_EQ(DlJobStart(instance, &job_info), DL_OK);
    DLPAGEINFO page{};
    page.sPageWidth = kWidth;
    page.sPageHeight = kHeight;
    page.sPaperWidth = kWidth;
    page.sPaperHeight = kHeight;
    page.sBandHeight = kBandHeight;
    page.wLayoutFlags = 1;
    page.wPaperId = 256;
    page.sMediaId = 1;
    page.wResolution = 600;
    page.sFeedDirection = 1;
    page.sSourceId = 7;
    EXPECT_EQ(DlPageStart(instance, &page), DL_OK);

    auto pdev = std::make_unique<PDEV>();
    pdev->back_end = instance;
    pdev->context = &ctx_;
    pdev->path_point_limit = 1800;
    pdev->band_width = 512;
    pdev->edge_adjust = 1;
    setup(pdev.get());
    EXPECT_EQ(RenderInit(&ctx_, pdev.get()), 0);
    draw(pdev.get());
    EXPECT_EQ(SpanCloseOpen(&ctx_), 0);
    EXPECT_EQ(DlGetInfo(instance, 2, 0), DL_OK) << "status after drawing";
    EXPECT_EQ(DlPageEnd(instance, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance, nullptr), DL_OK);
    DlTerminate(instance);
    EndDocPrinter(printer_);
    RenderTerm(&ctx_, pdev.get());
    NupLayoutRelease(&ctx_, pdev.get());

    qumoc::RenderOptions options;
    options.band_height = kBandHeight;
    qumoc::RenderedStream r = qumoc::render_stream(root_.job_bytes(kPrinterName, job), options);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().message;
    Page out(static_cast<size_t>(kWidth * kHeight));
    if (r.rasters.size() != 1u) {
      ADD_FAILURE() << r.rasters.size() << " pages";
      return out;
    }
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) out[static_cast<size_t>(y * kWidth + x)] = r.rasters[0].inked(x, y) ? 1 : 0;
    }
    return out;
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DeviceData data_{};
  DRIVER_CONTEXT ctx_{};
};

// Every primitive under every clip, with region clips sent as rectangles and as polygon outlines.
TEST_F(EmitRenderTest, ClippedPrimitivesPrintAsThePlatformDrawsThem) {
  for (const bool polygons : {false, true}) {
    for (const ClipCase& clip_case : clip_cases()) {
      for (const Primitive& primitive : primitives()) {
        SCOPED_TRACE(std::string(primitive.name) + " under " + clip_case.name + (polygons ? ", polygon clips" : ""));
        HRGN region = clip_case.make();
        Reference reference;
        if (region != nullptr) SelectClipRgn(reference.dc(), region);
        primitive.reference(reference.dc(), same);
        const Page want = reference.page();
        const Page got = print([&](PDEV* pdev) { pdev->clip_as_polygons = polygons ? 1 : 0; },
                               [&](PDEV* pdev) {
                                 CLIPOBJ* clip = region != nullptr
                                                     ? winplat::testing::clip_for_region(region, nullptr, 11)
                                                     : nullptr;
                                 CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev, clip);
                                 ASSERT_NE(record, kClipPunt);
                                 primitive.emit(&ctx_, pdev, record);
                                 if (clip != nullptr) EngDeleteClip(clip);
                               });
        if (region != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(region));
        const Comparison c = compare(got, want);
        EXPECT_GT(c.inked, 100);  // something of the primitive lies inside the clip
        if (primitive.exact) {
          EXPECT_EQ(c.differ, 0) << c.sample;
        } else {
          EXPECT_EQ(c.off_edge, 0) << c.differ << " differ:" << c.sample;
        }
      }
    }
  }
}

// The region mapped into the cell rectangle by rectangles, cut to the cell (inclusive corners).
HRGN mapped_region(HRGN region, const RECTL& cell, const Map& map) {
  HRGN out = CreateRectRgn(0, 0, 0, 0);
  if (region == nullptr) {
    SetRectRgn(out, cell.left, cell.top, cell.right + 1, cell.bottom + 1);
    return out;
  }
  const DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<BYTE> data(size);
  auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
  GetRegionData(region, size, rgn);
  const auto* rects = reinterpret_cast<const RECT*>(rgn->Buffer);
  for (DWORD i = 0; i < rgn->rdh.nCount; ++i) {
    const POINT a = map(rects[i].left, rects[i].top);
    const POINT b = map(rects[i].right, rects[i].bottom);
    HRGN piece = CreateRectRgn(a.x, a.y, b.x == a.x ? b.x + 1 : b.x, b.y == a.y ? b.y + 1 : b.y);
    CombineRgn(out, out, piece, RGN_OR);
    DeleteObject(reinterpret_cast<HGDIOBJ>(piece));
  }
  HRGN cut = CreateRectRgn(cell.left, cell.top, cell.right + 1, cell.bottom + 1);
  CombineRgn(out, out, cut, RGN_AND);
  DeleteObject(reinterpret_cast<HGDIOBJ>(cut));
  return out;
}

// The same on a sheet of four pages: each primitive drawn on the second page lands in its cell,
// scaled, under its clip mapped with it, and nothing of it leaves the cell.
TEST_F(EmitRenderTest, ClippedPrimitivesInAnImposedCell) {
  const RECTL page = {0, 0, kWidth - 1, kHeight - 1};
  const DWORD code = 0x04010202;
  for (const bool polygons : {false, true}) {
    for (const ClipCase& clip_case : clip_cases()) {
      for (const Primitive& primitive : primitives()) {
        SCOPED_TRACE(std::string(primitive.name) + " under " + clip_case.name + (polygons ? ", polygon clips" : ""));
        HRGN region = clip_case.make();
        RECTL cell{};
        const Page got = print(
            [&](PDEV* pdev) {
              pdev->clip_as_polygons = polygons ? 1 : 0;
              pdev->sheet_layout = NupLayoutCreate(pdev, &page, &page, code);
              ASSERT_NE(pdev->sheet_layout, nullptr);
              pdev->layout_code = code;
              pdev->pages_in_sheet = 1;
              NupCellRects(pdev->sheet_layout, 1, nullptr, &cell);
            },
            [&](PDEV* pdev) {
              CLIPOBJ* clip =
                  region != nullptr ? winplat::testing::clip_for_region(region, nullptr, 11) : nullptr;
              CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev, clip);
              ASSERT_NE(record, kClipPunt);
              primitive.emit(&ctx_, pdev, record);
              if (clip != nullptr) EngDeleteClip(clip);
            });
        const LONG cw = cell.right - cell.left + 1;
        const LONG ch = cell.bottom - cell.top + 1;
        const Map map = [&](LONG x, LONG y) {
          return POINT{cell.left + x * cw / kWidth, cell.top + y * ch / kHeight};
        };
        Reference reference;
        HRGN clip_in_cell = mapped_region(region, cell, map);
        SelectClipRgn(reference.dc(), clip_in_cell);
        primitive.reference(reference.dc(), map);
        DeleteObject(reinterpret_cast<HGDIOBJ>(clip_in_cell));
        if (region != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(region));
        const Page want = reference.page();
        const Comparison c = compare(got, want);
        EXPECT_GT(c.inked, 40);
        EXPECT_EQ(c.off_edge, 0) << c.differ << " differ:" << c.sample;
        int outside = 0;
        for (LONG y = 0; y < kHeight; ++y) {
          for (LONG x = 0; x < kWidth; ++x) {
            const bool in_cell = x >= cell.left && x <= cell.right && y >= cell.top && y <= cell.bottom;
            if (!in_cell && got[static_cast<size_t>(y * kWidth + x)] != 0) ++outside;
          }
        }
        EXPECT_EQ(outside, 0);
      }
    }
  }
}

}  // namespace
