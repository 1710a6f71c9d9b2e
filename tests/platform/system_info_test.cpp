// The system and Windows directories: the two-call size protocol and a configured machine.
#include "platform/platform_test_support.h"

#include <algorithm>

namespace {

using platform_test::sentinel_error;
using winplat::testing::MachineOptions;
using winplat::testing::MachineRoot;

using DirectoryQuery = UINT(WINAPI*)(LPWSTR, UINT);

// One row of the parameterised test: the name becomes the suffix of the test's name, the query is
// the directory function under test, and the expected text is the whole path without its
// terminator.
struct DirectoryCase {
  const char* name;
  DirectoryQuery query;
  std::u16string expected;
};

class DirectoryQueryTest : public ::testing::TestWithParam<DirectoryCase> {
 protected:
  // A machine built from default options; both cases expect its directories to be C:\WINDOWS and
  // C:\WINDOWS\system32.
  MachineRoot root_;
};

TEST_P(DirectoryQueryTest, ReturnsLengthWhenItFitsAndNeededSizeWhenNot) {
  const auto& c = GetParam();
  // The length excludes the terminator: 19 for the system case and 10 for the Windows case.
  const auto length = static_cast<UINT>(c.expected.size());
  // One more than MAX_PATH, so the slot after the terminator can still be read when the first pass
  // offers MAX_PATH characters.
  WCHAR buffer[MAX_PATH + 1];

  // Large and exact-fit buffers get the text and its terminator, and its length back.
  for (const UINT size : {UINT{MAX_PATH}, length + 1}) {
    // Filling with '#' shows afterwards which characters the call wrote.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(c.query(buffer, size), length);
    EXPECT_EQ(std::u16string(buffer), c.expected);
    // The slot after the terminator must still hold '#': the text and one terminator are written,
    // nothing more.
    EXPECT_EQ(buffer[length + 1], u'#');
  }
  // One short, or no buffer at all: the size needed, terminator included, nothing written.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // One short: a system-case buffer of 19 is answered with 20, the size that would fit.
  EXPECT_EQ(c.query(buffer, length), length + 1);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(c.query(nullptr, 0), length + 1);
}

// The lambda names each instance by its case, so failures read as System or Windows rather than as
// an index.
INSTANTIATE_TEST_SUITE_P(Directories, DirectoryQueryTest,
                         ::testing::Values(DirectoryCase{"System", GetSystemDirectoryW, u"C:\\WINDOWS\\system32"},
                                           DirectoryCase{"Windows", GetWindowsDirectoryW, u"C:\\WINDOWS"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfiguredMachineTest, SystemDirectoryOnDriveDIsReportedAndLaidOut) {
  MachineOptions options;
  options.system_directory = u"D:\\WINNT\\system32";
  options.windows_directory = u"D:\\WINNT";
  options.major_version = 5;
  options.minor_version = 0;
  MachineRoot root(options);

  WCHAR buffer[MAX_PATH];
  // 17 is the length of "D:\WINNT\system32" and 8 that of "D:\WINNT", terminators excluded.
  ASSERT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 17u);
  EXPECT_EQ(std::u16string(buffer), u"D:\\WINNT\\system32");
  ASSERT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 8u);
  EXPECT_EQ(std::u16string(buffer), u"D:\\WINNT");

  // The machine is installed: its system folder, the driver folder and the settings folder
  // on the system drive all exist.
  EXPECT_EQ(root.driver_directory(), u"D:\\WINNT\\system32\\spool\\drivers\\w32x86\\3\\");
  // The capitalised path still finds the driver folder, so the lookup ignores case.
  for (const std::u16string folder : {u"D:\\WINNT\\system32", u"D:\\WINNT\\SYSTEM32\\SPOOL\\DRIVERS\\W32X86\\3",
                                      u"D:\\_qumoc"}) {
    SCOPED_TRACE(platform_test::narrow(folder));
    // Exactly the directory flag, with no other bit set.
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  }
  SetLastError(sentinel_error);
  // With the system drive on D, no folder of that name is made on C.
  EXPECT_EQ(GetFileAttributesW(u"C:\\_qumoc"), INVALID_FILE_ATTRIBUTES);
}

TEST(ConfiguredMachineTest, NonAsciiDirectoryNamesSurviveTheConfiguration) {
  MachineOptions options;
  options.windows_directory = u"C:\\Syst\u00E8me \u0416";
  MachineRoot root(options);
  WCHAR buffer[MAX_PATH];
  ASSERT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), options.windows_directory.size());
  EXPECT_EQ(std::u16string(buffer), options.windows_directory);
  // The folder is found with each letter in its other case, the non-ASCII ones included.
  EXPECT_EQ(GetFileAttributesW(u"C:\\SYST\u00C8ME \u0436"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST(ConfiguredMachineTest, SettingsFolderIsLeftOutWhenAsked) {
  MachineOptions options;
  options.create_settings_folder = false;
  MachineRoot root(options);
  SetLastError(sentinel_error);
  // The sentinel set before shows that this failed lookup itself set ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(u"C:\\_qumoc\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
