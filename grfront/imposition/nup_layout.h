// N-up layout and sheet composition: the sheet layout of a PDEV (one, two or four cells on the
// physical sheet, or one scaled cell for fit-to-paper and zoom), the exact point, length and
// bitmap mappings every drawing path uses to put an application page into its cell, the
// dividing lines between cells, and the decision when a sheet is full and must be sent.
#pragma once

#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

// The layout code of scaling without N-up.
constexpr DWORD kNupCodeSingle = 0x01000101;
constexpr DWORD kNupMaxCells = 4;
// The dividing lines: dashed, black, three dots wide.
constexpr DWORD kNupDividerDash = 0xFFFF0000;
constexpr DWORD kNupDividerColour = 0;
constexpr WORD kNupDividerWidth = 3;
constexpr WORD kNupDividerPenKind = 0;

// One cell: where a page of the application lands on the sheet.
struct CELL_MAPPER {
  RECTL source;       // the application page, inclusive dots
  RECTL destination;  // the cell on the sheet, inclusive dots
  LONG source_width;  // right - left + 1
  LONG source_height;
  LONG destination_width;
  LONG destination_height;
  PDEV* pdev;
  DWORD* column_index;  // destination width entries, for bitmap scaling
  DWORD* row_index;     // destination height entries
  BYTE* column_work;    // 8 bytes per source column, zero-filled
  BYTE* row_work;       // 8 bytes per source row, zero-filled
};

struct SHEET_LAYOUT {
  DWORD cell_count;  // 1, 2 or 4
  DWORD code;
  CELL_MAPPER* cells[kNupMaxCells];  // in fill order; NULL when unused
  DWORD divider_count;               // 0, 1 or 2
  LONG dividers[2][4];               // x0, y0, x1, y1 in sheet dots
  // What the cells may draw on, inclusive dots: the sheet's printable area. A page zoomed past
  // its sheet keeps its place and is cut here.
  RECTL bounds;
};

// The line function of the dividers: the PDEV, the line's two points, pen kind, dash mask,
// colour, width.
typedef LONG (*NUP_LINE_FUNCTION)(PDEV* pdev, const DLPOINT* line, WORD pen_kind, DWORD dash_mask, DWORD colour,
                                  WORD width);

// The printer's page coordinates are 16-bit: a page scaled past this many dots across or down
// cannot be drawn, and its text would be downloaded as glyphs of that size.
constexpr LONG kNupLargestScaledPage = 0x7FFF;

// The layout code of a DEVMODE's N-up members.
DWORD NupLayoutCode(const DRIVER_DEVMODE& devmode);

// Fit-to-paper by percentage without N-up: the layout of zoomed pages, posters and booklets.
bool NupScalesByPercent(const DRIVER_DEVMODE& devmode);
// Its percentage as the layout takes it, read as the signed member it is: large enough that the
// scaled page holds one percent of the page each way, and small enough that it stays within
// kNupLargestScaledPage (a poster's page, cut into sheets as its tiles are played, within four
// times that); 0 for any other.
LONG NupUsablePercent(const DRIVER_DEVMODE& devmode);

// Whether the DEVMODE asks for a sheet layout (N-up or fit-to-paper), and whether that layout can
// be made: a layout code of the table, a percentage NupUsablePercent takes, and cells that hold
// at least one dot of the page. Memory aside, NupLayoutInit makes every layout this allows.
bool NupLayoutAsked(const DRIVER_DEVMODE& devmode);
bool NupLayoutPossible(const DRIVER_DEVMODE& devmode);

// Builds the PDEV's layout at enable: N-up, or scaling, or none (0). -1 when the layout could
// not be made (a percentage NupUsablePercent refuses among the causes); the PDEV then prints one
// page per sheet, unscaled. Clears the page-skip flag.
INT NupLayoutInit(DRIVER_CONTEXT* context, PDEV* pdev);
// Frees the PDEV's layout (at disable).
void NupLayoutRelease(DRIVER_CONTEXT* context, PDEV* pdev);
// With a layout, the context's sheet rectangle becomes the PDEV's page: (0, 0, source image
// width - 1, height - 1); without one it is emptied.
void NupSheetRectReset(DRIVER_CONTEXT* context, PDEV* pdev);
// 1 when the DEVMODE's N-up members differ from the snapshot taken when the sheet began.
INT NupSettingsChanged(const PDEV* pdev);
// The index of the cell the PDEV draws into: the pages already on the sheet under N-up, else 0.
DWORD NupCurrentCell(const PDEV* pdev);
// Tells the layout that a page is done: 1 when the sheet is complete and must be sent, 0 when
// more pages go on it. Without a layout the draw flag comes back. force closes the sheet; a page
// whose size differs from the sheet's forces it as well. With the draw flag and the border flag,
// the sheet's first page draws the dividing lines through CellFrameLine.
INT NupPageDone(DRIVER_CONTEXT* context, PDEV* pdev, INT draw, DWORD page_index, INT force);
// The sheet is given up with its cancelled job: nothing of it is drawn or sent, the cell clip
// (the back end's, gone with the job) is forgotten and the sheet rectangle reset.
void NupSheetDrop(DRIVER_CONTEXT* context, PDEV* pdev);

// The layout of the given code for pages of `source` on the sheet rectangle `sheet`; NULL for
// an unknown code, an empty cell or a failed allocation (nothing is left behind).
SHEET_LAYOUT* NupLayoutCreate(PDEV* pdev, const RECTL* source, const RECTL* sheet, DWORD code);
// Frees every cell mapper, then the layout. Nothing for NULL.
void NupLayoutFree(SHEET_LAYOUT* layout);
// 0 with the cell's source and destination rectangles (either out may be NULL); -1 for a cell
// index not below the cell count.
INT NupCellRects(const SHEET_LAYOUT* layout, DWORD cell, RECTL* source, RECTL* destination);
// 1 when the cell reaches past the layout's bounds (a zoomed page larger than its sheet), else 0.
INT NupCellReachesPast(const SHEET_LAYOUT* layout, DWORD cell);
// 1 when page_index + 1 fills the sheet, or when the page's source rectangle differs from the
// first cell's; else 0.
INT NupSheetComplete(const SHEET_LAYOUT* layout, DWORD page_index, const RECTL* page_source);
// Maps count points into the cell. With clamp the results stay inside the cell, and NULL points
// give the cell's two corners (top left, bottom right) in out. 0, or -1 for a bad cell, or NULL
// points without clamp.
INT NupMapPoints(const SHEET_LAYOUT* layout, DWORD cell, INT clamp, INT count, const DLPOINT* points, DLPOINT* out);
// A length scaled as the cell scales heights (pen widths, font heights, distances). 0 or -1.
INT NupMapLength(const SHEET_LAYOUT* layout, DWORD cell, LONG length, LONG* out);
// With border 1, draws every dividing line of the layout once per sheet, with its first page
// (page_count 1).
void NupDrawDividers(const SHEET_LAYOUT* layout, INT border, DWORD page_count, NUP_LINE_FUNCTION line, void* unused);
// Nearest-neighbour scaling of the source rectangle (x, y, width, height) of a bitmap of
// row_width x row_count pixels into out_rows x out_columns pixels in a new buffer from the
// driver heap (*out). NupScaleBitmap: bottom-up rows padded to 4 bytes, 1, 4, 8, 16, 24 and 32
// bits per pixel. NupScalePacked: top-down rows without padding, 1, 4, 8 and 24 bits. 0, or -1
// for another depth, a rectangle outside the bitmap, an empty output or no memory.
INT NupScaleBitmap(const SHEET_LAYOUT* layout, DWORD cell, const BYTE* bits, DWORD bits_per_pixel, DWORD x, DWORD y,
                   DWORD width, DWORD height, DWORD row_width, DWORD row_count, BYTE** out, DWORD unused1,
                   DWORD unused2, DWORD out_rows, DWORD out_columns);
INT NupScalePacked(const SHEET_LAYOUT* layout, DWORD cell, const BYTE* bits, DWORD bits_per_pixel, DWORD x, DWORD y,
                   DWORD width, DWORD height, DWORD row_width, DWORD row_count, BYTE** out, DWORD unused1,
                   DWORD unused2, DWORD out_rows, DWORD out_columns);
// Gives a scaled bitmap back.
void NupFreeScaled(const SHEET_LAYOUT* layout, DWORD cell, BYTE* bits);
// The largest page of source_size that fits box_size at a whole percentage, and its offset to
// centre it in the box.
void FitAndCentre(SIZEL source_size, SIZEL box_size, SIZEL* fitted, POINTL* offset);

// The line function of the dividers: one polyline through the back end of the PDEV's context,
// raster operation 13, round joins and caps, no clip. The back end's status; 0 without a job
// or while no page is open.
LONG CellFrameLine(PDEV* pdev, const DLPOINT* line, WORD pen_kind, DWORD dash_mask, DWORD colour, WORD width);
