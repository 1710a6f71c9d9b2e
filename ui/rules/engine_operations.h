// The eight operations of the constraint engine's module, as each model's build provides them;
// the library's exports (engine_module.cpp) hand them out by name and through its table.
//
// The engine keeps nothing between calls: an operation that needs the model builds a module
// record with a fresh descriptor, uses it and frees both before it returns.
#pragma once

#include "rules/driver_devmode.h"

#include <winplat/spooler.h>
#include <winplat/types.h>

#ifdef QUMOC_MODEL_NAMESPACE
namespace uirules {
inline namespace QUMOC_MODEL_NAMESPACE {

// Zeroes out, then copies the printer's stored DEVMODE into it when the spooler hands out one
// that passes the validity test (its texts cut at their fields' ends), else builds the factory
// defaults with their derived sizes. 1 when out holds a DEVMODE; 0 when there is no out or
// the defaults could not be built (out is then left zeroed). The device name is not read.
BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR deviceName, HANDLE printer);

// Merges source (NULL: none) into target, then runs the overlay handshake of a PDEV's enable
// on the state file. target; NULL when there is no target or the merge could not run.
DRIVER_DEVMODE* UI_modify(DRIVER_DEVMODE* target, const DEVMODEW* source, HANDLE printer);

// Checks target against itself and repairs every invalid member. target; NULL when there is no
// target or the check could not run.
DRIVER_DEVMODE* UI_check(DRIVER_DEVMODE* target, HANDLE printer);

// With release 0: a newly allocated copy of devmode revised for printing, or devmode itself
// when none can be made; devmode is not changed. With release nonzero: frees devmode, a copy
// returned earlier, and returns NULL.
DRIVER_DEVMODE* UI_revise(DRIVER_DEVMODE* devmode, BOOL release);

// The end of an overlay or watermark job: the state file counts down and records the run, and
// a run-once overlay is switched off. devmode (NULL: nothing is done).
DRIVER_DEVMODE* UI_execoverlay(DRIVER_DEVMODE* devmode, HANDLE ignored);

// Stage 0 (start of a document) switches a run-once overlay off once it has run; the other
// stages do nothing. devmode.
DRIVER_DEVMODE* UI_filter(DRIVER_DEVMODE* devmode, INT stage);

// The poster magnification in percent; stores the assembled size.
SHORT UI_getpostermag(DRIVER_DEVMODE* devmode);

// The binding code (0..4) of a two-sided page for the back end.
INT UI_getduplexbind(DRIVER_DEVMODE* devmode, INT type, INT binding, INT flag);

}  // namespace QUMOC_MODEL_NAMESPACE
}  // namespace uirules
#endif
