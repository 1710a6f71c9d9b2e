// Draws the picture files of the resource test module (BMP, ICO and CUR files) into a folder,
// so that the sources in git stay text. Every picture is small and its dots follow a rule
// the tests state again: see the comments at each picture.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

struct Rgb {
  std::uint8_t r, g, b;
};

// A DIB: the 40-byte header, the colour table, and the bits of rows given from the top (each
// an index or, at 24 bits, a colour 0xRRGGBB). With a mask (icon form) the AND rows follow and
// biHeight is doubled.
Bytes dib(int width, int height, int bits, const std::vector<Rgb>& table,
          const std::vector<std::vector<std::uint32_t>>& rows, const std::vector<std::vector<bool>>* mask,
          bool top_down = false) {
  Bytes b;
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(width));
  put32(b, static_cast<std::uint32_t>(mask != nullptr ? 2 * height : top_down ? -height : height));
  put16(b, 1);
  put16(b, static_cast<unsigned>(bits));
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  for (const Rgb& c : table) {
    b.push_back(c.b);
    b.push_back(c.g);
    b.push_back(c.r);
    b.push_back(0);
  }
  const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
  for (int stored = 0; stored < height; ++stored) {
    const int y = top_down ? stored : height - 1 - stored;
    Bytes row(stride, 0);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      if (bits == 24) {
        row[3 * x] = static_cast<std::uint8_t>(v);
        row[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
        row[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
      } else {
        const int per_byte = 8 / bits;
        row[x / per_byte] |= static_cast<std::uint8_t>(v << (8 - bits * (1 + x % per_byte)));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  if (mask != nullptr) {
    const std::size_t mask_stride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    for (int stored = 0; stored < height; ++stored) {
      Bytes row(mask_stride, 0);
      for (int x = 0; x < width; ++x) {
        if ((*mask)[static_cast<std::size_t>(height - 1 - stored)][static_cast<std::size_t>(x)]) {
          row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
      }
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  return b;
}

Bytes bmp(const Bytes& dib_bytes, int table_entries) {
  Bytes b = {'B', 'M'};
  put32(b, static_cast<std::uint32_t>(14 + dib_bytes.size()));
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(14 + 40 + 4 * table_entries));
  b.insert(b.end(), dib_bytes.begin(), dib_bytes.end());
  return b;
}

struct Image {
  int size;
  int bits;
  Bytes bytes;
};

// An .ico (hotspot unset) or .cur file of square images, laid out as rescomp writes them back.
Bytes icon_file(const std::vector<Image>& images, bool icon, int hot_x = 0, int hot_y = 0) {
  Bytes b;
  put16(b, 0);
  put16(b, icon ? 1 : 2);
  put16(b, static_cast<unsigned>(images.size()));
  std::size_t offset = 6 + 16 * images.size();
  for (const Image& image : images) {
    b.push_back(static_cast<std::uint8_t>(image.size));
    b.push_back(static_cast<std::uint8_t>(image.size));
    b.push_back(static_cast<std::uint8_t>(image.bits < 8 ? 1 << image.bits : 0));
    b.push_back(0);
    put16(b, icon ? 1 : static_cast<unsigned>(hot_x));
    put16(b, icon ? static_cast<unsigned>(image.bits) : static_cast<unsigned>(hot_y));
    put32(b, static_cast<std::uint32_t>(image.bytes.size()));
    put32(b, static_cast<std::uint32_t>(offset));
    offset += image.bytes.size();
  }
  for (const Image& image : images) b.insert(b.end(), image.bytes.begin(), image.bytes.end());
  return b;
}

// A square image of one colour-table index, with the top-left quarter transparent.
Image square(int size, int bits, std::uint32_t index, const std::vector<Rgb>& table) {
  std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(size),
                                               std::vector<std::uint32_t>(static_cast<std::size_t>(size), index));
  std::vector<std::vector<bool>> mask(static_cast<std::size_t>(size), std::vector<bool>(static_cast<std::size_t>(size)));
  for (int y = 0; y < size / 2; ++y) {
    for (int x = 0; x < size / 2; ++x) mask[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = true;
  }
  return Image{size, bits, dib(size, size, bits, table, rows, &mask)};
}

std::vector<Rgb> table_of(int entries) {
  std::vector<Rgb> table(static_cast<std::size_t>(entries), Rgb{0, 0, 0});
  if (entries > 1) table[1] = {255, 0, 0};
  if (entries > 2) table[2] = {0, 255, 0};
  if (entries > 3) table[3] = {0, 0, 255};
  if (entries > 5) table[5] = {0, 128, 128};
  return table;
}

bool write(const std::string& folder, const char* name, const Bytes& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;

  // checker.bmp: 6 x 4 at 4 bits; dot (x, y) from the top is entry (x + 2y) % 16, entry i
  // being (16i, 255 - 16i, 8i).
  {
    std::vector<Rgb> table;
    for (int i = 0; i < 16; ++i) {
      table.push_back(Rgb{static_cast<std::uint8_t>(16 * i), static_cast<std::uint8_t>(255 - 16 * i),
                          static_cast<std::uint8_t>(8 * i)});
    }
    std::vector<std::vector<std::uint32_t>> rows(4, std::vector<std::uint32_t>(6));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 6; ++x) rows[y][x] = static_cast<std::uint32_t>((x + 2 * y) % 16);
    }
    ok = ok && write(folder, "checker.bmp", bmp(dib(6, 4, 4, table, rows, nullptr), 16));
  }
  // 95.bmp: 3 x 2 at 24 bits, rows stored from the top; dot (x, y) is (100x, 200y, 50).
  {
    std::vector<std::vector<std::uint32_t>> rows(2, std::vector<std::uint32_t>(3));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) rows[y][x] = static_cast<std::uint32_t>(100 * x) << 16 | (200u * y) << 8 | 50u;
    }
    ok = ok && write(folder, "95.bmp", bmp(dib(3, 2, 24, {}, rows, nullptr, true), 0));
  }
  // flag.0407.bmp and flag.0409.bmp: 8 x 1 at 1 bit, dots alternating from entry 1: red in
  // the German picture, blue in the US one.
  {
    const std::vector<std::vector<std::uint32_t>> rows = {{1, 0, 1, 0, 1, 0, 1, 0}};
    ok = ok && write(folder, "flag.0407.bmp", bmp(dib(8, 1, 1, {{0, 0, 0}, {255, 0, 0}}, rows, nullptr), 2));
    ok = ok && write(folder, "flag.0409.bmp", bmp(dib(8, 1, 1, {{0, 0, 0}, {0, 0, 255}}, rows, nullptr), 2));
  }
  // app.ico: 16 x 16 at 4 bits in red, 32 x 32 at 4 bits in green, 32 x 32 at 8 bits in blue;
  // the top-left quarter of each is transparent.
  ok = ok && write(folder, "app.ico",
                   icon_file({square(16, 4, 1, table_of(16)), square(32, 4, 2, table_of(16)),
                              square(32, 8, 3, table_of(256))},
                             true));
  // pointer.cur: 32 x 32 at 1 bit (black) and at 4 bits in (0, 128, 128), hotspot (5, 7).
  ok = ok && write(folder, "pointer.cur",
                   icon_file({square(32, 1, 0, table_of(2)), square(32, 4, 5, table_of(16))}, false, 5, 7));
  if (!ok) {
    std::fprintf(stderr, "make_pictures: cannot write into %s\n", folder.c_str());
    return 2;
  }
  return 0;
}
