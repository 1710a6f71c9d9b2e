// The installer support library's exports: the language the user chose, written as a decimal
// language code into the installer's `langsel.ini` or as a `LAN_*` tag into the version-2 driver
// folder's `qumolang.ini`, under the section the installer names.
#include "drvsetup.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/nls.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace drvsetup {
namespace {

HMODULE module_handle = nullptr;
DWORD chosen = kLanguageEn;

struct LocaleRow {
  std::string_view digits;
  DWORD code;
};

// The primary language ids the installer offers, as the locale text spells them.
constexpr std::array<LocaleRow, 13> locale_rows = {{
    {"09", kLanguageEn},
    {"07", kLanguageDe},
    {"0c", kLanguageFr},
    {"0C", kLanguageFr},
    {"10", kLanguageIt},
    {"13", kLanguageNl},
    {"0a", kLanguageEs},
    {"0A", kLanguageEs},
    {"1d", kLanguageSve},
    {"1D", kLanguageSve},
    {"14", kLanguageNo},
    {"06", kLanguageDan},
    {"11", kLanguageJpn},
}};

// The installer's section name as wide text in the ANSI code page: at most 63 characters and the
// terminator. False for a NULL name, which names no section to write.
bool section_of(const char* section, std::array<WCHAR, 64>& out) {
  if (section == nullptr) return false;
  out.fill(0);
  const std::size_t length = std::strlen(section);
  const int take = static_cast<int>(length < 63 ? length : 63);
  if (take == 0) return true;
  const int written = MultiByteToWideChar(CP_ACP, 0, section, take, out.data(), 63);
  out[written > 0 ? static_cast<std::size_t>(written) : 0] = 0;
  return true;
}

// <system directory>\spool\drivers\w32x86 followed by `tail`.
std::u16string driver_root_file(std::u16string_view tail) {
  std::array<WCHAR, MAX_PATH> system{};
  const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return {};
  std::u16string path(system.data(), length);
  path += u"\\spool\\drivers\\w32x86";
  path += tail;
  return path;
}

BOOL write_value(const char* section, const char* locale, const char16_t* key, const std::u16string& value,
                 std::u16string_view file_tail) {
  chosen = language_of_locale(locale);
  std::array<WCHAR, 64> name{};
  if (!section_of(section, name)) return FALSE;
  const std::u16string file = driver_root_file(file_tail);
  if (file.empty()) return FALSE;
  return WritePrivateProfileStringW(name.data(), key, value.c_str(), file.c_str());
}

}  // namespace

DWORD language_of_locale(const char* locale) {
  if (locale == nullptr || locale[0] == 0 || locale[1] == 0) return kLanguageEn;
  const std::string_view digits(locale + 2);
  for (const LocaleRow& row : locale_rows) {
    if (row.digits == digits) return row.code;
  }
  return kLanguageEn;
}

const char16_t* language_tag(DWORD code) {
  switch (code) {
    case kLanguageDe: return u"LAN_DE";
    case kLanguageFr: return u"LAN_FR";
    case kLanguageIt: return u"LAN_IT";
    case kLanguageNl: return u"LAN_NL";
    case kLanguageEs: return u"LAN_ES";
    case kLanguageSve: return u"LAN_SVE";
    case kLanguageNo: return u"LAN_NO";
    case kLanguageDan: return u"LAN_DAN";
    case kLanguageJpn: return u"LAN_JPN";
    default: return u"LAN_EN";
  }
}

DWORD chosen_language() { return chosen; }

}  // namespace drvsetup

using drvsetup::language_tag;

extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) drvsetup::module_handle = reinterpret_cast<HMODULE>(module);
  return TRUE;
}

// The platform's loader calls the attach entry by this name.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(module, reason, reserved);
}

// [section] fWinLan = the language code in decimal, in langsel.ini.
extern "C" BOOL WINAPI OkaVigInstall4(DWORD, DWORD, const char* section, DWORD, const char* locale) {
  const DWORD code = drvsetup::language_of_locale(locale);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(code));
  std::u16string value;
  for (const char* p = digits; *p != 0; ++p) value += static_cast<char16_t>(*p);
  return drvsetup::write_value(section, locale, u"fWinLan", value, u"\\langsel.ini");
}

// [section] Language = the language's tag, in the version-2 driver folder's qumolang.ini.
extern "C" BOOL WINAPI OkaVigInstall5(DWORD, DWORD, const char* section, DWORD, const char* locale) {
  const std::u16string tag = language_tag(drvsetup::language_of_locale(locale));
  return drvsetup::write_value(section, locale, u"Language", tag, u"\\2\\qumolang.ini");
}

extern "C" BOOL WINAPI OkaVigInstall9(DWORD a, DWORD b, const char* section, DWORD d, const char* locale) {
  return OkaVigInstall5(a, b, section, d, locale);
}

extern "C" BOOL WINAPI OkaVigInstall11(DWORD a, DWORD b, const char* section, DWORD d, const char* locale) {
  return OkaVigInstall5(a, b, section, d, locale);
}

// The installer's other steps need nothing of this library.
extern "C" BOOL WINAPI OkaVigInstall(DWORD, DWORD, DWORD, DWORD) { return TRUE; }
extern "C" BOOL WINAPI OkaVigInstall2(DWORD a, DWORD b, DWORD c, DWORD d) { return OkaVigInstall(a, b, c, d); }
extern "C" BOOL WINAPI OkaVigInstall3(DWORD a, DWORD b, DWORD c, DWORD d) { return OkaVigInstall(a, b, c, d); }
extern "C" BOOL WINAPI OkaVigInstall6(DWORD a, DWORD b, DWORD c, DWORD d) { return OkaVigInstall(a, b, c, d); }
extern "C" BOOL WINAPI OkaVigInstall7(DWORD a, DWORD b, DWORD c, DWORD d) { return OkaVigInstall(a, b, c, d); }
extern "C" BOOL WINAPI OkaVigInstall8(DWORD a, DWORD b, DWORD c, DWORD d) { return OkaVigInstall(a, b, c, d); }
extern "C" BOOL WINAPI OkaVigInstall10(DWORD a, DWORD b, DWORD c, DWORD d) { return OkaVigInstall(a, b, c, d); }

namespace {

constexpr std::array<WINPLAT_EXPORT_ORDINAL, 12> ordinals = {{
    {1, "DllEntryPoint"},
    {2, "OkaVigInstall"},
    {4, "OkaVigInstall2"},
    {5, "OkaVigInstall3"},
    {6, "OkaVigInstall4"},
    {7, "OkaVigInstall5"},
    {8, "OkaVigInstall6"},
    {9, "OkaVigInstall7"},
    {10, "OkaVigInstall8"},
    {11, "OkaVigInstall9"},
    {12, "OkaVigInstall10"},
    {13, "OkaVigInstall11"},
}};

}  // namespace

// Protected, as the resource directory is: found by the loader, bound inside the library.
extern "C" __attribute__((visibility("protected"))) const WINPLAT_EXPORT_ORDINALS winplat_export_ordinals = {
    WINPLAT_EXPORT_ORDINALS_VERSION, static_cast<DWORD>(ordinals.size()), ordinals.data()};
