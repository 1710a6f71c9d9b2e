/*
 * Converts between picture files and the byte forms kept as resources. BMP and PNG files become
 * packed DIBs (header, colour table, then the pixel rows with nothing between), and bmp_from_dib
 * puts a file header back in front. dib_layout is the shared check that a DIB is of a kind read
 * here, and it gives where the bits start and how long they are. Icon and cursor files are split
 * into group entries and images; group_directory joins the entries with image ids, and
 * file_from_group rebuilds a file by looking those ids up. Every multi-byte field is
 * little-endian.
 */
#include "pictures.h"

#include <png.h>

#include <cstring>
#include <memory>

namespace rescomp {

namespace {

// Largest side accepted, in dots: PNG sides and DIB widths above it are refused, while positive
// DIB heights may reach twice it.
constexpr std::int64_t max_side = 16384;

// Reads with no bounds check, so callers must first check that at+4 (at+2 for u16_at) lies within
// the span.
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Low byte first, so put32 writes 0x12345678 as 78 56 34 12.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// The layout of a DIB: where its colour table ends (the bits follow) and how many bytes its
// bits take. Nothing when the header is not one this system reads.
struct DibLayout {
  std::size_t table_end;
  std::size_t bits_size;
};

// Reads the fixed 40-byte header fields: width at 4, height at 8, bit count at 14, compression at
// 16, colours used at 32. A negative height means top-down rows, so rows takes its magnitude.
std::optional<DibLayout> dib_layout(std::span<const std::uint8_t> dib) {
  if (dib.size() < 40) return std::nullopt;
  const std::uint32_t header = u32_at(dib, 0);
  if (header < 40 || header > dib.size()) return std::nullopt;
  const auto width = static_cast<std::int32_t>(u32_at(dib, 4));
  const auto height = static_cast<std::int32_t>(u32_at(dib, 8));
  const std::uint16_t bits = u16_at(dib, 14);
  const std::uint32_t compression = u32_at(dib, 16);
  const std::uint32_t used = u32_at(dib, 32);
  if (width <= 0 || width > max_side || height == 0 || height < -max_side || height > 2 * max_side) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  // Only uncompressed DIBs are accepted, plus compression 3 (bit fields) at 16 or 32 bits.
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32))) return std::nullopt;
  std::uint64_t entries = used;
  // A palette image that gives no count uses the full 2^bits table, and more than 256 entries
  // cannot be indexed by 8 bits.
  if (bits <= 8 && entries == 0) entries = std::uint64_t{1} << bits;
  if (entries > 256 && bits <= 8) return std::nullopt;
  // With bit fields and a bare 40-byte header, three 4-byte masks come before the table. For
  // example, a 40-byte header at 8 bits with 0 used gives 40 + 4*256 = 1064.
  const std::uint64_t table_end = header + (compression == 3 && header == 40 ? 12 : 0) + 4 * entries;
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
  // Rows are padded to 4 bytes: width 10 at 4 bits is 40 bits, and (40+31)/32*4 gives 8 bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  // Only the header and table are checked against the span here; whether the bits fit is left to
  // each caller.
  if (table_end > dib.size()) return std::nullopt;
  return DibLayout{static_cast<std::size_t>(table_end), static_cast<std::size_t>(stride * rows)};
}

}  // namespace

Bytes dib_from_bmp(std::span<const std::uint8_t> file) {
  if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') throw SourceError("not a BMP file");
  const auto dib = file.subspan(14);
  const auto layout = dib_layout(dib);
  if (!layout) throw SourceError("a BMP file of a kind not read here (1 to 32 bits, uncompressed)");
  // The bits offset from the 14-byte file header, held in 64 bits so that offset + bits_size
  // cannot wrap.
  const std::uint64_t offset = u32_at(file, 10);
  if (offset < 14 + layout->table_end || offset + layout->bits_size > file.size()) {
    throw SourceError("a BMP file whose bits lie outside it");
  }
  // Header and table are followed directly by the bits, so any gap the file leaves before its
  // offset is dropped.
  Bytes out(dib.begin(), dib.begin() + static_cast<std::ptrdiff_t>(layout->table_end));
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
             file.begin() + static_cast<std::ptrdiff_t>(offset + layout->bits_size));
  return out;
}

std::optional<Bytes> bmp_from_dib(std::span<const std::uint8_t> dib) {
  const auto layout = dib_layout(dib);
  if (!layout) return std::nullopt;
  Bytes out = {'B', 'M'};
  put32(out, static_cast<std::uint32_t>(14 + dib.size()));
  put32(out, 0);
  // The offset assumes the bits follow the table with no gap, which is how dib_from_bmp leaves
  // them.
  put32(out, static_cast<std::uint32_t>(14 + layout->table_end));
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

Bytes dib_from_png(std::span<const std::uint8_t> file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
    throw SourceError(std::string("not a PNG file: ") + image.message);
  }
  // png_image_free is safe to call twice; it releases what begin_read holds on every path.
  const std::unique_ptr<png_image, void (*)(png_image*)> guard(&image, [](png_image* p) { png_image_free(p); });
  if (image.width == 0 || image.width > max_side || image.height == 0 || image.height > max_side) {
    throw SourceError("a PNG picture of more than 16384 dots a side");
  }
  const bool mapped = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Blue-green-red is the DIB's byte order; palette images stay indexed, with a 3-byte BGR colour
  // map.
  image.format = mapped ? PNG_FORMAT_BGR_COLORMAP : alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  const std::size_t channels = mapped ? 1 : alpha ? 4 : 3;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width) * image.height * channels);
  std::vector<std::uint8_t> colormap(mapped ? PNG_IMAGE_COLORMAP_SIZE(image) : 0);
  // A row stride of 0 means rows packed at width*channels bytes, which matches the pixels buffer.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, mapped ? colormap.data() : nullptr)) {
    throw SourceError(std::string("unreadable PNG file: ") + image.message);
  }
  const std::uint32_t entries = mapped ? image.colormap_entries : 0;
  // A palette image takes the fewest bits that index every entry: 2 entries give 1 bit, 5 give 4
  // and 17 give 8.
  const std::uint16_t bits = !mapped ? static_cast<std::uint16_t>(8 * channels) : entries <= 2 ? 1 : entries <= 16 ? 4 : 8;
  const std::size_t stride = (static_cast<std::size_t>(image.width) * bits + 31) / 32 * 4;
  Bytes out;
  // The 40-byte header holds a positive height (bottom-up rows), 1 plane, no compression, zero
  // resolution and the palette count as colours used.
  put32(out, 40);
  put32(out, image.width);
  put32(out, image.height);
  put16(out, 1);
  put16(out, bits);
  put32(out, 0);
  put32(out, static_cast<std::uint32_t>(stride * image.height));
  put32(out, 0);
  put32(out, 0);
  put32(out, entries);
  put32(out, 0);
  // Each 3-byte colour-map entry becomes a 4-byte table entry whose fourth byte is zero.
  for (std::uint32_t i = 0; i < entries; ++i) {
    out.insert(out.end(), colormap.begin() + 3 * i, colormap.begin() + 3 * i + 3);
    out.push_back(0);
  }
  // A positive height stores the bottom row first, so stored row 0 is the PNG's last row.
  for (std::uint32_t stored = 0; stored < image.height; ++stored) {
    const std::uint32_t y = image.height - 1 - stored;
    Bytes row(stride, 0);
    const std::uint8_t* source = pixels.data() + static_cast<std::size_t>(y) * image.width * channels;
    if (mapped) {
      for (std::uint32_t x = 0; x < image.width; ++x) {
        const unsigned per_byte = 8 / bits;
        // The leftmost pixel goes into the high bits: at 4 bits, pixel 3 lands in byte 1 with
        // shift 8-4*2 = 0, which is the low nibble.
        row[x / per_byte] |= static_cast<std::uint8_t>(source[x] << (8 - bits * (1 + x % per_byte)));
      }
    } else {
      std::memcpy(row.data(), source, static_cast<std::size_t>(image.width) * channels);
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

IconGroup group_from_file(std::span<const std::uint8_t> file, bool icon) {
  const char* kind = icon ? "an .ico file" : "a .cur file";
  // Both kinds of file start with a zero word, a type word (1 for an icon, 2 for a cursor) and a
  // count, followed by 16-byte entries.
  if (file.size() < 6 || u16_at(file, 0) != 0 || u16_at(file, 2) != (icon ? 1 : 2)) {
    throw SourceError(std::string("not ") + kind);
  }
  const std::uint16_t count = u16_at(file, 4);
  if (count == 0 || file.size() < 6 + 16u * count) throw SourceError(std::string("a truncated or empty ") + (kind + 2));
  IconGroup group;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16u * i;
    const std::uint64_t size = u32_at(file, e + 8);
    const std::uint64_t offset = u32_at(file, e + 12);
    // Size and offset are 64-bit, so their sum cannot wrap past the file's size.
    if (offset + size > file.size()) throw SourceError("an image lies outside the file");
    const auto image = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    if (image.size() < 40 || u32_at(image, 0) < 40) {
      throw SourceError("an image that is no DIB (PNG images are not read here)");
    }
    Bytes entry;
    Bytes data;
    if (icon) {
      // An icon group entry is the first 12 bytes of the file entry; group_directory later puts
      // the id where the file offset stood.
      entry.assign(file.begin() + static_cast<std::ptrdiff_t>(e), file.begin() + static_cast<std::ptrdiff_t>(e + 12));
    } else {
      // A cursor group describes its images from their headers; the hotspot goes with the image.
      put16(entry, u32_at(image, 4) & 0xFFFF);
      // The height is the DIB header's, which for these images covers both colour and mask rows;
      // file_from_group halves it back.
      put16(entry, u32_at(image, 8) & 0xFFFF);
      put16(entry, u16_at(image, 12));
      put16(entry, u16_at(image, 14));
      put32(entry, static_cast<std::uint32_t>(size + 4));
      // In a .cur entry the words at 4 and 6 hold the hotspot, which is put at the front of the
      // image's data, hence size + 4 above.
      put16(data, u16_at(file, e + 4));
      put16(data, u16_at(file, e + 6));
    }
    data.insert(data.end(), image.begin(), image.end());
    group.entries.push_back(std::move(entry));
    group.images.push_back(std::move(data));
  }
  return group;
}

// Each 12-byte entry gains its 2-byte id, giving 14-byte group entries, so ids needs one value per
// entry.
Bytes group_directory(const IconGroup& group, bool icon, const std::vector<std::uint16_t>& ids) {
  Bytes out;
  put16(out, 0);
  put16(out, icon ? 1 : 2);
  put16(out, static_cast<std::uint32_t>(group.entries.size()));
  for (std::size_t i = 0; i < group.entries.size(); ++i) {
    out.insert(out.end(), group.entries[i].begin(), group.entries[i].end());
    put16(out, ids[i]);
  }
  return out;
}

std::optional<Bytes> file_from_group(std::span<const std::uint8_t> directory, bool icon,
                                     const std::function<const Bytes*(std::uint16_t)>& image_of) {
  if (directory.size() < 6 || u16_at(directory, 0) != 0 || u16_at(directory, 2) != (icon ? 1 : 2)) return std::nullopt;
  const std::uint16_t count = u16_at(directory, 4);
  // The directory must be exactly its 6-byte head plus 14-byte entries, and it needs at least one
  // entry.
  if (count == 0 || directory.size() != 6 + 14u * count) return std::nullopt;
  Bytes head;
  put16(head, 0);
  put16(head, icon ? 1 : 2);
  put16(head, count);
  Bytes body;
  // File entries are 16 bytes, so the first image starts after all of them; each offset is this
  // value plus the bytes already in body.
  const std::size_t first = 6 + 16u * count;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 14u * i;
    // The id is in the last 2 bytes of each 14-byte entry, and an id that image_of cannot find
    // fails the whole file.
    const Bytes* image = image_of(u16_at(directory, e + 12));
    if (image == nullptr) return std::nullopt;
    std::span<const std::uint8_t> data(*image);
    if (icon) {
      head.insert(head.end(), directory.begin() + static_cast<std::ptrdiff_t>(e),
                  directory.begin() + static_cast<std::ptrdiff_t>(e + 12));
    } else {
      if (data.size() < 4) return std::nullopt;
      const std::uint16_t width = u16_at(directory, e);
      const std::uint16_t height = u16_at(directory, e + 2) / 2;
      const std::uint16_t bits = u16_at(directory, e + 6);
      // A .cur entry keeps each side in one byte, so the cast writes 256 as 0 and larger sides are
      // refused.
      if (width > 256 || height > 256) return std::nullopt;
      head.push_back(static_cast<std::uint8_t>(width));
      head.push_back(static_cast<std::uint8_t>(height));
      // The colour count is 1 << bits below 8 bits, so 4 bits gives 16; 8 bits or more gives 0.
      head.push_back(static_cast<std::uint8_t>(bits < 8 ? 1u << bits : 0));
      head.push_back(0);
      // The hotspot that leads the cursor image moves into the entry and is cut from the data, so
      // the size written below leaves it out.
      head.insert(head.end(), data.begin(), data.begin() + 4);
      data = data.subspan(4);
    }
    if (icon) {
      // The directory's size must be the image's.
      if (u32_at(directory, e + 8) != data.size()) return std::nullopt;
    } else {
      put32(head, static_cast<std::uint32_t>(data.size()));
    }
    put32(head, static_cast<std::uint32_t>(first + body.size()));
    body.insert(body.end(), data.begin(), data.end());
  }
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

}  // namespace rescomp
