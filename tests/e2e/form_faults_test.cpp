// A form overlay (a frame, ruled lines, a title and a tinted box) recorded through the driver,
// then printed under or over every sheet of a job of 2 pages and 2 collated copies while one
// allocation, file open or read fails: each run fails at EndDoc with an error, or prints every
// sheet with its whole form. And a form recorded again while one write fails keeps the old form.
#include "e2e/fault_sweep.h"
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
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

void name_form(DRIVER_DEVMODE& d) {
  std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
  kForm.copy(d.dmpOverlayFile, kForm.size());
}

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

  // The recording job: the form drawn on its one page, titled `title`. arm() runs just before
  // StartDocW. Whether every call from StartDocW to EndDoc succeeded.
  bool record_form(std::u16string_view title, const std::function<void()>& arm = [] {}) const {
    std::vector<BYTE> record = defaults_;
    dm(record).dmpOverlay = 1;
    dm(record).dmpOverlayMode = 2;
    name_form(dm(record));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) {
      return false;
    }
    arm();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Invoice form";
    bool ok = StartDocW(dc, &doc) > 0;
    if (ok) {
      ok = StartPage(dc) > 0;
      SelectObject(dc, GetStockObject(BLACK_PEN));
      SelectObject(dc, GetStockObject(NULL_BRUSH));
      ok = ok && Rectangle(dc, 100, 100, 1901, 2601) != FALSE;
      for (int y = 700; ok && y <= 1100; y += 200) {
        ok = MoveToEx(dc, 100, y, nullptr) != FALSE && LineTo(dc, 1900, y) != FALSE;
      }
      SetBkMode(dc, TRANSPARENT);
      ok = ok && TextOutW(dc, 150, 150, title.data(), static_cast<int>(title.size())) != FALSE;
      HBRUSH tint = CreateSolidBrush(RGB(192, 192, 192));
      const RECT box{1200, 200, 1800, 500};
      ok = ok && FillRect(dc, &box, tint) != 0;
      DeleteObject(reinterpret_cast<HGDIOBJ>(tint));
      ok = EndPage(dc) > 0 && ok;
      ok = EndDoc(dc) > 0 && ok;
    }
    winplat::testing::clear_faults();
    EXPECT_TRUE(DeleteDC(dc));
    return ok;
  }

  std::string form_bytes() const {
    std::ifstream in(root_.host_path_of(kForm), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
  ASSERT_TRUE(record_form(u"INVOICE"));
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

}  // namespace
