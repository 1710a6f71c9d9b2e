// The settings-file dialog as a user reaches it: the Basic page's button in the document sheet
// of the installed driver, the file dialog on the control library's template with its Save, Load
// and Delete buttons, the confirmations, and what the sheet hands back afterwards.
#include "sheet_machine.h"
#include "ui_fixture.h"
#include "e2e/printing.h"
#include "qumoc/attributes.h"
#include "qumoc/decoder.h"

#include "rules/driver_devmode.h"

#include <winplat/files.h>
#include <winplat/help.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr char16_t kFile[] = u"C:\\Data\\office.rst";
constexpr char16_t kDialogTitle[] = u"Settings File";
constexpr int kSettingsButton = 134;
constexpr int kFolderLabel = 1088;
constexpr int kNameEdit = 1152;
constexpr int kFileList = 1120;

// A machine with the whole driver of a model, a C:\Data folder and the printer open.
struct Desk {
  explicit Desk(Model model) : machine(model), printer(ui_test::open_printer(machine.printer)) {
    std::filesystem::create_directories(machine.root.host_path_of(u"C:\\Data"));
  }
  std::u16string caption() const { return machine.caption(); }
  std::filesystem::path host(const std::u16string& path) const { return machine.root.host_path_of(path); }
  std::string bytes(const std::u16string& path = kFile) const {
    std::ifstream in(host(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& bytes, const std::u16string& path = kFile) const {
    std::ofstream(host(path), std::ios::binary | std::ios::trunc) << bytes;
  }
  // The printer's DEVMODE as an application gets it.
  std::vector<BYTE> devmode() {
    std::vector<BYTE> out(kDevmodeBytes);
    EXPECT_EQ(ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_OUT_BUFFER), IDOK);
    return out;
  }
  // The document sheet shown on the given DEVMODE; the edited one comes back in it.
  LONG show_sheet(std::vector<BYTE>& devmode) {
    std::vector<BYTE> out(kDevmodeBytes);
    const LONG answer = ui_test::document_properties(printer.get(), machine.printer, out.data(), devmode.data(),
                                                     DM_IN_PROMPT | DM_OUT_BUFFER);
    devmode = out;
    return answer;
  }

  SheetMachine machine;
  ui_test::PrinterPtr printer;
};

DRIVER_DEVMODE& as_devmode(std::vector<BYTE>& bytes) { return *reinterpret_cast<DRIVER_DEVMODE*>(bytes.data()); }

// The text of a settings file (UTF-16 after its mark).
std::u16string text_of(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    text += static_cast<char16_t>(low | (high << 8));
  }
  return text;
}

std::size_t count_of(const std::u16string& text_part) {
  std::size_t n = 0;
  for (const auto& box : winplat::testing::message_box_journal()) n += box.text.find(text_part) != std::u16string::npos;
  return n;
}

void open_dialog(Scene& sheet) { sheet.page().click(kSettingsButton); }

// ---- Save on model A, load on model B, delete -------------------------------------------------------

TEST(SettingsFileDialog, SavedOnModelALoadedOnModelBWithOneWarningThenDeleted) {
  std::string saved;
  {
    Desk a(Model::A);
    std::vector<BYTE> devmode = a.devmode();
    as_devmode(devmode).dmCopies = 12;
    as_devmode(devmode).dmDuplex = 2;  // two-sided, as an application asks for it
    std::u16string first_folder;
    std::u16string first_name;
    ScriptedUser user;
    user.then(Expect::sheet(a.caption()), open_dialog)
        .then(Expect::file_dialog(kDialogTitle),
              [&](Scene& s) {
                // No file yet in this sheet: the Windows directory and no name.
                first_folder = s.text(kFolderLabel);
                first_name = s.text(kNameEdit);
                EXPECT_EQ(s.text(1501), u"Save");
                ui_test::save_picture(s.window(), "settings_file_dialog.png");
                s.file(kFile);  // Enter: Save is the default button
              })
        .then(Expect::sheet(a.caption()), [](Scene& s) { s.ok(); });
    EXPECT_EQ(a.show_sheet(devmode), IDOK);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_EQ(first_folder, u"c:\\windows");
    EXPECT_EQ(first_name, u"*.rst");
    EXPECT_TRUE(winplat::testing::message_box_journal().empty());
    saved = a.bytes();
  }
  const std::u16string text = text_of(saved);
  EXPECT_NE(text.find(u"ModelName=OKAVA Quelm Color C710\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"Copies=12\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"Duplex=1\r\n"), std::u16string::npos);

  Desk b(Model::B);
  b.put(saved);
  std::vector<BYTE> devmode = b.devmode();
  ASSERT_NE(as_devmode(devmode).dmCopies, 12);
  std::u16string second_folder;
  std::u16string second_name;
  std::u16string after_delete;
  ScriptedUser user;
  user.then(Expect::sheet(b.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle),
            [](Scene& s) {
              s.type(kNameEdit, kFile);
              s.click(1502);
            })
      // Model B has no duplex unit: duplex goes, and the user hears of it once.
      .then(Expect::message_box(u"cannot be used together"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(b.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle),
            [&](Scene& s) {
              // The dialog comes back where the loaded file is.
              second_folder = s.text(kFolderLabel);
              second_name = s.text(kNameEdit);
              s.click(1503);
            })
      .then(Expect::message_box(u"delete the file"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(b.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle),
            [&](Scene& s) {
              // The deleted file was the one remembered: nothing is proposed any more.
              after_delete = s.text(kFolderLabel) + u"|" + s.text(kNameEdit);
              s.cancel();
            })
      .then(Expect::sheet(b.caption()), [](Scene& s) { s.ok(); });
  EXPECT_EQ(b.show_sheet(devmode), IDOK);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(second_folder, u"c:\\data");
  EXPECT_EQ(second_name, u"office.rst");
  EXPECT_EQ(after_delete, u"c:\\windows|*.rst");
  EXPECT_FALSE(std::filesystem::exists(b.host(kFile)));
  EXPECT_EQ(count_of(u"cannot be used together"), 1u);
  const auto boxes = winplat::testing::message_box_journal();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, b.machine.printer);
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(boxes[1].style, static_cast<UINT>(MB_DEFBUTTON2 | MB_ICONWARNING | MB_OKCANCEL));
  EXPECT_EQ(as_devmode(devmode).dmCopies, 12);
  EXPECT_EQ(as_devmode(devmode).dmpDuplex, 0);
}

// ---- Enter in the folder list ---------------------------------------------------------------------------

// Enter on a highlighted folder opens it and saves nothing, whatever the name box holds; Enter in
// the name box then saves into the folder opened.
TEST(SettingsFileDialog, EnterInTheFolderListOpensTheHighlightedFolderAndSavesNothing) {
  constexpr int kFolderList = 1121;
  struct Case {
    const char* name;
    const char16_t* typed;
  };
  for (const Case& c : {Case{"a name", u"mine.rst"}, Case{"a pattern", u"*.rst"}}) {
    SCOPED_TRACE(c.name);
    Desk a(Model::A);
    std::filesystem::create_directories(a.host(u"C:\\Windows\\System32"));
    std::vector<BYTE> devmode = a.devmode();
    std::u16string highlighted;
    std::u16string opened;
    std::u16string name_after;
    bool written_at_once = true;
    ScriptedUser user;
    user.then(Expect::sheet(a.caption()), open_dialog)
        .then(Expect::file_dialog(kDialogTitle),
              [&](Scene& s) {
                s.type(kNameEdit, c.typed);
                s.key(VK_TAB);
                s.key(VK_TAB);
              })
        .then(Expect::file_dialog(kDialogTitle),
              [&](Scene& s) {
                EXPECT_EQ(GetFocus(), s.item(kFolderList));
                s.key(VK_DOWN);
              })
        .then(Expect::file_dialog(kDialogTitle),
              [&](Scene& s) {
                const HWND list = s.item(kFolderList);
                const auto at = SendMessageW(list, LB_GETCURSEL, 0, 0);
                WCHAR text[MAX_PATH] = {};
                if (at >= 0) SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
                highlighted = text;
                s.key(VK_RETURN);
              })
        .then(Expect::file_dialog(kDialogTitle),
              [&](Scene& s) {
                opened = s.text(kFolderLabel);
                name_after = s.text(kNameEdit);
                written_at_once = std::filesystem::exists(a.host(u"C:\\Windows\\mine.rst")) ||
                                  std::filesystem::exists(a.host(u"C:\\Windows\\System32\\mine.rst"));
                s.file(u"mine.rst");
              })
        .then(Expect::sheet(a.caption()), [](Scene& s) { s.cancel(); });
    EXPECT_EQ(a.show_sheet(devmode), IDCANCEL);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_EQ(highlighted, u"system32");
    EXPECT_EQ(opened, u"c:\\windows\\system32");
    EXPECT_EQ(name_after, c.typed);
    EXPECT_FALSE(written_at_once);
    EXPECT_FALSE(std::filesystem::exists(a.host(u"C:\\Windows\\mine.rst")));
    EXPECT_TRUE(std::filesystem::exists(a.host(u"C:\\Windows\\System32\\mine.rst")));
  }
}

// ---- A save that fails --------------------------------------------------------------------------------

TEST(SettingsFileDialog, ASaveThatFailsKeepsTheOldFileByteForByte) {
  Desk a(Model::A);
  const std::string old = "[Print Settings]\r\nCopies=3\r\n";
  a.put(old);
  std::vector<BYTE> devmode = a.devmode();
  as_devmode(devmode).dmCopies = 7;
  std::string after_failure;
  std::size_t files_after_failure = 0;
  const auto save = [](Scene& s) { s.file(kFile); };
  ScriptedUser user;
  user.then(Expect::sheet(a.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle), save)
      .then(Expect::message_box(u"already exists"),
            [](Scene& s) {
              // The first write of the save fails.
              winplat::testing::clear_faults();
              winplat::testing::fail_nth_call(winplat::testing::Fault::WriteFile, 1);
              s.answer(IDOK);
            })
      .then(Expect::message_box(u"could not be saved"),
            [&](Scene& s) {
              winplat::testing::clear_faults();
              after_failure = a.bytes();
              files_after_failure = static_cast<std::size_t>(std::distance(
                  std::filesystem::directory_iterator(a.host(u"C:\\Data")), std::filesystem::directory_iterator{}));
              s.answer(IDOK);
            })
      // The failed save closed the dialog; the next one replaces the file.
      .then(Expect::sheet(a.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle), save)
      .then(Expect::message_box(u"already exists"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(a.caption()), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(a.show_sheet(devmode), IDCANCEL);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(after_failure, old);
  EXPECT_EQ(files_after_failure, 1u);
  EXPECT_NE(text_of(a.bytes()).find(u"Copies=7\r\n"), std::u16string::npos);
}

// ---- A delete that is refused -------------------------------------------------------------------------

TEST(SettingsFileDialog, ADeleteOfAReadOnlyFileThatIsRefusedIsToldAndKeepsTheFile) {
  Desk b(Model::B);
  const std::string old = "[Print Settings]\r\nCopies=3\r\n";
  b.put(old);
  ASSERT_TRUE(SetFileAttributesW(kFile, FILE_ATTRIBUTE_READONLY));
  std::vector<BYTE> devmode = b.devmode();
  ScriptedUser user;
  user.then(Expect::sheet(b.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle),
            [](Scene& s) {
              s.type(kNameEdit, kFile);
              s.click(1503);
            })
      .then(Expect::message_box(u"delete the file"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::message_box(u"could not be deleted"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(b.caption()), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(b.show_sheet(devmode), IDCANCEL);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(b.bytes(), old);
  const auto boxes = winplat::testing::message_box_journal();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, b.machine.printer);
  EXPECT_EQ(boxes[1].style, static_cast<UINT>(MB_ICONWARNING));
}

// ---- Names the dialog refuses or sends back ---------------------------------------------------------------

TEST(SettingsFileDialog, OtherExtensionsCancelledQuestionsAndVanishedFoldersBringTheDialogBack) {
  Desk a(Model::A);
  const std::string old = "kept";
  a.put(old, u"C:\\Data\\old.rst");
  std::filesystem::create_directories(a.host(u"C:\\Gone"));
  std::vector<BYTE> devmode = a.devmode();
  std::vector<std::u16string> seen;  // folder|name each time the dialog shows
  const auto look = [&seen](Scene& s) { seen.push_back(s.text(kFolderLabel) + u"|" + s.text(kNameEdit)); };
  ScriptedUser user;
  user.then(Expect::sheet(a.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle), [](Scene& s) { s.file(u"C:\\Data\\notes.txt"); })
      .then(Expect::message_box(u"extension \"rst\""), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::file_dialog(kDialogTitle),
            [&](Scene& s) {
              look(s);
              EXPECT_TRUE(s.choose(kFileList, u"old.rst"));
            })
      .then(Expect::file_dialog(kDialogTitle),
            [](Scene& s) {
              // A double click on a file saves to it: the question comes, and Cancel brings the
              // dialog back.
              SendMessageW(s.window(), WM_COMMAND, MAKEWPARAM(kFileList, LBN_DBLCLK),
                           reinterpret_cast<LPARAM>(s.item(kFileList)));
            })
      .then(Expect::message_box(u"already exists"), [](Scene& s) { s.answer(IDCANCEL); })
      .then(Expect::file_dialog(kDialogTitle),
            [&](Scene& s) {
              look(s);
              s.cancel();
            })
      .then(Expect::sheet(a.caption()), open_dialog)
      .then(Expect::file_dialog(kDialogTitle), [](Scene& s) { s.file(u"C:\\Gone\\moved.rst"); })
      .then(Expect::sheet(a.caption()),
            [&](Scene& s) {
              std::filesystem::remove_all(a.host(u"C:\\Gone"));
              open_dialog(s);
            })
      .then(Expect::file_dialog(kDialogTitle),
            [&](Scene& s) {
              // The remembered folder is gone: the Windows directory, with the remembered name.
              look(s);
              winplat::testing::clear_winhelp_journal();
              s.press_f1(kNameEdit);
              s.right_click(1501);
              s.cancel();
            })
      .then(Expect::sheet(a.caption()),
            [](Scene& s) {
              // Without memory for its working block the dialog does not open.
              winplat::testing::clear_faults();
              winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 1);
              open_dialog(s);
            })
      .then(Expect::sheet(a.caption()), [](Scene& s) {
        winplat::testing::clear_faults();
        s.cancel();
      });
  EXPECT_EQ(a.show_sheet(devmode), IDCANCEL);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"c:\\data|notes.txt", u"c:\\data|old.rst", u"c:\\windows|moved.rst"}));
  EXPECT_EQ(a.bytes(u"C:\\Data\\old.rst"), old);
  // Help on the dialog's controls comes from its own table.
  const auto help = winplat::testing::winhelp_journal();
  ASSERT_EQ(help.size(), 2u);
  EXPECT_EQ(help[0].command, static_cast<UINT>(HELP_WM_HELP));
  EXPECT_EQ(help[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
  EXPECT_EQ(help[0].file, a.machine.root.driver_directory() + u"drvhlpen.hlp");
  ASSERT_EQ(help[0].ids.size(), 14u);
  EXPECT_EQ(help[0].ids[0], (std::pair<DWORD, DWORD>{1090, 1022}));
  EXPECT_EQ(help[0].ids[9], (std::pair<DWORD, DWORD>{1501, 1026}));
  EXPECT_EQ(help[1].ids, help[0].ids);
  EXPECT_FALSE(std::filesystem::exists(a.host(u"C:\\Data\\notes.txt")));
}

// ---- Settings a file brings together ------------------------------------------------------------

SheetContext* context_of(const Scene& page) {
  return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page.window(), DWLP_USER));
}

// What a job printed with the record shows: page starts, two-sided pages, reverse order, and
// the job and page items a settings file can switch: the finishing value ("s" and its number),
// "w", "U", "R", "d" of the job, "c" and "o" of its first page, in that order.
struct Printed {
  std::ptrdiff_t sheets = 0;
  std::ptrdiff_t two_sided = 0;
  bool reverse = false;
  std::string items;
};

Printed print_two_pages(SheetMachine& machine, const std::vector<BYTE>& record) {
  Printed out;
  const DWORD job = e2e::print_pages(machine.printer, record, 2, u"Loaded");
  EXPECT_NE(job, 0u);
  const qumoc::Stream stream = qumoc::decode_stream(machine.root.job_bytes(machine.printer, job));
  EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  if (stream.copies.empty()) return out;
  std::string page_items;
  for (const qumoc::Command& command : stream.copies[0].commands) {
    if (command.name == "job header") {
      for (const auto& item : qumoc::decode_job_attributes(command.data).items) {
        out.reverse |= item.name == "r";
        if (item.name == "s") {
          // "finishing N (...)"
          const std::size_t digits = item.description.find_first_of("0123456789");
          out.items += "s" + item.description.substr(digits, item.description.find(' ', digits) - digits);
        }
        if (item.name == "w" || item.name == "U" || item.name == "R" || item.name == "d") out.items += item.name;
      }
    }
    if (command.name != "page start") continue;
    for (const auto& item : qumoc::decode_page_attributes(command.data).items) {
      out.two_sided += item.name == "d";
      if (out.sheets == 0 && (item.name == "c" || item.name == "o")) page_items += item.name;
    }
    ++out.sheets;
  }
  out.items += page_items;
  return out;
}

// Each rule the pages keep between two settings, written into a saved file and loaded through
// the dialog: the sheet ends as its pages would leave it and says so once, its summary shows what
// is on, and a job printed with what the sheet hands back prints what the sheet shows.
TEST(SettingsFileDialog, SettingsThePagesKeepApartLoadAsThePagesWouldLeaveThem) {
  using Keys = std::vector<std::pair<const char16_t*, const char16_t*>>;
  struct Case {
    const char* name;
    Model model;
    Keys keys;
    bool told;  // the message for settings that cannot be used together
    std::function<void(const DRIVER_DEVMODE&)> check;
    Printed printed;            // two pages printed
    const char16_t* summary;    // a line the Basic page's summary holds
  };
  const Case cases[] = {
      {"poster with two-sided, a watermark and 2-up", Model::A,
       Keys{{u"Poster", u"4"}, {u"PosterPaper", u"9"}, {u"Duplex", u"1"}, {u"Binding", u"3"}, {u"Watermark", u"1"},
            {u"Nup", u"1"}, {u"NupColumns", u"2"}, {u"NupRows", u"1"}, {u"NupPaper", u"9"}},
       true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpPoster, 4);
         EXPECT_EQ(d.dmpDuplex, 0);
         EXPECT_EQ(d.dmDuplex, 1);
         EXPECT_EQ(d.dmpWatermark, 0);
         EXPECT_EQ(d.dmpNup, 0);
       },
       {8, 0, false, "s0U"}, u"Poster 4 sheets"},
      {"poster with fit to paper", Model::A, Keys{{u"Poster", u"2"}, {u"PosterPaper", u"9"}, {u"FitToPaper", u"1"}},
       true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpPoster, 2);
         EXPECT_EQ(d.dmpFitToPaper, 0);
       },
       {4, 0, false, "s0U"}, u"Poster 2 sheets"},
      {"poster with reverse order", Model::B, Keys{{u"Poster", u"4"}, {u"PosterPaper", u"9"}, {u"OutputReverse", u"1"}},
       true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpPoster, 4);
         EXPECT_EQ(d.dmpOutputFlagR, 0);
       },
       {8, 0, false, "s0U"}, u"Poster 4 sheets"},
      {"poster with an overlay", Model::A, Keys{{u"Poster", u"4"}, {u"Overlay", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpPoster, 0);
         EXPECT_EQ(d.dmpOverlay, 0);
       },
       {2, 0, false, "s0U"}, u"Overlay: Off"},
      {"a postcard two-sided", Model::A, Keys{{u"PaperSize", u"43"}, {u"Duplex", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmPaperSize, 43);
         EXPECT_EQ(d.dmpDuplex, 0);
         EXPECT_EQ(d.dmDuplex, 1);
       },
       {2, 0, false, "s0U"}, u"Two-sided: Off"},
      {"recycled paper two-sided", Model::A, Keys{{u"MediaType", u"2"}, {u"Duplex", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpMediaType, 2u);
         EXPECT_EQ(d.dmpDuplex, 0);
         EXPECT_EQ(d.dmDefaultSource, 289);  // special media come through the bypass tray
       },
       {2, 0, false, "s0U"}, u"Two-sided: Off"},
      {"two-sided from the bypass tray", Model::A, Keys{{u"PaperSource", u"289"}, {u"Duplex", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmDefaultSource, 289);
         EXPECT_EQ(d.dmpDuplex, 0);
       },
       {2, 0, false, "s0U"}, u"Two-sided: Off"},
      {"an overlay on a user paper size", Model::A, Keys{{u"PaperSize", u"256"}, {u"Overlay", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmPaperSize, 256);
         EXPECT_EQ(d.dmpOverlay, 0);
       },
       {2, 0, false, "s0U"}, u"Overlay: Off"},
      {"fit to paper with 2-up", Model::B,
       Keys{{u"FitToPaper", u"1"}, {u"Nup", u"1"}, {u"NupColumns", u"2"}, {u"NupRows", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpFitToPaper, 0);
         EXPECT_EQ(d.dmpNup, 0);
       },
       {2, 0, false, "s0U"}, u"N-up: Off"},
      {"a watermark with the Etc page's option", Model::A, Keys{{u"Watermark", u"1"}, {u"EtcOption", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpWatermark, 0);
         EXPECT_EQ(d.dmpEtc758, 0);
       },
       {2, 0, false, "s0U"}, u"Watermark: Off"},
      {"two-sided 2-up on A4, as the pages allow", Model::A,
       Keys{{u"Duplex", u"1"}, {u"Binding", u"3"}, {u"Nup", u"1"}, {u"NupColumns", u"1"}, {u"NupRows", u"2"},
            {u"NupOrder", u"4"}, {u"NupPaper", u"9"}, {u"PaperSize", u"9"}},
       false,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpDuplex, 1);
         EXPECT_EQ(d.dmpNup, 1);
         EXPECT_EQ(d.dmpPoster, 0);
       },
       {1, 1, false, "s0U"}, u"N-up: 2 pages"},
      // Members that only a page these models lack shows take the model's values.
      {"reverse order on model A", Model::A, Keys{{u"OutputReverse", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOutputFlagR, 0); }, {2, 0, false, "s0U"}, u"Two-sided: Off"},
      {"reverse order on model B", Model::B, Keys{{u"OutputReverse", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOutputFlagR, 0); }, {2, 0, false, "s0U"}, u"N-up: Off"},
      {"a staple on model A", Model::A,
       Keys{{u"Staple", u"1"}, {u"StapleKind", u"1"}, {u"StapleEdge", u"1"}, {u"StapleEdgeGroup", u"2"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpStaple, 0);
         EXPECT_EQ(d.dmpStapleKind, 0);
         EXPECT_EQ(d.dmpStapleEdge, 0);
         EXPECT_EQ(d.dmpStapleEdgeGroup, 1);
       },
       {2, 0, false, "s0U"}, u"Two-sided: Off"},
      {"the finisher's sort and output flag on model B", Model::B,
       Keys{{u"SortMode", u"129"}, {u"OutputUpward", u"1"}, {u"Staple", u"1"}, {u"StapleKind", u"6"},
            {u"StapleEdge", u"5"}},
       true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpSortMode, 0x80);  // the Output page's collation stays
         EXPECT_EQ(d.dmpOutputFlagU, 0);
         EXPECT_EQ(d.dmpStaple, 0);
       },
       {2, 0, false, "s0U"}, u"Collated by the printer"},
      {"page rotation, the binding table and the dither option on model A", Model::A,
       Keys{{u"EtcOption766", u"1"}, {u"BindingTable", u"1"}, {u"DitherOption262", u"1"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmp766, 0);
         EXPECT_EQ(d.dmpBindTable, 0);
         EXPECT_EQ(d.dmpDither262, 0);
       },
       {2, 0, false, "s0U"}, u"Two-sided: Off"},
      // What a page of the model shows and changes is kept, also where only a job item tells it.
      // The summary of these models leaves out the Etc items of the two-sided job option and
      // the colour planes.
      {"two-sided with the two-sided job option and three colour planes on model A", Model::A,
       Keys{{u"Duplex", u"1"}, {u"Binding", u"3"}, {u"EtcFlags", u"2"}, {u"ColorPlanes", u"7"}}, true,
       [](const DRIVER_DEVMODE& d) {
         EXPECT_EQ(d.dmpDuplex, 1);
         EXPECT_EQ(d.dmpEtcFlags, 1);
         EXPECT_EQ(d.dmpColorPlanes, 15);
       },
       {2, 2, false, "s0U"}, u"Binding: left edge"},
      // What a page of the model shows and changes is kept, also where only a job item tells it.
      {"the Etc page's job option on model B", Model::B, Keys{{u"EtcOption764", u"1"}}, false,
       [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmp764, 1); }, {2, 0, false, "s0wU"},
       u"Job option sent to the printer"},
  };
  std::string saved[2];
  for (const Model model : {Model::A, Model::B}) {
    Desk desk(model);
    std::vector<BYTE> devmode = desk.devmode();
    ScriptedUser user;
    user.then(Expect::sheet(desk.caption()), open_dialog)
        .then(Expect::file_dialog(kDialogTitle), [](Scene& s) { s.file(kFile); })
        .then(Expect::sheet(desk.caption()), [](Scene& s) { s.cancel(); });
    desk.show_sheet(devmode);
    saved[model == Model::A ? 0 : 1] = desk.bytes();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk(c.model);
    desk.put(saved[c.model == Model::A ? 0 : 1]);
    for (const auto& [key, value] : c.keys) WritePrivateProfileStringW(u"Print Settings", key, value, kFile);
    std::vector<BYTE> devmode = desk.devmode();
    std::u16string summary;
    std::u16string preview;
    DRIVER_DEVMODE shown{};
    ScriptedUser user;
    user.then(Expect::sheet(desk.caption()), open_dialog)
        .then(Expect::file_dialog(kDialogTitle), [](Scene& s) {
          s.type(kNameEdit, kFile);
          s.click(1502);
        });
    if (c.told) user.then(Expect::message_box(u"cannot be used together"), [](Scene& s) { s.answer(IDOK); });
    user.then(Expect::sheet(desk.caption()), [&](Scene& s) {
      shown = *context_of(s.page())->scDevMode;
      summary = s.page().text(107);
      preview = s.page().text(105);
      ui_test::save_picture(s.window(), std::string("settings_file_loaded_") + std::to_string(&c - cases) + ".png");
      s.ok();
    });
    ASSERT_EQ(desk.show_sheet(devmode), IDOK);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_EQ(winplat::testing::message_box_journal().size(), c.told ? 1u : 0u);
    // What the sheet showed, what it handed back and what prints agree.
    c.check(shown);
    c.check(as_devmode(devmode));
    EXPECT_NE(summary.find(c.summary), std::u16string::npos) << std::string(summary.begin(), summary.end());
    // The preview draws the poster's sheets (its code's fifth letter) when the poster is on.
    ASSERT_EQ(preview.size(), 6u);
    EXPECT_EQ(preview[4], shown.dmpPoster != 0 ? static_cast<char16_t>(u'0' + shown.dmpPoster) : u'0');
    const Printed printed = print_two_pages(desk.machine, devmode);
    EXPECT_EQ(printed.sheets, c.printed.sheets);
    EXPECT_EQ(printed.two_sided, c.printed.two_sided);
    EXPECT_EQ(printed.reverse, c.printed.reverse);
    EXPECT_EQ(printed.items, c.printed.items);
  }
}

// A poster that a file brings to a model without the poster page is named by the summary, and the
// Basic page's Defaults switches it off: the job then prints its pages as they are.
TEST(SettingsFileDialog, APosterALoadBringsIsSwitchedOffByTheBasicPagesDefaults) {
  constexpr int kBasicDefaults = 138;
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    Desk desk(model);
    std::vector<BYTE> devmode = desk.devmode();
    std::u16string loaded;
    std::u16string after_defaults;
    ScriptedUser user;
    user.then(Expect::sheet(desk.caption()), open_dialog)
        .then(Expect::file_dialog(kDialogTitle), [](Scene& s) { s.file(kFile); })
        .then(Expect::sheet(desk.caption()), [&](Scene& s) {
          WritePrivateProfileStringW(u"Print Settings", u"Poster", u"4", kFile);
          WritePrivateProfileStringW(u"Print Settings", u"PosterPaper", u"9", kFile);
          open_dialog(s);
        })
        .then(Expect::file_dialog(kDialogTitle),
              [](Scene& s) {
                s.type(kNameEdit, kFile);
                s.click(1502);
              })
        .then(Expect::sheet(desk.caption()), [&](Scene& s) {
          loaded = s.page().text(107);
          s.page().click(kBasicDefaults);
        })
        .then(Expect::sheet(desk.caption()), [&](Scene& s) {
          after_defaults = s.page().text(107);
          EXPECT_EQ(s.page().text(105)[4], u'0');  // the preview draws no poster sheets
          s.ok();
        });
    ASSERT_EQ(desk.show_sheet(devmode), IDOK);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_NE(loaded.find(u"Poster 4 sheets"), std::u16string::npos);
    EXPECT_EQ(after_defaults.find(u"Poster"), std::u16string::npos);
    EXPECT_EQ(as_devmode(devmode).dmpPoster, 0);
    EXPECT_EQ(print_two_pages(desk.machine, devmode).sheets, 2);
  }
}

}  // namespace
