// The PDEV through the loaded driver: what the engine is told about the device at each
// resolution and colour mode, the surfaces, and every way DrvEnablePDEV can fail leaving
// memory as it found it.
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "rules/driver_devmode.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using winplat::testing::DdiHost;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

// The queue name used to install the driver package in the test machine, to load the host and as
// the device name given to DrvEnablePDEV, OpenPrinterW and CreateDCW, so every call refers to the
// same queue.
constexpr const char16_t* kPrinter = u"Quelm Office";

// Counts the live GlobalAlloc blocks the harness tracks; the failure test compares this count
// before and after each enable, so any block left behind shows as a difference.
long long live_global_blocks() { return winplat::testing::global_memory_counts().live_blocks; }

// An application's record with the public part only, asking for a resolution and colour mode.
DRIVER_DEVMODE application_devmode(SHORT dpi, SHORT color) {
  // Value-initialised, so every field not set below is zero, including any private part;
  // dmDriverExtra of 0 says there is none.
  DRIVER_DEVMODE dm{};
  dm.dmSpecVersion = 0x401;
  dm.dmSize = 220;
  dm.dmDriverExtra = 0;
  // Only these three fields are marked as set, so the driver takes resolution and colour from the
  // application and supplies everything else itself.
  dm.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
  dm.dmPrintQuality = dpi;
  // Print quality and Y resolution both carry the dpi, so the X and Y resolutions asked for agree.
  dm.dmYResolution = dpi;
  dm.dmColor = color;
  return dm;
}

// Every TEST_P runs once per driver model listed in the instantiation below, and SetUp installs
// that model's package, so the same expectations must hold for both.
class PdevTest : public ::testing::TestWithParam<winplat::testing::DriverModel> {
 protected:
  void SetUp() override {
    // The order matters: the package must be installed before the host can load it, the driver
    // enabled before its hooks are looked up, and the printer opened because enable() passes that
    // handle.
    root_.install_driver(winplat::testing::driver_package(GetParam()), kPrinter);
    host_ = DdiHost::load_for_printer(root_, kPrinter);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(host_->enable_driver());
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
  }
  void TearDown() override {
    // Faults are cleared first, so a fault left armed by a failing test cannot hit ClosePrinter,
    // the host's unloading or the next test.
    winplat::testing::clear_faults();
    // printer_ stays null when SetUp stopped before OpenPrinterW, so only an opened handle is
    // closed.
    if (printer_ != nullptr) ClosePrinter(printer_);
    host_.reset();
  }

  // Calls DrvEnablePDEV with the fixture's gdi_, info_ and patterns_ buffers; the sizes default to
  // the full records, but a test may pass smaller ones to check that the driver copies no more
  // than it is told.
  DHPDEV enable(DRIVER_DEVMODE* devmode, ULONG caps_size = sizeof(GDIINFO), ULONG info_size = sizeof(DEVINFO)) {
    // Seeded with a non-null marker, so a test can tell whether the driver wrote the pattern
    // array.
    patterns_[0] = reinterpret_cast<HSURF>(this);
    return host_->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
        reinterpret_cast<DEVMODEW*>(devmode), nullptr, HS_DDI_MAX, patterns_, caps_size, &gdi_, info_size, &info_,
        nullptr, const_cast<LPWSTR>(kPrinter), printer_);
  }
  // pdev must come from enable() on this same host.
  void disable(DHPDEV pdev) { host_->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev); }

  MachineRoot root_;
  std::unique_ptr<DdiHost> host_;
  HANDLE printer_ = nullptr;
  GDIINFO gdi_{};
  DEVINFO info_{};
  HSURF patterns_[HS_DDI_MAX] = {};
};

TEST_P(PdevTest, DescribesTheDeviceFromTheRevisedDevmode) {
  {
    // 2 asks for colour; any other value here would expect the 1bpp halftone format instead.
    const SHORT color = 2;
    DRIVER_DEVMODE devmode = application_devmode(600, color);
    // Filling with 0xCC makes any field the driver leaves unwritten visible; the zero checks of
    // ulVRefresh and pHTPatA rely on it.
    std::memset(&gdi_, 0xCC, sizeof gdi_);
    std::memset(&info_, 0xCC, sizeof info_);
    DHPDEV pdev = enable(&devmode);
    ASSERT_NE(pdev, nullptr) << GetLastError();

    EXPECT_EQ(gdi_.ulVersion, 0x310u);
    EXPECT_EQ(gdi_.ulLogPixelsX, 600u);
    EXPECT_EQ(gdi_.ulLogPixelsY, 600u);
    // The diagonal of equal X and Y steps: √(600² + 600²) ≈ 848.5, truncated. The style step is
    // dpi / 25, so 600 / 25 = 24.
    EXPECT_EQ(gdi_.ulAspectXY, 848u);
    EXPECT_EQ(gdi_.denStyleStep, 24);
    EXPECT_EQ(gdi_.ulHTPatternSize, 7u);
    EXPECT_EQ(gdi_.ulHTOutputFormat, color == 2 ? ULONG{HT_FORMAT_4BPP} : ULONG{HT_FORMAT_1BPP});
    // The printable area in dots and the engine's millimetre size agree.
    EXPECT_GT(gdi_.ulHorzRes, 0u);
    // Millimetres are dots · 25.4 / dpi; the tolerance of 1 allows for the driver's integer
    // rounding.
    EXPECT_NEAR(double(gdi_.ulHorzSize), gdi_.ulHorzRes * 25.4 / 600, 1.0);
    EXPECT_NEAR(double(gdi_.ulVertSize), gdi_.ulVertRes * 25.4 / 600, 1.0);
    // Fields the description leaves alone are zero, not what the engine had in them.
    EXPECT_EQ(gdi_.ulVRefresh, 0u);
    EXPECT_EQ(gdi_.pHTPatA, nullptr);

    EXPECT_NE(info_.flGraphicsCaps & GCAPS_HALFTONE, 0u);
    EXPECT_EQ(info_.iDitherFormat, ULONG(BMF_24BPP));
    EXPECT_EQ(info_.cFonts, 4u);  // the four resident printer fonts
    EXPECT_NE(info_.hpalDefault, nullptr);
    EXPECT_EQ(info_.flGraphicsCaps2, 0u);
    // The driver supplies no standard patterns.
    EXPECT_EQ(patterns_[0], nullptr);
    // Colours are processed from enable on, through the PDEV's caches.
    const auto* record = reinterpret_cast<const PDEV*>(pdev);
    // DHPDEV is the driver's own record, so it is read directly through the PDEV layout from
    // pdev.h.
    EXPECT_EQ(record->color.processing, 1);
    EXPECT_NE(record->color.text, nullptr);
    // ASSERT rather than EXPECT, because the next line dereferences images.
    ASSERT_NE(record->color.images, nullptr);
    EXPECT_NE(record->color.images->b, nullptr);

    disable(pdev);
  }
}

// A printer DC runs the whole lifecycle: enable, complete, surface, and back.
TEST_P(PdevTest, PrinterDcEnablesTheSurfaceAndAnswersFromTheDescription) {
  // With no devmode given, the 600 that GetDeviceCaps reports comes from the driver's own settings
  // through the GDIINFO it filled.
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
  EXPECT_TRUE(DeleteDC(dc));
}

TEST_P(PdevTest, CopiesNoMoreThanTheEngineRecordsHold) {
  DRIVER_DEVMODE devmode = application_devmode(600, 2);
  std::memset(&gdi_, 0xCC, sizeof gdi_);
  std::memset(&info_, 0xCC, sizeof info_);
  // The sizes end at ulLogPixelsX and lfDefaultFont: fields before those offsets (ulVersion,
  // flGraphicsCaps) must be written, and everything from there on must keep the 0xCC fill.
  DHPDEV pdev = enable(&devmode, offsetof(GDIINFO, ulLogPixelsX), offsetof(DEVINFO, lfDefaultFont));
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(gdi_.ulVersion, 0x310u);
  EXPECT_EQ(gdi_.ulLogPixelsX, 0xCCCCCCCCu);
  EXPECT_NE(info_.flGraphicsCaps & GCAPS_HALFTONE, 0u);
  EXPECT_EQ(info_.cFonts, 0xCCCCCCCCu);
  disable(pdev);
}

TEST_P(PdevTest, EveryFailedEnableLeavesMemoryAsItWas) {
  DRIVER_DEVMODE devmode = application_devmode(600, 2);
  // A first PDEV builds the context and the heap's pools; what follows must leave no more.
  disable(enable(&devmode));
  const long long baseline = live_global_blocks();

  unsigned failures = 0;
  // Fails the nth GlobalAlloc for n = 1, 2, … until an enable succeeds, which means n has passed
  // the number of allocations enable makes; each earlier n takes a different failure path. 100
  // bounds the loop.
  for (unsigned n = 1; n < 100; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    // Cleared before arming, so the fault's call count starts at this enable.
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(Fault::GlobalAlloc, n);
    // Zeroed so that a failure which sets no error code is caught by the check below.
    SetLastError(0);
    DHPDEV pdev = enable(&devmode);
    // Cleared straight after enable, so neither disable nor the count is hit by the fault.
    winplat::testing::clear_faults();
    if (pdev != nullptr) {
      disable(pdev);
      // A full enable and disable must also return to the baseline before the loop ends.
      EXPECT_EQ(live_global_blocks(), baseline);
      break;
    }
    ++failures;
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(live_global_blocks(), baseline);
  }
  // Proves the loop really exercised failure paths rather than succeeding at n = 1.
  EXPECT_GT(failures, 0u);

  // No printer handle: refused before anything is taken.
  DHPDEV pdev = host_->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      reinterpret_cast<DEVMODEW*>(&devmode), nullptr, HS_DDI_MAX, patterns_, sizeof gdi_, &gdi_, sizeof info_, &info_,
      nullptr, const_cast<LPWSTR>(kPrinter), nullptr);
  EXPECT_EQ(pdev, nullptr);
  // The unchanged count shows that the handle is checked before any allocation.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(live_global_blocks(), baseline);
}

TEST_P(PdevTest, HooksRefuseANullPdev) {
  SetLastError(0);
  // DrvCompletePDEV returns nothing, so the error code is the only sign that it refused.
  host_->hook_as<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(nullptr, nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  SetLastError(0);
  EXPECT_EQ(host_->hook_as<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  DRIVER_DEVMODE devmode = application_devmode(600, 1);
  DHPDEV pdev = enable(&devmode);
  ASSERT_NE(pdev, nullptr);
  SetLastError(0);
  // A null target PDEV is refused with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(host_->hook_as<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(pdev, nullptr));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  // No document started: nothing to carry over.
  DHPDEV second = enable(&devmode);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(host_->hook_as<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(pdev, second));
  disable(second);
  disable(pdev);
}

// Names the two instances A and B, so failure output shows which driver model failed.
INSTANTIATE_TEST_SUITE_P(Models, PdevTest,
                         ::testing::Values(winplat::testing::DriverModel::A, winplat::testing::DriverModel::B),
                         [](const auto& info) {
                           return info.param == winplat::testing::DriverModel::A ? std::string("A")
                                                                                 : std::string("B");
                         });

// ---- The description of a PDEV built by hand ------------------------------------------------

struct ResolutionCase {
  SHORT dpi;
  // Expected ulAspectXY.
  ULONG aspect_xy;
  // Expected denStyleStep.
  LONG style_denominator;
  // Expected ulHTPatternSize.
  ULONG pattern_size;
};

TEST(DeviceDescriptionTest, GdiInfoAndDevInfoAtEachResolutionInColourAndMono) {
  // Aspect and style step double with each doubling of dpi; the pattern sizes follow
  // HalftonePatternSize: 300 falls in 180–399 (5), 600 in 400–899 (7), 1200 in 1200–1799 (11).
  const ResolutionCase cases[] = {{300, 424, 12, 5}, {600, 848, 24, 7}, {1200, 1696, 48, 11}};
  for (const ResolutionCase& c : cases) {
    for (SHORT color : {SHORT{1}, SHORT{2}}) {
      SCOPED_TRACE(std::to_string(c.dpi) + " dpi, dmColor " + std::to_string(color));
      // Built directly rather than through DrvEnablePDEV, so the fill functions see exactly the
      // devmode set here.
      auto pdev = std::make_unique<PDEV>();
      DRIVER_DEVMODE& dm = pdev->devmode;
      dm.dmPrintQuality = c.dpi;
      dm.dmYResolution = c.dpi;
      dm.dmColor = color;
      dm.dmPaperSize = 9;
      // An A4 page with 4.2 mm margins, in dots at this resolution.
      dm.dmpSourceImageWidth = static_cast<SHORT>(2010 * c.dpi / 254);
      dm.dmpSourceImageHeight = static_cast<SHORT>(2886 * c.dpi / 254);
      // Tenths of a millimetre to dots: at 600 dpi the sheet width is 2100 · 600 / 254 = 4960 and
      // the image width 2010 · 600 / 254 = 4748.
      dm.dmpSheetWidth = static_cast<SHORT>(2100 * c.dpi / 254);
      dm.dmpSheetHeight = static_cast<SHORT>(2970 * c.dpi / 254);
      // dpi / 6 dots is 100 at 600 dpi, about 4.23 mm.
      dm.dmpMarginX = static_cast<SHORT>(c.dpi / 6);
      dm.dmpMarginY = static_cast<SHORT>(c.dpi / 6);
      dm.dmpLayoutVersion = color == 2 ? 0x0308 : 0x0101;
      // Derives the job settings from the devmode before the descriptions are filled, the order
      // both tests here keep.
      PdevJobSettings(pdev.get());

      GDIINFO gdi;
      std::memset(&gdi, 0xCC, sizeof gdi);
      FillGdiInfo(pdev.get(), sizeof gdi, &gdi);
      EXPECT_EQ(gdi.ulVersion, 0x310u);
      EXPECT_EQ(gdi.ulTechnology, ULONG{DT_RASPRINTER});
      EXPECT_EQ(gdi.ulHorzRes, ULONG(dm.dmpSourceImageWidth));
      EXPECT_EQ(gdi.ulVertRes, ULONG(dm.dmpSourceImageHeight));
      // At 600 dpi: 4748 · 254 / 600 = 2009, then / 10 = 200 mm.
      EXPECT_EQ(gdi.ulHorzSize, ULONG(dm.dmpSourceImageWidth * 254 / c.dpi / 10));
      EXPECT_EQ(gdi.ulVertSize, ULONG(dm.dmpSourceImageHeight * 254 / c.dpi / 10));
      // Colour reports 8 bits per pixel over 3 planes; mono reports 1 of each.
      EXPECT_EQ(gdi.cBitsPixel, color == 2 ? 8u : 1u);
      EXPECT_EQ(gdi.cPlanes, color == 2 ? 3u : 1u);
      EXPECT_EQ(gdi.ulLogPixelsX, ULONG(c.dpi));
      EXPECT_EQ(gdi.ulLogPixelsY, ULONG(c.dpi));
      EXPECT_EQ(gdi.ulAspectX, ULONG(c.dpi));
      EXPECT_EQ(gdi.ulDevicePelsDPI, ULONG(c.dpi));
      EXPECT_EQ(gdi.ulAspectXY, c.aspect_xy);
      EXPECT_EQ(gdi.denStyleStep, c.style_denominator);
      EXPECT_EQ(gdi.ulHTPatternSize, c.pattern_size);
      EXPECT_EQ(gdi.ulHTOutputFormat, color == 2 ? ULONG{HT_FORMAT_4BPP} : ULONG{HT_FORMAT_1BPP});
      EXPECT_EQ(gdi.flTextCaps, 0x580Fu);
      EXPECT_EQ(gdi.flHTFlags, ULONG{HT_FLAG_HAS_BLACK_DYE});
      EXPECT_EQ(gdi.ulNumColors, 8u);
      // The physical offset is the margin in dots and the physical height is the sheet's, so the
      // image lies inside the sheet.
      EXPECT_EQ(gdi.ptlPhysOffset.x, dm.dmpMarginX);
      EXPECT_EQ(gdi.szlPhysSize.cy, dm.dmpSheetHeight);
      EXPECT_EQ(gdi.ciDevice.Red.x, 6700);
      EXPECT_EQ(gdi.ciDevice.Yellow.y, 5200);
      EXPECT_EQ(gdi.ciDevice.AlignmentWhite.y, 3290);
      EXPECT_EQ(gdi.ciDevice.BlueGamma, 20000);
      EXPECT_EQ(gdi.ciDevice.MagentaInYellowDye, 0);
      EXPECT_EQ(gdi.ulVRefresh, 0u);

      DEVINFO info;
      std::memset(&info, 0xCC, sizeof info);
      ASSERT_TRUE(FillDevInfo(pdev.get(), sizeof info, &info));
      EXPECT_EQ(info.flGraphicsCaps, ULONG{GCAPS_HALFTONE});
      EXPECT_EQ(info.iDitherFormat, ULONG(BMF_24BPP));
      EXPECT_NE(info.hpalDefault, nullptr);
      EXPECT_EQ(info.lfAnsiVarFont.lfHeight, 0);
      EXPECT_EQ(info.flGraphicsCaps2, 0u);
      // FillDevInfo leaves a palette in pdev->palette; it is deleted on each pass because this
      // PDEV is never disabled through the driver.
      EXPECT_TRUE(EngDeletePalette(pdev->palette));
    }
  }
}

TEST(DeviceDescriptionTest, CustomPaperAndJournalling) {
  auto pdev = std::make_unique<PDEV>();
  pdev->devmode.dmPrintQuality = 600;
  // 256 is the user-defined paper size, so the size comes from dmpPaperWidth and dmpPaperHeight in
  // tenths of a millimetre: 1000 gives 100 mm and 1500 gives 150 mm.
  pdev->devmode.dmPaperSize = 256;
  pdev->devmode.dmpPaperWidth = 1000;
  pdev->devmode.dmpPaperHeight = 1500;
  PdevJobSettings(pdev.get());
  GDIINFO gdi{};
  FillGdiInfo(pdev.get(), sizeof gdi, &gdi);
  EXPECT_EQ(gdi.ulHorzSize, 100u);
  EXPECT_EQ(gdi.ulVertSize, 150u);

  // No journalling unless banding is on.
  pdev->no_journal = 1;
  DEVINFO info{};
  ASSERT_TRUE(FillDevInfo(pdev.get(), sizeof info, &info));
  EXPECT_NE(info.flGraphicsCaps & GCAPS_DONTJOURNAL, 0u);
  pdev->devmode.dmpEtc758 = 1;
  // The second fill reuses info without resetting it, so the cleared flag shows that FillDevInfo
  // writes flGraphicsCaps rather than adding to it.
  ASSERT_TRUE(FillDevInfo(pdev.get(), sizeof info, &info));
  EXPECT_EQ(info.flGraphicsCaps & GCAPS_DONTJOURNAL, 0u);
  EXPECT_TRUE(EngDeletePalette(pdev->palette));
}

// ---- Tables ---------------------------------------------------------------------------------

TEST(DeviceDescriptionTest, HalftonePatternSizeFollowsTheSmallerResolution) {
  const struct {
    LONG x, y;
    INT flag;
    ULONG size;
  } cases[] = {{2400, 2400, 0, 15}, {2399, 3000, 0, 13}, {1800, 1800, 0, 13}, {1200, 1799, 0, 11}, {1199, 1200, 0, 9},
               {900, 900, 0, 9},    {899, 900, 0, 7},    {400, 400, 0, 7},    {399, 600, 0, 5},   {180, 180, 0, 5},
               {179, 600, 0, 3},    {0, 0, 0, 3},        {600, 600, 1, 5}};
  // The cases sit on both sides of each threshold of the smaller resolution: from 2400 up gives
  // 15, 1800–2399 gives 13, 1200–1799 11, 900–1199 9, 400–899 7, 180–399 5, below 180 3; a
  // non-zero flag gives 5 at 600.
  for (const auto& c : cases) {
    EXPECT_EQ(HalftonePatternSize(c.x, c.y, c.flag), c.size) << c.x << "x" << c.y << " flag " << c.flag;
  }
}

TEST(DeviceDescriptionTest, CharsetCodePageMapBothWays) {
  // Seeded with 99, so any field a lookup leaves alone stays visible.
  CharsetCodePage pair{99, 99};
  // Code page 932 maps to the Shift-JIS charset 128, 1252 to ANSI 0, and charset 222 (Thai) to
  // code page 874.
  EXPECT_EQ(CharsetCodePageMap(932, &pair, kMapCodePageToCharset), 1);
  EXPECT_EQ(pair.charset, 128u);
  EXPECT_EQ(CharsetCodePageMap(1252, &pair, kMapCodePageToCharset), 1);
  EXPECT_EQ(pair.charset, 0u);
  EXPECT_EQ(CharsetCodePageMap(222, &pair, kMapCharsetToCodePage), 1);
  EXPECT_EQ(pair.code_page, 874u);
  pair = {99, 99};
  // 437 has no charset here, 932 is not a charset, 3 is no direction and a null pair is refused;
  // each returns 0 and leaves the pair as it was.
  EXPECT_EQ(CharsetCodePageMap(437, &pair, kMapCodePageToCharset), 0);
  EXPECT_EQ(CharsetCodePageMap(932, &pair, kMapCharsetToCodePage), 0);
  EXPECT_EQ(CharsetCodePageMap(0, &pair, 3), 0);
  EXPECT_EQ(pair.charset, 99u);
  EXPECT_EQ(CharsetCodePageMap(932, nullptr, kMapCodePageToCharset), 0);
}

// The profile names run media type major, then mode, then resolution (300 first), then bits
// per colour (1, 2, 4).
TEST(ProfileSelectionTest, NameIndexFollowsTheDataFileOrder) {
  struct Case {
    DWORD media;
    DWORD mode;
    SHORT dpi;
    BYTE bits;
    INT index;
  };
  // From the rows: bits step the index by 1 (1, 2, 4 give 0, 1, 2), resolution by 3 (600 and 1200
  // share the slot after 300), mode by 6 and media by 12, with media 1 and 2 first and other
  // values, 0 and 7 here, in the third block. So media 7, mode 2, 1200 dpi, bits 0x84 gives 24 + 6
  // + 3 + 2 = 35.
  const Case cases[] = {
      {1, 1, 300, 1, 0},   {1, 1, 300, 2, 1},  {1, 1, 300, 4, 2},     {1, 1, 600, 1, 3},
      {1, 2, 300, 1, 6},   {2, 1, 300, 1, 12}, {0, 1, 300, 1, 24},    {7, 2, 1200, 0x84, 35},
      {1, 1, 300, 3, 0},   {1, 1, 300, 0x82, 1},  // other bit values count as 1; high bits ignored
      {1, 0, 300, 1, -1},  {1, 3, 300, 1, -1},    // no profile for other modes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProfileNameIndex(c.media, c.mode, c.dpi, c.bits), c.index)
        << "media " << c.media << ", mode " << c.mode << ", " << c.dpi << " dpi, bits " << int{c.bits};
  }
}

// With the driver's own colour matching, each set mode gets its profile from the driver
// folder, the source profile comes with them, and the last set mode stays in
// dmpColorMatchingMode; any other colour-matching system selects nothing.
TEST(ProfileSelectionTest, SelectsAProfilePerSetModeFromTheDriverFolder) {
  // PdevSelectProfiles allocates the paths from the driver heap, so the heap is started here and
  // each path is freed with GfMemFree below.
  heap_reset_for_tests();
  ASSERT_EQ(GfHeapStart(0x05000101), 1);
  auto data = std::make_unique<DeviceData>();
  const std::u16string source = u"src.icc";
  std::copy(source.begin(), source.end(), data->source_profile_name);
  for (int i = 0; i < kProfileNameCount; ++i) {
    // Name i is "p" followed by the letter 'A' + i, so index 17 reads pR and index 23 reads pX.
    const std::u16string name = u"p" + std::u16string(1, char16_t(u'A' + i)) + u".icc";
    std::copy(name.begin(), name.end(), data->profile_names[i]);
  }
  const std::u16string folder = u"C:\\drivers";
  auto as_text = [](LPCWSTR path) { return path == nullptr ? std::u16string(u"(none)") : std::u16string(path); };

  for (const BYTE system : {BYTE{1}, BYTE{2}}) {
    SCOPED_TRACE(testing::Message() << "colour-matching system " << int{system});
    auto pdev = std::make_unique<PDEV>();
    DRIVER_DEVMODE& dm = pdev->devmode;
    std::copy(folder.begin(), folder.end(), dm.dmpDriverDir);
    // Media 2, 600 dpi and 4 bits give 12 + 3 + 2 = 17 for mode 1 (text) and 17 + 6 = 23 for mode
    // 2 (image); graphic mode 0 has no profile.
    dm.dmpMediaType = 2;
    dm.dmPrintQuality = 600;
    dm.dmpBitPerColor = 4;
    dm.dmpColorMatchingModeText = 1;
    dm.dmpColorMatchingModeGraphic = 0;
    dm.dmpColorMatchingModeImage = 2;
    pdev->color_matching_system = system;
    PdevSelectProfiles(pdev.get(), data.get());
    if (system == 1) {
      // Slot 0 holds the source profile; slots 1 to 3 hold text, graphic and image, each joined to
      // the driver folder with a backslash.
      EXPECT_EQ(as_text(pdev->profile_paths[0]), u"C:\\drivers\\src.icc");
      EXPECT_EQ(as_text(pdev->profile_paths[1]), u"C:\\drivers\\pR.icc");  // index 17
      EXPECT_EQ(as_text(pdev->profile_paths[2]), u"(none)");
      EXPECT_EQ(as_text(pdev->profile_paths[3]), u"C:\\drivers\\pX.icc");  // index 23
      // Image is the last set mode, so its value 2 is what stays.
      EXPECT_EQ(dm.dmpColorMatchingMode, 2u);
    } else {
      for (LPCWSTR path : pdev->profile_paths) EXPECT_EQ(path, nullptr);
    }
    // Every non-null path is freed for both systems before the PDEV goes.
    for (LPWSTR path : pdev->profile_paths) {
      if (path != nullptr) GfMemFree(path);
    }
  }
  // Reset again, so heap state does not carry into later tests.
  heap_reset_for_tests();
}

}  // namespace
