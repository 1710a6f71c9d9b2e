// DCs on windows: a memory DC whose surface is its window's, moved by an origin and cut to what
// shows of the window.
#include "gdi/window_dc.h"

#include "gdi/gdi_objects.h"

namespace winplat::gdi {

HDC create_window_dc(HBITMAP surface, POINT origin, Region visible) {
  const auto bitmap = find_object(reinterpret_cast<HGDIOBJ>(surface), ObjectKind::Bitmap);
  if (bitmap == nullptr) return nullptr;
  const HDC hdc = CreateCompatibleDC(nullptr);
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return nullptr;
  // Several DCs may show one surface at once (a dialog and its controls), so the surface is
  // held here directly rather than selected, which allows one DC per bitmap.
  --state->bitmap->selections;
  state->bitmap = bitmap;
  ++bitmap->selections;
  state->origin = origin;
  state->visible = std::move(visible);
  return hdc;
}

}  // namespace winplat::gdi
