// Test helpers for the colour management: how many profile and transform handles are open
// (a new machine root closes any still open), and where the build put the ICC profiles.
#pragma once

#include <cstddef>
#include <filesystem>

namespace winplat::testing {

std::size_t open_color_profile_count();
std::size_t open_color_transform_count();

// <build>/share/color, where the build writes printer.icc, q7srgb.icc and the driver's tables.
std::filesystem::path built_profile_directory();

}  // namespace winplat::testing
