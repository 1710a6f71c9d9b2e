// A figure as a DC hands it to its output stage: the device-space path a drawing call made
// (after the world transform and the page mapping), what to do with it, and the DC's drawing state
// at the time of the call. Everything geometric is settled above the stage, so a raster surface
// and a graphics driver receive the same figures.
#pragma once

#include "gdi/gdi_objects.h"

namespace winplat::gdi {

enum class FigureKind { Stroke, Fill, StrokeAndFill };

// The DC's state a figure is drawn with.
struct DrawState {
  Pen pen;
  // A geometric pen's width in device units, and its dash and gap lengths in device units (empty
  // for a solid pen). Cosmetic pens are one dot wide and style in dots.
  double pen_width = 1.0;
  std::vector<double> pen_dashes;
  Brush brush;
  int rop2 = R2_COPYPEN;
  int bk_mode = OPAQUE;
  COLORREF bk_color = 0xFFFFFF;
  COLORREF text_color = 0;
  int fill_mode = ALTERNATE;
  POINT brush_org{0, 0};  // device units
  double miter_limit = 10.0;
  std::optional<Region> clip;  // the DC's clip in device units; none: the whole surface
  ULONG clip_uniq = 0;
  XFORM to_device{1, 0, 0, 1, 0, 0};  // logical to device, as the figure was made
};

struct Figure {
  FigureKind kind = FigureKind::Stroke;
  DevicePath path;
  DrawState state;
  // Ellipse under an axis-parallel transform: the device box of the ellipse its Beziers follow,
  // so that a stage may draw the exact ellipse instead.
  std::optional<RECTL> ellipse;
};

// Where a DC's figures go: a raster surface now, a graphics driver's hooks later. A stage answers
// false when it cannot draw the figure (the call then fails).
class OutputStage {
 public:
  virtual ~OutputStage() = default;
  virtual bool stroke(const Figure& figure) = 0;
  virtual bool fill(const Figure& figure) = 0;
  // The fill first, then the pen along the same path.
  virtual bool stroke_and_fill(const Figure& figure) = 0;
  // A region (device units) painted with a brush under a binary raster operation (FillRect,
  // FillRgn and PaintRgn), cut by the state's clip.
  virtual bool fill_region(const Region& region, const Brush& brush, int rop2, const DrawState& state) = 0;
};

}  // namespace winplat::gdi

namespace winplat::gdi {

// The raster stage of a DC that draws into its selected bitmap (memory and window DCs).
std::shared_ptr<OutputStage> make_raster_stage(DcState& state);

// The stage of a printer DC: figures become the driver's drawing hooks (ddi_stage.cpp).
std::shared_ptr<OutputStage> make_ddi_stage(HDC hdc);
// The stage a printer DC draws through: the driver's, or on a banding surface the page journal
// that the band loop replays (band_journal.cpp).
std::shared_ptr<OutputStage> make_printer_stage(HDC hdc);
// Whether a printer DC's drawing goes to the page journal rather than the driver: its surface
// bands. False for any other handle.
bool printer_dc_journals(HDC hdc);
// The stage a DC draws through, made on first use (null for a DC that has none).
std::shared_ptr<OutputStage> stage_of_dc(DcState& state);

// A binary raster operation on two dots (or colours): R2_BLACK .. R2_WHITE on each bit of the 24.
std::uint32_t apply_rop2(int rop2, std::uint32_t pen, std::uint32_t destination);

// The standard 8 x 8 hatches, a set bit (0x80 leftmost) where the line runs.
extern const BYTE hatch_rows[6][8];

}  // namespace winplat::gdi
