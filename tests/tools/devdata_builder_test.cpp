// Tests of the device data builder: round trips of both production descriptions and of odd
// files, the threshold patterns, the byte layout of what it writes, and the descriptions
// and files it refuses; then the program qumoc-devdata itself.
#include "description.h"
#include "halftone_patterns.h"

#include "grfront/data/device_data_format.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// The test binary's own path, /proc/self/exe, is Linux-only. Going two folders up assumes the
// binary sits one folder below the build tree. Setting QUMOC_BUILD_DIR overrides both.
std::filesystem::path build_directory() {
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  return build != nullptr ? std::filesystem::path(build)
                          : std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// A file that cannot be opened reads as an empty string, not an error. This is why the odd-file
// tests assert that the production file is not empty before changing it.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each char of the text is copied into one BYTE.
Bytes read_bytes(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return Bytes(text.begin(), text.end());
}

// Reads a little-endian 32-bit value, so bytes 01 00 00 80 give 0x80000001. The top byte is cast
// to DWORD first: a BYTE shifted by 24 as a promoted int could overflow into the sign bit.
DWORD get32(const Bytes& bytes, size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<DWORD>(bytes[offset + 3]) << 24;
}

// Writes value little-endian, lowest byte first, matching get32.
void put32(Bytes& bytes, size_t offset, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<BYTE>(value >> (8 * i));
}

// EXPECT rather than ASSERT, so a parse failure is recorded but the caller still gets back
// whatever was filled in and the test carries on.
devdata::Description parse(const std::string& text) {
  devdata::Description description;
  std::string error;
  EXPECT_TRUE(devdata::parse_description(text, description, error)) << error;
  return description;
}

// As with parse, a refused build is recorded and returns whatever bytes were written so far.
Bytes build(const devdata::Description& description) {
  Bytes file;
  std::string error;
  EXPECT_TRUE(devdata::build_device_data(description, file, error)) << error;
  return file;
}

// File -> description -> text -> description -> file gives the same bytes.
::testing::AssertionResult rebuilds_identically(const Bytes& file) {
  devdata::Description described;
  std::string error;
  // Step one: bytes to description. A file the reader refuses fails here with the reader's own
  // message.
  if (!devdata::describe_device_data(file, described, error)) return ::testing::AssertionFailure() << error;
  // The description is turned into the text form; the failure messages below include that text.
  const std::string text = devdata::format_description(described);
  devdata::Description reread;
  if (!devdata::parse_description(text, reread, error)) {
    return ::testing::AssertionFailure() << "the dump does not read back: " << error << "\n" << text;
  }
  // The parsed text must equal the description it was made from, or the text form loses
  // information.
  if (!(reread == described)) return ::testing::AssertionFailure() << "the dump reads back differently";
  Bytes rebuilt;
  if (!devdata::build_device_data(reread, rebuilt, error)) return ::testing::AssertionFailure() << error;
  if (rebuilt != file) {
    // std::mismatch over both full ranges gives the first differing byte. If one file is a prefix
    // of the other, it gives the shorter length.
    const auto difference = std::mismatch(rebuilt.begin(), rebuilt.end(), file.begin(), file.end());
    return ::testing::AssertionFailure() << "rebuilt file differs at byte " << (difference.first - rebuilt.begin());
  }
  return ::testing::AssertionSuccess();
}

// ---- Production descriptions --------------------------------------------------------------

TEST(DevdataBuilder, ProductionDescriptionsRoundTrip) {
  // Both production descriptions go through the same checks; SCOPED_TRACE tells which one failed.
  for (const char* name : {"qvsg717f", "qvsg717e"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path share = build_directory() / "share" / "devdata";
    const devdata::Description description = parse(read_text(share / (std::string(name) + ".desc")));
    const Bytes file = build(description);
    // The build made the same bytes.
    EXPECT_EQ(file, read_bytes(share / (std::string(name) + ".dat")));
    // The production files hold the header plus exactly twelve pattern blocks, the most a file can
    // hold.
    EXPECT_EQ(file.size(), kDeviceDataHeaderSize + 12 * kPatternBlockSize);

    // Description -> file -> description, through the text form too.
    devdata::Description described;
    std::string error;
    ASSERT_TRUE(devdata::describe_device_data(file, described, error)) << error;
    EXPECT_TRUE(described == description);
    // Every byte of a production file is expressed by named fields, so describing it needs no raw
    // overrides.
    EXPECT_TRUE(described.raw.empty());
    // This checks the text form alone; the next line repeats the whole chain from the built bytes.
    EXPECT_TRUE(parse(devdata::format_description(described)) == description);
    EXPECT_TRUE(rebuilds_identically(file));
  }
}

TEST(DevdataBuilder, FieldsLandAtTheirOffsets) {
  const devdata::Description description = parse(R"(
[memory]
65536 = strip 40 pattern 30 object 20 font 10 extra 50
[switches]
rendering = print_log attr_T 0x80000000
flags = edge_adjust
image = restart duplex_bind
[limits]
path_points = 0x10400
band = 128
device_fonts = 4
[job_header]
value = 1
word = 0x310
[profiles]
source = "s\u00e9.icc"
profile = "a"
profile = "b"
[log]
name = "Q\x81"
version = 1
[embolden]
mode = 6
t1 = 1
t2 = 2
w1 = 3
w2 = 4
w3 = 5
[halftone]
class 2 plane 3 = 4x4 block 1 tone identity
[block 1]
threshold = cluster 4x4
)");
  const Bytes file = build(description);
  // One header of 12048 bytes plus the single declared block of 32768 bytes, that is 256 levels of
  // 128 bytes.
  ASSERT_EQ(file.size(), 12048u + 32768u);
  // The row is stored (memory, object, font, pattern, strip, extra): the driver hands out
  // its third, second, fourth, fifth and sixth values as font, object, pattern and strip.
  const DWORD row[] = {65536, 20, 10, 30, 40, 50};
  // The memory table starts at offset 4 after the row count. Each row is six DWORDs, so 32 rows
  // end at 4 + 24 * 32 = 772, where the switch words begin.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(get32(file, 4 + 4 * i), row[i]) << i;
  // Offset 0 holds the number of memory rows given.
  EXPECT_EQ(get32(file, 0), 1u);
  // The names on the rendering line and the literal 0x80000000 are OR-ed into one word.
  EXPECT_EQ(get32(file, 772), 0x80018000u);
  EXPECT_EQ(get32(file, 776), 0x20000000u);
  // path_points and band are consecutive words. Band at 784 is also the offset the reader checks
  // when it refuses a band of 0.
  EXPECT_EQ(get32(file, 780), 0x10400u);
  EXPECT_EQ(get32(file, 784), 128u);
  EXPECT_EQ(get32(file, 796), 0x310u);
  // The source name is stored as 16-bit little-endian characters from 960 up to 2176. That is 608
  // characters, which is why a source name may have at most 607 plus its terminator.
  EXPECT_EQ(get32(file, 960), 0x00E90073u);  // "s", U+00E9
  // Profile names are 64-byte slots of 16-bit characters from 2176, so the second starts at 2240.
  // Each slot holds 31 characters plus a terminator, and 36 slots end at 4480. Here 'b' is
  // followed by its zero terminator.
  EXPECT_EQ(get32(file, 2176 + 64), 0x62u);   // the second profile name
  // The log name is 8-bit, from 4480 to 4736: 255 bytes plus a terminator. The 0x81 escape is
  // stored as that one byte.
  EXPECT_EQ(get32(file, 4480), 0x00008151u);  // "Q", 0x81, terminator
  EXPECT_EQ(get32(file, 7960), 1u);           // T1 first ...
  EXPECT_EQ(get32(file, 7980), 6u);           // ... mode last
  EXPECT_EQ(get32(file, 7984), 1u);
  EXPECT_EQ(get32(file, 7988), 0xC0u);
  // Sizes are width and height DWORDs, 32 bytes per class and 8 per plane. So 7808 + 64 + 24 is
  // the width of class 2 plane 3, the 4 of 4x4.
  EXPECT_EQ(get32(file, 7808 + 64 + 24), 4u);
  // Block numbers are one DWORD each, 16 bytes per class and 4 per plane, from 7904. The entry for
  // class 2 plane 3 names block 1.
  EXPECT_EQ(get32(file, 7904 + 32 + 12), 1u);
  // 7952 holds the number of pattern blocks that follow the header.
  EXPECT_EQ(get32(file, 7952), 1u);
  // Tone tables start at 4736: 768 bytes per plane, 256 per class. Class 2 plane 3 entry 200 sits
  // at 4736 + 2304 + 512 + 200 = 7752. An identity table stores 200 there.
  EXPECT_EQ(file[4736 + 768 * 3 + 256 * 2 + 200], 200);
  EXPECT_TRUE(rebuilds_identically(file));
}

// ---- Threshold patterns -------------------------------------------------------------------

TEST(DevdataBuilder, GeneratedPatternsStackAndLightTheRightNumberOfCells) {
  for (const devdata::ThresholdKind kind : {devdata::ThresholdKind::Bayer, devdata::ThresholdKind::Cluster}) {
    for (const DWORD side : {1u, 2u, 8u, 16u, 32u}) {
      // Fields are kind, width, height and the x and y shift. A side of 1 gives shift (0, 0), 2
      // gives (1, 0), 32 gives (16, 8).
      const devdata::GeneratedBlock block{kind, side, side, side / 2, side / 4};
      SCOPED_TRACE(std::string(kind == devdata::ThresholdKind::Bayer ? "bayer " : "cluster ") + std::to_string(side));
      std::vector<DWORD> matrix = devdata::threshold_matrix(block);
      std::sort(matrix.begin(), matrix.end());
      // After sorting, cell i must hold i, so every threshold from 0 to side * side - 1 occurs
      // exactly once.
      for (DWORD i = 0; i < matrix.size(); ++i) ASSERT_EQ(matrix[i], i) << "not a permutation";

      const Bytes bytes = devdata::generate_block(block);
      const DWORD cells = side * side;
      // Each pattern row is padded to whole bytes, so only (side + 7) / 8 bytes per row are in
      // use. A side of 32 uses 4 * 32 = 128 bytes, the whole pattern; a side of 1 uses one byte.
      const DWORD used = (side + 7) / 8 * side;
      for (int level = 0; level < 256; ++level) {
        const BYTE* pattern = bytes.data() + 128 * level;
        int lit = 0;
        for (DWORD i = 0; i < used; ++i) lit += std::popcount(pattern[i]);
        // level * cells / 255 rounded half up. For side 8 at level 128, (16384 + 255) / 510 = 32,
        // and level 255 lights all 64 cells.
        EXPECT_EQ(lit, static_cast<int>((2 * level * cells + 255) / 510)) << "level " << level;
        // The unused tail of each 128-byte pattern must stay zero.
        EXPECT_TRUE(std::all_of(pattern + used, pattern + 128, [](BYTE b) { return b == 0; }));
        if (level > 0) {
          const BYTE* below = pattern - 128;
          // Each level lights every dot the level below lit, so patterns only ever add dots as the
          // level rises.
          for (DWORD i = 0; i < used; ++i) ASSERT_EQ(pattern[i] & below[i], below[i]) << "level " << level;
        }
      }
      // Recognition works from the bytes and size alone. Whatever it finds must regenerate the
      // exact bytes, even where kind or shift differ from the original.
      const std::optional<devdata::GeneratedBlock> recognised = devdata::recognise_block(bytes.data(), side, side);
      ASSERT_TRUE(recognised.has_value());
      EXPECT_EQ(devdata::generate_block(*recognised), bytes);
      // Below 8 dots the two kinds can make the same block; above they never do.
      if (side >= 8) {
        EXPECT_TRUE(*recognised == block);
      }
    }
  }
}

TEST(DevdataBuilder, KnownMatrices) {
  using devdata::ThresholdKind;
  // Matrices are listed row by row, so the 2x2 Bayer matrix has 0 top left and 1 bottom right.
  EXPECT_EQ(devdata::threshold_matrix({ThresholdKind::Bayer, 2, 2, 0, 0}), (std::vector<DWORD>{0, 2, 3, 1}));
  EXPECT_EQ(devdata::threshold_matrix({ThresholdKind::Bayer, 4, 4, 0, 0}),
            (std::vector<DWORD>{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5}));
  // A shift rotates the matrix: cell (x, y) takes the threshold of (x + 1, y).
  EXPECT_EQ(devdata::threshold_matrix({ThresholdKind::Bayer, 2, 2, 1, 0}), (std::vector<DWORD>{2, 0, 1, 3}));
  // The cluster grows from the four middle cells outwards.
  const std::vector<DWORD> cluster = devdata::threshold_matrix({ThresholdKind::Cluster, 4, 4, 0, 0});
  // In a 4x4 matrix listed row by row, cells 5, 6, 9 and 10 are the middle four. They take
  // thresholds 0 to 3 and light first.
  for (const size_t middle : {5u, 6u, 9u, 10u}) EXPECT_LT(cluster[middle], 4u);
  // The four corners take the last thresholds, 12 to 15.
  for (const size_t corner : {0u, 3u, 12u, 15u}) EXPECT_GE(cluster[corner], 12u);
}

// ---- Odd files describe and rebuild exactly -----------------------------------------------

TEST(DevdataBuilder, AnyFileTheReaderAcceptsRebuildsToTheSameBytes) {
  const Bytes production = read_bytes(build_directory() / "share" / "devdata" / "qvsg717f.dat");
  ASSERT_FALSE(production.empty());
  // The fixed seed makes the random fills the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  struct Odd {
    const char* name;
    void (*change)(Bytes&, std::mt19937&);
  };
  const Odd odd[] = {
      {"unread areas filled", [](Bytes& f, std::mt19937& r) {
         // Bytes 800 to 960 lie between the header words and the source name. The describer must
         // carry whatever is there as raw bytes.
         for (size_t i = 800; i < 960; ++i) f[i] = static_cast<BYTE>(r());
         // Every seventh byte from 7992 to the end of the header. OR-ing with 1 keeps each filled
         // byte from being zero.
         for (size_t i = 7992; i < 12048; i += 7) f[i] = static_cast<BYTE>(r() | 1);
         put32(f, 7956, 0x12345678);
       }},
      {"text after the terminators", [](Bytes& f, std::mt19937&) {
         // Byte 40 of the source name is its 20th 16-bit character. Text left beyond a name's
         // terminator must also come back.
         f[960 + 2 * 20] = 'x';
         // Byte 40 inside the fourth profile slot.
         f[2176 + 64 * 3 + 40] = 'y';
         // Byte 200 of the 8-bit log name.
         f[4480 + 200] = 'z';
       }},
      {"memory rows beyond the count", [](Bytes& f, std::mt19937&) { put32(f, 4 + 24 * 31 + 8, 99); }},
      {"wide and 8-bit names beyond ASCII", [](Bytes& f, std::mt19937&) {
         f[960] = 0x3D, f[961] = 0xD8, f[962] = 0x00, f[963] = 0xDE;  // a surrogate pair
         f[2176] = 0x22, f[2177] = 0x00, f[2178] = 0x5C, f[2179] = 0x00;  // a quote and a backslash
         // An 8-bit 0xFF, a newline and a double quote in the log name, which the text form must
         // escape and read back.
         f[4480] = 0xFF, f[4481] = 0x0A, f[4482] = '"';
       }},
      {"unknown switch bits and odd tone tables", [](Bytes& f, std::mt19937& r) {
         // Sets the top bit and bit 8 of the first switch word on top of whatever production sets.
         put32(f, 772, get32(f, 772) | 0x80000100);
         put32(f, 776, 0xFFFFFFFF);
         put32(f, 7988, 0x100);
         // Randomises the tone table of class 2 plane 1, which is no longer an identity or other
         // regular table.
         for (size_t i = 4736 + 256 * 5; i < 4736 + 256 * 6; ++i) f[i] = static_cast<BYTE>(r());
       }},
      {"blocks of random bytes, shared and unused", [](Bytes& f, std::mt19937& r) {
         // Block 5, index 4, is overwritten with noise that no threshold matrix generates.
         for (size_t i = 12048 + 32768 * 4; i < 12048 + 32768 * 5; ++i) f[i] = static_cast<BYTE>(r());
         put32(f, 7904 + 4, 1);   // class 0 plane 1 shares block 1 with plane 0 ...
         put32(f, 7808 + 8, 16);  // ... at another size
         put32(f, 7904 + 16 * 2 + 4 * 3, 0);  // block 12 unused
       }},
      {"a generated block with one bit changed", [](Bytes& f, std::mt19937&) { f[12048 + 32768 * 2 + 128 * 100] ^= 1; }},
      {"block numbers above the count", [](Bytes& f, std::mt19937&) {
         // An all-ones block number for class 0 plane 0, far beyond the count.
         put32(f, 7904, 0xFFFFFFFF);
         put32(f, 7904 + 16 * 2 + 4 * 3, 13);  // class 2 plane 3: block 13 of 12
       }},
      {"no blocks", [](Bytes& f, std::mt19937&) {
         // With the block count at 0, the file is cut back to the header alone.
         put32(f, 7952, 0);
         f.resize(12048);
       }},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.name);
    // Each case starts from a fresh copy of the production file. The random generator carries on
    // from the previous case.
    Bytes file = production;
    o.change(file, random);
    EXPECT_TRUE(rebuilds_identically(file));
  }
}

// The driver takes an entry naming a block beyond the count for no block: so does the
// description, and the number itself comes back as raw bytes.
TEST(DevdataBuilder, AnEntryNamingAMissingBlockIsDescribedAsNone) {
  Bytes file = read_bytes(build_directory() / "share" / "devdata" / "qvsg717f.dat");
  ASSERT_EQ(get32(file, 7952), 12u);
  // Class 0 plane 0 names block 13 while the count at 7952 is 12.
  put32(file, 7904, 13);
  devdata::Description description;
  std::string error;
  ASSERT_TRUE(devdata::describe_device_data(file, description, error)) << error;
  // Block 0 in the description stands for no block.
  EXPECT_EQ(description.halftone[0][0].block, 0u);
  ASSERT_EQ(description.raw.size(), 1u);
  // The one raw override sits on the block-number word itself, so the 13 is kept and the rebuild
  // below matches.
  EXPECT_EQ(description.raw[0].offset, 7904u);
  EXPECT_EQ(build(description), file);
}

TEST(DevdataBuilder, FilesTheReaderRefusesAreNotDescribed) {
  const Bytes production = read_bytes(build_directory() / "share" / "devdata" / "qvsg717f.dat");
  struct Broken {
    const char* name;
    size_t size;
    size_t offset;
    DWORD value;
    const char* message;
  };
  const Broken broken[] = {
      {"short header", 12000, 0, 1, "ends inside the header"},
      {"cut block", production.size() - 1, 0, 1, "ends inside pattern block 12"},
      {"band 0", production.size(), 784, 0, "band value"},
      {"memory count 40", production.size(), 0, 40, "memory table count"},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    // The file is cut to size first, then the word is written. For the two cases that cut, writing
    // 1 at offset 0 leaves a valid row count.
    Bytes file(production.begin(), production.begin() + static_cast<std::ptrdiff_t>(b.size));
    put32(file, b.offset, b.value);
    devdata::Description description;
    std::string error;
    EXPECT_FALSE(devdata::describe_device_data(file, description, error));
    EXPECT_NE(error.find(b.message), std::string::npos) << error;
  }
  // Bytes after the last block are told of and left out.
  Bytes longer = production;
  longer.resize(longer.size() + 5);
  devdata::Description description;
  std::string error;
  std::string note;
  ASSERT_TRUE(devdata::describe_device_data(longer, description, error, &note)) << error;
  EXPECT_NE(note.find("5 bytes after the last pattern block"), std::string::npos) << note;
  // The rebuilt file leaves the extra bytes out and equals the production file.
  EXPECT_EQ(build(description), production);
}

// ---- Refused descriptions -----------------------------------------------------------------

// The smallest description the driver accepts, for the cases below to break.
constexpr const char* kMinimal =
    "[memory]\n65536 = font 1 object 2 pattern 3 strip 4\n[limits]\npath_points = 64\nband = 32\n";

// Twelve 8 x 8 blocks, as many as a file holds.
std::string twelve_blocks() {
  std::string blocks;
  // Each block is a two-line section, so twelve of them take 24 lines.
  for (int i = 1; i <= 12; ++i) blocks += "[block " + std::to_string(i) + "]\nthreshold = bayer 8x8\n";
  return blocks;
}

TEST(DevdataBuilder, DescriptionErrorsNameTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"unknown section", "[colours]\n", "line 1: unknown section [colours]"},
      {"value before a section", "band = 3\n", "line 1: a value before the first section"},
      {"no equals sign", "[limits]\nband 3\n", "line 2: expected key = value"},
      {"unknown key", "[limits]\nbands = 3\n", "line 2: unknown key \"bands\""},
      {"key given twice", "[limits]\nband = 3\nband = 4\n", "line 3: \"band\" given twice"},
      {"section given twice", "[limits]\n[log]\n[limits]\n", "line 3: section [limits] given twice"},
      {"not a number", "[limits]\nband = 12a\n", "line 2: expected a 32-bit number"},
      {"number beyond 32 bits", "[limits]\nband = 0x100000000\n", "line 2: expected a 32-bit number"},
      {"unknown bit name", "[switches]\nflags = fills curves\n", "line 2: unknown bit name \"curves\""},
      {"memory row without strip", "[memory]\n1 = font 1 object 2 pattern 3\n", "gives font, object, pattern and strip"},
      {"memory row with a stray word", "[memory]\n1 = font 1 object 2 pattern 3 strip 4 spare\n", "line 2: a memory row"},
      {"33 memory rows", "[memory]\n" + [] {
         std::string rows;
         for (int i = 0; i < 33; ++i) rows += std::to_string(i) + " = font 1 object 1 pattern 1 strip 1\n";
         return rows;
       }(),
       "line 34: at most 32 memory rows"},
      {"37 profile names", "[profiles]\n" + [] {
         std::string names;
         for (int i = 0; i < 37; ++i) names += "profile = \"p\"\n";
         return names;
       }(),
       "line 38: at most 36 profile names"},
      {"text without quotes", "[log]\nname = Quelm\n", "line 2: text is written in double quotes"},
      {"quote inside text", "[log]\nname = \"a\"b\"\n", "a quote inside text"},
      {"8-bit text beyond ASCII", "[log]\nname = \"\xC3\xA9\"\n", "8-bit text beyond ASCII"},
      {"wide escape in 8-bit text", "[log]\nname = \"\\u0041\"\n", "unknown escape"},
      {"bad UTF-8", "[profiles]\nsource = \"\xC3\"\n", "not valid UTF-8"},
      {"halftone entry syntax", "[halftone]\nclass 3 plane 0 = 8x8 block 1\n", "line 2: a halftone entry"},
      {"halftone entry twice", "[halftone]\nclass 0 plane 0 = 8x8 block 1\nclass  0 plane 0 = 8x8 block 1\n", "given twice"},
      {"short tone table", "[halftone]\nclass 0 plane 0 = 8x8 block 1 tone 0001\n", "a tone table"},
      {"block out of order", "[block 2]\n", "line 1: blocks are numbered from 1"},
      {"thirteen blocks", [] {
         std::string blocks;
         for (int i = 1; i <= 13; ++i) blocks += "[block " + std::to_string(i) + "]\nthreshold = bayer 8x8\n";
         return blocks;
       }(),
       "line 25: at most 12 blocks"},
      {"empty block", "[block 1]\n[log]\n", "line 2: [block 1] gives neither"},
      {"empty last block", "[block 1]\n", "at the end: [block 1] gives neither"},
      {"threshold and patterns mixed", "[block 1]\nthreshold = bayer 8x8\npattern 0 = 00\n", "either a threshold or patterns"},
      {"unknown threshold kind", "[block 1]\nthreshold = spiral 8x8\n", "line 2: a threshold is"},
      {"short pattern", "[block 1]\npattern 3 = 00ff\n", "line 2: a pattern is 128 bytes"},
      {"pattern level 256", "[block 1]\npattern 256 = 00\n", "line 2: a block line is"},
      {"raw bytes beyond the header", "[raw]\n12047 = 0000\n", "line 2: raw bytes lie inside"},
      {"odd raw digits", "[raw]\n10 = 123\n", "line 2: a raw line is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devdata::Description description;
    std::string error;
    // Every case is refused at parse time, and the message must contain the expected text, line
    // number included where given.
    EXPECT_FALSE(devdata::parse_description(c.text, description, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(DevdataBuilder, DescriptionsThatWouldMakeAnUnusableFileAreRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The cases below extend the minimal description, which on its own builds (see the end of this
  // test).
  const std::string minimal = kMinimal;
  const Case cases[] = {
      {"no memory rows", "[limits]\npath_points = 64\nband = 32\n", "[memory] needs 1 to 32 rows"},
      {"band 32,768", minimal + "[raw]\n784 = 00800000\n", "band value"},
      {"band 0", "[memory]\n1 = font 1 object 2 pattern 3 strip 4\n[limits]\npath_points = 64\n", "band value"},
      {"profile name of 32 characters", minimal + "[profiles]\nprofile = \"" + std::string(32, 'p') + "\"\n",
       "profile 1 has more than 31 characters"},
      {"source name of 608 characters", minimal + "[profiles]\nsource = \"" + std::string(608, 's') + "\"\n",
       "source name has at most 607"},
      {"log name of 256 bytes", minimal + "[log]\nname = \"" + std::string(256, 'l') + "\"\n", "at most 255 bytes"},
      {"matrix 64 wide", minimal + "[block 1]\nthreshold = bayer 64x64\n", "[block 1] a threshold matrix is square"},
      {"matrix not square", minimal + "[block 1]\nthreshold = cluster 8x4\n", "is square"},
      {"shift outside the matrix", minimal + "[block 1]\nthreshold = bayer 8x8 shift 8 0\n", "a shift lies inside"},
      {"size differs from the block's",
       minimal + "[halftone]\nclass 1 plane 2 = 16x16 block 1\n[block 1]\nthreshold = bayer 8x8\n",
       "class 1 plane 2 is 16x16 but block 1 is 8x8"},
      {"used pattern too large", minimal + "[halftone]\nclass 0 plane 0 = 16x128 block 1\n[block 1]\npattern 0 = " +
                                     std::string(256, '0') + "\n",
       "pattern size"},
      {"entry naming block 13 of 12", minimal + "[halftone]\nclass 2 plane 3 = 8x8 block 13\n" + twelve_blocks(),
       "[halftone] class 2 plane 3 names block 13, but the description has 12 blocks"},
      {"entry naming block 2 of 1",
       minimal + "[halftone]\nclass 0 plane 1 = 8x8 block 2\n[block 1]\nthreshold = bayer 8x8\n",
       "[halftone] class 0 plane 1 names block 2, but the description has 1 block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devdata::Description description;
    std::string error;
    // Each text must parse, so the refusal checked below comes from the build.
    ASSERT_TRUE(devdata::parse_description(c.text, description, error)) << error;
    Bytes file;
    EXPECT_FALSE(devdata::build_device_data(description, file, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // The minimal description itself builds.
  EXPECT_EQ(build(parse(minimal)).size(), kDeviceDataHeaderSize);
}

// ---- The program --------------------------------------------------------------------------

TEST(QumocDevdata, BuildsDumpsAndRefuses) {
  using tools_testing::run_program;
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "qumoc_devdata_test";
  // Clears anything left from an earlier run before the test starts.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path share = build_directory() / "share" / "devdata";
  const std::string description = (share / "qvsg717f.desc").string();
  const std::string built = (folder / "a.dat").string();
  const std::string dumped = (folder / "a.desc").string();
  const std::string rebuilt = (folder / "b.dat").string();

  EXPECT_EQ(run_program("qumoc-devdata", {"build", description, built}).status, 0);
  EXPECT_EQ(read_bytes(built), read_bytes(share / "qvsg717f.dat"));
  // Dumps the freshly built file, then builds again from that dump. Both program runs must
  // reproduce the same bytes.
  EXPECT_EQ(run_program("qumoc-devdata", {"dump", built, dumped}).status, 0);
  EXPECT_EQ(run_program("qumoc-devdata", {"build", dumped, rebuilt}).status, 0);
  EXPECT_EQ(read_bytes(rebuilt), read_bytes(built));
  // With no output path, dump writes the description to standard output. It must match the dumped
  // file exactly.
  const tools_testing::ProgramRun to_standard_output = run_program("qumoc-devdata", {"dump", built});
  EXPECT_EQ(to_standard_output.status, 0);
  EXPECT_EQ(to_standard_output.out, read_text(dumped));

  // Refused input: exit 1 with the reason, and no file.
  std::ofstream(folder / "bad.desc") << "[limits]\nband = 0\n";
  // Passes parsing but fails the build, so the check below also covers a refusal found after
  // reading.
  std::ofstream(folder / "block13.desc") << kMinimal << "[halftone]\nclass 0 plane 0 = 8x8 block 13\n"
                                         << twelve_blocks();
  // Five bytes, far shorter than the 12048-byte header.
  std::ofstream(folder / "short.dat") << "short";
  struct Refused {
    std::vector<std::string> args;
    const char* message;
  };
  const Refused refused[] = {
      {{"build", (folder / "bad.desc").string(), (folder / "bad.dat").string()}, "bad.desc: [memory] needs"},
      {{"build", (folder / "block13.desc").string(), (folder / "bad.dat").string()},
       "block13.desc: [halftone] class 0 plane 0 names block 13, but the description has 12 blocks"},
      {{"dump", (folder / "short.dat").string()}, "short.dat: the file ends inside the header"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    const tools_testing::ProgramRun run = run_program("qumoc-devdata", r.args);
    // Refused content exits 1, unlike usage and file errors, which exit 2.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
    // No refusal may leave a partly written output behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.dat"));
  }
  std::filesystem::remove_all(folder);
}

TEST(QumocDevdata, HelpUsageAndFilesThatCannotBeUsed) {
  using tools_testing::run_program;
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "qumoc_devdata_usage_test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path share = build_directory() / "share" / "devdata";
  const std::string description = (share / "qvsg717f.desc").string();
  const std::string data_file = (share / "qvsg717f.dat").string();
  const std::string out = (folder / "out").string();

  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"dump", "--help"}}) {
    SCOPED_TRACE(args.back());
    const tools_testing::ProgramRun help = run_program("qumoc-devdata", args);
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 only matches at the start, so the help text must begin with the usage
    // line.
    EXPECT_EQ(help.out.rfind("usage: qumoc-devdata build", 0), 0u) << help.out;
    EXPECT_TRUE(help.err.empty()) << help.err;
  }

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"build", description}, "build takes a description and a file"},
      {{"dump", data_file, out, out}, "dump takes a file"},
      {{"convert", description, out}, "unknown command 'convert'"},
      {{"build", "--force", description, out}, "unknown option '--force'"},
      {{"build", folder.string(), out}, "cannot read " + folder.string() + ": Is a directory"},
      {{"dump", folder.string()}, "cannot read " + folder.string() + ": Is a directory"},
      {{"dump", (folder / "absent.dat").string()}, "absent.dat: No such file or directory"},
      {{"build", description, "/dev/full"}, "cannot write /dev/full: No space left on device"},
      {{"dump", data_file, "/dev/full"}, "cannot write /dev/full: No space left on device"},
      {{"build", description, folder.string()}, "cannot write " + folder.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const tools_testing::ProgramRun run = run_program("qumoc-devdata", c.args);
    // Every usage or file problem exits 2, and none of them creates the output file.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Standard output that cannot be written: the dump and the help fail with a message.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"dump", data_file}, {"--help"}}) {
    SCOPED_TRACE(args.front());
    // The third argument sends the program's standard output to /dev/full, so the write fails with
    // ENOSPC.
    const tools_testing::ProgramRun full = run_program("qumoc-devdata", args, "/dev/full");
    // The failure to write standard output exits 2, for the dump and for the help alike.
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("cannot write to standard output: No space left on device"), std::string::npos)
        << full.err;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
