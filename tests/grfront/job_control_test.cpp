// The job code's lookups: the memory table row handed to the back end.
#include "grfront/job_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(JobControlTest, MemoryConfigLookupTakesTheKeyedRowOrTheFirst) {
  auto data = std::make_unique<DeviceData>();
  data->memory_row_count = 2;
  const DWORD rows[2][kMemoryRowValues] = {{8192, 11, 12, 13, 14, 15}, {16384, 21, 22, 23, 24, 25}};
  std::memcpy(data->memory_table, rows, sizeof rows);
  PDEV* none = nullptr;
  EXPECT_EQ(MemoryConfigLookup(data.get(), none, 16384, nullptr), 5);

  DWORD out[5] = {};
  EXPECT_EQ(MemoryConfigLookup(data.get(), none, 16384, out), 5);
  EXPECT_EQ(std::vector<DWORD>(out, out + 5), (std::vector<DWORD>{22, 21, 23, 24, 25}));
  // A size not in the table takes the first row.
  EXPECT_EQ(MemoryConfigLookup(data.get(), none, 4096, out), 5);
  EXPECT_EQ(std::vector<DWORD>(out, out + 5), (std::vector<DWORD>{12, 11, 13, 14, 15}));
}

TEST(JobControlTest, BackSideRotationTurnsTheMarkedOrientations) {
  auto pdev = std::make_unique<PDEV>();
  pdev->devmode.dmp765 = 0x1;
  EXPECT_EQ(BackSideRotation(pdev.get(), 0, 1), 180);
  EXPECT_EQ(BackSideRotation(pdev.get(), 270, 1), 90);
  EXPECT_EQ(BackSideRotation(pdev.get(), 90, 2), 90);
  pdev->devmode.dmp765 = 0x2;
  EXPECT_EQ(BackSideRotation(pdev.get(), 90, 2), 270);
  EXPECT_EQ(BackSideRotation(pdev.get(), 90, 1), 90);
}

}  // namespace
