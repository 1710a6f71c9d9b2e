// The demo's document through the whole printing path under the settings a person can choose
// (both models, each resolution and colour mode, N-up 2 and 4, two-sided, booklet, poster)
// and under the device data profiles a service technician installs (production, minimal,
// alternate switches, tiny memory). The oracle is differential: a profile changes only how the content
// is sent, so each profile's printed pages must equal the production file's, dot for dot at
// a reduced resolution; and a one-up production job prints as the memory DC draws the same
// pages; booklet halves and poster tiles hold the memory DC's pages scaled where the sheet's
// layout puts them.
#include "description.h"
#include "page_compare.h"
#include "print_document.h"
#include "printing.h"
#include "second_job.h"
#include "qumoc/render.h"
#include "switch_names.h"

#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Matrix";
constexpr SHORT kA6 = 70;  // fed short edge first: printed unturned
constexpr SHORT kA5 = 11;  // fed long edge first: a portrait page is turned a quarter
// Reduced resolution of every comparison, and how far apart a colour may be.
constexpr int kCompareDpi = 75;
constexpr int kTolerance = 64;
// An imposed page against the memory DC's page scaled into its place: the share of ink dots
// (on a 50 dpi grid) without a match within a grid dot. In place, a booklet half leaves under
// 1 % unmatched and a poster tile up to about 12 % (the printer draws glyphs and hatches at the
// enlarged size rather than enlarging the page's dots); another page of the document leaves
// over 80 %.
constexpr double kPlacementBound = 0.15;

DWORD bit_named(std::span<const devdata::BitName> names, const char* name) {
  for (const auto& n : names) {
    if (std::string(n.name) == name) return n.bit;
  }
  ADD_FAILURE() << "no switch " << name;
  return 0;
}

// A device data profile: a change to the model's production description.
struct Profile {
  const char* name;
  std::function<void(devdata::Description&)> change;
  // The driver screens the images of a monochrome job into black and white dots, where the
  // printer draws greys: the same picture, not the same dots.
  bool screens_mono_images = false;
};

const std::vector<Profile>& alternate_profiles() {
  static const std::vector<Profile> profiles = {
      // Every optional drawing and image feature off; the job attribute items and the print
      // log stay, since they do not draw.
      {"minimal",
       [](devdata::Description& d) {
         for (const char* name : {"span_direct", "thin_mark", "grey_level_mark", "reduce_fast_path",
                                  "small_polygon_test", "image_batching"}) {
           d.rendering_switches &= ~bit_named(devdata::rendering_switch_names(), name);
         }
         // All drawing flags off but the edge adjustment: without it the driver hands an
         // outlined rectangle on one dot wider and taller (right and bottom taken as the
         // last dot), which changes what prints, not only how it is sent.
         d.rendering_flags &= bit_named(devdata::rendering_flag_names(), "edge_adjust");
         d.image_switches &= ~(bit_named(devdata::image_switch_names(), "grey_analysis") |
                               bit_named(devdata::image_switch_names(), "grey_rule") |
                               bit_named(devdata::image_switch_names(), "block_codec"));
       }},
      // The other side of each branch switch: clips converted to rectangles, no batching, no
      // fast path, the driver's own halftoning, the self-touch test off.
      {"alternate switches",
       [](devdata::Description& d) {
         d.rendering_flags &= ~bit_named(devdata::rendering_flag_names(), "clip_as_polygons");
         d.rendering_flags |= bit_named(devdata::rendering_flag_names(), "no_self_touch_test");
         d.rendering_switches &= ~(bit_named(devdata::rendering_switch_names(), "image_batching") |
                                   bit_named(devdata::rendering_switch_names(), "reduce_fast_path"));
         d.rendering_switches |= bit_named(devdata::rendering_switch_names(), "driver_halftone");
       },
       true},
      // Budgets so small that the printer's caches are emptied and objects sent again.
      {"tiny memory",
       [](devdata::Description& d) {
         d.memory = {devdata::MemoryRow{65536, 65536, 8192, 4096, 65536, 0}};
       }},
  };
  return profiles;
}

// The model's production device data file changed by the profile, written into the root.
std::filesystem::path profile_file(const MachineRoot& root, const winplat::testing::DriverPackage& package,
                                   const Profile& profile) {
  std::filesystem::path desc = package.device_data;
  desc.replace_extension(".desc");
  std::ifstream in(desc);
  std::stringstream text;
  text << in.rdbuf();
  devdata::Description d;
  std::string error;
  EXPECT_TRUE(devdata::parse_description(text.str(), d, error)) << error;
  profile.change(d);
  std::vector<BYTE> file;
  EXPECT_TRUE(devdata::build_device_data(d, file, error)) << profile.name << ": " << error;
  const std::filesystem::path out = root.host_path() / (std::string("profile-") + std::to_string(file.size()) + ".dat");
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                             static_cast<std::streamsize>(file.size()));
  return out;
}

enum class Imposition { none, booklet, poster4 };

struct Settings {
  const char* name;
  DriverModel model;
  SHORT dpi;
  SHORT colour;  // 2 colour, 1 mono
  SHORT paper;
  int nup;       // 1, 2 or 4
  SHORT duplex;  // 1 one-sided, 2 long edge
  unsigned profiles;        // bits of alternate_profiles() printed besides production
  bool against_reference;   // a one-up job also compared with the memory DC's drawing
  Imposition imposition;
};

std::ostream& operator<<(std::ostream& os, const Settings& s) { return os << s.name; }

std::vector<BYTE> devmode_for(const MachineRoot& root, const winplat::testing::DriverPackage& package,
                              const Settings& s) {
  std::vector<BYTE> record = e2e::default_record(root, kPrinter, package.constraint_engine_name);
  if (record.empty()) return record;
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmFields |= DM_PAPERSIZE | DM_PRINTQUALITY | DM_YRESOLUTION | DM_COLOR;
  dm.dmPaperSize = s.paper;
  dm.dmpNupPaper = s.paper;
  dm.dmPrintQuality = s.dpi;
  dm.dmYResolution = s.dpi;
  dm.dmColor = s.colour;
  if (s.nup > 1) {
    dm.dmpNup = 1;
    dm.dmpNupDown = s.nup == 4 ? 2 : 1;
    dm.dmpNupAcross = 2;
    dm.dmpNupOrder = 4;
    if (s.nup == 4) dm.dmpNup299 = 1;
  }
  if (s.duplex != 1) {
    dm.dmFields |= DM_DUPLEX;
    dm.dmDuplex = s.duplex;
  }
  // Booklet and poster sheets of the page's own paper.
  if (s.imposition == Imposition::booklet) {
    dm.dmpBookletPaper = s.paper;
    dm.dmpBooklet = 1;
    dm.dmpBookletEdge = 1;  // bound on the left
    dm.dmpBookletBundle = 0;
    dm.dmpBookletGutterOn = 0;
  } else if (s.imposition == Imposition::poster4) {
    dm.dmpPosterPaper = s.paper;
    dm.dmpPoster = 4;
    dm.dmpPosterOverlap800 = 15;  // 1.5 mm
    dm.dmpPosterOverlap = 15;
  }
  return record;
}

// One job of the document on a fresh root with the device data file given (empty: the
// model's production file), and its pages as printed.
struct Job {
  print_host::PrintedDocument printed;
  qumoc::RenderedStream pages;
  // The printable size of the paper laid across, as a landscape printer DC reports it: a
  // booklet sheet's.
  int across_width = 0;
  int across_height = 0;
};

void measure_across(const std::vector<BYTE>& devmode, Job& job) {
  std::vector<BYTE> record = devmode;
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmpBooklet = 0;
  dm.dmpPoster = 0;
  dm.dmFields |= DM_ORIENTATION;
  dm.dmOrientation = 2;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  job.across_width = GetDeviceCaps(dc, HORZRES);
  job.across_height = GetDeviceCaps(dc, VERTRES);
  DeleteDC(dc);
}

Job print_with(const Settings& s, const Profile* profile) {
  MachineRoot root;
  winplat::testing::DriverPackage package = winplat::testing::driver_package(s.model);
  if (profile != nullptr) package.device_data = profile_file(root, package, *profile);
  root.install_driver(package, kPrinter);
  const std::vector<BYTE> devmode = devmode_for(root, package, s);
  EXPECT_FALSE(devmode.empty());
  Job job;
  if (s.imposition == Imposition::booklet) measure_across(devmode, job);
  job.printed = print_host::print_document(root, kPrinter, devmode, print_host::kDocumentPages, u"Matrix");
  job.pages = qumoc::render_stream(job.printed.stream);
  return job;
}

// The figures whose calls failed, in order.
std::vector<std::string> failed_figures(const Job& job) {
  std::vector<std::string> out;
  for (const auto& call : job.printed.log.failed()) out.push_back(std::to_string(call.page) + " " + call.figure);
  return out;
}

// Dots of two sheets of one size that differ by more than the tolerance in a colour.
std::size_t differing_dots(const qumoc::PageRaster& a, const qumoc::PageRaster& b) {
  if (a.width() != b.width() || a.height() != b.height()) return std::size_t{1} << 40;
  std::size_t differ = 0;
  for (int y = 0; y < a.height(); ++y) {
    const std::uint8_t* ra = a.row(y);
    const std::uint8_t* rb = b.row(y);
    if (std::memcmp(ra, rb, a.row_bytes()) == 0) continue;
    for (std::size_t i = 0; i < a.row_bytes(); i += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (std::abs(int{ra[i + k]} - int{rb[i + k]}) > kTolerance) {
          ++differ;
          break;
        }
      }
    }
  }
  return differ;
}

// A page of the stream per sheet side: the document's pages, N-up sheets of them, a booklet's
// sheets (four pages each, two a side) or four poster tiles a page.
int sheet_sides(const Settings& s) {
  const int pages = print_host::kDocumentPages;
  switch (s.imposition) {
    case Imposition::booklet:
      return 2 * ((pages + 3) / 4);
    case Imposition::poster4:
      return 4 * pages;
    case Imposition::none:
      break;
  }
  return s.nup == 1 ? pages : (pages + s.nup - 1) / s.nup;
}

// The share of 16 x 16 blocks of two sheets of one size whose mean colours are more than the
// tolerance apart: a screened image against the greys it stands for.
double differing_blocks(const qumoc::PageRaster& a, const qumoc::PageRaster& b) {
  constexpr int kBlock = 16;
  if (a.width() != b.width() || a.height() != b.height()) return 1.0;
  std::size_t blocks = 0;
  std::size_t differ = 0;
  for (int y0 = 0; y0 + kBlock <= a.height(); y0 += kBlock) {
    for (int x0 = 0; x0 + kBlock <= a.width(); x0 += kBlock) {
      long sum_a[3] = {0, 0, 0};
      long sum_b[3] = {0, 0, 0};
      for (int y = y0; y < y0 + kBlock; ++y) {
        const std::uint8_t* ra = a.row(y) + 3 * x0;
        const std::uint8_t* rb = b.row(y) + 3 * x0;
        for (int i = 0; i < 3 * kBlock; ++i) {
          sum_a[i % 3] += ra[i];
          sum_b[i % 3] += rb[i];
        }
      }
      ++blocks;
      for (int k = 0; k < 3; ++k) {
        if (std::abs(sum_a[k] - sum_b[k]) > long{kTolerance} * kBlock * kBlock) {
          ++differ;
          break;
        }
      }
    }
  }
  return blocks == 0 ? 0.0 : static_cast<double>(differ) / static_cast<double>(blocks);
}

class PrintMatrix : public ::testing::TestWithParam<Settings> {};

// The same calls fail under every profile, so the printed sheets are compared whole.
TEST_P(PrintMatrix, EveryProfilePrintsWhatProductionPrints) {
  const Settings& s = GetParam();
  const Job production = print_with(s, nullptr);
  ASSERT_EQ(production.printed.failure, "");
  ASSERT_TRUE(production.pages.problems.empty()) << production.pages.problems[0].message;
  ASSERT_EQ(production.pages.rasters.size(), static_cast<std::size_t>(sheet_sides(s)));
  for (const qumoc::RenderedPage& page : production.pages.pages) EXPECT_EQ(page.dpi, 600);

  for (const Profile& profile : alternate_profiles()) {
    if ((s.profiles & (1u << (&profile - alternate_profiles().data()))) == 0) continue;
    SCOPED_TRACE(profile.name);
    const Job other = print_with(s, &profile);
    ASSERT_EQ(other.printed.failure, "");
    ASSERT_TRUE(other.pages.problems.empty()) << other.pages.problems[0].message;
    EXPECT_EQ(failed_figures(other), failed_figures(production));
    ASSERT_EQ(other.pages.rasters.size(), production.pages.rasters.size());
    for (std::size_t k = 0; k < production.pages.rasters.size(); ++k) {
      const qumoc::PageRaster& want = production.pages.rasters[k];
      const bool screened = profile.screens_mono_images && s.colour == 1;
      const std::size_t differ = screened ? 0 : differing_dots(want, other.pages.rasters[k]);
      const double share = screened ? differing_blocks(want, other.pages.rasters[k])
                                    : static_cast<double>(differ) / (static_cast<double>(want.width()) * want.height());
      // The sheets are the same but for a dot of slack where a converter splits a figure's
      // edge differently, and, with text hooking off (minimal), glyphs that reach the page as
      // filled outlines down the engine's ladder rather than as downloaded bitmaps: their
      // edges fall a dot apart (about 0.1 % of a page of text).
      EXPECT_LE(share, 0.003) << "sheet " << k + 1 << ": " << differ << " dots differ";
    }
  }
}

// A one-up job prints as the memory DC draws the same pages (what does not print yet left
// out); edges may fall a dot apart and the printer's hatch is its own.
TEST_P(PrintMatrix, OneUpPagesPrintAsTheMemoryDcDrawsThem) {
  const Settings& s = GetParam();
  if (!s.against_reference) GTEST_SKIP() << "compared between profiles only";
  const Job production = print_with(s, nullptr);
  ASSERT_EQ(production.printed.failure, "");
  const auto checks = print_host::check_pages(production.printed, kCompareDpi, kTolerance);
  ASSERT_EQ(checks.size(), static_cast<std::size_t>(print_host::kDocumentPages));
  for (const auto& check : checks) {
    EXPECT_LT(check.difference.share(), 0.03) << "page " << check.page << ": " << check.difference.differing << " of "
                                              << check.difference.compared;
    for (const auto& line : check.text_lines) {
      EXPECT_LE(line.ink.share(), print_host::kTextLineBound) << "page " << check.page << ", " << line.figure;
    }
  }
}

// Where each page of an imposed job lands: the sheet side, the page (0: a blank half) and the
// box of the sheet the page is scaled into, which may reach beyond the sheet (a poster tile).
struct Landing {
  std::size_t side = 0;
  int page = 0;
  print_host::SheetBox box;
};

// A page of w x h dots fitted into an area of aw x ah dots at a whole percentage, centred:
// the box of the area it covers.
print_host::SheetBox fitted_box(int w, int h, int aw, int ah, int percent) {
  const int ws = w * percent / 100 - 1;
  const int hs = h * percent / 100 - 1;
  const int left = aw - 1 >= ws ? (aw - 1 - ws) / 2 : 0;
  const int top = ah - 1 >= hs ? (ah - 1 - hs) / 2 : 0;
  return print_host::SheetBox{left, top, left + ws, top + hs};
}

print_host::SheetBox moved(print_host::SheetBox b, int dx, int dy) {
  return print_host::SheetBox{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
}

// A booklet of the document bound on the left, one bundle: L = 4 x sheets pages, sheet i's
// front carries (L - 2i, 2i + 1) and its back (2i + 2, L - 2i - 1); each half of the sheet laid
// across holds its page fitted at a whole percentage and centred.
std::vector<Landing> booklet_landings(int pages, int w, int h, int across_w, int across_h) {
  const int sheets = (pages + 3) / 4;
  const int last = 4 * sheets;
  const int half = across_w / 2;
  const int percent = std::min(half * 100 / w, across_h * 100 / h);
  const print_host::SheetBox in_half = fitted_box(w, h, half, across_h, percent);
  std::vector<Landing> out;
  for (int i = 0; i < sheets; ++i) {
    const int front[2] = {last - 2 * i, 2 * i + 1};
    const int back[2] = {2 * i + 2, last - 2 * i - 1};
    for (int k = 0; k < 2; ++k) {
      const auto side = static_cast<std::size_t>(2 * i);
      out.push_back({side, front[k] > pages ? 0 : front[k], moved(in_half, k * half, 0)});
      out.push_back({side + 1, back[k] > pages ? 0 : back[k], moved(in_half, k * half, 0)});
    }
  }
  return out;
}

// A poster of four sheets of the page's own paper and orientation (w x h printable), overlap o
// as the poster size takes it (tenths of a millimetre x resolution / 254 x 10) and ox as the
// tiles step by: the page enlarged to the 2 x 2 area at a whole percentage and centred, tile
// (c, r) showing it moved by (-c (w - ox), -r (h - ox)); tiles row by row, page after page.
std::vector<Landing> poster_landings(int pages, int w, int h, int o, int ox) {
  const int aw = 2 * w - o;
  const int ah = 2 * h - o;
  const int percent = static_cast<long long>(h) * aw / w > ah ? ah * 100 / h : aw * 100 / w;
  const print_host::SheetBox enlarged = fitted_box(w, h, aw, ah, percent);
  std::vector<Landing> out;
  for (int page = 1; page <= pages; ++page) {
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) {
        out.push_back({static_cast<std::size_t>(4 * (page - 1) + 2 * r + c), page,
                       moved(enlarged, -c * (w - ox), -r * (h - ox))});
      }
    }
  }
  return out;
}

// The memory DC's drawing of every page of the document at the geometry; kept for the next
// row of the same geometry, since drawing them is slow.
const std::vector<qumoc::PageRaster>& reference_pages(const print_host::PageGeometry& g) {
  static print_host::PageGeometry drawn{};
  static std::vector<qumoc::PageRaster> pages;
  if (drawn.width == g.width && drawn.height == g.height && drawn.dpi == g.dpi) return pages;
  pages.clear();
  drawn = g;
  for (int page = 1; page <= print_host::kDocumentPages; ++page) {
    print_host::ReferenceSurface surface(g.width, g.height);
    if (!surface.ok()) break;
    print_host::CallLog log;
    print_host::draw_document_page(surface.dc(), page, g, log);
    pages.push_back(surface.raster(g.dpi));
  }
  return pages;
}

// The imposed sheets against the memory DC's pages: booklet halves hold their pages in
// booklet order, poster tiles their parts of the enlarged page; a blank half stays blank, and
// no other page of the document matches where a page lands.
TEST_P(PrintMatrix, ImposedSheetsHoldThePagesWhereTheLayoutPutsThem) {
  const Settings& s = GetParam();
  if (s.imposition == Imposition::none) GTEST_SKIP() << "not imposed";
  const Job job = print_with(s, nullptr);
  ASSERT_EQ(job.printed.failure, "");
  ASSERT_TRUE(job.pages.problems.empty()) << job.pages.problems[0].message;
  ASSERT_EQ(job.pages.rasters.size(), static_cast<std::size_t>(sheet_sides(s)));
  const print_host::PageGeometry& g = job.printed.geometry;
  const int pages = print_host::kDocumentPages;
  const std::vector<qumoc::PageRaster>& references = reference_pages(g);
  ASSERT_EQ(references.size(), static_cast<std::size_t>(pages));
  // 1.5 mm at 600 dpi: 600 x 15 x 10 / 254 for the poster's size, 15 x 600 / 254 x 10 for the
  // tiles' steps.
  const std::vector<Landing> landings = s.imposition == Imposition::booklet
                                            ? booklet_landings(pages, g.width, g.height, job.across_width, job.across_height)
                                            : poster_landings(pages, g.width, g.height, 354, 350);
  print_host::PlacementOptions options;
  options.tolerance = kTolerance;
  options.slack = 0;  // the places are exact; a grid dot of slack is in the matching itself
  for (const Landing& landing : landings) {
    SCOPED_TRACE("side " + std::to_string(landing.side + 1) + ", page " + std::to_string(landing.page));
    const qumoc::PageRaster& raw = job.pages.rasters[landing.side];
    // A booklet sheet is laid across; the printer draws it in its own orientation, turned a
    // quarter within the sheet's printable length.
    const bool turn = s.imposition == Imposition::booklet && raw.width() < raw.height();
    const qumoc::PageRaster turned =
        turn ? print_host::application_page(raw, print_host::PageFrame{job.across_width, job.across_height, 90})
             : qumoc::PageRaster{};
    const qumoc::PageRaster& sheet = turn ? turned : raw;
    if (landing.page == 0) {
      qumoc::PageRaster blank_page;
      blank_page.reset(g.width, g.height, g.dpi);
      EXPECT_EQ(print_host::match_placed_page(sheet, landing.box, blank_page, options).inked, 0u)
          << "a blank half holds ink";
      continue;
    }
    const print_host::Placement right =
        print_host::match_placed_page(sheet, landing.box, references[static_cast<std::size_t>(landing.page - 1)], options);
    EXPECT_LE(right.share(), kPlacementBound)
        << right.unmatched << " of " << right.inked << " ink dots unmatched, shift " << right.shift_x << ", "
        << right.shift_y;
    for (int other = 1; other <= pages; ++other) {
      if (other == landing.page) continue;
      const print_host::Placement wrong =
          print_host::match_placed_page(sheet, landing.box, references[static_cast<std::size_t>(other - 1)], options);
      if (wrong.inked > 0) {
        EXPECT_GT(wrong.share(), kPlacementBound) << "page " << other << " matches as well";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PrintMatrix,
    // Models A and B print at 600 dpi only. A6 is fed short edge first (printed unturned),
    // A5 long edge first (a portrait page turned a quarter). Every profile runs on model A;
    // the other settings each run against one or two profiles, which keeps the matrix short
    // (about two minutes in the sanitizer build, of which the booklet and poster rows take
    // about one).
    ::testing::Values(Settings{"A_colour", DriverModel::A, 600, 2, kA6, 1, 1, 0b111, true, Imposition::none},
                      Settings{"A_mono", DriverModel::A, 600, 1, kA6, 1, 1, 0b010, false, Imposition::none},
                      Settings{"A_colour_turned", DriverModel::A, 600, 2, kA5, 1, 1, 0b001, false, Imposition::none},
                      Settings{"B_colour", DriverModel::B, 600, 2, kA6, 1, 1, 0b101, false, Imposition::none},
                      Settings{"A_2up", DriverModel::A, 600, 2, kA6, 2, 1, 0b010, false, Imposition::none},
                      Settings{"A_4up", DriverModel::A, 600, 2, kA6, 4, 1, 0b100, false, Imposition::none},
                      Settings{"A_two_sided", DriverModel::A, 600, 2, kA6, 1, 2, 0b010, false, Imposition::none},
                      Settings{"A_booklet", DriverModel::A, 600, 2, kA6, 1, 1, 0b100, false, Imposition::booklet},
                      Settings{"B_poster", DriverModel::B, 600, 2, kA6, 1, 1, 0b010, false, Imposition::poster4}),
    [](const ::testing::TestParamInfo<Settings>& info) { return std::string(info.param.name); });

}  // namespace
