// Colour transforms on Little CMS, and the translation of bitmaps through them.
//
// A transform is built once for pixels in the order blue, green, red (RGBTRIPLE); other
// pixel forms are rearranged row by row into that order and back, so one Little CMS
// transform serves every format pair.
#include "icm/icm_state.h"

#include <winplat/kernel.h>
#include <winplat/testing/cms.h>

#include <lcms2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace winplat::icm {

// Defined in profile.cpp; close_all calls it once the transforms are gone.
void close_all_profiles();

namespace {

// The only lcsVersion create_color_transform accepts.
constexpr DWORD kColorSpaceVersion = 0x400;

// Owns each cmsHTRANSFORM until delete_color_transform or close_all removes it. Handles start at
// 0x60000 and step by 4, from a counter separate from the profile one.
struct TransformTable {
  std::mutex mutex;
  std::map<std::uintptr_t, cmsHTRANSFORM> open;
  std::uintptr_t next_handle = 0x60000;
};

TransformTable& table() {
  static TransformTable instance;
  return instance;
}

// Takes ownership of a transform just built and returns its new handle.
HTRANSFORM keep(cmsHTRANSFORM transform) {
  TransformTable& t = table();
  const std::lock_guard lock(t.mutex);
  const std::uintptr_t handle = t.next_handle;
  t.next_handle += 4;
  t.open.emplace(handle, transform);
  return reinterpret_cast<HTRANSFORM>(handle);
}

// Null for an unknown handle. The pointer is used after the lock is released.
cmsHTRANSFORM find(HTRANSFORM transform) {
  TransformTable& t = table();
  const std::lock_guard lock(t.mutex);
  const auto found = t.open.find(reinterpret_cast<std::uintptr_t>(transform));
  return found == t.open.end() ? nullptr : found->second;
}

// The ICC intent of a colour space's gamut match, or -1.
int icc_intent(LONG gamut_match) {
  // Maps the four LOGCOLORSPACE gamut matches to ICC intents. Any other value gives -1, and
  // create_color_transform then fails with ERROR_INVALID_PARAMETER.
  switch (gamut_match) {
    case LCS_GM_BUSINESS:
      return INTENT_SATURATION;
    case LCS_GM_GRAPHICS:
      return INTENT_RELATIVE_COLORIMETRIC;
    case LCS_GM_IMAGES:
      return INTENT_PERCEPTUAL;
    case LCS_GM_ABS_COLORIMETRIC:
      return INTENT_ABSOLUTE_COLORIMETRIC;
    default:
      return -1;
  }
}

cmsUInt32Number engine_flags(DWORD mode) {
  // PROOF_MODE trades precision for speed, NORMAL_MODE keeps the Little CMS default, and every
  // other mode value gets the high-resolution precalculation.
  switch (mode) {
    case PROOF_MODE:
      return cmsFLAGS_LOWRESPRECALC;
    case NORMAL_MODE:
      return 0;
    default:
      return cmsFLAGS_HIGHRESPRECALC;
  }
}

// Bytes per pixel and where red, green and blue sit in it; 0 for an unknown format.
struct PixelLayout {
  unsigned bytes = 0;
  unsigned red = 0;
  unsigned green = 0;
  unsigned blue = 0;
};

// Byte offsets within one pixel. BM_RGBTRIPLETS gives {3, 2, 1, 0}, so its bytes run blue, green,
// red, the TYPE_BGR_8 order. The quad forms add a fourth byte at offset 3.
PixelLayout layout_of(BMFORMAT format) {
  switch (format) {
    case BM_RGBTRIPLETS:
      return {3, 2, 1, 0};
    case BM_BGRTRIPLETS:
      return {3, 0, 1, 2};
    case BM_xRGBQUADS:
      return {4, 2, 1, 0};
    case BM_xBGRQUADS:
      return {4, 0, 1, 2};
    default:
      return {};
  }
}

}  // namespace

// Builds a transform from the built-in sRGB profile of Little CMS to destination. When target is
// not null, it builds a soft-proofing transform through target instead.
HTRANSFORM create_color_transform(LPLOGCOLORSPACEW color_space, HPROFILE destination, HPROFILE target, DWORD flags) {
  if (color_space == nullptr || color_space->lcsSignature != LCS_SIGNATURE ||
      color_space->lcsVersion != kColorSpaceVersion || color_space->lcsSize < sizeof(LOGCOLORSPACEW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int intent = icc_intent(color_space->lcsIntent);
  if (intent < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Both accepted types use the built-in sRGB as the source; the colour space's endpoints and
  // gamma are not read.
  if (color_space->lcsCSType != LCS_sRGB && color_space->lcsCSType != LCS_WINDOWS_COLOR_SPACE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  cmsHPROFILE output = profile_of(destination);
  if (output == nullptr) return nullptr;
  cmsHPROFILE proof = nullptr;
  // A null target means no proofing. An unknown target fails with the ERROR_INVALID_HANDLE that
  // profile_of set.
  if (target != nullptr && (proof = profile_of(target)) == nullptr) return nullptr;

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (srgb == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  cmsHTRANSFORM transform =
      proof == nullptr
          ? cmsCreateTransform(srgb, TYPE_BGR_8, output, TYPE_BGR_8, static_cast<cmsUInt32Number>(intent),
                               engine_flags(flags))
          : cmsCreateProofingTransform(srgb, TYPE_BGR_8, output, TYPE_BGR_8, proof,
                                       static_cast<cmsUInt32Number>(intent), INTENT_RELATIVE_COLORIMETRIC,
                                       engine_flags(flags) | cmsFLAGS_SOFTPROOFING);
  // A built transform no longer needs its profiles, so the temporary sRGB profile is closed here.
  // Closing destination or target later leaves the transform usable.
  cmsCloseProfile(srgb);
  if (transform == nullptr) {
    // The destination cannot take RGB colours (a wrong class or colour space, missing tables).
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  }
  return keep(transform);
}

// Chains count open profiles in the order given. preferred_cmm is ignored, and only intents[0] is
// read, whatever intent_count says.
HTRANSFORM create_multi_profile_transform(PHPROFILE profiles, DWORD count, PDWORD intents, DWORD intent_count,
                                          DWORD flags, DWORD /*preferred_cmm*/) {
  constexpr DWORD kMostProfiles = 255;
  // count must lie in 1..255, and intents[0] must be one of the four ICC intents, 0 to 3.
  if (profiles == nullptr || count < 1 || count > kMostProfiles || intents == nullptr || intent_count < 1 ||
      intents[0] > INTENT_ABSOLUTE_COLORIMETRIC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<cmsHPROFILE> chain;
  for (DWORD i = 0; i < count; ++i) {
    cmsHPROFILE profile = profile_of(profiles[i]);
    // Any unknown handle stops the call with ERROR_INVALID_HANDLE. The chain holds pointers the
    // profile table still owns.
    if (profile == nullptr) return nullptr;
    chain.push_back(profile);
  }
  // Little CMS takes one intent for the chain: the first one given.
  cmsHTRANSFORM transform = cmsCreateMultiprofileTransform(chain.data(), count, TYPE_BGR_8, TYPE_BGR_8, intents[0],
                                                           engine_flags(flags));
  if (transform == nullptr) {
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  }
  return keep(transform);
}

// Removes the handle under the lock and deletes the engine after the lock is released.
BOOL delete_color_transform(HTRANSFORM transform) {
  cmsHTRANSFORM engine = nullptr;
  {
    TransformTable& t = table();
    const std::lock_guard lock(t.mutex);
    const auto found = t.open.find(reinterpret_cast<std::uintptr_t>(transform));
    if (found == t.open.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    engine = found->second;
    t.open.erase(found);
  }
  cmsDeleteTransform(engine);
  return TRUE;
}

// Translates height rows of width pixels each. When a cancel stops the work, the rows already done
// stay written.
BOOL translate_bitmap_bits(HTRANSFORM transform, PVOID source, BMFORMAT source_format, DWORD width, DWORD height,
                           DWORD source_stride, PVOID destination, BMFORMAT destination_format,
                           DWORD destination_stride, PBMCALLBACKFN callback, LPARAM callback_data) {
  cmsHTRANSFORM engine = find(transform);
  if (engine == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const PixelLayout in = layout_of(source_format);
  const PixelLayout out = layout_of(destination_format);
  if (source == nullptr || destination == nullptr || in.bytes == 0 || out.bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The default stride is the row's bytes rounded up to a multiple of four: width 5 with 3-byte
  // pixels gives 15 bytes, padded to 16.
  const auto padded = [width](const PixelLayout& layout) {
    return (static_cast<std::uint64_t>(width) * layout.bytes + 3) / 4 * 4;
  };
  const std::uint64_t in_stride = source_stride != 0 ? source_stride : padded(in);
  const std::uint64_t out_stride = destination_stride != 0 ? destination_stride : padded(out);
  // A stride given shorter than one row's pixels is rejected; a zero stride has already been
  // replaced by the padded default.
  if (in_stride < static_cast<std::uint64_t>(width) * in.bytes ||
      out_stride < static_cast<std::uint64_t>(width) * out.bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One staging row in TYPE_BGR_8 order, three bytes a pixel, reused for every row.
  std::vector<BYTE> row(static_cast<std::size_t>(width) * 3);
  for (DWORD y = 0; y < height; ++y) {
    // The callback runs before each row except the first, with the total and the index of the row
    // about to be done. A false return stops with ERROR_CANCELLED.
    if (callback != nullptr && y > 0 && !callback(height, y, callback_data)) {
      SetLastError(ERROR_CANCELLED);
      return FALSE;
    }
    // The strides are 64-bit, so y * stride is computed in 64 bits rather than wrapping at 32.
    const BYTE* from = static_cast<const BYTE*>(source) + y * in_stride;
    BYTE* to = static_cast<BYTE*>(destination) + y * out_stride;
    // RGB triplets are already in TYPE_BGR_8 order, so the row goes straight from source to
    // destination without the staging row.
    if (source_format == BM_RGBTRIPLETS && destination_format == BM_RGBTRIPLETS) {
      cmsDoTransform(engine, from, to, width);
      continue;
    }
    for (DWORD x = 0; x < width; ++x) {
      const BYTE* pixel = from + static_cast<std::size_t>(x) * in.bytes;
      row[x * 3 + 0] = pixel[in.blue];
      row[x * 3 + 1] = pixel[in.green];
      row[x * 3 + 2] = pixel[in.red];
    }
    // The staging row is converted in place, since input and output share one format.
    cmsDoTransform(engine, row.data(), row.data(), width);
    for (DWORD x = 0; x < width; ++x) {
      BYTE* pixel = to + static_cast<std::size_t>(x) * out.bytes;
      pixel[out.blue] = row[x * 3 + 0];
      pixel[out.green] = row[x * 3 + 1];
      pixel[out.red] = row[x * 3 + 2];
      // The spare fourth byte of a quad is written as zero, not copied from the source.
      if (out.bytes == 4) pixel[3] = 0;
    }
  }
  return TRUE;
}

// Swaps out every transform under the lock and deletes them unlocked, then closes every profile
// through close_all_profiles.
void close_all() {
  std::map<std::uintptr_t, cmsHTRANSFORM> open;
  {
    TransformTable& t = table();
    const std::lock_guard lock(t.mutex);
    open.swap(t.open);
  }
  for (auto& [handle, transform] : open) cmsDeleteTransform(transform);
  close_all_profiles();
}

}  // namespace winplat::icm

namespace winplat::testing {

// For tests: the number of transform handles open now.
WINPLAT_EXPORT std::size_t open_color_transform_count() {
  auto& t = icm::table();
  const std::lock_guard lock(t.mutex);
  return t.open.size();
}

}  // namespace winplat::testing

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT HTRANSFORM WINAPI CreateColorTransformW(LPLOGCOLORSPACEW pLogColorSpace,
                                                                  HPROFILE hDestProfile, HPROFILE hTargetProfile,
                                                                  DWORD dwFlags) {
  // Each export forwards its arguments unchanged.
  return winplat::icm::create_color_transform(pLogColorSpace, hDestProfile, hTargetProfile, dwFlags);
}

extern "C" WINPLAT_EXPORT HTRANSFORM WINAPI CreateMultiProfileTransform(PHPROFILE pahProfiles, DWORD nProfiles,
                                                                        PDWORD padwIntent, DWORD nIntents,
                                                                        DWORD dwFlags, DWORD indexPreferredCMM) {
  return winplat::icm::create_multi_profile_transform(pahProfiles, nProfiles, padwIntent, nIntents, dwFlags,
                                                      indexPreferredCMM);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DeleteColorTransform(HTRANSFORM hxform) {
  return winplat::icm::delete_color_transform(hxform);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI TranslateBitmapBits(HTRANSFORM hColorTransform, PVOID pSrcBits,
                                                          BMFORMAT bmInput, DWORD dwWidth, DWORD dwHeight,
                                                          DWORD dwInputStride, PVOID pDestBits, BMFORMAT bmOutput,
                                                          DWORD dwOutputStride, PBMCALLBACKFN pfnCallback,
                                                          LPARAM ulCallbackData) {
  return winplat::icm::translate_bitmap_bits(hColorTransform, pSrcBits, bmInput, dwWidth, dwHeight, dwInputStride,
                                             pDestBits, bmOutput, dwOutputStride, pfnCallback, ulCallbackData);
}
