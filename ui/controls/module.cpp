// The library as a module: its attach entry, which makes the shared drawing objects and
// registers the window classes at the first attach and takes them away at the last detach; the
// three-slot module table; the palette builder; and the default procedure for dialog colours.
#include "library_state.h"
#include "palette_table.h"

#include <iterator>

namespace dlgctl {

namespace {

// One window class of the library: its name, its window procedure and the count of window extra
// bytes each of its windows reserves, which that procedure addresses by byte offset. For example,
// the glyph button's 6 bytes hold its 16-bit state word at offset 0 and its 32-bit creation style
// at offset 2.
struct ClassEntry {
  const WCHAR* name;
  WNDPROC procedure;
  int extra_bytes;
};

// Registration order; the classes are unregistered in the order of kUnregisterOrder.
constexpr ClassEntry kClasses[] = {
    {MXB_CLASS_BUTTON, MxbButtonWndProc, 6},      {MXB_CLASS_BITMAP, MxbBitmapWndProc, 30},
    {MXB_CLASS_SCROLL, MxbScrollWndProc, 36},     {MXB_CLASS_SCROLLEX, MxbScrollExWndProc, 8},
    {MXB_CLASS_SCROLLRGB, MxbScrollRGBWndProc, 8}, {MXB_CLASS_SPIN, MxbSpinWndProc, 30},
    {MXB_CLASS_TABBTN, MxbTabBtnWndProc, 38},     {MXB_CLASS_STRING, MxbStringWndProc, 30},
    {MXB_CLASS_BMPBTN, MxbBmpBtnWndProc, 30},     {MXB_CLASS_EXTBMP, MxbExtBmpWndProc, 30},
};
// The same ten names as kClasses, with the first two swapped. Detach walks this list rather than
// kClasses.
constexpr const WCHAR* kUnregisterOrder[] = {MXB_CLASS_BITMAP,    MXB_CLASS_BUTTON, MXB_CLASS_SCROLL, MXB_CLASS_SCROLLEX,
                                             MXB_CLASS_SCROLLRGB, MXB_CLASS_SPIN,   MXB_CLASS_TABBTN, MXB_CLASS_STRING,
                                             MXB_CLASS_BMPBTN,    MXB_CLASS_EXTBMP};

// Handed out by EnableModule. The entries follow DlgctlSlot, so slot 0 is MXBCntrlInit, slot 1 is
// CreateMXBPalette and slot 2 is DrawBitmap, and a caller casts each back to the matching PFN_
// type.
void* module_table[kDlgctlSlotCount] = {reinterpret_cast<void*>(&MXBCntrlInit), reinterpret_cast<void*>(&CreateMXBPalette),
                                        reinterpret_cast<void*>(&DrawBitmap)};

void register_classes(HINSTANCE instance) {
  for (const ClassEntry& entry : kClasses) {
    WNDCLASSW wc{};
    // CS_GLOBALCLASS makes each class usable by name from other modules of the process, and the
    // COLOR_BTNFACE + 1 background lets the system paint the current face colour.
    wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = entry.procedure;
    wc.cbWndExtra = entry.extra_bytes;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = entry.name;
    RegisterClassW(&wc);  // a class that cannot be registered only leaves its controls out
  }
}

// The instance is kept from the first call. Only the attach that finds the count at 0 creates the
// face brush and the shared palette and registers the classes; later attaches only raise the
// count.
void attach(HINSTANCE instance) {
  LibraryState& s = library_state();
  if (s.module_instance == nullptr) s.module_instance = instance;
  if (s.attach_count++ != 0) return;
  s.face_brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  s.shared_palette = CreateMXBPalette();
  register_classes(instance);
}

void detach() {
  LibraryState& s = library_state();
  // The first test keeps an unmatched detach from taking the count below zero. Only the call that
  // brings the count from 1 to 0 frees the objects and unregisters the classes under the instance
  // saved by attach.
  if (s.attach_count <= 0 || --s.attach_count != 0) return;
  if (s.face_brush != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(s.face_brush));
  if (s.shared_palette != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(s.shared_palette));
  // Clearing the handles leaves no freed handle reachable through library_state.
  s.face_brush = nullptr;
  s.shared_palette = nullptr;
  for (const WCHAR* name : kUnregisterOrder) UnregisterClassW(name, s.module_instance);
}

}  // namespace

LibraryState& library_state() {
  static LibraryState state;
  return state;
}

// Passing the array size of 65 as the limit leaves room for 64 characters and the terminator. The
// first character is cleared first, so the buffer reads as an empty string even when nothing is
// copied.
void read_window_text(HWND hwnd, WCHAR (&text)[65]) {
  text[0] = 0;
  GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
}

}  // namespace dlgctl

// ---- Exports -------------------------------------------------------------------------------

using dlgctl::library_state;

// Only process attach and detach do anything; thread notifications pass through, and every reason
// returns TRUE.
extern "C" WINPLAT_EXPORT BOOL WINAPI LibMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) dlgctl::attach(instance);
  if (reason == DLL_PROCESS_DETACH) dlgctl::detach();
  return TRUE;
}

// The platform's loader calls the entry by this name.
extern "C" WINPLAT_EXPORT BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return LibMain(instance, reason, reserved);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI EnableModule(DWORD version, DWORD* count, void*** table) {
  // Only the low word of version is compared. On a mismatch the call returns 0 and leaves count
  // and table untouched.
  if ((version & 0xFFFF) != 0x0101) return 0;
  *table = dlgctl::module_table;
  *count = kDlgctlSlotCount;
  return 1;
}

extern "C" WINPLAT_EXPORT void WINAPI DisableModule() {}

// Only stores the record pointer for later use, and always reports 0.
extern "C" WINPLAT_EXPORT int WINAPI MXBCntrlInit(void* moduleRecord) {
  library_state().module_record = moduleRecord;
  return 0;
}

extern "C" WINPLAT_EXPORT HPALETTE WINAPI CreateMXBPalette() {
  // LOGPALETTE already holds one PALETTEENTRY, so 255 more make room for 256. GHND zero-fills the
  // block, so any entry that kPaletteRows does not set stays black with flags 0.
  const HGLOBAL block = GlobalAlloc(GHND, sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  if (block == nullptr) return nullptr;
  auto* palette = static_cast<LOGPALETTE*>(GlobalLock(block));
  if (palette == nullptr) {
    GlobalFree(block);
    return nullptr;
  }
  palette->palVersion = 0x300;
  palette->palNumEntries = 256;
  for (std::size_t i = 0; i < dlgctl::kPaletteRows.size(); ++i) {
    const dlgctl::PaletteRow& row = dlgctl::kPaletteRows[i];
    palette->palPalEntry[i] = {row.red, row.green, row.blue, 0};
  }
  // CreatePalette builds the palette from the entries passed, so the block is unlocked and freed
  // at once. The returned palette belongs to the caller; attach keeps one in shared_palette, and
  // detach deletes it.
  const HPALETTE result = CreatePalette(palette);
  GlobalUnlock(block);
  GlobalFree(block);
  return result;
}

// The window and lParam are ignored, and wParam is read as the device context. Erasing fills only
// the clip box with the shared face brush and returns 1 to report the background as erased. The
// two colour messages set the text and background colours and return that same brush. Any other
// message returns 0 without reaching DefWindowProc.
extern "C" WINPLAT_EXPORT LRESULT WINAPI DefControlProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
  const auto hdc = reinterpret_cast<HDC>(wParam);
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT box{};
      GetClipBox(hdc, &box);
      FillRect(hdc, &box, library_state().face_brush);
      return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSTATIC:
      SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(hdc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(library_state().face_brush);
    default:
      return 0;
  }
}
