// The setup, version and core-version ini files installed with the driver, as the user
// interface reads them: the display version, the function level, the display name of a printer
// driver, the module version check and the default stamp texts.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

// out holds MAX_PATH characters.
WCHAR* ReadDisplayVersion(SheetContext* context, WCHAR* out);
WCHAR* ReadFunctionLevel(SheetContext* context, WCHAR* out);
// out holds 64 characters.
WCHAR* ReadDisplayPrinterName(SheetContext* context, WCHAR* out);
void CheckModuleVersions(HWND owner, SheetContext* context);
void ReadStampDefaults(SheetContext* context);

// The path of one of the descriptor's driver-directory files (setup, version or core-version
// ini): the system directory and the descriptor's name.
bool driver_file_path(const DRVMODULE* module, std::size_t fileIndex, WCHAR (&path)[MAX_PATH]);
