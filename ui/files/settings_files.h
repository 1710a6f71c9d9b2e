// Settings files: every print setting of a sheet, the watermark lists and the eight quality
// presets in one ini-style text file (extension rst) that users save, exchange between machines
// and between the two models, and load again; the import at installation; and the commands of
// the settings-file dialog (save, load, delete) with their confirmations.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// The keys of the main section: string ids 3413..3553, whose texts are the key names.
inline constexpr UINT kSettingsFirstKey = 3413;
inline constexpr UINT kSettingsLastKey = 3553;
inline constexpr int kSettingsKeyCount = kSettingsLastKey - kSettingsFirstKey + 1;

// Section names and the text a missing key reads as (plain ids).
inline constexpr UINT kSettingsMainSection = 3400;
inline constexpr UINT kSettingsSystemSection = 3403;
inline constexpr UINT kSettingsSystemName = 3410;
inline constexpr UINT kSettingsSystemVersion = 3411;
inline constexpr UINT kSettingsServicePack = 3412;
inline constexpr UINT kSettingsNoneText = 3700;

// The dialog's commands (its three buttons).
inline constexpr WORD kSettingsFileSave = 1501;
inline constexpr WORD kSettingsFileLoad = 1502;
inline constexpr WORD kSettingsFileDelete = 1503;

// The interchange record between a sheet and a file, zero-filled before each use. Every numeric
// key's value sits at its id - 3413, narrowed to the width of the member it carries (a SHORT
// sign-extended, a BYTE or WORD zero-extended); the option-tray word, the output-option word and
// the installed memory are the values of keys 3517, 3518 and 3527.
struct SettingsRecord {
  LONG srValues[kSettingsKeyCount];
  WCHAR srModelName[32];
  WCHAR srLanguage[20];
  WCHAR srDriverVersion[20];
  WCHAR srSystemName[256];
  WCHAR srSystemVersion[256];
  WCHAR srServicePack[256];
  WCHAR srOverlayFile[MAX_PATH];
  DWORD srPrinterAttributes;
  DWORD srSourceOption;  // the sheet's, which decides whether the fourth and fifth tray keys are written
  BOOL srDefaulted;      // the file lacked a key the import applies: it took a new sheet's value
};

void CaptureSettingsRecord(HMODULE languageLibrary, SheetContext* context, SettingsRecord* record);
int WriteSettingsRecord(SettingsRecord* record, SheetContext* context, HMODULE languageLibrary, const WCHAR* path);
// 0 when the file cannot be read or cannot be a settings file: it has no main section, or a value
// is not a whole number or lies outside its member. A key the file lacks takes the value a new
// sheet has (srDefaulted set where the import applies it).
int ReadSettingsRecord(SettingsRecord* record, SheetContext* context, HMODULE languageLibrary, const WCHAR* path);
// Repairs the record silently, then resolves its conflicts: 0 when a conflict rule changed it.
int ValidateSettingsRecord(SheetContext* context, SettingsRecord* record);
// 1 when no rule changed the record, 0 when one did.
int ResolveSettingsConflicts(SettingsRecord* record, SheetContext* context);
// Applies the record to the context's current DEVMODE and settings block; 0 (nothing changed)
// when the record is not for this family's settings files.
int ApplySettingsRecord(SheetContext* context, SettingsRecord* record);
int ApplyInstalledOptionsFromRecord(SheetContext* context, SettingsRecord* record);
int AppendSettingsText(HWND owner, SheetContext* context, const WCHAR* path);

int ExportSettingsFile(HWND owner, SheetContext* context, const WCHAR* path);
// With a path: the user's import, which changes the sheet wholly or not at all. With NULL: the
// import of the file that qumoc.ini names at installation.
int ImportSettingsFile(HWND owner, SheetContext* context, const WCHAR* path);

// A command of the settings-file dialog on the chosen path: 1 to close the dialog, 0 to show it
// again. A save writes a new file beside the target and puts it in the target's place only when
// it is complete, so a failed save leaves the old file as it was.
int RunSettingsFileCommand(HWND owner, SheetContext* context, const WCHAR* path, WORD command);
