// A recording DC: the GDI calls made on chosen DCs, kept in order with their arguments, so that
// a test can pin the sequence a library draws with (on a memory DC or a printer DC alike). A
// memory DC may also answer GetDeviceCaps as a printer's page of a given size and resolution.
#pragma once

#include <winplat/gdi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace winplat::testing {

// What SelectObject's entry starts with: the kind of object selected (the OS's OBJ_* values).
enum JournalObjectKind : std::int64_t {
  kJournalPen = 1,
  kJournalBrush = 2,
  kJournalFont = 6,
  kJournalBitmap = 7,
  kJournalRegion = 8,
};

// One call. `args` holds its integer arguments as the call took them, with these forms:
//   calls taking points (Polygon, Polyline, PolylineTo, PolyBezierTo): count, x0, y0, x1, y1 ...
//   SelectObject: kind, then a pen's style, width, colour; a brush's style, colour, and for a
//     pattern its width, height and its first eight rows, each a byte with 0x80 for the
//     leftmost dot, set where the dot takes the background colour; a font's height, width,
//     escapement, orientation, weight, italic and output precision; nothing more for others
//   SelectClipRgn: the region's bounds (left, top, right, bottom), nothing for NULL
//   TextOutW: x, y, then the characters
//   StretchDIBits: the eleven integer arguments (destination, source, usage, raster operation)
//     with the header's width, height and bit count in between: xDest, yDest, wDest, hDest,
//     xSrc, ySrc, wSrc, hSrc, biWidth, biHeight, biBitCount, usage, rop
struct GdiCall {
  std::string name;
  std::vector<std::int64_t> args;
  std::string text() const;  // "Name(a, b, ...)"
};

// Starts (afresh) or stops recording the calls made on a DC.
void start_gdi_journal(HDC hdc);
void stop_gdi_journal(HDC hdc);
// The calls recorded on the DC since the start or the last take, and forgets them.
std::vector<GdiCall> take_gdi_journal(HDC hdc);

// A memory DC that answers HORZRES, VERTRES, LOGPIXELSX/Y, PHYSICALWIDTH/HEIGHT and
// TECHNOLOGY (DT_RASPRINTER) as a printer's page would; every other index as before. A width
// of 0 takes the answers back.
void set_page_caps(HDC hdc, int width, int height, int dpi);

// GDI objects made and not yet deleted (stock objects aside), and file handles open: what a
// test compares before and after a call that must leave nothing behind.
std::size_t live_gdi_object_count();
std::size_t open_file_handle_count();

// A white memory DC of width x height dots with the journal on; with a resolution it answers
// as a printer page of that resolution (set_page_caps). Everything goes with it.
class RecordingDc {
 public:
  RecordingDc(int width, int height, int page_dpi = 0);
  ~RecordingDc();
  RecordingDc(const RecordingDc&) = delete;
  RecordingDc& operator=(const RecordingDc&) = delete;

  HDC dc() const { return dc_; }
  bool ok() const { return dc_ != nullptr && bitmap_ != nullptr; }
  std::vector<GdiCall> take() { return take_gdi_journal(dc_); }
  // The surface's dot at (x, y) as a COLORREF.
  COLORREF pixel(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace winplat::testing
