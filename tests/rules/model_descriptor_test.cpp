// The model descriptors of both builds, checked against the tables they are made from.
#include "rules/model_descriptor.h"

#include "rules/model_table.h"
#include "rules/rules_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using rules_test::make_descriptor;
using rules_test::Model;

// A list as the tables write it: "value (string id), ..." or "value, ...".
template <std::size_t N>
std::string options_text(const OPTION (&list)[N], WORD count) {
  std::string text;
  // The loop stops at the smaller of count and the array length N, so a count larger than the
  // array cannot read past it, and a count of zero gives an empty string. Example: the entries
  // {1200, 1102} and {600, 1098} with count 2 give "1200 (1102), 600 (1098)", the form the
  // expected rows in MembersOfBothModels are written in.
  for (std::size_t i = 0; i < count && i < N; ++i) {
    // The separator goes before every entry but the first; each entry adds non-empty text, so an
    // empty text means nothing has been written yet.
    if (!text.empty()) text += ", ";
    text += std::to_string(list[i].value) + " (" + std::to_string(list[i].string_id) + ")";
  }
  return text;
}

// Prints the first count values of a plain array, by default all of it. Members without a count
// (mdStartPage, mdFeatures, mdFeatureWords, mdFeedDirection) are printed in full, unused slots
// included, while mdDocPages and the other page lists are cut at their count.
template <typename Value, std::size_t N>
std::string values_text(const Value (&list)[N], std::size_t count = N) {
  std::string text;
  for (std::size_t i = 0; i < count && i < N; ++i) {
    if (!text.empty()) text += ", ";
    // std::to_string takes the overload of the element type, so unsigned words print without a
    // sign; the expected mdFeatureWords text is built with std::to_string from the same constants,
    // so the two agree digit for digit.
    text += std::to_string(list[i]);
  }
  return text;
}

// ---- Model A and model B --------------------------------------------------------------------

TEST(ModelDescriptorTest, MembersOfBothModels) {
  // Each case pairs a member's name, a function that prints that member of a descriptor, and the
  // text expected for each build.
  struct Case {
    const char* member;
    // A plain function pointer: the lambdas in the table capture nothing, so each converts to it
    // and the table can stay a const array.
    std::string (*text)(const MODEL_DESCRIPTOR&);
    std::string model_a;
    std::string model_b;  // empty: as model A
  };
  // Printing every member as text lets scalars, option lists and word arrays share one comparison,
  // and it puts the whole list into a failure message. Model B has its own value only in the
  // document page count and pages (it lacks page 4), the features (A sets the fourth entry) and
  // the memory list (B adds 32768 at the front).
  const Case cases[] = {
      {"mdDocPageCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdDocPageCount); }, "9", "8"},
      {"mdQualityPageCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdQualityPageCount); }, "3", ""},
      {"mdBasicPageCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdBasicPageCount); }, "0", ""},
      {"mdDevicePageCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdDevicePageCount); }, "2", ""},
      {"mdStartPage", [](const MODEL_DESCRIPTOR& d) { return values_text(d.mdStartPage); }, "1, 0, 0, 0", ""},
      {"mdDocPages", [](const MODEL_DESCRIPTOR& d) { return values_text(d.mdDocPages, d.mdDocPageCount); },
       "1, 0, 2, 4, 5, 6, 7, 8, 13", "1, 0, 2, 5, 6, 7, 8, 13"},
      {"mdQualityPages", [](const MODEL_DESCRIPTOR& d) { return values_text(d.mdQualityPages, d.mdQualityPageCount); },
       "14, 15, 16", ""},
      {"mdDevicePages", [](const MODEL_DESCRIPTOR& d) { return values_text(d.mdDevicePages, d.mdDevicePageCount); },
       "17, 19", ""},
      {"mdFeatures", [](const MODEL_DESCRIPTOR& d) { return values_text(d.mdFeatures); },
       "0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0", "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0"},
      {"mdFeatureWords", [](const MODEL_DESCRIPTOR& d) { return values_text(d.mdFeatureWords); },
       std::to_string(0x40000380) + ", 6, 4, 0, " + std::to_string(0x80000000u) + ", 0", ""},
      {"mdPaperCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdPaperCount); }, "20", ""},
      {"mdOutputPaperCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdOutputPaperCount); }, "16", ""},
      {"mdPaperNameCount", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdPaperNameCount); }, "20", ""},
      {"mdMemoryList", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdMemoryList, d.mdMemoryCount); },
       "65536 (1180), 98304 (1181), 131072 (1181), 163840 (1181), 196608 (1181), 262144 (1181)",
       "32768 (1180), 65536 (1181), 98304 (1181), 131072 (1181), 163840 (1181), 196608 (1181), 262144 (1181)"},
      {"mdMediaList", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdMediaList, d.mdMediaCount); },
       "1 (1075), 2 (1076), 257 (1077), 272 (1078), 274 (1079)", ""},
      {"mdResolutionList",
       [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdResolutionList, d.mdResolutionCount); },
       "1200 (1102), 600 (1098)", ""},
      {"mdListA", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdListA, d.mdListACount); },
       "0 (1170), 1 (1171), 2 (1172)", ""},
      {"mdSmoothingList", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdSmoothingList, d.mdSmoothingCount); },
       "0 (1105), 2 (1106)", ""},
      {"mdListB", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdListB, d.mdListBCount); },
       "0 (1110), 1 (1111)", ""},
      {"mdTrueTypeList", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdTrueTypeList, d.mdTrueTypeCount); },
       "3 (1152), 1 (1151), 2 (1150)", ""},
      {"mdListC", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdListC, d.mdListCCount); },
       "0 (1120), 1 (1121), 2 (1123)", ""},
      {"mdDitherList", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdDitherList, d.mdDitherCount); },
       "259 (1131), 263 (1132), 260 (1133), 261 (1134), 262 (1135)", ""},
      {"mdListD", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdListD, d.mdListDCount); },
       "1 (1140), 2 (1144)", ""},
      {"mdTrueGrayList", [](const MODEL_DESCRIPTOR& d) { return options_text(d.mdTrueGrayList, d.mdTrueGrayCount); },
       "64 (1160), 66 (1161), 67 (1162)", ""},
      {"mdFlags", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdFlags); }, "1", ""},
      {"mdLangUnit", [](const MODEL_DESCRIPTOR& d) { return std::to_string(d.mdLangUnit); }, "0", ""},
  };
  // Both descriptors are built from the tables of their build. Here only the model name and the
  // members in the cases are checked; the raw bytes are checked in the next test.
  const auto a = make_descriptor(Model::A);
  const auto b = make_descriptor(Model::B);
  // The two names differ only in the trailing D, and engine_model_of goes by that name in
  // EngineModelOfEachBuild.
  EXPECT_EQ(std::u16string(a->mdModelName), u"OKAVA Quelm Color C710D");
  EXPECT_EQ(std::u16string(b->mdModelName), u"OKAVA Quelm Color C710");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(c.text(*a), c.model_a);
    // An empty model_b means model B carries model A's text.
    EXPECT_EQ(c.text(*b), c.model_b.empty() ? c.model_a : c.model_b);
  }
}

// Checks the same difference from the other side: every member named below must differ between the
// builds, and every other byte of the two descriptors, padding included, must be equal.
TEST(ModelDescriptorTest, ModelsDifferExactlyInTheirOwnValues) {
  struct Member {
    const char* name;
    std::size_t offset;
    std::size_t size;
  };
  // Gives the byte range of one entry of mdFileNames. Only the entries whose names differ between
  // builds are listed, the same indices that have two names in DataFileNames.
  auto file_name = [](std::size_t index) {
    return Member{"mdFileNames", offsetof(MODEL_DESCRIPTOR, mdFileNames) + index * sizeof(MODEL_DESCRIPTOR::mdFileNames[0]),
                  sizeof(MODEL_DESCRIPTOR::mdFileNames[0])};
  };
// Stringizes the member for the trace and takes its byte range with offsetof and sizeof. The macro
// is undefined right after the table, so it does not reach the rest of the file.
#define MEMBER(name) Member{#name, offsetof(MODEL_DESCRIPTOR, name), sizeof(MODEL_DESCRIPTOR::name)}
  // mdMemoryCount is listed because model A has six memory sizes and model B has seven.
  const Member differing[] = {
      MEMBER(mdModelName),   MEMBER(mdDocPageCount), MEMBER(mdDocPages), MEMBER(mdFeatures),
      MEMBER(mdMemoryCount), MEMBER(mdMemoryList),   file_name(1),       file_name(3),
      file_name(4),          file_name(5),           file_name(6),       file_name(7),
      file_name(8),          file_name(14),
  };
#undef MEMBER
  // Zero-filled blocks, so that every byte of both descriptors is defined.
  const auto a = make_descriptor(Model::A);
  const auto b = make_descriptor(Model::B);
  // Comparing raw bytes reaches the padding and the unused slots of each array, which the
  // member-wise test does not see.
  const auto* bytes_a = reinterpret_cast<const BYTE*>(a.get());
  const auto* bytes_b = reinterpret_cast<const BYTE*>(b.get());

  // One flag per byte of the descriptor, set for the bytes of the listed members.
  std::vector<bool> may_differ(sizeof(MODEL_DESCRIPTOR), false);
  for (const auto& member : differing) {
    SCOPED_TRACE(testing::Message() << member.name << " at " << member.offset);
    // Each listed member must differ in at least one byte; a member that came out equal fails here
    // with its name and offset.
    EXPECT_NE(std::memcmp(bytes_a + member.offset, bytes_b + member.offset, member.size), 0);
    // The cast gives the iterator a signed difference. The whole member is marked, so bytes inside
    // it that happen to be equal are not reported.
    std::fill_n(may_differ.begin() + static_cast<std::ptrdiff_t>(member.offset), member.size, true);
  }
  // Each byte outside the listed members that differs is reported by its offset, so a difference
  // in an unlisted member or in padding shows up with its position.
  for (std::size_t i = 0; i < sizeof(MODEL_DESCRIPTOR); ++i) {
    if (!may_differ[i] && bytes_a[i] != bytes_b[i]) ADD_FAILURE() << "the models differ at byte " << i;
  }
}

// engine_model_of goes by the model name: model A's name is engine model 3 and model B's is engine
// model 2, the same numbers as in the family table.
TEST(ModelDescriptorTest, EngineModelOfEachBuild) {
  EXPECT_EQ(uirules::engine_model_of(*make_descriptor(Model::A)), 3);
  EXPECT_EQ(uirules::engine_model_of(*make_descriptor(Model::B)), 2);
  // A copy of model A's descriptor is renamed in place, which shows that the number follows the
  // name alone and not the rest of the build's data.
  auto other = make_descriptor(Model::A);
  other->mdModelName[22] = 0;  // "OKAVA Quelm Color C710": model B's name
  EXPECT_EQ(uirules::engine_model_of(*other), 2);
  // With its first letter lowercased the name matches no row, because names are compared case by
  // case, so the result is 0.
  other->mdModelName[0] = u'o';
  EXPECT_EQ(uirules::engine_model_of(*other), 0);
}

// make_descriptor is given a fill byte for the block it builds in. Each check below covers the
// slots past the used part of a list and requires them to still hold the fill.
TEST(ModelDescriptorTest, SlotsPastAListAreLeftAsTheBlockHeld) {
  constexpr BYTE fill = 0xAB;
  const auto d = make_descriptor(Model::A, fill);
  // True only if every byte of the range equals the fill value.
  auto untouched = [&](const void* start, std::size_t size) {
    const auto* bytes = static_cast<const BYTE*>(start);
    return std::all_of(bytes, bytes + size, [](BYTE b) { return b == fill; });
  };
  // The paper list holds twenty papers, so the twenty slots after them are checked; the output
  // list holds sixteen, and the next twenty-four are checked.
  EXPECT_TRUE(untouched(&d->mdPaperList[20], 20 * sizeof(OPTION)));
  EXPECT_TRUE(untouched(&d->mdOutputPaperList[16], 24 * sizeof(OPTION)));
  // Model A lists six memory sizes, so the one slot after them is checked.
  EXPECT_TRUE(untouched(&d->mdMemoryList[6], sizeof(OPTION)));
  EXPECT_TRUE(untouched(&d->mdResolutionList[2], 6 * sizeof(OPTION)));
  EXPECT_TRUE(untouched(&d->mdListC[3], 3 * sizeof(OPTION)));
  EXPECT_TRUE(untouched(&d->mdDitherList[5], sizeof(OPTION)));
  // mdBasicPageCount is 0, so the whole of mdBasicPages is left as filled.
  EXPECT_TRUE(untouched(d->mdBasicPages, sizeof(d->mdBasicPages)));
  // Nine document pages are listed, and the nineteen words after them are checked.
  EXPECT_TRUE(untouched(&d->mdDocPages[9], 19 * sizeof(WORD)));
  // What the descriptor lists is written all the same.
  const auto zeroed = make_descriptor(Model::A);
  // The listed papers come out the same whether the block was filled with 0xAB or with zeros.
  EXPECT_EQ(options_text(d->mdPaperList, d->mdPaperCount), options_text(zeroed->mdPaperList, zeroed->mdPaperCount));
  // mdFeedDirection is printed in full, so its slots past the twenty papers must match the
  // zero-filled build; unlike the lists above, it is written to its end.
  EXPECT_EQ(values_text(d->mdFeedDirection), values_text(zeroed->mdFeedDirection));
  // Both metrics tables are compared byte for byte, empty rows included, so they too are written
  // whole.
  EXPECT_EQ(std::memcmp(d->mdMetrics300, zeroed->mdMetrics300, sizeof(d->mdMetrics300)), 0);
  EXPECT_EQ(std::memcmp(d->mdMetrics600, zeroed->mdMetrics600, sizeof(d->mdMetrics600)), 0);
  // A file name is written whatever the fill.
  EXPECT_EQ(std::u16string(d->mdFileNames[14]), u"gfxdrv_a.log");
}

// ---- Papers ----------------------------------------------------------------------------------

TEST(ModelDescriptorTest, PaperListsOfBothModels) {
  // One row of the expected paper list: the paper id, a name for the trace, the string id in the
  // selection lists, the string id in the name list, and the feed direction entry.
  struct Paper {
    INT id;
    const char* name;
    INT list_id;
    INT name_id;
    WORD feed_direction;
  };
  // In list order: the first sixteen can be the fed paper of N-up and fit-to-paper.
  const Paper papers[] = {
      {8, "A3", 903, 953, 0},          {9, "A4", 904, 954, 1},         {11, "A5", 905, 955, 1},
      {70, "A6", 906, 956, 0},         {12, "B4", 911, 961, 0},        {13, "B5", 912, 962, 1},
      {88, "B6", 913, 963, 0},         {43, "postcard", 914, 964, 0},  {14, "Folio", 915, 965, 0},
      {680, "paper 680", 916, 966, 0}, {681, "paper 681", 917, 967, 0}, {3, "Tabloid", 918, 968, 0},
      {5, "Legal", 919, 969, 0},       {1, "Letter", 920, 970, 1},     {6, "Statement", 921, 971, 1},
      {7, "Executive", 922, 972, 1},   {668, "paper 668", 927, 977, 0}, {669, "paper 669", 928, 978, 0},
      {670, "paper 670", 929, 979, 0}, {256, "user size", 923, 973, 0},
  };
  // Both builds share the paper lists, so one table serves both.
  for (const Model model : {Model::A, Model::B}) {
    const auto d = make_descriptor(model);
    // ASSERT ends the test on a wrong count, before the loop could read entries the descriptor
    // does not list.
    ASSERT_EQ(d->mdPaperCount, std::size(papers));
    for (std::size_t i = 0; i < std::size(papers); ++i) {
      SCOPED_TRACE(papers[i].name);
      EXPECT_EQ(d->mdPaperList[i].value, papers[i].id);
      EXPECT_EQ(d->mdPaperList[i].string_id, papers[i].list_id);
      // The name list carries the same ids in the same order as the paper list, with string ids 50
      // higher: A4 is 904 in the list and 954 in the names.
      EXPECT_EQ(d->mdPaperNameList[i].value, papers[i].id);
      EXPECT_EQ(d->mdPaperNameList[i].string_id, papers[i].name_id);
      EXPECT_EQ(d->mdFeedDirection[i], papers[i].feed_direction);
      // The output list is the first mdOutputPaperCount (sixteen) papers of the same list, with
      // the selection-list string ids, so 668, 669, 670 and the user size are not in it.
      if (i < d->mdOutputPaperCount) {
        EXPECT_EQ(d->mdOutputPaperList[i].value, papers[i].id);
        EXPECT_EQ(d->mdOutputPaperList[i].string_id, papers[i].list_id);
      }
    }
    // Entries 20 to 39 of mdFeedDirection, past the last paper, must be zero.
    for (std::size_t i = std::size(papers); i < 40; ++i) EXPECT_EQ(d->mdFeedDirection[i], 0) << "position " << i;
  }
}

// ---- Paper metrics ----------------------------------------------------------------------------

struct Size {
  INT width;
  INT height;
};
// The printable size in each of the two printable-area modes and each orientation. The landscape
// sizes are not always the portrait ones swapped (A3 at 600 dpi: 6720 by 9664 portrait, 9680 by
// 6800 landscape), so all four are given.
struct Imageable {
  Size mode1_portrait;
  Size mode1_landscape;
  Size mode2_portrait;
  Size mode2_landscape;
};
// A row as the tables give it: the sheet (the same in both printable-area modes), the
// imageable sizes and the margins (horizontal, vertical in portrait, then in landscape).
struct MetricsRow {
  INT id;
  Size sheet;
  std::optional<Imageable> image;  // none: equal to the sheet, with zero margins
  // Margins default to zero, and rows given as kEqualToTheSheet keep that. The order is portrait
  // horizontal, portrait vertical, landscape horizontal, landscape vertical. For A4 at 600 dpi,
  // {144, 131, 123, 104} is (4960 − 4672) / 2, (7014 − 6752) / 2, (7014 − 6768) / 2 and (4960 −
  // 4752) / 2.
  std::array<INT, 4> margins_mode1{};
  std::array<INT, 4> margins_mode2{};
};
// A named nullopt, so rows without an Imageable read as data in the tables below.
constexpr std::nullopt_t kEqualToTheSheet = std::nullopt;

// Rows are looked up by id, so their order here does not matter to the test, though it follows
// kRowOrder.
const MetricsRow kRows600[] = {
      {257, {7200, 10800}, Imageable{{7015, 10320}, {10320, 7015}, {7015, 10320}, {10320, 7015}}, {92, 240, 240, 92}, {92, 240, 240, 92}},
      {8, {7014, 9920}, Imageable{{6720, 9664}, {9680, 6800}, {6814, 9720}, {9720, 6814}}, {147, 128, 120, 107}, {100, 100, 100, 100}},
      {12, {6070, 8598}, Imageable{{5786, 8397}, {8362, 5870}, {5870, 8398}, {8398, 5870}}, {142, 100, 118, 100}, {100, 100, 100, 100}},
      {9, {4960, 7014}, Imageable{{4672, 6752}, {6768, 4752}, {4760, 6814}, {6814, 4760}}, {144, 131, 123, 104}, {100, 100, 100, 100}},
      {13, {4299, 6070}, Imageable{{4015, 5870}, {5834, 4098}, {4098, 5870}, {5870, 4098}}, {142, 100, 118, 100}, {100, 100, 100, 100}},
      {11, {3496, 4960}, Imageable{{3184, 4704}, {4720, 3296}, {3296, 4760}, {4760, 3296}}, {156, 128, 120, 100}, {100, 100, 100, 100}},
      {88, {3023, 4299}, Imageable{{2720, 3984}, {4048, 2816}, {2823, 4099}, {4099, 2823}}, {151, 157, 125, 103}, {100, 100, 100, 100}},
      {70, {2480, 3496}, Imageable{{2176, 3184}, {3248, 2272}, {2280, 3296}, {3296, 2280}}, {152, 156, 124, 104}, {100, 100, 100, 100}},
      {43, {2362, 3496}, Imageable{{2048, 3184}, {3248, 2160}, {2162, 3296}, {3296, 2162}}, {157, 156, 124, 101}, {100, 100, 100, 100}},
      {3, {6600, 10200}, Imageable{{6288, 10000}, {9952, 6400}, {6400, 10000}, {10000, 6400}}, {156, 100, 124, 100}, {100, 100, 100, 100}},
      {5, {5100, 8400}, Imageable{{4800, 8144}, {8160, 4896}, {4900, 8200}, {8200, 4900}}, {150, 128, 120, 102}, {100, 100, 100, 100}},
      {1, {5100, 6600}, Imageable{{4800, 6336}, {6352, 4896}, {4900, 6400}, {6400, 4900}}, {150, 132, 124, 102}, {100, 100, 100, 100}},
      {6, {3300, 5100}, Imageable{{2992, 4800}, {4848, 3088}, {3100, 4900}, {4900, 3100}}, {154, 150, 126, 106}, {100, 100, 100, 100}},
      {7, {4350, 6300}, Imageable{{4048, 6048}, {6048, 4144}, {4150, 6100}, {6100, 4150}}, {151, 126, 126, 103}, {100, 100, 100, 100}},
      {14, {5100, 7800}, Imageable{{4800, 7488}, {7552, 4896}, {4900, 7600}, {7600, 4900}}, {150, 156, 124, 102}, {100, 100, 100, 100}},
      {680, {4948, 7800}, Imageable{{4640, 7488}, {7552, 4736}, {4748, 7600}, {7600, 4748}}, {154, 156, 124, 106}, {100, 100, 100, 100}},
      {681, {4800, 7800}, Imageable{{4496, 7488}, {7552, 4592}, {4600, 7600}, {7600, 4600}}, {152, 156, 124, 104}, {100, 100, 100, 100}},
      {518, {3496, 4960}, kEqualToTheSheet},
      {668, {2474, 5700}, kEqualToTheSheet},
      {669, {2598, 5196}, kEqualToTheSheet},
      {670, {7200, 10800}, kEqualToTheSheet},
};

// At 300 dpi the sizes are halves of the 600 dpi ones (see Sizes300DpiAreHalfThe600DpiSizes), but
// the margins are not: A4's mode 1 portrait horizontal margin is 71, not 144 / 2 = 72.
const MetricsRow kRows300[] = {
      {257, {3600, 5400}, Imageable{{3507, 5160}, {5160, 3507}, {3507, 5160}, {5160, 3507}}, {46, 120, 120, 46}, {46, 120, 120, 46}},
      {8, {3507, 4960}, Imageable{{3360, 4892}, {4840, 3400}, {3407, 4860}, {4860, 3407}}, {71, 75, 59, 50}, {50, 50, 50, 50}},
      {12, {3035, 4299}, Imageable{{2893, 4198}, {4181, 2935}, {2935, 4199}, {4199, 2935}}, {71, 50, 59, 50}, {50, 50, 50, 50}},
      {9, {2480, 3507}, Imageable{{2336, 3376}, {3384, 2376}, {2380, 3407}, {3407, 2380}}, {71, 75, 59, 50}, {50, 50, 50, 50}},
      {13, {2149, 3035}, Imageable{{2007, 2935}, {2917, 2049}, {2049, 2935}, {2935, 2049}}, {71, 50, 59, 50}, {50, 50, 50, 50}},
      {11, {1748, 2480}, Imageable{{1592, 2352}, {2360, 1648}, {1648, 2380}, {2380, 1648}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {88, {1511, 2149}, Imageable{{1360, 1992}, {2024, 1408}, {1411, 2049}, {2049, 1411}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {70, {1240, 1748}, Imageable{{1088, 1592}, {1624, 1136}, {1140, 1648}, {1648, 1140}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {43, {1181, 1748}, Imageable{{1024, 1592}, {1624, 1080}, {1081, 1648}, {1648, 1081}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {3, {3300, 5100}, Imageable{{3144, 5000}, {4976, 3200}, {3200, 5000}, {5000, 3200}}, {78, 50, 62, 50}, {50, 50, 50, 50}},
      {5, {2550, 4200}, Imageable{{2400, 4072}, {4080, 2448}, {2450, 4100}, {4100, 2450}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {1, {2550, 3300}, Imageable{{2400, 3168}, {3176, 2448}, {2450, 3200}, {3200, 2450}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {6, {1650, 2550}, Imageable{{1496, 2400}, {2424, 1544}, {1550, 2450}, {2450, 1550}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {7, {2175, 3150}, Imageable{{2024, 3024}, {3024, 2072}, {2075, 3050}, {3050, 2075}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {14, {2550, 3900}, Imageable{{2400, 3744}, {3776, 2448}, {2450, 3800}, {3800, 2450}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {680, {2474, 3900}, Imageable{{2320, 3744}, {3776, 2368}, {2374, 3800}, {3800, 2374}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {681, {2400, 3900}, Imageable{{2248, 3744}, {3776, 2296}, {2300, 3800}, {3800, 2300}}, {75, 75, 60, 50}, {50, 50, 50, 50}},
      {518, {1748, 2480}, kEqualToTheSheet},
      {668, {1237, 2850}, kEqualToTheSheet},
      {669, {1299, 2598}, kEqualToTheSheet},
      {670, {3600, 5400}, kEqualToTheSheet},
};

// Physical width and length in 0.1 mm, the same in both tables.
const std::pair<INT, Size> kPhysicalSizes[] = {
    {257, {3050, 4570}}, {8, {2970, 4200}},  {12, {2570, 3640}},  {9, {2100, 2970}},   {13, {1820, 2570}},
    {11, {1480, 2100}},  {88, {1280, 1820}}, {70, {1050, 1480}},  {43, {1000, 1480}},  {3, {2794, 4318}},
    {5, {2159, 3556}},   {1, {2159, 2794}},  {6, {1397, 2159}},   {7, {1842, 2667}},   {14, {2159, 3302}},
    {680, {2096, 3302}}, {681, {2032, 3302}}, {518, {1480, 2100}}, {668, {1048, 2413}}, {669, {1100, 2200}},
    {670, {3048, 4572}},
};

// The id expected in each row of both metrics tables; positions past the end of this list expect
// id 0. Ids 694 to 697 and 256 have no physical size, so their rows are expected to be zero past
// the id.
const INT kRowOrder[] = {257, 8,  12, 9,   13,  11,  88,  70,  43,  3,   5,   1,   6,
                         7,   14, 680, 681, 518, 668, 669, 670, 694, 695, 696, 697, 256};

// Lays the expected row out as 23 columns: the id, the physical width and length, the sheet for
// mode 1 and for mode 2, the four imageable sizes, then the four mode 1 margins and the four mode
// 2 margins.
testing::AssertionResult row_matches(const PAPER_METRICS& actual, const MetricsRow& expected, Size physical) {
  // Without an Imageable, both portrait sizes equal the sheet and both landscape sizes swap it.
  // Paper 518 at 600 dpi gets 3496 by 4960 and 4960 by 3496, with margins left at zero.
  const Imageable image = expected.image.value_or(Imageable{
      expected.sheet, {expected.sheet.height, expected.sheet.width}, expected.sheet,
      {expected.sheet.height, expected.sheet.width}});
  const INT want[23] = {
      expected.id,
      physical.width, physical.height,
      expected.sheet.width, expected.sheet.height, expected.sheet.width, expected.sheet.height,
      image.mode1_portrait.width, image.mode1_portrait.height,
      image.mode1_landscape.width, image.mode1_landscape.height,
      image.mode2_portrait.width, image.mode2_portrait.height,
      image.mode2_landscape.width, image.mode2_landscape.height,
      expected.margins_mode1[0], expected.margins_mode1[1], expected.margins_mode1[2], expected.margins_mode1[3],
      expected.margins_mode2[0], expected.margins_mode2[1], expected.margins_mode2[2], expected.margins_mode2[3],
  };
  // Stops at the first differing column and names it with the paper id; the AssertionResult
  // carries that text into the EXPECT_TRUE that called it.
  for (std::size_t column = 0; column < 23; ++column) {
    if (actual.values[column] != want[column]) {
      return testing::AssertionFailure() << "paper " << expected.id << " column " << column << ": "
                                         << actual.values[column] << ", expected " << want[column];
    }
  }
  return testing::AssertionSuccess();
}

TEST(PaperMetricsTest, TablesOfBothModels) {
  for (const Model model : {Model::A, Model::B}) {
    const auto d = make_descriptor(model);
    // Each metrics table of the descriptor is paired with the start of its expected rows; the
    // trace below tells the two tables apart by comparing the table pointer.
    for (const auto& [table, rows] : {std::make_pair(d->mdMetrics600, std::begin(kRows600)),
                                      std::make_pair(d->mdMetrics300, std::begin(kRows300))}) {
      for (std::size_t i = 0; i < uirules::kMetricsRowCount; ++i) {
        // Rows past the end of kRowOrder expect id 0.
        const INT id = i < std::size(kRowOrder) ? kRowOrder[i] : 0;
        SCOPED_TRACE(testing::Message() << (table == d->mdMetrics600 ? "600" : "300") << " dpi, row " << i);
        const auto physical = std::find_if(std::begin(kPhysicalSizes), std::end(kPhysicalSizes),
                                           [&](const auto& entry) { return entry.first == id; });
        // An id without a physical size has a row that holds only its id.
        if (physical == std::end(kPhysicalSizes)) {
          // Rows 694..697, the user size and the empty rows: zero apart from the id.
          EXPECT_EQ(table[i].values[0], id);
          EXPECT_TRUE(std::all_of(table[i].values + 1, table[i].values + 23, [](INT v) { return v == 0; }));
          continue;
        }
        // The count of kRows600 serves kRows300 as well, because both hold the same 21 ids. Every
        // id with a physical size has a row in both, so the dereference always finds one.
        const MetricsRow* row = std::find_if(rows, rows + std::size(kRows600), [&](const MetricsRow& r) { return r.id == id; });
        EXPECT_TRUE(row_matches(table[i], *row, physical->second));
      }
    }
  }
}

TEST(PaperMetricsTest, MarginsAt600DpiSplitWhatTheSheetLeavesAroundTheImage) {
  // A guard on the data: each margin is half of sheet less imageable size, rounded down.
  const auto d = make_descriptor(Model::A);
  for (const auto& row : d->mdMetrics600) {
    const INT* v = row.values;
    // Rows with no sheet size, the ones that are zero past the id, have no margins to split.
    if (v[uirules::kMetricsSheetMode1] == 0) continue;
    SCOPED_TRACE(v[0]);
    // Columns 7, 9, 11 and 13 hold the widths of the four imageable sizes, each followed by its
    // height, and their margins sit eight columns further on.
    for (const std::size_t image : {7u, 9u, 11u, 13u}) {
      const bool landscape = image == 9 || image == 13;
      // In landscape the sheet's width and length swap. Mode 2 is measured against the mode 1
      // sheet, which has the same size. Integer division rounds down: for paper 257 at 600 dpi,
      // (7200 − 7015) / 2 = 92. Rows equal to the sheet give 0.
      const INT sheet_width = landscape ? v[4] : v[3];
      const INT sheet_height = landscape ? v[3] : v[4];
      EXPECT_EQ((sheet_width - v[image]) / 2, v[image + 8]) << "column " << image;
      EXPECT_EQ((sheet_height - v[image + 1]) / 2, v[image + 9]) << "column " << image + 1;
    }
  }
}

TEST(PaperMetricsTest, Sizes300DpiAreHalfThe600DpiSizes) {
  // The sheet and imageable sizes at 300 dpi are those at 600 halved and rounded down, but
  // one: A3's imageable length in printable-area mode 1, portrait, is 4892 where halving
  // gives 4832. The table keeps 4892 as it was given.
  const auto d = make_descriptor(Model::A);
  // Covers every row, empty ones included, where halving zero gives zero.
  for (std::size_t i = 0; i < uirules::kMetricsRowCount; ++i) {
    const INT* v600 = d->mdMetrics600[i].values;
    const INT* v300 = d->mdMetrics300[i].values;
    SCOPED_TRACE(v600[0]);
    // Rows line up by position in the two tables. A different id ends the test, because the column
    // checks would then compare different papers.
    ASSERT_EQ(v300[0], v600[0]);
    // Only the sheet and imageable columns are checked: the physical sizes are equal in both
    // tables, and the margins do not halve.
    for (std::size_t column = uirules::kMetricsSheetMode1; column < uirules::kMetricsMarginMode1Portrait; ++column) {
      if (v600[0] == 8 && column == uirules::kMetricsImageMode1Portrait + 1) {
        EXPECT_EQ(v300[column], 4892);
        continue;
      }
      // Example: Executive's sheet width of 4350 at 600 dpi gives 2175 at 300, and paper 257's
      // imageable width of 7015 gives 3507, rounded down.
      EXPECT_EQ(v300[column], v600[column] / 2) << "column " << column;
    }
  }
}

// metrics_table_for returns the 600 dpi table only for exactly 600. Every other resolution,
// including 1200, the neighbours 599 and 601, and 0, gets the 300 dpi table. Pointers are
// compared, so the test checks which table is handed out, not its contents.
TEST(PaperMetricsTest, The600DpiTableServesExactly600Dpi) {
  const auto d = make_descriptor(Model::A);
  const std::pair<int, const PAPER_METRICS*> cases[] = {
      {600, d->mdMetrics600}, {300, d->mdMetrics300}, {1200, d->mdMetrics300},
      {599, d->mdMetrics300}, {601, d->mdMetrics300}, {0, d->mdMetrics300},
  };
  for (const auto& [resolution, table] : cases) {
    SCOPED_TRACE(resolution);
    EXPECT_EQ(uirules::metrics_table_for(*d, resolution), table);
  }
}

// ---- Limits, help files and file names -------------------------------------------------------

TEST(ModelDescriptorTest, LimitsInTheirOrder) {
  // The members flattened in the order they are appended below. If a member's length or place
  // changes, every later value shifts, so the whole list fails to match.
  const std::vector<long> expected = {
      1, 1, 6, 6, 1,
      4572, 1480, 3048, 900, 1800, 583, 1200, 355, 999, 1, 296, 28,
      50, 50, 0, 0, 20, 20, 0, 0, 30, 30, 0, 0, 12, 12, 0, 0,
      482, 482, -482, -482, 190, 190, -190, -190,
      100, 100, 0, 0, 40, 40, 0, 0,
      20, 20, 20, 20,
      50, 50, 0, 0, 20, 20, 0, 0,
  };
  for (const Model model : {Model::A, Model::B}) {
    const auto descriptor = make_descriptor(model);
    const UI_LIMITS& l = descriptor->mdUiLimits;
    // The five scalar members come first, widened to long like every array entry.
    std::vector<long> actual = {l.collate, l.color_device, l.print_rate, l.pages_per_minute, l.print_rate_unit};
    // Appends a whole array member of any element type, converting each entry to long.
    auto append = [&](const auto& values) { actual.insert(actual.end(), std::begin(values), std::end(values)); };
    append(l.user_length_limits);
    append(l.user_width_limits);
    append(l.user_length_inch_limits);
    append(l.user_width_inch_limits);
    append(l.copies_limits);
    append(l.zoom_limits);
    append(l.duplex_margin_limits);
    append(l.poster_overlap_limits);
    append(l.watermark_offset_limits);
    append(l.tile_gap_limits);
    append(l.watermark_default_offsets);
    append(l.gutter_limits);
    // Both builds share the limits, so one expected list serves both.
    EXPECT_EQ(actual, expected);
  }
}

TEST(ModelDescriptorTest, HelpFilesByLanguageSlot) {
  // Slots 0 to 8 each have their own file; slots 9 to 15 name the same file as slot 0.
  const char16_t* const slots[16] = {
      u"drvhlpen.hlp", u"drvhlpde.hlp", u"drvhlpfr.hlp", u"drvhlpit.hlp", u"drvhlpnl.hlp", u"drvhlpes.hlp",
      u"drvhlpsv.hlp", u"drvhlpno.hlp", u"drvhlpda.hlp", u"drvhlpen.hlp", u"drvhlpen.hlp", u"drvhlpen.hlp",
      u"drvhlpen.hlp", u"drvhlpen.hlp", u"drvhlpen.hlp", u"drvhlpen.hlp",
  };
  for (const Model model : {Model::A, Model::B}) {
    const auto d = make_descriptor(model);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(std::u16string(d->mdHelpFiles[i]), slots[i]) << "slot " << i;
    // The main help file is the same for both builds.
    EXPECT_EQ(std::u16string(d->mdMainHelp), u"quelm71.hlp");
  }
}

TEST(ModelDescriptorTest, DataFileNames) {
  struct Row {
    std::size_t index;
    const char16_t* model_a;
    const char16_t* model_b;
  };
  const Row rows[] = {
      {0, u"\\spool\\drivers\\w32x86\\3\\gcorever.ini", u"\\spool\\drivers\\w32x86\\3\\gcorever.ini"},
      {1, u"\\spool\\drivers\\w32x86\\3\\qvsg717f.ini", u"\\spool\\drivers\\w32x86\\3\\qvsg717e.ini"},
      {2, u"\\spool\\drivers\\w32x86\\3\\qvsu717e.ini", u"\\spool\\drivers\\w32x86\\3\\qvsu717e.ini"},
      {3, u"\\qvsw717d.ini", u"\\qvsw717c.ini"},
      {4, u"\\qvd71000.rsp", u"\\qvs71000.rsp"},
      {5, u"\\qvd71%03d.rsp", u"\\qvs71%03d.rsp"},
      {6, u"\\qvso717d.ini", u"\\qvso717c.ini"},
      {7, u"\\qvsc717f.syn", u"\\qvsc717e.syn"},
      {8, u"\\qvsc717f.env", u"\\qvsc717e.env"},
      {9, u"\\qumolang.ini", u"\\qumolang.ini"},
      {10, u"\\spool\\drivers\\w32x86\\3\\qumoqtys.ini", u"\\spool\\drivers\\w32x86\\3\\qumoqtys.ini"},
      {11, u"\\spool\\drivers\\w32x86\\3\\qvsu717.txt", u"\\spool\\drivers\\w32x86\\3\\qvsu717.txt"},
      {12, u"\\qumoc.ini", u"\\qumoc.ini"},
      {13, u"\\spool\\drivers\\w32x86\\3\\okainit", u"\\spool\\drivers\\w32x86\\3\\okainit"},
      {14, u"gfxdrv_a.log", u"gfxdrv_b.log"},
  };
  // Ties the rows to kFileNameCount, so a change in the number of file names fails to compile here
  // until a row is added or removed.
  static_assert(std::size(rows) == kFileNameCount);
  const auto a = make_descriptor(Model::A);
  const auto b = make_descriptor(Model::B);
  // Entries 1, 3 to 8 and 14 differ between the builds, and the rest are shared. The strings are
  // compared as plain text, so entry 5's %03d is matched literally.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(std::u16string(a->mdFileNames[row.index]), row.model_a);
    EXPECT_EQ(std::u16string(b->mdFileNames[row.index]), row.model_b);
  }
}

}  // namespace
