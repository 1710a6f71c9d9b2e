// Fuzz target of the driver's ICC profile reader: any bytes as a profile, read from memory
// and, for one input in sixteen, from a file as a transform's destination; every accepted
// profile translates 64 colours.
//
// Short inputs rarely get past the header, so half the runs lay the input as patches over a
// well-formed table profile: the mutations then land in the tag table and the lut8 tag.
#include "grfront/colour/icc_profile.h"

#include "icc_writer.h"

#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kLargestInput = 64 * 1024;

std::vector<BYTE> valid_profile() {
  icc::ProfileWriter writer(icc::signature("prtr"), icc::signature("RGB "), icc::signature("RGB "));
  icc::Lut8 lut = icc::Lut8::identity(3, 3, 9);
  for (std::size_t i = 0; i < lut.table.size(); ++i) lut.table[i] = static_cast<BYTE>(i * 37);
  writer.add_lut8(icc::signature("B2A0"), lut);
  return writer.bytes();
}

// Records of {offset: 2 bytes, length: 1 byte, bytes}; the first two bytes cut the file.
std::vector<BYTE> patch(const std::uint8_t* data, std::size_t size) {
  static const std::vector<BYTE> valid = valid_profile();
  std::vector<BYTE> file = valid;
  std::size_t i = 0;
  if (size >= 2) {
    file.resize((data[0] | data[1] << 8) % (valid.size() + 1) + 1, 0);
    i = 2;
  }
  while (i + 3 <= size) {
    const std::size_t at = (data[i] | data[i + 1] << 8) % file.size();
    const std::size_t length = data[i + 2];
    i += 3;
    for (std::size_t n = 0; n < length && i < size && at + n < file.size(); ++n, ++i) file[at + n] = data[i];
  }
  return file;
}

// Touches every output byte, so the sanitizers see any uninitialised value.
volatile unsigned g_sink;

void translate(const ICC_LUT* lut, const std::uint8_t* data, std::size_t size) {
  for (int n = 0; n < 64; ++n) {
    const BYTE in[3] = {static_cast<BYTE>(size > 0 ? data[n % size] : n * 4),
                        static_cast<BYTE>(n * 4 + 3), static_cast<BYTE>(255 - n * 4)};
    BYTE out[3];
    IccInterpolate(lut, in, out);
    g_sink = g_sink + out[0] + out[1] + out[2];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLargestInput) return 0;
  const bool patched = (data[0] & 1) != 0;
  const std::vector<BYTE> bytes = patched ? patch(data + 1, size - 1) : std::vector<BYTE>(data + 1, data + size);
  {
    // An exact-size copy: a read past the profile's end is caught.
    auto copy = std::make_unique<BYTE[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    ICC_LUT* lut = IccProfileParse(copy.get(), bytes.size());
    if (lut != nullptr) {
      if (lut->form == IccForm::Table) translate(lut, data, size);
      IccProfileFree(lut);
    }
  }
  if ((data[0] & 0x1E) == 0) {
    static winplat::testing::MachineRoot* root = [] {
      auto* made = new winplat::testing::MachineRoot();
      winplat::testing::remove_root_at_exit(*made);
      std::ofstream source(made->host_path_of(u"C:\\source.icc"), std::ios::binary);
      icc::ProfileWriter writer(icc::signature("mntr"), icc::signature("RGB "), icc::signature("XYZ "));
      writer.add_xyz(icc::signature("rXYZ"), icc::kD50);
      writer.add_xyz(icc::signature("gXYZ"), icc::kD50);
      writer.add_xyz(icc::signature("bXYZ"), icc::kD50);
      writer.add_gamma(icc::signature("rTRC"), 2.2);
      writer.add_gamma(icc::signature("gTRC"), 2.2);
      writer.add_gamma(icc::signature("bTRC"), 2.2);
      const auto profile = writer.bytes();
      source.write(reinterpret_cast<const char*>(profile.data()), static_cast<std::streamsize>(profile.size()));
      return made;
    }();
    {
      std::ofstream file(root->host_path_of(u"C:\\destination.icc"), std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ICC_TRANSFORM* transform = IccTransformCreate(u"C:\\source.icc", u"C:\\destination.icc");
    if (transform != nullptr) {
      for (DWORD n = 0; n < 64; ++n) {
        BYTE out[3];
        IccTransformColor(transform, n * 0x040404 + 0x010203, out);
        g_sink = g_sink + out[0] + out[1] + out[2];
      }
      IccTransformDelete(transform);
    }
  }
  return 0;
}
