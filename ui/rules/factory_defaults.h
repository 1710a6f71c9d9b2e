// The factory settings of the build's model, written into a driver DEVMODE.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

namespace uirules {

// The paper a new record starts on, and the one an invalid paper falls back to: A4 (9), or
// Letter (1) where the model lets the locale choose (descriptor flag bit 0) and either the
// preferred paper text is exactly "Letter" or, with no text (null or empty), the user's locale
// is in a Letter country.
int choose_default_paper(const DRVMODULE* module, const WCHAR* preferredPaper);

// Writes the factory defaults of the descriptor's model into out, which the caller has zeroed
// (all 2,816 bytes): only members with a nonzero or model-dependent default are written. The
// engine passes no preferred paper text. The derived sizes stay zero; the merge or the
// derived-layout step computes them. Does nothing when out is null.
void BuildDefaultDevmode(const DRVMODULE* module, DRIVER_DEVMODE* out, const WCHAR* preferredPaper);

}  // namespace uirules
