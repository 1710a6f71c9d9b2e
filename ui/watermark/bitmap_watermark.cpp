// A bitmap watermark: the picture read from its file, scaled by the resolution (the picture is
// taken as 100 pixels an inch) and the size percentage, placed by its anchor and stretched onto
// the DC: copied when opaque, ANDed with the page when see-through, so that its white leaves
// the page alone. The picture is not turned.
#include "watermark/bitmap_file.h"
#include "watermark/watermark_state.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <cstdlib>
#include <limits>

namespace wmdraw {

namespace {

constexpr UINT kReadPiece = 0x8000;
constexpr WORD kBitmapMagic = 0x4D42;  // "BM"
constexpr BYTE kSeeThroughBitmap = 0x80;

// The file image after the file header, in one movable block: locked while drawing.
class ImageBlock {
 public:
  ~ImageBlock() {
    if (data_ != nullptr) GlobalUnlock(handle_);
    if (handle_ != nullptr) GlobalFree(handle_);
  }
  bool allocate(std::size_t size) {
    handle_ = GlobalAlloc(GMEM_MOVEABLE, size);
    if (handle_ != nullptr) data_ = static_cast<BYTE*>(GlobalLock(handle_));
    size_ = size;
    return data_ != nullptr;
  }
  BYTE* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  HGLOBAL handle_ = nullptr;
  BYTE* data_ = nullptr;
  std::size_t size_ = 0;
};

class OpenFile {
 public:
  explicit OpenFile(const char* path) : file_(_lopen(path, OF_READ | OF_SHARE_DENY_WRITE)) {}
  ~OpenFile() { close(); }
  void close() {
    if (file_ != HFILE_ERROR) _lclose(file_);
    file_ = HFILE_ERROR;
  }
  HFILE get() const { return file_; }

 private:
  HFILE file_;
};

std::uint32_t u32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads the file image after the file header into `block`; false for a file that is not a
// bitmap this renderer takes or that comes back short.
bool read_image(const char* path, ImageBlock& block) {
  OpenFile file(path);
  if (file.get() == HFILE_ERROR) return false;
  BYTE header[kFileHeaderSize];
  if (_lread(file.get(), header, kFileHeaderSize) != kFileHeaderSize) return false;
  if ((header[0] | header[1] << 8) != kBitmapMagic) return false;
  BYTE info_size[4];
  if (_lread(file.get(), info_size, 4) != 4 || u32(info_size) != kInfoHeaderSize) return false;
  // The declared size must lie between both headers and the file's real length.
  const LONG length = _llseek(file.get(), 0, FILE_END);
  const std::uint32_t declared = u32(header + 2);
  if (length < 0 || !file_size_acceptable(declared, static_cast<std::uint64_t>(length))) return false;
  if (_llseek(file.get(), static_cast<LONG>(kFileHeaderSize), FILE_BEGIN) != static_cast<LONG>(kFileHeaderSize)) {
    return false;
  }
  const std::size_t size = declared - kFileHeaderSize;
  if (!block.allocate(size)) return false;
  for (std::size_t done = 0; done < size;) {
    const UINT piece = static_cast<UINT>(std::min<std::size_t>(kReadPiece, size - done));
    if (_lread(file.get(), block.data() + done, piece) != piece) return false;
    done += piece;
  }
  return true;
}

// The picture's size on the device: at 100 pixels an inch, then by the size percentage; nothing
// when it does not fit the DC's coordinates.
std::optional<std::pair<LONG, LONG>> device_size(const DibImage& image, int resolution, int percent) {
  const long long w = static_cast<long long>(percent) * (static_cast<long long>(resolution) * image.width / 100) / 100;
  const long long h =
      static_cast<long long>(percent) * (static_cast<long long>(resolution) * std::llabs(image.height) / 100) / 100;
  constexpr long long most = std::numeric_limits<int>::max();
  if (w > most || h > most) return std::nullopt;
  return std::pair<LONG, LONG>{static_cast<LONG>(w), static_cast<LONG>(h)};
}

DWORD draw_picture(HDC hdc, WatermarkState& s, WMKBOX* box) {
  ImageBlock block;
  if (!read_image(reinterpret_cast<const char*>(s.text), block)) return 0;
  const std::optional<DibImage> image = check_image(block.data(), block.size());
  if (!image) return 0;
  const auto size = device_size(*image, s.resolution, s.size);
  if (!size) return 0;
  const auto [w, h] = *size;

  const LayoutInput in = s.layout_input(w, h);
  s.layout = compute_layout(in);
  const Layout& l = s.layout;

  SetStretchBltMode(hdc, COLORONCOLOR);
  const DWORD rop = s.kind == kSeeThroughBitmap ? SRCAND : SRCCOPY;
  StretchDIBits(hdc, l.position.x, l.position.y, w, h, 0, 0, image->width, std::abs(image->height),
                block.data() + image->pixel_offset, reinterpret_cast<const BITMAPINFO*>(block.data()),
                DIB_RGB_COLORS, rop);

  if (box != nullptr) {
    box->wbOriginX = l.position.x - s.target_left;
    box->wbOriginY = l.position.y - s.target_top;
    box->wbLeft = l.box_origin.x;
    box->wbTop = l.box_origin.y;
    const auto [anchor, opposite] = anchor_and_opposite(s.anchor, l.text);
    box->wbAnchorX = anchor.x;
    box->wbAnchorY = anchor.y;
    box->wbOppositeX = opposite.x;
    box->wbOppositeY = opposite.y;
  }
  return size_result(w, h);
}

}  // namespace

DWORD draw_bitmap_watermark(HDC hdc, WatermarkState& s, WMKBOX* box) {
  const int saved = SaveDC(hdc);
  if (saved == 0) return 0;
  HRGN clip = nullptr;
  DWORD result = 0;
  if (s.mode == Mode::Preview) {
    clip = CreateRectRgn(s.target_left, s.target_top, s.target_left + s.target_width,
                         s.target_top + s.target_height);
    if (clip != nullptr) SelectClipRgn(hdc, clip);
  }
  if (s.mode == Mode::Print || clip != nullptr) result = draw_picture(hdc, s, box);
  if (clip != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(clip));
  RestoreDC(hdc, saved);
  return result;
}

}  // namespace wmdraw
