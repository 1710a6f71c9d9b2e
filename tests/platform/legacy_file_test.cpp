// The 8-bit file calls: _lopen, _lread, _lwrite, _lclose.
#include "platform/platform_test_support.h"

#include <winplat/testing/locale.h>

#include <cstring>

namespace {

using platform_test::bytes_of;
using platform_test::read_host_file;
using platform_test::sentinel_error;
using platform_test::write_host_file;

constexpr UINT kReadWriteError = static_cast<UINT>(HFILE_ERROR);

// Fixture that gives each test its own machine root, so the same OS path always names a fresh host
// file.
class LegacyFileTest : public platform_test::PlatformTest {
 protected:
  // Maps an OS path under this test's root to its host file, so a test can seed bytes before an
  // open and check them after a close without going through the calls under test.
  std::filesystem::path host(std::u16string_view os_path) const { return root_.host_path_of(os_path); }
};

// One open mode with its expected result; `exists` decides whether the file is seeded before
// `_lopen` is tried.
struct OpenCase {
  const char* name;
  int mode;
  bool exists;
  bool opens;
  DWORD error;          // when it does not open
  // Whether a two-byte `_lread` right after the open succeeds, or fails with
  // `ERROR_ACCESS_DENIED`.
  bool can_read;
  bool can_write;
};

class LegacyOpenTest : public LegacyFileTest, public testing::WithParamInterface<OpenCase> {};

// Whatever the access, an existing file is opened at its start and never cut; a missing one
// is never created.
TEST_P(LegacyOpenTest, OpensOnlyExistingFilesAndNeverTruncates) {
  const auto& c = GetParam();
  const auto file = host(u"C:\\data\\state.bin");
  if (c.exists) {
    write_host_file(file, "ABCDEF");
  } else {
    // Only the folder is made, so a missing file fails as file-not-found rather than
    // path-not-found.
    std::filesystem::create_directories(file.parent_path());
  }
  // The sentinel shows whether the call under test set the error itself.
  SetLastError(sentinel_error);
  const HFILE handle = _lopen("C:\\data\\state.bin", c.mode);
  if (!c.opens) {
    EXPECT_EQ(handle, HFILE_ERROR);
    EXPECT_EQ(GetLastError(), c.error);
    // A failed open must leave the file's existence as it was.
    EXPECT_EQ(std::filesystem::exists(file), c.exists);
    return;
  }
  ASSERT_NE(handle, HFILE_ERROR);
  // The file's bytes are checked before any write, so a truncating open fails here for every mode.
  EXPECT_EQ(read_host_file(file), bytes_of("ABCDEF"));

  // The `#` fill shows that exactly two bytes were copied and nothing past them.
  char buffer[4] = {'#', '#', '#', '#'};
  SetLastError(sentinel_error);
  const UINT read = _lread(handle, buffer, 2);
  if (c.can_read) {
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(std::string(buffer, 4), "AB##");
  } else {
    EXPECT_EQ(read, kReadWriteError);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  SetLastError(sentinel_error);
  const UINT written = _lwrite(handle, "xy", 2);
  if (c.can_write) {
    EXPECT_EQ(written, 2u);
  } else {
    EXPECT_EQ(written, kReadWriteError);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(_lclose(handle), 0);
  // A writer starts at the beginning (a reader first moved on by two bytes).
  const char* expected = !c.can_write ? "ABCDEF" : c.can_read ? "ABxyEF" : "xyCDEF";
  // Worked through: for `ReadWrite` the read leaves the offset at 2, so `xy` replaces `CD`; for
  // `Write` the read fails without moving, so `xy` replaces `AB`.
  EXPECT_EQ(read_host_file(file), bytes_of(expected));
}

// Each case's `name` becomes its test's suffix through the lambda below.
INSTANTIATE_TEST_SUITE_P(
    Modes, LegacyOpenTest,
    testing::Values(OpenCase{"Read", OF_READ, true, true, 0, true, false},
                    OpenCase{"Write", OF_WRITE, true, true, 0, false, true},
                    OpenCase{"ReadWrite", OF_READWRITE, true, true, 0, true, true},
                    OpenCase{"ReadDenyNone", OF_READ | OF_SHARE_DENY_NONE, true, true, 0, true, false},
                    OpenCase{"MissingRead", OF_READ, false, false, ERROR_FILE_NOT_FOUND, false, false},
                    OpenCase{"MissingWrite", OF_WRITE, false, false, ERROR_FILE_NOT_FOUND, false, false},
                    OpenCase{"MissingReadWrite", OF_READWRITE, false, false, ERROR_FILE_NOT_FOUND, false, false},
                    OpenCase{"BadAccess", 3, true, false, ERROR_INVALID_PARAMETER, false, false},
                    OpenCase{"BadShare", OF_READ | 0x50, true, false, ERROR_INVALID_PARAMETER, false, false}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// The file is opened with `first`, which stays open while `second` is tried.
struct ShareCase {
  const char* name;
  int first;
  int second;
  bool second_opens;
};

class LegacyShareTest : public LegacyFileTest, public testing::WithParamInterface<ShareCase> {};

TEST_P(LegacyShareTest, ShareModesDecideTheSecondOpen) {
  const auto& c = GetParam();
  write_host_file(host(u"C:\\shared.bin"), "1234");
  const HFILE first = _lopen("C:\\shared.bin", c.first);
  ASSERT_NE(first, HFILE_ERROR);
  SetLastError(sentinel_error);
  const HFILE second = _lopen("C:\\shared.bin", c.second);
  if (c.second_opens) {
    EXPECT_NE(second, HFILE_ERROR);
    EXPECT_EQ(_lclose(second), 0);
  } else {
    EXPECT_EQ(second, HFILE_ERROR);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(_lclose(first), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LegacyShareTest,
    testing::Values(ShareCase{"CompatAllowsAnother", OF_READ, OF_READWRITE, true},
                    ShareCase{"ExclusiveRefusesReaders", OF_READ | OF_SHARE_EXCLUSIVE, OF_READ, false},
                    ShareCase{"DenyWriteAllowsReaders", OF_READ | OF_SHARE_DENY_WRITE, OF_READ, true},
                    ShareCase{"DenyWriteRefusesWriters", OF_READ | OF_SHARE_DENY_WRITE, OF_WRITE, false},
                    ShareCase{"DenyReadRefusesReaders", OF_WRITE | OF_SHARE_DENY_READ, OF_READ, false},
                    ShareCase{"DenyReadAllowsWriters", OF_WRITE | OF_SHARE_DENY_READ, OF_WRITE, true},
                    ShareCase{"WriterBlocksDenyWrite", OF_WRITE, OF_READ | OF_SHARE_DENY_WRITE, false}),
    [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST_F(LegacyFileTest, ReadsAndWritesReportTheirCounts) {
  write_host_file(host(u"C:\\counts.bin"), "abc");
  const HFILE file = _lopen("C:\\counts.bin", OF_READWRITE);
  ASSERT_NE(file, HFILE_ERROR);

  // The buffer is larger than the three-byte file, so the first read comes back short.
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(_lread(file, buffer, 8), 3u);  // short at the end of the file
  EXPECT_EQ(std::string(buffer, 4), "abc#");
  EXPECT_EQ(_lread(file, buffer, 8), 0u);  // nothing left
  EXPECT_EQ(_lwrite(file, "defg", 4), 4u);  // lengthens the file
  EXPECT_EQ(_lwrite(file, "", 0), 0u);      // writes nothing, cuts nothing
  EXPECT_EQ(_lclose(file), 0);
  // The reads left the offset at the end, so the write appends rather than overwrites.
  EXPECT_EQ(read_host_file(host(u"C:\\counts.bin")), bytes_of("abcdefg"));
}

TEST_F(LegacyFileTest, ClosedAndInvalidHandlesAreRefused) {
  write_host_file(host(u"C:\\closed.bin"), "abc");
  const HFILE file = _lopen("C:\\closed.bin", OF_READ);
  ASSERT_NE(file, HFILE_ERROR);
  ASSERT_EQ(_lclose(file), 0);

  char buffer[4];
  // Covers a handle closed just before, `HFILE_ERROR` itself, and zero.
  for (const HFILE handle : {file, HFILE_ERROR, 0}) {
    SCOPED_TRACE(handle);
    SetLastError(sentinel_error);
    EXPECT_EQ(_lread(handle, buffer, 1), kReadWriteError);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(_lwrite(handle, "x", 1), kReadWriteError);
    // Closing a handle that is not open fails as well, so a double close is reported.
    EXPECT_EQ(_lclose(handle), HFILE_ERROR);
  }
  SetLastError(sentinel_error);
  EXPECT_EQ(_lopen(nullptr, OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // An empty name reports `ERROR_PATH_NOT_FOUND`, unlike a null one.
  EXPECT_EQ(_lopen("", OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The 603 characters are past the 260-character `MAX_PATH`.
  const std::string too_long = "C:\\" + std::string(600, 'a');
  EXPECT_EQ(_lopen(too_long.c_str(), OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(_lopen("C:\\missing\\file.bin", OF_READ), HFILE_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(LegacyFileTest, NamesAreInTheAnsiCodePage) {
  winplat::testing::reset_locale();  // code page 1252
  // The file is created through the wide-name open, so `_lopen` reaches it only if it widens its
  // 8-bit name through the ANSI code page.
  const HANDLE created = open(u"C:\\caf\u00E9.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(write_all(created, "menu"));
  CloseHandle(created);

  const HFILE file = _lopen("C:\\CAF\xC9.TXT", OF_READ);  // names compare without regard to case
  ASSERT_NE(file, HFILE_ERROR);
  char buffer[4];
  EXPECT_EQ(_lread(file, buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "menu");
  EXPECT_EQ(_lclose(file), 0);
}

TEST_F(LegacyFileTest, FaultsAndAFullDiskFailTheCalls) {
  write_host_file(host(u"C:\\faults.bin"), "abc");
  winplat::testing::fail_nth_call(winplat::testing::Fault::CreateFile, 1);
  SetLastError(sentinel_error);
  EXPECT_EQ(_lopen("C:\\faults.bin", OF_READ), HFILE_ERROR);
  // The injected fault surfaces as `ERROR_ACCESS_DENIED`, not as a missing file.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  const HFILE file = _lopen("C:\\faults.bin", OF_READWRITE);
  ASSERT_NE(file, HFILE_ERROR);
  char buffer[4];
  winplat::testing::fail_nth_call(winplat::testing::Fault::ReadFile, 1);
  EXPECT_EQ(_lread(file, buffer, 3), kReadWriteError);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_READ_FAULT));

  winplat::testing::set_disk_free_bytes(0);
  // Four bytes at offset 0 of a three-byte file need one new byte, which zero free bytes cannot
  // hold.
  EXPECT_EQ(_lwrite(file, "wxyz", 4), kReadWriteError);  // would lengthen the file by one byte
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  // Two bytes at offset 0 fit inside the existing three, so no free space is needed; the failed
  // write above left the file and the offset as they were, giving `ABc`.
  EXPECT_EQ(_lwrite(file, "AB", 2), 2u);  // overwrites in place: no new space
  EXPECT_EQ(_lclose(file), 0);
  EXPECT_EQ(read_host_file(host(u"C:\\faults.bin")), bytes_of("ABc"));
}

}  // namespace
