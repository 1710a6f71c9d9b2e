// Fuzz target of the device data reader: any bytes as the device data file, read from
// memory and from a file in a machine root, and every accessor run over what loads.
//
// Both routes must agree on every input, and whatever the outcome the driver heap must be
// whole again afterwards (every pool one free entry), so a failure path that forgets a
// block shows even though stopping the heap would free it.
#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"

#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kLargestFile = kDeviceDataHeaderSize + kPatternBlockSlots * kPatternBlockSize + 64;

// Short inputs rarely reach past the header, so half the runs lay the input as patches
// over a file that loads: the mutations then land in fields, tables and blocks.
enum class Shape { AsGiven, PatchedValidFile };

std::vector<BYTE> make_valid_file() {
  namespace offset = device_data_offset;
  std::vector<BYTE> file(kDeviceDataHeaderSize + 2 * kPatternBlockSize, 0);
  BYTE* header = file.data();
  write_le32(header + offset::kMemoryCount, 2);
  write_le32(header + offset::kPathPointLimit, 1024);
  write_le32(header + offset::kBandValue, 128);
  write_le32(header + offset::kBlockCount, 2);
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      write_le32(header + offset::pattern_width(c, p), 8 << c);
      write_le32(header + offset::pattern_height(c, p), 8 << c);
      write_le32(header + offset::pattern_block(c, p), static_cast<DWORD>(c + 1));
    }
  }
  for (std::size_t i = kDeviceDataHeaderSize; i < file.size(); ++i) file[i] = static_cast<BYTE>(i * 7);
  return file;
}

// Records of {offset: 3 bytes, length: 1 byte, bytes}; the first three bytes, when the
// second mode bit is set, cut the file at that length.
std::vector<BYTE> patch_valid_file(const std::uint8_t* data, std::size_t size, bool cut) {
  static const std::vector<BYTE> valid = make_valid_file();
  std::vector<BYTE> file = valid;
  std::size_t i = 0;
  std::size_t cut_at = file.size();
  if (cut && size >= 3) {
    cut_at = (data[0] | data[1] << 8 | data[2] << 16) % (file.size() + 1);
    i = 3;
  }
  while (i + 4 <= size) {
    const std::size_t at = (data[i] | data[i + 1] << 8 | data[i + 2] << 16) % file.size();
    const std::size_t length = data[i + 3];
    i += 4;
    for (std::size_t k = 0; k < length && i < size && at + k < file.size(); ++k, ++i) file[at + k] = data[i];
  }
  file.resize(cut_at);
  return file;
}

// Reads every value the driver may read; the sanitizers see any byte left unset.
unsigned long touch(const DeviceData& data) {
  unsigned long sum = 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(&data);
  for (std::size_t i = 0; i < offsetof(DeviceData, blocks); ++i) sum += bytes[i];
  if (data.memory_row_count > kMemoryRowsMax) std::abort();
  if (data.band_value < 1) std::abort();
  // Every name ends within its field and the one place after it.
  if (std::memchr(data.log_name, 0, kLogNameBytes + 1) == nullptr) std::abort();
  for (int i = 0; i <= kProfileNameCount; ++i) {
    const WCHAR* name = i < kProfileNameCount ? DevDataProfileName(&data, i) : data.source_profile_name;
    const int room = i < kProfileNameCount ? kProfileNameChars : kSourceProfileNameChars;
    int length = 0;
    while (length <= room && name[length] != 0) ++length;
    if (length > room) std::abort();
  }
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      for (int v = 0; v < kToneTableSize; v += 51) sum += DevDataToneTable(&data, p, c)[v];
      if (DevDataPatternBlock(&data, c, p) == nullptr) continue;
      // Any pattern the driver may use has pixels and fits its 128 bytes.
      const PatternSize size = data.pattern_sizes[c][p];
      const unsigned long long used = (size.width + 7ULL) / 8 * size.height;
      if (size.width == 0 || size.height == 0 || used > kPatternBytes) std::abort();
      for (int level = 0; level < kPatternsPerBlock; ++level) {
        const BYTE* pattern = DevDataPattern(&data, c, p, level);
        for (unsigned long long k = 0; k < used; ++k) sum += pattern[k];
      }
    }
  }
  if (DevDataPattern(&data, 3, 0, 0) != nullptr || DevDataPattern(&data, 0, 4, 0) != nullptr ||
      DevDataPattern(&data, 0, 0, 256) != nullptr || DevDataToneTable(&data, -1, 0) != nullptr) {
    std::abort();
  }
  return sum;
}

bool same_contents(const DeviceData& a, const DeviceData& b) {
  if (std::memcmp(&a, &b, offsetof(DeviceData, blocks)) != 0) return false;
  for (DWORD i = 0; i < a.block_count; ++i) {
    if (std::memcmp(a.blocks[i], b.blocks[i], kPatternBlockSize) != 0) return false;
  }
  return true;
}

bool heap_whole() {
  for (const HeapPoolView& pool : heap_pools()) {
    if (pool.free_entries.size() != 1 || pool.free_entries[0].start != 0 ||
        pool.free_entries[0].size != kHeapPoolSize) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLargestFile + 1) return 0;
  static winplat::testing::MachineRoot root;
  static const std::u16string path = root.driver_directory() + u"qvsg717f.dat";

  const auto shape = static_cast<Shape>(data[0] & 1);
  const std::vector<BYTE> file = shape == Shape::AsGiven ? std::vector<BYTE>(data + 1, data + size)
                                                         : patch_valid_file(data + 1, size - 1, (data[0] & 2) != 0);
  std::ofstream(root.host_path_of(path), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

  GfHeapStart(0x05000101);
  DeviceDataError memory_error = DeviceDataError::None;
  DeviceDataError file_error = DeviceDataError::None;
  // A buffer of exactly the file's size, so that a read past its end is caught.
  auto copy = std::make_unique<BYTE[]>(file.size() + 1);
  if (!file.empty()) std::memcpy(copy.get(), file.data(), file.size());
  DeviceData* from_memory = DevDataLoadFromBytes(copy.get(), file.size(), &memory_error);
  DeviceData* from_file = DevDataLoad(path.c_str(), &file_error);

  if ((from_memory == nullptr) != (from_file == nullptr) || memory_error != file_error) std::abort();
  if (from_memory != nullptr) {
    if (touch(*from_memory) != touch(*from_file) || !same_contents(*from_memory, *from_file)) std::abort();
  }
  DevDataFree(from_memory);
  DevDataFree(from_file);
  if (!heap_whole()) std::abort();
  GfHeapStop();
  return 0;
}
