// Field checks of the device data file's header and its little-endian primitives.
//
// The driver divides by the band width and indexes halftone patterns with sizes from this
// file, so those values are checked once, here, before any of them is used. Everything else
// (the memory table count, the path point limit, the names) is read as it stands: the code
// that uses each value bounds it itself.
#include "grfront/data/device_data_format.h"

namespace {

// Whether a pattern of this width and height lies within its 128 bytes. The halftoning reads
// byte (row & (height - 1)) x row bytes + (column & (width - 1)) / 8 of it, which stays below
// height x row bytes for any width and height of at least 1 (powers of two or not, so the
// 24 x 24 grey pattern too); 0 would turn the mask into all ones.
bool pattern_size_usable(DWORD width, DWORD height) {
  // In 64 bits: a width near 2^32 must not wrap to a small row size.
  const unsigned long long row_bytes = (static_cast<unsigned long long>(width) + 7) / 8;
  return width != 0 && height != 0 && row_bytes * height <= kPatternBytes;
}

}  // namespace

DWORD read_le32(const BYTE* bytes) {
  return static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
         static_cast<DWORD>(bytes[3]) << 24;
}

void write_le32(BYTE* bytes, DWORD value) {
  bytes[0] = static_cast<BYTE>(value);
  bytes[1] = static_cast<BYTE>(value >> 8);
  bytes[2] = static_cast<BYTE>(value >> 16);
  bytes[3] = static_cast<BYTE>(value >> 24);
}

int resolution_class_of(LONG dpi) {
  if (dpi < 600) return 0;
  return dpi < 1200 ? 1 : 2;
}

const char* device_data_error_text(DeviceDataError error) {
  switch (error) {
    case DeviceDataError::None: return "no error";
    case DeviceDataError::Open: return "the file cannot be opened";
    case DeviceDataError::Read: return "the file cannot be read or ends early";
    case DeviceDataError::OutOfMemory: return "out of memory";
    case DeviceDataError::BlockCount: return "block count above 12";
    case DeviceDataError::BandValue: return "band value not 1 to 32,767";
    case DeviceDataError::PatternSize: return "pattern size of a used block out of range";
  }
  return "unknown error";
}

DeviceDataError check_device_data_header(std::span<const BYTE, kDeviceDataHeaderSize> header) {
  namespace offset = device_data_offset;
  const BYTE* bytes = header.data();

  const DWORD band = read_le32(bytes + offset::kBandValue) & 0xFFFF;
  if (band < kBandValueMin || band > kBandValueMax) return DeviceDataError::BandValue;

  const DWORD block_count = read_le32(bytes + offset::kBlockCount);
  if (block_count > static_cast<DWORD>(kPatternBlockSlots)) return DeviceDataError::BlockCount;
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      const DWORD block = read_le32(bytes + offset::pattern_block(c, p));
      if (block == 0 || block > block_count) continue;
      if (!pattern_size_usable(read_le32(bytes + offset::pattern_width(c, p)),
                               read_le32(bytes + offset::pattern_height(c, p)))) {
        return DeviceDataError::PatternSize;
      }
    }
  }
  return DeviceDataError::None;
}
