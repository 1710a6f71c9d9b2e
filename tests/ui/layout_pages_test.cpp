// The Output, Duplex, Scaling and N-up pages of the document sheet, driven by a scripted user on
// the installed driver: what each choice stores in the DEVMODE handed back, what a refused choice
// leaves, a picture of every page, and jobs printed with the sheet's result carrying the
// two-sided and N-up settings in their stream.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "e2e/printing.h"
#include "qumoc/attributes.h"
#include "qumoc/decoder.h"
#include "ui/pages/duplex_page.h"
#include "ui/pages/nup_page.h"

#include <winplat/comctl.h>
#include <winplat/driver_ui.h>
#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

const DRIVER_DEVMODE& as_devmode(const std::vector<BYTE>& bytes) {
  return *reinterpret_cast<const DRIVER_DEVMODE*>(bytes.data());
}

std::array<BYTE, 8> nup_bytes(const std::vector<BYTE>& devmode) {
  std::array<BYTE, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = devmode[292 + i];
  return bytes;
}

// The document sheet of the machine's printer, run by a script of steps on the sheet and ended
// with OK; the DEVMODE it hands back lands in `out`.
class SheetScript {
 public:
  explicit SheetScript(SheetMachine& machine) : machine_(machine), caption_(machine.caption()) {}

  // A step on the sheet (tabs, Apply, OK).
  SheetScript& sheet(std::function<void(Scene&)> act) {
    user_.then(Expect::sheet(caption_), std::move(act));
    return *this;
  }
  // A step on the current page.
  SheetScript& page(std::function<void(Scene&)> act) {
    return sheet([act = std::move(act)](Scene& s) {
      Scene page = s.page();
      act(page);
    });
  }
  SheetScript& tab(std::u16string title) {
    return sheet([title](Scene& s) { s.tab(title); });
  }
  // A message box holding the text, answered with the button.
  SheetScript& answer(std::u16string text, int button) {
    user_.then(Expect::message_box(std::move(text)), [button](Scene& s) { s.answer(button); });
    return *this;
  }
  SheetScript& picture(const std::string& name) {
    const std::string file = std::string(machine_.model == Model::A ? "a" : "b") + "_layout_" + name + ".png";
    return sheet([file](Scene& s) { EXPECT_TRUE(ui_test::save_picture(s.window(), file)); });
  }

  // The Duplex page with two-sided printing and its margin ticked, in millimetres.
  SheetScript& duplex_margin_in_millimetres() {
    return tab(u"Duplex")
        .page([](Scene& p) { p.click(660); })
        .page([](Scene& p) { p.click(674); })
        .page([](Scene& p) { p.click(677); });
  }

  // Runs the sheet from the record (the printer's own when empty) and ends it with OK.
  void run(const std::vector<BYTE>& in = {}) {
    sheet([](Scene& s) { s.ok(); });
    auto printer = ui_test::open_printer(machine_.printer);
    ASSERT_NE(printer, nullptr);
    out.assign(kDevmodeBytes, 0);
    EXPECT_EQ(ui_test::document_properties(printer.get(), machine_.printer, out.data(), in.empty() ? nullptr : in.data(),
                                           DM_IN_PROMPT | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(user_.steps_left(), 0u);
  }

  std::vector<BYTE> out;

 private:
  SheetMachine& machine_;
  std::u16string caption_;
  ScriptedUser user_;
};

// The printer's own record through the sheet (Cancel hands it back unchanged).
std::vector<BYTE> printer_record(SheetMachine& machine) {
  std::vector<BYTE> record(kDevmodeBytes, 0);
  EXPECT_EQ(ui_test::document_properties(ui_test::open_printer(machine.printer).get(), machine.printer, record.data(),
                                         nullptr, DM_OUT_BUFFER),
            IDOK);
  return record;
}

// The decoded copy of a job printed with the record.
qumoc::Copy printed(SheetMachine& machine, const std::vector<BYTE>& record, int pages, std::string& listing) {
  const DWORD job = e2e::print_pages(machine.printer, record, pages, u"Layout");
  EXPECT_NE(job, 0u);
  const qumoc::Stream stream = qumoc::decode_stream(machine.root.job_bytes(machine.printer, job));
  listing = qumoc::render_listing(stream);
  EXPECT_TRUE(stream.clean()) << listing;
  return stream.copies.empty() ? qumoc::Copy{} : stream.copies[0];
}

// What the page starts of a copy say of a page attribute item, one entry per page start.
std::vector<std::string> page_items(const qumoc::Copy& copy, const std::string& item) {
  std::vector<std::string> found;
  for (const qumoc::Command& command : copy.commands) {
    if (command.name != "page start") continue;
    std::string words = "(none)";
    for (const qumoc::AttributeItem& decoded : qumoc::decode_page_attributes(command.data).items) {
      if (decoded.name == item) words = decoded.description;
    }
    found.push_back(words);
  }
  return found;
}

// The index of a paper in a drop-down list of papers (-1 when it is not there).
int index_of_paper(HWND combo, int paper) {
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == paper) return i;
  }
  return -1;
}

// ---- Duplex ---------------------------------------------------------------------------------------

TEST(DuplexPage, TwoSidedWithRightBindingAndMarginsReachesTheDevmodeAndTheJob) {
  SheetMachine machine(Model::A);
  SheetScript script(machine);
  script.tab(u"Duplex")
      .page([](Scene& p) { p.click(660); })
      .page([](Scene& p) {
        EXPECT_TRUE(p.enabled(671));
        EXPECT_FALSE(p.enabled(680)) << "the margin stays off until its box is ticked";
        p.click(671);
      })
      .page([](Scene& p) { p.click(674); })
      .page([](Scene& p) { p.click(677); })
      .page([](Scene& p) {
        EXPECT_TRUE(p.enabled(680));
        EXPECT_EQ(p.text(675), u"DOpenRightP");
        p.type(680, u"10");
      })
      .page([](Scene& p) { p.type(682, u"5"); })
      .picture("duplex");
  script.run();
  const DRIVER_DEVMODE& d = as_devmode(script.out);
  EXPECT_EQ(d.dmpDuplex, 1);
  EXPECT_EQ(d.dmpBinding, 2);
  EXPECT_EQ(d.dmpDuplexMarginOn, 1);
  EXPECT_EQ(d.dmpDuplexMargin1, 10);
  EXPECT_EQ(d.dmpDuplexMargin2, 5);
  EXPECT_EQ(d.dmDuplex, 2) << "a portrait page bound at the right turns over its long edge";

  // A job printed with the sheet's answer asks every page for two-sided printing with that
  // binding and those margins.
  std::string listing;
  const qumoc::Copy copy = printed(machine, script.out, 2, listing);
  EXPECT_EQ(page_items(copy, "d"), std::vector<std::string>(2, "two-sided, binding 2 (binding 2), margins 10, 5"))
      << listing;
}

// Two pages side by side on a sheet lie across it: the binding pictures of a portrait document
// take the landscape form, and the disabled form once two-sided printing is off.
TEST(DuplexPage, OneSidedTurnsTheBindingPicturesGreyAndPrintsOneSided) {
  SheetMachine machine(Model::A);
  std::vector<BYTE> in = printer_record(machine);
  auto& two_up = *reinterpret_cast<DRIVER_DEVMODE*>(in.data());
  two_up.dmpNup = 1;
  two_up.dmpNupDown = 1;
  two_up.dmpNupAcross = 2;
  two_up.dmpNupOrder = 4;
  SheetScript script(machine);
  script.tab(u"Duplex")
      .page([](Scene& p) { p.click(660); })
      .page([](Scene& p) {
        EXPECT_EQ(p.text(667), u"OpenLeftL");
        EXPECT_EQ(p.text(675), u"DOpenLeftLD") << "no margin";
        p.click(659);
      })
      .page([](Scene& p) {
        EXPECT_FALSE(p.enabled(670));
        EXPECT_EQ(p.text(667), u"OpenLeftLD");
        EXPECT_EQ(p.text(669), u"OpenUpLD");
        EXPECT_EQ(p.text(675), u"DOpenLeftLD");
      });
  script.run(in);
  EXPECT_EQ(as_devmode(script.out).dmpDuplex, 0);
  EXPECT_EQ(as_devmode(script.out).dmDuplex, 1);
  std::string listing;
  EXPECT_EQ(page_items(printed(machine, script.out, 2, listing), "d"), std::vector<std::string>{"(none)"}) << listing;
}

// The margins are kept in millimetres; inches show them rounded up to a tenth. Looking at them in
// inches and leaving the page changes nothing (1 mm shows as 0.1 inch, which is 2 mm), and
// switching back shows the millimetres again.
TEST(DuplexPage, InchModeKeepsTheStoredMillimetres) {
  SheetMachine machine(Model::A);
  SheetScript script(machine);
  script.duplex_margin_in_millimetres()
      .page([](Scene& p) { p.type(680, u"1"); })
      .page([](Scene& p) { p.type(682, u"25"); })
      .page([](Scene& p) { p.click(678); })
      .page([](Scene& p) {
        EXPECT_EQ(p.text(680), u"0.1");
        EXPECT_EQ(p.text(682), u"1.0");
        EXPECT_EQ(p.check(678), static_cast<UINT>(BST_CHECKED));
      })
      .picture("duplex_inches")
      .tab(u"Scaling")
      .tab(u"Duplex")
      .page([](Scene& p) { EXPECT_EQ(p.text(680), u"0.1"); });
  script.run();
  EXPECT_EQ(script.out[330], 1) << "leaving the page in inches kept 1 mm";
  EXPECT_EQ(script.out[331], 25);
  EXPECT_NE(script.out[1007] & 0x40, 0);

  // Back in millimetres from there.
  SheetScript back(machine);
  back.tab(u"Duplex")
      .page([](Scene& p) { p.click(677); })
      .page([](Scene& p) {
        EXPECT_EQ(p.text(680), u"1");
        EXPECT_EQ(p.text(682), u"25");
      });
  back.run(script.out);
  EXPECT_EQ(back.out[330], 1);
  EXPECT_EQ(back.out[331], 25);
  EXPECT_EQ(back.out[1007] & 0x40, 0);
}

TEST(DuplexPage, AMarginOutOfRangeKeepsTheUserOnThePage) {
  SheetMachine machine(Model::A);
  SheetScript script(machine);
  script.duplex_margin_in_millimetres()
      .page([](Scene& p) { p.type(680, u"60"); })
      .tab(u"N-up")
      .answer(u"from 0 to 50 mm", IDOK)
      .sheet([](Scene& s) { EXPECT_NE(s.page().item(680), nullptr) << "the Duplex page is still shown"; })
      .page([](Scene& p) { p.type(680, u"50"); });
  script.run();
  EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin1, 50);
}

// The summary follows the margins as they are typed, before either box loses the focus, in
// millimetres and in inches; a number outside the limits puts back the margin held before the box
// was typed into, never the prefix taken on the way ("6" of "60").
TEST(DuplexPage, TheSummaryFollowsTheMarginsAsTheyAreTyped) {
  SheetMachine machine(Model::A);
  std::u16string first_typed;
  std::u16string both_typed;
  std::u16string too_large;
  std::u16string in_inches;
  SheetScript script(machine);
  script.duplex_margin_in_millimetres()
      .page([](Scene& p) { p.type(680, u"20"); })
      .page([&](Scene& p) {
        EXPECT_EQ(GetFocus(), p.item(680)) << "the box still has the focus";
        first_typed = p.text(656);
        p.type(682, u"5");
      })
      .page([&](Scene& p) {
        EXPECT_EQ(GetFocus(), p.item(682));
        both_typed = p.text(656);
      })
      .picture("duplex_typed")
      .page([](Scene& p) { p.type(680, u"60"); })
      .page([&](Scene& p) {
        too_large = p.text(656);
        p.type(680, u"20");
      })
      .page([](Scene& p) { p.click(678); })
      .page([](Scene& p) { p.type(682, u"0.8"); })
      .page([&](Scene& p) {
        EXPECT_EQ(GetFocus(), p.item(682));
        in_inches = p.text(656);
      });
  script.run();
  const auto has = [](const std::u16string& summary, const char16_t* line) {
    return summary.find(line) != std::u16string::npos;
  };
  EXPECT_TRUE(has(first_typed, u"Margins 20 mm, 0 mm")) << std::string(first_typed.begin(), first_typed.end());
  EXPECT_TRUE(has(both_typed, u"Margins 20 mm, 5 mm")) << std::string(both_typed.begin(), both_typed.end());
  EXPECT_TRUE(has(too_large, u"Margins 20 mm, 5 mm")) << std::string(too_large.begin(), too_large.end());
  // 20 mm shows as 0.8 inch; 0.8 inch typed is 20 mm.
  EXPECT_TRUE(has(in_inches, u"Margins 0.8 in, 0.8 in")) << std::string(in_inches.begin(), in_inches.end());
  EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin1, 20);
  EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin2, 20);
}

// Margins typed in inches with a decimal comma are the margins typed: 0.8 in is 20 mm, 1.5 in is
// 38 mm, 0.1 in is 2 mm (the DEVMODE keeps whole millimetres, cut), in the DEVMODE and printed. So
// are margins typed after a space or with a plus sign, or in full-width digits: within the
// limits, no range message.
TEST(DuplexPage, MarginsTypedWithADecimalCommaPrintAsTyped) {
  struct Case {
    const char16_t* first;
    const char16_t* second;
    BYTE first_mm;
    BYTE second_mm;
    const char* printed;
  };
  SheetMachine machine(Model::A);
  for (const Case& c : {Case{u"0,8", u"1,5", 20, 38, "margins 20, 38"}, Case{u"2,0", u"0,1", 50, 2, "margins 50, 2"},
                        Case{u"1,0", u"0.5", 25, 12, "margins 25, 12"}, Case{u" 1", u"+1", 25, 25, "margins 25, 25"},
                        Case{u"１", u"２", 25, 50, "margins 25, 50"}, Case{u"１．５", u"０，１", 38, 2, "margins 38, 2"}}) {
    SCOPED_TRACE(c.printed);
    SheetScript script(machine);
    script.duplex_margin_in_millimetres()
        .page([](Scene& p) { p.click(678); })
        .page([&](Scene& p) { p.type(680, c.first); })
        .page([&](Scene& p) { p.type(682, c.second); });
    script.run();
    EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin1, c.first_mm);
    EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin2, c.second_mm);
    std::string listing;
    const std::vector<std::string> items = page_items(printed(machine, script.out, 1, listing), "d");
    ASSERT_EQ(items.size(), 1u) << listing;
    EXPECT_NE(items[0].find(c.printed), std::string::npos) << items[0];
  }
}

// A margin typed outside its limits never reaches the settings: the summary keeps the margins
// held before, and each choice that would rewrite the boxes (the unit, one-sided, the margin's
// box) first gives the range message and is not made, the box keeping what was typed; the job
// prints the margins kept.
TEST(DuplexPage, AMarginTypedOutOfRangeIsJudgedBeforeAnyChoiceRewritesTheBoxes) {
  SheetMachine machine(Model::A);
  std::vector<std::u16string> summaries;
  const auto retype = [](Scene& p) { p.type(680, u"60"); };
  SheetScript script(machine);
  script.duplex_margin_in_millimetres()
      .page([](Scene& p) { p.type(680, u"20"); })
      .page([](Scene& p) { p.type(682, u"5"); })
      .page(retype)
      .page([&](Scene& p) {
        summaries.push_back(p.text(656));
        p.click(678);
      })
      .answer(u"from 0 to 50 mm", IDOK)
      .page([&](Scene& p) {
        EXPECT_EQ(p.check(677), static_cast<UINT>(BST_CHECKED)) << "still in millimetres";
        EXPECT_EQ(p.text(680), u"60");
        EXPECT_EQ(p.text(682), u"5");
        summaries.push_back(p.text(656));
      })
      .page(retype)
      .page([](Scene& p) { p.click(659); })
      .answer(u"from 0 to 50 mm", IDOK)
      .page([&](Scene& p) {
        EXPECT_EQ(p.check(660), static_cast<UINT>(BST_CHECKED)) << "still two-sided";
        EXPECT_EQ(p.text(680), u"60");
        EXPECT_EQ(GetFocus(), p.item(680));
      })
      .page(retype)
      .page([](Scene& p) { p.click(674); })
      .answer(u"from 0 to 50 mm", IDOK)
      .page([&](Scene& p) {
        EXPECT_EQ(p.check(674), static_cast<UINT>(BST_CHECKED)) << "the margin stays on";
        summaries.push_back(p.text(656));
      })
      .page([](Scene& p) { p.type(680, u"20"); });
  script.run();
  ASSERT_EQ(summaries.size(), 3u);
  for (const std::u16string& summary : summaries) {
    EXPECT_NE(summary.find(u"Margins 20 mm, 5 mm"), std::u16string::npos) << std::string(summary.begin(), summary.end());
  }
  EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin1, 20);
  EXPECT_EQ(as_devmode(script.out).dmpDuplexMargin2, 5);
  std::string listing;
  const std::vector<std::string> items = page_items(printed(machine, script.out, 1, listing), "d");
  ASSERT_EQ(items.size(), 1u) << listing;
  EXPECT_NE(items[0].find("margins 20, 5"), std::string::npos) << items[0];
}

TEST(DuplexPage, ModelBHasNoDuplexTab) {
  SheetMachine machine(Model::B);
  SheetScript script(machine);
  std::vector<std::u16string> tabs;
  script.sheet([&tabs](Scene& s) { tabs = s.tabs(); });
  script.run();
  EXPECT_FALSE(tabs.empty());
  for (const auto& tab : tabs) EXPECT_NE(tab, u"Duplex");
}

// ---- N-up -----------------------------------------------------------------------------------------

// Each item of a portrait document's list and the bytes 292 to 299 it leaves: N-up, border,
// sheet paper (Letter on this machine) as two bytes, columns, rows, order and byte 299, which the
// two-page and off layouts leave as they find it. The two-page bytes are already in the grid the
// engine turns a portrait document's two pages into, so the commit keeps them.
TEST(NupPage, EveryLayoutStoresItsBytes) {
  SheetMachine machine(Model::A);
  const std::array<BYTE, 8> expected[7] = {
      {0, 0, 1, 0, 1, 1, 4, 4},  // off
      {1, 0, 1, 0, 1, 2, 4, 4},  // two pages, left first
      {1, 0, 1, 0, 1, 2, 3, 4},  // two pages, right first
      {1, 0, 1, 0, 2, 2, 4, 1},  // four, rows from the left
      {1, 0, 1, 0, 2, 2, 3, 1},  // four, rows from the right
      {1, 0, 1, 0, 2, 2, 1, 4},  // four, columns from the left
      {1, 0, 1, 0, 2, 2, 1, 3},  // four, columns from the right
  };
  std::vector<BYTE> previous;  // the record of the run before: off needs N-up on to start from
  for (int index : {1, 2, 3, 4, 5, 6, 0}) {
    SCOPED_TRACE(index);
    SheetScript script(machine);
    script.tab(u"N-up")
        .page([index](Scene& p) {
          EXPECT_EQ(SendMessageW(p.item(769), LB_GETCOUNT, 0, 0), 7);
          // The list shows four items at a time: scrolled as its scroll bar would, to the item.
          SendMessageW(p.item(769), LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
        })
        .page([index](Scene& p) { EXPECT_TRUE(p.choose(769, index)); })
        .page([index](Scene& p) {
          EXPECT_EQ(p.selection(769), index);
          EXPECT_EQ(p.enabled(777), index != 0);
        });
    if (index == 3) script.picture("nup");
    script.run(previous);
    EXPECT_EQ(nup_bytes(script.out), expected[index]);
    previous = script.out;
    // The off layout starts from four columns from the right and keeps its byte 299.
    if (index == 6) reinterpret_cast<DRIVER_DEVMODE*>(previous.data())->dmpNup299 = 4;
  }
}

// Fit to paper is on; N-up asks to turn it off, and Cancel leaves every byte as it was.
TEST(NupPage, ARefusedLayoutRestoresTheBytes) {
  SheetMachine machine(Model::A);
  SheetScript script(machine);
  script.tab(u"Scaling")
      .page([](Scene& p) { p.click(730); })
      .tab(u"N-up")
      .page([](Scene& p) { EXPECT_TRUE(p.choose(769, 3)); })
      .answer(u"N-up cannot be used together with fit to paper", IDCANCEL)
      .page([](Scene& p) {
        EXPECT_EQ(p.selection(769), 0);
        EXPECT_FALSE(p.enabled(777)) << "the sheet paper belongs to N-up";
      });
  script.run();
  EXPECT_EQ(nup_bytes(script.out), (std::array<BYTE, 8>{0, 0, 1, 0, 1, 1, 1, 4}));
  EXPECT_EQ(as_devmode(script.out).dmpFitToPaper, 1);
}

// A record that brings the poster: choosing N-up asks to turn the poster off. Cancel keeps the
// poster and puts the list back; OK prints two pages on a sheet, not a poster.
TEST(NupPage, ChoosingNupWithThePosterOnAsksToTurnThePosterOff) {
  SheetMachine machine(Model::A);
  std::vector<BYTE> in = printer_record(machine);
  reinterpret_cast<DRIVER_DEVMODE*>(in.data())->dmpPoster = 2;
  {
    SheetScript cancelled(machine);
    cancelled.tab(u"N-up")
        .page([](Scene& p) { EXPECT_TRUE(p.choose(769, 1)); })
        .answer(u"N-up cannot be used with the poster", IDCANCEL)
        .page([](Scene& p) { EXPECT_EQ(p.selection(769), 0); });
    cancelled.run(in);
    EXPECT_EQ(as_devmode(cancelled.out).dmpPoster, 2);
    EXPECT_EQ(as_devmode(cancelled.out).dmpNup, 0);
  }
  SheetScript script(machine);
  script.tab(u"N-up")
      .page([](Scene& p) { EXPECT_TRUE(p.choose(769, 1)); })
      .answer(u"N-up cannot be used with the poster", IDOK);
  script.run(in);
  EXPECT_EQ(as_devmode(script.out).dmpPoster, 0);
  ASSERT_EQ(as_devmode(script.out).dmpNup, 1);
  std::string listing;
  EXPECT_EQ(e2e::count_of(printed(machine, script.out, 4, listing), "page start"), 2) << listing;
  // A record that brings both to the driver without a sheet comes back as the poster.
  std::vector<BYTE> both = in;
  reinterpret_cast<DRIVER_DEVMODE*>(both.data())->dmpNup = 1;
  std::vector<BYTE> out(kDevmodeBytes, 0);
  EXPECT_EQ(ui_test::document_properties(ui_test::open_printer(machine.printer).get(), machine.printer, out.data(),
                                         both.data(), DM_IN_BUFFER | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(as_devmode(out).dmpPoster, 2);
  EXPECT_EQ(as_devmode(out).dmpNup, 0);
}

TEST(NupPage, ALandscapeDocumentListsSixLayoutsAndStacksTwoPages) {
  SheetMachine machine(Model::A);
  std::vector<BYTE> in = printer_record(machine);
  auto& wanted = *reinterpret_cast<DRIVER_DEVMODE*>(in.data());
  wanted.dmOrientation = 2;
  SheetScript script(machine);
  script.tab(u"N-up")
      .page([](Scene& p) {
        EXPECT_EQ(SendMessageW(p.item(769), LB_GETCOUNT, 0, 0), 6);
        EXPECT_TRUE(p.choose(769, 1));
      })
      .page([](Scene& p) { p.click(780); })
      .picture("nup_landscape");
  script.run(in);
  EXPECT_EQ(nup_bytes(script.out), (std::array<BYTE, 8>{1, 1, 1, 0, 2, 1, 1, 4}));
  EXPECT_EQ(script.out[304], 2) << "the border box stores 2 until the page is shown again";
}

// Two pages right first, the page turned by the person's Landscape and Portrait on the Basic
// page, or turned by an application and back by the person's Portrait: the landscape list shows
// its two-page layout chosen, and back in portrait the list and the record are right first again.
TEST(NupPage, TwoPagesRightFirstStayRightFirstAcrossATurnAndATurnBack) {
  SheetMachine machine(Model::A);
  std::vector<BYTE> in = printer_record(machine);
  auto& right_first = *reinterpret_cast<DRIVER_DEVMODE*>(in.data());
  right_first.dmOrientation = 1;
  right_first.dmpNup = 1;
  right_first.dmpNupDown = 1;
  right_first.dmpNupAcross = 2;
  right_first.dmpNupOrder = 3;
  const auto expect_right_first = [](const std::vector<BYTE>& out) {
    EXPECT_EQ(as_devmode(out).dmOrientation, 1);
    EXPECT_EQ(as_devmode(out).dmpNup, 1);
    EXPECT_EQ(as_devmode(out).dmpNupDown, 1);
    EXPECT_EQ(as_devmode(out).dmpNupAcross, 2);
    EXPECT_EQ(as_devmode(out).dmpNupOrder, 3);
  };
  const auto landscape_two_up = [](Scene& p) {
    EXPECT_EQ(SendMessageW(p.item(769), LB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(p.selection(769), 1);
  };
  const auto portrait_right_first = [](Scene& p) {
    EXPECT_EQ(SendMessageW(p.item(769), LB_GETCOUNT, 0, 0), 7);
    EXPECT_EQ(p.selection(769), 2);
  };
  {
    SCOPED_TRACE("turned by the person");
    SheetScript script(machine);
    script.tab(u"Basic")
        .page([](Scene& p) { p.click(115); })
        .tab(u"N-up")
        .page(landscape_two_up)
        .tab(u"Basic")
        .page([](Scene& p) { p.click(114); })
        .tab(u"N-up")
        .page(portrait_right_first);
    script.run(in);
    expect_right_first(script.out);
  }
  {
    SCOPED_TRACE("turned by an application");
    std::vector<BYTE> turn = in;
    auto& landscape = *reinterpret_cast<DRIVER_DEVMODE*>(turn.data());
    landscape.dmFields |= DM_ORIENTATION;
    landscape.dmOrientation = 2;
    std::vector<BYTE> held(kDevmodeBytes, 0);
    ASSERT_EQ(ui_test::document_properties(ui_test::open_printer(machine.printer).get(), machine.printer, held.data(),
                                           turn.data(), DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    SheetScript script(machine);
    script.tab(u"N-up")
        .page(landscape_two_up)
        .tab(u"Basic")
        .page([](Scene& p) { p.click(114); })
        .tab(u"N-up")
        .page(portrait_right_first);
    script.run(held);
    expect_right_first(script.out);
  }
}

TEST(NupPage, FourPagesPrintOnOneSheet) {
  SheetMachine machine(Model::A);
  LRESULT chosen = 0;  // the sheet paper the list shows chosen
  SheetScript script(machine);
  script.tab(u"N-up")
      .page([](Scene& p) {
        EXPECT_FALSE(p.enabled(777)) << "no sheet paper while N-up is off";
        EXPECT_TRUE(p.choose(769, 3));
      })
      .page([](Scene& p) {
        EXPECT_TRUE(p.enabled(777));
        EXPECT_TRUE(p.choose(777, index_of_paper(p.item(777), 6)));  // Statement, after Letter
      })
      .page([&chosen](Scene& p) {
        chosen = SendMessageW(p.item(777), CB_GETITEMDATA, static_cast<WPARAM>(p.selection(777)), 0);
      });
  script.run();
  ASSERT_EQ(as_devmode(script.out).dmpNup, 1);
  EXPECT_TRUE(chosen == 6 || chosen == 7) << chosen;  // Statement or Executive
  EXPECT_EQ(as_devmode(script.out).dmpNupPaper, chosen);
  std::string listing;
  const qumoc::Copy copy = printed(machine, script.out, 4, listing);
  EXPECT_EQ(e2e::count_of(copy, "page start"), 1) << listing;
  EXPECT_EQ(e2e::count_of(copy, "page end"), 1);
  // Without N-up the same four pages are four sheets.
  std::vector<BYTE> plain = script.out;
  reinterpret_cast<DRIVER_DEVMODE*>(plain.data())->dmpNup = 0;
  EXPECT_EQ(e2e::count_of(printed(machine, plain, 4, listing), "page start"), 4) << listing;
}

// ---- Output ---------------------------------------------------------------------------------------

TEST(OutputPage, ThePicturesChooseLikeTheirButtonsAndFollowTheOrientation) {
  SheetMachine machine(Model::A);
  SheetScript sorted(machine);
  sorted.tab(u"Output")
      .page([](Scene& p) {
        EXPECT_EQ(p.text(609), u"SoftStackP");
        EXPECT_EQ(p.check(611), static_cast<UINT>(BST_CHECKED));
        p.click(610);
      })
      .page([](Scene& p) { EXPECT_EQ(p.check(612), static_cast<UINT>(BST_CHECKED)); })
      .picture("output");
  sorted.run();
  EXPECT_NE(sorted.out[280] & 0x80, 0) << "the sort picture sorts";

  SheetScript stacked(machine);
  stacked.tab(u"Output")
      .page([](Scene& p) {
        EXPECT_EQ(p.check(612), static_cast<UINT>(BST_CHECKED));
        p.click(609);
      })
      .page([](Scene& p) { EXPECT_EQ(p.check(611), static_cast<UINT>(BST_CHECKED)); });
  stacked.run(sorted.out);
  EXPECT_EQ(stacked.out[280] & 0x80, 0);

  // A landscape document shows the landscape pictures; the defaults button unsorts. No choice
  // on this page can conflict with another setting: nothing asks.
  std::vector<BYTE> in = sorted.out;
  reinterpret_cast<DRIVER_DEVMODE*>(in.data())->dmOrientation = 2;
  SheetScript landscape(machine);
  landscape.tab(u"Output")
      .page([](Scene& p) {
        EXPECT_EQ(p.text(609), u"SoftStackL");
        EXPECT_EQ(p.text(610), u"SoftSortL");
        EXPECT_EQ(p.check(612), static_cast<UINT>(BST_CHECKED));
        p.click(617);
      })
      .page([](Scene& p) { EXPECT_EQ(p.check(611), static_cast<UINT>(BST_CHECKED)); });
  landscape.run(in);
  EXPECT_EQ(landscape.out[280] & 0x80, 0);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
}

// ---- Scaling --------------------------------------------------------------------------------------

TEST(ScalingPage, FitToPaperAndZoomStoreTheirSettings) {
  SheetMachine machine(Model::A);
  LRESULT chosen = 0;  // the paper the target list shows chosen
  SheetScript fit(machine);
  fit.tab(u"Scaling")
      .page([](Scene& p) {
        EXPECT_FALSE(p.enabled(738)) << "no scaling: the target group is off";
        EXPECT_EQ(p.text(733), u"ComputerDis");
        p.click(730);
      })
      .page([](Scene& p) {
        EXPECT_TRUE(p.enabled(738));
        EXPECT_FALSE(p.enabled(742)) << "fit to paper computes the percentage";
        EXPECT_EQ(p.text(733), u"Computer");
        // Statement, after Letter in the list.
        EXPECT_TRUE(p.choose(738, index_of_paper(p.item(738), 6)));
      })
      .page([&chosen](Scene& p) {
        chosen = SendMessageW(p.item(738), CB_GETITEMDATA, static_cast<WPARAM>(p.selection(738)), 0);
        EXPECT_NE(p.text(742), u"100 %") << "Letter on a smaller paper";
      })
      .picture("scaling");
  fit.run();
  EXPECT_EQ(as_devmode(fit.out).dmpFitToPaper, 1);
  EXPECT_EQ(as_devmode(fit.out).dmpScaleMode, 1);
  EXPECT_TRUE(chosen == 6 || chosen == 7) << chosen;  // Statement or Executive
  EXPECT_EQ(as_devmode(fit.out).dmpFitPaper, chosen);

  SheetScript zoom(machine);
  zoom.tab(u"Scaling")
      .page([](Scene& p) {
        EXPECT_EQ(p.check(730), static_cast<UINT>(BST_CHECKED));
        p.click(731);
      })
      .page([](Scene& p) {
        EXPECT_TRUE(p.enabled(742));
        p.type(742, u"150");
      });
  zoom.run(fit.out);
  const DRIVER_DEVMODE& d = as_devmode(zoom.out);
  EXPECT_EQ(d.dmpFitToPaper, 1);
  EXPECT_EQ(d.dmpScaleMode, 2);
  EXPECT_EQ(d.dmpFitPaper, chosen);
  EXPECT_EQ(d.dmpScalePercent, 150);
}

// The summary follows the zoom as it is typed, before the box loses the focus; a number outside
// the limits puts back the zoom held when the box took the focus, not the last one typed in it.
TEST(ScalingPage, TheSummaryFollowsTheZoomAsItIsTyped) {
  SheetMachine machine(Model::A);
  std::u16string typed;
  std::u16string on_the_way;
  SheetScript script(machine);
  script.tab(u"Scaling")
      .page([](Scene& p) { p.click(731); })
      .page([](Scene& p) { p.type(742, u"50"); })
      .page([&](Scene& p) {
        EXPECT_EQ(GetFocus(), p.item(742)) << "the box still has the focus";
        EXPECT_EQ(p.text(742), u"50");
        typed = p.text(726);
        p.type(742, u"5");
      })
      .page([&](Scene& p) { on_the_way = p.text(726); })
      .picture("scaling_typed")
      .page([](Scene& p) { p.type(742, u"75"); });
  script.run();
  EXPECT_NE(typed.find(u"Scaling: Zoom 50 %"), std::u16string::npos) << std::string(typed.begin(), typed.end());
  EXPECT_NE(on_the_way.find(u"Scaling: Zoom 100 %"), std::u16string::npos) << std::string(on_the_way.begin(), on_the_way.end());
  EXPECT_EQ(as_devmode(script.out).dmpScalePercent, 75);
}

// A zoom typed outside the limits ("300" passes "30" on the way) never reaches the settings: the
// summary keeps the zoom held before, each mode click and the target list first give the range
// message and are not made, and so does OK; the zoom held is the one printed.
TEST(ScalingPage, AZoomTypedOutOfRangeIsJudgedOnEveryRouteAndNeverTakenAsItsPrefix) {
  SheetMachine machine(Model::A);
  std::u16string while_typed;
  const auto type_300 = [](Scene& p) { p.type(742, u"300"); };
  const auto still_zoom = [](Scene& p) {
    EXPECT_EQ(p.check(731), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(p.text(742), u"300");
    EXPECT_EQ(GetFocus(), p.item(742));
  };
  SheetScript script(machine);
  script.tab(u"Scaling")
      .page([](Scene& p) { p.click(731); })
      .page(type_300)
      .page([&](Scene& p) {
        while_typed = p.text(726);
        p.click(729);
      })
      .answer(u"zoom from 28 to 296", IDOK)
      .page(still_zoom)
      .page(type_300)
      .page([](Scene& p) { p.click(730); })
      .answer(u"zoom from 28 to 296", IDOK)
      .page(still_zoom)
      .page(type_300)
      .page([](Scene& p) { p.click(731); })
      .answer(u"zoom from 28 to 296", IDOK)
      .page(still_zoom)
      .page(type_300)
      .page([](Scene& p) { EXPECT_TRUE(p.choose(738, index_of_paper(p.item(738), 6))); })
      .answer(u"zoom from 28 to 296", IDOK)
      .page(still_zoom)
      // The route as a person first took it: no scaling, twice (the box still holds what was
      // typed), then mended, no scaling, zoom again, OK.
      .page(type_300)
      .page([](Scene& p) { p.click(729); })
      .answer(u"zoom from 28 to 296", IDOK)
      .page([](Scene& p) { p.click(729); })
      .answer(u"zoom from 28 to 296", IDOK)
      .page([](Scene& p) { p.type(742, u"100"); })
      .page([](Scene& p) { p.click(729); })
      .page([](Scene& p) { p.click(731); })
      .page(type_300)
      .sheet([](Scene& s) { s.ok(); })
      .answer(u"zoom from 28 to 296", IDOK)
      .page([](Scene& p) { EXPECT_EQ(p.check(731), static_cast<UINT>(BST_CHECKED)) << "OK kept the sheet open"; })
      .page([](Scene& p) { p.type(742, u"150"); });
  script.run();
  EXPECT_NE(while_typed.find(u"Scaling: Zoom 100 %"), std::u16string::npos)
      << std::string(while_typed.begin(), while_typed.end());
  const DRIVER_DEVMODE& d = as_devmode(script.out);
  EXPECT_EQ(d.dmpFitToPaper, 1);
  EXPECT_EQ(d.dmpScaleMode, 2);
  EXPECT_EQ(d.dmpScalePercent, 150);
}

TEST(ScalingPage, AZoomOutOfRangeKeepsTheUserOnThePageAndNupRefusesFitToPaper) {
  SheetMachine machine(Model::A);
  SheetScript script(machine);
  script.tab(u"Scaling")
      .page([](Scene& p) { p.click(731); })
      .page([](Scene& p) { p.type(742, u"10"); })
      .tab(u"N-up")
      .answer(u"zoom from 28 to 296", IDOK)
      .sheet([](Scene& s) { EXPECT_NE(s.page().item(742), nullptr) << "the Scaling page is still shown"; })
      .page([](Scene& p) { p.type(742, u"200"); })
      .tab(u"N-up")
      .page([](Scene& p) { EXPECT_TRUE(p.choose(769, 3)); })
      .answer(u"N-up cannot be used together with fit to paper", IDOK)
      .tab(u"Scaling")
      .page([](Scene& p) {
        EXPECT_EQ(p.check(729), static_cast<UINT>(BST_CHECKED)) << "N-up turned scaling off";
        p.click(730);
      })
      .answer(u"Fit to paper cannot be used together with N-up", IDCANCEL)
      .page([](Scene& p) {
        EXPECT_EQ(p.check(729), static_cast<UINT>(BST_CHECKED));
        EXPECT_FALSE(p.enabled(738));
        EXPECT_EQ(p.text(736), u"PrinterDis");
        EXPECT_EQ(p.text(742), u"200 %") << "the zoom taken when the page was left";
      });
  script.run();
  const DRIVER_DEVMODE& d = as_devmode(script.out);
  EXPECT_EQ(d.dmpFitToPaper, 0);
  EXPECT_EQ(d.dmpNup, 1);
  EXPECT_EQ(d.dmpScaleMode, 2);
}

// ---- The pages' own rules -------------------------------------------------------------------------

TEST(LayoutRules, MarginsConvertBetweenMillimetresAndTenthsOfAnInch) {
  struct Case {
    int millimetres;
    int tenths;       // shown, rounded up
    int stored_back;  // a changed value of `tenths` stored again
  };
  for (const Case& c : {Case{25, 10, 25}, Case{1, 1, 2}, Case{0, 0, 0}, Case{50, 20, 50}, Case{13, 6, 15}}) {
    SCOPED_TRACE(c.millimetres);
    EXPECT_EQ(margin_in_tenths(c.millimetres), c.tenths);
    EXPECT_EQ(margin_in_millimetres(c.tenths), c.stored_back);
    EXPECT_EQ(margin_to_store(c.tenths, c.millimetres), c.millimetres) << "an untouched value keeps its millimetres";
  }
  EXPECT_EQ(margin_to_store(2, 1), 5) << "a changed value is converted";
}

TEST(LayoutRules, TheLayoutCodeOfARecord) {
  struct Case {
    const char* name;
    BYTE nup, columns, rows, order, extra;
    int code;
  };
  const Case cases[] = {
      {"off", 0, 2, 2, 4, 1, 1},         {"two, order 4", 1, 1, 2, 4, 0, 2}, {"two, order 1", 1, 2, 1, 1, 0, 2},
      {"two, order 3", 1, 1, 2, 3, 0, 3}, {"two, order 2", 1, 1, 2, 2, 0, 1}, {"four, 4 and 1", 1, 2, 2, 4, 1, 4},
      {"four, 3 and 1", 1, 2, 2, 3, 1, 5}, {"four, 1 and 4", 1, 2, 2, 1, 4, 6}, {"four, 3 and 4", 1, 2, 2, 3, 4, 6},
      {"four, 4 and 3", 1, 2, 2, 4, 3, 7}, {"four, 2 and 3", 1, 2, 2, 2, 3, 1}, {"three cells", 1, 3, 1, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DRIVER_DEVMODE d{};
    d.dmpNup = c.nup;
    d.dmpNupDown = c.columns;
    d.dmpNupAcross = c.rows;
    d.dmpNupOrder = c.order;
    d.dmpNup299 = c.extra;
    EXPECT_EQ(nup_layout_code(d), c.code);
  }
}

}  // namespace

namespace {

// The names the language library gives the N-up list's icons and the small pictures of the
// Scaling and N-up pages are pictures of the dialog control library.
TEST(LayoutRules, EveryLayoutIconAndSmallPictureNameIsAPictureOfTheControlLibrary) {
  SheetMachine machine(Model::A);
  HMODULE language = ui_test::load_driver_file(machine.root, u"uilang0.dll");
  HMODULE controls = ui_test::load_driver_file(machine.root, u"dlgctl.dll");
  ASSERT_NE(language, nullptr);
  ASSERT_NE(controls, nullptr);
  const auto name_of = [language](UINT id) {
    WCHAR text[64] = {};
    LoadStringW(reinterpret_cast<HINSTANCE>(language), id, text, 64);
    return std::u16string(text);
  };
  for (UINT id = 1720; id < 1752; ++id) {
    const std::u16string name = name_of(id);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ASSERT_FALSE(name.empty()) << id;
    const HICON icon = LoadIconW(reinterpret_cast<HINSTANCE>(controls), name.c_str());
    EXPECT_NE(icon, nullptr) << id;
    if (icon != nullptr) DestroyIcon(icon);
  }
  for (UINT id = 3703; id <= 3706; ++id) {
    const std::u16string name = name_of(id);
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const HBITMAP bitmap = LoadBitmapW(reinterpret_cast<HINSTANCE>(controls), name.c_str());
    EXPECT_NE(bitmap, nullptr) << id;
    if (bitmap != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  }
  // Entry 3 (four pages, rows from the left) of a landscape document, disabled.
  EXPECT_EQ(name_of(1720 + 3 + 24), u"NUP4LRD_L");
  FreeLibrary(controls);
  FreeLibrary(language);
}

}  // namespace
