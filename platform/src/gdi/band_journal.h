// The page journal of banding printer DCs. A driver that draws its page band by band into one
// band bitmap cannot take the drawing calls as they come: the engine keeps each call, with what
// of the DC's state it needs, until the page ends, then draws the whole page again into the band
// bitmap for every band the driver asks for.
//
// The journal sits behind the output stage: a printer DC's stage (make_printer_stage) hands its
// calls to the driver's hooks on an ordinary surface, and on a surface marked for banding keeps
// them, copied, as entries that replay the same call on another stage. Blits join it with copies
// of everything they read (the source's dots, the mask, the brush), text as the dots its glyphs
// paint. Each entry owns its copies until the journal is emptied at the end of the page. The band
// loop replays them with the raster stage into the band bitmap.
#pragma once

#include "gdi/figure.h"

#include <winplat/ddi.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace winplat::gdi {

struct PrinterDc;

// One journaled call: the call itself on whichever stage replays it (figures and region fills),
// or composed into the stage's bitmap (blits), and about how much memory its copy of the call
// holds.
struct JournalEntry {
  std::function<bool(OutputStage& stage, DcState& canvas)> replay;
  std::size_t bytes = 0;
};

// The calls of one page, in the order they were made.
class BandJournal {
 public:
  // The most one page may hold: a page that draws more fails the call that goes beyond, with
  // ERROR_NOT_ENOUGH_MEMORY, rather than taking the process's memory.
  static constexpr std::size_t byte_limit = std::size_t{64} << 20;

  // False (with the error set) when the entry would take the page beyond the limit.
  bool add(JournalEntry entry);
  // Whether `bytes` more fit under the limit (with the error set when not).
  bool has_room(std::size_t bytes) const;
  // Every entry on the stage drawing into `canvas`, in order; false when any of them failed.
  bool replay(OutputStage& stage, DcState& canvas) const;
  void clear();
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }

 private:
  std::vector<JournalEntry> entries_;
  std::size_t bytes_ = 0;
};

// About how much memory the journal's copy of a call's arguments holds.
std::size_t journal_bytes(const Region& region);
std::size_t journal_bytes(const Brush& brush);
std::size_t journal_bytes(const DrawState& state);
std::size_t journal_bytes(const Figure& figure);

// The band bitmap the journal is replayed into, as the raster stage draws: a 32-bit copy of the
// band, made once per page and reused for each band.
class BandCanvas {
 public:
  BandCanvas();
  ~BandCanvas();
  BandCanvas(const BandCanvas&) = delete;
  BandCanvas& operator=(const BandCanvas&) = delete;

  // Draws the DC's journal into the 24-bit band bitmap (red, green, blue in memory) whose
  // top-left dot lies at `origin` on the page: the page's calls moved by -origin and cut to the
  // band and to the page. False (with the error set) when the bitmap is not one the journal can
  // draw into or memory ran short.
  bool draw(const PrinterDc& dc, SURFOBJ* band, POINTL origin);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace winplat::gdi
