// The sheet context: creation from the printer's DEVMODE and the caller's, the edit levels of
// sub-sheets and dialogs, the sheet's language, closing, and the language ini qumolang.ini.
#include "ui/context/sheet_context.h"

#include "ui/context/device_settings.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/profile_section.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include "rules/derived_layout.h"
#include "rules/merge.h"
#include "rules/wide_string.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// The nine Language tags of qumolang.ini and their codes. Each code is the row's index shifted
// into the top four bits of a word, so LAN_SVE at index 6 is 0x6000. GetLangTag maps codes back to
// tags in the same order.
constexpr struct {
  const WCHAR* tag;
  DWORD code;
} kLanguageTags[] = {
    {u"LAN_EN", 0x0000}, {u"LAN_DE", 0x1000}, {u"LAN_FR", 0x2000},  {u"LAN_IT", 0x3000}, {u"LAN_NL", 0x4000},
    {u"LAN_ES", 0x5000}, {u"LAN_SVE", 0x6000}, {u"LAN_NO", 0x7000}, {u"LAN_DAN", 0x8000},
};

// Room for the printer's section of qumolang.ini read whole: five short keys, and whatever
// else a person put there.
constexpr DWORD kLanguageSectionChars = 16384;

// Compares a key name as the file spells it with one of the five key names, folding only ASCII
// A–Z, so "unit" matches "Unit". The lengths must agree as well: "Units" does not match "Unit",
// and "Unit" does not match "UserSzUnit".
bool same_text_ignoring_case(std::u16string_view a, const WCHAR* b) {
  const auto folded = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    // Reaching b's terminator while a still has characters means b is the shorter name, and the
    // match fails here.
    if (b[i] == 0 || folded(a[i]) != folded(b[i])) return false;
  }
  // All of a matched, so b must end at the same place; "Unit" against "UnitX" fails on this test.
  return b[i] == 0;
}

// Keeps the whole high byte of mdLangUnit, so 0x2103 gives 0x2100. With no module or no descriptor
// the result is 0.
DWORD descriptor_language(const DRVMODULE* module) {
  return module != nullptr && module->descriptor != nullptr ? (module->descriptor->mdLangUnit & 0xFF00u) : 0;
}

// Steps 6 to 8 of creation: the sheet's language and units from its printer's section, and its
// language library.
void choose_sheet_language(DRVMODULE* module, SheetContext* context, DWORD locale_def_type) {
  WCHAR ini[MAX_PATH] = {0};
  language_ini_path(module, ini);
  WCHAR tag[33];
  // The section is keyed by the sheet's printer name, unlike WriteLangIni, which uses the model
  // name. A missing key gives an empty tag, and an empty tag matches no row.
  GetPrivateProfileStringW(context->scPrinterName, u"Language", u"", tag, 33, ini);
  // Bit 0 of mdFlags lets the ini's Language tag choose the code. Without that bit the code is
  // 0xF000, whatever the file says.
  const bool locale_chooses = module->descriptor != nullptr && (module->descriptor->mdFlags & 1) != 0;
  // An empty or unlisted tag falls back to the descriptor's language: "LAN_FR" gives 0x2000, and
  // "" gives descriptor_language.
  const DWORD code = locale_chooses ? language_code_of_tag(tag, descriptor_language(module)) : 0xF000;
  // Both codes start out equal. CloseSheetContext later compares scNewLangCode with scLangCode to
  // decide whether the watermark choice is cleared.
  context->scLangCode = code;
  context->scNewLangCode = code;
  // Starts from the DEVMODE's dmpDefType, which is why scDevMode must already point at the base
  // copy. Each ini key then sets or clears its own bit, and missing keys take the locale's bit.
  const DWORD units = apply_unit_values(ini, context->scPrinterName, context->scDevMode->dmpDefType, locale_def_type);
  context->scUnitFlagsOrig = units;
  context->scUnitFlags = units;
  // The module's library is the default, and it is replaced only when a library for another
  // language loads.
  context->scLangLib = module->language_library;
  // Only a code that differs from the descriptor's needs a library of its own. LoadLangRes is
  // given the low word of the code.
  if (code != descriptor_language(module)) {
    HMODULE library = LoadLangRes(static_cast<WORD>(code), nullptr);
    // The module's own library loaded once more: the release below never frees the module's
    // library, so the extra reference is given back here, and every load is matched by a free.
    if (library != nullptr && library == module->language_library) FreeLangRes(nullptr, library);
    else if (library != nullptr) context->scLangLib = library;
  }
}

// Frees the library only when it is one this sheet loaded, meaning anything other than the
// module's. The pointer is then reset to the module's library, so a second release frees nothing.
// With no module, the pointer becomes null.
void release_sheet_language(DRVMODULE* module, SheetContext* context) {
  if (context->scLangLib != nullptr && (module == nullptr || context->scLangLib != module->language_library)) {
    FreeLangRes(nullptr, context->scLangLib);
  }
  context->scLangLib = module != nullptr ? module->language_library : nullptr;
}

// Walks every slot up to kMaxEditLevel, not only up to scLevel, so levels still pushed when the
// sheet goes are freed too.
void free_levels(SheetContext* context) {
  for (int level = 0; level <= kMaxEditLevel; ++level) {
    FreeRecord(context->scLevelDevMode[level]);
    FreeRecord(context->scLevelSettings[level]);
    context->scLevelDevMode[level] = nullptr;
    context->scLevelSettings[level] = nullptr;
  }
}

// Frees the context's own blocks and then the context itself. The language library is not released
// here, so callers run release_sheet_language first.
void free_context(SheetContext* context) {
  FreeRecord(context->scWatermarkBlock);
  FreeRecord(context->scWmkInfo);
  FreeRecord(context->scFontFaces);
  FreeRecord(context->scFontCodes);
  free_levels(context);
  FreeRecord(context);
}

}  // namespace

// ---- qumolang.ini ----------------------------------------------------------------------------------

bool language_ini_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]) {
  // Emptied first, so a caller that ignores a false result still holds a terminated string.
  path[0] = 0;
  if (module == nullptr || module->descriptor == nullptr) return false;
  GetSettingsFolder(nullptr, path, MAX_PATH);
  append_text(path, MAX_PATH, module->descriptor->mdFileNames[kFileLanguageIni]);
  return path[0] != 0;
}

// An exact WStrCmp match against each of the nine tags. A null tag and any tag not in the list
// give fallback.
DWORD language_code_of_tag(const WCHAR* tag, DWORD fallback) {
  for (const auto& entry : kLanguageTags) {
    if (tag != nullptr && WStrCmp(tag, entry.tag) == 0) return entry.code;
  }
  return fallback;
}

// Bits outside the four keys pass through unchanged. Example: units 0x03, locale 0x01, Paper=A4,
// Unit empty, DuplexUnit absent, UserSzUnit=mm. That gives 0x03 → 0x01 (Paper) → 0x01 (Unit) →
// 0x41 (DuplexUnit) → 0x41 (UserSzUnit).
DWORD apply_unit_values(const WCHAR* iniPath, const WCHAR* section, DWORD units, DWORD localeDefType) {
  // DuplexUnit and UserSzUnit have bits of their own (0x40, 0x80), but when their value is empty
  // they follow the locale's inch bit 0x01.
  const struct {
    const WCHAR* key;
    const WCHAR* on;
    DWORD bit;
    DWORD locale_bit;
  } kKeys[] = {
      {u"Paper", u"Letter", 0x02, 0x02},
      {u"Unit", u"inch", 0x01, 0x01},
      {u"DuplexUnit", u"inch", 0x40, 0x01},
      {u"UserSzUnit", u"inch", 0x80, 0x01},
  };
  for (const auto& key : kKeys) {
    WCHAR value[33];
    GetPrivateProfileStringW(section, key.key, u"", value, 33, iniPath);
    bool on = false;
    // A non-empty value sets the bit only on an exact match with the "on" word. Any other text,
    // such as "A4" or "mm", clears it.
    if (value[0] != 0) on = WStrCmp(value, key.on) == 0;
    else on = (localeDefType & key.locale_bit) != 0;
    units = on ? (units | key.bit) : (units & ~key.bit);
  }
  return units;
}

bool write_language_section(const WCHAR* iniPath, const WCHAR* section, DWORD languageCode, DWORD unitBits) {
  WCHAR tag[8];
  // The same test GetLangTag makes. Any other code is passed on as 0, so it is written as LAN_EN.
  const bool known = languageCode == 0xF000 || ((languageCode & 0x0FFF) == 0 && languageCode <= 0x8000);
  // tag holds 8 characters, the capacity GetLangTag copies into; its longest tag has seven.
  GetLangTag(tag, static_cast<WORD>(known ? languageCode : 0));
  const struct {
    const WCHAR* key;
    const WCHAR* value;
  } values[] = {
      {u"Language", tag},
      {u"Paper", (unitBits & 0x02) != 0 ? u"Letter" : u"A4"},
      {u"Unit", (unitBits & 0x01) != 0 ? u"inch" : u"mm"},
      {u"DuplexUnit", (unitBits & 0x40) != 0 ? u"inch" : u"mm"},
      {u"UserSzUnit", (unitBits & 0x80) != 0 ? u"inch" : u"mm"},
  };
  constexpr std::size_t kKeys = sizeof values / sizeof values[0];
  // Checked only after the table is built, because the table holds pointers and reads nothing.
  if (iniPath == nullptr || section == nullptr) return false;

  // A sheet opened and closed with nothing changed leaves the file as it is: each rewrite costs
  // the whole file, however large it has grown.
  const ProfileSection stored(section, iniPath);
  // A key that is missing, or whose value differs under WStrCmp, counts as a change and stops the
  // comparison.
  bool unchanged = true;
  for (const auto& value : values) {
    WCHAR now[33];
    if (!stored.value(value.key, now, 33) || WStrCmp(now, value.value) != 0) {
      unchanged = false;
      break;
    }
  }
  if (unchanged) return true;

  // The section is written in one go, one rewrite of the file: its other lines stay as they are,
  // the first line of each key takes the new value, and the keys it lacks are added at its end.
  auto* current = static_cast<WCHAR*>(AllocRecord(kLanguageSectionChars * sizeof(WCHAR)));
  // The error is set here so that WriteLangIni's 0 and CloseSheetContext's report carry a reason.
  if (current == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // The section arrives as consecutive null-terminated lines, ended by an extra null.
  const DWORD length = GetPrivateProfileSectionW(section, current, kLanguageSectionChars, iniPath);
  // GetPrivateProfileSectionW returns the buffer size minus 2 when it truncates, so a length at
  // that bound means the section did not fit.
  if (length >= kLanguageSectionChars - 2) {
    // A section too long to hold (a damaged file): key by key, which keeps whatever it holds.
    FreeRecord(current);
    // Each of the five keys is written with WritePrivateProfileStringW. The first failure ends the
    // loop and fails the rewrite.
    return RewriteFileWhole(iniPath, [&](const WCHAR* copy) {
      for (const auto& value : values) {
        if (!WritePrivateProfileStringW(section, value.key, value.value, copy)) return false;
      }
      return true;
    });
  }
  std::u16string lines;
  bool placed[kKeys] = {};
  for (const WCHAR* line = current; *line != 0;) {
    const std::u16string_view text(line);
    line += text.size() + 1;
    // Lines without '=' are kept as they stand.
    const std::size_t equals = text.find(u'=');
    std::size_t which = kKeys;
    if (equals != std::u16string_view::npos) {
      std::u16string_view name = text.substr(0, equals);
      while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.remove_suffix(1);
      for (std::size_t k = 0; k < kKeys && which == kKeys; ++k) {
        // placed[] lets only the first line of a key take the new value. A later "unit=inch" after
        // "Unit=mm" is kept unchanged.
        if (!placed[k] && same_text_ignoring_case(name, values[k].key)) which = k;
      }
    }
    if (which == kKeys) {
      lines += text;
    } else {
      // The name as the file spells it.
      lines += text.substr(0, equals + 1);
      lines += values[which].value;
      placed[which] = true;
    }
    lines += u'\0';
  }
  FreeRecord(current);
  // Keys the file lacks are appended in table order.
  for (std::size_t k = 0; k < kKeys; ++k) {
    if (placed[k]) continue;
    lines += values[k].key;
    lines += u'=';
    lines += values[k].value;
    lines += u'\0';
  }
  // The second null ends the block of lines, as WritePrivateProfileSectionW expects.
  lines += u'\0';
  return RewriteFileWhole(iniPath, [&](const WCHAR* copy) {
    return WritePrivateProfileSectionW(section, lines.c_str(), copy) != FALSE;
  });
}

// Writes the descriptor model's section, not a printer's. With no ini path it returns 1, the same
// result as a successful write.
int WriteLangIni(HANDLE /*printer*/, DRVMODULE* module, WORD languageCode, BYTE unitBits) {
  WCHAR ini[MAX_PATH];
  if (!language_ini_path(module, ini)) return 1;
  return write_language_section(ini, module->descriptor->mdModelName, languageCode, unitBits) ? 1 : 0;
}

// ---- The context ----------------------------------------------------------------------------------

SheetContext* CreateSheetContext(DRVMODULE* module, HANDLE printer, const WCHAR* printerName, const DEVMODEW* in,
                                 DWORD mode) {
  if (module == nullptr || module->descriptor == nullptr) return nullptr;
  DWORD locale_def_type = 0;
  GetLocaleDefaults(nullptr, &locale_def_type, nullptr);

  // Every field the sheet relies on is set below, before any use.
  auto* context = static_cast<SheetContext*>(AllocRecord(sizeof(SheetContext)));
  if (context == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  context->scPrinter = printer;
  context->scModule = module;
  context->scMode = mode;
  context->scFlags = kSheetCreated;
  context->scRefCount = 0;
  // The name is cut to 31 characters to fit scPrinterName, and a null name becomes empty.
  copy_text(context->scPrinterName, 32, printerName != nullptr ? printerName : u"");
  context->scLevel = 0;

  // The printer's own settings, never the factory's in their place when they could not be read.
  if (!BuildPrinterDevmode(module, &context->scBaseDevMode, printerName, printer)) {
    FreeRecord(context);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A merge that returns 0 fails creation, with whatever last error the merge set.
  if (in != nullptr && uirules::MergeDevmode(module, &context->scBaseDevMode, in, printer) == 0) {
    FreeRecord(context);
    return nullptr;
  }
  // The caller's record is kept byte for byte only when it is a valid driver DEVMODE;
  // CloseSheetContext hands it back on cancel.
  if (in != nullptr && uirules::IsValidDriverDevmode(reinterpret_cast<const DRIVER_DEVMODE*>(in))) {
    std::memcpy(&context->scGivenDevMode, in, sizeof(DRIVER_DEVMODE));
    context->scGivenWhole = 1;
  }
  // CloseSheetContext copies a DEVMODE back, and FreeSheetContext saves device settings, only when
  // this bit is set.
  context->scFlags |= kSheetValid;
  // The base copies are current during language choice and device loading, which read and write
  // through these pointers.
  context->scDevMode = &context->scBaseDevMode;
  context->scSettings = &context->scBaseSettings;

  choose_sheet_language(module, context, locale_def_type);
  // Only the low byte of the unit flags fits dmpDefType; 0x41 survives whole.
  context->scBaseDevMode.dmpDefType = static_cast<BYTE>(context->scUnitFlags);
  context->scBaseDevMode.dmpLangCode = static_cast<WORD>(context->scNewLangCode);

  // With no printer handle this is the system directory plus \spool\drivers\w32x86. The help file
  // is then found under its "\3\" subfolder, named for the sheet's language.
  GetDriverDirectory(nullptr, context->scHelpFile, MAX_PATH);
  append_text(context->scHelpFile, MAX_PATH, u"\\3\\");
  AppendHelpFileName(module, static_cast<WORD>(context->scLangCode), context->scHelpFile);

  LoadDeviceSettings(context);
  apply_sheet_paper_geometry(module, &context->scBaseDevMode, &context->scBaseSettings);
  // A second merge, with no caller DEVMODE, runs after the settings and paper geometry are loaded.
  uirules::MergeDevmode(module, &context->scBaseDevMode, nullptr, printer);

  // Level 0 starts as a copy of the base. Pages then edit it through scDevMode and scSettings.
  auto* level_devmode = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  auto* level_settings = static_cast<SETTINGS_BLOCK*>(AllocRecord(sizeof(SETTINGS_BLOCK)));
  if (level_devmode == nullptr || level_settings == nullptr) {
    FreeRecord(level_devmode);
    FreeRecord(level_settings);
    release_sheet_language(module, context);
    // The library is released first, because free_context leaves it alone.
    free_context(context);
    // What the clean-up called may have set an error of its own.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(level_devmode, &context->scBaseDevMode, sizeof(DRIVER_DEVMODE));
  std::memcpy(level_settings, &context->scBaseSettings, sizeof(SETTINGS_BLOCK));
  context->scLevelDevMode[0] = level_devmode;
  context->scLevelSettings[0] = level_settings;
  context->scDevMode = level_devmode;
  context->scSettings = level_settings;
  return context;
}

BOOL PushEditLevel(SheetContext* context) {
  // Seven levels above the sheet are all the slots hold; a deeper push is refused unchanged.
  if (context == nullptr || context->scLevel >= kMaxEditLevel) return FALSE;
  auto* devmode = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  auto* settings = static_cast<SETTINGS_BLOCK*>(AllocRecord(sizeof(SETTINGS_BLOCK)));
  if (devmode == nullptr || settings == nullptr) {
    FreeRecord(devmode);
    FreeRecord(settings);
    return FALSE;
  }
  // A new level starts from the values in force, so a sub-dialog sees what its parent shows.
  std::memcpy(devmode, context->scDevMode, sizeof(DRIVER_DEVMODE));
  std::memcpy(settings, context->scSettings, sizeof(SETTINGS_BLOCK));
  // The level rises only after both records exist; a failed allocation leaves the sheet as it was.
  ++context->scLevel;
  context->scLevelDevMode[context->scLevel] = devmode;
  context->scLevelSettings[context->scLevel] = settings;
  context->scDevMode = devmode;
  context->scSettings = settings;
  return TRUE;
}

void PopEditLevel(SheetContext* context) {
  // Level 0 is never popped; free_levels frees it with the context.
  if (context == nullptr || context->scLevel <= 0) return;
  const int level = context->scLevel;
  FreeRecord(context->scLevelDevMode[level]);
  FreeRecord(context->scLevelSettings[level]);
  context->scLevelDevMode[level] = nullptr;
  context->scLevelSettings[level] = nullptr;
  --context->scLevel;
  // Whatever the popped level held is lost unless CommitEditLevel copied it down first.
  context->scDevMode = context->scLevelDevMode[context->scLevel];
  context->scSettings = context->scLevelSettings[context->scLevel];
}

void CommitEditLevel(SheetContext* context) {
  if (context == nullptr || context->scLevel <= 0) return;
  const int level = context->scLevel;
  // Copies down without popping, so scDevMode still points at the upper level until PopEditLevel.
  std::memcpy(context->scLevelDevMode[level - 1], context->scLevelDevMode[level], sizeof(DRIVER_DEVMODE));
  std::memcpy(context->scLevelSettings[level - 1], context->scLevelSettings[level], sizeof(SETTINGS_BLOCK));
}

// Returns -1 for a null or invalid context and 1 when valid. It returns 2 for a prompted sheet
// when kSheetSaveDevice is clear.
int CloseSheetContext(SheetContext* context) {
  if (context == nullptr) return -1;
  DRVMODULE* module = context->scModule;
  context->scDevMode = &context->scBaseDevMode;
  context->scSettings = &context->scBaseSettings;
  DRIVER_DEVMODE& d = context->scBaseDevMode;
  // Units and language are read back from the base DEVMODE, where dmpDefType and dmpLangCode may
  // have changed.
  apply_sheet_paper_geometry(module, &d, &context->scBaseSettings);
  context->scUnitFlags = d.dmpDefType;
  context->scNewLangCode = d.dmpLangCode;
  // A language change, such as 0x1000 to 0x2000, clears the watermark choice.
  if (context->scNewLangCode != context->scLangCode) {
    d.dmpWatermark = 0;
    d.dmpWatermarkIndex = 0;
  }
  uirules::ComputeDerivedLayout(module, &d);
  int result = -1;
  if ((context->scFlags & kSheetValid) != 0) {
    result = 1;
    if ((context->scMode & DM_IN_PROMPT) != 0) {
      if ((context->scFlags & kSheetSaveDevice) != 0) SaveDeviceSettings(context);
      else result = 2;
      WCHAR ini[MAX_PATH];
      // The ini is written whenever the sheet was prompted, even with result 2. When nothing
      // changed, write_language_section leaves the file alone. A failed write is reported but does
      // not change the result.
      if (language_ini_path(module, ini) &&
          !write_language_section(ini, context->scPrinterName, context->scNewLangCode, context->scUnitFlags)) {
        ReportUnsavedSettings(context, nullptr);
      }
    }
    // Cancel changes nothing: the caller gets back what it gave, byte for byte.
    const bool untouched = (context->scMode & DM_IN_PROMPT) != 0 && (context->scFlags & kSheetSaveDevice) == 0;
    // The merged base goes back unless the caller's record was whole and no save was asked for.
    copy_to_caller(context, untouched && context->scGivenWhole != 0 ? &context->scGivenDevMode : &d);
  }
  release_sheet_language(module, context);
  free_context(context);
  return result;
}

// Saves device settings when valid, but writes no ini and copies nothing to the caller. It returns
// 1 for any non-null context.
int FreeSheetContext(SheetContext* context) {
  if (context == nullptr) return -1;
  context->scDevMode = &context->scBaseDevMode;
  context->scSettings = &context->scBaseSettings;
  if ((context->scFlags & kSheetValid) != 0) SaveDeviceSettings(context);
  release_sheet_language(context->scModule, context);
  free_context(context);
  return 1;
}

// Chooses the language, units and library again from the ini as at creation. This resets both
// codes and both unit fields, but does not write them into the DEVMODE.
void LoadSheetLanguage(DRVMODULE* module, const MODEL_DESCRIPTOR* /*descriptor*/, SheetContext* context) {
  if (module == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  DWORD locale_def_type = 0;
  GetLocaleDefaults(nullptr, &locale_def_type, nullptr);
  choose_sheet_language(module, context, locale_def_type);
}

void FreeSheetLanguage(DRVMODULE* module, SheetContext* context) {
  if (context != nullptr) release_sheet_language(module, context);
}
