// Every member of an application's DEVMODE that a page bounds, at its limits, one past them and
// its type's extremes, and every pair of settings that a page keeps apart, both on: a one-page
// job from CreateDCW to EndDoc on both models. The cases are made from the engine's own tables
// of ranged members and exclusions, so that a member or a rule added there is printed here too.
//
// Each job prints what its held settings say: the engine's record holds every member within its
// limits (the value itself, else the member's replacement) and no two settings that exclude each
// other (the one a page would keep), and the stream holds the sheets that record lays out, of
// its paper, with the page's square whole on them, at the zoom's scale. A job that hangs is
// ended by the test's own time-out.
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"
#include "rules/model_descriptor.h"
#include "rules/setting_rules.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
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
// The square every page draws, filled without a pen: 200 x 200 dots.
constexpr LONG kSquareLeft = 200;
constexpr LONG kSquareSide = 200;
// Far more than a job of one page takes on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kJobTimeLimit{120};

// ---- The cases, from the engine's tables ------------------------------------------------------

struct Case {
  std::string name;
  const RangedMember* member = nullptr;  // a ranged member at `value`
  long long value = 0;
  Setting on{};  // else a pair of settings, both on
  Setting off{};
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
std::vector<Case> cases_of(DriverModel model) {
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
      cases.push_back({std::string(member.name) + "_" + value_name(value), &member, value});
    }
  }
  // Each pair once, whichever of its two settings excludes the other.
  std::vector<std::pair<Setting, Setting>> pairs;
  for (const uirules::SettingExclusion& row : uirules::setting_exclusions()) {
    const bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) {
      return (p.first == row.on && p.second == row.off) || (p.first == row.off && p.second == row.on);
    });
    if (seen) continue;
    pairs.emplace_back(row.on, row.off);
    const std::string name = std::string(setting_name(row.on)) + "_With_" + setting_name(row.off);
    cases.push_back({name, nullptr, 0, row.on, row.off});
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

// The order in which the pages' rules weigh settings that arrive together: of two settings that
// exclude each other, the earlier stays.
constexpr Setting kPrecedence[] = {Setting::Booklet,   Setting::Poster,  Setting::Overlay,
                                   Setting::FitToPaper, Setting::Nup,    Setting::Watermark,
                                   Setting::Banding,   Setting::ReverseOrder, Setting::TwoSided};

bool excludes(Setting on, Setting off) {
  for (const uirules::SettingExclusion& row : uirules::exclusions_of(on)) {
    if (row.off == off) return true;
  }
  return false;
}

int rank(Setting setting) {
  const auto* at = std::find(std::begin(kPrecedence), std::end(kPrecedence), setting);
  return static_cast<int>(at - std::begin(kPrecedence));
}

// Of a pair both switched on, the one that stays on.
Setting stays_on(Setting on, Setting off) {
  if (!excludes(off, on)) return on;
  return rank(on) < rank(off) ? on : off;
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

// The record the driver prints with: the printer's, the application's merged into it.
std::vector<BYTE> held_record(const MachineRoot& root, std::u16string_view printer_name,
                              const std::u16string& engine_name, const std::vector<BYTE>& application) {
  std::u16string name(printer_name);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return {};
  HMODULE engine = LoadLibraryW((root.driver_directory() + engine_name).c_str());
  std::vector<BYTE> record(sizeof(DRIVER_DEVMODE));
  auto* out = reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  const auto setdefault =
      engine != nullptr ? winplat::proc_cast<PFN_UI_setdefault>(GetProcAddress(engine, "UI_setdefault")) : nullptr;
  const auto modify =
      engine != nullptr ? winplat::proc_cast<PFN_UI_modify>(GetProcAddress(engine, "UI_modify")) : nullptr;
  const bool made = setdefault != nullptr && modify != nullptr && setdefault(out, name.c_str(), printer) != 0 &&
                    modify(out, reinterpret_cast<const DEVMODEW*>(application.data()), printer) == out;
  if (engine != nullptr) FreeLibrary(engine);
  ClosePrinter(printer);
  if (!made) record.clear();
  return record;
}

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

const char* paper_name(SHORT paper) {
  switch (paper) {
    case 1: return "Letter";
    case 9: return "A4";
    default: return "custom";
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

// What a table's cases print on one model: one printer for all of them, as a printer's
// installation costs far more than a job of one page. The jobs change nothing the next one reads
// (the overlays here are not run-once).
enum class Table { RangedMembers, Exclusions };

class HeldDevmodeJobs : public ::testing::TestWithParam<std::tuple<DriverModel, Table>> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(model());
    root_.install_driver(package_, kPrinter);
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
  void print_and_check(const Case& c);

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> defaults_;
};

std::string listing_of(const std::vector<BYTE>& bytes) { return qumoc::render_listing(qumoc::decode_stream(bytes)); }

void HeldDevmodeJobs::print_and_check(const Case& c) {
  const MODEL_DESCRIPTOR descriptor = descriptor_of(model());
  std::vector<BYTE> record = defaults_;
  DRIVER_DEVMODE& app = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  if (c.member != nullptr) {
    switch_on(app, c.member->group);
    c.member->write(app, c.value);
  } else {
    switch_on(app, c.on);
    switch_on(app, c.off);
  }

  // The record as the engine holds it.
  const std::vector<BYTE> held_bytes = held_record(root_, kPrinter, package_.constraint_engine_name, record);
  ASSERT_EQ(held_bytes.size(), sizeof(DRIVER_DEVMODE));
  const DRIVER_DEVMODE& held = *reinterpret_cast<const DRIVER_DEVMODE*>(held_bytes.data());
  for (const RangedMember& member : uirules::ranged_members()) {
    if (!uirules::range_applies(member, held)) continue;
    const uirules::LimitPair limits = member.limits(descriptor.mdUiLimits);
    EXPECT_GE(member.read(held), limits.minimum) << member.name;
    EXPECT_LE(member.read(held), limits.maximum) << member.name;
  }
  for (const uirules::SettingExclusion& row : uirules::setting_exclusions()) {
    EXPECT_FALSE(uirules::is_setting_on(held, row.on) && uirules::is_setting_on(held, row.off))
        << setting_name(row.on) << " with " << setting_name(row.off);
  }
  if (c.member != nullptr) {
    EXPECT_EQ(c.member->read(held),
              held_value(c.member->name, c.value, c.member->limits(descriptor.mdUiLimits), held));
  } else {
    const Setting kept = stays_on(c.on, c.off);
    const Setting lost = kept == c.on ? c.off : c.on;
    EXPECT_TRUE(uirules::is_setting_on(held, kept)) << setting_name(kept) << " stays on";
    EXPECT_FALSE(uirules::is_setting_on(held, lost));
    // A record handed back says what it prints: one-sided in its public member too (1, or 0 where
    // the model has no two-sided printing).
    if (lost == Setting::TwoSided) {
      EXPECT_LE(held.dmDuplex, 1);
    }
  }

  // The job.
  int job = 0;
  {
    const JobTimeLimit limit(c.name);
    const std::size_t jobs_before = root_.job_ids(kPrinter).size();
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Held";
    SetLastError(ERROR_SUCCESS);
    job = StartDocW(dc, &doc);
    if (job <= 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << "the one refusal at the start";
      EXPECT_TRUE(DeleteDC(dc));
      EXPECT_EQ(root_.job_ids(kPrinter).size(), jobs_before) << "a refused job spools nothing";
      ADD_FAILURE() << "held settings that every page allows are refused";
      return;
    }
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    EXPECT_GT(StartPage(dc), 0) << GetLastError();
    EXPECT_TRUE(TextOutW(dc, 600, 900, u"Held page text", 14));
    // Without a pen a rectangle leaves out its right and bottom edges.
    EXPECT_TRUE(
        Rectangle(dc, kSquareLeft, kSquareLeft, kSquareLeft + kSquareSide + 1, kSquareLeft + kSquareSide + 1));
    EXPECT_GT(EndPage(dc), 0) << GetLastError();
    ASSERT_GT(EndDoc(dc), 0) << GetLastError();
    ASSERT_TRUE(DeleteDC(dc));
  }

  // The stream: the sheets of the held layout, of its paper, with the page's square whole on one
  // of them (a square in two pieces, or a sheet that cuts what it draws, would not be).
  const std::vector<BYTE> bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
  std::vector<qumoc::RenderedPage> sides;
  qumoc::PageRenderer renderer(qumoc::RenderOptions{},
                               [&](const qumoc::RenderedPage& page, qumoc::PageWindows&) { sides.push_back(page); });
  SquareCollector collected;
  qumoc::ConsumerFanOut both({&renderer, &collected});
  qumoc::StreamDecoder decoder(both);
  decoder.feed(bytes);
  decoder.finish();
  ASSERT_TRUE(collected.problems.empty()) << listing_of(bytes);
  const std::size_t copies = held.dmCollate != 0 ? static_cast<std::size_t>(held.dmCopies) : 1;
  ASSERT_EQ(sides.size(), sides_of_one_page(held) * copies) << listing_of(bytes);
  const SHORT paper = sheet_paper(held);
  for (const qumoc::RenderedPage& side : sides) {
    SCOPED_TRACE("side " + std::to_string(side.number));
    EXPECT_EQ(side.paper, paper_name(paper));
    if (paper == kUserSize) {
      EXPECT_NEAR(side.width, held.dmPaperWidth * 600 / 254, 2);
      EXPECT_NEAR(side.height, held.dmPaperLength * 600 / 254, 2);
    }
    EXPECT_FALSE(side.bands_unknown);
    EXPECT_FALSE(side.cut);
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

TEST_P(HeldDevmodeJobs, PrintWhatTheHeldSettingsSay) {
  const Table table = std::get<1>(GetParam());
  for (const Case& c : cases_of(model())) {
    if ((c.member != nullptr) != (table == Table::RangedMembers)) continue;
    SCOPED_TRACE(c.name);
    print_and_check(c);
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, HeldDevmodeJobs,
                         ::testing::Combine(::testing::Values(DriverModel::A, DriverModel::B),
                                            ::testing::Values(Table::RangedMembers, Table::Exclusions)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == DriverModel::A ? "ModelA" : "ModelB") +
                                  (std::get<1>(info.param) == Table::RangedMembers ? "_RangedMembers" : "_Exclusions");
                         });

}  // namespace
