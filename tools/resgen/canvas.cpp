// The recipes' drawing surface on a memory DC of the platform.
#include "canvas.h"

namespace resgen {

Canvas::Canvas(int width, int height, std::uint32_t background) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row 0 of bits_ is the top row, which at and set
  // rely on.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  dc_ = CreateCompatibleDC(nullptr);
  // If either object could not be made, the canvas stays unready: bits_ stays null and ready()
  // reports false, so callers must check ready() before drawing.
  if (bitmap_ == nullptr || dc_ == nullptr) return;
  bits_ = static_cast<std::uint32_t*>(bits);
  // The bitmap must be selected into the DC for GDI calls to draw into bits_. The previous object
  // is kept so the destructor can select it back before deleting the DC.
  old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
  // Covers the whole surface with the background before any recipe draws.
  fill(0, 0, width, height, background);
}

Canvas::~Canvas() {
  if (dc_ != nullptr) {
    // The bitmap is deselected first, because a bitmap still selected into a DC cannot be deleted.
    if (old_ != nullptr) SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  if (bitmap_ != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
}

void Canvas::fill(int left, int top, int right, int bottom, std::uint32_t colour) {
  const RECT r{left, top, right, bottom};
  // FillRect leaves out the right and bottom edges, so fill covers columns left..right-1 and rows
  // top..bottom-1. A brush is made and freed on each call.
  const HBRUSH brush = CreateSolidBrush(colorref(colour));
  FillRect(dc_, &r, brush);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

void Canvas::frame(int left, int top, int right, int bottom, std::uint32_t colour) {
  // Four one-dot strips along the inside of the same half-open rectangle: frame(0, 0, 32, 32)
  // outlines columns and rows 0 and 31.
  fill(left, top, right, top + 1, colour);
  fill(left, bottom - 1, right, bottom, colour);
  fill(left, top, left + 1, bottom, colour);
  fill(right - 1, top, right, bottom, colour);
}

void Canvas::line(int x0, int y0, int x1, int y1, std::uint32_t colour, int width) {
  const HPEN pen = CreatePen(PS_SOLID, width, colorref(colour));
  // The pen is selected only for this call; the previous pen is put back before this one is
  // deleted.
  const HGDIOBJ old = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(pen));
  MoveToEx(dc_, x0, y0, nullptr);
  LineTo(dc_, x1, y1);
  SetPixel(dc_, x1, y1, colorref(colour));  // lines end on their last dot here
  SelectObject(dc_, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
}

void Canvas::polygon(const std::vector<POINT>& points, std::uint32_t fill_colour, std::uint32_t outline) {
  const HPEN pen = CreatePen(PS_SOLID, 1, colorref(outline));
  const HBRUSH brush = CreateSolidBrush(colorref(fill_colour));
  const HGDIOBJ old_pen = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(pen));
  const HGDIOBJ old_brush = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(brush));
  // Polygon closes the outline itself and fills the inside with the brush.
  Polygon(dc_, points.data(), static_cast<int>(points.size()));
  SelectObject(dc_, old_pen);
  SelectObject(dc_, old_brush);
  DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

void Canvas::ellipse(int left, int top, int right, int bottom, std::uint32_t fill_colour, std::uint32_t outline) {
  const HPEN pen = CreatePen(PS_SOLID, 1, colorref(outline));
  const HBRUSH brush = CreateSolidBrush(colorref(fill_colour));
  const HGDIOBJ old_pen = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(pen));
  const HGDIOBJ old_brush = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(brush));
  // The ellipse is fitted to the half-open bounding box and outlined with a one-dot pen.
  Ellipse(dc_, left, top, right, bottom);
  SelectObject(dc_, old_pen);
  SelectObject(dc_, old_brush);
  DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

}  // namespace resgen
