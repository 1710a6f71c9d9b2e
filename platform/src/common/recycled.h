// Memory for large, short-lived blocks: the dots of GDI bitmaps and the engine's surfaces. A
// page's bitmaps and a driver's temporaries are often megabytes each and live for one call; taken
// from the host's allocator each time, every one of them comes as fresh pages the kernel must
// fault in one by one, which costs more than the drawing done in them. Blocks given back are kept
// instead, a few and a bounded number of bytes, for the next request of about their size. A
// request that no kept block fits gives the oldest kept blocks back until the fresh block fits
// under the most the live large blocks have ever needed at once, so keeping them never raises
// the process's peak beyond that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace winplat::recycled {

// Blocks under this size come from the host's allocator and go straight back to it.
inline constexpr std::size_t kSmallest = std::size_t{256} << 10;
// Blocks of this size and more are mapped on their own in whole huge pages (2 MB), so their
// capacity is their size rounded up to a multiple of it.
inline constexpr std::size_t kHugeBlock = std::size_t{2} << 20;
// What is kept between uses: at most this many blocks and bytes, the most recently given.
inline constexpr std::size_t kKeptBlocks = 32;
inline constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

// A block of at least `bytes` bytes (a kept block is used for a request of at least four fifths
// of its size), zero-filled when asked, otherwise of whatever content; nullptr when the host
// has no memory. *capacity receives the block's own size, which give() must be passed.
void* take(std::size_t bytes, bool zeroed, std::size_t* capacity);
void give(void* block, std::size_t capacity) noexcept;

// Gives every kept block back to the host; the mark of the most live at once starts again from
// the blocks live now.
void release_kept() noexcept;

struct Counts {
  std::size_t kept_blocks = 0;
  std::size_t kept_bytes = 0;
  std::uint64_t reused = 0;  // requests served by a kept block since the process started
};
Counts counts();

template <typename T>
struct Deleter {
  std::size_t capacity = 0;
  void operator()(T* p) const noexcept { give(p, capacity); }
};

template <typename T>
using Block = std::unique_ptr<T[], Deleter<T>>;

// `count` elements of T (trivial types only); empty when the size overflows or memory is short.
template <typename T>
Block<T> make(std::size_t count, bool zeroed) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  if (count == 0 || count > SIZE_MAX / sizeof(T)) return Block<T>(nullptr, Deleter<T>{});
  std::size_t capacity = 0;
  T* p = static_cast<T*>(take(count * sizeof(T), zeroed, &capacity));
  return Block<T>(p, Deleter<T>{p != nullptr ? capacity : 0});
}

}  // namespace winplat::recycled
