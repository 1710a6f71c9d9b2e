// Device capabilities: the answer to one DC_* query, from a throw-away sheet context around the
// caller's DEVMODE with the printer's device settings loaded, and the paper-source list that the
// Basic page shares.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

struct BinRow {
  INT source;
  INT stringId;
};

inline constexpr int kBinListRequest = 123;
inline constexpr int kMaxBinRows = 7;

// The answer, or GDI_ERROR (-1) for a capability not answered or when memory runs out. output
// (may be null) receives what the capability writes; the devmode is copied, not changed.
DWORD GetDeviceCaps(DRVMODULE* module, HANDLE printer, const WCHAR* deviceName, WORD capability, void* output,
                    const DRIVER_DEVMODE* devmode);
// The paper sources the DEVMODE's installed trays give (at most kMaxBinRows rows); 0 for a request
// code other than 123.
int GetBinList(DRVMODULE* module, const DRIVER_DEVMODE* devmode, int requestCode, BinRow* rows);
