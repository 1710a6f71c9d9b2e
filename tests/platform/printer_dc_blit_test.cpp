// Blits and DIBs on printer DCs against the fake graphics driver: which bitmap hook each call
// reaches and with what (source format and rows, translation into the device palette, rectangles,
// mask, raster operation, stretch mode, colour adjustment, clip identity), the engine's fallbacks
// when the driver gives a blit back, and every temporary released on every route.
#include "platform/gdi_test_support.h"
#include "platform/printer_dc_test_support.h"

#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/printer_drawing.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

using winplat::testing::Rung;

using printer_dc_support::obj;

using gdi_test::Dib;
using gdi_test::make_dib;

// A 3 x 2 palette image: red, green, blue.
Dib palette_dib() { return make_dib(3, 2, 8, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF}, {0, 1, 2, 0, 2, 1, 0, 0}); }

// The rung log of the DC's blits.
std::vector<std::string> take_rungs(HDC dc) { return printer_dc_support::take_rungs(dc, winplat::testing::DrawCall::Blit); }

// The fixture joins the fake printer's page handling with gdi_test::GdiObjects, which makes the
// memory DCs and masks the blits read; red_source and mask_1010 are public because the free route
// functions below call them through the fixture reference.
class PrinterDcBlitTest : public printer_dc_support::FakePrinterTest, protected gdi_test::GdiObjects {
 protected:
  // Order matters: the printer DC is closed before the fixture's objects are released, and engine
  // faults are cleared so a fault armed by one test cannot fail an engine call in the next.
  void TearDown() override {
    close_dc();
    release();
    winplat::testing::clear_faults();
    FakePrinterTest::TearDown();
  }

  HDC open_page() { return FakePrinterTest::open_page(u"Images"); }

 public:
  // A memory DC with a 4 x 1 red bitmap.
  HDC red_source() { return canvas(4, 1, RGB(255, 0, 0)); }

  // CreateBitmap wants each monochrome row padded to 16 bits, so one row of four dots takes two
  // bytes; 0xA0 sets the top bits 1010, so dots 0 and 2 are foreground (SRCCOPY in MaskBlt) and
  // dots 1 and 3 background (PATCOPY).
  HBITMAP mask_1010() {
    const BYTE bits[2] = {0xA0, 0};
    const HBITMAP mask = CreateBitmap(4, 1, 1, 1, bits);
    // The mask goes to keep and its caller does not delete it; the route cases pass it straight
    // into MaskBlt.
    keep(mask);
    return mask;
  }
};

// ---- Routes ------------------------------------------------------------------------------------

struct RouteCase {
  // name labels the case in SCOPED_TRACE; answers and hooks are written to the fake driver's
  // variables, and a null one clears its variable.
  const char* name;
  const char* answers;
  const char* hooks;
  std::function<BOOL(PrinterDcBlitTest&, HDC)> call;
  // result is what call must return; rungs is the engine's blit rung log and hooks_called the
  // driver hooks in the order they ran.
  BOOL result;
  std::vector<std::string> rungs;
  std::vector<std::string> hooks_called;
};

// StretchDIBits returns a count of scan lines, so each route function turns it into a BOOL; at
// equal size with SRCCOPY the 3 x 2 image lands on dots 10..12 by 20..21.
BOOL copy_dib(PrinterDcBlitTest&, HDC dc) {
  const Dib dib = palette_dib();
  return StretchDIBits(dc, 10, 20, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY) != 0;
}
// Ten times each way, 3 x 2 into 30 x 20, which takes the stretch route.
BOOL stretch_dib(PrinterDcBlitTest&, HDC dc) {
  const Dib dib = palette_dib();
  return StretchDIBits(dc, 10, 20, 30, 20, 0, 0, 3, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY) != 0;
}
// A negative width with x at 13 mirrors the image across dots 10..12; the hook gets the
// destination as 13,20,10,22, right edge first.
BOOL mirror_dib(PrinterDcBlitTest&, HDC dc) {
  const Dib dib = palette_dib();
  return StretchDIBits(dc, 13, 20, -3, 2, 0, 0, 3, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY) != 0;
}
// SRCINVERT combines source with destination, so even at equal size this is no plain copy.
BOOL invert_dib(PrinterDcBlitTest&, HDC dc) {
  const Dib dib = palette_dib();
  return StretchDIBits(dc, 10, 20, 3, 2, 0, 0, 3, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCINVERT) != 0;
}
// Doubled and inverted: the engine does the stretch, and the driver sees only DrvBitBlt.
BOOL invert_stretched(PrinterDcBlitTest&, HDC dc) {
  const Dib dib = palette_dib();
  return StretchDIBits(dc, 10, 20, 6, 4, 0, 0, 3, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCINVERT) != 0;
}
// MAKEROP4 puts PATCOPY in the high byte for mask-zero dots and SRCCOPY in the low byte, so the
// hook sees rop4=f0cc.
BOOL mask_blt(PrinterDcBlitTest& t, HDC dc) {
  return MaskBlt(dc, 10, 10, 4, 1, t.red_source(), 0, 0, t.mask_1010(), 0, 0, MAKEROP4(SRCCOPY, PATCOPY));
}
// PATINVERT reads no source, only the selected brush and the destination.
BOOL pat_blt(PrinterDcBlitTest&, HDC dc) { return PatBlt(dc, 5, 5, 10, 10, PATINVERT); }

TEST_F(PrinterDcBlitTest, EachBlitTakesItsRouteAndReleasesWhatItMade) {
  // In answers, Hook=F refuses a call and Hook=E returns an error; the refused raster operation
  // lists CopyBits twice among the hooks but once in its rungs, as the destination is read back
  // before the result is composed.
  const std::vector<RouteCase> cases = {
      {"a same-size copy is DrvCopyBits", nullptr, nullptr, copy_dib, TRUE, {"hook:CopyBits:T"}, {"CopyBits"}},
      {"refused, DrvBitBlt copies", "CopyBits=F", nullptr, copy_dib, TRUE, {"hook:CopyBits:F", "other:BitBlt:T"},
       {"CopyBits", "BitBlt"}},
      {"refused by both, the call fails", "CopyBits=F;BitBlt=F", nullptr, copy_dib, FALSE,
       {"hook:CopyBits:F", "other:BitBlt:F", "failed"}, {"CopyBits", "BitBlt"}},
      {"an error is not retried", "CopyBits=E", nullptr, copy_dib, FALSE, {"hook:CopyBits:E"}, {"CopyBits"}},
      // The surface claims the blit hooks but not the copy hook.
      {"without the copy hook, DrvBitBlt", nullptr, "e3", copy_dib, TRUE, {"other:BitBlt:T"}, {"BitBlt"}},
      {"a stretch is DrvStretchBlt", nullptr, nullptr, stretch_dib, TRUE, {"hook:StretchBlt:T"}, {"StretchBlt"}},
      {"a mirror is a stretch too", nullptr, nullptr, mirror_dib, TRUE, {"hook:StretchBlt:T"}, {"StretchBlt"}},
      {"a refused stretch is composed and copied", "StretchBlt=F", nullptr, stretch_dib, TRUE,
       {"hook:StretchBlt:F", "composed:CopyBits:T"}, {"StretchBlt", "CopyBits"}},
      {"a raster operation is DrvBitBlt", nullptr, nullptr, invert_dib, TRUE, {"hook:BitBlt:T"}, {"BitBlt"}},
      {"a refused one is read back, composed and copied", "BitBlt=F", nullptr, invert_dib, TRUE,
       {"hook:BitBlt:F", "composed:CopyBits:T"}, {"BitBlt", "CopyBits", "CopyBits"}},
      {"a stretched one is stretched by the engine first", nullptr, nullptr, invert_stretched, TRUE, {"hook:BitBlt:T"},
       {"BitBlt"}},
      {"MaskBlt is DrvBitBlt", nullptr, nullptr, mask_blt, TRUE, {"hook:BitBlt:T"}, {"BitBlt"}},
      {"PatBlt is DrvBitBlt", nullptr, nullptr, pat_blt, TRUE, {"hook:BitBlt:T"}, {"BitBlt"}},
      {"a refused PatBlt fails", "BitBlt=F", nullptr, pat_blt, FALSE, {"hook:BitBlt:F", "failed"}, {"BitBlt"}},
  };
  // Each case sets or clears both driver variables before opening its own DC, so no script or hook
  // set from an earlier case carries over.
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hooks != nullptr) {
      ::setenv(fake_driver::hooks_variable, c.hooks, 1);
    } else {
      ::unsetenv(fake_driver::hooks_variable);
    }
    if (c.answers != nullptr) {
      ::setenv(fake_driver::answers_variable, c.answers, 1);
    } else {
      ::unsetenv(fake_driver::answers_variable);
    }
    const HDC dc = open_page();
    // Counts are taken after the page opens, so only what the call itself makes is compared; the
    // translation count must be zero outright, not just unchanged.
    const auto engine = winplat::testing::engine_object_counts();
    const auto brushes = winplat::testing::brush_object_counts();
    EXPECT_EQ(c.call(*this, dc), c.result);
    EXPECT_EQ(take_rungs(dc), c.rungs);
    EXPECT_EQ(take_hooks_called(), c.hooks_called);
    const auto after = winplat::testing::engine_object_counts();
    EXPECT_EQ(after.surfaces, engine.surfaces);
    EXPECT_EQ(after.locked_surfaces, engine.locked_surfaces);
    EXPECT_EQ(after.clips, engine.clips);
    EXPECT_EQ(winplat::testing::brush_object_counts().brushes, brushes.brushes);
    EXPECT_EQ(winplat::testing::brush_object_counts().xlates, 0u);
    // A fresh DC per case keeps each rung log and hook list to that one call.
    close_dc();
  }
}

// ---- What the hooks receive ------------------------------------------------------------------

TEST_F(PrinterDcBlitTest, DibsArriveInTheirOwnFormatWithATranslationIntoTheDevicePalette) {
  const HDC dc = open_page();
  // A palette image: its table in the device's form (red in the low byte).
  ASSERT_TRUE(copy_dib(*this, dc));
  // The clip's identity is tested on its own in AClipChangeGivesTheClipObjectANewIdentity, so the
  // line is cut before uniq=.
  auto log = take_draw_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(0, log[0].find(" uniq=")),
            "CopyBits src=3/3x2 xlate=table:ff:ff00:ff0000 clip=0/1 target=10,20,13,22 from=0,0");
  // 24 bits blue first, top-down: a colour translation that swaps red and blue.
  const Dib photo = make_dib(2, -1, 24, BI_RGB, {}, {1, 2, 3, 4, 5, 6, 0, 0});
  ASSERT_TRUE(StretchDIBits(dc, 0, 0, 2, 1, 0, 0, 2, 1, photo.bits.data(), photo.info(), DIB_RGB_COLORS, SRCCOPY));
  log = take_draw_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("src=5/2x1t xlate=colour:332211 "), std::string::npos) << log[0];
  // Run-length data goes as it is, with the rows' table.
  const Dib rle = make_dib(3, 2, 8, BI_RLE8, {0xFF0000, 0x00FF00}, {3, 1, 0, 0, 3, 0, 0, 1});
  ASSERT_TRUE(StretchDIBits(dc, 0, 0, 3, 2, 0, 0, 3, 2, rle.bits.data(), rle.info(), DIB_RGB_COLORS, SRCCOPY));
  log = take_draw_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("src=8/3x2 xlate=table:ff:ff00 "), std::string::npos) << log[0];
}

TEST_F(PrinterDcBlitTest, StretchesCarryTheModeTheColourAdjustmentAndTheBrushOrigin) {
  const HDC dc = open_page();
  SetStretchBltMode(dc, HALFTONE);
  // Reading the DC's adjustment first keeps every other field as it was; only contrast changes, to
  // 25.
  COLORADJUSTMENT ca{};
  GetColorAdjustment(dc, &ca);
  ca.caContrast = 25;
  SetColorAdjustment(dc, &ca);
  // mode=4 in the log is HALFTONE's value; the origin 3,4 reaches the hook unchanged.
  SetBrushOrgEx(dc, 3, 4, nullptr);
  ASSERT_TRUE(mirror_dib(*this, dc));
  const auto log = take_draw_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find(" dest=13,20,10,22 source=0,0,3,2 mask=0 mode=4 contrast=25 org=3,4"), std::string::npos)
      << log[0];
}

TEST_F(PrinterDcBlitTest, MaskBltHandsTheMaskAndBothOperations) {
  const HDC dc = open_page();
  // Blue reaches the hook as color=ff0000, blue in the high byte of the device's form.
  SelectObject(dc, obj(CreateSolidBrush(RGB(0, 0, 255))));
  ASSERT_TRUE(mask_blt(*this, dc));
  const auto log = take_draw_log();
  ASSERT_EQ(log.size(), 1u);
  // A 32-bit blue-first source translated to the device's order; the mask as 1 bit a dot.
  EXPECT_NE(log[0].find(" color=ff0000 rop4=f0cc src=6/4x1t xlate=colour:332211 from=0,0 mask=1/4x1t@0,0"),
            std::string::npos)
      << log[0];
  // SelectObject hands back the blue brush chosen above, which is deleted once the stock brush
  // replaces it.
  DeleteObject(SelectObject(dc, GetStockObject(WHITE_BRUSH)));
}

TEST_F(PrinterDcBlitTest, AClipChangeGivesTheClipObjectANewIdentity) {
  const HDC dc = open_page();
  // Returns the uniq= tail of the last logged call, or an empty string when nothing was logged.
  const auto uniq = [&] {
    const auto log = take_draw_log();
    return log.empty() ? std::string() : log.back().substr(log.back().find(" uniq="));
  };
  ASSERT_TRUE(copy_dib(*this, dc));
  const std::string first = uniq();
  // Same clip, same identity across two calls.
  ASSERT_TRUE(copy_dib(*this, dc));
  EXPECT_EQ(uniq(), first);
  const HRGN region = CreateRectRgn(0, 0, 500, 500);
  // The DC keeps its own copy of the region, so deleting it at once is allowed; the 500 x 500 box
  // holds the whole target, so only the identity changes, not what prints.
  SelectClipRgn(dc, region);
  DeleteObject(obj(region));
  ASSERT_TRUE(copy_dib(*this, dc));
  const std::string second = uniq();
  EXPECT_NE(second, first);
  EXPECT_NE(second, " uniq=0");
}

TEST_F(PrinterDcBlitTest, AFailedTemporaryFailsTheCallAndLeavesNothingBehind) {
  ::setenv(fake_driver::answers_variable, "StretchBlt=F", 1);
  const HDC dc = open_page();
  // One baseline for every round, so a leak in any round shows in that and every later comparison.
  const auto engine = winplat::testing::engine_object_counts();
  for (const auto fault : {winplat::testing::Fault::EngCreateBitmap, winplat::testing::Fault::EngAssociateSurface,
                           winplat::testing::Fault::EngLockSurface, winplat::testing::Fault::EngStretchBlt}) {
    winplat::testing::clear_faults();
    // Only the first call of the chosen function fails, and clear_faults at the top of each round
    // drops the previous fault.
    winplat::testing::fail_nth_call(fault, 1);
    SetLastError(0);
    EXPECT_FALSE(stretch_dib(*this, dc));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
    // The copy hook is never reached: the failure ends the call before any composed image is
    // handed on.
    EXPECT_EQ(take_hooks_called(), (std::vector<std::string>{"StretchBlt"}));
    const auto after = winplat::testing::engine_object_counts();
    EXPECT_EQ(after.surfaces, engine.surfaces);
    EXPECT_EQ(after.locked_surfaces, engine.locked_surfaces);
  }
}

}  // namespace
