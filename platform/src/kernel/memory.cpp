// Global memory: fixed blocks (the handle is the pointer) and movable ones (a handle that
// GlobalLock turns into a pointer), with the accounting tests read.
#include "kernel/memory.h"

#include "common/recycled.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace winplat::memory {

namespace {

// The system was built for a 32-bit address space; larger requests could never succeed.
constexpr SIZE_T largest_block = 0x7FFFFFFF;

// Movable handles are never 16-byte aligned, so they cannot collide with a fixed block's
// address (every allocation is aligned for any type).
constexpr std::uintptr_t first_movable_handle = 0x10000008;
constexpr std::uintptr_t movable_handle_step = 16;

struct Block {
  void* data = nullptr;
  SIZE_T size = 0;
  std::size_t capacity = 0;  // of the host block, which a large one is recycled by
  bool movable = false;
  unsigned lock_count = 0;
  unsigned long long period = 0;
};

struct GlobalHeap {
  std::unordered_map<HGLOBAL, Block> blocks;
  std::uintptr_t next_movable_handle = first_movable_handle;
  unsigned long long period = 0;
  long long live_blocks = 0;
  long long live_bytes = 0;
};

GlobalHeap& heap() {
  static GlobalHeap instance;
  return instance;
}

Block* find_block(HGLOBAL handle) {
  auto& blocks = heap().blocks;
  const auto found = blocks.find(handle);
  return found == blocks.end() ? nullptr : &found->second;
}

}  // namespace

void start_accounting_period() {
  auto& h = heap();
  ++h.period;
  h.live_blocks = 0;
  h.live_bytes = 0;
}

}  // namespace winplat::memory

// ---- Exports -----------------------------------------------------------------------------

using winplat::memory::Block;
using winplat::memory::find_block;
using winplat::memory::heap;

extern "C" HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if (winplat::faults::call_fails(winplat::testing::Fault::GlobalAlloc) || dwBytes > winplat::memory::largest_block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A zero-byte block still gets its own address, as each block needs a distinct handle.
  // Large blocks (a pool's block, a stream buffer) are recycled, as bitmaps' dots are.
  const SIZE_T host_bytes = dwBytes == 0 ? 1 : dwBytes;
  std::size_t capacity = 0;
  void* data = winplat::recycled::take(host_bytes, (uFlags & GMEM_ZEROINIT) != 0, &capacity);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& h = heap();
  Block block{data, dwBytes, capacity, (uFlags & GMEM_MOVEABLE) != 0, 0, h.period};
  HGLOBAL handle = data;
  if (block.movable) {
    handle = reinterpret_cast<HGLOBAL>(h.next_movable_handle);
    h.next_movable_handle += winplat::memory::movable_handle_step;
  }
  h.blocks.emplace(handle, block);
  ++h.live_blocks;
  h.live_bytes += static_cast<long long>(dwBytes);
  return handle;
}

extern "C" HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  if (hMem == nullptr) return nullptr;
  auto& h = heap();
  const auto found = h.blocks.find(hMem);
  if (found == h.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  if (found->second.period == h.period) {
    --h.live_blocks;
    h.live_bytes -= static_cast<long long>(found->second.size);
  }
  winplat::recycled::give(found->second.data, found->second.capacity);
  h.blocks.erase(found);
  return nullptr;
}

extern "C" LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
  Block* block = find_block(hMem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->movable) ++block->lock_count;
  return block->data;
}

extern "C" BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
  Block* block = find_block(hMem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->movable) return TRUE;
  if (block->lock_count == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->lock_count > 0) return TRUE;
  SetLastError(NO_ERROR);
  return FALSE;
}

extern "C" HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  auto& h = heap();
  const auto found = h.blocks.find(hMem);
  if (found == h.blocks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Block& block = found->second;
  // A fixed block's handle is its address, and a locked block's address is in use: either moves
  // only when the caller allows it.
  const bool stays_put = !block.movable || block.lock_count > 0;
  if (stays_put && (uFlags & GMEM_MOVEABLE) == 0) {
    if (dwBytes > block.size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    // Smaller in place: the host block keeps its capacity.
    if (block.period == h.period) h.live_bytes -= static_cast<long long>(block.size - dwBytes);
    block.size = dwBytes;
    return hMem;
  }
  if (winplat::faults::call_fails(winplat::testing::Fault::GlobalAlloc) || dwBytes > winplat::memory::largest_block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::size_t capacity = 0;
  void* data = winplat::recycled::take(dwBytes == 0 ? 1 : dwBytes, false, &capacity);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const SIZE_T kept = dwBytes < block.size ? dwBytes : block.size;
  if (kept > 0) std::memcpy(data, block.data, kept);
  if (dwBytes > kept) {
    if ((uFlags & GMEM_ZEROINIT) != 0) std::memset(static_cast<char*>(data) + kept, 0, dwBytes - kept);
  }
  winplat::recycled::give(block.data, block.capacity);
  if (block.period == h.period) h.live_bytes += static_cast<long long>(dwBytes) - static_cast<long long>(block.size);
  Block moved = block;
  moved.data = data;
  moved.size = dwBytes;
  moved.capacity = capacity;
  if (block.movable) {
    block = moved;
    return hMem;
  }
  // A fixed block's new address is its new handle.
  h.blocks.erase(found);
  h.blocks.emplace(data, moved);
  return data;
}

extern "C" SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
  const Block* block = find_block(hMem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->size;
}

namespace winplat::testing {

WINPLAT_EXPORT GlobalMemoryCounts global_memory_counts() {
  const auto& h = heap();
  return GlobalMemoryCounts{h.live_blocks, h.live_bytes};
}

}  // namespace winplat::testing
