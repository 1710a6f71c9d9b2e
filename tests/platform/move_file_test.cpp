// MoveFileExW: renaming, replacing an existing file, and the refusals the OS gives.
#include "platform/platform_test_support.h"

#include <winplat/installation.h>

namespace {

using platform_test::PlatformTest;
using platform_test::read_host_file;
using platform_test::sentinel_error;
using platform_test::write_host_file;

// Fixture with a source and a target in one folder; host maps an OS path to the file the test root
// keeps for it, so setup and checks touch the files without going through the call under test.
class MoveFileTest : public PlatformTest {
 protected:
  const std::u16string source_ = u"C:\\Data\\New.tmp";
  const std::u16string target_ = u"C:\\Data\\Settings.rst";
  std::filesystem::path host(const std::u16string& path) const { return root_.host_path_of(path); }
};

// One table row: the state before the call, the flags passed, and the result, last error, target
// contents and whether the source is still there afterwards.
struct MoveCase {
  const char* name;
  bool target_exists;
  DWORD flags;
  BOOL result;
  DWORD error;             // sentinel_error: left alone
  const char* target;      // contents afterwards
  bool source_remains;
};

class MoveCaseTest : public MoveFileTest, public ::testing::WithParamInterface<MoveCase> {};

// The source always holds "new" and the target holds "old" only when the row says it exists, so
// the target's bytes afterwards show which file won.
TEST_P(MoveCaseTest, RenamesOrRefusesAsTheOsDoes) {
  const MoveCase& c = GetParam();
  write_host_file(host(source_), "new");
  if (c.target_exists) write_host_file(host(target_), "old");
  // The sentinel lets the successful rows prove that the call left the last error untouched.
  SetLastError(sentinel_error);
  EXPECT_EQ(MoveFileExW(source_.c_str(), target_.c_str(), c.flags), c.result);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(read_host_file(host(target_)), platform_test::bytes_of(c.target));
  EXPECT_EQ(std::filesystem::exists(host(source_)), c.source_remains);
}

// Each row's name field becomes the test's name; the last row passes a flag bit the call refuses,
// leaving both files as they were.
INSTANTIATE_TEST_SUITE_P(
    Moves, MoveCaseTest,
    ::testing::Values(MoveCase{"ToAFreeName", false, 0, TRUE, sentinel_error, "new", false},
                      MoveCase{"OverAFileWithoutReplace", true, 0, FALSE, ERROR_ALREADY_EXISTS, "old", true},
                      MoveCase{"OverAFileWithReplace", true, MOVEFILE_REPLACE_EXISTING, TRUE, sentinel_error, "new",
                               false},
                      MoveCase{"UnknownFlag", true, 0x4, FALSE, ERROR_INVALID_PARAMETER, "old", true}),
    [](const auto& info) { return std::string(info.param.name); });

// No file has been written yet, so C:\Data itself is missing and the error is about the path, not
// the file.
TEST_F(MoveFileTest, MissingSourceOrFolderAndFoldersAreRefused) {
  SetLastError(sentinel_error);
  EXPECT_FALSE(MoveFileExW(source_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Writing the target makes C:\Data, so the same call now fails on the missing source file alone.
  write_host_file(host(target_), "old");
  EXPECT_FALSE(MoveFileExW(source_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  write_host_file(host(source_), "new");
  EXPECT_FALSE(MoveFileExW(source_.c_str(), u"C:\\Missing\\Settings.rst", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder as the target, even with replacing allowed, and a folder as the source are both
  // refused with access denied, and the target keeps "old".
  std::filesystem::create_directories(host(u"C:\\Data\\Folder"));
  EXPECT_FALSE(MoveFileExW(source_.c_str(), u"C:\\Data\\Folder", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileExW(u"C:\\Data\\Folder", u"C:\\Data\\Other", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_host_file(host(target_)), platform_test::bytes_of("old"));

  // A read-only file is not replaced.
  ASSERT_TRUE(SetFileAttributesW(target_.c_str(), FILE_ATTRIBUTE_READONLY));
  // The sentinel is reset so that the error checked next comes from this refusal and not from an
  // earlier call.
  SetLastError(sentinel_error);
  EXPECT_FALSE(MoveFileExW(source_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(read_host_file(host(target_)), platform_test::bytes_of("old"));
  EXPECT_TRUE(std::filesystem::exists(host(source_)));
}

// The paths in the call differ from source_ and target_ only in case, so the move succeeding shows
// that names are matched without regard to case.
TEST_F(MoveFileTest, NamesAreFoldedAndOpenHandlesFollowTheShareRules) {
  write_host_file(host(source_), "new");
  write_host_file(host(target_), "old");
  // A reader that allows deleting does not block the replacement and keeps the old bytes.
  HANDLE reader = open(target_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileExW(u"c:\\DATA\\new.TMP", u"C:\\data\\SETTINGS.RST", MOVEFILE_REPLACE_EXISTING));
  // The reader opened before the replacement still reads the replaced file's bytes.
  EXPECT_EQ(read_rest(reader), "old");
  CloseHandle(reader);
  EXPECT_EQ(read_host_file(host(target_)), platform_test::bytes_of("new"));

  // One that does not allow it blocks it, on either side.
  write_host_file(host(source_), "newer");
  // Without FILE_SHARE_DELETE this handle blocks replacing the target; the one opened on the
  // source below blocks moving it away.
  HANDLE holder = open(target_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  SetLastError(sentinel_error);
  EXPECT_FALSE(MoveFileExW(source_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  holder = open(source_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(MoveFileExW(source_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  // Neither blocked call changed anything, so the target still holds "new" from the first
  // replacement.
  EXPECT_EQ(read_host_file(host(target_)), platform_test::bytes_of("new"));
}

TEST_F(MoveFileTest, AnotherDriveNeedsTheCopyFlag) {
  write_host_file(host(source_), "new");
  // The folder on D: exists, so the first refusal can come only from the drives differing.
  std::filesystem::create_directories(host(u"D:\\Data"));
  SetLastError(sentinel_error);
  EXPECT_FALSE(MoveFileExW(source_.c_str(), u"D:\\Data\\Settings.rst", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SAME_DEVICE));
  EXPECT_TRUE(MoveFileExW(source_.c_str(), u"D:\\Data\\Settings.rst", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(read_host_file(host(u"D:\\Data\\Settings.rst")), platform_test::bytes_of("new"));
  EXPECT_FALSE(std::filesystem::exists(host(source_)));
}

}  // namespace
