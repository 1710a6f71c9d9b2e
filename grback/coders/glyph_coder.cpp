// Glyph coder: walks a glyph bitmap in the printer's orientation row by row,
// finds each row's runs a byte at a time and writes them through the run coder
// into the font store's data blocks.
//
// Runs are found with two 256-entry tables, one scanning a byte from its most
// significant bit and one from its least significant bit (a glyph turned by 180
// degrees reads its source rows backwards). For the quarter turns a coded row
// is a source column, which is first gathered into a scratch row so that the
// same byte scan serves every turn.
//
// The coder writes into an 8,192-byte buffer; each time it is full its bytes
// become a data block (in the glyph-data pool, or the spill file once the pool
// is full). Each block is stored as a list of its own and only then linked to
// the glyph's list, so that a failure at any point can give back everything
// stored so far.
#include "grback/coders/glyph_coder.h"

#include "grback/memory/channel.h"
#include "grback/memory/pool.h"
#include "grback/coders/run_coder.h"

#include <pdlgen/dlapi.h>

#include <array>
#include <cstdint>

namespace pdl {

namespace {

enum class ScanFrom { MostSignificant, LeastSignificant };

// For each byte value: the position of its first set bit times 8 plus the
// position of the last bit of the run that starts there (7 when the run reaches
// the end of the byte), positions counted from the side the scan starts from.
constexpr std::array<BYTE, 256> make_run_table(ScanFrom from) {
  std::array<BYTE, 256> table{};
  for (unsigned value = 1; value < 256; ++value) {
    auto is_set = [&](int position) {
      return from == ScanFrom::MostSignificant ? ((value >> (7 - position)) & 1u) != 0
                                               : ((value >> position) & 1u) != 0;
    };
    int first = 0;
    while (!is_set(first)) {
      ++first;
    }
    int last = first;
    while (last < 7 && is_set(last + 1)) {
      ++last;
    }
    table[value] = static_cast<BYTE>(first * 8 + last);
  }
  return table;
}

constexpr std::array<BYTE, 256> kRunsFromMostSignificant = make_run_table(ScanFrom::MostSignificant);
constexpr std::array<BYTE, 256> kRunsFromLeastSignificant = make_run_table(ScanFrom::LeastSignificant);

static_assert(kRunsFromMostSignificant[0x80] == 0 * 8 + 0 && kRunsFromMostSignificant[0x3C] == 2 * 8 + 5);
static_assert(kRunsFromMostSignificant[0x07] == 5 * 8 + 7 && kRunsFromLeastSignificant[0xE0] == 5 * 8 + 7);

// The bits of a byte at scan positions from position on.
constexpr unsigned bits_from(ScanFrom from, int position) {
  return from == ScanFrom::MostSignificant ? 0xFFu >> position : (0xFFu << position) & 0xFFu;
}

// Finds the runs of a row of byte_count bytes, fetch(k) giving its k-th byte in
// scan order, and hands each to emit(first dot, last dot); stops at the first
// result other than Coded.
template <typename Fetch, typename Emit>
GlyphCoding scan_runs(ScanFrom from, DWORD byte_count, Fetch fetch, Emit emit) {
  const auto& table = from == ScanFrom::MostSignificant ? kRunsFromMostSignificant : kRunsFromLeastSignificant;
  int run_start = -1;  // first dot of a run that goes on past the end of a byte
  for (DWORD k = 0; k < byte_count; ++k) {
    const unsigned value = fetch(k);
    const int base = static_cast<int>(k) * 8;
    int position = 0;
    while (position < 8) {
      if (run_start >= 0) {
        const unsigned clear = ~value & bits_from(from, position);
        if (clear == 0) {
          break;  // the run goes on into the next byte
        }
        const int end = table[clear] >> 3;
        if (GlyphCoding result = emit(run_start, base + end - 1); result != GlyphCoding::Coded) {
          return result;
        }
        run_start = -1;
        position = end;
      } else {
        const unsigned set = value & bits_from(from, position);
        if (set == 0) {
          break;
        }
        const int first = table[set] >> 3;
        const int last = table[set] & 7;
        if (last == 7) {
          run_start = base + first;
          break;
        }
        if (GlyphCoding result = emit(base + first, base + last); result != GlyphCoding::Coded) {
          return result;
        }
        position = last + 1;
      }
    }
  }
  if (run_start >= 0) {
    return emit(run_start, static_cast<int>(byte_count) * 8 - 1);
  }
  return GlyphCoding::Coded;
}

// The run coder with its buffer, and the glyph's list as it grows.
class GlyphWriter {
 public:
  GlyphWriter(const BlockTarget& target, BYTE* buffer) : target_(target) {
    start_run_coder(coder_, buffer, kGlyphCodingBufferSize);
  }

  GlyphCoding add(int row, int first, int last) {
    const int length = last - first + 1;
    if (length > kRunLengthMax) {
      return GlyphCoding::NotCodable;
    }
    int written = add_run(coder_, row, first, length);
    if (written == kRunBufferFull) {
      if (GlyphCoding stored = store_buffer(); stored != GlyphCoding::Coded) {
        return stored;
      }
      written = add_run(coder_, row, first, length);
    }
    return written > 0 ? GlyphCoding::Coded : GlyphCoding::NotCodable;
  }

  GlyphCoding end_row() { return end_run_row(coder_) >= 0 ? GlyphCoding::Coded : GlyphCoding::NotCodable; }

  GlyphCoding skip(int last_skipped_row, int count) {
    int written = skip_run_rows(coder_, last_skipped_row, count);
    if (written == kRunBufferFull) {
      if (GlyphCoding stored = store_buffer(); stored != GlyphCoding::Coded) {
        return stored;
      }
      written = skip_run_rows(coder_, last_skipped_row, count);
    }
    return written > 0 ? GlyphCoding::Coded : GlyphCoding::NotCodable;
  }

  // The buffer's bytes become the next block of the list; the coder starts its
  // buffer again.
  GlyphCoding store_buffer() {
    const DWORD count = count_run_bytes(coder_);
    if (count == 0) {
      return GlyphCoding::Coded;
    }
    if (length_ + count > 0xFFFFFFFFu) {
      return GlyphCoding::NotCodable;
    }
    const SHORT status_before = *target_.channel->status;
    DataBlock* block = nullptr;
    if (append_block(target_, coder_.start, count, block) == nullptr) {
      return *target_.channel->status != status_before ? GlyphCoding::WriteFailed : GlyphCoding::NoMemory;
    }
    if (tail_ == nullptr) {
      list_ = block;
    } else {
      tail_->next = block;
    }
    tail_ = block;
    length_ += count;
    restart_run_buffer(coder_);
    return GlyphCoding::Coded;
  }

  DataBlock* list() const { return list_; }
  DWORD length() const { return static_cast<DWORD>(length_); }

 private:
  const BlockTarget& target_;
  RunCoder coder_{};
  DataBlock* list_ = nullptr;
  DataBlock* tail_ = nullptr;
  std::uint64_t length_ = 0;
};

// Codes every row of the bitmap turned by rotation (NotCodable for a turn that
// is not a quarter turn), then stores what is left in the buffer.
GlyphCoding code_rows(GlyphWriter& writer, const GlyphBitmap& bitmap, WORD rotation, BYTE* scratch) {
  const DWORD row_bytes = (static_cast<DWORD>(bitmap.width) + 7) / 8;
  const DWORD columns = row_bytes * 8;
  const DWORD height = bitmap.height;
  const bool quarter_turn = rotation == 900 || rotation == 2700;
  const DWORD coded_rows = quarter_turn ? columns : height;

  auto source_row = [&](DWORD y) { return bitmap.bits + static_cast<std::size_t>(y) * row_bytes; };
  // A source column gathered into the scratch row, most significant bit first,
  // dot x of the coded row being source row x (900) or height - 1 - x (2700).
  auto gather_column = [&](DWORD column) {
    const DWORD scratch_bytes = (height + 7) / 8;
    for (DWORD k = 0; k < scratch_bytes; ++k) {
      scratch[k] = 0;
    }
    const BYTE mask = static_cast<BYTE>(0x80u >> (column % 8));
    for (DWORD y = 0; y < height; ++y) {
      if ((source_row(y)[column / 8] & mask) != 0) {
        const DWORD x = rotation == 900 ? y : height - 1 - y;
        scratch[x / 8] = static_cast<BYTE>(scratch[x / 8] | (0x80u >> (x % 8)));
      }
    }
  };

  int pending_empty = 0;
  for (DWORD r = 0; r < coded_rows; ++r) {
    const int row = static_cast<int>(r);
    bool has_runs = false;
    auto emit = [&](int first, int last) {
      if (!has_runs) {
        has_runs = true;
        if (pending_empty > 0) {
          if (GlyphCoding skipped = writer.skip(row - 1, pending_empty); skipped != GlyphCoding::Coded) {
            return skipped;
          }
          pending_empty = 0;
        }
      }
      return writer.add(row, first, last);
    };

    GlyphCoding result;
    switch (rotation) {
      case 0: {
        const BYTE* bytes = source_row(r);
        result = scan_runs(
            ScanFrom::MostSignificant, row_bytes, [&](DWORD k) { return bytes[k]; }, emit);
        break;
      }
      case 1800: {
        const BYTE* bytes = source_row(height - 1 - r);
        result = scan_runs(
            ScanFrom::LeastSignificant, row_bytes, [&](DWORD k) { return bytes[row_bytes - 1 - k]; }, emit);
        break;
      }
      case 900:
      case 2700:
        gather_column(rotation == 900 ? columns - 1 - r : r);
        result = scan_runs(
            ScanFrom::MostSignificant, (height + 7) / 8, [&](DWORD k) { return scratch[k]; }, emit);
        break;
      default:
        return GlyphCoding::NotCodable;
    }
    if (result != GlyphCoding::Coded) {
      return result;
    }
    if (has_runs) {
      if (GlyphCoding ended = writer.end_row(); ended != GlyphCoding::Coded) {
        return ended;
      }
    } else {
      ++pending_empty;
    }
  }
  // Empty rows at the bottom are written too, so the list covers the whole
  // glyph.
  if (pending_empty > 0) {
    if (GlyphCoding skipped = writer.skip(static_cast<int>(coded_rows) - 1, pending_empty);
        skipped != GlyphCoding::Coded) {
      return skipped;
    }
  }
  return writer.store_buffer();
}

}  // namespace

// ---- Exported to the rest of the back end
// ---------------------------------------------

void discard_glyph_data(DataBlock* list) {
  for (DataBlock* block = list; block != nullptr; block = block->next) {
    if (block->in_file == 0 && block->data != nullptr) {
      pool_free(block->data);
      block->data = nullptr;
    }
  }
  discard_list(list);
}

GlyphCoding code_glyph(const BlockTarget& target, const GlyphBitmap& bitmap, WORD rotation, DataBlock*& list,
                       DWORD& length) {
  list = nullptr;
  length = 0;
  if (target.channel == nullptr || target.channel->status == nullptr) {
    return GlyphCoding::NotCodable;
  }
  const DWORD row_bytes = (static_cast<DWORD>(bitmap.width) + 7) / 8;
  if (row_bytes * bitmap.height == 0) {
    return GlyphCoding::Coded;
  }
  if (bitmap.bits == nullptr) {
    return GlyphCoding::NotCodable;
  }

  const PoolKey general_pool = target.channel->general_pool;
  auto* buffer = static_cast<BYTE*>(pool_allocate(general_pool, kGlyphCodingBufferSize));
  if (buffer == nullptr) {
    return GlyphCoding::NoMemory;
  }
  BYTE* scratch = nullptr;
  if (rotation == 900 || rotation == 2700) {
    scratch = static_cast<BYTE*>(pool_allocate(general_pool, (static_cast<DWORD>(bitmap.height) + 7) / 8));
    if (scratch == nullptr) {
      pool_free(buffer);
      return GlyphCoding::NoMemory;
    }
  }

  GlyphWriter writer(target, buffer);
  const GlyphCoding result = code_rows(writer, bitmap, rotation, scratch);
  if (scratch != nullptr) {
    pool_free(scratch);
  }
  pool_free(buffer);

  if (result != GlyphCoding::Coded) {
    discard_glyph_data(writer.list());
    return result;
  }
  list = writer.list();
  length = writer.length();
  return GlyphCoding::Coded;
}

}  // namespace pdl
