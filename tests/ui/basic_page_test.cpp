// The Basic page, the user paper size dialog, the Etc page and the language and unit dialog,
// used through the document sheet as a person uses them: papers the chosen source cannot feed,
// the custom size in millimetres and inches, the language chosen for the next sheet, the Etc
// options, the watermark list ini at apply, and a job printed with what the sheet handed back.
#include "printed_job.h"
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/dialogs/user_size_dialog.h"

#include "qumoc/attributes.h"
#include "qumoc/decoder.h"

#include <winplat/comctl.h>
#include <winplat/gdi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

// Paper list positions (the same list on both models) and source list positions.
constexpr int kA5Item = 2;
constexpr int kPostcardItem = 7;
constexpr int kCustomItem = 19;
constexpr int kBaseTrayItem = 1;
constexpr int kOptionTrayItem = 2;

std::string model_prefix(Model model) { return model == Model::A ? "a_" : "b_"; }

// Picks an item of a drop-down list as a person does with the keyboard: a click drops the list,
// the arrow keys move through it and Enter takes the item. (The templates' drop-down lists are
// one item high, so the item is not always there to be clicked.)
void pick(Scene page, int id, int index) {
  const auto current = static_cast<int>(page.selection(id));
  page.click(id);
  for (int i = current; i < index; ++i) page.key(VK_DOWN);
  for (int i = current; i > index; --i) page.key(VK_UP);
  page.key(VK_RETURN);
}

SheetContext* context_of(const Scene& page) {
  return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page.window(), DWLP_USER));
}

// The whole driver of a model on a machine, its document sheet opened by an application.
struct DocumentSheet {
  explicit DocumentSheet(Model m, const std::string& language_library = "") : machine(m, language_library) {
    printer = ui_test::open_printer(machine.printer);
  }
  std::u16string caption() const { return machine.caption(); }
  // Opens the sheet with the script (and the caller's DEVMODE, when given); the DEVMODE it hands
  // back is in `out`.
  LONG run(ScriptedUser& user, const std::vector<BYTE>& in = {}) {
    out.assign(kDevmodeBytes, 0);
    const LONG result = ui_test::document_properties(printer.get(), machine.printer, out.data(),
                                                     in.empty() ? nullptr : in.data(), DM_IN_PROMPT | DM_OUT_BUFFER);
    EXPECT_EQ(user.steps_left(), 0u);
    return result;
  }
  const DRIVER_DEVMODE& result() const { return *reinterpret_cast<const DRIVER_DEVMODE*>(out.data()); }
  bool set_printer_data(const std::u16string& value, DWORD type, const std::vector<BYTE>& bytes) {
    return ui_test::set_printer_value(printer.get(), value, type, bytes.data(), static_cast<DWORD>(bytes.size()));
  }

  SheetMachine machine;
  ui_test::PrinterPtr printer;
  std::vector<BYTE> out;
};

using ui_test::first_command;

// ---- Paper against source ------------------------------------------------------------------

class BasicPageSource : public ::testing::TestWithParam<Model> {};

TEST_P(BasicPageSource, APaperTheOptionTrayCannotFeedIsWarnedAboutAndTheOldPaperStays) {
  DocumentSheet sheet(GetParam());
  // Option tray 1 installed.
  ASSERT_TRUE(sheet.set_printer_data(u"TrayInfo", REG_BINARY, {0x01, 0x00}));
  LRESULT paper_before = -1;
  LRESULT paper_after = -1;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        paper_before = s.page().selection(111);
        pick(s.page(), 123, kOptionTrayItem);
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kA5Item); })
      .then(Expect::message_box(u"cannot be fed from the optional tray"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        paper_after = s.page().selection(111);
        s.ok();
      });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_NE(paper_before, kA5Item);
  EXPECT_EQ(paper_after, paper_before);
  EXPECT_NE(sheet.result().dmPaperSize, 11);
  EXPECT_EQ(sheet.result().dmDefaultSource, 273);
}

// With fit-to-paper on, the paper fed is the fit-to-paper target: the check weighs that one.
TEST(BasicPage, WithFitToPaperOnTheTargetIsCheckedNotTheNewPaper) {
  DocumentSheet sheet(Model::A);
  ASSERT_TRUE(sheet.set_printer_data(u"TrayInfo", REG_BINARY, {0x01, 0x00}));
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 123, kOptionTrayItem); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) {
        DRIVER_DEVMODE& d = *context_of(s.page())->scDevMode;
        d.dmpFitToPaper = 1;
        d.dmpFitPaper = 9;  // A4, which option tray 1 feeds
        pick(s.page(), 111, kA5Item);
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
  EXPECT_EQ(sheet.result().dmPaperSize, 11);
  EXPECT_EQ(sheet.result().dmDefaultSource, 273);
}

TEST_P(BasicPageSource, ThePostcardFromTheBaseTrayMovesToTheMultiPurposeTrayOnOk) {
  DocumentSheet sheet(GetParam());
  std::u16string source_shown;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 123, kBaseTrayItem); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kPostcardItem); })
      .then(Expect::message_box(u"can only be fed from the Multi-purpose tray"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        source_shown = s.page().text(123);
        ui_test::save_picture(s.window(), model_prefix(GetParam()) + "basic_page_postcard.png");
        s.ok();
      });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_EQ(sheet.result().dmPaperSize, 43);
  EXPECT_EQ(sheet.result().dmDefaultSource, 289);
  EXPECT_EQ(source_shown, u"Multi-purpose tray");
  EXPECT_EQ(sheet.result().dmpPageFlags & 0x80, 0x80) << "the postcard's page flag";
}

INSTANTIATE_TEST_SUITE_P(Models, BasicPageSource, ::testing::Values(Model::A, Model::B),
                         [](const auto& info) { return info.param == Model::A ? "ModelA" : "ModelB"; });

// A source the DEVMODE names that is not installed (an option tray taken out) gives way to
// automatic selection when the page is shown.
TEST(BasicPage, ASourceNoLongerInstalledBecomesAutomaticSelection) {
  DocumentSheet sheet(Model::A);
  SheetContext* context = nullptr;
  SHORT source_shown = 0;
  LRESULT item_shown = -1;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        context = context_of(s.page());
        context->scDevMode->dmDefaultSource = 275;  // option tray 3, not installed
        s.tab(u"Etc");
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Basic"); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        source_shown = context->scDevMode->dmDefaultSource;
        item_shown = s.page().selection(123);
        s.cancel();
      });
  ASSERT_EQ(sheet.run(user), IDCANCEL);
  EXPECT_EQ(source_shown, 7);
  EXPECT_EQ(item_shown, 0);
}

// Leaving the page checks the copies and the user ID; a refusal keeps the user on the page, and
// the copies typed are taken into the working DEVMODE whatever the answer.
TEST(BasicPage, LeavingWithBadCopiesOrUserIdWarnsAndStaysOnThePage) {
  DocumentSheet sheet(Model::A);
  std::vector<bool> still_on_basic;
  SHORT copies_kept = -1;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().type(117, u"0"); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::message_box(u"Please enter a number of copies from 1 to 999."), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        still_on_basic.push_back(s.page().item(111) != nullptr);
        copies_kept = context_of(s.page())->scDevMode->dmCopies;
        s.page().type(117, u"12");
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().type(130, u"AB-1"); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::message_box(u"only letters and digits"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        still_on_basic.push_back(s.page().item(111) != nullptr);
        s.page().type(130, u"AB1");
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        still_on_basic.push_back(s.page().item(111) != nullptr);
        s.ok();
      });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_EQ(still_on_basic, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(copies_kept, 0);
  EXPECT_EQ(sheet.result().dmCopies, 12);
  EXPECT_EQ(std::u16string(sheet.result().dmpUserId), u"AB1");
}

// ---- User paper size -----------------------------------------------------------------------

TEST(UserSizeDialog, CancelKeepsThePaperAndOkStoresTheTypedLength) {
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    DocumentSheet sheet(model);
    const std::u16string dialog = u"User paper size";
    LRESULT paper_before = -1;
    LRESULT paper_after_cancel = -1;
    std::u16string width_shown;
    ScriptedUser user;
    user.then(Expect::sheet(sheet.caption()), [&](Scene& s) {
          paper_before = s.page().selection(111);
          pick(s.page(), 111, kCustomItem);
        })
        .then(Expect::dialog(dialog), [](Scene& s) { s.click(kUserSizeMillimetres); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.type(kUserSizeLengthEdit, u"250"); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.cancel(); })
        .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
          paper_after_cancel = s.page().selection(111);
          pick(s.page(), 111, kCustomItem);
        })
        .then(Expect::dialog(dialog), [](Scene& s) { s.click(kUserSizeMillimetres); })
        .then(Expect::dialog(dialog), [&](Scene& s) {
          width_shown = s.text(kUserSizeWidthEdit);
          s.type(kUserSizeLengthEdit, u"300");
        })
        .then(Expect::dialog(dialog), [&](Scene& s) {
          ui_test::save_picture(s.window(), model_prefix(model) + "user_size_dialog.png");
          s.ok();
        })
        .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
    ASSERT_EQ(sheet.run(user), IDOK);
    EXPECT_EQ(paper_after_cancel, paper_before);
    EXPECT_EQ(sheet.result().dmPaperSize, 256);
    EXPECT_EQ(sheet.result().dmPaperLength, 3000);
    std::string width_digits;
    for (const char16_t c : width_shown) {
      if (c != u'.') width_digits += static_cast<char>(c);
    }
    ASSERT_FALSE(width_digits.empty());
    EXPECT_EQ(sheet.result().dmPaperWidth, std::stoi(width_digits)) << "the width shown, in 0.1 mm";
  }
}

// A size in millimetres that inches cannot show exactly (297.0 mm is 11.70 in, which is
// 297.18 mm) survives a visit to the dialog in inch mode. (The edits take digits only: "297"
// is 297.0 mm.)
TEST(UserSizeDialog, InchModeShowsHundredthsAndKeepsTheStoredMillimetres) {
  DocumentSheet sheet(Model::A);
  const std::u16string dialog = u"User paper size";
  std::vector<std::u16string> shown;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kCustomItem); })
      .then(Expect::dialog(dialog), [](Scene& s) { s.click(kUserSizeMillimetres); })
      .then(Expect::dialog(dialog), [](Scene& s) { s.type(kUserSizeLengthEdit, u"297"); })
      .then(Expect::dialog(dialog), [](Scene& s) { s.type(kUserSizeWidthEdit, u"210"); })
      .then(Expect::dialog(dialog), [](Scene& s) { s.click(kUserSizeInches); })
      .then(Expect::dialog(dialog), [&](Scene& s) {
        shown = {s.text(kUserSizeLengthEdit), s.text(kUserSizeWidthEdit), s.text(260)};
        ui_test::save_picture(s.window(), "a_user_size_dialog_inches.png");
        s.ok();
      })
      // The custom size taken again: the dialog opens in inches and OK changes nothing.
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kCustomItem); })
      .then(Expect::dialog(dialog), [&](Scene& s) {
        shown.push_back(s.text(kUserSizeLengthEdit));
        s.ok();
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"11.70", u"8.27", u"5.83 to 18.00 in", u"11.70"}));
  EXPECT_EQ(sheet.result().dmPaperSize, 256);
  EXPECT_EQ(sheet.result().dmPaperLength, 2970);
  EXPECT_EQ(sheet.result().dmPaperWidth, 2100);
  EXPECT_EQ(sheet.result().dmpDefType & kUserSizeInchUnit, kUserSizeInchUnit);
}

// A size typed with a decimal comma is the size typed: in the DEVMODE and on the printed page
// (600 dots to the inch), in either unit. A number the box cannot hold whole is refused with the
// dialog's range message and never cut.
TEST(UserSizeDialog, SizesTypedWithADecimalCommaPrintAsTyped) {
  struct Case {
    const char* name;
    int unit;
    const char16_t* length;
    const char16_t* width;
    SHORT devmode_length;  // 0.1 mm
    SHORT devmode_width;
    std::int64_t dots_length;  // 0: not a whole number of dots
    std::int64_t dots_width;
  };
  const Case cases[] = {
      {"11,5 x 8,5 in", kUserSizeInches, u"11,5", u"8,5", 2921, 2159, 6900, 5100},
      {"12,0 x 9 in", kUserSizeInches, u"12,0", u"9", 3048, 2286, 7200, 5400},
      {"279,4 x 215,9 mm", kUserSizeMillimetres, u"279,4", u"215,9", 2794, 2159, 6600, 5100},
      {"210,5 x 148,5 mm", kUserSizeMillimetres, u"210,5", u"148,5", 2105, 1485, 0, 0},
      // Full-width digits, point and comma, as a full-width input method types them.
      {"full-width 210 x 148,5 mm", kUserSizeMillimetres, u"２１０", u"１４８，５", 2100, 1485, 0, 0},
      {"full-width 11.5 x 8,5 in", kUserSizeInches, u"１１．５", u"８，５", 2921, 2159, 6900, 5100},
  };
  const std::u16string dialog = u"User paper size";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentSheet sheet(Model::A);
    ScriptedUser user;
    user.then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kCustomItem); })
        .then(Expect::dialog(dialog), [&](Scene& s) { s.click(c.unit); })
        .then(Expect::dialog(dialog), [&](Scene& s) { s.type(kUserSizeLengthEdit, c.length); })
        .then(Expect::dialog(dialog), [&](Scene& s) { s.type(kUserSizeWidthEdit, c.width); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.ok(); })
        .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
    ASSERT_EQ(sheet.run(user), IDOK);
    EXPECT_EQ(sheet.result().dmPaperSize, 256);
    EXPECT_EQ(sheet.result().dmPaperLength, c.devmode_length);
    EXPECT_EQ(sheet.result().dmPaperWidth, c.devmode_width);
    if (c.dots_length == 0) continue;
    const DWORD job = ui_test::print_one_page(sheet.machine.printer, sheet.out.data(), u"User size");
    ASSERT_NE(job, 0u);
    const qumoc::Stream stream = qumoc::decode_stream(sheet.machine.root.job_bytes(sheet.machine.printer, job));
    const qumoc::Command* size = first_command(stream, "custom paper size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value("paper_height"), c.dots_length);
    EXPECT_EQ(size->value("paper_width"), c.dots_width);
  }

  // More decimals than the box holds, or text after the number: the range message, the dialog
  // stays, and the size typed again is taken.
  for (const char16_t* refused : {u"11,555", u"11,5 in", u"11.5.0"}) {
    SCOPED_TRACE(std::string(refused, refused + std::char_traits<char16_t>::length(refused)));
    DocumentSheet sheet(Model::A);
    ScriptedUser user;
    user.then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kCustomItem); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.click(kUserSizeInches); })
        .then(Expect::dialog(dialog), [&](Scene& s) { s.type(kUserSizeLengthEdit, refused); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.type(kUserSizeWidthEdit, u"8,5"); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.ok(); })
        .then(Expect::message_box(u"Please enter a length from"), [](Scene& s) { s.answer(IDOK); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.type(kUserSizeLengthEdit, u"11,5"); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.type(kUserSizeWidthEdit, u"8,5"); })
        .then(Expect::dialog(dialog), [](Scene& s) { s.ok(); })
        .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
    ASSERT_EQ(sheet.run(user), IDOK);
    EXPECT_EQ(sheet.result().dmPaperLength, 2921);
    EXPECT_EQ(sheet.result().dmPaperWidth, 2159);
  }
}

TEST(UserSizeDialog, ConversionsAndTheInchClamp) {
  struct Case {
    INT tenths;
    INT hundredths;
  };
  // 0.1 mm to 0.01 inch rounds up (away from zero); the limits of both units meet exactly.
  for (const Case c : {Case{2100, 827}, Case{2970, 1170}, Case{4572, 1800}, Case{1480, 583}, Case{3048, 1200},
                       Case{900, 355}, Case{0, 0}, Case{1, 1}, Case{-1, -1}, Case{-2970, -1170}}) {
    EXPECT_EQ(TenthsMillimetreToHundredthsInch(c.tenths), c.hundredths) << c.tenths;
  }
  EXPECT_EQ(HundredthsInchToTenthsMillimetre(1170), 2971);
  EXPECT_EQ(HundredthsInchToTenthsMillimetre(827), 2100);
  EXPECT_EQ(HundredthsInchToTenthsMillimetre(-100), -254);

  ui_test::UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  context->scSettings->sbCustomLength = 4580;  // 18.04 in
  context->scSettings->sbCustomWidth = 898;    // 3.54 in
  ClampUserSizeToInch(context);
  EXPECT_EQ(context->scSettings->sbCustomLength, 4572);
  EXPECT_EQ(context->scSettings->sbCustomWidth, 900);
}

// ---- Language and units ----------------------------------------------------------------------

TEST(LanguageDialog, GermanGoesToTheLanguageIniAndTheNextSheetShowsItsTexts) {
  DocumentSheet sheet(Model::A, "uilang_probe");
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(s.tabs().back()); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().click(919); })
      .then(Expect::dialog(u"[0:1928]"), [](Scene& s) {
        EXPECT_EQ(s.selection(1002), 0);
        pick(s, 1002, 1);
      })
      .then(Expect::dialog(u"[0:1928]"), [](Scene& s) {
        EXPECT_EQ(s.selection(1002), 1);
        s.ok();
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_EQ(ui_test::ini_value({}, u"C:\\_qumoc\\qumolang.ini", sheet.machine.printer, u"Language"), u"LAN_DE");

  std::u16string label;
  std::vector<std::u16string> tabs;
  ScriptedUser again;
  again.then(Expect::sheet(sheet.caption()), [&](Scene& s) {
    tabs = s.tabs();
    label = s.page().text(110);
    s.cancel();
  });
  sheet.run(again);
  EXPECT_EQ(label, u"[1000:2101]");
  ASSERT_FALSE(tabs.empty());
  EXPECT_EQ(tabs.back().rfind(u"[1000:", 0), 0u) << "the tabs' titles too";
}

// A code the list lacks is shown as the first language and kept; the unit bits the dialog does
// not show pass through. The defaults button takes the locale's (US: English, Letter, inches)
// and writes the printer's DefType at once, so Cancel keeps the DEVMODE but not printer data.
TEST(LanguageDialog, UnknownCodesAndHiddenUnitBitsPassAndDefaultsWriteDefTypeAtOnce) {
  DocumentSheet sheet(Model::A);
  ASSERT_TRUE(sheet.set_printer_data(u"DefType", REG_DWORD, {0, 0, 0, 0}));
  const std::u16string dialog = u"Language and units";
  SheetContext* context = nullptr;
  LRESULT unknown_shown = -1;
  WORD code_after_ok = 0;
  BYTE units_after_ok = 0;
  BYTE units_after_cancel = 0;
  UINT letter_after_defaults = 0;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        context = context_of(s.page());
        context->scDevMode->dmpLangCode = 0xF000;
        context->scDevMode->dmpDefType = 0xC0;
        s.page().click(919);
      })
      .then(Expect::dialog(dialog), [&](Scene& s) {
        unknown_shown = s.selection(1002);
        ui_test::save_picture(s.window(), "a_language_dialog.png");
        s.ok();
      })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        code_after_ok = context->scDevMode->dmpLangCode;
        units_after_ok = context->scDevMode->dmpDefType;
        s.page().click(919);
      })
      .then(Expect::dialog(dialog), [](Scene& s) { s.click(1009); })
      .then(Expect::dialog(dialog), [&](Scene& s) {
        letter_after_defaults = s.check(1005);
        s.cancel();
      })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        units_after_cancel = context->scDevMode->dmpDefType;
        s.cancel();
      });
  ASSERT_EQ(sheet.run(user), IDCANCEL);
  EXPECT_EQ(unknown_shown, 0);
  EXPECT_EQ(code_after_ok, 0xF000);
  EXPECT_EQ(units_after_ok, 0xC0);
  EXPECT_EQ(letter_after_defaults, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(units_after_cancel, 0xC0);
  DWORD type = 0;
  DWORD value = 0;
  DWORD needed = 0;
  std::u16string name = u"DefType";
  ASSERT_EQ(GetPrinterDataW(sheet.printer.get(), name.data(), &type, reinterpret_cast<BYTE*>(&value), sizeof value, &needed),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(value, 3u);
}

// ---- Defaults --------------------------------------------------------------------------------

// The Basic page's Defaults puts back what the Basic page shows (paper, orientation, copies,
// source, media, colour) and leaves the settings of the other pages, which have Defaults of
// their own, as they were.
TEST(BasicPage, DefaultsResetTheBasicSettingsOnly) {
  DocumentSheet sheet(Model::A);
  ScriptedUser first;
  first.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.ok(); });
  ASSERT_EQ(sheet.run(first), IDOK);
  std::vector<BYTE> in = sheet.out;
  auto& d = *reinterpret_cast<DRIVER_DEVMODE*>(in.data());
  d.dmPaperSize = 11;  // A5
  d.dmOrientation = 2;
  d.dmCopies = 3;
  d.dmColor = 1;
  d.dmpFitToPaper = 1, d.dmpScaleMode = 2, d.dmpScalePercent = 150, d.dmpFitPaper = 9;
  d.dmp761 = 1;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Duplex"); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().click(660); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().click(671); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Basic"); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().click(138); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) {
        ui_test::save_picture(s.window(), "a_basic_page_defaults.png");
        s.ok();
      });
  ASSERT_EQ(sheet.run(user, in), IDOK);
  const DRIVER_DEVMODE& r = sheet.result();
  EXPECT_EQ(r.dmPaperSize, 1);  // Letter: the machine's locale
  EXPECT_EQ(r.dmOrientation, 1);
  EXPECT_EQ(r.dmCopies, 1);
  EXPECT_EQ(r.dmColor, 2);
  EXPECT_EQ(r.dmDefaultSource, 7);
  EXPECT_EQ(r.dmpMediaType, 1u);
  // The other pages' settings stay.
  EXPECT_EQ(r.dmpDuplex, 1);
  EXPECT_EQ(r.dmpBinding, 2);  // right
  EXPECT_EQ(r.dmpFitToPaper, 1);
  EXPECT_EQ(r.dmpScaleMode, 2);
  EXPECT_EQ(r.dmpScalePercent, 150);
  EXPECT_EQ(r.dmpFitPaper, 9);
  EXPECT_EQ(r.dmp761, 1);
}

// ---- Etc page --------------------------------------------------------------------------------

// Each box of the Etc page bears the name the settings summary gives its option, in English.
TEST(EtcPage, EachBoxIsNamedAsTheSummaryNamesItsOption) {
  struct Box {
    int id;
    const char16_t* name;
  };
  const Box boxes[] = {{902, u"Extended printable area"},        {903, u"Alternative feed"},
                       {904, u"Job option sent to the printer"}, {905, u"Pages turned 180 degrees"},
                       {906, u"Drawing in bands"},               {907, u"One-bit drawing surface"},
                       {935, u"Simplified rendering"}};
  DocumentSheet sheet(Model::A);
  std::vector<std::u16string> labels;
  std::u16string summary;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        for (const Box& box : boxes) {
          labels.push_back(s.page().text(box.id));
          s.page().click(box.id);
        }
        ui_test::save_picture(s.window(), "a_etc_page_named.png");
      })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Basic"); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        summary = s.page().text(107);
        ui_test::save_picture(s.window(), "a_basic_page_other_items.png");
        s.ok();
      });
  ASSERT_EQ(sheet.run(user), IDOK);
  ASSERT_EQ(labels.size(), std::size(boxes));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(boxes[i].id);
    EXPECT_EQ(labels[i], boxes[i].name);
    EXPECT_TRUE(summary.find(u"Other: " + std::u16string(boxes[i].name)) != std::u16string::npos ||
                summary.find(u"\r\n  " + std::u16string(boxes[i].name)) != std::u16string::npos)
        << std::string(summary.begin(), summary.end());
  }
}


TEST(EtcPage, EachBoxReachesItsMemberAndDefaultsClearThem) {
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    DocumentSheet sheet(model);
    ScriptedUser user;
    user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
        .then(Expect::sheet(sheet.caption()), [](Scene& s) {
          for (const int box : {902, 903, 904, 905, 906, 907, 935}) s.page().click(box);
        })
        .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
          ui_test::save_picture(s.window(), model_prefix(model) + "etc_page_ticked.png");
          s.ok();
        });
    ASSERT_EQ(sheet.run(user), IDOK);
    const DRIVER_DEVMODE& d = sheet.result();
    EXPECT_EQ(d.dmpPageFlags & 0x03, 0x02);
    EXPECT_EQ(d.dmp761, 1);
    EXPECT_EQ(d.dmp764, 1);
    EXPECT_EQ(d.dmp765, 3);
    EXPECT_EQ(d.dmpEtc758, 1);
    EXPECT_EQ(d.dmpLayoutVersion, 257);
    EXPECT_EQ(d.dmp763, 1);

    // The DEVMODE handed back shows its boxes ticked; the defaults untick them.
    const std::vector<BYTE> ticked = sheet.out;
    std::vector<UINT> shown;
    ScriptedUser again;
    again.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.tab(u"Etc"); })
        .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
          for (const int box : {902, 903, 904, 905, 906, 907, 935}) shown.push_back(s.page().check(box));
          s.page().click(939);
        })
        .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
          for (const int box : {902, 903, 904, 905, 906, 935}) shown.push_back(s.page().check(box));
          s.ok();
        });
    ASSERT_EQ(sheet.run(again, ticked), IDOK);
    EXPECT_EQ(shown, (std::vector<UINT>{1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sheet.result().dmpPageFlags & 0x03, 0x01);
    EXPECT_EQ(sheet.result().dmp765, 0);
  }
}

// ---- The watermark list ini at apply -------------------------------------------------------

struct ListIniCase {
  Model model;
  const char16_t* list_file;
};

class BasicPageApply : public ::testing::TestWithParam<ListIniCase> {};

void write_ini(const std::u16string& path, const std::u16string& section, const std::u16string& key,
               const std::u16string& value) {
  WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str());
}

// The lists of the ini come from the settings file the sheet last used, language by language;
// a file that is gone, or that lacks a language, leaves the ini's lists of that language.
TEST_P(BasicPageApply, TheListIniKeepsWhatTheSettingsFileDoesNotHold) {
  const ListIniCase& c = GetParam();
  DocumentSheet sheet(c.model);
  const std::u16string list = std::u16string(u"C:\\_qumoc\\") + c.list_file;
  const std::u16string settings = u"C:\\_qumoc\\exported.rst";
  const std::u16string row = u"0,Draft,DRAFT,Arial,0,0,0,255,100,999,0,0,0,0";
  write_ini(list, u"Watermark Num LAN_DE", u"Num", u"1");
  write_ini(list, u"Watermark Type LAN_DE", u"0", row);
  write_ini(list, u"Watermark Num LAN_FR", u"Num", u"1");
  write_ini(list, u"Watermark Type LAN_FR", u"0", u"0,Ancien,ANCIEN,Arial,0,0,0,255,100,999,0,0,0,0");

  // The sheet, as one whose settings file was last used: OK applies it.
  const auto apply_after_settings_file = [&] {
    ScriptedUser user;
    user.then(Expect::sheet(sheet.caption()), [&](Scene& s) {
      copy_text(context_of(s.page())->scSettingsFile, MAX_PATH, settings.c_str());
      s.ok();
    });
    return sheet.run(user);
  };

  // First apply: the settings file was deleted after it was used.
  ASSERT_EQ(apply_after_settings_file(), IDOK);
  EXPECT_EQ(ui_test::ini_value({}, list, u"Watermark Num LAN_DE", u"Num"), u"1");
  EXPECT_EQ(ui_test::ini_value({}, list, u"Watermark Type LAN_DE", u"0"), row);
  EXPECT_EQ(ui_test::ini_value({}, list, u"Watermark Type LAN_FR", u"0").substr(0, 8), u"0,Ancien");

  // Second apply: the file is there and holds French only; French is replaced, German kept.
  write_ini(settings, u"Watermark Num LAN_FR", u"Num", u"1");
  write_ini(settings, u"Watermark Type LAN_FR", u"0", u"0,Nouveau,NOUVEAU,Arial,0,0,0,255,100,999,0,0,0,0");
  ASSERT_EQ(apply_after_settings_file(), IDOK);
  EXPECT_EQ(ui_test::ini_value({}, list, u"Watermark Type LAN_DE", u"0"), row);
  EXPECT_EQ(ui_test::ini_value({}, list, u"Watermark Num LAN_FR", u"Num"), u"1");
  EXPECT_EQ(ui_test::ini_value({}, list, u"Watermark Type LAN_FR", u"0").substr(0, 9), u"0,Nouveau");
}

INSTANTIATE_TEST_SUITE_P(Models, BasicPageApply,
                         ::testing::Values(ListIniCase{Model::A, u"qvsw717d.ini"}, ListIniCase{Model::B, u"qvsw717c.ini"}),
                         [](const auto& info) { return info.param.model == Model::A ? "ModelA" : "ModelB"; });

// ---- A job printed with the sheet's DEVMODE ----------------------------------------------------

std::string listed(const qumoc::AttributeDecoding& decoding) {
  std::string text;
  for (const auto& item : decoding.items) text += item.name + ": " + item.description + "\n";
  return text;
}

TEST(BasicPageJob, CopiesPaperOrientationAndUserIdChosenOnTheSheetArriveInThePrintedJob) {
  DocumentSheet sheet(Model::A);
  std::u16string orientation_picture;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().type(117, u"3"); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().type(130, u"ACCT42"); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { pick(s.page(), 111, kA5Item); })
      .then(Expect::sheet(sheet.caption()), [](Scene& s) { s.page().click(115); })
      .then(Expect::sheet(sheet.caption()), [&](Scene& s) {
        orientation_picture = s.page().text(113);
        ui_test::save_picture(s.window(), "a_basic_page_changed.png");
        s.ok();
      });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_EQ(sheet.result().dmCopies, 3);
  EXPECT_EQ(std::u16string(sheet.result().dmpUserId), u"ACCT42");
  EXPECT_EQ(sheet.result().dmPaperSize, 11);
  EXPECT_EQ(sheet.result().dmOrientation, 2);
  EXPECT_EQ(orientation_picture, u"LANDSCAPE");

  const DWORD printed = ui_test::print_one_page(sheet.machine.printer, sheet.out.data(), u"Changed on the sheet");
  ASSERT_NE(printed, 0u);
  const qumoc::Stream stream = qumoc::decode_stream(sheet.machine.root.job_bytes(sheet.machine.printer, printed));
  EXPECT_TRUE(stream.clean());
  const qumoc::Command* header = first_command(stream, "job header");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->value("copies"), 3);
  const std::string job = listed(qumoc::decode_job_attributes(header->data));
  EXPECT_NE(job.find("ACCT42"), std::string::npos) << job;
  const qumoc::Command* page = first_command(stream, "page start");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->value("paper"), 0x06) << "the printer's code of A5";
  EXPECT_TRUE(qumoc::decode_page_attributes(page->data).problems.empty());
}

}  // namespace
