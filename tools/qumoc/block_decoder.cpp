// Decoder of block-coded image data.
//
// The code tables and the quantisers are kept here as they are written down, as text: runs
// of values with the first value's code ("v to w: code up": each following value takes the
// previous code plus one) and the first input of each quantiser level. They are read into
// lookup tables on first use.
#include "qumoc/block_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

namespace qumoc {

namespace {

// ---- Tables as written ----------------------------------------------------------------------

constexpr std::string_view kTextA =
    "-256 to -37: 000101100100 up; -36 to -33: 001011101000 up; -32 to -28: 00000111101 up; "
    "-27 to -25: 11010000100 up; -24 to -22: 0000011010 up; -21 to -20: 1100011000 up; "
    "-19: 1100011111; -18 to -17: 000000010 up; -16: 110001011; -15: 110001101; "
    "-14: 110101110; -13: 00101101; -12: 11000100; -11: 11010001; -10: 0000010; -9: 1100000; "
    "-8: 1101001; -7: 001010; -6: 110011; -5: 111011; -4: 01101; -3: 11100; -2: 0111; "
    "-1: 010; 0: 10; 1: 1111; 2: 0011; 3: 11011; 4: 01100; 5: 111010; 6: 110010; 7: 001001; "
    "8: 1101010; 9: 1100001; 10: 0000001; 11: 11010110; 12: 00101111; 13: 00101100; "
    "14: 110101111; 15: 110001110; 16: 110001010; 17: 001011100; 18 to 19: 000000000 up; "
    "20: 1100011110; 21: 0010111011; 22 to 23: 0000011000 up; 24 to 27: 11010000000 up; "
    "28: 110100001111; 29 to 31: 00000111010 up; 32 to 255: 000010000100 up";
constexpr std::string_view kTextB =
    "-64 to -55: 00111110110 up; -54 to -7: 0000000000 up; -6: 0011010011; -5: 001101110; "
    "-4: 00110110; -3: 001100; -2: 0001; -1: 010; 0: 1; 1: 011; 2: 0010; 3: 000011; "
    "4: 00110101; 5: 001101000; 6 to 63: 00110111100 up";
constexpr std::string_view kTextC =
    "-1024 to -78: 0101001001101 up; -77 to -62: 1000001000000 up; "
    "-61 to -54: 1000001110000 up; -53 to -51: 1001011001000 up; "
    "-50 to -44: 000101111000 up; -43 to -42: 111011000010 up; -41 to -40: 00000001000 up; "
    "-39: 00010000110; -38 to -37: 00010110111 up; -36 to -35: 10101011000 up; "
    "-34: 10101011110; -33 to -32: 11010011101 up; -31 to -30: 0001000001 up; "
    "-29: 0001011001; -28: 1001011000; -27: 1001011111; -26: 1010101110; -25: 1101001101; "
    "-24: 000000011; -23: 000100011; -22: 100000110; -21: 100101110; -20: 101010101; "
    "-19: 110100101; -18: 00000000; -17: 00010011; -16: 10010001; -15: 10101001; "
    "-14: 11010001; -13: 0000001; -12: 1000000; -11: 1001010; -10: 1010111; -9: 000001; "
    "-8: 100001; -7: 101001; -6: 111010; -5: 00011; -4: 10011; -3: 11100; -2: 0111; "
    "-1: 1100; 0: 1111; 1: 1011; 2: 0010; 3: 11011; 4: 10001; 5: 00001; 6: 110101; "
    "7: 101000; 8: 001100; 9: 1110111; 10: 1010110; 11: 1001001; 12: 0001010; 13: 11101101; "
    "14: 11010000; 15: 10101000; 16: 10010000; 17: 00010010; 18: 111011001; 19: 110100100; "
    "20: 101010100; 21: 100101101; 22: 100000101; 23: 000100010; 24: 1110110001; "
    "25: 1101001100; 26: 1010101101; 27: 1001011110; 28: 1000001111; 29: 0001011000; "
    "30: 0000000101; 31: 0001000000; 32: 10101011111; 33: 11010011100; 34: 10010110011; "
    "35: 00010000111; 36 to 38: 00010110100 up; 39 to 40: 110100111110 up; "
    "41 to 42: 111011000000 up; 43 to 48: 000101110010 up; 49 to 50: 0001011111110 up; "
    "51 to 1023: 0011010000000 up";
constexpr std::string_view kTextD =
    "-128 to -17: 0101111000 up; -16 to -11: 0111111000 up; -10: 010000001; -9: 111111000; "
    "-8: 111111011; -7: 11111001; -6: 0111110; -5: 1111111; -4: 111101; -3: 11101; -2: 1001; "
    "-1: 110; 0: 00; 1: 101; 2: 1000; 3: 11100; 4: 111100; 5: 1111101; 6: 0111101; "
    "7: 11111000; 8: 111111010; 9: 011111111; 10: 1111110011; 11: 010000000; "
    "12 to 127: 0100000100 up";
constexpr std::string_view kStartsFlatL =
    "11, 16, 21, 26, 30, 34, 37, 41, 44, 47, 50, 53, 56, 59, 62, 64, 67, 70, 72, 75, 77, 80, "
    "82, 84, 87, 89, 91, 93, 96, 98, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, "
    "122, 124, 126, 128, 130, 132, 133, 135, 137, 139, 141, 143, 144, 146, 148, 150, 151, "
    "153, 155, 156, 158, 160, 162, 163, 165, 167, 168, 170, 171, 173, 175, 176, 178, 180, "
    "181, 183, 184, 186, 187, 189, 190, 192, 194, 195, 197, 198, 200, 201, 203, 204, 206, "
    "207, 209, 210, 212, 213, 214, 216, 217, 219, 220, 222, 223, 225, 226, 227, 229, 230, "
    "232, 233, 234, 236, 237, 239, 240, 241, 243, 244, 245, 247, 248, 249, 251, 252, 253, "
    "255";
constexpr std::string_view kStartsFlatD2 =
    "-235, -220, -208, -197, -187, -178, -170, -163, -155, -149, -142, -136, -130, -125, "
    "-119, -114, -109, -104, -100, -95, -90, -86, -82, -77, -73, -69, -65, -61, -57, -54, "
    "-50, -46, -43, -39, -35, -32, -28, -25, -21, -18, -15, -11, -8, -4, -1, 1, 4, 8, 11, "
    "14, 18, 21, 24, 27, 30, 34, 37, 40, 43, 46, 49, 52, 55, 59, 62, 65, 68, 71, 74, 77, 80, "
    "83, 86, 89, 92, 95, 99, 102, 105, 108, 111, 114, 117, 120, 123, 126, 129, 132, 135, "
    "139, 142, 145, 148, 151, 154, 157, 160, 163, 166, 169, 172, 175, 178, 182, 185, 188, "
    "191, 194, 197, 200, 203, 206, 209, 212, 215, 219, 222, 225, 228, 231, 234, 237, 240, "
    "243, 246, 249, 252";
constexpr std::string_view kStartsFlatD0 =
    "-243, -233, -224, -215, -208, -201, -194, -188, -182, -176, -171, -165, -160, -155, "
    "-150, -145, -141, -136, -132, -127, -123, -119, -115, -111, -106, -103, -99, -95, -91, "
    "-87, -84, -80, -76, -73, -69, -66, -62, -59, -56, -52, -49, -46, -43, -39, -36, -33, "
    "-30, -26, -23, -20, -17, -14, -11, -7, -4, -1, 1, 4, 7, 11, 14, 17, 20, 23, 27, 30, 33, "
    "36, 39, 42, 46, 49, 52, 55, 58, 62, 65, 68, 71, 75, 78, 81, 85, 88, 91, 95, 98, 101, "
    "105, 108, 112, 115, 119, 122, 126, 129, 133, 137, 140, 144, 148, 151, 155, 159, 163, "
    "166, 170, 174, 178, 182, 186, 190, 193, 197, 201, 205, 209, 213, 218, 222, 226, 230, "
    "234, 238, 243, 247, 251";
constexpr std::string_view kStartsEdgeL =
    "26, 41, 53, 64, 75, 84, 93, 102, 110, 118, 126, 133, 141, 148, 155, 162, 168, 175, 181, "
    "187, 194, 200, 206, 212, 217, 223, 229, 234, 240, 245, 251";
constexpr std::string_view kStartsEdgeD2 =
    "-196, -162, -136, -114, -94, -77, -61, -45, -31, -17, -3, 10, 23, 35, 48, 60, 72, 84, "
    "97, 109, 121, 133, 145, 158, 170, 182, 194, 207, 219, 231, 243";
constexpr std::string_view kStartsEdgeD0 =
    "-215, -188, -165, -145, -127, -110, -94, -79, -65, -52, -39, -26, -13, 0, 12, 25, 38, "
    "50, 63, 76, 89, 103, 116, 130, 145, 160, 175, 190, 206, 222, 239";

// ---- Reading the tables ---------------------------------------------------------------------

// A prefix code read through a lookup table of its longest code's length: the entry of the
// next `longest` bits gives the value and the length of the code they start with (length 0:
// no code starts so).
struct CodeTable {
  int low = 0;   // smallest value
  int high = 0;  // largest value
  unsigned longest = 0;
  std::vector<std::pair<int, unsigned>> lookup;
};

// Small reader of the text forms; a malformed text is a fault of this file, found by the
// first test that decodes anything.
class TextReader {
 public:
  // The reader keeps only a view, so the text must outlive it; every table text here is a constant
  // with static storage.
  explicit TextReader(std::string_view text) : text_(text) {}

  // Separators are skipped first, so a trailing ";" or "," still counts as the end.
  bool done() {
    skip_separators();
    return pos_ >= text_.size();
  }
  // from_chars accepts a leading minus sign, so "-256" reads as one number; anything that is not a
  // number stops the program.
  int number() {
    skip_separators();
    int value = 0;
    const auto [end, error] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    if (error != std::errc()) std::abort();
    pos_ = static_cast<std::size_t>(end - text_.data());
    return value;
  }
  // Matches the exact characters with no word boundary check; a failed match leaves the position
  // after the skipped separators.
  bool word(std::string_view w) {
    skip_separators();
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }
  // Takes only 0 and 1 characters, so the code stops at the space before "up" or at the next ";".
  std::string_view digits() {
    skip_separators();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (text_[pos_] == '0' || text_[pos_] == '1')) ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  // The colon is not a separator, so after each value or range word(":") must take it.
  void skip_separators() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == ';' || text_[pos_] == ',')) ++pos_;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Each entry gives a value or a range and the first value's code. Tracing "-18 to -17: 000000010
// up" from the first table: -18 gets bits 2 with length 9 and -17 gets bits 3 with length 9.
CodeTable read_code_table(std::string_view text) {
  struct Code {
    int value;
    unsigned bits;
    unsigned length;
  };
  std::vector<Code> codes;
  TextReader reader(text);
  while (!reader.done()) {
    const int first = reader.number();
    int last = first;
    if (reader.word("to")) last = reader.number();
    if (!reader.word(":")) std::abort();
    const std::string_view digits = reader.digits();
    unsigned bits = 0;
    // Digits are read most significant first, so "0111" becomes 7 with length 4.
    for (char digit : digits) bits = bits << 1 | static_cast<unsigned>(digit - '0');
    const bool up = reader.word("up");
    // A range written without "up" stops the program, so every range must be marked that way.
    if (!up && last != first) std::abort();
    for (int v = first; v <= last; ++v) {
      // Every value in a range keeps the first code's length and adds its distance from the first
      // value to its bits.
      codes.push_back({v, bits + static_cast<unsigned>(v - first), static_cast<unsigned>(digits.size())});
    }
  }
  CodeTable table;
  // Low and high come from the first and last entries, which gives the range only because each
  // text lists values from smallest to largest.
  table.low = codes.front().value;
  table.high = codes.back().value;
  for (const Code& code : codes) table.longest = std::max(table.longest, code.length);
  // Every entry starts as {0, 0}; an entry whose length stays 0 marks bits with which no code
  // begins.
  table.lookup.assign(std::size_t{1} << table.longest, {0, 0});
  for (const Code& code : codes) {
    // Each code fills every index whose leading bits equal it. In the first table the longest code
    // has 12 bits, and value 0 has code "10": spare is 10 and from is 2 << 10 = 2048, so entries
    // 2048 to 3071 get {0, 2}.
    const unsigned spare = table.longest - code.length;
    const std::size_t from = std::size_t{code.bits} << spare;
    for (std::size_t i = 0; i < (std::size_t{1} << spare); ++i) {
      // A second code landing on a filled entry would share a prefix with an earlier one, so the
      // program stops instead of letting a later code overwrite it.
      if (table.lookup[from + i].second != 0) std::abort();  // not prefix-free
      table.lookup[from + i] = {code.value, code.length};
    }
  }
  return table;
}

// A quantiser read back: for each level, the middle of the inputs that give it.
struct Quantiser {
  std::vector<int> middle;
};

// Level 0 starts at bottom, and level i covers starts[i] up to one below starts[i + 1]. The last
// level ends at top, so there is one more level than the text lists.
Quantiser read_quantiser(std::string_view text, int bottom, int top) {
  std::vector<int> starts{bottom};
  TextReader reader(text);
  while (!reader.done()) starts.push_back(reader.number());
  Quantiser q;
  for (std::size_t level = 0; level < starts.size(); ++level) {
    // With the flat luminance text, level 0 covers 0 to 10 and level 1 covers 11 to 15, giving
    // middles 5 and 13.
    const int last = level + 1 < starts.size() ? starts[level + 1] - 1 : top;
    // For the first flat D2 level, -255 to -236, the sum -491 halves to -245 rather than -246.
    q.middle.push_back((starts[level] + last) / 2);  // halves round towards 0
  }
  return q;
}

// Luminance quantisers span 0 to 255 and the difference quantisers span -255 to 255; all tables
// are parsed when the first Tables object is built.
struct Tables {
  CodeTable a = read_code_table(kTextA);
  CodeTable b = read_code_table(kTextB);
  CodeTable c = read_code_table(kTextC);
  CodeTable d = read_code_table(kTextD);
  Quantiser flat_l = read_quantiser(kStartsFlatL, 0, 255);
  Quantiser flat_d2 = read_quantiser(kStartsFlatD2, -255, 255);
  Quantiser flat_d0 = read_quantiser(kStartsFlatD0, -255, 255);
  Quantiser edge_l = read_quantiser(kStartsEdgeL, 0, 255);
  Quantiser edge_d2 = read_quantiser(kStartsEdgeD2, -255, 255);
  Quantiser edge_d0 = read_quantiser(kStartsEdgeD0, -255, 255);
};

// A function-local static is built once on the first call, with initialisation safe across
// threads, and later calls return the same object.
const Tables& tables() {
  static const Tables t;
  return t;
}

// ---- Reading the bits -----------------------------------------------------------------------

// A problem found while decoding one call's code: the message and the bit where it lies.
struct Fault {
  std::string message;
  // Counts bits from the start of the call's code; decode_block_code turns it into a byte offset
  // by dividing by 8.
  std::size_t bit = 0;
};

// Reads bits most significant first within each byte, with the position counted in bits.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return bytes_.size() * 8; }

  // The next n bits (n at most 24), zeros past the end.
  std::uint32_t peek(unsigned n) const {
    // The window is the byte holding pos_ and the three after it. Shifting left by pos_ % 8 drops
    // the bits already read, and shifting right keeps the top n. For example, with pos_ = 13 and n
    // = 4, the window starts at byte 1, a left shift of 5 drops bits 8 to 12, and a right shift of
    // 28 leaves bits 13 to 16.
    std::uint32_t window = 0;
    const std::size_t first = pos_ / 8;
    for (std::size_t i = 0; i < 4; ++i) {
      window = window << 8 | (first + i < bytes_.size() ? bytes_[first + i] : 0u);
    }
    return (window << (pos_ % 8)) >> (32 - n);
  }

  bool bits(unsigned n, std::uint32_t& value, std::optional<Fault>& fault) {
    // On failure the position and value stay unchanged, and the fault records where reading
    // stopped.
    if (pos_ + n > size()) {
      fault = Fault{"the code ends inside a block", pos_};
      return false;
    }
    value = peek(n);
    pos_ += n;
    return true;
  }

  // The lookup peeks the table's longest length, padded with zeros past the end, so a short code
  // in the last bits can still be found. Only then is the code's own length checked against the
  // remaining bits.
  bool symbol(const CodeTable& table, int& value, std::optional<Fault>& fault) {
    const auto [v, length] = table.lookup[peek(table.longest)];
    if (length == 0) {
      fault = Fault{"bits that start no code", pos_};
      return false;
    }
    if (pos_ + length > size()) {
      fault = Fault{"the code ends inside a block", pos_};
      return false;
    }
    pos_ += length;
    value = v;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// ---- Blocks ---------------------------------------------------------------------------------

// Four pixels of a block, a b on top, c d below, three channels each.
struct Block {
  // a is the top left pixel, b top right, c bottom left and d bottom right; the index is the
  // channel.
  int a[3]{};
  int b[3]{};
  int c[3]{};
  int d[3]{};
};

int clamp_byte(int v) { return std::clamp(v, 0, 255); }

// A block from a mean and per-channel detail in quarter steps: vertical v (top mean minus
// bottom mean), horizontal h (half of left minus right) and diagonal g (main diagonal
// minus the other), the pixels rounded and clamped.
void spread(Block& blk, int k, int mean, int v, int h, int g) {
  const int base = 4 * mean;
  blk.a[k] = clamp_byte((base + 2 * v + 2 * h + g + 2) >> 2);
  blk.b[k] = clamp_byte((base + 2 * v - 2 * h - g + 2) >> 2);
  blk.c[k] = clamp_byte((base - 2 * v + 2 * h - g + 2) >> 2);
  blk.d[k] = clamp_byte((base - 2 * v - 2 * h + g + 2) >> 2);
}

// Per-channel values from a luminance-weighted value and the differences of channels 0
// and 2 from channel 1: the weighting is (x0 + 2 x1 + x2) >> 2, so x1 is the weighted value
// less a quarter of the two differences.
std::array<int, 3> unweigh(int weighted, int diff0, int diff2) {
  const int x1 = weighted - ((diff0 + diff2) >> 2);
  return {x1 + diff0, x1, x1 + diff2};
}

// Decodes one call, which is a row or a pair of rows. The predictors start from their initial
// values in each new decoder, so blocks predict only from earlier blocks in the same call.
class CallDecoder {
 public:
  CallDecoder(std::span<const std::uint8_t> code, BlockVariant variant, bool pair)
      : in_(code), variant_(variant), pair_(pair) {}

  // The coarse and mean variants share gradient, which tells them apart by variant_. A false
  // result from the four decoding paths comes with the fault set.
  bool block(Block& blk, bool last_of_odd) {
    switch (variant_) {
      case BlockVariant::Full: return full(blk, last_of_odd);
      case BlockVariant::Detail: return detail(blk, last_of_odd);
      case BlockVariant::Coarse:
      case BlockVariant::Mean: return gradient(blk, last_of_odd);
    }
    return false;
  }

  // The zero bits that fill the last word; returns the bytes of the code.
  bool end(std::size_t& bytes) {
    // The code ends at the next multiple of 32 bits. At bit position 70, end_bit is 96, the 26
    // fill bits must all be zero, and the code takes 12 bytes.
    const std::size_t end_bit = (in_.position() + 31) / 32 * 32;
    if (end_bit > in_.size()) {
      fault = Fault{"the code ends before its last word is complete", in_.position()};
      return false;
    }
    const unsigned fill = static_cast<unsigned>(end_bit - in_.position());
    if (fill != 0 && in_.peek(fill) != 0) {
      fault = Fault{"the bits that fill the last word are not zero", in_.position()};
      return false;
    }
    // The byte count is measured from the start of this call's code, so the next call begins that
    // many bytes later.
    bytes = end_bit / 8;
    return true;
  }

  // Holds the first failure only; each failing step returns false at once, so nothing overwrites
  // it.
  std::optional<Fault> fault;

 private:
  // Returns false so a check can end the block with return fail(...).
  bool fail(std::string message, std::size_t bit) {
    fault = Fault{std::move(message), bit};
    return false;
  }

  // Each reader takes one symbol from its table and sets fault if the bits start no code or run
  // past the end.
  bool ta(int& v) { return in_.symbol(tables().a, v, fault); }
  bool tb(int& v) { return in_.symbol(tables().b, v, fault); }
  bool tc(int& v) { return in_.symbol(tables().c, v, fault); }
  bool td(int& v) { return in_.symbol(tables().d, v, fault); }
  bool bit(std::uint32_t& v) { return in_.bits(1, v, fault); }

  // ---- Full variant: twelve values per block (six for a single row), exact.
  bool full(Block& blk, bool last_of_odd) {
    // Every fault in this variant points at the block's first bit.
    const std::size_t at = in_.position();
    int dl = 0, lv = 0, lh = 0, ld = 0, dd2 = 0, v2 = 0, h2 = 0, g2 = 0, dd0 = 0, v0 = 0, h0 = 0, g0 = 0;
    // A pair reads twelve values, in the order mean deltas, then vertical, horizontal and diagonal
    // detail, first for luminance, then D2, then D0. A single row reads only the mean deltas and
    // horizontal detail, so the vertical and diagonal detail stay 0.
    if (pair_) {
      if (!(tc(dl) && tc(lv) && tc(lh) && tc(ld) && tc(dd2) && tc(v2) && tc(h2) && tc(g2) && tc(dd0) &&
            tc(v0) && tc(h0) && tc(g0))) {
        return false;
      }
    } else if (!(tc(dl) && tc(lh) && tc(dd2) && tc(h2) && tc(dd0) && tc(h0))) {
      return false;
    }
    // The means are running sums that start at 63, 0 and 0; each block adds its deltas before any
    // range check.
    prev_l_ += dl;
    prev_d2_ += dd2;
    prev_d0_ += dd0;
    // The argument order puts D0 on channel 0 and D2 on channel 2, the same as in the other
    // variants.
    const auto mean = unweigh(prev_l_, prev_d0_, prev_d2_);
    const auto vert = unweigh(lv, v0, v2);
    const auto half_h = unweigh(lh, h0, h2);
    const auto diag = unweigh(ld, g0, g2);
    for (int k = 0; k < 3; ++k) {
      // The half of the horizontal sum lost its low bit, which equals the diagonal's (both
      // have the parity of the sum of the four pixels); the top and bottom means lost
      // theirs, which their difference gives back.
      const int hsum = 2 * half_h[k] + (diag[k] & 1);
      // hsum and diag share parity, and vert + (vert & 1) is even, so every /2 below divides an
      // even number exactly. Example for one channel: mean 5, vert 5, half_h 2 and diag 3 give
      // hsum 5, then 4 and 1, top 8 and bottom 3, top_sum 16 and bottom_sum 7, and so pixels 10,
      // 6, 4 and 3.
      const int left_minus_right_top = (hsum + diag[k]) / 2;     // a - b
      const int left_minus_right_bottom = (hsum - diag[k]) / 2;  // c - d
      const int top = mean[k] + (vert[k] + (vert[k] & 1)) / 2;
      const int bottom = top - vert[k];
      const int top_sum = 2 * top + (left_minus_right_top & 1);
      const int bottom_sum = 2 * bottom + (left_minus_right_bottom & 1);
      blk.a[k] = (top_sum + left_minus_right_top) / 2;
      blk.b[k] = (top_sum - left_minus_right_top) / 2;
      blk.c[k] = (bottom_sum + left_minus_right_bottom) / 2;
      blk.d[k] = (bottom_sum - left_minus_right_bottom) / 2;
      for (int value : {blk.a[k], blk.b[k], blk.c[k], blk.d[k]}) {
        // This variant rejects out-of-range pixels, while the other variants clamp them in spread.
        if (value < 0 || value > 255) return fail("the values of a block give a pixel outside 0 to 255", at);
      }
      // The last block of an odd width writes only its left column, so the right column must equal
      // it.
      if (last_of_odd && (blk.b[k] != blk.a[k] || blk.d[k] != blk.c[k])) {
        return fail("the last block of an odd width does not repeat its column", at);
      }
    }
    return true;
  }

  // ---- Detail variant: flagged means and quantised detail.
  static constexpr int kBright = 180;

  // The bit order is the luminance flag and delta (table a), then the optional luminance detail,
  // then for D2 and then D0 a flag, a delta (table a) and optional detail (table b).
  bool detail(Block& blk, bool last_of_odd) {
    const std::size_t at = in_.position();
    std::uint32_t flag = 0;
    int dl = 0;
    if (!(bit(flag) && ta(dl))) return false;
    // Unlike full, the running luminance changes only after the range check passes.
    const int l = prev_l_ + dl;
    if (l < 0 || l > 255) return fail("a luminance outside 0 to 255", at);
    prev_l_ = l;
    const bool bright = l > kBright;
    int lv = 0, lh = 0, ld = 0;
    if (flag != 0) {
      // A single row reads only the horizontal detail, so lv and ld stay 0 and a flagged bright
      // row needs |lh| above 3.
      if (!(pair_ ? ta(lv) && ta(lh) && ta(ld) : ta(lh))) return false;
      // Detail above the threshold; below the bright level it was divided by 4.
      if (bright) {
        if (std::abs(lv) <= 3 && std::abs(lh) <= 3 && std::abs(ld) <= 1) {
          return fail("a luminance detail flag without detail above 3", at);
        }
        // In the bright case the diagonal is doubled and the other detail kept; otherwise all
        // three are multiplied by 4, so for example lv 1 becomes 4.
        ld *= 2;
      } else {
        if (lv == 0 && lh == 0 && ld == 0) return fail("a luminance detail flag without detail above 3", at);
        lv *= 4;
        lh *= 4;
        ld *= 4;
      }
    } else if (bright) {
      if (!(pair_ ? tb(lv) && tb(lh) && tb(ld) : tb(lh))) return false;
      if (std::abs(lv) > 3 || std::abs(lh) > 3 || std::abs(ld) > 1) {
        return fail("luminance detail above 3 without its flag", at);
      }
      ld *= 2;
    }
    // Index 0 is D2 and index 1 is D0, and prev points at the matching running values.
    int colour[2] = {0, 0};  // D2, D0
    int cv[2]{}, ch[2]{}, cd[2]{};
    int* prev[2] = {&prev_d2_, &prev_d0_};
    for (int j = 0; j < 2; ++j) {
      const std::size_t colour_at = in_.position();
      std::uint32_t colour_flag = 0;
      int dd = 0;
      if (!(bit(colour_flag) && ta(dd))) return false;
      colour[j] = *prev[j] + dd;
      // The running value is stored only after the check, and the fault points at this channel's
      // flag bit.
      if (colour[j] < -127 || colour[j] > 127) return fail("a colour difference outside -127 to 127", colour_at);
      *prev[j] = colour[j];
      if (colour_flag != 0) {
        if (!(pair_ ? tb(cv[j]) && tb(ch[j]) && tb(cd[j]) : tb(ch[j]))) return false;
        if (cv[j] == 0 && ch[j] == 0 && cd[j] == 0) {
          return fail("a colour detail flag without detail above its threshold", colour_at);
        }
        // A flagged colour detail is scaled by 8 for vertical and horizontal and by 16 for
        // diagonal.
        cv[j] *= 8;
        ch[j] *= 8;
        cd[j] *= 16;
      }
    }
    // A last block of an odd width repeats its column: nothing differs from left to right.
    if (last_of_odd && (lh != 0 || ld != 0 || ch[0] != 0 || ch[1] != 0 || cd[0] != 0 || cd[1] != 0)) {
      return fail("the last block of an odd width does not repeat its column", at);
    }
    // Colour differences were halved: the channel means lie twice as far apart.
    const auto mean = unweigh(l, 2 * colour[1], 2 * colour[0]);
    const auto vert = unweigh(lv, cv[1], cv[0]);
    const auto half_h = unweigh(lh, ch[1], ch[0]);
    const auto diag = unweigh(ld, cd[1], cd[0]);
    // Pixels outside 0 to 255 are clamped here, not reported.
    for (int k = 0; k < 3; ++k) spread(blk, k, mean[k], vert[k], half_h[k], diag[k]);
    return true;
  }

  // ---- Coarse and mean variants: flat blocks and edge blocks.
  int flat_l_ = 19, flat_d2_ = 47, flat_d0_ = 52;
  int edge_l_ = 21, edge_d2_ = 14, edge_d0_ = 11;

  // A gradient's size class as a magnitude in the middle of its class.
  static int class_middle(unsigned size_class) {
    static constexpr int kMiddle[4] = {0, 11, 20, 36};
    return kMiddle[size_class];
  }

  // The first bit selects the kind of block: 0 means a flat block with no gradients, 1 means an
  // edge block.
  bool gradient(Block& blk, bool last_of_odd) {
    const std::size_t at = in_.position();
    const Tables& t = tables();
    const bool coarse = variant_ == BlockVariant::Coarse;
    std::uint32_t edge = 0;
    if (!bit(edge)) return false;
    int y = 0, d2 = 0, d0 = 0;  // luminance and the channel differences of the block means
    int e = 0, h = 0, g = 0;    // gradients
    int dl = 0, dd2 = 0, dd0 = 0;
    if (edge == 0) {
      // The coarse variant reads all deltas from table d; the mean variant reads flat deltas from
      // table a and edge deltas from table b.
      if (!(coarse ? td(dl) && td(dd2) && td(dd0) : ta(dl) && ta(dd2) && ta(dd0))) return false;
      flat_l_ += dl;
      flat_d2_ += dd2;
      flat_d0_ += dd0;
      if (coarse) {
        // The running levels have already moved, so a level outside the quantiser ends the call
        // here. For example, the initial flat luminance level 19 covers 72 to 74 and gives 73.
        if (!level_in(flat_l_, t.flat_l) || !level_in(flat_d2_, t.flat_d2) || !level_in(flat_d0_, t.flat_d0)) {
          return fail("a flat-block level outside its quantiser", at);
        }
        y = t.flat_l.middle[static_cast<std::size_t>(flat_l_)];
        d2 = t.flat_d2.middle[static_cast<std::size_t>(flat_d2_)];
        d0 = t.flat_d0.middle[static_cast<std::size_t>(flat_d0_)];
      } else {
        if (flat_l_ < 0 || flat_l_ > 255 || std::abs(flat_d2_) > 127 || std::abs(flat_d0_) > 127) {
          return fail("a flat-block value outside its range", at);
        }
        y = flat_l_;
        // The mean-variant differences are doubled, and the range check above bounds them before
        // doubling.
        d2 = 2 * flat_d2_;  // coded as an eighth of the difference of the block sums
        d0 = 2 * flat_d0_;
      }
    } else {
      if (!(coarse ? td(dl) && td(dd2) && td(dd0) : tb(dl) && tb(dd2) && tb(dd0))) return false;
      edge_l_ += dl;
      edge_d2_ += dd2;
      edge_d0_ += dd0;
      if (!level_in(edge_l_, t.edge_l) || !level_in(edge_d2_, t.edge_d2) || !level_in(edge_d0_, t.edge_d0)) {
        return fail("an edge-block level outside its quantiser", at);
      }
      y = t.edge_l.middle[static_cast<std::size_t>(edge_l_)];
      d2 = t.edge_d2.middle[static_cast<std::size_t>(edge_d2_)];
      d0 = t.edge_d0.middle[static_cast<std::size_t>(edge_d0_)];
      std::uint32_t bits = 0;
      // The byte holds, from bit 7 down, the sign and class of e, the sign and class of h, then
      // the sign of g and whether g is present. For 0x25 this gives e = 11, h = 11 and g = 24.
      if (pair_) {
        if (!in_.bits(8, bits, fault)) return false;
        const unsigned e_class = bits >> 5 & 3;
        const unsigned h_class = bits >> 2 & 3;
        // With both classes 0 and no diagonal, the block would be flat, which the flat path
        // already codes.
        if (e_class == 0 && h_class == 0 && (bits & 1) == 0) return fail("an edge block whose gradients are flat", at);
        e = (bits & 0x80 ? -1 : 1) * class_middle(e_class);
        h = (bits & 0x10 ? -1 : 1) * class_middle(h_class);
        g = (bits & 1) != 0 ? (bits & 2 ? -24 : 24) : 0;
        // The low five bits are everything that tells left from right, so only e may be nonzero in
        // a last odd block.
        if (last_of_odd && (bits & 0x1F) != 0) {
          return fail("the last block of an odd width does not repeat its column", at);
        }
      } else {
        // The top bit is the sign and the low two bits the class of the horizontal gradient, the
        // only gradient a single row has.
        if (!in_.bits(3, bits, fault)) return false;
        if ((bits & 3) == 0) return fail("an edge block whose gradients are flat", at);
        // A single-row edge block carries only a horizontal gradient, which a one-pixel column
        // cannot have, so any edge block is rejected there.
        if (last_of_odd) return fail("the last pixel of an odd width codes as an edge", at);
        h = (bits & 4 ? -1 : 1) * class_middle(bits & 3);
      }
    }
    // e, h and g serve as spread's vertical, horizontal and diagonal detail, the same for all
    // three channels.
    const auto mean = unweigh(y, d0, d2);
    for (int k = 0; k < 3; ++k) spread(blk, k, mean[k], e, h, g);
    return true;
  }

  // A level indexes the quantiser's middles, so it must be 0 or more and below their count.
  static bool level_in(int level, const Quantiser& q) {
    return level >= 0 && static_cast<std::size_t>(level) < q.middle.size();
  }

  BitReader in_;
  BlockVariant variant_;
  bool pair_;
  // These are the running means of full and detail, starting from 63, 0 and 0 in each call.
  int prev_l_ = 63;
  int prev_d2_ = 0;
  int prev_d0_ = 0;
};

// Writes three bytes at offset; callers pass pixels already in 0 to 255, either checked in full or
// clamped in spread.
void put_pixel(std::vector<std::uint8_t>& rows, std::size_t offset, const int (&p)[3]) {
  for (int k = 0; k < 3; ++k) rows[offset + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(p[k]);
}

}  // namespace

std::string_view block_variant_name(BlockVariant variant) {
  switch (variant) {
    case BlockVariant::Coarse: return "coarse";
    case BlockVariant::Mean: return "mean";
    case BlockVariant::Detail: return "detail";
    case BlockVariant::Full: return "full";
  }
  return "unknown";
}

// Each row takes 3 bytes per pixel, and there are (width + 1) / 2 blocks. For width 5 there are 3
// blocks, and the last one, with i = 2, is odd_last and writes only pixel 4 at byte 12.
BlockCodeDecoding decode_block_code(std::span<const std::uint8_t> code, BlockVariant variant,
                                    std::size_t width, bool pair) {
  BlockCodeDecoding result;
  const std::size_t row_bytes = 3 * width;
  result.rows.assign((pair ? 2 : 1) * row_bytes, 0);
  CallDecoder decoder(code, variant, pair);
  const std::size_t blocks = (width + 1) / 2;
  for (std::size_t i = 0; i < blocks; ++i) {
    const bool odd_last = 2 * i + 1 == width;
    Block blk;
    // On a fault the loop stops. The rows keep the blocks decoded so far and zeros after them, and
    // blocks counts those already decoded.
    if (!decoder.block(blk, odd_last)) break;
    put_pixel(result.rows, 6 * i, blk.a);
    if (!odd_last) put_pixel(result.rows, 6 * i + 3, blk.b);
    if (pair) {
      put_pixel(result.rows, row_bytes + 6 * i, blk.c);
      if (!odd_last) put_pixel(result.rows, row_bytes + 6 * i + 3, blk.d);
    }
    ++result.blocks;
  }
  std::size_t bytes = 0;
  // The word padding is checked only when every block decoded, so a block fault is never replaced
  // by an end fault.
  if (!decoder.fault && decoder.end(bytes)) {
    result.bytes = bytes;
    return result;
  }
  // Reaching here means either a block or end set the fault, and its bit becomes a byte offset
  // within this call's code.
  result.problem = std::move(decoder.fault->message);
  result.problem_offset = decoder.fault->bit / 8;
  return result;
}

// One variant byte precedes the calls. Each call covers two rows while two remain and then a
// single row, starting where the previous call's padded code ended. For height 5 the calls cover
// rows 1 and 2, 3 and 4, then 5.
BlockImageDecoding decode_block_image(std::span<const std::uint8_t> data, std::size_t width,
                                      std::size_t height, const BlockRowVisitor& visit) {
  BlockImageDecoding result;
  // Returns a copy of the result as it stands, so rows_decoded and bytes_read show how far
  // decoding got before the problem.
  auto fail = [&result](std::string message, std::size_t offset) {
    result.problem = std::move(message);
    result.problem_offset = offset;
    return result;
  };
  if (data.empty()) return fail("no variant byte", 0);
  result.variant = data[0];
  // The variant byte counts as read even if its value is rejected.
  result.bytes_read = 1;
  if (result.variant < 1 || result.variant > 4) {
    return fail("block codec variant " + std::to_string(result.variant) + " (1 to 4)", 0);
  }
  // The width is checked before any decoding, so an oversized width visits no rows.
  if (width > kMaxBlockImageWidth) {
    return fail("an image " + std::to_string(width) + " pixels wide (at most " +
                    std::to_string(kMaxBlockImageWidth) + ")",
                0);
  }
  const auto variant = static_cast<BlockVariant>(result.variant);
  const std::size_t row_bytes = 3 * width;
  std::size_t offset = 1;
  while (result.rows_decoded < height) {
    const bool pair = height - result.rows_decoded >= 2;
    const std::string rows_named =
        pair ? "rows " + std::to_string(result.rows_decoded + 1) + " and " + std::to_string(result.rows_decoded + 2)
             : "row " + std::to_string(result.rows_decoded + 1);
    BlockCodeDecoding call = decode_block_code(data.subspan(offset), variant, width, pair);
    // The call's offset is relative to its own start, so adding offset turns it into a position in
    // the whole data.
    if (!call.ok()) return fail(call.problem + " (" + rows_named + ")", offset + call.problem_offset);
    // The spans point into this iteration's buffer, so a visitor must copy any row it keeps.
    visit(std::span<const std::uint8_t>(call.rows).first(row_bytes));
    if (pair) visit(std::span<const std::uint8_t>(call.rows).subspan(row_bytes));
    result.rows_decoded += pair ? 2 : 1;
    offset += call.bytes;
    result.bytes_read = offset;
  }
  // Bytes left after the last row are a problem even though every row has already been visited.
  if (offset < data.size()) {
    return fail(std::to_string(data.size() - offset) + " bytes after the last row", offset);
  }
  return result;
}

BlockImageDecoding decode_block_image(std::span<const std::uint8_t> data, std::size_t width,
                                      std::size_t height) {
  // Dividing instead of multiplying 3 * width by height keeps the size check from overflowing.
  // Widths over the maximum skip this check and are reported by the decoding itself, and height 0
  // skips it so nothing is divided by zero.
  if (width <= kMaxBlockImageWidth && height > 0 && 3 * width > kMaxBlockImageBytes / height) {
    BlockImageDecoding result;
    // The variant byte is reported without being checked, since no decoding takes place.
    result.variant = data.empty() ? 0 : data[0];
    result.problem = "an image of " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels is more than the decoder keeps";
    return result;
  }
  std::vector<std::uint8_t> pixels;
  BlockImageDecoding result = decode_block_image(data, width, height, [&pixels](std::span<const std::uint8_t> row) {
    pixels.insert(pixels.end(), row.begin(), row.end());
  });
  // After a problem, pixels hold only the rows visited before it.
  result.pixels = std::move(pixels);
  return result;
}

}  // namespace qumoc
