// The state file and the switch file: paths, 8-bit access, the overlay and watermark handshake
// and the Terminal Services reset.
#include "rules/state_files.h"

#include "rules/rules_test_support.h"

#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// The engine's names, as each model's build defines them.
namespace uirules::model_a {
// Model A's build exports these, so the tests call them directly. They return 1 when the file was
// opened and 0 otherwise, and they only move bytes to or from the start of the file.
int ReadWriteSyncFile(void* buffer, INT count, BOOL write);
int ReadWriteEnvFile(void* buffer, INT count, BOOL write);
int IsTerminalServicesFlagSet();
void ResetTerminalServicesFields(DRIVER_DEVMODE* devmode);
}  // namespace uirules::model_a
namespace uirules::model_b {
// Model B's build declares the same four names. EachModelUsesItsOwnFiles shows that they reach
// files named qvsc717e rather than model A's qvsc717f.
int ReadWriteSyncFile(void* buffer, INT count, BOOL write);
int ReadWriteEnvFile(void* buffer, INT count, BOOL write);
int IsTerminalServicesFlagSet();
void ResetTerminalServicesFields(DRIVER_DEVMODE* devmode);
}  // namespace uirules::model_b

namespace {

namespace a = uirules::model_a;
namespace b = uirules::model_b;

// The leading backslash is needed because the path helpers append the name straight after a
// directory. For example, C:\_qumoc plus this name gives C:\_qumoc\qvsc717f.syn.
constexpr const WCHAR* kStateName = u"\\qvsc717f.syn";  // model A's names
constexpr const WCHAR* kSwitchName = u"\\qvsc717f.env";

// Each test gets its own MachineRoot, which maps the Windows paths the engine opens onto host
// files. The helpers below name those host files, so a test can prepare a file before a call and
// inspect it afterwards.
class StateFilesTest : public testing::Test {
 protected:
  // The default options give the C:\WINDOWS layout the path tests expect. A subclass passes other
  // directories through here before any test body runs.
  explicit StateFilesTest(winplat::testing::MachineOptions options = {}) : root_(std::move(options)) {}

  std::filesystem::path host(std::u16string_view os_path) const { return root_.host_path_of(os_path); }
  // The default name is kStateName without its backslash, so state_file() is the host file behind
  // model A's state path.
  std::filesystem::path state_file(std::u16string_view name = u"qvsc717f.syn") const {
    return host(u"C:\\_qumoc\\" + std::u16string(name));
  }
  std::filesystem::path switch_file(std::u16string_view name = u"qvsc717f.env") const {
    return host(u"C:\\WINDOWS\\system32\\" + std::u16string(name));
  }

  // Writing through a temporary stream truncates the file, so it holds exactly the given bytes
  // afterwards. Binary mode keeps bytes such as \0 and \xFF as they are.
  static void write(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // The file's bytes, or nothing when it does not exist.
  static std::optional<std::string> contents(const std::filesystem::path& file) {
    // A missing file gives nullopt and an empty file gives an empty string, so the tables can tell
    // "never created" apart from "created empty".
    if (!std::filesystem::exists(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  winplat::testing::MachineRoot root_;
};

// The state file sits in _qumoc at the root of the system drive, while the switch file and
// qumoc.ini sit in the system directory itself.
TEST_F(StateFilesTest, PathsFollowTheSystemDirectory) {
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(uirules::state_file_path(kStateName, path));
  EXPECT_EQ(std::u16string(path), u"C:\\_qumoc\\qvsc717f.syn");
  ASSERT_TRUE(uirules::system_file_path(kSwitchName, path));
  EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\system32\\qvsc717f.env");
  ASSERT_TRUE(uirules::system_file_path(u"\\qumoc.ini", path));
  EXPECT_EQ(std::u16string(path), u"C:\\WINDOWS\\system32\\qumoc.ini");

  // A name that would not fit MAX_PATH characters gives no path at all.
  const std::u16string long_name = u"\\" + std::u16string(MAX_PATH, u'x');
  // With the leading backslash the name alone is MAX_PATH + 1 characters, so both helpers must
  // return false instead of a cut path.
  EXPECT_FALSE(uirules::system_file_path(long_name.c_str(), path));
  EXPECT_FALSE(uirules::state_file_path(long_name.c_str(), path));
}

// This fixture moves the system and Windows directories to D:, so the state file's drive has to
// follow them rather than stay on C:.
class OtherSystemDriveTest : public StateFilesTest {
 protected:
  OtherSystemDriveTest() : StateFilesTest(options()) {}
  static winplat::testing::MachineOptions options() {
    winplat::testing::MachineOptions options;
    options.system_directory = u"D:\\WINNT\\system32";
    options.windows_directory = u"D:\\WINNT";
    return options;
  }
};

TEST_F(OtherSystemDriveTest, TheStateFileLivesOnTheSystemDrive) {
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(uirules::state_file_path(kStateName, path));
  EXPECT_EQ(std::u16string(path), u"D:\\_qumoc\\qvsc717f.syn");
  ASSERT_TRUE(uirules::system_file_path(kSwitchName, path));
  EXPECT_EQ(std::u16string(path), u"D:\\WINNT\\system32\\qvsc717f.env");

  // The third byte '1' sets the flag, as in the Terminal Services table below. Getting 1 here
  // shows that the flag is read from the D: path.
  write(host(u"D:\\_qumoc\\qvsc717f.syn"), "201");
  EXPECT_EQ(a::IsTerminalServicesFlagSet(), 1);
}

// Each model's build reaches its own files, and only those.
TEST_F(StateFilesTest, EachModelUsesItsOwnFiles) {
  // Only model B's files exist. Model A's calls must return 0 and leave the buffer alone, and
  // neither call may create model A's files.
  write(state_file(u"qvsc717e.syn"), "210");
  write(switch_file(u"qvsc717e.env"), "\x01\x02\x03\x04");
  // The '#' fill marks every byte a read did not write.
  char buffer[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(a::ReadWriteSyncFile(buffer, 3, FALSE), 0);
  EXPECT_EQ(a::ReadWriteEnvFile(buffer, 4, FALSE), 0);
  EXPECT_EQ(std::string(buffer, 4), "####");
  // A count of 3 fills only the first three of the four bytes: "210#".
  EXPECT_EQ(b::ReadWriteSyncFile(buffer, 3, FALSE), 1);
  EXPECT_EQ(std::string(buffer, 4), "210#");
  EXPECT_EQ(b::ReadWriteEnvFile(buffer, 4, FALSE), 1);
  EXPECT_EQ(std::string(buffer, 4), "\x01\x02\x03\x04");
  EXPECT_FALSE(std::filesystem::exists(state_file()));
  EXPECT_FALSE(std::filesystem::exists(switch_file()));
}

TEST_F(StateFilesTest, ReadsAndWritesTouchOnlyTheFirstBytesOfExistingFiles) {
  write(state_file(), "210");
  char buffer[4] = {'#', '#', '#', '#'};
  // A count of 2 reads "21" and leaves buffer[2] and buffer[3] unchanged.
  EXPECT_EQ(a::ReadWriteSyncFile(buffer, 2, FALSE), 1);
  EXPECT_EQ(std::string(buffer, 4), "21##");
  char zero[] = "0";
  // One byte is written at offset 0 and the rest of the file stays, so "210" becomes "010".
  EXPECT_EQ(a::ReadWriteSyncFile(zero, 1, TRUE), 1);
  EXPECT_EQ(contents(state_file()), "010");  // written in place, not truncated

  write(state_file(), "7");
  std::memcpy(buffer, "000#", 4);
  // A one-byte file still returns 1, but it overwrites only buffer[0]: "000#" becomes "700#".
  EXPECT_EQ(a::ReadWriteSyncFile(buffer, 3, FALSE), 1);
  EXPECT_EQ(std::string(buffer, 4), "700#");  // a short file leaves the rest of the buffer

  std::filesystem::remove(state_file());
  std::memcpy(buffer, "abc#", 4);
  // With no file, both the read and the write return 0. The buffer is untouched and the write does
  // not create the file.
  EXPECT_EQ(a::ReadWriteSyncFile(buffer, 3, FALSE), 0);
  EXPECT_EQ(a::ReadWriteSyncFile(buffer, 3, TRUE), 0);
  EXPECT_EQ(std::string(buffer, 4), "abc#");
  EXPECT_FALSE(std::filesystem::exists(state_file()));  // never created

  write(switch_file(), "\xAA\xBB\xCC\xDD\xEE");
  char switches[] = "\x11\x22";
  // The switch file is written in place the same way: the last three of its five bytes keep their
  // values.
  EXPECT_EQ(a::ReadWriteEnvFile(switches, 2, TRUE), 1);
  EXPECT_EQ(contents(switch_file()), "\x11\x22\xCC\xDD\xEE");
}

// read_state_bytes starts from '0' in every position and takes a file byte only where it is a
// digit. So "2-1" gives "201", and bytes beyond the count are ignored: "12345" gives "123".
TEST_F(StateFilesTest, StateBytesReadOverZerosAndOnlyDigitsCount) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    const char* bytes;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "000"},
      {"empty", std::string(), "000"},
      {"short", std::string("2"), "200"},
      {"whole", std::string("911"), "911"},
      {"longer", std::string("12345"), "123"},
      {"garbage", std::string("x\0\xFF", 3), "000"},
      {"partly garbage", std::string("2-1"), "201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(state_file());
    if (c.file) write(state_file(), *c.file);
    const auto bytes = uirules::read_state_bytes(kStateName, 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    // Comparing against the optional also covers the missing case, where the read must not create
    // the file.
    EXPECT_EQ(contents(state_file()), c.file);  // reading never changes the file
  }
}

enum class Step { Enable, DocumentStart, JobEnd };

// The handshake on the state file as a job runs through it: each step with the file before
// and after, and the overlay of the DEVMODE after.
TEST_F(StateFilesTest, HandshakeStepsReadAndWriteTheStateBytes) {
  struct Case {
    const char* name;
    Step step;
    std::optional<std::string> before;
    BYTE watermark;
    BYTE overlay_once;
    std::optional<std::string> after;
    BYTE overlay_after;
  };
  // At job end, byte 0 counts down, but not below 0, and byte 1 becomes '1'. For example, "902"
  // becomes "812" and "000" becomes "010". A non-digit reads as 0, so "x" is written back as "01".
  // Enable with a watermark writes '0' to byte 1, and an empty file ends as "00". In these rows
  // document start never writes the file. It drops a run-once overlay when byte 0 is '0' and keeps
  // it when byte 0 is '2'. A missing file is never created.
  const Case cases[] = {
      {"job end counts byte 0 down", Step::JobEnd, "100", 0, 0, "010", 1},
      {"job end from 9", Step::JobEnd, "902", 1, 0, "812", 1},
      {"job end stops at 0", Step::JobEnd, "000", 0, 0, "010", 1},
      {"job end drops a run-once overlay", Step::JobEnd, "210", 0, 1, "110", 0},
      {"job end repairs garbage", Step::JobEnd, "x", 0, 0, "01", 1},
      {"job end on a missing file", Step::JobEnd, std::nullopt, 0, 1, std::nullopt, 0},
      {"enable with the watermark clears byte 1", Step::Enable, "21", 1, 1, "20", 1},
      {"enable without the watermark writes nothing", Step::Enable, "211", 0, 1, "211", 0},
      {"enable keeps an overlay not run once", Step::Enable, "011", 0, 0, "011", 1},
      {"enable on an empty file", Step::Enable, "", 1, 1, "00", 1},
      {"enable on a missing file", Step::Enable, std::nullopt, 1, 1, std::nullopt, 1},
      {"document start drops a printed run-once overlay", Step::DocumentStart, "010", 1, 1, "010", 0},
      {"document start keeps other overlays", Step::DocumentStart, "010", 0, 0, "010", 1},
      {"document start before any overlay job", Step::DocumentStart, "200", 0, 1, "200", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(state_file());
    if (c.before) write(state_file(), *c.before);
    // The record starts zeroed with the overlay on, so dmpOverlay afterwards shows whether the
    // step switched it off.
    DRIVER_DEVMODE devmode{};
    devmode.dmpOverlay = 1;
    devmode.dmpOverlayOnce = c.overlay_once;
    devmode.dmpWatermark = c.watermark;
    switch (c.step) {
      case Step::Enable: uirules::run_handshake_at_enable(kStateName, &devmode); break;
      case Step::DocumentStart: uirules::run_handshake_at_document_start(kStateName, &devmode); break;
      case Step::JobEnd: uirules::run_handshake_at_job_end(kStateName, &devmode); break;
    }
    EXPECT_EQ(contents(state_file()), c.after);
    EXPECT_EQ(devmode.dmpOverlay, c.overlay_after);
  }
}

// Only byte 0 being '2' counts, whatever follows it. An empty or missing file is never pending.
TEST_F(StateFilesTest, AWatermarkRecordingIsPendingWhileByteZeroIsTwo) {
  const std::pair<const char*, bool> cases[] = {{"2", true}, {"20", true}, {"21", true}, {"1", false},
                                                {"3", false}, {"", false}};
  for (const auto& [file, pending] : cases) {
    SCOPED_TRACE(file);
    write(state_file(), file);
    EXPECT_EQ(uirules::is_watermark_recording_pending(kStateName), pending);
  }
  std::filesystem::remove(state_file());
  EXPECT_FALSE(uirules::is_watermark_recording_pending(kStateName));
}

TEST_F(StateFilesTest, FailedWritesAreLostQuietly) {
  write(state_file(), "210");
  // The first WriteFile fails, so the file keeps "210". The run-once overlay is still dropped from
  // the record, so the record's change does not wait on the write.
  winplat::testing::fail_nth_call(winplat::testing::Fault::WriteFile, 1);
  DRIVER_DEVMODE devmode{};
  devmode.dmpOverlay = 1;
  devmode.dmpOverlayOnce = 1;
  uirules::run_handshake_at_job_end(kStateName, &devmode);
  EXPECT_EQ(contents(state_file()), "210");
  EXPECT_EQ(devmode.dmpOverlay, 0);

  // Failing CreateFile makes the write return 0, and the file stays as it was.
  winplat::testing::fail_nth_call(winplat::testing::Fault::CreateFile, 1);
  char nines[] = "99";
  EXPECT_EQ(a::ReadWriteSyncFile(nines, 2, TRUE), 0);
  EXPECT_EQ(contents(state_file()), "210");
}

// Overlay and watermark members with values other than their factory ones, and every member
// around them too, so that a reset shows exactly which it touches.
DRIVER_DEVMODE devmode_with_overlay_and_watermark() {
  // The same byte is written over every member and over padding, so any byte the reset writes
  // shows up in same_record.
  DRIVER_DEVMODE devmode;
  std::memset(&devmode, 0x5A, sizeof devmode);
  return devmode;
}

// These are the members, and their values, that a reset must produce. Every other byte must keep
// the fill from devmode_with_overlay_and_watermark.
DRIVER_DEVMODE with_factory_overlay_and_watermark(DRIVER_DEVMODE devmode) {
  devmode.dmpOverlay = 0;
  devmode.dmpOverlayMode = 1;
  devmode.dmpOverlayLayer = 1;
  devmode.dmpOverlay319 = 0;
  devmode.dmpOverlayPages = 1;
  devmode.dmpOverlayOnce = 1;
  devmode.dmpOverlayFromPage = 0;
  devmode.dmpOverlayToPage = 0;
  devmode.dmpWatermark = 0;
  devmode.dmpWatermarkIndex = 0;
  devmode.dmpWatermark338 = 0;
  devmode.dmpWatermarkPages = 1;
  devmode.dmpWatermarkFromPage = 1;
  devmode.dmpWatermarkToPage = 999;
  devmode.dmpWatermarkAngle = 0;
  devmode.dmpWatermarkFont = 4;
  devmode.dmpWatermark348 = 0;
  devmode.dmpWatermarkSize = 100;
  devmode.dmpWatermarkColor = 0;
  devmode.dmpWatermarkColorIndex = 0;
  devmode.dmpWatermarkDensity = 255;
  devmode.dmpWatermarkTile = 0;
  devmode.dmpWatermark359 = 0;
  devmode.dmpWatermarkTileGapX = 0;
  devmode.dmpWatermarkTileGapY = 0;
  devmode.dmpWatermarkPosition = 0;
  return devmode;
}

// Every byte is compared, padding included, and the first differing offset is reported, which
// points to the member at that offset.
testing::AssertionResult same_record(const DRIVER_DEVMODE& actual, const DRIVER_DEVMODE& expected) {
  const auto* x = reinterpret_cast<const BYTE*>(&actual);
  const auto* y = reinterpret_cast<const BYTE*>(&expected);
  for (std::size_t i = 0; i < sizeof(DRIVER_DEVMODE); ++i) {
    if (x[i] != y[i]) {
      return testing::AssertionFailure() << "byte " << i << " is " << int{x[i]} << ", expected " << int{y[i]};
    }
  }
  return testing::AssertionSuccess();
}

TEST_F(StateFilesTest, TheTerminalServicesFlagResetsOverlayAndWatermark) {
  const DRIVER_DEVMODE original = devmode_with_overlay_and_watermark();
  const DRIVER_DEVMODE reset = with_factory_overlay_and_watermark(original);
  struct Case {
    std::optional<std::string> file;
    int flag;
  };
  // The flag is the third state byte read as a digit: "001" gives 1 and "009" gives 9. A non-digit
  // or a missing third byte gives 0. The reset changes the record only when the flag is nonzero.
  const Case cases[] = {{"001", 1}, {"000", 0}, {"00", 0}, {std::nullopt, 0}, {"009", 9}, {"00x", 0}, {"21", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("missing"));
    std::filesystem::remove(state_file());
    if (c.file) write(state_file(), *c.file);
    EXPECT_EQ(a::IsTerminalServicesFlagSet(), c.flag);
    DRIVER_DEVMODE devmode = original;
    a::ResetTerminalServicesFields(&devmode);
    EXPECT_TRUE(same_record(devmode, c.flag != 0 ? reset : original));
  }
  // A null record must simply return, with nothing else to check.
  a::ResetTerminalServicesFields(nullptr);
}

TEST_F(StateFilesTest, ServiceSwitchesNeedAllFourBytes) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    bool read;
    DWORD switches;
  };
  // The first four bytes are read little-endian, so 01 00 00 81 gives 0x81000001, and any later
  // bytes are ignored. With fewer than four bytes the call returns false and leaves the preloaded
  // value unchanged.
  const Case cases[] = {
      {"four bytes, little-endian", std::string("\x01\x00\x00\x81", 4), true, 0x81000001},
      {"longer file", std::string("\x78\x56\x34\x12\xFF", 5), true, 0x12345678},
      {"three bytes", std::string("\x01\x02\x03", 3), false, 0xCAFEF00D},
      {"empty", std::string(), false, 0xCAFEF00D},
      {"missing", std::nullopt, false, 0xCAFEF00D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(switch_file());
    if (c.file) write(switch_file(), *c.file);
    DWORD switches = 0xCAFEF00D;
    EXPECT_EQ(uirules::read_service_switches(kSwitchName, &switches), c.read);
    EXPECT_EQ(switches, c.switches);
  }
}

}  // namespace
