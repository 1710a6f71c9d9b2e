// The quality dialogs and pictures that no sheet of these models shows, on a test build of the
// control library that carries their templates: the per-object colour-matching dialog and the
// pictures of the compact Quality page's template.
#include "ui_fixture.h"

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"
#include "ui/entry/page_shells.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/preview/colour_preview.h"
#include "ui/quality/quality_unshown.h"

#include <winplat/comctl.h>
#include <winplat/help.h>

#include <winplat/loader.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr char16_t kCaption[] = u"Color Matching by Object";  // string 1942

// A little-endian u32 of the DEVMODE's bytes.
std::uint32_t u32_at(const void* devmode, std::size_t offset) {
  const auto* b = static_cast<const unsigned char*>(devmode) + offset;
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

struct Pixels {
  std::vector<std::uint32_t> all;
  LONG width = 0;
  LONG height = 0;
  std::uint32_t at(LONG x, LONG y) const { return all[static_cast<std::size_t>(y * width + x)]; }
};

// The client area of a control, in its top-level window's surface.
RECT client_in(HWND top, HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  MapWindowPoints(control, top, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The colour preview's picture comes from the module's control library.
class QualityUnshown : public ui_test::TemplateSheetTest {
 protected:
  QualityUnshown() : TemplateSheetTest({.module_dialogs = true}) {}
  INT_PTR run_object_matching() { return run_dialog(kObjectMatchingTemplate, ColorMatchingDlgProc); }
  // One page of a sheet titled "Quality", on a template of the test library, run by the script.
  void run_page(int templateId, DLGPROC procedure) {
    ui_test::show_one_page_sheet(module_.get(), templates_, templateId, u"Page", procedure, sheet_.get(), u"Quality",
                                 true);
  }
  BYTE& feature_byte(std::size_t offset) {
    return reinterpret_cast<BYTE*>(module_->descriptor)[offset];
  }
  void set_members(DWORD text, DWORD graphics, DWORD images) {
    sheet_->scDevMode->dmpColorMatchingModeText = text;
    sheet_->scDevMode->dmpColorMatchingModeGraphic = graphics;
    sheet_->scDevMode->dmpColorMatchingModeImage = images;
  }
};

TEST_F(QualityUnshown, TheObjectMatchingListsShowAndStoreTheMembersAndOnlyOkKeepsThem) {
  struct Case {
    const char* name;
    bool ok;
    std::uint32_t text, graphics, images;  // DEVMODE bytes 396, 400, 404 afterwards
  };
  for (const Case& c : {Case{"OK", true, 1, 2, 0}, Case{"Cancel", false, 0, 1, 2}}) {
    SCOPED_TRACE(c.name);
    set_members(0, 1, 2);
    ScriptedUser user;
    user.then(Expect::dialog(kCaption), [](Scene& s) {
      EXPECT_EQ(s.text(kObjectMatchingText), u"Off");
      EXPECT_EQ(s.text(kObjectMatchingGraphics), u"Automatic");
      EXPECT_EQ(s.text(kObjectMatchingImages), u"Vivid");
      EXPECT_EQ(SendDlgItemMessageW(s.window(), kObjectMatchingText, CB_GETCOUNT, 0, 0), 3);
      EXPECT_TRUE(s.choose(kObjectMatchingText, u"Automatic"));
    });
    user.then(Expect::dialog(kCaption), [this](Scene& s) {
      EXPECT_EQ(sheet_->scLevel, 1);
      EXPECT_EQ(sheet_->scDevMode->dmpColorMatchingModeText, 1u);
      EXPECT_EQ(s.text(kObjectMatchingText), u"Automatic");
      EXPECT_TRUE(s.choose(kObjectMatchingGraphics, u"Vivid"));
    });
    user.then(Expect::dialog(kCaption), [this](Scene& s) {
      EXPECT_EQ(sheet_->scDevMode->dmpColorMatchingModeGraphic, 2u);
      EXPECT_TRUE(s.choose(kObjectMatchingImages, u"Off"));
    });
    user.then(Expect::dialog(kCaption), [this, &c](Scene& s) {
      EXPECT_EQ(sheet_->scDevMode->dmpColorMatchingModeImage, 0u);
      // The colour preview is drawn into its frame: more than the frame's own colours.
      Pixels p;
      ASSERT_TRUE(winplat::testing::window_pixels(s.window(), p.all, p.width, p.height));
      const RECT r = client_in(s.window(), GetDlgItem(s.window(), kColourPreviewControl));
      std::set<std::uint32_t> colours;
      for (LONG y = r.top; y < r.bottom; ++y) {
        for (LONG x = r.left; x < r.right; ++x) colours.insert(p.at(x, y));
      }
      EXPECT_GT(colours.size(), 8u);
      EXPECT_TRUE(ui_test::save_picture(s.window(), "quality_unshown_object_matching.png"));
      if (c.ok) s.ok();
      else s.cancel();
    });
    EXPECT_EQ(run_object_matching(), c.ok ? IDOK : IDCANCEL);
    EXPECT_FALSE(user.failed());
    EXPECT_EQ(sheet_->scLevel, 0);
    const void* bytes = sheet_->scDevMode;
    EXPECT_EQ(u32_at(bytes, 396), c.text);
    EXPECT_EQ(u32_at(bytes, 400), c.graphics);
    EXPECT_EQ(u32_at(bytes, 404), c.images);
  }
}

// A member that no entry holds (a merged DEVMODE may bring one) leaves its list without a
// choice and stays as it is until the user picks one; Help opens the dialog's topic.
TEST_F(QualityUnshown, AnObjectMatchingValueOutsideTheListIsKeptAndHelpOpensItsTopic) {
  set_members(7, 1, 1);
  ScriptedUser user;
  user.then(Expect::dialog(kCaption), [this](Scene& s) {
    EXPECT_EQ(s.selection(kObjectMatchingText), -1);
    EXPECT_EQ(s.text(kObjectMatchingGraphics), u"Automatic");
    EXPECT_TRUE(s.choose(kObjectMatchingImages, u"Vivid"));
    EXPECT_EQ(sheet_->scDevMode->dmpColorMatchingModeText, 7u);
    winplat::testing::clear_winhelp_journal();
    s.click(kObjectMatchingHelp);
  });
  // Help opens its topic and leaves the focus on the button (this template has no control 1482).
  user.then(Expect::dialog(kCaption), [](Scene& s) {
    const auto journal = winplat::testing::winhelp_journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(journal[0].data, 1080u);
    EXPECT_EQ(GetFocus(), GetDlgItem(s.window(), kObjectMatchingHelp));
    s.ok();
  });
  EXPECT_EQ(run_object_matching(), IDOK);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(u32_at(sheet_->scDevMode, 396), 7u);
  EXPECT_EQ(u32_at(sheet_->scDevMode, 404), 2u);
}

// On a Colour page that carries the per-object button, the dialog's OK marks the DEVMODE as
// matched per object (byte 392 = 128) beside the three choices; Cancel changes nothing.
TEST_F(QualityUnshown, TheColourPagesPerObjectButtonSetsMatchingModeOnOkOnly) {
  constexpr int kColourPageWithButton = 150;  // test template: template 50 plus button 1134
  constexpr int kPerObjectButton = 1134;
  struct Case {
    const char* name;
    bool ok;
    std::uint32_t mode, text;  // DEVMODE bytes 392 and 396 afterwards
  };
  for (const Case& c : {Case{"OK", true, 128, 2}, Case{"Cancel", false, 1, 1}}) {
    SCOPED_TRACE(c.name);
    sheet_->scDevMode->dmpColorMatchingMode = 1;
    set_members(1, 1, 1);
    ScriptedUser user;
    user.then(Expect::sheet(u"Quality"), [](Scene& s) { s.page().click(kPerObjectButton); });
    user.then(Expect::dialog(kCaption), [this, &c](Scene& s) {
      EXPECT_EQ(sheet_->scLevel, 1);
      EXPECT_TRUE(s.choose(kObjectMatchingText, u"Vivid"));
      if (c.ok) s.ok();
      else s.cancel();
    });
    user.then(Expect::sheet(u"Quality"), [this, &c](Scene& s) {
      EXPECT_EQ(sheet_->scLevel, 0);
      EXPECT_EQ(u32_at(sheet_->scDevMode, 392), c.mode);
      EXPECT_EQ(u32_at(sheet_->scDevMode, 396), c.text);
      EXPECT_EQ(u32_at(sheet_->scDevMode, 400), 1u);
      s.cancel();
    });
    ui_test::show_one_page_sheet(module_.get(), templates_, kColourPageWithButton, u"Color", ColorDlgProc, sheet_.get(),
                                 u"Quality");
    EXPECT_FALSE(user.failed());
  }
}

// With "per object" in the Colour page's matching list (no model of this driver lists it), the
// arrows on the closed list pass over it and take it as they take the other modes, without its
// dialog; a choice that ends on it (F4, the arrows, Enter) opens the dialog.
TEST_F(QualityUnshown, TheMatchingListsPerObjectItemOpensItsDialogOnlyWhenTheChoiceEndsOnIt) {
  constexpr int kColourPage = 150;  // test template: template 50 plus button 1134
  constexpr int kMatchingList = 1104;
  MODEL_DESCRIPTOR& descriptor = *module_->descriptor;
  ASSERT_LT(descriptor.mdListCCount, std::size(descriptor.mdListC));
  descriptor.mdListC[descriptor.mdListCCount++] = OPTION{128, 1942};
  sheet_->scDevMode->dmpColorMatchingMode = 1;
  std::uint32_t passed = 0;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quality"), [](Scene& s) {
        s.page().type(kMatchingList, u"");
        s.key(VK_END);
      })
      .then(Expect::sheet(u"Quality"), [&](Scene& s) {
        passed = u32_at(sheet_->scDevMode, 392);
        s.key(VK_HOME);
        s.key(VK_F4);
        s.key(VK_END);
        s.key(VK_RETURN);
      })
      .then(Expect::dialog(kCaption), [](Scene& s) { s.ok(); })
      .then(Expect::sheet(u"Quality"), [](Scene& s) { s.cancel(); });
  ui_test::show_one_page_sheet(module_.get(), templates_, kColourPage, u"Color", ColorDlgProc, sheet_.get(), u"Quality");
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(passed, 128u) << "the arrow took per object as it passed";
  EXPECT_EQ(u32_at(sheet_->scDevMode, 392), 128u) << "the dialog's OK";
}

INT_PTR CALLBACK plain_page(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// The pixels of a control's client area, in the host's surface, that differ from the colour.
int pixels_differing(const Pixels& p, HWND host, HWND control, std::uint32_t colour) {
  const RECT r = client_in(host, control);
  int differing = 0;
  for (LONG y = r.top; y < r.bottom && y < p.height; ++y) {
    for (LONG x = r.left; x < r.right && x < p.width; ++x) {
      if (p.at(x, y) != colour) ++differing;
    }
  }
  return differing;
}

// The compact Quality page's template names pictures ("Standard", "Speed", ...) that the library
// does not hold: the page is made, and those pictures draw nothing over the page's face. The
// names the page's code sets are held and do draw.
TEST_F(QualityUnshown, TheCompactQualityTemplatesMissingPicturesShowEmpty) {
  const HWND host = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 520, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  const HWND page = CreateDialogParamW(templates_, MAKEINTRESOURCEW(118), host, plain_page, 0);
  ASSERT_NE(page, nullptr);
  ShowWindow(page, SW_SHOW);
  const int pictures[] = {178, 180, 179, 181};
  const char16_t* names[] = {u"Standard", u"Speed", u"HighQuality", u"ManualSetting"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(GetDlgItem(page, pictures[i]), nullptr) << pictures[i];
    WCHAR text[65] = {};
    GetWindowTextW(GetDlgItem(page, pictures[i]), text, 65);
    EXPECT_EQ(std::u16string(text), names[i]);
  }

  Pixels before;
  winplat::testing::repaint_all(host);
  ASSERT_TRUE(winplat::testing::window_pixels(host, before.all, before.width, before.height));
  // The page's face, beside the pictures and away from every control.
  RECT face{};
  GetClientRect(page, &face);
  MapWindowPoints(page, host, reinterpret_cast<POINT*>(&face), 2);
  const std::uint32_t background = before.at(face.left + 2, face.bottom - 2);
  for (int id : pictures) EXPECT_EQ(pixels_differing(before, host, GetDlgItem(page, id), background), 0) << id;
  EXPECT_TRUE(ui_test::save_picture(host, "quality_unshown_118_missing_pictures.png"));

  // The same check sees a picture the library holds.
  SetWindowTextW(GetDlgItem(page, 178), u"oldqty_mode1");
  InvalidateRect(GetDlgItem(page, 178), nullptr, TRUE);
  Pixels after;
  winplat::testing::repaint_all(host);
  ASSERT_TRUE(winplat::testing::window_pixels(host, after.all, after.width, after.height));
  EXPECT_GT(pixels_differing(after, host, GetDlgItem(page, 178), background), 0);
  EXPECT_EQ(pixels_differing(after, host, GetDlgItem(page, 180), background), 0);

  DestroyWindow(page);
  DestroyWindow(host);
}

// ---- The four-mode Quality page, on test template 218 (template 118 with the summary edit 183 and
// the dither check box 184) ----

constexpr int kFourModePage = 218;

// Each mode, by its radio or its picture, stores its radio's id and the mode's factory values;
// Manual keeps the values and alone enables the custom button. Apply commits without a check.
TEST_F(QualityUnshown, FourModePageStoresEachModeWithItsDefaults) {
  struct Case {
    const char* name;
    int click;
    BYTE mode;  // dmpQualityMode afterwards
    SHORT resolution;
    BYTE image_quality, bits, true_gray, brightness, toner;
    DWORD text_matching;
  };
  const Case cases[] = {
      {"Standard radio", 174, 174, 600, 1, 2, 64, 50, 0, 1},
      {"Speed picture", 180, 175, 600, 2, 1, 64, 50, 0, 1},
      {"High quality radio", 176, 176, 600, 3, 2, 66, 50, 0, 1},
      {"Manual picture", 181, 177, 300, 0, 0, 0, 10, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE& d = *sheet_->scDevMode;
    d.dmpQualityMode = 0;
    d.dmPrintQuality = d.dmYResolution = 300;
    d.dmpImageQuality = d.dmpBitPerColor = d.dmpTrueGray = 0;
    d.dmpBrightness = 10;
    d.dmpSaveToner = 1;
    d.dmpColorMatchingModeText = 0;
    sheet_->scFlags &= ~kSheetSaveDevice;
    ScriptedUser user;
    user.then(Expect::sheet(u"Quality"), [&c](Scene& s) {
      Scene page = s.page();
      // A stored value outside the four shows Standard.
      EXPECT_EQ(page.check(174), static_cast<UINT>(BST_CHECKED));
      EXPECT_FALSE(page.enabled(167));
      page.click(c.click);
    });
    user.then(Expect::sheet(u"Quality"), [this, &c](Scene& s) {
      Scene page = s.page();
      const DRIVER_DEVMODE& now = *sheet_->scDevMode;
      EXPECT_EQ(now.dmpQualityMode, c.mode);
      EXPECT_EQ(now.dmPrintQuality, c.resolution);
      EXPECT_EQ(now.dmYResolution, c.resolution);
      EXPECT_EQ(now.dmpImageQuality, c.image_quality);
      EXPECT_EQ(now.dmpBitPerColor, c.bits);
      EXPECT_EQ(now.dmpTrueGray, c.true_gray);
      EXPECT_EQ(now.dmpBrightness, c.brightness);
      EXPECT_EQ(now.dmpSaveToner, c.toner);
      EXPECT_EQ(now.dmpColorMatchingModeText, c.text_matching);
      for (int id = 174; id <= 177; ++id) {
        EXPECT_EQ(page.check(id), static_cast<UINT>(id == c.mode ? BST_CHECKED : BST_UNCHECKED)) << id;
      }
      EXPECT_EQ(page.enabled(167), c.mode == 177);
      EXPECT_FALSE(page.text(183).empty());
      EXPECT_EQ(page.text(178), u"oldqty_mode1");
      EXPECT_EQ(page.text(181), u"oldqty_mode4");
      if (c.mode == 176) {
        EXPECT_TRUE(ui_test::save_picture(s.window(), "quality_unshown_four_mode.png"));
      }
      s.apply();
    });
    user.then(Expect::sheet(u"Quality"), [this, &c](Scene& s) {
      EXPECT_NE(sheet_->scFlags & kSheetSaveDevice, 0u);
      EXPECT_EQ(sheet_->scBaseDevMode.dmpQualityMode, c.mode);
      s.cancel();
    });
    run_page(kFourModePage, QualityDlgProc);
    EXPECT_FALSE(user.failed());
  }
}

// The dither check box sets byte 383; Defaults clears it and chooses Standard with its factory
// values (the toner saving off among them); Help opens context 1078. Descriptor byte 372 bit 0 hides the check box.
TEST_F(QualityUnshown, FourModePageDitherCheckDefaultsAndHelp) {
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpQualityMode = 176;
  d.dmpDither262 = 0;
  d.dmpSaveToner = 1;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quality"), [](Scene& s) {
    Scene page = s.page();
    EXPECT_EQ(page.check(176), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(page.visible(184));
    EXPECT_EQ(page.check(184), static_cast<UINT>(BST_UNCHECKED));
    page.click(184);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(sheet_->scDevMode)[383], 1);
    s.page().click(185);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    Scene page = s.page();
    EXPECT_EQ(sheet_->scDevMode->dmpDither262, 0);
    EXPECT_EQ(sheet_->scDevMode->dmpSaveToner, 0);
    EXPECT_EQ(sheet_->scDevMode->dmpImageQuality, 1);
    EXPECT_EQ(sheet_->scDevMode->dmpQualityMode, 174);
    EXPECT_EQ(page.check(174), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(page.check(184), static_cast<UINT>(BST_UNCHECKED));
    winplat::testing::clear_winhelp_journal();
    s.help();
  });
  user.then(Expect::sheet(u"Quality"), [](Scene& s) {
    const auto journal = winplat::testing::winhelp_journal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].data, 1078u);
    s.cancel();
  });
  run_page(kFourModePage, QualityDlgProc);
  EXPECT_FALSE(user.failed());

  feature_byte(372) |= 0x01;
  ScriptedUser hidden;
  hidden.then(Expect::sheet(u"Quality"), [](Scene& s) {
    EXPECT_FALSE(s.page().visible(184));
    s.cancel();
  });
  run_page(kFourModePage, QualityDlgProc);
  EXPECT_FALSE(hidden.failed());
}

// The presets carry the toner saving only for a model with the four-mode page (descriptor byte
// 375 bit 7).
TEST_F(QualityUnshown, PresetsCarryTonerSavingOnlyWithTheFourModePage) {
  for (bool fourMode : {false, true}) {
    SCOPED_TRACE(fourMode ? "four-mode" : "plain");
    if (fourMode) feature_byte(375) |= 0x80;
    else feature_byte(375) &= 0x7F;
    sheet_->scDevMode->dmpSaveToner = 1;
    QualityPreset captured{};
    CapturePreset(sheet_.get(), &captured);
    EXPECT_EQ(captured.SaveToner, fourMode ? 1 : 0);
    QualityPreset preset{};
    preset.SaveToner = 0;
    ApplyPresetToDevmode(module_.get(), &preset, sheet_->scDevMode);
    EXPECT_EQ(sheet_->scDevMode->dmpSaveToner, fourMode ? 0 : 1);
  }
}

// ---- The Quality page's preset-store controls, on test template 148 (template 48 with 171, 172
// and 1730) ----

// The lock check box stores the current slot (mode bits plus 4 for the second variant) with bit 7;
// the store button, enabled only while locked, captures the working values into that slot (the
// quality sub-sheet its shell opens first has no pages outside a printer's sheet); 1730 switches bit 0 of the extended flags.
TEST_F(QualityUnshown, QualityPagePresetStoreControls) {
  constexpr int kQualityPageWithStore = 148;
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpQualityMode = 0x11;  // mode 1, second variant: slot 5
  d.dmp1004 = 5;
  d.dmpExtFlags = 0x10;
  auto* presets = static_cast<QualityPreset*>(module_->work_buffer);
  ASSERT_NE(presets, nullptr);
  presets[5].Brightness = 50;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quality"), [](Scene& s) {
    Scene page = s.page();
    EXPECT_EQ(page.check(171), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_FALSE(page.enabled(172));
    EXPECT_EQ(page.check(1730), static_cast<UINT>(BST_UNCHECKED));
    page.click(171);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(u32_at(sheet_->scDevMode, 1004) & 0xFFFF, 0x85u);
    EXPECT_TRUE(s.page().enabled(172));
    sheet_->scDevMode->dmpBrightness = 33;
    s.page().click(172);
  });
  user.then(Expect::sheet(u"Quality"), [this, presets](Scene& s) {
    EXPECT_EQ(presets[5].Brightness, 33);
    EXPECT_EQ(u32_at(sheet_->scDevMode, 1004) & 0xFFFF, 0x85u);
    EXPECT_TRUE(ui_test::save_picture(s.window(), "quality_unshown_preset_store.png"));
    s.page().click(1730);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(u32_at(sheet_->scDevMode, 1644), 0x11u);
    s.page().click(1730);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(u32_at(sheet_->scDevMode, 1644), 0x10u);
    s.page().click(171);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(u32_at(sheet_->scDevMode, 1004) & 0xFFFF, 5u);
    EXPECT_FALSE(s.page().enabled(172));
    s.cancel();
  });
  run_page(kQualityPageWithStore, QualityDlgProc);
  EXPECT_FALSE(user.failed());
}

// A lock slot beyond the eight (a merged DEVMODE may bring one) stores nothing.
TEST_F(QualityUnshown, QualityPageStoreButtonIgnoresASlotBeyondTheEight) {
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmp1004 = 0x80 | 12;
  auto* presets = static_cast<QualityPreset*>(module_->work_buffer);
  std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(presets),
                                    reinterpret_cast<unsigned char*>(presets + kPresetSlotCount));
  ScriptedUser user;
  user.then(Expect::sheet(u"Quality"), [](Scene& s) { s.page().click(172); });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(sheet_->scDevMode->dmp1004, 0x80 | 12);
    s.cancel();
  });
  run_page(148, QualityDlgProc);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(std::memcmp(before.data(), presets, before.size()), 0);
}

// ---- The Image page's TrueType radios and mode button, on test template 149 ----

// Each radio stores its value (1072..1075: 1, 2, 4, 3 at byte 385) and enables the options button
// only for 1075; the stored value checks its radio, any other value 1072. The radios show only for
// a model whose descriptor flag bit 0 is clear.
TEST_F(QualityUnshown, ImagePageTrueTypeRadios) {
  module_->descriptor->mdFlags &= static_cast<WORD>(~1u);
  struct Case {
    BYTE stored;
    int shown;  // radio checked when the page opens
    int click;
    BYTE value;  // byte 385 afterwards
  };
  for (const Case& c : {Case{2, 1073, 1072, 1}, Case{3, 1075, 1073, 2}, Case{4, 1074, 1075, 3}, Case{9, 1072, 1074, 4}}) {
    SCOPED_TRACE(c.stored);
    sheet_->scDevMode->dmpTrueType = c.stored;
    ScriptedUser user;
    user.then(Expect::sheet(u"Quality"), [&c](Scene& s) {
      Scene page = s.page();
      for (int id = 1072; id <= 1075; ++id) {
        EXPECT_TRUE(page.visible(id)) << id;
        EXPECT_EQ(page.check(id), static_cast<UINT>(id == c.shown ? BST_CHECKED : BST_UNCHECKED)) << id;
      }
      EXPECT_EQ(page.enabled(1076), c.stored == 3);
      page.click(c.click);
    });
    user.then(Expect::sheet(u"Quality"), [this, &c](Scene& s) {
      EXPECT_EQ(reinterpret_cast<const unsigned char*>(sheet_->scDevMode)[385], c.value);
      EXPECT_EQ(s.page().enabled(1076), c.value == 3);
      if (c.value == 3) {
        EXPECT_TRUE(ui_test::save_picture(s.window(), "quality_unshown_image_extras.png"));
      }
      s.cancel();
    });
    run_page(149, ImageDlgProc);
    EXPECT_FALSE(user.failed());
  }

  module_->descriptor->mdFlags |= 1;
  ScriptedUser hidden;
  hidden.then(Expect::sheet(u"Quality"), [](Scene& s) {
    for (int id = 1072; id <= 1076; ++id) EXPECT_FALSE(s.page().visible(id)) << id;
    s.cancel();
  });
  run_page(149, ImageDlgProc);
  EXPECT_FALSE(hidden.failed());
}

// Button 1077 shows only while a quality slot is locked, and restores the current mode's factory
// values.
TEST_F(QualityUnshown, ImagePageModeValuesButton) {
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmp1004 = 0;
  ScriptedUser plain;
  plain.then(Expect::sheet(u"Quality"), [](Scene& s) {
    EXPECT_FALSE(s.page().visible(1077));
    s.cancel();
  });
  run_page(149, ImageDlgProc);
  EXPECT_FALSE(plain.failed());

  d.dmp1004 = 0x80 | 2;
  d.dmpQualityMode = 2;  // mode 2, first variant: image quality 3, TrueGray 67
  d.dmpImageQuality = 1;
  d.dmpTrueGray = 64;
  d.dmpBrightness = 10;
  ScriptedUser locked;
  locked.then(Expect::sheet(u"Quality"), [](Scene& s) {
    EXPECT_TRUE(s.page().visible(1077));
    s.page().click(1077);
  });
  locked.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(sheet_->scDevMode->dmpImageQuality, 3);
    EXPECT_EQ(sheet_->scDevMode->dmpTrueGray, 67);
    EXPECT_EQ(sheet_->scDevMode->dmpBrightness, 50);
    s.cancel();
  });
  run_page(149, ImageDlgProc);
  EXPECT_FALSE(locked.failed());
}

// ---- The Colour page's colour-management check box, on test template 150 ----

// Checked: byte 1036 = 1, byte 388 = 0, byte 220 = the colour-management method, and the matching
// list disabled; unchecked: 0, 1, 3 and the list back. Shown only while service switch 23 is on.
TEST_F(QualityUnshown, ColourPageColourManagementCheck) {
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpServiceSwitches |= 1u << 23;
  d.dmpIcmEnable = 0;
  d.dmpColorMatchingSystem = 1;
  d.dmpIcmMethod = 2;
  d.dmp220 = 3;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quality"), [](Scene& s) {
    Scene page = s.page();
    EXPECT_TRUE(page.visible(1135));
    EXPECT_EQ(page.check(1135), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_TRUE(page.enabled(1104));
    page.click(1135);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    const void* bytes = sheet_->scDevMode;
    EXPECT_EQ(static_cast<const unsigned char*>(bytes)[1036], 1);
    EXPECT_EQ(u32_at(bytes, 388), 0u);
    EXPECT_EQ(u32_at(bytes, 220), 2u);
    EXPECT_FALSE(s.page().enabled(1104));
    EXPECT_TRUE(ui_test::save_picture(s.window(), "quality_unshown_colour_management.png"));
    s.page().click(1135);
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    const void* bytes = sheet_->scDevMode;
    EXPECT_EQ(static_cast<const unsigned char*>(bytes)[1036], 0);
    EXPECT_EQ(u32_at(bytes, 388), 1u);
    EXPECT_EQ(u32_at(bytes, 220), 3u);
    EXPECT_TRUE(s.page().enabled(1104));
    s.cancel();
  });
  run_page(150, ColorDlgProc);
  EXPECT_FALSE(user.failed());

  d.dmpServiceSwitches &= ~(1u << 23);
  ScriptedUser hidden;
  hidden.then(Expect::sheet(u"Quality"), [](Scene& s) {
    EXPECT_FALSE(s.page().visible(1135));
    s.cancel();
  });
  run_page(150, ColorDlgProc);
  EXPECT_FALSE(hidden.failed());
}

// The spin 1131 and its edit 1133 edit byte 1014: the stored value shows, typed values up to 255
// are stored and larger ones are not, and the spin's steps show in the edit and are stored.
TEST_F(QualityUnshown, ColourPageValueSpinAndEdit) {
  sheet_->scDevMode->dmp1014 = 7;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quality"), [](Scene& s) {
    EXPECT_EQ(s.page().text(1133), u"7");
    s.page().type(1133, u"255");
  });
  // Typing goes a key at a time: of "300", the "30" is stored and the "300" is not.
  struct Step {
    const char16_t* typed;
    unsigned char before;  // byte 1014 once the previous typing arrived
  };
  for (const Step& step : {Step{u"300", 255}, Step{u"41", 30}}) {
    user.then(Expect::sheet(u"Quality"), [this, step](Scene& s) {
      EXPECT_EQ(reinterpret_cast<const unsigned char*>(sheet_->scDevMode)[1014], step.before);
      s.page().type(1133, step.typed);
    });
  }
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(sheet_->scDevMode)[1014], 41);
    // The spin's upper half steps up.
    Scene page = s.page();
    const RECT r = page.rect(1131);
    page.drag(1131, POINT{(r.right - r.left) / 2, 2}, POINT{(r.right - r.left) / 2, 2});
  });
  user.then(Expect::sheet(u"Quality"), [this](Scene& s) {
    EXPECT_EQ(s.page().text(1133), u"42");
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(sheet_->scDevMode)[1014], 42);
    EXPECT_TRUE(ui_test::save_picture(s.window(), "quality_unshown_colour_value.png"));
    s.cancel();
  });
  run_page(150, ColorDlgProc);
  EXPECT_FALSE(user.failed());
}

// Choosing the per-object value (128) in the colour-matching list, which the models' lists do not
// offer (the test adds it), opens the per-object dialog: OK stores 128 at byte 392, Cancel keeps
// the mode, and the list shows the mode that holds.
TEST_F(QualityUnshown, ColourMatchingListPerObjectValueOpensTheDialog) {
  struct Case {
    const char* name;
    bool ok;
    std::uint32_t mode;  // byte 392 afterwards
  };
  for (const Case& c : {Case{"OK", true, 128}, Case{"Cancel", false, 1}}) {
    SCOPED_TRACE(c.name);
    sheet_->scDevMode->dmpColorMatchingMode = 1;
    ScriptedUser user;
    user.then(Expect::sheet(u"Quality"), [](Scene& s) {
      const HWND list = s.page().item(1104);
      const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Per object"));
      SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), 128);
      EXPECT_TRUE(s.page().choose(1104, u"Per object"));
    });
    user.then(Expect::dialog(kCaption), [&c](Scene& s) {
      if (c.ok) s.ok();
      else s.cancel();
    });
    user.then(Expect::sheet(u"Quality"), [this, &c](Scene& s) {
      EXPECT_EQ(u32_at(sheet_->scDevMode, 392), c.mode);
      const HWND list = s.page().item(1104);
      const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
      if (c.ok) {
        EXPECT_EQ(at, -1);  // the refilled list has no per-object entry
      }
      else EXPECT_EQ(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0), 1);
      s.cancel();
    });
    run_page(150, ColorDlgProc);
    EXPECT_FALSE(user.failed());
  }
}

}  // namespace
