// The contact sheet of the library's resources: the tool draws every picture onto one PNG and
// opens every template into a PNG of its own, for people to look at. The sheet is kept in
// $TEST_OUTPUT when that is set.
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path build_dir() {
  const char* dir = std::getenv("QUMOC_BUILD_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : winplat::testing::built_library_directory().parent_path();
}

// The width and height a PNG file's header gives, or nothing for a file that is not a PNG.
std::optional<std::pair<unsigned, unsigned>> png_size(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[24] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(signature, signature + 8, header)) return std::nullopt;
  const auto be32 = [&](int at) {
    return static_cast<unsigned>(header[at]) << 24 | static_cast<unsigned>(header[at + 1]) << 16 |
           static_cast<unsigned>(header[at + 2]) << 8 | header[at + 3];
  };
  return std::make_pair(be32(16), be32(20));
}

TEST(ContactSheetTest, TheToolDrawsEveryPictureOnOneSheetAndEveryTemplateOnItsOwn) {
  const char* kept = std::getenv("TEST_OUTPUT");
  const std::filesystem::path folder = kept != nullptr ? std::filesystem::path(kept) / "dlgctl-resources"
                                                       : std::filesystem::temp_directory_path() / ("dlgctl_sheet_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::string command = (build_dir() / "bin" / "qumoc-resview").string() + " " +
                              (build_dir() / "lib" / "libdlgctl.so").string() + " " + folder.string() + " > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // 272 pictures (200 bitmaps, 70 icons, 2 cursors) in cells of 224 x 196 dots, eight a row.
  const auto sheet = png_size(folder / "contact-sheet.png");
  ASSERT_TRUE(sheet.has_value());
  EXPECT_EQ(sheet->first, 8u * 224u);
  EXPECT_EQ(sheet->second, 34u * 196u);
  int templates = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("template-", 0) == 0) {
      ++templates;
      EXPECT_TRUE(png_size(entry.path()).has_value()) << entry.path();
    }
  }
  EXPECT_EQ(templates, 40);
  // The Basic page opens at its size in dialog units (7 x 13 base units), inside a frame.
  const auto basic = png_size(folder / "template-16.png");
  ASSERT_TRUE(basic.has_value());
  EXPECT_GE(basic->first, 316u * 7 / 4);
  EXPECT_GE(basic->second, 242u * 13 / 8);
  if (kept == nullptr) std::filesystem::remove_all(folder);
}

}  // namespace
