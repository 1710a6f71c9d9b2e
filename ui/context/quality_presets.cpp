// The quality presets and qumoqtys.ini (see quality_presets.h).
//
// The file is outside input: a value is taken by the system's decimal reader and narrowed to
// its member, texts are cut to their members, and a slot of another model or user makes the
// whole file count as absent, so the factory slots stand in. Values get no range test here; the
// DEVMODE merge repairs what is out of range.
#include "ui/context/quality_presets.h"

#include "ui/context/device_settings.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/quality_modes.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include "rules/wide_string.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/user_text.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kTextBuffer = 260;
constexpr WORD kMessagePresetsUnread = 3260;

// A numeric key and its member, read and written as decimal text.
struct NumericKey {
  const WCHAR* key;
  void (*store)(QualityPreset&, INT);
  LONG (*load)(const QualityPreset&);
};

#define PRESET_MEMBER(name, type)                                                                        \
  NumericKey {                                                                                           \
    u## #name, [](QualityPreset& p, INT value) { p.name = static_cast<type>(value); },                   \
        [](const QualityPreset& p) { return static_cast<LONG>(p.name); }                                 \
  }

// In the order the keys are written (the text keys DeviceName, UserName, SettingName and
// SettingMessage come between CountryID and IconID).
const NumericKey kCountryKey = PRESET_MEMBER(CountryID, LONG);
const NumericKey kNumericKeys[] = {
    PRESET_MEMBER(IconID, WORD),
    PRESET_MEMBER(PrintQuality, SHORT),
    PRESET_MEMBER(YResolution, SHORT),
    PRESET_MEMBER(ColorMatchingSystem, LONG),
    PRESET_MEMBER(ColorMatchingMode, LONG),
    PRESET_MEMBER(ColorMatchingModeText, LONG),
    PRESET_MEMBER(ColorMatchingModeGraphic, LONG),
    PRESET_MEMBER(ColorMatchingModeImage, LONG),
    PRESET_MEMBER(ColorDitherType, LONG),
    PRESET_MEMBER(BitPerColor, BYTE),
    PRESET_MEMBER(TrueGray, BYTE),
    PRESET_MEMBER(Brightness, BYTE),
    PRESET_MEMBER(Contrast, BYTE),
    PRESET_MEMBER(Satulation, BYTE),
    PRESET_MEMBER(RedIntensity, BYTE),
    PRESET_MEMBER(GreenIntensity, BYTE),
    PRESET_MEMBER(BlueIntensity, BYTE),
    PRESET_MEMBER(MonoDitherType, LONG),
    PRESET_MEMBER(MonoBitPerColor, BYTE),
    PRESET_MEMBER(MonoBrightness, BYTE),
    PRESET_MEMBER(MonoContrast, BYTE),
    PRESET_MEMBER(ImageQuality, BYTE),
    PRESET_MEMBER(TrueType, BYTE),
    PRESET_MEMBER(SaveToner, BYTE),
    PRESET_MEMBER(Smoothing, BYTE),
    PRESET_MEMBER(ImageCorrect, BYTE),
};
#undef PRESET_MEMBER

void section_name(WCHAR (&out)[160], const WCHAR* model, int slot, BOOL perUser, const WCHAR* user) {
  WCHAR name[65];
  copy_text(name, 65, model);
  if (perUser != FALSE) {
    WCHAR who[33];
    copy_text(who, 33, user);
    wsprintfW(out, u"%s %ld %s", name, static_cast<long>(slot), who);
  } else {
    wsprintfW(out, u"%s %ld", name, static_cast<long>(slot));
  }
}

void current_user(WCHAR (&out)[33]) { ReadDefaultUserName(out, 33); }

LONG descriptor_flag_word(const DRVMODULE* module) {
  const MODEL_DESCRIPTOR& d = *module->descriptor;
  return static_cast<LONG>(static_cast<DWORD>(d.mdFlags) | (static_cast<DWORD>(d.mdLangUnit) << 16));
}

bool per_user(const SheetContext* context) { return context->scDevMode->dmpExtFlags != 0; }

// A section's "key=value" lines, read with one read of the file; values are found as the
// key reader finds them: the first line of the key (its name compared without regard to case),
// blanks around the value and one pair of surrounding quotes taken off.
class SectionValues {
 public:
  SectionValues(const WCHAR* section, const WCHAR* path) {
    lines_ = static_cast<WCHAR*>(AllocRecord(kSectionBuffer * sizeof(WCHAR)));
    if (lines_ != nullptr) GetPrivateProfileSectionW(section, lines_, kSectionBuffer, path);
  }
  ~SectionValues() { FreeRecord(lines_); }
  // Whether the section could be read at all (its buffer was had).
  bool read() const { return lines_ != nullptr; }
  SectionValues(const SectionValues&) = delete;
  SectionValues& operator=(const SectionValues&) = delete;

  // Copies the key's value (at most kTextBuffer - 1 characters) into out; "" when missing.
  void value(const WCHAR* key, WCHAR (&out)[kTextBuffer]) const {
    out[0] = 0;
    for (const WCHAR* line = lines_; line != nullptr && *line != 0; line += line_length(line) + 1) {
      const WCHAR* equals = line;
      while (*equals != 0 && *equals != u'=') ++equals;
      if (*equals == 0 || !same_key(line, equals, key)) continue;
      const WCHAR* first = equals + 1;
      while (*first == u' ' || *first == u'\t') ++first;
      const WCHAR* last = first + line_length(first);
      while (last > first && (last[-1] == u' ' || last[-1] == u'\t')) --last;
      if (last - first >= 2 && ((*first == u'"' && last[-1] == u'"') || (*first == u'\'' && last[-1] == u'\''))) {
        ++first;
        --last;
      }
      std::size_t length = static_cast<std::size_t>(last - first);
      if (length > kTextBuffer - 1) length = kTextBuffer - 1;
      for (std::size_t i = 0; i < length; ++i) out[i] = first[i];
      out[length] = 0;
      return;
    }
  }

 private:
  static constexpr DWORD kSectionBuffer = 8192;
  static std::size_t line_length(const WCHAR* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
  }
  static WCHAR folded(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c - u'A' + u'a') : c; }
  static bool same_key(const WCHAR* line, const WCHAR* equals, const WCHAR* key) {
    const WCHAR* end = equals;
    while (end > line && (end[-1] == u' ' || end[-1] == u'\t')) --end;
    std::size_t i = 0;
    for (; line + i < end; ++i) {
      if (key[i] == 0 || folded(line[i]) != folded(key[i])) return false;
    }
    return key[i] == 0;
  }
  WCHAR* lines_ = nullptr;
};

void read_text(const SectionValues& values, const WCHAR* key, WCHAR* member, std::size_t capacity) {
  WCHAR text[kTextBuffer];
  values.value(key, text);
  copy_text(member, capacity, text);
}

void read_number(const SectionValues& values, const NumericKey& key, QualityPreset& preset) {
  WCHAR text[kTextBuffer];
  values.value(key.key, text);
  if (text[0] != 0) key.store(preset, WideToInt(text));
}

// One read of the file, slot by slot; see read_preset_file.
PresetFileRead read_preset_slots(QualityPreset* presets, const WCHAR* path, const WCHAR* modelName, BOOL perUser) {
  // The file must exist; the 8-bit open only tells that. One that is there but cannot be opened
  // is not missing.
  CHAR ansi_path[MAX_PATH * 2];
  WStrToAStr(ansi_path, path, sizeof ansi_path);
  const HFILE file = _lopen(ansi_path, OF_READ);
  if (file == HFILE_ERROR) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? PresetFileRead::Unreadable : PresetFileRead::Absent;
  }
  _lclose(file);

  WCHAR user[33];
  current_user(user);
  for (int n = 0; n < kPresetSlotCount; ++n) {
    QualityPreset& preset = presets[n];
    WCHAR section[160];
    section_name(section, modelName, n, perUser, user);
    const SectionValues values(section, path);
    if (!values.read()) return PresetFileRead::Unreadable;
    read_text(values, u"DeviceName", preset.DeviceName, 64);
    read_text(values, u"UserName", preset.UserName, 32);
    if (WStrCmp(preset.DeviceName, modelName) != 0) return PresetFileRead::Foreign;
    if (perUser != FALSE && WStrCmp(preset.UserName, user) != 0) return PresetFileRead::Foreign;
    read_number(values, kCountryKey, preset);
    for (const NumericKey& key : kNumericKeys) read_number(values, key, preset);
    read_text(values, u"SettingName", preset.SettingName, 32);
    read_text(values, u"SettingMessage", preset.SettingMessage, 256);
  }
  return PresetFileRead::Read;
}

}  // namespace

int preset_slot_of(BYTE qualityMode) { return (qualityMode & 3) + ((qualityMode & 0x10) != 0 ? 4 : 0); }

bool preset_ini_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]) {
  if (module == nullptr || module->descriptor == nullptr || GetSystemDirectoryW(path, MAX_PATH) == 0) return false;
  append_text(path, MAX_PATH, module->descriptor->mdFileNames[kFileQualityPresetIni]);
  return true;
}

PresetFileRead read_preset_file(QualityPreset* presets, const WCHAR* path, const WCHAR* modelName, BOOL perUser) {
  if (presets == nullptr || path == nullptr || modelName == nullptr) return PresetFileRead::Absent;
  // Other processes may replace the file between the reads of its slots; a try that met two
  // versions starts again from the presets as they were given. A file that kept changing is
  // there but could not be read.
  QualityPreset given[kPresetSlotCount];
  std::copy_n(presets, kPresetSlotCount, given);
  const auto read = ReadFileWhole(path, [&] {
    std::copy_n(given, kPresetSlotCount, presets);
    return read_preset_slots(presets, path, modelName, perUser);
  });
  if (read) return *read;
  std::copy_n(given, kPresetSlotCount, presets);
  return PresetFileRead::Unreadable;
}

int ReadPresetFile(QualityPreset* presets, const WCHAR* path, const WCHAR* modelName, BOOL perUser) {
  return read_preset_file(presets, path, modelName, perUser) == PresetFileRead::Read ? 1 : 0;
}

BOOL WritePresetFile(const QualityPreset* presets, const WCHAR* path, BOOL perUser) {
  if (presets == nullptr || path == nullptr) return FALSE;
  // The presets file is UTF-16 text: a new one (or the empty copy a rewrite makes where there is
  // none) starts as its byte-order mark, and the private-profile calls keep the form they find.
  if (!start_unicode_file(path, OPEN_ALWAYS)) return FALSE;
  WCHAR user[33];
  current_user(user);
  for (int n = 0; n < kPresetSlotCount; ++n) {
    const QualityPreset& preset = presets[n];
    WCHAR section[160];
    section_name(section, preset.DeviceName, n, perUser, user);
    // The section's 31 keys in their order, written in one go.
    std::u16string lines;
    const auto add_text = [&lines](const WCHAR* key, const WCHAR* value, std::size_t capacity) {
      lines += key;
      lines += u'=';
      for (std::size_t i = 0; i < capacity && value[i] != 0; ++i) {
        // An ini line cannot hold a line break.
        lines += (value[i] == u'\r' || value[i] == u'\n') ? u' ' : value[i];
      }
      lines += u'\0';
    };
    const auto add_number = [&lines](const NumericKey& key, const QualityPreset& slot) {
      WCHAR text[16];
      wsprintfW(text, u"%ld", static_cast<long>(key.load(slot)));
      lines += key.key;
      lines += u'=';
      lines += text;
      lines += u'\0';
    };
    add_text(u"DeviceName", preset.DeviceName, 64);
    add_number(kCountryKey, preset);
    add_text(u"UserName", preset.UserName, 32);
    add_text(u"SettingName", preset.SettingName, 32);
    add_text(u"SettingMessage", preset.SettingMessage, 256);
    for (const NumericKey& key : kNumericKeys) add_number(key, preset);
    lines += u'\0';
    if (!WritePrivateProfileSectionW(section, lines.c_str(), path)) return FALSE;
  }
  return TRUE;
}

int LoadQualityPresets(SheetContext* context, QualityPreset* presets) {
  if (context == nullptr || presets == nullptr) return 1;
  WCHAR path[MAX_PATH];
  const PresetFileRead read = preset_ini_path(context->scModule, path)
                                  ? read_preset_file(presets, path, context->scModule->descriptor->mdModelName,
                                                     per_user(context) ? TRUE : FALSE)
                                  : PresetFileRead::Absent;
  if (read != PresetFileRead::Read) {
    for (int n = 0; n < kPresetSlotCount; ++n) BuildDefaultPreset(context, &presets[n], n);
  }
  // A file that is there but could not be read still holds the person's presets: the factory
  // slots stand in for this sheet, and are not written over that file.
  ui_process().presets_unread = read == PresetFileRead::Unreadable ? TRUE : FALSE;
  return 1;
}

int SaveQualityPresets(SheetContext* context, QualityPreset* presets) {
  if (context == nullptr || presets == nullptr || ui_process().presets_unread != FALSE) return 1;
  WCHAR path[MAX_PATH];
  if (!preset_ini_path(context->scModule, path)) return 1;
  const BOOL per_user_slots = per_user(context) ? TRUE : FALSE;
  const bool kept = RewriteFileWhole(path, [&](const WCHAR* copy) {
    return WritePresetFile(presets, copy, per_user_slots) != FALSE;
  });
  // A driver folder the person may not write keeps the presets it has, as before.
  return kept || GetLastError() == ERROR_ACCESS_DENIED ? 1 : 0;
}

void ReportUnreadPresets(SheetContext* context) {
  if (context != nullptr && context->scShown != 0 && ui_process().presets_unread != FALSE) {
    ShowUIMessage(context, nullptr, kMessagePresetsUnread, MB_ICONWARNING);
  }
}

int SelectQualityPreset(SheetContext* context, QualityPreset* presets) {
  if (context == nullptr || presets == nullptr || context->scDevMode == nullptr) return 1;
  ApplyPresetToDevmode(context->scModule, &presets[preset_slot_of(context->scDevMode->dmpQualityMode)],
                       context->scDevMode);
  return 1;
}

void ApplyPresetToDevmode(const DRVMODULE* module, const QualityPreset* preset, DRIVER_DEVMODE* devmode) {
  if (preset == nullptr || devmode == nullptr) return;
  DRIVER_DEVMODE& d = *devmode;
  d.dmPrintQuality = preset->PrintQuality;
  d.dmYResolution = preset->YResolution;
  d.dmpColorMatchingSystem = static_cast<DWORD>(preset->ColorMatchingSystem);
  d.dmpColorMatchingMode = static_cast<DWORD>(preset->ColorMatchingMode);
  d.dmpColorMatchingModeText = static_cast<DWORD>(preset->ColorMatchingModeText);
  d.dmpColorMatchingModeGraphic = static_cast<DWORD>(preset->ColorMatchingModeGraphic);
  d.dmpColorMatchingModeImage = static_cast<DWORD>(preset->ColorMatchingModeImage);
  d.dmpColorDitherType = static_cast<DWORD>(preset->ColorDitherType);
  d.dmpBitPerColor = preset->BitPerColor;
  d.dmpTrueGray = preset->TrueGray;
  d.dmpBrightness = preset->Brightness;
  d.dmpContrast = preset->Contrast;
  d.dmpSaturation = preset->Satulation;
  d.dmpRedIntensity = preset->RedIntensity;
  d.dmpGreenIntensity = preset->GreenIntensity;
  d.dmpBlueIntensity = preset->BlueIntensity;
  d.dmpMonoDitherType = static_cast<DWORD>(preset->MonoDitherType);
  d.dmpMonoBitPerColor = preset->MonoBitPerColor;
  d.dmpMonoBrightness = preset->MonoBrightness;
  d.dmpMonoContrast = preset->MonoContrast;
  d.dmpImageQuality = preset->ImageQuality;
  d.dmpTrueType = preset->TrueType;
  d.dmpSmoothing = preset->Smoothing;
  d.dmpImageCorrect = preset->ImageCorrect;
  // Only models with the four-mode Quality page keep the toner saving in their presets.
  if (UsesFourModeQualityPage(module)) d.dmpSaveToner = preset->SaveToner;
}

QualityPreset* CapturePreset(SheetContext* context, QualityPreset* out) {
  if (context == nullptr || out == nullptr || context->scDevMode == nullptr) return out;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  copy_text(out->DeviceName, 64, context->scModule->descriptor->mdModelName);
  out->CountryID = descriptor_flag_word(context->scModule);
  WCHAR user[33];
  current_user(user);
  copy_text(out->UserName, 32, user);
  out->IconID = IsQualityModeDefault(context) ? 0 : 1;
  out->PrintQuality = d.dmPrintQuality;
  out->YResolution = d.dmYResolution;
  out->ColorMatchingSystem = static_cast<LONG>(d.dmpColorMatchingSystem);
  out->ColorMatchingMode = static_cast<LONG>(d.dmpColorMatchingMode);
  out->ColorMatchingModeText = static_cast<LONG>(d.dmpColorMatchingModeText);
  out->ColorMatchingModeGraphic = static_cast<LONG>(d.dmpColorMatchingModeGraphic);
  out->ColorMatchingModeImage = static_cast<LONG>(d.dmpColorMatchingModeImage);
  out->ColorDitherType = static_cast<LONG>(d.dmpColorDitherType);
  out->BitPerColor = d.dmpBitPerColor;
  out->TrueGray = d.dmpTrueGray;
  out->Brightness = d.dmpBrightness;
  out->Contrast = d.dmpContrast;
  out->Satulation = d.dmpSaturation;
  out->RedIntensity = d.dmpRedIntensity;
  out->GreenIntensity = d.dmpGreenIntensity;
  out->BlueIntensity = d.dmpBlueIntensity;
  out->MonoDitherType = static_cast<LONG>(d.dmpMonoDitherType);
  out->MonoBitPerColor = d.dmpMonoBitPerColor;
  out->MonoBrightness = d.dmpMonoBrightness;
  out->MonoContrast = d.dmpMonoContrast;
  out->ImageQuality = d.dmpImageQuality;
  out->TrueType = d.dmpTrueType;
  out->Smoothing = d.dmpSmoothing;
  out->ImageCorrect = d.dmpImageCorrect;
  if (UsesFourModeQualityPage(context->scModule)) out->SaveToner = d.dmpSaveToner;
  return out;
}

QualityPreset* BuildDefaultPreset(SheetContext* context, QualityPreset* out, int slot) {
  if (context == nullptr || out == nullptr || context->scDevMode == nullptr) return out;
  DRIVER_DEVMODE& d = *context->scDevMode;
  copy_text(out->DeviceName, 64, context->scModule->descriptor->mdModelName);
  out->CountryID = descriptor_flag_word(context->scModule);
  WCHAR user[33];
  current_user(user);
  copy_text(out->UserName, 32, user);
  out->SettingName[0] = 0;
  out->SettingMessage[0] = 0;
  out->IconID = static_cast<WORD>(slot);
  const BYTE mode = static_cast<BYTE>((slot & 3) | (slot >= 4 ? 0x10 : 0));
  const BYTE saved = d.dmpQualityMode;
  if ((saved & 0x80) != 0) {
    QualityPreset previous{};
    CapturePreset(context, &previous);
    d.dmpQualityMode = mode;
    ApplyQualityModeDefaults(context);
    CapturePreset(context, out);
    d.dmpQualityMode = saved;
    ApplyPresetToDevmode(context->scModule, &previous, &d);
  } else {
    d.dmpQualityMode = mode;
    ApplyQualityModeDefaults(context);
    CapturePreset(context, out);
    d.dmpQualityMode = saved;
    ApplyQualityModeDefaults(context);
  }
  return out;
}
