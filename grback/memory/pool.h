// Memory pools: one process-wide table of block descriptors from which every back-end
// owner (context, page store, font store, recorder) takes its memory by key.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <vector>

namespace pdl {

// A pool key is an opaque pointer-sized value chosen by the owner (usually the address of
// the owner's record or of a member of it).
using PoolKey = ULONG_PTR;

constexpr DWORD kPoolBlockSize = 1048576;
constexpr WORD kPoolBlockLimit = 1024;
constexpr int kPoolTableSize = 1024;
constexpr WORD kDataPoolBlockLimit = 16;

// Clears the table the first time a printer-stream context of the process is created.
void pool_clear_table_once();
// Clears the table unconditionally and forgets that it was cleared (for tests).
void pool_reset_for_tests();

// Takes the first empty descriptor for key; 0 for block size or limit means the default.
// Returns true, or false when every descriptor is in use.
bool pool_register(PoolKey key, DWORD block_size, WORD block_limit);
// Frees every block of the key and empties its descriptors.
void pool_release(PoolKey key);
// n usable bytes, zero-filled when the block was new, aligned for any type; nullptr when
// n is 0, the pool is at its block limit, no descriptor is free or memory runs out.
void* pool_allocate(PoolKey key, DWORD n);
// Returns one allocation to its block's free list.
void pool_free(void* p);

// Inspection for tests and benchmarks.
struct PoolStats {
  int blocks = 0;              // descriptors of the key with a block allocated
  int descriptors = 0;         // descriptors holding the key
  int live_allocations = 0;    // over all its blocks
  int free_chunks = 0;         // over all its blocks
  DWORD free_bytes = 0;        // over all its blocks
};
PoolStats pool_stats(PoolKey key);
// Number of descriptors in use over the whole table.
int pool_descriptors_in_use();

// The allocated blocks of a key in table order, with their free chunks in list order (for
// tests that check the free lists' order and coalescing).
struct PoolChunkView {
  const BYTE* address;  // the chunk's header
  DWORD size;           // header included
};
struct PoolBlockView {
  const BYTE* block = nullptr;
  DWORD block_size = 0;
  int live_allocations = 0;
  std::vector<PoolChunkView> free_chunks;
};
std::vector<PoolBlockView> pool_blocks(PoolKey key);
// Bytes of the header in front of every chunk; chunk sizes are multiples of it.
constexpr DWORD kPoolChunkHeaderSize = alignof(std::max_align_t);

}  // namespace pdl
