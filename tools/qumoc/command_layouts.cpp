// The QUMO-C command table of the decoder, in opcode order.
#include "qumoc/command_layouts.h"

#include <algorithm>

namespace qumoc {

namespace {

using T = OperandType;

// Builds a layout from a braced operand list whose length N the template deduces, so each table
// entry states its operands only once; array slots beyond N keep the default OperandLayout, and
// operand_count limits operands() to the first N.
template <std::size_t N>
constexpr CommandLayout make_spec(std::uint8_t opcode, std::string_view name, const OperandLayout (&operands)[N],
                                DataKind data = DataKind::None, int count_operand = -1) {
  // A list longer than the fixed operand array fails to compile rather than reaching the copy loop
  // below.
  static_assert(N <= kMaxOperands);
  CommandLayout layout;
  layout.opcode = opcode;
  layout.name = name;
  for (std::size_t i = 0; i < N; ++i) layout.operand_array[i] = operands[i];
  layout.operand_count = N;
  layout.data = data;
  layout.count_operand = count_operand;
  return layout;
}

// Layout for a command with no operands and no data, such as clip off or page end: operand_count
// stays 0, data None and count_operand -1.
constexpr CommandLayout make_spec(std::uint8_t opcode, std::string_view name) {
  CommandLayout layout;
  layout.opcode = opcode;
  layout.name = name;
  return layout;
}

// An operand with one allowed value: min and max are equal, so the reader reports any other value
// as lying outside value..value.
constexpr OperandLayout fixed(std::string_view name, OperandType type, std::int64_t value) {
  return {name, type, value, value};
}
// Both bounds are inclusive, since the reader reports only values below min or above max.
constexpr OperandLayout ranged(std::string_view name, OperandType type, std::int64_t min, std::int64_t max) {
  return {name, type, min, max};
}

// Leaves the range open at both ends so only the test judges the value; the accepted words are
// what the problem message quotes when the test fails.
constexpr OperandLayout coded(std::string_view name, OperandType type, bool (*accepts)(std::int64_t),
                             std::string_view accepted) {
  return {name, type, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), accepts,
          accepted};
}

// The page start's bytes that come from the printer's tables and flags.
constexpr bool is_media_code(std::int64_t v) { return (v >= 0 && v <= 3) || (v >= 0x80 && v <= 0x83); }
// Only the low seven bits are tested, so bit 7 may be either: 0x86 passes, while 0x07 and 0x87
// fail.
constexpr bool is_source_byte(std::int64_t v) { return (v & 0x7F) <= 6; }
// Only bits 0 to 5 may be set: 0x3F passes, 0x40 fails.
constexpr bool is_page_flags(std::int64_t v) { return (v & ~std::int64_t{0x3F}) == 0; }
// Mask 0x83 leaves bits 0, 1 and 7: 0x81 passes, 0x04 fails.
constexpr bool is_colour_byte(std::int64_t v) { return (v & ~std::int64_t{0x83}) == 0; }
// A single character goes in the character command, never in a string of one.
constexpr bool is_string_count(std::int64_t v) { return v != 1 && v >= 0 && v <= 0x7FFF; }

// Shared operand layouts: rectangles allow paint 0 to 3, polygons and curved paths 0 to 6, and the
// closed flag is 0 or 1.
constexpr OperandLayout kRectanglePaint = ranged("paint", T::U8, 0, 3);
constexpr OperandLayout kFigurePaint = ranged("paint", T::U8, 0, 6);
constexpr OperandLayout kClosed = ranged("closed", T::U8, 0, 1);
// The character count's top bit is never set.
constexpr OperandLayout kCharacterCount =
    coded("count", T::U16, is_string_count, "0 or 2 to 32767: one character is sent by the character command");
// Object ids run from 1 to 65532 and are shared by define object and execute object.
constexpr OperandLayout kObjectId = ranged("id", T::U16, 1, 65532);

// Kept in opcode order so find_command_layout can binary-search it. The last argument of each
// entry that carries data is the index of its count operand, for example 2 for the polygon's
// point_value, which DataKind::Points reads as one fewer than the number of points that follow.
constexpr std::array kSpecs{
    make_spec(0x20, "character, downloaded font", {{"x", T::S16}, {"y", T::S16}}, DataKind::Character),
    make_spec(0x21, "string, downloaded font", {kCharacterCount, {"x", T::S16}, {"y", T::S16}}, DataKind::String, 0),
    make_spec(0x22, "character, resident font", {{"x", T::S16}, {"y", T::S16}}, DataKind::Character),
    make_spec(0x23, "string, resident font", {kCharacterCount, {"x", T::S16}, {"y", T::S16}}, DataKind::String, 0),
    make_spec(0x24, "rectangle", {kRectanglePaint}, DataKind::Rectangle),
    make_spec(0x25, "polygon", {kFigurePaint, kClosed, {"point_value", T::U16}}, DataKind::Points, 2),
    make_spec(0x26, "curved path", {kFigurePaint, kClosed}, DataKind::CurvedPath),
    make_spec(0x27, "spans", {{"length", T::U16}, fixed("marker", T::U8, 1)}, DataKind::CountedBytes, 0),
    make_spec(0x29, "image",
              {{"source_x0", T::S16},
               {"source_y0", T::S16},
               {"source_width", T::U16},
               {"source_height", T::U16},
               {"dest_x", T::S16},
               {"dest_y", T::S16},
               {"dest_width", T::U16},
               {"dest_height", T::U16},
               {"format", T::Hex8}},
              DataKind::Image),
    make_spec(0x40, "raster operation", {{"rop", T::Hex8}}),
    make_spec(0x41, "line width and dash", {{"width", T::U16}, {"dash", T::Hex32}}),
    make_spec(0x42, "pen reserved byte", {{"reserved", T::Hex8}}),
    make_spec(0x43, "pattern origin", {{"x", T::U8}, {"y", T::U8}}),
    make_spec(0x44, "clip off"),
    make_spec(0x45, "drawing mode", {{"mode", T::Hex8}}),
    make_spec(0x46, "colours",
              {fixed("zero", T::U8, 0), ranged("colour1", T::Colour, 0, 0xFFFFFF),
               ranged("colour2", T::Colour, 0, 0xFFFFFF)}),
    make_spec(0x47, "line cap", {ranged("cap", T::U8, 0, 2)}),
    make_spec(0x48, "line join", {ranged("join", T::U8, 0, 2), ranged("miter", T::Hex24, 0x100, 0xFFFFFF)}),
    make_spec(0x60, "font select", {{"font_id", T::U16}, ranged("mode", T::U8, 0, 1)}),
    make_spec(0x61, "define downloaded font", {ranged("rotation", T::U16, 0, 2700), {"font_id", T::U16}}),
    make_spec(0x62, "download glyph",
              {fixed("marker", T::U8, 1),
               {"code", T::Hex16},
               {"length", T::U16},
               {"ref_x", T::S16},
               {"ref_y", T::S16},
               {"ascent", T::S16},
               {"cell_width", T::U16},
               {"cell_height", T::U16},
               {"bitmap_width", T::U16},
               {"bitmap_height", T::U16}},
              DataKind::CountedBytes, 2),
    make_spec(0x64, "define resident font",
              {{"number", T::U16},
               ranged("rotation", T::U16, 0, 2700),
               {"size1", T::U16},
               {"size2", T::U16},
               {"font_id", T::U16}}),
    make_spec(0x65, "resident glyph metrics",
              {{"code", T::Hex16},
               {"ref_x", T::S16},
               {"ref_y", T::S16},
               {"ascent", T::S16},
               {"cell_width", T::U16},
               {"cell_height", T::U16}}),
    make_spec(0x66, "download pattern",
              {ranged("slot", T::U8, 1, 253), ranged("colour_flag", T::U8, 0, 1), ranged("size", T::U8, 16, 64),
               {"length", T::U16}},
              DataKind::CountedBytes, 3),
    make_spec(0x67, "pattern select", {{"slot", T::U8}, ranged("mode", T::U8, 0, 1)}),
    make_spec(0x68, "define object", {kObjectId}),
    make_spec(0x69, "delete all objects", {fixed("zero", T::U8, 0)}),
    make_spec(0x6A, "execute object", {kObjectId}),
    make_spec(0xD0, "job header",
              {{"header_word1", T::Hex16},
               {"header_word2", T::Hex16},
               {"header_byte", T::Hex8},
               {"copies", T::U16},
               {"document_name", T::Name32},
               {"attribute_count", T::U16}},
              DataKind::CountedBytes, 5),
    make_spec(0xD2, "page start",
              {{"paper", T::Hex8},
               coded("media", T::Hex8, is_media_code, "a media code: 0 to 3 or 0x80 to 0x83"),
               {"dpi_by_10", T::U8},
               coded("page_flags", T::Hex8, is_page_flags, "flag bits 0 to 5 only"),
               coded("colour", T::Hex8, is_colour_byte, "bits 0, 1 and 7 only"),
               coded("source", T::Hex8, is_source_byte, "a source code 0 to 6, with bit 7 the source option"),
               {"page_options", T::Hex8},
               {"attribute_count", T::U16}},
              DataKind::CountedBytes, 7),
    make_spec(0xD3, "custom paper size",
              {{"paper_width", T::U16}, {"paper_height", T::U16}, {"page_width", T::U16}, {"page_height", T::U16}}),
    make_spec(0xD4, "page end"),
    make_spec(0xD5, "band end", {{"band", T::U16}}),
    make_spec(0xD6, "abort"),
};

// Checked at compile time: an entry placed out of order fails the build instead of letting
// lower_bound miss opcodes.
static_assert(std::ranges::is_sorted(kSpecs, {}, &CommandLayout::opcode));

}  // namespace

// Binary search on opcode. A gap in the table such as 0x28 lands on the next entry, whose opcode
// differs, so the result is nullptr. The pointer points into the static table and stays valid for
// the whole program.
const CommandLayout* find_command_layout(std::uint8_t opcode) {
  const auto* it = std::ranges::lower_bound(kSpecs, opcode, {}, &CommandLayout::opcode);
  if (it == kSpecs.end() || it->opcode != opcode) return nullptr;
  return it;
}

// A view of the same static table, in opcode order.
std::span<const CommandLayout> command_layouts() { return kSpecs; }

}  // namespace qumoc
