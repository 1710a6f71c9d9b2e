// The colour-adjustment preview: the adjustment formulas (integer division truncating toward
// zero) beside the graphics driver's own adjustment of the printed colours, the cache of adjusted
// colours with its colour and grey passes kept apart, and the preview drawn into a window on the
// true-colour and the 8-bit screen.
#include "quality_preview_picture.h"
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/preview/colour_preview.h"

#include "grfront/colour/colour_adjust.h"

#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

// The six colour settings and the two monochrome ones, 0..100 with 50 neutral.
struct Settings {
  BYTE brightness = 50, contrast = 50, saturation = 50, red = 50, green = 50, blue = 50;
  BYTE mono_brightness = 50, mono_contrast = 50;
};

DRIVER_DEVMODE devmode_with(const Settings& s) {
  DRIVER_DEVMODE d{};
  d.dmpBrightness = s.brightness;
  d.dmpContrast = s.contrast;
  d.dmpSaturation = s.saturation;
  d.dmpRedIntensity = s.red;
  d.dmpGreenIntensity = s.green;
  d.dmpBlueIntensity = s.blue;
  d.dmpMonoBrightness = s.mono_brightness;
  d.dmpMonoContrast = s.mono_contrast;
  return d;
}

std::string describe(COLORREF c) {
  return "(" + std::to_string(c & 0xFF) + ", " + std::to_string((c >> 8) & 0xFF) + ", " + std::to_string((c >> 16) & 0xFF) + ")";
}

// ---- The formulas ---------------------------------------------------------------------------------

TEST(ColourPreviewTest, AdjustColourTruncatesTowardZero) {
  struct Case {
    const char* name;
    Settings settings;
    COLORREF in;
    COLORREF out;
  };
  const Case cases[] = {
      {"every slider at its centre", {}, RGB(12, 200, 99), RGB(12, 200, 99)},
      {"brightness 100 lifts mid grey", {.brightness = 100}, RGB(128, 128, 128), RGB(203, 203, 203)},
      {"contrast 0 flattens dark grey", {.contrast = 0}, RGB(64, 64, 64), RGB(89, 89, 89)},
      {"contrast 100 keeps the middle", {.contrast = 100}, RGB(128, 128, 128), RGB(128, 128, 128)},
      {"saturation 0 on pure red", {.saturation = 0}, RGB(255, 0, 0), RGB(210, 13, 45)},
      {"red intensity 100 on black", {.red = 100}, RGB(0, 0, 0), RGB(50, 0, 0)},
      // (3 * -1) / 2 is -1, not -2: Y = (127 * 100) / 128 = 99 (flooring gives 98).
      {"brightness 49, the shift truncated", {.brightness = 49}, RGB(100, 100, 100), RGB(99, 99, 99)},
      // Negative colour differences: (53 * -28) / 128 is -11 and (-11 * 210) / 59 is -39.
      {"saturation 0 on pure blue", {.saturation = 0}, RGB(0, 0, 255), RGB(17, 0, 238)},
      // Red falls to -50 before the contrast: (78 * -50 * 2) / 256 is -30, so 20 (flooring gives 19).
      {"red intensity 0 with contrast 0 on black", {.contrast = 0, .red = 0}, RGB(0, 0, 0), RGB(20, 50, 50)},
      {"brightness +20 on a warm colour", {.brightness = 70}, RGB(200, 100, 50), RGB(229, 128, 79)},
      {"every setting at once", {.brightness = 30, .contrast = 70, .saturation = 80, .red = 40, .green = 60, .blue = 55},
       RGB(200, 100, 50), RGB(195, 62, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DRIVER_DEVMODE d = devmode_with(c.settings);
    EXPECT_EQ(describe(AdjustColour(&d, c.in)), describe(c.out));
  }
}

TEST(ColourPreviewTest, AdjustGreyTakesTheLuminanceThenTheMonochromeSettings) {
  struct Case {
    const char* name;
    Settings settings;
    COLORREF in;
    int out;
  };
  const Case cases[] = {
      {"white", {}, RGB(255, 255, 255), 255},
      {"pure red", {}, RGB(255, 0, 0), 76},
      {"mid grey at brightness 100", {.mono_brightness = 100}, RGB(128, 128, 128), 203},
      // The shift of 49 is -1, then (78 * 99 * 2) / 256 + 50 = 110 (flooring the shift gives 109).
      {"brightness 49 and contrast 0", {.mono_brightness = 49, .mono_contrast = 0}, RGB(100, 100, 100), 110},
      {"colour settings are not the grey pass's", {.brightness = 100, .contrast = 0}, RGB(128, 128, 128), 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DRIVER_DEVMODE d = devmode_with(c.settings);
    EXPECT_EQ(AdjustGrey(&d, c.in), c.out);
  }
}

// A spread of settings: the extremes, both sides of the centre and a fixed pseudo-random walk.
std::vector<Settings> settings_spread() {
  std::vector<Settings> out;
  const BYTE levels[] = {0, 1, 25, 49, 50, 51, 70, 99, 100};
  for (BYTE v : levels) {
    out.push_back({.brightness = v});
    out.push_back({.contrast = v});
    out.push_back({.saturation = v});
    out.push_back({.red = v, .green = static_cast<BYTE>(100 - v), .blue = v});
  }
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<BYTE>((seed >> 16) % 101);
  };
  for (int i = 0; i < 60; ++i) out.push_back({next(), next(), next(), next(), next(), next(), next(), next()});
  return out;
}

// The printer's adjustment leaves pure black and pure white alone; every other colour gets the
// same result from the preview's formulas as from the graphics driver's.
TEST(ColourPreviewTest, TheColourPassAgreesWithTheGraphicsDriversAdjustment) {
  std::size_t compared = 0;
  for (const Settings& s : settings_spread()) {
    const DRIVER_DEVMODE d = devmode_with(s);
    for (int r = 0; r < 256; r += 17) {
      for (int g = 0; g < 256; g += 17) {
        for (int b = 0; b < 256; b += 17) {
          const COLORREF c = RGB(r, g, b);
          if (c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) continue;
          const DWORD printed = AdjustRGB(s.brightness, s.contrast, s.saturation, s.red, s.green, s.blue, c);
          ASSERT_EQ(describe(AdjustColour(&d, c)), describe(printed))
              << "settings " << int(s.brightness) << " " << int(s.contrast) << " " << int(s.saturation) << " "
              << int(s.red) << " " << int(s.green) << " " << int(s.blue);
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 390000u);
}

TEST(ColourPreviewTest, BlackAndWhiteDifferFromThePrinterOnlyUnderContrastOrIntensity) {
  // Brightness and saturation keep black and white in both; the balances and contrast move them
  // in the preview, while the printer keeps them as they are.
  for (BYTE v : {0, 30, 70, 100}) {
    for (const Settings& s : {Settings{.brightness = v}, Settings{.saturation = v}}) {
      const DRIVER_DEVMODE d = devmode_with(s);
      EXPECT_EQ(AdjustColour(&d, RGB(0, 0, 0)), RGB(0, 0, 0));
      EXPECT_EQ(AdjustColour(&d, RGB(255, 255, 255)), RGB(255, 255, 255));
    }
  }
  const DRIVER_DEVMODE red = devmode_with({.red = 100});
  EXPECT_EQ(describe(AdjustColour(&red, RGB(0, 0, 0))), "(50, 0, 0)");
  EXPECT_EQ(describe(AdjustRGB(50, 50, 50, 100, 50, 50, RGB(0, 0, 0))), "(0, 0, 0)");
  const DRIVER_DEVMODE flat = devmode_with({.contrast = 0});
  EXPECT_EQ(describe(AdjustColour(&flat, RGB(255, 255, 255))), "(205, 205, 205)");
  EXPECT_EQ(describe(AdjustRGB(50, 0, 50, 50, 50, 50, RGB(255, 255, 255))), "(255, 255, 255)");
}

// A monochrome job is adjusted by brightness and contrast alone and printed in grey: on greys (the
// grey preview's picture holds nothing else) the grey pass gives exactly the printer's level. On
// colours the two part ways: the printer adjusts a colour and greys it afterwards, the preview
// greys first, so a saturated colour at extreme settings can differ widely (magenta at brightness
// 0 and contrast 100: 95 printed, 9 previewed); on average they stay near.
TEST(ColourPreviewTest, TheGreyPassAgreesWithTheGraphicsDriversMonochromeAdjustment) {
  int worst = 0;
  long long total = 0;
  long long count = 0;
  for (const Settings& s : settings_spread()) {
    const DRIVER_DEVMODE d = devmode_with(s);
    for (int v = 1; v < 255; ++v) {
      const COLORREF grey = RGB(v, v, v);
      ASSERT_EQ(AdjustGrey(&d, grey), AdjustBC(s.mono_brightness, s.mono_contrast, grey) & 0xFF)
          << "level " << v << " settings " << int(s.mono_brightness) << " " << int(s.mono_contrast);
    }
    for (int r = 0; r < 256; r += 51) {
      for (int g = 0; g < 256; g += 51) {
        for (int b = 0; b < 256; b += 51) {
          const COLORREF c = RGB(r, g, b);
          if (c == RGB(0, 0, 0) || c == RGB(255, 255, 255)) continue;
          const DWORD adjusted = AdjustBC(s.mono_brightness, s.mono_contrast, c);
          // The printer's grey of an adjusted colour (the halftoning's weighting).
          const int printed = static_cast<int>(5 * (adjusted & 0xFF) + 9 * ((adjusted >> 8) & 0xFF) + 2 * ((adjusted >> 16) & 0xFF)) / 16;
          worst = std::max(worst, std::abs(printed - AdjustGrey(&d, c)));
          total += std::abs(printed - AdjustGrey(&d, c));
          ++count;
        }
      }
    }
  }
  RecordProperty("worst_grey_difference", worst);
  ASSERT_GT(count, 0);
  EXPECT_LE(static_cast<double>(total) / static_cast<double>(count), 10.0);
}

// ---- The cache --------------------------------------------------------------------------------------

TEST(ColourPreviewTest, TheCacheHoldsOneColourAnEntryAndKeepsThePassesApart) {
  ColourCache* cache = CreateColourCache();
  ASSERT_NE(cache, nullptr);
  DWORD result = 7;
  EXPECT_EQ(LookupColourCache(cache, RGB(1, 2, 3), &result), 0);
  EXPECT_EQ(StoreColourCache(cache, RGB(1, 2, 3), 0x112233), 1);
  EXPECT_EQ(LookupColourCache(cache, RGB(1, 2, 3), &result), 1);
  EXPECT_EQ(result, 0x112233u);
  // A colour 1,999 further on takes the same entry and replaces the first.
  const DWORD neighbour = RGB(1, 2, 3) + kColourCacheEntries;
  StoreColourCache(cache, neighbour, 0x445566);
  EXPECT_EQ(LookupColourCache(cache, RGB(1, 2, 3), &result), 0);
  EXPECT_EQ(LookupColourCache(cache, neighbour, &result), 1);
  EXPECT_EQ(result, 0x445566u);
  // The grey pass's result for a colour is not the colour pass's.
  StoreColourCache(cache, RGB(9, 9, 200) | kGreyPassKey, 0x303030);
  EXPECT_EQ(LookupColourCache(cache, RGB(9, 9, 200), &result), 0);
  ClearColourCache(cache);
  EXPECT_EQ(LookupColourCache(cache, neighbour, &result), 0);
  FreeColourCache(cache);
  // Without a cache nothing is found and nothing stored.
  EXPECT_EQ(LookupColourCache(nullptr, 1, &result), 0);
  EXPECT_EQ(StoreColourCache(nullptr, 1, 2), 0);
  ClearColourCache(nullptr);
  FreeColourCache(nullptr);
}

// ---- Drawing ----------------------------------------------------------------------------------------

SheetContext* g_sheet = nullptr;
int g_missing_bitmap = 0;  // when set, the picture every frame asks for

// The preview's frame: a window that draws nothing itself, so what the preview draws stays.
LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    const int id = GetDlgCtrlID(hwnd);
    const int bitmap = g_missing_bitmap != 0             ? g_missing_bitmap
                       : id == kColourPreviewControl ? kColourPreviewBitmap
                                                     : kGreyPreviewBitmap;
    if (g_sheet != nullptr) DrawColourPreview(GetParent(hwnd), g_sheet, id, bitmap);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

using Picture = ui_test::PreviewPicture;

class PreviewTest : public ::testing::TestWithParam<DWORD> {
 protected:
  void SetUp() override {
    winplat::testing::MachineOptions options;
    options.screen_bits_per_pixel = GetParam();
    machine_ = std::make_unique<UiMachine>(Model::A, options);
    winplat::testing::reset_user_state();
    module_ = ui_test::make_module(Model::A);
    module_->dialog_library = ui_test::install_and_load(machine_->root, u"dlgctl.dll", "dlgctl");
    ASSERT_NE(module_->dialog_library, nullptr);
    const auto create_palette =
        winplat::proc_cast<HPALETTE(WINAPI*)()>(GetProcAddress(module_->dialog_library, "CreateMXBPalette"));
    ASSERT_NE(create_palette, nullptr);
    module_->palette = create_palette();
    sheet_ = CreateSheetContext(module_.get(), nullptr, machine_->printer.c_str(), nullptr, 0);
    ASSERT_NE(sheet_, nullptr);
    sheet_->ColourCacheRef = CreateColourCache();
    g_sheet = sheet_;
    g_missing_bitmap = 0;

    WNDCLASSW frame{};
    frame.lpfnWndProc = frame_proc;
    frame.lpszClassName = u"PreviewTestFrame";
    RegisterClassW(&frame);
    page_ = ui_test::plain_window(u"PreviewTestPage", u"Colour", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 460, 220, true);
    ASSERT_NE(page_, nullptr);
  }

  void TearDown() override {
    g_sheet = nullptr;
    winplat::testing::reset_user_state();
    if (sheet_ != nullptr) {
      FreeColourCache(sheet_->ColourCacheRef);
      sheet_->scFlags &= ~kSheetValid;
      FreeSheetContext(sheet_);
    }
    if (module_ != nullptr) {
      if (module_->palette != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(module_->palette));
      if (module_->dialog_library != nullptr) FreeLibrary(module_->dialog_library);
      module_->dialog_library = nullptr;
    }
    module_.reset();
    machine_.reset();
  }

  HWND frame(int id, RECT r) const {
    return CreateWindowExW(0, u"PreviewTestFrame", u"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, page_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }

  Picture picture(int id) const { return ui_test::read_preview_picture(module_->dialog_library, id); }

  // The dots (0x00RRGGBB) of a child's client area on the page's surface.
  std::vector<std::uint32_t> dots_of(HWND control) const {
    std::vector<std::uint32_t> all;
    LONG width = 0;
    LONG height = 0;
    winplat::testing::window_pixels(page_, all, width, height);
    RECT window{};
    GetWindowRect(page_, &window);
    RECT r{};
    GetClientRect(control, &r);
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&r), 2);
    std::vector<std::uint32_t> out;
    for (LONG y = r.top - window.top; y < r.bottom - window.top; ++y) {
      for (LONG x = r.left - window.left; x < r.right - window.left; ++x) {
        out.push_back(x >= 0 && y >= 0 && x < width && y < height ? all[static_cast<std::size_t>(y * width + x)] : 0xFFFFFFFFu);
      }
    }
    return out;
  }

  static std::uint32_t dot(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

  std::filesystem::path output_folder() const { return ui_test::picture_folder(); }

  std::unique_ptr<UiMachine> machine_;
  ui_test::ModulePtr module_;
  SheetContext* sheet_ = nullptr;
  HWND page_ = nullptr;
};

class TrueColourPreviewTest : public PreviewTest {};

TEST_P(TrueColourPreviewTest, EachDotShowsItsTableColourAdjusted) {
  const Picture p = picture(kColourPreviewBitmap);
  ASSERT_EQ(p.width, 200);
  ASSERT_EQ(p.height, 144);
  ASSERT_EQ(p.table.size(), 256u);
  sheet_->scDevMode->dmpBrightness = 70;
  sheet_->scDevMode->dmpBlueIntensity = 35;
  const HWND preview = frame(kColourPreviewControl, {8, 8, 208, 152});
  ASSERT_TRUE(winplat::testing::pump_messages());
  const auto dots = dots_of(preview);
  ASSERT_EQ(dots.size(), 200u * 144u);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const auto& c = p.table[p.pixels[i]];
    wrong += dots[i] != dot(AdjustColour(sheet_->scDevMode, RGB(c[0], c[1], c[2])));
  }
  EXPECT_EQ(wrong, 0u);
  // The cache now holds the table's colours under the colour pass.
  DWORD result = 0;
  const auto& first = p.table[p.pixels[0]];
  ASSERT_EQ(LookupColourCache(sheet_->ColourCacheRef, RGB(first[0], first[1], first[2]), &result), 1);
  EXPECT_EQ(result, AdjustColour(sheet_->scDevMode, RGB(first[0], first[1], first[2])));
}

TEST_P(TrueColourPreviewTest, TheGreyPassDrawsGreyLevelsAndAStaleEntryIsReplaced) {
  const Picture p = picture(kGreyPreviewBitmap);
  ASSERT_EQ(p.table.size(), 256u);
  // Its table holds greys only, on which the grey pass is the printer's own adjustment.
  for (const auto& e : p.table) ASSERT_TRUE(e[0] == e[1] && e[1] == e[2]);
  sheet_->scDevMode->dmpMonoContrast = 80;
  // An entry that holds another colour of the same index is recomputed and replaced.
  const auto& c = p.table[p.pixels[0]];
  const DWORD source = RGB(c[0], c[1], c[2]) | kGreyPassKey;
  StoreColourCache(sheet_->ColourCacheRef, source + kColourCacheEntries, 0x00ABCDEF);
  // A colour-pass result for the same colour is not taken by the grey pass.
  StoreColourCache(sheet_->ColourCacheRef, RGB(c[0], c[1], c[2]), 0x000000FF);
  const HWND preview = frame(kGreyPreviewControl, {8, 8, 208, 152});
  ASSERT_TRUE(winplat::testing::pump_messages());
  const auto dots = dots_of(preview);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const auto& e = p.table[p.pixels[i]];
    const DWORD level = AdjustGrey(sheet_->scDevMode, RGB(e[0], e[1], e[2]));
    wrong += dots[i] != (level << 16 | level << 8 | level);
  }
  EXPECT_EQ(wrong, 0u);
  DWORD result = 0;
  ASSERT_EQ(LookupColourCache(sheet_->ColourCacheRef, source, &result), 1);
  const DWORD level = AdjustGrey(sheet_->scDevMode, RGB(c[0], c[1], c[2]));
  EXPECT_EQ(result, level | level << 8 | level << 16);
}

TEST_P(TrueColourPreviewTest, AFrameOfAnotherSizeGetsThePictureStretched) {
  const HWND preview = frame(kColourPreviewControl, {8, 8, 108, 80});
  ASSERT_TRUE(winplat::testing::pump_messages());
  const Picture p = picture(kColourPreviewBitmap);
  const auto dots = dots_of(preview);
  ASSERT_EQ(dots.size(), 100u * 72u);
  // Nearest neighbour at half size: every dot is one of the two by two picture dots it covers.
  std::size_t wrong = 0;
  for (int y = 0; y < 72; ++y) {
    for (int x = 0; x < 100; ++x) {
      bool found = false;
      for (int i = 0; i < 4; ++i) {
        const auto& c = p.table[p.pixels[static_cast<std::size_t>((2 * y + i / 2) * 200 + 2 * x + i % 2)]];
        found = found || dots[static_cast<std::size_t>(y * 100 + x)] == dot(RGB(c[0], c[1], c[2]));
      }
      wrong += found ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST_P(TrueColourPreviewTest, WithoutTheLibrarysPictureNothingIsDrawn) {
  const HMODULE library = module_->dialog_library;
  module_->dialog_library = nullptr;
  const HWND preview = frame(kColourPreviewControl, {8, 8, 208, 152});
  ASSERT_TRUE(winplat::testing::pump_messages());
  module_->dialog_library = library;
  g_missing_bitmap = 4321;  // no such picture either
  InvalidateRect(preview, nullptr, TRUE);
  ASSERT_TRUE(winplat::testing::pump_messages());
  const auto dots = dots_of(preview);
  const std::set<std::uint32_t> seen(dots.begin(), dots.end());
  EXPECT_EQ(seen.size(), 1u);  // the page's face, untouched
}

INSTANTIATE_TEST_SUITE_P(Screen, TrueColourPreviewTest, ::testing::Values(32u));

// Both screens, brightness +20 on the colour preview with the grey preview beside it, as PNG.
TEST_P(PreviewTest, PictureAtBrightnessPlus20) {
  sheet_->scDevMode->dmpBrightness = 70;  // the slider shows +20
  sheet_->scDevMode->dmpMonoBrightness = 70;
  frame(kColourPreviewControl, {8, 8, 208, 152});
  ASSERT_TRUE(winplat::testing::pump_messages());
  // The reference: the same picture on the true-colour screen's arithmetic.
  const Picture p = picture(kColourPreviewBitmap);
  const auto dots = dots_of(GetDlgItem(page_, kColourPreviewControl));
  std::set<std::uint32_t> colours(dots.begin(), dots.end());
  long long error = 0;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const auto& c = p.table[p.pixels[i]];
    const COLORREF want = AdjustColour(sheet_->scDevMode, RGB(c[0], c[1], c[2]));
    const int dr = static_cast<int>((dots[i] >> 16) & 0xFF) - static_cast<int>(want & 0xFF);
    const int dg = static_cast<int>((dots[i] >> 8) & 0xFF) - static_cast<int>((want >> 8) & 0xFF);
    const int db = static_cast<int>(dots[i] & 0xFF) - static_cast<int>((want >> 16) & 0xFF);
    error += std::abs(dr) + std::abs(dg) + std::abs(db);
  }
  const double mean_error = static_cast<double>(error) / static_cast<double>(dots.size());
  RecordProperty("mean_error", std::to_string(mean_error));
  // A window DC on the 8-bit screen is a palette device, as the preview's palette branch expects.
  const HDC dc = GetDC(page_);
  const bool palette_device = (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0;
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES), static_cast<int>(GetParam()));
  ReleaseDC(page_, dc);
  EXPECT_EQ(palette_device, GetParam() == 8);
  if (GetParam() == 8) {
    // The palette screen shows at most 256 colours, near the adjusted ones.
    EXPECT_LE(colours.size(), 256u);
    EXPECT_LT(mean_error, 40.0);
  } else {
    EXPECT_EQ(mean_error, 0.0);
  }
  frame(kGreyPreviewControl, {236, 8, 436, 152});
  ASSERT_TRUE(winplat::testing::pump_messages());
  const auto name = "colour_preview_brightness_plus20_" + std::to_string(GetParam()) + "bit.png";
  EXPECT_TRUE(winplat::testing::save_png(page_, output_folder() / name));
}

INSTANTIATE_TEST_SUITE_P(Screen, PreviewTest, ::testing::Values(32u, 8u),
                         [](const auto& info) { return std::to_string(info.param) + "Bit"; });

}  // namespace
