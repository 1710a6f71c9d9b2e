// Tests of the font-substitution tables from printer data: which values are
// read for each table, every value that must be refused (missing, wrong type,
// 0, a rows value of another size than its count, a count whose size
// overflows), names that fill their field, and running out of memory; each
// leaves the driver heap as it was.
#include "grfront/text/font_substitution.h"
#include "grfront/entry/heap.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using winplat::testing::Fault;
using winplat::testing::MachineRoot;
using Bytes = std::vector<BYTE>;

constexpr DWORD kStartWord = 0x05000101;
constexpr const char16_t *kPrinterName = u"Substitution Printer";

struct Row {
  std::u16string
      face; // at most 32 characters; 32 are stored without a terminator
  WORD code;
};

// Rows in the stored form: the face, zero-padded to 32 characters, then the
// code.
Bytes rows_bytes(const std::vector<Row> &rows) {
  Bytes bytes;
  for (const Row &row : rows) {
    SUBSTITUTION_ROW stored{};
    std::memcpy(stored.face, row.face.data(), row.face.size() * sizeof(WCHAR));
    stored.device_font_code = row.code;
    const auto *raw = reinterpret_cast<const BYTE *>(&stored);
    bytes.insert(bytes.end(), raw, raw + sizeof(stored));
  }
  return bytes;
}

Bytes le32(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
}

::testing::AssertionResult heap_whole() {
  for (const HeapPoolView &pool : heap_pools()) {
    if (pool.free_entries.size() != 1 ||
        pool.free_entries[0].size != kHeapPoolSize) {
      return ::testing::AssertionFailure()
             << "pool " << pool.slot << " still holds blocks";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text)
    out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class FontSubstitutionTest : public ::testing::Test {
protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    root_.add_printer(kPrinterName);
    std::u16string name(kPrinterName);
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override {
    ClosePrinter(printer_);
    EXPECT_TRUE(heap_whole());
    GfHeapStop();
    winplat::testing::clear_faults();
  }

  void store(const char16_t *value, DWORD type, Bytes bytes) {
    std::u16string name(value);
    ASSERT_EQ(SetPrinterDataW(printer_, name.data(), type, bytes.data(),
                              static_cast<DWORD>(bytes.size())),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void store_user(DWORD count, const Bytes &rows) {
    store(u"SubFonts", REG_DWORD, le32(count));
    store(u"SubFontsTable", REG_BINARY, rows);
  }

  // Loads a table and hands back its rows as faces and codes (nothing for
  // NULL); the rows go back to the heap.
  std::optional<std::vector<Row>> load(SubstitutionTable table) {
    DWORD count = 0xFFFF;
    SUBSTITUTION_ROW *rows = SubFontTableLoad(printer_, &count, table);
    if (rows == nullptr) {
      EXPECT_EQ(count, 0u);
      return std::nullopt;
    }
    std::vector<Row> loaded;
    for (DWORD i = 0; i < count; ++i) {
      const WCHAR *face = rows[i].face;
      size_t length = 0;
      while (length < kSubstitutionFaceLength && face[length] != 0)
        ++length;
      EXPECT_LT(length, static_cast<size_t>(kSubstitutionFaceLength))
          << "row " << i << " is not terminated";
      loaded.push_back(
          {std::u16string(face, length), rows[i].device_font_code});
    }
    GfMemFree(rows);
    return loaded;
  }

  MachineRoot root_;
  HANDLE printer_ = nullptr;
};

TEST_F(FontSubstitutionTest, TwoRowsFromTheirValue) {
  store_user(2, rows_bytes({{u"Arial", 4}, {u"Times New Roman", 20}}));
  const auto rows = load(SubstitutionTable::User);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(narrow((*rows)[0].face), "Arial");
  EXPECT_EQ((*rows)[0].code, 4);
  EXPECT_EQ(narrow((*rows)[1].face), "Times New Roman");
  EXPECT_EQ((*rows)[1].code, 20);
}

// Each table reads its own pair of values, never the other's.
TEST_F(FontSubstitutionTest, UserAndDefaultTablesAreKeptApart) {
  store_user(1, rows_bytes({{u"User Face", 8}}));
  EXPECT_FALSE(load(SubstitutionTable::Default))
      << "the default table is missing";

  std::vector<Row> defaults;
  const WORD codes[] = {0, 4, 8, 12, 16, 20, 24, 32, 36, 40};
  for (WORD code : codes)
    defaults.push_back({u"Default " + std::u16string(1, static_cast<char16_t>(
                                                            u'A' + code / 4)),
                        code});
  store(u"DefaultSubFonts", REG_DWORD, le32(10));
  store(u"DefaultSubFontsTable", REG_BINARY, rows_bytes(defaults));

  const auto loaded_defaults = load(SubstitutionTable::Default);
  ASSERT_TRUE(loaded_defaults);
  ASSERT_EQ(loaded_defaults->size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ((*loaded_defaults)[i].face, defaults[i].face);
    EXPECT_EQ((*loaded_defaults)[i].code, codes[i]);
  }
  const auto user = load(SubstitutionTable::User);
  ASSERT_TRUE(user);
  ASSERT_EQ(user->size(), 1u);
  EXPECT_EQ(narrow((*user)[0].face), "User Face");
}

// A name that fills its field (as the user interface stores one of 32
// characters) ends inside it once loaded; the code after it is untouched.
TEST_F(FontSubstitutionTest, FullNamesAreTerminatedInsideTheirField) {
  const std::u16string full(32, u'W');
  const std::u16string shorter(31, u'S');
  store_user(3, rows_bytes({{full, 12}, {shorter, 16}, {u"", 0}}));
  const auto rows = load(SubstitutionTable::User);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].face, std::u16string(31, u'W'));
  EXPECT_EQ((*rows)[0].code, 12);
  EXPECT_EQ((*rows)[1].face, shorter);
  EXPECT_EQ((*rows)[1].code, 16);
  EXPECT_EQ((*rows)[2].face, u"");
}

// The install helper writes the default table as the user interface does at installation:
// ten rows that load whole, their codes in the order written, every face a distinct,
// terminated name.
TEST_F(FontSubstitutionTest, InstalledPrinterHasTheDefaultTable) {
  constexpr const char16_t *kInstalled = u"Installed Printer";
  root_.install_driver(
      winplat::testing::driver_package(winplat::testing::DriverModel::A),
      kInstalled);
  ClosePrinter(printer_);
  printer_ = nullptr;
  std::u16string name(kInstalled);
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));

  const auto rows = load(SubstitutionTable::Default);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 10u);
  const WORD codes[] = {0, 4, 8, 12, 16, 20, 24, 32, 36, 40};
  for (size_t i = 0; i < rows->size(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i << " "
                                    << narrow((*rows)[i].face));
    EXPECT_EQ((*rows)[i].code, codes[i]);
    EXPECT_FALSE((*rows)[i].face.empty());
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE((*rows)[i].face, (*rows)[j].face);
  }
  EXPECT_FALSE(load(SubstitutionTable::User)) << "the user has none yet";
}

struct RefusedCase {
  const char *name;
  std::optional<DWORD> count_type; // nullopt: no count value
  Bytes count;
  std::optional<DWORD> rows_type; // nullopt: no rows value
  Bytes rows;
};

const Bytes kTwoRows = rows_bytes({{u"Arial", 4}, {u"Courier New", 8}});

Bytes cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

const RefusedCase kRefused[] = {
    {"NoValues", std::nullopt, {}, std::nullopt, {}},
    {"NoCount", std::nullopt, {}, REG_BINARY, kTwoRows},
    {"CountZero", REG_DWORD, le32(0), REG_BINARY, kTwoRows},
    {"CountNotDword", REG_BINARY, le32(2), REG_BINARY, kTwoRows},
    {"CountTooShort", REG_DWORD, Bytes{2, 0}, REG_BINARY, kTwoRows},
    {"NoRows", REG_DWORD, le32(2), std::nullopt, {}},
    {"RowsOneByteShort", REG_DWORD, le32(2), REG_BINARY, cut(kTwoRows, 131)},
    {"RowsOneRowShort", REG_DWORD, le32(2), REG_BINARY, cut(kTwoRows, 66)},
    {"RowsEmpty", REG_DWORD, le32(2), REG_BINARY, {}},
    {"RowsLongerThanCount", REG_DWORD, le32(1), REG_BINARY, kTwoRows},
    {"RowsNotBinary", REG_DWORD, le32(2), REG_SZ, kTwoRows},
    // 66 × count would not fit 32 bits: wrapped, it would ask for a few bytes
    // only.
    {"CountOverflows", REG_DWORD, le32(0x3E0F83E1), REG_BINARY, kTwoRows},
    {"CountAllOnes", REG_DWORD, le32(0xFFFFFFFF), REG_BINARY, kTwoRows},
};

class RefusedTable : public FontSubstitutionTest,
                     public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTable, LeavesNoTable) {
  const RefusedCase &c = GetParam();
  if (c.count_type)
    store(u"SubFonts", *c.count_type, c.count);
  if (c.rows_type)
    store(u"SubFontsTable", *c.rows_type, c.rows);
  EXPECT_FALSE(load(SubstitutionTable::User));
}

INSTANTIATE_TEST_SUITE_P(FontSubstitution, RefusedTable,
                         ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(FontSubstitutionTest, NullPrinterOrCountGivesNoTable) {
  store_user(2, kTwoRows);
  DWORD count = 5;
  EXPECT_EQ(SubFontTableLoad(nullptr, &count, SubstitutionTable::User),
            nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(SubFontTableLoad(printer_, nullptr, SubstitutionTable::User),
            nullptr);
}

// A table large enough to come from global memory, which runs out.
TEST_F(FontSubstitutionTest, NoMemoryGivesNoTable) {
  constexpr DWORD kRows = 1000;
  store_user(kRows, Bytes(kRows * kSubstitutionRowSize, 0x41));
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_FALSE(load(SubstitutionTable::User));
  winplat::testing::clear_faults();
  const auto rows = load(SubstitutionTable::User);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), kRows);
  EXPECT_EQ(rows->back().face, std::u16string(31, u'\x4141'));
}

} // namespace
