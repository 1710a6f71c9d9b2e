// The user interface's DEVMODE builders (the printer's stored DEVMODE, else its own factory
// defaults), the commit of a sheet's settings at a level-0 apply, and three small helpers: the
// locale's paper defaults, the printer's driver record and the help file by language.
#pragma once

#include "ui/context/sheet_context.h"

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

// The model names the user interface tells the two models of this set by.
inline constexpr WCHAR kModelNameA[] = u"OKAVA Quelm Color C710D";
inline constexpr WCHAR kModelNameB[] = u"OKAVA Quelm Color C710";

// The printer's stored DEVMODE held to the pages' rules, or the factory settings where it stores
// none that is valid.
// FALSE (last error 8) when the printer's settings could not be read for want of memory; out
// then holds the factory settings, which must not be handed on as the printer's.
BOOL BuildPrinterDevmode(DRVMODULE* module, DRIVER_DEVMODE* out, const WCHAR* deviceName, HANDLE printer);
void BuildUIDefaultDevmode(DRVMODULE* module, DRIVER_DEVMODE* out);
void CommitSheetSettings(SheetContext* context);
int GetLocalePaperDefault(int kind);
// GetPrinterDriverW into a record of the user interface (FreeRecord), or null.
void* GetPrinterDriverInfo(HANDLE printer, DWORD level);
// Appends the help file of the language to path, which holds MAX_PATH characters.
void AppendHelpFileName(const DRVMODULE* module, WORD languageCode, WCHAR* path);

// The paper id of the user size.
inline constexpr SHORT kUserSizePaper = 256;

// The user size the settings block keeps is the one the person last gave: a DEVMODE gives it only
// while its paper is the user size, so that the papers passed over on the way (whose lengths the
// DEVMODE then holds, or 0) never take its place.
void keep_user_size(const DRIVER_DEVMODE* devmode, SETTINGS_BLOCK* settings);
// The paper geometry of a commit: the job's paper and the user size it keeps into the settings
// block, the paper that is fed, and the scale percentage.
void apply_sheet_paper_geometry(DRVMODULE* module, DRIVER_DEVMODE* devmode, SETTINGS_BLOCK* settings);
// The caller's output DEVMODE, written only when the caller asked for it and gave room for all
// of it.
void copy_to_caller(const SheetContext* context, const DRIVER_DEVMODE* devmode);
