// The printer picture: the parts chosen for a record, the part table and its bitmaps, the name
// lookups, and the picture drawn into a dialog control (saved as a PNG for people to look at).
#include "statres_test_support.h"

#include <winplat/gdi.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace statres_test {
namespace {

using Parts = std::vector<int>;

// Fills both buffers with 0xEE so unwritten places stand out, and expects the call to return 64.
// Within the first min(length, 64) places every extra byte must be 0. The part indexes are read up
// to the first 0.
Parts selected_parts(const Exports& vig, const PRNINFO_EX& record, int length = 64) {
  // Sized to at least 64 bytes because a call with length 100 clears exactly 64 places, as
  // PartListLengths shows.
  std::vector<BYTE> parts(static_cast<std::size_t>(std::max(length, 64)), 0xEE);
  std::vector<BYTE> extra(parts.size(), 0xEE);
  EXPECT_EQ(vig.prn_bitmap_ex_ex(&record, parts.data(), extra.data(), length), 64);
  for (int i = 0; i < std::min(length, 64); ++i) EXPECT_EQ(extra[static_cast<std::size_t>(i)], 0) << "extra " << i;
  Parts result;
  for (int i = 0; i < std::min(length, 64) && parts[static_cast<std::size_t>(i)] != 0; ++i) {
    result.push_back(parts[static_cast<std::size_t>(i)]);
  }
  return result;
}

struct PartCase {
  const char* name;
  // Fills the record for one case; name becomes the test's name.
  std::function<void(ExtendedRecord&)> build;
  Parts expected;
};

class PartSelection : public StatresTest, public ::testing::WithParamInterface<PartCase> {};

TEST_P(PartSelection, ChoosesTheParts) {
  ExtendedRecord record;
  GetParam().build(record);
  EXPECT_EQ(selected_parts(vig_, record.record), GetParam().expected);
}

// Tray triples are tray id, paper code and level. Option 1 switches the base parts: the ready
// printer gives 1, 25, 2 without it and 48, 74, 49 with it.
INSTANTIATE_TEST_SUITE_P(
    States, PartSelection,
    ::testing::Values(
        PartCase{"ReadyWithOptionTray", [](ExtendedRecord& r) { r.statuses({0}).trays({{3, 8, 100}, {4, 8, 100}}); },
                 {1, 25, 2}},
        PartCase{"ReadyWithDuplexUnit",
                 [](ExtendedRecord& r) { r.statuses({0}).trays({{3, 8, 100}, {4, 8, 100}}).options({1}); },
                 {48, 74, 49}},
        PartCase{"NoPaperInTheStatusTray",
                 [](ExtendedRecord& r) {
                   r.statuses({32}).trays({{3, 8, 100}, {4, 1, 0}});
                   // The status tray is set to tray 4, which has paper code 1 and level 0. That
                   // adds 36, 13 after the printer's parts.
                   r.record.status_input_tray = 4;
                 },
                 {1, 25, 2, 36, 13}},
        PartCase{"NoPaperFindsTheEmptyTrays", [](ExtendedRecord& r) { r.statuses({32}).trays({{2, 1, 100}, {3, 8, 1}}); },
                 {1, 32, 9, 35, 12}},
        PartCase{"MisfeedWithDuplexFramesTheWorkingList",
                 [](ExtendedRecord& r) { r.statuses({93}).trays({{3, 8, 100}}).options({1}); },
                 {48, 48, 95, 71, 95, 71}},
        PartCase{"ReadyShowsAnEmptyTrayButNotTheMultipurposeTray",
                 [](ExtendedRecord& r) { r.statuses({0}).trays({{2, 41, 0}, {3, 8, 100}, {5, 41, 100}}); },
                 {1, 26, 3, 37, 14}},
        PartCase{"TrayPlacementWithTrays", [](ExtendedRecord& r) { r.statuses({30}).trays({{3, 8, 100}, {4, 8, 100}}); },
                 {1, 25, 2, 35, 12, 36, 13}},
        PartCase{"OpenCoverAndTonerTogether",
                 [](ExtendedRecord& r) { r.statuses({36, 37}).trays({{3, 8, 100}}); }, {1, 40, 17, 30, 7}},
        PartCase{"EmptyTonerWithDuplex", [](ExtendedRecord& r) { r.statuses({69, 72}).options({1}); },
                 {48, 101, 99, 94, 70, 91, 67}},
        PartCase{"ServiceCallPutsItsPartsLast", [](ExtendedRecord& r) { r.statuses({48}); }, {1, 39, 16}},
        PartCase{"NoResponse",
                 [](ExtendedRecord& r) {
                   r.statuses({0});
                   // Set after statuses() so a ready record with no response gives 1, 38, 15.
                   r.record.no_response = 1;
                 },
                 {1, 38, 15}},
        PartCase{"UnknownStatusShowsThePrinter", [](ExtendedRecord& r) { r.statuses({77}); }, {1}},
        PartCase{"WasteTonerPlacement", [](ExtendedRecord& r) { r.statuses({39}); }, {1, 29, 6, 46, 23}}),
    [](const auto& info) { return std::string(info.param.name); });

// A length of 15 fails with error 5, and a length of 100 returns 64. Three errors and three trays
// give 11 parts, which fit within 16 places.
TEST_F(StatresTest, PartListLengths) {
  ExtendedRecord record;
  record.statuses({36, 37, 73}).trays({{3, 8, 100}, {4, 8, 100}, {5, 8, 100}});
  BYTE parts[128];
  BYTE extra[128];
  EXPECT_EQ(vig_.prn_bitmap_ex_ex(&record.record, parts, extra, 15), 0);
  EXPECT_EQ(vig_.get_error(), 5u);
  std::memset(parts, 0xEE, sizeof parts);
  EXPECT_EQ(vig_.prn_bitmap_ex_ex(&record.record, parts, extra, 100), 64);
  EXPECT_EQ(parts[63], 0);       // 64 places cleared
  // Byte 64 still holds the fill, so the call cleared exactly 64 places.
  EXPECT_EQ(parts[64], 0xEE);    // and no more
  // A list of 16 places keeps the first 16 indexes.
  const Parts all = selected_parts(vig_, record.record);
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(selected_parts(vig_, record.record, 16), all);
  BYTE picture[36];
  std::memset(picture, 0x55, sizeof picture);
  // The call writes from byte 4 onward and leaves bytes 0 to 3 untouched.
  ASSERT_TRUE(vig_.prn_bitmap_record_ex(&record.record, picture));
  EXPECT_EQ(picture[0], 0x55);  // the record's first four bytes are the caller's
  EXPECT_EQ(picture[4], 1);
  // A null record gives 0 and error 1.
  EXPECT_EQ(vig_.prn_bitmap_ex_ex(nullptr, parts, extra, 16), 0);
  EXPECT_EQ(vig_.get_error(), 1u);
}

// Indexes 1 to 101 each have a row whose bitmap loads. The base bitmaps use SRCCOPY (0xCC0020) in
// both states. Names beginning "BMP_PB_" use SRCAND (0x8800C6), and all others use SRCPAINT
// (0xEE0086). Highlighted parts other than the base use MERGEPAINT (0xBB0226).
TEST_F(StatresTest, EveryPartHasItsBitmap) {
  PARTS_ROW row{};
  for (int index = 1; index <= 101; ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(vig_.prn_parts(1, static_cast<BYTE>(index), &row));
    ASSERT_NE(row.bitmap_name, nullptr);
    const std::string name = row.bitmap_name;
    const bool base = name == "BMP_P_BASE1" || name == "BMP_P_D_BASE1" || name == "BMP_P_D_R_1";
    const bool mask = name.rfind("BMP_PB_", 0) == 0;
    EXPECT_EQ(row.normal_rop, base ? 0xCC0020u : mask ? 0x8800C6u : 0xEE0086u);
    EXPECT_EQ(row.highlighted_rop, base ? 0xCC0020u : 0xBB0226u);
    const HBITMAP bitmap = vig_.load_bitmap(row.bitmap_name);
    EXPECT_NE(bitmap, nullptr);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  }
  EXPECT_FALSE(vig_.prn_parts(1, 102, &row));
  // A first argument of 0 returns false, yet the row for index 6 is still written and error 2 is
  // set.
  EXPECT_FALSE(vig_.prn_parts(0, 6, &row));  // copied, yet refused
  EXPECT_STREQ(row.bitmap_name, "BMP_PR_COVER_O");
  EXPECT_EQ(vig_.get_error(), 2u);
  EXPECT_EQ(vig_.load_icon("ICO_PAP_50"), nullptr);  // the monitor holds the icons
  // The lowercase name is found, so resource names match regardless of case.
  EXPECT_NE(vig_.find_resource("bmp_p_base1"), nullptr);
}

// At the tested points, percent 0 gives ICO_PAP_0, 1 to 24 give 25, 25 and 50 give 50, 51 gives
// 75, and 76 to 100 give 100. Percent 101 gives 75.
TEST_F(StatresTest, NameLookups) {
  char name[64];
  EXPECT_TRUE(vig_.icon_name(1, 50, name, 0));
  EXPECT_STREQ(name, "ICO_PAP_50");
  struct {
    UINT percent;
    const char* icon;
  } icons[] = {{0, "ICO_PAP_0"}, {1, "ICO_PAP_25"}, {24, "ICO_PAP_25"}, {25, "ICO_PAP_50"}, {51, "ICO_PAP_75"},
               {76, "ICO_PAP_100"}, {100, "ICO_PAP_100"}, {101, "ICO_PAP_75"}};
  for (const auto& c : icons) {
    ASSERT_TRUE(vig_.icon_name(1, c.percent, name, 0));
    EXPECT_STREQ(name, c.icon) << c.percent;
  }
  // A first argument of 2 fails and leaves the name empty.
  EXPECT_FALSE(vig_.icon_name(2, 50, name, 0));
  EXPECT_STREQ(name, "");

  EXPECT_TRUE(vig_.paper_name(0, 8, name));
  EXPECT_STREQ(name, "A4");
  EXPECT_TRUE(vig_.paper_name(0, 34, name));
  EXPECT_STREQ(name, "PC");
  // Code 42 has no name, so the call fails and empties the buffer.
  EXPECT_FALSE(vig_.paper_name(0, 42, name));
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(vig_.paper_bitmap_ex(0, 9, name));
  EXPECT_STREQ(name, "BMP_PAPER_R");
  EXPECT_TRUE(vig_.paper_bitmap_ex(0, 8, name));
  EXPECT_STREQ(name, "BMP_PAPER_NORMAL");
  // Code 2 has no bitmap name, although 8 and the rotated 9 do.
  EXPECT_FALSE(vig_.paper_bitmap_ex(0, 2, name));
  EXPECT_TRUE(vig_.tray_name(0, 2, name));
  EXPECT_STREQ(name, "MultiTray");
  EXPECT_FALSE(vig_.tray_name(0, 6, name));

  // Status 23 while offline gives the offline icon, but status 24 gives the caution bitmap even
  // while offline. In the extended record, online 0 gives the offline icon, and no_response takes
  // precedence because it counts as status 99.
  PRNINFO flat{};
  flat.offline = 1;
  flat.status_code = 23;
  ASSERT_TRUE(vig_.err_parts(&flat, name));
  EXPECT_STREQ(name, "ICO_OFFLINE");
  flat.status_code = 24;
  ASSERT_TRUE(vig_.err_parts(&flat, name));
  EXPECT_STREQ(name, "BMP_ERR_CAUTION");
  ExtendedRecord record;
  record.statuses({0});
  record.record.online = 0;
  ASSERT_TRUE(vig_.err_parts_ex(&record.record, name));
  EXPECT_STREQ(name, "ICO_OFFLINE");
  record.record.no_response = 1;  // status 99
  ASSERT_TRUE(vig_.err_parts_ex(&record.record, name));
  EXPECT_STREQ(name, "BMP_ERR_CAUTION");
}

// In an empty flat record tray 3's rectangle is (5, 84, 55, 99), and tray 5 has none. The extended
// record does give tray 5 a rectangle, spanning y 122 to 137.
TEST_F(StatresTest, TrayRectangles) {
  PRNINFO flat{};
  RECT rect{};
  ASSERT_TRUE(vig_.tray_rect(&flat, 3, &rect));
  EXPECT_EQ(rect.left, 5);
  EXPECT_EQ(rect.top, 84);
  EXPECT_EQ(rect.right, 55);
  EXPECT_EQ(rect.bottom, 99);
  EXPECT_FALSE(vig_.tray_rect(&flat, 5, &rect));
  flat.status_input_tray = 4;
  flat.status_code = 150;
  // With status tray 4 and status 150, tray 4 has no rectangle.
  EXPECT_FALSE(vig_.tray_rect(&flat, 4, &rect));
  ExtendedRecord record;
  ASSERT_TRUE(vig_.tray_rect_ex(&record.record, 5, &rect));
  EXPECT_EQ(rect.top, 122);
  EXPECT_EQ(rect.bottom, 137);
}

// A dialog with the monitor's picture control, drawn by the library.
class PictureWindow {
 public:
  // The popup and its static child are both 210 by 150, which is the row width pixel() assumes.
  // The child's id is 100.
  PictureWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"StatresPictureTest";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"StatresPictureTest", u"Printer", WS_POPUP | WS_VISIBLE, 0, 0, 210, 150, nullptr,
                              nullptr, nullptr, nullptr);
    control_ = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 210, 150, window_,
                               reinterpret_cast<HMENU>(static_cast<LONG_PTR>(100)), nullptr, nullptr);
    winplat::testing::repaint_all(window_);
  }
  ~PictureWindow() { DestroyWindow(window_); }
  HWND window() const { return window_; }
  std::vector<std::uint32_t> pixels() const {
    std::vector<std::uint32_t> pixels;
    LONG width = 0, height = 0;
    winplat::testing::window_pixels(window_, pixels, width, height);
    return pixels;
  }
  std::uint32_t pixel(const std::vector<std::uint32_t>& pixels, int x, int y) const {
    // Row-major with a stride of 210 and no bounds check, so x must be below 210 and y below 150.
    return pixels[static_cast<std::size_t>(y * 210 + x)];
  }

 private:
  HWND window_ = nullptr;
  HWND control_ = nullptr;
};

std::filesystem::path output_folder() {
  // $TEST_OUTPUT, else the build's test-output folder, else a temporary one.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "statres";
  if (const char* build = std::getenv("QUMOC_BUILD_DIR")) folder = std::filesystem::path(build) / "test-output";
  if (const char* configured = std::getenv("TEST_OUTPUT")) folder = configured;
  // Creates every missing level, does nothing when the folder exists, and throws
  // std::filesystem::filesystem_error on failure.
  std::filesystem::create_directories(folder);
  return folder;
}

TEST_F(StatresTest, DrawsThePrinterWithTheHighlightedTrayAndCaptions) {
  ExtendedRecord base_record;
  base_record.statuses({0}).trays({{3, 8, 100}, {4, 22, 100}});
  PictureWindow plain;
  // 100 is the same number as the id PictureWindow gives its static child. Flags 0 draw the full
  // picture.
  ASSERT_TRUE(vig_.draw_printer_ex(plain.window(), 0, 100, 0, &base_record.record, 0));
  const auto before = plain.pixels();

  ExtendedRecord empty_tray;
  empty_tray.statuses({32}).trays({{3, 8, 100}, {4, 22, 0}});
  // Tray 4 is empty (level 0) and is the status tray, so a no-paper status highlights its slot.
  empty_tray.record.status_input_tray = 4;
  PictureWindow highlighted;
  ASSERT_TRUE(vig_.draw_printer_ex(highlighted.window(), 0, 100, 0, &empty_tray.record, 0));
  const auto after = highlighted.pixels();
  // One 32-bit pixel per point of the 210 by 150 window.
  ASSERT_EQ(before.size(), 210u * 150u);
  ASSERT_EQ(after.size(), before.size());
  winplat::testing::write_png(output_folder() / "statres_tray4_highlighted.png", after, 210, 150);
  winplat::testing::write_png(output_folder() / "statres_ready.png", before, 210, 150);

  // The printer is drawn (its body is not the window's white), tray 4's slot turns red when
  // highlighted, tray 3's stays as it was.
  EXPECT_NE(plain.pixel(before, 100, 60), 0xFFFFFFu);
  EXPECT_NE(plain.pixel(before, 30, 110), highlighted.pixel(after, 30, 110));
  // Pixels are read as 0xRRGGBB, so this is a strong red.
  EXPECT_EQ(highlighted.pixel(after, 30, 110), 0xE02020u);
  EXPECT_EQ(plain.pixel(before, 30, 91), highlighted.pixel(after, 30, 91));
  // The captions: tray 3 holds A4 (code 8) and tray 4 LT (code 22), so dark text appears in their
  // caption boxes.
  auto has_ink = [](const std::vector<std::uint32_t>& pixels, RECT box) {
    for (LONG y = box.top; y < box.bottom; ++y) {
      for (LONG x = box.left; x < box.right; ++x) {
        const std::uint32_t p = pixels[static_cast<std::size_t>(y * 210 + x)];
        // A pixel counts as ink when all three channels are below 128, which excludes the white
        // background and the red highlight.
        if (((p >> 16) & 0xFF) < 128 && ((p >> 8) & 0xFF) < 128 && (p & 0xFF) < 128) return true;
      }
    }
    return false;
  };
  // Caption boxes lie at x 160 to 202: tray 3's at y 100 to 114, and tray 4's at y 128 to 143.
  EXPECT_TRUE(has_ink(after, {160, 100, 202, 114}));
  EXPECT_TRUE(has_ink(after, {160, 128, 202, 143}));
  // Without a paper (code 1) a tray has no caption.
  ExtendedRecord no_paper;
  no_paper.statuses({0}).trays({{3, 1, 100}});
  PictureWindow blank;
  ASSERT_TRUE(vig_.draw_printer_ex(blank.window(), 0, 100, 0, &no_paper.record, 0));
  EXPECT_FALSE(has_ink(blank.pixels(), {160, 100, 202, 114}));

  // Flag 0x100 draws only the second list, which no record fills: nothing changes.
  const auto kept = highlighted.pixels();
  // The window is redrawn with flag 0x100 and a different record, and the pixels must match the
  // earlier capture exactly.
  ASSERT_TRUE(vig_.draw_printer_ex(highlighted.window(), 0, 100, 0x100, &base_record.record, 0));
  EXPECT_EQ(highlighted.pixels(), kept);
}

}  // namespace
}  // namespace statres_test
