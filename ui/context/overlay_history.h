// The overlay history ini of the hidden settings folder: the five overlay files a printer used
// last, one section per list position and one key per printer.
#pragma once

#include "ui/context/sheet_context.h"

void ReadOverlayHistory(SheetContext* context);
// Rewrites the printer's rows whole; false when a write failed (the file stays as it was).
bool WriteOverlayHistory(SheetContext* context);
