// The private-profile calls: GetPrivateProfileStringW, GetPrivateProfileIntW and
// WritePrivateProfileStringW.
#include "platform/platform_test_support.h"

#include <winplat/ini.h>
#include <winplat/testing/locale.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace {

using platform_test::bytes_of;
using platform_test::narrow;
using platform_test::read_host_file;
using platform_test::sentinel_error;
using platform_test::write_host_file;

constexpr WCHAR kFill = u'#';  // what the caller's buffer held before the call
// The path as the calls see it. ini_file() gives where that file lies on the host.
constexpr const WCHAR* kIni = u"C:\\settings\\test.ini";

// Renders text for failure messages. A zero unit shows as \0 so embedded terminators can be seen,
// units below 0x80 as themselves, and anything else as '?'.
std::string readable(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c == 0) {
      out += "\\0";
    } else {
      out += c < 0x80 ? static_cast<char>(c) : '?';
    }
  }
  return out;
}

// Encodes text as UTF-16 with its byte order mark first: FE FF for big-endian, FF FE for
// little-endian. For example, 'A' (0x0041) gives 00 41 big-endian and 41 00 little-endian.
std::vector<BYTE> utf16_bytes(std::u16string_view text, bool big_endian) {
  std::vector<BYTE> bytes = big_endian ? std::vector<BYTE>{0xFE, 0xFF} : std::vector<BYTE>{0xFF, 0xFE};
  for (const char16_t unit : text) {
    const auto low = static_cast<BYTE>(unit & 0xFF);
    const auto high = static_cast<BYTE>(unit >> 8);
    bytes.push_back(big_endian ? high : low);
    bytes.push_back(big_endian ? low : high);
  }
  return bytes;
}

class IniTest : public platform_test::PlatformTest {
 protected:
  // The locale is reset on both sides because several tests change the ANSI code page. The folder
  // of kIni is created so writes to it can succeed.
  void SetUp() override {
    winplat::testing::reset_locale();
    std::filesystem::create_directories(ini_file().parent_path());
  }
  void TearDown() override { winplat::testing::reset_locale(); }

  std::filesystem::path ini_file() const { return root_.host_path_of(kIni); }
  void write_ini(std::string_view bytes) const { write_host_file(ini_file(), bytes); }
  void write_ini(const std::vector<BYTE>& bytes) const {
    write_ini(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  std::vector<BYTE> ini_bytes() const { return read_host_file(ini_file()); }

  // Calls GetPrivateProfileStringW with a buffer of size units (and two more to see that
  // nothing is written past it) and checks the result, the units written and what stayed.
  testing::AssertionResult reads(const WCHAR* section, const WCHAR* key, const WCHAR* fallback, DWORD size,
                                 DWORD expected_result, std::u16string expected_units,
                                 const WCHAR* file = kIni) const {
    // Holds size units plus two spare units of fill. Anything written beyond the expected units,
    // the spares included, breaks the comparison below.
    std::u16string buffer(size + 2, kFill);
    const DWORD result = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, file);
    // The expected units followed by fill to the full length. For example, size 8 expecting
    // "1234567\0" adds two # units.
    std::u16string expected = expected_units + std::u16string(buffer.size() - expected_units.size(), kFill);
    if (result != expected_result || buffer != expected) {
      return testing::AssertionFailure() << "returned " << result << " with \"" << readable(buffer) << "\", expected "
                                         << expected_result << " with \"" << readable(expected) << "\"";
    }
    return testing::AssertionSuccess();
  }
};

// Mixes line ends (\r\n, bare \n, and a bare \r after the second header). It also has a comment
// line, a key without '=', a header with text after its bracket, and a second section whose name
// differs only in case.
constexpr const char* kSample =
    "; printers of this machine\r\n"
    "[Printer One]\r\n"
    "UserCode = 1\r\n"
    "UserCodeString=\"12345678\"\r\n"
    "Quoted='single'\r\n"
    "Mismatch=\"abc'\r\n"
    "Spaces =   padded value   \r\n"
    "Empty=\r\n"
    "NoEquals\n"
    "; Commented=1\n"
    "\n"
    "[ Second ]  trailing text\r"
    "key=second\r\n"
    "[printer one]\r\n"
    "Later=in a second section of the same name\r\n";

TEST_F(IniTest, StringLookupsReturnTheValueOrTheDefault) {
  write_ini(kSample);
  struct Case {
    const char* name;
    const WCHAR* section;
    const WCHAR* key;
    const WCHAR* fallback;
    DWORD size;
    DWORD result;
    std::u16string units;  // written, terminator included
  };
  // When a value does not fit, size - 1 units and a terminator are written and size - 1 is
  // returned: 8 gives 7, and 1 gives only the terminator and 0. A value that fits returns its
  // length without the terminator. A default loses its trailing blanks too, as "dflt \t " shows.
  const Case cases[] = {
      {"plain", u"Printer One", u"UserCode", u"x", 16, 1, std::u16string(u"1\0", 2)},
      {"names without regard to case", u"PRINTER ONE", u"usercode", u"x", 16, 1, std::u16string(u"1\0", 2)},
      {"names without their blanks", u"  Printer One ", u" UserCode\t", u"x", 16, 1, std::u16string(u"1\0", 2)},
      {"double quotes stripped", u"Printer One", u"UserCodeString", u"x", 16, 8, std::u16string(u"12345678\0", 9)},
      {"exact fit", u"Printer One", u"UserCodeString", u"x", 9, 8, std::u16string(u"12345678\0", 9)},
      {"one short is cut", u"Printer One", u"UserCodeString", u"x", 8, 7, std::u16string(u"1234567\0", 8)},
      {"size one", u"Printer One", u"UserCodeString", u"x", 1, 0, std::u16string(u"\0", 1)},
      {"single quotes stripped", u"Printer One", u"Quoted", u"x", 16, 6, std::u16string(u"single\0", 7)},
      {"unmatched quotes kept", u"Printer One", u"Mismatch", u"x", 16, 5, std::u16string(u"\"abc'\0", 6)},
      {"value without its blanks", u"Printer One", u"Spaces", u"x", 16, 12, std::u16string(u"padded value\0", 13)},
      {"an empty value is a value", u"Printer One", u"Empty", u"x", 16, 0, std::u16string(u"\0", 1)},
      {"a key without '=' has no value", u"Printer One", u"NoEquals", u"dflt", 16, 4, std::u16string(u"dflt\0", 5)},
      {"comments are no keys", u"Printer One", u"; Commented", u"dflt", 16, 4, std::u16string(u"dflt\0", 5)},
      {"missing key", u"Printer One", u"Other", u"dflt \t ", 16, 4, std::u16string(u"dflt\0", 5)},
      {"missing key, no default", u"Printer One", u"Other", nullptr, 16, 0, std::u16string(u"\0", 1)},
      {"default cut", u"Printer One", u"Other", u"defaultvalue", 4, 3, std::u16string(u"def\0", 4)},
      {"header text after the bracket", u"Second", u"key", u"x", 16, 6, std::u16string(u"second\0", 7)},
      {"first section of a name only", u"Printer One", u"Later", u"no", 16, 2, std::u16string(u"no\0", 3)},
      {"missing section", u"Nowhere", u"UserCode", u"dflt", 16, 4, std::u16string(u"dflt\0", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(reads(c.section, c.key, c.fallback, c.size, c.result, c.units));
  }
  std::u16string buffer(4, kFill);
  // Size 0 writes nothing at all, not even a terminator, and returns 0.
  EXPECT_EQ(GetPrivateProfileStringW(u"Printer One", u"UserCode", u"x", buffer.data(), 0, kIni), 0u);
  EXPECT_EQ(buffer, std::u16string(4, kFill));
}

TEST_F(IniTest, SectionAndKeyListsEndInTwoZerosAndAreCutToFit) {
  write_ini(kSample);
  // Each name is followed by its zero, and the list ends in one more zero. "Printer One" 12 +
  // "Second" 7 + "printer one" 12 = 31 units, 32 with the final zero. Repeated names stay listed,
  // and 31 is returned.
  const std::u16string sections(u"Printer One\0Second\0printer one\0\0", 32);
  // Only the first section's keys are listed, NoEquals among them although it has no value: 62
  // units plus the final zero. Later, in the second same-named section, is not listed.
  const std::u16string keys(u"UserCode\0UserCodeString\0Quoted\0Mismatch\0Spaces\0Empty\0NoEquals\0\0", 63);
  struct Case {
    const char* name;
    const WCHAR* section;
    DWORD size;
    DWORD result;
    std::u16string units;
  };
  // A list that does not fit is cut inside a name and still ends in two zeros, and size - 2 is
  // returned. 31 units give 29, and 20 give 18. Two units give just the two zeros, and one unit
  // gives a single zero.
  const Case cases[] = {
      {"sections, large", nullptr, 64, 31, sections},
      {"sections, exact fit", nullptr, 32, 31, sections},
      {"sections, one short", nullptr, 31, 29, std::u16string(u"Printer One\0Second\0printer on\0\0", 31)},
      {"sections, cut after a name", nullptr, 20, 18, std::u16string(u"Printer One\0Second\0\0", 20)},
      {"sections, two units", nullptr, 2, 0, std::u16string(u"\0\0", 2)},
      {"sections, one unit", nullptr, 1, 0, std::u16string(u"\0", 1)},
      {"keys, large", u"printer one", 80, 62, keys},
      {"keys, one short", u"printer one", 62, 60, std::u16string(keys.substr(0, 60)) + std::u16string(u"\0\0", 2)},
      {"keys of a missing section", u"Nowhere", 16, 0, std::u16string(u"\0\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(reads(c.section, nullptr, u"ignored", c.size, c.result, c.units));
  }
}

// A missing file gives the default and ERROR_FILE_NOT_FOUND. A section list gives two zeros only.
// Reading never creates the file.
TEST_F(IniTest, AMissingFileGivesTheDefaultAndSaysSo) {
  SetLastError(sentinel_error);
  EXPECT_TRUE(reads(u"Printer", u"UserCode", u"7", 8, 1, std::u16string(u"7\0", 2)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(reads(nullptr, nullptr, nullptr, 8, 0, std::u16string(u"\0\0", 2)));
  SetLastError(sentinel_error);
  EXPECT_EQ(GetPrivateProfileIntW(u"Printer", u"UserCode", 9, kIni), 9u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(ini_file()));
}

TEST_F(IniTest, IntegersAreTheLeadingDecimalDigits) {
  struct Case {
    const char* text;  // nullptr: no such key
    INT fallback;
    UINT result;
  };
  // Quotes are stripped before digits are read. -1 wraps to 0xFFFFFFFF as a UINT. 4294967297 is
  // 2^32 + 1 and wraps to 1. 0x10 stops at the x and gives 0. Non-digits give 0, while an empty
  // value gives the fallback as a missing key does.
  const Case cases[] = {
      {"5", 9, 5},         {"  42abc", 9, 42},  {"-1", 9, 0xFFFFFFFFu},   {"+7", 9, 7},
      {"abc", 9, 0},       {"", 9, 9},          {"\"12\"", 9, 12},        {"0x10", 9, 0},
      {"4294967297", 9, 1}, {nullptr, 9, 9},    {nullptr, -2, 0xFFFFFFFEu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "missing" : c.text);
    // Each case rewrites the whole file, with no key line at all when text is null.
    write_ini(std::string("[Printer]\r\n") + (c.text == nullptr ? "" : std::string("UserCode=") + c.text + "\r\n"));
    EXPECT_EQ(GetPrivateProfileIntW(u"printer", u"usercode", c.fallback, kIni), c.result);
  }
}

// Each write changes only its own line; comments, blank lines and other spellings stay.
TEST_F(IniTest, WritesCreateChangeAndDeleteLines) {
  struct Step {
    const char* name;
    const WCHAR* section;
    const WCHAR* key;
    const WCHAR* value;
    const char* file;  // nullptr: there is still no file
  };
  // Each step works on the file the step before left, so the order matters. A new section comes
  // after a blank line. A new key goes before that blank line. A deleted section takes its header
  // and keys but leaves the blank line before it.
  const Step steps[] = {
      {"deleting in a missing file creates nothing", u"Printer", u"UserCode", nullptr, nullptr},
      {"a new file", u"Printer", u"UserCode", u"1", "[Printer]\r\nUserCode=1\r\n"},
      {"a new key", u"printer", u"UserCodeString", u"abc", "[Printer]\r\nUserCode=1\r\nUserCodeString=abc\r\n"},
      {"a new section", u"Other", u"k", u"v",
       "[Printer]\r\nUserCode=1\r\nUserCodeString=abc\r\n\r\n[Other]\r\nk=v\r\n"},
      {"a changed value keeps the key's spelling", u" PRINTER ", u"usercode", u"0",
       "[Printer]\r\nUserCode=0\r\nUserCodeString=abc\r\n\r\n[Other]\r\nk=v\r\n"},
      {"a key goes before the blank line", u"Printer", u"Third", u"3",
       "[Printer]\r\nUserCode=0\r\nUserCodeString=abc\r\nThird=3\r\n\r\n[Other]\r\nk=v\r\n"},
      {"a deleted key", u"Printer", u"UserCodeString", nullptr,
       "[Printer]\r\nUserCode=0\r\nThird=3\r\n\r\n[Other]\r\nk=v\r\n"},
      {"a deleted section", u"other", nullptr, nullptr, "[Printer]\r\nUserCode=0\r\nThird=3\r\n\r\n"},
      {"an empty value", u"Printer", u"Third", u"", "[Printer]\r\nUserCode=0\r\nThird=\r\n\r\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_TRUE(WritePrivateProfileStringW(step.section, step.key, step.value, kIni));
    if (step.file == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(ini_file()));
    } else {
      EXPECT_EQ(ini_bytes(), bytes_of(step.file));
    }
  }

  // Comments, a line without '=' and the note must all survive. Deleting section B removes its
  // header and its key line.
  write_ini("; keep me\r\n[A]\r\n;note\r\nx=1\r\nunknown line\r\n[B]\r\ny=2\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(u"A", u"x", u"2", kIni));
  EXPECT_TRUE(WritePrivateProfileStringW(u"B", nullptr, nullptr, kIni));
  EXPECT_EQ(ini_bytes(), bytes_of("; keep me\r\n[A]\r\n;note\r\nx=2\r\nunknown line\r\n"));
}

TEST_F(IniTest, FilesAreWrittenBackInTheFormFound) {
  struct Case {
    const char* name;
    std::vector<BYTE> before;
    std::vector<BYTE> after;
  };
  // Encoding and byte order are kept, but line ends are not: the big-endian file's bare \n ends
  // come back as \r\n. In the ANSI case the euro sign is written as byte 0x80 of code page 1252.
  const Case cases[] = {
      {"UTF-16, little-endian", utf16_bytes(u"[P]\r\nName=caf\u00E9 \u65E5\r\n", false),
       utf16_bytes(u"[P]\r\nName=caf\u00E9 \u65E5\r\nCode=\u20AC1\r\n", false)},
      {"UTF-16, big-endian", utf16_bytes(u"[P]\nName=caf\u00E9 \u65E5\n", true),
       utf16_bytes(u"[P]\r\nName=caf\u00E9 \u65E5\r\nCode=\u20AC1\r\n", true)},
      {"ANSI, code page 1252", bytes_of("[P]\r\nName=caf\xE9 ?\r\n"), bytes_of("[P]\r\nName=caf\xE9 ?\r\nCode=\x80" "1\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_ini(c.before);
    WCHAR name[16];
    const DWORD length = GetPrivateProfileStringW(u"P", u"Name", u"", name, 16, kIni);
    // The ANSI case is picked out by the first letter of its name.
    const bool ansi = c.name[0] == 'A';
    EXPECT_EQ(std::u16string(name, length), ansi ? u"caf\u00E9 ?" : u"caf\u00E9 \u65E5");
    EXPECT_TRUE(WritePrivateProfileStringW(u"P", u"Code", u"\u20AC1", kIni));
    EXPECT_EQ(ini_bytes(), c.after);
  }
}

TEST_F(IniTest, RefusedWritesLeaveTheFileAsItWas) {
  write_ini("[P]\r\nk=1\r\n");
  struct Case {
    const char* name;
    const WCHAR* section;
    const WCHAR* key;
    const WCHAR* value;
    const WCHAR* file;
    DWORD error;
  };
  // A line break in a key or value would add lines to the file, so such writes are refused. A
  // missing folder is reported and not created.
  const Case cases[] = {
      {"no section", nullptr, u"k", u"2", kIni, ERROR_INVALID_PARAMETER},
      {"a value across lines", u"P", u"k", u"2\r\n[Q]", kIni, ERROR_INVALID_PARAMETER},
      {"a key across lines", u"P", u"k\nq", u"2", kIni, ERROR_INVALID_PARAMETER},
      {"no file name", u"P", u"k", u"2", nullptr, ERROR_INVALID_PARAMETER},
      {"a missing folder", u"P", u"k", u"2", u"C:\\missing\\test.ini", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_FALSE(WritePrivateProfileStringW(c.section, c.key, c.value, c.file));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(ini_bytes(), bytes_of("[P]\r\nk=1\r\n"));
  EXPECT_FALSE(std::filesystem::exists(root_.host_path_of(u"C:\\missing")));

  // With no free space, a write that grows the file fails with ERROR_DISK_FULL. One that only
  // removes lines still goes through.
  winplat::testing::set_disk_free_bytes(0);
  EXPECT_FALSE(WritePrivateProfileStringW(u"P", u"longer", u"value", kIni));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_TRUE(WritePrivateProfileStringW(u"P", u"k", nullptr, kIni));  // shrinking needs no space
  EXPECT_EQ(ini_bytes(), bytes_of("[P]\r\n"));
  winplat::testing::clear_faults();

  // The first WriteFile fails. The file must still read as before, so no partly written file is
  // left behind.
  winplat::testing::fail_nth_call(winplat::testing::Fault::WriteFile, 1);
  EXPECT_FALSE(WritePrivateProfileStringW(u"P", u"k", u"3", kIni));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_EQ(ini_bytes(), bytes_of("[P]\r\n"));
}

TEST_F(IniTest, BareNamesAreFilesOfTheWindowsDirectory) {
  // A name without a path resolves to a file in C:\WINDOWS, found again regardless of case as
  // BARE.INI.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"v", u"bare.ini"));
  EXPECT_EQ(read_host_file(root_.host_path_of(u"C:\\WINDOWS\\bare.ini")), bytes_of("[S]\r\nk=v\r\n"));
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"missing", 3, u"BARE.INI"), 3u);
  EXPECT_TRUE(reads(u"S", u"k", u"", 4, 1, std::u16string(u"v\0", 2), u"bare.ini"));
}

TEST_F(IniTest, GarbageReadsAsTextWithoutHarm) {
  // The length 24 is given so std::string keeps the embedded zeros. The FF FE bytes sit mid-file,
  // not as a byte order mark.
  std::string garbage("[P]\r\nk=a\0b\r\n\xFF\xFE\x00[\x01]\r\n=\r\n[", 24);
  write_ini(garbage);
  // A zero inside a value ends the text handed out.
  EXPECT_TRUE(reads(u"P", u"k", u"", 8, 1, std::u16string(u"a\0", 2)));
  std::u16string list(32, kFill);
  GetPrivateProfileStringW(nullptr, nullptr, nullptr, list.data(), 32, kIni);
  // Only the first four units are checked: the name P followed by zeros.
  EXPECT_EQ(list.substr(0, 4), std::u16string(u"P\0\0\0", 4)) << narrow(list);
  // Writing into the garbage file still works, and the new value reads back.
  EXPECT_TRUE(WritePrivateProfileStringW(u"P", u"k", u"b", kIni));
  EXPECT_TRUE(reads(u"P", u"k", u"", 8, 1, std::u16string(u"b\0", 2)));
}

// Reads are answered from a parsed copy of the file; every way the file can change under it
// must show in the next read, even a rewrite with as many bytes within one tick of the clock.
TEST_F(IniTest, ReadsSeeEveryChangeOfTheFile) {
  const struct {
    const char* name;
    void (*change)(const std::filesystem::path& file, std::string_view text);
  } changes[] = {
      {"rewritten in place", [](const std::filesystem::path& file, std::string_view text) {
         write_host_file(file, text);
       }},
      {"replaced by another file", [](const std::filesystem::path& file, std::string_view text) {
         auto other = file;
         other += ".new";
         write_host_file(other, text);
         std::filesystem::rename(other, file);
       }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Same length every time, so only the bytes tell the versions apart.
    for (const char* value : {"one", "two", "six", "ten"}) {
      change.change(ini_file(), std::string("[S]\r\nk=") + value + "\r\n");
      WCHAR read[8] = {};
      EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", u"", read, 8, kIni), 3u);
      EXPECT_EQ(narrow(read), value);
      // An integer read of a missing key between string reads must also work on each new version
      // of the file.
      EXPECT_EQ(GetPrivateProfileIntW(u"S", u"missing", 7, kIni), 7u);
    }
  }
  // A file read long after its last change, then rewritten: its stamp is all that shows it.
  write_ini(std::string_view("[S]\r\nk=old\r\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(reads(u"S", u"k", u"", 8, 3, std::u16string(u"old\0", 4)));
  // Written right after the read, with the same length as before.
  write_ini(std::string_view("[S]\r\nk=new\r\n"));
  EXPECT_TRUE(reads(u"S", u"k", u"", 8, 3, std::u16string(u"new\0", 4)));

  // A write through the calls, a deleted file, and a change of the code page ANSI files are
  // read in.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"k", u"written", kIni));
  EXPECT_TRUE(reads(u"S", u"k", u"", 8, 7, std::u16string(u"written\0", 8)));
  std::filesystem::remove(ini_file());
  // After deletion the default comes back, not the cached value.
  EXPECT_TRUE(reads(u"S", u"k", u"gone", 8, 4, std::u16string(u"gone\0", 5)));
  write_ini(std::string_view("[S]\r\nk=\xE4\r\n"));
  EXPECT_TRUE(reads(u"S", u"k", u"", 4, 1, std::u16string(u"\u00E4\0", 2)));
  // The same byte, read after a switch to code page 1251, must give another character. A cached
  // decoding must not outlive a change of code page.
  ASSERT_TRUE(winplat::testing::set_ansi_code_page(1251));
  EXPECT_TRUE(reads(u"S", u"k", u"", 4, 1, std::u16string(u"\u0434\0", 2)));
}

// ANSI files are decoded piecewise; the text must be what one conversion of the whole file
// gives, in single-byte and double-byte code pages, with lead bytes before line ends and
// before the plain characters that may be their trail bytes.
TEST_F(IniTest, AnsiFilesReadAsOneConversionOfTheWholeFile) {
  // A fixed seed gives the same files on every run.
  std::mt19937 random(7);
  for (const UINT code_page : {1252u, 1251u, 932u, 936u, 950u}) {
    SCOPED_TRACE(code_page);
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(code_page));
    std::string file = "[S]\r\n";
    constexpr int kKeys = 40;
    for (int key = 0; key < kKeys; ++key) {
      // Every value starts with x, so the expected text needs no leading blanks stripped.
      file += "k" + std::to_string(key) + "=x";
      const int length = static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) {
        // Bytes from 1 to 255, never zero. CR and LF become '@' so every key stays on its own
        // line.
        char byte = static_cast<char>(1 + random() % 255);
        if (byte == '\r' || byte == '\n') byte = '@';
        file += byte;
      }
      // Half the lines end in a raw byte, often a lead byte with no trail before the line end.
      if (key % 2 == 0) file += 'x';
      file += key % 3 == 0 ? "\n" : "\r\n";
    }
    write_ini(file);

    // The expected text comes from one MultiByteToWideChar call over the whole file, in the code
    // page just set.
    const int units = MultiByteToWideChar(CP_ACP, 0, file.data(), static_cast<int>(file.size()), nullptr, 0);
    std::u16string whole(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, file.data(), static_cast<int>(file.size()), whole.data(), units);
    // Skips the [S] header line, so at points at the first key line.
    std::size_t at = whole.find(u'\n') + 1;
    for (int key = 0; key < kKeys; ++key) {
      const std::size_t end = whole.find_first_of(u"\r\n", at);
      ASSERT_NE(end, std::u16string::npos);
      std::u16string expected = whole.substr(at, end - at);
      // Steps over \r\n or a bare \n to the start of the next line.
      at = whole[end] == u'\r' ? end + 2 : end + 1;
      // The value is everything after the first '=', with trailing space, tab, vertical tab and
      // form feed removed, which the read must strip as well.
      expected = expected.substr(expected.find(u'=') + 1);
      while (!expected.empty() && (expected.back() == u' ' || expected.back() == u'\t' || expected.back() == u'\v' ||
                                   expected.back() == u'\f')) {
        expected.pop_back();
      }
      std::u16string read(64, kFill);
      const std::string number = std::to_string(key);
      const std::u16string name = u"k" + std::u16string(number.begin(), number.end());
      const DWORD length = GetPrivateProfileStringW(u"S", name.c_str(), u"", read.data(), 64, kIni);
      EXPECT_EQ(read.substr(0, length), expected) << "key " << key;
    }
  }
}

// A section's lines are gathered only as far as the buffer reaches: a megabyte-long line is
// cut to fit and the list still ends in two zeros.
TEST_F(IniTest, SectionListsOfHugeLinesAreCutToTheBuffer) {
  // The a line is 2 + 2^20 units long. Section T after it must still be found.
  write_ini("[S]\r\na=" + std::string(1 << 20, 'v') + "\r\nb=2\r\n[T]\r\nc=3\r\n");
  std::u16string lines(10, kFill);
  // 8 units hold "a=vvvv" and two zeros. The line is cut to fit and 6, which is size - 2, is
  // returned.
  EXPECT_EQ(GetPrivateProfileSectionW(u"S", lines.data(), 8, kIni), 6u);
  EXPECT_EQ(lines, std::u16string(u"a=vvvv\0\0##", 10));
  std::u16string all(1 << 21, kFill);
  // "a=" plus 2^20 v's, a zero, "b=2" and a zero make 2^20 + 7 units before the final zero.
  EXPECT_EQ(GetPrivateProfileSectionW(u"S", all.data(), 1 << 21, kIni), (1u << 20) + 7u);
  EXPECT_EQ(all.substr((1 << 20) + 2, 6), std::u16string(u"\0b=2\0\0", 6));
  EXPECT_TRUE(reads(u"T", u"c", u"", 4, 1, std::u16string(u"3\0", 2)));
}

// A megabyte-long line reads whole, in each form a file takes, and the keys after it still
// read: plain letters, double-byte characters of code page 932, and UTF-16.
TEST_F(IniTest, AMegabyteValueReadsWholeAndTheKeysAfterIt) {
  // 2^20 units, the length of the long value in each case.
  constexpr std::size_t kUnits = std::size_t{1} << 20;
  struct Case {
    const char* what;
    UINT code_page;
    std::string bytes;
    std::u16string value;
  };
  std::string utf16 = "\xFF\xFE";
  // ASCII text as UTF-16 little-endian: each character followed by a zero byte, after the FF FE
  // mark.
  for (const char c : std::string("[S]\r\nlong=")) utf16 += {c, '\0'};
  for (std::size_t i = 0; i < kUnits; ++i) utf16 += "\x42\x30";  // U+3042
  for (const char c : std::string("\r\nafter=1\r\n")) utf16 += {c, '\0'};
  std::string double_byte = "[S]\r\nlong=";
  // Half as many two-byte characters, so the same 2^20 bytes decode to 2^19 units.
  for (std::size_t i = 0; i < kUnits / 2; ++i) double_byte += "\x82\xA0";  // U+3042 in code page 932
  double_byte += "\r\nafter=1\r\n";
  const Case cases[] = {
      {"letters", 1252, "[S]\r\nlong=" + std::string(kUnits, 'v') + "\r\nafter=1\r\n", std::u16string(kUnits, u'v')},
      {"double-byte characters", 932, double_byte, std::u16string(kUnits / 2, u'\u3042')},
      {"UTF-16", 1252, utf16, std::u16string(kUnits, u'\u3042')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(c.code_page));
    write_ini(c.bytes);
    // kUnits + 2 units leave room for the longest value, 2^20 units, plus its terminator.
    std::u16string read(kUnits + 2, kFill);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"long", u"", read.data(), static_cast<DWORD>(read.size()), kIni),
              c.value.size());
    // The value and its terminator must both be there, not just the returned length.
    EXPECT_TRUE(read.compare(0, c.value.size() + 1, c.value + u'\0') == 0);
    EXPECT_TRUE(reads(u"S", u"after", u"", 4, 1, std::u16string(u"1\0", 2)));
  }
}

}  // namespace
