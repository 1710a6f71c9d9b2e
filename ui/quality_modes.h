// The quality modes' factory values: four modes in two variants, each standing for fixed values
// of the resolution, smoothing, colour matching, dithering and colour adjustments.
#pragma once

#include "ui/sheet_context.h"

int ApplyQualityModeDefaults(SheetContext* context);
BOOL IsQualityModeDefault(SheetContext* context);
