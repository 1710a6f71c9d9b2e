// The journal of GDI calls on the DCs a test chose, and the page answers a test gives a memory
// DC. Both are test tools: nothing in the platform reads them but GetDeviceCaps.
#include "gdi/call_journal.h"

#include "gdi/gdi_objects.h"
#include "kernel/handles.h"

#include <winplat/testing/gdi_journal.h>

#include <map>
#include <mutex>

namespace winplat::gdi {

// The number of DCs that have a journal. It changes only under the mutex, together with the map.
// The header's journal_* calls read it with a relaxed load and record nothing while it is 0.
std::atomic<int> journaled_dc_count{0};
// The number of DCs that have page answers. While it is 0, overridden_caps answers nullopt without
// taking the lock.
std::atomic<int> page_caps_count{0};

namespace {

// What set_page_caps stores for one DC. A width of 0 or less is never stored, because
// set_page_caps then only removes the entry.
struct PageCaps {
  int width = 0;
  int height = 0;
  int dpi = 0;
};

// One mutex guards both maps. An HDC is in calls from start_gdi_journal until stop_gdi_journal. It
// is in pages from a set_page_caps with a positive width until the next set_page_caps call without
// one.
struct Journals {
  std::mutex mutex;
  std::map<HDC, std::vector<winplat::testing::GdiCall>> calls;
  std::map<HDC, PageCaps> pages;
};

// A function-local static is built once, on first use, even when threads race to reach it, so
// every caller sees the same maps and mutex.
Journals& journals() {
  static Journals j;
  return j;
}

// A call on a DC that has no journal is dropped here. So while any DC is journaled, every other DC
// still pays for the lock and one map lookup.
void append(HDC hdc, const char* name, std::vector<std::int64_t> args) {
  Journals& j = journals();
  const std::lock_guard lock(j.mutex);
  const auto found = j.calls.find(hdc);
  if (found == j.calls.end()) return;
  found->second.push_back({name, std::move(args)});
}

// A monochrome pattern's first eight rows, a byte each, a bit set where the dot takes the
// background colour (as the rows of the bitmap it was made from read).
void add_pattern_rows(const Brush& brush, std::vector<std::int64_t>& args) {
  // Width and height always come first. A brush without pattern bits records just these two
  // values.
  args.push_back(brush.pattern_width);
  args.push_back(brush.pattern_height);
  if (brush.pattern == nullptr) return;
  for (LONG y = 0; y < brush.pattern_height && y < 8; ++y) {
    std::int64_t row = 0;
    for (LONG x = 0; x < brush.pattern_width && x < 8; ++x) {
      // Dots are read row by row with the full pattern width as the stride, even though only the
      // first 8 columns and 8 rows are packed.
      const std::uint32_t dot = (*brush.pattern)[static_cast<std::size_t>(y * brush.pattern_width + x)];
      const bool background = brush.monochrome ? dot != 0 : dot == 0xFFFFFF;
      // Column 0 lands in bit 7. For example, with x = 0 and x = 7 as background in an 8-wide row,
      // the byte is 0x81.
      if (background) row |= 0x80 >> x;
    }
    args.push_back(row);
  }
}

}  // namespace

void record_call(HDC hdc, const char* name, std::vector<std::int64_t> args) {
  append(hdc, name, std::move(args));
}

void record_points_call(HDC hdc, const char* name, const POINT* points, std::int64_t count) {
  // The count comes first even when points is null, and then it is the only value recorded.
  std::vector<std::int64_t> args{count};
  for (std::int64_t i = 0; points != nullptr && i < count; ++i) {
    args.push_back(points[i].x);
    args.push_back(points[i].y);
  }
  append(hdc, name, std::move(args));
}

void record_select_call(HDC hdc, HGDIOBJ handle) {
  std::vector<std::int64_t> args;
  // An unknown handle or a palette leaves args empty, so the entry reads SelectObject().
  const auto object = find_object(handle);
  if (object != nullptr) {
    switch (object->kind) {
      case ObjectKind::Pen:
        args = {winplat::testing::kJournalPen, object->pen.style, object->pen.width, object->pen.color};
        break;
      case ObjectKind::Brush:
        args = {winplat::testing::kJournalBrush, object->brush.style, object->brush.color};
        if (object->brush.style == BS_PATTERN) add_pattern_rows(object->brush, args);
        break;
      case ObjectKind::Font: {
        const LOGFONTW& f = object->font;
        // Only these members of the LOGFONTW are recorded. The face name, charset and quality are
        // left out.
        args = {winplat::testing::kJournalFont, f.lfHeight, f.lfWidth,  f.lfEscapement,
                f.lfOrientation,                f.lfWeight, f.lfItalic, f.lfOutPrecision};
        break;
      }
      case ObjectKind::Bitmap:
        args = {winplat::testing::kJournalBitmap};
        break;
      case ObjectKind::Region:
        args = {winplat::testing::kJournalRegion};
        break;
      case ObjectKind::Palette:  // SelectObject does not take palettes: SelectPalette does
        break;
    }
  }
  append(hdc, "SelectObject", std::move(args));
}

void record_clip_call(HDC hdc, HRGN region) {
  std::vector<std::int64_t> args;
  const auto object = find_region(region);
  // A NULL, unknown or empty region records no values, so the entry reads SelectClipRgn().
  if (object != nullptr && !object->region.empty()) {
    const RECTL box = object->region.bounds();
    args = {box.left, box.top, box.right, box.bottom};
  }
  append(hdc, "SelectClipRgn", std::move(args));
}

// For a DC with a page, the width indices, the height indices and both DPI indices come from the
// page, and TECHNOLOGY answers DT_RASPRINTER. Any other index, or a DC without a page, answers
// nullopt.
std::optional<int> overridden_caps_slow(HDC hdc, int index) {
  Journals& j = journals();
  const std::lock_guard lock(j.mutex);
  const auto found = j.pages.find(hdc);
  if (found == j.pages.end()) return std::nullopt;
  const PageCaps& page = found->second;
  switch (index) {
    case HORZRES:
    case PHYSICALWIDTH:
      return page.width;
    case VERTRES:
    case PHYSICALHEIGHT:
      return page.height;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return page.dpi;
    case TECHNOLOGY:
      return DT_RASPRINTER;
    default:
      return std::nullopt;
  }
}

}  // namespace winplat::gdi

namespace winplat::testing {

// Formats the call as name(a, b, c), for example SetROP2(13). A call with no values gives
// SaveDC().
std::string GdiCall::text() const {
  std::string out = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(args[i]);
  return out + ")";
}

WINPLAT_EXPORT void start_gdi_journal(HDC hdc) {
  auto& j = winplat::gdi::journals();
  const std::lock_guard lock(j.mutex);
  // Restarting a DC that is already journaled empties its journal. The count stays the same,
  // because insert_or_assign then reports no insertion.
  if (j.calls.insert_or_assign(hdc, std::vector<GdiCall>{}).second) ++winplat::gdi::journaled_dc_count;
}

WINPLAT_EXPORT void stop_gdi_journal(HDC hdc) {
  auto& j = winplat::gdi::journals();
  const std::lock_guard lock(j.mutex);
  // Stopping a DC that has no journal changes nothing, so the count always matches the number of
  // entries.
  if (j.calls.erase(hdc) != 0) --winplat::gdi::journaled_dc_count;
}

WINPLAT_EXPORT std::vector<GdiCall> take_gdi_journal(HDC hdc) {
  auto& j = winplat::gdi::journals();
  const std::lock_guard lock(j.mutex);
  const auto found = j.calls.find(hdc);
  // A DC that was never started answers an empty list, the same as a started one that has recorded
  // nothing.
  if (found == j.calls.end()) return {};
  std::vector<GdiCall> out;
  // The swap leaves the journal empty but still open, so calls made after this are recorded for
  // the next take.
  out.swap(found->second);
  return out;
}

WINPLAT_EXPORT void set_page_caps(HDC hdc, int width, int height, int dpi) {
  auto& j = winplat::gdi::journals();
  const std::lock_guard lock(j.mutex);
  // Any earlier page is dropped first, so a width of 0 or less clears the page. Height and dpi are
  // stored as given, without checks.
  const bool had = j.pages.erase(hdc) != 0;
  if (had) --winplat::gdi::page_caps_count;
  if (width > 0) {
    j.pages[hdc] = {width, height, dpi};
    ++winplat::gdi::page_caps_count;
  }
}

WINPLAT_EXPORT std::size_t live_gdi_object_count() { return winplat::gdi::count_live_objects(); }

WINPLAT_EXPORT std::size_t open_file_handle_count() {
  return winplat::kernel::objects_of_kind(winplat::kernel::ObjectKind::File).size();
}

}  // namespace winplat::testing
