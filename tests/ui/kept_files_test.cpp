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
#include <winplat/installation.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/processes.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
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

// The rewrite copies ("<name>.~<token>") and their lock files beside the file.
std::size_t copies_beside(const std::filesystem::path& file) {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    n += entry.path().filename().string().starts_with(file.filename().string() + ".~") ? 1 : 0;
  }
  return n;
}

// The copies themselves ("<name>.~<token>") among them, without their lock files.
std::vector<std::filesystem::path> copies_themselves_beside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> copies;
  const std::string stem = file.filename().string() + ".~";
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(stem) && !name.ends_with(".lock") && name.find('~', stem.size()) == std::string::npos) {
      copies.push_back(entry.path());
    }
  }
  return copies;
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

// ---- Rewrites by several writers, and refused ones --------------------------------------------------

// Process p's version of round r: "p<p>r<r>" in every preset slot's name, and p + 3 watermarks
// named after it, so that a read-back that mixes two versions shows it.
std::u16string version_tag(int p, int r) {
  const std::string text = "p" + std::to_string(p) + "r" + std::to_string(r);
  return std::u16string(text.begin(), text.end());
}

std::vector<WatermarkEntry> watermarks_of(const std::u16string& tag, WORD count) {
  std::vector<WatermarkEntry> entries(kMaxWatermarks);
  for (WORD i = 0; i < count; ++i) {
    const std::u16string name = tag + u"e" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    entries[i].weKind = 1;
    copy_text(entries[i].weName, 64, name.c_str());
    copy_text(entries[i].weText, 260, name.c_str());
    entries[i].weSize = 72;
    entries[i].weDensity = 50;
  }
  return entries;
}

// Whether the presets read back are one version whole: every slot named after one tag.
bool presets_whole(const QualityPreset* presets) {
  const std::u16string tag(presets[0].SettingName);
  if (tag.size() < 4 || tag[0] != u'p') {
    return false;
  }
  for (int n = 0; n < kPresetSlotCount; ++n) {
    if (std::u16string(presets[n].SettingName) != tag) {
      return false;
    }
  }
  return true;
}

// Whether the list read back is one version whole: p + 3 entries, each of the first's tag.
bool list_whole(const WatermarkEntry* list, WORD count) {
  if (list == nullptr || count == 0) {
    return false;
  }
  const std::u16string first(list[0].weName);
  const std::size_t cut = first.find(u'e');
  if (first.size() < 4 || first[0] != u'p' || cut == std::u16string::npos) {
    return false;
  }
  const std::u16string tag = first.substr(0, cut);
  const std::vector<WatermarkEntry> expected = watermarks_of(tag, static_cast<WORD>(tag[1] - u'0' + 3));
  if (count != tag[1] - u'0' + 3) {
    return false;
  }
  for (WORD i = 0; i < count; ++i) {
    if (std::u16string(list[i].weName) != std::u16string(expected[i].weName)) {
      return false;
    }
  }
  return true;
}

TEST(KeptFiles, ProcessesSavingAtOnceEachReadBackOneWritersWholeVersion) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  WCHAR list_path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, list_path));
  // The first saves race to make the files as well.
  std::filesystem::remove(desk.presets_file());
  std::filesystem::remove(desk.machine.host(list_path));
  constexpr int kRounds = 10;
  WCHAR presets_path[MAX_PATH];
  ASSERT_TRUE(preset_ini_path(desk.module.get(), presets_path));
  const WCHAR* model = desk.module->descriptor->mdModelName;
  const bool all = winplat::testing::run_in_processes(3, [&](int p) {
    // Each read-back reads the shared file itself while the others keep replacing it.
    bool whole = true;
    for (int r = 0; r < kRounds && whole; ++r) {
      const std::u16string tag = version_tag(p, r);
      for (int n = 0; n < kPresetSlotCount; ++n) copy_text(desk.presets()[n].SettingName, 32, tag.c_str());
      whole = SaveQualityPresets(context, desk.presets()) == 1;
      for (int n = 0; n < kPresetSlotCount; ++n) desk.presets()[n].SettingName[0] = 0;
      whole = ReadPresetFile(desk.presets(), presets_path, model, FALSE) != 0 && presets_whole(desk.presets()) && whole;

      const WORD count = static_cast<WORD>(p + 3);
      const std::vector<WatermarkEntry> entries = watermarks_of(tag, count);
      whole = StoreWatermarkList(context, entries.data(), &count, list_path) != FALSE && whole;
      WORD read = 0;
      WatermarkEntry* list = ReadWatermarkList(context, list_path, &read, kMaxWatermarks);
      whole = list_whole(list, read) && whole;
      FreeRecord(list);
    }
    return whole;
  });
  EXPECT_TRUE(all) << "a save failed, or a read-back mixed two versions";
  EXPECT_EQ(copies_beside(desk.presets_file()), 0u);
  EXPECT_EQ(copies_beside(desk.machine.host(list_path)), 0u);
}

// A writer in a process of its own that never stops until it is told to: it puts one version of
// each file in place after the other, each time replacing the file whole as a rewrite does.
class EndlessWriter {
 public:
  struct Versions {
    std::u16string file;
    std::u16string first;
    std::u16string second;
  };

  // Returns once the writer has replaced every file twice.
  explicit EndlessWriter(const std::vector<Versions>& files) {
    int started[2];
    if (::pipe(stop_) != 0 || ::pipe(started) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(stop_[1]);
      ::close(started[0]);
      ::fcntl(stop_[0], F_SETFL, O_NONBLOCK);
      char stop = 0;
      for (unsigned round = 0; ::read(stop_[0], &stop, 1) < 0; ++round) {
        for (const Versions& versions : files) {
          const std::u16string next = versions.file + u".next";
          const std::u16string& version = round % 2 == 0 ? versions.first : versions.second;
          if (!CopyFileW(version.c_str(), next.c_str(), FALSE) ||
              !MoveFileExW(next.c_str(), versions.file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            ::_exit(1);
          }
        }
        if (round == 1) ::close(started[1]);
      }
      ::_exit(0);
    }
    ::close(stop_[0]);
    ::close(started[1]);
    char nothing = 0;
    while (::read(started[0], &nothing, 1) > 0) {
    }
    ::close(started[0]);
  }
  ~EndlessWriter() { stop(); }
  EndlessWriter(const EndlessWriter&) = delete;
  EndlessWriter& operator=(const EndlessWriter&) = delete;

  // True when it replaced the files without a fault until then.
  bool stop() {
    if (pid_ <= 0) return false;
    ::close(stop_[1]);
    int status = 0;
    const bool exited = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return exited;
  }

 private:
  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
};

TEST(KeptFiles, AReaderAgainstAWriterThatNeverStopsGetsWholeVersionsOrAFailedRead) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  WCHAR list_path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, list_path));
  WCHAR presets_path[MAX_PATH];
  ASSERT_TRUE(preset_ini_path(desk.module.get(), presets_path));
  const WCHAR* model = desk.module->descriptor->mdModelName;
  // Two versions of each file as the savers write them: "p1r0" or "p2r0" in every preset slot,
  // four or five watermarks.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\_versions", nullptr));
  std::vector<EndlessWriter::Versions> files = {{presets_path, {}, {}}, {list_path, {}, {}}};
  for (int p = 1; p <= 2; ++p) {
    const std::u16string tag = version_tag(p, 0);
    for (int n = 0; n < kPresetSlotCount; ++n) copy_text(desk.presets()[n].SettingName, 32, tag.c_str());
    ASSERT_EQ(SaveQualityPresets(context, desk.presets()), 1);
    const WORD count = static_cast<WORD>(p + 3);
    const std::vector<WatermarkEntry> entries = watermarks_of(tag, count);
    ASSERT_TRUE(StoreWatermarkList(context, entries.data(), &count, list_path));
    const std::u16string number(1, static_cast<char16_t>(u'0' + p));
    (p == 1 ? files[0].first : files[0].second) = u"C:\\_versions\\presets." + number;
    (p == 1 ? files[1].first : files[1].second) = u"C:\\_versions\\list." + number;
    ASSERT_TRUE(CopyFileW(presets_path, (u"C:\\_versions\\presets." + number).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(list_path, (u"C:\\_versions\\list." + number).c_str(), FALSE));
  }

  EndlessWriter writer(files);
  for (int read = 0; read < 3; ++read) {
    SCOPED_TRACE(read);
    for (int n = 0; n < kPresetSlotCount; ++n) desk.presets()[n].SettingName[0] = 0;
    if (ReadPresetFile(desk.presets(), presets_path, model, FALSE) != 0) {
      EXPECT_TRUE(presets_whole(desk.presets())) << "presets of two versions read as one";
    } else {
      EXPECT_EQ(std::u16string(desk.presets()[7].SettingName), u"") << "a failed read left a slot changed";
    }
    WORD count = 99;
    WatermarkEntry* list = ReadWatermarkList(context, list_path, &count, kMaxWatermarks);
    if (list != nullptr) {
      EXPECT_TRUE(list_whole(list, count)) << "a list of two versions read as one";
    } else {
      EXPECT_EQ(count, 0);
    }
    FreeRecord(list);
  }
  EXPECT_TRUE(writer.stop());
  // The writer's last version, once it stops, is read whole.
  EXPECT_EQ(ReadPresetFile(desk.presets(), presets_path, model, FALSE), 1);
  EXPECT_TRUE(presets_whole(desk.presets()));
  WORD count = 0;
  WatermarkEntry* list = ReadWatermarkList(context, list_path, &count, kMaxWatermarks);
  EXPECT_TRUE(list_whole(list, count));
  FreeRecord(list);
}

TEST(KeptFiles, RefusedRewritesOfAReadOnlyFileLeaveNothingAndSavingGoesOnOnceTheMarkIsCleared) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  WCHAR list_path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, list_path));
  WORD count = 3;
  const std::vector<WatermarkEntry> entries = watermarks_of(u"kept", count);
  ASSERT_TRUE(StoreWatermarkList(context, entries.data(), &count, list_path));
  ASSERT_EQ(SaveQualityPresets(context, desk.presets()), 1);
  WCHAR presets_path[MAX_PATH];
  ASSERT_TRUE(preset_ini_path(desk.module.get(), presets_path));
  const auto list_file = desk.machine.host(list_path);
  const std::string list_before = bytes_of(list_file);
  const std::string presets_before = bytes_of(desk.presets_file());
  ASSERT_TRUE(SetFileAttributesW(list_path, FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(presets_path, FILE_ATTRIBUTE_READONLY));

  const std::vector<WatermarkEntry> changed = watermarks_of(u"new", 2);
  WORD changed_count = 2;
  for (int attempt = 0; attempt < 101; ++attempt) {
    SCOPED_TRACE(attempt);
    SetLastError(0);
    ASSERT_FALSE(StoreWatermarkList(context, changed.data(), &changed_count, list_path));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A presets file the person may not change keeps the presets it has, and says so only by
    // leaving them.
    desk.presets()[2].Brightness = static_cast<BYTE>(attempt);
    ASSERT_EQ(SaveQualityPresets(context, desk.presets()), 1);
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(bytes_of(list_file), list_before);
  EXPECT_EQ(bytes_of(desk.presets_file()), presets_before);
  EXPECT_EQ(copies_beside(list_file), 0u);
  EXPECT_EQ(copies_beside(desk.presets_file()), 0u);

  ASSERT_TRUE(SetFileAttributesW(list_path, FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(SetFileAttributesW(presets_path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(StoreWatermarkList(context, changed.data(), &changed_count, list_path));
  EXPECT_EQ(SaveQualityPresets(context, desk.presets()), 1);
  EXPECT_NE(bytes_of(desk.presets_file()), presets_before);
  WORD read = 0;
  WatermarkEntry* list = ReadWatermarkList(context, list_path, &read, kMaxWatermarks);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(std::u16string(list[1].weName), u"newe1");
  FreeRecord(list);
  EXPECT_EQ(copies_beside(list_file), 0u);
  EXPECT_EQ(copies_beside(desk.presets_file()), 0u);
}

// A person's own files and folders stand beside the list under names like a writer's copies and
// their lock files: saving leaves every one of them as it was.
TEST(KeptFiles, SavingLeavesThePersonsOwnFilesNamedLikeCopiesBesideTheFile) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  WCHAR list_path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, list_path));
  const auto list_file = desk.machine.host(list_path);
  const std::filesystem::path lock_folder = list_file.string() + ".~00.lock";
  const std::filesystem::path copy_folder = list_file.string() + ".~01";
  std::filesystem::create_directories(lock_folder);
  std::filesystem::create_directories(copy_folder);
  const std::vector<std::pair<std::string, std::string>> persons_files{
      {".~05", "copy 5"}, {".~99", "copy 99"}, {".~07", "copy 7"}, {".~07.lock", ""}, {".~12345678", "mine"}};
  for (const auto& [suffix, bytes] : persons_files) std::ofstream(list_file.string() + suffix) << bytes;
  // The first save makes the list, the second rewrites it.
  for (const char16_t* tag : {u"first", u"second"}) {
    SCOPED_TRACE(std::string(tag, tag + std::char_traits<char16_t>::length(tag)));
    WORD count = 3;
    const std::vector<WatermarkEntry> entries = watermarks_of(tag, count);
    ASSERT_TRUE(StoreWatermarkList(context, entries.data(), &count, list_path)) << GetLastError();
    WORD read = 0;
    WatermarkEntry* list = ReadWatermarkList(context, list_path, &read, kMaxWatermarks);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(std::u16string(list[2].weName), std::u16string(tag) + u"e2");
    FreeRecord(list);
    EXPECT_EQ(copies_beside(list_file), 2u + persons_files.size());
    EXPECT_TRUE(std::filesystem::is_directory(lock_folder));
    EXPECT_TRUE(std::filesystem::is_directory(copy_folder));
    for (const auto& [suffix, bytes] : persons_files) EXPECT_EQ(bytes_of(list_file.string() + suffix), bytes) << suffix;
  }
}

// A writer in a process of its own that holds `names` names beside each file: it begins that
// many rewrites of each, one inside the write of another, and waits inside the innermost write
// until it is told to finish them all or is killed.
class HeldRewrites {
 public:
  HeldRewrites(const std::vector<std::u16string>& files, int names) {
    if (::pipe(told_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(told_[0]);
      ::close(go_[1]);
      const bool finished = nest(files, names, 0, 0);
      if (!holding_) tell('n');
      ::_exit(finished ? 0 : 1);
    }
    ::close(told_[1]);
    ::close(go_[0]);
    char answer = 0;
    holding_ = pid_ > 0 && ::read(told_[0], &answer, 1) == 1 && answer == 'h';
  }
  ~HeldRewrites() { kill(); }
  HeldRewrites(const HeldRewrites&) = delete;
  HeldRewrites& operator=(const HeldRewrites&) = delete;

  bool holding() const { return holding_; }
  // Lets every write answer true, so that each copy takes the file's place in turn; true when
  // every rewrite succeeded.
  bool finish() {
    if (pid_ <= 0) return false;
    ::close(go_[1]);
    go_[1] = -1;
    return wait_for_end();
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    wait_for_end();
  }

 private:
  bool nest(const std::vector<std::u16string>& files, int names, std::size_t file, int depth) {
    if (file == files.size()) {
      tell('h');
      holding_ = true;
      char go = 0;
      return ::read(go_[0], &go, 1) == 0;
    }
    return RewriteFileWhole(files[file].c_str(), [&](const WCHAR*) {
      return depth + 1 == names ? nest(files, names, file + 1, 0) : nest(files, names, file, depth + 1);
    });
  }
  void tell(char answer) {
    if (::write(told_[1], &answer, 1) != 1) ::_exit(2);
  }
  bool wait_for_end() {
    int status = 0;
    const bool exited = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::close(told_[0]);
    if (go_[1] >= 0) ::close(go_[1]);
    pid_ = -1;
    return exited;
  }

  pid_t pid_ = -1;
  int told_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  bool holding_ = false;
};

TEST(KeptFiles, CopiesThatAKilledWriterLeftGoWithTheNextSaveAndALivingWritersStay) {
  Desk desk;
  SheetContext* context = desk.sheet.get();
  WCHAR list_path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, list_path));
  WCHAR presets_path[MAX_PATH];
  ASSERT_TRUE(preset_ini_path(desk.module.get(), presets_path));
  WORD count = 3;
  const std::vector<WatermarkEntry> entries = watermarks_of(u"kept", count);
  ASSERT_TRUE(StoreWatermarkList(context, entries.data(), &count, list_path));
  ASSERT_EQ(SaveQualityPresets(context, desk.presets()), 1);
  const auto list_file = desk.machine.host(list_path);
  const std::string list_before = bytes_of(list_file);
  const std::string presets_before = bytes_of(desk.presets_file());

  // One name beside each file for a writer that lives on, 99 for one that will be killed in the
  // middle of its writes.
  HeldRewrites living({list_path, presets_path}, 1);
  ASSERT_TRUE(living.holding());
  const auto living_list_copy = copies_themselves_beside(list_file);
  const auto living_presets_copy = copies_themselves_beside(desk.presets_file());
  ASSERT_EQ(living_list_copy.size(), 1u);
  ASSERT_EQ(living_presets_copy.size(), 1u);
  HeldRewrites dying({list_path, presets_path}, 99);
  ASSERT_TRUE(dying.holding());
  ASSERT_EQ(copies_themselves_beside(list_file).size(), 100u);
  ASSERT_EQ(copies_themselves_beside(desk.presets_file()).size(), 100u);
  const std::size_t beside_list = copies_beside(list_file);
  const std::size_t beside_presets = copies_beside(desk.presets_file());

  // Beside the names of living writers, however many, a save takes a name of its own, and leaves
  // their copies be.
  const std::vector<WatermarkEntry> changed = watermarks_of(u"new", 2);
  WORD changed_count = 2;
  EXPECT_TRUE(StoreWatermarkList(context, changed.data(), &changed_count, list_path)) << GetLastError();
  desk.presets()[2].Brightness = 61;
  EXPECT_EQ(SaveQualityPresets(context, desk.presets()), 1);
  EXPECT_TRUE(bytes_of(list_file) != list_before) << "the list was not saved";
  EXPECT_TRUE(bytes_of(desk.presets_file()) != presets_before) << "the presets were not saved";
  EXPECT_EQ(copies_beside(list_file), beside_list);
  EXPECT_EQ(copies_beside(desk.presets_file()), beside_presets);

  // Killed, a writer leaves its copies; the next saves remove them once they are done.
  dying.kill();
  ASSERT_EQ(copies_themselves_beside(list_file).size(), 100u);
  EXPECT_TRUE(StoreWatermarkList(context, changed.data(), &changed_count, list_path));
  EXPECT_EQ(SaveQualityPresets(context, desk.presets()), 1);
  WORD read = 0;
  WatermarkEntry* list = ReadWatermarkList(context, list_path, &read, kMaxWatermarks);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(read, 2);
  EXPECT_EQ(std::u16string(list[1].weName), u"newe1");
  FreeRecord(list);
  EXPECT_EQ(copies_themselves_beside(list_file), living_list_copy);
  EXPECT_EQ(copies_themselves_beside(desk.presets_file()), living_presets_copy);
  EXPECT_EQ(bytes_of(living_list_copy[0]), list_before);
  EXPECT_EQ(bytes_of(living_presets_copy[0]), presets_before);

  // The living writer's copies take the files' place; nothing stays beside.
  EXPECT_TRUE(living.finish());
  EXPECT_EQ(bytes_of(list_file), list_before);
  EXPECT_EQ(bytes_of(desk.presets_file()), presets_before);
  EXPECT_EQ(copies_beside(list_file), 0u);
  EXPECT_EQ(copies_beside(desk.presets_file()), 0u);
}

}  // namespace
