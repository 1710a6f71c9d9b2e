// The user's default locale, the facts the system asks of a locale, and the ANSI code page.
//
// The stand-in machine has one locale for the user and the system alike; tests set it, and
// the country code as a user may have customised it, through winplat::testing.
#include "locale_state.h"

#include "code_pages.h"

#include <winplat/kernel.h>
#include <winplat/testing/locale.h>

#include <optional>
#include <string>
#include <string_view>

namespace winplat::nls {

namespace {

struct LocaleFacts {
  LCID lcid;
  std::u16string_view country;  // LOCALE_ICOUNTRY
  std::u16string_view ansi_code_page;  // LOCALE_IDEFAULTANSICODEPAGE
};

constexpr LocaleFacts locales[] = {
    {0x0401, u"966", u"1256"},  // Arabic, Saudi Arabia
    {0x0404, u"886", u"950"},   // Chinese, Taiwan
    {0x0405, u"420", u"1250"},  // Czech
    {0x0406, u"45", u"1252"},   // Danish
    {0x0407, u"49", u"1252"},   // German, Germany
    {0x0408, u"30", u"1253"},   // Greek
    {0x0409, u"1", u"1252"},    // English, United States
    {0x040A, u"34", u"1252"},   // Spanish, traditional sort
    {0x040B, u"358", u"1252"},  // Finnish
    {0x040C, u"33", u"1252"},   // French, France
    {0x040D, u"972", u"1255"},  // Hebrew
    {0x040E, u"36", u"1250"},   // Hungarian
    {0x0410, u"39", u"1252"},   // Italian, Italy
    {0x0411, u"81", u"932"},    // Japanese
    {0x0412, u"82", u"949"},    // Korean
    {0x0413, u"31", u"1252"},   // Dutch, Netherlands
    {0x0414, u"47", u"1252"},   // Norwegian (Bokmal)
    {0x0415, u"48", u"1250"},   // Polish
    {0x0416, u"55", u"1252"},   // Portuguese, Brazil
    {0x0419, u"7", u"1251"},    // Russian
    {0x041D, u"46", u"1252"},   // Swedish
    {0x041E, u"66", u"874"},    // Thai
    {0x041F, u"90", u"1254"},   // Turkish
    {0x0425, u"372", u"1257"},  // Estonian
    {0x0804, u"86", u"936"},    // Chinese, PRC
    {0x0807, u"41", u"1252"},   // German, Switzerland
    {0x0809, u"44", u"1252"},   // English, United Kingdom
    {0x080A, u"52", u"1252"},   // Spanish, Mexico
    {0x080C, u"32", u"1252"},   // French, Belgium
    {0x0813, u"32", u"1252"},   // Dutch, Belgium
    {0x0816, u"351", u"1252"},  // Portuguese, Portugal
    {0x0C04, u"852", u"950"},   // Chinese, Hong Kong
    {0x0C0A, u"34", u"1252"},   // Spanish, modern sort
    {0x0C0C, u"2", u"1252"},    // French, Canada
    {0x1004, u"65", u"936"},    // Chinese, Singapore
    {0x1009, u"2", u"1252"},    // English, Canada
};

constexpr LCID default_lcid = 0x0409;
constexpr UINT default_ansi_code_page = 1252;

struct LocaleState {
  LCID user_lcid = default_lcid;
  std::optional<std::u16string> user_country;  // the user's customised country code
  UINT ansi_code_page = default_ansi_code_page;
};

LocaleState& state() {
  static LocaleState instance;
  return instance;
}

// A sublanguage the machine does not list takes the facts of its primary language's first
// row (so a resource language such as 0x0815 still has Polish's code page).
const LocaleFacts* find_locale(LCID lcid) {
  for (const auto& facts : locales) {
    if (facts.lcid == lcid) return &facts;
  }
  for (const auto& facts : locales) {
    if (PRIMARYLANGID(LANGIDFROMLCID(facts.lcid)) == PRIMARYLANGID(LANGIDFROMLCID(lcid))) return &facts;
  }
  return nullptr;
}

// The neutral and default identifiers stand for the one locale of the machine.
LCID resolve_lcid(LCID lcid) {
  if (lcid == 0 || lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT) return state().user_lcid;
  return lcid;
}

}  // namespace

UINT ansi_code_page() { return state().ansi_code_page; }

}  // namespace winplat::nls

// ---- Exports -----------------------------------------------------------------------------

extern "C" LCID WINAPI GetUserDefaultLCID() { return winplat::nls::state().user_lcid; }

extern "C" UINT WINAPI GetACP() { return winplat::nls::state().ansi_code_page; }

extern "C" int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  using namespace winplat::nls;
  if (cchData < 0 || (cchData > 0 && lpLCData == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool use_override = (LCType & LOCALE_NOUSEROVERRIDE) == 0;
  const LCTYPE type = LCType & ~static_cast<LCTYPE>(LOCALE_NOUSEROVERRIDE);
  if (type != LOCALE_ICOUNTRY && type != LOCALE_IDEFAULTANSICODEPAGE) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }

  const LCID lcid = resolve_lcid(Locale);
  const LocaleFacts* facts = find_locale(lcid);
  std::u16string_view text;
  if (type == LOCALE_ICOUNTRY && use_override && lcid == state().user_lcid && state().user_country) {
    text = *state().user_country;
  } else if (facts != nullptr) {
    text = type == LOCALE_ICOUNTRY ? facts->country : facts->ansi_code_page;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  const int needed = static_cast<int>(text.size()) + 1;
  if (cchData == 0) return needed;
  if (cchData < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(lpLCData, text.size());
  lpLCData[text.size()] = 0;
  return needed;
}

namespace winplat::testing {

WINPLAT_EXPORT void set_user_locale(LCID lcid) {
  nls::state().user_lcid = lcid;
  nls::state().user_country.reset();
}

WINPLAT_EXPORT void set_user_country(std::u16string_view country) {
  nls::state().user_country = std::u16string(country);
}

WINPLAT_EXPORT bool set_ansi_code_page(UINT code_page) {
  if (code_page == CP_ACP || code_page == CP_THREAD_ACP || code_page == CP_UTF8) return false;
  if (nls::find_code_page(code_page, nls::default_ansi_code_page) == nullptr) return false;
  nls::state().ansi_code_page = code_page;
  return true;
}

WINPLAT_EXPORT void reset_locale() { nls::state() = nls::LocaleState{}; }

}  // namespace winplat::testing
