// The central check's rules for the copier models: the controls and page-leave checks whose
// copier branch differs from the other models'. Each answers accept (1) or refuse (0).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

namespace settings_check {

// Paper controls: 111 and 203 (Basic, paper-size dialog), 738 (fit paper), 777 (N-up paper),
// 1967 (poster sheet); value = the paper.
BOOL copier_paper_control(HWND window, SheetContext* context, int control, SHORT paper);
// Layout switches and their defaults buttons: 729 (scaling off), 730 and 731 (fit on), 746,
// 769 (N-up choice), 782, 1971 (poster defaults, M44).
BOOL copier_layout_control(HWND window, SheetContext* context, int control);
// 135 (Basic reset, M44) and 138 (Basic defaults).
BOOL copier_basic_defaults(HWND window, SheetContext* context, int control);
// 659: two-sided printing switched off with finishing on.
BOOL copier_duplex_off(SheetContext* context);
// The option configuration page's add (1254) and remove (1255) buttons; value = option code.
BOOL check_option_configuration(HWND window, SheetContext* context, int control, INT_PTR value);
// The overlay switched on (810, 811).
BOOL copier_overlay_on(HWND window, SheetContext* context, int control);
// The poster switched on (value nonzero) or off on M44's Poster page: the paper first.
BOOL copier_poster_paper(HWND window, SheetContext* context, INT_PTR value);

// Page-leave rules: the copies against hardware sort and stapling (Basic page, 117), the
// finisher combination and feed on the apply (Basic page, 123), the finisher Output page (27).
BOOL copier_copies_leave(HWND window, SheetContext* context, unsigned long long copies);
BOOL copier_apply_leave(HWND window, SheetContext* context);
BOOL copier_output_leave(HWND window, SheetContext* context);

}  // namespace settings_check
