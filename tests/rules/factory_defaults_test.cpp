// The factory defaults of both models, checked as whole records against the list of defaults,
// the paper the locale chooses, and the blocks of the family's other models.
#include "rules/factory_defaults.h"

#include "rules/driver_devmode.h"
#include "rules/module_support.h"

#include <winplat/testing/locale.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using rules_test::Model;
using rules_test::TestModule;

// A value in the list below that stands for the paper the locale chooses.
constexpr long long locale_paper = -1;

// Packs the four letters of a model tag into the low four bytes of a value, first letter lowest.
// expected_defaults writes values lowest byte first, so the letters land in dmpModelTag in the
// order they are written. For example, "abcd" gives 0x64636261, which is laid out as 0x61 0x62
// 0x63 0x64. The fifth char, the string's terminator, is not used.
constexpr long long tag(const char (&letters)[5]) {
  return static_cast<long long>(static_cast<BYTE>(letters[0])) | static_cast<long long>(letters[1]) << 8 |
         static_cast<long long>(letters[2]) << 16 | static_cast<long long>(letters[3]) << 24;
}

// Every member with a nonzero default, by offset and width, as the record's layout gives
// them; each of count elements holds the value. Every other byte of the record is zero.
struct DefaultMember {
  // Member name shown in a failure message as the owner of each byte this row fills.
  const char* member;
  // Byte offset of the first element within the driver record.
  std::size_t offset;
  // Bytes per element: 1, 2 or 4 in this table.
  std::size_t width;
  // Number of consecutive elements that all take the same value. For example, 16 elements of width
  // 4 cover the 64 bytes of a tray media type array.
  std::size_t count;
  // Default for model A. The value locale_paper is replaced by the paper chosen for the test's
  // country.
  long long model_a;
  long long model_b;
};

// Only five rows differ between the models: dmFields, dmDuplex, dmpSourceOption, dmpTotalMemory
// and dmpModelTag. The dmFields values differ by 0x1000, the DM_DUPLEX bit of the Windows header,
// and model B's dmDuplex is 0, so model B's defaults do not offer two-sided printing.
constexpr DefaultMember default_members[] = {
    {"dmSpecVersion", 64, 2, 1, 0x401, 0x401},
    {"dmDriverVersion", 66, 2, 1, 0x400, 0x400},
    {"dmSize", 68, 2, 1, 220, 220},
    {"dmDriverExtra", 70, 2, 1, 2596, 2596},
    {"dmFields", 72, 4, 1, 0x0780BF03, 0x0780AF03},
    {"dmOrientation", 76, 2, 1, 1, 1},
    {"dmPaperSize", 78, 2, 1, locale_paper, locale_paper},
    {"dmCopies", 86, 2, 1, 1, 1},
    {"dmDefaultSource", 88, 2, 1, 7, 7},
    {"dmPrintQuality", 90, 2, 1, 600, 600},
    {"dmColor", 92, 2, 1, 2, 2},
    {"dmDuplex", 94, 2, 1, 1, 0},
    {"dmYResolution", 96, 2, 1, 600, 600},
    {"dmLogPixels", 166, 2, 1, 600, 600},
    {"dmICMMethod", 188, 4, 1, 1, 1},
    {"dmDitherType", 200, 4, 1, 1, 1},
    {"dmpMediaType", 228, 4, 1, 1, 1},
    {"dmpSignature", 248, 1, 2, 1, 1},
    {"dmpOutputBin", 276, 4, 1, 0x00010001, 0x00010001},
    {"dmpStapleEdgeGroup", 286, 1, 1, 1, 1},
    {"dmpOutput288", 288, 1, 1, 3, 3},
    {"dmpOutput289", 289, 1, 1, 2, 2},
    {"dmpNupPaper", 294, 2, 1, locale_paper, locale_paper},
    {"dmpNupDown", 296, 1, 1, 1, 1},
    {"dmpNupAcross", 297, 1, 1, 1, 1},
    {"dmpNupOrder", 298, 1, 1, 1, 1},
    {"dmpNup299", 299, 1, 1, 4, 4},
    {"dmpNup304", 304, 1, 1, 1, 1},
    {"dmpNup305", 305, 1, 1, 1, 1},
    {"dmpScaleMode", 309, 1, 1, 1, 1},
    {"dmpFitPaper", 310, 2, 1, locale_paper, locale_paper},
    {"dmpOverlayMode", 317, 1, 1, 1, 1},
    {"dmpOverlayLayer", 318, 1, 1, 1, 1},
    {"dmpOverlayPages", 320, 1, 1, 1, 1},
    {"dmpOverlayOnce", 321, 1, 1, 1, 1},
    {"dmpBinding", 332, 1, 1, 3, 3},
    {"dmpEtcFlags", 333, 1, 1, 1, 1},
    {"dmpWatermarkPages", 339, 1, 1, 1, 1},
    {"dmpWatermarkFromPage", 340, 2, 1, 1, 1},
    {"dmpWatermarkToPage", 342, 2, 1, 999, 999},
    {"dmpWatermarkFont", 346, 2, 1, 4, 4},
    {"dmpWatermarkSize", 350, 2, 1, 100, 100},
    {"dmpWatermarkDensity", 357, 1, 1, 255, 255},
    {"dmpImageQuality", 381, 1, 1, 1, 1},
    {"dmpSmoothing", 384, 1, 1, 2, 2},
    {"dmpTrueType", 385, 1, 1, 2, 2},
    {"dmpColorMatchingSystem", 388, 4, 1, 1, 1},
    {"dmpColorMatchingMode", 392, 4, 1, 1, 1},
    {"dmpColorMatchingModeText", 396, 4, 1, 1, 1},
    {"dmpColorMatchingModeGraphic", 400, 4, 1, 1, 1},
    {"dmpColorMatchingModeImage", 404, 4, 1, 2, 2},
    {"dmpColorDitherType", 408, 4, 1, 259, 259},
    {"dmpBitPerColor", 412, 1, 1, 2, 2},
    {"dmpTrueGray", 413, 1, 1, 64, 64},
    {"dmpBrightness .. dmpBlueIntensity", 414, 1, 6, 50, 50},
    {"dmpMonoDitherType", 420, 4, 1, 259, 259},
    {"dmpMonoBitPerColor", 424, 1, 1, 2, 2},
    {"dmpMonoBrightness", 425, 1, 1, 50, 50},
    {"dmpMonoContrast", 426, 1, 1, 50, 50},
    {"dmpTrayField[0]", 428, 2, 1, 1, 1},
    {"dmpTrayField[2]", 432, 2, 1, 1, 1},
    {"dmpTrayFeed[0]", 434, 2, 1, 1, 1},
    {"dmpBaseTrayMediaType", 536, 4, 16, 1, 1},
    {"dmpOptionTrayMediaType", 600, 4, 16, 1, 1},
    {"dmpSpecialTrayMediaType", 664, 4, 16, 1, 1},
    {"dmpSourceOption", 728, 4, 1, 0x81, 0x80},
    {"dmpTotalMemory", 736, 4, 1, 0x10000, 0x8000},
    {"dmpLayoutVersion", 756, 2, 1, 776, 776},
    {"dmpColorPlanes", 759, 1, 1, 15, 15},
    {"dmpPageFlags", 760, 1, 1, 1, 1},
    {"dmpPosterSourcePaper", 778, 2, 1, locale_paper, locale_paper},
    {"dmpPosterPaper", 788, 2, 1, locale_paper, locale_paper},
    {"dmpPosterOverlap800", 800, 2, 1, 15, 15},
    {"dmpPosterOverlap", 802, 2, 1, 15, 15},
    {"dmpStampPosition", 818, 1, 1, 1, 1},
    {"dmpBookletBundle", 965, 1, 1, 4, 4},
    {"dmpBookletEdge", 966, 1, 1, 1, 1},
    {"dmpBookletPaper", 968, 2, 1, locale_paper, locale_paper},
    {"dmpModelTag", 1000, 4, 1, tag("mt03"), tag("mt02")},
    {"dmp1016", 1016, 1, 1, 2, 2},
    {"dmpColorSnapshot[2]", 1020, 1, 1, 1, 1},
    {"dmpIcmMethod", 1028, 4, 1, 2, 2},
};

// The expected image of a model's defaults, with the member that owns each byte.
struct ExpectedImage {
  // Every byte starts as zero, sized to the whole driver record, so any byte that no row covers is
  // expected to be zero.
  std::vector<BYTE> bytes = std::vector<BYTE>(kDriverDevmodeSize, 0);
  // Label for bytes that no row covers, used in failure messages.
  std::vector<const char*> owners = std::vector<const char*>(kDriverDevmodeSize, "(zero)");
};

// Builds the expected image for one model, writing each row's value into its elements and
// substituting paper wherever the table holds locale_paper.
ExpectedImage expected_defaults(Model model, int paper) {
  ExpectedImage image;
  for (const DefaultMember& member : default_members) {
    long long value = model == Model::A ? member.model_a : member.model_b;
    // No real default in the table is -1, so only the locale_paper rows take the chosen paper.
    if (value == locale_paper) value = paper;
    for (std::size_t element = 0; element < member.count; ++element) {
      // Element offsets step by the width. For example, dmpBaseTrayMediaType covers 536, 540, …
      // 596.
      const std::size_t offset = member.offset + element * member.width;
      for (std::size_t i = 0; i < member.width; ++i) {
        // Byte i of the value, little-endian. For example, dmDriverExtra 2596 = 0x0A24 puts 0x24
        // at 70 and 0x0A at 71. The value is cast to unsigned before shifting so that a negative
        // value is not shifted.
        image.bytes[offset + i] = static_cast<BYTE>(static_cast<unsigned long long>(value) >> (8 * i));
        // If two rows ever covered the same byte, the later row would win both the value and the
        // owner.
        image.owners[offset + i] = member.member;
      }
    }
  }
  return image;
}

// Compares the record byte by byte with the image and collects one line per differing byte, naming
// its owner. A failure therefore lists every difference, not just the first.
testing::AssertionResult matches_image(const DRIVER_DEVMODE& devmode, const ExpectedImage& expected) {
  // Reads the raw bytes, padding included, which is why build zeroes the record before filling it.
  const BYTE* actual = reinterpret_cast<const BYTE*>(&devmode);
  std::string differences;
  for (std::size_t offset = 0; offset < kDriverDevmodeSize; ++offset) {
    if (actual[offset] == expected.bytes[offset]) continue;
    char line[160];
    // snprintf truncates rather than overflows if an owner name makes the line longer than the
    // buffer.
    std::snprintf(line, sizeof(line), "\n  byte %zu (%s): 0x%02X, expected 0x%02X", offset, expected.owners[offset],
                  actual[offset], expected.bytes[offset]);
    differences += line;
  }
  if (differences.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the defaults differ:" << differences;
}

// Keeps only the low 8 bits of each UTF-16 unit, which is enough for the ASCII model names shown
// in traces. The text must be non-null and null-terminated.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// Zeroes the record before BuildDefaultDevmode so that bytes the builder leaves untouched compare
// as zero against the image. The preferred paper text is passed through to the paper choice.
std::unique_ptr<DRIVER_DEVMODE> build(const TestModule& module, const char16_t* preferred) {
  auto devmode = std::make_unique<DRIVER_DEVMODE>();
  std::memset(devmode.get(), 0, sizeof(DRIVER_DEVMODE));
  uirules::BuildDefaultDevmode(module.get(), devmode.get(), preferred);
  return devmode;
}

class FactoryDefaultsTest : public rules_test::LocaleTest {};

// Each model is checked under two countries, and each built record must also pass
// IsValidDriverDevmode.
TEST_F(FactoryDefaultsTest, WholeRecordOfEachModel) {
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    // Pairs a country code with the paper code expected in every locale_paper row: "49" gives 9
    // and "1" gives 1.
    for (const auto& [country, paper] : {std::pair{u"49", 9}, std::pair{u"1", 1}}) {
      winplat::testing::set_user_country(country);
      // A null preferred text leaves the paper to the country.
      const auto devmode = build(module, nullptr);
      EXPECT_TRUE(matches_image(*devmode, expected_defaults(model, paper))) << "paper " << paper;
      EXPECT_TRUE(uirules::IsValidDriverDevmode(devmode.get()));
    }
  }
}

// Checks choose_default_paper against the six paper members of a built record. With no text, the
// country decides. Otherwise only the exact, whole text "Letter" chooses 1, and any other text
// chooses 9. With descriptor flag bit 0 cleared, the result is 9 whatever the text or country.
TEST_F(FactoryDefaultsTest, PaperChoice) {
  struct Case {
    const char* name;
    const char16_t* preferred;
    const char16_t* country;
    bool locale_may_choose;  // descriptor flag bit 0
    int paper;
  };
  const Case cases[] = {
      {"no text, Letter country", u"", u"1", true, 1},
      {"null text, Letter country", nullptr, u"1", true, 1},
      {"no text, country beginning with 5", u"", u"52", true, 1},
      {"no text, country 2", u"", u"2", true, 1},
      {"no text, A4 country", u"", u"49", true, 9},
      {"no text, country 20", u"", u"20", true, 9},
      {"text Letter in an A4 country", u"Letter", u"49", true, 1},
      {"another text in a Letter country", u"A4", u"1", true, 9},
      {"text compared exactly", u"letter", u"1", true, 9},
      {"text compared whole", u"Letter ", u"1", true, 9},
      {"locale may not choose", u"", u"1", false, 9},
      {"locale may not choose, text Letter", u"Letter", u"1", false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestModule module(Model::A);
    // Clearing the whole mdFlags also clears bit 0, the flag that lets the locale choose.
    if (!c.locale_may_choose) module.descriptor().mdFlags = 0;
    winplat::testing::set_user_country(c.country);
    // The choice is checked directly first and then through the built record, so the two paths
    // must agree.
    EXPECT_EQ(uirules::choose_default_paper(module.get(), c.preferred), c.paper);

    const auto devmode = build(module, c.preferred);
    // All six paper members must hold the same chosen paper.
    for (const SHORT paper : {devmode->dmPaperSize, devmode->dmpNupPaper, devmode->dmpFitPaper,
                              devmode->dmpPosterSourcePaper, devmode->dmpPosterPaper, devmode->dmpBookletPaper}) {
      EXPECT_EQ(paper, c.paper);
    }
    // TrueType handling follows the same descriptor flag.
    EXPECT_EQ(devmode->dmpTrueType, c.locale_may_choose ? 2 : 1);
  }
}

// Without a descriptor the choice is 9 even in country "1", so the country alone does not produce
// Letter.
TEST_F(FactoryDefaultsTest, PaperChoiceWithoutDescriptorIsA4) {
  winplat::testing::set_user_country(u"1");
  EXPECT_EQ(uirules::choose_default_paper(nullptr, nullptr), 9);
}

// The other models of the family are reached through a descriptor carrying their name.
TEST_F(FactoryDefaultsTest, BlocksOfTheFamilysModels) {
  struct Case {
    const char16_t* name;  // null: no descriptor at all
    // Four bytes compared with memcmp. "\0\0\0\0" stands for a record that carries no family tag.
    const char* tag;
    DWORD memory;
    DWORD source_option;
    BYTE output_flag_u;
    WORD tray_field[3];
    BYTE bits_per_color;
    SHORT default_source;
    DWORD media_type;
    BYTE quality_mode;
    BYTE image_quality;
    BYTE true_gray;
    BYTE setting_764;
    SHORT duplex;
    DWORD fields;
  };
  // The last two rows, an unrecognised name and no descriptor at all, share zero tag, memory,
  // source option and bits per colour. The tenth row alone changes default source, media type,
  // quality mode, image quality, true gray and setting 764.
  const Case cases[] = {
      {u"OKAVA Quelm Color C700", "mt01", 0x8000, 0x80, 0, {1, 0, 1}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA Quelm Color C610", "mt06", 0x8000, 0, 0, {1, 0, 0}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA Quelm Color C620", "mt06", 0x8000, 0, 0, {1, 0, 0}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA Quelm Color C300", "mt04", 0x4000, 0, 0, {1, 0, 0}, 1, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA Quelm Color C310", "mt05", 0x8000, 0, 0, {1, 0, 0}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA Quelm Color C320", "mt05", 0x8000, 0, 0, {1, 0, 0}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA vantra Color M22", "mt07", 0x18000, 0x40, 1, {1, 0, 1}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA vantra Color M33", "mt08", 0x18000, 0x40, 1, {1, 0, 1}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA vantra Color M44", "mt08", 0x20000, 0x48, 1, {1, 7, 1}, 2, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {u"OKAVA Quelm Color C900", "mt09", 0x18000, 0, 0, {1, 0, 0}, 2, 257, 257, 2, 3, 67, 1, 0, 0x0780AF03},
      {u"Another Printer", "\0\0\0\0", 0, 0, 0, {1, 0, 0}, 0, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
      {nullptr, "\0\0\0\0", 0, 0, 0, {1, 0, 0}, 0, 7, 1, 0, 1, 64, 0, 0, 0x0780AF03},
  };
  // Country "49" makes the paper 9 in every row, checked at the end of the loop.
  winplat::testing::set_user_country(u"49");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name == nullptr ? std::string("no descriptor") : narrow(c.name));
    auto devmode = std::make_unique<DRIVER_DEVMODE>();
    std::memset(devmode.get(), 0, sizeof(DRIVER_DEVMODE));
    // A null name means no descriptor is passed at all.
    if (c.name == nullptr) {
      uirules::BuildDefaultDevmode(nullptr, devmode.get(), nullptr);
    } else {
      // Each named row builds a model A module carrying that name, so only the name decides the
      // block.
      const TestModule module(Model::A, c.name);
      uirules::BuildDefaultDevmode(module.get(), devmode.get(), nullptr);
    }
    EXPECT_EQ(std::memcmp(devmode->dmpModelTag, c.tag, 4), 0);
    EXPECT_EQ(devmode->dmpTotalMemory, c.memory);
    EXPECT_EQ(devmode->dmpSourceOption, c.source_option);
    EXPECT_EQ(devmode->dmpOutputFlagU, c.output_flag_u);
    // dmpOutputFlagR is expected to be zero for every row.
    EXPECT_EQ(devmode->dmpOutputFlagR, 0);
    for (int word = 0; word < 3; ++word) EXPECT_EQ(devmode->dmpTrayField[word], c.tray_field[word]) << word;
    EXPECT_EQ(devmode->dmpBitPerColor, c.bits_per_color);
    // The mono bits per colour are expected to equal the colour bits in every row.
    EXPECT_EQ(devmode->dmpMonoBitPerColor, c.bits_per_color);
    EXPECT_EQ(devmode->dmDefaultSource, c.default_source);
    EXPECT_EQ(devmode->dmOrientation, 1);
    EXPECT_EQ(devmode->dmpMediaType, c.media_type);
    EXPECT_EQ(devmode->dmpQualityMode, c.quality_mode);
    EXPECT_EQ(devmode->dmpImageQuality, c.image_quality);
    EXPECT_EQ(devmode->dmpTrueGray, c.true_gray);
    EXPECT_EQ(devmode->dmp764, c.setting_764);
    EXPECT_EQ(devmode->dmDuplex, c.duplex);
    EXPECT_EQ(devmode->dmFields, c.fields);
    EXPECT_EQ(devmode->dmPaperSize, 9);
  }
}

// Passes no record; the test only checks that the call returns.
TEST_F(FactoryDefaultsTest, NullRecordIsIgnored) {
  const TestModule module(Model::A);
  uirules::BuildDefaultDevmode(module.get(), nullptr, nullptr);
}

}  // namespace
