// PropertySheetW and page handles: a modal sheet of tabbed pages with OK, Cancel, Apply and Help.
//
// The order of events is what drivers rely on. A page handle made from a PSP_USECALLBACK record
// hears PSPCB_ADDREF at once. Only the start page is created when the sheet opens (PSPCB_CREATE,
// its dialog, PSN_SETACTIVE); the others are created on their first showing. OK and Apply ask the
// current page to let go (PSN_KILLACTIVE), then send PSN_APPLY to every created page in index
// order; a page that refuses keeps the sheet open. Closing destroys every page window first
// (index order), then the frame, and only then releases every handle (PSPCB_RELEASE), created or
// not, so that a callback freeing shared state never pulls it from under a living page.
#include "user/dialog.h"
#include "user/user_state.h"

#include <winplat/comctl.h>
#include <winplat/kernel.h>
#include <winplat/resources.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct PROPSHEETPAGE_HANDLE__ {
  PROPSHEETPAGEW page;
};

namespace {

using winplat::user::DialogItem;
using winplat::user::DialogTemplate;

struct Sheet {
  DWORD flags = 0;
  HWND frame = nullptr;
  std::vector<HPROPSHEETPAGE> handles;
  std::vector<HWND> pages;  // null until created
  std::vector<bool> changed;
  std::vector<std::optional<DialogTemplate>> templates;
  int current = -1;
  POINT page_origin{};  // the page area's corner in the frame's client, in dots
  SIZE page_size{};     // and its size: every page is stretched to it
};

// The frames that are property sheets, for the scripted user.
std::vector<Sheet*>& open_sheets() {
  static std::vector<Sheet*> sheets;
  return sheets;
}

Sheet* sheet_of(HWND frame) {
  for (Sheet* sheet : open_sheets()) {
    if (sheet->frame == frame) return sheet;
  }
  return nullptr;
}

std::optional<DialogTemplate> page_template(const PROPSHEETPAGEW& page) {
  if (page.dwFlags & PSP_DLGINDIRECT) {
    if (page.pResource == nullptr) return std::nullopt;
    const DWORD saved = GetLastError();
    SIZE_T size = GlobalSize(const_cast<void*>(page.pResource));
    SetLastError(saved);
    if (size == 0) size = 0x10000;
    return winplat::user::read_dialog_template({static_cast<const BYTE*>(page.pResource), size});
  }
  const HRSRC found = FindResourceW(page.hInstance, page.pszTemplate, RT_DIALOG);
  if (found == nullptr) return std::nullopt;
  const HGLOBAL loaded = LoadResource(page.hInstance, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(page.hInstance, found);
  if (data == nullptr || size == 0) return std::nullopt;
  return winplat::user::read_dialog_template({static_cast<const BYTE*>(data), size});
}

std::u16string page_title(const PROPSHEETPAGEW& page, const std::optional<DialogTemplate>& tmpl) {
  if ((page.dwFlags & PSP_USETITLE) && page.pszTitle != nullptr) {
    if (!IS_INTRESOURCE(page.pszTitle)) return page.pszTitle;
    WCHAR text[256] = {};
    LoadStringW(page.hInstance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(page.pszTitle)), text, 256);
    return text;
  }
  return tmpl ? tmpl->title : std::u16string();
}

LRESULT notify(Sheet& sheet, HWND page, UINT code, LPARAM param) {
  PSHNOTIFY note{};
  note.hdr.hwndFrom = sheet.frame;
  note.hdr.idFrom = 0;
  note.hdr.code = code;
  note.lParam = param;
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&note));
}

void update_buttons(Sheet& sheet) {
  const bool any_changed = std::find(sheet.changed.begin(), sheet.changed.end(), true) != sheet.changed.end();
  EnableWindow(GetDlgItem(sheet.frame, IDC_PSAPPLYNOW), any_changed ? TRUE : FALSE);
  const bool help = sheet.current >= 0 && (sheet.handles[sheet.current]->page.dwFlags & PSP_HASHELP) != 0;
  EnableWindow(GetDlgItem(sheet.frame, IDHELP), help ? TRUE : FALSE);
}

// Creates page i; false when its callback refuses or its template cannot be made.
bool create_page(Sheet& sheet, int index) {
  PROPSHEETPAGEW* record = &sheet.handles[index]->page;
  if ((record->dwFlags & PSP_USECALLBACK) && record->pfnCallback != nullptr) {
    if (record->pfnCallback(nullptr, PSPCB_CREATE, record) == 0) return false;
  }
  if (!sheet.templates[index]) return false;
  DialogTemplate tmpl = *sheet.templates[index];
  // Page templates are written disabled and hidden, as pop-ups or children; the sheet makes each
  // an enabled child of its page area.
  tmpl.style = (tmpl.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE | WS_DISABLED)) | WS_CHILD | DS_CONTROL;
  tmpl.x = 0;
  tmpl.y = 0;
  const HWND page = winplat::user::create_dialog(record->hInstance, tmpl, sheet.frame, record->pfnDlgProc,
                                                 reinterpret_cast<LPARAM>(record), record, false);
  if (page == nullptr) return false;
  // The page follows the tabs, so that the keyboard walks tabs, page, then the buttons.
  const HWND last_tab = GetDlgItem(sheet.frame, IDC_PSTAB_FIRST + static_cast<int>(sheet.handles.size()) - 1);
  SetWindowPos(page, last_tab, sheet.page_origin.x, sheet.page_origin.y, sheet.page_size.cx, sheet.page_size.cy, 0);
  sheet.pages[index] = page;
  return true;
}

HWND tab_of(const Sheet& sheet, int index) { return GetDlgItem(sheet.frame, IDC_PSTAB_FIRST + index); }

bool is_tab(const Sheet& sheet, HWND hwnd) {
  const int id = GetDlgCtrlID(hwnd);
  return hwnd != nullptr && GetParent(hwnd) == sheet.frame && id >= IDC_PSTAB_FIRST &&
         id < IDC_PSTAB_FIRST + static_cast<int>(sheet.handles.size());
}

// The current page's tab is drawn pressed in, the others raised, whichever has the focus. The
// tabs are one stop for Tab, as a tab strip is: the current one.
void mark_current_tab(const Sheet& sheet) {
  for (std::size_t index = 0; index < sheet.handles.size(); ++index) {
    const HWND tab = tab_of(sheet, static_cast<int>(index));
    const bool current = static_cast<int>(index) == sheet.current;
    SendMessageW(tab, BM_SETCHECK, current ? BST_CHECKED : BST_UNCHECKED, 0);
    const LONG_PTR style = GetWindowLongPtrW(tab, GWL_STYLE);
    SetWindowLongPtrW(tab, GWL_STYLE, current ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  }
}

// Shows page i (creating it when needed) and makes it current; false when it cannot be created.
// The focus never stays on a page that is hidden: it moves to the new page's first tab stop (its
// tab when it has none).
bool show_page(Sheet& sheet, int index) {
  if (index < 0 || index >= static_cast<int>(sheet.handles.size())) return false;
  const HWND old_page = sheet.current >= 0 && sheet.current != index ? sheet.pages[sheet.current] : nullptr;
  const bool focus_was_on_page = old_page != nullptr && IsChild(old_page, GetFocus());
  if (sheet.pages[index] == nullptr && !create_page(sheet, index)) return false;
  if (old_page != nullptr) ShowWindow(old_page, SW_HIDE);
  sheet.current = index;
  mark_current_tab(sheet);
  ShowWindow(sheet.pages[index], SW_SHOW);
  notify(sheet, sheet.pages[index], PSN_SETACTIVE, 0);
  update_buttons(sheet);
  if (focus_was_on_page && sheet.current == index && IsWindow(sheet.pages[index]) && !IsChild(sheet.pages[index], GetFocus())) {
    const HWND first = GetNextDlgTabItem(sheet.pages[index], nullptr, FALSE);
    SendMessageW(sheet.frame, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first != nullptr ? first : tab_of(sheet, index)), TRUE);
  }
  return true;
}

// A tab's click: the current page must let go first.
void switch_to(Sheet& sheet, int index) {
  if (index == sheet.current) return;
  if (sheet.current >= 0 && notify(sheet, sheet.pages[sheet.current], PSN_KILLACTIVE, 0) != 0) return;
  if (!show_page(sheet, index) && sheet.current >= 0) {
    notify(sheet, sheet.pages[sheet.current], PSN_SETACTIVE, 0);
  }
}

// OK (closing) or Apply: true when every created page accepted.
bool apply_pages(Sheet& sheet, bool closing) {
  if (sheet.current >= 0 && notify(sheet, sheet.pages[sheet.current], PSN_KILLACTIVE, 0) != 0) return false;
  for (std::size_t index = 0; index < sheet.pages.size(); ++index) {
    const HWND page = sheet.pages[index];
    if (page == nullptr) continue;
    const LRESULT answer = notify(sheet, page, PSN_APPLY, closing ? TRUE : FALSE);
    if (answer == PSNRET_INVALID) {
      if (static_cast<int>(index) != sheet.current) {
        ShowWindow(sheet.pages[sheet.current], SW_HIDE);
        sheet.current = static_cast<int>(index);
        mark_current_tab(sheet);
        ShowWindow(page, SW_SHOW);
        notify(sheet, page, PSN_SETACTIVE, 0);
        update_buttons(sheet);
      }
      return false;
    }
    if (answer == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  return true;
}

void close_sheet(Sheet& sheet, INT_PTR result) {
  for (HWND& page : sheet.pages) {
    if (page != nullptr) DestroyWindow(page);
    page = nullptr;
  }
  sheet.current = -1;
  EndDialog(sheet.frame, result);
}

// The sheet's own keys: Ctrl+Tab and Ctrl+Page Down go to the next page, Ctrl+Shift+Tab and
// Ctrl+Page Up to the one before (wrapping), wherever the focus is; on the tabs, the arrows do the
// same and the focus follows onto the new page's tab.
bool sheet_keys(HWND frame, const MSG& msg) {
  Sheet* sheet = sheet_of(frame);
  if (sheet == nullptr || sheet->current < 0) return false;
  const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool on_tab = is_tab(*sheet, msg.hwnd);
  int step = 0;
  if (control && msg.wParam == VK_TAB) {
    step = shift ? -1 : 1;
  } else if (control && (msg.wParam == VK_NEXT || msg.wParam == VK_PRIOR)) {
    step = msg.wParam == VK_NEXT ? 1 : -1;
  } else if (!control && on_tab && (msg.wParam == VK_LEFT || msg.wParam == VK_UP || msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN)) {
    step = msg.wParam == VK_LEFT || msg.wParam == VK_UP ? -1 : 1;
  }
  if (step == 0) return false;
  const int count = static_cast<int>(sheet->handles.size());
  switch_to(*sheet, (sheet->current + step + count) % count);
  if (on_tab && IsWindow(frame)) SendMessageW(frame, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tab_of(*sheet, sheet->current)), TRUE);
  return true;
}

INT_PTR CALLBACK frame_procedure(HWND frame, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* sheet = reinterpret_cast<Sheet*>(lparam);
    SetWindowLongPtrW(frame, DWLP_USER, lparam);
    sheet->frame = frame;
    return FALSE;
  }
  auto* sheet = reinterpret_cast<Sheet*>(GetWindowLongPtrW(frame, DWLP_USER));
  if (sheet == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == IDOK) {
        if (apply_pages(*sheet, true)) close_sheet(*sheet, 1);
      } else if (id == IDCANCEL) {
        for (HWND page : sheet->pages) {
          if (page != nullptr) notify(*sheet, page, PSN_RESET, 0);
        }
        close_sheet(*sheet, 0);
      } else if (id == IDC_PSAPPLYNOW) {
        if (apply_pages(*sheet, false)) {
          std::fill(sheet->changed.begin(), sheet->changed.end(), false);
          update_buttons(*sheet);
        }
      } else if (id == IDHELP) {
        if (sheet->current >= 0) notify(*sheet, sheet->pages[sheet->current], PSN_HELP, 0);
      } else if (id >= IDC_PSTAB_FIRST && id < IDC_PSTAB_FIRST + static_cast<int>(sheet->handles.size())) {
        switch_to(*sheet, id - IDC_PSTAB_FIRST);
      }
      return TRUE;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED:
      for (std::size_t index = 0; index < sheet->pages.size(); ++index) {
        if (sheet->pages[index] != nullptr && sheet->pages[index] == reinterpret_cast<HWND>(wparam)) {
          sheet->changed[index] = message == PSM_CHANGED;
        }
      }
      update_buttons(*sheet);
      return TRUE;
    case PSM_SETCURSEL:
      switch_to(*sheet, static_cast<int>(wparam));
      SetWindowLongPtrW(frame, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongPtrW(frame, DWLP_MSGRESULT,
                        reinterpret_cast<LONG_PTR>(sheet->current >= 0 ? sheet->pages[sheet->current] : nullptr));
      return TRUE;
    default:
      return FALSE;
  }
}

DialogItem button_item(DWORD id, std::u16string title, int x, int y, int cx, int cy, DWORD style) {
  DialogItem item;
  item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style;
  item.x = static_cast<short>(x);
  item.y = static_cast<short>(y);
  item.cx = static_cast<short>(cx);
  item.cy = static_cast<short>(cy);
  item.id = id;
  item.cls.ordinal = 0x80;  // Button
  item.title.name = std::move(title);
  return item;
}

// The page area in dialog units: room for the largest page, and no less than the usual minimum.
SIZE page_area_units(const Sheet& sheet) {
  SIZE area{212, 188};
  for (const auto& tmpl : sheet.templates) {
    if (!tmpl) continue;
    area.cx = std::max<LONG>(area.cx, tmpl->cx);
    area.cy = std::max<LONG>(area.cy, tmpl->cy);
  }
  return area;
}

// The frame: tabs wrapped into rows over the page area, the buttons below it, right-aligned. The
// frame takes the first page's font, so that the page area measured in its dialog units fits
// every page.
DialogTemplate frame_template(const Sheet& sheet, const std::vector<std::u16string>& titles, std::u16string caption,
                              DWORD header_flags, int& page_x, int& page_y) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.title = std::move(caption);
  t.point_size = 8;
  t.face = u"MS Shell Dlg";
  const auto& first = sheet.templates.front();
  if (first && (first->style & DS_SETFONT)) {
    t.face = first->face;
    t.point_size = first->point_size;
  }
  const SIZE area = page_area_units(sheet);
  const int page_cx = area.cx;
  const int page_cy = area.cy;
  constexpr int margin = 4;
  constexpr int tab_height = 12;
  int x = margin;
  int y = margin;
  for (std::size_t index = 0; index < titles.size(); ++index) {
    const int width = std::max(32, static_cast<int>(titles[index].size()) * 4 + 10);
    if (x > margin && x + width > margin + page_cx) {
      x = margin;
      y += tab_height;
    }
    // A push-like check box that only the sheet checks: the current tab shows pressed in. The
    // tabs are a group of their own, and so are the buttons.
    t.items.push_back(button_item(IDC_PSTAB_FIRST + static_cast<DWORD>(index), titles[index], x, y, width, tab_height,
                                  BS_CHECKBOX | BS_PUSHLIKE | (index == 0 ? WS_GROUP : 0)));
    x += width;
  }
  page_x = margin;
  page_y = y + tab_height + 2;
  const int buttons_y = page_y + page_cy + 4;
  constexpr int button_cx = 50;
  constexpr int button_cy = 14;
  std::vector<std::pair<DWORD, std::u16string>> buttons = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
  buttons.emplace_back(IDC_PSAPPLYNOW, u"&Apply");
  if (header_flags & PSH_HASHELP) buttons.emplace_back(IDHELP, u"Help");
  int bx = margin + page_cx - static_cast<int>(buttons.size()) * (button_cx + 4) + 4;
  for (const auto& [id, text] : buttons) {
    DialogItem item = button_item(id, text, bx, buttons_y, button_cx, button_cy,
                                  id == IDOK ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON);
    // An Apply the header asks to hide is still there for PSM_CHANGED to enable, unseen.
    if (id == IDC_PSAPPLYNOW && (header_flags & PSH_NOAPPLYNOW)) item.style &= ~(WS_VISIBLE | WS_TABSTOP);
    t.items.push_back(std::move(item));
    bx += button_cx + 4;
  }
  t.cx = static_cast<short>(page_cx + 2 * margin);
  t.cy = static_cast<short>(buttons_y + button_cy + margin);
  return t;
}

}  // namespace

namespace winplat::testing {

WINPLAT_EXPORT bool is_property_sheet(HWND window) { return sheet_of(window) != nullptr; }

WINPLAT_EXPORT HWND current_sheet_page(HWND sheet) {
  const Sheet* found = sheet_of(sheet);
  return found != nullptr && found->current >= 0 ? found->pages[found->current] : nullptr;
}

WINPLAT_EXPORT std::vector<std::u16string> sheet_tab_titles(HWND sheet) {
  std::vector<std::u16string> titles;
  const Sheet* found = sheet_of(sheet);
  if (found == nullptr) return titles;
  for (std::size_t index = 0; index < found->handles.size(); ++index) {
    WCHAR text[256] = {};
    GetDlgItemTextW(sheet, IDC_PSTAB_FIRST + static_cast<int>(index), text, 256);
    titles.emplace_back(text);
  }
  return titles;
}

}  // namespace winplat::testing

// ---- Exports -----------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT void WINAPI InitCommonControls(void) {}

extern "C" WINPLAT_EXPORT HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW lppsp) {
  if (lppsp == nullptr || lppsp->dwSize < PROPSHEETPAGEW_V1_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* handle = new (std::nothrow) PROPSHEETPAGE_HANDLE__{};
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  handle->page = *lppsp;
  // Records of the older size end before the header titles.
  if (lppsp->dwSize < 48 && lppsp->dwSize != sizeof(PROPSHEETPAGEW)) {
    handle->page.pszHeaderTitle = nullptr;
    handle->page.pszHeaderSubTitle = nullptr;
  }
  if ((handle->page.dwFlags & PSP_USECALLBACK) && handle->page.pfnCallback != nullptr) {
    handle->page.pfnCallback(nullptr, PSPCB_ADDREF, &handle->page);
  }
  return handle;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage) {
  if (hPSPage == nullptr) return FALSE;
  if ((hPSPage->page.dwFlags & PSP_USECALLBACK) && hPSPage->page.pfnCallback != nullptr) {
    hPSPage->page.pfnCallback(nullptr, PSPCB_RELEASE, &hPSPage->page);
  }
  delete hPSPage;
  return TRUE;
}

extern "C" WINPLAT_EXPORT INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph) {
  if (lppsph == nullptr || lppsph->dwSize < 40) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto sheet = std::make_unique<Sheet>();
  sheet->flags = lppsph->dwFlags;
  // The handles: made here from an array of records, or the caller's, which the sheet owns now.
  for (UINT index = 0; index < lppsph->nPages; ++index) {
    HPROPSHEETPAGE handle = nullptr;
    if (lppsph->dwFlags & PSH_PROPSHEETPAGE) {
      // dwSize counts the record on the 32-bit platform; here the records lie at their native size,
      // or further apart when the caller's records carry data of their own behind them.
      const std::size_t stride = std::max<std::size_t>(sizeof(PROPSHEETPAGEW), lppsph->ppsp->dwSize);
      const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(reinterpret_cast<const BYTE*>(lppsph->ppsp) +
                                                                   std::size_t{index} * stride);
      handle = CreatePropertySheetPageW(record);
    } else {
      handle = lppsph->phpage[index];
    }
    if (handle != nullptr) sheet->handles.push_back(handle);
  }
  const auto release_all = [&sheet] {
    for (HPROPSHEETPAGE handle : sheet->handles) DestroyPropertySheetPage(handle);
    sheet->handles.clear();
  };
  if (sheet->handles.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::vector<std::u16string> titles;
  for (HPROPSHEETPAGE handle : sheet->handles) {
    sheet->templates.push_back(page_template(handle->page));
    titles.push_back(page_title(handle->page, sheet->templates.back()));
  }
  sheet->pages.assign(sheet->handles.size(), nullptr);
  sheet->changed.assign(sheet->handles.size(), false);

  std::u16string caption = lppsph->pszCaption != nullptr && !IS_INTRESOURCE(lppsph->pszCaption) ? lppsph->pszCaption : u"";
  if (lppsph->dwFlags & PSH_PROPTITLE) caption += u" Properties";
  int page_x = 0;
  int page_y = 0;
  const DialogTemplate frame = frame_template(*sheet, titles, caption, lppsph->dwFlags, page_x, page_y);
  open_sheets().push_back(sheet.get());
  const auto forget = [&sheet] {
    auto& sheets = open_sheets();
    sheets.erase(std::remove(sheets.begin(), sheets.end(), sheet.get()), sheets.end());
  };
  const HWND window = winplat::user::create_dialog(nullptr, frame, lppsph->hwndParent, frame_procedure,
                                                   reinterpret_cast<LPARAM>(sheet.get()), sheet.get(), true);
  if (window == nullptr) {
    forget();
    release_all();
    return -1;
  }
  winplat::user::peek_window(window)->dialog->key_filter = sheet_keys;
  const SIZE units = page_area_units(*sheet);
  RECT area{page_x, page_y, page_x + units.cx, page_y + units.cy};
  MapDialogRect(window, &area);
  sheet->page_origin = {area.left, area.top};
  sheet->page_size = {area.right - area.left, area.bottom - area.top};

  UINT start = 0;
  if ((lppsph->dwFlags & PSH_USEPSTARTPAGE) == 0 && lppsph->nStartPage < sheet->handles.size()) start = lppsph->nStartPage;
  if (!show_page(*sheet, static_cast<int>(start))) {
    // The start page cannot be made: the first one that can opens the sheet.
    bool shown = false;
    for (std::size_t index = 0; index < sheet->handles.size() && !shown; ++index) {
      shown = index != start && show_page(*sheet, static_cast<int>(index));
    }
    if (!shown) {
      DestroyWindow(window);
      forget();
      release_all();
      return -1;
    }
  }
  const INT_PTR result = winplat::user::run_modal(window, lppsph->hwndParent, false);
  for (HWND page : sheet->pages) {
    if (page != nullptr && IsWindow(page)) DestroyWindow(page);
  }
  forget();
  release_all();
  return result > 0 ? 1 : 0;
}
