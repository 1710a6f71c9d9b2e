// The window procedures of the classes whose own drawing and input are not part of this build
// yet (the tab buttons and the page preview). They are
// registered with the others so that every template instantiates; until then each behaves as
// a plain window of the default procedure.
#include "library_state.h"

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbTabBtnWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbExtBmpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
