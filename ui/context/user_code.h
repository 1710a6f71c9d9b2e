// The rules of the User code page and of the service-switch editor that do not depend on their
// windows: which code controls may be used, the checks when the page is left or shown, the
// unlock with its confirmation and the lock at apply; the switch word as 32 check boxes and
// the texts that show it.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// Control ids of the User code page.
inline constexpr int kUserCodeFixedBox = 402;
inline constexpr int kUserCodeOnBox = 404;
inline constexpr int kUserCodeLabel = 405;
inline constexpr int kUserCodeEdit = 406;
inline constexpr int kUserCodeUnlock = 407;
inline constexpr int kUserCodeDigits = 8;

// Which code controls the page enables, from the sheet's lock, code and rights.
struct UserCodeControls {
  bool fixed_box;
  bool on_box;
  bool label;
  bool edit;
  bool unlock;
};
UserCodeControls user_code_controls(const SheetContext* context);

enum class UserCodeCheck { Leave, Show };

// The check when the page is left or shown, on the edit's text (at most eight characters are
// taken): the warnings 3077, 3078 and, when leaving with the code controls in use, the question
// 3076. TRUE: the text became dmpUserCodeString. FALSE: refused, nothing changed.
BOOL check_user_code(SheetContext* context, HWND page, const WCHAR* text, UserCodeCheck when, bool codeControlsEnabled);

// The unlock button: TRUE when the user confirmed 3075 and the code may be changed again.
BOOL unlock_user_code(SheetContext* context, HWND page);

// The page's apply: a code that is on and not empty is locked from now on.
void lock_applied_user_code(SheetContext* context);

// ---- Service switches ----------------------------------------------------------------------------

inline constexpr int kFirstSwitchBox = 1602;  // bit 0; box 1633 is bit 31
inline constexpr int kSwitchCount = 32;

// The word from the boxes' states (box 1602 + i is bit i), and a box's state in a word.
DWORD switch_word_of(const bool (&checked)[kSwitchCount]);
bool switch_is_set(DWORD word, int box);
// "[ %lx ]" of the editor (out holds 16 characters) and the About dialog's "%lx", empty for 0.
void format_switch_word_in_brackets(DWORD word, WCHAR* out);
void format_switch_word(DWORD word, WCHAR* out);
// What opening the editor from the About dialog does to the DEVMODE, whatever its outcome.
void toggle_image_correct(SheetContext* context);
