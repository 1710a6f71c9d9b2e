// When a setting of the DEVMODE is on. The value each page writes for "on" is the one value that
// means it: the rules that hold a DEVMODE to the pages and the graphics driver that prints it read
// these same definitions, so that no value is on for one of them and off for the other.
#pragma once

#include "rules/driver_devmode.h"

#include <winplat/types.h>

namespace uirules {

inline constexpr BYTE kBookletOnBit = 0x01;   // dmpBooklet; the other bits are the booklet's own options
inline constexpr BYTE kReverseOrderOn = 1;    // dmpOutputFlagR, the Output page's check box
inline constexpr BYTE kOverlayOn = 1;         // dmpOverlay
inline constexpr BYTE kOverlayPlay = 1;       // dmpOverlayMode: print with the form
inline constexpr BYTE kOverlayRecord = 2;     // dmpOverlayMode: record the job as the form
inline constexpr BYTE kTwoSidedOn = 1;        // dmpDuplex, the Duplex page's two-sided choice
inline constexpr BYTE kDropEvenPages = 0x08;  // dmpDuplex: the even pages are left out
inline constexpr BYTE kDropOddPages = 0x10;   // dmpDuplex: the odd pages are left out
inline constexpr BYTE kDuplexFlags = 0x1F;    // dmpDuplex: every flag the member has

inline bool booklet_on(const DRIVER_DEVMODE& d) { return (d.dmpBooklet & kBookletOnBit) != 0; }
inline bool reverse_order_on(const DRIVER_DEVMODE& d) { return d.dmpOutputFlagR == kReverseOrderOn; }
inline bool overlay_on(const DRIVER_DEVMODE& d) { return d.dmpOverlay == kOverlayOn; }
inline bool overlay_recording(const DRIVER_DEVMODE& d) {
  return overlay_on(d) && d.dmpOverlayMode == kOverlayRecord;
}
inline bool overlay_playing(const DRIVER_DEVMODE& d) { return overlay_on(d) && d.dmpOverlayMode == kOverlayPlay; }

}  // namespace uirules
