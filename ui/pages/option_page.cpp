// The device sheet's Option page: the option trays and the installed memory written into the
// working DEVMODE, the printer's picture by model and trays, and the apply that hands both to
// the device settings. The copier models' messages go to their option configuration page.
#include "ui/pages/option_page.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/copier/tray_tables.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/option_config_page.h"

#include "rules/wide_string.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/user_text.h>

#include <cstring>
#include <iterator>

namespace {

// Template id of the Option page for models that are not copiers.
constexpr int kTemplate = 19;
constexpr int kFontButton = 319;
constexpr int kAboutButton = 318;
constexpr int kHelpPicture = 320;
constexpr int kHintBox = 321;
constexpr int kHelpButton = 322;
// Hidden, disabled controls whose rectangles give the compact layout's positions.
constexpr int kFirstPlaceholder = 323;  // 323..328
constexpr int kPlaceholderCount = 6;

constexpr UINT kStringTitle = 1900;
constexpr UINT kStringMemory = 1180;
constexpr UINT kStringMemoryMore = 1181;
// Compared with scLangCode to choose the memory texts.
constexpr DWORD kJapanese = 0xF000;

constexpr DWORD kHelpContext = 1028;
constexpr DWORD kHelpContextEarlier = 15;
constexpr DWORD kHelpContextSmallEarlier = 1146;

constexpr WCHAR kDuplexModel[] = u"OKAVA Quelm Color C320";
constexpr WCHAR kSmallEarlierModel[] = u"OKAVA Quelm Color C300";

// The pictures of a family of models: no option tray, one, two.
struct PictureRow {
  // Up to two model names per row; a nullptr slot is skipped.
  const WCHAR* models[2];
  // Indexed by option_tray_state: 0, 1 or 2 option trays.
  const WCHAR* names[3];
};
constexpr PictureRow kPictures[] = {
    {{u"OKAVA Quelm Color C700", u"OKAVA Quelm Color C710"}, {u"uxaop1", u"uxaop12", u"uxaop123"}},
    {{u"OKAVA Quelm Color C710D", nullptr}, {u"uxeop1", u"uxeop12", u"uxeop123"}},
    {{u"OKAVA Quelm Color C300", u"OKAVA Quelm Color C310"}, {u"uxbop1", u"uxbop12", u"uxbop1"}},
    {{u"OKAVA Quelm Color C610", u"OKAVA Quelm Color C620"}, {u"uxcop1", u"uxcop12", u"uxcop123"}},
};

// The models whose page may take the compact layout.
constexpr const WCHAR* kCompactModels[] = {u"OKAVA Quelm Color C700", u"OKAVA Quelm Color C710",
                                           u"OKAVA Quelm Color C710D", u"OKAVA Quelm Color C300",
                                           u"OKAVA Quelm Color C310"};

// A null module gives a null descriptor; every caller checks for it.
const MODEL_DESCRIPTOR* descriptor_of_sheet(const SheetContext* context) {
  return context->scModule != nullptr ? context->scModule->descriptor : nullptr;
}

bool is_model(const SheetContext* context, const WCHAR* name) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of_sheet(context);
  return descriptor != nullptr && WStrCmp(descriptor->mdModelName, name) == 0;
}

// Bit 0 of mdFlags. When it is set, the page keeps the full layout, hides the Font button and uses
// kHelpContext.
bool flag_bit_set(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of_sheet(context);
  return descriptor != nullptr && (descriptor->mdFlags & 1) != 0;
}

const WCHAR* text_of(const SheetContext* context, UINT id) {
  return LoadUIString(context->scLangLib, static_cast<UINT>(context->scLangCode) | id);
}

void set_result(HWND page, LONG_PTR result) { SetWindowLongPtrW(page, DWLP_MSGRESULT, result); }

void hide_and_disable(HWND page, int id) {
  if (const HWND control = GetDlgItem(page, id)) {
    ShowWindow(control, SW_HIDE);
    EnableWindow(control, FALSE);
  }
}

// The earlier models without the Letter flag keep their help in another book.
DWORD help_context(const SheetContext* context) {
  if (flag_bit_set(context)) return kHelpContext;
  return is_model(context, kSmallEarlierModel) ? kHelpContextSmallEarlier : kHelpContextEarlier;
}

// The controls take the placeholders' places, in this order, on the compact layout.
void take_compact_layout(HWND page, const SheetContext* context) {
  // Only listed models without the flag bit move their controls. Each control takes its
  // placeholder's rectangle, mapped from screen to page coordinates.
  bool compact = false;
  for (const WCHAR* model : kCompactModels) compact = compact || is_model(context, model);
  if (!compact || flag_bit_set(context)) return;
  // Position i in this array pairs with placeholder kFirstPlaceholder + i.
  constexpr int kMoved[kPlaceholderCount] = {kOptionTrayCombo, kOptionMemoryCombo, kFontButton,
                                             kAboutButton,     kHelpPicture,       kHintBox};
  for (int index = 0; index < kPlaceholderCount; ++index) {
    const HWND place = GetDlgItem(page, kFirstPlaceholder + index);
    const HWND control = GetDlgItem(page, kMoved[index]);
    if (place == nullptr || control == nullptr) continue;
    RECT r{};
    GetWindowRect(place, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

// The row count is clamped to the array's capacity. Each item's data is the option's value. The
// row at the state's position is selected, so row order matches states 0, 1 and 2.
void fill_tray_combo(HWND page, const SheetContext* context, const MODEL_DESCRIPTOR& descriptor, int state) {
  const HWND combo = GetDlgItem(page, kOptionTrayCombo);
  if (combo == nullptr) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const int capacity = static_cast<int>(std::size(descriptor.mdListA));
  const int rows = descriptor.mdListACount < capacity ? descriptor.mdListACount : capacity;
  for (int row = 0; row < rows; ++row) {
    const OPTION& option = descriptor.mdListA[row];
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(text_of(context, static_cast<UINT>(option.string_id))));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), option.value);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(state), 0);
}

// The memory count is clamped to the array's capacity, so a larger mdMemoryCount cannot read past
// the list.
int memory_rows(const MODEL_DESCRIPTOR& descriptor) {
  const int capacity = static_cast<int>(std::size(descriptor.mdMemoryList));
  return descriptor.mdMemoryCount < capacity ? descriptor.mdMemoryCount : capacity;
}

void fill_memory_combo(HWND page, const SheetContext* context, const MODEL_DESCRIPTOR& descriptor) {
  const HWND combo = GetDlgItem(page, kOptionMemoryCombo);
  if (combo == nullptr) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const int rows = memory_rows(descriptor);
  // Option values are divided by 1024 for display; this is the first row's size, the base for the
  // added-memory figure.
  const INT first_mb = rows > 0 ? descriptor.mdMemoryList[0].value / 1024 : 0;
  WORD selected = 0;
  for (int row = 0; row < rows; ++row) {
    const OPTION& option = descriptor.mdMemoryList[row];
    const INT mb = option.value / 1024;
    WCHAR format[128];
    WCHAR text[160];
    // In Japanese each row has its own format. The kStringMemoryMore row shows both the total and
    // the amount over the first row: with a first row of 64 and a row of 192, it shows 192 and
    // 128. Other languages use one shared format with the size only.
    if (context->scLangCode == kJapanese) {
      // The Japanese texts name the added memory beside the size.
      copy_text(format, std::size(format), text_of(context, static_cast<UINT>(option.string_id)));
      if (static_cast<UINT>(option.string_id) == kStringMemoryMore) {
        wsprintfW(text, format, mb, mb - first_mb);
      } else {
        wsprintfW(text, format, mb);
      }
    } else {
      copy_text(format, std::size(format), text_of(context, kStringMemory));
      wsprintfW(text, format, mb);
    }
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), option.value);
    // The stored memory total picks the row; with no match, row 0 stays selected.
    if (static_cast<DWORD>(option.value) == context->scDevMode->dmpTotalMemory) selected = static_cast<WORD>(row);
  }
  SendMessageW(combo, CB_SETCURSEL, selected, 0);
}

void refresh_picture(HWND page) {
  if (const HWND picture = GetDlgItem(page, kOptionPicture)) InvalidateRect(picture, nullptr, TRUE);
}

BOOL handle_command(SheetContext* context, HWND page, WORD id, WORD code) {
  DRIVER_DEVMODE* d = context->scDevMode;
  switch (id) {
    // The tray state maps back to the tray word: 0 gives 0, 1 gives 0x1, 2 gives 0x3. These are
    // the inverse of option_tray_state.
    case kOptionTrayCombo: {
      if (code != CBN_SELCHANGE) return FALSE;
      const LRESULT index = SendDlgItemMessageW(page, kOptionTrayCombo, CB_GETCURSEL, 0, 0);
      if (index < 0) return TRUE;
      const LRESULT value = SendDlgItemMessageW(page, kOptionTrayCombo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
      d->dmpTrayField[1] = 0;
      if (value == 1) d->dmpTrayField[1] = 0x1;
      if (value == 2) d->dmpTrayField[1] = 0x3;
      // On the duplex model, choosing no option tray also removes the duplex unit.
      if (value == 0 && is_model(context, kDuplexModel)) {
        // The duplex unit sits in the first option tray's place.
        CheckDlgButton(page, kOptionDuplexBox, BST_UNCHECKED);
        d->dmpSourceOption &= ~1u;
      }
      RefreshOptionPage(page, context);
      refresh_picture(page);
      return TRUE;
    }
    case kOptionMemoryCombo: {
      if (code != CBN_SELCHANGE) return FALSE;
      const LRESULT index = SendDlgItemMessageW(page, kOptionMemoryCombo, CB_GETCURSEL, 0, 0);
      const MODEL_DESCRIPTOR* descriptor = descriptor_of_sheet(context);
      // The index is checked against the clamped row count before the descriptor is indexed.
      if (descriptor != nullptr && index >= 0 && index < memory_rows(*descriptor)) {
        d->dmpTotalMemory = static_cast<DWORD>(descriptor->mdMemoryList[index].value);
      }
      return TRUE;
    }
    // Handled on any notification code. Checking the box sets the source bit and bit 0x1 of the
    // tray word, so at least one option tray is shown. Clearing it resets the duplex settings
    // group.
    case kOptionDuplexBox:
      if (IsDlgButtonChecked(page, kOptionDuplexBox) == BST_CHECKED) {
        d->dmpSourceOption |= 1u;
        d->dmpTrayField[1] |= 0x1;
      } else {
        d->dmpSourceOption &= ~1u;
        ResetSettingsGroup(context, kGroupDuplex);
      }
      RefreshOptionPage(page, context);
      refresh_picture(page);
      return TRUE;
    // These buttons only take the focus here.
    case kAboutButton:
    case kFontButton:
      SetFocus(GetDlgItem(page, id));
      return TRUE;
    case kHelpButton:
      WinHelpW(page, context->scHelpFile, HELP_CONTEXT, flag_bit_set(context) ? kHelpContext : kHelpContextEarlier);
      SetFocus(GetDlgItem(page, kHelpButton));
      return TRUE;
    default:
      return FALSE;
  }
}

void apply_page(SheetContext* context, HWND page) {
  // The duplex check box's check runs for its one model; the settings stand whatever it says.
  if (is_model(context, kDuplexModel)) CheckSettingCombination(page, context, kTemplate, kOptionDuplexBox, 0, 0);
  // The working settings become the committed ones. Unlike the configuration page, this apply
  // saves nothing itself; it only sets kSheetSaveDevice.
  std::memcpy(&context->scBaseDevMode, context->scDevMode, sizeof(DRIVER_DEVMODE));
  std::memcpy(&context->scBaseSettings, context->scSettings, sizeof(SETTINGS_BLOCK));
  context->scFlags |= kSheetSaveDevice;
  set_result(page, PSNRET_NOERROR);
}

// Traits for the shared page handler: hints, help and cursors for this page.
constexpr PageTraits kTraits{kTemplate, kHintBox, static_cast<int>(kHelpContext), kHelpOption, nullptr, nullptr,
                             nullptr,   false};

}  // namespace

// ---- Option page ------------------------------------------------------------------------------

int option_tray_state(WORD trayWord) {
  // With bit 0 clear the state is 0 whatever bit 1 holds: 0x2 gives 0, 0x1 gives 1, 0x3 gives 2.
  if ((trayWord & 0x1) == 0) return 0;
  return (trayWord & 0x2) != 0 ? 2 : 1;
}

// The duplex model has its own names. Its state 1 picture depends on source bit 0, and states 0
// and 2 share one name. For an unknown model, an out-of-range state or a null name, it returns
// nullptr, and the picture text is left unchanged.
const WCHAR* option_picture_name(const WCHAR* modelName, int state, DWORD sourceOption) {
  if (modelName == nullptr || state < 0 || state > 2) return nullptr;
  if (WStrCmp(modelName, kDuplexModel) == 0) {
    if (state == 1) return (sourceOption & 1) != 0 ? u"uxdop12d" : u"uxdop12";
    return u"uxdop1";
  }
  for (const PictureRow& row : kPictures) {
    for (const WCHAR* model : row.models) {
      if (model != nullptr && WStrCmp(modelName, model) == 0) return row.names[state];
    }
  }
  return nullptr;
}

void RefreshOptionPage(HWND window, SheetContext* context) {
  // Returns without changes on a null window, context, DEVMODE or descriptor.
  if (window == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  const MODEL_DESCRIPTOR* descriptor = descriptor_of_sheet(context);
  if (descriptor == nullptr) return;
  const DRIVER_DEVMODE* d = context->scDevMode;
  // The Font button stays only on models without the flag bit whose feature word 4 has its high
  // bit set.
  if ((descriptor->mdFlags & 1) != 0 || (descriptor->mdFeatureWords[4] & 0x80000000u) == 0) {
    hide_and_disable(window, kFontButton);
  }
  const int state = option_tray_state(d->dmpTrayField[1]);
  fill_tray_combo(window, context, *descriptor, state);
  if (const WCHAR* picture = option_picture_name(descriptor->mdModelName, state, d->dmpSourceOption)) {
    SetDlgItemTextW(window, kOptionPicture, picture);
  }
  fill_memory_combo(window, context, *descriptor);
  if (is_model(context, kDuplexModel)) {
    CheckDlgButton(window, kOptionDuplexBox, (d->dmpSourceOption & 1) != 0 ? BST_CHECKED : BST_UNCHECKED);
  } else {
    hide_and_disable(window, kOptionDuplexBox);
  }
  // Without permission the three editing controls are disabled; LockDownPageControls then runs
  // last over the whole page.
  if ((context->scFlags & kSheetNoPermission) != 0) {
    for (const int id : {kOptionTrayCombo, kOptionMemoryCombo, kOptionDuplexBox}) {
      if (const HWND control = GetDlgItem(window, id)) EnableWindow(control, FALSE);
    }
  }
  LockDownPageControls(window, context);
}

BOOL OptionPageProc(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(window, text_of(context, kStringTitle));
      LoadPageTexts(context, window, kTemplate);
      // The placeholders' rectangles are read first; after that every placeholder is hidden, on
      // every model.
      take_compact_layout(window, context);
      for (int index = 0; index < kPlaceholderCount; ++index) hide_and_disable(window, kFirstPlaceholder + index);
      RefreshOptionPage(window, context);
      return TRUE;
    case WM_COMMAND:
      if (handle_command(context, window, LOWORD(wParam), HIWORD(wParam))) return TRUE;
      break;
    case WM_NOTIFY:
      // The help topic follows the model, unlike the Help button, which uses only two contexts.
      if (HandleOptionPageNotify(context, window, lParam, help_context(context), apply_page)) return TRUE;
      break;
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kTraits, context, window, message, wParam, lParam));
}

// The page kinds of the Option page (templates 19 and 61) share one dialog procedure.
BOOL OptionPageHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Copier models go to the option configuration page. A null context falls through to
  // OptionPageProc, which returns FALSE.
  if (context != nullptr && copier_model_of(context->scModule) != CopierModel::None) {
    return OptionConfigPageProc(context, window, message, wParam, lParam);
  }
  return OptionPageProc(context, window, message, wParam, lParam);
}
