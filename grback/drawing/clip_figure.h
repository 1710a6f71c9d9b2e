// A clip figure cut to a box, in the pieces that hold exactly what the figure holds inside it.
// The back end's record player cuts a recorded clip to a tile with it, and the graphics driver
// cuts a zoomed page's clip to the sheet's printable area; both libraries compile this source
// in (neither links to the other), each giving it its own memory.
//
// The printer inks every dot of a clip's outline. A figure cut to the box by each of its sides
// in turn is right everywhere inside the box, but where it runs out of the box and back in it
// keeps edges that walk along the box's side and back where it holds nothing, and those would
// ink a line there. separate() replaces the edges along the sides by what the figure holds
// there and gives the outlines the figure then falls into, each a polygon of its own.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

// Where a figure takes its work areas from. allocate answers NULL when the memory cannot be
// had; release is never given NULL.
struct ClipFigureMemory {
  void* (*allocate)(SIZE_T bytes);
  void (*release)(void* block);
};

// How a figure's edges decide what it holds: an odd number of edges on either side (the
// first fill rule), or edges that wind round the point (the second).
enum class FillRule { Alternate, Winding };

class ClipFigure {
 public:
  // Polygons with more corners than a clip can carry are not made.
  static constexpr DWORD kMaxPoints = 0xFFFF;
  // Every drawing through a clip is sent once per piece: a figure that falls into more pieces
  // than this, or crosses the box's sides more often, is not separated.
  static constexpr DWORD kMaxPieces = 64;
  // Edge pairs compared in the search for where pieces meet, before the search gives up.
  static constexpr ULONGLONG kMaxEdgeTests = ULONGLONG{1} << 24;
  // A box whose sides are no longer than this keeps the products of two coordinate differences
  // within 64 bits, as the tests of where pieces meet compute them exactly.
  static constexpr LONGLONG kMaxSeparatedSide = LONGLONG{1} << 30;

  explicit ClipFigure(const ClipFigureMemory& memory) : memory_(memory), points_(memory), piece_starts_(memory) {}
  ClipFigure(const ClipFigure&) = delete;
  ClipFigure& operator=(const ClipFigure&) = delete;

  // The polygon of a figure: its points (shape 2), or a curved path (shape 3, types 1 for the
  // points of a curve: two control points and its end) walked as straight steps that keep each
  // curve within a quarter dot, as far as the corners a clip can carry allow. False when the
  // memory cannot be had or the path is not whole.
  bool take(WORD shape, const DLPOINT* points, DWORD count, const BYTE* types);

  // Cuts the polygon to the box (its corners included). False when the memory cannot be had.
  bool cut(const DLRECT& box);

  // Whether what is left encloses anything: three corners at least, not all on one line.
  bool has_area() const;

  const DLPOINT* data() const { return points_.as<DLPOINT>(); }
  DWORD count() const { return count_; }

  // After cut(), with the box the figure was cut to: the figure's pieces in the box, by its
  // fill rule. True when the pieces are known: none when the figure holds nothing in the box,
  // one when it does not run along the box's sides. False when they could not be told (the
  // memory or a bound ran out, or a piece lies wholly inside another without touching it); the
  // figure then stays the one cut polygon, which may walk along the box's sides.
  bool separate(const DLRECT& box, FillRule rule);

  DWORD piece_count() const { return piece_count_; }
  // The first point and the number of points of a piece.
  const DLPOINT* piece(DWORD index, DWORD& points) const;

 private:
  // A block of the figure's memory, given back when it goes. Zero-filled when taken.
  class Buffer {
   public:
    explicit Buffer(const ClipFigureMemory& memory) : memory_(memory) {}
    ~Buffer() { reset(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    // A size of 0 takes nothing and succeeds.
    bool allocate(ULONGLONG bytes);
    void reset();
    void swap(Buffer& other) {
      BYTE* p = p_;
      p_ = other.p_;
      other.p_ = p;
    }
    template <typename T>
    T* as() const {
      return reinterpret_cast<T*>(p_);
    }

   private:
    ClipFigureMemory memory_;
    BYTE* p_ = nullptr;
  };

  bool assign(const DLPOINT* points, DWORD count);
  enum class Side { Left, Right, Top, Bottom };
  bool cut_side(LONG edge, Side side);
  // False when the pieces could not be told; *this is unchanged then.
  bool find_pieces(const DLRECT& box, FillRule rule);
  enum class Contact { None, Edges, Inside, Unknown };
  Contact find_contact(const DLPOINT* a, DWORD na, const DLRECT& box_a, const DLPOINT* b, DWORD nb,
                       const DLRECT& box_b, ULONGLONG& budget, DWORD& edge_a, DWORD& edge_b, DLPOINT& at) const;
  bool join_meeting_pieces(Buffer& points, DWORD& count, DWORD* starts, DLRECT* bounds, DWORD& pieces) const;

  ClipFigureMemory memory_;
  Buffer points_;
  DWORD count_ = 0;
  Buffer piece_starts_;  // piece_count_ + 1 offsets into points_, when more than one
  DWORD piece_count_ = 1;
};
