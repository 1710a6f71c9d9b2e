// The user's locale and the ANSI code page as the platform's calls see them.
#pragma once

#include <winplat/nls.h>

namespace winplat::nls {

UINT ansi_code_page();

}  // namespace winplat::nls
