// The copier models' tray paper tables, the owner-drawn tray paper combos and staple position
// items, the option lists and the picture of the copier composed of option-unit bitmaps. Only
// descriptors of the copier models reach them; the printers of this driver never do.
#pragma once

#include "ui/context/copier_rows.h"
#include "ui/context/sheet_context.h"

#include <winplat/gdi.h>
#include <winplat/types.h>
#include <winplat/user.h>

// The copier model a descriptor names (exact comparison of its model name).
enum class CopierModel { None, M22, M33, M44 };
CopierModel copier_model_of(const DRVMODULE* module);
// M22 with descriptor flag bit 0 set behaves as M33 wherever the tables differ.
bool is_m22_with_flag(const DRVMODULE* module);

// Trays as the tables name them.
inline constexpr int kBaseTray = 257;
inline constexpr int kFirstOptionTray = 273;  // 273..276
inline constexpr int kBypassTray = 289;

// The tray paper combos of the option page: base tray, option trays 1 to 4, special tray.
inline constexpr int kTrayComboFirst = 1265;
inline constexpr int kTrayComboSpecial = 1270;

// The 25 rows and the column of the tray among the sheet's copy of the table. Returns 25.
int GetTrayPaperTable(SheetContext* context, int tray, const TrayPaperRow** rows, const BYTE** allowed);
// 1 when a row of that paper is accepted by the tray, else 0.
int IsPaperAllowedInTray(SheetContext* context, int tray, int paper);
// The paper word of tray 1 (base), 2..5 (option trays 1 to 4) or 6 (special tray); 0 otherwise.
WORD GetTrayPaperWord(SheetContext* context, int tray);

// Every tray paper cleared; every tray media plain.
int ClearTrayPapers(SheetContext* context);
int ResetTrayMediaTypes(SheetContext* context);

int FillTrayPaperCombo(HWND window, SheetContext* context, int combo, const TrayPaperRow* rows, const BYTE* allowed,
                       int count, WORD currentCode, BOOL setHeights);
int FillAllTrayPaperCombos(HWND window, SheetContext* context, BOOL setHeights);
void DrawTrayPaperItem(const DRAWITEMSTRUCT* item, SheetContext* context, int combo);
void DrawStaplePositionItem(const DRAWITEMSTRUCT* item, SheetContext* context, WORD* code);
// The staple position rows of the model (kind × 256 + edge; the first means no finishing).
int GetStaplePositionRows(SheetContext* context, const WORD** rows);

// The model's option table (7 rows; 3 for M44).
const OptionRow* GetOptionTable(SheetContext* context, int* count);
int BuildAvailableOptions(SheetContext* context, OptionRow* rows, const OptionRow* table);
int BuildInstalledOptions(SheetContext* context, OptionRow* rows, const OptionRow* table);
void FillOptionList(HWND window, SheetContext* context, int list, const OptionRow* rows, int count);

void DrawOptionPicture(HWND window, SheetContext* context, int control);
int DrawBitmapLayer(HWND window, HMODULE module, int control, const WCHAR* name, DWORD rasterOperation, POINT* offset,
                    const POINT* baseOffset, BOOL centre, BOOL* fits);
// The bitmap is given by its size.
int CentreBitmapOffset(const RECT* rectangle, const SIZE* bitmap, POINT* offset);
void FillControlColour(HWND window, int control, COLORREF colour);
