// The engine's composition of bitmaps: copies, stretches and raster operations between engine
// bitmaps, and erasing. Every caller (the Eng* calls here, the GDI's blits, the printer DCs'
// fallbacks) goes through compose(), so there is one reading of every format and one truth table.
//
// Pixel values travel in the destination's own form: a source value is translated once (by table,
// by palette form, or as it is) and then meets the pattern and the destination bit by bit.
#include "eng/blit.h"

#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace winplat::eng {

namespace {

// Run-length bitmaps larger than this are refused: some compositions decode them whole.
constexpr std::int64_t largest_decoded_dots = std::int64_t{1} << 26;

ULONG bits_of(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: case BMF_4RLE: return 4;
    case BMF_8BPP: case BMF_8RLE: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

bool is_indexed(ULONG format) { return bits_of(format) != 0 && bits_of(format) <= 8; }
bool is_rle(ULONG format) { return format == BMF_4RLE || format == BMF_8RLE; }

ULONG value_mask(ULONG format) {
  const ULONG bits = bits_of(format);
  return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The per-dot loop's reads, writes and translations: kept inline there whatever else calls them,
// as a call a dot costs it several times over.
[[gnu::always_inline]] inline ULONG read_value(const Pixels& p, std::int64_t x, std::int64_t y) {
  const BYTE* row = p.scan0 + static_cast<std::ptrdiff_t>(y) * p.delta;
  const auto i = static_cast<std::size_t>(x);
  switch (p.format) {
    case BMF_1BPP: return (row[i >> 3] >> (7 - (i & 7))) & 1u;
    case BMF_4BPP: return (row[i >> 1] >> ((i & 1) != 0 ? 0 : 4)) & 0xFu;
    case BMF_8BPP: return row[i];
    case BMF_16BPP: return row[2 * i] | (static_cast<ULONG>(row[2 * i + 1]) << 8);
    case BMF_24BPP:
      return row[3 * i] | (static_cast<ULONG>(row[3 * i + 1]) << 8) | (static_cast<ULONG>(row[3 * i + 2]) << 16);
    default: {
      ULONG v = 0;
      std::memcpy(&v, row + 4 * i, 4);
      return v;
    }
  }
}

[[gnu::always_inline]] inline void write_value(const Pixels& p, std::int64_t x, std::int64_t y, ULONG v) {
  BYTE* row = p.scan0 + static_cast<std::ptrdiff_t>(y) * p.delta;
  const auto i = static_cast<std::size_t>(x);
  switch (p.format) {
    case BMF_1BPP: {
      const BYTE bit = static_cast<BYTE>(0x80u >> (i & 7));
      row[i >> 3] = static_cast<BYTE>((v & 1) != 0 ? row[i >> 3] | bit : row[i >> 3] & ~bit);
      break;
    }
    case BMF_4BPP: {
      BYTE& b = row[i >> 1];
      b = (i & 1) != 0 ? static_cast<BYTE>((b & 0xF0) | (v & 0xF)) : static_cast<BYTE>((b & 0x0F) | ((v & 0xF) << 4));
      break;
    }
    case BMF_8BPP: row[i] = static_cast<BYTE>(v); break;
    case BMF_16BPP:
      row[2 * i] = static_cast<BYTE>(v);
      row[2 * i + 1] = static_cast<BYTE>(v >> 8);
      break;
    case BMF_24BPP:
      row[3 * i] = static_cast<BYTE>(v);
      row[3 * i + 1] = static_cast<BYTE>(v >> 8);
      row[3 * i + 2] = static_cast<BYTE>(v >> 16);
      break;
    default: std::memcpy(row + 4 * i, &v, 4); break;
  }
}

// Run-length data decoded a row at a time, as the runs go (bottom row first). Each row the data
// reaches is handed to row(top_row_index) once it is complete, with `values` and `covered` (the
// source's width each) holding its dots and marking those the data set; a row the data skips
// has no dot set and is not handed on.
template <class Row>
void decode_rle_rows(const Pixels& rle, std::vector<BYTE>& values, std::vector<BYTE>& covered, Row row) {
  const std::int64_t w = rle.width, h = rle.height;
  const bool four = rle.format == BMF_4RLE;
  const BYTE* d = rle.data;
  const std::size_t n = rle.data == nullptr ? 0 : rle.data_bytes;
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom, as the runs do
  bool touched = false;
  const auto put = [&](BYTE v) {
    if (x < w && y < h) {
      values[static_cast<std::size_t>(x)] = v;
      covered[static_cast<std::size_t>(x)] = 1;
      touched = true;
    }
    ++x;
  };
  const auto finish_row = [&] {
    if (!touched) return;
    row(h - 1 - y);
    std::fill(values.begin(), values.end(), BYTE{0});
    std::fill(covered.begin(), covered.end(), BYTE{0});
    touched = false;
  };
  std::size_t i = 0;
  while (i + 1 < n && y < h) {
    const BYTE count = d[i], second = d[i + 1];
    i += 2;
    if (count > 0) {
      for (unsigned k = 0; k < count && x < w; ++k) put(four ? ((k & 1) != 0 ? second & 0xF : second >> 4) : second);
      continue;
    }
    if (second == 0) {  // end of line
      finish_row();
      x = 0;
      ++y;
    } else if (second == 1) {  // end of bitmap
      break;
    } else if (second == 2) {  // delta: right and up
      if (i + 1 >= n) break;
      if (d[i + 1] != 0) finish_row();
      x += d[i];
      y += d[i + 1];
      i += 2;
    } else {  // an absolute run, padded to a 16-bit boundary; a truncated one gives what it has
      const std::size_t bytes = four ? (second + 1u) / 2 : second;
      for (unsigned k = 0; k < second; ++k) {
        const std::size_t at = i + (four ? k / 2 : k);
        if (at >= n) break;
        put(four ? ((k & 1) != 0 ? d[at] & 0xF : d[at] >> 4) : d[at]);
      }
      i += (bytes + 1) & ~std::size_t{1};
    }
  }
  finish_row();
}

// Run-length data decoded whole into one byte a dot, top row first, with the dots the data set:
// the others (skipped by a delta, or never reached) leave the destination alone.
struct Decoded {
  std::vector<BYTE> values;
  std::vector<BYTE> covered;
  Pixels pixels;
};

bool decode_rle(const Pixels& rle, Decoded& out) {
  const std::int64_t w = rle.width, h = rle.height;
  if (w * h > largest_decoded_dots) return false;
  std::vector<BYTE> row_values, row_covered;
  try {
    out.values.assign(static_cast<std::size_t>(w * h), 0);
    out.covered.assign(static_cast<std::size_t>(w * h), 0);
    row_values.assign(static_cast<std::size_t>(w), 0);
    row_covered.assign(static_cast<std::size_t>(w), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  out.pixels = Pixels{out.values.data(), static_cast<LONG>(w), rle.width, rle.height, BMF_8BPP, nullptr, 0};
  decode_rle_rows(rle, row_values, row_covered, [&](std::int64_t top) {
    const auto at = static_cast<std::ptrdiff_t>(top * w);
    std::copy(row_values.begin(), row_values.end(), out.values.begin() + at);
    std::copy(row_covered.begin(), row_covered.end(), out.covered.begin() + at);
  });
  return true;
}

// How far a rop3's result depends on each operand: it reads the source when swapping the source
// bit changes the result, and so on.
bool uses(ULONG rop3, unsigned operand_bit) {
  for (unsigned k = 0; k < 8; ++k) {
    if ((k & operand_bit) == 0 && (((rop3 >> k) ^ (rop3 >> (k | operand_bit))) & 1) != 0) return true;
  }
  return false;
}

ULONG apply_rop3(ULONG rop3, ULONG p, ULONG s, ULONG d) {
  switch (rop3) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    default: break;
  }
  // Bit k of the rop3 is the result for pattern bit (k >> 2), source bit (k >> 1) & 1 and
  // destination bit k & 1.
  ULONG result = 0;
  for (unsigned k = 0; k < 8; ++k) {
    if (((rop3 >> k) & 1) == 0) continue;
    result |= ((k & 4) != 0 ? p : ~p) & ((k & 2) != 0 ? s : ~s) & ((k & 1) != 0 ? d : ~d);
  }
  return result;
}

[[gnu::always_inline]] inline ULONG translate(const Colours* c, ULONG raw) {
  if (c == nullptr) return raw;
  switch (c->kind) {
    case Colours::Kind::Same: return raw;
    case Colours::Kind::Table: return raw < c->table.size() ? c->table[raw] : 0;
    case Colours::Kind::Convert: return value_of_rgb(c->to, rgb_of_value(c->from, raw));
    case Colours::Kind::TwoColour: return (raw & 0xFFFFFF) == 0 ? c->pair[0] : c->pair[1];
  }
  return raw;
}

// A normalised span of one axis and whether it runs backwards.
struct Span {
  std::int64_t start = 0;
  std::int64_t size = 0;
  bool reversed = false;
};

Span span_of(LONG a, LONG b) {
  return a <= b ? Span{a, static_cast<std::int64_t>(b) - a, false} : Span{b, static_cast<std::int64_t>(a) - b, true};
}

// The source dot (offset from the source span's start) for target offset j of `target` dots:
// the dot whose centre is nearest the target dot's centre.
std::int64_t nearest(std::int64_t j, std::int64_t target, std::int64_t source) {
  using wide = unsigned __int128;
  return static_cast<std::int64_t>((static_cast<wide>(2 * j + 1) * static_cast<wide>(source)) /
                                   (static_cast<wide>(2) * static_cast<wide>(target)));
}

std::int64_t box_start(std::int64_t j, std::int64_t target, std::int64_t source) {
  using wide = unsigned __int128;
  return static_cast<std::int64_t>((static_cast<wide>(j) * static_cast<wide>(source)) / static_cast<wide>(target));
}

struct Axis {
  Span target;
  Span source;
  bool mirrored = false;
  bool stretched = false;
  // The source offset of target dot t (an absolute coordinate).
  std::int64_t sample(std::int64_t t) const {
    std::int64_t j = t - target.start;
    if (mirrored) j = target.size - 1 - j;
    return source.start + (stretched ? nearest(j, target.size, source.size) : j);
  }
  // HALFTONE's box: [first, last) of source offsets for target dot t.
  void box(std::int64_t t, std::int64_t& first, std::int64_t& last) const {
    std::int64_t j = t - target.start;
    if (mirrored) j = target.size - 1 - j;
    first = source.start + box_start(j, target.size, source.size);
    last = std::max(first + 1, source.start + box_start(j + 1, target.size, source.size));
  }
};

bool inside(const Pixels& p, std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < p.width && y < p.height; }

// ---- One colour channel of a bit-field form ----------------------------------------------------
// The per-dot and the row-wise translations both go through these, so they cannot disagree.

int shift_of(FLONG mask) {
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  return shift;
}

// A channel's level (the masked bits moved down) as a part 0..255; `top` is the mask moved down.
ULONG part_of_level(std::uint64_t level, std::uint64_t top) { return static_cast<ULONG>((level * 255 + top / 2) / top); }

ULONG part_of_value(FLONG mask, ULONG value) {
  if (mask == 0) return 0;
  const int shift = shift_of(mask);
  return part_of_level((value & mask) >> shift, std::uint64_t{mask} >> shift);
}

// A part 0..255 as the channel's bits in place.
ULONG value_of_part(FLONG mask, ULONG part) {
  if (mask == 0) return 0;
  const int shift = shift_of(mask);
  const std::uint64_t top = std::uint64_t{mask} >> shift;
  return static_cast<ULONG>(((part * top + 127) / 255) << shift) & mask;
}

// ---- The row-wise composition ------------------------------------------------------------------
// A plain source copy (SRCCOPY, any clip, the nearest dot when stretched), the same through a mask
// that keeps the destination where it does not copy, a copy of run-length data (only the dots it
// sets) and a fill that reads neither source nor destination are the common cases of every
// driver's temporaries: they read, translate and write a row at a time instead of taking each dot
// through the raster operation, and leave exactly the dots the per-dot loop leaves.

bool row_copy_on = true;

// Source values into target values, a row at a time; the same values as translate() cut to the
// target's bits.
class RowTranslation {
 public:
  void init(const Colours* c, ULONG dest_bits) {
    dest_bits_ = dest_bits;
    colours_ = c;
    if (c == nullptr || c->kind != Colours::Kind::Convert) return;
    if (c->from.mode == PAL_BITFIELDS) {
      for (int k = 0; k < 3; ++k) {
        Channel& ch = from_[k];
        ch.mask = c->from.masks[k];
        if (ch.mask == 0) continue;
        ch.shift = shift_of(ch.mask);
        const std::uint64_t top = std::uint64_t{ch.mask} >> ch.shift;
        // Narrow fields (every 16-bit form, 10-bit ones) by table; wider ones by the formula.
        if (top > 0xFFFF) continue;
        ch.parts.resize(static_cast<std::size_t>(top) + 1);
        for (std::uint64_t level = 0; level <= top; ++level) {
          ch.parts[level] = static_cast<BYTE>(part_of_level(level, top));
        }
      }
    }
    if (c->to.mode == PAL_BITFIELDS) {
      for (int k = 0; k < 3; ++k) {
        for (ULONG part = 0; part < 256; ++part) to_[k][part] = value_of_part(c->to.masks[k], part);
      }
    }
  }

  void run(ULONG* v, std::size_t n) const {
    const Colours* c = colours_;
    if (c == nullptr || c->kind == Colours::Kind::Same) {
      for (std::size_t i = 0; i < n; ++i) v[i] &= dest_bits_;
      return;
    }
    switch (c->kind) {
      case Colours::Kind::Table: {
        const std::size_t size = c->table.size();
        for (std::size_t i = 0; i < n; ++i) v[i] = (v[i] < size ? c->table[v[i]] : 0) & dest_bits_;
        return;
      }
      case Colours::Kind::TwoColour:
        for (std::size_t i = 0; i < n; ++i) v[i] = ((v[i] & 0xFFFFFF) == 0 ? c->pair[0] : c->pair[1]) & dest_bits_;
        return;
      default: break;
    }
    // The forms a driver's temporaries meet most, without asking the forms at every dot.
    const ULONG from = c->from.mode, to = c->to.mode;
    const bool from_plain = from != PAL_BGR && from != PAL_BITFIELDS;
    const bool to_plain = to != PAL_BGR && to != PAL_BITFIELDS;
    if ((from == PAL_BGR && to_plain) || (from_plain && to == PAL_BGR)) {
      for (std::size_t i = 0; i < n; ++i) v[i] = swap_red_blue(v[i]) & dest_bits_;
      return;
    }
    if (from_plain && to_plain) {
      for (std::size_t i = 0; i < n; ++i) v[i] &= 0xFFFFFF & dest_bits_;
      return;
    }
    for (std::size_t i = 0; i < n; ++i) v[i] = to_value(to_rgb(v[i])) & dest_bits_;
  }

 private:
  struct Channel {
    FLONG mask = 0;
    int shift = 0;
    std::vector<BYTE> parts;  // by level; empty: computed
  };

  ULONG part(const Channel& ch, ULONG value) const {
    if (ch.mask == 0) return 0;
    const ULONG level = (value & ch.mask) >> ch.shift;
    return ch.parts.empty() ? part_of_level(level, std::uint64_t{ch.mask} >> ch.shift) : ch.parts[level];
  }
  static ULONG swap_red_blue(ULONG value) { return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF); }
  ULONG to_rgb(ULONG value) const {
    switch (colours_->from.mode) {
      case PAL_BGR: return swap_red_blue(value);
      case PAL_BITFIELDS: return part(from_[0], value) | (part(from_[1], value) << 8) | (part(from_[2], value) << 16);
      default: return value & 0xFFFFFF;
    }
  }
  ULONG to_value(ULONG rgb) const {
    switch (colours_->to.mode) {
      case PAL_BGR: return swap_red_blue(rgb);
      case PAL_BITFIELDS: return to_[0][rgb & 0xFF] | to_[1][(rgb >> 8) & 0xFF] | to_[2][(rgb >> 16) & 0xFF];
      default: return rgb & 0xFFFFFF;
    }
  }

  const Colours* colours_ = nullptr;
  ULONG dest_bits_ = 0;
  Channel from_[3];
  ULONG to_[3][256] = {};
};

// Source dots of one row into values: contiguous from `first`, or at the given columns.
void read_row(const Pixels& p, std::int64_t y, std::int64_t first, const std::int64_t* columns, std::size_t n,
              ULONG* out) {
  const BYTE* row = p.scan0 + static_cast<std::ptrdiff_t>(y) * p.delta;
  const auto at = [&](std::size_t i) {
    return static_cast<std::size_t>(columns != nullptr ? columns[i] : first + static_cast<std::int64_t>(i));
  };
  switch (p.format) {
    case BMF_8BPP:
      for (std::size_t i = 0; i < n; ++i) out[i] = row[at(i)];
      break;
    case BMF_16BPP:
      for (std::size_t i = 0; i < n; ++i) {
        const BYTE* q = row + 2 * at(i);
        out[i] = q[0] | (static_cast<ULONG>(q[1]) << 8);
      }
      break;
    case BMF_24BPP:
      for (std::size_t i = 0; i < n; ++i) {
        const BYTE* q = row + 3 * at(i);
        out[i] = q[0] | (static_cast<ULONG>(q[1]) << 8) | (static_cast<ULONG>(q[2]) << 16);
      }
      break;
    case BMF_32BPP:
      for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i], row + 4 * at(i), 4);
      break;
    default:  // dots smaller than a byte
      for (std::size_t i = 0; i < n; ++i) out[i] = read_value(p, static_cast<std::int64_t>(at(i)), y);
      break;
  }
}

// Values into a row from `first`.
void write_row(const Pixels& p, std::int64_t y, std::int64_t first, const ULONG* values, std::size_t n) {
  BYTE* row = p.scan0 + static_cast<std::ptrdiff_t>(y) * p.delta;
  const auto x = static_cast<std::size_t>(first);
  switch (p.format) {
    case BMF_8BPP:
      for (std::size_t i = 0; i < n; ++i) row[x + i] = static_cast<BYTE>(values[i]);
      break;
    case BMF_16BPP:
      for (std::size_t i = 0; i < n; ++i) {
        BYTE* q = row + 2 * (x + i);
        q[0] = static_cast<BYTE>(values[i]);
        q[1] = static_cast<BYTE>(values[i] >> 8);
      }
      break;
    case BMF_24BPP: {
      // Four bytes a dot, each dot's fourth byte the next one's first, written over in turn;
      // the last dot three, so that nothing past the run is touched.
      BYTE* q = row + 3 * x;
      for (std::size_t i = 0; i + 1 < n; ++i, q += 3) std::memcpy(q, &values[i], 4);
      if (n != 0) {
        q[0] = static_cast<BYTE>(values[n - 1]);
        q[1] = static_cast<BYTE>(values[n - 1] >> 8);
        q[2] = static_cast<BYTE>(values[n - 1] >> 16);
      }
      break;
    }
    case BMF_32BPP: std::memcpy(row + 4 * x, values, 4 * n); break;
    default:  // dots smaller than a byte
      for (std::size_t i = 0; i < n; ++i) write_value(p, first + static_cast<std::int64_t>(i), y, values[i]);
      break;
  }
}

// The bytes a bitmap's rows cover, whichever way they run.
std::pair<const BYTE*, const BYTE*> extent(const Pixels& p) {
  const std::ptrdiff_t delta = p.delta;
  const std::ptrdiff_t span = (p.height - 1) * delta;
  const BYTE* first = p.scan0 + std::min<std::ptrdiff_t>(0, span);
  const BYTE* last = p.scan0 + std::max<std::ptrdiff_t>(0, span) + (delta < 0 ? -delta : delta);
  return {first, last};
}

bool overlap(const Pixels& a, const Pixels& b) {
  const auto [a0, a1] = extent(a);
  const auto [b0, b1] = extent(b);
  return std::less<const BYTE*>{}(a0, b1) && std::less<const BYTE*>{}(b0, a1);
}

// What a row-wise copy reads beside the source: a mask that picks, dot by dot, between the copy
// (0xCC) and keeping the destination (0xAA), and the dots run-length data set.
struct RowCopy {
  const Pixels* source = nullptr;
  const Colours* colours = nullptr;
  const Pixels* mask = nullptr;
  POINTL mask_origin{0, 0};
  bool copy_where_set = true;  // the mask's 1 dots take the source (0xAACC), or its 0 dots (0xCCAA)
  bool run_length = false;     // only the dots the covered rows mark are written
};

// The bits of a 1-bit mask row from bit `first` on as `n` bytes of 0 or 1 (inverted with
// `invert`), whole mask bytes at a time where the bits start on a byte.
void mask_bytes(const BYTE* bits, std::size_t first, std::size_t n, bool invert, BYTE* out) {
  static const auto spread = [] {
    std::array<std::uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
      std::uint64_t v = 0;
      for (unsigned k = 0; k < 8; ++k) v |= std::uint64_t{(b >> (7 - k)) & 1u} << (8 * k);  // the first dot in byte 0
      t[b] = v;
    }
    return t;
  }();
  const BYTE flip = invert ? 1 : 0;
  const auto one = [&](std::size_t i) {
    const std::size_t mx = first + i;
    out[i] = static_cast<BYTE>(((bits[mx >> 3] >> (7 - (mx & 7))) & 1) ^ flip);
  };
  std::size_t i = 0;
  for (; i < n && ((first + i) & 7) != 0; ++i) one(i);
  const std::uint64_t flips = invert ? 0x0101010101010101ull : 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t v = spread[bits[(first + i) >> 3]] ^ flips;
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; ++i) one(i);
}

// The first index from `i` below `n` whose byte (0 or 1) is not `value`, or n; eight bytes a step.
std::size_t next_run_edge(const BYTE* take, std::size_t i, std::size_t n, BYTE value) {
  const std::uint64_t same = value != 0 ? 0x0101010101010101ull : 0;
  while (i + 8 <= n) {
    std::uint64_t word = 0;
    std::memcpy(&word, take + i, 8);
    if (word != same) break;
    i += 8;
  }
  while (i < n && take[i] == value) ++i;
  return i;
}

// The row copy: prepared once, then a span of each target rectangle (the target dots whose source
// dot lies inside the source) and the target rows over it.
class RowCopier {
 public:
  struct Span {
    std::int64_t first = 0, last = 0;  // target columns [first, last)
    std::int64_t sx0 = 0;              // the source column under `first` when unstretched
    std::vector<std::int64_t> columns;  // stretched: the source column of each target column
  };

  // False, having touched nothing, when it does not apply.
  bool init(const Pixels& target, const RowCopy& job, const Axis& ax, const Axis& ay) {
    const Pixels& source = *job.source;
    if (is_rle(source.format) || bits_of(source.format) == 0 || bits_of(target.format) == 0) return false;
    // A copy within one bitmap reads dots the per-dot order has already written; that order stays.
    if (overlap(source, target) || (job.mask != nullptr && overlap(*job.mask, target))) return false;
    try {
      translation_.init(job.colours, value_mask(target.format));
      values_.resize(static_cast<std::size_t>(target.width));
      if (job.mask != nullptr || job.run_length) take_.resize(static_cast<std::size_t>(target.width));
    } catch (const std::bad_alloc&) {
      return false;
    }
    target_ = &target;
    job_ = &job;
    ax_ = &ax;
    ay_ = &ay;
    // The same format as it is, whole bytes a dot, unstretched: the bytes as they are.
    bytes_ = (job.colours == nullptr || job.colours->kind == Colours::Kind::Same) && source.format == target.format &&
             bits_of(target.format) >= 8 && !ax.stretched;
    return true;
  }

  // The span of a target rectangle, false when it is empty; a stretch needs the span's columns
  // reserved for the target's width.
  bool span(const RECTL& r, Span& out) const {
    const Axis& ax = *ax_;
    const std::int64_t width = job_->source->width;
    out.first = r.left, out.last = r.right;
    // One run, as the nearest source dot moves monotonically along a row (either way when
    // mirrored).
    if (ax.stretched) {
      out.columns.resize(static_cast<std::size_t>(r.right - r.left));  // within the reserved width
      for (std::int64_t x = r.left; x < r.right; ++x) out.columns[static_cast<std::size_t>(x - r.left)] = ax.sample(x);
      const auto valid = [&](std::int64_t x) {
        const std::int64_t sx = out.columns[static_cast<std::size_t>(x - r.left)];
        return sx >= 0 && sx < width;
      };
      while (out.first < out.last && !valid(out.first)) ++out.first;
      while (out.last > out.first && !valid(out.last - 1)) --out.last;
      out.columns.erase(out.columns.begin(), out.columns.begin() + (out.first - r.left));
    } else {
      const std::int64_t offset = ax.sample(r.left) - r.left;
      out.first = std::max<std::int64_t>(out.first, -offset);
      out.last = std::min<std::int64_t>(out.last, width - offset);
    }
    out.sx0 = out.first < out.last ? ax.sample(out.first) : 0;
    return out.first < out.last;
  }

  // Target row y of a span from source row sy; `covered` is that source row's marks for
  // run-length data.
  void row(const Span& s, std::int64_t y, std::int64_t sy, const BYTE* covered) {
    const Pixels& source = *job_->source;
    const Pixels& target = *target_;
    const auto n = static_cast<std::size_t>(s.last - s.first);
    const std::int64_t* run_columns = s.columns.empty() ? nullptr : s.columns.data();
    const auto column = [&](std::size_t i) {
      return run_columns != nullptr ? run_columns[i] : s.sx0 + static_cast<std::int64_t>(i);
    };
    const bool selective = !take_.empty();
    if (selective) {
      std::fill_n(take_.begin(), n, BYTE{1});
      if (job_->mask != nullptr) {
        // Outside the mask it reads 0.
        const Pixels& m = *job_->mask;
        const std::int64_t my = job_->mask_origin.y + (sy - ay_->source.start);
        const bool set = job_->copy_where_set;
        const BYTE* mask_row = my >= 0 && my < m.height ? m.scan0 + static_cast<std::ptrdiff_t>(my) * m.delta : nullptr;
        const std::int64_t mx0 = job_->mask_origin.x - ax_->source.start;
        if (run_columns == nullptr && mask_row != nullptr && m.format == BMF_1BPP) {
          // Unstretched: the mask's columns run on with the row's, and [lo, hi) lie inside it.
          const std::int64_t base = mx0 + s.sx0;
          const auto lo = static_cast<std::size_t>(std::clamp<std::int64_t>(-base, 0, static_cast<std::int64_t>(n)));
          const auto hi = static_cast<std::size_t>(std::clamp<std::int64_t>(m.width - base, static_cast<std::int64_t>(lo),
                                                                            static_cast<std::int64_t>(n)));
          const BYTE outside = set ? 0 : 1;
          std::fill(take_.begin(), take_.begin() + static_cast<std::ptrdiff_t>(lo), outside);
          std::fill(take_.begin() + static_cast<std::ptrdiff_t>(hi), take_.begin() + static_cast<std::ptrdiff_t>(n), outside);
          mask_bytes(mask_row, static_cast<std::size_t>(base + static_cast<std::int64_t>(lo)), hi - lo, !set,
                     take_.data() + lo);
        } else {
          for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t mx = mx0 + column(i);
            bool bit = false;
            if (mask_row != nullptr && mx >= 0 && mx < m.width) {
              bit = m.format == BMF_1BPP ? ((mask_row[mx >> 3] >> (7 - (mx & 7))) & 1) != 0 : read_value(m, mx, my) != 0;
            }
            take_[i] = bit == set ? 1 : 0;
          }
        }
      }
      if (covered != nullptr) {
        if (run_columns == nullptr) {
          const BYTE* from = covered + s.sx0;
          for (std::size_t i = 0; i < n; ++i) take_[i] = static_cast<BYTE>(take_[i] & from[i]);
        } else {
          for (std::size_t i = 0; i < n; ++i) take_[i] = static_cast<BYTE>(take_[i] & covered[run_columns[i]]);
        }
      }
    }
    // The dots to write, a run at a time: the whole row, or each run the mask and the
    // run-length data leave.
    const std::int64_t dot = bits_of(target.format) / 8;
    std::size_t i = 0;
    while (i < n) {
      std::size_t j = n;
      if (selective) {
        i = next_run_edge(take_.data(), i, n, 0);
        if (i == n) break;
        j = next_run_edge(take_.data(), i + 1, n, 1);
      }
      const std::size_t count = j - i;
      const std::int64_t x = s.first + static_cast<std::int64_t>(i);
      if (bytes_) {
        const BYTE* from = source.scan0 + static_cast<std::ptrdiff_t>(sy) * source.delta + (s.sx0 + static_cast<std::int64_t>(i)) * dot;
        BYTE* to = target.scan0 + static_cast<std::ptrdiff_t>(y) * target.delta + x * dot;
        std::memcpy(to, from, count * static_cast<std::size_t>(dot));
      } else {
        read_row(source, sy, s.sx0 + static_cast<std::int64_t>(i), run_columns != nullptr ? run_columns + i : nullptr,
                 count, values_.data());
        translation_.run(values_.data(), count);
        write_row(target, y, x, values_.data(), count);
      }
      i = j;
    }
  }

 private:
  const Pixels* target_ = nullptr;
  const RowCopy* job_ = nullptr;
  const Axis* ax_ = nullptr;
  const Axis* ay_ = nullptr;
  bool bytes_ = false;
  RowTranslation translation_;
  std::vector<ULONG> values_;
  std::vector<BYTE> take_;
};

// The row copy of an area from uncompressed rows, or from decoded run-length data and its
// covered map (one byte a dot, rows of the source's width); false, having touched nothing, when
// it does not apply.
bool copy_rows(const Pixels& target, const RowCopy& job, const BYTE* covered, const Axis& ax, const Axis& ay,
               const std::vector<RECTL>& area) {
  RowCopier copier;
  RowCopier::Span s;
  try {
    if (ax.stretched) s.columns.reserve(static_cast<std::size_t>(target.width));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!copier.init(target, job, ax, ay)) return false;
  for (const RECTL& r : area) {
    if (!copier.span(r, s)) continue;
    for (std::int64_t y = r.top; y < r.bottom; ++y) {
      const std::int64_t sy = ay.sample(y);
      if (sy < 0 || sy >= job.source->height) continue;
      copier.row(s, y, sy, covered != nullptr ? covered + sy * job.source->width : nullptr);
    }
  }
  return true;
}

// The row copy of run-length data, unstretched, a row at a time as it is decoded, without a
// decoded copy of the whole bitmap; false, having touched nothing, when it does not apply.
bool copy_run_length_rows(const Pixels& target, const Pixels& rle, RowCopy job, const Axis& ax, const Axis& ay,
                          const std::vector<RECTL>& area) {
  std::vector<BYTE> values, covered;
  std::vector<std::pair<RECTL, RowCopier::Span>> spans;
  try {
    values.assign(static_cast<std::size_t>(rle.width), 0);
    covered.assign(static_cast<std::size_t>(rle.width), 0);
    spans.reserve(area.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The row being decoded stands for every row of the source.
  const Pixels row_source{values.data(), 0, rle.width, rle.height, BMF_8BPP, nullptr, 0};
  job.source = &row_source;
  RowCopier copier;
  if (!copier.init(target, job, ax, ay)) return false;
  for (const RECTL& r : area) {
    RowCopier::Span s;
    if (copier.span(r, s)) spans.emplace_back(r, s);
  }
  decode_rle_rows(rle, values, covered, [&](std::int64_t sy) {
    const std::int64_t y = ay.target.start + (sy - ay.source.start);
    for (const auto& [r, s] : spans) {
      if (y >= r.top && y < r.bottom) copier.row(s, y, sy, covered.data());
    }
  });
  return true;
}

// An area filled with one value: an operation that reads neither source nor destination, with a
// solid brush or none.
void fill_rows(const Pixels& target, ULONG value, const std::vector<RECTL>& area) {
  const auto dot = static_cast<std::size_t>(bits_of(target.format) / 8);
  std::vector<BYTE> pattern;
  for (const RECTL& r : area) {
    const auto n = static_cast<std::size_t>(r.right - r.left);
    if (dot == 0) {  // dots smaller than a byte
      for (std::int64_t y = r.top; y < r.bottom; ++y) {
        for (std::int64_t x = r.left; x < r.right; ++x) write_value(target, x, y, value);
      }
      continue;
    }
    if (pattern.size() < n * dot) {
      const std::size_t old = pattern.size() / dot;
      pattern.resize(n * dot);
      for (std::size_t i = old; i < n; ++i) {
        for (std::size_t k = 0; k < dot; ++k) pattern[i * dot + k] = static_cast<BYTE>(value >> (8 * k));
      }
    }
    for (std::int64_t y = r.top; y < r.bottom; ++y) {
      BYTE* row = target.scan0 + static_cast<std::ptrdiff_t>(y) * target.delta + static_cast<std::ptrdiff_t>(r.left) * static_cast<std::ptrdiff_t>(dot);
      std::memcpy(row, pattern.data(), n * dot);
    }
  }
}

}  // namespace

ULONG value_of_rgb(const PaletteForm& form, ULONG rgb) {
  const ULONG r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  switch (form.mode) {
    case PAL_BGR: return (r << 16) | (g << 8) | b;
    case PAL_BITFIELDS: {
      const ULONG parts[3] = {r, g, b};
      ULONG v = 0;
      for (int k = 0; k < 3; ++k) v |= value_of_part(form.masks[k], parts[k]);
      return v;
    }
    default: return rgb & 0xFFFFFF;
  }
}

ULONG rgb_of_value(const PaletteForm& form, ULONG value) {
  switch (form.mode) {
    case PAL_BGR: return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
    case PAL_BITFIELDS: {
      ULONG parts[3] = {};
      for (int k = 0; k < 3; ++k) parts[k] = part_of_value(form.masks[k], value);
      return parts[0] | (parts[1] << 8) | (parts[2] << 16);
    }
    default: return value & 0xFFFFFF;
  }
}

bool colours_of(const XLATEOBJ* pxlo, ULONG source_format, ULONG dest_format, Colours& out) {
  out = Colours{};
  if (is_indexed(dest_format)) {
    // Indices go on as indices: the caller translates them when it sends the result on.
    if (is_indexed(source_format) || pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0) return true;
    return false;
  }
  if (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0) return true;
  const auto facts = xlate_facts(pxlo);
  const bool table = facts ? facts->indexed_source : pxlo->pulXlate != nullptr && pxlo->cEntries != 0;
  if (table) {
    if (pxlo->pulXlate != nullptr) out.table.assign(pxlo->pulXlate, pxlo->pulXlate + pxlo->cEntries);
    out.kind = Colours::Kind::Table;
    return true;
  }
  if (facts) {
    out.from = facts->source;
    out.to = facts->dest;
  } else {
    // A translation object of the driver's own: its palette kinds, bit fields in the usual masks.
    const bool wide = source_format == BMF_32BPP;
    out.from.mode = pxlo->iSrcType;
    out.to.mode = pxlo->iDstType;
    const FLONG masks16[3] = {0x7C00, 0x03E0, 0x001F}, masks32[3] = {0xFF0000, 0xFF00, 0xFF};
    std::copy(wide ? masks32 : masks16, (wide ? masks32 : masks16) + 3, out.from.masks);
    std::copy(masks32, masks32 + 3, out.to.masks);
    const auto colour_form = [](ULONG m) { return m == PAL_RGB || m == PAL_BGR || m == PAL_BITFIELDS; };
    if (!colour_form(out.from.mode) || !colour_form(out.to.mode)) return true;
  }
  out.kind = Colours::Kind::Convert;
  return true;
}

bool pixels_of(const SURFOBJ* so, Pixels& out) {
  if (so == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (so->iType != STYPE_BITMAP || bits_of(so->iBitmapFormat) == 0 || so->sizlBitmap.cx <= 0 ||
      so->sizlBitmap.cy <= 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  out = Pixels{};
  out.width = so->sizlBitmap.cx;
  out.height = so->sizlBitmap.cy;
  out.format = so->iBitmapFormat;
  if (is_rle(so->iBitmapFormat)) {
    out.data = static_cast<const BYTE*>(so->pvBits);
    out.data_bytes = so->pvBits == nullptr ? 0 : so->cjBits;
    return true;
  }
  const std::int64_t row_bytes = (static_cast<std::int64_t>(out.width) * bits_of(out.format) + 7) / 8;
  const std::int64_t delta = so->lDelta;
  if (so->pvScan0 == nullptr || (delta < 0 ? -delta : delta) < row_bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  out.scan0 = static_cast<BYTE*>(so->pvScan0);
  out.delta = so->lDelta;
  return true;
}

bool rop3_uses_source(ULONG rop3) { return uses(rop3 & 0xFF, 2); }
bool rop3_uses_pattern(ULONG rop3) { return uses(rop3 & 0xFF, 4); }

bool compose(const Composition& c) {
  const Pixels& target = *c.target;
  const ULONG fore = c.rop4 & 0xFF;
  const ULONG back = c.mask != nullptr ? (c.rop4 >> 8) & 0xFF : fore;
  const bool need_source = c.source != nullptr && (uses(fore, 2) || uses(back, 2));
  const bool need_pattern = c.pattern != nullptr && (uses(fore, 4) || uses(back, 4));
  const bool need_dest = uses(fore, 1) || uses(back, 1) || fore != back;

  Axis ax, ay;
  if (c.stretch) {
    ax.target = span_of(c.target_rect.left, c.target_rect.right);
    ay.target = span_of(c.target_rect.top, c.target_rect.bottom);
    const Span sx = span_of(c.source_rect.left, c.source_rect.right);
    const Span sy = span_of(c.source_rect.top, c.source_rect.bottom);
    ax.source = sx;
    ay.source = sy;
    ax.mirrored = ax.target.reversed != sx.reversed;
    ay.mirrored = ay.target.reversed != sy.reversed;
    ax.stretched = true;
    ay.stretched = true;
    if (need_source && (sx.size == 0 || sy.size == 0)) return true;
  } else {
    ax.target = span_of(c.target_rect.left, c.target_rect.right);
    ay.target = span_of(c.target_rect.top, c.target_rect.bottom);
    ax.source = {c.source_rect.left, ax.target.size, false};
    ay.source = {c.source_rect.top, ay.target.size, false};
  }
  if (ax.target.size == 0 || ay.target.size == 0) return true;

  // The rectangles to touch: the target rectangle cut by the clip and the surface.
  std::vector<RECTL> area;
  const auto cut = [&](const RECTL& r) {
    const std::int64_t l = std::max<std::int64_t>({r.left, ax.target.start, 0});
    const std::int64_t t = std::max<std::int64_t>({r.top, ay.target.start, 0});
    const std::int64_t rr = std::min<std::int64_t>({r.right, ax.target.start + ax.target.size, target.width});
    const std::int64_t b = std::min<std::int64_t>({r.bottom, ay.target.start + ay.target.size, target.height});
    if (l < rr && t < b) area.push_back({static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(rr), static_cast<LONG>(b)});
  };
  if (c.clip == nullptr) {
    cut({0, 0, target.width, target.height});
  } else {
    for (const RECTL& r : *c.clip) cut(r);
  }
  if (area.empty()) return true;

  const Pixels* source = need_source ? c.source : nullptr;
  const Pixels* mask = c.mask;
  const ULONG dest_bits = value_mask(target.format);
  const bool average = c.stretch && c.mode == HALFTONE && source != nullptr &&
                       (target.format == BMF_24BPP || target.format == BMF_32BPP) &&
                       (ax.source.size > ax.target.size || ay.source.size > ay.target.size);
  const Pattern* pattern = need_pattern ? c.pattern : nullptr;
  const bool tiled = pattern != nullptr && !pattern->solid && pattern->pixels.width > 0 && pattern->pixels.height > 0;
  const ULONG solid = pattern != nullptr && !tiled ? pattern->value : 0;
  const bool run_length = source != nullptr && is_rle(source->format);
  if (run_length && std::int64_t{source->width} * source->height > largest_decoded_dots) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }

  // The mask picks, dot by dot, between the copy and keeping the destination.
  const bool plain = fore == 0xCC && back == 0xCC;
  const bool picked = mask != nullptr && ((fore == 0xCC && back == 0xAA) || (fore == 0xAA && back == 0xCC));
  const bool rows = row_copy_on && !average;
  RowCopy job;
  job.colours = c.colours;
  job.mask = picked ? mask : nullptr;
  job.mask_origin = c.mask_origin;
  job.copy_where_set = fore == 0xCC;
  job.run_length = run_length;
  if (rows) {
    if (source == nullptr && fore == back && !uses(fore, 1) && !tiled) {
      fill_rows(target, apply_rop3(fore, solid, 0, 0) & dest_bits, area);
      return true;
    }
    if (source != nullptr && (plain || picked)) {
      if (!run_length) {
        job.source = source;
        if (copy_rows(target, job, nullptr, ax, ay, area)) return true;
      } else if (!ax.stretched && copy_run_length_rows(target, *source, job, ax, ay, area)) {
        return true;
      }
    }
  }

  Decoded decoded;
  const BYTE* covered = nullptr;
  if (run_length) {
    if (!decode_rle(*source, decoded)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    source = &decoded.pixels;
    covered = decoded.covered.data();
    job.source = source;
    if (rows && (plain || picked) && copy_rows(target, job, covered, ax, ay, area)) return true;
  }

  for (const RECTL& r : area) {
    for (std::int64_t y = r.top; y < r.bottom; ++y) {
      const std::int64_t sy = ay.sample(y);
      for (std::int64_t x = r.left; x < r.right; ++x) {
        const std::int64_t sx = ax.sample(x);
        ULONG s = 0;
        if (source != nullptr) {
          if (average) {
            std::int64_t x0, x1, y0, y1;
            ax.box(x, x0, x1);
            ay.box(y, y0, y1);
            x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
            x1 = std::min<std::int64_t>(x1, source->width), y1 = std::min<std::int64_t>(y1, source->height);
            std::uint64_t sums[4] = {}, count = 0;
            for (std::int64_t yy = y0; yy < y1; ++yy) {
              for (std::int64_t xx = x0; xx < x1; ++xx) {
                if (covered != nullptr && covered[yy * source->width + xx] == 0) continue;
                const ULONG v = translate(c.colours, read_value(*source, xx, yy));
                for (int k = 0; k < 4; ++k) sums[k] += (v >> (8 * k)) & 0xFF;
                ++count;
              }
            }
            if (count == 0) continue;
            for (int k = 0; k < 4; ++k) s |= static_cast<ULONG>((sums[k] + count / 2) / count) << (8 * k);
          } else {
            if (!inside(*source, sx, sy)) continue;
            if (covered != nullptr && covered[sy * source->width + sx] == 0) continue;
            s = translate(c.colours, read_value(*source, sx, sy));
          }
        }
        ULONG rop = fore;
        if (mask != nullptr) {
          const std::int64_t mx = c.mask_origin.x + (sx - ax.source.start);
          const std::int64_t my = c.mask_origin.y + (sy - ay.source.start);
          rop = inside(*mask, mx, my) && read_value(*mask, mx, my) != 0 ? fore : back;
        }
        ULONG p = solid;
        if (tiled) {
          const Pixels& pp = pattern->pixels;
          std::int64_t px = (x - pattern->origin.x) % pp.width, py = (y - pattern->origin.y) % pp.height;
          if (px < 0) px += pp.width;
          if (py < 0) py += pp.height;
          p = translate(&pattern->colours, read_value(pp, px, py));
        }
        const ULONG d = need_dest ? read_value(target, x, y) : 0;
        write_value(target, x, y, apply_rop3(rop, p, s, d) & dest_bits);
      }
    }
  }
  return true;
}

}  // namespace winplat::eng

namespace winplat::testing {

WINPLAT_EXPORT void set_composition_row_copy(bool on) { eng::row_copy_on = on; }

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

namespace {

using namespace winplat::eng;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The brush of an EngBitBlt in the target's form.
bool pattern_of(BRUSHOBJ* pbo, const POINTL* origin, ULONG target_format, Pattern& out) {
  if (pbo == nullptr) return false;
  if (pbo->iSolidColor != 0xFFFFFFFF) {
    out.solid = true;
    out.value = pbo->iSolidColor;
    return true;
  }
  const SURFOBJ* surface = nullptr;
  XLATEOBJ* xlate = nullptr;
  if (!brush_pattern(pbo, surface, xlate) || !pixels_of(surface, out.pixels) || is_rle(surface->iBitmapFormat) ||
      !colours_of(xlate, surface->iBitmapFormat, target_format, out.colours)) {
    return false;
  }
  out.solid = false;
  if (origin != nullptr) out.origin = *origin;
  return true;
}

RECTL normal(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

}  // namespace

extern "C" {

WINPLAT_EXPORT BOOL APIENTRY EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                         RECTL* prclDest, POINTL* pptlSrc) {
  if (winplat::faults::call_fails(winplat::testing::Fault::EngCopyBits)) return fail(ERROR_NOT_ENOUGH_MEMORY);
  if (prclDest == nullptr || pptlSrc == nullptr) return fail(ERROR_INVALID_PARAMETER);
  Pixels target, source;
  if (!pixels_of(psoDest, target) || !pixels_of(psoSrc, source)) return FALSE;
  if (is_rle(target.format)) return fail(ERROR_NOT_SUPPORTED);
  Colours colours;
  if (!colours_of(pxlo, source.format, target.format, colours)) return fail(ERROR_NOT_SUPPORTED);
  const auto clip = clip_rectangles(pco);
  Composition c;
  c.target = &target;
  c.source = &source;
  c.colours = &colours;
  c.target_rect = normal(*prclDest);
  c.source_rect = {pptlSrc->x, pptlSrc->y, 0, 0};
  c.rop4 = 0xCCCC;
  c.clip = clip ? &*clip : nullptr;
  return compose(c) ? TRUE : FALSE;
}

WINPLAT_EXPORT BOOL APIENTRY EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                           XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                           RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  // The colour adjustment and the halftone origin shape a device's own halftoning; the engine's
  // composition is exact and takes neither.
  (void)pca;
  (void)pptlHTOrg;
  if (winplat::faults::call_fails(winplat::testing::Fault::EngStretchBlt)) return fail(ERROR_NOT_ENOUGH_MEMORY);
  if (prclDest == nullptr || prclSrc == nullptr || iMode < BLACKONWHITE || iMode > HALFTONE) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  Pixels target, source, mask;
  if (!pixels_of(psoDest, target) || !pixels_of(psoSrc, source)) return FALSE;
  if (psoMask != nullptr && (!pixels_of(psoMask, mask) || mask.format != BMF_1BPP)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  if (is_rle(target.format)) return fail(ERROR_NOT_SUPPORTED);
  Colours colours;
  if (!colours_of(pxlo, source.format, target.format, colours)) return fail(ERROR_NOT_SUPPORTED);
  const auto clip = clip_rectangles(pco);
  Composition c;
  c.target = &target;
  c.source = &source;
  c.mask = psoMask != nullptr ? &mask : nullptr;
  c.colours = &colours;
  c.target_rect = *prclDest;
  c.source_rect = *prclSrc;
  if (pptlMask != nullptr) c.mask_origin = *pptlMask;
  c.rop4 = 0xAACC;  // where the mask is 0 the destination stays
  c.stretch = true;
  c.mode = iMode;
  c.clip = clip ? &*clip : nullptr;
  return compose(c) ? TRUE : FALSE;
}

WINPLAT_EXPORT BOOL APIENTRY EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                       XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                                       BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (winplat::faults::call_fails(winplat::testing::Fault::EngBitBlt)) return fail(ERROR_NOT_ENOUGH_MEMORY);
  if (prclTrg == nullptr || rop4 > 0xFFFF) return fail(ERROR_INVALID_PARAMETER);
  Pixels target, source, mask;
  if (!pixels_of(psoTrg, target)) return FALSE;
  if (is_rle(target.format)) return fail(ERROR_NOT_SUPPORTED);
  const ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  const bool masked = psoMask != nullptr && fore != back;
  const bool need_source = rop3_uses_source(fore) || (masked && rop3_uses_source(back));
  const bool need_pattern = rop3_uses_pattern(fore) || (masked && rop3_uses_pattern(back));
  if (masked && (!pixels_of(psoMask, mask) || mask.format != BMF_1BPP)) return fail(ERROR_INVALID_PARAMETER);
  Colours colours;
  if (need_source) {
    if (pptlSrc == nullptr || !pixels_of(psoSrc, source)) return fail(ERROR_INVALID_PARAMETER);
    if (!colours_of(pxlo, source.format, target.format, colours)) return fail(ERROR_NOT_SUPPORTED);
  }
  Pattern pattern;
  if (need_pattern && !pattern_of(pbo, pptlBrush, target.format, pattern)) return fail(ERROR_INVALID_PARAMETER);
  const auto clip = clip_rectangles(pco);
  Composition c;
  c.target = &target;
  c.source = need_source ? &source : nullptr;
  c.mask = masked ? &mask : nullptr;
  c.colours = &colours;
  c.pattern = need_pattern ? &pattern : nullptr;
  c.target_rect = normal(*prclTrg);
  if (pptlSrc != nullptr) c.source_rect = {pptlSrc->x, pptlSrc->y, 0, 0};
  // Without a mask point the mask lies under the source, or under the target without one.
  if (pptlMask != nullptr) {
    c.mask_origin = *pptlMask;
  } else if (!need_source) {
    c.mask_origin = {c.target_rect.left, c.target_rect.top};
  } else {
    c.mask_origin = {c.source_rect.left, c.source_rect.top};
  }
  if (!need_source) c.source_rect = {c.target_rect.left, c.target_rect.top, 0, 0};
  c.rop4 = rop4;
  c.clip = clip ? &*clip : nullptr;
  return compose(c) ? TRUE : FALSE;
}

WINPLAT_EXPORT BOOL APIENTRY EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  Pixels target;
  if (!pixels_of(pso, target)) return FALSE;
  if (is_rle(target.format)) return fail(ERROR_NOT_SUPPORTED);
  Pattern colour;
  colour.value = iColor;
  Composition c;
  c.target = &target;
  c.pattern = &colour;
  c.target_rect = prcl != nullptr ? normal(*prcl) : RECTL{0, 0, target.width, target.height};
  c.rop4 = 0xF0F0;
  return compose(c) ? TRUE : FALSE;
}

}  // extern "C"
