// ASCII pictures of decoded objects.
//
// A picture has at most kPreviewColumns x kPreviewRows cells; a frame larger than that is
// shown with each cell standing for a square of dots. Runs can be millions of dots long on
// a page, so a run adds its partly covered end cells directly and its whole cells through
// a difference array per cell row, which keeps every run at constant cost.
#include "qumoc/preview.h"

#include <algorithm>

namespace qumoc {

namespace {

constexpr std::uint64_t kFullInk = 255;

long long ceil_div(long long a, long long b) { return (a + b - 1) / b; }

char shade(std::uint64_t ink, std::uint64_t area) {
  if (ink == 0 || area == 0) return kPreviewEmpty;
  if (ink >= area * kFullInk) return kPreviewFull;
  // Any ink at all shows, however little of the cell it covers.
  const std::uint64_t level = std::clamp<std::uint64_t>(ink / area, 1, kFullInk - 1);
  return kPreviewShades[static_cast<std::size_t>(level * kPreviewShades.size() / kFullInk)];
}

}  // namespace

PreviewBuilder::PreviewBuilder(int left, int top, int width, int height, int max_columns, int max_rows) {
  frame_.left = left;
  frame_.top = top;
  if (width <= 0 || height <= 0 || max_columns <= 0 || max_rows <= 0) return;
  frame_.width = width;
  frame_.height = height;
  const long long scale = std::max({1LL, ceil_div(width, max_columns), ceil_div(height, max_rows)});
  frame_.scale = static_cast<int>(scale);
  columns_ = static_cast<int>(ceil_div(width, scale));
  rows_ = static_cast<int>(ceil_div(height, scale));
  ink_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
  dots_.assign(ink_.size(), 0);
  middle_.assign(static_cast<std::size_t>(columns_ + 1) * static_cast<std::size_t>(rows_), 0);
}

void PreviewBuilder::add_run(int y, int x0, int x1) {
  if (x0 > x1) return;
  const Wide length = Wide{x1} - x0 + 1;
  const Wide right = Wide{frame_.left} + frame_.width - 1;
  if (y < frame_.top || Wide{y} >= Wide{frame_.top} + frame_.height) {
    dropped_ += static_cast<std::uint64_t>(length);
    return;
  }
  const Wide first = std::max<Wide>(x0, frame_.left);
  const Wide last = std::min<Wide>(x1, right);
  const Wide kept = std::max<Wide>(0, last - first + 1);
  dropped_ += static_cast<std::uint64_t>(length - kept);
  if (kept == 0) return;

  const Wide scale = frame_.scale;
  const Wide a = first - frame_.left;
  const Wide b = last - frame_.left;
  const auto cell_row = static_cast<std::size_t>((Wide{y} - frame_.top) / scale);
  const auto c0 = static_cast<std::size_t>(a / scale);
  const auto c1 = static_cast<std::size_t>(b / scale);
  std::uint64_t* row = ink_.data() + cell_row * static_cast<std::size_t>(columns_);
  if (c0 == c1) {
    row[c0] += static_cast<std::uint64_t>(b - a + 1) * kFullInk;
    return;
  }
  row[c0] += static_cast<std::uint64_t>(static_cast<Wide>(c0 + 1) * scale - a) * kFullInk;
  row[c1] += static_cast<std::uint64_t>(b - static_cast<Wide>(c1) * scale + 1) * kFullInk;
  if (c1 > c0 + 1) {
    long long* middle = middle_.data() + cell_row * static_cast<std::size_t>(columns_ + 1);
    middle[c0 + 1] += scale * static_cast<long long>(kFullInk);
    middle[c1] -= scale * static_cast<long long>(kFullInk);
  }
}

void PreviewBuilder::add_dot(int x, int y, std::uint8_t ink) {
  const Wide column = Wide{x} - frame_.left;
  const Wide line = Wide{y} - frame_.top;
  if (column < 0 || line < 0 || column >= frame_.width || line >= frame_.height) {
    ++dropped_;
    return;
  }
  const auto cell = static_cast<std::size_t>(line / frame_.scale) * static_cast<std::size_t>(columns_) +
                    static_cast<std::size_t>(column / frame_.scale);
  ink_[cell] += ink;
  ++dots_[cell];
}

Preview PreviewBuilder::finish() const {
  Preview out = frame_;
  const Wide scale = frame_.scale;
  for (int r = 0; r < rows_; ++r) {
    const Wide cell_height = std::min<Wide>(scale, frame_.height - r * scale);
    const std::uint64_t* row = ink_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
    const std::uint32_t* dots = dots_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_);
    const long long* middle = middle_.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_ + 1);
    std::string line(static_cast<std::size_t>(columns_), kPreviewEmpty);
    long long whole = 0;
    for (int c = 0; c < columns_; ++c) {
      whole += middle[c];
      const Wide cell_width = std::min<Wide>(scale, frame_.width - c * scale);
      // Dots given one by one (perhaps a sample) stand for the cell; runs cover its area.
      const auto area = dots[c] != 0 ? std::uint64_t{dots[c]} : static_cast<std::uint64_t>(cell_width * cell_height);
      line[static_cast<std::size_t>(c)] = shade(row[c] + static_cast<std::uint64_t>(std::max(0LL, whole)), area);
    }
    out.lines.push_back(std::move(line));
  }
  return out;
}

Preview preview_runs(const DecodedRuns& runs, int left, int top, int width, int height, std::uint64_t* dropped) {
  PreviewBuilder builder(left, top, width, height);
  for (const RunRow& row : runs.rows) {
    for (const Run& run : row.runs) builder.add_run(row.y, run.x0, run.x1);
  }
  if (dropped != nullptr) *dropped = builder.dropped();
  return builder.finish();
}

}  // namespace qumoc
