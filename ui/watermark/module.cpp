// The library's module entry points: EnableModule hands out the table of the four watermark
// operations, by which callers reach them.
#include "watermark/placement.h"
#include "watermark/wmdraw.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <type_traits>

namespace {

HINSTANCE module_handle = nullptr;

DWORD WINAPI WMK_TrackHandle(const LONG line[4], const LONG handle[2], const LONG mouse[2], WORD anchor, WORD size,
                             SHORT* newSize, SHORT* newAngle) {
  SHORT proposed_size = 0, proposed_angle = 0;
  if (line == nullptr || handle == nullptr || mouse == nullptr) return 0;
  if (wmdraw::track_handle(line, handle, mouse, anchor, size, proposed_size, proposed_angle)) {
    if (newSize != nullptr) *newSize = proposed_size;
    if (newAngle != nullptr) *newAngle = proposed_angle;
  }
  return 0;
}

void* module_table[WMK_SLOT_COUNT] = {
    reinterpret_cast<void*>(&WMK_Init),
    reinterpret_cast<void*>(&WMK_Draw),
    reinterpret_cast<void*>(&WMK_Term),
    reinterpret_cast<void*>(&WMK_TrackHandle),
};

}  // namespace

DLLEXPORT BOOL WINAPI EnableModule(DWORD version, DWORD* count, void*** table) {
  // Only the low word is the interface's version; the high word is the caller's own.
  if (LOWORD(version) != WMK_MODULE_VERSION || count == nullptr || table == nullptr) return FALSE;
  *count = WMK_SLOT_COUNT;
  *table = module_table;
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() {}

DLLEXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID /*lpvReserved*/) {
  if (fdwReason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(hinstDLL);
    module_handle = hinstDLL;
  }
  return TRUE;
}

static_assert(std::is_same_v<decltype(&EnableModule), PFN_WMK_EnableModule>);
static_assert(std::is_same_v<decltype(&WMK_Init), PFN_WMK_Init>);
static_assert(std::is_same_v<decltype(&WMK_Draw), PFN_WMK_Draw>);
static_assert(std::is_same_v<decltype(&WMK_TrackHandle), PFN_WMK_TrackHandle>);
static_assert(std::is_same_v<decltype(&DllMain), DLLMAIN_PROC>);
