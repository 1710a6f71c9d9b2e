// Tests of the work folder (from driver directories on different drives and
// from the machine's own driver directory, refused texts and buffers) and of
// the port name read through GetPrinterW.
#include "grfront/entry/heap.h"
#include "grfront/entry/work_folder.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using winplat::testing::Fault;
using winplat::testing::MachineOptions;
using winplat::testing::MachineRoot;

constexpr DWORD kStartWord = 0x05000101;
constexpr WCHAR kFill = u'#';

std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text)
    out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

struct FolderCase {
  const char *name;
  std::u16string directory;
  DWORD buffer_bytes;
  const char16_t *folder; // nullptr: refused
};

const FolderCase kFolders[] = {
    {"DriveC", u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3",
     kWorkFolderBytes, u"C:\\_qumoc\\"},
    {"DriveD", u"D:\\WINNT\\system32\\spool\\drivers\\w32x86\\3",
     kWorkFolderBytes, u"D:\\_qumoc\\"},
    {"DriveRootOnly", u"E:\\", kWorkFolderBytes, u"E:\\_qumoc\\"},
    {"ShorterThanDrive", u"C:", kWorkFolderBytes, nullptr},
    {"Empty", u"", kWorkFolderBytes, nullptr},
    // 255 characters and the terminator fill the 512 bytes; one more does not
    // fit.
    {"LongestThatFits", u"C:\\" + std::u16string(252, u'x'), kWorkFolderBytes,
     u"C:\\_qumoc\\"},
    {"OneTooLong", u"C:\\" + std::u16string(253, u'x'), kWorkFolderBytes,
     nullptr},
    // The work folder itself needs 11 characters.
    {"BufferExactForFolder", u"F:\\d", 22, u"F:\\_qumoc\\"},
    {"BufferOneShortForFolder", u"F:\\d", 20, nullptr},
    {"BufferOddBytes", u"F:\\d", 23, u"F:\\_qumoc\\"},
    {"BufferNone", u"F:\\d", 0, nullptr},
};

class FolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTable, KeepsTheDriveOnly) {
  const FolderCase &c = GetParam();
  // The directory ends where its text ends, with no terminator behind it when
  // it is as long as the buffer, so a read past the buffer's characters would
  // show.
  std::vector<WCHAR> directory(c.directory.begin(), c.directory.end());
  if (c.directory.size() < c.buffer_bytes / sizeof(WCHAR))
    directory.push_back(0);
  std::vector<WCHAR> out(kWorkFolderBytes / sizeof(WCHAR) + 8, kFill);
  const LPWSTR result =
      TempDirPath(directory.data(), out.data(), c.buffer_bytes);
  if (c.folder == nullptr) {
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(out, std::vector<WCHAR>(out.size(), kFill))
        << "a refused call wrote";
    return;
  }
  ASSERT_EQ(result, out.data());
  const std::u16string folder(c.folder);
  EXPECT_EQ(narrow(out.data()), narrow(folder));
  // Nothing is written past the folder's terminator.
  for (size_t i = folder.size() + 1; i < out.size(); ++i)
    ASSERT_EQ(out[i], kFill) << "index " << i;
}

INSTANTIATE_TEST_SUITE_P(WorkFolder, FolderTable, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<FolderCase> &info) {
                           return std::string(info.param.name);
                         });

TEST(WorkFolder, NullPointersAreRefused) {
  WCHAR out[kWorkFolderBytes / sizeof(WCHAR)] = {};
  EXPECT_EQ(TempDirPath(nullptr, out, sizeof(out)), nullptr);
  EXPECT_EQ(TempDirPath(u"C:\\x", nullptr, sizeof(out)), nullptr);
}

// The driver directory of the machine, whatever drive its system directory is
// on.
TEST(WorkFolder, FollowsTheSystemDrive) {
  const std::pair<std::u16string, std::string> systems[] = {
      {u"C:\\WINDOWS\\system32", "C:\\_qumoc\\"},
      {u"D:\\WINNT\\system32", "D:\\_qumoc\\"},
      {u"Q:\\OS\\sys", "Q:\\_qumoc\\"},
  };
  for (const auto &[system, folder] : systems) {
    SCOPED_TRACE(narrow(system));
    MachineOptions options;
    options.system_directory = system;
    MachineRoot root(options);
    std::u16string directory = root.driver_directory();
    directory.pop_back(); // the DEVMODE keeps it without the final backslash
    WCHAR out[kWorkFolderBytes / sizeof(WCHAR)];
    ASSERT_EQ(TempDirPath(directory.c_str(), out, sizeof(out)), out);
    EXPECT_EQ(narrow(out), folder);
  }
}

class PortNameTest : public ::testing::Test {
protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
  }
  void TearDown() override {
    for (HANDLE printer : opened_)
      ClosePrinter(printer);
    winplat::testing::clear_faults();
    for (const HeapPoolView &pool : heap_pools()) {
      EXPECT_TRUE(pool.free_entries.size() == 1 &&
                  pool.free_entries[0].size == kHeapPoolSize)
          << "pool " << pool.slot << " still holds blocks";
    }
    GfHeapStop();
  }

  HANDLE open(std::u16string name, std::u16string port) {
    root_.add_printer(name, u"QUMO-C Test Driver", port);
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    opened_.push_back(printer);
    return printer;
  }

  // The port name as PortNameGet leaves it in a prefilled buffer of the PDEV's
  // size.
  std::vector<WCHAR> port_of(HANDLE printer) {
    std::vector<WCHAR> out(kPortNameBytes / sizeof(WCHAR), kFill);
    EXPECT_EQ(PortNameGet(printer, out.data()), 0);
    return out;
  }

  MachineRoot root_;
  std::vector<HANDLE> opened_;
};

TEST_F(PortNameTest, ReadsThePrintersPort) {
  const auto out = port_of(open(u"Port Printer", u"IP_10.0.0.5"));
  EXPECT_EQ(narrow(out.data()), "IP_10.0.0.5");
}

TEST_F(PortNameTest, LongPortKeeps255Characters) {
  std::u16string port(300, u'p');
  const auto out = port_of(open(u"Long Port Printer", port));
  EXPECT_EQ(std::u16string(out.data()), std::u16string(kPortNameLongest, u'p'));
}

TEST_F(PortNameTest, NoPrinterGivesAnEmptyName) {
  const auto out = port_of(nullptr);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], kFill);
}

// A record large enough to come from global memory, which runs out: the name
// stays as it was.
TEST_F(PortNameTest, NoMemoryLeavesTheNameAsItWas) {
  HANDLE printer = open(u"Huge Port Printer", std::u16string(32000, u'h'));
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  const auto out = port_of(printer);
  EXPECT_EQ(out, std::vector<WCHAR>(out.size(), kFill));
}

} // namespace
