// The engine's table of the family's models.
#include "rules/model_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using uirules::engine_model_for_name;
using uirules::engine_model_row;

// Checks every row of the engine's table, 0 to 12, for its number, name, four-byte tag, memory
// default and minimum, source option default and copier flag.
TEST(ModelTableTest, RowsOfTheFamily) {
  struct Row {
    int number;
    const char16_t* name;
    const char* tag;  // four letters, or four zero bytes
    DWORD memory_default;
    DWORD memory_minimum;
    DWORD source_option_default;
    bool copier;
  };
  const Row rows[] = {
      {0, nullptr, "\0\0\0\0", 0, 0, 0, false},
      {1, u"OKAVA Quelm Color C700", "mt01", 0x8000, 0x8000, 0x80, false},
      {2, u"OKAVA Quelm Color C710", "mt02", 0x8000, 0x8000, 0x80, false},
      {3, u"OKAVA Quelm Color C710D", "mt03", 0x10000, 0x10000, 0x81, false},
      {4, u"OKAVA Quelm Color C610", "mt06", 0x8000, 0x8000, 0, false},
      {5, u"OKAVA Quelm Color C620", "mt06", 0x8000, 0x8000, 0, false},
      {6, u"OKAVA Quelm Color C300", "mt04", 0x4000, 0x4000, 0, false},
      {7, u"OKAVA Quelm Color C310", "mt05", 0x8000, 0x8000, 0, false},
      {8, u"OKAVA Quelm Color C320", "mt05", 0x8000, 0x8000, 0, false},
      {9, u"OKAVA vantra Color M22", "mt07", 0x18000, 0x18000, 0x40, true},
      {10, u"OKAVA vantra Color M33", "mt08", 0x18000, 0x18000, 0x40, true},
      {11, u"OKAVA Quelm Color C900", "mt09", 0x18000, 0x10000, 0, false},
      {12, u"OKAVA vantra Color M44", "mt08", 0x20000, 0x20000, 0x48, true},
  };
  // Ties the expected rows to kEngineModelCount, so adding a row to the table fails to compile
  // here until a row is added below.
  static_assert(std::size(rows) == uirules::kEngineModelCount);
  for (const auto& expected : rows) {
    SCOPED_TRACE(expected.number);
    const auto& row = engine_model_row(expected.number);
    EXPECT_EQ(row.number, expected.number);
    // Row 0 has no name; every named row must also be found again by engine_model_for_name.
    if (expected.name == nullptr) {
      EXPECT_EQ(row.name, nullptr);
    } else {
      ASSERT_NE(row.name, nullptr);
      EXPECT_EQ(std::u16string(row.name), expected.name);
      EXPECT_EQ(engine_model_for_name(expected.name), expected.number);
    }
    // The tag is compared as four raw bytes, so row 0's zero tag works. Tags may repeat: mt06
    // serves both rows 4 and 5.
    EXPECT_EQ(std::memcmp(row.tag, expected.tag, 4), 0);
    EXPECT_EQ(row.memory_default, expected.memory_default);
    EXPECT_EQ(row.memory_minimum, expected.memory_minimum);
    EXPECT_EQ(row.source_option_default, expected.source_option_default);
    EXPECT_EQ(row.copier, expected.copier);
  }
  // Numbers outside 0 to 12 give row 0.
  EXPECT_EQ(engine_model_row(-1).number, 0);
  EXPECT_EQ(engine_model_row(13).number, 0);
}

TEST(ModelTableTest, NamesAreComparedWhole) {
  // Only a whole, exact match counts. A trailing or leading space, a shorter or longer name, and a
  // lowercased name all give 0, as do the empty name and a null pointer.
  const std::pair<const char16_t*, int> cases[] = {
      {u"OKAVA Quelm Color C710D", 3},
      {u"OKAVA Quelm Color C710", 2},
      {u"OKAVA Quelm Color C710 ", 0},
      {u"OKAVA Quelm Color C71", 0},
      {u"OKAVA Quelm Color C710DX", 0},
      {u"okava quelm color c710d", 0},
      {u" OKAVA Quelm Color C710D", 0},
      {u"", 0},
  };
  for (const auto& [name, number] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
    EXPECT_EQ(engine_model_for_name(name), number);
  }
  EXPECT_EQ(engine_model_for_name(nullptr), 0);
}

TEST(ModelTableTest, TheNineTagsOfTheFamily) {
  // is_model_tag accepts only mt01 to mt09, exact in case and order.
  const std::pair<const char*, bool> cases[] = {
      {"mt01", true},  {"mt02", true},  {"mt03", true},  {"mt04", true},  {"mt05", true},
      {"mt06", true},  {"mt07", true},  {"mt08", true},  {"mt09", true},  {"mt00", false},
      {"mt10", false}, {"Mt03", false}, {"mt3 ", false}, {"\0\0\0\0", false}, {"03tm", false},
  };
  for (const auto& [text, known] : cases) {
    SCOPED_TRACE(text);
    // Four bytes with no terminator, so the check must read the tag as raw bytes.
    BYTE tag[4];
    std::memcpy(tag, text, 4);
    EXPECT_EQ(uirules::is_model_tag(tag), known);
  }
}

TEST(ModelTableTest, MemoryIsRaisedToTheModelMinimum) {
  struct Case {
    int model;
    DWORD memory;
    DWORD kept;
  };
  // Memory below a model's minimum is raised to it, and memory at or above the minimum is kept.
  // Model 11 takes only 0x10000, 0x18000 or 0x20000; any other value, including 0x28000 above
  // them, becomes 0x18000, that row's memory default.
  const Case cases[] = {
      {3, 0x8000, 0x10000}, {3, 0x10000, 0x10000}, {3, 0x40000, 0x40000}, {3, 0, 0x10000},
      {2, 0x4000, 0x8000},  {2, 0x8000, 0x8000},   {2, 0x18000, 0x18000},
      {6, 0x1000, 0x4000},  {12, 0x18000, 0x20000},
      // Model 11 takes one of three sizes.
      {11, 0x10000, 0x10000}, {11, 0x18000, 0x18000}, {11, 0x20000, 0x20000},
      {11, 0x8000, 0x18000},  {11, 0x28000, 0x18000}, {11, 0x14000, 0x18000},
      // Any other name has no minimum.
      {0, 0, 0}, {0, 0x1234, 0x1234},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " memory " << std::hex << c.memory);
    EXPECT_EQ(uirules::apply_memory_minimum(c.model, c.memory), c.kept);
  }
}

}  // namespace
