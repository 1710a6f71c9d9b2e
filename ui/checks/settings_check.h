// The one check every page and dialog asks before it commits a change, leaves a page or applies
// the sheet: the requested change is weighed against the working DEVMODE and the model, the user
// is warned or asked where the rules say so, and the answer is 1 (accept) or 0 (refuse).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

inline constexpr int kCheckPageLeave = -201;  // the control of a page-leave check (PSN_KILLACTIVE)

// page: the caller's dialog template; control: the changed control, 1 for a dialog's OK, -201 when
// the page is left; value and extra: the new value(s), or a pointer where the rule takes one.
BOOL CheckSettingCombination(HWND window, SheetContext* context, int page, int control, INT_PTR value,
                             INT_PTR extra);

// Brings settings that arrived together (a settings file) into a state the pages allow, by the
// rules the pages apply when a person switches each setting on, every question answered OK and
// nothing shown: the settings in the engine's precedence (the booklet, then the poster, which
// clear what cannot print with them), the Basic page's paper, source and media after the
// poster, each against what stands by then. What its rule refuses goes off (the source to
// automatic, the media to plain). The derived members (dmDuplex, the paper fed) are left to the
// caller. TRUE when no rule changed anything.
BOOL SettleSettingCombinations(SheetContext* context);
