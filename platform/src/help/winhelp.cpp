// WinHelpW: no viewer, a journal of what would have been shown.
#include <winplat/help.h>
#include <winplat/kernel.h>
#include <winplat/testing/sheets.h>

#include <vector>

namespace {

std::vector<winplat::testing::WinHelpRecord>& journal() {
  static std::vector<winplat::testing::WinHelpRecord> records;
  return records;
}

// An id-pair table ends with its {0, 0} row; a table longer than any dialog holds is cut.
std::vector<std::pair<DWORD, DWORD>> copy_ids(ULONG_PTR data) {
  std::vector<std::pair<DWORD, DWORD>> ids;
  const auto* pairs = reinterpret_cast<const DWORD*>(data);
  if (pairs == nullptr) return ids;
  for (std::size_t row = 0; row < 4096 && pairs[2 * row] != 0; ++row) ids.emplace_back(pairs[2 * row], pairs[2 * row + 1]);
  return ids;
}

}  // namespace

namespace winplat::testing {

WINPLAT_EXPORT std::vector<WinHelpRecord> winhelp_journal() { return journal(); }
WINPLAT_EXPORT void clear_winhelp_journal() { journal().clear(); }

}  // namespace winplat::testing

extern "C" WINPLAT_EXPORT BOOL WINAPI WinHelpW(HWND hWndMain, LPCWSTR lpszHelp, UINT uCommand, ULONG_PTR dwData) {
  if (lpszHelp == nullptr && uCommand != HELP_QUIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winplat::testing::WinHelpRecord record;
  record.window = hWndMain;
  if (lpszHelp != nullptr) record.file = lpszHelp;
  record.command = uCommand;
  record.data = dwData;
  if (uCommand == HELP_WM_HELP || uCommand == HELP_CONTEXTMENU) record.ids = copy_ids(dwData);
  journal().push_back(std::move(record));
  return TRUE;
}
