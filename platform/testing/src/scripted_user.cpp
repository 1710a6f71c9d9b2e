// The scripted user: steps played when the queue is idle, input as a person gives it, failures that
// end the modal loops with pictures instead of hanging, and the message spy.
#include <winplat/testing/scripted_user.h>

#include <winplat/comctl.h>
#include <winplat/testing/sheets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace winplat::testing {

namespace {

// These are raw message numbers for the edit, combo box and list box requests sent below, under
// the names those requests use.
constexpr UINT em_setsel = 0x00B1;
constexpr UINT cb_getcursel = 0x0147;
constexpr UINT cb_findstringexact = 0x0158;
constexpr UINT cb_getcomboboxinfo = 0x0164;
constexpr UINT lb_getcursel = 0x0188;
constexpr UINT lb_getitemrect = 0x0198;
constexpr UINT lb_gettopindex = 0x018E;
constexpr UINT lb_findstringexact = 0x01A2;

// What CB_GETCOMBOBOXINFO fills in.
struct ComboBoxInfo {
  // choose sets this to sizeof the struct before asking for the info.
  DWORD cbSize;
  RECT rcItem;
  // This is in the combo box's client coordinates. choose treats an empty rectangle as a combo box
  // with no drop-down button.
  RECT rcButton;
  DWORD stateButton;
  HWND hwndCombo;
  HWND hwndItem;
  // This is the list that choose scrolls and clicks in; choose gives up if it is null.
  HWND hwndList;
};

std::string narrow(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  return out;
}

// Folds only ASCII A to Z, which is enough to compare a class name such as "ComboBox" with
// u"combobox".
std::u16string lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

// Captions longer than the 512-unit buffer come back cut short.
std::u16string window_text(HWND hwnd) {
  WCHAR buffer[512];
  GetWindowTextW(hwnd, buffer, 512);
  return buffer;
}

// The text a message box shows (its static text has the id 0xFFFF, as in the OS).
std::u16string message_box_text(HWND box) {
  const HWND label = GetDlgItem(box, 0xFFFF);
  return label != nullptr ? window_text(label) : std::u16string();
}

// Gives the one-line form used in failure reports: a message box by its text, anything else by its
// caption.
std::string describe_entry(const ModalEntry& e) {
  if (e.message_box) return "message box \"" + narrow(message_box_text(e.hwnd)) + "\"";
  return "dialog \"" + narrow(window_text(e.hwnd)) + "\"";
}

// Returns the screen point at the middle of the window rectangle; halves truncate, so left 10 and
// right 21 give 15.
POINT centre_on_screen(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Keeps ASCII letters and digits, turns every other byte into '_', and keeps at most 40 bytes, so
// "Save As..." becomes "Save_As___".
std::string safe_file_part(std::string text) {
  for (char& c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) c = '_';
  }
  return text.substr(0, 40);
}

}  // namespace

// ---- Expect --------------------------------------------------------------------------------

Expect Expect::dialog(std::u16string caption) {
  // Each factory sets the kind and the one field that kind compares; the other field keeps its
  // default.
  Expect e;
  e.kind_ = Kind::Caption;
  e.text_ = std::move(caption);
  return e;
}

// Matches by pointer identity with the entry's template, not by template contents.
Expect Expect::dialog_template(const void* tmpl) {
  Expect e;
  e.kind_ = Kind::Template;
  e.template_ = tmpl;
  return e;
}

Expect Expect::message_box(std::u16string text_part) {
  Expect e;
  e.kind_ = Kind::MessageBox;
  e.text_ = std::move(text_part);
  return e;
}

Expect Expect::sheet(std::u16string caption) {
  Expect e;
  e.kind_ = Kind::Sheet;
  e.text_ = std::move(caption);
  return e;
}

Expect Expect::dialog_showing(std::u16string text_part) {
  Expect e;
  e.kind_ = Kind::Showing;
  e.text_ = std::move(text_part);
  return e;
}

Expect Expect::file_dialog(std::u16string caption) {
  Expect e;
  e.kind_ = Kind::FileDialog;
  e.text_ = std::move(caption);
  return e;
}

// Every kind except MessageBox refuses message boxes. Caption and Sheet need the whole caption to
// be equal, while MessageBox and Showing look for a substring.
bool Expect::matches(const ModalEntry& entry) const {
  switch (kind_) {
    case Kind::Sheet:
      return !entry.message_box && is_property_sheet(entry.hwnd) && window_text(entry.hwnd) == text_;
    case Kind::FileDialog:
      // An empty caption accepts any file dialog.
      return !entry.message_box && is_file_dialog(entry.hwnd) && (text_.empty() || window_text(entry.hwnd) == text_);
    case Kind::Caption:
      return !entry.message_box && window_text(entry.hwnd) == text_;
    case Kind::Template:
      return !entry.message_box && entry.dialog_template == template_;
    case Kind::MessageBox:
      // This is a substring test on the box's static text, so u"save" matches "Do you want to save
      // changes?".
      return entry.message_box && message_box_text(entry.hwnd).find(text_) != std::u16string::npos;
    case Kind::Showing:
      if (entry.message_box) return false;
      // Only direct children are searched, first to last in z-order.
      for (HWND child = GetWindow(entry.hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (window_text(child).find(text_) != std::u16string::npos) return true;
      }
      return false;
  }
  return false;
}

// Used in "expected ..." failures and in the destructor's report of unplayed steps; the template
// kind prints the pointer value.
std::string Expect::describe() const {
  switch (kind_) {
    case Kind::FileDialog:
      return text_.empty() ? std::string("file dialog") : "file dialog \"" + narrow(text_) + "\"";
    case Kind::Caption:
      return "dialog \"" + narrow(text_) + "\"";
    case Kind::Template: {
      std::ostringstream out;
      out << "dialog from template " << template_;
      return out.str();
    }
    case Kind::MessageBox:
      return "message box with \"" + narrow(text_) + "\"";
    case Kind::Sheet:
      return "property sheet \"" + narrow(text_) + "\"";
    case Kind::Showing:
      return "dialog showing \"" + narrow(text_) + "\"";
  }
  return {};
}

// ---- Scene ---------------------------------------------------------------------------------

void Scene::click_at(POINT p, UINT down, UINT up, bool twice) {
  // The move comes first so the control sees the pointer arrive before the button goes down.
  queue_mouse(WM_MOUSEMOVE, p);
  queue_mouse(down, p);
  queue_mouse(up, p);
  if (twice) {
    queue_mouse(down, p, true);
    queue_mouse(up, p);
  }
}

// Gate for every action: once this scene has failed, actions do nothing, so the rest of a broken
// step cannot click into the wrong window.
HWND Scene::target(int id, const char* action) {
  if (failed_) return nullptr;
  return observed(id, action);
}

// A missing id marks the scene failed and is reported through fail_ if given, else as a gtest
// failure. The report names the window's class and caption. Queries call this directly, so they
// still report after an earlier failure.
HWND Scene::observed(int id, const char* what) const {
  const HWND control = item(id);
  if (control != nullptr) return control;
  failed_ = true;
  std::ostringstream why;
  why << what << "(" << id << "): no control with id " << id << " in the window of class \""
      << narrow(class_name_of(window_)) << "\" captioned \"" << narrow(window_text(window_)) << "\"";
  if (fail_) {
    fail_(why.str());
  } else {
    ADD_FAILURE() << "scripted user: " << why.str();
  }
  return nullptr;
}

void Scene::click(int id) {
  if (const HWND control = target(id, "click")) click_at(centre_on_screen(control), WM_LBUTTONDOWN, WM_LBUTTONUP, false);
}

// at is in the control's client coordinates and is converted to screen coordinates before queuing.
void Scene::click(int id, POINT at) {
  const HWND control = target(id, "click");
  if (control == nullptr) return;
  ClientToScreen(control, &at);
  click_at(at, WM_LBUTTONDOWN, WM_LBUTTONUP, false);
}

// Behaves like click; only the action name in a failure report differs.
void Scene::answer(int id) {
  if (const HWND button = target(id, "answer")) click_at(centre_on_screen(button), WM_LBUTTONDOWN, WM_LBUTTONUP, false);
}

void Scene::right_click(int id) {
  if (const HWND control = target(id, "right_click")) {
    click_at(centre_on_screen(control), WM_RBUTTONDOWN, WM_RBUTTONUP, false);
  }
}

void Scene::double_click(int id) {
  if (const HWND control = target(id, "double_click")) click_at(centre_on_screen(control), WM_LBUTTONDOWN, WM_LBUTTONUP, true);
}

// from and to are in the control's client coordinates. The pointer moves in steps equal jumps by
// integer division, so steps 4 over 100 pixels lands at 25, 50, 75 and 100. steps below 1 counts
// as 1.
void Scene::drag(int id, POINT from, POINT to, int steps) {
  const HWND control = target(id, "drag");
  if (control == nullptr) return;
  if (steps < 1) steps = 1;
  POINT start = from;
  ClientToScreen(control, &start);
  queue_mouse(WM_MOUSEMOVE, start);
  queue_mouse(WM_LBUTTONDOWN, start);
  POINT at = start;
  for (int step = 1; step <= steps; ++step) {
    at = POINT{start.x + (to.x - from.x) * step / steps, start.y + (to.y - from.y) * step / steps};
    queue_mouse(WM_MOUSEMOVE, at);
  }
  queue_mouse(WM_LBUTTONUP, at);
}

// The keys are all pressed before the double right click and released after it, in the same order.
void Scene::right_double_click(int id, std::initializer_list<WPARAM> held_keys) {
  const HWND control = target(id, "right_double_click");
  if (control == nullptr) return;
  for (const WPARAM key : held_keys) queue_key(WM_KEYDOWN, key);
  click_at(centre_on_screen(control), WM_RBUTTONDOWN, WM_RBUTTONUP, true);
  for (const WPARAM key : held_keys) queue_key(WM_KEYUP, key);
}

// Pumps the press through, moves the platform clock on by ms, and only then queues the release.
void Scene::hold(int id, DWORD ms) {
  const HWND control = target(id, "hold");
  if (control == nullptr) return;
  const POINT p = centre_on_screen(control);
  queue_mouse(WM_MOUSEMOVE, p);
  queue_mouse(WM_LBUTTONDOWN, p);
  pump_messages();
  advance_clock(ms);
  queue_mouse(WM_LBUTTONUP, p);
}

// WM_NEXTDLGCTL with lParam TRUE takes wParam as the control handle, so focus moves the way the
// dialog manager moves it.
void Scene::focus(HWND control) { SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE); }

void Scene::type(int id, std::u16string_view text) {
  const HWND control = target(id, "type");
  if (control == nullptr) return;
  focus(control);
  // Selects the whole contents first (0 to -1), so the typed characters replace the old text
  // instead of adding to it.
  SendMessageW(control, em_setsel, 0, -1);
  for (const char16_t c : text) queue_char(c);
}

// Checks failed_ itself because there is no control id to look up through target.
void Scene::key(WPARAM virtual_key) {
  if (failed_) return;
  queue_key(WM_KEYDOWN, virtual_key);
  queue_key(WM_KEYUP, virtual_key);
}

// An id of 0 presses F1 wherever the focus already is.
void Scene::press_f1(int id) {
  if (id != 0) {
    const HWND control = target(id, "press_f1");
    if (control == nullptr) return;
    focus(control);
  }
  key(VK_F1);
}

// Works as a person would: opens a combo box's drop-down, presses scroll arrows until the item
// lies fully inside the list, then clicks the item's centre. Returns false on a negative index, no
// list, an index the list rejects, or a list that stops scrolling.
bool Scene::choose(int id, int index) {
  HWND control = target(id, "choose");
  if (control == nullptr || index < 0) return false;
  HWND list = control;
  if (lower(class_name_of(control)) == u"combobox") {
    ComboBoxInfo info{};
    info.cbSize = sizeof info;
    if (!SendMessageW(control, cb_getcomboboxinfo, 0, reinterpret_cast<LPARAM>(&info)) || info.hwndList == nullptr) return false;
    // A person opens a drop-down by its button (a drop-down list opens anywhere, but the button is
    // where both open); a simple combo box shows its list already.
    if (info.rcButton.right > info.rcButton.left && info.rcButton.bottom > info.rcButton.top) {
      POINT p{(info.rcButton.left + info.rcButton.right) / 2, (info.rcButton.top + info.rcButton.bottom) / 2};
      ClientToScreen(control, &p);
      click_at(p, WM_LBUTTONDOWN, WM_LBUTTONUP, false);
      pump_messages();
      // If the click did not open the drop-down, choosing stops instead of clicking into a hidden
      // list.
      if (!IsWindowVisible(info.hwndList)) return false;
    }
    list = info.hwndList;
  }
  RECT r{};
  // A result of -1 means the list has no item at this index.
  if (SendMessageW(list, lb_getitemrect, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) == -1) return false;
  // An item out of sight: the person presses the list's scroll arrow towards it until it shows.
  const bool sideways = (GetWindowLongW(list, GWL_STYLE) & 0x0200) != 0;  // LBS_MULTICOLUMN
  // The 1000-press cap keeps a list that never brings the item into view from looping forever.
  for (int presses = 0; presses < 1000; ++presses) {
    RECT client{};
    GetClientRect(list, &client);
    const bool before = sideways ? r.left < 0 : r.top < 0;
    const bool after = sideways ? r.right > client.right : r.bottom > client.bottom;
    if (!before && !after) break;
    // The arrow point lies 4 pixels past the client edge, where the scroll bar sits. It is 4
    // pixels in from the end nearer the item: the top or bottom for a vertical list, the left or
    // right for a multicolumn one.
    POINT arrow = sideways ? POINT{before ? 4 : client.right - 4, client.bottom + 4}
                           : POINT{client.right + 4, before ? 4 : client.bottom - 4};
    ClientToScreen(list, &arrow);
    // The top index is compared before and after the press to tell whether the arrow scrolled
    // anything.
    const LRESULT top = SendMessageW(list, lb_gettopindex, 0, 0);
    click_at(arrow, WM_LBUTTONDOWN, WM_LBUTTONUP, false);
    pump_messages();
    if (SendMessageW(list, lb_gettopindex, 0, 0) == top) return false;  // no bar to bring it nearer
    SendMessageW(list, lb_getitemrect, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  }
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  click_at(p, WM_LBUTTONDOWN, WM_LBUTTONUP, false);
  return true;
}

bool Scene::choose(int id, std::u16string_view text) {
  const HWND control = target(id, "choose");
  if (control == nullptr) return false;
  const bool combo = lower(class_name_of(control)) == u"combobox";
  const std::u16string wanted(text);
  // Searches from the start (wParam -1) for an exact item. The index found is then clicked through
  // choose by index; a miss returns false without any click.
  const LRESULT index = SendMessageW(control, combo ? cb_findstringexact : lb_findstringexact, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(wanted.c_str()));
  return index >= 0 && choose(id, static_cast<int>(index));
}

// Clicks a visible OK button and otherwise falls back to pressing Return.
void Scene::ok() {
  if (failed_) return;
  const HWND button = item(IDOK);
  if (button != nullptr && IsWindowVisible(button)) {
    click(IDOK);
  } else {
    key(VK_RETURN);
  }
}

// Types the path into the file-name field, replacing what is there, then confirms with Return.
void Scene::file(std::u16string_view path) {
  constexpr int file_name_field = 0x0480;  // edt1
  type(file_name_field, path);
  key(VK_RETURN);
}

void Scene::cancel() {
  if (failed_) return;
  const HWND button = item(IDCANCEL);
  if (button != nullptr && IsWindowVisible(button)) {
    click(IDCANCEL);
  } else {
    key(VK_ESCAPE);
  }
}

// Tab buttons take consecutive ids from IDC_PSTAB_FIRST in the order sheet_tab_titles lists them,
// so the third title clicks IDC_PSTAB_FIRST + 2.
void Scene::tab(std::u16string_view title) {
  if (failed_) return;
  const std::vector<std::u16string> titles = sheet_tab_titles(window_);
  const auto at = std::find(titles.begin(), titles.end(), title);
  if (at == titles.end()) {
    failed_ = true;
    const std::string why = "tab(\"" + narrow(title) + "\"): no such tab in \"" + narrow(window_text(window_)) + "\"";
    if (fail_) {
      fail_(why);
    } else {
      ADD_FAILURE() << "scripted user: " << why;
    }
    return;
  }
  click(IDC_PSTAB_FIRST + static_cast<int>(at - titles.begin()));
}

// A hidden Apply button is reported as a failure rather than ignored.
void Scene::apply() {
  if (const HWND button = target(IDC_PSAPPLYNOW, "apply")) {
    if (!IsWindowVisible(button)) {
      failed_ = true;
      const std::string why = "apply: the sheet \"" + narrow(window_text(window_)) + "\" shows no Apply button";
      if (fail_) {
        fail_(why);
      } else {
        ADD_FAILURE() << "scripted user: " << why;
      }
      return;
    }
    click(IDC_PSAPPLYNOW);
  }
}

void Scene::help() { click(IDHELP); }

// If no page is shown, the failure is reported once, only if the scene had not already failed. The
// returned scene then wraps a null handle. It always shares this scene's fail callback.
Scene Scene::page() const {
  const HWND current = current_sheet_page(window_);
  if (current == nullptr && !failed_) {
    failed_ = true;
    const std::string why = "page: \"" + narrow(window_text(window_)) + "\" is not a sheet with a page shown";
    if (fail_) {
      fail_(why);
    } else {
      ADD_FAILURE() << "scripted user: " << why;
    }
  }
  return Scene(current, fail_);
}

std::vector<std::u16string> Scene::tabs() const { return sheet_tab_titles(window_); }

std::u16string Scene::text(int id) const {
  const HWND control = observed(id, "text");
  return control != nullptr ? window_text(control) : std::u16string();
}

UINT Scene::check(int id) const {
  const HWND control = observed(id, "check");
  return control != nullptr ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

bool Scene::enabled(int id) const {
  const HWND control = observed(id, "enabled");
  return control != nullptr && IsWindowEnabled(control) != FALSE;
}

bool Scene::visible(int id) const {
  const HWND control = observed(id, "visible");
  return control != nullptr && IsWindowVisible(control) != FALSE;
}

RECT Scene::rect(int id) const {
  RECT r{};
  if (const HWND control = observed(id, "rect")) GetWindowRect(control, &r);
  return r;
}

// Gives -1 when the control is missing; otherwise the current selection from the combo or list
// request chosen by class name.
LRESULT Scene::selection(int id) const {
  const HWND control = observed(id, "selection");
  if (control == nullptr) return -1;
  return SendMessageW(control, lower(class_name_of(control)) == u"combobox" ? cb_getcursel : lb_getcursel, 0, 0);
}

// ---- ScriptedUser --------------------------------------------------------------------------

ScriptedUser::ScriptedUser(Reporter report) : report_(std::move(report)) {
  // Pictures go under TEST_OUTPUT when that is set, otherwise into a scripted_user folder in the
  // temp directory.
  if (const char* output = std::getenv("TEST_OUTPUT")) {
    picture_folder = output;
  } else {
    picture_folder = std::filesystem::temp_directory_path() / "scripted_user";
  }
  // The replaced idle handler is kept only so the destructor can put it back; on_idle never calls
  // it.
  previous_ = set_idle_handler([this] { return on_idle(); });
}

// Both hooks are put back first. Unplayed steps are reported only if no failure was reported,
// since a failure ends the loops before the remaining steps can run.
ScriptedUser::~ScriptedUser() {
  set_idle_handler(previous_);
  if (observing_) set_message_observer(previous_observer_);
  if (failed_) return;
  const auto report_left = [this](const char* what, const std::vector<Step>& left) {
    if (left.empty()) return;
    std::string line = std::string("scripted user: ") + what + " never played:";
    for (const Step& s : left) line += " [" + s.expect.describe() + "]";
    if (report_) {
      report_(line);
    } else {
      ADD_FAILURE() << line;
    }
  };
  report_left("steps", steps_);
  report_left("modeless steps", modeless_);
}

// Steps play in the order added, one per idle moment, each against the innermost modal window.
ScriptedUser& ScriptedUser::then(Expect expect, std::function<void(Scene&)> act) {
  steps_.push_back({std::move(expect), std::move(act)});
  return *this;
}

// The first modeless step installs the message observer, which first passes each message on to the
// observer it replaced.
ScriptedUser& ScriptedUser::on_modeless(Expect expect, std::function<void(Scene&)> act) {
  modeless_.push_back({std::move(expect), std::move(act)});
  if (!observing_) {
    observing_ = true;
    previous_observer_ = set_message_observer([this](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
      if (previous_observer_) previous_observer_(hwnd, message, wparam, lparam);
      on_message(hwnd, message);
    });
  }
  return *this;
}

// The observer sees a message before its window does: a dialog whose WM_INITDIALOG arrives is
// still empty, so it is looked at from the next message on, and last at its WM_DESTROY, while its
// controls are still there.
void ScriptedUser::on_message(HWND hwnd, UINT message) {
  // Acting on a dialog sends it messages that come back through this observer; this flag keeps
  // them from starting another step.
  if (in_modeless_step_) return;
  const auto made = std::find(dialogs_made_.begin(), dialogs_made_.end(), hwnd);
  if (message == WM_INITDIALOG) {
    // Only top-level dialogs are tracked; a dialog with WS_CHILD, such as a sheet page, is
    // skipped, and a handle already listed is not added twice.
    if (made == dialogs_made_.end() && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0) dialogs_made_.push_back(hwnd);
    return;
  }
  if (!modeless_.empty() && !failed_) {
    // Looking at a dialog sends it messages of its own: those are not looked at again.
    in_modeless_step_ = true;
    // Dialogs on the modal stack belong to then() steps and are passed over here.
    const auto stack = modal_stack();
    for (const HWND dialog : dialogs_made_) {
      if (!IsWindow(dialog)) continue;
      if (std::any_of(stack.begin(), stack.end(), [dialog](const ModalEntry& e) { return e.hwnd == dialog; })) continue;
      // Only the front modeless step is tried, so modeless steps play strictly in order, at most
      // one per observed message.
      if (!modeless_.front().expect.matches(ModalEntry{dialog, false, nullptr})) continue;
      const Step step = std::move(modeless_.front());
      modeless_.erase(modeless_.begin());
      Scene scene(dialog, [this](const std::string& why) { fail(why); });
      step.act(scene);
      break;
    }
    in_modeless_step_ = false;
  }
  // The handle leaves the list only at WM_NCDESTROY, after its WM_DESTROY has had a last chance to
  // match above.
  if (message == WM_NCDESTROY) {
    const auto gone = std::find(dialogs_made_.begin(), dialogs_made_.end(), hwnd);
    if (gone != dialogs_made_.end()) dialogs_made_.erase(gone);
  }
}

// pump_messages returning false is taken to mean the queue never went idle; the failure is
// reported with pictures.
void ScriptedUser::pump_until_idle() {
  if (!pump_messages()) fail("the queue never became idle: a window keeps asking for more");
}

// Marks the script failed and lists the modal stack innermost last. Saves a PNG of every visible
// top-level window, numbered from 1 in the order top_level_windows gives, with its path recorded
// in pictures_. Then reports once.
void ScriptedUser::fail(const std::string& why) {
  failed_ = true;
  std::ostringstream out;
  out << "scripted user: " << why << "\n  modal stack (innermost last):";
  const auto stack = modal_stack();
  if (stack.empty()) out << " empty";
  for (const ModalEntry& e : stack) out << "\n    " << describe_entry(e);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running gtest test the picture names start with script; inside one, safe_file_part
  // turns Suite.Name into Suite_Name.
  const std::string prefix = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "script";
  int n = 0;
  for (const HWND top : top_level_windows()) {
    if (!IsWindowVisible(top)) continue;
    const auto path = picture_folder / (safe_file_part(prefix) + "-" + std::to_string(++n) + "-" +
                                        safe_file_part(narrow(window_text(top))) + ".png");
    if (save_png(top, path)) {
      pictures_.push_back(path);
      out << "\n  picture: " << path.string();
    }
  }
  if (report_) {
    report_(out.str());
  } else {
    ADD_FAILURE() << out.str();
  }
}

// Plays one step when the front step matches the innermost modal window, and otherwise fails. It
// always returns true.
bool ScriptedUser::on_idle() {
  const auto stack = modal_stack();
  if (!failed_) {
    if (steps_.empty()) {
      fail(stack.empty() ? "the program waits for input and no step is left"
                         : "no step left for the " + describe_entry(stack.back()));
    } else if (stack.empty() || !steps_.front().expect.matches(stack.back())) {
      fail("expected " + steps_.front().expect.describe() + " on top, found " +
           (stack.empty() ? std::string("no modal window") : describe_entry(stack.back())));
    } else {
      const Step step = std::move(steps_.front());
      steps_.erase(steps_.begin());
      Scene scene(stack.back().hwnd, [this](const std::string& why) { fail(why); });
      step.act(scene);
      return true;
    }
  }
  // After a failure every loop is ended, the innermost first, so that the test goes on.
  if (!stack.empty()) {
    // Each idle call after a failure ends one loop: EndDialog with IDCANCEL closes the innermost
    // dialog. Once the stack is empty, PostQuitMessage ends the outer loop.
    EndDialog(stack.back().hwnd, IDCANCEL);
  } else {
    PostQuitMessage(0);
  }
  return true;
}

// ---- MessageSpy ----------------------------------------------------------------------------

MessageSpy::MessageSpy(std::vector<UINT> messages) : messages_(std::move(messages)) {
  // Logs only the listed messages, and only for windows named in names_. When name_next_ holds a
  // name, unnamed windows are also logged under that name.
  previous_ = set_message_observer([this](HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (previous_) previous_(hwnd, msg, wparam, lparam);
    const auto name = names_.find(hwnd);
    if (name == names_.end() && !name_next_) return;
    if (std::find(messages_.begin(), messages_.end(), msg) == messages_.end()) return;
    log_.push_back({name != names_.end() ? name->second : *name_next_, msg, wparam});
  });
}

// Puts back the observer found at construction, so spies and scripted users that hook the observer
// need to end in reverse order of their creation.
MessageSpy::~MessageSpy() { set_message_observer(previous_); }

// Drops the logged wParam and keeps window name and message in log order.
std::vector<std::pair<std::string, UINT>> MessageSpy::table() const {
  std::vector<std::pair<std::string, UINT>> out;
  for (const Entry& e : log_) out.emplace_back(e.window, e.message);
  return out;
}

}  // namespace winplat::testing
