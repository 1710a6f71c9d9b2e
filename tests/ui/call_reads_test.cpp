// Values read once per call: within one open call the default user name is read from the
// registry once and the same name serves every later step; a new call reads it again.
#include "ui/context/call_reads.h"
#include "ui/context/device_settings.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <string>

namespace {

void set_default_user(const std::u16string& name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::u16string default_user(DWORD size = 33) {
  WCHAR name[64] = {};
  ReadDefaultUserName(name, size);
  return name;
}

TEST(CallReads, TheDefaultUserNameIsReadOncePerCall) {
  winplat::testing::MachineRoot root;
  set_default_user(u"Alice");
  {
    const CallReads call;
    EXPECT_EQ(default_user(), u"Alice");
    set_default_user(u"Bob");
    EXPECT_EQ(default_user(), u"Alice");
    {
      // A step that opens the reads again inside the call keeps the call's.
      const CallReads inner;
      EXPECT_EQ(default_user(), u"Alice");
    }
    EXPECT_EQ(default_user(), u"Alice");
    // A read into a buffer of another size is not served from one of 33: the registry is
    // asked, and "Bob" does not fit in three characters with its end.
    EXPECT_EQ(default_user(3), u"");
  }
  EXPECT_EQ(default_user(), u"Bob");
  const CallReads next;
  EXPECT_EQ(default_user(), u"Bob");
}

}  // namespace
