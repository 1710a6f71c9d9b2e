// The paper sources a DEVMODE's installed trays give: the list the Basic page offers and the
// device capabilities answer with.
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

// The paper sources the DEVMODE's installed trays give (at most kMaxBinRows rows); 0 for a request
// code other than 123.
int GetBinList(DRVMODULE* module, const DRIVER_DEVMODE* devmode, int requestCode, BinRow* rows);
