// qumoc-icc-build: the profile set it writes from its description (readable by Little CMS and,
// for the driver's own, by the driver's engine), the same bytes on every run, and its usage
// and description errors.
#include "program_run.h"

#include "grfront/colour/icc_profile.h"

#include <lcms2.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using tools_testing::read_whole;
using tools_testing::run_program;

// Each test's files go into a folder of its own, taken away at its end.
class IccBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing a folder.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("icc_build_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  // Each test's folder and everything in it are removed after the test.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A subfolder of the test's own folder, so one test can run the program into several empty
  // outputs.
  std::filesystem::path fresh_folder(const std::string& name) const {
    const auto folder = folder_ / name;
    std::filesystem::create_directories(folder);
    return folder;
  }

  std::filesystem::path folder_;
};

std::string description_path() {
  // QUMOC_SOURCE_DIR is a compile-time definition pointing at the source tree that holds the
  // profile description.
  return (std::filesystem::path(QUMOC_SOURCE_DIR) / "data" / "icc" / "profiles.desc").string();
}

TEST_F(IccBuildTest, WritesTheProfileSetEveryReaderTakes) {
  const auto folder = fresh_folder("set");
  const auto run = run_program("qumoc-icc-build", {description_path(), folder.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  int tables = 0;
  // Every file the program wrote is checked, whatever its name.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const std::string bytes = read_whole(entry.path());
    // Little CMS must open every profile from its bytes.
    cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    ASSERT_NE(profile, nullptr);
    // The top byte of the encoded version is the major version, which must be 2.
    EXPECT_EQ(cmsGetEncodedICCversion(profile) >> 24, 2u);
    if (name == "printer.icc") {
      EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigOutputClass);
      EXPECT_TRUE(cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT));
      EXPECT_TRUE(cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT));
    } else {
      // All profiles but printer.icc are also read by the driver's own engine.
      const ICC_LUT* lut = IccProfileParse(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
      ASSERT_NE(lut, nullptr);
      if (name == "q7srgb.icc") {
        EXPECT_EQ(lut->form, IccForm::Matrix);
        EXPECT_TRUE(cmsIsMatrixShaper(profile));
      } else {
        EXPECT_EQ(lut->form, IccForm::Table);
        // Tables have 17 points per axis.
        EXPECT_EQ(lut->grid_points, 17u);
        // Black and white stay black and white in every table.
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(lut->tables[c][0], 0);
          EXPECT_EQ(lut->tables[c][kIccTableBytes - 1], 255);
        }
        ++tables;
      }
      IccProfileFree(const_cast<ICC_LUT*>(lut));
    }
    cmsCloseProfile(profile);
  }
  // The description gives 36 table profiles besides the matrix profile and the printer profile.
  EXPECT_EQ(tables, 36);

  // The same description gives the same bytes.
  const auto again = fresh_folder("again");
  ASSERT_EQ(run_program("qumoc-icc-build", {description_path(), again.string()}).status, 0);
  for (const char* name : {"q7srgb.icc", "q7tv62.icc", "printer.icc"}) {
    // A second run into an empty folder must give byte-identical files.
    EXPECT_EQ(read_whole(folder / name), read_whole(again / name)) << name;
  }
}

TEST_F(IccBuildTest, ReportsUsageAndDescriptionErrors) {
  EXPECT_EQ(run_program("qumoc-icc-build", {"--help"}).status, 0);
  EXPECT_NE(run_program("qumoc-icc-build", {"--help"}).out.find("usage: qumoc-icc-build"), std::string::npos);
  // Usage errors exit 2: no arguments, an unknown option, and a description that does not exist.
  EXPECT_EQ(run_program("qumoc-icc-build", {}).status, 2);
  EXPECT_EQ(run_program("qumoc-icc-build", {"--quiet", "a", "b"}).status, 2);
  const auto folder = fresh_folder("errors");
  EXPECT_EQ(run_program("qumoc-icc-build", {(folder / "missing.desc").string(), folder.string()}).status, 2);

  struct Case {
    const char* text;
    const char* message;
  };
  // Description errors exit 1, with the line number where one applies.
  const Case cases[] = {
      {"a.icc table tone=1\nb.icc grid\n", "line 2: unknown kind 'grid'"},
      {"a.icc table tone=0\n", "line 1: 'tone' must lie between 0.1 and 10"},
      {"a.icc table shade=1\n", "line 1: unknown setting 'shade'"},
      {"a.icc table tone\n", "line 1: expected NAME=VALUE, found 'tone'"},
      {"a.icc table tone=x\n", "line 1: 'tone' needs a number"},
      {"a.icc source\na.icc table\n", "line 2: 'a.icc' is described twice"},
      {"../a.icc source\n", "line 1: '../a.icc' must be a plain file name"},
      {"# nothing\n", "the description names no profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto description = folder / "bad.desc";
    // Each case overwrites the same bad.desc before running the program.
    std::ofstream(description) << c.text;
    const auto run = run_program("qumoc-icc-build", {description.string(), folder.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A folder that cannot take the files.
  const auto run = run_program("qumoc-icc-build", {description_path(), (folder / "no" / "such").string()});
  // A missing output folder is a file error and exits 2.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot"), std::string::npos) << run.err;
}

}  // namespace
