// The per-object colour-matching dialog: one colour-matching choice each for text, graphics and
// images, edited at an edit level of its own. OK hands the level down (the Colour page's shell
// then marks the DEVMODE as matched per object); Cancel drops it.
#include "ui/quality_unshown.h"

#include "ui/colour_preview.h"
#include "ui/page_handlers.h"
#include "ui/page_mechanics.h"
#include "ui/text_routines.h"

#include <winplat/help.h>
#include <winplat/user_controls.h>

#include <initializer_list>

namespace {

// Resource string id of the dialog title; like every text here it is ORed with the context's
// language code before it is loaded.
constexpr UINT kObjectMatchingTitle = 1942;
constexpr ULONG_PTR kObjectMatchingHelpContext = 1080;
// The control that takes the focus back from the help button, when the template has one.
constexpr int kObjectMatchingHelpReturn = 1482;
// The buffer for each entry's loaded text holds this many characters plus one for the terminator.
constexpr std::size_t kEntryTextLength = 64;

// Pairs a colour-matching value with the string id of its list text; the value goes into the combo
// item's data, so reading a selection does not depend on the item's position in the list.
struct MatchingEntry {
  DWORD value;
  UINT text;
};
constexpr MatchingEntry kMatchingEntries[] = {{0, 1120}, {1, 1121}, {2, 1123}};

// Maps a list's control id to the DEVMODE member it edits; any other id gives nullptr, which the
// command handler uses to tell a list's selection change from other commands.
DWORD* member_of(DRIVER_DEVMODE& d, int id) {
  switch (id) {
    case kObjectMatchingText: return &d.dmpColorMatchingModeText;
    case kObjectMatchingGraphics: return &d.dmpColorMatchingModeGraphic;
    case kObjectMatchingImages: return &d.dmpColorMatchingModeImage;
    default: return nullptr;
  }
}

void fill_list(SheetContext* context, HWND dialog, int id, DWORD selected) {
  const HWND list = GetDlgItem(dialog, id);
  if (list == nullptr) return;
  // Cleared first because the lists are refilled after every selection change; without it the
  // entries would pile up.
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const MatchingEntry& entry : kMatchingEntries) {
    WCHAR text[kEntryTextLength + 1];
    copy_text(text, kEntryTextLength + 1, LoadUIString(context->scLangLib, entry.text | context->scLangCode));
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // A negative result means the string was not added, so that entry is skipped rather than
    // tagging a wrong index.
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(entry.value));
    // If the stored value matches no entry, the list is left with no selection.
    if (entry.value == selected) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
}

void fill_object_matching(SheetContext* context, HWND dialog) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // The preview's frame: an owner-drawn list box holding one empty item, drawn over by the preview.
  if (const HWND frame = GetDlgItem(dialog, kColourPreviewControl)) {
    SendMessageW(frame, LB_RESETCONTENT, 0, 0);
    SendMessageW(frame, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
  }
  for (int id : {kObjectMatchingText, kObjectMatchingGraphics, kObjectMatchingImages}) {
    fill_list(context, dialog, id, *member_of(d, id));
  }
}

bool chosen_value(HWND dialog, int id, DWORD* value) {
  const LRESULT at = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when no item is selected, and the member then stays
  // unchanged.
  if (at < 0) return false;
  *value = static_cast<DWORD>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return true;
}

}  // namespace

BOOL ColorMatchingDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // Opens an edit level so that changes made here go to it; both OK and Cancel pop it again.
      PushEditLevel(context);
      SetWindowTextW(dialog, LoadUIString(context->scLangLib, kObjectMatchingTitle | context->scLangCode));
      LoadPageTexts(context, dialog, kObjectMatchingTemplate);
      fill_object_matching(context, dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        // Only OK commits the level before it is popped; Cancel pops it alone, which drops the
        // choices.
        if (id == IDOK) CommitEditLevel(context);
        PopEditLevel(context);
        EndDialog(dialog, id);
        return TRUE;
      }
      DWORD value = 0;
      // A selection change on one of the three lists writes the chosen item's data into its
      // member, then refills all lists from the record.
      if (HIWORD(wParam) == CBN_SELCHANGE && member_of(*context->scDevMode, id) != nullptr &&
          chosen_value(dialog, id, &value)) {
        *member_of(*context->scDevMode, id) = value;
        fill_object_matching(context, dialog);
        return TRUE;
      }
      if (id == kObjectMatchingHelp && HIWORD(wParam) == BN_CLICKED) {
        WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kObjectMatchingHelpContext);
        const HWND back = GetDlgItem(dialog, kObjectMatchingHelpReturn);
        // Focus goes to the return control when the template has one, otherwise back to the help
        // button.
        SetFocus(back != nullptr ? back : GetDlgItem(dialog, kObjectMatchingHelp));
        return TRUE;
      }
      return FALSE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Validating the update region first keeps Windows from sending WM_PAINT again; the preview
      // is then drawn directly.
      BeginPaint(dialog, &paint);
      EndPaint(dialog, &paint);
      DrawColourPreview(dialog, context, kColourPreviewControl, kColourPreviewBitmap);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the preview frame is owner-drawn here; any other item falls to default handling.
      if (item == nullptr || static_cast<int>(item->CtlID) != kColourPreviewControl) return FALSE;
      DrawColourPreview(dialog, context, kColourPreviewControl, kColourPreviewBitmap);
      return TRUE;
    }
    default:
      return FALSE;
  }
}
