// Tests of the driver heap: the free-list operations as tables, block sizes and placement,
// pool growth and exhaustion, start and stop, frees that must be ignored, failing global
// memory, and a randomised run checked step by step against a plain model of the heap.
#include "grfront/entry/heap.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using winplat::testing::Fault;
using winplat::testing::MachineRoot;

// The start word given to GfHeapStart in every test that needs a running heap;
// StartsAreCountedAndTheLastStopFreesEveryPool shows which other words are refused.
constexpr DWORD kStartWord = 0x05000101;

using Entries = std::vector<FREE_LIST_ENTRY>;

// Formats entries as "{ {start, size} ... }" for failure messages; an empty list prints "{ }".
std::string describe(const Entries& entries) {
  std::string text = "{";
  for (const FREE_LIST_ENTRY& e : entries) text += " {" + std::to_string(e.start) + ", " + std::to_string(e.size) + "}";
  return text + " }";
}

// A whole free list of 4,095 entries holding the given ones, the rest zero.
std::vector<FREE_LIST_ENTRY> make_list(const Entries& entries) {
  // Every entry after the given ones is {0, 0}, so a zero size acts as the end marker that list_is
  // looks for.
  std::vector<FREE_LIST_ENTRY> list(kFreeListEntries, FREE_LIST_ENTRY{0, 0});
  std::copy(entries.begin(), entries.end(), list.begin());
  return list;
}

// The list up to its end marker; every entry after the marker must have size 0.
::testing::AssertionResult list_is(const std::vector<FREE_LIST_ENTRY>& list, const Entries& expected) {
  Entries entries;
  size_t i = 0;
  // The first entry of size 0 ends the list, so a zero-size entry in the middle would cut the
  // comparison short there.
  for (; i < list.size() && list[i].size != 0; ++i) entries.push_back(list[i]);
  // Every entry after the marker must also have size 0; a size there would be an entry the heap
  // left beyond its end.
  for (; i < list.size(); ++i) {
    if (list[i].size != 0) return ::testing::AssertionFailure() << "entry " << i << " after the end marker has a size";
  }
  if (entries != expected) {
    return ::testing::AssertionFailure() << "list " << describe(entries) << ", expected " << describe(expected);
  }
  return ::testing::AssertionSuccess();
}

class HeapTest : public ::testing::Test {
 protected:
  // Each test starts and ends with the heap reset, so pools and user counts from one test never
  // reach the next.
  void SetUp() override { heap_reset_for_tests(); }
  void TearDown() override { heap_reset_for_tests(); }

  // Returns an empty list both for a slot with no pool and for a pool with no free space; tests
  // that must tell these apart also check heap_pools().size().
  static Entries free_entries(int slot) {
    for (const HeapPoolView& pool : heap_pools()) {
      if (pool.slot == slot) return pool.free_entries;
    }
    return {};
  }
  // The block's byte offset from its pool's data, so the data of a block placed at offset 0 reads
  // kHeapHeaderSize; kFreeListNone when the slot holds no pool.
  static DWORD offset_in_pool(int slot, const void* block) {
    for (const HeapPoolView& pool : heap_pools()) {
      if (pool.slot == slot) return static_cast<DWORD>(static_cast<const BYTE*>(block) - pool.data);
    }
    return kFreeListNone;
  }
  // Counts blocks still held from global memory, to check that large blocks and pools are given
  // back.
  static long long live_global_blocks() { return winplat::testing::global_memory_counts().live_blocks; }

  MachineRoot root_;
};

// ---- Free-list operations ----------------------------------------------------------------

struct TakeCase {
  const char* name;
  Entries before;
  DWORD size;
  DWORD result;
  Entries after;
};

// Each case runs on a fresh full-size list and gets the start it was served from, or kFreeListNone
// with the list unchanged. An exact fit removes its entry and shifts the later ones down: taking
// 64 from {64, 64} leaves {0, 32}, {200, 16}.
TEST(FreeList, TakeIsFirstFitAndRemovesExactFits) {
  const TakeCase cases[] = {
      {"size 0 takes nothing", {{0, 64}}, 0, kFreeListNone, {{0, 64}}},
      {"empty list", {}, 16, kFreeListNone, {}},
      {"cut from the front of the first entry", {{0, 64}, {128, 64}}, 16, 0, {{16, 48}, {128, 64}}},
      {"skips entries too small", {{0, 32}, {64, 128}}, 64, 64, {{0, 32}, {128, 64}}},
      {"exact fit removes the entry", {{0, 32}, {64, 64}, {200, 16}}, 64, 64, {{0, 32}, {200, 16}}},
      {"exact fit of the last entry", {{0, 32}, {64, 64}}, 64, 64, {{0, 32}}},
      {"nothing large enough", {{0, 32}, {64, 48}}, 64, kFreeListNone, {{0, 32}, {64, 48}}},
  };
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = make_list(c.before);
    EXPECT_EQ(GfFreeListTake(list.data(), c.size), c.result);
    EXPECT_TRUE(list_is(list, c.after));
  }
}

struct GiveCase {
  const char* name;
  Entries before;
  DWORD start;
  DWORD size;
  INT result;
  Entries after;
};

// Give returns 0 when the range is added or merged, and -1 with the list unchanged when the size
// is 0, the range overlaps free space or it leaves the pool. Joining both sides: {0, 32} ends at
// 32 and {64, 32} starts at 32 + 32, so giving {32, 32} leaves the single entry {0, 96}.
TEST(FreeList, GiveCoalescesAndRefusesOverlaps) {
  const GiveCase cases[] = {
      {"into an empty list", {}, 0, 16, 0, {{0, 16}}},
      {"grows the previous entry", {{0, 32}}, 32, 16, 0, {{0, 48}}},
      {"grows the next entry downwards", {{64, 32}}, 32, 32, 0, {{32, 64}}},
      {"joins previous and next", {{0, 32}, {64, 32}, {200, 8}}, 32, 32, 0, {{0, 96}, {200, 8}}},
      {"inserted between two", {{0, 16}, {128, 16}}, 64, 16, 0, {{0, 16}, {64, 16}, {128, 16}}},
      {"inserted in front", {{128, 16}}, 0, 16, 0, {{0, 16}, {128, 16}}},
      {"appended at the end", {{0, 16}}, 64, 16, 0, {{0, 16}, {64, 16}}},
      {"size 0 refused", {{0, 16}}, 64, 0, -1, {{0, 16}}},
      {"starting inside a free entry", {{0, 64}}, 32, 16, -1, {{0, 64}}},
      {"starting where a free entry starts", {{32, 64}}, 32, 16, -1, {{32, 64}}},
      {"running into the next free entry", {{64, 64}}, 32, 64, -1, {{64, 64}}},
      {"reaching past the pool", {}, kHeapPoolSize - 16, 32, -1, {}},
      {"starting past the pool", {}, kHeapPoolSize, 16, -1, {}},
  };
  for (const GiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = make_list(c.before);
    EXPECT_EQ(GfFreeListGive(list.data(), c.start, c.size), c.result);
    EXPECT_TRUE(list_is(list, c.after));
  }
}

TEST(FreeList, AFullListRefusesAnEntryItCannotMerge) {
  // 4,094 entries leave room for the end marker only.
  Entries entries;
  // Entries {16 i, 8} leave an 8-byte gap after each. {10, 2} ends at 12, short of 16, and touches
  // neither neighbour, so it needs a new entry; {8, 4} starts where {0, 8} ends and grows it to
  // 12.
  for (DWORD i = 0; i < kFreeListEntries - 1; ++i) entries.push_back({16 * i, 8});
  auto list = make_list(entries);
  EXPECT_EQ(GfFreeListGive(list.data(), 10, 2), -1);
  EXPECT_TRUE(list_is(list, entries));
  // A block that merges needs no new entry.
  EXPECT_EQ(GfFreeListGive(list.data(), 8, 4), 0);
  EXPECT_EQ(list[0].size, 12u);
}

// ---- Blocks -------------------------------------------------------------------------------

TEST_F(HeapTest, RequestSizesTakePoolBlocksOrLargeBlocks) {
  struct SizeCase {
    SIZE_T request;
    DWORD pool_bytes;  // 0: a large block from global memory
  };
  // Blocks start on 16-byte boundaries behind a 16-byte header.
  static_assert(kHeapHeaderSize == 16);
  // Pool bytes are the request rounded up to 16, plus the header, at least 32: 0 and 16 give 32,
  // 17 gives 32 + 16 = 48, 61,439 gives 61,440 + 16 = 61,456. From 61,440 up the block comes from
  // global memory and pool 0 stays whole.
  const SizeCase cases[] = {
      {0, 32}, {1, 32}, {16, 32}, {17, 48}, {1000, 1024}, {61439, 61456}, {61440, 0}, {200000, 0},
  };
  ASSERT_EQ(GfHeapStart(kStartWord), 1);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE("request " + std::to_string(c.request));
    const long long globals = live_global_blocks();
    void* block = GfMemAlloc(c.request);
    ASSERT_NE(block, nullptr);
    // The block must be aligned for any type, and the fill writes every requested byte.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::fill_n(static_cast<BYTE*>(block), c.request, BYTE{0xA5});
    if (c.pool_bytes != 0) {
      // In a fresh pool the first block sits at offset 0, so its data starts one header in, and
      // the free remainder begins at pool_bytes.
      EXPECT_EQ(offset_in_pool(0, block), kHeapHeaderSize);
      EXPECT_TRUE(list_is(make_list(free_entries(0)), {{c.pool_bytes, kHeapPoolSize - c.pool_bytes}}));
      EXPECT_EQ(live_global_blocks(), globals);
    } else {
      EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, kHeapPoolSize}}));
      EXPECT_EQ(live_global_blocks(), globals + 1);
    }
    GfMemFree(block);
    EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, kHeapPoolSize}}));
    EXPECT_EQ(live_global_blocks(), globals);
  }
}

TEST_F(HeapTest, AdjacentBlocksFreedFirstThirdSecondBecomeOneEntry) {
  ASSERT_EQ(GfHeapStart(kStartWord), 1);
  void* first = GfMemAlloc(100);
  void* second = GfMemAlloc(100);
  void* third = GfMemAlloc(100);
  void* fourth = GfMemAlloc(100);
  // A 100-byte request rounds up to 112 and adds a 16-byte header, 128 bytes per block, so the
  // third block's data lies at 2 × 128 + 16 = 272.
  const DWORD block = 112 + kHeapHeaderSize;
  EXPECT_EQ(offset_in_pool(0, third), 2 * block + kHeapHeaderSize);

  GfMemFree(first);
  GfMemFree(third);
  EXPECT_TRUE(list_is(make_list(free_entries(0)),
                      {{0, block}, {2 * block, block}, {4 * block, kHeapPoolSize - 4 * block}}));
  // Freeing the middle block joins both neighbours: {0, 128}, {128, 128} and {256, 128} become {0,
  // 384}.
  GfMemFree(second);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, 3 * block}, {4 * block, kHeapPoolSize - 4 * block}}));
  // First fit: the next block goes to the lowest free address.
  void* again = GfMemAlloc(10);
  // A 10-byte request needs only 32 bytes, so it is cut from the front of {0, 384} and lands where
  // the first block was.
  EXPECT_EQ(again, first);
  GfMemFree(again);
  GfMemFree(fourth);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, kHeapPoolSize}}));
}

TEST_F(HeapTest, FreesThatMustBeIgnored) {
  ASSERT_EQ(GfHeapStart(kStartWord), 1);
  void* kept = GfMemAlloc(64);
  void* block = GfMemAlloc(256);
  void* after = GfMemAlloc(64);
  GfMemFree(block);
  // The list after a proper free; every ignored free below must leave exactly this.
  const Entries freed = free_entries(0);
  auto* header = reinterpret_cast<HEAP_BLOCK_HEADER*>(static_cast<BYTE*>(kept) - kHeapHeaderSize);
  // Each corruption is undone from this copy before the next one, so kept is still a valid block
  // for the final free.
  const HEAP_BLOCK_HEADER original = *header;

  // A second free finds the pool word -1 and does nothing.
  GfMemFree(block);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), freed));

  // Pool words that name no pool, and tags that name no kind of block.
  struct Corruption {
    const char* name;
    DWORD tag;
    LONG pool;
  };
  // kHeapPoolSlots is one past the last slot, and slot 5 holds no pool because only pool 0 exists
  // here.
  const Corruption corruptions[] = {
      {"pool word -1", kHeapPoolTag, -1},
      {"pool word below -1", kHeapPoolTag, -7},
      {"pool word 1,024", kHeapPoolTag, kHeapPoolSlots},
      {"pool word of an empty slot", kHeapPoolTag, 5},
      {"tag 0", 0, 0},
      {"tag 3", 3, 0},
  };
  for (const Corruption& c : corruptions) {
    SCOPED_TRACE(c.name);
    header->tag = c.tag;
    header->pool = c.pool;
    GfMemFree(kept);
    EXPECT_TRUE(list_is(make_list(free_entries(0)), freed));
    *header = original;
  }

  // A header made up inside memory that is already free overlaps it and stays out of the list.
  auto* inside = reinterpret_cast<HEAP_BLOCK_HEADER*>(static_cast<BYTE*>(block) + 64);
  *inside = HEAP_BLOCK_HEADER{kHeapPoolTag, 2 * kHeapHeaderSize, 0, 0};
  // The made-up header claims a 32-byte block inside the freed 256-byte block, so giving it back
  // would overlap free space and is refused.
  GfMemFree(reinterpret_cast<BYTE*>(inside) + kHeapHeaderSize);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), freed));

  GfMemFree(nullptr);
  // With block already free between them, freeing kept and after merges everything back into one
  // entry spanning the pool.
  GfMemFree(kept);
  GfMemFree(after);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, kHeapPoolSize}}));
}

// ---- Pools --------------------------------------------------------------------------------

TEST_F(HeapTest, PoolsAreAddedOnDemandAndServedFirstFit) {
  ASSERT_EQ(GfHeapStart(kStartWord), 1);
  std::vector<void*> largest;
  // Each request just under the large limit fills most of a pool, so none fits in what earlier
  // pools left over, and each one opens a new pool at offset 0.
  for (int i = 0; i < 3; ++i) largest.push_back(GfMemAlloc(kHeapLargeRequest - 1));
  ASSERT_EQ(heap_pools().size(), 3u);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(offset_in_pool(slot, largest[static_cast<size_t>(slot)]), kHeapHeaderSize);
  }

  // What is left of pool 0 still serves a request that fits it.
  const DWORD left = kHeapPoolSize - (kHeapLargeRequest + kHeapHeaderSize);
  void* small = GfMemAlloc(left - kHeapHeaderSize);
  EXPECT_EQ(offset_in_pool(0, small), kHeapLargeRequest + 2 * kHeapHeaderSize);
  EXPECT_TRUE(free_entries(0).empty());
  // With pool 0 full, first fit serves the one-byte request from pool 1's remainder, right after
  // its block, and no pool is added.
  void* next = GfMemAlloc(1);
  EXPECT_EQ(offset_in_pool(1, next), kHeapLargeRequest + 2 * kHeapHeaderSize);
  EXPECT_EQ(heap_pools().size(), 3u);
}

TEST_F(HeapTest, AllSlotsFullOfPoolsWithoutRoomFailsTheRequest) {
  ASSERT_EQ(GfHeapStart(kStartWord), 1);
  // Every slot gets a pool holding one near-large block, so one more such request finds neither a
  // pool with room nor a free slot.
  for (int i = 0; i < kHeapPoolSlots; ++i) ASSERT_NE(GfMemAlloc(kHeapLargeRequest - 1), nullptr) << i;
  EXPECT_EQ(GfMemAlloc(kHeapLargeRequest - 1), nullptr);
  EXPECT_EQ(GfPoolCreate(), -1);
  // The pools' remainders still serve small requests, and large blocks do not need pools.
  EXPECT_NE(GfMemAlloc(100), nullptr);
  void* large = GfMemAlloc(kHeapLargeRequest);
  EXPECT_NE(large, nullptr);
  GfMemFree(large);
}

TEST_F(HeapTest, FailingGlobalMemory) {
  // The first pool cannot be made: the start reports it but counts, and the next allocation
  // tries again.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  SetLastError(0);
  EXPECT_EQ(GfHeapStart(kStartWord), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OUTOFMEMORY));
  // The failed start still counts as a user; with no pools, the next allocation makes pool 0.
  EXPECT_EQ(heap_user_count(), 1);
  EXPECT_TRUE(heap_pools().empty());
  void* block = GfMemAlloc(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(heap_pools().size(), 1u);
  GfMemFree(block);

  // A pool whose data block cannot be had gives its free list back.
  ASSERT_NE(GfMemAlloc(kHeapLargeRequest - 1), nullptr);
  const long long globals = live_global_blocks();
  // The comment above has a new pool's free list come before its data block; failing the second
  // call must release the first, so the live count stays the same.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 2);
  EXPECT_EQ(GfMemAlloc(kHeapLargeRequest - 1), nullptr);
  EXPECT_EQ(live_global_blocks(), globals);
  EXPECT_EQ(heap_pools().size(), 1u);

  // A large request makes its own GlobalAlloc, so failing that call returns null.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(GfMemAlloc(kHeapLargeRequest), nullptr);
  GfHeapStop();
  EXPECT_TRUE(heap_pools().empty());
}

// ---- Start and stop -----------------------------------------------------------------------

TEST_F(HeapTest, StartsAreCountedAndTheLastStopFreesEveryPool) {
  const long long globals = live_global_blocks();
  // Start words the heap does not take return 0 and leave the user count and pools untouched.
  EXPECT_EQ(GfHeapStart(0x05000102), 0);
  EXPECT_EQ(GfHeapStart(0x0100), 0);
  EXPECT_EQ(heap_user_count(), 0);
  EXPECT_TRUE(heap_pools().empty());

  // Only the low 16 bits count.
  EXPECT_EQ(GfHeapStart(kStartWord), 1);
  EXPECT_EQ(GfHeapStart(kHeapVersion), 1);
  EXPECT_EQ(heap_user_count(), 2);
  ASSERT_EQ(heap_pools().size(), 1u);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, kHeapPoolSize}}));
  for (int i = 0; i < 3; ++i) GfMemAlloc(kHeapLargeRequest - 1);
  EXPECT_EQ(heap_pools().size(), 3u);

  // The first stop only lowers the count from 2 to 1; the pools go only when the count reaches
  // zero.
  GfHeapStop();
  EXPECT_EQ(heap_pools().size(), 3u);
  GfHeapStop();
  EXPECT_TRUE(heap_pools().empty());
  EXPECT_EQ(live_global_blocks(), globals);
  // A stop without a start changes nothing.
  GfHeapStop();
  EXPECT_EQ(heap_user_count(), 0);

  // A new start begins with one empty pool in slot 0.
  EXPECT_EQ(GfHeapStart(kStartWord), 1);
  ASSERT_EQ(heap_pools().size(), 1u);
  EXPECT_EQ(heap_pools()[0].slot, 0);
  EXPECT_TRUE(list_is(make_list(free_entries(0)), {{0, kHeapPoolSize}}));
  GfHeapStop();
}

TEST_F(HeapTest, GlobalBlocksAndWideStrings) {
  const long long globals = live_global_blocks();
  void* block = GfGlobalAlloc(3000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(live_global_blocks(), globals + 1);
  GfGlobalFree(block);
  EXPECT_EQ(live_global_blocks(), globals);

  WCHAR path[32];
  // The '#' fill shows any write past the terminator: "C:\drv\q.dat" has 12 characters, so index
  // 12 holds the terminator and index 13 must still be '#'.
  std::fill(std::begin(path), std::end(path), u'#');
  GfWStrCpy(path, u"C:\\drv");
  GfWStrCat(path, u"\\");
  // Appending an empty string must leave the text as it was.
  GfWStrCat(path, u"");
  GfWStrCat(path, u"q.dat");
  EXPECT_EQ(std::u16string(path), u"C:\\drv\\q.dat");
  EXPECT_EQ(path[13], u'#');
}

// ---- Randomised run against a model -------------------------------------------------------

// The heap as a plain model: per pool the free intervals (coalesced, by offset); first fit
// over the pools in slot order, then over the intervals in address order.
class HeapModel {
 public:
  // Each pool maps the start of a free run to its size; the model begins with pool 0 wholly free,
  // as a started heap does.
  HeapModel() : pools_(1, std::map<DWORD, DWORD>{{0, kHeapPoolSize}}) {}
  // The pool and offset a request must land at; adds a pool when none has room.
  std::pair<int, DWORD> allocate(DWORD bytes) {
    // Scans pools in slot order and, within a pool, runs in ascending start order, taking the
    // first run that is large enough and keeping the rest after it. Past the last pool it appends
    // a wholly free pool and tries that.
    for (size_t slot = 0;; ++slot) {
      if (slot == pools_.size()) pools_.push_back({{0, kHeapPoolSize}});
      auto& free = pools_[slot];
      for (auto it = free.begin(); it != free.end(); ++it) {
        if (it->second < bytes) continue;
        const DWORD start = it->first;
        const DWORD rest = it->second - bytes;
        free.erase(it);
        if (rest != 0) free[start + bytes] = rest;
        return {static_cast<int>(slot), start};
      }
    }
  }
  void release(int slot, DWORD start, DWORD bytes) {
    auto& free = pools_[static_cast<size_t>(slot)];
    // next is the first run at or after start, so only the run before it can end at start. With
    // {0, 32} and {64, 32}, release(32, 32) first grows the range to {0, 64}, then finds next at
    // 64 and ends with {0, 96}.
    auto next = free.lower_bound(start);
    if (next != free.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == start) {
        start = previous->first;
        bytes += previous->second;
        // Erasing previous leaves next valid, since erasing from a std::map invalidates only the
        // erased element.
        free.erase(previous);
      }
    }
    if (next != free.end() && next->first == start + bytes) {
      bytes += next->second;
      free.erase(next);
    }
    free[start] = bytes;
  }
  Entries entries(int slot) const {
    Entries list;
    for (const auto& [start, size] : pools_[static_cast<size_t>(slot)]) list.push_back({start, size});
    return list;
  }
  size_t pool_count() const { return pools_.size(); }

 private:
  std::vector<std::map<DWORD, DWORD>> pools_;
};

TEST_F(HeapTest, RandomisedRunMatchesTheModel) {
  struct Live {
    BYTE* block;
    SIZE_T size;
    int slot;  // -1: a large block
    DWORD start;
    DWORD bytes;
    BYTE fill;
  };
  const long long globals = live_global_blocks();
  ASSERT_EQ(GfHeapStart(kStartWord), 1);
  HeapModel model;
  // The fixed seed makes every run take the same steps, so a failing step can be replayed.
  std::mt19937 random(20240611);
  std::vector<Live> live;

  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Allocates about 55% of the time, and always when nothing is live.
    const bool allocate = live.empty() || random() % 100 < 55;
    if (allocate) {
      const unsigned kind = random() % 100;
      // About 70% small requests, 25% up to 8,000 bytes, 3% within 2,000 bytes below the large
      // limit, and 2% large blocks from global memory.
      const SIZE_T size = kind < 70   ? random() % 300
                          : kind < 95 ? random() % 8000
                          : kind < 98 ? kHeapLargeRequest - 1 - random() % 2000
                                      : kHeapLargeRequest + random() % 5000;
      auto* block = static_cast<BYTE*>(GfMemAlloc(size));
      ASSERT_NE(block, nullptr);
      // Each block is filled with its step's low byte, so a write into it by another block shows
      // up in the check before its free.
      const BYTE fill = static_cast<BYTE>(step);
      std::fill_n(block, size, fill);
      if (size >= kHeapLargeRequest) {
        live.push_back({block, size, -1, 0, 0, fill});
      } else {
        // The request rounded up to 16 bytes, plus the header; at least 32.
        const DWORD bytes = std::max<DWORD>(32, static_cast<DWORD>((size + 15) / 16 * 16 + 16));
        const auto [slot, start] = model.allocate(bytes);
        // The heap must place the block exactly where first fit over the model places it.
        ASSERT_EQ(offset_in_pool(slot, block), start + kHeapHeaderSize) << "size " << size;
        live.push_back({block, size, slot, start, bytes, fill});
      }
    } else {
      const size_t index = random() % live.size();
      const Live victim = live[index];
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(index));
      ASSERT_TRUE(std::all_of(victim.block, victim.block + victim.size, [&](BYTE b) { return b == victim.fill; }))
          << "a live block was overwritten";
      GfMemFree(victim.block);
      // Large blocks have no range in any pool, so only pool blocks go back to the model.
      if (victim.slot >= 0) model.release(victim.slot, victim.start, victim.bytes);
    }
    const std::vector<HeapPoolView> pools = heap_pools();
    // After every step the pool count and each pool's free list must equal the model's, so the run
    // stops at the first step where they part.
    ASSERT_EQ(pools.size(), model.pool_count());
    for (const HeapPoolView& pool : pools) {
      ASSERT_EQ(pool.free_entries, model.entries(pool.slot)) << "pool " << pool.slot << ": " << describe(pool.free_entries)
                                                             << ", expected " << describe(model.entries(pool.slot));
    }
  }
  // Freeing the rest must leave every pool as one whole entry, and the stop must hand back all
  // global memory.
  for (const Live& l : live) GfMemFree(l.block);
  for (size_t slot = 0; slot < model.pool_count(); ++slot) {
    EXPECT_TRUE(list_is(make_list(free_entries(static_cast<int>(slot))), {{0, kHeapPoolSize}}));
  }
  GfHeapStop();
  EXPECT_EQ(live_global_blocks(), globals);
}

}  // namespace
