// Layout of the device data file (qvsg717f.dat, qvsg717e.dat), the named bits of its three
// switch words, and the few checks a file must pass before the driver uses it.
//
// The file is a header of 12,048 bytes followed by up to 12 pattern blocks of 32,768 bytes.
// Every number is little-endian; 16-bit values sit in the low half of a 32-bit field.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <span>

constexpr DWORD kDeviceDataHeaderSize = 12048;
constexpr DWORD kPatternBlockSize = 32768;
constexpr int kPatternBlockSlots = 12;

constexpr int kMemoryRowsMax = 32;
constexpr int kMemoryRowValues = 6;
constexpr int kResolutionClasses = 3;
constexpr int kPatternPlanes = 4;
constexpr int kProfileNameCount = 36;
constexpr int kProfileNameChars = 32;
constexpr int kSourceProfileNameChars = 608;
constexpr int kLogNameBytes = 256;
constexpr int kToneTableSize = 256;
constexpr int kEmboldenValues = 6;
constexpr int kPatternsPerBlock = 256;
constexpr DWORD kPatternBytes = 128;
constexpr DWORD kPatternWidthMax = 32;

// Bounds of the band value: the band width divides the page into bands, and the PDEV and the
// page record hold it as a signed 16-bit width, so it is at least one dot and below 32,768.
constexpr DWORD kBandValueMin = 1;
constexpr DWORD kBandValueMax = 32767;

// Byte offsets of the header's fields.
namespace device_data_offset {
constexpr DWORD kMemoryCount = 0;
constexpr DWORD kMemoryTable = 4;
constexpr DWORD kRenderingSwitches = 772;
constexpr DWORD kRenderingFlags = 776;
constexpr DWORD kPathPointLimit = 780;
constexpr DWORD kBandValue = 784;
constexpr DWORD kDeviceFontCount = 788;
constexpr DWORD kJobHeaderValue = 792;
constexpr DWORD kJobHeaderWord = 796;
constexpr DWORD kSourceProfileName = 960;
constexpr DWORD kProfileNames = 2176;
constexpr DWORD kLogName = 4480;
constexpr DWORD kToneTables = 4736;
constexpr DWORD kPatternSizes = 7808;
constexpr DWORD kPatternBlockTable = 7904;
constexpr DWORD kBlockCount = 7952;
constexpr DWORD kEmbolden = 7960;
constexpr DWORD kLogVersion = 7984;
constexpr DWORD kImageSwitches = 7988;

constexpr DWORD memory_value(int row, int value) { return kMemoryTable + 4 * (kMemoryRowValues * row + value); }
constexpr DWORD profile_name(int index) { return kProfileNames + 2 * kProfileNameChars * index; }
constexpr DWORD tone_table(int plane, int resolution_class) {
  return kToneTables + 768 * plane + 256 * resolution_class;
}
constexpr DWORD pattern_width(int resolution_class, int plane) {
  return kPatternSizes + 32 * resolution_class + 8 * plane;
}
constexpr DWORD pattern_height(int resolution_class, int plane) { return pattern_width(resolution_class, plane) + 4; }
constexpr DWORD pattern_block(int resolution_class, int plane) {
  return kPatternBlockTable + 16 * resolution_class + 4 * plane;
}
}  // namespace device_data_offset

static_assert(device_data_offset::memory_value(kMemoryRowsMax, 0) == device_data_offset::kRenderingSwitches);
static_assert(device_data_offset::kSourceProfileName + 2 * kSourceProfileNameChars ==
              device_data_offset::kProfileNames);
static_assert(device_data_offset::profile_name(kProfileNameCount) == device_data_offset::kLogName);
static_assert(device_data_offset::kLogName + kLogNameBytes == device_data_offset::kToneTables);
static_assert(device_data_offset::tone_table(kPatternPlanes, 0) == device_data_offset::kPatternSizes);
static_assert(device_data_offset::pattern_width(kResolutionClasses, 0) == device_data_offset::kPatternBlockTable);
static_assert(device_data_offset::pattern_block(kResolutionClasses, 0) == device_data_offset::kBlockCount);
static_assert(device_data_offset::kEmbolden + 4 * kEmboldenValues == device_data_offset::kLogVersion);
static_assert(device_data_offset::kImageSwitches + 4 <= kDeviceDataHeaderSize);
static_assert(kPatternsPerBlock * kPatternBytes == kPatternBlockSize);

// Rendering switches (offset 772): job attribute items, routes and features.
namespace rendering_switch {
constexpr DWORD kAttrC = 0x1;             // page item "c"
constexpr DWORD kAttrW = 0x2;             // job item "w"
constexpr DWORD kSourceOption = 0x4;      // the page's source option
constexpr DWORD kAttrO = 0x8;             // page item "o"
constexpr DWORD kAttrD = 0x10;            // page item "d" (two-sided)
constexpr DWORD kAttrS = 0x20;            // job item "s" (finishing)
constexpr DWORD kAttrU = 0x80;            // job item "u" (user)
constexpr DWORD kAttrM = 0x800;           // job item "m" (memory)
constexpr DWORD kPageArea = 0x1000;       // long form of the page attribute block
constexpr DWORD kAttrP = 0x2000;          // job item "p" (planes)
constexpr DWORD kAttrUpperU = 0x4000;     // job item "U"
constexpr DWORD kPrintLog = 0x8000;       // print log allowed
constexpr DWORD kAttrT = 0x10000;         // items "T" (tracking ID)
constexpr DWORD kSpanDirect = 0x20000;    // direct span route
constexpr DWORD kThinMark = 0x40000;      // thin-bitmap mark
constexpr DWORD kGreyLevelMark = 0x80000; // grey-level image mark
constexpr DWORD kReduceFastPath = 0x200000;
constexpr DWORD kCoding15 = 0x400000;
constexpr DWORD kSmallPolygonTest = 0x800000;
constexpr DWORD kImageBatching = 0x1000000;
constexpr DWORD kDriverHalftone = 0x2000000;
constexpr DWORD kGrey24x24 = 0x4000000;
}  // namespace rendering_switch

// Rendering flag word (offset 776); the PDEV keeps a modified copy.
namespace rendering_flag {
constexpr DWORD kWideLines = 0x2;
constexpr DWORD kFills = 0x10;
constexpr DWORD kClipAsPolygons = 0x20;
constexpr DWORD kBeziers = 0x40;
constexpr DWORD kClipByPath = 0x80;
constexpr DWORD kTextHooking = 0x10000;
constexpr DWORD kNoJournal = 0x8000000;
constexpr DWORD kNoSelfTouchTest = 0x10000000;
constexpr DWORD kEdgeAdjust = 0x20000000;
}  // namespace rendering_flag

// Image switches (offset 7988).
namespace image_switch {
constexpr DWORD kPlanar = 0x1;
constexpr DWORD kGreyAnalysis = 0x2;
constexpr DWORD kGreyRule = 0x4;
constexpr DWORD kBlockCodec = 0x8;
constexpr DWORD kOrientSetupChange = 0x10;
constexpr DWORD kDuplexFlag = 0x20;
constexpr DWORD kDuplexBind = 0x40;
constexpr DWORD kRestart = 0x80;
}  // namespace image_switch

// Why a device data file was refused.
enum class DeviceDataError {
  None,
  Open,         // the file cannot be opened
  Read,         // a read failed or the file ends early (inside the header or a block)
  OutOfMemory,
  BlockCount,   // more than 12 pattern blocks
  BandValue,    // not 1..32,767
  PatternSize,  // a used pattern of no pixels, or larger than its 128 bytes
};
const char* device_data_error_text(DeviceDataError error);

DWORD read_le32(const BYTE* bytes);
void write_le32(BYTE* bytes, DWORD value);

// The resolution class of a print resolution in dpi: 0 below 600, 1 up to 1,199, 2 above.
int resolution_class_of(LONG dpi);

// The first field of the header that the driver cannot use, or DeviceDataError::None. Only
// values that would have the driver divide by zero, run its band loop without end or read
// outside a block are refused; every other value is the driver's to work with. Pattern sizes
// are checked only where the block table names one of the file's blocks: the others are
// never used.
DeviceDataError check_device_data_header(std::span<const BYTE, kDeviceDataHeaderSize> header);
