// Text an application draws on a printer DC of model A, through the installed driver and back end
// into the printer stream: downloaded glyphs at every angle print dot for dot as a memory DC draws
// them, and the printer's TrueType handling decides the road: downloaded glyphs, the printer's
// resident fonts through the font-substitution table, or the engine's own outlines when the driver
// takes no text at all.
#include "page_compare.h"
#include "print_document.h"
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/printer_drawing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Text";

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

using Dots = std::set<std::pair<int, int>>;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
  }
};

Box box_of(const Dots& dots) {
  Box b;
  for (const auto& [x, y] : dots) b.add(x, y);
  return b;
}

bool dark(const qumoc::Colour& c) { return c.red < 128 && c.green < 128 && c.blue < 128; }

// The user's own substitution table in printer data, as the font-substitution dialog keeps it:
// rows of a 32-unit face name and a device-font code.
void set_user_substitutions(std::u16string_view printer, const std::vector<std::pair<std::u16string, WORD>>& rows) {
  std::vector<BYTE> table;
  for (const auto& [face, code] : rows) {
    for (std::size_t i = 0; i < 32; ++i) {
      const char16_t unit = i < face.size() ? face[i] : u'\0';
      table.push_back(static_cast<BYTE>(unit & 0xFF));
      table.push_back(static_cast<BYTE>(unit >> 8));
    }
    table.push_back(static_cast<BYTE>(code & 0xFF));
    table.push_back(static_cast<BYTE>(code >> 8));
  }
  std::u16string name(printer);
  HANDLE handle = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
  DWORD count = static_cast<DWORD>(rows.size());
  EXPECT_EQ(SetPrinterDataW(handle, const_cast<LPWSTR>(u"SubFonts"), REG_DWORD, reinterpret_cast<LPBYTE>(&count),
                            sizeof count),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(SetPrinterDataW(handle, const_cast<LPWSTR>(u"SubFontsTable"), REG_BINARY, table.data(),
                            static_cast<DWORD>(table.size())),
            static_cast<DWORD>(ERROR_SUCCESS));
  ClosePrinter(handle);
}

class PrinterDcText : public ::testing::Test {
 protected:
  void SetUp() override { root_.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter); }

  void TearDown() override {
    if (dc_ != nullptr) DeleteDC(dc_);
    for (HFONT font : fonts_) DeleteObject(obj(font));
  }

  // The printer's defaults with TrueType handling `mode`, kept as the printer's own record, and
  // the record an application hands over that holds only the public members. On these models the
  // engine sets the handling to 2 in every record it merges whole, so another handling reaches
  // the driver only from the printer's defaults under an application record without private
  // members.
  std::vector<BYTE> printer_defaults_with_true_type(BYTE mode) {
    std::vector<BYTE> record =
        e2e::default_record(root_, kPrinter, winplat::testing::driver_package(DriverModel::A).constraint_engine_name);
    EXPECT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
    if (record.size() != sizeof(DRIVER_DEVMODE)) return {};
    record[offsetof(DRIVER_DEVMODE, dmpTrueType)] = mode;
    root_.set_printer_devmode(kPrinter, record);
    std::vector<BYTE> public_members(record.begin(), record.begin() + kDevmodePublicSize);
    public_members[offsetof(DRIVER_DEVMODE, dmDriverExtra)] = 0;
    public_members[offsetof(DRIVER_DEVMODE, dmDriverExtra) + 1] = 0;
    return public_members;
  }

  // A page begun on a DC for the application's record (empty: none).
  void open(const std::vector<BYTE>& devmode = {}) {
    dc_ = CreateDCW(nullptr, kPrinter, nullptr,
                    devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(devmode.data()));
    ASSERT_NE(dc_, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"text";
    job_ = StartDocW(dc_, &doc);
    ASSERT_GT(job_, 0);
    ASSERT_GT(StartPage(dc_), 0);
    // Letter is fed long edge first: the driver turns the page a quarter for the printer.
    frame_ = print_host::PageFrame{GetDeviceCaps(dc_, HORZRES), GetDeviceCaps(dc_, VERTRES), 90};
    winplat::testing::take_rung_log();
  }

  HFONT make_font(int height, const std::u16string& face, int escapement = 0) {
    HFONT f = CreateFontW(height, 0, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                          face.c_str());
    fonts_.push_back(f);
    return f;
  }

  // The text calls of the page as "<rung>:<hook>:<answer>".
  std::vector<std::string> take_rungs() {
    std::vector<std::string> out;
    for (const auto& r : winplat::testing::take_rung_log()) {
      if (r.hdc != dc_) continue;
      const std::string hook = r.hook == INDEX_DrvTextOut   ? "TextOut"
                               : r.hook == INDEX_DrvFillPath ? "FillPath"
                               : r.hook == INDEX_DrvBitBlt   ? "BitBlt"
                                                             : "-";
      const std::string answer = r.answer == DDI_ERROR ? ":E" : r.answer != 0 ? ":T" : ":F";
      out.push_back(std::string(winplat::testing::rung_name(r.rung)) + ":" + hook + answer);
    }
    return out;
  }

  // Ends the page and the job: the spooled bytes.
  std::vector<std::uint8_t> finish() {
    EXPECT_GT(EndPage(dc_), 0);
    EXPECT_GT(EndDoc(dc_), 0);
    EXPECT_TRUE(DeleteDC(dc_));
    dc_ = nullptr;
    return root_.job_bytes(kPrinter, static_cast<DWORD>(job_));
  }

  // The page as the printer draws it, in the application's frame: the dark dots inside the box.
  Dots printed_dots(const std::vector<std::uint8_t>& bytes, const Box& window) {
    const qumoc::RenderedStream printed = qumoc::render_stream(bytes);
    EXPECT_TRUE(printed.problems.empty()) << printed.problems.front().message;
    EXPECT_EQ(printed.rasters.size(), 1u);
    Dots dots;
    if (printed.rasters.size() != 1) return dots;
    for (int y = window.top; y <= window.bottom; ++y) {
      for (int x = window.left; x <= window.right; ++x) {
        if (dark(print_host::printed_dot(printed.rasters[0], frame_, x, y))) dots.emplace(x, y);
      }
    }
    return dots;
  }

  // The same text drawn by a memory DC as large as the window reaches: its dark dots.
  template <typename Draw>
  static Dots reference_dots(const Box& window, Draw draw) {
    print_host::ReferenceSurface surface(window.right + 1, window.bottom + 1);
    EXPECT_TRUE(surface.ok());
    Dots dots;
    if (!surface.ok()) return dots;
    SetBkMode(surface.dc(), TRANSPARENT);
    draw(surface.dc());
    const qumoc::PageRaster raster = surface.raster(600);
    for (int y = window.top; y <= window.bottom; ++y) {
      for (int x = window.left; x <= window.right; ++x) {
        if (dark(raster.dot(x, y))) dots.emplace(x, y);
      }
    }
    return dots;
  }

  winplat::testing::RungLogOn rung_log_;
  MachineRoot root_;
  HDC dc_ = nullptr;
  int job_ = 0;
  print_host::PageFrame frame_;
  std::vector<HFONT> fonts_;
};

// The printer's default handling (2) downloads the glyphs. Turned by the text's escapement and
// then, with the page, a quarter more for the printer, every glyph still lands on the dots the
// memory DC inks for the same call.
TEST_F(PrinterDcText, DownloadedGlyphsAtEveryAnglePrintAsTheMemoryDcDrawsThem) {
  const Box window{300, 300, 1100, 1100};
  for (const int escapement : {0, 900, 1800, 2700}) {
    SCOPED_TRACE(escapement);
    open();
    const auto draw = [&](HDC dc) {
      SelectObject(dc, obj(make_font(-60, u"Times New Roman", escapement)));
      SetBkMode(dc, TRANSPARENT);
      return TextOutW(dc, 700, 700, u"Rq7", 3);
    };
    ASSERT_TRUE(draw(dc_));
    EXPECT_EQ(take_rungs(), (std::vector<std::string>{"hook:TextOut:T"}));
    const auto bytes = finish();
    const qumoc::Stream stream = qumoc::decode_stream(bytes);
    ASSERT_FALSE(stream.copies.empty());
    EXPECT_EQ(e2e::count_of(stream.copies[0], "download glyph"), 3);
    const Dots printed = printed_dots(bytes, window);
    const Dots reference = reference_dots(window, draw);
    ASSERT_GT(reference.size(), 300u);
    const Box p = box_of(printed), r = box_of(reference);
    EXPECT_EQ(p.left, r.left);
    EXPECT_EQ(p.top, r.top);
    EXPECT_EQ(p.right, r.right);
    EXPECT_EQ(p.bottom, r.bottom);
    EXPECT_EQ(printed, reference);
  }
}

// The print host's check of each line of text: lines printed in a serif face pass against a
// reference drawn in that face and fail against one drawn in the sans serif face (what the memory
// DC drew for "DejaVu Serif" while its catalogue lacked the face), line by line.
TEST_F(PrinterDcText, TheTextLineCheckFailsLinesOfAnotherFace) {
  const int width = 4000, height = 1300;  // the part of the page the lines take
  open();
  struct Line {
    int y;
    std::u16string text;
  };
  const Line lines[] = {{300, u"Sales rose in every region this quarter."},
                        {600, u"The new printers shipped on time."},
                        {900, u"Costs fell by a tenth against the plan."}};
  const auto draw = [&](HDC dc, const std::u16string& face, print_host::CallLog& log) {
    SetBkMode(dc, TRANSPARENT);
    const HGDIOBJ old = SelectObject(dc, obj(make_font(-92, face)));  // 11 points at 600 dpi
    for (const Line& line : lines) {
      const int n = static_cast<int>(line.text.size());
      log.note(1, "line", TextOutW(dc, 200, line.y, line.text.c_str(), n), RECT{200, line.y, 200 + 92 * n, line.y + 184},
               true);
    }
    SelectObject(dc, old);
  };
  print_host::CallLog printed_log;
  draw(dc_, u"DejaVu Serif", printed_log);
  qumoc::RenderOptions options;
  options.sheet = qumoc::SheetLayout::ByFeed;
  const qumoc::RenderedStream printed = qumoc::render_stream(finish(), options);
  ASSERT_EQ(printed.rasters.size(), 1u);
  qumoc::PageRaster as_printed;
  as_printed.reset(width, height, 600);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) as_printed.set(x, y, print_host::printed_dot(printed.rasters[0], frame_, x, y));
  }
  const auto check = [&](const std::u16string& face) {
    print_host::ReferenceSurface surface(width, height);
    EXPECT_TRUE(surface.ok());
    print_host::CallLog log;
    if (surface.ok()) draw(surface.dc(), face, log);
    return print_host::check_text_lines(as_printed, surface.raster(600), printed_log, 1, 64);
  };
  const auto right = check(u"DejaVu Serif");
  const auto wrong = check(u"DejaVu Sans");
  ASSERT_EQ(right.size(), 3u);
  ASSERT_EQ(wrong.size(), 3u);
  for (std::size_t i = 0; i < right.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(right[i].ink.inked, 10000u);
    EXPECT_LE(right[i].ink.share(), print_host::kTextLineBound);
    EXPECT_GT(wrong[i].ink.share(), print_host::kTextLineBound);
    std::printf("line %zu: %.1f%% of the ink unmatched in the right face, %.1f%% in the wrong one\n", i + 1,
                100.0 * right[i].ink.share(), 100.0 * wrong[i].ink.share());
  }
}

// Which road "Hello" takes for each TrueType handling the printer's defaults carry. 2 (the models'
// own) and 4 keep no substitution table; 1 substitutes by the table written at installation, whose
// row "Serif Display" names device font 20; 3 by the user's own table, here Arial to device font
// 24. The printer-font number sent is the row's code. With 4 the driver does not take text: the
// engine sends each glyph's outline to DrvFillPath, and the driver, which fills a path of one
// figure only, gives back "e" and "o" with their inner contours; the engine prints those two as
// one region through DrvBitBlt.
TEST_F(PrinterDcText, TheTrueTypeHandlingChoosesTheRoad) {
  struct Case {
    const char* name;
    BYTE mode;
    const char16_t* face;
    std::vector<std::string> rungs;
    int downloaded_glyphs;
    int resident_number;  // -1: no resident font
  };
  const std::vector<Case> cases = {
      {"2: downloaded glyphs", 2, u"Arial", {"hook:TextOut:T"}, 4, -1},
      {"4: the engine's outlines",
       4,
       u"Arial",
       {"outline:FillPath:T", "outline:FillPath:F", "outline:FillPath:T", "outline:FillPath:T",
        "outline:FillPath:F", "region:BitBlt:T"},
       0,
       -1},
      {"1: the installed table", 1, u"Serif Display", {"hook:TextOut:T"}, 0, 20},
      {"1: a face the installed table lacks", 1, u"Arial", {"hook:TextOut:T"}, 4, -1},
      {"3: the user's table", 3, u"Arial", {"hook:TextOut:T"}, 0, 24},
  };
  {
    const std::vector<BYTE> record =
        e2e::default_record(root_, kPrinter, winplat::testing::driver_package(DriverModel::A).constraint_engine_name);
    ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
    EXPECT_EQ(record[offsetof(DRIVER_DEVMODE, dmpTrueType)], 2) << "the models' own handling";
  }
  set_user_substitutions(kPrinter, {{u"Times New Roman", 16}, {u"Arial", 24}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(printer_defaults_with_true_type(c.mode));
    SelectObject(dc_, obj(make_font(-100, c.face)));
    SetBkMode(dc_, TRANSPARENT);
    ASSERT_TRUE(TextOutW(dc_, 600, 600, u"Hello", 5));
    EXPECT_EQ(take_rungs(), c.rungs);
    const qumoc::Stream stream = qumoc::decode_stream(finish());
    EXPECT_TRUE(stream.clean()) << (stream.problems.empty() ? "" : stream.problems[0].message);
    ASSERT_FALSE(stream.copies.empty());
    const qumoc::Copy& copy = stream.copies[0];
    std::vector<std::int64_t> numbers;
    for (const qumoc::Command& command : copy.commands) {
      if (command.name == "define resident font") numbers.push_back(command.value("number").value_or(-1));
    }
    const std::ptrdiff_t resident_text =
        e2e::count_of(copy, "character, resident font") + e2e::count_of(copy, "string, resident font");
    const std::ptrdiff_t downloaded_text =
        e2e::count_of(copy, "character, downloaded font") + e2e::count_of(copy, "string, downloaded font");
    const std::ptrdiff_t figures = e2e::count_of(copy, "curved path") + e2e::count_of(copy, "polygon") +
                                   e2e::count_of(copy, "spans") + e2e::count_of(copy, "image");
    EXPECT_EQ(e2e::count_of(copy, "download glyph"), c.downloaded_glyphs);
    if (c.resident_number >= 0) {
      EXPECT_EQ(numbers, (std::vector<std::int64_t>{c.resident_number}));
      // One metrics record per character the font is told of; each character placed on its own.
      EXPECT_EQ(e2e::count_of(copy, "resident glyph metrics"), 4);
      EXPECT_EQ(resident_text, 5);
    } else {
      EXPECT_TRUE(numbers.empty());
      EXPECT_EQ(resident_text, 0);
    }
    EXPECT_EQ(downloaded_text > 0, c.downloaded_glyphs > 0);
    EXPECT_EQ(figures > 0, c.mode == 4) << figures << " figures";
  }
}

// With TrueType handling 4 the text reaches the page as the glyphs' outlines filled by the
// printer. Its dots are the memory DC's but at the edges, where a filled outline and the engine's
// glyph bitmap may round a dot differently: the ink boxes agree within a dot, and the dots that
// differ are few against the text's.
TEST_F(PrinterDcText, TheEnginesOutlinesPrintTheText) {
  const Box window{400, 400, 1400, 900};
  open(printer_defaults_with_true_type(4));
  const auto draw = [&](HDC dc) {
    SelectObject(dc, obj(make_font(-100, u"Arial")));
    SetBkMode(dc, TRANSPARENT);
    return TextOutW(dc, 600, 600, u"Hello", 5);
  };
  ASSERT_TRUE(draw(dc_));
  const Dots printed = printed_dots(finish(), window);
  const Dots reference = reference_dots(window, draw);
  ASSERT_GT(reference.size(), 1000u);
  const Box p = box_of(printed), r = box_of(reference);
  EXPECT_NEAR(p.left, r.left, 1);
  EXPECT_NEAR(p.top, r.top, 1);
  EXPECT_NEAR(p.right, r.right, 1);
  EXPECT_NEAR(p.bottom, r.bottom, 1);
  std::size_t differ = 0;
  for (const auto& dot : printed) differ += reference.count(dot) == 0 ? 1 : 0;
  for (const auto& dot : reference) differ += printed.count(dot) == 0 ? 1 : 0;
  std::printf("outlines: %zu printed, %zu reference, %zu differ\n", printed.size(), reference.size(), differ);
  EXPECT_LT(differ, reference.size() / 20);
}

// Arial substituted by the user's table prints in the printer's resident font 20: the printer
// draws its own shapes in each character's cell, which the page shows as the cell's outline. Each
// cell starts at the character's origin as GDI places it, its top 236/320 of the em above the
// baseline and the em (100 dots) high. The reference's ink lies inside the cells but for the tops
// of the tall letters: the face behind Arial rises up to 0.76 em above the baseline, the printer's
// cell 0.74 em, so the reference may reach 3 dots above the cells, and no further.
TEST_F(PrinterDcText, PrinterFontCellsStandWhereTheReferencePutsTheCharacters) {
  const Box window{400, 400, 1400, 900};
  set_user_substitutions(kPrinter, {{u"Arial", 20}});
  open(printer_defaults_with_true_type(3));
  const auto draw = [&](HDC dc) {
    SelectObject(dc, obj(make_font(-100, u"Arial")));
    SetBkMode(dc, TRANSPARENT);
    return TextOutW(dc, 600, 600, u"Hello", 5);
  };
  ASSERT_TRUE(draw(dc_));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
  std::vector<int> origins;
  int pen = 600;
  for (const char16_t c : std::u16string(u"Hello")) {
    origins.push_back(pen);
    INT width = 0;
    ASSERT_TRUE(GetCharWidth32W(dc_, c, c, &width));
    pen += width;
  }
  const int baseline = 600 + tm.tmAscent;
  const int top = baseline - 100 * 236 / 320;
  const int bottom = top + 100 - 1;
  const Dots printed = printed_dots(finish(), window);
  ASSERT_FALSE(printed.empty());
  for (std::size_t i = 0; i < origins.size(); ++i) {
    SCOPED_TRACE(i);
    int left_side = 0, top_side = 0;
    for (int y = top; y <= bottom; ++y) left_side += printed.count({origins[i], y}) != 0 ? 1 : 0;
    for (int x = origins[i]; x < origins[i] + 20; ++x) top_side += printed.count({x, top}) != 0 ? 1 : 0;
    EXPECT_EQ(left_side, 100);
    EXPECT_EQ(top_side, 20);
    EXPECT_EQ(printed.count({origins[i], top - 1}), 0u);
    EXPECT_EQ(printed.count({origins[i], bottom + 1}), 0u);
  }
  const Box p = box_of(printed);
  EXPECT_EQ(p.left, origins.front());
  EXPECT_EQ(p.top, top);
  EXPECT_EQ(p.bottom, bottom);

  const Box r = box_of(reference_dots(window, draw));
  EXPECT_GE(r.left, p.left);
  EXPECT_LE(r.right, p.right);
  EXPECT_LE(r.bottom, p.bottom);
  EXPECT_GE(r.top, p.top - 3);
}

// Bold text in a printer font's place: with a substitution table (handling 1) model A's data file
// turns emboldening on, and on Windows 2000 (5.0) the driver widens each glyph by a dot at this
// size (W1 = 1 below 12 points), where XP (5.1) widens glyphs itself and the driver leaves them.
// The widened "l" keeps every dot of the narrow one and gains one line of dots towards the text
// at 0, 180 and 270 degrees; at 90 degrees the widening rows go below the glyph, as the turned
// glyph is widened with its rows counted downwards.
TEST(PrinterDcBoldText, GlyphsWidenedOnWindows2000KeepTheirPlace) {
  struct Grown {
    int left, top, right, bottom;
  };
  struct Case {
    int escapement;
    Grown grown;
  };
  const Case cases[] = {
      {0, {0, 0, 1, 0}}, {900, {0, 0, 0, 1}}, {1800, {-1, 0, 0, 0}}, {2700, {0, 0, 0, 1}}};
  const auto print = [](DWORD minor, int escapement) {
    winplat::testing::MachineOptions options;
    options.minor_version = minor;
    MachineRoot root(options);
    root.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter);
    std::vector<BYTE> record =
        e2e::default_record(root, kPrinter, winplat::testing::driver_package(DriverModel::A).constraint_engine_name);
    EXPECT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
    Dots dots;
    if (record.size() != sizeof(DRIVER_DEVMODE)) return dots;
    record[offsetof(DRIVER_DEVMODE, dmpTrueType)] = 1;
    root.set_printer_devmode(kPrinter, record);
    std::vector<BYTE> public_members(record.begin(), record.begin() + kDevmodePublicSize);
    public_members[offsetof(DRIVER_DEVMODE, dmDriverExtra)] = 0;
    public_members[offsetof(DRIVER_DEVMODE, dmDriverExtra) + 1] = 0;
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(public_members.data()));
    EXPECT_NE(dc, nullptr);
    if (dc == nullptr) return dots;
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"bold";
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(StartPage(dc), 0);
    HFONT font = CreateFontW(-60, 0, escapement, escapement, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                             u"Times New Roman");
    SelectObject(dc, obj(font));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_TRUE(TextOutW(dc, 700, 700, u"l", 1));
    const print_host::PageFrame frame{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES), 90};
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    DeleteObject(obj(font));
    const qumoc::RenderedStream printed = qumoc::render_stream(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
    EXPECT_EQ(printed.rasters.size(), 1u);
    if (printed.rasters.size() != 1) return dots;
    for (int y = 550; y <= 850; ++y) {
      for (int x = 550; x <= 850; ++x) {
        if (dark(print_host::printed_dot(printed.rasters[0], frame, x, y))) dots.emplace(x, y);
      }
    }
    return dots;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    const Dots narrow = print(1, c.escapement);
    const Dots wide = print(0, c.escapement);
    ASSERT_GT(narrow.size(), 300u);
    for (const auto& dot : narrow) {
      EXPECT_EQ(wide.count(dot), 1u) << dot.first << "," << dot.second;
    }
    const Box n = box_of(narrow), w = box_of(wide);
    EXPECT_EQ(w.left - n.left, c.grown.left);
    EXPECT_EQ(w.top - n.top, c.grown.top);
    EXPECT_EQ(w.right - n.right, c.grown.right);
    EXPECT_EQ(w.bottom - n.bottom, c.grown.bottom);
  }
}

}  // namespace
