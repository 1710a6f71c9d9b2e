// The quality pages' changes to the working DEVMODE (see quality_choices.h).
#include "ui/quality/quality_choices.h"

#include "ui/context/devmode_defaults.h"
#include "ui/context/quality_lists.h"
#include "ui/context/quality_presets.h"

#include "rules/derived_layout.h"
#include "rules/paper_rules.h"

namespace {

// The module's work buffer is read as the array of preset slots; no module gives null.
QualityPreset* preset_block(const SheetContext* context) {
  return context->scModule != nullptr ? static_cast<QualityPreset*>(context->scModule->work_buffer) : nullptr;
}

void apply_chosen_slot(SheetContext* context) { SelectQualityPreset(context, preset_block(context)); }

}  // namespace

void choose_quality_mode(SheetContext* context, int mode) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  BYTE& bits = context->scDevMode->dmpQualityMode;
  // Only the low two bits change. Example: bits 0x91, mode 2 gives 0x92, keeping the variant and
  // custom bits; a mode of 5 is masked to 1.
  bits = static_cast<BYTE>((bits & ~kQualityModeMask) | (mode & kQualityModeMask));
  apply_chosen_slot(context);
}

void choose_quality_variant(SheetContext* context, bool second) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  BYTE& bits = context->scDevMode->dmpQualityMode;
  bits = static_cast<BYTE>(second ? (bits | kQualitySecondVariant) : (bits & ~kQualitySecondVariant));
  apply_chosen_slot(context);
}

void choose_custom_quality(SheetContext* context, bool on) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  BYTE& bits = context->scDevMode->dmpQualityMode;
  // Turning custom on returns before any slot is applied, so the DEVMODE keeps its values; only
  // turning it off brings a slot back.
  if (on) {
    bits = static_cast<BYTE>(bits | kQualityCustom);
    return;
  }
  bits = static_cast<BYTE>(bits & ~kQualityCustom);
  apply_chosen_slot(context);
}

void apply_resolution_choice(SheetContext* context, INT value) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  // Example: 1200 sets both resolutions to 600 and both bit counts to 2; 300 sets both resolutions
  // to 300 and the bit counts to 1.
  const bool two_bits = value == kResolutionChoice1200;
  const SHORT dpi = static_cast<SHORT>(two_bits ? 600 : value);
  d.dmPrintQuality = dpi;
  d.dmYResolution = dpi;
  d.dmpBitPerColor = two_bits ? 2 : 1;
  d.dmpMonoBitPerColor = two_bits ? 2 : 1;
  // The page sizes in dots follow the resolution, and with them the zoom.
  uirules::ApplyPaperSize(context->scModule, &d, d.dmPaperSize);
  keep_user_size(&d, context->scSettings);
  // The scale follows fit paper only in scale mode 1 (fit-to-paper in another mode computes
  // nothing here), else the n-up paper, else the paper size.
  if (d.dmpFitToPaper == 1) {
    if (d.dmpScaleMode == 1) uirules::ComputeScalePercent(context->scModule, &d, d.dmpFitPaper);
  } else if (d.dmpNup == 1) {
    uirules::ComputeScalePercent(context->scModule, &d, d.dmpNupPaper);
  } else {
    uirules::ComputeScalePercent(context->scModule, &d, d.dmPaperSize);
  }
}

int resolution_choice_index(const SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr || context->scModule == nullptr) return -1;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const OptionList list = quality_list(context->scModule->descriptor, QualityList::Resolution);
  if (list.count == 0) return -1;
  // Tested before the loop, so two bits a colour selects entry 0 whatever the resolutions hold.
  if (d.dmpBitPerColor == 2) return 0;
  for (int i = 0; i < list.count; ++i) {
    // Both resolutions must equal the entry's value; 600 by 300, for example, matches nothing and
    // returns -1.
    if (list.entries[i].value == d.dmPrintQuality && list.entries[i].value == d.dmYResolution) return i;
  }
  return -1;
}

const WCHAR* resolution_picture_name(const DRIVER_DEVMODE* devmode) {
  // A null DEVMODE or any resolution but 600 and 300 gives "Image1200"; 600 gives "Image600" only
  // with one bit a colour.
  if (devmode == nullptr) return u"Image1200";
  if (devmode->dmYResolution == 600) return devmode->dmpBitPerColor == 1 ? u"Image600" : u"Image1200";
  if (devmode->dmYResolution == 300) return u"Image300";
  return u"Image1200";
}
