// The driver's own ICC engine: the profile parser, the transform and the interpolation.
//
// Profiles come from files anyone can replace, so every read is bounded by the file: the
// header and tag table must fit, a tag's data must lie inside the file, and a lut8 tag must
// hold its whole input tables, lookup table and output tables before any of them is read.
#include "grfront/colour/icc_profile.h"

#include "grfront/colour/icc_interpolate.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The tag count is the big-endian word at 128, so the tag table starts right after it at 132. Each
// entry is a signature, an offset and a size, four bytes each.
constexpr SIZE_T kHeaderBytes = 128;
constexpr SIZE_T kTagTableStart = 132;
constexpr SIZE_T kTagEntryBytes = 12;
constexpr SIZE_T kConnectionSpaceAt = 20;
// In a lut8 tag the number of inputs is at byte 8, outputs at 9 and grid points at 10, and the
// fixed part runs to 48 bytes. Each input and output table after it is 256 bytes.
constexpr SIZE_T kLut8HeadBytes = 48;
constexpr SIZE_T kLut8TableBytes = 256;
// The longest path IccProfileOpen converts; the ANSI buffer holds this many bytes plus a
// terminating zero.
constexpr int kLargestPathBytes = 255;
// Profiles are small; a file beyond this is not one the engine reads.
constexpr DWORD kLargestProfile = 16u << 20;

// Packs four characters with the first in the top byte, so the result compares directly with be32
// of the same four bytes in the file. The literal's fifth element, its terminating zero, is
// ignored.
constexpr std::uint32_t signature(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<BYTE>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<BYTE>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<BYTE>(text[2])) << 8 | static_cast<BYTE>(text[3]);
}

// Profile words are big-endian: the bytes 00 00 01 0A read as 266.
std::uint32_t be32(const BYTE* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// Zero-filled global memory, as the engine's blocks are.
void* engine_alloc(SIZE_T bytes) { return GlobalAlloc(GPTR, bytes); }
// Accepts blocks that were never allocated, which IccProfileFree relies on for a LUT whose table
// allocation stopped partway.
void engine_free(void* block) {
  if (block != nullptr) GlobalFree(block);
}

// Offset and size of a tag's data, already checked by find_tag to end inside the file.
struct TagEntry {
  std::uint32_t offset;
  std::uint32_t size;
};

// The first entry with the signature whose data lies inside the file.
bool find_tag(const BYTE* bytes, SIZE_T size, std::uint32_t count, std::uint32_t wanted, TagEntry& out) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const BYTE* entry = bytes + kTagTableStart + static_cast<SIZE_T>(i) * kTagEntryBytes;
    if (be32(entry) != wanted) continue;
    // Widened to 64 bits so that offset plus length cannot wrap. In 32 bits, 0xFFFFFFF0 + 0x20
    // would wrap to 0x10 and pass the size test.
    const std::uint64_t offset = be32(entry + 4);
    const std::uint64_t length = be32(entry + 8);
    // An entry that reaches past the file is skipped rather than refused, so a later entry with
    // the same signature can still be taken.
    if (offset + length > size) continue;
    out = {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length)};
    return true;
  }
  return false;
}

// Accepts a table only when its first five entries are 0, 1, 2, 3, 4; the rest of the table is
// neither checked nor used.
bool starts_with_ramp(const BYTE* table) {
  for (int i = 0; i < 5; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

// The LUT block is zero-filled, so its table pointers start null. If a table allocation fails,
// IccProfileFree releases the tables already allocated and skips the null ones still to come.
ICC_LUT* new_lut(DWORD grid_points, IccForm form) {
  auto* lut = static_cast<ICC_LUT*>(engine_alloc(sizeof(ICC_LUT)));
  if (lut == nullptr) return nullptr;
  lut->grid_points = grid_points;
  lut->form = form;
  for (BYTE*& table : lut->tables) {
    table = static_cast<BYTE*>(engine_alloc(kIccTableBytes));
    if (table == nullptr) {
      IccProfileFree(lut);
      return nullptr;
    }
  }
  return lut;
}

// Fills the 17-point tables from a lookup table of `grid` points per axis (output channels
// interleaved, red input slowest). A full table is copied; a smaller one is sampled
// trilinearly at the levels the 17 nodes stand for (16 × n, the last 255), so that every
// node holds a value of the profile and none is left at 0.
void fill_tables(ICC_LUT* lut, const BYTE* clut, DWORD grid) {
  // Node (i, j, k) of the source starts at byte ((i × grid + j) × grid + k) × 3, with red's index
  // slowest and the three output channels side by side.
  const auto source = [clut, grid](DWORD i, DWORD j, DWORD k, int channel) {
    return clut[((static_cast<SIZE_T>(i) * grid + j) * grid + k) * 3 + channel];
  };
  // With 17 points the source is already in the target order, so channel c of node n is byte 3n +
  // c.
  if (grid == kIccGridPoints) {
    for (int n = 0; n < kIccTableBytes; ++n) {
      for (int channel = 0; channel < 3; ++channel) lut->tables[channel][n] = clut[static_cast<SIZE_T>(n) * 3 + channel];
    }
    return;
  }
  struct AxisPoint {
    DWORD low;
    DWORD high;
    double fraction;
  };
  AxisPoint axis[kIccGridPoints];
  for (int n = 0; n < kIccGridPoints; ++n) {
    const double level = std::min(16 * n, 255);
    // With 9 points, node 3 stands for level 48, at position 48 × 8 / 255 ≈ 1.51, so it blends
    // points 1 and 2 with fraction 0.51. Node 16 stands for 255, which lands exactly on point 8:
    // high is clamped to 8 and the fraction is 0. With a one-point grid, every node uses point 0.
    const double position = grid > 1 ? level * (grid - 1) / 255.0 : 0.0;
    const auto low = static_cast<DWORD>(position);
    axis[n] = {low, std::min(low + 1, grid - 1), position - low};
  }
  for (int i = 0; i < kIccGridPoints; ++i) {
    for (int j = 0; j < kIccGridPoints; ++j) {
      for (int k = 0; k < kIccGridPoints; ++k) {
        const AxisPoint& r = axis[i];
        const AxisPoint& g = axis[j];
        const AxisPoint& b = axis[k];
        for (int channel = 0; channel < 3; ++channel) {
          double value = 0;
          // Each of the eight cube corners takes one bit per axis and is weighted by the product
          // of the per-axis fractions; the eight weights sum to 1.
          for (int corner = 0; corner < 8; ++corner) {
            const bool hr = (corner & 4) != 0;
            const bool hg = (corner & 2) != 0;
            const bool hb = (corner & 1) != 0;
            const double weight = (hr ? r.fraction : 1 - r.fraction) * (hg ? g.fraction : 1 - g.fraction) *
                                  (hb ? b.fraction : 1 - b.fraction);
            value += weight * source(hr ? r.high : r.low, hg ? g.high : g.low, hb ? b.high : b.low, channel);
          }
          // Adding 0.5 before the clamp and the truncating cast rounds to the nearest byte.
          lut->tables[channel][i * 289 + j * 17 + k] = static_cast<BYTE>(std::clamp(value + 0.5, 0.0, 255.0));
        }
      }
    }
  }
}

ICC_LUT* parse_table(const BYTE* bytes, const TagEntry& tag, std::uint32_t connection_space) {
  // Only a three-in, three-out lut8 with an RGB connection space is taken. Anything else gives no
  // LUT rather than a partial one.
  if (connection_space != signature("RGB ") || tag.size < kLut8HeadBytes) return nullptr;
  const BYTE* data = bytes + tag.offset;
  if (be32(data) != signature("mft1")) return nullptr;
  const DWORD inputs = data[8];
  const DWORD outputs = data[9];
  const DWORD grid = data[10];
  if (inputs != 3 || outputs != 3 || grid < 1 || grid > kIccGridPoints) return nullptr;
  // With grid at most 17, the lookup table is at most 17³ × 3 = 14,739 bytes, so the tag needs at
  // most 48 + 768 + 14,739 + 768 bytes. The size test below is applied before any table is read.
  const SIZE_T clut_bytes = static_cast<SIZE_T>(grid) * grid * grid * outputs;
  const SIZE_T output_tables_at = kLut8HeadBytes + kLut8TableBytes * inputs + clut_bytes;
  if (output_tables_at + kLut8TableBytes * outputs > tag.size) return nullptr;
  if (!starts_with_ramp(data + kLut8HeadBytes) || !starts_with_ramp(data + output_tables_at)) return nullptr;
  ICC_LUT* lut = new_lut(grid, IccForm::Table);
  if (lut == nullptr) return nullptr;
  // The lookup table follows the 48-byte head and the three 256-byte input tables, so it starts at
  // byte 816.
  fill_tables(lut, data + kLut8HeadBytes + kLut8TableBytes * inputs, grid);
  return lut;
}

}  // namespace

ICC_LUT* IccProfileParse(const BYTE* bytes, SIZE_T size) {
  // The header and the tag count must fit before anything is read.
  if (bytes == nullptr || size < kTagTableStart) return nullptr;
  const std::uint32_t count = be32(bytes + kHeaderBytes);
  // The tag table must fit after the count: for example, 10 tags need 120 bytes beyond 132. The
  // 64-bit product keeps a huge count from wrapping.
  if (static_cast<std::uint64_t>(count) * kTagEntryBytes > size - kTagTableStart) return nullptr;
  const std::uint32_t connection_space = be32(bytes + kConnectionSpaceAt);

  TagEntry tag{};
  // A B2A0 tag decides the result on its own: if its table is refused, the matrix tags are not
  // tried.
  if (find_tag(bytes, size, count, signature("B2A0"), tag)) return parse_table(bytes, tag, connection_space);
  // Without B2A0, a profile is accepted in matrix form only with an XYZ connection space and all
  // six colourant and curve tags present. Their contents are not read, so the LUT's tables stay
  // zero.
  if (connection_space != signature("XYZ ")) return nullptr;
  for (const std::uint32_t wanted : {signature("rXYZ"), signature("gXYZ"), signature("bXYZ"), signature("rTRC"),
                                     signature("gTRC"), signature("bTRC")}) {
    if (!find_tag(bytes, size, count, wanted, tag)) return nullptr;
  }
  return new_lut(0, IccForm::Matrix);
}

ICC_LUT* IccProfileOpen(LPCWSTR path) {
  if (path == nullptr) return nullptr;
  // Converting at most 255 bytes leaves room for the zero written after the converted text.
  CHAR ansi[kLargestPathBytes + 1] = {};
  int length = 0;
  while (path[length] != 0 && length <= kLargestPathBytes) ++length;
  if (length == 0 || length > kLargestPathBytes) return nullptr;
  // A conversion needing more than 255 bytes returns 0, which refuses the path.
  const int converted = WideCharToMultiByte(CP_ACP, 0, path, length, ansi, kLargestPathBytes, nullptr, nullptr);
  if (converted <= 0) return nullptr;
  ansi[converted] = 0;

  const HFILE file = _lopen(ansi, OF_READ | OF_SHARE_DENY_NONE);
  if (file == HFILE_ERROR) return nullptr;
  // Seeking to the end gives the file size. The file is then read whole from the start in one
  // call, and a short read refuses it.
  const LONG end = _llseek(file, 0, FILE_END);
  ICC_LUT* lut = nullptr;
  if (end > 0 && static_cast<DWORD>(end) <= kLargestProfile && _llseek(file, 0, FILE_BEGIN) == 0) {
    auto* buffer = static_cast<BYTE*>(engine_alloc(static_cast<SIZE_T>(end)));
    if (buffer != nullptr) {
      if (_lread(file, buffer, static_cast<UINT>(end)) == static_cast<UINT>(end)) {
        lut = IccProfileParse(buffer, static_cast<SIZE_T>(end));
      }
      // The LUT holds its own copies of the table bytes, so the file buffer is released straight
      // after parsing.
      engine_free(buffer);
    }
  }
  _lclose(file);
  return lut;
}

// A null LUT does nothing. Every table pointer goes to engine_free, which skips null ones.
void IccProfileFree(ICC_LUT* lut) {
  if (lut == nullptr) return;
  for (BYTE* table : lut->tables) engine_free(table);
  engine_free(lut);
}

// The transform owns both LUTs, while link only points at the destination. IccTransformDelete
// therefore frees the source and the destination and never the link.
ICC_TRANSFORM* IccTransformCreate(LPCWSTR source_path, LPCWSTR destination_path) {
  ICC_LUT* source = IccProfileOpen(source_path);
  if (source == nullptr) return nullptr;
  ICC_LUT* destination = IccProfileOpen(destination_path);
  // A destination without a table would turn every colour black: no transform, and the
  // colours stay as adjusted.
  if (destination == nullptr || destination->form != IccForm::Table) {
    IccProfileFree(source);
    IccProfileFree(destination);
    return nullptr;
  }
  auto* transform = static_cast<ICC_TRANSFORM*>(engine_alloc(sizeof(ICC_TRANSFORM)));
  if (transform == nullptr) {
    IccProfileFree(source);
    IccProfileFree(destination);
    return nullptr;
  }
  transform->source = source;
  transform->destination = destination;
  transform->link = destination;
  // Node n is packed into one word: red 0x12, green 0x34 and blue 0x56 give 0x00563412.
  for (int n = 0; n < kIccTableBytes; ++n) {
    transform->nodes[n] = DWORD{destination->tables[0][n]} | DWORD{destination->tables[1][n]} << 8 |
                          DWORD{destination->tables[2][n]} << 16;
  }
  return transform;
}

// Returns 0 in every case, with or without a transform.
INT IccTransformDelete(ICC_TRANSFORM* transform) {
  if (transform == nullptr) return 0;
  IccProfileFree(transform->source);
  IccProfileFree(transform->destination);
  engine_free(transform);
  return 0;
}

INT IccTransformColor(const ICC_TRANSFORM* transform, DWORD colour, BYTE* out) {
  // For example, 0x00336699 unpacks to red 0x99, green 0x66 and blue 0x33.
  const BYTE in[3] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour >> 16)};
  IccInterpolate(transform->link, in, out);
  return 1;
}

void IccInterpolate(const ICC_LUT* lut, const BYTE in[3], BYTE out[3]) { IccInterpolateInline(lut, in, out); }
