// Glyph coder: a glyph bitmap turned into the printer's orientation and written
// as a coded run list into the font store's data blocks, the data of the glyph
// download 0x62.
//
// The source bitmap has height rows of (width + 7) / 8 bytes, most significant
// bit first, a set bit inking. Every bit of a row's bytes is a column, so with
// W = 8 x (width + 7) / 8 columns the coded rows by the page's turn are:
//
//   rotation  coded rows  coded row r is              dot x along it is
//   0         height      source row r                source column x
//   900       W           source column W-1-r         source row x
//   1800      height      source row height-1-r       source column W-1-x
//   2700      W           source column r             source row height-1-x
#pragma once

#include "grback/memory/data_list.h"

#include <winplat/types.h>

namespace pdl {

// The coder's output buffer, taken from the general pool for each glyph.
constexpr DWORD kGlyphCodingBufferSize = 8192;

struct GlyphBitmap {
  const BYTE* bits;  // height rows of (width + 7) / 8 bytes
  WORD width;        // dots
  WORD height;
};

enum class GlyphCoding {
  Coded,
  NoMemory,     // the coding buffers or a block record could not be had
  WriteFailed,  // the spill file could not be created or written (the status
                // says 5)
  NotCodable,   // the bitmap is beyond what a run list can describe (a run longer
                // than 16,383 dots, a coded row beyond 32,767, a first run beyond
                // 16,383 dots)
};

// Codes the bitmap turned by rotation (0, 900, 1800 or 2700 tenths of a degree)
// into a new list of the target (the font store's record and glyph-data pools,
// spilling to the dsf file). On success list holds the coded run list and
// length its byte count. On any failure nothing stays behind: list is NULL,
// length 0, and the blocks already stored are given back to their pools. An
// empty bitmap (no bytes) is not coded: the caller gives it no data.
GlyphCoding code_glyph(const BlockTarget& target, const GlyphBitmap& bitmap, WORD rotation, DataBlock*& list,
                       DWORD& length);

// Gives back a glyph's data list: the block records and the bytes held in the
// glyph-data pool (bytes in the spill file stay where they are until the file
// is deleted).
void discard_glyph_data(DataBlock* list);

}  // namespace pdl
