// Speed of the page preview's repaint: the Output page's preview (140 x 140 dots) with a tiled
// text watermark drawn by the renderer and the dividing lines and order diagram of a four-up
// page, beside the raster core's plain fill of the same area. One repaint should fit in a frame
// at 60 Hz (16 ms).
#include <benchmark/benchmark.h>

#include "ui/context/sheet_context.h"
#include "watermark/wmdraw.h"

#include <dlgctl/dlgctl.h>
#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr int kSide = 140;

struct Scene {
  std::unique_ptr<winplat::testing::MachineRoot> root = std::make_unique<winplat::testing::MachineRoot>();
  HMODULE library = nullptr;
  HWND parent = nullptr;
  HWND preview = nullptr;
  FARPROC table[WMK_SLOT_COUNT] = {reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&WMK_Init)), reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&WMK_Draw)), nullptr,
                                   nullptr};
  DRVMODULE module{};
  DRIVER_DEVMODE devmode{};
  WatermarkEntry entry{};
  WMKINFO info{};
  SheetContext context{};

  Scene() {
    root->install_driver_file(u"dlgctl.dll", winplat::testing::built_library_directory() / "libdlgctl.so");
    library = LoadLibraryW((root->driver_directory() + u"dlgctl.dll").c_str());
    parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
    preview = CreateWindowExW(0, MXB_CLASS_EXTBMP, u"EB3C00", WS_CHILD | WS_VISIBLE, 20, 20, kSide, kSide, parent,
                              nullptr, reinterpret_cast<HINSTANCE>(library), nullptr);
    module.watermark_table = table;
    devmode.dmOrientation = 1;
    devmode.dmPrintQuality = 600;
    devmode.dmpOutputPaperHeight = 2970;
    devmode.dmpOutputPaperWidth = 2100;
    const std::u16string_view face = u"Arial", text = u"DRAFT";
    std::copy(text.begin(), text.end(), entry.weText);
    entry.weTileGapX = 2;
    entry.weTileGapY = 4;
    info.wiOn = 1;
    info.wiRepeat = 1;
    info.wiSize = 36;
    info.wiAngle = 30;
    info.wiColor = 0x0000FF;
    std::copy(face.begin(), face.end(), info.wiFont.lfFaceName);
    std::copy(text.begin(), text.end(), info.wiText);
    WMK_Init(&info, 20);  // the preview's scale of an A4 page
    context.scModule = &module;
    context.scDevMode = &devmode;
    context.scCurWatermark = &entry;
    context.scWmkInfo = reinterpret_cast<BYTE*>(&info);
    SendMessageW(preview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(&context));
    winplat::testing::pump_messages();
  }
  ~Scene() {
    winplat::testing::reset_user_state();
    if (library != nullptr) FreeLibrary(library);
  }
};

void BM_PreviewRepaintTiledFourUp(benchmark::State& state) {
  Scene scene;
  if (scene.preview == nullptr) {
    state.SkipWithError("the preview control could not be made");
    return;
  }
  for (auto _ : state) {
    InvalidateRect(scene.preview, nullptr, FALSE);
    UpdateWindow(scene.preview);
  }
  state.SetItemsProcessed(state.iterations());
  // What one repaint drew: the tiles' page and box (the geometry the paint leaves behind).
  state.counters["box_width"] = static_cast<double>(scene.context.scPreviewGeom[6] - scene.context.scPreviewGeom[4]);
}
BENCHMARK(BM_PreviewRepaintTiledFourUp)->Unit(benchmark::kMillisecond);

// The same area filled once with a solid brush on a memory DC: the floor of any repaint.
void BM_PlainFillOfThePreview(benchmark::State& state) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, kSide, kSide);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  const HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
  const RECT all{0, 0, kSide, kSide};
  for (auto _ : state) {
    FillRect(dc, &all, brush);
    benchmark::ClobberMemory();
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  SelectObject(dc, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  DeleteDC(dc);
}
BENCHMARK(BM_PlainFillOfThePreview)->Unit(benchmark::kMicrosecond);

}  // namespace
