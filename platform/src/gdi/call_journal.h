// The journal of GDI calls that tests switch on for chosen DCs (winplat/testing/gdi_journal.h),
// and the device answers a test may give a memory DC so that it stands for a printer's page.
// The exports call journal_call first; with no DC journaled it costs one relaxed load.
#pragma once

#include <winplat/gdi.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace winplat::gdi {

extern std::atomic<int> journaled_dc_count;
extern std::atomic<int> page_caps_count;

void record_call(HDC hdc, const char* name, std::vector<std::int64_t> args);
void record_points_call(HDC hdc, const char* name, const POINT* points, std::int64_t count);
void record_select_call(HDC hdc, HGDIOBJ object);
void record_clip_call(HDC hdc, HRGN region);
std::optional<int> overridden_caps_slow(HDC hdc, int index);

inline void journal_call(HDC hdc, const char* name, std::initializer_list<std::int64_t> args = {}) {
  if (journaled_dc_count.load(std::memory_order_relaxed) != 0) record_call(hdc, name, std::vector<std::int64_t>(args));
}
// A call that takes an array of points: its count, then each point's x and y.
inline void journal_points(HDC hdc, const char* name, const POINT* points, std::int64_t count) {
  if (journaled_dc_count.load(std::memory_order_relaxed) != 0) record_points_call(hdc, name, points, count);
}
// SelectObject with what the object is (kind, then the pen's, brush's or font's members).
inline void journal_select(HDC hdc, HGDIOBJ object) {
  if (journaled_dc_count.load(std::memory_order_relaxed) != 0) record_select_call(hdc, object);
}
// SelectClipRgn with the region's bounds (none for NULL).
inline void journal_clip(HDC hdc, HRGN region) {
  if (journaled_dc_count.load(std::memory_order_relaxed) != 0) record_clip_call(hdc, region);
}
// TextOutW with its position and characters (none when the count is negative).
inline void journal_text(HDC hdc, int x, int y, LPCWSTR text, int count) {
  if (journaled_dc_count.load(std::memory_order_relaxed) == 0) return;
  std::vector<std::int64_t> args{x, y};
  for (int i = 0; text != nullptr && i < count; ++i) args.push_back(text[i]);
  record_call(hdc, "TextOutW", args);
}
inline std::optional<int> overridden_caps(HDC hdc, int index) {
  if (page_caps_count.load(std::memory_order_relaxed) == 0) return std::nullopt;
  return overridden_caps_slow(hdc, index);
}

}  // namespace winplat::gdi
