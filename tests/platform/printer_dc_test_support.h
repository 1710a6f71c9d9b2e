// Shared pieces of the printer-DC tests against the fake graphics driver: the driver's own log of
// the hooks it was called with, and the engine's rung log as short words.
#pragma once

#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/testing/printer_drawing.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace printer_dc_support {

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// A fixture whose printers run on the fake driver, with the driver's logs at hand.
class FakeDriverTest : public platform_test::PlatformTest {
 protected:
  // An export of the loaded fake driver, or null before a DC loaded it.
  template <typename Function>
  Function driver_export(const char* name) {
    const HMODULE driver = GetModuleHandleW((root_.driver_directory() + u"gfxdrv_a.dll").c_str());
    if (driver == nullptr) return nullptr;
    return winplat::proc_cast<Function>(GetProcAddress(driver, name));
  }

  // The driver's log since the last call, a line per hook call.
  std::vector<std::string> take_draw_log() {
    const auto take = driver_export<fake_driver::TakeDrawLog>(fake_driver::draw_log_export);
    if (take == nullptr) return {};
    std::vector<std::string> lines;
    std::istringstream in(take());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The first word of each line of the driver's log.
  std::vector<std::string> take_hooks_called() {
    std::vector<std::string> names;
    for (const std::string& line : take_draw_log()) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }
};

inline const char* hook_name(ULONG index) {
  switch (index) {
    case INDEX_DrvStrokePath: return "StrokePath";
    case INDEX_DrvFillPath: return "FillPath";
    case INDEX_DrvStrokeAndFillPath: return "StrokeAndFillPath";
    case INDEX_DrvBitBlt: return "BitBlt";
    case INDEX_DrvCopyBits: return "CopyBits";
    case INDEX_DrvStretchBlt: return "StretchBlt";
    case INDEX_DrvTextOut: return "TextOut";
    default: return "-";
  }
}

inline const char* call_name(winplat::testing::DrawCall call) {
  using winplat::testing::DrawCall;
  switch (call) {
    case DrawCall::Stroke: return "stroke";
    case DrawCall::Fill: return "fill";
    case DrawCall::StrokeAndFill: return "stroke+fill";
    case DrawCall::FillRegion: return "region";
    case DrawCall::Text: return "text";
    case DrawCall::Blit: return "blit";
  }
  return "?";
}

// The engine's rung log for one DC as "<rung>:<hook>:<answer>" (T, F or E; "failed" alone), only
// the rungs of `only` when given, each led by "<call>:" when `with_call`.
inline std::vector<std::string> take_rungs(HDC dc, std::optional<winplat::testing::DrawCall> only = std::nullopt,
                                           bool with_call = false) {
  using winplat::testing::Rung;
  std::vector<std::string> out;
  for (const auto& r : winplat::testing::take_rung_log()) {
    if (r.hdc != dc || (only && r.call != *only)) continue;
    std::string word = with_call ? std::string(call_name(r.call)) + ":" : std::string();
    word += winplat::testing::rung_name(r.rung);
    if (r.rung != Rung::Failed) {
      word += std::string(":") + hook_name(r.hook) + ":" + (r.answer == DDI_ERROR ? "E" : r.answer != 0 ? "T" : "F");
    }
    out.push_back(word);
  }
  return out;
}

}  // namespace printer_dc_support
