// The Watermark page and its edit dialog as a person uses them through the document sheet: a new
// text watermark made in the dialog and applied (its list row, the DEVMODE's watermark bytes, the
// recorded render file, the preview, and the next job's page drawn where the preview put it); a
// bitmap watermark chosen in the file dialog, where other extensions, a picture of no size and
// files that lie about their size are refused with nothing changed; the list's entries edited,
// deleted and moved to the top at apply; the dialog's linked controls; and the bitmap file check
// on its own.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "e2e/printing.h"
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "ui/dialogs/watermark_edit.h"
#include "ui/entry/page_shells.h"
#include "ui/files/watermark_list.h"
#include "ui/pages/watermark_page.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user_controls.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr WCHAR kListIni[] = u"C:\\_qumoc\\qvsw717d.ini";
constexpr WCHAR kListSection[] = u"Watermark Type LAN_EN";
// The sliders' messages (the control library's numbers).
constexpr UINT kSliderGetValue = WM_USER + 4;

std::filesystem::path picture_folder() {
  const char* folder = std::getenv("TEST_OUTPUT");
  if (folder != nullptr) return folder;
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  return build != nullptr ? std::filesystem::path(build) / "pictures" : std::filesystem::temp_directory_path();
}

std::u16string list_row(int index) {
  return ui_test::ini_value({}, kListIni, kListSection, std::u16string(1, static_cast<char16_t>(u'0' + index)));
}

std::vector<std::u16string> fields(const std::u16string& row) {
  std::vector<std::u16string> out(1);
  for (const char16_t c : row) {
    if (c == u',') out.emplace_back();
    else out.back().push_back(c);
  }
  return out;
}

std::vector<std::u16string> rows_of(const Scene& page, int id) {
  std::vector<std::u16string> rows;
  const HWND list = page.item(id);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    WCHAR text[128] = {};
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    rows.emplace_back(text);
  }
  return rows;
}

std::vector<std::u16string> journal_texts() {
  std::vector<std::u16string> texts;
  for (const auto& box : winplat::testing::message_box_journal()) texts.push_back(box.text);
  return texts;
}

// A bitmap file: 24 bits, bottom-up, every row present unless the caller cuts the bytes.
std::vector<BYTE> bitmap_file(std::int32_t width, std::int32_t height, std::uint32_t declared_size = 0) {
  const std::uint32_t stride = ((static_cast<std::uint32_t>(std::max(width, 0)) * 24 + 31) / 32) * 4;
  const std::uint32_t pixels = stride * static_cast<std::uint32_t>(std::abs(height));
  std::vector<BYTE> file(54 + pixels, 0x40);
  const auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  file[0] = 'B', file[1] = 'M';
  put32(2, declared_size != 0 ? declared_size : static_cast<std::uint32_t>(file.size()));
  put32(6, 0);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  file[26] = 1, file[27] = 0;
  file[28] = 24, file[29] = 0;
  for (std::size_t at = 30; at < 54; ++at) file[at] = 0;
  return file;
}

void write_file(const winplat::testing::MachineRoot& root, const std::u16string& os_path, const std::vector<BYTE>& bytes) {
  const auto host = root.host_path_of(os_path);
  std::filesystem::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    ++count;
  }
  bool empty() const { return count == 0; }
};

// A sheet of the model-A printer opened through DocumentPropertiesW with the user's script.
struct Sheet {
  explicit Sheet(Model model = Model::A)
      : machine(model), printer(ui_test::open_printer(machine.printer)), caption(machine.caption()) {
    std::filesystem::create_directories(machine.root.host_path_of(u"C:\\_qumoc"));
  }
  // Runs the sheet to its end; the DEVMODE it handed back.
  DRIVER_DEVMODE run(ScriptedUser& user, LONG expected = IDOK) {
    std::vector<BYTE> out(kDevmodeBytes + 64, 0);
    EXPECT_EQ(ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
              expected);
    EXPECT_EQ(user.steps_left(), 0u);
    DRIVER_DEVMODE devmode;
    std::memcpy(&devmode, out.data(), sizeof devmode);
    bytes.assign(out.begin(), out.begin() + kDevmodeBytes);
    return devmode;
  }
  SheetMachine machine{Model::A};
  ui_test::PrinterPtr printer;
  std::u16string caption;
  std::vector<BYTE> bytes;
};

// Steps on one window, one action each: a person's input is taken before the next is given.
using Action = std::function<void(Scene&)>;
void each(ScriptedUser& user, const Expect& expect, std::initializer_list<Action> actions) {
  for (const Action& action : actions) user.then(expect, action);
}

// Tabs into a slider's number box and steps it with the arrow keys to the value.
std::vector<Action> slide(int id, LONG value) {
  return {[id](Scene& d) { d.type(id, u""); },
          [id, value](Scene& d) {
            const LONG now = static_cast<LONG>(SendMessageW(d.item(id), kSliderGetValue, 0, 0));
            for (LONG v = now; v > value; --v) d.key(VK_LEFT);
            for (LONG v = now; v < value; ++v) d.key(VK_RIGHT);
          }};
}

// The dialogs' drop-down lists show one row at a time, so a person picks with the keyboard: Tab
// to the list, then the arrow keys to the row.
std::vector<Action> pick(int id, std::u16string row) {
  return {[id](Scene& d) { d.type(id, u""); },
          [id, row](Scene& d) {
            const HWND combo = d.item(id);
            const LRESULT wanted =
                SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(row.c_str()));
            ASSERT_GE(wanted, 0) << std::string(row.begin(), row.end());
            LRESULT now = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            for (; now < wanted; ++now) d.key(VK_DOWN);
            for (; now > wanted; --now) d.key(VK_UP);
          }};
}

void then_all(ScriptedUser& user, const Expect& expect, const std::vector<Action>& actions) {
  for (const Action& action : actions) user.then(expect, action);
}

// The page preview's pixels as the sheet shows them.
struct Preview {
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
};
Preview preview_pixels(Scene& sheet) {
  std::vector<std::uint32_t> all;
  LONG width = 0, height = 0;
  Preview p;
  if (!winplat::testing::window_pixels(sheet.window(), all, width, height)) return p;
  RECT sheet_rect{};
  GetWindowRect(sheet.window(), &sheet_rect);
  RECT r = sheet.page().rect(kWatermarkPreview);
  OffsetRect(&r, -sheet_rect.left, -sheet_rect.top);
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) p.pixels.push_back(all[static_cast<std::size_t>(y * width + x)]);
  }
  return p;
}

// The sheet's DEVMODE printed as a one-page Letter job, drawn as the printer draws it (saved as
// a picture) and the box of every inked dot: half the density prints as a pattern of dots, so
// every dot is looked at. An empty box when the job did not print.
struct Printed {
  Box ink;
  int width = 0, height = 0;
};
Printed print_one_page(Sheet& sheet, const char* picture) {
  Printed out;
  const DWORD job = e2e::print_pages(sheet.machine.printer, sheet.bytes, 1, u"Letter");
  if (job == 0) return out;
  const qumoc::RenderedStream printed = qumoc::render_stream(sheet.machine.root.job_bytes(sheet.machine.printer, job));
  EXPECT_TRUE(printed.problems.empty()) << printed.problems.front().message;
  if (printed.rasters.size() != 1) return out;
  const qumoc::PageRaster& page = printed.rasters[0];
  qumoc::write_png((picture_folder() / picture).string(), page, 150);
  out.width = page.width();
  out.height = page.height();
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      if (page.inked(x, y)) out.ink.add(x, y);
    }
  }
  return out;
}

SHORT short_at(const std::vector<BYTE>& bytes, std::size_t at) {
  return static_cast<SHORT>(bytes[at] | bytes[at + 1] << 8);
}

// ---- The whole road of a text watermark -------------------------------------------------------------

TEST(WatermarkRoad, ATextWatermarkMadeInTheDialogIsAppliedRecordedAndPrintedWhereThePreviewShowsIt) {
  Sheet sheet;
  std::vector<std::u16string> rows_after_ok;
  Preview with, without;
  LONG density_shown = -1;
  bool angle_enabled = true, anchor_enabled = false;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewText); });
  const Expect dialog = Expect::dialog(u"New Text Watermark");
  each(user, dialog, {[](Scene& d) { d.type(kEditName, u"Secret"); }, [](Scene& d) { d.type(kEditText, u"SECRET"); }});
  then_all(user, dialog, pick(kEditFace, u"Arial"));
  then_all(user, dialog, pick(kEditColour, u"Red"));
  then_all(user, dialog, pick(kEditAnchor, u"Top right"));
  then_all(user, dialog, slide(kEditDensity, 50));
  then_all(user, dialog, slide(kEditSize, 72));
  user.then(dialog, [&](Scene& d) {
        density_shown = static_cast<LONG>(SendMessageW(d.item(kEditDensity), kSliderGetValue, 0, 0));
        // An anchored watermark cannot be turned.
        angle_enabled = d.enabled(kEditAngle);
        anchor_enabled = d.enabled(kEditAnchor);
        winplat::testing::save_png(d.window(), picture_folder() / "watermark_edit_dialog.png");
        d.ok();
      })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        rows_after_ok = rows_of(s.page(), kWatermarkList);
        winplat::testing::save_png(s.window(), picture_folder() / "watermark_page.png");
        with = preview_pixels(s);
        s.page().choose(kWatermarkList, u"<None>");
      })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        without = preview_pixels(s);
        s.page().choose(kWatermarkList, u"Secret");
      })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.ok(); });  // applies every page
  const DRIVER_DEVMODE devmode = sheet.run(user);

  EXPECT_EQ(density_shown, 50);
  EXPECT_FALSE(angle_enabled);
  EXPECT_TRUE(anchor_enabled);
  // The list had the driver's default watermarks; the new one follows them and is chosen.
  EXPECT_EQ(rows_after_ok,
            (std::vector<std::u16string>{u"<None>", u"Confidential", u"Draft", u"Copy", u"Urgent", u"Secret"}));

  // Apply made it the first entry of the stored list: text, Arial, plain, red, density 128 of
  // 255, 20 mm in from the top right corner, every page.
  const std::vector<std::u16string> row = fields(list_row(0));
  ASSERT_EQ(row.size(), 19u);
  const std::vector<std::u16string> expected{u"0", u"Secret", u"SECRET", u"Arial", u"0", u"0", u"1", u"128", row[8],
                                             row[9], u"0", u"3", u"-20", u"20", u"0", u"0", u"0", u"0", u"1"};
  EXPECT_EQ(row, expected);
  EXPECT_EQ(fields(list_row(1))[1], u"Confidential");
  EXPECT_EQ(ui_test::ini_value({}, kListIni, u"Watermark Num LAN_EN", u"Num"), u"5");

  // The DEVMODE's watermark bytes, by offset.
  const std::vector<BYTE>& b = sheet.bytes;
  EXPECT_EQ(b[336], 1);                   // on
  EXPECT_EQ(b[337], 0);                   // the first entry
  EXPECT_EQ(b[339], 1);                   // every page
  EXPECT_EQ(short_at(b, 344), 0);         // angle
  EXPECT_EQ(short_at(b, 348), 0);         // style
  EXPECT_EQ(b[356], 1);                   // red
  EXPECT_EQ(b[357], 128);                 // density
  EXPECT_EQ(b[358], 0);                   // not tiled
  EXPECT_EQ(b[359], 0);                   // no frame
  EXPECT_EQ(short_at(b, 360), -200);      // 20 mm to the left, in tenths
  EXPECT_EQ(short_at(b, 362), 200);       // 20 mm down
  EXPECT_EQ(short_at(b, 368), 0);
  EXPECT_EQ(short_at(b, 370), 0);
  EXPECT_GT(short_at(b, 372), 0);         // the recorded box
  EXPECT_GT(short_at(b, 374), 0);
  EXPECT_EQ(b[376], 3);                   // top right
  EXPECT_EQ(short_at(b, 350), std::stoi(std::string(row[8].begin(), row[8].end())));  // the size of the entry

  // The render file was recorded through the driver and the DEVMODE names it.
  // (Numbered from the list ini's counter; every page that records one at apply takes a number.)
  const std::u16string render = devmode.dmpOverlayFile;
  ASSERT_EQ(render.size(), 22u);
  EXPECT_EQ(render.substr(0, 15), u"C:\\_qumoc\\qvd71");
  EXPECT_EQ(render.substr(18), u".rsp");
  const int number = std::stoi(std::string(render.begin() + 15, render.begin() + 18));
  EXPECT_GE(number, 1);
  const std::string next = std::to_string(number + 1);
  EXPECT_EQ(ui_test::ini_value({}, kListIni, u"Watermark File", u"NEXT"), std::u16string(next.begin(), next.end()));
  std::ifstream recorded(sheet.machine.root.host_path_of(render), std::ios::binary);
  const std::vector<BYTE> file((std::istreambuf_iterator<char>(recorded)), {});
  ASSERT_GE(file.size(), 512u);
  EXPECT_EQ(file[32] | file[33] << 8, 0x101);

  // The next job plays it: pinkish red letters, near the page's top right corner, where the
  // preview showed them.
  const Printed printed = print_one_page(sheet, "watermark_road_printed.png");
  const Box& ink = printed.ink;
  ASSERT_FALSE(ink.empty());
  // The preview's watermark: what the preview shows with it and not without it. The preview's
  // page is the paper (Letter, upright) with its longer side at 5/7 of the preview's smaller
  // side, in its middle.
  ASSERT_EQ(with.pixels.size(), without.pixels.size());
  ASSERT_GT(with.pixels.size(), 0u);
  Box preview_ink, preview_page;
  for (LONG y = 0; y < with.height; ++y) {
    for (LONG x = 0; x < with.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * with.width + x);
      if (with.pixels[at] != without.pixels[at]) preview_ink.add(x, y);
    }
  }
  ASSERT_FALSE(preview_ink.empty());
  const LONG tall = std::min(with.width, with.height) * 5 / 7, across = tall * 2159 / 2794;
  preview_page.add((with.width - across) / 2, (with.height - tall) / 2);
  preview_page.add((with.width - across) / 2 + across - 1, (with.height - tall) / 2 + tall - 1);
  // Where the watermark's left and bottom edges lie on the page, as fractions of the page's width
  // and height (the preview cuts a watermark at the top and right of the page picture's sheet,
  // so those edges are not compared). The printer draws the upright Letter page turned on its
  // sheet (fed long edge first): the page's top edge lies along the sheet's left edge and its
  // right edge along the sheet's top.
  ASSERT_GT(printed.width, printed.height);
  const double printed_left = 1.0 - static_cast<double>(ink.bottom) / printed.height;
  const double printed_bottom = static_cast<double>(ink.right) / printed.width;
  const double preview_left = static_cast<double>(preview_ink.left - preview_page.left) / (preview_page.right - preview_page.left + 1);
  const double preview_bottom = static_cast<double>(preview_ink.bottom - preview_page.top) / (preview_page.bottom - preview_page.top + 1);
  EXPECT_GT(printed_left, 0.4) << "the right half";
  EXPECT_LT(printed_bottom, 0.2) << "near the top";
  // The preview draws the page four hundredths narrower and lower for its watermark.
  EXPECT_NEAR(printed_left, preview_left, 0.08);
  EXPECT_NEAR(printed_bottom, preview_bottom, 0.08);
}

// The sheet the preview draws, in the picture without a watermark: from the preview's middle
// out to its frame, or to the picture's key colour or the button face around it where the
// stretched picture lost a dot of the frame.
Box drawn_sheet(const Preview& p) {
  const std::uint32_t face = GetSysColor(COLOR_BTNFACE);
  const std::uint32_t around[] = {0x000000, 0xCC0033, (face & 0xFF) << 16 | (face & 0xFF00) | (face >> 16 & 0xFF)};
  const auto edge = [&](LONG x, LONG y) {
    const std::uint32_t c = p.pixels[static_cast<std::size_t>(y * p.width + x)] & 0xFFFFFF;
    return std::find(std::begin(around), std::end(around), c) != std::end(around);
  };
  const LONG cx = p.width / 2, cy = p.height / 2;
  LONG left = cx, right = cx, top = cy, bottom = cy;
  while (left > 0 && !edge(left - 1, cy)) --left;
  while (right + 1 < p.width && !edge(right + 1, cy)) ++right;
  while (top > 0 && !edge(cx, top - 1)) --top;
  while (bottom + 1 < p.height && !edge(cx, bottom + 1)) ++bottom;
  Box sheet;
  sheet.add(left - 1, top - 1);
  sheet.add(right + 1, bottom + 1);
  return sheet;
}

// A box as fractions of a sheet's width and height: left, top, right, bottom.
struct Share {
  double left, top, right, bottom;
};

// A watermark at the centre of an upright Letter page: the box it covers on the sheet the preview
// draws is the box it covers on the printed page.
TEST(WatermarkRoad, ThePreviewDrawsTheWatermarkOnItsSheetWhereItPrints) {
  Sheet sheet;
  WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", u"1", kListIni);
  WritePrivateProfileStringW(kListSection, u"0", u"0,Wide,No Entry,Arial,0,0,1,255,100,999,0,0,0,0,0,0,0,1,1", kListIni);
  Preview with, without;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().choose(kWatermarkList, u"Wide"); })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        with = preview_pixels(s);
        winplat::testing::save_png(s.window(), picture_folder() / "watermark_preview_on_sheet.png");
        s.page().choose(kWatermarkList, u"<None>");
      })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        without = preview_pixels(s);
        s.page().choose(kWatermarkList, u"Wide");
      })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.ok(); });
  sheet.run(user);

  ASSERT_EQ(with.pixels.size(), without.pixels.size());
  ASSERT_GT(with.pixels.size(), 0u);
  const Box drawn = drawn_sheet(without);
  // An upright Letter sheet: 215.9 mm by 279.4 mm.
  ASSERT_NEAR(static_cast<double>(drawn.right - drawn.left + 1) / (drawn.bottom - drawn.top + 1), 2159.0 / 2794.0, 0.03);
  Box ink;
  for (LONG y = 0; y < with.height; ++y) {
    for (LONG x = 0; x < with.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y * with.width + x);
      if (with.pixels[at] != without.pixels[at]) ink.add(x, y);
    }
  }
  ASSERT_FALSE(ink.empty());
  const double across = drawn.right - drawn.left + 1, down = drawn.bottom - drawn.top + 1;
  const Share shown{(ink.left - drawn.left) / across, (ink.top - drawn.top) / down, (ink.right + 1 - drawn.left) / across,
                    (ink.bottom + 1 - drawn.top) / down};

  const Printed printed = print_one_page(sheet, "watermark_preview_on_sheet_printed.png");
  const Box& paper_ink = printed.ink;
  ASSERT_FALSE(paper_ink.empty());
  // The upright page lies turned on the fed sheet: its top along the sheet's left edge, its
  // right edge along the sheet's top.
  ASSERT_GT(printed.width, printed.height);
  const double W = printed.width, H = printed.height;
  const Share on_paper{1.0 - (paper_ink.bottom + 1) / H, paper_ink.left / W, 1.0 - paper_ink.top / H, (paper_ink.right + 1) / W};
  EXPECT_GT(on_paper.right - on_paper.left, 0.5) << "a wide watermark";
  // The same size on the sheet drawn as on paper; the same place within a few hundredths (the
  // preview centres the box in the page less its right and bottom margins, and the resolution
  // it draws at is a whole number of dots per inch).
  EXPECT_NEAR(shown.right - shown.left, on_paper.right - on_paper.left, 0.03);
  EXPECT_NEAR(shown.bottom - shown.top, on_paper.bottom - on_paper.top, 0.03);
  EXPECT_NEAR(shown.left, on_paper.left, 0.06);
  EXPECT_NEAR(shown.right, on_paper.right, 0.06);
  EXPECT_NEAR(shown.top, on_paper.top, 0.06);
  EXPECT_NEAR(shown.bottom, on_paper.bottom, 0.06);
}

// ---- Bitmap watermarks: the file dialog's loop and the files it refuses --------------------------

TEST(WatermarkBitmap, TheFileDialogTakesOnlyAUsableBmpAndARefusedFileChangesNothing) {
  Sheet sheet;
  const auto& root = sheet.machine.root;
  std::vector<BYTE> cut = bitmap_file(100, 50);
  cut.resize(40);
  write_file(root, u"C:\\pictures\\logo.png", bitmap_file(100, 50));
  write_file(root, u"C:\\pictures\\tiny.bmp", bitmap_file(10, 10));
  write_file(root, u"C:\\pictures\\flat.bmp", bitmap_file(0, 50));
  write_file(root, u"C:\\pictures\\cut.bmp", cut);
  write_file(root, u"C:\\pictures\\liar.bmp", bitmap_file(100, 50, 100000));
  write_file(root, u"C:\\pictures\\logo.bmp", bitmap_file(100, 50));

  std::vector<std::u16string> rows_after_cancel;
  std::u16string chosen_text, chosen_name;
  bool browse_after_refusal = false;
  const auto refused_on_ok = [&](ScriptedUser& u, const char16_t* path) {
    u.then(Expect::dialog(u"New Bitmap Watermark"), [](Scene& d) { d.click(kEditBrowse); })
        .then(Expect::file_dialog(), [path](Scene& f) { f.file(path); })
        .then(Expect::dialog(u"New Bitmap Watermark"), [](Scene& d) { d.ok(); })
        .then(Expect::message_box(u"cannot be found"), [](Scene& m) { m.answer(IDOK); });
  };
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewBitmap); })
      .then(Expect::dialog(u"New Bitmap Watermark"), [](Scene& d) { d.click(kEditBrowse); })
      // Another extension: warned, and the file dialog comes back.
      .then(Expect::file_dialog(), [](Scene& f) { f.file(u"C:\\pictures\\logo.png"); })
      .then(Expect::message_box(u"extension .bmp"), [](Scene& m) { m.answer(IDOK); })
      // A picture too small to print at any size.
      .then(Expect::file_dialog(), [](Scene& f) { f.file(u"C:\\pictures\\tiny.bmp"); })
      .then(Expect::message_box(u"too small or too large"), [](Scene& m) { m.answer(IDOK); })
      // A picture of no width passes the file dialog and is refused at OK; the dialog stays.
      .then(Expect::file_dialog(), [](Scene& f) { f.file(u"C:\\pictures\\flat.bmp"); })
      .then(Expect::dialog(u"New Bitmap Watermark"), [&](Scene& d) {
        chosen_text = d.text(kEditText);
        chosen_name = d.text(kEditName);
        d.ok();
      })
      .then(Expect::message_box(u"cannot be found"), [](Scene& m) { m.answer(IDOK); })
      .then(Expect::dialog(u"New Bitmap Watermark"), [&](Scene& d) {
        browse_after_refusal = d.enabled(kEditBrowse);
        d.cancel();
      })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        rows_after_cancel = rows_of(s.page(), kWatermarkList);
        s.page().click(kWatermarkNewBitmap);
      });
  // A file cut inside its headers, and one whose size field claims more than it holds.
  refused_on_ok(user, u"C:\\pictures\\cut.bmp");
  refused_on_ok(user, u"C:\\pictures\\liar.bmp");
  user.then(Expect::dialog(u"New Bitmap Watermark"), [](Scene& d) { d.click(kEditBrowse); })
      .then(Expect::file_dialog(), [](Scene& f) { f.file(u"C:\\pictures\\logo.bmp"); })
      .then(Expect::dialog(u"New Bitmap Watermark"), [](Scene& d) {
        d.type(kEditName, u"Logo");
        winplat::testing::save_png(d.window(), picture_folder() / "watermark_bitmap_dialog.png");
        d.ok();
      })
      .then(Expect::sheet(sheet.caption), [](Scene& s) {
        winplat::testing::save_png(s.window(), picture_folder() / "watermark_bitmap_page.png");
        s.ok();
      });
  const DRIVER_DEVMODE devmode = sheet.run(user);

  const std::u16string unusable = u"The file cannot be found. Check the file name and the folder.";
  EXPECT_EQ(journal_texts(),
            (std::vector<std::u16string>{u"Please choose a file with the extension .bmp.",
                                         u"This bitmap cannot be printed as a watermark: it is too small or too large.",
                                         unusable, unusable, unusable}));
  EXPECT_EQ(chosen_text, u"C:\\pictures\\flat.bmp");
  EXPECT_EQ(chosen_name, u"flat");  // the file's title, as the name was empty
  EXPECT_TRUE(browse_after_refusal);
  EXPECT_EQ(rows_after_cancel,
            (std::vector<std::u16string>{u"<None>", u"Confidential", u"Draft", u"Copy", u"Urgent"}));  // the defaults alone
  // A 100 x 50 picture at 600 dpi: 200 % at least, and the default 100 % raised to it.
  EXPECT_EQ(fields(list_row(0)), (std::vector<std::u16string>{u"1", u"Logo", u"C:\\pictures\\logo.bmp", u"", u"0", u"0",
                                                              u"0", u"0", u"200", u"999", u"0", u"0", u"0", u"0", u"0",
                                                              u"0", u"0", u"0", u"1"}));
  EXPECT_EQ(devmode.dmpWatermark, 1);
  EXPECT_EQ(devmode.dmpWatermarkIndex, 0);
  EXPECT_EQ(devmode.dmpWatermarkSize, 200);
}

struct BitmapCase {
  const char* label;
  std::vector<BYTE> bytes;  // empty: no file
  int result;
  LONG largest;
  LONG smallest;
};

TEST(WatermarkBitmap, TheCheckTellsWhyAFileCannotBeUsed) {
  ui_test::UiMachine machine;
  const auto cut = [](std::vector<BYTE> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
  };
  std::vector<BYTE> not_bitmap = bitmap_file(100, 50);
  not_bitmap[0] = 'P', not_bitmap[1] = 'K';
  std::vector<BYTE> palette_overflow = bitmap_file(100, 50);
  palette_overflow[28] = 4;  // 4 bits a pixel with no colour table: the rows are not where it says
  palette_overflow[46] = 0xFF, palette_overflow[47] = 0xFF;
  const BitmapCase cases[] = {
      {"100 x 50 at 600 dpi", bitmap_file(100, 50), 0, 999, 200},
      {"top-down rows", bitmap_file(100, -50), 0, 999, 200},
      {"10 x 10: 1000 % at least", bitmap_file(10, 10), 5, 999, 1},
      {"wider than 32767 pixels at 600 %", bitmap_file(30000, 1, 0), 5, 999, 1},
      {"no such file", {}, 1, 999, 1},
      {"shorter than the file header", cut(bitmap_file(100, 50), 10), 2, 999, 1},
      {"not a bitmap", not_bitmap, 3, 999, 1},
      {"cut inside the info header", cut(bitmap_file(100, 50), 40), 4, 999, 1},
      {"no width", bitmap_file(0, 50), 4, 999, 1},
      {"no height", bitmap_file(100, 0), 4, 999, 1},
      {"a size field beyond the file", bitmap_file(100, 50, 100000), 4, 999, 1},
      {"rows missing", cut(bitmap_file(100, 50), 54), 4, 999, 1},
      {"a colour table the depth cannot have", palette_overflow, 4, 999, 1},
  };
  for (const BitmapCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::u16string path = u"C:\\pictures\\case.bmp";
    std::filesystem::remove(machine.root.host_path_of(path));
    if (!c.bytes.empty()) write_file(machine.root, path, c.bytes);
    WMKINFO info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.wiPath, "C:\\pictures\\case.bmp", 21);
    LONG largest = -1, smallest = -1;
    EXPECT_EQ(CheckBitmapFile(&info, 600, 999, 1, &largest, &smallest), c.result);
    EXPECT_EQ(largest, c.largest);
    EXPECT_EQ(smallest, c.smallest);
  }
  // The file's title for the entry's name.
  WCHAR title[64];
  EXPECT_EQ(FileTitleFromPath(title, u"C:\\pictures\\logo.bmp", 64), 1);
  EXPECT_EQ(std::u16string(title), u"logo");
  EXPECT_EQ(FileTitleFromPath(title, u"C:\\pictures.old\\", 64), 1);
  EXPECT_EQ(std::u16string(title), u"(BMP)");
  EXPECT_EQ(FileTitleFromPath(title, u"C:\\pictures\\longname.bmp", 5), 1);
  EXPECT_EQ(std::u16string(title), u"long");
  EXPECT_EQ(FileTitleFromPath(title, u"logo.bmp", 64), 0);
  EXPECT_EQ(FileTitleFromPath(title, u"C:\\pictures\\logo", 64), 0);
}

// ---- The list through the page ---------------------------------------------------------------------

void write_list(const std::vector<std::u16string>& rows) {
  const std::string count = std::to_string(rows.size());
  const std::u16string num(count.begin(), count.end());
  WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", num.c_str(), kListIni);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string key = std::to_string(i);
    WritePrivateProfileStringW(kListSection, std::u16string(key.begin(), key.end()).c_str(), rows[i].c_str(), kListIni);
  }
}

std::u16string text_row(const char16_t* name, const char16_t* text) {
  return u"0," + std::u16string(name) + u"," + text + u",Arial,0,0,0,255,48,999,0,0,0,0,0,0,0,0,1";
}

TEST(WatermarkList, EntriesAreEditedDeletedAndTheChosenOneStoredFirst) {
  Sheet sheet;
  write_list({text_row(u"Alpha", u"ALPHA"), text_row(u"Beta", u"BETA"), text_row(u"Gamma", u"GAMMA")});
  std::vector<std::vector<std::u16string>> rows;
  std::vector<LRESULT> selections;
  std::vector<bool> edit_enabled, delete_enabled;
  std::u16string edited_name;
  const auto look = [&](Scene& s) {
    const Scene page = s.page();
    rows.push_back(rows_of(page, kWatermarkList));
    selections.push_back(page.selection(kWatermarkList));
    edit_enabled.push_back(page.enabled(kWatermarkEdit));
    delete_enabled.push_back(page.enabled(kWatermarkDelete));
  };
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        look(s);  // 0: off
        s.page().choose(kWatermarkList, u"Gamma");
      })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        look(s);  // 1: the third entry chosen
        s.page().click(kWatermarkEdit);
      })
      .then(Expect::dialog(u"Edit Text Watermark"), [&](Scene& d) {
        edited_name = d.text(kEditName);
        d.type(kEditName, u"Gamma2");
      });
  then_all(user, Expect::dialog(u"Edit Text Watermark"), pick(kEditAnchor, u"Bottom right"));
  user.then(Expect::dialog(u"Edit Text Watermark"), [](Scene& d) { d.ok(); });
  user.then(Expect::sheet(sheet.caption), [&](Scene& s) {
        look(s);  // 2: edited in place
        s.page().click(kWatermarkNewText);
      })
      .then(Expect::dialog(u"New Text Watermark"), [](Scene& d) { d.type(kEditText, u"NEVER"); })
      .then(Expect::dialog(u"New Text Watermark"), [](Scene& d) { d.cancel(); })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        look(s);  // 3: a cancelled new entry leaves the list as it was
        s.page().choose(kWatermarkList, u"Beta");
      })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkDelete); })
      .then(Expect::message_box(u"delete the selected watermark"), [](Scene& m) { m.answer(IDOK); })
      .then(Expect::sheet(sheet.caption), [&](Scene& s) {
        look(s);  // 4: deleted, the watermark off
        s.page().choose(kWatermarkList, u"Gamma2");
      })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.ok(); });
  const DRIVER_DEVMODE devmode = sheet.run(user);

  EXPECT_EQ(edited_name, u"Gamma");
  using Rows = std::vector<std::u16string>;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (Rows{u"<None>", u"Alpha", u"Beta", u"Gamma"}));
  EXPECT_EQ(rows[2], (Rows{u"<None>", u"Alpha", u"Beta", u"Gamma2"}));
  EXPECT_EQ(rows[3], rows[2]);
  EXPECT_EQ(rows[4], (Rows{u"<None>", u"Alpha", u"Gamma2"}));
  EXPECT_EQ(selections, (std::vector<LRESULT>{0, 3, 3, 3, 0}));
  EXPECT_EQ(edit_enabled, (std::vector<bool>{false, true, true, true, false}));
  EXPECT_EQ(delete_enabled, (std::vector<bool>{false, true, true, true, false}));
  // OK applied the sheet: the chosen entry is stored first.

  EXPECT_EQ(ui_test::ini_value({}, kListIni, u"Watermark Num LAN_EN", u"Num"), u"2");
  EXPECT_EQ(fields(list_row(0)), (Rows{u"0", u"Gamma2", u"GAMMA", u"Arial", u"0", u"0", u"0", u"255", u"48", fields(list_row(0))[9],
                                      u"0", u"6", u"-20", u"-20", u"0", u"0", u"0", u"0", u"1"}));
  EXPECT_EQ(fields(list_row(1))[1], u"Alpha");
  EXPECT_EQ(list_row(2), u"\x01");  // no third row
  EXPECT_EQ(devmode.dmpWatermark, 1);
  EXPECT_EQ(devmode.dmpWatermarkIndex, 0);
  EXPECT_EQ(devmode.dmpWatermarkPosition, 6);
  EXPECT_EQ(devmode.dmpWatermarkOffsetX, -200);
  EXPECT_EQ(devmode.dmpWatermarkOffsetY, -200);
}

TEST(WatermarkList, AFullListHasNoNewButtonsAndALoneEntryNoDelete) {
  struct Case {
    std::size_t entries;
    bool new_enabled;
    bool delete_enabled;
  };
  for (const Case c : {Case{32, false, true}, Case{1, true, false}}) {
    SCOPED_TRACE(c.entries);
    Sheet sheet;
    std::vector<std::u16string> list;
    for (std::size_t i = 0; i < c.entries; ++i) {
      const std::string name = "Entry" + std::to_string(i);
      list.push_back(text_row(std::u16string(name.begin(), name.end()).c_str(), u"X"));
    }
    write_list(list);
    bool new_text = !c.new_enabled, new_bitmap = !c.new_enabled, deletes = !c.delete_enabled;
    ScriptedUser user;
    user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
        .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().choose(kWatermarkList, 1); })
        .then(Expect::sheet(sheet.caption), [&](Scene& s) {
          new_text = s.page().enabled(kWatermarkNewText);
          new_bitmap = s.page().enabled(kWatermarkNewBitmap);
          deletes = s.page().enabled(kWatermarkDelete);
          s.cancel();
        });
    sheet.run(user, IDCANCEL);
    EXPECT_EQ(new_text, c.new_enabled);
    EXPECT_EQ(new_bitmap, c.new_enabled);
    EXPECT_EQ(deletes, c.delete_enabled);
  }
}

// ---- The edit dialog's controls -------------------------------------------------------------------

TEST(WatermarkEditDialog, AnchorAngleAndTilingFollowEachOther) {
  Sheet sheet;
  std::vector<bool> angle, anchor;
  const auto look = [&](Scene& d) {
    angle.push_back(d.enabled(kEditAngle));
    anchor.push_back(d.enabled(kEditAnchor));
  };
  ScriptedUser user;
  const Expect dialog = Expect::dialog(u"New Text Watermark");
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewText); });
  user.then(dialog, [&](Scene& d) {
    look(d);  // centred and unturned: both
    d.type(kEditText, u"TILE");
  });
  then_all(user, dialog, pick(kEditAnchor, u"Bottom right"));
  each(user, dialog,
       {[&](Scene& d) {
          look(d);  // anchored: no angle
          d.click(kEditRepeat);  // tiled: the offsets go, the gaps come
        },
        [&](Scene& d) {
          look(d);  // tiled: no anchor either
          d.click(kEditRepeat);  // and back: the anchor's offsets return
        },
        [&](Scene& d) { look(d); }});
  then_all(user, dialog, pick(kEditFace, u"Arial"));
  user.then(dialog, [](Scene& d) { d.ok(); });
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewText); });
  user.then(dialog, [&](Scene& d) {
    look(d);
    d.type(kEditText, u"TURN");
  });
  then_all(user, dialog, pick(kEditFace, u"Arial"));
  then_all(user, dialog, slide(kEditAngle, 30));
  each(user, dialog, {[&](Scene& d) {
                        look(d);  // turned: no anchor
                        d.ok();
                      }});
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.ok(); });
  sheet.run(user);
  EXPECT_EQ(angle, (std::vector<bool>{true, false, false, false, true, true}));
  EXPECT_EQ(anchor, (std::vector<bool>{true, true, false, true, true, false}));
  using Rows = std::vector<std::u16string>;
  // The chosen entry first: named after its text, turned by 30 degrees, centred, full density.
  const Rows turned = fields(list_row(0));
  ASSERT_EQ(turned.size(), 19u);
  EXPECT_EQ(turned[1], u"TURN");
  EXPECT_EQ(turned[7], u"255");
  EXPECT_EQ(turned[10], u"30");
  EXPECT_EQ(Rows(turned.begin() + 11, turned.end()), (Rows{u"0", u"0", u"0", u"0", u"0", u"0", u"0", u"1"}));
  // Tiled and untiled again: 20 mm in from the bottom right corner, no gaps.
  const Rows tiled = fields(list_row(5));  // behind the four default watermarks
  ASSERT_EQ(tiled.size(), 19u);
  EXPECT_EQ(tiled[1], u"TILE");
  EXPECT_EQ(Rows(tiled.begin() + 10, tiled.end()),
            (Rows{u"0", u"6", u"-20", u"-20", u"0", u"0", u"0", u"0", u"1"}));
}

// The line under the dialog's preview says what the preview shows; the preview is a picture,
// and a drag across the watermark moves nothing.
TEST(WatermarkEditDialog, TheLineUnderThePreviewSaysWhatItShowsAndADragMovesNothing) {
  constexpr int kPreviewLine = 1058;
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    Sheet sheet(model);
    std::vector<std::u16string> lines;
    ScriptedUser user;
    const Expect new_text = Expect::dialog(u"New Text Watermark");
    user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
        .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewText); })
        .then(new_text, [&](Scene& d) {
          lines.push_back(d.text(kPreviewLine));
          d.type(kEditText, u"MOVE");
        });
    then_all(user, new_text, pick(kEditFace, u"Arial"));
    user.then(new_text, [](Scene& d) { d.drag(kEditPreview, POINT{60, 60}, POINT{90, 80}, 4); })
        .then(new_text, [](Scene& d) { d.ok(); })
        .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewBitmap); })
        .then(Expect::dialog(u"New Bitmap Watermark"), [&](Scene& d) {
          lines.push_back(d.text(kPreviewLine));
          d.cancel();
        })
        .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkEdit); })
        .then(Expect::dialog(u"Edit Text Watermark"), [&](Scene& d) {
          lines.push_back(d.text(kPreviewLine));
          d.cancel();
        })
        .then(Expect::sheet(sheet.caption), [](Scene& s) { s.ok(); });
    const DRIVER_DEVMODE devmode = sheet.run(user);
    const std::u16string shows = u"The preview shows where the watermark prints.";
    EXPECT_EQ(lines, (std::vector<std::u16string>{shows, shows, shows}));
    EXPECT_EQ(devmode.dmpWatermark, 1);
    EXPECT_EQ(devmode.dmpWatermarkOffsetX, 0);
    EXPECT_EQ(devmode.dmpWatermarkOffsetY, 0);
  }
}

// A person types the text one letter at a time. One letter has the largest smallest size, so the
// size is raised while the text is short, and comes back to the chosen size once the whole text
// allows it; a size the person set on the slider is the one kept from then on.
TEST(WatermarkEditDialog, TheSizeFollowsTheRangeOfTheWholeTextAsTyped) {
  Sheet sheet;
  std::vector<LONG> sizes;
  const auto look = [&](Scene& d) { sizes.push_back(static_cast<LONG>(SendMessageW(d.item(kEditSize), kSliderGetValue, 0, 0))); };
  ScriptedUser user;
  const Expect dialog = Expect::dialog(u"New Text Watermark");
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewText); });
  then_all(user, dialog, pick(kEditAnchor, u"Top left"));
  each(user, dialog, {[](Scene& d) { d.type(kEditText, u"C"); },
                      [&](Scene& d) {
                        look(d);
                        d.type(kEditText, u"CONFIDE");
                      },
                      [&](Scene& d) { look(d); }});
  then_all(user, dialog, slide(kEditSize, 90));
  each(user, dialog, {[](Scene& d) { d.type(kEditText, u"CONFIDENTIAL"); },
                      [&](Scene& d) {
                        look(d);
                        d.ok();
                      }});
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.ok(); });
  sheet.run(user);
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_GT(sizes[0], 100) << "one letter cannot be as small as the factory size";
  EXPECT_EQ(sizes[1], 100);  // seven letters: the factory size again
  EXPECT_EQ(sizes[2], 90);   // the size the person chose
  const std::vector<std::u16string> row = fields(list_row(0));
  ASSERT_EQ(row.size(), 19u);
  EXPECT_EQ(row[2], u"CONFIDENTIAL");
  EXPECT_EQ(row[8], u"90");
}

// Whichever allocation fails while the dialog opens, it closes again with the list, the DEVMODE
// and the current watermark as they were.
TEST(WatermarkEditDialog, AnAllocationFailureKeepsTheDialogClosedWithNothingChanged) {
  ui_test::UiMachine machine(Model::A, {}, "uilang_probe");
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  ASSERT_TRUE(LoadSheetWatermarkList(context));
  const HMODULE dialogs = ui_test::install_and_load(machine.root, u"dlgctl.dll", "dlgctl");
  ASSERT_NE(dialogs, nullptr);
  const auto open = [&] {
    context->scWatermarkEditMode = 5;
    return DialogBoxParamW(reinterpret_cast<HINSTANCE>(dialogs), MAKEINTRESOURCEW(38), nullptr, WMSetDlgProc,
                           reinterpret_cast<LPARAM>(context));
  };
  const DRIVER_DEVMODE before = *context->scDevMode;
  const SHORT count = context->scWatermarkCount;
  WatermarkEntry* const current = context->scCurWatermark;

  winplat::testing::clear_faults();
  {
    ScriptedUser user;
    user.then(Expect::dialog(u"[0:1919]"), [](Scene& d) { d.cancel(); });
    EXPECT_EQ(open(), 0);
  }
  const unsigned allocations = winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc);
  ASSERT_GT(allocations, 0u);
  for (unsigned n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
    ScriptedUser user([](const std::string&) {});
    user.then(Expect::dialog(u"[0:1919]"), [](Scene& d) { d.cancel(); });
    EXPECT_NE(open(), IDOK);
    EXPECT_EQ(context->scWatermarkCount, count);
    EXPECT_EQ(context->scCurWatermark, current);
    // The watermark's bytes of the DEVMODE.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(context->scDevMode) + 336,
                          reinterpret_cast<const BYTE*>(&before) + 336, 42),
              0);
  }
  winplat::testing::clear_faults();
  FreeLibrary(dialogs);
}
}  // namespace
