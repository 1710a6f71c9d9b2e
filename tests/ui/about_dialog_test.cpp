// The About dialog and the service-switch editor on the control library's templates, driven by
// the scripted user: the hidden entry (a right double click with Ctrl and Shift on the hot spot),
// the editor's boxes, OK and Cancel, and the switch file written when the settings are saved;
// and the same way from the Options page of the installed driver's device sheet.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/device_settings.h"
#include "ui/context/sheet_context.h"
#include "ui/dialogs/about_dialog.h"

#include <winplat/ini.h>
#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/driver_ui.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using ui_test::Model;
using ui_test::UiMachine;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

// Handle of the control library's templates, copied from the fixture in prepare(). The free
// function about_shell cannot reach the fixture, so it reads this handle to load the editor
// template 113.
HMODULE g_templates = nullptr;
// The editor is titled with the function level of the setup ini.
constexpr char16_t kEditorTitle[] = u"Function Level 4.00";

// Reads back the SheetContext pointer that the shells store in DWLP_USER. It returns null for any
// message that arrives before WM_INITDIALOG has stored it.
SheetContext* sheet_of(HWND dialog) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// Shells as the property-sheet code gives them: the context in the dialog, the editor opened
// on command 1601, every message handed on.
INT_PTR CALLBACK switches_shell(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The lParam of WM_INITDIALOG is the DialogBoxParamW parameter, here the SheetContext. It is
  // stored first so that sheet_of finds it on this same message.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  SheetContext* sheet = sheet_of(dialog);
  // Messages that come before WM_INITDIALOG have no context yet. FALSE leaves them to the default
  // dialog handling.
  return sheet != nullptr ? ServiceSwitchesProc(sheet, dialog, message, wParam, lParam) : FALSE;
}

INT_PTR CALLBACK about_shell(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  SheetContext* sheet = sheet_of(dialog);
  // The editor runs modally on the same context before the command is handed on. AboutPageProc
  // therefore sees kOpenServiceSwitches only after the editor has closed, and finds in the context
  // whatever the editor changed.
  if (message == WM_COMMAND && LOWORD(wParam) == kOpenServiceSwitches) {
    DialogBoxParamW(g_templates, MAKEINTRESOURCEW(113), dialog, switches_shell, reinterpret_cast<LPARAM>(sheet));
  }
  return sheet != nullptr ? AboutPageProc(sheet, dialog, message, wParam, lParam) : FALSE;
}

// The control library's own templates.
class AboutDialogTest : public ui_test::TemplateSheetTest {
 protected:
  // The templates come from "dlgctl" and the texts from the "uilang_probe" language library.
  AboutDialogTest() : TemplateSheetTest({.language_library = "uilang_probe", .templates = "dlgctl"}) {}
  void prepare() override {
    g_templates = templates_;
    // Starts every test with a four-byte all-zero switch file. The bytes read after a save then
    // show only what SaveDeviceSettings wrote.
    std::ofstream(env_, std::ios::binary) << std::string(4, '\0');
  }
  // Opens template 112 through about_shell and returns the dialog's end code.
  INT_PTR run_about() { return run_dialog(112, about_shell); }
  // Reads the whole switch file as raw bytes, so a missing file gives an empty string.
  std::string switch_file() const {
    std::ifstream in(env_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The host path of the file the driver sees at that machine path. Base classes are built before
  // members, so machine_ already exists when this initialiser runs.
  std::filesystem::path env_ = machine_.host(u"C:\\WINDOWS\\system32\\qvsc717f.env");
};

TEST_F(AboutDialogTest, CtrlShiftRightDoubleClickOnTheHotSpotOpensTheEditorWhoseOkWritesTheSwitchFile) {
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpUserCode = 1;
  // Ten bytes are the four UTF-16 characters and their terminator.
  std::memcpy(d.dmpUserCodeString, u"4711", 10);
  // Opening the editor toggles bit 0x80 of this byte, so the starting value is kept for
  // comparison.
  const BYTE image_correct = d.dmpImageCorrect;
  std::u16string about_word;
  std::u16string editor_word;
  ScriptedUser user;
  user.then(Expect::dialog(u"[0:1910]"),
            [](Scene& s) {
              EXPECT_EQ(s.text(1536), u"[0:2702]4711");
              EXPECT_EQ(s.text(1543), u"");
              // Without both keys, or with the keys elsewhere, nothing opens: the next step
              // finds the About dialog still on top.
              s.right_double_click(1535, {VK_CONTROL});
              s.right_double_click(1535);
              s.right_double_click(1, {VK_CONTROL, VK_SHIFT});
            })
      .then(Expect::dialog(u"[0:1910]"), [](Scene& s) { s.right_double_click(1535, {VK_CONTROL, VK_SHIFT}); })
      .then(Expect::dialog(kEditorTitle),
            [](Scene& s) {
              // A word of zero is shown bracketed, as "[ 0 ]".
              EXPECT_EQ(s.text(1635), u"[ 0 ]");
              // These two boxes together give 0x80000001. The next step reads the word back while
              // the editor is still open.
              s.click(1602);
              s.click(1633);
            })
      .then(Expect::dialog(kEditorTitle),
            [&editor_word](Scene& s) {
              editor_word = s.text(1635);
              s.ok();
            })
      .then(Expect::dialog(u"[0:1910]"), [&about_word](Scene& s) {
        about_word = s.text(1543);
        s.ok();
      });
  EXPECT_EQ(run_about(), IDOK);
  EXPECT_EQ(editor_word, u"[ 80000001 ]");
  // The About box shows the same word in hex, with no brackets and no prefix.
  EXPECT_EQ(about_word, u"80000001");
  EXPECT_EQ(d.dmpServiceSwitches, 0x80000001u);
  // One opening toggles the bit once, whether the editor ends with OK or Cancel.
  EXPECT_EQ(d.dmpImageCorrect, image_correct ^ 0x80);
  SaveDeviceSettings(sheet_.get());
  // 0x80000001 stored little-endian is the bytes 01 00 00 80.
  EXPECT_EQ(switch_file(), std::string("\x01\x00\x00\x80", 4));
}

TEST_F(AboutDialogTest, CancelKeepsTheWordButStillFlipsTheImageCorrection) {
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmpServiceSwitches = 0x10;
  const BYTE image_correct = d.dmpImageCorrect;
  ScriptedUser user;
  user.then(Expect::dialog(u"[0:1910]"), [](Scene& s) { s.right_double_click(1535, {VK_SHIFT, VK_CONTROL}); })
      .then(Expect::dialog(kEditorTitle),
            [](Scene& s) {
              // Box 1606 reflects bit 0x10 of the word set above.
              EXPECT_EQ(s.check(1606), static_cast<UINT>(BST_CHECKED));
              s.click(1606);
              // Cancel drops the unticked box, so the About box still shows "10".
              s.cancel();
            })
      .then(Expect::dialog(u"[0:1910]"), [](Scene& s) {
        EXPECT_EQ(s.text(1543), u"10");
        s.right_double_click(1535, {VK_SHIFT, VK_CONTROL});
      })
      .then(Expect::dialog(kEditorTitle), [](Scene& s) { s.cancel(); })
      .then(Expect::dialog(u"[0:1910]"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(run_about(), IDOK);
  EXPECT_EQ(d.dmpServiceSwitches, 0x10u);
  // Two openings toggle bit 0x80 twice, which brings the byte back to its start value.
  EXPECT_EQ(d.dmpImageCorrect, image_correct);  // opened twice
}

TEST_F(AboutDialogTest, WithoutPermissionTheBoxesShowTheWordButCannotBeChanged) {
  sheet_->scDevMode->dmpServiceSwitches = 0x3;
  // With this flag the editor shows the word, but its boxes are disabled.
  sheet_->scFlags |= kSheetNoPermission;
  ScriptedUser user;
  user.then(Expect::dialog(u"[0:1910]"), [](Scene& s) { s.right_double_click(1535, {VK_CONTROL, VK_SHIFT}); })
      .then(Expect::dialog(kEditorTitle),
            [](Scene& s) {
              EXPECT_FALSE(s.enabled(1602));
              EXPECT_FALSE(s.enabled(1633));
              // Bit 0x1 and bit 0x2 are both set in 0x3, so box 1603 shows checked even though it
              // cannot be changed.
              EXPECT_EQ(s.check(1603), static_cast<UINT>(BST_CHECKED));
              s.ok();
            })
      .then(Expect::dialog(u"[0:1910]"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(run_about(), IDOK);
  // OK on a read-only editor writes nothing back.
  EXPECT_EQ(sheet_->scDevMode->dmpServiceSwitches, 0x3u);
}

// ---- From the device sheet ----------------------------------------------------------------------

TEST(AboutDialogInTheSheet, TheOptionsPagesAboutOpensTheEditorWhoseOkWritesTheSwitchFileWithTheSheet) {
  ui_test::SheetMachine machine(Model::A);
  const auto env = machine.root.host_path_of(u"C:\\WINDOWS\\system32\\qvsc717f.env");
  // The same four-byte zero file as the fixture uses, written through the machine's host mapping.
  std::ofstream(env, std::ios::binary) << std::string(4, '\0');
  auto printer = ui_test::open_printer(machine.printer);
  const std::u16string caption = machine.printer + u" Properties";
  std::u16string model_line;
  std::u16string about_word;
  std::u16string editor_word;
  ScriptedUser user;
  // Item 318 on the device sheet's first page opens the About dialog.
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(318); })
      .then(Expect::dialog(u"About"),
            [&](Scene& s) {
              model_line = s.text(1532);
              EXPECT_EQ(s.text(1535), u"Driver software");
              EXPECT_EQ(s.text(1543), u"");
              ui_test::save_picture(s.window(), "about_dialog.png");
              s.right_double_click(1535, {VK_CONTROL, VK_SHIFT});
            })
      .then(Expect::dialog(kEditorTitle),
            [](Scene& s) {
              EXPECT_EQ(s.text(1634), u"Service switches");
              EXPECT_EQ(s.text(1602), u"Switch 0");
              s.click(1602);
              s.click(1633);
            })
      .then(Expect::dialog(kEditorTitle),
            [&](Scene& s) {
              editor_word = s.text(1635);
              ui_test::save_picture(s.window(), "service_switches.png");
              s.ok();
            })
      .then(Expect::dialog(u"About"),
            [&](Scene& s) {
              about_word = s.text(1543);
              s.ok();
            })
      .then(Expect::sheet(caption), [](Scene& s) { s.ok(); });
  // Runs the device sheet modally until the script ends it with OK.
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
  // Zero steps left means every expected window appeared in order.
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(model_line.empty());
  EXPECT_EQ(editor_word, u"[ 80000001 ]");
  EXPECT_EQ(about_word, u"80000001");
  std::ifstream in(env, std::ios::binary);
  // Nothing here calls SaveDeviceSettings; the file is written by the sheet's own OK.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x01\x00\x00\x80", 4));
}

// ---- The module check when the dialog opens -----------------------------------------------------

// The installed modules differ from the core versions: every opening of the About dialog, from
// the Basic and Etc pages of the document sheet and the Options page of the device sheet, warns
// once; the texts rebuilt after the hidden entry do not warn again.
TEST(AboutDialogInTheSheet, EachOpeningChecksTheModuleVersionsOnce) {
  ui_test::SheetMachine machine(Model::A);
  const std::u16string setup = machine.root.driver_directory() + u"qvsg717f.ini";
  // A module version that differs from the core version makes each opening of the About dialog
  // warn.
  ASSERT_TRUE(WritePrivateProfileStringW(u"Module Version", u"gfxdrv_a.dll", u"1.01", setup.c_str()));
  auto printer = ui_test::open_printer(machine.printer);
  const std::u16string caption = machine.caption();
  // Counts the warnings in the message box journal, which keeps growing across both sheets below.
  const auto warnings = [] {
    int count = 0;
    for (const auto& box : winplat::testing::message_box_journal()) {
      if (box.text.find(u"install the driver again") != std::u16string::npos) ++count;
    }
    return count;
  };
  int after_basic = -1;
  int after_rebuild = -1;
  ScriptedUser user;
  // Command 133 on the Basic page opens the About dialog; the warning box comes before the dialog
  // appears.
  user.then(Expect::sheet(caption), [](Scene& s) { PostMessageW(s.page().window(), WM_COMMAND, 133, 0); })
      .then(Expect::message_box(u"install the driver again"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::dialog(u"About"), [&](Scene& s) {
        // Counted while the About dialog is open, so only the Basic page's opening is included: 1.
        after_basic = warnings();
        s.ok();
      })
      .then(Expect::sheet(caption), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::sheet(caption), [](Scene& s) { s.page().click(938); })
      .then(Expect::message_box(u"install the driver again"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::dialog(u"About"), [](Scene& s) { s.right_double_click(1535, {VK_CONTROL, VK_SHIFT}); })
      .then(Expect::dialog(kEditorTitle), [](Scene& s) { s.cancel(); })
      .then(Expect::dialog(u"About"), [&](Scene& s) {
        // 2 is the Basic opening plus the Etc opening. Rebuilding the texts after the cancelled
        // editor added none.
        after_rebuild = warnings();
        s.ok();
      })
      .then(Expect::sheet(caption), [](Scene& s) { s.ok(); });
  // The output buffer is zeroed and sized for the driver's DEVMODE. No input DEVMODE is given.
  std::vector<BYTE> out(ui_test::kDevmodeBytes, 0);
  EXPECT_EQ(ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(after_basic, 1);
  EXPECT_EQ(after_rebuild, 2);

  ScriptedUser device;
  device.then(Expect::sheet(caption), [](Scene& s) { s.page().click(318); })
      .then(Expect::message_box(u"install the driver again"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::dialog(u"About"), [](Scene& s) { s.ok(); })
      .then(Expect::sheet(caption), [](Scene& s) { s.ok(); });
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
  EXPECT_EQ(device.steps_left(), 0u);
  // One warning from each of the three openings: Basic, Etc and the device sheet's Options page.
  EXPECT_EQ(warnings(), 3);
}

}  // namespace
