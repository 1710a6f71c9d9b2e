// The watermark edit dialog (templates 38 for a text watermark, 39 for a bitmap watermark): a
// new entry or the chosen one edited on a private copy, shown in the dialog's own preview, its
// size kept within what the font or the picture allows, and stored in the list on OK. Also the
// bitmap file's check and the file dialog that chooses it (template 37).
#pragma once

#include "ui/context/sheet_context.h"
#include "ui/watermark/wmdraw.h"

#include <dlgctl/watermark_entry.h>
#include <winplat/comdlg.h>
#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kWatermarkTextTemplate = 38;
inline constexpr int kWatermarkBitmapTemplate = 39;
inline constexpr int kBitmapFileTemplate = 37;

// Controls of templates 38 and 39.
inline constexpr int kEditPreview = 1023;
inline constexpr int kEditHiddenSummary = 1025;
inline constexpr int kEditName = 1027;
inline constexpr int kEditText = 1029;
inline constexpr int kEditBrowse = 1030;
inline constexpr int kEditFace = 1032;
inline constexpr int kEditStyle = 1034;
inline constexpr int kEditFrame = 1036;
inline constexpr int kEditColour = 1038;
inline constexpr int kEditDensity = 1040;
inline constexpr int kEditSize = 1042;
inline constexpr int kEditAngleLabel = 1043;
inline constexpr int kEditAngle = 1044;
inline constexpr int kEditAnchorLabel = 1046;
inline constexpr int kEditAnchor = 1047;
inline constexpr int kEditRepeat = 1048;
inline constexpr int kEditOpaque = 1049;
inline constexpr int kEditFirstPage = 1050;
inline constexpr int kEditDefaults = 1068;
inline constexpr int kEditHintBox = 1069;
inline constexpr int kEditHelp = 1071;

// Results of CheckBitmapFile.
enum BitmapCheck : int {
  kBitmapUsable = 0,
  kBitmapCannotOpen = 1,
  kBitmapHeaderUnreadable = 2,
  kBitmapNotABitmap = 3,
  kBitmapInfoUnusable = 4,  // short, a side of 0, or sizes the file does not hold
  kBitmapSizeImpossible = 5,
};

// Warnings of the dialog.
inline constexpr WORD kWarnOtherExtension = 3052;
inline constexpr WORD kWarnBitmapSize = 3053;
inline constexpr WORD kWarnBitmapUnusable = 3062;

BOOL WatermarkEditProc(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void FillWatermarkEditDialog(HWND dialog, SheetContext* context);
// Describes the entry to the renderer at the preview window's scale.
void SetPreviewWatermark(SheetContext* context, WatermarkEntry* entry, BYTE on, HWND preview);
// The offsets that move the working entry 20 mm (or 2.0 inches) inwards from the page edges its
// anchor touches.
void DefaultWatermarkOffsets(SheetContext* context, LONG* x, LONG* y);
// Sets weSizeMax and weSizeMin from the text's font or the picture and keeps weSize between them.
int ComputeSizeRange(WatermarkEntry* entry, WORD max, WORD min, WORD resolution);
// 1 when the text fits some size between min and max at the resolution, else 0; the largest and
// smallest sizes in points in either case.
int TextSizeRange(const WMKINFO* info, SHORT resolution, LONG max, LONG min, LONG* outMax, LONG* outMin);
// Whether the bitmap file the description names can be drawn, and the sizes in percent it can be
// drawn at: a BitmapCheck.
int CheckBitmapFile(const WMKINFO* info, SHORT resolution, LONG max, LONG min, LONG* outMax, LONG* outMin);
// The file dialog that chooses the bitmap, until a usable file with the default extension or a
// cancel; 1 when a file was chosen (then in entry->weText).
int BrowseBitmapFile(HWND dialog, WCHAR* path, HINSTANCE instance, DWORD languageCode, DRIVER_DEVMODE* devmode,
                     WatermarkEntry* entry, SHORT resolution, SheetContext* context);
UINT_PTR CALLBACK BitmapFileDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The file's name without folder and extension ("(BMP)" for a folder), at most size - 1
// characters; 0 when the path has no folder or no extension.
int FileTitleFromPath(WCHAR* out, const WCHAR* path, WORD size);
