// The names of the bits of the device data file's three switch words, as descriptions
// write them.
#pragma once

#include <winplat/types.h>

#include <span>

namespace devdata {

struct BitName {
  const char* name;
  DWORD bit;
};

std::span<const BitName> rendering_switch_names();
std::span<const BitName> rendering_flag_names();
std::span<const BitName> image_switch_names();

}  // namespace devdata
