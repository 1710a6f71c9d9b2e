// Which trays of a copier model's option page are present: the duplex unit takes the base
// tray's place unless a feed unit sits below it, the feed units (input options 4 and 8) bring
// option trays 1 to 3, the large-capacity tray (input option 16) option tray 4, and the special
// tray is never recorded here.
#include "ui/pages/tray_controls.h"

#include "ui/checks/copier_checks.h"
#include "ui/context/lock_down.h"
#include "ui/copier/tray_tables.h"

#include <winplat/user_controls.h>

namespace {

constexpr int kAvailableList = 1253;
constexpr int kInstalledList = 1257;
constexpr int kFirstTrayLabel = 1259;
constexpr int kFirstMediaCombo = 1271;  // base tray, option trays 1 to 4 (M44 only)

constexpr DWORD kFeedUnitOne = 0x04;
constexpr DWORD kFeedUnitTwo = 0x08;

void enable(HWND window, int control, bool on) {
  if (const HWND item = GetDlgItem(window, control)) EnableWindow(item, on ? TRUE : FALSE);
}

void set_bit(WORD& word, WORD bit, bool on) { word = static_cast<WORD>(on ? word | bit : word & ~bit); }

// The row of a control: 0 base tray .. 4 option tray 4, 5 special tray; -1 for none.
int tray_row_of(int control) {
  if (control >= kFirstTrayLabel && control < kFirstTrayLabel + kTrayComboCount) return control - kFirstTrayLabel;
  if (control >= kTrayComboFirst && control <= kTrayComboSpecial) return control - kTrayComboFirst;
  return -1;
}

}  // namespace

BOOL UpdateTrayControl(HWND window, int control, SheetContext* context) {
  if (context == nullptr) return FALSE;
  if (control == kAvailableList || control == kInstalledList) {
    const bool lines = SendDlgItemMessageW(window, control, LB_GETCOUNT, 0, 0) > 0;
    enable(window, control, lines);
    return lines ? TRUE : FALSE;
  }
  const int row = tray_row_of(control);
  if (row < 0) return FALSE;
  DRIVER_DEVMODE* devmode = context->scDevMode;
  const DWORD input = devmode->dmpSourceOption;
  const bool duplex = TestOptionBit(context, 3) != 0;
  const bool feed_unit = (input & (kFeedUnitOne | kFeedUnitTwo)) != 0;
  const bool two_trays = (input & kFeedUnitTwo) != 0;
  const bool finishing = copier_model_of(context->scModule) == CopierModel::M44;
  bool present = false;
  switch (row) {
    case 0:
      present = !duplex || feed_unit;
      set_bit(devmode->dmpTrayField[0], 1, present);
      if (finishing) enable(window, kFirstMediaCombo, false);
      break;
    case 1:
      present = feed_unit;
      set_bit(devmode->dmpTrayField[1], 0x1, present);
      if (finishing) enable(window, kFirstMediaCombo + 1, duplex);
      break;
    case 2:
      present = duplex ? two_trays : feed_unit;
      set_bit(devmode->dmpTrayField[1], 0x2, present);
      if (finishing) enable(window, kFirstMediaCombo + 2, present);
      break;
    case 3:
      present = !duplex && two_trays;
      set_bit(devmode->dmpTrayField[1], 0x4, present);
      if (finishing) enable(window, kFirstMediaCombo + 3, !duplex);
      break;
    case 4:
      present = TestOptionBit(context, 4) != 0;
      set_bit(devmode->dmpTrayField[1], 0x8, present);
      if (finishing) enable(window, kFirstMediaCombo + 4, false);
      break;
    default:
      devmode->dmpTrayField[2] = 1;
      break;
  }
  enable(window, kFirstTrayLabel + row, present);
  enable(window, kTrayComboFirst + row, present);
  return present ? TRUE : FALSE;
}

void UpdateTrayControls(HWND window, SheetContext* context) {
  if (context == nullptr) return;
  UpdateTrayControl(window, kAvailableList, context);
  UpdateTrayControl(window, kInstalledList, context);
  for (int row = 0; row < 5; ++row) UpdateTrayControl(window, kTrayComboFirst + row, context);
  const CopierModel model = copier_model_of(context->scModule);
  if (model == CopierModel::M33 || model == CopierModel::M44) enable(window, kTrayComboSpecial, false);
  LockDownPageControls(window, context);
}
