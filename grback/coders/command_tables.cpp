// The printer's code tables, searched first row first.
#include "grback/coders/command_tables.h"

#include <array>

namespace pdl {

namespace {

// DEVMODE paper codes, plus 257, a driver size below the driver-id range. Postcard and A6
// share one printer code.
constexpr std::array<CodeTableEntry, 15> kPaperCodes{{
    {257, 0x9E},
    {8, 0x84},   // A3
    {9, 0x05},   // A4
    {11, 0x06},  // A5
    {70, 0x87},  // A6
    {12, 0x8D},  // B4
    {13, 0x0E},  // B5
    {88, 0x8F},  // B6
    {43, 0x87},  // postcard
    {3, 0xA0},   // Tabloid
    {5, 0xA4},   // Legal
    {14, 0xA5},  // Folio
    {1, 0x26},   // Letter
    {6, 0x2C},   // Statement
    {7, 0x2D},   // Executive
}};

constexpr std::array<CodeTableEntry, 8> kMediaCodes{{
    {1, 0},
    {2, 1},
    {257, 2},
    {263, 3},
    {272, 0x80},
    {273, 0x81},
    {274, 0x82},
    {276, 0x83},
}};

constexpr std::array<CodeTableEntry, 8> kSourceCodes{{
    {7, 0},  // automatic
    {4, 1},  // manual
    {257, 2},
    {273, 3},
    {274, 4},
    {275, 5},
    {276, 6},
    {289, 1},
}};

// Indexed by the two-operand code 1..16. Index 0, like any code out of range, is the copy.
// The printer takes the pen as the source of a three-operand code, so the two-operand
// code n becomes (n - 1) x 0x11: black (1) is 0x00 and white (16) is 0xFF.
constexpr std::array<BYTE, 17> kRasterOperationCodes{
    0xCC, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
};
constexpr BYTE kCopyRasterOperation = 0xCC;

// First row whose id matches, or nullptr. Media and source ids are signed in the page
// record; a negative one matches no row.
const CodeTableEntry* find_code(std::span<const CodeTableEntry> table, int id) {
  for (const CodeTableEntry& entry : table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

}  // namespace

// ---- Exported lookups -----------------------------------------------------------------

std::span<const CodeTableEntry> paper_code_table() { return kPaperCodes; }
std::span<const CodeTableEntry> media_code_table() { return kMediaCodes; }
std::span<const CodeTableEntry> source_code_table() { return kSourceCodes; }

BYTE paper_code(WORD paper_id) {
  if (const CodeTableEntry* entry = find_code(kPaperCodes, paper_id)) return entry->code;
  if (paper_id >= kDriverPaperIdBase) return LOBYTE(paper_id);
  return kCustomPaperCode;
}

BYTE media_code(SHORT media_id) {
  const CodeTableEntry* entry = find_code(kMediaCodes, media_id);
  return entry ? entry->code : 0;
}

BYTE source_code(SHORT source_id) {
  const CodeTableEntry* entry = find_code(kSourceCodes, source_id);
  return entry ? entry->code : 0;
}

BYTE raster_operation_code(SHORT rop2) {
  if (rop2 < 0 || rop2 >= static_cast<SHORT>(kRasterOperationCodes.size())) return kCopyRasterOperation;
  return kRasterOperationCodes[static_cast<size_t>(rop2)];
}

}  // namespace pdl
