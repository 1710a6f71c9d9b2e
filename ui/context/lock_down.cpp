// The lock-down of page controls (see lock_down.h).
#include "ui/context/lock_down.h"

#include "ui/context/device_settings.h"

#include "rules/state_files.h"

#include <winplat/version.h>

#include <array>
#include <vector>

namespace {

// Ranges of ids, first to last.
struct IdRange {
  int first;
  int last;
};

// Ranges are inclusive and kept in their listed order, duplicates included, so {-1, -1} adds
// exactly one -1 marker for the group frames.
std::vector<int> expand(std::initializer_list<IdRange> ranges) {
  std::vector<int> ids;
  for (const IdRange& range : ranges) {
    for (int id = range.first; id <= range.last; ++id) ids.push_back(id);
  }
  return ids;
}

// The list is built once, on the first call, and lives for the rest of the process, which keeps
// the spans returned below valid.
const std::vector<int>& printer_ids() {
  static const std::vector<int> ids = expand({{305, 305}, {314, 317}, {319, 319}, {1251, 1275}, {1277, 1277},
                                              {1283, 1283}, {-1, -1}, {402, 407}, {1201, 1212}, {1602, 1635}});
  return ids;
}

const std::vector<int>& document_ids() {
  static const std::vector<int> ids = expand({{152, 167}, {169, 170}, {173, 185}, {108, 108}, {110, 118},
                                              {120, 120}, {122, 132}, {134, 134}, {136, 136}, {138, 138},
                                              {201, 212}, {607, 617}, {658, 660}, {665, 665}, {667, 678},
                                              {680, 687}, {703, 703}, {-1, -1},   {728, 744}, {746, 746},
                                              {768, 780}, {782, 782}, {808, 818}, {820, 820}, {858, 866},
                                              {873, 873}, {902, 908}, {919, 919}, {923, 927}, {935, 935},
                                              {939, 939}});
  return ids;
}

// Every id in this list also appears in the document list; it disables only those document
// controls under Terminal Services.
const std::vector<int>& terminal_ids() {
  static const std::vector<int> ids =
      expand({{808, 818}, {820, 820}, {858, 866}, {873, 873}, {134, 134}, {919, 919}});
  return ids;
}

// Disables every listed control the page has; the group frames share the id -1, so each of
// them is found by walking the page's children.
void disable_controls(HWND page, const std::vector<int>& ids) {
  for (const int id : ids) {
    if (id == -1) {
      for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == -1) EnableWindow(child, FALSE);
      }
      continue;
    }
    // Ids the page does not have are skipped, so one list serves every page that holds only some
    // of the controls.
    if (HWND control = GetDlgItem(page, id); control != nullptr) EnableWindow(control, FALSE);
  }
}

void show_picture(HWND page, int id, const WCHAR* name) {
  HWND control = GetDlgItem(page, id);
  if (control == nullptr) return;
  // The control's text is set to the given name and the whole control is repainted with its
  // background erased.
  SetWindowTextW(control, name);
  InvalidateRect(control, nullptr, TRUE);
}

}  // namespace

std::span<const int> printer_setting_controls() { return printer_ids(); }
std::span<const int> document_setting_controls() { return document_ids(); }
std::span<const int> terminal_services_controls() { return terminal_ids(); }

int LockDownPageControls(HWND page, SheetContext* context) {
  // A null context changes nothing and reports 0.
  if (context == nullptr) return 0;
  if (context->scMayWritePrinter == 0) {
    disable_controls(page, printer_ids());
    // The low byte of GetVersion is the major version, and below 5 is before Windows 2000; only
    // there, and only without permission, are the document controls disabled as well.
    const bool before_2000 = (GetVersion() & 0xFF) < 5;
    if (before_2000 && (context->scFlags & kSheetNoPermission) != 0) {
      disable_controls(page, document_ids());
      // The picture swaps happen only on the page holding control 153 or control 109.
      if (GetDlgItem(page, 153) != nullptr) {
        show_picture(page, 153, u"qty_mode1_d");
        show_picture(page, 154, u"qty_mode2_d");
        show_picture(page, 155, u"qty_mode3_d");
        show_picture(page, 156, u"qty_mode4_d");
      }
      if (GetDlgItem(page, 109) != nullptr) {
        show_picture(page, 109, u"ComputerDis");
        show_picture(page, 121, u"PrinterDis");
      }
    }
  }
  // The Terminal Services test runs whether or not the printer controls were locked, and only it
  // makes the result 1.
  if (!IsTerminalServices()) return 0;
  disable_controls(page, terminal_ids());
  // Besides disabling the controls, the sheet's own DEVMODE gets its overlay and watermark
  // defaults back.
  if (context->scDevMode != nullptr) uirules::restore_overlay_and_watermark_defaults(context->scDevMode);
  return 1;
}
