// A driver context and PDEV with their render objects over the recording back end, for the tests
// of the render layer, span output and the emitters.
#pragma once

#include "dl_recorder.h"

#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/drawing/span_output.h"

#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <memory>

class RenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    dl_recorder::reset();
    ctx_.modules[kModuleSlotBackEnd].table = dl_recorder::table();
    ctx_.device_data = &data_;
    pdev_ = make_pdev(&instance_);
    ASSERT_EQ(RenderInit(&ctx_, pdev_.get()), 0);
  }
  void TearDown() override {
    RenderTerm(&ctx_, pdev_.get());
    NupLayoutRelease(&ctx_, pdev_.get());
    winplat::testing::clear_faults();
    heap_reset_for_tests();
  }

  std::unique_ptr<PDEV> make_pdev(DLINSTANCE* instance) {
    auto pdev = std::make_unique<PDEV>();
    pdev->back_end = instance;
    pdev->context = &ctx_;
    pdev->path_point_limit = 1800;
    pdev->band_width = 512;
    return pdev;
  }

  // A portrait page of 4,800 x 6,600 dots, four to a landscape sheet; the first cell is
  // (783, 9) - (2510, 2384), both axes scaled by 0.36.
  void impose() {
    const RECTL page = {0, 0, 4799, 6599};
    const RECTL sheet = {0, 0, 6599, 4799};
    pdev_->sheet_layout = NupLayoutCreate(pdev_.get(), &page, &sheet, 0x04010202);
    ASSERT_NE(pdev_->sheet_layout, nullptr);
    pdev_->layout_code = 0x04010202;
    pdev_->devmode.dmpSourceImageWidth = 4800;
    pdev_->devmode.dmpSourceImageHeight = 6600;
  }

  winplat::testing::MachineRoot root_;
  DeviceData data_{};
  DRIVER_CONTEXT ctx_{};
  DLINSTANCE instance_{};
  std::unique_ptr<PDEV> pdev_;
};
