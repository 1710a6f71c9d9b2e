// Picture files and the OS's picture resources: BMP and PNG files become packed DIBs
// (RT_BITMAP); .ico and .cur files become an icon or cursor group with its images; and back.
#pragma once

#include "syntax.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace rescomp {

using Bytes = std::vector<std::uint8_t>;

// A packed DIB from a BMP file (its file header dropped, the bits moved up to follow the
// colour table) or a PNG file (a palette image keeps its palette at 1, 4 or 8 bits a pixel;
// others become 24 bits, or 32 with alpha). Throws SourceError.
Bytes dib_from_bmp(std::span<const std::uint8_t> file);
Bytes dib_from_png(std::span<const std::uint8_t> file);
// The BMP file of a packed DIB; nothing when the bytes are not one.
std::optional<Bytes> bmp_from_dib(std::span<const std::uint8_t> dib);

// An icon or cursor group: the RT_GROUP_* directory without its ids, and the RT_ICON or
// RT_CURSOR images in the same order (a cursor's start with its hotspot).
struct IconGroup {
  std::vector<Bytes> entries;  // 12 bytes each: the directory entry up to its id
  std::vector<Bytes> images;
};
// From an .ico (icon) or .cur (cursor) file. Throws SourceError.
IconGroup group_from_file(std::span<const std::uint8_t> file, bool icon);
// The group directory with the image ids filled in.
Bytes group_directory(const IconGroup& group, bool icon, const std::vector<std::uint16_t>& ids);
// The .ico or .cur file of a group directory whose images image_of finds by id; nothing when
// the directory or an image is unreadable.
std::optional<Bytes> file_from_group(std::span<const std::uint8_t> directory, bool icon,
                                     const std::function<const Bytes*(std::uint16_t)>& image_of);

}  // namespace rescomp
