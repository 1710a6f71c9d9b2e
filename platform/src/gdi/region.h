// Y-banded regions: the one region type of the stand-in graphics system. GDI's region objects,
// a DC's clip and the engine's clip objects all hold one.
//
// Canonical form, as the engine keeps it: rectangles (right and bottom excluded) grouped in
// bands of equal top and bottom; bands sorted top to bottom and never overlapping; rectangles of a
// band sorted left to right, never overlapping or touching; two bands that touch vertically
// never hold the same spans (they are one band). No rectangle is empty. So two regions cover the
// same dots exactly when their rectangle lists are equal.
#pragma once

#include <winplat/ddi.h>

#include <cstddef>
#include <span>
#include <vector>

namespace winplat::gdi {

enum class RegionOp { And, Or, Xor, Diff };

// Fill rules of polygons, as SetPolyFillMode names them.
enum class FillRule { Alternate = 1, Winding = 2 };

class Region {
 public:
  Region() = default;
  // The dots of [left, right) x [top, bottom); the corners may come in either order.
  static Region from_rect(LONG left, LONG top, LONG right, LONG bottom);
  static Region from_rect(const RECTL& rect) { return from_rect(rect.left, rect.top, rect.right, rect.bottom); }
  // The union of any rectangles (empty ones are skipped; corners are not reordered).
  static Region from_rects(std::span<const RECTL> rects);
  // The dots whose centres lie inside the polygons under the fill rule. Points are in 28.4
  // fixed point; each polygon is closed implicitly. A centre on a left or top edge is inside, on a
  // right or bottom edge outside, so abutting polygons share no dot and a rectangle's polygon
  // gives the same dots as the rectangle.
  // With rows, only the dots of rows rows->top .. rows->bottom - 1 are computed (what lies outside
  // them is left out), which keeps figures far larger than a surface cheap.
  static Region from_polygons(std::span<const POINTFIX> points, std::span<const std::size_t> counts, FillRule rule,
                              const RECTL* rows = nullptr);
  // The dots whose centres lie strictly inside the ellipse inscribed in the box.
  static Region from_ellipse(LONG left, LONG top, LONG right, LONG bottom);

  static Region combine(const Region& a, const Region& b, RegionOp op);

  bool empty() const { return rects_.empty(); }
  const std::vector<RECTL>& rects() const { return rects_; }
  // {0, 0, 0, 0} when empty.
  const RECTL& bounds() const { return bounds_; }
  bool is_rectangle() const { return rects_.size() == 1; }
  bool contains(LONG x, LONG y) const;
  // Whether any dot of the rectangle is in the region.
  bool meets(const RECTL& rect) const;
  // Moves every rectangle; false (and nothing moved) when a coordinate would leave 32 bits.
  bool offset(LONG dx, LONG dy);
  bool operator==(const Region& other) const;

  // The region's boundary as closed rings of corner points in dots, without collinear middle
  // points. Outer boundaries run clockwise on the page (y down), holes the other way, so filling
  // the rings under either rule covers exactly the region's dots.
  std::vector<std::vector<POINTL>> outline() const;

  // Builds a region from rectangles already in canonical form (the caller vouches for it).
  static Region adopt(std::vector<RECTL> rects);

 private:
  void compute_bounds();
  std::vector<RECTL> rects_;
  RECTL bounds_{};
};

// Appends one band of spans (pairs of left, right, sorted, not touching) for [top, bottom) to a
// canonical rectangle list, merging it into the band above when that band touches it and holds the
// same spans. Builders of regions use it to keep the form canonical as they go.
void append_band(std::vector<RECTL>& rects, LONG top, LONG bottom, std::span<const LONG> spans);

}  // namespace winplat::gdi
