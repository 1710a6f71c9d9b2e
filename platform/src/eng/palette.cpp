// Engine palettes: the driver's default device palette and any it makes for its own surfaces.
#include "eng/engine_objects.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace winplat::eng {

namespace {

// An indexed palette larger than this is refused: no bitmap format has more entries.
constexpr ULONG largest_indexed_palette = 65536;

// mode holds the PAL_* value passed in. colors is filled only for PAL_INDEXED and masks only for
// PAL_BITFIELDS; otherwise they stay empty or zero.
struct Palette {
  ULONG mode = 0;
  std::vector<ULONG> colors;
  FLONG masks[3] = {};
};

// Handles start at 0x1000 and step by 4, so a later create does not hand out a handle that was
// deleted earlier. The mutex guards both the map and the counter.
struct PaletteTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::unique_ptr<Palette>> palettes;
  std::uintptr_t next_handle = 0x1000;
};

PaletteTable& palette_table() {
  static PaletteTable table;
  return table;
}

}  // namespace

// Reports the palettes created and not yet deleted.
unsigned live_palette_count() {
  PaletteTable& table = palette_table();
  const std::lock_guard lock(table.mutex);
  return static_cast<unsigned>(table.palettes.size());
}

}  // namespace winplat::eng

// ---- Exports -------------------------------------------------------------------------------

using winplat::eng::palette_table;

// The palette is built and validated before the table lock is taken. The lock covers only handle
// assignment and insertion.
extern "C" WINPLAT_EXPORT HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                                             FLONG flGreen, FLONG flBlue) {
  auto palette = std::make_unique<winplat::eng::Palette>();
  palette->mode = iMode;
  switch (iMode) {
    case PAL_INDEXED:
      // An indexed palette needs 1 to 65536 entries and a source array. The entries are copied, so
      // the caller keeps ownership of its array.
      if (cColors == 0 || cColors > winplat::eng::largest_indexed_palette || pulColors == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      palette->colors.assign(pulColors, pulColors + cColors);
      break;
    // The masks are stored as given and are not checked against each other.
    case PAL_BITFIELDS:
      palette->masks[0] = flRed;
      palette->masks[1] = flGreen;
      palette->masks[2] = flBlue;
      break;
    // RGB and BGR palettes carry no data beyond their mode.
    case PAL_RGB:
    case PAL_BGR:
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  auto& table = palette_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = table.next_handle;
  table.next_handle += 4;
  table.palettes.emplace(handle, std::move(palette));
  return reinterpret_cast<HPALETTE>(handle);
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY EngDeletePalette(HPALETTE hpal) {
  auto& table = palette_table();
  const std::lock_guard lock(table.mutex);
  // erase returns 0 for a handle that was never issued or is already deleted, and that case
  // reports ERROR_INVALID_HANDLE.
  if (table.palettes.erase(reinterpret_cast<std::uintptr_t>(hpal)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
