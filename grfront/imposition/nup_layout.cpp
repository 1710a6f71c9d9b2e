// N-up layout, sheet composition and the mappings into a cell.
#include "grfront/imposition/nup_layout.h"

#include "grfront/bitmaps/image_emit.h"

#include "grfront/entry/heap.h"
#include "grfront/drawing/span_output.h"

#include <algorithm>
#include <cstring>

namespace {

// The nine layouts, by index: the code and its cell arrangement.
constexpr DWORD kLayoutCodes[] = {
    0x01000101,  // 0: one cell
    0x04000102,  // 1: side by side, left first
    0x03000102,  // 2: side by side, right first
    0x01000201,  // 3: one above the other, top first
    0x02000102,  // 4: one above the other, bottom first
    0x04010202,  // 5: four, rows from the top left
    0x03010202,  // 6: four, rows from the top right
    0x01040202,  // 7: four, columns from the top left
    0x01030202,  // 8: four, columns from the top right
};

int layout_index(DWORD code) {
  for (int i = 0; i < static_cast<int>(std::size(kLayoutCodes)); ++i) {
    if (kLayoutCodes[i] == code) return i;
  }
  return -1;
}

LONG width_of(const RECTL& r) { return r.right - r.left + 1; }
LONG height_of(const RECTL& r) { return r.bottom - r.top + 1; }

const CELL_MAPPER* mapper(const SHEET_LAYOUT* layout, DWORD cell) {
  if (layout == nullptr || cell >= layout->cell_count) return nullptr;
  return layout->cells[cell];
}

void free_mapper(CELL_MAPPER* m) {
  if (m == nullptr) return;
  GfMemFree(m->column_index);
  GfMemFree(m->row_index);
  GfMemFree(m->column_work);
  GfMemFree(m->row_work);
  GfMemFree(m);
}

// A cell of `destination` for pages of `source`; NULL when either is empty or memory runs out.
CELL_MAPPER* create_mapper(PDEV* pdev, const RECTL& source, const RECTL& destination) {
  if (width_of(source) <= 0 || height_of(source) <= 0 || width_of(destination) <= 0 ||
      height_of(destination) <= 0) {
    return nullptr;
  }
  auto* m = static_cast<CELL_MAPPER*>(GfMemAlloc(sizeof(CELL_MAPPER)));
  if (m == nullptr) return nullptr;
  std::memset(m, 0, sizeof *m);
  m->source = source;
  m->destination = destination;
  m->source_width = width_of(source);
  m->source_height = height_of(source);
  m->destination_width = width_of(destination);
  m->destination_height = height_of(destination);
  m->pdev = pdev;
  const auto table = [](LONG entries, SIZE_T size) {
    const SIZE_T bytes = static_cast<SIZE_T>(entries) * size;
    void* block = GfMemAlloc(bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
  };
  m->column_index = static_cast<DWORD*>(table(m->destination_width, sizeof(DWORD)));
  m->row_index = static_cast<DWORD*>(m->column_index != nullptr ? table(m->destination_height, sizeof(DWORD)) : nullptr);
  m->column_work = static_cast<BYTE*>(m->row_index != nullptr ? table(m->source_width, 8) : nullptr);
  m->row_work = static_cast<BYTE*>(m->column_work != nullptr ? table(m->source_height, 8) : nullptr);
  if (m->row_work == nullptr) {
    free_mapper(m);
    return nullptr;
  }
  return m;
}

// Row length in bytes of n pixels: padded to 4 bytes, or packed. 0 for a depth the form does
// not take.
SIZE_T row_bytes(DWORD bits_per_pixel, DWORD n, bool padded) {
  const SIZE_T w = n;
  switch (bits_per_pixel) {
    case 1:
      return padded ? (((w + 7) / 8 + 3) & ~SIZE_T{3}) : (w + 7) / 8;
    case 4:
      return padded ? (((w * 4 + 4) / 8 + 3) & ~SIZE_T{3}) : (w * 4 + 4) / 8;
    case 8:
      return padded ? ((w + 3) & ~SIZE_T{3}) : w;
    case 16:
      return padded ? ((2 * w + 3) & ~SIZE_T{3}) : 0;
    case 24:
      return padded ? ((3 * w + 3) & ~SIZE_T{3}) : 3 * w;
    case 32:
      return padded ? 4 * w : 0;
    default:
      return 0;
  }
}

INT scale_bitmap(const SHEET_LAYOUT* layout, DWORD cell, const BYTE* bits, DWORD bpp, DWORD x, DWORD y, DWORD width,
                 DWORD height, DWORD row_width, DWORD row_count, BYTE** out, DWORD out_rows, DWORD out_columns,
                 bool padded) {
  const CELL_MAPPER* m = mapper(layout, cell);
  if (m == nullptr || bits == nullptr || out == nullptr) return -1;
  const SIZE_T out_row = row_bytes(bpp, out_columns, padded);
  const SIZE_T in_row = row_bytes(bpp, row_width, padded);
  if (out_row == 0 || in_row == 0 || out_rows == 0 || width == 0 || height == 0) return -1;
  // Every source pixel read lies inside the bitmap.
  if (static_cast<unsigned long long>(x) + width > row_width ||
      static_cast<unsigned long long>(y) + height > row_count) {
    return -1;
  }
  const unsigned long long total = static_cast<unsigned long long>(out_row) * out_rows;
  if (total > 0xFFFFFFFFull) return -1;
  auto* scaled = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(total)));
  if (scaled == nullptr) return -1;
  // Padding bytes and bits are sent as they are: keep them clear.
  std::memset(scaled, 0, static_cast<size_t>(total));

  // The index tables: the cell's own while the output fits them.
  const bool use_tables = out_columns <= static_cast<DWORD>(m->destination_width) &&
                          out_rows <= static_cast<DWORD>(m->destination_height);
  const auto source_column = [&](DWORD j) {
    return x + static_cast<DWORD>(static_cast<unsigned long long>(width) * j / out_columns);
  };
  const auto source_row = [&](DWORD i) {
    return y + static_cast<DWORD>(static_cast<unsigned long long>(height) * i / out_rows);
  };
  if (use_tables) {
    for (DWORD j = 0; j < out_columns; ++j) m->column_index[j] = source_column(j);
    for (DWORD i = 0; i < out_rows; ++i) m->row_index[i] = source_row(i);
  }
  const auto column = [&](DWORD j) { return use_tables ? m->column_index[j] : source_column(j); };
  const auto row = [&](DWORD i) { return use_tables ? m->row_index[i] : source_row(i); };

  for (DWORD i = 0; i < out_rows; ++i) {
    const DWORD r = row(i);
    const BYTE* src = bits + (padded ? static_cast<SIZE_T>(row_count - 1 - r) : static_cast<SIZE_T>(r)) * in_row;
    BYTE* dst = scaled + (padded ? static_cast<SIZE_T>(out_rows - 1 - i) : static_cast<SIZE_T>(i)) * out_row;
    switch (bpp) {
      case 1:
        for (DWORD j = 0; j < out_columns; ++j) {
          const DWORD c = column(j);
          if ((src[c / 8] & (0x80 >> (c % 8))) != 0) dst[j / 8] = static_cast<BYTE>(dst[j / 8] | (0x80 >> (j % 8)));
        }
        break;
      case 4:
        // Each output byte takes the source byte that holds its first pixel.
        for (DWORD j = 0; j < out_columns; j += 2) dst[j / 2] = src[column(j) / 2];
        break;
      default: {
        const DWORD size = bpp / 8;
        for (DWORD j = 0; j < out_columns; ++j) {
          std::memcpy(dst + static_cast<SIZE_T>(j) * size, src + static_cast<SIZE_T>(column(j)) * size, size);
        }
        break;
      }
    }
  }
  *out = scaled;
  return 0;
}

// The box each cell's page is fitted into, for the layout of index `index` on a sheet of dw x dh.
SIZEL cell_box(int index, LONG dw, LONG dh) {
  if (index == 0) return SIZEL{dw, dh};
  if (index <= 2) return SIZEL{dw / 2 - 7, dh - 2};
  if (index <= 4) return SIZEL{dw - 2, dh / 2 - 7};
  return SIZEL{dw / 2 - 7, dh / 2 - 7};
}

// A poster's page is recorded whole and only cut into sheets as its tiles are played: what bounds
// it is the poster's grid, at most four sheets along a side, each a page of the printer's.
constexpr LONG kPosterLargestScaledPage = 4 * kNupLargestScaledPage;

// The sheet layout a DEVMODE asks for: none, one its percentage cannot give, or the layout's
// code (0x01000101 for scaling) and the sheet rectangle its cells are placed on.
enum class LayoutAsk { None, Unusable, Asked };
LayoutAsk layout_request(const DRIVER_DEVMODE& dm, DWORD* code, RECTL* sheet) {
  const RECTL assembled = {0, 0, dm.dmpAssembledWidth - 1, dm.dmpAssembledHeight - 1};
  if (dm.dmpNup != 0) {
    *code = NupLayoutCode(dm);
    *sheet = assembled;
    return LayoutAsk::Asked;
  }
  if (dm.dmpFitToPaper == 0) return LayoutAsk::None;
  *code = kNupCodeSingle;
  if (!NupScalesByPercent(dm)) {
    *sheet = assembled;
    return LayoutAsk::Asked;
  }
  // By percentage: the scaled page centred on the sheet.
  const LONG percent = NupUsablePercent(dm);
  if (percent == 0) return LayoutAsk::Unusable;
  const LONG w = dm.dmpSourceImageWidth * percent / 100 - 1;
  const LONG h = dm.dmpSourceImageHeight * percent / 100 - 1;
  const LONG aw = dm.dmpAssembledWidth - 1;
  const LONG ah = dm.dmpAssembledHeight - 1;
  const LONG left = aw >= w ? (aw - w) / 2 : 0;
  const LONG top = ah >= h ? (ah - h) / 2 : 0;
  *sheet = {left, top, left + w, top + h};
  return LayoutAsk::Asked;
}

}  // namespace

DWORD NupLayoutCode(const DRIVER_DEVMODE& dm) {
  const DWORD extra = dm.dmpNupAcross == 1 || dm.dmpNupDown == 1 ? 0 : dm.dmpNup299;
  return static_cast<DWORD>(dm.dmpNupAcross) | static_cast<DWORD>(dm.dmpNupDown) << 8 | extra << 16 |
         static_cast<DWORD>(dm.dmpNupOrder) << 24;
}

void FitAndCentre(SIZEL source_size, SIZEL box_size, SIZEL* fitted, POINTL* offset) {
  const long long w = source_size.cx;
  const long long h = source_size.cy;
  if (w <= 0 || h <= 0) {
    *fitted = SIZEL{0, 0};
    *offset = POINTL{0, 0};
    return;
  }
  const long long py = box_size.cy * 100LL / h;
  const long long px = box_size.cx * 100LL / w;
  const long long s = py < px ? py : px;
  fitted->cy = static_cast<LONG>(s * h / 100);
  fitted->cx = static_cast<LONG>(s * w / 100);
  offset->x = static_cast<LONG>((box_size.cx - fitted->cx) / 2);
  offset->y = static_cast<LONG>((box_size.cy - fitted->cy) / 2);
}

SHEET_LAYOUT* NupLayoutCreate(PDEV* pdev, const RECTL* source, const RECTL* sheet, DWORD code) {
  if (source == nullptr || sheet == nullptr) return nullptr;
  auto* layout = static_cast<SHEET_LAYOUT*>(GfMemAlloc(sizeof(SHEET_LAYOUT)));
  if (layout == nullptr) return nullptr;
  std::memset(layout, 0, sizeof *layout);
  const int index = layout_index(code);
  if (index < 0) {
    GfMemFree(layout);
    return nullptr;
  }
  layout->code = code;
  layout->bounds = *sheet;
  const RECTL& d = *sheet;
  const SIZEL page{width_of(*source), height_of(*source)};
  const LONG dw = width_of(d);
  const LONG dh = height_of(d);
  const LONG half_width = dw / 2;
  const LONG half_height = dh / 2;
  SIZEL fit{};
  POINTL off{};
  RECTL cells[kNupMaxCells]{};
  FitAndCentre(page, cell_box(index, dw, dh), &fit, &off);
  if (index == 0) {
    layout->cell_count = 1;
    cells[0] = {d.left + off.x, d.top + off.y, d.left + off.x + fit.cx - 1, d.top + off.y + fit.cy - 1};
  } else if (index <= 2) {
    layout->cell_count = 2;
    const RECTL left = {d.left + off.x + 1, d.top + off.y + 1, d.left + off.x + fit.cx, d.top + off.y + fit.cy};
    RECTL right{};
    right.left = d.left + half_width + off.x + 6;
    right.top = d.top + off.y + 1;
    right.right = right.left + fit.cx - 1;
    right.bottom = right.top + fit.cy - 1;
    cells[0] = index == 1 ? left : right;
    cells[1] = index == 1 ? right : left;
    layout->divider_count = 1;
    const LONG line[4] = {half_width, 0, half_width, d.bottom};
    std::copy(std::begin(line), std::end(line), layout->dividers[0]);
  } else if (index <= 4) {
    layout->cell_count = 2;
    const RECTL upper = {d.left + off.x + 1, d.top + off.y + 1, d.left + off.x + fit.cx, d.top + off.y + fit.cy};
    RECTL lower{};
    lower.left = d.left + off.x + 1;
    lower.top = d.top + off.y + half_height + 6;
    lower.right = lower.left + fit.cx - 1;
    lower.bottom = lower.top + fit.cy - 1;
    cells[0] = index == 3 ? upper : lower;
    cells[1] = index == 3 ? lower : upper;
    layout->divider_count = 1;
    const LONG line[4] = {0, half_height, d.right, half_height};
    std::copy(std::begin(line), std::end(line), layout->dividers[0]);
  } else {
    layout->cell_count = 4;
    const RECTL top_left = {d.left + off.x + 1, d.top + off.y + 1, d.left + off.x + fit.cx, d.top + off.y + fit.cy};
    RECTL bottom_left{};
    bottom_left.left = d.left + off.x + 1;
    bottom_left.top = d.top + off.y + half_height + 6;
    bottom_left.right = d.left + off.x + fit.cx;
    bottom_left.bottom = bottom_left.top + fit.cy - 1;
    RECTL top_right{};
    top_right.left = d.left + off.x + half_width + 6;
    top_right.top = d.top + off.y + 1;
    top_right.right = top_right.left + fit.cx - 1;
    top_right.bottom = d.top + off.y + fit.cy;
    RECTL bottom_right{};
    bottom_right.left = d.left + off.x + half_width + 6;
    bottom_right.top = d.top + off.y + half_height + 6;
    bottom_right.right = bottom_right.left + fit.cx - 1;
    bottom_right.bottom = bottom_right.top + fit.cy - 1;
    const RECTL orders[4][4] = {
        {top_left, top_right, bottom_left, bottom_right},
        {top_right, top_left, bottom_right, bottom_left},
        {top_left, bottom_left, top_right, bottom_right},
        {top_right, bottom_right, top_left, bottom_left},
    };
    std::copy(std::begin(orders[index - 5]), std::end(orders[index - 5]), cells);
    layout->divider_count = 2;
    const LONG horizontal[4] = {0, half_height, d.right, half_height};
    const LONG vertical[4] = {half_width, 0, half_width, d.bottom};
    std::copy(std::begin(horizontal), std::end(horizontal), layout->dividers[0]);
    std::copy(std::begin(vertical), std::end(vertical), layout->dividers[1]);
  }
  for (DWORD i = 0; i < layout->cell_count; ++i) {
    layout->cells[i] = create_mapper(pdev, *source, cells[i]);
    if (layout->cells[i] == nullptr) {
      NupLayoutFree(layout);
      return nullptr;
    }
  }
  return layout;
}

void NupLayoutFree(SHEET_LAYOUT* layout) {
  if (layout == nullptr) return;
  for (CELL_MAPPER*& m : layout->cells) {
    free_mapper(m);
    m = nullptr;
  }
  GfMemFree(layout);
}

bool NupScalesByPercent(const DRIVER_DEVMODE& dm) {
  return dm.dmpNup == 0 && dm.dmpFitToPaper != 0 && dm.dmpScaleMode != 1;
}

LONG NupUsablePercent(const DRIVER_DEVMODE& dm) {
  const LONG percent = dm.dmpScalePercent;
  if (percent < 1) return 0;
  // The page is fitted into the scaled box in whole percents: a box short of one percent of the
  // page either way would hold none of it.
  const LONG largest = dm.dmpPoster != 0 ? kPosterLargestScaledPage : kNupLargestScaledPage;
  for (const LONG length : {LONG{dm.dmpSourceImageWidth}, LONG{dm.dmpSourceImageHeight}}) {
    const LONG scaled = length * percent / 100;
    if (scaled > largest || (length > 0 && scaled * 100 < length)) return 0;
  }
  return percent;
}

bool NupLayoutAsked(const DRIVER_DEVMODE& dm) { return dm.dmpNup != 0 || dm.dmpFitToPaper != 0; }

bool NupLayoutPossible(const DRIVER_DEVMODE& dm) {
  RECTL sheet{};
  DWORD code = 0;
  switch (layout_request(dm, &code, &sheet)) {
    case LayoutAsk::None:
      return true;
    case LayoutAsk::Unusable:
      return false;
    case LayoutAsk::Asked:
      break;
  }
  const int index = layout_index(code);
  if (index < 0) return false;
  // Every cell is the page fitted into the cell's box: a page or a box too small for one dot
  // gives empty cells.
  const SIZEL page{dm.dmpSourceImageWidth, dm.dmpSourceImageHeight};
  if (page.cx <= 0 || page.cy <= 0) return false;
  SIZEL fit{};
  POINTL off{};
  FitAndCentre(page, cell_box(index, width_of(sheet), height_of(sheet)), &fit, &off);
  return fit.cx >= 1 && fit.cy >= 1;
}

INT NupLayoutInit(DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  pdev->page_skip = 0;
  pdev->pages_in_sheet = 0;
  pdev->sheet_layout = nullptr;
  pdev->layout_code = 0;
  pdev->nup_border = 0;
  const RECTL source = {0, 0, dm.dmpSourceImageWidth - 1, dm.dmpSourceImageHeight - 1};
  const RECTL assembled = {0, 0, dm.dmpAssembledWidth - 1, dm.dmpAssembledHeight - 1};
  RECTL sheet{};
  DWORD code = 0;
  switch (layout_request(dm, &code, &sheet)) {
    case LayoutAsk::None:
      return 0;
    case LayoutAsk::Unusable:
      // A scale the layout cannot take makes no layout; the document's start refuses such a job.
      return -1;
    case LayoutAsk::Asked:
      break;
  }
  if (dm.dmpNup != 0) {
    pdev->layout_code = code;
    pdev->nup_border = dm.dmpNupBorder;
  }
  pdev->sheet_layout = NupLayoutCreate(pdev, &source, &sheet, code);
  if (pdev->sheet_layout == nullptr) {
    // One page per sheet, unscaled.
    pdev->layout_code = 0;
    pdev->nup_border = 0;
    return -1;
  }
  // A page zoomed past its sheet stays where it is placed and is cut to the sheet's printable
  // area, the assembled area, as nothing beyond it can be printed. A poster's page is recorded
  // whole, enlarged, and cut to each tile's printable area as the tiles are played.
  if (dm.dmpPoster == 0) pdev->sheet_layout->bounds = assembled;
  return 0;
}

void NupLayoutRelease(DRIVER_CONTEXT* context, PDEV* pdev) {
  NupLayoutFree(pdev->sheet_layout);
  pdev->sheet_layout = nullptr;
  if (context != nullptr && context->cell_clip_pdev == pdev) {
    context->cell_clip_pdev = nullptr;
    context->cell_clip_index = 0;
    context->cell_clip_handle = nullptr;
  }
}

void NupSheetRectReset(DRIVER_CONTEXT* context, PDEV* pdev) {
  if (pdev->sheet_layout == nullptr) {
    context->sheet_rect = RECTL{};
    return;
  }
  context->sheet_rect = RECTL{0, 0, pdev->devmode.dmpSourceImageWidth - 1, pdev->devmode.dmpSourceImageHeight - 1};
}

INT NupSettingsChanged(const PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const SHORT now[7] = {dm.dmpNup,       dm.dmpNupBorder, dm.dmpNupPaper, dm.dmpNupDown,
                        dm.dmpNupAcross, dm.dmpNupOrder,  dm.dmpNup299};
  return std::equal(std::begin(now), std::end(now), pdev->document.nup) ? 0 : 1;
}

DWORD NupCurrentCell(const PDEV* pdev) { return pdev->layout_code != 0 ? pdev->pages_in_sheet : 0; }

INT NupPageDone(DRIVER_CONTEXT* context, PDEV* pdev, INT draw, DWORD page_index, INT force) {
  if (pdev->sheet_layout == nullptr) return draw;
  // What is still collected belongs on this sheet: the batched image strip and the open spans
  // are sent into the page's cell before the sheet may end.
  if (context->pending_image != nullptr) {
    const WORD kept = pdev->pages_in_sheet;
    if (context->pending_image->owner == pdev) pdev->pages_in_sheet = static_cast<WORD>(page_index);
    ImageFlushPending(context, pdev);
    pdev->pages_in_sheet = kept;
  }
  if (context->span_accumulator != nullptr) {
    const WORD kept = pdev->pages_in_sheet;
    if (context->span_pdev == pdev) pdev->pages_in_sheet = static_cast<WORD>(page_index);
    SpanCloseOpen(context);
    pdev->pages_in_sheet = kept;
  }
  const RECTL page = {0, 0, pdev->devmode.dmpSourceImageWidth - 1, pdev->devmode.dmpSourceImageHeight - 1};
  const RECTL& sheet = context->sheet_rect;
  if (width_of(page) != width_of(sheet) || height_of(page) != height_of(sheet)) force = 1;
  if (draw != 0 && pdev->nup_border != 0) {
    pdev->context = context;
    NupDrawDividers(pdev->sheet_layout, static_cast<INT>(pdev->nup_border), page_index + 1, CellFrameLine, nullptr);
  }
  if (force == 0 && NupSheetComplete(pdev->sheet_layout, page_index, &page) == 0) return 0;
  context->cell_clip_index = 0;
  context->cell_clip_handle = nullptr;
  return 1;
}

void NupSheetDrop(DRIVER_CONTEXT* context, PDEV* pdev) {
  if (context->cell_clip_pdev == pdev) {
    context->cell_clip_index = 0;
    context->cell_clip_handle = nullptr;
  }
  NupSheetRectReset(context, pdev);
}

INT NupCellRects(const SHEET_LAYOUT* layout, DWORD cell, RECTL* source, RECTL* destination) {
  const CELL_MAPPER* m = mapper(layout, cell);
  if (m == nullptr) return -1;
  if (source != nullptr) *source = m->source;
  if (destination != nullptr) *destination = m->destination;
  return 0;
}

INT NupCellReachesPast(const SHEET_LAYOUT* layout, DWORD cell) {
  const CELL_MAPPER* m = mapper(layout, cell);
  if (m == nullptr) return 0;
  const RECTL& c = m->destination;
  const RECTL& b = layout->bounds;
  return c.left < b.left || c.top < b.top || c.right > b.right || c.bottom > b.bottom ? 1 : 0;
}

INT NupSheetComplete(const SHEET_LAYOUT* layout, DWORD page_index, const RECTL* page_source) {
  if (layout == nullptr) return 1;
  if (static_cast<unsigned long long>(page_index) + 1 >= layout->cell_count) return 1;
  const RECTL& first = layout->cells[0]->source;
  if (page_source == nullptr) return 0;
  return first.left != page_source->left || first.top != page_source->top || first.right != page_source->right ||
                 first.bottom != page_source->bottom
             ? 1
             : 0;
}

INT NupMapPoints(const SHEET_LAYOUT* layout, DWORD cell, INT clamp, INT count, const DLPOINT* points, DLPOINT* out) {
  const CELL_MAPPER* m = mapper(layout, cell);
  if (m == nullptr || out == nullptr) return -1;
  const RECTL& c = m->destination;
  if (points == nullptr) {
    if (clamp == 0) return -1;
    out[0] = {c.left, c.top};
    out[1] = {c.right, c.bottom};
    return 0;
  }
  for (INT i = 0; i < count; ++i) {
    long long x = c.left + (static_cast<long long>(points[i].x) - m->source.left) * m->destination_width / m->source_width;
    long long y = c.top + (static_cast<long long>(points[i].y) - m->source.top) * m->destination_height / m->source_height;
    if (clamp != 0) {
      x = std::clamp<long long>(x, c.left, c.right);
      y = std::clamp<long long>(y, c.top, c.bottom);
    }
    out[i] = {static_cast<LONG>(x), static_cast<LONG>(y)};
  }
  return 0;
}

INT NupMapLength(const SHEET_LAYOUT* layout, DWORD cell, LONG length, LONG* out) {
  const CELL_MAPPER* m = mapper(layout, cell);
  if (m == nullptr || out == nullptr) return -1;
  *out = static_cast<LONG>(static_cast<long long>(length) * m->destination_height / m->source_height);
  return 0;
}

void NupDrawDividers(const SHEET_LAYOUT* layout, INT border, DWORD page_count, NUP_LINE_FUNCTION line,
                     void* /*unused*/) {
  // The lines go on the sheet once, with its first page; every later page would only draw
  // them over again.
  if (layout == nullptr || border != 1 || line == nullptr || page_count != 1) return;
  PDEV* pdev = layout->cells[0] != nullptr ? layout->cells[0]->pdev : nullptr;
  for (DWORD i = 0; i < layout->divider_count; ++i) {
    const LONG* d = layout->dividers[i];
    const DLPOINT points[2] = {{d[0], d[1]}, {d[2], d[3]}};
    line(pdev, points, kNupDividerPenKind, kNupDividerDash, kNupDividerColour, kNupDividerWidth);
  }
}

INT NupScaleBitmap(const SHEET_LAYOUT* layout, DWORD cell, const BYTE* bits, DWORD bits_per_pixel, DWORD x, DWORD y,
                   DWORD width, DWORD height, DWORD row_width, DWORD row_count, BYTE** out, DWORD /*unused1*/,
                   DWORD /*unused2*/, DWORD out_rows, DWORD out_columns) {
  return scale_bitmap(layout, cell, bits, bits_per_pixel, x, y, width, height, row_width, row_count, out, out_rows,
                      out_columns, true);
}

INT NupScalePacked(const SHEET_LAYOUT* layout, DWORD cell, const BYTE* bits, DWORD bits_per_pixel, DWORD x, DWORD y,
                   DWORD width, DWORD height, DWORD row_width, DWORD row_count, BYTE** out, DWORD /*unused1*/,
                   DWORD /*unused2*/, DWORD out_rows, DWORD out_columns) {
  return scale_bitmap(layout, cell, bits, bits_per_pixel, x, y, width, height, row_width, row_count, out, out_rows,
                      out_columns, false);
}

void NupFreeScaled(const SHEET_LAYOUT* layout, DWORD cell, BYTE* bits) {
  if (mapper(layout, cell) == nullptr) return;
  GfMemFree(bits);
}

LONG CellFrameLine(PDEV* pdev, const DLPOINT* line, WORD pen_kind, DWORD dash_mask, DWORD colour, WORD width) {
  if (pdev == nullptr || line == nullptr || pdev->context == nullptr || pdev->back_end == nullptr) return 0;
  if (pdev->aborted != 0) return 0;
  // Only onto a page the back end has open: a page dropped by odd or even selection has none.
  if ((pdev->state & pdev_state::kPageStarted) == 0 || pdev->page_skip != 0) return 0;
  DLPEN pen{};
  pen.wKind = pen_kind;
  pen.wJoin = 0;  // round
  pen.wCap = 0;   // round
  pen.wWidth = width;
  pen.dwMiterLimit = 2560;  // 10.0
  pen.dwDashMask = dash_mask;
  pen.dwColor = colour;
  DLATTRIB attrib{};
  attrib.sRop2 = 13;
  attrib.bDrawMode = 1;
  attrib.dwColor1 = colour;
  attrib.dwColor2 = 0xFFFFFF;
  return ModuleEntry<PFN_DlPolyline>(pdev->context, kModuleSlotBackEnd, DL_SLOT_POLYLINE)(pdev->back_end, 2, line, &pen,
                                                                                          &attrib, nullptr);
}
