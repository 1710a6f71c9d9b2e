// The printer's drawing of a stream's pages: its state, kept command by command, and the
// painting of shapes, spans, text and images into the page's raster.
#include "qumoc/render.h"

#include "qumoc/block_decoder.h"
#include "qumoc/jpeg_decoder.h"
#include "qumoc/objects.h"
#include "qumoc/row_decoder.h"
#include "qumoc/run_decoder.h"
#include "qumoc/shapes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qumoc {

namespace {

constexpr std::uint8_t kCopyRop = 0xCC;
constexpr std::uint8_t kOpaqueMode = 2;
constexpr int kCustomPaper = 0x1F;
constexpr int kFallbackPaper = 0x05;  // A4

// Sheets of the printer's paper codes, 0.1 mm. Two paper ids share 0x87 (A6 and postcard);
// the larger sheet is drawn.
struct PaperRow {
  int code;
  PaperSize size;
};
constexpr std::array kPapers{
    PaperRow{0x84, {"A3", 2970, 4200}},        PaperRow{0x05, {"A4", 2100, 2970}},
    PaperRow{0x06, {"A5", 1480, 2100}},        PaperRow{0x87, {"A6", 1050, 1480}},
    PaperRow{0x8D, {"B4", 2570, 3640}},        PaperRow{0x0E, {"B5", 1820, 2570}},
    PaperRow{0x8F, {"B6", 1280, 1820}},        PaperRow{0xA0, {"Tabloid", 2794, 4318}},
    PaperRow{0xA4, {"Legal", 2159, 3556}},     PaperRow{0xA5, {"Folio", 2159, 3302}},
    PaperRow{0x26, {"Letter", 2159, 2794}},    PaperRow{0x2C, {"Statement", 1397, 2159}},
    PaperRow{0x2D, {"Executive", 1842, 2667}},
};

int dots_of_tenth_mm(int tenths, int dpi) {
  return static_cast<int>(std::lround(static_cast<double>(tenths) * dpi / 254.0));
}

std::string hex(int value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string at(std::size_t raw_offset) {
  char text[24];
  std::snprintf(text, sizeof text, "%08zx", raw_offset);
  return text;
}

struct Pattern {
  int size = 0;
  int bits_per_dot = 1;
  std::vector<std::uint8_t> bytes;
};

struct Glyph {
  int ref_x = 0;
  int ref_y = 0;
  int cell_width = 0;
  int cell_height = 0;
  DecodedRuns runs;  // none for a resident font's metrics
};

struct Font {
  int quarter = 0;  // the rotation in quarter turns
  bool resident = false;
  std::unordered_map<std::uint16_t, Glyph> glyphs;
};

struct GraphicsState {
  std::uint8_t rop = kCopyRop;
  std::uint8_t mode = 1;
  std::uint32_t colour1 = 0;
  std::uint32_t colour2 = 0xFFFFFF;
  int line_width = 1;
  std::uint32_t dash = 0xFFFFFFFF;
  int cap = 0;
  int join = 0;
  std::uint32_t miter = 0xA00;
  int pattern_slot = 0;
  int origin_x = 0;
  int origin_y = 0;
  int font = 0;
};

// What a drawing uses: the state and the pattern it found in the selected slot.
struct Drawing {
  GraphicsState state;
  std::shared_ptr<const Pattern> pattern;
};

struct Definition {
  Command command;
  Drawing drawing;
  std::uint64_t serial = 0;
};

bool is_shape(std::uint8_t opcode) { return opcode >= 0x24 && opcode <= 0x26; }
bool is_text(std::uint8_t opcode) { return opcode >= 0x20 && opcode <= 0x23; }

// The offset (u along the text, v across it, down) turned by the font's quarter turns.
DotPoint turn(int quarter, int u, int v) {
  switch (quarter & 3) {
    case 1:
      return {v, -u};
    case 2:
      return {-u, -v};
    case 3:
      return {-v, u};
    default:
      return {u, v};
  }
}

// A monochrome printer's grey of a colour: its luminance (ITU-R BT.601 weights).
Colour grey_of(Colour c) {
  const auto v = static_cast<std::uint8_t>((299 * c.red + 587 * c.green + 114 * c.blue + 500) / 1000);
  return Colour{v, v, v};
}

Pen pen_of(const GraphicsState& s) {
  Pen pen;
  pen.width = s.line_width;
  pen.dash = s.dash;
  pen.cap = s.cap >= 0 && s.cap <= 2 ? static_cast<LineCap>(s.cap) : LineCap::Round;
  pen.join = s.join >= 0 && s.join <= 2 ? static_cast<LineJoin>(s.join) : LineJoin::Round;
  pen.miter_limit = std::max(1.0, (s.miter & 0xFFFFFF) / 256.0);
  return pen;
}

// What a page draws where, gathered while its commands are held: its band count, and how
// far its drawing reaches across and down (to lay its sheet).
class PagePlanner {
 public:
  void reset() {
    bands_ = 0;
    line_width_ = 1;
    definitions_.clear();
    define_pending_ = false;
    clip_.reset();
    drawn_ = false;
    right_ = bottom_ = 0;
    most_ = kNoBound;
    least_in_band_.clear();
    shapes_.clear();
    objects_reset_ = false;
  }

  void see(const Command& c) {
    const auto value = [&c](std::string_view name) { return c.value(name).value_or(0); };
    if (define_pending_) {
      define_pending_ = false;
      if (is_shape(c.opcode) || is_text(c.opcode)) {
        Definition d;
        d.clip = is_shape(c.opcode) && is_clip(c);
        d.box = box_of(c);
        definitions_[define_id_] = d;
        if (is_shape(c.opcode) && !d.clip && !c.points.empty()) {
          int top = c.points.front().y;
          int bottom = top;
          for (const Point& p : c.points) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
          }
          shapes_[define_id_] = ShapeBands{top, bottom, -1, -1};
        } else {
          shapes_.erase(define_id_);
        }
        return;
      }
    }
    switch (c.opcode) {
      case 0xD5:
        ++bands_;
        clip_.reset();
        break;
      case 0x41:
        line_width_ = static_cast<int>(value("width"));
        break;
      case 0x44:
        clip_.reset();
        break;
      case 0x68:
        define_pending_ = true;
        define_id_ = static_cast<int>(value("id"));
        break;
      case 0x69:
        definitions_.clear();
        objects_reset_ = true;
        break;
      case 0x6A: {
        if (const auto shape = shapes_.find(static_cast<int>(value("id"))); shape != shapes_.end()) {
          if (shape->second.first < 0) shape->second.first = bands_;
          shape->second.last = bands_;
        }
        const auto found = definitions_.find(static_cast<int>(value("id")));
        if (found == definitions_.end()) break;
        const Definition& d = found->second;
        if (d.clip) {
          clip_ = d.box;
        } else if (d.box) {
          mark(*d.box);
        }
        break;
      }
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
      case 0x24:
      case 0x25:
      case 0x26:
        // Drawn at once, without a define.
        if (!(is_shape(c.opcode) && is_clip(c))) {
          if (const std::optional<DotBox> box = box_of(c)) mark(*box);
        }
        break;
      case 0x27: {
        const DecodedRuns runs = decode_runs(c.data);
        if (runs.bounds) {
          mark({runs.bounds->left, runs.bounds->top, runs.bounds->right, runs.bounds->bottom});
          // The back end cuts spans at the bands' edges: they lie within their band.
          within_band(runs.bounds->top, runs.bounds->bottom);
        }
        break;
      }
      case 0x29: {
        const auto dw = static_cast<int>(value("dest_width"));
        const auto dh = static_cast<int>(value("dest_height"));
        if (dw > 0 && dh > 0) {
          const auto x = static_cast<int>(value("dest_x"));
          const auto y = static_cast<int>(value("dest_y"));
          mark({x, y, x + dw - 1, y + dh - 1});
          // An image's strips are cut at the bands' edges, each in the band of its last row;
          // a strip enlarged (more rows than its source) may begin above its band and end
          // below it, but still crosses it.
          if (dh <= value("source_height")) {
            within_band(y, y + dh - 1);
          } else {
            within_band(y + dh - 1, y);
          }
        }
        break;
      }
      default:
        break;
    }
  }

  int bands() const { return bands_; }

  // The band heights h that what the page's objects reach allows, once its `bands` bands are
  // known (an empty range when they contradict each other). Spans and image strips are cut at
  // the bands' edges; a shape is in every band from that of its top row to that of its bottom
  // row, and beyond them by as far as its pen reaches, so the band it is first executed in
  // begins at or above its top and the last (unless the page's last band) ends at or below
  // its bottom. Shapes say nothing on a page where the objects were deleted, as a shape is
  // then defined again under another number.
  std::pair<std::int64_t, std::int64_t> heights_allowed(int bands) const {
    std::int64_t least = 1;
    std::int64_t most = most_;
    const auto band_ends_below = [&](std::int64_t band, std::int64_t row) {
      // Band `band` ends at or below `row`: (band + 1) h - 1 >= row.
      if (band < bands - 1 && row >= 0) least = std::max(least, (row + 1 + band) / (band + 1));
    };
    const auto band_begins_above = [&](std::int64_t band, std::int64_t row) {
      // Band `band` begins at or above `row`: band h <= row.
      if (band > 0) most = std::min(most, row < 0 ? 0 : row / band);
    };
    for (std::size_t band = 0; band < least_in_band_.size(); ++band) {
      band_ends_below(static_cast<std::int64_t>(band), least_in_band_[band]);
    }
    if (!objects_reset_) {
      for (const auto& [id, shape] : shapes_) {
        if (shape.first < 0) continue;
        band_begins_above(shape.first, std::max(shape.top, 0));
        band_ends_below(shape.last, shape.bottom);
      }
    }
    return {least, most};
  }
  // How far the drawing reaches (the largest x and y it draws at), when it draws anything.
  bool drawn() const { return drawn_; }
  int right() const { return right_; }
  int bottom() const { return bottom_; }

 private:
  struct Definition {
    std::optional<DotBox> box;  // what it covers; for text, only its reference point
    bool clip = false;
  };

  static bool is_clip(const Command& c) {
    const auto paint = c.value("paint").value_or(0);
    return (c.opcode == 0x24 && paint == 3) || ((c.opcode == 0x25 || c.opcode == 0x26) && paint >= 5);
  }

  // The dots a shape may cover: its points, and its pen's half width about them when it is
  // outlined; a text command's reference point.
  std::optional<DotBox> box_of(const Command& c) const {
    if (is_text(c.opcode)) {
      const auto x = static_cast<int>(c.value("x").value_or(0));
      const auto y = static_cast<int>(c.value("y").value_or(0));
      return DotBox{x, y, x, y};
    }
    if (c.points.empty()) return std::nullopt;
    std::vector<DotPoint> points;
    points.reserve(c.points.size());
    for (const Point& p : c.points) points.push_back({p.x, p.y});
    const auto paint = c.value("paint").value_or(0);
    const bool outlined = c.opcode == 0x24 ? (paint == 0 || paint == 2) : (paint == 0 || paint == 3 || paint == 4);
    return bounds_of(std::span<const DotPoint>(points), outlined ? std::max(line_width_, 0) / 2 : 0);
  }

  // A drawing, cut to the clip in force.
  void mark(const DotBox& box) {
    DotBox seen = box;
    if (clip_) seen = seen.intersect(*clip_);
    if (seen.empty() || seen.right < 0 || seen.bottom < 0) return;
    right_ = drawn_ ? std::max(right_, seen.right) : seen.right;
    bottom_ = drawn_ ? std::max(bottom_, seen.bottom) : seen.bottom;
    drawn_ = true;
  }

  // Something drawn in the current band reaches from row `top` down to row `bottom` within
  // it: the band begins at or above `top` and, unless it is the page's last, ends at or below
  // `bottom`.
  void within_band(int top, int bottom) {
    if (bands_ > 0) most_ = std::min<std::int64_t>(most_, top < 0 ? 0 : top / bands_);
    if (bottom < 0) return;
    const auto band = static_cast<std::size_t>(bands_);
    if (least_in_band_.size() <= band) least_in_band_.resize(band + 1, -1);
    least_in_band_[band] = std::max(least_in_band_[band], bottom);
  }

  struct ShapeBands {
    int top = 0;
    int bottom = 0;
    int first = -1;  // the bands it is executed in
    int last = -1;
  };
  static constexpr std::int64_t kNoBound = std::int64_t{1} << 40;

  int bands_ = 0;
  int line_width_ = 1;
  std::int64_t most_ = kNoBound;           // the largest height what is cut at the bands allows
  std::vector<int> least_in_band_;         // per band, the lowest row drawn within it (or -1)
  std::unordered_map<int, ShapeBands> shapes_;
  bool objects_reset_ = false;
  std::unordered_map<int, Definition> definitions_;
  bool define_pending_ = false;
  int define_id_ = 0;
  std::optional<DotBox> clip_;
  bool drawn_ = false;
  int right_ = 0;
  int bottom_ = 0;
};

}  // namespace

std::optional<PaperSize> paper_size(int paper_code) {
  for (const PaperRow& row : kPapers) {
    if (row.code == paper_code) return row.size;
  }
  return std::nullopt;
}

struct PageRenderer::Impl final : PageWindows {
  RenderOptions options;
  PageSink sink;
  WindowSink window_sink;

  // Across the capture.
  int pages_done = 0;
  std::size_t outside_pages = 0;

  // Across a copy: the printer's downloads.
  int copy = -1;
  int pages_in_copy = 0;
  std::unordered_map<int, Font> fonts;
  int selected_font = 0;
  std::size_t glyph_runs = 0;  // runs and rows of the glyphs kept
  std::array<std::shared_ptr<const Pattern>, 256> patterns{};
  // How the sheets of each kind of page (paper, resolution, page flags) lie, once a page of
  // that kind fitted one way only.
  std::unordered_map<std::uint32_t, bool> laid_kinds;

  // The page.
  bool page_open = false;
  bool raster_ready = false;
  RenderedPage page;
  PageRaster raster;
  int custom_width = 0;
  int custom_height = 0;
  bool custom_given = false;
  std::size_t band = 0;
  std::uint64_t work = 0;
  bool work_exceeded = false;
  GraphicsState state;
  std::unordered_map<int, Definition> objects;
  std::uint64_t next_serial = 1;
  std::unordered_set<std::uint64_t> drawn_serials;
  bool define_pending = false;
  int define_id = 0;
  std::size_t define_raw = 0;
  // The clip: the dots it lets through, and which definition made it.
  bool clip_active = false;
  DotMask clip;
  std::uint64_t clip_serial = 0;
  // Where the drawing in hand may paint (the window cut to the clip's box).
  DotBox area;
  // The dots kept in the raster (page dots): the whole page, or the window asked for.
  DotBox store;
  // Scratch.
  DotMask mask;
  DotMask outline;

  // The page's commands held until its end, and what was found from them.
  struct Plan {
    int band_height = 0;  // 0: the page is one window
    bool band_height_given = false;
    bool once = false;    // one window over bands of a height not known: each definition drawn once
    bool too_large = false;  // more than the renderer holds: planned from its first part
    bool unknown = false;    // the band height cannot be told: not drawn
    bool refused = false;    // the height given is ruled out by the bands: not drawn
    int heights_least = 0;   // the heights the bands allow (0: none, or not weighed)
    int heights_most = 0;
    int length = 0;          // how long the page is (or at most), for its bands
    bool length_given = false;
    bool across = false;  // the sheet's long side across
    bool turned = false;  // across is not what the feed direction says
    bool cut = false;
    int reach_x = 0;
    int reach_y = 0;
    PrintableArea area;
    int origin_x = 0;  // where the printable area's corner lies on the sheet
    int origin_y = 0;
  };
  bool holding = false;
  std::vector<Command> held;
  std::size_t held_bytes = 0;
  PagePlanner planner;
  Plan plan;

  // A page drawn a window at a time: its commands are kept until it is handed on, and each
  // window draws them again from the downloads the copy had at the page's start.
  bool windowed = false;
  std::vector<Command> page_commands;
  struct Downloads {
    std::unordered_map<int, Font> fonts;
    int selected_font = 0;
    std::size_t glyph_runs = 0;
    std::array<std::shared_ptr<const Pattern>, 256> patterns{};
    std::uint64_t next_serial = 1;
  };
  Downloads at_page_start;
  bool replaying = false;
  bool ran_out = false;  // the page's first drawing stopped for its work
  DotBox window_asked;  // the window the drawing in hand keeps (none: only what is said of the page)

  Impl(const RenderOptions& o, PageSink s) : options(o), sink(std::move(s)) {}
  Impl(const RenderOptions& o, WindowSink s) : options(o), window_sink(std::move(s)) {}

  void note(const Command& command, const std::string& message) { note_at(command.raw_offset, message); }
  void note_at(std::size_t raw_offset, const std::string& message) {
    ++page.note_count;
    if (page.notes.size() < kMaxPageNotes) page.notes.push_back(at(raw_offset) + ": " + message);
  }

  // ---- Holding a page ---------------------------------------------------------------------

  // Every command of the capture, in order: a page's commands are held from its start to
  // its end, then planned and drawn.
  void take(const Command& c) {
    if (c.opcode == 0xD2) {
      release_held();
      close_page();
      holding = true;
      held_bytes = 0;
      planner.reset();
    }
    if (!holding) {
      process(c);
      return;
    }
    planner.see(c);
    held.push_back(c);
    held_bytes += c.size + sizeof(Command);
    if (c.opcode == 0xD4 || c.opcode == 0xD6) {
      release_held();
    } else if (held_bytes > options.max_held_page_bytes) {
      // A page too large to hold is planned from what was held, and the rest drawn as it comes.
      release_held(false);
    }
  }

  // whole: every command of the page was held.
  void release_held(bool whole = true) {
    if (!holding) return;
    holding = false;
    make_plan(whole);
    page_commands.swap(held);
    held.clear();
    // A page too large to hold is drawn whole as it comes.
    windowed = window_sink && whole;
    if (windowed) {
      at_page_start = Downloads{fonts, selected_font, glyph_runs, patterns, next_serial};
      window_asked = DotBox{};
    }
    for (const Command& c : page_commands) process(c);
    if (!windowed || !page_open) page_commands.clear();
  }

  // Ends the page in hand, if any, where no page end closed it.
  void close_page() {
    end_page(false);
    page_commands.clear();
  }

  // Draws the page again with only `window`'s dots kept (PageWindows); the page's account
  // and the copy's downloads come out of it as they were.
  void draw(const DotBox& window, PageRaster& into) override {
    into.reset(window.empty() ? 0 : window.right - window.left + 1, window.empty() ? 0 : window.bottom - window.top + 1,
               page.dpi);
    if (!windowed || !page.drawn || window.empty()) {
      if (!windowed) RasterWindows(raster).draw(window, into);
      return;
    }
    const RenderedPage done = page;
    fonts = at_page_start.fonts;
    selected_font = at_page_start.selected_font;
    glyph_runs = at_page_start.glyph_runs;
    patterns = at_page_start.patterns;
    next_serial = at_page_start.next_serial;
    std::swap(raster, into);
    window_asked = window;
    replaying = true;
    for (const Command& c : page_commands) process(c);
    replaying = false;
    window_asked = DotBox{};
    std::swap(raster, into);
    page = done;
    page_open = false;
  }

  // The portrait sheet of the held page, in dots (a custom size as given).
  struct Sheet {
    int width = 0;
    int height = 0;
    bool custom = false;
    int custom_length = 0;  // the page's length of 0xD3, which the bands cover
  };

  Sheet sheet_of_held() const {
    Sheet sheet;
    const Command& start = held.front();
    const int paper_code = static_cast<int>(start.value("paper").value_or(0));
    int dpi = static_cast<int>(start.value("dpi_by_10").value_or(0)) * 10;
    if (dpi <= 0) dpi = kDefaultDpi;
    if (paper_code == kCustomPaper && held.size() > 1 && held[1].opcode == 0xD3) {
      const Command& size = held[1];
      const auto value = [&size](std::string_view name) { return static_cast<int>(size.value(name).value_or(0)); };
      sheet.width = std::max(value("paper_width"), value("page_width"));
      sheet.height = std::max(value("paper_height"), value("page_height"));
      sheet.custom = true;
      sheet.custom_length = value("page_height");
      if (sheet.width > 0 && sheet.height > 0) return sheet;
      sheet.custom = false;
    }
    const PaperSize size = paper_size(paper_code).value_or(*paper_size(kFallbackPaper));
    sheet.width = dots_of_tenth_mm(size.width, dpi);
    sheet.height = dots_of_tenth_mm(size.height, dpi);
    return sheet;
  }

  void make_plan(bool whole) {
    plan = Plan{};
    const Command& start = held.front();
    const Sheet sheet = sheet_of_held();
    const int bands = planner.bands();
    plan.area = printable_area(start);
    if (options.origin == PageOrigin::Sheet && plan.area.margins_given) {
      plan.origin_x = plan.area.margin_left;
      plan.origin_y = plan.area.margin_top;
    }
    const bool given = options.band_height && *options.band_height > 0;
    if (given) {
      plan.band_height = *options.band_height;
      plan.band_height_given = true;
    } else if (!whole) {
      // The bands still to come may fit no height found from those held.
      plan.once = true;
      plan.too_large = true;
    }
    // A page of one band is one window unless a height is given, which the band must hold.
    if (whole && (bands > 1 || (given && bands == 1))) {
      // The page's length: a custom size's, else the printable height of its attributes.
      plan.length_given = true;
      if (sheet.custom && sheet.custom_length > 0) {
        plan.length = sheet.custom_length;
      } else if (plan.area.height > 0) {
        plan.length = plan.area.height;
      } else {
        plan.length_given = false;
        plan.length = std::max(sheet.width, sheet.height);
      }
      const auto [least, most] = planner.heights_allowed(bands);
      const std::optional<HeightRange> allowed =
          band_heights_allowed(bands, plan.length, plan.length_given, least, most);
      if (allowed) {
        plan.heights_least = allowed->least;
        plan.heights_most = allowed->most;
      }
      if (given) {
        plan.refused = !allowed || plan.band_height < allowed->least || plan.band_height > allowed->most;
      } else {
        const std::optional<int> found = choose_band_height(allowed, plan.length_given);
        plan.band_height = found.value_or(0);
        plan.unknown = !found;
      }
    }
    // How the sheet lies: a page fits when its printable area, what it draws and its bands
    // are on the sheet.
    const bool by_feed = (start.value("page_flags").value_or(0) & 0x01) == 0;
    const std::int64_t right = std::int64_t{plan.origin_x} + std::max(planner.drawn() ? planner.right() + 1 : 0, plan.area.width);
    const std::int64_t bottom =
        std::int64_t{plan.origin_y} + std::max(planner.drawn() ? planner.bottom() + 1 : 0, plan.area.height);
    const auto fits = [&](bool across) {
      const int width = across ? sheet.height : sheet.width;
      const int height = across ? sheet.width : sheet.height;
      if (right > width || bottom > height) return false;
      return plan.band_height <= 0 || plan.origin_y + static_cast<std::int64_t>(bands - 1) * plan.band_height <
                                          static_cast<std::int64_t>(height);
    };
    if (!sheet.custom) {
      switch (options.sheet) {
        case SheetLayout::Whole: {
          // Pages of one kind in a copy (a poster's tiles) lie alike: the first whose drawing
          // fits its sheet one way only lays them all.
          const std::uint32_t kind = (static_cast<std::uint32_t>(start.value("paper").value_or(0) & 0xFF) << 16) |
                                     (static_cast<std::uint32_t>(start.value("dpi_by_10").value_or(0) & 0xFF) << 8) |
                                     static_cast<std::uint32_t>(start.value("page_flags").value_or(0) & 0xFF);
          const auto laid = laid_kinds.find(kind);
          if (laid != laid_kinds.end()) {
            plan.across = laid->second;
          } else {
            plan.across = by_feed;
            if (!fits(plan.across) && fits(!plan.across)) plan.across = !plan.across;
            if (fits(plan.across) != fits(!plan.across)) laid_kinds.emplace(kind, plan.across);
          }
          plan.turned = plan.across != by_feed;
          break;
        }
        case SheetLayout::ByFeed:
          plan.across = by_feed;
          break;
        case SheetLayout::Upright:
          break;
      }
    }
    const int width = plan.across ? sheet.height : sheet.width;
    const int height = plan.across ? sheet.width : sheet.height;
    const std::int64_t reach_x = std::int64_t{planner.right()} + plan.origin_x;
    const std::int64_t reach_y = std::int64_t{planner.bottom()} + plan.origin_y;
    if (planner.drawn() && (reach_x >= width || reach_y >= height)) {
      plan.cut = true;
      plan.reach_x = static_cast<int>(std::min<std::int64_t>(reach_x, INT32_MAX));
      plan.reach_y = static_cast<int>(std::min<std::int64_t>(reach_y, INT32_MAX));
    }
  }

  // The printable area the page start's attribute block gives: its size (bytes 6 to 9) and,
  // with an area code of 3 or 4, its margins (bytes 10 to 13), each pair across and down the
  // printer's page.
  static PrintableArea printable_area(const Command& start) {
    PrintableArea area;
    const std::vector<std::uint8_t>& b = start.data;
    const auto be16 = [&b](std::size_t at) { return (int{b[at]} << 8) | b[at + 1]; };
    if (b.size() < 10) return area;
    area.width = be16(6);
    area.height = be16(8);
    if ((b[5] == 3 || b[5] == 4) && b.size() >= 14) {
      area.margins_given = true;
      area.margin_left = be16(10);
      area.margin_top = be16(12);
    }
    return area;
  }

  struct HeightRange {
    int least = 0;
    int most = 0;
  };

  // The band heights a page of `bands` bands allows, from what the stream says of them: the
  // back end cuts a page `length` dots long (exactly, given with a custom size or the page's
  // printable height; otherwise at most, the sheet's longer side) into bands of one height,
  // the last taking the rest, so that the count holds for some heights only (one band, any
  // height at least the length); what the objects reach narrows them to [least, most] where
  // that leaves any. None when the count and the length contradict each other.
  static std::optional<HeightRange> band_heights_allowed(int bands, int length, bool exact, std::int64_t least,
                                                         std::int64_t most) {
    std::int64_t lo = exact ? (std::int64_t{length} + bands - 1) / bands : 1;
    std::int64_t hi = bands == 1 ? kMaxBandHeight : (std::int64_t{std::max(length, 1)} - 1) / (bands - 1);
    hi = std::min<std::int64_t>(hi, kMaxBandHeight);
    if (lo > hi) return std::nullopt;
    // Objects attached to too few bands (a fault of the writer, which the page then shows
    // cut) may contradict each other or the count: they tell nothing then.
    if (std::max(lo, least) <= std::min(hi, most)) {
      lo = std::max(lo, least);
      hi = std::min(hi, most);
    }
    return HeightRange{static_cast<int>(lo), static_cast<int>(hi)};
  }

  // The one height allowed; of several, the models' when the length is known and it is among
  // them; otherwise none, as nothing in the stream tells them apart.
  static std::optional<int> choose_band_height(const std::optional<HeightRange>& allowed, bool exact) {
    if (!allowed) return std::nullopt;
    if (allowed->least == allowed->most) return allowed->least;
    if (exact && allowed->least <= kModelBandHeight && kModelBandHeight <= allowed->most) return kModelBandHeight;
    return std::nullopt;
  }

  // ---- Copies and pages -----------------------------------------------------------------------

  void begin_copy(int index) {
    release_held();
    close_page();
    copy = index;
    pages_in_copy = 0;
    fonts.clear();
    selected_font = 0;
    glyph_runs = 0;
    patterns.fill(nullptr);
    laid_kinds.clear();
  }

  void begin_page(const Command& command) {
    end_page(false);
    page = RenderedPage{};
    page.copy = copy;
    page.number = pages_done + 1;
    page.number_in_copy = pages_in_copy + 1;
    page.raw_offset = command.raw_offset;
    page.paper_code = static_cast<int>(command.value("paper").value_or(0));
    page.dpi = static_cast<int>(command.value("dpi_by_10").value_or(0)) * 10;
    page.long_edge_feed = (command.value("page_flags").value_or(0) & 0x01) == 0;
    page.monochrome = (command.value("colour").value_or(0) & 0x80) == 0;
    page.band_height = plan.band_height;
    page.band_height_given = plan.band_height_given;
    page.bands_unknown = plan.unknown;
    page.band_height_refused = plan.refused;
    page.heights_least = plan.heights_least;
    page.heights_most = plan.heights_most;
    page.turned = plan.turned;
    page.cut = plan.cut;
    page.reach_x = plan.reach_x;
    page.reach_y = plan.reach_y;
    page.printable = plan.area;
    page.origin_x = plan.origin_x;
    page.origin_y = plan.origin_y;
    if (options.origin == PageOrigin::Sheet && plan.area.height > 0 && !plan.area.margins_given) {
      note(command, "the page start gives no margins: its printable area is drawn at the sheet's corner");
    }
    if (plan.too_large) {
      note(command, "the page is larger than the renderer holds: drawn as one band, each object at its first "
                    "execution");
    } else if (plan.unknown) {
      note(command, "the band height cannot be told from the stream (" + std::to_string(planner.bands()) +
                        " bands on a page of " + (plan.length_given ? "" : "up to ") + std::to_string(plan.length) +
                        " rows): not drawn");
    } else if (plan.refused) {
      note(command, "bands of " + std::to_string(plan.band_height) + " rows are ruled out by the stream (" +
                        std::to_string(planner.bands()) + " bands on a page of " + (plan.length_given ? "" : "up to ") +
                        std::to_string(plan.length) + " rows): not drawn");
    }
    if (plan.cut) {
      note(command, "the drawing reaches (" + std::to_string(plan.reach_x) + ", " + std::to_string(plan.reach_y) +
                        "), beyond the sheet: cut");
    }
    page_open = true;
    raster_ready = false;
    custom_given = false;
    custom_width = custom_height = 0;
    band = 0;
    work = 0;
    work_exceeded = false;
    state = GraphicsState{};
    objects.clear();
    drawn_serials.clear();
    define_pending = false;
    clip_active = false;
    clip_serial = 0;
  }

  // The page's size is known at its first command after the page start (a custom size comes
  // right after it).
  void ready_raster(std::size_t raw_offset) {
    if (raster_ready) return;
    raster_ready = true;
    if (page.dpi <= 0) {
      note_at(page.raw_offset, "resolution 0: drawn at " + std::to_string(kDefaultDpi) + " dpi");
      page.dpi = kDefaultDpi;
    }
    int width = 0;
    int height = 0;
    if (page.paper_code == kCustomPaper) {
      page.paper = "custom";
      if (custom_given) {
        width = custom_width;
        height = custom_height;
      } else {
        note_at(raw_offset, "custom paper without its size: drawn on A4");
      }
    } else if (const std::optional<PaperSize> size = paper_size(page.paper_code)) {
      page.paper = std::string(size->name);
    } else {
      page.paper = "unknown";
      note_at(page.raw_offset, "paper code " + hex(page.paper_code, 2) + " has no known size: drawn on A4");
    }
    if (width <= 0 || height <= 0) {
      const PaperSize size = paper_size(page.paper_code).value_or(*paper_size(kFallbackPaper));
      width = dots_of_tenth_mm(size.width, page.dpi);
      height = dots_of_tenth_mm(size.height, page.dpi);
      if (plan.across) std::swap(width, height);
    }
    page.width = width;
    page.height = height;
    const auto dots = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (plan.unknown || plan.refused) {
      // Drawn as one window it would paint the bands out of the printer's order; drawn with a
      // height its bands rule out, into rows that are not theirs.
      store = DotBox{};
      raster.reset(0, 0, page.dpi);
      page.drawn = false;
      return;
    }
    if (dots > options.max_page_dots) {
      note_at(page.raw_offset, std::to_string(width) + " x " + std::to_string(height) +
                                   " dots is more than a page the renderer draws: not drawn");
      store = DotBox{};
      raster.reset(0, 0, page.dpi);
      page.drawn = false;
      return;
    }
    // Drawn a window at a time, the raster keeps the window asked for (sheet dots).
    store = windowed ? DotBox{window_asked.left - page.origin_x, window_asked.top - page.origin_y,
                              window_asked.right - page.origin_x, window_asked.bottom - page.origin_y}
                     : page_box();
    raster.reset(store.empty() ? 0 : store.right - store.left + 1, store.empty() ? 0 : store.bottom - store.top + 1,
                 page.dpi);
    page.drawn = true;
  }

  void end_page(bool ended) {
    if (!page_open) return;
    if (replaying) {
      page_open = false;
      return;
    }
    ready_raster(page.raw_offset);
    if (define_pending) note_at(define_raw, "define of object " + std::to_string(define_id) + " without its shape");
    page.ended = ended;
    page.bands = band;
    page_open = false;
    ++pages_done;
    ++pages_in_copy;
    ran_out = work_exceeded;
    if (window_sink) {
      // A copy: drawing a window goes through the page's account again.
      const RenderedPage handed = page;
      window_sink(handed, *this);
    } else if (sink) {
      sink(page, raster);
    }
  }

  // ---- Commands -----------------------------------------------------------------------------

  void process(const Command& c) {
    const auto value = [&c](std::string_view name) { return c.value(name).value_or(0); };
    if (c.opcode == 0xD2) {
      begin_page(c);
      return;
    }
    if (page_open && c.opcode == 0xD3) {
      custom_width = static_cast<int>(std::max(value("paper_width"), value("page_width")));
      custom_height = static_cast<int>(std::max(value("paper_height"), value("page_height")));
      custom_given = true;
      return;
    }
    if (page_open) ready_raster(c.raw_offset);
    // A define takes the next command, which must be a shape or text.
    if (define_pending) {
      define_pending = false;
      if (is_shape(c.opcode) || is_text(c.opcode)) {
        objects[define_id] = Definition{c, current_drawing(), next_serial++};
        return;
      }
      note_at(define_raw, "define of object " + std::to_string(define_id) + " followed by " + std::string(c.name));
    }
    switch (c.opcode) {
      // Job and page.
      case 0xD4:
        end_page(true);
        break;
      case 0xD5:
        if (page_open) ++band;
        // The printer forgets its clip at each band: the back end selects the clips of every
        // band anew and turns none off across a band end.
        clip_active = false;
        clip_serial = 0;
        break;
      case 0xD6:
        if (page_open) note(c, "the job was aborted on this page");
        end_page(false);
        break;
      // Graphics state.
      case 0x40:
        state.rop = static_cast<std::uint8_t>(value("rop"));
        break;
      case 0x41:
        state.line_width = static_cast<int>(value("width"));
        state.dash = static_cast<std::uint32_t>(value("dash"));
        break;
      case 0x43:
        state.origin_x = static_cast<int>(value("x"));
        state.origin_y = static_cast<int>(value("y"));
        break;
      case 0x44:
        clip_active = false;
        clip_serial = 0;
        break;
      case 0x45:
        state.mode = static_cast<std::uint8_t>(value("mode"));
        break;
      case 0x46:
        state.colour1 = static_cast<std::uint32_t>(value("colour1")) & 0xFFFFFF;
        state.colour2 = static_cast<std::uint32_t>(value("colour2")) & 0xFFFFFF;
        break;
      case 0x47:
        state.cap = static_cast<int>(value("cap"));
        break;
      case 0x48:
        state.join = static_cast<int>(value("join"));
        state.miter = static_cast<std::uint32_t>(value("miter"));
        break;
      // Patterns.
      case 0x66:
        download_pattern(c);
        break;
      case 0x67:
        if (value("mode") == 1) {
          if (value("slot") == 0) patterns.fill(nullptr);
        } else {
          state.pattern_slot = static_cast<int>(value("slot")) & 0xFF;
        }
        break;
      // Fonts.
      case 0x60:
        if (value("mode") == 1) {
          if (value("font_id") == 0) {
            fonts.clear();
            glyph_runs = 0;
            selected_font = 0;
            state.font = 0;
          }
        } else {
          selected_font = static_cast<int>(value("font_id"));
          state.font = selected_font;
        }
        break;
      case 0x61:
      case 0x64: {
        Font font;
        font.quarter = static_cast<int>(value("rotation") / 900) & 3;
        font.resident = c.opcode == 0x64;
        Font& kept = fonts[static_cast<int>(value("font_id"))];
        glyph_runs -= runs_of(kept);
        kept = std::move(font);
        break;
      }
      case 0x62:
      case 0x65:
        download_glyph(c);
        break;
      // Objects.
      case 0x68:
        define_pending = true;
        define_id = static_cast<int>(value("id"));
        define_raw = c.raw_offset;
        break;
      case 0x69:
        objects.clear();
        break;
      case 0x6A:
        execute(c, static_cast<int>(value("id")));
        break;
      // Drawn at once.
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
      case 0x24:
      case 0x25:
      case 0x26:
      case 0x27:
      case 0x29:
        if (!page_open) {
          ++outside_pages;
          break;
        }
        draw(c, current_drawing(), 0);
        break;
      default:
        break;
    }
  }

  Drawing current_drawing() const {
    return Drawing{state, state.pattern_slot != 0 ? patterns[static_cast<std::size_t>(state.pattern_slot)] : nullptr};
  }

  void download_pattern(const Command& c) {
    DecodedObject decoded = decode_object(c);
    auto* object = std::get_if<PatternObject>(&decoded.object);
    if (object == nullptr || object->size <= 0) return;
    auto pattern = std::make_shared<Pattern>();
    pattern->size = object->size;
    pattern->bits_per_dot = object->bits_per_dot;
    pattern->bytes = std::move(object->bytes);
    patterns[static_cast<std::size_t>(object->slot) & 0xFF] = std::move(pattern);
  }

  void download_glyph(const Command& c) {
    const auto found = fonts.find(selected_font);
    if (found == fonts.end()) {
      if (page_open) note(c, "glyph for font " + std::to_string(selected_font) + ", which is not defined");
      return;
    }
    const auto value = [&c](std::string_view name) { return static_cast<int>(c.value(name).value_or(0)); };
    Glyph glyph;
    glyph.ref_x = value("ref_x");
    glyph.ref_y = value("ref_y");
    glyph.cell_width = value("cell_width");
    glyph.cell_height = value("cell_height");
    if (c.opcode == 0x62) glyph.runs = decode_runs(c.data);
    const auto code = static_cast<std::uint16_t>(value("code"));
    auto& glyphs = found->second.glyphs;
    if (const auto old = glyphs.find(code); old != glyphs.end()) {
      glyph_runs -= runs_of(old->second);
      glyphs.erase(old);
    }
    if (glyph_runs + runs_of(glyph) > options.max_glyph_runs) {
      // What the glyphs of a capture hold in memory is bounded: the character draws nothing.
      if (page_open) note(c, "glyph " + hex(code, 4) + " is more than the renderer keeps: not drawn");
      return;
    }
    glyph_runs += runs_of(glyph);
    glyphs.emplace(code, std::move(glyph));
  }

  static std::size_t runs_of(const Glyph& glyph) { return glyph.runs.run_count + glyph.runs.rows.size(); }
  static std::size_t runs_of(const Font& font) {
    std::size_t runs = 0;
    for (const auto& [code, glyph] : font.glyphs) runs += runs_of(glyph);
    return runs;
  }

  void execute(const Command& c, int id) {
    if (!page_open) {
      ++outside_pages;
      return;
    }
    const auto found = objects.find(id);
    if (found == objects.end()) {
      ++page.undefined_objects;
      note(c, "execute of object " + std::to_string(id) + ", which is not defined");
      return;
    }
    draw(found->second.command, found->second.drawing, found->second.serial);
  }

  // ---- Drawing ------------------------------------------------------------------------------

  // Where this band may draw: the page, cut to the band's rows when the band height is known.
  DotBox window() const {
    DotBox box = page_box();
    if (plan.band_height > 0) {
      const std::int64_t top = static_cast<std::int64_t>(band) * plan.band_height;
      const std::int64_t bottom = top + plan.band_height - 1;
      box.top = static_cast<int>(std::clamp<std::int64_t>(top, box.top, std::int64_t{box.bottom} + 1));
      box.bottom = static_cast<int>(std::min<std::int64_t>(bottom, box.bottom));
    }
    return box;
  }

  // The window cut to the clip's box.
  DotBox drawable() const {
    const DotBox w = window();
    return clip_active ? w.intersect(clip.box()) : w;
  }

  bool charge(std::uint64_t units) {
    work += units;
    if (work > options.max_page_work && !work_exceeded) {
      work_exceeded = true;
      note_at(page.raw_offset, "drawing stopped: the page needs more work than the renderer spends on one");
    }
    return !work_exceeded;
  }

  bool is_clip_shape(const Command& c) const {
    const int paint = static_cast<int>(c.value("paint").value_or(0));
    return (c.opcode == 0x24 && paint == 3) || ((c.opcode == 0x25 || c.opcode == 0x26) && paint >= 5);
  }

  // serial: the definition drawn, 0 for a command drawn at once.
  void draw(const Command& c, const Drawing& drawing, std::uint64_t serial) {
    if (!page.drawn || work_exceeded) return;
    if (is_shape(c.opcode) && is_clip_shape(c)) {
      set_clip(c, serial);
      return;
    }
    area = drawable();
    if (area.empty()) return;
    if (passed_over(area)) return;
    if (serial != 0 && plan.once) {
      // Without a band height, a definition's later executions continue it into further
      // bands: it is drawn once.
      if (!drawn_serials.insert(serial).second) return;
    }
    switch (c.opcode) {
      case 0x24:
      case 0x25:
      case 0x26:
        draw_shape(c, drawing);
        break;
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
        draw_text(c, drawing);
        break;
      case 0x27:
        draw_spans(c, drawing);
        break;
      case 0x29:
        draw_image(c, drawing);
        break;
      default:
        break;
    }
  }

  std::vector<DotPoint> points_of(const Command& c) const {
    std::vector<DotPoint> points;
    points.reserve(c.points.size());
    for (const Point& p : c.points) points.push_back({p.x, p.y});
    return points;
  }

  static std::vector<PointF> as_floats(std::span<const DotPoint> points) {
    std::vector<PointF> out;
    out.reserve(points.size());
    for (const DotPoint& p : points) out.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
    return out;
  }

  // The figure of a polygon or curved path, as its fill and its outline take it.
  std::vector<PointF> figure_of(const Command& c) const {
    const std::vector<DotPoint> points = points_of(c);
    if (c.opcode == 0x26) return flatten_path(points, c.segment_types);
    return as_floats(points);
  }

  void set_clip(const Command& c, std::uint64_t serial) {
    if (serial != 0 && clip_active && clip_serial == serial) return;  // the same clip again
    const DotBox page_box = this->page_box();
    clip_active = true;
    clip_serial = serial;
    if (c.opcode == 0x24) {
      const DotBox r{std::min(c.points[0].x, c.points[1].x), std::min(c.points[0].y, c.points[1].y),
                     std::max(c.points[0].x, c.points[1].x), std::max(c.points[0].y, c.points[1].y)};
      const DotBox box = r.intersect(page_box);
      clip.reset(box);
      for (int y = box.top; y <= box.bottom; ++y) clip.set_span(y, box.left, box.right);
      return;
    }
    const std::vector<PointF> figure = figure_of(c);
    clip.reset(bounds_of(std::span<const PointF>(figure), 1).intersect(page_box));
    const int paint = static_cast<int>(c.value("paint").value_or(0));
    Work spend = budget();
    fill_contours(std::span<const std::vector<PointF>>(&figure, 1), paint == 6 ? FillRule::NonZero : FillRule::EvenOdd,
                  clip, &spend);
    charge(spend.done + figure.size());
  }

  // What the page may still spend on one figure.
  Work budget() const {
    Work w;
    w.budget = work < options.max_page_work ? options.max_page_work - work : 0;
    return w;
  }

  void draw_shape(const Command& c, const Drawing& d) {
    const int paint = static_cast<int>(c.value("paint").value_or(0));
    if (c.opcode == 0x24) {
      const DotPoint a{c.points[0].x, c.points[0].y};
      const DotPoint b{c.points[1].x, c.points[1].y};
      if (paint == 1 || paint == 2) {
        // A filled rectangle covers its corners' dots and those between.
        const DotBox r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        if (!passed_over(r.intersect(area))) {
          mask.reset(r.intersect(area));
          for (int y = mask.box().top; y <= mask.box().bottom; ++y) mask.set_span(y, mask.box().left, mask.box().right);
          paint_fill(mask, d);
        }
      }
      if (paint == 0 || paint == 2) {
        const std::vector<PointF> corners{{static_cast<double>(a.x), static_cast<double>(a.y)},
                                          {static_cast<double>(b.x), static_cast<double>(a.y)},
                                          {static_cast<double>(b.x), static_cast<double>(b.y)},
                                          {static_cast<double>(a.x), static_cast<double>(b.y)}};
        stroke(corners, true, d);
      }
      return;
    }
    const std::vector<PointF> figure = figure_of(c);
    if (figure.empty()) return;
    const DotBox fill = bounds_of(std::span<const PointF>(figure), 1).intersect(area);
    if (paint >= 1 && paint <= 4 && !passed_over(fill)) {
      mask.reset(fill);
      const FillRule rule = (paint == 1 || paint == 3) ? FillRule::EvenOdd : FillRule::NonZero;
      Work spend = budget();
      fill_contours(std::span<const std::vector<PointF>>(&figure, 1), rule, mask, &spend);
      if (!charge(spend.done + figure.size())) return;
      paint_fill(mask, d);
    }
    if (paint == 0 || paint == 3 || paint == 4) {
      stroke(figure, c.value("closed").value_or(0) != 0, d);
    }
  }

  void stroke(const std::vector<PointF>& path, bool closed, const Drawing& d) {
    const Pen pen = pen_of(d.state);
    const DotBox box = bounds_of(std::span<const PointF>(path), stroke_reach(pen)).intersect(area);
    if (passed_over(box)) return;
    outline.reset(box);
    if (outline.box().empty()) return;
    Work spend = budget();
    stroke_path(path, closed, pen, outline, &spend);
    if (!charge(spend.done + path.size())) return;
    paint_solid(outline, d);
  }

  // ---- Painting -----------------------------------------------------------------------------

  // Whether a window drawn again passes over a drawing that reaches only `box`: its dots fall
  // outside the window, the page's account was made when it was first drawn, and what a
  // drawing spends only matters on a page that ran out of work.
  bool passed_over(const DotBox& box) const { return replaying && !ran_out && box.intersect(store).empty(); }

  // The sheet's dots in the stream's frame, whose (0, 0) is the printable area's corner (its
  // raster may keep a window of them).
  DotBox page_box() const {
    return DotBox{-page.origin_x, -page.origin_y, page.width - 1 - page.origin_x, page.height - 1 - page.origin_y};
  }

  bool clipped_out(int x, int y) const { return clip_active && !clip.test(x, y); }

  // Dots x0..x1 of row y cut to those kept: painting skips the rest, once the work of the
  // whole span is counted, so that every window of a page stops where the page does.
  bool kept(int y, int& x0, int& x1) const {
    if (y < store.top || y > store.bottom) return false;
    x0 = std::max(x0, store.left);
    x1 = std::min(x1, store.right);
    return x0 <= x1;
  }

  // Dot (x, y) is kept.
  void put(int x, int y, std::uint8_t rop, Colour pattern, Colour source) {
    if (page.monochrome) {
      pattern = grey_of(pattern);
      source = grey_of(source);
    }
    x -= store.left;
    y -= store.top;
    if (rop == kCopyRop) {
      raster.set(x, y, source);
      return;
    }
    raster.set(x, y, apply_rop(rop, pattern, source, raster.dot(x, y)));
  }

  // The fill's colour at a dot: colour 1, or the selected pattern's dot; nothing for a clear
  // bit of a one-bit pattern in the transparent mode.
  std::optional<Colour> fill_colour(const Drawing& d, int x, int y) const {
    const Colour c1 = colour_of_value(d.state.colour1);
    if (!d.pattern) return c1;
    const Pattern& p = *d.pattern;
    const int px = ((x - d.state.origin_x) % p.size + p.size) % p.size;
    const int py = ((y - d.state.origin_y) % p.size + p.size) % p.size;
    const std::size_t dot = static_cast<std::size_t>(py) * static_cast<std::size_t>(p.size) + static_cast<std::size_t>(px);
    if (p.bits_per_dot == 24) {
      if (3 * dot + 2 >= p.bytes.size()) return c1;
      return Colour{p.bytes[3 * dot + 2], p.bytes[3 * dot + 1], p.bytes[3 * dot]};
    }
    if (dot / 8 >= p.bytes.size()) return c1;
    if ((p.bytes[dot / 8] >> (7 - dot % 8) & 1) != 0) return c1;
    if (d.state.mode == kOpaqueMode) return colour_of_value(d.state.colour2);
    return std::nullopt;
  }

  void fill_span(int y, int x0, int x1, const Drawing& d) {
    if (y < area.top || y > area.bottom) return;
    x0 = std::max(x0, area.left);
    x1 = std::min(x1, area.right);
    if (x1 < x0 || !charge(1 + static_cast<std::uint64_t>(x1 - x0) / 64) || !kept(y, x0, x1)) return;
    for (int x = x0; x <= x1; ++x) {
      if (clipped_out(x, y)) continue;
      const std::optional<Colour> colour = fill_colour(d, x, y);
      if (colour) put(x, y, d.state.rop, *colour, *colour);
    }
  }

  void solid_span(int y, int x0, int x1, const Drawing& d, Colour colour) {
    if (y < area.top || y > area.bottom) return;
    x0 = std::max(x0, area.left);
    x1 = std::min(x1, area.right);
    if (x1 < x0 || !charge(1 + static_cast<std::uint64_t>(x1 - x0) / 64) || !kept(y, x0, x1)) return;
    for (int x = x0; x <= x1; ++x) {
      if (!clipped_out(x, y)) put(x, y, d.state.rop, colour, colour);
    }
  }

  void paint_fill(const DotMask& m, const Drawing& d) {
    for (int y = m.box().top; y <= m.box().bottom; ++y) {
      m.for_each_span(y, [&](int x0, int x1) { fill_span(y, x0, x1, d); });
    }
  }

  void paint_solid(const DotMask& m, const Drawing& d) {
    const Colour colour = colour_of_value(d.state.colour1);
    for (int y = m.box().top; y <= m.box().bottom; ++y) {
      m.for_each_span(y, [&](int x0, int x1) { solid_span(y, x0, x1, d, colour); });
    }
  }

  void draw_spans(const Command& c, const Drawing& d) {
    const DecodedRuns runs = decode_runs(c.data);
    if (!charge(runs.run_count)) return;
    for (const RunRow& row : runs.rows) {
      for (const Run& run : row.runs) fill_span(row.y, run.x0, run.x1, d);
    }
  }

  void draw_text(const Command& c, const Drawing& d) {
    const auto found = fonts.find(d.state.font);
    if (found == fonts.end()) {
      note(c, "text in font " + std::to_string(d.state.font) + ", which is not defined");
      page.missing_glyphs += c.codes.size();
      return;
    }
    const Font& font = found->second;
    const bool resident_command = c.opcode == 0x22 || c.opcode == 0x23;
    if (resident_command != font.resident) {
      note(c, std::string(c.name) + " in font " + std::to_string(d.state.font) + ", which is " +
                  (font.resident ? "a resident font" : "a downloaded font"));
    }
    const int x = static_cast<int>(c.value("x").value_or(0));
    const int y = static_cast<int>(c.value("y").value_or(0));
    const Colour colour = colour_of_value(d.state.colour1);
    std::int64_t pen = 0;
    std::size_t missing = 0;
    for (std::uint16_t code : c.codes) {
      const auto glyph_found = font.glyphs.find(code);
      if (glyph_found == font.glyphs.end()) {
        if (missing++ == 0) {
          note(c, "character " + hex(code, 4) + " has no glyph in font " + std::to_string(d.state.font));
        }
        continue;
      }
      const Glyph& g = glyph_found->second;
      // The pen is held to a range where no sum overflows; that far, nothing is on the page.
      const auto along = static_cast<int>(std::clamp<std::int64_t>(pen + g.ref_x, -(1 << 24), 1 << 24));
      const DotPoint offset = turn(font.quarter, along, g.ref_y);
      const int ox = x + offset.x;
      const int oy = y + offset.y;
      pen += g.cell_width;
      if (font.resident) {
        // The cell's outline: across and down by the font's turn.
        const bool sideways = (font.quarter & 1) != 0;
        const int w = sideways ? g.cell_height : g.cell_width;
        const int h = sideways ? g.cell_width : g.cell_height;
        if (w <= 0 || h <= 0) continue;
        const DotBox cell{ox, oy, ox + w - 1, oy + h - 1};
        if (cell.intersect(area).empty()) continue;
        solid_span(cell.top, cell.left, cell.right, d, colour);
        solid_span(cell.bottom, cell.left, cell.right, d, colour);
        for (int row = std::max(cell.top + 1, area.top); row <= std::min(cell.bottom - 1, area.bottom); ++row) {
          solid_span(row, cell.left, cell.left, d, colour);
          solid_span(row, cell.right, cell.right, d, colour);
        }
        continue;
      }
      if (!g.runs.bounds) continue;
      const RunBounds& b = *g.runs.bounds;
      const DotBox image{ox + b.left, oy + b.top, ox + b.right, oy + b.bottom};
      if (image.intersect(area).empty()) continue;
      if (!charge(g.runs.run_count)) return;
      for (const RunRow& row : g.runs.rows) {
        for (const Run& run : row.runs) solid_span(oy + row.y, ox + run.x0, ox + run.x1, d, colour);
      }
    }
    page.missing_glyphs += missing;
  }

  // A pixel of a decoded row: through the colour table when the image has one, otherwise
  // device values read as grey levels (0 black); 24-bit pixels are blue, green, red.
  static Colour pixel(std::span<const std::uint8_t> row, std::size_t x, int bits, const std::vector<std::uint8_t>& table) {
    unsigned index = 0;
    unsigned top = 255;
    switch (bits) {
      case 24:
        if (3 * x + 2 >= row.size()) return kPaper;
        return Colour{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
      case 1:
        if (x / 8 >= row.size()) return kPaper;
        index = row[x / 8] >> (7 - x % 8) & 1u;
        top = 1;
        break;
      case 4:
        if (x / 2 >= row.size()) return kPaper;
        index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
        top = 15;
        break;
      default:
        if (x >= row.size()) return kPaper;
        index = row[x];
        break;
    }
    if (3 * static_cast<std::size_t>(index) + 2 < table.size()) {
      return Colour{table[3 * index + 2], table[3 * index + 1], table[3 * index]};
    }
    const auto grey = static_cast<std::uint8_t>(index * 255u / top);
    return Colour{grey, grey, grey};
  }

  void draw_image(const Command& c, const Drawing& d) {
    const auto value = [&c](std::string_view name) { return static_cast<int>(c.value(name).value_or(0)); };
    const auto format = static_cast<std::uint8_t>(value("format"));
    const int sw = value("source_width");
    const int sh = value("source_height");
    const int dx = value("dest_x");
    const int dy = value("dest_y");
    const int dw = value("dest_width");
    const int dh = value("dest_height");
    if (dw <= 0 || dh <= 0) return;
    const DotBox dest{dx, dy, dx + dw - 1, dy + dh - 1};
    const DotBox target = area.intersect(dest);
    if (target.empty() || passed_over(target)) return;
    if (sw <= 0 || sh <= 0) return;
    // Block-coded and JPEG data share their format bit and always carry 24-bit pixels; the
    // data's first bytes tell them apart.
    const bool block_or_jpeg = (format & kFormatBlockOrJpeg) != 0;
    const bool jpeg = block_or_jpeg && c.data.size() >= 2 && c.data[0] == 0xFF && c.data[1] == 0xD8;
    const int bits = block_or_jpeg ? 24 : image_bits_per_pixel(format);
    // Destination column i takes source column (i - dx) * sw / dw.
    std::vector<std::size_t> columns;
    columns.reserve(static_cast<std::size_t>(target.right - target.left + 1));
    for (int i = target.left; i <= target.right; ++i) {
      columns.push_back(static_cast<std::size_t>((static_cast<std::int64_t>(i) - dx) * sw / dw));
    }
    int r = 0;
    const Colour c1 = colour_of_value(d.state.colour1);
    const auto draw_row = [&](std::span<const std::uint8_t> row) {
      // Source row r covers destination rows ceil(r dh / sh) .. ceil((r + 1) dh / sh) - 1.
      const std::int64_t first = (static_cast<std::int64_t>(r) * dh + sh - 1) / sh;
      const std::int64_t end = (static_cast<std::int64_t>(r + 1) * dh + sh - 1) / sh;
      ++r;
      for (std::int64_t j = std::max<std::int64_t>(first, target.top - dy); j < end && dy + j <= target.bottom; ++j) {
        const int y = static_cast<int>(dy + j);
        if (!charge(1 + columns.size() / 64)) return;
        int x0 = target.left;
        int x1 = target.right;
        if (!kept(y, x0, x1)) continue;
        for (auto k = static_cast<std::size_t>(x0 - target.left); k <= static_cast<std::size_t>(x1 - target.left); ++k) {
          const int x = target.left + static_cast<int>(k);
          if (clipped_out(x, y)) continue;
          const Colour source = pixel(row, columns[k], bits, c.colour_table);
          Colour third = c1;
          if (d.pattern) {
            const std::optional<Colour> p = fill_colour(d, x, y);
            third = p ? *p : colour_of_value(d.state.colour2);
          }
          put(x, y, d.state.rop, third, source);
        }
      }
    };
    const auto width = static_cast<std::size_t>(sw);
    const auto height = static_cast<std::size_t>(sh);
    std::string problem;
    if (!block_or_jpeg) {
      const ImageCoding coding = (format & kFormatPlanar) != 0 && bits == 24 ? ImageCoding::PlanarRows : ImageCoding::Rows;
      problem = decode_row_records(c.data, image_row_shape(coding, format, sw, sh), draw_row).problem;
    } else {
      // Decoding a block-coded or JPEG row costs more than drawing it: each source row is
      // charged to the page's work too.
      if (!charge(height * (1 + width / 64))) return;
      problem = jpeg ? decode_jpeg_image(c.data, width, height, draw_row).problem
                     : decode_block_image(c.data, width, height, draw_row).problem;
    }
    if (!problem.empty() || static_cast<std::size_t>(r) < height) {
      ++page.images_in_part;
      note(c, "an image whose data does not decode in full: " + std::to_string(r) + " of " + std::to_string(sh) +
                  " rows drawn" + (problem.empty() ? std::string() : " (" + problem + ")"));
    }
  }
};

PageRenderer::PageRenderer(const RenderOptions& options, PageSink sink)
    : impl_(std::make_unique<Impl>(options, std::move(sink))) {}

PageRenderer::PageRenderer(const RenderOptions& options, WindowSink sink)
    : impl_(std::make_unique<Impl>(options, std::move(sink))) {}

void RasterWindows::draw(const DotBox& window, PageRaster& into) {
  into.reset(window.empty() ? 0 : window.right - window.left + 1, window.empty() ? 0 : window.bottom - window.top + 1,
             raster_.dpi());
  const DotBox both = window.intersect(raster_.box());
  if (both.empty()) return;
  const auto from = static_cast<std::size_t>(both.left) * 3;
  const auto to = static_cast<std::size_t>(both.left - window.left) * 3;
  const auto bytes = static_cast<std::size_t>(both.right - both.left + 1) * 3;
  for (int y = both.top; y <= both.bottom; ++y) {
    std::copy_n(raster_.row(y) + from, bytes, into.mutable_row(y - window.top) + to);
  }
}

PageRenderer::~PageRenderer() = default;

void PageRenderer::copy_begins(const CopyStart& start) { impl_->begin_copy(start.copy); }

void PageRenderer::command(const Command& command, int /*copy*/) { impl_->take(command); }

void PageRenderer::copy_ends(const CopyEnd& /*end*/) {
  impl_->release_held();
  impl_->close_page();
}

void PageRenderer::problem(const Problem& /*problem*/) {}

std::size_t PageRenderer::pages() const { return static_cast<std::size_t>(impl_->pages_done); }

std::size_t PageRenderer::commands_outside_pages() const { return impl_->outside_pages; }

RenderedStream render_stream(std::span<const std::uint8_t> bytes, const RenderOptions& options,
                             const DecodeOptions& decode) {
  RenderedStream out;
  PageRenderer renderer(options, [&out](const RenderedPage& page, const PageRaster& raster) {
    out.pages.push_back(page);
    out.rasters.push_back(raster);
  });
  ProblemCollector problems(out.problems);
  ConsumerFanOut both({&renderer, &problems});
  StreamDecoder decoder(both, decode);
  decoder.feed(bytes);
  decoder.finish();
  return out;
}

}  // namespace qumoc
