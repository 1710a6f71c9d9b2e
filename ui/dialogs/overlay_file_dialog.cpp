// The Overlay page's file dialog (see overlay_file_dialog.h).
//
// A name with another extension than the overlay files' is answered with a warning and the
// dialog opens again on that name, so the loop below runs until the user chooses a name with
// the right extension or gives up.
#include "ui/dialogs/overlay_file_dialog.h"

#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comdlg.h>
#include <winplat/kernel.h>
#include <winplat/resources.h>
#include <winplat/user_controls.h>

#include <cstring>
#include <iterator>

namespace {

constexpr int kTemplate = 35;
constexpr std::size_t kText = MAX_PATH;  // characters of each of the four texts

constexpr UINT kFilterText = 1342;
constexpr UINT kRecordTitle = 1925;
constexpr UINT kChooseTitle = 1926;
constexpr WORD kWrongExtensionMessage = 3045;

// The labels of the dialog's template 35 that this dialog names itself.
constexpr struct {
  int control;
  UINT text;
} kLabels[] = {{1090, 4010}, {1092, 4011}, {1089, 4012}, {1091, 4013}};

constexpr int kFileList = 1120;
constexpr int kFileTypeList = 1136;

// The filter when the language library has none: every file.
constexpr WCHAR kAllFilesFilter[] = u"*.*\0*.*\0";

// The four texts of the dialog, in one zero-filled block.
struct DialogTexts {
  WCHAR filter[kText];
  WCHAR file[kText];
  WCHAR folder[kText];
  WCHAR title[kText];
};
static_assert(sizeof(DialogTexts) == 2080);

// The folder of the name (up to and including its last backslash) and the name after it; an
// empty name starts in the Windows directory.
void split_name(DialogTexts& texts) {
  texts.folder[0] = 0;
  if (texts.file[0] == 0) {
    if (GetWindowsDirectoryW(texts.folder, kText) >= kText) texts.folder[0] = 0;
    return;
  }
  const WCHAR* slash = nullptr;
  for (const WCHAR* c = texts.file; *c != 0; ++c) {
    if (*c == u'\\') slash = c;
  }
  if (slash == nullptr) return;
  const std::size_t folder_length = static_cast<std::size_t>(slash - texts.file) + 1;
  std::memcpy(texts.folder, texts.file, folder_length * sizeof(WCHAR));
  texts.folder[folder_length] = 0;
  WCHAR name[kText];
  copy_text(name, kText, slash + 1);
  copy_text(texts.file, kText, name);
}

SheetContext* sheet_of_dialog(HWND dialog) {
  const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return ofn != nullptr ? reinterpret_cast<SheetContext*>(ofn->lCustData) : nullptr;
}

}  // namespace

// ---- The dialog ------------------------------------------------------------------------------------

void MakeOverlayFileFilter(const WCHAR* text, WCHAR* out, std::size_t capacity) {
  if (out == nullptr || capacity < std::size(kAllFilesFilter)) return;
  const std::size_t length = text != nullptr ? static_cast<std::size_t>(lstrlenW(text)) : 0;
  // A filter ends in two NULs: the separator that ends the text becomes the first of them.
  if (length < 2 || length + 1 >= capacity) {
    std::memcpy(out, kAllFilesFilter, sizeof kAllFilesFilter);
    return;
  }
  const WCHAR separator = text[length - 1];
  for (std::size_t i = 0; i < length; ++i) out[i] = text[i] == separator ? WCHAR{0} : text[i];
  out[length] = 0;
}

UINT_PTR CALLBACK OverlayFileDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
    auto* context = ofn != nullptr ? reinterpret_cast<SheetContext*>(ofn->lCustData) : nullptr;
    if (context != nullptr) {
      LoadPageTexts(context, dialog, kTemplate);
      for (const auto& label : kLabels) {
        if (const HWND control = GetDlgItem(dialog, label.control)) {
          SetWindowTextW(control, LoadUIString(context->scLangLib, label.text | context->scLangCode));
        }
      }
    }
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(ofn));
    return TRUE;
  }
  SheetContext* context = sheet_of_dialog(dialog);
  if (context == nullptr) return FALSE;
  switch (message) {
    case WM_HELP:
    case WM_CONTEXTMENU:
      return AnswerHelpMessage(context, message, wParam, lParam, kHelpOverlayFile) ? TRUE : FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kFileList && HIWORD(wParam) == LBN_DBLCLK) {
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        return TRUE;
      }
      // The overlay files' type is the only one offered.
      return LOWORD(wParam) == kFileTypeList ? TRUE : FALSE;
    default:
      return FALSE;
  }
}

int BrowseOverlayFile(HWND page, SheetContext* context, BOOL record) {
  if (context == nullptr || context->scDevMode == nullptr) return 0;
  auto* texts = static_cast<DialogTexts*>(AllocRecord(sizeof(DialogTexts)));
  if (texts == nullptr) return 0;
  DRIVER_DEVMODE& d = *context->scDevMode;
  const DRVMODULE* module = context->scModule != nullptr ? context->scModule : process_module();
  copy_text(texts->file, kText, d.dmpOverlayFile);

  int result = 0;
  for (;;) {
    split_name(*texts);
    copy_text(texts->title, kText,
              LoadUIString(context->scLangLib, (record ? kRecordTitle : kChooseTitle) | context->scLangCode));
    WCHAR filter_text[kText] = {};
    LoadLanguageText(context->scLangLib, kFilterText | context->scLangCode, filter_text, static_cast<int>(kText));
    MakeOverlayFileFilter(filter_text, texts->filter, kText);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = page;
    ofn.hInstance = module != nullptr ? reinterpret_cast<HINSTANCE>(module->dialog_library) : nullptr;
    ofn.lpstrFilter = texts->filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = texts->file;
    ofn.nMaxFile = kText;
    ofn.lpstrInitialDir = texts->folder;
    ofn.lpstrTitle = texts->title;
    ofn.lpstrDefExt = u"rof";
    ofn.lCustData = reinterpret_cast<LPARAM>(context);
    ofn.lpfnHook = OverlayFileDlgHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(kTemplate);
    ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_PATHMUSTEXIST;
    if (!record) ofn.Flags |= OFN_FILEMUSTEXIST;

    const BOOL chosen = record ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) break;
    if (ofn.Flags & OFN_EXTENSIONDIFFERENT) {
      ShowUIMessage(context, page, kWrongExtensionMessage, MB_OK | MB_ICONWARNING);
      continue;
    }
    copy_text(d.dmpOverlayFile, MAX_PATH, texts->file);
    SetDlgItemTextW(page, 814, texts->file);
    context->scSelHistory = 0;
    SelectOverlayHistory(context, 0, texts->file);
    result = 1;
    break;
  }
  FreeRecord(texts);
  return result;
}

INT_PTR ShowOverlayFileDialog(HWND page, SheetContext* context, BOOL saveMode) {
  return BrowseOverlayFile(page, context, saveMode);
}
