// What a person set survives faults in the user side's reads and writes: presets that could not
// be read are not written over, and the files the sheet rewrites (watermark list, presets,
// overlay history, language ini) are either as they were or whole and new after any failed
// write, with the person told once.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/context/device_settings.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/overlay_history.h"
#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/files/watermark_list.h"

#include "rules/driver_devmode.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

std::string bytes_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t files_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}));
}

std::size_t boxes_with(const std::u16string& text) {
  std::size_t n = 0;
  for (const auto& box : winplat::testing::message_box_journal()) n += box.text.find(text) != std::u16string::npos;
  return n;
}

// A model A machine with the probe language library, its module record and a sheet context on
// its printer that a person sees.
struct Desk : ui_test::UiSheet {
  Desk() : UiSheet(Model::A, {}, "uilang_probe") { sheet->scShown = 1; }
  std::filesystem::path presets_file() const { return machine.host(machine.driver_directory() + u"qumoqtys.ini"); }
};

// ---- Presets that could not be read ---------------------------------------------------------------

TEST(KeptFiles, PresetsThatCouldNotBeReadAreNotWrittenOver) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  // The person's presets: a named slot with a brightness of their own.
  copy_text(desk.presets()[3].SettingName, 32, u"Custom 0");
  desk.presets()[3].Brightness = 77;
  ASSERT_EQ(SaveQualityPresets(context, desk.presets()), 1);
  const std::string theirs = bytes_of(desk.presets_file());
  ASSERT_FALSE(theirs.empty());

  // Each allocation and each open while the sheet reads them fails in turn.
  int unread = 0;
  for (const auto fault : {winplat::testing::Fault::GlobalAlloc, winplat::testing::Fault::CreateFile}) {
    for (unsigned n = 1; n <= 12; ++n) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(fault) << " " << n);
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(fault, n);
      LoadQualityPresets(context, desk.presets());
      winplat::testing::clear_faults();
      if (ui_process().presets_unread != FALSE) {
        ++unread;
        // The factory slots stand in for the sheet.
        EXPECT_EQ(std::u16string(desk.presets()[3].SettingName), u"");
      } else {
        EXPECT_EQ(std::u16string(desk.presets()[3].SettingName), u"Custom 0");
        EXPECT_EQ(desk.presets()[3].Brightness, 77);
      }
      SaveQualityPresets(context, desk.presets());
      EXPECT_EQ(bytes_of(desk.presets_file()), theirs);
    }
  }
  EXPECT_GT(unread, 1);
  // Read again whole, the person's presets are back.
  LoadQualityPresets(context, desk.presets());
  EXPECT_EQ(ui_process().presets_unread, FALSE);
  EXPECT_EQ(desk.presets()[3].Brightness, 77);
}

TEST(KeptFiles, TheDocumentSheetSaysOnceThatThePresetsCouldNotBeReadAndLeavesThem) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  // Something of that name is there but cannot be opened as a file.
  const auto presets = machine.root.host_path_of(machine.root.driver_directory() + u"qumoqtys.ini");
  std::filesystem::remove(presets);
  std::filesystem::create_directories(presets / "kept");
  std::vector<BYTE> out(kDevmodeBytes);
  ScriptedUser user;
  user.then(Expect::message_box(u"presets could not be read"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::sheet(machine.caption()), [](Scene& s) { s.ok(); });
  EXPECT_EQ(ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr,
                                         DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(boxes_with(u"presets could not be read"), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(presets / "kept"));
}

// ---- Files rewritten whole ----------------------------------------------------------------------------

struct Writer {
  const char* name;
  std::u16string file;                          // under the machine
  std::function<bool(SheetContext*)> write;     // what the sheet writes at OK
};

TEST(KeptFiles, EveryRewrittenFileIsAsItWasOrWholeAfterAFailedWrite) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  const std::u16string folder = u"C:\\_qumoc\\";
  WCHAR list_path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, list_path));
  // Nine entries to keep: a failed count write must not cut the list.
  WORD count = 9;
  std::vector<WatermarkEntry> entries(kMaxWatermarks);
  for (WORD i = 0; i < count; ++i) {
    entries[i].weKind = 1;
    std::u16string name = u"Mark " + std::u16string(1, static_cast<char16_t>(u'1' + i));
    copy_text(entries[i].weName, 64, name.c_str());
    copy_text(entries[i].weText, 260, name.c_str());
    entries[i].weSize = 72;
    entries[i].weDensity = 50;
  }
  const std::vector<Writer> writers = {
      {"watermark list", list_path,
       [&](SheetContext* c) { return StoreWatermarkList(c, entries.data(), &count, list_path) != FALSE; }},
      {"overlay history", folder + u"qvso717d.ini",
       [](SheetContext* c) {
         for (int n = 0; n < kOverlayHistoryCount; ++n) {
           std::u16string path = u"C:\\Forms\\form" + std::u16string(1, static_cast<char16_t>(u'1' + n)) + u".ovl";
           copy_text(c->scSettings->sbOverlayHistory[n], MAX_PATH, path.c_str());
         }
         return WriteOverlayHistory(c);
       }},
      {"presets", desk.machine.driver_directory() + u"qumoqtys.ini",
       [&](SheetContext* c) {
         desk.presets()[5].Brightness = 61;
         return SaveQualityPresets(c, desk.presets()) != 0;
       }},
      {"language ini", folder + u"qumolang.ini",
       [](SheetContext* c) { return write_language_section(u"C:\\_qumoc\\qumolang.ini", c->scPrinterName, 0x1000, 0xC3); }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const auto file = desk.machine.host(writer.file);
    // What was there before, and the file the write gives when nothing fails.
    winplat::testing::clear_faults();
    const bool existed = std::filesystem::exists(file);
    const std::string before = bytes_of(file);
    const auto scratch = desk.machine.root.host_path() / "kept-files-before";
    if (existed) std::filesystem::copy_file(file, scratch, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(writer.write(context));
    const unsigned writes = winplat::testing::call_count(winplat::testing::Fault::WriteFile);
    const std::string whole = bytes_of(file);
    ASSERT_GT(writes, 0u);
    for (unsigned n = 1; n <= writes; ++n) {
      SCOPED_TRACE(n);
      // Back to the old file, then the write with its nth file write failing.
      if (existed) {
        std::filesystem::copy_file(scratch, file, std::filesystem::copy_options::overwrite_existing);
      } else {
        std::filesystem::remove(file);
      }
      const std::size_t files_before = files_in(file.parent_path());
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(winplat::testing::Fault::WriteFile, n);
      const bool kept = writer.write(context);
      winplat::testing::clear_faults();
      EXPECT_FALSE(kept);
      EXPECT_EQ(std::filesystem::exists(file), existed);
      EXPECT_EQ(bytes_of(file), before);
      EXPECT_EQ(files_in(file.parent_path()), files_before) << "a copy was left beside the file";
    }
    ASSERT_TRUE(writer.write(context));
    EXPECT_EQ(bytes_of(file), whole);
  }
  // The list read back has its nine entries.
  WORD read = 0;
  WatermarkEntry* list = ReadWatermarkList(context, list_path, &read, kMaxWatermarks);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(read, 9);
  EXPECT_EQ(std::u16string(list[8].weName), u"Mark 9");
  FreeRecord(list);
}

TEST(KeptFiles, SavingTheDeviceSettingsTellsThePersonOnceWhenAFileWasNotKept) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  copy_text(context->scSettings->sbOverlayHistory[0], MAX_PATH, u"C:\\Forms\\letter.ovl");
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3261]"), [](Scene& s) { s.answer(IDOK); });
  for (int attempt = 0; attempt < 2; ++attempt) {
    winplat::testing::clear_faults();
    winplat::testing::fail_from_call(winplat::testing::Fault::WriteFile, 1);
    EXPECT_EQ(SaveDeviceSettings(context), 1);
    winplat::testing::clear_faults();
  }
  EXPECT_EQ(boxes_with(u"[0:3261]"), 1u);
  EXPECT_EQ(user.steps_left(), 0u);
  // Without a person (an application's settings query), nobody is told.
  ui_test::SheetContextPtr quiet = desk.new_sheet();
  winplat::testing::fail_from_call(winplat::testing::Fault::WriteFile, 1);
  EXPECT_EQ(SaveDeviceSettings(quiet.get()), 1);
  winplat::testing::clear_faults();
  EXPECT_EQ(boxes_with(u"[0:3261]"), 1u);
}

}  // namespace
