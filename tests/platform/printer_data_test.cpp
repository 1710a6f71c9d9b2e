// The spooler's printer data (SetPrinterDataW, GetPrinterDataW) and printer information
// (GetPrinterW level 2).
#include "platform/platform_test_support.h"

#include <winplat/testing/control.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace {

using platform_test::sentinel_error;

// Buffers are prefilled with this byte so untouched can tell which bytes a call wrote.
constexpr BYTE fill_byte = 0xCD;  // what the caller's buffer held before the call

// Copies the UTF-16 units as raw bytes in host order and adds no terminator. Cases that need one
// pass a string whose length includes it: u"print.log\0" with length 10 gives 20 bytes.
std::vector<BYTE> bytes_of_text(std::u16string_view text) {
  std::vector<BYTE> bytes(text.size() * sizeof(WCHAR));
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return bytes;
}

// An empty span counts as untouched.
bool untouched(std::span<const BYTE> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](BYTE b) { return b == fill_byte; });
}

class PrinterDataTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    root_.add_printer(u"Office Printer");
    // Second gets its own driver name and port, which the level-2 test reads back as pDriverName
    // and pPortName.
    root_.add_printer(u"Second", u"QUMO-C Model B", u"USB001");
    printer_ = open_printer(u"Office Printer");
    // A failed ASSERT in SetUp skips the test body, and TearDown closes only a handle that was
    // opened.
    ASSERT_NE(printer_, nullptr);
  }
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }

  // The name is taken by value because OpenPrinterW wants a writable LPWSTR; failure gives null.
  static HANDLE open_printer(std::u16string name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;
    return printer;
  }

  // Empty data goes to the spooler as a null pointer with size zero, and the spooler's error code
  // is returned as is.
  static DWORD set(HANDLE printer, std::u16string name, DWORD type, std::vector<BYTE> data) {
    return SetPrinterDataW(printer, name.data(), type, data.empty() ? nullptr : data.data(),
                           static_cast<DWORD>(data.size()));
  }

  // Reads a value through a buffer large enough for anything, and checks the call wrote
  // exactly the value's bytes.
  static ::testing::AssertionResult has_value(HANDLE printer, std::u16string name, DWORD type,
                                              const std::vector<BYTE>& data) {
    // Sixteen spare bytes past the value let the last check catch a write beyond its length.
    std::vector<BYTE> buffer(data.size() + 16, fill_byte);
    // Sentinels in both outputs make a call that leaves them unset fail the type and size checks.
    DWORD got_type = sentinel_error;
    DWORD needed = sentinel_error;
    const DWORD result =
        GetPrinterDataW(printer, name.data(), &got_type, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
    if (result != ERROR_SUCCESS) return ::testing::AssertionFailure() << "GetPrinterDataW returned " << result;
    if (got_type != type) return ::testing::AssertionFailure() << "type " << got_type << ", not " << type;
    // needed must report the value's own length, not the larger buffer size.
    if (needed != data.size()) return ::testing::AssertionFailure() << "needed " << needed;
    if (!std::equal(data.begin(), data.end(), buffer.begin())) return ::testing::AssertionFailure() << "other bytes";
    if (!untouched(std::span(buffer).subspan(data.size()))) {
      return ::testing::AssertionFailure() << "wrote past the value";
    }
    return ::testing::AssertionSuccess();
  }

  HANDLE printer_ = nullptr;
};

// ---- Printer data ---------------------------------------------------------------------------

struct ValueCase {
  const char* label;
  std::u16string name;
  DWORD type;
  std::vector<BYTE> data;
};

TEST_F(PrinterDataTest, EachTypeRoundTripsAtLargeExactAndOneShortSizes) {
  // 660 bytes of i * 7 wrapped to a byte put zeros at 0, 256 and 512, so a copy that stops at a
  // zero byte would be caught.
  std::vector<BYTE> font_rows(660);
  for (std::size_t i = 0; i < font_rows.size(); ++i) font_rows[i] = static_cast<BYTE>(i * 7);
  // Strings are stored byte for byte, with or without a terminator, and a type the spooler does
  // not know comes back unchanged.
  const std::vector<ValueCase> cases = {
      {"REG_SZ with its terminator", u"LogFileName", REG_SZ, bytes_of_text(std::u16string(u"print.log\0", 10))},
      {"REG_SZ without it", u"SPLUserModePrinterDriver", REG_SZ, bytes_of_text(u"qumodrv")},
      {"REG_EXPAND_SZ", u"Expand", REG_EXPAND_SZ, bytes_of_text(std::u16string(u"%windir%\\temp\0", 14))},
      {"REG_BINARY with zeros", u"DefaultSubFontsTable", REG_BINARY, font_rows},
      {"REG_BINARY of one byte", u"UserCodeFlag", REG_BINARY, {0x04}},
      {"REG_DWORD", u"TotalMemory", REG_DWORD, {0x00, 0x40, 0x01, 0x80}},
      {"REG_MULTI_SZ", u"Trays", REG_MULTI_SZ, bytes_of_text(std::u16string(u"Tray 1\0Tray 2\0\0", 15))},
      {"a type the spooler does not know", u"Odd", 0x1234, {1, 2, 3}},
  };
  // All values are set before any is read, so each later set must leave the earlier values intact.
  for (const auto& value : cases) {
    SCOPED_TRACE(value.label);
    ASSERT_EQ(set(printer_, value.name, value.type, value.data), static_cast<DWORD>(ERROR_SUCCESS));
  }
  // Taken by copy because name.data() must give a non-const pointer for the LPWSTR parameter.
  for (auto value : cases) {
    SCOPED_TRACE(value.label);
    EXPECT_TRUE(has_value(printer_, value.name, value.type, value.data));
    const auto size = static_cast<DWORD>(value.data.size());

    // Exact fit, with no type asked for.
    std::vector<BYTE> exact(size, fill_byte);
    DWORD needed = sentinel_error;
    // A null type pointer is accepted, and a buffer of exactly the value's size succeeds.
    EXPECT_EQ(GetPrinterDataW(printer_, value.name.data(), nullptr, exact.data(), size, &needed),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(exact, value.data);
    EXPECT_EQ(needed, size);

    // One short: the size and type, and not a byte of the data.
    std::vector<BYTE> short_buffer(size, fill_byte);
    DWORD type = sentinel_error;
    needed = sentinel_error;
    // For the one-byte value this passes a size of zero, which still reports ERROR_MORE_DATA with
    // the size and type.
    EXPECT_EQ(GetPrinterDataW(printer_, value.name.data(), &type, short_buffer.data(), size - 1, &needed),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, size);
    EXPECT_EQ(type, value.type);
    // Nothing is copied when the value does not fit, not even a prefix.
    EXPECT_TRUE(untouched(short_buffer));

    // The size query.
    needed = sentinel_error;
    EXPECT_EQ(GetPrinterDataW(printer_, value.name.data(), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(needed, size);
  }
}

// With no bytes to return, a zero-size null buffer is enough. The call succeeds rather than asking
// for more, and it still reports the type.
TEST_F(PrinterDataTest, AnEmptyValueFitsAnyBuffer) {
  ASSERT_EQ(set(printer_, u"Empty", REG_BINARY, {}), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD type = sentinel_error;
  DWORD needed = sentinel_error;
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"Empty"), &type, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
}

TEST_F(PrinterDataTest, AMissingValueIsNotFoundAndWritesNothing) {
  ASSERT_EQ(set(printer_, u"TotalMemory", REG_DWORD, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  // A prefix, an extension and the empty name must not match TotalMemory, and each miss leaves
  // buffer and type as they were.
  for (const std::u16string name : {u"TrayInfo", u"TotalMemor", u"TotalMemory2", u""}) {
    SCOPED_TRACE(platform_test::narrow(name));
    std::vector<BYTE> buffer(8, fill_byte);
    DWORD type = sentinel_error;
    DWORD needed = sentinel_error;
    // A writable copy, because the name parameter is LPWSTR.
    std::u16string writable = name;
    EXPECT_EQ(GetPrinterDataW(printer_, writable.data(), &type, buffer.data(), 8, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(untouched(buffer));
    EXPECT_EQ(type, sentinel_error);
  }
}

TEST_F(PrinterDataTest, NamesAreComparedWithoutRegardToCase) {
  ASSERT_EQ(set(printer_, u"TotalMemory", REG_BINARY, {1, 2, 3, 4, 5, 6}), static_cast<DWORD>(ERROR_SUCCESS));
  // The non-ASCII name checks that case folding goes beyond ASCII letters.
  ASSERT_EQ(set(printer_, u"Ärger", REG_DWORD, {9, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(has_value(printer_, u"TOTALMEMORY", REG_BINARY, {1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(has_value(printer_, u"äRGER", REG_DWORD, {9, 0, 0, 0}));

  // Setting under another spelling replaces the one value, shorter bytes and all.
  ASSERT_EQ(set(printer_, u"totalMEMORY", REG_DWORD, {0x00, 0x20, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  // needed must now be four, so none of the old six bytes remain in the stored value.
  EXPECT_TRUE(has_value(printer_, u"TotalMemory", REG_DWORD, {0x00, 0x20, 0, 0}));
}

// Names with slashes, escapes, dots, the .val suffix, a drive path, a space or nothing at all are
// each stored under their own value.
TEST_F(PrinterDataTest, NamesThatLookLikePathsOrEscapesStayDistinct) {
  const std::vector<std::u16string> names = {u"a/b",   u"a%2fb", u"a%b",   u"..", u".",       u"",     u"a.val",
                                             u"a.tmp", u"a",     u"C:\\x", u" ",  u"../../x", u"..\\x"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(platform_test::narrow(names[i]));
    // The first byte is the name's index, so a read that hits another name's file returns the
    // wrong value.
    ASSERT_EQ(set(printer_, names[i], REG_DWORD, {static_cast<BYTE>(i), 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(platform_test::narrow(names[i]));
    EXPECT_TRUE(has_value(printer_, names[i], REG_DWORD, {static_cast<BYTE>(i), 0, 0, 0}));
  }
  // Every value stays one plain file inside the printer's data folder.
  const auto folder = winplat::testing::printer_folder_in_root(root_.host_path(), u"Office Printer");
  ASSERT_TRUE(folder);
  std::size_t files = 0;
  // The walk covers the whole root, so a value file placed anywhere outside data is both counted
  // and reported. A count of 13 means no two names shared a file.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.host_path())) {
    if (entry.is_regular_file() && entry.path().filename().string().ends_with(".val")) {
      EXPECT_EQ(entry.path().parent_path(), *folder / "data") << entry.path();
      ++files;
    }
  }
  EXPECT_EQ(files, names.size());
}

TEST_F(PrinterDataTest, NamesNoValueCanHaveAreRefused) {
  // The longest name that fits a host file name once ".val" is added, and one more.
  const std::u16string longest(251, u'n');
  // 251 characters plus the four of .val make 255.
  EXPECT_EQ(set(printer_, longest, REG_DWORD, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(has_value(printer_, longest, REG_DWORD, {1, 0, 0, 0}));

  const std::vector<std::u16string> refused = {longest + u"n", std::u16string(4000, u'x'), u"half \xD800 pair"};
  for (const auto& name : refused) {
    SCOPED_TRACE(name.size());
    // Refused names, whether too long or holding a lone surrogate, give ERROR_INVALID_PARAMETER,
    // and the reads that follow show nothing was stored under them.
    EXPECT_EQ(set(printer_, name, REG_DWORD, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD needed = sentinel_error;
    std::u16string writable = name;
    EXPECT_EQ(GetPrinterDataW(printer_, writable.data(), nullptr, nullptr, 0, &needed),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  // A null name is refused the same way.
  EXPECT_EQ(SetPrinterDataW(printer_, nullptr, REG_DWORD, nullptr, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Values stay after the handle closes and are found through a handle opened under another
// spelling. They are kept per printer: Second neither sees nor changes Office Printer's DefType.
TEST_F(PrinterDataTest, ValuesOutliveTheHandleAndBelongToTheirPrinter) {
  ASSERT_EQ(set(printer_, u"DefType", REG_DWORD, {3, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ClosePrinter(printer_));
  // Reassigned to printer_ so TearDown closes the new handle.
  printer_ = open_printer(u"OFFICE printer");
  ASSERT_NE(printer_, nullptr);
  EXPECT_TRUE(has_value(printer_, u"DefType", REG_DWORD, {3, 0, 0, 0}));

  HANDLE second = open_printer(u"Second");
  ASSERT_NE(second, nullptr);
  DWORD needed = sentinel_error;
  EXPECT_EQ(GetPrinterDataW(second, const_cast<LPWSTR>(u"DefType"), nullptr, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(set(second, u"DefType", REG_DWORD, {0, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(has_value(printer_, u"DefType", REG_DWORD, {3, 0, 0, 0}));
  EXPECT_TRUE(has_value(second, u"DefType", REG_DWORD, {0, 0, 0, 0}));
  ClosePrinter(second);
}

// The file is named after the lower-cased value name. It holds the type as four bytes, low byte
// first, followed by the data unchanged.
TEST_F(PrinterDataTest, TheValueFileHoldsTheTypeThenTheBytesAsGiven) {
  ASSERT_EQ(set(printer_, u"TrayInfo", REG_BINARY, {0x12, 0x34}), static_cast<DWORD>(ERROR_SUCCESS));
  const auto folder = winplat::testing::printer_folder_in_root(root_.host_path(), u"Office Printer");
  ASSERT_TRUE(folder);
  EXPECT_EQ(platform_test::read_host_file(*folder / "data" / "trayinfo.val"),
            (std::vector<BYTE>{REG_BINARY, 0, 0, 0, 0x12, 0x34}));

  // A file too short to hold a type is refused, not read past its end.
  platform_test::write_host_file(*folder / "data" / "broken.val", "\x03");
  DWORD needed = sentinel_error;
  // Broken is looked up as broken.val, a one-byte file, and is reported as ERROR_INVALID_DATA even
  // for a size query.
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"Broken"), nullptr, nullptr, 0, &needed),
            static_cast<DWORD>(ERROR_INVALID_DATA));
}

// The same type and bytes written again leave the value's file as it is, not replaced by a copy
// (drivers write a probe value on every call); another type or other bytes replace it.
TEST_F(PrinterDataTest, TheSameValueWrittenAgainLeavesItsFileAlone) {
  const auto folder = winplat::testing::printer_folder_in_root(root_.host_path(), u"Office Printer");
  ASSERT_TRUE(folder);
  const auto file = *folder / "data" / "writeprobe.val";
  // stat's inode number tells whether the path still names the same file; zero stands for a failed
  // stat.
  const auto inode_of = [&] {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : ino_t{0};
  };
  ASSERT_EQ(set(printer_, u"WriteProbe", REG_DWORD, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  const ino_t first = inode_of();
  ASSERT_NE(first, ino_t{0});
  ASSERT_EQ(set(printer_, u"WriteProbe", REG_DWORD, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(inode_of(), first);
  EXPECT_TRUE(has_value(printer_, u"WriteProbe", REG_DWORD, {1, 0, 0, 0}));

  // Only the type differs here, yet the file is replaced, so the comparison covers the type as
  // well as the bytes.
  ASSERT_EQ(set(printer_, u"WriteProbe", REG_BINARY, {1, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_NE(inode_of(), first);
  EXPECT_TRUE(has_value(printer_, u"WriteProbe", REG_BINARY, {1, 0, 0, 0}));
  ASSERT_EQ(set(printer_, u"WriteProbe", REG_BINARY, {2, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(has_value(printer_, u"WriteProbe", REG_BINARY, {2, 0, 0, 0}));
}

// A null handle, a closed printer handle and a file handle are each refused by both calls with
// ERROR_INVALID_HANDLE. After that, null arguments where a pointer is needed give
// ERROR_INVALID_PARAMETER.
TEST_F(PrinterDataTest, BadHandlesAndArgumentsAreRefused) {
  HANDLE closed = open_printer(u"Second");
  ClosePrinter(closed);
  // The helper's OPEN_ALWAYS creates C:\data.bin, giving a live handle that is not a printer.
  HANDLE file = open(u"C:\\data.bin");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD needed = sentinel_error;
  BYTE data[4] = {};
  for (HANDLE handle : {static_cast<HANDLE>(nullptr), closed, file}) {
    EXPECT_EQ(SetPrinterDataW(handle, const_cast<LPWSTR>(u"DefType"), REG_DWORD, data, 4),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetPrinterDataW(handle, const_cast<LPWSTR>(u"DefType"), nullptr, data, 4, &needed),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(file);

  ASSERT_EQ(set(printer_, u"DefType", REG_DWORD, {3, 0, 0, 0}), static_cast<DWORD>(ERROR_SUCCESS));
  // A null data pointer is refused when the size is nonzero; set passes null only with size zero.
  EXPECT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"DefType"), REG_DWORD, nullptr, 4),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"DefType"), nullptr, data, 4, nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A null buffer with a nonzero size is refused, while null with size zero is the size query.
  EXPECT_EQ(GetPrinterDataW(printer_, const_cast<LPWSTR>(u"DefType"), nullptr, nullptr, 4, &needed),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetPrinterDataW(printer_, nullptr, nullptr, data, 4, &needed), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // None of those touched the value.
  EXPECT_TRUE(has_value(printer_, u"DefType", REG_DWORD, {3, 0, 0, 0}));
}

// ---- GetPrinterW level 2 ----------------------------------------------------------------------

// A caller's buffer as an allocator hands it out: aligned for any type, prefilled.
class InfoBuffer {
 public:
  // Rounds up to whole max_align_t elements plus one, so storage always holds at least size bytes,
  // all prefilled. With a 16-byte max_align_t, size 100 gives 7 elements, or 112 bytes.
  explicit InfoBuffer(DWORD size) : storage_(size / sizeof(std::max_align_t) + 1), size_(size) {
    std::memset(storage_.data(), fill_byte, storage_.size() * sizeof(std::max_align_t));
  }
  BYTE* bytes() { return reinterpret_cast<BYTE*>(storage_.data()); }
  DWORD size() const { return size_; }
  // Only meaningful after a successful GetPrinterW has written the record at the start.
  const PRINTER_INFO_2W& info() { return *reinterpret_cast<const PRINTER_INFO_2W*>(bytes()); }
  // True when the length bytes at pointer lie within the first size_ bytes. Strings and DEVMODE
  // the record points to must therefore sit in the caller's buffer, and slack beyond size_ does
  // not count.
  bool holds(const void* pointer, std::size_t length) {
    const auto* p = static_cast<const BYTE*>(pointer);
    return p >= bytes() && p + length <= bytes() + size_;
  }

 private:
  std::vector<std::max_align_t> storage_;
  DWORD size_;
};

// Builds on PrinterDataTest for its two printers and the open printer_ handle.
class GetPrinterTest : public PrinterDataTest {
 protected:
  // The size query, which must fail as the two-call protocol expects.
  static DWORD needed_size(HANDLE printer) {
    DWORD needed = sentinel_error;
    SetLastError(sentinel_error);
    // Returns 0 when the query succeeds or sets another error, so a broken protocol fails the
    // callers' size checks.
    if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    return needed;
  }

  // A patterned DEVMODE whose dmSize and dmDriverExtra say the given sizes; its length is
  // their sum unless given.
  static std::vector<BYTE> devmode_bytes(WORD public_size, WORD private_size, std::size_t length = 0) {
    // An explicit length lets a test make the stated sizes disagree with the byte count.
    std::vector<BYTE> devmode(length != 0 ? length : std::size_t{public_size} + private_size);
    // The pattern makes a shifted or partial copy show up as unequal bytes.
    for (std::size_t i = 0; i < devmode.size(); ++i) devmode[i] = static_cast<BYTE>(i * 13 + 1);
    // Bytes 68 to 71 take dmSize then dmDriverExtra, low byte first, so the vector must be at
    // least 72 bytes long.
    devmode[68] = static_cast<BYTE>(public_size & 0xff);
    devmode[69] = static_cast<BYTE>(public_size >> 8);
    devmode[70] = static_cast<BYTE>(private_size & 0xff);
    devmode[71] = static_cast<BYTE>(private_size >> 8);
    return devmode;
  }
};

struct StringMember {
  const char* label;
  // A pointer to member lets one loop check every string field of the record.
  LPWSTR PRINTER_INFO_2W::*member;
  std::u16string expected;
};

TEST_F(GetPrinterTest, SizeQueryThenExactFitGivesTheWholeRecord) {
  HANDLE printer = open_printer(u"second");  // as typed; the record holds the printer's own name
  ASSERT_NE(printer, nullptr);
  const DWORD needed = needed_size(printer);
  // The record's strings follow the fixed part in the same buffer, so the size exceeds the
  // structure alone.
  ASSERT_GT(needed, sizeof(PRINTER_INFO_2W));
  EXPECT_EQ(needed_size(printer), needed);

  InfoBuffer one_short(needed - 1);
  DWORD reported = sentinel_error;
  SetLastError(sentinel_error);
  EXPECT_FALSE(GetPrinterW(printer, 2, one_short.bytes(), needed - 1, &reported));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(reported, needed);
  // Only the needed - 1 bytes handed to the call are checked; the slack past them is not the
  // call's to write.
  EXPECT_TRUE(untouched(std::span(one_short.bytes(), needed - 1)));

  InfoBuffer exact(needed);
  reported = sentinel_error;
  ASSERT_TRUE(GetPrinterW(printer, 2, exact.bytes(), needed, &reported));
  EXPECT_EQ(reported, needed);
  const auto& info = exact.info();
  const std::vector<StringMember> strings = {
      {"pPrinterName", &PRINTER_INFO_2W::pPrinterName, u"Second"},
      {"pShareName", &PRINTER_INFO_2W::pShareName, u""},
      {"pPortName", &PRINTER_INFO_2W::pPortName, u"USB001"},
      {"pDriverName", &PRINTER_INFO_2W::pDriverName, u"QUMO-C Model B"},
      {"pComment", &PRINTER_INFO_2W::pComment, u""},
      {"pLocation", &PRINTER_INFO_2W::pLocation, u""},
      {"pSepFile", &PRINTER_INFO_2W::pSepFile, u""},
      {"pPrintProcessor", &PRINTER_INFO_2W::pPrintProcessor, u"WinPrint"},
      {"pDatatype", &PRINTER_INFO_2W::pDatatype, u"RAW"},
      {"pParameters", &PRINTER_INFO_2W::pParameters, u""},
  };
  for (const auto& string : strings) {
    SCOPED_TRACE(string.label);
    const LPWSTR text = info.*string.member;
    ASSERT_NE(text, nullptr);
    // Each string, terminator included, must lie inside the caller's buffer.
    ASSERT_TRUE(exact.holds(text, (string.expected.size() + 1) * sizeof(WCHAR)));
    EXPECT_EQ(std::u16string(text), string.expected);
  }
  // There is no server name, no DEVMODE while none is stored, and no security descriptor.
  EXPECT_EQ(info.pServerName, nullptr);
  EXPECT_EQ(info.pDevMode, nullptr);
  EXPECT_EQ(info.pSecurityDescriptor, nullptr);
  EXPECT_EQ(info.Attributes, static_cast<DWORD>(PRINTER_ATTRIBUTE_LOCAL));
  EXPECT_EQ(info.Priority, 1u);
  EXPECT_EQ(info.DefaultPriority, 0u);
  EXPECT_EQ(info.StartTime, 0u);
  EXPECT_EQ(info.UntilTime, 0u);
  EXPECT_EQ(info.Status, 0u);
  EXPECT_EQ(info.cJobs, 0u);
  EXPECT_EQ(info.AveragePPM, 0u);
  ClosePrinter(printer);
}

TEST_F(GetPrinterTest, AStoredDevmodeIsHandedOutWhole) {
  const DWORD without = needed_size(printer_);
  // 220 public and 2596 private bytes give a 2816-byte DEVMODE, and the printer name is matched
  // without regard to case.
  const auto devmode = devmode_bytes(220, 2596);
  root_.set_printer_devmode(u"OFFICE PRINTER", devmode);
  const DWORD needed = needed_size(printer_);
  // The record grows by at least the DEVMODE's length; the check allows more.
  EXPECT_GE(needed, without + devmode.size());

  InfoBuffer buffer(needed);
  DWORD reported = 0;
  ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.bytes(), buffer.size(), &reported));
  const auto* stored = reinterpret_cast<const BYTE*>(buffer.info().pDevMode);
  ASSERT_NE(stored, nullptr);
  ASSERT_TRUE(buffer.holds(stored, devmode.size()));
  // The DEVMODE starts on a DWORD boundary within the buffer.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stored) % alignof(DWORD), 0u);
  EXPECT_EQ(std::vector<BYTE>(stored, stored + devmode.size()), devmode);
  EXPECT_EQ(std::u16string(buffer.info().pPrinterName), u"Office Printer");

  // Another printer holds none; an empty DEVMODE removes the stored one.
  HANDLE second = open_printer(u"Second");
  InfoBuffer other(needed_size(second));
  ASSERT_TRUE(GetPrinterW(second, 2, other.bytes(), other.size(), &reported));
  EXPECT_EQ(other.info().pDevMode, nullptr);
  ClosePrinter(second);
  root_.set_printer_devmode(u"Office Printer", {});
  // The size falls back to the one measured before any DEVMODE was stored.
  EXPECT_EQ(needed_size(printer_), without);
}

TEST_F(GetPrinterTest, OnlyWholeDevmodesAreStored) {
  // Each refused DEVMODE disagrees with its own header. 40 bytes cannot reach dmSize at 68, 1000
  // bytes are fewer than 2816, 221 bytes exceed 220, and a dmSize of 8 is smaller than the header
  // itself.
  const std::vector<std::pair<const char*, std::vector<BYTE>>> refused = {
      {"shorter than its header", std::vector<BYTE>(40)},
      {"private part longer than the bytes", devmode_bytes(220, 2596, 1000)},
      {"bytes beyond the sizes", devmode_bytes(220, 0, 221)},
      {"public part shorter than its header", devmode_bytes(8, 100)},
  };
  for (const auto& [label, bytes] : refused) {
    SCOPED_TRACE(label);
    EXPECT_THROW(root_.set_printer_devmode(u"Office Printer", bytes), std::invalid_argument);
  }
  // An unknown printer throws the same exception.
  EXPECT_THROW(root_.set_printer_devmode(u"No Such Printer", devmode_bytes(220, 0)), std::invalid_argument);
  InfoBuffer buffer(needed_size(printer_));
  DWORD reported = 0;
  ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.bytes(), buffer.size(), &reported));
  // No failed attempt left a DEVMODE behind.
  EXPECT_EQ(buffer.info().pDevMode, nullptr);
}

TEST_F(GetPrinterTest, CountsTheJobsStillSpooling) {
  DOC_INFO_1W document{const_cast<LPWSTR>(u"Report"), nullptr, const_cast<LPWSTR>(u"RAW")};
  // Reads cJobs through a fresh size query and buffer, giving the sentinel if either call fails.
  const auto jobs = [&] {
    InfoBuffer buffer(needed_size(printer_));
    DWORD reported = 0;
    return GetPrinterW(printer_, 2, buffer.bytes(), buffer.size(), &reported) ? buffer.info().cJobs : sentinel_error;
  };
  // StartDocPrinterW returns a nonzero job id on success, and the job counts until EndDocPrinter.
  ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&document)), 0u);
  EXPECT_EQ(jobs(), 1u);
  ASSERT_TRUE(EndDocPrinter(printer_));
  EXPECT_EQ(jobs(), 0u);
}

TEST_F(GetPrinterTest, BadLevelsHandlesAndArgumentsAreRefused) {
  InfoBuffer buffer(4096);
  DWORD needed = sentinel_error;
  // Level 2 is the only level accepted; every other level here, 1 included, gives
  // ERROR_INVALID_LEVEL.
  for (const DWORD level : {0u, 1u, 3u, 4u, 5u, 8u, 9u}) {
    SCOPED_TRACE(level);
    SetLastError(sentinel_error);
    EXPECT_FALSE(GetPrinterW(printer_, level, buffer.bytes(), buffer.size(), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  }
  HANDLE closed = open_printer(u"Second");
  ClosePrinter(closed);
  for (HANDLE handle : {static_cast<HANDLE>(nullptr), closed}) {
    SetLastError(sentinel_error);
    EXPECT_FALSE(GetPrinterW(handle, 2, buffer.bytes(), buffer.size(), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  SetLastError(sentinel_error);
  EXPECT_FALSE(GetPrinterW(printer_, 2, buffer.bytes(), buffer.size(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(sentinel_error);
  // A null buffer with a nonzero size is refused rather than treated as a size query.
  EXPECT_FALSE(GetPrinterW(printer_, 2, nullptr, 4096, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // None of the refused calls wrote to the buffer.
  EXPECT_TRUE(untouched(std::span(buffer.bytes(), buffer.size())));
}

}  // namespace
