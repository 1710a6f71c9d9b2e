// The device data object: what the driver knows about the printer engine beyond the
// DEVMODE (switches, limits, the memory table, job-header values, profile and log names,
// halftone tone tables and pattern blocks), read once per process from the device data file.
#pragma once

#include "grfront/data/device_data_format.h"

#include <winplat/types.h>

struct PatternSize {
  DWORD width;   // pixels
  DWORD height;  // rows
};

// The header's fields in file order, decoded, followed by the pattern blocks. Read-only once
// loaded; it lives as long as the driver context that holds it.
struct DeviceData {
  // The file's count, at most 32 (the table has no more rows); 0 leaves only the first row,
  // which the memory lookup takes for any size it does not find.
  DWORD memory_row_count;
  // Per row: the printer memory in KB (the key), then the five values handed to the back end.
  DWORD memory_table[kMemoryRowsMax][kMemoryRowValues];
  DWORD rendering_switches;  // rendering_switch::
  DWORD rendering_flags;     // rendering_flag::
  // Any 16-bit value. Code that sizes point buffers by it compares point counts with it in
  // signed arithmetic (so that 0 to 4 admit only the smallest figures, never an empty split),
  // and work areas of a fixed size (1,800 vertices) stay within that size whatever it is.
  WORD path_point_limit;
  SHORT band_value;  // 1..32,767: band width and span threshold
  DWORD device_font_count;
  DWORD job_header_value;
  DWORD job_header_word;
  // The names as the file holds them, each with one more place that is always zero, so that
  // a name filling its whole field still ends.
  WCHAR source_profile_name[kSourceProfileNameChars + 1];
  WCHAR profile_names[kProfileNameCount][kProfileNameChars + 1];
  CHAR log_name[kLogNameBytes + 1];
  BYTE tone_tables[kPatternPlanes][kResolutionClasses][kToneTableSize];
  // Where the block table names a block, width and height are at least 1 and a pattern's rows
  // ((width + 7) / 8 bytes each) fit its 128 bytes; elsewhere the sizes are as in the file.
  PatternSize pattern_sizes[kResolutionClasses][kPatternPlanes];
  // As in the file: blocks are numbered from 1 in file order; 0 or a number above the
  // block count names none.
  DWORD pattern_block_numbers[kResolutionClasses][kPatternPlanes];
  DWORD block_count;  // 0..12
  // Emboldening in file order: size thresholds T1, T2 (points), widths W1, W2, W3 (dots at
  // 600 dpi), mode.
  DWORD embolden[kEmboldenValues];
  DWORD log_version;
  DWORD image_switches;  // image_switch::

  // The blocks in file order, NULL beyond the block count.
  BYTE* blocks[kPatternBlockSlots];
  // Per resolution class and plane, the block its table entry names, or NULL.
  const BYTE* pattern_blocks[kResolutionClasses][kPatternPlanes];
};

// Reads the device data file at an OS path (open for reading, shared for reading, existing
// files only). The object and its blocks come from the driver heap. NULL when the file
// cannot be opened or read in full, memory runs out, or a field is one the driver cannot
// work with (see check_device_data_header); error, when given, says which.
DeviceData* DevDataLoad(LPCWSTR path, DeviceDataError* error = nullptr);
// The same from bytes in memory (tools and tests). Bytes after the last block are ignored,
// as the file route never reads them.
DeviceData* DevDataLoadFromBytes(const BYTE* bytes, SIZE_T size, DeviceDataError* error = nullptr);
// Frees the blocks and the object; NULL is ignored.
void DevDataFree(DeviceData* data);

// ---- Accessors --------------------------------------------------------------------------

// The pattern block of a resolution class and plane, or NULL (also for indexes out of range).
const BYTE* DevDataPatternBlock(const DeviceData* data, int resolution_class, int plane);
// The 128 bytes of the threshold pattern of a tone level (0..255), or NULL.
const BYTE* DevDataPattern(const DeviceData* data, int resolution_class, int plane, int level);
// The tone table of a plane and resolution class (256 bytes), or NULL for indexes out of range.
const BYTE* DevDataToneTable(const DeviceData* data, int plane, int resolution_class);
// One of the 36 profile names, or NULL for an index out of range.
const WCHAR* DevDataProfileName(const DeviceData* data, int index);
