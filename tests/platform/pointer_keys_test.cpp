// Pointer keys: 32-bit stand-ins for addresses in exchanged records.
#include <winplat/pointer_keys.h>

#include <gtest/gtest.h>

#include <array>

namespace {

// Registering a block gives a key that is neither zero nor all ones. The key resolves only for
// reads that fit the block's registered size; after release it resolves to nothing and a size of
// zero.
TEST(PointerKeys, KeyGivesBackItsBlockForReadsThatFit) {
  std::array<unsigned char, 16> block{};
  const DWORD key = winplat::register_pointer_key(block.data(), block.size());
  EXPECT_NE(key, 0u);
  EXPECT_NE(key, 0xFFFFFFFFu);
  EXPECT_EQ(winplat::pointer_of_key(key, 16), block.data());
  EXPECT_EQ(winplat::pointer_of_key(key, 17), nullptr);  // more than the block holds
  EXPECT_EQ(winplat::size_of_key(key), 16u);
  winplat::release_pointer_key(key);
  EXPECT_EQ(winplat::pointer_of_key(key, 1), nullptr);
  EXPECT_EQ(winplat::size_of_key(key), 0u);
}

// A null block gets no key. The keys zero and all ones, like a never-issued key, give null even
// for a zero-length read.
TEST(PointerKeys, ReservedAndUnknownKeysGiveNothing) {
  EXPECT_EQ(winplat::register_pointer_key(nullptr, 8), 0u);
  EXPECT_EQ(winplat::pointer_of_key(0, 0), nullptr);
  EXPECT_EQ(winplat::pointer_of_key(0xFFFFFFFFu, 0), nullptr);
  EXPECT_EQ(winplat::pointer_of_key(0x7FFFFFFF, 0), nullptr);
  winplat::release_pointer_key(0x7FFFFFFF);  // ignored
}

TEST(PointerKeys, BlockOfKeyGivesTheBlockWithItsSize) {
  std::array<unsigned char, 12> block{};
  const DWORD key = winplat::register_pointer_key(block.data(), block.size());
  std::size_t size = 99;
  EXPECT_EQ(winplat::block_of_key(key, &size), block.data());
  EXPECT_EQ(size, 12u);
  winplat::release_pointer_key(key);
  // block_of_key sets the size to zero on every miss, including the just-released key.
  for (const DWORD unknown : {key, 0u, 1u, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    size = 99;
    EXPECT_EQ(winplat::block_of_key(unknown, &size), nullptr) << unknown;
    EXPECT_EQ(size, 0u) << unknown;
  }
}

// Registering the same address twice gives two keys, and releasing one leaves the other usable.
TEST(PointerKeys, EachRegistrationIsItsOwnKey) {
  int a = 0;
  const DWORD first = winplat::register_pointer_key(&a, sizeof a);
  const DWORD second = winplat::register_pointer_key(&a, sizeof a);
  EXPECT_NE(first, second);
  winplat::release_pointer_key(first);
  EXPECT_EQ(winplat::pointer_of_key(second, sizeof a), &a);
  winplat::release_pointer_key(second);
}

}  // namespace
