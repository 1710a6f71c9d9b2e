// Tests of the device data reader: both production files, the field offsets against a
// header written by hand, the block table, the files it reads as they are and the ones it
// refuses (missing, short, cut, a value the driver cannot work with), and failing platform
// calls, each leaving the driver heap as it was.
#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using winplat::testing::Fault;
using winplat::testing::MachineRoot;
using Bytes = std::vector<BYTE>;

constexpr DWORD kStartWord = 0x05000101;

// <build>/share/devdata: from the test environment, or beside the program's bin folder.
std::filesystem::path share_directory() {
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  if (build != nullptr) return std::filesystem::path(build) / "share" / "devdata";
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "devdata";
}

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void put32(Bytes& bytes, size_t offset, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
}

void put_wide(Bytes& bytes, size_t offset, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[offset + 2 * i] = static_cast<BYTE>(text[i]);
    bytes[offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

// The production file of model A, as the build made it.
const Bytes& model_a_file() {
  static const Bytes bytes = read_bytes(share_directory() / "qvsg717f.dat");
  return bytes;
}

// Every pool is one free entry again: nothing taken from the heap was left behind.
::testing::AssertionResult heap_whole() {
  for (const HeapPoolView& pool : heap_pools()) {
    if (pool.free_entries.size() != 1 || pool.free_entries[0].size != kHeapPoolSize) {
      return ::testing::AssertionFailure() << "pool " << pool.slot << " still holds blocks";
    }
  }
  return ::testing::AssertionSuccess();
}

std::string narrow(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

class DeviceDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    ASSERT_GT(model_a_file().size(), kDeviceDataHeaderSize) << "the production files are not built";
  }
  void TearDown() override {
    EXPECT_TRUE(heap_whole());
    GfHeapStop();
  }

  // Writes the bytes as the device data file of the root's driver directory.
  std::u16string install(const Bytes& bytes, std::u16string_view name = u"qvsg717f.dat") {
    const std::u16string path = root_.driver_directory() + std::u16string(name);
    std::ofstream(root_.host_path_of(path), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  MachineRoot root_;
};

// ---- Production files ---------------------------------------------------------------------

TEST_F(DeviceDataTest, BothProductionFilesLoadWithTheMainPathsOn) {
  struct Model {
    const char* file;
    DWORD first_memory_row;
    DWORD memory_rows;
    bool duplex;
    DWORD job_header_word;
    const char* log_name;
    DWORD log_version;
  };
  const Model models[] = {
      {"qvsg717f.dat", 65536, 6, true, 0x310, "Quelm C710D", 1},
      {"qvsg717e.dat", 32768, 7, false, 0x210, "Quelm C710", 0},
  };
  for (const Model& model : models) {
    SCOPED_TRACE(model.file);
    const Bytes bytes = read_bytes(share_directory() / model.file);
    DeviceDataError error = DeviceDataError::Open;
    DeviceData* data = DevDataLoad(install(bytes).c_str(), &error);
    ASSERT_NE(data, nullptr) << device_data_error_text(error);
    EXPECT_EQ(error, DeviceDataError::None);

    EXPECT_EQ(data->memory_row_count, model.memory_rows);
    EXPECT_EQ(data->memory_table[0][0], model.first_memory_row);
    // Each row: key, object, font, pattern, strip, extra; budgets grow with the memory.
    for (DWORD row = 1; row < data->memory_row_count; ++row) {
      EXPECT_GT(data->memory_table[row][0], data->memory_table[row - 1][0]);
      EXPECT_GE(data->memory_table[row][2], data->memory_table[row - 1][2]);
    }
    EXPECT_GT(data->memory_table[0][1], data->memory_table[0][2]);

    const DWORD on = rendering_switch::kPrintLog | rendering_switch::kImageBatching |
                     rendering_switch::kReduceFastPath | rendering_switch::kSpanDirect | rendering_switch::kAttrT |
                     rendering_switch::kAttrM | rendering_switch::kPageArea | rendering_switch::kSmallPolygonTest;
    EXPECT_EQ(data->rendering_switches & on, on);
    EXPECT_EQ(data->rendering_switches & (rendering_switch::kDriverHalftone | rendering_switch::kGrey24x24), 0u);
    EXPECT_EQ((data->rendering_switches & rendering_switch::kAttrD) != 0, model.duplex);
    const DWORD flags = rendering_flag::kTextHooking | rendering_flag::kEdgeAdjust | rendering_flag::kFills;
    EXPECT_EQ(data->rendering_flags & flags, flags);
    EXPECT_EQ(data->rendering_flags & rendering_flag::kNoSelfTouchTest, 0u);
    EXPECT_EQ((data->image_switches & image_switch::kDuplexBind) != 0, model.duplex);
    EXPECT_NE(data->image_switches & image_switch::kBlockCodec, 0u);

    EXPECT_EQ(data->path_point_limit, 1024);
    EXPECT_EQ(data->band_value, 128);
    EXPECT_EQ(data->device_font_count, 4u);
    EXPECT_EQ(data->job_header_value, 1u);
    EXPECT_EQ(data->job_header_word, model.job_header_word);
    EXPECT_EQ(narrow(data->source_profile_name), "q7srgb.icc");
    EXPECT_EQ(narrow(DevDataProfileName(data, 0)), "q7nv31.icc");
    EXPECT_EQ(narrow(DevDataProfileName(data, 35)), "q7on64.icc");
    EXPECT_EQ(std::string(data->log_name), model.log_name);
    EXPECT_EQ(data->log_version, model.log_version);
    const DWORD embolden[kEmboldenValues] = {12, 24, 1, 2, 3, 1};
    EXPECT_TRUE(std::equal(std::begin(embolden), std::end(embolden), data->embolden));

    // Twelve distinct blocks, 8, 16 and 32 dots square by class; level 0 all ink, 255 all light.
    EXPECT_EQ(data->block_count, 12u);
    std::set<const BYTE*> blocks;
    for (int c = 0; c < kResolutionClasses; ++c) {
      for (int p = 0; p < kPatternPlanes; ++p) {
        SCOPED_TRACE("class " + std::to_string(c) + " plane " + std::to_string(p));
        blocks.insert(DevDataPatternBlock(data, c, p));
        const DWORD side = 8u << c;
        EXPECT_EQ(data->pattern_sizes[c][p].width, side);
        EXPECT_EQ(data->pattern_sizes[c][p].height, side);
        const DWORD used = (side + 7) / 8 * side;
        const BYTE* dark = DevDataPattern(data, c, p, 0);
        const BYTE* light = DevDataPattern(data, c, p, 255);
        ASSERT_NE(dark, nullptr);
        EXPECT_TRUE(std::all_of(dark, dark + kPatternBytes, [](BYTE b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(light, light + used, [](BYTE b) { return b == 0xFF; }));
        const BYTE* tone = DevDataToneTable(data, p, c);
        EXPECT_EQ(tone[0], 0);
        EXPECT_EQ(tone[200], 200);
      }
    }
    EXPECT_EQ(blocks.size(), 12u);
    EXPECT_EQ(blocks.count(nullptr), 0u);
    DevDataFree(data);
  }
}

// ---- Field offsets ------------------------------------------------------------------------

TEST_F(DeviceDataTest, FieldsAreReadFromTheirOffsets) {
  // A header written by hand at the file's offsets, each field holding a value of its own.
  Bytes file(12048 + 32768, 0);
  put32(file, 0, 2);                                   // memory table count
  for (DWORD i = 0; i < 12; ++i) put32(file, 4 + 4 * i, 100 + i);  // rows 0 and 1
  put32(file, 4 + 24 * 31, 0xEEEE);                    // row 31, beyond the count
  put32(file, 772, 0x01020304);                        // rendering switches
  put32(file, 776, 0x05060708);                        // rendering flag word
  put32(file, 780, 0xABCD0400);                        // path point limit 1,024 in the low half
  put32(file, 784, 0x12340080);                        // band value 128 in the low half
  put32(file, 788, 3);                                 // device-font count
  put32(file, 792, 0x44);                              // job-header value
  put32(file, 796, 0x0310);                            // job-header word
  put32(file, 800, 0xDEADBEEF);                        // not read
  put_wide(file, 960, u"source.icc");                  // source profile name
  put_wide(file, 2176, u"first.icc");                  // profile name 0
  put_wide(file, 2176 + 64 * 35, u"last.icc");         // profile name 35
  std::memcpy(&file[4480], "Log name", 8);             // log name text
  file[4736 + 768 * 3 + 256 * 2 + 7] = 42;             // tone table of plane 3, class 2, entry 7
  file[4736 + 256 * 1 + 255] = 9;                      // tone table of plane 0, class 1, entry 255
  put32(file, 7808 + 32 * 2 + 8 * 3, 16);              // class 2, plane 3: width 16
  put32(file, 7812 + 32 * 2 + 8 * 3, 8);               //                   height 8
  put32(file, 7904 + 16 * 2 + 4 * 3, 1);               // class 2, plane 3: block 1
  put32(file, 7952, 1);                                // block count
  for (DWORD i = 0; i < 6; ++i) put32(file, 7960 + 4 * i, 201 + i);  // T1, T2, W1, W2, W3, mode
  put32(file, 7984, 7);                                // log version word
  put32(file, 7988, 0x80);                             // image switches
  for (size_t i = 0; i < 32768; ++i) file[12048 + i] = static_cast<BYTE>(i % 251);

  DeviceDataError error = DeviceDataError::Open;
  DeviceData* data = DevDataLoadFromBytes(file.data(), file.size(), &error);
  ASSERT_NE(data, nullptr) << device_data_error_text(error);
  EXPECT_EQ(data->memory_row_count, 2u);
  EXPECT_EQ(data->memory_table[0][0], 100u);
  EXPECT_EQ(data->memory_table[1][5], 111u);
  EXPECT_EQ(data->memory_table[31][0], 0xEEEEu);
  EXPECT_EQ(data->rendering_switches, 0x01020304u);
  EXPECT_EQ(data->rendering_flags, 0x05060708u);
  EXPECT_EQ(data->path_point_limit, 1024);
  EXPECT_EQ(data->band_value, 128);
  EXPECT_EQ(data->device_font_count, 3u);
  EXPECT_EQ(data->job_header_value, 0x44u);
  EXPECT_EQ(data->job_header_word, 0x0310u);
  EXPECT_EQ(narrow(data->source_profile_name), "source.icc");
  EXPECT_EQ(narrow(DevDataProfileName(data, 0)), "first.icc");
  EXPECT_EQ(narrow(DevDataProfileName(data, 35)), "last.icc");
  EXPECT_EQ(narrow(DevDataProfileName(data, 1)), "");
  EXPECT_EQ(DevDataProfileName(data, 36), nullptr);
  EXPECT_EQ(std::string(data->log_name), "Log name");
  EXPECT_EQ(DevDataToneTable(data, 3, 2)[7], 42);
  EXPECT_EQ(DevDataToneTable(data, 0, 1)[255], 9);
  EXPECT_EQ(data->pattern_sizes[2][3].width, 16u);
  EXPECT_EQ(data->pattern_sizes[2][3].height, 8u);
  EXPECT_EQ(data->block_count, 1u);
  const DWORD embolden[6] = {201, 202, 203, 204, 205, 206};
  EXPECT_TRUE(std::equal(std::begin(embolden), std::end(embolden), data->embolden));
  EXPECT_EQ(data->log_version, 7u);
  EXPECT_EQ(data->image_switches, 0x80u);

  // The one block serves class 2 plane 3 only; the pattern of level v starts 128 v bytes in.
  ASSERT_NE(DevDataPatternBlock(data, 2, 3), nullptr);
  EXPECT_EQ(DevDataPattern(data, 2, 3, 1)[0], 128 % 251);
  EXPECT_EQ(DevDataPattern(data, 2, 3, 255)[127], (255 * 128 + 127) % 251);
  EXPECT_EQ(DevDataPattern(data, 2, 3, 256), nullptr);
  EXPECT_EQ(DevDataPattern(data, 2, 3, -1), nullptr);
  EXPECT_EQ(DevDataPatternBlock(data, 2, 2), nullptr);
  EXPECT_EQ(DevDataPatternBlock(data, 3, 0), nullptr);
  EXPECT_EQ(DevDataToneTable(data, 4, 0), nullptr);
  DevDataFree(data);
}

TEST(ResolutionClass, BoundsOfTheThreeClasses) {
  const std::pair<LONG, int> cases[] = {{0, 0}, {300, 0}, {599, 0}, {600, 1}, {1199, 1}, {1200, 2}, {2400, 2}};
  for (const auto& [dpi, resolution_class] : cases) EXPECT_EQ(resolution_class_of(dpi), resolution_class) << dpi;
}

// ---- The block table ----------------------------------------------------------------------

// A small valid file: one memory row, the limits set, the given block count and blocks
// filled with their number.
Bytes small_file(DWORD blocks) {
  Bytes file(12048 + 32768 * blocks, 0);
  put32(file, 0, 1);
  put32(file, 780, 64);
  put32(file, 784, 32);
  put32(file, 7952, blocks);
  for (DWORD b = 0; b < blocks; ++b) std::fill_n(file.begin() + 12048 + 32768 * b, 32768, static_cast<BYTE>(b + 1));
  return file;
}

void name_block(Bytes& file, int resolution_class, int plane, DWORD block) {
  put32(file, 7904 + 16 * resolution_class + 4 * plane, block);
  put32(file, 7808 + 32 * resolution_class + 8 * plane, 8);
  put32(file, 7812 + 32 * resolution_class + 8 * plane, 8);
}

TEST_F(DeviceDataTest, BlockTableEntriesBecomeBlocksOrNothing) {
  // Exactly the header, no blocks: every entry names nothing.
  {
    const Bytes file = small_file(0);
    DeviceData* data = DevDataLoad(install(file).c_str());
    ASSERT_NE(data, nullptr);
    for (int c = 0; c < kResolutionClasses; ++c) {
      for (int p = 0; p < kPatternPlanes; ++p) EXPECT_EQ(DevDataPatternBlock(data, c, p), nullptr);
    }
    for (const BYTE* block : data->blocks) EXPECT_EQ(block, nullptr);
    DevDataFree(data);
  }
  // Two entries naming one block share it; 0 and a number above the count name nothing.
  Bytes file = small_file(2);
  name_block(file, 0, 0, 1);
  name_block(file, 0, 1, 1);
  name_block(file, 0, 2, 2);
  put32(file, 7904 + 4 * 3, 3);
  put32(file, 7904 + 16 * 2, 0xFFFFFFFF);
  DeviceData* data = DevDataLoad(install(file).c_str());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(DevDataPatternBlock(data, 0, 0), data->blocks[0]);
  EXPECT_EQ(DevDataPatternBlock(data, 0, 1), data->blocks[0]);
  EXPECT_EQ(DevDataPatternBlock(data, 0, 2), data->blocks[1]);
  EXPECT_EQ(DevDataPatternBlock(data, 0, 2)[32767], 2);
  EXPECT_EQ(DevDataPatternBlock(data, 0, 3), nullptr);
  EXPECT_EQ(DevDataPatternBlock(data, 2, 0), nullptr);
  EXPECT_EQ(data->blocks[2], nullptr);
  DevDataFree(data);
}

// ---- Files that load and files that are refused -------------------------------------------

struct Variant {
  const char* name;
  std::function<void(Bytes&)> change;
  DeviceDataError expected;
};

void set32(Bytes& file, size_t offset, DWORD value) { put32(file, offset, value); }

// The production file's header and its twelve blocks.
constexpr size_t kContents = 12048 + 12 * 32768;

std::vector<Variant> variants() {
  // Class c, plane p: pattern width at 7808 + 32 c + 8 p, height 4 bytes on; the production
  // file names a block for every class and plane.
  const auto pattern = [](Bytes& f, int c, int p, DWORD width, DWORD height) {
    set32(f, 7808 + 32 * static_cast<size_t>(c) + 8 * static_cast<size_t>(p), width);
    set32(f, 7812 + 32 * static_cast<size_t>(c) + 8 * static_cast<size_t>(p), height);
  };
  return {
      // Files the driver reads as they are.
      {"as built", [](Bytes&) {}, DeviceDataError::None},
      {"grey plane 24 x 24 in every class",
       [=](Bytes& f) {
         for (int c = 0; c < kResolutionClasses; ++c) pattern(f, c, 3, 24, 24);
       },
       DeviceDataError::None},
      {"pattern 32 x 32", [=](Bytes& f) { pattern(f, 2, 0, 32, 32); }, DeviceDataError::None},
      {"pattern 1 x 128", [=](Bytes& f) { pattern(f, 0, 0, 1, 128); }, DeviceDataError::None},
      {"pattern 8 x 128", [=](Bytes& f) { pattern(f, 0, 0, 8, 128); }, DeviceDataError::None},
      {"pattern 1 x 1", [=](Bytes& f) { pattern(f, 1, 1, 1, 1); }, DeviceDataError::None},
      // Outside what the patterns are meant to be, but within their 128 bytes.
      {"pattern 12 x 8", [=](Bytes& f) { pattern(f, 0, 1, 12, 8); }, DeviceDataError::None},
      {"pattern 64 x 16", [=](Bytes& f) { pattern(f, 2, 1, 64, 16); }, DeviceDataError::None},
      {"pattern 1,024 x 1", [=](Bytes& f) { pattern(f, 2, 2, 1024, 1); }, DeviceDataError::None},
      {"unusable size where no block is named",
       [](Bytes& f) { set32(f, 7904, 0); set32(f, 7808, 0); set32(f, 7812, 3); }, DeviceDataError::None},
      {"unusable size where the number is above the count",
       [](Bytes& f) { set32(f, 7904, 13); set32(f, 7808, 64); set32(f, 7812, 64); }, DeviceDataError::None},
      {"no memory rows", [](Bytes& f) { set32(f, 0, 0); }, DeviceDataError::None},
      {"32 memory rows", [](Bytes& f) { set32(f, 0, 32); }, DeviceDataError::None},
      {"33 memory rows", [](Bytes& f) { set32(f, 0, 33); }, DeviceDataError::None},
      {"memory count 0xFFFFFFFF", [](Bytes& f) { set32(f, 0, 0xFFFFFFFF); }, DeviceDataError::None},
      {"path point limit 0", [](Bytes& f) { set32(f, 780, 0); }, DeviceDataError::None},
      {"path point limit 4", [](Bytes& f) { set32(f, 780, 4); }, DeviceDataError::None},
      {"path point limit 1,801", [](Bytes& f) { set32(f, 780, 1801); }, DeviceDataError::None},
      {"path point limit 65,535", [](Bytes& f) { set32(f, 780, 0xFFFF); }, DeviceDataError::None},
      {"path point limit with a high half", [](Bytes& f) { set32(f, 780, 0xFFFF0400); }, DeviceDataError::None},
      {"band 1", [](Bytes& f) { set32(f, 784, 1); }, DeviceDataError::None},
      {"band 32,767", [](Bytes& f) { set32(f, 784, 32767); }, DeviceDataError::None},
      {"band with a high half", [](Bytes& f) { set32(f, 784, 0x80000080); }, DeviceDataError::None},
      {"bytes after the last block", [](Bytes& f) { f.resize(f.size() + 100, 0x55); }, DeviceDataError::None},
      {"names without terminators",
       [](Bytes& f) {
         std::fill(f.begin() + 960, f.begin() + 2176, BYTE{'a'});
         std::fill(f.begin() + 2176, f.begin() + 4480, BYTE{'b'});
         std::fill(f.begin() + 4480, f.begin() + 4736, BYTE{'c'});
       },
       DeviceDataError::None},
      // Files that end early or that the driver cannot work with.
      {"empty", [](Bytes& f) { f.clear(); }, DeviceDataError::Read},
      {"cut inside the header", [](Bytes& f) { f.resize(12047); }, DeviceDataError::Read},
      {"header only", [](Bytes& f) { f.resize(12048); }, DeviceDataError::Read},
      {"cut inside the first block", [](Bytes& f) { f.resize(12048 + 100); }, DeviceDataError::Read},
      {"cut inside the last block", [](Bytes& f) { f.resize(kContents - 1); }, DeviceDataError::Read},
      {"last block missing", [](Bytes& f) { f.resize(kContents - 32768); }, DeviceDataError::Read},
      {"block count 13", [](Bytes& f) { set32(f, 7952, 13); f.resize(f.size() + 32768); }, DeviceDataError::BlockCount},
      {"block count 0xFFFFFFFF", [](Bytes& f) { set32(f, 7952, 0xFFFFFFFF); }, DeviceDataError::BlockCount},
      {"band 0", [](Bytes& f) { set32(f, 784, 0); }, DeviceDataError::BandValue},
      {"band negative as 16 bits", [](Bytes& f) { set32(f, 784, 0x8000); }, DeviceDataError::BandValue},
      {"band 0xFFFF", [](Bytes& f) { set32(f, 784, 0xFFFF); }, DeviceDataError::BandValue},
      {"band 0 with a high half", [](Bytes& f) { set32(f, 784, 0x00800000); }, DeviceDataError::BandValue},
      {"used pattern width 0", [=](Bytes& f) { pattern(f, 0, 0, 0, 8); }, DeviceDataError::PatternSize},
      {"used pattern height 0", [=](Bytes& f) { pattern(f, 0, 0, 8, 0); }, DeviceDataError::PatternSize},
      {"used pattern of 129 bytes", [=](Bytes& f) { pattern(f, 0, 3, 24, 43); }, DeviceDataError::PatternSize},
      {"used pattern of 256 bytes", [=](Bytes& f) { pattern(f, 1, 0, 16, 128); }, DeviceDataError::PatternSize},
      {"used pattern 1,025 x 1", [=](Bytes& f) { pattern(f, 2, 2, 1025, 1); }, DeviceDataError::PatternSize},
      {"used pattern height 0x80000000", [=](Bytes& f) { pattern(f, 0, 0, 8, 0x80000000); },
       DeviceDataError::PatternSize},
      {"used pattern width 0xFFFFFFFF", [=](Bytes& f) { pattern(f, 0, 0, 0xFFFFFFFF, 1); },
       DeviceDataError::PatternSize},
  };
}

TEST_F(DeviceDataTest, VariantsOfTheProductionFileLoadOrAreRefusedCleanly) {
  for (const Variant& variant : variants()) {
    SCOPED_TRACE(variant.name);
    Bytes file = model_a_file();
    variant.change(file);
    DeviceDataError error = DeviceDataError::None;
    DeviceData* from_file = DevDataLoad(install(file).c_str(), &error);
    EXPECT_EQ(error, variant.expected) << device_data_error_text(error);
    EXPECT_EQ(from_file != nullptr, variant.expected == DeviceDataError::None);
    // The route from memory reads the same way.
    error = DeviceDataError::None;
    DeviceData* from_memory = DevDataLoadFromBytes(file.data(), file.size(), &error);
    EXPECT_EQ(error, variant.expected);
    EXPECT_EQ(from_memory != nullptr, variant.expected == DeviceDataError::None);
    DevDataFree(from_file);
    DevDataFree(from_memory);
    EXPECT_TRUE(heap_whole());
  }
}

// What the object holds for values beyond the production file's: as read, with the names
// ended after their fields and the memory table no longer than its 32 rows.
TEST_F(DeviceDataTest, ValuesBeyondTheUsualAreKeptAsTheyStand) {
  Bytes file = model_a_file();
  set32(file, 0, 40);
  set32(file, 780, 0);
  put_wide(file, 960, std::u16string(608, u's'));
  put_wide(file, 2176 + 64 * 35, std::u16string(32, u'p'));
  std::fill(file.begin() + 4480, file.begin() + 4736, BYTE{'l'});
  set32(file, 7808 + 32 + 24, 24);  // class 1, plane 3: 24 x 24
  set32(file, 7812 + 32 + 24, 24);
  DeviceDataError error = DeviceDataError::Open;
  DeviceData* data = DevDataLoad(install(file).c_str(), &error);
  ASSERT_NE(data, nullptr) << device_data_error_text(error);
  EXPECT_EQ(data->memory_row_count, 32u);
  EXPECT_EQ(data->path_point_limit, 0);
  EXPECT_EQ(narrow(data->source_profile_name), std::string(608, 's'));
  EXPECT_EQ(narrow(DevDataProfileName(data, 35)), std::string(32, 'p'));
  EXPECT_EQ(narrow(DevDataProfileName(data, 34)), "q7on62.icc");
  EXPECT_EQ(std::string(data->log_name), std::string(256, 'l'));
  EXPECT_EQ(data->pattern_sizes[1][3].width, 24u);
  EXPECT_EQ(data->pattern_sizes[1][3].height, 24u);
  ASSERT_NE(DevDataPattern(data, 1, 3, 255), nullptr);
  EXPECT_EQ(DevDataPattern(data, 1, 3, 255)[0], 0xFF);
  DevDataFree(data);
}

TEST_F(DeviceDataTest, FilesThatCannotBeOpened) {
  EXPECT_EQ(DevDataLoad(nullptr), nullptr);
  DeviceDataError error = DeviceDataError::None;
  EXPECT_EQ(DevDataLoad((root_.driver_directory() + u"absent.dat").c_str(), &error), nullptr);
  EXPECT_EQ(error, DeviceDataError::Open);

  // The file is opened shared for reading: another reader does not stop the load, a writer
  // that shares nothing does.
  const std::u16string path = install(model_a_file());
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  DeviceData* data = DevDataLoad(path.c_str());
  EXPECT_NE(data, nullptr);
  DevDataFree(data);
  CloseHandle(reader);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(DevDataLoad(path.c_str(), &error), nullptr);
  EXPECT_EQ(error, DeviceDataError::Open);
  CloseHandle(writer);
}

TEST_F(DeviceDataTest, FailingPlatformCallsLeaveNothingBehind) {
  const std::u16string path = install(model_a_file());
  DeviceDataError error = DeviceDataError::None;

  winplat::testing::fail_nth_call(Fault::CreateFile, 1);
  EXPECT_EQ(DevDataLoad(path.c_str(), &error), nullptr);
  EXPECT_EQ(error, DeviceDataError::Open);

  // The header read, the first block's read and the last one's.
  for (const unsigned read : {1u, 2u, 13u}) {
    SCOPED_TRACE("read " + std::to_string(read));
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(Fault::ReadFile, read);
    EXPECT_EQ(DevDataLoad(path.c_str(), &error), nullptr);
    EXPECT_EQ(error, DeviceDataError::Read);
    EXPECT_TRUE(heap_whole());
  }

  // Blocks need new pools, and each pool two global blocks: every one of those failing
  // gives a clean refusal, until the load needs no more of them.
  winplat::testing::clear_faults();
  int refused = 0;
  for (unsigned n = 1; n < 100; ++n) {
    SCOPED_TRACE("global allocation " + std::to_string(n));
    GfHeapStop();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(Fault::GlobalAlloc, n);
    DeviceData* data = DevDataLoad(path.c_str(), &error);
    if (data != nullptr) {
      DevDataFree(data);
      break;
    }
    ++refused;
    EXPECT_EQ(error, DeviceDataError::OutOfMemory);
    EXPECT_TRUE(heap_whole());
  }
  EXPECT_GE(refused, 11);
}

}  // namespace
