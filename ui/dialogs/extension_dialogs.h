// The small modal dialogs that extend the Basic, Etc and Colour pages: the paper size, the
// orientation and the copies; the rotation direction of bound output and the colour-matching method and intent. Each works on an edit level of its
// own, which OK commits into the level below.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// Paper size dialog (template 17).
inline constexpr int kPaperSizeList = 203;
inline constexpr int kPortraitRadio = 205;
inline constexpr int kPortraitPicture = 206;
inline constexpr int kLandscapeRadio = 207;
inline constexpr int kLandscapePicture = 208;
inline constexpr int kCopiesEdit = 210;
inline constexpr int kCopiesSpin = 211;
inline constexpr int kPaperSizeDefaults = 212;
inline constexpr int kPaperSizeHintBox = 214;
inline constexpr int kPaperSizeHelp = 215;
// The command the dialog sends itself to open the user paper size dialog.
inline constexpr int kOpenUserSize = 141;

// Rotation direction dialog (template 41).
inline constexpr int kRotationPortraitPicture = 2005;
inline constexpr int kRotationLandscapePicture = 2006;
inline constexpr int kRotationCheck = 2007;
inline constexpr int kRotationHelp = 2008;

// Colour-matching extension dialog (template 71).
inline constexpr int kIcmMethodList = 2032;
inline constexpr int kIcmIntentList = 2034;
inline constexpr int kIcmDefaults = 2035;
