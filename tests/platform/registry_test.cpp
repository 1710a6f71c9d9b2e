// The registry: keys made and found without regard to case, values read back as stored, the
// OS's size protocol, and a fresh machine root holding only the computer name; and the user's
// name from the machine's configuration.
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using winplat::testing::MachineOptions;
using winplat::testing::MachineRoot;

TEST(Registry, KeysAreCreatedOnceAndFoundWithoutCase) {
  // MachineRoot sets up the machine that the registry calls in this test work on.
  MachineRoot root;
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Tool", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the output handle null.
  EXPECT_EQ(key, nullptr);
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Maker\\Tool", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  // disposition tells a new key from an existing one that was opened.
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The same path in other letter cases finds the key made above.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\MAKER\\tool", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  HKEY below = nullptr;
  // A key opened relative to an open key, with empty names between separators skipped.
  EXPECT_EQ(RegCreateKeyExW(key, u"Sub\\\\Leaf", 0, nullptr, 0, KEY_WRITE, nullptr, &below, nullptr), ERROR_SUCCESS);
  RegCloseKey(below);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Maker\\Tool\\Sub\\Leaf", 0, KEY_READ, &below),
            ERROR_SUCCESS);
  RegCloseKey(below);
  // A key with subkeys stays; a leaf goes.
  EXPECT_EQ(RegDeleteKeyW(key, u"Sub"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(key, u"Sub\\Leaf"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(key, u"Sub\\Leaf", 0, KEY_READ, &below), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Once closed, the handle is stale, so a second close is refused.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST(Registry, ValuesReadBackAsStoredWithTheSizeProtocol) {
  MachineRoot root;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Values", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // Three characters, stored without a terminator: none is added when read.
  const WCHAR text[3] = {u'a', u'b', u'c'};
  ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  const DWORD number = 0x12345678;
  ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);

  DWORD type = 0;
  DWORD size = 0;
  // A null data pointer asks only for the type and size. The name lookup ignores case. The size is
  // 6: three two-byte characters with no terminator.
  EXPECT_EQ(RegQueryValueExW(key, u"TEXT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 6u);
  WCHAR out[4] = {u'x', u'x', u'x', u'x'};
  size = 4;
  // A 4-byte buffer for 6 bytes gives ERROR_MORE_DATA. It reports the needed size in size and
  // leaves the buffer untouched.
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(out), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(out[0], u'x');
  size = sizeof out;
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(out), &size), ERROR_SUCCESS);
  // The fourth character is still 'x', so no terminator was written.
  EXPECT_EQ(std::u16string(out, 4), u"abcx");

  DWORD read = 0;
  size = sizeof read;
  EXPECT_EQ(RegQueryValueExW(key, u"Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(read, number);
  // When a data buffer is given, a null size pointer is refused.
  EXPECT_EQ(RegQueryValueExW(key, u"Number", nullptr, &type, reinterpret_cast<BYTE*>(&read), nullptr),
            ERROR_INVALID_PARAMETER);

  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Deleting a value also ignores case.
  EXPECT_EQ(RegDeleteValueW(key, u"number"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"Number", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  // Queries on a closed key give ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

// Each root has its own registry; installation writes the computer's name.
TEST(Registry, AFreshRootHoldsTheComputerNameOnly) {
  MachineOptions options;
  options.computer_name = u"ACCOUNTS-7";
  options.default_user_name = u"";  // no logon user: nothing under SOFTWARE
  MachineRoot root(options);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  WCHAR name[32] = {};
  DWORD size = sizeof name;
  EXPECT_EQ(RegQueryValueExW(key, u"ComputerName", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"ACCOUNTS-7");
  // The size is 22 bytes: ten characters plus a terminator, two bytes each. Installation stored
  // the name with its terminator.
  EXPECT_EQ(size, 22u);
  RegCloseKey(key);
  // With no logon user there is no SOFTWARE key at all.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(UserName, ComesFromTheMachineConfiguration) {
  MachineOptions options;
  options.user_name = u"jdoe";
  MachineRoot root(options);
  WCHAR name[8] = {};
  // GetUserNameW counts characters including the terminator. A four-character name needs 5, so a
  // size of 4 fails and size is set to the 5 needed.
  DWORD size = 4;
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 5u);
  size = 5;
  ASSERT_TRUE(GetUserNameW(name, &size));
  // On success size still counts the terminator.
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::u16string(name), u"jdoe");
}

TEST(UserName, DefaultsToTheAdministrator) {
  // With no user name given in the options, the administrator's name is reported.
  MachineRoot root;
  WCHAR name[32] = {};
  DWORD size = 32;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(std::u16string(name), u"Administrator");
}

}  // namespace
