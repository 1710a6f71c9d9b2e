// Tests of the output channel: escaping and chunking, reserve discipline, collated copies,
// temporary-file names and traces, data-list read-back, and the failure statuses.
#include "grback/memory/channel.h"

#include <pdlgen/dlapi.h>
#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::call_count;
using winplat::testing::fail_nth_call;
using winplat::testing::Fault;
using winplat::testing::MachineOptions;
using winplat::testing::MachineRoot;

using Bytes = std::vector<BYTE>;

constexpr PoolKey kGeneralPool = 0xC0DE;
constexpr DWORD kJobNumber = 0x1A2F;
constexpr char16_t kPrinterName[] = u"QUMO-C Test";

MachineOptions options_with_d_drive() {
  MachineOptions options;
  options.system_directory = u"D:\\WINNT\\system32";
  options.windows_directory = u"D:\\WINNT";
  return options;
}

// Undoes the byte stuffing of a stream. Fails on a raw 0x04 and on an escape that is not
// followed by 0x41 or 0x44.
::testing::AssertionResult unescape(const Bytes& stream, Bytes& plain) {
  // Clears the output first so that a vector reused across copies starts empty.
  plain.clear();
  for (size_t i = 0; i < stream.size(); ++i) {
    const BYTE b = stream[i];
    if (b == 0x04) {
      return ::testing::AssertionFailure() << "raw 0x04 at offset " << i;
    }
    if (b == 0x01) {
      // An escape at the last offset fails, and so does one followed by anything but 0x41 or 0x44,
      // since only 0x01 and 0x04 are ever escaped.
      if (i + 1 == stream.size() || (stream[i + 1] != 0x41 && stream[i + 1] != 0x44)) {
        return ::testing::AssertionFailure() << "bad escape at offset " << i;
      }
      // The pre-increment consumes the escape's second byte, so the loop's own increment moves
      // past the pair.
      plain.push_back(static_cast<BYTE>(stream[++i] ^ 0x40));
    } else {
      plain.push_back(b);
    }
  }
  return ::testing::AssertionSuccess();
}

// Output depends only on the seed, so a failing test reproduces. About one byte in eight is 0x01,
// one in eight is 0x04, and the rest are random values that may also hit those two.
Bytes random_bytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  // Plenty of control bytes among the rest.
  for (BYTE& b : bytes) {
    const unsigned r = random() % 8;
    b = r == 0 ? 0x01 : r == 1 ? 0x04 : static_cast<BYTE>(random());
  }
  return bytes;
}

// Treats any path with readable attributes as existing; the tests use it to check that temporary
// files are gone.
bool file_exists(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// A machine with a printer whose job is open, and a channel set up for job 0x1A2F with the
// default work directory (D:\_qumoc\).
struct ChannelRig {
  ChannelRig() : root_(options_with_d_drive()) {}

  ::testing::AssertionResult start() {
    // Clears all pool state so descriptor counts and allocations from an earlier test cannot leak
    // into this one.
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    if (!OpenPrinterW(name.data(), &printer_, nullptr)) {
      return ::testing::AssertionFailure() << "OpenPrinterW failed";
    }
    std::u16string document = u"channel test";
    // Level-1 document info: only the document name is given, with no output file and no data
    // type.
    DOC_INFO_1W info{document.data(), nullptr, nullptr};
    if (StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
      return ::testing::AssertionFailure() << "StartDocPrinterW failed";
    }
    // A null work directory makes set-up choose the default, and chosen_dir_ then points at
    // ch_.work_dir, as SetUpStateAndDefaultWorkDirectory checks.
    if (channel_setup(ch_, &status_, kGeneralPool, kJobNumber, nullptr, &chosen_dir_) != DL_OK) {
      return ::testing::AssertionFailure() << "channel_setup failed";
    }
    return ::testing::AssertionSuccess();
  }

  // Tears down the channel before ending the document and closing the printer, then resets pools.
  // A rig that never opened a printer only tears down and resets.
  void finish() {
    channel_teardown(ch_);
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
      printer_ = nullptr;
    }
    pool_reset_for_tests();
  }

  // Everything the test machine recorded for the printer's job so far, including chunks written by
  // flushes that did not close the channel.
  Bytes printed() const { return root_.job_bytes(kPrinterName); }

  // Reserves and writes one command.
  SHORT write_command(const Bytes& command) {
    // channel_put_bytes is called only after a successful reserve, so a refused command leaves the
    // area untouched and the status is passed back to the test.
    const SHORT status = channel_reserve(ch_, static_cast<DWORD>(command.size()));
    if (status == DL_OK) {
      channel_put_bytes(ch_, command.data(), static_cast<DWORD>(command.size()));
    }
    return status;
  }

  std::u16string temp_path(const WCHAR* name) const {
    WCHAR path[MAX_PATH];
    // The EXPECT records a failure without aborting, so the returned string may then hold whatever
    // the buffer contains.
    EXPECT_TRUE(channel_temp_path(ch_, name, kTempExtension, path));
    return path;
  }

  // Creates the store's spill file and writes data into it, as the page store does.
  void write_spill_file(Store store, const Bytes& data) {
    // channel_spill_file returns a reference into the channel, so setting handle and write_offset
    // here changes the channel's own spill record for that store.
    SpillFile& spill = channel_spill_file(ch_, store);
    spill.handle = channel_create_temp(ch_, spill.name, kTempExtension);
    ASSERT_NE(spill.handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(spill.handle, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
    ASSERT_EQ(written, data.size());
    // write_offset is set to the byte count actually written; the spilled blocks of the later
    // tests are read from offsets inside it.
    spill.write_offset = written;
  }

  // An open channel with one pending command of three bytes.
  void open_with_command(ChannelMode mode) {
    // The three bytes include a 0x04, so the command escapes to four bytes (10 01 44 20). The
    // fault cases count on this.
    ASSERT_EQ(channel_open(ch_, mode, printer_), DL_OK);
    ASSERT_EQ(write_command({0x10, 0x04, 0x20}), DL_OK);
  }

  // Appends a list of two 32-byte blocks of a 64-byte page-store spill file.
  void append_two_spilled_blocks(DWORD second_offset) {
    // The file holds 64 bytes, so a second offset of 32 reads bytes 32 to 63. An offset of 40
    // would need bytes 40 to 71, which runs past the end.
    write_spill_file(Store::Page, Bytes(64, 0x33));
    DataBlock second{1, 32, {}, nullptr};
    second.offset = second_offset;
    // Lists are built from the tail because each block points to the next; a first field of 1
    // marks a block read from the spill file at its offset.
    DataBlock first{1, 32, {}, &second};
    first.offset = 0;
    channel_append_list(ch_, &first, Store::Page);
  }

  MachineRoot root_;
  HANDLE printer_ = nullptr;
  Channel ch_{};
  SHORT status_ = DL_OK;
  LPCWSTR chosen_dir_ = nullptr;
};

// An ASSERT failing in SetUp skips the test body, while TearDown still calls finish().
class ChannelTest : public ::testing::Test, public ChannelRig {
 protected:
  void SetUp() override { ASSERT_TRUE(start()); }
  void TearDown() override { finish(); }
};

// 0x01 becomes 01 41 and 0x04 becomes 01 44, while 0x02 and 0x41 pass through. No end byte
// follows, because the channel is only flushed, not closed.
TEST_F(ChannelTest, ControlBytesAreEscaped) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  ASSERT_EQ(write_command({0x01, 0x02, 0x04, 0x41}), DL_OK);
  ASSERT_EQ(channel_flush(ch_), DL_OK);
  EXPECT_EQ(printed(), (Bytes{0x01, 0x41, 0x02, 0x01, 0x44, 0x41}));
}

TEST_F(ChannelTest, JobOfManyCommandsRoundTripsAndEndsWithOneRawEndByte) {
  // 100,000 seeded bytes dense in 0x01 and 0x04 exercise escaping across many flushes and chunk
  // cuts.
  const Bytes job = random_bytes(100000, 7);
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  std::mt19937 random(11);
  for (size_t at = 0; at < job.size();) {
    // Command sizes run from 1 to 5,000 bytes, clamped so the last command ends exactly at the
    // job's end.
    const size_t n = std::min<size_t>(1 + random() % 5000, job.size() - at);
    ASSERT_EQ(write_command(Bytes(job.begin() + at, job.begin() + at + n)), DL_OK);
    at += n;
  }
  // Closing flushes what is pending, sends one raw end byte and frees the buffer, as the next
  // checks show.
  channel_close(ch_);
  EXPECT_EQ(status_, DL_OK);
  EXPECT_EQ(ch_.buffer, nullptr);

  Bytes stream = printed();
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.back(), 0x04);
  // The end byte is dropped before unescaping, since unescape() rejects any raw 0x04.
  stream.pop_back();
  Bytes plain;
  ASSERT_TRUE(unescape(stream, plain));
  EXPECT_EQ(plain, job);
}

TEST_F(ChannelTest, EscapedOutputIsCutIntoChunksOfAtMost16383Bytes) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  // kMaxChunk bytes of 0x04 each double when escaped, so the flush produces 2 * kMaxChunk bytes.
  ASSERT_EQ(write_command(Bytes(kMaxChunk, 0x04)), DL_OK);
  // The baseline keeps printer writes made during set-up out of the count.
  const unsigned before = call_count(Fault::WritePrinter);
  ASSERT_EQ(channel_flush(ch_), DL_OK);
  // 8,191 input bytes make a chunk of 16,382; twice, then the last byte alone.
  EXPECT_EQ(call_count(Fault::WritePrinter) - before, 3u);
  EXPECT_EQ(printed().size(), 2u * kMaxChunk);
  // A successful flush empties the command area.
  EXPECT_EQ(ch_.command_length, 0u);
}

TEST_F(ChannelTest, ChunkBoundaryFallsAfter16382EscapedBytes) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  ASSERT_EQ(write_command(Bytes(kMaxChunk, 0x04)), DL_OK);
  // Failing the third write keeps only the first two chunks; 2 * (kMaxChunk - 1) bytes means each
  // held exactly 16,382 bytes, i.e. 8,191 escaped 0x04s.
  fail_nth_call(Fault::WritePrinter, 3);
  EXPECT_EQ(channel_flush(ch_), DL_ERR_WRITE);
  EXPECT_EQ(printed().size(), 2u * (kMaxChunk - 1));
}

// The chunks that escaping one flush's bytes makes, byte by byte as the transport rule
// says: an escape byte becomes 0x01 and the byte xor 0x40, and the chunk is cut before the
// next byte once it holds 16,382 bytes or more.
std::vector<Bytes> chunks_by_the_rule(const std::vector<Bytes>& flushes) {
  std::vector<Bytes> chunks;
  for (const Bytes& flushed : flushes) {
    size_t next = 0;
    while (next < flushed.size()) {
      Bytes chunk;
      // The size is tested before each byte is added, which is why a two-byte escape can push a
      // chunk one byte past 16,382.
      while (next < flushed.size() && chunk.size() < 16382) {
        const BYTE b = flushed[next++];
        if (b == 0x01 || b == 0x04) {
          chunk.push_back(0x01);
          chunk.push_back(static_cast<BYTE>(b ^ 0x40));
        } else {
          chunk.push_back(b);
        }
      }
      chunks.push_back(chunk);
    }
  }
  return chunks;
}

// Bytes of 0x41 with escape bytes at the given offsets.
Bytes with_escapes_at(size_t n, std::initializer_list<size_t> offsets) {
  // Even offsets get 0x04 and odd ones 0x01. The filler 0x41 equals an escape's second byte, so a
  // misaligned unescape would show.
  Bytes bytes(n, 0x41);
  for (size_t at : offsets) {
    bytes[at] = at % 2 == 0 ? 0x04 : 0x01;
  }
  return bytes;
}

// Random bytes with about one escape byte in every `spacing`.
Bytes with_escapes_every(size_t n, unsigned spacing, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (BYTE& b : bytes) {
    // Non-escape bytes lie in 0x05..0xFE, so escapes appear only where the draw picks them. With a
    // spacing of 1 << 30 they are very unlikely.
    b = random() % spacing == 0 ? (random() % 2 == 0 ? 0x01 : 0x04) : static_cast<BYTE>(0x05 + random() % 0xFA);
  }
  return bytes;
}

struct ChunkCase {
  const char* name;
  Bytes data;
  bool as_block;  // appended as one data block after a one-byte command, not as a command
};

// Lets gtest print the case name in failure messages instead of the bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

class ChannelChunkTest : public ::testing::TestWithParam<ChunkCase> {
 protected:
  // What each flush escapes: the command, or the block as the append cuts it (the pending
  // command, then whole areas, then the rest, flushed last).
  std::vector<Bytes> flushes() const {
    const ChunkCase& c = GetParam();
    if (!c.as_block) {
      return {c.data};
    }
    std::vector<Bytes> parts = {{0xE0}};
    size_t at = 0;
    // The comparison is strict, so a block of exactly four areas flushes three and leaves the
    // fourth pending until channel_flush.
    for (; c.data.size() - at > kCommandAreaSize; at += kCommandAreaSize) {
      parts.emplace_back(c.data.begin() + at, c.data.begin() + at + kCommandAreaSize);
    }
    parts.emplace_back(c.data.begin() + at, c.data.end());
    return parts;
  }

  // Runs the case on a fresh channel, the nth write to the printer failing when n is not 0.
  // Returns what the printer received and counts the writes.
  Bytes run(unsigned failing_write, unsigned& writes) {
    // A fresh rig per run starts each attempt with an empty printer job and a new channel. Fault
    // counters are global, hence the baseline below.
    ChannelRig rig;
    EXPECT_TRUE(rig.start());
    EXPECT_EQ(channel_open(rig.ch_, ChannelMode::Direct, rig.printer_), DL_OK);
    const ChunkCase& c = GetParam();
    const unsigned before = call_count(Fault::WritePrinter);
    if (failing_write != 0) {
      fail_nth_call(Fault::WritePrinter, failing_write);
    }
    if (c.as_block) {
      EXPECT_EQ(rig.write_command({0xE0}), DL_OK);
      // A first field of 0 marks a block read from memory through data; the cast drops const only
      // to fit the block's field.
      DataBlock block{0, static_cast<DWORD>(c.data.size()), {}, nullptr};
      block.data = const_cast<BYTE*>(c.data.data());
      channel_append_list(rig.ch_, &block, Store::Page);
    } else {
      EXPECT_EQ(rig.write_command(c.data), DL_OK);
    }
    // The flush status is ignored here; the test judges by the printed bytes and the write count.
    channel_flush(rig.ch_);
    writes = call_count(Fault::WritePrinter) - before;
    // Faults are cleared before finish() so ending the document and tearing down cannot hit the
    // armed failure.
    winplat::testing::clear_faults();
    const Bytes printed = rig.printed();
    rig.finish();
    return printed;
  }
};

// The printer receives the bytes the rule makes, in writes cut where the rule cuts: a
// failing nth write leaves exactly the first n - 1 chunks behind.
TEST_P(ChannelChunkTest, ChunksFollowTheByteAtATimeRule) {
  const std::vector<Bytes> chunks = chunks_by_the_rule(flushes());
  Bytes expected;
  for (const Bytes& chunk : chunks) {
    expected.insert(expected.end(), chunk.begin(), chunk.end());
  }
  unsigned writes = 0;
  ASSERT_EQ(run(0, writes), expected);
  EXPECT_EQ(writes, chunks.size());
  // Worked example: chunks of 16,382, 16,382 and 2 bytes mean failing write 1, 2 or 3 leaves 0,
  // 16,382 or 32,764 printed bytes.
  size_t before_failure = 0;
  for (size_t n = 1; n <= chunks.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(run(static_cast<unsigned>(n), writes).size(), before_failure);
    before_failure += chunks[n - 1].size();
  }
}

// Direct cases place escapes at the cut, just before it, around multiples of 16 and 64, and in
// short or fully escaped inputs. The two block cases go through channel_append_list instead.
INSTANTIATE_TEST_SUITE_P(
    EscapesAndCuts, ChannelChunkTest,
    ::testing::Values(
        ChunkCase{"no_escapes_in_a_full_area", with_escapes_every(kCommandAreaSize, 1u << 30, 1), false},
        ChunkCase{"escape_where_the_chunk_would_be_cut", with_escapes_at(16383, {16382}), false},
        ChunkCase{"escape_one_byte_before_the_cut", with_escapes_at(16383, {16381}), false},
        ChunkCase{"escapes_on_both_sides_of_word_edges",
                  with_escapes_at(300, {0, 15, 16, 31, 47, 48, 63, 64, 65, 127, 128, 191, 192, 193, 299}), false},
        ChunkCase{"short_tails", with_escapes_at(79, {70, 78}), false},
        ChunkCase{"every_byte_escaped", Bytes(9000, 0x01), false},
        ChunkCase{"dense_escapes", with_escapes_every(16000, 3, 2), false},
        ChunkCase{"sparse_escapes", with_escapes_every(16384, 300, 3), false},
        ChunkCase{"block_of_several_areas", with_escapes_every(3 * kCommandAreaSize + 77, 40, 4), true},
        ChunkCase{"block_of_areas_with_escapes_at_their_edges",
                  with_escapes_at(4 * kCommandAreaSize,
                                  {0, kCommandAreaSize - 1, kCommandAreaSize, 2 * kCommandAreaSize - 2,
                                   2 * kCommandAreaSize + 16381, 3 * kCommandAreaSize + 5}),
                  true}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

struct ReserveCase {
  const char* name;
  // flushes says whether reserving size bytes must first send the filled bytes.
  DWORD filled;  // command bytes already in the area
  DWORD size;    // the command reserved next
  bool flushes;
};

void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.name; }

class ChannelReserveTest : public ChannelTest, public ::testing::WithParamInterface<ReserveCase> {};

// After the reserve, either everything filled was printed and the area is empty, or nothing was
// printed and the area still holds filled bytes.
TEST_P(ChannelReserveTest, FlushesOnlyWhenTheCommandWouldNotFit) {
  const ReserveCase& c = GetParam();
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  if (c.filled > 0) {
    ASSERT_EQ(write_command(Bytes(c.filled, 0x20)), DL_OK);
  }
  ASSERT_EQ(channel_reserve(ch_, c.size), DL_OK);
  EXPECT_EQ(printed().size(), c.flushes ? c.filled : 0u);
  EXPECT_EQ(ch_.command_length, c.flushes ? 0u : c.filled);
  // The reserved command then fits, whole, in what is left of the area.
  channel_put_bytes(ch_, Bytes(c.size, 0x30).data(), c.size);
  EXPECT_EQ(status_, DL_OK);
  ASSERT_EQ(channel_flush(ch_), DL_OK);
  EXPECT_EQ(printed().size(), c.filled + c.size);
}

// The cases pin the boundary: 16,380 + 3 stays, while 16,380 + 4 flushes. A whole area fits an
// empty area, but not one already holding a byte.
INSTANTIATE_TEST_SUITE_P(
    NearTheEndOfTheArea, ChannelReserveTest,
    ::testing::Values(ReserveCase{"fits_below_the_end", 16380, 3, false},
                      ReserveCase{"would_fill_the_area", 16380, 4, true},
                      ReserveCase{"one_byte_into_a_full_area", 16383, 1, true},
                      ReserveCase{"whole_area_when_empty", 0, kCommandAreaSize, false},
                      ReserveCase{"whole_area_after_one_byte", 1, kCommandAreaSize, true}),
    [](const ::testing::TestParamInfo<ReserveCase>& info) { return std::string(info.param.name); });

// A reserve over the area size is refused with DL_ERR_PARAM, which is also stored in the status
// the context reports.
TEST_F(ChannelTest, CommandLargerThanTheAreaIsRefused) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  ASSERT_EQ(write_command(Bytes(10, 0x20)), DL_OK);
  EXPECT_EQ(channel_reserve(ch_, kCommandAreaSize + 1), DL_ERR_PARAM);
  EXPECT_EQ(status_, DL_ERR_PARAM);
  EXPECT_EQ(ch_.command_length, 10u);
  // Writes past the area are dropped, and the failed context sends nothing more.
  channel_put_bytes(ch_, Bytes(kCommandAreaSize, 0x30).data(), kCommandAreaSize);
  EXPECT_EQ(ch_.command_length, 10u);
  channel_close(ch_);
  EXPECT_TRUE(printed().empty());
}

// Values are written high byte first, as 0x1234 becoming 12 34 shows. The reserved command's bytes
// come out ahead of the appended value and the raw bytes, all without an explicit flush.
TEST_F(ChannelTest, BigEndianValuesAndRawWrites) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  ASSERT_EQ(channel_reserve(ch_, 7), DL_OK);
  channel_put_u8(ch_, 0xD0);
  channel_put_be16(ch_, 0x1234);
  channel_put_be32(ch_, 0x89ABCDEF);
  // The appended value is escaped: 00 01 02 04 becomes 00, 01 41, 02, 01 44.
  ASSERT_EQ(channel_append_be32(ch_, 0x00010204), DL_OK);
  const Bytes raw = {0x1B, 0x01, 0x04};
  // Raw bytes skip escaping, so 0x01 and 0x04 reach the printer unchanged.
  ASSERT_EQ(channel_write_raw(ch_, raw.data(), static_cast<DWORD>(raw.size())), DL_OK);
  EXPECT_EQ(printed(), (Bytes{0xD0, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF,  // the reserved command
                              0x00, 0x01, 0x41, 0x02, 0x01, 0x44,        // 00 01 02 04, escaped
                              0x1B, 0x01, 0x04}));                       // raw, as given
}

// Collated copies: the whole stream, mode switch included, goes to the dss file and is
// sent once per copy, each copy closed by a raw 0x04.
TEST_F(ChannelTest, CollatedCopiesAreReplayedEachWithAnEndByte) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Collation, printer_), DL_OK);
  // Opening in collation mode creates the dss file at once, named from the job number's five hex
  // digits.
  const std::u16string dss = temp_path(ch_.copies_name);
  EXPECT_EQ(dss, u"D:\\_qumoc\\dss01A2F.tmp");
  EXPECT_TRUE(file_exists(dss.c_str()));

  const Bytes mode_switch = {0x1B, 0x01, 0x04, 0x51};
  ASSERT_EQ(channel_write_raw(ch_, mode_switch.data(), static_cast<DWORD>(mode_switch.size())), DL_OK);
  ASSERT_EQ(write_command({0xD0, 0x04, 0x20}), DL_OK);
  // Until replay, both the raw bytes and the command go only to the dss file.
  EXPECT_TRUE(printed().empty());
  ASSERT_EQ(channel_replay(ch_, 2), DL_OK);
  channel_close(ch_);

  // One copy is the raw mode switch, the escaped command (D0 01 44 20) and one end byte. Closing
  // adds no further end byte and deletes the dss file.
  const Bytes copy = {0x1B, 0x01, 0x04, 0x51, 0xD0, 0x01, 0x44, 0x20, 0x04};
  Bytes expected = copy;
  expected.insert(expected.end(), copy.begin(), copy.end());
  EXPECT_EQ(printed(), expected);
  EXPECT_FALSE(file_exists(dss.c_str()));
  EXPECT_EQ(status_, DL_OK);
}

TEST_F(ChannelTest, LargeCollatedJobIsReplayedWhole) {
  const Bytes job = random_bytes(50000, 3);
  ASSERT_EQ(channel_open(ch_, ChannelMode::Collation, printer_), DL_OK);
  // Fifty 1,000-byte commands make the file large enough to need more than one read per copy.
  for (size_t at = 0; at < job.size(); at += 1000) {
    ASSERT_EQ(write_command(Bytes(job.begin() + at, job.begin() + at + 1000)), DL_OK);
  }
  ASSERT_EQ(channel_replay(ch_, 3), DL_OK);
  channel_close(ch_);

  const Bytes stream = printed();
  // All copies are the same size, so the stream must split into three equal parts.
  ASSERT_EQ(stream.size() % 3, 0u);
  const size_t copy_size = stream.size() / 3;
  for (int copy = 0; copy < 3; ++copy) {
    SCOPED_TRACE(copy);
    Bytes one(stream.begin() + copy * copy_size, stream.begin() + (copy + 1) * copy_size);
    ASSERT_EQ(one.back(), 0x04);
    one.pop_back();
    Bytes plain;
    ASSERT_TRUE(unescape(one, plain));
    EXPECT_EQ(plain, job);
  }
}

TEST_F(ChannelTest, NoCopiesSendNothing) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Collation, printer_), DL_OK);
  ASSERT_EQ(write_command({0x10, 0x11}), DL_OK);
  // Zero copies succeed and print nothing, not even an end byte.
  ASSERT_EQ(channel_replay(ch_, 0), DL_OK);
  channel_close(ch_);
  EXPECT_TRUE(printed().empty());
}

TEST_F(ChannelTest, ReplayIsOnlyForCollation) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  ASSERT_EQ(write_command({0x10}), DL_OK);
  // In direct mode replay returns DL_OK without doing anything, and the pending command stays
  // unflushed.
  EXPECT_EQ(channel_replay(ch_, 2), DL_OK);
  EXPECT_TRUE(printed().empty());
}

struct NameCase {
  DWORD job_number;
  const char16_t* font_spill;
  const char16_t* page_spill;
  const char16_t* copies;
};

// Names are a three-letter prefix and the job number's low five hex digits in upper case: 0x123456
// gives 23456, 0xFFFFFFFF gives FFFFF, and 0 gives 00000.
TEST(ChannelNames, FiveHexDigitsOfTheJobNumber) {
  MachineRoot root(options_with_d_drive());
  pool_reset_for_tests();
  for (const NameCase& c : {NameCase{0x1A2F, u"dsf01A2F", u"dso01A2F", u"dss01A2F"},
                            NameCase{0x123456, u"dsf23456", u"dso23456", u"dss23456"},
                            NameCase{0xFFFFFFFF, u"dsfFFFFF", u"dsoFFFFF", u"dssFFFFF"},
                            NameCase{0, u"dsf00000", u"dso00000", u"dss00000"}}) {
    SCOPED_TRACE(c.job_number);
    Channel ch{};
    SHORT status = DL_OK;
    // A null chosen-directory pointer is accepted, and the default work directory is used.
    ASSERT_EQ(channel_setup(ch, &status, kGeneralPool, c.job_number, nullptr, nullptr), DL_OK);
    EXPECT_EQ(std::u16string(ch.font_spill.name), c.font_spill);
    EXPECT_EQ(std::u16string(ch.page_spill.name), c.page_spill);
    EXPECT_EQ(std::u16string(ch.copies_name), c.copies);
    // channel_spill_file hands back the channel's own records, so the name pointers are the very
    // arrays in ch.
    EXPECT_EQ(channel_spill_file(ch, Store::Font).name, ch.font_spill.name);
    EXPECT_EQ(channel_spill_file(ch, Store::Page).name, ch.page_spill.name);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(channel_temp_path(ch, ch.font_spill.name, kTempExtension, path));
    EXPECT_EQ(std::u16string(path), u"D:\\_qumoc\\" + std::u16string(c.font_spill) + u".tmp");
    channel_teardown(ch);
  }
  WCHAR spool_name[9];
  // Nine characters hold the eight-character name and its terminator; 0x1A2B3C keeps only A2B3C.
  channel_build_name("cnv", 0x1A2B3C, spool_name);
  EXPECT_EQ(std::u16string(spool_name), u"cnvA2B3C");
  pool_reset_for_tests();
}

TEST_F(ChannelTest, SetUpStateAndDefaultWorkDirectory) {
  EXPECT_EQ(std::u16string(ch_.work_dir), u"D:\\_qumoc\\");
  EXPECT_EQ(chosen_dir_, ch_.work_dir);
  EXPECT_EQ(ch_.mode, ChannelMode::None);
  EXPECT_EQ(ch_.copies_file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ch_.font_spill.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ch_.page_spill.handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ch_.buffer, nullptr);
  // Set-up registers exactly one descriptor, for the general pool key.
  EXPECT_EQ(pool_stats(kGeneralPool).descriptors, 1);
  // The general pool is the context's to use from set-up on.
  EXPECT_NE(pool_allocate(kGeneralPool, 100), nullptr);
}

// The directory is copied into the channel, and ch.work_dir, not the caller's buffer, is handed
// back.
TEST(ChannelWorkDirectory, GivenDirectoryIsCopiedAndMustLeaveRoomForAName) {
  MachineRoot root(options_with_d_drive());
  pool_reset_for_tests();
  struct Case {
    size_t length;  // characters of the work directory
    SHORT result;
  };
  // 247 characters + an 8-character name + ".tmp" + the terminator fill 260 exactly.
  for (const Case c : {Case{10, DL_OK}, Case{247, DL_OK}, Case{248, DL_ERR_PARAM}, Case{300, DL_ERR_PARAM}}) {
    SCOPED_TRACE(c.length);
    std::u16string dir = u"C:\\";
    // The directory is "C:\", length - 4 letters and a closing backslash, so its size equals
    // length.
    dir.append(c.length - 4, u'w');
    dir += u"\\";
    ASSERT_EQ(dir.size(), c.length);
    Channel ch{};
    SHORT status = DL_OK;
    LPCWSTR chosen = nullptr;
    // A refused directory leaves chosen null and holds no pool descriptor, so set-up gives back
    // what it took.
    EXPECT_EQ(channel_setup(ch, &status, kGeneralPool, kJobNumber, dir.c_str(), &chosen), c.result);
    if (c.result == DL_OK) {
      EXPECT_EQ(std::u16string(ch.work_dir), dir);
      EXPECT_EQ(chosen, ch.work_dir);
      WCHAR path[MAX_PATH];
      ASSERT_TRUE(channel_temp_path(ch, ch.copies_name, kTempExtension, path));
      // The directory is used as given with the name appended directly, which is why it ends with
      // a backslash.
      EXPECT_EQ(std::u16string(path), dir + u"dss01A2F.tmp");
      channel_teardown(ch);
    } else {
      EXPECT_EQ(chosen, nullptr);
      EXPECT_EQ(pool_descriptors_in_use(), 0);
    }
  }
  pool_reset_for_tests();
}

TEST(ChannelWorkDirectory, SetUpFailsWhenNoDescriptorIsFree) {
  MachineRoot root(options_with_d_drive());
  pool_reset_for_tests();
  // kPoolTableSize registrations under distinct keys fill every descriptor, leaving none for the
  // general pool.
  for (int i = 0; i < kPoolTableSize; ++i) {
    ASSERT_TRUE(pool_register(static_cast<PoolKey>(0x100 + i), 0, 0));
  }
  Channel ch{};
  SHORT status = DL_OK;
  // With no free descriptor, set-up fails with DL_ERR_NOMEM.
  EXPECT_EQ(channel_setup(ch, &status, kGeneralPool, kJobNumber, nullptr, nullptr), DL_ERR_NOMEM);
  pool_reset_for_tests();
}

TEST_F(ChannelTest, TemporaryFilesAreTracedAndCreatedAnew) {
  using winplat::testing::clear_debug_output;
  using winplat::testing::debug_output;
  // The path is taken before any file exists, so it depends only on the work directory and name.
  const std::u16string path = temp_path(ch_.page_spill.name);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    clear_debug_output();
    HANDLE file = channel_create_temp(ch_, ch_.page_spill.name, kTempExtension);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Each create writes two trace lines, a marker and the full path.
    EXPECT_EQ(debug_output(), (std::vector<std::string>{"_open>>\n", "  * file : D:\\_qumoc\\dso01A2F.tmp\n"}));
    // An existing file is truncated.
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    DWORD written = 0;
    // Writing five bytes makes the second round prove that creating again truncates the earlier
    // file.
    ASSERT_TRUE(WriteFile(file, "stale", 5, &written, nullptr));
    CloseHandle(file);
  }
  clear_debug_output();
  // Deletion traces a single marker line, without the path.
  channel_delete_temp(ch_, ch_.page_spill.name, kTempExtension);
  EXPECT_EQ(debug_output(), (std::vector<std::string>{"_unlink>>\n"}));
  EXPECT_FALSE(file_exists(path.c_str()));
}

// With one spill file per store and the dss file all open, teardown must delete all three, free
// the buffer and release every descriptor.
TEST_F(ChannelTest, TeardownDeletesOpenSpillFilesAndTheCopiesFile) {
  ASSERT_EQ(channel_open(ch_, ChannelMode::Collation, printer_), DL_OK);
  write_spill_file(Store::Font, {1, 2, 3});
  write_spill_file(Store::Page, {4, 5, 6});
  const std::u16string paths[] = {temp_path(ch_.font_spill.name), temp_path(ch_.page_spill.name),
                                  temp_path(ch_.copies_name)};
  channel_teardown(ch_);
  for (const std::u16string& path : paths) {
    EXPECT_FALSE(file_exists(path.c_str()));
  }
  EXPECT_EQ(ch_.buffer, nullptr);
  EXPECT_EQ(pool_descriptors_in_use(), 0);
  // Teardown sends nothing to the printer, not even an end byte.
  EXPECT_TRUE(printed().empty());
}

// Data lists: blocks in memory and in either store's spill file, small and larger than the
// command area, come out in list order.
class ChannelAppendListTest : public ChannelTest, public ::testing::WithParamInterface<Store> {};

TEST_P(ChannelAppendListTest, BlocksInMemoryAndInTheSpillFileComeOutInOrder) {
  const Store store = GetParam();
  // The spill file holds the 100-byte block at offset 0 and the 40,000-byte block at offset 100.
  const Bytes spilled = random_bytes(40100, 5);  // a 100-byte block, then one of 40,000
  const Bytes in_memory_small = {0x48, 0x01, 0x69};
  const Bytes in_memory_large = random_bytes(20000, 9);
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  write_spill_file(store, spilled);

  // The list runs small_memory, small_file, large_memory, large_file; it is built back to front
  // because each block links to the next.
  DataBlock large_file{1, 40000, {}, nullptr};
  large_file.offset = 100;
  DataBlock large_memory{0, static_cast<DWORD>(in_memory_large.size()), {}, &large_file};
  large_memory.data = const_cast<BYTE*>(in_memory_large.data());
  DataBlock small_file{1, 100, {}, &large_memory};
  small_file.offset = 0;
  DataBlock small_memory{0, static_cast<DWORD>(in_memory_small.size()), {}, &small_file};
  small_memory.data = const_cast<BYTE*>(in_memory_small.data());

  ASSERT_EQ(write_command({0xE0}), DL_OK);
  // Memory blocks and the chosen store's spill blocks are mixed in one list, so both read paths
  // must keep list order.
  ASSERT_EQ(channel_append_list(ch_, &small_memory, store), DL_OK);
  // The last block went in two full areas; its last 7,232 bytes wait in the area.
  EXPECT_EQ(ch_.command_length, 40000u - 2 * kCommandAreaSize);
  channel_close(ch_);
  ASSERT_EQ(status_, DL_OK);

  // The one-byte command comes first, then each block's bytes in list order, with no separators
  // between them.
  Bytes expected = {0xE0};
  expected.insert(expected.end(), in_memory_small.begin(), in_memory_small.end());
  expected.insert(expected.end(), spilled.begin(), spilled.begin() + 100);
  expected.insert(expected.end(), in_memory_large.begin(), in_memory_large.end());
  expected.insert(expected.end(), spilled.begin() + 100, spilled.end());
  Bytes stream = printed();
  ASSERT_FALSE(stream.empty());
  EXPECT_EQ(stream.back(), 0x04);
  stream.pop_back();
  Bytes plain;
  ASSERT_TRUE(unescape(stream, plain));
  EXPECT_EQ(plain, expected);
}

INSTANTIATE_TEST_SUITE_P(BothStores, ChannelAppendListTest, ::testing::Values(Store::Font, Store::Page),
                         [](const ::testing::TestParamInfo<Store>& info) {
                           return std::string(info.param == Store::Font ? "font_store" : "page_store");
                         });

// A block goes whole into the area when it fits there, after a flush when the pending
// commands leave too little room, and in whole areas when it is larger than the area.
TEST_F(ChannelTest, BlockLengthsAroundTheAreaSize) {
  struct Case {
    DWORD length;
    DWORD pending;  // bytes left in the area after the append
  };
  ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  Bytes expected;
  // Past one area, whole areas go out and the rest stays pending: area + 1 leaves 1, while an
  // exact two areas leaves the last full area pending.
  for (const Case c : {Case{16382, 16383}, Case{16383, 16383}, Case{kCommandAreaSize, kCommandAreaSize},
                       Case{kCommandAreaSize + 1, 1}, Case{2 * kCommandAreaSize, kCommandAreaSize},
                       Case{2 * kCommandAreaSize + 1, 1}}) {
    SCOPED_TRACE(c.length);
    ASSERT_EQ(channel_flush(ch_), DL_OK);
    ASSERT_EQ(write_command({0xE0}), DL_OK);
    const Bytes data = random_bytes(c.length, c.length);
    DataBlock block{0, c.length, {}, nullptr};
    block.data = const_cast<BYTE*>(data.data());
    ASSERT_EQ(channel_append_list(ch_, &block, Store::Page), DL_OK);
    EXPECT_EQ(ch_.command_length, c.pending);
    expected.push_back(0xE0);
    expected.insert(expected.end(), data.begin(), data.end());
  }
  ASSERT_EQ(channel_flush(ch_), DL_OK);
  Bytes plain;
  // Only flushes ran, with no close, so the stream has no end byte and unescapes whole.
  ASSERT_TRUE(unescape(printed(), plain));
  EXPECT_EQ(plain, expected);
}

// Failures: each case runs the channel into one fault and names the status it must leave.
// Whatever failed, the printer never sees a raw 0x04, and tearing the channel down gives
// back all memory and leaves no temporary file.
struct FaultCase {
  const char* name;
  std::function<void(ChannelRig&)> run;
  SHORT status;
  size_t printed_bytes;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ChannelFaultTest : public ::testing::TestWithParam<FaultCase>, public ChannelRig {
 protected:
  void SetUp() override { ASSERT_TRUE(start()); }
  void TearDown() override { finish(); }
};

// The rig's SetUp has already started the channel, so each case's run begins with an open job and
// a set-up channel.
TEST_P(ChannelFaultTest, StatusIsKeptAndNoEndByteIsSent) {
  const FaultCase& c = GetParam();
  const auto memory_before = winplat::testing::global_memory_counts();
  c.run(*this);
  channel_close(ch_);
  EXPECT_EQ(status_, c.status);
  const Bytes stream = printed();
  EXPECT_EQ(stream.size(), c.printed_bytes);
  // Escaped data never holds a raw 0x04, so any 0x04 here would be an end byte sent after the
  // failure.
  EXPECT_EQ(std::count(stream.begin(), stream.end(), BYTE{0x04}), 0);
  EXPECT_EQ(ch_.buffer, nullptr);

  // Faults are cleared before teardown so deleting files and freeing memory are not themselves
  // failed.
  winplat::testing::clear_faults();
  // Paths are built before teardown, while the channel still holds the work directory and names.
  const std::u16string dss = temp_path(ch_.copies_name);
  const std::u16string dso = temp_path(ch_.page_spill.name);
  channel_teardown(ch_);
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, memory_before.live_blocks);
  EXPECT_FALSE(file_exists(dss.c_str()));
  EXPECT_FALSE(file_exists(dso.c_str()));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChannelFaultTest,
    ::testing::Values(
        FaultCase{"write_printer_fails_on_second_chunk",
                  [](ChannelRig& rig) {
                    Channel& ch = rig.ch_;
                    ASSERT_EQ(channel_open(ch, ChannelMode::Direct, rig.printer_), DL_OK);
                    // kMaxChunk bytes of 0x04 escape into chunks of 16,382; the second write
                    // fails, so only the first chunk, kMaxChunk - 1 bytes, reaches the printer.
                    ASSERT_EQ(channel_reserve(ch, kMaxChunk), DL_OK);
                    channel_put_bytes(ch, Bytes(kMaxChunk, 0x04).data(), kMaxChunk);
                    fail_nth_call(Fault::WritePrinter, 2);
                    EXPECT_EQ(channel_flush(ch), DL_ERR_WRITE);
                    // Flushes of a failed context write nothing.
                    EXPECT_EQ(channel_append_be32(ch, 0x41424344), DL_ERR_WRITE);
                    EXPECT_EQ(channel_flush(ch), DL_ERR_WRITE);
                  },
                  DL_ERR_WRITE, kMaxChunk - 1},
        FaultCase{"create_file_fails_in_collation",
                  [](ChannelRig& rig) {
                    // The first file creation is the dss file, so collation cannot open and the
                    // mode stays None.
                    fail_nth_call(Fault::CreateFile, 1);
                    Channel& ch = rig.ch_;
                    EXPECT_EQ(channel_open(ch, ChannelMode::Collation, rig.printer_),
                              DL_ERR_OUTPUT);
                    EXPECT_EQ(ch.mode, ChannelMode::None);
                  },
                  DL_ERR_OUTPUT, 0},
        FaultCase{"no_printer_in_direct_mode",
                  [](ChannelRig& rig) {
                    Channel& ch = rig.ch_;
                    EXPECT_EQ(channel_open(ch, ChannelMode::Direct, nullptr), DL_ERR_OUTPUT);
                    EXPECT_EQ(ch.mode, ChannelMode::None);
                  },
                  DL_ERR_OUTPUT, 0},
        FaultCase{"global_alloc_fails_for_the_buffer",
                  [](ChannelRig& rig) {
                    // The first GlobalAlloc fails during open, so no buffer exists and open
                    // returns DL_ERR_NOMEM.
                    fail_nth_call(Fault::GlobalAlloc, 1);
                    EXPECT_EQ(channel_open(rig.ch_, ChannelMode::Direct,
                                           rig.printer_),
                              DL_ERR_NOMEM);
                  },
                  DL_ERR_NOMEM, 0},
        FaultCase{"write_file_fails_in_collation",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Collation);
                    fail_nth_call(Fault::WriteFile, 1);
                    Channel& ch = rig.ch_;
                    // The flush fails writing the dss file, and replay then returns the stored
                    // error without printing.
                    EXPECT_EQ(channel_flush(ch), DL_ERR_WRITE);
                    EXPECT_EQ(channel_replay(ch, 2), DL_ERR_WRITE);
                  },
                  DL_ERR_WRITE, 0},
        FaultCase{"read_file_fails_in_replay",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Collation);
                    fail_nth_call(Fault::ReadFile, 1);
                    EXPECT_EQ(channel_replay(rig.ch_, 2), DL_ERR_WRITE);
                  },
                  DL_ERR_WRITE, 0},
        FaultCase{"write_printer_fails_in_replay",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Collation);
                    fail_nth_call(Fault::WritePrinter, 1);
                    EXPECT_EQ(channel_replay(rig.ch_, 2), DL_ERR_WRITE);
                  },
                  DL_ERR_WRITE, 0},
        FaultCase{"end_byte_after_a_copy_fails",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Collation);
                    // The copy's four escaped bytes (10 01 44 20) are printed; only its end byte
                    // fails.
                    fail_nth_call(Fault::WritePrinter, 2);  // the copy's data, then its 0x04
                    EXPECT_EQ(channel_replay(rig.ch_, 2), DL_ERR_WRITE);
                  },
                  DL_ERR_WRITE, 4},
        FaultCase{"end_byte_at_close_fails",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Direct);
                    // The flush prints the four escaped bytes; the armed failure then hits close's
                    // end byte.
                    ASSERT_EQ(channel_flush(rig.ch_), DL_OK);
                    fail_nth_call(Fault::WritePrinter, 1);
                  },
                  DL_ERR_WRITE, 4},
        FaultCase{"spill_read_fails_in_append_list",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Direct);
                    // The first read fills the first 32-byte block, which joins the pending
                    // command. The second read fails, and since nothing was flushed, close prints
                    // nothing.
                    fail_nth_call(Fault::ReadFile, 2);
                    rig.append_two_spilled_blocks(32);
                    // The first block was read; the failed one and what follows are not.
                    EXPECT_EQ(rig.ch_.command_length, 3u + 32u);
                  },
                  DL_ERR_WRITE, 0},
        FaultCase{"spill_block_beyond_the_end_of_the_file",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Direct);
                    // The second block asks for bytes 40 to 71 of a 64-byte file, which set-up's
                    // data cannot supply.
                    rig.append_two_spilled_blocks(40);
                  },
                  DL_ERR_WRITE, 0},
        FaultCase{"spilled_block_without_a_spill_file",
                  [](ChannelRig& rig) {
                    rig.open_with_command(ChannelMode::Direct);
                    DataBlock block{1, 8, {}, nullptr};
                    block.offset = 0;
                    // The font store has no spill file in this case, so a block marked as spilled
                    // cannot be read.
                    EXPECT_EQ(channel_append_list(rig.ch_, &block, Store::Font),
                              DL_ERR_WRITE);
                  },
                  DL_ERR_WRITE, 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdl
