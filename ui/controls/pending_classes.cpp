// The window procedure of the class whose own drawing and input are not part of this build yet
// (the page preview). It is registered with the others so that every template instantiates; until
// then it behaves as a plain window of the default procedure.
#include "library_state.h"

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbExtBmpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
