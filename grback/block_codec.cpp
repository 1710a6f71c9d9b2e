// The 2 x 2 block image codec: code tables, quantisers, the bit writer and the four
// variants' pair and single-row encoders.
//
// The code tables are kept as the runs in which they were designed (a first value, its
// code, and each following value taking the previous code plus one) and expanded at compile
// time into direct tables indexed by the value modulo the table size.
#include "block_codec.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pdl {

namespace {

// ---- Code tables ----------------------------------------------------------------------------

struct CodeRun {
  // Inclusive bounds of the values the run covers; a one-value run has first equal to last, and
  // every value of a run gets a code of the same length as the run's first code.
  int first;
  int last;
  const char* code;  // the first value's code, most significant digit first
};

// Spans -256 to 255, exactly the 512 entries of kVlcA, with codes of 2 to 12 bits; -40, for
// example, lies in the first run and takes its code plus 216 (its distance from -256), still 12
// bits long.
constexpr CodeRun kVlcARuns[] = {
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
// Spans -64 to 63 for the 128 entries of kVlcB; 0 alone gets the single-bit code 1.
constexpr CodeRun kVlcBRuns[] = {
    {-64, -55, "00111110110"}, {-54, -7, "0000000000"}, {-6, -6, "0011010011"},
    {-5, -5, "001101110"}, {-4, -4, "00110110"}, {-3, -3, "001100"}, {-2, -2, "0001"},
    {-1, -1, "010"}, {0, 0, "1"}, {1, 1, "011"}, {2, 2, "0010"}, {3, 3, "000011"},
    {4, 4, "00110101"}, {5, 5, "001101000"}, {6, 63, "00110111100"},
};
// Spans -1024 to 1023 for the 2048 entries of kVlcC, wide enough for the full variant's
// unquantised differences of two diagonal sums, which reach ±1020.
constexpr CodeRun kVlcCRuns[] = {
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
// Spans -128 to 127 for the 256 entries of kVlcD, which covers any change between two flat levels
// (0 to 127) as the coarse variant codes them.
constexpr CodeRun kVlcDRuns[] = {
    {-128, -17, "0101111000"}, {-16, -11, "0111111000"}, {-10, -10, "010000001"},
    {-9, -9, "111111000"}, {-8, -8, "111111011"}, {-7, -7, "11111001"}, {-6, -6, "0111110"},
    {-5, -5, "1111111"}, {-4, -4, "111101"}, {-3, -3, "11101"}, {-2, -2, "1001"}, {-1, -1, "110"},
    {0, 0, "00"}, {1, 1, "101"}, {2, 2, "1000"}, {3, 3, "11100"}, {4, 4, "111100"},
    {5, 5, "1111101"}, {6, 6, "0111101"}, {7, 7, "11111000"}, {8, 8, "111111010"},
    {9, 9, "011111111"}, {10, 10, "1111110011"}, {11, 11, "010000000"}, {12, 127, "0100000100"},
};
// Rising level starts for the flat luminance quantiser over 0..255: 127 starts give levels 0 to
// 127, so inputs 0 to 10 map to level 0, 11 to 15 to level 1 and 252 to 255 to level 127.
constexpr short kFlatLSteps[] = {
    11, 16, 21, 26, 30, 34, 37, 41, 44, 47, 50, 53, 56, 59, 62, 64, 67, 70, 72, 75, 77, 80, 82,
    84, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124,
    126, 128, 130, 132, 133, 135, 137, 139, 141, 143, 144, 146, 148, 150, 151, 153, 155, 156, 158,
    160, 162, 163, 165, 167, 168, 170, 171, 173, 175, 176, 178, 180, 181, 183, 184, 186, 187, 189,
    190, 192, 194, 195, 197, 198, 200, 201, 203, 204, 206, 207, 209, 210, 212, 213, 214, 216, 217,
    219, 220, 222, 223, 225, 226, 227, 229, 230, 232, 233, 234, 236, 237, 239, 240, 241, 243, 244,
    245, 247, 248, 249, 251, 252, 253, 255,
};
// Starts for the flat quantiser of channel 2 minus channel 1 over -255..255; an input of 0 counts
// the 45 starts from -235 to -1 and so lands on level 45.
constexpr short kFlatD2Steps[] = {
    -235, -220, -208, -197, -187, -178, -170, -163, -155, -149, -142, -136, -130, -125, -119,
    -114, -109, -104, -100, -95, -90, -86, -82, -77, -73, -69, -65, -61, -57, -54, -50, -46, -43,
    -39, -35, -32, -28, -25, -21, -18, -15, -11, -8, -4, -1, 1, 4, 8, 11, 14, 18, 21, 24, 27, 30,
    34, 37, 40, 43, 46, 49, 52, 55, 59, 62, 65, 68, 71, 74, 77, 80, 83, 86, 89, 92, 95, 99, 102,
    105, 108, 111, 114, 117, 120, 123, 126, 129, 132, 135, 139, 142, 145, 148, 151, 154, 157, 160,
    163, 166, 169, 172, 175, 178, 182, 185, 188, 191, 194, 197, 200, 203, 206, 209, 212, 215, 219,
    222, 225, 228, 231, 234, 237, 240, 243, 246, 249, 252,
};
// The same for channel 0 minus channel 1; here an input of 0 counts 56 negative starts and lands
// on level 56.
constexpr short kFlatD0Steps[] = {
    -243, -233, -224, -215, -208, -201, -194, -188, -182, -176, -171, -165, -160, -155, -150,
    -145, -141, -136, -132, -127, -123, -119, -115, -111, -106, -103, -99, -95, -91, -87, -84,
    -80, -76, -73, -69, -66, -62, -59, -56, -52, -49, -46, -43, -39, -36, -33, -30, -26, -23, -20,
    -17, -14, -11, -7, -4, -1, 1, 4, 7, 11, 14, 17, 20, 23, 27, 30, 33, 36, 39, 42, 46, 49, 52,
    55, 58, 62, 65, 68, 71, 75, 78, 81, 85, 88, 91, 95, 98, 101, 105, 108, 112, 115, 119, 122,
    126, 129, 133, 137, 140, 144, 148, 151, 155, 159, 163, 166, 170, 174, 178, 182, 186, 190, 193,
    197, 201, 205, 209, 213, 218, 222, 226, 230, 234, 238, 243, 247, 251,
};
// Edge luminance starts: 31 of them give levels 0 to 31, coarser than the flat table's 127; inputs
// 0 to 25 map to level 0 and 251 to 255 to level 31.
constexpr short kEdgeLSteps[] = {
    26, 41, 53, 64, 75, 84, 93, 102, 110, 118, 126, 133, 141, 148, 155, 162, 168, 175, 181, 187,
    194, 200, 206, 212, 217, 223, 229, 234, 240, 245, 251,
};
constexpr short kEdgeD2Steps[] = {
    -196, -162, -136, -114, -94, -77, -61, -45, -31, -17, -3, 10, 23, 35, 48, 60, 72, 84, 97, 109,
    121, 133, 145, 158, 170, 182, 194, 207, 219, 231, 243,
};
// In this table 0 is itself a start, so an input of 0 counts 14 starts and maps to level 14.
constexpr short kEdgeD0Steps[] = {
    -215, -188, -165, -145, -127, -110, -94, -79, -65, -52, -39, -26, -13, 0, 12, 25, 38, 50, 63,
    76, 89, 103, 116, 130, 145, 160, 175, 190, 206, 222, 239,
};

// A table entry: the code in the high bits, its length in the low five.
constexpr unsigned kLengthBits = 5;
// Five length bits hold lengths up to 31, above the 13-bit longest code, and a 13-bit code shifted
// up by 5 still fits the 32-bit entry.
constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;

// Reads each run's digit string into a number, then gives every value of the run that number plus
// its distance from the run's first value, at the same length. For the run {18, 19, "000000000"}
// of table A, 18 gets code 0 and 19 gets code 1, both nine bits; value 0's "10" becomes the entry
// 2 << 5 | 2 = 66.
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
      // The value is converted to an unsigned index and masked, which needs N to be a power of
      // two; a negative value lands in the upper half, e.g. -1 at N - 1, the same index ta, tb, tc
      // and td compute.
      table[static_cast<std::size_t>(v) & (N - 1)] = (code + static_cast<std::uint32_t>(v - run.first)) << kLengthBits | length;
    }
  }
  return table;
}

// Every entry must be set, and no run may carry past its codes' length.
template <std::size_t N>
constexpr bool well_formed(const std::array<std::uint32_t, N>& table, std::uint32_t longest) {
  // A zero length is an entry no run filled; bits at or above the length mean adding a run's
  // offset carried past its width, e.g. a two-bit code 11 followed by one more value would need
  // 100, three bits.
  for (std::uint32_t entry : table) {
    const std::uint32_t length = entry & kLengthMask;
    if (length == 0 || length > longest || (entry >> kLengthBits) >> length != 0) return false;
  }
  return true;
}

constexpr auto kVlcA = expand<512>(kVlcARuns);
constexpr auto kVlcB = expand<128>(kVlcBRuns);
constexpr auto kVlcC = expand<2048>(kVlcCRuns);
constexpr auto kVlcD = expand<256>(kVlcDRuns);
// A run list that leaves a value without a code, or whose codes outgrow their length or the
// table's longest, stops the build here.
static_assert(well_formed(kVlcA, 12) && well_formed(kVlcB, 11) && well_formed(kVlcC, 13) &&
              well_formed(kVlcD, 10));

// ---- Quantisers -----------------------------------------------------------------------------

// A quantiser as a lookup table over its input range (0..255, or -255..255 stored from
// index 0): the level of an input is the number of level starts at or below it.
template <std::size_t N, std::size_t S>
constexpr std::array<std::uint8_t, N> quantiser(const short (&starts)[S], int bottom) {
  // One forward walk: as the input rises, level advances past each start now at or below it, so
  // the whole table costs N plus S steps. For kFlatLSteps the walk moves level from 0 to 1 at i =
  // 11. The count is right only because the starts rise, as asserted below.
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
// quantiser's single forward walk depends on this; a start lower than the one before it would
// never be counted.
static_assert(rising(kFlatLSteps) && rising(kFlatD2Steps) && rising(kFlatD0Steps) &&
              rising(kEdgeLSteps) && rising(kEdgeD2Steps) && rising(kEdgeD0Steps));
// The counts fix the level ranges, flat 0 to 127 and edge 0 to 31, so a change between two flat
// levels fits kVlcD (-128..127) and between two edge levels fits kVlcB (-64..63), the tables the
// predictors code them with.
static_assert(std::size(kFlatLSteps) == 127 && std::size(kFlatD2Steps) == 127 &&
              std::size(kFlatD0Steps) == 127 && std::size(kEdgeLSteps) == 31 &&
              std::size(kEdgeD2Steps) == 31 && std::size(kEdgeD0Steps) == 31);

constexpr auto kQFlatL = quantiser<256>(kFlatLSteps, 0);
// Index i holds input i - 255, the same mapping as centred: index 0 is -255 and index 510 is 255.
constexpr auto kQFlatD2 = quantiser<511>(kFlatD2Steps, -255);
constexpr auto kQFlatD0 = quantiser<511>(kFlatD0Steps, -255);
constexpr auto kQEdgeL = quantiser<256>(kEdgeLSteps, 0);
constexpr auto kQEdgeD2 = quantiser<511>(kEdgeD2Steps, -255);
constexpr auto kQEdgeD0 = quantiser<511>(kEdgeD0Steps, -255);

// ---- Bit writer -----------------------------------------------------------------------------

// Codes go most significant bit first into an accumulator; each complete 32-bit word is
// stored big-endian at once. The accumulator is 64 bits wide so that a code of up to 32
// bits can go in whole before the word it completes is stored; the bytes are those of a
// 32-bit accumulator that carries the remaining bits over.
class BitWriter {
 public:
  // The writer keeps no end pointer, so out must have room for every word that put and finish
  // store.
  explicit BitWriter(BYTE* out) : out_(out) {}

  // Appends the low `length` bits of `bits` (length at most 32, higher bits zero).
  void put(std::uint32_t bits, unsigned length) {
    // Bits older than the pending ones are already stored; they stay in acc_ until shifted out,
    // and the 32-bit cast in store drops them. Example: 30 pending plus a 5-bit code makes 35, so
    // 32 bits (the 30 old and the code's first 2) are stored and the code's last 3 stay pending.
    acc_ = acc_ << length | bits;
    pending_ += length;
    if (pending_ >= 32) {
      pending_ -= 32;
      store(static_cast<std::uint32_t>(acc_ >> pending_));
    }
  }

  // Appends a table entry, optionally after one flag bit.
  void code(std::uint32_t entry) { put(entry >> kLengthBits, entry & kLengthMask); }
  // The flag must be 0 or 1; it becomes the top bit of a code one bit longer, e.g. flag 1 with
  // kVlcA's entry for 0 (10) puts 110.
  void flagged(unsigned flag, std::uint32_t entry) {
    const unsigned length = entry & kLengthMask;
    put(flag << length | entry >> kLengthBits, length + 1);
  }

  // Stores a partial last word, filled with zero bits on the right; returns the end.
  BYTE* finish() {
    // Shifting left by 32 - pending_ and truncating to 32 bits moves the pending bits to the top
    // of the word; with 5 pending they become bits 31 to 27 and the rest are zero. Every store is
    // a whole word, so the byte count is always a multiple of 4.
    if (pending_ != 0) store(static_cast<std::uint32_t>(acc_ << (32 - pending_)));
    return out_;
  }

 private:
  // Most significant byte first, so the first bit put is the top bit of the first byte.
  void store(std::uint32_t word) {
    out_[0] = static_cast<BYTE>(word >> 24);
    out_[1] = static_cast<BYTE>(word >> 16);
    out_[2] = static_cast<BYTE>(word >> 8);
    out_[3] = static_cast<BYTE>(word);
    out_ += 4;
  }

  std::uint64_t acc_ = 0;
  // Bits in acc_ not yet stored, always below 32 between calls.
  unsigned pending_ = 0;
  // Next byte to store at; finish returns it as the end of the output.
  BYTE* out_;
};

// Each lookup converts the value to unsigned and masks with the table size less one, the index
// expand filled, so -1 reads entry 511 of kVlcA.
inline std::uint32_t ta(int v) { return kVlcA[static_cast<unsigned>(v) & 511]; }
inline std::uint32_t tb(int v) { return kVlcB[static_cast<unsigned>(v) & 127]; }
inline std::uint32_t tc(int v) { return kVlcC[static_cast<unsigned>(v) & 2047]; }
inline std::uint32_t td(int v) { return kVlcD[static_cast<unsigned>(v) & 255]; }

inline int magnitude(int v) { return v < 0 ? -v : v; }

// ---- Blocks ---------------------------------------------------------------------------------

// The values of one block that the detail and full variants code, per channel k: the mean
// of the row means, the top mean minus the bottom mean, half the left-minus-right sum, and
// the main diagonal minus the other.
struct DetailSums {
  int mean[3];
  int vert[3];
  int half_hsum[3];
  int dsum[3];
};

// a and b are the block's top row, c and d its bottom row, left then right, each pointing at three
// channel bytes. The shifts floor: channel values 10 and 11 on top and 20 and 20 below give top
// 10, bottom 20, mean 15, vert -10, half_hsum (-1) >> 1 = -1 and dsum -1.
inline DetailSums detail_sums(const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
  DetailSums s;
  for (int k = 0; k < 3; ++k) {
    const int top = (a[k] + b[k]) >> 1;
    const int bot = (c[k] + d[k]) >> 1;
    s.mean[k] = (top + bot) >> 1;
    s.vert[k] = top - bot;
    s.half_hsum[k] = (a[k] + c[k] - b[k] - d[k]) >> 1;
    s.dsum[k] = a[k] + d[k] - b[k] - c[k];
  }
  return s;
}

// The luminance-weighted value of three per-channel values.
inline int luma(const int (&v)[3]) {
  // Channel 1 counts twice and the shift floors the sum: (100, 200, 40) gives (100 + 400 + 40) >>
  // 2 = 135.
  return (v[0] + 2 * v[1] + v[2]) >> 2;
}

// Above this luminance the detail is coded finer.
constexpr int kBrightLuminance = 180;

// Detail variant, pair encoder.
struct DetailPairCoder {
  // Predictors for the luminance and the two halved colour differences; encode_blocks makes a new
  // coder on each call, so every row pair or single row starts from 63, 0 and 0.
  int prev_l = 63;
  int prev_d2 = 0;
  int prev_d0 = 0;

  // Codes a colour difference as its change from the previous block, flagged 1 when any detail
  // term is large, followed by the terms at a coarse step: vertical and horizontal over 8,
  // diagonal over 16, truncating toward zero. The channel differences keep those quotients within
  // -63..63, inside kVlcB, and value - prev within -254..254, inside kVlcA.
  void colour(BitWriter& w, int value, int& prev, int vertical, int horizontal, int diagonal) {
    if (magnitude(vertical) > 7 || magnitude(horizontal) > 7 || magnitude(diagonal) > 15) {
      w.flagged(1, ta(value - prev));
      w.code(tb(vertical / 8));
      w.code(tb(horizontal / 8));
      w.code(tb(diagonal / 16));
    } else {
      w.flagged(0, ta(value - prev));
    }
    // prev keeps the unquantised value, so each change is taken against the exact previous
    // difference.
    prev = value;
  }

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const DetailSums s = detail_sums(a, b, c, d);
    const int l = luma(s.mean);
    const int lv = luma(s.vert);
    const int lh = luma(s.half_hsum);
    // Weights channel 1 fully and the other two by half, like luma but from the unhalved diagonal
    // sums, then halves; dsum (4, 8, 4) gives (8 + 2 + 2) >> 1 = 6.
    const int ld = (s.dsum[1] + (s.dsum[0] >> 1) + (s.dsum[2] >> 1)) >> 1;
    const bool bright = l > kBrightLuminance;
    // Any luminance detail above 3 in magnitude sets flag 1; bright blocks then code lv, lh and ld
    // / 2, darker ones a quarter of each. Below the threshold only a bright block codes the small
    // terms, from kVlcB, and a dark one codes none. Example: l = 200, lv = 2, lh = -1, ld = 0
    // writes flag 0 and then tb(2), tb(-1), tb(0).
    if (magnitude(lv) > 3 || magnitude(lh) > 3 || magnitude(ld) > 3) {
      w.flagged(1, ta(l - prev_l));
      if (bright) {
        w.code(ta(lv));
        w.code(ta(lh));
        w.code(ta(ld / 2));
      } else {
        w.code(ta(lv / 4));
        w.code(ta(lh / 4));
        w.code(ta(ld / 4));
      }
    } else {
      w.flagged(0, ta(l - prev_l));
      if (bright) {
        w.code(tb(lv));
        w.code(tb(lh));
        w.code(tb(ld / 2));
      }
    }
    // prev_l holds l itself, in 0..255, so l - prev_l stays within -255..255, inside kVlcA.
    prev_l = l;
    // Channel 2's difference against channel 1 is written before channel 0's.
    colour(w, (s.mean[2] - s.mean[1]) / 2, prev_d2, s.vert[2] - s.vert[1],
           s.half_hsum[2] - s.half_hsum[1], 2 * (s.dsum[2] >> 1) - s.dsum[1]);
    colour(w, (s.mean[0] - s.mean[1]) / 2, prev_d0, s.vert[0] - s.vert[1],
           s.half_hsum[0] - s.half_hsum[1], 2 * (s.dsum[0] >> 1) - s.dsum[1]);
  }
};

// Detail variant, single-row encoder: the block's bottom row repeats its top row, so only
// the horizontal detail is there to code.
struct DetailRowCoder {
  int prev_l = 63;
  int prev_d2 = 0;
  int prev_d0 = 0;

  void colour(BitWriter& w, int value, int& prev, int horizontal) {
    if (magnitude(horizontal) > 7) {
      w.flagged(1, ta(value - prev));
      w.code(tb(horizontal / 8));
    } else {
      w.flagged(0, ta(value - prev));
    }
    prev = value;
  }

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    // With c equal to a and d equal to b, vert and dsum are zero, so only the horizontal luminance
    // and colour terms are coded.
    const DetailSums s = detail_sums(a, b, c, d);
    const int l = luma(s.mean);
    const int lh = luma(s.half_hsum);
    const bool bright = l > kBrightLuminance;
    // Example: l = 100 and lh = 12 write flag 1 and ta(3); a bright block with lh = 12 would write
    // ta(12) instead.
    if (magnitude(lh) > 3) {
      w.flagged(1, ta(l - prev_l));
      w.code(ta(bright ? lh : lh / 4));
    } else {
      w.flagged(0, ta(l - prev_l));
      if (bright) w.code(tb(lh));
    }
    prev_l = l;
    colour(w, (s.mean[2] - s.mean[1]) / 2, prev_d2, s.half_hsum[2] - s.half_hsum[1]);
    colour(w, (s.mean[0] - s.mean[1]) / 2, prev_d0, s.half_hsum[0] - s.half_hsum[1]);
  }
};

// Full variant: every value, unquantised, from one table.
struct FullPairCoder {
  // These predictors hold the unhalved differences d2 and d0, unlike the detail coders' halved
  // ones.
  int prev_l = 63;
  int prev_d2 = 0;
  int prev_d0 = 0;

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const DetailSums s = detail_sums(a, b, c, d);
    const int l = luma(s.mean);
    const int d2 = s.mean[2] - s.mean[1];
    const int d0 = s.mean[0] - s.mean[1];
    // Codes of at most 13 bits, two at a time.
    auto two = [&w](int first, int second) {
      const std::uint32_t x = tc(first);
      const std::uint32_t y = tc(second);
      const unsigned ly = y & kLengthMask;
      w.put((x >> kLengthBits) << ly | y >> kLengthBits, (x & kLengthMask) + ly);
    };
    // The pairs are luminance change with vertical detail, horizontal with diagonal, then channel
    // 2's change with its vertical, horizontal and diagonal terms against channel 1, then the same
    // for channel 0.
    two(l - prev_l, luma(s.vert));
    two(luma(s.half_hsum), luma(s.dsum));
    two(d2 - prev_d2, s.vert[2] - s.vert[1]);
    two(s.half_hsum[2] - s.half_hsum[1], s.dsum[2] - s.dsum[1]);
    two(d0 - prev_d0, s.vert[0] - s.vert[1]);
    two(s.half_hsum[0] - s.half_hsum[1], s.dsum[0] - s.dsum[1]);
    prev_l = l;
    prev_d2 = d2;
    prev_d0 = d0;
  }
};

struct FullRowCoder {
  int prev_l = 63;
  int prev_d2 = 0;
  int prev_d0 = 0;

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const DetailSums s = detail_sums(a, b, c, d);
    const int l = luma(s.mean);
    const int d2 = s.mean[2] - s.mean[1];
    const int d0 = s.mean[0] - s.mean[1];
    // The same values as the pair coder without the vertical and diagonal terms, which are zero
    // for a repeated row; each code is its own put.
    w.code(tc(l - prev_l));
    w.code(tc(luma(s.half_hsum)));
    w.code(tc(d2 - prev_d2));
    w.code(tc(s.half_hsum[2] - s.half_hsum[1]));
    w.code(tc(d0 - prev_d0));
    w.code(tc(s.half_hsum[0] - s.half_hsum[1]));
    prev_l = l;
    prev_d2 = d2;
    prev_d0 = d0;
  }
};

// Coarse and mean variants: block sums and the luminance-weighted gradients.
struct GradientSums {
  int y;   // luminance of the block
  int s2;  // S_2 - S_1
  int s0;  // S_0 - S_1
  int e;   // vertical gradient
  int h;   // horizontal gradient
  int g;   // diagonal gradient (not halved)
};

inline GradientSums gradient_sums(const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
  int s[3];
  int vsum[3];
  int hsum[3];
  int dsum[3];
  for (int k = 0; k < 3; ++k) {
    s[k] = a[k] + b[k] + c[k] + d[k];
    vsum[k] = a[k] + b[k] - c[k] - d[k];
    hsum[k] = a[k] + c[k] - b[k] - d[k];
    dsum[k] = a[k] + d[k] - b[k] - c[k];
  }
  GradientSums r;
  r.y = (s[0] + 2 * s[1] + s[2]) >> 4;
  r.s2 = s[2] - s[1];
  r.s0 = s[0] - s[1];
  // e and h weight channels 0 and 2 by a quarter and channel 1 by a half, each division
  // truncating, then halve; g skips the final halving, and flat_block allows it up to 17 against 8
  // for e and h.
  r.e = (vsum[0] / 4 + vsum[2] / 4 + vsum[1] / 2) / 2;
  r.h = (hsum[0] / 4 + hsum[2] / 4 + hsum[1] / 2) / 2;
  r.g = dsum[0] / 4 + dsum[2] / 4 + dsum[1] / 2;
  return r;
}

inline bool flat_block(const GradientSums& s) {
  // e = 8, h = -8, g = 17 is flat; g = 18 makes an edge block, whose gradients are then coded in
  // the edge byte or bits.
  return magnitude(s.e) <= 8 && magnitude(s.h) <= 8 && magnitude(s.g) <= 17;
}

// Size class of a gradient's magnitude.
inline unsigned size_class(int v) {
  const int m = magnitude(v);
  // -20 has magnitude 20 and class 2; 9 and 13 are class 1, 28 and above class 3.
  return m <= 8 ? 0 : m <= 13 ? 1 : m <= 27 ? 2 : 3;
}

inline unsigned sign_bit(int v) { return v < 0 ? 1 : 0; }

inline unsigned edge_byte(const GradientSums& s) {
  // Bit 7 and bits 6 to 5 hold E's sign and class, bit 4 and bits 3 to 2 H's, bit 1 G's sign and
  // bit 0 whether G's magnitude passes the flat limit of 17. Example: e = -20, h = 5, g = 30 gives
  // 1 << 7 | 2 << 5 | 1 = 193.
  return sign_bit(s.e) << 7 | size_class(s.e) << 5 | sign_bit(s.h) << 4 | size_class(s.h) << 2 |
         sign_bit(s.g) << 1 | (magnitude(s.g) >= 18 ? 1 : 0);
}

// What a single row writes in place of the edge byte: the sign and class of H.
inline unsigned row_edge_bits(const GradientSums& s) {
  // With the row repeated, e and g are zero, so H's sign in bit 2 and class in bits 1 to 0 are the
  // only three bits written.
  return sign_bit(s.h) << 2 | size_class(s.h);
}

// Maps -255..255 onto quantiser indices 0..510; callers pass s2 / 4 or s0 / 4, which stay in that
// range.
inline std::size_t centred(int v) { return static_cast<std::size_t>(v + 255); }

// The predictors of the coarse and mean variants, each block kind its own.
struct GradientPredictors {
  // Flat and edge blocks keep separate predictors, each updated only by a block of its kind, so an
  // edge block between two flat ones leaves the flat predictions untouched. A variant uses only
  // one of coarse_flat and mean_flat, so the flat fields hold quantised levels in one and raw
  // values in the other.
  int flat_l = 19;
  int flat_d2 = 47;
  int flat_d0 = 52;
  int edge_l = 21;
  int edge_d2 = 14;
  int edge_d0 = 11;

  // The quantised levels of an edge block, coded with `table`, predictors updated.
  template <std::uint32_t (*Table)(int)>
  void edge_levels(BitWriter& w, const GradientSums& s) {
    // Edge levels lie in 0..31, so their changes lie in -31..31 and fit both kVlcD and kVlcB, the
    // tables passed as Table; flag 1 marks the edge block, while the flat paths write flag 0.
    const int l = kQEdgeL[static_cast<std::size_t>(s.y)];
    const int d2 = kQEdgeD2[centred(s.s2 / 4)];
    const int d0 = kQEdgeD0[centred(s.s0 / 4)];
    w.flagged(1, Table(l - edge_l));
    w.code(Table(d2 - edge_d2));
    w.code(Table(d0 - edge_d0));
    edge_l = l;
    edge_d2 = d2;
    edge_d0 = d0;
  }

  void coarse_flat(BitWriter& w, const GradientSums& s) {
    // Flat levels lie in 0..127, so their changes lie in -127..127, inside kVlcD.
    const int l = kQFlatL[static_cast<std::size_t>(s.y)];
    const int d2 = kQFlatD2[centred(s.s2 / 4)];
    const int d0 = kQFlatD0[centred(s.s0 / 4)];
    w.flagged(0, td(l - flat_l));
    w.code(td(d2 - flat_d2));
    w.code(td(d0 - flat_d0));
    flat_l = l;
    flat_d2 = d2;
    flat_d0 = d0;
  }

  void mean_flat(BitWriter& w, const GradientSums& s) {
    // Unquantised: y itself and the channel differences over 8 (-127..127), whose changes reach
    // -255..255 and -254..254, inside kVlcA.
    const int d2 = s.s2 / 8;
    const int d0 = s.s0 / 8;
    w.flagged(0, ta(s.y - flat_l));
    w.code(ta(d2 - flat_d2));
    w.code(ta(d0 - flat_d0));
    flat_l = s.y;
    flat_d2 = d2;
    flat_d0 = d0;
  }
};

template <bool kPair>
struct CoarseCoder : GradientPredictors {
  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const GradientSums s = gradient_sums(a, b, c, d);
    if (flat_block(s)) {
      coarse_flat(w, s);
    } else {
      // Coarse edge blocks code their levels from kVlcD, then the edge byte for a pair or three
      // bits for a single row.
      edge_levels<td>(w, s);
      if (kPair) {
        w.put(edge_byte(s), 8);
      } else {
        w.put(row_edge_bits(s), 3);
      }
    }
  }
};

template <bool kPair>
struct MeanCoder : GradientPredictors {
  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const GradientSums s = gradient_sums(a, b, c, d);
    if (flat_block(s)) {
      mean_flat(w, s);
    } else {
      // Mean edge blocks code their levels from kVlcB instead.
      edge_levels<tb>(w, s);
      if (kPair) {
        w.put(edge_byte(s), 8);
      } else {
        w.put(row_edge_bits(s), 3);
      }
    }
  }
};

// ---- The walk over a row pair ---------------------------------------------------------------

// Codes the blocks of two rows left to right; an odd last column repeats itself to the
// right. A single row passes itself as the bottom row.
template <class Coder>
DWORD encode_blocks(const BYTE* top, const BYTE* bottom, BYTE* out, WORD width) {
  if (width == 0) return 0;
  BitWriter w(out);
  Coder coder;
  const DWORD pairs = width / 2u;
  // Each step takes two 3-byte pixels from each row, so a row of width pixels spans 3 * width
  // bytes; width 5 codes blocks from pixels 0-1 and 2-3, then pixel 4 repeated.
  for (DWORD i = 0; i < pairs; ++i) {
    coder.block(w, top, top + 3, bottom, bottom + 3);
    top += 6;
    bottom += 6;
  }
  if ((width & 1u) != 0) coder.block(w, top, top, bottom, bottom);
  // Bytes written, a multiple of 4; width 0 writes nothing and returns 0.
  return static_cast<DWORD>(w.finish() - out);
}

}  // namespace

BYTE blk_variant_byte(WORD mode) {
  // Only bits 8 to 11 of mode choose: 0x000 coarse, 0x200 detail, 0x300 full, and any other value,
  // e.g. mode 0x0123 (0x100) or 0x0F00, the mean variant.
  switch (mode & 0x0F00) {
    case 0x000: return kBlkVariantCoarse;
    case 0x200: return kBlkVariantDetail;
    case 0x300: return kBlkVariantFull;
    default: return kBlkVariantMean;
  }
}

DWORD BlkEncodeCoarsePair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  // rows is the top row and rows + stride the bottom one; the single-row encoders below ignore
  // stride and pass the same row twice.
  return encode_blocks<CoarseCoder<true>>(rows, rows + stride, out, width);
}

DWORD BlkEncodeCoarseRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<CoarseCoder<false>>(rows, rows, out, width);
}

DWORD BlkEncodeMeanPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<MeanCoder<true>>(rows, rows + stride, out, width);
}

DWORD BlkEncodeMeanRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<MeanCoder<false>>(rows, rows, out, width);
}

DWORD BlkEncodeDetailPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<DetailPairCoder>(rows, rows + stride, out, width);
}

DWORD BlkEncodeDetailRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<DetailRowCoder>(rows, rows, out, width);
}

DWORD BlkEncodeFullPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<FullPairCoder>(rows, rows + stride, out, width);
}

DWORD BlkEncodeFullRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<FullRowCoder>(rows, rows, out, width);
}

BlkEncoder blk_pair_encoder(BYTE variant) {
  // A byte that names no other variant gets the mean encoder, matching blk_variant_byte's default.
  switch (variant) {
    case kBlkVariantCoarse: return BlkEncodeCoarsePair;
    case kBlkVariantDetail: return BlkEncodeDetailPair;
    case kBlkVariantFull: return BlkEncodeFullPair;
    default: return BlkEncodeMeanPair;
  }
}

BlkEncoder blk_row_encoder(BYTE variant) {
  switch (variant) {
    case kBlkVariantCoarse: return BlkEncodeCoarseRow;
    case kBlkVariantDetail: return BlkEncodeDetailRow;
    case kBlkVariantFull: return BlkEncodeFullRow;
    default: return BlkEncodeMeanRow;
  }
}

// Looks the value up exactly as the encoders do, masked to the table size, and returns the code
// length with the code in *bits; table A and value 0 give length 2 and bits 2 (10).
unsigned blk_code_of(BlkTable table, int value, DWORD* bits) {
  std::uint32_t entry = 0;
  switch (table) {
    case BlkTable::A: entry = ta(value); break;
    case BlkTable::B: entry = tb(value); break;
    case BlkTable::C: entry = tc(value); break;
    case BlkTable::D: entry = td(value); break;
  }
  *bits = entry >> kLengthBits;
  return entry & kLengthMask;
}

int blk_level_of(BlkQuantiser quantiser, int input) {
  // Clamps before indexing: luminance quantisers take 0..255 and difference ones -255..255, so 300
  // into FlatD2 reads index 510, level 127, and -5 into FlatL gives level 0.
  const int luminance = input < 0 ? 0 : input > 255 ? 255 : input;
  const std::size_t difference = centred(input < -255 ? -255 : input > 255 ? 255 : input);
  switch (quantiser) {
    case BlkQuantiser::FlatL: return kQFlatL[static_cast<std::size_t>(luminance)];
    case BlkQuantiser::FlatD2: return kQFlatD2[difference];
    case BlkQuantiser::FlatD0: return kQFlatD0[difference];
    case BlkQuantiser::EdgeL: return kQEdgeL[static_cast<std::size_t>(luminance)];
    case BlkQuantiser::EdgeD2: return kQEdgeD2[difference];
    case BlkQuantiser::EdgeD0: return kQEdgeD0[difference];
  }
  // A quantiser value outside the listed ones gives level 0.
  return 0;
}

DWORD blk_encode_image(BYTE variant, const BYTE* rows, DWORD stride, WORD width, DWORD row_count,
                       BYTE* out) {
  // A variant byte outside that range is replaced by the mean variant, and the replacement is what
  // the output's first byte records.
  if (variant < kBlkVariantCoarse || variant > kBlkVariantFull) variant = kBlkVariantMean;
  const BlkEncoder pair = blk_pair_encoder(variant);
  BYTE* at = out;
  *at++ = variant;
  DWORD row = 0;
  // Rows go in pairs and an odd last row alone: with 5 rows, pairs start at rows 0 and 2 and row 4
  // takes the row encoder. The offset is computed in std::size_t so row times stride is not
  // limited to 32 bits.
  for (; row + 1 < row_count; row += 2) {
    at += pair(rows + std::size_t{row} * stride, stride, at, width);
  }
  if (row < row_count) at += blk_row_encoder(variant)(rows + std::size_t{row} * stride, stride, at, width);
  // Counts the variant byte too, so row_count 0 writes and returns 1.
  return static_cast<DWORD>(at - out);
}

}  // namespace pdl
