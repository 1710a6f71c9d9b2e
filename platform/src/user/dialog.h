// The dialog manager's records: a template as read, and the state of a dialog window.
#pragma once

#include <winplat/user.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winplat::user {

// A class, title or menu as a template gives it: a string, or an ordinal (0xFFFF, then a WORD).
struct NameOrOrdinal {
  std::u16string name;
  std::optional<WORD> ordinal;
  bool empty() const { return !ordinal && name.empty(); }
};

struct DialogItem {
  DWORD help_id = 0;
  DWORD style = 0;
  DWORD exstyle = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  DWORD id = 0;
  NameOrOrdinal cls;
  NameOrOrdinal title;
  std::vector<BYTE> data;  // creation data, the size WORD first
};

struct DialogTemplate {
  bool extended = false;
  DWORD help_id = 0;
  DWORD style = 0;
  DWORD exstyle = 0;
  short x = 0;
  short y = 0;
  short cx = 0;
  short cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal cls;
  std::u16string title;
  WORD point_size = 0;
  WORD weight = 0;
  BYTE italic = 0;
  BYTE charset = 0;
  std::u16string face;
  std::vector<DialogItem> items;
};

// Reads a template of either form; nothing when it is malformed or runs past the bytes.
std::optional<DialogTemplate> read_dialog_template(std::span<const BYTE> bytes);

struct DialogState {
  HFONT font = nullptr;
  SIZE base_units{6, 13};
  WORD default_id = 0;
  HWND saved_focus = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  const void* source = nullptr;  // the template it was made from
  // Keys a dialog takes before the dialog keyboard does (a property sheet's Ctrl+Tab); true when
  // it took the key.
  bool (*key_filter)(HWND dialog, const MSG& msg) = nullptr;
};

// Makes a dialog from a template already read: the window, WM_SETFONT, its controls, then
// WM_INITDIALOG. NULL on failure.
HWND create_dialog(HINSTANCE instance, const DialogTemplate& tmpl, HWND parent, DLGPROC proc, LPARAM param,
                   const void* source, bool modal);
// Runs a modal loop for a dialog made with create_dialog(..., modal = true): disables the owner,
// shows the dialog, pumps until EndDialog, and destroys it.
INT_PTR run_modal(HWND dialog, HWND owner, bool message_box);

// Atoms of the predefined classes (Button ... ComboBox) by their template ordinals 0x80-0x85.
LPCWSTR predefined_class_name(WORD ordinal);

// The dialog font: "MS Shell Dlg" at 8 points (96 dpi), the dialogs' whose template names no font,
// and the captions'. Kept for the process.
HFONT system_dialog_font();
// Its base units: GetDialogBaseUnits, and the dialogs whose template names no font.
SIZE system_base_units();

// The focus moved between windows (either may be NULL): the dialogs holding them show their
// default push button again.
void dialog_focus_moved(HWND from, HWND to);

}  // namespace winplat::user
