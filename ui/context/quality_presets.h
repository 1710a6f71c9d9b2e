// The quality presets: eight slots (four quality modes in two variants) of image and colour
// values, shared by every sheet of the process and kept in qumoqtys.ini of the printer-driver
// directory, one section per model and slot (and per user, when the DEVMODE asks for that).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

struct QualityPreset {
  WCHAR DeviceName[64];
  LONG CountryID;
  WCHAR UserName[32];
  WCHAR SettingName[32];
  WCHAR SettingMessage[256];
  WORD IconID;
  SHORT PrintQuality;
  SHORT YResolution;
  LONG ColorMatchingSystem;
  LONG ColorMatchingMode;
  LONG ColorMatchingModeText;
  LONG ColorMatchingModeGraphic;
  LONG ColorMatchingModeImage;
  LONG ColorDitherType;
  BYTE BitPerColor;
  BYTE TrueGray;
  BYTE Brightness;
  BYTE Contrast;
  BYTE Satulation;
  BYTE RedIntensity;
  BYTE GreenIntensity;
  BYTE BlueIntensity;
  LONG MonoDitherType;
  BYTE MonoBitPerColor;
  BYTE MonoBrightness;
  BYTE MonoContrast;
  BYTE ImageQuality;
  BYTE TrueType;
  BYTE SaveToner;
  BYTE Smoothing;
  BYTE ImageCorrect;
};
static_assert(sizeof(QualityPreset) == 824, "eight slots fill the module record's 6,592-byte work block");

inline constexpr int kPresetSlotCount = 8;

// The slot of a dmpQualityMode value: mode bits 0-1, plus 4 for the second variant (bit 4).
int preset_slot_of(BYTE qualityMode);
// The preset ini's path: the system directory and the descriptor's name.
bool preset_ini_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]);

int LoadQualityPresets(SheetContext* context, QualityPreset* presets);
// 0 when the presets could not be kept in their file (not for a file the person may not write).
int SaveQualityPresets(SheetContext* context, QualityPreset* presets);
// Shows, when a sheet comes up, that the preset file is there but could not be read (its
// presets are then left as they are).
void ReportUnreadPresets(SheetContext* context);
// FALSE when a write failed (the writes stop at the first one that fails).
BOOL WritePresetFile(const QualityPreset* presets, const WCHAR* path, BOOL perUser);
int ReadPresetFile(QualityPreset* presets, const WCHAR* path, const WCHAR* modelName, BOOL perUser);
// What reading the preset file found: the eight slots; no file; slots of another model or user;
// a file that is there but could not be read (it could not be opened, memory ran out, or other
// processes kept replacing it while it was read; the slots are then as they were given).
enum class PresetFileRead { Read, Absent, Foreign, Unreadable };
PresetFileRead read_preset_file(QualityPreset* presets, const WCHAR* path, const WCHAR* modelName, BOOL perUser);
int SelectQualityPreset(SheetContext* context, QualityPreset* presets);
void ApplyPresetToDevmode(const DRVMODULE* module, const QualityPreset* preset, DRIVER_DEVMODE* devmode);
QualityPreset* CapturePreset(SheetContext* context, QualityPreset* out);
QualityPreset* BuildDefaultPreset(SheetContext* context, QualityPreset* out, int slot);
