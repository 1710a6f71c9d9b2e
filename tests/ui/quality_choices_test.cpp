// The quality pages' changes to the working DEVMODE: a mode and variant bring their preset slot,
// custom settings keep or give back the DEVMODE's values, "1200" is 600 dpi with two bits; the
// rows the model hides and the others closed up; combo boxes filled from the descriptor's lists,
// a value that no entry holds selecting nothing.
#include "quality_page_fixture.h"

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/quality/page_rows.h"
#include "ui/quality/quality_choices.h"

#include <winplat/loader.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using QualityChoicesTest = ui_test::QualityPageTest;

std::u16string text_of(const WCHAR* text) { return std::u16string(text); }

RECT screen_rect(HWND page, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(page, id), &r);
  return r;
}

bool same_rect(RECT a, RECT b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

// ---- Modes, variants and custom settings ------------------------------------------------------------

TEST_F(QualityChoicesTest, ModeAndVariantBringTheirPresetSlot) {
  ASSERT_NE(sheet_, nullptr);
  for (int slot = 0; slot < kPresetSlotCount; ++slot) {
    presets()[slot].Brightness = static_cast<BYTE>(10 + slot);
    presets()[slot].ColorDitherType = 259 + slot % 5;
    presets()[slot].PrintQuality = 600;
    presets()[slot].YResolution = 600;
    presets()[slot].BitPerColor = static_cast<BYTE>(1 + slot / 4);
  }
  struct Case {
    int mode;
    bool second;
    BYTE quality_mode;
    BYTE brightness;
    DWORD dither;
    BYTE bits;
  };
  const Case cases[] = {
      {0, false, 0x00, 10, 259, 1}, {1, false, 0x01, 11, 260, 1}, {2, false, 0x02, 12, 261, 1},
      {3, false, 0x03, 13, 262, 1}, {0, true, 0x10, 14, 263, 2},  {1, true, 0x11, 15, 259, 2},
      {2, true, 0x12, 16, 260, 2},  {3, true, 0x13, 17, 261, 2},
  };
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.second ? " second" : " first"));
    // The mode first, then the variant, as the page's radio buttons take them.
    d.dmpQualityMode = 0;
    d.dmpBrightness = 99;
    choose_quality_mode(sheet_, c.mode);
    choose_quality_variant(sheet_, c.second);
    EXPECT_EQ(d.dmpQualityMode, c.quality_mode);
    EXPECT_EQ(d.dmpBrightness, c.brightness);
    EXPECT_EQ(d.dmpColorDitherType, c.dither);
    EXPECT_EQ(d.dmpBitPerColor, c.bits);
    // The other way round ends in the same slot.
    d.dmpQualityMode = 0x03;
    choose_quality_variant(sheet_, c.second);
    choose_quality_mode(sheet_, c.mode);
    EXPECT_EQ(d.dmpQualityMode, c.quality_mode);
    EXPECT_EQ(d.dmpBrightness, c.brightness);
  }
}

TEST_F(QualityChoicesTest, CustomSettingsKeepTheirValuesUntilSwitchedOff) {
  ASSERT_NE(sheet_, nullptr);
  presets()[5].Brightness = 33;
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpQualityMode = 0x11;
  d.dmpBrightness = 77;
  choose_custom_quality(sheet_, true);
  EXPECT_EQ(d.dmpQualityMode, 0x91);
  EXPECT_EQ(d.dmpBrightness, 77);
  choose_custom_quality(sheet_, false);
  EXPECT_EQ(d.dmpQualityMode, 0x11);
  EXPECT_EQ(d.dmpBrightness, 33);
}

// ---- The resolution ----------------------------------------------------------------------------------

TEST_F(QualityChoicesTest, Choosing1200Stores600DpiWithTwoBitsForColourAndMono) {
  ASSERT_NE(sheet_, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmPaperSize = 9;  // A4
  d.dmpFitToPaper = 0;
  d.dmpNup = 0;
  apply_resolution_choice(sheet_, 600);
  EXPECT_EQ(d.dmPrintQuality, 600);
  EXPECT_EQ(d.dmYResolution, 600);
  EXPECT_EQ(d.dmpBitPerColor, 1);
  EXPECT_EQ(d.dmpMonoBitPerColor, 1);
  EXPECT_EQ(text_of(resolution_picture_name(&d)), u"Image600");
  EXPECT_EQ(resolution_choice_index(sheet_), 1);
  apply_resolution_choice(sheet_, kResolutionChoice1200);
  EXPECT_EQ(d.dmPrintQuality, 600);
  EXPECT_EQ(d.dmYResolution, 600);
  EXPECT_EQ(d.dmpBitPerColor, 2);
  EXPECT_EQ(d.dmpMonoBitPerColor, 2);
  EXPECT_EQ(text_of(resolution_picture_name(&d)), u"Image1200");
  EXPECT_EQ(resolution_choice_index(sheet_), 0);
  // The paper's sizes are set again (A4: 2,100 x 2,970 tenths of a millimetre, 4,672 x 6,752
  // printable dots at 600 dpi), the settings block keeps the user size it holds (A4 is none),
  // and the zoom is recomputed.
  d.dmpPaperWidth = 0;
  d.dmpPaperHeight = 0;
  d.dmpSourceImageWidth = 0;
  d.dmpSourceImageHeight = 0;
  d.dmpScalePercent = 0;
  sheet_->scSettings->sbCustomLength = 2540;
  sheet_->scSettings->sbCustomWidth = 1524;
  apply_resolution_choice(sheet_, kResolutionChoice1200);
  EXPECT_EQ(d.dmpPaperWidth, 2100);
  EXPECT_EQ(d.dmpPaperHeight, 2970);
  EXPECT_EQ(d.dmpSourceImageWidth, 4672);
  EXPECT_EQ(d.dmpSourceImageHeight, 6752);
  EXPECT_EQ(sheet_->scSettings->sbCustomLength, 2540);
  EXPECT_EQ(sheet_->scSettings->sbCustomWidth, 1524);
  EXPECT_EQ(d.dmpScalePercent, 100);
}

TEST_F(QualityChoicesTest, AResolutionOfNoEntrySelectsNothing) {
  ASSERT_NE(sheet_, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpBitPerColor = 1;
  d.dmPrintQuality = 300;
  d.dmYResolution = 300;
  EXPECT_EQ(resolution_choice_index(sheet_), -1);
  EXPECT_EQ(text_of(resolution_picture_name(&d)), u"Image300");
  d.dmPrintQuality = 600;  // the two resolutions disagree
  d.dmYResolution = 1200;
  EXPECT_EQ(resolution_choice_index(sheet_), -1);
  EXPECT_EQ(text_of(resolution_picture_name(&d)), u"Image1200");
}

// ---- Combo boxes ---------------------------------------------------------------------------------------

TEST_F(QualityChoicesTest, ACombosEntriesComeFromTheListAndAnUnmatchedValueSelectsNothing) {
  ASSERT_NE(sheet_, nullptr);
  const HWND owner = parent();
  const HWND combo = CreateWindowExW(0, u"COMBOBOX", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 8, 8, 140, 120,
                                     owner, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1070)), nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(fill_option_combo(combo, sheet_, QualityList::ImageQuality, 1), 1);
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  const int values[] = {3, 1, 2};
  const char16_t* texts[] = {u"[0:4002]", u"[0:1151]", u"[0:1150]"};
  for (int i = 0; i < 3; ++i) {
    WCHAR text[32] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(text_of(text), texts[i]);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), values[i]);
  }
  // A value of no entry, after a combo box that had a selection: none, not the previous index.
  EXPECT_EQ(fill_option_combo(combo, sheet_, QualityList::ImageQuality, 7), -1);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(fill_option_combo(combo, sheet_, QualityList::Dither, 262), 4);
  EXPECT_EQ(fill_option_combo(combo, sheet_, QualityList::Dither, 0), -1);
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 5);
}

// ---- Rows of the Image and Colour pages -------------------------------------------------------------------

TEST_F(QualityChoicesTest, TheImagePageShowsResolutionAndImageQualityInItsFirstTwoRows) {
  const HWND image = page(49);
  ASSERT_NE(image, nullptr);
  const RECT row[4][2] = {{screen_rect(image, 1063), screen_rect(image, 1064)},
                          {screen_rect(image, 1065), screen_rect(image, 1066)},
                          {screen_rect(image, 1067), screen_rect(image, 1068)},
                          {screen_rect(image, 1069), screen_rect(image, 1070)}};
  PackPageRows(image, 6, {1063, 1065, 1067, 1069}, {1064, 1066, 1068, 1070});
  for (int id : {1065, 1066, 1067, 1068}) {
    EXPECT_EQ(GetWindowLongW(GetDlgItem(image, id), GWL_STYLE) & WS_VISIBLE, 0) << id;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(image, id))) << id;
  }
  EXPECT_TRUE(same_rect(screen_rect(image, 1063), row[0][0]));
  EXPECT_TRUE(same_rect(screen_rect(image, 1064), row[0][1]));
  // Image quality moves up into the second row's place, its size kept.
  EXPECT_TRUE(same_rect(screen_rect(image, 1069), row[1][0]));
  EXPECT_TRUE(same_rect(screen_rect(image, 1070), row[1][1]));
  EXPECT_NE(GetWindowLongW(GetDlgItem(image, 1070), GWL_STYLE) & WS_VISIBLE, 0);
}

TEST_F(QualityChoicesTest, TheColourPageMovesTrueGrayIntoTheHiddenBitsRow) {
  const HWND colour = page(50);
  ASSERT_NE(colour, nullptr);
  const RECT bits_label = screen_rect(colour, 1107);
  const RECT bits_combo = screen_rect(colour, 1108);
  const RECT dither_combo = screen_rect(colour, 1106);
  PackPageRows(colour, 4, {1103, 1105, 1107, 1109}, {1104, 1106, 1108, 1110});
  EXPECT_EQ(GetWindowLongW(GetDlgItem(colour, 1108), GWL_STYLE) & WS_VISIBLE, 0);
  EXPECT_TRUE(same_rect(screen_rect(colour, 1106), dither_combo));
  EXPECT_TRUE(same_rect(screen_rect(colour, 1109), bits_label));
  EXPECT_TRUE(same_rect(screen_rect(colour, 1110), bits_combo));
}

TEST_F(QualityChoicesTest, ATemplateThatStacksItsRowsIsLeftInPlace) {
  const HWND owner = parent();
  const auto make = [owner](const WCHAR* cls, int id, int y) {
    return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE, 8, y, 100, 12, owner,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  // Rows 1 and 3 share one place, as a template may stack alternatives.
  const int tops[4] = {10, 40, 70, 40};
  for (int r = 0; r < 4; ++r) {
    make(u"STATIC", 10 + r, tops[r] - 12);
    make(u"COMBOBOX", 20 + r, tops[r]);
  }
  const RECT before = screen_rect(owner, 23);
  PackPageRows(owner, 0x2, {10, 11, 12, 13}, {20, 21, 22, 23});
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(owner, 21)));
  EXPECT_TRUE(same_rect(screen_rect(owner, 23), before));
}

}  // namespace
