// The image encoder's private memory: small requests are cut from heaps of 65,520 bytes
// that it takes from the system one at a time, large ones go to the system directly, and
// everything it ever took is handed back at once when the encoder goes away.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <vector>

namespace pdl {

constexpr DWORD kJpegHeapSize = 65520;
constexpr int kJpegHeapLimit = 1024;
// The table of free ranges of one heap: {start, size} pairs ended by a size of 0.
constexpr DWORD kJpegRangeTableSize = 32760;
// Requests of this many bytes or more bypass the heaps.
constexpr DWORD kJpegLargeRequest = 61440;
// Every block starts with its kind, its size and its heap number; the header is padded so
// that what follows it is aligned for any type.
constexpr DWORD kJpegBlockHeaderSize = alignof(std::max_align_t) < 12 ? 12 : alignof(std::max_align_t);

struct JpegFreeRange {
  DWORD start;  // offset into the heap
  DWORD size;   // 0 ends the table
};
constexpr DWORD kJpegRangeCapacity = kJpegRangeTableSize / sizeof(JpegFreeRange);

struct JpegHeap {
  BYTE* block;
  JpegFreeRange* ranges;
};

struct JpegMemory {
  JpegHeap heaps[kJpegHeapLimit];
  int heap_count;
};

// Clears the heap table and creates heap 0. False when the system has no memory for it.
bool jpeg_memory_open(JpegMemory& memory);
// n bytes aligned for any type, or nullptr when memory runs out or every heap is full.
void* jpeg_memory_alloc(JpegMemory& memory, DWORD n);
// Returns a block of jpeg_memory_alloc; nullptr is ignored.
void jpeg_memory_free(JpegMemory& memory, void* p);
// Returns every heap to the system. Blocks of large requests must have been freed.
void jpeg_memory_close(JpegMemory& memory);

// Inspection for tests: a heap's free ranges in table order, and which heap holds a block
// (-1 for a block taken from the system directly).
std::vector<JpegFreeRange> jpeg_memory_free_ranges(const JpegMemory& memory, int heap);
int jpeg_memory_heap_of(const void* p);

}  // namespace pdl
