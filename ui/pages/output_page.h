// The Output page: stacked or sorted copies, one picture per choice in the document's
// orientation, with the page preview and the settings summary.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

// Every control from the working DEVMODE.
void UpdateOutputPage(HWND page, SheetContext* context);
