// What the quality pages do to the working DEVMODE when the user picks a quality mode, its
// variant, custom settings or a resolution, apart from the controls that show it.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

inline constexpr BYTE kQualityModeMask = 0x03;
inline constexpr BYTE kQualitySecondVariant = 0x10;
inline constexpr BYTE kQualityCustom = 0x80;

// Each applies the preset slot of the resulting mode and variant from the process's preset
// block; custom settings keep the DEVMODE's values while they are on.
void choose_quality_mode(SheetContext* context, int mode);
void choose_quality_variant(SheetContext* context, bool second);
void choose_custom_quality(SheetContext* context, bool on);

// The resolution list's "1200" is 600 dpi with two bits a colour; any other value is its own
// resolution with one bit. The paper sizes and the zoom follow the new resolution.
inline constexpr INT kResolutionChoice1200 = 1200;
void apply_resolution_choice(SheetContext* context, INT value);
// The entry of the resolution list the Image page selects: the first (1200) with two bits a
// colour, else the one equal to both resolutions; -1 when none is.
int resolution_choice_index(const SheetContext* context);
// The Image page's picture for the DEVMODE's resolution and colour depth.
const WCHAR* resolution_picture_name(const DRIVER_DEVMODE* devmode);
