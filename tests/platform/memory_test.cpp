// Global memory: fixed and movable blocks, zero fill, locking and the accounting tests use; the
// large blocks kept for bitmaps.
#include "platform/platform_test_support.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using platform_test::PlatformTest;
using platform_test::sentinel_error;
using winplat::testing::global_memory_counts;

class MemoryTest : public PlatformTest {};

TEST_F(MemoryTest, FixedZeroFilledBlockIsItsOwnPointerAndIsCounted) {
  const auto before = global_memory_counts();
  HGLOBAL block = GlobalAlloc(GPTR, 32768);
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const BYTE*>(block);
  EXPECT_TRUE(std::all_of(bytes, bytes + 32768, [](BYTE b) { return b == 0; }));
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_TRUE(GlobalUnlock(block));
  EXPECT_EQ(GlobalSize(block), 32768u);
  EXPECT_EQ(global_memory_counts().live_blocks, before.live_blocks + 1);
  EXPECT_EQ(global_memory_counts().live_bytes, before.live_bytes + 32768);

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(global_memory_counts().live_blocks, before.live_blocks);
  EXPECT_EQ(global_memory_counts().live_bytes, before.live_bytes);
}

TEST_F(MemoryTest, MovableBlockKeepsItsBytesAcrossLocksAndCountsLocks) {
  HGLOBAL handle = GlobalAlloc(GHND, 100);
  ASSERT_NE(handle, nullptr);
  auto* first = static_cast<BYTE*>(GlobalLock(handle));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(static_cast<void*>(first), handle);
  EXPECT_EQ(first[99], 0);
  std::memset(first, 0x5A, 100);
  auto* second = static_cast<BYTE*>(GlobalLock(handle));
  EXPECT_EQ(second, first);

  // Two locks: the first unlock leaves it locked, the second reports "unlocked" with
  // NO_ERROR, a third has nothing to undo.
  EXPECT_TRUE(GlobalUnlock(handle));
  SetLastError(sentinel_error);
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(handle));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

  EXPECT_EQ(static_cast<BYTE*>(GlobalLock(handle))[50], 0x5A);
  EXPECT_EQ(GlobalSize(handle), 100u);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST_F(MemoryTest, ZeroByteBlocksAreDistinctAndEmpty) {
  HGLOBAL a = GlobalAlloc(GMEM_FIXED, 0);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(GlobalSize(a), 0u);
  GlobalFree(a);
  GlobalFree(b);
}

TEST_F(MemoryTest, BadHandlesAreRefused) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_EQ(GlobalFree(block), nullptr);

  SetLastError(sentinel_error);
  EXPECT_EQ(GlobalFree(block), block);  // a second free is caught, not a double free
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  int on_stack = 0;
  EXPECT_EQ(GlobalLock(&on_stack), nullptr);
  EXPECT_EQ(GlobalSize(&on_stack), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST_F(MemoryTest, RequestBeyondA32BitAddressSpaceFails) {
  SetLastError(sentinel_error);
  EXPECT_EQ(GlobalAlloc(GPTR, SIZE_T{1} << 32), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST(MemoryAccountingTest, NewRootStartsCountingAfresh) {
  HGLOBAL leaked = nullptr;
  {
    winplat::testing::MachineRoot first;
    leaked = GlobalAlloc(GPTR, 64);
    ASSERT_NE(leaked, nullptr);
  }
  winplat::testing::MachineRoot second;
  EXPECT_EQ(global_memory_counts().live_blocks, 0);
  // The earlier block stays valid; freeing it does not make the new count negative.
  EXPECT_EQ(GlobalFree(leaked), nullptr);
  EXPECT_EQ(global_memory_counts().live_blocks, 0);
  EXPECT_EQ(global_memory_counts().live_bytes, 0);
}

// Large bitmaps' dots are kept for reuse once their bitmaps are deleted (engine surfaces and
// GDI bitmaps alike): what a reused block held before must never show.
class RecycledBlockTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    winplat::testing::release_recycled_blocks();
  }
  void TearDown() override {
    winplat::testing::release_recycled_blocks();
    PlatformTest::TearDown();
  }

  // An engine bitmap of 1024 x h dots at 24 bits (3,072 bytes a row), filled with `fill`,
  // then deleted; returns whether every byte was zero when it came.
  static bool engine_bitmap_came_zeroed(LONG h, BYTE fill) {
    HSURF surface = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{1024, h}, 0, BMF_24BPP, BMF_USERMEM, nullptr));
    if (surface == nullptr) return false;
    SURFOBJ* object = EngLockSurface(surface);
    auto* bits = static_cast<BYTE*>(object->pvBits);
    const bool zero = std::all_of(bits, bits + object->cjBits, [](BYTE b) { return b == 0; });
    std::memset(bits, fill, object->cjBits);
    EngUnlockSurface(object);
    EngDeleteSurface(surface);
    return zero;
  }
};

TEST_F(RecycledBlockTest, AReusedEngineBlockComesZeroedAsAFreshOne) {
  using winplat::testing::recycled_block_counts;
  const std::uint64_t reused = recycled_block_counts().reused;
  // 3,932,160 bytes: a block of whole 2 MB pages, 4,194,304 bytes.
  EXPECT_TRUE(engine_bitmap_came_zeroed(1280, 0xA5));
  EXPECT_EQ(recycled_block_counts().kept_blocks, 1u);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 4194304u);
  // 3,357,696 and 3,354,624 bytes take as many pages: served by the kept block, zeroed again.
  EXPECT_TRUE(engine_bitmap_came_zeroed(1093, 0x5A));
  EXPECT_EQ(recycled_block_counts().reused, reused + 1);
  EXPECT_TRUE(engine_bitmap_came_zeroed(1092, 0x77));
  EXPECT_EQ(recycled_block_counts().reused, reused + 2);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 1u);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 4194304u);
  // 6,144,000 bytes: the kept block extended by a fresh page, its old part zeroed.
  EXPECT_TRUE(engine_bitmap_came_zeroed(2000, 0x3C));
  EXPECT_EQ(recycled_block_counts().reused, reused + 3);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 1u);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6291456u);
  // Under 2 MB a block takes units of a shared page, here split off the kept block: 1,536,000
  // bytes come zeroed from used memory; the page goes back to the kept beside the rest.
  EXPECT_TRUE(engine_bitmap_came_zeroed(500, 0x11));
  EXPECT_EQ(recycled_block_counts().reused, reused + 4);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 2u);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6291456u);
  // Small bitmaps are the host allocator's alone, never kept.
  EXPECT_TRUE(engine_bitmap_came_zeroed(10, 0x33));
  EXPECT_EQ(recycled_block_counts().reused, reused + 4);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6291456u);
}

// Blocks from 256 KB to just under 2 MB share 2 MB pages in units of 64 KB: a unit given back
// serves the next such block, zeroed where it was used when zeros are asked for.
TEST_F(RecycledBlockTest, BlocksUnderTwoMegabytesShareWholePages) {
  using winplat::testing::recycled_block_counts;
  constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
  const auto at = [](HGLOBAL h) { return reinterpret_cast<std::uintptr_t>(h); };
  const SIZE_T mb = SIZE_T{1} << 20;
  HGLOBAL a = GlobalAlloc(GMEM_FIXED, mb);
  HGLOBAL b = GlobalAlloc(GMEM_FIXED, mb);
  HGLOBAL c = GlobalAlloc(GMEM_FIXED, mb);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(at(a) % kPage, 0u);
  EXPECT_EQ(at(b), at(a) + mb);  // the same page
  EXPECT_EQ(at(c) % kPage, 0u);  // a page of its own
  std::memset(a, 0xC3, mb);
  EXPECT_EQ(GlobalFree(a), nullptr);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 0u);  // its page still holds b
  // 700,000 bytes take eleven units: the first that are free, a's, zeroed.
  HGLOBAL d = GlobalAlloc(GPTR, 700000);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(at(d), at(a));
  const auto* bytes = static_cast<const BYTE*>(d);
  EXPECT_TRUE(std::all_of(bytes, bytes + 700000, [](BYTE v) { return v == 0; }));
  // 300,000 bytes take five units, the next free ones: after d's eleven.
  HGLOBAL e = GlobalAlloc(GMEM_FIXED, 300000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(at(e), at(a) + 11 * (SIZE_T{64} << 10));
  for (HGLOBAL h : {b, d, e}) EXPECT_EQ(GlobalFree(h), nullptr);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 1u);  // an empty page is kept whole
  EXPECT_EQ(recycled_block_counts().kept_bytes, 2097152u);
  EXPECT_EQ(GlobalFree(c), nullptr);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 2u);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 4194304u);
}

TEST_F(RecycledBlockTest, LargeGlobalBlocksAreRecycledAndZeroFilledWhenAsked) {
  using winplat::testing::recycled_block_counts;
  const SIZE_T size = SIZE_T{1} << 20;
  const std::uint64_t reused = recycled_block_counts().reused;
  const long long live = global_memory_counts().live_bytes;
  HGLOBAL dirty = GlobalAlloc(GMEM_FIXED, size);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xC3, size);
  EXPECT_EQ(GlobalFree(dirty), nullptr);
  HGLOBAL zeroed = GlobalAlloc(GPTR, size);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(recycled_block_counts().reused, reused + 1);
  const auto* bytes = static_cast<const BYTE*>(zeroed);
  EXPECT_TRUE(std::all_of(bytes, bytes + size, [](BYTE b) { return b == 0; }));
  EXPECT_EQ(GlobalSize(zeroed), size);
  EXPECT_EQ(global_memory_counts().live_bytes, live + static_cast<long long>(size));
  EXPECT_EQ(GlobalFree(zeroed), nullptr);
  EXPECT_EQ(global_memory_counts().live_bytes, live);
}

TEST_F(RecycledBlockTest, GdiBitmapsMadeOverAReusedBlockHoldOnlyWhatTheyAreMadeWith) {
  using winplat::testing::recycled_block_counts;
  const int w = 600, h = 500;  // 1.2 MB of dots
  const auto gdi = [](HBITMAP b) { return reinterpret_cast<HGDIOBJ>(b); };
  // Draws `rop` over the bitmap or reads dots of it through a memory DC of its own; the bitmap
  // is deleted after.
  const auto use = [&](HBITMAP b, DWORD rop, const std::vector<POINT>& at) {
    std::vector<COLORREF> dots;
    HDC memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, gdi(b));
    if (rop != 0) PatBlt(memory, 0, 0, w, h, rop);
    for (const POINT& p : at) dots.push_back(GetPixel(memory, p.x, p.y));
    DeleteDC(memory);
    EXPECT_TRUE(DeleteObject(gdi(b)));
    return dots;
  };
  const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
  const std::uint64_t reused = recycled_block_counts().reused;
  use(CreateCompatibleBitmap(nullptr, w, h), BLACKNESS, {});
  EXPECT_EQ(use(CreateCompatibleBitmap(nullptr, w, h), 0, {{0, 0}, {w - 1, h - 1}}), (std::vector{white, white}));
  EXPECT_EQ(recycled_block_counts().reused, reused + 1);

  // A monochrome bitmap from bits: every dot as given (rows of 600 dots, 76 bytes with padding);
  // in row y the byte y % 75 is 0x81, the dots under its top and bottom bits white.
  std::vector<BYTE> bits(76 * static_cast<std::size_t>(h), 0);
  for (int y = 0; y < h; ++y) bits[76 * static_cast<std::size_t>(y) + static_cast<std::size_t>(y % 75)] = 0x81;
  const std::vector<POINT> at = {{0, 0},   {1, 0},   {7, 0},   {8, 0},   {592, 74}, {599, 74}, {0, 74},
                                 {0, 75},  {8, 76},  {15, 76}, {16, 76}, {599, 10}, {392, 499}, {393, 499}};
  const std::vector<COLORREF> expected = {white, black, white, black, white, white, black,
                                          white, white, white, black, black, white, black};
  EXPECT_EQ(use(CreateBitmap(w, h, 1, 1, bits.data()), 0, at), expected);
  EXPECT_EQ(recycled_block_counts().reused, reused + 2);
  // An empty one from no bits: black throughout.
  use(CreateCompatibleBitmap(nullptr, w, h), WHITENESS, {});
  EXPECT_EQ(use(CreateBitmap(w, h, 1, 1, nullptr), 0, {{300, 250}, {599, 499}}), (std::vector{black, black}));
  EXPECT_EQ(recycled_block_counts().reused, reused + 4);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECYCLED_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(RECYCLED_UNDER_ASAN)
// A kept block and the slack past a bitmap's end are poisoned: the sanitizer still sees a read of
// a deleted bitmap, or past the end of one.
TEST_F(RecycledBlockTest, TheSanitizerStillSeesReadsOfDeletedBitmapsAndPastTheirEnd) {
  const auto read_after = [](bool deleted) {
    HSURF surface = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{1024, 1100}, 0, BMF_24BPP, BMF_USERMEM, nullptr));
    SURFOBJ* object = EngLockSurface(surface);
    volatile BYTE* bits = static_cast<BYTE*>(object->pvBits);
    const ULONG size = object->cjBits;  // 3,379,200 bytes in a 4 MB block
    EngUnlockSurface(object);
    if (deleted) {
      EngDeleteSurface(surface);
      return static_cast<int>(bits[0]);
    }
    return static_cast<int>(bits[size]);
  };
  EXPECT_DEATH(read_after(true), "use-after-poison");
  EXPECT_DEATH(read_after(false), "use-after-poison");
}
#endif

// A block larger than any kept one is made of kept ones moved together: a page's temporaries that
// come in changing sizes reuse what the ones before them gave back instead of fresh memory (which
// the kernel would clear), and come zeroed where asked, whatever the kept ones held.
TEST_F(RecycledBlockTest, ABlockLargerThanAnyKeptIsGatheredFromKeptOnes) {
  using winplat::testing::recycled_block_counts;
  const SIZE_T mb = SIZE_T{1} << 20;
  // Three blocks of 4 MB apart from one another (the middle one stays live while the others are
  // given back), filled.
  HGLOBAL first = GlobalAlloc(GMEM_FIXED, 4 * mb);
  HGLOBAL middle = GlobalAlloc(GMEM_FIXED, 4 * mb);
  HGLOBAL last = GlobalAlloc(GMEM_FIXED, 4 * mb);
  ASSERT_TRUE(first != nullptr && middle != nullptr && last != nullptr);
  for (HGLOBAL h : {first, middle, last}) std::memset(h, 0xE7, 4 * mb);
  EXPECT_EQ(GlobalFree(first), nullptr);
  EXPECT_EQ(GlobalFree(last), nullptr);
  ASSERT_EQ(recycled_block_counts().kept_bytes, 8 * mb);
  const std::uint64_t fresh = recycled_block_counts().fresh_bytes;
  const std::uint64_t reused = recycled_block_counts().reused;

  for (const UINT flags : {UINT{GPTR}, UINT{GMEM_FIXED}}) {
    SCOPED_TRACE(flags == GPTR ? "zeroed" : "as it comes");
    HGLOBAL gathered = GlobalAlloc(flags, 7 * mb + 1);  // 8 MB of pages
    ASSERT_NE(gathered, nullptr);
    EXPECT_EQ(recycled_block_counts().fresh_bytes, fresh);
    EXPECT_EQ(recycled_block_counts().kept_bytes, 0u);
    auto* bytes = static_cast<BYTE*>(gathered);
    if (flags == GPTR) {
      EXPECT_TRUE(std::all_of(bytes, bytes + 7 * mb + 1, [](BYTE b) { return b == 0; }));
    }
    // Every byte of it is usable memory.
    std::memset(bytes, 0x3C, 7 * mb + 1);
    EXPECT_EQ(GlobalFree(gathered), nullptr);
    EXPECT_EQ(recycled_block_counts().kept_bytes, 8 * mb);
  }
  EXPECT_EQ(recycled_block_counts().reused, reused + 2);
  EXPECT_EQ(GlobalFree(middle), nullptr);
}

TEST_F(RecycledBlockTest, KeepsAtMost32Megabytes) {
  using winplat::testing::recycled_block_counts;
  const auto make = [](LONG width, LONG height, int count) {
    std::vector<HSURF> surfaces;
    for (int i = 0; i < count; ++i) {
      surfaces.push_back(reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, BMF_24BPP, BMF_USERMEM, nullptr)));
    }
    return surfaces;
  };
  std::vector<HSURF> surfaces = make(1000, 100, 33);  // 300,000 bytes each: six to a 2 MB page
  for (HSURF s : surfaces) EngDeleteSurface(s);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 6u);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6u * 2097152u);
  winplat::testing::release_recycled_blocks();

  surfaces = make(4000, 1000, 3);  // 12,000,000 bytes each, kept as 12,582,912 (six 2 MB pages)
  for (HSURF s : surfaces) EngDeleteSurface(s);
  EXPECT_EQ(recycled_block_counts().kept_blocks, 2u);  // two fit in 32 MB
  EXPECT_EQ(recycled_block_counts().kept_bytes, 25165824u);
}

TEST_F(RecycledBlockTest, KeptBlocksNeverTakeTheProcessBeyondItsMostLiveAtOnce) {
  using winplat::testing::recycled_block_counts;
  const auto make = [](LONG height) {
    return reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{1024, height}, 0, BMF_24BPP, BMF_USERMEM, nullptr));
  };
  // Two 4 MB blocks live at once, then kept: the mark is 8 MB.
  HSURF a = make(1280), b = make(1280);
  EngDeleteSurface(a);
  EngDeleteSurface(b);
  ASSERT_EQ(recycled_block_counts().kept_bytes, 8388608u);
  // A 6 MB block fits neither: it is made of the newer and half the older, nothing fresh; the other
  // half stays kept, 8 MB in all, the mark.
  const std::uint64_t reused = recycled_block_counts().reused;
  const std::uint64_t fresh = recycled_block_counts().fresh_bytes;
  HSURF c = make(1800);  // 5,529,600 bytes, a 6 MB block
  EXPECT_EQ(recycled_block_counts().reused, reused + 1);
  EXPECT_EQ(recycled_block_counts().fresh_bytes, fresh);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 2097152u);
  // With it live, a 4 MB block takes the kept 2 MB and 2 MB fresh; both given back are kept.
  HSURF d = make(1280);
  EngDeleteSurface(d);
  EngDeleteSurface(c);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6291456u + 4194304u);
  // The mark is 10 MB now. A 1.5 MB block is split off kept memory: nothing fresh, nothing given
  // back.
  HSURF e = make(500);  // 1,536,000 bytes
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6291456u + 2097152u);
  EngDeleteSurface(e);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 6291456u + 4194304u);
  // 12 MB fits nothing kept: every kept piece goes into it, 2 MB more are fresh.
  const std::uint64_t fresh_before_f = recycled_block_counts().fresh_bytes;
  HSURF f = make(4096);  // 12,582,912 bytes
  EXPECT_EQ(recycled_block_counts().kept_bytes, 0u);
  EXPECT_EQ(recycled_block_counts().fresh_bytes, fresh_before_f + 2097152u);
  EngDeleteSurface(f);
  EXPECT_EQ(recycled_block_counts().kept_bytes, 12582912u);
}

TEST(LastErrorTest, IsPerThread) {
  SetLastError(ERROR_DISK_FULL);
  DWORD seen_by_other_thread = sentinel_error;
  std::thread([&] { seen_by_other_thread = GetLastError(); }).join();
  EXPECT_EQ(seen_by_other_thread, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
}

}  // namespace
