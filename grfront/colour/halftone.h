// Driver halftoning: before an image piece goes to the back end, the driver may turn it into
// a bi-level image at its destination size itself — one bit per pixel for monochrome jobs,
// one bit per channel (red 4, green 2, blue 1) in 4-bit pixels for colour jobs — by error
// diffusion, or by ordered dither with the device data file's threshold patterns. A set bit
// is light (no ink).
#pragma once

#include "grfront/data/device_data.h"

#include <winplat/gdi.h>
#include <winplat/types.h>

struct PDEV;

// The converted image of a piece, or NULL when none is made (the feature or the size test
// says no, the source cannot be read, a pattern block is missing, memory runs out). The result
// stays the process's last conversion until HalftoneRelease; a conversion made while one is
// held releases that one first. Output row 0 (the top) is the last row in memory.
//   destination x, y: where the piece lands on the page (the dither's phase)
//   source x, y:      the source rectangle, rows counted from the top of the bitmap
BITMAPINFO* HalftoneConvert(const DeviceData* data, const PDEV* pdev, const BITMAPINFO* source, const BYTE* source_bits,
                            LONG destination_x, LONG destination_y, LONG output_width, LONG output_height,
                            LONG source_x, LONG source_y, LONG source_width, LONG source_height,
                            BYTE** converted_bits, LONG* converted_width, LONG* converted_height);
// Frees the last conversion, if any.
void HalftoneRelease();

// The error diffusion's random seed: one value for the process, 1 when the library is loaded,
// carried across rows, passes, images and jobs.
DWORD HalftoneSeed();
void HalftoneSetSeed(DWORD seed);

// ---- Pieces, for tests and benchmarks ------------------------------------------------------

// dmpImageCorrect bits.
constexpr BYTE kImageCorrectDiffusion = 0x1;  // clear: error diffusion; set: pattern dither
constexpr BYTE kImageCorrectDriver = 0x2;
// dmpServiceSwitches bit that turns the data file's halftoning switch around.
constexpr DWORD kServiceDriverHalftone = 0x200;

// Channel values of one source pixel.
struct HalftoneRgb {
  BYTE red;
  BYTE green;
  BYTE blue;
};
// Decodes pixel `column` of a source row: colour-table sources (1, 4, 8 bits) through the
// table, 24-bit pixels blue, green, red, 16- and 32-bit ones through the masks of BI_BITFIELDS
// or, without, as 5-5-5 and 8-8-8. FALSE for a depth or compression it cannot read.
class HalftoneSourceReader {
 public:
  BOOL open(const BITMAPINFO* info);
  HalftoneRgb pixel(const BYTE* row, DWORD column) const;
  WORD bits() const { return bits_; }

 private:
  struct Field {
    DWORD shift;
    DWORD max;
    DWORD size;
  };
  static Field field_of(DWORD mask);
  static BYTE channel(DWORD pixel, const Field& field);
  WORD bits_ = 0;
  DWORD table_entries_ = 0;
  const BYTE* table_ = nullptr;
  Field fields_[3] = {};  // red, green, blue
};
