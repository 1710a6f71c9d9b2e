// N-up layout: the cells of the nine layouts, the fit-and-centre rule, the point, length and
// bitmap mappings, the sheet decisions with their dividing lines, and memory running out at
// every allocation of a layout. Expected values are worked by hand from the layout rules.
#include "grfront/imposition/nup_layout.h"

#include "grfront/entry/heap.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using winplat::testing::Fault;
using Bytes = std::vector<BYTE>;

std::string text(const RECTL& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}
std::string text(const DLPOINT& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

class NupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    heap_reset_for_tests();
  }
};

// A portrait page of 4,800 x 6,600 dots on a landscape sheet of 6,600 x 4,800.
const RECTL kPage = {0, 0, 4799, 6599};
const RECTL kSheet = {0, 0, 6599, 4799};

TEST(FitAndCentreTest, WholePercentScaleCentred) {
  struct Case {
    SIZEL source, box, fitted;
    POINTL offset;
  };
  const Case cases[] = {
      {{4800, 6600}, {9600, 6600}, {4800, 6600}, {2400, 0}},
      {{4800, 6600}, {3293, 4798}, {3264, 4488}, {14, 155}},
      {{4800, 6600}, {6600, 4800}, {3456, 4752}, {1572, 24}},
      {{200, 200}, {100, 100}, {100, 100}, {0, 0}},
      // The scale is a whole percentage: 3 / 7 of the box is 42 %.
      {{700, 700}, {300, 1000}, {294, 294}, {3, 353}},
  };
  for (const Case& c : cases) {
    SIZEL fitted{};
    POINTL offset{};
    FitAndCentre(c.source, c.box, &fitted, &offset);
    EXPECT_EQ(fitted.cx, c.fitted.cx);
    EXPECT_EQ(fitted.cy, c.fitted.cy);
    EXPECT_EQ(offset.x, c.offset.x);
    EXPECT_EQ(offset.y, c.offset.y);
  }
}

TEST_F(NupTest, CellsOfEveryLayoutInFillOrder) {
  const RECTL one = {1572, 24, 5027, 4775};
  const RECTL left = {15, 156, 3278, 4643};
  const RECTL right = {3320, 156, 6583, 4643};
  const RECTL upper = {2436, 9, 4163, 2384};
  const RECTL lower = {2436, 2414, 4163, 4789};
  const RECTL top_left = {783, 9, 2510, 2384};
  const RECTL top_right = {4088, 9, 5815, 2384};
  const RECTL bottom_left = {783, 2414, 2510, 4789};
  const RECTL bottom_right = {4088, 2414, 5815, 4789};
  struct Case {
    DWORD code;
    std::vector<RECTL> cells;
    std::vector<std::vector<LONG>> dividers;
  };
  const std::vector<LONG> vertical = {3300, 0, 3300, 4799};
  const std::vector<LONG> horizontal = {0, 2400, 6599, 2400};
  const Case cases[] = {
      {0x01000101, {one}, {}},
      {0x04000102, {left, right}, {vertical}},
      {0x03000102, {right, left}, {vertical}},
      {0x01000201, {upper, lower}, {horizontal}},
      {0x02000102, {lower, upper}, {horizontal}},
      {0x04010202, {top_left, top_right, bottom_left, bottom_right}, {horizontal, vertical}},
      {0x03010202, {top_right, top_left, bottom_right, bottom_left}, {horizontal, vertical}},
      {0x01040202, {top_left, bottom_left, top_right, bottom_right}, {horizontal, vertical}},
      {0x01030202, {top_right, bottom_right, top_left, bottom_left}, {horizontal, vertical}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code));
    SHEET_LAYOUT* layout = NupLayoutCreate(nullptr, &kPage, &kSheet, c.code);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->cell_count, c.cells.size());
    EXPECT_EQ(layout->code, c.code);
    for (DWORD i = 0; i < c.cells.size(); ++i) {
      RECTL source{}, cell{};
      ASSERT_EQ(NupCellRects(layout, i, &source, &cell), 0);
      EXPECT_EQ(text(source), text(kPage));
      EXPECT_EQ(text(cell), text(c.cells[i])) << "cell " << i;
    }
    EXPECT_EQ(NupCellRects(layout, layout->cell_count, nullptr, nullptr), -1);
    ASSERT_EQ(layout->divider_count, c.dividers.size());
    for (DWORD i = 0; i < layout->divider_count; ++i) {
      EXPECT_EQ(std::vector<LONG>(layout->dividers[i], layout->dividers[i] + 4), c.dividers[i]);
    }
    NupLayoutFree(layout);
  }

  // A sheet that does not start at 0 and has an odd width: the cells follow its corner, the
  // halves are rounded down.
  const RECTL offset_sheet = {100, 50, 6700, 4850};
  SHEET_LAYOUT* layout = NupLayoutCreate(nullptr, &kPage, &offset_sheet, 0x04000102);
  ASSERT_NE(layout, nullptr);
  RECTL cell{};
  NupCellRects(layout, 0, nullptr, &cell);
  EXPECT_EQ(text(cell), "(115,206,3378,4693)");
  NupCellRects(layout, 1, nullptr, &cell);
  EXPECT_EQ(text(cell), "(3420,206,6683,4693)");
  EXPECT_EQ(std::vector<LONG>(layout->dividers[0], layout->dividers[0] + 4), (std::vector<LONG>{3300, 0, 3300, 4850}));
  NupLayoutFree(layout);

  // Codes outside the table, and empty rectangles, give no layout.
  for (DWORD code : {0x02000201u, 0x04010201u, 0x01000102u, 0u}) {
    EXPECT_EQ(NupLayoutCreate(nullptr, &kPage, &kSheet, code), nullptr) << code;
  }
  const RECTL empty = {10, 10, 9, 20};
  EXPECT_EQ(NupLayoutCreate(nullptr, &empty, &kSheet, 0x01000101), nullptr);
  EXPECT_EQ(NupLayoutCreate(nullptr, &kPage, &empty, 0x01000101), nullptr);
}

TEST_F(NupTest, PointAndLengthMapping) {
  SHEET_LAYOUT* layout = NupLayoutCreate(nullptr, &kPage, &kSheet, 0x04010202);
  ASSERT_NE(layout, nullptr);
  struct Case {
    DWORD cell;
    INT clamp;
    DLPOINT in;
    DLPOINT out;
  };
  const Case cases[] = {
      {0, 0, {0, 0}, {783, 9}},
      {0, 0, {4799, 6599}, {2510, 2384}},
      {0, 0, {100, 100}, {819, 45}},
      // Left of the page: truncation toward zero, and clamping to the cell's left edge.
      {0, 0, {-10, 50}, {780, 27}},
      {0, 1, {-10, 50}, {783, 27}},
      {0, 1, {9000, 9000}, {2510, 2384}},
      {3, 0, {2400, 3300}, {4952, 3602}},
  };
  for (const Case& c : cases) {
    DLPOINT out{};
    ASSERT_EQ(NupMapPoints(layout, c.cell, c.clamp, 1, &c.in, &out), 0);
    EXPECT_EQ(text(out), text(c.out)) << "cell " << c.cell << " " << text(c.in) << " clamp " << c.clamp;
  }
  // A whole list at once; NULL points give the corners with clamping and nothing without.
  const DLPOINT list[3] = {{0, 0}, {100, 100}, {4799, 6599}};
  DLPOINT mapped[3]{};
  ASSERT_EQ(NupMapPoints(layout, 0, 0, 3, list, mapped), 0);
  EXPECT_EQ(text(mapped[0]) + text(mapped[1]) + text(mapped[2]), "(783,9)(819,45)(2510,2384)");
  DLPOINT corners[2]{};
  ASSERT_EQ(NupMapPoints(layout, 2, 1, 0, nullptr, corners), 0);
  EXPECT_EQ(text(corners[0]) + text(corners[1]), "(783,2414)(2510,4789)");
  EXPECT_EQ(NupMapPoints(layout, 2, 0, 0, nullptr, corners), -1);
  EXPECT_EQ(NupMapPoints(layout, 4, 0, 1, list, mapped), -1);

  LONG length = 0;
  ASSERT_EQ(NupMapLength(layout, 1, 100, &length), 0);
  EXPECT_EQ(length, 36);
  EXPECT_EQ(NupMapLength(layout, 4, 100, &length), -1);
  NupLayoutFree(layout);

  // Half scale: a three-dot pen becomes one dot.
  const RECTL page = {0, 0, 199, 199};
  const RECTL sheet = {0, 0, 99, 99};
  layout = NupLayoutCreate(nullptr, &page, &sheet, kNupCodeSingle);
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(NupMapLength(layout, 0, 3, &length), 0);
  EXPECT_EQ(length, 1);
  NupLayoutFree(layout);
}

TEST_F(NupTest, BitmapScaling) {
  SHEET_LAYOUT* layout = NupLayoutCreate(nullptr, &kPage, &kSheet, 0x04010202);
  ASSERT_NE(layout, nullptr);
  struct Case {
    const char* name;
    bool packed;
    DWORD bpp;
    Bytes source;
    DWORD row_width, row_count;
    DWORD x, y, width, height;
    DWORD out_rows, out_columns;
    Bytes expected;
  };
  const Case cases[] = {
      // Rows are stored bottom-up: the top row 10 11 12 13 is the second stored row.
      {"8 bits down", false, 8, {20, 21, 22, 23, 10, 11, 12, 13}, 4, 2, 0, 0, 4, 2, 2, 2, {20, 22, 0, 0, 10, 12, 0, 0}},
      {"8 bits up", false, 8, {7, 9, 0, 0}, 2, 1, 0, 0, 2, 1, 1, 5, {7, 7, 7, 9, 9, 0, 0, 0}},
      // Dots 1011001110: from dot 2 every second one.
      {"1 bit", false, 1, {0xB3, 0x80, 0, 0}, 10, 1, 2, 0, 8, 1, 1, 4, {0xB0, 0, 0, 0}},
      // An odd width of 4-bit dots: the last byte holds one meaningful dot.
      {"4 bits odd", false, 4, {0xAB, 0xC0, 0, 0}, 3, 1, 0, 0, 3, 1, 1, 3, {0xAB, 0xC0, 0, 0}},
      // Each output byte takes the whole source byte of its first dot.
      {"4 bits byte", false, 4, {0xAB, 0xC0, 0, 0}, 3, 1, 1, 0, 2, 1, 1, 3, {0xAB, 0xC0, 0, 0}},
      {"16 bits", false, 16, {1, 2, 3, 4}, 2, 1, 0, 0, 2, 1, 1, 3, {1, 2, 1, 2, 3, 4, 0, 0}},
      {"24 bits corner", false, 24, {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}, 2, 2, 1, 1, 1, 1, 1, 1,
       {10, 11, 12, 0}},
      {"32 bits rows", false, 32, {5, 6, 7, 8, 1, 2, 3, 4}, 1, 2, 0, 0, 1, 2, 4, 1,
       {5, 6, 7, 8, 5, 6, 7, 8, 1, 2, 3, 4, 1, 2, 3, 4}},
      // Packed rows run top-down without padding.
      {"packed 1 bit", true, 1, {0xB3, 0x80, 0x0F, 0xC0}, 10, 2, 0, 0, 10, 2, 2, 10, {0xB3, 0x80, 0x0F, 0xC0}},
      {"packed 1 bit up", true, 1, {0xA0}, 3, 1, 0, 0, 3, 1, 1, 6, {0xCC}},
      {"packed 8 bits", true, 8, {1, 2, 3, 4, 5, 6}, 3, 2, 1, 0, 2, 2, 1, 2, {2, 3}},
      {"packed 24 bits", true, 24, {1, 2, 3, 4, 5, 6}, 2, 1, 0, 0, 2, 1, 1, 3, {1, 2, 3, 1, 2, 3, 4, 5, 6}},
      {"packed 4 bits", true, 4, {0x12, 0x34}, 4, 1, 0, 0, 4, 1, 1, 2, {0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE* out = nullptr;
    const auto scale = c.packed ? NupScalePacked : NupScaleBitmap;
    ASSERT_EQ(scale(layout, 1, c.source.data(), c.bpp, c.x, c.y, c.width, c.height, c.row_width, c.row_count, &out, 0,
                    0, c.out_rows, c.out_columns),
              0);
    EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected);
    NupFreeScaled(layout, 1, out);
  }

  // Refused: depths a form does not take, rectangles outside the bitmap, empty output, a cell
  // not in the layout.
  const Bytes bits(64, 0xFF);
  BYTE* out = nullptr;
  EXPECT_EQ(NupScalePacked(layout, 0, bits.data(), 16, 0, 0, 2, 2, 2, 2, &out, 0, 0, 2, 2), -1);
  EXPECT_EQ(NupScalePacked(layout, 0, bits.data(), 32, 0, 0, 2, 2, 2, 2, &out, 0, 0, 2, 2), -1);
  EXPECT_EQ(NupScaleBitmap(layout, 0, bits.data(), 2, 0, 0, 2, 2, 2, 2, &out, 0, 0, 2, 2), -1);
  EXPECT_EQ(NupScaleBitmap(layout, 0, bits.data(), 8, 1, 0, 2, 2, 2, 2, &out, 0, 0, 2, 2), -1);
  EXPECT_EQ(NupScaleBitmap(layout, 0, bits.data(), 8, 0, 1, 2, 2, 2, 2, &out, 0, 0, 2, 2), -1);
  EXPECT_EQ(NupScaleBitmap(layout, 0, bits.data(), 8, 0, 0, 2, 2, 2, 2, &out, 0, 0, 0, 2), -1);
  EXPECT_EQ(NupScaleBitmap(layout, 4, bits.data(), 8, 0, 0, 2, 2, 2, 2, &out, 0, 0, 2, 2), -1);
  EXPECT_EQ(out, nullptr);
  NupLayoutFree(layout);
}

// ---- Sheet decisions -------------------------------------------------------------------------

struct Polyline {
  std::vector<DLPOINT> points;
  DLPEN pen;
  DLATTRIB attrib;
  HDLCLIP clip;
};
std::vector<Polyline>* g_lines = nullptr;

LONG WINAPI record_polyline(DLINSTANCE*, WORD count, const DLPOINT* points, const DLPEN* pen, const DLATTRIB* attrib,
                            HDLCLIP clip) {
  g_lines->push_back({std::vector<DLPOINT>(points, points + count), *pen, *attrib, clip});
  return DL_OK;
}

class NupSheetTest : public NupTest {
 protected:
  void SetUp() override {
    NupTest::SetUp();
    g_lines = &lines_;
    table_[DL_SLOT_POLYLINE] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(record_polyline));
    context_.modules[kModuleSlotBackEnd].table = table_;
    pdev_ = std::make_unique<PDEV>();
    pdev_->back_end = reinterpret_cast<DLINSTANCE*>(0x1000);
    pdev_->state = pdev_state::kPageStarted;
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpSourceImageWidth = 4800;
    dm.dmpSourceImageHeight = 6600;
    dm.dmpAssembledWidth = 6600;
    dm.dmpAssembledHeight = 4800;
  }
  void TearDown() override {
    NupLayoutRelease(&context_, pdev_.get());
    g_lines = nullptr;
    NupTest::TearDown();
  }
  void nup(BYTE across, BYTE down, BYTE extra, BYTE order, BYTE border) {
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpNup = 1;
    dm.dmpNupAcross = across;
    dm.dmpNupDown = down;
    dm.dmpNup299 = extra;
    dm.dmpNupOrder = order;
    dm.dmpNupBorder = border;
  }

  FARPROC table_[DL_SLOT_COUNT] = {};
  DRIVER_CONTEXT context_{};
  std::unique_ptr<PDEV> pdev_;
  std::vector<Polyline> lines_;
};

TEST_F(NupSheetTest, FourPagesFillASheetAndItsFirstPageDrawsTheDividers) {
  nup(2, 2, 1, 4, 1);
  pdev_->page_skip = 1;
  ASSERT_EQ(NupLayoutInit(&context_, pdev_.get()), 0);
  EXPECT_EQ(pdev_->page_skip, 0u);
  EXPECT_EQ(pdev_->layout_code, 0x04010202u);
  // Each page draws into the cell of the pages already on the sheet.
  pdev_->pages_in_sheet = 2;
  EXPECT_EQ(NupCurrentCell(pdev_.get()), 2u);
  pdev_->pages_in_sheet = 0;
  NupSheetRectReset(&context_, pdev_.get());
  EXPECT_EQ(text(context_.sheet_rect), "(0,0,4799,6599)");

  int dummy = 0;
  context_.cell_clip_index = 2;
  context_.cell_clip_handle = &dummy;
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 0, 0), 0);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(text(lines_[0].points[0]) + text(lines_[0].points[1]), "(0,2400)(6599,2400)");
  EXPECT_EQ(text(lines_[1].points[0]) + text(lines_[1].points[1]), "(3300,0)(3300,4799)");
  for (const Polyline& line : lines_) {
    EXPECT_EQ(line.pen.wKind, 0);
    EXPECT_EQ(line.pen.wJoin, 0);
    EXPECT_EQ(line.pen.wCap, 0);
    EXPECT_EQ(line.pen.wWidth, 3);
    EXPECT_EQ(line.pen.dwMiterLimit, 2560u);
    EXPECT_EQ(line.pen.dwDashMask, 0xFFFF0000u);
    EXPECT_EQ(line.pen.dwColor, 0u);
    EXPECT_EQ(line.attrib.sRop2, 13);
    EXPECT_EQ(line.attrib.bDrawMode, 1);
    EXPECT_EQ(line.attrib.dwColor1, 0u);
    EXPECT_EQ(line.attrib.dwColor2, 0xFFFFFFu);
    EXPECT_EQ(line.clip, nullptr);
  }
  EXPECT_EQ(pdev_->context, &context_);
  // The later pages of the sheet draw no lines again; the sheet is complete with the fourth,
  // which also forgets the cell clip.
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 1, 0), 0);
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 2, 0), 0);
  EXPECT_EQ(context_.cell_clip_handle, &dummy);
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 3, 0), 1);
  EXPECT_EQ(lines_.size(), 2u);
  EXPECT_EQ(context_.cell_clip_handle, nullptr);
  EXPECT_EQ(context_.cell_clip_index, 0u);

  // Without the border flag, or without the draw flag, no lines.
  pdev_->nup_border = 0;
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 0, 0), 0);
  pdev_->nup_border = 1;
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 0, 0, 0), 0);
  EXPECT_EQ(lines_.size(), 2u);
  // Forced: complete at any page.
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 0, 0, 1), 1);

  // A page dropped by odd or even selection, or no page open: nothing reaches the back end.
  pdev_->page_skip = 1;
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 0, 0), 0);
  pdev_->page_skip = 0;
  pdev_->state = 0;
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 0, 0), 0);
  EXPECT_EQ(lines_.size(), 2u);
}

TEST_F(NupSheetTest, APageOfAnotherSizeClosesTheSheet) {
  nup(2, 1, 0, 4, 0);
  ASSERT_EQ(NupLayoutInit(&context_, pdev_.get()), 0);
  NupSheetRectReset(&context_, pdev_.get());
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 0, 0, 0), 0);
  // The application's page grows: the sheet holding the smaller page is sent.
  pdev_->devmode.dmpSourceImageHeight = 7000;
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 0, 0, 0), 1);
  // A page of another source rectangle than the layout's first cell completes the sheet too.
  NupSheetRectReset(&context_, pdev_.get());
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 0, 0, 0), 1);
  const RECTL same = kPage;
  EXPECT_EQ(NupSheetComplete(pdev_->sheet_layout, 0, &same), 0);
  EXPECT_EQ(NupSheetComplete(pdev_->sheet_layout, 1, &same), 1);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(NupSheetTest, LayoutsFromTheDevmode) {
  // Without N-up or scaling: no layout, and every page fills its sheet as the draw flag says.
  ASSERT_EQ(NupLayoutInit(&context_, pdev_.get()), 0);
  EXPECT_EQ(pdev_->sheet_layout, nullptr);
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 1, 0, 0), 1);
  EXPECT_EQ(NupPageDone(&context_, pdev_.get(), 0, 5, 1), 0);
  NupSheetRectReset(&context_, pdev_.get());
  EXPECT_EQ(text(context_.sheet_rect), "(0,0,0,0)");

  // An N-up combination outside the table: no layout, one page per sheet.
  nup(1, 2, 0, 2, 1);
  EXPECT_EQ(NupLayoutInit(&context_, pdev_.get()), -1);
  EXPECT_EQ(pdev_->sheet_layout, nullptr);
  EXPECT_EQ(pdev_->layout_code, 0u);
  EXPECT_EQ(pdev_->nup_border, 0u);

  // Scaling by percentage: the scaled page centred on the assembled sheet, layout code 0.
  DRIVER_DEVMODE& dm = pdev_->devmode;
  dm.dmpNup = 0;
  dm.dmpFitToPaper = 1;
  dm.dmpScaleMode = 2;
  dm.dmpScalePercent = 50;
  dm.dmpSourceImageWidth = 1000;
  dm.dmpSourceImageHeight = 2000;
  dm.dmpAssembledWidth = 1000;
  dm.dmpAssembledHeight = 2000;
  ASSERT_EQ(NupLayoutInit(&context_, pdev_.get()), 0);
  ASSERT_NE(pdev_->sheet_layout, nullptr);
  EXPECT_EQ(pdev_->layout_code, 0u);
  EXPECT_EQ(pdev_->sheet_layout->code, kNupCodeSingle);
  RECTL cell{};
  NupCellRects(pdev_->sheet_layout, 0, nullptr, &cell);
  EXPECT_EQ(text(cell), "(250,500,749,1499)");
  EXPECT_EQ(NupCurrentCell(pdev_.get()), 0u);
  NupLayoutRelease(&context_, pdev_.get());

  // Scaling by paper: fitted into the whole assembled sheet.
  dm.dmpScaleMode = 1;
  dm.dmpAssembledWidth = 500;
  dm.dmpAssembledHeight = 500;
  ASSERT_EQ(NupLayoutInit(&context_, pdev_.get()), 0);
  NupCellRects(pdev_->sheet_layout, 0, nullptr, &cell);
  EXPECT_EQ(text(cell), "(125,0,374,499)");
}

// ---- Memory running out ----------------------------------------------------------------------

size_t free_bytes() {
  size_t total = 0;
  for (const HeapPoolView& pool : heap_pools()) {
    for (const FREE_LIST_ENTRY& entry : pool.free_entries) total += entry.size;
  }
  return total;
}

TEST_F(NupTest, RunningOutOfMemoryAtAnyAllocationLeavesNoLayout) {
  // No more memory from the system: the heap's one pool is all there is. It is filled with
  // small blocks, which are then given back one at a time, so that a layout meets the end of
  // memory at each of its allocations in turn.
  winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
  std::vector<void*> fillers;
  while (void* block = GfMemAlloc(1)) fillers.push_back(block);
  ASSERT_GT(fillers.size(), 1000u);
  const RECTL page = {0, 0, 39, 59};
  const RECTL sheet = {0, 0, 99, 79};
  int refused = 0;
  SHEET_LAYOUT* layout = nullptr;
  size_t given_back = 0;
  while (layout == nullptr && given_back < fillers.size()) {
    GfMemFree(fillers[given_back++]);
    const size_t before = free_bytes();
    layout = NupLayoutCreate(nullptr, &page, &sheet, 0x04010202);
    if (layout == nullptr) {
      ++refused;
      ASSERT_EQ(free_bytes(), before) << "a refused layout keeps memory, " << given_back << " blocks free";
    }
  }
  ASSERT_NE(layout, nullptr);
  // The layout and its four cells of five blocks each: 21 allocations, each refused at least
  // once on the way.
  EXPECT_GE(refused, 21);

  // A scaled bitmap without memory is refused and leaves its output alone.
  BYTE* out = nullptr;
  const Bytes bits(16, 1);
  while (GfMemAlloc(1) != nullptr) {
  }
  EXPECT_EQ(NupScaleBitmap(layout, 0, bits.data(), 8, 0, 0, 4, 4, 4, 4, &out, 0, 0, 4, 4), -1);
  EXPECT_EQ(out, nullptr);
  NupLayoutFree(layout);

  // A PDEV whose layout cannot be made prints one page per sheet.
  auto pdev = std::make_unique<PDEV>();
  pdev->devmode.dmpNup = 1;
  pdev->devmode.dmpNupAcross = 2;
  pdev->devmode.dmpNupDown = 1;
  pdev->devmode.dmpNupOrder = 4;
  pdev->devmode.dmpNupBorder = 1;
  pdev->devmode.dmpSourceImageWidth = 40;
  pdev->devmode.dmpSourceImageHeight = 60;
  pdev->devmode.dmpAssembledWidth = 100;
  pdev->devmode.dmpAssembledHeight = 80;
  while (GfMemAlloc(1) != nullptr) {
  }
  DRIVER_CONTEXT context{};
  EXPECT_EQ(NupLayoutInit(&context, pdev.get()), -1);
  EXPECT_EQ(pdev->sheet_layout, nullptr);
  EXPECT_EQ(NupPageDone(&context, pdev.get(), 1, 0, 0), 1);
}

}  // namespace
