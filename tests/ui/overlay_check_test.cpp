// The overlay file check on form overlays that the driver itself recorded (a printer-DC job
// switched to overlay recording, as the user interface prints one), and on copies of them edited
// byte by byte: cut short, without the overlay signature, left incomplete, with a trailer offset
// that points outside the file or into the header, recorded on the user size, or recorded for
// other settings.
#include "check_fixture.h"

#include "ui/checks/overlay_check.h"
#include "ui/checks/settings_check.h"

#include <winplat/gdi.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using ui_test::CheckSheet;
using ui_test::Model;

constexpr char16_t kRecorder[] = u"Overlay Recorder";
constexpr char16_t kForm[] = u"C:\\forms\\letterhead.rof";
constexpr char16_t kTwin[] = u"C:\\forms\\twin.rof";

void set_path(DRIVER_DEVMODE& d, std::u16string_view path) {
  std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
  path.copy(d.dmpOverlayFile, path.size());
}

DWORD le32(const std::vector<char>& bytes, std::size_t at) {
  DWORD v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}
void put_le32(std::vector<char>& bytes, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

class OverlayCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet_.machine.root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kRecorder);
    std::filesystem::create_directories(sheet_.machine.host(u"C:\\forms"));
  }

  // Records a one-page overlay of a frame and a line of text with the sheet's DEVMODE as edited.
  void record(const std::u16string& path, const std::function<void(DRIVER_DEVMODE&)>& edit = nullptr) {
    DRIVER_DEVMODE d = sheet_.devmode();
    if (edit) edit(d);
    d.dmpOverlay = 1;
    d.dmpOverlayMode = 2;
    set_path(d, path);
    HDC dc = CreateDCW(nullptr, kRecorder, nullptr, reinterpret_cast<const DEVMODEW*>(&d));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Letterhead";
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    EXPECT_TRUE(Rectangle(dc, 200, 200, 2000, 600));
    EXPECT_TRUE(TextOutW(dc, 300, 300, u"OKAVA", 5));
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
  }

  std::vector<char> bytes_of(const std::u16string& path) {
    std::ifstream in(sheet_.machine.host(path), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::u16string& path, const std::vector<char>& bytes) {
    std::ofstream out(sheet_.machine.host(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Checks the DEVMODE's overlay as the Overlay page's leave does: what was shown and the answer.
  std::pair<BOOL, std::vector<std::string>> leave(const std::string& answers) {
    BOOL result = -1;
    const auto shown = ui_test::answering(answers, [&] { result = CheckOverlayFile(nullptr, sheet_.context, record_); });
    EXPECT_EQ(shown.unanswered, 0u);
    return {result, shown.messages};
  }

  CheckSheet sheet_{Model::A};
  BOOL record_ = FALSE;
};

using Verdict = std::pair<BOOL, std::vector<std::string>>;
const Verdict kAccepted{1, {}};
const Verdict kUnusable{0, {"3044 !"}};
const Verdict kRecordedOtherwise{1, {"3036 !"}};

TEST_F(OverlayCheckTest, ARecordedOverlayOnTheSameSettingsIsTakenSilently) {
  record(kForm);
  DRIVER_DEVMODE& d = sheet_.devmode();
  d.dmpOverlay = 1;
  set_path(d, kForm);
  EXPECT_EQ(leave(""), kAccepted);
  EXPECT_EQ(sheet_.context->scOverlayHeaderRead, 1);
  EXPECT_EQ(sheet_.context->scOverlayRotationFits, 1);
  // The header copy is the file's: the signature, the complete state, A4 portrait at 600 dpi in colour.
  const BYTE* header = sheet_.context->scOverlayHeader;
  EXPECT_EQ(std::memcmp(header, "OKAVA MXBC Overlay File", 24), 0);
  EXPECT_EQ(header[32] | header[33] << 8, 0x101);
  const BYTE* trailer = header + 512;
  EXPECT_EQ(trailer[8], 9);
  EXPECT_EQ(trailer[16], 1);
  EXPECT_EQ(trailer[20] | trailer[21] << 8, 600);
  EXPECT_EQ(trailer[28], 2);
  // The same leave through the central check.
  const auto shown = ui_test::answering("", [&] { EXPECT_EQ(CheckSettingCombination(nullptr, sheet_.context, 31, -201, 0, 0), 1); });
  EXPECT_TRUE(shown.messages.empty());
}

TEST_F(OverlayCheckTest, AnOverlayRecordedForOtherSettingsIsTakenWithANotice) {
  record(kForm, [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; });
  DRIVER_DEVMODE& d = sheet_.devmode();
  d.dmpOverlay = 1;
  set_path(d, kForm);
  EXPECT_EQ(leave("O"), kRecordedOtherwise);
  EXPECT_EQ(sheet_.context->scOverlayRotationFits, 0);
  // Played in the orientation it was recorded in, it fits.
  d.dmOrientation = 2;
  EXPECT_EQ(leave(""), kAccepted);
  // Other colour depths.
  d.dmpBitPerColor = static_cast<BYTE>(d.dmpBitPerColor == 1 ? 2 : 1);
  EXPECT_EQ(leave("O"), kRecordedOtherwise);
}

// Each twin is the recorded file with a few bytes changed.
TEST_F(OverlayCheckTest, EditedTwinsAreJudgedWithinTheFile) {
  record(kForm);
  const std::vector<char> original = bytes_of(kForm);
  ASSERT_GT(original.size(), 552u);
  const DWORD trailer = le32(original, 56);
  ASSERT_GE(trailer, 512u);
  ASSERT_EQ(trailer + 40u, original.size());  // the trailer ends the file
  // The page's turn as recorded; a quarter turn more no longer fits the feed, a half turn does.
  const DWORD rotation = le32(original, trailer + 12);
  ASSERT_TRUE(rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270) << rotation;
  const DWORD turned = (rotation + 90) % 360;
  const DWORD upside_down = (rotation + 180) % 360;
  struct Twin {
    const char* what;
    std::function<void(std::vector<char>&)> edit;
    Verdict verdict;
    INT read;  // whether the header and trailer count as read
  };
  const Twin twins[] = {
      {"unchanged", [](std::vector<char>&) {}, kAccepted, 1},
      {"cut inside the trailer", [](std::vector<char>& b) { b.resize(b.size() - 1); }, kUnusable, 0},
      {"cut inside the header", [](std::vector<char>& b) { b.resize(300); }, kUnusable, 0},
      {"empty", [](std::vector<char>& b) { b.clear(); }, kUnusable, 0},
      {"another signature", [](std::vector<char>& b) { b[0] = 'X'; }, kUnusable, 0},
      {"the signature's last byte", [](std::vector<char>& b) { b[31] = 1; }, kUnusable, 0},
      {"still being recorded", [](std::vector<char>& b) { put_le32(b, 32, 1); }, kUnusable, 1},
      {"trailer past the end", [](std::vector<char>& b) { put_le32(b, 56, static_cast<DWORD>(b.size())); }, kUnusable, 0},
      {"trailer one byte short", [](std::vector<char>& b) { put_le32(b, 56, static_cast<DWORD>(b.size() - 39)); },
       kUnusable, 0},
      {"trailer offset that wraps", [](std::vector<char>& b) { put_le32(b, 56, 0xFFFFFFF0u); }, kUnusable, 0},
      {"trailer inside the header", [](std::vector<char>& b) { put_le32(b, 56, 100); }, kUnusable, 0},
      {"recorded on the user size", [trailer](std::vector<char>& b) { put_le32(b, trailer + 8, 256); }, kUnusable, 1},
      {"recorded turned by a quarter against the feed",
       [trailer, turned](std::vector<char>& b) { put_le32(b, trailer + 12, turned); }, kRecordedOtherwise, 1},
      {"recorded upside down", [trailer, upside_down](std::vector<char>& b) { put_le32(b, trailer + 12, upside_down); },
       kAccepted, 1},
      {"recorded on A5", [trailer](std::vector<char>& b) { put_le32(b, trailer + 8, 11); }, kRecordedOtherwise, 1},
      {"recorded in monochrome", [trailer](std::vector<char>& b) { put_le32(b, trailer + 28, 1); }, kRecordedOtherwise,
       1},
      {"the trailer moved to the middle of the file",
       [trailer](std::vector<char>& b) {
         std::copy(b.begin() + trailer, b.begin() + trailer + 40, b.begin() + 600);
         put_le32(b, 56, 600);
       },
       kAccepted, 1},
  };
  DRIVER_DEVMODE& d = sheet_.devmode();
  d.dmpOverlay = 1;
  set_path(d, kTwin);
  for (const Twin& twin : twins) {
    SCOPED_TRACE(twin.what);
    std::vector<char> bytes = original;
    twin.edit(bytes);
    write(kTwin, bytes);
    const Verdict verdict = leave(twin.verdict.second.empty() ? "" : "O");
    EXPECT_EQ(verdict, twin.verdict);
    EXPECT_EQ(sheet_.context->scOverlayHeaderRead, twin.read);
  }
  // An overlay recorded on the user size stays unusable when the job uses the user size too.
  std::vector<char> user = original;
  put_le32(user, trailer + 8, 256);
  write(kTwin, user);
  d.dmPaperSize = 256;
  EXPECT_EQ(leave("O"), kUnusable);
}

TEST_F(OverlayCheckTest, MissingFilesAndRecordingOverAnExistingOne) {
  record(kForm);
  DRIVER_DEVMODE& d = sheet_.devmode();
  d.dmpOverlay = 1;
  struct Case {
    const char* what;
    const char16_t* path;
    BOOL record;
    const char* answers;
    Verdict verdict;
  };
  const Case cases[] = {
      {"no path, printing", u"", FALSE, "O", {0, {"3042 !"}}},
      {"no path, recording", u"", TRUE, "O", {0, {"3043 !"}}},
      {"the no-file text, printing", u"(none)", FALSE, "O", {0, {"3042 !"}}},
      {"the no-file text, recording", u"(none)", TRUE, "O", {0, {"3043 !"}}},
      {"an absent file, printing", u"C:\\forms\\absent.rof", FALSE, "O", {0, {"3042 !"}}},
      {"an absent file, recording", u"C:\\forms\\absent.rof", TRUE, "", {1, {}}},
      {"recording over a file, Cancel", kForm, TRUE, "C", {0, {"3041 ?"}}},
      {"recording over a file, OK", kForm, TRUE, "O", {1, {"3041 ?"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_path(d, c.path);
    record_ = c.record;
    EXPECT_EQ(leave(c.answers), c.verdict);
  }
  // Recording asks before overwriting, and leaves the file alone.
  EXPECT_TRUE(std::filesystem::exists(sheet_.machine.host(kForm)));
}

// Recording is offered over a file only where the recording job records over it: an overlay
// file, whole or cut short, or an empty file. A file that is no overlay (an ini, a settings file)
// and a read-only overlay, which the job refuses (error 80 or 5), are refused at the sheet with
// their reason, and the file stays as it was.
TEST_F(OverlayCheckTest, RecordingIsOfferedOverWhatTheJobRecordsOverAndRefusedWithItsReasonElsewhere) {
  record(kForm);
  const std::vector<char> overlay = bytes_of(kForm);
  const std::string settings = "[Print Settings]\r\nModelName=OKAVA Quelm Color C710\r\nCopies=2\r\n";
  DRIVER_DEVMODE& d = sheet_.devmode();
  d.dmpOverlay = 1;
  struct Case {
    const char* what;
    std::vector<char> bytes;
    bool read_only;
    Verdict verdict;
  };
  const Case cases[] = {
      {"an overlay", overlay, false, {1, {"3041 ?"}}},
      {"an overlay cut after its header's first bytes", std::vector<char>(overlay.begin(), overlay.begin() + 40), false,
       {1, {"3041 ?"}}},
      {"an empty file", {}, false, {1, {"3041 ?"}}},
      {"a settings file", std::vector<char>(settings.begin(), settings.end()), false, {0, {"3265 !"}}},
      {"the overlay's name alone", std::vector<char>(overlay.begin(), overlay.begin() + 10), false, {0, {"3265 !"}}},
      {"a read-only overlay", overlay, true, {0, {"3266 !"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(kTwin, c.bytes);
    if (c.read_only) {
      ASSERT_TRUE(SetFileAttributesW(kTwin, FILE_ATTRIBUTE_READONLY));
    }
    set_path(d, kTwin);
    record_ = TRUE;
    EXPECT_EQ(leave("O"), c.verdict);
    EXPECT_EQ(bytes_of(kTwin), c.bytes);
    ASSERT_TRUE(SetFileAttributesW(kTwin, FILE_ATTRIBUTE_NORMAL));
  }
}

}  // namespace
