// The glyph-run path of text: a font too large for the printer's font cache is drawn glyph
// by glyph, each glyph's run list (as the font store coded it, in the printer's
// orientation) read back row by row, cut to the clip box and coded again into spans
// objects of one band each.
#pragma once

#include "grback/page/page_store.h"
#include "grback/memory/pool.h"
#include "grback/drawing/text.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

namespace pdl {

struct Channel;
struct GlyphRecord;

// A run of dots first..last (inclusive) on one row.
struct DotRun {
  int first;
  int last;
};

// The runs of the row being read, kept for a repeated row; grows for wide glyphs. One store
// serves every glyph of a text.
struct RunStore {
  PoolKey pool;
  DotRun* runs = nullptr;
  int capacity = 0;

  explicit RunStore(PoolKey general_pool) : pool(general_pool) {}
  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;
  // Room for count runs, keeping those held; false when memory runs out.
  bool reserve(int count);
};

// Reads a glyph's run list one row at a time. The rows and dots are offsets from the
// glyph's origin, the top-left dot of its image in the printer's orientation. The list is
// read block by block; a block in the font store's spill file is read back into the
// general pool while it is being read.
class GlyphRunReader {
 public:
  enum class Step {
    Row,         // row() and runs() hold the next row with dots
    Break,       // a row skip, or a length of 0: the rows before and after do not join
    End,         // the list is exhausted
    NoMemory,
    ReadFailed,  // a spilled block could not be read back
    BadData,     // the list does not follow its format
  };

  GlyphRunReader(Channel& channel, const GlyphRecord& glyph, RunStore& store);
  ~GlyphRunReader();
  GlyphRunReader(const GlyphRunReader&) = delete;
  GlyphRunReader& operator=(const GlyphRunReader&) = delete;

  // A failure is kept: every later call returns it again.
  Step next();
  int row() const { return row_; }
  const DotRun* runs() const { return store_.runs; }
  int run_count() const { return run_count_; }

 private:
  bool next_byte(BYTE& b);
  bool read_small(int& value);
  bool read_length(int& length, bool& last);
  Step read_runs(int x, int length, bool last);
  // What a read that found no byte means: the end of the list between elements, a cut
  // list inside one, or the failure that stopped the read.
  Step stop(bool at_element_start);
  void drop_copy();

  Channel& channel_;
  const DataBlock* next_block_;
  RunStore& store_;
  const BYTE* bytes_ = nullptr;  // of the block being read
  BYTE* copy_ = nullptr;         // a spilled block read back
  DWORD length_ = 0;
  DWORD at_ = 0;
  Step failure_ = Step::End;  // End while nothing failed
  bool started_ = false;
  bool break_pending_ = false;
  int row_ = 0;
  int first_x_ = 0;  // of the last row's first run
  int run_count_ = 0;
};

// Draws the text's glyphs of a font marked for images at the reference point (x, y) of the
// page, cut to the clip's bounding box and the page. Returns the status: DL_ERR_NOMEM or
// DL_ERR_WRITE (stored) when memory or a spill file fails part of the way; the objects of
// the glyphs before stay on the page, which the stored status keeps from printing.
SHORT draw_glyph_runs(PrinterContext& context, const FontRecord& font, LONG x, LONG y, ClipObject* clip,
                      const TextCodes& text, const DLATTRIB& attrib);

}  // namespace pdl
