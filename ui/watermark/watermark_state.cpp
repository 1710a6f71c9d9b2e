// WMK_Init, WMK_Draw and WMK_Term: the description held per process and the choice between the
// preview (a target rectangle on a screen or memory DC) and print mode (a printer's page).
#include "watermark/watermark_state.h"

#include <algorithm>
#include <cstring>

namespace wmdraw {

WatermarkState& state() {
  static WatermarkState s;
  return s;
}

LayoutInput WatermarkState::layout_input(LONG width, LONG height) const {
  LayoutInput in;
  in.mode = mode;
  in.target_left = target_left;
  in.target_top = target_top;
  in.target_width = target_width;
  in.target_height = target_height;
  in.resolution = resolution;
  in.anchor = anchor;
  in.angle = angle;
  in.size = size;
  in.frame = frame;
  in.bitmap = bitmap();
  in.offset_x = offset_x;
  in.offset_y = offset_y;
  in.width = width;
  in.height = height;
  return in;
}

}  // namespace wmdraw

// ---- Exports ---------------------------------------------------------------------------------

DLLEXPORT DWORD WINAPI WMK_Init(const WMKINFO* info, WORD resolution) {
  wmdraw::WatermarkState& s = wmdraw::state();
  if (info != nullptr) {
    s.on = info->wiOn;
    s.kind = static_cast<BYTE>((info->wiKind & 0x80) | info->wiOpaque);
    s.frame = info->wiFrame;
    s.repeat = info->wiRepeat;
    s.anchor = info->wiRepeat == 1 ? 1 : info->wiAnchor;
    s.angle = info->wiAngle;
    s.reserved = info->wiReserved2;
    s.style = info->wiStyle;
    s.size = info->wiSize;
    s.color = info->wiColor;
    s.offset_x = info->wiOffsetX;
    s.offset_y = info->wiOffsetY;
    s.font = info->wiFont;
    // The text up to its NUL, and never more than the field holds with a terminator; a
    // bitmap's path is 8-bit bytes, kept to the same bound.
    std::memset(s.text, 0, sizeof s.text);
    if ((info->wiKind & 0x80) != 0) {
      char* path = reinterpret_cast<char*>(s.text);
      const auto length = std::find(info->wiPath, info->wiPath + wmdraw::kMaxTextUnits, '\0') - info->wiPath;
      std::memcpy(path, info->wiPath, static_cast<std::size_t>(length));
    } else {
      int length = 0;
      while (length < wmdraw::kMaxTextUnits && info->wiText[length] != u'\0') ++length;
      std::copy(info->wiText, info->wiText + length, s.text);
    }
  }
  const WORD previous = s.resolution;
  s.resolution = resolution;
  return (static_cast<DWORD>(previous) << 16) | (s.repeat == 1 ? 1u : 0u);
}

DLLEXPORT DWORD WINAPI WMK_Draw(HDC hdc, const RECT* target, WMKBOX* box) {
  wmdraw::WatermarkState& s = wmdraw::state();
  if (s.on == 0) return 1;
  if (target != nullptr) {
    s.mode = wmdraw::Mode::Preview;
    s.target_left = target->left;
    s.target_top = target->top;
    s.target_width = target->right - target->left;
    s.target_height = target->bottom - target->top;
  } else {
    s.mode = wmdraw::Mode::Print;
    s.target_left = 0;
    s.target_top = 0;
    s.target_width = GetDeviceCaps(hdc, HORZRES);
    s.target_height = GetDeviceCaps(hdc, VERTRES);
    s.resolution = static_cast<WORD>(GetDeviceCaps(hdc, LOGPIXELSY));
  }
  return s.bitmap() ? wmdraw::draw_bitmap_watermark(hdc, s, box) : wmdraw::draw_text_watermark(hdc, s, box);
}

DLLEXPORT DWORD WINAPI WMK_Term() { return 1; }
