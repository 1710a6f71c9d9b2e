// The Image, Colour and Mono pages (see image_colour_pages.h).
#include "ui/quality/image_colour_pages.h"

#include "ui/preview/colour_preview.h"
#include "ui/quality/quality_choices.h"

#include <dlgctl/dlgctl.h>

namespace {

// Bit 23 of dmpServiceSwitches, the one that shows the colour-management check box.
constexpr DWORD kServiceIcmCheckBox = 1u << 23;

HWND item(HWND page, int id) { return GetDlgItem(page, id); }

// The range is set before the value on every call. The stored value is shifted by kSliderCentre,
// so a stored value equal to kSliderCentre sits at the slider's 0 and kSliderCentre + 1 shows as
// +1.
void set_slider(HWND page, int id, INT value) {
  const HWND slider = item(page, id);
  if (slider == nullptr) return;
  SendMessageW(slider, MXBM_SETRANGE, static_cast<WPARAM>(kSliderCentre), static_cast<LPARAM>(-kSliderCentre));
  SendMessageW(slider, MXBM_SETVALUE, static_cast<WPARAM>(static_cast<INT_PTR>(value - kSliderCentre)), 0);
}

// The preview's frame: an owner-drawn list box holding one empty item.
void reset_preview_frame(HWND page, int id) {
  const HWND frame = item(page, id);
  if (frame == nullptr) return;
  SendMessageW(frame, LB_RESETCONTENT, 0, 0);
  SendMessageW(frame, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
}

}  // namespace

void FillImagePage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // Unlike the other combos, the resolution combo is selected by the position from
  // resolution_choice_index, not by matching a DEVMODE value.
  fill_option_combo_at(item(page, kImageCombos[0]), context, QualityList::Resolution, resolution_choice_index(context));
  const HWND picture = item(page, kImagePicture);
  if (picture != nullptr) {
    // The picture is named after the resolution, then invalidated and updated so that it repaints
    // at once rather than at the next paint.
    SetWindowTextW(picture, resolution_picture_name(&d));
    InvalidateRect(picture, nullptr, TRUE);
    UpdateWindow(picture);
  }
  fill_option_combo(item(page, kImageCombos[1]), context, QualityList::Smoothing, d.dmpSmoothing);
  fill_option_combo(item(page, kImageCombos[2]), context, QualityList::TonerSaving, d.dmpSaveToner);
  fill_option_combo(item(page, kImageCombos[3]), context, QualityList::ImageQuality, d.dmpImageQuality);
}

void FillColourPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  fill_option_combo(item(page, kColourCombos[0]), context, QualityList::ColourMatching,
                    static_cast<INT>(d.dmpColorMatchingMode));
  // The Colour page shows the colour dither type, and FillMonoPage fills the same list with
  // dmpMonoDitherType.
  fill_option_combo(item(page, kColourCombos[1]), context, QualityList::Dither, static_cast<INT>(d.dmpColorDitherType));
  fill_option_combo(item(page, kColourCombos[2]), context, QualityList::BitsPerColour, d.dmpBitPerColor);
  fill_option_combo(item(page, kColourCombos[3]), context, QualityList::TrueGray, d.dmpTrueGray);
  // With the colour-management check box shown, the system's colour management excludes the
  // driver's own matching.
  if ((d.dmpServiceSwitches & kServiceIcmCheckBox) != 0 && item(page, kColourCombos[0]) != nullptr) {
    // The combo is enabled unless dmpIcmEnable is exactly 1, and it is left untouched when bit 23
    // is clear.
    EnableWindow(item(page, kColourCombos[0]), d.dmpIcmEnable != 1);
  }
  set_slider(page, kBrightnessSlider, d.dmpBrightness);
  set_slider(page, kContrastSlider, d.dmpContrast);
  set_slider(page, kSaturationSlider, d.dmpSaturation);
  // One control carries three bars, 1 for red, 2 for green and 3 for blue, and each is shifted by
  // kSliderCentre the way set_slider shifts its value.
  const HWND intensity = item(page, kIntensitySliders);
  if (intensity != nullptr) {
    SendMessageW(intensity, MXBM_SETRANGE, static_cast<WPARAM>(kSliderCentre), static_cast<LPARAM>(-kSliderCentre));
    const INT values[3] = {d.dmpRedIntensity, d.dmpGreenIntensity, d.dmpBlueIntensity};
    for (int bar = 1; bar <= 3; ++bar) {
      SendMessageW(intensity, MXBM_SETVALUE, static_cast<WPARAM>(bar), static_cast<LPARAM>(values[bar - 1] - kSliderCentre));
    }
  }
  // Clearing the list box and adding one empty item gives the owner-drawn frame exactly one item
  // to draw the preview in, however often the page is filled.
  reset_preview_frame(page, kColourPreviewControl);
}

// The Mono page has one dither combo, two sliders and the grey preview frame, each filled in the
// same way as on the Colour page.
void FillMonoPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  fill_option_combo(item(page, kMonoDitherCombo), context, QualityList::Dither, static_cast<INT>(d.dmpMonoDitherType));
  set_slider(page, kMonoBrightnessSlider, d.dmpMonoBrightness);
  set_slider(page, kMonoContrastSlider, d.dmpMonoContrast);
  reset_preview_frame(page, kGreyPreviewControl);
}
