// DrvTextOut of the installed driver, called through its hook table on an enabled PDEV with the
// engine's own fonts and strings.
#include "qumoc/decoder.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using winplat::testing::DdiHost;
using winplat::testing::FontSpec;
using winplat::testing::StringSpec;

// Builds a StringSpec that puts the text at device coordinates (x, y); every other StringSpec
// field stays at its default.
StringSpec text_at(const std::u16string& text, LONG x, LONG y) {
  StringSpec spec;
  spec.text = text;
  spec.origin = {x, y};
  return spec;
}

constexpr const char16_t* kPrinter = u"Quelm Office";
// Mix value handed unchanged to every DrvTextOut call this fixture makes.
constexpr MIX kCopyMix = 0x0D0D;

// Signature used to call the driver's DrvTextOut entry through the host's hook table by
// INDEX_DrvTextOut.
typedef BOOL(APIENTRY* PFN_DrvTextOut)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                       RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                       MIX mix);

class TextOnPrinter : public ::testing::Test {
 protected:
  // Brings a fresh driver to an open page: install the package, load and enable the driver, open
  // the spooler printer, enable a PDEV bound to that handle, then start a spooler job and the
  // driver's document and page on the same surface.
  void SetUp() override {
    root_.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kPrinter);
    host_ = DdiHost::load_for_printer(root_, kPrinter);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(host_->enable_driver());
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
    GDIINFO gdi{};
    DEVINFO info{};
    HSURF patterns[HS_DDI_MAX] = {};
    pdev_ = host_->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi,
                                                                    &gdi, sizeof info, &info, nullptr,
                                                                    const_cast<LPWSTR>(kPrinter), printer_);
    // On failure the message carries the last error code left by DrvEnablePDEV.
    ASSERT_NE(pdev_, nullptr) << GetLastError();
    // Every later hook receives surface_, so it must carry the PDEV handle before DrvStartDoc
    // runs.
    surface_.dhpdev = pdev_;
    DOC_INFO_1W doc{const_cast<LPWSTR>(u"text"), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    ASSERT_TRUE(host_->hook_as<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(&surface_, const_cast<LPWSTR>(u"text"), job_));
    ASSERT_TRUE(host_->hook_as<PFN_DrvStartPage>(INDEX_DrvStartPage)(&surface_));
  }
  // Strings were built from font pointers, so they are dropped before the fonts; the PDEV is
  // disabled and the printer closed before the host is released.
  void TearDown() override {
    strings_.clear();
    fonts_.clear();
    if (pdev_ != nullptr) host_->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev_);
    if (printer_ != nullptr) ClosePrinter(printer_);
    host_.reset();
  }

  // Creates a font and a string, keeps both in the fixture until TearDown, and draws the string in
  // black with no clip, extra or opaque rectangles; returns FALSE after a recorded failure if the
  // font cannot be created.
  BOOL text_out(const FontSpec& font_spec, const StringSpec& string_spec) {
    fonts_.push_back(host_->Font(font_spec));
    EXPECT_NE(fonts_.back(), nullptr);
    if (fonts_.back() == nullptr) return FALSE;
    strings_.push_back(DdiHost::String(fonts_.back().get(), string_spec));
    BRUSHOBJ black{0x000000, nullptr, 0};
    return host_->hook_as<PFN_DrvTextOut>(INDEX_DrvTextOut)(&surface_, strings_.back().get(), fonts_.back().get(),
                                                             nullptr, nullptr, nullptr, &black, nullptr, nullptr,
                                                             kCopyMix);
  }

  // Ends the page and the document; how many of each command the stream holds.
  std::map<std::string, int> finish() {
    EXPECT_TRUE(host_->hook_as<PFN_DrvSendPage>(INDEX_DrvSendPage)(&surface_));
    EXPECT_TRUE(host_->hook_as<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(&surface_, 0));
    EndDocPrinter(printer_);
    // The job id from SetUp selects this test's spooled bytes for decoding.
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job_));
    // Only the first decoding problem is printed.
    EXPECT_TRUE(stream.clean()) << (stream.problems.empty() ? "" : stream.problems[0].message);
    std::map<std::string, int> counts;
    // Counts come from the first copy only; a stream with no copies yields an empty map.
    if (!stream.copies.empty()) {
      for (const qumoc::Command& c : stream.copies[0].commands) ++counts[std::string(c.name)];
    }
    return counts;
  }

  winplat::testing::MachineRoot root_;
  std::unique_ptr<DdiHost> host_;
  HANDLE printer_ = nullptr;
  DHPDEV pdev_ = nullptr;
  SURFOBJ surface_{};
  DWORD job_ = 0;
  std::vector<winplat::testing::EngineString> strings_;
  std::vector<winplat::testing::EngineFont> fonts_;
};

// The printer's default TrueType handling keeps no substitution table, so even a device font
// goes down the glyph path; the engine has no glyph bitmaps for a device font, and the hook fails
// without leaving anything behind. The job goes on, and a TrueType face prints as downloaded
// glyphs.
TEST_F(TextOnPrinter, ADeviceFontWithoutGlyphsFailsCleanly) {
  FontSpec device;
  device.device = true;
  device.dhpdev = pdev_;
  device.iFace = 1;
  device.height = -50;
  device.charset = SHIFTJIS_CHARSET;
  SetLastError(0);
  // The call must fail, and the error it leaves is checked on the next line.
  EXPECT_FALSE(text_out(device, text_at(u"\u3042\u3044", 600, 800)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

  FontSpec serif;
  serif.face = u"DejaVu Serif";
  serif.height = -60;
  // A second call on the same page shows the job still works after the failure.
  EXPECT_TRUE(text_out(serif, text_at(u"Serif", 600, 2400)));

  std::map<std::string, int> counts = finish();
  // No resident-font definition appears, so the failed device-font call wrote nothing to the
  // stream.
  EXPECT_EQ(counts["define resident font"], 0);
  EXPECT_EQ(counts["define downloaded font"], 1);
  // "Serif" has five distinct characters, S, e, r, i and f, so five glyphs are downloaded.
  EXPECT_EQ(counts["download glyph"], 5);
  // Whether the driver sends single characters or strings, together they must cover all five
  // characters.
  EXPECT_EQ(counts["character, downloaded font"] + counts["string, downloaded font"], 5);
}

}  // namespace
