// Building a device data file from its description, and describing a file.
//
// The builder writes every field at its offset with explicit byte order and then runs the
// driver's own header checks over the result, so that no description makes a file the
// driver refuses. The describer reads the fields back, recognises generated pattern blocks,
// and records every header byte that the fields do not reproduce as a raw patch: a file
// described and built again comes out byte for byte the same.
#include "description.h"

#include "halftone_patterns.h"

#include <algorithm>
#include <cstring>

namespace devdata {

namespace {

namespace offset = device_data_offset;

// Stores each UTF-16 unit little-endian, low byte first: u'A' (0x0041) becomes 0x41, 0x00. No
// terminator is written, so the field must start zeroed and the text must leave at least one unit
// free. build_device_data zero-fills the buffer, and check_description refuses text that fills the
// field.
void put_wide_text(BYTE* field, const std::u16string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    field[2 * i] = static_cast<BYTE>(text[i]);
    field[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

// Reads at most chars units and stops at the first zero unit. Bytes after that terminator are not
// read back here; describe_device_data turns them into raw patches.
std::u16string get_wide_text(const BYTE* field, int chars) {
  std::u16string text;
  for (int i = 0; i < chars; ++i) {
    const auto unit = static_cast<char16_t>(field[2 * i] | field[2 * i + 1] << 8);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// Block numbers are 1-based and 0 names no block. Returns null for 0, for a number past the list,
// and for a raw block.
const GeneratedBlock* generated_block(const Description& d, DWORD number) {
  if (number < 1 || number > d.blocks.size()) return nullptr;
  return std::get_if<GeneratedBlock>(&d.blocks[number - 1]);
}

// Description-level checks, with messages in the description's own terms.
std::string check_description(const Description& d) {
  if (d.memory.empty() || d.memory.size() > kMemoryRowsMax) return "[memory] needs 1 to 32 rows";
  if (d.profiles.size() > kProfileNameCount) return "[profiles] holds at most 36 profile names";
  // The check uses >= so that at least one unit stays zero as the terminator. A name exactly as
  // long as the field is refused.
  if (d.source_profile.size() >= kSourceProfileNameChars) {
    return "[profiles] the source name has at most 607 characters";
  }
  for (size_t i = 0; i < d.profiles.size(); ++i) {
    if (d.profiles[i].size() >= kProfileNameChars) {
      return "[profiles] profile " + std::to_string(i + 1) + " has more than 31 characters";
    }
  }
  // Like the wide texts, the log name must leave one zero byte as its terminator.
  if (d.log_name.size() >= kLogNameBytes) return "[log] the name has at most 255 bytes";
  if (d.blocks.size() > kPatternBlockSlots) return "at most 12 pattern blocks";
  for (size_t i = 0; i < d.blocks.size(); ++i) {
    const std::string where = "[block " + std::to_string(i + 1) + "] ";
    // Generated blocks are checked by their own rules. Raw blocks only need the exact block size,
    // so build_device_data can copy them without padding.
    if (const auto* generated = std::get_if<GeneratedBlock>(&d.blocks[i])) {
      const std::string problem = check_generated_block(*generated);
      if (!problem.empty()) return where + problem;
    } else if (std::get<RawBlock>(d.blocks[i]).bytes.size() != kPatternBlockSize) {
      return where + "holds 32,768 bytes";
    }
  }
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      const HalftoneEntry& entry = d.halftone[static_cast<size_t>(c)][static_cast<size_t>(p)];
      // The driver would quietly drop an entry naming a block the file does not hold; in a
      // description it is a mistake.
      if (entry.block > d.blocks.size()) {
        return "[halftone] class " + std::to_string(c) + " plane " + std::to_string(p) + " names block " +
               std::to_string(entry.block) + ", but the description has " + std::to_string(d.blocks.size()) +
               (d.blocks.size() == 1 ? " block" : " blocks");
      }
      // The size check covers only generated blocks. A raw block, or block 0, has no size to
      // compare, so generated_block returns null and the check is skipped.
      const GeneratedBlock* block = generated_block(d, entry.block);
      if (block != nullptr && (block->width != entry.width || block->height != entry.height)) {
        return "[halftone] class " + std::to_string(c) + " plane " + std::to_string(p) + " is " +
               std::to_string(entry.width) + "x" + std::to_string(entry.height) + " but block " +
               std::to_string(entry.block) + " is " + std::to_string(block->width) + "x" +
               std::to_string(block->height);
      }
    }
  }
  for (const RawPatch& patch : d.raw) {
    // offset is checked first, so the subtraction cannot wrap. Comparing against the room left
    // avoids computing offset + size, which could overflow.
    if (patch.offset >= kDeviceDataHeaderSize || patch.bytes.size() > kDeviceDataHeaderSize - patch.offset) {
      return "[raw] bytes lie inside the 12,048-byte header";
    }
  }
  return {};
}

// Expects a zero-filled header and a description that check_description accepted. Raw patches are
// copied last so that they override any field bytes they overlap, and describe_device_data relies
// on that.
void write_header(const Description& d, BYTE* header) {
  write_le32(header + offset::kMemoryCount, static_cast<DWORD>(d.memory.size()));
  for (size_t i = 0; i < d.memory.size(); ++i) {
    const MemoryRow& row = d.memory[i];
    const DWORD values[kMemoryRowValues] = {row.kilobytes, row.object, row.font, row.pattern, row.strip, row.extra};
    for (int v = 0; v < kMemoryRowValues; ++v) {
      write_le32(header + offset::memory_value(static_cast<int>(i), v), values[v]);
    }
  }
  write_le32(header + offset::kRenderingSwitches, d.rendering_switches);
  write_le32(header + offset::kRenderingFlags, d.rendering_flags);
  write_le32(header + offset::kPathPointLimit, d.path_points);
  write_le32(header + offset::kBandValue, d.band);
  write_le32(header + offset::kDeviceFontCount, d.device_fonts);
  write_le32(header + offset::kJobHeaderValue, d.job_header_value);
  write_le32(header + offset::kJobHeaderWord, d.job_header_word);
  put_wide_text(header + offset::kSourceProfileName, d.source_profile);
  for (size_t i = 0; i < d.profiles.size(); ++i) {
    put_wide_text(header + offset::profile_name(static_cast<int>(i)), d.profiles[i]);
  }
  std::memcpy(header + offset::kLogName, d.log_name.data(), d.log_name.size());
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      const HalftoneEntry& entry = d.halftone[static_cast<size_t>(c)][static_cast<size_t>(p)];
      BYTE* tone = header + offset::tone_table(p, c);
      for (int v = 0; v < kToneTableSize; ++v) {
        // An absent tone table is written as the identity table (byte v holds v). read_header
        // leaves tone empty for exactly that table, so both forms describe to the same thing.
        tone[v] = entry.tone ? (*entry.tone)[static_cast<size_t>(v)] : static_cast<BYTE>(v);
      }
      write_le32(header + offset::pattern_width(c, p), entry.width);
      write_le32(header + offset::pattern_height(c, p), entry.height);
      write_le32(header + offset::pattern_block(c, p), entry.block);
    }
  }
  write_le32(header + offset::kBlockCount, static_cast<DWORD>(d.blocks.size()));
  const DWORD embolden[kEmboldenValues] = {d.embolden_t1, d.embolden_t2, d.embolden_w1,
                                           d.embolden_w2, d.embolden_w3, d.embolden_mode};
  for (int i = 0; i < kEmboldenValues; ++i) write_le32(header + offset::kEmbolden + 4 * i, embolden[i]);
  write_le32(header + offset::kLogVersion, d.log_version);
  write_le32(header + offset::kImageSwitches, d.image_switches);
  // Patches are applied after every field, so they win wherever they overlap a field.
  for (const RawPatch& patch : d.raw) std::memcpy(header + patch.offset, patch.bytes.data(), patch.bytes.size());
}

void read_header(const BYTE* header, Description& d) {
  // describe_device_data has already limited this count to 1..32 before calling.
  const DWORD rows = read_le32(header + offset::kMemoryCount);
  for (DWORD i = 0; i < rows; ++i) {
    const auto value = [&](int v) { return read_le32(header + offset::memory_value(static_cast<int>(i), v)); };
    d.memory.push_back(MemoryRow{value(0), value(2), value(1), value(3), value(4), value(5)});
  }
  d.rendering_switches = read_le32(header + offset::kRenderingSwitches);
  d.rendering_flags = read_le32(header + offset::kRenderingFlags);
  d.path_points = read_le32(header + offset::kPathPointLimit);
  d.band = read_le32(header + offset::kBandValue);
  d.device_fonts = read_le32(header + offset::kDeviceFontCount);
  d.job_header_value = read_le32(header + offset::kJobHeaderValue);
  d.job_header_word = read_le32(header + offset::kJobHeaderWord);
  d.source_profile = get_wide_text(header + offset::kSourceProfileName, kSourceProfileNameChars);
  // Every profile slot is read, empty ones included, so the description always lists all of them.
  // Empty names write nothing into the zeroed field.
  for (int i = 0; i < kProfileNameCount; ++i) {
    d.profiles.push_back(get_wide_text(header + offset::profile_name(i), kProfileNameChars));
  }
  const auto* log_name = reinterpret_cast<const char*>(header + offset::kLogName);
  // strnlen is bounded by the field. A field with no zero byte yields a name of full length, which
  // check_description then refuses when the description is rebuilt.
  d.log_name.assign(log_name, strnlen(log_name, kLogNameBytes));
  for (int c = 0; c < kResolutionClasses; ++c) {
    for (int p = 0; p < kPatternPlanes; ++p) {
      HalftoneEntry& entry = d.halftone[static_cast<size_t>(c)][static_cast<size_t>(p)];
      entry.width = read_le32(header + offset::pattern_width(c, p));
      entry.height = read_le32(header + offset::pattern_height(c, p));
      entry.block = read_le32(header + offset::pattern_block(c, p));
      // An entry naming a block beyond the count names none for the driver; the number
      // itself comes back as a raw patch.
      if (entry.block > read_le32(header + offset::kBlockCount)) entry.block = 0;
      ToneTable tone;
      std::memcpy(tone.data(), header + offset::tone_table(p, c), kToneTableSize);
      // An identity table is not stored, so a description only lists tables that change values.
      bool identity = true;
      for (int v = 0; v < kToneTableSize; ++v) identity = identity && tone[static_cast<size_t>(v)] == v;
      if (!identity) entry.tone = tone;
    }
  }
  const auto embolden = [&](int i) { return read_le32(header + offset::kEmbolden + 4 * i); };
  d.embolden_t1 = embolden(0);
  d.embolden_t2 = embolden(1);
  d.embolden_w1 = embolden(2);
  d.embolden_w2 = embolden(3);
  d.embolden_w3 = embolden(4);
  d.embolden_mode = embolden(5);
  d.log_version = read_le32(header + offset::kLogVersion);
  d.image_switches = read_le32(header + offset::kImageSwitches);
}

// The size every table entry naming the block agrees on, if they agree and one does.
bool agreed_size(const Description& d, DWORD number, DWORD& width, DWORD& height) {
  // Returns false when no entry names the block or when two entries disagree. Only on true are
  // width and height meaningful.
  bool found = false;
  for (const auto& row : d.halftone) {
    for (const HalftoneEntry& entry : row) {
      if (entry.block != number) continue;
      if (found && (entry.width != width || entry.height != height)) return false;
      width = entry.width;
      height = entry.height;
      found = true;
    }
  }
  return found;
}

}  // namespace

// Steps: check the description, lay out a zero-filled buffer, write the header, and let the
// driver's header check judge it. Only then are the pattern blocks copied in. file is assigned
// only on success.
bool build_device_data(const Description& description, std::vector<BYTE>& file, std::string& error) {
  error = check_description(description);
  if (!error.empty()) return false;
  // For example, 2 blocks give 12,048 + 2 × 32,768 = 77,584 bytes. The zero fill also supplies the
  // text terminators and the unwritten areas.
  std::vector<BYTE> bytes(kDeviceDataHeaderSize + kPatternBlockSize * description.blocks.size(), 0);
  write_header(description, bytes.data());
  const DeviceDataError invalid =
      check_device_data_header(std::span<const BYTE, kDeviceDataHeaderSize>(bytes.data(), kDeviceDataHeaderSize));
  if (invalid != DeviceDataError::None) {
    error = std::string("the driver would refuse the file: ") + device_data_error_text(invalid);
    return false;
  }
  // Each block is copied to its own slot after the header. Generated and raw blocks both come to
  // exactly one block size.
  for (size_t i = 0; i < description.blocks.size(); ++i) {
    BYTE* out = bytes.data() + kDeviceDataHeaderSize + kPatternBlockSize * i;
    if (const auto* generated = std::get_if<GeneratedBlock>(&description.blocks[i])) {
      const std::vector<BYTE> block = generate_block(*generated);
      std::copy(block.begin(), block.end(), out);
    } else {
      const auto& raw = std::get<RawBlock>(description.blocks[i]);
      std::copy(raw.bytes.begin(), raw.bytes.end(), out);
    }
  }
  file = std::move(bytes);
  return true;
}

bool describe_device_data(const std::vector<BYTE>& file, Description& description, std::string& error,
                          std::string* note) {
  if (note != nullptr) note->clear();
  // The header must be present in full before the driver's check can be run on it.
  if (file.size() < kDeviceDataHeaderSize) {
    error = "the file ends inside the header (" + std::to_string(file.size()) + " of 12048 bytes)";
    return false;
  }
  const DeviceDataError invalid =
      check_device_data_header(std::span<const BYTE, kDeviceDataHeaderSize>(file.data(), kDeviceDataHeaderSize));
  if (invalid != DeviceDataError::None) {
    error = std::string("the driver refuses the file: ") + device_data_error_text(invalid);
    return false;
  }
  // The driver takes any count (at most 32 rows), but a description holds 1 to 32 rows.
  const DWORD rows = read_le32(file.data() + offset::kMemoryCount);
  // Rows outside 1..32 are refused here, because the rebuild would fail check_description anyway.
  if (rows < 1 || rows > kMemoryRowsMax) {
    error = "a description holds 1 to 32 memory rows; the file's memory table count is " + std::to_string(rows);
    return false;
  }
  const DWORD block_count = read_le32(file.data() + offset::kBlockCount);
  // Uses size_t so that a large count in the file cannot overflow 32-bit arithmetic.
  const size_t contents = kDeviceDataHeaderSize + size_t{kPatternBlockSize} * block_count;
  if (file.size() < contents) {
    // Reports the 1-based block that is cut short. For example, 12,048 + 40,000 bytes gives 40,000
    // / 32,768 + 1 = block 2.
    const size_t block = (file.size() - kDeviceDataHeaderSize) / kPatternBlockSize + 1;
    error = "the file ends inside pattern block " + std::to_string(block);
    return false;
  }
  // Trailing bytes are only noted. The final comparison covers the rebuilt length alone, so they
  // do not stop the description.
  if (file.size() > contents && note != nullptr) {
    *note = std::to_string(file.size() - contents) + " bytes after the last pattern block are not part of the file";
  }

  // Works on a local description so that the caller's one stays untouched on every failure.
  Description d;
  read_header(file.data(), d);
  for (DWORD number = 1; number <= block_count; ++number) {
    const BYTE* bytes = file.data() + kDeviceDataHeaderSize + size_t{kPatternBlockSize} * (number - 1);
    DWORD width = 0;
    DWORD height = 0;
    std::optional<GeneratedBlock> generated;
    // A block is recognised only at a size that every table entry naming it agrees on. Otherwise,
    // or when no matrix reproduces its bytes, it is kept as raw bytes.
    if (agreed_size(d, number, width, height)) generated = recognise_block(bytes, width, height);
    if (generated) {
      d.blocks.emplace_back(*generated);
    } else {
      d.blocks.emplace_back(RawBlock{std::vector<BYTE>(bytes, bytes + kPatternBlockSize)});
    }
  }

  // Header bytes that the fields do not reproduce (unread areas, text after a terminator,
  // rows beyond the memory count) become raw patches.
  std::vector<BYTE> rebuilt;
  // This first build has no raw patches, so the header holds only what the fields reproduce.
  if (!build_device_data(d, rebuilt, error)) {
    error = "the file's fields cannot be described: " + error;
    return false;
  }
  // Groups differing bytes into runs that hold the file's bytes. If bytes 100..103 differ, the run
  // becomes one patch at offset 100 with 4 bytes.
  for (DWORD i = 0; i < kDeviceDataHeaderSize;) {
    if (rebuilt[i] == file[i]) {
      ++i;
      continue;
    }
    RawPatch patch{i, {}};
    while (i < kDeviceDataHeaderSize && rebuilt[i] != file[i]) patch.bytes.push_back(file[i++]);
    d.raw.push_back(std::move(patch));
  }
  // The second build, with patches, must match the file over the whole rebuilt length, blocks
  // included.
  if (!build_device_data(d, rebuilt, error) || !std::equal(rebuilt.begin(), rebuilt.end(), file.begin())) {
    error = "the file cannot be described so that it builds to the same bytes";
    return false;
  }
  description = std::move(d);
  return true;
}

}  // namespace devdata
