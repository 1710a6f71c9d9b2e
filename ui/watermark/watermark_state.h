// The renderer's process-wide state: the one watermark description WMK_Init holds, the
// resolution, the mode and target of the last WMK_Draw, and the working geometry of the last
// drawing. One copy per process, no lock: callers serialise their use.
#pragma once

#include "watermark/placement.h"
#include "watermark/wmdraw.h"

namespace wmdraw {

// The longest text (and bitmap path) kept: one unit short of the field, so a terminator always
// fits inside it.
constexpr int kMaxTextUnits = 259;

struct WatermarkState {
  BYTE on = 0;
  BYTE kind = 0;  // bit 7 of wiKind ORed with wiOpaque
  BYTE frame = 0;
  BYTE anchor = 0;  // 1 when the watermark repeats
  BYTE repeat = 0;
  SHORT angle = 0;
  WORD reserved = 0;
  WORD style = 0;
  WORD size = 0;
  COLORREF color = 0;
  LONG offset_x = 0;
  LONG offset_y = 0;
  LOGFONTW font{};
  WCHAR text[kMaxTextUnits + 1]{};  // a bitmap's 8-bit path travels in the same bytes
  WORD resolution = 0;
  Mode mode = Mode::Print;
  LONG target_left = 0, target_top = 0, target_width = 0, target_height = 0;
  Layout layout;  // corners, drawn box and fill rectangle of the last drawing

  bool bitmap() const { return (kind & 0x80) != 0; }
  bool opaque() const { return (kind & 0x7F) != 0; }
  // The layout's inputs from the description, the mode and the target, for a W x H box.
  LayoutInput layout_input(LONG width, LONG height) const;
};

WatermarkState& state();

// The drawings behind WMK_Draw: the drawn box's height in the high word and width in the low
// word, 0 on failure.
DWORD draw_text_watermark(HDC hdc, WatermarkState& s, WMKBOX* box);
DWORD draw_bitmap_watermark(HDC hdc, WatermarkState& s, WMKBOX* box);

inline DWORD size_result(LONG width, LONG height) {
  return (static_cast<DWORD>(height & 0xFFFF) << 16) | static_cast<DWORD>(width & 0xFFFF);
}

}  // namespace wmdraw
