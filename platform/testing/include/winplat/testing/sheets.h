// Property sheets and WinHelp as tests see them: which window is a sheet, its current page and
// tab titles, and the journal of WinHelp calls. Exported by libwinplat.
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

#include <string>
#include <vector>

namespace winplat::testing {

// Whether the window is the frame of a property sheet that is open.
bool is_property_sheet(HWND window);
// The sheet's current page window (NULL: none, or not a sheet).
HWND current_sheet_page(HWND sheet);
// The titles of the sheet's tabs, in page order.
std::vector<std::u16string> sheet_tab_titles(HWND sheet);

struct WinHelpRecord {
  HWND window = nullptr;
  std::u16string file;
  UINT command = 0;
  ULONG_PTR data = 0;
  // HELP_WM_HELP and HELP_CONTEXTMENU: the {control id, context id} pairs, up to the {0, 0} row.
  std::vector<std::pair<DWORD, DWORD>> ids;
};
std::vector<WinHelpRecord> winhelp_journal();
void clear_winhelp_journal();

}  // namespace winplat::testing
