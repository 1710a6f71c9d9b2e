// The lock-down of page controls: without the right to write the printer's settings the
// printer-setting controls are disabled (on NT 4 without permission the document controls too),
// and under Terminal Services the overlay and watermark controls, with those settings reset.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

#include <span>

int LockDownPageControls(HWND page, SheetContext* context);

// The three lists of control ids (-1 is the pages' static group frames).
std::span<const int> printer_setting_controls();
std::span<const int> document_setting_controls();
std::span<const int> terminal_services_controls();
