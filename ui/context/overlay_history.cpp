// The overlay history ini (see overlay_history.h).
#include "ui/context/overlay_history.h"

#include "ui/context/file_rewrite.h"
#include "ui/context/text_routines.h"

#include <winplat/ini.h>

namespace {

// Index n is list position n: reading and writing walk the same array, so position n always lands
// in section n.
constexpr const WCHAR* kSections[kOverlayHistoryCount] = {u"OverLayFile1", u"OverLayFile2", u"OverLayFile3",
                                                          u"OverLayFile4", u"OverLayFile5"};

// The path is the settings folder plus the descriptor's history file name. It returns false
// without a module or descriptor, and then both callers do nothing.
bool history_ini_path(const SheetContext* context, WCHAR (&path)[MAX_PATH]) {
  if (context->scModule == nullptr || context->scModule->descriptor == nullptr) return false;
  GetSettingsFolder(nullptr, path, MAX_PATH);
  append_text(path, MAX_PATH, context->scModule->descriptor->mdFileNames[kFileOverlayHistoryIni]);
  return true;
}

}  // namespace

void ReadOverlayHistory(SheetContext* context) {
  WCHAR ini[MAX_PATH];
  if (context == nullptr || context->scSettings == nullptr || !history_ini_path(context, ini)) return;
  for (int n = 0; n < kOverlayHistoryCount; ++n) {
    // The key is the printer's device name, and a missing key reads as an empty entry.
    GetPrivateProfileStringW(kSections[n], context->scDevMode->dmDeviceName, u"",
                             context->scSettings->sbOverlayHistory[n], MAX_PATH, ini);
  }
}

bool WriteOverlayHistory(SheetContext* context) {
  WCHAR ini[MAX_PATH];
  // Without a path there is nothing to write, which counts as success.
  if (context == nullptr || context->scSettings == nullptr || !history_ini_path(context, ini)) return true;
  const WCHAR* printer = context->scDevMode->dmDeviceName;
  return RewriteFileWhole(ini, [&](const WCHAR* copy) {
    // A null value deletes the key, so each section loses this printer's row before the five
    // values are written back.
    for (const WCHAR* section : kSections) {
      if (!WritePrivateProfileStringW(section, printer, nullptr, copy)) return false;
    }
    for (int n = 0; n < kOverlayHistoryCount; ++n) {
      if (!WritePrivateProfileStringW(kSections[n], printer, context->scSettings->sbOverlayHistory[n], copy)) {
        return false;
      }
    }
    return true;
  });
}
