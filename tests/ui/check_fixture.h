// A sheet for the checks of setting combinations: a model's sheet context whose texts come from
// the probe language library (every text names its id, "[<code>:<id>]", with the numbers
// formatted into it), the message boxes answered from a list, and what they showed read back as
// "<id> <formatted numbers> <kind>" with kind "?" for a question (OK and Cancel, Cancel the
// default) and "!" for a warning (OK only).
#pragma once

#include "ui_fixture.h"

#include "ui/context/sheet_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ui_test {

class CheckSheet {
 public:
  explicit CheckSheet(Model model);
  // A sheet whose descriptor names another model of the model table (the copier models).
  CheckSheet(Model model, const char16_t* model_name);
  CheckSheet(const CheckSheet&) = delete;
  CheckSheet& operator=(const CheckSheet&) = delete;

  DRIVER_DEVMODE& devmode() { return *context->scDevMode; }
  // The working DEVMODE as the sheet opened, with every feature that the checks weigh switched off:
  // A4 portrait from automatic selection on plain paper, one-sided, no finishing.
  void reset_devmode();
  void normalise();

  UiMachine machine;
  ModulePtr module;
  SheetContextPtr sheet;  // released without writing anything back
  SheetContext* context = nullptr;
  DRIVER_DEVMODE opened{};
};

struct Shown {
  std::vector<std::string> messages;
  std::size_t unanswered = 0;  // answers given for boxes that never came
};

// Runs f while the message boxes are answered in order from answers ('O' OK, 'C' Cancel); what
// they showed. A box beyond the answers fails the test.
template <typename F>
Shown answering(const std::string& answers, F&& f);

// The journal's boxes from index first on, in the form above.
std::vector<std::string> shown_since(std::size_t first);
Shown answering_impl(const std::string& answers, const std::function<void()>& f);

template <typename F>
Shown answering(const std::string& answers, F&& f) {
  return answering_impl(answers, std::function<void()>(std::forward<F>(f)));
}

// One change asked of a check on the sheet: the DEVMODE as the sheet opened, edited by given;
// call runs while the boxes are answered; its answer, the boxes shown and the DEVMODE afterwards
// (the starting one edited by changes: no other member may move) are compared.
using DevmodeEdit = void (*)(DRIVER_DEVMODE&);
void expect_check(CheckSheet& sheet, DevmodeEdit given, const std::string& answers, const std::function<int()>& call,
                  int result, const std::vector<std::string>& messages, DevmodeEdit changes);

// The offsets of the bytes in which two DEVMODEs differ, for failure messages.
std::string differences(const DRIVER_DEVMODE& expected, const DRIVER_DEVMODE& actual);

}  // namespace ui_test
