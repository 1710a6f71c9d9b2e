// Memory pools: a process-wide table of block descriptors, first-fit chunks inside each
// block, and release of a whole pool in one pass.
//
// A pool is the set of descriptors that share a key; each descriptor owns at most one block
// of global memory, taken on first use and given back only when the pool is released. Inside
// a block every chunk starts with a header of alignof(std::max_align_t) bytes, so the memory
// after it suits any type. Free chunks are kept coalesced, so that a block whose allocations
// have all come back is again one free chunk, and allocation takes the lowest free chunk of
// the block that is large enough.
//
// Both must stay cheap with tens of thousands of chunks in a block, so nothing walks a list
// of chunks:
// - every header records the size of the chunk before it, and the index below tells which
//   chunks are free, so a freed chunk finds the free neighbours it merges with at once, without
//   reading their headers unless it merges;
// - the free chunk that reaches the end of the block, its tail, is kept apart: it is the
//   highest free chunk, so it serves exactly when no other free chunk fits, and a block that
//   fills from its tail (the usual way: page objects one after another, with short-lived
//   buffers given back into the tail) never touches the index;
// - from its first free on, a block keeps an index of its other free chunks: the block is cut
//   into pages of 64 chunk-header units, each page has a bit for every unit at which a free
//   chunk starts, and the largest free chunk that starts in each page is kept, with a value for
//   each group of 32 pages, each group of 32 groups and so on up to the whole block that is at
//   least the largest below it (a shrinking page leaves them be; a search that they lead astray
//   lowers them). The lowest chunk that fits is found by going down to the first group, then
//   the first page, that has one, and looking at the (at most 32) chunks starting there. A small
//   size (up to 272 bytes, most of a page's objects) keeps the page its last search ended on,
//   below which no page can serve it (a page that comes to serve it moves it down): the next
//   search starts there, and from there looks only onwards, when that page serves it no more;
// - each block keeps a bound on its largest free chunk, and each key, by small size, the block
//   where a walk over its blocks starts, so that a pool of many blocks passes over the full
//   ones at once.
// The owners' keys are found through a small directory, and each key's descriptors are
// chained in table order, so no call walks the whole table except to find an empty
// descriptor, which a bitmap of used descriptors answers.
#include "grback/memory/pool.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdl {

namespace {

constexpr DWORD kChunkHeaderSize = kPoolChunkHeaderSize;
// A chunk that would leave less than this behind is handed out whole: a smaller remainder
// could hold little more than its own header.
constexpr DWORD kSplitThreshold = 32;

// Header states; anything else in the state field is not a chunk of ours.
constexpr DWORD kChunkInUse = 0x55534544;
constexpr DWORD kChunkFree = 0x46524545;

struct ChunkHeader {
  DWORD size;           // bytes of the chunk, header included
  DWORD descriptor;     // allocated chunk: index of its block's descriptor
  DWORD previous_size;  // size of the chunk just before it in the block; 0 for the first
  DWORD state;          // kChunkInUse or kChunkFree
};
static_assert(sizeof(ChunkHeader) <= kChunkHeaderSize);
static_assert(kChunkHeaderSize % alignof(ChunkHeader) == 0);

// One bit per header unit of a page: a 64-bit word.
constexpr DWORD kUnitsPerPage = 64;
constexpr DWORD kPageSize = kUnitsPerPage * kChunkHeaderSize;
// The largest free chunks are kept per page and then per group of 32 pages, per group of
// 32 groups and so on up to one value for the whole block: a 1 MB block has three levels.
constexpr DWORD kFanOut = 32;
constexpr int kMaxLevels = 8;  // enough for blocks of 4 GB

// Small chunk sizes, 32 bytes and up in steps of the header size, each keep where a search for
// them may start: no page below holds a free chunk of that size or larger.
constexpr DWORD kHintedSizes = 16;

// The free-chunk index of a block, in host memory of its own (the block keeps all of its
// bytes for chunks). Allocated with the block, filled at the block's first free. Its sizes are
// counted in header units, which stay below 2^31 and so compare as signed 32-bit values.
struct FreeIndex {
  DWORD pages;
  int levels;
  DWORD* level[kMaxLevels];         // level 0: each page's largest free chunk; above it, for
                                    // each group of the level below, at least its largest
  DWORD level_size[kMaxLevels];     // entries of each level, padded to whole groups with zeros
  DWORD* largest;                   // every level, one after another
  std::uint64_t* starts;            // per page: a bit for each unit at which a free chunk starts
  DWORD entries;                    // of largest, all levels
  const DWORD* top;                 // the last level's one value: at least the block's largest
  // By chunk size (32 bytes, 48 ...): where its search starts, `pages` when no page serves it.
  // Kept in 16 bits, for blocks of fewer pages (up to 32 MB); larger blocks search from the top.
  alignas(16) std::int16_t start_page[kHintedSizes];
  bool hinted;
};

DWORD units_of(DWORD size) { return size / kChunkHeaderSize; }

#if defined(__SSE2__)
// The hints' numbers, 8k to 8k + 7, for the hints held in the k-th vector.
__m128i hint_lanes(int k) {
  const auto h = static_cast<short>(8 * k);
  return _mm_setr_epi16(h, static_cast<short>(h + 1), static_cast<short>(h + 2), static_cast<short>(h + 3),
                        static_cast<short>(h + 4), static_cast<short>(h + 5), static_cast<short>(h + 6), static_cast<short>(h + 7));
}
#endif

// A page now serves every size up to `largest` units: the searches for them start there at the
// latest.
[[gnu::noinline]] void page_serves(FreeIndex& index, DWORD page, DWORD largest) {
  if (!index.hinted) {
    return;
  }
  const DWORD h = largest - 2;
  const auto last = static_cast<short>(h < kHintedSizes ? h : kHintedSizes - 1);
#if defined(__SSE2__)
  // Sizes past `last` are left as they are: their lanes take the largest 16-bit value.
  const __m128i at = _mm_set1_epi16(static_cast<short>(page));
  const __m128i limit = _mm_set1_epi16(last);
  auto* hints = reinterpret_cast<__m128i*>(index.start_page);
  for (int k = 0; k < 2; ++k) {
    const __m128i sizes = hint_lanes(k);
    const __m128i offered = _mm_or_si128(at, _mm_srli_epi16(_mm_cmpgt_epi16(sizes, limit), 1));
    _mm_store_si128(hints + k, _mm_min_epi16(_mm_load_si128(hints + k), offered));
  }
#else
  for (short k = 0; k <= last; ++k) {
    index.start_page[k] = std::min<std::int16_t>(index.start_page[k], static_cast<std::int16_t>(page));
  }
#endif
}

// No page below `page` serves hint h, so none serves a larger size either: their searches start
// there at the earliest.
void pages_ruled_out(FreeIndex& index, DWORD h, DWORD page) {
#if defined(__SSE2__)
  // Hints are never negative, so lanes below h, offered 0, keep theirs.
  const __m128i at = _mm_set1_epi16(static_cast<short>(page));
  const __m128i from = _mm_set1_epi16(static_cast<short>(h - 1));
  auto* hints = reinterpret_cast<__m128i*>(index.start_page);
  for (int k = 0; k < 2; ++k) {
    const __m128i sizes = hint_lanes(k);
    const __m128i offered = _mm_and_si128(at, _mm_cmpgt_epi16(sizes, from));
    _mm_store_si128(hints + k, _mm_max_epi16(_mm_load_si128(hints + k), offered));
  }
#else
  for (DWORD k = h; k < kHintedSizes; ++k) {
    index.start_page[k] = std::max<std::int16_t>(index.start_page[k], static_cast<std::int16_t>(page));
  }
#endif
}

struct PoolDescriptor {
  PoolKey key;              // 0: empty
  DWORD block_size;
  WORD live_allocations;
  WORD block_limit;
  BYTE* block;              // NULL until the first allocation needs it
  HGLOBAL block_handle;     // the same memory as the global allocator handed it out
  DWORD largest_free;       // at least the largest free chunk of the block, 0 when it has no
                            // block: a pool of many blocks passes over the full ones by this
                            // alone. Raised by every free, lowered when a request finds nothing
                            // that large.
  DWORD tail;               // the free chunk that ends at the block's end (block_size: none)
  DWORD tail_size;          // its size (0: none)
  FreeIndex* index;         // allocated with the block
  bool indexed;             // the index describes the free chunks but the tail (after the
                            // first free; before it there are none)
  SHORT next;               // next descriptor of the same key in table order, -1 at the end
  WORD position;            // how many descriptors of the key come before it
};

constexpr int kNoDescriptor = -1;
constexpr int kUsedWords = kPoolTableSize / 64;
static_assert(kPoolTableSize % 64 == 0);

// A key in use, its first descriptor in table order and, by hinted size (the largest one for
// larger sizes), the descriptor where a walk over its blocks starts: every block before it is
// known to have a largest free chunk below the size. A pool of many full blocks so passes over
// them at once, as it would have found them one after another.
struct KeyEntry {
  PoolKey key;
  int first;
  SHORT open[kHintedSizes];
  WORD open_position[kHintedSizes];
};

// The size whose walk hint serves a chunk size: its own for small sizes, the largest hinted
// one (which rules out fewer blocks) for the others.
DWORD walk_hint_of(DWORD size) {
  const DWORD h = size / kChunkHeaderSize - 2;
  return h < kHintedSizes ? h : kHintedSizes - 1;
}

PoolDescriptor g_table[kPoolTableSize];
std::uint64_t g_used[kUsedWords];  // a bit per descriptor holding a key
KeyEntry g_keys[kPoolTableSize];
int g_key_count = 0;
int g_last_key = 0;  // the entry found last: an owner allocates many times in a row
bool g_table_cleared = false;

// ---- Keys and descriptors -----------------------------------------------------------------

int find_key(PoolKey key) {
  if (g_last_key < g_key_count && g_keys[g_last_key].key == key) {
    return g_last_key;
  }
  for (int i = 0; i < g_key_count; ++i) {
    if (g_keys[i].key == key) {
      g_last_key = i;
      return i;
    }
  }
  return kNoDescriptor;
}

int find_empty_descriptor() {
  for (int w = 0; w < kUsedWords; ++w) {
    if (g_used[w] != ~std::uint64_t{0}) {
      return w * 64 + std::countr_one(g_used[w]);
    }
  }
  return kNoDescriptor;
}

void mark_used(int index, bool used) {
  const std::uint64_t bit = std::uint64_t{1} << (index % 64);
  if (used) {
    g_used[index / 64] |= bit;
  } else {
    g_used[index / 64] &= ~bit;
  }
}

// A descriptor has joined the key's chain, with a block that may serve any size or none yet:
// the descriptors are numbered again, and a walk that would start after it starts there.
void walks_meet(KeyEntry& k, int index, bool new_key) {
  WORD position = 0;
  for (int i = k.first; i != kNoDescriptor; i = g_table[i].next) {
    g_table[i].position = position++;
  }
  const WORD at = g_table[index].position;
  for (DWORD h = 0; h < kHintedSizes; ++h) {
    const WORD open = new_key ? at : g_table[k.open[h]].position;
    k.open[h] = static_cast<SHORT>(at <= open ? index : k.open[h]);
    k.open_position[h] = std::min(at, open);
  }
}

// Puts a descriptor that has just taken the key into the key's chain, in table order.
void link_descriptor(PoolKey key, int index) {
  g_table[index].next = kNoDescriptor;
  mark_used(index, true);
  int entry = find_key(key);
  const bool new_key = entry == kNoDescriptor;
  if (new_key) {
    entry = g_key_count++;
    g_keys[entry] = KeyEntry{};
    g_keys[entry].key = key;
    g_keys[entry].first = index;
    g_last_key = entry;
  } else if (int& first = g_keys[entry].first; index < first) {
    g_table[index].next = static_cast<SHORT>(first);
    first = index;
  } else {
    int before = first;
    while (g_table[before].next != kNoDescriptor && g_table[before].next < index) {
      before = g_table[before].next;
    }
    g_table[index].next = g_table[before].next;
    g_table[before].next = static_cast<SHORT>(index);
  }
  walks_meet(g_keys[entry], index, new_key);
}

// A free has raised a block's largest free chunk to `largest`: the walks of the sizes it may now
// serve start at its block at the latest.
void block_serves(const PoolDescriptor& d, int index, DWORD largest) {
  KeyEntry& k = g_keys[find_key(d.key)];
  const DWORD last = std::min(largest / kChunkHeaderSize - 2, kHintedSizes - 1);
  for (DWORD h = 0; h <= last; ++h) {
    if (d.position < k.open_position[h]) {
      k.open[h] = static_cast<SHORT>(index);
      k.open_position[h] = d.position;
    }
  }
}

void empty_descriptor(PoolDescriptor& d) {
  d = PoolDescriptor{};
  d.next = kNoDescriptor;
}

void free_block(PoolDescriptor& d) {
  if (d.block_handle != nullptr) {
    GlobalFree(d.block_handle);
  }
  std::free(d.index);
  d.block_handle = nullptr;
  d.block = nullptr;
  d.index = nullptr;
  d.indexed = false;
  d.largest_free = 0;
  d.tail = 0;
  d.tail_size = 0;
}

// ---- Chunks -------------------------------------------------------------------------------

// The chunk size for n usable bytes, or 0 when it cannot be expressed in 32 bits.
DWORD chunk_size_for(DWORD n) {
  const std::uint64_t rounded = (std::uint64_t{n} + kChunkHeaderSize - 1) / kChunkHeaderSize * kChunkHeaderSize;
  const std::uint64_t size = rounded + kChunkHeaderSize;
  return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

ChunkHeader* chunk_at(const PoolDescriptor& d, DWORD offset) {
  return reinterpret_cast<ChunkHeader*>(d.block + offset);
}

// The chunk after the one at offset with the given size records that size as its
// predecessor's.
void tell_next(PoolDescriptor& d, DWORD offset, DWORD size) {
  const std::uint64_t next = std::uint64_t{offset} + size;
  if (next + kChunkHeaderSize <= d.block_size) {
    chunk_at(d, static_cast<DWORD>(next))->previous_size = size;
  }
}

// ---- The free-chunk index -----------------------------------------------------------------

FreeIndex* new_index(DWORD block_size) {
  const DWORD pages = block_size / kPageSize + (block_size % kPageSize != 0 ? 1 : 0);
  FreeIndex layout{};
  layout.pages = pages;
  DWORD level_at[kMaxLevels];
  DWORD entries = 0;
  DWORD count = pages == 0 ? 1 : pages;
  for (;;) {
    const DWORD padded = (count + kFanOut - 1) / kFanOut * kFanOut;
    level_at[layout.levels] = entries;
    layout.level_size[layout.levels++] = padded;
    entries += padded;
    if (count == 1) {
      break;
    }
    count = (count + kFanOut - 1) / kFanOut;
  }
  layout.entries = entries;
  const std::size_t bytes = sizeof(FreeIndex) + sizeof(std::uint64_t) * pages + sizeof(DWORD) * entries;
  auto* index = static_cast<FreeIndex*>(std::malloc(bytes));
  if (index == nullptr) {
    return nullptr;
  }
  *index = layout;
  auto* base = reinterpret_cast<BYTE*>(index + 1);
  index->starts = reinterpret_cast<std::uint64_t*>(base);
  index->largest = reinterpret_cast<DWORD*>(base + sizeof(std::uint64_t) * pages);
  for (int l = 0; l < index->levels; ++l) {
    index->level[l] = index->largest + level_at[l];
  }
  index->top = index->level[index->levels - 1];
  return index;
}

// The largest of a group's 32 values.
DWORD group_max(const DWORD* group) {
#if defined(__SSE2__)
  const auto lanes = [&](DWORD j) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + j)); };
  const auto larger = [](__m128i a, __m128i b) {
    const __m128i a_larger = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(a_larger, a), _mm_andnot_si128(a_larger, b));
  };
  __m128i m = lanes(0);
  for (DWORD j = 4; j < kFanOut; j += 4) {
    m = larger(lanes(j), m);
  }
  m = larger(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  m = larger(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<DWORD>(_mm_cvtsi128_si32(m));
#else
  DWORD largest = 0;
  for (DWORD j = 0; j < kFanOut; ++j) {
    largest = group[j] > largest ? group[j] : largest;
  }
  return largest;
#endif
}

// The first of a group's 32 values, from `from` on, that is at least `units` (32 when none is).
DWORD first_at_least(const DWORD* group, DWORD units, DWORD from = 0) {
#if defined(__SSE2__)
  // v >= units as v > units - 1; units is never 0. The 32 answers are narrowed to bytes, in
  // order, so that two masks hold them all.
  const __m128i below = _mm_set1_epi32(static_cast<int>(units - 1));
  const auto fits = [&](DWORD j) {
    return _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(group + j)), below);
  };
  const __m128i low = _mm_packs_epi16(_mm_packs_epi32(fits(0), fits(4)), _mm_packs_epi32(fits(8), fits(12)));
  const __m128i high = _mm_packs_epi16(_mm_packs_epi32(fits(16), fits(20)), _mm_packs_epi32(fits(24), fits(28)));
  std::uint32_t mask = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
                       static_cast<std::uint32_t>(_mm_movemask_epi8(high)) << 16;
  mask = mask >> from << from;
  return mask == 0 ? kFanOut : static_cast<DWORD>(std::countr_zero(mask));
#else
  DWORD j = from;
  while (j < kFanOut && group[j] < units) {
    ++j;
  }
  return j;
#endif
}

// A page's largest free chunk has grown to `units`: the values above it grow with it where they
// are smaller, and the searches of the sizes it now serves start there at the latest. Every
// level is looked at: a value above may have been lowered below one under it.
[[gnu::always_inline]] inline void raise_page(FreeIndex& index, DWORD page, DWORD units) {
  if (index.level[0][page] < kHintedSizes + 2) {
    // A page that served every hinted size already has every hint at or below it.
    page_serves(index, page, units);
  }
  index.level[0][page] = units;
  DWORD i = page;
  for (int level = 1; level < index.levels; ++level) {
    i /= kFanOut;
    DWORD& above = index.level[level][i];
    above = above < units ? units : above;
  }
}

// A page's largest free chunk has shrunk, or is gone: only the page's own value changes. The
// values above stay as they are, at least the largest under them, until a search finds one that
// promises a fit no longer there and lowers it. A page served from a large hole shrinks at every
// allocation, and would otherwise have its groups' largest looked for each time.
void lower_page(FreeIndex& index, DWORD page, DWORD units) { index.level[0][page] = units; }

// The first page, from entry i of the given level on, whose largest chunk has at least `units`;
// `pages` when there is none. Up the levels until a group has a value that large at or after
// the entry, then down to its first page that has one. A value that its group does not bear out
// is set to the group's largest, and the search goes on after it.
DWORD find_page(FreeIndex& index, int level, DWORD i, DWORD units) {
  for (;;) {
    for (;;) {
      if (i >= index.level_size[level]) {
        return index.pages;
      }
      const DWORD group = i / kFanOut * kFanOut;
      const DWORD j = first_at_least(index.level[level] + group, units, i % kFanOut);
      if (j < kFanOut) {
        i = group + j;
        break;
      }
      if (level + 1 == index.levels) {
        return index.pages;
      }
      i = i / kFanOut + 1;
      ++level;
    }
    for (; level > 0; --level) {
      const DWORD j = first_at_least(index.level[level - 1] + i * kFanOut, units);
      if (j == kFanOut) {
        break;
      }
      i = i * kFanOut + j;
    }
    if (level == 0) {
      return i;
    }
    index.level[level][i] = group_max(index.level[level - 1] + i * kFanOut);
    ++i;
  }
}

// The largest free chunk that starts in a page, in units, from its headers (none when no chunk
// starts there, the usual case after a page's only chunk is taken).
DWORD page_largest(const PoolDescriptor& d, DWORD page) {
  DWORD largest = 0;
  for (std::uint64_t bits = d.index->starts[page]; bits != 0; bits &= bits - 1) {
    const DWORD offset = (page * kUnitsPerPage + static_cast<DWORD>(std::countr_zero(bits))) * kChunkHeaderSize;
    const DWORD size = chunk_at(d, offset)->size;
    if (size > largest) {
      largest = size;
    }
  }
  return units_of(largest);
}

// A free chunk of the given size starts at offset, or one that starts there has grown to it.
[[gnu::always_inline]] inline void index_grow(PoolDescriptor& d, DWORD offset, DWORD size) {
  FreeIndex& index = *d.index;
  const DWORD page = offset / kPageSize;
  if (index.level[0][page] < units_of(size)) {
    raise_page(index, page, units_of(size));
  }
}

void index_insert(PoolDescriptor& d, DWORD offset, DWORD size) {
  const DWORD unit = offset / kChunkHeaderSize;
  d.index->starts[unit / kUnitsPerPage] |= std::uint64_t{1} << (unit % kUnitsPerPage);
  index_grow(d, offset, size);
}

// A page has lost a free chunk of the given size (or it shrank from that size): only when
// it was the page's largest must the page's headers be looked at again.
void page_lost(PoolDescriptor& d, DWORD page, DWORD size) {
  FreeIndex& index = *d.index;
  if (index.level[0][page] == units_of(size)) {
    lower_page(index, page, page_largest(d, page));
  }
}

void index_remove(PoolDescriptor& d, DWORD offset, DWORD size) {
  const DWORD unit = offset / kChunkHeaderSize;
  const DWORD page = unit / kUnitsPerPage;
  d.index->starts[page] &= ~(std::uint64_t{1} << (unit % kUnitsPerPage));
  page_lost(d, page, size);
}

// The block's first free: from now on the index describes its free chunks but the tail;
// so far the tail is the only one.
void start_index(PoolDescriptor& d) {
  FreeIndex& index = *d.index;
  std::memset(index.starts, 0, sizeof(std::uint64_t) * index.pages);
  std::memset(index.largest, 0, sizeof(DWORD) * index.entries);
  index.hinted = index.pages < 0x7FFF;
  for (std::int16_t& page : index.start_page) {
    page = static_cast<std::int16_t>(index.hinted ? index.pages : 0);
  }
  d.indexed = true;
}

void set_tail(PoolDescriptor& d, DWORD offset, DWORD size) {
  d.tail = offset;
  d.tail_size = size;
}

void clear_tail(PoolDescriptor& d) { set_tail(d, d.block_size, 0); }

// The lowest free chunk of the index with at least size bytes, and its size; block_size when
// there is none (the values above the pages may promise one that is no longer there).
DWORD index_first_fit(FreeIndex& index, const PoolDescriptor& d, DWORD size, DWORD& found_size) {
  const DWORD units = units_of(size);
  const DWORD* pages = index.level[0];
  DWORD page;
  if (const DWORD hint = units - 2; hint < kHintedSizes && index.hinted) {
    // A hinted size has the pages below its hint ruled out; its first page then is the next
    // page that serves it, often the one just after. Which of the two it is, is chosen without
    // a branch: it goes either way about as often.
    page = static_cast<DWORD>(index.start_page[hint]);
    if (page < index.pages) {
      page += static_cast<DWORD>(pages[page] < units);
      if (page >= index.pages || pages[page] < units) {
        page = find_page(index, 0, page + 1, units);
        pages_ruled_out(index, hint, page);
      } else {
        index.start_page[hint] = static_cast<std::int16_t>(page);
      }
    }
  } else {
    // The caller has seen the block's largest: the search starts on the level below it.
    page = find_page(index, std::max(index.levels - 2, 0), 0, units);
  }
  if (page >= index.pages) {
    // No page serves the size, so the block's largest is smaller: a pool of many blocks then
    // passes over this one for it at once.
    DWORD& top = index.level[index.levels - 1][0];
    top = std::min(top, units - 1);
    return d.block_size;
  }
  const std::uint64_t starts = index.starts[page];
  const DWORD first = (page * kUnitsPerPage + static_cast<DWORD>(std::countr_zero(starts))) * kChunkHeaderSize;
  if ((starts & (starts - 1)) == 0) {
    // The page's only chunk: its size is the page's value, and its header, often far from
    // anything the cache holds, need not be read.
    found_size = pages[page] * kChunkHeaderSize;
    return first;
  }
  for (std::uint64_t bits = starts; bits != 0; bits &= bits - 1) {
    const DWORD offset = (page * kUnitsPerPage + static_cast<DWORD>(std::countr_zero(bits))) * kChunkHeaderSize;
    found_size = chunk_at(d, offset)->size;
    if (found_size >= size) {
      return offset;
    }
  }
  return d.block_size;  // not reached: a page's own value is exact
}

// ---- Taking and giving back ---------------------------------------------------------------

// Allocates the descriptor's block as one free chunk covering all of it. Nothing in the
// block is cleared: every owner fills what it takes.
bool allocate_block(PoolDescriptor& d) {
  FreeIndex* index = new_index(d.block_size);
  if (index == nullptr) {
    return false;
  }
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED, d.block_size);
  if (handle == nullptr) {
    std::free(index);
    return false;
  }
  BYTE* block = static_cast<BYTE*>(handle);
  // Chunk alignment rests on the block's own; the global allocator gives max_align_t.
  if (reinterpret_cast<std::uintptr_t>(block) % kChunkHeaderSize != 0 || d.block_size < kChunkHeaderSize) {
    GlobalFree(handle);
    std::free(index);
    return false;
  }
  d.block_handle = handle;
  d.block = block;
  d.index = index;
  d.indexed = false;
  set_tail(d, 0, d.block_size);
  d.largest_free = d.block_size;
  auto* whole = reinterpret_cast<ChunkHeader*>(block);
  *whole = ChunkHeader{d.block_size, 0, 0, kChunkFree};
  return true;
}

// Takes the indexed free chunk of taken_size bytes at offset for a chunk of `size` bytes.
ChunkHeader* take_indexed(PoolDescriptor& d, DWORD offset, DWORD taken_size, DWORD size) {
  ChunkHeader* c = chunk_at(d, offset);
  const DWORD spare = taken_size - size;
  FreeIndex& index = *d.index;
  const DWORD unit = offset / kChunkHeaderSize;
  const DWORD page = unit / kUnitsPerPage;
  index.starts[page] &= ~(std::uint64_t{1} << (unit % kUnitsPerPage));
  c->state = kChunkInUse;
  if (spare >= kSplitThreshold) {
    // The rest goes into the index before the page is looked at again, so a page that
    // keeps it is looked at once.
    const DWORD rest_offset = offset + size;
    *chunk_at(d, rest_offset) = ChunkHeader{spare, 0, size, kChunkFree};
    tell_next(d, rest_offset, spare);
    c->size = size;
    const DWORD rest_unit = rest_offset / kChunkHeaderSize;
    index.starts[rest_unit / kUnitsPerPage] |= std::uint64_t{1} << (rest_unit % kUnitsPerPage);
    if (rest_unit / kUnitsPerPage != page) {
      index_grow(d, rest_offset, spare);
    } else if (index.starts[page] == std::uint64_t{1} << (rest_unit % kUnitsPerPage) &&
               index.level[0][page] == units_of(taken_size)) {
      // The page's only chunk was the one split: the rest is its largest now.
      lower_page(index, page, units_of(spare));
      return c;
    }
  }
  page_lost(d, page, taken_size);
  return c;
}

// First fit in address order, in a block whose largest_free is at least size. A chunk with at
// least kSplitThreshold bytes to spare is split and its tail stays free in its place; otherwise
// it is taken whole and keeps its larger size, which comes back with it when it is freed. Every
// indexed chunk lies below the tail, so the tail serves only when none of them fits.
ChunkHeader* take_first_fit(PoolDescriptor& d, DWORD size) {
  if (d.indexed && *d.index->top >= units_of(size)) {
    DWORD found_size = 0;
    const DWORD offset = index_first_fit(*d.index, d, size, found_size);
    if (offset < d.block_size) {
      return take_indexed(d, offset, found_size, size);
    }
  }
  if (d.tail_size < size) {
    d.largest_free = size - 1;  // neither the index nor the tail has one that large
    return nullptr;
  }
  const DWORD offset = d.tail;
  ChunkHeader* c = chunk_at(d, offset);
  const DWORD spare = d.tail_size - size;
  if (spare >= kSplitThreshold) {
    *chunk_at(d, offset + size) = ChunkHeader{spare, 0, size, kChunkFree};
    c->size = size;
    set_tail(d, offset + size, spare);
  } else {
    clear_tail(d);
  }
  c->state = kChunkInUse;
  return c;
}

// Whether an indexed free chunk starts at offset.
bool indexed_at(const FreeIndex& index, DWORD offset) {
  const DWORD unit = offset / kChunkHeaderSize;
  return (index.starts[unit / kUnitsPerPage] >> (unit % kUnitsPerPage) & 1) != 0;
}

// Gives a chunk back to its block, merging it with the free chunks on either side. A chunk
// that reaches the end of the block, by itself or by merging, becomes the tail. Returns the
// size of the free chunk that holds it now.
//
// Whether a neighbour is free comes from the index, not from its header: the chunk after this
// one is seldom in the cache, and waiting for its header would cost more than all the rest.
// The headers of the neighbours are read only to merge with them.
DWORD give_back(PoolDescriptor& d, ChunkHeader* c) {
  if (!d.indexed) {
    start_index(d);
  }
  // The descriptor's fields are read once: stores into chunk headers could otherwise be
  // taken to change them.
  BYTE* const block = d.block;
  const DWORD block_size = d.block_size;
  const FreeIndex& index = *d.index;
  const auto offset = static_cast<DWORD>(reinterpret_cast<BYTE*>(c) - block);
  DWORD size = c->size;
  const std::uint64_t after = std::uint64_t{offset} + size;
  bool is_tail = after >= block_size;
  if (!is_tail) {
    auto* right = reinterpret_cast<ChunkHeader*>(block + after);
    if (after == d.tail) {
      size += d.tail_size;
      right->state = 0;
      is_tail = true;
    } else if (indexed_at(index, static_cast<DWORD>(after))) {
      const DWORD right_size = right->size;
      size += right_size;
      right->state = 0;
      index_remove(d, static_cast<DWORD>(after), right_size);
    }
  }
  if (offset != 0) {
    const DWORD left_size = c->previous_size;
    const DWORD left_offset = offset - left_size;
    if (indexed_at(index, left_offset)) {
      auto* left = reinterpret_cast<ChunkHeader*>(block + left_offset);
      c->state = 0;
      const DWORD merged = left_size + size;
      left->size = merged;
      if (is_tail) {
        index_remove(d, left_offset, left_size);
        set_tail(d, left_offset, merged);
      } else {
        reinterpret_cast<ChunkHeader*>(block + left_offset + merged)->previous_size = merged;
        index_grow(d, left_offset, merged);
      }
      return merged;
    }
  }
  c->size = size;
  c->descriptor = 0;
  c->state = kChunkFree;
  if (is_tail) {
    set_tail(d, offset, size);
  } else {
    reinterpret_cast<ChunkHeader*>(block + offset + size)->previous_size = size;
    index_insert(d, offset, size);
  }
  return size;
}

void* hand_out(PoolDescriptor& d, int index, ChunkHeader* c) {
  c->descriptor = static_cast<DWORD>(index);
  ++d.live_allocations;
  return reinterpret_cast<BYTE*>(c) + kChunkHeaderSize;
}

// Calls visit(address, size) for every free chunk of a block, in address order.
template <typename Visit>
void for_each_free_chunk(const PoolDescriptor& d, Visit visit) {
  if (d.block == nullptr) {
    return;
  }
  if (d.indexed) {
    for (DWORD page = 0; page < d.index->pages; ++page) {
      for (std::uint64_t bits = d.index->starts[page]; bits != 0; bits &= bits - 1) {
        const DWORD offset = (page * kUnitsPerPage + static_cast<DWORD>(std::countr_zero(bits))) * kChunkHeaderSize;
        visit(d.block + offset, chunk_at(d, offset)->size);
      }
    }
  }
  if (d.tail < d.block_size) {
    visit(d.block + d.tail, d.tail_size);
  }
}

void clear_everything() {
  for (PoolDescriptor& d : g_table) {
    free_block(d);
    empty_descriptor(d);
  }
  std::memset(g_used, 0, sizeof(g_used));
  g_key_count = 0;
  g_last_key = 0;
}

// Walks the key's blocks in table order; a block's largest free chunk tells at once whether it
// can serve. A block that cannot hold the chunk even when empty is never allocated for it, so
// an oversized request leaves no block behind. When every block is full, the pool grows by one
// descriptor and block.
[[gnu::noinline]] void* allocate_walking(PoolKey key, int entry, DWORD size) {
  // The walk starts where the size's hint says, past blocks that would all have been found
  // full; their number counts towards the block limit as if they had been.
  KeyEntry& k = g_keys[entry];
  const DWORD h = walk_hint_of(size);
  const bool own_hint = size == (h + 2) * kChunkHeaderSize;
  DWORD block_size = 0;
  WORD block_limit = 0;
  int full_blocks = k.open_position[h];
  for (int i = k.open[h]; i != kNoDescriptor; i = g_table[i].next) {
    PoolDescriptor& d = g_table[i];
    block_size = d.block_size;
    block_limit = d.block_limit;
    if (d.block == nullptr && size <= d.block_size && !allocate_block(d)) {
      return nullptr;
    }
    if (d.largest_free >= size) {
      if (ChunkHeader* c = take_first_fit(d, size)) {
        if (own_hint) {
          k.open[h] = static_cast<SHORT>(i);
          k.open_position[h] = d.position;
        }
        return hand_out(d, i, c);
      }
    }
    if (++full_blocks >= block_limit) {
      return nullptr;
    }
  }

  if (block_size == 0 || size > block_size) {
    return nullptr;
  }
  const int index = find_empty_descriptor();
  if (index < 0) {
    return nullptr;
  }
  PoolDescriptor& d = g_table[index];
  empty_descriptor(d);
  d.key = key;
  d.block_size = block_size;
  d.block_limit = block_limit;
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
  link_descriptor(key, index);
  return hand_out(d, index, c);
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
  std::memset(g_used, 0, sizeof(g_used));
  g_key_count = 0;
  g_last_key = 0;
  g_table_cleared = true;
}

void pool_reset_for_tests() {
  // Blocks still held are given back so that one test's leftovers do not show as leaks.
  clear_everything();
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
  link_descriptor(key, index);
  return true;
}

void pool_release(PoolKey key) {
  if (key == 0) {
    return;
  }
  const int entry = find_key(key);
  if (entry == kNoDescriptor) {
    return;
  }
  for (int i = g_keys[entry].first; i != kNoDescriptor;) {
    PoolDescriptor& d = g_table[i];
    const int next = d.next;
    free_block(d);
    empty_descriptor(d);
    mark_used(i, false);
    i = next;
  }
  g_keys[entry] = g_keys[--g_key_count];
  g_last_key = 0;
}

void* pool_allocate(PoolKey key, DWORD n) {
  if (key == 0 || n == 0) {
    return nullptr;
  }
  const DWORD size = chunk_size_for(n);
  if (size == 0) {
    return nullptr;
  }
  const int entry = find_key(key);
  if (entry == kNoDescriptor) {
    return nullptr;
  }
  // Most requests are served by the key's first block: the walk over the others is apart, so
  // that this path stays short.
  const int first = g_keys[entry].first;
  PoolDescriptor& d = g_table[first];
  if (d.largest_free >= size) {
    if (ChunkHeader* c = take_first_fit(d, size)) {
      return hand_out(d, first, c);
    }
  }
  return allocate_walking(key, entry, size);
}

void pool_free(void* p) {
  if (p == nullptr) {
    return;
  }
  auto* c = reinterpret_cast<ChunkHeader*>(static_cast<BYTE*>(p) - kChunkHeaderSize);
  const DWORD index = c->descriptor;
  if (index >= static_cast<DWORD>(kPoolTableSize)) {
    return;
  }
  PoolDescriptor& d = g_table[index];
  // A pointer that does not lie in the block its header names, or whose chunk is not in
  // use, is not ours to free. The distance from the block's start is taken unsigned, so that a
  // pointer below the block reads as one far past its end.
  const BYTE* start = d.block;
  const auto at = static_cast<std::uintptr_t>(reinterpret_cast<const BYTE*>(c) - start);
  if (start == nullptr || at > d.block_size - kChunkHeaderSize || at % kChunkHeaderSize != 0 || c->state != kChunkInUse ||
      d.live_allocations == 0) {
    return;
  }
  --d.live_allocations;
  const DWORD merged = give_back(d, c);
  if (merged > d.largest_free) {
    d.largest_free = merged;
    block_serves(d, static_cast<int>(index), merged);
  }
}

PoolStats pool_stats(PoolKey key) {
  PoolStats stats;
  if (key == 0) {
    return stats;
  }
  const int entry = find_key(key);
  if (entry == kNoDescriptor) {
    return stats;
  }
  for (int i = g_keys[entry].first; i != kNoDescriptor; i = g_table[i].next) {
    const PoolDescriptor& d = g_table[i];
    ++stats.descriptors;
    if (d.block != nullptr) {
      ++stats.blocks;
    }
    stats.live_allocations += d.live_allocations;
    for_each_free_chunk(d, [&](const BYTE*, DWORD size) {
      ++stats.free_chunks;
      stats.free_bytes += size;
    });
  }
  return stats;
}

std::vector<PoolBlockView> pool_blocks(PoolKey key) {
  std::vector<PoolBlockView> views;
  if (key == 0) {
    return views;
  }
  const int entry = find_key(key);
  if (entry == kNoDescriptor) {
    return views;
  }
  for (int i = g_keys[entry].first; i != kNoDescriptor; i = g_table[i].next) {
    const PoolDescriptor& d = g_table[i];
    if (d.block == nullptr) {
      continue;
    }
    PoolBlockView view;
    view.block = d.block;
    view.block_size = d.block_size;
    view.live_allocations = d.live_allocations;
    for_each_free_chunk(d, [&](const BYTE* address, DWORD size) {
      view.free_chunks.push_back(PoolChunkView{address, size});
    });
    views.push_back(std::move(view));
  }
  return views;
}

int pool_descriptors_in_use() {
  int count = 0;
  for (const std::uint64_t word : g_used) {
    count += std::popcount(word);
  }
  return count;
}

}  // namespace pdl
