// The colour-adjustment preview's repaint on the Colour page's frame (template 50, control 1102):
// the repaint after a slider moved (cache emptied, the 256 table colours adjusted again), the
// repaint without a change of settings (every colour from the cache), and beside them a plain copy
// of the same pixels, already adjusted, into the same frame. On the true-colour and the 8-bit
// screen; the goal is a repaint within 16 ms.
#include "ui/context/sheet_context.h"
#include "ui/preview/colour_preview.h"

#include <winplat/loader.h>
#include <winplat/resources.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

INT_PTR CALLBACK page_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A machine root of the given screen with the dialog control library, its palette, the Colour page
// made from its template and the parts of a sheet the preview reads.
struct PreviewScene {
  std::unique_ptr<winplat::testing::MachineRoot> root;
  HMODULE library = nullptr;
  DRVMODULE module{};
  DRIVER_DEVMODE devmode{};
  std::unique_ptr<SheetContext> sheet;
  HWND owner = nullptr;
  HWND page = nullptr;

  explicit PreviewScene(DWORD screen_bits) {
    winplat::testing::MachineOptions options;
    options.screen_bits_per_pixel = screen_bits;
    root = std::make_unique<winplat::testing::MachineRoot>(options);
    winplat::testing::reset_user_state();
    root->install_driver_file(u"dlgctl.dll", winplat::testing::built_library_directory() / "libdlgctl.so");
    library = LoadLibraryW((root->driver_directory() + u"dlgctl.dll").c_str());
    const auto create_palette = winplat::proc_cast<HPALETTE(WINAPI*)()>(GetProcAddress(library, "CreateMXBPalette"));
    module.dialog_library = library;
    module.palette = create_palette != nullptr ? create_palette() : nullptr;
    devmode.dmpBrightness = 70;
    devmode.dmpContrast = 60;
    devmode.dmpSaturation = 40;
    devmode.dmpRedIntensity = 55;
    devmode.dmpGreenIntensity = 50;
    devmode.dmpBlueIntensity = 45;
    sheet = std::make_unique<SheetContext>();
    std::memset(static_cast<void*>(sheet.get()), 0, sizeof(SheetContext));
    sheet->scDevMode = &devmode;
    sheet->scModule = &module;
    sheet->ColourCacheRef = CreateColourCache();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"PreviewBenchOwner";
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, u"PreviewBenchOwner", u"Colour", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 640, 480,
                            nullptr, nullptr, nullptr, nullptr);
    page = CreateDialogParamW(reinterpret_cast<HINSTANCE>(library), MAKEINTRESOURCEW(50), owner, page_proc, 0);
    ShowWindow(page, SW_SHOW);
    winplat::testing::pump_messages();
  }
  ~PreviewScene() {
    winplat::testing::reset_user_state();
    FreeColourCache(sheet->ColourCacheRef);
    if (module.palette != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(module.palette));
    if (library != nullptr) FreeLibrary(library);
  }
  bool ready() const { return page != nullptr && GetDlgItem(page, kColourPreviewControl) != nullptr; }
};

void repaint(benchmark::State& state, bool clear) {
  PreviewScene scene(static_cast<DWORD>(state.range(0)));
  if (!scene.ready()) {
    state.SkipWithError("the Colour page could not be made");
    return;
  }
  for (auto _ : state) {
    if (clear) ClearColourCache(scene.sheet->ColourCacheRef);
    DrawColourPreview(scene.page, scene.sheet.get(), kColourPreviewControl, kColourPreviewBitmap);
  }
  RECT r{};
  GetClientRect(GetDlgItem(scene.page, kColourPreviewControl), &r);
  state.counters["frame_dots"] = static_cast<double>((r.right - r.left) * (r.bottom - r.top));
}

// After a slider moved: every table colour adjusted again.
void BM_PreviewRepaintAfterChange(benchmark::State& state) { repaint(state, true); }
BENCHMARK(BM_PreviewRepaintAfterChange)->Arg(32)->Arg(8)->Unit(benchmark::kMillisecond);

// A repaint without a change of settings: every colour from the cache.
void BM_PreviewRepaintCached(benchmark::State& state) { repaint(state, false); }
BENCHMARK(BM_PreviewRepaintCached)->Arg(32)->Arg(8)->Unit(benchmark::kMillisecond);

// The same adjusted pixels, drawn once by the preview and read back, copied into the same frame
// through a window DC.
void BM_PlainCopyOfTheSamePixels(benchmark::State& state) {
  PreviewScene scene(static_cast<DWORD>(state.range(0)));
  if (!scene.ready()) {
    state.SkipWithError("the Colour page could not be made");
    return;
  }
  const HWND frame = GetDlgItem(scene.page, kColourPreviewControl);
  RECT r{};
  GetClientRect(frame, &r);
  DrawColourPreview(scene.page, scene.sheet.get(), kColourPreviewControl, kColourPreviewBitmap);
  const HDC window_dc = GetDC(frame);
  const HDC memory = CreateCompatibleDC(window_dc);
  const HBITMAP pixels = CreateCompatibleBitmap(window_dc, r.right, r.bottom);
  const HGDIOBJ previous = SelectObject(memory, reinterpret_cast<HGDIOBJ>(pixels));
  BitBlt(memory, 0, 0, r.right, r.bottom, window_dc, 0, 0, SRCCOPY);
  ReleaseDC(frame, window_dc);
  for (auto _ : state) {
    const HDC dc = GetDC(frame);
    BitBlt(dc, 0, 0, r.right, r.bottom, memory, 0, 0, SRCCOPY);
    ReleaseDC(frame, dc);
  }
  state.counters["frame_dots"] = static_cast<double>(r.right * r.bottom);
  SelectObject(memory, previous);
  DeleteObject(reinterpret_cast<HGDIOBJ>(pixels));
  DeleteDC(memory);
}
BENCHMARK(BM_PlainCopyOfTheSamePixels)->Arg(32)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
