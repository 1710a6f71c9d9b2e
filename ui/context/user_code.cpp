// The User code page's rules and the service-switch word (see user_code.h).
#include "ui/context/user_code.h"

#include "ui/context/text_routines.h"

#include <winplat/user_text.h>

namespace {

// Keeps the User code page's rules apart from its window. user_code_controls decides what may be
// edited from the lock flag, the code switch and the sheet's rights; check_user_code validates the
// edit's text and stores it. unlock_user_code and lock_applied_user_code flip scUserCodeOn between
// locked and unlocked. The service-switch helpers pack 32 box states into one word and format it
// in hexadecimal.
constexpr WORD kMessageUnlock = 3075;
constexpr WORD kMessageApplyCode = 3076;
constexpr WORD kMessageFixedNeedsCode = 3077;
constexpr WORD kMessageDigitsOnly = 3078;

}  // namespace

UserCodeControls user_code_controls(const SheetContext* context) {
  // With no context or DEVMODE every control stays enabled.
  UserCodeControls controls{true, true, true, true, true};
  if (context == nullptr || context->scDevMode == nullptr) return controls;
  // scUserCodeOn set means locked: the on box, label and edit are then disabled, and the edit
  // additionally needs the code switched on.
  const bool unlocked = context->scUserCodeOn == 0;
  controls.on_box = unlocked;
  controls.label = unlocked;
  controls.edit = unlocked && context->scDevMode->dmpUserCode != 0;
  // Only an administrator on the printer's own machine fixes the code for everyone; on a
  // connection whose code the administrator fixed nothing may be changed.
  const bool may_write = context->scMayWritePrinter != 0;
  const bool fixed_remotely = context->scSettings != nullptr && (context->scSettings->sbUserCodeFlag & 4) != 0;
  // A local writer keeps the lock-dependent states; a remote writer whose code is not fixed loses
  // only the fixed box; anyone else gets every control disabled, the unlock button included.
  if (may_write && context->scLocalPrinter != 0) return controls;
  if (may_write && !fixed_remotely) {
    controls.fixed_box = false;
    return controls;
  }
  return UserCodeControls{false, false, false, false, false};
}

BOOL check_user_code(SheetContext* context, HWND page, const WCHAR* text, UserCodeCheck when,
                     bool codeControlsEnabled) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  DRIVER_DEVMODE& d = *context->scDevMode;
  WCHAR code[kUserCodeDigits + 1] = {};
  for (int i = 0; text != nullptr && i < kUserCodeDigits && text[i] != 0; ++i) code[i] = text[i];
  // Checks run in order and the first failure warns and returns: fixed without the code on gives
  // 3077, the code on with empty text gives 3078, and any non-digit gives 3078, e.g. "12a4" stops
  // at 'a'.
  if (context->scUserCodeFixed != 0 && d.dmpUserCode == 0) {
    ShowUIMessage(context, page, kMessageFixedNeedsCode, MB_ICONWARNING);
    return FALSE;
  }
  if (d.dmpUserCode != 0 && code[0] == 0) {
    ShowUIMessage(context, page, kMessageDigitsOnly, MB_ICONWARNING);
    return FALSE;
  }
  for (const WCHAR c : code) {
    if (c == 0) break;
    if (c < u'0' || c > u'9') {
      ShowUIMessage(context, page, kMessageDigitsOnly, MB_ICONWARNING);
      return FALSE;
    }
  }
  // Only leaving with the controls in use asks 3076; Cancel refuses and keeps the old string.
  if (when == UserCodeCheck::Leave && codeControlsEnabled &&
      ShowUIMessage(context, page, kMessageApplyCode, MB_ICONWARNING | MB_OKCANCEL) != IDOK) {
    return FALSE;
  }
  // At most eight digits were taken, so they fit the 16-character field with its terminator.
  copy_text(d.dmpUserCodeString, 16, code);
  return TRUE;
}

BOOL unlock_user_code(SheetContext* context, HWND page) {
  if (context == nullptr) return FALSE;
  if (ShowUIMessage(context, page, kMessageUnlock, MB_ICONWARNING | MB_OKCANCEL) != IDOK) return FALSE;
  context->scUserCodeOn = 0;
  return TRUE;
}

void lock_applied_user_code(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  // Locks only when both a code string and the code switch are present; otherwise the lock state
  // is left unchanged.
  if (context->scDevMode->dmpUserCodeString[0] != 0 && context->scDevMode->dmpUserCode != 0) context->scUserCodeOn = 1;
}

DWORD switch_word_of(const bool (&checked)[kSwitchCount]) {
  DWORD word = 0;
  // Shifting from bit 31 down leaves checked[i] in bit i, e.g. boxes 0 and 4 checked give 0x11.
  for (int i = kSwitchCount - 1; i >= 0; --i) word = (word << 1) | (checked[i] ? 1u : 0u);
  return word;
}

bool switch_is_set(DWORD word, int box) {
  const int bit = box - kFirstSwitchBox;
  // Box 1606 tests bit 4; boxes outside 1602 to 1633 read as clear.
  return bit >= 0 && bit < kSwitchCount && ((word >> bit) & 1) != 0;
}

void format_switch_word_in_brackets(DWORD word, WCHAR* out) {
  wsprintfW(out, u"[ %lx ]", static_cast<unsigned long>(word));
}

void format_switch_word(DWORD word, WCHAR* out) {
  out[0] = 0;
  if (word != 0) wsprintfW(out, u"%lx", static_cast<unsigned long>(word));
}

void toggle_image_correct(SheetContext* context) {
  // XOR flips the 0x80 bit, so two openings restore the original value.
  if (context != nullptr && context->scDevMode != nullptr) context->scDevMode->dmpImageCorrect ^= 0x80;
}
