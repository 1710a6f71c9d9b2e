// Geometry shared by the output stages and the engine: Bezier flattening, the outline a wide pen
// covers, and the dots a path fills. Coordinates are 28.4 fixed point (16 units a dot).
#pragma once

#include "gdi/gdi_objects.h"

#include <span>

namespace winplat::gdi {

// Device coordinates are kept within +-2^26 dots, so that 28.4 values and their sums fit 32 bits.
constexpr double coordinate_limit = 67108864.0;
FIX to_fix(double dots);

// Appends the points after p0 of a cubic, split into equal parameter steps: as many as keep the
// chords within a sixteenth of a dot of the curve (1 to 1024).
void flatten_cubic(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>& out);
// The path with every Bezier replaced by its chords.
DevicePath flatten(const DevicePath& path);

// The dots the path fills under the rule, every figure closed (ALTERNATE/WINDING as for
// polygons). With rows, only the dots in those rows are computed (the rest is empty).
Region region_of_path(const DevicePath& path, FillRule rule, const RECTL* rows = nullptr);

// How a wide pen strokes: width, PS_ENDCAP_*, PS_JOIN_*, miter limit (over the width), and dash
// and gap lengths (28.4 units; empty for solid).
struct StrokeStyle {
  double width = 16.0;
  int end_cap = PS_ENDCAP_ROUND;
  int join = PS_JOIN_ROUND;
  double miter_limit = 10.0;
  std::vector<double> dashes;
};

// The area the pen covers along the path's centre line, as closed polygons that all run the same
// way round, so that together they fill it under WINDING (overlapping each other). Segments are
// bands, joins and caps are added at the vertices and ends; round ones are polygons fine enough to
// stay within a sixteenth of a dot of the circle. With `interest`, dashes wholly outside that
// rectangle (28.4 units) are skipped.
std::vector<std::vector<POINTFIX>> widen(const DevicePath& path, const StrokeStyle& style,
                                         const RECTFX* interest = nullptr);

// The widened outline as a path of closed figures (filled with WINDING).
DevicePath path_of_polygons(const std::vector<std::vector<POINTFIX>>& polygons);

}  // namespace winplat::gdi
