// The recording DC: a white memory DC with the platform's journal of GDI calls switched on.
#include <winplat/testing/gdi_journal.h>

namespace winplat::testing {

RecordingDc::RecordingDc(int width, int height, int page_dpi) : width_(width), height_(height) {
  dc_ = CreateCompatibleDC(nullptr);
  if (dc_ == nullptr) return;
  bitmap_ = CreateCompatibleBitmap(dc_, width, height);  // white
  if (bitmap_ != nullptr) old_bitmap_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
  if (page_dpi > 0) set_page_caps(dc_, width, height, page_dpi);
  start_gdi_journal(dc_);
}

RecordingDc::~RecordingDc() {
  if (dc_ == nullptr) return;
  stop_gdi_journal(dc_);
  set_page_caps(dc_, 0, 0, 0);
  if (old_bitmap_ != nullptr) SelectObject(dc_, old_bitmap_);
  DeleteDC(dc_);
  if (bitmap_ != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
}

COLORREF RecordingDc::pixel(int x, int y) const { return GetPixel(dc_, x, y); }

}  // namespace winplat::testing
