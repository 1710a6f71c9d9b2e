// A job whose bytes did not all reach the spooler must fail: every fault the platform can
// inject, at every call of its kind (or a spread of them in a long job), over the jobs whose
// pages are sent again at the end (collated copies, reverse order, N-up, booklet, poster).
// Either the application is told of the failure and the spooler's job is not complete, or the
// job succeeded and its stream decodes whole.
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Faults";

struct Setting {
  const char* id;
  int pages;
  std::function<void(DRIVER_DEVMODE&)> apply;
  // What the job sends when nothing fails: copies, and in each copy the sheet sides and the
  // characters of the pages' words ("Page" on every page).
  std::size_t copies;
  std::ptrdiff_t sides;
  std::size_t characters;
};

void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.id; }

void collated(DRIVER_DEVMODE& dm, short copies) {
  dm.dmFields |= DM_COPIES | DM_COLLATE;
  dm.dmCopies = copies;
  dm.dmCollate = 1;
  dm.dmpSortMode = 0;
}

void two_up(DRIVER_DEVMODE& dm) {
  dm.dmpNup = 1;
  dm.dmpNupAcross = 2;
  dm.dmpNupDown = 1;
  dm.dmpNupOrder = 4;
}

const std::vector<Setting>& settings() {
  static const std::vector<Setting> all = {
      {"CollatedCopies", 2, [](DRIVER_DEVMODE& dm) { collated(dm, 2); }, 2, 2, 8},
      {"ReverseOrder", 3, [](DRIVER_DEVMODE& dm) { dm.dmpOutputFlagR = 1; }, 1, 3, 12},
      {"ReverseOrderCollatedTwoUp", 3,
       [](DRIVER_DEVMODE& dm) {
         dm.dmpOutputFlagR = 1;
         collated(dm, 2);
         two_up(dm);
       },
       2, 2, 12},
      {"Booklet", 3,
       [](DRIVER_DEVMODE& dm) {
         dm.dmpBooklet = 1;
         dm.dmpBookletEdge = 1;
         dm.dmpBookletBundle = 0;
       },
       1, 2, 12},
      {"PosterCollated", 1,
       [](DRIVER_DEVMODE& dm) {
         dm.dmpPoster = 4;
         collated(dm, 2);
       },
       2, 4, 4},
  };
  return all;
}

constexpr Fault kKinds[] = {Fault::WritePrinter, Fault::WriteFile, Fault::ReadFile, Fault::CreateFile,
                             Fault::GlobalAlloc};

const char* name_of(Fault kind) {
  switch (kind) {
    case Fault::WritePrinter:
      return "WritePrinter";
    case Fault::WriteFile:
      return "WriteFile";
    case Fault::ReadFile:
      return "ReadFile";
    case Fault::CreateFile:
      return "CreateFile";
    case Fault::GlobalAlloc:
      return "GlobalAlloc";
    default:
      return "?";
  }
}

// A photograph's worth of noise (128 x 128 dots, 24 bits): its bytes do not pack, so that each
// copy of a job takes several blocks on its way to the spooler.
struct Photo {
  static constexpr LONG kSide = 128;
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
    std::uint32_t state = 12345;
    for (BYTE& b : bits) {
      state = state * 1103515245u + 12345u;
      b = static_cast<BYTE>(state >> 23);
    }
  }
};

// What the application saw, and the calls of each kind the job made.
struct Outcome {
  bool call_failed = false;
  bool end_doc_ok = false;
  DWORD end_doc_error = 0;
  DWORD job = 0;
  std::vector<unsigned> calls;
};

class JobFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(DriverModel::A);
    root_.install_driver(package_, kPrinter);
    default_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_FALSE(default_.empty());
  }

  // A DC of the setting, drawing with a black brush and no pen.
  HDC make_dc(const Setting& setting) const {
    std::vector<BYTE> record = default_;
    setting.apply(*reinterpret_cast<DRIVER_DEVMODE*>(record.data()));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc != nullptr) {
      SelectObject(dc, GetStockObject(NULL_PEN));
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
    }
    return dc;
  }

  // Prints `pages` pages on dc, page n with n squares and a word of text, and the photograph
  // when asked; arm() runs before the document starts. An application that sees a
  // call fail stops drawing and ends the document.
  static Outcome print(HDC dc, int pages, const std::function<void()>& arm, bool photo = false) {
    static const Photo picture;
    Outcome out;
    winplat::testing::clear_faults();
    arm();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Faults";
    const int job = StartDocW(dc, &doc);
    bool ok = job > 0;
    out.job = ok ? static_cast<DWORD>(job) : 0;
    for (int page = 1; ok && page <= pages; ++page) {
      ok = StartPage(dc) > 0;
      for (int i = 0; ok && i < page; ++i) ok = Rectangle(dc, 200 + 300 * i, 200, 301 + 300 * i, 301) != FALSE;
      ok = ok && TextOutW(dc, 200, 600, u"Page", 4) != FALSE;
      if (photo) {
        ok = ok && StretchDIBits(dc, 200, 800, Photo::kSide, Photo::kSide, 0, 0, Photo::kSide, Photo::kSide,
                                 picture.bits.data(), &picture.info, DIB_RGB_COLORS, SRCCOPY) != 0;
      }
      ok = EndPage(dc) > 0 && ok;
    }
    if (out.job != 0) {
      SetLastError(ERROR_SUCCESS);
      out.end_doc_ok = EndDoc(dc) > 0;
      out.end_doc_error = GetLastError();
    }
    out.call_failed = !ok;
    for (const Fault kind : kKinds) out.calls.push_back(winplat::testing::call_count(kind));
    winplat::testing::clear_faults();
    return out;
  }

  // What a copy prints: the commands after the job header, by name, and the characters of its
  // text. (Colour values are left out: a colour profile that cannot be read leaves the job
  // unmatched, which is no loss.)
  static std::vector<std::string> content(const qumoc::Copy& copy) {
    std::vector<std::string> out;
    for (const qumoc::Command& c : copy.commands) {
      if (c.name == "job header") continue;
      std::string line(c.name);
      for (const std::uint16_t code : c.codes) line += " " + std::to_string(code);
      out.push_back(std::move(line));
    }
    return out;
  }

  // The copies of a job's stream; every copy must be whole and closed. The job without faults
  // also prints the setting's pages and text in each copy.
  std::vector<std::vector<std::string>> whole_job(DWORD job, const Setting& setting) const {
    EXPECT_TRUE(root_.job_complete(kPrinter, job));
    const std::vector<std::vector<std::string>> whole = copies_of(job);
    EXPECT_EQ(whole.size(), setting.copies);
    for (const std::vector<std::string>& copy : whole) {
      const auto count = [&copy](std::string_view prefix) {
        return std::count_if(copy.begin(), copy.end(),
                             [prefix](const std::string& line) { return line.starts_with(prefix); });
      };
      EXPECT_EQ(count("page start"), setting.sides);
      EXPECT_EQ(count("page end"), setting.sides);
      EXPECT_EQ(count("character"), static_cast<std::ptrdiff_t>(setting.characters));
    }
    return whole;
  }

  // The copies of a job's stream; every copy must be whole and closed.
  std::vector<std::vector<std::string>> copies_of(DWORD job) const {
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    std::vector<std::vector<std::string>> out;
    for (const qumoc::Copy& copy : stream.copies) {
      EXPECT_TRUE(copy.closed);
      out.push_back(content(copy));
    }
    return out;
  }

  // A job that the application was told succeeded is complete and prints what the job without
  // faults printed; one that failed is not complete. No job leaves a temporary file of the
  // driver behind.
  void check(const Outcome& out, const std::vector<std::vector<std::string>>& whole) {
    if (out.job != 0) {
      const bool complete = root_.job_complete(kPrinter, out.job);
      if (!out.end_doc_ok) {
        EXPECT_NE(out.end_doc_error, DWORD{ERROR_SUCCESS});
        EXPECT_FALSE(complete) << "a failed job reached the printer as a finished one";
      } else {
        EXPECT_FALSE(out.call_failed) << "a call failed, yet EndDoc succeeded";
        EXPECT_TRUE(complete);
        EXPECT_TRUE(copies_of(out.job) == whole) << "the job printed other than it should";
      }
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_.host_path_of(u"C:\\_qumoc"), error)) {
      const std::string name = entry.path().filename().string();
      for (const char* prefix : {"dss", "dsf", "dso", "cnv"}) {
        EXPECT_NE(name.rfind(prefix, 0), 0u) << name << " left in the work folder";
      }
    }
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> default_;
};

// The positions swept: every call of a short run, an even spread and the last calls of a long
// one (the replay is the end of the job).
std::vector<unsigned> positions(unsigned calls) {
  constexpr unsigned kEvery = 16;
  std::vector<unsigned> out;
  const unsigned step = calls <= kEvery ? 1 : (calls + kEvery - 1) / kEvery;
  for (unsigned n = 1; n <= calls; n += step) out.push_back(n);
  for (unsigned n = calls > 3 ? calls - 3 : 1; n <= calls; ++n) {
    if (out.back() < n) out.push_back(n);
  }
  return out;
}

class JobFaultsTest : public JobFaults, public ::testing::WithParamInterface<Setting> {};

TEST_P(JobFaultsTest, EveryFaultFailsTheJobOrLetsItPrintWhole) {
  const Setting& setting = GetParam();
  // One DC serves every job, as an application's would: a failed job leaves it fit for the next.
  HDC dc = make_dc(setting);
  ASSERT_NE(dc, nullptr);
  const Outcome clean = print(dc, setting.pages, [] {});
  ASSERT_TRUE(clean.end_doc_ok) << clean.end_doc_error;
  const std::vector<std::vector<std::string>> whole = whole_job(clean.job, setting);
  ASSERT_FALSE(HasFailure());
  for (std::size_t k = 0; k < std::size(kKinds) && !HasFailure(); ++k) {
    for (const unsigned n : positions(clean.calls[k])) {
      SCOPED_TRACE(testing::Message() << name_of(kKinds[k]) << " call " << n << " of " << clean.calls[k]);
      check(print(dc, setting.pages, [&] { winplat::testing::fail_nth_call(kKinds[k], n); }), whole);
      if (HasFailure()) break;
    }
  }
  // A disk that fills up anywhere in the job.
  for (const unsigned long long free : {0ULL, 4096ULL, 65536ULL}) {
    SCOPED_TRACE(testing::Message() << free << " bytes free on the disk");
    check(print(dc, setting.pages, [&] { winplat::testing::set_disk_free_bytes(free); }), whole);
  }
  const Outcome after = print(dc, setting.pages, [] {});
  EXPECT_TRUE(after.end_doc_ok) << after.end_doc_error;
  check(after, whole);
  EXPECT_TRUE(DeleteDC(dc));
}

INSTANTIATE_TEST_SUITE_P(ReplayedJobs, JobFaultsTest, ::testing::ValuesIn(settings()),
                         [](const auto& info) { return std::string(info.param.id); });

// Collated copies go to the spooler block by block, each copy again: a WritePrinter that fails
// at any block of any copy fails the job, in a plain job as behind reverse order and N-up.
TEST_F(JobFaults, AFailedWriteAtAnyBlockOfTheCopiesFailsTheJob) {
  for (const char* id : {"CollatedCopies", "ReverseOrderCollatedTwoUp"}) {
    const Setting& setting = *std::find_if(settings().begin(), settings().end(),
                                           [id](const Setting& s) { return std::string_view(s.id) == id; });
    SCOPED_TRACE(id);
    HDC dc = make_dc(setting);
    ASSERT_NE(dc, nullptr);
    const Outcome clean = print(dc, setting.pages, [] {}, true);
    ASSERT_TRUE(clean.end_doc_ok) << clean.end_doc_error;
    const std::vector<std::vector<std::string>> whole = whole_job(clean.job, setting);
    // Several blocks to a copy, each copy closed by a write of its own.
    const unsigned writes = clean.calls[0];  // kKinds[0] is WritePrinter
    ASSERT_GE(writes, 6u);
    for (unsigned n = 1; n <= writes; ++n) {
      SCOPED_TRACE(testing::Message() << "WritePrinter call " << n << " of " << writes);
      const Outcome failed =
          print(dc, setting.pages, [n] { winplat::testing::fail_nth_call(Fault::WritePrinter, n); }, true);
      EXPECT_FALSE(failed.end_doc_ok);
      check(failed, whole);
    }
    EXPECT_TRUE(DeleteDC(dc));
  }
}

}  // namespace
