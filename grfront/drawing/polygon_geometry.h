// Pure operations on point lists in device dots that the vector emitters and the clip code
// share: removal of repeated and collinear points, the one-dot moves between the engine's fill
// convention (right and bottom edges excluded) and the printer's (edges included), the nudge
// that keeps vertices apart after N-up scaling, the shape tests, and the fill-rule adjustment
// of polygons drawn with raster operation 7.
//
// Every operation works in place on the caller's list. The self-touch test and the fill-rule
// adjustment use one process-wide set of work areas (kPolyWorkVertices vertices): calls for
// different PDEVs must not run at the same time.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

// Vertices the work areas of the self-touch test and the fill-rule adjustment hold. A longer
// polygon counts as touching itself, so that its caller gives the figure back to the engine.
constexpr INT kPolyWorkVertices = 1800;

// Nudge flags of the fill-rule adjustment: move the vertex one dot left / one dot up.
constexpr BYTE kNudgeLeft = 0xF0;
constexpr BYTE kNudgeUp = 0x0F;

// Draws a polygon for FillRuleAdjust; the emitters supply one that calls DlPolygon.
typedef LONG (*POLYGON_SINK)(void* sink_data, INT count, const DLPOINT* points);

// Removes every point equal to the point before it; the new count.
INT PolyDropRepeats(INT count, DLPOINT* points);
// Removes the middle points of straight horizontal and vertical runs that keep their direction;
// the new count. Lists of fewer than 3 points are left as they are.
INT PolyDropCollinear(INT count, DLPOINT* points);
// As PolyDropCollinear, after dropping points equal to the point before them.
INT PolyDropCollinearRepeats(INT count, DLPOINT* points);
// Moves the vertices of a region outline (left side running up, right side running down) from
// excluded onto included edges: the right side one dot left, each bottom edge one dot up; then
// drops repeats. The new count.
INT PolyEdgeAdjust(INT count, DLPOINT* points);
// Moves every point on the largest x one dot left and every point on the largest y one dot up;
// returns count.
INT PolyPullInMax(INT count, DLPOINT* points);
// After a small polygon was mapped into an N-up cell: neighbours that the scaling made coincide
// are moved one dot apart again, in the direction they lay apart before.
void PolyNudgeApart(INT count, const DLPOINT* unmapped, DLPOINT* mapped);
// 1 with the rectangle when the 4 points (or 5, closed) form an axis-aligned rectangle;
// 0 otherwise and when enable is 0.
INT PolyIsRectangle(const DLPOINT* points, INT count, RECTL* rectangle, INT enable);
// 1 when every step is horizontal or vertical and the first and last point share x or y.
INT PolyIsRectilinear(INT count, const DLPOINT* points);
// 1 when the polygon passes through one position twice (a closing point that repeats the first
// is not counted), or when it has more vertices than the work areas hold; else 0.
INT PolyTouchesSelf(INT count, const DLPOINT* points);
// The fill-rule adjustment of a polygon filled with raster operation 7: a quadrilateral sends
// one six-point polygon to the sink and keeps its vertices; any other polygon has the vertices
// on right and bottom ends moved one dot in, so that the printer's included edges cover the
// dots the engine's excluded edges cover. 0, or -1 (vertices unchanged) when the polygon
// touches itself. Nothing with enable 0 or fewer than 2 vertices.
INT FillRuleAdjust(INT count, DLPOINT* points, POLYGON_SINK sink, void* sink_data, INT enable);

// ---- The steps of the adjustment, for its tests --------------------------------------------

// One scan pass over count vertices: flags the vertices that end horizontal spans on the right
// (flag_a) and those on the last row (flag_b). 1 when the polygon touches itself, else 0.
INT FillRuleScan(INT count, DLPOINT* points, BYTE flag_a, BYTE flag_b);
// The nudge flags the last FillRuleAdjust left, one per vertex (kPolyWorkVertices entries).
const BYTE* FillRuleNudgeFlags();

// A clip figure (the first fill rule, edges included) cut to a rectangle (right and bottom
// included): the pieces that hold exactly what the figure holds inside it, with no edge along
// the rectangle's sides where the figure holds nothing there (the printer inks every dot of a
// clip's outline). The figure is a polygon, or with types a curved path (1 for the points of a
// Bezier run), its curves walked as straight steps. The pieces' points lie one after another
// in *out (from GfMemAlloc, for the caller to free), sizes[i] points each. Returns the number
// of pieces, 0 when nothing of the figure is left, -1 when memory could not be had, the path is
// not whole, the pieces could not be told, or they would be more than max_pieces or hold more
// than max_points points.
INT PolyCutToRect(INT count, const DLPOINT* points, const BYTE* types, const RECTL* rect, DLPOINT** out, INT* sizes,
                  INT max_pieces, INT max_points);
