// What the engine did with the figures drawn on printer DCs: every rung of the fallback ladders it
// took, in order, so that a test can tell a figure the driver drew from one it gave back and the
// engine brought to the page another way. Kept only while a test or tool turns it on.
#pragma once

#include <winplat/ddi.h>
#include <winplat/gdi.h>

#include <vector>

namespace winplat::testing {

// The engine's call that started the ladder.
// Blit: BitBlt, StretchBlt, MaskBlt, PatBlt, InvertRect, StretchDIBits, SetDIBitsToDevice.
enum class DrawCall { Stroke, Fill, StrokeAndFill, FillRegion, Text, Blit };

enum class Rung {
  Hook,       // the figure as drawn, to the call's own hook
  Flattened,  // curves flattened, the same hook again
  Widened,    // a wide or geometric pen's outline, DrvFillPath with winding
  Region,     // the figure's dots as a DC_COMPLEX clip, DrvBitBlt without source
  Failed,     // nothing left to try: the drawing call fails
  // Text (the hook is DrvTextOut):
  Outline,    // a glyph refused as text, its outline to DrvFillPath with winding
  Opaque,     // the opaque box before the text, DrvBitBlt without source
  Lines,      // underline and strike-out after the text, DrvBitBlt without source
  // Blits:
  OtherHook,  // a blit given back, handed as it is to another hook (DrvCopyBits refused: DrvBitBlt)
  Composed,   // a blit composed by the engine into a temporary (read back from the page for a
              // raster operation) and sent with DrvCopyBits; hook 0 when the engine composed
              // straight into a bitmap surface that does not claim the hook
};

// A rung's short name, as tests and tools print it.
inline const char* rung_name(Rung rung) {
  switch (rung) {
    case Rung::Hook: return "hook";
    case Rung::Flattened: return "flattened";
    case Rung::Widened: return "widened";
    case Rung::Region: return "region";
    case Rung::Failed: return "failed";
    case Rung::Outline: return "outline";
    case Rung::Opaque: return "opaque";
    case Rung::Lines: return "lines";
    case Rung::OtherHook: return "other";
    case Rung::Composed: return "composed";
  }
  return "?";
}

struct RungRecord {
  HDC hdc = nullptr;
  DrawCall call = DrawCall::Stroke;
  Rung rung = Rung::Hook;
  ULONG hook = 0;     // INDEX_Drv* called on this rung; 0 for Failed
  ULONG answer = 0;   // the driver's answer: TRUE, FALSE or DDI_ERROR (Failed: 0)
};

// The log is off when a process starts, and then records nothing: a program that prints without
// reading it must not gather a record for every call. Turning it off empties it.
void set_rung_log(bool on);

// The rungs taken since the last call (while the log was on), oldest first; the log is then empty.
std::vector<RungRecord> take_rung_log();

// Keeps the log on, empty at first, for as long as it lives; off and empty again after.
class RungLogOn {
 public:
  RungLogOn() {
    set_rung_log(false);
    set_rung_log(true);
  }
  ~RungLogOn() { set_rung_log(false); }
  RungLogOn(const RungLogOn&) = delete;
  RungLogOn& operator=(const RungLogOn&) = delete;
};

}  // namespace winplat::testing
