// The sheet context: the record one property sheet, capability query or installation step works
// on (the working DEVMODE, the settings the DEVMODE does not carry, the edit levels of nested
// sub-sheets and dialogs, the sheet's language and units, and the state its pages keep), and the
// language ini qumolang.ini with each printer's language and unit preferences.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"
#include "ui/context/copier_rows.h"

#include <winplat/spooler.h>
#include <winplat/types.h>

#include <dlgctl/watermark_entry.h>

struct ColourCache;

inline constexpr int kOverlayHistoryCount = 5;
inline constexpr int kMaxEditLevel = 7;

// What the DEVMODE does not carry.
struct SETTINGS_BLOCK {
  INT sbCustomLength;  // 0.1 mm
  INT sbCustomWidth;   // 0.1 mm
  WCHAR sbOverlayHistory[kOverlayHistoryCount][MAX_PATH];  // newest first
  WCHAR sbSettingsFile[MAX_PATH];
  INT sbInstalledMemory;  // KB
  BYTE sbUserCodeFlag;    // printer data UserCodeFlag: bit 0 on, bit 1 locked, bit 2 fixed
};

// scFlags bits.
inline constexpr DWORD kSheetCreated = 0x1;
inline constexpr DWORD kSheetValid = 0x10;
inline constexpr DWORD kSheetPageApplied = 0x20;
inline constexpr DWORD kSheetSaveDevice = 0x200;
// Set when the caller gave no permission (DM_NOPERMISSION, DPS_NOPERMISSION); every reader tests
// it set.
inline constexpr DWORD kSheetNoPermission = 0x10000;

// The caller's DM_* mode bits that the sheet tests.
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x20
#endif
#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x40
#endif

// The bidirectional library's table of calls (outside/bidimgr/bidimgr.h).
struct BIDI_API;

struct SheetContext {
  DRIVER_DEVMODE* scDevMode;
  DRIVER_DEVMODE scBaseDevMode;
  SETTINGS_BLOCK* scSettings;
  SETTINGS_BLOCK scBaseSettings;
  DRIVER_DEVMODE* scLevelDevMode[kMaxEditLevel + 1];
  SETTINGS_BLOCK* scLevelSettings[kMaxEditLevel + 1];
  SHORT scLevel;
  HANDLE scComPropSheet;
  DWORD scFlags;
  WCHAR scPrinterName[32];
  DRVMODULE* scModule;
  HMODULE scLangLib;
  INT scMayWritePrinter;
  HANDLE scPrinter;
  DWORD scLangCode;
  DWORD scUnitFlagsOrig;
  DWORD scNewLangCode;
  DWORD scUnitFlags;
  WCHAR scHelpFile[MAX_PATH];
  DWORD scMode;
  DRIVER_DEVMODE* scOutDevMode;
  DWORD scOutDevModeSize;  // bytes the caller's output DEVMODE holds
  // The watermark list.
  SHORT* scWatermarkCountPtr;
  WatermarkEntry* scWatermarkList;
  void* scWatermarkBlock;
  SHORT scWatermarkCount;
  WatermarkEntry* scCurWatermark;
  BYTE scWatermarkEditMode;
  BYTE* scWmkInfo;  // a 648-byte WMKINFO block
  WCHAR scMsgBuf[1024];
  WCHAR scSettingsFile[MAX_PATH];
  INT scRefCount;
  // The font substitution of the Fonts page: faces of 32 characters and their device-font codes.
  WCHAR (*scFontFaces)[32];
  WORD* scFontCodes;
  INT scFontCount;
  INT scLocalPrinter;
  INT scUserCodeOn;
  INT scUserCodeFixed;
  WCHAR scUserCodeSaved[16];
  // What the page preview drew at its last paint, in its client coordinates (page, watermark
  // box, drag base, moved box, text frame, anchor line: four words each).
  LONG scPreviewGeom[24];
  // Page state.
  INT scNupLayout;
  INT scNupLayoutPrev;
  INT scSelHistory;
  INT scLastHint;
  INT scFileCommand;
  DWORD scDlgLangCode;
  DWORD scDlgUnitFlags;
  // The chosen overlay file: its 512-byte header followed by its 40-byte trailer as read from the
  // file, whether they were read whole, and whether the overlay fits the paper's feed as recorded.
  BYTE scOverlayHeader[552];
  INT scOverlayHeaderRead;
  INT scOverlayRotationFits;
  // The copier models' option page: the sheet's tray table (filled on first use), the row code
  // of each tray combo's selection, and the available and installed option rows.
  TrayPaperTable scTrayTable;
  INT scTrayTableReady;
  WORD scTrayCodes[kTrayComboCount];
  OptionRow scAvailableOptions[kMaxOptionRows];
  INT scAvailableCount;
  OptionRow scInstalledOptions[kMaxOptionRows];
  INT scInstalledCount;
  // The installed-option query's session: the bidirectional library, its table of calls, the
  // channel, the request and the channel kind (all empty when no channel is open).
  HMODULE scBidiLibrary;
  BIDI_API* scBidiApi;
  HANDLE scBidiChannel;
  HANDLE scBidiRequest;
  DWORD scBidiKind;
  // The quality sub-sheet's cache of adjusted preview colours (NULL when none).
  ColourCache* ColourCacheRef;
  // Set once an owner-drawn list box of a page has been sized (N-up, Overlay, poster and a second
  // Output layout); cleared when a page goes.
  BYTE scListSized[4];
  // Set once the sheet's pages are up, so a person sees what it says; and once that person has
  // been told that settings could not be kept in their files.
  INT scShown;
  INT scUnsavedReported;
  // The caller's DEVMODE when it was a whole record of this driver: a prompted sheet closed
  // without any page applying hands it back as it came, not as the merge made it.
  DRIVER_DEVMODE scGivenDevMode;
  INT scGivenWhole;
};

// ---- Creation, edit levels, closing -------------------------------------------------------------

SheetContext* CreateSheetContext(DRVMODULE* module, HANDLE printer, const WCHAR* printerName,
                                 const DEVMODEW* in, DWORD mode);
int CloseSheetContext(SheetContext* context);
int FreeSheetContext(SheetContext* context);
BOOL PushEditLevel(SheetContext* context);
void PopEditLevel(SheetContext* context);
// A sub-dialog's OK: its level's DEVMODE and settings go into the level below, before it pops.
void CommitEditLevel(SheetContext* context);
void LoadSheetLanguage(DRVMODULE* module, const MODEL_DESCRIPTOR* descriptor, SheetContext* context);
void FreeSheetLanguage(DRVMODULE* module, SheetContext* context);

// ---- qumolang.ini ----------------------------------------------------------------------------------

// The language ini's path: the system drive, "\_qumoc" and the descriptor's file name.
bool language_ini_path(const DRVMODULE* module, WCHAR (&path)[MAX_PATH]);
// The language code of a Language value (the nine tags LAN_EN..LAN_DAN), or fallback.
DWORD language_code_of_tag(const WCHAR* tag, DWORD fallback);
// Applies the Paper, Unit, DuplexUnit and UserSzUnit values of a section to unit bits: a value
// sets or clears its bit, an empty one takes the locale's.
DWORD apply_unit_values(const WCHAR* iniPath, const WCHAR* section, DWORD units, DWORD localeDefType);
// Writes the five keys of a section.
// Rewrites the section whole; false when a write failed (the ini stays as it was).
bool write_language_section(const WCHAR* iniPath, const WCHAR* section, DWORD languageCode, DWORD unitBits);
// The descriptor model's section of the language ini; 0 with the write's error when it could not
// be written.
int WriteLangIni(HANDLE printer, DRVMODULE* module, WORD languageCode, BYTE unitBits);
