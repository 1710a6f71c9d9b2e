// A page of body text to the spooled stream: about 4,000 characters of 10-point serif text in
// 50-odd lines, each drawn by one ExtTextOutW, in "Times New Roman" (served by DejaVu Serif).
//
// Through a printer DC on model A (CreateDCW ... StartPage/EndPage ... EndDoc), the face goes as
// downloaded glyphs: the printer's TrueType handling keeps no substitution table, so no text
// reaches a printer-resident font that way. The same page is therefore also drawn one level down,
// through the driver's DrvTextOut on a PDEV of its own with a substitution table that sends the
// face to the printer's Times row, both as downloaded glyphs and in that printer font. There,
// as on the DC, every line gets a fresh font realisation and string from the engine.
//
// The first page of a job downloads every glyph it uses; later pages of the job only place them.
// The first-page rows time a whole one-page job; the steady rows time pages 2, 3, ... of a job.
//
// Counters (per page): bytes (spooled stream bytes / pages), glyph_fetches (the driver's
// FONTOBJ_cGetGlyphs calls), downloads ("download glyph" commands of the decoded stream),
// text_commands (character and string commands), and shares of the page's time:
//   raster_share, realise_share: the engine's font work for the page's lines, timed alone (one
//     such page after each page of the row, untimed there) on a fresh realisation per line as a
//     printer DC makes them: rasterising (every glyph of the line through FONTOBJ_cGetGlyphs; the
//     first request renders the outline to monochrome bits with FreeType) and realising (opening,
//     sizing and freeing the face);
//   on the PDEV rows, timed in place: hook_share (DrvTextOut: the driver and the back end, the
//     glyphs already rasterised by the engine's layout), engine_share (realisations and strings
//     with their glyphs) and page_share (the back end's page and job framing).
#include "grfront/data/device_data.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"

#include "grback/entry/dispatch.h"
#include "qumoc/decoder.h"

#include <benchmark/benchmark.h>
#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using winplat::testing::Fault;

constexpr char16_t kPrinter[] = u"Text Page Bench";
constexpr char16_t kFace[] = u"Times New Roman";
constexpr int kPoints = 10;
constexpr std::size_t kColumns = 84;  // characters a line at most, wrapped at spaces

// Plain ASCII: a typographic quote would take even a substituted face down the glyph path.
constexpr std::u16string_view kParagraphs[] = {
    u"The committee met on the third Thursday of the month, as it has done since the society was "
    u"founded, in the long room above the library. Twelve members were present and two sent their "
    u"apologies. The chair opened the meeting by thanking the volunteers who had repainted the "
    u"reading room over the winter, a task that took rather longer than anyone had planned but "
    u"which has left the room brighter and, by common consent, warmer than it has been for years.",
    u"The treasurer reported that the accounts for the year closed with a small surplus. "
    u"Subscriptions were slightly down on the previous year, but income from the spring lecture "
    u"series and the sale of the old map cabinets more than made up the difference. Heating and "
    u"insurance remain the largest costs. She proposed that the surplus be set aside towards the "
    u"repair of the roof, which the surveyor expects to need attention within three years, and "
    u"the proposal was carried without dissent.",
    u"The librarian described the progress of the catalogue. About two thirds of the collection "
    u"has now been entered, including all of the parish records and the bound volumes of the "
    u"local newspaper. The remaining material is mostly loose correspondence, which takes longer "
    u"to describe because each letter has to be read before it can be dated and filed. Several "
    u"members offered to help on weekday afternoons, and a rota will be drawn up before the next "
    u"meeting.",
    u"Plans for the summer exhibition were discussed at some length. The theme will be the "
    u"history of the market, with photographs lent by members and by the town council. The "
    u"exhibition will open on the first Saturday in July and run for four weeks. Members were "
    u"reminded that loans should be delivered by the middle of June, clearly labelled with the "
    u"lender's name, so that captions can be written and the display boards prepared in time.",
    u"The publications group reported that the new edition of the walking guide is at the "
    u"printer and should be ready by the end of the month. The first edition sold out within a "
    u"year, and the group has taken the chance to correct the errors that readers kindly pointed "
    u"out, to redraw two of the maps and to add a walk along the river to the old ferry landing. "
    u"The price will stay the same. Members will be able to buy copies at a discount at the next "
    u"two meetings.",
    u"Mr Hallam, who has led the oral history project since it began, gave a short account of "
    u"the recordings made this year. Fourteen interviews have been completed, most of them with "
    u"former workers at the brickworks and their families, and each has been transcribed and "
    u"indexed. He thanked the school for lending its recording equipment and asked members to "
    u"suggest further names, particularly of people who remember the mill before it closed (the "
    u"earliest recollections so far go back only to 1952).",
    u"The condition of the society's collection of glass plate negatives was raised again. Some "
    u"of the plates show signs of damp, and the conservator who examined them in March advised "
    u"that they be moved to acid-free sleeves and stored away from the outside wall. The cost, "
    u"estimated at 340 pounds for materials alone, could be met from the restoration fund. It was "
    u"agreed that the work should begin in the autumn, once the exhibition is over and the room "
    u"is free again.",
    u"Under any other business, the secretary noted that the society's website needs to be "
    u"updated, and asked whether anyone with the necessary skills would be willing to take it "
    u"on. It was also agreed to write to the council about the state of the footpath behind the "
    u"library, which becomes very muddy after rain; Mrs Oduya kindly offered to draft the letter. "
    u"Finally, the chair reminded everyone that subscriptions for the coming year fall due at the "
    u"end of September and may be paid at any meeting or by post.",
    u"There being no further business, the meeting closed at twenty-five minutes past nine. The "
    u"next meeting will be held on the third Thursday of next month at half past seven, when "
    u"the speaker will be Dr Ellen Marsh on the canals of the county and the trade they carried.",
};

// The em of a 10-point font in dots, rounded as the application's MulDiv would.
LONG em_dots_for(LONG dpi) { return (kPoints * dpi + 36) / 72; }

struct Line {
  std::u16string text;
  LONG x = 0;
  LONG y = 0;
};

// The paragraphs wrapped at spaces, three quarters of an inch in from the left and top, 1.2 ems
// a line, half a line more between paragraphs.
std::vector<Line> page_lines(LONG dpi) {
  const LONG em = em_dots_for(dpi);
  const LONG step = em * 6 / 5;
  std::vector<Line> lines;
  const LONG margin = dpi * 3 / 4;
  LONG y = margin;
  for (const std::u16string_view paragraph : kParagraphs) {
    std::size_t start = 0;
    while (start < paragraph.size()) {
      std::size_t end = std::min(paragraph.size(), start + kColumns);
      if (end < paragraph.size()) {
        const std::size_t space = paragraph.rfind(u' ', end);
        if (space != std::u16string_view::npos && space > start) end = space;
      }
      lines.push_back(Line{std::u16string(paragraph.substr(start, end - start)), margin, y});
      y += step;
      start = end;
      while (start < paragraph.size() && paragraph[start] == u' ') ++start;
    }
    y += step / 2;
  }
  return lines;
}

std::size_t characters(const std::vector<Line>& lines) {
  std::size_t n = 0;
  for (const Line& line : lines) n += line.text.size();
  return n;
}

// ---- The machine --------------------------------------------------------------------------

// One machine root for the process with model A installed for kPrinter; removed at exit.
winplat::testing::MachineRoot& machine() {
  static winplat::testing::MachineRoot root;
  static const bool installed = [] {
    root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), kPrinter);
    return true;
  }();
  static_cast<void>(installed);
  return root;
}

struct JobFacts {
  std::size_t bytes = 0;
  long downloads = 0;  // "download glyph" commands
  long resident_fonts = 0;  // "define resident font" commands
  long text_commands = 0;   // "character, ..." and "string, ..." commands
  bool clean = false;
};

// What the job spooled, decoded; the job's file is removed so that a long run does not fill the
// disk.
JobFacts take_job(DWORD job) {
  JobFacts facts;
  const std::vector<BYTE> bytes = machine().job_bytes(kPrinter, job);
  facts.bytes = bytes.size();
  const qumoc::Stream stream = qumoc::decode_stream(bytes);
  facts.clean = stream.clean() && !stream.copies.empty();
  for (const qumoc::Copy& copy : stream.copies) {
    for (const qumoc::Command& command : copy.commands) {
      if (command.name == "download glyph") ++facts.downloads;
      if (command.name == "define resident font") ++facts.resident_fonts;
      if (command.name.starts_with("character, ") || command.name.starts_with("string, ")) ++facts.text_commands;
    }
  }
  std::error_code ignored;
  std::filesystem::remove(machine().job_file(kPrinter, job), ignored);
  return facts;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- The engine's share -------------------------------------------------------------------

// The engine's font for the page's lines as a printer DC realises it for the driver.
winplat::testing::FontSpec face_spec(LONG dpi) {
  winplat::testing::FontSpec spec;
  spec.face = kFace;
  spec.height = -em_dots_for(dpi);
  spec.dpi = static_cast<ULONG>(dpi);
  // The same realisation keeps its number from line to line, as on a printer DC.
  static const ULONG uniq = [&] {
    winplat::testing::EngineFont first(winplat::testing::create_font(spec));
    return first != nullptr ? first->iUniq : 0;
  }();
  spec.iUniq = uniq;
  return spec;
}

// The glyph handles of each line, from strings the engine lays out.
std::vector<std::vector<HGLYPH>> line_glyphs(LONG dpi, const std::vector<Line>& lines) {
  std::vector<std::vector<HGLYPH>> out;
  winplat::testing::EngineFont font(winplat::testing::create_font(face_spec(dpi)));
  if (font == nullptr) return out;
  for (const Line& line : lines) {
    winplat::testing::StringSpec spec;
    spec.text = line.text;
    spec.origin = {line.x, line.y};
    winplat::testing::EngineString string(winplat::testing::create_string(font.get(), spec));
    std::vector<HGLYPH> glyphs;
    for (ULONG i = 0; string != nullptr && i < string->cGlyphs; ++i) glyphs.push_back(string->pgp[i].hg);
    out.push_back(std::move(glyphs));
  }
  return out;
}

// Seconds of the engine's own font work on a page: realising the face for each line (opening,
// sizing and freeing it), and rasterising (the first request for a glyph of a realisation renders
// its outline; later ones find it made), each timed on its own.
struct EngineCost {
  double realise = 0;
  double rasterise = 0;
};

// One page of it: per line a fresh realisation, then every glyph of the line through
// FONTOBJ_cGetGlyphs, as the engine asks for each glyph's bits when it lays a line out. False
// when a font or a glyph could not be had.
bool engine_page(LONG dpi, const std::vector<std::vector<HGLYPH>>& glyphs, EngineCost& cost) {
  const winplat::testing::FontSpec spec = face_spec(dpi);
  bool ok = true;
  for (const std::vector<HGLYPH>& line : glyphs) {
    const Clock::time_point start = Clock::now();
    winplat::testing::EngineFont font(winplat::testing::create_font(spec));
    if (font == nullptr) return false;
    const Clock::time_point made = Clock::now();
    for (HGLYPH hg : line) {
      PVOID data = nullptr;
      ok = FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &hg, &data) == 1 && ok;
      benchmark::DoNotOptimize(data);
    }
    const Clock::time_point rasterised = Clock::now();
    font.reset();
    cost.realise += seconds(made - start) + seconds(Clock::now() - rasterised);
    cost.rasterise += seconds(rasterised - made);
  }
  return ok;
}

// The engine's font work on a page row's lines, one page of it after each page of the row with
// the row's timing paused, so that both are measured on the same machine at the same moments.
class EngineShadow {
 public:
  EngineShadow(LONG dpi, bool text) : dpi_(dpi), text_(text) {
    if (text_) glyphs_ = line_glyphs(dpi_, page_lines(dpi_));
  }
  void page(benchmark::State& state) {
    if (!text_) return;
    state.PauseTiming();
    const unsigned before = winplat::testing::call_count(Fault::FontGetGlyphs);
    engine_page(dpi_, glyphs_, cost_);
    fetches_ += winplat::testing::call_count(Fault::FontGetGlyphs) - before;
    ++pages_;
    state.ResumeTiming();
  }
  // The shares of a page of the row that took page_seconds.
  void counters(benchmark::State& state, double page_seconds) const {
    if (!text_ || pages_ == 0 || page_seconds <= 0) return;
    state.counters["raster_share"] = cost_.rasterise / pages_ / page_seconds;
    state.counters["realise_share"] = cost_.realise / pages_ / page_seconds;
  }
  // FONTOBJ_cGetGlyphs calls of its own, not to be counted as the driver's.
  unsigned fetches() const { return fetches_; }

 private:
  LONG dpi_;
  bool text_;
  std::vector<std::vector<HGLYPH>> glyphs_;
  EngineCost cost_;
  int pages_ = 0;
  unsigned fetches_ = 0;
};

// The engine's font work alone on a page's lines; counters in milliseconds a page. What a page
// row takes beyond it is the engine's layout and DDI objects, the driver and the back end.
void engine_fonts_page(benchmark::State& state) {
  machine();
  constexpr LONG kDpi = 600;
  const std::vector<Line> lines = page_lines(kDpi);
  const std::vector<std::vector<HGLYPH>> glyphs = line_glyphs(kDpi, lines);
  if (glyphs.size() != lines.size()) {
    state.SkipWithError("the face could not be realised");
    return;
  }
  bool ok = true;
  EngineCost cost;
  std::size_t rendered = 0;
  for (const std::vector<HGLYPH>& line : glyphs) {
    std::vector<HGLYPH> distinct = line;
    std::sort(distinct.begin(), distinct.end());
    rendered += static_cast<std::size_t>(std::unique(distinct.begin(), distinct.end()) - distinct.begin());
  }
  for (auto _ : state) ok = engine_page(kDpi, glyphs, cost) && ok;
  if (!ok) state.SkipWithError("a glyph could not be had");
  const auto pages = static_cast<double>(state.iterations());
  state.counters["characters"] = static_cast<double>(characters(lines));
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["renders"] = static_cast<double>(rendered);
  state.counters["realise_ms"] = cost.realise * 1e3 / pages;
  state.counters["raster_ms"] = cost.rasterise * 1e3 / pages;
}
BENCHMARK(engine_fonts_page)->Iterations(30)->Unit(benchmark::kMillisecond);

// ---- Through a printer DC -----------------------------------------------------------------

template <typename Handle>
HGDIOBJ gdi(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

// A printer DC on model A with its default settings and the page's font.
class PrinterDc {
 public:
  PrinterDc() {
    machine();
    dc_ = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    if (dc_ == nullptr) return;
    dpi_ = GetDeviceCaps(dc_, LOGPIXELSY);
    font_ = CreateFontW(-em_dots_for(dpi_), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, kFace);
    lines_ = page_lines(dpi_);
  }
  ~PrinterDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
    if (font_ != nullptr) DeleteObject(gdi(font_));
  }
  PrinterDc(const PrinterDc&) = delete;
  PrinterDc& operator=(const PrinterDc&) = delete;

  bool ok() const { return dc_ != nullptr && font_ != nullptr && dpi_ > 0; }
  // Every line inside the printable area, so that the engine sends all of them.
  bool fits() const {
    HGDIOBJ old = SelectObject(dc_, gdi(font_));
    LONG right = 0;
    for (const Line& line : lines_) {
      SIZE extent{};
      GetTextExtentPoint32W(dc_, line.text.c_str(), static_cast<int>(line.text.size()), &extent);
      right = std::max(right, line.x + extent.cx);
    }
    SelectObject(dc_, old);
    const LONG bottom = lines_.empty() ? 0 : lines_.back().y + em_dots_for(dpi_) * 2;
    return right < GetDeviceCaps(dc_, HORZRES) && bottom < GetDeviceCaps(dc_, VERTRES);
  }
  LONG dpi() const { return dpi_; }
  const std::vector<Line>& lines() const { return lines_; }

  // The spooler job's id, 0 on failure.
  DWORD start() {
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"body text";
    const int job = StartDocW(dc_, &doc);
    return job > 0 ? static_cast<DWORD>(job) : 0;
  }
  // One page: the lines, or nothing at all.
  bool page(bool text) {
    if (StartPage(dc_) <= 0) return false;
    bool ok = true;
    if (text) {
      HGDIOBJ old = SelectObject(dc_, gdi(font_));
      SetBkMode(dc_, TRANSPARENT);
      for (const Line& line : lines_) {
        ok = ExtTextOutW(dc_, line.x, line.y, 0, nullptr, line.text.c_str(), static_cast<UINT>(line.text.size()),
                         nullptr) != FALSE && ok;
      }
      SelectObject(dc_, old);
    }
    return EndPage(dc_) > 0 && ok;
  }
  bool end() { return EndDoc(dc_) > 0; }

 private:
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  LONG dpi_ = 0;
  std::vector<Line> lines_;
};

void page_counters(benchmark::State& state, double bytes, double fetches, double downloads, double text_commands) {
  state.counters["bytes"] = bytes;
  state.counters["text_commands"] = text_commands;
  state.counters["glyph_fetches"] = fetches;
  state.counters["downloads"] = downloads;
}

// A one-page job from StartDocW to EndDoc on an open DC. range(0): 1 the text page, 0 an empty page.
void dc_first_page(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  PrinterDc dc;
  if (!dc.ok() || !dc.fits()) {
    state.SkipWithError("no printer DC, or the page does not fit it");
    return;
  }
  JobFacts facts;
  bool ok = true;
  double timed = 0;
  EngineShadow shadow(dc.dpi(), text);
  const unsigned fetched = winplat::testing::call_count(Fault::FontGetGlyphs);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const DWORD job = dc.start();
    ok = job != 0 && dc.page(text) && ok;
    ok = dc.end() && ok;
    timed += seconds(Clock::now() - start);
    state.PauseTiming();
    if (job != 0) facts = take_job(job);
    // A text page's first appearance in a job downloads its glyphs.
    ok = ok && facts.clean && (facts.downloads > 0) == text;
    state.ResumeTiming();
    shadow.page(state);
  }
  if (!ok) {
    state.SkipWithError("the job failed or its stream does not decode");
    return;
  }
  const auto pages = static_cast<double>(state.iterations());
  page_counters(state, static_cast<double>(facts.bytes),
                (winplat::testing::call_count(Fault::FontGetGlyphs) - fetched - shadow.fetches()) / pages,
                static_cast<double>(facts.downloads), static_cast<double>(facts.text_commands));
  shadow.counters(state, timed / pages);
  state.counters["characters"] = text ? static_cast<double>(characters(dc.lines())) : 0.0;
  state.counters["dpi"] = static_cast<double>(dc.dpi());
}
BENCHMARK(dc_first_page)->Arg(1)->Arg(0)->ArgName("text")->Iterations(10)->Unit(benchmark::kMillisecond);

// Pages after the first of a job, StartPage to EndPage. Bytes a page: the job's bytes less those
// of the one-page job, over the pages timed.
void dc_steady_page(benchmark::State& state) {
  const bool text = state.range(0) != 0;
  PrinterDc dc;
  if (!dc.ok() || !dc.fits()) {
    state.SkipWithError("no printer DC, or the page does not fit it");
    return;
  }
  const DWORD single = dc.start();
  bool ok = single != 0 && dc.page(text);
  ok = dc.end() && ok;
  const JobFacts one = take_job(single);
  const DWORD job = dc.start();
  ok = job != 0 && dc.page(text) && ok;
  double timed = 0;
  EngineShadow shadow(dc.dpi(), text);
  const unsigned fetched = winplat::testing::call_count(Fault::FontGetGlyphs);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ok = dc.page(text) && ok;
    timed += seconds(Clock::now() - start);
    shadow.page(state);
  }
  const unsigned fetches = winplat::testing::call_count(Fault::FontGetGlyphs) - fetched - shadow.fetches();
  ok = dc.end() && ok;
  const JobFacts all = take_job(job);
  if (!ok || !one.clean || !all.clean || (one.downloads > 0) != text) {
    state.SkipWithError("a job failed, its stream does not decode, or the text was not downloaded");
    return;
  }
  const auto pages = static_cast<double>(state.iterations());
  page_counters(state, static_cast<double>(all.bytes - one.bytes) / pages, fetches / pages,
                static_cast<double>(all.downloads - one.downloads) / pages,
                static_cast<double>(all.text_commands - one.text_commands) / pages);
  shadow.counters(state, timed / pages);
}
// A fixed number of pages: the job is decoded whole afterwards.
BENCHMARK(dc_steady_page)->Arg(1)->Arg(0)->ArgName("text")->Iterations(30)->Unit(benchmark::kMillisecond);

// ---- Through the driver's DrvTextOut ------------------------------------------------------

constexpr LONG kDriverDpi = 600;
constexpr DWORD kBudget = 0x400000;

// A job on the real back end with the driver's text hook on a PDEV of its own; with the printer
// font, a substitution table that sends the face to the printer's Times row.
class DriverJob {
 public:
  explicit DriverJob(bool printer_font) : printer_font_(printer_font) {
    machine();
    GfHeapStart(kDriverModuleVersion);
    std::u16string name = kPrinter;
    if (!OpenPrinterW(name.data(), &printer_, nullptr)) printer_ = nullptr;
    ctx_.modules[kModuleSlotBackEnd].table = pdl::module_table();
    ctx_.device_data = &data_;
    lines_ = page_lines(kDriverDpi);
    spec_ = face_spec(kDriverDpi);
  }
  ~DriverJob() {
    if (instance_ != nullptr) finish();
    if (printer_ != nullptr) ClosePrinter(printer_);
    GfHeapStop();
  }
  DriverJob(const DriverJob&) = delete;
  DriverJob& operator=(const DriverJob&) = delete;

  const std::vector<Line>& lines() const { return lines_; }

  bool start() {
    if (printer_ == nullptr) return false;
    std::u16string document = u"body text";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    const DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer_, job_, nullptr, nullptr};
    instance_ = DlInitialize(&init);
    if (job_ == 0 || instance_ == nullptr) return false;
    const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "body text", 0, 0, 0, nullptr};
    if (DlJobStart(instance_, &job_info) != DL_OK) return false;
    pdev_ = std::make_unique<PDEV>();
    pdev_->back_end = instance_;
    pdev_->context = &ctx_;
    pdev_->path_point_limit = 1800;
    pdev_->band_width = 512;
    pdev_->devmode.dmPrintQuality = static_cast<SHORT>(kDriverDpi);
    if (printer_font_) {
      pdev_->substitution_rows = rows_;
      pdev_->substitution_count = 1;
    }
    if (RenderInit(&ctx_, pdev_.get()) != 0) return false;
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    return true;
  }

  // One A4 page of the lines: per line a fresh realisation and string from the engine, then
  // DrvTextOut. The engine's and the hook's time are added to the two totals.
  bool page(double& engine, double& hook) {
    DLPAGEINFO page{};
    page.sPageWidth = 4960;
    page.sPageHeight = 7016;
    page.sPaperWidth = page.sPageWidth;
    page.sPaperHeight = page.sPageHeight;
    page.sBandHeight = 256;
    page.wLayoutFlags = 1;
    page.wPaperId = 9;
    page.sMediaId = 1;
    page.wResolution = static_cast<WORD>(kDriverDpi);
    page.sFeedDirection = 1;
    page.sSourceId = 7;
    if (DlPageStart(instance_, &page) != DL_OK) return false;
    bool ok = true;
    const LONG em = em_dots_for(kDriverDpi);
    for (const Line& line : lines_) {
      const Clock::time_point start = Clock::now();
      winplat::testing::EngineFont font(winplat::testing::create_font(spec_));
      winplat::testing::StringSpec text;
      text.text = line.text;
      text.origin = {line.x, line.y + em * 4 / 5};  // the baseline of a line whose top is y
      winplat::testing::EngineString string(font != nullptr ? winplat::testing::create_string(font.get(), text)
                                                            : nullptr);
      const Clock::time_point drawn = Clock::now();
      BRUSHOBJ black{0x000000, nullptr, 0};
      ok = string != nullptr && DrvTextOut(&ctx_, &surface_, string.get(), font.get(), nullptr, nullptr, nullptr,
                                           &black, nullptr, nullptr, 0x0D0D) != FALSE && ok;
      const Clock::time_point hooked = Clock::now();
      string.reset();
      font.reset();
      engine += seconds(drawn - start) + seconds(Clock::now() - hooked);
      hook += seconds(hooked - drawn);
    }
    return DlPageEnd(instance_, nullptr) == DL_OK && ok;
  }

  // Ends the job; what it spooled.
  JobFacts finish() {
    if (instance_ == nullptr) return {};
    bool ok = DlJobEnd(instance_, nullptr) == DL_OK;
    DlTerminate(instance_);
    instance_ = nullptr;
    ok = EndDocPrinter(printer_) != FALSE && ok;
    RenderTerm(&ctx_, pdev_.get());
    JobFacts facts = take_job(job_);
    facts.clean = facts.clean && ok;
    return facts;
  }

 private:
  bool printer_font_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  DLINSTANCE* instance_ = nullptr;
  DeviceData data_{};
  DRIVER_CONTEXT ctx_{};
  std::unique_ptr<PDEV> pdev_;
  SURFOBJ surface_{};
  SUBSTITUTION_ROW rows_[1] = {{u"Times New Roman", 16}};
  std::vector<Line> lines_;
  winplat::testing::FontSpec spec_;
};

// The page went the way its row says: downloaded glyphs, or the printer font and no glyphs.
bool took_its_path(const JobFacts& facts, bool printer_font) {
  return printer_font ? facts.resident_fonts > 0 && facts.downloads == 0 : facts.downloads > 0;
}

void driver_counters(benchmark::State& state, const EngineShadow& shadow, double engine, double hook, double timed) {
  shadow.counters(state, timed / static_cast<double>(state.iterations()));
  state.counters["engine_share"] = engine / timed;
  state.counters["hook_share"] = hook / timed;
  // What remains: the back end's page (and on a first page, job) start and end.
  state.counters["page_share"] = std::max(0.0, timed - engine - hook) / timed;
}

// A one-page job, DlInitialize to DlTerminate. range(0): 1 the printer font, 0 downloaded glyphs.
void driver_first_page(benchmark::State& state) {
  const bool printer_font = state.range(0) != 0;
  JobFacts facts;
  bool ok = true;
  double engine = 0, hook = 0, timed = 0;
  EngineShadow shadow(kDriverDpi, true);
  const unsigned fetched = winplat::testing::call_count(Fault::FontGetGlyphs);
  for (auto _ : state) {
    state.PauseTiming();
    auto job = std::make_unique<DriverJob>(printer_font);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    ok = job->start() && job->page(engine, hook) && ok;
    facts = job->finish();
    timed += seconds(Clock::now() - start);
    state.PauseTiming();
    job.reset();
    ok = ok && facts.clean && took_its_path(facts, printer_font);
    state.ResumeTiming();
    shadow.page(state);
  }
  if (!ok) {
    state.SkipWithError("the job failed, its stream does not decode, or the text took the other path");
    return;
  }
  const auto pages = static_cast<double>(state.iterations());
  page_counters(state, static_cast<double>(facts.bytes),
                (winplat::testing::call_count(Fault::FontGetGlyphs) - fetched - shadow.fetches()) / pages,
                static_cast<double>(facts.downloads), static_cast<double>(facts.text_commands));
  driver_counters(state, shadow, engine, hook, timed);
}
BENCHMARK(driver_first_page)->Arg(0)->Arg(1)->ArgName("printer_font")->Iterations(10)->Unit(benchmark::kMillisecond);

// Pages after the first of a job, DlPageStart to DlPageEnd.
void driver_steady_page(benchmark::State& state) {
  const bool printer_font = state.range(0) != 0;
  double engine = 0, hook = 0;
  JobFacts one;
  {
    DriverJob single(printer_font);
    const bool ok = single.start() && single.page(engine, hook);
    one = single.finish();
    one.clean = one.clean && ok;
  }
  DriverJob job(printer_font);
  bool ok = job.start() && job.page(engine, hook);
  engine = hook = 0;
  double timed = 0;
  EngineShadow shadow(kDriverDpi, true);
  const unsigned fetched = winplat::testing::call_count(Fault::FontGetGlyphs);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ok = job.page(engine, hook) && ok;
    timed += seconds(Clock::now() - start);
    shadow.page(state);
  }
  const unsigned fetches = winplat::testing::call_count(Fault::FontGetGlyphs) - fetched - shadow.fetches();
  const JobFacts all = job.finish();
  if (!ok || !one.clean || !all.clean || !took_its_path(all, printer_font)) {
    state.SkipWithError("a job failed, its stream does not decode, or the text took the other path");
    return;
  }
  const auto pages = static_cast<double>(state.iterations());
  page_counters(state, static_cast<double>(all.bytes - one.bytes) / pages, fetches / pages,
                static_cast<double>(all.downloads - one.downloads) / pages,
                static_cast<double>(all.text_commands - one.text_commands) / pages);
  driver_counters(state, shadow, engine, hook, timed);
}
BENCHMARK(driver_steady_page)->Arg(0)->Arg(1)->ArgName("printer_font")->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
