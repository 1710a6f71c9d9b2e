// The cut of a clip figure to a box, which the record player and the graphics driver share: the
// table of figures (convex, concave, hooked, frames and rings, nested, self-overlapping,
// spirals; polygons and curved paths), each cut by boxes that cross it in different places, by
// both fill rules. The pieces ink nothing outside the box and, inside it, exactly what the whole
// figure holds there: no line along the box's edge, nothing filled twice where pieces overlap.
#include "grback/drawing/clip_figure.h"

#include <cstdlib>

#include "fixtures/clip_figure_table.h"

namespace {

void* allocate_block(SIZE_T bytes) { return std::malloc(bytes); }
void free_block(void* block) { std::free(block); }
constexpr ClipFigureMemory kMemory{allocate_block, free_block};

// The figure cut to the box, in its pieces; none when nothing is left of it.
testing::AssertionResult cut_into_pieces(const fixtures::Figure& f, const DLRECT& box, FillRule rule,
                                         std::vector<std::vector<DLPOINT>>& pieces) {
  ClipFigure figure(kMemory);
  if (!figure.take(f.curved ? 3 : 2, f.points.data(), static_cast<DWORD>(f.points.size()), f.types.data()) ||
      !figure.cut(box)) {
    return testing::AssertionFailure() << "the figure was not taken or cut";
  }
  if (!figure.has_area()) return testing::AssertionSuccess();
  if (!figure.separate(box, rule)) return testing::AssertionFailure() << "the pieces were not told";
  for (DWORD i = 0; i < figure.piece_count(); ++i) {
    DWORD n = 0;
    const DLPOINT* p = figure.piece(i, n);
    pieces.emplace_back(p, p + n);
  }
  return testing::AssertionSuccess();
}

TEST(ClipFigureTest, CutFiguresInkExactlyWhatTheyHoldInTheBox) {
  for (const fixtures::Figure& f : fixtures::clip_figure_table()) {
    for (const FillRule rule : {FillRule::Alternate, FillRule::Winding}) {
      for (const DLRECT& box : fixtures::kClipFigureBoxes) {
        SCOPED_TRACE(testing::Message() << f.name << (rule == FillRule::Winding ? ", by winding" : ", alternate")
                                        << ", box " << box.left << " " << box.top << " " << box.right << " "
                                        << box.bottom);
        std::vector<std::vector<DLPOINT>> pieces;
        const testing::AssertionResult cut = cut_into_pieces(f, box, rule, pieces);
        EXPECT_TRUE(cut);
        if (!cut) continue;
        EXPECT_TRUE(fixtures::pieces_ink_the_figure_in_the_box(
            f, box, rule == FillRule::Winding ? qumoc::FillRule::NonZero : qumoc::FillRule::EvenOdd, pieces));
      }
    }
  }
}

}  // namespace
