// Field checks of the device data file's header and its little-endian primitives.
//
// The driver sizes its path buffers, divides by the band width, walks the memory table and
// indexes halftone patterns with values from this file, so each of them is checked once,
// here, before any of them is used.
#include "device_data_format.h"

namespace {

// Zero is refused first; for any other value, value & (value - 1) clears the lowest set bit and
// leaves zero only when exactly one bit was set, so 8 & 7 = 0 but 12 & 11 = 8.
bool is_power_of_two(DWORD value) { return value != 0 && (value & (value - 1)) == 0; }

// Walks UTF-16 little-endian units two bytes at a time and passes on the first unit with both
// bytes zero; a name filling all chars units with no zero unit is refused, so a name read from the
// field ends inside it.
bool wide_text_terminated(const BYTE* field, int chars) {
  for (int i = 0; i < chars; ++i) {
    if (field[2 * i] == 0 && field[2 * i + 1] == 0) return true;
  }
  return false;
}

// The byte form of the same test, used for the log name: one zero byte anywhere in the field
// passes.
bool text_terminated(const BYTE* field, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (field[i] == 0) return true;
  }
  return false;
}

// Stricter than nonzero sizes: both must be powers of two, the width at most 32 and the height at
// most 128, and the rows must fit 128 bytes. A 32 x 32 pattern gives (32 + 7) / 8 = 4 bytes a row
// and 4 x 32 = 128, accepted; 32 x 64 gives 256 and is refused.
bool pattern_size_usable(DWORD width, DWORD height) {
  return is_power_of_two(width) && is_power_of_two(height) && width <= kPatternWidthMax &&
         height <= kPatternBytes && (width + 7) / 8 * height <= kPatternBytes;
}

}  // namespace

// Builds the value byte by byte, so the result does not depend on host byte order or alignment;
// bytes 01 02 03 04 give 0x04030201.
DWORD read_le32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
         static_cast<DWORD>(bytes[3]) << 24;
}

// The inverse of read_le32: the low byte is written first.
void write_le32(BYTE* bytes, DWORD value) {
  bytes[0] = static_cast<BYTE>(value);
  bytes[1] = static_cast<BYTE>(value >> 8);
  bytes[2] = static_cast<BYTE>(value >> 16);
  bytes[3] = static_cast<BYTE>(value >> 24);
}

// 599 dpi is class 0, 600 to 1,199 class 1, 1,200 and above class 2; zero or negative resolutions
// fall in class 0.
int resolution_class_of(LONG dpi) {
  if (dpi < 600) return 0;
  return dpi < 1200 ? 1 : 2;
}

// Each text is a string literal, so callers never free it; a value outside the enumeration gets
// the fallback text.
const char* device_data_error_text(DeviceDataError error) {
  switch (error) {
    case DeviceDataError::None: return "no error";
    case DeviceDataError::Open: return "the file cannot be opened";
    case DeviceDataError::Read: return "the file cannot be read or ends early";
    case DeviceDataError::OutOfMemory: return "out of memory";
    case DeviceDataError::BlockCount: return "block count above 12";
    case DeviceDataError::MemoryCount: return "memory table count not 1 to 32";
    case DeviceDataError::PathPointLimit: return "path point limit not 8 to 1,800";
    case DeviceDataError::BandValue: return "band value not 1 to 32,767";
    case DeviceDataError::PatternSize: return "pattern size of a used block out of range";
    case DeviceDataError::SourceProfileName: return "source profile name not terminated";
    case DeviceDataError::ProfileName: return "profile name not terminated";
    case DeviceDataError::LogName: return "log name not terminated";
  }
  return "unknown error";
}

// Checks run in a fixed order and the first failure is returned, so a file with several bad fields
// reports only the earliest: numeric bounds, then names, then blocks and pattern sizes.
DeviceDataError check_device_data_header(std::span<const BYTE, kDeviceDataHeaderSize> header) {
  namespace offset = device_data_offset;
  const BYTE* bytes = header.data();

  const DWORD memory_count = read_le32(bytes + offset::kMemoryCount);
  if (memory_count < 1 || memory_count > kMemoryRowsMax) return DeviceDataError::MemoryCount;
  // The limit and the band value sit in the low half of their 32-bit fields, so the high half is
  // masked off before the range test; a field of 0x00010010 reads as 16.
  const DWORD path_points = read_le32(bytes + offset::kPathPointLimit) & 0xFFFF;
  if (path_points < kPathPointLimitMin || path_points > kPathPointLimitMax) return DeviceDataError::PathPointLimit;
  const DWORD band = read_le32(bytes + offset::kBandValue) & 0xFFFF;
  if (band < kBandValueMin || band > kBandValueMax) return DeviceDataError::BandValue;

  if (!wide_text_terminated(bytes + offset::kSourceProfileName, kSourceProfileNameChars)) {
    return DeviceDataError::SourceProfileName;
  }
  for (int i = 0; i < kProfileNameCount; ++i) {
    if (!wide_text_terminated(bytes + offset::profile_name(i), kProfileNameChars)) return DeviceDataError::ProfileName;
  }
  if (!text_terminated(bytes + offset::kLogName, kLogNameBytes)) return DeviceDataError::LogName;

  // The block count is checked before the pattern loop, because the loop uses it to decide which
  // table entries name a real block.
  const DWORD block_count = read_le32(bytes + offset::kBlockCount);
  if (block_count > static_cast<DWORD>(kPatternBlockSlots)) return DeviceDataError::BlockCount;
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      const DWORD block = read_le32(bytes + offset::pattern_block(c, p));
      // An entry of 0, or one above the count, names no block; its sizes are never used and so are
      // not checked.
      if (block == 0 || block > block_count) continue;
      if (!pattern_size_usable(read_le32(bytes + offset::pattern_width(c, p)),
                               read_le32(bytes + offset::pattern_height(c, p)))) {
        return DeviceDataError::PatternSize;
      }
    }
  }
  return DeviceDataError::None;
}
