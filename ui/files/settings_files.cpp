// Settings files: the export of a sheet's settings, the import with its repairs and conflict
// rules, the import at installation, and the save, load and delete commands of the dialog.
//
// A settings file comes from anywhere: another machine, the other model, a text editor, an older
// build with fewer keys, an exporter whose later steps failed. Its reader therefore refuses what
// cannot be a settings file (no main section, a value that is not a whole number within the
// member it carries), gives a key the file lacks the value a new sheet has (and says so once),
// and the repairs and conflict rules then bring each member into the model's range, and the
// pages' rules into a state a sheet allows. The import works on copies of the sheet's DEVMODE,
// settings block, watermark list and preset slots and puts them in place only when every step
// has succeeded, so a sheet never holds half a file.
#include "ui/files/settings_files.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/device_settings.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/profile_section.h"
#include "ui/context/quality_modes.h"
#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/files/watermark_list.h"

#include "rules/copier_options.h"
#include "rules/nup_layouts.h"
#include "rules/paper_rules.h"
#include "rules/setting_rules.h"
#include "rules/wide_string.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/user.h>
#include <winplat/user_text.h>

#include <array>
#include <cstring>

namespace {

// ---- The key table ------------------------------------------------------------------------------

// The width of the member a key carries, which its value is narrowed to when read.
enum class Width : BYTE { None, Text, Byte, Short, Word, Long };
// How a key is written: its number (BYTE and WORD unsigned, SHORT and LONG signed), always
// empty, or a number only when the sheet has the tray it describes.
enum class Form : BYTE { Number, Empty, Conditional };

struct KeyFormat {
  Width width = Width::None;
  Form form = Form::Number;
};

struct KeyRange {
  UINT first;
  UINT last;
  Width width;
  Form form;
};

// Ids without a meaning (3416..3418, 3422) stay Width::None and are neither written nor read.
constexpr KeyRange kKeyRanges[] = {
    {3413, 3415, Width::Text, Form::Number},  {3419, 3421, Width::Long, Form::Number},
    {3423, 3425, Width::Short, Form::Number}, {3426, 3426, Width::Byte, Form::Number},
    {3427, 3429, Width::Short, Form::Number}, {3430, 3430, Width::Long, Form::Number},
    {3431, 3431, Width::Short, Form::Number}, {3432, 3432, Width::Byte, Form::Number},
    {3433, 3433, Width::Word, Form::Number},  {3434, 3434, Width::Long, Form::Number},
    {3435, 3436, Width::Byte, Form::Number},  {3437, 3437, Width::Short, Form::Number},
    {3438, 3442, Width::Byte, Form::Number},  {3443, 3445, Width::Long, Form::Number},
    {3446, 3453, Width::Byte, Form::Number},  {3454, 3454, Width::Long, Form::Number},
    {3455, 3465, Width::Byte, Form::Number},  {3466, 3466, Width::Long, Form::Number},
    {3467, 3468, Width::Byte, Form::Number},  {3469, 3469, Width::Short, Form::Number},
    {3470, 3470, Width::Word, Form::Number},  {3471, 3481, Width::Byte, Form::Number},
    {3482, 3482, Width::Short, Form::Number}, {3483, 3490, Width::Byte, Form::Number},
    {3491, 3491, Width::Long, Form::Number},  {3492, 3492, Width::Byte, Form::Number},
    {3493, 3494, Width::Word, Form::Number},  {3495, 3495, Width::Text, Form::Number},
    {3496, 3500, Width::Byte, Form::Number},  {3501, 3502, Width::Word, Form::Number},
    {3503, 3503, Width::Short, Form::Number}, {3504, 3506, Width::Word, Form::Number},
    {3507, 3507, Width::Long, Form::Number},  {3508, 3515, Width::Byte, Form::Number},
    {3516, 3516, Width::Short, Form::Empty},  {3517, 3518, Width::Long, Form::Number},
    {3519, 3521, Width::Word, Form::Number},  {3522, 3522, Width::Word, Form::Conditional},
    {3523, 3526, Width::Word, Form::Number},  {3527, 3527, Width::Long, Form::Number},
    {3528, 3534, Width::Byte, Form::Number},  {3535, 3537, Width::Long, Form::Number},
    {3538, 3539, Width::Byte, Form::Number},  {3540, 3540, Width::Short, Form::Number},
    {3541, 3541, Width::Byte, Form::Number},  {3542, 3542, Width::Word, Form::Conditional},
    {3543, 3545, Width::Long, Form::Number},  {3546, 3551, Width::Short, Form::Number},
    {3552, 3553, Width::Word, Form::Number},
};

constexpr std::array<KeyFormat, kSettingsKeyCount> build_key_formats() {
  std::array<KeyFormat, kSettingsKeyCount> formats{};
  for (const KeyRange& range : kKeyRanges) {
    for (UINT id = range.first; id <= range.last; ++id) formats[id - kSettingsFirstKey] = {range.width, range.form};
  }
  return formats;
}
constexpr std::array<KeyFormat, kSettingsKeyCount> kKeyFormats = build_key_formats();

constexpr KeyFormat format_of(UINT id) { return kKeyFormats[id - kSettingsFirstKey]; }

constexpr LONG narrow(Width width, LONG value) {
  switch (width) {
    case Width::Byte:
      return value & 0xFF;
    case Width::Short:
      return static_cast<SHORT>(value);
    case Width::Word:
      return value & 0xFFFF;
    default:
      return value;
  }
}

LONG& value_of(SettingsRecord& record, UINT id) { return record.srValues[id - kSettingsFirstKey]; }
LONG value_of(const SettingsRecord& record, UINT id) { return record.srValues[id - kSettingsFirstKey]; }
void set_value(SettingsRecord& record, UINT id, LONG value) {
  value_of(record, id) = narrow(format_of(id).width, value);
}

// Key ids of the members the repairs, rules and apply steps name.
enum Key : UINT {
  kKeyModelName = 3413,
  kKeyLanguage = 3414,
  kKeyDriverVersion = 3415,
  kKeyPaper = 3423,
  kKeyOrientation = 3424,
  kKeyCopies = 3425,
  kKeyDefType = 3426,
  kKeyCustomLength = 3427,
  kKeyCustomWidth = 3428,
  kKeySource = 3429,
  kKeyMedia = 3430,
  kKeyColor = 3431,
  kKeyEtc758 = 3432,
  kKeyLayoutVersion = 3433,
  kKeyOutputBin = 3434,
  kKeySortMode = 3435,
  kKeyOutputFlagU = 3436,
  kKeyResolution = 3437,
  kKeyQualityMode = 3438,
  kKeyImageQuality = 3439,
  kKeyTrueType = 3440,
  kKeySaveToner = 3441,
  kKeySmoothing = 3442,
  kKeyColorMatchingSystem = 3443,
  kKeyColorMatchingMode = 3444,
  kKeyColorDither = 3445,
  kKeyBitPerColor = 3446,
  kKeyTrueGray = 3447,
  kKeyBrightness = 3448,
  kKeyBlueIntensity = 3453,
  kKeyMonoDither = 3454,
  kKeyMonoBitPerColor = 3455,
  kKeyMonoBrightness = 3456,
  kKeyMonoContrast = 3457,
  kKeyCollate = 3458,
  kKeyStaple = 3459,
  kKeyStapleKind = 3460,
  kKeyStapleEdge = 3461,
  kKeyOutput286 = 3462,
  kKeyOutput287 = 3463,
  kKeyOutput289 = 3465,
  kKeyFitToPaper = 3467,
  kKeyScaleMode = 3468,
  kKeyFitPaper = 3469,
  kKeyScalePercent = 3470,
  kKeyNup = 3471,
  kKeyNupLayout0 = 3472,
  kKeyNupBorder = 3475,
  kKeyNup304 = 3476,
  kKeyNup305 = 3477,
  kKeyNupColumns = 3478,
  kKeyNupRows = 3479,
  kKeyNupOrder = 3480,
  kKeyNup299 = 3481,
  kKeyNupPaper = 3482,
  kKeyDuplex = 3483,
  kKeyBinding = 3484,
  kKeyMarginOn = 3485,
  kKeyMargin1 = 3486,
  kKeyMargin2 = 3487,
  kKeyOverlay = 3488,
  kKeyOverlayMode = 3489,
  kKeyOverlayLayer = 3490,
  kKeyOverlayPages = 3492,
  kKeyOverlayFromPage = 3493,
  kKeyOverlayToPage = 3494,
  kKeyOverlayFile = 3495,
  kKeyOverlayOnce = 3496,
  kKeyWatermark = 3497,
  kKeyWatermarkIndex = 3498,
  kKeyWatermarkPosition = 3512,
  kKeyColorPlanes = 3513,
  kKeyPageFlags = 3514,
  kKey761 = 3515,
  kKey1004 = 3516,
  kKeyOptionTrays = 3517,
  kKeyOutputOptions = 3518,
  kKeyOptionTray3Paper = 3522,
  kKeyTotalMemory = 3527,
  kKeyDither262 = 3528,
  kKey766 = 3529,
  kKey764 = 3530,
  kKey765 = 3531,
  kKey763 = 3532,
  kKeyOutputFlagR = 3533,
  kKeyPageFlag32 = 3534,
  kKeyColorMatchingText = 3535,
  kKeyColorMatchingImage = 3537,
  kKeyEtcFlags = 3538,
  kKeyPoster = 3539,
  kKeyPosterPaper = 3540,
  kKeyBindTable = 3541,
  kKeyOptionTray4Paper = 3542,
  kKeyOptionTrayMedia0 = 3543,
  kKeyOptionTrayMedia2 = 3545,
  kKeyWatermarkOffsetX = 3546,
  kKeyWatermarkCy = 3553,
};

constexpr WCHAR kLanguageText[] = u"QUMO-C";
constexpr DWORD kAppendBlock = 2048;

// Messages.
constexpr WORD kMessageFileExists = 3061;
constexpr WORD kMessageFileMissing = 3062;
constexpr WORD kMessageTextMissing = 3065;
constexpr WORD kMessageSaveFailed = 3066;
constexpr WORD kMessageLoadFailed = 3067;
constexpr WORD kMessageFileUnread = 3263;
constexpr WORD kMessageConflicts = 3069;
constexpr WORD kMessageConfirmDelete = 3070;
constexpr WORD kMessageDefaulted = 3262;
constexpr WORD kMessageDeleteFailed = 3264;

// ---- What a file may hold -----------------------------------------------------------------------

// An export writes every number whole ("%ld") and within the member it carries, and the members
// it takes from a DEVMODE the engine has checked within the engine's ranges. A value that is
// anything else was not written by an export: the import refuses the file rather than guess.
// Members the repairs bring into range are left to the repairs.

// The range of the member's width, as an export writes it (BYTE and WORD members unsigned).
struct ValueRange {
  long long low;
  long long high;
};

constexpr ValueRange width_range(Width width) {
  switch (width) {
    case Width::Byte:
      return {0, 0xFF};
    case Width::Short:
      return {-0x8000, 0x7FFF};
    case Width::Word:
      return {0, 0xFFFF};
    default:
      return {-0x80000000LL, 0x7FFFFFFF};
  }
}

// Members the import takes as read, with the values the engine's merge leaves in them.
struct EngineRange {
  UINT id;
  ValueRange range;
};
// Only members that nothing but the engine and the pages set are bounded here: the watermark's
// members come from the watermark list file and the quality members from the preset file,
// which may carry what the engine would repair, and an export writes them as the sheet has them.
constexpr EngineRange kEngineRanges[] = {
    {3478, {1, 2}}, {3479, {1, 2}}, {3480, {1, 4}}, {3481, {1, 4}},  // the N-up grid and orders
    {3497, {0, 1}},                                                  // the watermark on or off
};

bool within_engine_range(UINT id, LONG value) {
  for (const EngineRange& row : kEngineRanges) {
    if (row.id == id) return value >= row.range.low && value <= row.range.high;
  }
  return true;
}

// Keys whose values the import does not apply (or, for the installed options, applies only at
// installation, keeping the sheet's own where the file lacks them): a file without them lacks no
// setting.
bool applied_on_import(UINT id) {
  switch (id) {
    case kKeyDriverVersion: case 3419: case 3420: case 3421: case kKeyOutputBin: case 3466: case 3491:
    case kKeyOptionTrays: case kKeyTotalMemory:
      return false;
    default:
      return !(id >= kKeyOutputOptions && id <= 3526) && !(id >= kKeyOptionTray4Paper && id <= kKeyOptionTrayMedia2);
  }
}

// A whole decimal number as an export writes it (an optional "-", then digits and nothing
// else) within range; false for any other text.
bool parse_whole_number(const WCHAR* text, ValueRange range, LONG& out) {
  const bool negative = *text == u'-';
  if (negative) ++text;
  if (*text == 0) return false;
  long long value = 0;
  for (int digits = 0; *text != 0; ++text, ++digits) {
    // Eleven digits exceed every member; more cannot overflow the sum below.
    if (*text < u'0' || *text > u'9' || digits == 11) return false;
    value = value * 10 + (*text - u'0');
  }
  if (negative) value = -value;
  if (value < range.low || value > range.high) return false;
  out = static_cast<LONG>(value);
  return true;
}

// ---- Small helpers ------------------------------------------------------------------------------

// A name of the language library by its plain id; false when the library lacks it.
template <std::size_t Capacity>
bool load_name(HMODULE library, UINT id, WCHAR (&out)[Capacity]) {
  out[0] = 0;
  return LoadLanguageText(library, id, out, static_cast<int>(Capacity)) > 0;
}

bool is_copier(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  return descriptor != nullptr && uirules::is_copier_model(uirules::engine_model_of(*descriptor));
}

bool in_options(const OPTION* list, WORD count, LONG value) {
  for (WORD i = 0; i < count && i < 40; ++i) {
    if (list[i].value == value) return true;
  }
  return false;
}

bool in_values(std::initializer_list<LONG> values, LONG value) {
  for (const LONG v : values) {
    if (v == value) return true;
  }
  return false;
}

bool file_exists(const WCHAR* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool watermark_list_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]) {
  if (module == nullptr || module->descriptor == nullptr) return false;
  GetSettingsFolder(nullptr, path, MAX_PATH);
  append_text(path, MAX_PATH, module->descriptor->mdFileNames[kFileWatermarkListIni]);
  return true;
}

// The printer's attribute word from its registry key; 0 when the key or a value cannot be read.
DWORD read_printer_attributes(HMODULE library, const WCHAR* deviceName) {
  WCHAR key_path[MAX_PATH];
  if (!load_name(library, 3652, key_path)) return 0;
  append_text(key_path, MAX_PATH, deviceName);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD attributes = 0;
  for (const UINT id : {3561u, 3562u, 3563u, 3653u}) {
    WCHAR name[64];
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    if (!load_name(library, id, name) ||
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return 0;
    }
    attributes = value;
  }
  RegCloseKey(key);
  return attributes;
}

void capture_system_texts(SettingsRecord& record) {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return;
  copy_text(record.srSystemName, 256,
            version.dwMajorVersion < 5 ? u"Microsoft Windows NT 4.0" : u"Microsoft Windows 2000");
  wsprintfW(record.srSystemVersion, u"%ld.%02ld.%ld", static_cast<long>(version.dwMajorVersion),
            static_cast<long>(version.dwMinorVersion), static_cast<long>(version.dwBuildNumber));
  copy_text(record.srServicePack, 256, version.szCSDVersion);
}

// The settings block keeps a copy of the sheet's last settings file.
void remember_settings_file(SheetContext* context, const WCHAR* path) {
  if (path != context->scSettingsFile) copy_text(context->scSettingsFile, MAX_PATH, path);
  if (context->scSettings != nullptr) copy_text(context->scSettings->sbSettingsFile, MAX_PATH, context->scSettingsFile);
}

// The sheet's watermark list and preset slots as an import replaces them.
struct ImportedParts {
  WatermarkEntry* list = nullptr;
  WORD count = 0;
  QualityPreset* presets = nullptr;  // null: the slots stay as they are
};

void commit_import(SheetContext* context, const DRIVER_DEVMODE& devmode, const SETTINGS_BLOCK& settings,
                   ImportedParts& parts) {
  std::memcpy(context->scDevMode, &devmode, sizeof devmode);
  std::memcpy(context->scSettings, &settings, sizeof settings);
  context->scSelHistory = 0;
  FreeRecord(context->scWatermarkBlock);
  context->scWatermarkBlock = parts.list;
  context->scWatermarkList = parts.list;
  context->scWatermarkCount = static_cast<SHORT>(parts.count);
  context->scWatermarkCountPtr = &context->scWatermarkCount;
  context->scCurWatermark = parts.list + context->scDevMode->dmpWatermarkIndex;
  parts.list = nullptr;
  if (parts.presets != nullptr && context->scModule->work_buffer != nullptr) {
    std::memcpy(context->scModule->work_buffer, parts.presets, kPresetSlotCount * sizeof(QualityPreset));
  }
}

// The public two-sided member from the private ones.
void derive_public_duplex(DRIVER_DEVMODE& d) {
  if (d.dmpDuplex != 1) {
    d.dmDuplex = 1;
    return;
  }
  // The binding edge is long or short by the page as it lies on the sheet, which the two-page
  // N-up layout turns.
  bool landscape = d.dmOrientation == 2;
  if (d.dmpNup == 1 && d.dmpNupDown * d.dmpNupAcross == 2) landscape = !landscape;
  d.dmDuplex = ((landscape && d.dmpBinding == 1) || (!landscape && d.dmpBinding != 1)) ? 2 : 3;
}

// Both models write and expect model B's name, with the printer language's name.
bool is_settings_file_record(const SettingsRecord& record) {
  return WStrCmp(record.srModelName, kModelNameB) == 0 && WStrCmp(record.srLanguage, kLanguageText) == 0;
}

}  // namespace

// ---- Capturing, writing and reading the record ---------------------------------------------------

void CaptureSettingsRecord(HMODULE languageLibrary, SheetContext* context, SettingsRecord* record) {
  if (context == nullptr || record == nullptr || context->scDevMode == nullptr || context->scSettings == nullptr) {
    return;
  }
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const SETTINGS_BLOCK& s = *context->scSettings;
  SettingsRecord& r = *record;
  capture_system_texts(r);
  r.srPrinterAttributes = read_printer_attributes(languageLibrary, d.dmDeviceName);
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  // Both models write model B's name, so that either takes the other's files.
  const WCHAR* model = descriptor != nullptr ? descriptor->mdModelName : u"";
  copy_text(r.srModelName, 32, WStrCmp(model, kModelNameA) == 0 ? kModelNameB : model);
  copy_text(r.srLanguage, 20, kLanguageText);
  wsprintfW(r.srDriverVersion, u"%d.%02d", d.dmDriverVersion >> 8, d.dmDriverVersion & 0xFF);
  copy_text(r.srOverlayFile, MAX_PATH, d.dmpOverlayFile);
  r.srSourceOption = d.dmpSourceOption;

  const DWORD attributes = r.srPrinterAttributes;
  set_value(r, 3419, (attributes & 2) == 0 ? 1 : 0);
  set_value(r, 3420, (attributes & 1) == 0 ? 1 : 0);
  set_value(r, 3421, (attributes >> 12) & 1);
  set_value(r, kKeyPaper, d.dmPaperSize);
  set_value(r, kKeyOrientation, d.dmOrientation);
  set_value(r, kKeyCopies, d.dmCopies);
  set_value(r, kKeyDefType, d.dmpDefType);
  set_value(r, kKeyCustomLength, s.sbCustomLength);
  set_value(r, kKeyCustomWidth, s.sbCustomWidth);
  set_value(r, kKeySource, d.dmDefaultSource);
  set_value(r, kKeyMedia, static_cast<LONG>(d.dmpMediaType));
  set_value(r, kKeyColor, d.dmColor);
  set_value(r, kKeyEtc758, d.dmpEtc758);
  set_value(r, kKeyLayoutVersion, d.dmpLayoutVersion);
  set_value(r, kKeyOutputBin, static_cast<LONG>(d.dmpOutputBin));
  set_value(r, kKeySortMode, d.dmpSortMode);
  set_value(r, kKeyOutputFlagU, d.dmpOutputFlagU);
  set_value(r, kKeyResolution, d.dmYResolution);
  set_value(r, kKeyQualityMode, d.dmpQualityMode);
  set_value(r, kKeyImageQuality, d.dmpImageQuality);
  set_value(r, kKeyTrueType, d.dmpTrueType);
  set_value(r, kKeySaveToner, d.dmpSaveToner);
  set_value(r, kKeySmoothing, d.dmpSmoothing);
  set_value(r, kKeyColorMatchingSystem, static_cast<LONG>(d.dmpColorMatchingSystem));
  set_value(r, kKeyColorMatchingMode, static_cast<LONG>(d.dmpColorMatchingMode));
  set_value(r, kKeyColorDither, static_cast<LONG>(d.dmpColorDitherType));
  const BYTE adjustments[8] = {d.dmpBitPerColor, d.dmpTrueGray,     d.dmpBrightness,     d.dmpContrast,
                               d.dmpSaturation,  d.dmpRedIntensity, d.dmpGreenIntensity, d.dmpBlueIntensity};
  for (UINT i = 0; i < 8; ++i) set_value(r, kKeyBitPerColor + i, adjustments[i]);
  set_value(r, kKeyMonoDither, static_cast<LONG>(d.dmpMonoDitherType));
  set_value(r, kKeyMonoBitPerColor, d.dmpMonoBitPerColor);
  set_value(r, kKeyMonoBrightness, d.dmpMonoBrightness);
  set_value(r, kKeyMonoContrast, d.dmpMonoContrast);
  set_value(r, kKeyCollate, d.dmCollate);
  const BYTE finishing[7] = {d.dmpStaple,    d.dmpStapleKind, d.dmpStapleEdge, d.dmpStapleEdgeGroup,
                             d.dmpOutput287, d.dmpOutput288,  d.dmpOutput289};
  for (UINT i = 0; i < 7; ++i) set_value(r, kKeyStaple + i, finishing[i]);
  set_value(r, kKeyFitToPaper, d.dmpFitToPaper);
  set_value(r, kKeyScaleMode, d.dmpScaleMode);
  set_value(r, kKeyFitPaper, d.dmpFitPaper);
  set_value(r, kKeyScalePercent, d.dmpScalePercent);
  set_value(r, kKeyNup, d.dmpNup);
  for (UINT i = 0; i < 3; ++i) set_value(r, kKeyNupLayout0 + i, static_cast<LONG>((d.dmpNup300 >> (8 * i)) & 0xFF));
  set_value(r, kKeyNupBorder, d.dmpNupBorder);
  set_value(r, kKeyNup304, d.dmpNup304);
  set_value(r, kKeyNup305, d.dmpNup305);
  set_value(r, kKeyNupColumns, d.dmpNupDown);
  set_value(r, kKeyNupRows, d.dmpNupAcross);
  set_value(r, kKeyNupOrder, d.dmpNupOrder);
  set_value(r, kKeyNup299, d.dmpNup299);
  set_value(r, kKeyNupPaper, d.dmpNupPaper);
  set_value(r, kKeyDuplex, d.dmpDuplex);
  set_value(r, kKeyBinding, d.dmpBinding);
  set_value(r, kKeyMarginOn, d.dmpDuplexMarginOn);
  set_value(r, kKeyMargin1, d.dmpDuplexMargin1);
  set_value(r, kKeyMargin2, d.dmpDuplexMargin2);
  set_value(r, kKeyOverlay, d.dmpOverlay);
  set_value(r, kKeyOverlayMode, d.dmpOverlayMode);
  set_value(r, kKeyOverlayLayer, d.dmpOverlayLayer);
  set_value(r, kKeyOverlayPages, d.dmpOverlayPages);
  set_value(r, kKeyOverlayFromPage, d.dmpOverlayFromPage);
  set_value(r, kKeyOverlayToPage, d.dmpOverlayToPage);
  set_value(r, kKeyOverlayOnce, d.dmpOverlayOnce);
  const LONG watermark[15] = {d.dmpWatermark,          d.dmpWatermarkIndex,   d.dmpWatermark338,
                              d.dmpWatermarkPages,     d.dmpWatermarkFromPage, d.dmpWatermarkToPage,
                              d.dmpWatermarkAngle,     d.dmpWatermarkFont,     d.dmpWatermark348,
                              d.dmpWatermarkSize,      static_cast<LONG>(d.dmpWatermarkColor),
                              d.dmpWatermarkColorIndex, d.dmpWatermarkDensity, d.dmpWatermarkTile,
                              d.dmpWatermark359};
  for (UINT i = 0; i < 15; ++i) set_value(r, kKeyWatermark + i, watermark[i]);
  set_value(r, kKeyWatermarkPosition, d.dmpWatermarkPosition);
  set_value(r, kKeyColorPlanes, d.dmpColorPlanes);
  set_value(r, kKeyPageFlags, d.dmpPageFlags & 3);
  set_value(r, kKey761, d.dmp761);
  set_value(r, kKey1004, d.dmp1004);
  // The copier models keep their installed options in the source and output option words;
  // the two models of this set in the tray field.
  const bool copier = is_copier(context);
  set_value(r, kKeyOptionTrays, copier ? static_cast<LONG>(d.dmpSourceOption) : d.dmpTrayField[1]);
  set_value(r, kKeyOutputOptions, copier ? static_cast<LONG>(d.dmpOutputOption & 0x7FFFFFFF) : 0);
  set_value(r, 3519, d.dmpBaseTrayPaper[0]);
  set_value(r, 3520, d.dmpOptionTrayPaper[0]);
  set_value(r, 3521, d.dmpOptionTrayPaper[1]);
  set_value(r, kKeyOptionTray3Paper, d.dmpOptionTrayPaper[2]);
  set_value(r, 3523, d.dmpSpecialTrayPaper[0]);
  for (UINT i = 0; i < 3; ++i) set_value(r, 3524 + i, d.dmpTrayFeed[i]);
  set_value(r, kKeyTotalMemory, static_cast<LONG>(d.dmpTotalMemory));
  set_value(r, kKeyDither262, d.dmpDither262);
  set_value(r, kKey766, d.dmp766);
  set_value(r, kKey764, d.dmp764);
  set_value(r, kKey765, d.dmp765);
  set_value(r, kKey763, d.dmp763);
  set_value(r, kKeyOutputFlagR, d.dmpOutputFlagR);
  set_value(r, kKeyPageFlag32, d.dmpPageFlags & 0x20);
  set_value(r, kKeyColorMatchingText, static_cast<LONG>(d.dmpColorMatchingModeText));
  set_value(r, kKeyColorMatchingText + 1, static_cast<LONG>(d.dmpColorMatchingModeGraphic));
  set_value(r, kKeyColorMatchingImage, static_cast<LONG>(d.dmpColorMatchingModeImage));
  set_value(r, kKeyEtcFlags, d.dmpEtcFlags);
  set_value(r, kKeyPoster, d.dmpPoster);
  set_value(r, kKeyPosterPaper, d.dmpPosterPaper);
  set_value(r, kKeyBindTable, d.dmpBindTable);
  set_value(r, kKeyOptionTray4Paper, d.dmpOptionTrayPaper[3]);
  for (UINT i = 0; i < 3; ++i) set_value(r, kKeyOptionTrayMedia0 + i, static_cast<LONG>(d.dmpOptionTrayMediaType[i]));
  const SHORT placement[8] = {d.dmpWatermarkOffsetX,  d.dmpWatermarkOffsetY,  d.dmpWatermarkAdjustX,
                              d.dmpWatermarkAdjustY,  d.dmpWatermarkTileGapX, d.dmpWatermarkTileGapY,
                              d.dmpWatermarkCx,       d.dmpWatermarkCy};
  for (UINT i = 0; i < 8; ++i) set_value(r, kKeyWatermarkOffsetX + i, placement[i]);
}

int WriteSettingsRecord(SettingsRecord* record, SheetContext* context, HMODULE languageLibrary, const WCHAR* path) {
  if (record == nullptr || context == nullptr || path == nullptr) return 0;
  const SettingsRecord& r = *record;
  WCHAR section[64];
  if (!load_name(languageLibrary, kSettingsMainSection, section)) return 0;
  for (UINT id = kSettingsFirstKey; id <= kSettingsLastKey; ++id) {
    const KeyFormat format = format_of(id);
    WCHAR key[64];
    if (format.width == Width::None || !load_name(languageLibrary, id, key)) continue;
    WCHAR number[16] = {};
    const WCHAR* text = number;
    if (format.width == Width::Text) {
      text = id == kKeyModelName ? r.srModelName
             : id == kKeyLanguage ? r.srLanguage
             : id == kKeyDriverVersion ? r.srDriverVersion
                                       : r.srOverlayFile;
    } else {
      bool written = format.form == Form::Number;
      if (id == kKeyOptionTray3Paper) written = (r.srSourceOption & 0x9) == 0x8;
      if (id == kKeyOptionTray4Paper) written = (r.srSourceOption & 0x10) != 0;
      // BYTE and WORD members are held zero-extended, so one signed conversion writes every width.
      if (written) wsprintfW(number, u"%ld", static_cast<long>(value_of(r, id)));
    }
    if (!WritePrivateProfileStringW(section, key, text, path)) return 0;
  }
  if (!load_name(languageLibrary, kSettingsSystemSection, section)) return 0;
  const struct {
    UINT id;
    const WCHAR* text;
  } system_keys[] = {{kSettingsSystemName, r.srSystemName},
                     {kSettingsSystemVersion, r.srSystemVersion},
                     {kSettingsServicePack, r.srServicePack}};
  for (const auto& system_key : system_keys) {
    WCHAR key[64];
    if (!load_name(languageLibrary, system_key.id, key)) continue;
    if (!WritePrivateProfileStringW(section, key, system_key.text, path)) return 0;
  }
  return 1;
}

namespace {

// The values a key the file lacks takes: a new sheet's settings, except the units the person
// reads sizes in and the installed options and memory, which stay the sheet's own. False when
// the records cannot be had.
bool capture_default_record(HMODULE library, SheetContext* context, SettingsRecord& out) {
  auto* current = static_cast<SettingsRecord*>(AllocRecord(sizeof(SettingsRecord)));
  auto* devmode = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  auto* settings = static_cast<SETTINGS_BLOCK*>(AllocRecord(sizeof(SETTINGS_BLOCK)));
  const bool had = current != nullptr && devmode != nullptr && settings != nullptr;
  if (had) {
    CaptureSettingsRecord(library, context, current);
    BuildUIDefaultDevmode(context->scModule, devmode);
    std::memcpy(devmode->dmDeviceName, context->scDevMode->dmDeviceName, sizeof devmode->dmDeviceName);
    DRIVER_DEVMODE* const sheet_devmode = context->scDevMode;
    SETTINGS_BLOCK* const sheet_settings = context->scSettings;
    context->scDevMode = devmode;
    context->scSettings = settings;
    // A new sheet's user size, as its dialog first shows it: the locale paper's.
    ResetSettingsGroup(context, kGroupUserPaperSize);
    CaptureSettingsRecord(library, context, &out);
    context->scDevMode = sheet_devmode;
    context->scSettings = sheet_settings;
    for (const UINT id : {kKeyDefType, kKeyOptionTrays, kKeyOutputOptions, kKeyTotalMemory}) {
      value_of(out, id) = value_of(*current, id);
    }
  }
  // The caller tells the person why the file was not read (for want of memory above all).
  const DWORD error = GetLastError();
  FreeRecord(current);
  FreeRecord(devmode);
  FreeRecord(settings);
  SetLastError(error);
  return had;
}

}  // namespace

int ReadSettingsRecord(SettingsRecord* record, SheetContext* context, HMODULE languageLibrary, const WCHAR* path) {
  if (record == nullptr || context == nullptr || path == nullptr || path[0] == 0 || !file_exists(path)) return 0;
  if (context->scDevMode == nullptr || context->scSettings == nullptr) return 0;
  SettingsRecord& r = *record;
  WCHAR system_section[64];
  WCHAR system_key[64];
  WCHAR section[64];
  if (!load_name(languageLibrary, kSettingsSystemSection, system_section) ||
      !load_name(languageLibrary, kSettingsSystemName, system_key) ||
      !load_name(languageLibrary, kSettingsMainSection, section)) {
    return 0;
  }
  // A key the file lacks reads as a new sheet has it, and the repairs then take it as read.
  SettingsRecord defaults{};
  if (!capture_default_record(languageLibrary, context, defaults)) return 0;
  GetPrivateProfileStringW(system_section, system_key, u"", r.srSystemName, 256, path);
  const ProfileSection values(section, path);
  bool any_key = false;

  for (UINT id = kSettingsFirstKey; id <= kSettingsLastKey; ++id) {
    const KeyFormat format = format_of(id);
    WCHAR key[64];
    if (format.width == Width::None || format.width == Width::Text || !load_name(languageLibrary, id, key)) continue;
    WCHAR text[64];
    if (!values.value(key, text, 64)) {
      // Only keys an export always writes as numbers stand for a setting; the others may be
      // left out or empty in any file.
      if (format.form == Form::Number) {
        set_value(r, id, value_of(defaults, id));
        if (applied_on_import(id)) r.srDefaulted = TRUE;
      }
      continue;
    }
    any_key = true;
    if (text[0] == 0) {
      if (format.form == Form::Number) return 0;
      continue;
    }
    LONG value = 0;
    if (!parse_whole_number(text, width_range(format.width), value) || !within_engine_range(id, value)) return 0;
    // The fourth and fifth option trays count only when the file's option word has them.
    const DWORD option_trays = static_cast<DWORD>(value_of(r, kKeyOptionTrays));
    if (id == kKeyOptionTray3Paper && (option_trays & 0x9) != 0x8) continue;
    if (id == kKeyOptionTray4Paper && (option_trays & 0x10) == 0) continue;
    if (id >= kKeyOptionTrayMedia0 && id <= kKeyOptionTrayMedia2) value &= 0xFFFF;
    set_value(r, id, value);
  }
  // A missing text reads as the text of no value; without the model's name and the language the
  // record is then no settings file, and a missing overlay path is the path of no file.
  WCHAR none[64];
  load_name(languageLibrary, kSettingsNoneText, none);
  const struct {
    UINT id;
    WCHAR* field;
    DWORD capacity;
  } text_keys[] = {{kKeyModelName, r.srModelName, 32},
                   {kKeyLanguage, r.srLanguage, 20},
                   {kKeyDriverVersion, r.srDriverVersion, 20},
                   {kKeyOverlayFile, r.srOverlayFile, MAX_PATH}};
  for (const auto& text_key : text_keys) {
    WCHAR key[64];
    if (!load_name(languageLibrary, text_key.id, key)) continue;
    if (values.value(key, text_key.field, text_key.capacity)) {
      any_key = true;
      continue;
    }
    copy_text(text_key.field, text_key.capacity, none);
    if (applied_on_import(text_key.id)) r.srDefaulted = TRUE;
  }
  // A file with none of the main section's keys is no settings file.
  return any_key ? 1 : 0;
}

// ---- Repairs and conflicts ---------------------------------------------------------------------

int ValidateSettingsRecord(SheetContext* context, SettingsRecord* record) {
  if (context == nullptr || record == nullptr) return 1;
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  if (descriptor == nullptr) return ResolveSettingsConflicts(record, context);
  const MODEL_DESCRIPTOR& md = *descriptor;
  const UI_LIMITS& limits = md.mdUiLimits;
  SettingsRecord& r = *record;
  // Each repair keeps an accepted value and silently replaces any other.
  const auto keep_if = [&r](UINT id, bool accepted, LONG replacement) {
    if (!accepted) set_value(r, id, replacement);
  };
  const auto in_range = [](LONG value, LONG minimum, LONG maximum) { return value >= minimum && value <= maximum; };
  const auto v = [&r](UINT id) { return value_of(r, id); };

  keep_if(kKeyPaper, in_options(md.mdPaperList, md.mdPaperCount, v(kKeyPaper)), 9);
  keep_if(kKeyOrientation, in_values({1, 2}, v(kKeyOrientation)), 1);
  keep_if(kKeyCopies, in_range(v(kKeyCopies), limits.copies_limits[1], limits.copies_limits[0]), 1);
  keep_if(kKeyCustomLength,
          in_range(v(kKeyCustomLength), limits.user_length_limits[1], limits.user_length_limits[0]), 2970);
  keep_if(kKeyCustomWidth, in_range(v(kKeyCustomWidth), limits.user_width_limits[1], limits.user_width_limits[0]),
          2100);
  keep_if(kKeySource, in_values({7, 257, 273, 274, 275, 276, 289}, v(kKeySource)), 7);
  keep_if(kKeyMedia, in_options(md.mdMediaList, md.mdMediaCount, v(kKeyMedia)), 1);
  keep_if(kKeyColor, in_values({1, 2}, v(kKeyColor)), 2);
  keep_if(kKeyLayoutVersion, in_values({kLayoutColor, kLayoutMono}, v(kKeyLayoutVersion)), kLayoutColor);
  for (const UINT id : {kKeyEtc758, kKeyCollate, kKeyStaple, kKeyOutput287, kKeyNup, kKeyNupBorder, kKeyFitToPaper,
                        kKeyOverlay, kKeyDuplex, kKeyMarginOn, kKey761, kKey763, kKey764}) {
    keep_if(id, in_values({0, 1}, v(id)), 0);
  }
  for (const UINT id : {kKeyNupPaper, kKeyFitPaper, kKeyPosterPaper}) {
    keep_if(id, in_options(md.mdOutputPaperList, md.mdOutputPaperCount, v(id)), 9);
  }
  keep_if(kKeyNup304, in_values({1, 2, 3}, v(kKeyNup304)), 2);
  keep_if(kKeyNup305, in_values({1, 2}, v(kKeyNup305)), 1);
  keep_if(kKeyPoster, in_values({0, 2, 4, 8, 9}, v(kKeyPoster)), 0);
  keep_if(kKeyScalePercent, in_range(v(kKeyScalePercent), limits.zoom_limits[1], limits.zoom_limits[0]), 100);
  keep_if(kKeyScaleMode, in_values({1, 2}, v(kKeyScaleMode)), 1);
  keep_if(kKeyOverlayOnce, in_values({0, 1}, v(kKeyOverlayOnce)), 1);
  keep_if(kKeyBinding, in_values({1, 2, 3}, v(kKeyBinding)), 3);
  // The margin limits hold both margins' maxima, then both minima (mm).
  const BYTE* margins = limits.duplex_margin_limits;
  keep_if(kKeyMargin1, in_range(v(kKeyMargin1), margins[2], margins[0]), margins[2]);
  keep_if(kKeyMargin2, in_range(v(kKeyMargin2), margins[3], margins[1]), margins[3]);
  keep_if(kKeyEtcFlags, in_values({1, 2}, v(kKeyEtcFlags)), 1);
  keep_if(kKeyPageFlags, in_values({1, 2}, v(kKeyPageFlags)), 1);
  keep_if(kKey765, in_values({0, 3}, v(kKey765)), 0);
  keep_if(kKeyColorPlanes, v(kKeyColorPlanes) != 0, 15);
  keep_if(kKeyResolution, in_options(md.mdResolutionList, md.mdResolutionCount, v(kKeyResolution)), 600);
  keep_if(kKeySaveToner, in_options(md.mdListB, md.mdListBCount, v(kKeySaveToner)), 0);
  keep_if(kKeyImageQuality, in_options(md.mdTrueTypeList, md.mdTrueTypeCount, v(kKeyImageQuality)), 1);
  set_value(r, kKeyTrueType, 2);
  keep_if(kKeyColorMatchingSystem, in_options(md.mdListC, md.mdListCCount, v(kKeyColorMatchingSystem)), 0);
  keep_if(kKeyColorMatchingMode, in_values({0, 1, 2, 3, 4, 128}, v(kKeyColorMatchingMode)), 0);
  for (UINT id = kKeyColorMatchingText; id <= kKeyColorMatchingImage; ++id) keep_if(id, in_values({0, 1, 2}, v(id)), 0);
  keep_if(kKeyColorDither, in_options(md.mdDitherList, md.mdDitherCount, v(kKeyColorDither)), 259);
  keep_if(kKeyBitPerColor, in_options(md.mdListD, md.mdListDCount, v(kKeyBitPerColor)), 1);
  keep_if(kKeyTrueGray, in_options(md.mdTrueGrayList, md.mdTrueGrayCount, v(kKeyTrueGray)), 64);
  for (UINT id = kKeyBrightness; id <= kKeyBlueIntensity; ++id) keep_if(id, in_range(v(id), 0, 100), 50);
  for (const UINT id : {kKeyMonoBrightness, kKeyMonoContrast}) keep_if(id, in_range(v(id), 0, 100), 50);
  keep_if(kKeyMonoDither, in_values({259, 260, 261, 262}, v(kKeyMonoDither)), 259);
  return ResolveSettingsConflicts(record, context);
}

int ResolveSettingsConflicts(SettingsRecord* record, SheetContext* context) {
  if (record == nullptr || context == nullptr || context->scDevMode == nullptr) return 1;
  SettingsRecord& r = *record;
  const auto on = [&r](UINT id) { return value_of(r, id) != 0; };
  const auto clear = [&r](std::initializer_list<UINT> ids) {
    for (const UINT id : ids) set_value(r, id, 0);
  };
  int unchanged = 1;
  // Rules 2 and 3 look at the values as the file had them, before rule 1.
  const bool fit_and_nup = on(kKeyFitToPaper) && on(kKeyNup);
  const bool watermark_and_etc = on(kKeyWatermark) && on(kKeyEtc758);
  if (on(kKeyOverlay) &&
      (on(kKeyFitToPaper) || on(kKeyNup) || on(kKeyWatermark) || on(kKeyEtc758) || on(kKeyPoster))) {
    clear({kKeyOverlay, kKeyFitToPaper, kKeyNup, kKeyWatermark, kKeyEtc758, kKeyPoster});
    unchanged = 0;
  }
  if (fit_and_nup) {
    clear({kKeyFitToPaper, kKeyNup});
    unchanged = 0;
  }
  if (watermark_and_etc) {
    clear({kKeyWatermark, kKeyEtc758});
    unchanged = 0;
  }
  // A poster and N-up cannot shape one job; the poster wins, as it does when it is switched on
  // in a sheet and in the engine's merge.
  if (on(kKeyPoster) && on(kKeyNup)) {
    clear({kKeyNup});
    unchanged = 0;
  }
  // Two-sided printing needs the duplex unit (bit 0 of the sheet's installed sources); the
  // copier models also need one of their two option units that carry it.
  const DWORD sources = context->scDevMode->dmpSourceOption;
  const bool no_duplex_unit = (sources & 1) == 0 || (is_copier(context) && (sources & 0xC) == 0);
  if (on(kKeyDuplex) && no_duplex_unit) {
    clear({kKeyDuplex, kKeyMarginOn, kKeyMargin1, kKeyMargin2, kKeyStaple, kKeyStapleKind, kKeyStapleEdge,
           kKeyOutput286});
    set_value(r, kKeyBinding, 3);
    unchanged = 0;
  }
  return unchanged;
}

// ---- Applying the record -----------------------------------------------------------------------

int ApplySettingsRecord(SheetContext* context, SettingsRecord* record) {
  if (context == nullptr || record == nullptr || context->scDevMode == nullptr || context->scSettings == nullptr) {
    return 0;
  }
  const SettingsRecord& r = *record;
  if (!is_settings_file_record(r)) return 0;
  DRVMODULE* module = context->scModule;
  DRIVER_DEVMODE& d = *context->scDevMode;
  SETTINGS_BLOCK& s = *context->scSettings;
  const auto v = [&r](UINT id) { return value_of(r, id); };
  const auto byte_of = [&v](UINT id) { return static_cast<BYTE>(v(id)); };
  const auto short_of = [&v](UINT id) { return static_cast<SHORT>(v(id)); };
  const auto dword_of = [&v](UINT id) { return static_cast<DWORD>(v(id)); };

  d.dmPaperSize = short_of(kKeyPaper);
  uirules::ApplyPaperSize(module, &d, d.dmPaperSize);
  // The file's user size is the one kept, whatever its paper.
  s.sbCustomLength = v(kKeyCustomLength);
  s.sbCustomWidth = v(kKeyCustomWidth);

  d.dmOrientation = short_of(kKeyOrientation);
  d.dmCopies = short_of(kKeyCopies);
  d.dmpDefType = byte_of(kKeyDefType);
  d.dmPaperLength = short_of(kKeyCustomLength);
  d.dmPaperWidth = short_of(kKeyCustomWidth);
  d.dmDefaultSource = short_of(kKeySource);
  d.dmpMediaType = dword_of(kKeyMedia);
  d.dmColor = short_of(kKeyColor);
  d.dmpLayoutVersion = static_cast<WORD>(v(kKeyLayoutVersion));
  d.dmpEtc758 = byte_of(kKeyEtc758);
  d.dmCollate = short_of(kKeyCollate);
  d.dmpSortMode = byte_of(kKeySortMode);
  d.dmpOutputFlagU = byte_of(kKeyOutputFlagU);
  d.dmpOutputFlagR = byte_of(kKeyOutputFlagR);
  BYTE* const finishing[7] = {&d.dmpStaple,    &d.dmpStapleKind, &d.dmpStapleEdge, &d.dmpStapleEdgeGroup,
                              &d.dmpOutput287, &d.dmpOutput288,  &d.dmpOutput289};
  for (UINT i = 0; i < 7; ++i) *finishing[i] = byte_of(kKeyStaple + i);
  d.dmpColorPlanes = byte_of(kKeyColorPlanes);
  d.dmpNup = byte_of(kKeyNup);
  d.dmpNup300 = dword_of(kKeyNupLayout0) | (dword_of(kKeyNupLayout0 + 1) << 8) | (dword_of(kKeyNupLayout0 + 2) << 16);
  d.dmpNupBorder = byte_of(kKeyNupBorder);
  d.dmpNup304 = byte_of(kKeyNup304);
  d.dmpNup305 = byte_of(kKeyNup305);
  d.dmpNupDown = byte_of(kKeyNupColumns);
  d.dmpNupAcross = byte_of(kKeyNupRows);
  d.dmpNupOrder = byte_of(kKeyNupOrder);
  d.dmpNup299 = byte_of(kKeyNup299);
  d.dmpNupPaper = short_of(kKeyNupPaper);
  // Two pages lie on the sheet as the file's page turns them, as they print: the engine's own
  // layout of the file's settings, nothing of them switched off.
  uirules::turn_two_page_grid(d);

  // A poster of two or eight sheets turns the page.
  d.dmpPoster = byte_of(kKeyPoster);
  d.dmpPosterPaper = short_of(kKeyPosterPaper);
  d.dmpPosterSourcePaper = d.dmPaperSize;
  const bool turned = d.dmpPoster == 2 || d.dmpPoster == 8;
  d.dmpPosterOrientation = turned ? (d.dmOrientation == 1 ? 2 : 1) : d.dmOrientation;

  d.dmpFitToPaper = byte_of(kKeyFitToPaper);
  d.dmpScaleMode = byte_of(kKeyScaleMode);
  d.dmpFitPaper = short_of(kKeyFitPaper);
  d.dmpScalePercent = short_of(kKeyScalePercent);
  d.dmpOverlay = byte_of(kKeyOverlay);
  d.dmpOverlayMode = byte_of(kKeyOverlayMode);
  d.dmpOverlayLayer = byte_of(kKeyOverlayLayer);
  d.dmpOverlayPages = byte_of(kKeyOverlayPages);
  d.dmpOverlayFromPage = short_of(kKeyOverlayFromPage);
  d.dmpOverlayToPage = short_of(kKeyOverlayToPage);
  d.dmpOverlayOnce = byte_of(kKeyOverlayOnce);
  if (d.dmpOverlay != 0) {
    copy_text(d.dmpOverlayFile, MAX_PATH, r.srOverlayFile);
    copy_text(s.sbOverlayHistory[0], MAX_PATH, r.srOverlayFile);
  }

  d.dmpDuplex = byte_of(kKeyDuplex);
  d.dmpBinding = byte_of(kKeyBinding);
  d.dmpDuplexMarginOn = byte_of(kKeyMarginOn);
  d.dmpDuplexMargin1 = byte_of(kKeyMargin1);
  d.dmpDuplexMargin2 = byte_of(kKeyMargin2);
  derive_public_duplex(d);

  d.dmpWatermark = byte_of(kKeyWatermark);
  d.dmpWatermarkIndex = byte_of(kKeyWatermarkIndex);
  d.dmpWatermark338 = byte_of(kKeyWatermark + 2);
  d.dmpWatermarkPages = byte_of(kKeyWatermark + 3);
  d.dmpWatermarkFromPage = short_of(kKeyWatermark + 4);
  d.dmpWatermarkToPage = short_of(kKeyWatermark + 5);
  d.dmpWatermarkAngle = short_of(kKeyWatermark + 6);
  d.dmpWatermarkFont = short_of(kKeyWatermark + 7);
  d.dmpWatermark348 = short_of(kKeyWatermark + 8);
  d.dmpWatermarkSize = short_of(kKeyWatermark + 9);
  d.dmpWatermarkColor = dword_of(kKeyWatermark + 10);
  d.dmpWatermarkColorIndex = byte_of(kKeyWatermark + 11);
  d.dmpWatermarkDensity = byte_of(kKeyWatermark + 12);
  d.dmpWatermarkTile = byte_of(kKeyWatermark + 13);
  d.dmpWatermark359 = byte_of(kKeyWatermark + 14);
  d.dmpWatermarkPosition = byte_of(kKeyWatermarkPosition);
  SHORT* const placement[8] = {&d.dmpWatermarkOffsetX,  &d.dmpWatermarkOffsetY,  &d.dmpWatermarkAdjustX,
                               &d.dmpWatermarkAdjustY,  &d.dmpWatermarkTileGapX, &d.dmpWatermarkTileGapY,
                               &d.dmpWatermarkCx,       &d.dmpWatermarkCy};
  for (UINT i = 0; i < 8; ++i) *placement[i] = short_of(kKeyWatermarkOffsetX + i);
  d.dmpPageFlags = static_cast<BYTE>(byte_of(kKeyPageFlags) | byte_of(kKeyPageFlag32));
  d.dmp761 = byte_of(kKey761);
  d.dmp763 = byte_of(kKey763);
  d.dmp764 = byte_of(kKey764);
  d.dmp765 = byte_of(kKey765);
  d.dmpEtcFlags = byte_of(kKeyEtcFlags);

  // A quality mode stands for its factory values; only the custom mode (bit 7) takes the
  // file's resolution, colour and mono members.
  d.dmpQualityMode = byte_of(kKeyQualityMode);
  d.dmpSaveToner = byte_of(kKeySaveToner);
  ApplyQualityModeDefaults(context);
  if ((d.dmpQualityMode & 0x80) != 0) {
    d.dmPrintQuality = short_of(kKeyResolution);
    d.dmYResolution = short_of(kKeyResolution);
    d.dmpImageQuality = byte_of(kKeyImageQuality);
    d.dmpTrueType = byte_of(kKeyTrueType);
    d.dmpColorMatchingSystem = dword_of(kKeyColorMatchingSystem);
    d.dmpColorMatchingMode = dword_of(kKeyColorMatchingMode);
    d.dmpColorDitherType = dword_of(kKeyColorDither);
    BYTE* const adjustments[8] = {&d.dmpBitPerColor, &d.dmpTrueGray,     &d.dmpBrightness,     &d.dmpContrast,
                                  &d.dmpSaturation,  &d.dmpRedIntensity, &d.dmpGreenIntensity, &d.dmpBlueIntensity};
    for (UINT i = 0; i < 8; ++i) *adjustments[i] = byte_of(kKeyBitPerColor + i);
    d.dmpMonoDitherType = dword_of(kKeyMonoDither);
    d.dmpMonoBitPerColor = byte_of(kKeyMonoBitPerColor);
    d.dmpMonoBrightness = byte_of(kKeyMonoBrightness);
    d.dmpMonoContrast = byte_of(kKeyMonoContrast);
    d.dmpColorMatchingModeText = dword_of(kKeyColorMatchingText);
    d.dmpColorMatchingModeGraphic = dword_of(kKeyColorMatchingText + 1);
    d.dmpColorMatchingModeImage = dword_of(kKeyColorMatchingImage);
  }

  d.dmpSmoothing = byte_of(kKeySmoothing);
  d.dmp1004 = short_of(kKey1004);
  d.dmpDither262 = byte_of(kKeyDither262);
  d.dmp766 = byte_of(kKey766);
  d.dmpBindTable = byte_of(kKeyBindTable);
  // Sizes in dots follow the resolution, which the quality step may have changed: they are
  // taken at the file's resolution, not at the one the sheet had before.
  uirules::ApplyPaperSize(module, &d, d.dmPaperSize);
  const PaperExtent physical = uirules::GetPaperSize(module, &d, d.dmpPosterSourcePaper, d.dmpPosterOrientation);
  const PaperExtent imageable = uirules::GetImageableSize(module, &d, d.dmpPosterSourcePaper, d.dmpPosterOrientation);
  d.dmpPosterSourceSize[0] = static_cast<SHORT>(physical.cy);
  d.dmpPosterSourceSize[1] = static_cast<SHORT>(physical.cx);
  d.dmpPosterSourceSize[2] = static_cast<SHORT>(imageable.cy);
  d.dmpPosterSourceSize[3] = static_cast<SHORT>(imageable.cx);
  uirules::ApplyOutputPaperSize(module, &d, uirules::effective_output_paper(&d));
  return 1;
}

int ApplyInstalledOptionsFromRecord(SheetContext* context, SettingsRecord* record) {
  if (context == nullptr || record == nullptr || context->scDevMode == nullptr) return 1;
  context->scDevMode->dmpTrayField[1] = static_cast<WORD>(value_of(*record, kKeyOptionTrays));
  context->scDevMode->dmpTotalMemory = static_cast<DWORD>(value_of(*record, kKeyTotalMemory));
  return 1;
}

// ---- The closing text ---------------------------------------------------------------------------

namespace {

enum class Appended { Done, TextMissing, Failed };

// Appends the closing text; a failure other than a missing text has shown 3066.
Appended append_settings_text(HWND owner, SheetContext* context, const WCHAR* path) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  if (descriptor == nullptr || (descriptor->mdFlags & 1) != 0) return Appended::Done;
  WCHAR text_path[MAX_PATH];
  if (GetSystemDirectoryW(text_path, MAX_PATH) == 0) text_path[0] = 0;
  append_text(text_path, MAX_PATH, descriptor->mdFileNames[kFileSettingsText]);
  HANDLE text = CreateFileW(text_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (text == INVALID_HANDLE_VALUE) {
    ShowUIMessage(context, owner, kMessageTextMissing, MB_ICONWARNING);
    return Appended::TextMissing;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  auto* buffer = static_cast<BYTE*>(file != INVALID_HANDLE_VALUE ? AllocRecord(kAppendBlock) : nullptr);
  bool whole = buffer != nullptr;
  if (whole) {
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD got = 0;
    for (;;) {
      if (!ReadFile(text, buffer, kAppendBlock, &got, nullptr)) {
        whole = false;
        break;
      }
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(file, buffer, got, &written, nullptr) || written != got) {
        whole = false;
        break;
      }
    }
  }
  FreeRecord(buffer);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  CloseHandle(text);
  if (!whole) ShowUIMessage(context, owner, kMessageSaveFailed, MB_ICONWARNING);
  return whole ? Appended::Done : Appended::Failed;
}

// The export; told is set when the failure has already been shown to the person.
bool export_settings(HWND owner, SheetContext* context, const WCHAR* path, bool& told) {
  told = false;
  if (context == nullptr || path == nullptr || context->scDevMode == nullptr || context->scModule == nullptr) {
    return false;
  }
  // A new file is made UTF-16 before its first key, so that every text of the sheet fits it.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && !start_unicode_file(path, CREATE_NEW)) return false;
  SettingsRecord record{};
  CaptureSettingsRecord(context->scLangLib, context, &record);
  if (WriteSettingsRecord(&record, context, context->scLangLib, path) == 0) return false;

  // The watermarks: every stored entry the file lacks, then the sheet's own list. Every write
  // counts: a file without its watermarks or presets is not the settings the person saved.
  WCHAR list_path[MAX_PATH];
  if (watermark_list_path(context->scModule, list_path) && !MergeWatermarkLists(path, list_path)) return false;
  if (context->scWatermarkList != nullptr && context->scWatermarkCount >= 0) {
    const WORD count = static_cast<WORD>(context->scWatermarkCount);
    if (!WriteWatermarkList(context, context->scWatermarkList, &count, path, 1)) return false;
  }

  // The presets: the process's slots, or, while it holds a user's slots, the shared ones.
  auto* presets = static_cast<QualityPreset*>(context->scModule->work_buffer);
  if ((context->scDevMode->dmpExtFlags & 1) == 0) {
    if (presets != nullptr && !WritePresetFile(presets, path, FALSE)) return false;
  } else {
    auto* shared = static_cast<QualityPreset*>(AllocRecord(kPresetBlockSize));
    if (shared == nullptr) return false;
    WCHAR preset_path[MAX_PATH];
    const bool read = preset_ini_path(context->scModule, preset_path) &&
                      ReadPresetFile(shared, preset_path, context->scModule->descriptor->mdModelName, FALSE) != 0;
    if (!read) {
      for (int n = 0; n < kPresetSlotCount; ++n) BuildDefaultPreset(context, &shared[n], n);
    }
    const bool written = WritePresetFile(shared, path, FALSE) != FALSE;
    FreeRecord(shared);
    if (!written) return false;
  }
  // A missing closing text has been shown and leaves the settings whole.
  if (append_settings_text(owner, context, path) == Appended::Failed) {
    told = true;
    return false;
  }
  return true;
}

// Pages that alone show some members a file carries: a model without them cannot make those.
constexpr WORD kFinishingPageKind = 3;  // reverse order, the finisher's sort and staple, output flag U
constexpr WORD kRotationPageKind = 12;  // page rotation and the binding table
constexpr WORD kEtcPageKinds[] = {13, 27};

enum class Unshown { Kept, Taken, NoMemory };

// Members that reach the paper but that only a page some models lack shows and changes. A file
// saved on a model with that page carries them; a sheet without it takes its model's own values,
// so that nothing prints that the person can neither see nor switch off. Taken when a member
// changed; without the memory for the model's values the load cannot go on.
Unshown take_unshown_members(SheetContext* context, DRIVER_DEVMODE& d) {
  auto* model = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  if (model == nullptr) return Unshown::NoMemory;
  BuildUIDefaultDevmode(context->scModule, model);
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  const DRIVER_DEVMODE before = d;
  if (!ModelHasPage(descriptor, kFinishingPageKind)) {
    // The plain Output page shows the printer's collation (bit 7) and nothing else of the byte.
    d.dmpSortMode = static_cast<BYTE>((d.dmpSortMode & 0x80) | (model->dmpSortMode & 0x7F));
    d.dmpOutputFlagR = model->dmpOutputFlagR;
    d.dmpOutputFlagU = model->dmpOutputFlagU;
    d.dmpStaple = model->dmpStaple;
    d.dmpStapleKind = model->dmpStapleKind;
    d.dmpStapleEdge = model->dmpStapleEdge;
    d.dmpStapleEdgeGroup = model->dmpStapleEdgeGroup;
  }
  if (!ModelHasPage(descriptor, kRotationPageKind)) {
    d.dmp766 = model->dmp766;
    d.dmpBindTable = model->dmpBindTable;
  }
  // The two-sided job option and the colour planes only the Etc section of the summary names,
  // where the model's mask leaves their items in; the Etc page's Defaults clears them.
  const bool etc_page = ModelHasPage(descriptor, kEtcPageKinds[0]) || ModelHasPage(descriptor, kEtcPageKinds[1]);
  if (!etc_page || !ModelShowsEtcItem(descriptor, 8)) d.dmpEtcFlags = model->dmpEtcFlags;
  if (!etc_page || !ModelShowsEtcItem(descriptor, 30)) d.dmpColorPlanes = model->dmpColorPlanes;
  // No sheet of this driver shows the dither switch.
  d.dmpDither262 = model->dmpDither262;
  FreeRecord(model);
  return std::memcmp(&before, &d, sizeof before) != 0 ? Unshown::Taken : Unshown::Kept;
}

}  // namespace

int AppendSettingsText(HWND owner, SheetContext* context, const WCHAR* path) {
  if (context == nullptr || path == nullptr) return 0;
  return append_settings_text(owner, context, path) == Appended::Done ? 1 : 0;
}

// ---- Export and import --------------------------------------------------------------------------

int ExportSettingsFile(HWND owner, SheetContext* context, const WCHAR* path) {
  bool told = false;
  return export_settings(owner, context, path, told) ? 1 : 0;
}

int ImportSettingsFile(HWND owner, SheetContext* context, const WCHAR* path) {
  if (context == nullptr || context->scDevMode == nullptr || context->scSettings == nullptr ||
      context->scModule == nullptr) {
    return 0;
  }
  const bool at_installation = path == nullptr;
  WCHAR default_path[MAX_PATH] = {};
  if (at_installation) {
    // The file named for the printer is tried once: the key goes before the file is read.
    WCHAR ini[MAX_PATH];
    if (user_code_ini_path(context->scModule, ini)) {
      const WCHAR* section = context->scDevMode->dmDeviceName;
      GetPrivateProfileStringW(section, u"DefaultRST", u"", default_path, MAX_PATH, ini);
      if (default_path[0] != 0) WritePrivateProfileStringW(section, u"DefaultRST", nullptr, ini);
    }
    path = default_path;
  }

  SettingsRecord record{};
  if (ReadSettingsRecord(&record, context, context->scLangLib, path) == 0) return 0;
  if (at_installation) ApplyInstalledOptionsFromRecord(context, &record);
  // A file that will not be applied is refused before anything is said of its settings.
  if (!is_settings_file_record(record)) return 0;
  bool switched_off = ValidateSettingsRecord(context, &record) == 0;

  // The record goes into copies of the sheet's DEVMODE and settings block; the sheet takes them
  // only once the watermark list has been read too.
  auto* devmode = static_cast<DRIVER_DEVMODE*>(AllocRecord(sizeof(DRIVER_DEVMODE)));
  auto* settings = static_cast<SETTINGS_BLOCK*>(AllocRecord(sizeof(SETTINGS_BLOCK)));
  ImportedParts parts;
  const auto give_up = [&]() {
    // The caller reads why the import stopped (for want of memory above all) after the clean-up.
    const DWORD error = GetLastError();
    FreeRecord(devmode);
    FreeRecord(settings);
    FreeRecord(parts.list);
    FreeRecord(parts.presets);
    SetLastError(error);
    return 0;
  };
  if (devmode == nullptr || settings == nullptr) return give_up();
  std::memcpy(devmode, context->scDevMode, sizeof *devmode);
  std::memcpy(settings, context->scSettings, sizeof *settings);
  DRIVER_DEVMODE* const sheet_devmode = context->scDevMode;
  SETTINGS_BLOCK* const sheet_settings = context->scSettings;
  context->scDevMode = devmode;
  context->scSettings = settings;
  const int applied = ApplySettingsRecord(context, &record);
  const Unshown unshown = applied != 0 ? take_unshown_members(context, *devmode) : Unshown::Kept;
  if (unshown == Unshown::Taken) switched_off = true;
  // The file's settings then meet the pages' rules, as if the person had switched each on, and
  // every member (the sheet's own among them) the limits the pages hold it to.
  if (applied != 0 && unshown != Unshown::NoMemory) {
    const bool settled = SettleSettingCombinations(context) != FALSE;
    const bool held = uirules::hold_to_page_rules(context->scModule, devmode);
    if (!settled || held) {
      switched_off = true;
      derive_public_duplex(*devmode);
      uirules::ApplyOutputPaperSize(context->scModule, devmode, uirules::effective_output_paper(devmode));
    }
  }
  context->scDevMode = sheet_devmode;
  context->scSettings = sheet_settings;
  // Half a file is never taken: a load short of memory leaves the sheet as it was.
  if (applied == 0 || unshown == Unshown::NoMemory) return give_up();

  parts.list = ReadWatermarkList(context, path, &parts.count, kMaxWatermarkEntries);
  if (parts.list == nullptr) return give_up();
  // An index the list does not reach names no watermark.
  if (devmode->dmpWatermarkIndex >= parts.count) {
    devmode->dmpWatermark = 0;
    devmode->dmpWatermarkIndex = 0;
  }
  // The presets are taken only when the file holds all eight of this model's slots.
  parts.presets = static_cast<QualityPreset*>(AllocRecord(kPresetBlockSize));
  if (parts.presets == nullptr) return give_up();
  if (context->scModule->work_buffer != nullptr) {
    std::memcpy(parts.presets, context->scModule->work_buffer, kPresetBlockSize);
  }
  if (ReadPresetFile(parts.presets, path, context->scModule->descriptor->mdModelName, FALSE) == 0) {
    FreeRecord(parts.presets);
    parts.presets = nullptr;
  }

  commit_import(context, *devmode, *settings, parts);
  give_up();
  // Once, after the sheet holds the file: what the file lacked, then what was switched off.
  if (!at_installation && record.srDefaulted) ShowUIMessage(context, owner, kMessageDefaulted, MB_OK | MB_ICONWARNING);
  if (!at_installation && switched_off) ShowUIMessage(context, owner, kMessageConflicts, MB_OK | MB_ICONWARNING);
  if (at_installation) {
    WCHAR list_path[MAX_PATH];
    if (watermark_list_path(context->scModule, list_path)) {
      const WORD count = static_cast<WORD>(context->scWatermarkCount);
      RewriteFileWhole(list_path, [&](const WCHAR* list) {
        return MergeWatermarkLists(list, path) != FALSE &&
               WriteWatermarkList(context, context->scWatermarkList, &count, list, 1) != FALSE;
      });
    }
    context->scLocalPrinter = 0;
    context->scFlags = kSheetPageApplied;
    SaveDeviceSettings(context);
  }
  return 1;
}

// ---- The dialog's commands ----------------------------------------------------------------------

int RunSettingsFileCommand(HWND owner, SheetContext* context, const WCHAR* path, WORD command) {
  if (context == nullptr || path == nullptr) return 0;
  constexpr UINT question = MB_DEFBUTTON2 | MB_ICONWARNING | MB_OKCANCEL;
  switch (command) {
    case kSettingsFileSave: {
      if (file_exists(path) && ShowUIMessage(context, owner, kMessageFileExists, question) != IDOK) return 0;
      // The settings go into a new file beside the old one, which they replace only once they
      // are all written.
      NameBeside temporary;
      bool saved = false;
      bool told = false;
      if (temporary.claim(path) && start_unicode_file(temporary.name(), CREATE_NEW)) {
        saved = export_settings(owner, context, temporary.name(), told) &&
                MoveFileExW(temporary.name(), path, MOVEFILE_REPLACE_EXISTING) != FALSE;
        if (!saved) DeleteFileW(temporary.name());
      }
      temporary.release();
      if (saved) {
        remember_settings_file(context, path);
      } else if (!told) {
        ShowUIMessage(context, owner, kMessageSaveFailed, MB_ICONWARNING);
      }
      return 1;
    }
    case kSettingsFileLoad:
      if (!file_exists(path)) {
        ShowUIMessage(context, owner, kMessageFileMissing, MB_ICONWARNING);
        return 0;
      }
      SetLastError(ERROR_SUCCESS);
      if (ImportSettingsFile(owner, context, path) == 0) {
        // Without the memory to read it, the file may well be a settings file of this printer.
        const bool unread = GetLastError() == ERROR_NOT_ENOUGH_MEMORY;
        ShowUIMessage(context, owner, unread ? kMessageFileUnread : kMessageLoadFailed, MB_ICONWARNING);
        return 0;
      }
      remember_settings_file(context, path);
      return 1;
    case kSettingsFileDelete: {
      if (!file_exists(path)) {
        ShowUIMessage(context, owner, kMessageFileMissing, MB_ICONWARNING);
        return 0;
      }
      if (ShowUIMessage(context, owner, kMessageConfirmDelete, question) != IDOK) return 0;
      // A read-only file, or one another program holds, stays; the person hears so, as of a
      // save that failed, and the sheet keeps naming it.
      if (!DeleteFileW(path)) {
        ShowUIMessage(context, owner, kMessageDeleteFailed, MB_ICONWARNING);
        return 1;
      }
      if (lstrcmpiW(path, context->scSettingsFile) == 0) {
        WCHAR none[MAX_PATH];
        load_name(context->scLangLib, kSettingsNoneText, none);
        copy_text(context->scSettingsFile, MAX_PATH, none);
      }
      remember_settings_file(context, context->scSettingsFile);
      return 1;
    }
    default:
      remember_settings_file(context, path);
      return 1;
  }
}
