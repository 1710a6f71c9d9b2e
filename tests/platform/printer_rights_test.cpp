// The spooler's printer access lists against the user's groups, the printer's driver record and
// directory, and its registry mirror.
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The printer name that every test adds to its machine root and then opens.
constexpr char16_t kPrinter[] = u"Office";

// The name is copied into a mutable string because OpenPrinterW takes a non-const pointer. An
// access of 0 passes no defaults, so the user gets whatever rights the access list allows. On
// failure it returns nullptr and leaves OpenPrinterW's last error in place.
HANDLE open(DWORD access) {
  std::u16string name = kPrinter;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, access == 0 ? nullptr : &defaults)) return nullptr;
  return printer;
}

// Stores a REG_DWORD of 1, written as four little-endian bytes, under the value name Probe. The
// tests read SetPrinterDataW's status as a sign of whether the handle may change the printer. A
// handle opened to print only is expected to get ERROR_ACCESS_DENIED.
DWORD write_probe(HANDLE printer) {
  BYTE one[4] = {1, 0, 0, 0};
  std::u16string name = u"Probe";
  return SetPrinterDataW(printer, name.data(), REG_DWORD, one, 4);
}

TEST(PrinterRightsTest, AccessFollowsTheAccessListAndTheUsersGroups) {
  struct Case {
    const char* name;
    const char16_t* groups;
    DWORD requested;  // 0: whatever the user may have
    bool opens;
    DWORD probe;  // the result of changing printer data
  };
  // A request of 0 always opens for Administrators and Users, but only Administrators may then
  // write. Users asking for PRINTER_ALL_ACCESS are refused at open, yet adding Administrators to
  // the same user lets that request through.
  const Case cases[] = {
      {"administrator, no request", u"Administrators", 0, true, ERROR_SUCCESS},
      {"administrator asking for all", u"Administrators", PRINTER_ALL_ACCESS, true, ERROR_SUCCESS},
      {"administrator asking to print only", u"Administrators", PRINTER_ACCESS_USE, true, ERROR_ACCESS_DENIED},
      {"user, no request", u"Users", 0, true, ERROR_ACCESS_DENIED},
      {"user asking for all", u"Users", PRINTER_ALL_ACCESS, false, 0},
      {"user in both groups", u"Users, Administrators", PRINTER_ALL_ACCESS, true, ERROR_SUCCESS},
      {"guest", u"Guests", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh root, so the user and groups set for one case cannot leak into the
    // next.
    winplat::testing::MachineRoot root;
    root.add_printer(kPrinter);
    ASSERT_TRUE(winplat::testing::set_current_user_in_root(root.host_path(), u"Someone", c.groups));
    // Clearing the last error means a denial checked below must come from this open, not from an
    // earlier call.
    SetLastError(0);
    HANDLE printer = open(c.requested);
    EXPECT_EQ(printer != nullptr, c.opens);
    // A refused open skips the probe, so the probe value of 0 in those cases is never compared.
    if (printer == nullptr) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
      continue;
    }
    EXPECT_EQ(write_probe(printer), c.probe);
    ClosePrinter(printer);
  }
}

TEST(PrinterRightsTest, AStoredAccessListIsEnforced) {
  winplat::testing::MachineRoot root;
  root.add_printer(kPrinter);
  // A newly added printer is expected to carry a two-entry access list by default.
  EXPECT_EQ(winplat::testing::printer_dacl_in_root(root.host_path(), kPrinter).size(), 2u);
  // This reverses the default rights: Users get full access and Administrators only read. The
  // probe results below are therefore the opposite of the first test's.
  ASSERT_TRUE(winplat::testing::set_printer_dacl_in_root(root.host_path(), kPrinter,
                                                         {{u"Users", PRINTER_ALL_ACCESS}, {u"Administrators", PRINTER_READ}}));
  winplat::testing::set_current_user_in_root(root.host_path(), u"Alice", u"Users");
  HANDLE printer = open(0);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(write_probe(printer), static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(printer);
  winplat::testing::set_current_user_in_root(root.host_path(), u"Root", u"Administrators");
  printer = open(0);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(write_probe(printer), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ClosePrinter(printer);
  // Setting a list on a printer that was never added fails.
  EXPECT_FALSE(winplat::testing::set_printer_dacl_in_root(root.host_path(), u"Nobody", {}));
}

TEST(PrinterRightsTest, TheDriverRecordAndTheDriverDirectoryWithTheTwoCallSize) {
  winplat::testing::MachineOptions options;
  // The system directory is moved to D:, so the driver directory expected at the end must be
  // derived from it.
  options.system_directory = u"D:\\WINNT\\system32";
  winplat::testing::MachineRoot root(options);
  root.add_printer(kPrinter, u"Test Driver");
  winplat::testing::DriverRecord record{u"Test Driver", u"D:\\drv\\gfx.dll", u"D:\\drv\\data.dat", u"D:\\drv\\ui.dll", {}};
  ASSERT_TRUE(winplat::testing::set_printer_driver_record_in_root(root.host_path(), kPrinter, record));
  HANDLE printer = open(0);
  ASSERT_NE(printer, nullptr);
  DWORD needed = 0;
  SetLastError(0);
  // The first call of the two-call pattern passes no buffer. It fails but reports the size needed
  // in needed.
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The 16 spare bytes filled with 0xAB act as a guard. The byte at offset needed must still hold
  // 0xAB afterwards, showing the call wrote nothing past the size it asked for.
  std::vector<BYTE> buffer(needed + 16, 0xAB);
  // A buffer one byte smaller than needed still fails.
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed - 1, &needed));
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed));
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  // The record gave no version or environment. The spooler is expected to supply version 3 and
  // "Windows NT x86".
  EXPECT_EQ(info->cVersion, 3u);
  EXPECT_EQ(std::u16string(info->pName), u"Test Driver");
  EXPECT_EQ(std::u16string(info->pEnvironment), u"Windows NT x86");
  EXPECT_EQ(std::u16string(info->pConfigFile), u"D:\\drv\\ui.dll");
  EXPECT_EQ(buffer[needed], 0xAB);
  // Level 3 is refused with ERROR_INVALID_LEVEL even though the buffer is large enough.
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 3, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  ClosePrinter(printer);

  WCHAR directory[64];
  EXPECT_FALSE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed));
  // needed counts bytes, including the terminator. sizeof of the char16_t literal gives exactly
  // that: two bytes per character plus two for the null.
  EXPECT_EQ(needed, sizeof(u"D:\\WINNT\\system32\\spool\\drivers\\w32x86"));
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(directory), sizeof directory,
                                         &needed));
  EXPECT_EQ(std::u16string(directory), u"D:\\WINNT\\system32\\spool\\drivers\\w32x86");
}

TEST(PrinterRightsTest, EveryPrinterIsMirroredInTheRegistryAndTheLogonUserIsThere) {
  winplat::testing::MachineRoot root;
  root.add_printer(kPrinter, u"Some Driver");
  HKEY key = nullptr;
  // Adding a printer is expected to create this key, holding the driver name as REG_SZ and the
  // attributes as REG_DWORD.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  WCHAR driver[32] = {};
  DWORD type = 0;
  DWORD bytes = sizeof driver;
  ASSERT_EQ(RegQueryValueExW(key, u"Printer Driver", nullptr, &type, reinterpret_cast<LPBYTE>(driver), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(driver), u"Some Driver");
  DWORD attributes = 0;
  bytes = sizeof attributes;
  EXPECT_EQ(RegQueryValueExW(key, u"Attributes", nullptr, &type, reinterpret_cast<LPBYTE>(&attributes), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  RegCloseKey(key);
  // No user is set in this test, yet the logon key is expected to name Administrator by default.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  WCHAR user[32] = {};
  bytes = sizeof user;
  EXPECT_EQ(RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, reinterpret_cast<LPBYTE>(user), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(user), u"Administrator");
  RegCloseKey(key);
}

TEST(PrinterRightsTest, AConnectionReportsItsServer) {
  winplat::testing::MachineRoot root;
  root.add_printer(kPrinter);
  ASSERT_TRUE(winplat::testing::set_printer_server_in_root(root.host_path(), kPrinter, u"\\\\print01"));
  HANDLE printer = open(0);
  DWORD needed = 0;
  // This call only reports the size needed, so its result is ignored.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, buffer.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  ASSERT_NE(info->pServerName, nullptr);
  EXPECT_EQ(std::u16string(info->pServerName), u"\\\\print01");
  ClosePrinter(printer);
}

}  // namespace
