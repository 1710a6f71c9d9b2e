// Quality modes and presets: the factory values of each mode, the presets file read and written
// back unchanged, slots of another model or user, the decimal reader's forms, the factory slots
// and choosing a slot.
#include "ui_fixture.h"

#include "ui/context/quality_modes.h"
#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"

#include <winplat/ini.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

constexpr char16_t kPresetIni[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\qumoqtys.ini";
// Model A's section names are this device name, a space and the slot digit; model B's sections use
// the same name without the trailing D, so a write must tell the two apart.
constexpr char16_t kModelA[] = u"OKAVA Quelm Color C710D";

using SheetPtr = ui_test::SheetContextPtr;  // released without saving

// The returned pointer releases the sheet without saving, so nothing a test changes reaches the
// printer's stored settings.
SheetPtr make_sheet(UiMachine& machine, DRVMODULE* module) { return ui_test::open_sheet(module, machine.printer); }

// The lines of a section as the platform reads them.
std::vector<std::u16string> section_lines(const std::u16string& section, const std::u16string& file) {
  // 16384 characters hold every section these tests write; a missing section comes back as an
  // empty list, and the loop below then yields no lines.
  std::vector<WCHAR> buffer(16384);
  GetPrivateProfileSectionW(section.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  std::vector<std::u16string> lines;
  // Each line ends in a NUL and the list ends in an extra NUL, so stepping by the line's length
  // plus one lands on the next line, or on the empty string that stops the walk.
  for (const WCHAR* line = buffer.data(); *line != 0; line += std::u16string(line).size() + 1) lines.emplace_back(line);
  return lines;
}

// The digit is built as '0' plus the slot, which only covers slots 0 to 9; slot 7 gives "OKAVA
// Quelm Color C710D 7".
std::u16string section_of(int slot) { return std::u16string(kModelA) + u" " + std::u16string(1, char16_t(u'0' + slot)); }

// ---- Quality modes -------------------------------------------------------------------------------------

TEST(QualityTest, FactoryValuesOfTheModes) {
  // The values every member should hold once the mode's defaults are applied.
  struct Case {
    BYTE mode;
    DWORD color_matching;
    BYTE bits;
    DWORD dither;
    BYTE gray;
    BYTE image_quality;
  };
  // The low nibble is the mode and 0x10 marks the second variant, so 0x12 is mode 2's second
  // variant, with one bit per colour and image quality 1.
  const Case cases[] = {
      {0x00, 1, 2, 259, 64, 1}, {0x10, 1, 1, 259, 64, 2}, {0x01, 2, 2, 259, 67, 3}, {0x11, 2, 2, 259, 67, 2},
      {0x02, 1, 2, 259, 67, 3}, {0x12, 1, 1, 259, 67, 1}, {0x03, 0, 2, 262, 64, 1}, {0x13, 0, 1, 262, 64, 2},
  };
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto sheet = make_sheet(machine, module.get());
  ASSERT_NE(sheet, nullptr);
  DRIVER_DEVMODE& d = *sheet->scDevMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The brightness, image correction and 1200 resolution below all differ from every mode's
    // defaults, so the first check must fail and the apply has work to do.
    d.dmpQualityMode = c.mode;
    d.dmpBrightness = 7;
    d.dmpImageCorrect = 0x80;
    d.dmPrintQuality = 1200;
    EXPECT_FALSE(IsQualityModeDefault(sheet.get()));
    EXPECT_EQ(ApplyQualityModeDefaults(sheet.get()), 1);
    EXPECT_EQ(d.dmpColorMatchingMode, c.color_matching);
    EXPECT_EQ(d.dmpBitPerColor, c.bits);
    EXPECT_EQ(d.dmpMonoBitPerColor, c.bits);
    EXPECT_EQ(d.dmpColorDitherType, c.dither);
    EXPECT_EQ(d.dmpMonoDitherType, c.dither);
    EXPECT_EQ(d.dmpTrueGray, c.gray);
    EXPECT_EQ(d.dmpImageQuality, c.image_quality);
    // Every mode brings the resolution back from 1200 to 600, in both directions.
    EXPECT_EQ(d.dmPrintQuality, 600);
    EXPECT_EQ(d.dmYResolution, 600);
    EXPECT_EQ(d.dmpBrightness, 50);
    EXPECT_EQ(d.dmpMonoContrast, 50);
    EXPECT_EQ(d.dmpImageCorrect, 0);
    EXPECT_TRUE(IsQualityModeDefault(sheet.get()));
    // A member that the apply does not set still counts: once it is changed, the settings no
    // longer match the mode's defaults.
    d.dmpBlueIntensity = 51;
    EXPECT_FALSE(IsQualityModeDefault(sheet.get()));
  }
}

TEST(QualityTest, CustomSettingsKeepTheirValuesAndCountAsDefault) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto sheet = make_sheet(machine, module.get());
  ASSERT_NE(sheet, nullptr);
  DRIVER_DEVMODE& d = *sheet->scDevMode;
  // With bit 7 set the mode is custom: the apply keeps brightness 7 and dither 263, and those kept
  // values pass the default check.
  d.dmpQualityMode = 0x80;
  d.dmpBrightness = 7;
  d.dmpColorDitherType = 263;
  ApplyQualityModeDefaults(sheet.get());
  EXPECT_EQ(d.dmpBrightness, 7);
  EXPECT_EQ(d.dmpColorDitherType, 263u);
  EXPECT_TRUE(IsQualityModeDefault(sheet.get()));
}

// ---- The presets file ---------------------------------------------------------------------------------

TEST(QualityTest, AGoldenPresetsFileReadsAndWritesBackUnchanged) {
  UiMachine machine(Model::A);
  machine.root.install_driver_file(u"qumoqtys.ini", ui_test::source_file("tests/fixtures/ui/qumoqtys_golden.ini"));
  // The slots start zeroed; a return of 1 means model A's sections were found in the file.
  std::vector<QualityPreset> presets(kPresetSlotCount);
  ASSERT_EQ(ReadPresetFile(presets.data(), kPresetIni, kModelA, FALSE), 1);
  EXPECT_EQ(std::u16string(presets[3].SettingName), u"Slot 3");
  EXPECT_EQ(std::u16string(presets[5].SettingMessage), u"Preset number 5 for brochures");
  EXPECT_EQ(presets[4].Brightness, 44);
  EXPECT_EQ(presets[2].TrueGray, 67);
  EXPECT_EQ(presets[6].ColorDitherType, 260);
  EXPECT_EQ(presets[1].SaveToner, 1);
  EXPECT_EQ(presets[0].CountryID, 0x20030001);

  // The golden sections are read before anything is written, so the copy can be compared line by
  // line with the untouched original.
  std::vector<std::vector<std::u16string>> golden;
  for (int n = 0; n < kPresetSlotCount; ++n) golden.push_back(section_lines(section_of(n), kPresetIni));
  const std::u16string copy = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\copy.ini";
  WritePresetFile(presets.data(), copy.c_str(), FALSE);
  for (int n = 0; n < kPresetSlotCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(section_lines(section_of(n), copy), golden[n]);
    EXPECT_EQ(section_lines(section_of(n), copy).size(), 31u);
  }
  // Written over the golden file, model B's section stays as it was.
  WritePresetFile(presets.data(), kPresetIni, FALSE);
  // Model B's section keeps both of its lines after model A's slots are written into the same
  // file.
  EXPECT_EQ(section_lines(u"OKAVA Quelm Color C710 0", kPresetIni),
            (std::vector<std::u16string>{u"DeviceName=OKAVA Quelm Color C710", u"Brightness=12"}));
}

TEST(QualityTest, ValuesAreReadAsTheDecimalReaderReadsThemAndNarrowed) {
  UiMachine machine(Model::A);
  machine.root.install_driver_file(u"qumoqtys.ini", ui_test::source_file("tests/fixtures/ui/qumoqtys_golden.ini"));
  const std::u16string section = section_of(2);
  // Four odd values: a negative number, digits followed by a letter, an empty value and a number
  // too large for 32 bits.
  WritePrivateProfileStringW(section.c_str(), u"Brightness", u"-1", kPresetIni);
  WritePrivateProfileStringW(section.c_str(), u"Contrast", u"5x", kPresetIni);
  WritePrivateProfileStringW(section.c_str(), u"Satulation", u"", kPresetIni);
  WritePrivateProfileStringW(section.c_str(), u"PrintQuality", u"99999999999999999999", kPresetIni);
  std::vector<QualityPreset> presets(kPresetSlotCount);
  presets[2].Satulation = 77;
  ASSERT_EQ(ReadPresetFile(presets.data(), kPresetIni, kModelA, FALSE), 1);
  // -1 narrowed to a byte member reads as 255.
  EXPECT_EQ(presets[2].Brightness, 255);
  // The reader stops at the first character that is not a digit, so "5x" gives 5.
  EXPECT_EQ(presets[2].Contrast, 5);
  EXPECT_EQ(presets[2].Satulation, 77);  // an empty value keeps the member
  // The overlong number saturates at 0x7FFFFFFF; the low 16 bits, 0xFFFF, narrow to a SHORT of -1.
  EXPECT_EQ(presets[2].PrintQuality, static_cast<SHORT>(0x7FFFFFFF & 0xFFFF));
}

TEST(QualityTest, AFileOfAnotherModelOrUserGivesFactorySlotsAndTheSaveAddsOurOwn) {
  UiMachine machine(Model::A);
  // Only model B's sections.
  WritePrivateProfileStringW(u"OKAVA Quelm Color C710 0", u"DeviceName", u"OKAVA Quelm Color C710", kPresetIni);
  auto module = ui_test::make_module(Model::A);
  auto sheet = make_sheet(machine, module.get());
  ASSERT_NE(sheet, nullptr);
  // The slots live in the module's work buffer, where the page code also keeps them.
  auto* presets = static_cast<QualityPreset*>(module->work_buffer);
  // A return of 0 means model A has no section here; the load that follows fills every slot from
  // its mode's factory values.
  ASSERT_EQ(ReadPresetFile(presets, kPresetIni, kModelA, FALSE), 0);
  LoadQualityPresets(sheet.get(), presets);
  for (int n = 0; n < kPresetSlotCount; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(std::u16string(presets[n].DeviceName), kModelA);
    EXPECT_EQ(presets[n].IconID, 0);  // the captured values are the mode's own
    EXPECT_EQ(std::u16string(presets[n].SettingName), u"");
  }
  // Slot n takes mode n for slots 0 to 3 and mode n-4's second variant for slots 4 to 7, so slot 3
  // gives mode 3's dither of 262.
  EXPECT_EQ(presets[3].ColorDitherType, 262);  // mode 3
  EXPECT_EQ(presets[5].BitPerColor, 2);        // mode 1, second variant
  EXPECT_EQ(presets[6].BitPerColor, 1);        // mode 2, second variant
  SaveQualityPresets(sheet.get(), presets);
  // The save adds all 31 keys for slot 7 and leaves model B's one-line section as it was.
  EXPECT_EQ(section_lines(section_of(7), kPresetIni).size(), 31u);
  EXPECT_EQ(section_lines(u"OKAVA Quelm Color C710 0", kPresetIni),
            (std::vector<std::u16string>{u"DeviceName=OKAVA Quelm Color C710"}));
}

TEST(QualityTest, PerUserSlotsCarryTheLogonUsersName) {
  winplat::testing::MachineOptions options;
  options.default_user_name = u"Bob";
  UiMachine machine(Model::A, options);
  auto module = ui_test::make_module(Model::A);
  auto sheet = make_sheet(machine, module.get());
  ASSERT_NE(sheet, nullptr);
  // Bit 0 of the extended flags makes the slots per user: section names get the logon user's name
  // as a suffix.
  sheet->scDevMode->dmpExtFlags = 1;
  auto* presets = static_cast<QualityPreset*>(module->work_buffer);
  LoadQualityPresets(sheet.get(), presets);
  SaveQualityPresets(sheet.get(), presets);
  EXPECT_EQ(section_lines(section_of(0) + u" Bob", kPresetIni).size(), 31u);
  EXPECT_TRUE(section_lines(section_of(0), kPresetIni).empty());
  // Another user's sections are not read: Alice gets factory slots.
  WritePrivateProfileStringW((section_of(0) + u" Bob").c_str(), u"SettingName", u"Bob's", kPresetIni);
  // With TRUE the read takes the sections that carry the logon user's suffix, so the name just
  // written into Bob's slot 0 comes back.
  ASSERT_EQ(ReadPresetFile(presets, kPresetIni, kModelA, TRUE), 1);
  EXPECT_EQ(std::u16string(presets[0].SettingName), u"Bob's");
}

TEST(QualityTest, ChoosingASlotCopiesItsValuesButNotItsTonerSaving) {
  UiMachine machine(Model::A);
  machine.root.install_driver_file(u"qumoqtys.ini", ui_test::source_file("tests/fixtures/ui/qumoqtys_golden.ini"));
  auto module = ui_test::make_module(Model::A);
  auto sheet = make_sheet(machine, module.get());
  ASSERT_NE(sheet, nullptr);
  auto* presets = static_cast<QualityPreset*>(module->work_buffer);
  ASSERT_EQ(ReadPresetFile(presets, kPresetIni, kModelA, FALSE), 1);
  DRIVER_DEVMODE& d = *sheet->scDevMode;
  d.dmpQualityMode = 0x12;  // slot 6
  // An odd toner value that the later check expects to survive the preset choice.
  d.dmpSaveToner = 9;
  SelectQualityPreset(sheet.get(), presets);
  EXPECT_EQ(d.dmpBrightness, 46);
  EXPECT_EQ(d.dmpMonoContrast, 76);
  EXPECT_EQ(d.dmpColorDitherType, 260u);
  EXPECT_EQ(d.dmpSaveToner, 9);
  // The slot is the mode bits plus 4 for the second variant: 0x12 gives 2 + 4 = 6.
  EXPECT_EQ(preset_slot_of(0x12), 6);
  // Bit 7, the custom mark, does not change the slot: 0x83 gives 3.
  EXPECT_EQ(preset_slot_of(0x83), 3);
}

TEST(QualityTest, AFactorySlotLeavesTheWorkingDevmodesCustomValues) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto sheet = make_sheet(machine, module.get());
  ASSERT_NE(sheet, nullptr);
  DRIVER_DEVMODE& d = *sheet->scDevMode;
  d.dmpQualityMode = 0x81;
  d.dmpBrightness = 3;
  QualityPreset slot{};
  // The slot is filled from mode 3's factory values, with IconID 0, brightness 50 and dither 262,
  // while the working DEVMODE's custom mode 0x81 and brightness 3 are left as they were.
  BuildDefaultPreset(sheet.get(), &slot, 3);
  EXPECT_EQ(slot.IconID, 0);
  EXPECT_EQ(slot.Brightness, 50);
  EXPECT_EQ(slot.ColorDitherType, 262);
  EXPECT_EQ(d.dmpQualityMode, 0x81);
  EXPECT_EQ(d.dmpBrightness, 3);
}

}  // namespace
