// Printer DCs on the installed driver when a platform or engine call fails: every fault knob, at
// each of its calls in turn, over CreateDCW, a job that makes every kind of drawing call, and
// DeleteDC. Nothing crashes, what failed says so with an error, and nothing is left allocated.
#include "document.h"
#include "every_call.h"
#include "printing.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Faults";

struct Knob {
  Fault fault;
  const char* name;
  // The knob stands for an allocation: a call that fails for it says "out of memory".
  bool allocation;
};
constexpr Knob kKnobs[] = {
    {Fault::GlobalAlloc, "GlobalAlloc", true},
    {Fault::CreateFile, "CreateFile", false},
    {Fault::WriteFile, "WriteFile", false},
    {Fault::ReadFile, "ReadFile", false},
    {Fault::WritePrinter, "WritePrinter", false},
    {Fault::LoadLibrary, "LoadLibrary", false},
    {Fault::GetProcAddress, "GetProcAddress", false},
    {Fault::FreeLibrary, "FreeLibrary", false},
    {Fault::EngCreatePath, "EngCreatePath", true},
    {Fault::EngCreateClip, "EngCreateClip", true},
    {Fault::BrushAllocRbrush, "BrushAllocRbrush", true},
    {Fault::FontGetGlyphs, "FontGetGlyphs", false},
    {Fault::EngCreateBitmap, "EngCreateBitmap", true},
    {Fault::EngAssociateSurface, "EngAssociateSurface", true},
    {Fault::EngLockSurface, "EngLockSurface", true},
    {Fault::EngCopyBits, "EngCopyBits", true},
    {Fault::EngStretchBlt, "EngStretchBlt", true},
    {Fault::EngBitBlt, "EngBitBlt", true},
};

bool out_of_memory(DWORD error) { return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY; }

::testing::AssertionResult nothing_left(long long global_blocks) {
  const auto engine = winplat::testing::engine_object_counts();
  const auto brushes = winplat::testing::brush_object_counts();
  const long long blocks = winplat::testing::global_memory_counts().live_blocks;
  if (engine.surfaces == 0 && engine.palettes == 0 && engine.devices == 0 && engine.locked_surfaces == 0 &&
      engine.paths == 0 && engine.clips == 0 && brushes.brushes == 0 && brushes.xforms == 0 && brushes.xlates == 0 &&
      blocks == global_blocks) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << engine.surfaces << " surfaces, " << engine.locked_surfaces << " locked, "
                                       << engine.palettes << " palettes, " << engine.devices << " devices, "
                                       << engine.paths << " paths, " << engine.clips << " clips, " << brushes.brushes
                                       << " brushes, " << brushes.xforms << " transforms, " << brushes.xlates
                                       << " translations, " << blocks - global_blocks << " global blocks left";
}

class PrinterDcFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    auto package = winplat::testing::driver_package(DriverModel::A);
    root_.install_driver(package, kPrinter);
    ui_library_ = package.config_file_name;
    // A first DC loads and lets go of everything the process keeps once loaded.
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr) << GetLastError();
    ASSERT_TRUE(DeleteDC(dc));
    global_blocks_ = winplat::testing::global_memory_counts().live_blocks;
    resident_ = winplat::testing::loaded_modules();
    // The job's DCs take the printer's settings as a print dialog hands them to the application,
    // so the sweeps of a job reach the job's own calls (CreateDCW without them is swept too).
    devmode_ = e2e::printer_devmode(kPrinter);
    ASSERT_FALSE(devmode_.empty());
  }

  HDC create_job_dc() const {
    return CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode_.data()));
  }

  void TearDown() override { winplat::testing::clear_faults(); }

  // Runs `step` with the nth call of each knob failing in turn, n = 1, 2 ... until the step runs
  // without reaching the nth call (a step may set up without faults and arm the knob again);
  // checks after each run that nothing is left.
  void sweep(const char* phase, const std::function<void(const Knob&, unsigned)>& step) {
    for (const Knob& knob : kKnobs) {
      for (unsigned n = 1;; ++n) {
        SCOPED_TRACE(std::string(phase) + ", " + knob.name + " call " + std::to_string(n));
        winplat::testing::clear_faults();
        winplat::testing::fail_nth_call(knob.fault, n);
        step(knob, n);
        const bool reached = winplat::testing::call_count(knob.fault) >= n;
        winplat::testing::clear_faults();
        if (knob.fault == Fault::FreeLibrary) release_kept_modules();
        EXPECT_TRUE(nothing_left(global_blocks_));
        if (!reached || HasFatalFailure()) break;
      }
    }
  }

  // References beyond those held at rest.
  unsigned extra_references(const winplat::testing::LoadedModule& module) const {
    const auto at_rest = std::find_if(resident_.begin(), resident_.end(),
                                      [&](const auto& kept) { return kept.handle == module.handle; });
    const unsigned held = at_rest != resident_.end() ? at_rest->references : 0;
    return module.references > held ? module.references - held : 0;
  }

  // A FreeLibrary that failed leaves its module loaded, with whatever the module keeps while it is
  // (the spooler's user-interface library holds its start-up state): the references the failed
  // calls kept are given back here, the driver's own library first, since unloading it lets go of
  // the libraries it loaded in turn.
  void release_kept_modules() {
    const std::u16string own = u"\\" + ui_library_;
    for (bool released = true; released;) {
      released = false;
      auto loaded = winplat::testing::loaded_modules();
      std::stable_partition(loaded.begin(), loaded.end(), [&](const auto& module) {
        return module.path.size() >= own.size() && module.path.compare(module.path.size() - own.size(), own.size(), own) == 0;
      });
      for (const auto& module : loaded) {
        if (extra_references(module) == 0) continue;
        released = FreeLibrary(module.handle) != FALSE;
        break;
      }
    }
  }

  MachineRoot root_;
  long long global_blocks_ = 0;
  std::vector<winplat::testing::LoadedModule> resident_;
  std::u16string ui_library_;
  std::vector<BYTE> devmode_;
};

TEST_F(PrinterDcFaults, CreateDcFailsCleanlyWhateverFails) {
  sweep("CreateDCW", [](const Knob& knob, unsigned) {
    SetLastError(ERROR_SUCCESS);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    const DWORD error = GetLastError();
    if (dc != nullptr) {
      // The nth call may come in DeleteDC instead.
      EXPECT_TRUE(DeleteDC(dc));
      return;
    }
    EXPECT_NE(error, DWORD{ERROR_SUCCESS});
    if (knob.allocation) {
      EXPECT_TRUE(out_of_memory(error)) << "error " << error;
    }
  });
}

// A job of a page of every kind of call. A call that fails says why; a job whose every call
// succeeded is in the spooler whole.
TEST_F(PrinterDcFaults, AJobFailsOnlyWhereSomethingFailedAndSaysSo) {
  sweep("job", [this](const Knob& knob, unsigned) {
    bool all_done = true;
    const auto check = [&](bool done, const std::string& call) {
      if (done) return;
      all_done = false;
      const DWORD error = GetLastError();
      EXPECT_NE(error, DWORD{ERROR_SUCCESS}) << call;
      if (knob.allocation) {
        EXPECT_TRUE(out_of_memory(error)) << call << ": error " << error;
      }
    };
    SetLastError(ERROR_SUCCESS);
    HDC dc = create_job_dc();
    check(dc != nullptr, "CreateDCW");
    if (dc == nullptr) return;
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"faults";
    const int job = StartDocW(dc, &doc);
    check(job > 0, "StartDocW");
    if (job > 0) {
      // A page that cannot start ends the job, as an application ends it.
      const bool open = StartPage(dc) > 0;
      check(open, "StartPage");
      if (!open) {
        check(AbortDoc(dc) > 0, "AbortDoc");
      } else {
        print_host::CallLog log;
        e2e::draw_every_call(dc, 1, log);
        for (const print_host::CallResult& c : log.calls()) {
          if (c.done) continue;
          all_done = false;
          EXPECT_NE(c.error, DWORD{ERROR_SUCCESS}) << c.figure;
          if (knob.allocation) {
            EXPECT_TRUE(out_of_memory(c.error)) << c.figure << ": error " << c.error;
          }
        }
        check(EndPage(dc) > 0, "EndPage");
        check(EndDoc(dc) > 0, "EndDoc");
      }
    }
    check(DeleteDC(dc) != FALSE, "DeleteDC");
    if (all_done && job > 0) {
      const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
      EXPECT_TRUE(stream.clean()) << stream.problems[0].message;
      EXPECT_EQ(stream.copies.size(), 1u);
      if (!stream.copies.empty()) {
        EXPECT_EQ(e2e::count_of(stream.copies[0], "page end"), 1);
      }
    }
  });
}

// DeleteDC of a DC in the middle of a page: it aborts the document, then takes the DC down.
TEST_F(PrinterDcFaults, DeleteDcLeavesNothingWhateverFails) {
  sweep("DeleteDC", [this](const Knob& knob, unsigned n) {
    winplat::testing::clear_faults();
    HDC dc = create_job_dc();
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"deleted";
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    print_host::CallLog log;
    e2e::draw_every_call(dc, 1, log);
    ASSERT_TRUE(log.failed().empty());
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(knob.fault, n);
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));  // the handle is gone whatever failed on the way
  });
}

}  // namespace
