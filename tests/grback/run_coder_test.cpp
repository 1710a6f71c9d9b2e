// Tests of the run coder, checked through the stream decoder's run-list decoder, and of
// that decoder on malformed input.
#include "grback/coders/run_coder.h"

#include "qumoc/run_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string show_bytes(const Bytes& bytes) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (std::uint8_t b : bytes) {
    out << (b < 16 ? "0" : "") << int{b} << ' ';
  }
  return out.str();
}

std::string show_problems(const std::vector<qumoc::RunProblem>& problems) {
  std::string text;
  for (const auto& p : problems) {
    text += "@" + std::to_string(p.offset) + ": " + p.message + "\n";
  }
  return text;
}

// A coder on a buffer followed by guard bytes that must never change.
class GuardedCoder {
 public:
  explicit GuardedCoder(DWORD size) : size_(size), memory_(size + kGuard, kFill) {
    pdl::start_run_coder(coder_, memory_.data(), size_);
  }

  pdl::RunCoder& coder() { return coder_; }

  Bytes buffered() const { return Bytes(memory_.begin(), memory_.begin() + pdl::count_run_bytes(coder_)); }

  // What a caller does when the coder reports a full buffer: keep the bytes, start again.
  void store() {
    Bytes piece = buffered();
    stored_.insert(stored_.end(), piece.begin(), piece.end());
    pdl::restart_run_buffer(coder_);
  }

  Bytes finish() {
    store();
    return stored_;
  }

  bool guard_intact() const {
    for (std::size_t i = size_; i < memory_.size(); ++i) {
      if (memory_[i] != kFill) {
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kFill = 0xA5;
  DWORD size_;
  Bytes memory_;
  pdl::RunCoder coder_{};
  Bytes stored_;
};

// ---- One-bit images ----------------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> dots;  // one byte per dot

  Image(int w, int h) : width(w), height(h), dots(static_cast<std::size_t>(w) * h, 0) {}
  bool test(int x, int y) const { return dots[static_cast<std::size_t>(y) * width + x] != 0; }
  void set(int x, int y) { dots[static_cast<std::size_t>(y) * width + x] = 1; }
};

enum class Walk { Down, Up };

struct Span {
  int x;
  int length;
};

std::vector<Span> find_runs(const Image& image, int y) {
  std::vector<Span> runs;
  int x = 0;
  while (x < image.width) {
    if (!image.test(x, y)) {
      ++x;
      continue;
    }
    int start = x;
    while (x < image.width && image.test(x, y)) {
      ++x;
    }
    runs.push_back({start, x - start});
  }
  return runs;
}

// Codes the image the way the glyph and span coders drive the coder: rows in order, empty
// rows as skips, End row after each row, the buffer stored whenever the coder reports it
// full. Walking up, empty rows before the first run are left out (the span coder never
// skips before its first row).
testing::AssertionResult encode_image(const Image& image, DWORD buffer_size, Walk walk, Bytes& out) {
  GuardedCoder guarded(buffer_size);
  pdl::RunCoder& coder = guarded.coder();
  auto call = [&](auto&& step, const char* what, int y) -> testing::AssertionResult {
    int result = step();
    if (result == pdl::kRunBufferFull) {
      guarded.store();
      result = step();
    }
    if (result <= 0) {
      return testing::AssertionFailure() << what << " on row " << y << " gave " << result;
    }
    return testing::AssertionSuccess();
  };

  int pending = 0;
  int step_y = walk == Walk::Down ? 1 : -1;
  int first_y = walk == Walk::Down ? 0 : image.height - 1;
  for (int i = 0, y = first_y; i < image.height; ++i, y += step_y) {
    std::vector<Span> runs = find_runs(image, y);
    if (runs.empty()) {
      ++pending;
      continue;
    }
    if (pending > 0 && (coder.started || walk == Walk::Down)) {
      int last_empty = y - step_y;
      auto r = call([&] { return pdl::skip_run_rows(coder, last_empty, pending); }, "skip", y);
      if (!r) {
        return r;
      }
    }
    pending = 0;
    for (const Span& run : runs) {
      auto r = call([&] { return pdl::add_run(coder, y, run.x, run.length); }, "add run", y);
      if (!r) {
        return r;
      }
    }
    if (pdl::end_run_row(coder) < 0) {
      return testing::AssertionFailure() << "end row refused on row " << y;
    }
  }
  if (pending > 0) {
    int last_empty = walk == Walk::Down || !coder.started ? image.height - 1 : 0;
    auto r = call([&] { return pdl::skip_run_rows(coder, last_empty, pending); }, "final skip", last_empty);
    if (!r) {
      return r;
    }
  }
  out = guarded.finish();
  if (!guarded.guard_intact()) {
    return testing::AssertionFailure() << "the coder wrote past its " << buffer_size << "-byte buffer";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult decodes_to(const Bytes& coded, const Image& image) {
  qumoc::RunRaster raster = qumoc::decode_runs_to_raster(coded, image.width, image.height);
  if (!raster.ok()) {
    return testing::AssertionFailure() << "problems:\n" << show_problems(raster.problems) << "bytes: "
                                       << show_bytes(coded);
  }
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (raster.test_dot(x, y) != image.test(x, y)) {
        return testing::AssertionFailure() << "dot (" << x << ", " << y << ") decodes as " << raster.test_dot(x, y)
                                           << "; bytes: " << show_bytes(coded);
      }
    }
  }
  return testing::AssertionSuccess();
}

// ---- Exact bytes -----------------------------------------------------------------------

enum class Op { Add, End, Skip };

struct Step {
  Op op;
  int a = 0;  // Add: row; Skip: last skipped row
  int b = 0;  // Add: x; Skip: count
  int c = 0;  // Add: length
  int expect = INT_MIN;  // INT_MIN: not checked
};

Step add(int row, int x, int length, int expect = INT_MIN) { return {Op::Add, row, x, length, expect}; }
Step end(int expect = INT_MIN) { return {Op::End, 0, 0, 0, expect}; }
Step skip(int last, int count, int expect = INT_MIN) { return {Op::Skip, last, count, 0, expect}; }

int run_step(pdl::RunCoder& coder, const Step& s) {
  switch (s.op) {
    case Op::Add:
      return pdl::add_run(coder, s.a, s.b, s.c);
    case Op::End:
      return pdl::end_run_row(coder);
    case Op::Skip:
      return pdl::skip_run_rows(coder, s.a, s.b);
  }
  return INT_MIN;
}

struct ByteCase {
  const char* name;
  std::vector<Step> steps;
  Bytes expected;
  bool ends_open = false;  // the last row is left open on purpose
  DWORD buffer = 256;
};

TEST(RunCoder, WritesTheFormatByteForByte) {
  const ByteCase cases[] = {
      {"single run", {add(0, 5, 3, 3)}, {0x05, 0x00, 0x03}, true},
      {"single run, row ended", {add(0, 5, 3), end(0)}, {0x05, 0x00, 0x43}},
      {"x 100 in two bytes", {add(0, 100, 1, 4), end()}, {0x80, 0x64, 0x00, 0x41}},
      {"x -100 in two bytes", {add(0, -100, 1), end()}, {0xFF, 0x9C, 0x00, 0x41}},
      {"x -64 and 63 in one byte", {add(-64, 63, 1, 3), end()}, {0x3F, 0x40, 0x41}},
      {"length 200", {add(0, 0, 200, 4)}, {0x00, 0x00, 0x80, 0xC8}, true},
      {"length 200 ending its row", {add(0, 0, 200), end()}, {0x00, 0x00, 0xC0, 0xC8}},
      {"length 16,383", {add(0, 0, 16383), end()}, {0x00, 0x00, 0xFF, 0xFF}},
      {"three equal rows", {add(0, 10, 4), end(0), add(1, 10, 4), end(0), add(2, 10, 4), end(1)},
       {0x0A, 0x00, 0x44, 0x00, 0x44, 0x40}},
      {"first row is never a reference", {add(0, 0, 1), end(0), add(1, 0, 1), end(0)}, {0x00, 0x00, 0x41, 0x00, 0x41}},
      {"second run on the row", {add(0, 0, 2), add(0, 5, 1, 2), end()}, {0x00, 0x00, 0x02, 0x04, 0x41}},
      {"negative gap", {add(0, 10, 1), add(0, 2, 1, 2), end()}, {0x0A, 0x00, 0x01, 0x78, 0x41}},
      {"negative difference", {add(0, 10, 2), end(), add(1, 5, 2, 2), end()}, {0x0A, 0x00, 0x42, 0x25, 0x42}},
      {"difference 30 inline", {add(0, 0, 1), end(), add(1, 30, 1, 2), end()}, {0x00, 0x00, 0x41, 0x1E, 0x41}},
      {"difference 31 escaped", {add(0, 0, 1), end(), add(1, 31, 1, 4), end()},
       {0x00, 0x00, 0x41, 0x1F, 0x00, 0x1F, 0x41}},
      {"difference -40 escaped", {add(0, 40, 1), end(), add(1, 0, 1), end()},
       {0x28, 0x00, 0x41, 0x3F, 0x00, 0x28, 0x41}},
      {"difference 48,384", {add(0, -16384, 1), end(), add(1, 32000, 1), end()},
       {0xC0, 0x00, 0x00, 0x41, 0x1F, 0xBD, 0x00, 0x41}},
      {"row above", {add(5, 0, 1), end(), add(4, 0, 1), end()}, {0x00, 0x05, 0x41, 0x80, 0x41}},
      {"repeat with an escaped header", {add(0, 0, 1), end(), add(1, 0, 1), end(0), add(2, 40, 1), end(3)},
       {0x00, 0x00, 0x41, 0x00, 0x41, 0x5F, 0x00, 0x28}},
      {"repeat of a row above", {add(9, 0, 1), end(), add(8, 1, 1), end(0), add(7, 2, 1), end(1)},
       {0x00, 0x09, 0x41, 0x81, 0x41, 0xC1}},
      {"three empty rows after a row", {add(0, 5, 3), end(), skip(3, 3, 2)}, {0x05, 0x00, 0x43, 0x20, 0x42}},
      {"skip above", {add(5, 0, 1), end(), skip(2, 3, 2)}, {0x00, 0x05, 0x41, 0xA0, 0x42}},
      {"skip of 64 rows", {add(0, 0, 1), end(), skip(64, 64, 2)}, {0x00, 0x00, 0x41, 0x20, 0x7F}},
      {"skip of 65 rows", {add(0, 0, 1), end(), skip(65, 65, 3)}, {0x00, 0x00, 0x41, 0x20, 0xC0, 0x40}},
      {"skip of 16,384 rows", {add(0, 0, 1), end(), skip(16384, 16384, 3)}, {0x00, 0x00, 0x41, 0x20, 0xFF, 0xFF}},
      {"skip of 16,385 rows in two elements", {add(0, 0, 1), end(), skip(16385, 16385, 5)},
       {0x00, 0x00, 0x41, 0x20, 0xFF, 0xFF, 0x20, 0x40}},
      {"all-empty glyph of 16 rows", {skip(15, 16, 5)}, {0x00, 0x00, 0x40, 0x20, 0x4E}},
      {"one empty row before the first run", {skip(0, 1, 3), add(1, 2, 1, 2), end()},
       {0x00, 0x00, 0x40, 0x02, 0x41}},
      {"empty rows from row 100", {skip(101, 2, 6)}, {0x00, 0x80, 0x64, 0x40, 0x20, 0x40}},
      {"next row continues from the last skipped row", {add(0, 3, 1), end(), skip(2, 2), add(3, 3, 1), end()},
       {0x03, 0x00, 0x41, 0x20, 0x41, 0x00, 0x41}},
      {"no repeat across a skip",
       {add(0, 0, 1), end(), add(1, 0, 1), end(), skip(2, 1), add(3, 0, 1), end(0), add(4, 0, 1), end(1)},
       {0x00, 0x00, 0x41, 0x00, 0x41, 0x20, 0x40, 0x00, 0x41, 0x40}},
      {"open row ended by the next row", {add(0, 0, 1), add(1, 0, 1), end()}, {0x00, 0x00, 0x41, 0x00, 0x41}},
      {"open row ended by a skip", {add(0, 0, 1), skip(1, 1)}, {0x00, 0x00, 0x41, 0x20, 0x40}},
      {"repeat found by the implicit end", {add(0, 0, 1), end(), add(1, 0, 1), add(2, 0, 1), add(3, 0, 1), end(1)},
       {0x00, 0x00, 0x41, 0x00, 0x41, 0x40, 0x40}},
      {"a dot far out on a 16-byte buffer", {add(3000, 5000, 1, 5), end()}, {0x93, 0x88, 0x8B, 0xB8, 0x41}, false, 16},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedCoder guarded(c.buffer);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      int result = run_step(guarded.coder(), c.steps[i]);
      if (c.steps[i].expect != INT_MIN) {
        EXPECT_EQ(result, c.steps[i].expect) << "step " << i;
      } else {
        EXPECT_GE(result, 0) << "step " << i;
      }
    }
    Bytes coded = guarded.buffered();
    EXPECT_EQ(show_bytes(coded), show_bytes(c.expected));
    // The decoder, written from the format alone, must accept every canonical form.
    qumoc::DecodedRuns decoded = qumoc::decode_runs(coded);
    if (c.ends_open) {
      ASSERT_EQ(decoded.problems.size(), 1u);
      EXPECT_NE(decoded.problems[0].message.find("ends inside a row"), std::string::npos);
    } else {
      EXPECT_TRUE(decoded.ok()) << show_problems(decoded.problems);
    }
    EXPECT_TRUE(guarded.guard_intact());
  }
}

// ---- Refusals ---------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::vector<Step> setup;
  Step refused;
};

TEST(RunCoder, RefusesWhatTheFormatCannotHoldAndChangesNothing) {
  const RefusalCase cases[] = {
      {"length 0", {}, add(0, 0, 0)},
      {"length 16,384", {}, add(0, 0, 16384)},
      {"negative length", {}, add(0, 0, -5)},
      {"first x 16,384", {}, add(0, 16384, 1)},
      {"first x -16,385", {}, add(0, -16385, 1)},
      {"first row 16,384", {}, add(16384, 0, 1)},
      {"first row -16,385", {}, add(-16385, 0, 1)},
      {"gap 16,384", {add(0, 0, 1)}, add(0, 16384, 1)},
      {"gap -16,385", {add(0, 16000, 1)}, add(0, -385, 1)},
      {"row two below", {add(0, 0, 1), end()}, add(2, 0, 1)},
      {"row two above", {add(5, 0, 1), end()}, add(3, 0, 1)},
      {"run on an ended row", {add(0, 0, 1), end()}, add(0, 5, 1)},
      {"run on the last skipped row", {add(0, 0, 1), end(), skip(2, 2)}, add(2, 0, 1)},
      {"last dot beyond 16 bits", {add(0, 0, 1), end()}, add(1, 32767, 2)},
      {"x below 16 bits", {add(0, 0, 1), end()}, add(1, -32769, 1)},
      {"row beyond 16 bits", {add(0, 0, 1), end(), skip(32767, 32767)}, add(32768, 0, 1)},
      {"skip of 0 rows", {add(0, 0, 1), end()}, skip(0, 0)},
      {"skip of negative rows", {add(0, 0, 1), end()}, skip(0, -3)},
      {"skip whose row does not match its count", {add(0, 0, 1), end()}, skip(5, 3)},
      {"skip of INT_MAX rows before any run", {}, skip(0, INT_MAX)},
      {"skip of INT_MAX rows", {add(0, 0, 1), end()}, skip(0, INT_MAX)},
      {"skip beyond 16 bits", {add(16000, 0, 1), end()}, skip(32768, 16768)},
      {"empty first row below -16,384", {}, skip(-16000, 1000)},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    GuardedCoder guarded(256);
    for (const Step& s : c.setup) {
      ASSERT_GE(run_step(guarded.coder(), s), 0);
    }
    Bytes before = guarded.buffered();
    pdl::RunCoder state_before = guarded.coder();
    EXPECT_EQ(run_step(guarded.coder(), c.refused), pdl::kRunRefused);
    EXPECT_EQ(show_bytes(guarded.buffered()), show_bytes(before));
    EXPECT_EQ(guarded.coder().last_row, state_before.last_row);
    EXPECT_EQ(guarded.coder().last_x, state_before.last_x);
    EXPECT_EQ(guarded.coder().first_x, state_before.first_x);
    EXPECT_EQ(guarded.coder().row_open, state_before.row_open);
  }
}

TEST(RunCoder, RefusesABufferThatCanNeverHoldTheCall) {
  GuardedCoder small(15);
  EXPECT_EQ(pdl::add_run(small.coder(), 0, 0, 1), pdl::kRunRefused);

  GuardedCoder tiny(4);
  EXPECT_EQ(pdl::skip_run_rows(tiny.coder(), 9, 10), pdl::kRunRefused);  // 5 bytes
  EXPECT_EQ(pdl::skip_run_rows(tiny.coder(), 0, 1), 3);
  EXPECT_TRUE(tiny.guard_intact());

  pdl::RunCoder none{};
  pdl::start_run_coder(none, nullptr, 100);
  EXPECT_EQ(pdl::add_run(none, 0, 0, 1), pdl::kRunRefused);
  EXPECT_EQ(pdl::skip_run_rows(none, 0, 1), pdl::kRunRefused);
}

// ---- Full buffer and restart ---------------------------------------------------------

TEST(RunCoder, ReportsAFullBufferBelowSixteenFreeBytesAndResumesAfterARestart) {
  GuardedCoder guarded(20);
  pdl::RunCoder& coder = guarded.coder();
  EXPECT_EQ(pdl::add_run(coder, 0, 0, 1), 3);  // 17 free
  EXPECT_EQ(pdl::add_run(coder, 0, 2, 1), 2);  // 15 free
  Bytes before = guarded.buffered();
  EXPECT_EQ(pdl::add_run(coder, 0, 4, 1), pdl::kRunBufferFull);
  EXPECT_EQ(guarded.buffered(), before);

  guarded.store();
  EXPECT_EQ(pdl::add_run(coder, 0, 4, 1), 2);
  EXPECT_EQ(pdl::end_run_row(coder), 0);
  Bytes coded = guarded.finish();
  EXPECT_EQ(show_bytes(coded), show_bytes({0x00, 0x00, 0x01, 0x02, 0x01, 0x02, 0x41}));
  EXPECT_TRUE(guarded.guard_intact());

  qumoc::DecodedRuns decoded = qumoc::decode_runs(coded);
  ASSERT_TRUE(decoded.ok()) << show_problems(decoded.problems);
  ASSERT_EQ(decoded.rows.size(), 1u);
  ASSERT_EQ(decoded.rows[0].runs.size(), 3u);
  EXPECT_EQ(decoded.rows[0].runs[2].x0, 4);
}

TEST(RunCoder, WritesWithExactlySixteenBytesFree) {
  GuardedCoder guarded(16);
  EXPECT_EQ(pdl::add_run(guarded.coder(), 0, 0, 1), 3);
  EXPECT_EQ(pdl::add_run(guarded.coder(), 0, 2, 1), pdl::kRunBufferFull);
}

TEST(RunCoder, ReportsAFullBufferForASkipThatDoesNotFit) {
  GuardedCoder guarded(16);
  pdl::RunCoder& coder = guarded.coder();
  EXPECT_EQ(pdl::skip_run_rows(coder, 19999, 20000), 9);  // empty first run and two skips
  EXPECT_EQ(pdl::skip_run_rows(coder, 31999, 12000), 3);
  EXPECT_EQ(pdl::skip_run_rows(coder, 32000, 1), 2);
  EXPECT_EQ(pdl::skip_run_rows(coder, 32001, 1), 2);  // the buffer is exactly full
  Bytes before = guarded.buffered();
  EXPECT_EQ(pdl::skip_run_rows(coder, 32002, 1), pdl::kRunBufferFull);
  EXPECT_EQ(guarded.buffered(), before);
  guarded.store();
  EXPECT_EQ(pdl::skip_run_rows(coder, 32002, 1), 2);
  EXPECT_TRUE(guarded.guard_intact());
  qumoc::DecodedRuns decoded = qumoc::decode_runs(guarded.finish());
  EXPECT_TRUE(decoded.ok()) << show_problems(decoded.problems);
  EXPECT_TRUE(decoded.rows.empty());
}

TEST(RunCoder, ForgetsTheReferenceRowAtARestart) {
  GuardedCoder guarded(256);
  pdl::RunCoder& coder = guarded.coder();
  pdl::add_run(coder, 0, 0, 1);
  pdl::end_run_row(coder);
  pdl::add_run(coder, 1, 0, 1);
  EXPECT_EQ(pdl::end_run_row(coder), 0);  // row 1 is the reference
  guarded.store();
  pdl::add_run(coder, 2, 0, 1);
  EXPECT_EQ(pdl::end_run_row(coder), 0) << "row 2 must be written in full: its reference was stored";
  pdl::add_run(coder, 3, 0, 1);
  EXPECT_EQ(pdl::end_run_row(coder), 1);
  EXPECT_EQ(show_bytes(guarded.finish()), show_bytes({0x00, 0x00, 0x41, 0x00, 0x41, 0x00, 0x41, 0x40}));
}

TEST(RunCoder, ARowCutByARestartNeverBecomesTheReference) {
  GuardedCoder guarded(256);
  pdl::RunCoder& coder = guarded.coder();
  pdl::add_run(coder, 0, 0, 1);
  pdl::end_run_row(coder);
  pdl::add_run(coder, 1, 0, 1);
  guarded.store();  // row 1's header is stored, its next run is not
  pdl::add_run(coder, 1, 4, 1);
  EXPECT_EQ(pdl::end_run_row(coder), 0);
  pdl::add_run(coder, 2, 0, 1);
  pdl::add_run(coder, 2, 4, 1);
  EXPECT_EQ(pdl::end_run_row(coder), 0) << "row 2 has no reference to repeat";
  Bytes coded = guarded.finish();
  EXPECT_EQ(show_bytes(coded), show_bytes({0x00, 0x00, 0x41, 0x00, 0x01, 0x04, 0x41, 0x00, 0x01, 0x04, 0x41}));
}

TEST(RunCoder, RefusesToEndARowWhoseLastRunWasAlreadyStored) {
  GuardedCoder guarded(256);
  pdl::add_run(guarded.coder(), 0, 0, 1);
  guarded.store();
  EXPECT_EQ(pdl::end_run_row(guarded.coder()), pdl::kRunRefused);
  EXPECT_EQ(pdl::add_run(guarded.coder(), 1, 0, 1), pdl::kRunRefused);
  pdl::RunCoder fresh{};
  EXPECT_EQ(pdl::end_run_row(fresh), 0) << "no open row: nothing to do";
}

// ---- Round trips -------------------------------------------------------------------------

Image make_random_image(std::mt19937& rng, int width, int height) {
  Image image(width, height);
  std::uniform_int_distribution<int> pick(0, 99);
  int density = pick(rng);
  for (int y = 0; y < height; ++y) {
    int mode = pick(rng);
    if (y > 0 && mode < 30) {
      // A copy of the row above, shifted: repeats with small, large and negative differences.
      int shift = std::uniform_int_distribution<int>(-40, 40)(rng);
      if (mode < 15) {
        shift = 0;
      }
      for (int x = 0; x < width; ++x) {
        int from = x - shift;
        if (from >= 0 && from < width && image.test(from, y - 1)) {
          image.set(x, y);
        }
      }
    } else if (mode < 45) {
      // empty row
    } else {
      // Runs of random lengths, some long enough for two-byte lengths and gaps.
      int x = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 0 : pick(rng) % (width / 4 + 1);
      while (x < width) {
        int length = pick(rng) < 20 ? pick(rng) * 3 + 1 : pick(rng) % 6 + 1;
        for (int i = 0; i < length && x < width; ++i, ++x) {
          if (pick(rng) < 100 - density / 10) {
            image.set(x, y);
          }
        }
        x += pick(rng) < 20 ? pick(rng) * 2 + 1 : pick(rng) % 8 + 1;
      }
    }
  }
  return image;
}

TEST(RunCoder, RandomImagesRoundTripExactly) {
  std::mt19937 rng(20240611);
  const DWORD buffer_sizes[] = {8192, 16, 17, 23, 40};
  for (int trial = 0; trial < 160; ++trial) {
    int width = std::uniform_int_distribution<int>(1, trial % 4 == 0 ? 600 : 90)(rng);
    int height = std::uniform_int_distribution<int>(1, 70)(rng);
    Image image = make_random_image(rng, width, height);
    for (DWORD size : buffer_sizes) {
      for (Walk walk : {Walk::Down, Walk::Up}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(width) + " x " + std::to_string(height) +
                     ", buffer " + std::to_string(size) + (walk == Walk::Down ? ", down" : ", up"));
        Bytes coded;
        ASSERT_TRUE(encode_image(image, size, walk, coded));
        ASSERT_TRUE(decodes_to(coded, image));
      }
    }
  }
}

TEST(RunCoder, EdgeImagesRoundTripExactly) {
  struct EdgeCase {
    const char* name;
    int width;
    int height;
    void (*draw)(Image&);
    bool down_only = false;  // the first row from the bottom lies beyond a first run's row
  };
  const EdgeCase cases[] = {
      {"single dot", 1, 1, [](Image& i) { i.set(0, 0); }},
      {"single dot in the middle", 33, 17, [](Image& i) { i.set(20, 9); }},
      {"empty", 24, 16, [](Image&) {}},
      {"full rows", 100, 5, [](Image& i) {
         for (int y = 0; y < 5; ++y)
           for (int x = 0; x < 100; ++x) i.set(x, y);
       }},
      {"runs at both edges", 200, 4, [](Image& i) {
         for (int y = 0; y < 4; ++y) {
           i.set(0, y);
           i.set(199, y);
         }
       }},
      {"rows skipped at top, middle and bottom", 16, 30, [](Image& i) {
         i.set(3, 5);
         i.set(4, 6);
         i.set(12, 20);
       }},
      {"long gap on one row", 1000, 1, [](Image& i) {
         i.set(0, 0);
         i.set(999, 0);
       }},
      {"row-to-row jumps beyond 30 both ways", 300, 4, [](Image& i) {
         i.set(0, 0);
         i.set(250, 1);
         i.set(2, 2);
         i.set(299, 3);
       }},
      {"run longer than 63", 130, 2, [](Image& i) {
         for (int x = 1; x < 129; ++x) i.set(x, 1);
       }},
      {"diagonal", 40, 40, [](Image& i) {
         for (int k = 0; k < 40; ++k) i.set(k, k);
       }},
      {"stem", 16, 64, [](Image& i) {
         for (int y = 0; y < 64; ++y)
           for (int x = 5; x < 9; ++x) i.set(x, y);
       }},
      {"dots 20,000 rows apart", 8, 20001, [](Image& i) {
         i.set(1, 0);
         i.set(6, 20000);
       },
       true},
      {"empty rows before 20,000 rows", 8, 20001, [](Image& i) { i.set(2, 20000); }, true},
  };
  for (const EdgeCase& c : cases) {
    Image image(c.width, c.height);
    c.draw(image);
    for (DWORD size : {DWORD{8192}, DWORD{16}}) {
      for (Walk walk : {Walk::Down, Walk::Up}) {
        if (walk == Walk::Up && c.down_only) {
          continue;
        }
        SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(size) + (walk == Walk::Down ? ", down" : ", up"));
        Bytes coded;
        ASSERT_TRUE(encode_image(image, size, walk, coded));
        EXPECT_TRUE(decodes_to(coded, image));
      }
    }
  }
}

TEST(RunCoder, RepeatedRowsShrinkToTheirHeader) {
  Image stem(16, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 5; x < 9; ++x) {
      stem.set(x, y);
    }
  }
  Bytes coded;
  ASSERT_TRUE(encode_image(stem, 8192, Walk::Down, coded));
  // First run (3 bytes), the reference row (2 bytes), then one byte per row.
  EXPECT_EQ(coded.size(), 3u + 2u + 62u);
}

// Any sequence of calls, valid or not: the coder stays inside its buffer, and the runs it
// accepted are exactly the runs that decode.
TEST(RunCoder, RandomCallSequencesDecodeToTheAcceptedRuns) {
  struct Accepted {
    int row;
    int x0;
    int x1;
    bool operator<(const Accepted& o) const {
      return row != o.row ? row < o.row : x0 != o.x0 ? x0 < o.x0 : x1 < o.x1;
    }
    bool operator==(const Accepted&) const = default;
  };
  std::mt19937 rng(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int sequence = 0; sequence < 300; ++sequence) {
    SCOPED_TRACE("sequence " + std::to_string(sequence));
    auto size = static_cast<DWORD>(pick(16, 64));
    GuardedCoder guarded(size);
    pdl::RunCoder& coder = guarded.coder();
    std::vector<Accepted> accepted;
    int direction = pick(0, 3) == 0 ? -1 : 1;
    int row = pick(-50, 50);
    int x = pick(-100, 100);
    auto call = [&](auto&& step) {
      int result = step();
      if (result == pdl::kRunBufferFull) {
        guarded.store();
        result = step();
        EXPECT_NE(result, pdl::kRunBufferFull) << "full again on a restarted buffer";
      }
      return result;
    };
    for (int op = 0; op < 200; ++op) {
      int kind = pick(0, 99);
      if (kind < 65) {
        // A run on the open row, or on a neighbouring row (sometimes too far away).
        int run_row = coder.started ? coder.last_row : row;
        if (kind >= 45 || !coder.row_open) {
          run_row += pick(0, 9) == 0 ? 2 * direction : direction;
          x = pick(-100, 2000);
        } else {
          x = coder.last_x + (pick(0, 19) == 0 ? pick(-20000, 20000) : pick(-3, 70));
        }
        int length = pick(0, 29) == 0 ? pick(-1, 17000) : pick(1, 80);
        int result = call([&] { return pdl::add_run(coder, run_row, x, length); });
        if (result > 0) {
          accepted.push_back({run_row, x, x + length - 1});
        }
      } else if (kind < 78) {
        EXPECT_GE(pdl::end_run_row(coder), 0);
      } else if (kind < 93) {
        int count = pick(0, 9) == 0 ? pick(0, 20000) : pick(1, 100);
        int from = coder.started ? coder.last_row : row - 1;
        int last = pick(0, 9) == 0 ? from + count + 1 : from + direction * count;
        if (!coder.started) {
          last = row + count - 1;  // skips before the first run go down
        }
        call([&] { return pdl::skip_run_rows(coder, last, count); });
      } else if (!coder.row_open) {
        guarded.store();  // a caller may store between rows
      }
    }
    ASSERT_GE(pdl::end_run_row(coder), 0);
    Bytes coded = guarded.finish();
    ASSERT_TRUE(guarded.guard_intact());

    qumoc::DecodedRuns decoded = qumoc::decode_runs(coded);
    ASSERT_TRUE(decoded.ok()) << show_problems(decoded.problems) << show_bytes(coded);
    std::vector<Accepted> got;
    for (const qumoc::RunRow& r : decoded.rows) {
      for (const qumoc::Run& run : r.runs) {
        got.push_back({r.y, run.x0, run.x1});
      }
    }
    std::sort(accepted.begin(), accepted.end());
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got.size(), accepted.size());
    EXPECT_TRUE(got == accepted);
  }
}

// ---- The decoder on input no coder wrote ----------------------------------------------

struct MalformedCase {
  const char* name;
  Bytes data;
  const char* problem;  // part of the first problem's message; nullptr: none expected
  std::size_t rows;     // rows decoded before or despite the problem
};

TEST(RunDecoder, ReportsMalformedAndNonCanonicalInput) {
  const MalformedCase cases[] = {
      {"empty input", {}, nullptr, 0},
      {"truncated two-byte x", {0x80}, "ends inside the two-byte x", 0},
      {"no run length", {0x05, 0x00}, "ends before a run length", 0},
      {"truncated length", {0x05, 0x00, 0x80}, "ends inside a two-byte run length", 0},
      {"row left open", {0x05, 0x00, 0x03}, "ends inside a row", 1},
      {"repeat without reference", {0x05, 0x00, 0x43, 0x40}, "there is none", 1},
      {"repeat right after a skip", {0x00, 0x00, 0x41, 0x00, 0x41, 0x20, 0x40, 0x40}, "there is none", 2},
      {"truncated header difference", {0x00, 0x00, 0x41, 0x1F, 0x00}, "16-bit difference", 1},
      {"truncated skip", {0x00, 0x00, 0x41, 0x20}, "count of a row skip", 1},
      {"rows beyond 16 bits", {0x00, 0x00, 0x41, 0x20, 0xFF, 0xFF, 0x20, 0xFF, 0xFF}, "outside 16-bit", 1},
      {"run beyond 16 bits", {0x3F, 0x00, 0x41, 0x1F, 0xFF, 0xF0, 0x41}, "outside 16-bit", 1},
      {"x written in two bytes", {0x80, 0x05, 0x00, 0x41}, "written in two bytes", 1},
      {"length written in two bytes", {0x00, 0x00, 0xC0, 0x05}, "written in two bytes", 1},
      {"difference written in three bytes", {0x00, 0x00, 0x41, 0x1F, 0x00, 0x05, 0x41}, "three bytes", 2},
      {"negative zero difference", {0x00, 0x00, 0x41, 0x00, 0x41, 0x60}, "negative difference of 0", 3},
      {"skip count without bit 6", {0x00, 0x00, 0x41, 0x20, 0x02, 0x00, 0x41}, "lacks bit 6", 2},
      {"zero-length run", {0x00, 0x00, 0x01, 0x02, 0x40}, "length 0", 1},
      {"empty first run not ending its row", {0x00, 0x00, 0x00, 0x03, 0x41}, "not marked", 1},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    qumoc::DecodedRuns decoded = qumoc::decode_runs(c.data);
    if (c.problem == nullptr) {
      EXPECT_TRUE(decoded.ok()) << show_problems(decoded.problems);
    } else {
      ASSERT_FALSE(decoded.problems.empty());
      EXPECT_NE(decoded.problems[0].message.find(c.problem), std::string::npos) << show_problems(decoded.problems);
    }
    EXPECT_EQ(decoded.rows.size(), c.rows);
    EXPECT_LE(decoded.bytes_read, c.data.size());
  }
}

TEST(RunDecoder, StopsARepeatedRowFromGrowingWithoutBound) {
  // A reference row of 1,000 runs repeated by one byte per row would give 5,000,000 runs.
  Bytes data = {0x00, 0x00, 0x41, 0x00, 0x01};  // row 0, then row 1 begins
  for (int i = 0; i < 999; ++i) {
    data.push_back(0x02);
    data.push_back(i == 998 ? 0x41 : 0x01);
  }
  data.insert(data.end(), 5000, 0x40);
  qumoc::DecodedRuns decoded = qumoc::decode_runs(data);
  ASSERT_FALSE(decoded.problems.empty());
  EXPECT_NE(decoded.problems.back().message.find("more than"), std::string::npos);
  EXPECT_LE(decoded.run_count, qumoc::kMaxDecodedRuns);
}

TEST(RunDecoder, RendersIntoAWindowAndReportsDotsOutsideIt) {
  // Row 0: dots 5..7; row 1: dots 5..7 and 100.
  Bytes data = {0x05, 0x00, 0x43, 0x00, 0x03, 0x80, 0x5D, 0x41};
  qumoc::DecodedRuns decoded = qumoc::decode_runs(data);
  ASSERT_TRUE(decoded.ok()) << show_problems(decoded.problems);
  ASSERT_TRUE(decoded.bounds.has_value());
  EXPECT_EQ(decoded.bounds->left, 5);
  EXPECT_EQ(decoded.bounds->right, 100);
  EXPECT_EQ(decoded.bounds->bottom, 1);

  qumoc::RunRaster window = qumoc::render_runs(decoded, 4, 2, 4, 0);  // dots 4..7
  ASSERT_EQ(window.problems.size(), 1u);
  EXPECT_NE(window.problems[0].message.find("row 1"), std::string::npos);
  EXPECT_FALSE(window.test_dot(4, 0));
  EXPECT_TRUE(window.test_dot(5, 0));
  EXPECT_TRUE(window.test_dot(7, 1));
  EXPECT_FALSE(window.test_dot(100, 1));
  EXPECT_FALSE(window.test_dot(-3, -3));

  EXPECT_FALSE(qumoc::render_runs(decoded, -1, 5).ok());
  qumoc::RunRaster huge = qumoc::render_runs(decoded, 1 << 20, 1 << 20);
  EXPECT_FALSE(huge.ok());
  EXPECT_TRUE(huge.bits.empty());
}

}  // namespace
