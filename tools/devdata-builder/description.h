// The readable description of a device data file, as the builder reads and writes it.
//
// A description holds every field of the file by name (memory rows, named switch bits,
// limits, job-header values, profile and log names, emboldening values, the halftone table
// with its pattern blocks) and raw patches for bytes that no field accounts for. The builder
// makes the file from it field by field; the dumper makes it back from a file, so that a
// file always rebuilds to the same bytes.
#pragma once

#include "grfront/data/device_data_format.h"

#include <winplat/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace devdata {

// One row of the memory table: the installed memory and the budgets handed to the back
// end for it (bytes). In the file the row is stored as (kilobytes, object, font, pattern,
// strip, extra), the order in which the driver's lookup hands the budgets on.
struct MemoryRow {
  DWORD kilobytes = 0;
  DWORD font = 0;
  DWORD object = 0;
  DWORD pattern = 0;
  DWORD strip = 0;
  DWORD extra = 0;  // passed to the back end as a fifth value, never read by it
  bool operator==(const MemoryRow&) const = default;
};

enum class ThresholdKind {
  Bayer,    // dispersed dots: the recursive ordered-dither matrix
  Cluster,  // clustered dot growing from the cell's centre, ring by ring
};

// A pattern block made from a threshold matrix of width x height (square, a power of two,
// at most 32), shifted by (shift_x, shift_y): pattern L sets (light) the bits whose
// threshold is below round(L x width x height / 255), so level 0 is all ink, level 255 all
// light and every level contains the one before.
struct GeneratedBlock {
  ThresholdKind kind = ThresholdKind::Bayer;
  DWORD width = 0;
  DWORD height = 0;
  DWORD shift_x = 0;
  DWORD shift_y = 0;
  bool operator==(const GeneratedBlock&) const = default;
};

// A block given byte by byte (32,768 bytes: 256 patterns of 128).
struct RawBlock {
  std::vector<BYTE> bytes;
  bool operator==(const RawBlock&) const = default;
};

using PatternBlock = std::variant<GeneratedBlock, RawBlock>;

using ToneTable = std::array<BYTE, kToneTableSize>;

// The halftone values of one resolution class and plane.
struct HalftoneEntry {
  DWORD width = 0;
  DWORD height = 0;
  DWORD block = 0;                  // number of the block, from 1; 0 for none
  std::optional<ToneTable> tone;    // empty: the identity
  bool operator==(const HalftoneEntry&) const = default;
};

// Bytes laid over the header after every field is written.
struct RawPatch {
  DWORD offset = 0;
  std::vector<BYTE> bytes;
  bool operator==(const RawPatch&) const = default;
};

struct Description {
  std::vector<MemoryRow> memory;
  DWORD rendering_switches = 0;
  DWORD rendering_flags = 0;
  DWORD image_switches = 0;
  DWORD path_points = 0;
  DWORD band = 0;
  DWORD device_fonts = 0;
  DWORD job_header_value = 0;
  DWORD job_header_word = 0;
  std::u16string source_profile;
  std::vector<std::u16string> profiles;  // always 36 once parsed or dumped
  std::string log_name;
  DWORD log_version = 0;
  DWORD embolden_mode = 0;
  DWORD embolden_t1 = 0;
  DWORD embolden_t2 = 0;
  DWORD embolden_w1 = 0;
  DWORD embolden_w2 = 0;
  DWORD embolden_w3 = 0;
  std::array<std::array<HalftoneEntry, kPatternPlanes>, kResolutionClasses> halftone{};  // [class][plane]
  std::vector<PatternBlock> blocks;
  std::vector<RawPatch> raw;
  bool operator==(const Description&) const = default;
};

// Reads a description. False with a message naming the line on a syntax or range error.
bool parse_description(std::string_view text, Description& description, std::string& error);
// Writes a description in the form parse_description reads.
std::string format_description(const Description& description);

// Builds the file's bytes. False with a message when a value cannot be written or the file
// would be refused by the driver's reader.
bool build_device_data(const Description& description, std::vector<BYTE>& file, std::string& error);
// Describes a file the driver's reader accepts. False with a message otherwise. Bytes after
// the last block are not part of the file's contents; note tells of them.
bool describe_device_data(const std::vector<BYTE>& file, Description& description, std::string& error,
                          std::string* note = nullptr);

}  // namespace devdata
