// Tests of the job and page attribute bytes: each item as a table of DEVMODE settings against
// the exact bytes, the page block's three lengths, the user item from the settable clock, the
// tracking ID through the job-tracking library stand-in in each of its answers, and the two
// models' data files.
#include "grfront/job/attribute_bytes.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <winplat/testing/engine.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/tallyid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using winplat::testing::MachineRoot;
using winplat::testing::TallyAnswer;
using Bytes = std::vector<BYTE>;

// Start word handed to GfHeapStart in SetUp, which must answer 1 before any test body runs.
constexpr DWORD kStartWord = 0x05000101;
// Fixed local time that SetUp installs, so every time part and tracking ID is predictable; its
// year, month, day, hour, minute and second fields appear in that order as the 14 digits the tests
// expect.
constexpr ENG_TIME_FIELDS kClock{2005, 3, 12, 9, 5, 7, 0, 6};

namespace sw = rendering_switch;

// Renders bytes as uppercase two-digit hex, each followed by a space, so a failed EXPECT_EQ prints
// both byte lists readably: {'m', 0x00, 0x80} becomes "6D 00 80 ".
std::string show(const Bytes& bytes) {
  std::string out;
  char hex[4];
  for (BYTE byte : bytes) {
    // Two digits, a space and the terminator exactly fill the four-byte buffer; a BYTE never needs
    // more than two hex digits, so nothing is cut.
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    out += hex;
  }
  return out;
}

// Starts from a zeroed DeviceData and sets only the two switch words, so any item not enabled here
// stays off.
DeviceData device_data(DWORD flag_word_a, DWORD flag_word_b = 0) {
  DeviceData data{};
  data.rendering_switches = flag_word_a;
  data.rendering_flags = flag_word_b;
  return data;
}

// Runs both passes as the callers do and checks they agree before answering the bytes.
::testing::AssertionResult build(const DeviceData& data, const DRIVER_DEVMODE& devmode, int mode, CHAR* tracking_id,
                                 Bytes& bytes) {
  // The size pass: a null buffer with zero room answers the byte count needed.
  const DWORD size = JobBuildAttrs(&data, &devmode, nullptr, 0, mode, tracking_id);
  // Four 0xEE guard bytes past the counted size reveal any write beyond the count.
  bytes.assign(size + 4, 0xEE);
  // The fill pass gets exactly the counted room and must answer the same count.
  const DWORD written = JobBuildAttrs(&data, &devmode, bytes.data(), size, mode, tracking_id);
  if (written != size) return ::testing::AssertionFailure() << "size pass " << size << ", fill pass " << written;
  for (size_t i = size; i < bytes.size(); ++i) {
    if (bytes[i] != 0xEE) return ::testing::AssertionFailure() << "byte " << i << " written past the count";
  }
  // Drops the guard bytes so callers compare only the counted bytes.
  bytes.resize(size);
  return ::testing::AssertionSuccess();
}

// Looks in QUMOC_BUILD_DIR first; otherwise goes two levels up from the running executable, so an
// executable at <build>/tests/x looks in <build>/share/devdata. Reading /proc/self/exe ties the
// fallback to Linux.
std::filesystem::path share_directory() {
  const char* build_dir = std::getenv("QUMOC_BUILD_DIR");
  if (build_dir != nullptr) return std::filesystem::path(build_dir) / "share" / "devdata";
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "devdata";
}

// Each test starts with a freshly started heap and the fixed clock; TearDown puts the real clock
// back, then stops the heap. devmode_ is all zero unless a test sets it, and root_ is where
// install_tallyid places the tracking library.
class AttributeBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset comes before the start so GfHeapStart sees the reset state and not what an earlier
    // test left.
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    winplat::testing::set_local_time(kClock);
  }
  void TearDown() override {
    // nullopt returns the clock to the real local time.
    winplat::testing::set_local_time(std::nullopt);
    GfHeapStop();
  }

  DRIVER_DEVMODE devmode_{};
  MachineRoot root_;
};

// One row of a table test: the two switch words, an optional DEVMODE setter and the exact bytes
// expected.
struct ItemCase {
  const char* name;
  DWORD flag_word_a;
  DWORD flag_word_b;
  std::function<void(DRIVER_DEVMODE&)> set;
  Bytes expected;
};

// Each row gets a fresh zero DEVMODE and no tracking buffer, so an item's bytes come from its own
// settings alone; SCOPED_TRACE names the failing row, and comparing show() strings prints hex.
void run_cases(const std::vector<ItemCase>& cases, int mode) {
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE devmode{};
    // A row without a setter keeps the all-zero DEVMODE.
    if (c.set) c.set(devmode);
    const DeviceData data = device_data(c.flag_word_a, c.flag_word_b);
    Bytes bytes;
    // An ASSERT here returns from run_cases only, so a disagreeing pair of passes ends the
    // remaining rows.
    ASSERT_TRUE(build(data, devmode, mode, nullptr, bytes));
    EXPECT_EQ(show(bytes), show(c.expected));
  }
}

TEST_F(AttributeBytesTest, JobItemsOneByOne) {
  // Sets dmpStaple as well as kind and edge; the "no staple" row shows that a kind without
  // dmpStaple gives 's', 0.
  auto staple = [](BYTE kind, BYTE edge) {
    return [=](DRIVER_DEVMODE& d) {
      d.dmpStaple = 1;
      d.dmpStapleKind = kind;
      d.dmpStapleEdge = edge;
    };
  };
  // dmColor 2 makes the planes count; the mono row with dmColor 1 gives 01 whatever the planes.
  auto colour_planes = [](BYTE planes) {
    return [=](DRIVER_DEVMODE& d) {
      d.dmColor = 2;
      d.dmpColorPlanes = planes;
    };
  };
  // Memory is dmpTotalMemory / 1024 in two bytes, high first: 131072 / 1024 = 128 gives 00 80,
  // 0x3FC0000 / 1024 = 0xFF00 gives FF 00. Plane bits move up one place within four bits, bit 3
  // wrapping to bit 0: 1 gives 02, 8 gives 01, 6 gives 0C. SW needs 0x10000000 in the second word
  // without 0x20000000, and is held back by service bit 0x2.
  const std::vector<ItemCase> cases = {
      {"nothing on", 0, 0, nullptr, {}},
      {"memory 128 MB", sw::kAttrM, 0, [](DRIVER_DEVMODE& d) { d.dmpTotalMemory = 131072; }, {'m', 0x00, 0x80}},
      {"memory 64 GB high byte", sw::kAttrM, 0, [](DRIVER_DEVMODE& d) { d.dmpTotalMemory = 0x3FC0000; },
       {'m', 0xFF, 0x00}},
      {"memory off", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpTotalMemory = 131072; }, {}},
      {"no staple", sw::kAttrS, 0, [](DRIVER_DEVMODE& d) { d.dmpStapleKind = 1; }, {'s', 0}},
      {"staple kind 1 edge 1", sw::kAttrS, 0, staple(1, 1), {'s', 2}},
      {"staple kind 2 edge 3", sw::kAttrS, 0, staple(2, 3), {'s', 1}},
      {"staple kind 5 edge 0", sw::kAttrS, 0, staple(5, 0), {'s', 1}},
      {"staple kind 6 edge 5", sw::kAttrS, 0, staple(6, 5), {'s', 9}},
      {"staple kind 6 edge 3", sw::kAttrS, 0, staple(6, 3), {'s', 11}},
      {"staple kind 6 edge 4", sw::kAttrS, 0, staple(6, 4), {'s', 10}},
      {"staple kind 6 edge 2", sw::kAttrS, 0, staple(6, 2), {'s', 0}},
      {"staple kind 3", sw::kAttrS, 0, staple(3, 1), {'s', 0}},
      {"planes 15", sw::kAttrP, 0, colour_planes(15), {'p', 0x0F}},
      {"planes bit 0", sw::kAttrP, 0, colour_planes(1), {'p', 0x02}},
      {"planes bit 3", sw::kAttrP, 0, colour_planes(8), {'p', 0x01}},
      {"planes 6", sw::kAttrP, 0, colour_planes(6), {'p', 0x0C}},
      {"planes mono", sw::kAttrP, 0, [](DRIVER_DEVMODE& d) { d.dmColor = 1; d.dmpColorPlanes = 15; }, {'p', 0x01}},
      {"w on", sw::kAttrW, 0, [](DRIVER_DEVMODE& d) { d.dmp764 = 1; }, {'w'}},
      {"w value 2", sw::kAttrW, 0, [](DRIVER_DEVMODE& d) { d.dmp764 = 2; }, {}},
      {"w switch off", 0, 0, [](DRIVER_DEVMODE& d) { d.dmp764 = 1; }, {}},
      {"U", sw::kAttrUpperU, 0, nullptr, {'U'}},
      {"U with output flag", sw::kAttrUpperU, 0, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagU = 1; }, {}},
      {"SW", 0, 0x10000000, nullptr, {'S', 'W'}},
      {"SW turned off again", 0, 0x30000000, nullptr, {}},
      {"SW suppressed", 0, 0x10000000, [](DRIVER_DEVMODE& d) { d.dmpServiceSwitches = 0x2; }, {}},
      {"SW other service bit", 0, 0x10000000, [](DRIVER_DEVMODE& d) { d.dmpServiceSwitches = 0x5; }, {'S', 'W'}},
      {"R", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpEtcFlags = 0x3; }, {'R'}},
      {"R bit 0 only", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpEtcFlags = 0x1; }, {}},
      {"r", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = 1; }, {'r'}},
      {"d", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpBindTable = 1; }, {'d'}},
      {"d table 2", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpBindTable = 2; }, {}},
      {"all in order", sw::kAttrM | sw::kAttrS | sw::kAttrP | sw::kAttrW | sw::kAttrUpperU, 0x10000000,
       [](DRIVER_DEVMODE& d) {
         // 65536 / 1024 = 64 gives 00 40; with dmpStaple and dmColor left at zero the row also
         // gets 's', 0 and 'p', 01.
         d.dmpTotalMemory = 65536;
         d.dmp764 = 1;
         // Bit 1 alone is enough for 'R'; the "R bit 0 only" row shows bit 0 alone gives nothing.
         d.dmpEtcFlags = 2;
         d.dmpOutputFlagR = 1;
         d.dmpBindTable = 1;
       },
       {'m', 0x00, 0x40, 's', 0, 'p', 1, 'w', 'U', 'S', 'W', 'R', 'r', 'd'}},
  };
  // These items belong to the job form, so the rows run in job mode.
  run_cases(cases, kAttrModeJob);
}

// The user item is 'u', an ID length, the ID cut to eight letters ('?' when empty), then 00 or,
// with a code, a length of 8 and the code's first eight letters, followed by the time item.
TEST_F(AttributeBytesTest, UserItem) {
  struct Case {
    const char* name;
    std::u16string user_id;
    BYTE user_code;
    std::u16string code_text;
    std::string expected;  // before the time part
  };
  const Case cases[] = {
      {"short ID, no code", u"alice", 0, u"1234", std::string("u\x05" "alice\x00", 8)},
      {"ten letters cut to eight", u"abcdefghij", 0, u"", std::string("u\x08" "abcdefgh\x00", 11)},
      {"empty ID", u"", 0, u"", std::string("u\x01?\x00", 4)},
      {"code on", u"bo", 1, u"1234567890", std::string("u\x02" "bo\x08" "12345678")},
      {"code on but empty", u"bo", 1, u"", std::string("u\x02" "bo\x00", 5)},
      {"ID filling its field", std::u16string(16, u'x'), 0, u"", std::string("u\x08xxxxxxxx\x00", 11)},
  };
  // Time item: a length byte of 14, then the clock's fields as digits.
  const std::string time = std::string("\x0E") + "20050312090507";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE devmode{};
    // Only the string's letters are copied; the zero DEVMODE supplies the terminator after the
    // shorter IDs.
    std::memcpy(devmode.dmpUserId, c.user_id.data(), c.user_id.size() * sizeof(WCHAR));
    std::memcpy(devmode.dmpUserCodeString, c.code_text.data(), c.code_text.size() * sizeof(WCHAR));
    devmode.dmpUserCode = c.user_code;
    // Same two-pass form as the attributes: a null buffer answers the size, and the fill must
    // answer the same size.
    const DWORD size = JobUserItem(nullptr, &devmode);
    Bytes bytes(size);
    ASSERT_EQ(JobUserItem(bytes.data(), &devmode), size);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected + time);
    // The same item inside the job attributes.
    Bytes job;
    // With kAttrU the only switch, the job bytes must equal the user item byte for byte.
    ASSERT_TRUE(build(device_data(sw::kAttrU), devmode, kAttrModeJob, nullptr, job));
    EXPECT_EQ(job, bytes);
  }
}

// A clock outside four-digit years still gives exactly the 14 digits both passes counted.
TEST_F(AttributeBytesTest, TimeKeepsFourteenDigits) {
  // Out-of-range fields keep their low digits at fixed width: year 12345 gives 2345, month 123
  // gives 23, second 61 stays 61, so the digit count is still 14.
  winplat::testing::set_local_time(ENG_TIME_FIELDS{12345, 123, 31, 23, 59, 61, 0, 0});
  Bytes bytes;
  ASSERT_TRUE(build(device_data(sw::kAttrU), devmode_, kAttrModeJob, nullptr, bytes));
  // The zero DEVMODE gives the empty-ID form 'u', 1, '?', 0 before the time item.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("u\x01?\x00\x0E", 5) + "23452331235961");
}

TEST_F(AttributeBytesTest, PageBlock) {
  // Every row shares these values and differs only in page flags, rotation and an optional extra
  // setting. The block is on/off bytes, the dither code at byte 4, an area byte at 5, then width
  // and height high first.
  auto page = [](BYTE flags, SHORT rotation, std::function<void(DRIVER_DEVMODE&)> more = nullptr) {
    return [=](DRIVER_DEVMODE& d) {
      d.dmpSaveToner = 1;
      d.dmpSmoothing = 2;
      d.dmpTrueGray = 3;
      d.dmpMonoDitherType = 259;
      d.dmpOutputImageWidth = 0x1234;
      d.dmpOutputImageHeight = 0x0567;
      d.dmpMarginX = 0x0102;
      d.dmpMarginY = 0x0304;
      d.dmpPostcardMarginX = 0x0A0B;
      d.dmpPostcardMarginY = 0x0C0D;
      d.dmpPaperWidth = 2100;   // 0.1 mm
      d.dmpPaperHeight = 2970;
      d.dmPrintQuality = 600;
      d.dmpPageFlags = flags;
      d.dmpRotation = rotation;
      if (more) more(d);
    };
  };
  // 2100 * 600 / 254 = 4960 (0x1360), 2970 * 600 / 254 = 7015 (0x1B67).
  const std::vector<ItemCase> cases = {
      {"short, area mode 1", 0, 0, page(1, 0), {1, 0, 2, 3, 0, 0, 0x12, 0x34, 0x05, 0x67}},
      {"short, wide area", 0, 0, page(2, 0), {1, 0, 2, 3, 0, 1, 0x12, 0x34, 0x05, 0x67}},
      {"short, wide area with more bits", 0, 0, page(0x22, 0), {1, 0, 2, 3, 0, 0, 0x12, 0x34, 0x05, 0x67}},
      {"short, rotated 270", 0, 0, page(1, 270), {1, 0, 2, 3, 0, 0, 0x05, 0x67, 0x12, 0x34}},
      {"short, upside down", 0, 0, page(1, 180), {1, 0, 2, 3, 0, 0, 0x12, 0x34, 0x05, 0x67}},
      {"margins", sw::kPageArea, 0, page(1, 0), {1, 0, 2, 3, 0, 3, 0x12, 0x34, 0x05, 0x67, 0x01, 0x02, 0x03, 0x04}},
      {"margins rotated 90", sw::kPageArea, 0, page(1, 90),
       {1, 0, 2, 3, 0, 3, 0x05, 0x67, 0x12, 0x34, 0x03, 0x04, 0x01, 0x02}},
      {"postcard margins", sw::kPageArea, 0, page(0x81, 0),
       {1, 0, 2, 3, 0, 3, 0x12, 0x34, 0x05, 0x67, 0x0A, 0x0B, 0x0C, 0x0D}},
      {"area request", sw::kPageArea, 0, page(0x21, 0), {1, 0, 2, 3, 0, 2, 0x12, 0x34, 0x05, 0x67}},
      {"n-up", sw::kPageArea, 0, page(1, 0, [](DRIVER_DEVMODE& d) { d.dmpNup = 1; }),
       {1, 0, 2, 3, 0, 2, 0x12, 0x34, 0x05, 0x67}},
      {"fit to paper", sw::kPageArea, 0, page(1, 0, [](DRIVER_DEVMODE& d) { d.dmpFitToPaper = 1; }),
       {1, 0, 2, 3, 0, 2, 0x12, 0x34, 0x05, 0x67}},
      {"user size", sw::kPageArea, 0, page(0x61, 0),
       {1, 0, 2, 3, 0, 4, 0x12, 0x34, 0x05, 0x67, 0x01, 0x02, 0x03, 0x04, 0x13, 0x60, 0x1B, 0x67}},
      {"user size rotated 90", sw::kPageArea, 0, page(0x41, 90),
       {1, 0, 2, 3, 0, 4, 0x05, 0x67, 0x12, 0x34, 0x03, 0x04, 0x01, 0x02, 0x1B, 0x67, 0x13, 0x60}},
      {"user size, postcard", sw::kPageArea, 0, page(0xC1, 0),
       {1, 0, 2, 3, 0, 4, 0x12, 0x34, 0x05, 0x67, 0x0A, 0x0B, 0x0C, 0x0D, 0x13, 0x60, 0x1B, 0x67}},
  };
  // Page mode, so only the page block and page items are built.
  run_cases(cases, kAttrModePage);
}

TEST_F(AttributeBytesTest, DitherCode) {
  struct Case {
    SHORT colour;
    DWORD colour_type;
    DWORD mono_type;
    BYTE code;
  };
  // The code follows the colour dither type when dmColor is 2 and the mono type otherwise: 259
  // gives 0, 261 gives 1, 260 gives 2, while 262 and 0 give 4.
  const Case cases[] = {
      {1, 0, 259, 0}, {1, 0, 261, 1}, {1, 0, 260, 2}, {1, 0, 262, 4}, {1, 259, 0, 4},
      {2, 259, 0, 0}, {2, 261, 0, 1}, {2, 260, 259, 2}, {2, 0, 259, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "colour " << c.colour << " types " << c.colour_type << "/" << c.mono_type);
    DRIVER_DEVMODE devmode{};
    devmode.dmColor = c.colour;
    devmode.dmpColorDitherType = c.colour_type;
    devmode.dmpMonoDitherType = c.mono_type;
    Bytes bytes;
    ASSERT_TRUE(build(device_data(0), devmode, kAttrModePage, nullptr, bytes));
    // No switches, so the block keeps its 10-byte form and byte 4 is the dither code.
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes[4], c.code);
  }
}

TEST_F(AttributeBytesTest, PageItems) {
  const Bytes block(10, 0);
  // A zero DEVMODE's page block is all zero except the dither code, which is 4 because both dither
  // types are 0.
  auto with_block = [&](Bytes items) {
    Bytes bytes = block;
    bytes[4] = 4;
    bytes.insert(bytes.end(), items.begin(), items.end());
    return bytes;
  };
  // The item is 'd', a binding byte, then two margins of two bytes each, high first. Binding 3
  // gives 1 and binding 2 gives 2 (the order row, with dmpDuplex 1 and binding 2, also gives 2),
  // while binding 0 gives 3. Margins are zero unless dmpDuplexMarginOn is set, and dmpDuplex 8
  // gives no item.
  auto duplex = [](BYTE duplex_bits, BYTE binding, BYTE margins_on) {
    return [=](DRIVER_DEVMODE& d) {
      d.dmpDuplex = duplex_bits;
      d.dmpBinding = binding;
      d.dmpDuplexMarginOn = margins_on;
      d.dmpDuplexMargin1 = 7;
      d.dmpDuplexMargin2 = 9;
    };
  };
  // 'o' needs bit 0 of dmp766: 3 and 1 give it, 2 does not. 'T' writes nothing when no tracking
  // buffer is passed.
  const std::vector<ItemCase> cases = {
      {"c", sw::kAttrC, 0, [](DRIVER_DEVMODE& d) { d.dmpDither262 = 1; }, with_block({'c'})},
      {"c switch off", 0, 0, [](DRIVER_DEVMODE& d) { d.dmpDither262 = 1; }, with_block({})},
      {"o", sw::kAttrO, 0, [](DRIVER_DEVMODE& d) { d.dmp766 = 3; }, with_block({'o'})},
      {"o bit 1 only", sw::kAttrO, 0, [](DRIVER_DEVMODE& d) { d.dmp766 = 2; }, with_block({})},
      {"d binding 3, margins", sw::kAttrD, 0, duplex(1, 3, 1), with_block({'d', 1, 0, 7, 0, 9})},
      {"d binding 2, no margins", sw::kAttrD, 0, duplex(2, 2, 0), with_block({'d', 2, 0, 0, 0, 0})},
      {"d other binding", sw::kAttrD, 0, duplex(4, 0, 1), with_block({'d', 3, 0, 7, 0, 9})},
      {"d simplex", sw::kAttrD, 0, duplex(8, 3, 1), with_block({})},
      {"d switch off", 0, 0, duplex(1, 3, 1), with_block({})},
      {"c, o, d in order", sw::kAttrC | sw::kAttrO | sw::kAttrD, 0,
       [](DRIVER_DEVMODE& d) {
         d.dmpDither262 = 1;
         d.dmp766 = 1;
         d.dmpDuplex = 1;
         d.dmpBinding = 2;
       },
       with_block({'c', 'o', 'd', 2, 0, 0, 0, 0})},
      {"T without an ID buffer", sw::kAttrT, 0, nullptr, with_block({})},
  };
  run_cases(cases, kAttrModePage);
}

TEST_F(AttributeBytesTest, OtherModesAndSmallBuffers) {
  // kPageArea adds nothing to the job form, so a job answers only the memory and user items.
  const DeviceData data = device_data(sw::kAttrM | sw::kAttrU | sw::kPageArea);
  BYTE buffer[64];
  std::memset(buffer, 0xEE, sizeof buffer);
  // Modes outside job and page answer 0 from both the size and fill passes.
  for (int mode : {0, 3, 4, -1}) {
    EXPECT_EQ(JobBuildAttrs(&data, &devmode_, nullptr, 0, mode, nullptr), 0u) << mode;
    EXPECT_EQ(JobBuildAttrs(&data, &devmode_, buffer, sizeof buffer, mode, nullptr), 0u) << mode;
  }
  EXPECT_EQ(JobBuildAttrs(nullptr, &devmode_, nullptr, 0, kAttrModeJob, nullptr), 0u);
  // The cast selects the DEVMODE form of JobBuildAttrs and not the PDEV form used in FromThePdev.
  EXPECT_EQ(JobBuildAttrs(&data, static_cast<const DRIVER_DEVMODE*>(nullptr), nullptr, 0, kAttrModeJob, nullptr), 0u);
  // One byte short: nothing is written.
  const DWORD size = JobBuildAttrs(&data, &devmode_, nullptr, 0, kAttrModeJob, nullptr);
  // 'm' with two bytes, the empty-ID user part 'u', 1, '?', 0, and 15 bytes of time.
  ASSERT_EQ(size, 3u + 4u + 15u);
  EXPECT_EQ(JobBuildAttrs(&data, &devmode_, buffer, size - 1, kAttrModeJob, nullptr), 0u);
  // A buffer one byte short fails before any write, so the first guard byte is still 0xEE.
  EXPECT_EQ(buffer[0], 0xEE);
}

// The size pass counts exactly what the fill pass writes, whatever the switches.
TEST_F(AttributeBytesTest, PassesAgreeOverSwitches) {
  const DWORD switches[] = {sw::kAttrC, sw::kAttrW, sw::kAttrO, sw::kAttrD, sw::kAttrS, sw::kAttrU,
                            sw::kAttrM, sw::kPageArea, sw::kAttrP, sw::kAttrUpperU, sw::kAttrT};
  DRIVER_DEVMODE devmode{};
  // Each setting makes an item write something when its switch is on, so the combinations actually
  // vary the length.
  devmode.dmp764 = 1;
  devmode.dmpDither262 = 1;
  devmode.dmp766 = 1;
  devmode.dmpDuplex = 1;
  devmode.dmpPageFlags = 0x41;
  devmode.dmpUserCode = 1;
  // Four bytes are the two UTF-16 letters without a terminator; the zero DEVMODE supplies it.
  std::memcpy(devmode.dmpUserCodeString, u"42", 4);
  CHAR tracking_id[kTrackingIdRoom] = "ID";
  // Eleven switches give 2048 combinations; stepping by 7 builds 293 of them, each in job and page
  // mode with SW on.
  for (unsigned combination = 0; combination < (1u << std::size(switches)); combination += 7) {
    DWORD a = 0;
    for (size_t bit = 0; bit < std::size(switches); ++bit) {
      if (combination & (1u << bit)) a |= switches[bit];
    }
    for (int mode : {kAttrModeJob, kAttrModePage}) {
      Bytes bytes;
      // On failure the switch word prints in hex.
      ASSERT_TRUE(build(device_data(a, 0x10000000), devmode, mode, tracking_id, bytes)) << std::hex << a;
    }
  }
}

// The tracking ID through the library stand-in, in each of its answers.
TEST_F(AttributeBytesTest, TrackingId) {
  struct Case {
    const char* name;
    TallyAnswer answer;
    std::string id;
  };
  const Case cases[] = {
      {"normal", TallyAnswer::Normal, "TI200503120905070000"},
      {"empty", TallyAnswer::Empty, ""},
      {"too long: cut to the capacity", TallyAnswer::TooLong, std::string(kTrackingIdCapacity, 'X')},
      {"export missing", TallyAnswer::MissingExport, ""},
      {"not installed", TallyAnswer::NotInstalled, ""},
  };
  // With zero memory, M adds 'm', 0, 0 ahead of the T item.
  const DeviceData data = device_data(sw::kAttrT | sw::kAttrM);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(winplat::testing::install_tallyid(root_, c.answer));
    CHAR tracking_id[kTrackingIdRoom];
    // Filling with 'Z' makes the string check below depend on the code writing a terminator,
    // including the answers that give an empty ID.
    std::memset(tracking_id, 'Z', sizeof tracking_id);
    Bytes job;
    ASSERT_TRUE(build(data, devmode_, kAttrModeJob, tracking_id, job));
    // The T item is 'T', the ID's length, then its letters without a terminator.
    Bytes expected = {'m', 0, 0, 'T', static_cast<BYTE>(c.id.size())};
    expected.insert(expected.end(), c.id.begin(), c.id.end());
    EXPECT_EQ(show(job), show(expected));
    EXPECT_EQ(std::string(tracking_id), c.id);
    // Pages reuse the job's ID: no second request to the library.
    Bytes page;
    // The page pass reads the ID the job pass left in tracking_id and must give the same letters.
    ASSERT_TRUE(build(data, devmode_, kAttrModePage, tracking_id, page));
    // Zero DEVMODE page block: ten bytes with dither code 4 at byte 4.
    expected = Bytes(10, 0);
    expected[4] = 4;
    expected.push_back('T');
    expected.push_back(static_cast<BYTE>(c.id.size()));
    expected.insert(expected.end(), c.id.begin(), c.id.end());
    EXPECT_EQ(show(page), show(expected));
  }
}

// Capacities above the room are held to it, so the terminator stays inside the buffer.
TEST_F(AttributeBytesTest, TrackingIdCapacityHeldToRoom) {
  ASSERT_TRUE(winplat::testing::install_tallyid(root_, TallyAnswer::TooLong));
  CHAR buffer[kTrackingIdRoom + 8];
  std::memset(buffer, 'Z', sizeof buffer);
  // A capacity of 1000 is cut down to kTrackingIdRoom, so at most kTrackingIdRoom - 1 letters are
  // written and the terminator lands on the buffer's last byte; the 8 bytes past it must stay 'Z'.
  JobMakeTrackingId(buffer, 1000);
  EXPECT_EQ(std::string(buffer), std::string(kTrackingIdRoom - 1, 'X'));
  EXPECT_EQ(std::string(buffer + kTrackingIdRoom, 8), std::string(8, 'Z'));
}

// Both production data files: model A carries the two-sided page item, model B never does.
TEST_F(AttributeBytesTest, BothModels) {
  struct Case {
    const char* file;
    bool duplex_item;
  };
  const Case cases[] = {{"qvsg717f.dat", true}, {"qvsg717e.dat", false}};
  DRIVER_DEVMODE devmode{};
  // Binding 3 with margins off, so a duplex item reads exactly 'd', 1, 0, 0, 0, 0.
  devmode.dmpDuplex = 1;
  devmode.dmpBinding = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream file(share_directory() / c.file, std::ios::binary);
    // A missing file leaves the stream failed and the contents empty, which the next assertion
    // reports.
    const Bytes contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(contents.empty()) << "the production files are not built";
    DeviceData* data = DevDataLoadFromBytes(contents.data(), contents.size());
    ASSERT_NE(data, nullptr);
    Bytes page;
    EXPECT_TRUE(build(*data, devmode, kAttrModePage, nullptr, page));
    const bool has_duplex = (data->rendering_switches & sw::kAttrD) != 0;
    EXPECT_EQ(has_duplex, c.duplex_item);
    // The block is taken as 14 bytes when kPageArea is set and 10 otherwise; searching only past
    // it keeps block bytes from matching the item pattern.
    const size_t block = (data->rendering_switches & sw::kPageArea) ? 14 : 10;
    ASSERT_GE(page.size(), block);
    const Bytes items(page.begin() + static_cast<std::ptrdiff_t>(block), page.end());
    const Bytes duplex_item = {'d', 1, 0, 0, 0, 0};
    EXPECT_EQ(std::search(items.begin(), items.end(), duplex_item.begin(), duplex_item.end()) != items.end(),
              c.duplex_item)
        << show(page);
    Bytes job;
    EXPECT_TRUE(build(*data, devmode, kAttrModeJob, nullptr, job));
    // DevDataFree releases the data that DevDataLoadFromBytes returned.
    DevDataFree(data);
  }
}

// The heap route the job and page starts take: the same bytes, no block for a mode without
// bytes, and every block given back leaves the heap whole.
TEST_F(AttributeBytesTest, AllocatedForTheBackEnd) {
  const DeviceData data = device_data(sw::kAttrM | sw::kAttrU | sw::kAttrT);
  CHAR tracking_id[kTrackingIdRoom] = {};
  devmode_.dmpTotalMemory = 131072;
  for (int mode : {kAttrModeJob, kAttrModePage}) {
    SCOPED_TRACE(mode);
    BYTE* attributes = nullptr;
    SHORT count = -1;
    // JobAllocAttrs answers the same bytes as the two-pass build, in a heap block with its count
    // in a SHORT.
    ASSERT_TRUE(JobAllocAttrs(&data, &devmode_, mode, tracking_id, &attributes, &count));
    ASSERT_NE(attributes, nullptr);
    Bytes expected;
    ASSERT_TRUE(build(data, devmode_, mode, tracking_id, expected));
    EXPECT_EQ(show(Bytes(attributes, attributes + count)), show(expected));
    // Each block goes back here, so the pool check at the end sees a whole heap.
    GfMemFree(attributes);
  }
  BYTE stale = 0;
  // A stale pointer and count show that a mode without bytes overwrites both with null and 0.
  BYTE* attributes = &stale;
  SHORT count = -1;
  EXPECT_TRUE(JobAllocAttrs(&data, &devmode_, 4, tracking_id, &attributes, &count));
  EXPECT_EQ(attributes, nullptr);
  EXPECT_EQ(count, 0);
  // Without a place for the pointer the call fails.
  EXPECT_FALSE(JobAllocAttrs(&data, &devmode_, kAttrModeJob, tracking_id, nullptr, &count));
  // One free entry of the full pool size in every pool means no block leaked.
  for (const HeapPoolView& pool : heap_pools()) {
    ASSERT_EQ(pool.free_entries.size(), 1u);
    EXPECT_EQ(pool.free_entries[0].size, kHeapPoolSize);
  }
}

// The PDEV forms read the PDEV's DEVMODE and fill its tracking ID.
TEST_F(AttributeBytesTest, FromThePdev) {
  ASSERT_TRUE(winplat::testing::install_tallyid(root_, TallyAnswer::Normal));
  auto pdev = std::make_unique<PDEV>();
  pdev->devmode.dmpTotalMemory = 131072;
  pdev->devmode.dmpOutputFlagR = 1;
  const DeviceData data = device_data(sw::kAttrM | sw::kAttrT);
  // The PDEV form reads pdev->devmode and writes the tracking ID into pdev->tracking_id.
  const DWORD size = JobBuildAttrs(&data, pdev.get(), nullptr, 0, kAttrModeJob, pdev->tracking_id);
  Bytes bytes(size);
  ASSERT_EQ(JobBuildAttrs(&data, pdev.get(), bytes.data(), size, kAttrModeJob, pdev->tracking_id), size);
  // 'm' 00 80 for 128 MB, 'T' with length 0x14 and the library's 20-letter ID, then 'r': 3 + 2 +
  // 20 + 1 = 26 bytes.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("m\x00\x80T\x14TI200503120905070000r", 26));
  // An empty user ID gives 'u', 1, '?', 0 plus the 15-byte time item.
  EXPECT_EQ(JobUserItem(nullptr, pdev.get()), 4u + 15u);
  EXPECT_EQ(JobBuildAttrs(&data, static_cast<const PDEV*>(nullptr), nullptr, 0, kAttrModeJob, nullptr), 0u);
}

}  // namespace
