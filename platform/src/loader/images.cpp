// Bitmaps, icons and cursors from resources: packed DIBs decoded into 32-bit bitmaps, icon
// and cursor groups resolved to one image, the system's own cursors and icons, and the
// icon records that drawing reads.
//
// Images are never stretched: an icon or cursor keeps the size of the image its group offers
// closest to the one asked for. The platform draws at 32 bits a dot, so among images of one
// size the deepest wins.
#include "loader/icons.h"
#include "loader/resource_lookup.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/resources.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>

namespace winplat::icons {

namespace {

// Beyond any picture the system draws, and small enough that sizes cannot overflow.
constexpr LONG max_side = 16384;
// Caps width times height at 2^26 dots, so the pixel vector stays under 256 MiB of 32-bit values;
// a picture 16384 wide can have at most 4096 rows.
constexpr std::uint64_t max_dots = std::uint64_t{1} << 26;

// Little-endian reads; the caller must have checked that all the bytes read lie inside the span.
DWORD read_u32(std::span<const BYTE> b, std::size_t at) {
  return static_cast<DWORD>(b[at]) | static_cast<DWORD>(b[at + 1]) << 8 | static_cast<DWORD>(b[at + 2]) << 16 |
         static_cast<DWORD>(b[at + 3]) << 24;
}
WORD read_u16(std::span<const BYTE> b, std::size_t at) { return static_cast<WORD>(b[at] | b[at + 1] << 8); }

// One colour component under a bit-field mask, scaled to 0..255.
std::uint32_t component(DWORD pixel, DWORD mask) {
  if (mask == 0) return 0;
  // A zero mask is ruled out above because the count of trailing zeros is undefined for it. For
  // the 16-bit red mask 0x7C00 the shift is 10 and top is 31: a value of 31 scales to 255, and 16
  // scales to 16*255/31 = 131.
  const int shift = __builtin_ctz(mask);
  const DWORD top = mask >> shift;
  const DWORD value = (pixel & mask) >> shift;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) * 255 / top);
}

}  // namespace

std::optional<Picture> decode_dib(std::span<const BYTE> b, bool with_mask) {
  // 40 bytes is the plain BITMAPINFOHEADER; a header's own size field must be at least that and
  // must fit in the bytes.
  if (b.size() < 40) return std::nullopt;
  const DWORD header = read_u32(b, 0);
  if (header < 40 || header > b.size()) return std::nullopt;
  const auto width = static_cast<LONG>(read_u32(b, 4));
  const auto raw_height = static_cast<LONG>(read_u32(b, 8));
  const WORD planes = read_u16(b, 12);
  const WORD bits = read_u16(b, 14);
  const DWORD compression = read_u32(b, 16);
  const DWORD colours_used = read_u32(b, 32);
  // INT32_MIN is refused because negating it for a top-down height would overflow.
  if (planes != 1 || width <= 0 || width > max_side || raw_height == 0 || raw_height == INT32_MIN) return std::nullopt;
  const bool top_down = raw_height < 0;
  LONG height = top_down ? -raw_height : raw_height;
  // In the icon form the stored height covers both colour and mask rows, so 64 gives a 32-row
  // picture; odd or top-down heights cannot be split that way.
  if (with_mask) {
    if (top_down || height % 2 != 0) return std::nullopt;
    height /= 2;
  }
  if (height > max_side || static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > max_dots) {
    return std::nullopt;
  }
  const bool bit_fields = compression == BI_BITFIELDS;
  // Only these depth and compression pairs are decoded; bit fields apply to 16 and 32 bits only.
  switch (bits) {
    case 1:
    case 4:
    case 8:
    case 24:
      if (compression != BI_RGB) return std::nullopt;
      break;
    case 16:
    case 32:
      if (compression != BI_RGB && !bit_fields) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }

  std::uint64_t at = header;
  // Default masks when no bit fields are given: 5-5-5 for 16 bits, 8-8-8 for 32 bits, red first.
  DWORD masks[3] = {bits == 16 ? 0x7C00u : 0xFF0000u, bits == 16 ? 0x03E0u : 0xFF00u, bits == 16 ? 0x001Fu : 0xFFu};
  if (bit_fields) {
    // Headers of 52 bytes and more carry the masks; the plain header is followed by them.
    const std::uint64_t from = header >= 52 ? 40 : at;
    if (from + 12 > b.size()) return std::nullopt;
    for (int i = 0; i < 3; ++i) masks[i] = read_u32(b, static_cast<std::size_t>(from + 4 * i));
    // The read position moves past the masks only when they follow the header; a header of 52
    // bytes or more already holds them.
    if (header < 52) at += 12;
  }
  // The table has biClrUsed entries, or 2^bits for palette depths when that is 0 (4 bits gives 16
  // entries, 64 bytes). At 16, 24 and 32 bits a nonzero count is skipped over without being read.
  std::uint64_t entries = colours_used;
  if (bits <= 8 && entries == 0) entries = std::uint64_t{1} << bits;
  if (bits <= 8 && entries > 256) return std::nullopt;
  if (at + 4 * entries > b.size()) return std::nullopt;
  std::vector<std::uint32_t> table;
  if (bits <= 8) {
    for (std::uint64_t i = 0; i < entries; ++i) {
      const auto e = static_cast<std::size_t>(at + 4 * i);
      // Entries are stored blue, green, red, reserved, and are packed here as 0x00RRGGBB.
      table.push_back(static_cast<std::uint32_t>(b[e]) | static_cast<std::uint32_t>(b[e + 1]) << 8 |
                      static_cast<std::uint32_t>(b[e + 2]) << 16);
    }
  }
  at += 4 * entries;

  // Rows are padded to 4 bytes. Width 5 at 4 bits is 20 bits, or 4 bytes; at 24 bits it is 120
  // bits, or 16 bytes. The 1-bit mask needs 4 bytes for a width of 32 and 8 for 33.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t mask_stride = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
  const std::uint64_t needed = stride * height + (with_mask ? mask_stride * height : 0);
  // Every row is checked here at once, so the reads below stay inside the span.
  if (at + needed > b.size()) return std::nullopt;

  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height);
  for (LONG stored = 0; stored < height; ++stored) {
    // Bottom-up storage puts stored row 0 at the bottom, y = height - 1.
    const LONG y = top_down ? stored : height - 1 - stored;
    const BYTE* row = b.data() + at + stride * stored;
    std::uint32_t* out = picture.pixels.data() + static_cast<std::size_t>(y) * width;
    for (LONG x = 0; x < width; ++x) {
      std::uint32_t colour = 0;
      if (bits <= 8) {
        const unsigned per_byte = 8 / bits;
        // The leftmost dot sits in the high bits. At 4 bits x=0 shifts by 4 (high nibble) and x=1
        // by 0 (low nibble).
        const unsigned shift = 8 - bits * (1 + x % per_byte);
        const unsigned index = (row[x / per_byte] >> shift) & ((1u << bits) - 1);
        // An index past the colour table draws black.
        colour = index < table.size() ? table[index] : 0;
      } else if (bits == 24) {
        // 24-bit dots are stored blue, green, red.
        colour = static_cast<std::uint32_t>(row[3 * x]) | static_cast<std::uint32_t>(row[3 * x + 1]) << 8 |
                 static_cast<std::uint32_t>(row[3 * x + 2]) << 16;
      } else {
        const DWORD pixel = bits == 16 ? DWORD{read_u16({row, 2u * width}, 2u * x)}
                                       : read_u32({row, 4u * width}, 4u * x);
        colour = component(pixel, masks[0]) << 16 | component(pixel, masks[1]) << 8 | component(pixel, masks[2]);
      }
      out[x] = colour;
    }
  }
  // Mask rows are always bottom-up, since top-down icons were refused; a set bit marks a dot where
  // the screen shows through.
  if (with_mask) {
    picture.transparent.resize(picture.pixels.size());
    const std::uint64_t mask_at = at + stride * height;
    for (LONG stored = 0; stored < height; ++stored) {
      const LONG y = height - 1 - stored;
      const BYTE* row = b.data() + mask_at + mask_stride * stored;
      for (LONG x = 0; x < width; ++x) {
        picture.transparent[static_cast<std::size_t>(y) * width + x] = ((row[x / 8] >> (7 - x % 8)) & 1) != 0;
      }
    }
  }
  return picture;
}

namespace {

// Owns every icon and cursor object, keyed by its handle; erasing an entry frees the object.
std::map<HICON, std::unique_ptr<IconObject>>& icon_table() {
  static std::map<HICON, std::unique_ptr<IconObject>> table;
  return table;
}

// Shared handles by where they came from: the module and group resource (or the system id)
// and the size asked for.
using SharedKey = std::tuple<HMODULE, const void*, ULONG_PTR, int, int>;
// Maps where a shared icon came from to its handle, so a second load returns the same handle.
std::map<SharedKey, HICON>& shared_table() {
  static std::map<SharedKey, HICON> table;
  return table;
}

// The handle is the object's own address, so each live object has a distinct handle; ownership
// moves into the table.
HICON insert_icon(std::unique_ptr<IconObject> object) {
  const auto handle = reinterpret_cast<HICON>(object.get());
  icon_table()[handle] = std::move(object);
  return handle;
}

// Copies width*height 32-bit dots into a new top-down DIB section; pixels must hold that many.
HBITMAP make_bitmap(LONG width, LONG height, const std::uint32_t* pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top, as the picture holds them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    std::memcpy(bits, pixels, static_cast<std::size_t>(width) * height * sizeof(std::uint32_t));
  }
  return bitmap;
}

struct GroupEntry {
  int width;
  int height;
  int bits;
  WORD id;
};

// The entries of an RT_GROUP_ICON or RT_GROUP_CURSOR directory; nothing when malformed.
std::optional<std::vector<GroupEntry>> parse_group(std::span<const BYTE> b, bool icon) {
  // A directory is a reserved 0, a type (1 for icons, 2 for cursors), a count and 14-byte entries;
  // the count must fit in the bytes.
  if (b.size() < 6 || read_u16(b, 0) != 0 || read_u16(b, 2) != (icon ? 1 : 2)) return std::nullopt;
  const WORD count = read_u16(b, 4);
  if (b.size() < 6 + 14u * count) return std::nullopt;
  std::vector<GroupEntry> entries;
  for (WORD i = 0; i < count; ++i) {
    const std::size_t e = 6 + 14u * i;
    GroupEntry entry{};
    if (icon) {
      // In an icon entry a size byte of 0 stands for 256.
      entry.width = b[e] == 0 ? 256 : b[e];
      entry.height = b[e + 1] == 0 ? 256 : b[e + 1];
    } else {
      entry.width = read_u16(b, e);
      entry.height = read_u16(b, e + 2) / 2;  // the cursor's height counts its mask
    }
    // The depth is read at offset 6 and the image's resource id at offset 12.
    entry.bits = read_u16(b, e + 6);
    entry.id = read_u16(b, e + 12);
    entries.push_back(entry);
  }
  return entries;
}

// The best entry for the size: the nearest size, then the deepest image, then the first.
// A size of 0 takes the first entry's.
WORD choose_entry(const std::vector<GroupEntry>& entries, int cx, int cy) {
  // 0 means nothing was found; the callers treat it as failure.
  if (entries.empty()) return 0;
  if (cx == 0) cx = entries.front().width;
  if (cy == 0) cy = entries.front().height;
  const GroupEntry* best = nullptr;
  long best_distance = 0;
  for (const auto& entry : entries) {
    // Entries at 16x16/8 bits, 32x32/4 bits and 32x32/32 bits, asked for 32x32: the 32x32 pair
    // both score 0 and the 32-bit one wins on depth. A later entry takes over only if it is
    // strictly nearer or strictly deeper.
    const long distance = std::labs(entry.width - cx) + std::labs(entry.height - cy);
    if (best == nullptr || distance < best_distance || (distance == best_distance && entry.bits > best->bits)) {
      best = &entry;
      best_distance = distance;
    }
  }
  return best->id;
}

std::unique_ptr<IconObject> icon_from_image(std::span<const BYTE> bytes, bool icon) {
  POINT hotspot{};
  // A cursor image starts with its hotspot as two 16-bit values, followed by the DIB with its
  // mask.
  if (!icon) {
    if (bytes.size() < 4) return nullptr;
    hotspot = {read_u16(bytes, 0), read_u16(bytes, 2)};
    bytes = bytes.subspan(4);
  }
  auto picture = decode_dib(bytes, true);
  if (!picture) return nullptr;
  auto object = std::make_unique<IconObject>();
  object->icon = icon;
  object->hotspot = hotspot;
  object->picture = std::move(*picture);
  return object;
}

// ---- The system's own cursors and icons ---------------------------------------------------

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;

// Starts fully transparent; each drawn dot becomes opaque.
struct Canvas {
  Picture picture;
  Canvas() {
    picture.width = picture.height = WINPLAT_ICON_SIZE;
    picture.pixels.assign(WINPLAT_ICON_SIZE * WINPLAT_ICON_SIZE, 0);
    picture.transparent.assign(WINPLAT_ICON_SIZE * WINPLAT_ICON_SIZE, true);
  }
  void dot(int x, int y, std::uint32_t colour) {
    // Dots off the canvas are dropped, so shapes may run past its edges.
    if (x < 0 || y < 0 || x >= WINPLAT_ICON_SIZE || y >= WINPLAT_ICON_SIZE) return;
    picture.pixels[static_cast<std::size_t>(y) * WINPLAT_ICON_SIZE + x] = colour;
    picture.transparent[static_cast<std::size_t>(y) * WINPLAT_ICON_SIZE + x] = false;
  }
  // A line with both ends, one dot for each step along its longer side.
  void line(int x0, int y0, int x1, int y1, std::uint32_t colour = black) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      // Steps of equal fractions along the line; with 0 steps a single dot is drawn. From (15,4)
      // to (10,9) there are 5 steps, each moving one dot in x and in y.
      const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
      const int x = x0 + static_cast<int>(std::lround((x1 - x0) * t));
      const int y = y0 + static_cast<int>(std::lround((y1 - y0) * t));
      dot(x, y, colour);
    }
  }
  void disc(int radius, std::uint32_t colour, bool ring = false) {
    for (int y = 0; y < WINPLAT_ICON_SIZE; ++y) {
      for (int x = 0; x < WINPLAT_ICON_SIZE; ++x) {
        // Distances are doubled to stay whole numbers, centred at 15.5. A radius of 14 keeps d up
        // to 784; a ring also drops d under 4*(r-3)^2, leaving a band about 3 dots wide.
        const int d = (2 * x - 31) * (2 * x - 31) + (2 * y - 31) * (2 * y - 31);
        if (d <= 4 * radius * radius && (!ring || d >= 4 * (radius - 3) * (radius - 3))) dot(x, y, colour);
      }
    }
  }
};

// A triangle whose row y runs over x 0..y, outlined in black, with a 4-dot stem under it on rows
// 15 to 22.
Canvas arrow() {
  Canvas c;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x <= y; ++x) c.dot(x, y, x == 0 || x == y || (y == 15 && (x < 5 || x > 8)) ? black : white);
  }
  for (int y = 15; y < 23; ++y) {
    for (int x = 5; x <= 8; ++x) c.dot(x, y, x == 5 || x == 8 || y == 22 ? black : white);
  }
  return c;
}

std::unique_ptr<IconObject> system_cursor(WORD id) {
  Canvas c;
  // Cursors default to a hotspot at (15,15); the arrow-shaped ones move it to the tip at (0,0).
  POINT hotspot{15, 15};
  switch (id) {
    case 32512:  // arrow
    case 32649:  // hand
    case 32651:  // help
      c = arrow();
      hotspot = {0, 0};
      break;
    case 32513:  // I-beam
      c.line(15, 6, 15, 25);
      c.line(12, 6, 18, 6);
      c.line(12, 25, 18, 25);
      break;
    case 32514:  // wait
    case 32650:  // working in the background
      // White rows framed in black, then sides and crossing diagonals, giving an hourglass.
      for (int y = 6; y <= 25; ++y) c.line(9, y, 22, y, y == 6 || y == 25 ? black : white);
      c.line(9, 6, 9, 25);
      c.line(22, 6, 22, 25);
      c.line(10, 7, 21, 24);
      c.line(21, 7, 10, 24);
      break;
    case 32515:  // cross
      c.line(15, 4, 15, 26);
      c.line(4, 15, 26, 15);
      break;
    case 32516:  // up arrow
      c.line(15, 4, 15, 26);
      c.line(15, 4, 10, 9);
      c.line(15, 4, 20, 9);
      hotspot = {15, 4};
      break;
    case 32642:  // north-west to south-east
      c.line(6, 6, 25, 25);
      break;
    case 32643:  // north-east to south-west
      c.line(25, 6, 6, 25);
      break;
    case 32644:  // west to east
      c.line(4, 15, 26, 15);
      c.line(4, 15, 8, 11);
      c.line(4, 15, 8, 19);
      c.line(26, 15, 22, 11);
      c.line(26, 15, 22, 19);
      break;
    case 32645:  // north to south
      c.line(15, 4, 15, 26);
      c.line(15, 4, 11, 8);
      c.line(15, 4, 19, 8);
      c.line(15, 26, 11, 22);
      c.line(15, 26, 19, 22);
      break;
    case 32646:  // all four ways
      c.line(15, 4, 15, 26);
      c.line(4, 15, 26, 15);
      break;
    case 32648:  // not allowed
      c.disc(10, black, true);
      c.line(9, 9, 22, 22);
      break;
    // An id with no drawing gives null, which callers report as a missing resource.
    default:
      return nullptr;
  }
  auto object = std::make_unique<IconObject>();
  object->icon = false;
  object->hotspot = hotspot;
  object->picture = std::move(c.picture);
  return object;
}

// Icons keep no hotspot; GetIconInfo reports their centre.
std::unique_ptr<IconObject> system_icon(WORD id) {
  Canvas c;
  switch (id) {
    case 32512:  // application: a window
      for (int y = 3; y <= 28; ++y) {
        c.line(2, y, 29, y, y == 3 || y == 28 ? black : (y < 8 ? 0x000080 : white));
        c.dot(2, y, black);
        c.dot(29, y, black);
      }
      break;
    case 32513:  // error
      c.disc(14, 0xFF0000);
      c.line(10, 10, 21, 21, white);
      c.line(21, 10, 10, 21, white);
      break;
    case 32514:  // question
      c.disc(14, 0x0000FF);
      break;
    case 32515:  // warning
      c.disc(14, 0xFFFF00);
      c.line(15, 8, 15, 19, black);
      c.dot(15, 23, black);
      break;
    case 32516:  // information
      c.disc(14, 0x0000FF);
      c.dot(15, 8, white);
      c.line(15, 12, 15, 23, white);
      break;
    case 32517:  // logo
      c.disc(14, 0x00FF00);
      break;
    default:
      return nullptr;
  }
  auto object = std::make_unique<IconObject>();
  object->icon = true;
  object->picture = std::move(c.picture);
  return object;
}

HICON load_system(LPCWSTR name, bool icon) {
  // Only integer ids name the system's images.
  if (!IS_INTRESOURCE(name)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  // The system entries use a null module, and 0x10000 marks icons, so cursor 32512 and icon 32512
  // get separate cached handles.
  const SharedKey key{nullptr, nullptr, (icon ? 0x10000u : 0u) | id, 0, 0};
  if (const auto found = shared_table().find(key); found != shared_table().end()) return found->second;
  auto object = icon ? system_icon(id) : system_cursor(id);
  if (object == nullptr) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  object->shared = true;
  const HICON handle = insert_icon(std::move(object));
  shared_table()[key] = handle;
  return handle;
}

HICON load_icon_resource(HINSTANCE instance, LPCWSTR name, bool icon, int cx, int cy, UINT flags) {
  // A null instance selects the system's own images.
  if (instance == nullptr) return load_system(name, icon);
  const auto* group = resources::find(instance, icon ? RT_GROUP_ICON : RT_GROUP_CURSOR, name, std::nullopt);
  if (group == nullptr) return nullptr;
  // With LR_DEFAULTSIZE a 0 size becomes WINPLAT_ICON_SIZE; without it, choose_entry takes the
  // first entry's size for 0.
  if ((flags & LR_DEFAULTSIZE) != 0) {
    if (cx == 0) cx = WINPLAT_ICON_SIZE;
    if (cy == 0) cy = WINPLAT_ICON_SIZE;
  }
  const bool shared = (flags & LR_SHARED) != 0;
  // The key includes the group and the size asked for, so one group loaded at two sizes yields two
  // shared handles.
  const SharedKey key{instance, group, 0, cx, cy};
  if (shared) {
    if (const auto found = shared_table().find(key); found != shared_table().end()) return found->second;
  }
  const auto entries = parse_group(resources::bytes_of(*group), icon);
  const WORD id = entries ? choose_entry(*entries, cx, cy) : 0;
  if (id == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The image is looked up in the language the group was found in.
  const auto* image = resources::find(instance, icon ? RT_ICON : RT_CURSOR, MAKEINTRESOURCEW(id), group->language);
  if (image == nullptr) return nullptr;
  auto object = icon_from_image(resources::bytes_of(*image), icon);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // A handle that is not shared belongs to the caller, and DestroyIcon or DestroyCursor frees it.
  object->shared = shared;
  const HICON handle = insert_icon(std::move(object));
  if (shared) shared_table()[key] = handle;
  return handle;
}

// The decoded picture only feeds the new DIB section and is dropped afterwards.
HBITMAP load_bitmap(HINSTANCE instance, LPCWSTR name) {
  const auto* entry = resources::find(instance, RT_BITMAP, name, std::nullopt);
  if (entry == nullptr) return nullptr;
  const auto picture = decode_dib(resources::bytes_of(*entry), false);
  if (!picture) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return make_bitmap(picture->width, picture->height, picture->pixels.data());
}

// An unknown handle fails with the given error code. A shared handle reports success but stays
// alive.
BOOL destroy(HICON handle, DWORD error) {
  const auto found = icon_table().find(handle);
  if (found == icon_table().end()) {
    SetLastError(error);
    return FALSE;
  }
  if (!found->second->shared) icon_table().erase(found);
  return TRUE;
}

}  // namespace

// Erases both the objects and their cache entries; their handles then stop resolving in find and
// destroy.
void forget_module(HMODULE module) {
  auto& shared = shared_table();
  for (auto entry = shared.begin(); entry != shared.end();) {
    if (std::get<0>(entry->first) == module) {
      icon_table().erase(entry->second);
      entry = shared.erase(entry);
    } else {
      ++entry;
    }
  }
}

const IconObject* find(HICON icon) {
  const auto found = icon_table().find(icon);
  return found == icon_table().end() ? nullptr : found->second.get();
}

}  // namespace winplat::icons

// ---- Exports -----------------------------------------------------------------------------

namespace icons = winplat::icons;

extern "C" HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName) {
  if (hInstance == nullptr) {
    // The system's own bitmaps are not kept.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return icons::load_bitmap(hInstance, lpBitmapName);
}

extern "C" HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
  const winplat::resources::WideName name(lpBitmapName);
  return LoadBitmapW(hInstance, name.get());
}

extern "C" HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  // Shared at the default size, so repeated calls for one group return the same handle.
  return icons::load_icon_resource(hInstance, lpIconName, true, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
}

extern "C" HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName) {
  const winplat::resources::WideName name(lpIconName);
  return LoadIconW(hInstance, name.get());
}

extern "C" HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  return icons::load_icon_resource(hInstance, lpCursorName, false, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
}

extern "C" HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
  const winplat::resources::WideName name(lpCursorName);
  return LoadCursorW(hInstance, name.get());
}

extern "C" HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad) {
  // These flags are refused before anything is looked up.
  constexpr UINT unsupported = LR_LOADFROMFILE | LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS | LR_MONOCHROME;
  if ((fuLoad & unsupported) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (type) {
    case IMAGE_BITMAP:
      // Bitmaps ignore cx, cy and the remaining flags.
      return LoadBitmapW(hInst, name);
    case IMAGE_ICON:
    case IMAGE_CURSOR:
      // The flags go through unchanged, so LR_SHARED and LR_DEFAULTSIZE take effect here only if
      // the caller passes them.
      return icons::load_icon_resource(hInst, name, type == IMAGE_ICON, cx, cy, fuLoad);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Both calls share one table, so either one destroys an icon or a cursor; only the error code
// differs.
extern "C" BOOL WINAPI DestroyIcon(HICON hIcon) { return icons::destroy(hIcon, ERROR_INVALID_ICON_HANDLE); }

extern "C" BOOL WINAPI DestroyCursor(HCURSOR hCursor) { return icons::destroy(hCursor, ERROR_INVALID_CURSOR_HANDLE); }

extern "C" BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo) {
  const auto* object = icons::find(hIcon);
  if (object == nullptr || piconinfo == nullptr) {
    SetLastError(object == nullptr ? ERROR_INVALID_ICON_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto& picture = object->picture;
  std::vector<std::uint32_t> mask(picture.pixels.size());
  // The mask follows the AND-mask convention: white where the screen shows through, black where
  // the colour is drawn.
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = picture.transparent[i] ? icons::white : icons::black;
  ICONINFO info{};
  info.fIcon = object->icon ? TRUE : FALSE;
  // An icon's hotspot is its centre: a 32x32 icon reports (16,16).
  info.xHotspot = object->icon ? static_cast<DWORD>(picture.width / 2) : static_cast<DWORD>(object->hotspot.x);
  info.yHotspot = object->icon ? static_cast<DWORD>(picture.height / 2) : static_cast<DWORD>(object->hotspot.y);
  // Each call makes two new bitmaps, which the caller then owns.
  info.hbmColor = icons::make_bitmap(picture.width, picture.height, picture.pixels.data());
  info.hbmMask = icons::make_bitmap(picture.width, picture.height, mask.data());
  // If either bitmap fails, the other is deleted and the caller's structure stays untouched.
  if (info.hbmColor == nullptr || info.hbmMask == nullptr) {
    if (info.hbmColor != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmColor));
    if (info.hbmMask != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(info.hbmMask));
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *piconinfo = info;
  return TRUE;
}

extern "C" int WINAPI LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT) {
  if (presbits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The directory's own count says how far it reaches, as the OS reads it.
  const std::size_t length = 6 + 14u * (presbits[4] | presbits[5] << 8);
  const auto entries = icons::parse_group({presbits, length}, fIcon != FALSE);
  if (!entries) return 0;
  // Sizes of 0 become WINPLAT_ICON_SIZE here, whereas the resource path without LR_DEFAULTSIZE
  // uses the first entry's size.
  return icons::choose_entry(*entries, cxDesired != 0 ? cxDesired : WINPLAT_ICON_SIZE,
                             cyDesired != 0 ? cyDesired : WINPLAT_ICON_SIZE);
}

extern "C" HICON WINAPI CreateIconFromResourceEx(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD, int, int, UINT) {
  if (presbits == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The size and flag arguments are ignored: the image keeps its own size. A cursor's bytes must
  // start with its hotspot.
  auto object = icons::icon_from_image({presbits, dwResSize}, fIcon != FALSE);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  // The handle is not shared, so DestroyIcon or DestroyCursor frees it.
  return icons::insert_icon(std::move(object));
}
