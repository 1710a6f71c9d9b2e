// The watermark: a render file that the user interface recorded through this driver, played
// onto each selected page at an anchor of the paper with an offset, or tiled over it.
#pragma once

#include "grfront/entry/pdev.h"

// Anchors of dmpWatermarkPosition: 0 centre, 1..6 the corners and edge centres, 7 tiled.
constexpr BYTE kWatermarkTiled = 7;

// Before a page is sent (the page number already counts it): with the watermark on, places
// it on the sheet as the sheet's own geometry gives it (the fed-paper sizes and rotation of the
// sheet's snapshot stand in for the DEVMODE's while it is placed). 0, or 1 with the last error
// set when the render file could not be played whole.
INT WatermarkPlay(DRIVER_CONTEXT* context, PDEV* pdev);
// Places the watermark by the DEVMODE's values. 0, or 1 with the last error set when a play of
// the render file failed (no further tile is placed), or when the sheet cannot take the tiles
// (ERROR_INVALID_PARAMETER, nothing placed).
INT WatermarkPlace(DRIVER_CONTEXT* context, PDEV* pdev);
// Whether the sheet of the PDEV's settings takes the tiles of its watermark: a tiled watermark
// places at most a hundred tiles to the square inch (uirules::watermark_tiles_bounded, which the
// hold of a DEVMODE asks too). The document's start refuses a job whose sheet would take more.
bool WatermarkTilingPossible(const PDEV* pdev);
