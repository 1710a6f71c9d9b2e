// Reading the device data file into the device data object, from a file or from bytes.
//
// Both routes share one reader that takes the header, then the pattern blocks, one
// piece at a time from a source that either delivers all the bytes asked for or fails. The
// load is all or nothing: on any failure everything taken so far goes back to the heap.
#include "grfront/data/device_data.h"

#include "grfront/entry/heap.h"

#include <winplat/files.h>

#include <algorithm>
#include <cstring>

namespace {

// Where the reader takes its bytes from: a file handle or a span of memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly n bytes into out, or false.
  virtual bool read(BYTE* out, DWORD n) = 0;
};

class FileSource final : public ByteSource {
 public:
  explicit FileSource(HANDLE file) : file_(file) {}
  // A short read counts as failure, so the reader never works on a partly filled header or block.
  bool read(BYTE* out, DWORD n) override {
    DWORD got = 0;
    return ReadFile(file_, out, n, &got, nullptr) && got == n;
  }

 private:
  HANDLE file_;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const BYTE* bytes, SIZE_T size) : bytes_(bytes), left_(size) {}
  bool read(BYTE* out, DWORD n) override {
    // A request larger than what is left fails without consuming anything. With 100 bytes left, a
    // 60-byte read succeeds and leaves 40; a second 60-byte read then fails and the 40 bytes stay.
    // A null span fails every read.
    if (bytes_ == nullptr || n > left_) return false;
    std::memcpy(out, bytes_, n);
    bytes_ += n;
    left_ -= n;
    return true;
  }

 private:
  const BYTE* bytes_;
  SIZE_T left_;
};

// A name's field and the zero after it (out holds chars + 1 units).
void copy_wide_text(WCHAR* out, const BYTE* field, int chars) {
  // Each unit is two bytes, low byte first, so 0x41 0x00 becomes L'A'. The field is copied whole,
  // including any units after an embedded zero.
  for (int i = 0; i < chars; ++i) out[i] = static_cast<WCHAR>(field[2 * i] | field[2 * i + 1] << 8);
  out[chars] = 0;
}

// Fills the object's header fields from checked header bytes.
void decode_header(DeviceData& data, const BYTE* header) {
  namespace offset = device_data_offset;
  // The stored count is capped at the table's row count, but every row of the table is read
  // whatever the count.
  data.memory_row_count = std::min<DWORD>(read_le32(header + offset::kMemoryCount), kMemoryRowsMax);
  for (int row = 0; row < kMemoryRowsMax; ++row) {
    for (int value = 0; value < kMemoryRowValues; ++value) {
      data.memory_table[row][value] = read_le32(header + offset::memory_value(row, value));
    }
  }
  data.rendering_switches = read_le32(header + offset::kRenderingSwitches);
  data.rendering_flags = read_le32(header + offset::kRenderingFlags);
  // Only the low 16 bits of the stored word are kept.
  data.path_point_limit = static_cast<WORD>(read_le32(header + offset::kPathPointLimit));
  // Masking to 15 bits keeps the value non-negative as a SHORT: 0xFFFF8000 becomes 0.
  data.band_value = static_cast<SHORT>(read_le32(header + offset::kBandValue) & 0x7FFF);
  data.device_font_count = read_le32(header + offset::kDeviceFontCount);
  data.job_header_value = read_le32(header + offset::kJobHeaderValue);
  data.job_header_word = read_le32(header + offset::kJobHeaderWord);
  copy_wide_text(data.source_profile_name, header + offset::kSourceProfileName, kSourceProfileNameChars);
  for (int i = 0; i < kProfileNameCount; ++i) {
    copy_wide_text(data.profile_names[i], header + offset::profile_name(i), kProfileNameChars);
  }
  // The log name is raw bytes rather than wide text; the extra byte after them terminates it.
  std::memcpy(data.log_name, header + offset::kLogName, kLogNameBytes);
  data.log_name[kLogNameBytes] = 0;
  // Tone tables are indexed plane first, while pattern sizes and block numbers below are indexed
  // class first. DevDataToneTable and DevDataPatternBlock take their arguments in those same
  // orders.
  for (int p = 0; p < kPatternPlanes; ++p) {
    for (int c = 0; c < kResolutionClasses; ++c) {
      std::memcpy(data.tone_tables[p][c], header + offset::tone_table(p, c), kToneTableSize);
    }
  }
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      data.pattern_sizes[c][p] = PatternSize{read_le32(header + offset::pattern_width(c, p)),
                                             read_le32(header + offset::pattern_height(c, p))};
      data.pattern_block_numbers[c][p] = read_le32(header + offset::pattern_block(c, p));
    }
  }
  data.block_count = read_le32(header + offset::kBlockCount);
  for (int i = 0; i < kEmboldenValues; ++i) data.embolden[i] = read_le32(header + offset::kEmbolden + 4 * i);
  data.log_version = read_le32(header + offset::kLogVersion);
  data.image_switches = read_le32(header + offset::kImageSwitches);
}

// Frees whatever the object holds (a null object is allowed) and records the reason when the
// caller passed somewhere to put it. Callers return the null result directly.
DeviceData* fail(DeviceData* data, DeviceDataError reason, DeviceDataError* error) {
  DevDataFree(data);
  if (error != nullptr) *error = reason;
  return nullptr;
}

// Reads the header and the blocks into a zero-filled object, which it frees on failure.
DeviceData* read_device_data(DeviceData* data, ByteSource& source, DeviceDataError* error) {
  BYTE header[kDeviceDataHeaderSize];
  // The whole header is checked before any field is decoded, so decode_header sees only bytes that
  // passed check_device_data_header.
  if (!source.read(header, kDeviceDataHeaderSize)) return fail(data, DeviceDataError::Read, error);
  const DeviceDataError invalid = check_device_data_header(std::span<const BYTE, kDeviceDataHeaderSize>(header));
  if (invalid != DeviceDataError::None) return fail(data, invalid, error);
  decode_header(*data, header);

  // Blocks follow the header back to back, kPatternBlockSize bytes each.
  for (DWORD i = 0; i < data->block_count; ++i) {
    auto* block = static_cast<BYTE*>(GfMemAlloc(kPatternBlockSize));
    if (block == nullptr) return fail(data, DeviceDataError::OutOfMemory, error);
    // The block is stored before it is read, so a failed read still frees it along with the
    // object.
    data->blocks[i] = block;
    if (!source.read(block, kPatternBlockSize)) return fail(data, DeviceDataError::Read, error);
  }
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      const DWORD number = data->pattern_block_numbers[c][p];
      // Block numbers count from 1: number 3 with 5 blocks picks blocks[2]. A number of 0 or past
      // the count leaves the pattern with no block, and several patterns may share one block.
      data->pattern_blocks[c][p] = number >= 1 && number <= data->block_count ? data->blocks[number - 1] : nullptr;
    }
  }
  // Success clears the caller's error, so a reused variable does not keep an earlier reason.
  if (error != nullptr) *error = DeviceDataError::None;
  return data;
}

DeviceData* allocate_object() {
  auto* data = static_cast<DeviceData*>(GfMemAlloc(sizeof(DeviceData)));
  // Zero-filling leaves every block pointer null, which DevDataFree relies on when fail releases a
  // partly read object.
  if (data != nullptr) std::memset(data, 0, sizeof(DeviceData));
  return data;
}

bool class_and_plane_valid(int resolution_class, int plane) {
  return resolution_class >= 0 && resolution_class < kResolutionClasses && plane >= 0 && plane < kPatternPlanes;
}

}  // namespace

// On failure, read_device_data has already freed the object, and the file is closed whatever the
// outcome. Bytes after the last block are never read.
DeviceData* DevDataLoad(LPCWSTR path, DeviceDataError* error) {
  DeviceData* data = allocate_object();
  if (data == nullptr) return fail(nullptr, DeviceDataError::OutOfMemory, error);
  if (path == nullptr) return fail(data, DeviceDataError::Open, error);
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(data, DeviceDataError::Open, error);
  FileSource source(file);
  DeviceData* loaded = read_device_data(data, source, error);
  CloseHandle(file);
  return loaded;
}

DeviceData* DevDataLoadFromBytes(const BYTE* bytes, SIZE_T size, DeviceDataError* error) {
  DeviceData* data = allocate_object();
  if (data == nullptr) return fail(nullptr, DeviceDataError::OutOfMemory, error);
  // Bytes beyond the last block are ignored. A null span fails at the header with a Read error.
  MemorySource source(bytes, size);
  return read_device_data(data, source, error);
}

void DevDataFree(DeviceData* data) {
  if (data == nullptr) return;
  // Blocks are freed only here; pattern_blocks only alias them, so each block is freed once.
  for (BYTE* block : data->blocks) {
    if (block != nullptr) GfMemFree(block);
  }
  GfMemFree(data);
}

const BYTE* DevDataPatternBlock(const DeviceData* data, int resolution_class, int plane) {
  // An out-of-range class or plane gives null, as does a pattern with no block.
  if (data == nullptr || !class_and_plane_valid(resolution_class, plane)) return nullptr;
  return data->pattern_blocks[resolution_class][plane];
}

const BYTE* DevDataPattern(const DeviceData* data, int resolution_class, int plane, int level) {
  const BYTE* block = DevDataPatternBlock(data, resolution_class, plane);
  if (block == nullptr || level < 0 || level >= kPatternsPerBlock) return nullptr;
  // Patterns lie back to back in the block, so level 2 starts at 2 × kPatternBytes.
  return block + kPatternBytes * static_cast<DWORD>(level);
}

const BYTE* DevDataToneTable(const DeviceData* data, int plane, int resolution_class) {
  if (data == nullptr || !class_and_plane_valid(resolution_class, plane)) return nullptr;
  return data->tone_tables[plane][resolution_class];
}

const WCHAR* DevDataProfileName(const DeviceData* data, int index) {
  if (data == nullptr || index < 0 || index >= kProfileNameCount) return nullptr;
  return data->profile_names[index];
}
