// A sheet of model A with the probe language library (every text reads "[<code>:<id>]") and the
// quality pages made from the dialog control library's own templates.
#pragma once

#include "ui_fixture.h"

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"

#include <winplat/loader.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

namespace ui_test {

class QualityPageTest : public ::testing::Test {
 protected:
  QualityPageTest() : machine_(Model::A, {}, "uilang_probe"), module_(ui_test::make_module(Model::A)) {
    winplat::testing::reset_user_state();
    owned_sheet_ = ui_test::open_sheet(module_.get(), machine_.printer);
    sheet_ = owned_sheet_.get();
  }
  ~QualityPageTest() override {
    winplat::testing::reset_user_state();
    if (dialog_library_ != nullptr) FreeLibrary(dialog_library_);
  }

  QualityPreset* presets() const { return static_cast<QualityPreset*>(module_->work_buffer); }

  HWND parent() { return ui_test::plain_window(u"QualityPageParent", u"", WS_OVERLAPPED | WS_VISIBLE, 640, 480); }

  // A page from the dialog control library's template.
  HWND page(int id) {
    if (dialog_library_ == nullptr) dialog_library_ = ui_test::install_and_load(machine_.root, u"dlgctl.dll", "dlgctl");
    if (dialog_library_ == nullptr) return nullptr;
    return CreateDialogParamW(reinterpret_cast<HINSTANCE>(dialog_library_), MAKEINTRESOURCEW(id), parent(),
                              [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  }

  UiMachine machine_;
  ui_test::ModulePtr module_;
  ui_test::SheetContextPtr owned_sheet_;
  SheetContext* sheet_ = nullptr;
  HMODULE dialog_library_ = nullptr;
};

}  // namespace ui_test
