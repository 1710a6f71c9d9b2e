/*
 * Serialises an ICC profile into a byte vector. Each add_ method encodes one tag's complete data
 * and appends it to tags_ in call order: the type signature, four zero bytes, then the type's
 * fields. bytes() later lays out the header, the tag table and those blocks. All integers go out
 * big-endian through put_be16 and put_be32, and fractions go out through put_s15_fixed16. Header
 * settings such as intent and flags are read only inside bytes(), so they may be set before or
 * after tags are added; bytes() leaves the writer unchanged and can be called more than once.
 */
#include "icc_writer.h"

#include <cmath>
#include <stdexcept>

namespace icc {

namespace {

// The fixed header size; tag data offsets in bytes() count from the start of the file, so this is
// their base.
constexpr std::size_t kHeaderBytes = 128;
// Each tag table entry is a signature, an offset and a size, 4 bytes each.
constexpr std::size_t kTagEntryBytes = 12;

// Tag data must start on 4-byte boundaries, so each block gets zero bytes up to the next multiple
// of four; a 94-byte block gets 2.
void pad_to_four(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// The first eight bytes of every tag type written here.
void put_type_head(std::vector<std::uint8_t>& out, std::uint32_t type) {
  put_be32(out, type);
  put_be32(out, 0);  // reserved
}

// Three s15Fixed16 numbers, 12 bytes in all.
void put_xyz_number(std::vector<std::uint8_t>& out, const Xyz& value) {
  put_s15_fixed16(out, value.x);
  put_s15_fixed16(out, value.y);
  put_s15_fixed16(out, value.z);
}

}  // namespace

void put_be16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // The high half goes first, so 0x01020304 comes out as 01 02 03 04.
  put_be16(out, static_cast<std::uint16_t>(value >> 16));
  put_be16(out, static_cast<std::uint16_t>(value));
}

void put_s15_fixed16(std::vector<std::uint8_t>& out, double value) {
  // Goes through int32 so negative values keep their two's complement bits: 0.9642 × 65536 =
  // 63189.8 gives 63190 (0x0000F6D6), and -0.5 gives 0xFFFF8000.
  put_be32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * 65536.0))));
}

// With 3 inputs, 3 outputs and 17 grid points this gives 768 input table bytes holding 0..255 per
// channel, 17³ = 4913 nodes × 3 = 14739 zero table bytes, and 768 output bytes, exactly the sizes
// add_lut8 checks.
Lut8 Lut8::identity(std::uint8_t inputs, std::uint8_t outputs, std::uint8_t grid) {
  Lut8 lut;
  lut.inputs = inputs;
  lut.outputs = outputs;
  lut.grid = grid;
  for (unsigned channel = 0; channel < inputs; ++channel) {
    for (unsigned v = 0; v < 256; ++v) lut.input_tables.push_back(static_cast<std::uint8_t>(v));
  }
  lut.table.assign(lut.node_count() * outputs, 0);
  for (unsigned channel = 0; channel < outputs; ++channel) {
    for (unsigned v = 0; v < 256; ++v) lut.output_tables.push_back(static_cast<std::uint8_t>(v));
  }
  return lut;
}

// grid raised to the power of inputs by repeated multiplication; 1 when inputs is 0.
std::size_t Lut8::node_count() const {
  std::size_t count = 1;
  for (unsigned i = 0; i < inputs; ++i) count *= grid;
  return count;
}

ProfileWriter::ProfileWriter(std::uint32_t device_class, std::uint32_t color_space, std::uint32_t connection_space,
                             std::uint32_t version)
    : device_class_(device_class), color_space_(color_space), connection_space_(connection_space), version_(version) {}

void ProfileWriter::add_text(std::uint32_t tag, std::string_view text) {
  std::vector<std::uint8_t> data;
  // The text is copied as is, followed by a zero byte, so an empty view gives 9 bytes of data.
  put_type_head(data, signature("text"));
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
  tags_.push_back({tag, std::move(data)});
}

void ProfileWriter::add_description(std::uint32_t tag, std::string_view text) {
  std::vector<std::uint8_t> data;
  put_type_head(data, signature("desc"));
  // "Hello" gives a count of 6.
  put_be32(data, static_cast<std::uint32_t>(text.size() + 1));  // ASCII count, terminator included
  data.insert(data.end(), text.begin(), text.end());
  data.push_back(0);
  put_be32(data, 0);  // Unicode language code
  put_be32(data, 0);  // Unicode count: none
  put_be16(data, 0);  // ScriptCode code
  data.push_back(0);  // ScriptCode count
  // With "abc" the block holds 8 + 4 + 4 + 8 + 3 + 67 = 94 bytes, which bytes() pads to 96.
  data.insert(data.end(), 67, 0);  // the fixed ScriptCode field
  tags_.push_back({tag, std::move(data)});
}

void ProfileWriter::add_xyz(std::uint32_t tag, const Xyz& value) {
  std::vector<std::uint8_t> data;
  put_type_head(data, signature("XYZ "));
  put_xyz_number(data, value);
  tags_.push_back({tag, std::move(data)});
}

void ProfileWriter::add_gamma(std::uint32_t tag, double gamma) {
  std::vector<std::uint8_t> data;
  put_type_head(data, signature("curv"));
  // Entry count of one.
  put_be32(data, 1);
  // A single entry is a gamma in u8Fixed8Number form.
  put_be16(data, static_cast<std::uint16_t>(std::lround(gamma * 256.0)));
  tags_.push_back({tag, std::move(data)});
}

void ProfileWriter::add_lut8(std::uint32_t tag, const Lut8& lut) {
  // The three vectors must match the counts exactly, since their bytes are copied straight into
  // the tag; when this throws, nothing is added to tags_.
  if (lut.input_tables.size() != 256u * lut.inputs || lut.output_tables.size() != 256u * lut.outputs ||
      lut.table.size() != lut.node_count() * lut.outputs) {
    throw std::invalid_argument("lut8 tables do not match the channel and grid counts");
  }
  std::vector<std::uint8_t> data;
  put_type_head(data, signature("mft1"));
  data.push_back(lut.inputs);
  data.push_back(lut.outputs);
  data.push_back(lut.grid);
  data.push_back(0);  // padding
  // The nine matrix entries are written row by row, with 1.0 on the diagonal.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) put_s15_fixed16(data, row == column ? 1.0 : 0.0);
  }
  // Order in the file: input tables, then the lookup table, then output tables.
  data.insert(data.end(), lut.input_tables.begin(), lut.input_tables.end());
  data.insert(data.end(), lut.table.begin(), lut.table.end());
  data.insert(data.end(), lut.output_tables.begin(), lut.output_tables.end());
  tags_.push_back({tag, std::move(data)});
}

// The bytes are stored unchecked, so they should already begin with a type head; bytes() still
// pads them.
void ProfileWriter::add_raw(std::uint32_t tag, std::vector<std::uint8_t> bytes) { tags_.push_back({tag, std::move(bytes)}); }

std::vector<std::uint8_t> ProfileWriter::bytes() const {
  std::vector<std::uint8_t> out;
  put_be32(out, 0);  // size, filled in at the end
  put_be32(out, 0);  // preferred CMM: none
  put_be32(out, version_);
  put_be32(out, device_class_);
  put_be32(out, color_space_);
  put_be32(out, connection_space_);
  // Creation date: fixed, so that the output is the same on every build.
  for (const std::uint16_t field : {2026, 1, 1, 0, 0, 0}) put_be16(out, field);
  put_be32(out, signature("acsp"));
  put_be32(out, 0);  // primary platform: none
  put_be32(out, flags_);
  put_be32(out, 0);  // device manufacturer
  put_be32(out, 0);  // device model
  put_be32(out, 0);  // device attributes, 64 bits
  put_be32(out, 0);
  put_be32(out, intent_);
  put_xyz_number(out, kD50);
  put_be32(out, signature("qumo"));  // creator
  // Zero-fills the 44 bytes after the 84 written so far, covering the profile ID and reserved
  // fields.
  out.resize(kHeaderBytes, 0);       // profile ID and reserved bytes

  put_be32(out, static_cast<std::uint32_t>(tags_.size()));
  // The first data block starts right after the tag table; with three tags that is 128 + 4 + 36 =
  // 168.
  std::size_t offset = kHeaderBytes + 4 + tags_.size() * kTagEntryBytes;
  for (const Tag& tag : tags_) {
    put_be32(out, tag.signature);
    put_be32(out, static_cast<std::uint32_t>(offset));
    put_be32(out, static_cast<std::uint32_t>(tag.data.size()));
    // Advances by the padded size to match pad_to_four below, so a 13-byte tag moves the next
    // offset by 16 while its entry still records 13.
    offset += (tag.data.size() + 3) / 4 * 4;
  }
  for (const Tag& tag : tags_) {
    out.insert(out.end(), tag.data.begin(), tag.data.end());
    pad_to_four(out);
  }
  const auto size = static_cast<std::uint32_t>(out.size());
  // Patches the total size, big-endian, into the first four bytes once all padding is known.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return out;
}

}  // namespace icc
