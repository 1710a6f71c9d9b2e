// The block codec's fixed tables, its bit writer and the small helpers that the portable
// encoders and the vector encoders share. Internal to the back end.
#pragma once

#include <winplat/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pdl::blk {

// The code tables are kept as the runs in which they were designed (a first value, its
// code, and each following value taking the previous code plus one) and expanded at compile
// time into direct tables indexed by the value modulo the table size.

// ---- Code tables ----------------------------------------------------------------------------

struct CodeRun {
  int first;
  int last;
  const char* code;  // the first value's code, most significant digit first
};

inline constexpr CodeRun kVlcARuns[] = {
    {-256, -37, "000101100100"}, {-36, -33, "001011101000"}, {-32, -28, "00000111101"},
    {-27, -25, "11010000100"}, {-24, -22, "0000011010"}, {-21, -20, "1100011000"},
    {-19, -19, "1100011111"}, {-18, -17, "000000010"}, {-16, -16, "110001011"},
    {-15, -15, "110001101"}, {-14, -14, "110101110"}, {-13, -13, "00101101"},
    {-12, -12, "11000100"}, {-11, -11, "11010001"}, {-10, -10, "0000010"}, {-9, -9, "1100000"},
    {-8, -8, "1101001"}, {-7, -7, "001010"}, {-6, -6, "110011"}, {-5, -5, "111011"},
    {-4, -4, "01101"}, {-3, -3, "11100"}, {-2, -2, "0111"}, {-1, -1, "010"}, {0, 0, "10"},
    {1, 1, "1111"}, {2, 2, "0011"}, {3, 3, "11011"}, {4, 4, "01100"}, {5, 5, "111010"},
    {6, 6, "110010"}, {7, 7, "001001"}, {8, 8, "1101010"}, {9, 9, "1100001"}, {10, 10, "0000001"},
    {11, 11, "11010110"}, {12, 12, "00101111"}, {13, 13, "00101100"}, {14, 14, "110101111"},
    {15, 15, "110001110"}, {16, 16, "110001010"}, {17, 17, "001011100"}, {18, 19, "000000000"},
    {20, 20, "1100011110"}, {21, 21, "0010111011"}, {22, 23, "0000011000"},
    {24, 27, "11010000000"}, {28, 28, "110100001111"}, {29, 31, "00000111010"},
    {32, 255, "000010000100"},
};
inline constexpr CodeRun kVlcBRuns[] = {
    {-64, -55, "00111110110"}, {-54, -7, "0000000000"}, {-6, -6, "0011010011"},
    {-5, -5, "001101110"}, {-4, -4, "00110110"}, {-3, -3, "001100"}, {-2, -2, "0001"},
    {-1, -1, "010"}, {0, 0, "1"}, {1, 1, "011"}, {2, 2, "0010"}, {3, 3, "000011"},
    {4, 4, "00110101"}, {5, 5, "001101000"}, {6, 63, "00110111100"},
};
inline constexpr CodeRun kVlcCRuns[] = {
    {-1024, -78, "0101001001101"}, {-77, -62, "1000001000000"}, {-61, -54, "1000001110000"},
    {-53, -51, "1001011001000"}, {-50, -44, "000101111000"}, {-43, -42, "111011000010"},
    {-41, -40, "00000001000"}, {-39, -39, "00010000110"}, {-38, -37, "00010110111"},
    {-36, -35, "10101011000"}, {-34, -34, "10101011110"}, {-33, -32, "11010011101"},
    {-31, -30, "0001000001"}, {-29, -29, "0001011001"}, {-28, -28, "1001011000"},
    {-27, -27, "1001011111"}, {-26, -26, "1010101110"}, {-25, -25, "1101001101"},
    {-24, -24, "000000011"}, {-23, -23, "000100011"}, {-22, -22, "100000110"},
    {-21, -21, "100101110"}, {-20, -20, "101010101"}, {-19, -19, "110100101"},
    {-18, -18, "00000000"}, {-17, -17, "00010011"}, {-16, -16, "10010001"},
    {-15, -15, "10101001"}, {-14, -14, "11010001"}, {-13, -13, "0000001"}, {-12, -12, "1000000"},
    {-11, -11, "1001010"}, {-10, -10, "1010111"}, {-9, -9, "000001"}, {-8, -8, "100001"},
    {-7, -7, "101001"}, {-6, -6, "111010"}, {-5, -5, "00011"}, {-4, -4, "10011"},
    {-3, -3, "11100"}, {-2, -2, "0111"}, {-1, -1, "1100"}, {0, 0, "1111"}, {1, 1, "1011"},
    {2, 2, "0010"}, {3, 3, "11011"}, {4, 4, "10001"}, {5, 5, "00001"}, {6, 6, "110101"},
    {7, 7, "101000"}, {8, 8, "001100"}, {9, 9, "1110111"}, {10, 10, "1010110"},
    {11, 11, "1001001"}, {12, 12, "0001010"}, {13, 13, "11101101"}, {14, 14, "11010000"},
    {15, 15, "10101000"}, {16, 16, "10010000"}, {17, 17, "00010010"}, {18, 18, "111011001"},
    {19, 19, "110100100"}, {20, 20, "101010100"}, {21, 21, "100101101"}, {22, 22, "100000101"},
    {23, 23, "000100010"}, {24, 24, "1110110001"}, {25, 25, "1101001100"}, {26, 26, "1010101101"},
    {27, 27, "1001011110"}, {28, 28, "1000001111"}, {29, 29, "0001011000"},
    {30, 30, "0000000101"}, {31, 31, "0001000000"}, {32, 32, "10101011111"},
    {33, 33, "11010011100"}, {34, 34, "10010110011"}, {35, 35, "00010000111"},
    {36, 38, "00010110100"}, {39, 40, "110100111110"}, {41, 42, "111011000000"},
    {43, 48, "000101110010"}, {49, 50, "0001011111110"}, {51, 1023, "0011010000000"},
};
inline constexpr CodeRun kVlcDRuns[] = {
    {-128, -17, "0101111000"}, {-16, -11, "0111111000"}, {-10, -10, "010000001"},
    {-9, -9, "111111000"}, {-8, -8, "111111011"}, {-7, -7, "11111001"}, {-6, -6, "0111110"},
    {-5, -5, "1111111"}, {-4, -4, "111101"}, {-3, -3, "11101"}, {-2, -2, "1001"}, {-1, -1, "110"},
    {0, 0, "00"}, {1, 1, "101"}, {2, 2, "1000"}, {3, 3, "11100"}, {4, 4, "111100"},
    {5, 5, "1111101"}, {6, 6, "0111101"}, {7, 7, "11111000"}, {8, 8, "111111010"},
    {9, 9, "011111111"}, {10, 10, "1111110011"}, {11, 11, "010000000"}, {12, 127, "0100000100"},
};
inline constexpr short kFlatLSteps[] = {
    11, 16, 21, 26, 30, 34, 37, 41, 44, 47, 50, 53, 56, 59, 62, 64, 67, 70, 72, 75, 77, 80, 82,
    84, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124,
    126, 128, 130, 132, 133, 135, 137, 139, 141, 143, 144, 146, 148, 150, 151, 153, 155, 156, 158,
    160, 162, 163, 165, 167, 168, 170, 171, 173, 175, 176, 178, 180, 181, 183, 184, 186, 187, 189,
    190, 192, 194, 195, 197, 198, 200, 201, 203, 204, 206, 207, 209, 210, 212, 213, 214, 216, 217,
    219, 220, 222, 223, 225, 226, 227, 229, 230, 232, 233, 234, 236, 237, 239, 240, 241, 243, 244,
    245, 247, 248, 249, 251, 252, 253, 255,
};
inline constexpr short kFlatD2Steps[] = {
    -235, -220, -208, -197, -187, -178, -170, -163, -155, -149, -142, -136, -130, -125, -119,
    -114, -109, -104, -100, -95, -90, -86, -82, -77, -73, -69, -65, -61, -57, -54, -50, -46, -43,
    -39, -35, -32, -28, -25, -21, -18, -15, -11, -8, -4, -1, 1, 4, 8, 11, 14, 18, 21, 24, 27, 30,
    34, 37, 40, 43, 46, 49, 52, 55, 59, 62, 65, 68, 71, 74, 77, 80, 83, 86, 89, 92, 95, 99, 102,
    105, 108, 111, 114, 117, 120, 123, 126, 129, 132, 135, 139, 142, 145, 148, 151, 154, 157, 160,
    163, 166, 169, 172, 175, 178, 182, 185, 188, 191, 194, 197, 200, 203, 206, 209, 212, 215, 219,
    222, 225, 228, 231, 234, 237, 240, 243, 246, 249, 252,
};
inline constexpr short kFlatD0Steps[] = {
    -243, -233, -224, -215, -208, -201, -194, -188, -182, -176, -171, -165, -160, -155, -150,
    -145, -141, -136, -132, -127, -123, -119, -115, -111, -106, -103, -99, -95, -91, -87, -84,
    -80, -76, -73, -69, -66, -62, -59, -56, -52, -49, -46, -43, -39, -36, -33, -30, -26, -23, -20,
    -17, -14, -11, -7, -4, -1, 1, 4, 7, 11, 14, 17, 20, 23, 27, 30, 33, 36, 39, 42, 46, 49, 52,
    55, 58, 62, 65, 68, 71, 75, 78, 81, 85, 88, 91, 95, 98, 101, 105, 108, 112, 115, 119, 122,
    126, 129, 133, 137, 140, 144, 148, 151, 155, 159, 163, 166, 170, 174, 178, 182, 186, 190, 193,
    197, 201, 205, 209, 213, 218, 222, 226, 230, 234, 238, 243, 247, 251,
};
inline constexpr short kEdgeLSteps[] = {
    26, 41, 53, 64, 75, 84, 93, 102, 110, 118, 126, 133, 141, 148, 155, 162, 168, 175, 181, 187,
    194, 200, 206, 212, 217, 223, 229, 234, 240, 245, 251,
};
inline constexpr short kEdgeD2Steps[] = {
    -196, -162, -136, -114, -94, -77, -61, -45, -31, -17, -3, 10, 23, 35, 48, 60, 72, 84, 97, 109,
    121, 133, 145, 158, 170, 182, 194, 207, 219, 231, 243,
};
inline constexpr short kEdgeD0Steps[] = {
    -215, -188, -165, -145, -127, -110, -94, -79, -65, -52, -39, -26, -13, 0, 12, 25, 38, 50, 63,
    76, 89, 103, 116, 130, 145, 160, 175, 190, 206, 222, 239,
};

// A table entry: the code in the high bits, its length in the low five.
inline constexpr unsigned kLengthBits = 5;
inline constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;

template <std::size_t N, std::size_t R>
constexpr std::array<std::uint32_t, N> expand(const CodeRun (&runs)[R]) {
  std::array<std::uint32_t, N> table{};
  for (const CodeRun& run : runs) {
    std::uint32_t code = 0;
    std::uint32_t length = 0;
    for (const char* digit = run.code; *digit != '\0'; ++digit) {
      code = code << 1 | static_cast<std::uint32_t>(*digit - '0');
      ++length;
    }
    for (int v = run.first; v <= run.last; ++v) {
      table[static_cast<std::size_t>(v) & (N - 1)] = (code + static_cast<std::uint32_t>(v - run.first)) << kLengthBits | length;
    }
  }
  return table;
}

// Every entry must be set, and no run may carry past its codes' length.
template <std::size_t N>
constexpr bool well_formed(const std::array<std::uint32_t, N>& table, std::uint32_t longest) {
  for (std::uint32_t entry : table) {
    const std::uint32_t length = entry & kLengthMask;
    if (length == 0 || length > longest || (entry >> kLengthBits) >> length != 0) return false;
  }
  return true;
}

inline constexpr auto kVlcA = expand<512>(kVlcARuns);
inline constexpr auto kVlcB = expand<128>(kVlcBRuns);
inline constexpr auto kVlcC = expand<2048>(kVlcCRuns);
inline constexpr auto kVlcD = expand<256>(kVlcDRuns);
static_assert(well_formed(kVlcA, 12) && well_formed(kVlcB, 11) && well_formed(kVlcC, 13) &&
              well_formed(kVlcD, 10));

// ---- Quantisers -----------------------------------------------------------------------------

// A quantiser as a lookup table over its input range (0..255, or -255..255 stored from
// index 0): the level of an input is the number of level starts at or below it.
template <std::size_t N, std::size_t S>
constexpr std::array<std::uint8_t, N> quantiser(const short (&starts)[S], int bottom) {
  std::array<std::uint8_t, N> table{};
  std::size_t level = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const int input = bottom + static_cast<int>(i);
    while (level < S && starts[level] <= input) ++level;
    table[i] = static_cast<std::uint8_t>(level);
  }
  return table;
}

template <std::size_t S>
constexpr bool rising(const short (&starts)[S]) {
  for (std::size_t i = 1; i < S; ++i) {
    if (starts[i] <= starts[i - 1]) return false;
  }
  return true;
}
static_assert(rising(kFlatLSteps) && rising(kFlatD2Steps) && rising(kFlatD0Steps) &&
              rising(kEdgeLSteps) && rising(kEdgeD2Steps) && rising(kEdgeD0Steps));
static_assert(std::size(kFlatLSteps) == 127 && std::size(kFlatD2Steps) == 127 &&
              std::size(kFlatD0Steps) == 127 && std::size(kEdgeLSteps) == 31 &&
              std::size(kEdgeD2Steps) == 31 && std::size(kEdgeD0Steps) == 31);

inline constexpr auto kQFlatL = quantiser<256>(kFlatLSteps, 0);
inline constexpr auto kQFlatD2 = quantiser<511>(kFlatD2Steps, -255);
inline constexpr auto kQFlatD0 = quantiser<511>(kFlatD0Steps, -255);
inline constexpr auto kQEdgeL = quantiser<256>(kEdgeLSteps, 0);
inline constexpr auto kQEdgeD2 = quantiser<511>(kEdgeD2Steps, -255);
inline constexpr auto kQEdgeD0 = quantiser<511>(kEdgeD0Steps, -255);

// ---- Bit writer -----------------------------------------------------------------------------

// A run of bits, right-aligned, and its length (0 to 64). Codes are joined into runs before
// they are put, and a run of length 0 puts nothing, so that optional codes can be chosen
// without branches.
struct Bits {
  std::uint64_t bits;
  unsigned length;
};

inline Bits entry_bits(std::uint32_t entry) { return {entry >> kLengthBits, entry & kLengthMask}; }
inline Bits flag_bits(bool flag) { return {flag ? 1u : 0u, 1}; }
inline Bits operator+(Bits x, Bits y) { return {x.bits << y.length | y.bits, x.length + y.length}; }
inline Bits operator+(Bits x, std::uint32_t entry) { return x + entry_bits(entry); }
// The run when `keep`, else nothing.
inline Bits kept(bool keep, Bits x) {
  const std::uint64_t mask = keep ? ~std::uint64_t{0} : 0;
  return {x.bits & mask, x.length & static_cast<unsigned>(mask)};
}

// Codes go most significant bit first into a bit string whose 32-bit words are stored
// big-endian: the bytes of a 32-bit accumulator that stores each word as it completes. For
// speed the bits collect in a 64-bit accumulator and the whole bytes of a group of codes (at
// most 56 bits between two flushes) are stored with one 8-byte store. Near the end of the
// buffer the bytes are stored one at a time, so nothing is written past the bound of the
// longest code.
class BitWriter {
 public:
  BitWriter(BYTE* out, BYTE* end) : out_(out), end_(end) {}

  void put(Bits x) {
    acc_ = acc_ << x.length | x.bits;
    pending_ += x.length;
  }

  // Stores the whole bytes collected; fewer than 8 bits stay pending.
  void flush() {
    if (room() >= 8) {
      flush_with_room();
      return;
    }
    const unsigned bytes = pending_ >> 3;
    const std::uint64_t top = (acc_ << 1) << (63 - pending_);  // pending bits at the top
    for (unsigned i = 0; i < bytes; ++i) out_[i] = static_cast<BYTE>(top >> (56 - 8 * i));
    out_ += bytes;
    pending_ &= 7;
  }

  // Bytes of the buffer after the stored ones.
  std::ptrdiff_t room() const { return end_ - out_; }

  // The same, for a caller that knows there are 8 bytes of room: one 8-byte store.
  void flush_with_room() {
    const std::uint64_t big = __builtin_bswap64((acc_ << 1) << (63 - pending_));
    std::memcpy(out_, &big, 8);
    out_ += pending_ >> 3;
    pending_ &= 7;
  }

  // Stores the pending bits and zero bits up to the end of the last 32-bit word; returns
  // the end of the code, which began at `start`.
  BYTE* finish(BYTE* start) {
    flush();
    std::uint64_t top = (acc_ << 1) << (63 - pending_);
    const std::size_t bits = static_cast<std::size_t>(out_ - start) * 8 + pending_;
    BYTE* const last = start + (bits + 31) / 32 * 4;
    for (; out_ < last; ++out_) {
      *out_ = static_cast<BYTE>(top >> 56);
      top <<= 8;
    }
    return last;
  }

 private:
  std::uint64_t acc_ = 0;  // the pending bits at the bottom
  unsigned pending_ = 0;
  BYTE* out_;
  BYTE* end_;
};

inline std::uint32_t ta(int v) { return kVlcA[static_cast<unsigned>(v) & 511]; }
inline std::uint32_t tb(int v) { return kVlcB[static_cast<unsigned>(v) & 127]; }
inline std::uint32_t tc(int v) { return kVlcC[static_cast<unsigned>(v) & 2047]; }
inline std::uint32_t td(int v) { return kVlcD[static_cast<unsigned>(v) & 255]; }

inline int magnitude(int v) { return v < 0 ? -v : v; }

// The 512- and 128-entry tables one after the other, for the detail variant's vector
// encoder, which picks per block between the two: entry v of the second is at 512 + v.
inline constexpr auto kVlcAB = [] {
  std::array<std::uint32_t, 640> t{};
  for (std::size_t i = 0; i < 512; ++i) t[i] = kVlcA[i];
  for (std::size_t i = 0; i < 128; ++i) t[512 + i] = kVlcB[i];
  return t;
}();

inline constexpr int kBrightLuminance = 180;  // above it the detail variant codes detail finer

// ---- Coarse and mean variants --------------------------------------------------------------

// Starting predictors of flat blocks and of edge blocks: luminance, D2, D0.
inline constexpr int kFlatStart[3] = {19, 47, 52};
inline constexpr int kEdgeStart[3] = {21, 14, 11};

// Size class of a gradient's magnitude: up to 8, 9 to 13, 14 to 27, 28 and more.
inline unsigned size_class(int v) {
  const int m = magnitude(v);
  return (m > 8 ? 1u : 0u) + (m > 13 ? 1u : 0u) + (m > 27 ? 1u : 0u);
}

inline unsigned sign_bit(int v) { return v < 0 ? 1u : 0u; }

// The edge byte: signs and size classes of the vertical and horizontal gradients, and the
// diagonal's sign and whether it reaches 18.
inline unsigned edge_byte(int e, int h, int g) {
  return sign_bit(e) << 7 | size_class(e) << 5 | sign_bit(h) << 4 | size_class(h) << 2 | sign_bit(g) << 1 |
         (magnitude(g) > 17 ? 1u : 0u);
}

// Index of a difference of -255..255 in a quantiser table.
inline std::size_t centred(int v) { return static_cast<std::size_t>(v + 255); }

// The codes of one block of the coarse variant from its luminance y and the differences s2
// and s0 of its channel sums: the edge flag, then its quantised levels, each less the
// predictor of the same value in blocks of its kind (flat: prev[0..2], edge: prev[3..5]),
// which it then updates; an edge block ends with `tail` (the edge byte, or a single row's
// three bits).
inline Bits coarse_block(bool edge, int y, int s2, int s0, Bits tail, int* prev) {
  const auto index = static_cast<std::size_t>(y);
  const int l = edge ? kQEdgeL[index] : kQFlatL[index];
  const int d2 = edge ? kQEdgeD2[centred(s2 / 4)] : kQFlatD2[centred(s2 / 4)];
  const int d0 = edge ? kQEdgeD0[centred(s0 / 4)] : kQFlatD0[centred(s0 / 4)];
  int* const p = prev + (edge ? 3 : 0);
  const Bits codes = flag_bits(edge) + td(l - p[0]) + td(d2 - p[1]) + td(d0 - p[2]);
  p[0] = l;
  p[1] = d2;
  p[2] = d0;
  return edge ? codes + tail : codes;
}

// The same for the mean variant: a flat block codes its luminance and an eighth of the
// channel-sum differences unquantised, from the large table; an edge block its quantised
// levels from the small table.
inline Bits mean_block(bool edge, int y, int s2, int s0, Bits tail, int* prev) {
  if (edge) {
    const int l = kQEdgeL[static_cast<std::size_t>(y)];
    const int d2 = kQEdgeD2[centred(s2 / 4)];
    const int d0 = kQEdgeD0[centred(s0 / 4)];
    const Bits codes = flag_bits(true) + tb(l - prev[3]) + tb(d2 - prev[4]) + tb(d0 - prev[5]) + tail;
    prev[3] = l;
    prev[4] = d2;
    prev[5] = d0;
    return codes;
  }
  const int d2 = s2 / 8;
  const int d0 = s0 / 8;
  const Bits codes = flag_bits(false) + ta(y - prev[0]) + ta(d2 - prev[1]) + ta(d0 - prev[2]);
  prev[0] = y;
  prev[1] = d2;
  prev[2] = d0;
  return codes;
}

// The vector encoders code blocks 16 at a time: 32 pixels of each row.
inline constexpr DWORD kChunkBlocks = 16;

// Vector encoders of row pairs, for processors that have them: each codes `chunks` x 16
// blocks from the rows at `top` and `bottom` into the writer, carrying the predictors in
// `prev` (luminance, D2, D0; for the coarse and mean variants the flat three, then the edge
// three) exactly as the portable encoders do, so that the bytes are the same. The callers
// hand over copies of their writer and predictors, so that their own stay in registers
// (bytes stored through the writer could otherwise alias them).
// The widest vector encoders the processor has: 0 none, 1 AVX2, 2 AVX2 with the 512-bit
// set's byte and word permutes (used by the coarse and mean variants).
int vector_encoder_level();
void full_pair_chunks(const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& w, int* prev);
void detail_pair_chunks(const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& w, int* prev);
void gradient_pair_chunks(bool coarse, const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& w, int* prev,
                          int level);

}  // namespace pdl::blk
