// Page orders the printer cannot take as the application draws: reverse order, booklets and
// posters, through a printer DC into the stream. Page n of a document carries n small black
// squares, so that the stream shows which page landed where.
#include "printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Imposition";

// One printed sheet side of the stream: the squares on it, by their left edge.
struct Side {
  std::vector<std::int64_t> lefts;
  std::vector<std::int64_t> tops;
};

class ImpositionTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(GetParam());
    root_.install_driver(package_, kPrinter);
    record_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_FALSE(record_.empty());
  }
  DRIVER_DEVMODE& dm() { return *reinterpret_cast<DRIVER_DEVMODE*>(record_.data()); }

  // Prints `pages` pages, page n with n squares of 100 dots in a row; the sides of the stream.
  std::vector<Side> print(int pages) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record_.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return {};
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Imposed";
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int page = 1; page <= pages; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      for (int i = 0; i < page; ++i) EXPECT_TRUE(Rectangle(dc, 200 + 300 * i, 200, 301 + 300 * i, 301));
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
    const std::vector<BYTE> bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
    // A job without a sheet to print sends nothing.
    if (bytes.empty()) return {};
    const qumoc::Stream stream = qumoc::decode_stream(bytes);
    listing_ = qumoc::render_listing(stream);
    EXPECT_TRUE(stream.clean()) << listing_;
    std::vector<Side> sides;
    for (const qumoc::Copy& copy : stream.copies) {
      for (const qumoc::Command& c : copy.commands) {
        if (c.name == "page start") sides.emplace_back();
        // Paint 3 is a clip object (the tile's or the half's), not a square of the page.
        if ((c.name == "rectangle" || c.name == "polygon") && c.value("paint") != 3 && !sides.empty() &&
            !c.points.empty()) {
          std::int64_t left = c.points[0].x;
          std::int64_t top = c.points[0].y;
          for (const auto& p : c.points) {
            left = std::min<std::int64_t>(left, p.x);
            top = std::min<std::int64_t>(top, p.y);
          }
          sides.back().lefts.push_back(left);
          sides.back().tops.push_back(top);
        }
      }
    }
    return sides;
  }
  static std::vector<size_t> counts(const std::vector<Side>& sides) {
    std::vector<size_t> out;
    for (const Side& s : sides) out.push_back(s.lefts.size());
    return out;
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> record_;
  std::string listing_;
};

TEST_P(ImpositionTest, ReverseOrderPrintsTheLastPageFirst) {
  dm().dmpOutputFlagR = 1;
  const std::vector<Side> sides = print(5);
  EXPECT_EQ(counts(sides), (std::vector<size_t>{5, 4, 3, 2, 1})) << listing_;
}

// 5 pages bound on the left as one booklet: sheet sides (8, 1), (2, 7), (6, 3), (4, 5), pages 6
// to 8 blank; each page is scaled into its half of the sheet.
TEST_P(ImpositionTest, BookletOfFivePages) {
  dm().dmpBooklet = 1;
  dm().dmpBookletEdge = 1;
  dm().dmpBookletBundle = 0;
  const std::vector<Side> sides = print(5);
  ASSERT_EQ(counts(sides), (std::vector<size_t>{1, 2, 3, 9})) << listing_;
  // Odd pages are on the right-hand half, even pages on the left; the page's squares keep
  // their order and shrink with it.
  std::vector<std::int64_t> right_half;
  for (std::int64_t left : sides[0].lefts) right_half.push_back(left);
  std::int64_t half = 0;
  for (std::int64_t left : sides[1].lefts) half = std::max(half, left);
  EXPECT_GT(right_half[0], half) << listing_;
  // The last side carries page 4 (4 squares) left of page 5 (5 squares).
  std::vector<std::int64_t> last = sides[3].lefts;
  std::sort(last.begin(), last.end());
  const std::int64_t step = sides[1].lefts.size() == 2 ? std::abs(sides[1].lefts[1] - sides[1].lefts[0]) : 0;
  EXPECT_GT(step, 0);
  EXPECT_LT(step, 300) << "half pages are scaled down";
  EXPECT_LT(last[3], right_half[0]);
  EXPECT_GE(last[4], right_half[0]);
}

// A one-page poster on four sheets: four sides, the page's square only on the first tile (the
// top-left quarter of the enlarged page).
TEST_P(ImpositionTest, FourSheetPoster) {
  dm().dmpPoster = 4;
  const std::vector<Side> sides = print(1);
  EXPECT_EQ(counts(sides), (std::vector<size_t>{1, 0, 0, 0})) << listing_;
  // Enlarged: the square starts further from the corner than the page drew it.
  ASSERT_FALSE(sides.empty());
  ASSERT_EQ(sides[0].lefts.size(), 1u);
  EXPECT_GT(sides[0].lefts[0], 200) << listing_;
}

// Free tiling with an overlap beyond the sheet takes the usual overlap (15 mm) instead: each
// page of the job tiles its own page size on 2 x 2 sheets, its squares on the first of them.
TEST_P(ImpositionTest, FreeTilingWithAnOverlapBeyondTheSheetTakesTheUsualOne) {
  dm().dmpPoster = 64;
  dm().dmpPosterOverlap800 = 3000;
  dm().dmpPosterOverlap = 3000;
  const std::vector<Side> sides = print(2);
  EXPECT_EQ(counts(sides), (std::vector<size_t>{1, 0, 0, 0, 2, 0, 0, 0})) << listing_;
  // With the usual overlap (350 dots), a source of 7,000 x 8,000 dots takes two A4 sheets each
  // way, the second ones partly used; the page's square lands on the first tile only.
  dm().dmpPosterOverlap800 = 15;
  dm().dmpPosterOverlap = 15;
  dm().dmpPosterSourceSize[2] = 8000;
  dm().dmpPosterSourceSize[3] = 7000;
  const std::vector<Side> tiles = print(1);
  ASSERT_EQ(tiles.size(), 4u) << listing_;
  EXPECT_EQ(counts(tiles)[0], 1u) << listing_;
  for (size_t i = 1; i < tiles.size(); ++i) EXPECT_EQ(counts(tiles)[i], 0u) << listing_;
}

// A DEVMODE that asks for a two-sheet poster and two pages per sheet at once prints as the
// poster alone: every page enlarged over two sheets, its squares on the first, none halved.
TEST_P(ImpositionTest, APosterWithNupPrintsAsThePosterAlone) {
  dm().dmpPoster = 2;
  const std::vector<Side> poster = print(4);
  ASSERT_EQ(counts(poster), (std::vector<size_t>{1, 0, 2, 0, 3, 0, 4, 0})) << listing_;
  dm().dmpNup = 1;
  dm().dmpNupDown = 1;
  dm().dmpNupAcross = 2;
  dm().dmpNupOrder = 1;
  const std::vector<Side> both = print(4);
  ASSERT_EQ(counts(both), counts(poster)) << listing_;
  for (size_t i = 0; i < both.size(); ++i) {
    EXPECT_EQ(both[i].lefts, poster[i].lefts) << "side " << i << "\n" << listing_;
    EXPECT_EQ(both[i].tops, poster[i].tops) << "side " << i << "\n" << listing_;
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ImpositionTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "ModelA" : "ModelB"; });

}  // namespace
