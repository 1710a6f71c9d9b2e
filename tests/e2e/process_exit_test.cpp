// A process that prints and ends the way a program does: its machine root a static, destroyed
// with the rest of the process's statics after main. The graphics driver stays loaded after
// its last DC, so the root's teardown is what gives it back.
#include "e2e/printing.h"

#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using winplat::testing::DriverModel;

constexpr const char16_t* kPrinter = u"Exit Printer";

// Prints a page through a root that lives until the process's statics go, then ends the process
// through exit, which destroys them. The sanitizers report anything touched after it was freed.
[[noreturn]] void print_and_exit(DriverModel model) {
  static winplat::testing::MachineRoot root;
  root.install_driver(winplat::testing::driver_package(model), kPrinter);
  const DWORD job = e2e::print_pages(kPrinter, {}, 1, u"printed before exit");
  std::exit(job != 0 && root.job_complete(kPrinter, job) ? 0 : 2);
}

TEST(ProcessExitTest, AProcessWithAStaticRootThatPrintedExitsCleanly) {
  // A fresh process for each run, so that the root is made before every other static of the
  // platform it uses, as in a program whose root is its first static.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const DriverModel model : {DriverModel::A, DriverModel::B}) {
    SCOPED_TRACE(model == DriverModel::A ? "model A" : "model B");
    EXPECT_EXIT(print_and_exit(model), testing::ExitedWithCode(0), "");
  }
}

}  // namespace
