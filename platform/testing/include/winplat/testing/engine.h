// The graphics engine's state as tests see and set it: the objects the engine holds for drivers (so
// a test can prove every route released what it made) and the platform clock.
#pragma once

#include <winplat/ddi.h>
#include <winplat/gdi.h>

#include <memory>
#include <optional>
#include <vector>

namespace winplat::testing {

// Engine objects alive now.
struct EngineObjectCounts {
  unsigned palettes = 0;
  unsigned surfaces = 0;  // device surfaces and bitmaps
  unsigned devices = 0;   // engine devices of enabled PDEVs
  unsigned locked_surfaces = 0;
  unsigned paths = 0;  // from EngCreatePath and CLIPOBJ_ppoGetPath, not yet deleted
  unsigned clips = 0;  // from EngCreateClip and the clip builders below, not yet deleted
};
EngineObjectCounts engine_object_counts();

// Paths handed out and deleted since the last machine root was made, so that a test can balance
// every CLIPOBJ_ppoGetPath against its EngDeletePath.
struct PathTally {
  unsigned created = 0;
  unsigned deleted = 0;
};
PathTally path_tally();

// How many points at most one PATHDATA record of PATHOBJ_bEnum carries (0: every run of lines
// or Beziers in one record), so that drivers meet figures split across records. A Bezier record
// carries a multiple of three points after a figure's start point (at least three).
void set_path_points_per_record(ULONG points);

// A clip object as the engine makes it for one drawing call on a DC: the DC's clip cut to its
// surface (a memory DC's bitmap, a printer DC's printable area). With primitive bounds it is
// DC_TRIVIAL when the primitive lies inside a one-rectangle area, and rclBounds is the area's
// bounds cut to the primitive's; without, DC_TRIVIAL only when the DC has no clip. DC_RECT for
// any other one-rectangle (or empty) area, DC_COMPLEX for more. iUniq is the DC's clip identity:
// nonzero, the same until the clip or the surface changes. Freed with EngDeleteClip; NULL for an
// unknown DC.
CLIPOBJ* clip_for_dc(HDC hdc, const RECTL* primitive_bounds);
// The same for a region of one's own (not cut to any surface), with the iUniq given (0 for a clip
// made for one call only).
CLIPOBJ* clip_for_region(HRGN hrgn, const RECTL* primitive_bounds, ULONG iUniq);

// The same for the union of any rectangles (empty ones skipped), without a region object.
CLIPOBJ* clip_for_rects(const RECTL* rects, ULONG count, const RECTL* primitive_bounds, ULONG iUniq);
// Makes CLIPOBJ_ppoGetPath of the clip hand out copies of the path (its figures, and PO_ELLIPSE
// when set in its fl) in place of the region's outline, as for a clip made from a path or an
// ellipse. False for a clip or path the engine does not know.
bool set_clip_source_path(CLIPOBJ* clip, PATHOBJ* path);

// The dots a path fills under ALTERNATE or WINDING: every figure closed, Beziers flattened (to
// within a sixteenth of a dot), the rule of the region calls for dots on edges. A new region the
// caller deletes; NULL for an unknown path or mode.
HRGN region_from_path(PATHOBJ* path, int fill_mode);

// Freezes the platform's local time (EngQueryLocalTime and every later reader of the clock) at the
// given fields; nothing returns to the host's clock. The fields are taken as given.
void set_local_time(std::optional<ENG_TIME_FIELDS> time);

// ---- Brushes and transforms ---------------------------------------------------------------

// What a brush is made of. A solid colour other than 0xFFFFFFFF makes a solid brush and the rest
// is ignored; otherwise a hatch below HS_DDI_MAX makes a hatch brush (the engine's 8 x 8 hatch
// surface, translated by {hatch_back, hatch_fore}), and a pattern format a pattern brush.
struct BrushSpec {
  ULONG solid_color = 0xFFFFFFFF;
  FLONG color_type = 0;  // BR_*
  ULONG hatch = HS_DDI_MAX;
  ULONG hatch_fore = 0;         // entry 1: the lines
  ULONG hatch_back = 0xFFFFFF;  // entry 0
  // The pattern surface: its bits in memory order (the bottom row first unless top_down),
  // exactly as many bytes as given, rows pattern_stride bytes apart (0: the format's width
  // rounded up to 4 bytes).
  ULONG pattern_format = 0;  // BMF_*; 0: none
  SIZEL pattern_size{};
  bool top_down = false;
  LONG pattern_stride = 0;
  std::vector<BYTE> pattern_bits;
  // The translation to the device palette: the table for indexed formats (none: a trivial
  // translation); no_xlate hands the driver no translation object at all.
  std::vector<ULONG> palette;
  bool no_xlate = false;
  // The engine cannot realise the brush: BRUSHOBJ_pvGetRbrush gives NULL without asking the
  // driver.
  bool refuse_realisation = false;
};

// A brush the engine knows, realised on demand through the driver's DrvRealizeBrush (may be
// null: never realised) for the target surface. Freed, with its realisation, by delete_brush.
BRUSHOBJ* create_brush(const BrushSpec& spec, PFN_DrvRealizeBrush realize, SURFOBJ* target);
void delete_brush(BRUSHOBJ* pbo);
// A transform of the given matrix; freed by delete_xform.
XFORMOBJ* create_xform(const XFORML& matrix);
void delete_xform(XFORMOBJ* pxo);

struct BrushDeleter {
  void operator()(BRUSHOBJ* pbo) const { delete_brush(pbo); }
};
struct XformDeleter {
  void operator()(XFORMOBJ* pxo) const { delete_xform(pxo); }
};
using EngineBrush = std::unique_ptr<BRUSHOBJ, BrushDeleter>;
using EngineXform = std::unique_ptr<XFORMOBJ, XformDeleter>;

// Brushes and transforms alive now, and the realisation blocks the brushes hold.
struct BrushObjectCounts {
  unsigned brushes = 0;
  unsigned realisation_blocks = 0;
  unsigned xforms = 0;
  unsigned xlates = 0;  // translation objects the engine made and has not yet freed
};
BrushObjectCounts brush_object_counts();

// ---- Composition ---------------------------------------------------------------------------

// Plain source copies (SRCCOPY, not averaged), copies through a mask that keeps the destination
// where it does not copy (0xAACC, 0xCCAA), copies of run-length data and fills that read neither
// source nor destination are composed a row at a time. Off, they take the per-dot path of every
// other composition, so that a test can hold the two against each other. On by default.
void set_composition_row_copy(bool on);

// ---- Colour translation --------------------------------------------------------------------

// A translation object from a source palette into a destination's: an indexed source (its colours
// 0x00BBGGRR, pulXlate filled in the destination's form, XO_TABLE), or a colour source in
// PAL_RGB, PAL_BGR or PAL_BITFIELDS form (masks red, green, blue; XO_TRIVIAL when the forms are
// the same). XLATEOBJ_iXlate translates any source value. Freed by delete_xlate.
struct XlateSpec {
  ULONG source_mode = PAL_RGB;
  std::vector<ULONG> source_colors;
  FLONG source_masks[3] = {};
  ULONG dest_mode = PAL_RGB;
  FLONG dest_masks[3] = {};
};
XLATEOBJ* create_xlate(const XlateSpec& spec);
void delete_xlate(XLATEOBJ* pxlo);
struct XlateDeleter {
  void operator()(XLATEOBJ* pxlo) const { delete_xlate(pxlo); }
};
using EngineXlate = std::unique_ptr<XLATEOBJ, XlateDeleter>;

}  // namespace winplat::testing
