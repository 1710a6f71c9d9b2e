// The quality summary: which lines a colour or monochrome job shows, each value's text by the
// DEVMODE's value (with the models' own texts for two entries, and the first entry's for a value
// no entry holds), and the text cut at the buffer's end.
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/preview/quality_summary.h"

#include <gtest/gtest.h>

#include <winplat/loader.h>

#include <string>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// The probe language library shows every text as "[<code>:<id>]", so the summary reads as the
// ids it was made of.
class QualitySummaryTest : public ::testing::Test {
 protected:
  QualitySummaryTest() : machine_(Model::A, {}, "uilang_probe"), module_(ui_test::make_module(Model::A)) {
    sheet_ = ui_test::open_sheet(module_.get(), machine_.printer);
  }

  // The summary with each "[code:id]" written as its id alone.
  std::string summary() {
    BuildQualitySummary(sheet_.get(), sheet_->scMsgBuf);
    std::string text = narrow(sheet_->scMsgBuf);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '[') {
        const std::size_t colon = text.find(':', i);
        const std::size_t close = text.find(']', i);
        out += (out.empty() ? "" : " ") + text.substr(colon + 1, close - colon - 1);
        i = close;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  UiMachine machine_;
  ui_test::ModulePtr module_;
  ui_test::SheetContextPtr sheet_;
};

TEST_F(QualitySummaryTest, LinesForATableOfSettings) {
  struct Case {
    const char* name;
    SHORT colour;
    SHORT resolution;
    BYTE bits;
    BYTE image_quality;
    DWORD matching;
    DWORD colour_dither;
    DWORD mono_dither;
    BYTE true_gray;
    const char* lines;  // label, value, separator 1603; TrueGray ends a colour job
  };
  const Case cases[] = {
      {"colour job at 1200", 2, 600, 2, 3, 1, 263, 259, 64,
       "1478 1102 1603 4015 4002 1603 4016 4007 1603 1483 1132 1603 4017 1160"},
      {"colour job at 600", 2, 600, 1, 1, 2, 260, 259, 67,
       "1478 1098 1603 4015 1151 1603 4016 1123 1603 1483 1133 1603 4017 1162"},
      {"colour job, values of no entry", 2, 600, 1, 9, 7, 999, 259, 99,
       "1478 1098 1603 4015 4002 1603 4016 1120 1603 1483 1131 1603 4017 1160"},
      {"monochrome job: its own dithering, ending with a separator", 1, 600, 2, 2, 1, 263, 261, 66,
       "1478 1102 1603 4015 1150 1603 1483 1134 1603"},
      {"monochrome dither of no entry", 1, 600, 1, 2, 1, 263, 12, 66, "1478 1098 1603 4015 1150 1603 1483 1131 1603"},
  };
  ASSERT_NE(sheet_, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.dmColor = c.colour;
    d.dmPrintQuality = c.resolution;
    d.dmYResolution = c.resolution;
    d.dmpBitPerColor = c.bits;
    d.dmpImageQuality = c.image_quality;
    d.dmpColorMatchingMode = c.matching;
    d.dmpColorDitherType = c.colour_dither;
    d.dmpMonoDitherType = c.mono_dither;
    d.dmpTrueGray = c.true_gray;
    EXPECT_EQ(summary(), c.lines);
  }
}

TEST_F(QualitySummaryTest, AnotherResolutionShowsItsOwnEntryOrTheFirst) {
  ASSERT_NE(sheet_, nullptr);
  DRIVER_DEVMODE& d = *sheet_->scDevMode;
  d.dmColor = 1;
  d.dmpImageQuality = 1;
  d.dmpMonoDitherType = 259;
  d.dmPrintQuality = 1200;
  d.dmYResolution = 1200;
  EXPECT_EQ(summary(), "1478 1102 1603 4015 1151 1603 1483 1131 1603");
  // The two resolutions disagree: no entry holds both, so the first entry shows.
  d.dmPrintQuality = 300;
  d.dmYResolution = 600;
  EXPECT_EQ(summary(), "1478 1102 1603 4015 1151 1603 1483 1131 1603");
}

TEST_F(QualitySummaryTest, TheTextIsCutAtTheBuffersEnd) {
  ASSERT_NE(sheet_, nullptr);
  // A library whose resolution label and value have 600 characters each (language code 0x3000).
  HMODULE library = ui_test::install_and_load(machine_.root, u"messages.dll", "ui_message_strings");
  ASSERT_NE(library, nullptr);
  const HMODULE own = sheet_->scLangLib;
  const DWORD own_code = sheet_->scLangCode;
  sheet_->scLangLib = library;
  sheet_->scLangCode = 0x3000;
  for (auto& c : sheet_->scMsgBuf) c = u'x';
  sheet_->scDevMode->dmPrintQuality = 600;
  sheet_->scDevMode->dmpBitPerColor = 2;
  BuildQualitySummary(sheet_.get(), sheet_->scMsgBuf);
  const std::u16string text(sheet_->scMsgBuf);
  EXPECT_EQ(text.size(), std::size(sheet_->scMsgBuf) - 1);
  EXPECT_EQ(text, std::u16string(600, u'R') + std::u16string(423, u'V'));
  sheet_->scLangLib = own;
  sheet_->scLangCode = own_code;
  FreeLibrary(library);
}

}  // namespace
