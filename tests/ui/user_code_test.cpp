// The User code page's rules (which controls may be used, the checks on leaving and showing the
// page, unlock and lock) with the code's way into printer data, qumoc.ini and the next job; the
// service-switch word of the editor and the switch file its OK leads to; and the page itself in
// the installed driver's device sheet, as an administrator uses it.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/device_settings.h"
#include "ui/context/sheet_context.h"
#include "ui/context/user_code.h"

#include "grfront/job/attribute_bytes.h"
#include "rules/merge.h"

#include <winplat/driver_ui.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;
using ui_test::UiMachine;

using SheetPtr = ui_test::SheetContextPtr;

// Sheet context for model A, opened once per test and reused by each of its cases.
struct Session : ui_test::UiSheet {
  Session() : UiSheet(Model::A, {}, "uilang_probe") {}
};

// Message-box texts in recorded order. The rule tests see them as bracketed references such as
// [0:3077].
std::vector<std::u16string> journal_texts() {
  std::vector<std::u16string> texts;
  for (const auto& box : winplat::testing::message_box_journal()) texts.push_back(box.text);
  return texts;
}

using ui_test::printer_value;

// The stream of a one-page job printed on the printer as an application prints it; empty when
// the job could not be printed.
std::string print_one_page(const winplat::testing::MachineRoot& root, const std::u16string& printer) {
  // Prints through the platform as an application would; a job id of 0 means nothing was printed.
  const DWORD job = ui_test::print_one_page(printer, nullptr, u"Accounted");
  if (job == 0) return {};
  const std::vector<BYTE> stream = root.job_bytes(printer, job);
  return std::string(stream.begin(), stream.end());
}

// Feeds user_code_controls each mix of write right, local printer, flag byte, lock and on value,
// then checks all five controls.
TEST(UserCodeTest, TheCodeControlsFollowTheLockAndTheRights) {
  struct Case {
    const char* name;
    int may_write;
    int local;
    BYTE flag;
    int locked;
    BYTE code_on;
    UserCodeControls expected;  // 402, 404, 405, 406, 407
  };
  // With both rights and no lock, all five controls are free, and only the edit follows the on
  // value. A lock closes the on box, label and edit. A connection loses the fixed box. A
  // connection with flag 4, or a printer without the right to write, leaves nothing usable.
  const Case cases[] = {
      {"local administrator", 1, 1, 0, 0, 1, {true, true, true, true, true}},
      {"code off: no edit", 1, 1, 0, 0, 0, {true, true, true, false, true}},
      {"locked code", 1, 1, 3, 1, 1, {true, false, false, false, true}},
      {"connection", 1, 0, 0, 0, 1, {false, true, true, true, true}},
      {"connection with a fixed code", 1, 0, 4, 0, 1, {false, false, false, false, false}},
      {"no right to write", 0, 1, 0, 0, 1, {false, false, false, false, false}},
  };
  Session session;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row uses the same context, so every field the rule reads is set again before the call.
    SheetContext& s = *session.sheet;
    s.scMayWritePrinter = c.may_write;
    s.scLocalPrinter = c.local;
    s.scSettings->sbUserCodeFlag = c.flag;
    s.scUserCodeOn = c.locked;
    s.scDevMode->dmpUserCode = c.code_on;
    const UserCodeControls got = user_code_controls(&s);
    EXPECT_EQ(got.fixed_box, c.expected.fixed_box);
    EXPECT_EQ(got.on_box, c.expected.on_box);
    EXPECT_EQ(got.label, c.expected.label);
    EXPECT_EQ(got.edit, c.expected.edit);
    EXPECT_EQ(got.unlock, c.expected.unlock);
  }
}

// Covers check_user_code on leaving and on showing the page: which boxes it raises, whether it
// accepts, and which code it keeps.
TEST(UserCodeTest, LeavingOrShowingThePageChecksTheCode) {
  struct Case {
    const char* name;
    int fixed;
    BYTE on;
    const char16_t* text;
    UserCodeCheck when;
    int answer;  // to 3076, when it is asked
    BOOL accepted;
    std::vector<std::u16string> messages;
    const char16_t* stored;  // dmpUserCodeString afterwards
  };
  // Rejected rows keep "old". Eight zeros are stored after the 3076 question is answered OK. A
  // valid code when shown asks nothing. Nine digits are stored as the first eight.
  const Case cases[] = {
      {"fixed but off", 1, 0, u"123", UserCodeCheck::Leave, IDOK, FALSE, {u"[0:3077]"}, u"old"},
      {"on and empty", 0, 1, u"", UserCodeCheck::Show, IDOK, FALSE, {u"[0:3078]"}, u"old"},
      {"a letter pasted in", 0, 1, u"12a4", UserCodeCheck::Leave, IDOK, FALSE, {u"[0:3078]"}, u"old"},
      {"eight zeros", 1, 1, u"00000000", UserCodeCheck::Leave, IDOK, TRUE, {u"[0:3076]"}, u"00000000"},
      {"the question cancelled", 0, 1, u"4711", UserCodeCheck::Leave, IDCANCEL, FALSE, {u"[0:3076]"}, u"old"},
      {"shown: no question", 0, 1, u"4711", UserCodeCheck::Show, IDOK, TRUE, {}, u"4711"},
      {"off and empty", 0, 0, u"", UserCodeCheck::Show, IDOK, TRUE, {}, u""},
      {"nine digits: eight taken", 0, 1, u"123456789", UserCodeCheck::Show, IDOK, TRUE, {}, u"12345678"},
  };
  Session session;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the recorded user state, so the journal comparison below sees only this case's boxes.
    winplat::testing::reset_user_state();
    SheetContext& s = *session.sheet;
    s.scUserCodeFixed = c.fixed;
    s.scDevMode->dmpUserCode = c.on;
    // u"old" is four UTF-16 units with its terminator, 8 bytes. A rejected case can thus be told
    // apart from one that stored a code.
    std::memcpy(s.scDevMode->dmpUserCodeString, u"old", 8);
    ScriptedUser user([](const std::string&) {});
    for (const auto& text : c.messages) {
      // Only the 3076 question uses the row's answer; every other box is dismissed with OK.
      const int answer = text == u"[0:3076]" ? c.answer : IDOK;
      user.then(Expect::message_box(text), [answer](Scene& scene) { scene.answer(answer); });
    }
    // The last argument is true here. The check after the loop passes false, the case where the
    // code controls are locked.
    EXPECT_EQ(check_user_code(&s, nullptr, c.text, c.when, true), c.accepted);
    EXPECT_EQ(journal_texts(), c.messages);
    EXPECT_EQ(std::u16string(s.scDevMode->dmpUserCodeString), c.stored);
  }
  // Leaving with the code controls locked asks nothing.
  winplat::testing::reset_user_state();
  session.sheet->scUserCodeFixed = 0;
  EXPECT_TRUE(check_user_code(session.sheet.get(), nullptr, u"42", UserCodeCheck::Leave, false));
  EXPECT_TRUE(journal_texts().empty());
}

// The same way from page to job as the page test, but calling the page's functions directly on a
// sheet context.
TEST(UserCodeTest, AFixedCodeReachesPrinterDataQumocIniAndTheNextJob) {
  Session session;
  SheetContext& s = *session.sheet;
  // The controls test shows that both rights are needed for the fixed box and the code to be
  // usable.
  ASSERT_EQ(s.scMayWritePrinter, 1);
  ASSERT_EQ(s.scLocalPrinter, 1);
  s.scUserCodeFixed = 1;
  s.scDevMode->dmpUserCode = 1;
  {
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3076]"), [](Scene& scene) { scene.answer(IDOK); });
    ASSERT_TRUE(check_user_code(&s, nullptr, u"12345678", UserCodeCheck::Leave, true));
  }
  // The page's apply locks the code; the sheet's commit saves the device settings.
  lock_applied_user_code(&s);
  EXPECT_EQ(s.scUserCodeOn, 1);
  // Marks the page applied, as the sheet's commit sees it, before saving.
  s.scFlags |= kSheetPageApplied;
  SaveDeviceSettings(&s);

  EXPECT_EQ(printer_value(session.printer.get(), u"UserCodeFlag"), std::vector<BYTE>{7});
  std::vector<BYTE> code(32, 0);
  for (int i = 0; i < 8; ++i) code[2 * i] = static_cast<BYTE>('1' + i);
  EXPECT_EQ(printer_value(session.printer.get(), u"UserCodeString"), code);
  const std::u16string ini = u"C:\\WINDOWS\\system32\\qumoc.ini";
  EXPECT_EQ(ui_test::ini_value({}, ini, session.machine.printer, u"UserCode"), u"1");
  EXPECT_EQ(ui_test::ini_value({}, ini, session.machine.printer, u"UserCodeString"), u"12345678");
  EXPECT_EQ(ui_test::ini_value({}, ini, session.machine.printer, u"UserCodeEnable"), u"1");

  // A job's DEVMODE, merged by the engine as every job's is, takes the code from there, and the
  // job's user item carries it.
  DRIVER_DEVMODE job = ui_test::engine_defaults(Model::A, session.printer.get());
  ASSERT_TRUE(uirules::MergeDevmode(session.module.get(), &job, nullptr, session.printer.get()));
  EXPECT_EQ(job.dmpUserCode, 1);
  // First called with null to get the size, then again to fill the buffer; the second call must
  // return the same size.
  std::vector<BYTE> item(JobUserItem(nullptr, &job));
  ASSERT_EQ(JobUserItem(item.data(), &job), item.size());
  const std::string bytes(item.begin(), item.end());
  EXPECT_NE(bytes.find(std::string("\x08") + "12345678"), std::string::npos);

  // The next job printed on the printer carries it.
  const std::u16string printed = u"Quelm Printed";
  // A second installed printer, set up by saving straight from a sheet context, shows that its
  // next printed job carries the code.
  session.machine.root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), printed);
  {
    ui_test::PrinterPtr printer = ui_test::open_printer(printed);
    SheetPtr sheet = ui_test::open_sheet(session.module.get(), printed, printer.get());
    sheet->scUserCodeFixed = 1;
    sheet->scDevMode->dmpUserCode = 1;
    // 18 bytes: eight digits plus the terminator, nine UTF-16 units.
    std::memcpy(sheet->scDevMode->dmpUserCodeString, u"12345678", 18);
    sheet->scUserCodeOn = 1;
    sheet->scFlags |= kSheetPageApplied;
    SaveDeviceSettings(sheet.get());
  }
  EXPECT_NE(print_one_page(session.machine.root, printed).find(std::string("\x08") + "12345678"), std::string::npos);

  // The next sheet shows the code locked until it is unlocked with a confirmation.
  SheetPtr again = session.new_sheet();
  EXPECT_EQ(again->scUserCodeOn, 1);
  EXPECT_FALSE(user_code_controls(again.get()).edit);
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3075]"), [](Scene& scene) { scene.answer(IDCANCEL); })
      .then(Expect::message_box(u"[0:3075]"), [](Scene& scene) { scene.answer(IDOK); });
  // Answered Cancel, unlock returns false and the lock stays; answered OK, it returns true and the
  // edit becomes usable.
  EXPECT_FALSE(unlock_user_code(again.get(), nullptr));
  EXPECT_EQ(again->scUserCodeOn, 1);
  EXPECT_TRUE(unlock_user_code(again.get(), nullptr));
  EXPECT_TRUE(user_code_controls(again.get()).edit);
  const auto boxes = winplat::testing::message_box_journal();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().style, static_cast<UINT>(MB_ICONWARNING | MB_OKCANCEL));
}

// Covers the bit packing of the 32 service-switch boxes, the word's text forms, the image-correct
// toggle and the file the word is saved to.
TEST(UserCodeTest, TheSwitchWordOfTheBoxesAndTheFileItIsSavedTo) {
  bool checked[kSwitchCount] = {};
  checked[0] = checked[31] = true;
  // Box 0 gives bit 0 and box 31 gives bit 31: 0x00000001 | 0x80000000 = 0x80000001.
  const DWORD word = switch_word_of(checked);
  EXPECT_EQ(word, 0x80000001u);
  // These expectations tie id 1602 to box 0 and id 1633 to box 31.
  EXPECT_TRUE(switch_is_set(word, 1602));
  EXPECT_TRUE(switch_is_set(word, 1633));
  EXPECT_FALSE(switch_is_set(word, 1603));
  EXPECT_FALSE(switch_is_set(word, 1634));
  WCHAR text[32];
  format_switch_word_in_brackets(word, text);
  EXPECT_EQ(std::u16string(text), u"[ 80000001 ]");
  // Plain form in lowercase hex with no leading zeros; a zero word gives an empty text.
  format_switch_word(word, text);
  EXPECT_EQ(std::u16string(text), u"80000001");
  format_switch_word(0, text);
  EXPECT_EQ(std::u16string(text), u"");
  format_switch_word_in_brackets(0x1a, text);
  EXPECT_EQ(std::u16string(text), u"[ 1a ]");

  Session session;
  const auto env = session.machine.host(u"C:\\WINDOWS\\system32\\qvsc717f.env");
  // Four zero bytes, so the file exists and anything different after saving comes from the word.
  std::ofstream(env, std::ios::binary) << std::string(4, '\0');
  SheetContext& s = *session.sheet;
  const BYTE image_correct = s.scDevMode->dmpImageCorrect;
  // Each toggle flips bit 0x80, so two toggles restore the value.
  toggle_image_correct(&s);
  EXPECT_EQ(s.scDevMode->dmpImageCorrect, image_correct ^ 0x80);
  toggle_image_correct(&s);
  EXPECT_EQ(s.scDevMode->dmpImageCorrect, image_correct);
  // The editor's OK stores the word; saving the device settings writes it to the switch file.
  s.scDevMode->dmpServiceSwitches = word;
  SaveDeviceSettings(&s);
  std::ifstream in(env, std::ios::binary);
  // The word is stored little-endian: 0x80000001 becomes the bytes 01 00 00 80.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x01\x00\x00\x80", 4));
}

// ---- The page in the device sheet ----------------------------------------------------------------

constexpr char16_t kTab[] = u"User Code";

// What the page's code controls allow: 402, 404, 405, 406, 407.
std::vector<bool> code_controls(Scene page) {
  // Same order as UserCodeControls above (fixed box, on box, label, edit, unlock), so page vectors
  // can be read against the rule table.
  return {page.enabled(402), page.enabled(404), page.enabled(405), page.enabled(406), page.enabled(407)};
}

// The rule test's flow again, this time through the real sheet of the installed driver.
TEST(UserCodePage, AFixedCodeReachesPrinterDataQumocIniAndTheNextJobAndStaysLocked) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  // Window title that each scripted step waits for.
  const std::u16string caption = machine.caption();
  std::vector<bool> first_controls;
  {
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
                // Saved for a person to look at; nothing compares it.
                ui_test::save_picture(s.window(), "user_code_page.png");
                s.ok();
              })
        .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDOK); });
    // Returns once the script has closed the sheet; no steps may be left over.
    EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
    EXPECT_EQ(user.steps_left(), 0u);
  }
  // A fresh page: the code may be switched on; its edit waits for that.
  EXPECT_EQ(first_controls, (std::vector<bool>{true, true, true, false, true}));

  // On, locked and fixed.
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeFlag"), std::vector<BYTE>{7});
  std::vector<BYTE> code(32, 0);
  for (int i = 0; i < 8; ++i) code[2 * i] = static_cast<BYTE>('1' + i);
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeString"), code);
  const std::u16string ini = u"C:\\WINDOWS\\system32\\qumoc.ini";
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserCode"), u"1");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserCodeString"), u"12345678");
  EXPECT_EQ(ui_test::ini_value({}, ini, machine.printer, u"UserCodeEnable"), u"1");

  // The next job printed carries the code.
  EXPECT_NE(print_one_page(machine.root, machine.printer).find(std::string("\x08") + "12345678"), std::string::npos);

  // The next opening shows the code locked; Unlock asks first, and only OK unlocks it.
  std::vector<bool> locked;
  std::vector<bool> after_cancel;
  std::vector<bool> unlocked;
  std::u16string shown;
  // Counted first, so the size check sees only the two unlock questions from this opening.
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
  // Matches the "locked code" row of the controls table.
  EXPECT_EQ(locked, (std::vector<bool>{true, false, false, false, true}));
  EXPECT_EQ(after_cancel, locked);
  EXPECT_EQ(unlocked, (std::vector<bool>{true, true, true, true, true}));
  const auto boxes = winplat::testing::message_box_journal();
  ASSERT_EQ(boxes.size(), boxes_before + 2);
  EXPECT_EQ(boxes.back().style, static_cast<UINT>(MB_ICONWARNING | MB_OKCANCEL));
  EXPECT_EQ(boxes.back().caption, machine.printer);
  // Cancelled: the lock stays in printer data.
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeFlag"), std::vector<BYTE>{7});
}

// Model B sheet. Every check that fails keeps the page shown until the code is accepted.
TEST(UserCodePage, ACodeThatCannotBeUsedKeepsTheUserOnThePage) {
  SheetMachine machine(Model::B);
  auto printer = ui_test::open_printer(machine.printer);
  const std::u16string caption = machine.caption();
  std::vector<std::u16string> current_tabs;
  // Records whether edit 406, and so the code page, is still shown after each box.
  const auto still_here = [&](Scene& s) {
    current_tabs.push_back(s.page().item(406) != nullptr ? u"code" : u"other");
  };
  ScriptedUser user;
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(kTab); })
      .then(Expect::sheet(caption),
            [](Scene& s) {
              // Fixed for all, but not on.
              s.page().click(402);
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"must be switched on"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              still_here(s);
              s.page().click(404);
            })
      .then(Expect::sheet(caption),
            [](Scene& s) {
              // Pasted in: the edit itself takes only digits from the keyboard.
              SetDlgItemTextW(s.page().window(), 406, u"12a4");
              // The tab change runs the leave check on the pasted text.
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"one to eight digits"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              still_here(s);
              s.page().type(406, u"00000000");
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDCANCEL); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              still_here(s);
              s.tab(u"Options");
            })
      .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption), [&](Scene& s) {
        still_here(s);
        s.cancel();
      });
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
  EXPECT_EQ(user.steps_left(), 0u);
  // Three failures keep the page; only the confirmed question lets Options take over.
  EXPECT_EQ(current_tabs, (std::vector<std::u16string>{u"code", u"code", u"code", u"other"}));
  // Two complaints and two confirmation questions.
  EXPECT_EQ(journal_texts().size(), 4u);
  // Cancelled: nothing reached printer data.
  const std::vector<BYTE> flag = printer_value(printer.get(), u"UserCodeFlag");
  EXPECT_TRUE(flag.empty() || flag == std::vector<BYTE>{0});
}

}  // namespace
