// Colour through to the printer: the job's adjustment and colour matching (the driver's own
// profiles, or the system's colour management) reached through the PDEV's matching seam by
// single colours and by the back end's two callbacks, images sent with the real back end and
// their decoded pixels compared with values worked out here; and halftoned pieces sent as
// the bi-level images they are, decoded bit for bit and rendered for their dot density.
#include "grback/image_job.h"

#include "description.h"
#include "fixtures/icc_fixture.h"
#include "grfront/colour/color_transforms.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/colour/halftone.h"
#include "grfront/entry/heap.h"
#include "grfront/colour/icc_profile.h"
#include "grfront/colour/icm_system.h"
#include "grfront/entry/pdev.h"
#include "qumoc/render.h"
#include "rules/engine_interface.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/cms.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using pdl::image_test::Bytes;
using pdl::image_test::Dib;
using pdl::image_test::Image;
using pdl::image_test::images_of;
using pdl::image_test::make_dib;

constexpr DWORD kStartWord = 0x05000101;
constexpr DWORD kSrcCopy = 0x00CC0020;
constexpr char16_t kColourPrinter[] = u"QUMO-C Colour";

constexpr DWORD rgb(DWORD r, DWORD g, DWORD b) { return r | g << 8 | b << 16; }
DWORD red_of(DWORD c) { return c & 0xFF; }
DWORD green_of(DWORD c) { return (c >> 8) & 0xFF; }
DWORD blue_of(DWORD c) { return (c >> 16) & 0xFF; }
// A decoded 24-bit pixel is 0x00RRGGBB.
DWORD as_pixel(DWORD c) { return blue_of(c) | green_of(c) << 8 | red_of(c) << 16; }

// The destination profile of the own-engine tests: each node holds the node's level of
// another input channel (red out = blue in, green out = red in, blue out = green in), the
// level of node n being 16 n, and 255 for node 16. Interpolating such a table is exact for
// channels below 240 and at 255, so a translated colour is its channels turned round.
void rotating_node(int i, int j, int k, std::uint8_t out[3]) {
  const auto level = [](int n) { return static_cast<std::uint8_t>(n == 16 ? 255 : 16 * n); };
  out[0] = level(k);
  out[1] = level(i);
  out[2] = level(j);
}
DWORD rotated(DWORD c) { return rgb(blue_of(c), red_of(c), green_of(c)); }

Bytes built_printer_profile() {
  std::ifstream file(winplat::testing::built_profile_directory() / "printer.icc", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Little CMS's own translation, sRGB to the printer's profile at the relative colorimetric
// intent (the job's intent 3), of a colour 0x00BBGGRR.
class LittleCmsReference {
 public:
  LittleCmsReference() {
    const Bytes bytes = built_printer_profile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE printer = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    transform_ = cmsCreateTransform(srgb, TYPE_RGB_8, printer, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                    cmsFLAGS_HIGHRESPRECALC);
    cmsCloseProfile(srgb);
    cmsCloseProfile(printer);
  }
  ~LittleCmsReference() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
  }
  LittleCmsReference(const LittleCmsReference&) = delete;
  LittleCmsReference& operator=(const LittleCmsReference&) = delete;
  bool valid() const { return transform_ != nullptr; }
  DWORD operator()(DWORD c) const {
    const BYTE in[3] = {static_cast<BYTE>(red_of(c)), static_cast<BYTE>(green_of(c)), static_cast<BYTE>(blue_of(c))};
    BYTE out[3] = {};
    cmsDoTransform(transform_, in, out, 1);
    return rgb(out[0], out[1], out[2]);
  }

 private:
  cmsHTRANSFORM transform_ = nullptr;
};

// Resolution class 1 of the halftone tests: every plane the 4 x 4 dispersed-dot matrix
//    0  8  2 10 / 12  4 14  6 / 3 11  1  9 / 15  7 13  5
// with the identity tone table, so that level L lights the cells below round(16 L / 255):
// 64 lights 4 of 16, 128 lights 8, 192 lights 12.
constexpr const char* kBayerDescription = R"([memory]
65536 = font 1048576 object 2097152 pattern 262144 strip 4194304
[limits]
path_points = 1024
band = 128
[halftone]
class 1 plane 0 = 4x4 block 1 tone identity
class 1 plane 1 = 4x4 block 2 tone identity
class 1 plane 2 = 4x4 block 3 tone identity
class 1 plane 3 = 4x4 block 1 tone identity
[block 1]
threshold = bayer 4x4
[block 2]
threshold = bayer 4x4 shift 2 0
[block 3]
threshold = bayer 4x4 shift 0 2
)";

DeviceData* load_description(const std::string& text) {
  devdata::Description description;
  std::string error;
  EXPECT_TRUE(devdata::parse_description(text, description, error)) << error;
  Bytes file;
  EXPECT_TRUE(devdata::build_device_data(description, file, error)) << error;
  return DevDataLoadFromBytes(file.data(), file.size());
}

DLBITMAPINFO blit(LONG x, LONG y, DWORD width, DWORD height, ULONG_PTR user = 0, DLROWCALLBACK callback = nullptr) {
  DLBITMAPINFO info{};
  info.ulUserData = user;
  info.pfnRowCallback = callback;
  info.dwRop = kSrcCopy;
  info.dwSrcWidth = width;
  info.dwSrcHeight = height;
  info.lDstX = x;
  info.lDstY = y;
  info.dwDstWidth = width;
  info.dwDstHeight = height;
  return info;
}

// A job on a spooler printer through the real back end, and a PDEV as DrvEnablePDEV leaves
// it for colour work (a colour job at neutral settings, the colour state with its caches),
// whose colour matching is made by ColorTransformsStart as at document start.
class ColourToPrinter : public pdl::drawing_test::DrawingJob {
 protected:
  void SetUp() override {
    DrawingJob::SetUp();
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    root_.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kColourPrinter);
    data_ = load_description(kBayerDescription);
    ASSERT_NE(data_, nullptr);
    context_.device_data = data_;
    pdev_ = std::make_unique<PDEV>();
    pdev_->context = &context_;
    pdev_->color_management = IcmRecordCreate(kColourPrinter);
    JOB_SETTINGS& job = pdev_->job;
    job.color = 2;
    settings(50, 50, 50);
    ASSERT_EQ(ColorStateInit(&context_, pdev_.get()), 1);
    pdev_->color.processing = 1;
  }
  void TearDown() override {
    HalftoneRelease();
    ColorTransformsEnd(pdev_.get());
    for (LPWSTR& path : pdev_->profile_paths) path = nullptr;
    IcmRecordFree(pdev_->color_management);
    ColorStateFree(&context_, pdev_.get());
    DevDataFree(data_);
    GfHeapStop();
    DrawingJob::TearDown();
  }

  void settings(int brightness, int contrast, int saturation, int red = 50) {
    JOB_SETTINGS& job = pdev_->job;
    job.brightness = brightness;
    job.contrast = contrast;
    job.saturation = saturation;
    job.intensity[0] = red;
    job.intensity[1] = job.intensity[2] = 50;
    ColorStateReset(&context_, pdev_.get());
  }

  std::u16string write_profile(const char16_t* name, const Bytes& bytes) {
    const std::u16string path = std::u16string(u"C:\\") + name;
    std::ofstream out(root_.host_path_of(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The driver's own engine for every drawing kind: a matrix source profile and the rotating
  // table as the destination of each.
  void own_engine(const IccFixture::NodeFunction& table = rotating_node) {
    source_path_ = write_profile(u"source.icc", IccFixture::matrix_profile());
    table_path_ = write_profile(u"table.icc", IccFixture::table_profile(table));
    pdev_->color_matching_system = 1;
    pdev_->profile_paths[0] = source_path_.data();
    for (int use = 0; use < kColorTransformUses; ++use) pdev_->profile_paths[1 + use] = table_path_.data();
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpColorMatchingModeText = dm.dmpColorMatchingModeGraphic = dm.dmpColorMatchingModeImage = 1;
    ColorTransformsStart(pdev_.get());
  }
  // The system's colour management through the printer's associated profile.
  void system_path() {
    pdev_->color_matching_system = 0;
    pdev_->icm_method = 3;
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmICMMethod = 3;
    dm.dmpIcmIntent = 3;
    dm.dmpColorMatchingModeImage = 1;
    ColorTransformsStart(pdev_.get());
  }

  ULONG_PTR user() const { return reinterpret_cast<ULONG_PTR>(pdev_.get()); }

  std::unique_ptr<PDEV> pdev_;
  DRIVER_CONTEXT context_{};
  DeviceData* data_ = nullptr;
  std::u16string source_path_;
  std::u16string table_path_;
};

// ---- Adjustment and matching, single colours and images ---------------------------------------

// The adjustment's worked values; each goes through no matching, the own engine and the
// system path, as a single colour, a table entry and a row pixel.
struct Worked {
  const char* name;
  int brightness, contrast, saturation, red;
  DWORD in;
  DWORD adjusted;
};
const Worked kWorked[] = {
    {"brightness 100, grey 100", 100, 50, 50, 50, rgb(100, 100, 100), rgb(158, 158, 158)},
    {"brightness 100, grey 200", 100, 50, 50, 50, rgb(200, 200, 200), rgb(232, 232, 232)},
    {"brightness 0", 0, 50, 50, 50, rgb(100, 100, 100), rgb(41, 41, 41)},
    {"contrast 0", 50, 0, 50, 50, rgb(10, 128, 250), rgb(56, 128, 202)},
    {"contrast 100", 50, 100, 50, 50, rgb(10, 128, 250), rgb(0, 128, 255)},
    {"saturation 0", 50, 50, 0, 50, rgb(200, 100, 50), rgb(155, 114, 94)},
    {"saturation 100", 50, 50, 100, 50, rgb(200, 100, 50), rgb(244, 84, 7)},
    {"red balance 60", 50, 50, 50, 60, rgb(1, 2, 3), rgb(11, 2, 3)},
};
constexpr DWORD kBlack = 0;
constexpr DWORD kWhite = rgb(255, 255, 255);

enum class Matching { None, Own, System };

class ColourMatchingToPrinter : public ColourToPrinter, public ::testing::WithParamInterface<Matching> {
 protected:
  void SetUp() override {
    ColourToPrinter::SetUp();
    if (GetParam() == Matching::Own) own_engine();
    if (GetParam() == Matching::System) {
      ASSERT_TRUE(reference_.valid());
      system_path();
      ASSERT_NE(pdev_->color_management->transform, nullptr);
    }
  }
  // What matching makes of an adjusted colour, worked out without the driver.
  DWORD matched(DWORD adjusted) const {
    switch (GetParam()) {
      case Matching::Own: return rotated(adjusted);
      case Matching::System: return reference_(adjusted);
      default: return adjusted;
    }
  }

  LittleCmsReference reference_;
};

TEST_P(ColourMatchingToPrinter, SingleColoursAndBothCallbacksGiveTheMatchedAdjustment) {
  for (const Worked& w : kWorked) {
    SCOPED_TRACE(w.name);
    settings(w.brightness, w.contrast, w.saturation, w.red);
    const DWORD expected = matched(w.adjusted);
    // Greys of text and brushes are not matched by the own engine (this grey handling);
    // the rotating table leaves them as they are anyway.
    EXPECT_EQ(AdjustColor(&context_, pdev_.get(), w.in, kColorKindGraphics), expected);
    EXPECT_EQ(AdjustColor(&context_, pdev_.get(), w.in, kColorKindText), expected);

    // The table callback: 4-byte source entries, 3- or 4-byte destination entries.
    const BYTE table[12] = {static_cast<BYTE>(blue_of(w.in)), static_cast<BYTE>(green_of(w.in)),
                            static_cast<BYTE>(red_of(w.in)), 0x5A, 0, 0, 0, 0x5A, 255, 255, 255, 0x5A};
    BYTE three[9];
    ColorTableCallback(user(), 3, reinterpret_cast<ULONG_PTR>(table), reinterpret_cast<ULONG_PTR>(three), 0);
    BYTE four[12];
    std::memset(four, 0xEE, sizeof four);
    ColorTableCallback(user(), 3 | kColorTableFourBytes, reinterpret_cast<ULONG_PTR>(table),
                       reinterpret_cast<ULONG_PTR>(four), 0);
    const DWORD ends[3] = {expected, matched(kBlack), matched(kWhite)};
    for (int n = 0; n < 3; ++n) {
      const Bytes bgr = {static_cast<BYTE>(blue_of(ends[n])), static_cast<BYTE>(green_of(ends[n])),
                         static_cast<BYTE>(red_of(ends[n]))};
      EXPECT_EQ(Bytes(three + 3 * n, three + 3 * n + 3), bgr) << "entry " << n;
      Bytes quad = bgr;
      quad.push_back(0);
      EXPECT_EQ(Bytes(four + 4 * n, four + 4 * n + 4), quad) << "entry " << n;
    }
    // The row callback, in place.
    BYTE row[9] = {table[0], table[1], table[2], 0, 0, 0, 255, 255, 255};
    ColorRowCallback(user(), reinterpret_cast<ULONG_PTR>(row), 3, 24, 0);
    EXPECT_EQ(Bytes(row, row + 9), Bytes(three, three + 9));
  }
}

TEST_P(ColourMatchingToPrinter, ImagesThroughTheBackEndCarryTheMatchedAdjustment) {
  for (const Worked& w : kWorked) {
    SCOPED_TRACE(w.name);
    settings(w.brightness, w.contrast, w.saturation, w.red);
    const DWORD colours[3] = {w.in, kBlack, kWhite};
    const DWORD expected[3] = {matched(w.adjusted), matched(kBlack), matched(kWhite)};
    start(0);
    // 24 bits: the row callback. Column x holds colour x % 3; rows differ only by place.
    const Dib row_dib = make_dib(24, 6, 4, [&](int x, int) { return as_pixel(colours[x % 3]); });
    const DLBITMAPINFO row_info = blit(10, 10, 6, 4, user(), ColorRowCallback);
    DLATTRIB attrib = pdl::drawing_test::kCopy;
    DlStretchBlt(instance_, &row_info, row_dib.info(), row_dib.bits.data(), nullptr, &attrib, nullptr);
    // 8 bits: the table callback, once for the table.
    const std::vector<DWORD> table = {as_pixel(colours[0]), as_pixel(colours[1]), as_pixel(colours[2])};
    const Dib table_dib = make_dib(8, 6, 4, [](int x, int) { return static_cast<DWORD>(x % 3); }, BI_RGB, table, 3);
    const DLBITMAPINFO table_info = blit(10, 30, 6, 4, user(), ColorTableCallback);
    attrib = pdl::drawing_test::kCopy;
    DlStretchBlt(instance_, &table_info, table_dib.info(), table_dib.bits.data(), nullptr, &attrib, nullptr);
    EXPECT_EQ(status(), DL_OK);

    const std::vector<Image> images = images_of(finish());
    ASSERT_EQ(images.size(), 2u);
    for (const Image& image : images) {
      ASSERT_EQ(image.problem, "");
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
          DWORD pixel = image.pixel(y, x);
          if (image.bits() == 8) {
            const auto at = static_cast<std::size_t>(3 * pixel);
            ASSERT_LE(at + 3, image.table.size());
            pixel = DWORD{image.table[at]} | DWORD{image.table[at + 1]} << 8 | DWORD{image.table[at + 2]} << 16;
          }
          EXPECT_EQ(pixel, as_pixel(expected[x % 3])) << image.bits() << " bits, " << x << ", " << y;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Matchings, ColourMatchingToPrinter,
                         ::testing::Values(Matching::None, Matching::Own, Matching::System),
                         [](const auto& info) {
                           return info.param == Matching::None ? "AdjustedOnly"
                                  : info.param == Matching::Own ? "OwnEngine"
                                                                : "SystemColourManagement";
                         });

// ---- The seam follows the transforms ----------------------------------------------------------

TEST_F(ColourToPrinter, TranslatorsComeAndGoWithTheTransforms) {
  const DWORD in = rgb(200, 100, 50);  // not grey: matched whatever the grey handling
  // No matching mode: nothing is made, nothing translates.
  ColorTransformsStart(pdev_.get());
  EXPECT_EQ(pdev_->color.matching.system.translate, nullptr);
  for (const COLOR_TRANSLATOR& own : pdev_->color.matching.own) EXPECT_EQ(own.translate, nullptr);

  own_engine();
  EXPECT_EQ(AdjustColor(&context_, pdev_.get(), in, kColorKindGraphics), rotated(in));
  // Only the image mode set: text and graphics stay as adjusted, images are matched.
  ColorTransformsEnd(pdev_.get());
  pdev_->devmode.dmpColorMatchingModeText = pdev_->devmode.dmpColorMatchingModeGraphic = 0;
  ColorTransformsStart(pdev_.get());
  ColorStateReset(&context_, pdev_.get());
  EXPECT_EQ(AdjustColor(&context_, pdev_.get(), in, kColorKindText), in);
  EXPECT_EQ(AdjustColor(&context_, pdev_.get(), in, kColorKindGraphics), in);
  EXPECT_EQ(MatchSingleColor(&context_, pdev_.get(), in, 4), rotated(in));
  BYTE row[3] = {50, 100, 200};
  ColorRowCallback(user(), reinterpret_cast<ULONG_PTR>(row), 1, 24, 0);
  EXPECT_EQ(Bytes(row, row + 3), (Bytes{100, 200, 50}));

  // A reset hands the transforms and their translators to the new PDEV; the old one has none.
  PDEV next{};
  next.context = &context_;
  next.color_matching_system = 1;
  next.job = pdev_->job;
  ASSERT_EQ(ColorStateInit(&context_, &next), 1);
  next.color.processing = 1;
  ColorTransformsCarry(pdev_.get(), &next);
  for (const COLOR_TRANSLATOR& own : pdev_->color.matching.own) EXPECT_EQ(own.translate, nullptr);
  EXPECT_EQ(next.color.matching.own[kColorTransformImage].handle, next.color_transforms[kColorTransformImage]);
  EXPECT_EQ(MatchSingleColor(&context_, &next, in, 4), rotated(in));
  EXPECT_EQ(MatchSingleColor(&context_, pdev_.get(), in, 4), in);

  // Released: nothing left to reach, colours stay as adjusted.
  ColorTransformsEnd(&next);
  for (const COLOR_TRANSLATOR& own : next.color.matching.own) EXPECT_EQ(own.translate, nullptr);
  EXPECT_EQ(MatchSingleColor(&context_, &next, in, 4), in);
  ColorStateFree(&context_, &next);

  // The system path: its translator lives from its start to its end.
  system_path();
  EXPECT_NE(pdev_->color.matching.system.translate, nullptr);
  ColorTransformsEnd(pdev_.get());
  EXPECT_EQ(pdev_->color.matching.system.translate, nullptr);
  ColorStateReset(&context_, pdev_.get());
  EXPECT_EQ(AdjustColor(&context_, pdev_.get(), in, kColorKindGraphics), in);
  EXPECT_EQ(winplat::testing::open_color_transform_count(), 0u);
}

// ---- A PDEV enabled and started by the driver --------------------------------------------------

// The installed driver enables a PDEV from a DEVMODE that asks for its own colour matching,
// chooses the model's profiles and makes the transforms at document start; images drawn with
// that PDEV's callbacks reach the printer as the own engine translates their colours, and the
// end of the document takes the matching back.
TEST_F(ColourToPrinter, AnEnabledPdevMatchesImagesThroughTheModelsProfiles) {
  auto host = winplat::testing::DdiHost::load_for_printer(root_, kColourPrinter);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());
  std::u16string name(kColourPrinter);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));

  Bytes record(sizeof(DRIVER_DEVMODE));
  auto* dm = reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  HMODULE engine = LoadLibraryW((root_.driver_directory() + u"uirules_a.dll").c_str());
  const auto setdefault = winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault"));
  ASSERT_TRUE(setdefault != nullptr && setdefault(dm, name.c_str(), printer));
  FreeLibrary(engine);
  dm->dmColor = 2;
  dm->dmpColorMatchingSystem = 1;
  dm->dmpColorMatchingModeText = 0;
  dm->dmpColorMatchingModeGraphic = 0;
  dm->dmpColorMatchingModeImage = 1;

  GDIINFO gdi{};
  DEVINFO device{};
  HSURF patterns[HS_DDI_MAX] = {};
  const DHPDEV dhpdev = host->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      reinterpret_cast<DEVMODEW*>(dm), nullptr, HS_DDI_MAX, patterns, sizeof gdi, &gdi, sizeof device, &device,
      nullptr, name.data(), printer);
  ASSERT_NE(dhpdev, nullptr) << GetLastError();
  auto* enabled = reinterpret_cast<PDEV*>(dhpdev);
  ASSERT_EQ(enabled->color_matching_system, 1);
  ASSERT_NE(enabled->profile_paths[0], nullptr);
  ASSERT_NE(enabled->profile_paths[1 + kColorTransformImage], nullptr);
  // Before the document there is nothing to match with.
  EXPECT_EQ(enabled->color.matching.own[kColorTransformImage].translate, nullptr);

  std::u16string document = u"colour";
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  const DWORD job = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(job, 0u);
  SURFOBJ surface{};
  surface.dhpdev = dhpdev;
  ASSERT_TRUE(host->hook_as<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&surface, document.data(), job));
  ASSERT_NE(enabled->color_transforms[kColorTransformImage], nullptr);
  EXPECT_EQ(enabled->color.matching.own[kColorTransformImage].handle, enabled->color_transforms[kColorTransformImage]);
  // Each translator stands for the transform of its use, and for nothing else.
  for (int use = 0; use < kColorTransformUses; ++use) {
    EXPECT_EQ(enabled->color.matching.own[use].translate != nullptr, enabled->color_transforms[use] != nullptr);
    EXPECT_EQ(enabled->color.matching.own[use].handle, enabled->color_transforms[use]);
  }

  // The default settings are neutral: images are only matched.
  ASSERT_EQ(enabled->job.brightness, 50);
  ASSERT_EQ(enabled->job.contrast, 50);
  ASSERT_EQ(enabled->job.saturation, 50);
  ICC_TRANSFORM* own = IccTransformCreate(enabled->profile_paths[0], enabled->profile_paths[1 + kColorTransformImage]);
  ASSERT_NE(own, nullptr);
  const auto engine_gives = [&](DWORD c) {
    BYTE out[3];
    IccTransformColor(own, c, out);
    return rgb(out[0], out[1], out[2]);
  };
  const DWORD colours[4] = {rgb(200, 100, 50), rgb(10, 128, 250), rgb(30, 200, 90), rgb(255, 0, 0)};
  bool any_changed = false;
  for (const DWORD c : colours) any_changed = any_changed || engine_gives(c) != c;
  EXPECT_TRUE(any_changed);  // the model's profile is not the identity

  start(0);
  const ULONG_PTR user_data = reinterpret_cast<ULONG_PTR>(enabled);
  const Dib row_dib = make_dib(24, 8, 3, [&](int x, int) { return as_pixel(colours[x % 4]); });
  const DLBITMAPINFO row_info = blit(0, 0, 8, 3, user_data, ColorRowCallback);
  DLATTRIB attrib = pdl::drawing_test::kCopy;
  DlStretchBlt(instance_, &row_info, row_dib.info(), row_dib.bits.data(), nullptr, &attrib, nullptr);
  const std::vector<DWORD> table = {as_pixel(colours[0]), as_pixel(colours[1]), as_pixel(colours[2]),
                                    as_pixel(colours[3])};
  const Dib table_dib = make_dib(4, 8, 3, [](int x, int) { return static_cast<DWORD>(x % 4); }, BI_RGB, table, 4);
  const DLBITMAPINFO table_info = blit(0, 20, 8, 3, user_data, ColorTableCallback);
  attrib = pdl::drawing_test::kCopy;
  DlStretchBlt(instance_, &table_info, table_dib.info(), table_dib.bits.data(), nullptr, &attrib, nullptr);
  const std::vector<Image> images = images_of(finish());
  ASSERT_EQ(images.size(), 2u);
  for (const Image& image : images) {
    ASSERT_EQ(image.problem, "");
    for (int x = 0; x < 8; ++x) {
      DWORD pixel = image.pixel(1, x);
      if (image.bits() <= 8) {
        const auto at = static_cast<std::size_t>(3 * pixel);
        ASSERT_LE(at + 3, image.table.size());
        pixel = DWORD{image.table[at]} | DWORD{image.table[at + 1]} << 8 | DWORD{image.table[at + 2]} << 16;
      }
      EXPECT_EQ(pixel, as_pixel(engine_gives(colours[x % 4]))) << image.bits() << " bits, column " << x;
    }
  }
  IccTransformDelete(own);

  // A reset hands the job to a new PDEV: the transforms and their translators go with it.
  const DHPDEV next_dhpdev = host->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
      reinterpret_cast<DEVMODEW*>(dm), nullptr, HS_DDI_MAX, patterns, sizeof gdi, &gdi, sizeof device, &device,
      nullptr, name.data(), printer);
  ASSERT_NE(next_dhpdev, nullptr);
  auto* next = reinterpret_cast<PDEV*>(next_dhpdev);
  ICC_TRANSFORM* carried = enabled->color_transforms[kColorTransformImage];
  ASSERT_TRUE(host->hook_as<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(dhpdev, next_dhpdev));
  EXPECT_EQ(next->color_transforms[kColorTransformImage], carried);
  EXPECT_EQ(next->color.matching.own[kColorTransformImage].handle, carried);
  EXPECT_EQ(enabled->color.matching.own[kColorTransformImage].translate, nullptr);
  // A colour converted with the new PDEV is cached; the taken-over document start makes the
  // transforms afresh and forgets it.
  BYTE pixel[3] = {50, 100, 200};
  ColorRowCallback(reinterpret_cast<ULONG_PTR>(next), reinterpret_cast<ULONG_PTR>(pixel), 1, 24, 0);
  const DWORD key = rgb(200, 100, 50);
  ASSERT_NE(next->color.images->b->slots[key % kColorCacheSlots].valid, 0u);
  SURFOBJ next_surface{};
  next_surface.dhpdev = next_dhpdev;
  EXPECT_FALSE(host->hook_as<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&next_surface, document.data(), job));
  EXPECT_EQ(next->color.images->b->slots[key % kColorCacheSlots].valid, 0u);
  ASSERT_NE(next->color_transforms[kColorTransformImage], nullptr);
  EXPECT_EQ(next->color.matching.own[kColorTransformImage].handle, next->color_transforms[kColorTransformImage]);
  EXPECT_TRUE(host->hook_as<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&next_surface, 0));
  EXPECT_EQ(next->color.matching.own[kColorTransformImage].translate, nullptr);
  host->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(next_dhpdev);

  EXPECT_TRUE(host->hook_as<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&surface, 0));
  for (int use = 0; use < kColorTransformUses; ++use) {
    EXPECT_EQ(enabled->color_transforms[use], nullptr);
    EXPECT_EQ(enabled->color.matching.own[use].translate, nullptr);
  }
  host->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(dhpdev);
  EndDocPrinter(printer);
  ClosePrinter(printer);
}

// ---- Rows through the own engine -------------------------------------------------------------

// The own engine's translator as any other translator is: called through its pointer.
INT WINAPI through_icc_transform(void* handle, DWORD colour, DWORD* out) {
  BYTE rgb_out[3];
  if (IccTransformColor(static_cast<const ICC_TRANSFORM*>(handle), colour, rgb_out) == 0) return 0;
  *out = rgb(rgb_out[0], rgb_out[1], rgb_out[2]);
  return 1;
}

// The row callback reaches the own engine's transform directly and skips a neutral
// adjustment; over random colours, runs of one colour, greys, black and white, under
// adjusted and neutral settings, every grey handling and image route, its rows and the image
// caches it leaves are those of the same rows converted through the translator's pointer
// (but where the vector form takes neutral rows past the caches), and its pixels those of
// AdjustRGB (or AdjustBC) and IccTransformColor one colour at a time.
TEST_F(ColourToPrinter, RowsThroughTheOwnEngineMatchTheTranslatorsRoute) {
  const bool vectors = color_row_vectors_for_tests(2) > 0;
  std::mt19937 random(25);
  std::vector<std::uint8_t> nodes(3 * 17 * 17 * 17);
  for (std::uint8_t& v : nodes) v = static_cast<std::uint8_t>(random() % 256);
  own_engine([&nodes](int i, int j, int k, std::uint8_t out[3]) {
    std::memcpy(out, &nodes[3 * static_cast<std::size_t>(i * 289 + j * 17 + k)], 3);
  });
  const COLOR_TRANSLATOR own = pdev_->color.matching.own[kColorTransformImage];
  ASSERT_NE(own.translate, nullptr);
  const COLOR_TRANSLATOR pointer_route{through_icc_transform, own.handle};

  // Two rows: random colours with runs and the special colours, then the same colours
  // shuffled (a second row meets the cache the first one left).
  Bytes first;
  for (int n = 0; n < 3000; ++n) {
    DWORD c = random() & 0xFFFFFF;
    if (n % 7 == 0) c = rgb(c & 0xFF, c & 0xFF, c & 0xFF);
    if (n % 101 == 0) c = n % 202 == 0 ? 0 : 0xFFFFFF;
    const int run = n % 5 == 0 ? 1 + static_cast<int>(random() % 4) : 1;
    for (int k = 0; k < run; ++k) first.insert(first.end(), {BYTE(c >> 16), BYTE(c >> 8), BYTE(c)});
  }
  Bytes second = first;
  for (std::size_t n = second.size() / 3 - 1; n > 0; --n) {
    const std::size_t m = random() % (n + 1);
    for (int b = 0; b < 3; ++b) std::swap(second[3 * n + b], second[3 * m + b]);
  }

  struct Setting {
    int brightness, contrast, saturation, red;
  };
  const Setting settings_table[] = {{50, 50, 50, 50}, {60, 55, 40, 52}, {50, 50, 50, 57}, {30, 50, 50, 50}};
  const WORD modes[] = {0x3100, 0x0001, 0x0040};
  const SHORT greys[] = {64, 66};
  const auto caches = [this] {
    Bytes out;
    for (const COLOR_CACHE* cache : {pdev_->color.images->a, pdev_->color.images->b}) {
      const auto* bytes = reinterpret_cast<const BYTE*>(cache);
      out.insert(out.end(), bytes, bytes + sizeof(COLOR_CACHE));
    }
    return out;
  };
  for (const Setting& s : settings_table) {
    for (const WORD mode : modes) {
      for (const SHORT grey : greys) {
        SCOPED_TRACE(::testing::Message() << "settings " << s.brightness << " " << s.contrast << " " << s.saturation
                                          << " " << s.red << ", mode " << mode << ", grey handling " << grey);
        pdev_->job.true_gray = grey;
        Bytes rows[2][2] = {{first, second}, {first, second}};
        Bytes cache_after[2];
        for (int route = 0; route < 2; ++route) {
          settings(s.brightness, s.contrast, s.saturation, s.red);
          pdev_->color.matching.own[kColorTransformImage] = route == 0 ? own : pointer_route;
          for (Bytes& row : rows[route]) {
            ColorRowCallback(user(), reinterpret_cast<ULONG_PTR>(row.data()), row.size() / 3, 24, mode);
          }
          cache_after[route] = caches();
        }
        pdev_->color.matching.own[kColorTransformImage] = own;
        EXPECT_EQ(rows[0][0], rows[1][0]);
        EXPECT_EQ(rows[0][1], rows[1][1]);
        const bool neutral = s.brightness == 50 && s.contrast == 50 && s.saturation == 50 && s.red == 50;
        if (!(vectors && neutral && mode != 0x0040)) {
          EXPECT_TRUE(cache_after[0] == cache_after[1]);
        }
        // And each pixel is what the adjustment and the transform give it one at a time.
        Bytes general = first;
        for (std::size_t n = 0; n < general.size(); n += 3) {
          const DWORD in = rgb(general[n + 2], general[n + 1], general[n]);
          DWORD out;
          if (mode == 0x0040) {
            out = AdjustBC(s.brightness, s.contrast, in);
          } else {
            out = AdjustRGB(s.brightness, s.contrast, s.saturation, s.red, 50, 50, in);
            const bool grey_kept = grey == 64 && (mode & 0x3) != 0 && red_of(out) == green_of(out) &&
                                   green_of(out) == blue_of(out);
            BYTE matched[3];
            if (!grey_kept && IccTransformColor(static_cast<const ICC_TRANSFORM*>(own.handle), out, matched) == 1) {
              out = rgb(matched[0], matched[1], matched[2]);
            }
          }
          general[n] = static_cast<BYTE>(blue_of(out));
          general[n + 1] = static_cast<BYTE>(green_of(out));
          general[n + 2] = static_cast<BYTE>(red_of(out));
        }
        EXPECT_EQ(rows[0][0], general);
      }
    }
  }
}

// Rows at neutral settings through the own engine go eight pixels at a time where the
// processor can, sixteen colours worked out at once where it can that too, asking the image
// cache for runs of chunks where it pays. Each vector form must leave the rows the one-by-one
// form leaves through the cache, and a cache that holds only the transform's results: every
// combination of the three fractions (so every tie of the path order) in random cells, every
// grey, 0, 255 and 240..255, runs of one colour, colours that share a cache slot within one
// chunk, rows of every length around a chunk, a long row that starts with colours the cache
// has not seen and ends with flat runs of colours it has; from empty and warm caches and with the caches
// absent, through random and extreme node tables, every image route, grey handling and an
// adjusted job (which takes the one-by-one form whatever the knob says, and so leaves the
// same cache bytes too).
TEST_F(ColourToPrinter, RowsEightAtATimeLeaveWhatOneByOneLeaves) {
  const int widest = color_row_vectors_for_tests(2);
  if (widest == 0) GTEST_SKIP() << "no vector form on this processor";
  struct KeepVectors {
    ~KeepVectors() { color_row_vectors_for_tests(2); }
  } keep_vectors;

  std::mt19937 random(8);
  std::vector<DWORD> keys;
  const auto level = [&random](int fraction) {
    return static_cast<DWORD>(16 * static_cast<int>(random() % 16) + fraction);
  };
  for (int fr = 0; fr < 16; ++fr) {
    for (int fg = 0; fg < 16; ++fg) {
      for (int fb = 0; fb < 16; ++fb) keys.push_back(rgb(level(fr), level(fg), level(fb)));
    }
  }
  for (DWORD v = 0; v < 256; ++v) keys.push_back(rgb(v, v, v));
  const auto edge_channel = [&random]() -> DWORD {
    switch (random() % 4) {
      case 0: return random() % 2 == 0 ? 0 : 255;
      case 1: return 240 + random() % 16;
      default: return random() % 256;
    }
  };
  for (int n = 0; n < 1500; ++n) {
    const DWORD c = rgb(edge_channel(), edge_channel(), edge_channel());
    const int run = n % 3 == 0 ? 1 + static_cast<int>(random() % 5) : 1;
    keys.insert(keys.end(), static_cast<std::size_t>(run), c);
  }
  // Chunks of colours that share one slot: up to three colours in a random pattern.
  for (int n = 0; n < 200; ++n) {
    const DWORD slot = random() % kColorCacheSlots;
    DWORD same_slot[3];
    for (DWORD& c : same_slot) {
      c = slot + kColorCacheSlots * static_cast<DWORD>(random() % (0x1000000 / kColorCacheSlots));
    }
    for (int k = 0; k < 8; ++k) keys.push_back(same_slot[random() % (n % 2 == 0 ? 2 : 3)]);
  }
  // A flat stretch: a dozen colours over and over, which the cache finds after the first, in
  // runs of 5 and of 43 (over several whole chunks: the same keys as the chunk before, or
  // the same keys but one).
  DWORD flat[12];
  for (DWORD& c : flat) c = static_cast<DWORD>(random()) & 0xFFFFFF;
  for (int n = 0; n < 4000; ++n) keys.push_back(flat[(n / 5) % 12]);
  for (int n = 0; n < 4000; ++n) keys.push_back(flat[(n / 43) % 12]);
  Bytes pixels;
  for (const DWORD c : keys) pixels.insert(pixels.end(), {BYTE(blue_of(c)), BYTE(green_of(c)), BYTE(red_of(c))});
  // Row lengths around a chunk, then the rest in one row.
  std::vector<std::size_t> lengths = {1, 7, 8, 9, 15, 16, 17, 24, 3, 1600};
  std::size_t used = 0;
  for (const std::size_t length : lengths) used += length;
  lengths.push_back(keys.size() - used);

  COLOR_CACHE* const caches[2] = {pdev_->color.images->a, pdev_->color.images->b};
  const auto cache_bytes = [&caches] {
    Bytes out;
    for (const COLOR_CACHE* cache : caches) {
      const auto* bytes = reinterpret_cast<const BYTE*>(cache);
      out.insert(out.end(), bytes, bytes + sizeof(COLOR_CACHE));
    }
    return out;
  };
  const auto set_cache_bytes = [&caches](const Bytes& bytes) {
    std::memcpy(caches[0], bytes.data(), sizeof(COLOR_CACHE));
    std::memcpy(caches[1], bytes.data() + sizeof(COLOR_CACHE), sizeof(COLOR_CACHE));
  };
  // Every colour a cache holds for the mode's route (0 at neutral settings) is the one the
  // one-by-one form gives it with the caches absent.
  const auto expect_transform_results = [&](WORD mode) {
    COLOR_CACHE* const cache = (mode & 0x3) != 0 ? caches[0] : caches[1];
    const std::vector<COLOR_CACHE_SLOT> held(std::begin(cache->slots), std::end(cache->slots));
    const int level = color_row_vectors_for_tests(0);
    pdev_->color.images->a = pdev_->color.images->b = nullptr;
    int wrong = 0;
    for (const COLOR_CACHE_SLOT& slot : held) {
      if (slot.valid == 0 || slot.key > 0xFFFFFF) continue;
      BYTE pixel[3] = {BYTE(blue_of(slot.key)), BYTE(green_of(slot.key)), BYTE(red_of(slot.key))};
      ColorRowCallback(user(), reinterpret_cast<ULONG_PTR>(pixel), 1, 24, mode);
      if (rgb(pixel[2], pixel[1], pixel[0]) != slot.value && ++wrong == 1) {
        ADD_FAILURE() << "the cache holds 0x" << std::hex << slot.value << " for 0x" << slot.key;
      }
    }
    pdev_->color.images->a = caches[0];
    pdev_->color.images->b = caches[1];
    color_row_vectors_for_tests(level);
  };
  const auto convert = [&](int vectors, WORD mode) {
    color_row_vectors_for_tests(vectors);
    Bytes rows = pixels;
    BYTE* row = rows.data();
    for (const std::size_t length : lengths) {
      ColorRowCallback(user(), reinterpret_cast<ULONG_PTR>(row), length, 24, mode);
      row += 3 * length;
    }
    return rows;
  };

  const IccFixture::NodeFunction tables[2] = {
      [&random](int, int, int, std::uint8_t out[3]) {
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(random() % 256);
      },
      // Neighbouring nodes at opposite ends: the largest steps, rounding at both clamps.
      [](int i, int j, int k, std::uint8_t out[3]) {
        out[0] = (i + j + k) % 2 == 0 ? 255 : 0;
        out[1] = (i + k) % 2 == 0 ? 0 : 255;
        out[2] = (j * 7 + k * 3 + i) % 5 == 0 ? 255 : (i + j) % 3 == 0 ? 1 : 254;
      }};
  enum class Start { Empty, Warm, Absent };
  // Grey handling 64 keeps adjusted greys of mode 1 unmatched, 66 does not.
  const WORD modes[] = {0x3100, 0x0001, 0x0040};
  const SHORT greys[] = {64, 66};
  for (int table = 0; table < 2; ++table) {
    ColorTransformsEnd(pdev_.get());
    own_engine(tables[table]);
    for (const bool adjusted : {false, true}) {
      if (adjusted && table == 1) continue;
      for (const Start start : {Start::Empty, Start::Warm, Start::Absent}) {
        for (const WORD mode : modes) {
          for (const SHORT grey : greys) {
            SCOPED_TRACE(::testing::Message() << "table " << table << ", adjusted " << adjusted << ", start "
                                              << static_cast<int>(start) << ", mode " << mode << ", grey " << grey);
            pdev_->job.true_gray = grey;
            if (adjusted) {
              settings(60, 55, 40, 52);
            } else {
              settings(50, 50, 50);
            }
            if (start == Start::Warm) convert(0, mode);
            if (start == Start::Absent) pdev_->color.images->a = pdev_->color.images->b = nullptr;
            const Bytes before = start == Start::Absent ? Bytes{} : cache_bytes();
            const Bytes one_by_one = convert(0, mode);
            const Bytes left_one_by_one = start == Start::Absent ? Bytes{} : cache_bytes();
            for (int vectors = 1; vectors <= widest; ++vectors) {
              SCOPED_TRACE(::testing::Message() << "vector level " << vectors);
              if (start != Start::Absent) set_cache_bytes(before);
              const Bytes by_vectors = convert(vectors, mode);
              ASSERT_EQ(one_by_one.size(), by_vectors.size());
              for (std::size_t n = 0; n < one_by_one.size(); n += 3) {
                if (!std::equal(&one_by_one[n], &one_by_one[n] + 3, &by_vectors[n])) {
                  ADD_FAILURE() << "pixel " << n / 3 << " of colour 0x" << std::hex << keys[n / 3];
                  break;
                }
              }
              if (adjusted && start != Start::Absent) {
                EXPECT_TRUE(cache_bytes() == left_one_by_one);
              }
              // (Mode 0x0040 takes the brightness-and-contrast route, never the vector form.)
              if (!adjusted && start != Start::Absent && mode != 0x0040) expect_transform_results(mode);
            }
            if (start == Start::Absent) {
              pdev_->color.images->a = caches[0];
              pdev_->color.images->b = caches[1];
            }
          }
        }
      }
    }
  }
}

// ---- Halftoned pieces --------------------------------------------------------------------------

// An 8-bit grey source (entry i of the table is grey i); value(x, y), y from the top.
Dib grey_source(LONG width, LONG height, const std::function<BYTE(int, int)>& value) {
  return make_dib(8, width, height, [&](int x, int y) { return DWORD{value(x, y)}; }, BI_RGB,
                  pdl::image_test::grey_table(256), 256);
}

class HalftoneToPrinter : public ColourToPrinter {
 protected:
  void SetUp() override {
    ColourToPrinter::SetUp();
    pdev_->job.image_quality = 3;
    pdev_->job.print_quality = 600;
  }
  void mono() { pdev_->job.color = 1; }
  void method(bool dither) {
    pdev_->devmode.dmpImageCorrect = static_cast<BYTE>(kImageCorrectDriver | (dither ? kImageCorrectDiffusion : 0));
  }

  // Converts the whole source to width x height at (x, y) and sends the result as the piece's
  // image, with the table callback as the image path does for such sources. The conversion's
  // rows, from the top, each of stride bytes, are kept in rows_.
  void convert_and_send(const Dib& source, LONG x, LONG y, LONG width, LONG height) {
    const LONG sw = source.info()->bmiHeader.biWidth;
    const LONG sh = source.info()->bmiHeader.biHeight;
    BYTE* bits = nullptr;
    LONG ow = 0;
    LONG oh = 0;
    const BITMAPINFO* converted = HalftoneConvert(data_, pdev_.get(), source.info(), source.bits.data(), x, y, width,
                                                  height, 0, 0, sw, sh, &bits, &ow, &oh);
    ASSERT_NE(converted, nullptr);
    ASSERT_EQ(ow, width);
    ASSERT_EQ(oh, height);
    depth_ = converted->bmiHeader.biBitCount;
    const std::size_t stride = (static_cast<std::size_t>(ow) * depth_ + 31) / 32 * 4;
    rows_.clear();
    for (LONG r = 0; r < oh; ++r) {
      const BYTE* row = bits + stride * static_cast<std::size_t>(oh - 1 - r);
      rows_.emplace_back(row, row + stride);
    }
    const DLBITMAPINFO info = blit(x, y, static_cast<DWORD>(ow), static_cast<DWORD>(oh), user(), ColorTableCallback);
    DLATTRIB attrib = pdl::drawing_test::kCopy;
    DlStretchBlt(instance_, &info, converted, bits, nullptr, &attrib, nullptr);
    HalftoneRelease();
    EXPECT_EQ(status(), DL_OK);
  }
  // Pixel x of output row y as the conversion made it: the 1-bit value or the 4-bit index.
  DWORD halftone_pixel(int x, int y) const {
    const Bytes& row = rows_[static_cast<std::size_t>(y)];
    if (depth_ == 1) return (row[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
    return (row[static_cast<std::size_t>(x / 2)] >> (x % 2 != 0 ? 0 : 4)) & 15;
  }

  WORD depth_ = 0;
  std::vector<Bytes> rows_;
};

TEST_F(HalftoneToPrinter, BiLevelPiecesReachThePrinterBitForBit) {
  struct Case {
    const char* name;
    bool colour;
    bool dither;
  };
  const Case cases[] = {
      {"mono, error diffusion", false, false},
      {"mono, pattern dither", false, true},
      {"colour, error diffusion", true, false},
      {"colour, pattern dither", true, true},
  };
  constexpr LONG kW = 40;
  constexpr LONG kH = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->job.color = c.colour ? 2 : 1;
    method(c.dither);
    start(0);
    if (c.colour) {
      // Ramps in every channel, at a size that the conversion makes much smaller.
      const Dib source = make_dib(24, 64, 48, [](int x, int y) {
        return static_cast<DWORD>((4 * x) << 16 | (5 * y) << 8 | ((x * y) & 0xFF));
      });
      convert_and_send(source, 33, 17, kW, kH);
    } else {
      const Dib source = grey_source(64, 48, [](int x, int y) { return static_cast<BYTE>(4 * x + y); });
      convert_and_send(source, 33, 17, kW, kH);
    }
    ASSERT_EQ(depth_, c.colour ? 4 : 1);
    const std::vector<Image> images = images_of(finish());
    ASSERT_EQ(images.size(), 1u);
    const Image& image = images[0];
    ASSERT_EQ(image.problem, "");
    EXPECT_EQ(image.bits(), c.colour ? 4 : 1);
    EXPECT_EQ(image.dest_x, 33);
    EXPECT_EQ(image.dest_y, 17);
    ASSERT_EQ(image.source_width, kW);
    ASSERT_EQ(image.source_height, kH);
    // The piece's colour table as the printer gets it (blue, green, red): black and white, or
    // a set bit for each light channel (red 4, green 2, blue 1).
    Bytes table;
    for (int i = 0; i < (c.colour ? 8 : 2); ++i) {
      const bool blue = c.colour ? (i & 1) != 0 : i == 1;
      const bool green = c.colour ? (i & 2) != 0 : i == 1;
      const bool red = c.colour ? (i & 4) != 0 : i == 1;
      table.insert(table.end(), {static_cast<BYTE>(blue ? 255 : 0), static_cast<BYTE>(green ? 255 : 0),
                                 static_cast<BYTE>(red ? 255 : 0)});
    }
    ASSERT_GE(image.table.size(), table.size());
    EXPECT_EQ(Bytes(image.table.begin(), image.table.begin() + static_cast<std::ptrdiff_t>(table.size())), table);
    int light = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(image.pixel(y, x), halftone_pixel(x, y)) << x << ", " << y;
        light += image.pixel(y, x) != 0 ? 1 : 0;
      }
    }
    // Neither all ink nor all paper: the ramps really were screened.
    EXPECT_GT(light, 0);
    EXPECT_LT(light, kW * kH);
  }
}

TEST_F(HalftoneToPrinter, RenderedFlatGreysHaveTheirDotDensity) {
  mono();
  constexpr LONG kPatch = 96;  // a multiple of the 4 x 4 pattern
  struct Patch {
    bool dither;
    BYTE level;
    double light;      // the share of paper dots expected
    double tolerance;  // the pattern's share is exact; the diffusion's is near the level
    LONG x, y;
  };
  const Patch patches[] = {
      {true, 64, 0.25, 0.0, 16, 16},     {true, 128, 0.50, 0.0, 128, 16},     {true, 192, 0.75, 0.0, 240, 16},
      {false, 64, 0.25, 0.03, 16, 160},  {false, 128, 0.50, 0.03, 128, 160}, {false, 192, 0.75, 0.03, 240, 160},
  };
  start(0);
  for (const Patch& p : patches) {
    method(p.dither);
    // Sources of 8 bits at twice the patch's size pass the size test.
    const Dib source = grey_source(2 * kPatch, 2 * kPatch, [&](int, int) { return p.level; });
    convert_and_send(source, p.x, p.y, kPatch, kPatch);
  }
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  close();
  const Bytes stream = root_.job_bytes(kPrinterName, job_);
  qumoc::RenderOptions options;
  options.band_height = pdl::drawing_test::kBandHeight;
  const qumoc::RenderedStream rendered = qumoc::render_stream(stream, options);
  EXPECT_TRUE(rendered.problems.empty());
  ASSERT_EQ(rendered.pages.size(), 1u);
  ASSERT_TRUE(rendered.pages[0].drawn);
  EXPECT_EQ(rendered.pages[0].images_in_part, 0u);
  const qumoc::PageRaster& raster = rendered.rasters[0];
  for (const Patch& p : patches) {
    SCOPED_TRACE(testing::Message() << (p.dither ? "pattern dither " : "error diffusion ") << int{p.level});
    int paper = 0;
    int other = 0;
    for (LONG y = p.y; y < p.y + kPatch; ++y) {
      for (LONG x = p.x; x < p.x + kPatch; ++x) {
        const qumoc::Colour dot = raster.dot(static_cast<int>(x), static_cast<int>(y));
        if (dot == qumoc::Colour{255, 255, 255}) {
          ++paper;
        } else if (!(dot == qumoc::Colour{0, 0, 0})) {
          ++other;
        }
      }
    }
    EXPECT_EQ(other, 0);
    EXPECT_NEAR(double(paper) / (kPatch * kPatch), p.light, p.tolerance + 1e-9);
    // Just outside the patch the paper shows.
    EXPECT_EQ(raster.dot(static_cast<int>(p.x - 1), static_cast<int>(p.y)), (qumoc::Colour{255, 255, 255}));
    EXPECT_EQ(raster.dot(static_cast<int>(p.x + kPatch), static_cast<int>(p.y + kPatch - 1)),
              (qumoc::Colour{255, 255, 255}));
  }
}

}  // namespace
