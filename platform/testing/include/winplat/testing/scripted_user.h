// The scripted user: drives windows through input as a person would, one step per modal window,
// each given only when the queue (paints included) is idle. It never hangs a test: a step that does
// not match what is on top, or an action on a control the window lacks, fails the test with the
// modal stack and a PNG of every open window, then ends the modal loops. Also: a spy on messages,
// and PNG pictures of windows.
#pragma once

#include <winplat/testing/file_dialog.h>
#include <winplat/testing/png.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplat::testing {

// What a step expects on top of the modal stack.
class Expect {
 public:
  static Expect dialog(std::u16string caption);         // a dialog box by its caption
  static Expect dialog_template(const void* tmpl);      // a dialog box by the template it came from
  static Expect message_box(std::u16string text_part);  // a message box whose text holds this
  static Expect sheet(std::u16string caption);          // a property sheet by its caption
  // A dialog box one of whose controls shows a text holding this (a box without a caption).
  static Expect dialog_showing(std::u16string text_part);
  // A file dialog (GetOpenFileNameW, GetSaveFileNameW) being run, with this caption when one is given.
  static Expect file_dialog(std::u16string caption = {});

  bool matches(const ModalEntry& entry) const;
  std::string describe() const;

 private:
  enum class Kind { Caption, Template, MessageBox, Sheet, FileDialog, Showing };
  Kind kind_ = Kind::Caption;
  std::u16string text_;
  const void* template_ = nullptr;
};

// The window on top of the modal stack, as a step sees it: actions queue input as a person gives it,
// observations read the controls' state. An action or observation on a control id the window does
// not have fails the script, naming the id and the window, and the scene acts no more: a person
// cannot act on or look at what is not there, and a test must not pass without doing so.
class Scene {
 public:
  using Reporter = std::function<void(const std::string&)>;
  // Failures go to `fail` (the scripted user's, with its pictures); without one they fail the
  // running GoogleTest test.
  explicit Scene(HWND window, Reporter fail = nullptr) : window_(window), fail_(std::move(fail)) {}
  HWND window() const { return window_; }
  HWND item(int id) const { return GetDlgItem(window_, id); }
  // Whether an action or observation named a missing control.
  bool failed() const { return failed_; }

  // Moves to the control's centre and presses the left button.
  void click(int id);
  // The same at a point of the control (its client coordinates), such as a part of a compound control.
  void click(int id, POINT at);
  void right_click(int id);
  void double_click(int id);
  // A double click with the right button while the given keys (VK_CONTROL, VK_SHIFT ...) are
  // held down, so that the mouse messages carry their MK_* bits.
  void right_double_click(int id, std::initializer_list<WPARAM> held_keys = {});
  // Presses on the control, keeps the button down while the clock moves on by ms, then lets go.
  void hold(int id, DWORD ms);
  // Presses the left button at `from` (the control's client coordinates), moves to `to` in
  // `steps` equal moves with the button down, and lets go there.
  void drag(int id, POINT from, POINT to, int steps = 1);
  // Focuses the control as Tab would, selects its text and types.
  void type(int id, std::u16string_view text);
  void key(WPARAM virtual_key);
  // F1 on the control (0: on whatever has the focus).
  void press_f1(int id = 0);
  // Picks an item of a list box, or of a combo box's drop-down, with the mouse. False when the
  // item is not there or the list does not open.
  bool choose(int id, std::u16string_view item);
  bool choose(int id, int index);
  // The OK or Cancel button, else Enter or Esc.
  void ok();
  void cancel();
  // In a file dialog: types the path into the file name field and presses Enter (the dialog's
  // default button).
  void file(std::u16string_view path);
  // A message box's button.
  void answer(int id);

  // Property sheets (the scene's window is a sheet): the tab of the page with this title, the
  // Apply and Help buttons, the current page as a scene of its own (its controls), and the tabs'
  // titles in page order. A title no tab has, or a button that is hidden, fails the script.
  void tab(std::u16string_view title);
  void apply();
  void help();
  Scene page() const;
  std::vector<std::u16string> tabs() const;

  std::u16string text(int id) const;
  UINT check(int id) const;
  bool enabled(int id) const;
  bool visible(int id) const;
  RECT rect(int id) const;
  LRESULT selection(int id) const;  // LB_GETCURSEL or CB_GETCURSEL

 private:
  // The control an action names; NULL, with the script failed, when the window lacks it or an
  // earlier action failed.
  HWND target(int id, const char* action);
  // The control an observation names; NULL, with the script failed, when the window lacks it.
  HWND observed(int id, const char* what) const;
  void click_at(POINT screen, UINT down, UINT up, bool twice);
  void focus(HWND control);
  HWND window_;
  Reporter fail_;
  mutable bool failed_ = false;
};

class ScriptedUser {
 public:
  using Reporter = std::function<void(const std::string&)>;
  // Failures go to the reporter; without one they fail the running GoogleTest test.
  explicit ScriptedUser(Reporter report = nullptr);
  ~ScriptedUser();
  ScriptedUser(const ScriptedUser&) = delete;
  ScriptedUser& operator=(const ScriptedUser&) = delete;

  // Appends a step: when `expect` is on top and the queue is idle, `act` runs.
  ScriptedUser& then(Expect expect, std::function<void(Scene&)> act);
  // Delivers everything pending (modeless flows).
  void pump_until_idle();
  // A modeless window, which no modal loop waits on (a wait box that a long call puts up and takes
  // down without pumping): `act` runs once on the first top-level dialog outside the modal stack
  // that `expect` matches, at the first message any window gets once its WM_INITDIALOG began and
  // it matches (at the latest its WM_DESTROY), even inside a call that pumps nothing. Such steps
  // play in order, apart from the modal ones. The scene may look and take pictures; input it
  // queues is given at the next pump.
  ScriptedUser& on_modeless(Expect expect, std::function<void(Scene&)> act);
  std::size_t modeless_steps_left() const { return modeless_.size(); }

  bool failed() const { return failed_; }
  std::size_t steps_left() const { return steps_.size(); }
  // Where the pictures of a failure go: $TEST_OUTPUT, else the system's temporary folder.
  std::filesystem::path picture_folder;
  const std::vector<std::filesystem::path>& failure_pictures() const { return pictures_; }

 private:
  bool on_idle();
  void fail(const std::string& why);
  void on_message(HWND hwnd, UINT message);

  struct Step {
    Expect expect;
    std::function<void(Scene&)> act;
  };
  std::vector<Step> steps_;
  std::vector<Step> modeless_;
  // Top-level dialogs made while modeless steps wait, until they go.
  std::vector<HWND> dialogs_made_;
  bool observing_ = false;
  bool in_modeless_step_ = false;
  std::function<void(HWND, UINT, WPARAM, LPARAM)> previous_observer_;
  Reporter report_;
  bool failed_ = false;
  std::vector<std::filesystem::path> pictures_;
  std::function<bool()> previous_;
};

// Records what windows receive: (name, message, wParam) for the named windows and the messages asked
// for, in the order they arrive, for comparing with an expected table.
class MessageSpy {
 public:
  explicit MessageSpy(std::vector<UINT> messages);
  ~MessageSpy();
  MessageSpy(const MessageSpy&) = delete;
  MessageSpy& operator=(const MessageSpy&) = delete;

  void name(HWND hwnd, std::string name) { names_[hwnd] = std::move(name); }
  // Windows not named yet (one being created) are logged under this name.
  void name_next(std::optional<std::string> name) { name_next_ = std::move(name); }

  struct Entry {
    std::string window;
    UINT message;
    WPARAM wparam;
    bool operator==(const Entry&) const = default;
  };
  std::vector<std::pair<std::string, UINT>> table() const;
  const std::vector<Entry>& log() const { return log_; }
  void clear() { log_.clear(); }

 private:
  std::vector<UINT> messages_;
  std::map<HWND, std::string> names_;
  std::optional<std::string> name_next_;
  std::vector<Entry> log_;
  std::function<void(HWND, UINT, WPARAM, LPARAM)> previous_;
};

}  // namespace winplat::testing
