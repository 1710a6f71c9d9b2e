// Byte-range locks: which ranges another handle, the same handle or another process may take, and
// that they go with their handle and with a process that is killed.
#include "platform/platform_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform_test::PlatformTest;
using platform_test::sentinel_error;

class FileLockTest : public PlatformTest {
 protected:
  const std::u16string path_ = u"C:\\WINDOWS\\Locked.tmp";
};

struct LockCase {
  const char* name;
  DWORD offset_low;
  DWORD offset_high;
  DWORD length_low;
  DWORD length_high;
  DWORD error;  // of a second handle's LockFile while the first holds bytes 100..199; 0: taken
};

class SecondHandleTest : public FileLockTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(SecondHandleTest, TakesOnlyRangesApartFromTheFirstHandles) {
  const auto& c = GetParam();
  HANDLE first = open(path_);
  HANDLE second = open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // The first handle takes offset 100, length 100, which is bytes 100 through 199; every case
  // below is measured against that range.
  ASSERT_TRUE(LockFile(first, 100, 0, 100, 0));
  // A successful LockFile must leave the last error alone, so the sentinel set here is what the
  // success check reads back.
  SetLastError(sentinel_error);
  const BOOL taken = LockFile(second, c.offset_low, c.offset_high, c.length_low, c.length_high);
  EXPECT_EQ(taken != FALSE, c.error == 0);
  EXPECT_EQ(GetLastError(), c.error == 0 ? sentinel_error : c.error);
  CloseHandle(second);
  CloseHandle(first);
}

// RunningIntoIt takes bytes 0 through 100 and so touches byte 100, while EndingJustBefore stops at
// 99. FarPastTheEnd starts at 4 GiB (high offset 1) and still succeeds. ToTheLastAddress spans the
// whole 64-bit range, so it covers 100..199. A zero length is refused outright.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SecondHandleTest,
    ::testing::Values(LockCase{"Same", 100, 0, 100, 0, ERROR_LOCK_VIOLATION},
                      LockCase{"LastByte", 199, 0, 1, 0, ERROR_LOCK_VIOLATION},
                      LockCase{"RunningIntoIt", 0, 0, 101, 0, ERROR_LOCK_VIOLATION},
                      LockCase{"EndingJustBefore", 0, 0, 100, 0, 0},
                      LockCase{"StartingJustAfter", 200, 0, 1, 0, 0},
                      // The file holds no bytes: every range lies past its end.
                      LockCase{"FarPastTheEnd", 0, 1, 1, 0, 0},
                      LockCase{"ToTheLastAddress", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, ERROR_LOCK_VIOLATION},
                      LockCase{"NoBytes", 150, 0, 0, 0, ERROR_INVALID_PARAMETER}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

TEST_F(FileLockTest, AHandleLocksARangeOnceAndUnlocksExactlyWhatItLocked) {
  HANDLE file = open(path_);
  HANDLE other = open(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(LockFile(file, 0, 0, 10, 0));
  SetLastError(sentinel_error);
  // A handle cannot lock bytes it already holds: locking byte 5 inside its own 0..9 is a
  // violation, not a no-op.
  EXPECT_FALSE(LockFile(file, 5, 0, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  SetLastError(sentinel_error);
  // Unlocking must name exactly the range that was locked; half of it, 0..4, counts as not locked.
  EXPECT_FALSE(UnlockFile(file, 0, 0, 5, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  SetLastError(sentinel_error);
  // The other handle cannot release a lock it did not take, even when it names the exact range.
  EXPECT_FALSE(UnlockFile(other, 0, 0, 10, 0)) << "another handle's lock";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  // A range that is still locked keeps the handle that only reads out, ...
  EXPECT_FALSE(LockFile(other, 9, 0, 1, 0));
  EXPECT_TRUE(UnlockFile(file, 0, 0, 10, 0));
  // ... which takes it once it is free, and keeps the first handle out in turn.
  EXPECT_TRUE(LockFile(other, 9, 0, 1, 0));
  // The first handle's 0..9 now overlaps byte 9, which the other handle holds.
  EXPECT_FALSE(LockFile(file, 0, 0, 10, 0));
  // Closing a handle frees what it held.
  CloseHandle(other);
  EXPECT_TRUE(LockFile(file, 0, 0, 10, 0));
  CloseHandle(file);
}

TEST_F(FileLockTest, AHandleWithoutReadOrWriteAccessTakesNoLock) {
  HANDLE file = open(path_, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(sentinel_error);
  // A handle opened with no access at all is refused, while the process test below shows that read
  // access alone is enough.
  EXPECT_FALSE(LockFile(file, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  SetLastError(sentinel_error);
  // The same value no longer names a handle once CloseHandle has run.
  EXPECT_FALSE(LockFile(file, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileLockTest, AnotherProcesssLockHoldsWhileItLivesAndGoesWhenItIsKilled) {
  HANDLE made = open(path_);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  // The child sends its lock result through this pipe, so the parent tries the byte only after the
  // child's lock is in place.
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens its own handle in its own process, with read access only.
    HANDLE file = open(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    const char taken = LockFile(file, 0, 0, 1, 0) ? 'y' : 'n';
    // If the byte cannot be written, the child exits and its write end closes, so the parent's
    // read ends instead of waiting.
    if (::write(held[1], &taken, 1) != 1) ::_exit(1);
    ::pause();  // until killed
    ::_exit(0);
  }
  ::close(held[1]);
  char taken = 0;
  // The parent closed its write end first, so this read returns 0 rather than blocking if the
  // child dies without writing.
  ASSERT_EQ(::read(held[0], &taken, 1), 1);
  ::close(held[0]);
  EXPECT_EQ(taken, 'y');

  HANDLE file = open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  SetLastError(sentinel_error);
  // Byte 0 is held by the still-running child, and this handle from another process must respect
  // it.
  EXPECT_FALSE(LockFile(file, 0, 0, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  ::kill(child, SIGKILL);
  int status = 0;
  // Waiting until the child is reaped makes sure its handles are gone before the lock is tried
  // again.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child was killed rather than closing its handle, and its lock is released all the same.
  EXPECT_TRUE(LockFile(file, 0, 0, 1, 0));
  CloseHandle(file);
}

}  // namespace
