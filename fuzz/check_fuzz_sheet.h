// The sheet that the fuzz targets of the setting checks work on: a machine root with the English
// language library, a model A module record and a sheet context, and message boxes answered from
// a queue of bits that each input sets (OK for a 1 bit, Cancel for a 0; OK when it runs out).
#pragma once

#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"

#include <winplat/loader.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace check_fuzz {

inline void check(bool condition) {
  if (!condition) std::abort();
}

struct Sheet {
  winplat::testing::MachineRoot root;
  DRVMODULE module{};
  SheetContext* context = nullptr;
  DRIVER_DEVMODE opened{};
  std::uint32_t answers = 0;  // the next answers, lowest bit first
  int boxes = 0;              // boxes shown for the current input

  Sheet() {
    winplat::testing::remove_root_at_exit(root);
    root.add_printer(u"Fuzz Printer", u"OKAVA Quelm Color C710D");
    std::filesystem::create_directories(root.host_path_of(u"C:\\lang"));
    std::filesystem::create_directories(root.host_path_of(u"C:\\forms"));
    std::filesystem::copy_file(winplat::testing::built_library_directory() / "libuilang0.so",
                               root.host_path_of(u"C:\\lang\\uilang0.dll"));
    module.language_library = LoadLibraryW(u"C:\\lang\\uilang0.dll");
    module.work_buffer = AllocRecord(kPresetBlockSize);
    SetDescriptorInitialiser(&uirules::model_a::InitModelDescriptor);
    module.descriptor = CreateModelDescriptor();
    context = CreateSheetContext(&module, nullptr, u"Fuzz Printer", nullptr, 0);
    check(context != nullptr);
    opened = *context->scDevMode;
  }

  // Starts an input with the answers given: every box is answered at once (a rule that shows boxes
  // without end would stop the run). Its end drops the windows' state and the journal, so that an
  // input frees what it allocated.
  void begin_input(std::uint32_t given_answers) {
    answers = given_answers;
    boxes = 0;
    winplat::testing::reset_user_state();
    winplat::testing::set_idle_handler([this] {
      const auto stack = winplat::testing::modal_stack();
      if (stack.empty() || !stack.back().message_box) return false;
      check(++boxes < 64);
      winplat::testing::Scene scene(stack.back().hwnd, [](const std::string&) { std::abort(); });
      // A warning has only its OK button.
      const bool question = GetDlgItem(stack.back().hwnd, IDCANCEL) != nullptr;
      scene.answer(question && (answers & 1) == 0 ? IDCANCEL : IDOK);
      answers = answers >> 1 | 0x80000000u;
      return true;
    });
  }
  void end_input() { winplat::testing::reset_user_state(); }
};

inline Sheet& sheet() {
  static auto* instance = new Sheet();
  return *instance;
}

}  // namespace check_fuzz
