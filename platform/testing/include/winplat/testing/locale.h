// The user's locale and the system's ANSI code page as a test sets them.
//
// The settings are process-wide and outlive a test. Creating a MachineRoot, and destroying
// one, resets them to the defaults below, so every test on a fresh root starts from the same
// known locale and code page; a test that changes them without a root of its own calls
// reset_locale() in its set-up and tear-down. A setting made before a root is created does not
// survive it: set it after.
#pragma once

#include <winplat/nls.h>

#include <string_view>

namespace winplat::testing {

// The user's default locale (GetUserDefaultLCID). Its country code (LOCALE_ICOUNTRY) is the
// locale's own, or none for a locale the platform does not know, until set_user_country
// overrides it.
void set_user_locale(LCID lcid);
// The country code text of the user's locale, as a user may have customised it.
void set_user_country(std::u16string_view country);
// The system's ANSI code page (GetACP, CP_ACP). Returns false, and changes nothing, for a
// code page the platform cannot convert or that cannot be an ANSI code page (UTF-8).
bool set_ansi_code_page(UINT code_page);
// The defaults of a fresh machine: locale 0x0409, country "1", ANSI code page 1252.
void reset_locale();

}  // namespace winplat::testing
