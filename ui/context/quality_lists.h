// The descriptor's {value, string id} lists that the quality pages and the quality summary show,
// the row masks that hide rows of the Image and Colour pages, and the look-up of a value in a list.
#pragma once

#include "rules/model_descriptor.h"

#include <winplat/types.h>

struct OptionList {
  const OPTION* entries;
  int count;
};

enum class QualityList { Resolution, Smoothing, TonerSaving, ImageQuality, ColourMatching, Dither, BitsPerColour, TrueGray };

OptionList quality_list(const MODEL_DESCRIPTOR* descriptor, QualityList list);
// Bit r hides row r of the Image page (resolution, smoothing, toner saving, image quality) and of
// the Colour page (colour matching, dithering, bits per colour, TrueGray).
DWORD image_row_mask(const MODEL_DESCRIPTOR* descriptor);
DWORD colour_row_mask(const MODEL_DESCRIPTOR* descriptor);

// The index of the entry holding value, or -1 when none does.
int option_index_of(OptionList list, INT value);

// The string an entry is shown with: two entries read better under a text of these models' own.
inline constexpr int kImageQualityBestString = 1152;
inline constexpr int kImageQualityBestShown = 4002;
inline constexpr int kColourMatchingAutoString = 1121;
inline constexpr int kColourMatchingAutoShown = 4007;
int shown_string_of(QualityList list, int string_id);
