// Print jobs that the application cancels (AbortDoc, or its DC deleted with the document open)
// at each point of a job, in the kinds of job whose pages the driver keeps back (N-up sheets,
// reverse order, collated copies): nothing of the job is reported as printed, also where a reset
// restarted the job before. The spooler holds no job, the print log no record, the engine's state
// file is as it was and the work folder holds none of the driver's files; and the DC prints its
// next job whole.
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Cancelled";
constexpr char16_t kWorkFolder[] = u"C:\\_qumoc";
constexpr char16_t kStateFile[] = u"C:\\_qumoc\\qvsc717f.syn";
constexpr char16_t kLogFolder[] = u"C:\\WINDOWS\\temp\\Printlog\\";

struct Kind {
  const char* id;
  std::function<void(DRIVER_DEVMODE&)> apply;
  // What a whole job of two pages prints: copies, and sheet sides in each.
  std::size_t copies;
  std::ptrdiff_t sides;
};

void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.id; }

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"Plain", [](DRIVER_DEVMODE&) {}, 1, 2},
      {"TwoUp",
       [](DRIVER_DEVMODE& dm) {
         dm.dmpNup = 1;
         dm.dmpNupAcross = 2;
         dm.dmpNupDown = 1;
         dm.dmpNupOrder = 4;
       },
       1, 1},
      {"ReverseOrder", [](DRIVER_DEVMODE& dm) { dm.dmpOutputFlagR = 1; }, 1, 2},
      {"CollatedCopies",
       [](DRIVER_DEVMODE& dm) {
         dm.dmFields |= DM_COPIES | DM_COLLATE;
         dm.dmCopies = 2;
         dm.dmCollate = 1;
         dm.dmpSortMode = 0;
       },
       2, 2},
  };
  return all;
}

// Where the application gives up, and how.
enum class Point { AfterStartDoc, AfterStartPage, MidPage, AfterEndPage, SecondPageStarted, SecondPageAfterRestart };
enum class CancelBy { AbortDoc, DeleteDC };

const char* name_of(Point point) {
  switch (point) {
    case Point::AfterStartDoc:
      return "after StartDocW";
    case Point::AfterStartPage:
      return "after StartPage";
    case Point::MidPage:
      return "mid-page";
    case Point::AfterEndPage:
      return "after EndPage";
    case Point::SecondPageStarted:
      return "after a whole page and a second started";
    default:
      return "after a whole page, a reset that restarts the job and a second page started";
  }
}

// A picture's worth of noise (64 x 64 dots, 24 bits), so that a page holds image strips too.
struct Photo {
  static constexpr LONG kSide = 64;
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  Photo() {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kSide;
    info.bmiHeader.biHeight = kSide;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bits.resize(kSide * kSide * 3);
    std::uint32_t state = 777;
    for (BYTE& b : bits) {
      state = state * 1103515245u + 12345u;
      b = static_cast<BYTE>(state >> 23);
    }
  }
};

// A square, a word and the picture.
bool draw_page(HDC dc) {
  static const Photo photo;
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  return Rectangle(dc, 200, 200, 501, 501) != FALSE && TextOutW(dc, 200, 600, u"Page", 4) != FALSE &&
         StretchDIBits(dc, 200, 800, Photo::kSide, Photo::kSide, 0, 0, Photo::kSide, Photo::kSide, photo.bits.data(),
                       &photo.info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

class CancelledJob : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(DriverModel::A);
    root_.install_driver(package_, kPrinter);
    record_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_FALSE(record_.empty());
    GetParam().apply(*reinterpret_cast<DRIVER_DEVMODE*>(record_.data()));
  }

  HDC make_dc() const {
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record_.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    return dc;
  }

  std::string file_text(const std::u16string& os_path) const {
    std::ifstream in(root_.host_path_of(os_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string print_log() const { return file_text(kLogFolder + package_.log_file_name); }
  std::size_t log_records() const {
    const std::string log = print_log();
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }
  // The engine's state file; a job that printed a page marks the overlay handshake's end there.
  std::string state_file() const { return file_text(kStateFile); }
  void set_state_file(const std::string& bytes) const {
    std::ofstream(root_.host_path_of(kStateFile), std::ios::binary) << bytes;
  }
  // The driver's files in the work folder: page store and font spills, collated copies, the
  // page spool.
  std::vector<std::string> driver_files() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_.host_path_of(kWorkFolder), error)) {
      const std::string name = entry.path().filename().string();
      for (const char* prefix : {"dss", "dsf", "dso", "cnv"}) {
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
      }
    }
    return names;
  }

  // The job on dc up to `point`; false when a call failed. The spooler's job id goes to job.
  bool print_until(HDC dc, Point point, DWORD& job) const {
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Cancelled";
    const int id = StartDocW(dc, &doc);
    job = id > 0 ? static_cast<DWORD>(id) : 0;
    if (job == 0) return false;
    if (point == Point::AfterStartDoc) return true;
    const bool second = point == Point::SecondPageStarted || point == Point::SecondPageAfterRestart;
    if (second && !(StartPage(dc) > 0 && draw_page(dc) && EndPage(dc) > 0)) return false;
    if (point == Point::SecondPageAfterRestart) {
      // Another user ID: the printer takes it per job, so the running job is ended and another
      // begun in the same document.
      std::vector<BYTE> record = record_;
      reinterpret_cast<DRIVER_DEVMODE*>(record.data())->dmpUserId[0] ^= 1;
      if (ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())) != dc) return false;
    }
    if (StartPage(dc) <= 0) return false;
    if (point == Point::AfterStartPage) return true;
    if (!draw_page(dc)) return false;
    if (point != Point::AfterEndPage) return true;
    return EndPage(dc) > 0;
  }

  // A whole job of two pages on dc: it reaches the spooler complete, as the kind prints it.
  void print_whole_job(HDC dc) const {
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Whole";
    const int job = StartDocW(dc, &doc);
    ASSERT_GT(job, 0) << GetLastError();
    for (int page = 0; page < 2; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      EXPECT_TRUE(draw_page(dc));
      EXPECT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(root_.job_complete(kPrinter, static_cast<DWORD>(job)));
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), GetParam().copies) << qumoc::render_listing(stream);
    for (const qumoc::Copy& copy : stream.copies) {
      EXPECT_TRUE(copy.closed);
      EXPECT_EQ(e2e::count_of(copy, "page start"), GetParam().sides);
      EXPECT_EQ(e2e::count_of(copy, "page end"), GetParam().sides);
      EXPECT_EQ(e2e::count_of(copy, "abort"), 0);
    }
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> record_;
};

TEST_P(CancelledJob, NothingOfItIsReportedAsPrinted) {
  // A whole job first: the print log and the state file show what a printed job leaves.
  {
    set_state_file("000");
    HDC dc = make_dc();
    ASSERT_NE(dc, nullptr);
    print_whole_job(dc);
    EXPECT_TRUE(DeleteDC(dc));
    ASSERT_EQ(log_records(), 1u) << print_log();
    ASSERT_EQ(state_file(), "010");
  }
  const Point points[] = {Point::AfterStartDoc, Point::AfterStartPage,    Point::MidPage,
                          Point::AfterEndPage,  Point::SecondPageStarted, Point::SecondPageAfterRestart};
  for (const CancelBy by : {CancelBy::AbortDoc, CancelBy::DeleteDC}) {
    for (const Point point : points) {
      SCOPED_TRACE(testing::Message() << (by == CancelBy::AbortDoc ? "AbortDoc " : "DeleteDC ") << name_of(point));
      set_state_file("000");
      HDC dc = make_dc();
      ASSERT_NE(dc, nullptr);
      const std::string log = print_log();
      const std::vector<DWORD> jobs = root_.job_ids(kPrinter);
      DWORD job = 0;
      EXPECT_TRUE(print_until(dc, point, job));
      if (by == CancelBy::AbortDoc) {
        EXPECT_GT(AbortDoc(dc), 0);
      }
      if (by == CancelBy::DeleteDC) {
        EXPECT_TRUE(DeleteDC(dc));
      }

      EXPECT_EQ(root_.job_ids(kPrinter), jobs) << "job " << job;
      EXPECT_EQ(print_log().size(), log.size()) << "the log got " << print_log().substr(log.size());
      EXPECT_EQ(state_file(), "000");
      EXPECT_EQ(driver_files(), std::vector<std::string>{});
      if (by == CancelBy::AbortDoc) {
        // The DC is fit for the next job, which prints whole and is logged.
        print_whole_job(dc);
        EXPECT_TRUE(print_log().size() > log.size() && print_log().starts_with(log));
        EXPECT_TRUE(DeleteDC(dc));
      }
      if (HasFailure()) return;
    }
  }
}

// A document whose job a reset restarted, carried to its end: every job in it is logged, the
// one the reset ended first, and the overlay handshake's end is marked.
TEST_P(CancelledJob, ARestartedDocumentThatFinishesIsReportedWhole) {
  set_state_file("000");
  HDC dc = make_dc();
  ASSERT_NE(dc, nullptr);
  const std::size_t records = log_records();
  DWORD job = 0;
  ASSERT_TRUE(print_until(dc, Point::SecondPageAfterRestart, job));
  EXPECT_TRUE(draw_page(dc));
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(root_.job_complete(kPrinter, job));
  EXPECT_EQ(log_records(), records + 2) << print_log();
  EXPECT_EQ(state_file(), "010");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CancelledJob, ::testing::ValuesIn(kinds()),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
