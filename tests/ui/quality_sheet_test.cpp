// The Quality page and its sub-sheet as a user drives them through the document sheet: a mode
// and variant bring their preset slot; custom settings open the Image, Colour and Mono pages,
// whose OK hands the values to the sheet below; the summary dialog lists them; a job printed
// with the sheet's brightness shows the colour the preview showed. Also the pages' own rules
// where a sheet cannot reach them: Defaults, the lock of an imported settings file, leaving the
// Colour page.
#include "quality_page_fixture.h"
#include "quality_preview_picture.h"
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/preview/colour_preview.h"

#include "qumoc/render.h"

#include <winplat/comctl.h>
#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

// The dialog control library's slider messages and the number box of a slider.
constexpr UINT MXBM_GETVALUE = WM_USER + 4;
// Sent to a slider to set its value: a single-bar slider takes the value in wParam, the three-bar
// slider 1130 takes the bar's index in wParam and the value in lParam.
constexpr UINT MXBM_SETVALUE = WM_USER + 5;
// Sent straight to ColorPageHandler below with the slider's control id in wParam, standing for the
// report a slider makes after its value changes.
constexpr UINT MXBM_NOTIFY = WM_USER + 6;
// The number box is a child of each slider window, so it is addressed through a Scene built on the
// slider rather than on the page.
constexpr int MXB_ID_SCROLLEX_BOX = 1015;

// Expect::sheet waits for a window of this caption, so each step of the script names which sheet,
// the document sheet or the Quality sub-sheet, must be in front.
constexpr char16_t kSheetCaption[] = u"Quelm A Properties";
constexpr char16_t kSubSheetCaption[] = u"Quality";  // string 1904

// A picture that cannot be saved fails as a non-fatal expectation naming the file, so the script
// still runs to its end and the sheet closes.
void save_picture(HWND window, const std::string& name) {
  EXPECT_TRUE(ui_test::save_picture(window, name)) << name;
}

// Preset slots whose brightness tells them apart (10 + slot), written to the presets file the
// driver reads when a sheet opens.
void write_marked_presets(SheetMachine& machine) {
  // A module and sheet context of their own, separate from any sheet the test later opens through
  // document_properties.
  auto module = ui_test::make_module(Model::A);
  ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer);
  ASSERT_NE(sheet, nullptr);
  auto* presets = static_cast<QualityPreset*>(module->work_buffer);
  // Loading first means every field but the brightness keeps the value the driver already gives
  // that slot when the file is saved back.
  LoadQualityPresets(sheet.get(), presets);
  for (int slot = 0; slot < kPresetSlotCount; ++slot) presets[slot].Brightness = static_cast<BYTE>(10 + slot);
  SaveQualityPresets(sheet.get(), presets);
}

// Runs the document sheet with the user's script; the DEVMODE it hands back on OK.
DRIVER_DEVMODE run_document_sheet(SheetMachine& machine, ScriptedUser& user, INT_PTR expected = IDOK) {
  // Zero-filled and 64 bytes longer than kDevmodeBytes; only the first sizeof DRIVER_DEVMODE bytes
  // are copied out afterwards.
  std::vector<BYTE> out(kDevmodeBytes + 64, 0);
  // DM_IN_PROMPT shows the sheet so the ScriptedUser can drive it, and DM_OUT_BUFFER has the
  // result written into out; the return is IDOK unless the caller expects otherwise.
  EXPECT_EQ(ui_test::document_properties(ui_test::open_printer(machine.printer).get(), machine.printer, out.data(),
                                         nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
            expected);
  // A step left over means the dialogs closed before the script reached it, so the values read
  // below would not be the ones the script meant to set.
  EXPECT_EQ(user.steps_left(), 0u);
  DRIVER_DEVMODE devmode;
  std::memcpy(&devmode, out.data(), sizeof devmode);
  return devmode;
}

// Presses the right arrow in a slider's number box `times` times.
void step_slider_right(const Scene& page, int slider, int times) {
  // The slider is itself a window with children, so a Scene on it reaches the number box by its
  // id.
  Scene bar(page.item(slider));
  // The click gives the number box the focus so the arrow keys go to it; each VK_RIGHT moves the
  // value one step, so 20 presses take a stored 50 to 70.
  bar.click(MXB_ID_SCROLLEX_BOX);
  for (int i = 0; i < times; ++i) bar.key(VK_RIGHT);
}

// ---- Modes and variants ------------------------------------------------------------------------------

TEST(QualitySheetTest, ModeAndVariantBringTheirPresetSlot) {
  // One user path through the Quality page; the slot is the mode plus 4 in the second variant, so
  // mode 3 of the second variant is slot 7 with brightness 17.
  struct Case {
    const char* name;
    int mode;
    int variant_radio;   // 164 the second variant, 165 the first
    bool by_picture;     // the mode's picture instead of its radio button
    BYTE quality_mode;   // dmpQualityMode afterwards
    BYTE brightness;     // 10 + the slot
  };
  const Case cases[] = {
      {"mode 1, first variant", 1, 165, false, 0x01, 11},
      {"mode 2 by its picture, first variant", 2, 165, true, 0x02, 12},
      {"mode 3, first variant", 3, 165, false, 0x03, 13},
      {"mode 0, second variant", 0, 164, false, 0x10, 14},
      {"mode 1 by its picture, second variant", 1, 164, true, 0x11, 15},
      {"mode 3, second variant", 3, 164, false, 0x13, 17},
  };
  // Each case builds its own SheetMachine and presets file, so a slot chosen in one case cannot
  // show up in the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetMachine machine(Model::A);
    write_marked_presets(machine);
    std::vector<UINT> checked;
    ScriptedUser user;
    // The mode is clicked either as radio 157 + mode or as picture 153 + mode, then the variant
    // radio; the four mode radios are read just before OK.
    user.then(Expect::sheet(kSheetCaption), [](Scene& s) { s.tab(u"Quality"); })
        .then(Expect::sheet(kSheetCaption), [&](Scene& s) { s.page().click((c.by_picture ? 153 : 157) + c.mode); })
        .then(Expect::sheet(kSheetCaption), [&](Scene& s) { s.page().click(c.variant_radio); })
        .then(Expect::sheet(kSheetCaption), [&](Scene& s) {
          // Reading the radios after a picture click shows that the picture also checks its mode's
          // radio, not only the DEVMODE.
          for (int id = 157; id <= 160; ++id) checked.push_back(s.page().check(id));
          s.ok();
        });
    const DRIVER_DEVMODE d = run_document_sheet(machine, user);
    // Exactly one of the four radios, the one of the chosen mode, is expected to be checked.
    std::vector<UINT> expected(4, BST_UNCHECKED);
    expected[static_cast<std::size_t>(c.mode)] = BST_CHECKED;
    EXPECT_EQ(checked, expected);
    EXPECT_EQ(d.dmpQualityMode, c.quality_mode);
    // Brightness 10 + slot proves which preset slot was copied into the DEVMODE, not only which
    // mode bits were set.
    EXPECT_EQ(d.dmpBrightness, c.brightness);
  }
}

// ---- Custom settings: the sub-sheet, its OK and the summary ------------------------------------------

TEST(QualitySheetTest, CustomSettingsOpenTheSubSheetWhoseOkReachesTheSheetAndItsSummary) {
  // No marked presets here: every value checked afterwards comes from the user's choices in the
  // sub-sheet, not from a slot.
  SheetMachine machine(Model::A);
  // The steps run inside document_properties, so what they see is stored in these maps and vectors
  // and checked only after the sheet has closed.
  std::map<std::string, std::u16string> seen;
  std::map<std::string, bool> enabled;
  std::vector<std::u16string> sub_tabs;
  RECT image_quality{};
  RECT smoothing_place{};
  ScriptedUser user;
  user.then(Expect::sheet(kSheetCaption), [](Scene& s) { s.tab(u"Quality"); })
      .then(Expect::sheet(kSheetCaption), [&](Scene& s) {
        // Read before check box 166 is clicked, to show that the settings button 167 is enabled
        // only while custom settings are on.
        enabled["settings button before"] = s.page().enabled(167);
        s.page().click(166);
      })
      .then(Expect::sheet(kSheetCaption), [&](Scene& s) {
        enabled["settings button"] = s.page().enabled(167);
        enabled["mode radio"] = s.page().enabled(158);
        seen["picture"] = s.page().text(154);
        // Opens the sub-sheet; the next steps expect its caption rather than the document sheet's.
        s.page().click(167);
      })
      // The sub-sheet opens on the Image page.
      .then(Expect::sheet(kSubSheetCaption), [&](Scene& s) {
        sub_tabs = s.tabs();
        // Both rectangles are taken before anything changes, so the top of the image-quality combo
        // can be compared with the place the hidden smoothing row had.
        image_quality = s.page().rect(1070);
        smoothing_place = s.page().rect(1066);
        enabled["smoothing shown"] = s.page().visible(1066);
        // 600 dpi is chosen first so that the switch to 1200 dpi afterwards has to change the
        // picture's text.
        EXPECT_TRUE(s.page().choose(1064, u"600 dpi"));
      })
      .then(Expect::sheet(kSubSheetCaption), [&](Scene& s) {
        seen["picture at 600"] = s.page().text(1062);
        EXPECT_TRUE(s.page().choose(1064, u"1200 dpi"));
      })
      .then(Expect::sheet(kSubSheetCaption), [&](Scene& s) {
        seen["picture at 1200"] = s.page().text(1062);
        EXPECT_TRUE(s.page().choose(1070, u"Photo"));
      })
      .then(Expect::sheet(kSubSheetCaption), [&](Scene& s) {
        save_picture(s.window(), "quality_sheet_image_page.png");
        s.tab(u"Colour");
      })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { EXPECT_TRUE(s.page().choose(1104, u"Vivid")); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { EXPECT_TRUE(s.page().choose(1106, u"Detail")); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { EXPECT_TRUE(s.page().choose(1110, u"Black text")); })
      // Brightness to its right end; contrast +20.
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1113, 60); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1116, 20); })
      .then(Expect::sheet(kSubSheetCaption), [&](Scene& s) {
        // The box shows the slider's offset from the centre: 60 presses from 0 stop at 50, which
        // is stored as 100.
        seen["brightness box"] = Scene(s.page().item(1113)).text(MXB_ID_SCROLLEX_BOX);
        save_picture(s.window(), "quality_sheet_colour_page.png");
        s.tab(u"Mono");
      })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1157, 10); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) {
        save_picture(s.window(), "quality_sheet_mono_page.png");
        s.ok();
      })
      // Back on the Quality page: the summary lists what the sub-sheet set.
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(168); })
      .then(Expect::dialog(u"Quality Settings"), [&](Scene& s) {
        seen["summary"] = s.text(1552);
        seen["summary label"] = s.text(1551);
        save_picture(s.window(), "quality_summary_dialog.png");
        s.ok();
      })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) {
        save_picture(s.window(), "quality_sheet_quality_page.png");
        s.ok();
      });
  // The DEVMODE is what the document sheet hands back after its final OK, so it holds the
  // sub-sheet's values only if that OK passed them down.
  const DRIVER_DEVMODE d = run_document_sheet(machine, user);

  EXPECT_FALSE(enabled["settings button before"]);
  EXPECT_TRUE(enabled["settings button"]);
  EXPECT_FALSE(enabled["mode radio"]);
  EXPECT_EQ(seen["picture"], u"qty_mode2_d");
  EXPECT_EQ(sub_tabs, (std::vector<std::u16string>{u"Image", u"Colour", u"Mono"}));
  // Image quality closes up into the hidden smoothing row.
  EXPECT_FALSE(enabled["smoothing shown"]);
  EXPECT_EQ(image_quality.top, smoothing_place.top);
  EXPECT_EQ(seen["picture at 600"], u"Image600");
  EXPECT_EQ(seen["picture at 1200"], u"Image1200");
  EXPECT_EQ(seen["brightness box"], u"50");
  EXPECT_EQ(seen["summary label"], u"Preview");
  EXPECT_EQ(seen["summary"],
            u"Resolution: 1200 dpi\r\nImage quality: Photo\r\nColour matching: Vivid\r\nDithering: Detail\r\nTrueGray: Black text");

  // "1200" is 600 dpi with two bits a colour, for colour and mono.
  EXPECT_EQ(d.dmpQualityMode & 0x80, 0x80);
  EXPECT_EQ(d.dmPrintQuality, 600);
  EXPECT_EQ(d.dmYResolution, 600);
  EXPECT_EQ(d.dmpBitPerColor, 2);
  EXPECT_EQ(d.dmpMonoBitPerColor, 2);
  // Photo, Vivid, Detail and Black text are stored as 3, 2, 263 and 67; the sliders store offset +
  // 50, so contrast +20 is 70 and mono brightness +10 is 60.
  EXPECT_EQ(d.dmpImageQuality, 3);
  EXPECT_EQ(d.dmpColorMatchingMode, 2u);
  EXPECT_EQ(d.dmpColorDitherType, 263u);
  EXPECT_EQ(d.dmpTrueGray, 67);
  EXPECT_EQ(d.dmpBrightness, 100);
  EXPECT_EQ(d.dmpContrast, 70);
  EXPECT_EQ(d.dmpMonoBrightness, 60);
  // Moving from the Colour page to the Mono page left the Colour page, which stores zero here, as
  // the rules test below shows on its own.
  EXPECT_EQ(d.dmp1014, 0);
}

TEST(QualitySheetTest, CancellingTheSubSheetKeepsTheSheetsValuesAndCustomOffBringsTheSlotBack) {
  SheetMachine machine(Model::A);
  write_marked_presets(machine);
  ScriptedUser user;
  // Radio 159 is mode 2, first variant, so slot 2 and brightness 12 are copied before custom
  // settings are switched on.
  user.then(Expect::sheet(kSheetCaption), [](Scene& s) { s.tab(u"Quality"); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(159); })  // mode 2: slot 2
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(166); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(167); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.tab(u"Colour"); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1113, 5); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.cancel(); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.ok(); });
  // Cancelling the sub-sheet throws away its five brightness steps: custom stays on (0x82) and the
  // brightness is still slot 2's 12.
  DRIVER_DEVMODE d = run_document_sheet(machine, user);
  EXPECT_EQ(d.dmpQualityMode, 0x82);
  EXPECT_EQ(d.dmpBrightness, 12);

  // Custom values survive while custom settings stay on; switching them off brings the slot back.
  ScriptedUser again;
  // The same machine, so this run and the next open on whatever the printer's DEVMODE holds, not
  // on the previous run's result.
  again.then(Expect::sheet(kSheetCaption), [](Scene& s) { s.tab(u"Quality"); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(166); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(167); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.tab(u"Colour"); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1113, 5); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.ok(); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.ok(); });
  d = run_document_sheet(machine, again);
  // The sheet opens on the printer's DEVMODE (brightness 50), whose values custom settings keep.
  EXPECT_EQ(d.dmpQualityMode, 0x80);
  // 50 + 5 steps: the custom value starts from the DEVMODE's own brightness, not from a slot.
  EXPECT_EQ(d.dmpBrightness, 55);

  ScriptedUser off;
  // As the run above, but custom settings are switched off again before OK, after the sub-sheet's
  // change was accepted.
  off.then(Expect::sheet(kSheetCaption), [](Scene& s) { s.tab(u"Quality"); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(166); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(167); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.tab(u"Colour"); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1113, 5); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.ok(); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(166); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.ok(); });
  d = run_document_sheet(machine, off);
  // Custom off gives back slot 0 (mode 0, first variant) and its brightness 10, so the sub-sheet's
  // 55 is lost.
  EXPECT_EQ(d.dmpQualityMode, 0x00);
  EXPECT_EQ(d.dmpBrightness, 10);
}

// ---- What prints is what the preview shows ----------------------------------------------------------

// The dot of a control's client area at (x, y), 0x00RRGGBB, from its top-level window's surface.
std::uint32_t dot_of(HWND top, HWND control, LONG x, LONG y) {
  // The whole top-level window is captured; the control's point is mapped to screen coordinates
  // and then made relative to the window's rectangle.
  std::vector<std::uint32_t> all;
  LONG width = 0;
  LONG height = 0;
  if (!winplat::testing::window_pixels(top, all, width, height)) return 0xFFFFFFFFu;
  RECT window{};
  GetWindowRect(top, &window);
  POINT p{x, y};
  MapWindowPoints(control, nullptr, &p, 1);
  const LONG px = p.x - window.left;
  const LONG py = p.y - window.top;
  // 0xFFFFFFFF never equals a 0x00RRGGBB dot, so a capture failure or a point outside the surface
  // cannot pass for a colour.
  if (px < 0 || py < 0 || px >= width || py >= height) return 0xFFFFFFFFu;
  return all[static_cast<std::size_t>(py * width + px)];
}

qumoc::Colour colour_of_dot(std::uint32_t dot) {
  // The narrowing casts keep the low byte of each shift, giving red, green and blue in that order.
  return {static_cast<std::uint8_t>(dot >> 16), static_cast<std::uint8_t>(dot >> 8), static_cast<std::uint8_t>(dot)};
}

// The colour of most inked dots of a rendered page.
qumoc::Colour main_ink(const qumoc::PageRaster& page) {
  // Only every seventh dot in each direction is sampled, and paper dots are skipped so the
  // background cannot win.
  std::map<std::uint32_t, std::size_t> counts;
  for (int y = 0; y < page.height(); y += 7) {
    for (int x = 0; x < page.width(); x += 7) {
      const qumoc::Colour c = page.dot(x, y);
      if (c != qumoc::kPaper) ++counts[static_cast<std::uint32_t>(c.red) << 16 | c.green << 8 | c.blue];
    }
  }
  // An empty page returns white; on a tie the smaller colour value wins, as the map is ordered and
  // only a strictly larger count replaces the best.
  std::uint32_t best = 0xFFFFFF;
  std::size_t most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) {
      most = count;
      best = colour;
    }
  }
  return colour_of_dot(best);
}

// Brightness +20 set on the Colour page, the preview's dot of the picture's centre colour, and
// the same colour printed as a filled box with the sheet's DEVMODE: the page shows the dot's colour.
TEST(QualitySheetTest, AJobPrintedWithTheSheetsBrightnessShowsThePreviewsColour) {
  SheetMachine machine(Model::A);
  // The library is loaded only to copy the bitmap into vectors and is freed at once; the picture
  // stays usable after FreeLibrary.
  HMODULE library = ui_test::load_driver_file(machine.root, u"dlgctl.dll");
  ASSERT_NE(library, nullptr);
  const ui_test::PreviewPicture picture = ui_test::read_preview_picture(library, kColourPreviewBitmap);
  FreeLibrary(library);
  // The mapping into the preview frame below divides by the picture's size, so its width is pinned
  // first.
  ASSERT_EQ(picture.width, 200);
  // A dot of the picture amid a block of its colour, nearest the centre, so that the preview's
  // stretch cannot land on another colour there.
  const auto uniform_around = [&](LONG x, LONG y) {
    const BYTE at = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
    for (LONG dy = -3; dy <= 3; ++dy) {
      for (LONG dx = -3; dx <= 3; ++dx) {
        if (picture.pixels[static_cast<std::size_t>((y + dy) * picture.width + x + dx)] != at) return false;
      }
    }
    return true;
  };
  LONG px = -1;
  LONG py = -1;
  long best = -1;
  // Squared distance from the centre; with a strict "less", the first uniform dot found in row
  // order wins among equally near ones.
  for (LONG y = 3; y < picture.height - 3; ++y) {
    for (LONG x = 3; x < picture.width - 3; ++x) {
      const long distance = (x - picture.width / 2) * (x - picture.width / 2) + (y - picture.height / 2) * (y - picture.height / 2);
      if ((best < 0 || distance < best) && uniform_around(x, y)) {
        best = distance;
        px = x;
        py = y;
      }
    }
  }
  ASSERT_GE(best, 0) << "the picture has no block of one colour";
  const BYTE index = picture.pixels[static_cast<std::size_t>(py * picture.width + px)];
  const auto& source = picture.table[index];
  // The table holds red, green, blue in that order, as read_preview_picture builds it.
  const COLORREF colour = RGB(source[0], source[1], source[2]);

  std::uint32_t previewed = 0;
  ScriptedUser user;
  // Driver colour matching is turned off so the printed colour depends on the brightness alone, as
  // the assertion on the matching mode confirms.
  user.then(Expect::sheet(kSheetCaption), [](Scene& s) { s.tab(u"Quality"); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(166); })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.page().click(167); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { s.tab(u"Colour"); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { EXPECT_TRUE(s.page().choose(1104, u"Off")); })
      .then(Expect::sheet(kSubSheetCaption), [](Scene& s) { step_slider_right(s.page(), 1113, 20); })
      .then(Expect::sheet(kSubSheetCaption), [&](Scene& s) {
        const HWND frame = s.page().item(kColourPreviewControl);
        RECT r{};
        GetClientRect(frame, &r);
        // The frame's dot whose picture dot is (px, py).
        const LONG w = r.right - r.left;
        const LONG h = r.bottom - r.top;
        // The centre of picture dot px scaled into the frame: with px 100, a picture 200 wide and
        // a frame 400 wide, (201 * 400) / 400 gives 201.
        previewed = dot_of(s.window(), frame, (2 * px + 1) * w / (2 * picture.width), (2 * py + 1) * h / (2 * picture.height));
        save_picture(s.window(), "quality_sheet_colour_brightness_plus20.png");
        s.ok();
      })
      .then(Expect::sheet(kSheetCaption), [](Scene& s) { s.ok(); });
  const DRIVER_DEVMODE d = run_document_sheet(machine, user);
  // Fatal checks, so the colour comparisons below rest on a known brightness of +20 (stored 70)
  // and matching off.
  ASSERT_EQ(d.dmpBrightness, 70);
  ASSERT_EQ(d.dmpColorMatchingMode, 0u);
  // The preview's dot is the formulas' colour (checked literally in the preview's own tests).
  EXPECT_EQ(colour_of_dot(previewed), qumoc::colour_of_value(AdjustColour(&d, colour)));

  // The printer DC takes the sheet's DEVMODE, so the driver renders the job with the same
  // brightness the preview used.
  HDC dc = CreateDCW(nullptr, machine.printer.c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(&d));
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Brightness";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  HBRUSH brush = CreateSolidBrush(colour);
  // Device coordinates on the page; the box is large enough that its ink is most of the sampled
  // dots.
  RECT box{600, 600, 2400, 2400};
  FillRect(dc, &box, brush);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // The job's spooled bytes are rendered back into pages; one page was printed, so one raster is
  // expected.
  const qumoc::RenderedStream printed = qumoc::render_stream(machine.root.job_bytes(machine.printer, static_cast<DWORD>(job)));
  ASSERT_EQ(printed.rasters.size(), 1u);
  EXPECT_EQ(main_ink(printed.rasters[0]), colour_of_dot(previewed));
}

// ---- The pages' own rules -------------------------------------------------------------------------

class QualityPageRules : public ui_test::QualityPageTest {
 protected:
  // A page of the template run by its handler, as its shell would.
  HWND handled_page(int id, BOOL (*handler)(SheetContext*, HWND, UINT, WPARAM, LPARAM)) {
    // The fixture's dialog procedure does nothing, so this WM_INITDIALOG call is the only thing
    // that fills the page.
    const HWND p = page(id);
    if (p != nullptr) handler(sheet_, p, WM_INITDIALOG, 0, 0);
    return p;
  }
  static LONG_PTR notify(BOOL (*handler)(SheetContext*, HWND, UINT, WPARAM, LPARAM), SheetContext* sheet, HWND page,
                         UINT code) {
    // The header comes from the page's parent as from a property sheet, and the handler's answer
    // is read from DWLP_MSGRESULT, where handlers leave it.
    NMHDR header{};
    header.hwndFrom = GetParent(page);
    header.code = code;
    handler(sheet, page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
    return GetWindowLongPtrW(page, DWLP_MSGRESULT);
  }
};

TEST_F(QualityPageRules, AnImportedLockDisablesTheModesUntilDefaults) {
  ASSERT_NE(sheet_, nullptr);
  for (int slot = 0; slot < kPresetSlotCount; ++slot) presets()[slot].Brightness = static_cast<BYTE>(10 + slot);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmp1004 = 0x85;          // locked by a settings file, slot 5
  d.dmpQualityMode = 0x11;   // mode 1, second variant, custom off
  d.dmpSaveToner = 1;
  d.dmpBrightness = 99;
  // The page is filled while the lock is set, so every control the lock touches starts disabled.
  const HWND p = handled_page(48, QualityPageHandler);
  ASSERT_NE(p, nullptr);
  Scene scene(p);
  EXPECT_FALSE(scene.enabled(157));
  EXPECT_FALSE(scene.enabled(153));
  EXPECT_FALSE(scene.enabled(164));
  EXPECT_FALSE(scene.enabled(166));
  EXPECT_FALSE(scene.enabled(167));
  EXPECT_EQ(scene.text(154), u"qty_mode2_d");
  EXPECT_EQ(scene.check(170), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(scene.text(165), u"[0:4000]");
  EXPECT_EQ(scene.text(162), u"[0:2164]");

  // Button 185 is Defaults: it clears the lock, the mode, the variant and the toner saving, copies
  // slot 0, enables the modes again and leaves the focus on itself.
  QualityPageHandler(sheet_, p, WM_COMMAND, MAKEWPARAM(185, BN_CLICKED), 0);
  EXPECT_EQ(d.dmpQualityMode, 0);
  EXPECT_EQ(d.dmp1004, 0);
  EXPECT_EQ(d.dmpSaveToner, 0);
  EXPECT_EQ(d.dmpBrightness, 10);  // slot 0
  EXPECT_TRUE(scene.enabled(157));
  EXPECT_TRUE(scene.enabled(166));
  // The settings button stays disabled because Defaults also leaves custom settings off.
  EXPECT_FALSE(scene.enabled(167));
  EXPECT_EQ(scene.check(157), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(scene.check(165), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(scene.check(170), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(scene.text(153), u"qty_mode1");
  EXPECT_EQ(GetFocus(), GetDlgItem(p, 185));
}

TEST_F(QualityPageRules, LeavingTheColourPageStoresZeroAndSlidersWriteTheirValuePlus50) {
  ASSERT_NE(sheet_, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  // A nonzero value beforehand, so that the zero afterwards can only come from leaving the page.
  d.dmp1014 = 9;
  const HWND p = handled_page(50, ColorPageHandler);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Scene(p).text(1103), u"[0:4005]");
  EXPECT_EQ(Scene(p).text(1109), u"[0:4006]");
  // PSN_KILLACTIVE answered with FALSE lets the sheet leave the page.
  EXPECT_EQ(notify(ColorPageHandler, sheet_, p, PSN_KILLACTIVE), FALSE);
  EXPECT_EQ(d.dmp1014, 0);

  struct Case {
    int slider;
    WPARAM bar;
    LONG shown;
    BYTE DRIVER_DEVMODE::*member;
    BYTE stored;
  };
  // Each stored value is the shown offset + 50: -50 gives 0, -1 gives 49, 7 gives 57.
  const Case cases[] = {
      {1113, 0, 50, &DRIVER_DEVMODE::dmpBrightness, 100},   {1116, 0, -50, &DRIVER_DEVMODE::dmpContrast, 0},
      {1119, 0, -1, &DRIVER_DEVMODE::dmpSaturation, 49},    {1130, 1, 7, &DRIVER_DEVMODE::dmpRedIntensity, 57},
      {1130, 2, -7, &DRIVER_DEVMODE::dmpGreenIntensity, 43}, {1130, 3, 0, &DRIVER_DEVMODE::dmpBlueIntensity, 50},
  };
  // One cache for all cases; before each notification a stale entry is planted, and its lookup
  // after the notification must find nothing.
  sheet_->ColourCacheRef = CreateColourCache();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slider * 10 + static_cast<int>(c.bar));
    const HWND slider = GetDlgItem(p, c.slider);
    // A single-bar slider takes its value in wParam; the three-bar slider 1130 takes bar 1, 2 or 3
    // in wParam and the value in lParam.
    if (c.bar == 0) SendMessageW(slider, MXBM_SETVALUE, static_cast<WPARAM>(static_cast<INT_PTR>(c.shown)), 0);
    else SendMessageW(slider, MXBM_SETVALUE, c.bar, static_cast<LPARAM>(c.shown));
    // A stale result in the cache is not drawn: the redraw after a change empties it first.
    StoreColourCache(sheet_->ColourCacheRef, 0x00123456, 0x00FFFFFF);
    ColorPageHandler(sheet_, p, MXBM_NOTIFY, static_cast<WPARAM>(c.slider), 0);
    EXPECT_EQ(d.*c.member, c.stored);
    DWORD result = 0;
    // A lookup result of 0 is taken here as the key not being found, so the redraw emptied the
    // cache.
    EXPECT_EQ(LookupColourCache(sheet_->ColourCacheRef, 0x00123456, &result), 0);
  }
  // Freed and cleared at the end, as the Defaults test does after each page.
  FreeColourCache(sheet_->ColourCacheRef);
  sheet_->ColourCacheRef = nullptr;
}

TEST_F(QualityPageRules, EachSubSheetPagesDefaultsResetsItsOwnGroupAndShowsIt) {
  ASSERT_NE(sheet_, nullptr);
  using Handler = BOOL (*)(SheetContext*, HWND, UINT, WPARAM, LPARAM);
  struct Case {
    const char* name;
    int page_template;
    Handler handler;
    int defaults;
    int combo;  // a combo box that shows the reset value
  };
  // Each case pairs a page's template and handler with its Defaults button and one combo box whose
  // selection must show the reset value.
  const Case cases[] = {
      {"Image", 49, ImagePageHandler, 1078, 1070},
      {"Colour", 50, ColorPageHandler, 1137, 1106},
      {"Mono", 51, MonoPageHandler, 1162, 1154},
  };
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again on each pass, because the previous page's Defaults has changed part of them.
    d.dmpImageQuality = 2;
    d.dmpColorDitherType = 263;
    d.dmpBrightness = 90;
    d.dmpMonoDitherType = 262;
    d.dmpMonoContrast = 5;
    const HWND p = handled_page(c.page_template, c.handler);
    ASSERT_NE(p, nullptr);
    c.handler(sheet_, p, WM_COMMAND, MAKEWPARAM(c.defaults, BN_CLICKED), 0);
    // The Defaults button keeps the focus after the click, as the Quality page's Defaults does.
    EXPECT_EQ(GetFocus(), GetDlgItem(p, c.defaults));
    const LRESULT shown = SendMessageW(GetDlgItem(p, c.combo), CB_GETCURSEL, 0, 0);
    // The item data of the selected entry is the value the combo box shows, compared with what
    // Defaults wrote into the DEVMODE.
    const LRESULT value = SendMessageW(GetDlgItem(p, c.combo), CB_GETITEMDATA, static_cast<WPARAM>(shown), 0);
    // Only the page's own group goes back to its factory values.
    if (c.page_template == 49) {
      EXPECT_NE(d.dmpImageQuality, 2);
      EXPECT_EQ(value, d.dmpImageQuality);
      EXPECT_EQ(d.dmpBrightness, 90);
    } else if (c.page_template == 50) {
      EXPECT_EQ(d.dmpColorDitherType, 259u);
      EXPECT_EQ(d.dmpBrightness, 50);
      EXPECT_EQ(value, 259);
      EXPECT_EQ(SendMessageW(GetDlgItem(p, 1113), MXBM_GETVALUE, 0, 0), 0);
      EXPECT_EQ(d.dmpMonoContrast, 5);
    } else {
      EXPECT_EQ(d.dmpMonoDitherType, 259u);
      EXPECT_EQ(d.dmpMonoContrast, 50);
      EXPECT_EQ(value, 259);
      EXPECT_EQ(d.dmpBrightness, 90);
    }
    // Initialising a page can leave a colour cache on the sheet, as the Image page's does in the
    // test below; it is freed and cleared before the next page.
    FreeColourCache(sheet_->ColourCacheRef);
    sheet_->ColourCacheRef = nullptr;
  }
}

TEST_F(QualityPageRules, TheImagePageOwnsTheCacheUntilApplyOrCancel) {
  ASSERT_NE(sheet_, nullptr);
  const HWND p = page(49);
  ASSERT_NE(p, nullptr);
  // PSN_APPLY and PSN_RESET both end the page: the cache goes in both cases, and only apply sets
  // kSheetPageApplied again.
  for (const UINT end : {static_cast<UINT>(PSN_APPLY), static_cast<UINT>(PSN_RESET)}) {
    SCOPED_TRACE(end == PSN_APPLY ? "apply" : "cancel");
    // Set before initialisation so the test can see WM_INITDIALOG clear it.
    sheet_->scFlags |= kSheetPageApplied;
    ImagePageHandler(sheet_, p, WM_INITDIALOG, 0, 0);
    EXPECT_NE(sheet_->ColourCacheRef, nullptr);
    EXPECT_EQ(sheet_->scFlags & kSheetPageApplied, 0u);
    // The label text shows the probe language library's string, so the page's labels were set by
    // the handler.
    EXPECT_EQ(Scene(p).text(1069), u"[0:4001]");
    notify(ImagePageHandler, sheet_, p, end);
    EXPECT_EQ(sheet_->ColourCacheRef, nullptr);
    EXPECT_EQ((sheet_->scFlags & kSheetPageApplied) != 0, end == PSN_APPLY);
  }
}

}  // namespace
