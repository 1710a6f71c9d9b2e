// The installer support library: what an outside installer calls to record the language the user
// chose, in its own `langsel.ini` and in the version-2 driver folder's `qumolang.ini`.
#pragma once

#include <winplat/windows.h>

namespace drvsetup {

// The user interface's language codes.
enum LanguageCode : DWORD {
  kLanguageEn = 0x0000,
  kLanguageDe = 0x1000,
  kLanguageFr = 0x2000,
  kLanguageIt = 0x3000,
  kLanguageNl = 0x4000,
  kLanguageEs = 0x5000,
  kLanguageSve = 0x6000,
  kLanguageNo = 0x7000,
  kLanguageDan = 0x8000,
  kLanguageJpn = 0xF000,
};

// The language code of a locale text such as "0407": its third and fourth characters, which must
// be its last, name the primary language in hexadecimal. Anything else, a NULL text or one shorter
// than two characters among it, is English.
DWORD language_of_locale(const char* locale);

// "LAN_" and the language's name; English for a code that names none.
const char16_t* language_tag(DWORD code);

// The code the last install call chose (process-wide, until the next call).
DWORD chosen_language();

}  // namespace drvsetup
