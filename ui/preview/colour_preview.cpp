// The colour-adjustment preview (see colour_preview.h).
//
// Only the sample picture's colour table is adjusted, at most 256 entries instead of every one of
// its 28,800 pixels; the picture's bits go to the screen unchanged with the new table. On a
// palette screen the process's palette is realised first, so the adjusted colours come out as
// near as that palette allows.
#include "ui/preview/colour_preview.h"

#include "ui/context/ui_module.h"

#include <winplat/resources.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr INT kNeutral = 50;
constexpr int kInfoHeaderSize = 40;

INT red_of(COLORREF c) { return static_cast<INT>(c & 0xFF); }
INT green_of(COLORREF c) { return static_cast<INT>((c >> 8) & 0xFF); }
INT blue_of(COLORREF c) { return static_cast<INT>((c >> 16) & 0xFF); }
INT limit_byte(INT x) { return std::clamp(x, 0, 255); }

// The luminance of a colour, in the proportions both passes use.
INT luminance_of(INT r, INT g, INT b) { return (30 * r + 59 * g + 11 * b) / 100; }

// Brightness lifts or lowers a level towards white or black; the same stretch serves the
// colour-difference values of the saturation. shift is (3 * (setting - 50)) / 2.
INT stretch_level(INT x, INT shift) {
  return x > 128 ? ((128 - shift) * x + 255 * shift) / 128 : ((128 + shift) * x) / 128;
}

INT shift_of(INT setting) { return (3 * (setting - kNeutral)) / 2; }

// Contrast steepens every channel about the middle.
INT steepen(INT x, INT contrast) { return ((contrast + 78) * x * 2) / 256 - contrast + kNeutral; }

DWORD index_of(DWORD key) { return key % kColourCacheEntries; }

// One table entry (blue, green, red, unused) of a packed bitmap.
DWORD source_of_entry(const BYTE* entry) { return DWORD{entry[2]} | DWORD{entry[1]} << 8 | DWORD{entry[0]} << 16; }

DWORD adjusted_entry(ColourCache* cache, const DRIVER_DEVMODE* devmode, DWORD source, bool grey_pass) {
  const DWORD key = grey_pass ? (source | kGreyPassKey) : source;
  DWORD result = 0;
  if (LookupColourCache(cache, key, &result) != 0) return result;
  if (grey_pass) {
    const DWORD level = AdjustGrey(devmode, source);
    result = level | level << 8 | level << 16;
  } else {
    result = AdjustColour(devmode, source);
  }
  StoreColourCache(cache, key, result);
  return result;
}

// The bitmap resource, checked to hold what its header promises: a palette bitmap of 1, 4 or 8
// bits whose table and bits lie within the resource.
struct PackedBitmap {
  const BYTE* header;
  const BYTE* table;
  const BYTE* bits;
  int entries;
  LONG width;
  LONG height;
};

bool read_packed_bitmap(const BYTE* data, DWORD size, PackedBitmap* out) {
  if (data == nullptr || size < kInfoHeaderSize) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  if (h.biSize < kInfoHeaderSize || h.biSize > size) return false;
  if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8) return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biCompression != BI_RGB) return false;
  const int entries = 1 << h.biBitCount;
  const unsigned long long rows = h.biHeight < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(h.biHeight))
                                                 : static_cast<unsigned long long>(h.biHeight);
  const unsigned long long stride = ((static_cast<unsigned long long>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
  const unsigned long long needed = h.biSize + 4ULL * entries + stride * rows;
  if (needed > size) return false;
  out->header = data;
  out->table = data + h.biSize;
  out->bits = out->table + 4 * entries;
  out->entries = entries;
  out->width = h.biWidth;
  out->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  return true;
}

}  // namespace

// ---- The cache ------------------------------------------------------------------------------------

ColourCache* CreateColourCache() { return static_cast<ColourCache*>(AllocRecord(sizeof(ColourCache))); }

void FreeColourCache(ColourCache* cache) { FreeRecord(cache); }

int LookupColourCache(ColourCache* cache, DWORD key, DWORD* result) {
  if (cache == nullptr || result == nullptr) return 0;
  const ColourCacheEntry& entry = cache->entries[index_of(key)];
  if (entry.used == 0 || entry.source != key) return 0;
  *result = entry.result;
  return 1;
}

int StoreColourCache(ColourCache* cache, DWORD key, DWORD result) {
  if (cache == nullptr) return 0;
  cache->entries[index_of(key)] = {1, key, result};
  return 1;
}

void ClearColourCache(ColourCache* cache) {
  if (cache != nullptr) std::memset(cache, 0, sizeof(ColourCache));
}

// ---- The formulas ---------------------------------------------------------------------------------

COLORREF AdjustColour(const DRIVER_DEVMODE* devmode, COLORREF colour) {
  if (devmode == nullptr) return colour;
  const INT brightness = devmode->dmpBrightness;
  const INT contrast = devmode->dmpContrast;
  const INT saturation = devmode->dmpSaturation;
  const INT red = devmode->dmpRedIntensity;
  const INT green = devmode->dmpGreenIntensity;
  const INT blue = devmode->dmpBlueIntensity;
  if (brightness == kNeutral && contrast == kNeutral && saturation == kNeutral && red == kNeutral &&
      green == kNeutral && blue == kNeutral) {
    return colour;
  }
  INT r = red_of(colour);
  INT g = green_of(colour);
  INT b = blue_of(colour);
  // Brightness works on the luminance and saturation on the two colour differences, so that
  // each leaves the other alone; the colour is then put together again.
  if (brightness != kNeutral || saturation != kNeutral) {
    INT y = luminance_of(r, g, b);
    INT cr = r - y;
    INT cb = b - y;
    if (brightness != kNeutral) y = stretch_level(y, shift_of(brightness));
    if (saturation != kNeutral) {
      const INT m = shift_of(saturation);
      cr = stretch_level(cr, m);
      cb = stretch_level(cb, m);
    }
    r = std::max(y + cr, 0);
    b = std::max(y + cb, 0);
    g = std::max(y + (-11 * cb) / 59 - (30 * cr) / 59, 0);
  }
  r += red - kNeutral;
  g += green - kNeutral;
  b += blue - kNeutral;
  if (contrast != kNeutral) {
    r = steepen(r, contrast);
    g = steepen(g, contrast);
    b = steepen(b, contrast);
  }
  return static_cast<COLORREF>(limit_byte(r)) | static_cast<COLORREF>(limit_byte(g)) << 8 |
         static_cast<COLORREF>(limit_byte(b)) << 16;
}

BYTE AdjustGrey(const DRIVER_DEVMODE* devmode, COLORREF colour) {
  INT y = luminance_of(red_of(colour), green_of(colour), blue_of(colour));
  if (devmode != nullptr) {
    if (devmode->dmpMonoBrightness != kNeutral) y = stretch_level(y, shift_of(devmode->dmpMonoBrightness));
    if (devmode->dmpMonoContrast != kNeutral) y = steepen(y, devmode->dmpMonoContrast);
  }
  return static_cast<BYTE>(limit_byte(y));
}

// ---- Drawing ----------------------------------------------------------------------------------------

void BlitPreviewBitmap(HDC dc, const RECT* destination, HBITMAP bitmap, const RECT* source) {
  if (dc == nullptr || destination == nullptr || bitmap == nullptr || source == nullptr) return;
  const HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return;
  const HGDIOBJ previous_bitmap = SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
  const int previous_mode = SetStretchBltMode(dc, COLORONCOLOR);
  const int dw = destination->right - destination->left;
  const int dh = destination->bottom - destination->top;
  const int sw = source->right - source->left;
  const int sh = source->bottom - source->top;
  if (dw == sw && dh == sh) {
    BitBlt(dc, destination->left, destination->top, dw, dh, memory, source->left, source->top, SRCCOPY);
  } else {
    StretchBlt(dc, destination->left, destination->top, dw, dh, memory, source->left, source->top, sw, sh, SRCCOPY);
  }
  if (previous_mode != 0) SetStretchBltMode(dc, previous_mode);
  SelectObject(memory, previous_bitmap);
  DeleteDC(memory);
}

void DrawColourPreview(HWND page, SheetContext* context, int control, int bitmap) {
  if (context == nullptr || context->scDevMode == nullptr || context->scModule == nullptr) return;
  const HWND window = GetDlgItem(page, control);
  if (window == nullptr) return;
  const HDC dc = GetDC(window);
  if (dc == nullptr) return;
  const bool palette_use = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL) <= 256;

  const HMODULE library = context->scModule->dialog_library;
  const HRSRC found = library != nullptr ? FindResourceW(library, MAKEINTRESOURCEW(bitmap), RT_BITMAP) : nullptr;
  const HGLOBAL loaded = found != nullptr ? LoadResource(library, found) : nullptr;
  const auto* data = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  PackedBitmap packed{};
  if (data == nullptr || !read_packed_bitmap(data, SizeofResource(library, found), &packed)) {
    if (loaded != nullptr) FreeResource(loaded);
    ReleaseDC(window, dc);
    return;
  }

  // The header with a table of our own; the resource itself stays as loaded.
  const SIZE_T table_bytes = 4 * static_cast<SIZE_T>(packed.entries);
  auto* info = static_cast<BYTE*>(AllocRecord(kInfoHeaderSize + table_bytes));
  auto* table = static_cast<BYTE*>(AllocRecord(table_bytes));
  if (info == nullptr || table == nullptr) {
    FreeRecord(info);
    FreeRecord(table);
    FreeResource(loaded);
    ReleaseDC(window, dc);
    return;
  }
  std::memcpy(info, packed.header, kInfoHeaderSize);
  reinterpret_cast<BITMAPINFOHEADER*>(info)->biSize = kInfoHeaderSize;
  std::memcpy(info + kInfoHeaderSize, packed.table, table_bytes);

  const bool grey_pass = control != kColourPreviewControl;
  ColourCache* cache = context->ColourCacheRef;
  for (int i = 0; i < packed.entries; ++i) {
    const DWORD result = adjusted_entry(cache, context->scDevMode, source_of_entry(packed.table + 4 * i), grey_pass);
    BYTE* entry = table + 4 * i;
    entry[0] = static_cast<BYTE>(result >> 16);
    entry[1] = static_cast<BYTE>(result >> 8);
    entry[2] = static_cast<BYTE>(result);
  }
  std::memcpy(info + kInfoHeaderSize, table, table_bytes);
  FreeRecord(table);

  RECT client{};
  GetClientRect(window, &client);
  HPALETTE previous_palette = nullptr;
  if (palette_use && context->scModule->palette != nullptr) {
    previous_palette = SelectPalette(dc, static_cast<HPALETTE>(context->scModule->palette), FALSE);
  }
  RealizePalette(dc);

  const HBITMAP picture = CreateCompatibleBitmap(dc, packed.width, packed.height);
  if (picture != nullptr) {
    SetDIBits(dc, picture, 0, static_cast<UINT>(packed.height), packed.bits, reinterpret_cast<const BITMAPINFO*>(info),
              DIB_RGB_COLORS);
    const RECT source{0, 0, packed.width, packed.height};
    BlitPreviewBitmap(dc, &client, picture, &source);
    DeleteObject(reinterpret_cast<HGDIOBJ>(picture));
  }

  if (previous_palette != nullptr) SelectPalette(dc, previous_palette, FALSE);
  // The preview's frame is a list box that Tab stops at: while it has the focus the picture shows it.
  if (GetFocus() == window) {
    RECT mark = client;
    InflateRect(&mark, -1, -1);
    DrawFocusRect(dc, &mark);
  }
  FreeRecord(info);
  FreeResource(loaded);
  ReleaseDC(window, dc);
}
