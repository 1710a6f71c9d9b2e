// Helpers for the benchmarks of the stream decoder and the page renderer: framing command
// bytes as the spooler receives a copy, and the process's peak memory.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <vector>

namespace bench {

// Unescaped command bytes as one copy of a capture: the mode switch, the bytes with 0x01
// and 0x04 escaped, and the closing 0x04.
inline std::vector<std::uint8_t> frame_copy(const std::vector<std::uint8_t>& plain) {
  std::vector<std::uint8_t> capture = {0x1B, 0x12, 0x21, 0x40, 0x52, 0x57, 0x43, 0x1B, 0x20, 0x04};
  capture.reserve(capture.size() + plain.size() + plain.size() / 64 + 1);
  for (std::uint8_t b : plain) {
    if (b == 0x01 || b == 0x04) {
      capture.push_back(0x01);
      capture.push_back(static_cast<std::uint8_t>(b ^ 0x40));
    } else {
      capture.push_back(b);
    }
  }
  capture.push_back(0x04);
  return capture;
}

// Peak resident memory of the process so far, in kilobytes.
inline double peak_resident_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

}  // namespace bench
