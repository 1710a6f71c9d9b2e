// The quality summary: the image and colour settings of the working DEVMODE as lines of text.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

// Writes the summary into out, which is scMsgBuf of the same sheet (cut at its size). 0.
int BuildQualitySummary(SheetContext* context, WCHAR* out);
