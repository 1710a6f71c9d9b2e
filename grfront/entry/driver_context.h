// The driver context: the one per-process record that every hook of the graphics driver
// receives, with the back end and the constraint engine it loaded, the device data object,
// and the drawing state the hooks share.
//
// The context is built by the first DrvEnablePDEV of the process and destroyed by the
// DrvDisableDriver that undoes the last enable; both are the module set's work (below).
#pragma once

#include "grfront/data/device_data.h"
#include "rules/engine_interface.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>
#include <winplat/loader.h>

// The fixed module slots. The slot says how its file is loaded and where it lands in the
// context.
enum ModuleSlot : int {
  kModuleSlotReserved = 0,    // a library slot without a file: never loaded
  kModuleSlotBackEnd = 1,     // pdlgen.dll, the 30 Dl* entries
  kModuleSlotEngine = 2,      // the model's constraint engine, the 8 UI_* entries
  kModuleSlotDeviceData = 3,  // the model's device data file
  kModuleSlotCount = 4,
};
// Slots 0 to 2 hold libraries.
constexpr int kLibrarySlotCount = 3;

// The version word the driver passes to EnableModule and to the heap's start.
constexpr DWORD kDriverModuleVersion = 0x05000101;

// The table sizes the driver indexes; a library that reports fewer entries is refused.
constexpr DWORD kBackEndTableEntries = DL_SLOT_COUNT;
constexpr DWORD kEngineTableEntries = UI_SLOT_COUNT;

// A loaded library and the table that its EnableModule handed out.
struct ModuleBinding {
  HMODULE module;
  const FARPROC* table;
};

struct PDEV;
struct SPAN_ACCUMULATOR;
struct PENDING_IMAGE;

// The N-up span state of span output (span_output.cpp): where the last rectangle of span
// output landed in the cell, and whether the span object it opened is open.
struct NUP_SPAN_STATE {
  DWORD have_last;
  LONG source_bottom;  // the last source rectangle's bottom - 1
  LONG mapped_bottom;  // the last mapped rectangle's bottom - 1
  LONG left;
  LONG right;
  DWORD open;
};

struct DRIVER_CONTEXT {
  // By slot: reserved (stays empty), back end, constraint engine.
  ModuleBinding modules[kLibrarySlotCount];
  // The parsed device data file; never NULL in a context that was built.
  DeviceData* device_data;
  // The drawing rectangle of the current physical sheet while a sheet layout is active.
  RECTL sheet_rect;
  // The clip of the current N-up cell: the PDEV and cell it was made for, and its handle
  // (NULL: none made). Forgotten whenever a sheet is complete.
  PDEV* cell_clip_pdev;
  DWORD cell_clip_index;
  HDLCLIP cell_clip_handle;
  // The open span accumulator (span_output.cpp), the PDEV it was opened for, and the
  // position of the last span added (its row and right end).
  SPAN_ACCUMULATOR* span_accumulator;
  PDEV* span_pdev;
  LONG last_span_row;
  LONG last_span_right;
  NUP_SPAN_STATE nup_span;
  // The drawing scratch of the image and text code joins here.
  // The batched image strips not yet sent (image_emit.cpp), tagged with their PDEV.
  PENDING_IMAGE* pending_image;
  // 1 from DrvStartDoc to DrvEndDoc.
  DWORD document_in_progress;
};

// An entry of a loaded library's table as its own function type: Dl* entries by their
// DL_SLOT_* position, UI_* entries by their UI_SLOT_* position.
template <typename Function>
Function ModuleEntry(const DRIVER_CONTEXT* context, ModuleSlot slot, int entry) {
  return winplat::proc_cast<Function>(context->modules[slot].table[entry]);
}

#ifdef QUMOC_MODEL_NAMESPACE
// The module set reads the model's file names, so each model's build has its own; the
// namespace keeps the two builds apart in one program.
inline namespace QUMOC_MODEL_NAMESPACE {

// ---- Process-wide state -----------------------------------------------------------------

// The library's own module handle, kept by the attach entry.
void GfSetDriverModule(HMODULE module);
HMODULE GfDriverModule();
// The context of the process, or NULL while none is built.
DRIVER_CONTEXT* GfDriverContext();

// Builds the context unless it is built: the module paths, the heap's start, the module
// set. TRUE once a context exists. A build that fails leaves nothing behind (no library
// loaded, the heap's start undone) and keeps the failing step's last error, so the next
// DrvEnablePDEV tries again. The printer handle is not used.
BOOL GfInitDriverContext(HANDLE printer);
// Undoes a build: destroys the module set, then stops the heap. Nothing without a context.
void GfTermDriverContext();

// ---- The module set -----------------------------------------------------------------------

// Fills the path table: per slot with a file, the system directory, the printer-driver
// folder and the file name; NULL for the reserved slot. FALSE (ERROR_FILENAME_EXCED_RANGE,
// or the error of GetSystemDirectoryW) when a path does not fit its buffer.
BOOL GfBuildModulePaths();
// The path table as GfBuildModulePaths left it.
const LPCWSTR* GfModulePaths();

// A zero-filled context from the driver heap with every slot that has a path loaded, in slot
// order; NULL unless count is kModuleSlotCount, when memory runs out, or when a slot fails to
// load (the slots loaded before it are unloaded again).
DRIVER_CONTEXT* ModCreateSet(const LPCWSTR* paths, int count);
// 0, or -1 with the last error set: a library that cannot be loaded, lacks EnableModule,
// refuses the version word or hands out no table (or a short one) is freed again; a device
// data file that cannot be read or is invalid leaves no object.
INT ModLoad(DRIVER_CONTEXT* context, LPCWSTR path, int slot);
// Slots 0 to 2: DisableModule when the library has it, then FreeLibrary. Slot 3: the device
// data object is freed. Always 0.
INT ModUnload(DRIVER_CONTEXT* context, int slot);
// Unloads every slot in slot order and gives the context back to the heap.
void ModDestroySet(DRIVER_CONTEXT* context);

}  // namespace QUMOC_MODEL_NAMESPACE
#endif
