// Trays: whether the chosen source holds a paper, fed with a given edge.
#include "rules/paper_rules.h"

namespace uirules {

namespace {

// The sources IsPaperLoadedInSource tells apart: automatic searches every tray, and the option
// trays take the codes 273 to 276, one for each index 0 to 3.
constexpr int source_automatic = 7;
constexpr int source_base_tray = 257;
constexpr int source_option_tray_first = 273;
constexpr int option_tray_count = 4;

struct Tray {
  bool installed;
  WORD paper;
  bool second_edge;  // the tray's feed bit
};

Tray base_tray(const DRIVER_DEVMODE& devmode) {
  return {(devmode.dmpTrayField[0] & 1) != 0, devmode.dmpBaseTrayPaper[0], (devmode.dmpTrayFeed[0] & 1) != 0};
}

Tray option_tray(const DRIVER_DEVMODE& devmode, int index) {
  const WORD bit = static_cast<WORD>(1u << index);
  return {(devmode.dmpTrayField[1] & bit) != 0, devmode.dmpOptionTrayPaper[index], (devmode.dmpTrayFeed[1] & bit) != 0};
}

// Edge 1 matches a tray whose feed bit is clear and edge 2 one whose bit is set; any other edge
// never matches.
bool tray_holds(const Tray& tray, int paper, int edge) {
  return tray.installed && static_cast<int>(tray.paper) == paper && edge == (tray.second_edge ? 2 : 1);
}

}  // namespace

BOOL IsPaperLoadedInSource(const DRIVER_DEVMODE* devmode, int paperId, int edge) {
  if (devmode == nullptr) return FALSE;
  const int source = devmode->dmDefaultSource;
  if (source == source_base_tray) return tray_holds(base_tray(*devmode), paperId, edge) ? TRUE : FALSE;
  // For example, source 275 reads option tray index 2, bit 0x4 of the second tray words.
  if (source >= source_option_tray_first && source < source_option_tray_first + option_tray_count) {
    return tray_holds(option_tray(*devmode, source - source_option_tray_first), paperId, edge) ? TRUE : FALSE;
  }
  if (source == source_automatic) {
    if (tray_holds(base_tray(*devmode), paperId, edge)) return TRUE;
    for (int index = 0; index < option_tray_count; ++index) {
      if (tray_holds(option_tray(*devmode, index), paperId, edge)) return TRUE;
    }
  }
  // Any other source, and automatic with no matching tray, holds nothing.
  return FALSE;
}

}  // namespace uirules
