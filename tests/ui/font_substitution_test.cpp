// The font substitution dialog on a test build of the control library that carries its template:
// the faces of the screen (vertical "@" faces left out, names kept to 31 characters), the rows
// and the scroll range with fewer faces than rows and with more, and a choice that reaches
// printer data and the next job printed in the printer's own font.
#include "ui_fixture.h"

#include "ui/context/device_settings.h"
#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"
#include "ui/dialogs/font_substitution.h"
#include "ui/entry/page_shells.h"
#include "ui/rules/driver_devmode.h"

#include "qumoc/decoder.h"

#include <winplat/comctl.h>
#include <winplat/gdi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr char16_t kPrinter[] = u"Quelm Fonts";
constexpr char16_t kGothic[] = u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af";

std::vector<BYTE> printer_value(HANDLE printer, const std::u16string& name) {
  return ui_test::printer_value(printer, name, 4096);
}

// A table row as the graphics driver reads it: 32 UTF-16LE units of the face and the code.
std::vector<BYTE> row(std::u16string_view face, WORD code) {
  std::vector<BYTE> bytes;
  for (std::size_t i = 0; i < 32; ++i) {
    const char16_t unit = i < face.size() ? face[i] : u'\0';
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
    bytes.push_back(static_cast<BYTE>(unit >> 8));
  }
  bytes.push_back(static_cast<BYTE>(code & 0xFF));
  bytes.push_back(static_cast<BYTE>(code >> 8));
  return bytes;
}

winplat::testing::MachineOptions with_faces(std::u16string faces) {
  winplat::testing::MachineOptions options;
  options.installed_faces = std::move(faces);
  return options;
}

std::vector<std::u16string> list_items(HWND dialog) {
  std::vector<std::u16string> items;
  const auto count = SendDlgItemMessageW(dialog, kFontFaceList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    WCHAR text[64] = {};
    SendDlgItemMessageW(dialog, kFontFaceList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

struct Range {
  int low = -1, high = -1;
};
Range scroll_range(HWND dialog) {
  Range r;
  GetScrollRange(GetDlgItem(dialog, kFontScrollBar), SB_CTL, &r.low, &r.high);
  return r;
}

int top_row(HWND dialog) { return static_cast<int>(SendDlgItemMessageW(dialog, kFontFaceList, LB_GETTOPINDEX, 0, 0)); }

// A click in the scroll bar's page area below the thumb.
void page_down(Scene& s) {
  const RECT r = s.rect(kFontScrollBar);
  const LONG width = r.right - r.left;
  const LONG height = r.bottom - r.top;
  s.drag(kFontScrollBar, POINT{width / 2, height - width - 4}, POINT{width / 2, height - width - 4});
}

class FontSubstitutionDialog : public ui_test::TemplateSheetTest {
 protected:
  explicit FontSubstitutionDialog(std::u16string faces = {})
      : TemplateSheetTest({.machine = with_faces(std::move(faces)), .printer = kPrinter}) {}

  // The printer fonts' names are read without a language code from the process's own language
  // library. The English library (code 0) gives those ids to the settings summary's texts, which
  // every page shows, so the dialog is tried here in German, as the printer's language and as
  // the process's own.
  void prepare() override { ASSERT_TRUE(ui_test::use_german(module_.get(), machine_.root, kPrinter)); }
  INT_PTR run() { return run_dialog(52, FontDlgProc); }
};

// Five TrueType faces, one of them with a vertical twin.
class FiveFaces : public FontSubstitutionDialog {
 protected:
  FiveFaces() : FontSubstitutionDialog(std::u16string(u"Arial,Courier New,Times New Roman,Tahoma,") + kGothic) {}
};

TEST_F(FiveFaces, RowsAndScrollRangeStopAtTheFacesAndAChoiceReachesPrinterDataAndTheJob) {
  ScriptedUser user;
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) {
    const HWND d = s.window();
    EXPECT_EQ(list_items(d), (std::vector<std::u16string>{u"Arial", u"Courier New", u"Times New Roman", u"Tahoma",
                                                           kGothic}));
    // Five rows have a drop-down with the stored choice (none); the two below have none.
    for (int id = kFontFirstChoice; id < kFontFirstChoice + 5; ++id) {
      EXPECT_TRUE(s.enabled(id)) << id;
      EXPECT_EQ(s.text(id), u"No substitution") << id;
    }
    for (int id = kFontFirstChoice + 5; id <= kFontLastChoice; ++id) {
      EXPECT_FALSE(s.enabled(id)) << id;
      EXPECT_EQ(s.selection(id), CB_ERR) << id;
    }
    const Range range = scroll_range(d);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 0);
    SendMessageW(d, WM_VSCROLL, SB_PAGEDOWN, reinterpret_cast<LPARAM>(s.item(kFontScrollBar)));
    SendMessageW(d, WM_VSCROLL, SB_BOTTOM, reinterpret_cast<LPARAM>(s.item(kFontScrollBar)));
    EXPECT_EQ(top_row(d), 0);
    EXPECT_EQ(GetScrollPos(s.item(kFontScrollBar), SB_CTL), 0);

    EXPECT_TRUE(s.choose(kFontFirstChoice, u"Sans Serif Rounded"));
  });
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) {
    EXPECT_TRUE(s.choose(kFontFirstChoice + 2, u"Serif"));
  });
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) {
    EXPECT_EQ(s.selection(kFontFaceList), 2);
    EXPECT_TRUE(ui_test::save_picture(s.window(), "font_substitution_dialog.png"));
    s.ok();
  });
  EXPECT_EQ(run(), IDOK);
  EXPECT_FALSE(user.failed());

  // Only the faces with a printer font are written.
  EXPECT_EQ(printer_value(printer_.get(), u"SubFonts"), (std::vector<BYTE>{2, 0, 0, 0}));
  std::vector<BYTE> table = row(u"Arial", 8);
  const std::vector<BYTE> second = row(u"Times New Roman", 12);
  table.insert(table.end(), second.begin(), second.end());
  EXPECT_EQ(printer_value(printer_.get(), u"SubFontsTable"), table);

  // A job whose TrueType handling takes the user's table prints Arial in the printer's font 8.
  DRIVER_DEVMODE record = ui_test::engine_defaults(Model::A, printer_.get());
  record.dmpTrueType = 3;
  const auto* first = reinterpret_cast<const BYTE*>(&record);
  machine_.root.set_printer_devmode(kPrinter, std::vector<BYTE>(first, first + sizeof record));
  std::vector<BYTE> public_members(first, first + kDevmodePublicSize);
  public_members[offsetof(DRIVER_DEVMODE, dmDriverExtra)] = 0;
  public_members[offsetof(DRIVER_DEVMODE, dmDriverExtra) + 1] = 0;
  const DWORD job = ui_test::print_one_page(kPrinter, public_members.data(), u"Substituted", [](HDC dc) {
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
    SetBkMode(dc, TRANSPARENT);
    EXPECT_TRUE(TextOutW(dc, 600, 600, u"Hello", 5));
    SelectObject(dc, old);
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  });
  ASSERT_NE(job, 0u);
  const qumoc::Stream stream = qumoc::decode_stream(machine_.root.job_bytes(kPrinter, job));
  EXPECT_TRUE(stream.clean());
  ASSERT_FALSE(stream.copies.empty());
  std::vector<std::int64_t> fonts;
  int resident_text = 0;
  for (const qumoc::Command& command : stream.copies[0].commands) {
    if (command.name == "define resident font") fonts.push_back(command.value("number").value_or(-1));
    if (command.name == "character, resident font" || command.name == "string, resident font") ++resident_text;
  }
  EXPECT_EQ(fonts, (std::vector<std::int64_t>{8}));
  EXPECT_GT(resident_text, 0);
}

// The same logic as a page of the device sheet: a choice marks the sheet changed, and Apply
// writes the table and marks the page applied.
TEST_F(FiveFaces, ThePageFormWritesTheTableWhenApplied) {
  sheet_->scFlags &= ~kSheetPageApplied;
  ScriptedUser user;
  user.then(Expect::sheet(u"Device"), [](Scene& s) {
    Scene p = s.page();
    EXPECT_EQ(p.text(kFontFirstChoice + 1), u"No substitution");
    EXPECT_FALSE(p.enabled(kFontLastChoice));
    EXPECT_TRUE(p.choose(kFontFirstChoice + 1, u"Monospace Serif"));
  });
  user.then(Expect::sheet(u"Device"), [this](Scene& s) {
    EXPECT_TRUE(printer_value(printer_.get(), u"SubFontsTable").empty()) << "nothing is written before Apply";
    s.apply();
  });
  user.then(Expect::sheet(u"Device"), [](Scene& s) { s.cancel(); });
  ui_test::show_one_page_sheet(module_.get(), templates_, 53, u"Fonts", FontsDlgProc, sheet_.get(), u"Device");
  EXPECT_FALSE(user.failed());
  EXPECT_NE(sheet_->scFlags & kSheetPageApplied, 0u);
  EXPECT_EQ(printer_value(printer_.get(), u"SubFonts"), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(printer_value(printer_.get(), u"SubFontsTable"), row(u"Courier New", 32));
}

// Every face of the screen: eleven TrueType faces, the two vertical ones left out.
class AllFaces : public FontSubstitutionDialog {};

TEST_F(AllFaces, PagingMovesSevenRowsAndStopsAtTheLastFullPageAndChoicesFollowTheRows) {
  // A stored choice for the ninth face shows beside it once it is in view.
  {
    const std::vector<BYTE> table = row(u"DejaVu Sans", 36);
    const DWORD count = 1;
    ASSERT_TRUE(ui_test::set_printer_value(printer_.get(), u"SubFonts", REG_DWORD, &count, 4));
    ASSERT_TRUE(ui_test::set_printer_value(printer_.get(), u"SubFontsTable", REG_BINARY, table.data(),
                                           static_cast<DWORD>(table.size())));
  }
  ScriptedUser user;
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) {
    const HWND d = s.window();
    const std::vector<std::u16string> faces = list_items(d);
    ASSERT_EQ(faces.size(), 11u);
    for (const auto& face : faces) EXPECT_NE(face.front(), u'@') << "vertical faces are not listed";
    for (int id = kFontFirstChoice; id <= kFontLastChoice; ++id) EXPECT_TRUE(s.enabled(id)) << id;
    const Range range = scroll_range(d);
    EXPECT_EQ(range.low, 0);
    EXPECT_EQ(range.high, 4);
    page_down(s);
  });
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) {
    const HWND d = s.window();
    // Seven rows down would be 7; the last full page starts at 4.
    EXPECT_EQ(top_row(d), 4);
    EXPECT_EQ(GetScrollPos(s.item(kFontScrollBar), SB_CTL), 4);
    // The ninth face ("DejaVu Sans") is row 4 of the view.
    EXPECT_EQ(s.text(kFontFirstChoice + 4), u"Script");
    EXPECT_EQ(s.text(kFontFirstChoice + 3), u"No substitution");
    SendMessageW(d, WM_VSCROLL, SB_LINEUP, reinterpret_cast<LPARAM>(s.item(kFontScrollBar)));
    EXPECT_EQ(top_row(d), 3);
    EXPECT_EQ(s.text(kFontFirstChoice + 5), u"Script");
    SendMessageW(d, WM_VSCROLL, SB_PAGEUP, reinterpret_cast<LPARAM>(s.item(kFontScrollBar)));
    EXPECT_EQ(top_row(d), 0);
    SendMessageW(d, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 9), reinterpret_cast<LPARAM>(s.item(kFontScrollBar)));
    EXPECT_EQ(top_row(d), 4);
    // A choice on the last row goes to the last face.
    EXPECT_TRUE(s.choose(kFontLastChoice, u"Monospace"));
  });
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) { s.cancel(); });
  EXPECT_EQ(run(), IDCANCEL);
  EXPECT_FALSE(user.failed());
  // Cancel writes nothing.
  EXPECT_EQ(printer_value(printer_.get(), u"SubFonts"), (std::vector<BYTE>{1, 0, 0, 0}));
}

TEST_F(AllFaces, OkWritesTheChoiceOfAFaceBelowTheFirstPage) {
  ScriptedUser user;
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) {
    SendMessageW(s.window(), WM_VSCROLL, SB_BOTTOM, reinterpret_cast<LPARAM>(s.item(kFontScrollBar)));
    EXPECT_TRUE(s.choose(kFontLastChoice, u"Monospace"));
  });
  user.then(Expect::dialog(u"Fonts"), [](Scene& s) { s.ok(); });
  EXPECT_EQ(run(), IDOK);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(printer_value(printer_.get(), u"SubFonts"), (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(printer_value(printer_.get(), u"SubFontsTable"), row(u"DejaVu Sans Mono", 24));
}

// The enumeration's callback on its own: only TrueType faces, no vertical ones, at most 31
// characters of a name, and the block grows a face at a time.
TEST(CollectTrueTypeFace, KeepsHorizontalTrueTypeFacesWithTheirNamesEndingInsideTheSlot) {
  SheetContext context{};
  LOGFONTW font{};
  const std::u16string long_name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";  // 32 characters
  ASSERT_EQ(long_name.size(), 32u);
  long_name.copy(font.lfFaceName, 31);  // LF_FACESIZE keeps 31 and the terminator
  EXPECT_EQ(CollectTrueTypeFace(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&context)), 1);
  std::u16string(u"@Vertical").copy(font.lfFaceName, 9);
  font.lfFaceName[9] = 0;
  EXPECT_EQ(CollectTrueTypeFace(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&context)), 1);
  std::u16string(u"Raster").copy(font.lfFaceName, 6);
  font.lfFaceName[6] = 0;
  EXPECT_EQ(CollectTrueTypeFace(&font, nullptr, RASTER_FONTTYPE, reinterpret_cast<LPARAM>(&context)), 1);
  std::u16string(u"Second").copy(font.lfFaceName, 6);
  EXPECT_EQ(CollectTrueTypeFace(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&context)), 1);
  ASSERT_EQ(context.scFontCount, 2);
  EXPECT_EQ(std::u16string(context.scFontFaces[0]), long_name.substr(0, 31));
  EXPECT_EQ(context.scFontFaces[0][31], 0);
  EXPECT_EQ(std::u16string(context.scFontFaces[1]), u"Second");
  EXPECT_EQ(GlobalSize(static_cast<HGLOBAL>(context.scFontFaces)), 2 * 64u);
  // A block that cannot grow ends the enumeration and keeps the faces it has.
  winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 1);
  std::u16string(u"Third").copy(font.lfFaceName, 5);
  font.lfFaceName[5] = 0;
  EXPECT_EQ(CollectTrueTypeFace(&font, nullptr, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(&context)), 0);
  EXPECT_EQ(context.scFontCount, 2);
  EXPECT_EQ(std::u16string(context.scFontFaces[1]), u"Second");
  winplat::testing::clear_faults();
  GlobalFree(static_cast<HGLOBAL>(context.scFontFaces));
}

}  // namespace
