// The overlay recorder: the file's header, records and trailer byte by byte, the first page
// only, the image records' conversion, and the files of failed or aborted recordings.
#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recording_job.h"

namespace pdl {
namespace {

using recording_test::Bytes;
using recording_test::Drawing;
using recording_test::kOverlayPath;
using recording_test::le32;
using winplat::testing::Fault;

class RecorderTest : public recording_test::RecordingJob {
 protected:
  // A recording at kOverlayPath started (job "again"), over an overlay recorded first or over no
  // file; the bytes that were there before it.
  Bytes start_recording(bool over_an_overlay) {
    std::filesystem::remove(root_.host_path_of(kOverlayPath));
    if (over_an_overlay) {
      EXPECT_EQ(record({[](DLINSTANCE*) {}}), DL_OK);
      close();
    }
    const Bytes before = file_bytes();
    open(DL_KIND_OVERLAY);
    const DLJOBINFO job = job_info("again");
    EXPECT_EQ(DlJobStart(instance_, &job), DL_OK);
    return before;
  }
};

TEST_F(RecorderTest, EmptyPageMakesHeaderEndRecordAndTrailer) {
  DLPAGEINFO page = page_info(90);
  page.wLayoutFlags = 0x8402;  // only the low four bits are the orientation
  page.sColor = 2;
  page.sBitsPerPixel = 8;
  ASSERT_EQ(record({[](DLINSTANCE*) {}}, page), DL_OK);
  close();
  const Bytes file = file_bytes();
  ASSERT_EQ(file.size(), 556u);
  const Bytes magic = {'O', 'K', 'A', 'V', 'A', ' ', 'M', 'X', 'B',  'C', ' ',  'O', 'v',  'e', 'r', 'l',
                       'a', 'y', ' ', 'F', 'i', 'l', 'e', 0,   0x63, 0,   0x6E, 0,   0x76, 0,   0,   0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), magic);
  const DWORD header[] = {0x101, 0x101, 0x002A0002, 0x01010200, 0, 1, 516, 0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(le32(file, 32 + 4 * i), header[i]) << "header word at " << 32 + 4 * i;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[72])), "recording");
  EXPECT_EQ(le32(file, 512), 1u);
  const DWORD trailer[] = {0, 512, 9, 90, 2, 600, 600, 2, 8, 0};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(le32(file, 516 + 4 * i), trailer[i]) << "trailer word " << i;
  }
  // The printer sees only the end byte.
  EXPECT_EQ(root_.job_bytes(kPrinterName, job_), Bytes{0x04});
}

TEST_F(RecorderTest, OnlyTheFirstPageIsRecordedAndClipsAreNumbered) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLRECT r{0, 0, 10, 10};
  std::vector<ULONG_PTR> clips;
  const Drawing first = [&](DLINSTANCE* h) {
    for (int i = 0; i < 3; ++i) {
      clips.push_back(reinterpret_cast<ULONG_PTR>(DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&r), nullptr)));
    }
  };
  const Drawing second = [&](DLINSTANCE* h) {
    EXPECT_EQ(DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&r), nullptr), nullptr);
    EXPECT_EQ(DlPixel(h, 1, 1, &attrib), DL_OK);
  };
  open(DL_KIND_OVERLAY);
  const DLJOBINFO job = job_info();
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  DLPAGEINFO page = page_info(0);
  for (const WORD paper : {WORD{9}, WORD{8}}) {
    page.wPaperId = paper;
    ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
    (paper == 9 ? first : second)(instance_);
    ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  }
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  close();
  EXPECT_EQ(clips, (std::vector<ULONG_PTR>{1, 2, 3}));
  const Bytes file = file_bytes();
  // Three clip records of 4 + 20 + 16 bytes, the end record, the trailer.
  ASSERT_EQ(file.size(), 512u + 3 * 40 + 4 + 40);
  EXPECT_EQ(le32(file, 68), 3u);
  EXPECT_EQ(le32(file, 512 + 120 + 4 + 8), 9u);  // the trailer's paper id
}

TEST_F(RecorderTest, RecordsLayOutTheirFields) {
  const DLATTRIB attrib{13, 2, 0, 0x00112233, 0x00445566, 0x3000, 0};
  const DLPEN pen{0, 1, 2, 3, 4, 0, 0x0A00, 0xF0F0F0F0, 0x00ABCDEF};
  const DLBRUSH solid{0, 0, 0, 0, 0x0000FF00, 0x00FFFFFF, 1, 0, nullptr};
  BYTE pattern[32];
  for (int i = 0; i < 32; ++i) pattern[i] = static_cast<BYTE>(i);
  const DLBRUSH mono{2, 1, 2, 0, 0x000000FF, 0x00FFFFFF, 1, 16, pattern};
  const DLRECT rect{10, 20, 30, 40};
  DLTEXTINFO text = recording_test::SamplePage::text();
  text.sAngle = -90;
  text.bBoldSimulationHigh = 7;
  struct Case {
    const char* name;
    Drawing draw;
    DWORD code;
    DWORD length;                                 // code, fixed and variable parts
    std::vector<std::pair<DWORD, DWORD>> fields;  // offset in the record, value
  };
  const std::vector<Case> cases = {
      {"rectangle with pen and solid brush",
       [&](DLINSTANCE* h) { DlRectangle(h, &rect, &pen, &solid, &attrib, nullptr); },
       37,
       4 + 48 + 32 + 32,
       {{4, 10},
        {16, 40},
        {20, 32},
        {24, 32},
        {28, 13},
        {32, 2},
        {36, 0x00112233},
        {44, 0x3000},
        {48, 0},
        {52, 0},
        {56, 1},
        {60, 2},
        {64, 3},
        {68, 4},
        {72, 0x0A00},
        {76, 0xF0F0F0F0},
        {80, 0x00ABCDEF}}},
      {"fill rectangle with a monochrome 16 x 16 pattern",
       [&](DLINSTANCE* h) { DlFillRect(h, &rect, &mono, &attrib, nullptr); },
       41,
       4 + 44 + 32 + 32,
       {{44, 64}, {48, 2}, {52, 1}, {56, 2}, {68, 1}, {72, 16}, {76, 32}, {80, 0x03020100}}},
      {"string at x = -5",
       [&](DLINSTANCE* h) {
         DlStringOut(h, -5, 7, &rect, nullptr, reinterpret_cast<const BYTE*>("AB"), 2, &text, &attrib);
       },
       34,
       4 + 172 + 2,
       {{4, 0x0000FFFB},
        {8, 7},
        {12, 10},
        {28, 0},
        {32, 2},
        {36, 2},
        {40, DL_FONT_BY_FACE},
        {60, 0xFFFFFFA6},
        {84, 0},
        {88, 400}}},
      {"polyline",
       [&](DLINSTANCE* h) {
         const DLPOINT p[2] = {{-1, 2}, {3, 4}};
         DlPolyline(h, 2, p, nullptr, &attrib, nullptr);
       },
       38,
       4 + 36 + 16,
       {{4, 2}, {8, 16}, {12, 0}, {40, 0xFFFFFFFF}, {44, 2}}},
      {"pixel", [&](DLINSTANCE* h) { DlPixel(h, -3, 9, &attrib); }, 48, 4 + 28, {{4, 0xFFFFFFFD}, {8, 9}, {12, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(record({c.draw}), DL_OK);
    close();
    const Bytes file = file_bytes();
    ASSERT_EQ(file.size(), 512 + c.length + 4 + 40);
    EXPECT_EQ(le32(file, 512), c.code);
    for (const auto& [offset, value] : c.fields) {
      EXPECT_EQ(le32(file, 512 + offset), value) << "at " << offset;
    }
  }
}

TEST_F(RecorderTest, LongDocumentNameFillsTheNameField) {
  const std::string name(300, 'n');
  open(DL_KIND_OVERLAY);
  const DLJOBINFO job = job_info(name.c_str());
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  close();
  const Bytes file = file_bytes();
  ASSERT_EQ(file.size(), 556u);
  EXPECT_EQ(std::string(file.begin() + 72, file.begin() + 328), std::string(256, 'n'));
  EXPECT_EQ(le32(file, 328), 0u);
}

// Image records hold the source rectangle only, bottom row first, with 1- and 4-bit rows
// moved to start at the rectangle's first pixel, and palette and 24-bit rows converted.
TEST_F(RecorderTest, ImageRecordsHoldTheConvertedSourceRectangle) {
  const DLATTRIB attrib = drawing_test::kCopy;
  // 1 bit: 20 x 3, pixel x of row y set when x == 5 + y; rectangle x 4 .. 13, rows 1 .. 2.
  const image_test::Dib mono =
      image_test::make_dib(1, 20, 3, [](int x, int y) { return DWORD(x == 5 + y); }, BI_RGB, {0x000000, 0xFFFFFF});
  // 4 bits: 9 x 2, pixel value x; rectangle x 3 .. 6, row 0.
  const image_test::Dib nibbles = image_test::make_dib(
      4, 9, 2, [](int x, int) { return DWORD(x); }, BI_RGB, image_test::grey_table(16));
  // 24 bits: 3 x 2, with the callback.
  const image_test::Dib rgb =
      image_test::make_dib(24, 3, 2, [](int x, int y) { return DWORD(0x102030 * (x + 1) + y); });
  struct Case {
    const char* name;
    const image_test::Dib* dib;
    LONG x, y;
    DWORD width, height;
    bool callback;
    Bytes palette;
    Bytes rows;  // as stored, bottom row first
  };
  const std::vector<Case> cases = {
      {"1 bit", &mono, 4, 1, 10, 2, false, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0x10, 0x00, 0, 0, 0x20, 0x00, 0, 0}},
      {"4 bits", &nibbles, 3, 0, 4, 1, false, {}, {0x34, 0x56, 0, 0}},
      {"24 bits through the callback",
       &rgb,
       1,
       0,
       2,
       2,
       true,
       {},
       {0x9E, 0xBF, 0xDF, 0x6E, 0x9F, 0xCF, 0, 0, 0x9F, 0xBF, 0xDF, 0x6F, 0x9F, 0xCF, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DLBITMAPINFO info{};
    info.pfnRowCallback = c.callback ? recording_test::invert_colours : nullptr;
    info.dwRop = 0x00CC0020;
    info.lSrcX = c.x;
    info.lSrcY = c.y;
    info.dwSrcWidth = c.width;
    info.dwSrcHeight = c.height;
    info.lDstX = 7;
    info.lDstY = 8;
    info.dwDstWidth = c.width;
    info.dwDstHeight = c.height;
    ASSERT_EQ(record({[&](DLINSTANCE* h) {
                DLATTRIB a = attrib;
                EXPECT_EQ(DlStretchBlt(h, &info, c.dib->info(), c.dib->bits.data(), nullptr, &a, nullptr), 0);
              }}),
              DL_OK);
    close();
    const Bytes file = file_bytes();
    ASSERT_EQ(le32(file, 512), 45u);
    const DWORD palette_bytes = le32(file, 512 + 4 + 76);
    const DWORD image_bytes = le32(file, 512 + 4 + 80);
    EXPECT_EQ(le32(file, 512 + 4 + 24), c.width);
    EXPECT_EQ(le32(file, 512 + 4 + 36), c.width);  // the header's width
    EXPECT_EQ(le32(file, 512 + 4 + 40), c.height);
    const std::size_t data = 512 + 4 + 116;
    if (!c.palette.empty()) {
      ASSERT_GE(palette_bytes, c.palette.size());
      EXPECT_EQ(Bytes(file.begin() + data, file.begin() + data + c.palette.size()), c.palette);
    }
    ASSERT_EQ(image_bytes, c.rows.size());
    EXPECT_EQ(Bytes(file.begin() + data + palette_bytes, file.begin() + data + palette_bytes + image_bytes), c.rows);
  }
}

TEST_F(RecorderTest, PaletteGoesThroughTheCallbackInFourByteEntries) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const image_test::Dib grey = image_test::make_dib(
      8, 4, 1, [](int x, int) { return DWORD(x); }, BI_RGB, image_test::grey_table(2), 2);
  DLBITMAPINFO info{};
  info.pfnRowCallback = recording_test::invert_colours;
  info.dwSrcWidth = 4;
  info.dwSrcHeight = 1;
  info.dwDstWidth = 4;
  info.dwDstHeight = 1;
  ASSERT_EQ(record({[&](DLINSTANCE* h) {
              DLATTRIB a = attrib;
              DlStretchBlt(h, &info, grey.info(), grey.bits.data(), nullptr, &a, nullptr);
            }}),
            DL_OK);
  close();
  const Bytes file = file_bytes();
  ASSERT_EQ(le32(file, 512 + 4 + 76), 8u);
  EXPECT_EQ(Bytes(file.begin() + 632, file.begin() + 640), (Bytes{0xFF, 0xFF, 0xFF, 0, 0xFE, 0xFE, 0xFE, 0}));
}

// A write that fails leaves no file that claims to be complete: the job's end reports the
// failure and the broken file is removed.
TEST_F(RecorderTest, FailedWriteIsReportedAndNeverCompletesTheFile) {
  const DLATTRIB attrib = drawing_test::kCopy;
  open(DL_KIND_OVERLAY);
  const DLJOBINFO job = job_info();
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  const DLPAGEINFO page = page_info(0);
  ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
  winplat::testing::fail_nth_call(Fault::WriteFile, 1);
  EXPECT_EQ(DlPixel(instance_, 1, 1, &attrib), DL_ERR_WRITE);
  EXPECT_EQ(DlPixel(instance_, 2, 2, &attrib), DL_ERR_WRITE);
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_WRITE);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_WRITE);
  EXPECT_FALSE(file_exists(kOverlayPath));
  EXPECT_EQ(DlTerminate(instance_), DL_ERR_WRITE);
  instance_ = nullptr;
}

TEST_F(RecorderTest, FailedFinishIsReportedAndRemovesTheFile) {
  // The end record, the trailer and the header each fail in turn.
  for (unsigned n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    open(DL_KIND_OVERLAY);
    const DLJOBINFO job = job_info();
    ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
    winplat::testing::fail_nth_call(Fault::WriteFile, n);
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_WRITE);
    winplat::testing::clear_faults();
    EXPECT_FALSE(file_exists(kOverlayPath));
    close();
  }
}

// A recording that is aborted, or never reaches the job's end, leaves the overlay that was there
// (or none) as it was, and nothing beside it.
TEST_F(RecorderTest, AnAbortedOrUnfinishedRecordingLeavesTheOldOverlay) {
  for (const bool old_overlay : {false, true}) {
    for (const bool abort : {true, false}) {
      SCOPED_TRACE(testing::Message() << (abort ? "aborted" : "terminated without the job's end")
                                      << (old_overlay ? ", over an overlay" : ""));
      const Bytes before = start_recording(old_overlay);
      const DLATTRIB attrib = drawing_test::kCopy;
      EXPECT_EQ(DlPixel(instance_, 1, 1, &attrib), DL_OK);
      if (abort) {
        EXPECT_EQ(DlAbort(instance_), DL_ERR_ABORTED);
      }
      close();
      EXPECT_EQ(file_exists(kOverlayPath), old_overlay);
      EXPECT_EQ(file_bytes(), before);
      EXPECT_EQ(folder(), old_overlay ? std::vector<std::string>{"form.ovl"} : std::vector<std::string>{});
    }
  }
}

// While a new recording is written, a player reads the old overlay whole; the new one is nobody
// else's until it takes the old one's place at the job's end.
TEST_F(RecorderTest, WhileAnOverlayIsRecordedAgainTheOldOneIsReadWhole) {
  const Bytes before = start_recording(true);
  EXPECT_EQ(file_bytes(), before);
  // Beside the overlay: the recording alone (the lock that holds its name is kept where the
  // platform keeps its own files).
  std::vector<std::string> names = folder();
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "form.ovl");
  const std::string beside = names[1];
  EXPECT_TRUE(beside.starts_with("form.ovl.~")) << beside;
  const std::u16string beside_path = u"C:\\forms\\" + std::u16string(beside.begin(), beside.end());
  HANDLE reader = CreateFileW(beside_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  const DLPAGEINFO page = page_info(0);
  ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  const Bytes after = file_bytes();
  ASSERT_GE(after.size(), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[72])), "again");
  EXPECT_EQ(folder(), std::vector<std::string>{"form.ovl"});
}

// A finished recording that cannot take the old overlay's place (it was made read-only during
// the job) fails the job's end and leaves the old overlay, and nothing beside it.
TEST_F(RecorderTest, ARecordingThatCannotReplaceTheOldOverlayFailsAndKeepsIt) {
  const Bytes before = start_recording(true);
  ASSERT_TRUE(SetFileAttributesW(kOverlayPath, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_WRITE);
  close();
  EXPECT_EQ(file_bytes(), before);
  EXPECT_EQ(folder(), std::vector<std::string>{"form.ovl"});
  ASSERT_TRUE(SetFileAttributesW(kOverlayPath, FILE_ATTRIBUTE_NORMAL));
}

TEST_F(RecorderTest, PathMustBeGivenAndFitAPath) {
  DWORD budgets[5] = {0x400000, 0x400000, 0x400000, 0x400000, 0};
  const std::u16string too_long = u"C:\\forms\\" + std::u16string(260, u'a');
  for (const char16_t* path : {static_cast<const char16_t*>(nullptr), u"", too_long.c_str()}) {
    DLINITINFO init{DL_KIND_OVERLAY, 5, budgets, nullptr, 1, nullptr, path};
    EXPECT_EQ(DlInitialize(&init), nullptr);
  }
}

TEST_F(RecorderTest, FileThatCannotBeCreatedRefusesTheJob) {
  open(DL_KIND_OVERLAY, u"C:\\missing folder\\form.ovl");
  const DLJOBINFO job = job_info();
  EXPECT_EQ(DlJobStart(instance_, &job), DL_ERR_PARAM);
}

// A DEVMODE may name any file: only an overlay file or an empty one is recorded over; any other
// file refuses the job, with a reason, and stays as it was.
TEST_F(RecorderTest, OnlyAnOverlayOrAnEmptyFileIsRecordedOver) {
  const std::string ini = "[Quelm Office]\r\nUserCode=1\r\nUserCodeString=1234\r\n";
  const Bytes magic_only = {'O', 'K', 'A', 'V', 'A', ' ', 'M', 'X', 'B',  'C', ' ',  'O', 'v',  'e', 'r', 'l',
                            'a', 'y', ' ', 'F', 'i', 'l', 'e', 0,   0x63, 0,   0x6E, 0,   0x76, 0,   0,   0};
  struct Case {
    const char* name;
    Bytes before;
    SHORT status;
    DWORD error;  // after a refusal
  };
  const Case cases[] = {
      {"an ini", Bytes(ini.begin(), ini.end()), DL_ERR_PARAM, ERROR_FILE_EXISTS},
      {"a file shorter than the magic", Bytes(magic_only.begin(), magic_only.begin() + 20), DL_ERR_PARAM,
       ERROR_FILE_EXISTS},
      {"an empty file", Bytes{}, DL_OK, 0},
      {"an overlay", {}, DL_OK, 0},
      {"a read-only overlay", {}, DL_ERR_PARAM, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes before = c.before;
    const bool read_only = std::string(c.name) == "a read-only overlay";
    if (std::string(c.name) == "an overlay" || read_only) {
      ASSERT_EQ(record({[](DLINSTANCE*) {}}), DL_OK);
      close();
      before = file_bytes();
    }
    write_file(before);
    if (read_only) {
      ASSERT_TRUE(SetFileAttributesW(kOverlayPath, FILE_ATTRIBUTE_READONLY));
    }
    open(DL_KIND_OVERLAY);
    const DLJOBINFO job = job_info("again");
    SetLastError(0);
    ASSERT_EQ(DlJobStart(instance_, &job), c.status);
    if (c.status != DL_OK) {
      EXPECT_EQ(GetLastError(), c.error);
      close();
      EXPECT_EQ(file_bytes(), before);
      EXPECT_EQ(folder(), std::vector<std::string>{"form.ovl"});
      if (read_only) {
        ASSERT_TRUE(SetFileAttributesW(kOverlayPath, FILE_ATTRIBUTE_NORMAL));
      }
      continue;
    }
    const DLPAGEINFO page = page_info(0);
    ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
    ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    close();
    const Bytes after = file_bytes();
    ASSERT_GE(after.size(), 512u);
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 32), magic_only);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[72])), "again");
  }
}

}  // namespace
}  // namespace pdl
