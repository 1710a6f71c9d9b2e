// The controls of the document sheet as a person meets them through the scripted user: the focus
// goes back to the control that opened a dialog when it closes.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/dialogs/watermark_edit.h"
#include "ui/pages/watermark_page.h"

#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr int kBasicPaperList = 111;
constexpr int kUserSizeRow = 19;  // the paper list's user size row

// A sheet of a model opened through DocumentPropertiesW with the user's script.
struct Sheet {
  explicit Sheet(Model model = Model::A) : machine(model), printer(ui_test::open_printer(machine.printer)), caption(machine.caption()) {}
  void run(ScriptedUser& user) {
    std::vector<BYTE> out(kDevmodeBytes + 64, 0);
    ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_FALSE(user.failed());
  }
  SheetMachine machine;
  ui_test::PrinterPtr printer;
  std::u16string caption;
};

std::string text_of(HWND window) {
  WCHAR text[128] = {};
  if (window != nullptr) GetWindowTextW(window, text, 128);
  std::string out;
  for (const WCHAR* c = text; *c != 0; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
  return out;
}

// ---- The focus after a dialog -------------------------------------------------------------------

struct OpenerCase {
  const char* name;
  std::u16string tab;
  int opener;
  std::function<void(Scene&)> open;  // on the page
  std::u16string dialog;
  bool ok;  // OK, else Cancel
};

class FocusAfterDialog : public ::testing::TestWithParam<Model> {};

// The OS gives the focus back to the control that had it when a modal dialog box was made, once
// its owner is enabled again: the opener, not the sheet's first tab.
TEST_P(FocusAfterDialog, ClosingADialogOpenedFromAPageFocusesTheControlThatOpenedIt) {
  const OpenerCase cases[] = {
      {"user size, OK", u"Basic", kBasicPaperList, [](Scene& p) { p.choose(kBasicPaperList, kUserSizeRow); },
       u"User paper size", true},
      {"user size, Cancel", u"Basic", kBasicPaperList, [](Scene& p) { p.choose(kBasicPaperList, kUserSizeRow); },
       u"User paper size", false},
      {"new text watermark, Cancel", u"Watermark", kWatermarkNewText, [](Scene& p) { p.click(kWatermarkNewText); },
       u"New Text Watermark", false},
      {"new text watermark, OK", u"Watermark", kWatermarkNewText, [](Scene& p) { p.click(kWatermarkNewText); },
       u"New Text Watermark", true},
  };
  Sheet sheet(GetParam());
  struct Seen {
    HWND focus = nullptr;
    HWND opener = nullptr;
  };
  std::vector<Seen> seen;
  ScriptedUser user;
  for (const OpenerCase& c : cases) {
    user.then(Expect::sheet(sheet.caption), [&c](Scene& s) { s.tab(c.tab); })
        .then(Expect::sheet(sheet.caption), [&c](Scene& s) {
          Scene page = s.page();
          c.open(page);
        });
    if (c.ok && c.opener == kWatermarkNewText) user.then(Expect::dialog(c.dialog), [](Scene& d) { d.type(kEditText, u"DRAFT"); });
    user.then(Expect::dialog(c.dialog), [&c](Scene& d) { c.ok ? d.ok() : d.cancel(); });
    user.then(Expect::sheet(sheet.caption), [&](Scene& s) {
      seen.push_back({GetFocus(), s.page().item(c.opener)});
      ui_test::save_picture(s.window(), std::string("focus_after_dialog_") + (GetParam() == Model::A ? "a_" : "b_") +
                                            std::to_string(seen.size()) + ".png");
    });
  }
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.cancel(); });
  sheet.run(user);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t k = 0; k < seen.size(); ++k) {
    ASSERT_NE(seen[k].opener, nullptr) << cases[k].name;
    EXPECT_EQ(seen[k].focus, seen[k].opener) << cases[k].name << ": the focus is on \"" << text_of(seen[k].focus) << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, FocusAfterDialog, ::testing::Values(Model::A, Model::B),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param == Model::A ? "A" : "B"; });

}  // namespace
