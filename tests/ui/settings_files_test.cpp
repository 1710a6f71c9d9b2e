// Settings files: the exported file's layout and values, the import on either model with its
// repairs and conflict rules, files that are refused without changing the sheet, the save that
// keeps the old file when it fails, the delete and load commands, and the import at installation.
#include "ui_fixture.h"

#include "ui/context/devmode_defaults.h"
#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/files/settings_files.h"
#include "ui/files/watermark_list.h"

#include "rules/driver_devmode.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

constexpr char16_t kFile[] = u"C:\\Data\\office.rst";

using SheetPtr = ui_test::SheetContextPtr;  // released without saving

// A machine of a model with the probe language library (texts "[code:id]", names as they are),
// its printer and a sheet on it.
struct Session : ui_test::UiSheet {
  explicit Session(Model model) : UiSheet(model, {}, "uilang_probe") {
    std::filesystem::create_directories(machine.host(u"C:\\Data"));
  }
  std::string bytes(const std::u16string& path = kFile) const {
    std::ifstream in(machine.host(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& bytes, const std::u16string& path = kFile) const {
    std::ofstream(machine.host(path), std::ios::binary | std::ios::trunc) << bytes;
  }
};

// The file's text: UTF-16LE after its mark, else the bytes as they are.
std::u16string text_of(const std::string& bytes) {
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
  } else {
    for (const char c : bytes) text += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  return text;
}

std::vector<std::u16string> lines_of(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (const char16_t c : text) {
    if (c == u'\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != u'\r') {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The lines of one section, without its header.
std::vector<std::u16string> section_lines(const std::vector<std::u16string>& lines, const std::u16string& name) {
  std::vector<std::u16string> out;
  bool inside = false;
  for (const std::u16string& line : lines) {
    if (!line.empty() && line[0] == u'[') {
      inside = line == u"[" + name + u"]";
    } else if (inside && !line.empty()) {
      out.push_back(line);
    }
  }
  return out;
}

std::string narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The key names of the main section in ascending id order, from the language libraries' source.
std::vector<std::u16string> expected_key_order() {
  std::ifstream in(ui_test::source_file("outside/uilang/names.txt"));
  std::vector<std::u16string> keys;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const int id = std::stoi(line);
    if (id < 3413 || id > 3553) continue;
    const std::string name = line.substr(line.find(' ') + 1);
    keys.emplace_back(name.begin(), name.end());
  }
  return keys;
}

void give_list(SheetContext* sheet, std::initializer_list<const char16_t*> names) {
  auto* list = static_cast<WatermarkEntry*>(AllocRecord(kMaxWatermarkEntries * sizeof(WatermarkEntry)));
  WORD n = 0;
  for (const char16_t* name : names) {
    std::memcpy(list[n].weName, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
    std::memcpy(list[n].weText, name, (std::char_traits<char16_t>::length(name) + 1) * 2);
    std::memcpy(list[n].weFaceName, u"Arial", 12);
    list[n].weSize = 72;
    list[n].weDensity = 128;
    ++n;
  }
  FreeRecord(sheet->scWatermarkBlock);
  sheet->scWatermarkBlock = list;
  sheet->scWatermarkList = list;
  sheet->scWatermarkCount = static_cast<SHORT>(n);
  sheet->scWatermarkCountPtr = &sheet->scWatermarkCount;
  sheet->scCurWatermark = list;
}

std::vector<std::u16string> journal_texts() {
  std::vector<std::u16string> texts;
  for (const auto& box : winplat::testing::message_box_journal()) texts.push_back(box.text);
  return texts;
}

// The members an import may change, byte for byte, with the watermark list and preset slots.
struct SheetState {
  std::vector<BYTE> devmode;
  std::vector<BYTE> settings;
  std::vector<BYTE> list;
  std::vector<BYTE> presets;
  SHORT count = 0;
  bool operator==(const SheetState&) const = default;
};

SheetState state_of(const Session& session, const SheetContext* sheet) {
  SheetState state;
  const auto* d = reinterpret_cast<const BYTE*>(sheet->scDevMode);
  const auto* s = reinterpret_cast<const BYTE*>(sheet->scSettings);
  state.devmode.assign(d, d + sizeof(DRIVER_DEVMODE));
  state.settings.assign(s, s + sizeof(SETTINGS_BLOCK));
  state.count = sheet->scWatermarkCount;
  if (sheet->scWatermarkList != nullptr) {
    const auto* l = reinterpret_cast<const BYTE*>(sheet->scWatermarkList);
    state.list.assign(l, l + kMaxWatermarkEntries * sizeof(WatermarkEntry));
  }
  const auto* p = reinterpret_cast<const BYTE*>(session.presets());
  state.presets.assign(p, p + kPresetBlockSize);
  return state;
}

// The offsets at which two DEVMODEs differ, for a readable failure.
std::string differing_offsets(const DRIVER_DEVMODE& a, const DRIVER_DEVMODE& b) {
  std::ostringstream out;
  const auto* x = reinterpret_cast<const BYTE*>(&a);
  const auto* y = reinterpret_cast<const BYTE*>(&b);
  for (std::size_t i = 0; i < sizeof a; ++i) {
    if (x[i] != y[i]) out << i << ' ';
  }
  return out.str();
}

// The good file, changed by `make`, loaded through the dialog's command: refused with the load
// failure, and the sheet exactly as it was.
testing::AssertionResult load_is_refused(const Session& session, const std::string& good,
                                         const std::function<void()>& make, const SheetState& before) {
  session.put(good);
  make();
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3067]"), [](Scene& s) { s.answer(IDOK); });
  if (RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileLoad) != 0) {
    return testing::AssertionFailure() << "the load was taken";
  }
  if (!(state_of(session, session.sheet.get()) == before)) return testing::AssertionFailure() << "the sheet changed";
  return testing::AssertionSuccess();
}

// ---- The exported file ---------------------------------------------------------------------------

TEST(SettingsFilesTest, AModelASheetExportsEveryKeyInOrderAndModelBImportsIt) {
  std::string exported;
  {
    Session a(Model::A);
    DRIVER_DEVMODE& d = *a.sheet->scDevMode;
    d.dmCopies = 12;
    d.dmpWatermark = 1;
    d.dmpWatermarkIndex = 1;
    d.dmpWatermarkColor = 0x80000001;  // a DWORD above the signed range is written negative
    d.dmpWatermarkAngle = -45;
    d.dmpWatermarkCx = -2;  // written unsigned
    d.dmpWatermarkOffsetX = -20;
    d.dmp1004 = 5;  // never written
    d.dmpOptionTrayMediaType[0] = 0x12345678;
    a.sheet->scSettings->sbCustomLength = 2500;
    give_list(a.sheet.get(), {u"Draft", u"Confidential"});
    ASSERT_EQ(ExportSettingsFile(nullptr, a.sheet.get(), kFile), 1);
    exported = a.bytes();
  }
  ASSERT_GE(exported.size(), 2u);
  EXPECT_EQ(exported.substr(0, 2), "\xFF\xFE");  // UTF-16
  const auto lines = lines_of(text_of(exported));

  const auto main = section_lines(lines, u"Print Settings");
  std::vector<std::u16string> keys;
  for (const auto& line : main) keys.push_back(line.substr(0, line.find(u'=')));
  EXPECT_EQ(keys, expected_key_order());
  const std::vector<std::u16string> golden = {
      u"ModelName=OKAVA Quelm Color C710",  // model A writes model B's name
      u"Language=QUMO-C",
      u"DriverVersion=4.00",
      u"Copies=12",
      u"CustomLength=2500",
      u"WatermarkIndex=1",
      u"WatermarkAngle=-45",
      u"WatermarkColor=-2147483647",
      u"EtcOption1004=",
      u"OptionTray3Paper=",  // model A has no fourth or fifth tray
      u"OptionTray4Paper=",
      u"OptionTray1Media=305419896",
      u"WatermarkOffsetX=-20",
      u"WatermarkWidth=65534",
  };
  for (const auto& line : golden) {
    EXPECT_NE(std::find(main.begin(), main.end(), line), main.end()) << narrow(line);
  }
  EXPECT_EQ(section_lines(lines, u"System Information").size(), 3u);
  EXPECT_EQ(section_lines(lines, u"Watermark Num LAN_EN"), std::vector<std::u16string>{u"Num=2"});
  // The preset sections close the file; nothing is appended after them.
  std::u16string last_header;
  for (const auto& line : lines) {
    if (!line.empty() && line[0] == u'[') last_header = line;
  }
  EXPECT_EQ(last_header, u"[OKAVA Quelm Color C710D 7]");
  EXPECT_EQ(section_lines(lines, u"OKAVA Quelm Color C710D 7").size(), 31u);

  Session b(Model::B);
  b.put(exported);
  const SheetState presets_before = state_of(b, b.sheet.get());
  ASSERT_EQ(ImportSettingsFile(nullptr, b.sheet.get(), kFile), 1);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
  const DRIVER_DEVMODE& d = *b.sheet->scDevMode;
  EXPECT_EQ(d.dmCopies, 12);
  EXPECT_EQ(d.dmpWatermark, 1);
  EXPECT_EQ(d.dmpWatermarkIndex, 1);
  EXPECT_EQ(d.dmpWatermarkColor, 0x80000001u);
  EXPECT_EQ(d.dmpWatermarkAngle, -45);
  EXPECT_EQ(d.dmpWatermarkCx, -2);
  EXPECT_EQ(d.dmpWatermarkOffsetX, -20);
  EXPECT_EQ(d.dmp1004, 0);
  ASSERT_EQ(b.sheet->scWatermarkCount, 2);
  EXPECT_EQ(std::u16string(b.sheet->scCurWatermark->weName), u"Confidential");
  // The presets are model A's: model B keeps its own slots.
  EXPECT_EQ(state_of(b, b.sheet.get()).presets, presets_before.presets);
}

// ---- Round trips ---------------------------------------------------------------------------------

TEST(SettingsFilesTest, ExportThenImportGivesTheSameDevmodeOnEitherModel) {
  for (const Model model : {Model::A, Model::B}) {
    SCOPED_TRACE(model == Model::A ? "model A" : "model B");
    Session session(model);
    // Settings away from the defaults: a custom quality mode, N-up, a watermark, finishing.
    DRIVER_DEVMODE& d = *session.sheet->scDevMode;
    d.dmOrientation = 2;
    d.dmCopies = 3;
    d.dmpQualityMode = 0x81;
    d.dmpBrightness = 70;
    d.dmpColorDitherType = 262;
    d.dmpMonoDitherType = 261;
    d.dmPrintQuality = d.dmYResolution = 1200;
    d.dmpNup = 1;
    d.dmpNupDown = 2;
    d.dmpNupAcross = 1;
    d.dmpNupPaper = 9;
    d.dmpDuplex = 1;
    d.dmpBinding = 1;
    d.dmpWatermark = 1;
    d.dmpWatermarkSize = 144;
    d.dmpWatermarkCx = -3;
    give_list(session.sheet.get(), {u"Draft"});
    ScriptedUser user;  // model B has no duplex unit: its first import warns once
    if (model == Model::B) user.then(Expect::message_box(u"[0:3069]"), [](Scene& s) { s.answer(IDOK); });
    // The first import settles every derived member; the second must change nothing.
    ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
    ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
    const DRIVER_DEVMODE settled = *session.sheet->scDevMode;
    EXPECT_EQ(settled.dmpBrightness, 70);
    EXPECT_EQ(settled.dmpMonoDitherType, 261u);
    EXPECT_EQ(settled.dmpDuplex, model == Model::A ? 1 : 0);
    ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), u"C:\\Data\\again.rst"), 1);
    SheetPtr fresh = session.new_sheet();
    ASSERT_EQ(ImportSettingsFile(nullptr, fresh.get(), u"C:\\Data\\again.rst"), 1);
    EXPECT_EQ(differing_offsets(settled, *fresh->scDevMode), "");
    EXPECT_EQ(fresh->scSettings->sbCustomLength, session.sheet->scSettings->sbCustomLength);
    EXPECT_EQ(winplat::testing::message_box_journal().size(), model == Model::B ? 1u : 0u);
  }
}

TEST(SettingsFilesTest, DuplexSurvivesOnModelAAndIsDroppedWithItsFinishingOnModelB) {
  std::string exported;
  {
    Session a(Model::A);
    DRIVER_DEVMODE& d = *a.sheet->scDevMode;
    d.dmpDuplex = 1;
    d.dmpBinding = 2;
    d.dmpDuplexMarginOn = 1;
    d.dmpDuplexMargin1 = 12;
    ASSERT_EQ(ExportSettingsFile(nullptr, a.sheet.get(), kFile), 1);
    SheetPtr fresh = a.new_sheet();
    ASSERT_EQ(ImportSettingsFile(nullptr, fresh.get(), kFile), 1);
    EXPECT_EQ(fresh->scDevMode->dmpDuplex, 1);
    EXPECT_EQ(fresh->scDevMode->dmpBinding, 2);
    EXPECT_EQ(fresh->scDevMode->dmpDuplexMargin1, 12);
    EXPECT_EQ(fresh->scDevMode->dmDuplex, 2);  // portrait with binding 2: the long edge
    EXPECT_TRUE(winplat::testing::message_box_journal().empty());
    exported = a.bytes();
  }
  Session b(Model::B);
  b.put(exported);
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3069]"), [](Scene& s) { s.answer(IDOK); });
  ASSERT_EQ(ImportSettingsFile(nullptr, b.sheet.get(), kFile), 1);
  const DRIVER_DEVMODE& d = *b.sheet->scDevMode;
  EXPECT_EQ(d.dmpDuplex, 0);
  EXPECT_EQ(d.dmpDuplexMarginOn, 0);
  EXPECT_EQ(d.dmpDuplexMargin1, 0);
  EXPECT_EQ(d.dmpBinding, 3);
  EXPECT_EQ(d.dmDuplex, 1);
  const auto boxes = winplat::testing::message_box_journal();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(boxes[0].caption, b.sheet->scDevMode->dmDeviceName);
}

// ---- Repairs and conflicts -------------------------------------------------------------------------

// A file whose key was edited by hand imports with the member repaired (or taken) as shown.
TEST(SettingsFilesTest, HandEditedValuesAreRepairedSilently) {
  struct Case {
    const char16_t* key;
    const char16_t* value;
    LONG (*member)(const DRIVER_DEVMODE&);
    LONG expected;
  };
  const Case cases[] = {
      {u"PaperSource", u"300", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmDefaultSource; }, 7},
      {u"Poster", u"16", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpPoster; }, 0},
      {u"MonoDitherType", u"263", [](const DRIVER_DEVMODE& d) -> LONG { return static_cast<LONG>(d.dmpMonoDitherType); }, 259},
      {u"Copies", u"0", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmCopies; }, 1},
      {u"Copies", u"999", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmCopies; }, 999},
      {u"Orientation", u"3", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmOrientation; }, 1},
      {u"PaperSize", u"-7", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmPaperSize; }, 9},
      {u"Binding", u"9", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpBinding; }, 3},
      {u"Brightness", u"101", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpBrightness; }, 50},
      {u"Brightness", u"100", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpBrightness; }, 100},
      {u"Resolution", u"300", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmYResolution; }, 600},
      {u"ColorPlanes", u"0", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpColorPlanes; }, 15},
      {u"NupOption304", u"7", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpNup304; }, 2},
      {u"BindingMargin2", u"51", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpDuplexMargin2; }, 0},
      {u"TrueType", u"3", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpTrueType; }, 2},
      {u"ColorMatchingMode", u"128", [](const DRIVER_DEVMODE& d) -> LONG { return static_cast<LONG>(d.dmpColorMatchingMode); }, 128},
      // Written empty, but a number put there by hand is taken.
      {u"EtcOption1004", u"5", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmp1004; }, 5},
      {u"WatermarkAngle", u"-30", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpWatermarkAngle; }, -30},
      {u"WatermarkAngle", u"360", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpWatermarkAngle; }, 360},
      {u"WatermarkHeight", u"65533", [](const DRIVER_DEVMODE& d) -> LONG { return d.dmpWatermarkCy; }, -3},
  };
  Session session(Model::A);
  session.sheet->scDevMode->dmpQualityMode = 0x80;  // custom: the file's colour members count
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  const std::string base = session.bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.key) + "=" + narrow(c.value));
    session.put(base);
    ASSERT_TRUE(WritePrivateProfileStringW(u"Print Settings", c.key, c.value, kFile));
    SheetPtr sheet = session.new_sheet();
    ASSERT_EQ(ImportSettingsFile(nullptr, sheet.get(), kFile), 1);
    EXPECT_EQ(c.member(*sheet->scDevMode), c.expected);
  }
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
}

TEST(SettingsFilesTest, ConflictingFeaturesAreSwitchedOffWithOneWarning) {
  Session session(Model::A);
  DRIVER_DEVMODE& d = *session.sheet->scDevMode;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  for (const auto& [key, value] : {std::pair{u"Overlay", u"1"}, {u"Watermark", u"1"}, {u"FitToPaper", u"1"},
                                   {u"Nup", u"1"}, {u"Poster", u"2"}}) {
    WritePrivateProfileStringW(u"Print Settings", key, value, kFile);
  }
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3069]"), [](Scene& s) { s.answer(IDOK); });
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(journal_texts(), std::vector<std::u16string>{u"[0:3069]"});
  EXPECT_EQ(d.dmpOverlay, 0);
  EXPECT_EQ(d.dmpWatermark, 0);
  EXPECT_EQ(d.dmpFitToPaper, 0);
  EXPECT_EQ(d.dmpNup, 0);
  EXPECT_EQ(d.dmpPoster, 0);
  EXPECT_EQ(d.dmpEtc758, 0);

  // A quality mode without bit 7 takes its factory values, whatever the file says; smoothing
  // and toner saving come from the file either way.
  WritePrivateProfileStringW(u"Print Settings", u"Overlay", u"0", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"QualityMode", u"1", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Brightness", u"80", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Smoothing", u"0", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"SaveToner", u"1", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Nup", u"0", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Poster", u"0", kFile);
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(d.dmpBrightness, 50);
  EXPECT_EQ(d.dmpSmoothing, 0);
  EXPECT_EQ(d.dmpSaveToner, 1);
  EXPECT_EQ(journal_texts().size(), 1u);
}

// A file that asks for a poster and N-up at once loads as the poster, with the conflict warning.
TEST(SettingsFilesTest, APosterWithNupLoadsAsThePoster) {
  Session session(Model::A);
  DRIVER_DEVMODE& d = *session.sheet->scDevMode;
  d.dmpNup = 1;
  d.dmpNupDown = 1;
  d.dmpNupAcross = 2;
  d.dmpNupPaper = 11;
  d.dmPaperSize = 9;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"Print Settings", u"Poster", u"2", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"PosterPaper", u"8", kFile);
  SheetPtr sheet = session.new_sheet();
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3069]"), [](Scene& s) { s.answer(IDOK); });
  ASSERT_EQ(ImportSettingsFile(nullptr, sheet.get(), kFile), 1);
  EXPECT_EQ(journal_texts(), std::vector<std::u16string>{u"[0:3069]"});
  EXPECT_EQ(sheet->scDevMode->dmpPoster, 2);
  EXPECT_EQ(sheet->scDevMode->dmpPosterPaper, 8);
  EXPECT_EQ(sheet->scDevMode->dmpNup, 0);
  EXPECT_EQ(sheet->scDevMode->dmpOutputPaper, 9);  // the job's paper, not the N-up sheet's A5
}

// What the file does not carry meets the file's settings by the same rules: the sheet's booklet
// keeps the file's N-up off, as the Booklet page would, and an overlap past the Poster page's
// limits becomes the factory's 15 mm; one warning says settings were switched off.
TEST(SettingsFilesTest, TheSheetsOwnSettingsAreHeldWithTheFilesByThePagesRules) {
  Session session(Model::A);
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"Print Settings", u"Nup", u"1", kFile);
  SheetPtr sheet = session.new_sheet();
  DRIVER_DEVMODE& d = *sheet->scDevMode;
  d.dmpBooklet = 1;
  d.dmpPosterOverlap = 200;
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3069]"), [](Scene& s) { s.answer(IDOK); });
  ASSERT_EQ(ImportSettingsFile(nullptr, sheet.get(), kFile), 1);
  EXPECT_EQ(journal_texts(), std::vector<std::u16string>{u"[0:3069]"});
  EXPECT_EQ(d.dmpBooklet & 1, 1);
  EXPECT_EQ(d.dmpNup, 0);
  EXPECT_EQ(d.dmpPosterOverlap, 15);
}

// A language library without the text of the missing-settings message: the person reads it in
// English all the same.
TEST(SettingsFilesTest, TheMissingSettingsMessageFallsBackToEnglish) {
  ui_test::UiSheet session(Model::A);
  std::filesystem::create_directories(session.machine.host(u"C:\\Data"));
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"Print Settings", u"Copies", nullptr, kFile);
  // The module's own library holds no texts under this language code; the file's names it has.
  session.sheet->scLangCode = 0x1000;
  WCHAR text[8];
  ASSERT_EQ(LoadStringW(reinterpret_cast<HINSTANCE>(session.sheet->scLangLib), 3262 | 0x1000, text, 8), 0);
  ScriptedUser user;
  user.then(Expect::message_box(u"set to their defaults"), [](Scene& s) { s.answer(IDOK); });
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  ASSERT_EQ(journal_texts().size(), 1u);
  EXPECT_EQ(journal_texts()[0],
            u"Some settings were missing from the file. They have been set to their defaults; check them before you "
            u"print.");
}

// ---- Refused files -------------------------------------------------------------------------------

TEST(SettingsFilesTest, AFileForAnotherPrinterOrNoFileIsRefusedAndChangesNothing) {
  Session session(Model::A);
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  const std::string good = session.bytes();
  session.sheet->scDevMode->dmCopies = 7;
  give_list(session.sheet.get(), {u"Mine"});
  const SheetState before = state_of(session, session.sheet.get());

  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      // Its conflicts are not reported: the file is not loaded at all.
      {"another model with conflicts",
       [&] {
         WritePrivateProfileStringW(u"Print Settings", u"ModelName", u"OKAVA Quelm Color C700", kFile);
         WritePrivateProfileStringW(u"Print Settings", u"Overlay", u"1", kFile);
         WritePrivateProfileStringW(u"Print Settings", u"Watermark", u"1", kFile);
       }},
      {"another language", [&] { WritePrivateProfileStringW(u"Print Settings", u"Language", u"PCL", kFile); }},
      {"no model name", [&] { WritePrivateProfileStringW(u"Print Settings", u"ModelName", nullptr, kFile); }},
      {"an empty file", [&] { session.put(""); }},
      {"bytes that are no text", [&] { session.put(std::string("\x00\x01\xFF\xFE\x00[", 6)); }},
      {"the first lines only", [&] { session.put(good.substr(0, 40)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(load_is_refused(session, good, c.make, before));
  }
  DeleteFileW(kFile);
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3062]"), [](Scene& s) { s.answer(IDOK); });
  EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileLoad), 0);
  EXPECT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 0);
  EXPECT_TRUE(state_of(session, session.sheet.get()) == before);
  EXPECT_EQ(journal_texts().size(), std::size(cases) + 1);
}

TEST(SettingsFilesTest, AnAnsiFileReadsAsTheWideOne) {
  Session session(Model::A);
  session.sheet->scDevMode->dmCopies = 4;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  std::string ansi;
  for (const char16_t c : text_of(session.bytes())) ansi += static_cast<char>(c);
  session.put(ansi);
  SheetPtr from_ansi = session.new_sheet();
  ASSERT_EQ(ImportSettingsFile(nullptr, from_ansi.get(), kFile), 1);
  EXPECT_EQ(from_ansi->scDevMode->dmCopies, 4);
}

// A load that runs out of memory says the file could not be read, not that it is no settings
// file of this printer, and leaves the sheet as it was.
TEST(SettingsFilesTest, ALoadThatRunsOutOfMemorySaysTheFileCouldNotBeRead) {
  Session session(Model::A);
  session.sheet->scDevMode->dmCopies = 3;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  session.sheet->scDevMode->dmCopies = 1;
  int refused = 0;
  for (unsigned n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    SheetPtr sheet = session.new_sheet();
    ASSERT_NE(sheet, nullptr);
    const SheetState before = state_of(session, sheet.get());
    int result = 0;
    bool reached = false;
    {
      // A load that goes through shows no message: its step stays unplayed, which is no failure.
      ScriptedUser user([](const std::string&) {});
      user.then(Expect::message_box(u"[0:3263]"), [](Scene& s) { s.answer(IDOK); });
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
      result = RunSettingsFileCommand(nullptr, sheet.get(), kFile, kSettingsFileLoad);
      reached = winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc) >= n;
      winplat::testing::clear_faults();
      EXPECT_EQ(user.steps_left(), result == 0 ? 0u : 1u) << "a refused load showed another message";
    }
    if (result == 0) {
      ++refused;
      EXPECT_TRUE(state_of(session, sheet.get()) == before);
    }
    if (!reached) break;
  }
  EXPECT_GT(refused, 0);
}

// A load short of memory at any allocation either says the file could not be read and leaves the
// sheet as it was, or ends whole: it never goes on with half of the file, such as the reverse order
// and staple (saved by a model with the finisher's page) that these models' sheets do not show.
TEST(SettingsFilesTest, ALoadShortOfMemoryNeverTakesWhatTheModelsPagesDoNotShow) {
  Session session(Model::A);
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"Print Settings", u"OutputReverse", u"1", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Staple", u"1", kFile);
  int refused = 0;
  int loaded = 0;
  for (unsigned n = 1; n < 400; ++n) {
    SCOPED_TRACE(n);
    SheetPtr sheet = session.new_sheet();
    ASSERT_NE(sheet, nullptr);
    const SheetState before = state_of(session, sheet.get());
    const std::size_t shown_before = winplat::testing::message_box_journal().size();
    int result = 0;
    bool reached = false;
    {
      ScriptedUser user([](const std::string&) {});
      for (int k = 0; k < 3; ++k) user.then(Expect::message_box(u"[0:"), [](Scene& s) { s.answer(IDOK); });
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
      result = RunSettingsFileCommand(nullptr, sheet.get(), kFile, kSettingsFileLoad);
      reached = winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc) >= n;
      winplat::testing::clear_faults();
    }
    std::vector<std::u16string> shown;
    const auto journal = winplat::testing::message_box_journal();
    for (std::size_t k = shown_before; k < journal.size(); ++k) shown.push_back(journal[k].text);
    if (result == 0) {
      ++refused;
      EXPECT_EQ(shown, std::vector<std::u16string>{u"[0:3263]"});
      EXPECT_TRUE(state_of(session, sheet.get()) == before);
    } else {
      ++loaded;
      EXPECT_EQ(sheet->scDevMode->dmpOutputFlagR, 0);
      EXPECT_EQ(sheet->scDevMode->dmpStaple, 0);
      EXPECT_EQ(std::count(shown.begin(), shown.end(), u"[0:3263]"), 0);
    }
    if (!reached) break;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}

// A value no export writes, or a file without the main section, cannot be a settings file: it is
// refused with the load failure, and the sheet keeps every setting.
// The user size a person gave is kept by the file while another paper is chosen: a sheet that
// loads the file keeps it for its paper list's "User size".
TEST(SettingsFilesTest, TheUserSizeGivenTravelsWithTheFileWhileAnotherPaperIsChosen) {
  Session session(Model::A);
  session.sheet->scDevMode->dmPaperSize = 9;  // A4
  session.sheet->scSettings->sbCustomLength = 2540;
  session.sheet->scSettings->sbCustomWidth = 1524;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  SheetPtr fresh = session.new_sheet();
  ASSERT_EQ(ImportSettingsFile(nullptr, fresh.get(), kFile), 1);
  EXPECT_EQ(fresh->scDevMode->dmPaperSize, 9);
  EXPECT_EQ(fresh->scSettings->sbCustomLength, 2540);
  EXPECT_EQ(fresh->scSettings->sbCustomWidth, 1524);
}

TEST(SettingsFilesTest, AFileWithValuesNoExportWritesIsRefusedAndChangesNothing) {
  Session session(Model::B);
  DRIVER_DEVMODE& d = *session.sheet->scDevMode;
  d.dmPaperSize = 8;
  d.dmCopies = 5;
  d.dmpDefType = 0x41;  // units in inches
  d.dmpNup = 1;
  d.dmpNupDown = 2;
  d.dmpNupAcross = 2;
  d.dmpWatermarkSize = 144;
  d.dmpWatermarkDensity = 128;
  give_list(session.sheet.get(), {u"Kept"});
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  const std::string good = session.bytes();
  const std::u16string good_text = text_of(good);
  // The sheet's state differs from the file's, so a partial import would show.
  d.dmCopies = 7;
  const SheetState before = state_of(session, session.sheet.get());

  const auto edit = [&](const char16_t* key, const char16_t* value) {
    return [key, value] { WritePrivateProfileStringW(u"Print Settings", key, value, kFile); };
  };
  const auto text_file = [&](const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    session.put(bytes);
  };
  struct Case {
    std::string name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"no main section",
       [&] {
         std::u16string text = good_text;
         text.replace(text.find(u"[Print Settings]"), 16, u"[Print Notes]");
         text_file(text);
       }},
      {"a number key left empty", edit(u"WatermarkSize", u"")},
      {"the model name left out", edit(u"ModelName", nullptr)},
      {"a number with text behind it", edit(u"Copies", u"25x")},
      {"a byte beyond 255", edit(u"Contrast", u"356")},
      {"a negative byte", edit(u"Staple", u"-1")},
      {"a 16-bit member beyond its range", edit(u"Copies", u"99999")},
      {"a 32-bit member beyond its range", edit(u"MediaType", u"4294967296")},
      {"an N-up grid of none", edit(u"NupRows", u"0")},
      {"a page order no layout has", edit(u"NupOrder", u"0")},
      {"the watermark neither on nor off", edit(u"Watermark", u"2")},
      {"words for a number", edit(u"Poster", u"four")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(load_is_refused(session, good, c.make, before));
  }
  EXPECT_EQ(journal_texts().size(), std::size(cases));
  // The whole file is still taken, on either model.
  session.put(good);
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(d.dmCopies, 5);
  EXPECT_EQ(d.dmpNupAcross, 2);
  EXPECT_EQ(d.dmpWatermarkDensity, 128);
  Session a(Model::A);
  a.put(good);
  ASSERT_EQ(ImportSettingsFile(nullptr, a.sheet.get(), kFile), 1);
  EXPECT_EQ(a.sheet->scDevMode->dmpDefType, 0x41);
}

// Files of an older build with fewer keys, of an exporter whose preset step failed, and files
// trimmed by hand: a key the file lacks takes the value a new sheet has (and the repairs keep
// it), the person hears once that settings were set to their defaults, and a file without
// preset sections leaves the preset slots as they are.
TEST(SettingsFilesTest, AFileLackingKeysOrPresetsImportsWithANewSheetsValues) {
  Session session(Model::A);
  std::string fresh_export;
  {
    SheetPtr fresh = session.new_sheet();
    ASSERT_EQ(ExportSettingsFile(nullptr, fresh.get(), u"C:\\Data\\fresh.rst"), 1);
    fresh_export = session.bytes(u"C:\\Data\\fresh.rst");
  }
  DRIVER_DEVMODE& d = *session.sheet->scDevMode;
  d.dmPaperSize = 8;
  d.dmCopies = 5;
  d.dmpNup = 1;
  d.dmpNupDown = 2;
  d.dmpNupAcross = 2;
  d.dmpNupPaper = 9;
  d.dmpWatermarkSize = 144;
  d.dmpWatermarkDensity = 128;
  give_list(session.sheet.get(), {u"Kept"});
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  const std::string good = session.bytes();
  const std::u16string good_text = text_of(good);
  const auto fresh_main = section_lines(lines_of(text_of(fresh_export)), u"Print Settings");
  const auto value_in = [](const std::vector<std::u16string>& lines, const std::u16string& key) {
    for (const auto& line : lines) {
      if (line.substr(0, key.size() + 1) == key + u"=") return line.substr(key.size() + 1);
    }
    return std::u16string(u"(missing)");
  };
  // The keys whose values the import leaves alone: a file without them lacks no setting.
  const std::vector<std::u16string> unused = {
      u"DriverVersion", u"SpoolJobs",       u"PrintWhileSpooling", u"RawDataOnly",      u"OutputBin",
      u"OutputReserved", u"OverlayReserved", u"OptionTrays",       u"OutputOptions",    u"BaseTrayPaper",
      u"OptionTray1Paper", u"OptionTray2Paper", u"OptionTray3Paper", u"BypassTrayPaper", u"TrayFeed1",
      u"TrayFeed2",     u"TrayFeed3",       u"InstalledMemory",    u"OptionTray4Paper", u"OptionTray1Media",
      u"OptionTray2Media", u"OptionTray3Media", u"EtcOption1004"};

  // Each key of the main section left out in turn, the file loaded through the dialog's command
  // into a new sheet: the key's member is a new sheet's, every other is the file's.
  const auto main = section_lines(lines_of(good_text), u"Print Settings");
  int checked = 0;
  for (const auto& line : main) {
    const std::u16string key = line.substr(0, line.find(u'='));
    if (key == u"ModelName" || key == u"Language") continue;  // without them it is no settings file
    SCOPED_TRACE(narrow(key));
    session.put(good);
    WritePrivateProfileStringW(u"Print Settings", key.c_str(), nullptr, kFile);
    const bool told = std::find(unused.begin(), unused.end(), key) == unused.end();
    SheetPtr sheet = session.new_sheet();
    const std::size_t boxes = journal_texts().size();
    ScriptedUser user;
    if (told) user.then(Expect::message_box(u"[0:3262]"), [](Scene& s) { s.answer(IDOK); });
    // Four pages with a new sheet's one column is no layout the N-up page writes: N-up goes off,
    // and the person hears of the setting switched off. With a new sheet's one row they are the
    // two pages one above the other of a landscape page, which under the file's upright page lie
    // side by side, as they print: nothing is switched off, and the person hears only that
    // settings were set to their defaults.
    const bool no_layout = key == u"NupColumns";
    const bool turned = key == u"NupRows";
    if (no_layout) user.then(Expect::message_box(u"[0:3069]"), [](Scene& s) { s.answer(IDOK); });
    ASSERT_EQ(RunSettingsFileCommand(nullptr, sheet.get(), kFile, kSettingsFileLoad), 1);
    EXPECT_EQ(journal_texts().size() - boxes, (told ? 1u : 0u) + (no_layout ? 1u : 0u));
    ASSERT_EQ(ExportSettingsFile(nullptr, sheet.get(), u"C:\\Data\\again.rst"), 1);
    const auto again = section_lines(lines_of(text_of(session.bytes(u"C:\\Data\\again.rst"))), u"Print Settings");
    // The scale percentage follows the papers while no zoom is chosen.
    if (turned) {
      EXPECT_EQ(sheet->scDevMode->dmpNup, 1);
      EXPECT_EQ(sheet->scDevMode->dmpNupDown, 1);
      EXPECT_EQ(narrow(value_in(again, key)), "2");
    } else if (key != u"ScalePercent") {
      EXPECT_EQ(narrow(value_in(again, key)), narrow(value_in(fresh_main, key)));
    }
    // The members of the other keys are the file's.
    if (key != u"Copies") {
      EXPECT_EQ(sheet->scDevMode->dmCopies, 5);
    }
    if (key != u"WatermarkSize") {
      EXPECT_EQ(sheet->scDevMode->dmpWatermarkSize, 144);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 135);
  // A few by their values: the copies of a new sheet, A4, and N-up off.
  const auto load_without = [&](const char16_t* key) {
    session.put(good);
    WritePrivateProfileStringW(u"Print Settings", key, nullptr, kFile);
    SheetPtr sheet = session.new_sheet();
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3262]"), [](Scene& s) { s.answer(IDOK); });
    EXPECT_EQ(RunSettingsFileCommand(nullptr, sheet.get(), kFile, kSettingsFileLoad), 1);
    return *sheet->scDevMode;
  };
  EXPECT_EQ(load_without(u"Copies").dmCopies, 1);
  EXPECT_EQ(load_without(u"Nup").dmpNup, 0);
  EXPECT_EQ(load_without(u"WatermarkDensity").dmpWatermarkSize, 144);

  // Cut before its first preset section: every setting of the file, no message, the presets kept.
  const std::size_t presets_start = good_text.find(u"[OKAVA Quelm Color C710D 0]");
  ASSERT_NE(presets_start, std::u16string::npos);
  session.put(good.substr(0, 2 + 2 * presets_start));
  SheetPtr whole = session.new_sheet();  // a new sheet reads the presets: before they are changed
  session.presets()[0].Brightness = 33;
  session.presets()[5].Brightness = 44;
  const SheetState presets_before = state_of(session, session.sheet.get());
  std::size_t boxes = journal_texts().size();
  {
    ScriptedUser user;
    ASSERT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileLoad), 1);
  }
  EXPECT_EQ(journal_texts().size(), boxes);
  EXPECT_EQ(state_of(session, session.sheet.get()).presets, presets_before.presets);
  session.put(good);
  ASSERT_EQ(ImportSettingsFile(nullptr, whole.get(), kFile), 1);
  EXPECT_EQ(differing_offsets(*whole->scDevMode, *session.sheet->scDevMode), "");
  EXPECT_EQ(session.sheet->scWatermarkCount, 1);
  EXPECT_EQ(std::u16string(session.sheet->scWatermarkList[0].weName), u"Kept");

  // Cut after the copies: the paper and copies of the file, a new sheet's N-up, one message.
  const std::size_t after_copies = good_text.find(u"\n", good_text.find(u"Copies=")) + 1;
  session.put(good.substr(0, 2 + 2 * after_copies));
  SheetPtr cut = session.new_sheet();
  boxes = journal_texts().size();
  {
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3262]"), [](Scene& s) { s.answer(IDOK); });
    ASSERT_EQ(RunSettingsFileCommand(nullptr, cut.get(), kFile, kSettingsFileLoad), 1);
  }
  EXPECT_EQ(journal_texts().size(), boxes + 1);
  EXPECT_EQ(journal_texts().back(), u"[0:3262]");
  EXPECT_EQ(cut->scDevMode->dmPaperSize, 8);
  EXPECT_EQ(cut->scDevMode->dmCopies, 5);
  EXPECT_EQ(cut->scDevMode->dmpNup, 0);
  EXPECT_EQ(cut->scDevMode->dmpNupDown, 1);
  EXPECT_TRUE(uirules::IsValidDriverDevmode(cut->scDevMode));
}

// A damaged file's megabyte-long line is read no further than a key can use, and the keys behind
// it read as they stand.
TEST(SettingsFilesTest, AMegabyteLineCostsTheImportNoOtherKey) {
  Session session(Model::A);
  session.sheet->scDevMode->dmCopies = 4;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  std::string ansi;
  for (const char16_t c : text_of(session.bytes())) ansi += static_cast<char>(c);
  ansi.insert(ansi.find('\n') + 1, "Junk=" + std::string(1 << 20, 'v') + "\r\n");
  session.put(ansi);
  SheetPtr sheet = session.new_sheet();
  ASSERT_EQ(ImportSettingsFile(nullptr, sheet.get(), kFile), 1);
  EXPECT_EQ(sheet->scDevMode->dmCopies, 4);
}

TEST(SettingsFilesTest, AWatermarkIndexBeyondTheListSwitchesTheWatermarkOff) {
  Session session(Model::A);
  give_list(session.sheet.get(), {u"One", u"Two"});
  session.sheet->scDevMode->dmpWatermark = 1;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"Print Settings", u"WatermarkIndex", u"200", kFile);
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(session.sheet->scDevMode->dmpWatermark, 0);
  EXPECT_EQ(session.sheet->scDevMode->dmpWatermarkIndex, 0);
  EXPECT_EQ(session.sheet->scCurWatermark, session.sheet->scWatermarkList);
}

TEST(SettingsFilesTest, AnImportThatRunsOutOfMemoryLeavesTheSheetAsItWas) {
  Session session(Model::A);
  session.sheet->scDevMode->dmCopies = 9;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  session.sheet->scDevMode->dmCopies = 2;
  give_list(session.sheet.get(), {u"Mine"});
  const SheetState before = state_of(session, session.sheet.get());
  bool imported = false;
  for (unsigned n = 1; !imported && n < 40; ++n) {
    SCOPED_TRACE(n);
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
    imported = ImportSettingsFile(nullptr, session.sheet.get(), kFile) == 1;
    if (!imported) {
      EXPECT_TRUE(state_of(session, session.sheet.get()) == before);
    }
  }
  winplat::testing::clear_faults();
  EXPECT_TRUE(imported);
  EXPECT_EQ(session.sheet->scDevMode->dmCopies, 9);
}

// ---- Presets ---------------------------------------------------------------------------------------

TEST(SettingsFilesTest, TheSameModelTakesTheFilesPresetsWhole) {
  Session session(Model::A);
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"OKAVA Quelm Color C710D 3", u"Brightness", u"77", kFile);
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(session.presets()[3].Brightness, 77);
  // A file whose last slot is missing holds no slot of this model: every slot stays as it was,
  // and the file's settings are taken.
  const SheetState before = state_of(session, session.sheet.get());
  WritePrivateProfileStringW(u"OKAVA Quelm Color C710D 2", u"Brightness", u"11", kFile);
  WritePrivateProfileStringW(u"OKAVA Quelm Color C710D 7", nullptr, nullptr, kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Copies", u"6", kFile);
  ASSERT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(state_of(session, session.sheet.get()).presets, before.presets);
  EXPECT_EQ(session.sheet->scDevMode->dmCopies, 6);
}

// A module without a preset block exports no preset sections and says it succeeded; the import,
// on such a module or another, takes that file whole.
TEST(SettingsFilesTest, AFileExportedWithoutPresetsImportsEverywhere) {
  Session session(Model::A);
  DRIVER_DEVMODE& d = *session.sheet->scDevMode;
  d.dmCopies = 8;
  void* block = session.sheet->scModule->work_buffer;
  session.sheet->scModule->work_buffer = nullptr;
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(text_of(session.bytes()).find(u"[OKAVA Quelm Color C710D 0]"), std::u16string::npos);
  d.dmCopies = 2;
  EXPECT_EQ(ImportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(d.dmCopies, 8);
  session.sheet->scModule->work_buffer = block;
  const SheetState before = state_of(session, session.sheet.get());
  SheetPtr other = session.new_sheet();
  EXPECT_EQ(ImportSettingsFile(nullptr, other.get(), kFile), 1);
  EXPECT_EQ(other->scDevMode->dmCopies, 8);
  EXPECT_EQ(state_of(session, session.sheet.get()).presets, before.presets);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
}

// ---- Saving --------------------------------------------------------------------------------------

TEST(SettingsFilesTest, AFailedSaveKeepsTheOldFileByteForByte) {
  Session session(Model::A);
  session.sheet->scDevMode->dmCopies = 5;
  // What a save writes when nothing fails, and how many writes that takes.
  const std::u16string reference = u"C:\\Data\\reference.rst";
  winplat::testing::clear_faults();
  {
    ScriptedUser user;
    EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), reference.c_str(), kSettingsFileSave), 1);
  }
  const unsigned writes = winplat::testing::call_count(winplat::testing::Fault::WriteFile);
  const std::string whole = session.bytes(reference);
  ASSERT_GT(writes, 100u);  // the keys, the watermark list, eight preset sections and the closing text
  DeleteFileW(reference.c_str());

  const std::string old = "[Print Settings]\r\nCopies=3\r\n";
  session.put(old);
  // Every write of the save in turn fails: each failure keeps the old file, leaves no other and
  // says so once.
  for (unsigned n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    ScriptedUser user([](const std::string&) {});
    user.then(Expect::message_box(u"[0:3061]"), [](Scene& s) { s.answer(IDOK); })
        .then(Expect::message_box(u"[0:3066]"), [](Scene& s) { s.answer(IDOK); });
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::WriteFile, n);
    const auto boxes_before = winplat::testing::message_box_journal().size();
    EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileSave), 1);
    const auto texts = journal_texts();
    ASSERT_EQ(texts.size(), boxes_before + 2);
    EXPECT_EQ(texts.back(), u"[0:3066]");
    EXPECT_EQ(session.bytes(), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(session.machine.host(u"C:\\Data")),
                            std::filesystem::directory_iterator{}),
              1);
  }
  // With no fault the file is replaced by the whole of the settings.
  winplat::testing::clear_faults();
  {
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3061]"), [](Scene& s) { s.answer(IDOK); });
    EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileSave), 1);
  }
  EXPECT_EQ(session.bytes(), whole);
  EXPECT_EQ(ui_test::ini_value({}, kFile, u"Print Settings", u"Copies"), u"5");
  EXPECT_EQ(std::u16string(session.sheet->scSettingsFile), kFile);
  EXPECT_EQ(std::u16string(session.sheet->scSettings->sbSettingsFile), kFile);
}

TEST(SettingsFilesTest, SaveAsksBeforeReplacingAndAHeldFileIsKept) {
  Session session(Model::A);
  const std::string old = "old settings";
  session.put(old);
  {
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3061]"), [](Scene& s) { s.answer(IDCANCEL); });
    EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileSave), 0);
  }
  const auto boxes = winplat::testing::message_box_journal();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].style, static_cast<UINT>(MB_DEFBUTTON2 | MB_ICONWARNING | MB_OKCANCEL));
  EXPECT_EQ(session.bytes(), old);
  // A reader that does not let the file go: the new file cannot take its place.
  HANDLE holder = CreateFileW(kFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  {
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3061]"), [](Scene& s) { s.answer(IDOK); })
        .then(Expect::message_box(u"[0:3066]"), [](Scene& s) { s.answer(IDOK); });
    EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileSave), 1);
  }
  CloseHandle(holder);
  EXPECT_EQ(session.bytes(), old);
  EXPECT_EQ(std::u16string(session.sheet->scSettingsFile), u"");
}

TEST(SettingsFilesTest, DeletingTheRememberedFileForgetsIt) {
  Session session(Model::A);
  session.put("x", u"C:\\Data\\other.rst");
  session.put("y");
  ScriptedUser user;
  user.then(Expect::message_box(u"[0:3070]"), [](Scene& s) { s.answer(IDCANCEL); })
      .then(Expect::message_box(u"[0:3070]"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::message_box(u"[0:3070]"), [](Scene& s) { s.answer(IDOK); })
      .then(Expect::message_box(u"[0:3062]"), [](Scene& s) { s.answer(IDOK); });
  EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, 0), 1);  // chosen, nothing done
  EXPECT_EQ(std::u16string(session.sheet->scSettingsFile), kFile);
  EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileDelete), 0);
  EXPECT_TRUE(std::filesystem::exists(session.machine.host(kFile)));
  EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), u"C:\\Data\\other.rst", kSettingsFileDelete), 1);
  EXPECT_EQ(std::u16string(session.sheet->scSettingsFile), kFile);
  EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), u"c:\\data\\OFFICE.RST", kSettingsFileDelete), 1);
  EXPECT_FALSE(std::filesystem::exists(session.machine.host(kFile)));
  EXPECT_EQ(std::u16string(session.sheet->scSettingsFile), u"(none)");
  EXPECT_EQ(std::u16string(session.sheet->scSettings->sbSettingsFile), u"(none)");
  EXPECT_EQ(RunSettingsFileCommand(nullptr, session.sheet.get(), kFile, kSettingsFileDelete), 0);
  EXPECT_EQ(journal_texts().size(), 4u);
}

TEST(SettingsFilesTest, AClosingTextIsAppendedOnlyForModelsThatAskForIt) {
  Session session(Model::A);
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  const std::string plain = session.bytes();
  session.module->descriptor->mdFlags &= ~1;
  WCHAR text_path[MAX_PATH];
  GetSystemDirectoryW(text_path, MAX_PATH);
  append_text(text_path, MAX_PATH, session.module->descriptor->mdFileNames[kFileSettingsText]);
  {
    ScriptedUser user;
    user.then(Expect::message_box(u"[0:3065]"), [](Scene& s) { s.answer(IDOK); });
    EXPECT_EQ(AppendSettingsText(nullptr, session.sheet.get(), kFile), 0);
  }
  std::string closing(5000, 'z');
  closing += "end";
  session.put(closing, text_path);
  EXPECT_EQ(AppendSettingsText(nullptr, session.sheet.get(), kFile), 1);
  EXPECT_EQ(session.bytes(), plain + closing);
  session.module->descriptor->mdFlags |= 1;
}

// ---- At installation -----------------------------------------------------------------------------

TEST(SettingsFilesTest, TheFileNamedForThePrinterIsImportedOnceAtInstallation) {
  Session session(Model::A);
  session.sheet->scDevMode->dmCopies = 6;
  session.sheet->scDevMode->dmpOverlay = 1;
  session.sheet->scDevMode->dmpWatermark = 1;  // a conflict, which installation does not report
  give_list(session.sheet.get(), {u"Installed"});
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  // The option trays and the memory reach the DEVMODE as the file has them.
  WritePrivateProfileStringW(u"Print Settings", u"OptionTrays", u"3", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"InstalledMemory", u"12345", kFile);
  const std::u16string ini = u"C:\\WINDOWS\\system32\\qumoc.ini";
  const std::u16string device = session.sheet->scDevMode->dmDeviceName;
  WritePrivateProfileStringW(device.c_str(), u"DefaultRST", kFile, ini.c_str());

  SheetPtr sheet = session.new_sheet();
  ASSERT_EQ(ImportSettingsFile(nullptr, sheet.get(), nullptr), 1);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
  EXPECT_EQ(ui_test::ini_value({}, ini, device, u"DefaultRST"), u"\x01");  // gone
  EXPECT_EQ(sheet->scDevMode->dmCopies, 6);
  EXPECT_EQ(sheet->scDevMode->dmpOverlay, 0);
  EXPECT_EQ(sheet->scDevMode->dmpTrayField[1], 3);
  EXPECT_EQ(sheet->scDevMode->dmpTotalMemory, 12345u);
  EXPECT_EQ(sheet->scFlags, kSheetPageApplied);
  // The list went into the settings folder's list, and the device settings were written.
  EXPECT_EQ(ui_test::ini_value({}, u"C:\\_qumoc\\qvsw717d.ini", u"Watermark Num LAN_EN", u"Num"), u"1");
  BYTE memory[4] = {};
  DWORD type = 0;
  DWORD needed = 0;
  std::u16string name = u"TotalMemory";
  ASSERT_EQ(GetPrinterDataW(session.printer.get(), name.data(), &type, memory, 4, &needed), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(memory[0] | (memory[1] << 8) | (memory[2] << 16), 12345);
  // Tried once: the key is gone, so the next installation imports nothing.
  SheetPtr again = session.new_sheet();
  EXPECT_EQ(ImportSettingsFile(nullptr, again.get(), nullptr), 0);
}

// At installation a file that cannot be a settings file is not taken: no option, memory or
// device setting of it reaches the printer.
TEST(SettingsFilesTest, AFileWithGarbageIsNotImportedAtInstallation) {
  Session session(Model::A);
  ASSERT_EQ(ExportSettingsFile(nullptr, session.sheet.get(), kFile), 1);
  WritePrivateProfileStringW(u"Print Settings", u"InstalledMemory", u"12345", kFile);
  WritePrivateProfileStringW(u"Print Settings", u"Copies", u"many", kFile);
  const std::u16string device = session.sheet->scDevMode->dmDeviceName;
  WritePrivateProfileStringW(device.c_str(), u"DefaultRST", kFile, u"C:\\WINDOWS\\system32\\qumoc.ini");
  SheetPtr sheet = session.new_sheet();
  const DRIVER_DEVMODE before = *sheet->scDevMode;
  EXPECT_EQ(ImportSettingsFile(nullptr, sheet.get(), nullptr), 0);
  EXPECT_EQ(differing_offsets(before, *sheet->scDevMode), "");
  BYTE memory[4] = {};
  DWORD type = 0;
  DWORD needed = 0;
  std::u16string name = u"TotalMemory";
  GetPrinterDataW(session.printer.get(), name.data(), &type, memory, 4, &needed);
  EXPECT_NE(memory[0] | (memory[1] << 8) | (memory[2] << 16), 12345);
  EXPECT_TRUE(winplat::testing::message_box_journal().empty());
}

}  // namespace
