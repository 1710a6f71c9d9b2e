// The print revision of a merged DEVMODE and the binding codes of two-sided pages.
#include "rules/print_revision.h"

#include "rules/derived_layout.h"
#include "rules/module_support.h"

#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace {

using rules_test::make_defaults;
using rules_test::Model;
using rules_test::TestModule;
using namespace uirules;

// Tests ReviseDevmodeForPrint and GetDuplexBindCode. ReviseDevmodeForPrint turns a merged
// DRIVER_DEVMODE into a revised copy for printing, and a second call with TRUE releases that copy.
// GetDuplexBindCode maps a two-sided type and binding to a code. Each revision test builds a
// model's defaults with make_merged, overrides the fields under test and goes through revised,
// which also checks that the argument stays unchanged. Some rules read a state file that the test
// writes into the machine root's C:\_qumoc folder, with a different file name for each model. The
// fault and memory-count hooks show what happens when allocation fails and that each copy is
// released.
constexpr Model both_models[] = {Model::A, Model::B};

// Keeps only the low byte of each unit. It is used only for trace names, all of which here are
// ASCII.
std::string narrow(const char16_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

class PrintRevisionTest : public rules_test::LocaleTest {
 protected:
  // Model A's state file; model B's is qvsc717e.syn.
  void write_state_file(std::string_view bytes, std::u16string_view name = u"qvsc717f.syn") {
    // Writes the bytes as they are, in binary mode, into the root's host copy of the folder. The
    // temporary stream closes the file at the end of the statement, before the revision reads it.
    std::ofstream(root_.host_path_of(u"C:\\_qumoc\\" + std::u16string(name)), std::ios::binary) << bytes;
  }
  static std::u16string_view state_file_name(Model model) {
    return model == Model::A ? u"qvsc717f.syn" : u"qvsc717e.syn";
  }

  // A merged record of the model: its defaults with their derived sizes.
  static std::unique_ptr<DRIVER_DEVMODE> make_merged(const TestModule& module) {
    // A record counts as merged once both derivation steps have run on the defaults. The tests
    // then override single fields and leave the derived ones as they are.
    auto devmode = make_defaults(module);
    ComputeDerivedLayout(module.get(), devmode.get());
    compute_derived_sizes(module.get(), devmode.get());
    return devmode;
  }

  // Revises a copy of devmode and checks that the argument stays as it was.
  static DRIVER_DEVMODE revised(const TestModule& module, const DRIVER_DEVMODE& devmode) {
    DRIVER_DEVMODE argument = devmode;
    // argument is a copy of devmode, so devmode can be compared byte for byte once the revision
    // has run.
    DRIVER_DEVMODE* copy = ReviseDevmodeForPrint(module.get(), &argument, FALSE);
    EXPECT_NE(copy, &argument);
    EXPECT_EQ(std::memcmp(&argument, &devmode, sizeof(DRIVER_DEVMODE)), 0) << "the argument changed";
    // The contents are copied out before the release call, which frees copy and returns nullptr.
    // Reading copy after that call would touch freed memory.
    DRIVER_DEVMODE result = *copy;
    EXPECT_EQ(ReviseDevmodeForPrint(module.get(), copy, TRUE), nullptr);
    return result;
  }

  // The machine root lives as long as the test. State files are written into its folder through
  // host_path_of.
  winplat::testing::MachineRoot root_;
};

// ---- The copy ---------------------------------------------------------------------------------

TEST_F(PrintRevisionTest, CopyIsTheCallersUntilReleased) {
  const TestModule module(Model::A);
  auto devmode = make_merged(module);
  // 0x81 has the high bit set. The copy comes back with sort mode 1 and collate 1, while devmode
  // itself stays as before.
  devmode->dmpSortMode = 0x81;
  const DRIVER_DEVMODE before = *devmode;
  // The count of live global memory blocks shows that the copy is exactly one new block and that
  // the release call frees that block.
  const long long live_blocks = winplat::testing::global_memory_counts().live_blocks;

  DRIVER_DEVMODE* copy = ReviseDevmodeForPrint(module.get(), devmode.get(), FALSE);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, devmode.get());
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, live_blocks + 1);
  EXPECT_EQ(copy->dmpSortMode, 1);
  EXPECT_EQ(copy->dmCollate, 1);
  EXPECT_EQ(std::memcmp(devmode.get(), &before, sizeof(DRIVER_DEVMODE)), 0);

  EXPECT_EQ(ReviseDevmodeForPrint(module.get(), copy, TRUE), nullptr);
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, live_blocks);
}

TEST_F(PrintRevisionTest, WithoutMemoryTheArgumentComesBackUnchanged) {
  const TestModule module(Model::B);
  auto devmode = make_merged(module);
  devmode->dmpSortMode = 0x81;
  const DRIVER_DEVMODE before = *devmode;
  // The first GlobalAlloc fails, so no copy can be made and the call returns the argument pointer
  // itself, unrevised. revised is not used here because it requires a distinct copy.
  winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 1);
  EXPECT_EQ(ReviseDevmodeForPrint(module.get(), devmode.get(), FALSE), devmode.get());
  EXPECT_EQ(std::memcmp(devmode.get(), &before, sizeof(DRIVER_DEVMODE)), 0);
}

TEST_F(PrintRevisionTest, NoRecord) {
  const TestModule module(Model::A);
  // A null record gives nullptr whether the call revises or releases.
  EXPECT_EQ(ReviseDevmodeForPrint(module.get(), nullptr, FALSE), nullptr);
  EXPECT_EQ(ReviseDevmodeForPrint(module.get(), nullptr, TRUE), nullptr);
}

// ---- The revision, step by step ----------------------------------------------------------------

TEST_F(PrintRevisionTest, DriverPapersAreFedAsTheUserSize) {
  struct Case {
    const char* name;
    SHORT paper;
    SHORT output_paper;
    BYTE fit, nup;
    BYTE page_flags;
    SHORT paper_after;
    SHORT output_after;
    BYTE page_flags_after;
  };
  // Rows whose paper and output both end at 256 gain bit 0x40 in page_flags, and a 0x80 bit stays.
  // Rows that keep a standard output sheet, 9 or 8, end with 0x40 cleared whatever it was. 667
  // passes through unchanged.
  const Case cases[] = {
      {"paper 666", 666, 666, 0, 0, 0x01, 256, 256, 0x41},
      {"paper 670", 670, 670, 0, 0, 0x02, 256, 256, 0x42},
      {"paper 518", 518, 518, 0, 0, 0x01, 256, 256, 0x41},
      {"paper 693", 693, 693, 0, 0, 0x01, 256, 256, 0x41},
      {"paper 670 on N-up keeps the sheet", 670, 9, 0, 1, 0x41, 256, 9, 0x01},
      {"paper 669 fitted to A3", 669, 8, 1, 0, 0x01, 256, 8, 0x01},
      {"user size", 256, 256, 0, 0, 0x81, 256, 256, 0xC1},
      {"A4", 9, 9, 0, 0, 0x41, 9, 9, 0x01},
      {"paper 667 is known to applications", 667, 667, 0, 0, 0x01, 667, 667, 0x01},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto devmode = make_merged(module);
    devmode->dmPaperSize = c.paper;
    devmode->dmpOutputPaper = c.output_paper;
    devmode->dmpFitToPaper = c.fit;
    devmode->dmpNup = c.nup;
    devmode->dmpPageFlags = c.page_flags;
    const DRIVER_DEVMODE result = revised(module, *devmode);
    EXPECT_EQ(result.dmPaperSize, c.paper_after);
    EXPECT_EQ(result.dmpOutputPaper, c.output_after);
    EXPECT_EQ(result.dmpPageFlags, c.page_flags_after);
  }
}

TEST_F(PrintRevisionTest, DuplexUnitMovesOptionTrayFour) {
  struct Case {
    DWORD source_option;
    SHORT source;
    SHORT source_after;
  };
  // Source 276 becomes 275 only when bit 0x01 of dmpSourceOption is set. 0x80 alone leaves it as
  // it is, and other sources are never moved.
  const Case cases[] = {{0x81, 276, 275}, {0x80, 276, 276}, {0x81, 275, 275}, {0x81, 273, 273}, {0x01, 276, 275}};
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.source_option) + ", source " + std::to_string(c.source));
    auto devmode = make_merged(module);
    devmode->dmpSourceOption = c.source_option;
    devmode->dmDefaultSource = c.source;
    EXPECT_EQ(revised(module, *devmode).dmDefaultSource, c.source_after);
  }
}

// While the user interface records a watermark render file, a watermark job is turned into the
// recording of an overlay on the render file's canvas.
TEST_F(PrintRevisionTest, WatermarkJobBecomesTheRecordingOfItsRenderFile) {
  for (const Model model : both_models) {
    SCOPED_TRACE(rules_test::model_name(model));
    const TestModule module(model);
    // Each model reads its own state file name, so the file is written under the name of the model
    // being tested.
    write_state_file("210", state_file_name(model));
    auto devmode = make_merged(module);
    devmode->dmpWatermark = 1;
    devmode->dmpNup = 1;
    devmode->dmpFitToPaper = 1;
    // 0x19 comes back as 0x09, so only bit 0x10 is cleared.
    devmode->dmpDuplex = 0x19;
    devmode->dmPaperSize = 8;
    const DRIVER_DEVMODE result = revised(module, *devmode);

    EXPECT_EQ(result.dmpWatermark, 0);
    EXPECT_EQ(result.dmpNup, 0);
    EXPECT_EQ(result.dmpFitToPaper, 0);
    EXPECT_EQ(result.dmpDuplex, 0x09);
    EXPECT_EQ(result.dmpOverlay, 1);
    EXPECT_EQ(result.dmpOverlayMode, 2);
    // Both papers become 256, and all four image sizes and both assembled sizes are set to the
    // same 29696 for either model.
    EXPECT_EQ(result.dmPaperSize, 256);
    EXPECT_EQ(result.dmpOutputPaper, 256);
    for (const SHORT size : {result.dmpSourceImageHeight, result.dmpSourceImageWidth, result.dmpOutputImageHeight,
                             result.dmpOutputImageWidth}) {
      EXPECT_EQ(size, 29696);
    }
    EXPECT_EQ(get_assembled_height(result), 29696);
    EXPECT_EQ(get_assembled_width(result), 29696);
  }
}

TEST_F(PrintRevisionTest, WatermarkJobPrintsOtherwise) {
  struct Case {
    const char* name;
    const char* state;  // null: no state file
    BYTE watermark;
    bool recording;
  };
  // Only "20" in model A's own file turns the job into a recording. Every other row prints
  // normally: overlay mode 1, the watermark kept as it was, and the default paper 9.
  const Case cases[] = {
      {"recording pending", "20", 1, true},
      {"another job's count", "10", 1, false},
      {"two recordings ago", "30", 1, false},
      {"no state file", nullptr, 1, false},
      {"watermark off", "20", 0, false},
      {"the other model's state file", "", 1, false},
  };
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are removed before each case so that a file from an earlier case cannot reach the
    // next one.
    std::filesystem::remove(root_.host_path_of(u"C:\\_qumoc\\qvsc717f.syn"));
    std::filesystem::remove(root_.host_path_of(u"C:\\_qumoc\\qvsc717e.syn"));
    // An empty state string means "20" is written into the other model's file instead, so the name
    // of the file matters, not only its contents.
    if (c.state != nullptr && c.state[0] != 0) write_state_file(c.state);
    if (c.state != nullptr && c.state[0] == 0) write_state_file("20", u"qvsc717e.syn");
    auto devmode = make_merged(module);
    devmode->dmpWatermark = c.watermark;
    const DRIVER_DEVMODE result = revised(module, *devmode);
    EXPECT_EQ(result.dmpOverlayMode, c.recording ? 2 : 1);
    EXPECT_EQ(result.dmpWatermark, c.recording ? 0 : c.watermark);
    EXPECT_EQ(result.dmPaperSize, c.recording ? 256 : 9);
  }
}

TEST_F(PrintRevisionTest, TiledWatermark) {
  struct Case {
    BYTE watermark, tile;
    BYTE position_after;
    SHORT adjust_after;
  };
  // Only watermark and tile both on move the position from 3 to 7 and zero both adjustments. With
  // either one off, the values stay 3 and 5.
  const Case cases[] = {{1, 1, 7, 0}, {1, 0, 3, 5}, {0, 1, 3, 5}};
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE("watermark " + std::to_string(c.watermark) + ", tile " + std::to_string(c.tile));
    auto devmode = make_merged(module);
    devmode->dmpWatermark = c.watermark;
    devmode->dmpWatermarkTile = c.tile;
    devmode->dmpWatermarkPosition = 3;
    devmode->dmpWatermarkAdjustX = 5;
    devmode->dmpWatermarkAdjustY = 5;
    const DRIVER_DEVMODE result = revised(module, *devmode);
    EXPECT_EQ(result.dmpWatermarkPosition, c.position_after);
    EXPECT_EQ(result.dmpWatermarkAdjustX, c.adjust_after);
    EXPECT_EQ(result.dmpWatermarkAdjustY, c.adjust_after);
  }
}

// Under Terminal Services the overlay and watermark go back to their factory values first, so
// no recording and no tiling follow.
TEST_F(PrintRevisionTest, TerminalServicesResetsOverlayAndWatermark) {
  write_state_file("201");
  const TestModule module(Model::A);
  auto devmode = make_merged(module);
  devmode->dmpWatermark = 1;
  devmode->dmpWatermarkTile = 1;
  devmode->dmpWatermarkSize = 300;
  devmode->dmpOverlay = 1;
  devmode->dmpOverlayMode = 2;
  const DRIVER_DEVMODE result = revised(module, *devmode);
  EXPECT_EQ(result.dmpWatermark, 0);
  EXPECT_EQ(result.dmpWatermarkTile, 0);
  EXPECT_EQ(result.dmpWatermarkSize, 100);
  EXPECT_EQ(result.dmpWatermarkPosition, 0);
  EXPECT_EQ(result.dmpOverlay, 0);
  EXPECT_EQ(result.dmpOverlayMode, 1);
  // No recording takes place despite the state file, so the paper keeps its default 9.
  EXPECT_EQ(result.dmPaperSize, 9);
}

TEST_F(PrintRevisionTest, ImageCorrection) {
  struct Case {
    SHORT color;
    BYTE image_quality;
    BYTE correct_after;
  };
  // 0x86 comes back as 1 only for dmColor 1 together with image quality 1. Every other pair clears
  // it to 0.
  const Case cases[] = {{1, 1, 1}, {1, 2, 0}, {1, 3, 0}, {2, 1, 0}, {2, 3, 0}};
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE("colour " + std::to_string(c.color) + ", quality " + std::to_string(c.image_quality));
    auto devmode = make_merged(module);
    devmode->dmColor = c.color;
    devmode->dmpImageQuality = c.image_quality;
    devmode->dmpImageCorrect = 0x86;
    EXPECT_EQ(revised(module, *devmode).dmpImageCorrect, c.correct_after);
  }
}

TEST_F(PrintRevisionTest, DitherType262IsPrintedAs259) {
  struct Case {
    const char* name;
    SHORT color;
    DWORD color_dither, mono_dither;
    DWORD color_after, mono_after;
    BYTE flag_after;
  };
  // 262 becomes 259 only in the dither field of the job's own mode: dmColor 2 uses the colour
  // field and 1 the monochrome field. The flag stays 1 when that field held 262 and is cleared
  // otherwise.
  const Case cases[] = {
      {"colour job", 2, 262, 262, 259, 262, 1},
      {"monochrome job", 1, 262, 262, 262, 259, 1},
      {"colour job, other type", 2, 261, 262, 261, 262, 0},
      {"monochrome job, other type", 1, 262, 263, 262, 263, 0},
  };
  for (const Model model : both_models) {
    const TestModule module(model);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(rules_test::model_name(model)) + ", " + c.name);
      auto devmode = make_merged(module);
      devmode->dmColor = c.color;
      devmode->dmpColorDitherType = c.color_dither;
      devmode->dmpMonoDitherType = c.mono_dither;
      devmode->dmpDither262 = 1;
      const DRIVER_DEVMODE result = revised(module, *devmode);
      EXPECT_EQ(result.dmpColorDitherType, c.color_after);
      EXPECT_EQ(result.dmpMonoDitherType, c.mono_after);
      EXPECT_EQ(result.dmpDither262, c.flag_after);
    }
  }
}

TEST_F(PrintRevisionTest, ColorMatchingModes) {
  struct Case {
    DWORD mode, system;
    DWORD text, graphic, image;
  };
  // The record's own modes are 0 (text), 1 (graphics), 2 (image).
  const Case cases[] = {
      {0, 1, 0, 0, 0}, {1, 1, 1, 1, 1}, {2, 1, 2, 2, 2}, {4, 1, 0, 0, 2}, {3, 1, 0, 1, 2},
      {128, 1, 0, 1, 2}, {2, 0, 1, 1, 1}, {3, 0, 1, 1, 1},
  };
  // With system 1, modes 0 to 2 set all three fields to the mode, mode 4 sets text and graphics to
  // 0 and image to 2, and modes 3 and 128 keep the record's own 0, 1, 2. With system 0, all three
  // fields become 1. In every row dmpColorMatchingMode itself comes back unchanged.
  const TestModule module(Model::B);
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", system " + std::to_string(c.system));
    auto devmode = make_merged(module);
    devmode->dmpColorMatchingMode = c.mode;
    devmode->dmpColorMatchingSystem = c.system;
    devmode->dmpColorMatchingModeText = 0;
    devmode->dmpColorMatchingModeGraphic = 1;
    devmode->dmpColorMatchingModeImage = 2;
    const DRIVER_DEVMODE result = revised(module, *devmode);
    EXPECT_EQ(result.dmpColorMatchingModeText, c.text);
    EXPECT_EQ(result.dmpColorMatchingModeGraphic, c.graphic);
    EXPECT_EQ(result.dmpColorMatchingModeImage, c.image);
    EXPECT_EQ(result.dmpColorMatchingMode, c.mode);
  }
}

TEST_F(PrintRevisionTest, FeatureSwitchUnderOverlayOrWatermark) {
  struct Case {
    BYTE value, overlay, watermark;
    BYTE value_after;
  };
  // dmp763 at 1 becomes 0 when the overlay or the watermark is on, and stays 1 when both are off.
  // The values 2 and 0 pass through.
  const Case cases[] = {{1, 1, 0, 0}, {1, 0, 1, 0}, {1, 0, 0, 1}, {2, 1, 1, 2}, {0, 1, 0, 0}};
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE("dmp763 " + std::to_string(c.value) + ", overlay " + std::to_string(c.overlay) + ", watermark " +
                 std::to_string(c.watermark));
    auto devmode = make_merged(module);
    devmode->dmp763 = c.value;
    devmode->dmpOverlay = c.overlay;
    devmode->dmpWatermark = c.watermark;
    EXPECT_EQ(revised(module, *devmode).dmp763, c.value_after);
  }
}

TEST_F(PrintRevisionTest, SortingAndPaperMismatch) {
  struct Case {
    BYTE sort;
    SHORT collate;
    BYTE sort_after;
    SHORT collate_after;
  };
  // The high bit 0x80 of the sort mode is always dropped. When it was set, the low bits stay and
  // dmCollate becomes 1; when it was clear, the sort mode becomes 0 and collate is left alone. The
  // paper mismatch is cleared in every row.
  const Case cases[] = {{0x81, 0, 0x01, 1}, {0x80, 0, 0x00, 1}, {0x82, 1, 0x02, 1}, {0x02, 0, 0x00, 0},
                        {0x01, 1, 0x00, 1}};
  const TestModule module(Model::A);
  for (const Case& c : cases) {
    SCOPED_TRACE("sort " + std::to_string(c.sort) + ", collate " + std::to_string(c.collate));
    auto devmode = make_merged(module);
    devmode->dmpSortMode = c.sort;
    devmode->dmCollate = c.collate;
    devmode->dmpPaperMismatch = 1;
    const DRIVER_DEVMODE result = revised(module, *devmode);
    EXPECT_EQ(result.dmpSortMode, c.sort_after);
    EXPECT_EQ(result.dmCollate, c.collate_after);
    EXPECT_EQ(result.dmpPaperMismatch, 0);
  }
}

// The rules of the family's other models, reached through a descriptor carrying their name.
TEST_F(PrintRevisionTest, OtherModelsOfTheFamily) {
  struct Case {
    const char16_t* name;
    SHORT resolution;
    DWORD switches_after;  // from 0x00000000
    BYTE bits_after;       // from 2
    BYTE save_toner_after;  // from 1
    DWORD dither_after;    // from 262, colour
  };
  // Each row gives what one descriptor name does to the same starting values. The last row, a name
  // with no rules of its own, changes none of them.
  const Case cases[] = {
      {u"OKAVA Quelm Color C700", 600, 0x0002, 2, 1, 259},
      {u"OKAVA Quelm Color C610", 600, 0x4000, 2, 1, 262},
      {u"OKAVA Quelm Color C620", 300, 0x0000, 1, 1, 262},
      {u"OKAVA Quelm Color C300", 600, 0x0002, 1, 1, 262},
      {u"OKAVA Quelm Color C310", 300, 0x0000, 1, 1, 259},
      {u"OKAVA Quelm Color C320", 600, 0x0000, 2, 1, 259},
      {u"OKAVA vantra Color M22", 600, 0x0002, 2, 1, 259},
      {u"OKAVA vantra Color M44", 600, 0x0000, 2, 1, 259},
      {u"OKAVA Quelm Color C900", 600, 0x0000, 2, 0, 262},
      {u"Another Printer", 600, 0x0000, 2, 1, 262},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    // The second argument sets the descriptor name; the module is model A's in every row.
    const TestModule module(Model::A, c.name);
    auto devmode = make_merged(module);
    devmode->dmPrintQuality = c.resolution;
    devmode->dmpServiceSwitches = 0;
    devmode->dmpBitPerColor = 2;
    devmode->dmpMonoBitPerColor = 2;
    devmode->dmpSaveToner = 1;
    devmode->dmColor = 2;
    devmode->dmpColorDitherType = 262;
    const DRIVER_DEVMODE result = revised(module, *devmode);
    EXPECT_EQ(result.dmpServiceSwitches, c.switches_after);
    EXPECT_EQ(result.dmpBitPerColor, c.bits_after);
    EXPECT_EQ(result.dmpMonoBitPerColor, c.bits_after);
    EXPECT_EQ(result.dmpSaveToner, c.save_toner_after);
    EXPECT_EQ(result.dmpColorDitherType, c.dither_after);
  }
}

// ---- Binding codes ----------------------------------------------------------------------------

TEST(DuplexBindCodeTest, EveryTypeBindingAndTable) {
  struct Row {
    int type, binding;
    int code_table_1;  // dmpBindTable 1
    int code_other;    // any other dmpBindTable
  };
  // Each type and binding has one code for table 1 and another for any other table. With flag 1 or
  // -7, the binding itself comes back.
  const Row rows[] = {
      {1, 1, 3, 2}, {1, 2, 1, 4}, {1, 3, 4, 1},
      {2, 1, 2, 3}, {2, 2, 4, 1}, {2, 3, 1, 4},
  };
  for (const Row& row : rows) {
    // 0 and 0xFF show that every table value other than 1 takes the other column.
    for (const BYTE table : {BYTE{0}, BYTE{1}, BYTE{2}, BYTE{0xFF}}) {
      SCOPED_TRACE("type " + std::to_string(row.type) + ", binding " + std::to_string(row.binding) + ", table " +
                   std::to_string(table));
      DRIVER_DEVMODE devmode{};
      devmode.dmpDuplex = 1;
      devmode.dmpBindTable = table;
      EXPECT_EQ(GetDuplexBindCode(&devmode, row.type, row.binding, 0), table == 1 ? row.code_table_1 : row.code_other);
      EXPECT_EQ(GetDuplexBindCode(&devmode, row.type, row.binding, 1), row.binding);
      EXPECT_EQ(GetDuplexBindCode(&devmode, row.type, row.binding, -7), row.binding);
    }
  }
}

TEST(DuplexBindCodeTest, OutsideTheTableOrOneSided) {
  struct Case {
    const char* name;
    BYTE duplex;
    int type, binding, flag;
  };
  // Each row makes one input invalid: duplex 0, a type outside 1 to 2, or a binding outside 1 to
  // 3. Each of them gives 0 whatever the flag.
  const Case cases[] = {
      {"one-sided", 0, 1, 1, 0},       {"one-sided, flag", 0, 1, 2, 1}, {"type 0", 1, 0, 1, 0},
      {"type 3", 1, 3, 1, 1},          {"binding 0", 1, 1, 0, 0},       {"binding 4", 1, 2, 4, 1},
      {"negative binding", 1, 1, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE devmode{};
    devmode.dmpDuplex = c.duplex;
    devmode.dmpBindTable = 1;
    EXPECT_EQ(GetDuplexBindCode(&devmode, c.type, c.binding, c.flag), 0);
  }
  EXPECT_EQ(GetDuplexBindCode(nullptr, 1, 1, 0), 0);

  // Any two-sided bit counts.
  DRIVER_DEVMODE devmode{};
  devmode.dmpDuplex = 0x04;
  // The zero initialiser leaves dmpBindTable at 0, so the other-table column applies: 4 for type 2
  // and binding 3.
  EXPECT_EQ(GetDuplexBindCode(&devmode, 2, 3, 0), 4);
}

// Records from outside carry any bytes: the revision reads them without stepping outside a
// table or overflowing, and always hands back a copy of its own that it can release.
TEST_F(PrintRevisionTest, EveryRecordIsRevised) {
  write_state_file("201");
  // A fixed seed makes the 38 random patterns the same on every run. Patterns 0 and 1 are all-zero
  // and all-0xFF bytes.
  std::uint32_t seed = 777;
  const auto next_byte = [&seed] {
    // A linear congruential step. The top 8 bits are taken because the low bits of such a
    // generator repeat with short periods.
    seed = seed * 1664525u + 1013904223u;
    return static_cast<BYTE>(seed >> 24);
  };
  const TestModule module(Model::A);
  const long long live_blocks = winplat::testing::global_memory_counts().live_blocks;
  for (int pattern = 0; pattern < 40; ++pattern) {
    SCOPED_TRACE("pattern " + std::to_string(pattern));
    DRIVER_DEVMODE devmode;
    BYTE* bytes = reinterpret_cast<BYTE*>(&devmode);
    for (std::size_t i = 0; i < sizeof(devmode); ++i) bytes[i] = pattern < 2 ? BYTE(pattern * 0xFF) : next_byte();
    const DRIVER_DEVMODE result = revised(module, devmode);
    EXPECT_EQ(result.dmpPaperMismatch, 0);
    EXPECT_EQ(result.dmpSortMode & 0x80, 0);
    // The result is not checked. The call only has to run on binding values read from arbitrary
    // bytes, passed as both type and binding.
    GetDuplexBindCode(&devmode, devmode.dmpBinding, devmode.dmpBinding, 0);
  }
  // Each copy is released inside revised, so after all 40 patterns the count of live blocks is
  // where it started.
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, live_blocks);
}

}  // namespace
