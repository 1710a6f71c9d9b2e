// Memory pools: a process-wide table of block descriptors, first-fit chunks inside each
// block, and release of a whole pool in one pass.
//
// A pool is the set of descriptors that share a key; each descriptor owns at most one block
// of global memory, taken on first use and given back only when the pool is released. Inside
// a block every chunk starts with a header of alignof(std::max_align_t) bytes, so the memory
// after it suits any type. A free chunk's header links it into its block's free list, kept
// in address order and coalesced on every free, so that a block whose allocations have all
// come back is again one free chunk.
#include "pool.h"

#include <winplat/kernel.h>

#include <cstdint>
#include <cstring>

namespace pdl {

namespace {

constexpr DWORD kChunkHeaderSize = kPoolChunkHeaderSize;
// A chunk that would leave less than this behind is handed out whole: a smaller remainder
// could hold little more than its own header.
constexpr DWORD kSplitThreshold = 32;

struct ChunkHeader {
  DWORD size;        // bytes of the chunk, header included
  DWORD descriptor;  // allocated chunk: index of its block's descriptor
  ChunkHeader* next; // free chunk: next free chunk of the block, by address
};
static_assert(sizeof(ChunkHeader) <= kChunkHeaderSize);
static_assert(kChunkHeaderSize % alignof(ChunkHeader) == 0);

struct PoolDescriptor {
  PoolKey key;              // 0: empty
  DWORD block_size;
  WORD live_allocations;
  WORD block_limit;
  ChunkHeader* free_list;
  BYTE* block;              // NULL until the first allocation needs it
  HGLOBAL block_handle;     // the same memory as the global allocator handed it out
};

PoolDescriptor g_table[kPoolTableSize];
bool g_table_cleared = false;

void empty_descriptor(PoolDescriptor& d) { d = PoolDescriptor{}; }

void free_block(PoolDescriptor& d) {
  if (d.block_handle != nullptr) {
    GlobalFree(d.block_handle);
  }
  d.block_handle = nullptr;
  d.block = nullptr;
  d.free_list = nullptr;
}

int find_empty_descriptor() {
  for (int i = 0; i < kPoolTableSize; ++i) {
    if (g_table[i].key == 0) {
      return i;
    }
  }
  return -1;
}

// The chunk size for n usable bytes, or 0 when it cannot be expressed in 32 bits.
DWORD chunk_size_for(DWORD n) {
  const std::uint64_t rounded = (std::uint64_t{n} + kChunkHeaderSize - 1) / kChunkHeaderSize * kChunkHeaderSize;
  const std::uint64_t size = rounded + kChunkHeaderSize;
  return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

// Allocates the descriptor's block as one free chunk covering all of it.
bool allocate_block(PoolDescriptor& d) {
  HGLOBAL handle = GlobalAlloc(GPTR, d.block_size);
  if (handle == nullptr) {
    return false;
  }
  BYTE* block = static_cast<BYTE*>(handle);
  // Chunk alignment rests on the block's own; the global allocator gives max_align_t.
  if (reinterpret_cast<std::uintptr_t>(block) % kChunkHeaderSize != 0) {
    GlobalFree(handle);
    return false;
  }
  d.block_handle = handle;
  d.block = block;
  auto* whole = reinterpret_cast<ChunkHeader*>(block);
  whole->size = d.block_size;
  whole->descriptor = 0;
  whole->next = nullptr;
  d.free_list = whole;
  return true;
}

// First fit in address order. A chunk with at least kSplitThreshold bytes to spare is split
// and its tail stays in the list in its place; otherwise it is taken whole and keeps its
// larger size, which comes back with it when it is freed.
ChunkHeader* take_first_fit(PoolDescriptor& d, DWORD size) {
  ChunkHeader** link = &d.free_list;
  for (ChunkHeader* c = d.free_list; c != nullptr; link = &c->next, c = c->next) {
    if (c->size < size) {
      continue;
    }
    if (c->size - size >= kSplitThreshold) {
      auto* rest = reinterpret_cast<ChunkHeader*>(reinterpret_cast<BYTE*>(c) + size);
      rest->size = c->size - size;
      rest->descriptor = 0;
      rest->next = c->next;
      *link = rest;
      c->size = size;
    } else {
      *link = c->next;
    }
    c->next = nullptr;
    return c;
  }
  return nullptr;
}

bool ends_at(const ChunkHeader* c, const ChunkHeader* other) {
  return reinterpret_cast<const BYTE*>(c) + c->size == reinterpret_cast<const BYTE*>(other);
}

// Puts c back into the address-ordered free list, merging it with the free chunks that
// touch it on either side.
void insert_free_chunk(PoolDescriptor& d, ChunkHeader* c) {
  c->descriptor = 0;
  if (d.free_list == nullptr || c < d.free_list) {
    c->next = d.free_list;
    if (c->next != nullptr && ends_at(c, c->next)) {
      c->size += c->next->size;
      c->next = c->next->next;
    }
    d.free_list = c;
    return;
  }
  ChunkHeader* before = d.free_list;
  while (before->next != nullptr && before->next < c) {
    before = before->next;
  }
  ChunkHeader* holder = before;
  if (ends_at(before, c)) {
    before->size += c->size;
  } else {
    c->next = before->next;
    before->next = c;
    holder = c;
  }
  if (holder->next != nullptr && ends_at(holder, holder->next)) {
    holder->size += holder->next->size;
    holder->next = holder->next->next;
  }
}

void* hand_out(PoolDescriptor& d, int index, ChunkHeader* c) {
  c->descriptor = static_cast<DWORD>(index);
  ++d.live_allocations;
  return reinterpret_cast<BYTE*>(c) + kChunkHeaderSize;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

void pool_clear_table_once() {
  if (g_table_cleared) {
    return;
  }
  for (PoolDescriptor& d : g_table) {
    empty_descriptor(d);
  }
  g_table_cleared = true;
}

void pool_reset_for_tests() {
  // Blocks still held are given back so that one test's leftovers do not show as leaks.
  for (PoolDescriptor& d : g_table) {
    free_block(d);
    empty_descriptor(d);
  }
  g_table_cleared = false;
}

bool pool_register(PoolKey key, DWORD block_size, WORD block_limit) {
  if (key == 0) {
    return false;
  }
  const int index = find_empty_descriptor();
  if (index < 0) {
    return false;
  }
  PoolDescriptor& d = g_table[index];
  empty_descriptor(d);
  d.key = key;
  d.block_size = block_size == 0 ? kPoolBlockSize : block_size;
  d.block_limit = block_limit == 0 ? kPoolBlockLimit : block_limit;
  return true;
}

void pool_release(PoolKey key) {
  if (key == 0) {
    return;
  }
  for (PoolDescriptor& d : g_table) {
    if (d.key == key) {
      free_block(d);
      empty_descriptor(d);
    }
  }
}

void* pool_allocate(PoolKey key, DWORD n) {
  if (key == 0 || n == 0) {
    return nullptr;
  }
  const DWORD size = chunk_size_for(n);
  if (size == 0) {
    return nullptr;
  }

  // Walk the key's blocks in table order. A block that cannot hold the chunk even when
  // empty is never allocated for it, so an oversized request leaves no block behind.
  DWORD block_size = 0;
  WORD block_limit = 0;
  int full_blocks = 0;
  for (int i = 0; i < kPoolTableSize; ++i) {
    PoolDescriptor& d = g_table[i];
    if (d.key != key) {
      continue;
    }
    block_size = d.block_size;
    block_limit = d.block_limit;
    if (d.block == nullptr && size <= d.block_size && !allocate_block(d)) {
      return nullptr;
    }
    if (d.block != nullptr) {
      if (ChunkHeader* c = take_first_fit(d, size)) {
        return hand_out(d, i, c);
      }
    }
    if (++full_blocks >= block_limit) {
      return nullptr;
    }
  }

  // Every block of the key is full: grow the pool by one descriptor and block.
  if (block_size == 0 || size > block_size) {
    return nullptr;
  }
  const int index = find_empty_descriptor();
  if (index < 0) {
    return nullptr;
  }
  PoolDescriptor& d = g_table[index];
  d.key = key;
  d.block_size = block_size;
  d.block_limit = block_limit;
  d.live_allocations = 0;
  if (!allocate_block(d)) {
    empty_descriptor(d);
    return nullptr;
  }
  ChunkHeader* c = take_first_fit(d, size);
  if (c == nullptr) {
    free_block(d);
    empty_descriptor(d);
    return nullptr;
  }
  return hand_out(d, index, c);
}

void pool_free(void* p) {
  if (p == nullptr) {
    return;
  }
  auto* c = reinterpret_cast<ChunkHeader*>(static_cast<BYTE*>(p) - kChunkHeaderSize);
  if (c->descriptor >= static_cast<DWORD>(kPoolTableSize)) {
    return;
  }
  PoolDescriptor& d = g_table[c->descriptor];
  // A pointer that does not lie in the block its header names is not ours to free.
  const BYTE* start = d.block;
  if (start == nullptr || reinterpret_cast<BYTE*>(c) < start ||
      reinterpret_cast<BYTE*>(c) + kChunkHeaderSize > start + d.block_size || d.live_allocations == 0) {
    return;
  }
  --d.live_allocations;
  insert_free_chunk(d, c);
}

PoolStats pool_stats(PoolKey key) {
  PoolStats stats;
  if (key == 0) {
    return stats;
  }
  for (const PoolDescriptor& d : g_table) {
    if (d.key != key) {
      continue;
    }
    ++stats.descriptors;
    if (d.block != nullptr) {
      ++stats.blocks;
    }
    stats.live_allocations += d.live_allocations;
    for (const ChunkHeader* c = d.free_list; c != nullptr; c = c->next) {
      ++stats.free_chunks;
      stats.free_bytes += c->size;
    }
  }
  return stats;
}

std::vector<PoolBlockView> pool_blocks(PoolKey key) {
  std::vector<PoolBlockView> views;
  if (key == 0) {
    return views;
  }
  for (const PoolDescriptor& d : g_table) {
    if (d.key != key || d.block == nullptr) {
      continue;
    }
    PoolBlockView view;
    view.block = d.block;
    view.block_size = d.block_size;
    view.live_allocations = d.live_allocations;
    for (const ChunkHeader* c = d.free_list; c != nullptr; c = c->next) {
      view.free_chunks.push_back(PoolChunkView{reinterpret_cast<const BYTE*>(c), c->size});
    }
    views.push_back(std::move(view));
  }
  return views;
}

int pool_descriptors_in_use() {
  int count = 0;
  for (const PoolDescriptor& d : g_table) {
    if (d.key != 0) {
      ++count;
    }
  }
  return count;
}

}  // namespace pdl
