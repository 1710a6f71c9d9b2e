// The page preview: what it asks the watermark renderer to draw (a stand-in counts it), the
// geometry it leaves in the sheet context, the tiling, the marks it draws itself (dividing lines,
// order diagram, staples, binding edge) read back from the page's dots, the drag of a single
// watermark, and the Output page's template with a tiled watermark drawn by the real renderer.
#include "controls_test_support.h"

#include "ui/context/sheet_context.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/loader.h>
#include <winplat/testing/scripted_user_platform.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using controls_test::LibraryTest;
namespace wt = winplat::testing;

constexpr int kPreviewId = 604;

// ---- A renderer that only counts -------------------------------------------------------------------

struct DrawCall {
  bool measuring;  // drawn on a DC other than the preview's
  RECT target;
  bool wants_box;
  LONG offset_x, offset_y;
};
struct RendererDouble {
  WORD resolution = 20;
  DWORD size = MAKELONG(30, 20);  // width, height
  WMKBOX box{};
  LONG offset_x = 0, offset_y = 0;  // of the description made current
  std::vector<DrawCall> draws;
  std::vector<const WMKINFO*> inits;
  HDC preview_dc = nullptr;
};
RendererDouble& renderer() {
  static RendererDouble state;
  return state;
}
DWORD WINAPI double_init(const WMKINFO* info, WORD resolution) {
  RendererDouble& r = renderer();
  r.inits.push_back(info);
  const DWORD previous = static_cast<DWORD>(r.resolution) << 16;
  if (info != nullptr) {
    r.resolution = resolution;
    r.offset_x = info->wiOffsetX;
    r.offset_y = info->wiOffsetY;
  }
  return previous | (info != nullptr ? info->wiRepeat : 0);
}
DWORD WINAPI double_draw(HDC hdc, const RECT* target, WMKBOX* box) {
  RendererDouble& r = renderer();
  const bool measuring = WindowFromDC(hdc) == nullptr;
  r.draws.push_back({measuring, *target, box != nullptr, r.offset_x, r.offset_y});
  // As the renderer places it: the box moves with the description's offsets.
  if (box != nullptr) {
    *box = r.box;
    box->wbOriginX += r.offset_x, box->wbLeft += r.offset_x;
    box->wbOriginY += r.offset_y, box->wbTop += r.offset_y;
  }
  return r.size;
}
const FARPROC kDoubleTable[WMK_SLOT_COUNT] = {reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&double_init)),
                                              reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&double_draw)), nullptr, nullptr};

LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
std::vector<WPARAM>& changes() {
  static std::vector<WPARAM> list;
  return list;
}
LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == MXBM_PREVIEWCHANGED) changes().push_back(wparam);
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
INT_PTR CALLBACK page_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class PagePreviewTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    renderer() = RendererDouble{};
    renderer().box.wbOriginX = 10;
    renderer().box.wbOriginY = 5;
    renderer().box.wbLeft = 45;
    renderer().box.wbTop = 25;
    renderer().box.wbAnchorX = 60;
    renderer().box.wbAnchorY = 35;
    changes().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"PreviewTestParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"PreviewTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);

    module_.watermark_table = kDoubleTable;
    devmode_.dmOrientation = 1;
    devmode_.dmPrintQuality = 600;
    devmode_.dmpOutputPaperHeight = 2970;  // A4, 0.1 mm
    devmode_.dmpOutputPaperWidth = 2100;
    std::memset(&entry_, 0, sizeof entry_);
    const std::u16string text = u"DRAFT";
    text.copy(entry_.weText, 259);
    std::memset(&info_, 0, sizeof info_);
    info_.wiOn = 1;
    context_.scModule = &module_;
    context_.scDevMode = &devmode_;
    context_.scCurWatermark = &entry_;
    context_.scWmkInfo = reinterpret_cast<BYTE*>(&info_);
  }
  void TearDown() override {
    ClipCursor(nullptr);
    LibraryTest::TearDown();
  }

  // A preview of 140 x 140 at (20, 20): an A4 page of 70 x 100 at (35, 20) in it.
  HWND preview(const WCHAR* code, DWORD style = 0) {
    const HWND p = CreateWindowExW(0, MXB_CLASS_EXTBMP, code, WS_CHILD | WS_VISIBLE | style, 20, 20, 140, 140, parent_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPreviewId)), instance(), nullptr);
    EXPECT_NE(p, nullptr);
    return p;
  }
  void bind(HWND p) {
    SendMessageW(p, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(&context_));
    repaint(p);
  }
  // The page's background picture would lie under the preview; here the test wipes it white.
  void repaint(HWND p) {
    renderer().draws.clear();
    renderer().inits.clear();
    RECT client{};
    GetClientRect(p, &client);
    const HDC dc = GetDC(p);
    FillRect(dc, &client, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(p, dc);
    InvalidateRect(p, nullptr, FALSE);
    UpdateWindow(p);
    ASSERT_TRUE(wt::pump_messages());
  }
  RECT geometry(int word) const {
    const LONG* g = context_.scPreviewGeom + word;
    return RECT{g[0], g[1], g[2], g[3]};
  }
  // A dot of the preview's client area, as 0x00RRGGBB.
  std::uint32_t dot(HWND p, int x, int y) const {
    std::vector<std::uint32_t> pixels;
    LONG width = 0, height = 0;
    wt::window_pixels(parent_, pixels, width, height);
    POINT at{x, y};
    MapWindowPoints(p, parent_, &at, 1);
    if (at.x < 0 || at.y < 0 || at.x >= width || at.y >= height) return 0xFFFFFFFF;
    return pixels[static_cast<std::size_t>(at.y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(at.x)];
  }
  int count_dots(HWND p, RECT area, std::uint32_t colour) const {
    std::vector<std::uint32_t> pixels;
    LONG width = 0, height = 0;
    wt::window_pixels(parent_, pixels, width, height);
    POINT origin{0, 0};
    MapWindowPoints(p, parent_, &origin, 1);
    int n = 0;
    for (LONG y = area.top; y < area.bottom; ++y) {
      for (LONG x = area.left; x < area.right; ++x) {
        const LONG px = origin.x + x, py = origin.y + y;
        if (px >= 0 && py >= 0 && px < width && py < height && pixels[py * width + px] == colour) ++n;
      }
    }
    return n;
  }

  HWND parent_ = nullptr;
  DRVMODULE module_{};
  DRIVER_DEVMODE devmode_{};
  WatermarkEntry entry_{};
  WMKINFO info_{};
  SheetContext context_{};
};

::testing::AssertionResult same_rect(const RECT& got, const RECT& want) {
  if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "{" << got.left << ", " << got.top << ", " << got.right << ", " << got.bottom
                                       << "} instead of {" << want.left << ", " << want.top << ", " << want.right << ", "
                                       << want.bottom << "}";
}

// ---- The watermark ----------------------------------------------------------------------------------

TEST_F(PagePreviewTest, UnboundItDrawsNothingBoundItDrawsOneWatermarkInsideTheMargins) {
  const HWND p = preview(u"A00C00");
  repaint(p);
  EXPECT_TRUE(renderer().draws.empty());
  EXPECT_TRUE(renderer().inits.empty());

  bind(p);
  // The resolution is asked for, then the sheet's description made current at it.
  ASSERT_EQ(renderer().inits.size(), 2u);
  EXPECT_EQ(renderer().inits[0], nullptr);
  EXPECT_EQ(renderer().inits[1], &info_);
  ASSERT_EQ(renderer().draws.size(), 1u);
  const DrawCall& draw = renderer().draws[0];
  EXPECT_FALSE(draw.measuring);
  EXPECT_TRUE(draw.wants_box);
  // Page 70 x 100 at (35, 20); margins 100 x 4 / 100 = 4 across and 70 x 4 / 100 = 2 down.
  EXPECT_TRUE(same_rect(draw.target, {35, 20, 101, 118}));
  EXPECT_TRUE(same_rect(geometry(0), {35, 20, 101, 118}));
  EXPECT_TRUE(same_rect(geometry(4), {45, 25, 75, 45}));
  EXPECT_TRUE(same_rect(geometry(12), {45, 25, 75, 45}));
  EXPECT_TRUE(same_rect(geometry(20), {60, 35, 0, 0}));
  // The drag base is the moved box less the description's offsets, taken once.
  EXPECT_TRUE(same_rect(geometry(8), {45, 25, 75, 45}));
  info_.wiOffsetX = 7;
  repaint(p);
  EXPECT_TRUE(same_rect(geometry(8), {45, 25, 75, 45}));
  std::memset(context_.scPreviewGeom + 8, 0, 4 * sizeof(LONG));
  repaint(p);
  EXPECT_TRUE(same_rect(geometry(12), {52, 25, 82, 45}));
  EXPECT_TRUE(same_rect(geometry(8), {45, 25, 75, 45}));

  // A landscape page is fitted the other way, and so is the form-recording picture: the
  // watermark is scaled to the paper, so its sheet is the paper too.
  devmode_.dmpOutputPaperHeight = 2100;
  devmode_.dmpOutputPaperWidth = 2970;
  repaint(p);
  // Page 100 x 70 at (20, 35): margins 70 x 4 / 100 = 2 across and 100 x 4 / 100 = 4 down.
  EXPECT_TRUE(same_rect(renderer().draws[0].target, {20, 35, 118, 101}));
  SetWindowTextW(p, u"K00C00");
  repaint(p);
  EXPECT_TRUE(same_rect(renderer().draws[0].target, {20, 35, 118, 101}));
}

TEST_F(PagePreviewTest, ARepeatedWatermarkIsTiledRowByRowUpToTheMargins) {
  info_.wiRepeat = 1;
  renderer().size = MAKELONG(20, 10);
  renderer().box = WMKBOX{};
  renderer().box.wbLeft = 35;  // at the page's top-left corner
  renderer().box.wbTop = 20;
  struct Case {
    const char* label;
    LONG gap_x, gap_y;  // mm
    int columns, rows;
  };
  // At resolution 20: gaps of 0 mm abut; 5 mm are (5 x 100 / 254) x 20 / 10 = 2 dots.
  // Columns (70 - 4 + 20 - 1) / (20 + gx), rows (100 - 2 + 10 - 1) / (10 + gy).
  const Case cases[] = {
      {"no gaps", 0, 0, 4, 10},
      {"5 mm gaps", 5, 5, 3, 8},
      {"a negative gap from a damaged file", -100, 0, 0, 0},
  };
  const HWND p = preview(u"A00C00");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    entry_.weTileGapX = c.gap_x;
    entry_.weTileGapY = c.gap_y;
    info_.wiOffsetX = 0;
    bind(p);
    const auto& draws = renderer().draws;
    ASSERT_EQ(draws.size(), static_cast<std::size_t>(1 + c.columns * c.rows));
    EXPECT_TRUE(draws[0].measuring);
    EXPECT_TRUE(draws[0].wants_box);
    EXPECT_TRUE(same_rect(draws[0].target, {35, 20, 105, 120}));  // the page is not reduced
    if (c.columns == 0) continue;
    const LONG step_x = 20 + (c.gap_x == 5 ? 2 : 0), step_y = 10 + (c.gap_y == 5 ? 2 : 0);
    for (int r = 0; r < c.rows; ++r) {
      for (int col = 0; col < c.columns; ++col) {
        const DrawCall& d = draws[1 + r * c.columns + col];
        SCOPED_TRACE("tile " + std::to_string(r) + ", " + std::to_string(col));
        EXPECT_FALSE(d.measuring);
        EXPECT_FALSE(d.wants_box);
        const RECT want{35 + col * step_x, 20 + r * step_y, col + 1 == c.columns ? 101 : 35 + col * step_x + 20,
                        r + 1 == c.rows ? 118 : 20 + r * step_y + 10};
        EXPECT_TRUE(same_rect(d.target, want));
      }
    }
  }
  // Offsets the tiles set are put back, and made current again, after the last tile.
  info_.wiOffsetX = 3;
  bind(p);
  EXPECT_EQ(info_.wiOffsetX, 3);
  EXPECT_EQ(renderer().offset_x, 3);
}

TEST_F(PagePreviewTest, AWatermarkThatIsOffLeavesABoxOfWidth1) {
  renderer().size = 1;
  renderer().box = WMKBOX{};
  const HWND p = preview(u"A00C00");
  bind(p);
  const RECT box = geometry(4);
  EXPECT_EQ(box.right - box.left, 1);
  EXPECT_EQ(box.bottom - box.top, 0);
  info_.wiRepeat = 1;
  bind(p);
  EXPECT_EQ(renderer().draws.size(), 1u);  // measured, not tiled
}

// ---- The layout picture's sheet ---------------------------------------------------------------------

// The watermark, lines and marks are placed on the page rectangle, so the sheet each picture
// draws must be that rectangle: the picture's key colour lies just outside its left and top
// edges and the sheet just inside all four; outside the right and bottom edges lies the key
// colour, or the back of the sheet in a duplex picture, but no more sheet.
TEST_F(PagePreviewTest, EveryLayoutPictureDrawsItsSheetOnThePage) {
  renderer().size = 1;
  context_.scWmkInfo = nullptr;
  const HWND p = preview(u"A00C00");
  bind(p);
  constexpr std::uint32_t kKey = 0xCC0033, kPaper = 0xFFFFFF;
  struct Paper {
    const char* label;
    SHORT height, width;
    RECT page;
  };
  const Paper papers[] = {{"A4 upright", 2970, 2100, {35, 20, 105, 120}}, {"A4 across", 2100, 2970, {20, 35, 120, 105}}};
  const char16_t* codes[] = {u"A00C00", u"B00M00", u"C00C00", u"F00M00", u"M00C00", u"P00M00", u"G00C00", u"K00C00", u"V00M00"};
  for (const Paper& paper : papers) {
    devmode_.dmpOutputPaperHeight = paper.height;
    devmode_.dmpOutputPaperWidth = paper.width;
    for (const char16_t* code : codes) {
      SCOPED_TRACE(std::string(paper.label) + " " + std::string(code, code + 6));
      SetWindowTextW(p, code);
      repaint(p);
      const RECT& r = paper.page;
      const LONG cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
      EXPECT_EQ(dot(p, r.left - 2, cy), kKey);
      EXPECT_NE(dot(p, r.left + 1, cy), kKey);
      EXPECT_EQ(dot(p, cx, r.top - 2), kKey);
      EXPECT_NE(dot(p, cx, r.top + 1), kKey);
      EXPECT_NE(dot(p, r.right - 2, cy), kKey);
      EXPECT_NE(dot(p, r.right + 1, cy), kPaper);
      EXPECT_NE(dot(p, cx, r.bottom - 2), kKey);
      EXPECT_NE(dot(p, cx, r.bottom + 1), kPaper);
    }
  }
}

// ---- The marks the preview draws itself ---------------------------------------------------------

TEST_F(PagePreviewTest, LinesOrderStaplesAndBindingMarksFollowTheCodeAndTheDevmode) {
  renderer().size = 1;  // no watermark in the way
  context_.scWmkInfo = nullptr;
  const HWND p = preview(u"A00C00");
  bind(p);
  // Page (35, 20)-(105, 120) without a watermark; centre (70, 70).
  constexpr std::uint32_t kLine = 0x0099FF, kOrder = 0xFF0066, kTeal = 0x008080, kBlue = 0x0000CC;
  const RECT around{0, 0, 140, 140};
  EXPECT_EQ(count_dots(p, around, kLine), 0);
  EXPECT_EQ(count_dots(p, around, kBlue), 0);
  EXPECT_EQ(count_dots(p, around, kOrder), 0);

  struct Case {
    const char* label;
    const char16_t* code;
    RECT horizontal, vertical;  // where the dividing lines run (empty: none)
  };
  const Case lines[] = {
      {"four-up: both lines", u"EB0C00", {36, 70, 101, 71}, {70, 21, 71, 116}},
      {"two-up portrait: no vertical line", u"CB0C00", {}, {70, 21, 71, 116}},
      {"two-up landscape: only the horizontal line", u"DB0C00", {36, 70, 101, 71}, {}},
  };
  for (const Case& c : lines) {
    SCOPED_TRACE(c.label);
    SetWindowTextW(p, c.code);
    repaint(p);
    EXPECT_EQ(count_dots(p, c.horizontal, kLine) > 20, !IsRectEmpty(&c.horizontal));
    EXPECT_EQ(count_dots(p, c.vertical, kLine) > 20, !IsRectEmpty(&c.vertical));
    // Away from the crossing point.
    if (IsRectEmpty(&c.horizontal)) {
      EXPECT_EQ(count_dots(p, {36, 70, 66, 71}, kLine), 0);
    }
    if (IsRectEmpty(&c.vertical)) {
      EXPECT_EQ(count_dots(p, {70, 21, 71, 66}, kLine), 0);
    }
  }

  // A poster's sheets over the page (the fifth letter), in their own colour: on the portrait
  // page (35, 20)-(105, 120), two sheets one above the other, four in two rows of two, eight in
  // four rows of two, nine in three rows of three.
  constexpr std::uint32_t kPosterLine = 0xFF6600;
  struct Poster {
    const char* label;
    const char16_t* code;
    std::vector<int> columns_at, rows_at;
  };
  const Poster posters[] = {
      {"two", u"A00C20", {}, {70}},
      {"four", u"A00C40", {70}, {70}},
      {"eight", u"A00C80", {70}, {45, 70, 95}},
      {"nine", u"A00C90", {58, 81}, {53, 86}},
      {"none", u"A00C00", {}, {}},
  };
  for (const Poster& poster : posters) {
    SCOPED_TRACE(poster.label);
    SetWindowTextW(p, poster.code);
    repaint(p);
    int expected = 0;
    for (const int x : poster.columns_at) {
      EXPECT_GT(count_dots(p, {x, 21, x + 1, 119}, kPosterLine), 30) << x;
      ++expected;
    }
    for (const int y : poster.rows_at) {
      EXPECT_GT(count_dots(p, {36, y, 104, y + 1}, kPosterLine), 20) << y;
      ++expected;
    }
    // Nowhere else.
    int elsewhere = count_dots(p, around, kPosterLine);
    for (const int x : poster.columns_at) elsewhere -= count_dots(p, {x, 0, x + 1, 140}, kPosterLine);
    for (const int y : poster.rows_at) elsewhere -= count_dots(p, {0, y, 140, y + 1}, kPosterLine);
    EXPECT_LE(elsewhere, 0);
    if (expected == 0) {
      EXPECT_EQ(count_dots(p, around, kPosterLine), 0);
    }
  }

  // The order diagram of a two-up portrait page: a thin band through the middle, from
  // x = 35 + 70 / 4 to 35 + 70 x 3 / 4 and y = 20 + 100 x 6 / 13 to 20 + 100 x 7 / 13.
  SetWindowTextW(p, u"C01M0A");
  repaint(p);
  EXPECT_GT(count_dots(p, {52, 66, 88, 73}, kOrder), 20);
  EXPECT_EQ(count_dots(p, {35, 20, 105, 60}, kOrder), 0);
  EXPECT_EQ(count_dots(p, {35, 80, 105, 120}, kOrder), 0);
  // ... and the labelled binding mark on the left: the triangle from (33, 70) to (27, 64..76).
  EXPECT_EQ(dot(p, 30, 70), kBlue);
  EXPECT_EQ(count_dots(p, {106, 0, 140, 140}, kBlue), 0);

  struct Mark {
    const char* label;
    const char16_t* code;
    POINT blue, not_blue;
  };
  const Mark marks[] = {
      {"right edge, unlabelled", u"A00C0I", {108, 70}, {30, 70}},
      {"top edge, labelled", u"A00C0E", {70, 15}, {30, 70}},
      {"left, unlabelled", u"A00C0G", {30, 70}, {108, 70}},
  };
  for (const Mark& m : marks) {
    SCOPED_TRACE(m.label);
    SetWindowTextW(p, m.code);
    repaint(p);
    EXPECT_EQ(dot(p, m.blue.x, m.blue.y), kBlue);
    EXPECT_NE(dot(p, m.not_blue.x, m.not_blue.y), kBlue);
  }
  // The form-recording picture has no binding mark.
  SetWindowTextW(p, u"K00C0A");
  repaint(p);
  EXPECT_EQ(count_dots(p, around, kBlue), 0);

  // Staples: kind 1 at the left corner, a vertical stroke (L+3, T+3)-(L+3, T+10); kind 6 on a
  // landscape page's top edge, 21 to 28 dots either side of the centre.
  SetWindowTextW(p, u"A00C00");
  devmode_.dmpStaple = 1;
  devmode_.dmpStapleKind = 1;
  devmode_.dmpStapleEdge = 2;
  repaint(p);
  EXPECT_EQ(dot(p, 38, 27), kTeal);
  EXPECT_NE(dot(p, 101, 27), kTeal);
  devmode_.dmpStapleEdge = 1;
  repaint(p);
  EXPECT_EQ(dot(p, 101, 27), kTeal);
  // Not while the job records an overlay.
  devmode_.dmpOverlay = 1;
  devmode_.dmpOverlayMode = 2;
  repaint(p);
  EXPECT_EQ(count_dots(p, around, kTeal), 0);
  devmode_.dmpOverlay = 0;
  devmode_.dmOrientation = 2;
  devmode_.dmpStapleKind = 6;
  devmode_.dmpStapleEdge = 3;
  devmode_.dmpOutputPaperHeight = 2100;
  devmode_.dmpOutputPaperWidth = 2970;
  repaint(p);
  // Page (20, 35)-(120, 105), centre x 70: strokes at y 38 from 42 to 49 and 91 to 98.
  EXPECT_EQ(dot(p, 45, 38), kTeal);
  EXPECT_EQ(dot(p, 95, 38), kTeal);
  EXPECT_NE(dot(p, 70, 38), kTeal);
}

// ---- Dragging --------------------------------------------------------------------------------------

TEST_F(PagePreviewTest, DraggingAWatermarkMovesItsOffsetsInPixelsAndMillimetres) {
  const HWND p = preview(u"A00C00", 0x20);
  bind(p);
  ASSERT_TRUE(same_rect(geometry(4), {45, 25, 75, 45}));
  wt::Scene scene(parent_);
  scene.drag(kPreviewId, {50, 30}, {60, 30}, 2);
  ASSERT_TRUE(wt::pump_messages());
  // 10 dots to the right at resolution 20: ((10 x 254 + 19) / 20) / 10 = 12 mm.
  EXPECT_EQ(info_.wiOffsetX, 10);
  EXPECT_EQ(info_.wiOffsetY, 0);
  EXPECT_EQ(entry_.weOffsetX, 12);
  EXPECT_EQ(entry_.weOffsetY, 0);
  EXPECT_TRUE(same_rect(geometry(12), {55, 25, 85, 45}));
  // Let go over the box: the library's hovering cursor.
  EXPECT_EQ(GetCursor(), LoadCursorW(instance(), u"WM_DROP"));
  ASSERT_FALSE(changes().empty());
  EXPECT_EQ(changes().back(), static_cast<WPARAM>(kPreviewId));

  // Outside the box, a tiled watermark or an empty text: nothing moves.
  struct Case {
    const char* label;
    POINT from;
    BYTE repeat;
    bool text;
  };
  for (const Case c : {Case{"outside the box", {10, 10}, 0, true}, Case{"tiled", {50, 30}, 1, true},
                       Case{"no text", {50, 30}, 0, false}}) {
    SCOPED_TRACE(c.label);
    info_.wiRepeat = c.repeat;
    entry_.weText[0] = c.text ? u'D' : 0;
    info_.wiOffsetX = 0;
    entry_.weOffsetX = 0;
    renderer().box.wbLeft = 45;
    bind(p);
    changes().clear();
    scene.drag(kPreviewId, c.from, {c.from.x + 10, c.from.y + 5}, 2);
    ASSERT_TRUE(wt::pump_messages());
    EXPECT_EQ(entry_.weOffsetX, 0);
    EXPECT_TRUE(changes().empty());
  }
}

// ---- The Output page's template with the real renderer ----------------------------------------

TEST_F(PagePreviewTest, TheOutputPageShowsATiledWatermarkDrawnByTheRenderer) {
  root_->install_driver_file(u"wmdraw.dll", wt::built_library_directory() / "libwmdraw.so");
  const HMODULE wmdraw = LoadLibraryW((root_->driver_directory() + u"wmdraw.dll").c_str());
  ASSERT_NE(wmdraw, nullptr);
  const FARPROC table[WMK_SLOT_COUNT] = {GetProcAddress(wmdraw, "WMK_Init"), GetProcAddress(wmdraw, "WMK_Draw"), nullptr,
                                         nullptr};
  module_.watermark_table = table;
  info_.wiRepeat = 1;
  info_.wiSize = 36;
  info_.wiAngle = 30;
  info_.wiColor = 0x0000FF;
  info_.wiOpaque = 0;
  const std::u16string face = u"Arial", text = u"DRAFT";
  face.copy(info_.wiFont.lfFaceName, 31);
  text.copy(info_.wiText, 259);
  entry_.weTileGapX = 2;
  entry_.weTileGapY = 4;
  winplat::proc_cast<PFN_WMK_Init>(table[WMK_SLOT_INIT])(&info_, 20);  // the page's scale

  const HWND page = CreateDialogParamW(instance(), MAKEINTRESOURCEW(26), parent_, page_proc, 0);
  ASSERT_NE(page, nullptr);
  ShowWindow(page, SW_SHOW);
  const HWND p = GetDlgItem(page, kPreviewId);
  ASSERT_NE(p, nullptr);
  SetWindowTextW(p, u"EB3C0A");
  SendMessageW(p, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(&context_));
  InvalidateRect(page, nullptr, TRUE);
  ASSERT_TRUE(wt::pump_messages());
  RECT client{};
  GetClientRect(p, &client);
  // See-through red shows as the tone its pattern prints: red on 33 of 64 dots.
  EXPECT_GT(count_dots(p, client, 0xFF7C7C), 50) << "light red letters on the page";

  const char* build = std::getenv("QUMOC_BUILD_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(build != nullptr ? build : std::filesystem::temp_directory_path().string()) / "pictures";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(wt::save_png(parent_, folder / "preview_output_page_tiled.png"));
  DestroyWindow(page);
  module_.watermark_table = kDoubleTable;
  FreeLibrary(wmdraw);
}

}  // namespace
