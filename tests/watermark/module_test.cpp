// Tests of the renderer as a module: loaded from the printer-driver directory as the user
// interface loads it, its table by EnableModule, and the description, resolution and mode it
// keeps between calls.
#include "watermark_fixture.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/gdi_journal.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

namespace {

using namespace watermark_test;
using winplat::testing::RecordingDc;

class WatermarkModule : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.install_driver_file(u"wmdraw.dll", winplat::testing::built_library_directory() / "libwmdraw.so");
    module_ = LoadLibraryW((root_.driver_directory() + u"wmdraw.dll").c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    enable_ = winplat::proc_cast<PFN_WMK_EnableModule>(GetProcAddress(module_, "EnableModule"));
    ASSERT_NE(enable_, nullptr);
    DWORD count = 0;
    void** table = nullptr;
    ASSERT_TRUE(enable_(0x03000101, &count, &table));
    init_ = reinterpret_cast<PFN_WMK_Init>(table[WMK_SLOT_INIT]);
    draw_ = reinterpret_cast<PFN_WMK_Draw>(table[WMK_SLOT_DRAW]);
    term_ = reinterpret_cast<PFN_WMK_Term>(table[WMK_SLOT_TERM]);
    track_ = reinterpret_cast<PFN_WMK_TrackHandle>(table[WMK_SLOT_TRACK_HANDLE]);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // The font height of the last drawing on a journaled DC.
  static std::int64_t font_height(const std::vector<winplat::testing::GdiCall>& calls) {
    for (const auto& c : calls) {
      if (c.name == "SelectObject" && c.args.size() > 1 && c.args[0] == winplat::testing::kJournalFont) return c.args[1];
    }
    return 0;
  }

  winplat::testing::MachineRoot root_;
  HMODULE module_ = nullptr;
  PFN_WMK_EnableModule enable_ = nullptr;
  PFN_WMK_Init init_ = nullptr;
  PFN_WMK_Draw draw_ = nullptr;
  PFN_WMK_Term term_ = nullptr;
  PFN_WMK_TrackHandle track_ = nullptr;
};

TEST_F(WatermarkModule, EnableModuleTakesTheLowWordOfTheVersion) {
  struct Case {
    DWORD version;
    BOOL accepted;
  };
  for (const Case c : {Case{0x03000101, TRUE}, Case{0x0101, TRUE}, Case{0x05000101, TRUE}, Case{0x0102, FALSE},
                       Case{0x01010000, FALSE}}) {
    SCOPED_TRACE(c.version);
    DWORD count = 99;
    void** table = reinterpret_cast<void**>(&count);
    EXPECT_EQ(enable_(c.version, &count, &table), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(count, 4u);
      EXPECT_EQ(table[WMK_SLOT_INIT], reinterpret_cast<void*>(GetProcAddress(module_, "WMK_Init")));
      EXPECT_EQ(table[WMK_SLOT_DRAW], reinterpret_cast<void*>(GetProcAddress(module_, "WMK_Draw")));
      EXPECT_EQ(table[WMK_SLOT_TERM], reinterpret_cast<void*>(GetProcAddress(module_, "WMK_Term")));
      EXPECT_NE(table[WMK_SLOT_TRACK_HANDLE], nullptr);
    } else {
      EXPECT_EQ(count, 99u);
      EXPECT_EQ(table, reinterpret_cast<void**>(&count));
    }
  }
  // The handle drag is reached through the table only.
  EXPECT_EQ(GetProcAddress(module_, "WMK_TrackHandle"), nullptr);
  const auto disable = winplat::proc_cast<PFN_WMK_DisableModule>(GetProcAddress(module_, "DisableModule"));
  ASSERT_NE(disable, nullptr);
  disable();
}

TEST_F(WatermarkModule, InitReportsThePreviousResolutionAndTheRepeatFlag) {
  WMKINFO info = text_info();
  info.wiRepeat = 1;
  info.wiAnchor = 4;
  const DWORD first = init_(&info, 600);
  EXPECT_EQ(LOWORD(first), 1u);
  EXPECT_EQ(init_(nullptr, 300), (600u << 16) | 1u);
  EXPECT_EQ(init_(nullptr, 150), (300u << 16) | 1u);
  info.wiRepeat = 0;
  EXPECT_EQ(init_(&info, 96), (150u << 16) | 0u);
}

// A repeated watermark is placed at the top-left anchor whatever anchor it names.
TEST_F(WatermarkModule, ARepeatedWatermarkIsPlacedAtTheTopLeft) {
  WMKINFO info = text_info();
  info.wiRepeat = 1;
  info.wiAnchor = 4;
  init_(&info, 96);
  RecordingDc dc(300, 200);
  const RECT target{10, 10, 290, 190};
  WMKBOX box{};
  ASSERT_NE(draw_(dc.dc(), &target, &box), 0u);
  EXPECT_EQ(box.wbTextLeft, 10);
  EXPECT_EQ(box.wbTextTop, 10);
  EXPECT_EQ(box.wbAnchorX, 10);
  EXPECT_EQ(box.wbAnchorY, 10);
}

TEST_F(WatermarkModule, AWatermarkThatIsOffDrawsNothing) {
  // Before any description every field is 0: off.
  RecordingDc dc(100, 100);
  WMKBOX box;
  std::fill_n(&box.wbOriginX, 12, -7);
  EXPECT_EQ(draw_(dc.dc(), nullptr, &box), 1u);
  WMKINFO info = text_info();
  info.wiOn = 0;
  init_(&info, 96);
  const RECT target{0, 0, 100, 100};
  EXPECT_EQ(draw_(dc.dc(), &target, &box), 1u);
  for (const LONG* v = &box.wbOriginX; v <= &box.wbOppositeY; ++v) EXPECT_EQ(*v, -7);
  EXPECT_TRUE(dc.take().empty());
}

// Print mode takes the printer's resolution, and keeps it for the next preview.
TEST_F(WatermarkModule, APrintDrawingKeepsThePrintersResolution) {
  const WMKINFO info = text_info();
  init_(&info, 150);
  {
    RecordingDc page(400, 300, 600);
    ASSERT_NE(draw_(page.dc(), nullptr, nullptr), 0u);
    EXPECT_EQ(font_height(page.take()), -83);  // 10 points at 600 dpi
  }
  RecordingDc dc(400, 300);
  const RECT target{0, 0, 400, 300};
  ASSERT_NE(draw_(dc.dc(), &target, nullptr), 0u);
  EXPECT_EQ(font_height(dc.take()), -83);
  EXPECT_EQ(HIWORD(init_(nullptr, 96)), 600u);
  ASSERT_NE(draw_(dc.dc(), &target, nullptr), 0u);
  EXPECT_EQ(font_height(dc.take()), -13);
}

TEST_F(WatermarkModule, TermChangesNothing) {
  const WMKINFO info = text_info();
  init_(&info, 96);
  EXPECT_EQ(term_(), 1u);
  RecordingDc dc(200, 100);
  const RECT target{0, 0, 200, 100};
  EXPECT_GT(draw_(dc.dc(), &target, nullptr), 1u);
}

// A text filling its whole field without a terminator is kept and drawn one unit short of it,
// so that it always ends inside the field.
TEST_F(WatermarkModule, AFullTextFieldIsCutToItsLastUnitButOne) {
  WMKINFO info = text_info();
  std::fill(std::begin(info.wiText), std::end(info.wiText), u'I');
  info.wiSize = 2;
  init_(&info, 96);
  RecordingDc dc(200, 100);
  const RECT target{0, 0, 200, 100};
  ASSERT_NE(draw_(dc.dc(), &target, nullptr), 0u);
  const auto text = only(dc.take(), {"TextOutW"});
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].args.size(), 2u + 259u);
}

// The handle drag through the table: without a direction, or with an anchor it has no rule
// for, it proposes nothing and leaves the outputs alone.
TEST_F(WatermarkModule, TheHandleDragLeavesItsOutputsAloneWithoutADirection) {
  const LONG line[4] = {0, 0, 100, 0};
  const LONG point[4] = {5, 5, 5, 5};
  const LONG handle[2] = {100, 0};
  const LONG mouse[2] = {0, -100};
  SHORT size = -7, angle = -7;
  EXPECT_EQ(track_(line, handle, mouse, 7, 50, &size, &angle), 0u);
  EXPECT_EQ(track_(point, handle, mouse, 1, 50, &size, &angle), 0u);
  EXPECT_EQ(track_(line, handle, line, 1, 50, &size, &angle), 0u);  // the mouse on the anchor point
  EXPECT_EQ(size, -7);
  EXPECT_EQ(angle, -7);
  EXPECT_EQ(track_(line, handle, mouse, 1, 50, &size, &angle), 0u);
  EXPECT_EQ(size, 50);
  EXPECT_EQ(angle, 89);
}

}  // namespace
