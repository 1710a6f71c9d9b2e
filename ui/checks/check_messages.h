// What the checks of setting combinations share: the model classes their rules tell apart, and
// the warnings and questions they show (texts from the sheet's language library, the working
// DEVMODE's device name as caption, the calling page as owner).
#pragma once

#include "ui/context/sheet_context.h"

#include "rules/setting_rules.h"

#include <winplat/types.h>
#include <winplat/user.h>

#include <initializer_list>

namespace settings_check {

// The classes of the model table that the rules tell apart by the descriptor's model name.
enum class ModelClass {
  Quelm700,  // the group of this driver's two models and their predecessor C700
  Quelm300,  // C300 and C310: one option tray
  Quelm320,  // C320: one option tray and the duplex unit of the Option page
  Quelm600,  // C610 and C620: two option trays
  Copier,    // the copier models M22, M33, M44
  Other,     // every other model: the checks accept
};

ModelClass model_class_of(const SheetContext* context);
bool is_model_named(const SheetContext* context, const char16_t* name);
inline bool is_copier(const SheetContext* context) { return model_class_of(context) == ModelClass::Copier; }
bool is_copier_m44(const SheetContext* context);

// The descriptor of the sheet's module (never null while a sheet exists; null-safe all the same).
const MODEL_DESCRIPTOR* descriptor_of(const SheetContext* context);

// While one lives on its thread, the checks show nothing: every question is answered OK and
// every warning refuses, as if the person agreed to each change a rule offers. For settings that
// arrive together (a settings file), which the pages' own rules then bring into agreement.
class QuietAnswers {
 public:
  QuietAnswers();
  ~QuietAnswers();
  QuietAnswers(const QuietAnswers&) = delete;
  QuietAnswers& operator=(const QuietAnswers&) = delete;

 private:
  bool outer_;
};

// Message n as a warning (OK only, warning icon). Always refuses: returns FALSE, so a rule can end
// with `return warn(...)`.
BOOL warn(HWND window, SheetContext* context, WORD id);
// Message n as a question (OK and Cancel, Cancel the default): TRUE when the user chose OK.
bool ask(HWND window, SheetContext* context, WORD id);

// A message whose text formats the given numbers (wsprintfW), shown as a warning. Returns FALSE.
BOOL warn_formatted(HWND window, SheetContext* context, WORD id, std::initializer_list<int> numbers);
// A question whose text formats one name twice (wsprintfW with two %s); TRUE on OK.
bool ask_with_name(HWND window, SheetContext* context, WORD id, const WCHAR* name);
// The same formatting shown as a warning. Returns FALSE.
BOOL warn_with_name(HWND window, SheetContext* context, WORD id, const WCHAR* name);

// A refusal of what a box holds: the focus goes to that box of the window, its text selected, so
// that the person mends it there whichever road asked (the page's own buttons, a tab, OK, Apply, a
// dialog's OK). A window without the box, or with it hidden or disabled, keeps its focus; so does
// a quiet check. Returns FALSE, so a rule can end with `return refuse_at_box(...)`.
// While the window handles a message (a WindowMessage lives), the box keeps what it held as typed
// until that message is done: whatever the road does after the refusal (a refresh that shows the
// settings again, the focus given to the button clicked), the box then shows the text as typed
// again, selected and with the focus.
BOOL refuse_at_box(HWND window, int box);

// A page's or dialog's handling of one message, from its shell; nested ones of the same window
// belong to the outermost. When the outermost ends, a refusal made meanwhile in one of its boxes
// is shown again as refuse_at_box says.
class WindowMessage {
 public:
  explicit WindowMessage(HWND window);
  ~WindowMessage();
  WindowMessage(const WindowMessage&) = delete;
  WindowMessage& operator=(const WindowMessage&) = delete;

 private:
  HWND window_;
  bool counted_;
};

// The text of a string of the language library under the sheet's language code, copied into out
// (capacity characters, always terminated).
void load_text(SheetContext* context, UINT id, WCHAR* out, int capacity);

// ---- Settings that exclude one another -----------------------------------------------------------

// The page of `setting` switching it on: for each setting it excludes that is on, in the page's
// order (an or_else exclusion passed over when the one before it was on), that exclusion's
// question; OK switches that one off. The first Cancel refuses and keeps what was switched off
// before it.
BOOL ask_each_excluded(HWND window, SheetContext* context, uirules::Setting setting);
// Switches off what `setting` excludes as its page does once one question covered them all.
void switch_off_as_the_page_does(DRIVER_DEVMODE* devmode, uirules::Setting setting);

// The settings `setting` excludes that are on: how many, and the question of the last of them.
struct ExcludedOn {
  int count;
  WORD question;
};
ExcludedOn excluded_on(const DRIVER_DEVMODE* devmode, uirules::Setting setting);

// ---- Finishing ---------------------------------------------------------------------------------

// Clears the staple group (finishing off).
void clear_finishing(DRIVER_DEVMODE* devmode);
// Re-evaluates the finishing for the current paper and orientation, flipping the staple kind or
// edge as the engine's staple rule asks; returns the rule's code.
int reevaluate_finishing(SheetContext* context);
// Two-sided printing with a staple on the edge that the binding does not allow.
bool staple_binding_conflict(const SheetContext* context);

}  // namespace settings_check
