// The region converters fed the shapes of application clip regions: band-structured rectangle
// lists as they come (touching spans, repeated and shifted rows), and regions the platform
// builds from polygons of up to 2,000 vertices, ellipses and their combinations, enumerated one
// rectangle per call as the clip build walks them. Any kind, point limit and batch size; a sink
// that sometimes makes no handle. Nothing may crash, and the shapes handed out must cover every
// dot of the input exactly once and nothing else; a clip converter must keep exactly the shapes
// that got a handle, with their extents, in order.
//
// Input: byte 0 the kind (bits 0-1), a sink that refuses every third shape (bit 2) and the batch
// size (bits 3-4: 1,800, 1, 7, 100); bytes 1-2 the point limit; byte 3 the source (0 a band
// list fed as it is, 1 a polygon region, 2 an ellipse combined with a polygon or a band list,
// 3 a band list made into a region); then the source's bytes.
#include "grfront/entry/heap.h"
#include "grfront/drawing/region_convert.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr LONG kSpace = 256;  // every coordinate of the input lies in 0 .. kSpace - 1

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  LONG coordinate(LONG range) { return static_cast<LONG>(((byte() << 8) | byte()) % range); }
  bool empty() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void check(bool condition) {
  if (!condition) __builtin_trap();
}

using Rects = std::vector<RECTL>;
using Points = std::vector<DLPOINT>;

// Rows of spans top to bottom, each row left to right; a row may repeat or shift the one above.
Rects band_list(Input& in) {
  Rects rects;
  std::vector<std::pair<LONG, LONG>> row;
  LONG top = in.byte() % 16;
  for (int bands = 1 + in.byte() % 64; bands > 0 && !in.empty() && top < kSpace - 8; --bands) {
    const LONG height = 1 + in.byte() % 8;
    const std::uint8_t how = in.byte();
    if (how % 3 == 0 || row.empty()) {
      row.clear();
      LONG x = in.byte() % 32;
      for (int spans = 1 + in.byte() % 8; spans > 0 && x < kSpace - 40; --spans) {
        const LONG width = 1 + in.byte() % 24;
        row.emplace_back(x, x + width);
        x += width + in.byte() % 6;  // 0: the next span touches this one
      }
    } else if (how % 3 == 1) {
      const LONG shift = static_cast<LONG>(how / 3 % 5) - 2;
      for (auto& span : row) span = {std::max<LONG>(0, span.first + shift), std::min(kSpace, span.second + shift)};
      for (std::size_t k = 1; k < row.size(); ++k) row[k].first = std::max(row[k].first, row[k - 1].second);
      row.erase(std::remove_if(row.begin(), row.end(), [](const auto& s) { return s.first >= s.second; }), row.end());
    }
    for (const auto& span : row) rects.push_back({span.first, top, span.second, top + height});
    top += height + (in.byte() % 4 == 0 ? in.byte() % 4 : 0);
  }
  return rects;
}

HRGN region_of(const Rects& rects) {
  std::vector<std::uint64_t> storage((sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)) / 8 + 1);
  auto* data = reinterpret_cast<RGNDATA*>(storage.data());
  data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
               static_cast<DWORD>(rects.size() * sizeof(RECT)), {0, 0, 0, 0}};
  for (std::size_t k = 0; k < rects.size(); ++k) {
    const RECT r = {rects[k].left, rects[k].top, rects[k].right, rects[k].bottom};
    std::memcpy(data->Buffer + k * sizeof(RECT), &r, sizeof r);
  }
  const HRGN region =
      ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)), data);
  check(region != nullptr);
  return region;
}

HRGN polygon_region(Input& in) {
  const int count = 2 + static_cast<int>(in.coordinate(1999));
  std::vector<POINT> points;
  for (int k = 0; k < count && !in.empty(); ++k) points.push_back({in.coordinate(kSpace), in.coordinate(kSpace)});
  while (points.size() < 3) points.push_back({static_cast<LONG>(points.size()) * 9, static_cast<LONG>(points.size()) * 5});
  const HRGN region =
      CreatePolygonRgn(points.data(), static_cast<int>(points.size()), in.byte() % 2 == 0 ? ALTERNATE : WINDING);
  check(region != nullptr);
  return region;
}

// The rectangles of the region's clip object, one per call, in the clip build's order.
Rects enumerate(HRGN region) {
  CLIPOBJ* clip = winplat::testing::clip_for_region(region, nullptr, 1);
  check(clip != nullptr);
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  Rects rects;
  ENUMRECTS one{};
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one));
    if (one.c == 1) rects.push_back(one.arcl[0]);
  }
  EngDeleteClip(clip);
  return rects;
}

void free_region(HRGN region) { DeleteObject(reinterpret_cast<HGDIOBJ>(region)); }

Rects rects_from(Input& in) {
  const std::uint8_t source = in.byte() % 4;
  if (source == 0) return band_list(in);
  HRGN region = nullptr;
  if (source == 1) {
    region = polygon_region(in);
  } else if (source == 2) {
    region = CreateEllipticRgn(in.coordinate(kSpace), in.coordinate(kSpace), in.coordinate(kSpace), in.coordinate(kSpace));
    const HRGN other = in.byte() % 2 == 0 ? polygon_region(in) : region_of(band_list(in));
    CombineRgn(region, region, other, RGN_AND + in.byte() % 4);
    free_region(other);
  } else {
    region = region_of(band_list(in));
  }
  Rects rects = enumerate(region);
  free_region(region);
  return rects;
}

// ---- The oracle --------------------------------------------------------------------------------

// How often each dot of a window is covered.
class DotCount {
 public:
  explicit DotCount(const RECTL& window)
      : window_(window),
        width_(static_cast<std::size_t>(window.right - window.left)),
        counts_(width_ * static_cast<std::size_t>(window.bottom - window.top), 0) {}
  std::uint8_t& at(LONG x, LONG y) {
    check(x >= window_.left && x < window_.right && y >= window_.top && y < window_.bottom);
    return counts_[static_cast<std::size_t>(y - window_.top) * width_ + static_cast<std::size_t>(x - window_.left)];
  }
  void add_rect(const RECTL& r) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) ++at(x, y);
    }
  }
  // Dot centres inside; the outline must be rectilinear, closed and wind once at most.
  void add_polygon(const Points& p) {
    const std::size_t n = p.size();
    check(n >= 4);
    LONG top = p[0].y, bottom = p[0].y, left = p[0].x, right = p[0].x;
    for (const DLPOINT& q : p) {
      top = std::min(top, q.y);
      bottom = std::max(bottom, q.y);
      left = std::min(left, q.x);
      right = std::max(right, q.x);
    }
    std::vector<std::pair<LONG, int>> crossings;
    for (LONG y = top; y < bottom; ++y) {
      crossings.clear();
      for (std::size_t i = 0; i < n; ++i) {
        const DLPOINT& a = p[i];
        const DLPOINT& b = p[(i + 1) % n];
        check(a.x == b.x || a.y == b.y);
        if (a.x == b.x && std::min(a.y, b.y) <= y && y < std::max(a.y, b.y)) crossings.emplace_back(a.x, a.y < b.y ? 1 : -1);
      }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      std::size_t c = 0;
      for (LONG x = left; x < right; ++x) {
        while (c < crossings.size() && crossings[c].first <= x) winding += crossings[c++].second;
        check(winding >= -1 && winding <= 1);
        if (winding != 0) ++at(x, y);
      }
      while (c < crossings.size()) winding += crossings[c++].second;
      check(winding == 0);
    }
  }
  bool operator==(const DotCount& other) const { return counts_ == other.counts_; }

 private:
  RECTL window_;
  std::size_t width_;
  std::vector<std::uint8_t> counts_;
};

struct Sink {
  std::vector<Points> shapes;
  std::vector<HDLCLIP> handles;
  bool refuse_some = false;
  std::uintptr_t next = 1;
};

HDLCLIP sink(void* user_data, INT count, const DLPOINT* points) {
  auto* s = static_cast<Sink*>(user_data);
  check(count >= 2 && count <= kOutlinePoints);
  s->shapes.emplace_back(points, points + count);
  HDLCLIP handle = nullptr;
  if (!s->refuse_some || s->shapes.size() % 3 != 0) handle = reinterpret_cast<HDLCLIP>(s->next++);
  s->handles.push_back(handle);
  return handle;
}

RECTL extent(const Points& p) {
  RECTL r = {p[0].x, p[0].y, p[0].x, p[0].y};
  for (const DLPOINT& q : p) {
    r.left = std::min(r.left, q.x);
    r.top = std::min(r.top, q.y);
    r.right = std::max(r.right, q.x);
    r.bottom = std::max(r.bottom, q.y);
  }
  return r;
}

bool same(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GfHeapStart(kHeapVersion);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t mode = in.byte();
  const INT kind = mode & 3;
  const bool polygons = kind == kConvSpanPolygons || kind == kConvClipPolygons;
  const bool clip = kind == kConvClipPolygons || kind == kConvClipRects;
  static constexpr std::size_t kBatches[] = {1800, 1, 7, 100};
  const std::size_t batch = kBatches[(mode >> 3) & 3];
  const INT limit = static_cast<INT>((in.byte() << 8 | in.byte()) % 2100) - 10;
  const Rects rects = rects_from(in);

  Sink s;
  s.refuse_some = (mode & 4) != 0;
  CONVERTER_SET* set = ConvSetCreate();
  check(set != nullptr);
  REGION_CONVERTER* converter = ConvCreate(set, sink, &s, kind, limit, nullptr);
  check(converter != nullptr);
  for (std::size_t start = 0; start < rects.size(); start += batch) {
    const std::size_t end = std::min(rects.size(), start + batch);
    INT answer = 1;
    for (int pass = 0; answer == 1; ++pass) {
      check(pass <= 256);
      for (std::size_t k = start; k <= end; ++k) {
        const std::size_t before = s.shapes.size();
        RECTL io = k < end ? rects[k] : RECTL{};
        answer = ConvFeed(converter, &io, k < end ? 0 : 1);
        check(k == end || answer == 1);
        check(s.shapes.size() <= before + 1);
        if (s.shapes.size() == before + 1) check(same(io, extent(s.shapes.back())));
      }
    }
    check(answer == 0);
  }

  RECTL window = {0, 0, 1, 1};
  for (const RECTL& r : rects) {
    window = {std::min(window.left, r.left), std::min(window.top, r.top), std::max(window.right, r.right),
              std::max(window.bottom, r.bottom)};
  }
  DotCount want(window);
  for (const RECTL& r : rects) want.add_rect(r);
  DotCount got(window);
  const std::size_t most = static_cast<std::size_t>(std::max(4, std::min(limit - 1, kOutlinePoints)));
  for (const Points& shape : s.shapes) {
    if (polygons) {
      check(shape.size() <= most);
      got.add_polygon(shape);
    } else {
      check(shape.size() == 2);
      got.add_rect({shape[0].x, shape[0].y, shape[1].x, shape[1].y});
    }
  }
  check(got == want);

  std::size_t k = 0;
  RECTL bounds{};
  HDLCLIP handle = nullptr;
  for (INT restart = 1; ConvPieceNext(converter, restart, &bounds, &handle) == 1; restart = 0) {
    while (k < s.handles.size() && s.handles[k] == nullptr) ++k;
    check(clip && k < s.handles.size());
    check(handle == s.handles[k] && same(bounds, extent(s.shapes[k])));
    ++k;
  }
  if (clip) {
    while (k < s.handles.size() && s.handles[k] == nullptr) ++k;
    check(k == s.handles.size());
  }
  check(ConvSetFree(set) == 0);
  return 0;
}
