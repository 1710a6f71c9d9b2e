// Regions in the shapes applications make them (band-structured rectangle lists, polygons of up to
// 2,000 vertices under either fill mode, ellipses), combined and moved, then handed out as clip
// objects: nothing may crash, the result must stay banded, every enumeration (any direction,
// any batch size, all or only the relevant rectangles) must give back exactly the region, and
// the clip's outline filled again must be the region too.
#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  int coordinate(int range) {  // 0 .. range - 1, from two bytes
    const int value = (byte() << 8) | byte();
    return value % range;
  }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void free_region(HRGN region) { DeleteObject(reinterpret_cast<HGDIOBJ>(region)); }

std::vector<RECT> rects_of(HRGN region) {
  const DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<std::uint64_t> storage(size / 8 + 1);
  auto* data = reinterpret_cast<RGNDATA*>(storage.data());
  check(GetRegionData(region, size, data) == size);
  const RECT* first = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(first, first + data->rdh.nCount);
}

HRGN region_of_rects(const std::vector<RECT>& rects) {
  std::vector<std::uint64_t> storage((sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)) / 8 + 1);
  auto* data = reinterpret_cast<RGNDATA*>(storage.data());
  data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
               static_cast<DWORD>(rects.size() * sizeof(RECT)), {0, 0, 0, 0}};
  if (!rects.empty()) std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
  const HRGN region = ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)), data);
  check(region != nullptr);
  return region;
}

void check_banded(const std::vector<RECT>& rects) {
  for (std::size_t k = 0; k < rects.size(); ++k) {
    const RECT& r = rects[k];
    check(r.left < r.right && r.top < r.bottom);
    if (k == 0) continue;
    const RECT& p = rects[k - 1];
    if (p.top == r.top) {
      check(p.bottom == r.bottom && p.right < r.left);
    } else {
      check(p.bottom <= r.top);
    }
  }
}

// Rows of spans, like text or a stencil: each band a top, a height and up to a few spans.
HRGN banded_region(Input& in) {
  std::vector<RECT> rects;
  int top = in.coordinate(256);
  for (int bands = 1 + in.byte() % 32; bands > 0 && !in.empty(); --bands) {
    const int height = 1 + in.byte() % 16;
    int x = in.coordinate(512);
    for (int spans = 1 + in.byte() % 6; spans > 0; --spans) {
      const int width = 1 + in.byte() % 64;
      rects.push_back({x, top, x + width, top + height});
      x += width + in.byte() % 32;  // may touch (0) the next span
    }
    top += height + (in.byte() % 4 == 0 ? in.byte() % 8 : 0);
  }
  return region_of_rects(rects);
}

HRGN polygon_region(Input& in) {
  const int count = 2 + in.coordinate(1999);
  std::vector<POINT> points;
  for (int k = 0; k < count && !in.empty(); ++k) points.push_back({in.coordinate(1024) - 64, in.coordinate(1024) - 64});
  while (points.size() < 2) points.push_back({0, static_cast<LONG>(points.size())});
  return CreatePolygonRgn(points.data(), static_cast<int>(points.size()), in.byte() % 2 == 0 ? ALTERNATE : WINDING);
}

HRGN some_region(Input& in) {
  switch (in.byte() % 4) {
    case 0:
      return banded_region(in);
    case 1:
      return polygon_region(in);
    case 2:
      return CreateEllipticRgn(in.coordinate(600), in.coordinate(600), in.coordinate(600), in.coordinate(600));
    default:
      return CreateRectRgn(in.coordinate(600), in.coordinate(600), in.coordinate(600), in.coordinate(600));
  }
}

// Every rectangle the clip object enumerates, in the order and batches the input picks.
std::vector<RECT> enumerate(CLIPOBJ* clip, BOOL all, ULONG direction, ULONG room) {
  std::vector<std::uint64_t> storage((offsetof(ENUMRECTS, arcl) + room * sizeof(RECTL)) / 8 + 1);
  const ULONG count = CLIPOBJ_cEnumStart(clip, all, CT_RECTANGLES, direction, 0);
  std::vector<RECT> rects;
  BOOL more = TRUE;
  while (more) {
    auto* batch = reinterpret_cast<ENUMRECTS*>(storage.data());
    more = CLIPOBJ_bEnum(clip, static_cast<ULONG>(offsetof(ENUMRECTS, arcl) + room * sizeof(RECTL)),
                         reinterpret_cast<ULONG*>(batch));
    check(batch->c <= room);
    for (ULONG k = 0; k < batch->c; ++k) {
      const RECTL& r = batch->arcl[k];
      rects.push_back({r.left, r.top, r.right, r.bottom});
    }
    check(!more || batch->c == room);
  }
  check(rects.size() == count);
  return rects;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  HRGN a = some_region(in);
  HRGN b = some_region(in);
  check(a != nullptr && b != nullptr);
  const int mode = RGN_AND + in.byte() % 5;
  check(CombineRgn(a, a, b, mode) != ERROR);
  OffsetRgn(a, static_cast<int>(in.byte()) - 128, static_cast<int>(in.byte()) - 128);
  const std::vector<RECT> rects = rects_of(a);
  check_banded(rects);

  // The whole region, any direction and batch size.
  const RECTL bounds{in.coordinate(700) - 100, in.coordinate(700) - 100, in.coordinate(700) - 100, in.coordinate(700) - 100};
  CLIPOBJ* clip = winplat::testing::clip_for_region(a, &bounds, 1);
  check(clip != nullptr);
  const ULONG direction = in.byte() % 5;
  const ULONG room = 1 + in.byte() % 40;
  const HRGN whole = region_of_rects(enumerate(clip, TRUE, direction, room));
  check(EqualRgn(whole, a));

  // Only what meets the bounds: the region cut to them.
  const HRGN relevant = region_of_rects(enumerate(clip, FALSE, direction, room));
  const HRGN cut = CreateRectRgn(clip->rclBounds.left, clip->rclBounds.top, clip->rclBounds.right, clip->rclBounds.bottom);
  CombineRgn(cut, cut, a, RGN_AND);
  check(EqualRgn(relevant, cut));

  // The outline filled again.
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  check(path != nullptr);
  std::vector<POINT> points;
  std::vector<INT> counts;
  PATHOBJ_vEnumStart(path);
  PATHDATA record{};
  BOOL more = TRUE;
  while (more) {
    more = PATHOBJ_bEnum(path, &record);
    if (record.count == 0) break;
    if (record.flags & PD_BEGINSUBPATH) counts.push_back(0);
    for (ULONG k = 0; k < record.count; ++k) points.push_back({record.pptfx[k].x / 16, record.pptfx[k].y / 16});
    counts.back() += static_cast<INT>(record.count);
  }
  EngDeletePath(path);
  if (!counts.empty()) {
    const HRGN refilled = CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int>(counts.size()), WINDING);
    check(EqualRgn(refilled, a));
    free_region(refilled);
  } else {
    check(rects.empty());
  }
  EngDeleteClip(clip);
  for (HRGN region : {a, b, whole, relevant, cut}) free_region(region);
  return 0;
}
