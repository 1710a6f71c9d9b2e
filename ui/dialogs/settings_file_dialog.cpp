// The settings-file dialog (see settings_file_dialog.h).
#include "ui/dialogs/settings_file_dialog.h"

#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/files/settings_files.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comdlg.h>
#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/user.h>

namespace {

constexpr UINT kDialogTitle = 1932;
constexpr UINT kFilterText = 1285;
constexpr WORD kMessageOtherExtension = 3071;

constexpr int kHelpButton = 1037;
constexpr int kFileList = 1120;
constexpr int kFileTypes = 1136;

// The dialog's working memory: the filter, the file name, the starting folder and an empty
// title, MAX_PATH characters each.
constexpr SIZE_T kWorkingChars = 4 * MAX_PATH;
struct Working {
  WCHAR* filter;
  WCHAR* name;
  WCHAR* folder;
  WCHAR* title;
};

SheetContext* sheet_of(HWND dialog) {
  const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return ofn != nullptr ? reinterpret_cast<SheetContext*>(ofn->lCustData) : nullptr;
}

// Where the dialog starts: the folder of the file name, which keeps only its last part; the
// Windows directory when the folder is gone, and with no name when the remembered text is no
// path at all (the text that stands for a deleted file).
void choose_start(Working& w) {
  WCHAR* cut = nullptr;
  for (WCHAR* c = w.name; *c != 0; ++c) {
    if (*c == u'\\') cut = c;
  }
  w.folder[0] = 0;
  if (cut != nullptr) {
    const std::size_t folder_length = static_cast<std::size_t>(cut - w.name) + 1;
    copy_text(w.folder, folder_length + 1, w.name);
    WCHAR rest[MAX_PATH];
    copy_text(rest, MAX_PATH, cut + 1);
    copy_text(w.name, MAX_PATH, rest);
    if (GetFileAttributesW(w.folder) != INVALID_FILE_ATTRIBUTES) return;
  } else {
    w.name[0] = 0;
  }
  GetWindowsDirectoryW(w.folder, MAX_PATH);
}

// The dialog's filter list from the language's text, whose last character separates its parts.
void load_filter(SheetContext* sheet, WCHAR* filter) {
  // Two characters stay for the list's closing nulls.
  copy_text(filter, MAX_PATH - 1, LoadUIString(sheet->scLangLib, kFilterText | sheet->scLangCode));
  std::size_t length = 0;
  while (filter[length] != 0) ++length;
  if (length == 0) return;
  const WCHAR separator = filter[length - 1];
  for (std::size_t i = 0; i < length; ++i) {
    if (filter[i] == separator) filter[i] = 0;
  }
  filter[length] = 0;
}

HINSTANCE dialog_library(const SheetContext* sheet) {
  const DRVMODULE* module = sheet->scModule != nullptr ? sheet->scModule : process_module();
  return module != nullptr ? reinterpret_cast<HINSTANCE>(module->dialog_library) : nullptr;
}

}  // namespace

INT_PTR SettingsFileDialog(HWND page, SheetContext* sheet) {
  if (sheet == nullptr) return 0;
  auto* block = static_cast<WCHAR*>(AllocRecord(kWorkingChars * sizeof(WCHAR)));
  if (block == nullptr) return 0;
  Working w{block, block + MAX_PATH, block + 2 * MAX_PATH, block + 3 * MAX_PATH};
  copy_text(w.name, MAX_PATH, sheet->scSettingsFile);
  INT_PTR result = 0;
  for (;;) {
    choose_start(w);
    load_filter(sheet, w.filter);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.hwndOwner = page;
    ofn.hInstance = dialog_library(sheet);
    ofn.lpstrFilter = w.filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = w.name;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = w.folder;
    ofn.lpstrTitle = w.title;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
    ofn.lpstrDefExt = u"rst";
    ofn.lCustData = reinterpret_cast<LPARAM>(sheet);
    ofn.lpfnHook = SettingsFileHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(kSettingsFileTemplate);
    if (!GetOpenFileNameW(&ofn)) break;
    // The dialog comes back with the chosen path after a refusal.
    if ((ofn.Flags & OFN_EXTENSIONDIFFERENT) != 0) {
      ShowUIMessage(sheet, page, kMessageOtherExtension, MB_ICONWARNING);
      continue;
    }
    if (RunSettingsFileCommand(page, sheet, w.name, static_cast<WORD>(sheet->scFileCommand)) != 0) {
      result = 1;
      break;
    }
  }
  FreeRecord(block);
  return result;
}

UINT_PTR CALLBACK SettingsFileHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SheetContext* sheet = sheet_of(dialog);
      if (sheet != nullptr) {
        SetWindowTextW(dialog, LoadUIString(sheet->scLangLib, kDialogTitle | sheet->scLangCode));
        LoadPageTexts(sheet, dialog, kSettingsFileTemplate);
      }
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: {
      SheetContext* sheet = sheet_of(dialog);
      // Without its HELPINFO the help is left to the common dialog.
      if (sheet == nullptr || (message == WM_HELP && lParam == 0)) return FALSE;
      return AnswerHelpMessage(sheet, message, wParam, lParam, kHelpSettingsFile) ? TRUE : FALSE;
    }
    case WM_COMMAND: {
      SheetContext* sheet = sheet_of(dialog);
      const auto id = static_cast<SHORT>(LOWORD(wParam));
      if (sheet == nullptr || id <= 0 || id == IDOK || id == IDCANCEL) return FALSE;
      switch (id) {
        case kHelpButton:
          SetFocus(GetDlgItem(dialog, kHelpButton));
          return FALSE;
        case kFileList:
          // A double click on a file saves to it.
          if (HIWORD(wParam) != LBN_DBLCLK) return FALSE;
          SendMessageW(dialog, WM_COMMAND, kSettingsFileSave, 0);
          return TRUE;
        case kFileTypes:
          return TRUE;
        case kSettingsFileSave:
        case kSettingsFileLoad:
        case kSettingsFileDelete:
          sheet->scFileCommand = id;
          PostMessageW(dialog, WM_COMMAND, IDOK, 0);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return FALSE;
  }
}

INT_PTR ShowSettingsFileDialog(HWND page, SheetContext* context) { return SettingsFileDialog(page, context); }
