// Device capabilities: the answer to one DC_* query, from a throw-away sheet context around the
// caller's DEVMODE with the printer's device settings loaded.
#pragma once

#include "ui/context/paper_sources.h"

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

// The answer, or GDI_ERROR (-1) for a capability not answered or when memory runs out. output
// (may be null) receives what the capability writes; the devmode is copied, not changed.
DWORD GetDeviceCaps(DRVMODULE* module, HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                    const DRIVER_DEVMODE* devmode);
