// The font substitution dialog and page. The faces of the screen fill an owner-drawn list of
// seven rows; beside each visible row a drop-down list holds the device-font choices, and a
// separate scroll bar moves the rows. The codes live in a block parallel to the faces and are
// written to printer data on OK or apply.
#include "ui/dialogs/font_substitution.h"

#include "ui/context/device_settings.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>

// The device-font choices, in list order: the first is kNoSubstitution, and the rest pair a code
// with the id of its name. FontSubstInit copies all eleven into each of the seven drop-downs, with
// the code as item data.
const FontSubstChoice kFontSubstChoices[kFontSubstChoiceCount] = {
    {kNoSubstitution, 1590}, {0, 1591},  {4, 1592},  {8, 1593},  {12, 1594}, {16, 1595},
    {20, 1596},              {24, 1597}, {32, 1598}, {36, 1599}, {40, 1600},
};

namespace {

constexpr int kTitleString = 1933;
constexpr int kHelpContext = 1218;
// The list-sized flag of the sheet that this list uses.
constexpr std::size_t kFaceListSizedFlag = 3;

// Help rows for HandleCommonPageMessage, which reaches them through kFontTraits; the last row is
// all zeros.
const HelpIdRow kHelpFontSubst[] = {
    {1201, 1202}, {1202, 1202}, {1203, 1202}, {1204, 1202}, {1205, 1202}, {1206, 1202}, {1207, 1202},
    {1208, 1202}, {1209, 1202}, {1210, 1202}, {1211, 1202}, {1212, 1020}, {1215, 1008}, {1, 1004},
    {2, 1005},    {0, 0},
};

// HandleCommonPageMessage gets these traits for every message that FontSubstDlgProc does not
// answer itself.
constexpr PageTraits kFontTraits{52, kFontHintBox, kHelpContext, kHelpFontSubst, nullptr, nullptr, nullptr, false};

LRESULT send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// The face block is a fixed global block (its handle is its address) that grows a face at a time.
void free_blocks(SheetContext* context) {
  // The face block and the code block are freed together and the count is set to zero. After that,
  // visible_rows and last_top give 0 and FontSubstDrawItem draws no face.
  if (context->scFontFaces != nullptr) GlobalFree(static_cast<HGLOBAL>(context->scFontFaces));
  context->scFontFaces = nullptr;
  FreeRecord(context->scFontCodes);
  context->scFontCodes = nullptr;
  context->scFontCount = 0;
}

// The number of faces beside a drop-down: seven, or fewer when there are fewer faces.
int visible_rows(const SheetContext* context) { return std::min(context->scFontCount, kFontVisibleRows); }

// The largest top index that still fills all seven rows. For example, 10 faces give 3, while 5
// faces give 0, which leaves the scroll bar disabled.
int last_top(const SheetContext* context) { return std::max(0, context->scFontCount - kFontVisibleRows); }

// The list box's top index is the only record of the scroll position. Drop-down row r always
// stands for face top_index + r.
int top_index(HWND dialog) { return static_cast<int>(send(dialog, kFontFaceList, LB_GETTOPINDEX)); }

// Finds the drop-down item whose item data equals the code. If the item data runs 0, 4, 8 and the
// code is 8, the third item is selected.
void select_code(HWND dialog, int row, WORD code) {
  const int id = kFontFirstChoice + row;
  const int items = static_cast<int>(send(dialog, id, CB_GETCOUNT));
  for (int i = 0; i < items; ++i) {
    if (static_cast<WORD>(send(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(i))) == code) {
      send(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(i));
      return;
    }
  }
  // No item carries the code, so the drop-down is left with no selection rather than a wrong one.
  send(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(-1));
}

void focus_row(HWND dialog, int row) { SetFocus(GetDlgItem(dialog, kFontFirstChoice + row)); }

// Both the dialog's OK and the page's PSN_APPLY write the table through this.
void commit(SheetContext* context) { WriteFontSubstTable(context); }

}  // namespace

int CALLBACK CollectTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW* /*metrics*/, DWORD fontType,
                                 LPARAM lParam) {
  auto* context = reinterpret_cast<SheetContext*>(lParam);
  // A null sheet or font returns 0, which stops the enumeration.
  if (context == nullptr || font == nullptr) return 0;
  // Non-TrueType faces and "@" faces return 1, so the enumeration goes on without adding them.
  if ((fontType & TRUETYPE_FONTTYPE) == 0 || font->lfFaceName[0] == u'@') return 1;
  // Room for one more 32-character slot. With three faces already held, this is 4 × 32 ×
  // sizeof(WCHAR) = 256 bytes.
  const SIZE_T bytes = static_cast<SIZE_T>(context->scFontCount + 1) * sizeof(WCHAR[kFontFaceChars]);
  HGLOBAL grown = context->scFontFaces == nullptr
                      ? GlobalAlloc(GMEM_FIXED, bytes)
                      : GlobalReAlloc(static_cast<HGLOBAL>(context->scFontFaces), bytes, GMEM_MOVEABLE);
  // If the block cannot grow, the old block and the count stay as they were.
  if (grown == nullptr) return 0;
  context->scFontFaces = static_cast<WCHAR(*)[kFontFaceChars]>(grown);
  WCHAR* slot = context->scFontFaces[context->scFontCount];
  // At most 31 characters, so that every face ends inside its slot.
  int c = 0;
  // The copy stops at 31 characters, at LF_FACESIZE or at the face's terminator, whichever comes
  // first.
  for (; c < kFontFaceChars - 1 && c < LF_FACESIZE && font->lfFaceName[c] != 0; ++c) slot[c] = font->lfFaceName[c];
  // Zero-filling the rest of the slot keeps every face terminated inside its 32 characters.
  std::fill(slot + c, slot + kFontFaceChars, WCHAR{0});
  // The count rises only after the slot is filled, so scFontCount never counts a half-written
  // face.
  ++context->scFontCount;
  return 1;
}

void FontSubstInit(HWND dialog, SheetContext* context) {
  // Any earlier blocks are dropped first, so the enumeration appends from a count of zero.
  free_blocks(context);
  HDC screen = GetDC(nullptr);
  EnumFontsW(screen, nullptr, CollectTrueTypeFace, reinterpret_cast<LPARAM>(context));
  ReleaseDC(nullptr, screen);

  // One WORD code per face, parallel to the face block. If that allocation fails, both blocks go
  // and the dialog shows no faces.
  if (context->scFontCount > 0) {
    context->scFontCodes =
        static_cast<WORD*>(AllocRecord(static_cast<SIZE_T>(context->scFontCount) * sizeof(WORD)));
    if (context->scFontCodes == nullptr) free_blocks(context);
  }
  // Fills the codes. The Defaults button calls the same routine with TRUE.
  LoadFontSubstChoices(context, FALSE);

  send(dialog, kFontFaceList, LB_RESETCONTENT);
  // The list is sized only once per sheet, and WM_DESTROY clears the flag. The item height is the
  // client height over seven: a 140-pixel list gets 20-pixel rows, so exactly seven faces fit
  // beside the seven drop-downs.
  if (context->scListSized[kFaceListSizedFlag] == 0) {
    RECT client{};
    GetClientRect(GetDlgItem(dialog, kFontFaceList), &client);
    send(dialog, kFontFaceList, LB_SETCOLUMNWIDTH, static_cast<WPARAM>(client.right - client.left));
    send(dialog, kFontFaceList, LB_SETITEMHEIGHT, 0, (client.bottom - client.top) / kFontVisibleRows);
    context->scListSized[kFaceListSizedFlag] = 1;
  }
  // Items go in block order. FontSubstDrawItem looks up each item's text by its itemID, so list
  // index and block index must match.
  for (int i = 0; i < context->scFontCount; ++i) {
    send(dialog, kFontFaceList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(context->scFontFaces[i]));
  }

  // All seven drop-downs get every choice, even when there are fewer faces; rows without a face
  // are disabled below.
  for (int row = 0; row < kFontVisibleRows; ++row) {
    const int id = kFontFirstChoice + row;
    send(dialog, id, CB_RESETCONTENT);
    for (const FontSubstChoice& choice : kFontSubstChoices) {
      WCHAR name[64];
      load_setting_name(context->scModule, choice.nameId, name);
      const auto at = send(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      send(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(at), choice.code);
    }
    // A drop-down without a face beside it has nothing to choose for.
    EnableWindow(GetDlgItem(dialog, id), row < context->scFontCount ? TRUE : FALSE);
  }

  // The range runs from 0 to last_top, so the thumb position can be used as a top index as it
  // stands.
  SetScrollRange(GetDlgItem(dialog, kFontScrollBar), SB_CTL, 0, last_top(context), FALSE);
  EnableWindow(GetDlgItem(dialog, kFontScrollBar), last_top(context) > 0 ? TRUE : FALSE);
  FontSubstShowRows(dialog, context, 0);
  // This comes after the enables above, so its state is the one that remains.
  LockDownPageControls(dialog, context);
}

void FontSubstShowRows(HWND dialog, SheetContext* context, int top) {
  // Clamped into the valid range. With 10 faces, a request for top 5 becomes 3.
  top = std::clamp(top, 0, last_top(context));
  const int selected = static_cast<int>(send(dialog, kFontFaceList, LB_GETCURSEL));
  const int focus_id = GetDlgCtrlID(GetFocus());
  // Focus on a drop-down is moved to the face list first, because that drop-down is about to stand
  // for a different face.
  if (GetParent(GetFocus()) == dialog && focus_id >= kFontFirstChoice && focus_id <= kFontLastChoice) {
    SetFocus(GetDlgItem(dialog, kFontFaceList));
  }
  // This sets the top index that top_index reads back later.
  send(dialog, kFontFaceList, LB_SETTOPINDEX, static_cast<WPARAM>(top));
  for (int row = 0; row < kFontVisibleRows; ++row) {
    // Rows past the face count, or all rows when the code block is missing, show no choice.
    if (row < visible_rows(context) && context->scFontCodes != nullptr) {
      select_code(dialog, row, context->scFontCodes[top + row]);
    } else {
      send(dialog, kFontFirstChoice + row, CB_SETCURSEL, static_cast<WPARAM>(-1));
    }
  }
  // If the selected face is still in view, its drop-down gets the focus. Selected face 5 with top
  // 3 gives row 2.
  if (selected >= top && selected < top + visible_rows(context)) focus_row(dialog, selected - top);
  SetScrollPos(GetDlgItem(dialog, kFontScrollBar), SB_CTL, top, TRUE);
}

void FontSubstDrawItem(SheetContext* context, const DRAWITEMSTRUCT* item) {
  if (item == nullptr || item->hDC == nullptr) return;
  // A change of focus alone just toggles the focus rectangle, with no repaint of the text.
  if ((item->itemAction & ODA_FOCUS) != 0 && (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0) {
    DrawFocusRect(item->hDC, &item->rcItem);
    return;
  }
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  // A disabled item is drawn in the button-shadow colour, even when it is selected.
  const COLORREF text = GetSysColor(disabled ? COLOR_BTNSHADOW : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const COLORREF old_background = SetBkColor(item->hDC, background);
  const COLORREF old_text = SetTextColor(item->hDC, text);
  const WCHAR* face = u"";
  // An itemID outside the block draws an empty row instead of indexing past it.
  if (item->itemID < static_cast<UINT>(context->scFontCount) && context->scFontFaces != nullptr) {
    face = context->scFontFaces[item->itemID];
  }
  int length = 0;
  while (length < kFontFaceChars && face[length] != 0) ++length;
  const int height = item->rcItem.bottom - item->rcItem.top;
  // ETO_OPAQUE fills the whole item in the background colour. The text is centred as if it were 12
  // pixels high: a 20-pixel row places it 4 pixels down.
  ExtTextOutW(item->hDC, item->rcItem.left + 2, item->rcItem.top + (height - 12) / 2, ETO_OPAQUE, &item->rcItem,
              face, static_cast<UINT>(length), nullptr);
  // The DC's colours are put back before the focus rectangle and before the DC returns to the
  // list.
  SetBkColor(item->hDC, old_background);
  SetTextColor(item->hDC, old_text);
  // The focus rectangle is drawn last, so the opaque fill cannot erase it.
  if ((item->itemState & ODS_FOCUS) != 0) DrawFocusRect(item->hDC, &item->rcItem);
}

BOOL FontSubstDlgProc(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool page) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowTextW(dialog, LoadUIString(context->scLangLib, kTitleString | context->scLangCode));
      LoadPageTexts(context, dialog, 52);
      FontSubstInit(dialog, context);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Other owner-drawn controls are left unhandled.
      if (item == nullptr || item->CtlID != kFontFaceList) return FALSE;
      FontSubstDrawItem(context, item);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // A new face selection keeps the current top and moves the focus to that face's drop-down
      // when it is in view.
      if (id == kFontFaceList && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
        FontSubstShowRows(dialog, context, top_index(dialog));
        const int selected = static_cast<int>(send(dialog, kFontFaceList, LB_GETCURSEL));
        const int row = selected - top_index(dialog);
        if (selected >= 0 && row >= 0 && row < visible_rows(context)) focus_row(dialog, row);
        return TRUE;
      }
      // Any notification from a drop-down first selects its face in the list. Only CBN_SELCHANGE
      // stores the new code.
      if (id >= kFontFirstChoice && id <= kFontLastChoice) {
        const int row = id - kFontFirstChoice;
        // Drop-downs without a face are ignored.
        if (row >= visible_rows(context)) return TRUE;
        const int face = top_index(dialog) + row;
        send(dialog, kFontFaceList, LB_SETCURSEL, static_cast<WPARAM>(face));
        if (code == CBN_SELCHANGE && context->scFontCodes != nullptr) {
          const auto at = send(dialog, id, CB_GETCURSEL);
          // With no selection (at < 0), the stored code is left as it was.
          if (at >= 0) context->scFontCodes[face] = static_cast<WORD>(send(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at)));
        }
        return TRUE;
      }
      if (id == kFontDefaults) {
        // The codes are reloaded with TRUE and shown from the first face.
        LoadFontSubstChoices(context, TRUE);
        FontSubstShowRows(dialog, context, 0);
        SetFocus(GetDlgItem(dialog, kFontDefaults));
        return TRUE;
      }
      if (id == kFontHelpButton) {
        WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kHelpContext);
        return TRUE;
      }
      // OK and Cancel are handled only in the modal form; the page commits on PSN_APPLY instead.
      if (!page && id == IDOK) {
        commit(context);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (!page && id == IDCANCEL) {
        // Cancel writes nothing. The edited codes go when WM_DESTROY frees the blocks.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    }
    case WM_VSCROLL: {
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, kFontScrollBar)) return FALSE;
      const int top = top_index(dialog);
      int next = top;
      switch (LOWORD(wParam)) {
        case SB_LINEUP: next = top - 1; break;
        case SB_LINEDOWN: next = top + 1; break;
        case SB_PAGEUP: next = top - kFontVisibleRows; break;
        case SB_PAGEDOWN: next = top + kFontVisibleRows; break;
        case SB_TOP: next = 0; break;
        case SB_BOTTOM: next = last_top(context); break;
        case SB_THUMBPOSITION:
        // The position is read as a SHORT, so it is signed, and the clamp below keeps it within
        // the range.
        case SB_THUMBTRACK: next = static_cast<SHORT>(HIWORD(wParam)); break;
        default: break;
      }
      FontSubstShowRows(dialog, context, std::clamp(next, 0, last_top(context)));
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // The modal form falls through to the common handler.
      if (!page || header == nullptr) break;
      if (header->code == PSN_APPLY) {
        commit(context);
        context->scFlags |= kSheetPageApplied;
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, PSNRET_NOERROR);
        return TRUE;
      }
      if (header->code == PSN_SETACTIVE || header->code == PSN_KILLACTIVE) {
        // A result of 0 lets the page be left or entered.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      free_blocks(context);
      // Clearing the flag makes the next FontSubstInit size the list again.
      context->scListSized[kFaceListSizedFlag] = 0;
      return TRUE;
    default:
      break;
  }
  // WM_COMMAND never reaches here, since it returns above; other messages that are not answered
  // do.
  return static_cast<BOOL>(HandleCommonPageMessage(kFontTraits, context, dialog, message, wParam, lParam));
}

// The modal dialog's entry point; FontsPageHandler is the page's.
BOOL FontDlgHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FontSubstDlgProc(context, window, message, wParam, lParam, false);
}

BOOL FontsPageHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return FontSubstDlgProc(context, window, message, wParam, lParam, true);
}
