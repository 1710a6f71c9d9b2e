// Drawing a bitmap resource of the library into a rectangle, which every picture of the
// property pages goes through, and the bevel frame of the controls.
//
// The resource is a packed DIB that the library trusts as its own; the key-colour flag works on
// a copy of its header and colour table, so the resource itself is never written.
#include "library_state.h"

#include <cstring>

namespace dlgctl {

namespace {

// The entries of a packed DIB's colour table.
DWORD colour_entries(const BITMAPINFOHEADER& header) {
  if (header.biClrUsed != 0) return header.biClrUsed;
  switch (header.biBitCount) {
    case 1:
      return 2;
    case 4:
      return 16;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// Copies the picture's rectangle from a memory DC: 1:1 when the sizes agree or the caller asks
// for it, otherwise stretched to one dot less than the rectangle each way.
void copy_picture(HDC hdc, HDC source, const RECT& rect, LONG width, LONG height, UINT flags) {
  const int old_mode = SetStretchBltMode(hdc, static_cast<int>(COLORONCOLOR));
  const LONG dest_width = rect.right - rect.left;
  const LONG dest_height = rect.bottom - rect.top;
  if ((dest_width == width && dest_height == height) || (flags & MXB_NOSTRETCH) != 0) {
    BitBlt(hdc, rect.left, rect.top, dest_width, dest_height, source, 0, 0, SRCCOPY);
  } else {
    StretchBlt(hdc, rect.left, rect.top, dest_width - 1, dest_height - 1, source, 0, 0, width, height, SRCCOPY);
  }
  if (old_mode != 0) SetStretchBltMode(hdc, old_mode);
}

}  // namespace

void draw_bevel(HDC hdc, const RECT& r, Bevel kind) {
  const bool sunken = kind == Bevel::Sunken;
  const LONG L = r.left;
  const LONG T = r.top;
  const LONG R = r.right;
  const LONG B = r.bottom;
  struct Line {
    POINT points[3];
    int sunken_colour;
    int raised_colour;
  };
  const Line lines[] = {
      {{{L, B - 1}, {L, T}, {R, T}}, COLOR_BTNSHADOW, COLOR_BTNFACE},
      {{{L + 1, B - 2}, {L + 1, T + 1}, {R - 1, T + 1}}, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT},
      {{{L, B - 1}, {R - 1, B - 1}, {R - 1, T - 1}}, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW},
      {{{L + 1, B - 2}, {R - 2, B - 2}, {R - 2, T}}, COLOR_BTNFACE, COLOR_BTNSHADOW},
  };
  for (const Line& line : lines) {
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? line.sunken_colour : line.raised_colour));
    const HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(pen));
    Polyline(hdc, line.points, 3);
    SelectObject(hdc, old);
    DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
  }
}

}  // namespace dlgctl

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT int WINAPI DrawBitmap(HDC hdc, UINT flags, const WCHAR* bitmapName, RECT* rect) {
  using namespace dlgctl;
  if ((flags & MXB_SUNKEN) != 0) {
    draw_bevel(hdc, *rect, Bevel::Sunken);
    rect->left += 2;
    rect->top += 2;
    rect->right -= 1;
    rect->bottom -= 1;
  }
  const HINSTANCE module = library_state().module_instance;
  const HRSRC found = FindResourceW(module, bitmapName, RT_BITMAP);
  if (found == nullptr) return 0;
  const HGLOBAL loaded = LoadResource(module, found);
  const auto* packed = static_cast<const BYTE*>(LockResource(loaded));
  if (packed == nullptr) return 0;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(packed);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const DWORD entries = colour_entries(header);
  const BYTE* bits = packed + header.biSize + 4 * entries;

  const HBITMAP bitmap = CreateCompatibleBitmap(hdc, header.biWidth, header.biHeight);
  if (bitmap == nullptr) return 0;
  const BITMAPINFO* used = info;
  HGLOBAL copy = nullptr;
  if ((flags & MXB_KEYCOLOUR) != 0) {
    // The key colour takes the button face in a copy of the table; only its first entry changes.
    const SIZE_T size = header.biSize + 4 * entries;
    copy = GlobalAlloc(GHND, size);
    auto* table = copy != nullptr ? static_cast<BYTE*>(GlobalLock(copy)) : nullptr;
    if (table == nullptr) {
      if (copy != nullptr) GlobalFree(copy);
      DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
      return 0;
    }
    std::memcpy(table, packed, size);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    if (face != MXB_KEY_COLOUR) {
      auto* colours = reinterpret_cast<RGBQUAD*>(table + header.biSize);
      for (DWORD i = 0; i < entries; ++i) {
        if (colours[i].rgbBlue == 0x33 && colours[i].rgbGreen == 0x00 && colours[i].rgbRed == 0xCC) {
          colours[i] = {GetBValue(face), GetGValue(face), GetRValue(face), 0};
          break;
        }
      }
    }
    used = reinterpret_cast<const BITMAPINFO*>(table);
  }
  SetDIBits(hdc, bitmap, 0, static_cast<UINT>(header.biHeight), bits, used, DIB_RGB_COLORS);
  if (copy != nullptr) {
    GlobalUnlock(copy);
    GlobalFree(copy);
  }
  const HDC memory = CreateCompatibleDC(hdc);
  if (memory != nullptr) {
    const HGDIOBJ old = SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
    copy_picture(hdc, memory, *rect, header.biWidth, header.biHeight, flags);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  FreeResource(loaded);
  return 0;
}
