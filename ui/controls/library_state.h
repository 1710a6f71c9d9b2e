// The library's process-wide state: the module handle, the attach count and the drawing
// objects made at the first attach. No lock: the loader serialises attaches, and the objects
// are only read after they are made.
#pragma once

#include <dlgctl/dlgctl.h>

namespace dlgctl {

struct LibraryState {
  int attach_count = 0;
  HINSTANCE module_instance = nullptr;
  HBRUSH face_brush = nullptr;
  HPALETTE shared_palette = nullptr;
  void* module_record = nullptr;
};

LibraryState& library_state();

// The bevel every control of the library draws (sunken or raised), with pens of the system
// colours at the time of drawing.
enum class Bevel { Raised, Sunken };
void draw_bevel(HDC hdc, const RECT& rect, Bevel kind);

// Reads up to 64 characters of a control's window text.
void read_window_text(HWND hwnd, WCHAR (&text)[65]);

}  // namespace dlgctl
