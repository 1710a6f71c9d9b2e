// Data block lists: blocks in pool memory, spill to the store's file when the data pool is
// full, read-back, failures that leave nothing half stored, and the growable block writer.
#include "grback/memory/block_writer.h"
#include "grback/memory/channel.h"
#include "grback/memory/data_list.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::Fault;

constexpr DWORD kJobNumber = 0x1A2F;
constexpr DWORD kSmallBlock = 1024;   // data pool blocks small enough to fill in a test
constexpr DWORD kRecordBlock = 128;   // two block records to a record pool block

std::vector<BYTE> pattern_bytes(DWORD n, BYTE seed) {
  std::vector<BYTE> bytes(n);
  for (DWORD i = 0; i < n; ++i) {
    bytes[i] = static_cast<BYTE>(seed + i * 7);
  }
  return bytes;
}

// The bytes of a whole list, each block read back from wherever it lives.
testing::AssertionResult list_holds(Channel& ch, Store store, const DataBlock* list, const std::vector<BYTE>& expected) {
  std::vector<BYTE> got;
  for (const DataBlock* b = list; b != nullptr; b = b->next) {
    if (b->length == 0) {
      continue;
    }
    BYTE* bytes = read_block(ch, store, b);
    if (bytes == nullptr) {
      return testing::AssertionFailure() << "block at " << got.size() << " could not be read";
    }
    got.insert(got.end(), bytes, bytes + b->length);
    free_block_copy(b, bytes);
  }
  if (got != expected) {
    return testing::AssertionFailure() << "list holds " << got.size() << " bytes, expected " << expected.size();
  }
  return testing::AssertionSuccess();
}

class DataListTest : public testing::Test {
 protected:
  void SetUp() override {
    pool_reset_for_tests();
    ASSERT_EQ(channel_setup(channel_, &status_, reinterpret_cast<PoolKey>(&channel_), kJobNumber, nullptr, nullptr),
              DL_OK);
    ASSERT_TRUE(pool_register(record_key(), kRecordBlock, 0));
    ASSERT_TRUE(pool_register(data_key(), kSmallBlock, kDataPoolBlockLimit));
    target_ = BlockTarget{&channel_, Store::Page, record_key(), data_key()};
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    pool_release(record_key());
    pool_release(data_key());
    channel_teardown(channel_);
  }

  PoolKey record_key() const { return reinterpret_cast<PoolKey>(&records_); }
  PoolKey data_key() const { return reinterpret_cast<PoolKey>(&data_); }

  // Fills the data pool until it refuses a block of the given size.
  void fill_data_pool(DWORD block_length) {
    while (void* p = pool_allocate(data_key(), block_length)) {
      (void)p;
    }
  }

  std::filesystem::path spill_host_path(const char16_t* name) const {
    return root_.host_path_of(std::u16string(u"C:\\_qumoc\\") + name + u".tmp");
  }

  winplat::testing::MachineRoot root_;
  SHORT status_ = DL_OK;
  Channel channel_{};
  BlockTarget target_{};
  int records_ = 0;
  int data_ = 0;
};

TEST_F(DataListTest, BlocksInMemoryKeepTheirOrderAndLength) {
  const auto a = pattern_bytes(10, 1);
  const auto b = pattern_bytes(300, 2);
  const auto c = pattern_bytes(1, 3);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(target_, a.data(), 10, list), nullptr);
  DataBlock* const head = list;
  ASSERT_EQ(append_block(target_, b.data(), 300, list), head);
  ASSERT_EQ(append_block(target_, c.data(), 1, list), head);

  EXPECT_EQ(list_length(list), 311u);
  for (const DataBlock* block = list; block != nullptr; block = block->next) {
    EXPECT_EQ(block->in_file, 0);
    // A block in memory is handed out as it is, not copied.
    EXPECT_EQ(read_block(channel_, Store::Page, block), block->data);
  }
  std::vector<BYTE> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  EXPECT_TRUE(list_holds(channel_, Store::Page, list, all));
  EXPECT_EQ(channel_spill_file(channel_, Store::Page).handle, INVALID_HANDLE_VALUE);

  discard_list(list);
  EXPECT_EQ(pool_stats(record_key()).live_allocations, 0);
}

TEST_F(DataListTest, EmptyBlockStaysInMemory) {
  fill_data_pool(16);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(target_, nullptr, 0, list), nullptr);
  EXPECT_EQ(list->in_file, 0);
  EXPECT_EQ(list_length(list), 0u);
  // Nothing to spill, so no file is made for it.
  EXPECT_EQ(channel_spill_file(channel_, Store::Page).handle, INVALID_HANDLE_VALUE);
  discard_list(list);
}

TEST_F(DataListTest, FullDataPoolSpillsBlockByBlockAndReadsBack) {
  // Leave the last of the 16 blocks with room for a small block only.
  const auto big = pattern_bytes(900, 5);
  DataBlock* list = nullptr;
  for (int i = 0; i < kDataPoolBlockLimit; ++i) {
    ASSERT_NE(append_block(target_, big.data(), 900, list), nullptr);
  }
  for (const DataBlock* b = list; b != nullptr; b = b->next) {
    ASSERT_EQ(b->in_file, 0);
  }

  const auto spilled1 = pattern_bytes(700, 9);
  const auto small = pattern_bytes(40, 11);
  const auto spilled2 = pattern_bytes(500, 13);
  ASSERT_NE(append_block(target_, spilled1.data(), 700, list), nullptr);
  ASSERT_NE(append_block(target_, small.data(), 40, list), nullptr);
  ASSERT_NE(append_block(target_, spilled2.data(), 500, list), nullptr);
  EXPECT_EQ(status_, DL_OK);

  std::vector<const DataBlock*> blocks;
  for (const DataBlock* b = list; b != nullptr; b = b->next) {
    blocks.push_back(b);
  }
  ASSERT_EQ(blocks.size(), 19u);
  // The refused blocks go to the file one after the other; a later, smaller block still
  // finds room in the pool.
  EXPECT_EQ(blocks[16]->in_file, 1);
  EXPECT_EQ(blocks[16]->offset, 0u);
  EXPECT_EQ(blocks[17]->in_file, 0);
  EXPECT_EQ(blocks[18]->in_file, 1);
  EXPECT_EQ(blocks[18]->offset, 700u);
  EXPECT_EQ(channel_spill_file(channel_, Store::Page).write_offset, 1200u);
  EXPECT_TRUE(std::filesystem::exists(spill_host_path(u"dso01A2F")));

  std::vector<BYTE> all;
  for (int i = 0; i < kDataPoolBlockLimit; ++i) {
    all.insert(all.end(), big.begin(), big.end());
  }
  all.insert(all.end(), spilled1.begin(), spilled1.end());
  all.insert(all.end(), small.begin(), small.end());
  all.insert(all.end(), spilled2.begin(), spilled2.end());
  EXPECT_TRUE(list_holds(channel_, Store::Page, list, all));
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0) << "read-back copies were not freed";

  // A part of the file, as the renderer reads it straight into its buffer.
  BYTE part[100];
  ASSERT_EQ(read_part(channel_, Store::Page, 700 + 20, part, 100), 100);
  EXPECT_TRUE(std::equal(part, part + 100, spilled2.begin() + 20));
  EXPECT_EQ(read_part(channel_, Store::Page, 1150, part, 100), 50) << "a read past the end is short";
  EXPECT_EQ(read_part(channel_, Store::Font, 0, part, 10), -1) << "the font store has no file";

  discard_list(list);
  discard_spill_file(channel_, Store::Page);
  EXPECT_FALSE(std::filesystem::exists(spill_host_path(u"dso01A2F")));
  EXPECT_EQ(channel_spill_file(channel_, Store::Page).handle, INVALID_HANDLE_VALUE);
}

TEST_F(DataListTest, FontStoreSpillsToItsOwnFile) {
  fill_data_pool(16);
  BlockTarget font = target_;
  font.store = Store::Font;
  const auto bytes = pattern_bytes(64, 3);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(font, bytes.data(), 64, list), nullptr);
  EXPECT_EQ(list->in_file, 1);
  EXPECT_TRUE(std::filesystem::exists(spill_host_path(u"dsf01A2F")));
  EXPECT_FALSE(std::filesystem::exists(spill_host_path(u"dso01A2F")));
  EXPECT_TRUE(list_holds(channel_, Store::Font, list, bytes));
  discard_list(list);
}

// Every way an append can fail discards the whole list: the caller's pointer becomes NULL
// and no block record of it stays allocated.
struct AppendFault {
  const char* name;
  Fault fault;
  bool spill;       // the failing block would go to the file
  SHORT status;     // what the owner's status becomes
};

void PrintTo(const AppendFault& c, std::ostream* os) { *os << c.name; }

class AppendFaultTest : public DataListTest, public testing::WithParamInterface<AppendFault> {};

TEST_P(AppendFaultTest, DiscardsTheWholeList) {
  const AppendFault& c = GetParam();
  const auto bytes = pattern_bytes(200, 1);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(target_, bytes.data(), 200, list), nullptr);
  ASSERT_NE(append_block(target_, bytes.data(), 200, list), nullptr);
  if (c.spill) {
    fill_data_pool(200);
  }
  // The record pool's block holds two records, so the third needs a new block.
  ASSERT_EQ(pool_stats(record_key()).blocks, 1);
  winplat::testing::fail_nth_call(c.fault, 1);
  EXPECT_EQ(append_block(target_, bytes.data(), 200, list), nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(status_, c.status);
  EXPECT_EQ(channel_spill_file(channel_, Store::Page).write_offset, 0u);
  EXPECT_EQ(pool_stats(record_key()).live_allocations, 0);

  // The failure is not remembered by the store: once the fault is gone, it stores again.
  winplat::testing::clear_faults();
  status_ = DL_OK;
  ASSERT_NE(append_block(target_, bytes.data(), 200, list), nullptr);
  EXPECT_TRUE(list_holds(channel_, Store::Page, list, bytes));
  discard_list(list);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AppendFaultTest,
    testing::Values(AppendFault{"NoBlockRecord", Fault::GlobalAlloc, false, DL_OK},
                    AppendFault{"SpillFileNotCreated", Fault::CreateFile, true, DL_ERR_WRITE},
                    AppendFault{"SpillWriteFails", Fault::WriteFile, true, DL_ERR_WRITE}),
    [](const testing::TestParamInfo<AppendFault>& info) { return std::string(info.param.name); });

TEST_F(DataListTest, FailedSpillWriteLeavesTheFileOffsetForTheNextBlock) {
  fill_data_pool(16);
  const auto first = pattern_bytes(100, 1);
  const auto lost = pattern_bytes(100, 33);
  const auto second = pattern_bytes(100, 77);
  DataBlock* kept = nullptr;
  ASSERT_NE(append_block(target_, first.data(), 100, kept), nullptr);

  DataBlock* failed = nullptr;
  winplat::testing::fail_nth_call(Fault::WriteFile, 1);
  EXPECT_EQ(append_block(target_, lost.data(), 100, failed), nullptr);
  EXPECT_EQ(status_, DL_ERR_WRITE);

  // The next block takes the place the failed one did not get.
  DataBlock* next = nullptr;
  ASSERT_NE(append_block(target_, second.data(), 100, next), nullptr);
  EXPECT_EQ(next->offset, 100u);
  EXPECT_TRUE(list_holds(channel_, Store::Page, kept, first));
  EXPECT_TRUE(list_holds(channel_, Store::Page, next, second));

  // The first failure is the one the owner keeps.
  discard_spill_file(channel_, Store::Page);
  winplat::testing::fail_nth_call(Fault::CreateFile, 1);
  EXPECT_EQ(append_block(target_, second.data(), 100, failed), nullptr);
  EXPECT_EQ(status_, DL_ERR_WRITE);
  // A failed create is tried again with the next spill, into a new file.
  status_ = DL_OK;
  ASSERT_NE(append_block(target_, second.data(), 100, failed), nullptr);
  EXPECT_EQ(failed->offset, 0u);
  EXPECT_TRUE(list_holds(channel_, Store::Page, failed, second));
  discard_list(failed);
  discard_list(kept);
  discard_list(next);
}

TEST_F(DataListTest, SpillThatWouldPassFourGigabytesIsRefused) {
  fill_data_pool(16);
  const auto bytes = pattern_bytes(64, 1);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(target_, bytes.data(), 64, list), nullptr);
  // Pretend the file has grown to just below 4 GB.
  channel_spill_file(channel_, Store::Page).write_offset = 0xFFFFFFF0u;
  EXPECT_EQ(append_block(target_, bytes.data(), 64, list), nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(status_, DL_ERR_WRITE);
  EXPECT_EQ(channel_spill_file(channel_, Store::Page).write_offset, 0xFFFFFFF0u);
}

TEST_F(DataListTest, SpilledBlockThatCannotBeReadBackIsNeverHandedOut) {
  fill_data_pool(16);
  const auto bytes = pattern_bytes(128, 1);
  DataBlock* list = nullptr;
  ASSERT_NE(append_block(target_, bytes.data(), 128, list), nullptr);
  ASSERT_EQ(list->in_file, 1);

  winplat::testing::fail_nth_call(Fault::ReadFile, 1);
  EXPECT_EQ(read_block(channel_, Store::Page, list), nullptr);
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0);
  // Reading is not a write: the status is the caller's to decide.
  EXPECT_EQ(status_, DL_OK);

  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  pool_release(channel_.general_pool);
  ASSERT_TRUE(pool_register(channel_.general_pool, 0, 0));
  EXPECT_EQ(read_block(channel_, Store::Page, list), nullptr) << "no memory for the copy";

  winplat::testing::clear_faults();
  // A block whose bytes are no longer all in the file (truncated by someone else) is as
  // unreadable as a failed read.
  DataBlock beyond = *list;
  beyond.next = nullptr;
  beyond.offset = 64;
  EXPECT_EQ(read_block(channel_, Store::Page, &beyond), nullptr);
  EXPECT_TRUE(list_holds(channel_, Store::Page, list, bytes));
  discard_list(list);
}

// ---- Growable block writer ----------------------------------------------------------

class BlockWriterTest : public DataListTest {
 protected:
  // Writes the bytes in pieces of the given sizes (cycled) and finishes the list.
  DataBlock* write_in_pieces(BlockWriter* writer, const std::vector<BYTE>& bytes, std::vector<DWORD> pieces,
                             DWORD& total) {
    DWORD done = 0;
    for (size_t i = 0; done < bytes.size(); ++i) {
      const DWORD n = std::min<DWORD>(pieces[i % pieces.size()], static_cast<DWORD>(bytes.size()) - done);
      EXPECT_EQ(block_writer_write(writer, bytes.data() + done, n), 0);
      done += n;
    }
    return block_writer_finish(writer, &total);
  }

  static std::vector<DWORD> block_lengths(const DataBlock* list) {
    std::vector<DWORD> lengths;
    for (; list != nullptr; list = list->next) {
      lengths.push_back(list->length);
    }
    return lengths;
  }
};

TEST_F(BlockWriterTest, DefaultCapacityGivesTheLargeBuffer) {
  BlockWriter* writer = block_writer_open(target_, 0);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->buffer_size, 1048512u);
  block_writer_close(writer);
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0);
  EXPECT_EQ(block_writer_open(target_, kBlockWriterHeaderSize), nullptr) << "no room for a buffer";
}

TEST_F(BlockWriterTest, SplitsAtTheBufferSizeAcrossWrites) {
  struct Case {
    const char* name;
    DWORD total;
    std::vector<DWORD> pieces;
    std::vector<DWORD> blocks;
  };
  const Case cases[] = {
      {"short", 30, {7}, {30}},
      {"exactly one buffer", 100, {100}, {100}},
      {"exactly two buffers in odd pieces", 200, {33, 1, 66}, {100, 100}},
      {"one write of several buffers", 250, {250}, {100, 100, 50}},
      {"byte by byte", 101, {1}, {100, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockWriter* writer = block_writer_open(target_, kBlockWriterHeaderSize + 100);
    ASSERT_NE(writer, nullptr);
    const auto bytes = pattern_bytes(c.total, 3);
    DWORD total = 0;
    DataBlock* list = write_in_pieces(writer, bytes, c.pieces, total);
    EXPECT_EQ(total, c.total);
    EXPECT_EQ(block_lengths(list), c.blocks);
    EXPECT_TRUE(list_holds(channel_, Store::Page, list, bytes));
    // The writer is empty again and makes a fresh list.
    EXPECT_EQ(block_writer_write(writer, bytes.data(), 5), 0);
    DataBlock* second = block_writer_finish(writer, &total);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(block_lengths(second), std::vector<DWORD>{5});
    discard_list(second);
    discard_list(list);
    block_writer_close(writer);
  }
  EXPECT_EQ(pool_stats(record_key()).live_allocations, 0);
}

TEST_F(BlockWriterTest, SpillsFullBuffersLikeAnyBlock) {
  // Buffers larger than what the small data pool has left go to the file and read back.
  BlockWriter* writer = block_writer_open(target_, kBlockWriterHeaderSize + 700);
  ASSERT_NE(writer, nullptr);
  const auto bytes = pattern_bytes(700 * 20 + 3, 1);
  DWORD total = 0;
  DataBlock* list = write_in_pieces(writer, bytes, {333}, total);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(total, bytes.size());
  int in_file = 0;
  for (const DataBlock* b = list; b != nullptr; b = b->next) {
    in_file += b->in_file;
  }
  EXPECT_EQ(in_file, 20 - kDataPoolBlockLimit);
  EXPECT_TRUE(list_holds(channel_, Store::Page, list, bytes));
  discard_list(list);
  block_writer_close(writer);
}

TEST_F(BlockWriterTest, FailedBlockSetsTheErrorFlagUntilFinish) {
  fill_data_pool(16);
  BlockWriter* writer = block_writer_open(target_, kBlockWriterHeaderSize + 50);
  ASSERT_NE(writer, nullptr);
  const auto bytes = pattern_bytes(200, 1);
  ASSERT_EQ(block_writer_write(writer, bytes.data(), 60), 0);  // one block in the file
  winplat::testing::fail_nth_call(Fault::WriteFile, 1);
  EXPECT_EQ(block_writer_write(writer, bytes.data(), 60), 1);
  winplat::testing::clear_faults();
  EXPECT_EQ(block_writer_write(writer, bytes.data(), 10), 1) << "writes after a failure do nothing";
  DWORD total = 123;
  EXPECT_EQ(block_writer_finish(writer, &total), nullptr);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(status_, DL_ERR_WRITE);
  EXPECT_EQ(pool_stats(record_key()).live_allocations, 0) << "the failed list was not discarded";

  // After finish the writer starts a new list.
  status_ = DL_OK;
  EXPECT_EQ(block_writer_write(writer, bytes.data(), 20), 0);
  DataBlock* list = block_writer_finish(writer, &total);
  EXPECT_EQ(total, 20u);
  discard_list(list);
  block_writer_close(writer);
}

TEST_F(BlockWriterTest, CloseFreesAnUnfinishedList) {
  BlockWriter* writer = block_writer_open(target_, kBlockWriterHeaderSize + 40);
  ASSERT_NE(writer, nullptr);
  const auto bytes = pattern_bytes(130, 1);
  ASSERT_EQ(block_writer_write(writer, bytes.data(), 130), 0);
  EXPECT_EQ(pool_stats(record_key()).live_allocations, 3);
  block_writer_close(writer);
  EXPECT_EQ(pool_stats(record_key()).live_allocations, 0);
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0);
}

TEST_F(BlockWriterTest, OpenFailsWithoutMemory) {
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(block_writer_open(target_, 0), nullptr);
  EXPECT_EQ(status_, DL_OK) << "the caller stores the status";
}

}  // namespace
}  // namespace pdl
