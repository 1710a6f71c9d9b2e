// The User code page in the device sheet of the installed driver, as an administrator uses it: a
// code fixed for all users reaches printer data, qumoc.ini and the next job; the next opening
// shows the code locked until it is unlocked with a confirmation; and the checks that keep the
// user on the page.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/driver_ui.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::SheetMachine;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

// Tab caption the scripted user picks to reach the page under test.
constexpr char16_t kTab[] = u"User Code";

// Folder for the screenshot: the TEST_OUTPUT environment variable when it is set, otherwise the
// system temp directory.
std::filesystem::path picture_folder() {
  const char* folder = std::getenv("TEST_OUTPUT");
  return folder != nullptr ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
}

// Reads one printer-data value as raw bytes, or returns an empty vector when GetPrinterDataW
// fails. Values larger than the 64-byte buffer also fail the call, so they come back empty. On
// success the vector is cut to the size the call reports.
std::vector<BYTE> printer_value(HANDLE printer, const std::u16string& name) {
  std::vector<BYTE> bytes(64);
  DWORD needed = 0;
  DWORD type = 0;
  // Copied because GetPrinterDataW takes a non-const value name.
  std::u16string text = name;
  if (GetPrinterDataW(printer, text.data(), &type, bytes.data(), static_cast<DWORD>(bytes.size()), &needed) !=
      ERROR_SUCCESS) {
    return {};
  }
  bytes.resize(needed);
  return bytes;
}

std::vector<std::u16string> journal_texts() {
  std::vector<std::u16string> texts;
  // Keeps only the text of each recorded message box, in the order they were shown.
  for (const auto& box : winplat::testing::message_box_journal()) texts.push_back(box.text);
  return texts;
}

// What the page's code controls allow: 402, 404, 405, 406, 407.
std::vector<bool> code_controls(Scene page) {
  // Same order as the expected vectors below: fixed box, on box, label, edit, unlock.
  return {page.enabled(402), page.enabled(404), page.enabled(405), page.enabled(406), page.enabled(407)};
}

// Two openings of the real device sheet. The first fixes the code, switches it on and confirms it;
// the second checks the lock and its confirmed unlock.
TEST(UserCodePage, AFixedCodeReachesPrinterDataQumocIniAndTheNextJobAndStaysLocked) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  // Title of the sheet window, which each scripted step waits for.
  const std::u16string caption = machine.printer + u" Properties";
  std::vector<bool> first_controls;
  {
    // Each step waits for the named window and then acts. The script runs while PrinterPropertiesW
    // below keeps the sheet open.
    ScriptedUser user;
    user.then(Expect::sheet(caption), [](Scene& s) { s.tab(kTab); })
        .then(Expect::sheet(caption),
              [&](Scene& s) {
                Scene page = s.page();
                first_controls = code_controls(page);
                page.click(402);  // fixed for all users
                page.click(404);  // on
              })
        .then(Expect::sheet(caption), [](Scene& s) { s.page().type(406, u"12345678"); })
        .then(Expect::sheet(caption),
              [&](Scene& s) {
                // The picture is kept for a person to look at; no assertion reads it.
                winplat::testing::save_png(s.window(), picture_folder() / "user_code_page.png");
                s.ok();
              })
        .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDOK); });
    // Returns once the script has closed the sheet. Zero steps left means each expected window
    // appeared, in order.
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
    EXPECT_EQ(user.steps_left(), 0u);
  }
  // A fresh page: the code may be switched on; its edit waits for that.
  EXPECT_EQ(first_controls, (std::vector<bool>{true, true, true, false, true}));

  // On, locked and fixed.
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeFlag"), std::vector<BYTE>{7});
  // Expected UserCodeString: the eight digits as UTF-16LE. Byte 0 is '1' and byte 14 is '8'; every
  // odd byte and bytes 16 to 31 are zero.
  std::vector<BYTE> code(32, 0);
  for (int i = 0; i < 8; ++i) code[2 * i] = static_cast<BYTE>('1' + i);
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeString"), code);
  const std::u16string ini = u"C:\\WINDOWS\\system32\\qumoc.ini";
  // The same settings go to the printer's section of qumoc.ini, with the code as plain text.
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserCode"), u"1");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserCodeString"), u"12345678");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserCodeEnable"), u"1");

  // The next job printed carries the code.
  HDC dc = CreateDCW(nullptr, machine.printer.c_str(), nullptr, nullptr);
  // A real GDI job through the installed driver, so the spooled bytes come from the driver's own
  // job path.
  ASSERT_NE(dc, nullptr);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Accounted";
  const int job_id = StartDocW(dc, &doc);
  ASSERT_GT(job_id, 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // Raw spooled bytes of that job; the code is searched for right after a 0x08 byte.
  const std::vector<BYTE> stream = machine.root.job_bytes(machine.printer, static_cast<DWORD>(job_id));
  const std::string stream_text(stream.begin(), stream.end());
  EXPECT_NE(stream_text.find(std::string("\x08") + "12345678"), std::string::npos);

  // The next opening shows the code locked; Unlock asks first, and only OK unlocks it.
  std::vector<bool> locked;
  std::vector<bool> after_cancel;
  std::vector<bool> unlocked;
  std::u16string shown;
  // Counted before the second opening, so the size check below sees only its two unlock questions.
  const std::size_t boxes_before = winplat::testing::message_box_journal().size();
  {
    ScriptedUser user;
    user.then(Expect::sheet(caption), [](Scene& s) { s.tab(kTab); })
        .then(Expect::sheet(caption),
              [&](Scene& s) {
                locked = code_controls(s.page());
                shown = s.page().text(406);
                EXPECT_EQ(s.page().check(402), static_cast<UINT>(BST_CHECKED));
                EXPECT_EQ(s.page().check(404), static_cast<UINT>(BST_CHECKED));
                s.page().click(407);
              })
        .then(Expect::message_box(u"will be unlocked"), [](Scene& s) { s.answer(IDCANCEL); })
        .then(Expect::sheet(caption),
              [&](Scene& s) {
                after_cancel = code_controls(s.page());
                s.page().click(407);
              })
        .then(Expect::message_box(u"will be unlocked"), [](Scene& s) { s.answer(IDOK); })
        .then(Expect::sheet(caption), [&](Scene& s) {
          unlocked = code_controls(s.page());
          s.cancel();
        });
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
    EXPECT_EQ(user.steps_left(), 0u);
  }
  EXPECT_EQ(shown, u"12345678");
  // While locked, the fixed box and Unlock stay usable; the on box, label and edit do not.
  EXPECT_EQ(locked, (std::vector<bool>{true, false, false, false, true}));
  EXPECT_EQ(after_cancel, locked);
  EXPECT_EQ(unlocked, (std::vector<bool>{true, true, true, true, true}));
  const auto boxes = winplat::testing::message_box_journal();
  // The first question was answered Cancel and the last OK. The last one must carry the warning
  // style and the printer name as its caption.
  ASSERT_EQ(boxes.size(), boxes_before + 2);
  EXPECT_EQ(boxes.back().style, static_cast<UINT>(MB_ICONWARNING | MB_OKCANCEL));
  EXPECT_EQ(boxes.back().caption, machine.printer);
  // Cancelled: the lock stays in printer data.
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeFlag"), std::vector<BYTE>{7});
}

// Model B sheet. Each failing check must keep the page shown, and only the last accepted question
// lets the tab change.
TEST(UserCodePage, ACodeThatCannotBeUsedKeepsTheUserOnThePage) {
  SheetMachine machine(Model::B);
  auto printer = ui_test::open_printer(machine.printer);
  const std::u16string caption = machine.printer + u" Properties";
  std::vector<std::u16string> current_tabs;
  // Records whether the page holding edit 406 is still the one shown after each box.
  const auto still_here = [&](Scene& s) {
    current_tabs.push_back(s.page().item(406) != nullptr ? u"code" : u"other");
  };
  ScriptedUser user;
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(kTab); })
      .then(Expect::sheet(caption),
            [](Scene& s) {
              // Fixed for all, but not on.
              s.page().click(402);
              // Changing tab is what runs the check on leaving the page.
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"must be switched on"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              still_here(s);
              // Switching the code on answers the first complaint and frees the edit.
              s.page().click(404);
            })
      .then(Expect::sheet(caption),
            [](Scene& s) {
              // Pasted in: the edit itself takes only digits from the keyboard.
              SetDlgItemTextW(s.page().window(), 406, u"12a4");
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"one to eight digits"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              still_here(s);
              // Eight zeros pass the digit check, so only the confirmation question stands between
              // them and leaving.
              s.page().type(406, u"00000000");
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDCANCEL); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              // After Cancel the page stays, and the same question comes again on the next tab
              // change.
              still_here(s);
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption), [&](Scene& s) {
        // Options is shown now, so 406 is absent and "other" is recorded.
        still_here(s);
        s.cancel();
      });
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
  EXPECT_EQ(user.steps_left(), 0u);
  // Trace: after the on complaint, the digit complaint and the cancelled question the page stays
  // ("code"); after OK it is gone ("other").
  EXPECT_EQ(current_tabs, (std::vector<std::u16string>{u"code", u"code", u"code", u"other"}));
  // Four boxes: two complaints and two confirmation questions.
  EXPECT_EQ(journal_texts().size(), 4u);
  // Cancelled: nothing reached printer data.
  const std::vector<BYTE> flag = printer_value(printer.get(), u"UserCodeFlag");
  EXPECT_TRUE(flag.empty() || flag == std::vector<BYTE>{0});
}

}  // namespace
