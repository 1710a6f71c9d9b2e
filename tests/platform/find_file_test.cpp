// Finding files: which names of a folder a pattern finds, in which order, what is told of each,
// and the errors at the ends.
#include "platform/platform_test_support.h"

#include <winplat/installation.h>

#include <string>
#include <vector>

namespace {

using platform_test::PlatformTest;
using platform_test::sentinel_error;
using platform_test::write_host_file;

class FindFileTest : public PlatformTest {
 protected:
  void SetUp() override {
    // Each literal is copied into a std::string, and that string is also the file's content, so
    // list.ini holds the 8 bytes that the attribute test reads back as nFileSizeLow.
    for (const std::string name :
         {"list.ini", "list.ini.~00", "list.ini.~07.lock", "list.ini.~7", "other.ini", "a.txt"}) {
      // Widening char by char into a std::u16string works only because every name is ASCII;
      // host_path_of turns the emulated path into the host file to write.
      write_host_file(root_.host_path_of(folder_ + std::u16string(name.begin(), name.end())), name);
    }
    // sub.ini is made as a directory, so the "*.ini" and "*" cases show that folders match
    // patterns like files.
    std::filesystem::create_directories(root_.host_path_of(folder_ + u"sub.ini"));
  }

  // Every name the pattern finds, through FindFirstFileW and FindNextFileW; the error that ended
  // the search goes to *ended.
  std::vector<std::string> found(const std::u16string& pattern, DWORD* ended) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data{};
    // The sentinel is set first so the error read afterwards comes from this search and not from
    // an earlier call.
    SetLastError(sentinel_error);
    const HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    // When the first call fails there is no handle to close and the list stays empty; the error
    // then tells "nothing matched" (ERROR_FILE_NOT_FOUND) from "no such folder"
    // (ERROR_PATH_NOT_FOUND).
    if (search == INVALID_HANDLE_VALUE) {
      *ended = GetLastError();
      return names;
    }
    // A do-while is used because FindFirstFileW has already put the first match into data.
    do {
      names.push_back(platform_test::narrow(data.cFileName));
    } while (FindNextFileW(search, &data));
    *ended = GetLastError();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(FindClose(search));
    return names;
  }

  // The trailing backslash lets patterns and names be appended directly.
  const std::u16string folder_ = u"C:\\Settings\\";
};

// One row of the pattern table; name becomes the gtest parameter name, so it may hold only
// letters, digits and underscores.
struct PatternCase {
  const char* name;
  const char16_t* pattern;
  std::vector<std::string> names;
  DWORD error;  // that ends the search
};

class PatternTest : public FindFileTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(PatternTest, FindsTheMatchingNamesInOrder) {
  const auto& c = GetParam();
  DWORD ended = 0;
  EXPECT_EQ(found(folder_ + c.pattern, &ended), c.names);
  EXPECT_EQ(ended, c.error);
}

// The cases show several rules. "LIST.INI.~*" matches lower-case names, so matching ignores case.
// "?" takes exactly one character, so "~7" matches and "~00" does not. "*.~*.*" matches
// "list.ini.~00", which has no dot after the tilde. The folder sub.ini is found by "*.ini". A
// pattern that matches nothing gives ERROR_FILE_NOT_FOUND, while "..\\Missing\\*" (C:\Missing)
// gives ERROR_PATH_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternTest,
    ::testing::Values(
        PatternCase{"CopiesBeside", u"LIST.INI.~*", {"list.ini.~00", "list.ini.~07.lock", "list.ini.~7"},
                    ERROR_NO_MORE_FILES},
        PatternCase{"OneCharacter", u"list.ini.~?", {"list.ini.~7"}, ERROR_NO_MORE_FILES},
        PatternCase{"StarsInTheMiddle", u"*.~*.lock", {"list.ini.~07.lock"}, ERROR_NO_MORE_FILES},
        // A "." before a "*" also matches the end of a name.
        PatternCase{"DotStarWithoutADot", u"*.~*.*", {"list.ini.~00", "list.ini.~07.lock", "list.ini.~7"},
                    ERROR_NO_MORE_FILES},
        PatternCase{"AFolderToo", u"*.ini", {"list.ini", "other.ini", "sub.ini"}, ERROR_NO_MORE_FILES},
        PatternCase{"ExactName", u"Other.ini", {"other.ini"}, ERROR_NO_MORE_FILES},
        PatternCase{"Everything", u"*", {"a.txt", "list.ini", "list.ini.~00", "list.ini.~07.lock", "list.ini.~7",
                                          "other.ini", "sub.ini"}, ERROR_NO_MORE_FILES},
        PatternCase{"Nothing", u"*.dat", {}, ERROR_FILE_NOT_FOUND},
        PatternCase{"NoFolder", u"..\\Missing\\*", {}, ERROR_PATH_NOT_FOUND}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

// The test marks list.ini.~7 read-only and starts a search over "list.ini*". After the first
// result it deletes list.ini.~00, expects the search to skip it, and then checks the handle's end
// and a double close.
TEST_F(FindFileTest, TellsEachFilesMarksAndSizeAndPassesOverOneRemovedMeanwhile) {
  ASSERT_TRUE(SetFileAttributesW((folder_ + u"list.ini.~7").c_str(), FILE_ATTRIBUTE_READONLY));
  WIN32_FIND_DATAW data{};
  const HANDLE search = FindFirstFileW((folder_ + u"list.ini*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform_test::narrow(data.cFileName), "list.ini");
  // Eight bytes: the file's content is its own name, "list.ini".
  EXPECT_EQ(data.nFileSizeLow, 8u);
  // A file written without any marks reports only FILE_ATTRIBUTE_ARCHIVE.
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // Deleted after the search began but before it reached that name; the next result must be the
  // name after it.
  ASSERT_TRUE(DeleteFileW((folder_ + u"list.ini.~00").c_str()));
  ASSERT_TRUE(FindNextFileW(search, &data));
  EXPECT_EQ(platform_test::narrow(data.cFileName), "list.ini.~07.lock");
  ASSERT_TRUE(FindNextFileW(search, &data));
  EXPECT_EQ(platform_test::narrow(data.cFileName), "list.ini.~7");
  // The read-only mark set at the start comes back together with the archive mark.
  EXPECT_EQ(data.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  SetLastError(sentinel_error);
  // Past the last match the call fails and sets ERROR_NO_MORE_FILES, which replaces the sentinel.
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  SetLastError(sentinel_error);
  // The handle is gone after the first FindClose, so closing it again fails with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
