// Engine devices, surfaces and bitmaps: what the driver creates in DrvEnableSurface (a device
// surface, or a band bitmap on a banding device) and the temporary bitmaps of its hooks.
//
// A SURFOBJ handed out by EngLockSurface lives inside the engine's record, so it stays put until
// the surface is deleted; the bits of an engine-allocated bitmap are owned there too.
#include "common/recycled.h"
#include "eng/clip_path.h"
#include "eng/engine_objects.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace winplat::eng {

unsigned live_palette_count();

namespace {

// No bitmap the engine allocates may take more than this; a larger request is refused rather than
// trusted to the host's allocator.
constexpr std::uint64_t largest_bitmap_bytes = std::uint64_t{1} << 30;

struct Surface {
  SURFOBJ object{};
  winplat::recycled::Block<BYTE> owned_bits;
  FLONG hooks = 0;
  bool banding = false;
  unsigned locks = 0;
};

struct SurfaceTable {
  std::mutex mutex;
  std::map<std::uintptr_t, std::unique_ptr<Surface>> surfaces;
  std::map<std::uintptr_t, DHPDEV> devices;
  std::uintptr_t next_handle = 0x2000;
};

SurfaceTable& surface_table() {
  static SurfaceTable table;
  return table;
}

std::uintptr_t take_handle(SurfaceTable& table) {
  const std::uintptr_t handle = table.next_handle;
  table.next_handle += 4;
  return handle;
}

Surface* find_surface(SurfaceTable& table, HSURF hsurf) {
  const auto found = table.surfaces.find(reinterpret_cast<std::uintptr_t>(hsurf));
  return found == table.surfaces.end() ? nullptr : found->second.get();
}

// Bits a row holds in each uncompressed format; 0 for a format the engine cannot allocate.
ULONG bits_per_pixel(ULONG format) {
  switch (format) {
    case BMF_1BPP:
      return 1;
    case BMF_4BPP:
      return 4;
    case BMF_8BPP:
      return 8;
    case BMF_16BPP:
      return 16;
    case BMF_24BPP:
      return 24;
    case BMF_32BPP:
      return 32;
    default:
      return 0;
  }
}

bool is_known_format(ULONG format) { return format >= BMF_1BPP && format <= BMF_8RLE; }

}  // namespace

HDEV create_device() {
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = take_handle(table);
  table.devices.emplace(handle, nullptr);
  return reinterpret_cast<HDEV>(handle);
}

void set_device_pdev(HDEV hdev, DHPDEV dhpdev) {
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  const auto found = table.devices.find(reinterpret_cast<std::uintptr_t>(hdev));
  if (found != table.devices.end()) found->second = dhpdev;
}

void delete_device(HDEV hdev) {
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  table.devices.erase(reinterpret_cast<std::uintptr_t>(hdev));
}

bool query_surface(HSURF hsurf, SurfaceFacts& facts) {
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  const Surface* surface = find_surface(table, hsurf);
  if (surface == nullptr) return false;
  facts.hdev = surface->object.hdev;
  facts.hooks = surface->hooks;
  facts.banding = surface->banding;
  facts.type = surface->object.iType;
  facts.size = surface->object.sizlBitmap;
  return true;
}

}  // namespace winplat::eng

namespace winplat::testing {

WINPLAT_EXPORT EngineObjectCounts engine_object_counts() {
  EngineObjectCounts counts;
  counts.palettes = eng::live_palette_count();
  counts.paths = eng::live_path_count();
  counts.clips = eng::live_clip_count();
  auto& table = eng::surface_table();
  const std::lock_guard lock(table.mutex);
  counts.surfaces = static_cast<unsigned>(table.surfaces.size());
  counts.devices = static_cast<unsigned>(table.devices.size());
  for (const auto& [handle, surface] : table.surfaces) counts.locked_surfaces += surface->locks > 0 ? 1 : 0;
  return counts;
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

using winplat::eng::surface_table;

extern "C" WINPLAT_EXPORT HSURF APIENTRY EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || !winplat::eng::is_known_format(iFormatCompat)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_unique<winplat::eng::Surface>();
  surface->object.dhsurf = dhsurf;
  surface->object.sizlBitmap = sizl;
  surface->object.iBitmapFormat = iFormatCompat;
  surface->object.iType = STYPE_DEVICE;
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = winplat::eng::take_handle(table);
  surface->object.hsurf = reinterpret_cast<HSURF>(handle);
  table.surfaces.emplace(handle, std::move(surface));
  return reinterpret_cast<HSURF>(handle);
}

extern "C" WINPLAT_EXPORT HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl,
                                                           PVOID pvBits) {
  const ULONG bits = winplat::eng::bits_per_pixel(iFormat);
  if (sizl.cx <= 0 || sizl.cy <= 0 || bits == 0 || lWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The row width the driver gives must hold a row; 0 asks for the format's own, 4-aligned.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(sizl.cx) * bits + 7) / 8;
  const std::uint64_t stride = lWidth == 0 ? (row_bytes + 3) / 4 * 4 : static_cast<std::uint64_t>(lWidth);
  if (stride < row_bytes || stride > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::uint64_t total = stride * static_cast<std::uint64_t>(sizl.cy);
  if (total > winplat::eng::largest_bitmap_bytes ||
      winplat::faults::call_fails(winplat::testing::Fault::EngCreateBitmap)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto surface = std::make_unique<winplat::eng::Surface>();
  BYTE* block = static_cast<BYTE*>(pvBits);
  if (block == nullptr) {
    // Zero-filled unless the driver says it fills every byte itself; the host fills either way, so
    // no uninitialised byte can reach a reader. A band or an image temporary is often megabytes:
    // the block is a recycled one where it can be (see common/recycled.h).
    surface->owned_bits = winplat::recycled::make<BYTE>(static_cast<std::size_t>(total), true);
    if (surface->owned_bits == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    block = surface->owned_bits.get();
  }
  SURFOBJ& object = surface->object;
  object.sizlBitmap = sizl;
  object.cjBits = static_cast<ULONG>(total);
  object.pvBits = block;
  const bool top_down = (fl & BMF_TOPDOWN) != 0;
  object.pvScan0 = top_down ? block : block + (total - stride);
  object.lDelta = top_down ? static_cast<LONG>(stride) : -static_cast<LONG>(stride);
  object.iBitmapFormat = iFormat;
  object.iType = STYPE_BITMAP;
  object.fjBitmap = top_down ? BMF_TOPDOWN : 0;
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  const std::uintptr_t handle = winplat::eng::take_handle(table);
  object.hsurf = reinterpret_cast<HSURF>(handle);
  object.iUniq = static_cast<ULONG>(handle);
  table.surfaces.emplace(handle, std::move(surface));
  return reinterpret_cast<HBITMAP>(handle);
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  if (winplat::faults::call_fails(winplat::testing::Fault::EngAssociateSurface)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  winplat::eng::Surface* surface = winplat::eng::find_surface(table, hsurf);
  const auto device = table.devices.find(reinterpret_cast<std::uintptr_t>(hdev));
  if (surface == nullptr || device == table.devices.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  surface->object.hdev = hdev;
  surface->object.dhpdev = device->second;
  surface->hooks = flHooks;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY EngMarkBandingSurface(HSURF hsurf) {
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  winplat::eng::Surface* surface = winplat::eng::find_surface(table, hsurf);
  if (surface == nullptr || surface->object.iType != STYPE_BITMAP) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  surface->banding = true;
  return TRUE;
}

extern "C" WINPLAT_EXPORT SURFOBJ* APIENTRY EngLockSurface(HSURF hsurf) {
  if (winplat::faults::call_fails(winplat::testing::Fault::EngLockSurface)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  winplat::eng::Surface* surface = winplat::eng::find_surface(table, hsurf);
  if (surface == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++surface->locks;
  return &surface->object;
}

extern "C" WINPLAT_EXPORT VOID APIENTRY EngUnlockSurface(SURFOBJ* pso) {
  if (pso == nullptr) return;
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  // Found by address and never read through: the SURFOBJ of a deleted surface is gone.
  for (auto& [handle, surface] : table.surfaces) {
    if (&surface->object == pso) {
      if (surface->locks > 0) --surface->locks;
      return;
    }
  }
}

extern "C" WINPLAT_EXPORT BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  auto& table = surface_table();
  const std::lock_guard lock(table.mutex);
  if (table.surfaces.erase(reinterpret_cast<std::uintptr_t>(hsurf)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
