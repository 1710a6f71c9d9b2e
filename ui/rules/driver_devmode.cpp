// The driver's DEVMODE: the validity test, the watermark colour and the text members.
#include "rules/driver_devmode.h"

#include "rules/model_table.h"

#include <iterator>

namespace uirules {

namespace {

// The header ends with dmDriverExtra; a record must hold that much before any test.
constexpr std::size_t header_end = offsetof(DRIVER_DEVMODE, dmDriverExtra) + sizeof(WORD);

// Assembles the word little-endian whatever the host order: bytes 0x01 then 0x04 give 0x0401. The
// caller keeps offset + 1 inside the record.
WORD read_u16(const BYTE* record, std::size_t offset) {
  return static_cast<WORD>(record[offset] | (record[offset + 1] << 8));
}

// Reads only bytes 64 to 71. All four words must match exactly, so a record with any other
// dmDriverExtra fails even when its private bytes are present.
bool header_is_valid(const BYTE* record) {
  return read_u16(record, offsetof(DRIVER_DEVMODE, dmSpecVersion)) == kDevmodeSpecVersion &&
         read_u16(record, offsetof(DRIVER_DEVMODE, dmDriverVersion)) == kDevmodeDriverVersion &&
         read_u16(record, offsetof(DRIVER_DEVMODE, dmSize)) == kDevmodePublicSize &&
         read_u16(record, offsetof(DRIVER_DEVMODE, dmDriverExtra)) == kDevmodeDriverExtra;
}

// Reads only once the header has said that the record holds its private part.
bool private_part_is_valid(const BYTE* record) {
  const std::size_t signature = offsetof(DRIVER_DEVMODE, dmpSignature);
  // Both signature bytes, at offsets 248 and 249, must be 1.
  if (record[signature] != 1 || record[signature + 1] != 1) return false;

  const std::size_t tag_offset = offsetof(DRIVER_DEVMODE, dmpModelTag);
  const BYTE tag[4] = {record[tag_offset], record[tag_offset + 1], record[tag_offset + 2], record[tag_offset + 3]};
  if (!is_model_tag(tag)) return false;

  const WORD layout = read_u16(record, offsetof(DRIVER_DEVMODE, dmpLayoutVersion));
  // The layout word at 756 must be exactly 776 or 257; any other format fails.
  return layout == kLayoutColor || layout == kLayoutMono;
}

// Stored as COLORREF values, 0x00BBGGRR, so red is the low byte and blue the high one.
constexpr DWORD base_colors[] = {
    0x000000,  // black
    0x0000FF,  // red
    0x00FF00,  // green
    0xFF0000,  // blue
    0xFFFF00,  // cyan
    0xFF00FF,  // magenta
    0x00FFFF,  // yellow
};

}  // namespace

BOOL IsValidDriverDevmode(const DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return FALSE;
  const BYTE* record = reinterpret_cast<const BYTE*>(devmode);
  // The && order keeps the private part unread whenever the header fails.
  return header_is_valid(record) && private_part_is_valid(record) ? TRUE : FALSE;
}

BOOL is_valid_driver_devmode_record(const BYTE* record, std::size_t size) {
  // The header is tested only once size covers its first 72 bytes, which end with dmDriverExtra.
  if (record == nullptr || size < header_end || !header_is_valid(record)) return FALSE;
  // A matching header still promises 2816 bytes, so a shorter record fails before its signature at
  // 248 is read.
  if (size < kDriverDevmodeSize) return FALSE;
  return private_part_is_valid(record) ? TRUE : FALSE;
}

DWORD watermark_color(BYTE color_index, BYTE density) {
  const DWORD base = color_index < std::size(base_colors) ? base_colors[color_index] : base_colors[0];
  // Red 0x0000FF with density 55 adds 200 * 0x010101 = 0xC8C8C8, which gives 0xC8C8FF. The OR
  // leaves the full red channel at 255, and density 255 leaves the base unchanged.
  return base | static_cast<DWORD>(255 - density) * 0x010101;
}

void terminate_text_members(DRIVER_DEVMODE* devmode) {
  // Only the last unit of each field is written, so text before it stays as it was; devmode must
  // not be NULL.
  devmode->dmpStampUserText[std::size(devmode->dmpStampUserText) - 1] = 0;
  devmode->dmpStampDateText[std::size(devmode->dmpStampDateText) - 1] = 0;
  devmode->dmpUserCodeString[std::size(devmode->dmpUserCodeString) - 1] = 0;
  devmode->dmpOverlayFile[std::size(devmode->dmpOverlayFile) - 1] = 0;
  devmode->dmpUserId[std::size(devmode->dmpUserId) - 1] = 0;
  devmode->dmpDriverDir[std::size(devmode->dmpDriverDir) - 1] = 0;
  devmode->dmpUserName[std::size(devmode->dmpUserName) - 1] = 0;
}

}  // namespace uirules
