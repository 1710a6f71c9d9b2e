// Memory for large, short-lived blocks: the dots of GDI bitmaps, the engine's surfaces and large
// global blocks. A page's bitmaps and a driver's temporaries are often megabytes each and live for
// one call; taken from the host's allocator each time, every one of them comes as fresh pages the
// kernel must fault in and clear, which costs more than the drawing done in them (a fault of a
// 4 KB page costs tens of microseconds on a busy virtual machine). So large blocks are made of
// whole 2 MB pages, which the kernel is asked to back with huge pages (one fault clears a whole
// page), and memory given back is kept, a bounded number of bytes, for the requests that follow:
// - a block of 2 MB and more is whole 2 MB pages of its own; a kept block serves any later one,
//   split when it is larger (the rest stays kept); when no kept block is large enough, kept
//   blocks are moved together into one (their page tables move, nothing is copied) and only the
//   pages they lack are fresh, so a page's temporaries and bitmaps of changing sizes reuse the
//   same memory however the sizes come;
// - a smaller block (from 256 KB) takes 64 KB units of a 2 MB page shared with others of its size
//   (a back-end pool block, a reduced image, a small bitmap), and its units serve the next such
//   blocks once given back.
// A request that kept memory cannot serve gives the oldest kept memory back until the fresh pages
// fit under the most the large blocks have ever needed at once, so keeping never raises the
// process's peak beyond that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace winplat::recycled {

// Blocks under this size come from the host's allocator and go straight back to it.
inline constexpr std::size_t kSmallest = std::size_t{256} << 10;
// The page large blocks are made of: blocks of this size and more are whole pages of their own.
inline constexpr std::size_t kHugeBlock = std::size_t{2} << 20;
// Blocks from kSmallest up to kLargestShared share pages, in units of kUnit.
inline constexpr std::size_t kUnit = std::size_t{64} << 10;
inline constexpr std::size_t kLargestShared = kHugeBlock - kUnit;
// What is kept between uses: at most this many bytes, the most recently given.
inline constexpr std::size_t kKeptBytes = std::size_t{32} << 20;

// A block of at least `bytes` bytes, zero-filled when asked, otherwise of whatever content;
// nullptr when the host has no memory. *capacity receives the block's own size, which give()
// must be passed.
void* take(std::size_t bytes, bool zeroed, std::size_t* capacity);
void give(void* block, std::size_t capacity) noexcept;

// Gives all kept memory back to the host; the mark of the most live at once starts again from
// the blocks live now.
void release_kept() noexcept;

struct Counts {
  std::size_t kept_blocks = 0;  // kept pieces of whole pages (a shared page is one when empty)
  std::size_t kept_bytes = 0;
  std::uint64_t reused = 0;  // requests served, wholly or in part, by memory already held
  std::uint64_t fresh_bytes = 0;  // whole pages mapped fresh since the process started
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
