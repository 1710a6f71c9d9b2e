// The overlay history ini of the hidden settings folder: the five overlay files a printer used
// last, one section per list position and one key per printer.
#pragma once

#include "ui/sheet_context.h"

void ReadOverlayHistory(SheetContext* context);
void WriteOverlayHistory(SheetContext* context);
