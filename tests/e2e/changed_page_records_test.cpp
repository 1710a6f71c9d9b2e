// Records the pages write, then changed as applications change them: the page turned either way,
// another paper, more copies. Each is made from the pages' own tables (every N-up layout the
// N-up page offers in each orientation, a poster, a booklet, a tiled watermark, two-sided
// printing where the model has it) and reaches the driver by three roads: the whole record
// changed, the printer's stored record with an application's public-only record asking the
// change, and the stored record changed with jobs that pass none. By each road DocumentPropertiesW
// hands back, and a job from CreateDCW to EndDoc prints, what the pages show for the changed
// record: a two-page N-up grid turns with the page, and nothing the pages wrote is lost. Each
// N-up layout is also turned and turned back by each road: the layout the page wrote comes back,
// and each job prints as the page's own record of the layout it shows.
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"
#include "rules/nup_layouts.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Changed Records";
constexpr SHORT kA4 = 9;
constexpr SHORT kLetter = 1;
constexpr SHORT kCopies = 3;
constexpr LONG kSquareLeft = 200;
constexpr LONG kSquareSide = 200;

// ---- The pages' records -------------------------------------------------------------------------

enum class Kind { Nup, Poster, Booklet, Watermark, TwoSided };

struct PageRecord {
  std::string name;
  Kind kind;
  SHORT orientation;
  uirules::NupLayoutBytes nup{};  // for Kind::Nup
  int code = 0;                   // the N-up page's layout code, for Kind::Nup
};

// Every N-up layout the page's list offers in each orientation (its first entry is "off"), and the
// other pages' records in each orientation.
std::vector<PageRecord> page_records(bool two_sided) {
  std::vector<PageRecord> records;
  for (const SHORT orientation : {SHORT{1}, SHORT{2}}) {
    const std::string turned = orientation == 1 ? "Portrait" : "Landscape";
    for (const int code : uirules::offered_nup_layouts(orientation)) {
      const uirules::NupLayoutBytes bytes = uirules::nup_layout_bytes(code, orientation);
      if (bytes.nup == 0) continue;
      records.push_back({"Nup" + std::to_string(code) + turned, Kind::Nup, orientation, bytes, code});
    }
    records.push_back({"Poster" + turned, Kind::Poster, orientation});
    records.push_back({"Booklet" + turned, Kind::Booklet, orientation});
    records.push_back({"Watermark" + turned, Kind::Watermark, orientation});
    if (two_sided) records.push_back({"TwoSided" + turned, Kind::TwoSided, orientation});
  }
  return records;
}

// A tiled watermark's extent as the render of a text gives it: two inches by half an inch.
constexpr SHORT kWatermarkCx = 1200;
constexpr SHORT kWatermarkCy = 300;

void write_page_record(DRIVER_DEVMODE& d, const PageRecord& record) {
  d.dmFields |= DM_ORIENTATION;
  d.dmOrientation = record.orientation;
  switch (record.kind) {
    case Kind::Nup:
      d.dmpNup = 1;
      uirules::write_nup_layout(d, record.nup);
      break;
    case Kind::Poster:
      d.dmpPoster = 4;
      break;
    case Kind::Booklet:
      d.dmpBooklet = 1;
      d.dmpBookletBundle = 0;
      d.dmpBookletEdge = 1;
      break;
    case Kind::Watermark:
      d.dmpWatermark = 1;
      d.dmpWatermarkTile = 1;
      d.dmpWatermarkCx = kWatermarkCx;
      d.dmpWatermarkCy = kWatermarkCy;
      break;
    case Kind::TwoSided:
      d.dmFields |= DM_DUPLEX;
      d.dmDuplex = 2;
      d.dmpDuplex = 1;
      break;
  }
}

// ---- An application's changes -------------------------------------------------------------------

enum class Change { Orientation, Paper, Copies };
constexpr Change kChanges[] = {Change::Orientation, Change::Paper, Change::Copies};

const char* change_name(Change change) {
  switch (change) {
    case Change::Orientation: return "Turned";
    case Change::Paper: return "Letter";
    case Change::Copies: return "Copies";
  }
  return "";
}

SHORT turned(SHORT orientation) { return orientation == 1 ? 2 : 1; }

// The public members an application changes, flagged as it flags them.
void apply_change(DRIVER_DEVMODE& d, Change change) {
  switch (change) {
    case Change::Orientation:
      d.dmFields |= DM_ORIENTATION;
      d.dmOrientation = turned(d.dmOrientation);
      break;
    case Change::Paper:
      d.dmFields |= DM_PAPERSIZE;
      d.dmPaperSize = kLetter;
      break;
    case Change::Copies:
      d.dmFields |= DM_COPIES;
      d.dmCopies = kCopies;
      break;
  }
}

// ---- What the pages show for the changed record -------------------------------------------------

// How many pages the job draws, how many sides they make and on which paper.
struct Printed {
  int pages;
  std::size_t sides;
  SHORT paper;
};

Printed printed_of(const PageRecord& record, SHORT job_paper) {
  switch (record.kind) {
    case Kind::Nup: return {record.nup.columns * record.nup.rows, 1, kA4};  // one sheet of the N-up paper
    case Kind::Poster: return {1, 4, kA4};
    case Kind::Booklet: return {4, 2, kA4};  // four pages, one sheet front and back
    case Kind::Watermark: return {1, 1, job_paper};
    case Kind::TwoSided: return {2, 2, job_paper};
  }
  return {1, 1, job_paper};
}

void expect_held(const DRIVER_DEVMODE& held, const PageRecord& record, Change change, bool two_sided) {
  const SHORT orientation = change == Change::Orientation ? turned(record.orientation) : record.orientation;
  EXPECT_EQ(held.dmOrientation, orientation);
  EXPECT_EQ(held.dmPaperSize, change == Change::Paper ? kLetter : kA4);
  EXPECT_EQ(held.dmCopies, change == Change::Copies ? kCopies : 1);
  switch (record.kind) {
    case Kind::Nup:
      EXPECT_EQ(held.dmpNup, 1) << "the layout the N-up page wrote stays";
      if (record.nup.columns * record.nup.rows == 2) {
        // Two pages: side by side, left first, under a portrait page; one above the other, top
        // first, under a landscape page (the page's list then has no other two-page entry). A
        // record that keeps its orientation keeps its order.
        const bool portrait = orientation == 1;
        EXPECT_EQ(held.dmpNupDown, portrait ? 1 : 2);
        EXPECT_EQ(held.dmpNupAcross, portrait ? 2 : 1);
        EXPECT_EQ(held.dmpNupOrder, change == Change::Orientation ? (portrait ? 4 : 1) : record.nup.order);
      } else {
        EXPECT_EQ(held.dmpNupDown, 2);
        EXPECT_EQ(held.dmpNupAcross, 2);
        EXPECT_EQ(held.dmpNupOrder, record.nup.order);
        EXPECT_EQ(held.dmpNup299, record.nup.extra);
      }
      break;
    case Kind::Poster:
      EXPECT_EQ(held.dmpPoster, 4);
      break;
    case Kind::Booklet:
      EXPECT_EQ(held.dmpBooklet & 1, 1);
      break;
    case Kind::Watermark:
      EXPECT_EQ(held.dmpWatermark, 1);
      EXPECT_EQ(held.dmpWatermarkCx, kWatermarkCx);
      EXPECT_EQ(held.dmpWatermarkCy, kWatermarkCy);
      break;
    case Kind::TwoSided:
      EXPECT_EQ(held.dmpDuplex, two_sided ? 1 : 0);
      break;
  }
}

// ---- The roads ----------------------------------------------------------------------------------

enum class Road {
  Whole,          // the application's whole record, changed
  PublicOnly,     // the page's record stored as the printer's, a public-only record asking the change
  StoredChanged,  // the stored record changed, jobs that pass none
};

class ChangedPageRecords : public ::testing::TestWithParam<std::tuple<DriverModel, Road>> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(std::get<0>(GetParam()));
    root_.install_driver(package_, kPrinter);
    defaults_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_EQ(defaults_.size(), sizeof(DRIVER_DEVMODE));
    DRIVER_DEVMODE& d = *reinterpret_cast<DRIVER_DEVMODE*>(defaults_.data());
    d.dmFields |= DM_PAPERSIZE;
    d.dmPaperSize = kA4;
    d.dmpNupPaper = kA4;
    d.dmpPosterPaper = kA4;
    d.dmpBookletPaper = kA4;
    d.dmpFitPaper = kA4;
    two_sided_ = (d.dmFields & DM_DUPLEX) != 0;
  }

  static Road road() { return std::get<1>(GetParam()); }

  // The record the application hands over for a job (empty: none), the road's stored record set.
  std::vector<BYTE> application_record(const PageRecord& record, Change change) {
    std::vector<BYTE> page = defaults_;
    write_page_record(*reinterpret_cast<DRIVER_DEVMODE*>(page.data()), record);
    std::vector<BYTE> changed = page;
    apply_change(*reinterpret_cast<DRIVER_DEVMODE*>(changed.data()), change);
    switch (road()) {
      case Road::Whole:
        return changed;
      case Road::PublicOnly: {
        EXPECT_TRUE(e2e::store_printer_record(kPrinter, page));
        // The public part an application keeps of the printer's record, its own change made.
        reinterpret_cast<DRIVER_DEVMODE*>(changed.data())->dmDriverExtra = 0;
        changed.resize(kDevmodePublicSize);
        return changed;
      }
      case Road::StoredChanged:
        EXPECT_TRUE(e2e::store_printer_record(kPrinter, changed));
        return {};
    }
    return {};
  }

  // The application's record that turns back a record held after a turn (as DocumentPropertiesW
  // handed it back, which applications keep), the road's stored record set.
  std::vector<BYTE> turned_back_record(const std::vector<BYTE>& held, SHORT orientation) {
    std::vector<BYTE> back = held;
    DRIVER_DEVMODE& d = *reinterpret_cast<DRIVER_DEVMODE*>(back.data());
    d.dmFields |= DM_ORIENTATION;
    d.dmOrientation = orientation;
    switch (road()) {
      case Road::Whole:
        return back;
      case Road::PublicOnly:
        EXPECT_TRUE(e2e::store_printer_record(kPrinter, held));
        d.dmDriverExtra = 0;
        back.resize(kDevmodePublicSize);
        return back;
      case Road::StoredChanged:
        EXPECT_TRUE(e2e::store_printer_record(kPrinter, back));
        return {};
    }
    return {};
  }

  // Where a job's squares lie on its sheet, page by page, as the stream places them.
  std::vector<std::vector<std::pair<int, int>>> squares_of(int job) {
    std::vector<std::vector<std::pair<int, int>>> squares;
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
    if (stream.copies.empty()) return squares;
    for (const qumoc::Command& c : stream.copies.front().commands) {
      if ((c.name != "rectangle" && c.name != "polygon") || c.value("paint") == 3) continue;
      squares.emplace_back();
      for (const qumoc::Point& p : c.points) squares.back().emplace_back(p.x, p.y);
    }
    return squares;
  }

  // Where the squares of the page's own record lie: the record passed whole, unchanged.
  std::vector<std::vector<std::pair<int, int>>> own_squares(const PageRecord& record) {
    std::vector<BYTE> own = defaults_;
    write_page_record(*reinterpret_cast<DRIVER_DEVMODE*>(own.data()), record);
    const int job = print(own, record.nup.columns * record.nup.rows);
    return job > 0 ? squares_of(job) : std::vector<std::vector<std::pair<int, int>>>{};
  }

  // A job of `pages` pages, each drawing the square; the spooler's job id, 0 when a call failed.
  int print(const std::vector<BYTE>& application, int pages) {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr,
                       application.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(application.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return 0;
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Changed";
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0) << GetLastError();
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    for (int page = 0; job > 0 && page < pages; ++page) {
      EXPECT_GT(StartPage(dc), 0) << GetLastError();
      // Without a pen a rectangle leaves out its right and bottom edges.
      EXPECT_TRUE(Rectangle(dc, kSquareLeft, kSquareLeft, kSquareLeft + kSquareSide + 1, kSquareLeft + kSquareSide + 1));
      EXPECT_GT(EndPage(dc), 0) << GetLastError();
    }
    if (job > 0) {
      EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    }
    EXPECT_TRUE(DeleteDC(dc));
    return job;
  }

  void check_job(int job, const Printed& printed, const DRIVER_DEVMODE& held) {
    const std::vector<BYTE> bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
    const qumoc::Stream stream = qumoc::decode_stream(bytes);
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    std::vector<qumoc::RenderedPage> sides;
    qumoc::PageRenderer renderer(qumoc::RenderOptions{},
                                 [&](const qumoc::RenderedPage& page, qumoc::PageWindows&) { sides.push_back(page); });
    qumoc::StreamDecoder decoder(renderer);
    decoder.feed(bytes);
    decoder.finish();
    // Collated copies are sent one after another; the printer makes the others.
    const std::size_t copies = held.dmCollate != 0 ? static_cast<std::size_t>(held.dmCopies) : 1;
    ASSERT_EQ(sides.size(), printed.sides * copies) << qumoc::render_listing(stream);
    for (const qumoc::RenderedPage& side : sides) {
      EXPECT_EQ(side.paper, printed.paper == kA4 ? "A4" : "Letter") << "side " << side.number;
      EXPECT_FALSE(side.cut) << "side " << side.number;
    }
    // An N-up sheet holds every page's square.
    if (held.dmpNup != 0) {
      const auto squares = std::count_if(
          stream.copies.front().commands.begin(), stream.copies.front().commands.end(),
          [](const qumoc::Command& c) { return (c.name == "rectangle" || c.name == "polygon") && c.value("paint") != 3; });
      EXPECT_EQ(squares, printed.pages) << qumoc::render_listing(stream);
    }
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> defaults_;
  bool two_sided_ = false;
};

TEST_P(ChangedPageRecords, HoldAndPrintWhatThePagesShowForTheChange) {
  for (const PageRecord& record : page_records(two_sided_)) {
    for (const Change change : kChanges) {
      SCOPED_TRACE(record.name + "_" + change_name(change));
      const std::vector<BYTE> application = application_record(record, change);
      const std::vector<BYTE> held_bytes = e2e::document_properties_record(kPrinter, application);
      ASSERT_EQ(held_bytes.size(), sizeof(DRIVER_DEVMODE));
      const DRIVER_DEVMODE& held = *reinterpret_cast<const DRIVER_DEVMODE*>(held_bytes.data());
      expect_held(held, record, change, two_sided_);
      const Printed printed = printed_of(record, held.dmPaperSize);
      const int job = print(application, printed.pages);
      if (job > 0) check_job(job, printed, held);
    }
  }
}

// Every N-up layout the page wrote, its page turned and turned back, each by the road: after the
// turn the pages lie as the page shows them for the turned page (its one two-page layout, four
// pages as they were), and after the turn back as the page wrote them, right first too. Each
// job prints its squares where the page's own record of the layout shown prints them.
TEST_P(ChangedPageRecords, ATurnAndATurnBackGiveTheLayoutThePageWrote) {
  for (const PageRecord& record : page_records(two_sided_)) {
    if (record.kind != Kind::Nup) continue;
    SCOPED_TRACE(record.name);
    const int pages = record.nup.columns * record.nup.rows;
    const SHORT other = turned(record.orientation);
    // Turned, the page lists one two-page layout (code 2) and the same four-page ones.
    const int shown_code = pages == 2 ? 2 : record.code;
    const PageRecord shown{record.name + "Shown", Kind::Nup, other, uirules::nup_layout_bytes(shown_code, other),
                           shown_code};

    const std::vector<BYTE> turn = application_record(record, Change::Orientation);
    const std::vector<BYTE> held = e2e::document_properties_record(kPrinter, turn);
    ASSERT_EQ(held.size(), sizeof(DRIVER_DEVMODE));
    expect_held(*reinterpret_cast<const DRIVER_DEVMODE*>(held.data()), record, Change::Orientation, two_sided_);
    const int turned_job = print(turn, pages);
    ASSERT_GT(turned_job, 0);
    const auto turned_squares = squares_of(turned_job);
    EXPECT_EQ(turned_squares.size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(turned_squares, own_squares(shown)) << "prints as the page shows the turned record";

    const std::vector<BYTE> back = turned_back_record(held, record.orientation);
    const std::vector<BYTE> held_back_bytes = e2e::document_properties_record(kPrinter, back);
    ASSERT_EQ(held_back_bytes.size(), sizeof(DRIVER_DEVMODE));
    const DRIVER_DEVMODE& held_back = *reinterpret_cast<const DRIVER_DEVMODE*>(held_back_bytes.data());
    EXPECT_EQ(held_back.dmOrientation, record.orientation);
    EXPECT_EQ(held_back.dmpNup, 1);
    EXPECT_EQ(held_back.dmpNupDown, record.nup.columns);
    EXPECT_EQ(held_back.dmpNupAcross, record.nup.rows);
    EXPECT_EQ(held_back.dmpNupOrder, record.nup.order);
    if (pages == 4) {
      EXPECT_EQ(held_back.dmpNup299, record.nup.extra);
    }
    const int back_job = print(back, pages);
    ASSERT_GT(back_job, 0);
    check_job(back_job, printed_of(record, kA4), held_back);
    EXPECT_EQ(squares_of(back_job), own_squares(record)) << "prints as the page wrote it";
  }
}

INSTANTIATE_TEST_SUITE_P(BothModels, ChangedPageRecords,
                         ::testing::Combine(::testing::Values(DriverModel::A, DriverModel::B),
                                            ::testing::Values(Road::Whole, Road::PublicOnly, Road::StoredChanged)),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param) == DriverModel::A ? "ModelA" : "ModelB";
                           switch (std::get<1>(info.param)) {
                             case Road::Whole: return name + "_WholeRecord";
                             case Road::PublicOnly: return name + "_PublicOnlyOverStored";
                             case Road::StoredChanged: return name + "_StoredRecordChanged";
                           }
                           return name;
                         });

}  // namespace
