// Scan-line span objects: rows of spans become run-coded spans objects, one or more per
// band, in every page orientation; the spans are cut to the bounds; a band whose spans
// outgrow the spans command's 16-bit length gets several objects; and a shortage ends the
// object with status 3. The printer's dots are read back from the decoded stream.
#include "grback/drawing/spans.h"

#include "drawing_job.h"

#include <algorithm>
#include <random>

namespace pdl::drawing_test {
namespace {

constexpr DLBRUSH kRed{0, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0, nullptr};
constexpr DLBRUSH kBlue{0, 0, 0, 0, 0x00FF0000, 0x00FFFFFF, 0, 0, nullptr};

// One row for DlScanline: the row header, then (x0, x1) pairs.
std::vector<LONG> row_of(LONG y, const std::vector<std::pair<LONG, LONG>>& spans) {
  std::vector<LONG> entries{0, y};
  for (const auto& [x0, x1] : spans) {
    entries.push_back(x0);
    entries.push_back(x1);
  }
  return entries;
}

class SpanTest : public DrawingJob {
 protected:
  LONG scan(const std::vector<LONG>& entries) {
    return DlScanline(instance_, static_cast<WORD>(entries.size() / 2), entries.data(), 0);
  }

  // The spans commands of the page, each checked to draw only rows of the band it lies in.
  static int spans_commands(const std::vector<Commands>& bands, int band_height) {
    int count = 0;
    for (int b = 0; b < static_cast<int>(bands.size()); ++b) {
      for (const qumoc::Command& command : bands[b]) {
        if (command.opcode != 0x27) continue;
        ++count;
        for (const qumoc::RunRow& row : qumoc::decode_runs(command.data).rows) {
          EXPECT_EQ(row.y / band_height, b) << "row " << row.y << " sent in band " << b;
        }
      }
    }
    return count;
  }
};

TEST_F(SpanTest, RowsLandInTheirBandsInEveryOrientation) {
  // Rows 97 .. 103, each with dots 10 .. 12, the one dot 20 (x0 = x1), nothing for
  // (30, 25), and 470 .. 479 where the span runs off the page's right edge.
  const std::vector<std::pair<LONG, LONG>> spans{{10, 13}, {20, 20}, {30, 25}, {470, 490}};
  std::set<std::pair<int, int>> page_dots;
  for (int y = 97; y <= 103; ++y) {
    for (int x : {10, 11, 12, 20}) page_dots.insert({x, y});
    for (int x = 470; x <= 479; ++x) page_dots.insert({x, y});
  }
  struct Case {
    SHORT rotation;
    int commands;  // one per band the dots touch
  };
  for (const Case& c : {Case{0, 2}, Case{90, 2}, Case{180, 1}, Case{270, 2}}) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
    start(c.rotation);
    ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
    for (LONG y = 97; y <= 103; ++y) ASSERT_EQ(scan(row_of(y, spans)), DL_OK);
    ASSERT_EQ(DlEndNscan(instance_), DL_OK);
    const std::vector<Commands> bands = finish();

    std::set<Dot> expected;
    for (const auto& [x, y] : page_dots) expected.insert(to_printer(c.rotation, x, y, kPageWidth, kPageHeight));
    std::vector<std::string> problems;
    EXPECT_EQ(span_dots(bands, &problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(spans_commands(bands, kBandHeight), c.commands);
    const Lines state = lines_of(bands[0]);
    if (c.commands == 2) {
      EXPECT_NE(std::find(state.begin(), state.end(), "46 0 FF FFFFFF"), state.end());
    }
  }
}

TEST_F(SpanTest, TwoRowsOnAQuarterTurnedPageMergeIntoOneRun) {
  // Rows 10 and 11 both covering x = 5 are one run of two dots on printer row W - 6,
  // from column 10.
  start(90);
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  ASSERT_EQ(scan(row_of(10, {{5, 6}})), DL_OK);
  ASSERT_EQ(scan(row_of(11, {{5, 6}})), DL_OK);
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  const std::vector<Commands> bands = finish();
  ASSERT_EQ(drawing_lines(bands[4]).size(), 1u);
  const qumoc::Command& spans = bands[4].back();
  const qumoc::DecodedRuns runs = qumoc::decode_runs(spans.data);
  ASSERT_EQ(runs.rows.size(), 1u);
  EXPECT_EQ(runs.rows[0].y, 474);
  ASSERT_EQ(runs.rows[0].runs.size(), 1u);
  EXPECT_EQ(runs.rows[0].runs[0].x0, 10);
  EXPECT_EQ(runs.rows[0].runs[0].x1, 11);
}

TEST_F(SpanTest, SpansAreCutToTheBoundsWhichClipThem) {
  start();
  DLRECT bounds{15, 50, 100, 1000};
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, &bounds), DL_OK);
  EXPECT_EQ(bounds.bottom, kPageHeight) << "the bounds are clamped to the page in the caller's record";
  ASSERT_EQ(scan(row_of(40, {{20, 30}})), DL_OK);  // above the top: left out
  ASSERT_EQ(scan(row_of(60, {{5, 5}, {10, 20}, {90, 120}})), DL_OK);
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  const std::vector<Commands> bands = finish();
  std::set<Dot> expected;
  for (int x = 15; x <= 19; ++x) expected.insert({x, 60});
  for (int x = 90; x <= 99; ++x) expected.insert({x, 60});
  EXPECT_EQ(span_dots(bands), expected);
  EXPECT_EQ(drawing_lines(bands[0]), (Lines{"68 1", "24 3", "6A 1", "27 6 1"}));
  for (const qumoc::Command& command : bands[0]) {
    if (command.opcode == 0x24) {
      EXPECT_EQ(command.data, (std::vector<std::uint8_t>{0, 15, 0, 50, 0, 99, 0x02, 0x7F}));
    }
  }
}

TEST_F(SpanTest, BoundsThatLeaveNothingOfThePageDrawNothingAndMakeNoClip) {
  // Past the right edge, below the bottom, and given with their corners the wrong way round: a
  // clip of these bounds would be a rectangle with its corners out of order, which the printer
  // refuses, wherever a later object came to use it. The first bounds leave a part of the page:
  // they make their clip.
  struct Case {
    DLRECT bounds;
    int clips;
  };
  for (const Case& c : {Case{{10, 10, 200, 300}, 1}, Case{{1281, -37, 513, 15361}, 0}, Case{{500, 0, 2000, 300}, 0},
                        Case{{10, 900, 200, 1000}, 0}, Case{{100, 50, 40, 200}, 0}}) {
    SCOPED_TRACE(testing::Message() << c.bounds.left << "," << c.bounds.top << " " << c.bounds.right << ","
                                    << c.bounds.bottom);
    start();
    const auto clip_count = [this] {
      int count = 0;
      for (const ClipObject* clip = printer_context(instance_).pages.clips; clip != nullptr; clip = clip->next) ++count;
      return count;
    };
    const int before = clip_count();
    DLRECT bounds = c.bounds;
    ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, &bounds), DL_OK);
    EXPECT_EQ(clip_count() - before, c.clips);
    ASSERT_EQ(scan(row_of(100, {{0, 479}})), DL_OK);
    ASSERT_EQ(DlEndNscan(instance_), DL_OK);
    const std::vector<Commands> bands = finish();  // a clean stream
    if (c.clips == 0) {
      EXPECT_TRUE(span_dots(bands).empty());
    }
  }
}

TEST_F(SpanTest, OneSpanObjectIsOpenAtATime) {
  start();
  EXPECT_EQ(DlEndNscan(instance_), DL_OK) << "nothing to end";
  EXPECT_EQ(scan(row_of(10, {{1, 2}})), DL_OK) << "nothing to add to";
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kBlue, &kCopy, nullptr), DL_OK);
  ASSERT_EQ(scan(row_of(10, {{1, 3}})), DL_OK);
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  EXPECT_EQ(DlEndNscan(instance_), DL_OK);
  const std::vector<Commands> bands = finish();
  EXPECT_EQ(span_dots(bands), (std::set<Dot>{{1, 10}, {2, 10}}));
  const Lines lines = lines_of(bands[0]);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "46 0 FF FFFFFF"), lines.end()) << "the first object's brush";
}

TEST_F(SpanTest, AnObjectStillOpenAtThePageEndIsNotSent) {
  start();
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  ASSERT_EQ(scan(row_of(10, {{1, 3}})), DL_OK);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  // The next page starts without it.
  ASSERT_EQ(scan(row_of(20, {{1, 3}})), DL_OK);
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  ASSERT_EQ(scan(row_of(30, {{4, 6}})), DL_OK);
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  close();
  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinterName, job_));
  ASSERT_TRUE(stream.clean());
  std::vector<std::set<Dot>> pages;
  Commands spans;
  for (const qumoc::Command& command : stream.copies.at(0).commands) {
    if (command.opcode == 0x27) spans.push_back(command);
    if (command.opcode == 0xD4) {
      pages.push_back(span_dots({spans}));
      spans.clear();
    }
  }
  EXPECT_EQ(pages, (std::vector<std::set<Dot>>{{}, {{4, 30}, {5, 30}}}));
}

TEST_F(SpanTest, RowsOutOfOrderAreStillDrawn) {
  for (SHORT rotation : {SHORT{0}, SHORT{90}, SHORT{180}, SHORT{270}}) {
    SCOPED_TRACE(testing::Message() << "rotation " << rotation);
    start(rotation);
    ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
    ASSERT_EQ(scan(row_of(50, {{10, 12}})), DL_OK);
    ASSERT_EQ(scan(row_of(40, {{10, 11}})), DL_OK);
    ASSERT_EQ(scan(row_of(41, {{10, 11}})), DL_OK);
    ASSERT_EQ(DlEndNscan(instance_), DL_OK);
    std::set<Dot> expected;
    for (const auto& [x, y] : {Dot{10, 50}, Dot{11, 50}, Dot{10, 40}, Dot{10, 41}}) {
      expected.insert(to_printer(rotation, x, y, kPageWidth, kPageHeight));
    }
    std::vector<std::string> problems;
    EXPECT_EQ(span_dots(finish(), &problems), expected);
    EXPECT_TRUE(problems.empty());
  }
}

// ---- Turned pages: the collection table --------------------------------------------------------

TEST_F(SpanTest, MoreSpansThanTheTableHoldsAreTurnedInPassesToTheSameImage) {
  // 2,100 rows of one span each at 270 degrees: the table takes 2,024 spans per pass.
  const DLPAGEINFO page = page_info(270, 480, 2400);
  start(270, 0, kPoolBlockSize, &page);
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  std::set<Dot> expected;
  for (LONG y = 0; y < 2100; ++y) {
    const LONG x0 = (y * 7) % 40;
    const LONG x1 = x0 + 1 + y % 5;
    ASSERT_EQ(scan(row_of(y, {{x0, x1}, {200 + y % 3, 200 + y % 3}})), DL_OK);
    for (LONG x = x0; x < x1; ++x) expected.insert(to_printer(270, x, y, 480, 2400));
    expected.insert(to_printer(270, 200 + y % 3, y, 480, 2400));
  }
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  std::vector<std::string> problems;
  const std::vector<Commands> bands = finish();
  EXPECT_EQ(span_dots(bands, &problems), expected);
  EXPECT_TRUE(problems.empty());
  spans_commands(bands, kBandHeight);
}

TEST_F(SpanTest, ARowWithMoreSpansThanTheTableHoldsIsStoredWhole) {
  // 3,000 one-dot spans in one row of a page turned by 90 degrees, 8,000 dots wide.
  const DLPAGEINFO page = page_info(90, 8000, 100, 1000);
  start(90, 0, kPoolBlockSize, &page);
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  std::vector<std::pair<LONG, LONG>> spans;
  std::set<Dot> expected;
  for (LONG k = 0; k < 3000; ++k) {
    spans.push_back({2 * k, 2 * k});
    expected.insert(to_printer(90, 2 * k, 42, 8000, 100));
  }
  ASSERT_EQ(scan(row_of(42, spans)), DL_OK);
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  std::vector<std::string> problems;
  EXPECT_EQ(span_dots(finish(), &problems), expected);
  EXPECT_TRUE(problems.empty());
}

// ---- The spans command's 16-bit length -------------------------------------------------------------

TEST_F(SpanTest, SpansOfABandBeyondOneCommandsLengthGoInSeveralObjects) {
  // Rows that never repeat the row before them: dots every second and every third x in
  // turn, about 400 coded bytes a row, 300 rows in one band of 640 rows.
  struct Case {
    SHORT rotation;
    LONG width;
    LONG height;
  };
  for (const Case& c : {Case{0, 480, 640}, Case{180, 480, 640}}) {
    SCOPED_TRACE(testing::Message() << "rotation " << c.rotation);
    const DLPAGEINFO page = page_info(c.rotation, c.width, c.height, 640);
    start(c.rotation, 0, kPoolBlockSize, &page);
    ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
    std::set<Dot> expected;
    for (LONG y = 0; y < 300; ++y) {
      const LONG step = y % 2 == 0 ? 2 : 3;
      std::vector<std::pair<LONG, LONG>> spans;
      for (LONG x = y % 2; x < c.width; x += step) {
        spans.push_back({x, x});
        expected.insert(to_printer(c.rotation, x, y, c.width, c.height));
      }
      ASSERT_EQ(scan(row_of(y, spans)), DL_OK);
    }
    ASSERT_EQ(DlEndNscan(instance_), DL_OK);
    EXPECT_EQ(status(), DL_OK);
    const std::vector<Commands> bands = finish();
    std::vector<std::string> problems;
    EXPECT_EQ(span_dots(bands, &problems), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_GE(spans_commands(bands, 640), 2);
  }
}

TEST_F(SpanTest, TurnedSpansOfABandBeyondOneCommandsLengthGoInSeveralObjects) {
  // 2,024 page rows of one span of random ends on a page turned by 90 degrees whose 480
  // printer rows form one band: most printer rows differ from the one before.
  const DLPAGEINFO page = page_info(90, 480, 4048, 1000);
  start(90, 0, kPoolBlockSize, &page);
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  std::mt19937 random(7);
  std::set<Dot> expected;
  for (LONG y = 0; y < 4048; y += 2) {
    const LONG x0 = static_cast<LONG>(random() % 400);
    const LONG x1 = x0 + 1 + static_cast<LONG>(random() % 80);
    ASSERT_EQ(scan(row_of(y, {{x0, x1}})), DL_OK);
    for (LONG x = x0; x < x1; ++x) expected.insert(to_printer(90, x, y, 480, 4048));
  }
  ASSERT_EQ(DlEndNscan(instance_), DL_OK);
  EXPECT_EQ(status(), DL_OK);
  const std::vector<Commands> bands = finish();
  std::vector<std::string> problems;
  EXPECT_EQ(span_dots(bands, &problems), expected);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_GE(spans_commands(bands, 1000), 2);
}

// ---- Shortages ------------------------------------------------------------------------------------

TEST_F(SpanTest, AChunkThatCannotBeStoredEndsTheObjectWithStatusThree) {
  start();
  ASSERT_EQ(DlBeginNscan(instance_, nullptr, &kRed, &kCopy, nullptr), DL_OK);
  starve_node_pool(0);
  // Rows of some 400 coded bytes fill the coder's buffer within band 0.
  LONG result = DL_OK;
  for (LONG y = 0; y < 40 && result == DL_OK; ++y) {
    std::vector<std::pair<LONG, LONG>> spans;
    for (LONG x = y % 2; x < kPageWidth; x += 2 + y % 2) spans.push_back({x, x});
    result = scan(row_of(y, spans));
  }
  winplat::testing::clear_faults();
  EXPECT_EQ(result, DL_ERR_NOMEM);
  EXPECT_EQ(status(), DL_ERR_NOMEM);
  EXPECT_EQ(context().pages.span_object, nullptr) << "the page forgets the object";
  EXPECT_EQ(objects(), 0);
  EXPECT_EQ(scan(row_of(50, {{1, 2}})), DL_ERR_NOMEM);
  EXPECT_EQ(DlEndNscan(instance_), DL_ERR_NOMEM);
  EXPECT_EQ(objects(), 0);
}

TEST_F(SpanTest, ASpanObjectWhosePatternFindsNoMemoryIsNotOpened) {
  BYTE bits[32];
  for (int i = 0; i < 32; ++i) bits[i] = static_cast<BYTE>(0xA5 + 3 * i);
  const DLBRUSH pattern{2, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 1, 16, bits};
  const auto begin_with = [this](DWORD room, const DLBRUSH* brush) {
    start(90);
    starve_node_pool(room);
    const LONG result = DlBeginNscan(instance_, nullptr, brush, &kCopy, nullptr);
    winplat::testing::clear_faults();
    return result;
  };
  // The least room in which a span object with a plain brush opens...
  DWORD low = 0;
  DWORD high = kPoolBlockSize / 2;
  ASSERT_EQ(begin_with(high, &kRed), DL_OK);
  while (high - low > kPoolChunkHeaderSize) {
    const DWORD middle = (low + high) / 2 / kPoolChunkHeaderSize * kPoolChunkHeaderSize;
    (begin_with(middle, &kRed) == DL_OK ? high : low) = middle;
  }
  // ... is too little for one whose pattern must be kept too.
  int failures = 0;
  for (DWORD room = high;; room += kPoolChunkHeaderSize) {
    SCOPED_TRACE(testing::Message() << room << " bytes left");
    const LONG result = begin_with(room, &pattern);
    if (result == DL_OK) {
      ASSERT_EQ(scan(row_of(10, {{1, 5}})), DL_OK);
      ASSERT_EQ(DlEndNscan(instance_), DL_OK);
      const std::vector<Commands> bands = finish();
      const Lines lines = lines_of(bands[4]);  // printer rows 475 .. 478
      EXPECT_NE(std::find(lines.begin(), lines.end(), "67 1 0"), lines.end()) << "the spans lost their pattern";
      break;
    }
    ++failures;
    EXPECT_EQ(result, DL_ERR_NOMEM);
    EXPECT_EQ(status(), DL_ERR_NOMEM);
    EXPECT_EQ(context().pages.span_object, nullptr);
    ASSERT_LT(room, high + 4096);
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace pdl::drawing_test
