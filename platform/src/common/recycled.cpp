// Kept large blocks: see recycled.h.
#include "common/recycled.h"

#include <winplat/testing/faults.h>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace winplat::recycled {

namespace {

struct Kept {
  void* block;
  std::size_t capacity;
};

struct Store {
  std::mutex mutex;
  std::vector<Kept> kept;  // the most recently given last
  std::size_t kept_bytes = 0;
  std::size_t live_bytes = 0;  // large blocks handed out and not given back
  std::size_t most_live = 0;   // the most live_bytes has been
  std::uint64_t reused = 0;
};

Store& store() {
  static Store* s = new Store;  // outlives every static that frees a bitmap at exit
  return *s;
}

// Blocks of kHugeBlock and more are mapped on their own, aligned to and rounded up to whole
// huge pages, which the kernel is asked to back with huge pages where it can: a fresh block
// then faults in a few times, not once every 4 KB. Their capacity says how they were made.
bool mapped(std::size_t capacity) { return capacity >= kHugeBlock; }

std::size_t capacity_for(std::size_t bytes) {
  return mapped(bytes) ? (bytes + kHugeBlock - 1) / kHugeBlock * kHugeBlock : bytes;
}

void* map_block(std::size_t size) {
  // Room for the alignment; what lies before and after the aligned block goes back at once.
  const std::size_t reserve = size + kHugeBlock;
  void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugeBlock - 1) / kHugeBlock * kHugeBlock;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + reserve;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
  madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages the block works the same
#endif
  return block;  // fresh mappings are zero-filled
}

// Under the address sanitizer a kept block, and the part of a block beyond what was asked, are
// poisoned, so that reading a deleted bitmap or past a bitmap's end is still caught.
void hand_out(void* block, std::size_t bytes, std::size_t capacity) {
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + bytes, capacity - bytes);
}

void release(void* block, std::size_t capacity) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(block, capacity);
  if (mapped(capacity)) {
    munmap(block, capacity);
  } else {
    std::free(block);
  }
}

// Gives back the oldest kept blocks, under the store's lock, until `enough` says so.
template <typename Enough>
void release_oldest(Store& s, Enough enough) {
  while (!s.kept.empty() && !enough()) {
    s.kept_bytes -= s.kept.front().capacity;
    release(s.kept.front().block, s.kept.front().capacity);
    s.kept.erase(s.kept.begin());
  }
}

}  // namespace

void* take(std::size_t bytes, bool zeroed, std::size_t* capacity) {
  *capacity = bytes;
  if (bytes < kSmallest) return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (bytes > SIZE_MAX - 2 * kHugeBlock) return nullptr;
  Store& s = store();
  const std::lock_guard lock(s.mutex);
  // The smallest kept block that holds the request without wasting more than a fifth of it.
  auto best = s.kept.end();
  for (auto k = s.kept.begin(); k != s.kept.end(); ++k) {
    if (k->capacity >= bytes && k->capacity - bytes <= k->capacity / 5 &&
        (best == s.kept.end() || k->capacity < best->capacity)) {
      best = k;
    }
  }
  if (best != s.kept.end()) {
    void* block = best->block;
    *capacity = best->capacity;
    s.kept_bytes -= best->capacity;
    s.live_bytes += best->capacity;
    s.kept.erase(best);
    ++s.reused;
    hand_out(block, bytes, *capacity);
    if (zeroed) std::memset(block, 0, bytes);
    return block;
  }
  // Fresh memory. Kept blocks never take the process beyond the most its large blocks have
  // needed at once: the oldest go back until the new block fits under that mark.
  const std::size_t size = capacity_for(bytes);
  release_oldest(s, [&] { return s.kept_bytes + s.live_bytes + size <= s.most_live; });
  void* block = nullptr;
  if (mapped(size)) {
    block = map_block(size);
    if (block != nullptr) hand_out(block, bytes, size);
  } else {
    block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  }
  if (block == nullptr) return nullptr;
  *capacity = size;
  s.live_bytes += size;
  if (s.live_bytes > s.most_live) s.most_live = s.live_bytes;
  return block;
}

void give(void* block, std::size_t capacity) noexcept {
  if (block == nullptr) return;
  if (capacity < kSmallest) {
    std::free(block);
    return;
  }
  Store& s = store();
  const std::lock_guard lock(s.mutex);
  s.live_bytes -= capacity;
  if (capacity > kKeptBytes) {
    release(block, capacity);
    return;
  }
  try {
    s.kept.push_back(Kept{block, capacity});
  } catch (...) {
    release(block, capacity);
    return;
  }
  ASAN_POISON_MEMORY_REGION(block, capacity);
  s.kept_bytes += capacity;
  release_oldest(s, [&] { return s.kept.size() <= kKeptBlocks && s.kept_bytes <= kKeptBytes; });
}

void release_kept() noexcept {
  Store& s = store();
  const std::lock_guard lock(s.mutex);
  release_oldest(s, [] { return false; });
  s.most_live = s.live_bytes;
}

Counts counts() {
  Store& s = store();
  const std::lock_guard lock(s.mutex);
  return Counts{s.kept.size(), s.kept_bytes, s.reused};
}

}  // namespace winplat::recycled

namespace winplat::testing {

WINPLAT_EXPORT RecycledBlockCounts recycled_block_counts() {
  const recycled::Counts c = recycled::counts();
  return RecycledBlockCounts{c.kept_blocks, c.kept_bytes, c.reused};
}

WINPLAT_EXPORT void release_recycled_blocks() { recycled::release_kept(); }

}  // namespace winplat::testing
