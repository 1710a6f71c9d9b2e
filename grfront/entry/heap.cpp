// The driver heap: pools with address-ordered free lists, large blocks from global memory.
//
// A pool is two global blocks: the data block and its free list, an array of {offset, size}
// entries sorted by offset and ended by the first entry of size 0 (every later entry has
// size 0 as well, which the list operations rely on when they move entries). Allocation is
// first fit over the pools in slot order; a free goes back to the pool named in the block's
// header and merges with the free neighbours on either side, so a pool whose blocks have all
// come back is one entry again. Pools are only added while the heap runs; the last stop
// frees them all at once.
#include "grfront/entry/heap.h"

#include <winplat/kernel.h>

#include <cstdint>
#include <cstring>

namespace {

INT g_heap_users = 0;
BYTE* g_pool_data[kHeapPoolSlots];
FREE_LIST_ENTRY* g_pool_lists[kHeapPoolSlots];

HEAP_BLOCK_HEADER* header_of(void* block) {
  return reinterpret_cast<HEAP_BLOCK_HEADER*>(static_cast<BYTE*>(block) - kHeapHeaderSize);
}

void* block_behind(void* header) { return static_cast<BYTE*>(header) + kHeapHeaderSize; }

// Bytes a pool block takes for a request: the header plus the request rounded up to the
// header size, so that every block starts aligned; never less than the minimum block.
DWORD pool_block_size(DWORD size) {
  const DWORD rounded = (size + kHeapHeaderSize - 1) / kHeapHeaderSize * kHeapHeaderSize;
  const DWORD n = rounded + kHeapHeaderSize;
  return n < kHeapMinimumBlock ? kHeapMinimumBlock : n;
}

// Removes entry i: every later entry moves down one place, the end marker included.
void remove_entry(FREE_LIST_ENTRY* list, int i) {
  int j = i;
  for (; j + 1 < kFreeListEntries; ++j) {
    list[j] = list[j + 1];
    if (list[j].size == 0) return;
  }
  list[j] = FREE_LIST_ENTRY{0, 0};
}

// Index of the end marker at or after i; kFreeListEntries when the list has none.
int end_marker_from(const FREE_LIST_ENTRY* list, int i) {
  while (i < kFreeListEntries && list[i].size != 0) ++i;
  return i;
}

void free_pool(int slot) {
  GlobalFree(g_pool_data[slot]);
  GlobalFree(g_pool_lists[slot]);
  g_pool_data[slot] = nullptr;
  g_pool_lists[slot] = nullptr;
}

}  // namespace

// ---- The free list ------------------------------------------------------------------------

DWORD GfFreeListTake(FREE_LIST_ENTRY* list, DWORD size) {
  if (size == 0) return kFreeListNone;
  for (int i = 0; i < kFreeListEntries && list[i].size != 0; ++i) {
    FREE_LIST_ENTRY& entry = list[i];
    if (entry.size < size) continue;
    const DWORD start = entry.start;
    entry.start += size;
    entry.size -= size;
    if (entry.size == 0) remove_entry(list, i);
    return start;
  }
  return kFreeListNone;
}

INT GfFreeListGive(FREE_LIST_ENTRY* list, DWORD start, DWORD size) {
  if (size == 0 || start >= kHeapPoolSize || size > kHeapPoolSize - start) return -1;

  // Walk past the entries that start at or below the block; the block must not begin inside
  // one of them.
  int next = 0;
  while (next < kFreeListEntries && list[next].size != 0 && list[next].start <= start) {
    if (start - list[next].start < list[next].size) return -1;
    ++next;
  }
  const bool next_is_entry = next < kFreeListEntries && list[next].size != 0;
  // Nor may it run into the next free entry: that too would be free memory handed out twice.
  if (next_is_entry && start + size > list[next].start) return -1;
  const DWORD end = start + size;

  if (next > 0 && list[next - 1].start + list[next - 1].size == start) {
    list[next - 1].size += size;
    if (next_is_entry && end == list[next].start) {
      list[next - 1].size += list[next].size;
      remove_entry(list, next);
    }
    return 0;
  }
  if (next_is_entry && end == list[next].start) {
    list[next].start = start;
    list[next].size += size;
    return 0;
  }

  // Insert in front of the next entry; the list must keep room for its end marker.
  const int marker = end_marker_from(list, next);
  if (marker + 1 >= kFreeListEntries) return -1;
  for (int j = marker + 1; j > next; --j) list[j] = list[j - 1];
  list[next] = FREE_LIST_ENTRY{start, size};
  return 0;
}

// ---- Pools --------------------------------------------------------------------------------

INT GfPoolCreate() {
  int slot = 0;
  while (slot < kHeapPoolSlots && g_pool_data[slot] != nullptr) ++slot;
  if (slot == kHeapPoolSlots) return -1;

  auto* list = static_cast<FREE_LIST_ENTRY*>(GlobalAlloc(GMEM_FIXED, kFreeListEntries * sizeof(FREE_LIST_ENTRY)));
  if (list == nullptr) return -1;
  auto* data = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, kHeapPoolSize));
  if (data == nullptr) {
    GlobalFree(list);
    return -1;
  }
  std::memset(list, 0, kFreeListEntries * sizeof(FREE_LIST_ENTRY));
  list[0] = FREE_LIST_ENTRY{0, kHeapPoolSize};
  g_pool_lists[slot] = list;
  g_pool_data[slot] = data;
  return 0;
}

void* GfPoolAlloc(DWORD size) {
  if (size >= kHeapLargeRequest) return nullptr;
  const DWORD n = pool_block_size(size);
  for (int slot = 0; slot < kHeapPoolSlots; ++slot) {
    // Pools are never given back while the heap runs, so the first empty slot is the one
    // a new pool fills.
    if (g_pool_data[slot] == nullptr && (GfPoolCreate() != 0 || g_pool_data[slot] == nullptr)) return nullptr;
    const DWORD start = GfFreeListTake(g_pool_lists[slot], n);
    if (start == kFreeListNone) continue;
    auto* header = reinterpret_cast<HEAP_BLOCK_HEADER*>(g_pool_data[slot] + start);
    *header = HEAP_BLOCK_HEADER{kHeapPoolTag, n, slot, 0};
    return block_behind(header);
  }
  return nullptr;
}

void GfPoolFree(void* block) {
  HEAP_BLOCK_HEADER* header = header_of(block);
  if (header->tag != kHeapPoolTag) return;
  // A freed block carries the pool word -1; a second free of it, or a header that names no
  // pool or lies outside the pool it names, is ignored rather than trusted as an index.
  const LONG slot = header->pool;
  if (slot < 0 || slot >= kHeapPoolSlots || g_pool_data[slot] == nullptr) return;
  const auto address = reinterpret_cast<std::uintptr_t>(header);
  const auto data = reinterpret_cast<std::uintptr_t>(g_pool_data[slot]);
  if (address < data || address - data >= kHeapPoolSize) return;
  header->pool = kHeapFreedPool;
  // A block that would overlap free memory is refused by the list and stays out of it.
  GfFreeListGive(g_pool_lists[slot], static_cast<DWORD>(address - data), header->size);
}

// ---- The heap -----------------------------------------------------------------------------

INT GfHeapInit() {
  // The last stop left the tables empty. Pools made by allocations before the first start
  // hold live blocks and are kept.
  if (g_pool_data[0] != nullptr) return 0;
  return GfPoolCreate() == 0 ? 0 : -1;
}

INT GfHeapTerm() {
  for (int slot = 0; slot < kHeapPoolSlots; ++slot) {
    if (g_pool_data[slot] != nullptr || g_pool_lists[slot] != nullptr) free_pool(slot);
  }
  return 0;
}

INT GfHeapStart(DWORD version) {
  if (LOWORD(version) != kHeapVersion) return 0;
  const bool first = g_heap_users == 0;
  ++g_heap_users;
  if (first && GfHeapInit() != 0) {
    SetLastError(ERROR_OUTOFMEMORY);
    return 0;
  }
  return 1;
}

void GfHeapStop() {
  // A stop without a start would leave the count below zero and the next start without its
  // pool; it is ignored.
  if (g_heap_users <= 0) return;
  if (--g_heap_users == 0) GfHeapTerm();
}

void* GfMemAlloc(SIZE_T size) {
  if (size < kHeapLargeRequest) return GfPoolAlloc(static_cast<DWORD>(size));
  // The header records the size in 32 bits.
  if (size > 0xFFFFFFFFu) return nullptr;
  void* memory = GlobalAlloc(GMEM_FIXED, size + kHeapHeaderSize);
  if (memory == nullptr) return nullptr;
  *static_cast<HEAP_BLOCK_HEADER*>(memory) = HEAP_BLOCK_HEADER{kHeapLargeTag, static_cast<DWORD>(size), 0, 0};
  return block_behind(memory);
}

void GfMemFree(void* block) {
  if (block == nullptr) return;
  HEAP_BLOCK_HEADER* header = header_of(block);
  if (header->tag == kHeapPoolTag) {
    GfPoolFree(block);
  } else if (header->tag == kHeapLargeTag) {
    GlobalFree(header);
  }
}

void* GfGlobalAlloc(SIZE_T size) { return GlobalAlloc(GMEM_FIXED, size); }

void GfGlobalFree(void* block) { GlobalFree(block); }

void GfWStrCpy(WCHAR* destination, const WCHAR* source) {
  while ((*destination++ = *source++) != 0) {
  }
}

void GfWStrCat(WCHAR* destination, const WCHAR* source) {
  while (*destination != 0) ++destination;
  GfWStrCpy(destination, source);
}

// ---- Inspection ---------------------------------------------------------------------------

std::vector<HeapPoolView> heap_pools() {
  std::vector<HeapPoolView> pools;
  for (int slot = 0; slot < kHeapPoolSlots; ++slot) {
    if (g_pool_data[slot] == nullptr) continue;
    HeapPoolView view{slot, g_pool_data[slot], {}};
    const FREE_LIST_ENTRY* list = g_pool_lists[slot];
    for (int i = 0; i < kFreeListEntries && list[i].size != 0; ++i) view.free_entries.push_back(list[i]);
    pools.push_back(std::move(view));
  }
  return pools;
}

INT heap_user_count() { return g_heap_users; }

void heap_reset_for_tests() {
  GfHeapTerm();
  g_heap_users = 0;
}
