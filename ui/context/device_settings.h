// The device settings a sheet copies in when it opens and writes back when it commits or closes:
// installed trays and memory, the user code, the custom paper size, the font substitution
// table and the service switches, kept in printer data, qumoc.ini and the state and switch
// files; and the Terminal Services test.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

// String ids of the names loaded from the language library without the language code.
enum DeviceSettingName : UINT {
  kNameTrayInfo = 3610,
  kNameTotalMemory = 3611,
  kNameSubFonts = 3614,
  kNameSubFontsTable = 3615,
  kNameCustomLength = 3627,
  kNameCustomWidth = 3628,
  kNameWriteProbe = 3631,
  kNameUserCodeFlag = 3645,
  kNameUserCodeString = 3646,
  kNameUserCodeHistorySection = 3647,
  kNameUserCodeEnable = 3648,
  kNameUserCode = 3649,
  kNameUserCodeText = 3650,
  kNameLastUserCode = 3651,
};

// One row of the font substitution table: a face of at most 32 characters (not terminated when
// it fills them) and its device-font code. Stored as 66 bytes, the face's 32 UTF-16LE units and
// the code, little-endian.
struct FontSubstRow {
  WCHAR face[32];
  WORD code;
};
inline constexpr DWORD kFontSubstRowBytes = 66;
inline constexpr int kDefaultFontSubstRows = 10;
inline constexpr WORD kNoSubstitution = 0xFFFF;

int LoadDeviceSettings(SheetContext* context);
int SaveDeviceSettings(SheetContext* context);
BOOL AccessSyncFile(const DRVMODULE* module, void* buffer, INT bytes, BOOL write);
BOOL AccessEnvFile(const DRVMODULE* module, void* buffer, INT bytes, BOOL write);
BOOL IsTerminalServices();
void WriteTerminalServicesFlag(const DRVMODULE* module);
int FillDefaultFontSubst(const DRVMODULE* module, FontSubstRow* rows);
// The stored rows (at most capacity of them) or the default ones; the number of rows.
int ReadFontSubstTable(const DRVMODULE* module, HANDLE printer, FontSubstRow* rows, int capacity);
BOOL WriteFontSubstTable(SheetContext* context);
int LoadFontSubstChoices(SheetContext* context, BOOL defaults);
void ReadDefaultUserName(WCHAR* out, DWORD size);
void EmptyStub(SheetContext* context);

// A name of the default language library (an id below 0x1000, loaded without a code).
void load_setting_name(const DRVMODULE* module, UINT id, WCHAR (&name)[64]);
// The qumoc.ini path: the system directory and the descriptor's name.
bool user_code_ini_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]);
