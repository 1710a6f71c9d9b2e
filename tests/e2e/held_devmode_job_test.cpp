// What an application's DEVMODE prints, held to what the pages write: a one-page job from
// CreateDCW to EndDoc on both models for every member a page bounds (at its limits, one past
// them and its type's extremes), every value of the members a page writes as a choice and its
// neighbours, every N-up layout the page offers and arrangements it never writes, every poster
// count on every paper the model offers, the pairs of settings the pages keep apart, and a form
// recording beside what only changes how sheets print. Some rows go through the printer's stored
// record too, with jobs that pass no DEVMODE.
//
// Each row's expectation is written here from the pages' own values: which setting stays, how
// many sides of which paper print, or that the job is recorded as a form. Every job ends within
// the test's time limit, is never a complete job with nothing printed, and inks nothing past the
// printable area. The ranged members are taken from the engine's table of them, so that a member
// added there is printed here too; the values they are held to are written here.
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"
#include "rules/model_descriptor.h"
#include "rules/setting_rules.h"

#include <winplat/gdi.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <string_view>
#include <utility>
#include <vector>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}
namespace uirules::model_b {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace {

using uirules::LimitGroup;
using uirules::RangedMember;
using uirules::Setting;
using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Held Settings";
constexpr SHORT kA4 = 9;
constexpr SHORT kUserSize = 256;
constexpr std::u16string_view kFormFolder = u"C:\\forms";
constexpr std::u16string_view kForm = u"C:\\forms\\held.ovl";
// The square every page draws, filled without a pen: 200 x 200 dots.
constexpr LONG kSquareLeft = 200;
constexpr LONG kSquareSide = 200;
// Far more than a job of one page takes on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kJobTimeLimit{120};

// ---- The cases -------------------------------------------------------------------------------

// What a job prints: sides of a paper (the paper's name as the stream gives it), or the job
// recorded as the form, which prints nothing.
struct Printed {
  bool recorded = false;
  std::size_t sides = 1;
  SHORT paper = kA4;
};

struct Case {
  std::string name;
  const RangedMember* member = nullptr;  // a ranged member at `value`, printed as held
  long long value = 0;
  // Else: the DEVMODE as an application writes it, what the held record must say, what prints.
  std::function<void(DRIVER_DEVMODE&)> given;
  std::function<void(const DRIVER_DEVMODE&)> held;
  Printed printed;
};

std::string value_name(long long value) { return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value); }

MODEL_DESCRIPTOR descriptor_of(DriverModel model) {
  MODEL_DESCRIPTOR descriptor{};
  if (model == DriverModel::A) {
    uirules::model_a::InitModelDescriptor(&descriptor);
  } else {
    uirules::model_b::InitModelDescriptor(&descriptor);
  }
  return descriptor;
}

// Each ranged member at its limits, one past each and its type's extremes, as far as its type
// holds them.
std::vector<Case> ranged_cases(DriverModel model) {
  const MODEL_DESCRIPTOR descriptor = descriptor_of(model);
  std::vector<Case> cases;
  for (const RangedMember& member : uirules::ranged_members()) {
    const uirules::LimitPair limits = member.limits(descriptor.mdUiLimits);
    std::vector<long long> values = {limits.minimum,     limits.maximum,      limits.minimum - 1,
                                     limits.maximum + 1, member.type_minimum, member.type_maximum};
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (const long long value : values) {
      if (value < member.type_minimum || value > member.type_maximum) continue;
      Case c;
      c.name = std::string(member.name) + "_" + value_name(value);
      c.member = &member;
      c.value = value;
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// ---- Settings as an application sets them ---------------------------------------------------

void switch_on(DRIVER_DEVMODE& d, Setting setting) {
  switch (setting) {
    case Setting::Booklet:
      // One booklet of all pages: a one-page job is one sheet, front and back.
      d.dmpBooklet = 1;
      d.dmpBookletBundle = 0;
      d.dmpBookletEdge = 1;
      break;
    case Setting::Poster:
      d.dmpPoster = 4;
      break;
    case Setting::Overlay:
      d.dmpOverlay = 1;
      d.dmpOverlayMode = 1;
      d.dmpOverlayOnce = 0;
      break;
    case Setting::OverlayRecording:
      d.dmpOverlay = 1;
      d.dmpOverlayMode = 2;
      d.dmpOverlayOnce = 0;
      std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
      kForm.copy(d.dmpOverlayFile, kForm.size());
      break;
    case Setting::FitToPaper:
      d.dmpFitToPaper = 1;
      d.dmpScaleMode = 2;
      d.dmpScalePercent = 50;
      break;
    case Setting::Nup:
      d.dmpNup = 1;
      d.dmpNupDown = 1;
      d.dmpNupAcross = 2;
      break;
    case Setting::Watermark:
      d.dmpWatermark = 1;
      d.dmpWatermarkTile = 1;
      break;
    case Setting::Banding:
      d.dmpEtc758 = 1;
      break;
    case Setting::ReverseOrder:
      d.dmpOutputFlagR = 1;
      break;
    case Setting::TwoSided:
      d.dmFields |= DM_DUPLEX;
      d.dmDuplex = 2;
      d.dmpDuplex = 1;
      break;
    case Setting::Finishing:
      d.dmpStaple = 1;
      d.dmpStapleKind = 1;
      d.dmpStapleEdge = 1;
      break;
  }
}

// What makes a member's limit reach the printed page.
void switch_on(DRIVER_DEVMODE& d, LimitGroup group) {
  switch (group) {
    case LimitGroup::Copies:
      break;
    case LimitGroup::UserSize:
      d.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
      d.dmPaperSize = kUserSize;
      d.dmPaperLength = 2970;
      d.dmPaperWidth = 2100;
      break;
    case LimitGroup::Zoom:
      switch_on(d, Setting::FitToPaper);
      break;
    case LimitGroup::Margins:
      switch_on(d, Setting::TwoSided);
      d.dmpDuplexMarginOn = 1;
      break;
    case LimitGroup::Overlap:
      switch_on(d, Setting::Poster);
      break;
    case LimitGroup::Gutter:
      switch_on(d, Setting::Booklet);
      d.dmpBookletGutterOn = 1;
      break;
    case LimitGroup::Watermark:
      switch_on(d, Setting::Watermark);
      break;
  }
}

// ---- What the held record must say -------------------------------------------------------------

// The value a member out of its limits is held to: the user size of a record that has none (both
// sides then A4's, 2,970 x 2,100, or Letter's, 2,794 x 2,159, where the record's units are
// Letter's), the zoom at the nearer limit as the Scaling page shows it, and the factory's value
// of every other member.
long long held_value(const std::string& name, long long value, const uirules::LimitPair& limits,
                     const DRIVER_DEVMODE& held) {
  if (value >= limits.minimum && value <= limits.maximum) return value;
  const bool letter = (held.dmpDefType & 0x02) != 0;
  if (name == "dmPaperLength") return letter ? 2794 : 2970;
  if (name == "dmPaperWidth") return letter ? 2159 : 2100;
  if (name == "dmpScalePercent") return std::clamp(value, limits.minimum, limits.maximum);
  if (name == "dmCopies") return 1;
  if (name == "dmpPosterOverlap800" || name == "dmpPosterOverlap") return 15;
  if (name == "dmpDuplexMargin1" || name == "dmpDuplexMargin2" || name == "dmpBookletGutter" ||
      name == "dmpWatermarkOffsetX" || name == "dmpWatermarkOffsetY" || name == "dmpWatermarkTileGapX" ||
      name == "dmpWatermarkTileGapY") {
    return 0;
  }
  ADD_FAILURE() << "no held value known for " << name;
  return value;
}

// Whether a setting is on in a held record, as the pages write it.
bool on_in(const DRIVER_DEVMODE& d, Setting setting) {
  switch (setting) {
    case Setting::Booklet: return (d.dmpBooklet & 1) != 0;
    case Setting::Poster: return d.dmpPoster != 0;
    case Setting::Overlay: return d.dmpOverlay == 1;
    case Setting::OverlayRecording: return d.dmpOverlay == 1 && d.dmpOverlayMode == 2;
    case Setting::FitToPaper: return d.dmpFitToPaper == 1;
    case Setting::Nup: return d.dmpNup == 1;
    case Setting::Watermark: return d.dmpWatermark == 1;
    case Setting::Banding: return d.dmpEtc758 == 1;
    case Setting::ReverseOrder: return d.dmpOutputFlagR == 1;
    case Setting::TwoSided: return d.dmpDuplex == 1;
    case Setting::Finishing: return d.dmpStaple == 1;
  }
  return false;
}

// What prints when `kept` is the setting that decides the sheet: a booklet's one sheet, front
// and back; the poster's four sheets; a recording prints nothing; else one side of A4.
Printed printed_with(Setting kept) {
  switch (kept) {
    case Setting::Booklet: return {false, 2, kA4};
    case Setting::Poster: return {false, 4, kA4};
    case Setting::OverlayRecording: return {true, 0, kA4};
    default: return {false, 1, kA4};
  }
}

// The pairs the pages keep apart, both on in one DEVMODE, and the one that stays: the setting
// that decides the sheet (booklet, then poster) before the others, then in the order of the pages
// from the Overlay page on; a recording of a form before anything that only changes how its
// sheets print.
struct Pair {
  Setting a;
  Setting b;
  Setting stays;
};
constexpr Pair kPairs[] = {
    {Setting::Booklet, Setting::Nup, Setting::Booklet},
    {Setting::Booklet, Setting::Overlay, Setting::Booklet},
    {Setting::Booklet, Setting::FitToPaper, Setting::Booklet},
    {Setting::Booklet, Setting::Finishing, Setting::Booklet},
    {Setting::Booklet, Setting::ReverseOrder, Setting::Booklet},
    {Setting::Booklet, Setting::TwoSided, Setting::Booklet},
    {Setting::Booklet, Setting::Poster, Setting::Booklet},
    {Setting::Poster, Setting::FitToPaper, Setting::Poster},
    {Setting::Poster, Setting::Nup, Setting::Poster},
    {Setting::Poster, Setting::Overlay, Setting::Poster},
    {Setting::Poster, Setting::Watermark, Setting::Poster},
    {Setting::Poster, Setting::Finishing, Setting::Poster},
    {Setting::Poster, Setting::TwoSided, Setting::Poster},
    {Setting::Poster, Setting::ReverseOrder, Setting::Poster},
    {Setting::Overlay, Setting::FitToPaper, Setting::Overlay},
    {Setting::Overlay, Setting::Nup, Setting::Overlay},
    {Setting::Overlay, Setting::Watermark, Setting::Overlay},
    {Setting::Overlay, Setting::Banding, Setting::Overlay},
    {Setting::FitToPaper, Setting::Nup, Setting::FitToPaper},
    {Setting::Watermark, Setting::Banding, Setting::Watermark},
    // A recording stays a recording.
    {Setting::ReverseOrder, Setting::OverlayRecording, Setting::OverlayRecording},
    {Setting::Poster, Setting::OverlayRecording, Setting::OverlayRecording},
    {Setting::Booklet, Setting::OverlayRecording, Setting::OverlayRecording},
    {Setting::Nup, Setting::OverlayRecording, Setting::OverlayRecording},
};

const char* setting_name(Setting setting) {
  switch (setting) {
    case Setting::Booklet: return "Booklet";
    case Setting::Poster: return "Poster";
    case Setting::Overlay: return "Overlay";
    case Setting::OverlayRecording: return "OverlayRecording";
    case Setting::FitToPaper: return "FitToPaper";
    case Setting::Nup: return "Nup";
    case Setting::Watermark: return "Watermark";
    case Setting::Banding: return "Banding";
    case Setting::ReverseOrder: return "ReverseOrder";
    case Setting::TwoSided: return "TwoSided";
    case Setting::Finishing: return "Finishing";
  }
  return "Unknown";
}

std::vector<Case> pair_cases() {
  std::vector<Case> cases;
  for (const Pair& pair : kPairs) {
    Case c;
    c.name = std::string(setting_name(pair.a)) + "_With_" + setting_name(pair.b);
    c.given = [pair](DRIVER_DEVMODE& d) {
      switch_on(d, pair.a);
      switch_on(d, pair.b);
    };
    const Setting lost = pair.stays == pair.a ? pair.b : pair.a;
    c.held = [pair, lost](const DRIVER_DEVMODE& d) {
      EXPECT_TRUE(on_in(d, pair.stays)) << setting_name(pair.stays) << " stays on";
      EXPECT_FALSE(on_in(d, lost)) << setting_name(lost) << " goes off";
      // A record handed back says what it prints: one-sided in its public member too (1, or 0
      // where the model has no two-sided printing).
      if (lost == Setting::TwoSided) {
        EXPECT_LE(d.dmDuplex, 1);
      }
    };
    c.printed = printed_with(pair.stays);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Two-sided printing with each staple edge against each binding: a staple on the edge that faces
// the binding (edge 1 with binding 3, edge 2 with binding 2) is dropped, as the pages drop it;
// two-sided printing stays.
std::vector<Case> staple_cases() {
  std::vector<Case> cases;
  for (const BYTE edge : {1, 2}) {
    for (const BYTE binding : {1, 2, 3}) {
      Case c;
      c.name = "TwoSidedStapleEdge" + std::to_string(edge) + "Binding" + std::to_string(binding);
      c.given = [edge, binding](DRIVER_DEVMODE& d) {
        switch_on(d, Setting::TwoSided);
        switch_on(d, Setting::Finishing);
        d.dmpBinding = binding;
        d.dmpStapleEdge = edge;
      };
      c.held = [edge](const DRIVER_DEVMODE& d) {
        // The binding as the public two-sided member makes it (the long edge, 3, for a binding
        // of 1 on an upright page).
        const bool dropped = (edge == 1 && d.dmpBinding == 3) || (edge == 2 && d.dmpBinding == 2);
        EXPECT_EQ(d.dmpDuplex, 1);
        EXPECT_EQ(d.dmpStaple, dropped ? 0 : 1);
      };
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// The members a page writes as one of a few values: each value, its neighbours and its type's
// extremes. What no page writes is the page's "off".
std::vector<Case> choice_cases() {
  std::vector<Case> cases;
  const auto add = [&](std::string name, std::function<void(DRIVER_DEVMODE&)> given,
                       std::function<void(const DRIVER_DEVMODE&)> held, Printed printed = {}) {
    Case c;
    c.name = std::move(name);
    c.given = std::move(given);
    c.held = std::move(held);
    c.printed = printed;
    cases.push_back(std::move(c));
  };
  // The Duplex page writes one-sided (0) or two-sided (1); an application may set the member's
  // other flags too (0x2 to 0x10), leaving out the even pages (8) or the odd ones (16), one of the
  // two: together they are dropped, as is a bit the member does not have. The public member is
  // left unset (0), so that the private one is what reaches the driver. (16 leaves out the one
  // page printed here: a job of more pages shows it.)
  for (const std::pair<int, int>& row : std::initializer_list<std::pair<int, int>>{
           {0, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 8}, {9, 9}, {24, 0}, {25, 1}, {32, 0}, {127, 0}, {128, 0}, {255, 0}}) {
    const int value = row.first;
    const int held = row.second;
    add("dmpDuplex_" + std::to_string(value),
        [value](DRIVER_DEVMODE& d) {
          d.dmDuplex = 0;
          d.dmpDuplex = static_cast<BYTE>(value);
        },
        [held](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpDuplex, held); });
  }
  // Every public member flagged, the public two-sided member unset (0), the private one any value.
  for (const int value : {0, 1, 24, 25, 255}) {
    add("AllFieldsDmDuplex0_dmpDuplex_" + std::to_string(value),
        [value](DRIVER_DEVMODE& d) {
          d.dmFields = 0xFFFFFFFF;
          d.dmDuplex = 0;
          d.dmpDuplex = static_cast<BYTE>(value);
        },
        [](const DRIVER_DEVMODE& d) { EXPECT_LE(d.dmpDuplex, 1); });
  }
  // The Output page's reverse order: on (1) or off (0).
  for (const int value : {0, 1, 2, 3, 127, 128, 255}) {
    add("dmpOutputFlagR_" + std::to_string(value),
        [value](DRIVER_DEVMODE& d) { d.dmpOutputFlagR = static_cast<BYTE>(value); },
        [value](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOutputFlagR, value == 1 ? 1 : 0); });
  }
  // The Overlay page: off (0), or on (1) to print with the form (mode 1) or to record it (2).
  for (const int value : {2, 3, 128, 255}) {
    add("dmpOverlay_" + std::to_string(value) + "_Record",
        [value](DRIVER_DEVMODE& d) {
          switch_on(d, Setting::OverlayRecording);
          d.dmpOverlay = static_cast<BYTE>(value);
        },
        [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOverlay, 0); });
  }
  for (const int mode : {0, 3, 4, 255}) {
    add("dmpOverlayMode_" + std::to_string(mode),
        [mode](DRIVER_DEVMODE& d) {
          switch_on(d, Setting::OverlayRecording);
          d.dmpOverlayMode = static_cast<BYTE>(mode);
        },
        [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpOverlay, 0); });
  }
  // Recording beside reverse order at each value: the recording stays, reverse order goes.
  for (const int value : {1, 2, 255}) {
    add("Recording_dmpOutputFlagR_" + std::to_string(value),
        [value](DRIVER_DEVMODE& d) {
          switch_on(d, Setting::OverlayRecording);
          d.dmpOutputFlagR = static_cast<BYTE>(value);
        },
        [](const DRIVER_DEVMODE& d) {
          EXPECT_TRUE(on_in(d, Setting::OverlayRecording));
          EXPECT_EQ(d.dmpOutputFlagR, 0);
        },
        Printed{true, 0, kA4});
  }
  // Every poster count beside a recording: the recording stays.
  for (const int poster : {2, 8, 9, 16, 64}) {
    add("Recording_dmpPoster_" + std::to_string(poster),
        [poster](DRIVER_DEVMODE& d) {
          switch_on(d, Setting::OverlayRecording);
          d.dmpPoster = static_cast<BYTE>(poster);
        },
        [](const DRIVER_DEVMODE& d) {
          EXPECT_TRUE(on_in(d, Setting::OverlayRecording));
          EXPECT_EQ(d.dmpPoster, 0);
        },
        Printed{true, 0, kA4});
  }
  // The staple's on (1) or off (0).
  for (const int value : {2, 3, 255}) {
    add("dmpStaple_" + std::to_string(value),
        [value](DRIVER_DEVMODE& d) {
          switch_on(d, Setting::Finishing);
          d.dmpStaple = static_cast<BYTE>(value);
        },
        [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpStaple, 0); });
  }
  // The Poster page's counts: 2, 4, 8, 9, 16 sheets and free tiling (64); any other count is
  // no poster at all.
  for (const int value : {1, 3, 5, 10, 15, 17, 32, 63, 65, 127, 129, 255}) {
    add("dmpPoster_" + std::to_string(value), [value](DRIVER_DEVMODE& d) { d.dmpPoster = static_cast<BYTE>(value); },
        [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpPoster, 0); });
  }
  // A tiled watermark's extent as no render gives it (a dot, a few dots, a side below nothing):
  // the job ends, and the extent is none.
  for (const std::array<SHORT, 2> extent : {std::array<SHORT, 2>{1, 1}, {16, 16}, {1, 32767}, {-1, -1}, {-32768, 1}}) {
    add("WatermarkExtent_" + value_name(extent[0]) + "x" + value_name(extent[1]),
        [extent](DRIVER_DEVMODE& d) {
          switch_on(d, Setting::Watermark);
          d.dmpWatermarkCx = extent[0];
          d.dmpWatermarkCy = extent[1];
        },
        [extent](const DRIVER_DEVMODE& d) {
          const bool rendered = extent[0] == 1 && extent[1] == 32767;  // a picture a dot wide, a page high
          EXPECT_EQ(d.dmpWatermarkCx, rendered ? extent[0] : 0);
          EXPECT_EQ(d.dmpWatermarkCy, rendered ? extent[1] : 0);
        });
  }
  return cases;
}

// The N-up page's layouts by orientation: columns (byte 296), rows (297), order, byte 299; the
// two-page layouts leave byte 299 as it was. Every one prints the page on one sheet.
struct NupRow {
  SHORT orientation;
  BYTE columns;
  BYTE rows;
  BYTE order;
  BYTE extra;
  bool offered;
};
constexpr NupRow kNupRows[] = {
    // The page's list: portrait, two pages side by side (left or right first) and four pages
    // (rows or columns, from the left or the right); landscape, two pages one above the other.
    {1, 1, 2, 4, 4, true},
    {1, 1, 2, 4, 1, true},
    {1, 1, 2, 3, 4, true},
    {1, 2, 2, 4, 1, true},
    {1, 2, 2, 3, 1, true},
    {1, 2, 2, 1, 4, true},
    {1, 2, 2, 1, 3, true},
    {2, 2, 1, 1, 4, true},
    {2, 2, 1, 1, 2, true},
    {2, 2, 2, 4, 1, true},
    {2, 2, 2, 3, 1, true},
    {2, 2, 2, 1, 4, true},
    {2, 2, 2, 1, 3, true},
    // A two-page layout the page wrote for the other orientation: an application turned the
    // page, and the two pages turn with it.
    {1, 2, 1, 1, 4, true},
    {2, 1, 2, 4, 4, true},
    {2, 1, 2, 3, 4, true},
    // Arrangements the page never writes.
    {1, 1, 2, 1, 4, false},
    {1, 1, 2, 2, 4, false},
    {1, 2, 2, 2, 1, false},
    {1, 2, 2, 3, 4, false},
    {1, 2, 2, 4, 4, false},
    {1, 2, 2, 1, 1, false},
    {1, 2, 2, 1, 2, false},
    {2, 2, 1, 4, 4, false},
    {1, 1, 1, 4, 4, false},
    // An order or byte 299 out of its range is the factory's (order 1, byte 299 4): the
    // page's four pages in columns from the left.
    {1, 2, 2, 0, 4, true},
    {1, 2, 2, 255, 255, true},
    {1, 255, 255, 1, 4, false},
    {1, 0, 0, 1, 4, false},
};

std::vector<Case> nup_cases() {
  std::vector<Case> cases;
  for (const NupRow& row : kNupRows) {
    Case c;
    c.name = std::string("Nup_") + (row.orientation == 1 ? "Portrait" : "Landscape") + "_" +
             std::to_string(row.columns) + "x" + std::to_string(row.rows) + "_Order" + std::to_string(row.order) +
             "_Byte299_" + std::to_string(row.extra);
    c.given = [row](DRIVER_DEVMODE& d) {
      d.dmFields |= DM_ORIENTATION;
      d.dmOrientation = row.orientation;
      d.dmpNup = 1;
      d.dmpNupDown = row.columns;
      d.dmpNupAcross = row.rows;
      d.dmpNupOrder = row.order;
      d.dmpNup299 = row.extra;
    };
    c.held = [row](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpNup, row.offered ? 1 : 0); };
    cases.push_back(std::move(c));
  }
  // Any other value of dmpNup is no layout at all.
  for (const int value : {2, 3, 128, 255}) {
    Case c;
    c.name = "dmpNup_" + std::to_string(value);
    c.given = [value](DRIVER_DEVMODE& d) {
      d.dmOrientation = 1;
      d.dmpNup = static_cast<BYTE>(value);
      d.dmpNupDown = 1;
      d.dmpNupAcross = 2;
      d.dmpNupOrder = 4;
    };
    c.held = [](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpNup, 0); };
    cases.push_back(std::move(c));
  }
  return cases;
}

// Every grid poster on every paper the model offers for its sheets: as many sheets as the count
// (nine never on the largest paper, laid out as eight), and free tiling on A4.
std::vector<Case> poster_cases(DriverModel model) {
  const MODEL_DESCRIPTOR descriptor = descriptor_of(model);
  std::vector<Case> cases;
  for (WORD i = 0; i < descriptor.mdOutputPaperCount && i < 40; ++i) {
    const SHORT paper = static_cast<SHORT>(descriptor.mdOutputPaperList[i].value);
    for (const int count : {2, 4, 8, 9, 16}) {
      const int sheets = count == 9 && paper == 667 ? 8 : count;
      Case c;
      c.name = "Poster" + std::to_string(count) + "_Paper" + std::to_string(paper);
      c.given = [count, paper](DRIVER_DEVMODE& d) {
        d.dmpPoster = static_cast<BYTE>(count);
        d.dmpPosterPaper = paper;
      };
      c.held = [sheets](const DRIVER_DEVMODE& d) { EXPECT_EQ(d.dmpPoster, sheets); };
      c.printed = {false, static_cast<std::size_t>(sheets), paper};
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

// ---- The job ----------------------------------------------------------------------------------

// Ends the program when a job has not ended in time: a hang is a failure of its own, reported
// with the case's name rather than as the whole suite's time-out.
class JobTimeLimit {
 public:
  explicit JobTimeLimit(std::string name) : name_(std::move(name)), watcher_([this] { watch(); }) {}
  ~JobTimeLimit() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    ended_.notify_one();
    watcher_.join();
  }
  JobTimeLimit(const JobTimeLimit&) = delete;
  JobTimeLimit& operator=(const JobTimeLimit&) = delete;

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    if (ended_.wait_for(lock, kJobTimeLimit, [this] { return done_; })) return;
    std::fprintf(stderr, "job %s has not ended after %lld s\n", name_.c_str(),
                 static_cast<long long>(kJobTimeLimit.count()));
    std::fflush(stderr);
    std::abort();
  }

  std::string name_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread watcher_;
};

// The paper of the sheets a held record lays out, and how many sides a page makes.
SHORT sheet_paper(const DRIVER_DEVMODE& d) {
  if ((d.dmpBooklet & 1) != 0) return d.dmpBookletPaper;
  if (d.dmpPoster != 0) return d.dmpPosterPaper;
  if (d.dmpFitToPaper != 0) return d.dmpFitPaper;
  if (d.dmpNup != 0) return d.dmpNupPaper;
  return d.dmPaperSize;
}

std::size_t sides_of_one_page(const DRIVER_DEVMODE& d) {
  if ((d.dmpBooklet & 1) != 0) return 2;  // one sheet, front and back
  if (d.dmpPoster != 0) return d.dmpPoster;
  return 1;
}

// The papers' names as the stream gives them.
const char* paper_name(SHORT paper) {
  switch (paper) {
    case 1: return "Letter";
    case 3: return "Tabloid";
    case 5: return "Legal";
    case 6: return "Statement";
    case 7: return "Executive";
    case 8: return "A3";
    case 9: return "A4";
    case 11: return "A5";
    case 12: return "B4";
    case 13: return "B5";
    case 14: return "Folio";
    case 43: return "A6";  // the postcard goes to the printer with A6's code
    case 70: return "A6";
    case 88: return "B6";
    case kUserSize: return "custom";
    default: return "unknown";
  }
}

// The squares a page draws, as the stream carries them, and the stream's problems.
class SquareCollector : public qumoc::StreamConsumer {
 public:
  void copy_begins(const qumoc::CopyStart&) override {}
  void command(const qumoc::Command& command, int copy) override {
    if (copy == 0 && (command.name == "rectangle" || command.name == "polygon") && command.value("paint") != 3) {
      squares.push_back(command.points);
    }
  }
  void copy_ends(const qumoc::CopyEnd&) override {}
  void problem(const qumoc::Problem& problem) override { problems.push_back(problem); }

  std::vector<std::vector<qumoc::Point>> squares;
  std::vector<qumoc::Problem> problems;
};

std::vector<qumoc::RenderedPage> rendered_sides(const std::vector<BYTE>& bytes) {
  std::vector<qumoc::RenderedPage> sides;
  qumoc::PageRenderer renderer(qumoc::RenderOptions{},
                               [&](const qumoc::RenderedPage& page, qumoc::PageWindows&) { sides.push_back(page); });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(bytes);
  decoder.finish();
  return sides;
}

// What a table's cases print on one model: one printer for all of them, as a printer's
// installation costs far more than a job of one page. The jobs change nothing the next one reads
// (the overlays here are not run-once).
enum class Table { RangedMembers, Pairs, Choices, NupLayouts, Posters };

class HeldDevmodeJobs : public ::testing::TestWithParam<std::tuple<DriverModel, Table>> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(model());
    root_.install_driver(package_, kPrinter);
    std::filesystem::create_directories(root_.host_path_of(kFormFolder));
    defaults_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_EQ(defaults_.size(), sizeof(DRIVER_DEVMODE));
    DRIVER_DEVMODE& d = *reinterpret_cast<DRIVER_DEVMODE*>(defaults_.data());
    d.dmFields |= DM_PAPERSIZE;
    d.dmPaperSize = kA4;
    d.dmpPosterPaper = kA4;
    d.dmpBookletPaper = kA4;
    d.dmpFitPaper = kA4;
    d.dmpNupPaper = kA4;
  }

  static DriverModel model() { return std::get<0>(GetParam()); }
  std::vector<Case> cases() const;
  void print_and_check(const Case& c);
  // The job from CreateDCW (with `devmode`, or none) to EndDoc; 0 when it was refused at its
  // start, which is checked to spool nothing.
  int print_one_page(const std::string& name, const BYTE* devmode);
  // What the job spooled: the expected sides, of the expected paper, none cut, the page's
  // square on them; or, for a recording, no side at all and the form recorded.
  void check_job(int job, const Printed& printed, const DRIVER_DEVMODE& held);

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> defaults_;
};

std::string listing_of(const std::vector<BYTE>& bytes) { return qumoc::render_listing(qumoc::decode_stream(bytes)); }

std::vector<Case> HeldDevmodeJobs::cases() const {
  switch (std::get<1>(GetParam())) {
    case Table::RangedMembers: return ranged_cases(model());
    case Table::Pairs: {
      std::vector<Case> all = pair_cases();
      for (Case& c : staple_cases()) all.push_back(std::move(c));
      return all;
    }
    case Table::Choices: return choice_cases();
    case Table::NupLayouts: return nup_cases();
    case Table::Posters: return poster_cases(model());
  }
  return {};
}

int HeldDevmodeJobs::print_one_page(const std::string& name, const BYTE* devmode) {
  const JobTimeLimit limit(name);
  const std::size_t jobs_before = root_.job_ids(kPrinter).size();
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode));
  EXPECT_NE(dc, nullptr) << GetLastError();
  if (dc == nullptr) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Held";
  SetLastError(ERROR_SUCCESS);
  const int job = StartDocW(dc, &doc);
  if (job <= 0) {
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "the one refusal at the start";
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(root_.job_ids(kPrinter).size(), jobs_before) << "a refused job spools nothing";
    return 0;
  }
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_GT(StartPage(dc), 0) << GetLastError();
  EXPECT_TRUE(TextOutW(dc, 600, 900, u"Held page text", 14));
  // Without a pen a rectangle leaves out its right and bottom edges.
  EXPECT_TRUE(Rectangle(dc, kSquareLeft, kSquareLeft, kSquareLeft + kSquareSide + 1, kSquareLeft + kSquareSide + 1));
  EXPECT_GT(EndPage(dc), 0) << GetLastError();
  EXPECT_GT(EndDoc(dc), 0) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));
  return job;
}

void HeldDevmodeJobs::check_job(int job, const Printed& printed, const DRIVER_DEVMODE& held) {
  const std::vector<BYTE> bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
  std::vector<qumoc::RenderedPage> sides;
  qumoc::PageRenderer renderer(qumoc::RenderOptions{},
                               [&](const qumoc::RenderedPage& page, qumoc::PageWindows&) { sides.push_back(page); });
  SquareCollector collected;
  qumoc::ConsumerFanOut both({&renderer, &collected});
  qumoc::StreamDecoder decoder(both);
  decoder.feed(bytes);
  decoder.finish();
  if (printed.recorded) {
    EXPECT_TRUE(sides.empty()) << "a recording prints nothing";
    std::error_code error;
    EXPECT_GT(std::filesystem::file_size(root_.host_path_of(kForm), error), 0u) << "the form is recorded";
    std::filesystem::remove(root_.host_path_of(kForm), error);
    return;
  }
  ASSERT_TRUE(collected.problems.empty()) << listing_of(bytes);
  // Never a complete job with nothing printed.
  ASSERT_FALSE(sides.empty()) << listing_of(bytes);
  const std::size_t copies = held.dmCollate != 0 ? static_cast<std::size_t>(held.dmCopies) : 1;
  EXPECT_EQ(sides.size(), printed.sides * copies) << listing_of(bytes);
  for (const qumoc::RenderedPage& side : sides) {
    SCOPED_TRACE("side " + std::to_string(side.number));
    EXPECT_EQ(side.paper, paper_name(printed.paper));
    EXPECT_FALSE(side.bands_unknown);
    EXPECT_TRUE(side.drawn);
    // Nothing inked past the printable area.
    EXPECT_FALSE(side.cut) << side.reach_x << ", " << side.reach_y;
    if (printed.paper == kUserSize) {
      EXPECT_NEAR(side.width, held.dmPaperWidth * 600 / 254, 2);
      EXPECT_NEAR(side.height, held.dmPaperLength * 600 / 254, 2);
    }
  }
  // The page's square, whole: once, or for a poster on its sheets.
  if (printed.sides > 1 && held.dmpPoster != 0) {
    EXPECT_GE(collected.squares.size(), 1u) << listing_of(bytes);
    return;
  }
  ASSERT_EQ(collected.squares.size(), 1u) << listing_of(bytes);
  const std::vector<qumoc::Point>& square = collected.squares.front();
  ASSERT_GE(square.size(), 2u);
  const auto [low, high] = std::minmax_element(square.begin(), square.end(),
                                               [](const qumoc::Point& a, const qumoc::Point& b) { return a.x < b.x; });
  const long long side_length = high->x - low->x + 1;
  // Zoomed, the page is fitted to the scaled box in whole percents, which may take one off.
  const bool laid_out = held.dmpNup != 0 || held.dmpPoster != 0 || (held.dmpBooklet & 1) != 0;
  if (!laid_out && held.dmpFitToPaper != 0 && held.dmpScaleMode == 2) {
    EXPECT_GE(side_length, kSquareSide * (held.dmpScalePercent - 1) / 100 - 1);
    EXPECT_LE(side_length, kSquareSide * held.dmpScalePercent / 100 + 1);
  } else if (!laid_out && held.dmpFitToPaper == 0) {
    EXPECT_EQ(side_length, kSquareSide);
  }
}

void HeldDevmodeJobs::print_and_check(const Case& c) {
  const MODEL_DESCRIPTOR descriptor = descriptor_of(model());
  std::vector<BYTE> record = defaults_;
  DRIVER_DEVMODE& app = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  if (c.member != nullptr) {
    switch_on(app, c.member->group);
    c.member->write(app, c.value);
  } else {
    c.given(app);
  }

  // The record as the engine holds it.
  const std::vector<BYTE> held_bytes = e2e::held_record(root_, kPrinter, package_.constraint_engine_name, record);
  ASSERT_EQ(held_bytes.size(), sizeof(DRIVER_DEVMODE));
  const DRIVER_DEVMODE& held = *reinterpret_cast<const DRIVER_DEVMODE*>(held_bytes.data());
  Printed printed = c.printed;
  if (c.member != nullptr) {
    for (const RangedMember& member : uirules::ranged_members()) {
      if (!uirules::range_applies(member, held)) continue;
      const uirules::LimitPair limits = member.limits(descriptor.mdUiLimits);
      EXPECT_GE(member.read(held), limits.minimum) << member.name;
      EXPECT_LE(member.read(held), limits.maximum) << member.name;
    }
    EXPECT_EQ(c.member->read(held), held_value(c.member->name, c.value, c.member->limits(descriptor.mdUiLimits), held));
    printed.sides = sides_of_one_page(held);
    printed.paper = sheet_paper(held);
  } else {
    c.held(held);
  }

  const int job = print_one_page(c.name, record.data());
  if (job <= 0) {
    ADD_FAILURE() << "held settings that every page allows are refused";
    return;
  }
  check_job(job, printed, held);
}

TEST_P(HeldDevmodeJobs, PrintWhatTheHeldSettingsSay) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    print_and_check(c);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothModels, HeldDevmodeJobs,
    ::testing::Combine(::testing::Values(DriverModel::A, DriverModel::B),
                       ::testing::Values(Table::RangedMembers, Table::Pairs, Table::Choices, Table::NupLayouts,
                                         Table::Posters)),
    [](const auto& info) {
      std::string name = std::get<0>(info.param) == DriverModel::A ? "ModelA" : "ModelB";
      switch (std::get<1>(info.param)) {
        case Table::RangedMembers: return name + "_RangedMembers";
        case Table::Pairs: return name + "_Pairs";
        case Table::Choices: return name + "_Choices";
        case Table::NupLayouts: return name + "_NupLayouts";
        case Table::Posters: return name + "_Posters";
      }
      return name;
    });

// The two-sided member as no page writes it, stored as the printer's record: every later job
// that passes no DEVMODE prints its page.
class StoredHeldRecord : public ::testing::TestWithParam<DriverModel> {};

TEST_P(StoredHeldRecord, JobsWithoutADevmodePrintThePage) {
  const DriverModel model = GetParam();
  MachineRoot root;
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(model);
  root.install_driver(package, kPrinter);
  struct Stored {
    const char* name;
    DWORD fields;
    SHORT public_duplex;
    BYTE duplex;
  };
  constexpr Stored kStored[] = {{"Duplex24", DM_DUPLEX, 2, 24},
                                {"Duplex25", DM_DUPLEX, 2, 25},
                                {"Duplex255", DM_DUPLEX, 2, 255},
                                {"AllFieldsDmDuplex0Duplex24", 0xFFFFFFFF, 0, 24}};
  for (const Stored& stored : kStored) {
    SCOPED_TRACE(stored.name);
    std::u16string name(kPrinter);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer, 2, info.data(), needed, &needed));
    auto* level2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    ASSERT_NE(level2->pDevMode, nullptr);
    auto* d = reinterpret_cast<DRIVER_DEVMODE*>(level2->pDevMode);
    d->dmFields |= stored.fields;
    d->dmDuplex = stored.public_duplex;
    d->dmpDuplex = stored.duplex;
    EXPECT_TRUE(SetPrinterW(printer, 2, info.data(), 0));
    ClosePrinter(printer);

    for (int job_number = 0; job_number < 2; ++job_number) {
      const JobTimeLimit limit(stored.name);
      HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
      ASSERT_NE(dc, nullptr) << GetLastError();
      DOCINFOW doc{};
      doc.cbSize = sizeof doc;
      doc.lpszDocName = u"Stored";
      const int job = StartDocW(dc, &doc);
      ASSERT_GT(job, 0) << GetLastError();
      SelectObject(dc, GetStockObject(NULL_PEN));
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_TRUE(Rectangle(dc, kSquareLeft, kSquareLeft, kSquareLeft + kSquareSide + 1, kSquareLeft + kSquareSide + 1));
      EXPECT_GT(EndPage(dc), 0);
      EXPECT_GT(EndDoc(dc), 0);
      EXPECT_TRUE(DeleteDC(dc));
      const std::vector<qumoc::RenderedPage> sides = rendered_sides(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
      ASSERT_EQ(sides.size(), 1u) << "a job of one page never prints nothing";
      EXPECT_FALSE(sides.front().cut);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, StoredHeldRecord, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return std::string(info.param == DriverModel::A ? "ModelA" : "ModelB"); });

}  // namespace
