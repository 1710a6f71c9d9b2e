// Fill patterns: the pattern records of a page, each a brush pattern turned into the
// printer's orientation, row coded, and shared by every object of the page that fills with
// the same pattern.
//
// Sharing is decided on the coded form, so a pattern is coded once per call and its bytes
// are stored once per page; the renderer downloads each record once per pattern-cache
// generation.
#pragma once

#include "grback/memory/data_list.h"
#include "grback/page/page_store.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <span>

namespace pdl {

// Colour flag of a pattern record, the first description byte of the pattern download.
constexpr BYTE kPatternOneBit = 0;
constexpr BYTE kPatternColour = 1;  // 24 bits per dot

// One distinct pattern of a page, on the page's pattern list (newest first).
struct PatternRecord {
  WORD slot;           // slot in the printer's pattern cache; 0 until downloaded
  WORD generation;     // pattern-cache generation of the download; 0 when created
  DWORD cost;          // printer memory assumed: 4,112 for 24 bits, 144 for 1 bit, any size
  BYTE colour_flag;    // kPatternColour or kPatternOneBit
  BYTE size;           // 16, 32 or 64 dots square
  WORD coded_length;   // 0 when every dot of the pattern is 0
  DataBlock* coded;    // the coded bytes in the page's object data; NULL for length 0
  PatternRecord* next;
};

// The page's record for the brush's pattern, created on first use. NULL for a NULL brush,
// a brush without pattern bits, a kind other than 2 or 3, a size other than 16, 32 or 64,
// a kind 3 brush of other than 1 or 24 bits per dot, or a table not built: the object is
// then filled with its colours only. NULL too when memory runs out (the status becomes
// DL_ERR_NOMEM) or the coded bytes cannot be spilled (DL_ERR_WRITE); nothing taken stays
// behind. The brush's bits must hold the pattern's raw length: size rows of size / 8 bytes,
// or of 3 x size bytes for 24 bits per dot.
PatternRecord* intern_pattern(BandTable& table, const DLBRUSH* brush);

// Turns an n x n pattern into the printer's orientation, as points are turned (index 1:
// the dot (x, y) takes the source dot (n - 1 - y, x); 2: (n - 1 - x, n - 1 - y); 3:
// (y, n - 1 - x); 0 copies). One-bit rows are packed most significant bit first, n a
// multiple of 8; a 24-bit dot moves with its three bytes in their order. Source and
// destination must not overlap. False, with nothing written, for an index above 3, a size
// of 0, or buffers shorter than the raw length.
bool rotate_one_bit_pattern(std::span<const BYTE> source, WORD size, std::span<BYTE> destination, WORD orientation);
bool rotate_colour_pattern(std::span<const BYTE> source, WORD size, std::span<BYTE> destination, WORD orientation);

}  // namespace pdl
