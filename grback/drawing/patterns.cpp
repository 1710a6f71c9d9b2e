// Fill patterns: accepting a brush's pattern, turning it into the printer's orientation,
// coding it, and finding or creating the page's record for it.
//
// A record is shared by comparing coded bytes, and those of an older record may have gone
// to the page's spill file; reading them back can fail. Such a record is then taken as a
// different pattern: storing the pattern once more costs a little memory and a second
// download, where taking an unread record as equal could print the wrong pattern.
#include "grback/drawing/patterns.h"

#include "grback/memory/channel.h"
#include "grback/page/object_costs.h"
#include "grback/memory/pool.h"
#include "grback/coders/row_coder.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace pdl {

namespace {

constexpr WORD kMonochromeBrush = 2;
constexpr WORD kColourBrush = 3;
constexpr WORD kHighestOrientation = 3;

// What a brush's pattern is, when it is one the printer takes.
struct PatternForm {
  BYTE colour_flag;
  WORD size;
  WORD raw_length;
};

bool is_pattern_size(WORD size) { return size == 16 || size == 32 || size == 64; }

std::size_t raw_length_of(BYTE colour_flag, WORD size) {
  const std::size_t dots = std::size_t{size} * size;
  return colour_flag == kPatternColour ? 3 * dots : dots / 8;
}

// False for a brush that carries no pattern the printer takes. A monochrome brush's bits
// per dot are not looked at: its pattern is always one bit deep.
bool describe_pattern(const DLBRUSH& brush, PatternForm& form) {
  if (brush.pBits == nullptr || !is_pattern_size(brush.wPatternSize)) {
    return false;
  }
  if (brush.wKind == kMonochromeBrush || (brush.wKind == kColourBrush && brush.wBitsPerDot == 1)) {
    form.colour_flag = kPatternOneBit;
  } else if (brush.wKind == kColourBrush && brush.wBitsPerDot == 24) {
    form.colour_flag = kPatternColour;
  } else {
    return false;
  }
  form.size = brush.wPatternSize;
  // At most 3 x 64 x 64 bytes, well inside the coder's 16-bit lengths.
  form.raw_length = static_cast<WORD>(raw_length_of(form.colour_flag, form.size));
  return true;
}

// The source dot that lands on dot (x, y) of the turned square: the inverse of the point
// transform, whose square is n dots wide and high.
void source_dot(WORD orientation, std::size_t n, std::size_t x, std::size_t y, std::size_t& source_x,
                std::size_t& source_y) {
  switch (orientation) {
    case 1:
      source_x = n - 1 - y;
      source_y = x;
      break;
    case 2:
      source_x = n - 1 - x;
      source_y = n - 1 - y;
      break;
    case 3:
      source_x = y;
      source_y = n - 1 - x;
      break;
    default:
      source_x = x;
      source_y = y;
      break;
  }
}

bool can_rotate(std::span<const BYTE> source, std::span<BYTE> destination, std::size_t raw_length,
                WORD orientation) {
  return orientation <= kHighestOrientation && raw_length != 0 && source.size() >= raw_length &&
         destination.size() >= raw_length;
}

// A temporary buffer from one of the page's pools, given back however the call ends.
class PoolBuffer {
 public:
  PoolBuffer(PoolKey pool, DWORD length) : bytes_(static_cast<BYTE*>(pool_allocate(pool, length))) {}
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;
  ~PoolBuffer() {
    if (bytes_ != nullptr) {
      pool_free(bytes_);
    }
  }
  BYTE* get() const { return bytes_; }

 private:
  BYTE* bytes_;
};

// The pattern still fills its object with colours only, but the page is no longer what
// was drawn, so the job learns of it as of any other shortage.
PatternRecord* out_of_memory(BandTable& table) {
  if (table.channel->status != nullptr && *table.channel->status == DL_OK) {
    *table.channel->status = DL_ERR_NOMEM;
  }
  return nullptr;
}

// The record's stored bytes against the new code, block by block; bytes that cannot be
// read back count as different.
bool has_coded_bytes(BandTable& table, const PatternRecord& record, const BYTE* code, WORD length) {
  if (list_length(record.coded) != length) {
    return false;
  }
  DWORD at = 0;
  for (const DataBlock* block = record.coded; block != nullptr; block = block->next) {
    if (block->length == 0) {
      continue;
    }
    BYTE* stored = read_block(*table.channel, Store::Page, block);
    if (stored == nullptr) {
      return false;
    }
    const bool same = std::memcmp(stored, code + at, block->length) == 0;
    free_block_copy(block, stored);
    if (!same) {
      return false;
    }
    at += block->length;
  }
  return true;
}

PatternRecord* find_record(BandTable& table, const PatternForm& form, const BYTE* code, WORD length) {
  for (PatternRecord* record = table.patterns; record != nullptr; record = record->next) {
    if (record->colour_flag == form.colour_flag && record->size == form.size && record->coded_length == length &&
        (length == 0 || has_coded_bytes(table, *record, code, length))) {
      return record;
    }
  }
  return nullptr;
}

PatternRecord* push_record(BandTable& table, const PatternForm& form, const BYTE* code, WORD length) {
  void* memory = pool_allocate(table.node_pool, sizeof(PatternRecord));
  if (memory == nullptr) {
    return out_of_memory(table);
  }
  DataBlock* list = nullptr;
  if (length != 0 && append_block(table.object_data, code, length, list) == nullptr) {
    pool_free(memory);
    // A spill file that failed has already set its own status; this adds a missing block
    // record, which is a shortage of memory.
    return out_of_memory(table);
  }
  const PatternDepth depth = form.colour_flag == kPatternColour ? PatternDepth::Colour : PatternDepth::OneBit;
  auto* record = new (memory) PatternRecord{};
  record->cost = pattern_cost(depth);
  record->colour_flag = form.colour_flag;
  record->size = static_cast<BYTE>(form.size);
  record->coded_length = length;
  record->coded = list;
  record->next = table.patterns;
  table.patterns = record;
  return record;
}

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

bool rotate_one_bit_pattern(std::span<const BYTE> source, WORD size, std::span<BYTE> destination, WORD orientation) {
  const std::size_t n = size;
  if (n % 8 != 0 || !can_rotate(source, destination, raw_length_of(kPatternOneBit, size), orientation)) {
    return false;
  }
  const std::size_t row_bytes = n / 8;
  for (std::size_t y = 0; y < n; ++y) {
    for (std::size_t x_byte = 0; x_byte < row_bytes; ++x_byte) {
      BYTE packed = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        std::size_t source_x = 0;
        std::size_t source_y = 0;
        source_dot(orientation, n, x_byte * 8 + bit, y, source_x, source_y);
        const BYTE from = source[source_y * row_bytes + source_x / 8];
        if ((from & (0x80u >> (source_x % 8))) != 0) {
          packed = static_cast<BYTE>(packed | (0x80u >> bit));
        }
      }
      destination[y * row_bytes + x_byte] = packed;
    }
  }
  return true;
}

bool rotate_colour_pattern(std::span<const BYTE> source, WORD size, std::span<BYTE> destination, WORD orientation) {
  const std::size_t n = size;
  if (!can_rotate(source, destination, raw_length_of(kPatternColour, size), orientation)) {
    return false;
  }
  const std::size_t row_bytes = 3 * n;
  for (std::size_t y = 0; y < n; ++y) {
    for (std::size_t x = 0; x < n; ++x) {
      std::size_t source_x = 0;
      std::size_t source_y = 0;
      source_dot(orientation, n, x, y, source_x, source_y);
      std::memcpy(&destination[y * row_bytes + 3 * x], &source[source_y * row_bytes + 3 * source_x], 3);
    }
  }
  return true;
}

PatternRecord* intern_pattern(BandTable& table, const DLBRUSH* brush) {
  PatternForm form{};
  if (brush == nullptr || table.bands == nullptr || table.channel == nullptr || !describe_pattern(*brush, form)) {
    return nullptr;
  }

  // The printer fills in its own orientation, so the pattern is turned with the page.
  const std::span<const BYTE> bits(brush->pBits, form.raw_length);
  PoolBuffer turned(table.node_pool, table.orientation != 0 ? form.raw_length : 0);
  const BYTE* raw = brush->pBits;
  if (table.orientation != 0) {
    if (turned.get() == nullptr) {
      return out_of_memory(table);
    }
    const std::span<BYTE> destination(turned.get(), form.raw_length);
    const bool rotated = form.colour_flag == kPatternColour
                             ? rotate_colour_pattern(bits, form.size, destination, table.orientation)
                             : rotate_one_bit_pattern(bits, form.size, destination, table.orientation);
    if (!rotated) {
      return nullptr;
    }
    raw = turned.get();
  }

  // The whole pattern is one row to the coder; its zero bytes at the end cost nothing, so
  // an empty pattern codes to no bytes at all.
  PoolBuffer code(table.node_pool, row_code_bound(form.raw_length));
  if (code.get() == nullptr) {
    return out_of_memory(table);
  }
  const auto length = static_cast<WORD>(ImgRowEncode(raw, form.raw_length, code.get()));

  if (PatternRecord* record = find_record(table, form, code.get(), length)) {
    return record;
  }
  return push_record(table, form, code.get(), length);
}

}  // namespace pdl
