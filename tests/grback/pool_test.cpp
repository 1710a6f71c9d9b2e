// Tests of the memory pools: chunk sizes, splitting, coalescing, block limits, descriptor
// exhaustion, release, and a randomised run with the free lists checked after every step.
#include "grback/memory/pool.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::Fault;
using winplat::testing::MachineRoot;

constexpr DWORD kHeader = kPoolChunkHeaderSize;
constexpr PoolKey kKey = 0x1000;
constexpr PoolKey kOtherKey = 0x2000;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { pool_reset_for_tests(); }
  void TearDown() override { pool_reset_for_tests(); }

  static long long live_global_blocks() { return winplat::testing::global_memory_counts().live_blocks; }

  MachineRoot root_;
};

// A live allocation as the caller sees it.
struct LiveAllocation {
  BYTE* pointer;
  DWORD size;
  BYTE fill;
};

bool within(const BYTE* p, const BYTE* begin, const BYTE* end) { return p >= begin && p < end; }

// Every live allocation still holds the bytes it was filled with.
::testing::AssertionResult contents_intact(const std::vector<LiveAllocation>& live) {
  for (size_t i = 0; i < live.size(); ++i) {
    const LiveAllocation& a = live[i];
    if (std::any_of(a.pointer, a.pointer + a.size, [&](BYTE v) { return v != a.fill; })) {
      return ::testing::AssertionFailure() << "allocation " << i << " was overwritten";
    }
  }
  return ::testing::AssertionSuccess();
}

// Checks every block of the key: free chunks in address order, inside the block, on chunk
// boundaries and never touching (a coalesced list); live allocations aligned, inside one
// block, clear of every free chunk and of each other, and counted by their block.
::testing::AssertionResult pool_is_consistent(PoolKey key, const std::vector<LiveAllocation>& live) {
  const std::vector<PoolBlockView> blocks = pool_blocks(key);
  std::vector<int> live_per_block(blocks.size(), 0);
  for (size_t b = 0; b < blocks.size(); ++b) {
    const PoolBlockView& view = blocks[b];
    const BYTE* end = view.block + view.block_size;
    const BYTE* previous_end = nullptr;
    for (const PoolChunkView& chunk : view.free_chunks) {
      if (!within(chunk.address, view.block, end) || chunk.address + chunk.size > end) {
        return ::testing::AssertionFailure() << "free chunk outside block " << b;
      }
      if (chunk.size < 2 * kHeader || (chunk.address - view.block) % kHeader != 0) {
        return ::testing::AssertionFailure() << "free chunk of " << chunk.size << " bytes off the chunk grid";
      }
      if (previous_end != nullptr && chunk.address <= previous_end) {
        return ::testing::AssertionFailure() << "free list of block " << b << " unordered or not coalesced";
      }
      previous_end = chunk.address + chunk.size;
    }
  }
  for (size_t i = 0; i < live.size(); ++i) {
    const LiveAllocation& a = live[i];
    if (reinterpret_cast<std::uintptr_t>(a.pointer) % alignof(std::max_align_t) != 0) {
      return ::testing::AssertionFailure() << "allocation " << i << " misaligned";
    }
    const BYTE* header = a.pointer - kHeader;
    size_t owner = blocks.size();
    for (size_t b = 0; b < blocks.size(); ++b) {
      if (within(header, blocks[b].block, blocks[b].block + blocks[b].block_size) &&
          a.pointer + a.size <= blocks[b].block + blocks[b].block_size) {
        owner = b;
      }
    }
    if (owner == blocks.size()) {
      return ::testing::AssertionFailure() << "allocation " << i << " lies in no block";
    }
    ++live_per_block[owner];
    for (const PoolChunkView& chunk : blocks[owner].free_chunks) {
      if (header < chunk.address + chunk.size && chunk.address < a.pointer + a.size) {
        return ::testing::AssertionFailure() << "allocation " << i << " overlaps a free chunk";
      }
    }
  }
  std::vector<const LiveAllocation*> sorted;
  for (const LiveAllocation& a : live) {
    sorted.push_back(&a);
  }
  std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return x->pointer < y->pointer; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i - 1]->pointer + sorted[i - 1]->size + kHeader > sorted[i]->pointer) {
      return ::testing::AssertionFailure() << "two allocations overlap";
    }
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (live_per_block[b] != blocks[b].live_allocations) {
      return ::testing::AssertionFailure() << "block " << b << " counts " << blocks[b].live_allocations
                                           << " live allocations, " << live_per_block[b] << " found";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PoolTest, ChunkSizesRoundUpToTheHeaderSizePlusHeader) {
  struct Case {
    DWORD request;
    DWORD chunk;
  };
  for (const Case c : {Case{1, 32}, Case{15, 32}, Case{16, 32}, Case{17, 48}, Case{32, 48}, Case{33, 64},
                       Case{1000, 1024}}) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(pool_register(kKey, 0, 0));
    auto* first = static_cast<BYTE*>(pool_allocate(kKey, c.request));
    auto* second = static_cast<BYTE*>(pool_allocate(kKey, c.request));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second - first, static_cast<std::ptrdiff_t>(c.chunk));
    EXPECT_EQ(pool_stats(kKey).free_bytes, kPoolBlockSize - 2 * c.chunk);
    pool_release(kKey);
  }
}

TEST_F(PoolTest, ZeroBytesAndUnknownKeysGetNothing) {
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  EXPECT_EQ(pool_allocate(kKey, 0), nullptr);
  EXPECT_EQ(pool_allocate(kOtherKey, 16), nullptr);
  EXPECT_EQ(pool_allocate(0, 16), nullptr);
  EXPECT_FALSE(pool_register(0, 0, 0));
  EXPECT_EQ(pool_stats(kKey).blocks, 0);
}

TEST_F(PoolTest, ChunkIsSplitOnlyWhenAtLeast32BytesRemain) {
  struct Case {
    DWORD request;
    int free_chunks;   // left in a 256-byte block
    DWORD free_bytes;
  };
  // 192 -> chunk 208 leaves 48; 208 -> 224 leaves 32; 209 -> 240 would leave 16: taken whole.
  for (const Case c : {Case{192, 1, 48}, Case{208, 1, 32}, Case{209, 0, 0}, Case{240, 0, 0}}) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(pool_register(kKey, 256, 1));
    void* p = pool_allocate(kKey, c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool_stats(kKey).free_chunks, c.free_chunks);
    EXPECT_EQ(pool_stats(kKey).free_bytes, c.free_bytes);
    // A chunk taken whole comes back whole.
    pool_free(p);
    EXPECT_EQ(pool_stats(kKey).free_chunks, 1);
    EXPECT_EQ(pool_stats(kKey).free_bytes, 256u);
    pool_release(kKey);
  }
}

TEST_F(PoolTest, FirstFitTakesTheLowestHoleThatIsLargeEnough) {
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  void* small = pool_allocate(kKey, 16);
  void* guard1 = pool_allocate(kKey, 16);
  void* large = pool_allocate(kKey, 200);
  void* guard2 = pool_allocate(kKey, 16);
  ASSERT_TRUE(small && guard1 && large && guard2);
  pool_free(small);
  pool_free(large);
  EXPECT_EQ(pool_allocate(kKey, 100), large);  // the first hole is too small
  EXPECT_EQ(pool_allocate(kKey, 8), small);
}

// Frees three adjacent allocations in one order: every order must end in one free chunk.
class PoolCoalesceTest : public PoolTest, public ::testing::WithParamInterface<std::array<int, 3>> {};

TEST_P(PoolCoalesceTest, ThreeAdjacentAllocationsMergeIntoOneChunk) {
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  std::vector<LiveAllocation> live;
  for (BYTE fill : {BYTE{0xA1}, BYTE{0xB2}, BYTE{0xC3}, BYTE{0xD4}}) {
    auto* p = static_cast<BYTE*>(pool_allocate(kKey, 64));
    ASSERT_NE(p, nullptr);
    std::fill(p, p + 64, fill);
    live.push_back({p, 64, fill});
  }
  BYTE* const first_header = live[0].pointer - kHeader;
  std::vector<LiveAllocation> remaining = live;
  for (int index : GetParam()) {
    pool_free(live[index].pointer);
    std::erase_if(remaining, [&](const LiveAllocation& a) { return a.pointer == live[index].pointer; });
    ASSERT_TRUE(pool_is_consistent(kKey, remaining));
    ASSERT_TRUE(contents_intact(remaining));
  }
  // The three freed chunks form one; the fourth allocation keeps the rest of the block apart.
  const std::vector<PoolBlockView> blocks = pool_blocks(kKey);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].free_chunks.size(), 2u);
  EXPECT_EQ(blocks[0].free_chunks[0].address, first_header);
  EXPECT_EQ(blocks[0].free_chunks[0].size, 3 * (64 + kHeader));
  EXPECT_EQ(blocks[0].live_allocations, 1);
}

INSTANTIATE_TEST_SUITE_P(EveryOrder, PoolCoalesceTest,
                         ::testing::Values(std::array{0, 1, 2}, std::array{0, 2, 1}, std::array{1, 0, 2},
                                           std::array{1, 2, 0}, std::array{2, 0, 1}, std::array{2, 1, 0}),
                         [](const ::testing::TestParamInfo<std::array<int, 3>>& info) {
                           std::string name;
                           for (int i : info.param) {
                             name += static_cast<char>('a' + i);
                           }
                           return name;
                         });

TEST_F(PoolTest, FreeingEverythingKeepsTheBlockAsOneFreeChunk) {
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  std::vector<void*> pointers;
  for (int i = 0; i < 50; ++i) {
    pointers.push_back(pool_allocate(kKey, 10 + 7 * i));
  }
  const long long blocks_before = live_global_blocks();
  for (void* p : pointers) {
    pool_free(p);
  }
  // The block stays with the pool until it is released.
  EXPECT_EQ(live_global_blocks(), blocks_before);
  const PoolStats stats = pool_stats(kKey);
  EXPECT_EQ(stats.blocks, 1);
  EXPECT_EQ(stats.live_allocations, 0);
  EXPECT_EQ(stats.free_chunks, 1);
  EXPECT_EQ(stats.free_bytes, kPoolBlockSize);
}

TEST_F(PoolTest, BlockLimitRefusesTheSeventeenthBlock) {
  constexpr DWORD kBlock = 4096;
  ASSERT_TRUE(pool_register(kKey, kBlock, kDataPoolBlockLimit));
  const long long baseline = live_global_blocks();
  for (int i = 0; i < kDataPoolBlockLimit; ++i) {
    ASSERT_NE(pool_allocate(kKey, kBlock - kHeader), nullptr) << "block " << i;
  }
  EXPECT_EQ(pool_allocate(kKey, 1), nullptr);
  EXPECT_EQ(pool_stats(kKey).blocks, kDataPoolBlockLimit);
  EXPECT_EQ(pool_stats(kKey).descriptors, kDataPoolBlockLimit);
  EXPECT_EQ(live_global_blocks(), baseline + kDataPoolBlockLimit);
}

// Full blocks that are passed over without being looked at still count towards the limit,
// and a chunk freed in one of them is found again by first fit.
TEST_F(PoolTest, FullBlocksPassedOverStillCountAndServeAgain) {
  constexpr DWORD kBlock = 4096;
  constexpr WORD kLimit = 4;
  ASSERT_TRUE(pool_register(kKey, kBlock, kLimit));
  std::vector<BYTE*> chunks;  // 32-byte chunks, 128 to a block
  while (auto* p = static_cast<BYTE*>(pool_allocate(kKey, 16))) {
    chunks.push_back(p);
  }
  ASSERT_EQ(chunks.size(), kLimit * kBlock / 32);
  ASSERT_EQ(pool_stats(kKey).blocks, kLimit);
  EXPECT_EQ(pool_allocate(kKey, 16), nullptr);

  // Two neighbours in the first block make room for a 64-byte chunk; a chunk of the third
  // block one for a 32-byte chunk only.
  pool_free(chunks[2 * 128 + 5]);
  pool_free(chunks[7]);
  pool_free(chunks[8]);
  EXPECT_EQ(pool_allocate(kKey, 48), chunks[7]);
  EXPECT_EQ(pool_allocate(kKey, 48), nullptr);
  EXPECT_EQ(pool_allocate(kKey, 16), chunks[2 * 128 + 5]);
  EXPECT_EQ(pool_allocate(kKey, 16), nullptr);
  EXPECT_EQ(pool_stats(kKey).blocks, kLimit);
}

TEST_F(PoolTest, RequestLargerThanABlockFailsWithoutLeavingABlock) {
  const long long baseline = live_global_blocks();
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  for (DWORD n : {kPoolBlockSize - kHeader + 1, kPoolBlockSize, DWORD{0xFFFFFFFF}}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(pool_allocate(kKey, n), nullptr);
    EXPECT_EQ(live_global_blocks(), baseline);
    EXPECT_EQ(pool_stats(kKey).descriptors, 1);
  }
  // With a block already in use the refusal adds none either.
  ASSERT_NE(pool_allocate(kKey, 100), nullptr);
  EXPECT_EQ(pool_allocate(kKey, kPoolBlockSize - kHeader + 1), nullptr);
  EXPECT_EQ(live_global_blocks(), baseline + 1);
  EXPECT_EQ(pool_stats(kKey).descriptors, 1);
  // The largest request fills a block of its own.
  EXPECT_NE(pool_allocate(kKey, kPoolBlockSize - kHeader), nullptr);
  EXPECT_EQ(pool_stats(kKey).blocks, 2);
}

TEST_F(PoolTest, DescriptorExhaustion) {
  ASSERT_TRUE(pool_register(kKey, 64, 0));
  for (int i = 1; i < kPoolTableSize; ++i) {
    ASSERT_TRUE(pool_register(kOtherKey + static_cast<PoolKey>(i), 0, 0)) << i;
  }
  EXPECT_EQ(pool_descriptors_in_use(), kPoolTableSize);
  EXPECT_FALSE(pool_register(kOtherKey, 0, 0));

  // A pool that must grow finds no descriptor either, and keeps nothing of the attempt.
  ASSERT_NE(pool_allocate(kKey, 64 - kHeader), nullptr);
  const long long blocks = live_global_blocks();
  EXPECT_EQ(pool_allocate(kKey, 16), nullptr);
  EXPECT_EQ(live_global_blocks(), blocks);
  EXPECT_EQ(pool_descriptors_in_use(), kPoolTableSize);

  pool_release(kOtherKey + 1);
  EXPECT_TRUE(pool_register(kOtherKey, 0, 0));
}

TEST_F(PoolTest, ReleaseGivesEveryBlockBack) {
  const long long baseline = live_global_blocks();
  ASSERT_TRUE(pool_register(kKey, 4096, 0));
  ASSERT_TRUE(pool_register(kOtherKey, 0, 0));
  auto* kept = static_cast<BYTE*>(pool_allocate(kOtherKey, 32));
  ASSERT_NE(kept, nullptr);
  std::fill(kept, kept + 32, BYTE{0x5A});
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(pool_allocate(kKey, 1000), nullptr);  // four a block: three blocks
  }
  EXPECT_EQ(pool_stats(kKey).blocks, 3);
  EXPECT_EQ(live_global_blocks(), baseline + 4);

  pool_release(kKey);
  EXPECT_EQ(pool_stats(kKey).descriptors, 0);
  EXPECT_EQ(live_global_blocks(), baseline + 1);
  EXPECT_TRUE(std::all_of(kept, kept + 32, [](BYTE b) { return b == 0x5A; }));
  EXPECT_EQ(pool_allocate(kKey, 16), nullptr);  // no longer registered

  pool_release(kOtherKey);
  EXPECT_EQ(live_global_blocks(), baseline);
  EXPECT_EQ(pool_descriptors_in_use(), 0);
}

TEST_F(PoolTest, FailedBlockAllocationLeavesThePoolUsable) {
  using winplat::testing::fail_nth_call;
  const long long baseline = live_global_blocks();
  ASSERT_TRUE(pool_register(kKey, 4096, 0));

  fail_nth_call(Fault::GlobalAlloc, 1);  // the first block, taken lazily
  EXPECT_EQ(pool_allocate(kKey, 16), nullptr);
  EXPECT_EQ(pool_stats(kKey).blocks, 0);
  ASSERT_NE(pool_allocate(kKey, 4096 - kHeader), nullptr);

  fail_nth_call(Fault::GlobalAlloc, 1);  // the block of a new descriptor
  EXPECT_EQ(pool_allocate(kKey, 16), nullptr);
  EXPECT_EQ(pool_stats(kKey).descriptors, 1);
  EXPECT_EQ(live_global_blocks(), baseline + 1);
  EXPECT_NE(pool_allocate(kKey, 16), nullptr);
  EXPECT_EQ(pool_stats(kKey).blocks, 2);
}

TEST_F(PoolTest, SecondFreeOfAChunkChangesNothing) {
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  auto* first = static_cast<BYTE*>(pool_allocate(kKey, 64));
  auto* second = static_cast<BYTE*>(pool_allocate(kKey, 64));
  ASSERT_TRUE(first && second);
  std::fill(second, second + 64, BYTE{0x77});
  pool_free(first);
  pool_free(first);
  EXPECT_EQ(pool_stats(kKey).live_allocations, 1);
  ASSERT_TRUE(pool_is_consistent(kKey, {{second, 64, 0x77}}));
  // The chunk comes back once: the next two requests get it and then fresh memory.
  EXPECT_EQ(pool_allocate(kKey, 64), first);
  EXPECT_NE(pool_allocate(kKey, 64), first);
}

// Blocks serve in table order, also when the pool grows into a descriptor that lies before
// its others.
TEST_F(PoolTest, BlocksServeInTableOrder) {
  constexpr DWORD kBlock = 256;
  ASSERT_TRUE(pool_register(kKey, kBlock, 0));
  ASSERT_TRUE(pool_register(kOtherKey, 0, 0));
  void* a = pool_allocate(kKey, kBlock - kHeader);  // descriptor 0
  void* b = pool_allocate(kKey, kBlock - kHeader);  // descriptor 2
  pool_release(kOtherKey);
  void* c = pool_allocate(kKey, kBlock - kHeader);  // descriptor 1, between the two
  ASSERT_TRUE(a && b && c);
  const std::vector<PoolBlockView> blocks = pool_blocks(kKey);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].block + kHeader, a);
  EXPECT_EQ(blocks[1].block + kHeader, c);
  EXPECT_EQ(blocks[2].block + kHeader, b);
  pool_free(b);
  pool_free(c);
  EXPECT_EQ(pool_allocate(kKey, 16), c);
  EXPECT_EQ(pool_allocate(kKey, kBlock - kHeader), b);
}

TEST_F(PoolTest, TableIsClearedOnlyOnce) {
  pool_clear_table_once();
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  pool_clear_table_once();
  EXPECT_EQ(pool_descriptors_in_use(), 1);
  pool_reset_for_tests();
  EXPECT_EQ(pool_descriptors_in_use(), 0);
}

// Random allocations and frees over a pool of small blocks, with an allocation failure
// injected now and then; the pool is checked after every step.
TEST_F(PoolTest, RandomisedRunKeepsThePoolConsistent) {
  using winplat::testing::call_count;
  using winplat::testing::fail_nth_call;
  constexpr DWORD kBlock = 8192;
  constexpr WORD kLimit = 8;
  const long long baseline = live_global_blocks();
  ASSERT_TRUE(pool_register(kKey, kBlock, kLimit));

  std::mt19937 random(20240611);
  std::vector<LiveAllocation> live;
  BYTE next_fill = 1;
  for (int step = 0; step < 4000; ++step) {
    const bool fault = step % 97 == 0;
    if (fault) {
      fail_nth_call(Fault::GlobalAlloc, 1);
    }
    if (live.empty() || random() % 100 < 55) {
      const bool large = random() % 8 == 0;
      const DWORD n = 1 + random() % (large ? kBlock - kHeader : 600);
      const unsigned calls_before = call_count(Fault::GlobalAlloc);
      auto* p = static_cast<BYTE*>(pool_allocate(kKey, n));
      if (p == nullptr) {
        const bool pool_full = pool_stats(kKey).blocks == kLimit;
        const bool injected = fault && call_count(Fault::GlobalAlloc) > calls_before;
        ASSERT_TRUE(pool_full || injected) << "step " << step << ": " << n << " bytes refused";
      } else {
        std::fill(p, p + n, next_fill);
        live.push_back({p, n, next_fill});
        next_fill = static_cast<BYTE>(next_fill % 250 + 1);
      }
    } else {
      const size_t victim = random() % live.size();
      ASSERT_TRUE(contents_intact({live[victim]})) << "step " << step;
      pool_free(live[victim].pointer);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    }
    if (fault) {
      winplat::testing::clear_faults();
    }
    ASSERT_TRUE(pool_is_consistent(kKey, live)) << "after step " << step;
  }
  ASSERT_TRUE(contents_intact(live));
  for (const LiveAllocation& a : live) {
    pool_free(a.pointer);
  }
  for (const PoolBlockView& view : pool_blocks(kKey)) {
    ASSERT_EQ(view.free_chunks.size(), 1u);
    EXPECT_EQ(view.free_chunks[0].size, kBlock);
  }
  pool_release(kKey);
  EXPECT_EQ(live_global_blocks(), baseline);
}

// The placement rule kept in plain maps of free ranges per block: first fit by address over
// the blocks in order, split when at least 32 bytes would be left, coalescing on free.
struct FirstFitModel {
  struct Block {
    const BYTE* base;
    std::map<DWORD, DWORD> free;  // offset -> size
  };
  struct Chunk {
    size_t block;
    DWORD offset;
    DWORD size;  // as taken: the whole free range when it was not split
  };
  std::vector<Block> blocks;

  // The chunk the rule gives a request of `size` bytes (header included), or false when no
  // block has room.
  bool allocate(DWORD size, Chunk& chunk) {
    for (size_t b = 0; b < blocks.size(); ++b) {
      for (auto it = blocks[b].free.begin(); it != blocks[b].free.end(); ++it) {
        if (it->second < size) {
          continue;
        }
        chunk = {b, it->first, it->second};
        blocks[b].free.erase(it);
        if (chunk.size - size >= 32) {
          blocks[b].free[chunk.offset + size] = chunk.size - size;
          chunk.size = size;
        }
        return true;
      }
    }
    return false;
  }

  void free(const Chunk& chunk) {
    auto& free = blocks[chunk.block].free;
    DWORD start = chunk.offset;
    DWORD size = chunk.size;
    if (auto after = free.find(start + size); after != free.end()) {
      size += after->second;
      free.erase(after);
    }
    if (auto before = free.lower_bound(start); before != free.begin()) {
      --before;
      if (before->first + before->second == start) {
        start = before->first;
        size += before->second;
        free.erase(before);
      }
    }
    free[start] = size;
  }

  // The pool's free chunks of every block are the model's, address for address.
  ::testing::AssertionResult matches(PoolKey key) const {
    const std::vector<PoolBlockView> views = pool_blocks(key);
    if (views.size() != blocks.size()) {
      return ::testing::AssertionFailure() << views.size() << " blocks, the model has " << blocks.size();
    }
    for (size_t b = 0; b < views.size(); ++b) {
      std::map<DWORD, DWORD> seen;
      for (const PoolChunkView& chunk : views[b].free_chunks) {
        seen[static_cast<DWORD>(chunk.address - views[b].block)] = chunk.size;
      }
      if (views[b].block != blocks[b].base || seen != blocks[b].free) {
        return ::testing::AssertionFailure() << "free chunks of block " << b << " differ from the model's";
      }
    }
    return ::testing::AssertionSuccess();
  }
};

// Runs `steps` random allocations and frees against the model: every allocation must land
// where the model says. `request` draws a request size; `pick_victim` a live allocation to
// free, given their number.
template <typename Request, typename Victim>
void run_against_model(PoolKey key, DWORD block_size, int steps, int allocate_percent, int check_every,
                       std::mt19937& random, Request request, Victim pick_victim) {
  FirstFitModel model;
  std::vector<std::pair<BYTE*, FirstFitModel::Chunk>> live;
  for (int step = 0; step < steps; ++step) {
    if (live.empty() || static_cast<int>(random() % 100) < allocate_percent) {
      const DWORD n = request();
      const DWORD size = (n + kHeader - 1) / kHeader * kHeader + kHeader;
      FirstFitModel::Chunk chunk{};
      const bool fits = model.allocate(size, chunk);
      auto* p = static_cast<BYTE*>(pool_allocate(key, n));
      ASSERT_NE(p, nullptr) << "step " << step;
      if (!fits) {
        // A new block, after all the others.
        const std::vector<PoolBlockView> blocks = pool_blocks(key);
        ASSERT_EQ(blocks.size(), model.blocks.size() + 1) << "step " << step;
        model.blocks.push_back({blocks.back().block, {{0, block_size}}});
        ASSERT_TRUE(model.allocate(size, chunk));
        ASSERT_EQ(chunk.block, model.blocks.size() - 1);
      }
      ASSERT_EQ(p, model.blocks[chunk.block].base + chunk.offset + kHeader) << "step " << step << ": " << n << " bytes";
      live.emplace_back(p, chunk);
    } else {
      const size_t victim = pick_victim(live.size());
      model.free(live[victim].second);
      pool_free(live[victim].first);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(victim));
    }
    if (step % check_every == check_every - 1) {
      ASSERT_TRUE(model.matches(key)) << "after step " << step;
    }
  }
  for (const auto& [p, chunk] : live) {
    pool_free(p);
  }
  for (const PoolBlockView& view : pool_blocks(key)) {
    ASSERT_EQ(view.free_chunks.size(), 1u);
    EXPECT_EQ(view.free_chunks[0].size, block_size);
  }
}

// First fit by address over blocks of 1 MB with thousands of chunks: every allocation lands
// where the model says, and once everything is back every block is one free chunk again.
TEST_F(PoolTest, FirstFitAcrossLargeBlocksFollowsTheRule) {
  ASSERT_TRUE(pool_register(kKey, 0, 0));
  std::mt19937 random(977);
  run_against_model(
      kKey, kPoolBlockSize, 16000, 58, 1000, random,
      [&] { return random() % 40 == 0 ? 1000 + random() % 60000 : 1 + random() % 300; },
      [&](size_t live) { return random() % live; });
  ASSERT_GE(pool_blocks(kKey).size(), 3u);
}

// The free chunk at the end of a block is where most requests are served from and where
// most frees end up: small blocks of an odd size, requests that often take that chunk whole
// or leave barely 32 bytes of it, and frees mostly of the latest allocations, which merge
// into it from the left, the right and both sides. The free chunks are compared with the
// model after every step.
TEST_F(PoolTest, FirstFitAtTheEndOfTheBlockFollowsTheRule) {
  for (const DWORD block_size : {DWORD{1000}, DWORD{4096}, DWORD{65536 + 40}}) {
    SCOPED_TRACE(block_size);
    ASSERT_TRUE(pool_register(kKey, block_size, 0));
    std::mt19937 random(block_size);
    run_against_model(
        kKey, block_size, 6000, 55, 1, random,
        [&] {
          const DWORD r = random() % 10;
          return r < 6 ? 1 + random() % 120 : r < 9 ? 1 + random() % (block_size / 3) : block_size / kHeader * kHeader - kHeader - 32 * (random() % 3);
        },
        [&](size_t live) { return random() % 4 != 0 ? live - 1 - random() % std::min<size_t>(live, 3) : random() % live; });
    pool_release(kKey);
  }
}

}  // namespace
}  // namespace pdl
