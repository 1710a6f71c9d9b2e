// The print revision: the copy of a merged DEVMODE that the graphics driver prints from, tuned
// for printing; and the binding code of two-sided pages that it asks for while a job prints.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

namespace uirules {

// With release 0: a newly allocated copy of devmode (GlobalAlloc, 2,816 bytes) revised for
// printing, or devmode itself when no copy can be allocated; devmode is never changed. The
// revision resets the overlay and watermark under Terminal Services, turns the driver's own
// papers into the user size, moves option tray 4 to option tray 3 when the duplex unit is
// installed, turns a watermark job into the recording of an overlay while the user interface
// records a watermark render file (the state file's byte 0 is "2"), tiles a tiled watermark,
// sets the image correction, replaces dither type 262, settles the colour-matching modes,
// clears dmp763 under an overlay or watermark and the paper mismatch (a copier sets it when the
// chosen source holds no sheet of the fed paper), and hands printer sorting to collation (a
// copier with a finisher keeps its other sort modes). With release nonzero: frees devmode, a copy returned earlier, and
// returns NULL.
DRIVER_DEVMODE* ReviseDevmodeForPrint(const DRVMODULE* module, DRIVER_DEVMODE* devmode, BOOL release);

// The binding code (0..4) the back end needs for a page of the two-sided job, by type (the
// page's orientation as the graphics driver keeps it: 1 portrait, 2 landscape) and binding
// edge (1..3): 0 when the job is not two-sided or type or binding is outside the table; with
// flag nonzero the binding itself; otherwise the code of the table that dmpBindTable selects.
int GetDuplexBindCode(const DRIVER_DEVMODE* devmode, int type, int binding, int flag);

}  // namespace uirules
