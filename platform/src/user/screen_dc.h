// The screen's DC: what GetDC(NULL) hands out and CreateDCW makes for the display.
#pragma once

#include <winplat/types.h>

namespace winplat::user {

// A new DC drawing on the whole screen; DeleteDC ends it. NULL when no surface can be made.
HDC create_screen_dc();

}  // namespace winplat::user
