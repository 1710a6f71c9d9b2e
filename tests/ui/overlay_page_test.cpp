// The Overlay page of model A's document sheet, its file dialog and its options dialog, driven by
// the scripted user through the spooler's DocumentPropertiesW: overlays recorded through the
// installed driver and browsed, their information lines and marks, recording over an existing
// file, the layer and pages of the options dialog, the history ini, a path the sheet was opened
// with, refused files, and the next job printed with the chosen overlay.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/dialogs/overlay_file_dialog.h"
#include "ui/pages/overlay_page.h"

#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/help.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr char16_t kRecorder[] = u"Overlay Recorder";
constexpr char16_t kLetterhead[] = u"C:\\forms\\letterhead.rof";
constexpr char16_t kLandscape[] = u"C:\\forms\\landscape.rof";
constexpr char16_t kTwin[] = u"C:\\forms\\twin.rof";
constexpr char16_t kHistoryIni[] = u"C:\\_qumoc\\qvso717d.ini";
constexpr char16_t kNotWritten[] = u"\x01";  // what the ini reader gives for a missing key

constexpr int kOff = 809;
constexpr int kPrintWithFile = 810;
constexpr int kRecordFile = 811;
constexpr int kOptionsButton = 812;
constexpr int kHistoryList = 814;
constexpr int kFileButton = 817;
constexpr int kFileName = 1152;

void set_path(DRIVER_DEVMODE& d, std::u16string_view path) {
  std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
  path.copy(d.dmpOverlayFile, path.size());
}

void put_le32(std::vector<char>& bytes, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

std::u16string history_list_text(HWND list, int index) {
  WCHAR text[MAX_PATH] = {};
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

// What a line of the information list shows, as ids and the recorded name.
struct Line {
  UINT mark;
  UINT label;
  UINT value;
  UINT picture;
  std::u16string name;
  bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << "{" << l.mark << ", " << l.label << ", " << l.value << ", " << l.picture << ", \""
             << std::string(l.name.begin(), l.name.end()) << "\"}";
}

// The eight lines of the page's information list, read from the page's sheet.
std::vector<Line> information_lines(HWND page) {
  auto* context = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page, DWLP_USER));
  std::vector<Line> lines;
  for (int item = 0; item < kOverlayInfoLineCount; ++item) {
    const OverlayInfoLine line = DescribeOverlayInfoLine(context, item, false);
    lines.push_back({line.mark, line.label, line.value, line.picture, line.name});
  }
  return lines;
}

const Line kEmpty{0, 0, 0, 0, u""};

// What the recorded overlays hold: a frame and a line of text.
void draw_form(HDC dc) {
  EXPECT_TRUE(Rectangle(dc, 200, 200, 2000, 600));
  EXPECT_TRUE(TextOutW(dc, 300, 300, u"OKAVA", 5));
}

class OverlayPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kRecorder);
    std::filesystem::create_directories(machine_.root.host_path_of(u"C:\\forms"));
    std::filesystem::create_directories(machine_.root.host_path_of(u"C:\\_qumoc"));
    printer_ = ui_test::open_printer(machine_.printer);
    ASSERT_NE(printer_, nullptr);
    defaults_ = document_properties(nullptr, DM_OUT_BUFFER, nullptr);
  }

  // DocumentPropertiesW on the sheet's printer; the DEVMODE it hands back.
  DRIVER_DEVMODE document_properties(const DRIVER_DEVMODE* given, DWORD mode, LONG* result) {
    DRIVER_DEVMODE out{};
    DRIVER_DEVMODE copy{};
    if (given != nullptr) copy = *given;
    DRIVER_DEVMODE* in = given != nullptr ? &copy : nullptr;
    const LONG answer = ui_test::document_properties(printer_.get(), machine_.printer, &out, in, mode);
    if (result != nullptr) *result = answer;
    return out;
  }

  // Opens the document sheet on the Overlay page, runs the steps and hands back the DEVMODE.
  DRIVER_DEVMODE run_sheet(const DRIVER_DEVMODE* in, ScriptedUser& user, LONG expected = IDOK) {
    LONG result = 0;
    const DRIVER_DEVMODE out = document_properties(in, DM_IN_PROMPT | DM_OUT_BUFFER, &result);
    EXPECT_EQ(result, expected);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_FALSE(user.failed());
    return out;
  }

  std::u16string caption() const { return machine_.caption(); }

  void open_overlay_page(ScriptedUser& user) {
    user.then(Expect::sheet(caption()), [](Scene& s) { s.tab(u"Overlay"); });
  }

  // Records a one-page overlay of a frame and a line of text through the driver, with the
  // printer's defaults as edited.
  void record(const std::u16string& path, const std::function<void(DRIVER_DEVMODE&)>& edit = nullptr) {
    DRIVER_DEVMODE d = defaults_;
    if (edit) edit(d);
    d.dmpOverlay = 1;
    d.dmpOverlayMode = 2;
    // Not a run-once overlay: each recording is one, and a run-once overlay is dropped from the
    // next job once an overlay job has run.
    d.dmpOverlayOnce = 0;
    set_path(d, path);
    EXPECT_NE(ui_test::print_one_page(kRecorder, &d, u"Letterhead", draw_form), 0u) << GetLastError();
  }

  std::vector<char> bytes_of(const std::u16string& path) {
    std::ifstream in(machine_.root.host_path_of(path), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::u16string& path, const std::vector<char>& bytes) {
    std::ofstream out(machine_.root.host_path_of(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  std::u16string history(int position) const {
    return ui_test::ini_value({}, kHistoryIni, u"OverLayFile" + std::u16string(1, static_cast<char16_t>(u'0' + position)),
                              machine_.printer);
  }

  // The rectangles (paint other than 3) of each page of a one-page job printed with the DEVMODE,
  // with the page drawn by draw when one is given.
  std::vector<std::size_t> rectangles_per_page(const DRIVER_DEVMODE& d, const std::function<void(HDC)>& draw = nullptr) {
    const DWORD job = ui_test::print_one_page(machine_.printer, &d, u"On the form", draw);
    EXPECT_NE(job, 0u) << GetLastError();
    if (job == 0) return {};
    const qumoc::Stream stream = qumoc::decode_stream(machine_.root.job_bytes(machine_.printer, job));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    std::vector<std::size_t> pages;
    for (const qumoc::Copy& copy : stream.copies) {
      for (const qumoc::Command& c : copy.commands) {
        if (c.name == "page start") pages.push_back(0);
        if (c.name == "rectangle" && c.value("paint") != 3 && !pages.empty()) ++pages.back();
      }
    }
    return pages;
  }

  SheetMachine machine_{Model::A};
  ui_test::PrinterPtr printer_;
  DRIVER_DEVMODE defaults_{};
};

// The lines a file recorded on the printer's defaults shows against those defaults: every mark
// says "the same".
std::vector<Line> lines_on_defaults(const DRIVER_DEVMODE& d, UINT orientation_mark, UINT picture) {
  const UINT paper = d.dmPaperSize == 9 ? 904u : 920u;  // A4 or Letter by the locale
  // At 600 dpi with more than one bit per dot the list's entry before 600 dpi (1200 dpi) names it.
  const UINT resolution = d.dmpBitPerColor == 1 ? 1098u : 1102u;
  return {{1346, 1490, paper, 0, u""},
          {orientation_mark, 1491, 0, picture, u""},
          {1346, 1478, resolution, 0, u""},
          {1346, 1494, 1085, 0, u""},
          {0, 0, 0, 0, u"Letterhead"},
          kEmpty,
          kEmpty,
          kEmpty};
}

TEST_F(OverlayPageTest, BrowsedOverlaysShowWhatTheyWereRecordedWithAndJoinTheHistory) {
  ASSERT_EQ(defaults_.dmOrientation, 1);
  ASSERT_EQ(defaults_.dmPrintQuality, 600);
  ASSERT_EQ(defaults_.dmColor, 2);
  record(kLetterhead);
  record(kLandscape, [](DRIVER_DEVMODE& d) { d.dmOrientation = 2; });

  std::vector<Line> before_choice;
  std::vector<Line> letterhead;
  std::vector<Line> landscape;
  std::vector<bool> file_group_enabled;
  ScriptedUser user;
  open_overlay_page(user);
  user.then(Expect::sheet(caption()), [&](Scene& s) {
        Scene page = s.page();
        before_choice = information_lines(page.window());
        file_group_enabled.push_back(page.enabled(kFileButton));
        page.click(kPrintWithFile);
      })
      .then(Expect::sheet(caption()), [&](Scene& s) {
        file_group_enabled.push_back(s.page().enabled(kFileButton));
        s.page().click(kFileButton);
      })
      .then(Expect::file_dialog(u"Open Form Overlay"), [](Scene& s) {
        ui_test::save_picture(s.window(), "a_overlay_file_dialog.png");
        winplat::testing::clear_winhelp_journal();
        s.press_f1(kFileName);
      })
      .then(Expect::file_dialog(u"Open Form Overlay"), [](Scene& s) {
        // F1 gives the help of the field under the file dialog's own table.
        const auto help = winplat::testing::winhelp_journal();
        EXPECT_EQ(help.size(), 1u);
        if (!help.empty()) {
          EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_WM_HELP));
          EXPECT_NE(std::find(help[0].ids.begin(), help[0].ids.end(), std::pair<DWORD, DWORD>{1152, 1118}),
                    help[0].ids.end());
        }
        s.file(kLetterhead);
      })
      .then(Expect::sheet(caption()), [&](Scene& s) {
        letterhead = information_lines(s.page().window());
        ui_test::save_picture(s.window(), "a_overlay_page.png");
        s.page().click(kFileButton);
      })
      // The dialog opens in the folder of the file chosen last; a double click on a file
      // confirms the dialog at once.
      .then(Expect::file_dialog(u"Open Form Overlay"), [](Scene& s) {
        EXPECT_EQ(s.text(kFileName), u"letterhead.rof");
        ASSERT_TRUE(s.choose(1120, u"landscape.rof"));
        s.double_click(1120);
      })
      .then(Expect::sheet(caption()), [&](Scene& s) {
        landscape = information_lines(s.page().window());
        EXPECT_EQ(s.page().selection(kHistoryList), 0);
        EXPECT_EQ(history_list_text(s.page().item(kHistoryList), 0), kLandscape);
        EXPECT_EQ(history_list_text(s.page().item(kHistoryList), 1), kLetterhead);
        ui_test::save_picture(s.window(), "a_overlay_page_landscape.png");
        s.ok();
      })
      // Recorded in landscape, the job in portrait: a notice, and the overlay is taken.
      .then(Expect::message_box(u"recorded with other settings"), [](Scene& s) { s.answer(IDOK); });
  const DRIVER_DEVMODE out = run_sheet(nullptr, user);

  EXPECT_EQ(before_choice, std::vector<Line>(8, kEmpty));
  EXPECT_EQ(file_group_enabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(letterhead, lines_on_defaults(defaults_, 1346, 3709));
  EXPECT_EQ(landscape, lines_on_defaults(defaults_, 1347, 3710));
  EXPECT_EQ(out.dmpOverlay, 1);
  EXPECT_EQ(out.dmpOverlayMode, 1);
  EXPECT_EQ(std::u16string(out.dmpOverlayFile), kLandscape);
  // The history is written with the device settings when the sheet is applied: newest first.
  EXPECT_EQ(history(1), kLandscape);
  EXPECT_EQ(history(2), kLetterhead);
  EXPECT_EQ(history(3), u"");
}

// Enter on a highlighted folder opens it and chooses nothing, though the name box names a file.
TEST_F(OverlayPageTest, EnterInTheFolderListOpensTheFolderAndChoosesNothing) {
  constexpr int kFolderLabel = 1088;
  constexpr int kFolderList = 1121;
  record(kLetterhead);
  DRIVER_DEVMODE in = defaults_;
  in.dmpOverlay = 1;
  in.dmpOverlayMode = 1;
  in.dmpOverlayOnce = 0;  // recording ran a job, which drops a run-once overlay
  set_path(in, kLetterhead);
  std::u16string folder_after;
  std::u16string name_after;
  ScriptedUser user;
  open_overlay_page(user);
  user.then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kFileButton); })
      .then(Expect::file_dialog(u"Open Form Overlay"),
            [](Scene& s) {
              EXPECT_EQ(s.text(kFolderLabel), u"c:\\forms");
              s.key(VK_TAB);
              s.key(VK_TAB);
            })
      .then(Expect::file_dialog(u"Open Form Overlay"),
            [](Scene& s) {
              EXPECT_EQ(GetFocus(), s.item(kFolderList));
              s.key(VK_UP);  // from "forms" to "c:\"
              s.key(VK_RETURN);
            })
      .then(Expect::file_dialog(u"Open Form Overlay"),
            [&](Scene& s) {
              folder_after = s.text(kFolderLabel);
              name_after = s.text(kFileName);
              s.cancel();
            })
      .then(Expect::sheet(caption()), [](Scene& s) { s.ok(); });
  const DRIVER_DEVMODE out = run_sheet(&in, user);
  EXPECT_EQ(folder_after, u"c:\\");
  EXPECT_EQ(name_after, u"letterhead.rof");
  EXPECT_EQ(std::u16string(out.dmpOverlayFile), kLetterhead);
}

TEST_F(OverlayPageTest, RecordingIntoAnExistingFileAsksBeforeItIsReplaced) {
  record(kLetterhead);
  const std::vector<char> recorded = bytes_of(kLetterhead);
  ScriptedUser user;
  open_overlay_page(user);
  user.then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kRecordFile); })
      .then(Expect::sheet(caption()), [](Scene& s) {
        // Recording has no options: they belong to printing with the file.
        EXPECT_FALSE(s.page().enabled(kOptionsButton));
        EXPECT_TRUE(s.page().enabled(kFileButton));
        s.page().click(kFileButton);
      })
      // Another extension is refused with a warning and the dialog opens again on that name.
      .then(Expect::file_dialog(u"Record Form Overlay As"), [](Scene& s) { s.file(u"C:\\forms\\letterhead.txt"); })
      .then(Expect::message_box(u"extension .rof"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::file_dialog(u"Record Form Overlay As"), [](Scene& s) {
        EXPECT_EQ(s.text(kFileName), u"letterhead.txt");
        s.file(kLetterhead);
      })
      .then(Expect::sheet(caption()), [](Scene& s) { s.ok(); })
      .then(Expect::message_box(u"already exists"), [](Scene& s) { s.answer(IDCANCEL); })
      // Cancel keeps the user on the page, recording into the same file.
      .then(Expect::sheet(caption()), [](Scene& s) {
        EXPECT_EQ(s.page().check(kRecordFile), static_cast<UINT>(BST_CHECKED));
        s.ok();
      })
      .then(Expect::message_box(u"already exists"), [](Scene& s) { s.answer(IDOK); });
  const DRIVER_DEVMODE out = run_sheet(nullptr, user);
  EXPECT_EQ(out.dmpOverlay, 1);
  EXPECT_EQ(out.dmpOverlayMode, 2);
  EXPECT_EQ(std::u16string(out.dmpOverlayFile), kLetterhead);
  EXPECT_EQ(bytes_of(kLetterhead), recorded);
  EXPECT_EQ(history(1), kLetterhead);
}

// A DEVMODE naming a file the history does not hold keeps it: the page puts it at the front of
// the history. The options dialog sets the layer and keeps a page range it does not offer until
// a page button is pressed.
TEST_F(OverlayPageTest, AnOpenedPathJoinsTheHistoryAndTheOptionsDialogSetsTheLayer) {
  record(kLetterhead);
  WritePrivateProfileStringW(u"OverLayFile1", machine_.printer.c_str(), u"C:\\forms\\old1.rof", kHistoryIni);
  WritePrivateProfileStringW(u"OverLayFile2", machine_.printer.c_str(), u"C:\\forms\\old2.rof", kHistoryIni);
  DRIVER_DEVMODE in = defaults_;
  in.dmpOverlay = 1;
  in.dmpOverlayMode = 1;
  in.dmpOverlayLayer = 1;
  in.dmpOverlayPages = 2;
  in.dmpOverlayOnce = 0;
  set_path(in, kLetterhead);

  std::vector<std::u16string> shown_history;
  std::vector<UINT> checks;
  std::vector<std::u16string> pictures;
  ScriptedUser user;
  open_overlay_page(user);
  user.then(Expect::sheet(caption()), [&](Scene& s) {
        const HWND list = s.page().item(kHistoryList);
        for (int i = 0; i < 3; ++i) shown_history.push_back(history_list_text(list, i));
        EXPECT_EQ(s.page().selection(kHistoryList), 0);
        EXPECT_EQ(s.page().check(kPrintWithFile), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(information_lines(s.page().window())[4].name, u"Letterhead");
        s.page().click(kOptionsButton);
      })
      .then(Expect::dialog(u"Overlay Options"), [&](Scene& s) {
        checks = {s.check(952), s.check(953), s.check(955), s.check(956)};
        pictures.push_back(s.text(957));
        ui_test::save_picture(s.window(), "a_overlay_options.png");
        // Defaults, then Cancel: nothing changes.
        s.click(958);
      })
      .then(Expect::dialog(u"Overlay Options"), [&](Scene& s) {
        checks.insert(checks.end(), {s.check(952), s.check(953), s.check(955), s.check(956)});
        pictures.push_back(s.text(957));
        s.cancel();
      })
      .then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kOptionsButton); })
      .then(Expect::dialog(u"Overlay Options"), [&](Scene& s) {
        EXPECT_EQ(s.check(953), static_cast<UINT>(BST_CHECKED));
        winplat::testing::clear_winhelp_journal();
        s.click(961);
      })
      .then(Expect::dialog(u"Overlay Options"), [&](Scene& s) {
        const auto help = winplat::testing::winhelp_journal();
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_CONTEXT));
        EXPECT_EQ(help[0].data, 1214u);
        s.click(956);
      })
      .then(Expect::dialog(u"Overlay Options"), [&](Scene& s) {
        pictures.push_back(s.text(957));
        s.ok();
      })
      .then(Expect::sheet(caption()), [](Scene& s) { s.ok(); });
  const DRIVER_DEVMODE out = run_sheet(&in, user);

  EXPECT_EQ(shown_history, (std::vector<std::u16string>{kLetterhead, u"C:\\forms\\old1.rof", u"C:\\forms\\old2.rof"}));
  // As opened (a page range shows as the first page only, the layer under the text), then after
  // the defaults button.
  EXPECT_EQ(checks, (std::vector<UINT>{BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED, BST_CHECKED,
                                       BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED}));
  EXPECT_EQ(pictures, (std::vector<std::u16string>{u"UNDRFORM", u"UNDRFORM", u"OVERFORM"}));
  EXPECT_EQ(std::u16string(out.dmpOverlayFile), kLetterhead);
  EXPECT_EQ(out.dmpOverlayLayer, 2);
  EXPECT_EQ(out.dmpOverlayPages, 2);
  EXPECT_EQ(history(1), kLetterhead);
  EXPECT_EQ(history(2), u"C:\\forms\\old1.rof");
  EXPECT_EQ(history(3), u"C:\\forms\\old2.rof");
}

// Files chosen to print with that are cut short, lie about where their trailer is, or were never
// completed show no information and are refused when the page is left; Cancel then leaves the
// DEVMODE and the history as they were.
TEST_F(OverlayPageTest, TruncatedOrLyingFilesAreRefusedAndNothingChanges) {
  record(kLetterhead);
  const std::vector<char> original = bytes_of(kLetterhead);
  ASSERT_GT(original.size(), 552u);
  struct Twin {
    const char* what;
    std::function<void(std::vector<char>&)> edit;
  };
  const Twin twins[] = {
      {"cut inside the trailer", [](std::vector<char>& b) { b.resize(b.size() - 1); }},
      {"cut inside the header", [](std::vector<char>& b) { b.resize(300); }},
      {"trailer past the end", [](std::vector<char>& b) { put_le32(b, 56, static_cast<DWORD>(b.size())); }},
      {"never completed", [](std::vector<char>& b) { put_le32(b, 32, 1); }},
  };
  for (const Twin& twin : twins) {
    SCOPED_TRACE(twin.what);
    std::vector<char> bytes = original;
    twin.edit(bytes);
    write(kTwin, bytes);
    std::vector<Line> lines;
    ScriptedUser user;
    open_overlay_page(user);
    user.then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kPrintWithFile); })
        .then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kFileButton); })
        .then(Expect::file_dialog(), [](Scene& s) { s.file(kTwin); })
        .then(Expect::sheet(caption()), [&](Scene& s) {
          lines = information_lines(s.page().window());
          s.ok();
        })
        .then(Expect::message_box(u"cannot be used"), [](Scene& s) { s.answer(IDOK); })
        .then(Expect::sheet(caption()), [](Scene& s) { s.cancel(); });
    const DRIVER_DEVMODE out = run_sheet(nullptr, user, IDCANCEL);
    EXPECT_EQ(lines, std::vector<Line>(8, kEmpty));
    EXPECT_EQ(out.dmpOverlay, 0);
    EXPECT_EQ(std::memcmp(out.dmpOverlayFile, defaults_.dmpOverlayFile, sizeof out.dmpOverlayFile), 0);
    EXPECT_EQ(history(1), kNotWritten);
  }
}

TEST_F(OverlayPageTest, TheNextJobIsPrintedOnTheChosenOverlay) {
  record(kLetterhead);
  ScriptedUser user;
  open_overlay_page(user);
  user.then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kPrintWithFile); })
      .then(Expect::sheet(caption()), [](Scene& s) { s.page().click(kFileButton); })
      .then(Expect::file_dialog(u"Open Form Overlay"), [](Scene& s) { s.file(kLetterhead); })
      .then(Expect::sheet(caption()), [](Scene& s) { s.ok(); });
  const DRIVER_DEVMODE chosen = run_sheet(nullptr, user);
  ASSERT_EQ(chosen.dmpOverlay, 1);
  ASSERT_EQ(std::u16string(chosen.dmpOverlayFile), kLetterhead);

  // The recorded form is played onto the empty page as the same form drawn on the page itself
  // prints; without the overlay the page stays empty.
  const std::vector<std::size_t> with_overlay = rectangles_per_page(chosen);
  DRIVER_DEVMODE plain = chosen;
  plain.dmpOverlay = 0;
  EXPECT_EQ(rectangles_per_page(plain), std::vector<std::size_t>{0});
  const std::vector<std::size_t> drawn = rectangles_per_page(plain, draw_form);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_GT(drawn[0], 0u);
  EXPECT_EQ(with_overlay, drawn);
}

// Switching the overlay off, and the defaults button, leave the file group disabled.
TEST_F(OverlayPageTest, OffAndDefaultsDisableTheFileGroup) {
  DRIVER_DEVMODE in = defaults_;
  in.dmpOverlay = 1;
  in.dmpOverlayMode = 2;
  in.dmpOverlayOnce = 0;
  set_path(in, u"C:\\forms\\new.rof");
  std::vector<bool> enabled;
  ScriptedUser user;
  open_overlay_page(user);
  user.then(Expect::sheet(caption()), [&](Scene& s) {
        EXPECT_EQ(s.page().check(kRecordFile), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(s.page().check(818), static_cast<UINT>(BST_UNCHECKED));
        enabled.push_back(s.page().enabled(kHistoryList));
        s.page().click(kOff);
      })
      .then(Expect::sheet(caption()), [&](Scene& s) {
        enabled.push_back(s.page().enabled(kHistoryList));
        s.page().click(kRecordFile);
      })
      .then(Expect::sheet(caption()), [&](Scene& s) {
        enabled.push_back(s.page().enabled(kHistoryList));
        s.page().click(820);
      })
      .then(Expect::sheet(caption()), [&](Scene& s) {
        enabled.push_back(s.page().enabled(kHistoryList));
        EXPECT_EQ(s.page().check(kOff), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(s.page().check(818), static_cast<UINT>(BST_CHECKED));
        s.ok();
      });
  const DRIVER_DEVMODE out = run_sheet(&in, user);
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(out.dmpOverlay, 0);
  EXPECT_EQ(out.dmpOverlayMode, 1);
  EXPECT_EQ(out.dmpOverlayOnce, 1);
}

TEST(OverlayFileFilter, TheTextsLastCharacterSeparatesAndShortTextsGiveAllFiles) {
  struct Case {
    const char16_t* text;
    std::u16string filter;  // up to and including the closing double NUL
  };
  const Case cases[] = {
      {u"Overlays (*.rof)|*.rof|", std::u16string(u"Overlays (*.rof)\0*.rof\0\0", 24)},
      {u"A#*.rof#B#*.*#", std::u16string(u"A\0*.rof\0B\0*.*\0\0", 15)},
      {u"", std::u16string(u"*.*\0*.*\0\0", 9)},
      {u"|", std::u16string(u"*.*\0*.*\0\0", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    WCHAR out[MAX_PATH];
    std::fill(std::begin(out), std::end(out), u'?');
    MakeOverlayFileFilter(c.text, out, MAX_PATH);
    EXPECT_EQ(std::u16string(out, c.filter.size()), c.filter);
  }
}

}  // namespace
