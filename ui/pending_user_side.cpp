// Routines the pages call whose rules are not part of this build yet: every change is accepted.
#include "ui/settings_check.h"

BOOL CheckSettingCombination(HWND, SheetContext*, int, int, INT_PTR, INT_PTR) { return TRUE; }
