// The handlers behind the shells: each page's and dialog's own logic. The shells call them with
// every message once the sheet context is known.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

#define DECLARE_PAGE_HANDLER(name) BOOL name(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam)

DECLARE_PAGE_HANDLER(BasicPageHandler);
DECLARE_PAGE_HANDLER(QualityPageHandler);
DECLARE_PAGE_HANDLER(OutputPageHandler);
DECLARE_PAGE_HANDLER(DuplexPageHandler);
DECLARE_PAGE_HANDLER(ScalingPageHandler);
DECLARE_PAGE_HANDLER(NupPageHandler);
DECLARE_PAGE_HANDLER(WaterPageHandler);
DECLARE_PAGE_HANDLER(OverlayPageHandler);
DECLARE_PAGE_HANDLER(EtcPageHandler);
DECLARE_PAGE_HANDLER(ImagePageHandler);
DECLARE_PAGE_HANDLER(ColorPageHandler);
DECLARE_PAGE_HANDLER(MonoPageHandler);
DECLARE_PAGE_HANDLER(OptionPageHandler);
DECLARE_PAGE_HANDLER(UsercodePageHandler);
DECLARE_PAGE_HANDLER(FontsPageHandler);
DECLARE_PAGE_HANDLER(OptPage64Handler);
DECLARE_PAGE_HANDLER(OptPage65Handler);
DECLARE_PAGE_HANDLER(OptPage66Handler);
DECLARE_PAGE_HANDLER(OptPage67Handler);

DECLARE_PAGE_HANDLER(FontDlgHandler);
DECLARE_PAGE_HANDLER(AboutDlgHandler);
DECLARE_PAGE_HANDLER(PaperSizeDlgHandler);
DECLARE_PAGE_HANDLER(UsersizeDlgHandler);
DECLARE_PAGE_HANDLER(ExOverlayDlgHandler);
DECLARE_PAGE_HANDLER(WMSetDlgHandler);
DECLARE_PAGE_HANDLER(EtcExtDlgHandler);
DECLARE_PAGE_HANDLER(PaperOrientDlgHandler);
DECLARE_PAGE_HANDLER(ColorMatchingDlgHandler);
DECLARE_PAGE_HANDLER(ColorExtDlgHandler);
DECLARE_PAGE_HANDLER(ServiceSwitchesDlgHandler);

#undef DECLARE_PAGE_HANDLER

// The shells' dialog that a handler opens itself: matching per object, chosen from the Colour
// page's list.
INT_PTR CALLBACK ColorMatchingDlgProc(HWND, UINT, WPARAM, LPARAM);

// The Basic page's paper change after the user size dialog's OK (the Basic page's own logic).
void ApplyPaperSize(SheetContext* context, HWND page, int paperId);
// The dialogs that the pages' own logic owns: the Overlay page's file dialog (1 when a file was
// chosen) and the Basic page's settings-file dialog.
INT_PTR ShowOverlayFileDialog(HWND page, SheetContext* context, BOOL saveMode);
INT_PTR ShowSettingsFileDialog(HWND page, SheetContext* context);
