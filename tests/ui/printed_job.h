// Lookups in a job as the spooler received it, decoded.
#pragma once

#include "qumoc/decoder.h"

#include <string_view>

namespace ui_test {

// The first command of that name in a decoded job; NULL when there is none.
inline const qumoc::Command* first_command(const qumoc::Stream& stream, std::string_view name) {
  for (const qumoc::Copy& copy : stream.copies) {
    for (const qumoc::Command& command : copy.commands) {
      if (command.name == name) return &command;
    }
  }
  return nullptr;
}

}  // namespace ui_test
