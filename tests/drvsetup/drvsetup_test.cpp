// The installer support library as an installer binds it, by ordinal: the language it records in
// langsel.ini and in the version-2 driver folder's qumolang.ini, and the install settings of its
// string table.
#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Install5 = BOOL(WINAPI*)(DWORD, DWORD, const char*, DWORD, const char*);
using Install4 = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD);

// Fixture that installs the built library as drvsetup.dll in the machine root's driver directory,
// loads it and creates the version-2 folder under the system directory's spool\drivers\w32x86,
// where both ini files live; the load is not checked here, so every test asserts module_ first.
class DrvsetupTest : public ::testing::Test {
 protected:
  DrvsetupTest() {
    root_.install_driver_file(u"drvsetup.dll", winplat::testing::built_library_directory() / "libdrvsetup.so");
    module_ = LoadLibraryW((root_.driver_directory() + u"drvsetup.dll").c_str());
    std::array<WCHAR, MAX_PATH> system{};
    GetSystemDirectoryW(system.data(), MAX_PATH);
    drivers_ = std::u16string(system.data()) + u"\\spool\\drivers\\w32x86";
    // The folder must exist before any test runs, because writing qumolang.ini fails without it;
    // AFailedWriteIsTheResult removes it to get that failure.
    CreateDirectoryW((drivers_ + u"\\2").c_str(), nullptr);
  }
  ~DrvsetupTest() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  FARPROC by_ordinal(WORD ordinal) const {
    // The ordinal travels in the name pointer's low word with the high bits zero, which is how
    // GetProcAddress tells an ordinal from a name.
    return GetProcAddress(module_, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
  }
  // Every installing export takes the section third and the locale text last; the other three
  // arguments are zero throughout these tests.
  Install5 install(WORD ordinal) const { return winplat::proc_cast<Install5>(by_ordinal(ordinal)); }

  std::u16string langsel() const { return drivers_ + u"\\langsel.ini"; }
  std::u16string qumolang() const { return drivers_ + u"\\2\\qumolang.ini"; }
  static std::u16string read(const std::u16string& file, const char16_t* section, const char16_t* key) {
    std::array<WCHAR, 256> value{};
    GetPrivateProfileStringW(section, key, u"<none>", value.data(), 256, file.c_str());
    return value.data();
  }

  winplat::testing::MachineRoot root_;
  HMODULE module_ = nullptr;
  std::u16string drivers_;
};

// Each language code is a multiple of 4096: "0407" gives 1 × 4096 = 4096, "0411" gives 15 × 4096 =
// 61440. The "040c" and "040C" rows show that letter case is ignored.
TEST_F(DrvsetupTest, TheLocaleTextsLastTwoCharactersChooseTheLanguage) {
  ASSERT_NE(module_, nullptr);
  const struct {
    const char* locale;
    const char16_t* code;
    const char16_t* tag;
  } cases[] = {
      {"0407", u"4096", u"LAN_DE"},   {"0409", u"0", u"LAN_EN"},     {"040c", u"8192", u"LAN_FR"},
      {"040C", u"8192", u"LAN_FR"},   {"0410", u"12288", u"LAN_IT"}, {"0413", u"16384", u"LAN_NL"},
      {"040a", u"20480", u"LAN_ES"},  {"041D", u"24576", u"LAN_SVE"}, {"041d", u"24576", u"LAN_SVE"},
      {"0414", u"28672", u"LAN_NO"},  {"0406", u"32768", u"LAN_DAN"}, {"0411", u"61440", u"LAN_JPN"},
      // Not in the table, more than four characters, too short or absent: English.
      {"0416", u"0", u"LAN_EN"},      {"04070", u"0", u"LAN_EN"},   {"07", u"0", u"LAN_EN"},
      {"7", u"0", u"LAN_EN"},         {"", u"0", u"LAN_EN"},        {nullptr, u"0", u"LAN_EN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale == nullptr ? "NULL" : c.locale);
    // Ordinal 6 records only the numeric code, under fWinLan in langsel.ini.
    ASSERT_TRUE(install(6)(0, 0, "Setup", 0, c.locale));
    EXPECT_EQ(read(langsel(), u"Setup", u"fWinLan"), c.code);
    for (const WORD ordinal : {7, 11, 13}) {  // one routine under three names
      // Deleting the key before each call (a null value deletes it) keeps a tag left by the
      // previous ordinal or case from passing the check.
      WritePrivateProfileStringW(u"Setup", u"Language", nullptr, qumolang().c_str());
      ASSERT_TRUE(install(ordinal)(0, 0, "Setup", 0, c.locale));
      EXPECT_EQ(read(qumolang(), u"Setup", u"Language"), c.tag);
    }
  }
}

TEST_F(DrvsetupTest, TheSectionIsCutTo63CharactersAndANullSectionWritesNothing) {
  ASSERT_NE(module_, nullptr);
  const std::string long_name(80, 'S');
  // An 80-character section is stored under its first 63 characters: the 63-character name finds
  // the value and the 64-character name does not.
  ASSERT_TRUE(install(6)(0, 0, long_name.c_str(), 0, "0407"));
  EXPECT_EQ(read(langsel(), std::u16string(63, u'S').c_str(), u"fWinLan"), u"4096");
  EXPECT_EQ(read(langsel(), std::u16string(64, u'S').c_str(), u"fWinLan"), u"<none>");

  EXPECT_FALSE(install(6)(0, 0, nullptr, 0, "0407"));
  EXPECT_FALSE(install(7)(0, 0, nullptr, 0, "0407"));
  // qumolang.ini is still absent because no call in this test reached ordinal 7 with a section, so
  // the failed null-section call created nothing.
  EXPECT_EQ(GetFileAttributesW(qumolang().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DrvsetupTest, AFailedWriteIsTheResult) {
  ASSERT_NE(module_, nullptr);
  // Without the version-2 folder the language ini cannot be written.
  RemoveDirectoryW((drivers_ + u"\\2").c_str());
  EXPECT_FALSE(install(7)(0, 0, "Setup", 0, "0407"));
}

// Ordinals run from 1 to 13 with 3 left unused. The steps that only take four DWORDs succeed and
// leave langsel.ini unwritten.
TEST_F(DrvsetupTest, OrdinalsNameTheExportsAndTheOtherStepsDoNothing) {
  ASSERT_NE(module_, nullptr);
  const struct {
    WORD ordinal;
    const char* name;
  } exports[] = {{1, "DllEntryPoint"},   {2, "OkaVigInstall"},   {4, "OkaVigInstall2"},  {5, "OkaVigInstall3"},
                 {6, "OkaVigInstall4"},  {7, "OkaVigInstall5"},  {8, "OkaVigInstall6"},  {9, "OkaVigInstall7"},
                 {10, "OkaVigInstall8"}, {11, "OkaVigInstall9"}, {12, "OkaVigInstall10"}, {13, "OkaVigInstall11"}};
  for (const auto& e : exports) {
    SCOPED_TRACE(e.name);
    EXPECT_NE(by_ordinal(e.ordinal), nullptr);
    EXPECT_EQ(by_ordinal(e.ordinal), GetProcAddress(module_, e.name));
  }
  EXPECT_EQ(by_ordinal(3), nullptr);
  EXPECT_EQ(by_ordinal(14), nullptr);
  for (const WORD ordinal : {2, 4, 5, 8, 9, 10, 12}) {
    EXPECT_TRUE(winplat::proc_cast<Install4>(by_ordinal(ordinal))(0, 0, 0, 0));
  }
  EXPECT_EQ(GetFileAttributesW(langsel().c_str()), INVALID_FILE_ATTRIBUTES);
}

// LoadStringW returns the length copied, so a result of 0 means the ID is missing from the table.
TEST_F(DrvsetupTest, TheStringTableHoldsTheInstallSettings) {
  ASSERT_NE(module_, nullptr);
  const struct {
    UINT id;
    const char16_t* text;
  } rows[] = {
      {2002, u"Win32 x86"},
      {2005, u"1800000"},
      {2013, u"zdinit"},
      {2024, u"Version"},
      {3501, u"System\\CurrentControlSet\\control\\Print\\Environments\\Windows 4.0\\Drivers\\"},
      {3503, u"System\\CurrentControlSet\\control\\Print\\Monitors\\OKAVA Language Monitor"},
      {3507, u"IdleTimeoutOther"},
  };
  for (const auto& row : rows) {
    std::array<WCHAR, 256> text{};
    EXPECT_GT(LoadStringW(reinterpret_cast<HINSTANCE>(module_), row.id, text.data(), 256), 0) << row.id;
    EXPECT_EQ(std::u16string(text.data()), row.text) << row.id;
  }
}

}  // namespace
