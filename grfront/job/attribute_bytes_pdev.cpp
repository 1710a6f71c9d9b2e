// The attribute builders for a PDEV: they read its DEVMODE and its tracking ID buffer.
#include "grfront/job/attribute_bytes.h"

#include "grfront/entry/pdev.h"

// The PDEV's buffer is passed on as tracking_id, which the builders take to hold kTrackingIdRoom
// bytes.
static_assert(sizeof(PDEV::tracking_id) == kTrackingIdRoom, "the PDEV keeps the whole ID with its terminator");

DWORD JobBuildAttrs(const DeviceData* data, const PDEV* pdev, BYTE* out, DWORD out_size, int mode, CHAR* tracking_id) {
  // A null PDEV answers 0 bytes, the same answer as a fill pass that does not fit.
  if (pdev == nullptr) return 0;
  return JobBuildAttrs(data, &pdev->devmode, out, out_size, mode, tracking_id);
}

DWORD JobUserItem(BYTE* out, const PDEV* pdev) {
  if (pdev == nullptr) return 0;
  return JobUserItem(out, &pdev->devmode);
}

BOOL JobAllocAttrs(const DeviceData* data, const PDEV* pdev, int mode, CHAR* tracking_id, BYTE** attributes,
                   SHORT* count) {
  // A null PDEV answers as running out of memory does (FALSE, NULL and 0), so the caller fails its
  // start; each output is cleared only when given.
  if (pdev == nullptr) {
    if (attributes != nullptr) *attributes = nullptr;
    if (count != nullptr) *count = 0;
    return FALSE;
  }
  return JobAllocAttrs(data, &pdev->devmode, mode, tracking_id, attributes, count);
}
