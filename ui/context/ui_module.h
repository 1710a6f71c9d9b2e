// The user-interface library's process-wide backbone: the module record with the model
// descriptor and the libraries bound at run time, the library's own module table, the
// language-library choice by language code, and the memory blocks the user interface's records
// live in.
#pragma once

#include "rules/module_record.h"

#include <winplat/types.h>

// ---- Records of the user interface ------------------------------------------------------------

// A zero-filled movable global block, locked for its whole life; null when memory runs out.
// Freed with FreeRecord (null is ignored).
void* AllocRecord(SIZE_T bytes);
void FreeRecord(void* record);

// ---- Process-wide state ----------------------------------------------------------------------

inline constexpr int kStringBufferSize = 520;
inline constexpr SIZE_T kPresetBlockSize = 6592;  // eight quality-preset slots of 824 bytes

struct UiProcessState {
  LONG attach_count;
  DRVMODULE* module;
  void* page_table;
  WCHAR string_buffer[kStringBufferSize];
  // The preset file is there but could not be read: the preset buffer holds factory stand-ins
  // that are not written over it.
  BOOL presets_unread;
};
UiProcessState& ui_process();

// The process's module record (null before the first attach and after the last detach).
inline DRVMODULE* process_module() { return ui_process().module; }

// ---- Library tables --------------------------------------------------------------------------

// The version word the user interface hands to the libraries it binds.
inline constexpr DWORD kUiBindVersion = 0x03000101;
inline constexpr int kModulePathCount = 3;
inline constexpr int kLanguageLibraryCount = 10;
extern const WCHAR* const kModulePaths[kModulePathCount];
extern const WCHAR* const kLanguageLibraries[kLanguageLibraryCount];

// The model's descriptor initialiser, set by each model's library before its first attach (the
// user-interface code itself is the same for both models).
using DescriptorInitialiser = void (*)(MODEL_DESCRIPTOR*);
void SetDescriptorInitialiser(DescriptorInitialiser initialiser);

// ---- Binding -----------------------------------------------------------------------------------

MODEL_DESCRIPTOR* CreateModelDescriptor();
// Whether a sheet of the model carries a page of this kind (its document sheet or the Basic
// page's sub-sheet).
bool ModelHasPage(const MODEL_DESCRIPTOR* descriptor, WORD kind);
// Whether the settings summary of the model names the Etc item of this bit of the model's
// Etc-item mask (bit 30, the colour planes, also not in the Letter region).
bool ModelShowsEtcItem(const MODEL_DESCRIPTOR* descriptor, int bit);
// Sets the language and unit word of the descriptor from the section of its model name in
// qumolang.ini and the locale's defaults.
void SetDescriptorLangUnit(MODEL_DESCRIPTOR* descriptor);
int LoadModuleLibrary(DRVMODULE* module, const WCHAR* name, int kind);
DRVMODULE* CreateDrvModule(const WCHAR* const* paths, int count);
DRVMODULE* LoadDefaultLangModule(DRVMODULE* module, const WCHAR* const* libraries, int count);
void DestroyDrvModule(DRVMODULE* module);
void ExpandDriverFiles(DRVMODULE* module);
// Whether a setup-ini list item may name a driver file: a plain file name, never a path.
bool IsPlainDriverFileName(const WCHAR* item);
// Runs the setup ini's [Expand File] programs of the driver directory: the SystemDir list in the
// system directory, then the DriverDir list in the driver directory (which ends with a
// backslash), each waited for in turn; items that are not plain file names or do not start are
// passed over.
void RunExpandFilePrograms(const WCHAR* setup_ini, const WCHAR* driver_directory, const WCHAR* system_directory);
BOOL InitUIModule();
void TermUIModule(DRVMODULE* module);

// The language library index of a code for LoadLangRes (-1: none), and for the default library
// of the descriptor's language (-1: none).
int language_library_index(WORD code);
int default_language_library_index(WORD code);

extern "C" {
HMODULE WINAPI LoadLangRes(WORD languageCode, LPVOID ignored);
BOOL WINAPI FreeLangRes(LPVOID ignored, HMODULE library);
}

// The dialog control library's table slots that start-up calls.
enum DialogControlSlot { kSlotMXBCntrlInit = 0, kSlotCreateMXBPalette = 1, kSlotDrawBitmap = 2 };
