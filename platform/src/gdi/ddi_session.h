// What every drawing call on a printer DC holds while it talks to the driver: the DC, its driver's
// lock for the whole call, the surface and the hooks the surface claims; the engine objects such a
// call makes, released when it returns; and the engine's rung log (ddi_stage.cpp).
#pragma once

#include "eng/clip_path.h"
#include "eng/engine_objects.h"
#include "gdi/figure.h"
#include "gdi/printer_dc.h"
#include "kernel/caller_error.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/printer_drawing.h>

#include <memory>

namespace winplat::gdi {

struct PathDeleter {
  void operator()(PATHOBJ* p) const { EngDeletePath(p); }
};
struct ClipDeleter {
  void operator()(CLIPOBJ* c) const { EngDeleteClip(c); }
};
using PathPtr = std::unique_ptr<PATHOBJ, PathDeleter>;
using ClipPtr = std::unique_ptr<CLIPOBJ, ClipDeleter>;

// Adds a rung to the engine's rung log.
void note_rung(HDC hdc, testing::DrawCall call, testing::Rung rung, ULONG hook, ULONG answer);
// A GDI brush as the engine realises it on the driver, with the DC colours it takes.
testing::BrushSpec brush_spec_for(const Brush& brush, const DrawState& state);

struct Session {
  // Taken before the call clears the error for the driver's steps.
  kernel::CallerError caller_error;
  HDC hdc = nullptr;
  std::shared_ptr<PrinterDc> dc;
  DriverLock lock;
  SURFOBJ* surface = nullptr;
  FLONG hooks = 0;
  SIZEL size{};

  // False (with the error set) for a handle that is no longer a printer DC with a surface.
  bool open(HDC h) {
    hdc = h;
    dc = find_dc(h);
    if (dc == nullptr) return false;
    lock = DriverLock(dc->module->lock);
    if (!dc_is_alive(*dc)) return false;
    eng::SurfaceFacts facts;
    if (dc->kind != DcKind::Device || dc->pdev->surface_object == nullptr ||
        !eng::query_surface(dc->pdev->surface, facts)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    surface = dc->pdev->surface_object;
    hooks = facts.hooks;
    size = facts.size;
    return true;
  }

  // The driver's hook, or null when the surface does not claim it.
  template <typename Function>
  Function hook(ULONG index, FLONG flag) const {
    return (hooks & flag) != 0 ? driver_hook<Function>(*dc, index) : nullptr;
  }

  // The area a call may reach: the surface cut by the clip it was made under.
  Region area(const DrawState& s) const {
    Region whole = Region::from_rect(0, 0, size.cx, size.cy);
    return s.clip ? Region::combine(whole, *s.clip, RegionOp::And) : whole;
  }

  ClipPtr clip(const DrawState& s, const RECTL& bounds) const {
    return ClipPtr(eng::make_clip(area(s), &bounds, s.clip_uniq, !s.clip.has_value()));
  }

  testing::EngineBrush brush(const Brush& b, const DrawState& s) const {
    return testing::EngineBrush(testing::create_brush(
        brush_spec_for(b, s), driver_hook<PFN_DrvRealizeBrush>(*dc, INDEX_DrvRealizeBrush), surface));
  }

  testing::EngineBrush solid(COLORREF color) const {
    testing::BrushSpec spec;
    spec.solid_color = color & 0xFFFFFF;
    return testing::EngineBrush(
        testing::create_brush(spec, driver_hook<PFN_DrvRealizeBrush>(*dc, INDEX_DrvRealizeBrush), surface));
  }
};

}  // namespace winplat::gdi
