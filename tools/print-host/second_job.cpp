#include "second_job.h"

#include "page_bands.h"
#include "page_compare.h"
#include "print_document.h"
#include "qumoc/decoder.h"
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"
#include "tool_io.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace print_host {

namespace {

using winplat::testing::DriverModel;

constexpr const char* kProgram = "qumoc-print-host";
constexpr char16_t kPrinter[] = u"QUMO-C B Demo";
constexpr std::u16string_view kWatermarkFile = u"C:\\demo\\watermark.ovl";
constexpr std::u16string_view kStampText = u"DEMO COPY";

// The watermark as the user interface records it: a box and a word in one colour that the
// document does not use, so that its dots can be told from the page's.
constexpr COLORREF kWatermarkColour = RGB(160, 64, 255);
constexpr int kWatermarkBox[4] = {0, 0, 239, 119};  // left, top, right, bottom
// The tile's size (dots) and the gaps between tiles (tenths of a millimetre).
constexpr SHORT kTileWidth = 900;
constexpr SHORT kTileHeight = 450;
constexpr SHORT kTileGap = 200;

// A cell against its page: the right page in its cell leaves at most this share of the ink
// unmatched (scaling moves a line by a dot, glyphs shrink to other shapes), another page or a
// blank cell far more.
constexpr double kCellBound = 0.08;
constexpr int kTolerance = 64;
// The paper's corner lies at most this far left of and above the printable area (dots).
constexpr int kMarginBound = 300;

bool near(qumoc::Colour c, COLORREF want) {
  return std::abs(int{c.red} - int{GetRValue(want)}) <= kTolerance &&
         std::abs(int{c.green} - int{GetGValue(want)}) <= kTolerance &&
         std::abs(int{c.blue} - int{GetBValue(want)}) <= kTolerance;
}

bool inked(qumoc::Colour c) {
  return c.red < 255 - kTolerance || c.green < 255 - kTolerance || c.blue < 255 - kTolerance;
}

DRIVER_DEVMODE& dm(std::vector<BYTE>& record) { return *reinterpret_cast<DRIVER_DEVMODE*>(record.data()); }


void set_text(WCHAR* field, std::size_t size, std::u16string_view text) {
  std::fill(field, field + size, u'\0');
  text.copy(field, std::min(text.size(), size - 1));
}

std::string failed_call(const char* call) { return std::string(call) + " failed with error " + std::to_string(GetLastError()); }

// Records the watermark render file through the driver, as the watermark page does: a job in
// overlay recording mode whose one page is the watermark. Empty, or what failed.
std::string record_watermark(std::vector<BYTE> record) {
  // The folder the render file goes into, as the watermark page makes it.
  CreateDirectoryW(u"C:\\demo", nullptr);
  dm(record).dmpOverlay = 1;
  dm(record).dmpOverlayMode = 2;
  set_text(dm(record).dmpOverlayFile, std::size(dm(record).dmpOverlayFile), kWatermarkFile);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  if (dc == nullptr) return failed_call("CreateDCW (watermark)");
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Watermark";
  std::string failure;
  if (StartDocW(dc, &doc) <= 0) failure = failed_call("StartDocW (watermark)");
  if (failure.empty() && StartPage(dc) <= 0) failure = failed_call("StartPage (watermark)");
  if (failure.empty()) {
    HBRUSH brush = CreateSolidBrush(kWatermarkColour);
    HGDIOBJ old_brush = SelectObject(dc, reinterpret_cast<HGDIOBJ>(brush));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    if (!Rectangle(dc, kWatermarkBox[0], kWatermarkBox[1], kWatermarkBox[2] + 1, kWatermarkBox[3] + 1)) {
      failure = failed_call("Rectangle (watermark)");
    }
    HFONT font = CreateFontW(-100, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"DejaVu Sans");
    HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
    SetBkMode(dc, TRANSPARENT);  // the page under the word stays as it is
    SetTextColor(dc, kWatermarkColour);
    if (failure.empty() && !TextOutW(dc, kWatermarkBox[2] + 60, kWatermarkBox[1], u"DRAFT", 5)) {
      failure = failed_call("TextOutW (watermark)");
    }
    SelectObject(dc, old_font);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
    DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
    if (EndPage(dc) <= 0 && failure.empty()) failure = failed_call("EndPage (watermark)");
  }
  if (EndDoc(dc) <= 0 && failure.empty()) failure = failed_call("EndDoc (watermark)");
  DeleteDC(dc);
  if (failure.empty() && GetFileAttributesW(std::u16string(kWatermarkFile).c_str()) == INVALID_FILE_ATTRIBUTES) {
    failure = "the watermark render file was not written";
  }
  return failure;
}

// Two pages to a sheet, the stamp at the top centre of each page, the watermark tiled over
// every sheet, the last sheet first: the settings as the pages of settings leave them.
std::vector<BYTE> second_job_settings(std::vector<BYTE> record) {
  DRIVER_DEVMODE& d = dm(record);
  d.dmpNup = 1;
  d.dmpNupAcross = 2;
  d.dmpNupDown = 1;
  d.dmpNupOrder = 4;  // left cell first
  d.dmpStampUser = 1;
  d.dmpStampPosition = 2;
  set_text(d.dmpStampUserText, std::size(d.dmpStampUserText), kStampText);
  d.dmpWatermark = 1;
  d.dmpWatermarkPages = 1;
  d.dmpWatermarkTile = 1;
  d.dmpWatermarkPosition = 7;
  d.dmpWatermarkCx = kTileWidth;
  d.dmpWatermarkCy = kTileHeight;
  d.dmpWatermarkTileGapX = kTileGap;
  d.dmpWatermarkTileGapY = kTileGap;
  set_text(d.dmpOverlayFile, std::size(d.dmpOverlayFile), kWatermarkFile);
  d.dmpOutputFlagR = 1;
  return record;
}

// The last record the print log holds, or empty.
std::string last_log_line(const winplat::testing::MachineRoot& root, const std::u16string& file_name) {
  if (file_name.empty()) return {};
  std::ifstream in(root.host_path_of(u"C:\\WINDOWS\\temp\\Printlog\\" + file_name), std::ios::binary);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) last = line;
  }
  return last;
}

// The watermark's tiles on a sheet laid as the tiles are: the boxes of the render file found
// on a lattice of the tile's size plus the gaps, starting at the paper's corner.
struct Tiling {
  bool found = false;  // a whole box of the watermark was found on the sheet
  int phase_x = 0;     // the lattice's first column and row, from the printable area's corner
  int phase_y = 0;
  int expected = 0;  // lattice places whose box lies whole on the sheet
  int present = 0;   // of them, showing the watermark's colour inside the box
  int between = 0;   // probes half way between boxes across that show it (none should)
};

// The dots of a sheet, laid as the cells lie, in the watermark's colour: one bit a dot, gathered
// a row at a time as the sheet is read.
class WatermarkDots {
 public:
  WatermarkDots(int width, int height)
      : width_(std::max(width, 0)), height_(std::max(height, 0)), words_((static_cast<std::size_t>(width_) + 63) / 64),
        bits_(words_ * static_cast<std::size_t>(height_), 0) {}
  int width() const { return width_; }
  int height() const { return height_; }
  void add_row(int y, const std::uint8_t* row) {
    if (y < 0 || y >= height_) return;
    std::uint64_t* words = bits_.data() + static_cast<std::size_t>(y) * words_;
    for (int x = 0; x < width_; ++x, row += 3) {
      // Paper is far from the watermark's colour.
      if ((row[0] & row[1] & row[2]) == 0xFF) continue;
      if (near(qumoc::Colour{row[0], row[1], row[2]}, kWatermarkColour)) {
        words[static_cast<std::size_t>(x) / 64] |= std::uint64_t{1} << (x % 64);
      }
    }
  }
  bool marked(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return (bits_[static_cast<std::size_t>(y) * words_ + static_cast<std::size_t>(x) / 64] >> (x % 64) & 1) != 0;
  }

 private:
  int width_ = 0;
  int height_ = 0;
  std::size_t words_ = 0;
  std::vector<std::uint64_t> bits_;
};

Tiling find_tiles(const WatermarkDots& sheet, int step_x, int step_y) {
  Tiling t;
  const int bw = kWatermarkBox[2] - kWatermarkBox[0] + 1;
  const int bh = kWatermarkBox[3] - kWatermarkBox[1] + 1;
  const auto mark = [&](int x, int y) { return sheet.marked(x, y); };
  // A box's top-left corner: its colour to near the box's far corners (edges may fall a dot
  // or two apart), none left of or above it nor just past its far edges. Anywhere on the
  // sheet: a page's images may cover the first tiles.
  int cx = -1;
  int cy = -1;
  for (int y = 1; y < sheet.height() && cx < 0; ++y) {
    for (int x = 1; x < sheet.width(); ++x) {
      if (mark(x, y) && !mark(x - 1, y) && !mark(x, y - 1) && mark(x + bw - 4, y) && mark(x, y + bh - 4) &&
          mark(x + bw - 4, y + bh - 4) && !mark(x + bw + 3, y) && !mark(x, y + bh + 3)) {
        cx = x;
        cy = y;
        break;
      }
    }
  }
  if (cx < 0) return t;
  t.found = true;
  t.phase_x = cx - step_x * ((cx + step_x - 1) / step_x);
  t.phase_y = cy - step_y * ((cy + step_y - 1) / step_y);
  for (int y = t.phase_y; y + bh <= sheet.height(); y += step_y) {
    if (y < 0) continue;
    for (int x = t.phase_x; x + bw <= sheet.width(); x += step_x) {
      if (x < 0) continue;
      ++t.expected;
      const int probes[5][2] = {{x + bw / 2, y + bh / 2}, {x + 4, y + 4}, {x + bw - 5, y + 4}, {x + 4, y + bh - 5}, {x + bw - 5, y + bh - 5}};
      if (std::any_of(std::begin(probes), std::end(probes), [&](const int* p) { return mark(p[0], p[1]); })) ++t.present;
      // Past the tile's width, in the gap before the next tile.
      if (mark(x + kTileWidth + (step_x - kTileWidth) / 2, y + bh / 2)) ++t.between;
    }
  }
  return t;
}

// Stamp strings per sheet of the stream: resident-font strings whose codes are the stamp's.
std::vector<int> stamps_per_sheet(const std::vector<BYTE>& stream) {
  const qumoc::Stream decoded = qumoc::decode_stream(stream);
  const std::vector<std::uint16_t> want(kStampText.begin(), kStampText.end());
  std::vector<int> out;
  for (const qumoc::Copy& copy : decoded.copies) {
    for (const qumoc::Command& c : copy.commands) {
      if (c.name == "page start") out.push_back(0);
      if (c.name == "string, resident font" && c.codes == want && !out.empty()) ++out.back();
    }
  }
  return out;
}

}  // namespace

std::vector<SheetBox> two_up_cells(int page_width, int page_height, int sheet_width, int sheet_height, int* percent) {
  // Each half less seven dots across and two down; the largest whole percentage that fits.
  const int box_w = sheet_width / 2 - 7;
  const int box_h = sheet_height - 2;
  const int py = box_h * 100 / page_height;
  const int px = box_w * 100 / page_width;
  const int s = std::min(px, py);
  const int fw = s * page_width / 100;
  const int fh = s * page_height / 100;
  const int ox = (box_w - fw) / 2;
  const int oy = (box_h - fh) / 2;
  if (percent != nullptr) *percent = s;
  const int half = sheet_width / 2;
  return {SheetBox{ox + 1, oy + 1, ox + fw, oy + fh}, SheetBox{half + ox + 6, oy + 1, half + ox + 6 + fw - 1, oy + fh}};
}

namespace {

PlacementGrid placement_grid(const SheetBox& box, int sheet_width, int sheet_height, int sheet_dpi, int grid_dpi,
                             int page_width, int page_height) {
  PlacementGrid g;
  g.box = box;
  g.usable = box.width() > 0 && box.height() > 0 && page_width > 0 && page_height > 0;
  if (!g.usable) return g;
  g.step = std::max(1, sheet_dpi / std::max(1, grid_dpi));
  g.width = (box.width() + g.step - 1) / g.step;
  g.height = (box.height() + g.step - 1) / g.step;
  g.x0 = std::max(box.left, 0);
  g.x1 = std::min(box.right, sheet_width - 1);
  g.y0 = std::max(box.top, 0);
  g.y1 = std::min(box.bottom, sheet_height - 1);
  return g;
}

void keep_darkest(qumoc::Colour& into, qumoc::Colour c) {
  into = qumoc::Colour{std::min(into.red, c.red), std::min(into.green, c.green), std::min(into.blue, c.blue)};
}

}  // namespace

SheetSide::SheetSide(const SheetBox& box, int sheet_width, int sheet_height, int sheet_dpi, int page_width,
                     int page_height, const PlacementOptions& options)
    : grid_(placement_grid(box, sheet_width, sheet_height, sheet_dpi, options.grid_dpi, page_width, page_height)),
      overlay_(options.overlay) {
  if (!grid_.usable) return;
  const PlacementGrid& g = grid_;
  printed_.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  skip_.assign(printed_.size(), false);
  // Grid dots reaching beyond the sheet are left out.
  for (int gy = 0; gy < g.height; ++gy) {
    for (int gx = 0; gx < g.width; ++gx) {
      const int left = box.left + gx * g.step;
      const int top = box.top + gy * g.step;
      if (left < g.x0 || top < g.y0 || std::min(left + g.step - 1, box.right) > g.x1 ||
          std::min(top + g.step - 1, box.bottom) > g.y1) {
        skip_[g.at(gx, gy)] = true;
      }
    }
  }
}

void SheetSide::add_row(int y, const std::uint8_t* sheet_row) {
  const PlacementGrid& g = grid_;
  if (!g.usable || y < g.y0 || y > g.y1) return;
  // Dots under the overlay leave their grid dot out.
  const int gy = (y - g.box.top) / g.step;
  const std::uint8_t* row = sheet_row + static_cast<std::size_t>(g.x0) * 3;
  for (int x = g.x0; x <= g.x1; ++x, row += 3) {
    if (row[0] == 0xFF && row[1] == 0xFF && row[2] == 0xFF) continue;
    const int gx = (x - g.box.left) / g.step;
    const qumoc::Colour c{row[0], row[1], row[2]};
    if (overlay_ && overlay_(c)) {
      skip_[g.at(gx, gy)] = true;
      continue;
    }
    keep_darkest(printed_[g.at(gx, gy)], c);
  }
}

PageSide::PageSide(const SheetBox& box, int sheet_width, int sheet_height, int sheet_dpi, int page_width,
                   int page_height, int grid_dpi)
    : grid_(placement_grid(box, sheet_width, sheet_height, sheet_dpi, grid_dpi, page_width, page_height)),
      page_height_(page_height) {
  if (!grid_.usable) return;
  const PlacementGrid& g = grid_;
  wanted_.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
  // The page scaled into the box: page dot (x, y) lands on box dot (x * W / w, y * H / h).
  // Only the part of the page that lands on the sheet (and a grid dot around it) is read.
  const auto page_at = [](int box_dot, int box_size, int page_size) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(box_dot) * page_size / box_size, 0, page_size - 1));
  };
  px0_ = page_at(g.x0 - box.left - g.step, box.width(), page_width);
  px1_ = page_at(g.x1 - box.left + g.step + 1, box.width(), page_width);
  py0_ = page_at(g.y0 - box.top - g.step, box.height(), page_height);
  py1_ = page_at(g.y1 - box.top + g.step + 1, box.height(), page_height);
  for (int x = px0_; x <= px1_; ++x) {
    grid_column_.push_back(static_cast<int>(static_cast<long long>(x) * box.width() / page_width) / g.step);
  }
}

void PageSide::add_row(int y, const std::uint8_t* page_row) {
  const PlacementGrid& g = grid_;
  if (!g.usable || y < py0_ || y > py1_) return;
  const std::uint8_t* row = page_row + static_cast<std::size_t>(px0_) * 3;
  const int gy = static_cast<int>(static_cast<long long>(y) * g.box.height() / page_height_) / g.step;
  for (int x = px0_; x <= px1_; ++x, row += 3) {
    if (row[0] == 0xFF && row[1] == 0xFF && row[2] == 0xFF) continue;
    const int gx = grid_column_[static_cast<std::size_t>(x - px0_)];
    keep_darkest(wanted_[g.at(gx, gy)], qumoc::Colour{row[0], row[1], row[2]});
  }
}

Placement match_sides(const SheetSide& sheet, const PageSide& page, const PlacementOptions& options) {
  Placement best;
  const PlacementGrid& g = sheet.grid();
  if (!g.usable) return best;
  const int gw = g.width;
  const int gh = g.height;
  const int step = g.step;
  const SheetBox& box = g.box;
  const std::vector<qumoc::Colour>& printed = sheet.printed();
  const std::vector<qumoc::Colour>& wanted = page.wanted();
  std::vector<bool> skip = sheet.skip();
  for (const SheetBox& e : options.excluded) {
    for (int gy = std::max(0, (e.top - box.top) / step); gy < gh && box.top + gy * step <= e.bottom; ++gy) {
      for (int gx = std::max(0, (e.left - box.left) / step); gx < gw && box.left + gx * step <= e.right; ++gx) {
        if (box.left + (gx + 1) * step > e.left && box.top + (gy + 1) * step > e.top) skip[g.at(gx, gy)] = true;
      }
    }
  }
  const auto at = [&g](int x, int y) { return g.at(x, y); };
  const auto close = [&](qumoc::Colour a, qumoc::Colour b) {
    return std::abs(int{a.red} - int{b.red}) <= options.tolerance &&
           std::abs(int{a.green} - int{b.green}) <= options.tolerance &&
           std::abs(int{a.blue} - int{b.blue}) <= options.tolerance;
  };
  const auto ink = [&](qumoc::Colour c) {
    return c.red < 255 - options.tolerance || c.green < 255 - options.tolerance || c.blue < 255 - options.tolerance;
  };
  // Whether grid dot (x, y) of `in` has a dot within one of it close to colour c.
  const auto has_near = [&](const std::vector<qumoc::Colour>& in, int x, int y, qumoc::Colour c) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= gw || ny >= gh) continue;
        if (close(in[at(nx, ny)], c)) return true;
      }
    }
    return false;
  };
  bool first = true;
  for (int sy = -options.slack; sy <= options.slack; ++sy) {
    for (int sx = -options.slack; sx <= options.slack; ++sx) {
      Placement p;
      p.shift_x = sx;
      p.shift_y = sy;
      for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
          // Printed grid dot (x, y) stands against wanted (x - sx, y - sy).
          const int wx = x - sx;
          const int wy = y - sy;
          if (skip[at(x, y)] || wx < 0 || wy < 0 || wx >= gw || wy >= gh) continue;
          const qumoc::Colour got = printed[at(x, y)];
          const qumoc::Colour want = wanted[at(wx, wy)];
          if (ink(got)) {
            ++p.inked;
            if (!has_near(wanted, wx, wy, got)) ++p.unmatched;
          }
          if (ink(want)) {
            ++p.inked;
            // The printed side's neighbours, left out ones counting as matched (the overlay
            // may hide the page there).
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy) {
              for (int dx = -1; dx <= 1 && !found; ++dx) {
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= gw || ny >= gh) continue;
                found = skip[at(nx, ny)] || close(printed[at(nx, ny)], want);
              }
            }
            if (!found) ++p.unmatched;
          }
        }
      }
      if (first || p.unmatched * std::max<std::size_t>(best.inked, 1) < best.unmatched * std::max<std::size_t>(p.inked, 1)) {
        best = p;
        first = false;
      }
    }
  }
  return best;
}

Placement match_placed_page(const qumoc::PageRaster& sheet, const SheetBox& box, const qumoc::PageRaster& page,
                            const PlacementOptions& options) {
  SheetSide printed(box, sheet.width(), sheet.height(), sheet.dpi(), page.width(), page.height(), options);
  PageSide wanted(box, sheet.width(), sheet.height(), sheet.dpi(), page.width(), page.height(), options.grid_dpi);
  if (!printed.grid().usable) return Placement{};
  for (int y = std::max(box.top, 0); y <= std::min(box.bottom, sheet.height() - 1); ++y) printed.add_row(y, sheet.row(y));
  for (int y = 0; y < page.height(); ++y) wanted.add_row(y, page.row(y));
  return match_sides(printed, wanted, options);
}

qumoc::PageRaster turned_sheet(const qumoc::PageRaster& printed) {
  return application_page(printed, PageFrame{printed.height(), printed.width(), 90});
}

int run_second_job(const std::string& out_dir, int dpi) {
  std::printf("second job: the same pages 2-up, a header stamp, a tiled watermark, last sheet first, on model B\n");
  try {
    winplat::testing::MachineRoot root;
    const winplat::testing::DriverPackage package = winplat::testing::driver_package(DriverModel::B);
    root.install_driver(package, kPrinter);
    const std::vector<BYTE> defaults = print_host::a4_defaults(root, kPrinter, package.constraint_engine_name);
    if (defaults.empty()) {
      std::fprintf(stderr, "%s: second job: the printer's default settings could not be had\n", kProgram);
      return tool_io::kExitFailed;
    }
    const std::string recorded = record_watermark(defaults);
    if (!recorded.empty()) {
      std::fprintf(stderr, "%s: second job: %s\n", kProgram, recorded.c_str());
      return tool_io::kExitFailed;
    }
    const PrintedDocument printed =
        print_document(root, kPrinter, second_job_settings(defaults), kDocumentPages, u"Demo, second job");
    if (!printed.failure.empty()) {
      std::fprintf(stderr, "%s: second job: %s\n", kProgram, printed.failure.c_str());
      return tool_io::kExitFailed;
    }
    const std::string job_file = out_dir + "/second-job.qumoc";
    if (!tool_io::write_file(kProgram, job_file.c_str(), printed.stream)) return tool_io::kExitUsage;

    // What printing freed goes back to the system before a sheet's raster is drawn beside it.
    malloc_trim(0);
    const int want_sheets = (kDocumentPages + 1) / 2;
    int percent = 0;
    // The two pages share the paper the one page had, turned a quarter: its printable area
    // laid across.
    const std::vector<SheetBox> cells = two_up_cells(printed.geometry.width, printed.geometry.height,
                                                     printed.geometry.height, printed.geometry.width, &percent);
    // The stamp's character height at the cell's scale (88 dots at full size, 68 % for two
    // pages to a sheet); its band at the cell's top is left out of the cell's comparison.
    const int stamp_height = 88 * 68 / 100;
    const std::vector<int> stamps = stamps_per_sheet(printed.stream);
    PlacementOptions placement;
    placement.tolerance = kTolerance;
    placement.overlay = [](qumoc::Colour c) { return near(c, kWatermarkColour); };
    const PageGeometry& g = printed.geometry;

    // Each reference page as its cells want it, drawn band by band once for the sheets'
    // size: wanted[page - 1][cell].
    std::vector<std::vector<PageSide>> wanted;
    int wanted_for[3] = {-1, -1, -1};  // the sheet's width, height and resolution they are for
    const auto want_pages = [&](int sheet_width, int sheet_height, int sheet_dpi) {
      if (wanted_for[0] == sheet_width && wanted_for[1] == sheet_height && wanted_for[2] == sheet_dpi) return;
      wanted.clear();
      ReferenceBands reference(g, 1);
      for (int page = 1; page <= kDocumentPages; ++page) {
        std::vector<PageSide> sides;
        for (const SheetBox& box : cells) {
          sides.emplace_back(box, sheet_width, sheet_height, sheet_dpi, g.width, g.height, placement.grid_dpi);
        }
        reference.set_page(page);
        digest_page(reference.page(), 0, Reduce::Nothing, {}, [&sides](int y, const std::uint8_t* row) {
          for (PageSide& side : sides) side.add_row(y, row);
        });
        wanted.push_back(std::move(sides));
      }
      wanted_for[0] = sheet_width;
      wanted_for[1] = sheet_height;
      wanted_for[2] = sheet_dpi;
    };

    // The sheets one at a time, as the renderer draws them, each checked and written before
    // the next is drawn.
    std::vector<std::string> failures;
    std::vector<std::string> sheet_lines;
    std::vector<qumoc::Problem> problems;
    bool unwritable = false;
    int sheet_count = 0;
    const qumoc::RenderOptions options;
    // Each sheet is drawn a window at a time, as its bands are read: none is held whole.
    qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& drawn, qumoc::PageWindows& windows) {
      const int k = sheet_count++;
      if (k >= want_sheets || unwritable) return;
      // The printer draws the sheet in its own orientation: lay it across as the cells are.
      const bool turn = drawn.width < drawn.height;
      const PageFrame frame = turn ? PageFrame{drawn.height, drawn.width, 90} : PageFrame{drawn.width, drawn.height, 0};
      const BandedPage sheet = printed_bands(windows, drawn.width, drawn.height, drawn.dpi, frame);
      want_pages(sheet.width, sheet.height, drawn.dpi);
      // Sheets come last first: printed sheet k holds the document's sheet (S - k).
      const int first_page = 2 * (want_sheets - 1 - k) + 1;
      std::vector<SheetSide> sides;
      std::vector<SheetBox> headers;
      for (const SheetBox& box : cells) {
        sides.emplace_back(box, sheet.width, sheet.height, drawn.dpi, g.width, g.height, placement);
        headers.push_back(SheetBox{box.left, box.top, box.right, box.top + stamp_height + 2});
      }
      // Ink that is not the watermark's: below the header of a blank cell (none wanted), and
      // in each cell's header (the stamp).
      std::size_t blank_ink[2] = {0, 0};
      std::size_t stamp_ink[2] = {0, 0};
      const auto count_ink = [&](const std::uint8_t* row, const SheetBox& box, std::size_t& count) {
        for (int x = std::max(0, box.left); x <= box.right && x < sheet.width; ++x) {
          const std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
          const qumoc::Colour c{p[0], p[1], p[2]};
          if (inked(c) && !near(c, kWatermarkColour)) ++count;
        }
      };
      WatermarkDots marks(sheet.width, sheet.height);
      const PageDigest digest = digest_page(sheet, dpi, Reduce::Picture, {}, [&](int y, const std::uint8_t* row) {
        marks.add_row(y, row);
        for (std::size_t cell = 0; cell < cells.size(); ++cell) {
          sides[cell].add_row(y, row);
          const SheetBox& box = cells[cell];
          const SheetBox& header = headers[cell];
          if (y >= header.top && y <= header.bottom) count_ink(row, box, stamp_ink[cell]);
          if (y > header.bottom && y <= box.bottom) count_ink(row, box, blank_ink[cell]);
        }
      });
      const std::string png = out_dir + "/sheet-" + std::to_string(k + 1) + ".png";
      const qumoc::PngWritten written = qumoc::write_png(png, digest.picture, dpi);
      if (!written.ok) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, png.c_str(), written.error.c_str());
        unwritable = true;
        return;
      }
      std::string line = "sheet " + std::to_string(k + 1) + ":";
      for (int cell = 0; cell < 2; ++cell) {
        const int page = first_page + cell;
        const auto c = static_cast<std::size_t>(cell);
        placement.excluded = {headers[c]};
        if (page > kDocumentPages) {
          // A blank cell: nothing but the watermark (and its stamp band) on it.
          line += " blank cell";
          if (blank_ink[c] > 0) {
            failures.push_back("sheet " + std::to_string(k + 1) + ": its blank cell holds " +
                               std::to_string(blank_ink[c]) + " dots of ink");
          }
          continue;
        }
        const Placement right = match_sides(sides[c], wanted[static_cast<std::size_t>(page - 1)][c], placement);
        double other_best = 1.0;
        for (int other = 1; other <= kDocumentPages; ++other) {
          if (other == page) continue;
          other_best = std::min(other_best,
                                match_sides(sides[c], wanted[static_cast<std::size_t>(other - 1)][c], placement).share());
        }
        char text[160];
        std::snprintf(text, sizeof text, " page %d (%.1f%% of ink unmatched, other pages %.0f%% at best)", page,
                      100.0 * right.share(), 100.0 * other_best);
        line += text;
        if (right.share() > kCellBound || other_best <= kCellBound) {
          failures.push_back("sheet " + std::to_string(k + 1) + ", cell " + std::to_string(cell + 1) +
                             ": does not hold page " + std::to_string(page) + " as drawn");
        }
        if (stamp_ink[c] == 0) {
          failures.push_back("sheet " + std::to_string(k + 1) + ", cell " + std::to_string(cell + 1) + ": no stamp in its header");
        }
      }
      // The tiles step by the tile's size plus the gap (tenths of a millimetre at the sheet's
      // resolution) and start at the paper's corner, a margin left of and above the
      // printable area.
      const int step_x = kTileWidth + kTileGap * drawn.dpi / 254;
      const int step_y = kTileHeight + kTileGap * drawn.dpi / 254;
      const Tiling tiles = find_tiles(marks, step_x, step_y);
      char tiled[160];
      std::snprintf(tiled, sizeof tiled, "; watermark %d of %d tiles, lattice from (%d, %d)", tiles.present, tiles.expected,
                    tiles.phase_x, tiles.phase_y);
      line += tiled;
      sheet_lines.push_back(line + " -> " + png);
      const std::string at_sheet = "sheet " + std::to_string(k + 1) + ": ";
      if (!tiles.found) {
        failures.push_back(at_sheet + "no watermark tile");
      } else {
        if (tiles.phase_x < -kMarginBound || tiles.phase_y < -kMarginBound) {
          failures.push_back(at_sheet + "the watermark's tiles do not start at the paper's corner");
        }
        if (tiles.present * 10 < tiles.expected * 9 || tiles.between > 0) {
          failures.push_back(at_sheet + "the watermark's tiles are not where the tiling puts them");
        }
      }
      if (static_cast<std::size_t>(k) < stamps.size() && stamps[static_cast<std::size_t>(k)] == 0) {
        failures.push_back("sheet " + std::to_string(k + 1) + ": the stream draws no stamp");
      }
    });
    qumoc::ProblemCollector collector(problems);
    qumoc::ConsumerFanOut both({&renderer, &collector});
    qumoc::StreamDecoder decoder(both);
    decoder.feed(printed.stream);
    decoder.finish();

    std::printf("printed %d pages on %d sheets, %zu bytes: %s\n", kDocumentPages, sheet_count, printed.stream.size(),
                job_file.c_str());
    const std::string log_line = last_log_line(root, package.log_file_name);
    if (!log_line.empty()) std::printf("print log: %s\n", log_line.c_str());
    if (unwritable) return tool_io::kExitUsage;
    std::vector<std::string> stream_failures;
    if (!problems.empty()) stream_failures.push_back("the stream has problems: " + problems[0].message);
    if (sheet_count != want_sheets) {
      stream_failures.push_back("the stream holds " + std::to_string(sheet_count) + " sheets, not " +
                                std::to_string(want_sheets));
    }
    failures.insert(failures.begin(), stream_failures.begin(), stream_failures.end());
    for (const std::string& line : sheet_lines) std::printf("%s\n", line.c_str());
    std::string drawn;
    for (const int count : stamps) drawn += (drawn.empty() ? "" : ", ") + std::to_string(count);
    std::printf("pages at %d %% in cells of %d x %d dots; the stamp's string sent %s times on the sheets\n", percent,
                cells[0].width(), cells[0].height(), drawn.c_str());
    for (const std::string& f : failures) std::fprintf(stderr, "%s: second job: %s\n", kProgram, f.c_str());
    return failures.empty() ? tool_io::kExitDone : tool_io::kExitFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: second job: %s\n", kProgram, error.what());
  }
  return tool_io::kExitFailed;
}

}  // namespace print_host
