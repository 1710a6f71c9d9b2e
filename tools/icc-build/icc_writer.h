// Writes ICC profiles (version 2 layout, big-endian) field by field: the 128-byte header, the
// tag table and the tag types the driver's profiles use (text, description, XYZ, gamma
// curve, lut8). The profile tool and the tests' profile fixtures share it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace icc {

// A four-character signature as the file stores it, first character in the high byte.
constexpr std::uint32_t signature(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

inline constexpr std::uint32_t kVersion2 = 0x02100000;  // 2.1.0

struct Xyz {
  double x = 0;
  double y = 0;
  double z = 0;
};

// The D50 illuminant of the profile connection space.
inline constexpr Xyz kD50{0.9642, 1.0, 0.8249};

// A lut8 table: input tables (256 bytes per input channel), the colour lookup table (grid
// points to the power of the inputs, output channels interleaved, first input slowest) and
// output tables (256 bytes per output channel). The 3 x 3 matrix is written as identity.
struct Lut8 {
  std::uint8_t inputs = 3;
  std::uint8_t outputs = 3;
  std::uint8_t grid = 17;
  std::vector<std::uint8_t> input_tables;
  std::vector<std::uint8_t> table;
  std::vector<std::uint8_t> output_tables;

  // Identity input and output tables and a zero-filled lookup table of the right size.
  static Lut8 identity(std::uint8_t inputs, std::uint8_t outputs, std::uint8_t grid);
  std::size_t node_count() const;
};

class ProfileWriter {
 public:
  ProfileWriter(std::uint32_t device_class, std::uint32_t color_space, std::uint32_t connection_space,
                std::uint32_t version = kVersion2);

  void set_rendering_intent(std::uint32_t intent) { intent_ = intent; }
  void set_flags(std::uint32_t flags) { flags_ = flags; }

  void add_text(std::uint32_t tag, std::string_view text);               // textType
  void add_description(std::uint32_t tag, std::string_view text);        // textDescriptionType
  void add_xyz(std::uint32_t tag, const Xyz& value);                     // XYZType
  void add_gamma(std::uint32_t tag, double gamma);                       // curveType, one entry
  void add_lut8(std::uint32_t tag, const Lut8& lut);                     // lut8Type
  void add_raw(std::uint32_t tag, std::vector<std::uint8_t> bytes);      // any bytes, as given

  // The whole profile: header, tag count, tag table, then each tag's data on a 4-byte
  // boundary in the order added.
  std::vector<std::uint8_t> bytes() const;

 private:
  struct Tag {
    std::uint32_t signature;
    std::vector<std::uint8_t> data;
  };
  std::uint32_t device_class_;
  std::uint32_t color_space_;
  std::uint32_t connection_space_;
  std::uint32_t version_;
  std::uint32_t intent_ = 0;
  std::uint32_t flags_ = 0;
  std::vector<Tag> tags_;
};

// Big-endian primitives.
void put_be16(std::vector<std::uint8_t>& out, std::uint16_t value);
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value);
// s15Fixed16Number: value × 65536, rounded.
void put_s15_fixed16(std::vector<std::uint8_t>& out, double value);

}  // namespace icc
