// The Overlay page's file dialog: the common open or save dialog on the control library's
// template 35, to choose the form overlay file to print with or to name the file to record.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

#include <cstddef>

// 1 when a file was chosen (the DEVMODE names it and it is the newest history entry), else 0.
int BrowseOverlayFile(HWND page, SheetContext* context, BOOL record);
// The dialog's hook: the dialog's texts, help, a double click in the file list as OK, and the
// file-type list held on its first type.
UINT_PTR CALLBACK OverlayFileDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The filter of the dialog from its text: the text's last character separates the pairs and
// becomes NUL wherever it stands; a text too short to hold a pair gives the filter of all files.
// out holds capacity characters.
void MakeOverlayFileFilter(const WCHAR* text, WCHAR* out, std::size_t capacity);
