// The dialog templates the library holds: every template's size and font, the self-drawn
// controls each one must carry with their classes and texts, the clickable pictures, the preview
// quartets, and every control that the pages' text table names.
#include "controls_test_support.h"

#include "dialogs.h"

#include <map>
#include <set>

namespace {

using controls_test::LibraryTest;

// One control a template must carry: its id, the class name it must decode to, and optionally its
// title text.
struct Expected {
  int id;
  const char16_t* window_class;
  const char16_t* text;  // nullptr: not checked (named at run time)
};

// A template's expected dialog-unit size together with the controls it must contain.
struct TemplateCase {
  int id;
  int cx;
  int cy;
  std::vector<Expected> controls;
};

// Class names the decoded controls are compared against, both in the tables below and in the
// preview check.
constexpr const char16_t* kString = u"qvsu70String";
constexpr const char16_t* kBitmap = u"qvsu70Bitmap";
constexpr const char16_t* kBmpBtn = u"qvsu70BmpBtn";
constexpr const char16_t* kExtBmp = u"qvsu70ExtBmp";
constexpr const char16_t* kSpin = u"qvsu70Spin";
constexpr const char16_t* kScrollEx = u"qvsu70ScrollEx";
constexpr const char16_t* kScrollRGB = u"qvsu70ScrollRGB";

// The forty templates with the self-drawn controls and texts the library's list gives them.
const std::vector<TemplateCase>& template_cases() {
  // Built once on first call and reused by every test; the first test asserts that it has exactly
  // forty entries.
  static const std::vector<TemplateCase> cases = {
      {16, 316, 242, {{104, kBmpBtn, u"BasicBack"}, {105, kExtBmp, u"A00C00"}, {106, kString, nullptr}, {109, kBitmap, u"Computer"},
                      {113, kBitmap, u"Portrait"}, {118, kSpin, nullptr}, {121, kBitmap, u"Printer"}, {139, kBitmap, u"HelpBitmap"}}},
      {17, 176, 182, {{206, kBitmap, u"Portrait"}, {208, kBitmap, u"Landscape"}, {211, kSpin, nullptr}, {213, kBitmap, u"HelpBitmap"}}},
      {18, 258, 199, {{251, kBitmap, nullptr}, {258, kSpin, nullptr}, {263, kSpin, nullptr}, {704, kBitmap, u"HelpBitmap"}}},
      {19, 252, 210, {{302, kBitmap, nullptr}, {320, kBitmap, u"HelpBitmap"}}},
      {20, 220, 40, {{391, u"Static", nullptr}}},
      {23, 322, 142, {}},
      {24, 252, 210, {{408, kBitmap, u"HelpBitmap"}}},
      {25, 258, 124, {}},
      {26, 316, 242, {{603, kBitmap, u"BasicBack"}, {604, kExtBmp, u"A00C00"}, {605, kString, nullptr}, {609, kBitmap, u"SoftStackP"},
                      {610, kBitmap, u"SoftSortP"}, {618, kBitmap, u"HelpBitmap"}}},
      {27, 266, 242, {{603, kBitmap, u"BasicBack"}, {604, kExtBmp, u"A00C00"}, {605, kString, nullptr}, {609, kBitmap, u"SoftStackP"},
                      {610, kBitmap, u"SoftSortP"}, {618, kBitmap, u"HelpBitmap"}}},
      {28, 316, 242, {{653, kBitmap, u"BasicBack"}, {654, kExtBmp, u"A00C00"}, {657, kBitmap, u"CheckBar"}, {667, kBitmap, u"OpenLeft"},
                      {668, kBitmap, u"OpenRight"}, {669, kBitmap, u"OpenUp"}, {675, kBitmap, u"DOpenLeft"}, {681, kSpin, nullptr},
                      {683, kSpin, nullptr}, {704, kBitmap, u"HelpBitmap"}}},
      {29, 316, 242, {{723, kBitmap, u"BasicBack"}, {724, kExtBmp, u"A00C00"}, {727, kBitmap, u"CheckBar"}, {733, kBitmap, u"Computer"},
                      {736, kBitmap, u"Printer"}, {740, kBitmap, u"Pointer"}, {743, kSpin, nullptr}, {747, kBitmap, u"HelpBitmap"}}},
      {30, 316, 242, {{763, kBitmap, u"BasicBack"}, {764, kExtBmp, u"A00C00"}, {767, kBitmap, u"CheckBar"}, {772, kBitmap, u"Computer"},
                      {775, kBitmap, u"Printer"}, {779, kBitmap, u"Pointer"}, {783, kBitmap, u"HelpBitmap"}}},
      {31, 316, 242, {{803, kBitmap, u"BasicBack"}, {804, kExtBmp, u"A00C00"}, {807, kBitmap, u"CheckBar"}, {821, kBitmap, u"HelpBitmap"}}},
      {32, 316, 242, {{853, kBitmap, u"BasicBack"}, {854, kExtBmp, u"A00C00"}, {857, kBitmap, u"CheckBar"}, {875, kBitmap, u"HelpBitmap"}}},
      {33, 266, 242, {{940, kBitmap, u"HelpBitmap"}}},
      {35, 322, 142, {}},
      {36, 184, 223, {{957, kBitmap, u"OverForm"}, {959, kBitmap, u"HelpBitmap"}}},
      {37, 322, 142, {}},
      {38, 326, 230, {{1022, kBitmap, u"BasicBack"}, {1023, kExtBmp, u"A00C00"}, {1024, kString, nullptr}, {1040, kScrollEx, nullptr},
                      {1042, kScrollEx, nullptr}, {1044, kScrollEx, nullptr}, {1070, kBitmap, u"HelpBitmap"}}},
      {39, 326, 230, {{1022, kBitmap, u"BasicBack"}, {1023, kExtBmp, u"A00C00"}, {1024, kString, nullptr}, {1042, kScrollEx, nullptr},
                      {1070, kBitmap, u"HelpBitmap"}}},
      {40, 252, 218, {{1010, kBitmap, u"HelpBitmap"}}},
      {48, 316, 242, {{153, kBitmap, nullptr}, {154, kBitmap, nullptr}, {155, kBitmap, nullptr}, {156, kBitmap, nullptr},
                      {186, kBitmap, u"HelpBitmap"}}},
      {49, 312, 258, {{1062, kBitmap, u"Image600"}, {704, kBitmap, u"HelpBitmap"}}},
      {50, 312, 258, {{1113, kScrollEx, u"BrightBar"}, {1116, kScrollEx, u"ContrastBar"}, {1119, kScrollEx, u"SatulationBar"},
                      {1130, kScrollRGB, nullptr}, {704, kBitmap, u"HelpBitmap"}}},
      {51, 272, 258, {{1157, kScrollEx, u"BrightBar"}, {1160, kScrollEx, u"ContrastBar"}, {704, kBitmap, u"HelpBitmap"}}},
      {61, 270, 255, {{121, kBitmap, u"Printer"}, {1280, kBitmap, u"HelpBitmap"}}},
      {62, 270, 274, {{121, kBitmap, u"Printer"}, {1280, kBitmap, u"HelpBitmap"}}},
      {112, 180, 102, {}},
      {113, 130, 220, {}},
      {117, 274, 252, {{104, kBitmap, u"OldBasicBack"}, {105, kExtBmp, u"A00"}}},
      {118, 274, 252, {{178, kBitmap, u"Standard"}, {180, kBitmap, u"Speed"}, {179, kBitmap, u"HighQuality"}, {181, kBitmap, u"ManualSetting"}}},
      {119, 266, 242, {{603, kBitmap, u"OldBasicBack"}, {604, kExtBmp, u"A00C"}}},
      {120, 266, 242, {{723, kBitmap, u"OldBasicBack"}, {724, kExtBmp, u"A00C"}}},
      {121, 266, 242, {{763, kBitmap, u"OldBasicBack"}, {764, kExtBmp, u"A00C"}}},
      {122, 266, 242, {{803, kBitmap, u"OldBasicBack"}, {804, kExtBmp, u"A00C"}}},
      {123, 266, 242, {}},
      {129, 316, 242, {{104, kBmpBtn, u"BasicBack"}, {105, kExtBmp, u"A00C00"}, {118, kSpin, nullptr}, {113, kBitmap, u"Portrait"}}},
      {130, 252, 210, {{320, kBitmap, u"HelpBitmap"}}},
      {132, 180, 102, {}},
  };
  return cases;
}

// The predefined classes by the ordinals a template stores them under.
std::u16string class_name(const rescomp::NameOrOrdinal& c) {
  // A class stored by name is returned as it stands; only ordinal classes go through the switch.
  if (c.kind == rescomp::NameOrOrdinal::Kind::Text) return c.text;
  switch (c.ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    // Any other ordinal becomes "#" plus its last decimal digit, so 0x86 (134) gives "#4"; none of
    // these match a library class name.
    default: return u"#" + std::u16string(1, static_cast<char16_t>(u'0' + c.ordinal % 10));
  }
}

class TemplateTest : public LibraryTest {
 protected:
  // Returns nullopt when the module has no dialog resource with that id. Otherwise it decodes the
  // locked resource bytes over exactly SizeofResource bytes.
  std::optional<rescomp::Dialog> read_template(int id) const {
    const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (found == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
    return rescomp::decode_dialog({bytes, SizeofResource(module_, found)});
  }
};

// Drops each UTF-16 unit to one byte so that gtest can print mismatches readably; this is only
// faithful for ASCII text.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST_F(TemplateTest, EveryTemplateHasItsSizeFontAndSelfDrawnControls) {
  ASSERT_EQ(template_cases().size(), 40u);
  for (const TemplateCase& t : template_cases()) {
    SCOPED_TRACE("template " + std::to_string(t.id));
    // The template must exist in language 1033 (US English) specifically, not just under some
    // language.
    ASSERT_NE(FindResourceExW(module_, RT_DIALOG, MAKEINTRESOURCEW(t.id), 1033), nullptr);
    const auto dialog = read_template(t.id);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->cx, t.cx);
    EXPECT_EQ(dialog->cy, t.cy);
    // Every template must declare a font, and that font must be MS Shell Dlg at 8 points.
    EXPECT_NE(dialog->style & rescomp::ds_setfont, 0u);
    EXPECT_EQ(dialog->face, u"MS Shell Dlg");
    EXPECT_EQ(dialog->point_size, 8);
    // Maps control id to control, so that the expected controls can be looked up after the bounds
    // loop.
    std::map<int, const rescomp::DialogControl*> by_id;
    for (const auto& c : dialog->controls) {
      // emplace fails on a repeated id, which catches duplicate control ids within one template.
      EXPECT_TRUE(by_id.emplace(static_cast<int>(c.id), &c).second) << "id " << c.id << " twice";
      // Controls lie inside the template; the settings-file dialog parks its OK button far out,
      // and the Etc and Mono pages put Defaults where the larger pages of their sheets have it
      // (the sheet stretches every page to its largest).
      const bool beyond = (t.id == 23 && c.id == 1) || (t.id == 33 && c.id == 939) || (t.id == 51 && c.id == 1162);
      // The three listed controls are exempt from both bounds checks. Every other control must end
      // within the template's width and height.
      if (!beyond) {
        EXPECT_LE(c.x + c.cx, t.cx) << "id " << c.id;
        // A combo box's template height includes its dropped-down list, so only its width is
        // checked.
        if (class_name(c.window_class) != u"ComboBox") {
          EXPECT_LE(c.y + c.cy, t.cy) << "id " << c.id;
        }
      }
      // Every control in every template must carry WS_CHILD.
      EXPECT_NE(c.style & WS_CHILD, 0u) << "id " << c.id;
      // No template uses the library's glyph button, bare slider or tab buttons.
      for (const char16_t* absent : {u"qvsu70Button", u"qvsu70Scroll", u"qvsu70TabBtn"}) {
        EXPECT_NE(class_name(c.window_class), absent) << "id " << c.id;
      }
    }
    // Each expected control must be present with the expected class. Its title is compared only
    // when the table gives one, and it must then be stored as text rather than an ordinal.
    for (const Expected& e : t.controls) {
      SCOPED_TRACE("control " + std::to_string(e.id));
      const auto found = by_id.find(e.id);
      ASSERT_NE(found, by_id.end());
      EXPECT_EQ(narrow(class_name(found->second->window_class)), narrow(e.window_class));
      if (e.text != nullptr) {
        ASSERT_EQ(found->second->title.kind, rescomp::NameOrOrdinal::Kind::Text);
        EXPECT_EQ(narrow(found->second->title.text), narrow(e.text));
      }
    }
  }
  // The templates the user interface asks for that the library does not hold.
  for (const int absent : {41, 52, 53, 54, 64, 65, 66, 67, 69, 70, 71, 80, 131}) {
    // These ids must find no dialog resource in the module in any language.
    EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(absent), RT_DIALOG), nullptr) << absent;
  }
  // Template 23 is dereferenced directly here because the loop above has already asserted that it
  // exists.
  EXPECT_EQ(read_template(23)->controls.size() > 0, true);
  const auto settings_file = read_template(23);
  for (const auto& c : settings_file->controls) {
    // The settings-file dialog's control 1 must sit at exactly (1000, 1000), the position that the
    // bounds exemption above allows.
    if (c.id == 1) {
      EXPECT_EQ(c.x, 1000);
      EXPECT_EQ(c.y, 1000);
    }
  }
}

// Applies to every template in the table, not only those whose expected list names a preview
// control.
TEST_F(TemplateTest, PreviewsComeAsBackgroundPreviewCaptionAndSummaryAndClickablePicturesNotify) {
  for (const TemplateCase& t : template_cases()) {
    const auto dialog = read_template(t.id);
    ASSERT_TRUE(dialog.has_value());
    std::map<int, const rescomp::DialogControl*> by_id;
    for (const auto& c : dialog->controls) by_id[static_cast<int>(c.id)] = &c;
    for (const auto& c : dialog->controls) {
      // Only controls of the preview class anchor a quartet check.
      if (class_name(c.window_class) != kExtBmp) continue;
      SCOPED_TRACE("template " + std::to_string(t.id) + " preview " + std::to_string(c.id));
      const int n = static_cast<int>(c.id);
      // A preview with id n needs neighbours n - 1 (background), n + 1 (caption) and n + 2
      // (summary). Because this is an ASSERT, a missing neighbour ends the test.
      ASSERT_TRUE(by_id.count(n - 1) && by_id.count(n + 1) && by_id.count(n + 2));
      const std::u16string background = class_name(by_id[n - 1]->window_class);
      // The background may be either the plain picture class or the picture button class.
      EXPECT_TRUE(background == kBitmap || background == kBmpBtn);
      EXPECT_EQ(narrow(class_name(by_id[n + 1]->window_class)), "qvsu70String");
      const auto* summary = by_id[n + 2];
      EXPECT_EQ(narrow(class_name(summary->window_class)), "Edit");
      // The summary must be an Edit that is both multiline and read-only.
      EXPECT_NE(summary->style & ES_MULTILINE, 0u);
      EXPECT_NE(summary->style & ES_READONLY, 0u);
      // The preview lies on its background.
      const auto* back = by_id[n - 1];
      // The preview rectangle must lie wholly inside the background's rectangle, edges included.
      EXPECT_TRUE(c.x >= back->x && c.y >= back->y && c.x + c.cx <= back->x + back->cx && c.y + c.cy <= back->y + back->cy);
    }
  }
  // The pictures a click acts on (the pages' own lists), and pictures that only show.
  struct Picture {
    int template_id;
    int id;
    bool clickable;
  };
  // Each entry pairs a template and control with whether bit 0x20 of its style must be set. The
  // true rows must have it and the false rows must not.
  for (const Picture p : {Picture{16, 113, true}, Picture{26, 609, true}, Picture{26, 610, true}, Picture{28, 667, true},
                          Picture{28, 668, true}, Picture{28, 669, true}, Picture{48, 153, true}, Picture{48, 156, true},
                          Picture{16, 109, false}, Picture{28, 675, false}, Picture{26, 618, false}, Picture{29, 733, false}}) {
    SCOPED_TRACE("template " + std::to_string(p.template_id) + " control " + std::to_string(p.id));
    const auto dialog = read_template(p.template_id);
    // Looks the control up by id directly in the decoded list, with no id map.
    const auto found = std::find_if(dialog->controls.begin(), dialog->controls.end(), [&](const auto& c) { return static_cast<int>(c.id) == p.id; });
    ASSERT_NE(found, dialog->controls.end());
    EXPECT_EQ((found->style & 0x20) != 0, p.clickable);
  }
}

// The controls whose texts the pages load, by template (the pages' text table); the few the
// templates leave out on purpose are listed apart.
TEST_F(TemplateTest, EveryControlThePagesGiveATextIsInItsTemplate) {
  // For each template, the control ids the pages load text into. Some ids, such as 1 and 2, recur
  // across templates.
  const std::map<int, std::vector<int>> rows = {
      {16, {106, 103, 110, 112, 114, 115, 116, 122, 124, 126, 127, 128, 129, 135, 133, 138, 134, 131}},
      {48, {152, 157, 158, 159, 160, 166, 167, 163, 164, 165, 170, 168, 171, 172, 185}},
      {19, {305, 315, 317, 319, 318}},
      {61, {1252, 1254, 1255, 1256, 1258, 1276, 1259, 1260, 1261, 1262, 1263, 1264, 1283, 318, 1277, 1, 2, 1282}},
      {24, {402, 404, 405, 407}},
      {26, {605, 607, 611, 612, 617}},
      {27, {605, 608, 611, 612, 613, 615, 616, 617}},
      {28, {655, 658, 659, 660, 665, 670, 671, 672, 674, 676, 677, 678, 684, 685, 686, 687, 700, 701, 702, 703}},
      {29, {725, 728, 729, 730, 731, 734, 737, 741, 746}},
      {30, {765, 768, 770, 773, 776, 780, 782}},
      {31, {805, 808, 809, 810, 811, 812, 813, 815, 818, 820}},
      {36, {951, 952, 953, 954, 955, 956, 958, 1, 2, 961}},
      {35, {1090, 1092, 1089, 1091, 1, 2, 1037}},
      {32, {855, 858, 859, 861, 862, 864, 865, 873}},
      {38, {1026, 1028, 1031, 1033, 1035, 1037, 1039, 1041, 1043, 1045, 1046, 1048, 1049, 1050, 1051, 1052, 1053, 1058, 1054, 1065,
            1062, 1068, 1, 2, 1071}},
      {39, {1026, 1028, 1041, 1030, 1045, 1046, 1048, 1049, 1050, 1051, 1052, 1053, 1058, 1054, 1065, 1062, 1068, 1, 2, 1071}},
      {37, {1090, 1092, 1089, 1091, 1, 2, 1037}},
      {33, {902, 903, 904, 905, 906, 907, 908, 909, 923, 924, 925, 926, 927, 934, 919, 935, 938, 937, 939}},
      {49, {1063, 1067, 1069, 1065, 1071, 1072, 1073, 1075, 1077, 1078}},
      {50, {1103, 1105, 1107, 1109, 1112, 1115, 1118, 1121, 1132, 1135, 1136, 1137}},
      {51, {1153, 1156, 1159, 1162}},
      {18, {252, 253, 254, 256, 261, 266, 1, 2, 269}},
      {23, {1090, 1092, 1089, 1091, 1501, 1502, 1503, 1, 2, 1037}},
      {112, {1532, 1535, 1}},
      {40, {1001, 1003, 1004, 1005, 1009, 1, 2, 1012}},
      {118, {173, 174, 175, 176, 177, 167, 182, 184, 185}},
      {17, {201, 202, 204, 205, 207, 209, 212, 1, 2, 215}},
      {20, {391}},
  };
  // Absent on purpose: the Option page's font-substitution button (no path opens that dialog),
  // the dialog buttons of the option configuration page (its dialog form, 62, has them), and the
  // language dialog's unit radios (40 has no controls 1006 to 1008).
  const std::set<std::pair<int, int>> absent = {{19, 319}, {61, 1}, {61, 2}, {61, 1282}};
  // Every listed id must be present unless its (template, id) pair is in the absent set, where it
  // must instead be missing.
  for (const auto& [template_id, ids] : rows) {
    const auto dialog = read_template(template_id);
    ASSERT_TRUE(dialog.has_value()) << template_id;
    std::set<int> present;
    for (const auto& c : dialog->controls) present.insert(static_cast<int>(c.id));
    for (const int id : ids) {
      // Comparing the two booleans fails in both directions: a listed id that is missing, and an
      // exempted id that turns up.
      EXPECT_EQ(present.count(id) == 1, absent.count({template_id, id}) == 0) << "template " << template_id << " control " << id;
    }
  }
  // Template 113 is checked separately: it must contain every id from 1602 through 1634, which is
  // 33 controls.
  const auto switches = read_template(113);
  std::set<int> present;
  for (const auto& c : switches->controls) present.insert(static_cast<int>(c.id));
  for (int id = 1602; id <= 1634; ++id) EXPECT_TRUE(present.count(id)) << id;
}

// CreateDialogParamW returns null if any control's window class is not registered. A non-null
// dialog therefore shows that the library registered its classes.
TEST_F(TemplateTest, EveryTemplateOpensWithTheLibrarysClassesRegistered) {
  // A visible 700 by 600 Static window serves as owner for each dialog in turn.
  const HWND owner = CreateWindowExW(0, u"Static", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 700, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  for (const TemplateCase& t : template_cases()) {
    SCOPED_TRACE("template " + std::to_string(t.id));
    // The dialog procedure returns FALSE for every message, so only default dialog handling runs.
    const HWND dialog = CreateDialogParamW(instance(), MAKEINTRESOURCEW(t.id), owner, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr);
    // Each expected id must resolve to a live child window, not just appear in the template.
    for (const Expected& e : t.controls) EXPECT_NE(GetDlgItem(dialog, e.id), nullptr) << e.id;
    // Each dialog is destroyed before the next is created, so only one is open at a time.
    DestroyWindow(dialog);
  }
}

}  // namespace
