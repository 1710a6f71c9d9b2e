/*
 * Sets up, releases and hands over a PDEV's colour matching around each document. At start the job
 * either uses the system colour management (matching system 0 with dmICMMethod 3) or the driver's
 * own engine, which builds one transform per drawing kind from the source profile in
 * profile_paths[0] and that kind's profile in profile_paths[1 + kind]. End releases both kinds.
 * Carry moves the transforms and ICM hook values to another PDEV and nulls them in the source, so
 * no transform is deleted twice.
 */
#include "grfront/color_transforms.h"

#include "grfront/icc_profile.h"
#include "grfront/icm_system.h"
#include "grfront/pdev.h"

namespace {

constexpr DWORD kDriverIcm = 3;  // dmICMMethod: colour matching by the driver

bool any_mode_set(const DRIVER_DEVMODE& dm) {
  return dm.dmpColorMatchingModeText != 0 || dm.dmpColorMatchingModeGraphic != 0 || dm.dmpColorMatchingModeImage != 0;
}

bool system_path(const PDEV* pdev) {
  return pdev->color_matching_system == 0 && pdev->devmode.dmICMMethod == kDriverIcm;
}

}  // namespace

void ColorTransformsStart(PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if (!any_mode_set(dm)) return;
  // With system matching chosen, no own transforms are built even when modes are set, and the
  // system path starts only for method 3.
  if (pdev->color_matching_system == 0) {
    if (system_path(pdev)) IcmSystemStart(pdev);
    return;
  }
  const DWORD modes[3] = {dm.dmpColorMatchingModeText, dm.dmpColorMatchingModeGraphic, dm.dmpColorMatchingModeImage};
  for (int kind = 0; kind < 3; ++kind) {
    ICC_TRANSFORM*& transform = pdev->color_transforms[kind];
    // A transform left by an earlier start is deleted before it is replaced, so a repeated start
    // does not leak. A kind whose mode is clear or whose profile is missing ends up null.
    if (transform != nullptr) IccTransformDelete(transform);
    transform = nullptr;
    if (modes[kind] != 0 && pdev->profile_paths[0] != nullptr && pdev->profile_paths[1 + kind] != nullptr) {
      transform = IccTransformCreate(pdev->profile_paths[0], pdev->profile_paths[1 + kind]);
    }
  }
}

void ColorTransformsEnd(PDEV* pdev) {
  // Both kinds are released whatever the settings say now: a PDEV holds only what its start
  // made, and releasing is safe on either side.
  IcmSystemEnd(pdev);
  for (ICC_TRANSFORM*& transform : pdev->color_transforms) {
    if (transform != nullptr) IccTransformDelete(transform);
    transform = nullptr;
  }
}

void ColorTransformsCarry(PDEV* from, PDEV* to) {
  for (int kind = 0; kind < 3; ++kind) {
    // The inequality test keeps a transform that both PDEVs already hold from being deleted and
    // then handed over.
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
}
