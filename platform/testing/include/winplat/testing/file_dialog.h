// The file dialogs' side of the scripted user: whether a window is a file dialog being run now.
// Exported by libwinplat.
#pragma once

#include <winplat/user.h>

namespace winplat::testing {

bool is_file_dialog(HWND hwnd);

}  // namespace winplat::testing
