// Kept large blocks: see recycled.h.
#include "common/recycled.h"

#include <winplat/testing/faults.h>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace winplat::recycled {

namespace {

constexpr unsigned kUnitsPerPage = static_cast<unsigned>(kHugeBlock / kUnit);
static_assert(kUnitsPerPage == 32, "a shared page's units are the bits of a 32-bit word");

// A 2 MB page cut into units for blocks under 2 MB.
struct SharedPage {
  char* base;
  std::uint32_t used;   // a bit per unit handed out
  std::uint32_t dirty;  // a bit per unit that may hold something other than zeros
};

// Kept memory: whole pages, given back by a block or split off one.
struct Kept {
  char* block;
  std::size_t capacity;
};

struct Store {
  std::mutex mutex;
  std::vector<Kept> kept;  // the most recently given last
  std::vector<SharedPage> shared;  // pages with units handed out
  std::size_t kept_bytes = 0;
  std::size_t live_bytes = 0;  // whole pages handed out, shared pages with a unit in use included
  std::size_t most_live = 0;   // the most live_bytes has been
  std::uint64_t reused = 0;
  std::uint64_t fresh_bytes = 0;  // of whole pages mapped fresh
};

Store& store() {
  static Store* s = new Store;  // outlives every static that frees a bitmap at exit
  return *s;
}

std::size_t whole_pages(std::size_t bytes) { return (bytes + kHugeBlock - 1) / kHugeBlock * kHugeBlock; }

// Fresh pages aligned to their size, which the kernel is asked to back with huge pages: every
// block is, in the end, mostly written through (a bitmap, a surface, a back-end pool block filled
// as a page is recorded), and one fault that clears 2 MB costs far less than the 512 faults of
// 4 KB pages it stands for (on a virtual machine each fault is an exit to the host, tens of
// microseconds). Measured in fresh processes printing whole jobs: backing shared pages 4 KB at a
// time instead cost a fifth more CPU on a page of large images and a twentieth on an office
// document of twenty pages, for some 6 MB less resident memory at the peak.
char* map_pages(std::size_t size) {
  // Room for the alignment; what lies before and after the aligned block goes back at once.
  const std::size_t reserve = size + kHugeBlock;
  void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugeBlock - 1) / kHugeBlock * kHugeBlock;
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + reserve;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  char* block = reinterpret_cast<char*>(aligned);
#if defined(MADV_HUGEPAGE)
  // A hint: with other pages the block works the same.
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;  // fresh mappings are zero-filled
}

void unmap_pages(char* block, std::size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(block, size);
  munmap(block, size);
}

// Under the address sanitizer kept memory, and the part of a block beyond what was asked, are
// poisoned, so that reading a deleted bitmap or past a bitmap's end is still caught.
void hand_out(void* block, std::size_t bytes, std::size_t capacity) {
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + bytes, capacity - bytes);
}

// Memory given back joins the kept (or goes back to the host when even that cannot be noted).
void keep(Store& s, char* block, std::size_t capacity) noexcept {
  try {
    s.kept.push_back(Kept{block, capacity});
  } catch (...) {
    unmap_pages(block, capacity);
    return;
  }
  s.kept_bytes += capacity;
  ASAN_POISON_MEMORY_REGION(block, capacity);
}

// Gives back the oldest kept memory, under the store's lock, until `enough` says so.
template <typename Enough>
void release_oldest(Store& s, Enough enough) {
  std::size_t gone = 0;
  while (gone < s.kept.size() && !enough()) {
    s.kept_bytes -= s.kept[gone].capacity;
    unmap_pages(s.kept[gone].block, s.kept[gone].capacity);
    ++gone;
  }
  s.kept.erase(s.kept.begin(), s.kept.begin() + static_cast<std::ptrdiff_t>(gone));
}

// Before fresh pages are mapped: kept memory goes back until kept, live and `fresh` need no more
// than the most live at once.
void make_room(Store& s, std::size_t fresh) {
  release_oldest(s, [&] { return s.kept_bytes + s.live_bytes + fresh <= s.most_live; });
}

void count_live(Store& s, std::size_t bytes) {
  s.live_bytes += bytes;
  s.most_live = std::max(s.most_live, s.live_bytes);
}

// `size` bytes of whole pages made of kept pieces, the largest first, moved one after another to
// the start of a fresh range (their page tables move: nothing is copied and nothing cleared), the
// rest of the range fresh; *kept_part receives the bytes moved. A piece larger than what is
// missing is split, its rest staying kept in place. nullptr, the kept pieces as they were, when the
// host refuses the range.
char* gather_pages(Store& s, std::size_t size, std::size_t* kept_part) {
  char* block = map_pages(size);
  if (block == nullptr) return nullptr;
  std::size_t filled = 0;
  while (filled < size && !s.kept.empty()) {
    std::size_t pick = 0;
    for (std::size_t i = 1; i < s.kept.size(); ++i) {
      if (s.kept[i].capacity >= s.kept[pick].capacity) pick = i;  // the most recently kept among equals
    }
    Kept& k = s.kept[pick];
    const std::size_t part = std::min(k.capacity, size - filled);
    ASAN_UNPOISON_MEMORY_REGION(k.block, part);  // its addresses go away
    if (mremap(k.block, part, part, MREMAP_MAYMOVE | MREMAP_FIXED, block + filled) == MAP_FAILED) {
      ASAN_POISON_MEMORY_REGION(k.block, part);
      break;  // the rest of the range stays fresh
    }
    s.kept_bytes -= part;
    if (part < k.capacity) {
      k.block += part;
      k.capacity -= part;
    } else {
      s.kept.erase(s.kept.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    filled += part;
  }
  *kept_part = filled;
  return block;
}

// `size` bytes of whole pages (a multiple of kHugeBlock), and in *kept_part how many of them, from
// the start, were kept (and so may hold old content; the rest are fresh and zero): the smallest
// kept piece that holds them, split when it is larger; else kept pieces gathered into one block
// with fresh pages for what they lack; else fresh pages.
char* take_pages(Store& s, std::size_t size, std::size_t* kept_part) {
  *kept_part = 0;
  std::size_t fits = s.kept.size();
  for (std::size_t i = 0; i < s.kept.size(); ++i) {
    // The most recently kept among equals: the likeliest still in the caches.
    if (s.kept[i].capacity >= size && (fits == s.kept.size() || s.kept[i].capacity <= s.kept[fits].capacity)) fits = i;
  }
  if (fits < s.kept.size()) {
    Kept& k = s.kept[fits];
    char* block = k.block;
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    if (k.capacity > size) {
      k.block += size;  // the rest stays kept in its place
      k.capacity -= size;
    } else {
      s.kept.erase(s.kept.begin() + static_cast<std::ptrdiff_t>(fits));
    }
    s.kept_bytes -= size;
    count_live(s, size);
    *kept_part = size;
    return block;
  }
  char* block = s.kept.empty() ? nullptr : gather_pages(s, size, kept_part);
  // Whatever stays kept beside the new block must fit under the mark.
  make_room(s, size);
  if (block == nullptr) block = map_pages(size);
  if (block == nullptr) return nullptr;
  s.fresh_bytes += size - *kept_part;
  count_live(s, size);
  return block;
}

// Keeps memory given back within kKeptBytes.
void trim_kept(Store& s) {
  release_oldest(s, [&] { return s.kept_bytes <= kKeptBytes; });
}

// ---- Shared pages ---------------------------------------------------------------------------

std::uint32_t run_mask(unsigned units, unsigned at) {
  return static_cast<std::uint32_t>(((std::uint64_t{1} << units) - 1) << at);
}

// The first run of `units` free units of the page, or kUnitsPerPage.
unsigned free_run(std::uint32_t used, unsigned units) {
  for (unsigned at = 0; at + units <= kUnitsPerPage; ++at) {
    const std::uint32_t run = run_mask(units, at);
    if ((used & run) == 0) return at;
    at = static_cast<unsigned>(31 - std::countl_zero(used & run));  // on past it with the loop
  }
  return kUnitsPerPage;
}

void* take_shared(Store& s, std::size_t bytes, bool zeroed, std::size_t* capacity) {
  const auto units = static_cast<unsigned>((bytes + kUnit - 1) / kUnit);
  try {
    s.shared.reserve(s.shared.size() + 1);
  } catch (...) {
    return nullptr;
  }
  SharedPage* page = nullptr;
  unsigned at = kUnitsPerPage;
  for (SharedPage& p : s.shared) {
    at = free_run(p.used, units);
    if (at < kUnitsPerPage) {
      page = &p;
      break;
    }
  }
  if (page != nullptr) {
    ++s.reused;
  } else {
    std::size_t kept_part = 0;
    char* base = take_pages(s, kHugeBlock, &kept_part);
    if (base == nullptr) return nullptr;
    if (kept_part != 0) ++s.reused;
    s.shared.push_back(SharedPage{base, 0, kept_part != 0 ? ~std::uint32_t{0} : 0});
    ASAN_POISON_MEMORY_REGION(base, kHugeBlock);
    page = &s.shared.back();
    at = 0;
  }
  const std::uint32_t run = run_mask(units, at);
  char* block = page->base + static_cast<std::size_t>(at) * kUnit;
  *capacity = units * kUnit;
  hand_out(block, bytes, *capacity);
  if (zeroed && (page->dirty & run) != 0) std::memset(block, 0, bytes);
  page->used |= run;
  page->dirty |= run;
  return block;
}

void give_shared(Store& s, char* block, std::size_t capacity) {
  const auto base = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(block) / kHugeBlock * kHugeBlock);
  const auto page = std::find_if(s.shared.begin(), s.shared.end(), [&](const SharedPage& p) { return p.base == base; });
  if (page == s.shared.end()) return;  // not ours: never reached
  const auto at = static_cast<unsigned>((block - base) / static_cast<std::ptrdiff_t>(kUnit));
  page->used &= ~run_mask(static_cast<unsigned>(capacity / kUnit), at);
  ASAN_POISON_MEMORY_REGION(block, capacity);
  if (page->used != 0) return;
  // An empty page is kept as any whole page is.
  s.shared.erase(page);
  s.live_bytes -= kHugeBlock;
  keep(s, base, kHugeBlock);
  trim_kept(s);
}

}  // namespace

void* take(std::size_t bytes, bool zeroed, std::size_t* capacity) {
  *capacity = bytes;
  if (bytes < kSmallest) return zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (bytes > SIZE_MAX - 2 * kHugeBlock) return nullptr;
  Store& s = store();
  const std::lock_guard lock(s.mutex);
  if (bytes <= kLargestShared) return take_shared(s, bytes, zeroed, capacity);
  const std::size_t size = whole_pages(bytes);
  std::size_t kept_part = 0;
  char* block = take_pages(s, size, &kept_part);
  if (block == nullptr) return nullptr;
  if (kept_part != 0) ++s.reused;
  *capacity = size;
  hand_out(block, bytes, size);
  // Fresh pages are zero-filled already.
  if (zeroed) std::memset(block, 0, std::min(bytes, kept_part));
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
  auto* bytes = static_cast<char*>(block);
  if (capacity < kHugeBlock) {
    give_shared(s, bytes, capacity);
    return;
  }
  s.live_bytes -= capacity;
  if (capacity > kKeptBytes) {
    unmap_pages(bytes, capacity);
    return;
  }
  keep(s, bytes, capacity);
  trim_kept(s);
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
  return Counts{s.kept.size(), s.kept_bytes, s.reused, s.fresh_bytes};
}

}  // namespace winplat::recycled

namespace winplat::testing {

WINPLAT_EXPORT RecycledBlockCounts recycled_block_counts() {
  const recycled::Counts c = recycled::counts();
  return RecycledBlockCounts{c.kept_blocks, c.kept_bytes, c.reused, c.fresh_bytes};
}

WINPLAT_EXPORT void release_recycled_blocks() { recycled::release_kept(); }

}  // namespace winplat::testing
