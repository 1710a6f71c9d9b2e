// Threshold matrices and the pattern blocks made from them.
//
// Pattern L of a block lights the cells whose threshold lies below round(L x n / 255), n
// being the number of cells, so the patterns stack: every level lights what the one below
// lit and more. Recognising a block therefore works on the level at which each cell first
// lights: that map, not the thresholds themselves, decides the bytes, and it can be
// compared with a matrix's map under every shift cheaply.
#include "halftone_patterns.h"

#include <algorithm>
#include <cstring>

namespace devdata {

namespace {

constexpr int kNoLevel = kPatternsPerBlock;

bool is_power_of_two(DWORD value) { return value != 0 && (value & (value - 1)) == 0; }

// The recursive ordered-dither matrix of side n (a power of two).
std::vector<DWORD> bayer_matrix(DWORD n) {
  std::vector<DWORD> matrix{0};
  static constexpr DWORD kQuadrant[2][2] = {{0, 2}, {3, 1}};
  for (DWORD side = 1; side < n; side *= 2) {
    std::vector<DWORD> larger(4 * side * side);
    for (DWORD y = 0; y < 2 * side; ++y) {
      for (DWORD x = 0; x < 2 * side; ++x) {
        larger[y * 2 * side + x] = 4 * matrix[(y % side) * side + x % side] + kQuadrant[y / side][x / side];
      }
    }
    matrix = std::move(larger);
  }
  return matrix;
}

// Cells ordered by distance from the cell's centre, then by angle, so that the dot grows
// from the middle ring by ring. Integer arithmetic only, so every build orders alike.
std::vector<DWORD> cluster_matrix(DWORD n) {
  struct Cell {
    LONG dx;
    LONG dy;
    DWORD index;
  };
  std::vector<Cell> cells;
  for (DWORD y = 0; y < n; ++y) {
    for (DWORD x = 0; x < n; ++x) {
      cells.push_back(Cell{static_cast<LONG>(2 * x + 1) - static_cast<LONG>(n),
                           static_cast<LONG>(2 * y + 1) - static_cast<LONG>(n), y * n + x});
    }
  }
  const auto half = [](const Cell& c) { return c.dy > 0 || (c.dy == 0 && c.dx > 0) ? 0 : 1; };
  std::sort(cells.begin(), cells.end(), [&](const Cell& a, const Cell& b) {
    const LONG da = a.dx * a.dx + a.dy * a.dy;
    const LONG db = b.dx * b.dx + b.dy * b.dy;
    if (da != db) return da < db;
    if (half(a) != half(b)) return half(a) < half(b);
    return static_cast<long long>(a.dx) * b.dy - static_cast<long long>(a.dy) * b.dx > 0;
  });
  std::vector<DWORD> matrix(n * n);
  for (DWORD rank = 0; rank < cells.size(); ++rank) matrix[cells[rank].index] = rank;
  return matrix;
}

std::vector<DWORD> unshifted_matrix(ThresholdKind kind, DWORD n) {
  return kind == ThresholdKind::Bayer ? bayer_matrix(n) : cluster_matrix(n);
}

// Cells lit at level L: round(L x cells / 255).
DWORD lit_cells(int level, DWORD cells) { return (2 * static_cast<DWORD>(level) * cells + 255) / 510; }

// The level at which a cell of threshold t first lights.
std::vector<int> levels_of(const std::vector<DWORD>& thresholds) {
  const DWORD cells = static_cast<DWORD>(thresholds.size());
  std::vector<int> first_level(cells, kNoLevel);
  for (int level = kPatternsPerBlock - 1; level >= 0; --level) {
    const DWORD lit = lit_cells(level, cells);
    for (DWORD i = 0; i < cells; ++i) {
      if (thresholds[i] < lit) first_level[i] = level;
    }
  }
  return first_level;
}

bool bit_set(const BYTE* pattern, DWORD row_bytes, DWORD x, DWORD y) {
  return (pattern[y * row_bytes + x / 8] & (0x80 >> (x % 8))) != 0;
}

// The level at which each cell of a block first lights, or nothing when the block is not a
// stack of patterns of that size (a lit cell goes dark again, or a byte outside the
// pattern is set).
std::optional<std::vector<int>> block_levels(const BYTE* bytes, DWORD width, DWORD height) {
  const DWORD row_bytes = (width + 7) / 8;
  const DWORD used = row_bytes * height;
  std::vector<int> first_level(width * height, kNoLevel);
  for (int level = 0; level < kPatternsPerBlock; ++level) {
    const BYTE* pattern = bytes + kPatternBytes * static_cast<DWORD>(level);
    for (DWORD i = used; i < kPatternBytes; ++i) {
      if (pattern[i] != 0) return std::nullopt;
    }
    for (DWORD y = 0; y < height; ++y) {
      for (DWORD x = 0; x < width; ++x) {
        // Bits right of the width in a row's last byte are not part of the pattern.
        const bool lit = bit_set(pattern, row_bytes, x, y);
        int& first = first_level[y * width + x];
        if (lit && first == kNoLevel) first = level;
        if (!lit && first != kNoLevel) return std::nullopt;
      }
    }
    for (DWORD y = 0; y < height; ++y) {
      for (DWORD x = width; x < row_bytes * 8; ++x) {
        if (bit_set(pattern, row_bytes, x, y)) return std::nullopt;
      }
    }
  }
  return first_level;
}

}  // namespace

std::string check_generated_block(const GeneratedBlock& block) {
  if (block.width != block.height || !is_power_of_two(block.width) || block.width > kPatternWidthMax) {
    return "a threshold matrix is square with a side of 1, 2, 4, 8, 16 or 32";
  }
  if (block.shift_x >= block.width || block.shift_y >= block.height) return "a shift lies inside the matrix";
  return {};
}

std::vector<DWORD> threshold_matrix(const GeneratedBlock& block) {
  const DWORD w = block.width;
  const DWORD h = block.height;
  const std::vector<DWORD> base = unshifted_matrix(block.kind, w);
  std::vector<DWORD> matrix(w * h);
  for (DWORD y = 0; y < h; ++y) {
    for (DWORD x = 0; x < w; ++x) matrix[y * w + x] = base[((y + block.shift_y) % h) * w + (x + block.shift_x) % w];
  }
  return matrix;
}

std::vector<BYTE> generate_block(const GeneratedBlock& block) {
  const std::vector<DWORD> matrix = threshold_matrix(block);
  const DWORD row_bytes = (block.width + 7) / 8;
  const DWORD cells = block.width * block.height;
  std::vector<BYTE> bytes(kPatternBlockSize, 0);
  for (int level = 0; level < kPatternsPerBlock; ++level) {
    BYTE* pattern = bytes.data() + kPatternBytes * static_cast<DWORD>(level);
    const DWORD lit = lit_cells(level, cells);
    for (DWORD y = 0; y < block.height; ++y) {
      for (DWORD x = 0; x < block.width; ++x) {
        if (matrix[y * block.width + x] < lit) pattern[y * row_bytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  return bytes;
}

std::optional<GeneratedBlock> recognise_block(const BYTE* bytes, DWORD width, DWORD height) {
  if (!check_generated_block(GeneratedBlock{ThresholdKind::Bayer, width, height, 0, 0}).empty()) return std::nullopt;
  const std::optional<std::vector<int>> levels = block_levels(bytes, width, height);
  if (!levels) return std::nullopt;
  for (const ThresholdKind kind : {ThresholdKind::Bayer, ThresholdKind::Cluster}) {
    const std::vector<int> base = levels_of(unshifted_matrix(kind, width));
    for (DWORD shift_y = 0; shift_y < height; ++shift_y) {
      for (DWORD shift_x = 0; shift_x < width; ++shift_x) {
        bool same = true;
        for (DWORD y = 0; y < height && same; ++y) {
          for (DWORD x = 0; x < width && same; ++x) {
            same = (*levels)[y * width + x] == base[((y + shift_y) % height) * width + (x + shift_x) % width];
          }
        }
        if (!same) continue;
        const GeneratedBlock candidate{kind, width, height, shift_x, shift_y};
        if (std::memcmp(generate_block(candidate).data(), bytes, kPatternBlockSize) == 0) return candidate;
      }
    }
  }
  return std::nullopt;
}

}  // namespace devdata
