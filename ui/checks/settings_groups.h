// The settings groups of the pages: a page's Defaults button, and the checks and loaders that
// resolve a conflict, put the settings of one page, and only those, back to their factory values.
#pragma once

#include "ui/context/sheet_context.h"

// A group is named by the dialog template number of its page.
enum SettingsGroup : int {
  kGroupBasic = 16,
  kGroupPaperSizeDialog = 17,
  kGroupUserPaperSize = 18,
  kGroupOutput = 26,
  kGroupOutputFinisher = 27,
  kGroupDuplex = 28,
  kGroupScaling = 29,
  kGroupNup = 30,
  kGroupOverlay = 31,
  kGroupWatermark = 32,
  kGroupEtc = 33,
  kGroupWatermarkText = 38,
  kGroupWatermarkBitmap = 39,
  kGroupQuality = 48,
  kGroupImage = 49,
  kGroupColour = 50,
  kGroupMono = 51,
  kGroupPoster = 64,
  kGroupBooklet = 65,
  kGroupStamp = 66,
  kGroupRotation = 67,
  kGroupColourManagement = 71,
};

// Resets the group's members of the working DEVMODE, the settings block or the current watermark
// entry; a group without settings of its own changes nothing.
void ResetSettingsGroup(SheetContext* context, int group);
