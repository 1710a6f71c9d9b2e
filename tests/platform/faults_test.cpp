// Fault injection: each kind fails as the OS reports it and transfers nothing; counting,
// nth and from-nth faults, the full disk, and the reset a new machine root makes.
#include "platform/platform_test_support.h"

#include <cstring>

namespace {

using platform_test::bytes_of;
using platform_test::read_host_file;
using platform_test::sentinel_error;
using winplat::testing::call_count;
using winplat::testing::clear_faults;
using winplat::testing::fail_from_call;
using winplat::testing::fail_nth_call;
using winplat::testing::Fault;
using winplat::testing::set_disk_free_bytes;

// Fixture for the file faults: one data file under the machine root, opened read-write through the
// base class's open helper.
class FaultTest : public platform_test::PlatformTest {
 protected:
  const std::u16string path_ = u"C:\\WINDOWS\\data.tmp";

  // OPEN_ALWAYS creates the file when it is absent, so a CreateFile fault armed before the first
  // call is what keeps the host file from ever existing.
  HANDLE open_data() { return open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS); }
};

TEST_F(FaultTest, FailedAllocationReturnsNullWithOutOfMemory) {
  // The count of fail_nth_call starts when it is armed: 1 makes the very next GlobalAlloc fail.
  fail_nth_call(Fault::GlobalAlloc, 1);
  // The sentinel goes in first, so the later check proves that the failing call set the error
  // itself.
  SetLastError(sentinel_error);
  EXPECT_EQ(GlobalAlloc(GPTR, 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, 0);
}

TEST_F(FaultTest, FailedCreateIsAccessDeniedAndCreatesNothing) {
  fail_nth_call(Fault::CreateFile, 1);
  SetLastError(sentinel_error);
  EXPECT_EQ(open_data(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(std::filesystem::exists(root_.host_path_of(path_)));
}

TEST_F(FaultTest, FailedWriteAndReadTransferNothing) {
  HANDLE file = open_data();
  // 'before' is written first, so the host file's contents show that the failed write added
  // nothing.
  ASSERT_TRUE(write_all(file, "before"));
  fail_nth_call(Fault::WriteFile, 1);
  // done starts at the sentinel, so reading 0 afterwards proves that the failing call wrote it.
  DWORD done = sentinel_error;
  SetLastError(sentinel_error);
  EXPECT_FALSE(WriteFile(file, "lost", 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read_host_file(root_.host_path_of(path_)), bytes_of("before"));

  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  fail_nth_call(Fault::ReadFile, 1);
  char buffer[8];
  // Filled with '#', so any byte the failed read transferred would show in buffer[0].
  std::memset(buffer, '#', sizeof buffer);
  done = sentinel_error;
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(read_rest(file), "before");  // the failed read did not move the pointer
  CloseHandle(file);
}

TEST_F(FaultTest, FailedWritePrinterIsAWriteFaultAndSpoolsNothing) {
  root_.add_printer(u"P");
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"P"), &printer, nullptr));
  DOC_INFO_1W info{const_cast<LPWSTR>(u"doc"), nullptr, nullptr};
  ASSERT_EQ(StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)), 1u);

  // Counting from here, 'one' is call 1 and succeeds, 'two' is call 2 and fails, and 'three'
  // succeeds again. That makes three calls counted and only 'onethree' spooled.
  fail_nth_call(Fault::WritePrinter, 2);
  DWORD written = sentinel_error;
  EXPECT_TRUE(WritePrinter(printer, const_cast<char*>("one"), 3, &written));
  SetLastError(sentinel_error);
  EXPECT_FALSE(WritePrinter(printer, const_cast<char*>("two"), 3, &written));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(WritePrinter(printer, const_cast<char*>("three"), 5, &written));
  EXPECT_EQ(call_count(Fault::WritePrinter), 3u);
  ClosePrinter(printer);
  EXPECT_EQ(root_.job_bytes(u"P"), bytes_of("onethree"));
}

TEST_F(FaultTest, NthAndFromNthCountFromNowAndClearingStopsThem) {
  HANDLE first = GlobalAlloc(GPTR, 1);
  // Two nth faults on one kind both hold. Of the five loop calls, the 2nd and 4th fail. call_count
  // also includes the allocation made before arming, so it reaches 6.
  fail_nth_call(Fault::GlobalAlloc, 2);
  fail_nth_call(Fault::GlobalAlloc, 4);
  std::vector<bool> succeeded;
  std::vector<HGLOBAL> blocks;
  for (int i = 0; i < 5; ++i) {
    blocks.push_back(GlobalAlloc(GPTR, 1));
    succeeded.push_back(blocks.back() != nullptr);
  }
  EXPECT_EQ(succeeded, (std::vector<bool>{true, false, true, false, true}));
  EXPECT_EQ(call_count(Fault::GlobalAlloc), 6u);

  // From call 2 on, counted from arming: the next allocation succeeds and every one after it
  // fails.
  fail_from_call(Fault::GlobalAlloc, 2);
  blocks.push_back(GlobalAlloc(GPTR, 1));
  EXPECT_NE(blocks.back(), nullptr);
  EXPECT_EQ(GlobalAlloc(GPTR, 1), nullptr);
  EXPECT_EQ(GlobalAlloc(GPTR, 1), nullptr);

  // Clearing disarms the faults and sets the count back to zero.
  clear_faults();
  EXPECT_EQ(call_count(Fault::GlobalAlloc), 0u);
  blocks.push_back(GlobalAlloc(GPTR, 1));
  EXPECT_NE(blocks.back(), nullptr);
  for (HGLOBAL block : blocks) GlobalFree(block);
  GlobalFree(first);
}

TEST_F(FaultTest, FullDiskRefusesGrowthButNotOverwritingAndFreesOnDelete) {
  // Ten free bytes: the 8-byte write fits, but 4 more would need 12, so the whole write is refused
  // and none of it lands.
  set_disk_free_bytes(10);
  HANDLE file = open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS);
  ASSERT_TRUE(write_all(file, "12345678"));
  DWORD done = sentinel_error;
  SetLastError(sentinel_error);
  EXPECT_FALSE(WriteFile(file, "abcd", 4, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read_host_file(root_.host_path_of(path_)), bytes_of("12345678"));

  // Overwriting takes no new space; two more bytes still fit.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  ASSERT_TRUE(write_all(file, "ABCD"));
  // At the end, '9A' grows the file to 10 bytes, the limit, so the single 'B' after it is refused.
  SetFilePointer(file, 0, nullptr, FILE_END);
  ASSERT_TRUE(write_all(file, "9A"));
  EXPECT_FALSE(WriteFile(file, "B", 1, &done, nullptr));
  CloseHandle(file);

  // Deleting the file gives its 10 bytes back, so a new file can take all 10.
  ASSERT_TRUE(DeleteFileW(path_.c_str()));
  file = open(path_, GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_TRUE(write_all(file, "0123456789"));
  CloseHandle(file);
  set_disk_free_bytes(~0ULL);
}

TEST(FaultResetTest, NewRootClearsFaultsCountsAndOldHandles) {
  HANDLE old_file = INVALID_HANDLE_VALUE;
  {
    // The first root lives in its own scope, so it is gone before the second is made.
    winplat::testing::MachineRoot first;
    fail_from_call(Fault::WriteFile, 1);
    // This fault and zero free space would fail the later write if they outlived the root. The
    // create below still succeeds, since an empty file takes no space.
    set_disk_free_bytes(0);
    old_file = CreateFileW(u"C:\\WINDOWS\\x", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(old_file, INVALID_HANDLE_VALUE);
  }
  winplat::testing::MachineRoot second;
  EXPECT_EQ(call_count(Fault::WriteFile), 0u);
  // A handle from the first root is unknown to the second, so closing it fails.
  EXPECT_FALSE(CloseHandle(old_file));
  HANDLE file = CreateFileW(u"C:\\WINDOWS\\x", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  DWORD done = 0;
  // This write succeeds because the new root dropped both the WriteFile fault and the zero free
  // space.
  EXPECT_TRUE(WriteFile(file, "x", 1, &done, nullptr));
  CloseHandle(file);
}

}  // namespace
