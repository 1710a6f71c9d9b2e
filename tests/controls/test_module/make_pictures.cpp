// Draws the extra pictures of the library's test build: bitmaps whose colour tables show what
// the key-colour flag may and may not change.
//   twokey.bmp  4 x 2 at 8 bits: entries 0 and 1 both the key colour RGB(204, 0, 51), entry 2
//               green; in each row the dots are entries 0, 0, 1, 2
//   rgb24.bmp   4 x 2 at 24 bits, every dot the key colour (no colour table)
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

Bytes bmp(int width, int height, int bits, const Bytes& table, const Bytes& rows) {
  Bytes b = {'B', 'M'};
  put32(b, static_cast<std::uint32_t>(14 + 40 + table.size() + rows.size()));
  put32(b, 0);
  put32(b, static_cast<std::uint32_t>(14 + 40 + table.size()));
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(width));
  put32(b, static_cast<std::uint32_t>(height));
  put16(b, 1);
  put16(b, static_cast<unsigned>(bits));
  for (int k = 0; k < 6; ++k) put32(b, 0);
  b.insert(b.end(), table.begin(), table.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

bool write(const std::string& path, const Bytes& bytes) {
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
  Bytes table(256 * 4, 0);
  const std::uint8_t key[4] = {0x33, 0x00, 0xCC, 0};  // blue, green, red
  for (int k = 0; k < 4; ++k) {
    table[static_cast<std::size_t>(k)] = key[k];
    table[static_cast<std::size_t>(4 + k)] = key[k];
  }
  table[9] = 0xFF;  // entry 2: green
  const Bytes indexed = {0, 0, 1, 2, 0, 0, 1, 2};
  Bytes rgb;
  for (int k = 0; k < 8; ++k) rgb.insert(rgb.end(), {0x33, 0x00, 0xCC});
  const bool ok = write(folder + "/twokey.bmp", bmp(4, 2, 8, table, indexed)) &&
                  write(folder + "/rgb24.bmp", bmp(4, 2, 24, {}, rgb));
  if (!ok) {
    std::fprintf(stderr, "make_pictures: cannot write into %s\n", folder.c_str());
    return 2;
  }
  return 0;
}
