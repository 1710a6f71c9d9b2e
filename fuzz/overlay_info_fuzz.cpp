// Fuzzes the Overlay page's information lines on the header and trailer of an overlay file the
// user chose: the input's first 552 bytes are the sheet's copy of them, the next bytes the job's
// paper, orientation, resolution, colour and colour depths. Every line names only the page's own
// strings and pictures, its recorded name stays inside its buffer, and each line draws.
#include "check_fuzz_sheet.h"

#include "ui/pages/overlay_page.h"

#include <winplat/gdi.h>
#include <winplat/user_controls.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

using check_fuzz::check;

constexpr std::size_t kCopyBytes = 552;
constexpr std::size_t kLongestInput = kCopyBytes + 16;

bool one_of(UINT value, std::initializer_list<UINT> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  check_fuzz::Sheet& sheet = check_fuzz::sheet();
  SheetContext& context = *sheet.context;
  *context.scDevMode = sheet.opened;
  std::memset(context.scOverlayHeader, 0, sizeof context.scOverlayHeader);
  std::memcpy(context.scOverlayHeader, data, std::min(size, kCopyBytes));
  DRIVER_DEVMODE& d = *context.scDevMode;
  const std::uint8_t* rest = size > kCopyBytes ? data + kCopyBytes : nullptr;
  const std::size_t left = size > kCopyBytes ? size - kCopyBytes : 0;
  auto byte = [&](std::size_t i) { return i < left ? rest[i] : std::uint8_t{0}; };
  if (left > 0) {
    d.dmPaperSize = static_cast<SHORT>(byte(0) | byte(1) << 8);
    d.dmOrientation = static_cast<SHORT>(byte(2));
    d.dmPrintQuality = static_cast<SHORT>(byte(3) | byte(4) << 8);
    d.dmColor = static_cast<SHORT>(byte(5));
    d.dmpBitPerColor = byte(6);
    d.dmpMonoBitPerColor = byte(7);
  }
  const std::uint8_t read = byte(8);

  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 300, 24);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  for (int item = -1; item <= kOverlayInfoLineCount; ++item) {
    for (const bool disabled : {false, true}) {
      context.scOverlayHeaderRead = (read & 1) == 0 ? 1 : 0;
      const OverlayInfoLine line = DescribeOverlayInfoLine(&context, item, disabled);
      check(one_of(line.mark, {0, 1346, 1347}));
      check(one_of(line.label, {0, 1490, 1491, 1478, 1494}));
      check(one_of(line.picture, {0, 3709, 3710, 3711, 3712}));
      check(std::find(std::begin(line.name), std::end(line.name), u'\0') != std::end(line.name));
      if (item < 0 || item > 4) check(line.mark == 0 && line.value == 0 && line.name[0] == 0);

      context.scOverlayHeaderRead = (read & 1) == 0 ? 1 : 0;
      DRAWITEMSTRUCT draw{};
      draw.CtlType = ODT_LISTBOX;
      draw.CtlID = 816;
      draw.itemID = static_cast<UINT>(item);
      draw.itemAction = ODA_DRAWENTIRE;
      draw.itemState = disabled ? ODS_DISABLED : 0;
      draw.hDC = dc;
      draw.rcItem = {0, 0, 300, 24};
      draw.itemData = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(item));
      DrawOverlayInfoItem(&draw, &context);
    }
  }
  SelectObject(dc, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  DeleteDC(dc);
  return 0;
}
