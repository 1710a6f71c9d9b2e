// Colour matching through the system: the path translates colours as Little CMS does through
// the printer's profile, stays off without a profile or library, releases every handle it took
// (also when a reset hands the job to a new PDEV), and the ICM hooks hold one transform per
// PDEV, through a printer DC as well as called directly. Also the driver's own transforms
// made and released around a document.
#include "grfront/colour/color_transforms.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/colour/icc_profile.h"
#include "grfront/colour/icm_system.h"
#include "grfront/entry/pdev.h"

#include "rules/engine_interface.h"

#include <winplat/gdi.h>
#include <winplat/icm.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/cms.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>
#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using winplat::testing::MachineRoot;
using Bytes = std::vector<BYTE>;

// Printer queue name that SetUp installs the driver under; pdev() uses it by default, and the DC
// tests open it by name.
constexpr char16_t kPrinter[] = u"QUMO-C Colour";

::testing::AssertionResult open_handles(std::size_t profiles, std::size_t transforms) {
  // Reads the test machine's live counts of open colour-profile and colour-transform handles; on
  // failure the message gives both actual counts next to the expected ones, so a leak shows which
  // kind stayed open.
  const std::size_t p = winplat::testing::open_color_profile_count();
  const std::size_t t = winplat::testing::open_color_transform_count();
  if (p == profiles && t == transforms) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << p << " profiles and " << t << " transforms open, expected " << profiles
                                       << " and " << transforms;
}

// Scans the test machine's loaded modules for mscms.dll by file name alone, so the folder it was
// loaded from does not matter.
bool color_library_loaded() {
  for (const auto& module : winplat::testing::loaded_modules()) {
    // find_last_of gives npos for a path without a backslash, and npos + 1 wraps to 0, so such a
    // path is compared whole.
    std::u16string name = module.path.substr(module.path.find_last_of(u'\\') + 1);
    // Lowercases ASCII capitals only, so "MSCMS.DLL" and "Mscms.dll" both match.
    for (char16_t& c : name) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    if (name == u"mscms.dll") return true;
  }
  return false;
}

// Reads the whole built printer.icc as raw bytes; if the file cannot be opened the iterators meet
// at once and the vector is empty.
Bytes printer_profile_bytes() {
  std::ifstream file(winplat::testing::built_profile_directory() / "printer.icc", std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Little CMS's own translation of blue, green, red pixels from sRGB through printer.icc.
class ReferenceTransform {
 public:
  // sRGB to the printer profile, 8-bit BGR on both sides, with high-resolution precalculation;
  // Little CMS lets both profiles be closed once the transform exists.
  explicit ReferenceTransform(cmsUInt32Number intent) {
    const Bytes bytes = printer_profile_bytes();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE printer = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    transform_ = cmsCreateTransform(srgb, TYPE_BGR_8, printer, TYPE_BGR_8, intent, cmsFLAGS_HIGHRESPRECALC);
    cmsCloseProfile(srgb);
    cmsCloseProfile(printer);
  }
  ~ReferenceTransform() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
  }
  // Translates exactly one 3-byte pixel; call it only when valid() is true.
  Bytes translate(const Bytes& pixel) const {
    Bytes out(3);
    cmsDoTransform(transform_, pixel.data(), out.data(), 1);
    return out;
  }
  bool valid() const { return transform_ != nullptr; }

 private:
  cmsHTRANSFORM transform_ = nullptr;
};

// Ten BGR test pixels: black, white, the three pure primaries, mid grey and a few mixed values.
const std::vector<Bytes> kPixels = {{0, 0, 0},       {255, 255, 255}, {0, 0, 255},   {0, 255, 0},
                                    {255, 0, 0},     {30, 120, 200},  {200, 10, 90}, {128, 128, 128},
                                    {17, 250, 3},    {90, 60, 30}};

class SystemColour : public ::testing::Test {
 protected:
  // Every test starts from an empty driver heap, started with the driver's module version, and
  // from a freshly installed model A driver under kPrinter.
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    root_.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kPrinter);
  }
  // Each PDEV made by pdev() is ended before its record is freed, because ending works through
  // that record. Ending a PDEV that was already ended is allowed, so tests may end their own
  // first.
  void TearDown() override {
    for (auto& pdev : pdevs_) {
      IcmSystemEnd(pdev.get());
      IcmRecordFree(pdev->color_management);
      if (pdev->printer != nullptr) ClosePrinter(pdev->printer);
    }
    heap_reset_for_tests();
  }

  // A PDEV of the printer as DrvEnablePDEV leaves it for the system path.
  PDEV* pdev(std::u16string_view printer = kPrinter, DWORD intent = 3) {
    // The PDEV is owned by pdevs_ until TearDown. The name is copied because OpenPrinterW takes a
    // writable string.
    auto made = std::make_unique<PDEV>();
    std::u16string name(printer);
    EXPECT_TRUE(OpenPrinterW(name.data(), &made->printer, nullptr));
    made->devmode.dmpIcmIntent = intent;
    made->color_management = IcmRecordCreate(name.c_str());
    pdevs_.push_back(std::move(made));
    return pdevs_.back().get();
  }

  // The driver's default DEVMODE, asking for colour matching by the driver through the system.
  Bytes system_matching_devmode() {
    // Defaults come from the rules engine's UI_setdefault, loaded from the driver directory. The
    // engine is unloaded and the printer closed before the colour fields are overridden. dmColor 2
    // is DMCOLOR_COLOR and dmICMMethod 3 is DMICMMETHOD_DRIVER.
    Bytes record(sizeof(DRIVER_DEVMODE));
    HANDLE printer = nullptr;
    std::u16string name(kPrinter);
    EXPECT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    HMODULE engine = LoadLibraryW((root_.driver_directory() + u"uirules_a.dll").c_str());
    const auto setdefault = winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault"));
    EXPECT_TRUE(setdefault != nullptr && setdefault(reinterpret_cast<DRIVER_DEVMODE*>(record.data()), name.c_str(),
                                                    printer));
    FreeLibrary(engine);
    ClosePrinter(printer);
    auto* dm = reinterpret_cast<DRIVER_DEVMODE*>(record.data());
    dm->dmColor = 2;
    dm->dmpColorMatchingSystem = 0;
    dm->dmpIcmEnable = 1;
    dm->dmpIcmMethod = 3;
    dm->dmICMMethod = 3;
    dm->dmpIcmIntent = 3;
    dm->dmpColorMatchingModeImage = 1;
    return record;
  }

  // Test machine holding the installed driver, its files and the colour-profile associations.
  MachineRoot root_;
  // Owns every PDEV made by pdev() so that TearDown can release its handles.
  std::vector<std::unique_ptr<PDEV>> pdevs_;
};

// ---- The system path ----------------------------------------------------------------------------

TEST_F(SystemColour, TranslatesAsLittleCmsDoesThroughThePrintersProfile) {
  // DEVMODE intents 1..4 become the colour space's business, images, graphics and absolute
  // colorimetric; 3 would be no colour-space intent at all.
  const std::pair<DWORD, cmsUInt32Number> intents[] = {{1, INTENT_SATURATION},
                                                       {2, INTENT_PERCEPTUAL},
                                                       {3, INTENT_RELATIVE_COLORIMETRIC},
                                                       {4, INTENT_ABSOLUTE_COLORIMETRIC}};
  // Each intent gets a fresh PDEV and is ended within its own pass, so the zero count after the
  // loop shows that every pass gave back what it took.
  for (const auto& [devmode_intent, icc_intent] : intents) {
    SCOPED_TRACE("intent " + std::to_string(devmode_intent));
    PDEV* p = pdev(kPrinter, devmode_intent);
    ASSERT_EQ(IcmSystemStart(p), 1);
    ASSERT_NE(p->color_management->transform, nullptr);
    const ReferenceTransform reference(icc_intent);
    ASSERT_TRUE(reference.valid());
    for (const Bytes& pixel : kPixels) {
      // Filling the output with 0xAA keeps a call that writes nothing from passing on zero bytes.
      Bytes three(3, 0xAA);
      ASSERT_EQ(IcmTranslateColor(p->color_management, pixel.data(), three.data(), 0), 1);
      EXPECT_EQ(three, reference.translate(pixel));
      // With the last argument 1, pixels go in and out as 4 bytes. The extra input byte is 0x77,
      // and only the first three output bytes are compared with the reference.
      Bytes quad_in = pixel;
      quad_in.push_back(0x77);
      Bytes quad(4, 0xAA);
      ASSERT_EQ(IcmTranslateColor(p->color_management, quad_in.data(), quad.data(), 1), 1);
      EXPECT_EQ(Bytes(quad.begin(), quad.begin() + 3), reference.translate(pixel));
    }
    EXPECT_EQ(IcmSystemEnd(p), 1);
  }
  EXPECT_TRUE(open_handles(0, 0));
}

TEST_F(SystemColour, TakesAndGivesBackTheLibraryProfileAndTransform) {
  // Starting takes exactly one profile and one transform and loads mscms.dll; ending drops both
  // counts to zero and unloads it.
  PDEV* p = pdev();
  ASSERT_EQ(IcmSystemStart(p), 1);
  EXPECT_TRUE(open_handles(1, 1));
  EXPECT_TRUE(color_library_loaded());
  EXPECT_EQ(IcmSystemEnd(p), 1);
  EXPECT_TRUE(open_handles(0, 0));
  EXPECT_FALSE(color_library_loaded());
  EXPECT_EQ(p->color_management->translate_bitmap_bits, nullptr);
  // Ending again releases nothing more.
  EXPECT_EQ(IcmSystemEnd(p), 1);
  // After ending, translation reports failure with 0 instead of using the released transform.
  const BYTE pixel[3] = {1, 2, 3};
  BYTE out[3] = {};
  EXPECT_EQ(IcmTranslateColor(p->color_management, pixel, out, 0), 0);
}

TEST_F(SystemColour, FindsTheProfileOfAPrinterWhoseNameTheDevmodeCannotHold) {
  // The name is longer than the 32 characters a DEVMODE device name can hold. The PDEV's record is
  // created from the full name, so the profile lookup has to succeed from that name.
  const std::u16string long_name = u"QUMO-C Colour queue of the second floor in the east wing";
  root_.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), long_name);
  PDEV* p = pdev(long_name);
  EXPECT_EQ(IcmSystemStart(p), 1);
  EXPECT_NE(p->color_management->transform, nullptr);
}

TEST_F(SystemColour, StaysOffWithoutAProfileOrTheLibrary) {
  // Without an associated profile, starting fails with 0, takes no handle and does not load the
  // library.
  ASSERT_TRUE(DisassociateColorProfileFromDeviceW(nullptr, u"printer.icc", kPrinter));
  EXPECT_EQ(IcmSystemStart(pdev()), 0);
  EXPECT_TRUE(open_handles(0, 0));
  EXPECT_FALSE(color_library_loaded());

  // A profile that is not one.
  const std::u16string bad = u"C:\\WINDOWS\\system32\\spool\\drivers\\color\\bad.icc";
  // Writes 300 'x' bytes where the Windows colour folder's bad.icc maps on the host, so the
  // association exists but the profile cannot be opened.
  std::ofstream(root_.host_path_of(bad), std::ios::binary) << std::string(300, 'x');
  ASSERT_TRUE(AssociateColorProfileWithDeviceW(nullptr, u"bad.icc", kPrinter));
  EXPECT_EQ(IcmSystemStart(pdev()), 0);
  EXPECT_TRUE(open_handles(0, 0));

  // Restores the good profile and deletes mscms.dll from the test machine, so that a missing
  // library is the only cause left for the failure.
  ASSERT_TRUE(DisassociateColorProfileFromDeviceW(nullptr, u"bad.icc", kPrinter));
  ASSERT_TRUE(AssociateColorProfileWithDeviceW(nullptr, u"printer.icc", kPrinter));
  std::filesystem::remove(root_.host_path_of(u"C:\\WINDOWS\\system32\\mscms.dll"));
  EXPECT_EQ(IcmSystemStart(pdev()), 0);
  EXPECT_TRUE(open_handles(0, 0));
}

// ---- Through printer DCs ------------------------------------------------------------------------

TEST_F(SystemColour, ATakenOverJobLeavesNoHandleBehind) {
  // A DC opened with the system-matching DEVMODE must report COLORMGMTCAPS as 1 (CM_DEVICE_ICM).
  const Bytes devmode = system_matching_devmode();
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode.data());
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, dm);
  ASSERT_NE(dc, nullptr) << GetLastError();
  ASSERT_EQ(GetDeviceCaps(dc, COLORMGMTCAPS), 1);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"colour";
  ASSERT_GT(StartDocW(dc, &doc), 0);
  // StartDoc is where the system path takes its single profile and transform.
  EXPECT_TRUE(open_handles(1, 1));
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  // The new PDEV takes the job over and starts its own colour matching; the old one, which
  // the engine then disables, gives its own back.
  ASSERT_EQ(ResetDCW(dc, dm), dc);
  // The count stays at one pair across the reset: the new PDEV holds its own pair and the old one
  // has released its pair.
  EXPECT_TRUE(open_handles(1, 1));
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  // EndDoc releases the pair, and DeleteDC must leave the count at zero and mscms.dll unloaded.
  EXPECT_TRUE(open_handles(0, 0));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(open_handles(0, 0));
  EXPECT_FALSE(color_library_loaded());
}

TEST_F(SystemColour, IcmHooksHoldOneTransformPerDeviceContext) {
  const Bytes devmode = system_matching_devmode();
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  // Judging by these expectations, SetICMMode returns the mode that was in force before the call.
  EXPECT_EQ(SetICMMode(dc, ICM_ON), ICM_OFF);
  EXPECT_TRUE(open_handles(1, 1));
  // Asked again: the driver lets go of the transform it held.
  EXPECT_EQ(SetICMMode(dc, ICM_ON), ICM_ON);
  // Turning the mode on again still leaves one pair open, so the new transform replaced the old
  // one rather than adding to it.
  EXPECT_TRUE(open_handles(1, 1));
  EXPECT_EQ(SetICMMode(dc, ICM_QUERY), ICM_ON);
  EXPECT_EQ(SetICMMode(dc, ICM_OFF), ICM_ON);
  // Turning the mode off releases everything, and turning it off again returns ICM_OFF with
  // nothing to release.
  EXPECT_TRUE(open_handles(0, 0));
  EXPECT_EQ(SetICMMode(dc, ICM_OFF), ICM_OFF);

  // On at DeleteDC: the engine deletes it with the DC.
  EXPECT_EQ(SetICMMode(dc, ICM_ON), ICM_OFF);
  EXPECT_TRUE(open_handles(1, 1));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(open_handles(0, 0));
}

TEST_F(SystemColour, IcmHooksCalledDirectly) {
  // This PDEV lives on the stack, outside pdevs_, so TearDown never touches it. The hooks reach it
  // only through the DHPDEV cast.
  PDEV p{};
  const Bytes profile = printer_profile_bytes();
  LOGCOLORSPACEW space{};
  space.lcsSignature = LCS_SIGNATURE;
  space.lcsVersion = 0x400;
  space.lcsSize = sizeof space;
  space.lcsCSType = LCS_sRGB;
  space.lcsIntent = LCS_GM_IMAGES;
  const auto dhpdev = reinterpret_cast<DHPDEV>(&p);
  // The profile is const, so a writable copy is what gets passed to the hook.
  Bytes copy = profile;
  HANDLE first = DrvIcmCreateColorTransform(nullptr, dhpdev, &space, nullptr, 0, copy.data(),
                                            static_cast<ULONG>(copy.size()), nullptr, 0, 0);
  ASSERT_NE(first, nullptr);
  // The hook records the transform it made in the PDEV's icm_hook_transform.
  EXPECT_EQ(first, p.icm_hook_transform);
  HANDLE second = DrvIcmCreateColorTransform(nullptr, dhpdev, &space, nullptr, 0, copy.data(),
                                             static_cast<ULONG>(copy.size()), nullptr, 0, 0);
  ASSERT_NE(second, nullptr);
  // A second create leaves one pair open, so the first transform was released when the second
  // replaced it.
  EXPECT_TRUE(open_handles(1, 1));
  EXPECT_TRUE(DrvIcmDeleteColorTransform(nullptr, dhpdev, second));
  EXPECT_TRUE(open_handles(0, 0));
  // A second delete has nothing left to release.
  EXPECT_TRUE(DrvIcmDeleteColorTransform(nullptr, dhpdev, second));
  EXPECT_TRUE(open_handles(0, 0));

  // A destination that is not a profile: no transform, nothing held.
  Bytes junk(200, 0x41);
  // Bytes that do not form a profile give a null transform and leave no handle open.
  EXPECT_EQ(DrvIcmCreateColorTransform(nullptr, dhpdev, &space, nullptr, 0, junk.data(),
                                       static_cast<ULONG>(junk.size()), nullptr, 0, 0),
            nullptr);
  EXPECT_TRUE(open_handles(0, 0));

  // The last error is cleared before each call, so ERROR_INVALID_PARAMETER can only have come from
  // that call's null DHPDEV.
  SetLastError(0);
  EXPECT_EQ(DrvIcmCreateColorTransform(nullptr, nullptr, &space, nullptr, 0, copy.data(),
                                       static_cast<ULONG>(copy.size()), nullptr, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(DrvIcmDeleteColorTransform(nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DrvIcmCheckBitmapBits(nullptr, dhpdev, nullptr, nullptr, nullptr));
}

// ---- The driver's own transforms ----------------------------------------------------------------

TEST_F(SystemColour, OwnTransformsAreMadePerModeAndReleased) {
  // Driver-side matching with different text and image modes; by the checks below, graphics gets
  // no transform.
  PDEV* p = pdev();
  p->color_matching_system = 1;
  p->devmode.dmpColorMatchingModeText = 1;
  p->devmode.dmpColorMatchingModeImage = 2;
  const std::u16string folder = root_.driver_directory();
  const std::u16string names[4] = {u"q7srgb.icc", u"q7nv61.icc", u"q7nv61.icc", u"q7nn61.icc"};
  std::vector<std::u16string> paths;
  for (const auto& name : names) paths.push_back(folder + name);
  // The PDEV borrows pointers into the local paths strings. They are nulled at the end, before
  // those strings are destroyed.
  for (int i = 0; i < 4; ++i) p->profile_paths[i] = paths[i].data();
  ColorTransformsStart(p);
  EXPECT_NE(p->color_transforms[kColorTransformText], nullptr);
  EXPECT_EQ(p->color_transforms[kColorTransformGraphics], nullptr);
  EXPECT_NE(p->color_transforms[kColorTransformImage], nullptr);
  // These transforms come from the driver's own ICC code, so the system's handle counts stay at
  // zero.
  EXPECT_TRUE(open_handles(0, 0));  // the system's colour management takes no part
  // Black and white are nodes of the tables: the image profile's own corners.
  BYTE out[3];
  // Per the comment above, white should come out as the image profile's own white corner, so its
  // first byte must be 255.
  IccTransformColor(p->color_transforms[kColorTransformImage], 0x00FFFFFF, out);
  EXPECT_EQ(out[0], 255);
  // Ending nulls every transform slot, and ending again must be harmless.
  ColorTransformsEnd(p);
  for (ICC_TRANSFORM* transform : p->color_transforms) EXPECT_EQ(transform, nullptr);
  ColorTransformsEnd(p);
  for (LPWSTR& path : p->profile_paths) path = nullptr;
}

}  // namespace
