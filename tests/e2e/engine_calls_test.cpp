// What the graphics driver asks of the constraint engine while an application prints: the
// engine is replaced by a stand-in that records each call and passes it on to the real
// engine, installed beside it under another name.
#include "e2e/printing.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using e2e::count_of;
using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr const char16_t* kPrinter = u"Quelm Office";
// The recorder loads the real engine under this name from the printer-driver directory.
constexpr const char16_t* kRealEngineName = u"uirules_real.dll";
constexpr const char* kRecorderLibrary = "libe2e_engine_recorder.so";
constexpr std::string_view kCallPrefix = "engine: ";

// The recorder's lines since the last look, without their prefix and newline.
std::vector<std::string> take_engine_calls() {
  std::vector<std::string> calls;
  for (const std::string& line : winplat::testing::debug_output()) {
    if (line.rfind(kCallPrefix, 0) != 0) continue;
    std::string call = line.substr(kCallPrefix.size());
    if (!call.empty() && call.back() == '\n') call.pop_back();
    calls.push_back(call);
  }
  winplat::testing::clear_debug_output();
  return calls;
}

// The stages of the UI_filter calls among the recorded calls, in order.
std::vector<int> filter_stages(const std::vector<std::string>& calls) {
  constexpr std::string_view kFilter = "UI_filter stage=";
  std::vector<int> stages;
  for (const std::string& call : calls) {
    if (call.rfind(kFilter, 0) == 0) stages.push_back(std::stoi(call.substr(kFilter.size())));
  }
  return stages;
}

// Job start, then page start and page end for every page, then job end.
std::vector<int> stages_of_job(int pages) {
  std::vector<int> stages{0};
  for (int page = 0; page < pages; ++page) stages.insert(stages.end(), {2, 3});
  stages.push_back(1);
  return stages;
}

std::string listing_of(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += "\n  " + call;
  return text;
}

class EngineCallsTest : public ::testing::TestWithParam<DriverModel> {
 protected:
  void SetUp() override {
    winplat::testing::DriverPackage package = winplat::testing::driver_package(GetParam());
    const auto real_engine = package.constraint_engine;
    package.constraint_engine = winplat::testing::built_library_directory() / kRecorderLibrary;
    root_.install_driver(package, kPrinter);
    root_.install_driver_file(kRealEngineName, real_engine);
  }

  // The model's default DEVMODE as the real engine makes it, changed by `change`.
  template <typename Change>
  std::vector<BYTE> devmode_with(Change change) const {
    std::vector<BYTE> record = e2e::default_record(root_, kPrinter, kRealEngineName);
    if (!record.empty()) change(*reinterpret_cast<DRIVER_DEVMODE*>(record.data()));
    return record;
  }

  // Prints `pages` empty pages from CreateDCW to DeleteDC; the spooler job's id, or 0 when a
  // call failed. The recorder's lines start with this job.
  DWORD print(int pages, const std::vector<BYTE>& devmode = {}) {
    winplat::testing::clear_debug_output();
    return e2e::print_pages(kPrinter, devmode, pages, u"Engine calls");
  }

  MachineRoot root_;
};

TEST_P(EngineCallsTest, ThreePageJobFiltersJobAndPageStagesInOrder) {
  const DWORD job = print(3);
  ASSERT_NE(job, 0u) << GetLastError();
  const std::vector<std::string> calls = take_engine_calls();
  // The driver went through the recorder to the real engine, which handed out its table.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().rfind("EnableModule", 0), 0u) << listing_of(calls);
  EXPECT_NE(calls.front().find("count=8"), std::string::npos) << calls.front();
  EXPECT_EQ(filter_stages(calls), stages_of_job(3)) << listing_of(calls);

  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  EXPECT_TRUE(stream.copies[0].closed);
  EXPECT_EQ(count_of(stream.copies[0], "page start"), 3) << qumoc::render_listing(stream);
  EXPECT_EQ(count_of(stream.copies[0], "page end"), 3);
}

// A page the odd-or-even selection drops never reaches the back end, but the engine is still
// told of its start and end like any other page.
TEST_P(EngineCallsTest, DroppedPagesStillStartAndEndInTheEngine) {
  struct Case {
    const char* name;
    BYTE selection;
    std::ptrdiff_t printed;
  };
  constexpr int kPages = 5;
  for (const Case& c : {Case{"odd pages only", 0x8, 3}, Case{"even pages only", 0x10, 2}}) {
    SCOPED_TRACE(c.name);
    // A simplex or two-sided dmDuplex would override the selection, so the record asks for
    // neither.
    const std::vector<BYTE> devmode = devmode_with([&c](DRIVER_DEVMODE& dm) {
      dm.dmDuplex = 0;
      dm.dmpDuplex = c.selection;
    });
    ASSERT_FALSE(devmode.empty());
    const DWORD job = print(kPages, devmode);
    ASSERT_NE(job, 0u) << GetLastError();
    const std::vector<std::string> calls = take_engine_calls();
    EXPECT_EQ(filter_stages(calls), stages_of_job(kPages)) << listing_of(calls);

    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, job));
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u);
    EXPECT_EQ(count_of(stream.copies[0], "page start"), c.printed) << qumoc::render_listing(stream);
    EXPECT_EQ(count_of(stream.copies[0], "page end"), c.printed);
  }
}

// A two-sided job whose paper changes between pages (ResetDCW carries the job over) closes the
// sheet and, on the model that binds two-sided pages itself, asks the engine for the binding
// of the new set-up.
TEST_P(EngineCallsTest, PaperChangeInATwoSidedJobAsksForTheBinding) {
  const auto two_sided_on = [](SHORT paper) {
    return [paper](DRIVER_DEVMODE& dm) {
      dm.dmFields |= DM_DUPLEX | DM_PAPERSIZE;
      dm.dmDuplex = 2;  // two-sided, long edge
      // The private member too: the reset compares the application's finishing values with
      // the running job's, and a different two-sided code would restart the job.
      dm.dmpDuplex = 1;
      dm.dmPaperSize = paper;
    };
  };
  const std::vector<BYTE> a4 = devmode_with(two_sided_on(9));  // A4, then Letter
  const std::vector<BYTE> letter = devmode_with(two_sided_on(1));
  ASSERT_FALSE(a4.empty());
  ASSERT_FALSE(letter.empty());

  winplat::testing::clear_debug_output();
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(a4.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Two-sided";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_NE(ResetDCW(dc, reinterpret_cast<const DEVMODEW*>(letter.data())), nullptr) << GetLastError();
  EXPECT_GT(StartPage(dc), 0);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));

  const std::vector<std::string> calls = take_engine_calls();
  const auto bindings = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("UI_getduplexbind", 0) == 0 && call.find("mode=1") != std::string::npos;
  });
  EXPECT_EQ(bindings, GetParam() == DriverModel::A ? 1 : 0) << listing_of(calls);

  const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u) << qumoc::render_listing(stream);
  std::vector<std::int64_t> papers;
  for (const qumoc::Command& command : stream.copies[0].commands) {
    if (command.name == "page start") papers.push_back(command.value("paper").value_or(-1));
  }
  ASSERT_EQ(papers.size(), 2u) << qumoc::render_listing(stream);
  EXPECT_NE(papers[0], papers[1]);
}

INSTANTIATE_TEST_SUITE_P(Models, EngineCallsTest, ::testing::Values(DriverModel::A, DriverModel::B),
                         [](const auto& info) { return info.param == DriverModel::A ? "A" : "B"; });

}  // namespace
