// The printer's code tables: paper, media and source codes of the page start, and the
// raster-operation codes of the drawing state.
#pragma once

#include <winplat/types.h>

#include <span>

namespace pdl {

// One row of a code table: the id the job carries and the code the printer knows it by.
struct CodeTableEntry {
  WORD id;
  BYTE code;
};

// Paper ids below this that no row names are custom sizes; ids at or above it are the
// driver's own and carry their printer code in the low byte.
constexpr WORD kDriverPaperIdBase = 512;
// The paper code that announces a custom size (followed by the custom paper size command).
constexpr BYTE kCustomPaperCode = 31;

// The tables as they are searched (first matching row wins), for lookups and for tests.
std::span<const CodeTableEntry> paper_code_table();
std::span<const CodeTableEntry> media_code_table();
std::span<const CodeTableEntry> source_code_table();

// Paper id of DLPAGEINFO to the page start's paper code.
BYTE paper_code(WORD paper_id);
// Media id of DLPAGEINFO to the page start's media code (0 for ids the printer does not know).
BYTE media_code(SHORT media_id);
// Source id of DLPAGEINFO to the source code (without the source option bit).
BYTE source_code(SHORT source_id);
// Two-operand raster operation of DLATTRIB (1..16) to the byte of the raster operation
// command; every other value is taken as a copy.
BYTE raster_operation_code(SHORT rop2);

}  // namespace pdl
