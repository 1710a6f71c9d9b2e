// A one-page job for the drawing tests: a printer-stream context on a spooler printer of a
// fresh machine root, a page turned as the test asks, and the page read back from the
// printer's bytes with the stream decoder, band by band.
#pragma once

#include "grback/entry/context.h"
#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"
#include "qumoc/run_decoder.h"

#include <gtest/gtest.h>
#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdl::drawing_test {

using Commands = std::vector<qumoc::Command>;
using Lines = std::vector<std::string>;

// The logical page of the tests: W = 480, H = 640 dots in bands of 100 rows. Turned by 90
// or 270 degrees it is 480 rows long in the printer (5 bands), otherwise 640 (7 bands).
constexpr LONG kPageWidth = 480;
constexpr LONG kPageHeight = 640;
constexpr SHORT kBandHeight = 100;
constexpr DWORD kLargeBudget = 0x400000;

// Attributes of a plain copy with black on white.
constexpr DLATTRIB kCopy{13, 0, 0, 0x00000000, 0x00FFFFFF, 0, 0};

// One command as a short line: the opcode and its operands in hex ("24 1", "25 5 1 2",
// "46 0 EEDDCC 0"); the corners of a rectangle and the segment count of a curved path are
// left to the points.
inline std::string line_of(const qumoc::Command& command) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02X", command.opcode);
  std::string line = buffer;
  for (const qumoc::Field& field : command.fields) {
    if (field.format == qumoc::FieldFormat::Text) continue;
    if (field.name == "left" || field.name == "top" || field.name == "right" || field.name == "bottom" ||
        field.name == "segments") {
      continue;
    }
    std::snprintf(buffer, sizeof buffer, " %llX", static_cast<unsigned long long>(field.value));
    line += buffer;
  }
  return line;
}

inline Lines lines_of(const Commands& commands) {
  Lines lines;
  for (const qumoc::Command& command : commands) lines.push_back(line_of(command));
  return lines;
}

// The commands of a band that draw, without the state commands and pattern downloads
// before them.
inline Lines drawing_lines(const Commands& band) {
  Lines lines;
  for (const qumoc::Command& command : band) {
    if ((command.opcode >= 0x40 && command.opcode <= 0x48) || command.opcode == 0x66 || command.opcode == 0x67) {
      continue;
    }
    lines.push_back(line_of(command));
  }
  return lines;
}

// A printer dot (x, y).
using Dot = std::pair<int, int>;

// A page dot (x, y) as the printer places it, after the table of turns: 90 degrees gives
// (y, W - 1 - x), 180 (W - 1 - x, H - 1 - y), 270 (H - 1 - y, x).
inline Dot to_printer(SHORT rotation, int x, int y, int width = kPageWidth, int height = kPageHeight) {
  switch (rotation) {
    case 90:
      return {y, width - 1 - x};
    case 180:
      return {width - 1 - x, height - 1 - y};
    case 270:
      return {height - 1 - y, x};
    default:
      return {x, y};
  }
}

// Every dot that the spans commands of the page draw, with the problems the run decoder
// met added to problems.
inline std::set<Dot> span_dots(const std::vector<Commands>& bands, std::vector<std::string>* problems = nullptr) {
  std::set<Dot> dots;
  for (const Commands& band : bands) {
    for (const qumoc::Command& command : band) {
      if (command.opcode != 0x27) continue;
      const qumoc::DecodedRuns runs = qumoc::decode_runs(command.data);
      for (const qumoc::RunProblem& problem : runs.problems) {
        if (problems != nullptr) problems->push_back(problem.message);
      }
      for (const qumoc::RunRow& row : runs.rows) {
        for (const qumoc::Run& run : row.runs) {
          for (int x = run.x0; x <= run.x1; ++x) dots.insert({x, row.y});
        }
      }
    }
  }
  return dots;
}

class DrawingJob : public testing::Test {
 protected:
  static constexpr char16_t kPrinterName[] = u"QUMO-C Drawing Test";

  void SetUp() override {
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
  }

  void TearDown() override {
    winplat::testing::clear_faults();
    close();
  }

  // Terminates the context and closes the spooler job, when they are open.
  void close() {
    if (instance_ != nullptr) DlTerminate(instance_);
    instance_ = nullptr;
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
      printer_ = nullptr;
    }
  }

  static DLPAGEINFO page_info(SHORT rotation, LONG width = kPageWidth, LONG height = kPageHeight,
                              SHORT band_height = kBandHeight) {
    DLPAGEINFO page{};
    page.sPageWidth = static_cast<SHORT>(width);
    page.sPageHeight = static_cast<SHORT>(height);
    page.sPaperWidth = static_cast<SHORT>(width);
    page.sPaperHeight = static_cast<SHORT>(height);
    page.sBandHeight = band_height;
    page.sRotation = rotation;
    page.wLayoutFlags = 1;
    page.wPaperId = 9;
    page.sMediaId = 1;
    page.wResolution = 600;
    page.sFeedDirection = 1;
    page.sSourceId = 7;
    return page;
  }

  // A spooler job of its own and a context (kind word flags: DL_INIT_WIDEN_RECTS) with a
  // job and a page started; what an earlier start left open is closed first.
  void start(SHORT rotation = 0, WORD flags = 0, DWORD data_block_size = kPoolBlockSize,
             const DLPAGEINFO* page = nullptr) {
    close();
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"drawing";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    DLINITINFO init{static_cast<WORD>(DL_KIND_PRINTER | flags), 5, budgets_, printer_, job_, nullptr, nullptr};
    instance_ = DlInitialize(&init);
    ASSERT_NE(instance_, nullptr);
    context().data_block_size = data_block_size;
    const DLJOBINFO job{1, 0, 0, 0, 0, 1, "drawing", 0, 0, 0, nullptr};
    ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
    const DLPAGEINFO info = page != nullptr ? *page : page_info(rotation);
    ASSERT_EQ(DlPageStart(instance_, &info), DL_OK);
  }

  PrinterContext& context() { return printer_context(instance_); }
  LONG status() { return DlGetInfo(instance_, 2, 0); }
  LONG objects() { return DlGetInfo(instance_, 3, 0); }

  // Ends the page and the job and reads back the page's bands: one entry per band end,
  // each without its band end.
  std::vector<Commands> finish() {
    EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    close();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinterName, job_));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    std::vector<Commands> bands;
    if (stream.copies.empty()) return bands;
    bool in_page = false;
    Commands band;
    for (const qumoc::Command& command : stream.copies[0].commands) {
      if (command.opcode == 0xD2) {
        in_page = true;
      } else if (command.opcode == 0xD5 && in_page) {
        bands.push_back(band);
        band.clear();
      } else if (command.opcode == 0xD4) {
        in_page = false;
      } else if (in_page && command.opcode != 0xD3) {
        band.push_back(command);
      }
    }
    return bands;
  }

  // Leaves the page's node pool with a single free chunk of room usable bytes (none for 0)
  // and no block to grow by: the platform refuses global memory until the faults are
  // cleared. Data blocks still go to the spill file.
  void starve_node_pool(DWORD room) {
    const PoolKey pool = context().pages.node_pool;
    winplat::testing::fail_from_call(winplat::testing::Fault::GlobalAlloc, 1);
    void* hole = room != 0 ? pool_allocate(pool, room) : nullptr;
    ASSERT_TRUE(room == 0 || hole != nullptr);
    for (DWORD n = kPoolBlockSize; n > 0; n /= 2) {
      while (pool_allocate(pool, n) != nullptr) {
      }
    }
    if (hole != nullptr) pool_free(hole);
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  DWORD budgets_[5] = {kLargeBudget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
  DLINSTANCE* instance_ = nullptr;
};

}  // namespace pdl::drawing_test
