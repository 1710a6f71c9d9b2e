// The quality pages set from the working DEVMODE: the Quality page's modes, variants, custom
// settings and pictures; the Image, Colour and Mono pages' combo boxes, sliders and picture.
#include "quality_page_fixture.h"

#include "ui/preview/colour_preview.h"
#include "ui/quality/image_colour_pages.h"
#include "ui/quality/quality_page.h"

#include <string>

namespace {

using QualityPagesTest = ui_test::QualityPageTest;

// The sliders' value message (the control library's header meets the module record's slot names
// in this program, so its number is written here).
constexpr UINT MXBM_GETVALUE = WM_USER + 4;

std::u16string text_of(HWND page, int id) {
  WCHAR text[128] = {};
  GetWindowTextW(GetDlgItem(page, id), text, 128);
  return text;
}

bool enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

LRESULT selection(HWND page, int id) { return SendMessageW(GetDlgItem(page, id), CB_GETCURSEL, 0, 0); }

// ---- The Quality page ----------------------------------------------------------------------------

TEST_F(QualityPagesTest, TheQualityPageShowsTheModeVariantAndTheSlotsPictures) {
  ASSERT_NE(sheet_, nullptr);
  const HWND page = this->page(48);
  ASSERT_NE(page, nullptr);
  presets()[5].IconID = 1;  // mode 1 of the second variant differs from its factory values
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpQualityMode = 0x11;
  d.dmpSaveToner = 1;
  d.dmp1004 = 0;
  RefreshQualityPage(page, sheet_);
  EXPECT_EQ(IsDlgButtonChecked(page, 158), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 157), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 164), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 165), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 166), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(IsDlgButtonChecked(page, 170), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(text_of(page, 162), u"[0:2164]");
  EXPECT_EQ(text_of(page, 153), u"qty_mode1");
  EXPECT_EQ(text_of(page, 154), u"qty_c_mode2");
  EXPECT_EQ(text_of(page, 156), u"qty_mode4");
  EXPECT_TRUE(enabled(page, 157));
  EXPECT_TRUE(enabled(page, 166));
  EXPECT_FALSE(enabled(page, 167));
  // In the first variant the changed slot is not this mode's.
  d.dmpQualityMode = 0x01;
  RefreshQualityPage(page, sheet_);
  EXPECT_EQ(text_of(page, 154), u"qty_mode2");
  EXPECT_EQ(IsDlgButtonChecked(page, 165), static_cast<UINT>(BST_CHECKED));
}

TEST_F(QualityPagesTest, CustomSettingsOrALockedModeDisableTheModeControls) {
  ASSERT_NE(sheet_, nullptr);
  const HWND page = this->page(48);
  ASSERT_NE(page, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpQualityMode = 0x82;
  d.dmp1004 = 0;
  RefreshQualityPage(page, sheet_);
  EXPECT_EQ(IsDlgButtonChecked(page, 166), static_cast<UINT>(BST_CHECKED));
  EXPECT_TRUE(enabled(page, 167));
  EXPECT_TRUE(enabled(page, 166));
  for (int id : {152, 153, 156, 157, 160, 162, 163, 164, 165}) EXPECT_FALSE(enabled(page, id)) << id;
  EXPECT_EQ(text_of(page, 155), u"qty_mode3_d");
  // An imported settings file can lock the modes: then the custom check box goes too.
  d.dmpQualityMode = 0x02;
  d.dmp1004 = 0x80;
  RefreshQualityPage(page, sheet_);
  EXPECT_FALSE(enabled(page, 157));
  EXPECT_FALSE(enabled(page, 166));
  EXPECT_FALSE(enabled(page, 167));
  EXPECT_EQ(text_of(page, 153), u"qty_mode1_d");
}

// ---- The Image, Colour and Mono pages --------------------------------------------------------------

TEST_F(QualityPagesTest, TheImagePageShows1200ForTwoBitsAndItsPicture) {
  ASSERT_NE(sheet_, nullptr);
  const HWND page = this->page(49);
  ASSERT_NE(page, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmPrintQuality = 600;
  d.dmYResolution = 600;
  d.dmpBitPerColor = 2;
  d.dmpImageQuality = 2;
  FillImagePage(page, sheet_);
  EXPECT_EQ(selection(page, 1064), 0);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1064), CB_GETITEMDATA, 0, 0), 1200);
  EXPECT_EQ(text_of(page, 1062), u"Image1200");
  EXPECT_EQ(selection(page, 1070), 2);
  d.dmpBitPerColor = 1;
  d.dmpImageQuality = 5;  // of no entry
  FillImagePage(page, sheet_);
  EXPECT_EQ(selection(page, 1064), 1);
  EXPECT_EQ(text_of(page, 1062), u"Image600");
  EXPECT_EQ(selection(page, 1070), CB_ERR);
}

TEST_F(QualityPagesTest, TheColourPageSetsItsSlidersAsOffsetsFromTheCentre) {
  ASSERT_NE(sheet_, nullptr);
  const HWND page = this->page(50);
  ASSERT_NE(page, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpBrightness = 70;
  d.dmpContrast = 0;
  d.dmpSaturation = 100;
  d.dmpRedIntensity = 51;
  d.dmpGreenIntensity = 49;
  d.dmpBlueIntensity = 50;
  d.dmpColorMatchingMode = 1;
  d.dmpColorDitherType = 300;  // of no entry
  d.dmpTrueGray = 67;
  FillColourPage(page, sheet_);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1113), MXBM_GETVALUE, 0, 0), 20);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1116), MXBM_GETVALUE, 0, 0), -50);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1119), MXBM_GETVALUE, 0, 0), 50);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1130), MXBM_GETVALUE, 1, 0), 1);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1130), MXBM_GETVALUE, 2, 0), -1);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1130), MXBM_GETVALUE, 3, 0), 0);
  EXPECT_EQ(selection(page, 1104), 1);
  EXPECT_EQ(selection(page, 1106), CB_ERR);
  EXPECT_EQ(selection(page, 1110), 2);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, kColourPreviewControl), LB_GETCOUNT, 0, 0), 1);
  EXPECT_TRUE(enabled(page, 1104));
  // With the colour-management check box shown and the system's matching on, the driver's own
  // matching cannot be chosen.
  d.dmpServiceSwitches |= 1u << 23;
  d.dmpIcmEnable = 1;
  FillColourPage(page, sheet_);
  EXPECT_FALSE(enabled(page, 1104));
  EXPECT_EQ(SendMessageW(GetDlgItem(page, kColourPreviewControl), LB_GETCOUNT, 0, 0), 1);
}

TEST_F(QualityPagesTest, TheMonoPageTakesTheMonochromeValues) {
  ASSERT_NE(sheet_, nullptr);
  const HWND page = this->page(51);
  ASSERT_NE(page, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpMonoBrightness = 35;
  d.dmpMonoContrast = 90;
  d.dmpMonoDitherType = 261;
  FillMonoPage(page, sheet_);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1157), MXBM_GETVALUE, 0, 0), -15);
  EXPECT_EQ(SendMessageW(GetDlgItem(page, 1160), MXBM_GETVALUE, 0, 0), 40);
  EXPECT_EQ(selection(page, 1154), 3);
  d.dmpMonoDitherType = 1;  // of no entry: nothing selected
  FillMonoPage(page, sheet_);
  EXPECT_EQ(selection(page, 1154), CB_ERR);
}

}  // namespace
