// The poster and booklet pages, the header-stamp dialog and the page-rotation page. No model of this driver
// lists them; a descriptor that does shows them with templates of its own dialog library.
#include "ui/pages/layout_extra_pages.h"

#include "ui/checks/paper_checks.h"
#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/dialogs/user_size_dialog.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/layout_pages_common.h"

#include "rules/derived_layout.h"
#include "rules/module_record.h"
#include "rules/setting_rules.h"

#include <dlgctl/dlgctl.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/user.h>
#include <winplat/user_text.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <string>

namespace {

constexpr int kHintBox = 748;
constexpr int kHelpContext = 1075;
constexpr int kFontDialogTemplate = 52;  // the three pages share its help table

constexpr BYTE kBookletOnBit = 0x01;
constexpr BYTE kBookletExtensionBit = 0x80;
constexpr DWORD kPosterExtension = uirules::kPosterExtensionFlag;
constexpr DWORD kBookletExtension = 1u << 9;
constexpr DWORD kStampExtension = 1u << 10;

constexpr UINT kWholeNumbers = 1;
constexpr UINT kOneDecimal = 32;
constexpr UINT kHundredths = 64;

constexpr int kStampTextLength = 32;
constexpr int kUserNameLength = 31;

bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void tick(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
void enable(HWND page, int id, bool on) {
  if (const HWND control = GetDlgItem(page, id)) EnableWindow(control, on ? TRUE : FALSE);
}
// Runs the settings check for one control on the given template, with an optional proposed value
// and a zero last argument, and reports whether it passed. Each page calls it before it writes a
// member, so that a refused change leaves the DEVMODE as it was.
bool accepted(HWND page, SheetContext* context, int templateId, int control, int value = 0) {
  return CheckSettingCombination(page, context, templateId, control, value, 0) != 0;
}

// Sets or clears one bit of a byte member and leaves the others alone. For example, with member
// 0x0C, bit 0x08 and on false, the result is 0x04.
void set_bit(BYTE& member, BYTE bit, bool on) { member = static_cast<BYTE>(on ? member | bit : member & ~bit); }

// ---- Lengths in millimetres or inches -------------------------------------------------------------
// The poster's sizes and overlaps and the booklet's gutter are stored in metric units and shown in
// the unit a bit of dmpDefType chooses for each page.

constexpr BYTE kBookletInchBit = 0x04;  // dmpDefType: the booklet gutter shown in inches
constexpr BYTE kPosterInchBit = 0x08;   // dmpDefType: the poster's sizes and overlaps shown in inches

// A page's length unit is one bit of dmpDefType. The poster and the booklet use different bits, so
// each page keeps its own unit.
bool in_inches(const SheetContext* context, BYTE unitBit) { return (context->scDevMode->dmpDefType & unitBit) != 0; }

// The unit's radio buttons as the DEVMODE has it.
void tick_unit(HWND page, const SheetContext* context, BYTE unitBit, int millimetres, int inches) {
  tick(page, millimetres, !in_inches(context, unitBit));
  tick(page, inches, in_inches(context, unitBit));
}

// Rounds to the nearest tenth of an inch by adding half of 254 before dividing. For example, 25 mm
// gives (2500 + 127) / 254 = 10, which is 1.0 inch, and 99 mm gives 39. That is why the overlaps
// and the gutter allow at most 39 tenths.
int millimetres_to_tenths_inch(int mm) { return (mm * 100 + 127) / 254; }
// Rounds back to the nearest whole millimetre. For example, 10 tenths gives (2540 + 50) / 100 = 25
// mm, so a round trip from 26 mm shows 10 tenths but returns 25 mm.
int tenths_inch_to_millimetres(int tenths) { return (tenths * 254 + 50) / 100; }

// A length's Spin: the stored unit and the inch unit, each with the Spin's format and maximum, and
// the conversions between them.
struct UnitLength {
  // The Spin control whose notifications and parsed value stand for this length.
  int spin;
  // The edit buddy that show_spin_value writes the number into.
  int edit;
  UINT storedFormat;
  int storedMaximum;
  UINT inchFormat;
  int inchMaximum;
  // Turns the stored value into the shown inch value. from_inches goes the other way. store_length
  // depends on both.
  int (*to_inches)(int stored);
  int (*from_inches)(int shown);
};

// Whole millimetres, or tenths of an inch.
constexpr UnitLength millimetre_length(int spin, int edit, int maxMillimetres, int maxTenthsInch) {
  // The stored unit is shown as whole numbers, the inch unit with one decimal.
  return {spin, edit, kWholeNumbers, maxMillimetres, kOneDecimal, maxTenthsInch, millimetres_to_tenths_inch,
          tenths_inch_to_millimetres};
}

// Shows the stored member in the page's unit, with that unit's format and maximum and a minimum of
// 0, converting only when inches are chosen.
void show_length(HWND page, const UnitLength& length, bool inches, int stored) {
  show_spin_value(page, length.spin, length.edit, inches ? length.inchFormat : length.storedFormat, 0,
                  inches ? length.inchMaximum : length.storedMaximum, inches ? length.to_inches(stored) : stored);
}

// A length as shown, into its member; a value outside the Spin's range is left out, and so is one
// the stored length already shows as (inches would round it).
template <typename Member>
void store_length(const UnitLength& length, bool inches, int shown, Member& member) {
  // A negative value, as parsed_spin_value gives for an edit it cannot read, and a value above the
  // unit's maximum are both ignored. The member keeps its old value.
  if (shown < 0 || shown > (inches ? length.inchMaximum : length.storedMaximum)) return;
  // This keeps the stored precision when the edit still shows what the member converts to. For
  // example, 26 mm shows as 10 tenths. Storing 10 back would give 25 mm, so the member stays 26.
  if (inches && length.to_inches(member) == shown) return;
  // The only write. In the stored unit the shown value is stored as it is, and in inches it is
  // converted back first.
  member = static_cast<Member>(inches ? length.from_inches(shown) : shown);
}

// ---- Poster ---------------------------------------------------------------------------------------

constexpr int kPosterHintBox = 1973;
// The help context of this page's own help table, kHelpPoster. The other three pages share
// kHelpContext.
constexpr int kPosterHelpContext = 1304;
// The values the engine holds a DEVMODE from outside to (uirules::poster_offered).
constexpr BYTE kPosterMode = uirules::kPosterFree;
// The extended layout counts as a poster count in is_poster_count. fill_sheet_counts offers it
// only while the extension flag is set.
constexpr BYTE kPosterExtended = uirules::kPosterExtended;
constexpr int kLargePaper = uirules::kPosterLargestPaper;  // too large a sheet for the nine-sheet layout

// Pairs each control with a help topic. The {0, 0} row ends the table.
const HelpIdRow kHelpPoster[] = {
    {1953, 1010}, {1954, 1010}, {1955, 1010}, {1956, 1010}, {1957, 1301}, {1958, 1301}, {1959, 1301},
    {1960, 1301}, {1961, 1302}, {1962, 1302}, {1963, 1302}, {1964, 1302}, {1965, 1302}, {1966, 1302},
    {1967, 1302}, {1968, 1302}, {1969, 1302}, {1722, 1303}, {1723, 1303}, {1724, 1303}, {1725, 1303},
    {1971, 1020}, {0, 0}};

// The list's sheet counts are the ones the engine holds a DEVMODE from outside to, each with its
// caption, then the extended layout; the buttons are four of them.
constexpr std::span<const BYTE> kSheetCounts = uirules::kPosterSheetCounts;
// The caption string for each entry of kSheetCounts, in the same order. The static_assert keeps
// the two the same length.
constexpr UINT kSheetCountStrings[] = {2, 3, 4, 5, 6};
static_assert(std::size(kSheetCountStrings) == kSheetCounts.size());
constexpr UINT kExtendedString = 7;
// The sheet counts of the four buttons, in order from kPosterTwo. UpdatePosterPage ticks
// kPosterTwo through kPosterTwo + 3 against them.
constexpr BYTE kButtonCounts[] = {2, 4, 9, 16};
// Checked at compile time: every button's count must be one of the list's counts. Otherwise a
// button could choose a poster that the list cannot show as selected.
static_assert(std::all_of(std::begin(kButtonCounts), std::end(kButtonCounts), [](BYTE count) {
  return std::find(kSheetCounts.begin(), kSheetCounts.end(), count) != kSheetCounts.end();
}));

// True for the extended layout and for every listed count. The On radio is ticked for these
// values. Off is 0.
bool is_poster_count(int poster) {
  return poster == kPosterExtended ||
         std::find(kSheetCounts.begin(), kSheetCounts.end(), poster) != kSheetCounts.end();
}

bool poster_in_inches(const SheetContext* context) { return in_inches(context, kPosterInchBit); }

// The poster's lengths: the source page's length and width (0.1 mm, or 0.01 inch), then the
// overlaps (whole millimetres, or tenths of an inch).
constexpr UnitLength kPosterLengths[] = {
    {kPosterSourceLengthSpin, kPosterSourceLengthEdit, kOneDecimal, 11880, kHundredths, 4678,
     TenthsMillimetreToHundredthsInch, HundredthsInchToTenthsMillimetre},
    {kPosterSourceWidthSpin, kPosterSourceWidthEdit, kOneDecimal, 8400, kHundredths, 3308,
     TenthsMillimetreToHundredthsInch, HundredthsInchToTenthsMillimetre},
    millimetre_length(kPosterOverlapSpin, kPosterOverlapEdit, 99, 39),
    millimetre_length(kPosterSecondOverlapSpin, kPosterSecondOverlapEdit, 99, 39)};

// The member of the poster's length in that row.
SHORT& poster_member(DRIVER_DEVMODE& d, std::size_t row) {
  // Row order matches kPosterLengths: the source length and width, then the overlap of the third
  // row, then the overlap of the fourth.
  switch (row) {
    case 0: return d.dmpPosterSourceSize[0];
    case 1: return d.dmpPosterSourceSize[1];
    case 2: return d.dmpPosterOverlap800;
    default: return d.dmpPosterOverlap;
  }
}

// A poster length as shown, into its member.
void store_poster_length(SheetContext* context, int spin, int shown) {
  // Finds the row whose Spin sent the value. A Spin that is not in the table writes nothing.
  for (std::size_t row = 0; row < std::size(kPosterLengths); ++row) {
    if (kPosterLengths[row].spin == spin) {
      store_length(kPosterLengths[row], poster_in_inches(context), shown, poster_member(*context->scDevMode, row));
    }
  }
}

// Every poster length as its edit shows it.
void store_poster_lengths(HWND page, SheetContext* context) {
  // Each edit is read in the unit currently shown, so this must run before dmpDefType's unit bit
  // changes.
  for (const UnitLength& length : kPosterLengths) store_poster_length(context, length.spin, parsed_spin_value(page, length.spin));
}

// The three values the page's checks read, as the Spins' edits show them: the source length and
// width, then an overlap.
struct ShownSizes {
  // The array whose address CheckSettingCombination receives as the value of a page-leave check.
  SHORT values[3];
};

ShownSizes shown_sizes(HWND page, int overlap) {
  // Fits each parsed value into a SHORT. A value that could not be read becomes -1, and one above
  // 32767 is cut down to it, so the check sees a range error and not a wrapped number.
  const auto narrow = [](int value) { return static_cast<SHORT>(std::clamp(value, -1, 32767)); };
  return {{narrow(parsed_spin_value(page, kPosterSourceLengthSpin)), narrow(parsed_spin_value(page, kPosterSourceWidthSpin)),
           narrow(overlap)}};
}

// The check of an overlap as the edit of its Spin shows it, with the source size shown beside it.
bool overlap_accepted(HWND page, SheetContext* context, int spin) {
  // Only the given overlap's edit is sent as the third value. The two overlaps are checked in
  // separate calls.
  const ShownSizes record = shown_sizes(page, parsed_spin_value(page, spin));
  // The record's address is passed as the value. The record lives until the call returns, and the
  // Spin's id tells the check which overlap it is.
  return CheckSettingCombination(page, context, kPosterTemplate, kCheckPageLeave,
                                 reinterpret_cast<INT_PTR>(record.values), spin) != 0;
}

// Millimetres or inches: the change is checked with the values shown, which are kept in the unit
// they were typed in before the page shows the other. A refusal, like a click on the unit shown,
// leaves the edits as they are; FALSE then.
bool choose_poster_unit(HWND page, SheetContext* context, int control) {
  // A click on either radio arrives here. The unit wanted follows from which radio was clicked.
  const bool inches = control == kPosterInches;
  const auto keep_edits = [&] {
    // Puts the ticks back to the stored unit. The false result makes poster_command return without
    // refreshing, so the edits keep their typed values.
    tick_unit(page, context, kPosterInchBit, kPosterMillimetres, kPosterInches);
    return false;
  };
  // A click on the unit already shown changes nothing.
  if (inches == poster_in_inches(context)) return keep_edits();
  const ShownSizes record = shown_sizes(page, parsed_spin_value(page, kPosterOverlapSpin));
  // The unit change is checked with the source size and the first overlap as the edits now show
  // them.
  if (!CheckSettingCombination(page, context, kPosterTemplate, control, reinterpret_cast<INT_PTR>(record.values), 0)) {
    return keep_edits();
  }
  // The lengths are stored in the old unit before the bit flips. After the flip, UpdatePosterPage
  // shows the stored values converted to the new unit.
  store_poster_lengths(page, context);
  set_bit(context->scDevMode->dmpDefType, kPosterInchBit, inches);
  return true;
}

// The layouts of the picture list, with the caption of each.
struct PosterLayout {
  // The dmpPoster value that choosing this row stores, and the value the list item carries as its
  // item data.
  BYTE poster;
  UINT caption;
};
// One row per layout in the picture list. The caption string is looked up when each item is drawn.
constexpr PosterLayout kPosterLayoutRows[] = {{0, 1600}, {2, 2}, {4, 3}, {8, 4}, {9, 5}};
// The same string is added as each item's text. Owner drawing shows the caption and picture
// instead.
constexpr UINT kLayoutItemText = 3700;
constexpr UINT kFirstLayoutPicture = 1850;

// Rebuilds the layout list from scratch on each refresh. The item that matches dmpPoster is
// selected.
void fill_layout_list(HWND page, SheetContext* context) {
  const HWND list = GetDlgItem(page, kPosterLayouts);
  if (list == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  WCHAR text[64];
  copy_text(text, 64, LoadUIString(context->scLangLib, kLayoutItemText));
  // With no matching layout the selection is set to -1, which clears it.
  LRESULT chosen = -1;
  for (const PosterLayout& row : kPosterLayoutRows) {
    // Paper 667 takes no nine-sheet poster.
    if (row.poster == 9 && d.dmpPosterPaper == kLargePaper) continue;
    // A failed add is skipped, so the list can be shorter than kPosterLayoutRows and its indexes
    // can differ from the rows.
    const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index < 0) continue;
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), row.poster);
    if (row.poster == d.dmpPoster) chosen = index;
  }
  // Runs after the loop, because each add can shift later indexes.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

// Sets one column to a quarter of the list's width and the item height to the full height, so four
// layouts sit side by side. Run once, at WM_INITDIALOG.
void size_layout_list(HWND page) {
  const HWND list = GetDlgItem(page, kPosterLayouts);
  if (list == nullptr) return;
  RECT client{};
  GetClientRect(list, &client);
  SendMessageW(list, LB_SETCOLUMNWIDTH, static_cast<WPARAM>((client.right - client.left) / 4), 0);
  SendMessageW(list, LB_SETITEMHEIGHT, 0, static_cast<LPARAM>(client.bottom - client.top));
}

// The job's papers, the one the poster's source page is laid out on chosen.
void fill_source_papers(HWND page, SheetContext* context) {
  const HWND list = GetDlgItem(page, kPosterSourcePaper);
  // Without a module descriptor the list stays as it was. The paper list comes only from the
  // descriptor.
  if (list == nullptr || context->scModule == nullptr || context->scModule->descriptor == nullptr) return;
  const MODEL_DESCRIPTOR* descriptor = context->scModule->descriptor;
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // Every paper the descriptor lists is added, named as the job list names it, and the stored
  // source paper is selected.
  for (int i = 0; i < descriptor->mdPaperCount; ++i) {
    const int paper = descriptor->mdPaperList[i].value;
    WCHAR name[256];
    PaperDisplayText(context, paper, PaperList::Job, name, 256);
    const auto index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (index < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), paper);
    if (paper == context->scDevMode->dmpPosterSourcePaper) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

// Returns the selected item's data, or -1 when nothing is selected or the message fails. The
// callers then ignore the change.
int chosen_item_data(HWND page, int control, UINT getCurSel, UINT getItemData) {
  const auto index = SendDlgItemMessageW(page, control, getCurSel, 0, 0);
  // CB_ERR and LB_ERR are negative, so no selection stops here before any item data is read.
  if (index < 0) return -1;
  return static_cast<int>(SendDlgItemMessageW(page, control, getItemData, static_cast<WPARAM>(index), 0));
}

// The combo box for the sheet count. Its items carry the count as item data, and the one equal to
// dmpPoster is selected.
void fill_sheet_counts(HWND page, SheetContext* context) {
  const HWND list = GetDlgItem(page, kPosterCounts);
  if (list == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // Each caption id is combined with the language code before it is looked up, as the other page
  // strings are.
  const auto add = [&](BYTE sheets, UINT stringId) {
    const auto index = SendMessageW(list, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(LoadUIString(context->scLangLib, stringId | context->scLangCode)));
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), sheets);
    if (sheets == d.dmpPoster) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  };
  for (std::size_t i = 0; i < kSheetCounts.size(); ++i) add(kSheetCounts[i], kSheetCountStrings[i]);
  // The extended layout is offered only while the extension flag is set.
  if ((d.dmpExtFlags & kPosterExtension) != 0) add(kPosterExtended, kExtendedString);
}

// The only place where the poster's count or mode is written, and only after the check accepts the
// value with this control.
void set_poster(HWND page, SheetContext* context, int control, int poster) {
  if (accepted(page, context, kPosterTemplate, control, poster)) context->scDevMode->dmpPoster = static_cast<BYTE>(poster);
}

// Handles every WM_COMMAND of the poster page. A case that breaks refreshes the whole page, and a
// case that returns early leaves the page as it is.
void poster_command(HWND page, SheetContext* context, int control, int code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (control) {
    case kPosterOff:
      set_poster(page, context, control, 0);
      break;
    case kPosterOn:
      // Chooses four sheets only when the current value is not already a count, so a count chosen
      // earlier survives a click on On.
      if (!is_poster_count(d.dmpPoster)) set_poster(page, context, control, 4);
      break;
    case kPosterMode64:
      set_poster(page, context, control, kPosterMode);
      break;
    case kPosterTwo:
    case kPosterTwo + 1:
    case kPosterTwo + 2:
    case kPosterSixteen:
      // The button's offset from kPosterTwo indexes kButtonCounts, so the buttons are expected in
      // the same order as the counts.
      set_poster(page, context, control, kButtonCounts[control - kPosterTwo]);
      break;
    case kPosterCounts:
      // Only a change of selection is acted on. Other notifications, such as focus changes, return
      // without a refresh.
      if (code != CBN_SELCHANGE) return;
      if (const int count = chosen_item_data(page, control, CB_GETCURSEL, CB_GETITEMDATA); count >= 0) {
        set_poster(page, context, control, count);
      }
      break;
    case kPosterLayouts:
      if (code != LBN_SELCHANGE) return;
      if (const int layout = chosen_item_data(page, control, LB_GETCURSEL, LB_GETITEMDATA); layout >= 0) {
        set_poster(page, context, control, layout);
      }
      break;
    case kPosterSourcePaper:
      if (code != CBN_SELCHANGE) return;
      if (const int paper = chosen_item_data(page, control, CB_GETCURSEL, CB_GETITEMDATA);
          paper > 0 && accepted(page, context, kPosterTemplate, control, paper)) {
        d.dmpPosterSourcePaper = static_cast<SHORT>(paper);
      }
      break;
    case kPosterMillimetres:
    case kPosterInches:
      // A refused or unchanged unit returns early, so the edits are not rewritten from the
      // DEVMODE.
      if (!choose_poster_unit(page, context, control)) return;
      break;
    case kPosterSourceLengthSpin:
    case kPosterSourceWidthSpin:
    case kPosterOverlapSpin:
    case kPosterSecondOverlapSpin: {
      // Acts only on the Spin's own notification code. Other codes are ignored.
      if (code != MXB_SPIN_NOTIFY_CODE) return;
      const int shown = parsed_spin_value(page, control);
      // Checked with the Spin's own id and the shown value, then stored through the row table in
      // the unit shown.
      if (shown >= 0 && accepted(page, context, kPosterTemplate, control, shown)) store_poster_length(context, control, shown);
      break;
    }
    case kPosterSheetPaper:
      if (code != CBN_SELCHANGE) return;
      // The poster sheet paper comes from the output paper list's own selection helper.
      if (const int paper = ChosenOutputPaper(GetDlgItem(page, control));
          paper > 0 && accepted(page, context, kPosterTemplate, control, paper)) {
        d.dmpPosterPaper = static_cast<SHORT>(paper);
      }
      break;
    case kPosterDefaults:
      ResetSettingsGroup(context, kGroupPoster);
      break;
    case kExtensionBox:
      // Mirrors the box into the extension flag, then returns the whole poster group to its
      // defaults.
      d.dmpExtFlags = checked(page, control) ? d.dmpExtFlags | kPosterExtension : d.dmpExtFlags & ~kPosterExtension;
      ResetSettingsGroup(context, kGroupPoster);
      break;
    default:
      return;
  }
  UpdatePosterPage(page, context);
}

// The source size and both overlaps as the edits show them, then the poster's scale for its sheet
// count.
BOOL poster_leave(SheetContext* context, HWND page) {
  // The poster page's leave check. Returning FALSE keeps the page open.
  DRIVER_DEVMODE& d = *context->scDevMode;
  // Both overlaps are checked before anything is stored, so a refusal stores no length.
  if (!overlap_accepted(page, context, kPosterOverlapSpin) || !overlap_accepted(page, context, kPosterSecondOverlapSpin)) {
    return FALSE;
  }
  // All four lengths are stored before the magnification is computed, so the scale check sees the
  // values shown.
  store_poster_lengths(page, context);
  // With the poster off there is no scale to check.
  if (d.dmpPoster == 0) return TRUE;
  // The free mode is checked against its own radio, and every other poster value against On.
  const int control = d.dmpPoster == kPosterMode ? kPosterMode64 : kPosterOn;
  // The computed magnification is the value checked, with the matching radio passed as the last
  // argument.
  return CheckSettingCombination(page, context, kPosterTemplate, kCheckPageLeave, ComputePosterMagnification(&d),
                                 control) != 0;
}

// The refresh callback, with the arguments in the order PageTraits expects.
void poster_refresh(SheetContext* context, HWND page) { UpdatePosterPage(page, context); }

// ---- Booklet --------------------------------------------------------------------------------------


constexpr UnitLength kGutter = millimetre_length(kBookletGutterSpin, kBookletGutterEdit, 99, 39);

// The gutter's unit is its own dmpDefType bit, separate from the poster's.
bool gutter_in_inches(const SheetContext* context) { return in_inches(context, kBookletInchBit); }

// The gutter as shown, into dmpBookletGutter.
void store_gutter(SheetContext* context, int shown) {
  // Same rules as store_length: out-of-range values are dropped, and an unchanged inch value keeps
  // the stored millimetres.
  store_length(kGutter, gutter_in_inches(context), shown, context->scDevMode->dmpBookletGutter);
}

// Handles every WM_COMMAND of the booklet page. Breaking cases refresh the page, and early returns
// leave it as it is.
void booklet_command(HWND page, SheetContext* context, int control, int code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (control) {
    case kBookletOff:
      // Turning the booklet off is not checked. Only the On bit is cleared, and the extension bit
      // stays.
      d.dmpBooklet = static_cast<BYTE>(d.dmpBooklet & ~kBookletOnBit);
      break;
    case kBookletOn:
      if (accepted(page, context, kBookletTemplate, control)) d.dmpBooklet |= kBookletOnBit;
      break;
    case kBookletBundleAll:
    case kBookletBundleOne:
    case kBookletBundleFour:
      if (accepted(page, context, kBookletTemplate, control)) {
        // The radio's offset from kBookletBundleAll picks 0, 1 or 4, the values UpdateBookletPage
        // ticks.
        static constexpr BYTE kBundles[] = {0, 1, 4};
        d.dmpBookletBundle = kBundles[control - kBookletBundleAll];
      }
      break;
    case kBookletEdgeLeft:
    case kBookletEdgeLeft + 1:
    case kBookletEdgeLeft + 2:
    case kBookletEdgeLeft + 3:
      // The edge radios store 1 to 4 by offset. For example, kBookletEdgeLeft + 2 stores 3, which
      // shows the third picture, BookTop.
      if (accepted(page, context, kBookletTemplate, control)) d.dmpBookletEdge = static_cast<BYTE>(control - kBookletEdgeLeft + 1);
      break;
    case kBooklet967:
      // Stored as 0 or 1 from the box's own tick once the check accepts the click.
      // UpdateBookletPage enables the box only with bundle 4.
      if (accepted(page, context, kBookletTemplate, control)) d.dmpBooklet967 = checked(page, control) ? 1 : 0;
      break;
    case kBookletGutterOn:
      if (accepted(page, context, kBookletTemplate, control)) d.dmpBookletGutterOn = checked(page, control) ? 1 : 0;
      break;
    case kBookletMillimetres:
    case kBookletInches:
      if (accepted(page, context, kBookletTemplate, control)) {
        // What the edit shows is kept in the unit it was typed in before the page shows the other.
        store_gutter(context, parsed_spin_value(page, kBookletGutterSpin));
        // Runs after the store, so the gutter was read in the old unit.
        set_bit(d.dmpDefType, kBookletInchBit, control == kBookletInches);
      }
      break;
    case kBookletGutterSpin: {
      // Only the Spin's own notification code stores a gutter.
      if (code != MXB_SPIN_NOTIFY_CODE) return;
      const int shown = parsed_spin_value(page, control);
      // A negative value means the edit had no number and is not stored.
      if (shown >= 0 && accepted(page, context, kBookletTemplate, control, shown)) store_gutter(context, shown);
      break;
    }
    case kBookletPaper:
      if (code != CBN_SELCHANGE) return;
      if (const int paper = ChosenOutputPaper(GetDlgItem(page, control));
          paper > 0 && accepted(page, context, kBookletTemplate, control, paper)) {
        // As on the poster page, a paper id of 0 or less is never stored.
        d.dmpBookletPaper = static_cast<SHORT>(paper);
      }
      break;
    case kBookletDefaults:
      ResetSettingsGroup(context, kGroupBooklet);
      break;
    case kExtensionBox: {
      const bool on = checked(page, control);
      // The reset comes first and the two extension marks are written after it, so the reset
      // cannot undo the box's new state.
      ResetSettingsGroup(context, kGroupBooklet);
      d.dmpBooklet = static_cast<BYTE>(on ? d.dmpBooklet | kBookletExtensionBit : d.dmpBooklet & ~kBookletExtensionBit);
      d.dmpExtFlags = on ? d.dmpExtFlags | kBookletExtension : d.dmpExtFlags & ~kBookletExtension;
      break;
    }
    default:
      return;
  }
  UpdateBookletPage(page, context);
}

// The gutter as the edit shows it, in the unit shown; an edit without a number is refused by the
// check's range message while the booklet is on, and leaves the stored gutter while it is off.
BOOL booklet_leave(SheetContext* context, HWND page) {
  // Sent as the check's value even when negative, so the check can decide whether the booklet's
  // state allows it.
  const int shown = parsed_spin_value(page, kBookletGutterSpin);
  if (!accepted(page, context, kBookletTemplate, kCheckPageLeave, shown)) return FALSE;
  // Stored only after the check passes. An invalid value is then dropped inside store_length.
  store_gutter(context, shown);
  return TRUE;
}

// The booklet page's refresh callback for PageTraits.
void booklet_refresh(SheetContext* context, HWND page) { UpdateBookletPage(page, context); }

// ---- Rotation -------------------------------------------------------------------------------------

constexpr BYTE kRotationOnBit = 0x01;
// Three flags share dmp766: on at 0x01, the second bit at 0x02 and the third at 0x04.
constexpr BYTE kRotationSecondBit = 0x02;
constexpr BYTE kRotationThirdBit = 0x04;

void rotation_command(HWND page, SheetContext* context, int control) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // The binding table's radios read the other way round while the extension box is clear.
  const bool extension = checked(page, kExtensionBox);
  switch (control) {
    case kRotationOn:
      // The box's tick after the click becomes the On bit once the check accepts it.
      if (accepted(page, context, kRotationTemplate, control)) set_bit(d.dmp766, kRotationOnBit, checked(page, control));
      break;
    case kRotationBit2Clear:
    case kRotationBit2Set:
      // The radio pair sets or clears the third bit, which is 0x04 despite the radios' names.
      if (accepted(page, context, kRotationTemplate, control)) set_bit(d.dmp766, kRotationThirdBit, control == kRotationBit2Set);
      break;
    case kRotationBit1:
      if (accepted(page, context, kRotationTemplate, control)) set_bit(d.dmp766, kRotationSecondBit, checked(page, control));
      break;
    case kBindTableFirst:
    case kBindTableSecond:
      if (accepted(page, context, kRotationTemplate, control)) {
        // For example, with the box clear, Second stores (true == false) ? 1 : 0, which is 0. With
        // the box ticked, Second stores 1. UpdateRotationPage reads this back the same way.
        d.dmpBindTable = static_cast<BYTE>((control == kBindTableSecond) == extension ? 1 : 0);
      }
      break;
    case kRotationDefaults:
      ResetSettingsGroup(context, kGroupRotation);
      // With the box ticked, dmpBindTable is then set to 1, which the page shows as the second
      // table.
      if (extension) d.dmpBindTable = 1;
      break;
    default:
      return;
  }
  // Every accepted or refused click redraws the page from the DEVMODE, so a refused radio shows
  // its old state again.
  UpdateRotationPage(page, context);
}

// The rotation page's refresh callback. This page has no leave or apply callbacks.
void rotation_refresh(SheetContext* context, HWND page) { UpdateRotationPage(page, context); }

// ---- Stamp ----------------------------------------------------------------------------------------

// A stored text of at most 32 characters, NUL-terminated for the edit.
void show_stamp_text(HWND dialog, int edit, const WCHAR* stored) {
  // The stored text need not end in a NUL. Copying exactly 32 characters into a zeroed
  // 33-character buffer always leaves one.
  WCHAR text[kStampTextLength + 1] = {};
  // Reads all 32 characters of the member, whatever its contents.
  std::copy_n(stored, kStampTextLength, text);
  SetDlgItemTextW(dialog, edit, text);
}

// The edit's text into a 32-character member (the rest cleared); its length.
int store_stamp_text(HWND dialog, int edit, WCHAR* member) {
  WCHAR text[kStampTextLength + 1] = {};
  // The buffer holds 32 characters and a NUL, so at most 32 characters come back.
  const int length = GetDlgItemTextW(dialog, edit, text, kStampTextLength + 1);
  // Clears the whole member first, so a shorter new text leaves no tail of the old one.
  std::fill_n(member, kStampTextLength, WCHAR{0});
  std::copy_n(text, std::min(length, kStampTextLength), member);
  return std::min(length, kStampTextLength);
}

// The edit's length, cut to 32. It is 0 when the control does not exist.
int edit_length(HWND dialog, int edit) {
  const HWND control = GetDlgItem(dialog, edit);
  return control != nullptr ? std::min(GetWindowTextLengthW(control), kStampTextLength) : 0;
}

void refresh_stamp(HWND dialog, SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // Redraws the dialog from the DEVMODE. Each text edit is enabled only while its stamp is on.
  tick(dialog, kStampDate, d.dmpStampDate != 0);
  tick(dialog, kStampUser, d.dmpStampUser != 0);
  enable(dialog, kStampDateText, d.dmpStampDate != 0);
  enable(dialog, kStampUserText, d.dmpStampUser != 0);
  // The six positions are stored as 1 to 6 and selected as combo indexes 0 to 5. A stored value
  // outside that range shows as the nearest end.
  const int position = std::clamp<int>(d.dmpStampPosition, 1, 6);
  SendDlgItemMessageW(dialog, kStampPosition, CB_SETCURSEL, static_cast<WPARAM>(position - 1), 0);
  // The position list is enabled while either stamp is on.
  enable(dialog, kStampPosition, d.dmpStampDate != 0 || d.dmpStampUser != 0);
  tick(dialog, kExtensionBox, (d.dmpExtFlags & kStampExtension) != 0);
  LockDownPageControls(dialog, context);
}

// The stamp works as a modal dialog with an edit level of its own, or as a page of a sheet, whose
// sheet holds the levels and the buttons.
bool stamp_is_page(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0; }

// Runs once at WM_INITDIALOG. The page and dialog forms differ only in the buttons and the edit
// level.
void init_stamp(HWND dialog, SheetContext* context) {
  if (stamp_is_page(dialog)) {
    // As a page, the sheet's own buttons are used, so the dialog's are hidden and disabled.
    for (const int button : {IDOK, IDCANCEL}) {
      if (const HWND control = GetDlgItem(dialog, button)) {
        ShowWindow(control, SW_HIDE);
        EnableWindow(control, FALSE);
      }
    }
  } else {
    // As a dialog, an edit level is pushed here. finish_stamp commits and pops it, and Cancel pops
    // it without a commit.
    PushEditLevel(context);
    SetWindowTextW(dialog, LoadUIString(context->scLangLib, 1936 | context->scLangCode));
  }
  DRIVER_DEVMODE& d = *context->scDevMode;
  WCHAR user[kUserNameLength + 1] = {};
  // Room for 31 characters and the NUL. If the call fails or the name is empty, dmpUserName keeps
  // what it held.
  DWORD size = kUserNameLength + 1;
  if (GetUserNameW(user, &size) && user[0] != 0) {
    std::fill(std::begin(d.dmpUserName), std::end(d.dmpUserName), WCHAR{0});
    // The name is copied into a cleared member, cut to 31 characters.
    std::copy_n(user, std::min<std::size_t>(kUserNameLength, std::char_traits<WCHAR>::length(user)), d.dmpUserName);
  }
  // Limits typing to 32 characters, the size of the stored texts.
  SendDlgItemMessageW(dialog, kStampDateText, EM_LIMITTEXT, kStampTextLength, 0);
  SendDlgItemMessageW(dialog, kStampUserText, EM_LIMITTEXT, kStampTextLength, 0);
  show_stamp_text(dialog, kStampDateText, d.dmpStampDateText);
  show_stamp_text(dialog, kStampUserText, d.dmpStampUserText);
  // Adds the six position captions in order, so combo index 0 is position 1.
  for (UINT id = 1800; id <= 1805; ++id) {
    SendDlgItemMessageW(dialog, kStampPosition, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(LoadUIString(context->scLangLib, id | context->scLangCode)));
  }
  // Ticks, enables and selects from the DEVMODE only after the list has its six items.
  refresh_stamp(dialog, context);
}

// With either stamp on, the texts are checked together; a refusal leaves the empty edit empty,
// with the focus, for the person to fill.
bool stamp_texts_accepted(HWND dialog, SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // With both stamps off the texts are not checked, and any text passes.
  if (d.dmpStampDate == 0 && d.dmpStampUser == 0) return true;
  // The product is 0 when either edit is empty. For example, lengths 5 and 0 give 0, so one value
  // tells the check whether both texts are there.
  const int product = edit_length(dialog, kStampDateText) * edit_length(dialog, kStampUserText);
  return accepted(dialog, context, kStampTemplate, kCheckPageLeave, product);
}

void store_stamp_texts(HWND dialog, SheetContext* context) {
  // Each edit's text replaces its member in full, cleared past the new length.
  store_stamp_text(dialog, kStampDateText, context->scDevMode->dmpStampDateText);
  store_stamp_text(dialog, kStampUserText, context->scDevMode->dmpStampUserText);
}

// The dialog's OK path. A refused check returns and the dialog stays open.
void finish_stamp(HWND dialog, SheetContext* context) {
  if (!stamp_texts_accepted(dialog, context)) return;
  store_stamp_texts(dialog, context);
  // The texts are stored before the commit, so the committed level includes them.
  CommitEditLevel(context);
  PopEditLevel(context);
  EndDialog(dialog, IDOK);
}

void stamp_command(HWND dialog, SheetContext* context, int control, int code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (control) {
    case IDOK:
      // As a page, OK belongs to the sheet and is ignored here.
      if (!stamp_is_page(dialog)) finish_stamp(dialog, context);
      return;
    case IDCANCEL:
      if (stamp_is_page(dialog)) return;
      // Pops the level pushed in init_stamp without a commit, then closes the dialog.
      PopEditLevel(context);
      EndDialog(dialog, IDCANCEL);
      return;
    case kStampDate:
      // The stamp flags are written without a check. The texts are checked only when the dialog or
      // page is left.
      d.dmpStampDate = checked(dialog, control) ? 1 : 0;
      break;
    case kStampUser:
      d.dmpStampUser = checked(dialog, control) ? 1 : 0;
      break;
    case kStampPosition: {
      if (code != CBN_SELCHANGE) return;
      const auto index = SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
      // Stores the combo index plus one, and only for the six known positions.
      if (index >= 0 && index < 6) d.dmpStampPosition = static_cast<BYTE>(index + 1);
      break;
    }
    case kExtensionBox:
      d.dmpExtFlags = checked(dialog, control) ? d.dmpExtFlags | kStampExtension : d.dmpExtFlags & ~kStampExtension;
      break;
    case kStampDefaults:
      ResetSettingsGroup(context, kGroupStamp);
      // After a reset the edits are rewritten from the DEVMODE. refresh_stamp updates only the
      // ticks and the position.
      show_stamp_text(dialog, kStampDateText, d.dmpStampDateText);
      show_stamp_text(dialog, kStampUserText, d.dmpStampUserText);
      break;
    case kStampHelp:
      // Moves the focus to the help control and returns without a refresh.
      SetFocus(GetDlgItem(dialog, control));
      return;
    default:
      return;
  }
  refresh_stamp(dialog, context);
}

// The traits are built once, on the first call. The poster page has its own hint box, help context
// and help table, and no apply callback.
const PageTraits& poster_traits() {
  static const PageTraits traits{kPosterTemplate, kPosterHintBox, kPosterHelpContext, kHelpPoster,
                                 poster_refresh, poster_leave, nullptr, false};
  return traits;
}
const PageTraits& booklet_traits() {
  // The booklet, stamp and rotation pages share the hint box, help context and help table of
  // template 52.
  static const PageTraits traits{kBookletTemplate, kHintBox, kHelpContext, SelectHelpTable(kFontDialogTemplate, 0),
                                 booklet_refresh, booklet_leave, nullptr, false};
  return traits;
}
void stamp_refresh(SheetContext* context, HWND page) { refresh_stamp(page, context); }
// As a page, leaving is refused while the texts fail the check.
BOOL stamp_leave(SheetContext* context, HWND page) { return stamp_texts_accepted(page, context) ? TRUE : FALSE; }
// As a page, the texts are stored when the sheet applies.
void stamp_apply(SheetContext* context, HWND page) { store_stamp_texts(page, context); }

// As a page: the texts are checked on leaving and stored by the apply.
const PageTraits& stamp_traits() {
  static const PageTraits traits{kStampTemplate, kHintBox, kHelpContext, SelectHelpTable(kFontDialogTemplate, 0),
                                 stamp_refresh, stamp_leave, stamp_apply, false};
  return traits;
}
// The rotation page has no leave check and no apply. Its clicks are checked one at a time instead.
const PageTraits& rotation_traits() {
  static const PageTraits traits{kRotationTemplate, kHintBox, kHelpContext, SelectHelpTable(kFontDialogTemplate, 0),
                                 rotation_refresh, nullptr, nullptr, false};
  return traits;
}

// Sets the picture control's text to a picture name, with a D appended when the option is off. For
// example, Bind1 becomes Bind1D. The 16-character buffer holds the longest name used here,
// BookBottom, with its D and the NUL.
void set_picture(HWND page, int id, const WCHAR* name, bool on) {
  WCHAR text[16] = {};
  std::size_t length = std::char_traits<WCHAR>::length(name);
  std::copy_n(name, length, text);
  if (!on) text[length] = u'D';
  SetDlgItemTextW(page, id, text);
}

}  // namespace

// Draws one item of the poster layout list. The caption comes from the item data, and the picture
// comes from the item's index, the orientation and whether the item is disabled.
void DrawPosterLayoutItem(const DRAWITEMSTRUCT* item, SheetContext* context) {
  if (item == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  // An itemID of -1 means an empty list with only the focus to draw, so there is nothing to draw
  // here.
  if (item->itemID == static_cast<UINT>(-1)) return;
  const PosterLayout* layout = nullptr;
  for (const PosterLayout& row : kPosterLayoutRows) {
    // The item data is the dmpPoster value stored by fill_layout_list. Data that matches no row
    // draws nothing.
    if (row.poster == item->itemData) layout = &row;
  }
  if (layout == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // The pictures turn with the page: the orientation that shows the turned ones is portrait while
  // two pages share a sheet (they lie side by side), else landscape.
  const bool two_up = d.dmpNup == 1 && d.dmpNupDown * d.dmpNupAcross == 2;
  // dmOrientation 1 or 2 is compared with this value to decide whether the turned pictures are
  // shown.
  const SHORT turned = two_up ? 1 : 2;
  // For example, item 2 in the orientation equal to turned, and enabled, gives 1850 + 2 + 5 =
  // 1857. The same item when disabled gives 1858.
  UINT picture_id = kFirstLayoutPicture + item->itemID;
  if (d.dmOrientation == turned) picture_id += 5;
  if ((item->itemState & ODS_DISABLED) != 0) picture_id += 1;
  WCHAR picture[64];
  copy_text(picture, 64, LoadUIString(context->scLangLib, picture_id));
  WCHAR caption[128];
  copy_text(caption, 128, LoadUIString(context->scLangLib, layout->caption | context->scLangCode));
  const DRVMODULE* module = context->scModule;
  DrawPictureListItem(item, caption, [&](HDC dc, const RECT& r) {
    // Without the module's draw-bitmap entry only the caption is drawn.
    if (module == nullptr || module->dialog_table == nullptr || module->dialog_table[kSlotDrawBitmap] == nullptr) return;
    // The picture in the upper half, at most 48 points square.
    const int side = std::max(0, std::min({48, static_cast<int>(r.right - r.left), static_cast<int>((r.bottom - r.top) / 2)}));
    // For example, a rectangle 100 wide and 80 tall gives a side of min(48, 100, 40) = 40. It is
    // centred at r.left + 30, and at r.top within the upper 40 rows.
    const LONG left = r.left + (r.right - r.left - side) / 2;
    const LONG top = r.top + ((r.bottom - r.top) / 2 - side) / 2;
    RECT place{left, top, left + side, top + side};
    const auto palette = static_cast<HPALETTE>(module->palette);
    // The module's palette, if it has one, is selected and realized for the drawing, then the old
    // one is put back.
    const HPALETTE old_palette = palette != nullptr ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette != nullptr) RealizePalette(dc);
    // The bitmap is drawn in MM_TEXT. The old mapping mode is restored only if SetMapMode reported
    // one.
    const int old_mapping = SetMapMode(dc, MM_TEXT);
    const auto draw_bitmap = winplat::proc_cast<PFN_DrawBitmap>(module->dialog_table[kSlotDrawBitmap]);
    draw_bitmap(dc, MXB_KEYCOLOUR, picture, &place);
    if (old_mapping != 0) SetMapMode(dc, old_mapping);
    if (old_palette != nullptr) SelectPalette(dc, old_palette, FALSE);
  });
}

// Redraws the whole poster page from the DEVMODE. It runs after every handled command and at
// WM_INITDIALOG.
void UpdatePosterPage(HWND page, SheetContext* context) {
  if (page == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  // A nine-sheet poster on the largest paper becomes eight sheets before the layout is derived,
  // matching the layout list, which leaves nine out for that paper.
  if (d.dmpPosterPaper == kLargePaper && d.dmpPoster == 9) d.dmpPoster = 8;
  // The derived layout is computed before the magnification, which is read from the updated
  // DEVMODE.
  uirules::ComputeDerivedLayout(context->scModule, &d);
  const SHORT magnification = ComputePosterMagnification(&d);
  tick(page, kPosterOff, d.dmpPoster == 0);
  tick(page, kPosterOn, is_poster_count(d.dmpPoster));
  tick(page, kPosterMode64, d.dmpPoster == kPosterMode);
  // Only the button whose count equals dmpPoster is ticked. Any other value leaves all four clear.
  for (int i = 0; i < 4; ++i) tick(page, kPosterTwo + i, d.dmpPoster == kButtonCounts[i]);
  fill_sheet_counts(page, context);
  fill_layout_list(page, context);
  fill_source_papers(page, context);
  tick_unit(page, context, kPosterInchBit, kPosterMillimetres, kPosterInches);
  for (std::size_t row = 0; row < std::size(kPosterLengths); ++row) {
    // All four lengths are shown in the same unit, chosen by the poster's inch bit.
    show_length(page, kPosterLengths[row], poster_in_inches(context), poster_member(d, row));
  }
  if (const HWND papers = GetDlgItem(page, kPosterSheetPaper)) FillOutputPaperList(papers, context, d.dmpPosterPaper);
  WCHAR text[1025] = {};  // the most that wsprintfW writes
  // The same magnification fills two texts, each formatted by its own string.
  wsprintfW(text, LoadUIString(context->scLangLib, 10 | context->scLangCode), static_cast<int>(magnification));
  SetDlgItemTextW(page, kPosterMagnification, text);
  wsprintfW(text, LoadUIString(context->scLangLib, 11 | context->scLangCode), static_cast<int>(magnification));
  SetDlgItemTextW(page, kPosterScaleText, text);
  // The extension box shows the poster flag in dmpExtFlags.
  tick(page, kExtensionBox, (d.dmpExtFlags & kPosterExtension) != 0);
  LockDownPageControls(page, context);
}

// Redraws the whole booklet page from the DEVMODE after the derived layout is recomputed.
void UpdateBookletPage(HWND page, SheetContext* context) {
  if (page == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  // The booklet sheet's sizes, orientation, feed and rotation follow its paper as the merge has them.
  uirules::ComputeDerivedLayout(context->scModule, context->scDevMode);
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const bool on = (d.dmpBooklet & kBookletOnBit) != 0;
  tick(page, kBookletOff, !on);
  tick(page, kBookletOn, on);
  tick(page, kBookletBundleAll, d.dmpBookletBundle == 0);
  tick(page, kBookletBundleOne, d.dmpBookletBundle == 1);
  tick(page, kBookletBundleFour, d.dmpBookletBundle == 4);
  // The three bundle pictures switch to their D forms while the booklet is off.
  set_picture(page, kBookletAllPicture, u"BindAll", on);
  set_picture(page, kBookletOnePicture, u"Bind1", on);
  set_picture(page, kBookletFourPicture, u"Bind4", on);
  for (int edge = 1; edge <= 4; ++edge) tick(page, kBookletEdgeLeft + edge - 1, d.dmpBookletEdge == edge);
  static const WCHAR* const kEdgePictures[] = {u"BookLeft", u"BookRight", u"BookTop", u"BookBottom"};
  // An edge outside 1 to 4 shows the nearest picture, while no edge radio is ticked.
  set_picture(page, kBookletEdgePicture, kEdgePictures[std::clamp<int>(d.dmpBookletEdge, 1, 4) - 1], on);
  tick(page, kBooklet967, d.dmpBooklet967 != 0);
  enable(page, kBooklet967, d.dmpBookletBundle == 4);
  tick(page, kBookletGutterOn, d.dmpBookletGutterOn != 0);
  tick_unit(page, context, kBookletInchBit, kBookletMillimetres, kBookletInches);
  show_length(page, kGutter, gutter_in_inches(context), d.dmpBookletGutter);
  if (const HWND papers = GetDlgItem(page, kBookletPaper)) FillOutputPaperList(papers, context, d.dmpBookletPaper);
  // The extension box shows the bit kept in dmpBooklet.
  tick(page, kExtensionBox, (d.dmpBooklet & kBookletExtensionBit) != 0);
  LockDownPageControls(page, context);
}

// Redraws the rotation page. The third-bit radios are enabled only while rotation is on.
void UpdateRotationPage(HWND page, SheetContext* context) {
  if (page == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const bool on = (d.dmp766 & kRotationOnBit) != 0;
  tick(page, kRotationOn, on);
  tick(page, kRotationBit2Clear, (d.dmp766 & kRotationThirdBit) == 0);
  tick(page, kRotationBit2Set, (d.dmp766 & kRotationThirdBit) != 0);
  enable(page, kRotationBit2Clear, on);
  enable(page, kRotationBit2Set, on);
  tick(page, kRotationBit1, (d.dmp766 & kRotationSecondBit) != 0);
  // Reads the box's tick from the page itself, as rotation_command does.
  const bool extension = checked(page, kExtensionBox);
  // For example, with the box clear, dmpBindTable 0 gives first = (true == false) = false, so the
  // second radio is ticked.
  const bool first = (d.dmpBindTable == 0) == extension;
  tick(page, kBindTableFirst, first);
  tick(page, kBindTableSecond, !first);
  LockDownPageControls(page, context);
}

// The poster page's dialog procedure. Each of the four length edits is subclassed as a Spin edit
// before the first refresh.
BOOL OptPage64Handler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, page, kPosterTemplate);
      SubclassSpinEdit(context, page, kPosterOverlapEdit);
      SubclassSpinEdit(context, page, kPosterSecondOverlapEdit);
      SubclassSpinEdit(context, page, kPosterSourceLengthEdit);
      SubclassSpinEdit(context, page, kPosterSourceWidthEdit);
      // The list is sized before the first fill, so the items get the quarter width and full
      // height.
      size_layout_list(page);
      UpdatePosterPage(page, context);
      return TRUE;
    case WM_COMMAND:
      // Returns TRUE for every command, handled or not.
      poster_command(page, context, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the layout list is drawn here. Draw requests for other controls go to the common
      // handler.
      if (item == nullptr || item->CtlID != static_cast<UINT>(kPosterLayouts)) {
        return static_cast<BOOL>(HandleCommonPageMessage(poster_traits(), context, page, message, wParam, lParam));
      }
      if (item->itemAction == ODA_FOCUS) {
        // A change of focus only toggles the focus rectangle, with no redraw of the item.
        DrawFocusRect(item->hDC, &item->rcItem);
        return TRUE;
      }
      // Any other draw action is left undone and FALSE is returned.
      if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT) return FALSE;
      DrawPosterLayoutItem(item, context);
      return TRUE;
    }
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(poster_traits(), context, page, message, wParam, lParam));
  }
}

// The booklet page's dialog procedure. The gutter edit is subclassed before the first refresh.
BOOL OptPage65Handler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, page, kBookletTemplate);
      SubclassSpinEdit(context, page, kBookletGutterEdit);
      UpdateBookletPage(page, context);
      return TRUE;
    case WM_COMMAND:
      booklet_command(page, context, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(booklet_traits(), context, page, message, wParam, lParam));
  }
}

// The stamp's procedure, used both as a page and as a modal dialog. init_stamp tells the two apart
// by the WS_CHILD style.
BOOL OptPage66Handler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, dialog, kStampTemplate);
      // Runs after the page texts are loaded, so its own window title is set last.
      init_stamp(dialog, context);
      return TRUE;
    case WM_COMMAND:
      stamp_command(dialog, context, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(stamp_traits(), context, dialog, message, wParam, lParam));
  }
}

// The rotation page's procedure. Its commands use only the control id, not the notification code.
BOOL OptPage67Handler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, page, kRotationTemplate);
      UpdateRotationPage(page, context);
      return TRUE;
    case WM_COMMAND:
      rotation_command(page, context, LOWORD(wParam));
      return TRUE;
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(rotation_traits(), context, page, message, wParam, lParam));
  }
}
