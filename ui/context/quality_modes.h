// The quality modes' factory values: four modes in two variants, each standing for fixed values
// of the resolution, smoothing, colour matching, dithering and colour adjustments.
#pragma once

#include "ui/context/sheet_context.h"

#include <cstddef>

// A feature byte of the model descriptor, counted from the first (descriptor byte 368); 0 without
// a descriptor.
BYTE QualityFeatureByte(const DRVMODULE* module, std::size_t index);
// Models whose quality list shows the four-mode page (feature byte 375, bit 7); with it the
// presets carry the toner saving.
bool UsesFourModeQualityPage(const DRVMODULE* module);

int ApplyQualityModeDefaults(SheetContext* context);
BOOL IsQualityModeDefault(SheetContext* context);
