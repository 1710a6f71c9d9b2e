// Inputs for the targets that read whole files, stretched to the sizes damaged files reach.
//
// Mutation grows an input a few bytes at a time, so a short run never gets near a megabyte.
// An input ending in the mark byte is taken as a pattern instead: with an even byte before the
// mark, the rest is repeated to a megabyte (thousands of rows, sections or records); with an odd
// one, a megabyte-long run of the rest's middle byte is put in its middle (one endless line).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fuzz_input {

inline constexpr std::uint8_t kStretchMark = 0xA5;
inline constexpr std::size_t kStretchedSize = std::size_t{1} << 20;
// What -max_len allows these targets, beyond which they refuse an input as it stands.
inline constexpr std::size_t kLongestWholeFile = kStretchedSize + 4096;

inline std::vector<std::uint8_t> whole_file(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || data[size - 1] != kStretchMark) return std::vector<std::uint8_t>(data, data + size);
  const bool one_line = (data[size - 2] & 1) != 0;
  const std::size_t length = size - 2;
  std::vector<std::uint8_t> out;
  out.reserve(kStretchedSize + length);
  if (one_line) {
    const std::size_t middle = length / 2;
    out.assign(data, data + middle);
    out.insert(out.end(), kStretchedSize, data[middle]);
    out.insert(out.end(), data + middle, data + length);
  } else {
    while (out.size() < kStretchedSize) out.insert(out.end(), data, data + length);
  }
  return out;
}

// Dates a file the target has just written a second back, as a file written before the run
// would be: a file changed in the last moments is compared byte for byte on every read, which
// for a megabyte read thousands of times is the target's whole run.
inline void settle(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(1),
                                   ignored);
}

}  // namespace fuzz_input
