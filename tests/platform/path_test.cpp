// OS paths in the machine root: drive letters, separators, case, normalisation and limits.
#include "platform/platform_test_support.h"

#include <cstdlib>

namespace {

using platform_test::narrow;
using platform_test::PlatformTest;
using platform_test::sentinel_error;

// Adds nothing to PlatformTest: each test gets that fixture's machine root and its open helper.
class PathTest : public PlatformTest {};

// Each OS path maps under the root's host folder. The drive letter becomes a lower-case folder,
// and both separators count. "." and ".." are resolved, with ".." stopping at the drive. Trailing
// dots and spaces are dropped, paths without a drive land in c, and non-ASCII letters are lowered
// too.
TEST_F(PathTest, MapsEachPathIntoItsDriveFolderInLowerCase) {
  struct Case {
    std::u16string os_path;
    std::string host;  // relative to the root
  };
  const Case cases[] = {
      {u"C:\\WINDOWS\\System32\\Driver.DLL", "c/windows/system32/driver.dll"},
      {u"d:/mixed\\Separators/x", "d/mixed/separators/x"},
      {u"C:\\a\\.\\b\\..\\c\\", "c/a/c"},
      {u"C:\\..\\..\\up", "c/up"},
      {u"C:\\name. . ", "c/name"},
      {u"\\rooted\\on\\c", "c/rooted/on/c"},
      {u"relative\\to\\c", "c/relative/to/c"},
      {u"Z:drive-relative", "z/drive-relative"},
      {u"C:\\\u00C9t\u00C9\\\u0416", "c/\xC3\xA9t\xC3\xA9/\xD0\xB6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.os_path));
    EXPECT_EQ(root_.host_path_of(c.os_path), root_.host_path() / c.host);
  }
}

// The host file is stored under the lower-cased name, so a second spelling opens the same bytes,
// and CREATE_NEW under a third spelling finds the file already there.
TEST_F(PathTest, NamesDifferingOnlyInCaseAreOneFile) {
  HANDLE file = open(u"C:\\WINDOWS\\MiXeD.Dat", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(write_all(file, "abc"));
  CloseHandle(file);
  EXPECT_TRUE(std::filesystem::exists(root_.host_path() / "c/windows/mixed.dat"));

  SetLastError(sentinel_error);
  file = open(u"c:/windows/MIXED.dat", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_rest(file), "abc");
  CloseHandle(file);
  EXPECT_EQ(open(u"C:\\windows\\mixed.DAT", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST_F(PathTest, RefusesBadPathsWithTheOsError) {
  struct Case {
    std::u16string os_path;
    DWORD error;
  };
  const Case cases[] = {
      {u"", ERROR_PATH_NOT_FOUND},
      {u"C:\\wild*card", ERROR_INVALID_NAME},
      {u"C:\\what?", ERROR_INVALID_NAME},
      {u"C:\\a\\stream:name", ERROR_INVALID_NAME},
      {u"C:\\pipe|", ERROR_INVALID_NAME},
      {u"C:\\tab\tname", ERROR_INVALID_NAME},
      {u"1:\\digit-drive", ERROR_INVALID_NAME},
      {u"\\\\server\\share\\file", ERROR_BAD_NETPATH},
      {u"C:\\lone\xD800surrogate", ERROR_INVALID_NAME},
      {u"Q:\\no-such-drive\\file", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.os_path));
    SetLastError(sentinel_error);
    EXPECT_EQ(open(c.os_path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// MAX_PATH counts the terminator, so 259 characters is the longest path accepted and 260 the
// shortest refused, whether opening a file or only querying its attributes.
TEST_F(PathTest, AcceptsUpTo259CharactersAndRefusesLonger) {
  // C:\WINDOWS\ is 11 characters; the name fills the rest.
  const std::u16string folder = u"C:\\WINDOWS\\";
  // Builds a path of exactly length characters below C:\WINDOWS\, with a backslash at every 200th
  // character after it so no name exceeds 199. path_of_length(211) is the folder plus 199 n's and
  // a trailing backslash; path_of_length(259) adds 48 n's inside that folder.
  const auto path_of_length = [&](std::size_t length) {
    std::u16string path = folder;
    while (path.size() < length) path += (path.size() - folder.size()) % 200 == 199 ? u'\\' : u'n';
    return path;
  };
  // Creates that 199-character folder, so the longest path's parent exists and a refusal can only
  // come from the length.
  ASSERT_TRUE(CreateDirectoryW(path_of_length(folder.size() + 200).c_str(), nullptr));

  const std::u16string longest = path_of_length(MAX_PATH - 1);
  HANDLE file = open(longest, GENERIC_WRITE, 0, CREATE_NEW);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(file);

  SetLastError(sentinel_error);
  EXPECT_EQ(open(path_of_length(MAX_PATH), GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(GetFileAttributesW(path_of_length(MAX_PATH + 40).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(PathTest, NewFolderLeavesRoomForAnEightDotThreeName) {
  std::u16string path = u"C:\\";
  while (path.size() < MAX_PATH - 12) path += u'd';
  SetLastError(sentinel_error);
  EXPECT_FALSE(CreateDirectoryW((path + u"d").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
}

// With WINPLAT_ROOT unset, open, GetSystemDirectoryW, GetFileAttributesW and OpenPrinterW all
// fail. Only EXPECT checks sit before the setenv, so the variable is restored even when one of
// them fails.
TEST_F(PathTest, WithoutARootCallsFailCleanly) {
  const std::string saved = std::getenv("WINPLAT_ROOT");
  ::unsetenv("WINPLAT_ROOT");
  WCHAR buffer[MAX_PATH];
  SetLastError(sentinel_error);
  EXPECT_EQ(open(u"C:\\WINDOWS\\x"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 0u);
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), INVALID_FILE_ATTRIBUTES);
  HANDLE printer = nullptr;
  EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(u"Any"), &printer, nullptr));
  ::setenv("WINPLAT_ROOT", saved.c_str(), 1);
  // Once restored, the root is found again on the next call, and the drive root reports only the
  // directory attribute.
  EXPECT_EQ(GetFileAttributesW(u"C:\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
