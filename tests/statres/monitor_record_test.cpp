// The monitor's own record converted into both record forms, part by part, and the comparison of
// extended records.
#include "statres_test_support.h"

#include <optional>
#include <string>
#include <vector>

namespace statres_test {
namespace {

// Marks a word the record does not carry. It is the default for every numeric tray field, the
// explicit status code when none is given, and the holder left in place of a missing option id.
constexpr DWORD absent = 0xFFFFFFFF;

struct TrayEntry {
  // Each field becomes one word of the seven-word entry built by input_trays. A string left unset
  // becomes key 0 through text(), while a number left unset becomes absent.
  TrayEntry(std::optional<std::string> name_, DWORD level_flags_ = absent, std::optional<std::string> paper_name_ = {},
            std::optional<std::string> alternative_name_ = {}, DWORD width_ = absent, DWORD length_ = absent)
      : name(std::move(name_)),
        level_flags(level_flags_),
        paper_name(std::move(paper_name_)),
        alternative_name(std::move(alternative_name_)),
        width(width_),
        length(length_) {}
  std::optional<std::string> name;
  DWORD level_flags;
  std::optional<std::string> paper_name;
  std::optional<std::string> alternative_name;
  DWORD width;
  DWORD length;
};

// The monitor's record as a monitor builds it: every address a pointer key.
class MonitorRecord {
 public:
  // The root is 32 words (128 bytes). Each part setter stores the key of its part's block at a
  // fixed byte offset, and every word not set stays 0.
  const void* get() const { return words_.data(); }

  // Byte offset 4 holds a two-word block: the status flags, then the explicit code.
  MonitorRecord& status_words(DWORD flags, DWORD explicit_code = absent) {
    return set(4, blocks_.words({flags, explicit_code}));
  }
  MonitorRecord& model(const std::string& name, const std::string& version, DWORD memory) {
    // Byte offset 8 holds a three-word block: the name's text key, the version's text key, then
    // the memory size as a plain number.
    return set(8, blocks_.words({blocks_.text(name), blocks_.text(version), memory}));
  }
  // Each tray becomes seven words: name key, level flags, 0, paper name key, alternative name key,
  // width, length. The part at byte offset 12 holds the count, the key of an array of entry keys,
  // and the current index.
  MonitorRecord& input_trays(const std::vector<TrayEntry>& trays, DWORD current) {
    std::vector<DWORD> entries;
    for (const auto& tray : trays) {
      entries.push_back(blocks_.words({text(tray.name), tray.level_flags, 0, text(tray.paper_name),
                                       text(tray.alternative_name), tray.width, tray.length}));
    }
    // For example, two trays with current 1 store {2, key of [entry0, entry1], 1}.
    return set(12, blocks_.words({static_cast<DWORD>(trays.size()), blocks_.words(entries), current}));
  }
  MonitorRecord& output_trays(const std::vector<std::pair<std::string, DWORD>>& trays, DWORD current) {
    std::vector<DWORD> entries;
    // Output entries are three words each (name key, flags, 0), and their part sits at byte offset
    // 16.
    for (const auto& [name, flags] : trays) entries.push_back(blocks_.words({blocks_.text(name), flags, 0}));
    return set(16, blocks_.words({static_cast<DWORD>(trays.size()), blocks_.words(entries), current}));
  }
  MonitorRecord& fonts(const std::vector<std::string>& names) {
    std::vector<DWORD> holders;
    // Each font name gets its own one-word holder block that points at its text. The part at byte
    // offset 32 holds the count and the key of the holder array, and it has no current index.
    for (const auto& name : names) holders.push_back(blocks_.words({blocks_.text(name)}));
    return set(32, blocks_.words({static_cast<DWORD>(names.size()), blocks_.words(holders)}));
  }
  MonitorRecord& command_sets(const std::vector<std::pair<std::string, std::string>>& sets, DWORD current) {
    std::vector<DWORD> entries;
    for (const auto& [name, version] : sets) {
      entries.push_back(blocks_.words({blocks_.text(name), blocks_.text(version), 0}));
    }
    return set(36, blocks_.words({static_cast<DWORD>(sets.size()), blocks_.words(entries), current}));
  }
  MonitorRecord& options(const std::vector<DWORD>& device_ids) {
    std::vector<DWORD> holders;
    // A present id is wrapped in a one-word block. An absent id is stored directly in the holder
    // array in place of a key, so that array can hold a word that is not a key.
    for (const DWORD id : device_ids) holders.push_back(id == absent ? absent : blocks_.words({id}));
    return set(56, blocks_.words({static_cast<DWORD>(device_ids.size()), blocks_.words(holders)}));
  }
  MonitorRecord& statuses(const std::vector<DWORD>& codes) {
    std::vector<DWORD> entries;
    // Status entries are two words, 0 then the code, in the part at byte offset 64.
    for (const DWORD code : codes) entries.push_back(blocks_.words({0, code}));
    return set(64, blocks_.words({static_cast<DWORD>(codes.size()), blocks_.words(entries)}));
  }

 private:
  // The offset is in bytes and is divided by 4 to index words_, so it must be a multiple of 4
  // below 128. It returns *this so setters can be chained.
  MonitorRecord& set(std::size_t offset, DWORD key) {
    words_[offset / 4] = key;
    return *this;
  }
  // A missing string gives 0, not absent, in the string slots of a tray entry.
  DWORD text(const std::optional<std::string>& value) { return value ? blocks_.text(*value) : 0; }

  // Allocates every block that the root's words refer to by key.
  KeyedBlocks blocks_;
  // Value-initialised to zero, so a part never set reads as missing.
  // AbsentPartsFailTheFlatConversionOnly relies on this.
  std::array<DWORD, 32> words_{};
};

using Nodes = std::vector<std::vector<WORD>>;

// Each case gives the extended list and the flat array for one set of status words and entries.
// Flags with bits 18 and 7 and no entries give {18} in the extended list but 18, 17 in the flat
// array. Entries 69 and 17 with bit 7 give 69, 17 in both, with no second 17. If neither the words
// nor the entries give a code, both lists hold a single 0.
TEST_F(StatresTest, StatusWordsGiveStatuses) {
  struct Case {
    const char* name;
    DWORD flags;
    DWORD explicit_code;
    std::vector<DWORD> entries;
    Nodes extended;
    std::vector<DWORD> flat;
  } cases[] = {
      {"EnergySaverAndWarmingUp", (1u << 18) | (1u << 7), absent, {}, {{18}}, {18, 17}},
      {"ExplicitCode", 0, 32, {}, {{32}}, {32}},
      {"Ready", 0, absent, {}, {{0}}, {0}},
      {"EntriesThenWarmingUp", 1u << 7, absent, {69, 17}, {{69}, {17}}, {69, 17}},
      {"NoWordsNoEntries", absent, absent, {}, {{0}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorRecord monitor;
    monitor.status_words(c.flags, c.explicit_code).statuses(c.entries);
    FilledRecord filled;
    // Mask 0x80000 asks for the status list. The same bit selects that list in ComparisonByPart.
    ASSERT_TRUE(vig_.monitor_to_ex(&filled.record, monitor.get(), 0x80000));
    EXPECT_EQ(filled.record.kind, 402u);
    EXPECT_EQ(filled.record.size, 112u);
    // A field count of 1 reads one WORD per status node.
    EXPECT_EQ(list_fields(filled.record.status_first, 1), c.extended);
    EXPECT_EQ(filled.record.status_count, c.extended.size());
    PRNINFO flat{};
    ASSERT_TRUE(vig_.monitor_to_flat(&flat, monitor.get(), 0x80000));
    EXPECT_EQ(flat.record_size, 2400u);
    EXPECT_EQ(std::vector<DWORD>(flat.status_codes, flat.status_codes + flat.status_count), c.flat);
  }
}

// With zero flags only online is set. Bit 0 sets offline and clears online. Bit 24 sets
// no_response, bit 3 sets error, and bit 17 sets busy, each keeping online at 1.
TEST_F(StatresTest, StatusFlagsInBothRecords) {
  struct Case {
    DWORD flags;
    BYTE offline, no_response, error, online, busy;
  } cases[] = {
      {0, 0, 0, 0, 1, 0},
      {1, 1, 0, 0, 0, 0},
      {1u << 24, 0, 1, 0, 1, 0},
      {1u << 3, 0, 0, 1, 1, 0},
      {1u << 17, 0, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    MonitorRecord monitor;
    monitor.status_words(c.flags);
    PRNINFO_EX extended{};
    ASSERT_TRUE(vig_.monitor_to_ex(&extended, monitor.get(), 0x2));
    EXPECT_EQ(extended.offline, c.offline);
    EXPECT_EQ(extended.no_response, c.no_response);
    EXPECT_EQ(extended.error, c.error);
    EXPECT_EQ(extended.online, c.online);
    EXPECT_EQ(extended.busy, c.busy);
    PRNINFO flat{};
    // Preset to 5 so the test shows that status_code is overwritten, with 99, only when
    // no_response is set.
    flat.status_code = 5;
    ASSERT_TRUE(vig_.monitor_to_flat(&flat, monitor.get(), 0x2));
    EXPECT_EQ(flat.offline, c.offline);
    EXPECT_EQ(flat.no_response, c.no_response);
    EXPECT_EQ(flat.status_code, c.no_response ? 99u : 5u);
    EXPECT_EQ(flat.error, c.error);
    EXPECT_EQ(flat.online, c.online);
    EXPECT_EQ(flat.busy, c.busy);
  }
}

// Width and length, when both are given, choose the paper and override the name: 210 by 297 gives
// 8 even with the name "ignored". A size with no matching row gives 0. Otherwise the name decides:
// an unknown name gives 2, and a missing name or an unknown word gives 41. Level flags map 0 or
// absent to 100, bits 1 or 4 to 0, bit 8 to 10, 0x200 to 25, bit 10 to 50, and bit 11 to 75.
TEST_F(StatresTest, TrayPapersAndLevels) {
  struct Case {
    const char* name;
    TrayEntry entry;
    WORD paper;
    WORD level;
  } cases[] = {
      {"SizeOfA4", {"Tray1", absent, "ignored", {}, 210, 297}, 8, 100},
      {"NameOfRotatedA4", {"Tray1", absent, "A4R"}, 9, 100},
      {"LongName", {"Tray1", 0, "8 1/2 x 11 in R"}, 23, 100},
      {"UnknownName", {"Tray1", 0, "Banner"}, 2, 100},
      {"UnknownWord", {"Tray1", 0, "\x95\x73\x96\xBE"}, 41, 100},
      {"NoPaperName", {"Tray1", 0}, 41, 100},
      {"SizeWithoutRow", {"Tray1", 0, {}, {}, 100, 100}, 0, 100},
      {"LetterBothWidths", {"Tray1", 0, {}, {}, 215, 279}, 22, 100},
      {"EmptyFlag", {"Tray1", 1u << 1, "A4 "}, 8, 0},
      {"NearEmptyFlag", {"Tray1", 1u << 4, "A4 "}, 8, 0},
      {"TenPercent", {"Tray1", 1u << 8, "A4 "}, 8, 10},
      {"QuarterFull", {"Tray1", 0x200, "A4 "}, 8, 25},
      {"HalfFull", {"Tray1", 1u << 10, "A4 "}, 8, 50},
      {"ThreeQuarters", {"Tray1", 1u << 11, "A4 "}, 8, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorRecord monitor;
    // Current index 1 names the first entry. The extended record reports that entry's tray id, 3,
    // and the flat record keeps the index 1.
    monitor.input_trays({c.entry}, 1);
    FilledRecord filled;
    ASSERT_TRUE(vig_.monitor_to_ex(&filled.record, monitor.get(), 0x8));
    // Three fields per node: tray id, paper code, level.
    EXPECT_EQ(list_fields(filled.record.input_tray_first, 3), (Nodes{{3, c.paper, c.level}}));
    EXPECT_EQ(filled.record.status_input_tray, 3u);
    PRNINFO flat{};
    ASSERT_TRUE(vig_.monitor_to_flat(&flat, monitor.get(), 0x8));
    EXPECT_EQ(flat.tray_papers[0].value, c.paper);
    EXPECT_EQ(flat.tray_levels[0].value, c.level);
    EXPECT_EQ(flat.status_input_tray, 1u);  // the entry's index
  }
}

TEST_F(StatresTest, TrayNamesAndTheCurrentEntry) {
  MonitorRecord monitor;
  monitor.input_trays({{"Bypass Tray", 0, "A4 "}, {{}, 0, "A4 ", "Tray 3"}, {"LCT", 0, "A4 "}}, 2)
      .output_trays({{"Standard Tray", 1}, {"Finisher", 0}}, 2);
  FilledRecord filled;
  ASSERT_TRUE(vig_.monitor_to_ex(&filled.record, monitor.get(), 0x18));
  // Names choose tray ids: "Bypass Tray" gives 2 and "LCT" gives 7. The unnamed entry gets 5 from
  // its alternative name "Tray 3".
  EXPECT_EQ(list_fields(filled.record.input_tray_first, 1), (Nodes{{2}, {5}, {7}}));
  EXPECT_EQ(filled.record.status_input_tray, 5u);  // the tray id of entry 2
  // Two fields per output node. "Standard Tray" gives 1 and the unlisted "Finisher" gives 255.
  EXPECT_EQ(list_fields(filled.record.output_tray_first, 2), (Nodes{{1, 2}, {255, 1}}));
  EXPECT_EQ(filled.record.status_output_tray, 1u);  // the entry minus 1
  // Current indexes outside their lists make the status trays absent; nothing is read past them.
  for (const DWORD current : {0u, 4u, 1000u, absent}) {
    // The values tested are 0, a value one past the three entries, a large value, and absent. All
    // of them fall outside the 1-based range.
    SCOPED_TRACE(current);
    MonitorRecord outside;
    outside.input_trays({{"Tray1", 0, "A4 "}, {"Tray2", 0, "A4 "}, {"Tray3", 0, "A4 "}}, current)
        .output_trays({{"Tray1", 0}}, current);
    FilledRecord converted;
    ASSERT_TRUE(vig_.monitor_to_ex(&converted.record, outside.get(), 0x18));
    EXPECT_EQ(converted.record.status_input_tray, 0u);
    // For every value in this loop the expected extended output tray is 255, while the extended
    // input tray is 0.
    EXPECT_EQ(converted.record.status_output_tray, current == 0 || current == 1000 || current == 4 || current == absent
                                                       ? 255u
                                                       : 0u);
    PRNINFO flat{};
    ASSERT_TRUE(vig_.monitor_to_flat(&flat, outside.get(), 0x18));
    EXPECT_EQ(flat.status_input_tray, 0u);
    EXPECT_EQ(flat.status_output_tray, 255u);
    // The three entries are still converted when the current index falls outside the list.
    EXPECT_EQ(flat.tray_count, 3u);
  }
}

// The model name looks up code 111 and maker "OKAVA". version_text1 is the model's version, and
// version_text2 and version_text3 come from the versions of the "QUMO-C" and "OkavaScript2"
// command sets. Command sets map to 1, 14, 2, and 0 for the unlisted "Other". Fonts map to 13, 19,
// and 0 for an unknown name. Option ids 19 and 61 give 105 and 1, and an absent holder or id 7
// gives 0.
TEST_F(StatresTest, ModelCommandSetsFontsAndOptions) {
  MonitorRecord monitor;
  monitor.model("Quelm_C710", "1.02", 256)
      .command_sets({{"ZPDL", "a"}, {"QUMO-C", "2.10"}, {"OkavaScript2", "3.1"}, {"Other", "x"}}, 1)
      .fonts({"GOTHIC", "KAISHO", "Unknown"})
      .options({19, 61, absent, 7});
  FilledRecord filled;
  ASSERT_TRUE(vig_.monitor_to_ex(&filled.record, monitor.get(), 0x400 | 0x100 | 0x200 | 0x20000));
  const auto& r = filled.record;
  EXPECT_EQ(key_text(r.model_name), "Quelm_C710");
  EXPECT_EQ(r.model_code, 111);
  EXPECT_EQ(key_text(r.maker_name), "OKAVA");
  EXPECT_EQ(key_text(r.version_text1), "1.02");
  EXPECT_EQ(key_text(r.version_text2), "2.10");
  EXPECT_EQ(key_text(r.version_text3), "3.1");
  EXPECT_EQ(r.description, 0u);
  EXPECT_EQ(r.memory, 256u);
  EXPECT_EQ(list_fields(r.command_set_first, 1), (Nodes{{1}, {14}, {2}, {0}}));
  // The extended emulation is the code of current entry 1 ("QUMO-C", code 14), while the flat
  // record keeps the index itself.
  EXPECT_EQ(r.emulation, 14u);  // entry 1, counted from 0
  EXPECT_EQ(list_fields(r.font_first, 1), (Nodes{{13}, {19}, {0}}));
  EXPECT_EQ(list_fields(r.option_first, 1), (Nodes{{105}, {1}, {0}, {0}}));

  PRNINFO flat{};
  ASSERT_TRUE(vig_.monitor_to_flat(&flat, monitor.get(), 0x400 | 0x100 | 0x200 | 0x20000));
  EXPECT_STREQ(flat.model_name, "Quelm_C710");
  EXPECT_EQ(flat.model_code, 111);
  EXPECT_STREQ(flat.maker_name, "OKAVA");
  EXPECT_STREQ(flat.version_text2, "2.10");
  EXPECT_EQ(flat.command_set_count, 4u);
  EXPECT_EQ(flat.emulation, 1u);  // the entry's index
  EXPECT_EQ(flat.font_count, 3u);
  EXPECT_EQ(flat.fonts[1], 19u);
  // With option code 1 in the list, the flat record reports duplex_installed as 1 and leaves
  // duplex_word at 0.
  EXPECT_EQ(flat.duplex_installed, 1u);
  EXPECT_EQ(flat.duplex_word, 0u);
}

// Mask 0x2 | 0x8 asks for the status flags and input trays, but only the status words are set. The
// flat conversion returns false after still converting the flags. The extended conversion succeeds
// with no trays.
TEST_F(StatresTest, AbsentPartsFailTheFlatConversionOnly) {
  MonitorRecord monitor;
  monitor.status_words(1);
  PRNINFO flat{};
  EXPECT_FALSE(vig_.monitor_to_flat(&flat, monitor.get(), 0x2 | 0x8));
  EXPECT_EQ(flat.offline, 1u);  // the present part is still converted
  FilledRecord filled;
  EXPECT_TRUE(vig_.monitor_to_ex(&filled.record, monitor.get(), 0x2 | 0x8));
  EXPECT_EQ(filled.record.input_tray_count, 0u);
  // A status entry without its code fails the flat conversion and is left out.
  MonitorRecord lying;
  // The second entry's code word is absent. The flat count of 1 shows that only the first entry is
  // kept.
  lying.statuses({32, absent});
  EXPECT_FALSE(vig_.monitor_to_flat(&flat, lying.get(), 0x80000));
  EXPECT_EQ(flat.status_count, 1u);

  SetLastError(0);
  // A null destination is refused with ERROR_INVALID_HANDLE, and a null source record fails the
  // flat conversion.
  EXPECT_FALSE(vig_.monitor_to_ex(nullptr, monitor.get(), 0x2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(vig_.monitor_to_flat(&flat, nullptr, 0x2));
}

// Two records that differ in one tray level, compared with and without the tray part.
TEST_F(StatresTest, ComparisonByPart) {
  // Each record has the same model and one A4 tray. The records differ only in the tray's level
  // flags, the status entries and the status flags, and all are converted with one four-part mask.
  auto convert = [&](FilledRecord& into, DWORD level_flags, std::vector<DWORD> statuses, DWORD flags) {
    MonitorRecord monitor;
    monitor.status_words(flags)
        .statuses(std::move(statuses))
        .input_trays({{"Tray1", level_flags, "A4 "}}, 1)
        .model("Quelm_C710", "1.0", 128);
    ASSERT_TRUE(vig_.monitor_to_ex(&into.record, monitor.get(), 0x2 | 0x4 | 0x8 | 0x80000));
  };
  FilledRecord a, b, c, d, e;
  convert(a, 0, {}, 0);
  convert(b, 0x200, {}, 0);
  convert(c, 0, {32}, 0);
  convert(d, 0, {}, 1u << 24);
  convert(e, 0x200, {36}, 1u << 24);
  // a and b differ only in the tray level (100 against 25), so they are equal unless the trays
  // part 0x8 is compared. a and c differ in the status list but share the status flags. d and e
  // both carry bit 24 and compare equal with every part, despite different levels and statuses. a
  // against d is unequal even with no parts asked for.
  struct Case {
    const char* name;
    const PRNINFO_EX* first;
    const PRNINFO_EX* second;
    DWORD parts;
    int equal;
  } cases[] = {
      {"SameRecord", &a.record, &a.record, 0xFFFFFFFF, 1},
      {"LevelWithoutTrays", &a.record, &b.record, 0x2 | 0x4 | 0x80000, 1},
      {"LevelWithTrays", &a.record, &b.record, 0x8, 0},
      {"StatusList", &a.record, &c.record, 0x80000, 0},
      {"StatusFlagsSame", &a.record, &c.record, 0x2, 1},
      {"ModelPartAsMemory", &a.record, &b.record, 0x400, 1},
      {"BothWithoutAnswer", &d.record, &e.record, 0xFFFFFFFF, 1},
      {"OneWithoutAnswer", &a.record, &d.record, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int equal = -1;
    // The return value reports whether the comparison ran; the result is written to equal as 1 or
    // 0.
    ASSERT_TRUE(vig_.compare(c.first, c.second, c.parts, &equal));
    EXPECT_EQ(equal, c.equal);
  }
  int equal = -1;
  // A null record fails, and equal keeps its -1.
  EXPECT_FALSE(vig_.compare(nullptr, &a.record, 0, &equal));
  EXPECT_EQ(equal, -1);
}

}  // namespace
}  // namespace statres_test
