// Fuzz target of the ICM hook: any bytes as the destination profile an application's device
// context hands DrvIcmCreateColorTransform, then 64 colours through the transform it answers,
// then DrvIcmDeleteColorTransform; nothing may stay open.
//
// Half the runs lay the input as patches over a well-formed printer profile, so that the
// mutations reach its tag table and tables.
#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"

#include "profile_set.h"

#include <winplat/icm.h>
#include <winplat/testing/cms.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kLargestInput = 64 * 1024;

std::vector<BYTE> printer_profile() {
  icc::ProfileDescription description;
  description.file_name = "printer.icc";
  description.kind = icc::ProfileKind::Output;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!icc::build_profile(description, bytes, error)) std::abort();
  return bytes;
}

// Records of {offset: 2 bytes, length: 1 byte, bytes}; the first two bytes cut the file.
std::vector<BYTE> patch(const std::uint8_t* data, std::size_t size) {
  static const std::vector<BYTE> valid = printer_profile();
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

volatile unsigned g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > kLargestInput) return 0;
  const bool patched = (data[0] & 1) != 0;
  std::vector<BYTE> profile = patched ? patch(data + 1, size - 1) : std::vector<BYTE>(data + 1, data + size);
  auto pdev = std::make_unique<PDEV>();
  const auto dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
  LOGCOLORSPACEW space{};
  space.lcsSignature = LCS_SIGNATURE;
  space.lcsVersion = 0x400;
  space.lcsSize = sizeof space;
  space.lcsCSType = LCS_sRGB;
  // The intent from the input too, valid or not.
  space.lcsIntent = (data[0] >> 1) & 0x0F;
  // An exact-size copy of the profile: a read past its end is caught.
  auto copy = std::make_unique<BYTE[]>(profile.size());
  std::copy(profile.begin(), profile.end(), copy.get());
  HANDLE transform = DrvIcmCreateColorTransform(nullptr, dhpdev, &space, nullptr, 0, copy.get(),
                                                static_cast<ULONG>(profile.size()), nullptr, 0, 0);
  if (transform != nullptr) {
    BYTE in[64 * 3];
    BYTE out[64 * 3];
    for (std::size_t i = 0; i < sizeof in; ++i) in[i] = static_cast<BYTE>(i * 13 + data[i % size]);
    if (!TranslateBitmapBits(transform, in, BM_RGBTRIPLETS, 64, 1, 0, out, BM_RGBTRIPLETS, 0, nullptr, 0)) std::abort();
    for (const BYTE b : out) g_sink = g_sink + b;
  }
  if (!DrvIcmDeleteColorTransform(nullptr, dhpdev, transform)) std::abort();
  if (winplat::testing::open_color_profile_count() != 0 || winplat::testing::open_color_transform_count() != 0) {
    std::abort();
  }
  return 0;
}
