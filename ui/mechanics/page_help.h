// The hint box and WinHelp of every page and dialog: the hint tables and their lookup by control
// or by point, the model's rewriting of hint texts, the WinHelp id tables, and two small routines
// many pages share (a range of controls enabled at once, the arrow keys of a Spin's edit).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// {control id, hint string id}, ending with control id 0.
struct HintRow {
  UINT control;
  UINT hint;
};
// {control id, help context id}, ending with {0, 0}: the id-pair table WinHelp takes.
struct HelpIdRow {
  DWORD control;
  DWORD context;
};
static_assert(sizeof(HelpIdRow) == 8);

inline constexpr UINT kDefaultHint = 3270;

extern const HintRow HintTable[];
extern const HintRow BitmapWatermarkHintTable[];

// The help id tables of the pages and dialogs, by template.
extern const HelpIdRow kHelpBasic[];
extern const HelpIdRow kHelpUserSize[];
extern const HelpIdRow kHelpSettingsFile[];
extern const HelpIdRow kHelpOutput[];
extern const HelpIdRow kHelpDuplex[];
extern const HelpIdRow kHelpScaling[];
extern const HelpIdRow kHelpNup[];
extern const HelpIdRow kHelpWatermarkFile[];
extern const HelpIdRow kHelpOverlay[];
extern const HelpIdRow kHelpOverlayOptions[];
extern const HelpIdRow kHelpOverlayFile[];
extern const HelpIdRow kHelpEtc[];
extern const HelpIdRow kHelpUserCode[];
extern const HelpIdRow kHelpLanguage[];
extern const HelpIdRow kHelpQuality[];
extern const HelpIdRow kHelpImage[];
extern const HelpIdRow kHelpColor[];
extern const HelpIdRow kHelpMono[];
extern const HelpIdRow kHelpQualitySummary[];
extern const HelpIdRow kHelpQualitySecond[];
extern const HelpIdRow kHelpOption[];
extern const HelpIdRow kHelpOptionConfig[];
extern const HelpIdRow kHelpWatermarkTextEdit[];
extern const HelpIdRow kHelpWatermarkTextNew[];
extern const HelpIdRow kHelpWatermarkBitmapEdit[];
extern const HelpIdRow kHelpWatermarkBitmapNew[];

// The table of a page or dialog by its template (the watermark edit dialog, 38 and 39, also by
// its edit mode byte: bit 0 set for a text entry, bit 3 editing); null for a template without one.
const HelpIdRow* SelectHelpTable(int templateId, BYTE watermarkEditMode);

// WM_HELP (the help of the control asked about) and WM_CONTEXTMENU (the help menu over a control)
// of a page or dialog, with its table; false for every other message, which the caller answers.
bool AnswerHelpMessage(SheetContext* context, UINT message, WPARAM wParam, LPARAM lParam, const HelpIdRow* table);

// The hint of a control, written into the hint box unless it is the one written last; returns
// the hint id.
UINT ShowHintForControl(HWND dialog, SheetContext* context, int controlId, int hintBoxId);
// The hint of the control under a point of WM_MOUSEMOVE (client coordinates in lParam).
UINT ShowHintAtPoint(HWND dialog, SheetContext* context, LPARAM point, int hintBoxId);
// The hint text (at most 255 characters and the terminator into out[256]); remembers the id.
void BuildHintText(SheetContext* context, int controlId, UINT hintId, WCHAR* out);
void EnableControlRange(HWND dialog, int firstId, int lastId, BOOL enable);
// Up and Down in the edit step the Spin whose id is the edit's plus 1.
void SubclassSpinEdit(SheetContext* context, HWND dialog, int editId);
