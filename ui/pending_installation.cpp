// The printer events and the upgrade whose work belongs to printer installation, as they stand
// until that logic is built here: every event and upgrade succeeds without doing anything.
#include "ui/ddi_entries.h"

BOOL DoPrinterEvent(DRVMODULE* /*module*/, LPWSTR /*printerName*/, INT /*event*/, DWORD /*flags*/, LPARAM /*lParam*/) {
  return TRUE;
}

BOOL DoUpgradeSetup(DRVMODULE* /*module*/, DWORD /*level*/, LPBYTE /*info*/) { return TRUE; }
