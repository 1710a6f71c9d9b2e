// The status query and the readback replies: the query's bytes, each block letter's effect on
// the extended record and the parse mask, the copy into the flat record, and replies that are
// cut short, odd or lying.
#include "statres_test_support.h"

#include "name_tables.h"
#include "record_copy.h"

#include <string>
#include <vector>

namespace statres_test {
namespace {

std::vector<BYTE> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST_F(StatresTest, QueryCommandBytes) {
  char buffer[64];
  DWORD size = sizeof buffer;
  ASSERT_TRUE(vig_.query(0x31C, buffer, &size));
  const std::string expected =
      "\x12\x14\x12"           // prefix
      "\x1BV\n"                // versions
      "\x1BT\n\x1BZ\n"         // input trays and levels
      "\x1BH\n\x1BL\n"         // output trays
      "\x1B" "E\n"             // emulation
      "\x1B" "F\n"             // fonts
      "\x1B ";                 // end
  ASSERT_EQ(size, 26u);
  EXPECT_EQ(std::string(buffer, size), expected);
  EXPECT_EQ(buffer[26], 0);  // room was left for a terminator

  size = sizeof buffer;
  ASSERT_TRUE(vig_.query(0x20000, buffer, &size));
  EXPECT_EQ(std::string(buffer, size),
            std::string("\x12\x14\x12\x1B" "A\n\x1B" "B\n\x1B" "C\n\x1B" "D\n\x1BM\n\x1B ", 20));
  // Only the low 24 bits choose the V part.
  size = sizeof buffer;
  ASSERT_TRUE(vig_.query(0x01000000, buffer, &size));
  EXPECT_EQ(size, 5u);
}

TEST_F(StatresTest, QueryCommandBufferChecks) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  DWORD size = 4;
  SetLastError(0);
  EXPECT_FALSE(vig_.query(0, buffer, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(buffer[0], 'x');
  size = 5;  // exact fit: no terminator
  ASSERT_TRUE(vig_.query(0, buffer, &size));
  EXPECT_EQ(std::string(buffer, 6), std::string("\x12\x14\x12\x1B x", 6));
  EXPECT_FALSE(vig_.query(0, buffer, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  size = 64;
  EXPECT_FALSE(vig_.query(0, nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST_F(StatresTest, StatusBlock) {
  FilledRecord filled;
  const auto reply = bytes_of("\x1BS032,36\r1 2\r3\x1B ");
  ASSERT_TRUE(vig_.readback_ex(&filled.record, reply.data(), static_cast<int>(reply.size())));
  auto& r = filled.record;
  EXPECT_EQ(r.status_count, 2u);
  EXPECT_EQ(list_fields(r.status_first, 1), (std::vector<std::vector<WORD>>{{32}, {36}}));
  EXPECT_EQ(r.error, 1);   // both are errors
  EXPECT_EQ(r.online, 0);  // digit "1"
  EXPECT_EQ(r.status_input_tray, 4u);   // "2"
  EXPECT_EQ(r.status_output_tray, 3u);  // "3"

  // A second reply with one ready code reuses nothing stale: one node, no error, online.
  const auto ready = bytes_of("\x1BS000\r0 T\x1B ");
  ASSERT_TRUE(vig_.readback_ex(&r, ready.data(), static_cast<int>(ready.size())));
  EXPECT_EQ(r.status_count, 1u);
  EXPECT_EQ(list_fields(r.status_first, 1), (std::vector<std::vector<WORD>>{{0}}));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.online, 1);
  EXPECT_EQ(r.status_input_tray, 1u);
  EXPECT_EQ(r.status_output_tray, 0u);  // no output tray named
}

// The same number of codes keeps the status nodes, with every code replaced.
TEST_F(StatresTest, StatusBlockKeepsItsNodes) {
  FilledRecord filled;
  auto& r = filled.record;
  const auto errors = bytes_of("\x1BS032,36\r1 2\r3\x1B ");
  ASSERT_TRUE(vig_.readback_ex(&r, errors.data(), static_cast<int>(errors.size())));
  const DWORD first = r.status_first;
  const auto ready = bytes_of("\x1BS000,17\r0 T\n");
  ASSERT_TRUE(vig_.readback_ex(&r, ready.data(), static_cast<int>(ready.size())));
  EXPECT_EQ(r.status_first, first);
  EXPECT_EQ(r.status_count, 2u);
  EXPECT_EQ(list_fields(r.status_first, 1), (std::vector<std::vector<WORD>>{{0}, {17}}));
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.online, 1);
}

struct BlockCase {
  const char* name;
  std::string reply;
  // Checks the record after the parse.
  std::function<void(const PRNINFO_EX&)> check;
};

class ReplyBlocks : public StatresTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(ReplyBlocks, FillTheRecord) {
  FilledRecord filled;
  const auto reply = bytes_of(GetParam().reply);
  ASSERT_TRUE(vig_.readback_ex(&filled.record, reply.data(), static_cast<int>(reply.size())));
  GetParam().check(filled.record);
}

using Nodes = std::vector<std::vector<WORD>>;

INSTANTIATE_TEST_SUITE_P(
    Letters, ReplyBlocks,
    ::testing::Values(
        BlockCase{"InputTrayPapers", "\x1BT0M\r6\r1\r-1\r9\r3\r\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(r.input_tray_count, 3u);
                    // "M" is tray id 2 with paper "6" = code 8; "1" is tray 3 without paper; "9" unknown.
                    EXPECT_EQ(list_fields(r.input_tray_first, 2), (Nodes{{2, 8}, {3, 1}, {0, 5}}));
                  }},
        BlockCase{"InputTrayLevels", "\x1BZ01\r100\r2\r25\r\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(list_fields(r.input_tray_first, 3), (Nodes{{3, 0, 100}, {4, 0, 25}}));
                  }},
        BlockCase{"PapersThenLevelsShareTheTrays", "\x1BT0M\r6\r1\r128\r\n\x1BZ01\r75\rM\r10\r\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(list_fields(r.input_tray_first, 3), (Nodes{{2, 8, 10}, {3, 41, 75}}));
                  }},
        BlockCase{"OutputTrays", "\x1BL01\r2\r15\r0\r99\r1\r\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(r.output_tray_count, 3u);
                    EXPECT_EQ(list_fields(r.output_tray_first, 2), (Nodes{{1, 2}, {15, 0}, {255, 1}}));
                  }},
        BlockCase{"Memory", "\x1BM0256\n", [](const PRNINFO_EX& r) { EXPECT_EQ(r.memory, 256u); }},
        BlockCase{"MemoryOverflowSaturates", "\x1BM0999999999999999\n",
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.memory, 0xFFFFFFFFu); }},
        BlockCase{"Emulation", "\x1B" "E0ZPS\n", [](const PRNINFO_EX& r) { EXPECT_EQ(r.emulation, 2u); }},
        BlockCase{"EmulationReadsFourCharacters", "\x1B" "E0MXB1\n",
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.emulation, 0u); }},
        BlockCase{"Fonts", "\x1B" "F0GOTHIC\rNO SUCH FONT\rKAISHO\r\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(r.font_count, 2u);  // the unknown name leaves no node
                    EXPECT_EQ(list_fields(r.font_first, 1), (Nodes{{13}, {19}}));
                  }},
        BlockCase{"Versions", "\x1BV0a\r1.23\rb\r4.5678901\rc\r9\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(key_text(r.version_text1), "1.23");
                    EXPECT_EQ(key_text(r.version_text2), "4.5678");  // six characters at most
                    EXPECT_EQ(key_text(r.version_text3), "9");
                  }},
        BlockCase{"OptionFlagsAC", "\x1B" "A01\n\x1B" "C01\n\x1B" "C01\n",
                  [](const PRNINFO_EX& r) {
                    // Each is added once, however often it is reported.
                    EXPECT_EQ(list_fields(r.option_first, 1), (Nodes{{4}, {1}}));
                  }},
        BlockCase{"OptionFlagZeroAddsNothing", "\x1B" "A00\n",
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.option_count, 0u); }},
        BlockCase{"OptionItems", std::string("\x1B" "D0D:\x34\x12\rH:\rO:\x13\rT:\x81\rX:?\rA:\r\n"),
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(r.option_count, 8u);
                    EXPECT_EQ(list_fields(r.option_first, 2),
                              (Nodes{{1, 0x1234}, {3, 0}, {5, 0}, {6, 0}, {14, 0}, {16, 0}, {106, 0}, {4, 0}}));
                  }},
        BlockCase{"ShortOptionItemEndsTheBlock", std::string("\x1B" "D0H:\rD:\x01\rA:\r\n"),
                  [](const PRNINFO_EX& r) { EXPECT_EQ(list_fields(r.option_first, 1), (Nodes{{3}})); }},
        BlockCase{"OddPairsChangeNothing", "\x1BT0M\r6\r1\r\n\x1BM0128\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(r.input_tray_count, 0u);
                    EXPECT_EQ(r.memory, 128u);  // the parse goes on after the odd block
                  }},
        BlockCase{"UnknownLetterEndsTheParse", "\x1BM0128\n\x1BQ0x\n\x1BM0256\n",
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.memory, 128u); }},
        BlockCase{"BlockWithoutLfIsNotRead", "\x1BM0128\n\x1BM0256",
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.memory, 128u); }},
        BlockCase{"EndBlockAndZeroStop", std::string("\x1B \x1BM064\n\0\x1BM0128\n", 16),
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.memory, 64u); }},
        // The second "L" block ends at an LF that shares its eight bytes with a CR of the next
        // block: that CR is not the first block's, so it has no fields and empties the list.
        BlockCase{"BlockEndsAtItsLfWithinAWord", "\x1BL01\r2\r\n\x1BL0\n\x1BT0\r1\r\n",
                  [](const PRNINFO_EX& r) {
                    EXPECT_EQ(r.output_tray_count, 0u);
                    EXPECT_EQ(r.output_tray_first, 0u);
                    EXPECT_EQ(list_fields(r.input_tray_first, 2), (Nodes{{0, 2}}));
                  }},
        BlockCase{"StatusWithoutItsLineIsNotRead", "\x1BS032,36",
                  [](const PRNINFO_EX& r) { EXPECT_EQ(r.status_count, 0u); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatresTest, AReplyNotStartingWithEscLeavesTheRecord) {
  FilledRecord filled;
  filled.record.memory = 77;
  const auto reply = bytes_of("M00128\n");
  ASSERT_TRUE(vig_.readback_ex(&filled.record, reply.data(), static_cast<int>(reply.size())));
  EXPECT_EQ(filled.record.memory, 77u);
  PRNINFO flat{};
  flat.memory = 77;
  ASSERT_TRUE(vig_.readback(&flat, reply.data(), static_cast<int>(reply.size())));
  EXPECT_EQ(flat.memory, 77u);
  EXPECT_EQ(flat.record_size, 0u);
  // The length is what counts: bytes after it are never read.
  const auto longer = bytes_of("\x1BM0128\n");
  ASSERT_TRUE(vig_.readback_ex(&filled.record, longer.data(), 5));
  EXPECT_EQ(filled.record.memory, 77u);
  EXPECT_TRUE(vig_.readback_ex(&filled.record, nullptr, 100));
}

// The parsers' hashed name tables give the codes of the lists of names, texts that only begin
// or end like a name give the default, and of two rows with one text the first counts.
struct NameCase {
  statres::NameIndexView (*table)();
  std::string name;
  int code;
};

TEST(StatresNameTables, HashedLookupsGiveTheListedCodes) {
  using namespace statres;
  std::vector<NameCase> cases = {
      {reply_input_tray_index, "T", 1}, {reply_input_tray_index, "M", 2}, {reply_input_tray_index, "5", 7},
      {reply_input_tray_index, "t", 0}, {reply_input_tray_index, "", 0},   {reply_input_tray_index, "TM", 0},
      {reply_output_tray_index, "1", 1}, {reply_output_tray_index, "9", 9}, {reply_output_tray_index, "15", 15},
      {reply_output_tray_index, "16", 255}, {reply_output_tray_index, "01", 255}, {reply_output_tray_index, "", 255},
      {reply_paper_index, "01", 0}, {reply_paper_index, "1200", 0}, {reply_paper_index, " 1", 0},
      {reply_paper_index, std::string("1\0", 2), 0}, {reply_paper_index, "", 0}, {reply_paper_index, "-", 0},
      {emulation_index, "Z00", 1}, {emulation_index, "ZPS", 2},  {emulation_index, "Z98", 3},  {emulation_index, "Z16", 4},
      {emulation_index, "Z52", 5}, {emulation_index, "Z01", 6},  {emulation_index, "Z55", 7},  {emulation_index, "Z35", 8},
      {emulation_index, "Z36", 9}, {emulation_index, "Z73", 10}, {emulation_index, "ZGL", 11}, {emulation_index, "GL2", 12},
      {emulation_index, "ZTF", 13}, {emulation_index, "MXB", 1}, {emulation_index, "ZWC", 14}, {emulation_index, "Z00 ", 0},
      {emulation_index, "Z0", 0},
      {font_index, "CHUMINCYO 24X24", 1}, {font_index, "CHUMINCYO 32X32", 2}, {font_index, "CHUMINCYO 40X40", 3},
      {font_index, "CHUMINCYO 56X56", 4}, {font_index, "GOTHIC 24X24", 5}, {font_index, "GOTHIC 32X32", 6},
      {font_index, "GOTHIC 40X40", 7}, {font_index, "GOTHIC 56X56", 8}, {font_index, "CHUMINCYO", 9},
      {font_index, "MINCYO-BOLD", 10}, {font_index, "MINCYO-EXTRA BOLD", 11}, {font_index, "GOTHIC-MEDIUM", 12},
      {font_index, "GOTHIC", 13}, {font_index, "GOTHIC-EXTRA BOLD", 14}, {font_index, "MARUGOTHIC-LIGHT", 15},
      {font_index, "MARUGOTHIC-MEDIUM", 16}, {font_index, "MARUGOTHIC", 17}, {font_index, "GYOUSHO", 18},
      {font_index, "KAISHO", 19}, {font_index, "KYOUKASHO", 20}, {font_index, "CHUMINCYO 24X25", 0},
      {font_index, "CHUMINCYO 24X24 ", 0}, {font_index, "GOTHI", 0},
      {model_index, "Quelm_C710", 111}, {model_index, "Quelm_C71", 255}, {model_index, "Quelm_C7100", 255},
      {model_index, "", 255}};
  // Every printer paper number of the list, "0", "1" and "80" sharing code 2.
  const std::pair<const char*, int> papers[] = {
      {"-1", 1},  {"0", 2},   {"1", 2},   {"2", 4},   {"3", 5},   {"4", 6},   {"5", 7},   {"6", 8},   {"7", 9},
      {"8", 10},  {"9", 11},  {"10", 12}, {"11", 13}, {"12", 14}, {"13", 15}, {"14", 16}, {"15", 17}, {"16", 18},
      {"17", 19}, {"18", 20}, {"19", 21}, {"22", 22}, {"23", 23}, {"26", 24}, {"27", 25}, {"28", 26}, {"29", 27},
      {"39", 28}, {"48", 29}, {"61", 30}, {"73", 31}, {"75", 32}, {"77", 33}, {"79", 34}, {"80", 2},  {"91", 35},
      {"93", 36}, {"120", 37}, {"121", 38}, {"122", 39}, {"123", 40}, {"128", 41}, {"20", 0}, {"129", 0}};
  for (const auto& [name, code] : papers) cases.push_back({reply_paper_index, name, code});
  for (const auto& c : cases) EXPECT_EQ(code_of_indexed_name(c.table(), c.name), c.code) << c.name;
}

// The flat record takes the parts that came, and keeps the others.
TEST_F(StatresTest, FlatRecordTakesThePartsThatCame) {
  PRNINFO flat{};
  flat.emulation = 9;
  const auto reply = bytes_of("\x1BS032,69\r0 1\r1\x1B \x1BM0128\n");
  ASSERT_TRUE(vig_.readback(&flat, reply.data(), static_cast<int>(reply.size())));
  EXPECT_EQ(flat.status_code, (101u << 16) + 107);
  EXPECT_EQ(flat.status_count, 2u);
  EXPECT_EQ(flat.status_codes[0], 32u);
  EXPECT_EQ(flat.status_codes[1], 69u);
  EXPECT_EQ(flat.online, 1);
  EXPECT_EQ(flat.offline, 0u);
  EXPECT_EQ(flat.error, 1);
  EXPECT_EQ(flat.status_input_tray, 3u);
  EXPECT_EQ(flat.status_output_tray, 1u);
  // The reply ends at the status block's terminator, so memory did not come; emulation stays.
  EXPECT_EQ(flat.memory, 0u);
  EXPECT_EQ(flat.emulation, 9u);

  const auto memory = bytes_of("\x1BM0128\n\x1B" "E0ZGL\n\x1B" "C01\n\x1B" "D0O:\x03\r\n");
  ASSERT_TRUE(vig_.readback(&flat, memory.data(), static_cast<int>(memory.size())));
  EXPECT_EQ(flat.memory, 128u);
  EXPECT_EQ(flat.emulation, 11u);
  EXPECT_EQ(flat.option_bits, 3u);
  EXPECT_EQ(flat.duplex_word, 0u);  // "D" rebuilt the options after "C" added the duplex unit
}

// The copy of an extended record: the whole-record mask clears first, counts never pass the
// arrays.
TEST(StatresRecordCopy, WholeRecordMaskClearsFirst) {
  PRNINFO flat;
  std::memset(&flat, 0xAB, sizeof flat);
  PRNINFO_EX empty{};
  statres::copy_extended_to_flat(empty, flat, 0xFFFFFFFF);
  PRNINFO expected{};
  expected.record_size = 2400;
  EXPECT_EQ(std::memcmp(&flat, &expected, sizeof flat), 0);
}

TEST(StatresRecordCopy, TwentyTraysGiveTwentyPairsAndSixteenLevels) {
  KeyedBlocks blocks;
  std::vector<std::vector<WORD>> trays;
  for (WORD i = 0; i < 20; ++i) trays.push_back({static_cast<WORD>(100 + i), static_cast<WORD>(i), 50});
  PRNINFO_EX extended{};
  extended.input_tray_first = blocks.list(20, trays);
  extended.input_tray_count = 20;
  PRNINFO flat{};
  statres::copy_extended_to_flat(extended, flat, 0x8);
  EXPECT_EQ(flat.tray_count, 20u);
  EXPECT_EQ(flat.tray_level_count, 16u);
  EXPECT_EQ(flat.tray_papers[19].id, 119u);
  EXPECT_EQ(flat.tray_papers[19].value, 19u);
  EXPECT_EQ(flat.tray_levels[15].id, 115u);
  EXPECT_EQ(flat.tray_levels[15].value, 50u);
  EXPECT_EQ(flat.output_tray_count, 0u);  // the word after the level array is untouched
}

TEST(StatresRecordCopy, SeveralStatusesSumIntoTheStatusWord) {
  KeyedBlocks blocks;
  PRNINFO_EX extended{};
  extended.status_first = blocks.list(272, {{32}, {69}});
  extended.status_count = 2;
  PRNINFO flat{};
  statres::copy_extended_to_flat(extended, flat, 0x80000);
  EXPECT_EQ(flat.status_code, (101u << 16) + 107);
  EXPECT_EQ(flat.offline, 1u);  // not online
}

}  // namespace
}  // namespace statres_test
