// What the document pages share: the table of control texts, the read-only edit colouring, the
// common messages (help, hints, colours, destruction, activation), and the property-sheet
// notifications with the apply sequence that commits the working DEVMODE.
#pragma once

#include "ui/context/sheet_context.h"
#include "ui/mechanics/page_help.h"

#include <winplat/types.h>
#include <winplat/user.h>

// The spin control's notification code in the high word of WM_COMMAND's lParam.
inline constexpr WORD kSpinNotifyCode = 0x0406;

struct ControlTextRow {
  DWORD templateId;
  DWORD controlId;
  DWORD stringId;
};
static_assert(sizeof(ControlTextRow) == 12);
extern const ControlTextRow ControlTextTable[];

// Whether the whole-sheet check has run in the apply now going on; process-wide, cleared by every
// PSN_KILLACTIVE.
extern int applyCheckRan;

// A page handler: the page's own logic behind its dialog procedure.
using PageHandler = BOOL (*)(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// What the common handling needs to know of a page.
struct PageTraits {
  int templateId;
  int hintBoxId;
  int helpContext;  // PSN_HELP's WinHelp context
  const HelpIdRow* helpTable;
  // The page's refresh routine (every control from the working DEVMODE), leave check (FALSE keeps
  // the user on the page) and own apply step; any may be null.
  void (*refresh)(SheetContext* context, HWND page);
  BOOL (*leaveCheck)(SheetContext* context, HWND page);
  void (*applyStep)(SheetContext* context, HWND page);
  // The Basic page neither repaints on activation nor marks a sub-sheet page applied.
  bool isBasic;
};

void LoadPageTexts(SheetContext* context, HWND page, int templateId);
// WM_CTLCOLOREDIT of a read-only edit: button text on button face and the button-face brush;
// every other message 0.
HBRUSH PageCtlColor(SheetContext* context, HWND page, UINT message, WPARAM hdc, LPARAM control);
// The common messages of a page handler's switch: its result for every message the page's own
// part did not take.
INT_PTR HandleCommonPageMessage(const PageTraits& traits, SheetContext* context, HWND page, UINT message,
                                WPARAM wParam, LPARAM lParam);
// The apply sequence of PSN_APPLY; its answer is in the page's DWLP_MSGRESULT.
void ApplyPage(const PageTraits& traits, SheetContext* context, HWND page);
// The commit step of an apply: at level 0 the sheet's settings are committed and become the base;
// at a higher level they go into the level below, which its opener commits.
void CommitAppliedSettings(SheetContext* context);

// How a drop-down list's CBN_SELCHANGE came: the person ended the choice on the item, closing the
// dropped list on it (CBN_SELENDOK comes first: a click, or Enter), or the keys only passed over it
// on the closed list. An item that opens a dialog opens it on a final choice only, so that the
// arrows go past it. Fed every notification of the list (the mark lives in the list's
// GWLP_USERDATA); meaningful for CBN_SELCHANGE.
enum class ListChoice { Passing, Final };
ListChoice NoteListChoice(HWND list, WORD code);
