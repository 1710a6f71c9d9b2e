// GlobalReAlloc: the contents kept up to the smaller size, zero fill of what is added, a movable
// block's handle kept, a fixed block moved only when the caller allows it, failures that leave
// the block as it was, and the accounting.
#include "platform/platform_test_support.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>

#include <algorithm>
#include <cstring>

namespace {

using platform_test::PlatformTest;
using winplat::testing::global_memory_counts;

class GlobalReAllocTest : public PlatformTest {};

// Growing a movable block is expected to keep its handle, keep its first 4 bytes and leave the 60
// added bytes zero. Shrinking it again keeps the first 2 bytes.
TEST_F(GlobalReAllocTest, MovableBlockGrowsUnderItsHandleKeepingItsBytesAndZeroingTheRest) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(handle, nullptr);
  std::memcpy(GlobalLock(handle), "abcd", 4);
  GlobalUnlock(handle);
  // The counts are taken after the allocation, so only the resize shows in the difference. Growing
  // from 4 to 64 bytes must add 60 live bytes and no block.
  const auto before = global_memory_counts();
  // GMEM_ZEROINIT asks for the added bytes to read as zero. Getting the same handle back shows
  // that a movable block keeps its handle even if its storage is replaced.
  EXPECT_EQ(GlobalReAlloc(handle, 64, GMEM_ZEROINIT), handle);
  EXPECT_EQ(GlobalSize(handle), 64u);
  const auto* bytes = static_cast<const BYTE*>(GlobalLock(handle));
  EXPECT_EQ(std::memcmp(bytes, "abcd", 4), 0);
  EXPECT_TRUE(std::all_of(bytes + 4, bytes + 64, [](BYTE b) { return b == 0; }));
  GlobalUnlock(handle);
  EXPECT_EQ(global_memory_counts().live_blocks, before.live_blocks);
  EXPECT_EQ(global_memory_counts().live_bytes, before.live_bytes + 60);
  // Smaller again: the first bytes stay.
  EXPECT_EQ(GlobalReAlloc(handle, 2, 0), handle);
  EXPECT_EQ(GlobalSize(handle), 2u);
  EXPECT_EQ(std::memcmp(GlobalLock(handle), "ab", 2), 0);
  GlobalUnlock(handle);
  EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST_F(GlobalReAllocTest, FixedOrLockedBlockGrowsOnlyWhenAllowedToMove) {
  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_NE(fixed, nullptr);
  std::memcpy(fixed, "12345678", 8);
  SetLastError(0);
  // Flags 0 forbid moving, and a fixed block's handle is its address. So growth that cannot happen
  // in place is refused with ERROR_NOT_ENOUGH_MEMORY, and the block keeps its 8 bytes.
  EXPECT_EQ(GlobalReAlloc(fixed, 16, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GlobalSize(fixed), 8u);
  // Smaller, it stays where it is.
  EXPECT_EQ(GlobalReAlloc(fixed, 6, 0), fixed);
  EXPECT_EQ(GlobalSize(fixed), 6u);
  EXPECT_EQ(std::memcmp(fixed, "123456", 6), 0);
  // With GMEM_MOVEABLE the block may move, so the handle returned can differ from fixed and only
  // moved is used from here on.
  HGLOBAL moved = GlobalReAlloc(fixed, 16, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalLock(moved), moved) << "a fixed block's handle is its address";
  EXPECT_EQ(std::memcmp(moved, "123456", 6), 0);
  EXPECT_EQ(GlobalSize(moved), 16u);
  // Only when the block really moved is the old address expected to be unknown, which GlobalSize
  // reports as 0.
  if (moved != fixed) {
    EXPECT_EQ(GlobalSize(fixed), 0u);
  }
  EXPECT_EQ(GlobalFree(moved), nullptr);

  HGLOBAL locked = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(GlobalLock(locked), nullptr);
  // While a movable block is locked, it cannot move without permission, so growth with flags 0
  // fails. With GMEM_MOVEABLE the same handle comes back even though the lock is still held.
  EXPECT_EQ(GlobalReAlloc(locked, 16, 0), nullptr);
  EXPECT_EQ(GlobalReAlloc(locked, 16, GMEM_MOVEABLE), locked);
  GlobalUnlock(locked);
  EXPECT_EQ(GlobalFree(locked), nullptr);
}

TEST_F(GlobalReAllocTest, AFailedGrowthOrAnUnknownHandleChangesNothing) {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 8);
  ASSERT_NE(handle, nullptr);
  std::memcpy(GlobalLock(handle), "kept....", 8);
  GlobalUnlock(handle);
  // The next GlobalAlloc fails. Growing to 1024 bytes must reach that allocation, and the failure
  // must leave the old 8 bytes and size in place.
  winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 1);
  EXPECT_EQ(GlobalReAlloc(handle, 1024, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GlobalSize(handle), 8u);
  EXPECT_EQ(std::memcmp(GlobalLock(handle), "kept....", 8), 0);
  GlobalUnlock(handle);
  EXPECT_EQ(GlobalFree(handle), nullptr);

  int local = 0;
  // The address of a local int was never returned by GlobalAlloc, so it is refused as an invalid
  // handle rather than read.
  EXPECT_EQ(GlobalReAlloc(&local, 8, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
