// Small ASCII pictures of decoded objects (glyphs, spans, patterns, images) for the
// listing, scaled down to a fixed size however large the object is.
#pragma once

#include "qumoc/run_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qumoc {

// Largest picture, in characters.
inline constexpr int kPreviewColumns = 128;
inline constexpr int kPreviewRows = 64;

// Characters by the share of a cell that is inked: none, partly (lightest to darkest), all.
inline constexpr char kPreviewEmpty = '.';
inline constexpr char kPreviewFull = '#';
inline constexpr std::string_view kPreviewShades = ":-=+*%";

struct Preview {
  int left = 0;    // first dot (or pixel) shown
  int top = 0;
  int width = 0;   // dots shown across and down
  int height = 0;
  int scale = 1;   // each character stands for scale x scale dots
  std::vector<std::string> lines;
};

// Collects ink per character cell over a frame of dots and turns it into a picture. The
// frame's cells are few, so the builder takes the same memory for a glyph and for a page.
class PreviewBuilder {
 public:
  PreviewBuilder(int left, int top, int width, int height, int max_columns = kPreviewColumns,
                 int max_rows = kPreviewRows);

  // Inks dots x0..x1 (inclusive) of row y; those outside the frame are only counted. A
  // cell shows the share of its dots that runs inked.
  void add_run(int y, int x0, int x1);
  // Adds one dot with ink 0 (none) to 255 (full). A cell given dots shows their mean ink,
  // so a large image may be given a sample of its dots (see sample_step).
  void add_dot(int x, int y, std::uint8_t ink);
  // The step between sampled dots, across and down, that still gives every cell of a
  // scaled picture several samples.
  int sample_step() const { return frame_.scale > 8 ? frame_.scale / 8 : 1; }
  // Dots given outside the frame.
  std::uint64_t dropped() const { return dropped_; }

  Preview finish() const;

 private:
  using Wide = long long;

  Preview frame_;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<std::uint64_t> ink_;         // per cell, in units of 1/255 dot
  std::vector<std::uint32_t> dots_;        // per cell, the dots given by add_dot
  std::vector<long long> middle_;          // per cell row, a difference array of whole cells
  std::uint64_t dropped_ = 0;
};

// The picture of the dots of a run list within a frame; dropped receives the count of
// dots outside it when not null.
Preview preview_runs(const DecodedRuns& runs, int left, int top, int width, int height,
                     std::uint64_t* dropped = nullptr);

}  // namespace qumoc
