// The copier models' tray paper tables, the owner-drawn tray paper combos and staple position
// items, the option lists and the option picture.
//
// The tray table is copied into each sheet on first use: the bypass column's first row is
// switched by the output options installed on that printer, and a table shared by the process
// would carry one printer's switch into another printer's sheet.
#include "ui/copier/tray_tables.h"

#include "ui/context/text_routines.h"

#include "rules/paper_rules.h"
#include "rules/wide_string.h"

#include <dlgctl/dlgctl.h>

#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/user_controls.h>

#include <iterator>

namespace {

// paper, feed, code, name, size | T1..T8
struct TableRow {
  // The row's paper, feed, code and the string ids of its name and size, as the sheet table stores
  // them.
  TrayPaperRow row;
  // One byte per column T1..T8, non-zero when that column offers the row.
  BYTE allowed[kTrayPaperColumnCount];
};

// Row order matters: code_of_paper and IsPaperAllowedInTray take the first match, and row 0 (paper
// 667) is the entry FillAllTrayPaperCombos switches in the bypass column. Each code occurs once.
// For example, paper 9 has code 3 with feed 1 and code 4 with feed 2. Column T7 offers only codes
// 4 and 15, and the row for paper 88 with feed 2 is offered by no column.
constexpr TableRow kTrayPaperRows[kTrayPaperRowCount] = {
    {{667, 1, 24, 925, 1211}, {0, 0, 0, 0, 0, 0, 0, 1}},
    {{257, 1, 1, 926, 1212}, {0, 1, 0, 1, 0, 0, 0, 1}},
    {{8, 1, 2, 903, 1213}, {1, 1, 1, 1, 0, 1, 0, 1}},
    {{12, 1, 8, 911, 1214}, {1, 1, 1, 1, 0, 1, 0, 1}},
    {{9, 1, 3, 904, 1215}, {1, 1, 1, 1, 1, 1, 0, 1}},
    {{9, 2, 4, 904, 1216}, {1, 1, 1, 1, 1, 1, 1, 1}},
    {{13, 1, 9, 912, 1217}, {1, 1, 1, 1, 1, 1, 0, 1}},
    {{13, 2, 10, 912, 1218}, {1, 1, 1, 1, 1, 1, 0, 1}},
    {{11, 1, 5, 905, 1219}, {1, 1, 1, 1, 0, 0, 0, 1}},
    {{11, 2, 6, 905, 1220}, {0, 1, 0, 1, 1, 1, 0, 1}},
    {{88, 1, 11, 913, 1221}, {0, 1, 0, 1, 0, 0, 0, 1}},
    {{88, 2, 12, 913, 1222}, {0, 0, 0, 0, 0, 0, 0, 0}},
    {{70, 1, 7, 906, 1223}, {0, 1, 0, 1, 0, 0, 0, 1}},
    {{43, 1, 17, 914, 1224}, {0, 1, 0, 1, 0, 0, 0, 1}},
    {{14, 1, 19, 915, 1225}, {0, 0, 1, 1, 0, 1, 0, 1}},
    {{680, 1, 20, 916, 1226}, {0, 0, 0, 1, 0, 1, 0, 1}},
    {{681, 1, 21, 917, 1227}, {0, 0, 0, 1, 0, 1, 0, 1}},
    {{3, 1, 13, 918, 1228}, {1, 1, 1, 1, 0, 1, 0, 1}},
    {{5, 1, 16, 919, 1229}, {1, 1, 1, 1, 0, 1, 0, 1}},
    {{1, 1, 14, 920, 1230}, {1, 1, 1, 1, 1, 1, 0, 1}},
    {{1, 2, 15, 920, 1231}, {1, 1, 1, 1, 1, 1, 1, 1}},
    {{6, 1, 22, 921, 1232}, {0, 0, 1, 1, 0, 0, 0, 1}},
    {{6, 2, 23, 921, 1233}, {0, 0, 0, 1, 1, 1, 0, 1}},
    {{666, 1, 25, 933, 3700}, {0, 0, 0, 0, 0, 0, 0, 1}},
    {{256, 1, 18, 923, 3700}, {0, 0, 0, 1, 0, 0, 0, 1}},
};

// Columns T1..T8 as indexes.
enum Column : int { kT1 = 0, kT2, kT3, kT4, kT5, kT6, kT7, kT8 };

// Each row holds whether it is shown, its name's string id, and its option bits. Rows whose bits
// carry 0x80000000 are output options. A row with shown 0 is never listed.
constexpr OptionRow kPrinterOptions[kMaxOptionRows] = {
    {1, 1201, 1},
    {0, 1202, 2},
    {1, 1203, 4},
    {1, 1204, 8},
    {1, 1205, static_cast<LONG>(0x80000020)},
    {1, 1206, static_cast<LONG>(0x80000080)},
    {1, 1207, static_cast<LONG>(0x80000200)},
};
// The finishing copier's rows. Their bits match those read_into can set for M44: 1 and 16 as
// input, 0x80000080 as output.
constexpr OptionRow kFinishingCopierOptions[3] = {
    {1, 1201, 1},
    {1, 1209, 16},
    {1, 1208, static_cast<LONG>(0x80000080)},
};

// Each position holds its kind in the high byte and its edge in the low byte. For example, 0x0102
// is kind 1, edge 2, which DrawStaplePositionItem names with string 1514. The value 0 falls to the
// no-finishing string.
constexpr WORD kStaplePositions[] = {0, 0x0102, 0x0202, 0x0101, 0x0201};
constexpr WORD kFinishingStaplePositions[] = {0, 0x0502, 0x0501, 0x0605, 0x0603, 0x0604};

// Bits of dmpOutputOption, the same ones complete_copier tests. The high bit the option tables
// carry is not part of them.
constexpr DWORD kOutputFinisherSmall = 0x20;
constexpr DWORD kOutputFinisherLarge = 0x80;
constexpr DWORD kOutputUnitPlain = 0x200;

// Strings of the language library.
constexpr UINT kStringEmptyItem = 938;
constexpr UINT kStringSpacer = 1604;
constexpr UINT kStringNoFinishing = 1600;
// The first icon name; DrawStaplePositionItem adds the item index and an offset to it.
constexpr UINT kStringStapleIconBase = 1670;
constexpr UINT kStringFeedEdgeNames = 3709;  // 3709..3712, the four feed-edge bitmap names

// Copies the static table into the sheet on first use. The allowed bytes are transposed so each
// column is one contiguous array that GetTrayPaperTable can hand out. The ready flag is set
// afterwards, so every later call returns this copy, bypass switch included.
TrayPaperTable& sheet_table(SheetContext* context) {
  if (!context->scTrayTableReady) {
    for (int row = 0; row < kTrayPaperRowCount; ++row) {
      context->scTrayTable.rows[row] = kTrayPaperRows[row].row;
      for (int column = 0; column < kTrayPaperColumnCount; ++column) {
        context->scTrayTable.allowed[column][row] = kTrayPaperRows[row].allowed[column];
      }
    }
    context->scTrayTableReady = 1;
  }
  return context->scTrayTable;
}

// True for M33, and for M22 when its descriptor has flag 1.
bool uses_middle_columns(const DRVMODULE* module) {
  const CopierModel model = copier_model_of(module);
  return model == CopierModel::M33 || (model == CopierModel::M22 && is_m22_with_flag(module));
}

// For M44, the bypass tray uses T8, the base tray T5, the fourth option tray T7 and any other tray
// T6. Other models give every non-bypass tray one column: T3 on the middle-column models, T1
// otherwise. For example, the M33 base tray is T3.
int column_of(const DRVMODULE* module, int tray) {
  const bool bypass = tray == kBypassTray;
  if (copier_model_of(module) == CopierModel::M44) {
    if (bypass) return kT8;
    if (tray == kBaseTray) return kT5;
    return tray == kFirstOptionTray + 3 ? kT7 : kT6;
  }
  if (uses_middle_columns(module)) return bypass ? kT4 : kT3;
  return bypass ? kT2 : kT1;
}

int bypass_column(const DRVMODULE* module) { return column_of(module, kBypassTray); }

// The tray of a combo: 1265 base, 1266..1269 option trays 1 to 4, 1270 the special tray.
int tray_of_combo(int combo) {
  if (combo == kTrayComboFirst) return kBaseTray;
  // For example, kTrayComboFirst + 2 gives kFirstOptionTray + 1. Combos outside the range fall to
  // the bypass tray.
  if (combo > kTrayComboFirst && combo < kTrayComboSpecial) return kFirstOptionTray + combo - kTrayComboFirst - 1;
  return kBypassTray;
}

// The first row of that paper whose feed matches the tray's feed bit (clear: feed 1, set:
// feed 2), or code 0. With allowed, only rows the column accepts.
WORD code_of_paper(const TrayPaperTable& table, const BYTE* allowed, int paper, bool feedBitSet) {
  // For example, paper 9 with the feed bit set looks for feed 2 and gives code 4. Paper 0 always
  // gives code 0.
  const WORD feed = feedBitSet ? 2 : 1;
  for (int row = 0; row < kTrayPaperRowCount; ++row) {
    if (allowed != nullptr && !allowed[row]) continue;
    if (table.rows[row].tpPaper == paper && paper != 0 && table.rows[row].tpFeed == feed) return table.rows[row].tpCode;
  }
  return 0;
}

// The paper a bypass tray is compared with: fit, N-up, poster, then the job's paper.
int bypass_paper(const DRIVER_DEVMODE* devmode) {
  // Each replacement paper counts only when its own switch is exactly 1.
  if (devmode->dmpFitToPaper == 1) return devmode->dmpFitPaper;
  if (devmode->dmpNup == 1) return devmode->dmpNupPaper;
  if (devmode->dmpPoster == 1) return devmode->dmpPosterPaper;
  return devmode->dmPaperSize;
}

const WCHAR* text_of(SheetContext* context, UINT id) {
  // The id is ORed with the sheet's language code to pick the string.
  return LoadUIString(context->scLangLib, static_cast<UINT>(context->scLangCode) | id);
}

void draw_text_item(const DRAWITEMSTRUCT* item, const WCHAR* text) {
  // ETO_OPAQUE fills the whole item rectangle with the current background colour before the text
  // is drawn.
  ExtTextOutW(item->hDC, item->rcItem.left, item->rcItem.top, ETO_OPAQUE, &item->rcItem, text,
              static_cast<UINT>(lstrlenW(text)), nullptr);
}

void set_item_colours(const DRAWITEMSTRUCT* item, bool selectedColours) {
  // Disabled colours take precedence over selected ones.
  if ((item->itemState & ODS_DISABLED) != 0) {
    SetTextColor(item->hDC, GetSysColor(COLOR_BTNSHADOW));
    SetBkColor(item->hDC, GetSysColor(COLOR_BTNFACE));
  } else if (selectedColours) {
    SetTextColor(item->hDC, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetBkColor(item->hDC, GetSysColor(COLOR_HIGHLIGHT));
  } else {
    SetTextColor(item->hDC, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(item->hDC, GetSysColor(COLOR_WINDOW));
  }
}

// count comes from GetOptionTable for the current model, so table must be that model's table and
// rows must have room for count entries. A row with the high bit is tested against dmpOutputOption
// with the high bit masked off; other rows are tested against dmpSourceOption. For example, code 4
// against source 0x48 gives 0, so that row is listed as available.
int build_option_rows(SheetContext* context, OptionRow* rows, const OptionRow* table, bool installed) {
  int count = 0;
  GetOptionTable(context, &count);
  const DRIVER_DEVMODE* devmode = context->scDevMode;
  int listed = 0;
  for (int index = 0; index < count; ++index) {
    const OptionRow& row = table[index];
    if (!row.orShown) continue;
    const auto code = static_cast<DWORD>(row.orCode);
    const DWORD present = (code & 0x80000000u) != 0 ? code & devmode->dmpOutputOption & 0x7FFFFFFFu
                                                    : code & devmode->dmpSourceOption;
    if ((present != 0) == installed) rows[listed++] = row;
  }
  return listed;
}

// The width and height a bitmap resource of the module declares; false when it has none.
bool bitmap_size(HMODULE module, const WCHAR* name, SIZE* size) {
  // Reads the bitmap's header in place. A negative height, as in a top-down bitmap, is made
  // positive. The result is false when the resource is smaller than a header or either dimension
  // is not positive.
  const HRSRC found = FindResourceW(module, name, RT_BITMAP);
  if (found == nullptr || SizeofResource(module, found) < sizeof(BITMAPINFOHEADER)) return false;
  const HGLOBAL loaded = LoadResource(module, found);
  const auto* header = static_cast<const BITMAPINFOHEADER*>(LockResource(loaded));
  if (header == nullptr) return false;
  size->cx = header->biWidth;
  size->cy = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  FreeResource(loaded);
  return size->cx > 0 && size->cy > 0;
}

}  // namespace

// ---- Model ------------------------------------------------------------------------------------

CopierModel copier_model_of(const DRVMODULE* module) {
  // The model is chosen by exact compare of the descriptor's model name. A null module or
  // descriptor gives None.
  const MODEL_DESCRIPTOR* descriptor = module == nullptr ? nullptr : module->descriptor;
  if (descriptor == nullptr) return CopierModel::None;
  if (WStrCmp(descriptor->mdModelName, u"OKAVA vantra Color M22") == 0) return CopierModel::M22;
  if (WStrCmp(descriptor->mdModelName, u"OKAVA vantra Color M33") == 0) return CopierModel::M33;
  if (WStrCmp(descriptor->mdModelName, u"OKAVA vantra Color M44") == 0) return CopierModel::M44;
  return CopierModel::None;
}

bool is_m22_with_flag(const DRVMODULE* module) {
  // The descriptor is non-null here, because the model check succeeds only when one exists.
  return copier_model_of(module) == CopierModel::M22 && (module->descriptor->mdFlags & 1) != 0;
}

// ---- Tray paper table -------------------------------------------------------------------------

int GetTrayPaperTable(SheetContext* context, int tray, const TrayPaperRow** rows, const BYTE** allowed) {
  // Always returns the full row count. The allowed column is chosen from the tray through
  // column_of.
  TrayPaperTable& table = sheet_table(context);
  if (rows != nullptr) *rows = table.rows;
  if (allowed != nullptr) *allowed = table.allowed[column_of(context->scModule, tray)];
  return kTrayPaperRowCount;
}

// Returns the allowed byte of the first row with that paper the column accepts, or 0 when there is
// none. Feed is ignored.
int IsPaperAllowedInTray(SheetContext* context, int tray, int paper) {
  const TrayPaperRow* rows = nullptr;
  const BYTE* allowed = nullptr;
  const int count = GetTrayPaperTable(context, tray, &rows, &allowed);
  for (int row = 0; row < count; ++row) {
    if (rows[row].tpPaper == paper && allowed[row]) return allowed[row];
  }
  return 0;
}

WORD GetTrayPaperWord(SheetContext* context, int tray) {
  // Tray numbers here are 1 for base, 2 to 5 for option trays 0 to 3, and 6 for the special tray.
  // Any other number gives 0.
  const DRIVER_DEVMODE* devmode = context->scDevMode;
  if (tray == 1) return devmode->dmpBaseTrayPaper[0];
  if (tray >= 2 && tray <= 5) return devmode->dmpOptionTrayPaper[tray - 2];
  if (tray == 6) return devmode->dmpSpecialTrayPaper[0];
  return 0;
}

// ---- Tray paper combos ------------------------------------------------------------------------

int ClearTrayPapers(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // Clears all 16 slots of the base, option and special tray papers.
  for (int i = 0; i < 16; ++i) {
    d->dmpBaseTrayPaper[i] = 0;
    d->dmpOptionTrayPaper[i] = 0;
    d->dmpSpecialTrayPaper[i] = 0;
  }
  return 1;
}

int ResetTrayMediaTypes(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  for (int i = 0; i < 16; ++i) {
    // Resets every media slot to type 1, the same default read_into uses.
    d->dmpBaseTrayMediaType[i] = 1;
    d->dmpOptionTrayMediaType[i] = 1;
    d->dmpSpecialTrayMediaType[i] = 1;
  }
  return 1;
}

int FillTrayPaperCombo(HWND window, SheetContext* context, int combo, const TrayPaperRow* rows, const BYTE* allowed,
                       int count, WORD currentCode, BOOL setHeights) {
  const HWND control = GetDlgItem(window, combo);
  if (control == nullptr) return 0;
  // Redraw is off while the list is rebuilt, then switched back on and the control invalidated so
  // it repaints once.
  SendMessageW(control, WM_SETREDRAW, FALSE, 0);
  SendMessageW(control, CB_RESETCONTENT, 0, 0);
  if (setHeights) {
    RECT client{};
    GetClientRect(control, &client);
    // 70 percent of the client height, computed in integers: a height of 23 gives 23 / 10 * 7 =
    // 14. Index -1 sets the selection field's height and 0 sets the list items'.
    const LONG height = (client.bottom - client.top) / 10 * 7;
    SendMessageW(control, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
    SendMessageW(control, CB_SETITEMHEIGHT, 0, height);
  }
  // A leading item with data 0 stays selected when currentCode is not listed. DrawTrayPaperItem
  // draws code 0 with the empty-item string.
  const LRESULT empty = SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
  SendMessageW(control, CB_SETITEMDATA, static_cast<WPARAM>(empty), 0);
  LRESULT selected = empty;
  int added = 0;
  // M22's special combo never lists paper 667.
  const bool skip_wide_sheet = copier_model_of(context->scModule) == CopierModel::M22 && combo == kTrayComboSpecial;
  for (int row = 0; row < count; ++row) {
    if (!allowed[row]) continue;
    if (skip_wide_sheet && rows[row].tpPaper == 667) continue;
    const LRESULT index =
        SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text_of(context, rows[row].tpName)));
    if (index < 0) continue;
    SendMessageW(control, CB_SETITEMDATA, static_cast<WPARAM>(index), rows[row].tpCode);
    if (rows[row].tpCode == currentCode) selected = index;
    ++added;
  }
  SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  SendMessageW(control, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(control, nullptr, TRUE);
  // Counts only paper items, not the leading empty one.
  return added;
}

int FillAllTrayPaperCombos(HWND window, SheetContext* context, BOOL setHeights) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  DRVMODULE* module = context->scModule;
  TrayPaperTable& table = sheet_table(context);
  // The bypass column's row 0 is switched on every call, so it follows the current output option.
  const bool small_finisher = (devmode->dmpOutputOption & kOutputFinisherSmall) != 0;
  // The small finisher cannot take the wide sheet fed by hand.
  table.allowed[bypass_column(module)][0] = small_finisher ? 0 : 1;

  // Codes come from the DEVMODE without column filtering. The base tray uses bit 1 of
  // dmpTrayFeed[0], and option tray n uses bit 1 << n of dmpTrayFeed[1].
  context->scTrayCodes[0] = code_of_paper(table, nullptr, devmode->dmpBaseTrayPaper[0], (devmode->dmpTrayFeed[0] & 1) != 0);
  for (int option = 0; option < 4; ++option) {
    context->scTrayCodes[1 + option] = code_of_paper(table, nullptr, devmode->dmpOptionTrayPaper[option],
                                                     (devmode->dmpTrayFeed[1] & (1u << option)) != 0);
  }
  WORD& special = context->scTrayCodes[5];
  // On M22 the special code comes from dmpSpecialTrayPaper and bit 1 of dmpTrayFeed[2], filtered
  // by the fourth option tray's column. Other models take the bypass code from bypass_paper,
  // always with feed 1, filtered by the bypass column.
  if (copier_model_of(module) == CopierModel::M22) {
    const BYTE* tray_276 = table.allowed[column_of(module, kFirstOptionTray + 3)];
    special = code_of_paper(table, tray_276, devmode->dmpSpecialTrayPaper[0], (devmode->dmpTrayFeed[2] & 1) != 0);
  } else {
    special = code_of_paper(table, table.allowed[bypass_column(module)], bypass_paper(devmode), false);
  }

  if (small_finisher) {
    // The long sheet (257) cannot go through the small finisher: A3 takes its place, or
    // Tabloid where the locale chooses Letter.
    if (special == 1) {
      special = 2;
      devmode->dmpSpecialTrayPaper[0] = 8;
      devmode->dmpTrayFeed[2] &= static_cast<WORD>(~1u);
    }
    const SHORT replacement =
        (module->descriptor->mdFlags & 1) != 0 && (context->scUnitFlags & 2) != 0 ? SHORT{3} : SHORT{8};
    if (devmode->dmPaperSize == 257) uirules::ApplyPaperSize(module, devmode, replacement);
    if (devmode->dmpFitPaper == 257) devmode->dmpFitPaper = replacement;
    if (devmode->dmpNupPaper == 257) devmode->dmpNupPaper = replacement;
    uirules::ApplyOutputPaperSize(module, devmode, uirules::effective_output_paper(devmode));
  }

  // Combo i shows scTrayCodes[i], so the combos run in the order base, four option trays, special.
  for (int index = 0; index < kTrayComboCount; ++index) {
    const int combo = kTrayComboFirst + index;
    const TrayPaperRow* rows = nullptr;
    const BYTE* allowed = nullptr;
    const int count = GetTrayPaperTable(context, tray_of_combo(combo), &rows, &allowed);
    FillTrayPaperCombo(window, context, combo, rows, allowed, count, context->scTrayCodes[index], setHeights);
  }
  return 1;
}

// The item's data is a tray code, looked up among the rows allowed in this combo's tray column.
void DrawTrayPaperItem(const DRAWITEMSTRUCT* item, SheetContext* context, int combo) {
  if (item == nullptr || context == nullptr) return;
  const TrayPaperRow* rows = nullptr;
  const BYTE* allowed = nullptr;
  const int count = GetTrayPaperTable(context, tray_of_combo(combo), &rows, &allowed);
  set_item_colours(item, (item->itemState & ODS_SELECTED) != 0);
  const auto code = static_cast<WORD>(item->itemData);
  const TrayPaperRow* found = nullptr;
  if (code != 0) {
    for (int row = 0; row < count && found == nullptr; ++row) {
      if (allowed[row] && rows[row].tpCode == code) found = &rows[row];
    }
  }
  // Code 0 draws the empty-item string. A code not found among the allowed rows draws a blank
  // item.
  if (found == nullptr) {
    draw_text_item(item, code == 0 ? text_of(context, kStringEmptyItem) : u"");
    return;
  }
  // Name, six spacers, size text; the feed-edge picture sits in the spacers after the first.
  WCHAR name[128];
  WCHAR spacer[32];
  WCHAR text[256];
  copy_text(name, 128, text_of(context, found->tpName));
  copy_text(spacer, 32, text_of(context, kStringSpacer));
  copy_text(text, 256, name);
  for (int spacers = 0; spacers < 6; ++spacers) append_text(text, 256, spacer);
  append_text(text, 256, text_of(context, found->tpSize));
  draw_text_item(item, text);

  WCHAR lead[160];
  copy_text(lead, 160, name);
  append_text(lead, 160, spacer);
  SIZE lead_size{};
  SIZE spacer_size{};
  GetTextExtentPoint32W(item->hDC, lead, static_cast<int>(lstrlenW(lead)), &lead_size);
  GetTextExtentPoint32W(item->hDC, spacer, static_cast<int>(lstrlenW(spacer)), &spacer_size);
  const bool enabled = (item->itemState & ODS_DISABLED) == 0;
  const bool long_edge = found->tpFeed == 2;
  WCHAR picture[64];
  // The ids give long-edge enabled 3709, long-edge disabled 3710, short-edge enabled 3711 and
  // short-edge disabled 3712. Unlike text_of, the language code is not ORed in.
  if (uses_middle_columns(context->scModule)) {
    // These models name their pictures in the language library.
    const UINT id = kStringFeedEdgeNames + (long_edge ? 0u : 2u) + (enabled ? 0u : 1u);
    copy_text(picture, 64, LoadUIString(context->scLangLib, id));
  } else {
    copy_text(picture, 64, long_edge ? (enabled ? u"LstELngEdg" : u"LstDLngEdg") : (enabled ? u"LstEShtEdg" : u"LstDShtEdg"));
  }
  const DRVMODULE* module = context->scModule;
  // Nothing more is drawn when the module offers no bitmap-drawing function.
  if (module == nullptr || module->dialog_table == nullptr || module->dialog_table[kSlotDrawBitmap] == nullptr) return;
  // The picture starts after the name and one spacer and spans five spacer widths, the remaining
  // spacers before the size text.
  RECT place{item->rcItem.left + lead_size.cx, item->rcItem.top, item->rcItem.left + lead_size.cx + 5 * spacer_size.cx,
             item->rcItem.bottom};
  const auto draw_bitmap = winplat::proc_cast<PFN_DrawBitmap>(module->dialog_table[kSlotDrawBitmap]);
  draw_bitmap(item->hDC, MXB_NOSTRETCH | MXB_KEYCOLOUR, picture, &place);
}

// ---- Staple positions ------------------------------------------------------------------------

int GetStaplePositionRows(SheetContext* context, const WORD** rows) {
  // M44 uses its own position set; every other model uses the common one.
  if (copier_model_of(context->scModule) == CopierModel::M44) {
    *rows = kFinishingStaplePositions;
    return static_cast<int>(std::size(kFinishingStaplePositions));
  }
  *rows = kStaplePositions;
  return static_cast<int>(std::size(kStaplePositions));
}

void DrawStaplePositionItem(const DRAWITEMSTRUCT* item, SheetContext* context, WORD* code) {
  if (item == nullptr || context == nullptr) return;
  const WORD* rows = nullptr;
  const int count = GetStaplePositionRows(context, &rows);
  const auto index = static_cast<int>(item->itemData);
  // The item's data is an index into the position rows; an index out of range draws nothing.
  if (index < 0 || index >= count) return;
  const WORD position = rows[index];
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  set_item_colours(item, selected);
  // Reports the position only for an item that is selected and enabled.
  if (selected && !disabled && code != nullptr) *code = position;

  // For example, 0x0603 is kind 6 with edge 3, which gives string 1506. The value 0 keeps
  // kStringNoFinishing.
  const int kind = position >> 8;
  const int edge = position & 0xFF;
  UINT text_id = kStringNoFinishing;
  switch (kind) {
    case 1: text_id = edge == 1 ? 1515 : 1514; break;
    case 2: text_id = edge == 2 ? 1512 : 1513; break;
    case 3: text_id = edge == 1 ? 1517 : 1516; break;
    case 4:
    case 5: text_id = edge == 1 ? 1511 : 1510; break;
    case 6: text_id = edge == 5 ? 1504 : edge == 4 ? 1505 : 1506; break;
    default: break;
  }
  // Fills the item with the background colour set_item_colours just chose.
  const HBRUSH background = CreateSolidBrush(GetBkColor(item->hDC));
  FillRect(item->hDC, &item->rcItem, background);
  DeleteObject(reinterpret_cast<HGDIOBJ>(background));
  const WCHAR* text = text_of(context, text_id);
  SIZE extent{};
  GetTextExtentPoint32W(item->hDC, text, static_cast<int>(lstrlenW(text)), &extent);
  const LONG width = item->rcItem.right - item->rcItem.left;
  const LONG middle = (item->rcItem.top + item->rcItem.bottom) / 2;
  // The text is centred horizontally, with its top 8 pixels below the item's middle.
  ExtTextOutW(item->hDC, item->rcItem.left + (width - extent.cx) / 2, middle + 8, 0, nullptr, text,
              static_cast<UINT>(lstrlenW(text)), nullptr);

  // The icon: string 1670 + item + offset names it; the offset grows for a disabled item, a
  // landscape page and the finishing copier's own set.
  const bool finishing = copier_model_of(context->scModule) == CopierModel::M44;
  const DRIVER_DEVMODE* devmode = context->scDevMode;
  // Landscape means orientation 2, or orientation 1 with N-up on and down times across equal to 2.
  const bool landscape = devmode->dmOrientation == 2 ||
                         (devmode->dmOrientation == 1 && devmode->dmpNup == 1 && devmode->dmpNupDown * devmode->dmpNupAcross == 2);
  // For example, the finishing copier with a disabled landscape item at index 2 gives 1670 + 2 + 6
  // + 12 + 20 = 1710. An enabled portrait item at index 1 on another model gives 1671.
  UINT offset = 0;
  if (disabled) offset += finishing ? 6 : 5;
  if (landscape) offset += finishing ? 12 : 10;
  if (finishing) offset += 20;
  WCHAR icon_name[64];
  copy_text(icon_name, 64, LoadUIString(context->scLangLib, kStringStapleIconBase + static_cast<UINT>(index) + offset));
  const DRVMODULE* module = context->scModule;
  if (module == nullptr || module->dialog_library == nullptr || icon_name[0] == 0) return;
  const HICON icon = LoadIconW(reinterpret_cast<HINSTANCE>(module->dialog_library), icon_name);
  if (icon == nullptr) return;
  // The icon is 32 by 32, centred horizontally and centred vertically within the upper half of the
  // item.
  const LONG left = item->rcItem.left + (width - 32) / 2;
  const LONG upper = (item->rcItem.bottom - item->rcItem.top) / 2;
  DrawIconEx(item->hDC, left, item->rcItem.top + (upper - 32) / 2, icon, 32, 32, 0, nullptr, DI_NORMAL);
}

// ---- Option lists ---------------------------------------------------------------------------

const OptionRow* GetOptionTable(SheetContext* context, int* count) {
  // The count goes out through count, and build_option_rows relies on it for the table length.
  if (copier_model_of(context->scModule) == CopierModel::M44) {
    *count = static_cast<int>(std::size(kFinishingCopierOptions));
    return kFinishingCopierOptions;
  }
  *count = kMaxOptionRows;
  return kPrinterOptions;
}

int BuildAvailableOptions(SheetContext* context, OptionRow* rows, const OptionRow* table) {
  return build_option_rows(context, rows, table, false);
}

int BuildInstalledOptions(SheetContext* context, OptionRow* rows, const OptionRow* table) {
  return build_option_rows(context, rows, table, true);
}

void FillOptionList(HWND window, SheetContext* context, int list, const OptionRow* rows, int count) {
  const HWND control = GetDlgItem(window, list);
  if (control == nullptr) return;
  // Each added line gets data 1, and the first line is selected. Lines that fail to add are
  // skipped.
  SendMessageW(control, LB_RESETCONTENT, 0, 0);
  for (int index = 0; index < count; ++index) {
    const LRESULT line =
        SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text_of(context, rows[index].orString)));
    if (line >= 0) SendMessageW(control, LB_SETITEMDATA, static_cast<WPARAM>(line), 1);
  }
  SendMessageW(control, LB_SETCURSEL, 0, 0);
}

// ---- Option picture -------------------------------------------------------------------------

int CentreBitmapOffset(const RECT* rectangle, const SIZE* bitmap, POINT* offset) {
  // For example, a 100 by 80 rectangle and a 60 by 40 bitmap give offset (20, 20). A bitmap as
  // wide or as tall as the rectangle gives 0 and offset (0, 0).
  const LONG width = rectangle->right - rectangle->left;
  const LONG height = rectangle->bottom - rectangle->top;
  if (bitmap->cx >= width || bitmap->cy >= height) {
    *offset = {0, 0};
    return 0;
  }
  *offset = {(width - bitmap->cx) / 2, (height - bitmap->cy) / 2};
  return 1;
}

void FillControlColour(HWND window, int control, COLORREF colour) {
  const HWND target = GetDlgItem(window, control);
  if (target == nullptr) return;
  RECT client{};
  GetClientRect(target, &client);
  // Paints straight through a window DC rather than during WM_PAINT.
  const HDC dc = GetDC(target);
  if (dc == nullptr) return;
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &client, brush);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  ReleaseDC(target, dc);
}

int DrawBitmapLayer(HWND window, HMODULE module, int control, const WCHAR* name, DWORD rasterOperation, POINT* offset,
                    const POINT* baseOffset, BOOL centre, BOOL* fits) {
  // Returns 0 only for a missing name or a zero raster operation, and 1 otherwise, even when
  // nothing was drawn.
  if (name == nullptr || rasterOperation == 0) return 0;
  const HWND target = GetDlgItem(window, control);
  SIZE size{};
  if (target == nullptr || !bitmap_size(module, name, &size)) return 1;
  const HBITMAP bitmap = LoadBitmapW(reinterpret_cast<HINSTANCE>(module), name);
  if (bitmap == nullptr) return 1;
  RECT client{};
  GetClientRect(target, &client);
  POINT place{0, 0};
  BOOL fitting = TRUE;
  // Without centring, fitting stays TRUE and the bitmap is placed at the origin plus baseOffset.
  if (centre) fitting = CentreBitmapOffset(&client, &size, &place);
  if (baseOffset != nullptr) {
    place.x += baseOffset->x;
    place.y += baseOffset->y;
  }
  if (offset != nullptr) *offset = place;
  if (fits != nullptr) *fits = fitting;
  const HDC dc = GetDC(target);
  const HDC memory = dc != nullptr ? CreateCompatibleDC(dc) : nullptr;
  if (memory != nullptr) {
    const HGDIOBJ old = SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
    if (fitting) {
      BitBlt(dc, place.x, place.y, size.cx, size.cy, memory, 0, 0, rasterOperation);
    } else {
      // A bitmap that does not fit is stretched over the client area less one pixel on each side.
      StretchBlt(dc, 0, 0, client.right - 1, client.bottom - 1, memory, 0, 0, size.cx, size.cy, rasterOperation);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  if (dc != nullptr) ReleaseDC(target, dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  return 1;
}

void DrawOptionPicture(HWND window, SheetContext* context, int control) {
  if (context == nullptr || context->scModule == nullptr) return;
  const DRIVER_DEVMODE* devmode = context->scDevMode;
  const DWORD input = devmode->dmpSourceOption;
  const DWORD output = devmode->dmpOutputOption;
  const WCHAR* layers[4] = {};
  int count = 0;
  switch (copier_model_of(context->scModule)) {
    case CopierModel::M22:
    case CopierModel::M33:
      // Layers are added back to front: the unit chosen by input bit 1, then the unit for input
      // bit 4 or 8, then the output unit. A or B is added only when neither 4 nor 8 is set.
      layers[count++] = (input & 1) != 0 ? u"OP_UNITG_ED" : u"OP_UNITG_BE";
      if ((input & 4) != 0) layers[count++] = u"OP_UNITF2";
      else if ((input & 8) != 0) layers[count++] = u"OP_UNITF3";
      if ((output & kOutputFinisherSmall) != 0) layers[count++] = u"OP_UNITE";
      else if ((output & kOutputFinisherLarge) != 0) layers[count++] = u"OP_UNITD";
      else if ((output & kOutputUnitPlain) != 0) layers[count++] = u"OP_UNITC";
      if ((input & (4 | 8)) == 0) {
        const bool unit = (output & (kOutputFinisherSmall | kOutputFinisherLarge | kOutputUnitPlain)) != 0;
        layers[count++] = unit ? u"OP_UNITA" : u"OP_UNITB";
      }
      break;
    case CopierModel::M44:
      layers[count++] = (input & 1) != 0 ? u"OP_UNITK2_D" : u"OP_UNITK2";
      if ((input & 16) != 0) layers[count++] = u"OP_UNITJ";
      layers[count++] = (output & kOutputFinisherLarge) != 0 ? u"OP_UNITI" : u"OP_UNITH";
      break;
    case CopierModel::None:
      break;
  }
  // The control is first filled white. The first layer is copied and later layers are ANDed, so
  // their white pixels leave the earlier layers showing.
  FillControlColour(window, control, RGB(255, 255, 255));
  const HMODULE module = context->scModule->dialog_library;
  for (int layer = 0; layer < count; ++layer) {
    POINT offset{};
    BOOL fits = FALSE;
    DrawBitmapLayer(window, module, control, layers[layer], layer == 0 ? SRCCOPY : SRCAND, &offset, nullptr, TRUE,
                    &fits);
  }
}
