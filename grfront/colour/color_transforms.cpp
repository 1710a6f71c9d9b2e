#include "grfront/colour/color_transforms.h"

#include "grfront/colour/colour_state.h"
#include "grfront/colour/icc_profile.h"
#include "grfront/colour/icm_system.h"
#include "grfront/entry/pdev.h"

namespace {

constexpr DWORD kDriverIcm = 3;  // dmICMMethod: colour matching by the driver

bool any_mode_set(const DRIVER_DEVMODE& dm) {
  return dm.dmpColorMatchingModeText != 0 || dm.dmpColorMatchingModeGraphic != 0 || dm.dmpColorMatchingModeImage != 0;
}

bool system_path(const PDEV* pdev) {
  return pdev->color_matching_system == 0 && pdev->devmode.dmICMMethod == kDriverIcm;
}

// The adjustment hands colours over as 0x00BBGGRR; the own engine answers red, green, blue.
INT WINAPI translate_own(void* handle, DWORD colour, DWORD* out) {
  BYTE rgb[3] = {};
  if (IccTransformColor(static_cast<const ICC_TRANSFORM*>(handle), colour, rgb) == 0) return 0;
  *out = DWORD{rgb[0]} | DWORD{rgb[1]} << 8 | DWORD{rgb[2]} << 16;
  return 1;
}

// The system translates pixels, stored blue, green, red, in and out.
INT WINAPI translate_system(void* handle, DWORD colour, DWORD* out) {
  const BYTE in[3] = {static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour)};
  BYTE bgr[3] = {};
  if (IcmTranslateColor(static_cast<const ICM_RECORD*>(handle), in, bgr, 0) == 0) return 0;
  *out = DWORD{bgr[2]} | DWORD{bgr[1]} << 8 | DWORD{bgr[0]} << 16;
  return 1;
}

// Points the PDEV's translators at what it holds now: a translator without a transform
// behind it would only cost a failed call per colour, and one left behind after a release
// would reach freed memory.
void bind_translators(PDEV* pdev) {
  COLOR_MATCHING& matching = pdev->color.matching;
  const ICM_RECORD* record = pdev->color_management;
  matching.system = record != nullptr && record->transform != nullptr
                        ? COLOR_TRANSLATOR{translate_system, pdev->color_management}
                        : COLOR_TRANSLATOR{};
  for (int use = 0; use < kColorTransformUses; ++use) {
    ICC_TRANSFORM* transform = pdev->color_transforms[use];
    matching.own[use] = transform != nullptr ? COLOR_TRANSLATOR{translate_own, transform} : COLOR_TRANSLATOR{};
  }
}

}  // namespace

void ColorTransformsStart(PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if (!any_mode_set(dm)) {
    bind_translators(pdev);
    return;
  }
  if (pdev->color_matching_system == 0) {
    if (system_path(pdev)) IcmSystemStart(pdev);
    bind_translators(pdev);
    return;
  }
  const DWORD modes[kColorTransformUses] = {dm.dmpColorMatchingModeText, dm.dmpColorMatchingModeGraphic,
                                            dm.dmpColorMatchingModeImage};
  for (int kind = 0; kind < kColorTransformUses; ++kind) {
    ICC_TRANSFORM*& transform = pdev->color_transforms[kind];
    if (transform != nullptr) IccTransformDelete(transform);
    transform = nullptr;
    if (modes[kind] != 0 && pdev->profile_paths[0] != nullptr && pdev->profile_paths[1 + kind] != nullptr) {
      transform = IccTransformCreate(pdev->profile_paths[0], pdev->profile_paths[1 + kind]);
    }
  }
  bind_translators(pdev);
}

void ColorTransformsEnd(PDEV* pdev) {
  // Both kinds are released whatever the settings say now: a PDEV holds only what its start
  // made, and releasing is safe on either side.
  IcmSystemEnd(pdev);
  for (ICC_TRANSFORM*& transform : pdev->color_transforms) {
    if (transform != nullptr) IccTransformDelete(transform);
    transform = nullptr;
  }
  bind_translators(pdev);
}

void ColorTransformsCarry(PDEV* from, PDEV* to) {
  for (int kind = 0; kind < kColorTransformUses; ++kind) {
    if (to->color_transforms[kind] != nullptr && to->color_transforms[kind] != from->color_transforms[kind]) {
      IccTransformDelete(to->color_transforms[kind]);
    }
    to->color_transforms[kind] = from->color_transforms[kind];
    from->color_transforms[kind] = nullptr;
  }
  to->icm_hook_profile = from->icm_hook_profile;
  to->icm_hook_transform = from->icm_hook_transform;
  from->icm_hook_profile = nullptr;
  from->icm_hook_transform = nullptr;
  bind_translators(from);
  bind_translators(to);
}

const ICC_TRANSFORM* OwnTransformOf(const COLOR_TRANSLATOR& translator) {
  return translator.translate == translate_own ? static_cast<const ICC_TRANSFORM*>(translator.handle) : nullptr;
}
