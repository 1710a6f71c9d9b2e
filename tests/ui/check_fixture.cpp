// The checks' sheet (see check_fixture.h).
#include "check_fixture.h"

#include "rules/wide_string.h"

#include <winplat/testing/locale.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <cstring>
#include <functional>
#include <sstream>

namespace ui_test {

CheckSheet::CheckSheet(Model model) : CheckSheet(model, nullptr) {}

// The machine is built before the body runs, and the user locale is set before the module and
// sheet are created, so the sheet opens under that locale.
CheckSheet::CheckSheet(Model model, const char16_t* model_name) : machine(model, {}, "uilang_probe") {
  winplat::testing::set_user_locale(0x0407);  // an A4 country
  module = make_module(model);
  if (model_name != nullptr) WStrCpy(module->descriptor->mdModelName, model_name);
  sheet = open_sheet(module.get(), machine.printer);
  context = sheet.get();
  // The throw keeps devmode() from ever dereferencing a null context.
  if (context == nullptr) throw std::runtime_error("no sheet context");
  normalise();
  // normalise runs before this copy is taken, so reset_devmode brings back the normalised settings
  // rather than those the sheet first loaded.
  opened = devmode();
}

// Copies the whole struct back, undoing every edit an earlier check made.
void CheckSheet::reset_devmode() { devmode() = opened; }

void CheckSheet::normalise() {
  DRIVER_DEVMODE& d = devmode();
  d.dmPaperSize = 9;
  d.dmOrientation = 1;
  d.dmDefaultSource = 7;
  d.dmpMediaType = 1;
  d.dmColor = 2;
  d.dmpDuplex = 0;
  d.dmpStaple = d.dmpStapleKind = d.dmpStapleEdge = 0;
  d.dmpNup = d.dmpFitToPaper = d.dmpPoster = d.dmpOverlay = d.dmpWatermark = d.dmpEtc758 = 0;
  d.dmpBooklet = 0;
  d.dmpOverlayMode = 1;
  d.dmpOutputFlagR = 0;
  d.dmpFitPaper = d.dmpNupPaper = d.dmpPosterPaper = 9;
  d.dmpDefType = 0;
  // The overlay file name is cleared to its last byte, so the byte-wise comparison in expect_check
  // starts from known contents.
  std::memset(d.dmpOverlayFile, 0, sizeof d.dmpOverlayFile);
}

std::vector<std::string> shown_since(std::size_t first) {
  const auto journal = winplat::testing::message_box_journal();
  std::vector<std::string> out;
  for (std::size_t i = first; i < journal.size(); ++i) {
    std::string text;
    // Each UTF-16 unit becomes one char, with anything outside ASCII read as '?'.
    for (const char16_t c : journal[i].text) text += c < 0x80 ? static_cast<char>(c) : '?';
    // "[<code>:<id>] numbers" -> "<id> numbers"; the names formatted into a text read the same way.
    std::string plain;
    // For example "[12:345] 3 4" becomes "345 3 4": at '[' k jumps to the colon, which the
    // continue skips; ']' is dropped. A '[' with no colon after it is simply dropped.
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '[') {
        const std::size_t colon = text.find(':', k);
        if (colon != std::string::npos) k = colon;
        continue;
      }
      if (text[k] != ']') plain += text[k];
    }
    const UINT style = journal[i].style;
    // Only these two exact styles are named; any other combination is marked, so an unexpected box
    // fails the comparison.
    const char* kind = style == (MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) ? " ?"
                       : style == MB_ICONWARNING                              ? " !"
                                                                              : " (other style)";
    out.push_back(plain + kind);
  }
  return out;
}

Shown answering_impl(const std::string& answers, const std::function<void()>& f) {
  // The journal's size is taken first, so only the boxes that f shows are read back.
  const std::size_t first = winplat::testing::message_box_journal().size();
  Shown shown;
  {
    winplat::testing::ScriptedUser user;
    for (const char answer : answers) {
      user.then(winplat::testing::Expect::message_box(u"["),
                [answer](winplat::testing::Scene& scene) { scene.answer(answer == 'O' ? IDOK : IDCANCEL); });
    }
    f();
    // Read inside the scope, while the scripted user still exists.
    shown.unanswered = user.steps_left();
  }
  shown.messages = shown_since(first);
  return shown;
}

void expect_check(CheckSheet& sheet, DevmodeEdit given, const std::string& answers, const std::function<int()>& call,
                  int result, const std::vector<std::string>& messages, DevmodeEdit changes) {
  sheet.reset_devmode();
  if (given != nullptr) given(sheet.devmode());
  // The copy is taken after given has run, so only the edits made by changes may differ from it.
  DRIVER_DEVMODE expected = sheet.devmode();
  if (changes != nullptr) changes(expected);
  int answer = -1;
  const Shown shown = answering(answers, [&] { answer = call(); });
  EXPECT_EQ(answer, result);
  EXPECT_EQ(shown.messages, messages);
  EXPECT_EQ(shown.unanswered, 0u);
  EXPECT_EQ(std::memcmp(&expected, &sheet.devmode(), sizeof expected), 0) << differences(expected, sheet.devmode());
}

std::string differences(const DRIVER_DEVMODE& expected, const DRIVER_DEVMODE& actual) {
  const auto* a = reinterpret_cast<const BYTE*>(&expected);
  const auto* b = reinterpret_cast<const BYTE*>(&actual);
  std::ostringstream out;
  for (std::size_t i = 0; i < sizeof(DRIVER_DEVMODE); ++i) {
    // For example, byte 12 going from 9 to 1 reads " byte 12: 9 -> 1".
    if (a[i] != b[i]) out << " byte " << i << ": " << int{a[i]} << " -> " << int{b[i]};
  }
  return out.str();
}

}  // namespace ui_test
