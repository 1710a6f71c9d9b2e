// The driver heap: up to 1,024 pools of 65,520 bytes, each with an address-ordered free list
// (first fit, coalescing on free), large blocks straight from global memory, and the two
// wide-string copies the driver uses for paths and names.
//
// Almost every record of the graphics driver comes from here. The heap is process-wide and
// takes no lock: the driver's entries never run at the same time in one process.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <vector>

// Version word of GfHeapStart; only its low 16 bits are examined.
constexpr DWORD kHeapVersion = 0x0101;

constexpr int kHeapPoolSlots = 1024;
// Bytes of a pool's data block.
constexpr DWORD kHeapPoolSize = 65520;
// Requests of this many bytes or more go straight to global memory.
constexpr DWORD kHeapLargeRequest = 61440;

// Every block carries a header in front of the address handed out: tag, size and pool slot.
// On the 32-bit platform it took 12 bytes; here it takes alignof(std::max_align_t), so that
// every block suits any type (pool offsets stay multiples of it, too).
constexpr DWORD kHeapHeaderSize = alignof(std::max_align_t);
// The smallest pool block, header included.
constexpr DWORD kHeapMinimumBlock = 2 * kHeapHeaderSize;
static_assert(kHeapPoolSize % kHeapHeaderSize == 0, "pool blocks stay aligned");
static_assert(kHeapLargeRequest + 2 * kHeapHeaderSize <= kHeapPoolSize, "every pool request fits an empty pool");

constexpr DWORD kHeapPoolTag = 1;
constexpr DWORD kHeapLargeTag = 2;
// The pool word of a freed pool block.
constexpr LONG kHeapFreedPool = -1;

struct HEAP_BLOCK_HEADER {
  DWORD tag;   // kHeapPoolTag or kHeapLargeTag
  DWORD size;  // pool block: bytes taken from the pool, header included; large block: bytes asked for
  LONG pool;   // pool block: its slot, kHeapFreedPool once freed; large block: 0
  DWORD reserved;
};
static_assert(sizeof(HEAP_BLOCK_HEADER) <= kHeapHeaderSize);

// One entry of a pool's free list. The start is an offset within the pool's data block
// (the 32-bit platform kept the address), so the list keeps its size on every word size.
struct FREE_LIST_ENTRY {
  DWORD start;
  DWORD size;  // 0: the end marker, and every entry after it
  bool operator==(const FREE_LIST_ENTRY&) const = default;
};
constexpr int kFreeListEntries = 4095;
static_assert(sizeof(FREE_LIST_ENTRY) == 8 && offsetof(FREE_LIST_ENTRY, size) == 4);
static_assert(kFreeListEntries * sizeof(FREE_LIST_ENTRY) == 32760);

// What GfFreeListTake answers when no entry is large enough.
constexpr DWORD kFreeListNone = 0xFFFFFFFF;

// Counted start and stop. GfHeapStart answers 1, or 0 for another version word (nothing
// done) and when the first pool cannot be made (ERROR_OUTOFMEMORY; the start still counts
// and the next allocation tries again).
INT GfHeapStart(DWORD version);
// The stop that matches the last start frees every pool: every block still held is void.
void GfHeapStop();
// 0, or -1 when the first pool cannot be made.
INT GfHeapInit();
INT GfHeapTerm();

// size bytes, aligned for any type and not zero-filled; NULL when no memory is left.
void* GfMemAlloc(SIZE_T size);
// Gives a block of GfMemAlloc back. NULL, a pool block freed before and a block whose pool
// word names no pool are ignored.
void GfMemFree(void* block);

// 0, or -1 when no slot is empty or global memory runs out.
INT GfPoolCreate();
// A block from the first pool with room, adding a pool when needed; NULL when no pool can be
// added, and for sizes of kHeapLargeRequest or more, which are never pool blocks.
void* GfPoolAlloc(DWORD size);
void GfPoolFree(void* block);

// First fit: the start of a block of size bytes cut from the list, or kFreeListNone.
DWORD GfFreeListTake(FREE_LIST_ENTRY* list, DWORD size);
// Returns the block at start to the list, coalescing with its neighbours: 0, or -1 (list
// unchanged) for a size of 0, a block outside the pool, one that overlaps free memory, or a
// list without room.
INT GfFreeListGive(FREE_LIST_ENTRY* list, DWORD start, DWORD size);

// Global memory for records that live outside the pools (the PDEV, device fonts).
void* GfGlobalAlloc(SIZE_T size);
void GfGlobalFree(void* block);

// Unbounded copies of zero-terminated wide text, terminator included. Callers size the
// destination for what they copy.
void GfWStrCpy(WCHAR* destination, const WCHAR* source);
void GfWStrCat(WCHAR* destination, const WCHAR* source);

// ---- Inspection, for tests ---------------------------------------------------------------

struct HeapPoolView {
  int slot;
  const BYTE* data;
  std::vector<FREE_LIST_ENTRY> free_entries;  // up to the end marker
};
// The pools in slot order.
std::vector<HeapPoolView> heap_pools();
INT heap_user_count();
// Frees every pool and forgets every start.
void heap_reset_for_tests();
