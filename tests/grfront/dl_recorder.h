// A back end that records the drawing calls the render layer and the emitters make, for tests
// that look at the calls rather than at the page. Clip handles are distinct tokens (1, 2, 3 ...)
// unless a test asks for a failed clip.
#pragma once

#include "grfront/entry/driver_context.h"
#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>

#include <string>
#include <vector>

namespace dl_recorder {

struct Call {
  int slot = 0;
  DLINSTANCE* instance = nullptr;
  WORD mode = 0;  // DlClipPath; fill mode of DlPolygon; flag word of DlPolyBezier
  std::vector<DLPOINT> points;
  std::vector<BYTE> types;
  std::vector<LONG> entries;  // DlScanline
  DLRECT rect{};
  bool has_pen = false;
  DLPEN pen{};
  bool has_brush = false;
  DLBRUSH brush{};
  DLATTRIB attrib{};
  HDLCLIP clip = nullptr;  // the handle drawn with, or the one DlClipPath returned
};

// The calls since the last reset.
std::vector<Call>& calls();
void reset();
// DlClipPath: the nth call from now (1 = next) returns NULL; 0 for none.
void fail_clip_at(unsigned n);
// The table to put into a driver context's back-end slot.
const FARPROC* table();
// The calls of one slot.
std::vector<Call> of(int slot);
// A short text of the calls' slots in order: "clip fill poly ..." for quick sequence checks.
std::string sequence();

}  // namespace dl_recorder
