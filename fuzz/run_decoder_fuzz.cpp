// Fuzz target of the run-list decoder and its raster.
#include "qumoc/run_decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Sums every value of the results so that uninitialised or stale values are read.
std::size_t touch(const qumoc::DecodedRuns& runs) {
  std::size_t sum = runs.bytes_read + runs.run_count;
  for (const qumoc::RunRow& row : runs.rows) {
    sum += static_cast<std::size_t>(row.y);
    for (const qumoc::Run& run : row.runs) sum += static_cast<std::size_t>(run.x0 + run.x1);
  }
  for (const qumoc::RunProblem& problem : runs.problems) sum += problem.offset + problem.message.size();
  if (runs.bounds) sum += static_cast<std::size_t>(runs.bounds->left + runs.bounds->top + runs.bounds->right + runs.bounds->bottom);
  return sum;
}

std::size_t touch(const qumoc::RunRaster& raster) {
  std::size_t sum = raster.stride + static_cast<std::size_t>(raster.width + raster.height);
  for (std::uint8_t b : raster.bits) sum += b;
  for (const qumoc::RunProblem& problem : raster.problems) sum += problem.offset + problem.message.size();
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A glyph's data fits in a few kilobytes and a band's spans in a few tens; more only
  // slows the run down.
  constexpr std::size_t kMaxInput = 1 << 16;
  if (size > kMaxInput) return 0;
  const std::span<const std::uint8_t> bytes(data, size);

  const qumoc::DecodedRuns runs = qumoc::decode_runs(bytes);
  volatile std::size_t sink = touch(runs);

  // The raster window: around the decoded dots when they are few, else a fixed window
  // whose place the first byte chooses, so clipping at every edge is reached.
  int left = 0;
  int top = 0;
  int width = 64;
  int height = 64;
  if (runs.bounds && runs.bounds->right - runs.bounds->left < 512 && runs.bounds->bottom - runs.bounds->top < 512) {
    left = runs.bounds->left;
    top = runs.bounds->top;
    width = runs.bounds->right - runs.bounds->left + 1;
    height = runs.bounds->bottom - runs.bounds->top + 1;
  }
  if (size > 0 && (data[0] & 1) != 0) {
    left += data[0] % 17 - 8;
    top += data[0] % 13 - 6;
    width -= data[0] % 5;
  }
  const qumoc::RunRaster raster = qumoc::render_runs(runs, width, height, left, top);
  sink = sink + touch(raster);
  for (int y = top - 1; y <= top + height && y < top + 8; ++y) {
    for (int x = left - 1; x <= left + width; ++x) sink = sink + raster.test_dot(x, y);
  }
  (void)sink;
  return 0;
}
