// The watermark's description for the renderer, the watermark render file recorded by printing
// the watermark through this driver, and the read-back of a recorded overlay file's header.
#pragma once

#include "ui/checks/overlay_check.h"
#include "ui/context/sheet_context.h"

#include <dlgctl/watermark_entry.h>
#include <winplat/gdi.h>
#include <winplat/types.h>

// The drawing colour of an entry: the colour of its index, lightened towards white as the density
// falls. An index past the table takes black.
COLORREF watermark_colour(BYTE colourIndex, BYTE density);

// The entry's face name in the font and, when the screen has a font of exactly that name, that
// font's whole description.
void SetWatermarkFont(const WatermarkEntry& entry, LOGFONTW& font);

// Builds the WMKINFO of the entry into scWmkInfo, stores the tile gaps in the DEVMODE and makes
// the description current in the renderer. Returns 0.
int SetWatermarkInfo(DRVMODULE* module, SheetContext* context, const WatermarkEntry* entry, WORD resolution, BYTE on);
// Prints the one-page job on a printer DC and stores the drawn box in the DEVMODE. The renderer's
// result, or 0 when a step of the job failed (then the DEVMODE keeps its box).
DWORD DrawWatermarkOnDC(DRVMODULE* module, HDC printerDC, SheetContext* context);
WCHAR* MakeWatermarkFileName(SheetContext* context, const WCHAR* printerName, WCHAR* out, int size, BOOL fixed);
// Records the current watermark as a render file. True when the file was recorded and the DEVMODE
// names it; a failure leaves the DEVMODE and the state file as they were.
BOOL RenderWatermarkFile(SheetContext* context);
// 1 when the header and trailer of the file named by dmpOverlayFile were read into
// scOverlayHeader, else 0; scOverlayHeaderRead holds the same.
int ReadOverlayFileHeader(SheetContext* context);
