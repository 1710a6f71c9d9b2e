// The Etc page and its language dialog where the other tests do not reach: a box whose check
// is refused, seen on the page and in the sheet's Apply button, and the language list of a model
// descriptor that lists only the first five languages.
#include "copier_fixture.h"
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/entry/page_shells.h"

#include <winplat/comctl.h>
#include <winplat/compstui.h>
#include <winplat/driver_ui.h>
#include <winplat/loader.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

SheetContext* context_of(const Scene& page) {
  return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page.window(), DWLP_USER));
}

// ---- Etc page: a refused box ---------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  int box;
  void (*conflict)(DRIVER_DEVMODE&);  // what the check weighs the box against
  const char16_t* question;           // part of the question the check asks
};

class EtcPageRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The person ticks the box, the check asks whether to give up the conflicting setting and the
// person says Cancel: the box shows unticked again, its member is off, and the sheet counts as
// changed all the same (the shell marks it before the check runs).
TEST_P(EtcPageRefusal, TheBoxShowsUntickedItsMemberIsOffAndTheSheetIsChanged) {
  const RefusalCase& c = GetParam();
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  std::vector<BYTE> out(kDevmodeBytes, 0);
  DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(), nullptr,
                                reinterpret_cast<DEVMODEW*>(out.data()), kDevmodeBytes, DM_IN_PROMPT | DM_OUT_BUFFER};
  ui_test::PageHost host;
  PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
  const auto sheets = machine.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  ASSERT_EQ(sheets(&info, 0), 1);

  UINT shown = BST_CHECKED;
  BYTE member = 0xFF;
  bool apply_before = true;
  bool apply_after = false;
  ScriptedUser user;
  user.then(Expect::sheet(u"Test"), [](Scene& s) { s.tab(u"Etc"); })
      .then(Expect::sheet(u"Test"),
            [&](Scene& s) {
              c.conflict(*context_of(s.page())->scDevMode);
              apply_before = s.enabled(IDC_PSAPPLYNOW);
              s.page().click(c.box);
            })
      .then(Expect::message_box(c.question), [](Scene& s) { s.answer(IDCANCEL); })
      .then(Expect::sheet(u"Test"), [&](Scene& s) {
        shown = s.page().check(c.box);
        const DRIVER_DEVMODE& d = *context_of(s.page())->scDevMode;
        member = c.box == 905 ? d.dmp765 : d.dmpEtc758;
        apply_after = s.enabled(IDC_PSAPPLYNOW);
        s.cancel();
      });
  ui_test::show_host_pages(host, u"Test");
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(shown, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(member, 0);
  EXPECT_FALSE(apply_before);
  EXPECT_TRUE(apply_after);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  sheets(&info, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, EtcPageRefusal,
    ::testing::Values(RefusalCase{"Box905AgainstStapling", 905,
                                  [](DRIVER_DEVMODE& d) {
                                    d.dmpStaple = 1;
                                    d.dmpStapleKind = 1;
                                    d.dmpStapleEdge = 1;
                                  },
                                  u"cannot be used together with stapling"},
                      RefusalCase{"Box906AgainstTheWatermark", 906, [](DRIVER_DEVMODE& d) { d.dmpWatermark = 1; },
                                  u"cannot be used together with the watermark"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Language dialog: the languages a descriptor lists ----------------------------------------------

// Descriptor flag bit 0 lists all nine languages; without it only the first five.
TEST(LanguageDialog, ADescriptorWithoutFlagBitZeroListsTheFirstFiveLanguages) {
  struct Case {
    const char* name;
    WORD flags_set;
    WORD flags_clear;
    std::vector<std::u16string> names;
    std::vector<LRESULT> codes;
  };
  const Case cases[] = {
      {"bit 0 clear", 0, 0x0001, {u"English", u"German", u"French", u"Italian", u"Dutch"},
       {0x0000, 0x1000, 0x2000, 0x3000, 0x4000}},
      {"bit 0 set", 0x0001, 0,
       {u"English", u"German", u"French", u"Italian", u"Dutch", u"Spanish", u"Swedish", u"Norwegian", u"Danish"},
       {0x0000, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winplat::testing::reset_user_state();
    copier_test::CopierMachine machine(nullptr, c.flags_set, c.flags_clear);
    SheetContext* context = machine.open_sheet(u"Plain");
    ASSERT_NE(context, nullptr);
    HMODULE templates = ui_test::install_and_load(machine.machine().root, u"dlgctl_templates.dll", "dlgctl");
    ASSERT_NE(templates, nullptr);
    std::vector<std::u16string> names;
    std::vector<LRESULT> codes;
    ScriptedUser user;
    user.then(Expect::dialog(u"Language and units"), [&](Scene& s) {
      const HWND list = s.item(1002);
      const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
      for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[64] = {};
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        names.emplace_back(text);
        codes.push_back(SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      }
      s.cancel();
    });
    EXPECT_EQ(DialogBoxParamW(templates, MAKEINTRESOURCEW(40), nullptr, EtcExtDlgProc, reinterpret_cast<LPARAM>(context)),
              IDCANCEL);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(codes, c.codes);
    winplat::testing::reset_user_state();
    FreeLibrary(templates);
  }
}

}  // namespace
