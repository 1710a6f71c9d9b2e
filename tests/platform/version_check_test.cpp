// GetVersion and the conditional version test against the machine's release and suite.
#include <winplat/testing/machine.h>
#include <winplat/version.h>

#include <gtest/gtest.h>

namespace {

// Asks whether the machine's suite mask holds the terminal suite: with VER_AND on VER_SUITENAME,
// every bit set in wSuiteMask must be present. On a mismatch VerifyVersionInfoW returns FALSE and
// sets the last error.
BOOL is_terminal_services() {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof version;
  version.wSuiteMask = VER_SUITE_TERMINAL;
  return VerifyVersionInfoW(&version, VER_SUITENAME, VerSetConditionMask(0, VER_SUITENAME, VER_AND));
}

TEST(VersionCheckTest, TheVersionWordPacksTheRelease) {
  struct Case {
    DWORD major;
    DWORD minor;
    DWORD word;
  };
  // Each word packs the release: major in the low byte, minor in the next byte, build in the high
  // word. For example, 0x0A280105 is 5.1, build 0x0A28 = 2600.
  for (const Case c : {Case{5, 0, 0x08930005}, Case{5, 1, 0x0A280105}, Case{4, 0, 0x05650004}}) {
    winplat::testing::MachineOptions options;
    options.major_version = c.major;
    options.minor_version = c.minor;
    winplat::testing::MachineRoot root(options);
    EXPECT_EQ(GetVersion(), c.word);
    // The low byte alone is the major version, so it stays below 5 for 4.0 and below 6 for 5.x.
    EXPECT_LT(GetVersion() & 0xFF, c.major == 4 ? 5u : 6u);
  }
}

TEST(VersionCheckTest, TheTerminalServicesSuiteFollowsTheMachine) {
  {
    // The default machine has no terminal suite, so the check fails.
    winplat::testing::MachineRoot root;
    // Clearing first shows that the error read next was set by the failed check itself.
    SetLastError(0);
    EXPECT_FALSE(is_terminal_services());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OLD_WIN_VERSION));
  }
  winplat::testing::MachineOptions options;
  options.terminal_services = true;
  winplat::testing::MachineRoot root(options);
  EXPECT_TRUE(is_terminal_services());
}

TEST(VersionCheckTest, ReleaseConditionsAndBadArguments) {
  winplat::testing::MachineRoot root;  // 5.1
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = 5;
  wanted.dwMinorVersion = 0;
  DWORDLONG at_least = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  at_least = VerSetConditionMask(at_least, VER_MINORVERSION, VER_GREATER_EQUAL);
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, at_least));
  wanted.dwMajorVersion = 6;
  // With major 6 against a 5.1 machine, the major condition fails.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, at_least));
  // A member without a condition, or no member at all, is refused.
  SetLastError(0);
  // A member bit with no condition in the mask is refused as a bad argument rather than matched.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_ARGUMENTS));
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, 0, at_least));
  // Each member's condition takes three bits of the mask. The suite member's bit is 0x40, bit 6,
  // so VER_AND (6) lands at shift 18.
  EXPECT_EQ(VerSetConditionMask(0, VER_SUITENAME, VER_AND), DWORDLONG{6} << 18);
}

}  // namespace
