// statres_part_pictures: draws the printer's part pictures from their description (parts.txt)
// as 4-bit BMP files, and writes the pictures.txt manifest that rescomp compiles.
//
//   statres_part_pictures PARTS.TXT OUTPUT_DIR
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rect {
  int left, top, right, bottom;
};

struct Shape {
  int colour;
  std::vector<Rect> rects;
};

struct Description {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::map<std::string, int> colours;
  std::map<std::string, Shape> shapes;
  struct Base {
    std::string name;
    std::vector<std::string> shapes;
  };
  std::vector<Base> bases;
  struct Part {
    std::string plain, duplex;
    std::vector<std::string> shapes, duplex_shapes;
  };
  std::vector<Part> parts;
};

[[noreturn]] void fail(int line, const std::string& message) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

Description read_description(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Description d;
  std::string text;
  int line_number = 0;
  while (std::getline(in, text)) {
    ++line_number;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream line(text);
    std::string word;
    line >> word;
    if (word == "canvas") {
      line >> d.width >> d.height;
      if (d.width <= 0 || d.height <= 0 || d.width > 1024 || d.height > 1024) fail(line_number, "bad canvas");
    } else if (word == "colour") {
      std::string name, hex;
      line >> name >> hex;
      if (d.palette.size() == 16) fail(line_number, "more than 16 colours");
      d.colours[name] = static_cast<int>(d.palette.size());
      d.palette.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
    } else if (word == "shape") {
      std::string name, colour;
      line >> name >> colour;
      if (!d.colours.contains(colour)) fail(line_number, "unknown colour " + colour);
      Shape shape{d.colours[colour], {}};
      Rect r{};
      while (line >> r.left >> r.top >> r.right >> r.bottom) {
        if (r.left < 0 || r.top < 0 || r.right > d.width || r.bottom > d.height || r.left >= r.right ||
            r.top >= r.bottom) {
          fail(line_number, "rectangle outside the canvas");
        }
        shape.rects.push_back(r);
      }
      if (shape.rects.empty()) fail(line_number, "shape without rectangles");
      d.shapes[name] = shape;
    } else if (word == "base" || word == "part") {
      std::vector<std::string> words;
      while (line >> word) words.push_back(word);
      const std::size_t names = text.rfind("base", 0) == 0 ? 1 : 2;
      if (words.size() <= names) fail(line_number, "no shapes");
      std::vector<std::string> first, second;
      bool after_bar = false;
      for (std::size_t i = names; i < words.size(); ++i) {
        if (words[i] == "|") {
          after_bar = true;
          continue;
        }
        if (!d.shapes.contains(words[i])) fail(line_number, "unknown shape " + words[i]);
        (after_bar ? second : first).push_back(words[i]);
      }
      if (names == 1) {
        d.bases.push_back({words[0], first});
      } else {
        d.parts.push_back({words[0], words[1], first, after_bar ? second : first});
      }
    } else {
      fail(line_number, "unknown line " + word);
    }
  }
  if (d.width == 0 || d.palette.size() < 3) throw std::runtime_error("no canvas or palette");
  return d;
}

class Picture {
 public:
  Picture(int width, int height, int background)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), background) {}
  void fill(const Rect& r, int colour) {
    for (int y = r.top; y < std::min(r.bottom, height_); ++y) {
      for (int x = r.left; x < std::min(r.right, width_); ++x) pixels_[static_cast<std::size_t>(y * width_ + x)] = colour;
    }
  }
  // The rectangle filled, its edge in the outline colour.
  void draw(const Rect& r, int colour, int outline) {
    fill(r, outline);
    if (r.right - r.left > 2 && r.bottom - r.top > 2) fill({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, colour);
  }
  void write_bmp(const std::filesystem::path& path, const std::vector<std::uint32_t>& palette) const {
    const int stride = ((width_ * 4 + 31) / 32) * 4;
    const std::uint32_t bits_offset = 14 + 40 + 16 * 4;
    const std::uint32_t file_size = bits_offset + static_cast<std::uint32_t>(stride * height_);
    std::vector<std::uint8_t> out;
    auto put16 = [&](std::uint32_t v) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    put32(file_size);
    put32(0);
    put32(bits_offset);
    put32(40);
    put32(static_cast<std::uint32_t>(width_));
    put32(static_cast<std::uint32_t>(height_));
    put16(1);
    put16(4);
    put32(0);
    put32(static_cast<std::uint32_t>(stride * height_));
    put32(2835);
    put32(2835);
    put32(16);
    put32(16);
    for (std::size_t i = 0; i < 16; ++i) put32(i < palette.size() ? palette[i] : 0);
    for (int y = height_ - 1; y >= 0; --y) {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
      for (int x = 0; x < width_; ++x) {
        const auto index = static_cast<std::uint8_t>(pixels_[static_cast<std::size_t>(y * width_ + x)]);
        row[static_cast<std::size_t>(x / 2)] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
      }
      out.insert(out.end(), row.begin(), row.end());
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  int width_, height_;
  std::vector<int> pixels_;
};

std::string file_name_of(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name + ".bmp";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: statres_part_pictures PARTS.TXT OUTPUT_DIR\n");
    return 2;
  }
  try {
    const Description d = read_description(argv[1]);
    const std::filesystem::path folder = argv[2];
    const int black = d.colours.at("black");
    const int white = d.colours.at("white");
    const int ink = d.colours.at("ink");
    std::string manifest = "# Generated by statres_part_pictures from parts.txt; do not edit.\n";
    auto emit = [&](const std::string& name, const Picture& picture) {
      picture.write_bmp(folder / file_name_of(name), d.palette);
      manifest += "bitmap " + name + " " + file_name_of(name) + "\n";
    };
    for (const auto& base : d.bases) {
      Picture picture(d.width, d.height, white);
      for (const auto& name : base.shapes) {
        for (const auto& r : d.shapes.at(name).rects) picture.draw(r, d.shapes.at(name).colour, ink);
      }
      emit(base.name, picture);
    }
    auto emit_pair = [&](const std::string& suffix, const std::vector<std::string>& shapes) {
      int width = 1, height = 1;
      for (const auto& name : shapes) {
        for (const auto& r : d.shapes.at(name).rects) {
          width = std::max(width, r.right);
          height = std::max(height, r.bottom);
        }
      }
      Picture colours(width, height, black);
      Picture mask(width, height, white);
      for (const auto& name : shapes) {
        for (const auto& r : d.shapes.at(name).rects) {
          colours.draw(r, d.shapes.at(name).colour, ink);
          mask.fill(r, black);
        }
      }
      emit("BMP_PR_" + suffix, colours);
      emit("BMP_PB_" + suffix, mask);
    };
    for (const auto& part : d.parts) {
      if (part.plain != "-") emit_pair(part.plain, part.shapes);
      if (part.duplex != "-") emit_pair("D_" + part.duplex, part.duplex_shapes);
    }
    std::ofstream out(folder / "pictures.txt");
    out << manifest;
    if (!out) throw std::runtime_error("cannot write the manifest");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "statres_part_pictures: %s\n", error.what());
    return 1;
  }
  return 0;
}
