/*
 * Hands out and takes back memory for one JPEG encoder from a few private fixed-size heaps, with
 * large requests going straight to GlobalAlloc. Every block carries a header just before its
 * payload, and jpeg_memory_free uses that header to send the block back to the system or to its
 * heap. Each heap keeps a table of free ranges sorted by offset and ended by a zero-size entry;
 * allocation takes the first range that fits, and freeing merges a block with its neighbours.
 * jpeg_memory_open must come before any allocation, and jpeg_memory_close releases all heaps
 * together.
 */
#include "grback/coders/jpeg_memory.h"

#include <winplat/kernel.h>

#include <cstring>

namespace pdl {

namespace {

constexpr DWORD kHeapBlock = 1;
constexpr DWORD kSystemBlock = 2;

// Sits kJpegBlockHeaderSize bytes before the payload; kind picks the free path and heap names the
// owning heap of a heap block.
struct BlockHeader {
  DWORD kind;
  DWORD size;  // bytes taken, header included
  DWORD heap;
};
static_assert(sizeof(BlockHeader) <= kJpegBlockHeaderSize);
static_assert(kJpegHeapSize % kJpegBlockHeaderSize == 0);

BlockHeader* header_of(const void* p) {
  return reinterpret_cast<BlockHeader*>(static_cast<BYTE*>(const_cast<void*>(p)) - kJpegBlockHeaderSize);
}

void* payload_of(BlockHeader* header) {
  return reinterpret_cast<BYTE*>(header) + kJpegBlockHeaderSize;
}

// Counts the ranges before the zero-size terminator, so ranges[n] is the terminator.
int range_count(const JpegFreeRange* ranges) {
  int n = 0;
  while (ranges[n].size != 0) ++n;
  return n;
}

// A new heap starts as one free range spanning the whole block, followed by the terminator; it
// fails once kJpegHeapLimit heaps exist.
bool create_heap(JpegMemory& memory) {
  if (memory.heap_count >= kJpegHeapLimit) return false;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, kJpegHeapSize));
  if (block == nullptr) return false;
  auto* ranges = static_cast<JpegFreeRange*>(GlobalAlloc(GPTR, kJpegRangeTableSize));
  if (ranges == nullptr) {
    GlobalFree(block);
    return false;
  }
  ranges[0] = JpegFreeRange{0, kJpegHeapSize};
  ranges[1] = JpegFreeRange{0, 0};
  memory.heaps[memory.heap_count++] = JpegHeap{block, ranges};
  return true;
}

// Takes `size` bytes from the first range of the heap that is large enough; nullptr when
// none is.
BlockHeader* take_from_heap(JpegMemory& memory, int heap, DWORD size) {
  JpegFreeRange* ranges = memory.heaps[heap].ranges;
  for (int i = 0; ranges[i].size != 0; ++i) {
    if (ranges[i].size < size) continue;
    auto* header = reinterpret_cast<BlockHeader*>(memory.heaps[heap].block + ranges[i].start);
    if (ranges[i].size == size) {
      // An exactly fitting range leaves the table; the terminator moves up with the rest.
      const int n = range_count(ranges);
      std::memmove(&ranges[i], &ranges[i + 1], sizeof(JpegFreeRange) * static_cast<std::size_t>(n - i));
    } else {
      ranges[i].start += size;
      ranges[i].size -= size;
    }
    header->kind = kHeapBlock;
    header->size = size;
    header->heap = static_cast<DWORD>(heap);
    return header;
  }
  return nullptr;
}

// Index i ends at the first range starting after the block, which keeps the table sorted. Example:
// with free ranges {0,64} and {192,64}, freeing 128 bytes at 64 joins both sides, and the result
// is the single range {0,256}.
void return_to_heap(JpegMemory& memory, const BlockHeader* header) {
  const JpegHeap& heap = memory.heaps[header->heap];
  JpegFreeRange* ranges = heap.ranges;
  const auto start = static_cast<DWORD>(reinterpret_cast<const BYTE*>(header) - heap.block);
  const DWORD size = header->size;
  const int n = range_count(ranges);
  int i = 0;
  while (i < n && ranges[i].start < start) ++i;
  const bool joins_before = i > 0 && ranges[i - 1].start + ranges[i - 1].size == start;
  const bool joins_after = i < n && start + size == ranges[i].start;
  if (joins_before && joins_after) {
    ranges[i - 1].size += size + ranges[i].size;
    std::memmove(&ranges[i], &ranges[i + 1], sizeof(JpegFreeRange) * static_cast<std::size_t>(n - i));
  } else if (joins_before) {
    ranges[i - 1].size += size;
  } else if (joins_after) {
    ranges[i].start = start;
    ranges[i].size += size;
  } else {
    // A heap holds at most kJpegHeapSize / (2 x header) separate free ranges, well inside
    // the table, so there is always room for one more.
    std::memmove(&ranges[i + 1], &ranges[i], sizeof(JpegFreeRange) * static_cast<std::size_t>(n - i + 1));
    ranges[i] = JpegFreeRange{start, size};
  }
}

static_assert(kJpegHeapSize / (2 * kJpegBlockHeaderSize) + 1 < kJpegRangeCapacity);

}  // namespace

bool jpeg_memory_open(JpegMemory& memory) {
  std::memset(&memory, 0, sizeof(memory));
  return create_heap(memory);
}

void* jpeg_memory_alloc(JpegMemory& memory, DWORD n) {
  if (n >= kJpegLargeRequest) {
    // Keeps n plus the header from wrapping around the DWORD.
    if (n > 0x7FFFFFFF - kJpegBlockHeaderSize) return nullptr;
    auto* header = static_cast<BlockHeader*>(GlobalAlloc(GMEM_FIXED, n + kJpegBlockHeaderSize));
    if (header == nullptr) return nullptr;
    header->kind = kSystemBlock;
    header->size = n + kJpegBlockHeaderSize;
    header->heap = 0;
    return payload_of(header);
  }
  // Sizes are whole headers, so every block and every free range stays aligned.
  const DWORD size = (n + 2 * kJpegBlockHeaderSize - 1) / kJpegBlockHeaderSize * kJpegBlockHeaderSize;
  // First fit over the heaps in creation order; a new heap is made only when none has room.
  for (int heap = 0; heap < memory.heap_count; ++heap) {
    if (BlockHeader* header = take_from_heap(memory, heap, size)) return payload_of(header);
  }
  if (!create_heap(memory)) return nullptr;
  // Returns nullptr when even an empty heap is too small for size.
  BlockHeader* header = take_from_heap(memory, memory.heap_count - 1, size);
  return header == nullptr ? nullptr : payload_of(header);
}

void jpeg_memory_free(JpegMemory& memory, void* p) {
  if (p == nullptr) return;
  BlockHeader* header = header_of(p);
  if (header->kind == kSystemBlock) {
    GlobalFree(header);
    return;
  }
  return_to_heap(memory, header);
}

// Every heap block handed out becomes invalid; heap_count drops to 0.
void jpeg_memory_close(JpegMemory& memory) {
  for (int heap = 0; heap < memory.heap_count; ++heap) {
    GlobalFree(memory.heaps[heap].block);
    GlobalFree(memory.heaps[heap].ranges);
    memory.heaps[heap] = JpegHeap{nullptr, nullptr};
  }
  memory.heap_count = 0;
}

// Returns a copy of one heap's free ranges, or an empty vector for a heap index that does not
// exist.
std::vector<JpegFreeRange> jpeg_memory_free_ranges(const JpegMemory& memory, int heap) {
  std::vector<JpegFreeRange> result;
  if (heap < 0 || heap >= memory.heap_count) return result;
  for (const JpegFreeRange* range = memory.heaps[heap].ranges; range->size != 0; ++range) {
    result.push_back(*range);
  }
  return result;
}

// p must come from jpeg_memory_alloc; -1 marks a block taken from the system.
int jpeg_memory_heap_of(const void* p) {
  const BlockHeader* header = header_of(p);
  return header->kind == kSystemBlock ? -1 : static_cast<int>(header->heap);
}

}  // namespace pdl
