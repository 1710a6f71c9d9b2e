// Pages as the printer draws them from a stream's commands: a consumer of the streaming
// decoder that keeps the printer's state (graphics state, defined objects, clip, fonts and
// glyphs, patterns) and draws each page into a raster, one page at a time.
//
// What the printer does with the commands, as this renderer takes it:
// - The page is the sheet of its paper code at its resolution, in the printer's orientation
//   (laid as "The sheet" below says); a custom size takes the larger of the paper and
//   page sizes of 0xD3. Dot (0, 0) of the raster is the top-left of the sheet. A paper code without a
//   known size is drawn on A4, a resolution of 0 at 600 dpi (both noted).
// - Figures: a rectangle covers its two corner dots and every dot between them; a polygon or
//   curved path covers the dots whose centres lie inside it by its fill rule or on its edges,
//   its points being dot centres (shapes.h), so a polygon of a rectangle's four corners covers
//   the same dots as the rectangle. A clip lets through the dots its figure covers.
// - A define keeps the shape or text command that follows it with the graphics state of
//   that moment (colours, raster operation, drawing mode, pen, pattern in the selected slot
//   and its origin, selected font); an execute draws it under the clip current then.
//   Executing a clip object (a clip paint code) makes it the clip, until clip off, the
//   next clip or the band's end (the back end selects each band's clips anew and sends no
//   clip off across a band end); object deletes do not reset it.
// - Fills take the pattern of the selected slot, when one is selected: a set bit of a
//   one-bit pattern is colour 1, a clear one colour 2 in the opaque drawing mode (2) and
//   nothing otherwise; a 24-bit pattern's dots carry their own colours (blue, green, red).
//   The pattern's dot (0, 0) lies on the page at the pattern origin. Spans fill the same
//   way; outlines and text use colour 1 alone.
// - The raster operation is the byte of 0x40 read as a three-operand code (raster.h): the
//   object's colour (or pattern dot) is the source, and for images the image is the source
//   and colour 1 or the pattern the third operand.
// - Text: each character's image (a downloaded glyph's runs, or for a resident font the
//   outline of its cell) has its top-left dot at the text's point plus the glyph's
//   reference point, both turned by the font's rotation, and the next character moves on by
//   the cell width along the text's direction (right at 0, up at 900, left at 1800, down at
//   2700). Characters without a glyph draw nothing and do not move the pen (noted).
// - Images map their source pixels onto the destination rectangle (nearest pixel); the
//   source x0 and y0 operands do not address the data and are not read. The data is in the
//   printer's orientation already (the JPEG encoder turns the image while it codes it), so
//   row-coded, block-coded and JPEG images are all placed alike. An image whose data does
//   not decode in full draws the rows decoded before the fault (counted, noted).
// - Bands: the printer draws a page band by band, each band's commands only into that
//   band's rows, so that something drawn later in one band covers what an earlier band's
//   object left there, and an object attached to too few bands prints cut. The stream does
//   not carry the band height: each page is held until its end and a height given
//   (RenderOptions::band_height) is weighed against what the stream says of its bands;
//   without one its height is found from that: a page of one band is one window; otherwise
//   the page's band count on its length (that of a custom size or the printable height of
//   the page start's attribute block, or at most the sheet's longer side) leaves a range of
//   heights, which what the objects reach in their bands narrows where it agrees with itself
//   and the count: spans
//   and image strips lie within their band (an enlarged strip crosses it), and a shape's
//   first band begins at or above its top row and its last (but the page's last) ends at or
//   below its bottom row, its pen reaching further (on a page whose objects were deleted,
//   shapes say nothing). The one height left is taken; of several, the models' own 128 dots
//   where the length is given and they are among them. A page whose height cannot be told
//   is not drawn (RenderedPage::bands_unknown, noted), nor is one whose bands rule out the
//   height given (RenderedPage::band_height_refused, noted; one band on a page of a given
//   length is at least that long); a page too large to hold is drawn as one window, each
//   definition once, at its first execution, or with the height given, unweighed.
// - The sheet: laid as its feed direction says (fed long edge first: its long side
//   across), unless its printable area, what the page draws or its bands do not fit that
//   way and fit turned, so that a page is drawn whole; what is still beyond the sheet is cut
//   (noted). The stream's dot (0, 0) is the printable area's corner: at the sheet's corner,
//   or under PageOrigin::Sheet where the margins of the page start's attribute block put it
//   (at the corner when it gives none), as the printer prints it.
//   Pages of one kind in a copy (paper code, resolution, page flags: a poster's tiles)
//   lie alike, as the first of them that fits one way only lies.
// - Monochrome pages (bit 7 of the page start's colour byte clear) are drawn in grey, each
//   colour turned to its luminance before it is painted, as a monochrome printer prints.
#pragma once

#include "qumoc/decoder.h"
#include "qumoc/raster.h"
#include "qumoc/stream_decoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qumoc {

// Largest page drawn, in dots (A3 at 600 dpi is 70 million); a larger one is noted and not
// drawn. At three bytes a dot this bounds the raster.
inline constexpr std::size_t kMaxPageDots = std::size_t{80} << 20;
// Most work (runs, spans and dots / 64 painted) for one page before drawing stops, noted.
inline constexpr std::uint64_t kMaxPageWork = std::uint64_t{1} << 34;
// Most runs (and rows) of downloaded glyphs kept at once; glyphs beyond it are not kept.
inline constexpr std::size_t kMaxGlyphRuns = std::size_t{1} << 23;
inline constexpr int kDefaultDpi = 600;
// The band height of both models (their device data), tried first for a page's bands.
inline constexpr int kModelBandHeight = 128;
// The largest band height the renderer weighs or takes.
inline constexpr int kMaxBandHeight = 65535;
// Most bytes of one page's commands held before drawing it; a larger page is planned from
// what was held and the rest is drawn as it comes.
inline constexpr std::size_t kMaxHeldPageBytes = std::size_t{256} << 20;
// Most notes kept per page; the others are counted.
inline constexpr std::size_t kMaxPageNotes = 20;

// How a page's sheet is laid (custom sizes keep their given sizes).
enum class SheetLayout : std::uint8_t {
  Whole,   // by the feed direction, turned when only that way the page's drawing fits
           // (pages of one kind in a copy alike)
  ByFeed,  // as the page start's feed direction says: fed long edge first, long side across
  Upright, // always portrait (the short side across)
};

// Where the page's dots lie on the sheet drawn.
enum class PageOrigin : std::uint8_t {
  PrintableArea,  // the stream's dot (0, 0), the printable area's corner, at the sheet's corner
  Sheet,          // the printable area where the page start's margins put it, as the printer prints
};

struct RenderOptions {
  // The printer's band height in dots; found from each page when not given (see above).
  std::optional<int> band_height;
  SheetLayout sheet = SheetLayout::Whole;
  PageOrigin origin = PageOrigin::PrintableArea;
  std::size_t max_page_dots = kMaxPageDots;
  std::size_t max_held_page_bytes = kMaxHeldPageBytes;
  std::uint64_t max_page_work = kMaxPageWork;
  std::size_t max_glyph_runs = kMaxGlyphRuns;
};

// A sheet size of a paper code, in 0.1 mm, portrait.
struct PaperSize {
  std::string_view name;
  int width = 0;
  int height = 0;
};

std::optional<PaperSize> paper_size(int paper_code);

// The printable area a page start's attribute block gives, in dots across and down the
// printer's page: its size (0 when the page carries no block) and its margins, the corner's
// place on the sheet (given only with area codes 3 and 4).
struct PrintableArea {
  int width = 0;
  int height = 0;
  bool margins_given = false;
  int margin_left = 0;
  int margin_top = 0;
};

struct RenderedPage {
  int number = 0;          // 1, 2, 3 ... over the whole capture, copies one after another
  int copy = 0;            // index of its copy, from 0
  int number_in_copy = 0;  // 1, 2, 3 ... within its copy
  std::size_t raw_offset = 0;  // of its page start
  int paper_code = 0;
  std::string paper;       // the paper's name, "custom", or "unknown"
  int dpi = 0;
  int width = 0;           // dots
  int height = 0;
  bool long_edge_feed = false;  // page flag bit 0 clear
  bool monochrome = false;      // colour byte bit 7 clear: drawn in grey
  bool turned = false;          // laid the other way than its feed direction says, to draw it whole
  // The band height it was drawn with; 0 when the page was drawn as one window (one band,
  // or bands that fit no height).
  int band_height = 0;
  bool band_height_given = false;  // from RenderOptions, not found from the page
  // Its bands are more than one and the stream leaves their height open (no height given):
  // the page is not drawn, as one window would paint it out of the printer's order.
  bool bands_unknown = false;
  // The height given is one the page's bands rule out: the page is not drawn, as its bands
  // would draw into rows that are not theirs.
  bool band_height_refused = false;
  // The band heights the page's bands allow, least to most, when it has bands and was held
  // whole; both 0 when they allow none or were not weighed.
  int heights_least = 0;
  int heights_most = 0;
  PrintableArea printable;  // as the page start gives it
  // Where the stream's dot (0, 0), the printable area's corner, lies on the raster (the
  // margins under PageOrigin::Sheet, else (0, 0)).
  int origin_x = 0;
  int origin_y = 0;
  // Drawing that reaches beyond the sheet, which is cut: how far it reaches (dots, x and y).
  bool cut = false;
  int reach_x = 0;
  int reach_y = 0;
  bool ended = false;      // closed by a page end (not cut short by an abort or the capture's end)
  bool drawn = false;      // false for a page too large to draw: the raster is empty
  std::size_t bands = 0;   // band ends
  std::size_t images_in_part = 0;     // whose data does not decode in full: drawn up to the fault
  std::size_t missing_glyphs = 0;     // characters without a glyph
  std::size_t undefined_objects = 0;  // executes of ids not defined
  std::size_t note_count = 0;
  std::vector<std::string> notes;  // the first kMaxPageNotes, each with the raw offset of its command
};

// A finished page's dots, a window at a time, for a consumer that never holds a whole page (A4
// at 600 dpi is 100 MB): each window is drawn again from the page's commands, only its own
// dots kept, so that its dots are the whole page's.
class PageWindows {
 public:
  // The page's dots in `window` (page dots, corners inclusive) into `into`, reset to the
  // window's size; paper where the window leaves the page.
  virtual void draw(const DotBox& window, PageRaster& into) = 0;

 protected:
  ~PageWindows() = default;
};

// The windows of a page drawn whole.
class RasterWindows final : public PageWindows {
 public:
  explicit RasterWindows(const PageRaster& raster) : raster_(raster) {}
  void draw(const DotBox& window, PageRaster& into) override;

 private:
  const PageRaster& raster_;
};

class PageRenderer : public StreamConsumer {
 public:
  // Called with each finished page; the raster is reused for the next page.
  using PageSink = std::function<void(const RenderedPage& page, const PageRaster& raster)>;
  // Called with each finished page, whose dots are drawn only as the windows are asked for
  // (valid during the call). A page too large to hold until its end is drawn whole.
  using WindowSink = std::function<void(const RenderedPage& page, PageWindows& windows)>;

  PageRenderer(const RenderOptions& options, PageSink sink);
  PageRenderer(const RenderOptions& options, WindowSink sink);
  ~PageRenderer() override;
  PageRenderer(const PageRenderer&) = delete;
  PageRenderer& operator=(const PageRenderer&) = delete;

  void copy_begins(const CopyStart& start) override;
  void command(const Command& command, int copy) override;
  void copy_ends(const CopyEnd& end) override;
  void problem(const Problem& problem) override;

  // Pages handed to the sink so far.
  std::size_t pages() const;
  // Drawing commands outside any page (not drawn).
  std::size_t commands_outside_pages() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Every page of a whole capture with its raster (for tests and small captures), and the
// stream's problems.
struct RenderedStream {
  std::vector<RenderedPage> pages;
  std::vector<PageRaster> rasters;
  std::vector<Problem> problems;
};

RenderedStream render_stream(std::span<const std::uint8_t> bytes, const RenderOptions& options = {},
                             const DecodeOptions& decode = {});

// Keeps the stream's problems (beside a renderer, under a ConsumerFanOut).
class ProblemCollector : public StreamConsumer {
 public:
  explicit ProblemCollector(std::vector<Problem>& problems) : problems_(problems) {}
  void copy_begins(const CopyStart&) override {}
  void command(const Command&, int) override {}
  void copy_ends(const CopyEnd&) override {}
  void problem(const Problem& problem) override { problems_.push_back(problem); }

 private:
  std::vector<Problem>& problems_;
};

// Hands every copy, command and problem to each consumer in turn.
class ConsumerFanOut : public StreamConsumer {
 public:
  explicit ConsumerFanOut(std::vector<StreamConsumer*> consumers) : consumers_(std::move(consumers)) {}
  void copy_begins(const CopyStart& start) override {
    for (StreamConsumer* c : consumers_) c->copy_begins(start);
  }
  void command(const Command& command, int copy) override {
    for (StreamConsumer* c : consumers_) c->command(command, copy);
  }
  void copy_ends(const CopyEnd& end) override {
    for (StreamConsumer* c : consumers_) c->copy_ends(end);
  }
  void problem(const Problem& problem) override {
    for (StreamConsumer* c : consumers_) c->problem(problem);
  }

 private:
  std::vector<StreamConsumer*> consumers_;
};

}  // namespace qumoc
