// Global memory: fixed and movable blocks, zero fill, locking and the accounting tests use.
#include "platform/platform_test_support.h"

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

TEST(LastErrorTest, IsPerThread) {
  SetLastError(ERROR_DISK_FULL);
  DWORD seen_by_other_thread = sentinel_error;
  std::thread([&] { seen_by_other_thread = GetLastError(); }).join();
  EXPECT_EQ(seen_by_other_thread, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
}

}  // namespace
