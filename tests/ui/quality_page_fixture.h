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
    sheet_ = CreateSheetContext(module_.get(), nullptr, machine_.printer.c_str(), nullptr, 0);
  }
  ~QualityPageTest() override {
    winplat::testing::reset_user_state();
    if (dialog_library_ != nullptr) FreeLibrary(dialog_library_);
    if (sheet_ != nullptr) {
      sheet_->scFlags &= ~kSheetValid;
      FreeSheetContext(sheet_);
    }
  }

  QualityPreset* presets() const { return static_cast<QualityPreset*>(module_->work_buffer); }

  HWND parent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"QualityPageParent";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"QualityPageParent", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                           nullptr, nullptr);
  }

  // A page from the dialog control library's template.
  HWND page(int id) {
    if (dialog_library_ == nullptr) {
      machine_.root.install_driver_file(u"dlgctl.dll", ui_test::built_library("dlgctl"));
      dialog_library_ = LoadLibraryW((machine_.driver_directory() + u"dlgctl.dll").c_str());
    }
    if (dialog_library_ == nullptr) return nullptr;
    return CreateDialogParamW(reinterpret_cast<HINSTANCE>(dialog_library_), MAKEINTRESOURCEW(id), parent(),
                              [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  }

  UiMachine machine_;
  ui_test::ModulePtr module_;
  SheetContext* sheet_ = nullptr;
  HMODULE dialog_library_ = nullptr;
};

}  // namespace ui_test
