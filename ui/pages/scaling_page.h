// The Scaling page: no scaling, fit to a chosen output paper, or a zoom percentage with the
// chosen paper fed.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

void UpdateScalingPage(HWND page, SheetContext* context);
// Enables the target controls, with the enabled or disabled form of the two small pictures.
void EnableScalingTargetGroup(HMODULE languageLibrary, HWND page, BOOL enable);
