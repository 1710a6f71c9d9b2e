// Kept large blocks: see recycled.h.
#include "common/recycled.h"

#include <winplat/testing/faults.h>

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
  std::uint64_t reused = 0;
};

Store& store() {
  static Store* s = new Store;  // outlives every static that frees a bitmap at exit
  return *s;
}

}  // namespace

void* take(std::size_t bytes, bool zeroed, std::size_t* capacity) {
  *capacity = bytes;
  if (bytes >= kSmallest) {
    Store& s = store();
    void* found = nullptr;
    {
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
        found = best->block;
        *capacity = best->capacity;
        s.kept_bytes -= best->capacity;
        s.kept.erase(best);
        ++s.reused;
      } else {
        for (const Kept& k : s.kept) std::free(k.block);
        s.kept.clear();
        s.kept_bytes = 0;
      }
    }
    if (found != nullptr) {
      if (zeroed) std::memset(found, 0, bytes);
      return found;
    }
  }
  return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
}

void give(void* block, std::size_t capacity) noexcept {
  if (block == nullptr) return;
  if (capacity < kSmallest || capacity > kKeptBytes) {
    std::free(block);
    return;
  }
  {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    try {
      s.kept.push_back(Kept{block, capacity});
    } catch (...) {
      std::free(block);
      return;
    }
    s.kept_bytes += capacity;
    // The oldest go back to the host first.
    std::size_t drop = 0;
    std::size_t bytes = s.kept_bytes;
    while (s.kept.size() - drop > kKeptBlocks || bytes > kKeptBytes) {
      bytes -= s.kept[drop].capacity;
      std::free(s.kept[drop].block);
      ++drop;
    }
    s.kept.erase(s.kept.begin(), s.kept.begin() + static_cast<std::ptrdiff_t>(drop));
    s.kept_bytes = bytes;
  }
}

void release_kept() noexcept {
  Store& s = store();
  const std::lock_guard lock(s.mutex);
  for (const Kept& k : s.kept) std::free(k.block);
  s.kept.clear();
  s.kept_bytes = 0;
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
