// The device sheet's option pages as an administrator uses them. The Option page of both models
// through the spooler's PrinterPropertiesW: the trays and memory chosen reach printer data, and a
// user without the right changes nothing. The copier models'
// option configuration page in a device sheet assembled from a copier descriptor: options added
// and removed with their exclusive partners, the configuration read from the printer behind a
// wait box, a failed read, and two printers' sheets open at once.
#include "copier_fixture.h"
#include "sheet_machine.h"

#include "ui/context/ui_module.h"
#include "ui/copier/tray_tables.h"
#include "ui/entry/ddi_entries.h"
#include "ui/entry/property_sheets.h"
#include "ui/pages/option_config_page.h"

#include <winplat/comctl.h>
#include <winplat/compstui.h>
#include <winplat/driver_ui.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

std::vector<std::u16string> item_texts(HWND control, bool combo) {
  std::vector<std::u16string> texts;
  const LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    WCHAR text[256] = {};
    SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    texts.emplace_back(text);
  }
  return texts;
}

std::vector<int> combo_codes(HWND combo) {
  std::vector<int> codes;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT index = 0; index < count; ++index) {
    codes.push_back(static_cast<int>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)));
  }
  return codes;
}

// Printer data of a printer opened with the rights the current user has.
std::vector<BYTE> printer_value(const std::u16string& printer, const std::u16string& name) {
  return ui_test::printer_value(ui_test::open_printer(printer).get(), name);
}

DWORD printer_dword(const std::u16string& printer, const std::u16string& name) {
  const std::vector<BYTE> value = printer_value(printer, name);
  DWORD number = 0xFFFFFFFF;
  if (value.size() == 4) std::memcpy(&number, value.data(), 4);
  return number;
}

void set_printer_value(const std::u16string& printer, const std::u16string& name, DWORD type, const void* data,
                       DWORD bytes) {
  ASSERT_TRUE(ui_test::set_printer_value(ui_test::open_printer(printer).get(), name, type, data, bytes));
}

// The printer as the page finds it: no option tray and a memory of its own.
void prepare_printer(const SheetMachine& machine, DWORD memory) {
  const BYTE trays[2] = {0, 0};
  set_printer_value(machine.printer, u"TrayInfo", REG_BINARY, trays, 2);
  set_printer_value(machine.printer, u"TotalMemory", REG_DWORD, &memory, 4);
}

// ---- The Option page of both models ---------------------------------------------------------------

struct OptionCase {
  Model model;
  std::u16string tray_key;       // typed into the option-tray list
  std::u16string memory_key;     // typed into the memory list
  std::vector<BYTE> tray_info;   // printer data TrayInfo afterwards
  DWORD memory;                  // printer data TotalMemory afterwards
  std::u16string first_picture;  // with no option tray
  std::u16string picture;        // with the trays chosen
  std::vector<std::u16string> memory_rows;
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << (c.model == Model::A ? "model A" : "model B"); }

class OptionPage : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionPage, TheChosenTraysAndMemoryReachPrinterDataOnOk) {
  const OptionCase& c = GetParam();
  SheetMachine machine(c.model);
  prepare_printer(machine, 98304);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  const std::u16string caption = machine.caption();
  std::u16string first_picture;
  std::u16string picture;
  LRESULT first_tray_row = -1;
  std::vector<std::u16string> tray_rows;
  std::vector<std::u16string> memory_rows;
  std::u16string memory_shown;
  bool duplex_box_hidden = false;
  ScriptedUser user;
  user.then(Expect::sheet(caption),
            [&](Scene& s) {
              Scene page = s.page();
              first_picture = page.text(302);
              first_tray_row = page.selection(314);
              tray_rows = item_texts(page.item(314), true);
              memory_rows = item_texts(page.item(316), true);
              memory_shown = memory_rows.at(static_cast<std::size_t>(page.selection(316)));
              duplex_box_hidden = !page.visible(317);
              // The drop-down lists of this page are one line high: the administrator types the
              // first character of the row.
              page.type(314, c.tray_key);
            })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              picture = s.page().text(302);
              s.page().type(316, c.memory_key);
            })
      .then(Expect::sheet(caption), [&](Scene& s) {
        const std::string name = c.model == Model::A ? "a" : "b";
        ui_test::save_picture(s.window(), name + "_option_page.png");
        s.ok();
      });
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
  EXPECT_EQ(user.steps_left(), 0u);

  EXPECT_EQ(first_picture, c.first_picture);
  EXPECT_EQ(first_tray_row, 0);
  EXPECT_EQ(tray_rows, (std::vector<std::u16string>{u"None", u"1 tray", u"2 trays"}));
  EXPECT_EQ(memory_rows, c.memory_rows);
  EXPECT_EQ(memory_shown, u"96 MB");
  EXPECT_TRUE(duplex_box_hidden);
  EXPECT_EQ(picture, c.picture);
  EXPECT_EQ(printer_value(machine.printer, u"TrayInfo"), c.tray_info);
  EXPECT_EQ(printer_dword(machine.printer, u"TotalMemory"), c.memory);
}

INSTANTIATE_TEST_SUITE_P(
    Models, OptionPage,
    testing::Values(OptionCase{Model::A, u"2", u"1", {3, 0}, 131072, u"uxeop1", u"uxeop123",
                               {u"64 MB", u"96 MB", u"128 MB", u"160 MB", u"192 MB", u"256 MB"}},
                    OptionCase{Model::B, u"1", u"3", {1, 0}, 32768, u"uxaop1", u"uxaop12",
                               {u"32 MB", u"64 MB", u"96 MB", u"128 MB", u"160 MB", u"192 MB", u"256 MB"}}),
    [](const auto& info) { return info.param.model == Model::A ? "ModelA" : "ModelB"; });

// A user who may only print sees the page with its choices disabled and changes nothing.
TEST(OptionPageRights, WithoutTheRightTheChoicesAreDisabledAndNothingChanges) {
  SheetMachine machine(Model::A);
  prepare_printer(machine, 65536);
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
  std::u16string name = machine.printer;
  HANDLE handle = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &handle, &defaults));
  bool trays_enabled = true;
  bool memory_enabled = true;
  bool chosen = true;
  ScriptedUser user;
  user.then(Expect::sheet(machine.caption()), [&](Scene& s) {
    Scene page = s.page();
    trays_enabled = page.enabled(314);
    memory_enabled = page.enabled(316);
    chosen = page.choose(314, 2);
    s.ok();
  });
  PrinterPropertiesW(nullptr, handle);
  ClosePrinter(handle);
  EXPECT_FALSE(trays_enabled);
  EXPECT_FALSE(memory_enabled);
  EXPECT_FALSE(chosen);
  EXPECT_EQ(printer_value(machine.printer, u"TrayInfo"), (std::vector<BYTE>{0, 0}));
  EXPECT_EQ(printer_dword(machine.printer, u"TotalMemory"), 65536u);
}

// ---- The copier models' option configuration page ------------------------------------------------

// A device sheet of a copier model in this program: the user interface's code linked in, a
// module whose descriptor is renamed to the copier model and lists the option configuration page
// and the User code page, the shipped dialog control library (or the one with the tests'
// templates, the page on a template of its own), and printers made on demand.
class CopierSheets {
 public:
  explicit CopierSheets(const char16_t* model, const char* dialog_library = "dlgctl", INT page_template = 0)
      : copier_(model) {
    DRVMODULE* module = copier_.module();
    dialogs_ = ui_test::install_and_load(copier_.machine().root, u"dlgctl_shipped.dll", dialog_library);
    if (const FARPROC* table = ui_test::dialog_table_of(dialogs_)) {
      module->dialog_library = dialogs_;
      module->dialog_table = table;
    }
    MODEL_DESCRIPTOR* descriptor = module->descriptor;
    descriptor->mdDevicePageCount = 2;
    descriptor->mdDevicePages[0] = 18;  // the option configuration page (template 61)
    descriptor->mdDevicePages[1] = 19;  // the User code page
    descriptor->mdStartPage[kDeviceList] = 0;
    saved_module_ = ui_process().module;
    saved_table_ = ui_process().page_table;
    ui_process().module = module;
    ui_process().page_table = BuildPageTable(descriptor);
    if (page_template != 0 && ui_process().page_table != nullptr) {
      static_cast<PAGE_TABLE*>(ui_process().page_table)->lists[kDeviceList].templates[0] = page_template;
    }
  }
  ~CopierSheets() {
    winplat::testing::reset_user_state();
    FreePageTable(static_cast<PAGE_TABLE*>(ui_process().page_table));
    ui_process().module = saved_module_;
    ui_process().page_table = saved_table_;
    copier_.module()->dialog_library = nullptr;
    copier_.module()->dialog_table = nullptr;
    printers_.clear();
    if (dialogs_ != nullptr) FreeLibrary(dialogs_);
  }
  bool ready() { return copier_.module()->dialog_library != nullptr; }
  copier_test::CopierMachine& copier() { return copier_; }

  void add_printer(const std::u16string& name) {
    copier_.machine().root.add_printer(name, u"OKAVA Quelm Color C710D");
    printers_.push_back(ui_test::open_printer(name));
    names_.push_back(name);
  }

  // The device sheet of a printer added before, shown until the script closes it.
  INT_PTR show(const std::u16string& printer, const std::u16string& caption) {
    std::u16string name = printer;
    HANDLE handle = nullptr;
    for (std::size_t index = 0; index < names_.size(); ++index) {
      if (names_[index] == printer) handle = printers_[index].get();
    }
    if (handle == nullptr) return -1;
    DEVICEPROPERTYHEADER header{DEVICEPROPERTYHEADER_SIZE, 0, handle, name.data()};
    ui_test::PageHost host;
    PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
    if (uidrv::DrvDevicePropertySheets(copier_.module(), &info, 0) != 1) return -1;
    return ui_test::show_host_pages(host, caption.c_str());
  }

 private:
  copier_test::CopierMachine copier_;
  HMODULE dialogs_ = nullptr;
  std::vector<ui_test::PrinterPtr> printers_;
  std::vector<std::u16string> names_;
  DRVMODULE* saved_module_ = nullptr;
  void* saved_table_ = nullptr;
};

SheetContext* sheet_of(Scene& s) {
  return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(s.page().window(), DWLP_USER));
}

std::vector<std::u16string> list_of(Scene& s, int id) { return item_texts(s.page().item(id), false); }

bool holds(const std::vector<std::u16string>& texts, const std::u16string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(OptionConfigPage, OptionsMoveBetweenTheListsWithTheirExclusivePartners) {
  CopierSheets sheets(copier_test::kMiddleCopier);
  ASSERT_TRUE(sheets.ready());
  sheets.add_printer(u"Copier 33");
  const std::u16string caption = u"Copier 33 Properties";
  struct Seen {
    DWORD source = 0;
    DWORD output = 0;
    std::vector<std::u16string> installed;
    std::vector<std::u16string> available;
  };
  std::vector<Seen> seen;
  const auto record = [&](Scene& s) {
    const SheetContext* sheet = sheet_of(s);
    seen.push_back({sheet->scDevMode->dmpSourceOption, sheet->scDevMode->dmpOutputOption, list_of(s, 1257),
                    list_of(s, 1253)});
  };
  bool tray_two_with_two_trays = false;
  bool tray_two_with_one_tray = true;
  BYTE sort_mode = 0xFF;
  BYTE staple = 0xFF;
  WORD tray_paper = 0xFFFF;
  BYTE duplex = 0xFF;
  ScriptedUser user;
  user.then(Expect::sheet(caption),
            [&](Scene& s) {
              // The printer as recorded: a duplex unit and the small finisher, with finishing and
              // two-sided printing on and a paper in option tray 1.
              SheetContext* sheet = sheet_of(s);
              DRIVER_DEVMODE* d = sheet->scDevMode;
              d->dmpSourceOption = 0x41;
              d->dmpOutputOption = 0x80000020;
              d->dmpSortMode = 1;
              d->dmpStaple = 1;
              d->dmpStapleKind = 1;
              d->dmpStapleEdge = 1;
              d->dmpDuplex = 1;
              d->dmpOptionTrayPaper[0] = 9;
              RefreshOptionConfigPage(s.page().window(), sheet);
              record(s);
              EXPECT_TRUE(s.page().choose(1253, u"Output tray unit"));
              s.page().click(1254);
            })
      .then(Expect::message_box(u"The output unit changes"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              record(s);
              const DRIVER_DEVMODE* d = sheet_of(s)->scDevMode;
              sort_mode = d->dmpSortMode;
              staple = d->dmpStaple;
              EXPECT_TRUE(s.page().choose(1253, u"Paper feed unit, 2 trays"));
              s.page().click(1254);
            })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              record(s);
              // Beside the duplex unit only the two-tray unit brings option tray 2.
              tray_two_with_two_trays = s.page().enabled(1267);
              EXPECT_TRUE(s.page().choose(1253, u"Paper feed unit, 1 tray"));
              s.page().click(1254);
            })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              record(s);
              tray_two_with_one_tray = s.page().enabled(1267);
              EXPECT_TRUE(s.page().choose(1257, u"Duplex unit"));
              s.page().click(1255);
            })
      .then(Expect::message_box(u"clears the papers set for the trays"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              record(s);
              const DRIVER_DEVMODE* d = sheet_of(s)->scDevMode;
              tray_paper = d->dmpOptionTrayPaper[0];
              duplex = d->dmpDuplex;
              ui_test::save_picture(s.window(), "m33_option_config_page.png");
              // Refused: the small finisher's question answered Cancel changes nothing.
              EXPECT_TRUE(s.page().choose(1253, u"Finisher (small)"));
              s.page().click(1254);
            })
      .then(Expect::message_box(u"The finisher takes only"), [](Scene& s) { s.answer(IDCANCEL); })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              record(s);
              s.ok();
            });
  EXPECT_EQ(sheets.show(u"Copier 33", caption), 1);
  EXPECT_EQ(user.steps_left(), 0u);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].installed, (std::vector<std::u16string>{u"Duplex unit", u"Finisher (small)"}));
  // The output unit takes the small finisher's place; without a finisher no sorting or stapling.
  EXPECT_EQ(seen[1].output, 0x80000200u);
  EXPECT_EQ(seen[1].installed, (std::vector<std::u16string>{u"Duplex unit", u"Output tray unit"}));
  EXPECT_TRUE(holds(seen[1].available, u"Finisher (small)"));
  EXPECT_EQ(sort_mode, 0);
  EXPECT_EQ(staple, 0);
  EXPECT_EQ(seen[2].source, 0x49u);
  EXPECT_TRUE(tray_two_with_two_trays);
  // The one-tray unit replaces the two-tray unit.
  EXPECT_EQ(seen[3].source, 0x45u);
  EXPECT_FALSE(holds(seen[3].installed, u"Paper feed unit, 2 trays"));
  EXPECT_FALSE(tray_two_with_one_tray);
  // Removing the duplex unit cleared the tray papers and switched two-sided printing off.
  EXPECT_EQ(seen[4].source, 0x44u);
  EXPECT_EQ(tray_paper, 0);
  EXPECT_EQ(duplex, 0);
  EXPECT_EQ(seen[5].output, seen[4].output);
  EXPECT_EQ(seen[5].installed, seen[4].installed);
}

// The finishing copier's answer: a large-capacity tray and the finisher, no duplex unit; trays
// 3 to 7 hold A4 long edge first, Letter, B5 long edge first, an unknown paper and Folio.
const std::vector<std::u16string> kFinishingAnswer = {
    u"Name=OKAVA vantra Color M44", u"Kind=1", u"Options=104, 23", u"Trays=3,4,5,6,7",
    u"Papers=8,23,10,999,62",      u"Media=1,6,17,6,1",
};

TEST(OptionConfigPage, TheConfigurationIsReadFromThePrinterBehindAWaitBox) {
  CopierSheets sheets(copier_test::kFinishingCopier);
  ASSERT_TRUE(sheets.ready());
  sheets.add_printer(u"Copier 44");
  sheets.copier().install_bidi(u"Copier 44", u"OKAVA vantra Color M44");
  sheets.copier().set_printer_answer(u"Copier 44", kFinishingAnswer);
  const std::u16string caption = u"Copier 44 Properties";
  bool read_button_shown = false;
  std::u16string wait_text;
  bool page_enabled_while_waiting = true;
  HWND page_window = nullptr;
  DRIVER_DEVMODE after{};
  bool lists_enabled = true;
  bool combos_enabled = true;
  bool read_enabled = false;
  ScriptedUser user;
  user.on_modeless(Expect::dialog_showing(u"Reading the installed options"), [&](Scene& s) {
    wait_text = s.text(391);
    page_enabled_while_waiting = IsWindowEnabled(page_window) != FALSE;
  });
  user.then(Expect::sheet(caption),
            [&](Scene& s) {
              page_window = s.page().window();
              read_button_shown = s.page().visible(1283);
              s.page().click(1283);
            })
      .then(Expect::sheet(caption), [&](Scene& s) {
        std::memcpy(&after, sheet_of(s)->scDevMode, sizeof after);
        lists_enabled = s.page().enabled(1253) || s.page().enabled(1257);
        combos_enabled = s.page().enabled(1265) || s.page().enabled(1266);
        read_enabled = s.page().enabled(1283);
        ui_test::save_picture(s.window(), "m44_option_config_page_read.png");
        s.ok();
      });
  EXPECT_EQ(sheets.show(u"Copier 44", caption), 1);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(user.modeless_steps_left(), 0u);
  EXPECT_TRUE(read_button_shown);
  EXPECT_EQ(wait_text, u"Reading the installed options from the printer. Please wait.");
  EXPECT_FALSE(page_enabled_while_waiting);
  EXPECT_EQ(after.dmpSourceOption, 0x58u);
  EXPECT_EQ(after.dmpOutputOption, 0x80000080u);
  EXPECT_EQ(after.dmpBaseTrayPaper[0], 9);
  EXPECT_EQ(after.dmpOptionTrayPaper[0], 1);
  EXPECT_EQ(after.dmpOptionTrayPaper[1], 13);
  EXPECT_EQ(after.dmpOptionTrayPaper[3], 14);
  EXPECT_EQ(after.dmpTrayFeed[0], 1);
  EXPECT_EQ(after.dmpOptionTrayMediaType[0], 257u);
  EXPECT_EQ(after.dmpOptionTrayMediaType[1], 263u);
  // A configuration read is not edited by hand; it can be read again.
  EXPECT_FALSE(lists_enabled);
  EXPECT_FALSE(combos_enabled);
  EXPECT_TRUE(read_enabled);
  EXPECT_EQ(printer_dword(u"Copier 44", u"BidiInfoExist"), 1u);
}

// The printer's refusal leaves the sheet as it was and frees the page for editing; the defaults
// button then gives the finishing copier's plain configuration.
TEST(OptionConfigPage, AFailedReadChangesNothingAndTheDefaultsButtonResets) {
  CopierSheets sheets(copier_test::kFinishingCopier);
  ASSERT_TRUE(sheets.ready());
  sheets.add_printer(u"Copier 44");
  sheets.copier().install_bidi(u"Copier 44", u"OKAVA vantra Color M44");
  std::vector<std::u16string> answer = kFinishingAnswer;
  answer.push_back(u"Fail=request");
  sheets.copier().set_printer_answer(u"Copier 44", answer);
  const DWORD recorded = 1;
  set_printer_value(u"Copier 44", u"BidiInfoExist", REG_DWORD, &recorded, 4);
  const std::u16string caption = u"Copier 44 Properties";
  bool list_enabled_at_first = true;
  bool list_enabled_after = false;
  std::vector<BYTE> before;
  std::vector<BYTE> after;
  DRIVER_DEVMODE reset{};
  const auto bytes = [](const DRIVER_DEVMODE* d) {
    const auto* first = reinterpret_cast<const BYTE*>(d);
    return std::vector<BYTE>(first, first + sizeof *d);
  };
  ScriptedUser user;
  user.then(Expect::sheet(caption),
            [&](Scene& s) {
              list_enabled_at_first = s.page().enabled(1253) || s.page().enabled(1257);
              DRIVER_DEVMODE* d = sheet_of(s)->scDevMode;
              d->dmpOutputOption = 0x80000080;
              d->dmpBaseTrayPaper[0] = 9;
              d->dmpOptionTrayMediaType[0] = 257;
              before = bytes(d);
              s.page().click(1283);
            })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              after = bytes(sheet_of(s)->scDevMode);
              list_enabled_after = s.page().enabled(1257);
              s.page().click(1277);
            })
      .then(Expect::sheet(caption), [&](Scene& s) {
        std::memcpy(&reset, sheet_of(s)->scDevMode, sizeof reset);
        s.cancel();
      });
  sheets.show(u"Copier 44", caption);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(list_enabled_at_first);
  EXPECT_EQ(after, before);
  EXPECT_TRUE(list_enabled_after);
  EXPECT_EQ(printer_dword(u"Copier 44", u"BidiInfoExist"), 0u);
  EXPECT_EQ(reset.dmpSourceOption, 72u);
  EXPECT_EQ(reset.dmpOutputOption, 0u);
  EXPECT_EQ(reset.dmpTrayField[1], 7);
  EXPECT_EQ(reset.dmpBaseTrayPaper[0], 0);
  EXPECT_EQ(reset.dmpOptionTrayMediaType[0], 1u);
}

// The finishing copier's media combos, on a template that has them: the base tray and option
// tray 4 show plain paper only, option trays 1 to 3 offer plain and the two thick papers with the
// tray's media selected, a choice becomes the tray's media, and a duplex unit takes option
// tray 3's list away.
TEST(OptionConfigPage, TheFinishingCopiersMediaCombosFollowAndSetEachTraysMedia) {
  CopierSheets sheets(copier_test::kFinishingCopier, "dlgctl_extra_templates", 80);
  ASSERT_TRUE(sheets.ready());
  sheets.add_printer(u"Copier 44");
  const std::u16string caption = u"Copier 44 Properties";
  std::vector<std::u16string> fixed_texts;
  std::vector<std::vector<std::u16string>> lists;
  std::vector<std::vector<int>> media;
  std::vector<LRESULT> selected;
  DWORD chosen[4] = {};
  std::vector<std::u16string> third_tray_with_duplex_unit{u"not read"};
  ScriptedUser user;
  user.then(Expect::sheet(caption),
            [&](Scene& s) {
              SheetContext* sheet = sheet_of(s);
              DRIVER_DEVMODE* d = sheet->scDevMode;
              d->dmpSourceOption = 0x48;  // no duplex unit
              d->dmpOptionTrayMediaType[0] = 257;
              d->dmpOptionTrayMediaType[1] = 1;
              d->dmpOptionTrayMediaType[2] = 263;
              RefreshOptionConfigPage(s.page().window(), sheet);
              fixed_texts = {s.page().text(1271), s.page().text(1275)};
              for (const int id : {1272, 1273, 1274}) {
                lists.push_back(item_texts(s.page().item(id), true));
                media.push_back(combo_codes(s.page().item(id)));
                selected.push_back(s.page().selection(id));
              }
              // Without a duplex unit option tray 1's media is fixed; trays 2 and 3 are free.
              EXPECT_FALSE(s.page().enabled(1272));
              EXPECT_TRUE(s.page().choose(1273, u"Thick paper 2"));
              EXPECT_TRUE(s.page().choose(1274, u"Plain paper"));
            })
      .then(Expect::sheet(caption),
            [&](Scene& s) {
              SheetContext* sheet = sheet_of(s);
              std::memcpy(chosen, sheet->scDevMode->dmpOptionTrayMediaType, sizeof chosen);
              ui_test::save_picture(s.window(), "m44_option_config_media.png");
              sheet->scDevMode->dmpSourceOption |= 0x01;  // the duplex unit
              RefreshOptionConfigPage(s.page().window(), sheet);
              third_tray_with_duplex_unit = item_texts(s.page().item(1274), true);
              s.cancel();
            });
  sheets.show(u"Copier 44", caption);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(fixed_texts, (std::vector<std::u16string>{u"Plain paper", u"Plain paper"}));
  const std::vector<std::u16string> offered{u"Plain paper", u"Thick paper 1", u"Thick paper 2"};
  ASSERT_EQ(lists.size(), 3u);
  for (const auto& list : lists) EXPECT_EQ(list, offered);
  for (const auto& codes : media) EXPECT_EQ(codes, (std::vector<int>{1, 257, 263}));
  EXPECT_EQ(selected, (std::vector<LRESULT>{1, 0, 2}));
  EXPECT_EQ(chosen[0], 257u);
  EXPECT_EQ(chosen[1], 263u);
  EXPECT_EQ(chosen[2], 1u);
  EXPECT_TRUE(third_tray_with_duplex_unit.empty());
}

// Two printers' sheets open at once: the small finisher installed on one takes the wide sheet
// out of that printer's bypass tray only.
TEST(OptionConfigPage, TwoSheetsOfTwoCopierPrintersKeepTheirOwnTrayTables) {
  CopierSheets sheets(copier_test::kMiddleCopier);
  ASSERT_TRUE(sheets.ready());
  sheets.add_printer(u"Copier 1");
  sheets.add_printer(u"Copier 2");
  constexpr int kWideSheet = 24;
  HWND first_page = nullptr;
  SheetContext* first_sheet = nullptr;
  std::vector<int> first_bypass;
  std::vector<int> second_bypass;
  int first_allows_wide_sheet = -1;
  INT_PTR second_result = 0;
  ScriptedUser user;
  user.then(Expect::sheet(u"First"),
            [&](Scene& s) {
              first_page = s.page().window();
              SheetContext* sheet = sheet_of(s);
              first_sheet = sheet;
              sheet->scDevMode->dmpOutputOption = 0;
              RefreshOptionConfigPage(first_page, sheet);
              EXPECT_TRUE(s.page().choose(1253, u"Finisher (small)"));
              s.page().click(1254);
            })
      .then(Expect::message_box(u"The finisher takes only"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(u"First"),
            [&](Scene& s) {
              first_bypass = combo_codes(s.page().item(1270));
              second_result = sheets.show(u"Copier 2", u"Second");
            })
      .then(Expect::sheet(u"Second"),
            [&](Scene& s) {
              SheetContext* sheet = sheet_of(s);
              sheet->scDevMode->dmpOutputOption = 0;
              RefreshOptionConfigPage(s.page().window(), sheet);
              second_bypass = combo_codes(s.page().item(1270));
              first_allows_wide_sheet = IsPaperAllowedInTray(first_sheet, 289, 667);
              s.ok();
            })
      .then(Expect::sheet(u"First"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(sheets.show(u"Copier 1", u"First"), 1);
  EXPECT_EQ(second_result, 1);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(std::count(first_bypass.begin(), first_bypass.end(), kWideSheet), 0);
  EXPECT_EQ(std::count(second_bypass.begin(), second_bypass.end(), kWideSheet), 1);
  EXPECT_EQ(first_allows_wide_sheet, 0);
}

}  // namespace
