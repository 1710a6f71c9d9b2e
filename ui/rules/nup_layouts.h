// The N-up page's layouts: what each layout code writes into the DEVMODE, and which codes the
// page's list offers for an orientation. A DEVMODE from outside is held to these combinations,
// as no other arrangement of the N-up members is ever written by the page.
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

// Whether the N-up members hold a layout the page writes for the DEVMODE's orientation: N-up
// off (dmpNup 0), or dmpNup 1 with the columns, rows, order (and for four pages byte 299) of
// one of the offered codes.
bool nup_layout_offered(const DRIVER_DEVMODE& devmode);

}  // namespace uirules
