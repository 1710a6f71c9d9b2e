// A form overlay (a frame, ruled lines, a title and a tinted box) recorded through the driver,
// then printed under or over every sheet of a job of 2 pages and 2 collated copies while one
// allocation, file open or read fails: each run fails at EndDoc with an error, or prints every
// sheet with its whole form. And a form recorded again while one write fails, or cancelled by the
// application at any point, keeps the old form.
#include "e2e/fault_sweep.h"
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Form Faults";
constexpr std::u16string_view kFormFolder = u"C:\\forms";
constexpr std::u16string_view kForm = u"C:\\forms\\invoice.ovl";
constexpr int kPages = 2;
constexpr BYTE kUnder = 1;
constexpr BYTE kOver = 2;

DRIVER_DEVMODE& dm(std::vector<BYTE>& record) { return *reinterpret_cast<DRIVER_DEVMODE*>(record.data()); }

// Where an application gives up a job, and how.
enum class Cancel { Never, AfterStartDoc, AfterStartPage, MidPage, AfterEndPage };
enum class CancelBy { AbortDoc, DeleteDC, Kill };  // Kill: the process dies there by SIGKILL

void name_form(DRIVER_DEVMODE& d) {
  std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
  kForm.copy(d.dmpOverlayFile, kForm.size());
}

// The form: a frame, then ruled lines, the title and a tinted box.
bool draw_frame(HDC dc) {
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  return Rectangle(dc, 100, 100, 1901, 2601) != FALSE;
}
bool draw_rest_of_form(HDC dc, std::u16string_view title) {
  bool ok = true;
  for (int y = 700; ok && y <= 1100; y += 200) {
    ok = MoveToEx(dc, 100, y, nullptr) != FALSE && LineTo(dc, 1900, y) != FALSE;
  }
  if (!ok) return false;
  SetBkMode(dc, TRANSPARENT);
  ok = TextOutW(dc, 150, 150, title.data(), static_cast<int>(title.size())) != FALSE;
  HBRUSH tint = CreateSolidBrush(RGB(192, 192, 192));
  const RECT box{1200, 200, 1800, 500};
  ok = ok && FillRect(dc, &box, tint) != 0;
  DeleteObject(reinterpret_cast<HGDIOBJ>(tint));
  return ok;
}
bool draw_form(HDC dc, std::u16string_view title) { return draw_frame(dc) && draw_rest_of_form(dc, title); }

class FormFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto package = winplat::testing::driver_package(DriverModel::A);
    root_.install_driver(package, kPrinter);
    std::filesystem::create_directories(root_.host_path_of(kFormFolder));
    defaults_ = e2e::default_record(root_, kPrinter, package.constraint_engine_name);
    ASSERT_FALSE(defaults_.empty());
  }
  void TearDown() override { winplat::testing::clear_faults(); }

  struct Recorded {
    bool ok = false;      // every call from StartDocW to EndDoc succeeded
    unsigned writes = 0;  // file writes from StartDocW on
  };

  // The recording job: the form drawn on its one page, titled `title` (also the document's name,
  // which the overlay's header keeps). arm() runs just before StartDocW. Cancelled at `cancel`
  // with AbortDoc, or by deleting the DC with the document open; ok then says that every call
  // up to the cancel succeeded.
  Recorded record_form(const char16_t* title, const std::function<void()>& arm = [] {},
                       Cancel cancel = Cancel::Never, CancelBy by = CancelBy::AbortDoc) const {
    Recorded out;
    std::vector<BYTE> record = defaults_;
    dm(record).dmpOverlay = 1;
    dm(record).dmpOverlayMode = 2;
    dm(record).dmpOverlayOnce = 0;  // a run-once overlay would not be recorded again
    name_form(dm(record));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) {
      return out;
    }
    arm();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = title;
    const std::u16string_view text = title;
    bool ok = StartDocW(dc, &doc) > 0;
    bool cancelled = false;
    // The application gives up here: the job is cancelled, not ended.
    const auto cancel_at = [&](Cancel point) {
      if (!ok || cancelled || point != cancel) return;
      cancelled = true;
      if (by == CancelBy::Kill) ::raise(SIGKILL);
      if (by == CancelBy::AbortDoc) ok = AbortDoc(dc) > 0;
      EXPECT_TRUE(DeleteDC(dc));
    };
    if (ok) {
      cancel_at(Cancel::AfterStartDoc);
      if (ok && !cancelled) ok = StartPage(dc) > 0;
      cancel_at(Cancel::AfterStartPage);
      if (ok && !cancelled) ok = draw_frame(dc);
      cancel_at(Cancel::MidPage);
      if (ok && !cancelled) {
        ok = draw_rest_of_form(dc, text);
        ok = EndPage(dc) > 0 && ok;
      }
      cancel_at(Cancel::AfterEndPage);
      if (!cancelled) ok = EndDoc(dc) > 0 && ok;
    }
    out.ok = ok;
    out.writes = winplat::testing::call_count(Fault::WriteFile);
    winplat::testing::clear_faults();
    if (!cancelled) {
      EXPECT_TRUE(DeleteDC(dc));
    }
    return out;
  }

  std::string form_bytes() const {
    std::ifstream in(root_.host_path_of(kForm), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The name the overlay's header keeps, from byte 72.
  std::string form_name() const {
    const std::string bytes = form_bytes();
    return bytes.size() < 512 ? std::string() : std::string(bytes.c_str() + 72);
  }
  // The names of the files in the form's folder.
  std::vector<std::string> form_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.host_path_of(kFormFolder))) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  MachineRoot root_;
  std::vector<BYTE> defaults_;
};

// What of the form each sheet prints: the title's letters, the ruled lines and the tinted box.
struct FormOnSheet {
  int letters = 0;
  int ruled_lines = 0;
  int tinted_boxes = 0;
  bool operator==(const FormOnSheet&) const = default;
};

std::vector<FormOnSheet> form_of_sheets(const e2e::PrintedCopies& copies) {
  std::vector<FormOnSheet> sheets;
  for (const std::vector<std::string>& copy : copies) {
    for (const std::string& line : copy) {
      if (line.starts_with("page start")) {
        sheets.emplace_back();
      } else if (sheets.empty()) {
        continue;
      } else if (line.starts_with("character, downloaded font")) {
        ++sheets.back().letters;
      } else if (line.starts_with("polygon")) {
        ++sheets.back().ruled_lines;
      } else if (line.starts_with("colours 0 12632256 ")) {
        ++sheets.back().tinted_boxes;
      }
    }
  }
  return sheets;
}

std::string describe(const std::vector<FormOnSheet>& sheets) {
  std::string out = "letters, ruled lines and tinted boxes of each sheet:";
  for (const FormOnSheet& sheet : sheets) {
    out += " " + std::to_string(sheet.letters) + "/" + std::to_string(sheet.ruled_lines) + "/" +
           std::to_string(sheet.tinted_boxes);
  }
  return out;
}

struct SweptForm {
  std::size_t kind;
  BYTE layer;
};

void PrintTo(const SweptForm& swept, std::ostream* out) {
  *out << e2e::fault_name(e2e::kSweptFaults[swept.kind]) << (swept.layer == kUnder ? " under" : " over") << " the page";
}

class FormFaultsTest : public FormFaults, public ::testing::WithParamInterface<SweptForm> {};

TEST_P(FormFaultsTest, EachFaultFailsTheJobOrEverySheetHasItsWholeForm) {
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  e2e::SweptJob job{kPrinter, defaults_, kPages, u"Invoices"};
  DRIVER_DEVMODE& d = dm(job.record);
  d.dmpOverlay = 1;
  d.dmpOverlayMode = 1;
  d.dmpOverlayLayer = GetParam().layer;
  d.dmpOverlayPages = 1;
  d.dmpOverlayOnce = 0;
  name_form(d);
  d.dmFields |= DM_COPIES | DM_COLLATE;
  d.dmCopies = 2;
  d.dmCollate = 1;
  d.dmpSortMode = 0;

  const e2e::SweptRun clean = e2e::print_swept_job(job, [] {});
  ASSERT_TRUE(clean.end_doc_ok) << clean.end_doc_error;
  const auto whole = e2e::copies_of(qumoc::decode_stream(root_.job_bytes(kPrinter, clean.job)));
  // Two collated copies of two sheets, each with the whole form: "INVOICE", three ruled lines
  // (the frame is a rectangle) and the tinted box.
  const auto sheets = form_of_sheets(whole);
  ASSERT_EQ(sheets.size(), 4u);
  for (const FormOnSheet& sheet : sheets) {
    EXPECT_EQ(sheet, (FormOnSheet{7, 3, 1})) << describe(sheets);
  }

  const unsigned failed_with_own_error =
      e2e::sweep_job_faults(root_, job, GetParam().kind, clean, whole,
                            [](const e2e::PrintedCopies& copies) { return describe(form_of_sheets(copies)); });
  // Each sheet's play opens and reads the form: a fault there fails the job with its error.
  EXPECT_GE(failed_with_own_error, 2u);
}

INSTANTIATE_TEST_SUITE_P(AllocationOpenRead, FormFaultsTest,
                         ::testing::Values(SweptForm{0, kUnder}, SweptForm{1, kUnder}, SweptForm{2, kUnder},
                                           SweptForm{0, kOver}, SweptForm{1, kOver}, SweptForm{2, kOver}),
                         [](const auto& info) {
                           return std::string(e2e::fault_name(e2e::kSweptFaults[info.param.kind])) +
                                  (info.param.layer == kUnder ? "UnderThePage" : "OverThePage");
                         });

// A form recorded again over the old one replaces it only when the new one is whole: a write that
// fails anywhere in the recording leaves the old form byte for byte, and nothing beside it.
TEST_F(FormFaults, AReRecordingThatFailsKeepsTheOldForm) {
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  ASSERT_EQ(form_name(), "INVOICE");
  const Recorded clean = record_form(u"RECEIPT");
  ASSERT_TRUE(clean.ok);
  EXPECT_EQ(form_name(), "RECEIPT");
  const std::string receipt = form_bytes();
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  const std::string invoice = form_bytes();
  ASSERT_EQ(form_name(), "INVOICE");
  ASSERT_GT(clean.writes, 0u);

  unsigned failed = 0;
  for (unsigned n = 1; n <= clean.writes; ++n) {
    SCOPED_TRACE(testing::Message() << "write " << n << " of " << clean.writes);
    const Recorded out = record_form(u"RECEIPT", [n] { winplat::testing::fail_nth_call(Fault::WriteFile, n); });
    // The engine's own state file is written after the form: a fault there leaves the new form.
    EXPECT_TRUE(form_bytes() == (out.ok ? receipt : invoice)) << form_name();
    EXPECT_EQ(form_folder(), std::vector<std::string>{"invoice.ovl"});
    if (out.ok) {
      ASSERT_TRUE(record_form(u"INVOICE").ok);
    } else {
      ++failed;
    }
  }
  EXPECT_GT(failed, 0u);
}

// A form recorded again and cancelled by the application, wherever it gives up, is no form: the
// old one stays byte for byte, with nothing beside it, and the next job prints it.
TEST_F(FormFaults, AReRecordingCancelledAnywhereKeepsTheOldForm) {
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  const std::string invoice = form_bytes();
  ASSERT_EQ(form_name(), "INVOICE");
  struct Point {
    const char* label;
    Cancel cancel;
  };
  const Point points[] = {{"after StartDocW", Cancel::AfterStartDoc},
                          {"after StartPage", Cancel::AfterStartPage},
                          {"mid-page", Cancel::MidPage},
                          {"after EndPage", Cancel::AfterEndPage}};
  for (const CancelBy by : {CancelBy::AbortDoc, CancelBy::DeleteDC}) {
    for (const Point& point : points) {
      SCOPED_TRACE(testing::Message() << (by == CancelBy::AbortDoc ? "AbortDoc " : "DeleteDC ") << point.label);
      EXPECT_TRUE(record_form(u"RECEIPT", [] {}, point.cancel, by).ok);
      EXPECT_TRUE(form_bytes() == invoice) << form_bytes().size() << " bytes, named " << form_name();
      EXPECT_EQ(form_folder(), std::vector<std::string>{"invoice.ovl"});
    }
  }

  e2e::SweptJob job{kPrinter, defaults_, 1, u"Invoices"};
  DRIVER_DEVMODE& d = dm(job.record);
  d.dmpOverlay = 1;
  d.dmpOverlayMode = 1;
  d.dmpOverlayLayer = kUnder;
  d.dmpOverlayPages = 1;
  d.dmpOverlayOnce = 0;
  name_form(d);
  const e2e::SweptRun run = e2e::print_swept_job(job, [] {});
  ASSERT_TRUE(run.end_doc_ok) << run.end_doc_error;
  const auto sheets = form_of_sheets(e2e::copies_of(qumoc::decode_stream(root_.job_bytes(kPrinter, run.job))));
  EXPECT_EQ(sheets, (std::vector<FormOnSheet>{{7, 3, 1}})) << describe(sheets);
}

// Recordings killed while they recorded leave their files beside the form, and the lock files that
// held their names where the platform keeps them: a later recording takes those names back,
// records, and leaves nothing beside.
TEST_F(FormFaults, ARecordingAfterAHundredKilledOnesRecordsAndLeavesNothingBeside) {
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    record_form(u"KILLED", [] {}, Cancel::MidPage, CancelBy::Kill);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // What the killed recording left beside the form: its file, "invoice.ovl.~<token>"; and the lock
  // file of its name, named by the token, in the platform's folder of the form's writers.
  std::vector<std::string> left = form_folder();
  std::erase(left, "invoice.ovl");
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
  const std::filesystem::path folder = root_.host_path_of(kFormFolder);
  const std::string killed = left[0];
  const std::string token = killed.substr(killed.rfind('~') + 1);
  std::vector<std::filesystem::path> locks;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.host_path() / ".security" / "writers")) {
    if (entry.path().filename() == token) locks.push_back(entry.path());
  }
  ASSERT_EQ(locks.size(), 1u);
  // 99 more, as as many killed recordings leave them: names of the same form, each with its lock
  // file as the killed recording's.
  for (int n = 0; n < 99; ++n) {
    const char digits[] = "0123456789abcdef";
    std::string other = token;
    other[other.size() - 2] = digits[n / 16];
    other[other.size() - 1] = digits[n % 16];
    if (other == token) continue;
    std::filesystem::copy_file(folder / killed, folder / ("invoice.ovl.~" + other));
    std::filesystem::copy_file(locks[0], locks[0].parent_path() / other);
  }

  ASSERT_TRUE(record_form(u"RECEIPT").ok);
  EXPECT_EQ(form_name(), "RECEIPT");
  EXPECT_EQ(form_folder(), std::vector<std::string>{"invoice.ovl"});
}

// A person's own files beside the form, named like a recording's copies and their lock files,
// stay as they were through a recording, one that is cancelled and one that is killed, as through
// the next recording after those.
TEST_F(FormFaults, RecordingsLeaveThePersonsFilesNamedLikeCopiesBesideTheForm) {
  const std::filesystem::path folder = root_.host_path_of(kFormFolder);
  const std::vector<std::pair<std::string, std::string>> persons_files{{"invoice.ovl.~00", "copy 0"},
                                                                       {"invoice.ovl.~05", "copy 5"},
                                                                       {"invoice.ovl.~99", "copy 99"},
                                                                       {"invoice.ovl.~07", "copy 7"},
                                                                       {"invoice.ovl.~07.lock", ""},
                                                                       {"invoice.ovl.~12345678", "mine"}};
  for (const auto& [name, bytes] : persons_files) std::ofstream(folder / name) << bytes;
  std::vector<std::string> expected{"invoice.ovl"};
  for (const auto& [name, bytes] : persons_files) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  const auto persons_files_stay = [&] {
    std::vector<std::string> names = form_folder();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    for (const auto& [name, bytes] : persons_files) {
      std::ifstream in(folder / name, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes) << name;
    }
  };

  ASSERT_TRUE(record_form(u"INVOICE").ok);
  persons_files_stay();
  EXPECT_TRUE(record_form(u"RECEIPT", [] {}, Cancel::MidPage, CancelBy::DeleteDC).ok);
  persons_files_stay();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    record_form(u"KILLED", [] {}, Cancel::MidPage, CancelBy::Kill);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  ASSERT_TRUE(record_form(u"RECEIPT").ok);
  EXPECT_EQ(form_name(), "RECEIPT");
  persons_files_stay();
}

// A form recorded again over two pages, with a reset before the second that changes a setting
// the printer takes per job (the user ID): the reset carries the recording on. Cancelled after
// the second page starts, it leaves the old form byte for byte and nothing beside it; ended, the
// form is the document's first page, as a recording of one page makes it.
TEST_F(FormFaults, AReRecordingCarriedAcrossARestartingResetIsPutInPlaceOnlyByItsEnd) {
  ASSERT_TRUE(record_form(u"RECEIPT").ok);
  const std::string receipt = form_bytes();
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  const std::string invoice = form_bytes();

  const auto record_across_reset = [this](bool cancel) {
    std::vector<BYTE> record = defaults_;
    DRIVER_DEVMODE& d = dm(record);
    d.dmpOverlay = 1;
    d.dmpOverlayMode = 2;
    d.dmpOverlayOnce = 0;
    name_form(d);
    std::fill(std::begin(d.dmpUserId), std::end(d.dmpUserId), 0);
    d.dmpUserId[0] = u'a';
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return;
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"RECEIPT";
    EXPECT_GT(StartDocW(dc, &doc), 0);
    EXPECT_GT(StartPage(dc), 0);
    EXPECT_TRUE(draw_form(dc, u"RECEIPT"));
    EXPECT_GT(EndPage(dc), 0);
    d.dmpUserId[0] = u'b';
    EXPECT_EQ(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data())), dc) << GetLastError();
    EXPECT_GT(StartPage(dc), 0);
    if (cancel) {
      EXPECT_GT(AbortDoc(dc), 0);
    } else {
      // The second page is another drawing: a form made of it would print none of the first's.
      const RECT box{300, 300, 900, 900};
      EXPECT_NE(FillRect(dc, &box, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
      EXPECT_GT(EndPage(dc), 0);
      EXPECT_GT(EndDoc(dc), 0) << GetLastError();
    }
    EXPECT_TRUE(DeleteDC(dc));
  };

  record_across_reset(true);
  EXPECT_TRUE(form_bytes() == invoice) << form_bytes().size() << " bytes, named " << form_name();
  EXPECT_EQ(form_folder(), std::vector<std::string>{"invoice.ovl"});

  record_across_reset(false);
  EXPECT_TRUE(form_bytes() == receipt) << form_bytes().size() << " bytes, named " << form_name();
  EXPECT_EQ(form_folder(), std::vector<std::string>{"invoice.ovl"});
}

// A recording whose StartDocW fails on a write, then a reset with another user ID (a setting the
// printer takes per job), then DeleteDC: whichever of them ends the recording gives its name
// beside the form back, each time, and the form stays as it was.
TEST_F(FormFaults, AFailedRecordingStartThenAResetThenDeleteDcLeavesNothingBeside) {
  ASSERT_TRUE(record_form(u"INVOICE").ok);
  const std::string invoice = form_bytes();
  std::vector<BYTE> record = defaults_;
  DRIVER_DEVMODE& d = dm(record);
  d.dmpOverlay = 1;
  d.dmpOverlayMode = 2;
  d.dmpOverlayOnce = 0;
  name_form(d);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::fill(std::begin(d.dmpUserId), std::end(d.dmpUserId), 0);
    d.dmpUserId[0] = u'a';
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"RECEIPT";
    winplat::testing::fail_nth_call(Fault::WriteFile, 1);
    EXPECT_LE(StartDocW(dc, &doc), 0);
    winplat::testing::clear_faults();
    d.dmpUserId[0] = u'b';
    ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(form_bytes() == invoice) << form_bytes().size() << " bytes, named " << form_name();
    EXPECT_EQ(form_folder(), std::vector<std::string>{"invoice.ovl"});
  }
  ASSERT_TRUE(record_form(u"RECEIPT").ok);
  EXPECT_EQ(form_name(), "RECEIPT");
}

// A form file that is not there is left out of the sheets; the job prints.
TEST_F(FormFaults, AMissingFormIsLeftOut) {
  e2e::SweptJob job{kPrinter, defaults_, kPages, u"Invoices"};
  DRIVER_DEVMODE& d = dm(job.record);
  d.dmpOverlay = 1;
  d.dmpOverlayMode = 1;
  d.dmpOverlayLayer = kUnder;
  d.dmpOverlayPages = 1;
  name_form(d);
  const e2e::SweptRun run = e2e::print_swept_job(job, [] {});
  EXPECT_TRUE(run.end_doc_ok) << run.end_doc_error;
  const auto sheets = form_of_sheets(e2e::copies_of(qumoc::decode_stream(root_.job_bytes(kPrinter, run.job))));
  EXPECT_EQ(sheets, std::vector<FormOnSheet>(kPages)) << describe(sheets);
}

}  // namespace
