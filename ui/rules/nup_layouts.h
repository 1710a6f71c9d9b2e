// The N-up page's layouts: what each layout code writes into the DEVMODE, and which codes the
// page's list offers for an orientation. A DEVMODE from outside is held to these combinations,
// as no other arrangement of the N-up members is ever written by the page; an application that
// turns the page of a record with two pages to the sheet keeps its layout, as the grid turns
// with the page.
#pragma once

#include "rules/driver_devmode.h"

#include <winplat/types.h>

#include <span>

namespace uirules {

// What a layout code (1 off; 2, 3 two pages; 4 to 7 four pages) writes into the DEVMODE.
struct NupLayoutBytes {
  BYTE nup;      // dmpNup
  BYTE columns;  // byte 296
  BYTE rows;     // byte 297
  BYTE order;    // byte 298
  BYTE extra;    // byte 299; 0 leaves it as it is
};
NupLayoutBytes nup_layout_bytes(int code, SHORT orientation);
// Writes a layout's bytes; dmpNup itself is left to the caller.
void write_nup_layout(DRIVER_DEVMODE& devmode, const NupLayoutBytes& bytes);

// The codes of the page's list for an orientation (1 portrait, else landscape), in its order.
std::span<const int> offered_nup_layouts(SHORT orientation);

// Two pages on a sheet lie side by side under a portrait page and one above the other under a
// landscape one, whatever grid the record asked for: a two-page grid of the other orientation
// (an application turned the page the N-up page wrote it for) becomes the two-page layout of
// the record's own. The landscape page's two pages have one order, top first; when the portrait
// page's went right first, byte 299 (which orders four pages only) holds 2 beside them, so that
// turned back they go right first again, and left first otherwise. The derived layout, the hold
// and the sheet's preview all turn it here, so that what the pages show is the layout that
// prints. True when the grid was turned.
bool turn_two_page_grid(DRIVER_DEVMODE& devmode);

// Whether the N-up members hold a layout the page writes for the DEVMODE's orientation (an
// orientation other than landscape is printed upright): N-up off (dmpNup 0), or dmpNup 1 with
// the columns, rows, order (and for four pages byte 299) of one of the offered codes. A two-page
// grid is judged as it prints, turned for the orientation first.
bool nup_layout_offered(const DRIVER_DEVMODE& devmode);

}  // namespace uirules
