// resgen: draws the pictures of a recipe list (drawings.txt) into BMP, ICO and CUR files and
// writes the list of them that rescomp compiles (pictures.txt), so that the sources in git stay
// readable text.
//
//   resgen DRAWINGS.txt FOLDER
//
// Bitmaps are quantised to 8 bits with the dialog control library's palette, whose first entry
// is replaced by the key colour (the colour shown as the button face); the sample scenes get
// 256 colours of their own. Icons are 4 bits with an AND mask (white is transparent); cursors
// carry a 1-bit and a 4-bit image.
#include "recipes.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Table = std::vector<std::uint32_t>;  // 0xRRGGBB

// Little-endian, as the BMP, ICO and CUR formats store every field.
void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The library's 256 colours: the 20 static ones at both ends, the colour cube without its
// corners in between, black padding with one blue-red entry.
Table library_palette() {
  const std::array<std::uint32_t, 10> low = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                                             0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6};
  const std::array<std::uint32_t, 10> high = {0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                                              0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  Table t(low.begin(), low.end());
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) {
        const bool corner = (r == 0 || r == 5) && (g == 0 || g == 5) && (b == 0 || b == 5);
        // The cube steps each channel by 51 (0, 51, ..., 255). Its 8 corners are dropped because
        // they repeat static colours, which leaves 208 entries, so 10 + 208 = 218 before the
        // padding.
        if (!corner) t.push_back(static_cast<std::uint32_t>(r * 51) << 16 | static_cast<std::uint32_t>(g * 51) << 8 | static_cast<std::uint32_t>(b * 51));
      }
    }
  }
  while (t.size() < 246) t.push_back(t.size() == 240 ? 0x3300CC : 0x000000);
  // The padding fills indices 218 to 245 with black, except 240. The 10 high colours then take
  // 246..255, for 256 entries in all.
  t.insert(t.end(), high.begin(), high.end());
  return t;
}

Table scene_palette(bool grey) {
  Table t;
  if (grey) {
    // Grey value v sits at index v, so a grey dot matches its own index exactly.
    for (std::uint32_t v = 0; v < 256; ++v) t.push_back(v << 16 | v << 8 | v);
    return t;
  }
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 6; ++g) {
      for (int b = 0; b < 6; ++b) t.push_back(static_cast<std::uint32_t>(r * 51) << 16 | static_cast<std::uint32_t>(g * 51) << 8 | static_cast<std::uint32_t>(b * 51));
    }
  }
  // The 216-entry cube is followed by 40 greys, from 6 to 240 in steps of 6, to fill the table to
  // 256.
  for (std::uint32_t k = 0; t.size() < 256; ++k) {
    const std::uint32_t v = 6 + k * 6;
    t.push_back(v << 16 | v << 8 | v);
  }
  return t;
}

Table vga_palette() {
  return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
          0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
}

// Squared RGB distance; a tie goes to the lowest index. In the keyed table, where index 0 holds
// the key colour, black therefore lands on the first padding entry at 218.
std::uint32_t nearest(const Table& t, std::uint32_t dot) {
  std::uint32_t best = 0;
  long best_distance = -1;
  for (std::uint32_t i = 0; i < t.size(); ++i) {
    const long dr = static_cast<long>((t[i] >> 16) & 0xFF) - static_cast<long>((dot >> 16) & 0xFF);
    const long dg = static_cast<long>((t[i] >> 8) & 0xFF) - static_cast<long>((dot >> 8) & 0xFF);
    const long db = static_cast<long>(t[i] & 0xFF) - static_cast<long>(dot & 0xFF);
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// A DIB of the canvas at `bits` (1, 4 or 8) with the table; with `mask`, the icon form (white
// dots transparent, biHeight doubled).
Bytes dib(const resgen::Canvas& c, int bits, const Table& table, bool mask) {
  Bytes b;
  // The BITMAPINFOHEADER: size 40, width, height, one plane and the bit count. Compression (0,
  // BI_RGB) and the five fields after it are left zero.
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(c.width()));
  // In the icon form the height counts both the colour image and the AND mask below it, so a 32x32
  // icon says 64.
  put32(b, static_cast<std::uint32_t>(mask ? 2 * c.height() : c.height()));
  put16(b, 1);
  put16(b, static_cast<unsigned>(bits));
  for (int k = 0; k < 6; ++k) put32(b, 0);
  for (const std::uint32_t colour : table) put32(b, colour);  // 0xRRGGBB is blue, green, red, 0 in memory
  // Rows are padded to four bytes: 32 dots take 16 bytes at 4 bits and 4 bytes at 1 bit.
  const std::size_t stride = (static_cast<std::size_t>(c.width()) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  // Rows are written bottom-up, as a positive height requires.
  for (int y = c.height() - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < c.width(); ++x) {
      const std::uint32_t dot = c.at(x, y);
      // In the icon form an exact white dot gets index 0, so its colour bits are zero and the mask
      // below marks it transparent. Near-white, such as 0xFFFFFE, stays opaque.
      const std::uint32_t index = mask && dot == 0xFFFFFF ? 0 : nearest(table, dot);
      const int per_byte = 8 / bits;
      // Dots fill each byte from its high bits. At 4 bits, x = 0 shifts by 4 into the high nibble
      // and x = 1 by 0; at 1 bit, x = 3 shifts by 4.
      row[static_cast<std::size_t>(x / per_byte)] |= static_cast<std::uint8_t>(index << (8 - bits * (1 + x % per_byte)));
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  if (mask) {
    const std::size_t mask_stride = (static_cast<std::size_t>(c.width()) + 31) / 32 * 4;
    for (int y = c.height() - 1; y >= 0; --y) {
      Bytes row(mask_stride, 0);
      for (int x = 0; x < c.width(); ++x) {
        // A set bit marks a transparent dot; the first dot of each byte is its high bit.
        if (c.at(x, y) == 0xFFFFFF) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      b.insert(b.end(), row.begin(), row.end());
    }
  }
  return b;
}

Bytes bmp_file(const Bytes& packed, std::size_t table_entries) {
  Bytes b = {'B', 'M'};
  // The file size, a reserved zero, then the data offset: past the 14-byte file header, the
  // 40-byte info header and four bytes per table entry. packed already holds the info header and
  // the table.
  put32(b, static_cast<std::uint32_t>(14 + packed.size()));
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(14 + 40 + 4 * table_entries));
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

struct Image {
  int bits;
  Bytes bytes;
};

Bytes group_file(const std::vector<Image>& images, bool icon, int hot_x, int hot_y) {
  Bytes b;
  put16(b, 0);
  put16(b, icon ? 1 : 2);
  put16(b, static_cast<unsigned>(images.size()));
  // Image data follows the 6-byte directory header and one 16-byte entry per image. For a cursor's
  // two images, the first starts at 38; being 304 bytes (40 + 8 + 128 + 128), it puts the second
  // at 342.
  std::size_t offset = 6 + 16 * images.size();
  for (const Image& image : images) {
    b.push_back(32);
    b.push_back(32);
    // Width and height, 32, fit one byte each. The colour count is 2 for 1 bit and 16 for 4 bits,
    // and 0 for 8 bits and up.
    b.push_back(static_cast<std::uint8_t>(image.bits < 8 ? 1 << image.bits : 0));
    b.push_back(0);
    // The same two words hold planes and bit count in an icon entry but the hotspot in a cursor
    // entry.
    put16(b, icon ? 1 : static_cast<unsigned>(hot_x));
    put16(b, icon ? static_cast<unsigned>(image.bits) : static_cast<unsigned>(hot_y));
    put32(b, static_cast<std::uint32_t>(image.bytes.size()));
    put32(b, static_cast<std::uint32_t>(offset));
    offset += image.bytes.size();
  }
  for (const Image& image : images) b.insert(b.end(), image.bytes.begin(), image.bytes.end());
  return b;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // True only if both the open and the write succeeded.
  return static_cast<bool>(file);
}

resgen::Parameters parameters_of(std::istringstream& words) {
  resgen::Parameters p;
  std::string word;
  while (words >> word) {
    const auto equals = word.find('=');
    // Words without '=' are ignored, and a key given twice keeps its last value.
    if (equals != std::string::npos) p[word.substr(0, equals)] = word.substr(equals + 1);
  }
  return p;
}

std::string lower(std::string s) {
  // Lowers ASCII letters only. The lowered name becomes the file name, while the manifest keeps
  // the resource name as written.
  for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resgen DRAWINGS.txt FOLDER\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "resgen: cannot read %s\n", argv[1]);
    return 2;
  }
  const std::string folder = argv[2];
  const Table keyed = [] {
    Table t = library_palette();
    // Built once and shared by every bitmap except the scene ones.
    t[0] = resgen::kKeyColour;
    return t;
  }();
  // The manifest gains one line per picture and is written only when every line succeeded, so a
  // failed run leaves any earlier pictures.txt as it was.
  std::string manifest = "# Written by resgen from drawings.txt.\n[lang 0x0409]\n";
  std::string line;
  int number = 0;
  int errors = 0;
  while (std::getline(list, line)) {
    ++number;
    // Only a '#' in the first column makes a comment. An indented '#' line reaches the kind
    // checks, matches none of them and is reported as undrawable.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind;
    std::string name;
    words >> kind >> name;
    const std::string file_base = folder + "/" + lower(name);
    bool drawn = false;
    if (kind == "bitmap") {
      int width = 0;
      int height = 0;
      int bits = 0;
      std::string recipe;
      words >> width >> height >> bits >> recipe;
      const auto p = parameters_of(words);
      resgen::Canvas canvas(width, height, 0xFFFFFF);
      // Only 8-bit bitmaps are written. Any other bit count, an unknown recipe or a canvas that
      // could not be made leaves drawn false, and the line counts as an error.
      if (bits == 8 && canvas.ready() && resgen::draw_recipe(recipe, p, canvas)) {
        // A scene gets the grey palette only when grey is exactly "1". Every other bitmap uses the
        // keyed library palette.
        const Table table = recipe == "scene" ? scene_palette(p.count("grey") != 0 && p.at("grey") == "1") : keyed;
        drawn = write_file(file_base + ".bmp", bmp_file(dib(canvas, 8, table, false), table.size()));
        manifest += "bitmap " + name + " " + lower(name) + ".bmp\n";
      }
    } else if (kind == "icon") {
      std::string recipe;
      words >> recipe;
      const auto p = parameters_of(words);
      resgen::Canvas canvas(32, 32, 0xFFFFFF);
      if (canvas.ready() && resgen::draw_recipe(recipe, p, canvas)) {
        // An icon is one 32x32 image at 4 bits in the 16-colour table, with its AND mask.
        drawn = write_file(file_base + ".ico", group_file({{4, dib(canvas, 4, vga_palette(), true)}}, true, 0, 0));
        manifest += "icon " + name + " " + lower(name) + ".ico\n";
      }
    } else if (kind == "cursor") {
      int hot_x = 0;
      int hot_y = 0;
      std::string recipe;
      words >> hot_x >> hot_y >> recipe;
      const auto p = parameters_of(words);
      resgen::Canvas canvas(32, 32, 0xFFFFFF);
      if (canvas.ready() && resgen::draw_recipe(recipe, p, canvas)) {
        const Table mono = {0x000000, 0xFFFFFF};
        // A cursor carries the 1-bit image first and the 4-bit one second, both 32x32 with masks,
        // plus the hotspot from the line.
        drawn = write_file(file_base + ".cur", group_file({{1, dib(canvas, 1, mono, true)}, {4, dib(canvas, 4, vga_palette(), true)}},
                                                          false, hot_x, hot_y));
        manifest += "cursor " + name + " " + lower(name) + ".cur\n";
      }
    }
    // An unknown kind also ends up here, since nothing set drawn.
    if (!drawn) {
      std::fprintf(stderr, "resgen: %s:%d: cannot draw \"%s\"\n", argv[1], number, line.c_str());
      ++errors;
    }
  }
  // Exits with 1 when any picture failed, 2 for bad usage or a file that cannot be read or
  // written, and 0 otherwise.
  if (errors != 0) return 1;
  std::ofstream out(folder + "/pictures.txt");
  out << manifest;
  if (!out) {
    std::fprintf(stderr, "resgen: cannot write %s/pictures.txt\n", folder.c_str());
    return 2;
  }
  return 0;
}
