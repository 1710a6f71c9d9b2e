// The operating-system version of a configured machine, in both record forms.
#include "platform/platform_test_support.h"

#include <cstring>

namespace {

using platform_test::sentinel_error;
using winplat::testing::MachineOptions;
using winplat::testing::MachineRoot;

TEST(VersionTest, ReportsTheConfiguredReleaseInBothRecordForms) {
  struct Case {
    DWORD major, minor, build;
  };
  for (const Case c : {Case{5, 0, 2195}, Case{5, 1, 2600}, Case{4, 0, 0}}) {
    MachineOptions options;
    options.major_version = c.major;
    options.minor_version = c.minor;
    MachineRoot root(options);

    OSVERSIONINFOEXW ex;
    // Filling with 0xCC means any field the call skips would fail its check, so the CSD text and
    // service-pack checks prove they were written.
    std::memset(&ex, 0xCC, sizeof ex);
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, c.major);
    EXPECT_EQ(ex.dwMinorVersion, c.minor);
    EXPECT_EQ(ex.dwBuildNumber, c.build);
    EXPECT_EQ(ex.dwPlatformId, 2u);
    EXPECT_EQ(ex.szCSDVersion[0], 0);
    EXPECT_EQ(ex.wServicePackMajor, 0);

    // The short form writes nothing past its own 276 bytes.
    struct {
      OSVERSIONINFOW info;
      BYTE guard[8];
    } shortform;
    std::memset(&shortform, 0xCC, sizeof shortform);
    // 276 bytes selects the short form, and the guard bytes after it must keep their fill.
    shortform.info.dwOSVersionInfoSize = 276;
    ASSERT_TRUE(GetVersionExW(&shortform.info));
    EXPECT_EQ(shortform.info.dwMajorVersion, c.major);
    EXPECT_EQ(shortform.info.dwMinorVersion, c.minor);
    for (const BYTE b : shortform.guard) { EXPECT_EQ(b, 0xCC); }
  }
}

TEST(VersionTest, RefusesAnUnknownRecordSize) {
  MachineRoot root;
  // None of these is a record size the call accepts: 0, one byte short of the short form, and two
  // larger values.
  for (const DWORD size : {0u, 275u, 280u, 285u}) {
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = size;
    // The sentinel shows the call replaced the error rather than leaving an earlier one.
    SetLastError(sentinel_error);
    EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The record was zeroed, so a major of 0 shows the refused call wrote nothing.
    EXPECT_EQ(ex.dwMajorVersion, 0u);
  }
  SetLastError(sentinel_error);
  // A null record is reported as an invalid parameter, not as a short buffer.
  EXPECT_FALSE(GetVersionExW(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
