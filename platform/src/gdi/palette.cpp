// Logical palettes, the system palette of the 8-bit screen, and SetDIBits.
//
// Surfaces are always 32-bit here. The 8-bit screen is modelled where it shows: a window DC
// answers as an 8-bit palette device, and when it is released every dot it could reach is
// snapped to the nearest colour of the system palette (the 20 static colours and whatever
// palettes were realised into the 236 free entries). A picture drawn without its palette
// realised therefore comes out in the static colours and the cube colours left by others, as
// it would on such a display.
#include "gdi/dib.h"
#include "gdi/gdi_objects.h"
#include "root/machine.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

namespace winplat::gdi {

namespace {

// The static colours that the display driver keeps in the first and last ten entries.
constexpr std::array<PALETTEENTRY, 20> kStaticColours = {{
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
}};
constexpr std::size_t kFreeEntries = 236;

struct SystemPalette {
  std::mutex mutex;
  std::array<PALETTEENTRY, 256> entries{};
  std::size_t used = 0;  // of the free entries 10 .. 245
  std::unordered_map<std::uint32_t, std::uint32_t> nearest;  // dot -> snapped dot, for `entries`
  SystemPalette() { reset(); }
  void reset() {
    for (std::size_t i = 0; i < 10; ++i) entries[i] = kStaticColours[i];
    for (std::size_t i = 0; i < 10; ++i) entries[246 + i] = kStaticColours[10 + i];
    for (std::size_t i = 10; i < 246; ++i) entries[i] = {0, 0, 0, 0};
    used = 0;
    nearest.clear();
  }
  bool holds(const PALETTEENTRY& e) const {
    const auto same = [&](const PALETTEENTRY& f) { return f.peRed == e.peRed && f.peGreen == e.peGreen && f.peBlue == e.peBlue; };
    return std::any_of(kStaticColours.begin(), kStaticColours.end(), same) ||
           std::any_of(entries.begin() + 10, entries.begin() + 10 + static_cast<std::ptrdiff_t>(used), same);
  }
};

SystemPalette& system_palette() {
  static SystemPalette palette;
  return palette;
}

bool eight_bit_screen() {
  const auto* machine = root::current_machine();
  if (machine == nullptr) return false;
  const auto found = machine->values.find("screen_bits_per_pixel");
  return found != machine->values.end() && found->second == "8";
}

std::uint32_t dot_of_entry(const PALETTEENTRY& e) {
  return static_cast<std::uint32_t>(e.peRed) << 16 | static_cast<std::uint32_t>(e.peGreen) << 8 | e.peBlue;
}

// The nearest of `count` entries by the sum of squared differences; the first of equals.
std::size_t nearest_index(const PALETTEENTRY* entries, std::size_t count, std::uint32_t dot) {
  const int r = static_cast<int>((dot >> 16) & 0xFF);
  const int g = static_cast<int>((dot >> 8) & 0xFF);
  const int b = static_cast<int>(dot & 0xFF);
  std::size_t best = 0;
  long best_distance = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const long dr = entries[i].peRed - r;
    const long dg = entries[i].peGreen - g;
    const long db = entries[i].peBlue - b;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

std::uint32_t snap(SystemPalette& palette, std::uint32_t dot) {
  dot &= 0xFFFFFF;
  const auto found = palette.nearest.find(dot);
  if (found != palette.nearest.end()) return found->second;
  // The entries in use: the static ones and the free ones filled so far.
  std::vector<PALETTEENTRY> in_use(kStaticColours.begin(), kStaticColours.end());
  in_use.insert(in_use.end(), palette.entries.begin() + 10, palette.entries.begin() + 10 + static_cast<std::ptrdiff_t>(palette.used));
  const std::uint32_t snapped = dot_of_entry(in_use[nearest_index(in_use.data(), in_use.size(), dot)]);
  palette.nearest.emplace(dot, snapped);
  return snapped;
}

std::shared_ptr<GdiObject> find_palette(HPALETTE hpal) {
  return find_object(reinterpret_cast<HGDIOBJ>(hpal), ObjectKind::Palette);
}

}  // namespace

HGDIOBJ default_palette() {
  static std::once_flag once;
  static HGDIOBJ handle = nullptr;
  std::call_once(once, [] {
    auto object = std::make_shared<GdiObject>(ObjectKind::Palette);
    object->stock = true;
    object->palette.assign(kStaticColours.begin(), kStaticColours.end());
    handle = insert_object(object);
  });
  return handle;
}

void snap_released_window_dc(const DcState& state) {
  if (!eight_bit_screen() || state.bitmap == nullptr || !state.visible) return;
  Bitmap& bitmap = state.bitmap->bitmap;
  if (!bitmap.make_dots() || !bitmap.bits) return;
  SystemPalette& palette = system_palette();
  const std::lock_guard lock(palette.mutex);
  for (const RECTL& r : state.visible->rects()) {
    const LONG top = std::max<LONG>(0, r.top + state.origin.y);
    const LONG bottom = std::min<LONG>(bitmap.height, r.bottom + state.origin.y);
    const LONG left = std::max<LONG>(0, r.left + state.origin.x);
    const LONG right = std::min<LONG>(bitmap.width, r.right + state.origin.x);
    for (LONG y = top; y < bottom; ++y) {
      std::uint32_t* row = bitmap.row(y);
      for (LONG x = left; x < right; ++x) row[x] = snap(palette, row[x]);
    }
  }
}

// The display answers of the 8-bit screen for window and screen DCs (display_caps.cpp asks).
bool palette_device_caps(HDC hdc, int index, int& answer) {
  if (!eight_bit_screen()) return false;
  const auto state = find_dc_state(hdc);
  if (state == nullptr || !state->visible) return false;
  switch (index) {
    case BITSPIXEL:
      answer = 8;
      return true;
    case NUMCOLORS:
      answer = 20;
      return true;
    case SIZEPALETTE:
      answer = 256;
      return true;
    case NUMRESERVED:
      answer = 20;
      return true;
    case COLORRES:
      answer = 18;
      return true;
    case RASTERCAPS:
      answer = RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT | RC_STRETCHBLT |
               RC_STRETCHDIB | RC_PALETTE;
      return true;
    default:
      return false;
  }
}

// For tests: a fresh system palette with only the static colours.
void reset_system_palette() {
  SystemPalette& palette = system_palette();
  const std::lock_guard lock(palette.mutex);
  palette.reset();
}

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

using namespace winplat::gdi;

extern "C" WINPLAT_EXPORT HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal) {
  if (plpal == nullptr || plpal->palVersion != 0x300 || plpal->palNumEntries == 0 || plpal->palNumEntries > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<GdiObject>(ObjectKind::Palette);
  object->palette.assign(plpal->palPalEntry, plpal->palPalEntry + plpal->palNumEntries);
  return reinterpret_cast<HPALETTE>(insert_object(std::move(object)));
}

extern "C" WINPLAT_EXPORT HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
  const auto state = find_dc_state(hdc);
  const auto palette = find_palette(hPal);
  if (state == nullptr || palette == nullptr) return nullptr;
  const HGDIOBJ previous = state->palette != nullptr ? state->palette->handle : default_palette();
  select_into(state->palette, palette->stock ? nullptr : palette);
  return reinterpret_cast<HPALETTE>(previous);
}

extern "C" WINPLAT_EXPORT UINT WINAPI RealizePalette(HDC hdc) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return GDI_ERROR;
  if (!eight_bit_screen() || !state->visible || state->palette == nullptr) return 0;
  SystemPalette& system = system_palette();
  const std::lock_guard lock(system.mutex);
  // Which realisation is the foreground one is the window manager's business; the last palette
  // realised is taken as the foreground one only when it is not already entered, so a control
  // realising the shared palette again and again keeps the system palette as it is.
  UINT entered = 0;
  for (const PALETTEENTRY& e : state->palette->palette) {
    if (system.used >= kFreeEntries) break;
    if (system.holds(e)) continue;
    system.entries[10 + system.used++] = {e.peRed, e.peGreen, e.peBlue, 0};
    ++entered;
  }
  if (entered > 0) system.nearest.clear();
  return entered;
}

extern "C" WINPLAT_EXPORT UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT nEntries,
                                                        LPPALETTEENTRY pPalEntries) {
  const auto palette = find_palette(hpal);
  if (palette == nullptr) return 0;
  const auto size = static_cast<UINT>(palette->palette.size());
  if (pPalEntries == nullptr) return size;
  if (iStart >= size) return 0;
  const UINT count = std::min(nEntries, size - iStart);
  std::copy_n(palette->palette.begin() + iStart, count, pPalEntries);
  return count;
}

extern "C" WINPLAT_EXPORT UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries,
                                                              LPPALETTEENTRY pPalEntries) {
  if (find_dc_state(hdc) == nullptr || !eight_bit_screen()) return 0;
  if (pPalEntries == nullptr) return 256;
  if (iStart >= 256) return 0;
  SystemPalette& system = system_palette();
  const std::lock_guard lock(system.mutex);
  const UINT count = std::min(cEntries, 256 - iStart);
  std::copy_n(system.entries.begin() + iStart, count, pPalEntries);
  return count;
}

extern "C" WINPLAT_EXPORT UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  const auto palette = find_palette(h);
  if (palette == nullptr || palette->palette.empty()) return CLR_INVALID;
  return static_cast<UINT>(nearest_index(palette->palette.data(), palette->palette.size(), dot_of(color)));
}

extern "C" WINPLAT_EXPORT int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                                               const BITMAPINFO* lpbmi, UINT ColorUse) {
  (void)hdc;
  const auto object = find_object(reinterpret_cast<HGDIOBJ>(hbm), ObjectKind::Bitmap);
  if (object == nullptr || lpBits == nullptr || lpbmi == nullptr || ColorUse != DIB_RGB_COLORS || cLines == 0) {
    if (object != nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const BITMAPINFOHEADER& header = lpbmi->bmiHeader;
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool bottom_up = header.biHeight > 0;
  const LONG image_height = bottom_up ? header.biHeight : -header.biHeight;
  if (image_height <= 0 || start >= static_cast<UINT>(image_height)) return 0;
  const UINT lines = std::min<UINT>(cLines, static_cast<UINT>(image_height) - start);
  // The given lines as a DIB of their own, decoded with the table; then placed by scan number.
  const std::size_t entries = header.biClrUsed != 0 ? std::min<DWORD>(header.biClrUsed, 256)
                              : header.biBitCount <= 8 ? std::size_t{1} << header.biBitCount
                                                       : 0;
  const std::size_t masks = header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
  std::vector<BYTE> info(std::max<std::size_t>(header.biSize, sizeof(BITMAPINFOHEADER)) + 4 * entries + masks);
  std::copy_n(reinterpret_cast<const BYTE*>(lpbmi), header.biSize + 4 * entries + masks, info.data());
  auto* part = reinterpret_cast<BITMAPINFO*>(info.data());
  part->bmiHeader.biHeight = bottom_up ? static_cast<LONG>(lines) : -static_cast<LONG>(lines);
  part->bmiHeader.biSizeImage = 0;
  const auto decoded = decode_dib(part, lpBits);
  if (!decoded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Bitmap& bitmap = object->bitmap;
  if (!bitmap.make_dots() || !bitmap.bits) return 0;
  const LONG width = std::min(bitmap.width, decoded->width);
  for (UINT k = 0; k < lines; ++k) {
    // Row k of the part, from its top, is scan line start + (lines - 1 - k) of a bottom-up DIB.
    const LONG scan = static_cast<LONG>(start) + static_cast<LONG>(bottom_up ? lines - 1 - k : k);
    const LONG y = bottom_up ? image_height - 1 - scan : scan;
    if (y < 0 || y >= bitmap.height) continue;
    std::uint32_t* row = bitmap.row(y);
    const std::uint32_t* from = decoded->dots.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(decoded->width);
    for (LONG x = 0; x < width; ++x) row[x] = bitmap.monochrome ? ((from[x] & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFF : 0) : from[x];
  }
  return static_cast<int>(lines);
}
