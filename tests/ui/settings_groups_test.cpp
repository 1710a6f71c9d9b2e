// The reset of a settings group: from a DEVMODE whose every byte is a sentinel, each group sets
// exactly its own members to their factory values and leaves every other byte alone.
#include "check_fixture.h"

#include "ui/checks/settings_groups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ui_test::CheckSheet;
using ui_test::Model;

constexpr BYTE kSentinel = 0xA5;

using Edit = void (*)(DRIVER_DEVMODE&);

struct Group {
  int group;
  Edit members;  // the group's members as the reset leaves them, on A4 (the sheet's unit flags clear)
};

// clang-format off
const Group kGroups[] = {
    {16, [](DRIVER_DEVMODE& d) { d.dmDefaultSource = 7; d.dmColor = 2; d.dmpMediaType = 1; d.dmOrientation = 1;
                                 d.dmPaperSize = 9; d.dmCopies = 1; }},
    {17, [](DRIVER_DEVMODE& d) { d.dmOrientation = 1; d.dmPaperSize = 9; d.dmCopies = 1; }},
    {18, [](DRIVER_DEVMODE&) {}},  // the settings block only
    {26, [](DRIVER_DEVMODE& d) { d.dmpSortMode = 0x25; }},
    {27, [](DRIVER_DEVMODE& d) { d.dmpSortMode = 1; d.dmpStaple = 0; d.dmpStapleKind = 0; d.dmpStapleEdge = 0;
                                 d.dmpOutputFlagU = 1; d.dmpOutputFlagR = 0; }},
    {28, [](DRIVER_DEVMODE& d) { d.dmpDuplex = 0; d.dmpBinding = 3; d.dmpDuplexMarginOn = 0; d.dmpDuplexMargin1 = 0;
                                 d.dmpDuplexMargin2 = 0; }},
    {30, [](DRIVER_DEVMODE& d) { d.dmpNupBorder = 0; d.dmpNupPaper = 9; }},
    {31, [](DRIVER_DEVMODE& d) { d.dmpOverlayMode = 1; d.dmpOverlayOnce = 1; }},
    {32, [](DRIVER_DEVMODE& d) { d.dmpWatermarkDensity = 255; d.dmpWatermarkTile = 0; d.dmpWatermarkPosition = 0;
                                 d.dmpWatermark348 = 0; d.dmpWatermarkColor = 0; d.dmpWatermarkColorIndex = 0;
                                 d.dmpWatermark359 = 0; d.dmpWatermark338 = 0; d.dmpWatermarkPages = 1;
                                 d.dmpWatermarkSize = 100; d.dmpWatermarkFromPage = 1; d.dmpWatermarkToPage = 999;
                                 d.dmpWatermarkAngle = 0; d.dmpWatermarkIndex = 0; d.dmpWatermarkFont = 4; }},
    {33, [](DRIVER_DEVMODE& d) { d.dmpPageFlags = 1; d.dmp761 = 0; d.dmp764 = 0; d.dmp765 = 0; d.dmpEtc758 = 0;
                                 d.dmpLayoutVersion = 776; d.dmpEtcFlags = 1; d.dmpColorPlanes = 15; d.dmp763 = 0; }},
    {38, [](DRIVER_DEVMODE&) {}},  // the current watermark entry only
    {39, [](DRIVER_DEVMODE&) {}},
    {48, [](DRIVER_DEVMODE& d) { d.dmpQualityMode = 0; d.dmpSaveToner = 0; }},
    {50, [](DRIVER_DEVMODE& d) { d.dmpColorMatchingMode = 1; d.dmpColorMatchingModeText = 1;
                                 d.dmpColorMatchingModeGraphic = 1; d.dmpColorMatchingModeImage = 1;
                                 d.dmpColorDitherType = 259; d.dmpTrueGray = 64; d.dmpBrightness = 50;
                                 d.dmpContrast = 50; d.dmpSaturation = 50; d.dmpRedIntensity = 50;
                                 d.dmpGreenIntensity = 50; d.dmpBlueIntensity = 50; d.dmp1014 = 0; d.dmpIcmEnable = 0;
                                 d.dmpColorMatchingSystem = 1; d.dmp220 = 3; }},
    {51, [](DRIVER_DEVMODE& d) { d.dmpMonoDitherType = 259; d.dmpMonoBrightness = 50; d.dmpMonoContrast = 50; }},
    {64, [](DRIVER_DEVMODE& d) { d.dmpPoster = 0; d.dmpPosterOverlap800 = 0; d.dmpPosterOverlap = 0;
                                 d.dmpPosterPaper = 9; }},
    {65, [](DRIVER_DEVMODE& d) { d.dmpBooklet = 0; d.dmpBookletBundle = 4; d.dmpBooklet967 = 0; d.dmpBookletEdge = 1;
                                 d.dmpBookletGutterOn = 0; d.dmpBookletGutter = 0; d.dmpBookletPaper = 9; }},
    {66, [](DRIVER_DEVMODE& d) {
       d.dmpStampUser = 0; d.dmpStampDate = 0; d.dmpStampPosition = 1;
       // The stamp texts of the version ini, written up to their terminators.
       std::u16string(u"%Y/%m/%d %H:%M").copy(d.dmpStampDateText, 14); d.dmpStampDateText[14] = 0;
       std::u16string(u"User:").copy(d.dmpStampUserText, 5); d.dmpStampUserText[5] = 0; }},
    {67, [](DRIVER_DEVMODE& d) { d.dmp766 = 0; }},
    {71, [](DRIVER_DEVMODE& d) { d.dmICMMethod = 2; d.dmICMIntent = 2; d.dmpIcmMethod = 2; d.dmpIcmIntent = 2; }},
    {99, [](DRIVER_DEVMODE&) {}},  // no group
    {0, [](DRIVER_DEVMODE&) {}},
};
// clang-format on

TEST(SettingsGroupTest, EachGroupResetsExactlyItsMembersOfASentinelDevmode) {
  CheckSheet sheet(Model::A);
  SheetContext* context = sheet.context;
  context->scUnitFlagsOrig = 0;
  WatermarkEntry entry;
  context->scCurWatermark = &entry;
  for (const Group& g : kGroups) {
    SCOPED_TRACE(g.group);
    std::memset(&sheet.devmode(), kSentinel, sizeof(DRIVER_DEVMODE));
    std::memset(context->scSettings, kSentinel, sizeof(SETTINGS_BLOCK));
    std::memset(&entry, kSentinel, sizeof entry);
    DRIVER_DEVMODE expected;
    std::memset(&expected, kSentinel, sizeof expected);
    g.members(expected);
    // The group of the Output page clears bit 7 of the sentinel: 0xA5 -> 0x25.
    ResetSettingsGroup(context, g.group);
    EXPECT_EQ(std::memcmp(&expected, &sheet.devmode(), sizeof expected), 0)
        << ui_test::differences(expected, sheet.devmode());
    const bool user_size = g.group == 18;
    EXPECT_EQ(context->scSettings->sbCustomLength, user_size ? 2970 : static_cast<INT>(0xA5A5A5A5));
    EXPECT_EQ(context->scSettings->sbCustomWidth, user_size ? 2100 : static_cast<INT>(0xA5A5A5A5));
    EXPECT_EQ(context->scSettings->sbOverlayHistory[0][0], static_cast<WCHAR>(0xA5A5));
    const bool watermark = g.group == 38 || g.group == 39;
    EXPECT_EQ(entry.weSize, watermark ? 100 : 0xA5A5);
  }
}

// The sentinel's finisher option word has bits 5 and 7 set (0xA5A5A5A5): the Output-with-finisher
// group then sorts; without them it does not.
TEST(SettingsGroupTest, TheFinisherGroupSortsOnlyWithASorter) {
  CheckSheet sheet(Model::A);
  DRIVER_DEVMODE& d = sheet.devmode();
  for (const DWORD option : {0x20u, 0x80u, 0x200u, 0u}) {
    d.dmpOutputOption = option;
    d.dmpSortMode = 0x82;
    ResetSettingsGroup(sheet.context, 27);
    EXPECT_EQ(d.dmpSortMode, option == 0x20 || option == 0x80 ? 1 : 0) << option;
  }
}

// The watermark edit dialog's groups: the entry's own members, with the kind and the text's looks
// by the dialog's mode bits.
TEST(SettingsGroupTest, TheWatermarkEntryGroupsFollowTheDialogsModeBits) {
  CheckSheet sheet(Model::A);
  SheetContext* context = sheet.context;
  WatermarkEntry entry;
  context->scCurWatermark = &entry;
  for (const BYTE mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(int{mode});
    std::memset(&entry, kSentinel, sizeof entry);
    context->scWatermarkEditMode = mode;
    ResetSettingsGroup(context, mode == 2 ? 39 : 38);
    WatermarkEntry expected;
    std::memset(&expected, kSentinel, sizeof expected);
    if ((mode & 2) != 0) expected.weKind = 1;
    if ((mode & 1) != 0) {
      expected.weStyle = 0;
      expected.weFrame = 0;
      expected.weColorIndex = 0;
      expected.weDensity = 255;
      expected.weAngle = 0;
    }
    expected.weSize = 100;
    expected.weOffsetX = expected.weOffsetY = expected.weTileGapX = expected.weTileGapY = 0;
    expected.weAnchor = expected.weRepeat = expected.weOpaque = 0;
    expected.wePages = 1;
    EXPECT_EQ(std::memcmp(&expected, &entry, sizeof entry), 0);
  }
}

// Letter when the sheet opened under Letter-paper unit flags.
TEST(SettingsGroupTest, TheLocalePaperIsLetterUnderLetterUnitFlags) {
  CheckSheet sheet(Model::B);
  SheetContext* context = sheet.context;
  DRIVER_DEVMODE& d = sheet.devmode();
  context->scUnitFlagsOrig = 0x2;
  d.dmPaperSize = 8;
  ResetSettingsGroup(context, 16);
  EXPECT_EQ(d.dmPaperSize, 1);
  for (const int group : {30, 64, 65}) ResetSettingsGroup(context, group);
  EXPECT_EQ(d.dmpNupPaper, 1);
  EXPECT_EQ(d.dmpPosterPaper, 1);
  EXPECT_EQ(d.dmpBookletPaper, 1);
  ResetSettingsGroup(context, 18);
  EXPECT_EQ(context->scSettings->sbCustomLength, 2794);  // Letter portrait, 0.1 mm
  EXPECT_EQ(context->scSettings->sbCustomWidth, 2159);
  // Scaling: fit to Letter, with the percentage that Letter gives for the job's A4 page.
  d.dmPaperSize = 9;
  d.dmpScalePercent = 100;
  ResetSettingsGroup(context, 29);
  EXPECT_EQ(d.dmpScaleMode, 1);
  EXPECT_EQ(d.dmpFitPaper, 1);
  EXPECT_EQ(d.dmpScalePercent, 94);
}

// The Image group puts the resolution to 600 with two bits per colour and recomputes the sizes of
// the page and of the fed paper for it.
TEST(SettingsGroupTest, TheImageGroupRecomputesThePaperSizesAt600Dots) {
  CheckSheet sheet(Model::A);
  DRIVER_DEVMODE& d = sheet.devmode();
  d.dmPrintQuality = d.dmYResolution = 1200;
  d.dmpBitPerColor = d.dmpMonoBitPerColor = 1;
  d.dmpSmoothing = 0;
  d.dmpImageQuality = 3;
  d.dmpImageCorrect = 5;
  d.dmpTrueType = 1;
  d.dmpOutputPaperHeight = d.dmpOutputPaperWidth = 1;
  d.dmpNup = 1;
  d.dmpNupPaper = 8;  // A3 is fed
  constexpr INT kept_length = 2540;
  constexpr INT kept_width = 1524;
  sheet.context->scSettings->sbCustomLength = kept_length;
  sheet.context->scSettings->sbCustomWidth = kept_width;
  ResetSettingsGroup(sheet.context, 49);
  EXPECT_EQ(d.dmPrintQuality, 600);
  EXPECT_EQ(d.dmYResolution, 600);
  EXPECT_EQ(d.dmpBitPerColor, 2);
  EXPECT_EQ(d.dmpMonoBitPerColor, 2);
  EXPECT_EQ(d.dmpSmoothing, 2);
  EXPECT_EQ(d.dmpImageQuality, 1);
  EXPECT_EQ(d.dmpImageCorrect, 0);
  EXPECT_EQ(d.dmpTrueType, 2);  // the build's mdFlags bit 0 is set
  EXPECT_EQ(d.dmpOutputPaper, 8);
  // The fed paper's extent (kept in 0.1 mm) is A3's, 297 x 420 mm.
  EXPECT_EQ(d.dmpOutputPaperHeight, 4200);
  EXPECT_EQ(d.dmpOutputPaperWidth, 2970);
  // The paper is no user size: the settings block keeps the one it holds.
  EXPECT_EQ(sheet.context->scSettings->sbCustomLength, kept_length);
  EXPECT_EQ(sheet.context->scSettings->sbCustomWidth, kept_width);
}

}  // namespace
