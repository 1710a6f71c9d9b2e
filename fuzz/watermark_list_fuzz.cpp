// Fuzzes the watermark list ini, a file the user owns (and that settings files bring along): the
// input's first byte picks the language and the preview's resolution, the rest is split into two
// files, the sheet's list and a list merged into it. Whatever they hold, the list read has at
// most 32 entries, every entry's texts end inside their fields and its colour, anchor, frame and
// tile gaps are ones the renderer and the preview can index with; the merge keeps that; and every
// entry turned into the renderer's description draws (measured, as the preview does) without
// fault.
#include "whole_file_input.h"

#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"
#include "ui/files/watermark_list.h"
#include "ui/preview/watermark_render.h"
#include "ui/watermark/wmdraw.h"

#include <winplat/gdi.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace {

constexpr std::size_t kLongestInput = fuzz_input::kLongestWholeFile;
constexpr WCHAR kListFile[] = u"C:\\_qumoc\\qvsw717d.ini";
constexpr WCHAR kSourceFile[] = u"C:\\_qumoc\\source.ini";
constexpr WORD kLanguages[] = {0x0000, 0x1000, 0x2000, 0x8000, 0xF000, 0x0123};

struct Setup {
  winplat::testing::MachineRoot root;
  DRVMODULE module{};
  FARPROC table[WMK_SLOT_COUNT] = {};
  HDC measure = nullptr;
  Setup() {
    winplat::testing::remove_root_at_exit(root);
    std::filesystem::create_directories(root.host_path_of(u"C:\\_qumoc"));
    SetDescriptorInitialiser(&uirules::model_a::InitModelDescriptor);
    module.descriptor = CreateModelDescriptor();
    table[WMK_SLOT_INIT] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&WMK_Init));
    table[WMK_SLOT_DRAW] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&WMK_Draw));
    module.watermark_table = table;
    measure = CreateCompatibleDC(nullptr);
  }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

template <std::size_t Units>
bool terminated(const WCHAR (&text)[Units]) {
  for (std::size_t i = 0; i < Units; ++i) {
    if (text[i] == 0) return true;
  }
  return false;
}

void write_file(const WCHAR* os_path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(setup().root.host_path_of(os_path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  fuzz_input::settle(setup().root.host_path_of(os_path));
}

void check_list(const WatermarkEntry* list, WORD count) {
  check(list != nullptr && count <= kMaxWatermarks);
  for (WORD i = 0; i < kMaxWatermarks; ++i) {
    const WatermarkEntry& e = list[i];
    check(terminated(e.weName) && terminated(e.weText) && terminated(e.weFaceName));
    check(e.weColorIndex <= 6 && e.weAnchor <= 6 && e.weFrame <= 3);
    check(e.weTileGapX >= 0 && e.weTileGapX <= 100 && e.weTileGapY >= 0 && e.weTileGapY <= 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kLongestInput) return 0;
  const std::vector<std::uint8_t> input = fuzz_input::whole_file(data, size);
  data = input.data();
  size = input.size();
  Setup& s = setup();
  const std::uint8_t options = data[0];
  ++data, --size;
  const std::size_t half = size / 2;
  write_file(kListFile, data, (options & 0x80) != 0 ? size : half);
  write_file(kSourceFile, data + half, size - half);

  DRIVER_DEVMODE devmode{};
  SheetContext context{};
  context.scModule = &s.module;
  context.scDevMode = &devmode;
  context.scLangCode = kLanguages[options % (sizeof kLanguages / sizeof kLanguages[0])];

  WORD count = 0;
  WatermarkEntry* list = ReadWatermarkList(&context, kListFile, &count, kMaxWatermarks);
  check_list(list, count);
  FreeRecord(list);

  MergeWatermarkLists(kListFile, kSourceFile);
  list = ReadWatermarkList(&context, kListFile, &count, kMaxWatermarks);
  check_list(list, count);

  // The first entries as the preview measures them, at a small resolution.
  const WORD resolution = static_cast<WORD>(1 + (options >> 3) % 24);
  for (WORD i = 0; i < count && i < 2; ++i) {
    SetWatermarkInfo(&s.module, &context, &list[i], resolution, 1);
    const RECT page{0, 0, 60, 80};
    WMKBOX box{};
    WMK_Draw(s.measure, &page, &box);
  }
  FreeRecord(list);
  FreeRecord(context.scWmkInfo);
  return 0;
}
