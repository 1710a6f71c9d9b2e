// The watermark render file: the description built from an entry, the file names from the list
// ini's counter, the job printed through the real graphics driver into an overlay recording (and
// played by the next job, where the printed page shows the colour only in the letters), a render
// whose steps fail one by one (nothing in the DEVMODE changes), and the read-back of a recorded
// file's header and trailer.
#include "ui_fixture.h"

#include "e2e/printing.h"
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "ui/files/watermark_list.h"
#include "ui/preview/preview_code.h"
#include "ui/preview/watermark_render.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/loader.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using winplat::testing::DriverModel;

constexpr char16_t kPrinter[] = u"QUMO-C Render";
constexpr WCHAR kListIni[] = u"C:\\_qumoc\\qvsw717d.ini";

// Turns a zero-ended UTF-16 buffer into a string so gtest can compare and print it.
std::u16string text(const WCHAR* value) { return std::u16string(value); }

// The entry the renderer sees as list entry 0 (see SetUp); the memset leaves every field not set
// below at zero, so the copied name, text and face each end in a zero.
WatermarkEntry draft_entry() {
  WatermarkEntry e;
  std::memset(&e, 0, sizeof e);
  const std::u16string name = u"Draft", words = u"DRAFT", face = u"Arial";
  name.copy(e.weName, 63);
  words.copy(e.weText, 259);
  face.copy(e.weFaceName, 63);
  e.weStyle = 1;
  e.weColorIndex = 1;  // red
  e.weDensity = 255;
  e.weSize = 24;
  e.weSizeMax = 999;
  e.weAngle = 30;
  e.weOpaque = 1;
  e.wePages = 1;
  return e;
}

// The real renderer's entries, with WMK_Draw seen first by the test: it notes the state file's
// first two bytes while the job draws.
PFN_WMK_Draw real_draw = nullptr;
// Kept at file scope because observed_draw sits in the renderer's function table as a plain
// pointer and cannot reach the fixture; SetUp resets this string and the abort flag for each test.
std::string state_while_drawing;
std::filesystem::path state_file;
// Set only by the failure step that breaks the job off inside the draw.
bool abort_while_drawing = false;
// Stands in for WMK_Draw: it notes the state file's first two bytes before handing on, so a test
// sees the state in the middle of the job, then aborts the document after the real draw if asked.
DWORD WINAPI observed_draw(HDC hdc, const RECT* target, WMKBOX* box) {
  std::ifstream in(state_file, std::ios::binary);
  // Zero-filled so a missing or short state file gives zero bytes rather than leftovers.
  char bytes[2] = {0, 0};
  in.read(bytes, 2);
  state_while_drawing.assign(bytes, 2);
  const DWORD result = real_draw(hdc, target, box);
  if (abort_while_drawing) AbortDoc(hdc);  // the job breaks off
  return result;
}

class WatermarkRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<ui_test::UiMachine>(Model::A);
    auto& root = machine_->root;
    root.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter);
    root.install_driver_file(u"wmdraw_real.dll", winplat::testing::built_library_directory() / "libwmdraw.so");
    std::filesystem::create_directories(root.host_path_of(u"C:\\_qumoc"));
    state_file = root.host_path_of(u"C:\\_qumoc\\qvsc717f.syn");
    wmdraw_ = LoadLibraryW((root.driver_directory() + u"wmdraw_real.dll").c_str());
    ASSERT_NE(wmdraw_, nullptr);
    // The real WMK_Draw is kept aside for observed_draw; only the init slot keeps the library's
    // own entry.
    real_draw = winplat::proc_cast<PFN_WMK_Draw>(GetProcAddress(wmdraw_, "WMK_Draw"));
    table_[WMK_SLOT_INIT] = GetProcAddress(wmdraw_, "WMK_Init");
    // Two casts turn the plain function into a FARPROC, so the renderer's draw calls go through
    // the observer.
    table_[WMK_SLOT_DRAW] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&observed_draw));
    ASSERT_NE(table_[WMK_SLOT_INIT], nullptr);
    ASSERT_NE(real_draw, nullptr);

    module_ = ui_test::make_module(Model::A);
    module_->watermark_table = table_;
    printer_ = ui_test::open_printer(kPrinter);
    ASSERT_NE(printer_, nullptr);
    // The installed package's default devmode record; its size must equal DRIVER_DEVMODE before it
    // is copied over devmode_.
    const std::vector<BYTE> record =
        e2e::default_record(root, kPrinter, winplat::testing::driver_package(DriverModel::A).constraint_engine_name);
    ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
    std::memcpy(&devmode_, record.data(), sizeof devmode_);
    // Watermark on with index 0, which is the draft entry placed in list_[0] below.
    devmode_.dmpWatermark = 1;
    devmode_.dmpWatermarkIndex = 0;
    list_[0] = draft_entry();

    context_.scModule = module_.get();
    context_.scDevMode = &devmode_;
    context_.scPrinter = printer_.get();
    std::u16string(kPrinter).copy(context_.scPrinterName, 31);
    context_.scWatermarkList = list_;
    context_.scWatermarkCount = 1;
    state_while_drawing.clear();
    abort_while_drawing = false;
  }
  void TearDown() override {
    // Faults are cleared first so freeing the record and unloading the library meet no injected
    // failure.
    winplat::testing::clear_faults();
    // Frees the description SetWatermarkInfo left in the context.
    FreeRecord(context_.scWmkInfo);
    module_.reset();
    if (wmdraw_ != nullptr) FreeLibrary(wmdraw_);
  }
  // At most the state file's first three bytes; the string is cut to what was read, so a missing
  // file gives an empty string.
  std::string state() const {
    std::ifstream in(state_file, std::ios::binary);
    std::string bytes(3, '\0');
    in.read(bytes.data(), 3);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }
  std::vector<BYTE> file_bytes(const WCHAR* os_path) const {
    std::ifstream in(machine_->root.host_path_of(os_path), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
  }

  std::unique_ptr<ui_test::UiMachine> machine_;
  HMODULE wmdraw_ = nullptr;
  FARPROC table_[WMK_SLOT_COUNT] = {};
  ui_test::ModulePtr module_;
  ui_test::PrinterPtr printer_;
  DRIVER_DEVMODE devmode_{};
  WatermarkEntry list_[kMaxWatermarks]{};
  SheetContext context_{};
};

TEST_F(WatermarkRenderTest, TheDescriptionComesFromTheEntry) {
  WatermarkEntry e = draft_entry();
  e.weOffsetX = 20;
  e.weOffsetY = -13;
  e.weTileGapX = 5;
  e.weDensity = 128;
  SetWatermarkInfo(module_.get(), &context_, &e, 600, 1);
  // The description is read through the context; the second call below rewrites the same record,
  // which the later checks through this reference rely on.
  const auto& info = *reinterpret_cast<const WMKINFO*>(context_.scWmkInfo);
  EXPECT_EQ(info.wiOn, 1);
  EXPECT_EQ(info.wiKind, 0);
  EXPECT_EQ(info.wiOffsetX, 420);   // (20 x 100 / 254) x 600 / 10 = 7 x 60
  EXPECT_EQ(info.wiOffsetY, -300);  // -5 x 60
  EXPECT_EQ(info.wiColor, 0x7F7FFFu);
  EXPECT_EQ(info.wiAngle, 30);
  EXPECT_EQ(text(info.wiFont.lfFaceName), u"Arial");
  EXPECT_EQ(text(info.wiText), u"DRAFT");
  // The tile gap goes back into the devmode ten times larger: 5 becomes 50.
  EXPECT_EQ(devmode_.dmpWatermarkTileGapX, 50);

  // A bitmap entry: bit 7 in the kind, the path in the ANSI code page; density 0 is white.
  e.weKind = 1;
  e.weDensity = 0;
  std::memset(e.weText, 0, sizeof e.weText);
  const std::u16string path = u"C:\\pictures\\logo.bmp";
  path.copy(e.weText, 259);
  // Called with 1 and 0 instead of 600 and 1; the record comes back switched off.
  SetWatermarkInfo(module_.get(), &context_, &e, 1, 0);
  EXPECT_EQ(info.wiKind, 0x81);
  EXPECT_EQ(info.wiOn, 0);
  EXPECT_STREQ(info.wiPath, "C:\\pictures\\logo.bmp");
  EXPECT_EQ(info.wiColor, 0xFFFFFFu);
  // Density 0 whitens each of the seven colour indexes, not only the entry's red.
  for (BYTE index = 0; index < 7; ++index) EXPECT_EQ(watermark_colour(index, 0), 0xFFFFFFu);
}

TEST_F(WatermarkRenderTest, NumberedNamesRunFrom1To99) {
  struct Case {
    const char16_t* next;  // nullptr: no key
    const char16_t* name;
    const char16_t* after;
  };
  // A missing key gives 01 and leaves 2; 99 is used and wraps to 1; 0, text, a negative and a
  // five-digit value all fall back to 00 and reset the counter to 1.
  const Case cases[] = {
      {nullptr, u"C:\\_qumoc\\qvd71001.rsp", u"2"},
      {u"99", u"C:\\_qumoc\\qvd71099.rsp", u"1"},
      {u"0", u"C:\\_qumoc\\qvd71000.rsp", u"1"},
      {u"abc", u"C:\\_qumoc\\qvd71000.rsp", u"1"},
      {u"-4", u"C:\\_qumoc\\qvd71000.rsp", u"1"},
      {u"12345", u"C:\\_qumoc\\qvd71000.rsp", u"1"},
  };
  for (const Case& c : cases) {
    // Narrows each of the 22 ASCII UTF-16 units of the name to a char for the trace label.
    SCOPED_TRACE(std::string(c.name, c.name + 22));
    // A null value deletes the key, which is the no-key case.
    WritePrivateProfileStringW(u"Watermark File", u"NEXT", c.next, kListIni);
    WCHAR name[MAX_PATH];
    MakeWatermarkFileName(&context_, kPrinter, name, MAX_PATH, FALSE);
    EXPECT_EQ(text(name), c.name);
    EXPECT_EQ(ui_test::ini_value({}, kListIni, u"Watermark File", u"NEXT"), c.after);
  }
  // The fixed name leaves the counter alone.
  WCHAR name[MAX_PATH];
  // TRUE asks for the fixed name: 00 comes back and the counter keeps the 1 the last case left.
  MakeWatermarkFileName(&context_, kPrinter, name, MAX_PATH, TRUE);
  EXPECT_EQ(text(name), u"C:\\_qumoc\\qvd71000.rsp");
  EXPECT_EQ(ui_test::ini_value({}, kListIni, u"Watermark File", u"NEXT"), u"1");
}

TEST_F(WatermarkRenderTest, TheRenderIsRecordedThroughTheDriverAndPlayedByTheNextJob) {
  // Overlay settings the render must not touch; they are checked again after it.
  devmode_.dmpOverlay = 0;
  devmode_.dmpOverlayMode = 1;
  // The counter starts with no key, so the recording goes to file 01 and NEXT moves on to 2.
  ASSERT_TRUE(RenderWatermarkFile(&context_));
  EXPECT_EQ(state_while_drawing, "20");  // the engine lays the job out as a recording
  EXPECT_EQ(text(devmode_.dmpOverlayFile), u"C:\\_qumoc\\qvd71001.rsp");
  EXPECT_EQ(ui_test::ini_value({}, kListIni, u"Watermark File", u"NEXT"), u"2");
  EXPECT_EQ(devmode_.dmpOverlay, 0);
  EXPECT_EQ(devmode_.dmpOverlayMode, 1);
  // The render fills in both sizes; the checks only ask that each exceed 100.
  EXPECT_GT(devmode_.dmpWatermarkCx, 100);
  EXPECT_GT(devmode_.dmpWatermarkCy, 100);
  // The render job ended as an overlay job: the engine counted the pending run down.
  EXPECT_EQ(state().substr(0, 2), "11");

  const std::vector<BYTE> file = file_bytes(u"C:\\_qumoc\\qvd71001.rsp");
  ASSERT_GE(file.size(), 512u);
  // Bytes 32 to 35 read as a little-endian number, the field the last test writes as state 0x101.
  EXPECT_EQ(file[32] | file[33] << 8 | file[34] << 16 | file[35] << 24, 0x101);
  // Reading the devmode's overlay file copies its first 512 bytes into the context and marks them
  // read.
  EXPECT_EQ(ReadOverlayFileHeader(&context_), 1);
  EXPECT_EQ(context_.scOverlayHeaderRead, 1);
  EXPECT_EQ(std::memcmp(context_.scOverlayHeader, file.data(), 512), 0);

  // The next job with the watermark on plays the file: red dots, in the letters' strokes only
  // (far fewer than the box the letters span).
  std::vector<BYTE> job(sizeof devmode_);
  std::memcpy(job.data(), &devmode_, sizeof devmode_);
  // The devmode as the render left it, overlay file included, is printed as one page.
  const DWORD id = e2e::print_pages(kPrinter, job, 1, u"Letter");
  ASSERT_NE(id, 0u);
  const qumoc::RenderedStream printed = qumoc::render_stream(machine_->root.job_bytes(kPrinter, id));
  // The message is streamed only when the assertion fails, so front() is read only on a non-empty
  // list.
  ASSERT_TRUE(printed.problems.empty()) << printed.problems.front().message;
  ASSERT_EQ(printed.rasters.size(), 1u);
  const qumoc::PageRaster& page = printed.rasters[0];
  long inked = 0, red = 0;
  // Start from opposite extremes so the first inked dot sets every edge.
  int left = page.width(), top = page.height(), right = -1, bottom = -1;
  // Every other dot of every other row is plenty to see letters from a filled box.
  for (int y = 0; y < page.height(); y += 2) {
    for (int x = 0; x < page.width(); x += 2) {
      const qumoc::Colour c = page.dot(x, y);
      if (c == qumoc::kPaper) continue;
      ++inked;
      // Counted red only if red is above 160 and green and blue are each below 96.
      red += c.red > 160 && c.green < 96 && c.blue < 96 ? 1 : 0;
      left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
  }
  // Only when QUMOC_BUILD_DIR is set is the page also saved as a PNG to look at.
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  if (build != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(build) / "pictures");
    qumoc::write_png((std::filesystem::path(build) / "pictures" / "watermark_render_played.png").string(), page, 150);
  }
  ASSERT_GT(inked, 2500);
  // At least 99.5% of inked samples must be red: 1000 of 1005 passes (1,000,000 against 999,975),
  // 999 of 1005 does not.
  EXPECT_GE(red * 1000, inked * 995) << red << " red of " << inked;
  // Samples in the box at the same step of two: from x 10 to 20 that is (20 - 10 + 2) / 2 = 6
  // columns, 10, 12, ..., 20.
  const long box = static_cast<long>(right - left + 2) / 2 * ((bottom - top + 2) / 2);
  // Letters ink less than half of the box they span; a filled box would ink nearly all of it.
  EXPECT_LT(inked * 2, box) << "the box is filled, not lettered";
}

TEST_F(WatermarkRenderTest, AFailedRenderChangesNothingInTheDevmode) {
  // A previous overlay file and watermark sizes that each failure must leave as they are.
  const std::u16string previous = u"C:\\forms\\letterhead.ovl";
  previous.copy(devmode_.dmpOverlayFile, 259);
  devmode_.dmpWatermarkCx = 11;
  devmode_.dmpWatermarkCy = 12;
  devmode_.dmpWatermarkAdjustX = 13;
  devmode_.dmpWatermarkAdjustY = 14;
  // The derived members a refresh recomputes are settled first.
  SetPreviewWatermarkScale(&context_, &list_[0], devmode_.dmpWatermark);
  // A known state-file content; every failed step must leave exactly these three bytes.
  CHAR settled[3] = {'0', '1', '0'};
  std::ofstream(state_file, std::ios::binary).write(settled, 3);
  // Byte copy taken after settling, compared after each step.
  const DRIVER_DEVMODE before = devmode_;

  struct Step {
    const char* label;
    std::function<void()> break_it;
    std::function<void()> mend;
  };
  using winplat::testing::Fault;
  // Kept so the first step's mend can put the printer back.
  HANDLE saved_printer = context_.scPrinter;
  const Step steps[] = {
      {"no printer information", [&] { context_.scPrinter = nullptr; }, [&] { context_.scPrinter = saved_printer; }},
      {"the graphics driver does not load", [] { winplat::testing::fail_from_call(Fault::LoadLibrary, 1); },
       [] { winplat::testing::clear_faults(); }},
      {"no file can be created", [] { winplat::testing::fail_from_call(Fault::CreateFile, 1); },
       [] { winplat::testing::clear_faults(); }},
      {"the disk is full", [] { winplat::testing::set_disk_free_bytes(0); }, [] { winplat::testing::clear_faults(); }},
      {"the job breaks off while drawing", [] { abort_while_drawing = true; }, [] { abort_while_drawing = false; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.break_it();
    EXPECT_FALSE(RenderWatermarkFile(&context_));
    // Mending before the checks means they run with no fault in force and the next step starts
    // whole.
    step.mend();
    EXPECT_EQ(std::memcmp(&devmode_, &before, sizeof before), 0);
    EXPECT_EQ(state(), "010");
  }
}

TEST_F(WatermarkRenderTest, AnOverlayHeaderIsReadOnlyWhenHeaderAndTrailerLieInTheFile) {
  // Writes the overlay file the devmode names below, on the emulated machine.
  const auto write = [this](const std::vector<BYTE>& bytes) {
    std::ofstream(machine_->root.host_path_of(u"C:\\form.ovl"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const std::u16string path = u"C:\\form.ovl";
  std::memset(devmode_.dmpOverlayFile, 0, sizeof devmode_.dmpOverlayFile);
  path.copy(devmode_.dmpOverlayFile, 259);
  // A 600-byte file that reads: a full 512-byte header, state 0x101 and a trailer offset inside
  // the file.
  std::vector<BYTE> file(600, 0);
  file[32] = 0x01, file[33] = 0x01;  // state 0x101
  file[56] = 0x1C, file[57] = 0x02;  // trailer at 540
  file[548] = 9;                     // paper id
  write(file);
  EXPECT_EQ(ReadOverlayFileHeader(&context_), 1);
  // The trailer is kept after the 512 header bytes, so the paper id at file byte 548 (trailer 540
  // plus 8) shows at 520.
  EXPECT_EQ(context_.scOverlayHeader[512 + 8], 9);

  struct Case {
    const char* label;
    std::size_t size;
    DWORD trailer;
  };
  // 511 bytes misses a full header; 561 + 40 = 601 overruns 600; 0xFFFFFFF0 overruns without
  // wrapping; 540 + 40 = 580 fits a 580-byte file exactly.
  for (const Case c : {Case{"shorter than a header", 511, 540}, Case{"trailer past the end", 600, 561},
                       Case{"trailer far away", 600, 0xFFFFFFF0u}, Case{"trailer just fits", 580, 540}}) {
    SCOPED_TRACE(c.label);
    std::vector<BYTE> bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(c.size, file.size())));
    // The trailer field ends at byte 60, so it is rewritten only in a copy that still holds it.
    if (bytes.size() >= 60) {
      for (int i = 0; i < 4; ++i) bytes[56 + i] = static_cast<BYTE>(c.trailer >> (8 * i));
    }
    write(bytes);
    // Summed in 64 bits so the far offset cannot wrap round to a small number.
    const int want = c.size >= 512 && c.trailer + 40ull <= c.size ? 1 : 0;
    EXPECT_EQ(ReadOverlayFileHeader(&context_), want);
    EXPECT_EQ(context_.scOverlayHeaderRead, want);
  }
  // With no overlay path nothing is read.
  std::memset(devmode_.dmpOverlayFile, 0, sizeof devmode_.dmpOverlayFile);
  EXPECT_EQ(ReadOverlayFileHeader(&context_), 0);
}

}  // namespace
