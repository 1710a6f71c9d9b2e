// What the merge reads of the printer's installed options and user code: printer data, the
// switch file and qumoc.ini.
#include "rules/device_settings.h"

#include "rules/rules_test_support.h"
#include "rules/wide_string.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using rules_test::Model;
using uirules::ValueKind;

// The printer every fixture opens; the ini cases use this same name as their section header, so
// the two must change together.
constexpr const char16_t* kPrinter = u"Office Printer";

// A printer data value as a type tag plus raw bytes, handed unchanged to SetPrinterDataW by set().
struct Value {
  DWORD type;
  std::vector<BYTE> bytes;
};

Value binary(std::vector<BYTE> bytes) { return {REG_BINARY, std::move(bytes)}; }
// Bytes are laid out low byte first, so 0x01020304 becomes {4, 3, 2, 1}, which is what the "exact"
// case expects to read back.
Value dword(DWORD number) {
  return {REG_DWORD, {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                      static_cast<BYTE>(number >> 24)}};
}
// Each UTF-16 unit becomes two bytes, low byte first, and no terminator is added: u"12" gives
// {'1', 0, '2', 0}. A literal reaches the string_view through its null-terminated length, so
// text(u"1\0") holds only the two bytes of '1'.
Value text(std::u16string_view characters, DWORD type = REG_SZ) {
  std::vector<BYTE> bytes;
  for (const char16_t c : characters) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return {type, bytes};
}

// Counts at most 16 units and stops at the first zero, so an unterminated field still yields a
// string; the terminator itself is checked separately after each user code read.
std::u16string field_text(const WCHAR (&field)[16]) {
  std::size_t length = 0;
  while (length < 16 && field[length] != 0) ++length;
  return std::u16string(field, length);
}

// Each test gets a fresh MachineRoot with one added printer opened in SetUp. Tests write printer
// data through printer_ and system files through the root's host paths, then call the reader under
// test with module_ and a devmode.
class DeviceSettingsTest : public testing::Test {
 protected:
  // If OpenPrinterW fails, ASSERT_TRUE returns from SetUp before use_model runs, leaving printer_
  // null for TearDown.
  void SetUp() override {
    root_.add_printer(kPrinter);
    std::u16string name(kPrinter);
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    use_model(Model::A);
  }
  // Guards against a null handle when SetUp failed before opening the printer.
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
  }

  // The build's model, or another model of the family by its name.
  void use_model(Model model, const char16_t* name = nullptr) {
    // A fresh descriptor per call, so no model name set by an earlier call survives.
    descriptor_ = rules_test::make_descriptor(model);
    // Only the model name is overwritten; every other descriptor field keeps the values of the
    // given model.
    if (name != nullptr) WStrCpy(descriptor_->mdModelName, name);
    // module_ is zeroed and then repointed, so it never keeps a pointer to the descriptor that was
    // just released.
    std::memset(&module_, 0, sizeof module_);
    module_.descriptor = descriptor_.get();
  }

  // ASSERT_EQ inside a void helper returns only from the helper. An empty byte vector is passed as
  // a null pointer with size 0.
  void set(const char16_t* name, const Value& value) {
    std::u16string value_name(name);
    ASSERT_EQ(SetPrinterDataW(printer_, value_name.data(), value.type,
                              value.bytes.empty() ? nullptr : const_cast<BYTE*>(value.bytes.data()),
                              static_cast<DWORD>(value.bytes.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
  }

  // Writes into the fake machine's system32 as the host sees it; binary mode keeps the bytes
  // exactly as given, with no newline translation.
  void write_system_file(std::u16string_view name, std::string_view bytes) const {
    std::ofstream(root_.host_path_of(u"C:\\WINDOWS\\system32\\" + std::u16string(name)), std::ios::binary) << bytes;
  }

  // A record whose members show whether a read replaced them.
  static DRIVER_DEVMODE stale_record() {
    // Every field starts at zero, then gets sentinels: 0x7777 and 0x77777777 show that a read left
    // a field alone, and tray slots 0 and 2 at 1 show that only slot 1 is touched.
    DRIVER_DEVMODE devmode;
    std::memset(&devmode, 0, sizeof devmode);
    devmode.dmpTrayField[0] = 1;
    devmode.dmpTrayField[1] = 0x7777;
    devmode.dmpTrayField[2] = 1;
    devmode.dmpTotalMemory = 0x7777;
    devmode.dmpServiceSwitches = 0x77777777;
    devmode.dmpUserCode = 7;
    WStrCpy(devmode.dmpUserCodeString, u"stale");
    return devmode;
  }

  // Declared first, so it is destroyed last; TearDown closes printer_ before any member goes away.
  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  std::unique_ptr<MODEL_DESCRIPTOR> descriptor_;
  // Holds a raw pointer into descriptor_, so descriptor_ must stay alive for as long as module_ is
  // passed to a reader.
  DRVMODULE module_{};
};

// Each case prefills the buffer with 0xEE, so every expected zero proves the reader cleared it.
// The result is the count of bytes read, or 0 when nothing was taken.
TEST_F(DeviceSettingsTest, ValuesAreReadIntoZeroedBuffersOrNotAtAll) {
  struct Case {
    const char* name;
    std::optional<Value> value;
    ValueKind kind;
    DWORD result;
    std::vector<BYTE> buffer;  // four bytes asked for
  };
  // A one-byte binary returns 1 and fills only byte 0. Five bytes exceed the four asked for, so
  // the result is 0 and the buffer is all zeros. Number rejects REG_SZ and REG_EXPAND_SZ, while
  // Bytes accepts REG_SZ text as raw bytes.
  const Case cases[] = {
      {"exact", dword(0x01020304), ValueKind::Number, 4, {4, 3, 2, 1}},
      {"short fills the start", binary({5}), ValueKind::Number, 1, {5, 0, 0, 0}},
      {"too long", binary({1, 2, 3, 4, 5}), ValueKind::Number, 0, {0, 0, 0, 0}},
      {"empty", binary({}), ValueKind::Number, 0, {0, 0, 0, 0}},
      {"missing", std::nullopt, ValueKind::Number, 0, {0, 0, 0, 0}},
      {"a number stored as text", text(u"1\0", REG_SZ), ValueKind::Number, 0, {0, 0, 0, 0}},
      {"text taken as bytes", text(u"12", REG_SZ), ValueKind::Bytes, 4, {'1', 0, '2', 0}},
      {"expandable text is no number", text(u"1\0", REG_EXPAND_SZ), ValueKind::Number, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.value) set(u"Probe", *c.value);
    std::vector<BYTE> buffer(4, 0xEE);
    EXPECT_EQ(uirules::read_printer_value(printer_, u"Probe", buffer.data(), 4, c.kind), c.result);
    EXPECT_EQ(buffer, c.buffer);
    // Overwrites Probe with an empty REG_NONE value, which the "empty" case shows reads as
    // nothing, so the next case starts clean.
    if (c.value) {
      std::u16string name(u"Probe");
      ASSERT_EQ(SetPrinterDataW(printer_, name.data(), REG_NONE, nullptr, 0), static_cast<DWORD>(ERROR_SUCCESS));
    }
  }
  std::vector<BYTE> buffer(4, 0xEE);
  // A null printer handle still zeroes the buffer and returns 0.
  EXPECT_EQ(uirules::read_printer_value(nullptr, u"Probe", buffer.data(), 4, ValueKind::Number), 0u);
  EXPECT_EQ(buffer, (std::vector<BYTE>{0, 0, 0, 0}));
}

// Only slot 1 of the tray field, the total memory and the service switches are compared against
// the stale sentinels.
TEST_F(DeviceSettingsTest, InstalledOptionsReplaceOnlyWhatCouldBeRead) {
  struct Case {
    const char* name;
    std::optional<Value> tray_info;
    std::optional<Value> total_memory;
    std::optional<std::string> switch_file;
    WORD trays;
    DWORD memory;
    DWORD switches;
  };
  // The switch file is read low byte first: {01 00 00 01} gives 0x01000001, and a two-byte file is
  // too short and keeps the sentinel. Memory of 0x4000 is stored as read, and two bytes {0x00,
  // 0x80} give 0x8000.
  const Case cases[] = {
      {"all present", binary({0x0F, 0x00}), dword(0x8000), std::string("\x01\x00\x00\x01", 4), 0x000F, 0x8000,
       0x01000001},
      {"none present", std::nullopt, std::nullopt, std::nullopt, 0x7777, 0x7777, 0x77777777},
      {"a one-byte tray value", binary({0x03}), std::nullopt, std::nullopt, 0x0003, 0x7777, 0x77777777},
      {"a four-byte tray value is too long", dword(3), std::nullopt, std::nullopt, 0x7777, 0x7777, 0x77777777},
      {"a tray value as text", text(u"3"), std::nullopt, std::nullopt, 0x7777, 0x7777, 0x77777777},
      {"memory below the minimum is kept as read", std::nullopt, dword(0x4000), std::nullopt, 0x7777, 0x4000,
       0x77777777},
      {"two bytes of memory", std::nullopt, binary({0x00, 0x80}), std::nullopt, 0x7777, 0x8000, 0x77777777},
      {"memory as text", std::nullopt, text(u"65536"), std::nullopt, 0x7777, 0x7777, 0x77777777},
      {"a short switch file", std::nullopt, std::nullopt, std::string("\x01\x02", 2), 0x7777, 0x7777, 0x77777777},
  };
  // Used for the letter suffix, so the cases open Printer A, Printer B and so on.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A printer of its own per case, so that a value missing here was never written.
    std::u16string name = u"Printer " + std::u16string(1, static_cast<char16_t>(u'A' + number++));
    root_.add_printer(name);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    // Swapped in so set() writes to this case's printer. The swap back after the checks restores
    // the fixture's handle, so TearDown closes the right one.
    std::swap(printer, printer_);
    if (c.tray_info) set(u"TrayInfo", *c.tray_info);
    if (c.total_memory) set(u"TotalMemory", *c.total_memory);
    // The file persists in root_ across cases, so it is removed first and cases without a switch
    // file see none.
    std::filesystem::remove(root_.host_path_of(u"C:\\WINDOWS\\system32\\qvsc717f.env"));
    if (c.switch_file) write_system_file(u"qvsc717f.env", *c.switch_file);

    DRIVER_DEVMODE devmode = stale_record();
    uirules::read_installed_options(&module_, printer_, &devmode);
    EXPECT_EQ(devmode.dmpTrayField[0], 1);
    EXPECT_EQ(devmode.dmpTrayField[1], c.trays);
    EXPECT_EQ(devmode.dmpTrayField[2], 1);
    EXPECT_EQ(devmode.dmpTotalMemory, c.memory);
    EXPECT_EQ(devmode.dmpServiceSwitches, c.switches);

    std::swap(printer, printer_);
    ClosePrinter(printer);
  }
}

// With a null handle, the printer data set on the fixture printer is ignored, while the switch
// file {04 03 02 01} is still read as 0x01020304.
TEST_F(DeviceSettingsTest, WithoutAPrinterOnlyTheSwitchFileIsRead) {
  set(u"TrayInfo", binary({0x01, 0x00}));
  set(u"TotalMemory", dword(0x20000));
  write_system_file(u"qvsc717f.env", std::string("\x04\x03\x02\x01", 4));
  DRIVER_DEVMODE devmode = stale_record();
  uirules::read_installed_options(&module_, nullptr, &devmode);
  EXPECT_EQ(devmode.dmpTrayField[1], 0x7777);
  EXPECT_EQ(devmode.dmpTotalMemory, 0x7777u);
  EXPECT_EQ(devmode.dmpServiceSwitches, 0x01020304u);
}

// Model B reads qvsc717e.env and still takes TrayInfo. Model A given a copier name reads
// qvsc717f.env but leaves the tray sentinel untouched.
TEST_F(DeviceSettingsTest, EachModelReadsItsOwnSwitchFileAndCopiersNoTrayInfo) {
  set(u"TrayInfo", binary({0x01, 0x00}));
  write_system_file(u"qvsc717f.env", std::string("\xAA\x00\x00\x00", 4));
  write_system_file(u"qvsc717e.env", std::string("\xBB\x00\x00\x00", 4));

  DRIVER_DEVMODE devmode = stale_record();
  use_model(Model::B);
  uirules::read_installed_options(&module_, printer_, &devmode);
  EXPECT_EQ(devmode.dmpServiceSwitches, 0xBBu);
  EXPECT_EQ(devmode.dmpTrayField[1], 1);

  // The devmode is reset because the previous read changed it.
  devmode = stale_record();
  use_model(Model::A, u"OKAVA vantra Color M22");  // a copier model
  uirules::read_installed_options(&module_, printer_, &devmode);
  EXPECT_EQ(devmode.dmpServiceSwitches, 0xAAu);
  EXPECT_EQ(devmode.dmpTrayField[1], 0x7777);
}

// The fixture plus a writer for qumoc.ini in the fake system32.
class UserCodeTest : public DeviceSettingsTest {
 protected:
  void write_ini(std::string_view text) const { write_system_file(u"qumoc.ini", text); }
};

// Flags 5 and 7 turn the code on, 4 turns it off, and these three take the string from printer
// data. A flag of 1, a flag stored as text, or no flag at all falls back to the ini section named
// after the printer.
TEST_F(UserCodeTest, TheFlagChoosesPrinterDataOrTheIni) {
  const std::string ini = "[Office Printer]\r\nUserCode=1\r\nUserCodeString=fromini\r\n";
  // Sixteen characters fill all 32 bytes, leaving no room for a terminator.
  std::vector<BYTE> sixteen = text(u"ABCDEFGHIJKLMNOP").bytes;  // 32 bytes, no terminator
  std::vector<BYTE> printer_code = text(u"1234").bytes;
  // Padded to 32 bytes with zeros, so this value is exactly the field's size.
  printer_code.resize(32, 0);
  struct Case {
    const char* name;
    std::optional<Value> flag;
    std::optional<Value> code;
    std::optional<std::string> ini;
    BYTE user_code;
    std::u16string code_text;
  };
  // A 34-byte code exceeds the 32-byte field and zeroes the string. Section and key names match
  // regardless of case. UserCode=257 is kept in a byte, so 257 - 256 = 1.
  const Case cases[] = {
      {"flag 5: printer data, on", binary({5}), binary(printer_code), ini, 1, u"1234"},
      {"flag 4 as a DWORD: printer data, off", dword(4), binary(printer_code), ini, 0, u"1234"},
      {"flag 7", binary({7}), binary(printer_code), ini, 1, u"1234"},
      {"flag 4, no code: zeroed", binary({4}), std::nullopt, ini, 0, u""},
      {"flag 4, code too long: zeroed", binary({4}), binary(std::vector<BYTE>(34, 'x')), ini, 0, u""},
      {"flag 4, sixteen characters: fifteen kept", binary({4}), binary(sixteen), ini, 0, u"ABCDEFGHIJKLMNO"},
      {"flag 1: the ini decides", binary({1}), binary(printer_code), ini, 1, u"fromini"},
      {"flag as text: the ini decides", text(u"5"), binary(printer_code), ini, 1, u"fromini"},
      {"no flag: the ini decides", std::nullopt, binary(printer_code), ini, 1, u"fromini"},
      {"no flag, no ini", std::nullopt, std::nullopt, std::nullopt, 0, u""},
      {"twenty characters in the ini", std::nullopt, std::nullopt,
       std::string("[office printer]\r\nusercode=3\r\nUserCodeString=ABCDEFGHIJKLMNOPQRST\r\n"), 3,
       u"ABCDEFGHIJKLMNO"},
      {"another printer's section", std::nullopt, std::nullopt, std::string("[Other]\r\nUserCode=1\r\n"), 0, u""},
      {"a user code of 257 keeps its low byte", std::nullopt, std::nullopt,
       std::string("[Office Printer]\r\nUserCode=257\r\n"), 1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string flag_name(u"UserCodeFlag");
    std::u16string code_name(u"UserCodeString");
    // Both values are cleared before each case, so the absent values in a case are really missing.
    SetPrinterDataW(printer_, flag_name.data(), REG_NONE, nullptr, 0);  // empty values read as missing
    SetPrinterDataW(printer_, code_name.data(), REG_NONE, nullptr, 0);
    if (c.flag) set(u"UserCodeFlag", *c.flag);
    if (c.code) set(u"UserCodeString", *c.code);
    std::filesystem::remove(root_.host_path_of(u"C:\\WINDOWS\\system32\\qumoc.ini"));
    if (c.ini) write_ini(*c.ini);

    DRIVER_DEVMODE devmode = stale_record();
    uirules::read_user_code(printer_, &devmode);
    EXPECT_EQ(devmode.dmpUserCode, c.user_code);
    EXPECT_EQ(field_text(devmode.dmpUserCodeString), c.code_text);
    // Slot 15 must always be zero, so at most fifteen characters survive.
    EXPECT_EQ(devmode.dmpUserCodeString[15], 0);
  }
}

// Without a printer nothing names the section: the ini's section with the empty name counts.
TEST_F(UserCodeTest, WithoutAPrinterTheSectionNameIsEmpty) {
  set(u"UserCodeFlag", binary({5}));
  // The section with the empty name wins over "[Office Printer]", which gives a user code of 2.
  write_ini("[Office Printer]\r\nUserCode=1\r\n[]\r\nUserCode=2\r\nUserCodeString=nameless\r\n");
  DRIVER_DEVMODE devmode = stale_record();
  uirules::read_user_code(nullptr, &devmode);
  EXPECT_EQ(devmode.dmpUserCode, 2);
  EXPECT_EQ(field_text(devmode.dmpUserCodeString), u"nameless");
}

// The source is filled with 0x55, so the memcmp against expected shows exactly which fields the
// read changed and that nothing else moved.
TEST_F(DeviceSettingsTest, CopierModelsReadTheirTraysIntoTheSource) {
  set(u"SourceOption", dword(0x41));
  set(u"TrayField", binary({1, 0, 3, 0, 1, 0}));
  set(u"TrayFeed", binary({1, 0}));  // short: the rest reads as zero
  set(u"BaseTrayPaper", binary({9, 0, 0, 0}));
  set(u"OptionTrayMediaType", binary({2, 0, 0, 0, 3, 0, 0, 0}));
  set(u"OutputOption", dword(6));

  struct Case {
    const char* name;
    const char16_t* model;
    DWORD source_option;
    bool trays;
  };
  // Model A under its own name leaves the source option alone. Both renamed models take
  // SourceOption 0x41, but only the copier name also copies the tray values.
  const Case cases[] = {
      {"model A", nullptr, 0x55555555, false},
      {"engine model 8", u"OKAVA Quelm Color C320", 0x41, false},
      {"a copier model", u"OKAVA vantra Color M44", 0x41, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_model(Model::A, c.model);
    DRIVER_DEVMODE source;
    std::memset(&source, 0x55, sizeof source);
    DRIVER_DEVMODE expected = source;
    expected.dmpSourceOption = c.source_option;
    // Short values are padded with zeros: the two-byte TrayFeed gives {1, 0, 0}. The paper and
    // media arrays are cleared and then filled from the stored bytes.
    if (c.trays) {
      const WORD trays[3] = {1, 3, 1};
      const WORD feed[3] = {1, 0, 0};
      std::memcpy(expected.dmpTrayField, trays, sizeof trays);
      std::memcpy(expected.dmpTrayFeed, feed, sizeof feed);
      std::memset(expected.dmpBaseTrayPaper, 0, sizeof expected.dmpBaseTrayPaper);
      expected.dmpBaseTrayPaper[0] = 9;
      std::memset(expected.dmpOptionTrayMediaType, 0, sizeof expected.dmpOptionTrayMediaType);
      expected.dmpOptionTrayMediaType[0] = 2;
      expected.dmpOptionTrayMediaType[1] = 3;
      expected.dmpOutputOption = 6;
    }
    uirules::read_copier_options(&module_, printer_, &source);
    EXPECT_EQ(std::memcmp(&source, &expected, sizeof source), 0);
  }
}

}  // namespace
