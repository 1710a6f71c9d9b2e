// The Quality page's controls (see quality_page.h).
#include "ui/quality/quality_page.h"

#include "ui/context/lock_down.h"
#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"
#include "ui/quality/quality_choices.h"

#include <string_view>

namespace {

// Four modes, so pictures 153..156 and radios 157..160.
constexpr int kModeCount = 4;
// Bit 7: in dmp1004 it marks the locked slot; in dmpQualityMode the same bit is kQualityCustom, so
// one mask tests either.
constexpr BYTE kLockedModes = 0x80;

HWND item(HWND page, int id) { return GetDlgItem(page, id); }

// An id the template lacks is skipped.
void enable(HWND page, int id, bool on) {
  if (item(page, id) != nullptr) EnableWindow(item(page, id), on ? TRUE : FALSE);
}

// The text starts empty before the load; the string id is 2163 plus the mode with the language
// code added, so mode 2 uses 2165.
void set_description(HWND page, const SheetContext* context, int mode) {
  WCHAR text[256];
  text[0] = 0;
  LoadLanguageText(context->scLangLib, static_cast<UINT>(kQualityDescriptionString + mode) | context->scLangCode, text,
                   256);
  if (item(page, kQualityDescription) != nullptr) SetWindowTextW(item(page, kQualityDescription), text);
}

// "qty_mode1".."qty_mode4", "qty_c_mode…" for a slot whose values are not the mode's factory
// values, with "_d" while the mode controls are disabled.
void set_mode_picture(HWND page, const SheetContext* context, int mode, bool disabled) {
  const HWND picture = item(page, kQualityFirstPicture + mode);
  if (picture == nullptr) return;
  const auto* presets = context->scModule != nullptr ? static_cast<const QualityPreset*>(context->scModule->work_buffer) : nullptr;
  const bool second = (context->scDevMode->dmpQualityMode & kQualitySecondVariant) != 0;
  // The second variant's slots follow the first's: mode 1 in the second variant reads slot 5. A
  // nonzero IconID marks a slot changed from its factory values.
  const bool changed = presets != nullptr && presets[mode + (second ? 4 : 0)].IconID != 0;
  WCHAR name[16];
  // The longest name, "qty_c_mode" plus digit and "_d", is 13 characters plus the terminator,
  // within 16.
  copy_text(name, 16, changed ? u"qty_c_mode" : u"qty_mode");
  const WCHAR digit[2] = {static_cast<WCHAR>(u'1' + mode), 0};
  append_text(name, 16, digit);
  if (disabled) append_text(name, 16, u"_d");
  // The picture takes its new name as window text and is repainted at once rather than at the next
  // paint.
  SetWindowTextW(picture, name);
  InvalidateRect(picture, nullptr, TRUE);
  UpdateWindow(picture);
}

}  // namespace

// Only a control whose class reads "BUTTON" or "Button" (first letter either case, the rest all
// upper or all lower) is returned; a static label under the same id gives null.
HWND QualityButton(HWND page, int id) {
  const HWND control = item(page, id);
  if (control == nullptr) return nullptr;
  WCHAR name[16];
  if (GetClassNameW(control, name, 16) == 0) return nullptr;
  const std::u16string_view cls(name);
  return cls.size() == 6 && (cls[0] == u'B' || cls[0] == u'b') && (cls.substr(1) == u"UTTON" || cls.substr(1) == u"utton")
             ? control
             : nullptr;
}

void UpdateQualityControls(HWND page, int disable, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const bool on = disable == 0;
  // The picture ids run straight into the radio ids, so this loop covers 153 through 160.
  for (int id = kQualityFirstPicture; id < kQualityFirstRadio + kModeCount; ++id) enable(page, id, on);
  for (int id : {kQualityDescription, kQualitySecondVariantRadio, kQualityFirstVariantRadio, kQualityModeFrame,
                 kQualityVariantFrame}) {
    enable(page, id, on);
  }
  // The custom button follows the custom bit alone, not disable.
  enable(page, kQualityCustomButton, (d.dmpQualityMode & kQualityCustom) != 0);
  // A locked slot keeps the custom check from changing.
  enable(page, kQualityCustomCheck, (d.dmp1004 & kLockedModes) == 0);
  for (int mode = 0; mode < kModeCount; ++mode) set_mode_picture(page, context, mode, !on);
  LockDownPageControls(page, context);
}

void RefreshQualityPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // The low two bits pick the radio: mode 3 checks 160.
  const int mode = d.dmpQualityMode & kQualityModeMask;
  CheckRadioButton(page, kQualityFirstRadio, kQualityFirstRadio + kModeCount - 1, kQualityFirstRadio + mode);
  set_description(page, context, mode);
  // The second variant's id is the lower one, so it comes first in the range CheckRadioButton
  // takes.
  CheckRadioButton(page, kQualitySecondVariantRadio, kQualityFirstVariantRadio,
                   (d.dmpQualityMode & kQualitySecondVariant) != 0 ? kQualitySecondVariantRadio : kQualityFirstVariantRadio);
  CheckDlgButton(page, kQualityCustomCheck, (d.dmpQualityMode & kQualityCustom) != 0 ? BST_CHECKED : BST_UNCHECKED);
  // Mode controls are disabled while either the slot is locked or custom settings are on.
  UpdateQualityControls(page, (d.dmp1004 | d.dmpQualityMode) & kLockedModes, context);
  CheckDlgButton(page, kQualityTonerCheck, d.dmpSaveToner == 1 ? BST_CHECKED : BST_UNCHECKED);
  const bool locked = (d.dmp1004 & kLockedModes) != 0;
  // Where the template has labels under these ids, QualityButton gives null and they are left
  // untouched.
  if (const HWND check = QualityButton(page, kQualityLockCheck)) {
    SendMessageW(check, BM_SETCHECK, locked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  if (const HWND button = QualityButton(page, kQualityStoreButton)) EnableWindow(button, locked ? TRUE : FALSE);
  // Bit 0 of dmpExtFlags holds the user-presets check.
  if (const HWND check = QualityButton(page, kQualityUserPresetsCheck)) {
    SendMessageW(check, BM_SETCHECK, (d.dmpExtFlags & 1) != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}
