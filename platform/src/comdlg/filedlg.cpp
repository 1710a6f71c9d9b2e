// The classic file dialogs: GetOpenFileNameW and GetSaveFileNameW on the dialog manager. The
// dialog is our own template, or the caller's (OFN_ENABLETEMPLATE, OFN_ENABLETEMPLATEHANDLE),
// which replaces it whole; controls the caller's template lacks are simply not served. A hook
// (OFN_ENABLEHOOK) sees every message before the dialog does, WM_INITDIALOG after the controls
// are filled and with the OPENFILENAMEW as lParam; a hook answering TRUE keeps the message from
// the dialog.
#include "common/text.h"
#include "files/path.h"
#include "user/dialog.h"
#include "user/user_state.h"

#include <winplat/comdlg.h>
#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/resources.h>
#include <winplat/testing/file_dialog.h>
#include <winplat/user.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using winplat::user::DialogItem;
using winplat::user::DialogTemplate;

// The extended error of this thread's latest file dialog call. run_file_dialog clears it on entry
// and CommDlgExtendedError reads it, so each thread sees only its own last result.
thread_local DWORD last_error = 0;

// One entry of lpstrFilter: the text shown in the type list and its patterns, already split at
// semicolons.
struct Filter {
  std::u16string description;
  std::vector<std::u16string> patterns;
};

// The state of one running dialog. It lives on run_file_dialog's stack for the whole modal loop;
// ofn is the caller's record, which choose fills with the result.
struct FileDialog {
  OPENFILENAMEW* ofn = nullptr;
  // True for GetSaveFileNameW; it only decides whether the overwrite prompt can appear.
  bool save = false;
  std::vector<Filter> filters;
  std::vector<std::u16string> patterns;  // of the file type chosen now
  std::u16string folder;                 // X:\ or X:\dir, as the path mapping gives it
  DWORD error = 0;                       // ends the dialog with FALSE and this extended error
  bool hook_started = false;             // the hook has had its WM_INITDIALOG
};

// The open file dialogs by window (the hook owns DWLP_USER, so the dialog's state lives here).
std::map<HWND, FileDialog*>& open_dialogs() {
  // Entries are added at WM_INITDIALOG and erased by run_file_dialog, which matches them by state
  // pointer after the loop ends or creation fails.
  static std::map<HWND, FileDialog*> dialogs;
  return dialogs;
}

// Null for any window that is not a running file dialog, including this dialog before its
// WM_INITDIALOG.
FileDialog* dialog_state(HWND hwnd) {
  const auto found = open_dialogs().find(hwnd);
  return found == open_dialogs().end() ? nullptr : found->second;
}

// Folds only the ASCII capitals; every other character comes back unchanged.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Equal length and equal after folding, so "TXT" matches "txt".
bool same_text(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

bool has_wildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// Splits at ';', trims spaces and drops empty pieces: " *.txt ; ;*.doc" gives "*.txt" and "*.doc".
// An empty or all-blank list gives "*.*".
std::vector<std::u16string> split_patterns(std::u16string_view list) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // Running while start <= size takes the piece after the last ';', or the whole list when it has
  // none; npos from find is clamped to the size.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(u';', start), list.size());
    std::u16string_view one = list.substr(start, end - start);
    while (!one.empty() && one.front() == u' ') one.remove_prefix(1);
    while (!one.empty() && one.back() == u' ') one.remove_suffix(1);
    if (!one.empty()) out.emplace_back(one);
    start = end + 1;
  }
  if (out.empty()) out.emplace_back(u"*.*");
  return out;
}

// NUL-separated pairs of description and patterns, ending in two NULs.
std::vector<Filter> read_filters(LPCWSTR list) {
  std::vector<Filter> out;
  // Without a filter list there are no filters, and initialise lists everything with "*.*".
  if (list == nullptr) return out;
  const char16_t* p = list;
  while (*p != 0) {
    const std::u16string description = p;
    p += description.size() + 1;
    const std::u16string patterns = p;
    // Steps past the patterns' NUL, but not when the patterns are empty and p already sits on a
    // NUL. "Text\0*.txt\0\0" leaves p on the final NUL and ends the loop.
    p += patterns.size() + (*p != 0 || !patterns.empty() ? 1 : 0);
    out.push_back({description, split_patterns(patterns)});
    // A description without patterns is kept with "*.*", but it ends the reading, because its NUL
    // may be the list's last.
    if (patterns.empty()) break;
  }
  return out;
}

// Rejoins patterns with ';' and no spaces: {"*.txt", "*.doc"} gives "*.txt;*.doc".
std::u16string joined(const std::vector<std::u16string>& patterns) {
  std::u16string out;
  for (const auto& p : patterns) {
    if (!out.empty()) out += u';';
    out += p;
  }
  return out;
}

// "C:" becomes "C:\"; "C:\" is left as it is.
std::u16string with_slash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

// A folder's OS path made whole: the mapped form, or nothing when it is not an existing folder.
std::optional<std::u16string> existing_folder(std::u16string_view path) {
  const std::u16string text(path);
  // The caller's last error is saved and restored, so a probe of a missing folder leaves no error
  // behind for the application.
  const DWORD saved = GetLastError();
  const auto mapped = winplat::files::map_path(text.c_str());
  const DWORD attributes = mapped ? GetFileAttributesW(mapped->full.c_str()) : INVALID_FILE_ATTRIBUTES;
  SetLastError(saved);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return mapped->full;
}

// The names in a folder on disk (never the root's own dot-folders), sorted.
std::vector<std::u16string> folder_entries(const std::u16string& folder, bool folders) {
  std::vector<std::u16string> out;
  const auto mapped = winplat::files::map_path(folder.c_str());
  if (!mapped) return out;
  std::error_code ec;
  // The error_code overloads keep an unreadable folder from throwing; the listing stops at the
  // first error and keeps what it has.
  for (std::filesystem::directory_iterator it(mapped->host, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Every name that begins with a dot is skipped, folders and files alike.
    if (name.empty() || name[0] == '.') continue;
    // Picks directories or plain entries by the folders flag; an entry whose kind cannot be read
    // counts as not a directory.
    if (it->is_directory(ec) != folders) continue;
    // Each byte of the host name is widened to one char16_t.
    out.emplace_back(name.begin(), name.end());
  }
  // Sorted by code unit, so capitals come before lower-case letters.
  std::sort(out.begin(), out.end());
  return out;
}

std::u16string item_text(HWND dialog, int id) {
  // Text longer than MAX_PATH characters is cut off.
  WCHAR buffer[MAX_PATH + 1] = {};
  GetDlgItemTextW(dialog, id, buffer, MAX_PATH + 1);
  return buffer;
}

// Serves both list boxes and combo boxes through the message pair passed in. A negative length (an
// error) gives empty text; the buffer has room for the terminator and is trimmed at the first NUL.
std::u16string list_text(HWND list, UINT get_text, UINT get_length, WPARAM index) {
  const LRESULT length = SendMessageW(list, get_length, index, 0);
  if (length < 0) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  SendMessageW(list, get_text, index, reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Fills the folder label, the folder list (the path's steps, then the folders inside), the file
// list and the drive list from the current folder and file type.
void show_folder(HWND dialog, FileDialog& fd) {
  std::u16string label = fd.folder;
  for (char16_t& c : label) c = fold(c);
  SetDlgItemTextW(dialog, stc1, label.c_str());

  if (const HWND files = GetDlgItem(dialog, lst1)) {
    SendMessageW(files, LB_RESETCONTENT, 0, 0);
    for (const auto& name : folder_entries(fd.folder, false)) {
      // A file is listed when any of the current type's patterns matches its name.
      if (std::any_of(fd.patterns.begin(), fd.patterns.end(), [&](const auto& p) { return winplat::text::matches_file_pattern(p, name); })) {
        SendMessageW(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
      }
    }
  }
  if (const HWND folders = GetDlgItem(dialog, lst2)) {
    SendMessageW(folders, LB_RESETCONTENT, 0, 0);
    // Step 0 is the drive's root; each later step one folder deeper.
    std::u16string root = fd.folder.substr(0, 3);
    for (char16_t& c : root) c = fold(c);
    SendMessageW(folders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(root.c_str()));
    // For "C:\data\old" the list gets "c:\", "data" and "old", then the subfolders; current ends
    // at 2, the last step, which is selected.
    std::u16string_view rest = std::u16string_view(fd.folder).substr(std::min<std::size_t>(3, fd.folder.size()));
    // Starting at 0 selects the root when the folder is the drive's root itself.
    LRESULT current = 0;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(u'\\'), rest.size());
      std::u16string step(rest.substr(0, end));
      for (char16_t& c : step) c = fold(c);
      current = SendMessageW(folders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(step.c_str()));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    // Subfolders follow the steps, so open_highlighted_folder can tell the two apart by index.
    for (const auto& name : folder_entries(fd.folder, true)) {
      SendMessageW(folders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SendMessageW(folders, LB_SETCURSEL, static_cast<WPARAM>(current), 0);
  }
  if (const HWND drives = GetDlgItem(dialog, cmb2)) {
    SendMessageW(drives, CB_RESETCONTENT, 0, 0);
    const auto root = winplat::files::map_path(u"C:\\");
    std::error_code ec;
    if (root) {
      std::vector<std::u16string> letters;
      for (std::filesystem::directory_iterator it(root->host.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z' && it->is_directory(ec)) {
          letters.push_back(std::u16string(1, static_cast<char16_t>(name[0])) + u":");
        }
      }
      std::sort(letters.begin(), letters.end());
      for (const auto& letter : letters) {
        const LRESULT at = SendMessageW(drives, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(letter.c_str()));
        // Selects the drive whose letter matches the folder's, with ASCII case folded.
        if (fold(letter[0]) == fold(fd.folder[0])) SendMessageW(drives, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
      }
    }
  }
}

// Does no check of its own; every caller passes a folder that existing_folder has confirmed.
void change_folder(HWND dialog, FileDialog& fd, const std::u16string& folder) {
  fd.folder = folder;
  show_folder(dialog, fd);
}

// The folder the folder list highlights made current: one of the path's steps (they come first),
// else a folder inside the current one.
void open_highlighted_folder(HWND dialog, FileDialog& fd) {
  const HWND folders = GetDlgItem(dialog, lst2);
  const LRESULT at = SendMessageW(folders, LB_GETCURSEL, 0, 0);
  // With nothing highlighted nothing happens.
  if (at < 0) return;
  // Rebuilds the steps the way show_folder lists them, so the indexes agree. "C:\data\old" gives
  // "C:\", "C:\data" and "C:\data\old".
  std::vector<std::u16string> steps{fd.folder.substr(0, 3)};
  std::u16string_view rest = std::u16string_view(fd.folder).substr(std::min<std::size_t>(3, fd.folder.size()));
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(u'\\'), rest.size());
    steps.push_back(with_slash(steps.back()) + std::u16string(rest.substr(0, end)));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  std::u16string target;
  if (static_cast<std::size_t>(at) < steps.size()) {
    target = steps[static_cast<std::size_t>(at)];
  } else {
    // Past the steps, the highlighted entry is a subfolder of the current folder, read by name
    // from the list.
    target = with_slash(fd.folder) + list_text(folders, LB_GETTEXT, LB_GETTEXTLEN, static_cast<WPARAM>(at));
  }
  // A target that no longer exists leaves the dialog where it is.
  if (const auto folder = existing_folder(target)) change_folder(dialog, fd, *folder);
}

// The box takes the dialog's caption as its title; answer, when given, receives the button
// pressed.
void message(HWND dialog, const std::u16string& text, UINT type, int* answer = nullptr) {
  WCHAR title[MAX_PATH] = {};
  GetWindowTextW(dialog, title, MAX_PATH);
  const int result = MessageBoxW(dialog, text.c_str(), title, type);
  if (answer != nullptr) *answer = result;
}

void focus_name(HWND dialog) {
  if (const HWND edit = GetDlgItem(dialog, edt1)) {
    SetFocus(edit);
    // The whole text is selected, so the next keystroke replaces it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
}

// What the name field holds, taken as the user's choice: a pattern changes the listing, a folder
// moves into it, a file ends the dialog once the flags' checks pass.
void choose(HWND dialog, FileDialog& fd) {
  OPENFILENAMEW& ofn = *fd.ofn;
  std::u16string typed = item_text(dialog, edt1);
  while (!typed.empty() && typed.front() == u' ') typed.erase(typed.begin());
  while (!typed.empty() && typed.back() == u' ') typed.pop_back();
  if (typed.empty()) return;

  // Where the text lies: a drive path, a path from the drive's root, or the current folder.
  std::u16string whole;
  if (typed.size() >= 2 && typed[1] == u':') {
    // A name with a drive and no slash is rooted: "D:foo" becomes "D:\foo", and "D:" becomes
    // "D:\".
    whole = typed.size() >= 3 && (typed[2] == u'\\' || typed[2] == u'/') ? typed : typed.substr(0, 2) + u"\\" + typed.substr(2);
  } else if (typed[0] == u'\\' || typed[0] == u'/') {
    // A path from the root takes the current folder's drive: in "C:\data", "\tmp\a.txt" becomes
    // "C:\tmp\a.txt".
    whole = fd.folder.substr(0, 2) + typed;
  } else {
    whole = with_slash(fd.folder) + typed;
  }

  const std::size_t cut = whole.find_last_of(u"\\/");
  const std::u16string folder_part = whole.substr(0, cut + 1);
  std::u16string name = whole.substr(cut + 1);
  if (has_wildcard(name)) {
    // A wildcard in the folder part is ignored without a message.
    if (has_wildcard(folder_part)) return;
    const auto folder = existing_folder(folder_part);
    if (!folder) {
      message(dialog, typed + u"\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONEXCLAMATION);
      focus_name(dialog);
      return;
    }
    // The typed patterns replace the listing's patterns; the type list keeps its selection.
    fd.patterns = split_patterns(name);
    change_folder(dialog, fd, *folder);
    SetDlgItemTextW(dialog, edt1, name.c_str());
    focus_name(dialog);
    return;
  }
  // A typed folder is entered and the name field gets the patterns back.
  if (const auto folder = existing_folder(whole)) {
    change_folder(dialog, fd, *folder);
    SetDlgItemTextW(dialog, edt1, joined(fd.patterns).c_str());
    focus_name(dialog);
    return;
  }

  const auto mapped_folder = winplat::files::map_path(folder_part.c_str());
  // The folder part must map, and the name must not hold any of <>|": characters; otherwise the
  // name is refused.
  if (!mapped_folder || name.find_first_of(u"<>|\":") != std::u16string::npos) {
    message(dialog, typed + u"\nThe file name is not valid.", MB_OK | MB_ICONEXCLAMATION);
    focus_name(dialog);
    return;
  }
  // A name typed without an extension takes the default one.
  const std::size_t dot = name.find_last_of(u'.');
  // With lpstrDefExt "txt", "report" becomes "report.txt"; "report." already has a dot and is
  // kept.
  if (dot == std::u16string::npos && ofn.lpstrDefExt != nullptr && ofn.lpstrDefExt[0] != 0) {
    name += u'.';
    name += ofn.lpstrDefExt;
  }
  const std::u16string path = with_slash(mapped_folder->full) + name;
  const auto mapped = winplat::files::map_path(path.c_str());
  if (!mapped) {
    message(dialog, typed + u"\nThe file name is not valid.", MB_OK | MB_ICONEXCLAMATION);
    focus_name(dialog);
    return;
  }
  const std::u16string& full = mapped->full;
  const bool folder_exists = existing_folder(mapped_folder->full).has_value();
  // A file's attributes are only looked up when its folder exists.
  const DWORD attributes = folder_exists ? GetFileAttributesW(full.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const std::size_t name_at = full.find_last_of(u'\\') + 1;
  // A missing folder stops the choice only under PATHMUSTEXIST or FILEMUSTEXIST; otherwise the
  // path is returned anyway.
  if (!folder_exists && (ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST))) {
    message(dialog, full.substr(name_at) + u"\nPath does not exist.\nCheck the path and try again.",
            MB_OK | MB_ICONEXCLAMATION);
    focus_name(dialog);
    return;
  }
  if (!exists && (ofn.Flags & OFN_FILEMUSTEXIST)) {
    message(dialog, full.substr(name_at) + u"\nFile not found.\nPlease verify the correct filename was given.",
            MB_OK | MB_ICONEXCLAMATION);
    focus_name(dialog);
    return;
  }
  // Anything but Yes returns to the name field, with the dialog still open.
  if (exists && fd.save && (ofn.Flags & OFN_OVERWRITEPROMPT)) {
    int answer = 0;
    message(dialog, full + u" already exists.\nDo you want to replace it?", MB_YESNO | MB_ICONEXCLAMATION, &answer);
    if (answer != IDYES) {
      focus_name(dialog);
      return;
    }
  }

  // The buffer too small: its first character tells the size needed, and the dialog fails.
  if (ofn.nMaxFile < full.size() + 1) {
    // For "C:\a.txt" (8 characters) and nMaxFile 5, lpstrFile[0] becomes 9 and the call fails with
    // FNERR_BUFFERTOOSMALL.
    if (ofn.lpstrFile != nullptr && ofn.nMaxFile >= 1) ofn.lpstrFile[0] = static_cast<WCHAR>(full.size() + 1);
    fd.error = FNERR_BUFFERTOOSMALL;
    EndDialog(dialog, FALSE);
    return;
  }
  std::copy(full.begin(), full.end(), ofn.lpstrFile);
  ofn.lpstrFile[full.size()] = 0;
  // For "C:\data\a.txt" the name starts at 8.
  ofn.nFileOffset = static_cast<WORD>(name_at);
  const std::size_t ext = full.find_last_of(u'.');
  // Past the dot; at the terminating NUL when the name has no extension, 0 when it ends in a dot.
  if (ext == std::u16string::npos || ext < name_at) {
    // "C:\data\a.txt" gives 10, "C:\data\a" gives 9 (the terminator), and "C:\data\a." gives 0.
    ofn.nFileExtension = static_cast<WORD>(full.size());
  } else {
    ofn.nFileExtension = static_cast<WORD>(ext + 1 == full.size() ? 0 : ext + 1);
  }
  if (ofn.lpstrFileTitle != nullptr && ofn.nMaxFileTitle > 0) {
    // The title is cut to nMaxFileTitle - 1 characters, so there is always room for its
    // terminator.
    const std::u16string title = full.substr(name_at).substr(0, ofn.nMaxFileTitle - 1);
    std::copy(title.begin(), title.end(), ofn.lpstrFileTitle);
    ofn.lpstrFileTitle[title.size()] = 0;
  }
  // Both flags are cleared first, so each one reflects only this choice.
  ofn.Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT | OFN_READONLY);
  // Set when the name has an extension that differs from lpstrDefExt with ASCII case folded:
  // "a.TXT" against "txt" does not set it.
  if (ofn.lpstrDefExt != nullptr && ext != std::u16string::npos && ext >= name_at &&
      !same_text(std::u16string_view(full).substr(ext + 1), ofn.lpstrDefExt)) {
    ofn.Flags |= OFN_EXTENSIONDIFFERENT;
  }
  // The read-only box counts only when the template has one; a box that is hidden but checked
  // still sets the flag.
  if (GetDlgItem(dialog, chx1) != nullptr && IsDlgButtonChecked(dialog, chx1) == BST_CHECKED) ofn.Flags |= OFN_READONLY;
  if (const HWND types = GetDlgItem(dialog, cmb1)) {
    const LRESULT chosen = SendMessageW(types, CB_GETCURSEL, 0, 0);
    // nFilterIndex counts from 1: the first type gives 1.
    if (chosen >= 0 && !fd.filters.empty()) ofn.nFilterIndex = static_cast<DWORD>(chosen + 1);
  }
  EndDialog(dialog, TRUE);
}

void initialise(HWND dialog, FileDialog& fd) {
  OPENFILENAMEW& ofn = *fd.ofn;
  if (const HWND types = GetDlgItem(dialog, cmb1)) {
    for (const Filter& f : fd.filters) SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
  }
  // A zero or out-of-range nFilterIndex picks the first filter.
  std::size_t index = ofn.nFilterIndex == 0 ? 0 : ofn.nFilterIndex - 1;
  if (index >= fd.filters.size()) index = 0;
  fd.patterns = fd.filters.empty() ? std::vector<std::u16string>{u"*.*"} : fd.filters[index].patterns;
  if (!fd.filters.empty()) SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, index, 0);

  // Where the dialog starts: the folder of the given name, the initial folder, else C:\ (the
  // process's current folder; the dialog never changes it, with or without OFN_NOCHANGEDIR).
  std::u16string name = ofn.lpstrFile != nullptr ? std::u16string(ofn.lpstrFile) : std::u16string();
  std::optional<std::u16string> folder;
  // "C:\docs\a.txt" with C:\docs existing starts there with name "a.txt"; when the folder is
  // missing, the whole text stays as the name.
  const std::size_t cut = name.find_last_of(u"\\/");
  if (cut != std::u16string::npos) {
    folder = existing_folder(name.substr(0, cut + 1));
    if (folder) name = name.substr(cut + 1);
  }
  // The initial folder is used only when lpstrFile gave none.
  if (!folder && ofn.lpstrInitialDir != nullptr && ofn.lpstrInitialDir[0] != 0) folder = existing_folder(ofn.lpstrInitialDir);
  if (!folder) folder = existing_folder(u"C:\\");
  fd.folder = folder.value_or(u"C:\\");
  // A wildcard name such as "*.bmp" overrides the chosen filter's patterns.
  if (has_wildcard(name)) {
    fd.patterns = split_patterns(name);
  }
  show_folder(dialog, fd);
  SetDlgItemTextW(dialog, edt1, name.empty() || has_wildcard(name) ? joined(fd.patterns).c_str() : name.c_str());

  if (const HWND read_only = GetDlgItem(dialog, chx1)) {
    CheckDlgButton(dialog, chx1, (ofn.Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    // Hidden but still present, so choose still reads its check.
    if (ofn.Flags & OFN_HIDEREADONLY) ShowWindow(read_only, SW_HIDE);
  }
  if (const HWND help = GetDlgItem(dialog, pshHelp)) {
    if (!(ofn.Flags & OFN_SHOWHELP)) ShowWindow(help, SW_HIDE);
  }
  if (ofn.lpstrTitle != nullptr && ofn.lpstrTitle[0] != 0) SetWindowTextW(dialog, ofn.lpstrTitle);
}

INT_PTR CALLBACK file_dialog_proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  FileDialog* fd = nullptr;
  if (msg == WM_INITDIALOG) {
    fd = reinterpret_cast<FileDialog*>(lparam);
    // The state is registered at WM_INITDIALOG so later messages find it; messages before it are
    // ignored.
    open_dialogs()[dialog] = fd;
  } else {
    fd = dialog_state(dialog);
  }
  if (fd == nullptr) return FALSE;
  OPENFILENAMEW& ofn = *fd->ofn;
  const LPOFNHOOKPROC hook = (ofn.Flags & OFN_ENABLEHOOK) ? ofn.lpfnHook : nullptr;
  if (msg == WM_INITDIALOG) {
    // The controls are filled first (their notifications reach the dialog alone), then the hook
    // starts with the record.
    initialise(dialog, *fd);
    if (hook != nullptr) {
      // Set before the call; messages sent during initialise, before this point, never reach the
      // hook.
      fd->hook_started = true;
      // The hook's answer becomes WM_INITDIALOG's, and placing the focus is left to it.
      return static_cast<INT_PTR>(hook(dialog, msg, wparam, reinterpret_cast<LPARAM>(&ofn)));
    }
    // Without a hook the focus goes to the name field, and FALSE tells the dialog manager not to
    // move it.
    focus_name(dialog);
    return FALSE;
  }
  if (hook != nullptr && fd->hook_started) {
    const UINT_PTR answer = hook(dialog, msg, wparam, lparam);
    // A nonzero answer is returned as it is, and the dialog's own handling is skipped.
    if (answer != 0) return static_cast<INT_PTR>(answer);
    // The hook may have ended or destroyed the dialog; in that case the message goes no further.
    if (!IsWindow(dialog) || dialog_state(dialog) == nullptr) return FALSE;
  }
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const WORD code = HIWORD(wparam);
  switch (id) {
    case IDOK:
      // Enter in the folder list opens the folder it highlights, as a double click does; only
      // the other controls confirm a name.
      if (const HWND folders = GetDlgItem(dialog, lst2); folders != nullptr && GetFocus() == folders) {
        open_highlighted_folder(dialog, *fd);
      } else {
        choose(dialog, *fd);
      }
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, FALSE);
      return TRUE;
    case lst1:
      if (code == LBN_SELCHANGE || code == LBN_DBLCLK) {
        // lParam carries the list's window; when it is null, the list is looked up by id.
        const HWND files = reinterpret_cast<HWND>(lparam) != nullptr ? reinterpret_cast<HWND>(lparam) : GetDlgItem(dialog, lst1);
        const LRESULT at = SendMessageW(files, LB_GETCURSEL, 0, 0);
        if (at >= 0) SetDlgItemTextW(dialog, edt1, list_text(files, LB_GETTEXT, LB_GETTEXTLEN, static_cast<WPARAM>(at)).c_str());
        // A selection copies the name into the field; a double click also confirms it.
        if (code == LBN_DBLCLK && at >= 0) choose(dialog, *fd);
      }
      return TRUE;
    case lst2:
      if (code == LBN_DBLCLK) open_highlighted_folder(dialog, *fd);
      return TRUE;
    case cmb1:
      if (code == CBN_SELCHANGE) {
        const LRESULT at = SendDlgItemMessageW(dialog, cmb1, CB_GETCURSEL, 0, 0);
        // An index past the filters is ignored.
        if (at >= 0 && static_cast<std::size_t>(at) < fd->filters.size()) {
          fd->patterns = fd->filters[static_cast<std::size_t>(at)].patterns;
          show_folder(dialog, *fd);
          const std::u16string typed = item_text(dialog, edt1);
          // A name the user typed is kept; only an empty field or a pattern is replaced.
          if (typed.empty() || has_wildcard(typed)) SetDlgItemTextW(dialog, edt1, joined(fd->patterns).c_str());
        }
      }
      return TRUE;
    case cmb2:
      if (code == CBN_SELCHANGE) {
        const HWND drives = GetDlgItem(dialog, cmb2);
        const LRESULT at = SendMessageW(drives, CB_GETCURSEL, 0, 0);
        if (at >= 0) {
          const std::u16string drive = list_text(drives, CB_GETLBTEXT, CB_GETLBTEXTLEN, static_cast<WPARAM>(at));
          // "d:" becomes "d:\"; a drive without an existing folder leaves the dialog where it is.
          if (const auto folder = existing_folder(drive + u"\\")) change_folder(dialog, *fd, *folder);
        }
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Our own dialog, for callers without a template: the classic layout.
DialogTemplate standard_template(bool save) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = 280;
  t.cy = 134;
  t.title = save ? u"Save As" : u"Open";
  t.point_size = 8;
  t.weight = FW_NORMAL;
  t.face = u"MS Shell Dlg";
  const auto add = [&t](WORD atom, std::u16string text, DWORD id, DWORD style, short x, short y, short cx, short cy) {
    DialogItem item;
    item.cls.ordinal = atom;
    item.title.name = std::move(text);
    item.id = id;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    t.items.push_back(std::move(item));
  };
  // These are the predefined class atoms of dialog templates: button, edit, static, list box and
  // combo box.
  constexpr WORD button = 0x80, edit = 0x81, label = 0x82, list = 0x83, combo = 0x85;
  add(label, u"File &name:", stc3, SS_LEFT, 6, 6, 90, 9);
  add(edit, u"", edt1, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 6, 16, 90, 12);
  add(list, u"", lst1, LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 32, 90, 68);
  add(label, u"&Folders:", stc5, SS_LEFT, 110, 6, 96, 9);
  add(label, u"", stc1, SS_LEFT | SS_NOPREFIX, 110, 16, 96, 9);
  add(list, u"", lst2, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 110, 32, 92, 68);
  add(label, u"List files of &type:", stc2, SS_LEFT, 6, 104, 90, 9);
  add(combo, u"", cmb1, CBS_DROPDOWNLIST | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 6, 114, 90, 60);
  add(label, u"Dri&ves:", stc4, SS_LEFT, 110, 104, 92, 9);
  add(combo, u"", cmb2, CBS_DROPDOWNLIST | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 110, 114, 92, 60);
  add(button, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 218, 6, 56, 14);
  add(button, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 218, 24, 56, 14);
  // Help is always in the template; initialise hides it without OFN_SHOWHELP.
  add(button, u"&Help", pshHelp, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 218, 46, 56, 14);
  add(button, u"&Read only", chx1, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 218, 68, 56, 12);
  return t;
}

// Marks the default dialog as its own kind in the modal stack.
constexpr char standard_source = 0;

BOOL run_file_dialog(LPOPENFILENAMEW ofn, bool save) {
  // Cleared first, so a success or a cancel reports 0.
  last_error = 0;
  if (ofn == nullptr) {
    last_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  // Both the full record size and the version 4.00 size are accepted.
  if (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400W) {
    last_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if ((ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook == nullptr) {
    last_error = CDERR_NOHOOK;
    return FALSE;
  }
  // A buffer is required even when the initial name is empty.
  if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
    last_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  // A given name the file system cannot hold fails the call, as the OS does.
  if (ofn->lpstrFile[0] != 0) {
    const std::u16string given(ofn->lpstrFile);
    // ':' is not refused here, because a given name may carry a drive.
    if (given.find_first_of(u"<>|\"") != std::u16string::npos) {
      last_error = FNERR_INVALIDFILENAME;
      return FALSE;
    }
  }

  DialogTemplate tmpl;
  // create_dialog receives where the template came from; the default template uses
  // standard_source's address, so it has an identity of its own.
  const void* source = &standard_source;
  HINSTANCE instance = ofn->hInstance;
  if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE) {
    if (ofn->hInstance == nullptr) {
      last_error = CDERR_NOHINSTANCE;
      return FALSE;
    }
    // With OFN_ENABLETEMPLATEHANDLE, hInstance holds the template memory itself. When GlobalSize
    // reports 0, up to 0x10000 bytes are read.
    const void* bytes = reinterpret_cast<const void*>(ofn->hInstance);
    const DWORD saved = GetLastError();
    SIZE_T size = GlobalSize(const_cast<void*>(bytes));
    SetLastError(saved);
    const auto read = winplat::user::read_dialog_template({static_cast<const BYTE*>(bytes), size != 0 ? size : 0x10000});
    if (!read) {
      last_error = CDERR_LOADRESFAILURE;
      return FALSE;
    }
    tmpl = *read;
    source = bytes;
    // A template from memory has no module, while one from a resource keeps the caller's instance.
    instance = nullptr;
  } else if (ofn->Flags & OFN_ENABLETEMPLATE) {
    if (ofn->hInstance == nullptr) {
      last_error = CDERR_NOHINSTANCE;
      return FALSE;
    }
    if (ofn->lpTemplateName == nullptr) {
      last_error = CDERR_NOTEMPLATE;
      return FALSE;
    }
    const HRSRC found = FindResourceW(ofn->hInstance, ofn->lpTemplateName, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (found == nullptr) {
      last_error = CDERR_FINDRESFAILURE;
      return FALSE;
    }
    const HGLOBAL loaded = LoadResource(ofn->hInstance, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    const DWORD size = SizeofResource(ofn->hInstance, found);
    if (data == nullptr || size == 0) {
      last_error = CDERR_LOADRESFAILURE;
      return FALSE;
    }
    const auto read = winplat::user::read_dialog_template({static_cast<const BYTE*>(data), size});
    if (!read) {
      last_error = CDERR_LOADRESFAILURE;
      return FALSE;
    }
    tmpl = *read;
    source = data;
  } else {
    tmpl = standard_template(save);
    instance = nullptr;
  }

  FileDialog fd;
  fd.ofn = ofn;
  fd.save = save;
  fd.filters = read_filters(ofn->lpstrFilter);
  // An owner is used only when it is a live window.
  const HWND owner = ofn->hwndOwner != nullptr && IsWindow(ofn->hwndOwner) ? ofn->hwndOwner : nullptr;
  const HWND dialog = winplat::user::create_dialog(instance, tmpl, owner, file_dialog_proc, reinterpret_cast<LPARAM>(&fd), source, true);
  if (dialog == nullptr) {
    // WM_INITDIALOG may have registered the state before creation failed, so its entry goes before
    // fd leaves scope.
    std::erase_if(open_dialogs(), [&fd](const auto& e) { return e.second == &fd; });
    last_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  const INT_PTR result = winplat::user::run_modal(dialog, owner, false);
  // Removed after the loop, since fd is a local that is about to go away.
  std::erase_if(open_dialogs(), [&fd](const auto& e) { return e.second == &fd; });
  // An error set by choose, such as a buffer too small, takes precedence over the dialog's result.
  if (fd.error != 0) {
    last_error = fd.error;
    return FALSE;
  }
  if (result < 0) {
    last_error = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  // Anything but TRUE, a cancel included, returns FALSE with the extended error still 0.
  return result == TRUE ? TRUE : FALSE;
}

}  // namespace

namespace winplat::testing {

// Whether a window is a file dialog being run now (the scripted user's Expect::file_dialog).
WINPLAT_EXPORT bool is_file_dialog(HWND hwnd) { return dialog_state(hwnd) != nullptr; }

}  // namespace winplat::testing

// Both entry points share run_file_dialog; only the save flag differs.
extern "C" WINPLAT_EXPORT BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn) { return run_file_dialog(lpofn, false); }

extern "C" WINPLAT_EXPORT BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn) { return run_file_dialog(lpofn, true); }

// The calling thread's value from its latest file dialog call.
extern "C" WINPLAT_EXPORT DWORD WINAPI CommDlgExtendedError(void) { return last_error; }
