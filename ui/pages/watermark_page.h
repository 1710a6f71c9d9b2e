// The Watermark page (template 32): the watermark switched off or one entry of the user's list
// chosen, the chosen entry deleted, and the edit dialog opened for it or for a new entry. The
// choice lives in the working DEVMODE; apply stores the list with the chosen entry first and
// records the watermark render file.
#pragma once

#include "ui/context/sheet_context.h"

#include <dlgctl/watermark_entry.h>
#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kWatermarkPageTemplate = 32;
inline constexpr int kWatermarkPreview = 854;
inline constexpr int kWatermarkCaption = 855;
inline constexpr int kWatermarkSummary = 856;
inline constexpr int kWatermarkList = 860;
inline constexpr int kWatermarkDelete = 861;
inline constexpr int kWatermarkEdit = 862;
inline constexpr int kWatermarkNewText = 864;
inline constexpr int kWatermarkNewBitmap = 865;
inline constexpr int kWatermarkNone = 873;
inline constexpr int kWatermarkHintBox = 874;
// Row 0 of the list: no watermark.
inline constexpr UINT kNoWatermarkString = 1290;

// The list entry the DEVMODE's watermark index names, or null when the index lies past the list.
WatermarkEntry* ChosenWatermark(SheetContext* context);
// Copies an entry's values into the watermark members of the working DEVMODE (offsets and gaps
// in tenths of a millimetre).
void CopyWatermarkToDevmode(SheetContext* context, const WatermarkEntry* entry);
// Every control of the page from the working DEVMODE and the list.
void FillWatermarkPage(HWND page, SheetContext* context);
BOOL WatermarkPageProc(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
